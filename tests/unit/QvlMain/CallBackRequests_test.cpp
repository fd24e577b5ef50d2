// A script run (a script file, or statements from standard input) whose script asks another coordinator with a
// callback and does not wait for the answer, each coordinator a real process (main, the server asked, the job): the
// job rests while the answer is awaited, a
// callback whose answer never comes is cut off by the quit delay as every other request of the run (named on
// standard error, exit 1), and an answer that comes runs the callback. A deadline only bounds a hang.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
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
    std::vector<std::string> arguments = {"-N", "job", "-w", std::to_string(kQuitDelay.count())};
    if (c.fromStandardInput) {
        arguments.push_back("-I");
        options.stdinFd = ::open(script.c_str(), O_RDONLY | O_CLOEXEC);
    } else {
        arguments.push_back(script);
    }
    const bool spawned = job.spawn(QVL_PROGRAM, arguments, options);
    if (options.stdinFd >= 0) ::close(options.stdinFd);
    ASSERT_TRUE(spawned);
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

} // namespace callback_requests
