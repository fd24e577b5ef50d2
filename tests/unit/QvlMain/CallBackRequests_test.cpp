// A script run (a script file, or statements from standard input) whose script asks another coordinator with a
// callback and does not wait for the answer, each coordinator a real process (main, the server asked, the job): the
// job rests while the answer is awaited, a
// callback whose answer never comes is cut off by the quit delay as every other request of the run (named on
// standard error, exit 1), and an answer that comes runs the callback, before the run ends, however late in the run
// the answer comes and however long the callback takes. A deadline only bounds a hang.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "QvlChildProcess.h"
#include "QvlTestFixture.h"

// A namespace of its own: the folder's tests compile as one unit.
namespace callback_requests {

using QvlTesting::ChildProcess;
using QvlTesting::fileText;
using QvlTesting::kHangDeadline;

const std::string kUrlWf = "qvl:///net.quorvalen.coordinator.wf/default";
// The job's quit delay: longer than the window over which the test measures that it rests.
constexpr std::chrono::milliseconds kQuitDelay {QvlTesting::stressSize(4000, 2000)};

struct CallBackCase {
    const char* label;
    std::string request;  // the job's request, made without waiting
    bool stopServer;      // the server is stopped (SIGSTOP) before the job asks it
    int exitStatus;
    const char* out;      // what the callback writes, when it is called
    const char* named;    // how the line that names the request cut off begins; "" : none
    bool fromStandardInput = false;  // the job reads its statements from standard input (-I), not a script file
};

// `qvl -N job -w DELAY` on the script file, or with it as standard input (-I).
bool startJob(ChildProcess& job, const std::string& script, bool fromStandardInput, std::chrono::milliseconds quitDelay,
              const ChildProcess::Options& options) {
    return QvlTesting::spawnWithScript(job, QVL_PROGRAM, {"-N", "job", "-w", std::to_string(quitDelay.count())}, script,
                                       fromStandardInput ? std::vector<std::string> {"-I"} : std::vector<std::string> {},
                                       options);
}

class CallBackRequestTest : public QvlTesting::Fixture, public ::testing::WithParamInterface<CallBackCase> {
protected:
    void SetUp() override {
        Fixture::SetUp();
        QvlTesting::writeCoordinatorConfig("");
    }
    std::string logOf(const std::string& shortName) const { return fileText(tempDir() + shortName + ".err"); }
};

// The server registers a data-request callback that never replies. The job's script makes its request and writes
// "asked"; from then on, while it waits, it uses next to no processor time. Before, it spun at a full core and
// waited for good: a run to completion of its script stepped it again and again while the request's task held it.
TEST_P(CallBackRequestTest, TheJobRestsAndTheQuitDelayBoundsTheSilence) {
    const CallBackCase& c = GetParam();
    ChildProcess main, wf, job;
    ASSERT_TRUE(QvlTesting::startPublishedServer(main, QVL_PROGRAM, "main", tempDir()));
    ChildProcess::Options serverOptions;
    serverOptions.stdoutPath = tempDir() + "wf.out";
    serverOptions.stderrPath = tempDir() + "wf.err";
    const std::string handler =
        writeFile("handler.qvs", "setDataRequestCallBack('noreply', function(url, id, data) { y = 1 })\n");
    ASSERT_TRUE(wf.spawn(QVL_PROGRAM, {"-N", "wf", "-s", "-F", handler}, serverOptions));
    ASSERT_TRUE(QvlTesting::serverPipePublished("wf")) << logOf("wf");
    if (c.stopServer) wf.signal(SIGSTOP);
    ChildProcess::Options options;
    options.stdoutPath = tempDir() + "job.out";
    options.stderrPath = tempDir() + "job.err";
    const std::string asked = tempDir() + "asked";
    // Read statement by statement, the statements end in ';': no value is printed among what the callback writes.
    const std::string script =
        writeFile("job.qvs", c.request + ";\nwriteFile(\"" + asked + "\", \"asked\");\n");
    ASSERT_TRUE(startJob(job, script, c.fromStandardInput, kQuitDelay, options));
    ASSERT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() { return std::filesystem::exists(asked); })) << logOf("job");
    if (*c.named != '\0') {
        // The window lies inside the wait: the job still runs at its end.
        const QvlTesting::CpuWindow window(job.pid());
        QvlTesting::measurementWindow();
        const double share = window.share();
        ASSERT_TRUE(job.running()) << "cut off before the window ended: " << logOf("job");
        EXPECT_LT(share, QvlTesting::kIdleShare);
    }
    ASSERT_TRUE(job.waitFor(kHangDeadline)) << "still waiting for an answer that never comes";
    if (c.stopServer) wf.signal(SIGCONT);
    EXPECT_EQ(job.exitStatus(), c.exitStatus) << logOf("job");
    EXPECT_EQ(fileText(tempDir() + "job.out"), c.out);
    const std::string log = logOf("job");
    if (*c.named == '\0') {
        EXPECT_EQ(QvlTesting::withoutMachineWarnings(log), "");
    } else {
        EXPECT_EQ(QvlTesting::countOf(log, "ERROR"), 1u) << log;
        EXPECT_NE(log.find(c.named), std::string::npos) << log;
        EXPECT_NE(log.find(" was cut off by the quit delay: no word from it for " + std::to_string(kQuitDelay.count()) +
                           " ms"),
                  std::string::npos)
            << log;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CallBackRequestTest,
    ::testing::Values(
        CallBackCase {"dataRequestNeverAnswered",
                      "sendData(\"x\", \"" + kUrlWf +
                          "\", \"noreply\", function(d) { stdOut(\"reply \" + d + \"\\n\") })",
                      false, 1, "", "data request 1 to qvl:///net.quorvalen.coordinator.wf/default"},
        CallBackCase {"evalToAStoppedCoordinator",
                      "eval(\"5\", \"" + kUrlWf + "\", function(x) { stdOut(\"got \" + x + \"\\n\") })", true, 1, "",
                      "remote script 1 to qvl:///net.quorvalen.coordinator.wf/default"},
        CallBackCase {"evalAnswered", "eval(\"5\", \"" + kUrlWf + "\", function(x) { stdOut(\"got \" + x + \"\\n\") })",
                      false, 0, "got 5\n", ""},
        // Statements from standard input run as a script file's do, and their run ends as a script file's does.
        CallBackCase {"dataRequestNeverAnsweredFromStandardInput",
                      "sendData(\"x\", \"" + kUrlWf +
                          "\", \"noreply\", function(d) { stdOut(\"reply \" + d + \"\\n\") })",
                      false, 1, "", "data request 1 to qvl:///net.quorvalen.coordinator.wf/default", true},
        CallBackCase {"evalAnsweredFromStandardInput",
                      "eval(\"5\", \"" + kUrlWf + "\", function(x) { stdOut(\"got \" + x + \"\\n\") })", false, 0,
                      "got 5\n", "", true}),
    [](const ::testing::TestParamInfo<CallBackCase>& info) { return std::string(info.param.label); });

// --- a run ends once the callbacks of its answers have run ------------------------------------------------------

// The job asks its own coordinator ("qvl:////default") with a callback, and the test holds the job in the middle of a
// pass while the job's quit delay passes: a write of the job to a FIFO waits until the test reads it. The job's
// standard output is a pipe the test reads only at the end: what the job holds for it meanwhile keeps its request
// from counting as silent, so that only the end of the run is tried. The hold begins once the script's own work has
// ended (the script's last statement writes "own"; the held script sees it and yields once more).
struct CallBackEndCase {
    const char* label;
    // The test holds the script the job serves itself: the answer comes in the pass that the quit delay ends, and its
    // callback has not begun. Else it holds the callback, which goes on in a later pass.
    bool holdServedScript;
    bool fromStandardInput;
};

class CallBackEndTest : public QvlTesting::Fixture, public ::testing::WithParamInterface<CallBackEndCase> {
protected:
    void SetUp() override {
        Fixture::SetUp();
        QvlTesting::writeCoordinatorConfig("");
    }
};

// The run ended at the quit delay after the answer, with 0 and without the callback's line ("done 2"): both rows 3 runs
// of 3 before. Now it ends once the callback has run, whatever the quit delay, with 0 and nothing on standard error.
TEST_P(CallBackEndTest, TheRunEndsOnceTheCallbackHasRun) {
    const CallBackEndCase& c = GetParam();
    // Passes while the test holds the job; how long does not matter otherwise.
    constexpr std::chrono::milliseconds kQuitDelay {300};
    const std::string own = tempDir() + "own";
    const std::string in = tempDir() + "in";
    const std::string fifo = tempDir() + "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Open for reading before the job opens it for writing, and read only once the quit delay has passed.
    const int fifoFd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fifoFd, 0);
    constexpr size_t kHeldBytes = 131072;  // twice what a pipe takes
    const std::string hold = "while (!fileExists(\"" + own + "\")) { yield(10) }; yield(10); s = \"y\"; i = 0; "
                             "while (i < 17) { s = s + s; i = i + 1 }; f = fileOpen(\"" + fifo + "\", \"w\"); "
                             "writeFile(\"" + in + "\", \"in\"); fileWrite(f, s); fileClose(f)";
    const std::string done = "stdOut(\"done \" + r + \"\\n\")";
    const std::string request =
        c.holdServedScript ? "eval('" + hold + "; 2', \"qvl:////default\", function(r) { " + done + " });\n"
                           : "eval('2', \"qvl:////default\", function(r) { " + hold + "; yield(10); " + done + " });\n";
    const std::string script = "fill = \"x\"; i = 0; while (i < 17) { fill = fill + fill; i = i + 1 };\n"
                               "stdOut(fill + \"\\n\");\n" + request + "writeFile(\"" + own + "\", \"own\");\n";
    const std::string scriptPath = writeFile("job.qvs", script);
    int out[2] = {-1, -1};
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    ChildProcess job;
    ChildProcess::Options options;
    options.stdoutFd = out[1];
    options.stderrPath = tempDir() + "job.err";
    const bool started = startJob(job, scriptPath, c.fromStandardInput, kQuitDelay, options);
    ::close(out[1]);
    ASSERT_TRUE(started);
    ASSERT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() { return std::filesystem::exists(in); }))
        << fileText(tempDir() + "job.err");
    // The job waits for the test in its write now: the pass it is in lasts past its quit delay.
    std::this_thread::sleep_for(kQuitDelay);
    const std::string written = QvlTesting::readUntilEnd(fifoFd);
    ::close(fifoFd);
    const std::string output = QvlTesting::readUntilEnd(out[0]);
    ::close(out[0]);
    ASSERT_TRUE(job.waitFor(kHangDeadline));
    EXPECT_EQ(written.size(), kHeldBytes);
    EXPECT_EQ(job.exitStatus(), 0) << fileText(tempDir() + "job.err");
    EXPECT_TRUE(output == std::string(kHeldBytes, 'x') + "\ndone 2\n")
        << output.size() << " bytes, ending in: " << output.substr(output.size() > 40 ? output.size() - 40 : 0);
    EXPECT_EQ(QvlTesting::withoutMachineWarnings(fileText(tempDir() + "job.err")), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CallBackEndTest,
    ::testing::Values(CallBackEndCase {"answerInTheLastPass", true, false},
                      CallBackEndCase {"callbackRunningAtTheQuitDelay", false, false},
                      CallBackEndCase {"answerInTheLastPassFromStandardInput", true, true},
                      CallBackEndCase {"callbackRunningAtTheQuitDelayFromStandardInput", false, true}),
    [](const ::testing::TestParamInfo<CallBackEndCase>& info) { return std::string(info.param.label); });

} // namespace callback_requests
