// Process control: which ids count as running, our own coordinators, and launching a detached program
// from launch arguments (argv, /dev/null streams, its own session, no inherited descriptor, the pid file).
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "PipeTestSupport.h"
#include "QvlPlatform/QvlPlatformProcess.h"
#include "QvlUtils/QvlDirs.h"
#include "QvlUtils/QvlProcess.h"
#include "QvlUtils/QvlUtils.h"

namespace {

using namespace Qvl;
using QvlTesting::ChildProcess;
using QvlTesting::kHangDeadline;
using QvlTesting::waitUntil;

class ProcessTest : public QvlTesting::PipeTest {
protected:
    static std::string readAll(const std::string& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Ends a process this test launched through Process and lets Process reap it.
    static void endLaunched(uint32_t pid) {
        ::kill(static_cast<pid_t>(pid), SIGKILL);
        EXPECT_TRUE(waitUntil(kHangDeadline, [&] { return !Process::isRunning(pid); }));
    }
};

TEST_F(ProcessTest, WhichIdsAreRunning) {
    struct Case {
        int64_t pid;
        bool running;
    } cases[] = {
        {0, false}, {-1, false}, {int64_t{1} << 31, false}, {-(int64_t{1} << 31), false},
        {::getpid(), true}, {1, true},
    };
    for (const auto& c : cases) EXPECT_EQ(Process::isRunning(c.pid), c.running) << c.pid;
    EXPECT_EQ(Process::getCurrentProcessId(), static_cast<uint32_t>(::getpid()));
    EXPECT_TRUE(Process::init(false));
}

TEST_F(ProcessTest, AZombieAndAReapedChildAreNotRunning) {
    ChildProcess child;
    ASSERT_TRUE(child.spawn("/bin/true", {}));
    // Not launched through Process, so it stays a zombie until its parent reaps it.
    ASSERT_TRUE(waitUntil(kHangDeadline, [&] { return Platform::isZombieProcess(child.pid()); }));
    EXPECT_FALSE(Process::isRunning(child.pid()));
    EXPECT_TRUE(Platform::processExists(child.pid()));
    EXPECT_TRUE(child.waitFor(kHangDeadline));
    EXPECT_FALSE(Process::isRunning(child.pid()));
}

TEST_F(ProcessTest, OwnCoordinatorMeansSameUserAndSameProgram) {
    EXPECT_TRUE(Process::isOwnCoordinator(::getpid()));
    ChildProcess sleeper;
    ASSERT_TRUE(sleeper.spawn("/bin/sleep", {"30"}));
    EXPECT_TRUE(waitUntil(kHangDeadline, [&] {
        std::string exe;
        return Platform::processExecutable(sleeper.pid(), exe) && exe.find("sleep") != std::string::npos;
    }));
    EXPECT_TRUE(Process::isRunning(sleeper.pid()));
    EXPECT_FALSE(Process::isOwnCoordinator(sleeper.pid()));
    EXPECT_FALSE(Process::isOwnCoordinator(0));
    sleeper.kill();
    EXPECT_FALSE(Process::isOwnCoordinator(sleeper.pid()));
}

TEST_F(ProcessTest, CommandLineKeysAndSearchByName) {
    EXPECT_EQ(Process::makeCommandLineKey({"one", "two words", "three"}), "\"one\" \"two words\" \"three\"");
    EXPECT_EQ(Process::makeCommandLineKey({"one", "two words", "three"}).size(), 25u);
    EXPECT_EQ(Process::makeCommandLineKey({}), "");
    EXPECT_EQ(Process::getProcessId(std::vector<std::string>{}), 0u);
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'launchArgs.size() > 0' evaluates to false"));
    const std::string self = Dirs::getPathSegmentFromRight(Dirs::getAppPath(), 0, '/');
    const uint32_t found = Process::getProcessId(Utils::toUpper(self));
    ASSERT_NE(found, 0u);
    std::string exe;
    ASSERT_TRUE(Platform::processExecutable(found, exe));
    EXPECT_EQ(Dirs::getPathSegmentFromRight(exe, 0, '/'), self);
    EXPECT_EQ(Process::getProcessId(std::string("no-such-program-of-this-test")), 0u);
}

TEST_F(ProcessTest, LaunchedProgramGetsItsArgumentsNullStreamsAndItsOwnSession) {
    const std::string report = tempDir() + "report.txt";
    const std::string pidFile = writeFile("pidfile", "12345\n");
    // A descriptor without close-on-exec, as a library might leave one: the child must not get it.
    const int leaky = ::open(pidFile.c_str(), O_RDONLY);
    ASSERT_GE(leaky, 0);
    const std::vector<std::string> args = {QvlTesting::kPeerPath, "report", report + "  two\twords ", "\"quoted arg\"", ""};
    const uint32_t pid = Process::launchProcess(args, pidFile);
    ::close(leaky);
    ASSERT_NE(pid, 0u);
    EXPECT_FALSE(Dirs::exists(pidFile));
    ASSERT_TRUE(waitUntil(kHangDeadline, [&] { return Dirs::exists(report); }));
    const std::string expected = "argc 7\narg " + Utils::escapeIPC(QvlTesting::kPeerPath) +
                                 "\narg report\narg " + Utils::escapeIPC(report) +
                                 "\narg two\narg words\narg \"quoted\narg arg\"\n"
                                 "stdin null\nstdout null\nstderr null\nsession own\nfds\n";
    EXPECT_EQ(readAll(report), expected);
    EXPECT_TRUE(Process::isRunning(pid));

    // While it runs, the same arguments give the same process and leave the pid file alone.
    writeFile("pidfile", "12345\n");
    EXPECT_EQ(Process::launchProcess(args, pidFile), pid);
    EXPECT_EQ(Process::getProcessId(args), pid);
    EXPECT_TRUE(Dirs::exists(pidFile));

    // Once it has ended it is forgotten, and the next launch starts a new one.
    endLaunched(pid);
    EXPECT_EQ(Process::getProcessId(args), 0u);
    ASSERT_TRUE(Dirs::rmFile(report));
    const uint32_t again = Process::launchProcess(args, pidFile);
    ASSERT_NE(again, 0u);
    EXPECT_NE(again, pid);
    EXPECT_FALSE(Dirs::exists(pidFile));
    EXPECT_TRUE(waitUntil(kHangDeadline, [&] { return Dirs::exists(report); }));
    endLaunched(again);
}

TEST_F(ProcessTest, AMissingExecutableLaunchesNothing) {
    const std::string pidFile = writeFile("pidfile", "1\n");
    EXPECT_EQ(Process::launchProcess({tempDir() + "no-such-program", "x"}, pidFile), 0u);
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'Dirs::fileExists(processPath)' evaluates to false"));
    EXPECT_TRUE(Dirs::exists(pidFile));
    EXPECT_EQ(Process::launchProcess({}, pidFile), 0u);
    EXPECT_TRUE(logged("SANITY_CHECK failed: '! launchArgs.empty()' evaluates to false"));
}

TEST_F(ProcessTest, ReapChildrenReapsEndedLaunches) {
    const std::string report = tempDir() + "reap.txt";
    const uint32_t pid = Process::launchProcess({QvlTesting::kPeerPath, "report " + report}, "");
    ASSERT_NE(pid, 0u);
    ASSERT_TRUE(waitUntil(kHangDeadline, [&] { return Dirs::exists(report); }));
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    ASSERT_TRUE(waitUntil(kHangDeadline, [&] { return Platform::isZombieProcess(pid); }));
    Process::reapChildren();
    EXPECT_FALSE(Platform::processExists(pid));
}

} // namespace
