// The requests a coordinator sends and waits for: how long one still answers while the coordinator it asked is
// silent, on a manual clock, with this process's standard output holding what its reader has not taken.
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "QvlCoordinator/QvlInternalCoordinator.h"
#include "QvlCoordinator/QvlRemoteRequests.h"
#include "QvlPlatform/QvlPlatformStandardOutput.h"
#include "QvlPlatform/QvlPlatformTerminal.h"
#include "QvlStream/StreamTestHelpers.h"
#include "QvlTask/TaskTestHelpers.h"
#include "QvlTestFixture.h"

// A namespace of its own: the folder's tests compile as one unit.
namespace remote_requests {

using Qvl::InternalCoordinator;
using Qvl::RemoteRequests;
using Qvl::TaskClock;
using QvlTaskTesting::ManualClock;

class RemoteRequestsTest : public QvlTesting::Fixture {
protected:
    void TearDown() override {
        Qvl::Platform::resetStandardOutputsForTests();
        TaskClock::setSourceForTests({});
        Fixture::TearDown();
    }
};

// A client whose standard output held more than its reader took (the reader read nothing for longer than the
// silence): meanwhile the coordinator it asked was held back for that reader's sake and sent nothing. Once the reader
// has taken everything, the request answers for a whole silence counted from then, not from the coordinator's last
// line, and is silent only after that. Before, it counted from the last line and timed out at its next look, before
// the coordinator held back had been let go on and could send again.
TEST_F(RemoteRequestsTest, SilenceCountsFromWhenTheReaderTookWhatWasHeld) {
    ManualClock::install();
    constexpr int64_t kSilence = 2000000;
    const auto after = [](TaskClock::TimePoint from, int64_t microseconds) {
        return from + std::chrono::microseconds(microseconds);
    };
    int ends[2] = {-1, -1};
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    // The test's end reads what is there and never waits.
    ASSERT_EQ(::fcntl(ends[0], F_SETFL, O_NONBLOCK), 0);
    const TaskClock::TimePoint heard = ManualClock::now();
    TaskClock::TimePoint holding{}, whileHeld{}, taken{}, afterTaking{}, pastTheSilence{};
    TaskClock::TimePoint answeringWhileHeld{}, answeringAfterTaking{}, answeringPastTheSilence{};
    bool held = false;
    {
        QvlStreamTesting::RedirectedDescriptor out(Qvl::Platform::STANDARD_OUTPUT, ends[1]);
        Qvl::Platform::lookAtStandard(Qvl::Platform::STANDARD_OUTPUT);
        const std::string text(256 * 1024, 'x');
        ASSERT_EQ(Qvl::Platform::writeStandard(Qvl::Platform::STANDARD_OUTPUT, text.data(), text.size()), 0);
        held = InternalCoordinator::isHoldingStandardOutput();
        ManualClock::advance(3 * kSilence / 2);
        holding = ManualClock::now();
        answeringWhileHeld = RemoteRequests::answeringUntil(heard, kSilence, holding);
        // The reader takes everything as the event loop writes it out (it looks at what is held before it writes).
        ManualClock::advance(kSilence / 4);
        taken = ManualClock::now();
        InternalCoordinator::lastHeldStandardOutput();
        char buffer[65536];
        while (Qvl::Platform::heldStandardBytesOfBoth() != 0) {
            while (::read(ends[0], buffer, sizeof buffer) == static_cast<ssize_t>(sizeof buffer)) {
            }
            Qvl::Platform::flushStandard(Qvl::Platform::STANDARD_OUTPUT);
        }
        ManualClock::advance(kSilence / 2);
        afterTaking = ManualClock::now();
        answeringAfterTaking = RemoteRequests::answeringUntil(heard, kSilence, afterTaking);
        ManualClock::advance(kSilence);
        pastTheSilence = ManualClock::now();
        answeringPastTheSilence = RemoteRequests::answeringUntil(heard, kSilence, pastTheSilence);
        whileHeld = InternalCoordinator::lastHeldStandardOutput();
    }
    ::close(ends[0]);
    ::close(ends[1]);
    ASSERT_TRUE(held);
    EXPECT_EQ(answeringWhileHeld, after(holding, kSilence));
    EXPECT_EQ(answeringAfterTaking, after(taken, kSilence));
    EXPECT_EQ(answeringPastTheSilence, TaskClock::TimePoint{});
    EXPECT_EQ(whileHeld, taken);
}

} // namespace remote_requests
