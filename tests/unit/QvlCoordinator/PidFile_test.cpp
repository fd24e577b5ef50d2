// The session data folder's lock, under which a coordinator writes and removes its pid file, held by another
// process (this test stands in for a coordinator stopped with Ctrl-Z while it held it), each run a real process of
// the program: a start waits for it a few seconds at most and then ends with one line that names the holder; a lock
// let go meanwhile is taken and the run goes on; a termination signal ends a run at once, one that waits for the
// lock at its start and a server that ends while it is held, whose pid file is then left to be removed as stale. A
// deadline only bounds a hang.
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "QvlChildProcess.h"
#include "QvlPlatform/QvlPlatformLock.h"
#include "QvlTestFixture.h"

// A namespace of its own: the folder's tests compile as one unit.
namespace pid_file {

using QvlTesting::ChildProcess;
using QvlTesting::countOf;
using QvlTesting::fileText;
using QvlTesting::kHangDeadline;

const std::string kPrefix = "net.quorvalen.coordinator.";

class SessionFolderLockTest : public QvlTesting::Fixture {
protected:
    // The runs named "waiter" note in their log that they wait for the lock.
    void SetUp() override {
        Fixture::SetUp();
        QvlTesting::writeCoordinatorConfig("[config." + kPrefix + "waiter]\nlogLevel = 3\n");
        std::filesystem::create_directories(sessionFolder());
        std::filesystem::permissions(sessionFolder(), std::filesystem::perms::owner_all);
    }
    void TearDown() override {
        letGo();
        Fixture::TearDown();
    }
    static std::string sessionFolder() { return QvlTesting::coordinatorDataFolder() + "SessionData/"; }
    // This test takes the folder's lock, as a coordinator does for a moment, and holds it until letGo.
    bool hold() { return Qvl::Platform::lockFolder(sessionFolder(), QvlTesting::kHangDeadlineMicroseconds, fLock) == 0; }
    void letGo() {
        Qvl::Platform::unlockFolder(fLock);
        fLock = -1;
    }
    // `qvl -N NAME ARGUMENTS`, its output in NAME.out and NAME.err.
    bool start(ChildProcess& run, const std::string& name, const std::vector<std::string>& arguments) {
        ChildProcess::Options options;
        options.stdoutPath = tempDir() + name + ".out";
        options.stderrPath = tempDir() + name + ".err";
        std::vector<std::string> all{"-N", name};
        all.insert(all.end(), arguments.begin(), arguments.end());
        return run.spawn(QVL_PROGRAM, all, options);
    }
    std::string outOf(const std::string& name) const { return fileText(tempDir() + name + ".out"); }
    std::string errOf(const std::string& name) const { return fileText(tempDir() + name + ".err"); }
    // A run that notes its wait: waited for until it says it waits for the lock (a note that stays in its log).
    bool waitsForTheLock(ChildProcess& run, const std::string& name) {
        return QvlTesting::waitUntil(kHangDeadline, [&]() {
            return errOf(name).find("is locked by another process: waiting for it") != std::string::npos ||
                   !run.running();
        }) && run.running();
    }

private:
    int fLock = -1;
};

// A script run that starts while this test holds the lock. Held for good, the start gives up after a few seconds
// with status 2 and one line that names this test's process, and runs nothing; let go while the run waits, the lock
// is taken and the script runs; a SIGTERM while the run waits ends it at once with 143 and no line. Each run ends
// while the test still holds the lock, unless the row lets it go. Before, a start waited for as long as the lock was
// held (7.7 s of 8), a signal meanwhile included (4.7 s).
struct StartCase {
    const char* label;
    const char* name;       // the run's short name: "waiter" runs note their wait
    enum class Then { NOTHING, LET_GO, TERMINATE } then;
    int exitStatus;
    const char* out;
};

class HeldAtStartTest : public SessionFolderLockTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(HeldAtStartTest, TheStartEndsOrGoesOnWithoutTheHolder) {
    const StartCase& c = GetParam();
    const std::string script = writeFile("ran.qvs", "stdOut('ran\\n')\n");
    ASSERT_TRUE(hold());
    ChildProcess run;
    ASSERT_TRUE(start(run, c.name, {script}));
    if (c.then != StartCase::Then::NOTHING) {
        ASSERT_TRUE(waitsForTheLock(run, c.name)) << errOf(c.name);
    }
    if (c.then == StartCase::Then::LET_GO) letGo();
    if (c.then == StartCase::Then::TERMINATE) run.signal(SIGTERM);
    ASSERT_TRUE(run.waitFor(kHangDeadline)) << "still waiting for the lock";
    letGo();
    EXPECT_EQ(run.exitStatus(), c.exitStatus) << errOf(c.name);
    EXPECT_EQ(outOf(c.name), c.out);
    const std::string err = QvlTesting::withoutMachineWarnings(errOf(c.name));
    EXPECT_EQ(countOf(err, "ERROR"), 0u) << err;
    EXPECT_EQ(countOf(err, "WARN"), 0u) << err;
    if (c.then == StartCase::Then::NOTHING) {
        const std::string line = "coordinator " + kPrefix + c.name + " cannot start: the session data folder " +
                                 sessionFolder() + " cannot be locked: process " + std::to_string(::getpid()) + " (";
        EXPECT_EQ(err.rfind(line, 0), 0u) << err;
        EXPECT_NE(err.find(") has held its lock for 3 s\n"), std::string::npos) << err;
        EXPECT_EQ(countOf(err, "\n"), 1u) << err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    PidFile, HeldAtStartTest,
    ::testing::Values(StartCase{"heldForGood", "job", StartCase::Then::NOTHING, 2, ""},
                      StartCase{"letGoWhileItWaits", "waiter", StartCase::Then::LET_GO, 0, "ran\n"},
                      StartCase{"signalledWhileItWaits", "waiter", StartCase::Then::TERMINATE, 128 + SIGTERM, ""}),
    [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.label); });

// A server ended by SIGTERM while this test holds the lock ends at once with 143, before the lock is let go. Its pid
// file, which it could not remove, stays behind held by nobody: a later run of the same name takes it over as stale.
// Before, the server ended only once the lock was let go (7.5 s of 8).
TEST_F(SessionFolderLockTest, AServerSignalledWhileItIsHeldEndsAtOnce) {
    ChildProcess server;
    ASSERT_TRUE(start(server, "b", {"-s"}));
    ASSERT_TRUE(QvlTesting::serverPipePublished("b"));
    ASSERT_TRUE(hold());
    server.signal(SIGTERM);
    ASSERT_TRUE(server.waitFor(kHangDeadline)) << "still waiting for the lock";
    EXPECT_EQ(server.exitStatus(), 128 + SIGTERM) << errOf("b");
    const std::string pidFile = sessionFolder() + kPrefix + "b.pid";
    bool locked = true;
    ASSERT_EQ(Qvl::Platform::isFileLocked(pidFile, locked), 0);
    EXPECT_TRUE(std::filesystem::exists(pidFile));
    EXPECT_FALSE(locked);
    letGo();
    EXPECT_EQ(QvlTesting::withoutMachineWarnings(errOf("b")), "");
    ChildProcess again;
    ASSERT_TRUE(start(again, "b", {writeFile("again.qvs", "stdOut('again\\n')\n")}));
    ASSERT_TRUE(again.waitFor(kHangDeadline));
    EXPECT_EQ(again.exitStatus(), 0) << errOf("b");
    EXPECT_EQ(outOf("b"), "again\n");
}

// A run whose work is done and that waits at its end for the lock, to remove its pid file, ends at once with 128 + n
// on a termination signal, and writes no line: a script file under a name and a `-r` client, each sent SIGTERM and
// SIGHUP. Its script writes a line, then waits until the test has taken the lock and made the file it waits for.
// Before, each ended at once but with status 0.
struct EndCase {
    const char* label;
    bool remote;  // `-r` to b, beside main; else the script file here
    int signal;
};

class HeldAtTheEndTest : public SessionFolderLockTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(HeldAtTheEndTest, ASignalEndsTheWaitWithItsStatus) {
    const EndCase& c = GetParam();
    ChildProcess main, b;
    if (c.remote) {
        ASSERT_TRUE(QvlTesting::startPublishedServer(main, QVL_PROGRAM, "main", tempDir()));
        ASSERT_TRUE(QvlTesting::startPublishedServer(b, QVL_PROGRAM, "b", tempDir()));
    }
    const std::string go = tempDir() + "go";
    const std::string script =
        writeFile("work.qvs", "stdOut('begun\\n')\nwhile (!fileExists('" + go + "')) yield(10)\nstdOut('done\\n')\n");
    std::vector<std::string> arguments{"-f", script};
    if (c.remote) arguments.insert(arguments.end(), {"-r", "qvl:///" + kPrefix + "b/default"});
    ChildProcess run;
    ASSERT_TRUE(start(run, "waiter", arguments));
    ASSERT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() { return outOf("waiter") == "begun\n" || !run.running(); }));
    ASSERT_TRUE(run.running()) << errOf("waiter");
    ASSERT_TRUE(hold());
    writeFile("go", "");
    ASSERT_TRUE(waitsForTheLock(run, "waiter")) << errOf("waiter");
    run.signal(c.signal);
    ASSERT_TRUE(run.waitFor(kHangDeadline)) << "still waiting for the lock";
    EXPECT_EQ(run.exitStatus(), 128 + c.signal) << errOf("waiter");
    EXPECT_EQ(outOf("waiter"), "begun\ndone\n");
    const std::string err = QvlTesting::withoutMachineWarnings(errOf("waiter"));
    EXPECT_EQ(countOf(err, "ERROR"), 0u) << err;
    EXPECT_EQ(countOf(err, "WARN"), 0u) << err;
    // Its pid file stays behind, held by nobody.
    bool locked = true;
    ASSERT_EQ(Qvl::Platform::isFileLocked(sessionFolder() + kPrefix + "waiter.pid", locked), 0);
    EXPECT_FALSE(locked);
    letGo();
    if (c.remote) {
        EXPECT_TRUE(main.running());
        EXPECT_TRUE(b.running());
    }
}

INSTANTIATE_TEST_SUITE_P(PidFile, HeldAtTheEndTest,
                         ::testing::Values(EndCase{"scriptTerminated", false, SIGTERM},
                                           EndCase{"scriptHungUp", false, SIGHUP},
                                           EndCase{"remoteClientTerminated", true, SIGTERM},
                                           EndCase{"remoteClientHungUp", true, SIGHUP}),
                         [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.label); });

} // namespace pid_file
