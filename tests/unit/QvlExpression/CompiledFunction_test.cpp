// The compiled form of script functions against the tree walker: each script runs with the compiled form on and
// off, whole, suspended after every step, and in slices that end after 1, 2, ... 48 step tests (so that a slice
// ends at every kind of point of a compiled run: an operator, a condition, a call, a return), and every run must
// give the tree walker's value, log lines and script errors; the calls the form takes are run by it.
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "QvlExpression/QvlCompiledFunction.h"
#include "QvlRuntime/QvlRuntimeContext.h"
#include "QvlTask/QvlTaskClock.h"
#include "ScriptTestHelpers.h"

namespace compiled_function {

using namespace Qvl;

struct FunctionCase {
    const char* name;
    const char* script;
    // The value the script gives, as JSON-like text.
    const char* value;
    // The compiled form runs calls of the script whole (when the slice does not end first).
    bool compiled;
    // A recursion so deep that the tree walker's runs in small slices take long: suspended in slices of the
    // largest size only.
    bool deep = false;
};

const FunctionCase kFunctionCases[] = {
    {"fib", "function fib(n) { if (n < 2) { return n; } return fib(n - 1) + fib(n - 2); }; [fib(8), fib(1)]",
     "[21, 1]", true},
    {"if without braces and else", "function f(n) { if (n > 3) return n * 2; else return 0 - n; }; [f(5), f(2)]",
     "[10, -2]", true},
    {"calls in a loop", "function add(a, b) { return a + b; }; s = 0; i = 0; while (i < 30) { s = add(s, i); i = i + 1 }; [s, i]",
     "[435, 30]", true},
    {"mutual recursion",
     "function ev(n) { if (n == 0) { return 1; } return od(n - 1); }; function od(n) { if (n == 0) { return 0; } "
     "return ev(n - 1); }; [ev(20), ev(7), od(9)]",
     "[1, 0, 1]", true},
    // A call that returns its argument's own node is the tree walker's; one that computes a value is not.
    {"an argument returned", "function id(x) { return x; }; function twice(x) { return id(x) + id(x); }; a = 4; [id(a), twice(a), a]",
     "[4, 8, 4]", true},
    // Inside h, the name f is h's parameter: g's call of f reaches it by dynamic scoping, a plain value. That call
    // gives no value, and neither do g(1), the sum over it and h(5), which the Array leaves out.
    {"a callee's name bound by a caller",
     "function f(x) { return x * 2; }; function g(x) { return f(x); }; function h(f) { return g(1) + 0; }; [g(4), h(5)]",
     "[8]", true},
    {"a result beyond the exact Ints", "function sq(x) { return x * x; }; [sq(3000000000) > 1e18, sq(3)]", "[true, 9]",
     true},
    // Ints past 2^53 compute and order exactly in the compiled form too; a result past the Int range is the tree
    // walker's, which makes it the nearest Float.
    {"Ints past 2^53",
     "function add(a, b) { return a + b; }; function sq(x) { return x * x; }; "
     "[add(9007199254740992, 1), sq(3037000499), add(-9223372036854775807, -1), add(123456789012345679, -123456789012345678)]",
     "[9007199254740993, 9223372030926249001, -9223372036854775808, 1]", true},
    {"order past 2^53",
     "function lt(a, b) { if (a < b) { return 1; } return 0; }; function ge(a, b) { if (a >= b) { return 1; } return 0; }; "
     "[lt(9007199254740992, 9007199254740993), lt(9007199254740993, 9007199254740992), ge(9007199254740992, 9007199254740993)]",
     "[1, 0, 0]", true},
    {"a result past the Int range", "function add(a, b) { return a + b; }; [add(9223372036854775807, 1), add(9223372036854775807, 0)]",
     "[9223372036854775808, 9223372036854775807]", true},
    {"arguments that are no Int", "function f(n) { return n + 1; }; [f(1.5), f('a'), f(2)]", "[2.5, \"a1\", 3]", true},
    {"fewer and more arguments", "function f(a, b) { return a + 1; }; [f(1), f(1, 2, 3), f(1, 2)]", "[2, 2, 2]", true},
    {"a body that ends without return", "function f(n) { if (n < 2) { return 1; } }; [f(1), f(5)]", "[1, undefined]", true},
    {"a parameter named twice", "function f(a, a) { return a + 1; }; function g(n) { return f(n, 5); }; [f(1, 2), g(1)]",
     "[3, 6]", false},
    {"this and arguments", "function f(a) { return arguments[0] + this; }; f(3)", "6", false},
    {"a literal returned and changed", "function f(n) { return 5; }; x = f(1); x++; y = f(2); y += 1; [x, y, f(3)]",
     "[6, 6, 5]", true},
    // The call of a name that holds no function gives no value, and the sum over it none either.
    {"a callee that holds no function", "v = 7; function f(n) { return v(n) + 0; }; f(1)", "<none>", false},
    {"a callee redefined", "function f(n) { return n + 1; }; a = f(1); function f(n) { return n + 2; }; [a, f(1)]",
     "[2, 3]", true},
    {"a recursion deeper than a run goes",
     "function sum(n) { if (n == 0) { return 0; } return n + sum(n - 1); }; [sum(210), sum(10)]", "[22155, 55]", true, true},
};

class CompiledFunctionTest : public QvlScriptTesting::ScriptTest, public ::testing::WithParamInterface<FunctionCase> {
protected:
    struct Outcome {
        std::string value;
        std::vector<std::string> log;
        std::vector<std::string> scriptErrors;
        uint64_t compiledRuns = 0;
    };

    // The script's value in slices of `microseconds` on a clock read at every step test that moves on by a
    // microsecond a read: each slice ends after about that many step tests.
    std::string runInSlicesOf(const std::string& text, int64_t microseconds) const {
        const QvlStoredTesting::StoredPtr program = parse(text);
        if (!program) return "<no parse>";
        const std::shared_ptr<Task> task = EvalTask::factory(program, fScope, HandleReturnValue::UNWRAP);
        if (!task) return "<no task>";
        TaskClock::setSourceForTests(
            {&QvlScriptTesting::MicrosecondPerReadClock::now, &QvlScriptTesting::MicrosecondPerReadClock::sleep, 1});
        int slices = 0;
        while (!task->isTaskCompleted() && slices < 1000000) {
            if (!task->runTimeslice(microseconds)) break;
            ++slices;
        }
        TaskClock::setSourceForTests({});
        const OMNodePtr value = task->getResult();
        return value ? OMAccessor(value).stringify() : std::string("<none>");
    }

    // -1: whole; 0: the smallest slices; more: slices of that many microseconds (runInSlicesOf).
    Outcome runCase(const FunctionCase& c, bool compiled, int64_t slice) {
        RuntimeContext::settings().compiledForm = compiled;
        clearLogLines();
        const size_t errorsBefore = scriptErrors().size();
        fScope = InternalCoordinator::createCoordinatorScope();
        const uint64_t runsBefore = CompiledFunction::completedRuns();
        Outcome outcome;
        outcome.value = slice < 0 ? runText(c.script) : slice == 0 ? runInSmallestSlices(c.script)
                                                                   : runInSlicesOf(c.script, slice);
        outcome.compiledRuns = CompiledFunction::completedRuns() - runsBefore;
        linesWithoutTime(errorsBefore, outcome.log, outcome.scriptErrors);
        RuntimeContext::settings().compiledForm = true;
        return outcome;
    }

    static void expectSame(const Outcome& tree, const Outcome& other) {
        EXPECT_EQ(other.value, tree.value);
        EXPECT_EQ(other.log, tree.log);
        EXPECT_EQ(other.scriptErrors, tree.scriptErrors);
    }
};

TEST_P(CompiledFunctionTest, GivesTheTreeWalkersValueWholeAndSuspendedAnywhere) {
    const FunctionCase& c = GetParam();
    const Outcome tree = runCase(c, false, -1);
    EXPECT_EQ(tree.value, c.value);
    EXPECT_EQ(tree.compiledRuns, 0u);

    const Outcome compiled = runCase(c, true, -1);
    expectSame(tree, compiled);
    EXPECT_EQ(compiled.compiledRuns > 0, c.compiled);

    if (!c.deep) {
        SCOPED_TRACE("suspended after every step");
        expectSame(tree, runCase(c, false, 0));
        expectSame(tree, runCase(c, true, 0));
    }
    uint64_t suspendedRuns = 0;
    for (int64_t slice = c.deep ? 48 : 1; slice <= 48; ++slice) {
        SCOPED_TRACE("slices of " + std::to_string(slice) + " step tests");
        const Outcome sliced = runCase(c, true, slice);
        expectSame(tree, sliced);
        suspendedRuns += sliced.compiledRuns;
    }
    // Slices long enough for a call let the compiled form run some whole.
    EXPECT_EQ(suspendedRuns > 0, c.compiled);
}

INSTANTIATE_TEST_SUITE_P(Functions, CompiledFunctionTest, ::testing::ValuesIn(kFunctionCases),
                         [](const ::testing::TestParamInfo<FunctionCase>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p) {
                                 if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                             }
                             return name;
                         });

// A recursion without end fails with the tree walker's error, at its depth, whichever form runs.
TEST_F(CompiledFunctionTest, ARunawayRecursionFailsAsInTheTreeWalker) {
    const FunctionCase c {"runaway", "function f(n) { return f(n + 1) + 0; }; f(0)", "<none>", false};
    const Outcome tree = runCase(c, false, -1);
    const Outcome compiled = runCase(c, true, -1);
    EXPECT_EQ(tree.value, "<none>");
    expectSame(tree, compiled);
    bool depthExceeded = false;
    for (const std::string& line : tree.log) depthExceeded |= line.find("call depth exceeded") != std::string::npos;
    EXPECT_TRUE(depthExceeded);
}

} // namespace compiled_function
