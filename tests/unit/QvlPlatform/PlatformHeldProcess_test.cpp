// A process held by a pidfd: taken as the child of a given parent only while it is one and runs, and ended through
// the hold, a stopped one and one that ignores SIGTERM too. Forked children of the test.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <ostream>

#include <gtest/gtest.h>

#include "QvlChildProcess.h"
#include "QvlPlatform/QvlPlatformProcess.h"

namespace {

using QvlTesting::ChildProcess;
using QvlTesting::kHangDeadline;
using Qvl::Platform::HeldProcess;

constexpr int64_t kHangDeadlineMicroseconds =
    std::chrono::duration_cast<std::chrono::microseconds>(kHangDeadline).count();

// A forked child that waits until a signal ends it, once it has told through the pipe that it waits (with SIGTERM
// ignored first when asked).
bool startWaitingChild(ChildProcess& child, bool ignoresTerm) {
    int ready[2];
    if (::pipe(ready) != 0) return false;
    const bool started = child.fork([&ready, ignoresTerm]() {
        ::close(ready[0]);
        if (ignoresTerm) ::signal(SIGTERM, SIG_IGN);
        const char byte = 1;
        if (::write(ready[1], &byte, 1) != 1) return 1;
        for (;;) ::pause();
        return 0;
    });
    ::close(ready[1]);
    char byte = 0;
    const bool waits = started && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    return waits;
}

// Whose child the process is asked to be, and what the process is.
enum class Asked {
    CHILD_OF_THIS_PROCESS,     // a running child of the test: held
    CHILD_OF_ANOTHER_PROCESS,  // the same child, asked as the test's parent's: not held
    NOT_A_CHILD,               // the test's parent, asked as the test's child: not held
    ENDED_NOT_REAPED,          // a child of the test that has ended and is not reaped yet: not held
    ENDED_AND_REAPED,          // a child of the test that has ended and been reaped: not held
};

struct ChildOfCase {
    const char* name;
    Asked asked;
    bool held;
};

void PrintTo(const ChildOfCase& c, std::ostream* os) { *os << c.name; }

class HeldChildTest : public ::testing::TestWithParam<ChildOfCase> {};

TEST_P(HeldChildTest, HoldsOnlyARunningChildOfTheParent) {
    const ChildOfCase& c = GetParam();
    ChildProcess child;
    ASSERT_TRUE(startWaitingChild(child, false));
    int64_t pid = child.pid();
    int64_t parent = ::getpid();
    switch (c.asked) {
    case Asked::CHILD_OF_THIS_PROCESS: break;
    case Asked::CHILD_OF_ANOTHER_PROCESS: parent = ::getppid(); break;
    case Asked::NOT_A_CHILD: pid = ::getppid(); break;
    case Asked::ENDED_NOT_REAPED: {
        child.signal(SIGKILL);
        siginfo_t info {};
        ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child.pid()), &info, WEXITED | WNOWAIT), 0);
        break;
    }
    case Asked::ENDED_AND_REAPED:
        child.kill();
        break;
    }
    HeldProcess held = HeldProcess::childOf(pid, parent);
    EXPECT_EQ(held.isHeld(), c.held);
    EXPECT_EQ(held.hasEnded(), !c.held);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HeldChildTest,
    ::testing::Values(ChildOfCase {"childOfThisProcess", Asked::CHILD_OF_THIS_PROCESS, true},
                      ChildOfCase {"childOfAnotherProcess", Asked::CHILD_OF_ANOTHER_PROCESS, false},
                      ChildOfCase {"notAChild", Asked::NOT_A_CHILD, false},
                      ChildOfCase {"endedNotReaped", Asked::ENDED_NOT_REAPED, false},
                      ChildOfCase {"endedAndReaped", Asked::ENDED_AND_REAPED, false}),
    [](const ::testing::TestParamInfo<ChildOfCase>& info) { return std::string(info.param.name); });

// Ending through the hold: a stopped process takes the SIGTERM (it is let go on), and one that ignores SIGTERM is
// killed after the grace.
struct EndCase {
    const char* name;
    bool stopped;
    bool ignoresTerm;
    int64_t graceMicroseconds;
    int endingSignal;
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class HeldEndTest : public ::testing::TestWithParam<EndCase> {};

TEST_P(HeldEndTest, EndsTheProcess) {
    const EndCase& c = GetParam();
    ChildProcess child;
    ASSERT_TRUE(startWaitingChild(child, c.ignoresTerm));
    if (c.stopped) {
        child.signal(SIGSTOP);
        siginfo_t info {};
        ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child.pid()), &info, WSTOPPED | WNOWAIT), 0);
    }
    HeldProcess held = HeldProcess::childOf(child.pid(), ::getpid());
    ASSERT_TRUE(held.isHeld());
    // It has ended once the call returns, also when it had to be killed.
    EXPECT_TRUE(held.end(c.graceMicroseconds));
    EXPECT_TRUE(held.hasEnded());
    ASSERT_TRUE(child.waitFor(kHangDeadline));
    EXPECT_EQ(child.termSignal(), c.endingSignal);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HeldEndTest,
    ::testing::Values(EndCase {"running", false, false, kHangDeadlineMicroseconds, SIGTERM},
                      EndCase {"stopped", true, false, kHangDeadlineMicroseconds, SIGTERM},
                      EndCase {"ignoresTerm", false, true, 1000, SIGKILL}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

} // namespace
