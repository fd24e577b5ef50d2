// Standard output that is slow or blocked, each run a real process: a termination signal ends a run whose output
// nobody reads, on every road, with 128 + its number (and the script a -r client had b serve ends with it); a
// signal to a -r client or to the b that serves it, at any moment of a flood, leaves a prefix of the flood; a
// remote request whose output arrives at its reader's pace, or is held back while the reader is stopped, does not
// time out, while a server that goes silent still does; a server whose own standard output nobody reads still
// answers another client, and what it holds for its reader comes out whole and in order once read. A deadline only
// bounds a hang.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>
#include <vector>

#include "QvlChildProcess.h"
#include "QvlTestFixture.h"

// A namespace of its own: the folder's tests compile as one unit.
namespace slow_output {

using QvlTesting::ChildProcess;
using QvlTesting::fileText;
using QvlTesting::kHangDeadline;
using QvlTesting::stressSize;

const std::string kPrefix = "net.quorvalen.coordinator.";
const std::string kUrlB = "qvl:///" + kPrefix + "b/default";

// One end of a pipe for a child's standard descriptor, the other end the test's.
struct TestPipe {
    int ends[2] = {-1, -1};
    TestPipe() { (void)::pipe2(ends, O_CLOEXEC); }
    ~TestPipe() {
        closeEnd(0);
        closeEnd(1);
    }
    // The pipe is full: its writer has to wait, or hold what it writes next.
    bool isFull() const {
        int waiting = 0;
        return ::ioctl(ends[0], FIONREAD, &waiting) == 0 && waiting >= 65536 - 4096;
    }
    void closeEnd(int which) {
        if (ends[which] >= 0) ::close(ends[which]);
        ends[which] = -1;
    }
    // Reads what comes until the end (every writer gone), `size` bytes, or the hang deadline; `pace` between reads
    // of at most `chunk` bytes.
    std::string read(size_t chunk, std::chrono::milliseconds pace = std::chrono::milliseconds(0),
                     size_t size = std::string::npos) {
        std::string text;
        std::vector<char> buffer(chunk);
        const auto deadline = std::chrono::steady_clock::now() + kHangDeadline;
        while (text.size() < size && std::chrono::steady_clock::now() < deadline) {
            pollfd entry {ends[0], POLLIN, 0};
            if (::poll(&entry, 1, 100) <= 0) continue;
            const ssize_t n = ::read(ends[0], buffer.data(), buffer.size());
            if (n <= 0) break;
            text.append(buffer.data(), static_cast<size_t>(n));
            if (pace.count() > 0) std::this_thread::sleep_for(pace);
        }
        return text;
    }
};

class SlowOutputTest : public QvlTesting::Fixture {
protected:
    // Every coordinator of the test: the remote time-out as long as the test may wait (rows give their own with
    // -o), requesters and coordinators looked at often, b's notes in its log.
    void SetUp() override {
        Fixture::SetUp();
        QvlTesting::writeCoordinatorConfig(
            "scanActiveSiblingsIntervalMicroseconds = 20000\n[config.net.quorvalen.coordinator.b]\nlogLevel = 3\n");
    }
    // A coordinator of that short name with the arguments; its standard output goes to the descriptor given (else
    // <name>.out), its log to <name>.err.
    bool start(ChildProcess& child, const std::string& shortName, const std::vector<std::string>& arguments,
               int stdoutFd = -1, int stdinFd = -1) {
        ChildProcess::Options options;
        options.stdoutPath = tempDir() + shortName + ".out";
        options.stderrPath = tempDir() + shortName + ".err";
        options.stdoutFd = stdoutFd;
        options.stdinFd = stdinFd;
        std::vector<std::string> all {"-N", shortName};
        all.insert(all.end(), arguments.begin(), arguments.end());
        return child.spawn(QVL_PROGRAM, all, options);
    }
    // A server, running once its pipe is published.
    bool startServer(ChildProcess& server, const std::string& shortName, int stdoutFd = -1) {
        return start(server, shortName, {"-s"}, stdoutFd) && QvlTesting::serverPipePublished(shortName);
    }
    std::string logOf(const std::string& shortName) const { return fileText(tempDir() + shortName + ".err"); }
    std::string outOf(const std::string& shortName) const { return fileText(tempDir() + shortName + ".out"); }
    bool exists(const std::string& name) const { return std::filesystem::exists(tempDir() + name); }

    // `count` numbered lines of about a kilobyte, written with the built-in (stdOut or output), the file "mark"
    // written once `mark` of them are; then the value 1. One line of script, for the roads that read statements
    // from standard input. Long lines: what a test needs is bytes, and every line is a message of its own between
    // coordinators. The filler is a literal: built in a loop of appends it kept the server silent for most of a
    // second under the sanitizers on a loaded machine, past the time-out of a test that counts silence.
    std::string linesScript(const char* builtin, size_t count, size_t mark) const {
        return "f = '" + std::string(kFillerBytes, 'x') + "'; i = 0; while (i < " +
               std::to_string(count) + ") { " + builtin + "('line ' + i + ' ' + f + '\\n'); i = i + 1; if (i == " +
               std::to_string(mark) + ") { writeFile('" + tempDir() + "mark', 'mark') } }; 1\n";
    }
    static std::string expectedLines(size_t count) {
        std::string text;
        for (size_t i = 0; i < count; ++i) text += "line " + std::to_string(i) + " " + std::string(kFillerBytes, 'x') + "\n";
        return text;
    }
    static bool comesToRest(const ChildProcess& coordinator) {
        return QvlTesting::waitUntil(kHangDeadline, [&]() {
            const QvlTesting::CpuWindow window(coordinator.pid());
            QvlTesting::measurementWindow();
            return window.share() < QvlTesting::kIdleShare;
        });
    }

    static constexpr size_t kFillerBytes = 1000;
    // Lines enough to fill a pipe several times over before the mark.
    static constexpr size_t kMarkLines = 200;
};

// --- a signal ends a run whose output nobody reads ---------------------------------------------------------------

struct BlockedRoadCase {
    const char* label;
    std::vector<std::string> arguments;  // the script's road; "SCRIPT" stands for the script file
    bool scriptOnStdin;
    int signalNumber;
};

class BlockedOutputSignalTest : public SlowOutputTest, public ::testing::WithParamInterface<BlockedRoadCase> {};

// The run writes far more than its standard output (a pipe the test never reads) takes; once the pipe is full and
// the run has gone on past what it holds (the mark), the signal ends it with 128 + its number. A run that waited in
// its write never wrote the mark, or stayed in the write after the signal.
TEST_P(BlockedOutputSignalTest, TheSignalEndsTheRun) {
    const BlockedRoadCase& c = GetParam();
    // A statement after it: the reader of statements knows where the first ends (no "else" follows).
    const std::string script = linesScript("stdOut", 2000000, kMarkLines) + "1\n";
    TestPipe output;
    TestPipe input;
    std::vector<std::string> arguments;
    for (const std::string& argument : c.arguments) {
        arguments.push_back(argument == "SCRIPT" ? writeFile("huge.qvs", script) : argument);
    }
    ChildProcess run;
    ASSERT_TRUE(start(run, "run", arguments, output.ends[1], c.scriptOnStdin ? input.ends[0] : -1));
    output.closeEnd(1);
    input.closeEnd(0);
    // The statements come and the input stays open: the run does not end of itself.
    if (c.scriptOnStdin) {
        ASSERT_EQ(QvlTesting::feedChild(input.ends[1], script), QvlTesting::FeedResult::WRITTEN);
    }
    ASSERT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() { return exists("mark") && output.isFull(); })) << logOf("run");
    // Its output waits for a reader that never reads: the run sleeps until the signal, on every road.
    EXPECT_TRUE(comesToRest(run));
    run.signal(c.signalNumber);
    ASSERT_TRUE(run.waitFor(kHangDeadline)) << "still running after the signal";
    EXPECT_EQ(run.exitStatus(), 128 + c.signalNumber) << logOf("run");
}

INSTANTIATE_TEST_SUITE_P(
    Roads, BlockedOutputSignalTest,
    ::testing::Values(BlockedRoadCase {"fileTerm", {"SCRIPT"}, false, SIGTERM},
                      BlockedRoadCase {"fileInt", {"-f", "SCRIPT"}, false, SIGINT},
                      BlockedRoadCase {"fileHup", {"SCRIPT"}, false, SIGHUP},
                      BlockedRoadCase {"stdinTerm", {"-f", "-"}, true, SIGTERM},
                      BlockedRoadCase {"stdinInt", {"-f", "-"}, true, SIGINT},
                      BlockedRoadCase {"stdinHup", {"-f", "-"}, true, SIGHUP},
                      BlockedRoadCase {"dashITerm", {"-I"}, true, SIGTERM},
                      BlockedRoadCase {"dashIInt", {"-I"}, true, SIGINT},
                      BlockedRoadCase {"dashIHup", {"-I"}, true, SIGHUP},
                      BlockedRoadCase {"consoleTerm", {"-i"}, true, SIGTERM},
                      BlockedRoadCase {"consoleInt", {"-i"}, true, SIGINT},
                      BlockedRoadCase {"consoleHup", {"-i"}, true, SIGHUP}),
    [](const ::testing::TestParamInfo<BlockedRoadCase>& info) { return std::string(info.param.label); });

// --- the run that waits for input writes what it holds as its reader reads ---------------------------------------

class WaitForInputTest : public SlowOutputTest, public ::testing::WithParamInterface<const char*> {};

// A statement from standard input writes more than the pipe of its standard output takes (less than the bound past
// which a writer waits); a second one follows, and then no more input comes for now: the run waits for input, at
// rest, and holds the rest of the lines. The test then reads its output while standard input stays open: every line
// and the first statement's value come, in order; then the end of the input ends the run with 0, and the second
// statement's value comes last. Before, the wait for input watched standard input alone: the reader got what the
// pipe had taken and nothing more until more input came.
TEST_P(WaitForInputTest, WhatIsHeldGoesToTheReader) {
    const size_t count = 3 * kMarkLines / 2;
    TestPipe output;
    TestPipe input;
    ChildProcess run;
    const std::vector<std::string> road = std::string(GetParam()) == "-I" ? std::vector<std::string> {"-I"}
                                                                             : std::vector<std::string> {"-f", "-"};
    ASSERT_TRUE(start(run, "run", road, output.ends[1], input.ends[0]));
    output.closeEnd(1);
    input.closeEnd(0);
    const std::string script = linesScript("stdOut", count, kMarkLines) + "2\n";
    ASSERT_EQ(QvlTesting::feedChild(input.ends[1], script), QvlTesting::FeedResult::WRITTEN);
    ASSERT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() { return exists("mark") && output.isFull(); }))
        << logOf("run");
    EXPECT_TRUE(comesToRest(run));
    // The second value may come before the end of the input or only with it, as the reader of statements knows
    // where the second one ends.
    const std::string expected = expectedLines(count) + "1\n";
    const std::string out = output.read(65536, std::chrono::milliseconds(0), expected.size());
    EXPECT_TRUE(out.compare(0, expected.size(), expected) == 0)
        << out.size() << " bytes of " << expected.size() << " while the input stays open";
    input.closeEnd(1);
    ASSERT_TRUE(run.waitFor(kHangDeadline)) << logOf("run");
    EXPECT_EQ(run.exitStatus(), 0) << logOf("run");
    EXPECT_TRUE(out + output.read(65536) == expected + "2\n");
}

INSTANTIATE_TEST_SUITE_P(Roads, WaitForInputTest, ::testing::Values("-I", "-f"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param[1] == 'I' ? "dashI" : "dashF");
                         });

class BlockedRemoteOutputSignalTest : public SlowOutputTest, public ::testing::WithParamInterface<int> {};

// A -r client whose standard output nobody reads ends on the signal as the local roads do, and the script b
// serves for it ends as for a client killed by a signal (b's note).
TEST_P(BlockedRemoteOutputSignalTest, TheSignalEndsTheClientAndItsServedScript) {
    const int signalNumber = GetParam();
    ChildProcess main, b, client;
    ASSERT_TRUE(startServer(main, "main"));
    ASSERT_TRUE(startServer(b, "b"));
    TestPipe output;
    ASSERT_TRUE(start(client, "client", {"-r", kUrlB, "-f", writeFile("huge.qvs", linesScript("stdOut", 2000000, kMarkLines))},
                      output.ends[1]));
    output.closeEnd(1);
    ASSERT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() { return exists("mark") && output.isFull(); }))
        << logOf("client");
    client.signal(signalNumber);
    ASSERT_TRUE(client.waitFor(kHangDeadline)) << "still running after the signal";
    EXPECT_EQ(client.exitStatus(), 128 + signalNumber) << logOf("client");
    const std::string note = "served script of request 1 for " + kPrefix + "client ended: ";
    EXPECT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() { return logOf("b").find(note) != std::string::npos; }))
        << logOf("b");
}

INSTANTIATE_TEST_SUITE_P(Signals, BlockedRemoteOutputSignalTest, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) { return "signal" + std::to_string(info.param); });

// --- a termination signal in the middle of a flood ---------------------------------------------------------------

// b serves a -r client a script that writes "line 0", "line 1", ... without end, each line a message of its own; the
// client writes them to a file. A signal to the client or to b comes once that file holds the bytes of the moment:
// the file grows only while the client writes, and the flood does not end of itself, so the moment stays to be
// seen however slow the machine. Whatever the moment, what the client has written is a prefix of the flood, whole
// lines in order without a gap.
//   - The client ended by the signal exits with 128 + its number, without an error line. A signal that came while
//     it parsed a message dropped that line, said so in an error line, and wrote the lines taken with it.
//   - b ended by the signal sends no answer: the client is told "coordinator net.quorvalen.coordinator.b ended
//     before answering" behind the lines b sent, its one error line, and exits with 1, as when b is killed. It was
//     told that the remote script gave no value.
enum class Signalled { CLIENT, SERVER };
enum class Moment { FIRST_LINE, SOON, LATER };
using FloodSignalCase = std::tuple<Signalled, int, Moment>;

class FloodSignalTest : public SlowOutputTest, public ::testing::WithParamInterface<FloodSignalCase> {
protected:
    // Without b's notes: one a line would slow the flood and fill the log.
    void SetUp() override {
        SlowOutputTest::SetUp();
        QvlTesting::writeCoordinatorConfig("scanActiveSiblingsIntervalMicroseconds = 20000\n");
    }
    // The bytes the client has written at the moment: nearer under the sanitizers, where the flood runs slower.
    static size_t bytesAt(Moment moment) {
        switch (moment) {
        case Moment::FIRST_LINE: return 1;
        case Moment::SOON: return stressSize(20000, 100);
        case Moment::LATER: return stressSize(60000, 400);
        }
        return 1;
    }
    // Empty when `text` is "line 0", "line 1", ... in whole lines, in order and without a gap; else the fault.
    static std::string prefixFault(const std::string& text) {
        size_t next = 0;
        for (size_t at = 0; at < text.size(); ++next) {
            const size_t end = text.find('\n', at);
            if (end == std::string::npos) return "a cut line at byte " + std::to_string(at);
            const std::string expected = "line " + std::to_string(next);
            if (text.compare(at, end - at, expected) != 0) {
                return "'" + text.substr(at, end - at) + "' where '" + expected + "' belongs";
            }
            at = end + 1;
        }
        return "";
    }
};

TEST_P(FloodSignalTest, WhatTheClientWroteIsAPrefix) {
    const auto [signalled, signalNumber, moment] = GetParam();
    const bool serverSignalled = signalled == Signalled::SERVER;
    const size_t bytes = bytesAt(moment);
    ChildProcess main, b, client;
    ASSERT_TRUE(startServer(main, "main"));
    ASSERT_TRUE(startServer(b, "b"));
    const std::string flood = "i = 0\nwhile (1) { stdOut('line ' + i + '\\n'); i = i + 1 }\n";
    ASSERT_TRUE(start(client, "client", {"-r", kUrlB, "-f", writeFile("flood.qvs", flood)}));
    const std::string outPath = tempDir() + "client.out";
    ASSERT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() {
        std::error_code error;
        const uintmax_t size = std::filesystem::file_size(outPath, error);
        return !error && size >= bytes;
    })) << logOf("client");
    ChildProcess& target = serverSignalled ? b : client;
    target.signal(signalNumber);
    ASSERT_TRUE(target.waitFor(kHangDeadline)) << "still running after the signal";
    EXPECT_EQ(target.exitStatus(), 128 + signalNumber) << logOf(serverSignalled ? "b" : "client");
    ASSERT_TRUE(client.waitFor(kHangDeadline)) << logOf("client");
    const std::string err = logOf("client");
    EXPECT_EQ(client.exitStatus(), serverSignalled ? 1 : 128 + signalNumber) << err;
    const std::string out = outOf("client");
    EXPECT_GE(out.size(), bytes);
    EXPECT_EQ(prefixFault(out), "") << out.size() << " bytes";
    EXPECT_EQ(QvlTesting::countOf(err, "ERROR"), serverSignalled ? 1u : 0u) << err;
    if (serverSignalled) {
        EXPECT_EQ(QvlTesting::countOf(err, "coordinator " + kPrefix + "b ended before answering\n"), 1u) << err;
    }
    EXPECT_TRUE(main.running());
}

INSTANTIATE_TEST_SUITE_P(
    Moments, FloodSignalTest,
    ::testing::Combine(::testing::Values(Signalled::CLIENT, Signalled::SERVER),
                       ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                       ::testing::Values(Moment::FIRST_LINE, Moment::SOON, Moment::LATER)),
    [](const ::testing::TestParamInfo<FloodSignalCase>& info) {
        const Moment moment = std::get<2>(info.param);
        const char* when = moment == Moment::FIRST_LINE ? "AtTheFirstLine" : moment == Moment::SOON ? "Soon" : "Later";
        return std::string(std::get<0>(info.param) == Signalled::SERVER ? "server" : "client") + "Signal" +
               std::to_string(std::get<1>(info.param)) + when;
    });

// --- the remote time-out bounds the silence of the server, not the pace of the reader -----------------------------

struct PaceCase {
    const char* label;
    enum class Reader { SLOW, STOPPED_CLIENT, NONE } reader;
    const char* script;  // "LINES" for the numbered lines
    int exitStatus;
    bool timedOut;
};

class RemoteTimeOutTest : public SlowOutputTest, public ::testing::WithParamInterface<PaceCase> {};

// The client waits with a short time-out. A reader that reads nothing for longer and then reads at its own pace, or
// a client stopped for longer (Ctrl-Z) and continued, gets every line in order and the answer; a server that wrote
// a line and then went silent still times out.
TEST_P(RemoteTimeOutTest, OnlyASilentServerTimesOut) {
    const PaceCase& c = GetParam();
    // Not so short that a server which is at work (starting the script, writing its first line) looks silent on a
    // loaded machine.
    const int kTimeOutMilliseconds = static_cast<int>(QvlTesting::kFiringTimeOut.count());
    // Enough in the ordinary build that the client asks main to hold b back (its standard output holding half a
    // mebibyte), fewer under the sanitizers.
    const size_t count = stressSize(2000, 150);
    const std::string script = std::string(c.script) == "LINES" ? "stdOut('first\\n'); " + linesScript("stdOut", count, 1)
                                                                : std::string(c.script);
    ChildProcess main, b, client;
    ASSERT_TRUE(startServer(main, "main"));
    ASSERT_TRUE(startServer(b, "b"));
    TestPipe output;
    const bool piped = c.reader == PaceCase::Reader::SLOW;
    ASSERT_TRUE(start(client, "client",
                      {"-o", std::to_string(kTimeOutMilliseconds), "-r", kUrlB, "-f", writeFile("lines.qvs", script)},
                      piped ? output.ends[1] : -1));
    output.closeEnd(1);
    const auto pastTheTimeOut = std::chrono::milliseconds(kTimeOutMilliseconds + kTimeOutMilliseconds / 4);
    std::string out;
    if (c.reader == PaceCase::Reader::SLOW) {
        // Nothing read for the time-out several times over once the script runs; then small reads, each after a
        // pause.
        ASSERT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() { return exists("mark"); }));
        std::this_thread::sleep_for(pastTheTimeOut);
        out = output.read(4096, std::chrono::milliseconds(1));
    } else if (c.reader == PaceCase::Reader::STOPPED_CLIENT) {
        ASSERT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() { return outOf("client").rfind("first\n", 0) == 0; }));
        client.signal(SIGSTOP);
        std::this_thread::sleep_for(pastTheTimeOut);
        client.signal(SIGCONT);
    }
    ASSERT_TRUE(client.waitFor(kHangDeadline));
    if (!piped) out = outOf("client");
    EXPECT_EQ(client.exitStatus(), c.exitStatus) << logOf("client");
    EXPECT_EQ(logOf("client").find("remote request timed out") != std::string::npos, c.timedOut) << logOf("client");
    if (std::string(c.script) == "LINES") {
        EXPECT_TRUE(out == "first\n" + expectedLines(count)) << out.size() << " bytes";
    } else {
        EXPECT_EQ(out, "first\n");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pace, RemoteTimeOutTest,
    ::testing::Values(PaceCase {"slowReader", PaceCase::Reader::SLOW, "LINES", 0, false},
                      PaceCase {"stoppedClient", PaceCase::Reader::STOPPED_CLIENT, "LINES", 0, false},
                      PaceCase {"silentAfterALine", PaceCase::Reader::NONE, "stdOut('first\\n')\nwhile (true) { i = 1 }\n",
                                1, true}),
    [](const ::testing::TestParamInfo<PaceCase>& info) { return std::string(info.param.label); });

// --- a server whose standard output nobody reads goes on serving ---------------------------------------------------

class UnreadServerOutputTest : public SlowOutputTest, public ::testing::WithParamInterface<bool> {};

// b's standard output is a pipe the test does not read. A job makes b write far more to it than it takes: with
// output() from the script b serves, or (the parameter) as the requester of a script on c whose stdOut lines come
// back to b through main. Meanwhile another client's small script on b is answered; once the test reads b's
// output, every line is there in order and the job ends with its answer.
TEST_P(UnreadServerOutputTest, ItAnswersOthersAndLosesNothing) {
    const bool relayed = GetParam();
    // More than the pipe and the bound of what b holds (a script of b's own waits past it), or half the bound
    // (past which b asks main to hold c back); under the sanitizers, less.
    const size_t count = stressSize(1500, 300);
    ChildProcess main, b, c, job, other;
    ASSERT_TRUE(startServer(main, "main"));
    TestPipe bOutput;
    ASSERT_TRUE(startServer(b, "b", bOutput.ends[1]));
    bOutput.closeEnd(1);
    std::string jobScript = linesScript(relayed ? "stdOut" : "output", count, kMarkLines);
    if (relayed) {
        ASSERT_TRUE(startServer(c, "c"));
        // The line feed escaped once more inside the text of the eval.
        std::string inner = jobScript.substr(0, jobScript.size() - 1);
        inner.replace(inner.find("\\n"), 2, "\\\\n");
        jobScript = "eval(\"" + inner + "\", 'qvl:///" + kPrefix + "c/default', " +
                    std::to_string(QvlTesting::kHangDeadlineMicroseconds / 1000) + ")\n1\n";
    }
    // b answers the job once it has written everything out: the job waits as long as the test may.
    ASSERT_TRUE(start(job, "job", {"-o", std::to_string(QvlTesting::kHangDeadlineMicroseconds / 1000), "-r", kUrlB,
                                   "-f", writeFile("job.qvs", jobScript)}));
    ASSERT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() { return exists("mark") && bOutput.isFull(); }));
    ASSERT_TRUE(start(other, "other", {"-r", kUrlB, "-f", writeFile("other.qvs", "stdOut('answered\\n')\n1\n")}));
    ASSERT_TRUE(other.waitFor(kHangDeadline)) << "b did not answer while its output was unread";
    EXPECT_EQ(other.exitStatus(), 0) << logOf("other");
    EXPECT_EQ(outOf("other"), "answered\n");
    // What b cannot write out is held back where it is made, which then waits: c's script (main holds it back at
    // b's asking), or the script b serves.
    EXPECT_TRUE(comesToRest(relayed ? c : b));
    const std::string expected = expectedLines(count);
    const std::string out = bOutput.read(65536, std::chrono::milliseconds(0), expected.size());
    EXPECT_TRUE(out == expected) << out.size() << " bytes";
    ASSERT_TRUE(job.waitFor(kHangDeadline));
    EXPECT_EQ(job.exitStatus(), 0) << logOf("job");
}

// The relayed row starts five programs: under the sanitizers, where each start costs most of a second, the row of
// b's own output stands for both.
#ifdef QVL_SANITIZE
INSTANTIATE_TEST_SUITE_P(Producers, UnreadServerOutputTest, ::testing::Values(false),
#else
INSTANTIATE_TEST_SUITE_P(Producers, UnreadServerOutputTest, ::testing::Values(false, true),
#endif
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "relayedFromC" : "ownOutput");
                         });

} // namespace slow_output
