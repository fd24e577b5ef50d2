// Whole scripts from strings: variables, arrays and maps, and which values a script shares and which it
// copies.
#include <string>

#include "ScriptTestHelpers.h"

namespace {

using namespace QvlScriptTesting;

using ScriptValues = ScriptTest;

TEST_F(ScriptValues, VariablesAndExpressions) {
    const Case cases[] = {
        {"a = 1; b = a + 2; b * 10", "30"},
        {"a = 'x'; a = a + \"y\"; a", "\"xy\""},
        {"a = 2\nb = 3\na * b", "6"},
        {"a = b = 4; a + b", "8"},
        {"n = 10; n += 5; n -= 3; n *= 2; n", "24"},
        {"i = 1; j = i++; k = ++i; [i, j, k]", "[3, 1, 3]"},
        {"i = 1; j = i--; k = --i; [i, j, k]", "[-1, 1, -1]"},
        {"x = 5; -x + +x - !x", "0"},
        {"t = 1 < 2; f = 2 <= 1; [t, f, 1 == 1.0, 1 === 1, 'a' != 'b']", "[true, false, true, true, true]"},
        // A name that was never set reads as an Error value.
        {"v = 1; u", "error"},
    };
    check(cases);
}

TEST_F(ScriptValues, ArraysAndMaps) {
    const Case cases[] = {
        {"a = [1, 'two', [3]]; a[2][0]", "3"},
        {"m = {one: 1, 'two': 2, \"three\": {x: 3}}; m.three.x + m['two'] + m.one", "6"},
        {"m = {}; m.k = 'v'; m['n'] = 2; m", "{\"k\":\"v\", \"n\":2}"},
        {"a = []; a[0] = 1; a[1] = 2; a", "[1, 2]"},
        {"a = [0, 0]; a[1] = 7; a", "[0, 7]"},
        {"m = {a: [1, {b: 2}]}; m.a[1].b = 5; m", "{\"a\":[1, {\"b\":5}]}"},
        {"k = 'key'; m = {key: 1}; m[k]", "1"},
    };
    check(cases);
}

TEST_F(ScriptValues, ContainersAreSharedScalarsAndLiteralsCopied) {
    const Case cases[] = {
        // An Array or Map reached through a variable is the same node.
        {"a = [1, 2]; b = a; b[0] = 5; a", "[5, 2]"},
        {"a = {x: 1}; b = a; b.x = 7; a.x", "7"},
        {"m = {a: [1, 2]}; n = m.a; n[1] = 9; m.a", "[1, 9]"},
        {"a = [[1]]; b = a[0]; b[0] = 3; a", "[[3]]"},
        // Scalars are copied.
        {"a = 1; b = a; b = 2; a", "1"},
        {"a = 1; b = a; b += 2; [a, b]", "[1, 3]"},
        {"m = {x: 1}; v = m.x; v = 5; m.x", "1"},
        // A literal of the script is never changed by the script: every pass starts from the same text.
        {"s = 0; for (i = 0; i < 3; i++) { v = 10; v += 1; s = s + v; } s", "33"},
        {"i = 0; while (i < 2) { m = {c: 0}; m.c = m.c + 1; i = i + 1; } m.c", "1"},
        {"i = 0; while (i < 2) { a = [0]; a[0] += 1; i++; } a", "[1]"},
        {"function f() { x = [0]; x[0] = x[0] + 1; return x[0]; } f(); f()", "1"},
        // A literal returned by a function leaves as a copy: changing the call's value in place does not
        // change the function.
        {"function f() { return 5; } f()++; ++f(); f()", "5"},
        {"function f() { return 'ab'; } f() += 'c'; f()", "\"ab\""},
        {"function f() { return 5; } f() = 7; f()", "5"},
        // A variable returned is the variable's own node, as a variable read anywhere is.
        {"v = 5; function f() { return v; } f()++; v", "6"},
    };
    check(cases);
}

} // namespace
