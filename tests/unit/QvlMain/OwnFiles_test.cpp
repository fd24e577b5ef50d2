// A server's own files changed from outside while it runs, through the real program: its proxy file replaced by
// something it cannot write over (a folder, a FIFO) ends it with status 1 and one line that names the path and what
// is there; its pid file removed, or replaced by a junk file nobody holds, is written again at once, so that the
// next request is answered; a pid file that another process has claimed meanwhile is not taken over (status 1, one
// line). Each waits on events (the process's end, the session data folder's changes; where the folder cannot be
// watched, the lasting state at an interval), never for a moment.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "QvlChildProcess.h"
#include "QvlPlatform/QvlPlatformLock.h"
#include "QvlTestFixture.h"

namespace QvlOwnFilesTest {

using QvlTesting::ChildProcess;
using QvlTesting::kHangDeadline;

const std::string kPrefix = "net.quorvalen.coordinator.";

std::string proxyFile(const std::string& shortName) {
    return QvlTesting::coordinatorDataFolder() + "NamedPipes/" + kPrefix + shortName;
}
std::string sessionFolder() { return QvlTesting::coordinatorDataFolder() + "SessionData"; }
std::string pidFile(const std::string& shortName) { return sessionFolder() + "/" + kPrefix + shortName + ".pid"; }

class OwnFilesTest : public QvlTesting::Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        QvlTesting::writeCoordinatorConfig("");
    }
    // A server, running once its pipe is published.
    bool startServer(ChildProcess& server, const std::string& shortName) {
        return spawnServer(server, shortName) && QvlTesting::serverPipePublished(shortName);
    }
    // Starts both servers at once (each start takes most of a second under the sanitizers); true once both run and
    // have published their pipes.
    bool startServers(ChildProcess& first, const std::string& firstName, ChildProcess& second,
                      const std::string& secondName) {
        return spawnServer(first, firstName) && spawnServer(second, secondName) &&
               QvlTesting::serverPipePublished(firstName) && QvlTesting::serverPipePublished(secondName);
    }
    // `-N shortName -s`, its standard output and error in tempDir()'s <shortName>.out and .err.
    bool spawnServer(ChildProcess& server, const std::string& shortName) {
        ChildProcess::Options options;
        options.stdoutPath = tempDir() + shortName + ".out";
        options.stderrPath = tempDir() + shortName + ".err";
        return server.spawn(QVL_PROGRAM, {"-N", shortName, "-s"}, options);
    }
    // What the server wrote to standard error, the warnings of the machine's limits left out.
    std::string errorsOf(const std::string& shortName) const {
        return QvlTesting::withoutMachineWarnings(QvlTesting::fileText(tempDir() + shortName + ".err"));
    }
};

// The proxy file's path taken by what the server cannot write over: the server ends with status 1 and one line
// that names the path and what is there, which it leaves as it is. The server is stopped while its file is
// replaced, so that it looks only once the other thing is in place (it would write a removed file again at once).
struct ProxyTakenCase {
    const char* label;
    const char* shortName;
    bool fifo;
    const char* occupant;
};

class ProxyTakenTest : public OwnFilesTest, public ::testing::WithParamInterface<ProxyTakenCase> {};

TEST_P(ProxyTakenTest, EndsWithOneLineAndStatusOne) {
    const ProxyTakenCase& c = GetParam();
    ChildProcess server;
    ASSERT_TRUE(startServer(server, c.shortName));
    const std::string proxy = proxyFile(c.shortName);
    server.signal(SIGSTOP);
    ASSERT_TRUE(std::filesystem::remove(proxy));
    ASSERT_EQ(c.fifo ? ::mkfifo(proxy.c_str(), 0600) : ::mkdir(proxy.c_str(), 0700), 0);
    server.signal(SIGCONT);
    ASSERT_TRUE(server.waitFor(kHangDeadline));
    EXPECT_EQ(server.exitStatus(), 1);
    EXPECT_EQ(errorsOf(c.shortName),
              "coordinator " + kPrefix + c.shortName + " ends: its proxy file " + proxy + " is " + c.occupant + "\n");
    const auto kind = std::filesystem::symlink_status(proxy).type();
    EXPECT_EQ(kind, c.fifo ? std::filesystem::file_type::fifo : std::filesystem::file_type::directory);
}

INSTANTIATE_TEST_SUITE_P(
    OwnFiles, ProxyTakenTest,
    ::testing::Values(ProxyTakenCase{"bFolder", "b", false, "a folder"}, ProxyTakenCase{"bFifo", "b", true, "a FIFO"},
                      ProxyTakenCase{"mainFolder", "main", false, "a folder"}),
    [](const ::testing::TestParamInfo<ProxyTakenCase>& info) { return std::string(info.param.label); });

// b's pid file removed, or a junk file nobody holds renamed over it, while b runs: b writes it again at once, held
// as the first one (the file names b and b holds it locked), and the next request to b is answered without a
// word from b.
struct PidGoneCase {
    const char* label;
    bool junk;
};

class PidGoneTest : public OwnFilesTest, public ::testing::WithParamInterface<PidGoneCase> {};

TEST_P(PidGoneTest, WrittenAgainAndReachable) {
    ChildProcess main, b;
    ASSERT_TRUE(startServers(main, "main", b, "b"));
    const std::string path = pidFile("b");
    const std::string own = std::to_string(b.pid());
    ASSERT_EQ(QvlTesting::fileText(path), own);
    QvlTesting::FolderChanges events(sessionFolder(), QvlTesting::FolderChanges::Kinds::ANY);
    if (GetParam().junk) {
        const std::string junk = writeFile("junk.pid", "junk\n");
        std::filesystem::rename(junk, path);
    } else {
        ASSERT_TRUE(std::filesystem::remove(path));
    }
    ASSERT_TRUE(events.waitFor(kHangDeadline, [&]() {
        bool locked = false;
        return QvlTesting::fileText(path) == own && Qvl::Platform::isFileLocked(path, locked) == 0 && locked;
    })) << QvlTesting::fileText(path);

    ChildProcess client;
    ChildProcess::Options options;
    options.stdoutPath = tempDir() + "client.out";
    options.stderrPath = tempDir() + "client.err";
    const std::string script = writeFile("x.qvs", "stdOut('answer ' + 6 * 7 + '\\n')\n1\n");
    ASSERT_TRUE(client.spawn(QVL_PROGRAM, {"-N", "client", "-f", script, "-r", "qvl:///" + kPrefix + "b/default"},
                             options));
    ASSERT_TRUE(client.waitFor(kHangDeadline));
    EXPECT_EQ(client.exitStatus(), 0) << QvlTesting::fileText(options.stderrPath);
    EXPECT_EQ(QvlTesting::fileText(options.stdoutPath), "answer 42\n");
    EXPECT_EQ(QvlTesting::fileText(path), own);
    EXPECT_TRUE(b.running());
    EXPECT_EQ(errorsOf("b"), "");
}

INSTANTIATE_TEST_SUITE_P(OwnFiles, PidGoneTest,
                         ::testing::Values(PidGoneCase{"removed", false}, PidGoneCase{"junkRenamedOverIt", true}),
                         [](const ::testing::TestParamInfo<PidGoneCase>& info) {
                             return std::string(info.param.label);
                         });

// While b is stopped its pid file is removed and another process claims the name (the test holds the file locked,
// as a coordinator that started meanwhile would): b does not take it over, and ends with status 1 and one line
// that names the path and the process that holds it.
TEST_F(OwnFilesTest, APidFileClaimedMeanwhileIsNotTakenOver) {
    ChildProcess b;
    ASSERT_TRUE(startServer(b, "b"));
    const std::string path = pidFile("b");
    b.signal(SIGSTOP);
    ASSERT_TRUE(std::filesystem::remove(path));
    int held = -1;
    const std::string holder = std::to_string(::getpid());
    ASSERT_EQ(Qvl::Platform::publishLockedFile(path, holder, 0600, held), 0);
    b.signal(SIGCONT);
    ASSERT_TRUE(b.waitFor(kHangDeadline));
    EXPECT_EQ(b.exitStatus(), 1);
    EXPECT_EQ(errorsOf("b"), "coordinator " + kPrefix + "b ends: its pid file " + path + " is held by process " +
                                 holder + ", a coordinator of the same name that has claimed it\n");
    EXPECT_EQ(QvlTesting::fileText(path), holder);
    ::close(held);
}

} // namespace QvlOwnFilesTest
