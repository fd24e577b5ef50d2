// Built-in calls before the built-ins exist: nothing runs while folding, a bare built-in name resolves to
// nothing, and a call reports the missing built-in instead of pretending to run it.
#include <gtest/gtest.h>

#include <algorithm>

#include "LValueTestSupport.h"

namespace QvlLValueTesting {
namespace {

class OMExpressionLValueTokenTest : public LValueTest {};

TEST_F(OMExpressionLValueTokenTest, CallReportsTheMissingBuiltIn) {
    enableScriptErrorLog();
    const OMScopePtr scope = scopeWith({{"s", makeString("abc")}});
    struct Case {
        OMNodePtr lValue;
        const char* missing;  // empty: no call is made
    };
    const Case cases[] = {
        {builtIn(Token::_sysInfo, OMNodePtr(), args()), "sysInfo"},
        {builtIn(Token::_length, name("s"), args()), "length"},
        {builtIn(Token::_length, name("s")), "length"},
        {builtIn(Token::_sysInfo), ""},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(get(c.lValue, scope)) << c.lValue->toString();
        EXPECT_FALSE(get(c.lValue, scope, AccessType::GET, ScriptPhase::PARSE)) << c.lValue->toString();
    }
    const std::string log = scriptErrorLog();
    EXPECT_NE(log.find("built-in functions are not available yet: sysInfo\n"), std::string::npos);
    EXPECT_NE(log.find("built-in functions are not available yet: length\n"), std::string::npos);
    // One line per call at run time: the bare name and the folding pass call nothing.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 3);
    EXPECT_TRUE(logLines().empty());
}

TEST_F(OMExpressionLValueTokenTest, KeywordTokenIsNoBuiltIn) {
    const OMScopePtr scope = scopeWith();
    for (Token token : {Token::_break, Token::_none, Token::_while}) {
        clearLogLines();
        EXPECT_FALSE(get(builtIn(token, OMNodePtr(), args()), scope));
        EXPECT_TRUE(logged("unexpected token"));
    }
}

TEST_F(OMExpressionLValueTokenTest, AssignmentToABuiltInCallHasNoTarget) {
    const OMScopePtr scope = scopeWith();
    OMNodePtr value = makeInt(1);
    EXPECT_FALSE(set(builtIn(Token::_sysInfo, OMNodePtr(), args()), value, scope));
    EXPECT_EQ(intOf(value), 1);
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'targetedNode' evaluates to false"));
}

} // namespace
} // namespace QvlLValueTesting
