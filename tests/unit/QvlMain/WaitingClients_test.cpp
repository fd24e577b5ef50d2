// Clients waiting side by side on one coordinator, through the real program: a waiting client looks at nothing of
// the other coordinators (it reads no file of theirs, however many wait beside it), takes no folder watch of the
// user's few, writes nothing on standard error where none can be had, and still keeps its own proxy and pid files
// written when they are taken from outside. Each test starts its own main and b; every wait is on a file's
// arrival or a process's end, bounded by the hang deadline.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "QvlChildProcess.h"
#include "QvlPlatform/QvlPlatformLock.h"
#include "QvlTestFixture.h"

namespace QvlWaitingClientsTest {

using QvlTesting::ChildProcess;
using QvlTesting::fileText;
using QvlTesting::kHangDeadline;

const std::string kPrefix = "net.quorvalen.coordinator.";
const std::string kUrlB = "qvl:///" + kPrefix + "b/default";

std::string proxyFile(const std::string& shortName) {
    return QvlTesting::coordinatorDataFolder() + "NamedPipes/" + kPrefix + shortName;
}
std::string pidFile(const std::string& shortName) {
    return QvlTesting::coordinatorDataFolder() + "SessionData/" + kPrefix + shortName + ".pid";
}

class WaitingClientsTest : public QvlTesting::Fixture {
protected:
    static constexpr std::chrono::microseconds kScanInterval{20000};
    void SetUp() override {
        Fixture::SetUp();
        // Frequent scans: a client that looked at every coordinator at each scan reads the more for it.
        QvlTesting::writeCoordinatorConfig("scanActiveSiblingsIntervalMicroseconds = " +
                                           std::to_string(kScanInterval.count()) + "\n");
    }
    bool startServers() {
        return QvlTesting::startPublishedServer(fMain, QVL_PROGRAM, "main", tempDir()) &&
               QvlTesting::startPublishedServer(fB, QVL_PROGRAM, "b", tempDir());
    }
    // The script a client sends to b: it writes "started", waits for the test's go file, then ends with 42.
    std::string waitingScript() {
        return writeFile("waiting.qvs", "stdOut('started\\n')\nwhile (!fileExists('" + goFile() +
                                            "')) { yield(10) }\nstdOut('done\\n')\n42\n");
    }
    std::string goFile() const { return tempDir() + "go"; }
    // `-N shortName -f script -r b`, started through `runner` when given (a helper program that runs it).
    bool startClient(ChildProcess& client, const std::string& shortName, const std::string& script,
                     const std::vector<std::string>& runner = {}) {
        ChildProcess::Options options;
        options.stdoutPath = tempDir() + shortName + ".out";
        options.stderrPath = tempDir() + shortName + ".err";
        std::vector<std::string> arguments = runner;
        if (!runner.empty()) arguments.push_back(QVL_PROGRAM);
        arguments.insert(arguments.end(), {"-N", shortName, "-f", script, "-r", kUrlB});
        return client.spawn(runner.empty() ? QVL_PROGRAM : QVL_PIPE_PEER, arguments, options);
    }
    // Until the client's output says that its script runs on b.
    bool started(const std::string& shortName) {
        return QvlTesting::waitUntil(kHangDeadline,
                                     [&]() { return fileText(tempDir() + shortName + ".out") == "started\n"; });
    }

    ChildProcess fMain;
    ChildProcess fB;
};

// Clients waiting on b side by side, and one more started after them: over a window at rest the last one reads
// nothing (a client that looked at each coordinator of the pipe folder at every scan read their pid files and /proc
// entries, hundreds of reads a second here), and it holds no folder watch. Each is answered once b's scripts go on.
TEST_F(WaitingClientsTest, AWaitingClientLooksAtNothingOfTheOthers) {
    ASSERT_TRUE(startServers());
    const std::string script = waitingScript();
    const size_t others = QvlTesting::stressSize(6, 3);
    std::vector<std::unique_ptr<ChildProcess>> clients;
    for (size_t i = 0; i < others; ++i) {
        clients.push_back(std::make_unique<ChildProcess>());
        ASSERT_TRUE(startClient(*clients.back(), "w" + std::to_string(i), script));
    }
    for (size_t i = 0; i < others; ++i) ASSERT_TRUE(started("w" + std::to_string(i)));
    ChildProcess last;
    ASSERT_TRUE(startClient(last, "last", script));
    ASSERT_TRUE(started("last"));

    EXPECT_FALSE(QvlTesting::holdsFolderWatch(last.pid()));
    // The window is what is measured, not a wait for an event. Without a folder watch the client reads its own pid
    // file once a scan interval (whether it still says this process), and nothing of the others: one that looked at
    // each coordinator of the pipe folder read their pid files and /proc entries, dozens of reads an interval here.
    const QvlTesting::WindowReads window = QvlTesting::readCallsOverAWindow(last.pid(), kScanInterval);
    ASSERT_GE(window.reads, 0);
    EXPECT_LE(window.reads, 2 * window.intervals + 10) << "the waiting client made " << window.reads
                                                       << " read calls at rest in " << window.intervals
                                                       << " scan intervals";

    writeFile("go", "go");
    for (size_t i = 0; i < others; ++i) {
        const std::string name = "w" + std::to_string(i);
        ASSERT_TRUE(clients[i]->waitFor(kHangDeadline)) << name;
        EXPECT_EQ(clients[i]->exitStatus(), 0) << fileText(tempDir() + name + ".err");
        EXPECT_EQ(fileText(tempDir() + name + ".out"), "started\ndone\n") << name;
    }
    ASSERT_TRUE(last.waitFor(kHangDeadline));
    EXPECT_EQ(last.exitStatus(), 0) << fileText(tempDir() + "last.err");
    EXPECT_EQ(fileText(tempDir() + "last.out"), "started\ndone\n");
    EXPECT_EQ(fileText(tempDir() + "last.err"), "");
}

// A waiting client keeps its own files without a folder watch: its proxy file removed, its pid file removed, or a
// junk file nobody holds renamed over its pid file, each is written again while it waits (within a scan interval),
// and the answer still reaches it. All three clients wait at once.
TEST_F(WaitingClientsTest, AClientWithoutAFolderWatchKeepsItsOwnFiles) {
    ASSERT_TRUE(startServers());
    const std::string script = waitingScript();
    enum class Taken { PROXY_REMOVED, PID_REMOVED, JUNK_OVER_PID };
    struct Case {
        const char* shortName;
        Taken taken;
    };
    const Case cases[] = {{"proxyremoved", Taken::PROXY_REMOVED},
                          {"pidremoved", Taken::PID_REMOVED},
                          {"junkoverpid", Taken::JUNK_OVER_PID}};
    ChildProcess clients[3];
    for (size_t i = 0; i < 3; ++i) ASSERT_TRUE(startClient(clients[i], cases[i].shortName, script));
    for (size_t i = 0; i < 3; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.shortName);
        ASSERT_TRUE(started(c.shortName));
        EXPECT_FALSE(QvlTesting::holdsFolderWatch(clients[i].pid()));
        const std::string own = std::to_string(clients[i].pid());
        switch (c.taken) {
        case Taken::PROXY_REMOVED:
            ASSERT_TRUE(std::filesystem::remove(proxyFile(c.shortName)));
            EXPECT_TRUE(QvlTesting::waitUntil(kHangDeadline,
                                              [&]() { return std::filesystem::exists(proxyFile(c.shortName)); }));
            break;
        case Taken::PID_REMOVED:
        case Taken::JUNK_OVER_PID: {
            const std::string path = pidFile(c.shortName);
            if (c.taken == Taken::PID_REMOVED) {
                ASSERT_TRUE(std::filesystem::remove(path));
            } else {
                std::filesystem::rename(writeFile("junk.pid", "junk\n"), path);
            }
            EXPECT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() {
                bool locked = false;
                return fileText(path) == own && Qvl::Platform::isFileLocked(path, locked) == 0 && locked;
            })) << fileText(path);
            break;
        }
        }
    }
    writeFile("go", "go");
    for (size_t i = 0; i < 3; ++i) {
        const std::string name = cases[i].shortName;
        ASSERT_TRUE(clients[i].waitFor(kHangDeadline)) << name;
        EXPECT_EQ(clients[i].exitStatus(), 0) << fileText(tempDir() + name + ".err");
        EXPECT_EQ(fileText(tempDir() + name + ".out"), "started\ndone\n") << name;
        EXPECT_EQ(fileText(tempDir() + name + ".err"), "") << name;
    }
}

// Where the system refuses every folder watch (the user's instances used up by other programs), a run that waits on
// b writes nothing on standard error, as it takes none: a remote run, and a script run under a name that asks b. A
// server still asks for its watch, and says once that it cannot have it.
TEST_F(WaitingClientsTest, WithoutFolderWatchesOnlyAServerSaysSo) {
    ASSERT_TRUE(startServers());
    const std::vector<std::string> unwatched = {"unwatched"};
    ChildProcess remote;
    ASSERT_TRUE(startClient(remote, "remote", writeFile("answer.qvs", "stdOut('answer ' + 6 * 7 + '\\n')\n1\n"),
                            unwatched));
    ChildProcess local;
    {
        ChildProcess::Options options;
        options.stdoutPath = tempDir() + "local.out";
        options.stderrPath = tempDir() + "local.err";
        const std::string script =
            writeFile("local.qvs", "r = eval('6 * 7', '" + kUrlB + "')\nstdOut('local ' + r + '\\n')\n");
        ASSERT_TRUE(local.spawn(QVL_PIPE_PEER, {"unwatched", QVL_PROGRAM, "-N", "local", "-f", script}, options));
    }
    ChildProcess server;
    {
        ChildProcess::Options options;
        options.stdoutPath = tempDir() + "server.out";
        options.stderrPath = tempDir() + "server.err";
        ASSERT_TRUE(server.spawn(QVL_PIPE_PEER, {"unwatched", QVL_PROGRAM, "-N", "server", "-s"}, options));
    }
    struct Case {
        const char* label;
        ChildProcess* run;
        const char* shortName;
        const char* out;
    };
    const Case cases[] = {{"remote run", &remote, "remote", "answer 42\n"}, {"script run", &local, "local", "local 42\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(c.run->waitFor(kHangDeadline));
        EXPECT_EQ(c.run->exitStatus(), 0);
        EXPECT_EQ(fileText(tempDir() + c.shortName + ".out"), c.out);
        EXPECT_EQ(fileText(tempDir() + c.shortName + ".err"), "");
    }
    ASSERT_TRUE(QvlTesting::serverPipePublished("server"));
    EXPECT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() {
        return QvlTesting::countOf(fileText(tempDir() + "server.err"), "cannot watch the pipe folder") == 1;
    })) << fileText(tempDir() + "server.err");
}

} // namespace QvlWaitingClientsTest
