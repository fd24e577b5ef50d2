// Calls by name whose arguments the evaluator resolves at once (literals, bare names, value operators over
// them) and whose function it finds in a step of the call's own frame: the same parameters, "this",
// "arguments", copies, errors and redefinitions as the resumable way, also when the run is cut into the
// smallest slices, and the steps it saves still count toward the clock reads of a slice.
#include <gtest/gtest.h>

#include <string>

#include "QvlExpression/ScriptTestHelpers.h"
#include "QvlTask/QvlTask.h"

namespace {

using namespace QvlScriptTesting;

using ScriptCallsDirect = ScriptTest;

// What a callee sees of its arguments and what its changes do to the caller's values.
TEST_F(ScriptCallsDirect, ParametersThisAndArguments) {
    const Case cases[] = {
        {"function f(a, b) { return [a, b, arguments, this]; }; w = 1; f(w + 1)", "[2, undefined, [2], 2]"},
        {"function f(a, b) { return [a, b, arguments]; }; x = 'p'; f(x, x + 'q')", "[\"p\", \"pq\", [\"p\", \"pq\"]]"},
        {"function f() { return arguments; }; w = 3; f(1, 2 * w, 'z', w < 5, w)", "[1, 6, \"z\", true, 3]"},
        {"function f(a) { return arguments; }; f()", "error"},
        // A parameter the callee changes in place: a literal is passed as a copy, so the script text keeps its
        // value; the value of an operator is the callee's own; a variable is the caller's node.
        {"function inc(a) { a++; return a; }; w = 2; [inc(5), inc(5), inc(w - 1), inc((0, 5)), inc((w, 5)), inc((w, 5))]",
         "[6, 6, 2, 6, 6, 6]"},
        {"function inc(a) { a++; return [a, arguments, this]; }; w = 3; inc(w * 3 - 1)", "[9, [9], 9]"},
        {"function inc(a) { a++; }; x = 1; inc(x); inc(x + 0); inc(x * 1); x", "2"},
        {"function put(a) { a = a + 1; }; x = 1; put(x); put(x + 0); x", "1"},
        {"function twice(g, v) { return g(g(v)); }; function inc(x) { return x + 1; }; w = 5; twice(inc, w * 2)", "12"},
        // The bindings of one call do not leak into the next, whatever the names' lengths and the nesting.
        {"function lg(aVeryLongParameterName, another_long_parameter) { return [aVeryLongParameterName, "
         "another_long_parameter, arguments]; }; function s(a) { return [a, arguments]; }; w = 3; "
         "[lg(1, 2), s(w), lg(s(4), w + 2), s(lg(6, 7)), s()]",
         "[[1, 2, [1, 2]], [3, [3]], [[4, [4]], 5, [[4, [4]], 5]], [[6, 7, [6, 7]], [[6, 7, [6, 7]]]], [undefined, error]]"},
    };
    checkWholeAndInSmallestSlices(cases);
}

// A call's scope holds the names its own call binds and nothing of the calls before it, whatever names those
// bound and however deep they nested: the scope read as a whole, a caller's variable of a name an earlier call
// bound, a callee's lookup of its caller's parameter and `arguments`, returned values kept and changed, a return
// from inside a loop, and an `arguments` the callee replaced.
TEST_F(ScriptCallsDirect, CallScopesHoldTheNamesOfTheirOwnCallOnly) {
    const Case cases[] = {
        {"function f(a, b) { return a + b; }; function z() { return reference('*', 'selectarray'); }; "
         "f(1, 2); f(3, 4); z()",
         "[{}]"},
        {"function f(a, b) { return a + b; }; function g(x) { return [x, a, b]; }; a = 'top'; b = 'bee'; "
         "f(1, 2); g(3)",
         "[3, \"top\", \"bee\"]"},
        {"function fib(n) { if (n < 2) { return n; } return fib(n - 1) + fib(n - 2); }; "
         "function k(q, r) { return reference('*', 'selectarray'); }; fib(10); [k(1), k(1, 2, 3), fib(6), k()]",
         "[[1, [1], 1, undefined, 1, {\"arguments\":[1], \"q\":1, \"r\":undefined, \"this\":1}], "
         "[1, 2, 3, [1, 2, 3], 1, 2, 1, {\"arguments\":[1, 2, 3], \"q\":1, \"r\":2, \"this\":1}], 8, "
         "[undefined, undefined, {\"q\":undefined, \"r\":undefined}]]"},
        {"function inner() { return [v, arguments]; }; function outer(v) { return inner(); }; outer(1); outer(5)",
         "[5, [5]]"},
        {"function mk(n) { return [n, n + 1]; }; aa = mk(1); aa[0] = 9; bb = mk(1); [aa, bb]", "[[9, 2], [1, 2]]"},
        {"function first(n) { i = 0; while (true) { i = i + 1; if (i * i > n) { return i; } } }; "
         "[first(10), first(50)]",
         "[4, 8]"},
        {"function fa(a) { arguments = 5; return a; }; function ga(b) { return [b, arguments]; }; fa(1); ga(2)",
         "[2, [2]]"},
        {"function fz(zz) { return zz; }; function gz() { return zz; }; fz(1); gz()", "error"},
        {"function fw(a, b) { a = a * 10; return [a, b, arguments]; }; w = 4; [fw(w, 2), fw(w), w]",
         "[[40, 2, [4, 2]], [40, undefined, [4]], 4]"},
    };
    checkWholeAndInSmallestSlices(cases);
}

// Arguments that take steps, a method, a function that replaces itself, a name that is no function, and
// a recursion: the direct and the resumable ways side by side.
TEST_F(ScriptCallsDirect, CalleesAndArgumentsOfEveryShape) {
    const Case cases[] = {
        {"function g(v) { return v * 2; }; function f(a, b) { return a + b; }; w = 1; f(g(3), w + 1)", "8"},
        {"function f(a) { a[0] = 1; return a; }; f([0, 2])", "[1, 2]"},
        {"o = {k: 3, m: function (d) { return this.k + d; }}; w = 2; o.m(w * 2)", "7"},
        {"function f(n) { f = function (m) { return m * 10; }; return n; }; w = 2; [f(1), f(w + 0)]", "[1, 20]"},
        // A name that holds no function gives no value.
        {"v = 5; w = 1; v(w + 1)", "<none>"},
        // Inside an array literal such a call is left out, as every element without a value.
        {"v = 5; w = 1; [v(w + 1), v([2][0])]", "[]"},
        {"v = 5; w = 1; [0, v(w + 1), 2, v([2][0]), 4]", "[0, 2, 4]"},
        {"function fib(n) { if (n < 2) { return n; } return fib(n - 1) + fib(n - 2); }; fib(12)", "144"},
        {"function add(a, b) { return a + b; }; s = 0; i = 0; while (i < 20) { s = add(s, i); i = i + 1 }; s",
         "190"},
    };
    checkWholeAndInSmallestSlices(cases);
}

// A name found nowhere, called with arguments that answer at once or take steps, gives no value and is
// reported the same way, once per call: the failed access, then the call that gave no value.
TEST_F(ScriptCallsDirect, UnknownFunctionIsReportedOncePerCall) {
    const auto reports = [this] {
        std::vector<std::string> lines;
        for (const std::string& line : scriptErrors()) {
            if (line.find("nowhere") != std::string::npos) lines.push_back(line);
        }
        return lines;
    };
    EXPECT_EQ(runText("w = 1; nowhere(w + 1)"), "<none>");
    const std::vector<std::string> direct = reports();
    ASSERT_EQ(direct.size(), 2u);
    EXPECT_NE(direct[0].find("access to attr nowhere failed"), std::string::npos) << direct[0];
    EXPECT_NE(direct[1].find("nowhere((w + 1)) gave no value"), std::string::npos) << direct[1];
    EXPECT_EQ(runText("nowhere([1][0] + 1)"), "<none>");
    const std::vector<std::string> both = reports();
    ASSERT_EQ(both.size(), 4u);
    EXPECT_NE(both[2].find("access to attr nowhere failed"), std::string::npos) << both[2];
    EXPECT_NE(both[3].find("nowhere(([1][0] + 1)) gave no value"), std::string::npos) << both[3];
}

// A call of fib takes some 55 step tests on the resumable ways (about 10 of them in the call's resolution and
// its call by name); with the clock read every 64, the recursion reads it more than three times in four calls
// only when the steps the direct ways replace are counted (without them, about 0.7 times a call).
TEST_F(ScriptCallsDirect, StepsReplacedCountTowardTheClockReads) {
    const int calls = 2 * 377 - 1;  // fib(13)
    std::string value;
    const int reads =
        clockReadsInOneSlice("function fib(n) { if (n < 2) { return n; } return fib(n - 1) + fib(n - 2); } fib(13)",
                             value);
    EXPECT_EQ(value, "233");
    EXPECT_GT(reads, calls * 3 / 4);
}

} // namespace
