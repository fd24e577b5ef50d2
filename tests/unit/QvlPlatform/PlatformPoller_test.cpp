// The process's wait: descriptors watched for good, once, or to drain; the termination signals that mark
// themselves pending and wake the wait.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>

#include "QvlPlatform/QvlPlatformPoller.h"
#include "QvlPlatform/QvlPlatformSignals.h"
#include "QvlTestDeadline.h"
#include "QvlTestFixture.h"

namespace {

using Qvl::Platform::Poller;

// Handlers and counts go back to their start between tests, also after a failed one.
[[maybe_unused]] const bool kSignalsReset = QvlTesting::addResetHook(&Qvl::Platform::resetTerminationSignalsForTests);

class PlatformPollerTest : public QvlTesting::Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        ASSERT_EQ(::pipe2(fPipe, O_NONBLOCK | O_CLOEXEC), 0);
    }
    void TearDown() override {
        ::close(fPipe[0]);
        ::close(fPipe[1]);
        Fixture::TearDown();
    }
    int fPipe[2] = {-1, -1};
};

TEST_F(PlatformPollerTest, WatchKinds) {
    struct Case {
        Poller::Watch how;
        bool watchedAfterReady;
        bool stillReadable;  // the byte is still there after the wait
    };
    const Case cases[] = {
        {Poller::Watch::UNTIL_REMOVED, true, true},
        {Poller::Watch::ONCE, false, true},
        {Poller::Watch::DRAIN, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.how));
        Poller poller;
        poller.watch(fPipe[0], c.how);
        EXPECT_EQ(poller.wait(0), 0);
        ASSERT_EQ(::write(fPipe[1], "x", 1), 1);
        EXPECT_EQ(poller.wait(QvlTesting::kHangDeadlineMicroseconds), 1);
        EXPECT_EQ(poller.isWatched(fPipe[0]), c.watchedAfterReady);
        char byte = 0;
        EXPECT_EQ(::read(fPipe[0], &byte, 1) == 1, c.stillReadable);
    }
}

// A wait with nothing ready lasts its time-out.
TEST_F(PlatformPollerTest, TimeOut) {
    Poller poller;
    poller.watch(fPipe[0], Poller::Watch::UNTIL_REMOVED);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(poller.wait(20000), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(19));
    poller.unwatch(fPipe[0]);
    EXPECT_EQ(poller.size(), 0u);
}

// A termination signal is recorded, counted and pending until taken, and wakes the process's wait at once: the
// wait answers 1 (woken) rather than 0 (its time-out ran out).
TEST_F(PlatformPollerTest, TerminationSignals) {
    ASSERT_TRUE(Qvl::Platform::installTerminationSignals());
    EXPECT_FALSE(Qvl::Platform::isTerminationSignalPending());
    ASSERT_EQ(::raise(SIGHUP), 0);
    EXPECT_TRUE(Qvl::Platform::isTerminationSignalPending());
    EXPECT_EQ(Poller::process().wait(2 * QvlTesting::kHangDeadlineMicroseconds), 1);
    EXPECT_EQ(Qvl::Platform::takeTerminationSignal(), SIGHUP);
    EXPECT_FALSE(Qvl::Platform::isTerminationSignalPending());
    EXPECT_EQ(Qvl::Platform::takeTerminationSignal(), 0);
    ASSERT_EQ(::raise(SIGINT), 0);
    EXPECT_EQ(Qvl::Platform::terminationSignalCount(), 2);
    EXPECT_EQ(Qvl::Platform::takeTerminationSignal(), SIGINT);
    // The self-pipe was drained by the wait: nothing wakes the next one.
    EXPECT_EQ(Poller::process().wait(0), 1);
    EXPECT_EQ(Poller::process().wait(0), 0);
    Qvl::Platform::resetTerminationSignalsForTests();
    EXPECT_EQ(Qvl::Platform::terminationSignalCount(), 0);
}

} // namespace
