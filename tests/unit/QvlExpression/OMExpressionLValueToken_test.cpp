// Built-in calls: nothing runs while folding, a bare built-in name resolves to nothing, a call runs the
// built-in, and a built-in that is not available yet says so instead of pretending to run.
#include <gtest/gtest.h>

#include <algorithm>

#include "LValueTestHelpers.h"

namespace QvlLValueTesting {
namespace {

class OMExpressionLValueTokenTest : public LValueTest {};

TEST_F(OMExpressionLValueTokenTest, CallRunsTheBuiltIn) {
    enableScriptErrorLog();
    const OMScopePtr scope = scopeWith({{"s", makeString("abc")}});
    struct Case {
        OMNodePtr lValue;
        int64_t value;  // -999: no value
    };
    const Case cases[] = {
        {builtIn(Token::_setDataRequestCallBack, OMNodePtr(), args()), -999},
        {builtIn(Token::_length, name("s"), args()), 3},
        {builtIn(Token::_length, name("s")), 3},
        {builtIn(Token::_setDataRequestCallBack), -999},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(intOf(get(c.lValue, scope)), c.value) << c.lValue->toString();
        EXPECT_FALSE(get(c.lValue, scope, AccessType::GET, ScriptPhase::PARSE)) << c.lValue->toString();
    }
    // One line for the one call at run time of a built-in that is not available: the bare name and the
    // folding pass call nothing.
    const std::string log = scriptErrorLog();
    EXPECT_EQ(log, "setDataRequestCallBack is not available yet\n");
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
    EXPECT_FALSE(set(builtIn(Token::_setDataRequestCallBack, OMNodePtr(), args()), value, scope));
    EXPECT_EQ(intOf(value), 1);
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'targetedNode' evaluates to false"));
}

} // namespace
} // namespace QvlLValueTesting
