// The qvl program end to end: each test starts the real binary with the fixture's private folders, feeds it
// through pipes, waits with deadlines and ends only its own children. Exit statuses, the run modes, the pid
// file, signals and the version option.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "QvlChildProcess.h"
#include "QvlTestFixture.h"

namespace {

using namespace std::chrono_literals;
using QvlTesting::ChildProcess;

struct ProgramRun {
    bool ended = false;
    int exitStatus = -1;
    std::string out;
    std::string err;
};

std::string readText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

class ProgramTest : public QvlTesting::Fixture {
protected:
    std::string sessionFolder() const { return std::string(std::getenv("XDG_DATA_HOME")) + "/net.quorvalen/SessionData/"; }
    std::string pidFile(const std::string& name = "net.quorvalen.coordinator.main") const {
        return sessionFolder() + name + ".pid";
    }
    // Files left in the session data folder (nothing once a run has ended cleanly).
    std::vector<std::string> sessionFiles() const {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(sessionFolder(), error))
            names.push_back(entry.path().filename().string());
        return names;
    }

    // Starts qvl with the arguments, standard input a pipe fed with `input` and closed; output and errors go
    // to files of this test.
    bool start(ChildProcess& child, const std::vector<std::string>& arguments, const std::string& input = "",
               const std::string& tag = "run") {
        // Each run writes files of its own.
        const std::string name = tag + std::to_string(++fRuns);
        fOutPath = tempDir() + name + ".out";
        fErrPath = tempDir() + name + ".err";
        int ends[2];
        // Close-on-exec: the child must hold only its own end, or it would never see the end of its input.
        if (::pipe2(ends, O_CLOEXEC) != 0) return false;
        ChildProcess::Options options;
        options.stdoutPath = fOutPath;
        options.stderrPath = fErrPath;
        options.stdinFd = ends[0];
        // On a small stack the shell lowers the limit and becomes qvl itself, with the same pid.
        const bool started =
            fStackKiB == 0 ? child.spawn(QVL_PROGRAM, arguments, options)
                           : child.spawn("/bin/sh", withSmallStack(arguments), options);
        ::close(ends[0]);
        size_t offset = 0;
        while (started && offset < input.size()) {
            const ssize_t written = ::write(ends[1], input.data() + offset, input.size() - offset);
            if (written <= 0) break;
            offset += static_cast<size_t>(written);
        }
        ::close(ends[1]);
        return started;
    }
    // The shell's arguments that run qvl with the arguments on a stack of fStackKiB.
    std::vector<std::string> withSmallStack(const std::vector<std::string>& arguments) const {
        std::vector<std::string> shell{"-c", "ulimit -s " + std::to_string(fStackKiB) + "; exec \"$0\" \"$@\"",
                                       QVL_PROGRAM};
        shell.insert(shell.end(), arguments.begin(), arguments.end());
        return shell;
    }
    ProgramRun finish(ChildProcess& child, std::chrono::milliseconds deadline = QvlTesting::kHangDeadline) {
        ProgramRun run;
        run.ended = child.waitFor(deadline);
        run.exitStatus = child.exitStatus();
        run.out = readText(fOutPath);
        run.err = readText(fErrPath);
        return run;
    }
    ProgramRun runQvl(const std::vector<std::string>& arguments, const std::string& input = "") {
        ChildProcess child;
        if (!start(child, arguments, input)) return ProgramRun();
        return finish(child);
    }
    // A server of the main coordinator, running once its pid file is there.
    bool startServer(ChildProcess& server, const std::vector<std::string>& extra = {}) {
        std::vector<std::string> arguments {"-s"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        if (!start(server, arguments, "", "server")) return false;
        return QvlTesting::waitUntil(QvlTesting::kHangDeadline, [this]() { return std::filesystem::exists(pidFile()); });
    }

    std::string fOutPath;
    std::string fErrPath;
    int fRuns = 0;
    // The stack limit of the runs, in KiB; 0: the test's own. Runaway recursion reaches the guard on a small
    // stack in few levels, which keeps it quick in the sanitizer build.
    int fStackKiB = 0;
};

// Scripts run from a file end with the script: the status tells whether it ran, stdout holds its output. One
// process a case, so that each stays short under the sanitizers.
struct ScriptCase {
    const char* name;
    const char* script;  // nullptr: no such file
    bool server;         // a server runs until quit()
    int status;
    const char* out;
};

class ScriptFileTest : public ProgramTest, public ::testing::WithParamInterface<ScriptCase> {};

TEST_P(ScriptFileTest, StatusAndOutput) {
    const ScriptCase& c = GetParam();
    const std::string path = tempDir() + c.name + ".qvs";
    if (c.script) writeFile(std::string(c.name) + ".qvs", c.script);
    const std::vector<std::string> arguments =
        c.server ? std::vector<std::string>{"-s", "-f", path} : std::vector<std::string>{"-w", "3000", "-f", path};
    const ProgramRun run = runQvl(arguments);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitStatus, c.status);
    EXPECT_EQ(run.out, c.out);
    if (c.status != 0) {
        EXPECT_NE(run.err, "");
    }
    EXPECT_FALSE(std::filesystem::exists(pidFile()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptFileTest,
    ::testing::Values(ScriptCase{"runs", "stdOut(6*7)\n", false, 0, "42"},
                      ScriptCase{"missing", nullptr, false, 1, ""},
                      ScriptCase{"doesNotParse", "x = (1 +\n", false, 1, ""},
                      ScriptCase{"endsWithAnError", "stdOut(1)\nx = undefinedName.y\n", false, 1, "1"},
                      // quit() ends the coordinator once idle; the script itself goes on to its end.
                      ScriptCase{"quitMidScript", "stdOut(\"a\")\nquit()\nstdOut(\"b\")\n", true, 0, "ab"}),
    [](const ::testing::TestParamInfo<ScriptCase>& info) { return std::string(info.param.name); });

// A script argument runs like -f and the run ends when it is done, not after the quit delay: with a quit delay
// twice as long as the test waits, a run that waited for it would not be seen to end.
TEST_F(ProgramTest, ScriptArgumentEndsWhenDone) {
    const std::string path = writeFile("trivial.qvs", "stdOut(1)\n");
    const ProgramRun run = runQvl({"-w", std::to_string(2 * QvlTesting::kHangDeadline.count()), path});
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.out, "1");
}

// A script argument whose evaluation cannot go on (recursion without end) fails the run like a script that
// ends with an error: status 1, what it wrote before stays, the reason on stderr.
TEST_F(ProgramTest, ScriptArgumentWithRunawayRecursionFails) {
    const std::string path =
        writeFile("recursion.qvs", "stdOut(1)\nfunction f(n) { return f(n + 1) }\nf(0)\nstdOut(2)\n");
    fStackKiB = 1024;
    const ProgramRun run = runQvl({path});
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.out, "1");
    EXPECT_NE(run.err.find("call depth exceeded"), std::string::npos) << run.err;
}

// Statements read one by one, at the console and from standard input: one whose evaluation cannot go on
// (recursion without end, directly or through eval()) fails alone. Nothing is printed for it, its error is
// logged once, and the statements after it run.
struct StatementsCase {
    const char* name;
    std::vector<std::string> arguments;
    const char* out;
};

class FailedStatementTest : public ProgramTest, public ::testing::WithParamInterface<StatementsCase> {};

constexpr const char* kFailingStatements =
    "function f(n) { return f(n + 1) };\nf(1)\nx = eval('f(1)')\ntypeof(x)\n2 + 3\n";

TEST_P(FailedStatementTest, TheNextStatementRuns) {
    const StatementsCase& c = GetParam();
    fStackKiB = 1024;
    const ProgramRun run = runQvl(c.arguments, kFailingStatements);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.out, c.out);
    size_t errors = 0;
    for (size_t at = run.err.find("call depth exceeded"); at != std::string::npos;
         at = run.err.find("call depth exceeded", at + 1)) {
        ++errors;
    }
    EXPECT_EQ(errors, 2u) << run.err;
    EXPECT_FALSE(std::filesystem::exists(pidFile()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailedStatementTest,
    ::testing::Values(StatementsCase{"stdIn", {"-I"}, "undefined\n5\n"},
                      StatementsCase{"scriptFromStdIn", {"-f", "-", "-w", "0"}, "undefined\n5\n"},
                      // The console echoes each line it reads.
                      StatementsCase{"console", {"-i"},
                                     "function f(n) { return f(n + 1) };\nf(1)\nx = eval('f(1)')\ntypeof(x)\n"
                                     "undefined\n2 + 3\n5\n"}),
    [](const ::testing::TestParamInfo<StatementsCase>& info) { return std::string(info.param.name); });

// Option errors: status 2, nothing on stdout, the reason on stderr, no pid file left; -r with a URL that is no
// address or a script that is not there sends nothing.
struct OptionCase {
    const char* name;
    std::vector<std::string> arguments;  // "SCRIPT" stands for a script file of the test
    const char* errText;
};

class OptionErrorTest : public ProgramTest, public ::testing::WithParamInterface<OptionCase> {};

TEST_P(OptionErrorTest, StatusTwoAndTheReason) {
    const OptionCase& c = GetParam();
    std::vector<std::string> arguments = c.arguments;
    for (std::string& argument : arguments) {
        if (argument == "SCRIPT") argument = writeFile("s.qvs", "stdOut(1)\n");
    }
    const ProgramRun run = runQvl(arguments);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(c.errText), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(pidFile()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OptionErrorTest,
    ::testing::Values(OptionCase{"unknownLetter", {"-x"}, "processCmdLineArg"},
                      OptionCase{"help", {"--help"}, "processCmdLineArg"},
                      OptionCase{"notANumber", {"-w", "soon"}, "Utils::isNumeric"},
                      OptionCase{"remoteWithoutScript", {"-r", "qvl:///other"}, "remoteCoordinatorURL without valid scriptFilePath"},
                      OptionCase{"remoteNotAnAddress", {"-r", "http://localhost/b", "-f", "SCRIPT"}, "invalid target address"},
                      OptionCase{"remoteScriptMissing", {"-r", "qvl:///other/default", "-f", "/nonexistent/s.qvs"},
                                 "script file not found"}),
    [](const ::testing::TestParamInfo<OptionCase>& info) { return std::string(info.param.name); });

// Script from standard input: -f - runs each statement.
TEST_F(ProgramTest, ScriptFromStandardInput) {
    const ProgramRun piped = runQvl({"-f", "-", "-w", "0"}, "stdOut(6*7);\n");
    ASSERT_TRUE(piped.ended);
    EXPECT_EQ(piped.exitStatus, 0);
    EXPECT_EQ(piped.out, "42");
}

// -I prints each statement's value, also of one that spans lines.
TEST_F(ProgramTest, StatementsFromStandardInput) {
    const ProgramRun statements = runQvl({"-I"}, "x = 2\nx * 3\ny = x +\n 1\ny\n");
    ASSERT_TRUE(statements.ended);
    EXPECT_EQ(statements.exitStatus, 0);
    EXPECT_EQ(statements.out, "2\n6\n3\n3\n");
    EXPECT_EQ(statements.err, "");
}

// sysInfo() holds the console's echo mode at the console, and no such entry when reading standard input.
TEST_F(ProgramTest, ConsoleEchoInSystemInformation) {
    const ProgramRun console = runQvl({"-i", "-e", "2"}, "sysInfo().consoleEcho\n");
    ASSERT_TRUE(console.ended);
    EXPECT_EQ(console.out, "2\n");
    const ProgramRun stdIn = runQvl({"-I", "-e", "2"}, "typeof(sysInfo().consoleEcho)\n");
    ASSERT_TRUE(stdIn.ended);
    EXPECT_EQ(stdIn.out, "error\n");
}

// A second coordinator of the same name is refused while the first runs, which stays unharmed.
TEST_F(ProgramTest, SecondCoordinatorRefused) {
    ChildProcess server;
    ASSERT_TRUE(startServer(server));
    const ProgramRun second = runQvl({"-s"});
    ASSERT_TRUE(second.ended);
    EXPECT_EQ(second.exitStatus, 2);
    EXPECT_NE(second.err.find("already running"), std::string::npos) << second.err;
    EXPECT_TRUE(server.running());
    EXPECT_EQ(readText(pidFile()), std::to_string(server.pid()));
}

// -v beside a running server only prints the version; the server ends on SIGTERM with 128 + 15, its pid file
// goes with it and the data folders are left clean.
TEST_F(ProgramTest, VersionBesideAServerAndSigterm) {
    ChildProcess server;
    ASSERT_TRUE(startServer(server));
    const ProgramRun version = runQvl({"-v"});
    ASSERT_TRUE(version.ended);
    EXPECT_EQ(version.exitStatus, 0);
    EXPECT_EQ(version.out, "0.0.7\n");
    EXPECT_TRUE(server.running());
    server.signal(SIGTERM);
    const ProgramRun ended = finish(server);
    ASSERT_TRUE(ended.ended);
    EXPECT_EQ(ended.exitStatus, 128 + SIGTERM);
    EXPECT_TRUE(sessionFiles().empty());
}

// Deleting the pid file of a running main coordinator makes it terminate.
TEST_F(ProgramTest, DeletedPidFileEndsAServer) {
    ChildProcess server;
    ASSERT_TRUE(startServer(server));
    std::filesystem::remove(pidFile());
    const ProgramRun run = finish(server);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_NE(run.err.find("published pid has changed"), std::string::npos) << run.err;
}

// A script that never yields gives way to a signal, from a file and from standard input; a pid file left by a
// process that ended is stale and taken over.
struct SignalCase {
    const char* name;
    bool fromFile;
    int signalNumber;
};

class EndlessScriptTest : public ProgramTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(EndlessScriptTest, EndsOnTheSignal) {
    const SignalCase& c = GetParam();
    std::filesystem::create_directories(sessionFolder());
    std::ofstream(pidFile()) << "1";
    const std::string loop = writeFile("loop.qvs", "while(1){}\n");
    ChildProcess child;
    ASSERT_TRUE(c.fromFile ? start(child, {"-f", loop}) : start(child, {"-I"}, "while(1){}\n"));
    ASSERT_TRUE(QvlTesting::waitUntil(QvlTesting::kHangDeadline,
                                      [&]() { return readText(pidFile()) == std::to_string(child.pid()); }));
    child.signal(c.signalNumber);
    const ProgramRun run = finish(child);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitStatus, 128 + c.signalNumber);
    EXPECT_FALSE(std::filesystem::exists(pidFile()));
}

INSTANTIATE_TEST_SUITE_P(Cases, EndlessScriptTest,
                         ::testing::Values(SignalCase{"fileSigterm", true, SIGTERM},
                                           SignalCase{"stdInSigint", false, SIGINT}),
                         [](const ::testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });

} // namespace
