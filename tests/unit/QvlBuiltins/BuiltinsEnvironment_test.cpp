// The built-in functions on the environment and the program log: getEnv and the four log built-ins.
#include <gtest/gtest.h>

#include <cstdlib>

#include "BuiltinsTestHelpers.h"
#include "QvlLogger/QvlLogger.h"

namespace QvlBuiltinsTesting {
namespace {

class BuiltinsEnvironmentTest : public BuiltinsTest {};

TEST_F(BuiltinsEnvironmentTest, GetEnv) {
    ::setenv("QVL_BUILTIN_TEST_VALUE", "some value", 1);
    EXPECT_EQ(describe(callBuiltIn(Token::_getEnv, {makeString("QVL_BUILTIN_TEST_VALUE")})), "String some value");
    EXPECT_EQ(describe(callBuiltIn(Token::_getEnv, {makeString("qvl_builtin_test_value")})), "String ");
    ::unsetenv("QVL_BUILTIN_TEST_VALUE");
    EXPECT_EQ(describe(callBuiltIn(Token::_getEnv, {makeString("QVL_BUILTIN_TEST_VALUE")})), "String ");
    EXPECT_EQ(describe(callMember(Token::_getEnv, makeString("HOME"), {})), "String " + tempDir() + "home");
}

TEST_F(BuiltinsEnvironmentTest, LogLinesAtTheirLevels) {
    struct Case {
        Token token;
        const char* tag;
        int32_t level;  // the lowest log level that writes the line
    };
    const Case cases[] = {
        {Token::_logError, "ERROR", 1},
        {Token::_logWarning, "WARN ", 2},
        {Token::_logNote, "NOTE ", 3},
        {Token::_logTrace, "TRACE", 4},
    };
    const StoredPtr message = makeString("script says x");
    const OMScopePtr scope = scopeWith({{"m", message}});
    for (const Case& c : cases) {
        const std::string builtInName = Qvl::OMStored::tokenToStr(c.token);
        for (int32_t level = 0; level <= 4; ++level) {
            SCOPED_TRACE(builtInName + " at level " + std::to_string(level));
            Qvl::Logger::setLogLevel(level);
            clearLogLines();
            // The value is the argument node itself.
            EXPECT_EQ(callBuiltIn(c.token, {name("m")}, scope), OMNodePtr(message));
            Qvl::Logger::setLogLevel(2);
            if (level >= c.level) {
                ASSERT_EQ(logLines().size(), 1u);
                const std::string& line = logLines()[0];
                EXPECT_NE(line.find(c.tag), std::string::npos) << line;
                EXPECT_NE(line.find("ftn_" + builtInName), std::string::npos) << line;
                EXPECT_NE(line.find("script says x"), std::string::npos) << line;
            } else {
                EXPECT_TRUE(logLines().empty());
            }
        }
    }
    EXPECT_EQ(describe(callBuiltIn(Token::_logWarning, {makeInt(5)})), "Int 5");
    EXPECT_TRUE(scriptErrorLog().empty());
}

TEST_F(BuiltinsEnvironmentTest, LogWithoutArgumentHasNoValue) {
    // A member use without parentheses and without parent has no argument at all.
    Qvl::OMExpressionLValueResolution empty;
    EXPECT_FALSE(Qvl::Builtins::ftn_logError(AccessType::GET, scopeWith(), empty));
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'thisNode' evaluates to false"));
    // With parentheses the missing argument reads as Undefined.
    clearLogLines();
    EXPECT_EQ(describe(callBuiltIn(Token::_logError, {})), "Undefined");
    EXPECT_TRUE(logged("undefined"));
}

} // namespace
} // namespace QvlBuiltinsTesting
