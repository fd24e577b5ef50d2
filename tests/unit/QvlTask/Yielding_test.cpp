// The resumable-operation protocol: suspension and resumption through call chains, steps per slice,
// time-out unwinding, unknown resume points, failed checks, frame reuse and broken frame stacks.
#include "TaskTestHelpers.h"

namespace {

using namespace QvlTaskTesting;
using Qvl::OMFunctionState;
using Qvl::Task;
using Qvl::YieldingFrame;

// Waits until `input` holds a value (0 or more), then returns it.
void waitForInput_yielding(const TaskPtr& task, int& value, Trace& trace, const int& input) {
    // It has no members because nothing this operation computes has to survive a suspension.
    struct LocalVariableState : virtual OMFunctionState {};
    YieldingFrame<LocalVariableState> frame(task);
    // The output is set only on the first entry, so a resumption does not overwrite what is
    // already there. The -2 differs from the caller's initial 0 and from any accepted input.
    if (frame.isStarting()) value = -2;
    QVL_STEPS_BEGIN(frame)
    case 0:
    // Step 0 falls into step 1, so the first entry and every resumption run the same test. Because
    // `input` is a reference, a value stored between two slices is seen on the next entry.
    case 1:
        trace.push_back("B reads");
        // Ends the slice with step 1 as resume point. No output is written on this path, and the
        // condition is tested again from scratch next time.
        if (input < 0) QVL_YIELD(frame, 1);
        value = input;
        QVL_FINISH(frame);
    QVL_STEPS_END(frame)
}

// Runs step 0, calls the waiting operation in step 3 and doubles what it read.
void callWaiter_yielding(const TaskPtr& task, int& result, Trace& trace, const int& input) {
    struct LocalVariableState : virtual OMFunctionState {
        // The callee writes here by reference, so the value must live in the frame: an ordinary
        // local would be gone once the slice ends, while the call may span several slices.
        int value = 0;
    };
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) result = -1;
    QVL_STEPS_BEGIN(frame)
    case 0:
        trace.push_back("A starts");
        // Step numbers are only labels. Going from 0 to 3 without steps 1 and 2 is valid as long
        // as the target has a matching step.
        QVL_NEXT(frame, 3);
    // The whole statement list is run again at each resumption while the callee is suspended, so
    // anything placed before the call is repeated too. That is why "A calls B" shows up once per
    // slice in the trace. The code after the call step runs only when the callee has finished.
    QVL_CALL_STEP(frame, 3, trace.push_back("A calls B"); waitForInput_yielding(task, frame->value, trace, input))
    QVL_AFTER_CALL(3)
        trace.push_back("A continues");
        result = frame->value * 2;
        QVL_FINISH(frame);
    QVL_STEPS_END(frame)
}

// A chain `depth` + 1 operations deep. The innermost spends `leafCost` of clock in one step, ending the
// slice there when `leafYields`, and finishes in its next step.
void chain_yielding(const TaskPtr& task, bool& success, Trace& trace, int depth, int64_t leafCost, bool leafYields) {
    // Each level of the recursion has its own frame and so its own flag, which the next deeper
    // level fills in through its `success` reference.
    struct LocalVariableState : virtual OMFunctionState {
        bool calleeSuccess = false;
    };
    YieldingFrame<LocalVariableState> frame(task);
    // Failure is the preset result. An operation unwound by a time-out never reaches the line that
    // sets success, so its caller reads false.
    if (frame.isStarting()) success = false;
    // Rebuilt on every entry from `depth`, so it needs no place in the frame. It has to stand
    // before the steps, since C++ does not let a jump to a case label skip the initialisation of a
    // variable in the same scope.
    const std::string name = "op" + std::to_string(depth);
    QVL_STEPS_BEGIN(frame)
    case 0:
        trace.push_back(name + " starts");
        // The innermost level branches off to step 10 and never reaches the recursive call. Only 0
        // ends the recursion, so `depth` must not be negative.
        if (depth == 0) QVL_NEXT(frame, 10);
        QVL_NEXT(frame, 1);
    // On resumption the outer levels pass through here again to get down to the suspended one. The
    // arguments must therefore give the same chain in every slice.
    QVL_CALL_STEP(frame, 1, trace.push_back(name + " calls");
                  chain_yielding(task, frame->calleeSuccess, trace, depth - 1, leafCost, leafYields))
    QVL_AFTER_CALL(1)
        trace.push_back(name + " continues");
        success = frame->calleeSuccess;
        QVL_FINISH(frame);
    case 10:
        trace.push_back(name + " works");
        ManualClock::advance(leafCost);
        // The yield ends the slice whatever time is left, while the plain move to step 11 below
        // ends it only if the budget or the deadline has passed. Both resume at step 11.
        if (leafYields) QVL_YIELD(frame, 11);
        QVL_NEXT(frame, 11);
    case 11:
        trace.push_back(name + " finishes");
        success = true;
        QVL_FINISH(frame);
    QVL_STEPS_END(frame)
}

TestTask::Body chainBody(Trace& trace, int depth, int64_t leafCost, bool leafYields) {
    // The body runs anew in every slice. `trace` is captured by reference and must outlive the
    // task; the other values are copied.
    return [&trace, depth, leafCost, leafYields](const TaskPtr& self, TestTask& task) {
        chain_yielding(self, task.resultFlag(), trace, depth, leafCost, leafYields);
    };
}

TEST_F(TaskTest, WorkedExampleACallsBWhichWaitsForInput) {
    Trace trace;
    int input = -1;
    int result = 0;
    auto task = TestTask::create([&](const TaskPtr& self, TestTask&) { callWaiter_yielding(self, result, trace, input); });

    ASSERT_TRUE(task->runTimeslice(10000));
    EXPECT_EQ(trace, (Trace{"A starts", "A calls B", "B reads"}));
    // Both frames stay on the stack while B waits, but the cursor is back at 0 so that the next
    // slice starts matching from the outermost operation.
    EXPECT_EQ(task->frameCount(), 2u);
    EXPECT_EQ(task->cursor(), 0u);
    // A's preset, not the 0 the variable began with: step 0 and the call ran, but the result was
    // not computed yet.
    EXPECT_EQ(result, -1);
    EXPECT_FALSE(task->isTaskCompleted());

    // Still no input: A re-enters its pending call step, B finds nothing again.
    trace.clear();
    ASSERT_TRUE(task->runTimeslice(10000));
    EXPECT_EQ(trace, (Trace{"A calls B", "B reads"}));
    EXPECT_EQ(task->frameCount(), 2u);

    trace.clear();
    input = 21;
    ASSERT_TRUE(task->runTimeslice(10000));
    // B finishes and A goes on within the same slice, giving 21 * 2 = 42 without another
    // suspension.
    EXPECT_EQ(trace, (Trace{"A calls B", "B reads", "A continues"}));
    EXPECT_EQ(result, 42);
    EXPECT_EQ(task->frameCount(), 0u);
    EXPECT_EQ(task->cursor(), 0u);
    EXPECT_TRUE(task->isTaskCompleted());
}

TEST_F(TaskTest, ThreeDeepChainResumesAtTheInnermostStep) {
    Trace trace;
    // With a cost of 0 and a budget of 10000, only the explicit yield in the innermost operation
    // can end the slice.
    auto task = TestTask::create(chainBody(trace, 2, 0, true));
    ASSERT_TRUE(task->runTimeslice(10000));
    EXPECT_EQ(trace, (Trace{"op2 starts", "op2 calls", "op1 starts", "op1 calls", "op0 starts", "op0 works"}));
    EXPECT_EQ(task->frameCount(), 3u);
    EXPECT_EQ(task->cursor(), 0u);

    // On the way down each outer operation runs only its pending call step.
    trace.clear();
    ASSERT_TRUE(task->runTimeslice(10000));
    // None of the "starts" lines appears again, as each level resumes at its stored step. The
    // results then travel upwards, op0 to op1 to op2, in the same slice.
    EXPECT_EQ(trace, (Trace{"op2 calls", "op1 calls", "op0 finishes", "op1 continues", "op2 continues"}));
    EXPECT_TRUE(task->getResultFlag());
    EXPECT_EQ(task->frameCount(), 0u);
    EXPECT_EQ(task->cursor(), 0u);
    EXPECT_TRUE(task->isTaskCompleted());
}

TEST_F(TaskTest, CalleeFinishingInTheSameCallContinuesTheCaller) {
    Trace trace;
    // Without a yield and with no clock cost, nothing interrupts the chain, so call and
    // continuation happen in one slice.
    auto task = TestTask::create(chainBody(trace, 1, 0, false));
    ASSERT_TRUE(task->runTimeslice(10000));
    EXPECT_EQ(trace, (Trace{"op1 starts", "op1 calls", "op0 starts", "op0 works", "op0 finishes", "op1 continues"}));
    EXPECT_TRUE(task->getResultFlag());
    EXPECT_EQ(task->frameCount(), 0u);
    EXPECT_TRUE(task->isTaskCompleted());
}

TEST_F(TaskTest, TimeoutOfTheInnermostUnwindsTheChainInOneSlice) {
    struct Case {
        const char* name;
        // Selects where the innermost operation leaves step 10: through the plain move to the next
        // step, or through the explicit yield.
        bool leafYields;
    } cases[] = {{"noticed by the yield test", false}, {"noticed at the exit after a yield", true}};
    for (const auto& c : cases) {
        Trace trace;
        // The single working step costs 1000 against a time-out of 500, while the slice budget of
        // 100000 is far from used up. Only the deadline can stop the chain.
        auto task = TestTask::create(chainBody(trace, 2, 1000, c.leafYields), 500);
        ASSERT_TRUE(task->runTimeslice(100000)) << c.name;
        // Neither "op0 finishes" nor any "continues" line may appear: after the time-out the outer
        // operations are left without running the code behind their calls.
        EXPECT_EQ(trace, (Trace{"op2 starts", "op2 calls", "op1 starts", "op1 calls", "op0 starts", "op0 works"}))
            << c.name;
        EXPECT_TRUE(task->isTimedOut()) << c.name;
        EXPECT_TRUE(task->isTaskCompleted()) << c.name;
        EXPECT_FALSE(task->getResultFlag()) << c.name;
        EXPECT_EQ(task->frameCount(), 0u) << c.name;
        EXPECT_EQ(task->cursor(), 0u) << c.name;
    }
}

TEST_F(TaskTest, StepsPerSliceFollowTheBudget) {
    // Ten plain steps; each costs `stepCost` of clock.
    struct Case {
        int64_t budget;
        int64_t stepCost;
        // The budget is tested after a step, so a step that overruns still counts. With budget 5
        // and cost 2 the clock stands at 2, 4 and 6, which ends the slice after 3 steps; ten steps
        // then take slices of 3, 3, 3 and 1.
        int firstSliceSteps;
        int slicesToFinish;
    } cases[] = {
        {0, 1, 1, 10},   // a slice already over still makes one step
        {0, 0, 1, 10},
        {5, 1, 5, 2},
        {5, 2, 3, 4},
        {-1, 1, 10, 1},  // no slice end
    };
    for (const auto& c : cases) {
        int steps = 0;
        auto task = TestTask::create([&steps, &c](const TaskPtr& self, TestTask& t) {
            work_yielding(self, t.resultFlag(), steps, c.stepCost, false, 10);
        });
        ASSERT_TRUE(task->runTimeslice(c.budget));
        EXPECT_EQ(steps, c.firstSliceSteps) << c.budget << " " << c.stepCost;
        int slices = 1;
        // The limit of 20 keeps an operation that never finishes from hanging the test; the slice
        // count below then fails instead.
        while (!task->isTaskCompleted() && slices < 20) {
            task->runTimeslice(c.budget);
            ++slices;
        }
        EXPECT_EQ(slices, c.slicesToFinish) << c.budget << " " << c.stepCost;
        EXPECT_EQ(steps, 10);
        EXPECT_TRUE(task->getResultFlag());
        EXPECT_EQ(task->frameCount(), 0u);
        EXPECT_EQ(task->cursor(), 0u);
    }
}

TEST_F(TaskTest, ClockReadEveryFewStepsBoundsTheOverrun) {
    // The clock is read at the first step of a slice and then at every fourth: a slice or a deadline is
    // noticed at most three steps late, and a slice already over still ends after one step.
    ManualClock::install(4);
    struct Case {
        const char* name;
        int64_t budget;
        int64_t timeout;
        int64_t stepCost;
        // Reads fall after steps 1, 5 and 9. At cost 1, an end at 5 is met exactly by the read
        // after step 5, but an end at 6 is missed there (5 < 6) and noticed only after step 9. The
        // deadline of 6 follows the same pattern.
        int firstSliceSteps;
        bool timedOut;
    } cases[] = {
        {"end reached at a read", 5, Task::NO_TIMEOUT, 1, 5, false},
        {"end passed between reads", 6, Task::NO_TIMEOUT, 1, 9, false},
        {"slice already over", 0, Task::NO_TIMEOUT, 0, 1, false},
        {"time-out 0", -1, 0, 1, 1, true},
        {"deadline passed between reads", -1, 6, 1, 9, true},
    };
    for (const auto& c : cases) {
        int steps = 0;
        auto task = TestTask::create(
            [&steps, &c](const TaskPtr& self, TestTask& t) {
                work_yielding(self, t.resultFlag(), steps, c.stepCost, false, 0);
            },
            c.timeout);
        ASSERT_TRUE(task->runTimeslice(c.budget)) << c.name;
        EXPECT_EQ(steps, c.firstSliceSteps) << c.name;
        EXPECT_EQ(task->isTimedOut(), c.timedOut) << c.name;
        // The operation does not finish by itself in these cases, so only a time-out can complete
        // the task.
        EXPECT_EQ(task->isTaskCompleted(), c.timedOut) << c.name;
        if (c.timedOut) continue;
        // Every slice starts its countdown afresh: a slice with no time left makes exactly one step.
        ASSERT_TRUE(task->runTimeslice(0)) << c.name;
        EXPECT_EQ(steps, c.firstSliceSteps + 1) << c.name;
        EXPECT_EQ(task->frameCount(), 1u) << c.name;
    }
}

void unknownPoint_yielding(const TaskPtr& task, bool& success, Trace& trace) {
    struct LocalVariableState : virtual OMFunctionState {};
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) success = false;
    QVL_STEPS_BEGIN(frame)
    case 0:
        trace.push_back("step 0");
        // No step has the number 777. The move itself succeeds, and it is the following dispatch
        // that finds nothing to run.
        QVL_NEXT(frame, 777);
    case 1:
        trace.push_back("step 1");
        success = true;
        QVL_FINISH(frame);
    QVL_STEPS_END(frame)
}

TEST_F(TaskTest, UnknownResumePointFinishesAtOnce) {
    Trace trace;
    auto task = TestTask::create([&](const TaskPtr& self, TestTask& t) { unknownPoint_yielding(self, t.resultFlag(), trace); });
    // A budget of -1 sets no slice end, so the task can only have stopped because of the unknown
    // step.
    ASSERT_TRUE(task->runTimeslice(-1));
    EXPECT_EQ(trace, (Trace{"step 0"}));
    EXPECT_FALSE(task->getResultFlag());
    EXPECT_EQ(task->frameCount(), 0u);
    EXPECT_TRUE(task->isTaskCompleted());
}

// Sums the first `count` values; a failed check in the loop ends the operation.
void sum_yielding(const TaskPtr& task, bool& success, int& sum, Trace& trace, const int* values, int count) {
    struct LocalVariableState : virtual OMFunctionState {};
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) {
        success = false;
        sum = 0;
    }
    QVL_STEPS_BEGIN(frame)
    case 0:
        SANITY_CHECK(values);
        for (int i = 0; i < count; ++i) {
            // The check comes before the addition, so a negative value is never added to the sum.
            SANITY_CHECK(values[i] >= 0);
            sum += values[i];
        }
        // Stands between the loop and the move to step 1, so that a check failing inside the loop
        // does not carry on to the step that reports success.
        QVL_LEAVE_IF_LEFT
        QVL_NEXT(frame, 1);
    case 1:
        trace.push_back("summed");
        success = true;
        QVL_FINISH(frame);
    QVL_STEPS_END(frame)
}

TEST_F(TaskTest, FailedCheckInAStepEndsTheOperation) {
    const int good[] = {1, 2, 3};
    const int bad[] = {1, -2, 3};
    struct Case {
        const int* values;
        bool success;
        const char* logText;
    } cases[] = {
        {good, true, nullptr},
        {nullptr, false, "SANITY_CHECK failed: 'values' evaluates to false"},
        {bad, false, "SANITY_CHECK failed: 'values[i] >= 0' evaluates to false"},
    };
    for (const auto& c : cases) {
        // Log lines are cleared per case; otherwise a message from an earlier case could satisfy
        // the check of a later one.
        clearLogLines();
        Trace trace;
        int sum = -1;
        auto task = TestTask::create([&](const TaskPtr& self, TestTask& t) {
            sum_yielding(self, t.resultFlag(), sum, trace, c.values, 3);
        });
        ASSERT_TRUE(task->runTimeslice(-1));
        EXPECT_EQ(task->getResultFlag(), c.success);
        // The one trace entry comes from step 1, so an empty trace shows that a failed check kept
        // that step from running.
        EXPECT_EQ(trace.size(), c.success ? 1u : 0u);
        EXPECT_TRUE(task->isTaskCompleted());
        EXPECT_EQ(task->frameCount(), 0u);
        if (c.logText) EXPECT_TRUE(logged(c.logText)) << c.logText;
        else EXPECT_EQ(sum, 6);
    }
}

int gFramesConstructed = 0;
int gFramesDestroyed = 0;

// Waits for `slices` slices, counting how often its frame is made and destroyed.
void countedWait_yielding(const TaskPtr& task, bool& success, int slices) {
    struct LocalVariableState : virtual OMFunctionState {
        LocalVariableState() { ++gFramesConstructed; }
        ~LocalVariableState() override { ++gFramesDestroyed; }
        // The count survives between slices only because it is in the frame. A frame made anew on
        // each entry would reset it to 0, and the wait would never end.
        int waited = 0;
    };
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) success = false;
    QVL_STEPS_BEGIN(frame)
    case 0:
    case 1:
        // The increment comes after the comparison. With `slices` = 5, the values 0 to 4 each
        // yield, and the sixth entry compares 5 < 5 and finishes.
        if (frame->waited++ < slices) QVL_YIELD(frame, 1);
        success = true;
        QVL_FINISH(frame);
    QVL_STEPS_END(frame)
}

TEST_F(TaskTest, FrameIsMadeOncePerCallAndReusedAtEveryResumption) {
    // The counters are global and keep their values between tests, so they must be reset before
    // the task is made.
    gFramesConstructed = gFramesDestroyed = 0;
    auto task = TestTask::create([](const TaskPtr& self, TestTask& t) { countedWait_yielding(self, t.resultFlag(), 5); });
    for (int slice = 0; slice < 5; ++slice) task->runTimeslice(10000);
    EXPECT_EQ(task->timesliceCalls, 5);
    EXPECT_EQ(gFramesConstructed, 1);
    // All five slices ended in a yield, so the frame made in the first must still be alive.
    EXPECT_EQ(gFramesDestroyed, 0);
    task->runTimeslice(10000);
    EXPECT_TRUE(task->getResultFlag());
    EXPECT_EQ(gFramesConstructed, 1);
    EXPECT_EQ(gFramesDestroyed, 1);
}

// Calls the waiting operation in step 1 while `allowed` holds; a failed check there ends it even when
// the callee is suspended.
void guardedWait_yielding(const TaskPtr& task, bool& success, Trace& trace, const int& input, const bool& allowed) {
    struct LocalVariableState : virtual OMFunctionState {
        int value = 0;
    };
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) success = false;
    QVL_STEPS_BEGIN(frame)
    case 0:
        QVL_NEXT(frame, 1);
    // The check runs before the call on every resumption. When it fails, the callee is not entered
    // and cannot remove its own frame, so that frame has to go together with this operation's.
    QVL_CALL_STEP(frame, 1, SANITY_CHECK(allowed); waitForInput_yielding(task, frame->value, trace, input))
    QVL_AFTER_CALL(1)
        success = true;
        QVL_FINISH(frame);
    QVL_STEPS_END(frame)
}

TEST_F(TaskTest, OperationEndingWhileItsCalleeIsSuspendedDropsTheCalleeFrame) {
    Trace trace;
    const int input = -1;
    bool allowed = true;
    auto task = TestTask::create([&](const TaskPtr& self, TestTask& t) {
        guardedWait_yielding(self, t.resultFlag(), trace, input, allowed);
    });
    task->runTimeslice(10000);
    EXPECT_EQ(task->frameCount(), 2u);
    // The operation holds a reference to `allowed`, so the change takes effect when the next slice
    // repeats the call step.
    allowed = false;
    task->runTimeslice(10000);
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'allowed' evaluates to false"));
    EXPECT_FALSE(task->getResultFlag());
    // Two frames were on the stack before this slice. A count of 0 shows that the suspended
    // callee's frame went along with its caller's.
    EXPECT_EQ(task->frameCount(), 0u);
    EXPECT_EQ(task->cursor(), 0u);
    EXPECT_TRUE(task->isTaskCompleted());
}

TEST_F(TaskTest, ReenteringAChainInAnotherOrderEndsTheTask) {
    Trace trace;
    const int input = -1;
    bool other = false;
    // Starts as true so that the false expected later can only come from the refused operation.
    bool chainSuccess = true;
    auto task = TestTask::create([&](const TaskPtr& self, TestTask&) {
        // Made anew in every slice, which is enough here because the operation gets the reference
        // again on each entry and the test never reads the value.
        int value = 0;
        if (!other) waitForInput_yielding(self, value, trace, input);
        else chain_yielding(self, chainSuccess, trace, 0, 0, false);
    });
    task->runTimeslice(10000);
    EXPECT_EQ(task->frameCount(), 1u);
    // The stack still holds the waiting operation's frame when the body enters a different
    // operation at the same position.
    other = true;
    task->runTimeslice(10000);
    EXPECT_TRUE(logged("the frame at the cursor belongs to another operation; the task ends"));
    EXPECT_FALSE(chainSuccess);
    EXPECT_TRUE(task->isTaskCompleted());
    EXPECT_EQ(task->cursor(), 0u);
    // No "op0 starts" follows: the second operation set its output to false but ran none of its
    // steps.
    EXPECT_EQ(trace, (Trace{"B reads"}));
}

TEST_F(TaskTest, OperationWithoutTaskFailsAtOnce) {
    // Starts as true to show that the output is set to false even when there is no task to hold a
    // frame.
    bool success = true;
    int steps = 0;
    work_yielding(nullptr, success, steps, 0, false, 1);
    EXPECT_FALSE(success);
    EXPECT_EQ(steps, 0);
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'task' evaluates to false"));
}

} // namespace
