// The watches of other coordinators' processes: a watched process's end wakes the process's poller and is told by
// its watch once the ends are taken, with nothing looked at while it runs; a process that no longer exists is ended
// at once; where the descriptors run short the watch has none and looks at the pid file instead, as before.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>

#include "QvlChildProcess.h"
#include "QvlCoordinator/QvlProcessEnds.h"
#include "QvlCoordinator/QvlSiblingCoordinator.h"
#include "QvlPlatform/QvlPlatformPoller.h"
#include "RemoteScriptsTestHelpers.h"

namespace QvlRemoteTesting {
namespace {

using Qvl::ProcessEnds;

const std::string kWatchedB = "net.quorvalen.coordinator.b";

// Lowers the soft limit of descriptors for its life so that a new descriptor would take one of the last half of
// them: no watch gets its own then.
class FewDescriptors {
public:
    FewDescriptors() {
        ::getrlimit(RLIMIT_NOFILE, &fSaved);
        const int probe = ::dup(0);
        rlimit lowered = fSaved;
        lowered.rlim_cur = static_cast<rlim_t>(probe + 2);
        ::close(probe);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~FewDescriptors() { ::setrlimit(RLIMIT_NOFILE, &fSaved); }
    FewDescriptors(const FewDescriptors&) = delete;
    FewDescriptors& operator=(const FewDescriptors&) = delete;

private:
    rlimit fSaved {};
};

class ProcessEndsTest : public RemoteTest {
protected:
    // A stand-in for coordinator b's process, which holds b's pid file.
    static bool startB(QvlTesting::ChildProcess& process) { return startPidFileHolder(process, kWatchedB); }
    // Waits on the process's poller, as the event loop does, until the ends taken tell one.
    static bool endTold() {
        const auto deadline = std::chrono::steady_clock::now() + QvlTesting::kHangDeadline;
        while (std::chrono::steady_clock::now() < deadline) {
            if (ProcessEnds::takeEnds(false)) return true;
            Platform::Poller::process().wait(100000);
        }
        return ProcessEnds::takeEnds(false);
    }
};

// b's process watched while it runs, then killed. With its descriptor the watch tells that it runs without a look at
// anything, and its end wakes the poller; without one (the descriptors short) it tells nothing itself, and whether
// b has let go of its pid file is a look at the file.
TEST_F(ProcessEndsTest, ARunningProcessThenItsEnd) {
    struct Case {
        const char* label;
        bool fewDescriptors;
    };
    const Case cases[] = {{"with its descriptor", false}, {"descriptors short", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        coordinator();
        QvlTesting::ChildProcess b;
        ASSERT_TRUE(startB(b));
        const uint32_t pid = static_cast<uint32_t>(b.pid());
        ProcessEnds::Ref watch;
        {
            std::unique_ptr<FewDescriptors> few;
            if (c.fewDescriptors) few = std::make_unique<FewDescriptors>();
            watch = ProcessEnds::watch(pid, kWatchedB);
        }
        ASSERT_TRUE(watch);
        EXPECT_EQ(watch->processId(), pid);
        EXPECT_EQ(watch->isTold(), !c.fewDescriptors);
        EXPECT_FALSE(watch->hasEnded());
        EXPECT_FALSE(watch->hasLetGo());
        EXPECT_EQ(ProcessEnds::lookUp(pid), c.fewDescriptors ? ProcessEnds::Known::NOTHING : ProcessEnds::Known::RUNS);
        EXPECT_EQ(ProcessEnds::isRunning(kWatchedB), !c.fewDescriptors);
        // One watch a process, whoever asks.
        EXPECT_EQ(ProcessEnds::watch(pid, kWatchedB), watch);
        EXPECT_FALSE(ProcessEnds::takeEnds(true));

        b.kill();
        if (!c.fewDescriptors) {
            ASSERT_TRUE(endTold());
            EXPECT_TRUE(watch->hasEnded());
            EXPECT_EQ(ProcessEnds::lookUp(pid), ProcessEnds::Known::ENDED);
            EXPECT_EQ(ProcessEnds::toldCount(), 0u);
            // A later process under that id is another one: it gets a watch of its own.
            EXPECT_NE(ProcessEnds::watch(pid, kWatchedB), watch);
        }
        EXPECT_TRUE(watch->hasLetGo());
        EXPECT_FALSE(ProcessEnds::isRunning(kWatchedB));
    }
}

// A process that has ended and been reaped before it was watched is ended at once; the process id 0 is no process.
TEST_F(ProcessEndsTest, AProcessThatHasGoneIsEndedAtOnce) {
    coordinator();
    QvlTesting::ChildProcess ended;
    ASSERT_TRUE(ended.spawn("/bin/true", {}));
    ASSERT_TRUE(ended.waitFor(QvlTesting::kHangDeadline));
    const ProcessEnds::Ref watch = ProcessEnds::watch(static_cast<uint32_t>(ended.pid()), kWatchedB);
    ASSERT_TRUE(watch);
    EXPECT_TRUE(watch->isTold());
    EXPECT_TRUE(watch->hasEnded());
    EXPECT_TRUE(watch->hasLetGo());
    EXPECT_FALSE(ProcessEnds::watch(0, kWatchedB));
}

// The last holder's going ends the watch: its descriptor is closed and nothing stands for the process any more.
TEST_F(ProcessEndsTest, TheWatchEndsWithItsLastHolder) {
    coordinator();
    QvlTesting::ChildProcess b;
    ASSERT_TRUE(startB(b));
    const uint32_t pid = static_cast<uint32_t>(b.pid());
    const size_t before = ProcessEnds::toldCount();
    ProcessEnds::Ref first = ProcessEnds::watch(pid, kWatchedB);
    ProcessEnds::Ref second = ProcessEnds::watch(pid, kWatchedB);
    EXPECT_EQ(ProcessEnds::toldCount(), before + 1);
    first.reset();
    EXPECT_EQ(ProcessEnds::lookUp(pid), ProcessEnds::Known::RUNS);
    second.reset();
    EXPECT_EQ(ProcessEnds::toldCount(), before);
    EXPECT_EQ(ProcessEnds::lookUp(pid), ProcessEnds::Known::NOTHING);
    EXPECT_FALSE(ProcessEnds::isRunning(kWatchedB));
}

} // namespace
} // namespace QvlRemoteTesting
