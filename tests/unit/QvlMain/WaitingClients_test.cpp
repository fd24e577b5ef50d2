// Clients waiting side by side on one coordinator, through the real program: a waiting client looks at nothing of
// the other coordinators (it reads no file of theirs, however many wait beside it), takes no folder watch of the
// user's few, writes nothing on standard error where none can be had, and still keeps its own proxy and pid files
// written when they are taken from outside. Each test starts its own main and b; every wait is on a file's
// arrival or a process's end, bounded by the hang deadline.
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "QvlChildProcess.h"
#include "QvlCoordinator/QvlInternalCoordinator.h"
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

// The processes the process holds a pidfd of (the watches of their ends), by its descriptor: each descriptor whose
// /proc/<pid>/fdinfo entry names a process ("Pid:").
std::map<int, long long> processWatches(pid_t pid) {
    std::map<int, long long> watches;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fdinfo", error)) {
        std::ifstream info(entry.path());
        for (std::string line; std::getline(info, line);) {
            if (line.rfind("Pid:", 0) == 0) {
                watches[std::atoi(entry.path().filename().c_str())] = std::atoll(line.c_str() + 4);
            }
        }
    }
    return watches;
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
    // A window of at least 50 scan intervals to count a run's wake-ups over (one or more measurement windows), so
    // that a run that woke at each scan interval woke many more times than one at rest, even where the window still
    // holds the scan intervals just after its request, in which it looks at its own files at each of them: their
    // wake-ups are allowed beside those of its rest. Its length.
    static std::chrono::steady_clock::duration restWindow() {
        const auto from = std::chrono::steady_clock::now();
        do {
            QvlTesting::measurementWindow();
        } while (std::chrono::steady_clock::now() - from < 50 * kScanInterval);
        return std::chrono::steady_clock::now() - from;
    }
    static constexpr long long kSearchScans = Qvl::InternalCoordinator::kRequesterSearchScans;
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
// junk file nobody holds renamed over its pid file, each is written again while it waits (at rest, at its next look),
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
    // Each file is taken while its client waits at rest, all three before the first is looked for: a client at rest
    // looks at its files seldom, and the three wait for their looks side by side.
    for (size_t i = 0; i < 3; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.shortName);
        ASSERT_TRUE(started(c.shortName));
        EXPECT_FALSE(QvlTesting::holdsFolderWatch(clients[i].pid()));
        switch (c.taken) {
        case Taken::PROXY_REMOVED: ASSERT_TRUE(std::filesystem::remove(proxyFile(c.shortName))); break;
        case Taken::PID_REMOVED: ASSERT_TRUE(std::filesystem::remove(pidFile(c.shortName))); break;
        case Taken::JUNK_OVER_PID:
            std::filesystem::rename(writeFile("junk.pid", "junk\n"), pidFile(c.shortName));
            break;
        }
    }
    for (size_t i = 0; i < 3; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.shortName);
        if (c.taken == Taken::PROXY_REMOVED) {
            EXPECT_TRUE(QvlTesting::waitUntil(kHangDeadline,
                                              [&]() { return std::filesystem::exists(proxyFile(c.shortName)); }));
            continue;
        }
        const std::string path = pidFile(c.shortName);
        const std::string own = std::to_string(clients[i].pid());
        EXPECT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() {
            bool locked = false;
            return fileText(path) == own && Qvl::Platform::isFileLocked(path, locked) == 0 && locked;
        })) << fileText(path);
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

// A run waiting at rest wakes for what it waits for, not at each scan interval for the look at its own files: over
// the window (50 scan intervals) a remote run and a script run that waits for an eval on b
// each wake a few times, where one that woke for that look at each scan interval woke and read at each of them. Once
// main has brought the run a line (its connection to the run kept), the look comes once a hundred scan intervals;
// before that (the script on b has written nothing), twice within the time that a message of main waits for a
// missing proxy file (half of maxWaitPipeReappearMicroseconds, 1 s by default). Only for a few scan intervals after
// its request does it look once a scan interval (b looks for its pid file then), which the window may still hold.
// Each is answered once b's scripts go on.
TEST_F(WaitingClientsTest, AWaitingClientAtRestWakesSeldomForItsOwnFiles) {
    ASSERT_TRUE(startServers());
    const std::string waitOnB = "while (!fileExists('" + goFile() + "')) { yield(10) }; 42";
    const std::string hang = std::to_string(QvlTesting::kHangDeadlineMicroseconds / 1000);
    // A script run whose eval on b runs `remote`, then prints the answer.
    const auto evalOnB = [&](const std::string& name, const std::string& remote) {
        return writeFile(name + ".qvs", "r = eval(\"" + remote + "\", '" + kUrlB + "', " + hang +
                                            ")\nstdOut('r=' + r + '\\n')\n");
    };
    const std::string begun = tempDir() + "begun";
    constexpr std::chrono::microseconds kConnectedRest =
        Qvl::InternalCoordinator::kOwnFilesRestLookScans * kScanInterval;
    constexpr std::chrono::microseconds kUnconnectedRest{500000};
    struct Case {
        const char* label;
        const char* shortName;
        std::vector<std::string> arguments;
        std::chrono::microseconds rest;
        const char* out;
    };
    const Case cases[] = {
        {"remote run", "remote", {"-f", waitingScript(), "-r", kUrlB}, kConnectedRest, "started\ndone\n"},
        {"script run", "local", {"-f", evalOnB("local", "stdOut('started\\\\n'); " + waitOnB)}, kConnectedRest,
         "started\nr=42\n"},
        {"script run, nothing brought yet",
         "silent",
         {"-f", evalOnB("silent", "writeFile('" + begun + "', 'x'); " + waitOnB)},
         kUnconnectedRest,
         "r=42\n"},
    };
    constexpr size_t kCases = std::size(cases);
    ChildProcess runs[kCases];
    for (size_t i = 0; i < kCases; ++i) {
        ChildProcess::Options options;
        options.stdoutPath = tempDir() + cases[i].shortName + ".out";
        options.stderrPath = tempDir() + cases[i].shortName + ".err";
        std::vector<std::string> arguments = {"-N", cases[i].shortName};
        arguments.insert(arguments.end(), cases[i].arguments.begin(), cases[i].arguments.end());
        ASSERT_TRUE(runs[i].spawn(QVL_PROGRAM, arguments, options)) << cases[i].label;
    }
    ASSERT_TRUE(started("remote")) << fileText(tempDir() + "remote.err");
    ASSERT_TRUE(started("local")) << fileText(tempDir() + "local.err");
    ASSERT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() { return std::filesystem::exists(begun); }))
        << fileText(tempDir() + "silent.err");

    // The window is what is measured, not a wait for an event.
    long long wokeBefore[kCases], readBefore[kCases];
    for (size_t i = 0; i < kCases; ++i) {
        wokeBefore[i] = QvlTesting::voluntarySwitches(runs[i].pid());
        readBefore[i] = QvlTesting::readCalls(runs[i].pid());
        ASSERT_GE(wokeBefore[i], 0);
        ASSERT_GE(readBefore[i], 0);
    }
    const auto window = restWindow();
    const long long intervals = window / kScanInterval;
    for (size_t i = 0; i < kCases; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.label);
        // Its looks over the window, those just after its request and one at the window's start, with room to spare;
        // one look a scan interval is many more.
        const long long allowed = window / c.rest + kSearchScans + 4;
        ASSERT_GT(intervals, 2 * allowed);
        const long long woke = QvlTesting::voluntarySwitches(runs[i].pid()) - wokeBefore[i];
        const long long reads = QvlTesting::readCalls(runs[i].pid()) - readBefore[i];
        EXPECT_LE(woke, allowed) << "woke " << woke << " times at rest in " << intervals << " scan intervals";
        EXPECT_LE(reads, allowed) << reads << " read calls at rest in " << intervals << " scan intervals";
    }

    writeFile("go", "go");
    for (size_t i = 0; i < kCases; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(runs[i].waitFor(kHangDeadline));
        EXPECT_EQ(runs[i].exitStatus(), 0) << fileText(tempDir() + c.shortName + ".err");
        EXPECT_EQ(fileText(tempDir() + c.shortName + ".out"), c.out);
        EXPECT_EQ(fileText(tempDir() + c.shortName + ".err"), "");
    }
}

// A client whose b is killed while main is stopped: it learns of b's end at once (b's process is watched), asks main to
// tell when nothing more of b can come, and waits for main's word at rest, not looking at anything at each scan
// interval (a thousand clients that did so while main answered them one by one held main back). Once main goes on,
// the client is told.
TEST_F(WaitingClientsTest, AClientWaitsForMainsWordOnAnEndedBAtRest) {
    ASSERT_TRUE(startServers());
    ChildProcess client;
    ASSERT_TRUE(startClient(client, "told", waitingScript()));
    ASSERT_TRUE(started("told")) << fileText(tempDir() + "told.err");
    fMain.signal(SIGSTOP);
    fB.kill();
    ASSERT_TRUE(fB.waitFor(kHangDeadline));

    // The window is what is measured, not a wait for an event. It begins as b has ended, and holds the client's
    // own steps after that end (a wake-up, the question to main) and, when it comes early, its first scan intervals
    // after its request.
    const long long before = QvlTesting::voluntarySwitches(client.pid());
    ASSERT_GE(before, 0);
    const auto window = restWindow();
    const long long woke = QvlTesting::voluntarySwitches(client.pid()) - before;
    const long long intervals = window / kScanInterval;
    const long long allowed = kSearchScans + 6;
    ASSERT_GT(intervals, 2 * allowed);
    EXPECT_LE(woke, allowed) << "woke " << woke << " times in " << intervals << " scan intervals";
    EXPECT_TRUE(client.running());

    fMain.signal(SIGCONT);
    ASSERT_TRUE(client.waitFor(kHangDeadline));
    EXPECT_EQ(client.exitStatus(), 1);
    EXPECT_EQ(QvlTesting::countOf(fileText(tempDir() + "told.err"),
                                  "coordinator net.quorvalen.coordinator.b ended before answering"),
              1u)
        << fileText(tempDir() + "told.err");
    EXPECT_EQ(fileText(tempDir() + "told.out"), "started\n");
}

// A run that sends one request after another to b watches b's process once for them all: after the first request
// has been answered the run still holds the watch of b (a pidfd), and after twenty more it holds that same one and no
// other of b (one watch opened and closed for each request cost several system calls a request). Main, which
// carries the requests, is watched once too.
TEST_F(WaitingClientsTest, RequestsToOneCoordinatorWatchItOnce) {
    ASSERT_TRUE(startServers());
    const std::string go = tempDir() + "go";
    const std::string script = writeFile(
        "asker.qvs", "eval('x = 1', '" + kUrlB + "')\nstdOut('one\\n')\nwhile (!fileExists('" + go +
                         "1')) { yield(10) }\ni = 0\nwhile (i < 20) { eval('x = 1', '" + kUrlB +
                         "'); i = i + 1 }\nstdOut('many\\n')\nwhile (!fileExists('" + go + "2')) { yield(10) }\n");
    ChildProcess asker;
    ChildProcess::Options options;
    options.stdoutPath = tempDir() + "asker.out";
    options.stderrPath = tempDir() + "asker.err";
    ASSERT_TRUE(asker.spawn(QVL_PROGRAM, {"-N", "asker", "-f", script}, options));
    // The descriptors that watch that process.
    const auto watchesOf = [&](long long processId) {
        std::vector<int> found;
        for (const auto& [fd, watched] : processWatches(asker.pid())) {
            if (watched == processId) found.push_back(fd);
        }
        return found;
    };
    const std::string out = tempDir() + "asker.out";
    ASSERT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() { return fileText(out) == "one\n"; }))
        << fileText(tempDir() + "asker.err");
    const std::vector<int> afterOne = watchesOf(fB.pid());
    const std::vector<int> mainAfterOne = watchesOf(fMain.pid());
    EXPECT_EQ(afterOne.size(), 1u) << "watches of b after one request";
    EXPECT_EQ(mainAfterOne.size(), 1u) << "watches of main after one request";

    writeFile("go1", "go");
    ASSERT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() { return fileText(out) == "one\nmany\n"; }))
        << fileText(tempDir() + "asker.err");
    EXPECT_EQ(watchesOf(fB.pid()), afterOne) << "watches of b after twenty more";
    EXPECT_EQ(watchesOf(fMain.pid()), mainAfterOne) << "watches of main after twenty more";

    writeFile("go2", "go");
    ASSERT_TRUE(asker.waitFor(kHangDeadline));
    EXPECT_EQ(asker.exitStatus(), 0) << fileText(tempDir() + "asker.err");
    EXPECT_EQ(fileText(tempDir() + "asker.err"), "");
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
