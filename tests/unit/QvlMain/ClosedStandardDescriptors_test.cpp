// The qvl program started with standard descriptors closed, as a shell starts `qvl -I <&-` or `qvl x.qvs <&- >&-`:
// a closed standard input is an empty input, output to a closed standard output or error fails the run, and a
// signal still ends it. Each run is the real binary with the fixture's private folders, waited for with the hang
// deadline.
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "QvlChildProcess.h"
#include "QvlTestFixture.h"

namespace ClosedStandardDescriptorsTests {

using QvlTesting::ChildProcess;
using QvlTesting::countOf;
using QvlTesting::fileText;
using QvlTesting::kHangDeadline;

// The one line a write to the closed standard output is logged with.
const char* const kCannotWriteOutput = "cannot write to standard output: Bad file descriptor";

class ClosedStandardDescriptorsTest : public QvlTesting::Fixture {
protected:
    std::string pidFile() const { return QvlTesting::coordinatorDataFolder() + "SessionData/net.quorvalen.coordinator.main.pid"; }

    // Starts qvl with the arguments ("SCRIPT": the script's path) and the descriptors closed; the open ones
    // among 1 and 2 go to files of the test, standard input to /dev/null.
    bool start(ChildProcess& child, std::vector<std::string> arguments, const std::string& script,
               const std::vector<int>& closedFds) {
        for (std::string& argument : arguments) {
            if (argument == "SCRIPT") argument = writeFile("script.qvs", script);
        }
        ChildProcess::Options options;
        options.stdoutPath = outPath();
        options.stderrPath = errPath();
        options.closedFds = closedFds;
        return child.spawn(QVL_PROGRAM, arguments, options);
    }
    std::string outPath() const { return tempDir() + "run.out"; }
    std::string errPath() const { return tempDir() + "run.err"; }
};

// Every road with the descriptors closed: the run ends by itself, with the status and the output that the same
// run has with an empty standard input, or with output to a full disk. Before, the signal self-pipe took the
// lowest closed number: `-I`, `-f -` and `-i` read their own pipe and never ended, and a script writing to a
// closed standard output with standard input closed as well wrote into that pipe until it was full, and stopped.
struct ClosedRoadCase {
    const char* name;
    std::vector<std::string> arguments;
    std::string script;
    std::vector<int> closedFds;
    int status;
    const char* out;          // what standard output holds when it is open
    size_t cannotWriteLines;  // how often the failed write to standard output is logged on an open standard error
};

class ClosedDescriptorRoadTest : public ClosedStandardDescriptorsTest,
                                 public ::testing::WithParamInterface<ClosedRoadCase> {};

TEST_P(ClosedDescriptorRoadTest, EndsWithTheStatusOfTheRoad) {
    const ClosedRoadCase& c = GetParam();
    ChildProcess child;
    ASSERT_TRUE(start(child, c.arguments, c.script, c.closedFds));
    ASSERT_TRUE(child.waitFor(kHangDeadline)) << c.name << " did not end";
    EXPECT_EQ(child.termSignal(), 0);
    EXPECT_EQ(child.exitStatus(), c.status) << fileText(errPath());
    EXPECT_EQ(fileText(outPath()), c.out);
    EXPECT_EQ(countOf(fileText(errPath()), kCannotWriteOutput), c.cannotWriteLines) << fileText(errPath());
    EXPECT_FALSE(std::filesystem::exists(pidFile()));
}

const char* const kAnswerScript = "stdOut(\"answer \" + (6 * 7) + \"\\n\")\n";
// More than a pipe holds (64 KiB; fewer lines under the sanitizers, still more than twice that): before, these
// lines filled the self-pipe that had taken descriptor 1.
const std::string kManyLinesScript = "i = 0\nwhile (i < " + std::to_string(QvlTesting::stressSize(20000, 6000)) +
                                     ") { stdOut(\"line \" + i + \" of the output\\n\"); i = i + 1 }\n";
const char* const kBothStreamsScript = "stdErr(\"e\\n\")\nstdOut(\"o\\n\")\n";
// Opened again by its name, the closed standard output still refuses the text.
const char* const kByNameScript = "writeFile(\"/dev/stdout\", \"by name\\n\")\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, ClosedDescriptorRoadTest,
    ::testing::Values(
        ClosedRoadCase{"stdInRoad", {"-I"}, "", {0}, 0, "", 0},
        ClosedRoadCase{"stdInDashRoad", {"-f", "-"}, "", {0}, 0, "", 0},
        ClosedRoadCase{"console", {"-i"}, "", {0}, 0, "", 0},
        ClosedRoadCase{"stdInRoadNoOutput", {"-I"}, "", {0, 1}, 0, "", 0},
        ClosedRoadCase{"stdInRoadNothingOpen", {"-I"}, "", {0, 1, 2}, 0, "", 0},
        ClosedRoadCase{"fileInputClosed", {"SCRIPT"}, kAnswerScript, {0}, 0, "answer 42\n", 0},
        ClosedRoadCase{"fileOutputClosed", {"SCRIPT"}, kAnswerScript, {1}, 1, "", 1},
        ClosedRoadCase{"fileErrorClosed", {"SCRIPT"}, kBothStreamsScript, {2}, 1, "o\n", 0},
        ClosedRoadCase{"fileErrorClosedNoErrorOutput", {"SCRIPT"}, kAnswerScript, {2}, 0, "answer 42\n", 0},
        ClosedRoadCase{"manyLinesInputAndOutputClosed", {"SCRIPT"}, kManyLinesScript, {0, 1}, 1, "", 1},
        ClosedRoadCase{"manyLinesNothingOpen", {"SCRIPT"}, kManyLinesScript, {0, 1, 2}, 1, "", 0},
        // The version alone: before, it was lost without a word and the run ended with 0.
        ClosedRoadCase{"versionOutputClosed", {"-v"}, "", {1}, 1, "", 1},
        ClosedRoadCase{"versionInputClosed", {"-v"}, "", {0}, 0, "0.0.7\n", 0},
        ClosedRoadCase{"byNameOutputOpen", {"SCRIPT"}, kByNameScript, {0}, 0, "by name\n", 0},
        ClosedRoadCase{"byNameOutputClosed", {"SCRIPT"}, kByNameScript, {0, 1}, 1, "", 0}),
    [](const ::testing::TestParamInfo<ClosedRoadCase>& info) { return std::string(info.param.name); });

// A run with standard input and output closed still ends on a signal, with 128 + n, once it has written more
// than a pipe holds (each write failing) and goes on writing. Before, its lines went into the self-pipe that had
// taken descriptor 1: the run stopped once that was full and ignored SIGTERM and SIGINT.
struct ClosedSignalCase {
    const char* name;
    int signalNumber;
};

class ClosedDescriptorSignalTest : public ClosedStandardDescriptorsTest,
                                   public ::testing::WithParamInterface<ClosedSignalCase> {};

TEST_P(ClosedDescriptorSignalTest, EndsOnTheSignal) {
    const ClosedSignalCase& c = GetParam();
    const std::string written = tempDir() + "written";
    const std::string script = kManyLinesScript + "writeFile(\"" + written + "\", \"x\")\n" +
                               "while (true) { stdOut(\"more\\n\") }\n";
    ChildProcess child;
    ASSERT_TRUE(start(child, {"SCRIPT"}, script, {0, 1}));
    ASSERT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() { return std::filesystem::exists(written); }))
        << "the lines were not all written";
    child.signal(c.signalNumber);
    ASSERT_TRUE(child.waitFor(kHangDeadline)) << c.name << " ignored the signal";
    EXPECT_EQ(child.termSignal(), 0);
    EXPECT_EQ(child.exitStatus(), 128 + c.signalNumber) << fileText(errPath());
    EXPECT_EQ(countOf(fileText(errPath()), kCannotWriteOutput), 1u) << fileText(errPath());
    EXPECT_FALSE(std::filesystem::exists(pidFile()));
}

INSTANTIATE_TEST_SUITE_P(Cases, ClosedDescriptorSignalTest,
                         ::testing::Values(ClosedSignalCase{"sigterm", SIGTERM}, ClosedSignalCase{"sigint", SIGINT},
                                           ClosedSignalCase{"sighup", SIGHUP}),
                         [](const ::testing::TestParamInfo<ClosedSignalCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace ClosedStandardDescriptorsTests
