// The compiled form of `while` loops against the tree walker: each loop runs with the compiled form on and off,
// whole and suspended after every step, and every run must give the tree walker's value, variables and log
// lines, through every way the compiled form stops: the loop's end, a slice's end, a hand-over to the tree
// walker at the top of a pass (a value it does not take, a result past the Int range, a refused write), a
// time-out.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "QvlRuntime/QvlRuntimeContext.h"
#include "QvlTask/QvlTaskClock.h"
#include "ScriptTestHelpers.h"

namespace {

using namespace Qvl;

struct LoopCase {
    const char* name;
    const char* script;
    // The value the script gives, as JSON-like text.
    const char* value;
    // The compiled form takes whole passes (so a run in the smallest slices needs fewer of them than the tree
    // walker's); false where it hands every pass over.
    bool passesCompiled;
    // A variable of the scope made first, with `readOnlyValue`, and readable only: writes to it are refused.
    const char* readOnly = nullptr;
    int64_t readOnlyValue = 0;
};

const LoopCase kCases[] = {
    {"counts", "i = 0; while (i < 50) { i = i + 1 }; i", "50", true},
    // fib(40) and fib(41) by a statement list, with a variable made by the first pass.
    {"statement list", "a = 0; b = 1; n = 0; while (n < 40) { t = a + b; a = b; b = t; n = n + 1 }; [a, b, t, n]",
     "[102334155, 165580141, 165580141, 40]", true},
    // Sum of 2k - 2 for k from 10 down to 1: 110 - 20.
    {"sum chain, product and difference", "s = 0; k = 10; while (0 < k) { s = s + k * 2 + 1 - 3; k = k - 1 }; [s, k]",
     "[90, 0]", true},
    {"not equal", "i = 0; while (i != 25) { i = i + 1 }; i", "25", true},
    {"at least, counting down", "i = 30; while (i >= 3) { i = i - 3 }; i", "0", true},
    {"at most, and greater", "i = 1; j = 100; while (i <= 64) { i = i * 2; j = j - 1 }; while (j > 90) { j = j - 1 }; [i, j]",
     "[128, 90]", true},
    {"equal", "i = 10; while (i == 10) { i = i + 1 }; i", "11", false},
    {"condition false at once", "i = 5; while (i < 3) { i = i + 1 }; i", "5", false},
    {"variable made in the loop", "i = 0; while (i < 10) { j = i * 2; i = i + 1 }; [i, j]", "[10, 18]", true},
    // 3^40 is past the Int range: the last pass is the tree walker's, which makes it a Float.
    {"result beyond the exact Ints", "x = 1; k = 0; while (k < 40) { x = x * 3; k = k + 1 }; [x > 1e19, k]",
     "[true, 40]", true},
    // Ints past 2^53 add, multiply, subtract and order as the integers they are, up to the ends of the Int range.
    {"Ints past 2^53", "x = 9007199254740992; k = 0; while (k < 3) { x = x + 1; k = k + 1 }; [x, k]",
     "[9007199254740995, 3]", true},
    {"order past 2^53", "i = 9007199254740990; n = 0; while (i < 9007199254740993) { i = i + 1; n = n + 1 }; [n, i]",
     "[3, 9007199254740993]", true},
    {"products and differences near the end", "a = 3037000499; p = 0; k = 0; while (k < 5) { p = a * a - k; k = k + 1 }; [p, k]",
     "[9223372030926248997, 5]", true},
    {"down to the least Int", "x = -9223372036854775800; n = 0; while (x > -9223372036854775808) { x = x - 1; n = n + 1 }; [x, n]",
     "[-9223372036854775808, 8]", true},
    // Past the greatest Int the sum is the nearest Float, 2^63, from the pass that leaves the range on.
    {"past the Int range", "x = 9223372036854775800; k = 0; while (k < 10) { x = x + 1; k = k + 1 }; [x, k, x > 9223372036854775807]",
     "[9223372036854775808, 10, true]", true},
    {"in a function past 2^53",
     "function up(n) { var x = 9007199254740992; var k = 0; while (k < n) { x = x + 1; k = k + 1 }; return x }; "
     "[up(3), up(0)]",
     "[9007199254740995, 9007199254740992]", true},
    {"a Float variable", "x = 0.5; i = 0; while (i < 20) { x = x + 1; i = i + 1 }; [x, i]", "[20.5, 20]", false},
    {"a Text limit", "i = 0; lim = '7'; while (i < lim) { i = i + 1 }; i", "7", false},
    {"in a function", "function f(n) { var i = 0; while (i < n) { i = i + 1 }; return i }; [f(30), f(0)]", "[30, 0]",
     true},
    // The caller's variable, reached through dynamic scoping: the call's scope reads and writes the caller's entry.
    {"the caller's variable", "g = 0; function h(n) { var i = 0; while (i < n) { g = g + 2; i = i + 1 }; return i }; [h(10), g]",
     "[10, 20]", true},
    {"a write refused", "i = 0; while (i < 5) { c = c + 1; i = i + 1 }; [c, i]", "[3, 5]", false, "c", 3},
};

class CompiledLoopTest : public QvlScriptTesting::ScriptTest, public ::testing::WithParamInterface<LoopCase> {
protected:
    struct Outcome {
        std::string value;
        int slices = 0;
        std::vector<std::string> log;
        std::vector<std::string> scriptErrors;
    };

    // A new scope, with the case's read-only variable.
    void newScope(const LoopCase& c) {
        fScope = InternalCoordinator::createCoordinatorScope();
        if (!c.readOnly) return;
        fScope->setEmptyMap();
        OMNodePtr value = OMStored::literalIntFactory(c.readOnlyValue);
        fScope->setSync(c.readOnly, value);
        ASSERT_TRUE(fScope->setAttrPermissions(c.readOnly, OMStored::PERMISSION_READ));
    }

    Outcome runCase(const LoopCase& c, bool compiled, bool inSlices) {
        RuntimeContext::settings().compiledForm = compiled;
        clearLogLines();
        const size_t errorsBefore = scriptErrors().size();
        newScope(c);
        Outcome outcome;
        outcome.value = inSlices ? runInSmallestSlices(c.script, outcome.slices) : runText(c.script);
        linesWithoutTime(errorsBefore, outcome.log, outcome.scriptErrors);
        RuntimeContext::settings().compiledForm = true;
        return outcome;
    }
};

TEST_P(CompiledLoopTest, GivesTheTreeWalkersValueWholeAndSuspendedAfterEveryStep) {
    const LoopCase& c = GetParam();
    const Outcome tree = runCase(c, false, false);
    const Outcome treeSliced = runCase(c, false, true);
    const Outcome compiled = runCase(c, true, false);
    const Outcome compiledSliced = runCase(c, true, true);

    EXPECT_EQ(tree.value, c.value);
    EXPECT_EQ(treeSliced.value, c.value);
    EXPECT_EQ(compiled.value, c.value);
    EXPECT_EQ(compiledSliced.value, c.value);
    EXPECT_EQ(treeSliced.log, tree.log);
    EXPECT_EQ(compiled.log, tree.log);
    EXPECT_EQ(compiledSliced.log, tree.log);
    EXPECT_EQ(treeSliced.scriptErrors, tree.scriptErrors);
    EXPECT_EQ(compiled.scriptErrors, tree.scriptErrors);
    EXPECT_EQ(compiledSliced.scriptErrors, tree.scriptErrors);
    // Only the refused write is an error.
    EXPECT_EQ(tree.scriptErrors.empty(), !c.readOnly);
    if (c.passesCompiled) {
        EXPECT_LT(compiledSliced.slices, treeSliced.slices) << "the compiled form took no pass";
    } else {
        EXPECT_GE(compiledSliced.slices, treeSliced.slices);
    }
}

INSTANTIATE_TEST_SUITE_P(Loops, CompiledLoopTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<LoopCase>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p) {
                                 if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                             }
                             return name;
                         });

class CompiledLoopTimeoutTest : public QvlScriptTesting::ScriptTest, public ::testing::WithParamInterface<bool> {};

// An endless loop in a task with a time-out: the compiled form notices it after a pass, as the tree walker
// after a step, and the task ends the same way, the loop's variable a whole number of passes on.
TEST_P(CompiledLoopTimeoutTest, EndlessLoopTimesOutAfterWholePasses) {
    RuntimeContext::settings().compiledForm = GetParam();
    const QvlStoredTesting::StoredPtr program = parse("i = 0; while (0 < 1) { i = i + 1; j = i * 2 }; 'never'");
    ASSERT_TRUE(program);
    const std::shared_ptr<Task> task = EvalTask::factory(program, fScope, HandleReturnValue::UNWRAP);
    ASSERT_TRUE(task);
    task->setTimeoutMicroseconds(2000);
    TaskClock::setSourceForTests({&QvlScriptTesting::MicrosecondPerReadClock::now, &QvlScriptTesting::MicrosecondPerReadClock::sleep, 1});
    int slices = 0;
    while (!task->isTaskCompleted() && slices < 100000) {
        task->runTimeslice(50);
        ++slices;
    }
    TaskClock::setSourceForTests({});
    RuntimeContext::settings().compiledForm = true;
    EXPECT_TRUE(task->isTaskCompleted());
    EXPECT_TRUE(task->isTimedOut());
    const OMNodePtr result = task->getResult();
    EXPECT_FALSE(result && result->getType() == OMType::String && result->getString() == "never");
    const OMNodePtr i = var("i");
    const OMNodePtr j = var("j");
    ASSERT_TRUE(i && j);
    ASSERT_EQ(i->getType(), OMType::Int);
    EXPECT_GT(i->getInt(), 1);
    EXPECT_EQ(j->getInt(), 2 * i->getInt());
}

INSTANTIATE_TEST_SUITE_P(Ways, CompiledLoopTimeoutTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Compiled" : "TreeWalker");
                         });

} // namespace
