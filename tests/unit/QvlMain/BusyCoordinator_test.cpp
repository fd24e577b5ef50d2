// A coordinator at work still listens, through the real program: main whose own script computes, or waits in
// yield(ms, f), relays a client's request to b meanwhile; and yield(ms, f) sees the answers and callbacks that come
// during its wait, so that it ends once f is true. Each coordinator is a real process; every wait is on a file's
// arrival or a process's end, bounded by the hang deadline.
#include <chrono>
#include <string>
#include <vector>

#include "QvlChildProcess.h"
#include "QvlTestFixture.h"

namespace QvlBusyCoordinatorTest {

using QvlTesting::ChildProcess;
using QvlTesting::fileText;
using QvlTesting::kHangDeadline;

const std::string kUrlB = "qvl:///net.quorvalen.coordinator.b/default";
// Longer than the hang deadline: a wait that f does not end is a hang.
const std::string kLongWaitMilliseconds = "600000";

// A script road: the script file, or its statements on standard input (-I).
const std::vector<std::string> kFile;
const std::vector<std::string> kStandardInput = {"-I"};

class BusyCoordinatorTest : public QvlTesting::Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        QvlTesting::writeCoordinatorConfig("");
    }
    std::string textOf(const std::string& name) const { return fileText(tempDir() + name); }
    ChildProcess::Options outputs(const std::string& name) const {
        ChildProcess::Options options;
        options.stdoutPath = tempDir() + name + ".out";
        options.stderrPath = tempDir() + name + ".err";
        return options;
    }
};

// --- main at its own work relays the others' requests -------------------------------------------------------------

struct MainAtWorkCase {
    const char* label;
    // What main's script does until the test has made the file `done`: its statement, with DONE for the path.
    std::string work;
    const std::vector<std::string>* road;
};

class MainAtWorkTest : public BusyCoordinatorTest, public ::testing::WithParamInterface<MainAtWorkCase> {};

std::string withPath(std::string text, const std::string& path) {
    const std::string mark = "DONE";
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + path.size())) {
        text.replace(at, mark.size(), path);
    }
    return text;
}

// Main runs a script of its own (no name) that computes, or polls in yield(ms, f), until the test makes a file; a
// client asks b through main meanwhile, and is answered while main's script still runs. Before, main's script kept
// main from its pipes for as long as it ran: the client was answered by nobody (both rows, script file and standard
// input).
TEST_P(MainAtWorkTest, TheClientIsAnsweredWhileMainsScriptRuns) {
    const MainAtWorkCase& c = GetParam();
    ChildProcess b, main, client;
    ASSERT_TRUE(QvlTesting::startPublishedServer(b, QVL_PROGRAM, "b", tempDir()));
    const std::string done = tempDir() + "done";
    const std::string script = writeFile("main.qvs", "writeFile(\"" + tempDir() + "busy\", \"busy\");\n" +
                                                          withPath(c.work, done) + ";\nstdOut(\"main done\\n\");\n");
    QvlTesting::FileArrival busy(tempDir(), "busy");
    ASSERT_TRUE(QvlTesting::spawnWithScript(main, QVL_PROGRAM, {}, script, *c.road, outputs("main")));
    ASSERT_TRUE(busy.waitFor(kHangDeadline)) << textOf("main.err");
    ASSERT_TRUE(QvlTesting::serverPipePublished("main")) << "main at its work does not listen";

    const std::string request = writeFile("up.qvs", "stdOut(\"up \" + (6 * 7) + \"\\n\")\n");
    ASSERT_TRUE(client.spawn(QVL_PROGRAM, {"-N", "cl", "-f", request, "-r", kUrlB}, outputs("cl")));
    ASSERT_TRUE(client.waitFor(kHangDeadline)) << "no answer while main's script runs";
    EXPECT_EQ(client.exitStatus(), 0) << textOf("cl.err");
    EXPECT_EQ(textOf("cl.out"), "up 42\n");
    EXPECT_EQ(QvlTesting::withoutMachineWarnings(textOf("cl.err")), "");
    // Main's script was still at its work all along: it ends only now.
    ASSERT_TRUE(main.running()) << textOf("main.err");

    writeFile("done", "done");
    ASSERT_TRUE(main.waitFor(kHangDeadline));
    EXPECT_EQ(main.exitStatus(), 0) << textOf("main.err");
    EXPECT_EQ(textOf("main.out"), "main done\n");
    EXPECT_EQ(QvlTesting::withoutMachineWarnings(textOf("main.err")), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MainAtWorkTest,
    ::testing::Values(
        MainAtWorkCase {"computing",
                        "while (!fileExists(\"DONE\")) { j = 0; while (j < 1000) { j = j + 1; t = \"a\" + j } }",
                        &kFile},
        MainAtWorkCase {"computingFromStandardInput",
                        "while (!fileExists(\"DONE\")) { j = 0; while (j < 1000) { j = j + 1; t = \"a\" + j } }",
                        &kStandardInput},
        MainAtWorkCase {"inYieldWithACallback",
                        "yield(" + kLongWaitMilliseconds + ", function() { return fileExists(\"DONE\") })", &kFile},
        MainAtWorkCase {"inYieldWithACallbackFromStandardInput",
                        "yield(" + kLongWaitMilliseconds + ", function() { return fileExists(\"DONE\") })",
                        &kStandardInput}),
    [](const ::testing::TestParamInfo<MainAtWorkCase>& info) { return std::string(info.param.label); });

// --- yield(ms, f) sees what comes during its wait -----------------------------------------------------------------

struct YieldCase {
    const char* label;
    // Run under this name (-N), main serving beside it; empty: the run is main.
    const char* name;
    const std::vector<std::string>* road;
};

class YieldSeesTest : public BusyCoordinatorTest, public ::testing::WithParamInterface<YieldCase> {};

// The script asks b with callbacks, without waiting, then waits in yield(ms, f) until the callbacks have all run.
// They run during the wait, f sees them, and the wait ends there. Before, none ran during the wait (0 of 20), which
// lasted its whole time: f could never be true.
TEST_P(YieldSeesTest, TheWaitEndsOnceTheCallbacksHaveRun) {
    const YieldCase& c = GetParam();
    const size_t requests = QvlTesting::stressSize(20, 8);
    const std::string count = std::to_string(requests);
    ChildProcess mainServer, b, run;
    std::vector<std::string> arguments;
    if (*c.name != '\0') {
        ASSERT_TRUE(QvlTesting::startPublishedServer(mainServer, QVL_PROGRAM, "main", tempDir()));
        arguments = {"-N", c.name};
    }
    ASSERT_TRUE(QvlTesting::startPublishedServer(b, QVL_PROGRAM, "b", tempDir()));
    // Statements that end in ';': from standard input no value is printed among what the script writes.
    const std::string script = writeFile(
        "run.qvs", "m = 0;\nfunction cb(r) { m = m + 1 };\ni = 0;\n"
                   "while (i < " + count + ") { eval(\"\" + i, \"" + kUrlB + "\", cb); i = i + 1 };\n"
                   "yield(" + kLongWaitMilliseconds + ", function() { return m >= " + count + " });\n"
                   "stdOut(\"m = \" + m + \"\\n\");\n");
    ASSERT_TRUE(QvlTesting::spawnWithScript(run, QVL_PROGRAM, arguments, script, *c.road, outputs("run")));
    ASSERT_TRUE(run.waitFor(kHangDeadline)) << "the wait went on after f was true";
    EXPECT_EQ(run.exitStatus(), 0) << textOf("run.err");
    EXPECT_EQ(textOf("run.out"), "m = " + count + "\n");
    EXPECT_EQ(QvlTesting::withoutMachineWarnings(textOf("run.err")), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, YieldSeesTest,
    ::testing::Values(YieldCase {"main", "", &kFile}, YieldCase {"mainFromStandardInput", "", &kStandardInput},
                      YieldCase {"named", "job", &kFile},
                      YieldCase {"namedFromStandardInput", "job", &kStandardInput}),
    [](const ::testing::TestParamInfo<YieldCase>& info) { return std::string(info.param.label); });

} // namespace QvlBusyCoordinatorTest
