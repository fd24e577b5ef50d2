// The built-in functions on path texts: parentPath, pathSegmentFromLeft and pathSegmentFromRight.
#include <gtest/gtest.h>

#include <vector>

#include "BuiltinsTestHelpers.h"

namespace QvlBuiltinsTesting {
namespace {

// Checks how the path built-ins cut a path text into segments, and what they give when a segment
// or an argument is missing. One table drives the calls with arguments and compares both the
// result and the program log; a second test covers calls without arguments, which report to the
// script error log instead.
class BuiltinsPathsTest : public BuiltinsTest {};

TEST_F(BuiltinsPathsTest, ValuesOfThePathBuiltIns) {
    struct Case {
        Token token;
        std::vector<OMNodePtr> arguments;
        const char* expected;
        const char* programLog;  // empty: no program-log line
    };
    // Segments count from 0, which is also the default index, and an index outside the path gives
    // an empty text. A leading slash makes an empty segment 0, so in "/srv/data/" the segment data
    // is number 2. A backslash given as separator splits only there: "a/b\c" becomes "a/b" and
    // "c". parentPath keeps the final slash of its result but ignores one at the end of its
    // argument, so "/a/b/" gives "/a/".
    const Case cases[] = {
        {Token::_parentPath, {makeString("/a/b/c.txt")}, "String /a/b/", ""},
        {Token::_parentPath, {makeString("/a/b/")}, "String /a/", ""},
        {Token::_parentPath, {makeString("file.txt")}, "String ", ""},
        {Token::_parentPath, {makeString("a\\b")}, "String ", ""},
        {Token::_parentPath, {makeString("")}, "String ", "SANITY_CHECK failed: '! path.empty()' evaluates to false"},
        {Token::_parentPath, {makeString("/")}, "String ",
         "SANITY_CHECK failed: '! segments.empty()' evaluates to false"},
        {Token::_pathSegmentFromLeft, {makeString("a/b/c"), makeInt(1)}, "String b", ""},
        {Token::_pathSegmentFromLeft, {makeString("a/b/c"), makeInt(3)}, "String ", ""},
        {Token::_pathSegmentFromLeft, {makeString("a/b/c"), makeInt(-1)}, "String ", ""},
        {Token::_pathSegmentFromLeft, {makeString("x"), makeInt(0)}, "String x", ""},
        {Token::_pathSegmentFromLeft, {makeString("/srv/data/")}, "String ", ""},
        {Token::_pathSegmentFromLeft, {makeString("/srv/data/"), makeInt(2)}, "String data", ""},
        {Token::_pathSegmentFromLeft, {makeString("D:\\data\\in.txt"), makeInt(1)}, "String data", ""},
        {Token::_pathSegmentFromLeft, {makeString("a.b.c"), makeInt(1), makeString(".")}, "String ", ""},
        {Token::_pathSegmentFromLeft, {makeString("a/b\\c"), makeInt(1), makeString("\\")}, "String c", ""},
        {Token::_pathSegmentFromLeft, {makeString("")}, "String ",
         "SANITY_CHECK failed: '! path.empty()' evaluates to false"},
        {Token::_pathSegmentFromRight, {makeString("a/b/c")}, "String c", ""},
        {Token::_pathSegmentFromRight, {makeString("D:\\data\\in.txt")}, "String in.txt", ""},
        {Token::_pathSegmentFromRight, {makeString("a/b/c"), makeInt(2)}, "String a", ""},
    };
    for (const Case& c : cases) {
        // Reads the first argument, so each row needs at least one.
        SCOPED_TRACE(Qvl::OMStored::tokenToStr(c.token) + "(" + describe(c.arguments[0]) + ")");
        // Emptied for each row, so that a failed check logged by one row cannot count for the
        // next.
        clearLogLines();
        EXPECT_EQ(describeCall(c.token, c.arguments), c.expected);
        if (*c.programLog) {
            EXPECT_TRUE(logged(c.programLog));
        } else {
            EXPECT_TRUE(logLines().empty());
        }
    }
}

TEST_F(BuiltinsPathsTest, InsufficientArguments) {
    EXPECT_EQ(describe(callBuiltIn(Token::_pathSegmentFromLeft, {})), "Undefined");
    EXPECT_EQ(describe(callBuiltIn(Token::_pathSegmentFromRight, {})), "Undefined");
    EXPECT_EQ(scriptErrorLog(), "insufficient arguments\ninsufficient arguments\n");
    // The value takes the place of the path argument, so this call has enough arguments and gives
    // the last segment.
    EXPECT_EQ(describe(callMember(Token::_pathSegmentFromRight, makeString("a/b"), {})), "String b");
}

} // namespace
} // namespace QvlBuiltinsTesting
