// Long work in pieces: a copy of megabytes inside a task's slice gives up once the task has passed its deadline
// (which marks it timed out), also in a task run to completion for it, or once a termination signal waits; work
// below one piece and work of a task without a deadline run to their end. The clock is the manual one.
#include <signal.h>

#include <string>

#include "QvlPlatform/QvlPlatformSignals.h"
#include "QvlTask/QvlLongWork.h"
#include "TaskTestHelpers.h"

namespace {

using namespace QvlTaskTesting;
using Qvl::LongWork;
using Qvl::Task;

[[maybe_unused]] const bool kSignalsReset = QvlTesting::addResetHook(&Qvl::Platform::resetTerminationSignalsForTests);

constexpr int64_t kTimeout = 1000;

struct LongWorkCase {
    const char* name;
    size_t bytes;
    int64_t timeout;        // of the task whose slice runs the work
    int64_t clockAdvance;   // moved on the clock just before the work
    bool innerTask;         // the work runs in a task without a deadline, run to completion inside the slice
    bool signalPending;     // a termination signal waits when the work starts
    bool expectStopped;
};

const LongWorkCase kCases[] = {
    {"longWithinTheDeadline", 4 * LongWork::CHECK_BYTES, kTimeout, kTimeout - 1, false, false, false},
    {"longPastTheDeadline", 4 * LongWork::CHECK_BYTES, kTimeout, kTimeout, false, false, true},
    {"shortPastTheDeadline", LongWork::CHECK_BYTES - 1, kTimeout, kTimeout, false, false, false},
    {"longWithoutDeadline", 4 * LongWork::CHECK_BYTES, Task::NO_TIMEOUT, 100 * kTimeout, false, false, false},
    {"innerTaskWithinTheDeadline", 4 * LongWork::CHECK_BYTES, kTimeout, kTimeout - 1, true, false, false},
    {"innerTaskPastTheOuterDeadline", 4 * LongWork::CHECK_BYTES, kTimeout, kTimeout, true, false, true},
    {"innerTaskOfATaskWithoutDeadline", 4 * LongWork::CHECK_BYTES, Task::NO_TIMEOUT, 100 * kTimeout, true, false,
     false},
    {"longWithATerminationPending", 4 * LongWork::CHECK_BYTES, Task::NO_TIMEOUT, 0, false, true, true},
    {"shortWithATerminationPending", LongWork::CHECK_BYTES - 1, Task::NO_TIMEOUT, 0, false, true, false},
};

class LongWorkTest : public TaskTest, public ::testing::WithParamInterface<LongWorkCase> {};

TEST_P(LongWorkTest, CopyGivesUpOnlyWhenTheTaskMustStop) {
    const LongWorkCase& c = GetParam();
    const std::string source(c.bytes, 'q');
    std::string copied;
    bool copyDone = false;
    std::shared_ptr<TestTask> inner;
    // The clock moves while the work's task runs, just before the work.
    const auto work = [&] {
        ManualClock::advance(c.clockAdvance);
        copyDone = LongWork::copy(copied, source);
    };
    const auto outer = TestTask::create(
        [&](const TaskPtr&, TestTask&) {
            if (c.signalPending) {
                ASSERT_EQ(::raise(SIGTERM), 0);
            }
            if (!c.innerTask) {
                work();
                return;
            }
            inner = TestTask::create([&](const TaskPtr&, TestTask&) { work(); });
            inner->runToCompletion();
        },
        c.timeout);
    ASSERT_TRUE(Qvl::Platform::installTerminationSignals());
    outer->runTimeslice(Task::RUN_TO_COMPLETION);
    if (c.signalPending) {
        EXPECT_EQ(Qvl::Platform::takeTerminationSignal(), SIGTERM);
    }

    EXPECT_EQ(copyDone, !c.expectStopped);
    if (c.expectStopped) {
        EXPECT_LT(copied.size(), source.size());
    } else {
        EXPECT_EQ(copied, source);
    }
    // The task whose deadline passed has timed out, the work having stopped for it or not; a task run to
    // completion for it ends without a time-out of its own.
    EXPECT_EQ(outer->isTimedOut(), c.timeout != Task::NO_TIMEOUT && c.clockAdvance >= c.timeout);
    EXPECT_TRUE(outer->isTaskCompleted());
    if (inner) {
        EXPECT_TRUE(inner->isTaskCompleted());
        EXPECT_FALSE(inner->isTimedOut());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LongWorkTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<LongWorkCase>& info) { return std::string(info.param.name); });

// The same for appending: a long append past the deadline stops after at most one piece; outside any task's
// slice nothing stops it.
TEST_F(TaskTest, LongAppendStopsWithinOnePieceOfTheDeadline) {
    const std::string piece(3 * LongWork::CHECK_BYTES, 'a');
    std::string joined = "x";
    bool appended = true;
    const auto task = TestTask::create(
        [&](const TaskPtr&, TestTask&) {
            ManualClock::advance(kTimeout);
            appended = LongWork::append(joined, piece.data(), piece.size());
        },
        kTimeout);
    task->runTimeslice(Task::RUN_TO_COMPLETION);
    EXPECT_FALSE(appended);
    EXPECT_EQ(joined, "x");
    EXPECT_TRUE(task->isTimedOut());

    ManualClock::advance(100 * kTimeout);
    EXPECT_TRUE(LongWork::append(joined, piece.data(), piece.size()));
    EXPECT_EQ(joined.size(), piece.size() + 1);
}

} // namespace
