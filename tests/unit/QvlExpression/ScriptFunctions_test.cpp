// Whole scripts from strings: function definitions and calls, "this" and "arguments", local variables,
// dynamic scoping and recursion.
#include <string>

#include "ScriptTestHelpers.h"

namespace {

using namespace QvlScriptTesting;

using ScriptFunctions = ScriptTest;

TEST_F(ScriptFunctions, CallsAndParameters) {
    const Case cases[] = {
        {"function add(a, b) { return a + b; } add(2, 3)", "5"},
        {"function f(a, b) { return b; } f(1)", "undefined"},
        {"function f(a) { return a; } f(1, 2)", "1"},
        {"function last() { a = 1; b = 2 } last()", "2"},
        // An empty statement after the last ';' of a block is the block's last value.
        {"function last() { a = 1; b = 2; } last()", "undefined"},
        {"sq = function (x) { return x * x; }; sq(7)", "49"},
        {"function twice(g, v) { return g(g(v)); } function inc(x) { return x + 1; } twice(inc, 5)", "7"},
        {"function f() { return [1, {k: 'v'}]; } f()[1].k", "\"v\""},
    };
    check(cases);
}

TEST_F(ScriptFunctions, ThisAndArguments) {
    const Case cases[] = {
        {"function f() { return arguments[1]; } f(4, 5, 6)", "5"},
        {"function f() { return arguments; } f('a', 2)", "[\"a\", 2]"},
        {"o = {v: 7, get: function () { return this.v; }}; o.get()", "7"},
        {"o = {v: 1, bump: function (n) { this.v = this.v + n; }}; o.bump(4); o.bump(5); o.v", "10"},
        // Without a this-node, "this" is the first argument.
        {"function f(a) { return this; } f(9)", "9"},
        // x.f(a) with f found in the scope passes x as the first parameter.
        {"function add(x, y) { return x + y; } n = 1; n.add(2)", "3"},
        // Arguments are the caller's nodes: a container passed in is changed in place.
        {"function put(a) { a[0] = 'set'; } list = [0]; put(list); list", "[\"set\"]"},
    };
    check(cases);
}

TEST_F(ScriptFunctions, LocalVariablesAndDynamicScoping) {
    const Case cases[] = {
        // A function definition goes on as an operand (it could be called or indexed at once), so a ';' ends
        // it before a statement that starts with '['.
        {"t = 1; function f() { var t = 5; return t; }; [f(), t]", "[5, 1]"},
        {"u = 1; function g() { u = 5; } g(); u", "5"},
        {"function f(p) { var p; return p; } f(3)", "undefined"},
        // A function sees the variables of the scope it is called from.
        {"function h() { return w; } function k() { var w = 9; return h(); } k()", "9"},
    };
    check(cases);
}

TEST_F(ScriptFunctions, Recursion) {
    const Case cases[] = {
        {"function fact(n) { if (n <= 1) return 1; return n * fact(n - 1); } fact(10)", "3628800"},
        {"function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); } fib(15)", "610"},
        {"function even(n) { return n == 0 ? true : odd(n - 1); } function odd(n) { return n == 0 ? false : "
         "even(n - 1); }; [even(10), odd(7)]",
         "[true, true]"},
        {"function depth(n) { return n == 0 ? 0 : 1 + depth(n - 1); } depth(200)", "200"},
    };
    check(cases);
}

TEST_F(ScriptFunctions, RunawayRecursionEndsWithAnErrorNotACrash) {
    run("function down(n) { return down(n + 1); } r = down(0)");
    EXPECT_TRUE(logged("call depth exceeded"));
}

} // namespace
