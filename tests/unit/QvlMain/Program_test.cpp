// The qvl program end to end: each test starts the real binary with the fixture's private folders, feeds it
// through pipes, waits with deadlines and ends only its own children. Exit statuses, the run modes, the pid
// file, signals, the version option, a socket folder or socket name the own pipe cannot listen in, data folders
// a start-up cannot use, and a log file that takes no lines.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "QvlChildProcess.h"
#include "QvlTestFixture.h"
#include "QvlUtils/QvlPipe.h"

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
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

// The warning of objects left alive after the exit steps: a leak.
const char* const kLeakWarning = "EXPECTED failed: 'Object::getObjectCount() == 0' evaluates to false";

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
        // A run that ends without reading its input (a refused start) leaves the rest unwritten.
        if (started) QvlTesting::feedChild(ends[1], input);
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
    // The arguments with each "SCRIPT" replaced by the path of a script file that writes 1.
    std::vector<std::string> withScriptFile(std::vector<std::string> arguments) const {
        for (std::string& argument : arguments) {
            if (argument == "SCRIPT") argument = writeFile("s.qvs", "stdOut(1)\n");
        }
        return arguments;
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

// Scripts run from a file end with the script: the status tells whether it ran, stdout holds its output, and the
// line of a failed run says what happened ("script did not run" only for a script of which nothing ran). One
// process a case, so that each stays short under the sanitizers.
struct ScriptCase {
    const char* name;
    const char* script;  // nullptr: no such file
    bool server;         // a server runs until quit()
    int status;
    const char* out;
    const char* told = "";  // what standard error says of a failed run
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
        EXPECT_NE(run.err.find(c.told), std::string::npos) << run.err;
        if (std::string(c.told).find("did not run") == std::string::npos) {
            EXPECT_EQ(run.err.find("did not run"), std::string::npos) << run.err;
        }
    }
    EXPECT_EQ(run.err.find(kLeakWarning), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(pidFile()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptFileTest,
    ::testing::Values(ScriptCase{"runs", "stdOut(6*7)\n", false, 0, "42"},
                      ScriptCase{"missing", nullptr, false, 1, "", "script file not found: "},
                      ScriptCase{"doesNotParse", "x = (1 +\n", false, 1, "", "script did not run: "},
                      // An operator where an operand is expected fails the whole file; a sign after a binary
                      // operator belongs to the operand.
                      ScriptCase{"operatorAfterOperator", "stdOut(1)\n1 -* 2\n", false, 1, "", "script did not run: "},
                      ScriptCase{"slashAfterOperator", "stdOut(1)\n1 +/ 2\n", false, 1, "", "script did not run: "},
                      ScriptCase{"operatorAfterAssignment", "stdOut(1)\na =* 3\n", false, 1, "",
                                 "script did not run: "},
                      ScriptCase{"signsAfterOperators",
                                 "stdOut(1 - -2)\nstdOut(1 + +2)\nstdOut(1 -+ 2)\nstdOut(2 *- 3)\n", false, 0,
                                 "33-1-6"},
                      ScriptCase{"endsWithAnError", "stdOut(1)\nx = undefinedName.y\n", false, 1, "1",
                                 "script ended with an error: "},
                      // The script ran; its last statement, an eval that waits for a coordinator that is not
                      // running, failed and gave no value. It was told as a script that did not run.
                      ScriptCase{"lastStatementWithoutValue",
                                 "stdOut(1)\nr = eval(\"1+1\", \"qvl:///net.quorvalen.coordinator.zz/default\")\n",
                                 false, 1, "1", "script ran, but its last statement failed (it gave no value): "},
                      // quit() ends the coordinator once idle; the script itself goes on to its end.
                      ScriptCase{"quitMidScript", "stdOut(\"a\")\nquit()\nstdOut(\"b\")\n", true, 0, "ab"}),
    [](const ::testing::TestParamInfo<ScriptCase>& info) { return std::string(info.param.name); });

// A script file that cannot be read runs nothing, as one that does not parse: status 1, the file named as one that
// did not run (before: it ran as an empty script, with 0). Reading this process's own memory from its start fails
// for any user, root too (nothing is mapped there).
TEST_F(ProgramTest, AScriptFileThatCannotBeReadDoesNotRun) {
    const ProgramRun run = runQvl({"-w", "3000", "-f", "/proc/self/mem"});
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("cannot read /proc/self/mem: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("script did not run: /proc/self/mem"), std::string::npos) << run.err;
}

// A script file that does not parse runs nothing and is told in one line that names it and gives the parser's
// reason, on every road that runs a file: the run's script file (status 1), its start-up script (-F, status 1) and
// a file that evalScript() runs (its caller goes on). A writer's syntax error is no fault of the program: no
// failed-check line.
struct UnparsedRoad {
    const char* name;
    std::vector<std::string> arguments;  // BAD: the file that does not parse; CALLER: a script that runs it
    int status;
    const char* out;
};
const UnparsedRoad kUnparsedRoads[] = {
    {"argument", {"-w", "0", "BAD"}, 1, ""},
    {"dashF", {"-w", "0", "-f", "BAD"}, 1, ""},
    {"startupScript", {"-w", "0", "-F", "BAD"}, 1, ""},
    {"evalScript", {"-w", "0", "CALLER"}, 0, "after"},
};
struct UnparsedText {
    const char* name;
    std::string text;
    const char* reason;
};
// A byte 0 right after a '{' (a block, an if's block, a function body, a map literal, braces as an operand) is a
// character where none may stand, as anywhere else an operand or a statement is expected.
const UnparsedText kUnparsedTexts[] = {
    {"closerClosingNothing", "x = 5)\n", "unexpected closing bracket"},
    {"operatorAfterOperator", "stdOut(1)\n1 +* 2\n", "unexpected character"},
    {"openString", "x = 'open\n", "unexpected end of inputStream"},
    {"byteZeroOpeningABlock", "{\0}\nstdOut(1)\n"s, "unexpected character"},
    {"byteZeroOpeningABranch", "if (1) {\0 y = 2 }\n"s, "unexpected character"},
    {"byteZeroOpeningAFunctionBody", "f = function() {\0}\n"s, "unexpected character"},
    {"byteZeroOpeningAMap", "x = {\0\"a\": 1}\n"s, "unexpected character"},
    {"byteZeroOpeningBracesAsAnOperand", "x = 1 + {\0 2}\n"s, "unexpected character"},
};

class UnparsedScriptTest : public ProgramTest,
                           public ::testing::WithParamInterface<std::tuple<UnparsedRoad, UnparsedText>> {};

TEST_P(UnparsedScriptTest, ToldInOneLineWithItsReason) {
    const UnparsedRoad& road = std::get<0>(GetParam());
    const UnparsedText& bad = std::get<1>(GetParam());
    const std::string path = writeFile("bad.qvs", bad.text);
    std::vector<std::string> arguments = road.arguments;
    for (std::string& argument : arguments) {
        if (argument == "BAD") argument = path;
        if (argument == "CALLER") argument = writeFile("caller.qvs", "evalScript('" + path + "')\nstdOut('after')\n");
    }
    const ProgramRun run = runQvl(arguments);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitStatus, road.status);
    EXPECT_EQ(run.out, road.out);
    // The one line, besides a warning of the machine's limits that a coordinator may give in any run.
    const std::string err = QvlTesting::withoutMachineWarnings(run.err);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << run.err;
    EXPECT_NE(err.find("script did not run: " + path + ": " + bad.reason + "\n"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("SANITY_CHECK"), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Roads, UnparsedScriptTest,
    ::testing::Combine(::testing::ValuesIn(kUnparsedRoads), ::testing::ValuesIn(kUnparsedTexts)),
    [](const ::testing::TestParamInfo<std::tuple<UnparsedRoad, UnparsedText>>& info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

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

// One text read as a script file and from standard input (-f -): here-documents and strings over lines are read
// as the parser reads them on both roads. A text whose statements all parse writes the same with stdOut on
// both, and -f - also prints the value of each statement not ended by ';'. A text with a statement that does
// not parse runs nothing as a file; from standard input that statement alone runs no part of itself.
struct RoadsCase {
    const char* name;
    const char* text;
    int fileStatus;
    const char* fileOut;
    const char* stdInOut;
};

class BothRoadsTest : public ProgramTest, public ::testing::WithParamInterface<RoadsCase> {};

TEST_P(BothRoadsTest, FileAndStandardInput) {
    const RoadsCase& c = GetParam();
    const ProgramRun asFile = runQvl({"-w", "0", "-f", writeFile(std::string(c.name) + ".qvs", c.text)});
    ASSERT_TRUE(asFile.ended);
    EXPECT_EQ(asFile.exitStatus, c.fileStatus);
    EXPECT_EQ(asFile.out, c.fileOut);
    const ProgramRun fromStdIn = runQvl({"-f", "-", "-w", "0"}, c.text);
    ASSERT_TRUE(fromStdIn.ended);
    EXPECT_EQ(fromStdIn.exitStatus, 0);
    EXPECT_EQ(fromStdIn.out, c.stdInOut);
    // Nothing is left unbalanced, and no here-document is cut short.
    EXPECT_EQ(fromStdIn.err.find("ERROR"), std::string::npos) << fromStdIn.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BothRoadsTest,
    ::testing::Values(
        RoadsCase{"hereDocuments",
                  "x = <<END\na ( b\nEND\nstdOut(x + \"\\n\")\n"
                  "y = <<END\n{ [ 'c // d /* e\n//@yieldon\n#f; g\nEND;\nstdOut(y + \"\\n\");\n",
                  0, "a ( b\n{ [ 'c // d /* e\n//@yieldon\n#f; g\n",
                  "a ( b\na ( b\na ( b\n\n{ [ 'c // d /* e\n//@yieldon\n#f; g\n"},
        // Neither the quit() in the here-document nor the statement in the string runs; the line after each
        // does.
        RoadsCase{"statementsThatDoNotParse",
                  "doc = 1 +* <<END\nquit()\nEND\nstdOut(\"one\\n\")\n"
                  "x = 1 +* 'first\nstdOut(\"RAN\\n\")\n'\nstdOut(\"two\\n\");\n",
                  1, "", "one\none\n\ntwo\n"}),
    [](const ::testing::TestParamInfo<RoadsCase>& info) { return std::string(info.param.name); });

// Option errors: status 2, nothing on stdout, the reason on stderr, no pid file left; -r with a URL that is no
// address or a script that is not there sends nothing. An option error gives exactly two lines, what is wrong
// and how the command line goes, and no line of the log; a value option without its value is one too, at once,
// not a run of the quit delay.
struct OptionCase {
    const char* name;
    std::vector<std::string> arguments;  // "SCRIPT" stands for a script file of the test
    const char* firstLine;  // the line that says what is wrong, or nullptr for no option error
    const char* errText;    // for no option error: the text of its one error line
};

const char* const kUsageLine =
    "usage: qvl [-c file] [-D id] [-d] [-e 0-3] [-F file] [-f file|-] [-I] [-i] [-N name] [-n name] [-o ms] "
    "[-P text] [-p text] [-q text] [-r url] [-s] [-t y|n] [-v] [-w ms] [script file]";

class OptionErrorTest : public ProgramTest, public ::testing::WithParamInterface<OptionCase> {};

TEST_P(OptionErrorTest, StatusTwoAndTheReason) {
    const OptionCase& c = GetParam();
    const ProgramRun run = runQvl(withScriptFile(c.arguments));
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.out, "");
    if (c.firstLine) {
        EXPECT_EQ(run.err, std::string(c.firstLine) + "\n" + kUsageLine + "\n");
    } else {
        // The one line, besides a warning of the machine's limits that a coordinator may give in any run.
        const std::string err = QvlTesting::withoutMachineWarnings(run.err);
        EXPECT_NE(err.find(c.errText), std::string::npos) << run.err;
        EXPECT_EQ(QvlTesting::countOf(err, "\n"), 1u) << run.err;
    }
    EXPECT_EQ(run.err.find(kLeakWarning), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(pidFile()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OptionErrorTest,
    ::testing::Values(OptionCase{"unknownLetter", {"-x"}, "unknown option -x", nullptr},
                      OptionCase{"help", {"--help"}, "unknown option --help", nullptr},
                      OptionCase{"shortHelp", {"-h"}, "unknown option -h", nullptr},
                      OptionCase{"unknownLetterAfterOthers", {"-N", "job", "-h", "SCRIPT"}, "unknown option -h",
                                 nullptr},
                      OptionCase{"notANumber", {"-w", "soon"}, "option -w takes a number of milliseconds, got soon",
                                 nullptr},
                      OptionCase{"echoNotANumber", {"-e", "x", "SCRIPT"},
                                 "option -e takes a number (the echo mode, 0 to 3), got x", nullptr},
                      OptionCase{"valueMissing", {"-f"}, "option -f takes a script file path or -, got nothing",
                                 nullptr},
                      OptionCase{"testsWithoutLetter", {"-t", "", "SCRIPT"},
                                 "option -t takes y or n, got an empty value", nullptr},
                      // An unset variable's URL: the script is not run here instead.
                      OptionCase{"remoteEmpty", {"-N", "client", "-f", "SCRIPT", "-r", ""},
                                 "option -r takes a coordinator URL, got an empty value", nullptr},
                      OptionCase{"remoteWithoutScript", {"-r", "qvl:///other"},
                                 "remoteCoordinatorURL without valid scriptFilePath", nullptr},
                      OptionCase{"remoteWithStandardInput", {"-t", "y", "-r", "qvl:///other", "-f", "-"},
                                 "remoteCoordinatorURL without valid scriptFilePath", nullptr},
                      OptionCase{"remoteNotAnAddress", {"-r", "http://localhost/b", "-f", "SCRIPT"}, nullptr,
                                 "invalid target address"},
                      OptionCase{"remoteScriptMissing", {"-r", "qvl:///other/default", "-f", "/nonexistent/s.qvs"},
                                 nullptr, "script file not found: /nonexistent/s.qvs"},
                      // A name that no URL and no other coordinator could address: no server runs under it.
                      OptionCase{"shortNameNotAddressable", {"-N", "d1-1", "-s"},
                                 "option -N takes a coordinator short name (A-Z, a-z, 0-9, '_', '$' and '.'; not "
                                 "beginning with '.'), got d1-1",
                                 nullptr},
                      OptionCase{"nameNotAddressable", {"-n", "1abc", "-s"},
                                 "option -n takes a coordinator name (A-Z, a-z, 0-9, '_', '$' and '.'; beginning "
                                 "with a letter, '_' or '$'), got 1abc",
                                 nullptr},
                      // -v beside them changes nothing: an option error is told, and no version is printed.
                      OptionCase{"versionBesideUnknownLetter", {"-v", "-x"}, "unknown option -x", nullptr},
                      OptionCase{"unknownLetterBesideVersion", {"-x", "-v"}, "unknown option -x", nullptr},
                      OptionCase{"versionBesideShortNameNotAddressable", {"-v", "-N", "d1-1"},
                                 "option -N takes a coordinator short name (A-Z, a-z, 0-9, '_', '$' and '.'; not "
                                 "beginning with '.'), got d1-1",
                                 nullptr},
                      OptionCase{"versionBesideEchoNotANumber", {"-v", "-e", "-1"},
                                 "option -e takes a number (the echo mode, 0 to 3), got -1", nullptr},
                      OptionCase{"versionBesideTimeOutNotANumber", {"-v", "-o", "abc"},
                                 "option -o takes a number of milliseconds, got abc", nullptr},
                      OptionCase{"versionBesideQuitDelayNotANumber", {"-v", "-w", "abc"},
                                 "option -w takes a number of milliseconds, got abc", nullptr},
                      OptionCase{"versionBesideValueMissing", {"-v", "-f"},
                                 "option -f takes a script file path or -, got nothing", nullptr},
                      OptionCase{"versionBesideRemoteWithoutScript", {"-v", "-r", "qvl:///other"},
                                 "remoteCoordinatorURL without valid scriptFilePath", nullptr}),
    [](const ::testing::TestParamInfo<OptionCase>& info) { return std::string(info.param.name); });

// Values the command line defines for an option are no option errors: an echo mode beyond 0 to 3 is 0, and a
// -t value that starts with another letter than y or n leaves the self-tests as they were. The run goes on as
// without them. One process a case.
struct DefinedValueCase {
    const char* name;
    std::vector<std::string> arguments;  // "SCRIPT" stands for a script file of the test
    const char* input;
    const char* out;
};

class DefinedOptionValueTest : public ProgramTest, public ::testing::WithParamInterface<DefinedValueCase> {};

TEST_P(DefinedOptionValueTest, TheRunGoesOn) {
    const DefinedValueCase& c = GetParam();
    const ProgramRun run = runQvl(withScriptFile(c.arguments), c.input);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(QvlTesting::withoutMachineWarnings(run.err), "");
}

// Mode 3 echoes what it reads; 7, taken as 0, does not.
INSTANTIATE_TEST_SUITE_P(
    Cases, DefinedOptionValueTest,
    ::testing::Values(DefinedValueCase{"echoMode7", {"-i", "-e", "7"}, "sysInfo().consoleEcho\n", "0\n"},
                      DefinedValueCase{"echoMode3", {"-i", "-e", "3"}, "sysInfo().consoleEcho\n",
                                       "sysInfo().consoleEcho\n3\n"},
                      DefinedValueCase{"testsMaybe", {"-t", "maybe", "SCRIPT"}, "", "1"}),
    [](const ::testing::TestParamInfo<DefinedValueCase>& info) { return std::string(info.param.name); });

// The option error lines reach standard error also when the configuration silences the log or sends it to a
// file: then they are all there is.
// A log file gets no line of an option error at the default level, and the check that failed as a note at level 3.
TEST_F(ProgramTest, OptionErrorShownWhateverTheLog) {
    struct Case {
        const char* what;
        std::string logFile;  // "" for none
        std::string config;
        bool noteLogged;
    };
    const std::string quietLog = tempDir() + "quiet.log";
    const std::string notesLog = tempDir() + "notes.log";
    const Case cases[] = {
        {"log level 0", "", "[config]\nlogLevel = 0\n", false},
        {"log file", quietLog, "[config]\nlogFile = " + quietLog + "\n", false},
        {"log file at level 3", notesLog, "[config]\nlogLevel = 3\nlogFile = " + notesLog + "\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string config = writeFile("quiet.ini", c.config);
        std::filesystem::permissions(config, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        const ProgramRun run = runQvl({"-c", config, "-w", "abc"});
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_EQ(run.err, std::string("option -w takes a number of milliseconds, got abc\n") + kUsageLine + "\n");
        if (c.logFile.empty()) continue;
        const std::string logged = readText(c.logFile);
        EXPECT_EQ(logged.find("Utils::isNumeric") != std::string::npos, c.noteLogged) << logged;
        EXPECT_EQ(logged.find("ERROR"), std::string::npos) << logged;
    }
}

// The bound on what a coordinator holds for one reader: one too small to hold what is on its way to a reader while
// its producers hold back (or no number) refuses the start, as a bad name does, with the reason and exit 2, and
// nothing runs; from the smallest on the run goes on. A -c file and the system configuration alike. One process a
// case.
struct BoundAtStartCase {
    const char* name;
    const char* value;
    bool accepted;
    bool systemConfig;
};

class BoundAtStartTest : public ProgramTest, public ::testing::WithParamInterface<BoundAtStartCase> {};

TEST_P(BoundAtStartTest, RefusedBelowTheSmallest) {
    const BoundAtStartCase& c = GetParam();
    const std::string line = std::string("[config]\npipeHeldBytesPerReaderCap = ") + c.value + "\n";
    const std::string script = writeFile("ran.qvs", "stdOut('ran')\n");
    std::vector<std::string> arguments {script};
    if (c.systemConfig) {
        QvlTesting::writeCoordinatorConfig(line);
    } else {
        const std::string config = writeFile("bound.ini", line);
        std::filesystem::permissions(config, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        arguments = {"-c", config, script};
    }
    const ProgramRun run = runQvl(arguments);
    ASSERT_TRUE(run.ended);
    if (c.accepted) {
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_EQ(run.out, "ran");
        EXPECT_EQ(QvlTesting::withoutMachineWarnings(run.err), "");
        return;
    }
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.out, "");
    // Its one line, and no failed check after it.
    EXPECT_EQ(QvlTesting::withoutMachineWarnings(run.err),
              std::string("pipeHeldBytesPerReaderCap = ") + c.value +
                  " refused: the bound is a number of at least 393216 bytes, to hold what is on its way to a reader "
                  "while its producers hold back\n");
    EXPECT_FALSE(std::filesystem::exists(pidFile()));
}

// A coordinator name in the configuration that cannot be used refuses the start in its one line, with 2, as the
// option does; so does a refused bound where the configuration sends the log to a file (the line is not the log's).
TEST_F(ProgramTest, ARefusedSettingIsToldInItsLine) {
    const std::string script = writeFile("ran.qvs", "stdOut('ran')\n");
    const std::string log = tempDir() + "qvl.log";
    const struct {
        std::string settings;
        const char* line;
    } cases[] = {
        {"coordinatorShortName = a/b",
         "invalid coordinator name: a/b (A-Z, a-z, 0-9, '_', '$' and '.'; not beginning with '.')\n"},
        {"coordinatorName = 1x",
         "invalid coordinator name: 1x (A-Z, a-z, 0-9, '_', '$' and '.'; beginning with a letter, '_' or '$')\n"},
        {"logFile = " + log + "\npipeHeldBytesPerReaderCap = 10",
         "pipeHeldBytesPerReaderCap = 10 refused: the bound is a number of at least 393216 bytes, to hold what is on "
         "its way to a reader while its producers hold back\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        QvlTesting::writeCoordinatorConfig("[config]\n" + c.settings + "\n");
        const ProgramRun run = runQvl({script});
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(QvlTesting::withoutMachineWarnings(run.err), c.line);
        EXPECT_FALSE(std::filesystem::exists(pidFile()));
    }
}

// A configured path or name that holds a NUL byte (the INI escape \x00) names nothing: the setting refuses the start
// with its one line and 2, before anything is opened, written or run under the part before the byte. Each key that
// names a file or a coordinator, in the system configuration with the side logs switched on (so that their files
// would be written); one process a row. "DIR" stands for the test's folder.
struct NulNameCase {
    const char* key;
    const char* value;  // as the INI text writes it
};
void PrintTo(const NulNameCase& c, std::ostream* os) { *os << c.key; }

class NulNameSettingTest : public ProgramTest, public ::testing::WithParamInterface<NulNameCase> {};

TEST_P(NulNameSettingTest, RefusesTheStartAndNamesNothing) {
    const NulNameCase& c = GetParam();
    writeFile("s.qvs", "stdOut('startup ran')\n");
    const std::string script = writeFile("ran.qvs", "stdOut('ran')\n");
    std::string value = c.value;
    const size_t folder = value.find("DIR/");
    if (folder != std::string::npos) value.replace(folder, 4, tempDir());
    QvlTesting::writeCoordinatorConfig(std::string("[config]\nlogIPC = true\nlogScriptError = true\n") + c.key +
                                       " = \"" + value + "\"\n");
    const ProgramRun run = runQvl({script});
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(QvlTesting::withoutMachineWarnings(run.err),
              std::string(c.key) + " = \"" + value +
                  "\" refused: a path or name that holds a NUL byte names nothing\n");
    // Nothing under the part before the byte: no file "a", no log, the start-up script not run.
    EXPECT_FALSE(std::filesystem::exists(tempDir() + "a"));
    EXPECT_FALSE(std::filesystem::exists(pidFile()));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, NulNameSettingTest,
    ::testing::Values(NulNameCase{"logFile", "DIR/a\\x00b.log"},
                      NulNameCase{"startupScriptFile", "DIR/s.qvs\\x00zz"},
                      NulNameCase{"scriptFile", "DIR/ran.qvs\\x00zz"},
                      NulNameCase{"scriptErrorLogFile", "DIR/a\\x00e.log"},
                      NulNameCase{"ipcMessageLogFile", "DIR/a\\x00i.log"},
                      NulNameCase{"timingLogFile", "DIR/a\\x00t.log"},
                      NulNameCase{"remoteCoordinator", "qvl:///net.quorvalen.coordinator.b\\x00c/default"}),
    [](const ::testing::TestParamInfo<NulNameCase>& info) { return std::string(info.param.key); });

INSTANTIATE_TEST_SUITE_P(
    Bounds, BoundAtStartTest,
    ::testing::Values(BoundAtStartCase{"justBelow", "393215", false, false},
                      BoundAtStartCase{"aQuarterMebibyte", "262144", false, false},
                      BoundAtStartCase{"aPage", "4096", false, true},
                      BoundAtStartCase{"zero", "0", false, false},
                      BoundAtStartCase{"negative", "-1", false, false},
                      BoundAtStartCase{"noNumber", "512k", false, false},
                      BoundAtStartCase{"smallest", "393216", true, false},
                      BoundAtStartCase{"halfMebibyte", "524288", true, true},
                      BoundAtStartCase{"theDefault", "67108864", true, false}),
    [](const ::testing::TestParamInfo<BoundAtStartCase>& info) { return std::string(info.param.name); });

// A script file is read once, to its end, whatever kind of file holds it: standard input named as a file
// (/dev/stdin, and /dev/fd/0, a pipe as `qvl <(cat x.qvs)` names one), a named pipe whose writer comes after the
// run has opened it or was waiting for it before; with -r too, the script sent to a main server. Before, each was
// "script file not found", status 1 (2 with -r). One run a row.
struct AnyFileCase {
    const char* name;
    std::vector<std::string> arguments;  // "FIFO": a named pipe of the test
    enum class Writer { StandardInput, TestAfterTheRun, ProcessBeforeTheRun } writer;
    bool remote;  // a main server runs, and the run sends the script to it with -r
};
void PrintTo(const AnyFileCase& c, std::ostream* os) { *os << c.name; }

class ScriptFromAnyFileTest : public ProgramTest, public ::testing::WithParamInterface<AnyFileCase> {};

TEST_P(ScriptFromAnyFileTest, RunsAsAScriptFile) {
    const AnyFileCase& c = GetParam();
    const std::string script = "x = 6 * 7\nstdOut(\"answer \" + x + \"\\n\")\n";
    const std::string fifo = tempDir() + "ff.qvs";
    std::vector<std::string> arguments = c.arguments;
    for (std::string& argument : arguments) {
        if (argument == "FIFO") argument = fifo;
    }
    if (c.writer != AnyFileCase::Writer::StandardInput) {
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    }
    ChildProcess server;
    if (c.remote) {
        ASSERT_TRUE(startServer(server));
    }
    // A writer that waits in its open of the named pipe until the run opens it for reading.
    ChildProcess writer;
    if (c.writer == AnyFileCase::Writer::ProcessBeforeTheRun) {
        ASSERT_TRUE(writer.spawn("/bin/sh", {"-c", "cat \"$0\" > \"$1\"", writeFile("p.qvs", script), fifo}));
    }
    ChildProcess run;
    ASSERT_TRUE(start(run, arguments, c.writer == AnyFileCase::Writer::StandardInput ? script : ""));
    if (c.writer == AnyFileCase::Writer::TestAfterTheRun) {
        // The open for writing succeeds once the run holds the pipe open for reading, which it does until the end.
        int fd = -1;
        ASSERT_TRUE(QvlTesting::waitUntil(QvlTesting::kHangDeadline, [&]() {
            fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            return fd >= 0;
        }));
        // Blocking from here on: the whole script goes in, however slowly the run reads.
        ::fcntl(fd, F_SETFL, 0);
        EXPECT_EQ(QvlTesting::feedChild(fd, script), QvlTesting::FeedResult::WRITTEN);
        ::close(fd);
    }
    const ProgramRun ran = finish(run);
    ASSERT_TRUE(ran.ended);
    EXPECT_EQ(ran.exitStatus, 0) << ran.err;
    EXPECT_EQ(ran.out, "answer 42\n");
    EXPECT_EQ(QvlTesting::withoutMachineWarnings(ran.err), "");
    if (c.writer == AnyFileCase::Writer::ProcessBeforeTheRun) {
        ASSERT_TRUE(writer.waitFor(QvlTesting::kHangDeadline));
        EXPECT_EQ(writer.exitStatus(), 0);
    }
    if (c.remote) {
        server.signal(SIGTERM);
        ASSERT_TRUE(server.waitFor(QvlTesting::kHangDeadline));
        EXPECT_EQ(server.exitStatus(), 128 + SIGTERM);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptFromAnyFileTest,
    ::testing::Values(
        AnyFileCase{"standardInputAsAFile", {"-f", "/dev/stdin"}, AnyFileCase::Writer::StandardInput, false},
        AnyFileCase{"pipeUnderDevFd", {"/dev/fd/0"}, AnyFileCase::Writer::StandardInput, false},
        AnyFileCase{"namedPipeWrittenAfterTheRunOpensIt", {"FIFO"}, AnyFileCase::Writer::TestAfterTheRun, false},
        AnyFileCase{"namedPipeWhoseWriterWaits", {"-f", "FIFO"}, AnyFileCase::Writer::ProcessBeforeTheRun, false},
        AnyFileCase{"remoteFromStandardInput", {"-N", "client", "-r", "qvl:///net.quorvalen.coordinator.main/default",
                                                "-f", "/dev/stdin"},
                    AnyFileCase::Writer::StandardInput, true}),
    [](const ::testing::TestParamInfo<AnyFileCase>& info) { return std::string(info.param.name); });

// A script file that cannot be read ends the run with one line that names the real reason, status 1 (2 with -r,
// which sends nothing); before, every one of them was "script file not found". One run a row.
struct UnreadableCase {
    const char* name;
    // Makes what the path names below the test's folder (given), and gives the path.
    std::string (*make)(const std::string& folder);
    const char* reason;  // after the path: "" for a file not found
    bool remote;
    bool readableByRoot;  // root reads it all the same: the row means nothing for root
};
void PrintTo(const UnreadableCase& c, std::ostream* os) { *os << c.name; }

class UnreadableScriptTest : public ProgramTest, public ::testing::WithParamInterface<UnreadableCase> {};

TEST_P(UnreadableScriptTest, TheLineSaysWhy) {
    const UnreadableCase& c = GetParam();
    if (c.readableByRoot && ::geteuid() == 0) GTEST_SKIP() << "root reads a file whatever its permissions";
    const std::string path = c.make(tempDir());
    std::vector<std::string> arguments {path};
    if (c.remote) arguments = {"-N", "client", "-r", "qvl:///net.quorvalen.coordinator.main/default", "-f", path};
    const ProgramRun run = runQvl(arguments);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitStatus, c.remote ? 2 : 1);
    EXPECT_EQ(run.out, "");
    const std::string line = *c.reason == '\0' ? "script file not found: " + path + "\n"
                                               : "cannot read script file " + path + ": " + c.reason + "\n";
    const std::string err = QvlTesting::withoutMachineWarnings(run.err);
    ASSERT_GE(err.size(), line.size()) << err;
    EXPECT_EQ(err.substr(err.size() - line.size()), line) << err;
    EXPECT_EQ(QvlTesting::countOf(err, "\n"), 1u) << err;
}

std::string missingFile(const std::string& folder) { return folder + "missing.qvs"; }
std::string aFolder(const std::string& folder) {
    std::filesystem::create_directories(folder + "scripts");
    return folder + "scripts/";
}
std::string unreadableFile(const std::string& folder) {
    const std::string path = folder + "secret.qvs";
    std::ofstream(path) << "stdOut(1)\n";
    std::filesystem::permissions(path, std::filesystem::perms::none);
    return path;
}
std::string linkLoop(const std::string& folder) {
    std::filesystem::create_symlink(folder + "loop2.qvs", folder + "loop1.qvs");
    std::filesystem::create_symlink(folder + "loop1.qvs", folder + "loop2.qvs");
    return folder + "loop1.qvs";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnreadableScriptTest,
    ::testing::Values(UnreadableCase{"missing", &missingFile, "", false, false},
                      UnreadableCase{"aFolder", &aFolder, "it is a folder", false, false},
                      UnreadableCase{"permissionDenied", &unreadableFile, "Permission denied", false, true},
                      UnreadableCase{"symbolicLinkLoop", &linkLoop, "Too many levels of symbolic links", false, false},
                      UnreadableCase{"remoteMissing", &missingFile, "", true, false},
                      UnreadableCase{"remoteFolder", &aFolder, "it is a folder", true, false},
                      UnreadableCase{"remotePermissionDenied", &unreadableFile, "Permission denied", true, true}),
    [](const ::testing::TestParamInfo<UnreadableCase>& info) { return std::string(info.param.name); });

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
    EXPECT_EQ(QvlTesting::withoutMachineWarnings(statements.err), "");
}

// Which values standard input prints: each statement's at the line end after it; none for a comment (no
// statement), for a statement that a ';' or another statement on its line follows, for one whose line end a line
// comment took along before a line of another statement, or for one that reads its line end with stdIn.
struct PrintedValuesCase {
    const char* name;
    const char* input;
    const char* printed;
};

class ValuesPrintedTest : public ProgramTest, public ::testing::WithParamInterface<PrintedValuesCase> {};

TEST_P(ValuesPrintedTest, FromStandardInput) {
    const PrintedValuesCase& c = GetParam();
    for (const std::vector<std::string>& road : {std::vector<std::string>{"-I"}, std::vector<std::string>{"-f", "-"}}) {
        SCOPED_TRACE(road.back());
        const ProgramRun run = runQvl(road, c.input);
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(run.out, c.printed);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Statements, ValuesPrintedTest,
    ::testing::Values(PrintedValuesCase{"commentsAndBlankLines", "// header\n\nx = 1\n/* block */\n\ny = 2 // two\n\n",
                                        "1\n2\n"},
                      PrintedValuesCase{"blockCommentBeforeAStatement", "/* a\n b */ x = 3\n  // c\n", "3\n"},
                      PrintedValuesCase{"twoStatementsOnALine", "a = 1 b = 2\n", "2\n"},
                      PrintedValuesCase{"statementEndedBySemicolon", "a = 1; b = 2\n", "2\n"},
                      PrintedValuesCase{"lineCommentThenOperator", "x = 1 // note\n+ 2\n", "3\n"},
                      PrintedValuesCase{"lineCommentThenStatement", "x = 1 // note\ny = 2\n", "2\n"},
                      PrintedValuesCase{"percentEndsTheStatement", "x = 5 % 2\nx\n", "5\n"},
                      PrintedValuesCase{"stdInReadsTheLineEnd", "x = stdIn()\nhello\nx\n", "hello\n\n"}),
    [](const ::testing::TestParamInfo<PrintedValuesCase>& info) { return std::string(info.param.name); });

// The last statement from standard input runs to its end whatever the quit delay, as a script file's does (the
// quit delay bounds only the silence of requests the statements made): here a loop that a quit delay of 0 cut off.
TEST_F(ProgramTest, TheLastStatementFromStandardInputRunsToItsEnd) {
    const std::string n = std::to_string(QvlTesting::stressSize(300000, 10000));
    const std::string text = "stdOut(\"begun\\n\");\ni = 0\nwhile (i < " + n + ") { i = i + 1; x = \"a\" + i; if (i == " +
                             n + ") { stdOut(\"done\\n\") } }\n";
    for (const std::vector<std::string>& road : {std::vector<std::string>{"-I"}, std::vector<std::string>{"-f", "-"}}) {
        SCOPED_TRACE(road.back());
        std::vector<std::string> arguments = {"-w", "0"};
        arguments.insert(arguments.end(), road.begin(), road.end());
        const ProgramRun run = runQvl(arguments, text);
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(run.out, "begun\n0\ndone\n");
    }
}

// A text past the cap of 1 GiB is an error value, not Undefined: a script file that ends with it exits with 1, and
// from standard input its statement prints `error` and the next one runs. The text is a file read whole; a file
// of more than twice the cap (and the three bytes of a byte-order mark) cannot decode within it and is refused
// before it is read, so that a sparse file makes the case at the real cap without a gigabyte in memory.
TEST_F(ProgramTest, ATextPastTheCapIsAnErrorValue) {
    const std::string large = writeFile("large.txt", "");
    std::filesystem::resize_file(large, (uint64_t{1} << 31) + 4);
    const std::string statement = "t = readFile('" + large + "')\n";
    const ProgramRun asFile = runQvl({"-w", "0", "-f", writeFile("large.qvs", "stdOut(1)\n" + statement)});
    ASSERT_TRUE(asFile.ended);
    EXPECT_EQ(asFile.exitStatus, 1);
    EXPECT_EQ(asFile.out, "1");
    EXPECT_NE(asFile.err.find("script ended with an error: "), std::string::npos) << asFile.err;
    const ProgramRun fromStdIn = runQvl({"-I"}, statement + "typeof(t)\n2 + 3\n");
    ASSERT_TRUE(fromStdIn.ended);
    EXPECT_EQ(fromStdIn.exitStatus, 0);
    EXPECT_EQ(fromStdIn.out, "error\nerror\n5\n");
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

// A second coordinator of the same name is refused while the first runs, which stays unharmed: a server, a
// script file and standard input alike, each a main coordinator. The first line says which process runs and
// how to go on; a run with a name of its own (-N) goes on beside it.
TEST_F(ProgramTest, SecondCoordinatorRefused) {
    ChildProcess server;
    ASSERT_TRUE(startServer(server));
    const std::string firstLine = "coordinator net.quorvalen.coordinator.main is already running (process " +
                                  std::to_string(server.pid()) + "); -N NAME gives this run a name of its own";
    const std::vector<std::string> refusedRuns[] = {{"-s"}, {"SCRIPT"}, {"-I"}};
    for (const std::vector<std::string>& arguments : refusedRuns) {
        SCOPED_TRACE(arguments[0]);
        const ProgramRun second = runQvl(withScriptFile(arguments), "stdOut(1)\n");
        ASSERT_TRUE(second.ended);
        EXPECT_EQ(second.exitStatus, 2);
        EXPECT_EQ(second.out, "");
        const std::string line = second.err.substr(0, second.err.find('\n'));
        EXPECT_TRUE(line.size() >= firstLine.size() &&
                    line.compare(line.size() - firstLine.size(), firstLine.size(), firstLine) == 0)
            << second.err;
    }
    const ProgramRun named = runQvl(withScriptFile({"-N", "job", "SCRIPT"}));
    ASSERT_TRUE(named.ended);
    EXPECT_EQ(named.exitStatus, 0) << named.err;
    EXPECT_EQ(named.out, "1");
    EXPECT_TRUE(server.running());
    EXPECT_EQ(readText(pidFile()), std::to_string(server.pid()));
}

// An own pipe that cannot listen, for a run whose work comes through it, is a failed start-up: status 2 and one
// plain line on stderr that names the socket folder, the owner and mode it must have, what was found and where
// its path comes from. A script file in the same setting still runs (with a warning). One row a folder setting.
// The folder the socket folder is in (the runtime folder, or the temporary one) is never made: when it does not
// exist, it is named.
struct UnusableFolderCase {
    const char* name;
    // Spoils the socket folder below the test's folder; returns the socket folder's path ("" when it cannot).
    std::string (*spoil)(const std::string& tempDir);
    const char* finding;  // "TEMP/" stands for the test's folder
    const char* source;
    bool needsRoot;
};

class UnusableSocketFolderTest : public ProgramTest, public ::testing::WithParamInterface<UnusableFolderCase> {};

std::string makeFolder(const std::string& path, std::filesystem::perms perms) {
    std::filesystem::create_directories(path);
    std::filesystem::permissions(path, perms);
    return path + "/";
}

TEST_P(UnusableSocketFolderTest, AServerFailsToStartAScriptRuns) {
    const UnusableFolderCase& c = GetParam();
    if (c.needsRoot && !QvlTesting::canActAsAnotherUser())
        GTEST_SKIP() << "only root with other users mapped can give a folder to another user";
    const std::string folder = c.spoil(tempDir());
    ASSERT_FALSE(folder.empty());
    std::string finding = c.finding;
    if (const size_t at = finding.find("TEMP/"); at != std::string::npos) finding.replace(at, 5, tempDir());
    const std::string line = "coordinator net.quorvalen.coordinator.main cannot listen for messages: the socket folder " +
                             folder + " must be a folder owned by uid " + std::to_string(::geteuid()) +
                             " with mode 0700, but " + finding + "; its path comes from " + c.source + "\n";
    ChildProcess server;
    ASSERT_TRUE(start(server, {"-s"}));
    const ProgramRun refused = finish(server, QvlTesting::kHangDeadline);
    ASSERT_TRUE(refused.ended);
    EXPECT_EQ(refused.exitStatus, 2);
    EXPECT_EQ(refused.out, "");
    // One plain line, and it is this one.
    EXPECT_EQ(refused.err, line);
    EXPECT_FALSE(std::filesystem::exists(pidFile()));

    ChildProcess script;
    ASSERT_TRUE(start(script, {writeFile("s.qvs", "stdOut(6*7)\n")}));
    const ProgramRun ran = finish(script, QvlTesting::kHangDeadline);
    ASSERT_TRUE(ran.ended);
    EXPECT_EQ(ran.exitStatus, 0) << ran.err;
    EXPECT_EQ(ran.out, "42");
    EXPECT_NE(ran.err.find("runs on without receiving messages"), std::string::npos) << ran.err;
    // Neither run made a folder the socket folder would be in.
    EXPECT_FALSE(std::filesystem::exists(tempDir() + "gone"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnusableSocketFolderTest,
    ::testing::Values(
        UnusableFolderCase{"openMode",
                           [](const std::string& t) {
                               return makeFolder(t + "run/net.quorvalen", std::filesystem::perms(0755));
                           },
                           "it has mode 0755", "XDG_RUNTIME_DIR", false},
        UnusableFolderCase{"symbolicLink",
                           [](const std::string& t) {
                               makeFolder(t + "run/real", std::filesystem::perms::owner_all);
                               std::filesystem::create_directory_symlink(t + "run/real", t + "run/net.quorvalen");
                               return t + "run/net.quorvalen/";
                           },
                           "it is a symbolic link", "XDG_RUNTIME_DIR", false},
        UnusableFolderCase{"underARegularFile",
                           [](const std::string& t) {
                               std::ofstream(t + "file") << "not a folder";
                               ::setenv("XDG_RUNTIME_DIR", (t + "file/run").c_str(), 1);
                               return t + "file/run/net.quorvalen/";
                           },
                           "it cannot be opened (Not a directory)", "XDG_RUNTIME_DIR", false},
        UnusableFolderCase{"otherOwner",
                           [](const std::string& t) {
                               const std::string folder = makeFolder(t + "run/net.quorvalen", std::filesystem::perms::owner_all);
                               if (::chown(folder.c_str(), 65534, 65534) != 0) return std::string();
                               return folder;
                           },
                           "it is owned by uid 65534", "XDG_RUNTIME_DIR", true},
        UnusableFolderCase{"runtimeFolderMissing",
                           [](const std::string& t) {
                               ::setenv("XDG_RUNTIME_DIR", (t + "gone/run").c_str(), 1);
                               return t + "gone/run/net.quorvalen/";
                           },
                           "the folder TEMP/gone/run/ it would be in does not exist", "XDG_RUNTIME_DIR", false},
        UnusableFolderCase{"temporaryFolderOpen",
                           [](const std::string& t) {
                               ::unsetenv("XDG_RUNTIME_DIR");
                               return makeFolder(t + "tmp/net.quorvalen-" + std::to_string(::geteuid()),
                                                 std::filesystem::perms(0777));
                           },
                           "it has mode 0777", "TMPDIR (XDG_RUNTIME_DIR is unset or not an absolute path)", false}),
    [](const ::testing::TestParamInfo<UnusableFolderCase>& info) { return std::string(info.param.name); });

// A socket folder that is fine but a socket name held by a live listener (of no coordinator's pid file): the
// server's start fails, its last line names the socket and the system's reason.
TEST_F(ProgramTest, ASocketNameHeldByALiveListenerFailsTheStart) {
    makeFolder(tempDir() + "run/net.quorvalen", std::filesystem::perms::owner_all);
    const std::string pipe =
        std::string(std::getenv("XDG_DATA_HOME")) + "/net.quorvalen/NamedPipes/net.quorvalen.coordinator.main";
    const std::string ready = tempDir() + "listening";
    ChildProcess listener;
    ASSERT_TRUE(listener.spawn(QVL_PIPE_PEER, {"listen", pipe, ready}));
    ASSERT_TRUE(QvlTesting::waitUntil(QvlTesting::kHangDeadline, [&]() { return std::filesystem::exists(ready); }));
    ChildProcess server;
    ASSERT_TRUE(start(server, {"-s"}));
    const ProgramRun refused = finish(server, QvlTesting::kHangDeadline);
    ASSERT_TRUE(refused.ended);
    EXPECT_EQ(refused.exitStatus, 2);
    const std::string line = "coordinator net.quorvalen.coordinator.main cannot listen for messages on the socket " +
                             Qvl::Pipe::socketPathFor(pipe) + ": " + std::strerror(EADDRINUSE) + "\n";
    EXPECT_TRUE(refused.err.size() >= line.size() &&
                refused.err.compare(refused.err.size() - line.size(), line.size(), line) == 0)
        << refused.err << "expected the end:\n" << line;
    EXPECT_FALSE(std::filesystem::exists(pidFile()));
    EXPECT_TRUE(listener.running());
    listener.kill();
}

// Which runs need their own pipe, with a socket folder of mode 0755: a server, a bare run, the self-tests and a
// remote run fail to start (status 2, the one line, nothing run); a script file, standard input, the
// statements of -I, the console and -v beside -s do their work.
struct PipeNeedCase {
    const char* name;
    std::vector<std::string> arguments;  // "SCRIPT" stands for a script file of the test
    const char* input;
    int status;
    const char* out;
};

class RunWithoutSocketFolderTest : public ProgramTest, public ::testing::WithParamInterface<PipeNeedCase> {};

TEST_P(RunWithoutSocketFolderTest, StartsOnlyWhenItNeedsNoPipe) {
    const PipeNeedCase& c = GetParam();
    makeFolder(tempDir() + "run/net.quorvalen", std::filesystem::perms(0755));
    std::vector<std::string> arguments = c.arguments;
    for (std::string& argument : arguments) {
        if (argument == "SCRIPT") argument = writeFile("s.qvs", "stdOut(6*7)\n");
    }
    ChildProcess child;
    ASSERT_TRUE(start(child, arguments, c.input));
    const ProgramRun run = finish(child, QvlTesting::kHangDeadline);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitStatus, c.status) << run.err;
    EXPECT_EQ(run.out, c.out);
    if (c.status == 2) {
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_NE(run.err.find("cannot listen for messages: the socket folder " + tempDir() +
                               "run/net.quorvalen/ must be a folder owned by uid"),
                  std::string::npos)
            << run.err;
    }
    EXPECT_FALSE(std::filesystem::exists(pidFile()));
    EXPECT_FALSE(std::filesystem::exists(pidFile("net.quorvalen.coordinator.client")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunWithoutSocketFolderTest,
    ::testing::Values(
        PipeNeedCase{"server", {"-s"}, "", 2, ""},
        PipeNeedCase{"serverWithAScript", {"-s", "-f", "SCRIPT"}, "", 2, ""},
        PipeNeedCase{"bare", {"-w", "0"}, "", 2, ""},
        PipeNeedCase{"selfTests", {"-t", "y", "-w", "0"}, "", 2, ""},
        PipeNeedCase{"remote", {"-N", "client", "-f", "SCRIPT", "-r", "qvl:///net.quorvalen.coordinator.b/default"}, "",
                     2, ""},
        PipeNeedCase{"scriptFile", {"SCRIPT"}, "", 0, "42"},
        PipeNeedCase{"scriptFromStdIn", {"-f", "-", "-w", "0"}, "stdOut(6*7);\n", 0, "42"},
        PipeNeedCase{"statementsFromStdIn", {"-I"}, "x = 2\nx * 3\n", 0, "2\n6\n"},
        PipeNeedCase{"console", {"-i"}, "6 * 7\n", 0, "6 * 7\n42\n"},
        PipeNeedCase{"versionBesideServer", {"-s", "-v"}, "", 0, "0.0.7\n"}),
    [](const ::testing::TestParamInfo<PipeNeedCase>& info) { return std::string(info.param.name); });

// Data folders a start-up cannot use end it before anything runs: status 2 and, on stderr, one plain line that
// names the folder, the owner it must have, what was found and where its path comes from; no check line follows
// and the script does not run. One row a setting; rows that need root (a folder of another user) or that root
// would pass (a folder without the owner's write bit) are left out for the other.
struct DataFolderCase {
    const char* name;
    // Spoils the data folders below the test's folder; returns the folder the line names ("" when it cannot).
    std::string (*spoil)(const std::string& tempDir);
    const char* finding;
    const char* source;
    enum class User { Any, Root, NotRoot } user;
};

class UnusableDataFolderTest : public ProgramTest, public ::testing::WithParamInterface<DataFolderCase> {};

std::string dataFolderLine(const std::string& folder, const std::string& finding, const std::string& source) {
    return "cannot start: the data folder " + folder + " must be a folder owned by uid " +
           std::to_string(::geteuid()) + " and writable by that user alone, but " + finding +
           "; its path comes from " + source + "\n";
}

TEST_P(UnusableDataFolderTest, TheStartEndsWithOneLine) {
    const DataFolderCase& c = GetParam();
    if (c.user == DataFolderCase::User::Root && !QvlTesting::canActAsAnotherUser())
        GTEST_SKIP() << "only root with other users mapped can give a folder to another user";
    if (c.user == DataFolderCase::User::NotRoot && ::geteuid() == 0) GTEST_SKIP() << "root writes any folder";
    const std::string folder = c.spoil(tempDir());
    ASSERT_FALSE(folder.empty());
    const ProgramRun run = runQvl({writeFile("s.qvs", "stdOut(6*7)\n")});
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.out, "");
    std::string finding = c.finding;
    if (const size_t at = finding.find("TEMP/"); at != std::string::npos) finding.replace(at, 5, tempDir());
    EXPECT_EQ(run.err, dataFolderLine(folder, finding, c.source));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnusableDataFolderTest,
    ::testing::Values(
        DataFolderCase{"symbolicLink",
                       [](const std::string& t) {
                           makeFolder(t + "real", std::filesystem::perms::owner_all);
                           std::filesystem::create_directory_symlink(t + "real", t + "data/net.quorvalen");
                           return t + "data/net.quorvalen/";
                       },
                       "it is a symbolic link", "XDG_DATA_HOME", DataFolderCase::User::Any},
        DataFolderCase{"sessionDataSymbolicLink",
                       [](const std::string& t) {
                           makeFolder(t + "real", std::filesystem::perms::owner_all);
                           makeFolder(t + "data/net.quorvalen", std::filesystem::perms::owner_all);
                           std::filesystem::create_directory_symlink(t + "real", t + "data/net.quorvalen/SessionData");
                           return t + "data/net.quorvalen/SessionData/";
                       },
                       "it is a symbolic link", "XDG_DATA_HOME", DataFolderCase::User::Any},
        DataFolderCase{"otherOwner",
                       [](const std::string& t) {
                           const std::string folder = makeFolder(t + "data/net.quorvalen", std::filesystem::perms::owner_all);
                           if (::chown(folder.c_str(), 65534, 65534) != 0) return std::string();
                           return folder;
                       },
                       "it is owned by uid 65534", "XDG_DATA_HOME", DataFolderCase::User::Root},
        DataFolderCase{"groupWrite",
                       [](const std::string& t) {
                           return makeFolder(t + "data/net.quorvalen/SessionData", std::filesystem::perms(0770));
                       },
                       "it has mode 0770", "XDG_DATA_HOME", DataFolderCase::User::Any},
        DataFolderCase{"otherWrite",
                       [](const std::string& t) {
                           return makeFolder(t + "data/net.quorvalen/NamedPipes", std::filesystem::perms(0703));
                       },
                       "it has mode 0703", "XDG_DATA_HOME", DataFolderCase::User::Any},
        DataFolderCase{"fileInPlace",
                       [](const std::string& t) {
                           makeFolder(t + "data/net.quorvalen", std::filesystem::perms::owner_all);
                           std::ofstream(t + "data/net.quorvalen/Logs") << "not a folder";
                           return t + "data/net.quorvalen/Logs/";
                       },
                       "it is not a folder", "XDG_DATA_HOME", DataFolderCase::User::Any},
        DataFolderCase{"underARegularFile",
                       [](const std::string& t) {
                           std::ofstream(t + "file") << "not a folder";
                           ::setenv("XDG_DATA_HOME", (t + "file/data").c_str(), 1);
                           return t + "file/data/net.quorvalen/";
                       },
                       "it cannot be opened (Not a directory)", "XDG_DATA_HOME", DataFolderCase::User::Any},
        DataFolderCase{"readOnlyUserData",
                       [](const std::string& t) {
                           makeFolder(t + "data", std::filesystem::perms(0500));
                           return t + "data/net.quorvalen/";
                       },
                       "it does not exist and cannot be made (Permission denied)", "XDG_DATA_HOME",
                       DataFolderCase::User::NotRoot},
        DataFolderCase{"readOnlySessionData",
                       [](const std::string& t) {
                           return makeFolder(t + "data/net.quorvalen/SessionData", std::filesystem::perms(0500));
                       },
                       "it cannot be written (Permission denied)", "XDG_DATA_HOME", DataFolderCase::User::NotRoot},
        DataFolderCase{"noHomeFolder",
                       [](const std::string& t) {
                           ::unsetenv("XDG_DATA_HOME");
                           ::setenv("HOME", (t + "nohome").c_str(), 1);
                           return t + "nohome/.local/share/net.quorvalen/";
                       },
                       "the home folder TEMP/nohome/ it would be under does not exist",
                       "HOME (XDG_DATA_HOME is unset or not an absolute path)", DataFolderCase::User::Any}),
    [](const ::testing::TestParamInfo<DataFolderCase>& info) { return std::string(info.param.name); });

// With data folders the start cannot use, a command line with an option error still says what is wrong with
// it, and how it goes, and nothing else: the option comes before the folders. A good command line gets the
// data-folder line (above). One process a row.
TEST_F(ProgramTest, AnOptionErrorIsToldBeforeTheDataFolders) {
    makeFolder(tempDir() + "data/net.quorvalen", std::filesystem::perms(0777));
    struct Case {
        std::vector<std::string> arguments;  // "SCRIPT" stands for a script file of the test
        const char* firstLine;
    };
    const Case cases[] = {
        {{"-Z"}, "unknown option -Z"},
        {{"-w", "soon", "SCRIPT"}, "option -w takes a number of milliseconds, got soon"},
        {{"-s", "-f"}, "option -f takes a script file path or -, got nothing"},
        {{"-r", "qvl:///net.quorvalen.coordinator.b/default"}, "remoteCoordinatorURL without valid scriptFilePath"},
        {{"-f", "-", "-r", "qvl:///net.quorvalen.coordinator.b/default"},
         "remoteCoordinatorURL without valid scriptFilePath"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.firstLine);
        const ProgramRun run = runQvl(withScriptFile(c.arguments));
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, std::string(c.firstLine) + "\n" + kUsageLine + "\n");
    }
}

// Data folders that others may read but not write are used as they are, and a missing one is made private.
TEST_F(ProgramTest, DataFoldersOthersMayOnlyReadAreUsed) {
    makeFolder(tempDir() + "data/net.quorvalen", std::filesystem::perms(0755));
    makeFolder(tempDir() + "data/net.quorvalen/SessionData", std::filesystem::perms(0750));
    const ProgramRun run = runQvl({writeFile("s.qvs", "stdOut(6*7)\n")});
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out, "42");
    EXPECT_EQ(QvlTesting::withoutMachineWarnings(run.err), "");
    const auto mode = std::filesystem::status(tempDir() + "data/net.quorvalen/NamedPipes").permissions();
    EXPECT_EQ(mode, std::filesystem::perms::owner_all);
}

// A pid file in a session data folder that another user could have written is never read: a process holding
// main's pid file locked there does not make a server believe main is running. One row a way the folder is
// another's (its owner needs root).
TEST_F(ProgramTest, ALockedPidFileInAnotherUsersFolderIsNeverRead) {
    struct Case {
        const char* what;
        std::filesystem::perms perms;
        bool otherOwner;
        const char* finding;
    };
    const Case cases[] = {
        {"others may write", std::filesystem::perms(0777), false, "it has mode 0777"},
        {"another owner", std::filesystem::perms::owner_all, true, "it is owned by uid 65534"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.otherOwner && !QvlTesting::canActAsAnotherUser()) continue;
        const std::string folder = makeFolder(tempDir() + "data/net.quorvalen/SessionData", c.perms);
        if (c.otherOwner) {
            ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
        }
        writeFile("data/net.quorvalen/SessionData/net.quorvalen.coordinator.main.pid", "1");
        const int held = ::open(pidFile().c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(held, 0);
        ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
        const ProgramRun run = runQvl({"-s"});
        ::close(held);
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_EQ(run.err, dataFolderLine(folder, c.finding, "XDG_DATA_HOME"));
        std::filesystem::remove_all(folder);
    }
}

// A log file that takes no line (a full disk: /dev/full fails every write with ENOSPC) does not lose lines
// without a word: stderr says so once, with the file and the reason, and the count of the lines lost after it
// comes when the run ends (the minute that spaces the counts has not passed). The run itself is unharmed.
TEST_F(ProgramTest, LogLinesTheLogFileCannotTakeAreReported) {
    const std::string config = writeFile("full.ini", "[config]\nlogFile = /dev/full\nlogLevel = 3\n");
    const ProgramRun run = runQvl({"-c", config, writeFile("s.qvs", "stdOut(6*7)\n")});
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out, "42");
    const std::string reason = std::strerror(ENOSPC);
    std::vector<std::string> lines;
    std::istringstream err(run.err);
    for (std::string line; std::getline(err, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 2u) << run.err;
    const auto endsWith = [](const std::string& text, const std::string& end) {
        return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
    };
    EXPECT_NE(lines[0].find(" ERROR: in "), std::string::npos) << lines[0];
    EXPECT_TRUE(endsWith(lines[0], " cannot write log lines to /dev/full: " + reason +
                                       "; lines it does not take are lost, and their count is told here at most once "
                                       "a minute"))
        << lines[0];
    // "<count> more log lines could not be written ...", the count of the lines lost after the first.
    const size_t more = lines[1].find(" more log line");
    ASSERT_NE(more, std::string::npos) << lines[1];
    const size_t countStart = lines[1].rfind(' ', more - 1) + 1;
    EXPECT_GE(std::stoll(lines[1].substr(countStart, more - countStart)), 1) << lines[1];
    EXPECT_TRUE(endsWith(lines[1], " could not be written to /dev/full: " + reason)) << lines[1];
}

// -v prints the version and ends the run, whatever else the line asks for, once its options are checked: no
// script runs, no self-test, no server, and nothing is left in the data folders. One process a case.
struct VersionCase {
    const char* name;
    std::vector<std::string> arguments;  // "SCRIPT" stands for a script file of the test, which writes 1
};

class VersionTest : public ProgramTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(VersionTest, PrintsTheVersionAndEnds) {
    const ProgramRun run = runQvl(withScriptFile(GetParam().arguments), "stdOut(2)\n");
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out, "0.0.7\n");
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(sessionFiles().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VersionTest,
    ::testing::Values(VersionCase{"alone", {"-v"}},
                      VersionCase{"withSettings", {"-v", "-N", "b", "-w", "5", "-e", "0", "-o", "10", "-d"}},
                      VersionCase{"besideSelfTests", {"-v", "-t", "y"}},
                      VersionCase{"besideSelfTestsAndNoQuitDelay", {"-t", "y", "-w", "0", "-v"}},
                      VersionCase{"besideAScript", {"-v", "SCRIPT"}},
                      VersionCase{"besideAScriptAfterIt", {"SCRIPT", "-v"}},
                      VersionCase{"besideStandardInput", {"-v", "-I"}},
                      VersionCase{"besideAServer", {"-v", "-s"}},
                      VersionCase{"besideARemoteRun", {"-N", "client", "-v", "-f", "SCRIPT", "-r", "qvl:///b"}}),
    [](const ::testing::TestParamInfo<VersionCase>& info) { return std::string(info.param.name); });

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

// Deleting the pid file of a running main coordinator makes it terminate, with status 1: an end it did not ask
// for.
TEST_F(ProgramTest, DeletedPidFileEndsAServer) {
    ChildProcess server;
    ASSERT_TRUE(startServer(server));
    std::filesystem::remove(pidFile());
    const ProgramRun run = finish(server);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitStatus, 1);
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
    EXPECT_EQ(run.err.find(kLeakWarning), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(pidFile()));
}

INSTANTIATE_TEST_SUITE_P(Cases, EndlessScriptTest,
                         ::testing::Values(SignalCase{"fileSigterm", true, SIGTERM},
                                           SignalCase{"stdInSigint", false, SIGINT}),
                         [](const ::testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });

// Work whose single steps copy megabytes gives way to SIGTERM as a script that never yields does: a file doubling
// a text, and a statement from standard input that nests its text in eval() and quotes again and again. Each
// prints "big" once its text has passed a few megabytes and goes on growing or copying it. So does the search of a
// regular-expression segment in a key of 4 MiB, whose lookahead is searched anew at every position: a search of
// about a gigastep (its bound), run again and again, from a file and from standard input. And so does a loop over
// segments that repeat the empty text a billion times over (compiled once, at once): it prints "big" once the
// first such pattern has counted the keys.
struct LongWorkSignalCase {
    const char* name;
    bool fromFile;
    const char* script;
};

class LongWorkSignalTest : public ProgramTest, public ::testing::WithParamInterface<LongWorkSignalCase> {};

TEST_P(LongWorkSignalTest, EndsOnTheSignal) {
    const LongWorkSignalCase& c = GetParam();
    ChildProcess child;
    ASSERT_TRUE(c.fromFile ? start(child, {"-f", writeFile("long.qvs", c.script)}) : start(child, {"-I"}, c.script));
    ASSERT_TRUE(QvlTesting::waitUntil(QvlTesting::kHangDeadline,
                                      [&]() { return readText(fOutPath).find("big") != std::string::npos; }))
        << readText(fErrPath);
    child.signal(SIGTERM);
    const ProgramRun run = finish(child);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitStatus, 128 + SIGTERM) << run.err;
    EXPECT_EQ(run.out, "big\n");
    EXPECT_EQ(run.err.find(kLeakWarning), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(pidFile()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LongWorkSignalTest,
    ::testing::Values(
        LongWorkSignalCase{"doublingTextFromFile", true,
                           "s = 'x'; while (s.length < 4194304) { s = s + s }; stdOut('big\\n');\n"
                           "while (true) { s = s + s }\n"},
        LongWorkSignalCase{"nestedEvalTextFromStdIn", false,
                           "told = false; s = '1'; for (i = 0; i < 2000; i++) { s = 'eval(' + enquote(s) + ')'; "
                           "if (!told && s.length > 1048576) { stdOut('big\\n'); told = true } }\n"},
        LongWorkSignalCase{"keySearchFromFile", true,
                           "k = 'a'; while (k.length < 4194304) { k = k + k }; m = {}; m[k] = 1; stdOut('big\\n');\n"
                           "while (true) { reference(m, 'count()/$(?=a*b)') }\n"},
        LongWorkSignalCase{"keySearchFromStdIn", false,
                           "k = 'a'; while (k.length < 4194304) { k = k + k }; m = {}; m[k] = 1; stdOut('big\\n'); "
                           "while (true) { reference(m, 'count()/$(?=a*b)') };\n"},
        LongWorkSignalCase{"emptyRepetitionsFromFile", true,
                           "m = {a: 1}; n = reference(m, 'count()/$(?:(?:){999999999}){999999999}'); "
                           "if (n == 1) stdOut('big\\n');\n"
                           "while (true) { reference(m, 'count()/$(?:a{0}){99999}{99999}') }\n"}),
    [](const ::testing::TestParamInfo<LongWorkSignalCase>& info) { return std::string(info.param.name); });

// parseScript's splitters, left open with a statement unfinished in them, neither keep a run nor spin: a script file
// and standard input end once their own work is done, with a quit delay far past the hang deadline, and a run that
// waits for more input with an open splitter waits at rest.
const char* const kOpenSplitters =
    "a = parseScript('s1', 'x = (1', 'prompt');\n"
    "b = parseScript('s2', 'y = 2\\n', 'prompt');\n"
    "c = parseScript('s3', 'w = 3\\n');\n"
    "stdOut('[' + a + '|' + b + ']\\n');\n";

TEST_F(ProgramTest, ARunWithOpenSplittersEndsWhenItsWorkIsDone) {
    const std::string script = writeFile("splitters.qvs", kOpenSplitters);
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"-w", "600000", script}, std::vector<std::string>{"-w", "600000", "-I"}}) {
        SCOPED_TRACE(arguments.back());
        const ProgramRun run = runQvl(arguments, arguments.back() == "-I" ? kOpenSplitters : "");
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_EQ(run.out, "[|y = 2\n]\n");
        EXPECT_EQ(QvlTesting::withoutMachineWarnings(run.err), "");
    }
}

TEST_F(ProgramTest, AnOpenSplitterWaitsAtRest) {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    ChildProcess child;
    ChildProcess::Options options;
    options.stdinFd = ends[0];
    options.stdoutPath = tempDir() + "rest.out";
    options.stderrPath = tempDir() + "rest.err";
    ASSERT_TRUE(child.spawn(QVL_PROGRAM, {"-w", "0", "-I"}, options));
    ::close(ends[0]);
    ASSERT_EQ(QvlTesting::feedChild(ends[1], kOpenSplitters), QvlTesting::FeedResult::WRITTEN);
    // The statements have run once their line is written; the run then waits for more input, its splitters open.
    ASSERT_TRUE(QvlTesting::waitUntil(QvlTesting::kHangDeadline, [&options]() {
        return QvlTesting::fileText(options.stdoutPath) == "[|y = 2\n]\n";
    }));
    const QvlTesting::CpuWindow window(child.pid());
    QvlTesting::measurementWindow();
    EXPECT_LT(window.share(), QvlTesting::kIdleShare);
    ::close(ends[1]);
    ASSERT_TRUE(child.waitFor(QvlTesting::kHangDeadline));
    EXPECT_EQ(child.exitStatus(), 0);
}

} // namespace
