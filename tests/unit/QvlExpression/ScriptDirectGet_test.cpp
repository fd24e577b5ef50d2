// Expressions that the evaluator computes at once, without frames (value operators, short '+' chains and
// assignments over literals and bare names): the same values, copies, errors and write-backs as the resumable
// way, also when the run is cut into the smallest slices.
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "QvlExpression/ScriptTestHelpers.h"
#include "QvlTask/QvlTask.h"

namespace {

using namespace QvlScriptTesting;

class ScriptDirectGet : public ScriptTest {
protected:
    // Runs the script in one go and in the smallest slices, each in a new coordinator scope, expects `value` of
    // both, and returns the slices of the sliced run.
    int expectValueWholeAndSliced(const std::string& script, const std::string& value) {
        fScope = Qvl::InternalCoordinator::createCoordinatorScope();
        EXPECT_EQ(runText(script), value);
        fScope = Qvl::InternalCoordinator::createCoordinatorScope();
        int slices = 0;
        EXPECT_EQ(runInSmallestSlices(script, slices), value);
        return slices;
    }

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

// Statement lists, conditionals and returns whose parts resolve at once run without frames: the same values,
// the same copies of a returned variable (a list hands on a copy, a body of one `return` the variable's own
// node), the same errors, whole and in the smallest slices.
TEST_F(ScriptDirectGet, StatementListsConditionalsAndReturnsAsBefore) {
    const Case cases[] = {
        {"function fib(n) { if (n < 2) { return n; } return fib(n - 1) + fib(n - 2); }; fib(12)", "144"},
        {"function g(c) { if (c) { return 1 } else { return 'b' }; 3 }; [g(true), g(false), g(0) + 1]",
         "[1, \"b\", \"b1\"]"},
        {"function h(x) { y = 1; return x }; a = 4; b = h(a); b++; [a, b]", "[4, 5]"},
        {"function k(x) { return x }; a = 4; k(a)++; a", "5"},
        {"function m(x) { 1; return x }; a = 4; m(a)++; a", "4"},
        {"function m2(x) { 1; x }; a = 4; m2(a)++; a", "4"},
        {"function p() { v = 2; if (v > 1) { return v * 10 }; 0 }; p()", "20"},
        {"function w(n) { while (n > 0) { n = n - 1; if (n == 2) { return n } }; -1 }; [w(5), w(1)]", "[2, -1]"},
        {"function s(a) { a; a + 1, a * 2 }; s(4)", "8"},
        {"x = 3; y = x; x", "3"},
        // A call's own value is summed in place; a variable handed out by a call is copied first.
        {"function d(v) { return v * 2; }; c = d(3) + d(4) + 1; [c, d(5)]", "[15, 10]"},
        {"a = 5; function g() { return a }; b = g() + 1; [a, b]", "[5, 6]"},
        {"function t(q) { if (q) { 1; 2 } else { 3 } }; [t(true), t(false)]", "[2, 3]"},
        // A list ending in the return of a variable hands on a copy of a plain value; a container's copy keeps its
        // elements, which the variable sees changed.
        {"function r(x) { if (x > 0) { return x }; 0 }; a = 4; r(a)++; [a, r(a), r(-1)]", "[4, 4, 0]"},
        {"function r2(x) { 1; return x }; a = [1, 2]; b = r2(a); b[0] = 7; [a, b]", "[[7, 2], [7, 2]]"},
        {"function r3(x) { if (x) { return x } }; a = {k: 1}; b = r3(a); b.k = 2; [a, b]",
         "[{\"k\":2}, {\"k\":2}]"},
        {"function r4() { v = 'text'; if (v) { return v } }; w = r4(); w += '!'; [w, r4()]",
         "[\"text!\", \"text\"]"},
    };
    checkWholeAndInSmallestSlices(cases);
    // A name found nowhere in a condition computed at once is reported once per read, as in steps.
    EXPECT_EQ(runText("function e() { if (nothing) { return 1 } else { return 2 } }; e()"), "2");
    const size_t whole = scriptErrorsWith("nothing");
    EXPECT_EQ(whole, 1u);
    fScope = Qvl::InternalCoordinator::createCoordinatorScope();
    EXPECT_EQ(runInSmallestSlices("function e() { if (nothing) { return 1 } else { return 2 } }; e()"), "2");
    EXPECT_EQ(scriptErrorsWith("nothing"), 2 * whole);
}

// A returned variable that a list copies is copied once, in every place a return can stand: the caller's
// changes reach the copy and never the variable, whole and in the smallest slices.
TEST_F(ScriptDirectGet, ReturnedVariablesCopiedByTheListStayApart) {
    const Case cases[] = {
        {"function m(x) { if (x > 0) { return x; } 0 }; a = 4; m(a)++; a", "4"},
        {"function m(x) { if (x > 0) { return x; } 0 }; a = 4; b = m(a); b++; [a, b]", "[4, 5]"},
        {"function m(x) { 1; return x }; a = 2.5; b = m(a); b = b * 2; c = m(a); c++; [a, b, c]",
         "[2.5, 5, 3.5]"},
        {"function f(n) { if (n < 2) { return n; } return f(n - 1) + f(n - 2); }; x = 1; y = f(x); y++; [x, y]",
         "[1, 2]"},
        {"function r(x) { { 1; return x } }; a = 'p'; b = r(a); b += 'q'; [a, b]", "[\"p\", \"pq\"]"},
        {"function w(x) { while (true) { 1; return x } }; a = 4; w(a)++; a", "4"},
        {"function k(x) { return x }; a = 4; k(a)++; a", "5"},
    };
    checkWholeAndInSmallestSlices(cases);
    EXPECT_TRUE(scriptErrors().empty());
}

// A loop whose condition is answered at once (a literal, a bare name, a value operator over such operands) runs
// each pass in two steps; other conditions, a break or a return in the body, a do-while and a loop in a function
// scope give the same values as before, in one run and cut into slices of one step, and the sliced run still
// suspends at every pass.
TEST_F(ScriptDirectGet, LoopsGiveTheSameValuesWithEveryKindOfCondition) {
    struct LoopCase {
        const char* script;
        const char* value;
        int passes;  // the passes of the longest loop, which the sliced run must outnumber
    };
    const LoopCase cases[] = {
        {"i = 0; while (i < 30) { i = i + 1 }; i", "30", 30},
        {"i = 30; n = 0; while (i) { i = i - 1; n = n + 1 }; [i, n]", "[0, 30]", 30},
        {"n = 0; while (true) { n = n + 1; if (n == 27) { break } }; n", "27", 27},
        {"n = 0; do { n = n + 1 } while (n < 25); n", "25", 25},
        {"n = 0; do { n = n + 1 } while (false); n", "1", 1},
        {"i = 0; m = 20; while (i < m + 3) { i = i + 1 }; i", "23", 23},
        {"function lim() { return 22; }; i = 0; while (i < lim()) { i = i + 1 }; i", "22", 22},
        {"function g(k) { j = 0; while (j < k) { j = j + 1; if (j == 24) { return j * 10; } }; return -1; }; "
         "[g(2), g(30)]",
         "[-1, 240]", 24},
        {"s = 'abc'; n = 0; while (s) { n = n + 1; if (n == 21) { s = '' } }; n", "21", 21},
        {"i = 0; while (i < 26.5) { i = i + 1 }; i", "27", 27},
        {"i = 0; w = while (i < 3) { i = i + 1 }; [i, w]", "[3, undefined]", 3},
        // Comparisons of two Ints, asked for their truth alone: each operator, and Ints beyond 2^53, which order
        // and add as the integers they are.
        {"i = 0; while (i != 21) { i = i + 1 }; i", "21", 21},
        {"i = 0; while (i <= 21) { i = i + 1 }; i", "22", 22},
        {"i = 20; while (i >= -3) { i = i - 1 }; i", "-4", 24},
        {"i = 20; while (i > 0) { i = i - 1 }; i", "0", 20},
        {"k = 0; n = 0; while (k == 0) { n = n + 1; if (n == 22) { k = 1 } }; n", "22", 22},
        {"i = 9007199254740990; n = 0; while (i < 9007199254740993) { i = i + 1; n = n + 1 }; [n, i]",
         "[3, 9007199254740993]", 3},
        {"i = 9223372036854775804; n = 0; while (i < 9223372036854775807) { i = i + 1; n = n + 1 }; [n, i]",
         "[3, 9223372036854775807]", 3},
    };
    for (const LoopCase& c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_GT(expectValueWholeAndSliced(c.script, c.value), c.passes);
    }
    EXPECT_TRUE(scriptErrors().empty());
}

// A conditional whose condition is a value operator over literals and bare names asks it only whether it holds:
// every comparison operator, over Ints (beyond 2^53 too), other types and mixed operands, in an `if` of a
// function and in `?:` at the top level, gives the branch it gave, whole and in the smallest slices.
TEST_F(ScriptDirectGet, ConditionsOfEveryOperatorAndTypeChooseAsBefore) {
    struct OperatorCase {
        const char* op;
        const char* intChoices;    // over (1, 2), (2, 2), (3, 2)
        const char* otherChoices;  // over (1.5, 2), ('b', 'a'), ('2', 2), (true, 1), (null, 0)
    };
    const OperatorCase operators[] = {
        {"<", "[1, 0, 0]", "[1, 0, 0, 1, 1]"},
        {"<=", "[1, 1, 0]", "[1, 0, 0, 1, 1]"},
        {">", "[0, 0, 1]", "[0, 1, 1, 0, 0]"},
        {">=", "[0, 1, 1]", "[0, 1, 1, 0, 0]"},
        {"==", "[0, 1, 0]", "[0, 0, 0, 0, 0]"},
        {"!=", "[1, 0, 1]", "[1, 1, 1, 1, 1]"},
        {"===", "[0, 1, 0]", "[0, 0, 0, 0, 0]"},
        {"!==", "[1, 0, 1]", "[1, 1, 1, 1, 1]"},
    };
    for (const OperatorCase& o : operators) {
        const std::string function = "function c(a, b) { if (a " + std::string(o.op) +
                                     " b) { return 1 } else { return 0 } }; ";
        SCOPED_TRACE(function);
        expectValueWholeAndSliced(function + "[c(1, 2), c(2, 2), c(3, 2)]", o.intChoices);
        expectValueWholeAndSliced(function + "[c(1.5, 2), c('b', 'a'), c('2', 2), c(true, 1), c(null, 0)]",
                                  o.otherChoices);
        // The same operator in `?:` at the top level, over a name and a literal.
        expectValueWholeAndSliced("a = 3; [a " + std::string(o.op) + " 2 ? 1 : 0, 2 " + o.op + " a ? 1 : 0]",
                                  std::string("[") + o.intChoices[7] + ", " + o.intChoices[1] + "]");
    }
    const Case cases[] = {
        // Ints beyond 2^53 order as the integers they are; arithmetic and logical operators as conditions hold by
        // their value.
        {"function big(x) { if (x < 9007199254740993) { return 'lt' } else { return 'ge' } }; "
         "[big(9007199254740992), big(9007199254740993)]",
         "[\"lt\", \"ge\"]"},
        {"function m(n) { if (n - 1) { return 'y' } else { return 'n' } }; [m(1), m(2), m(0)]",
         "[\"n\", \"y\", \"y\"]"},
        {"function l(a, b) { if (a && b) { return 1 } else { return 0 } }; [l(1, 0), l(2, 'x')]", "[0, 1]"},
        {"function fib(n) { if (n < 2) { return n; } return fib(n - 1) + fib(n - 2); }; [fib(0), fib(1), fib(15)]",
         "[0, 1, 610]"},
        {"s = 'abc'; [s < 'abd' ? s : 'no', s == 'abc' ? 'same' : 'other', 2 < 2.5 ? 'f' : 'g']",
         "[\"abc\", \"same\", \"f\"]"},
    };
    checkWholeAndInSmallestSlices(cases);
    EXPECT_TRUE(scriptErrors().empty());
}

// A name found nowhere in a compared condition is reported once per read, on either side, as before, and the
// conditional takes its other branch.
TEST_F(ScriptDirectGet, ConditionsOverNamesFoundNowhereReportThemOnce) {
    const Case cases[] = {
        {"function e() { if (nothing < 2) { return 1 } else { return 2 } }; e()", "2"},
        {"function e() { if (2 > nothing) { return 1 } else { return 2 } }; [e(), e()]", "[2, 2]"},
        {"nothing == 1 ? 'y' : 'n'", "\"n\""},
    };
    const size_t reads[] = {1, 2, 1};
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].script);
        const size_t before = scriptErrorsWith("nothing");
        expectValueWholeAndSliced(cases[i].script, cases[i].value);
        EXPECT_EQ(scriptErrorsWith("nothing") - before, 2 * reads[i]);
        EXPECT_EQ(scriptErrorsWith("access to attr nothing failed") - before, 2 * reads[i]);
    }
}

// '+' chains of every length up to the longest computed at once and beyond it, over Ints, strings and names, read,
// assigned, returned and used as a loop condition (found or created), give the sums they gave.
TEST_F(ScriptDirectGet, SumChainsOfEveryLengthAsBefore) {
    for (int length = 1; length <= 10; ++length) {
        std::string ints = "a = 1; b = 'x'; n = ";
        std::string mixed = "a = 1; b = 'x'; n = ";
        std::string function = "function f(p, q) { return ";
        long sum = 0;
        std::string text;
        for (int i = 0; i < length; ++i) {
            const std::string plus = i == 0 ? "" : " + ";
            ints += plus + (i % 2 ? "a" : std::to_string(i));
            sum += i % 2 ? 1 : i;
            mixed += plus + (i % 3 == 0 ? "a" : i % 3 == 1 ? "b" : "2");
            text += i % 3 == 0 ? "1" : i % 3 == 1 ? "x" : "2";
            function += plus + (i % 2 ? "q" : "p");
        }
        SCOPED_TRACE(length);
        expectValueWholeAndSliced(ints + "; [n, a]", "[" + std::to_string(sum) + ", 1]");
        // The sum of 1 and 'x' is the string "1x"; the strings after it append.
        expectValueWholeAndSliced(mixed + "; n", length == 1 ? "1" : "\"" + text + "\"");
        const int ps = (length + 1) / 2;
        const int qs = length / 2;
        expectValueWholeAndSliced(function + "; }; [f(10, 1), f(2, 0)]",
                                  "[" + std::to_string(10 * ps + qs) + ", " + std::to_string(2 * ps) + "]");
    }
    const Case cases[] = {
        // A chain as a loop condition, in the eval scope (found or created at once) and in a function.
        {"n = 5; k = 0; while (n + 0 + k) { n = n - 1 }; n", "0"},
        {"function g(n) { while (n + 0 + 0) { n = n - 1 }; return n }; g(6)", "0"},
        {"c = 0; while (0 + z + c) { c = 1 }; [c, z]", "[0, error]"},
        // The operands are copied, never changed: the first one stays as it was.
        {"s = 'a'; t = s + 'b' + s; u = s + 1 + 2 + 3 + 4 + 5 + 6 + 7 + 8; [s, t, u]",
         "[\"a\", \"aba\", \"a12345678\"]"},
        {"f = 0.5; g = f + 1 + f + 2; [f, g]", "[0.5, 4]"},
    };
    checkWholeAndInSmallestSlices(cases);
    // A name found nowhere in a chain is reported once per read.
    const size_t before = scriptErrorsWith("access to attr nowhere failed");
    EXPECT_EQ(runText("v = 1 + nowhere + 2; v"), "error");
    EXPECT_EQ(scriptErrorsWith("access to attr nowhere failed") - before, 1u);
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
