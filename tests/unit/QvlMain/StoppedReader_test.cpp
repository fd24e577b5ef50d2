// A coordinator whose reader stops reading, each a real process: a client that has sent a script to a coordinator
// is stopped (SIGSTOP, as Ctrl-Z stops it) while the script's output comes back, and continued (SIGCONT). While it
// is stopped its coordinator waits for its socket without using the processor and holds at most a share of the
// bound for it: a script of main's own waits, and so does a script on another coordinator whose output main relays
// (main tells that coordinator to hold it back); once the client goes on it gets every line in order. Only what a
// producer that holds nothing back sends past the bound is dropped, with one warning, and the client's request
// ends with its own text. A client that ends while main still writes to it is the ordinary end of a client, not a
// warning. The tests assert the coordinators' CPU and memory from /proc, the answers and the logs; a deadline only
// bounds a hang.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "QvlChildProcess.h"
#include "QvlCoordinator/QvlSiblingCoordinator.h"
#include "QvlPeerStrings.h"
#include "QvlTestFixture.h"

// A namespace of its own: the folder's tests compile as one unit.
namespace stopped_reader {

using QvlTesting::ChildProcess;
using QvlTesting::countOf;
using QvlTesting::CpuWindow;
using QvlTesting::fileText;
using QvlTesting::kHangDeadline;
using QvlTesting::kIdleShare;
using QvlTesting::residentKiB;
using QvlTesting::runWarnings;
using QvlTesting::stressSize;

const std::string kPrefix = "net.quorvalen.coordinator.";
const std::string kClient = kPrefix + "client";
// What a script may have in flight for one reader before it waits, at bounds above the flow window.
constexpr size_t kInFlight = Qvl::SiblingCoordinator::FLOW_WINDOW_BYTES / 2;

class StoppedReaderTest : public QvlTesting::Fixture {
protected:
    // A server of that short name ("main" for main), running once its pipe is published; its log is <name>.err.
    bool startServer(ChildProcess& server, const std::string& shortName) {
        return QvlTesting::startPublishedServer(server, QVL_PROGRAM, shortName, tempDir());
    }
    // Main, with the configuration lines given for every coordinator of the test.
    bool startMain(ChildProcess& main, const std::string& config) {
        QvlTesting::writeCoordinatorConfig(config);
        return startServer(main, "main");
    }
    std::string logOf(const std::string& shortName) const { return fileText(tempDir() + shortName + ".err"); }

    // A client that sends the script to the server of that short name with -r; it waits for the answer as long
    // as the test may. Its output goes to <tag>.out (or to the descriptor given) and <tag>.err.
    bool startClient(ChildProcess& client, const std::string& tag, const std::string& server, const std::string& script,
                     const std::string& name = "client", int stdoutFd = -1) {
        ChildProcess::Options options;
        options.stdoutPath = tempDir() + tag + ".out";
        options.stdoutFd = stdoutFd;
        options.stderrPath = tempDir() + tag + ".err";
        const std::string timeout = std::to_string(QvlTesting::kHangDeadlineMicroseconds / 1000);
        return client.spawn(QVL_PROGRAM,
                            {"-N", name, "-o", timeout, "-r", "qvl:///" + kPrefix + server + "/default", "-f",
                             writeFile(tag + ".qvs", script)},
                            options);
    }
    std::string outOf(const std::string& tag) const { return fileText(tempDir() + tag + ".out"); }
    std::string errOf(const std::string& tag) const { return fileText(tempDir() + tag + ".err"); }
    bool exists(const std::string& name) const { return std::filesystem::exists(tempDir() + name); }

    // The served script: "first"; once the test has stopped the client and written "go", `lines` numbered lines
    // of `filler` bytes each, with the file "mark" written after the first `mark` of them and "done" after the
    // last; then the value 1.
    std::string servedScript(size_t lines, size_t filler, size_t mark) const {
        const std::string line = "stdOut('line ' + i + ' ' + f + '\\n'); i = i + 1";
        return "stdOut('first\\n')\n"
               "while (!fileExists('" + tempDir() + "go')) { yield(10) }\n"
               "f = ''\nwhile (length(f) < " + std::to_string(filler) + ") { f = f + 'x' }\n"
               "i = 0\nwhile (i < " + std::to_string(mark) + ") { " + line + " }\n"
               "writeFile('" + tempDir() + "mark', 'mark')\n"
               "while (i < " + std::to_string(lines) + ") { " + line + " }\n"
               "writeFile('" + tempDir() + "done', 'done')\n1\n";
    }
    static std::string servedLines(size_t count, size_t filler) {
        std::string lines = "first\n";
        for (size_t i = 0; i < count; ++i) lines += "line " + std::to_string(i) + " " + std::string(filler, 'x') + "\n";
        return lines;
    }

    // Starts the client ("stopped") with the script on the server, stops it once the first line is in and lets
    // the script go on; true once the file named has appeared. `meanwhile` runs over and over until then.
    bool runWithStoppedClient(ChildProcess& client, const std::string& server, const std::string& script,
                              const std::string& until, const std::function<void()>& meanwhile = [] {}) {
        if (!startClient(client, "stopped", server, script)) return false;
        if (!QvlTesting::waitUntil(kHangDeadline, [&]() { return outOf("stopped") == "first\n"; })) return false;
        client.signal(SIGSTOP);
        writeFile("go", "go");
        return QvlTesting::waitUntil(kHangDeadline, [&]() {
            meanwhile();
            return exists(until);
        });
    }
    // A coordinator comes to rest: over a measurement window it uses less than the idle share of a core. What it
    // still has to do when the test gets here (the script making its lines up to where it waits, the drop of what
    // comes) may take a while on a loaded machine; one that spins never comes to rest.
    static bool comesToRest(const ChildProcess& coordinator) { return comeToRest(coordinator, coordinator); }
    // Both come to rest, measured over the same windows.
    static bool comeToRest(const ChildProcess& one, const ChildProcess& other) {
        return QvlTesting::waitUntil(kHangDeadline, [&]() {
            const CpuWindow oneWindow(one.pid());
            const CpuWindow otherWindow(other.pid());
            QvlTesting::measurementWindow();
            return oneWindow.share() < kIdleShare && otherWindow.share() < kIdleShare;
        });
    }
    // Continues the stopped client and waits for its end.
    static bool continueToTheEnd(ChildProcess& client) {
        client.signal(SIGCONT);
        return client.waitFor(kHangDeadline);
    }
};

// Within the bound: while the client is stopped the script makes what it may have in flight for it and waits, main
// waits for its socket at next to no processor cost (it spun at 84 to 88 % of a core), and once continued the client
// gets every line in order.
TEST_F(StoppedReaderTest, WithinTheBoundAStoppedClientCostsNothingAndGetsEveryLine) {
    const size_t lines = stressSize(20000, 1000);
    // Half of what the script makes before it waits (a short line counts about 1 KiB).
    const size_t mark = std::min(lines, kInFlight / 2 / 1024);
    ChildProcess main, client;
    ASSERT_TRUE(startMain(main, ""));
    ASSERT_TRUE(runWithStoppedClient(client, "main", servedScript(lines, 0, mark), "mark")) << errOf("stopped");
    EXPECT_TRUE(comesToRest(main));
    ASSERT_TRUE(continueToTheEnd(client));
    EXPECT_EQ(client.exitStatus(), 0) << errOf("stopped");
    const std::string expected = servedLines(lines, 0);
    EXPECT_TRUE(outOf("stopped") == expected) << outOf("stopped").size() << " bytes of " << expected.size();
    EXPECT_EQ(runWarnings(logOf("main")), 0u) << logOf("main");
    EXPECT_EQ(countOf(logOf("main"), "ERROR"), 0u) << logOf("main");
}

// Past the bound, a script of main's own: it waits once main holds half the bound for the stopped client (it
// does not finish while the client is stopped), costing nothing meanwhile, main holds no more than about that
// (all of it would be several times the bound), and once continued the client gets every line in order.
TEST_F(StoppedReaderTest, PastTheBoundAScriptOfMainsOwnWaitsAndLosesNothing) {
    const size_t cap = stressSize(4096, 512) * 1024;
    const size_t filler = 1000;
    // Each line counts with its message (about 1 KiB more).
    const size_t lines = stressSize(4, 2) * cap / (filler + 1024);
    ChildProcess main, client;
    ASSERT_TRUE(startMain(main, "pipeHeldBytesPerReaderCap = " + std::to_string(cap) + "\n"));
    const long restingKiB = residentKiB(main.pid());
    // A quarter of the bound, or of the flow window when that is smaller, has been made: more than the socket takes,
    // less than the script makes before it waits.
    const size_t window = std::min(cap, static_cast<size_t>(Qvl::SiblingCoordinator::FLOW_WINDOW_BYTES));
    const size_t mark = window / 4 / (filler + 1024);
    ASSERT_TRUE(runWithStoppedClient(client, "main", servedScript(lines, filler, mark), "mark"))
        << errOf("stopped");
    EXPECT_TRUE(comesToRest(main));
    EXPECT_FALSE(exists("done"));
#ifndef QVL_SANITIZE
    // Half the bound at most, what the script makes in one slice and what the allocator keeps.
    EXPECT_LT(residentKiB(main.pid()) - restingKiB, static_cast<long>(2 * cap / 1024))
        << residentKiB(main.pid()) << " KiB, " << restingKiB << " at rest";
#else
    // The sanitizers keep freed memory for a while and add their own: only the answers are asserted there.
    (void)restingKiB;
#endif
    ASSERT_TRUE(continueToTheEnd(client));
    EXPECT_EQ(client.exitStatus(), 0) << errOf("stopped");
    EXPECT_TRUE(exists("done"));
    const std::string expected = servedLines(lines, filler);
    EXPECT_TRUE(outOf("stopped") == expected) << outOf("stopped").size() << " bytes of " << expected.size();
    EXPECT_EQ(runWarnings(logOf("main")), 0u) << logOf("main");
}

// What main relays for another coordinator: once main holds a quarter of the bound for the stopped client, it tells
// b to hold its output for the client back, and b's script waits (it does not finish while the client is stopped;
// all of it would be sixteen times the bound). Main and b come to rest and hold about that share, b serves another
// client meanwhile, and once continued the client gets every line in order, with no warning anywhere.
TEST_F(StoppedReaderTest, TheCoordinatorThatMakesRelayedOutputWaitsAndNothingIsLost) {
    const size_t cap = stressSize(1024, 384) * 1024;
    const size_t filler = 1000;
    const size_t lines = stressSize(16, 4) * cap / (filler + 1024);
    ChildProcess main, b, client, other;
    ASSERT_TRUE(startMain(main, "pipeHeldBytesPerReaderCap = " + std::to_string(cap) + "\n"));
    ASSERT_TRUE(startServer(b, "b"));
    // Another client of b, whose script writes once the test has seen b hold the stopped client's output back.
    ASSERT_TRUE(startClient(other, "other", "b",
                            "while (!fileExists('" + tempDir() + "other')) { yield(10) }\nstdOut('other\\n')\n1\n",
                            "other"));
    const long mainRestingKiB = residentKiB(main.pid());
    const long bRestingKiB = residentKiB(b.pid());
    long mainMostKiB = mainRestingKiB;
    long bMostKiB = bRestingKiB;
    const auto sample = [&]() {
        mainMostKiB = std::max(mainMostKiB, residentKiB(main.pid()));
        bMostKiB = std::max(bMostKiB, residentKiB(b.pid()));
    };
    // An eighth of the bound: less than main holds before it tells b to wait.
    ASSERT_TRUE(runWithStoppedClient(client, "b", servedScript(lines, filler, cap / 8 / (filler + 1024)), "mark", sample))
        << errOf("stopped") << logOf("main") << logOf("b");
    EXPECT_TRUE(comeToRest(main, b));
    sample();
    EXPECT_FALSE(exists("done"));
#ifndef QVL_SANITIZE
    // The quarter of the bound main holds before it tells b, what b had queued for main and sent before the
    // notice reached it, and what the allocators keep.
    EXPECT_LT(mainMostKiB - mainRestingKiB, static_cast<long>(4 * cap / 1024))
        << mainMostKiB << " KiB at most, " << mainRestingKiB << " at rest";
    // Half the bound queued for main, and what the allocator keeps.
    EXPECT_LT(bMostKiB - bRestingKiB, static_cast<long>(2 * cap / 1024))
        << bMostKiB << " KiB at most, " << bRestingKiB << " at rest";
#else
    // The sanitizers keep freed memory for a while and add their own: only the answers are asserted there.
    (void)mainMostKiB;
    (void)bMostKiB;
#endif
    // The hold is the stopped client's alone: b serves another client meanwhile.
    writeFile("other", "other");
    ASSERT_TRUE(other.waitFor(kHangDeadline));
    EXPECT_EQ(other.exitStatus(), 0) << errOf("other");
    EXPECT_EQ(outOf("other"), "other\n");
    EXPECT_FALSE(exists("done"));
    ASSERT_TRUE(continueToTheEnd(client));
    EXPECT_EQ(client.exitStatus(), 0) << errOf("stopped");
    EXPECT_TRUE(exists("done"));
    const std::string expected = servedLines(lines, filler);
    EXPECT_TRUE(outOf("stopped") == expected) << outOf("stopped").size() << " bytes of " << expected.size();
    for (const char* coordinator : {"main", "b"}) {
        EXPECT_EQ(runWarnings(logOf(coordinator)), 0u) << coordinator << ": " << logOf(coordinator);
        EXPECT_EQ(countOf(logOf(coordinator), "ERROR"), 0u) << coordinator << ": " << logOf(coordinator);
    }
}

// Past the bound, what a producer that holds nothing back sends (a peer that is no coordinator of this program):
// main holds no more than about the bound for the stopped client (all of it would be sixteen times the bound),
// drops the client's messages with one warning that names it and the bound, and the client, continued, gets the
// first lines, whole and in order. Its request, answered while the drop goes on, ends with its own text.
TEST_F(StoppedReaderTest, PastTheBoundWhatAProducerThatDoesNotHoldBackSendsIsDroppedWithOneWarning) {
    const size_t cap = stressSize(1024, 384) * 1024;
    // A packet each.
    const size_t filler = 4000;
    const size_t lines = stressSize(16, 4) * cap / filler;
    ChildProcess main, client, peer;
    ASSERT_TRUE(startMain(main, "pipeHeldBytesPerReaderCap = " + std::to_string(cap) + "\n"));
    const long restingKiB = residentKiB(main.pid());
    long mostKiB = restingKiB;
    ASSERT_TRUE(startClient(client, "stopped", "main",
                            "stdOut('first\\n')\nwhile (!fileExists('" + tempDir() + "sent')) { yield(10) }\n"
                            "writeFile('" + tempDir() + "answered', 'answered')\n1\n"));
    ASSERT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() { return outOf("stopped") == "first\n"; }));
    client.signal(SIGSTOP);
    ASSERT_TRUE(peer.spawn(QVL_PIPE_PEER, {"produce", QvlTesting::coordinatorDataFolder() + "NamedPipes/" + kPrefix + "main",
                                           kPrefix + "rawpeer", kClient, std::to_string(lines), std::to_string(filler),
                                           tempDir() + "produced"}));
    const std::string dropped =
        "messages to " + kClient + " dropped: more than " + std::to_string(cap) + " bytes were waiting for it to read";
    ASSERT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() {
        mostKiB = std::max(mostKiB, residentKiB(main.pid()));
        return exists("produced") && logOf("main").find(dropped) != std::string::npos;
    })) << logOf("main");
#ifndef QVL_SANITIZE
    // The bound, what main reads ahead and what the allocator keeps.
    EXPECT_LT(mostKiB - restingKiB, static_cast<long>(4 * cap / 1024)) << mostKiB << " KiB at most, " << restingKiB
                                                                       << " at rest";
#else
    (void)mostKiB;
#endif
    EXPECT_TRUE(comesToRest(main));
    // The script answers; a request another client sends after that is served after the answer has been relayed.
    writeFile("sent", "sent");
    ASSERT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() { return exists("answered"); }));
    ChildProcess other;
    ASSERT_TRUE(startClient(other, "other", "main", "1\n", "other"));
    ASSERT_TRUE(other.waitFor(kHangDeadline));
    EXPECT_EQ(other.exitStatus(), 0) << errOf("other");
    ASSERT_TRUE(continueToTheEnd(client));
    EXPECT_EQ(client.exitStatus(), 1);
    EXPECT_EQ(countOf(errOf("stopped"), dropped), 1u) << errOf("stopped");
    const std::string out = outOf("stopped");
    std::string all = "first\n";
    for (size_t i = 0; i < lines; ++i) all += QvlTesting::producedLine(i, filler);
    EXPECT_TRUE(all.compare(0, out.size(), out) == 0 && out.back() == '\n') << "the output is no run of first lines";
    EXPECT_LT(out.size(), all.size());
    const std::string log = logOf("main");
    EXPECT_EQ(runWarnings(log), 1u) << log;
    EXPECT_EQ(countOf(log, "WARN : in void Qvl::SiblingCoordinator::relayWithinBound"), 1u) << log;
}

// A client that ends while main still holds output for it: main's write fails (the reader has gone), which is
// a note, not a warning; what could not be delivered is dropped with the usual warning. Clients of the same name
// that run next, each on the connection main kept to the one before, are served as if nothing had happened.
TEST_F(StoppedReaderTest, AReaderThatHasGoneIsNoWriteFault) {
    const size_t lines = stressSize(2000, 400);
    // More than the socket takes, less than the script makes before it waits (a line counts about 2 KiB): main has
    // a write waiting for the client when it goes.
    const size_t mark = std::min(lines, kInFlight / (1024 + 1024) * 3 / 4);
    ChildProcess main, stopped;
    ASSERT_TRUE(startMain(main, ""));
    ASSERT_TRUE(runWithStoppedClient(stopped, "main", servedScript(lines, 1024, mark), "mark")) << errOf("stopped");
    stopped.kill();
    for (const char* tag : {"again1", "again2"}) {
        ChildProcess client;
        ASSERT_TRUE(startClient(client, tag, "main", "stdOut('again\\n')\n1\n"));
        ASSERT_TRUE(client.waitFor(kHangDeadline));
        EXPECT_EQ(client.exitStatus(), 0) << errOf(tag);
        EXPECT_EQ(outOf(tag), "again\n");
    }
    const std::string log = logOf("main");
    EXPECT_EQ(countOf(log, "WriteFile failed"), 0u) << log;
    // What main still held for the client when it went is dropped with the one warning.
    EXPECT_EQ(runWarnings(log), countOf(log, "unsent strings for")) << log;
    EXPECT_LE(countOf(log, "unsent strings for"), 1u) << log;
}

// ---- the bound per reader, at its smallest and near half a mebibyte ---------------------------------------------
//
// main and b run with a bound the configuration accepts, and b's scripts print many short lines (or lines longer
// than the bound) for -r clients of b, whose output main relays and holds back as the clients read. A producer
// that holds back loses nothing at such a bound: not at the start of b's first request (b dropped its own first
// slice of output for main, unbounded, before it knew main), not when a hold crosses a release, not for lines
// longer than the bound. A drop, which only a producer that does not hold back causes, fails the request it hit
// with exit 1 and no other.

struct BoundCase {
    const char* name;
    size_t bound;
    size_t lines;
    // The 'x's on each line.
    size_t filler;
};

// `lines` numbered lines of `filler` 'x's each, as fast as the script goes; then the value 1.
std::string linesScript(size_t lines, size_t filler) {
    return "f = ''\nif (" + std::to_string(filler) + " > 0) { f = 'x' }\n"
           "while (length(f) < " + std::to_string(filler) + ") { f = f + f }\n"
           "f = substr(f, 0, " + std::to_string(filler) + ")\n"
           "i = 0\nwhile (i < " + std::to_string(lines) + ") { stdOut('line ' + i + ' ' + f + '\\n'); i = i + 1 }\n1\n";
}
std::string expectedLines(size_t lines, size_t filler) {
    std::string text;
    for (size_t i = 0; i < lines; ++i) text += "line " + std::to_string(i) + " " + std::string(filler, 'x') + "\n";
    return text;
}

class ReaderBoundTest : public StoppedReaderTest, public ::testing::WithParamInterface<BoundCase> {
protected:
    // Main with the bound for every coordinator of the test (0: the default), and b.
    bool startServers(ChildProcess& main, ChildProcess& b, size_t bound) {
        return startMain(main, bound == 0 ? "" : "pipeHeldBytesPerReaderCap = " + std::to_string(bound) + "\n") &&
               startServer(b, "b");
    }
    void expectNoWarningOrError() const {
        for (const char* coordinator : {"main", "b"}) {
            EXPECT_EQ(runWarnings(logOf(coordinator)), 0u) << coordinator << ": " << logOf(coordinator);
            EXPECT_EQ(countOf(logOf(coordinator), "ERROR"), 0u) << coordinator << ": " << logOf(coordinator);
        }
    }
    // A reader of about 20 KB a second: 1 KiB, then 50 ms, until the end of its input, into the file; once the file
    // `fastPath` exists (when one is named), as fast as it can. `input` is the read end of a pipe whose write end
    // `writeEnd` the reader lets go of.
    static bool startSlowReader(ChildProcess& reader, int input, int writeEnd, const std::string& path,
                                const std::string& fastPath) {
        return reader.fork([input, writeEnd, path, fastPath]() {
            ::close(writeEnd);
            std::ofstream out(path, std::ios::binary);
            char buffer[1024];
            bool fast = false;
            for (;;) {
                const ssize_t got = ::read(input, buffer, sizeof buffer);
                if (got < 0 && errno == EINTR) continue;
                if (got <= 0) break;
                out.write(buffer, got);
                out.flush();
                if (!fast && !fastPath.empty()) fast = std::filesystem::exists(fastPath);
                if (!fast) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            return 0;
        });
    }
#ifndef QVL_SANITIZE
    static constexpr int kReaders = 3;
#else
    // Every process start costs about half a second of processor under the sanitizers: two readers still make main
    // hold b back for several readers at once.
    static constexpr int kReaders = 2;
#endif
    // kReaders clients of b (three; two under the sanitizers), each printing `lines` lines of `filler` 'x's to a
    // pipe of one page that a slow reader reads (reader<k>.read), fast once the file "fast" exists.
    void startSlowClients(ChildProcess (&clients)[kReaders], ChildProcess (&readers)[kReaders], size_t lines,
                          size_t filler) {
        for (int k = 0; k < kReaders; ++k) {
            int ends[2];
            ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
            // One page: the client waits for its reader almost at once.
            ::fcntl(ends[1], F_SETPIPE_SZ, 4096);
            const std::string tag = "reader" + std::to_string(k);
            const bool started =
                startSlowReader(readers[k], ends[0], ends[1], tempDir() + tag + ".read", tempDir() + "fast") &&
                startClient(clients[k], tag, "b", linesScript(lines, filler), "client" + std::to_string(k), ends[1]);
            ::close(ends[0]);
            ::close(ends[1]);
            ASSERT_TRUE(started);
        }
    }
    // Each client ends with 0, and its reader has read every line in order.
    void expectEveryLineRead(ChildProcess (&clients)[kReaders], ChildProcess (&readers)[kReaders], size_t lines,
                             size_t filler) {
        const std::string expected = expectedLines(lines, filler);
        for (int k = 0; k < kReaders; ++k) {
            const std::string tag = "reader" + std::to_string(k);
            SCOPED_TRACE(tag);
            ASSERT_TRUE(clients[k].waitFor(kHangDeadline));
            ASSERT_TRUE(readers[k].waitFor(kHangDeadline));
            EXPECT_EQ(clients[k].exitStatus(), 0) << errOf(tag);
            const std::string read = fileText(tempDir() + tag + ".read");
            EXPECT_TRUE(read == expected) << read.size() << " bytes of " << expected.size();
        }
    }
};

class TwoRequestsTest : public ReaderBoundTest {};
class SlowReadersTest : public ReaderBoundTest {};
class FloodedReadersTest : public ReaderBoundTest {};

// Two requests in a row, each a client of the same name writing to a file: both get every line in order and end
// with 0, and neither main nor b warns (before: request 1 lost 507 to 1,014 lines, 4 of 12 runs with exit 0; lines
// longer than the bound were all lost, exit 0).
TEST_P(TwoRequestsTest, InARowLoseNothing) {
    const BoundCase& c = GetParam();
    ChildProcess main, b;
    ASSERT_TRUE(startServers(main, b, c.bound));
    const std::string expected = expectedLines(c.lines, c.filler);
    for (const char* tag : {"first", "second"}) {
        SCOPED_TRACE(tag);
        ChildProcess client;
        ASSERT_TRUE(startClient(client, tag, "b", linesScript(c.lines, c.filler)));
        ASSERT_TRUE(client.waitFor(kHangDeadline));
        EXPECT_EQ(client.exitStatus(), 0) << errOf(tag);
        const std::string out = outOf(tag);
        EXPECT_TRUE(out == expected) << out.size() << " bytes of " << expected.size();
    }
    expectNoWarningOrError();
}

// Three clients of b at once, each read at about 20 KB a second through a pipe of one page: main holds b back for
// each of them over and over, and each gets every line in order, with exit 0 (before: at 512 KiB about 505 lines of
// one reader were lost, and its request ended with 0).
TEST_P(SlowReadersTest, AtOnceLoseNothing) {
    const BoundCase& c = GetParam();
    // The readers take 20 KB a second: a few seconds' worth.
    ChildProcess main, b;
    ASSERT_TRUE(startServers(main, b, c.bound));
    ChildProcess clients[kReaders], readers[kReaders];
    startSlowClients(clients, readers, c.lines, c.filler);
    if (HasFatalFailure()) return;
    expectEveryLineRead(clients, readers, c.lines, c.filler);
    expectNoWarningOrError();
}

// Two clients of b on a slowed main and b: both share one processor with a loop that never rests. One client's
// standard output is read by a slow reader (about 20 KB a second through a pipe of one page), so that main holds b
// back for it over and over; the other's is a file. b's scripts for the two readers wait for room on b's one
// connection to main and take it in turn (TaskWaitListTest shows the order): each reader gets every line, in order,
// and both requests end with 0. Before, the script that ran first after the room freed took all of it, over and
// over, and the other reader's request starved (two slow readers under the sanitizers, main and b on one core
// beside a busy loop: it got 252 to 771 lines of 20,000 and timed out, 3 runs of 3).
class ReadersOfASlowedCoordinatorTest : public ReaderBoundTest {};

TEST_F(ReadersOfASlowedCoordinatorTest, EachGetsEveryLine) {
    const size_t lines = stressSize(3000, 200);
    ChildProcess main, b, busy;
    ASSERT_TRUE(startMain(main, ""));
    ASSERT_TRUE(startServer(b, "b"));
    // Main, b and the busy loop on the last processor this test may use.
    cpu_set_t allowed;
    ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
    int cpu = CPU_SETSIZE - 1;
    while (cpu > 0 && !CPU_ISSET(cpu, &allowed)) --cpu;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    ASSERT_TRUE(busy.fork([]() {
        for (;;) asm volatile("" ::: "memory");
        return 0;
    }));
    for (const ChildProcess* process : {&busy, &main, &b}) {
        ASSERT_EQ(::sched_setaffinity(process->pid(), sizeof one, &one), 0);
    }
    const std::string script = "while (!fileExists('" + tempDir() + "go')) { yield(10) }\n" + linesScript(lines, 0);
    ChildProcess slowClient, slowReader, fastClient;
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    ::fcntl(ends[1], F_SETPIPE_SZ, 4096);
    const bool started = startSlowReader(slowReader, ends[0], ends[1], tempDir() + "slow.read", "") &&
                         startClient(slowClient, "slow", "b", script, "slow", ends[1]);
    ::close(ends[0]);
    ::close(ends[1]);
    ASSERT_TRUE(started);
    ASSERT_TRUE(startClient(fastClient, "fast", "b", script, "fast"));
    writeFile("go", "go");
    const std::string expected = expectedLines(lines, 0);
    ASSERT_TRUE(fastClient.waitFor(kHangDeadline));
    EXPECT_EQ(fastClient.exitStatus(), 0) << errOf("fast");
    EXPECT_TRUE(outOf("fast") == expected) << outOf("fast").size() << " bytes of " << expected.size();
    ASSERT_TRUE(slowClient.waitFor(kHangDeadline));
    ASSERT_TRUE(slowReader.waitFor(kHangDeadline));
    EXPECT_EQ(slowClient.exitStatus(), 0) << errOf("slow");
    const std::string read = fileText(tempDir() + "slow.read");
    EXPECT_TRUE(read == expected) << read.size() << " bytes of " << expected.size();
    busy.kill();
    expectNoWarningOrError();
}

// While b floods three slow clients as fast as its scripts go, small evals of other clients on b answer at once,
// from the first moment: their answers come on b's one connection to main, behind what b has in flight for the
// slow readers, and that is little. What the program controls is that: what b holds for main, all of which is ahead
// of an answer, shows in b's memory. The evals' times are no measure of it: on a loaded machine the start of a client
// alone took up to a second, and an eval of b up to 5.5 times as long as the same eval, started at the same moment,
// of a coordinator that served nothing else. Main holds little for each slow reader, and each reader, sped up
// afterwards, gets every line in order. Before: with the default bound b queued up to 32 MiB for main (19 MB of its
// memory) and the answers waited behind it, up to 1.1 s here, and seconds on a more loaded machine or under the
// sanitizers; main held 23 MB for each reader at this size (47 MB once a reader is held for long).
TEST_P(FloodedReadersTest, ASmallEvalAnswersAtOnceAndEveryLineComes) {
    const BoundCase& c = GetParam();
    ChildProcess main, b;
    ASSERT_TRUE(startServers(main, b, c.bound));
    const long mainRestingKiB = residentKiB(main.pid());
    const long bRestingKiB = residentKiB(b.pid());
    ChildProcess clients[kReaders], readers[kReaders];
    startSlowClients(clients, readers, c.lines, c.filler);
    if (HasFatalFailure()) return;
    // The flood has begun: each reader has its first lines.
    ASSERT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() {
        for (int k = 0; k < kReaders; ++k) {
            if (fileText(tempDir() + "reader" + std::to_string(k) + ".read").empty()) return false;
        }
        return true;
    }));
    // One under the sanitizers, where each start of a client takes about a second.
    const int evals = static_cast<int>(stressSize(3, 1));
    for (int e = 0; e < evals; ++e) {
        const std::string tag = "eval" + std::to_string(e);
        SCOPED_TRACE(tag);
        ChildProcess eval;
        ASSERT_TRUE(startClient(eval, tag, "b", "x = 1\n", tag));
        ASSERT_TRUE(eval.waitFor(kHangDeadline));
        EXPECT_EQ(eval.exitStatus(), 0) << errOf(tag);
    }
#ifndef QVL_SANITIZE
    EXPECT_TRUE(clients[0].running()) << "the flood ended before the evals";
#endif
    writeFile("fast", "fast");
    expectEveryLineRead(clients, readers, c.lines, c.filler);
#ifndef QVL_SANITIZE
    // What main held for the three readers and b for main at most (what waited ahead of the evals' answers), over
    // their start: 1 to 3 MB and under 1 MB with what the allocators keep, against 69 to 73 MB and 19 MB before.
    EXPECT_LT(QvlTesting::peakResidentKiB(main.pid()) - mainRestingKiB, 8 * 1024)
        << QvlTesting::peakResidentKiB(main.pid()) << " KiB at most, " << mainRestingKiB << " at rest";
    EXPECT_LT(QvlTesting::peakResidentKiB(b.pid()) - bRestingKiB, 8 * 1024)
        << QvlTesting::peakResidentKiB(b.pid()) << " KiB at most, " << bRestingKiB << " at rest";
#else
    (void)mainRestingKiB;
    (void)bRestingKiB;
#endif
    expectNoWarningOrError();
}

// The smallest bound the configuration accepts, one near half a mebibyte, and lines longer than the smallest bound
// (each one message that counts more than the bound by itself).
INSTANTIATE_TEST_SUITE_P(
    Bounds, TwoRequestsTest,
    ::testing::Values(BoundCase{"smallest", 384 * 1024, stressSize(30000, 500), 0},
                      BoundCase{"halfMebibyte", 512 * 1024, stressSize(30000, 800), 0},
                      BoundCase{"linesLongerThanTheBound", 384 * 1024, stressSize(24, 3), 400 * 1024}),
    [](const ::testing::TestParamInfo<BoundCase>& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(
    Bounds, SlowReadersTest,
    ::testing::Values(BoundCase{"smallest", 384 * 1024, stressSize(3000, 500), 0}
#ifndef QVL_SANITIZE
                      // Under the sanitizers the smallest bound alone: the paths are the same.
                      ,
                      BoundCase{"halfMebibyte", 512 * 1024, stressSize(3000, 500), 0}
#endif
                      ),
    [](const ::testing::TestParamInfo<BoundCase>& info) { return std::string(info.param.name); });
// The default bound, and the smallest.
INSTANTIATE_TEST_SUITE_P(
    Bounds, FloodedReadersTest,
    ::testing::Values(BoundCase{"defaultBound", 0, stressSize(30000, 500), 0},
                      BoundCase{"smallest", 384 * 1024, stressSize(30000, 500), 0}),
    [](const ::testing::TestParamInfo<BoundCase>& info) { return std::string(info.param.name); });

// ---- a drop ---------------------------------------------------------------------------------------------------
//
// A drop at the smallest bound: producers that hold nothing back (peers that are no coordinator of this program)
// flood a stopped client of b past the bound. The request of that client, answered by b while the drop goes on, ends
// with exit 1 and the text; another client of b served meanwhile gets every line with 0, and so does the next client
// of the same name as the one that lost lines. Main warns once, and the drop lasts until the client has read: before
// that, only what was in flight for it when the drop began reaches it, so that it gets "first" and then of each
// producer its first lines, in order, and nothing of what came later.
//
// Eight producers (four under the sanitizers) fill main's socket while main is stopped (as a loaded machine
// deschedules it), so that main's first intake pass after it goes on takes the queue for the client past the bound
// before a line is written to the client, whose socket then holds nothing unread. Before, that alone ended the drop:
// the client, which never read, got a line from the middle of the flood after "first" (the 17th of one producer, say),
// and main warned of two to four drops in the same second. With main's slice of 200 ms that was every run (10 of 10
// on two cores), with the default slice 5 of 20 on two cores; one producer on a running main, 3 of 60 runs on two
// quiet cores.

struct DropCase {
    const char* name;
    int producers;
    // Main is stopped while the producers fill its socket, until each of them waits for it to make room.
    bool mainStopped;
    // Main's slice (0: the default): a long one lets one intake pass take all that waits.
    int64_t mainSliceMicroseconds;
};

class StoppedReaderDropTest : public StoppedReaderTest, public ::testing::WithParamInterface<DropCase> {
protected:
    static constexpr size_t kBound = 384 * 1024;
    // A packet each; producer k sends lines of kFiller + k 'y's, so that each line tells its producer.
    static constexpr size_t kFiller = 4000;

    // The lines each producer sends: sixteen times the bound together (four under the sanitizers), and on a stopped
    // main at least twice what a socket takes before its writer waits (the system's default send buffer).
    static size_t producerLines(const DropCase& c) {
        size_t lines = stressSize(16, 4) * kBound / kFiller / static_cast<size_t>(c.producers);
        if (c.mainStopped) {
            size_t socketBytes = 212992;
            std::ifstream("/proc/sys/net/core/wmem_default") >> socketBytes;
            lines = std::max(lines, 2 * socketBytes / kFiller + 16);
        }
        return lines;
    }

    // Empty when `out` is "first" and then, of each producer, its first lines in order (its lines are
    // producedLine(number, kFiller + k)); else what is wrong.
    static std::string notFirstLinesOfEach(const std::string& out, int producers, size_t lines) {
        if (out.compare(0, 6, "first\n") != 0) return "no first line: " + out.substr(0, 100);
        std::vector<size_t> next(static_cast<size_t>(producers), 0);
        for (size_t at = 6; at < out.size();) {
            const size_t end = out.find('\n', at);
            if (end == std::string::npos) return "a cut line at byte " + std::to_string(at);
            const std::string line = out.substr(at, end + 1 - at);
            at = end + 1;
            // The line's length tells its producer.
            const size_t shortest = QvlTesting::producedLine(0, kFiller).size();
            const size_t producer = line.size() >= shortest ? line.size() - shortest : SIZE_MAX;
            if (producer >= next.size()) return "a line of no producer: " + line.substr(0, 40);
            size_t& expected = next[producer];
            if (expected >= lines || line != QvlTesting::producedLine(expected, kFiller + producer)) {
                return "producer " + std::to_string(producer) + ": " + line.substr(0, 12) + " where line " +
                       std::to_string(expected) + " was due";
            }
            ++expected;
        }
        return "";
    }
};

TEST_P(StoppedReaderDropTest, ADropFailsTheRequestItHitAndNoOther) {
    const DropCase& c = GetParam();
    const size_t lines = producerLines(c);
    const size_t otherLines = stressSize(4000, 200);
    ChildProcess main, b, stopped, other;
    std::vector<ChildProcess> peers(static_cast<size_t>(c.producers));
    std::string config = "pipeHeldBytesPerReaderCap = " + std::to_string(kBound) + "\n";
    if (c.mainSliceMicroseconds != 0) {
        config += "[config." + kPrefix + "main]\ninternalCoordinatorTimesliceMicroseconds = " +
                  std::to_string(c.mainSliceMicroseconds) + "\n";
    }
    ASSERT_TRUE(startMain(main, config));
    ASSERT_TRUE(startServer(b, "b"));
    ASSERT_TRUE(startClient(stopped, "stopped", "b",
                            "stdOut('first\\n')\nwhile (!fileExists('" + tempDir() + "sent')) { yield(10) }\n"
                            "stdOut('after\\n')\nwriteFile('" + tempDir() + "answered', 'answered')\n1\n"));
    ASSERT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() { return outOf("stopped") == "first\n"; }));
    stopped.signal(SIGSTOP);
    if (c.mainStopped) main.signal(SIGSTOP);
    const auto produced = [&](int k) { return tempDir() + "produced" + std::to_string(k); };
    for (int k = 0; k < c.producers; ++k) {
        ASSERT_TRUE(peers[static_cast<size_t>(k)].spawn(
            QVL_PIPE_PEER, {"produce", QvlTesting::coordinatorDataFolder() + "NamedPipes/" + kPrefix + "main",
                            kPrefix + "rawpeer" + std::to_string(k), kClient, std::to_string(lines),
                            std::to_string(kFiller + static_cast<size_t>(k)), produced(k)}));
    }
    if (c.mainStopped) {
        // Each producer waits for main to make room: main's socket holds what each could send.
        ASSERT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() {
            for (int k = 0; k < c.producers; ++k) {
                if (!std::filesystem::exists(produced(k) + ".full")) return false;
            }
            return true;
        }));
        main.signal(SIGCONT);
    }
    const std::string dropped = "messages to " + kClient + " dropped: more than " + std::to_string(kBound) +
                                " bytes were waiting for it to read";
    ASSERT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() {
        for (int k = 0; k < c.producers; ++k) {
            if (!std::filesystem::exists(produced(k))) return false;
        }
        return logOf("main").find(dropped) != std::string::npos;
    })) << logOf("main");
    // b answers the stopped client's request while main drops what comes for it: the client has read nothing since.
    writeFile("sent", "sent");
    ASSERT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() { return exists("answered"); }));
    // Another client of b, meanwhile: whole.
    ASSERT_TRUE(startClient(other, "other", "b", linesScript(otherLines, 0), "other"));
    ASSERT_TRUE(other.waitFor(kHangDeadline));
    EXPECT_EQ(other.exitStatus(), 0) << errOf("other");
    EXPECT_TRUE(outOf("other") == expectedLines(otherLines, 0)) << outOf("other").size() << " bytes";
    ASSERT_TRUE(continueToTheEnd(stopped));
    EXPECT_EQ(stopped.exitStatus(), 1);
    EXPECT_EQ(countOf(errOf("stopped"), dropped), 1u) << errOf("stopped");
    const std::string out = outOf("stopped");
    EXPECT_EQ(notFirstLinesOfEach(out, c.producers, lines), "");
    EXPECT_EQ(countOf(out, "after"), 0u);
    // The next client of that name: whole.
    ChildProcess again;
    ASSERT_TRUE(startClient(again, "again", "b", linesScript(otherLines, 0)));
    ASSERT_TRUE(again.waitFor(kHangDeadline));
    EXPECT_EQ(again.exitStatus(), 0) << errOf("again");
    EXPECT_TRUE(outOf("again") == expectedLines(otherLines, 0)) << outOf("again").size() << " bytes";
    // One warning of the drop, main's; b, which holds back, drops nothing.
    const std::string dropWarning = "WARN : in void Qvl::SiblingCoordinator::relayWithinBound";
    EXPECT_EQ(countOf(logOf("main"), dropWarning), 1u) << logOf("main");
    EXPECT_EQ(countOf(logOf("b"), dropWarning), 0u) << logOf("b");
}

// Each start of a process costs about half a second of processor under the sanitizers: there four producers, which
// still hold more than the bound for main, and the long slices alone (the paths are the same).
constexpr int kManyProducers = static_cast<int>(stressSize(8, 4));
INSTANTIATE_TEST_SUITE_P(
    Producers, StoppedReaderDropTest,
    ::testing::Values(DropCase{"oneProducer", 1, false, 0},
#ifndef QVL_SANITIZE
                      DropCase{"manyProducersOnAStoppedMain", kManyProducers, true, 0},
#endif
                      DropCase{"manyProducersOnAStoppedMainWithLongSlices", kManyProducers, true, 200000}),
    [](const ::testing::TestParamInfo<DropCase>& info) { return std::string(info.param.name); });

} // namespace stopped_reader
