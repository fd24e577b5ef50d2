// The coordinator's start-up, event loop and slice as a library: the sleep rule on a manual clock, the end of
// a run at its deadline, the steps of the slice by coordinator and mode, the pid file, termination.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "QvlChildProcess.h"
#include "QvlCoordinator/CoordinatorTestHelpers.h"
#include "QvlCoordinator/QvlFolderWatches.h"
#include "QvlCoordinator/QvlInternalCoordinator.h"
#include "QvlCoordinator/QvlMainTaskTimesliceTask.h"
#include "QvlBuiltins/BuiltinsTestHelpers.h"
#include "QvlNode/QvlOMScope.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlObject/QvlGUID.h"
#include "QvlTestDeadline.h"
#include "QvlPlatform/QvlPlatformLock.h"
#include "QvlTask/TaskTestHelpers.h"
#include "QvlData/QvlDataString.h"
#include "QvlTest/QvlClassTest.h"
#include "QvlUtils/QvlProcess.h"

namespace {

using Qvl::InternalCoordinator;
using QvlTaskTesting::ManualClock;

// A class test for DataString whose object check always fails: while a live string exists, the slice's test of
// the live objects fails exactly when it runs.
class FailingDataStringTest : public Qvl::ClassTest {
public:
    FailingDataStringTest() : ClassTest("DataString") {}
    std::string getName() const override { return "FailingDataStringTest"; }
    bool classTest() override { return true; }
    bool objectTest(const std::shared_ptr<const Qvl::IObject>&) override { return false; }
};

class EventLoopTest : public QvlCoordinatorTesting::CoordinatorTest {
protected:
    void TearDown() override {
        Qvl::TaskClock::setSourceForTests({});
        CoordinatorTest::TearDown();
    }
    // Starts the coordinator as the program does, with "qvl" and the arguments.
    static bool start(const std::vector<std::string>& arguments) {
        std::vector<const char*> argv{"qvl"};
        for (const std::string& argument : arguments) argv.push_back(argument.c_str());
        return InternalCoordinator::init(static_cast<int>(argv.size()), argv.data());
    }
    static std::string readText(const std::string& path) {
        std::ifstream file(path);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }
};

// The sleep after a pass: 10 s before any activity; after activity none for two coordinator slices and a
// further millisecond, then s, 5 s after 5 s and 10 s after 30 s, each counted from the idle clock's start.
TEST_F(EventLoopTest, SleepRule) {
    ManualClock::install();
    const std::shared_ptr<InternalCoordinator> coordinator = InternalCoordinator::getInternalCoordinator();
    ASSERT_TRUE(coordinator);
    const int64_t s = InternalCoordinator::getEventLoopSleepMicroseconds();
    ASSERT_EQ(s, 5000);
    struct Step {
        const char* what;
        int slices;        // coordinator slices begun before the computation
        bool activity;     // a message relayed before it
        int64_t advance;   // microseconds the clock moves before it
        int64_t expected;
    };
    const Step steps[] = {
        {"first slice", 1, false, 0, 0},
        {"two slices, no activity yet", 1, false, 0, 10 * s},
        {"no activity, later", 0, false, 60000000, 10 * s},
        {"activity", 0, true, 0, 0},
        {"grace: one slice", 1, false, 0, 0},
        {"grace over, idle clock starts", 1, false, 0, 0},
        {"within the first millisecond", 0, false, 1000, 0},
        {"after it", 0, false, 1, s},
        {"after 5 s", 0, false, 5000000, 5 * s},
        {"after 30 s", 0, false, 25000000, 10 * s},
        {"activity again", 0, true, 0, 0},
        {"grace again", 1, false, 0, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        for (int i = 0; i < step.slices; ++i) InternalCoordinator::noteCoordinatorTimeslice();
        if (step.activity) coordinator->reportMessagingActivityInEventLoop();
        ManualClock::advance(step.advance);
        EXPECT_EQ(InternalCoordinator::computeEventLoopSleepMicroseconds(), step.expected);
    }
}

TEST_F(EventLoopTest, DeadlineTest) {
    ManualClock::install();
    const Qvl::TaskClock::TimePoint now = ManualClock::now();
    struct Case {
        Qvl::TaskClock::TimePoint timePoint;
        bool passed;
    };
    const Case cases[] = {
        {Qvl::TaskClock::TimePoint{}, false},  // no deadline
        {now, false},                          // strictly later only
        {now - std::chrono::microseconds(1), true},
        {now + std::chrono::microseconds(1), false},
    };
    for (const Case& c : cases) EXPECT_EQ(InternalCoordinator::isTimePointPassed(c.timePoint), c.passed);
}

// Between its passes the event loop frees the GUIDs nothing holds once their release is due; a held GUID stays
// the same object.
TEST_F(EventLoopTest, TheLoopReleasesTheGUIDsNothingHolds) {
    ASSERT_TRUE(start({"-n", "loop.test"}));
    Qvl::GUIDClass::releaseUnheld();
    Qvl::GUIDClass::resetReleaseForTests();
    const Qvl::GUIDRef held(Qvl::GUIDClass::factoryFromValue({0x10, 0}));
    for (uint64_t n = 1; Qvl::GUIDClass::getInternedCount() < Qvl::GUIDClass::RELEASE_BOUND; ++n) {
        Qvl::GUIDClass::factoryFromValue({0x10, n});
    }
    const size_t interned = Qvl::GUIDClass::getInternedCount();
    EXPECT_TRUE(InternalCoordinator::runEventLoop(1000));
    EXPECT_LT(Qvl::GUIDClass::getInternedCount(), interned / 2);
    EXPECT_EQ(Qvl::GUIDClass::factoryFromValue({0x10, 0}), held.get());
    EXPECT_EQ(held->getHoldCount(), 1u);
}

// A run whose deadline comes before the computed sleep ends sleeping exactly until the deadline.
TEST_F(EventLoopTest, RunSleepsToItsDeadline) {
    ASSERT_TRUE(start({"-n", "loop.test"}));
    ManualClock::install();
    const Qvl::TaskClock::TimePoint started = ManualClock::now();
    EXPECT_TRUE(InternalCoordinator::runEventLoop(30000));
    EXPECT_EQ(ManualClock::now() - started, std::chrono::microseconds(30000));
    EXPECT_EQ(ManualClock::sleptMicroseconds, 30000);
}

// What the cycles of the slice do, by coordinator and by mode: the pid check on the main coordinator only (once
// a scan interval), the object tests with self-tests on outside the console and standard input.
TEST_F(EventLoopTest, SliceStepsByCoordinatorAndMode) {
    struct Case {
        std::vector<std::string> arguments;
        bool pidChecked;
        bool objectsTested;
    };
    const Case cases[] = {
        {{}, true, false},
        {{"-n", "slice.other"}, false, false},
        {{"-n", "slice.other", "-t", "y"}, false, true},
        {{"-n", "slice.other", "-t", "y", "-i"}, false, false},
        {{"-n", "slice.other", "-t", "y", "-I"}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        QvlTesting::Fixture::TearDown();
        QvlTesting::Fixture::SetUp();
        ASSERT_TRUE(start(c.arguments));
        std::filesystem::remove(InternalCoordinator::getPidFilePath());
        Qvl::ClassTest::registerClassTest(std::make_shared<FailingDataStringTest>());
        const std::shared_ptr<Qvl::IObject> liveString = Qvl::DataString::factoryFromString("live");
        clearLogLines();
        const std::shared_ptr<Qvl::Task> mainTask = InternalCoordinator::getInternalCoordinator()->getMainTask();
        ASSERT_TRUE(mainTask);
        ASSERT_TRUE(mainTask->runTimeslice(1000000));
        // The pid file is checked once a scan interval: the main coordinator's next slices find it gone.
        const char* const pidChanged = "published pid has changed; another coordinator node has taken over. Terminating";
        if (c.pidChecked) {
            EXPECT_TRUE(QvlTesting::waitUntil(QvlTesting::kHangDeadline, [&]() {
                return logged(pidChanged) || !mainTask->runTimeslice(1000000) || mainTask->isTaskCompleted();
            }));
        }
        EXPECT_EQ(logged(pidChanged), c.pidChecked);
        EXPECT_EQ(InternalCoordinator::isTerminating(), c.pidChecked);
        EXPECT_EQ(logged("testObjectsInIDToObjectMap failed"), c.objectsTested);
    }
}

// The pid file: published private and locked; a held one refuses a second claim and keeps its content; one
// nobody holds is stale and replaced, whatever it names; it is removed only while it is this process's own.
TEST_F(EventLoopTest, PidFile) {
    const std::string path = InternalCoordinator::getPidFilePath();
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << " 1\n";
    ASSERT_TRUE(InternalCoordinator::claimPidFile());
    const std::string own = std::to_string(Qvl::Process::getCurrentProcessId());
    EXPECT_EQ(readText(path), own);
    EXPECT_EQ(modeOf(path), 0600);
    EXPECT_TRUE(InternalCoordinator::verifyPublishedPid());
    bool locked = false;
    ASSERT_EQ(Qvl::Platform::isFileLocked(path, locked), 0);
    EXPECT_TRUE(locked);

    clearLogLines();
    Qvl::Logger::setLogLevel(3);
    EXPECT_FALSE(InternalCoordinator::claimPidFile());
    EXPECT_TRUE(logged("processId = " + own));
    EXPECT_TRUE(logged("coordinator " + InternalCoordinator::getCoordinatorName() + " is already running (process " +
                       own + "); -N NAME gives this run a name of its own"));
    EXPECT_TRUE(InternalCoordinator::isStartFaultTold());
    EXPECT_FALSE(logged("SANITY_CHECK"));
    EXPECT_EQ(readText(path), own);

    // Another process's file in its place: the check reads it, and the removal leaves it.
    std::filesystem::remove(path);
    EXPECT_FALSE(InternalCoordinator::verifyPublishedPid());
    std::ofstream(path) << "1";
    EXPECT_FALSE(InternalCoordinator::verifyPublishedPid());
    InternalCoordinator::removePidFile();
    EXPECT_TRUE(std::filesystem::exists(path));
    ASSERT_TRUE(InternalCoordinator::claimPidFile());
    InternalCoordinator::removePidFile();
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(std::filesystem::is_empty(std::filesystem::path(path).parent_path()));
}

// An idle coordinator sleeps until something falls due. With the pipe folder watched, a proxy file removed from
// outside ends the sleep; without that watch (the user's watch instances ran out) nothing would, and the coordinator
// wakes when its own proxy file is due to be looked for, a scan interval on, as when it works.
TEST_F(EventLoopTest, WithoutTheFolderWatchTheIdleSleepEndsAtTheProxyCheck) {
    ManualClock::install();
    ASSERT_TRUE(start({"-n", "idle.test"}));
    // The first passes open the own pipe and look for its proxy file.
    ASSERT_TRUE(InternalCoordinator::runEventLoop(1000));
    const std::shared_ptr<InternalCoordinator> coordinator = InternalCoordinator::getInternalCoordinator();
    ASSERT_TRUE(coordinator);
    ASSERT_TRUE(std::filesystem::exists(coordinator->getNamedPipePath()));
    ASSERT_TRUE(coordinator->isQuiescent());
    const int64_t interval = InternalCoordinator::getScanActiveSiblingsIntervalMicroseconds();
    ASSERT_LT(interval, InternalCoordinator::kQuiescentSleepMicroseconds);
    // Watched (unless this machine's instances have run out): the whole quiescent sleep.
    if (Qvl::FolderWatches::isPipeFolderWatched()) {
        EXPECT_EQ(coordinator->computeQuiescentSleepMicroseconds(), InternalCoordinator::kQuiescentSleepMicroseconds);
    }
    InternalCoordinator::endPipeFolderWatchForTests();
    ASSERT_FALSE(Qvl::FolderWatches::isPipeFolderWatched());
    EXPECT_GT(coordinator->computeQuiescentSleepMicroseconds(), 0);
    EXPECT_LE(coordinator->computeQuiescentSleepMicroseconds(), interval);
    // The proxy file removed meanwhile is there again after that sleep.
    std::filesystem::remove(coordinator->getNamedPipePath());
    ASSERT_TRUE(InternalCoordinator::runEventLoop(interval + 1000));
    EXPECT_TRUE(std::filesystem::exists(coordinator->getNamedPipePath()));
}

// Once started, the name is fixed; while termination is not allowed, quit() and terminate() are refused and
// the run does not end.
TEST_F(EventLoopTest, NameFixedAndTerminationRefused) {
    ASSERT_TRUE(start({"-n", "fixed.name"}));
    EXPECT_FALSE(InternalCoordinator::setName("other.name"));
    EXPECT_TRUE(logged("SANITY_CHECK failed: '! InternalCoordinator::fIsStarted' evaluates to false"));
    EXPECT_EQ(InternalCoordinator::getCoordinatorName(), "fixed.name");

    InternalCoordinator::setCanTerminate(false);
    clearLogLines();
    QvlBuiltinsTesting::runScript("quit()");
    EXPECT_TRUE(logged("cannot terminate - fCanTerminate is false"));
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'internalCoordinator->terminate()' evaluates to false"));
    EXPECT_FALSE(InternalCoordinator::isTerminating());
    EXPECT_FALSE(InternalCoordinator::isTerminatingAndIdle());

    InternalCoordinator::setCanTerminate(true);
    QvlBuiltinsTesting::runScript("quit()");
    EXPECT_TRUE(InternalCoordinator::isTerminating());
    EXPECT_TRUE(InternalCoordinator::isTerminatingAndIdle());
}

} // namespace
