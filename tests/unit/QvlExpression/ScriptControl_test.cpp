// Whole scripts from strings: conditionals, the three loops, break, and return out of nested blocks.
#include <string>

#include "ScriptTestHelpers.h"

namespace {

using namespace QvlScriptTesting;

using ScriptControl = ScriptTest;

// Each script ends in the expression whose value is expected, written as text, so a string result
// keeps its double quotes. The conditions also pin truthiness: 0 and the empty string choose the
// else side.
TEST_F(ScriptControl, Conditionals) {
    const Case cases[] = {
        {"x = 2; if (x > 1) { y = 'big'; } else { y = 'small'; } y", "\"big\""},
        {"x = 0; if (x > 1) { y = 'big'; } else { y = 'small'; } y", "\"small\""},
        {"x = 0; y = 'kept'; if (x) y = 'changed'; y", "\"kept\""},
        {"x = 5; if (x < 3) r = 'a'; else if (x < 6) r = 'b'; else r = 'c'; r", "\"b\""},
        {"x = 1; x ? 'yes' : 'no'", "\"yes\""},
        {"x = ''; x ? 'yes' : 'no'", "\"no\""},
        // Only the chosen branch runs.
        {"a = 0; b = 0; 1 ? a++ : b++; [a, b]", "[1, 0]"},
        {"n = 0; if (n) { n = 10; } else { n = 20; } n", "20"},
    };
    check(cases);
}

// The do-while starting at i = 5 gives 6 because the body runs once before i < 3 is tested. Loop
// variables stay readable after the loop, even those declared with var: i and j meet at 5.
TEST_F(ScriptControl, Loops) {
    const Case cases[] = {
        {"x = 3; while (x) { a = 12; ++a; --x; } [a, x]", "[13, 0]"},
        {"i = 0; s = 0; while (i < 5) { s += i; i++; } s", "10"},
        {"i = 5; do { i = i + 1; } while (i < 3); i", "6"},
        {"i = 0; do { i++; } while (i < 4); i", "4"},
        {"s = 0; for (i = 0; i < 5; i++) { s = s + i; } s", "10"},
        {"s = ''; for (i = 3; i; --i) s = s + i; s", "\"321\""},
        {"for (var i = 0, j = 10; i < j; i++, j--) {} [i, j]", "[5, 5]"},
        // The loop's own value is Undefined.
        {"i = 0; while (i < 2) { i++; }", "undefined"},
        {"n = 0; while (n < 1000) n++; n", "1000"},
    };
    check(cases);
}

TEST_F(ScriptControl, BreakEndsOnlyTheInnermostLoop) {
    // In the nested case the inner loop breaks at j == 2 on each of three outer passes, so n is 6
    // and i is 3. A break that also ended the for would give [2, 0].
    const Case cases[] = {
        {"s = 0; for (i = 0; i < 5; i++) { if (i == 3) break; s = s + i; } s", "3"},
        {"i = 0; while (1) { i++; if (i > 4) { break; } } i", "5"},
        {"n = 0; for (i = 0; i < 3; i++) { j = 0; while (1) { j++; n++; if (j == 2) break; } } [n, i]",
         "[6, 3]"},
        {"i = 0; do { i++; break; } while (i < 10); i", "1"},
    };
    check(cases);
}

TEST_F(ScriptControl, ReturnLeavesNestedBlocksAndLoops) {
    // The product 12 is first met at i = 2, j = 6, since i = 1 reaches only 9; a return that left
    // just the inner loop would end in 'none'. The while (1) cases have no other exit than their
    // return.
    const Case cases[] = {
        {"function f(n) { while (1) { if (n > 2) { return n * 10; } n = n + 1; } } f(0)", "30"},
        {"function f() { for (i = 0; i < 10; i++) { for (j = 0; j < 10; j++) { if (i * j == 12) "
         "return [i, j]; } } return 'none'; } f()",
         "[2, 6]"},
        {"function f(x) { if (x) { { return 'inner'; } } return 'outer'; }; [f(1), f(0)]",
         "[\"inner\", \"outer\"]"},
        {"function f() { return; } f()", "undefined"},
        // A return outside any function ends the script; the outermost evaluation unwraps it.
        {"a = 1; return a + 1; a = 100", "2"},
        {"i = 0; while (1) { i++; if (i == 3) return i * 2; }", "6"},
    };
    check(cases);
}

} // namespace
