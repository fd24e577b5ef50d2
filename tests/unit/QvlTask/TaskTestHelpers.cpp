// Helpers for the task engine tests.
#include "TaskTestHelpers.h"

namespace QvlTaskTesting {

using namespace Qvl;

// Both values are shared by every test in the process, so install() sets them afresh.
TaskClock::TimePoint ManualClock::current;
int64_t ManualClock::sleptMicroseconds = 0;

void ManualClock::sleep(int64_t microseconds) {
    if (microseconds <= 0) return;
    sleptMicroseconds += microseconds;
    advance(microseconds);
}

void ManualClock::install(int32_t stepsPerRead) {
    current = TaskClock::TimePoint(std::chrono::hours(1000));
    sleptMicroseconds = 0;
    TaskClock::setSourceForTests({&ManualClock::now, &ManualClock::sleep, stepsPerRead});
}

// Without this, task registries and the manual clock would carry over into later tests.
[[maybe_unused]] static const bool registered = QvlTesting::addResetHook([] {
    Task::resetStaticStateForTests();
    TaskClock::setSourceForTests({});
});

// Registers the task but does not start it; the caller starts it or runs it directly.
std::shared_ptr<TestTask> TestTask::create(Body body, int64_t timeoutMicroseconds) {
    auto task = std::make_shared<TestTask>(std::move(body), timeoutMicroseconds);
    registerTask(task);
    return task;
}

void TestTask::timeslice() {
    ++timesliceCalls;
    if (!fBody) return;
    const TaskPtr self = shared_from_this();
    fBody(self, *this);
}

void TestTask::handleCompletion() {
    // Recorded before the base call, which completes remaining children and tells the parent, so
    // "complete parent" precedes "parent forgets first".
    ++completions;
    if (events) events->push_back("complete " + label);
    Task::handleCompletion();
}

void TestTask::handleChildCompletion(const std::shared_ptr<Task>& childTask) {
    if (events) {
        const auto child = std::dynamic_pointer_cast<TestTask>(childTask);
        events->push_back(label + " forgets " + (child ? child->label : std::string("?")));
    }
    Task::handleChildCompletion(childTask);
}

void work_yielding(const TaskPtr& task, bool& success, int& steps, int64_t stepCost, bool yieldEachStep,
                   int finishAfter) {
    // Lives in the task's frame, so the count survives the end of a slice, while `steps` belongs
    // to the caller.
    struct LocalVariableState : virtual OMFunctionState {
        int made = 0;
    };
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) success = false;
    QVL_STEPS_BEGIN(frame)
    case 0:
    case 1:
        ++steps;
        ++frame->made;
        // Time moves before the step ends: at 1000 us a step, a 2500 us deadline passes during the
        // third step.
        ManualClock::advance(stepCost);
        // Tested before the yield, so finishAfter 3 with yieldEachStep takes three slices, not
        // four.
        if (finishAfter > 0 && frame->made >= finishAfter) {
            success = true;
            QVL_FINISH(frame);
        }
        if (yieldEachStep) QVL_YIELD(frame, 1);
        QVL_NEXT(frame, 1);
    QVL_STEPS_END(frame)
}

void TaskTest::SetUp() {
    QvlTesting::Fixture::SetUp();
    ManualClock::install();
}

} // namespace QvlTaskTesting
