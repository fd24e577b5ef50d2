// Process control: which ids count as running, which hold a file's lock, and launching a detached program
// from launch arguments (argv, /dev/null streams, its own session, no inherited descriptor, the pid file).
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "PipeTestSupport.h"
#include "QvlPlatform/QvlPlatformLock.h"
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

// A process holds a file while the file's exclusive lock was taken through one of its descriptors, whatever program
// it runs: this process, which published the file locked, and a fork that inherited that descriptor do; a fork that
// opened the file anew (and could write its own id in it), a live process of another program, one that has ended,
// and any process for a file that is not there, another file (open here without a lock) or a symbolic link to the
// held one do not.
TEST_F(ProcessTest, HoldsFileLockMeansRunningAndHoldingItsLock) {
    const std::string held = tempDir() + "held";
    int fd = -1;
    ASSERT_EQ(Platform::publishLockedFile(held, std::to_string(::getpid()), 0600, fd), 0);
    const std::string open = writeFile("open", "y");
    const int openFd = ::open(open.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(openFd, 0);
    const std::string link = tempDir() + "link";
    std::filesystem::create_symlink(held, link);
    ChildProcess copy;
    ASSERT_TRUE(copy.fork([] {
        for (;;) ::pause();
        return 0;
    }));
    ChildProcess opener;
    ASSERT_TRUE(opener.fork([held, fd] {
        // Not the copy of the locked descriptor that a fork inherits: a process of its own that opens the file.
        ::close(fd);
        const int own = ::open(held.c_str(), O_RDWR | O_CLOEXEC);
        const std::string id = std::to_string(::getpid());
        if (own < 0 || ::ftruncate(own, 0) != 0 || ::pwrite(own, id.data(), id.size(), 0) < 0) return 1;
        for (;;) ::pause();
        return 0;
    }));
    // The opener has written its id in the file.
    ASSERT_TRUE(waitUntil(kHangDeadline, [&] { return readAll(held) == std::to_string(opener.pid()); }));
    ChildProcess sleeper;
    ASSERT_TRUE(sleeper.spawn("/bin/sleep", {"30"}));
    // Until it runs sleep, the child is still a copy of this process.
    ASSERT_TRUE(waitUntil(kHangDeadline, [&] {
        std::string exe;
        return Platform::processExecutable(sleeper.pid(), exe) && exe.find("sleep") != std::string::npos;
    }));
    struct Case {
        const char* label;
        int64_t pid;
        std::string path;
        bool holds;
    } cases[] = {
        {"this process", ::getpid(), held, true},
        {"a fork that inherited the locked descriptor", copy.pid(), held, true},
        {"a fork that opened it anew and wrote its id in it", opener.pid(), held, false},
        {"a live process of another program", sleeper.pid(), held, false},
        {"a file this process has open without its lock", ::getpid(), open, false},
        {"no file", ::getpid(), tempDir() + "none", false},
        {"a symbolic link to the held file", ::getpid(), link, false},
        {"id 0", 0, held, false},
        {"id -1", -1, held, false},
    };
    for (const Case& c : cases) EXPECT_EQ(Process::holdsFileLock(c.pid, c.path), c.holds) << c.label;
    // The table of locks names the process that took the lock.
    std::vector<int64_t> takers;
    ASSERT_TRUE(Platform::fileLockTakers(held, takers));
    EXPECT_EQ(takers, std::vector<int64_t>{::getpid()});
    EXPECT_TRUE(Platform::fileLockTakers(open, takers));
    EXPECT_TRUE(takers.empty());
    copy.kill();
    EXPECT_FALSE(Process::holdsFileLock(copy.pid(), held));
    ::close(fd);
    EXPECT_FALSE(Process::holdsFileLock(::getpid(), held));
    ::close(openFd);
    opener.kill();
    sleeper.kill();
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
