// The built-in functions on texts: enquote, indexOf, substr, toLowerCase, toUpperCase, toString, stringify.
#include <gtest/gtest.h>

#include <vector>

#include "BuiltinsTestHelpers.h"

namespace QvlBuiltinsTesting {
namespace {

// Checks the text built-ins by calling each through its dispatcher and comparing the one-line
// description of the result, type included, with an expected string. The first test runs a table
// of plain calls, the second makes some of the same calls with the text as this-node, and the
// third leaves arguments out. The script error log gathers over a whole test, so the checks after
// a loop speak for all its cases together.
class BuiltinsTextTest : public BuiltinsTest {};

TEST_F(BuiltinsTextTest, ValuesOfTheTextBuiltIns) {
    // Start positions outside the text are expected to search from the front: "c" in "abcabc" is
    // found at 5 from 3, but at 2 from 10 or -1. Fractions are cut off, so substr of "hello" with
    // 1.9 and 2.9 takes two characters from 1, "el". An empty quote falls back to the double
    // quote, and of "'q" only the first character is used.
    const BuiltInCase cases[] = {
        {Token::_enquote, {makeString("say \"hi\"")}, "String \"say \\\"hi\\\"\""},
        {Token::_enquote, {makeString("x"), makeString("")}, "String \"x\""},
        {Token::_enquote, {makeString("it's"), makeString("'q")}, "String 'it\\'s'"},
        {Token::_enquote, {makeString("a\\b"), makeString("\\")}, "String \\a\\\\b\\"},
        {Token::_enquote, {makeString("\t\xC8")}, "String \"\\t\\xC8\""},
        {Token::_enquote, {makeInt(5)}, "String \"5\""},
        {Token::_indexOf, {makeString("abcabc"), makeString("c"), makeInt(3)}, "Int 5"},
        {Token::_indexOf, {makeString("abcabc"), makeString("c"), makeInt(10)}, "Int 2"},
        {Token::_indexOf, {makeString("abcabc"), makeString("c"), makeInt(-1)}, "Int 2"},
        {Token::_indexOf, {makeString("abcabc"), makeString("c"), makeInt(3), makeInt(0)}, "Int 2"},
        {Token::_indexOf, {makeString("abcabc"), makeString("bc")}, "Int 1"},
        {Token::_indexOf, {makeString("abcabc"), makeString("x")}, "Int -1"},
        {Token::_indexOf, {makeString(""), makeString("a")}, "Int -1"},
        {Token::_indexOf, {makeString("a"), makeString("")}, "Int -1"},
        {Token::_indexOf, {makeInt(12345), makeInt(34)}, "Int 2"},
        {Token::_substr, {makeString("hello"), makeInt(1), makeInt(3)}, "String ell"},
        {Token::_substr, {makeString("hello"), makeInt(2)}, "String llo"},
        {Token::_substr, {makeString("hello"), makeInt(-1)}, "String "},
        {Token::_substr, {makeString("hello"), makeInt(2), makeInt(-1)}, "String llo"},
        {Token::_substr, {makeString("hello"), makeInt(5)}, "String "},
        {Token::_substr, {makeString("hello"), makeInt(1), makeInt(0)}, "String "},
        {Token::_substr, {makeString("hello"), makeFloat(1.9), makeFloat(2.9)}, "String el"},
        {Token::_substr, {makeString("hello"), makeString("x")}, "String "},
        {Token::_substr, {makeString("hello")}, "String hello"},
        {Token::_toUpperCase, {makeString("abc\xE4")}, "String ABC\xE4"},
        {Token::_toUpperCase, {}, "String UNDEFINED"},
        {Token::_toLowerCase, {makeString("MiXeD 1")}, "String mixed 1"},
        {Token::_toString, {makeString("a \"q\"")}, "String a \"q\""},
        {Token::_toString, {makeInt(42)}, "String 42"},
        {Token::_toString, {makeArray({makeInt(1), makeString("x")})}, "String [1, \"x\"]"},
        {Token::_stringify, {makeString("a")}, "String \"a\""},
        {Token::_stringify, {makeMap({{"b", makeInt(2)}, {"a", makeString("x")}})}, "String {\"a\":\"x\", \"b\":2}"},
    };
    for (const BuiltInCase& c : cases) {
        // Several rows share a token, so the trace also carries the expected value to tell them
        // apart.
        SCOPED_TRACE(Qvl::OMStored::tokenToStr(c.token) + " case " + c.expected);
        EXPECT_EQ(describeCall(c.token, c.arguments), c.expected);
    }
    // Even the odd inputs above, such as a negative start or a missing argument of toUpperCase,
    // must pass without a script error or a log line.
    EXPECT_TRUE(scriptErrorLog().empty());
    EXPECT_TRUE(logLines().empty());
}

// The text moves out of the argument list, so the remaining arguments move up by one: indexOf on
// "abcabc" with "c" and 3 must again give 5.
TEST_F(BuiltinsTextTest, CalledOnAValue) {
    EXPECT_EQ(describe(callMember(Token::_toUpperCase, makeString("abc"), {})), "String ABC");
    EXPECT_EQ(describe(callMember(Token::_indexOf, makeString("abcabc"), {makeString("c"), makeInt(3)})), "Int 5");
    EXPECT_EQ(describe(callMember(Token::_substr, makeString("hello"), {makeInt(1), makeInt(3)})), "String ell");
    EXPECT_EQ(describe(callMember(Token::_enquote, makeString("x"), {})), "String \"x\"");
}

TEST_F(BuiltinsTextTest, InsufficientArguments) {
    struct Case {
        Token token;
        std::vector<OMNodePtr> arguments;
    };
    const Case cases[] = {
        {Token::_enquote, {}},
        {Token::_indexOf, {makeString("a")}},
        {Token::_substr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Qvl::OMStored::tokenToStr(c.token));
        OMArgList list = args();
        for (const OMNodePtr& argument : c.arguments) list->push_back(argument);
        EXPECT_EQ(describe(get(builtIn(c.token, OMNodePtr(), list), scopeWith())), "Undefined");
    }
    // One line for each of the three cases, as the log is not cleared between them; a new case
    // needs its line here too.
    EXPECT_EQ(scriptErrorLog(), "insufficient arguments\ninsufficient arguments\ninsufficient arguments\n");
}

} // namespace
} // namespace QvlBuiltinsTesting
