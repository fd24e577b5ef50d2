// A termination signal ends the task whose slice it comes in, wherever the pending mark is taken: by that task's
// own step test, or by a task it runs to completion in the middle of its slice (a parse inside a script's step),
// which aborts every task and leaves no mark for the outer one to see. The manual clock; the signal is raised in
// the process.
#include <signal.h>

#include <string>

#include "QvlPlatform/QvlPlatformSignals.h"
#include "TaskTestHelpers.h"

namespace TaskSignalTests {

using namespace QvlTaskTesting;
using Qvl::Task;

[[maybe_unused]] const bool kSignalsReset = QvlTesting::addResetHook([] {
    Qvl::Platform::resetTerminationSignalsForTests();
    Task::setPendingSignalHandler(nullptr);
});

// What the program's handler of a pending signal does for the task engine: takes the mark and aborts the tasks.
void takeSignalAndAbort() {
    Qvl::Platform::takeTerminationSignal();
    Task::abortTasksForSignal();
}

struct SignalCase {
    const char* name;
    bool raisedInInnerTask;  // raised while a task run to completion inside the outer slice runs, which takes it;
                             // else raised in the outer task's own slice, whose next step test sees the mark
};

class TaskSignalTest : public TaskTest, public ::testing::WithParamInterface<SignalCase> {};

// The outer task, run to completion, goes on with steps without end after the signal. It must complete at its
// next step, not run them all: before, a mark taken by the inner task left the outer one running for good (a
// script file whose parse took the signal ran its endless loop after it).
TEST_P(TaskSignalTest, TheOuterTaskEndsAtItsNextStep) {
    const SignalCase& c = GetParam();
    ASSERT_TRUE(Qvl::Platform::installTerminationSignals());
    Task::setPendingSignalHandler(&takeSignalAndAbort);
    constexpr int kEndless = 1000000;
    int steps = 0;
    bool success = false;
    bool raised = false;
    std::shared_ptr<TestTask> inner;
    const auto outer = TestTask::create([&](const TaskPtr& self, TestTask&) {
        if (!raised) {
            raised = true;
            if (c.raisedInInnerTask) {
                inner = TestTask::create([](const TaskPtr&, TestTask&) { ASSERT_EQ(::raise(SIGTERM), 0); });
                inner->runToCompletion();
                EXPECT_FALSE(Qvl::Platform::isTerminationSignalPending()) << "the inner task took the mark";
            } else {
                ASSERT_EQ(::raise(SIGTERM), 0);
            }
        }
        work_yielding(self, success, steps, 0, false, kEndless);
    });
    outer->runTimeslice(Task::RUN_TO_COMPLETION);
    EXPECT_TRUE(outer->isTaskCompleted());
    EXPECT_TRUE(outer->isAbortRequested());
    EXPECT_FALSE(success);
    EXPECT_LE(steps, 1);
    if (inner) {
        EXPECT_TRUE(inner->isTaskCompleted());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TaskSignalTest,
                         ::testing::Values(SignalCase{"takenByTheOuterTask", false},
                                           SignalCase{"takenByATaskItRunsToCompletion", true}),
                         [](const ::testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });

} // namespace TaskSignalTests
