// Expressions that the evaluator computes at once, without frames (value operators, short '+' chains and
// assignments over literals and bare names): the same values, copies, errors and write-backs as the resumable
// way, also when the run is cut into the smallest slices.
#include <gtest/gtest.h>

#include <string>

#include "QvlExpression/ScriptTestHelpers.h"
#include "QvlTask/QvlTask.h"

namespace {

using namespace QvlScriptTesting;

class ScriptDirectGet : public ScriptTest {
protected:
    size_t scriptErrorsWith(const std::string& text) const {
        size_t count = 0;
        for (const std::string& line : scriptErrors()) count += line.find(text) != std::string::npos;
        return count;
    }
};

// Each shape, at the top level (an eval scope) and inside a function (whose scope writes through the resumable
// way), gives the value the language defines.
TEST_F(ScriptDirectGet, ValuesCopiesAndConversions) {
    const Case cases[] = {
        {"i = 0; while (i < 100) { i = i + 1 }; i", "100"},
        {"a = 1; b = a; b = b + 1; [a, b]", "[1, 2]"},
        {"a = 7; b = a; a = 8; [a, b]", "[8, 7]"},
        {"n = 'a' + 1 + 2; n", "\"a12\""},
        {"f = 2.5; g = f * 2 - 1 < 4; g", "false"},
        {"t = true && 1; t", "true"},
        {"x = 3; y = x; x = x - 1; y", "3"},
        {"function h(v) { w = v + 1; w = w * 2; return w < 5; }; [h(1), h(2)]", "[true, false]"},
        {"function s() { total = 0; k = 0; while (k < 4) { total = total + k; k = k + 1 }; return total; }; s()",
         "6"},
    };
    check(cases);
}

// A variable that is also a container's element keeps what the write-back leaves, a name found nowhere is
// reported once per read, and a loop condition over a name found nowhere does not run the body.
TEST_F(ScriptDirectGet, WriteBackAndErrorsAsBefore) {
    EXPECT_EQ(runText("m = {x: {v: 1}}; y = m.x; y = 5; m"), "{\"x\":{\"v\":1}}");
    EXPECT_EQ(runText("z = q + 1; z"), "error");
    EXPECT_EQ(scriptErrorsWith("access to attr q failed"), 1u);
    EXPECT_EQ(runText("k2 = 0; while (k < 1) { k = 1; k2 = k2 + 1 }; [k, k2]"), "[error, 0]");
}

// Cut into slices of one step each, the loops and assignments give what they give in one run.
TEST_F(ScriptDirectGet, SmallestSlicesGiveTheSameValues) {
    const Case cases[] = {
        {"i = 0; s = ''; while (i < 50) { i = i + 1; s = s + 'x' + i }; [i, length(s)]", "[50, 141]"},
        {"function f(n) { a = n * 2; b = a + n; return b - 1 < n * 3; }; r = 0; j = 0; "
         "while (j < 20) { if (f(j)) { r = r + 1 }; j = j + 1 }; r",
         "20"},
    };
    checkWholeAndInSmallestSlices(cases);
}

} // namespace

namespace {

// Steps computed at once still count toward the clock reads of a slice: with the clock read every 64 step
// tests, as the steady clock is, a loop whose iterations run mostly without frames reads it at least every
// few iterations, so a slice ends within microseconds of its end. Counted only as their own few step
// tests, the iterations read it once every twenty or so.
TEST_F(ScriptDirectGet, StepsComputedAtOnceCountTowardTheClockReads) {
    const int iterations = 2000;
    // One long slice: the clock never reaches its end.
    std::string value;
    const int reads =
        clockReadsInOneSlice("i = 0; while (i < " + std::to_string(iterations) + ") { i = i + 1 }; i", value);
    EXPECT_EQ(value, std::to_string(iterations));
    EXPECT_GT(reads, iterations / 4);
}

} // namespace
