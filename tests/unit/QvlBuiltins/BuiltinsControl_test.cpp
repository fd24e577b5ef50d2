// The built-in functions of evaluation and control: eval and evalScript run here, exit and yield; scripts
// from strings and script files in the test's own folder.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <vector>

#include "BuiltinsTestHelpers.h"
#include "QvlCoordinator/QvlInternalCoordinator.h"
#include "QvlTask/QvlTaskClock.h"

namespace QvlBuiltinsTesting {
namespace {

using Qvl::TaskClock;

class BuiltinsControlTest : public BuiltinsTest {};

TEST_F(BuiltinsControlTest, EvalRunsScriptText) {
    struct Case {
        const char* script;
        const char* expected;
    };
    const Case cases[] = {
        {"eval('1+2')", "Int 3"},
        {"m = {a: 4}; eval(m, 'a * 2')", "Int 8"},
        {"m = {a: 4}; m.eval('a')", "Int 4"},
        {"eval('1+2', 5)", "Int 3"},
        {"x = 10; eval('x + 1')", "Int 11"},
        {"eval('y = 3'); y", "Int 3"},
        {"eval('function f(n) { return n * 2; } f(21)')", "Int 42"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(describe(runScript(c.script)), c.expected);
    }
    EXPECT_TRUE(scriptErrorLog().empty());
}

TEST_F(BuiltinsControlTest, EvalWithAMapLeavesMapAndCallingScopeAlone) {
    const OMScopePtr scope = Qvl::InternalCoordinator::createCoordinatorScope();
    EXPECT_EQ(describe(runScript("m = {a: 4, inner: {b: 1}}; eval(m, 'a = a + 1; inner.b = 2; c = 3; a')", scope)),
              "Int 5");
    EXPECT_EQ(describe(runScript("m", scope)), "Map { a: 4,inner: { b: 1 } }");
    const auto& variables = *scope->getMap();
    EXPECT_EQ(variables.count("a"), 0u);
    EXPECT_EQ(variables.count("c"), 0u);
}

TEST_F(BuiltinsControlTest, EvalFailures) {
    struct Case {
        std::vector<OMNodePtr> arguments;
        const char* message;
    };
    const Case cases[] = {
        {{makeString("(1")}, "cannot evaluate string"},
        {{}, "insufficient arguments"},
        {{makeString("1"), makeString("other/objectmodel")}, "invalid target address"},
        {{makeMap({}), makeString("1"), makeString("no address"), makeBool(false)}, "invalid target address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::filesystem::remove(logPath());
        OMArgList list = args();
        for (const OMNodePtr& argument : c.arguments) list->push_back(argument);
        EXPECT_FALSE(get(builtIn(Token::_eval, OMNodePtr(), list), scopeWith()));
        EXPECT_TRUE(scriptErrorLogged(c.message)) << scriptErrorLog();
    }
}

TEST_F(BuiltinsControlTest, EvalScriptRunsAFile) {
    writeFile("scripts/data.txt", "beside");
    const std::string script =
        writeFile("scripts/main.qvs", "x = 40 + 2; [x, scriptFilePath(), readFile('data.txt')]");
    const OMScopePtr scope = Qvl::InternalCoordinator::createCoordinatorScope();
    const OMNodePtr value = callBuiltIn(Token::_evalScript, {makeString(script)}, scope);
    EXPECT_EQ(describe(value), "Array [ 42, " + script + ", beside ]");
    // Back at the top level no script file runs.
    EXPECT_EQ(describe(callBuiltIn(Token::_scriptFilePath, {}, scope)), "String ");
    // With a Map first the script runs in a scope of its own filled from the Map.
    const std::string sum = writeFile("scripts/sum.qvs", "a + b");
    const StoredPtr values = makeMap({{"a", makeInt(1)}, {"b", makeInt(2)}});
    EXPECT_EQ(describe(callBuiltIn(Token::_evalScript, {values, makeString(sum)}, scope)), "Int 3");
    EXPECT_TRUE(scriptErrorLog().empty());
}

TEST_F(BuiltinsControlTest, EvalScriptFailures) {
    const std::string broken = writeFile("broken.qvs", "(1");
    struct Case {
        std::vector<OMNodePtr> arguments;
        const char* message;
    };
    const Case cases[] = {
        {{makeString(tempDir() + "missing.qvs")}, "evalScript: script file does not exist"},
        {{makeString(tempDir() + "missing.qvs"), makeString("qvl:///other/objectmodel")},
         "evalScript: script file does not exist"},
        {{makeString(broken), makeString("other/objectmodel")}, "invalid target address"},
        {{makeString(broken)}, "evalScript: cannot evaluate string"},
        {{}, "insufficient arguments"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::filesystem::remove(logPath());
        OMArgList list = args();
        for (const OMNodePtr& argument : c.arguments) list->push_back(argument);
        EXPECT_FALSE(get(builtIn(Token::_evalScript, OMNodePtr(), list), scopeWith()));
        EXPECT_TRUE(scriptErrorLogged(c.message)) << scriptErrorLog();
    }
}

TEST_F(BuiltinsControlTest, ExitEndsTheRunningTask) {
    const StoredPtr exitCall = builtIn(Token::_exit, OMNodePtr(), args());
    const OMScopePtr scope = scopeWith();
    OMNodePtr value = makeInt(1);
    Qvl::TaskPtr running;
    CallTask::run([&](const Qvl::TaskPtr& task) {
        running = task;
        exitCall->getExpression()->get_yielding(task, value, AccessType::GET, scope, ScriptPhase::RUN);
    });
    ASSERT_TRUE(running);
    // Its value is Undefined, as quit's: a script that ends with it has not failed.
    EXPECT_EQ(describe(value), "Undefined");
    EXPECT_TRUE(running->isAbortRequested());
    EXPECT_TRUE(running->isTaskCompleted());
}

// A clock that moves on by a fixed step at every reading, so that waits are exact and take no real time.
struct SteppingClock {
    static inline TaskClock::TimePoint current{};
    static inline int64_t stepMicroseconds = 10;
    static inline int64_t readings = 0;
    static TaskClock::TimePoint now() {
        ++readings;
        current += std::chrono::microseconds(stepMicroseconds);
        return current;
    }
    static void sleep(int64_t) {}
    static int64_t elapsedMicroseconds(TaskClock::TimePoint from) {
        return std::chrono::duration_cast<std::chrono::microseconds>(current - from).count();
    }
};

class BuiltinsYieldTest : public BuiltinsTest {
protected:
    void SetUp() override {
        BuiltinsTest::SetUp();
        SteppingClock::current = TaskClock::TimePoint(std::chrono::seconds(1000));
        SteppingClock::readings = 0;
        TaskClock::setSourceForTests({&SteppingClock::now, &SteppingClock::sleep});
    }
    void TearDown() override {
        TaskClock::setSourceForTests({});
        BuiltinsTest::TearDown();
    }
    // Runs the yield call and gives the clock time it took, in microseconds. A wait that has ended gives
    // Undefined, as a call that did what it was asked.
    int64_t timeOf(const StoredPtr& yieldCall, const OMScopePtr& scope, int64_t budget = AT_ONCE) {
        const TaskClock::TimePoint start = SteppingClock::current;
        EXPECT_EQ(describe(get(yieldCall, scope, AccessType::GET, ScriptPhase::RUN, budget)), "Undefined");
        return SteppingClock::elapsedMicroseconds(start);
    }
};

TEST_F(BuiltinsYieldTest, WaitsTheMillisecondsGivenAndAtLeastOne) {
    struct Case {
        OMNodePtr timeout;  // empty: no argument
        int64_t milliseconds;
    };
    const Case cases[] = {
        {makeInt(5), 5}, {makeInt(0), 1}, {makeInt(-5), 1}, {makeFloat(2.5), 1}, {nullptr, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(c.timeout));
        const StoredPtr call = builtIn(Token::_yield, OMNodePtr(), c.timeout ? args({c.timeout}) : args());
        const int64_t took = timeOf(call, scopeWith());
        EXPECT_GE(took, c.milliseconds * 1000);
        EXPECT_LT(took, c.milliseconds * 1000 + 100);
    }
    EXPECT_TRUE(logLines().empty());
}

TEST_F(BuiltinsYieldTest, CallbackEndsTheWaitOnlyWithTrue) {
    const OMScopePtr scope = Qvl::InternalCoordinator::createCoordinatorScope();
    ASSERT_TRUE(runScript("n = 0; function third() { n = n + 1; return n >= 3; } "
                          "function one() { n = n + 1; return 1; } 0",
                          scope));
    const int64_t early = timeOf(builtIn(Token::_yield, OMNodePtr(), args({makeInt(100), name("third")})), scope);
    EXPECT_EQ(describe(runScript("n", scope)), "Int 3");
    EXPECT_LT(early, 1000);
    // An Int 1 is no Bool true: the wait runs its full time, calling the callback on every pass.
    ASSERT_TRUE(runScript("n = 0", scope));
    const int64_t full = timeOf(builtIn(Token::_yield, OMNodePtr(), args({makeInt(2), name("one")})), scope);
    EXPECT_GE(full, 2000);
    EXPECT_GT(intOf(runScript("n", scope)), 3);
}

TEST_F(BuiltinsYieldTest, WaitsAcrossSlices) {
    // One step per slice: the wait is spread over many slices and still ends at its time.
    const StoredPtr call = builtIn(Token::_yield, OMNodePtr(), args({makeInt(3)}));
    const int64_t took = timeOf(call, scopeWith(), STEPWISE);
    EXPECT_GE(took, 3000);
    EXPECT_LT(took, 3000 + 1000);
}

} // namespace
} // namespace QvlBuiltinsTesting
