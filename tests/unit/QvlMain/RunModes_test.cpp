// The entry's choices before and after start-up: which mode loop runs, which runs need their own pipe, and
// when -v only prints the version; the exit steps' check that no object is left; the end of a reflector that
// nobody talks to.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "QvlCoordinator/QvlInternalCoordinator.h"
#include "QvlData/QvlDataString.h"
#include "QvlMain/QvlRunModes.h"
#include "QvlObject/QvlObject.h"
#include "QvlChildProcess.h"
#include "QvlTestFixture.h"

namespace {

using Qvl::RunMode;

class RunModesTest : public QvlTesting::Fixture {};

TEST_F(RunModesTest, ModeChoice) {
    struct Case {
        bool readStdIn;
        bool isInteractive;
        bool isServer;
        const char* name;
        RunMode mode;
    };
    const char* const main = "net.quorvalen.coordinator.main";
    const char* const reflector = "net.quorvalen.coordinator.reflector";
    const Case cases[] = {
        {false, false, false, main, RunMode::SHORT},
        {true, true, false, main, RunMode::STD_IN},  // -f - and -I win over -i
        {false, true, true, main, RunMode::CONSOLE},
        {false, false, true, main, RunMode::SERVER},
        {false, false, false, reflector, RunMode::SERVER},
        {false, true, false, reflector, RunMode::CONSOLE},
        {true, false, false, reflector, RunMode::STD_IN},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Qvl::chooseRunMode(c.readStdIn, c.isInteractive, c.isServer, c.name), c.mode)
            << c.readStdIn << c.isInteractive << c.isServer << " " << c.name;
    }
}

// Which runs fail their start-up when the own pipe cannot listen: those whose work comes through it. Which do their
// own work, and which watch the pipe and session data folders: main whatever it runs (it relays the others' messages
// also while it runs a script of its own), and under a name those that serve the others and the console.
TEST_F(RunModesTest, RunsThatNeedTheirOwnPipeOrWatchTheFolders) {
    struct Case {
        const char* name;
        RunMode mode;
        bool isRemoteRun;
        bool runsTests;
        bool hasLocalScript;
        bool needsPipe;
        bool ownWork;
        bool watchesUnderAName;
    };
    const Case cases[] = {
        {"server", RunMode::SERVER, false, false, false, true, false, true},
        {"server with a script", RunMode::SERVER, false, false, true, true, false, true},
        {"server with self-tests", RunMode::SERVER, false, true, false, true, false, true},
        {"bare run or launched sibling", RunMode::SHORT, false, false, false, true, false, true},
        {"script file", RunMode::SHORT, false, false, true, false, true, false},
        {"remote run", RunMode::SHORT, true, false, false, true, true, false},
        {"self-tests", RunMode::SHORT, false, true, false, true, true, false},
        {"self-tests and a script", RunMode::SHORT, false, true, true, true, true, false},
        {"standard input", RunMode::STD_IN, false, false, false, false, true, false},
        {"standard input and self-tests", RunMode::STD_IN, false, true, false, true, true, false},
        {"console", RunMode::CONSOLE, false, false, false, false, false, true},
        {"console after a remote run", RunMode::CONSOLE, true, false, false, true, false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Qvl::runNeedsOwnPipe(c.mode, c.isRemoteRun, c.runsTests, c.hasLocalScript), c.needsPipe) << c.name;
        EXPECT_EQ(Qvl::runDoesItsOwnWork(c.mode, c.isRemoteRun, c.runsTests, c.hasLocalScript), c.ownWork) << c.name;
        EXPECT_TRUE(Qvl::runWatchesFolders(c.mode, true, c.isRemoteRun, c.runsTests, c.hasLocalScript)) << c.name;
        EXPECT_EQ(Qvl::runWatchesFolders(c.mode, false, c.isRemoteRun, c.runsTests, c.hasLocalScript),
                  c.watchesUnderAName)
            << c.name;
    }
}

// Main at its own work (a script file, -I, -f -) where the system refuses every folder watch (the user's instances used
// up by other programs): standard error holds the script's own output and nothing else, and the run ends with 0.
// Before, a warning that the pipe folder cannot be watched came among it.
class MainAtItsOwnWorkTest : public RunModesTest, public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(MainAtItsOwnWorkTest, WritesOnlyItsOwnOutputWithoutAWatch) {
    const std::vector<std::string>& road = GetParam();
    const std::string script = writeFile("own.qvs", "stdOut('out\\n');\nstdErr('err\\n');\n");
    QvlTesting::ChildProcess run;
    QvlTesting::ChildProcess::Options options;
    options.stdoutPath = tempDir() + "own.out";
    options.stderrPath = tempDir() + "own.err";
    ASSERT_TRUE(QvlTesting::spawnWithScript(run, QVL_PIPE_PEER, {"unwatched", QVL_PROGRAM, "-w", "0"}, script, road,
                                            options));
    ASSERT_TRUE(run.waitFor(QvlTesting::kHangDeadline));
    EXPECT_EQ(run.exitStatus(), 0) << QvlTesting::fileText(options.stderrPath);
    EXPECT_EQ(QvlTesting::fileText(options.stdoutPath).rfind("out\n", 0), 0u);
    EXPECT_EQ(QvlTesting::fileText(options.stderrPath), "err\n");
}

INSTANTIATE_TEST_SUITE_P(Roads, MainAtItsOwnWorkTest,
                         ::testing::Values(std::vector<std::string>{}, std::vector<std::string>{"-I"},
                                           std::vector<std::string>{"-f", "-"}),
                         [](const ::testing::TestParamInfo<std::vector<std::string>>& info) {
                             return std::string(info.param.empty() ? "scriptFile" : info.param.size() == 1 ? "I" : "stdIn");
                         });

// Where a watch can be had, main running a script holds one, as it relays the others' messages meanwhile.
TEST_F(RunModesTest, MainRunningAScriptWatchesTheFolders) {
    const std::string refusal = QvlTesting::folderWatchRefusal();
    if (!refusal.empty()) GTEST_SKIP() << "main cannot watch the pipe folder here: " << refusal;
    const std::string go = tempDir() + "go";
    QvlTesting::ChildProcess run;
    ASSERT_TRUE(run.spawn(QVL_PROGRAM, {"-w", "0", writeFile("waits.qvs", "while (!fileExists('" + go + "')) yield(10)\n")}));
    EXPECT_TRUE(QvlTesting::waitUntil(QvlTesting::kHangDeadline, [&]() { return QvlTesting::holdsFolderWatch(run.pid()); }));
    writeFile("go", "go");
    ASSERT_TRUE(run.waitFor(QvlTesting::kHangDeadline));
    EXPECT_EQ(run.exitStatus(), 0);
}

// A reflector that nobody talks to ends by itself once its quit delay has passed, as a bare run does, with 0 and its
// pid file gone; started alone, with a short quit delay. Its silence counts from after its start-up, so it ends no
// sooner than the delay after it was started: the moment before the start is the one the test knows to lie before
// the silence (a moment it noticed, such as its pid file's coming, may lie far past it on a loaded machine). Before,
// it served for good: one whose launcher ended before their exchange (a self-test run ended by a signal) ran on,
// reparented to init.
TEST_F(RunModesTest, ReflectorNobodyTalksToEndsAfterItsQuitDelay) {
    const std::string pidFile =
        QvlTesting::coordinatorDataFolder() + "SessionData/net.quorvalen.coordinator.reflector.pid";
    constexpr std::chrono::milliseconds kQuitDelay {500};
    QvlTesting::ChildProcess reflector;
    QvlTesting::ChildProcess::Options options;
    options.stderrPath = tempDir() + "reflector.err";
    const auto beforeTheStart = std::chrono::steady_clock::now();
    ASSERT_TRUE(reflector.spawn(QVL_PROGRAM, {"-n", "net.quorvalen.coordinator.reflector", "-w",
                                              std::to_string(kQuitDelay.count())},
                                options));
    ASSERT_TRUE(reflector.waitFor(QvlTesting::kHangDeadline)) << "the reflector serves on";
    EXPECT_GE(std::chrono::steady_clock::now() - beforeTheStart, kQuitDelay);
    EXPECT_EQ(reflector.exitStatus(), 0) << QvlTesting::fileText(options.stderrPath);
    EXPECT_EQ(QvlTesting::withoutMachineWarnings(QvlTesting::fileText(options.stderrPath)), "");
    EXPECT_FALSE(std::filesystem::exists(pidFile));
}

TEST_F(RunModesTest, VersionOnly) {
    struct Case {
        std::vector<std::string> arguments;
        bool versionOnly;
    };
    // -v asks for the version alone, whatever else the line holds.
    const Case cases[] = {
        {{"-v"}, true},
        {{"-v", "-n", "x", "-w", "5", "-e", "0", "-d"}, true},
        {{"-vx"}, true},
        {{}, false},
        {{"-s"}, false},
        {{"script.qvs", "-t", "y"}, false},
        {{"-v", "-s"}, true},
        {{"-v", "-i"}, true},
        {{"-v", "-I"}, true},
        {{"-v", "-t", "y"}, true},
        {{"-v", "-f", "-"}, true},
        {{"-v", "-F", "start.qvs"}, true},
        {{"-v", "-r", "qvl:///x"}, true},
        {{"-v", "script.qvs"}, true},
        {{"script.qvs", "-v"}, true},
        // An option's value is taken whatever it looks like.
        {{"-p", "-v"}, false},
        {{"-p", "-v", "-s"}, false},
        {{"-p", "-s", "-v"}, true},
        {{"-v", "-n", "-s"}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Qvl::isVersionOnlyRun(c.arguments), c.versionOnly) << testing::PrintToString(c.arguments);
    }
}

// After the exit steps no object may be alive: one still held is reported with the checking macro's warning,
// which shows at the default log level; without it the steps end quietly. One coordinator a case, started as
// the entry starts it.
class ExitStepsTest : public QvlTesting::Fixture, public ::testing::WithParamInterface<bool> {};

TEST_P(ExitStepsTest, ReportObjectsLeftAlive) {
    const bool holdOne = GetParam();
    const char* argv[] = {"qvl", "-w", "0"};
    ASSERT_TRUE(Qvl::InternalCoordinator::init(3, argv));
    std::shared_ptr<Qvl::IObject> held;
    if (holdOne) {
        held = Qvl::DataString::factoryFromString("left alive");
        ASSERT_TRUE(held);
    }
    clearLogLines();
    Qvl::runExitSteps();
    EXPECT_EQ(loggedCount("EXPECTED failed: 'Object::getObjectCount() == 0' evaluates to false"), holdOne ? 1u : 0u);
    EXPECT_EQ(Qvl::Object::getObjectCount(), holdOne ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExitStepsTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "oneObjectHeld" : "nothingHeld");
                         });

} // namespace
