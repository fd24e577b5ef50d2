// The end of a script run whose script made remote requests without waiting for them, each coordinator a real
// process (main, b and the job): the run waits for a request that still answers past the quit delay (its lines
// still come, or came while the job was stopped) and gets every line in order; a request silent for the whole quit
// delay is named on standard error, ended on b, and the run exits 1, as is one whose coordinator ends before
// answering and one that no coordinator takes; one that ends in time ends the run at once, with 0. A deadline only
// bounds a hang.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "QvlChildProcess.h"
#include "QvlTestFixture.h"

// A namespace of its own: the folder's tests compile as one unit.
namespace unwaited_requests {

using QvlTesting::ChildProcess;
using QvlTesting::fileText;
using QvlTesting::kHangDeadline;
using QvlTesting::stressSize;

const std::string kPrefix = "net.quorvalen.coordinator.";
const std::string kUrlB = "qvl:///" + kPrefix + "b/default";
// The job's quit delay. Where the test lets it run out (a request stays silent), a request answered at once is in
// long before it; where it must not (b's lines keep coming), they never stay apart that long, also on a loaded machine
// (the longest silence measured while main relays b's flood to the job, all three on one core beside a busy loop and
// every message logged: 150 ms). Short, so that the tests that wait for it stay short.
constexpr std::chrono::milliseconds kQuitDelay = QvlTesting::kFiringTimeOut;
// Longer than the quit delay, by a margin: how long the job is stopped, or b's paced lines last.
constexpr std::chrono::milliseconds kPastTheQuitDelay = kQuitDelay + kQuitDelay / 4;

// A script for b: `count` numbered lines.
std::string linesOnB(size_t count) {
    return "i = 0; while (i < " + std::to_string(count) + ") { stdOut(\"bline \" + i + \"\\n\"); i = i + 1 }; 1";
}

class UnwaitedRequestsTest : public QvlTesting::Fixture {
protected:
    // b notes why a script it serves ends; its scan of the known siblings runs far less often than by default, so
    // that what ends a script it serves is mostly the requester's word or the watch of the session folder.
    void SetUp() override {
        Fixture::SetUp();
        QvlTesting::writeCoordinatorConfig("[config.net.quorvalen.coordinator.b]\nlogLevel = 3\n"
                                           "scanActiveSiblingsIntervalMicroseconds = 2000000\n");
    }
    // Main and b, each running once its pipe is published.
    bool startServers(ChildProcess& main, ChildProcess& b) { return startServer(main, "main") && startServer(b, "b"); }
    bool startServer(ChildProcess& server, const std::string& shortName) {
        return QvlTesting::startPublishedServer(server, QVL_PROGRAM, shortName, tempDir());
    }
    // `qvl -N job -w DELAY -f job.qvs`, its output in job.out and job.err.
    bool startJob(ChildProcess& job, const std::string& script, std::chrono::milliseconds quitDelay) {
        ChildProcess::Options options;
        options.stdoutPath = tempDir() + "job.out";
        options.stderrPath = tempDir() + "job.err";
        return job.spawn(QVL_PROGRAM,
                         {"-N", "job", "-w", std::to_string(quitDelay.count()), "-f", writeFile("job.qvs", script)},
                         options);
    }
    std::string logOf(const std::string& shortName) const { return fileText(tempDir() + shortName + ".err"); }

    // An eval of the script on b that the job's script does not wait for.
    static std::string unwaitedEval(const std::string& script) { return "eval('" + script + "', \"" + kUrlB + "\", false)\n"; }
    // The rest of the job's script, run once the test has written "seen" (it has seen the output it waits for).
    std::string afterSeen(const std::string& rest) const {
        return "while (!fileExists(\"" + tempDir() + "seen\")) { yield(10) }\n" + rest;
    }
    static std::string expectedLines(size_t count) {
        std::string text;
        for (size_t i = 0; i < count; ++i) text += "bline " + std::to_string(i) + "\n";
        return text;
    }
};

// --- a request that still answers holds the run ---------------------------------------------------------------

// A request that answers past the job's quit delay: b's lines come while the job is stopped (SIGSTOP, as Ctrl-Z
// stops it) for longer than its quit delay, or b writes them at a pace that spreads them over longer than that.
struct AnsweringCase {
    const char* label;
    bool stopped;
};

class AnsweringRequestTest : public UnwaitedRequestsTest, public ::testing::WithParamInterface<AnsweringCase> {};

// b's script writes "first", then a line on standard error every few milliseconds (the job hears from b however
// slow the machine) until the test writes "go", then its numbered lines. The job's own script ends once the test
// has seen "first" (its quit delay starts then); the test then stops the job, or not, and lets b go on. The job
// ended at its quit delay, with 0 and the lines lost; now it takes every line in order and exits 0. The stopped job
// is sent fewer lines than make main hold b back for it (a quarter of the flow window, each message counted as a
// kilobyte): they all wait for the job while it is stopped. With more, once the job has read what main held, b is let
// go on only after notices between the three processes, and a loaded machine can stretch that silence past the quit
// delay, which then cuts the request off as documented (status 1, an ERROR line, lines missing); and 20,000 lines
// relayed so could outlast the test's hang deadline. Neither is a promise of the program.
TEST_P(AnsweringRequestTest, TheRunGetsEveryLinePastTheQuitDelay) {
    const AnsweringCase& c = GetParam();
    const size_t lines = c.stopped ? 100 : static_cast<size_t>(kPastTheQuitDelay.count()) / 20;
    const std::string lineScript = c.stopped ? "" : "yield(20); ";
    const std::string onB = "stdOut(\"first\\n\"); while (!fileExists(\"" + tempDir() +
                            "go\")) { stdErr(\"waiting\\n\"); yield(20) }; i = 0; while (i < " +
                            std::to_string(lines) + ") { " + lineScript +
                            "stdOut(\"bline \" + i + \"\\n\"); i = i + 1 }; 1";
    ChildProcess main, b, job;
    ASSERT_TRUE(startServers(main, b));
    ASSERT_TRUE(startJob(job, unwaitedEval(onB) + afterSeen("writeFile(\"" + tempDir() + "ended\", \"ended\")\n"),
                         kQuitDelay));
    ASSERT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() { return fileText(tempDir() + "job.out") == "first\n"; }));
    writeFile("seen", "seen");
    ASSERT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() { return std::filesystem::exists(tempDir() + "ended"); }));
    if (c.stopped) job.signal(SIGSTOP);
    writeFile("go", "go");
    if (c.stopped) {
        // The stop lasts past the job's quit delay: the job last heard from b before it.
        std::this_thread::sleep_for(kPastTheQuitDelay);
        job.signal(SIGCONT);
    }
    ASSERT_TRUE(job.waitFor(kHangDeadline));
    EXPECT_EQ(job.exitStatus(), 0) << logOf("job");
    const std::string out = fileText(tempDir() + "job.out");
    const std::string expected = "first\n" + expectedLines(lines);
    EXPECT_TRUE(out == expected) << out.size() << " bytes of " << expected.size() << "; " << logOf("job");
    EXPECT_EQ(logOf("job").find("ERROR"), std::string::npos) << logOf("job");
}

INSTANTIATE_TEST_SUITE_P(UnwaitedRequestsTest, AnsweringRequestTest,
                         ::testing::Values(AnsweringCase {"jobStopped", true}, AnsweringCase {"paced", false}),
                         [](const ::testing::TestParamInfo<AnsweringCase>& info) { return std::string(info.param.label); });

// --- a request silent for the quit delay is cut off, named, and fails the run -----------------------------------

struct CutOffCase {
    const char* label;
    std::string script;   // the job's script; LATE stands for a wait on b longer than the test waits
    const char* out;      // the job's output, which its script waits for the test to have seen
    const char* named;    // how the line that names the request cut off begins
    const char* notNamed; // a request that ended in time, not named; "" : none
};

class CutOffRequestTest : public UnwaitedRequestsTest, public ::testing::WithParamInterface<CutOffCase> {};

// It ended with 0 after the quit delay and said nothing; now one line names each request cut off, b ends the script
// it serves for it, and the run exits 1 after the quit delay. A request answered in time (the job's script ends once
// the test has seen its output) is not named.
TEST_P(CutOffRequestTest, TheRunNamesItAndExitsOne) {
    const CutOffCase& c = GetParam();
    std::string script = c.script;
    const std::string late = "yield(" + std::to_string(kHangDeadline.count()) + ")";
    for (size_t at = script.find("LATE"); at != std::string::npos; at = script.find("LATE")) script.replace(at, 4, late);
    ChildProcess main, b, job;
    ASSERT_TRUE(startServers(main, b));
    ASSERT_TRUE(startJob(job, script + afterSeen(""), kQuitDelay));
    ASSERT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() { return fileText(tempDir() + "job.out") == c.out; }));
    writeFile("seen", "seen");
    ASSERT_TRUE(job.waitFor(kHangDeadline));
    EXPECT_EQ(job.exitStatus(), 1) << logOf("job");
    EXPECT_EQ(fileText(tempDir() + "job.out"), c.out);
    const std::string log = logOf("job");
    EXPECT_EQ(QvlTesting::countOf(log, "ERROR"), 1u) << log;
    EXPECT_NE(log.find(std::string(c.named)), std::string::npos) << log;
    EXPECT_NE(log.find(" was cut off by the quit delay: no word from it for " + std::to_string(kQuitDelay.count()) + " ms"),
              std::string::npos)
        << log;
    if (*c.notNamed != '\0') {
        EXPECT_EQ(log.find(c.notNamed), std::string::npos) << log;
    }
    // b ends the script it serves for the job, told by the job that it waits for it no more; or, when b's watch of
    // the session folder sees the job's pid file go before main has relayed that, because its requester has ended.
    // Both orders happen (ServedScriptEndTest shows the notice of a requester that goes on).
    const std::string note = "served script of request ";
    ASSERT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() { return logOf("b").find(note) != std::string::npos; }))
        << logOf("b");
    const std::string bLog = logOf("b");
    EXPECT_EQ(QvlTesting::countOf(bLog, note), 1u) << bLog;
    const std::string ended = " for net.quorvalen.coordinator.job ended: its requester ";
    EXPECT_TRUE(bLog.find(ended + "waits for it no more") != std::string::npos ||
                bLog.find(ended + "has ended") != std::string::npos)
        << bLog;
}

INSTANTIATE_TEST_SUITE_P(
    UnwaitedRequestsTest, CutOffRequestTest,
    ::testing::Values(
        CutOffCase {"answerAfterTheQuitDelay",
                    "eval('LATE; stdOut(\"late line\\n\"); 1', \"" + kUrlB + "\", false)\n", "",
                    "remote script 1 to qvl:///net.quorvalen.coordinator.b/default", ""},
        CutOffCase {"oneOfTwo",
                    "eval('stdOut(\"in time\\n\"); 1', \"" + kUrlB + "\", false)\neval('LATE; 2', \"" + kUrlB +
                        "\", false)\n",
                    "in time\n", "remote script 2 to qvl:///net.quorvalen.coordinator.b/default", "remote script 1"}),
    [](const ::testing::TestParamInfo<CutOffCase>& info) { return std::string(info.param.label); });

// --- a request that ends in time ends the run at once -------------------------------------------------------------

// Every line, exit 0, nothing on standard error, and the run ends as soon as the answer is in: its quit delay is
// longer than the test waits.
TEST_F(UnwaitedRequestsTest, ARequestThatEndsInTimeEndsTheRunAtOnce) {
    const size_t lines = stressSize(10000, 300);
    ChildProcess main, b, job;
    ASSERT_TRUE(startServers(main, b));
    ASSERT_TRUE(startJob(job, unwaitedEval(linesOnB(lines)), 2 * kHangDeadline));
    ASSERT_TRUE(job.waitFor(kHangDeadline)) << "the run waited for its quit delay";
    EXPECT_EQ(job.exitStatus(), 0) << logOf("job");
    const std::string out = fileText(tempDir() + "job.out");
    EXPECT_TRUE(out == expectedLines(lines)) << out.size() << " bytes of " << expectedLines(lines).size();
    EXPECT_EQ(QvlTesting::withoutMachineWarnings(logOf("job")), "");
}

// --- a request whose coordinator ends before answering fails the run --------------------------------------------

// b is killed (SIGKILL) while it serves a request the job made without waiting: silent after its first line, or in
// the middle of a flood of lines. The job gets the lines b sent before it ended, whole and in order, then ends at
// once with 1 and one line that names the request and "coordinator net.quorvalen.coordinator.b ended before
// answering", as for a request its quit delay cut off (its quit delay is longer than the test waits). It exited 0
// and said nothing (silent: 3 runs of 3; flood of 3,000,000 lines killed after 1 s: 6,000 to 7,200 lines, 2 of 2).
struct EndedCase {
    const char* label;
    // b's script, LATE standing for a wait longer than the test waits.
    std::string onB;
    // The lines the job has when the test kills b.
    size_t linesBeforeKill;
};

class EndedCoordinatorTest : public UnwaitedRequestsTest, public ::testing::WithParamInterface<EndedCase> {};

TEST_P(EndedCoordinatorTest, TheRunNamesTheRequestAndExitsOne) {
    const EndedCase& c = GetParam();
    std::string onB = c.onB;
    const size_t late = onB.find("LATE");
    if (late != std::string::npos) onB.replace(late, 4, "yield(" + std::to_string(kHangDeadline.count()) + ")");
    ChildProcess main, b, job;
    ASSERT_TRUE(startServers(main, b));
    ASSERT_TRUE(startJob(job, unwaitedEval(onB), 2 * kHangDeadline));
    const auto lineCount = [this]() {
        const std::string out = fileText(tempDir() + "job.out");
        return static_cast<size_t>(std::count(out.begin(), out.end(), '\n'));
    };
    ASSERT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() { return lineCount() >= c.linesBeforeKill; }));
    b.kill();
    ASSERT_TRUE(job.waitFor(kHangDeadline)) << "the run waited for its quit delay";
    EXPECT_EQ(job.exitStatus(), 1);
    const std::string out = fileText(tempDir() + "job.out");
    const size_t lines = lineCount();
    EXPECT_GE(lines, c.linesBeforeKill);
    EXPECT_TRUE(out == expectedLines(lines)) << out.substr(0, 200);
    const std::string log = logOf("job");
    EXPECT_EQ(QvlTesting::countOf(log, "ERROR"), 1u) << log;
    EXPECT_NE(log.find("remote script 1 to qvl:///net.quorvalen.coordinator.b/default"), std::string::npos) << log;
    EXPECT_NE(log.find(": coordinator net.quorvalen.coordinator.b ended before answering\n"), std::string::npos) << log;
    EXPECT_TRUE(main.running());
}

INSTANTIATE_TEST_SUITE_P(
    UnwaitedRequestsTest, EndedCoordinatorTest,
    ::testing::Values(EndedCase {"silentAfterALine", "stdOut(\"bline 0\\n\"); LATE; 1", 1},
                      EndedCase {"inAFlood", linesOnB(3000000), stressSize(2000, 200)}),
    [](const ::testing::TestParamInfo<EndedCase>& info) { return std::string(info.param.label); });

// --- a request that no coordinator takes fails the run ------------------------------------------------------------

// The job asks, without waiting, a coordinator that is not running: zz, never started, or b, started and killed
// (SIGKILL) before the job begins. Main answers at once that it is not running; the job's script goes on and writes
// "asked". The run then ends with 1 and one line that names the request and the reason, on every road, as for a
// request whose coordinator ended before answering. It ended with 0 and said nothing (zz: 2 runs of 2; b killed 10 to
// 30 ms after the job started: 7 runs of 16).
struct RefusedCase {
    const char* label;
    std::string request;      // the job's request, made without waiting
    bool killB;               // b runs and is killed before the job starts
    std::string named;        // how the line that names the request begins
    const char* coordinator;  // the short name of the coordinator that is not running
    std::vector<std::string> road;  // how the job reads its script: {} a script file, {"-I"} or {"-f", "-"}
};

class RefusedRequestTest : public UnwaitedRequestsTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedRequestTest, TheRunNamesTheRequestAndExitsOne) {
    const RefusedCase& c = GetParam();
    ChildProcess main, b, job;
    ASSERT_TRUE(startServer(main, "main"));
    if (c.killB) {
        ASSERT_TRUE(startServer(b, "b"));
        b.kill();
    }
    // Read statement by statement, the statements end in ';': no value is printed among what the script writes.
    const std::string script = writeFile("job.qvs", c.request + ";\nstdOut(\"asked\\n\");\n");
    ChildProcess::Options options;
    options.stdoutPath = tempDir() + "job.out";
    options.stderrPath = tempDir() + "job.err";
    // The quit delay is longer than the test waits: the run does not end for it.
    ASSERT_TRUE(QvlTesting::spawnWithScript(
        job, QVL_PROGRAM, {"-N", "job", "-w", std::to_string((2 * kHangDeadline).count())}, script, c.road, options));
    ASSERT_TRUE(job.waitFor(kHangDeadline)) << "the run waited for its quit delay";
    EXPECT_EQ(job.exitStatus(), 1) << logOf("job");
    EXPECT_EQ(fileText(tempDir() + "job.out"), "asked\n");
    const std::string log = logOf("job");
    EXPECT_EQ(QvlTesting::countOf(log, "ERROR"), 1u) << log;
    const size_t named = log.find(c.named);
    EXPECT_NE(named, std::string::npos) << log;
    EXPECT_NE(log.find(": coordinator " + kPrefix + c.coordinator + " is not running\n", named), std::string::npos)
        << log;
    EXPECT_TRUE(main.running());
}

const std::string kUrlZz = "qvl:///" + kPrefix + "zz/default";

INSTANTIATE_TEST_SUITE_P(
    UnwaitedRequestsTest, RefusedRequestTest,
    ::testing::Values(
        RefusedCase {"neverStarted", "eval(\"1\", \"" + kUrlZz + "\", false)", false, "remote script 1 to " + kUrlZz,
                     "zz", {}},
        RefusedCase {"neverStartedFromStandardInput", "eval(\"1\", \"" + kUrlZz + "\", false)", false,
                     "remote script 1 to " + kUrlZz, "zz", {"-I"}},
        RefusedCase {"neverStartedFromDashF", "eval(\"1\", \"" + kUrlZz + "\", false)", false,
                     "remote script 1 to " + kUrlZz, "zz", {"-f", "-"}},
        RefusedCase {"killed", "eval(\"1\", \"" + kUrlB + "\", false)", true, "remote script 1 to " + kUrlB, "b", {}},
        // A request made for its callback only: the callback is never called.
        RefusedCase {"evalForACallBack",
                     "eval(\"1\", \"" + kUrlZz + "\", function(r) { stdOut(\"got \" + r + \"\\n\") })", false,
                     "remote script 1 to " + kUrlZz, "zz", {}},
        RefusedCase {"dataRequestForACallBack",
                     "sendData(\"x\", \"" + kUrlZz + "\", \"id\", function(d) { stdOut(\"reply \" + d + \"\\n\") })",
                     false, "data request 1 to " + kUrlZz, "zz", {"-I"}}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.label); });

} // namespace unwaited_requests
