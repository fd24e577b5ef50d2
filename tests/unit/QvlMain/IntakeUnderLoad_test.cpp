// A main coordinator under load and abuse from a peer, each a real process: floods of empty and garbage lines,
// a stalled partial string, writers holding large partial strings, idle and silent connections, descriptors
// exhausted, connections of another user, a termination signal over a backlog. The tests assert the
// coordinator's answers, the lines of its log, its CPU time, descriptors and resident memory from /proc. A
// deadline only bounds a hang; a CPU figure is compared with the wall time of the same window, never with a
// fixed speed.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "QvlChildProcess.h"
#include "QvlTestFixture.h"

// A namespace of its own: the folder's tests compile as one unit.
namespace intake_under_load {

using QvlTesting::ChildProcess;
using QvlTesting::countOf;
using QvlTesting::CpuWindow;
using QvlTesting::kHangDeadline;
using QvlTesting::kIdleShare;
using QvlTesting::measurementWindow;
using QvlTesting::residentKiB;
using QvlTesting::stressSize;
using Clock = std::chrono::steady_clock;

const std::string kMain = "net.quorvalen.coordinator.main";
const std::string kUrlMain = "qvl:///" + kMain + "/default";

using QvlTesting::fileText;

size_t openDescriptors(pid_t pid) {
    size_t count = 0;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
        ++count;
    return count;
}

class IntakeUnderLoadTest : public QvlTesting::Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        fPipePath = dataFolder() + "NamedPipes/" + kMain;
    }

    std::string dataFolder() const { return QvlTesting::coordinatorDataFolder(); }

    void writeConfig(const std::string& extra) const { QvlTesting::writeCoordinatorConfig(extra); }

    // The main coordinator as a server, running once its pipe is published; its log goes to a file.
    bool startMain(ChildProcess& main, const std::string& extraConfig = "") {
        writeConfig(extraConfig);
        fMainLog = tempDir() + "main.err";
        ChildProcess::Options options;
        options.stdoutPath = tempDir() + "main.out";
        options.stderrPath = fMainLog;
        if (!main.spawn(QVL_PROGRAM, {"-s"}, options)) return false;
        return QvlTesting::waitUntil(kHangDeadline, [&]() { return std::filesystem::exists(fPipePath); });
    }
    std::string mainLog() const { return fileText(fMainLog); }

    // A peer process with the arguments after its mode and the pipe; READY is its last argument.
    bool startPeer(ChildProcess& peer, const std::string& mode, const std::vector<std::string>& arguments,
                   std::string& readyFile) {
        readyFile = tempDir() + "peer" + std::to_string(++fPeers) + ".ready";
        std::vector<std::string> all {mode, fPipePath};
        all.insert(all.end(), arguments.begin(), arguments.end());
        all.push_back(readyFile);
        ChildProcess::Options options;
        options.stderrPath = tempDir() + "peer" + std::to_string(fPeers) + ".err";
        return peer.spawn(QVL_PIPE_PEER, all, options);
    }
    // A peer holding `count` connections that send nothing; the number it opened, 0 when it did not start.
    int openIdleConnections(ChildProcess& peer, int count, std::string& readyFile) {
        if (!startPeer(peer, "idle", {std::to_string(count)}, readyFile) || !waitForFile(readyFile)) return 0;
        return std::atoi(fileText(readyFile).c_str());
    }
    static bool waitForFile(const std::string& path) {
        return QvlTesting::waitUntil(kHangDeadline, [&]() { return std::filesystem::exists(path); });
    }
    bool waitForLog(const std::string& text) const {
        return QvlTesting::waitUntil(kHangDeadline, [&]() { return mainLog().find(text) != std::string::npos; });
    }

    struct Answer {
        bool ended = false;
        int exitStatus = -1;
        std::string out;
    };
    // A short-lived client that sends the script to main with -r and prints what comes back.
    Answer askMain(const std::string& script) {
        const std::string name = "client" + std::to_string(++fClients);
        ChildProcess client;
        ChildProcess::Options options;
        options.stdoutPath = tempDir() + name + ".out";
        options.stderrPath = tempDir() + name + ".err";
        Answer answer;
        if (!client.spawn(QVL_PROGRAM, {"-N", name, "-r", kUrlMain, "-f", writeFile(name + ".qvs", script)}, options))
            return answer;
        answer.ended = client.waitFor(kHangDeadline);
        answer.exitStatus = client.exitStatus();
        answer.out = fileText(options.stdoutPath);
        return answer;
    }
    void expectMainAnswers() {
        const Answer answer = askMain("stdOut(\"answer \" + 6 * 7 + \"\\n\")\n");
        ASSERT_TRUE(answer.ended);
        EXPECT_EQ(answer.exitStatus, 0) << "client: " << fileText(tempDir() + "client" + std::to_string(fClients) + ".err")
                                        << "main: " << mainLog();
        EXPECT_EQ(answer.out, "answer 42\n");
    }

    // A peer that sends bad input on many connections makes main log one line and a count (see the definition).
    void expectOneLineAndACount(const std::string& mode, const std::vector<std::string>& arguments, size_t connections,
                                const std::function<std::string(pid_t)>& first, const std::string& counted);

    std::string fPipePath;
    std::string fMainLog;
    int fPeers = 0;
    int fClients = 0;
};

// A flood of lines that are no message: another client's eval is answered while it is taken, the first bad
// line is logged with its fault and the others only counted, with no failed check, and the count, told when the
// run ends, is every other line of the flood (none lost, none taken twice).
struct FloodCase {
    const char* unit;
    size_t unitBytes;
};

class FloodTest : public IntakeUnderLoadTest, public ::testing::WithParamInterface<FloodCase> {};

TEST_P(FloodTest, AnotherClientIsAnsweredAndTheBadLinesAreCountedInOneLine) {
    const FloodCase& c = GetParam();
    const size_t lines = stressSize(400000, 30000);
    ChildProcess main, flood;
    ASSERT_TRUE(startMain(main));
    std::string ready;
    // The flood ends with a message that makes main write a marker: once it is out, every line before it is taken.
    ASSERT_TRUE(startPeer(flood, "flood",
                          {c.unit, std::to_string(lines * c.unitBytes), "net.quorvalen.coordinator.flood", kMain,
                           "flood taken"},
                          ready));
    ASSERT_TRUE(waitForFile(ready));
    expectMainAnswers();
    ASSERT_TRUE(waitForFile(ready + ".done"));
    ASSERT_TRUE(QvlTesting::waitUntil(kHangDeadline,
                                      [&]() { return fileText(tempDir() + "main.out") == "flood taken\n"; }))
        << fileText(tempDir() + "main.out") << mainLog().substr(0, 4000);
    flood.kill();
    EXPECT_TRUE(main.running());
    // The run's end tells the count held back.
    main.signal(SIGTERM);
    ASSERT_TRUE(main.waitFor(kHangDeadline));
    EXPECT_EQ(main.exitStatus(), 128 + SIGTERM);
    const std::string log = mainLog();
    const std::string from = "process " + std::to_string(flood.pid());
    EXPECT_EQ(countOf(log, "a line from " + from + " is no message, dropped"), 1u) << log.substr(0, 4000);
    EXPECT_EQ(countOf(log, "is no message"), 1u);
    EXPECT_EQ(countOf(log, ": " + std::to_string(lines - 1) +
                               " more lines that were no message since the last line, the last from " + from),
              1u)
        << log.substr(0, 4000);
    EXPECT_EQ(countOf(log, "that were no message"), 1u);
    EXPECT_EQ(countOf(log, "failed"), 0u) << log.substr(0, 4000);
    // A line or more for each bad line would be megabytes here.
    EXPECT_LT(log.size(), 16u * 1024) << log.substr(0, 4000);
}

INSTANTIATE_TEST_SUITE_P(IntakeUnderLoadTest, FloodTest,
                         ::testing::Values(FloodCase {"empty", 1}, FloodCase {"garbage", 2}),
                         [](const ::testing::TestParamInfo<FloodCase>& info) { return std::string(info.param.unit); });

// Bad input of each kind on many connections, from a peer that reconnects in a loop: main logs the first fault
// alone, with what it was and no failed check, counts the others (told at most once a minute, and when the run
// ends: here, the end), and answers a client before and after.
struct BadInputCase {
    const char* kind;
    // The line of the first fault, for the peer's process id.
    std::string (*first)(pid_t peer);
    // What the count is of.
    const char* counted;
};

std::string badPacket(pid_t peer, const std::string& what) {
    return "bad packet from process " + std::to_string(peer) + ", its connection dropped: " + what;
}

class BadPeerInputTest : public IntakeUnderLoadTest, public ::testing::WithParamInterface<BadInputCase> {};

// Runs the peer with the arguments (after its mode's name and the pipe: a marker from the coordinator "peer" that
// makes main write "peer done" last) against a real main, which answers a client before and after; while the peer
// ran main logs one line, which holds `first(peer's process)`, and when the run ends the count of the others, of
// `counted`, `connections - 1`; no failed check.
void IntakeUnderLoadTest::expectOneLineAndACount(const std::string& mode, const std::vector<std::string>& arguments,
                                                 size_t connections, const std::function<std::string(pid_t)>& first,
                                                 const std::string& counted) {
    ChildProcess main, peer;
    ASSERT_TRUE(startMain(main));
    expectMainAnswers();
    const std::string before = mainLog();
    ChildProcess::Options options;
    options.stderrPath = tempDir() + "peer.err";
    std::vector<std::string> all {mode, fPipePath};
    all.insert(all.end(), arguments.begin(), arguments.end());
    ASSERT_TRUE(peer.spawn(QVL_PIPE_PEER, all, options));
    ASSERT_TRUE(peer.waitFor(kHangDeadline));
    EXPECT_EQ(peer.exitStatus(), 0) << fileText(options.stderrPath);
    // The peer's marker comes after everything it sent has been read; nothing of that was written out.
    ASSERT_TRUE(QvlTesting::waitUntil(kHangDeadline,
                                      [&]() { return fileText(tempDir() + "main.out") == "peer done\n"; }))
        << fileText(tempDir() + "main.out").substr(0, 4000) << mainLog().substr(0, 4000);
    const std::string log = mainLog();
    ASSERT_EQ(log.compare(0, before.size(), before), 0);
    const std::string during = QvlTesting::withoutMachineWarnings(log.substr(before.size()));
    EXPECT_EQ(countOf(during, "\n"), 1u) << during.substr(0, 4000);
    EXPECT_EQ(countOf(during, first(peer.pid())), 1u) << during.substr(0, 4000);
    expectMainAnswers();
    main.signal(SIGTERM);
    ASSERT_TRUE(main.waitFor(kHangDeadline));
    EXPECT_EQ(main.exitStatus(), 128 + SIGTERM);
    const std::string end = mainLog();
    EXPECT_EQ(countOf(end, ": " + std::to_string(connections - 1) + " more " + counted +
                               " since the last line, the last from process " + std::to_string(peer.pid())),
              1u)
        << end.substr(0, 4000);
    EXPECT_EQ(countOf(end, " more " + counted), 1u) << end.substr(0, 4000);
    EXPECT_EQ(countOf(end, "failed"), 0u) << end.substr(0, 4000);
}

TEST_P(BadPeerInputTest, ManyConnectionsMakeOneLineAndACount) {
    const BadInputCase& c = GetParam();
    const size_t connections = stressSize(200, 50);
    expectOneLineAndACount("bad",
                           {c.kind, std::to_string(connections), "net.quorvalen.coordinator.peer", kMain, "peer done"},
                           connections, c.first, c.counted);
}

INSTANTIATE_TEST_SUITE_P(
    IntakeUnderLoadTest, BadPeerInputTest,
    ::testing::Values(
        BadInputCase {"line",
                      [](pid_t peer) {
                          return "a line from process " + std::to_string(peer) +
                                 " is no message, dropped (it cannot be read as a message): \"NoSuchType\\nx\\n\"";
                      },
                      "lines that were no message"},
        BadInputCase {"short", [](pid_t peer) { return badPacket(peer, "short packet 10 bytes"); },
                      "records shorter than a packet header"},
        BadInputCase {"pid",
                      [](pid_t peer) {
                          return badPacket(peer, "packet pid " + std::to_string(peer + 1) +
                                                     " is not the writer's pid " + std::to_string(peer));
                      },
                      "packet headers that named another process"},
        BadInputCase {"size",
                      [](pid_t peer) {
                          return badPacket(peer, "the header announces a packet of 124 bytes in a record of 74 bytes");
                      },
                      "packets out of the transport's format"},
        BadInputCase {"sequence",
                      [](pid_t peer) { return badPacket(peer, "was expecting a packet #0 at start of buffer"); },
                      "packets out of the transport's format"},
        BadInputCase {"oversize", [](pid_t peer) { return badPacket(peer, "string length 67108865 over the limit"); },
                      "strings announced over the limit"},
        BadInputCase {"cut",
                      [](pid_t peer) {
                          return "process " + std::to_string(peer) +
                                 " ended its connection in the middle of a string (4064 of 10000 bytes received), "
                                 "dropped";
                      },
                      "connections that ended in the middle of a string"}),
    [](const ::testing::TestParamInfo<BadInputCase>& info) { return std::string(info.param.kind); });

// Well-formed messages whose content their receiver cannot take, each on a connection of its own, from a peer that
// reconnects in a loop: the first is logged alone, with what it was and no failed check, and dropped; the others are
// counted (told when the run ends: here, the end); nothing of them is written out, and a client is answered before
// and after.
struct BadContentCase {
    const char* label;
    // The receiver's service path ("-": the coordinator itself), the opcode's number, the payload.
    const char* service;
    const char* opCode;
    const char* payload;
    // The kind of message and what was wrong with it, as the first line tells them.
    const char* kind;
    const char* what;
    // What the count is of.
    const char* counted;
};

const char* const kBadPayloads = "messages whose payload was not what their kind needs";
const char* const kUnknownKinds = "messages of a kind their receiver does not take";
const char* const kUnknownRequests = "messages that named a request not known here";

class BadPeerContentTest : public IntakeUnderLoadTest, public ::testing::WithParamInterface<BadContentCase> {};

TEST_P(BadPeerContentTest, ManyConnectionsMakeOneLineAndACount) {
    const BadContentCase& c = GetParam();
    const size_t connections = stressSize(200, 50);
    const auto first = [&c](pid_t peer) {
        return kMain + ": a message " + c.kind + " from process " + std::to_string(peer) +
               " under the name net.quorvalen.coordinator.payloads " + c.what + ", dropped: ";
    };
    expectOneLineAndACount("payloads",
                           {kMain, c.service, c.opCode, c.payload, std::to_string(connections),
                            "net.quorvalen.coordinator.peer", "peer done"},
                           connections, first, c.counted);
}

INSTANTIATE_TEST_SUITE_P(
    IntakeUnderLoadTest, BadPeerContentTest,
    ::testing::Values(
        BadContentCase {"stdOutMap", "-", "8", R"({"a":1})", "of kind stdOut", "whose payload is no text", kBadPayloads},
        BadContentCase {"stdErrUnparsed", "-", "9", "{unclosed", "of kind stdErr", "whose payload is no text",
                        kBadPayloads},
        BadContentCase {"stdOutEmpty", "-", "8", "", "of kind stdOut", "whose payload is no text", kBadPayloads},
        BadContentCase {"unknownNotice", "-", "0", R"({"notice":"nosuch"})", "of kind none",
                        "whose payload is no notice this coordinator knows", kBadPayloads},
        BadContentCase {"evalResultNoMap", "-", "14", "5", "of kind evalResult", "whose payload is no Map",
                        kBadPayloads},
        BadContentCase {"evalResultNoResult", "-", "14", R"({"clientSequenceNr":1})", "of kind evalResult",
                        "which has neither a result nor a failure text", kBadPayloads},
        BadContentCase {"evalResultTextNumber", "-", "14", R"({"clientSequenceNr":"1","result":1})",
                        "of kind evalResult", "whose clientSequenceNr is no whole number", kBadPayloads},
        BadContentCase {"evalResultUnmatched", "-", "14",
                        R"({"clientSequenceNr":7,"clientSessionId":"01234567-89AB-CDEF-0123-456789ABCDEF","result":1})",
                        "of kind evalResult", "which answers no request of this run that waits", kUnknownRequests},
        BadContentCase {"dataReplyNoData", "-", "16", R"({"clientSequenceNr":3})", "of kind dataReply",
                        "which has neither data nor a failure text", kBadPayloads},
        BadContentCase {"unknownOpCode", "-", "99", "{}", "of opcode 99", "which no coordinator sends", kUnknownKinds},
        BadContentCase {"evalAtCoordinatorUnparsed", "-", "12", "{unclosed", "of kind eval",
                        "whose payload names no request to answer", kBadPayloads},
        BadContentCase {"stdOutToObjectModel", "default", "8", R"("x")", "of kind stdOut",
                        "which the object-model service does not take", kUnknownKinds},
        BadContentCase {"evalEmpty", "default", "12", "", "of kind eval", "whose payload is empty or does not parse",
                        kBadPayloads},
        BadContentCase {"dataRequestNoCallBackId", "default", "15", R"({"data":"d"})", "of kind dataRequest",
                        "whose payload names no callback id", kBadPayloads},
        BadContentCase {"dataRequestUnknownCallBack", "default", "15", R"({"callBackID":"nobody","data":"d"})",
                        "of kind dataRequest", "which names the callback id \"nobody\", not registered here",
                        kUnknownRequests},
        BadContentCase {"stdOutToLog", "net.quorvalen.service.log", "8", R"("x")", "of kind stdOut",
                        "which the log service does not take", kUnknownKinds}),
    [](const ::testing::TestParamInfo<BadContentCase>& info) { return std::string(info.param.label); });

// A -r client whose own pipe is sent lines that are no message while its remote script runs: its standard error
// holds the script's lines, the first bad line's and, as the client ends, the count of the others (none for one);
// its standard output the script's lines and the peer's marker.
TEST_F(IntakeUnderLoadTest, AClientSentBadLinesWritesOneLineBesideItsScriptsOutput) {
    ChildProcess main;
    ASSERT_TRUE(startMain(main));
    for (const size_t badLines : {size_t {1}, size_t {10}}) {
        SCOPED_TRACE(badLines);
        const std::string name = "bad" + std::to_string(badLines);
        const std::string fullName = "net.quorvalen.coordinator." + name;
        const std::string go = tempDir() + name + ".go";
        ChildProcess client, peer;
        ChildProcess::Options options;
        options.stdoutPath = tempDir() + name + ".out";
        options.stderrPath = tempDir() + name + ".err";
        const std::string script = "stdErr('script starts\\n')\nstdOut('started\\n')\nwhile (!fileExists('" + go +
                                   "')) { yield(10) }\nstdErr('script ends\\n')\nstdOut('done\\n')\n";
        ASSERT_TRUE(client.spawn(QVL_PROGRAM, {"-N", name, "-r", kUrlMain, "-f", writeFile(name + ".qvs", script)},
                                 options));
        ASSERT_TRUE(
            QvlTesting::waitUntil(kHangDeadline, [&]() { return fileText(options.stdoutPath) == "started\n"; }))
            << fileText(options.stderrPath);
        ChildProcess::Options peerOptions;
        peerOptions.stderrPath = tempDir() + name + ".peer.err";
        ASSERT_TRUE(peer.spawn(QVL_PIPE_PEER, {"bad", dataFolder() + "NamedPipes/" + fullName, "line",
                                               std::to_string(badLines), "net.quorvalen.coordinator.peer", fullName,
                                               "peer done"},
                               peerOptions));
        ASSERT_TRUE(peer.waitFor(kHangDeadline));
        EXPECT_EQ(peer.exitStatus(), 0) << fileText(peerOptions.stderrPath);
        ASSERT_TRUE(QvlTesting::waitUntil(kHangDeadline,
                                          [&]() { return fileText(options.stdoutPath) == "started\npeer done\n"; }))
            << fileText(options.stdoutPath) << fileText(options.stderrPath);
        writeFile(name + ".go", "go");
        ASSERT_TRUE(client.waitFor(kHangDeadline));
        EXPECT_EQ(client.exitStatus(), 0);
        EXPECT_EQ(fileText(options.stdoutPath), "started\npeer done\ndone\n");
        const std::string err = QvlTesting::withoutMachineWarnings(fileText(options.stderrPath));
        const std::string from = "process " + std::to_string(peer.pid());
        const std::string first = fullName + ": a line from " + from + " is no message, dropped";
        const std::string count = fullName + ": " + std::to_string(badLines - 1) +
                                  " more lines that were no message since the last line, the last from " + from;
        // The script's lines whole and in order, the first bad line's among them, the count (if any) last.
        std::vector<std::string> lines;
        std::istringstream stream(err);
        for (std::string line; std::getline(stream, line);) lines.push_back(line);
        ASSERT_EQ(lines.size(), badLines > 1 ? 4u : 3u) << err;
        EXPECT_EQ(lines[0], "script starts") << err;
        EXPECT_NE(lines[1].find(first), std::string::npos) << err;
        EXPECT_EQ(lines[2], "script ends") << err;
        if (badLines > 1) { EXPECT_NE(lines[3].find(count), std::string::npos) << err; }
        EXPECT_EQ(countOf(err, "failed"), 0u) << err;
    }
    EXPECT_TRUE(main.running());
}

// A writer that sends the first packets of a string and stalls: the reader waits for the rest without using
// CPU, and drops the writer with one line once the stall time-out has passed.
TEST_F(IntakeUnderLoadTest, AStalledPartialStringCostsNoCpuAndIsDroppedAfterTheStallTimeOut) {
    const int64_t stallMicroseconds = 1000000;
    ChildProcess main, writer;
    ASSERT_TRUE(startMain(main, "pipeStallTimeoutMicroseconds = " + std::to_string(stallMicroseconds) + "\n"));
    std::string ready;
    const Clock::time_point start = Clock::now();
    ASSERT_TRUE(startPeer(writer, "hold", {"10000"}, ready));
    ASSERT_TRUE(waitForFile(ready));
    ASSERT_EQ(fileText(ready), "held\n");
    const CpuWindow window(main.pid());
    ASSERT_TRUE(writer.waitFor(kHangDeadline));
    EXPECT_EQ(writer.exitStatus(), 0);
    EXPECT_LT(window.share(), kIdleShare);
    EXPECT_GE(Clock::now() - start, std::chrono::microseconds(stallMicroseconds));
    const std::string log = mainLog();
    EXPECT_EQ(countOf(log, "dropped writer " + std::to_string(writer.pid()) + ": no packet for 1000 ms"), 1u) << log;
    EXPECT_EQ(countOf(log, "in the middle of a string"), 0u) << log;
    EXPECT_TRUE(main.running());
}

// Writers holding large partial strings: past the cap on what the pipe holds, the writer with the largest
// string is dropped with one line, the others stay; the memory comes back once the writers have gone.
TEST_F(IntakeUnderLoadTest, PastTheCapTheLargestPartialStringIsDroppedAndItsMemoryReturned) {
    const size_t mib = 1024 * 1024;
    const size_t unit = stressSize(8, 1) * mib;
    ChildProcess main;
    // No stall time-out while the test looks on: only the cap and the writers' ends drop strings here.
    ASSERT_TRUE(startMain(main, "pipeHeldBytesCap = " + std::to_string(4 * unit) +
                                    "\npipeStallTimeoutMicroseconds = 600000000\n"));
    const long restingKiB = residentKiB(main.pid());
    // 3 units, then 2 (5 in all, the cap passed while it comes), then 1.
    ChildProcess writers[3];
    const size_t sizes[3] = {3 * unit, 2 * unit, 1 * unit};
    std::string ready[3];
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(startPeer(writers[i], "hold", {std::to_string(sizes[i])}, ready[i]));
        ASSERT_TRUE(waitForFile(ready[i]));
    }
    // The first writer, the largest, was dropped; the other two hold their strings.
    ASSERT_TRUE(writers[0].waitFor(kHangDeadline));
    EXPECT_EQ(writers[0].exitStatus(), 0);
    EXPECT_EQ(fileText(ready[1]), "held\n");
    EXPECT_EQ(fileText(ready[2]), "held\n");
    EXPECT_TRUE(writers[1].running());
    EXPECT_TRUE(writers[2].running());
    const std::string log = mainLog();
    EXPECT_EQ(countOf(log, "with the largest partial string"), 1u) << log;
    EXPECT_EQ(countOf(log, "dropped writer " + std::to_string(writers[0].pid()) + " with the largest partial string (" +
                               std::to_string(sizes[0]) + " bytes)"),
              1u)
        << log;
#ifndef QVL_SANITIZE
    // Held now: the two strings left (three units), once the dropped string and the blocks they grew out of
    // have gone back; the allocator may keep up to a unit more than it hands out while the strings grow (the
    // sanitizers keep freed memory and say nothing here). The dropped string alone was three units.
    EXPECT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() {
        return residentKiB(main.pid()) - restingKiB < static_cast<long>(5 * unit / 1024);
    })) << residentKiB(main.pid()) << " KiB resident, " << restingKiB << " at rest";
#endif
    // The two writers that go leave their partial strings behind, dropped: the first with a warning, the second
    // counted with it as bad peer input.
    writers[1].kill();
    writers[2].kill();
    ASSERT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() {
        return countOf(mainLog(), "ended its connection in the middle of a string") == 1;
    })) << mainLog();
#ifndef QVL_SANITIZE
    // The warning comes just before the first string goes; the second goes as its end is read.
    EXPECT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() {
        return residentKiB(main.pid()) - restingKiB < static_cast<long>(unit / 1024);
    })) << residentKiB(main.pid()) << " KiB resident, " << restingKiB << " at rest";
#else
    (void)restingKiB;
#endif
    EXPECT_TRUE(main.running());
}

// Many idle connections cost a descriptor each and no CPU; once they are gone the descriptors are back.
TEST_F(IntakeUnderLoadTest, IdleConnectionsCostNoCpuAndTheirDescriptorsComeBack) {
    const int connections = static_cast<int>(stressSize(100, 40));
    ChildProcess main, idle;
    ASSERT_TRUE(startMain(main));
    // Counted once main has settled: its start-up's files closed, a client served.
    expectMainAnswers();
    const size_t restingDescriptors = openDescriptors(main.pid());
    std::string ready;
    const int opened = openIdleConnections(idle, connections, ready);
    ASSERT_GT(opened, 0);
    // A descriptor each, give or take the two that main's own work may hold open at a moment.
    ASSERT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() {
        return openDescriptors(main.pid()) + 2 >= restingDescriptors + static_cast<size_t>(opened);
    })) << openDescriptors(main.pid()) << " open, " << restingDescriptors << " before, " << opened << " connections";
    const CpuWindow window(main.pid());
    measurementWindow();
    EXPECT_LT(window.share(), kIdleShare);
    expectMainAnswers();
    idle.kill();
    EXPECT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() { return openDescriptors(main.pid()) <= restingDescriptors + 2; }))
        << openDescriptors(main.pid()) << " open, " << restingDescriptors << " before";
}

// Connections that send nothing are closed once the stall time-out has passed, with one line for them all, at
// no CPU cost meanwhile, and their descriptors come back. A client's kept connection that has brought its
// strings and then stays idle longer is not cut: the client's next eval goes over it and is answered once.
TEST_F(IntakeUnderLoadTest, SilentConnectionsAreClosedAfterTheStallTimeOutAndAKeptConnectionStays) {
    const int64_t stallMicroseconds = 500000;
    const int connections = static_cast<int>(stressSize(100, 40));
    ChildProcess main, client, idle;
    ASSERT_TRUE(startMain(main, "pipeStallTimeoutMicroseconds = " + std::to_string(stallMicroseconds) + "\n"));
    // A long-lived client reading statements from a pipe; its evals go to main over its kept connection.
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    // The client's input ends with the test, whatever path it leaves by.
    const std::unique_ptr<int, void (*)(int*)> input(&ends[1], [](int* fd) {
        if (*fd >= 0) ::close(*fd);
    });
    ChildProcess::Options options;
    options.stdinFd = ends[0];
    options.stdoutPath = tempDir() + "kept.out";
    options.stderrPath = tempDir() + "kept.err";
    const bool started = client.spawn(QVL_PROGRAM, {"-N", "kept", "-I"}, options);
    ::close(ends[0]);
    const auto send = [&](const std::string& text) {
        return QvlTesting::feedChild(ends[1], text) == QvlTesting::FeedResult::WRITTEN;
    };
    // Standard input prints each statement's value: the answers are the 42s among them.
    const auto answered = [&](size_t answers) {
        return QvlTesting::waitUntil(kHangDeadline,
                                     [&]() { return countOf(fileText(options.stdoutPath), "42\n") == answers; });
    };
    // A statement is complete once the next one has begun: each eval is followed by another statement.
    const std::string eval = "eval('6 * 7', '" + kUrlMain + "')\n";
    ASSERT_TRUE(started);
    ASSERT_TRUE(send(eval + "1\n"));
    ASSERT_TRUE(answered(1)) << fileText(options.stdoutPath) << fileText(options.stderrPath) << mainLog();
    const size_t restingDescriptors = openDescriptors(main.pid());

    std::string ready;
    const int opened = openIdleConnections(idle, connections, ready);
    ASSERT_GT(opened, 0);
    const CpuWindow window(main.pid());
    // The peer has seen main close every one of its connections.
    ASSERT_TRUE(waitForFile(ready + ".closed")) << mainLog();
    EXPECT_LT(window.share(), kIdleShare);
    EXPECT_EQ(fileText(ready + ".closed"), std::to_string(opened) + "\n");
    EXPECT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() { return openDescriptors(main.pid()) <= restingDescriptors; }))
        << openDescriptors(main.pid()) << " open, " << restingDescriptors << " before";
    std::string log = mainLog();
    EXPECT_EQ(countOf(log, "sent no whole string"), 1u) << log;
    EXPECT_EQ(countOf(log, "closed a connection of process " + std::to_string(idle.pid()) +
                               " that sent no whole string in 500 ms"),
              1u)
        << log;

    // The kept connection, idle since before the peer's connections were opened, carries the next eval.
    ASSERT_TRUE(send(eval + "2\n"));
    ASSERT_TRUE(answered(2)) << fileText(options.stdoutPath) << fileText(options.stderrPath) << mainLog();
    ::close(ends[1]);
    ends[1] = -1;
    ASSERT_TRUE(client.waitFor(kHangDeadline));
    EXPECT_EQ(client.exitStatus(), 0);
    EXPECT_EQ(fileText(options.stdoutPath), "42\n1\n42\n2\n");
    // A writer whose connection was cut says so when it sends again.
    EXPECT_EQ(fileText(options.stderrPath).find("WriteFile failed"), std::string::npos) << fileText(options.stderrPath);
    log = mainLog();
    EXPECT_EQ(countOf(log, "sent no whole string"), 1u) << log;
    EXPECT_TRUE(main.running());
}

// With its descriptors exhausted the coordinator cannot accept: it logs that once and does not spin.
// Connections that have sent no whole string give way, oldest first, to the waiting ones, and enough of them
// that the descriptors a client's answer takes stay free: a client is answered while the limit holds.
// Connections that have spoken are kept: the listening socket rests instead of spinning, and accepts again
// once descriptors are free.
struct ExhaustionCase {
    const char* name;
    const char* peerMode;
    bool silentGiveWay;
};

class DescriptorsExhaustedTest : public IntakeUnderLoadTest, public ::testing::WithParamInterface<ExhaustionCase> {};

TEST_P(DescriptorsExhaustedTest, LoggedOnceWithoutSpinning) {
#ifdef QVL_SANITIZE
    // The sanitizers' runtime checks a dynamic type through a pipe of its own: in a process without a free
    // descriptor that check fails and ends the process, whatever the code under test does.
    GTEST_SKIP() << "a process out of descriptors cannot run under the sanitizers";
#endif
    const ExhaustionCase& c = GetParam();
    ChildProcess main, peer;
    ASSERT_TRUE(startMain(main));
    // The limit is set once main has settled: a start-up still opening its files would find none left.
    expectMainAnswers();
    rlimit saved {};
    ASSERT_EQ(::prlimit(main.pid(), RLIMIT_NOFILE, nullptr, &saved), 0);
    rlimit low = saved;
    const size_t freeDescriptors = 32;
    low.rlim_cur = openDescriptors(main.pid()) + freeDescriptors;
    ASSERT_EQ(::prlimit(main.pid(), RLIMIT_NOFILE, &low, nullptr), 0);
    // More connections than descriptors are free; those not taken wait in the listening backlog (16).
    const int connections = static_cast<int>(freeDescriptors) + 8;
    std::string ready;
    ASSERT_TRUE(startPeer(peer, c.peerMode, {std::to_string(connections)}, ready));
    ASSERT_TRUE(waitForFile(ready)) << "peer: " << fileText(tempDir() + "peer1.err") << "main running "
                                    << main.running() << ", its log: " << mainLog();
    EXPECT_EQ(std::atoi(fileText(ready).c_str()), connections);
    // A connection that main took at its limit before the peer's string came on it had not spoken: main may close
    // it, and the peer sends again on a new one (READY.cut counts those).
    const int cutBeforeSpeaking = c.silentGiveWay ? 0 : std::atoi(fileText(ready + ".cut").c_str());
    ASSERT_TRUE(waitForLog("Unexpected connectError 24")) << mainLog();
    const CpuWindow window(main.pid());
    const size_t logBefore = mainLog().size();
    measurementWindow();
    EXPECT_LT(window.share(), kIdleShare);
    if (c.silentGiveWay) {
        // Some descriptors stay free for what serving takes besides the connection.
        EXPECT_LT(openDescriptors(main.pid()), low.rlim_cur);
        expectMainAnswers();
    }
    const std::string log = mainLog();
    EXPECT_EQ(countOf(log, "connectError"), 1u) << log.substr(0, 4000);
    EXPECT_EQ(countOf(log, "out of descriptors: closed the oldest connection that had sent no whole string"),
              c.silentGiveWay || cutBeforeSpeaking > 0 ? 1u : 0u)
        << log.substr(0, 4000);
    EXPECT_LT(log.size() - logBefore, 1024u) << log.substr(0, 4000);
    peer.kill();
    ASSERT_EQ(::prlimit(main.pid(), RLIMIT_NOFILE, &saved, nullptr), 0);
    expectMainAnswers();
}

INSTANTIATE_TEST_SUITE_P(IntakeUnderLoadTest, DescriptorsExhaustedTest,
                         ::testing::Values(ExhaustionCase {"SilentConnectionsGiveWay", "idle", true},
                                           ExhaustionCase {"SpokenConnectionsAreKept", "spoken", false}),
                         [](const ::testing::TestParamInfo<ExhaustionCase>& info) { return std::string(info.param.name); });

// Connections of another user are each refused, and logged as a repeating fault: one line, not one a
// connection; the refused connections leave no descriptor behind and the coordinator goes on serving.
TEST_F(IntakeUnderLoadTest, RefusalsOfAnotherUserAreLoggedOnce) {
    // The peer takes another user's id for its connections, which only root may do; the in-process pipe tests
    // make their own user look foreign instead.
    if (!QvlTesting::canActAsAnotherUser())
        GTEST_SKIP() << "only root with other users mapped can connect as another user";
    // The peer holds its connections open until main closes them, with its open-files limit raised to the hard
    // one, which this process passes on: under a small limit (`ulimit -n 256`) it opens as many as the limit
    // leaves room for beside the few descriptors it holds otherwise, still many refusals for the one line.
    rlimit limit {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    constexpr rlim_t kPeerOwnDescriptors = 32;
    constexpr rlim_t kFewestConnections = 16;
    const rlim_t room = limit.rlim_max > kPeerOwnDescriptors ? limit.rlim_max - kPeerOwnDescriptors : 0;
    if (room < kFewestConnections)
        GTEST_SKIP() << "the open-files limit of " << limit.rlim_max << " leaves no room for " << kFewestConnections
                     << " connections of another user beside the peer's own descriptors";
    const int connections = static_cast<int>(std::min<rlim_t>(stressSize(2000, 200), room));
    ChildProcess main, foreign;
    ASSERT_TRUE(startMain(main));
    const size_t startDescriptors = openDescriptors(main.pid());
    std::string ready;
    ASSERT_TRUE(startPeer(foreign, "idle", {std::to_string(connections), "65534"}, ready));
    ASSERT_TRUE(waitForFile(ready + ".closed")) << "peer: " << fileText(tempDir() + "peer1.err") << mainLog();
    EXPECT_EQ(fileText(ready), std::to_string(connections) + "\n");
    EXPECT_EQ(fileText(ready + ".closed"), std::to_string(connections) + "\n");
    const std::string log = mainLog();
    EXPECT_EQ(countOf(log, "refused connection"), 1u) << log.substr(0, 4000);
    EXPECT_EQ(countOf(log, "refused connection from uid 65534"), 1u) << log.substr(0, 4000);
    expectMainAnswers();
    // No refused connection left a descriptor behind: main holds what it held at the start, give or take the
    // few of its start-up and of the answer to the client.
    EXPECT_LT(openDescriptors(main.pid()), startDescriptors + 8) << startDescriptors << " at the start";
}

// A termination signal over a backlog of lines: the run ends at once, the lines read and not handled are
// dropped with one line giving their count.
TEST_F(IntakeUnderLoadTest, ATerminationSignalEndsTheRunOverABacklog) {
    ChildProcess main, flood;
    ASSERT_TRUE(startMain(main));
    std::string ready;
    ASSERT_TRUE(startPeer(flood, "flood", {"garbage", std::to_string(stressSize(16, 2) * 1024 * 1024)}, ready));
    ASSERT_TRUE(waitForFile(ready));
    // The lines are being handled: a backlog is waiting behind them.
    ASSERT_TRUE(waitForLog("is no message, dropped"));
    main.signal(SIGTERM);
    ASSERT_TRUE(main.waitFor(kHangDeadline));
    EXPECT_EQ(main.exitStatus(), 128 + SIGTERM);
    EXPECT_EQ(countOf(mainLog(), "received lines not handled, dropped"), 1u) << mainLog();
    EXPECT_FALSE(std::filesystem::exists(fPipePath));
}

} // namespace intake_under_load
