// Several qvl processes talking over their local sockets: a main coordinator, a coordinator b and a client,
// each a real process of the program with the fixture's private folders. Remote scripts (-r) and the remote
// built-ins from a client script, b launched by main from its configured appPath, a sibling killed while a
// request waits, stale pid files, socket folders of long paths. Every wait has a deadline that only catches a
// hang, and the coordinators' own waits that must not run out are as long; only the test's own children are
// signalled, and coordinators that main launched are ended by a quit() sent to them, then reaped by main.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "QvlChildProcess.h"
#include "QvlCoordinator/QvlPidFile.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlTestFixture.h"

namespace {

using QvlTesting::ChildProcess;
using QvlTesting::kHangDeadline;

const std::string kMain = "net.quorvalen.coordinator.main";
const std::string kB = "net.quorvalen.coordinator.b";
const std::string kUrlB = "qvl:///" + kB + "/default";

// The coordinators' time-outs that must not run out, however busy the machine (the remote time-out, the wait for
// a launched coordinator's pipe, the quit delay): half the test's own deadline, so that a message that went
// astray shows as the coordinator's time-out before the test stops waiting.
const std::string kQuietMicroseconds = std::to_string(QvlTesting::kHangDeadlineMicroseconds / 2);

using QvlTesting::countOf;
using QvlTesting::fileText;

// The name of a case that ends a coordinator with SIGKILL or SIGTERM.
std::string endingSignalName(const ::testing::TestParamInfo<int>& info) {
    return info.param == SIGKILL ? "killed" : "terminated";
}

// A process that is gone: ended and reaped by its parent (a zombie still has its /proc entry).
bool processGone(pid_t pid) { return pid > 0 && !std::filesystem::exists("/proc/" + std::to_string(pid)); }

struct CoordinatorRun {
    bool ended = false;
    int exitStatus = -1;
    std::string out;
    std::string err;
};

class CoordinatorsTest : public QvlTesting::Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        writeConfig("");
    }
    // A test that stops early leaves the coordinators main launched running (they are main's children, not
    // ours): every pid file of the test's private folder that names a running qvl is ended here.
    void TearDown() override {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(dataFolder() + "SessionData", error)) {
            if (entry.path().extension() != ".pid") continue;
            const pid_t pid = static_cast<pid_t>(std::atol(fileText(entry.path().string()).c_str()));
            if (pid <= 0) continue;
            std::error_code linkError;
            const auto program = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", linkError);
            if (linkError) continue;
            // The program, or a copy of it that the test made in its own folder.
            if (std::filesystem::equivalent(program, QVL_PROGRAM, linkError) || program.string().rfind(tempDir(), 0) == 0) {
                ::kill(pid, SIGKILL);
            }
        }
        Fixture::TearDown();
    }

    std::string dataFolder() const { return std::string(std::getenv("XDG_DATA_HOME")) + "/net.quorvalen/"; }
    std::string pidFile(const std::string& name) const { return dataFolder() + "SessionData/" + name + ".pid"; }
    std::string proxyFile(const std::string& name) const { return dataFolder() + "NamedPipes/" + name; }
    std::string scriptErrorLog() const { return tempDir() + "script-errors.log"; }

    // The system configuration every coordinator of the test reads: short scan intervals, waits that do not run
    // out, script errors logged to a file, then the test's own lines.
    void writeConfig(const std::string& extra) const {
        std::filesystem::create_directories(dataFolder() + "SysConfig");
        std::ofstream(dataFolder() + "SysConfig/config.ini")
            << "[config]\n"
               "eventLoopSleepMicroseconds = 1000\n"
               "delayQuitMicroseconds = " << kQuietMicroseconds << "\n"
               "scanActiveSiblingsIntervalMicroseconds = 20000\n"
               "scanNamedPipeSiblingsIntervalMicroseconds = 20000\n"
               "scanConfigSiblingsIntervalMicroseconds = 100000\n"
               "maxWaitPipeReappearMicroseconds = " << kQuietMicroseconds << "\n"
               "remoteTimeoutMicroseconds = " << kQuietMicroseconds << "\n"
               "logScriptError = true\n"
               "scriptErrorLogFile = "
            << scriptErrorLog() << "\n"
            << extra;
    }
    // The configuration lines that give the client coordinator its own remote time-out.
    static std::string clientRemoteTimeout(int64_t microseconds) {
        return "[config.net.quorvalen.coordinator.client]\nremoteTimeoutMicroseconds = " + std::to_string(microseconds) +
               "\n";
    }
    // The configuration lines that make main launch the coordinator of that short name with `program`.
    static std::string launchedBy(const std::string& shortName, const std::string& program) {
        return "[config.net.quorvalen.coordinator." + shortName + "]\nappPath = \"" + program + "\", \"-N\", \"" +
               shortName + "\", \"-s\"\n";
    }

    bool start(ChildProcess& child, const std::vector<std::string>& arguments, const std::string& tag) {
        const std::string name = tag + std::to_string(++fRuns);
        fOut[&child] = tempDir() + name + ".out";
        fErr[&child] = tempDir() + name + ".err";
        ChildProcess::Options options;
        options.stdoutPath = fOut[&child];
        options.stderrPath = fErr[&child];
        if (!fUnwatched) return child.spawn(QVL_PROGRAM, arguments, options);
        // The program runs in the peer's process, where the system refuses it any folder watch.
        std::vector<std::string> unwatched{"unwatched", QVL_PROGRAM};
        unwatched.insert(unwatched.end(), arguments.begin(), arguments.end());
        return child.spawn(QVL_PIPE_PEER, unwatched, options);
    }
    // A server coordinator (main without a short name), running once its pipe is published.
    bool startServer(ChildProcess& server, const std::string& shortName = "", std::vector<std::string> extra = {}) {
        std::vector<std::string> arguments;
        if (!shortName.empty()) arguments = {"-N", shortName};
        arguments.push_back("-s");
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        if (!start(server, arguments, shortName.empty() ? "main" : shortName)) return false;
        const std::string name = shortName.empty() ? kMain : "net.quorvalen.coordinator." + shortName;
        return QvlTesting::waitUntil(kHangDeadline, [&]() { return std::filesystem::exists(proxyFile(name)); });
    }
    CoordinatorRun finish(ChildProcess& child, std::chrono::milliseconds deadline = kHangDeadline) {
        CoordinatorRun run;
        run.ended = child.waitFor(deadline);
        run.exitStatus = child.exitStatus();
        run.out = fileText(fOut[&child]);
        run.err = fileText(fErr[&child]);
        return run;
    }
    std::string outputOf(ChildProcess& child) { return fileText(fOut[&child]); }
    // A client of b whose script writes "answered" ends with it, or is told that the b it waited on ended before
    // answering; never left to its time-out.
    void expectAnsweredOrToldEnded(ChildProcess& client) {
        const CoordinatorRun run = finish(client);
        ASSERT_TRUE(run.ended);
        if (run.exitStatus == 0) {
            EXPECT_EQ(run.out, "answered\n");
        } else {
            EXPECT_NE(run.err.find("coordinator " + kB + " ended before answering"), std::string::npos) << run.err;
        }
    }
    // A client coordinator running the script (written to a file of the test) with the options.
    CoordinatorRun runClient(const std::vector<std::string>& options, const std::string& script,
                             const std::string& shortName = "client") {
        ChildProcess client;
        if (!startClient(client, options, script, shortName)) return CoordinatorRun();
        return finish(client);
    }
    bool startClient(ChildProcess& client, const std::vector<std::string>& options, const std::string& script,
                     const std::string& shortName = "client") {
        std::vector<std::string> arguments {"-N", shortName};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.push_back("-f");
        arguments.push_back(writeFile(nextClientScriptName(), script));
        return start(client, arguments, "client");
    }
    // The file, below tempDir(), that the next client's script is written to.
    std::string nextClientScriptName() const { return "client" + std::to_string(fRuns + 1) + ".qvs"; }
    // Ends the coordinator of that name that main launched: a quit() sent to it; true once main has reaped it. False
    // at once without a process to wait for (none published its pid file).
    bool quitLaunched(const std::string& name, pid_t pid) {
        if (pid <= 0) return false;
        runClient({"-r", "qvl:///" + name + "/default"}, "quit()\n");
        return QvlTesting::waitUntil(kHangDeadline, [pid]() { return processGone(pid); });
    }
    pid_t publishedPid(const std::string& name) const { return static_cast<pid_t>(std::atoi(fileText(pidFile(name)).c_str())); }
    // Signals the coordinator of that name that main launched (the process that holds its pid file, held by a
    // descriptor of its own from before the look at the file on, so that no other process is ever signalled) and
    // waits for its end; true once it has ended.
    bool endLaunched(const std::string& name, int signalNumber) {
        const pid_t pid = publishedPid(name);
        QvlTesting::ProcessEnd launched(pid);
        if (!launched.isHeld() || !Qvl::PidFile::isHeldBy(pidFile(name), pid)) return false;
        return launched.signal(signalNumber) && launched.waitFor(kHangDeadline);
    }

    std::map<const ChildProcess*, std::string> fOut;
    std::map<const ChildProcess*, std::string> fErr;
    int fRuns = 0;
    // The coordinators started from now on can watch no folder, as when the user's watch instances have run out
    // (each server logs that it cannot watch the pipe folder, and goes on; a client takes no watch).
    bool fUnwatched = false;
};

// qvl -r sends the script file to b; what it writes comes back on the client's standard output, and the exit
// status is the answer's: 0 for a value, 1 for a script that does not parse, ends with an error, gives no value
// or got no answer in time. The client's one error line says which, with the reason b's answer gives, and b
// writes the script's errors to its own script error log, as for a script of its own. One row a test: each
// starts its own main and b.
struct RemoteScriptCase {
    const char* label;
    const char* service;
    const char* script;
    bool timesOut;  // no answer comes, and the client waits only 300 ms for one
    int status;
    const char* out;
    // The end of the client's standard error: its error line, "{script}" standing for the script file's path,
    // or what the script wrote there; and whether that is an error line (the only one then).
    const char* errEnd;
    bool errorLine;
    const char* bScriptErrors;  // b's script error log, whole
};

// A statement nested `levels` deep, and what the script that holds it writes.
std::string nestedCallsScript(size_t levels) {
    return "a = 1\nfunction id(v) { return v }\nr = " + QvlTesting::repeated("id(", levels) + "a" +
           QvlTesting::repeated(")", levels) + "\nstdOut('' + r)\n";
}
// The nesting cap: the assignment and the innermost name take two levels of the tree.
const std::string kNestedAtTheCap = nestedCallsScript(Qvl::OMStored::MAX_PARSE_NEST_LEVEL - 2);
const std::string kNestedPastTheCap = nestedCallsScript(Qvl::OMStored::MAX_PARSE_NEST_LEVEL - 1);

class RemoteScriptTest : public CoordinatorsTest, public ::testing::WithParamInterface<RemoteScriptCase> {
protected:
    std::string bScriptErrorLog() const { return tempDir() + "b-script-errors.log"; }
};

TEST_P(RemoteScriptTest, OutputExitStatusAndScriptErrors) {
    const RemoteScriptCase& c = GetParam();
    writeConfig("[config.net.quorvalen.coordinator.b]\nscriptErrorLogFile = " + bScriptErrorLog() + "\n" +
                (c.timesOut ? clientRemoteTimeout(300000) : ""));
    ChildProcess main, b;
    ASSERT_TRUE(startServer(main));
    ASSERT_TRUE(startServer(b, "b"));
    const std::string scriptPath = tempDir() + nextClientScriptName();
    const CoordinatorRun run = runClient({"-r", "qvl:///" + kB + "/" + c.service}, c.script);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitStatus, c.status);
    EXPECT_EQ(run.out, c.out);
    std::string errEnd = c.errEnd;
    const size_t placeholder = errEnd.find("{script}");
    if (placeholder != std::string::npos) errEnd.replace(placeholder, 8, scriptPath);
    if (c.errorLine) errEnd += "\n";
    EXPECT_TRUE(run.err.size() >= errEnd.size() &&
                run.err.compare(run.err.size() - errEnd.size(), errEnd.size(), errEnd) == 0) << run.err;
    EXPECT_EQ(countOf(run.err, "ERROR: "), c.errorLine ? 1u : 0u) << run.err;
    EXPECT_EQ(fileText(bScriptErrorLog()), c.bScriptErrors);
    EXPECT_TRUE(main.running());
    EXPECT_TRUE(b.running());
}

INSTANTIATE_TEST_SUITE_P(
    CoordinatorsTest, RemoteScriptTest,
    ::testing::Values(
        RemoteScriptCase {"outputAndAValue", "default",
                          "stdOut(\"hello \" + 6 * 7 + \"\\n\")\nstdErr(\"to stderr\")\n1\n", false, 0, "hello 42\n",
                          "to stderr", false, ""},
        // It ran up to the failed access, and b's answer names the access.
        RemoteScriptCase {"endsWithAnError", "default", "stdOut(\"before\\n\")\nnosuch.thing\n", false, 1, "before\n",
                          "remote script ended with an error: {script}: access to attr nosuch failed", true,
                          "access to attr nosuch failed\naccess to attr thing failed\n"},
        // As a local run of the same file, one that does not parse fails, and nothing of it runs.
        RemoteScriptCase {"doesNotParse", "default", "stdOut(\"never\")\nx = (1 +\n", false, 1, "",
                          "remote script did not run: {script}: unexpected end of inputStream", true,
                          "unexpected end of inputStream\nparsing failed\n"},
        // A conditional statement ends at its line end, as on every road: the next line is a statement of its own.
        RemoteScriptCase {"conditionalEndsAtItsLineEnd", "default",
                          "x = 0 ? 2 : 3\n- 1\nr = 0 ? 1 : [10, 20]\n[1]\nstdOut(x + '|' + r)\n", false, 0,
                          "3|10,20", "", false, ""},
        // One nesting cap on every road: a statement nested to the cap runs, one level more does not parse.
        RemoteScriptCase {"nestedAtTheCap", "default", kNestedAtTheCap.c_str(), false, 0, "1", "", false, ""},
        RemoteScriptCase {"nestedPastTheCap", "default", kNestedPastTheCap.c_str(), false, 1, "",
                          "remote script did not run: {script}: nesting too deep", true,
                          "nesting too deep\nparsing failed\n"},
        // It ran, and ended without a value: b's script error log names the call that gave none.
        RemoteScriptCase {"givesNoValue", "default", "stdOut(\"ran\")\nsysInfo(\"nokey\")\n", false, 1, "ran",
                          "remote script gave no value: {script}", true, "sysInfo(\"nokey\") gave no value\n"},
        // As a local run of the same file, one that ends with exit() has ended as it asked: it is done.
        RemoteScriptCase {"endsWithExit", "default", "stdOut(\"ran\")\nexit()\n", false, 0, "ran", "", false, ""},
        // b answers at once that it has no such service; the request does not wait for its time-out.
        RemoteScriptCase {"aServiceBDoesNotHave", "nosuchservice", "stdOut(\"never\")\n", false, 1, "",
                          "no service nosuchservice on coordinator net.quorvalen.coordinator.b", true, ""}),
    [](const ::testing::TestParamInfo<RemoteScriptCase>& info) { return std::string(info.param.label); });

// Script errors that the configuration sends to /dev/stderr go where b's own log lines go, also when b's standard
// error is a file opened without appending, as a shell's 2> opens it: opened again by its name, the file took them
// at its end while the log lines went to the descriptor's own position and wrote over them. b serves a script that
// ends with an error, then one that does not parse.
TEST_F(CoordinatorsTest, ScriptErrorsToStandardErrorStayBesideTheLog) {
    writeConfig("[config.net.quorvalen.coordinator.b]\nscriptErrorLogFile = /dev/stderr\n");
    ChildProcess main, b;
    ASSERT_TRUE(startServer(main));
    const std::string bErr = tempDir() + "b-stderr.txt";
    const int fd = ::open(bErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ChildProcess::Options options;
    options.stderrFd = fd;
    const bool spawned = b.spawn(QVL_PROGRAM, {"-N", "b", "-s"}, options);
    ::close(fd);
    ASSERT_TRUE(spawned);
    ASSERT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() { return std::filesystem::exists(proxyFile(kB)); }));
    for (const char* script : {"nosuch.thing\n", "x = (1 +\n"}) {
        const CoordinatorRun run = runClient({"-r", kUrlB}, script);
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(run.exitStatus, 1) << run.err;
    }
    const std::string errors = QvlTesting::withoutMachineWarnings(fileText(bErr));
    EXPECT_EQ(errors.rfind("access to attr nosuch failed\naccess to attr thing failed\n"
                           "unexpected end of inputStream\nparsing failed\n", 0), 0u) << errors;
    // The script's errors are its requester's, told in the answer: no failed check.
    EXPECT_EQ(errors.find("failed:"), std::string::npos) << errors;
}

// A socket folder whose path is longer than a socket address holds: a runtime folder of 200 characters, or a
// temporary folder of 200 characters with no XDG_RUNTIME_DIR. Main, b and a client still exchange a remote
// script, and the sockets are where the long path says.
struct LongFolderCase {
    const char* label;
    bool underRuntimeDir;
};

class LongSocketFolderTest : public CoordinatorsTest, public ::testing::WithParamInterface<LongFolderCase> {};

TEST_P(LongSocketFolderTest, ARemoteScriptIsAnswered) {
    const LongFolderCase& c = GetParam();
    const std::string base = QvlTesting::pathOfLength(tempDir() + "long/", 200);
    std::filesystem::create_directories(base);
    std::filesystem::permissions(base, std::filesystem::perms::owner_all);
    std::string socketFolder;
    if (c.underRuntimeDir) {
        ::setenv("XDG_RUNTIME_DIR", base.c_str(), 1);
        socketFolder = base + "/net.quorvalen";
    } else {
        ::unsetenv("XDG_RUNTIME_DIR");
        ::setenv("TMPDIR", base.c_str(), 1);
        socketFolder = base + "/net.quorvalen-" + std::to_string(::geteuid());
    }
    // Main and b start side by side; each is up once its pipe is published.
    ChildProcess main, b, client;
    ASSERT_TRUE(start(main, {"-s"}, "main"));
    ASSERT_TRUE(start(b, {"-N", "b", "-s"}, "b"));
    for (const auto& [server, name] : {std::pair(&main, kMain), std::pair(&b, kB)}) {
        ChildProcess* const process = server;
        const std::string proxy = proxyFile(name);
        ASSERT_TRUE(QvlTesting::waitUntil(QvlTesting::kHangDeadline, [process, &proxy]() {
            return std::filesystem::exists(proxy) || !process->running();
        }));
        ASSERT_TRUE(process->running()) << fileText(fErr[process]);
    }
    ASSERT_TRUE(startClient(client, {"-r", kUrlB}, "stdOut('answered over ' + " + std::to_string(base.size()) +
                                                       " + ' characters')\n1\n"));
    const CoordinatorRun run = finish(client, QvlTesting::kHangDeadline);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out, "answered over 200 characters");
    // Each server's socket is in the long folder, a path no socket address could hold.
    size_t sockets = 0;
    for (const auto& entry : std::filesystem::directory_iterator(socketFolder)) {
        EXPECT_GT(entry.path().string().size(), 108u);
        if (entry.is_socket()) ++sockets;
    }
    EXPECT_EQ(sockets, 2u);
    EXPECT_TRUE(main.running());
    EXPECT_TRUE(b.running());
}

INSTANTIATE_TEST_SUITE_P(CoordinatorsTest, LongSocketFolderTest,
                         ::testing::Values(LongFolderCase {"runtimeFolder", true}, LongFolderCase {"temporaryFolder", false}),
                         [](const ::testing::TestParamInfo<LongFolderCase>& info) { return std::string(info.param.label); });

// The remote built-ins from a client script, through main to b and back: eval waiting, not waiting, with a
// callback and with a time-out (one that does not run out); evalScript; a data request to a callback that b
// registered at start-up, which gets three Strings and replies from inside the handler. The short run waits for
// the answers still due.
TEST_F(CoordinatorsTest, RemoteBuiltinsFromAClientScript) {
    const std::string callTimeout = std::to_string(kHangDeadline.count() / 2);
    const std::string handler = writeFile("handler.qvs",
                                          "setDataRequestCallBack('cb', function(url, id, data) { "
                                          "sendData(typeof(url) + ',' + typeof(id) + ',' + typeof(data) + ':' + "
                                          "data + '!'); })\n");
    const std::string answer = writeFile("answer.qvs", "40 + 2");
    ChildProcess main, b;
    ASSERT_TRUE(startServer(main));
    ASSERT_TRUE(startServer(b, "b", {"-F", handler}));
    const CoordinatorRun run = runClient({}, "u = '" + kUrlB + "'\n"
                                  "stdOut(eval('1 + 2', u) + '\\n')\n"
                                  "stdOut(eval('5', u, false) + '\\n')\n"
                                  "stdOut(eval('7', u, " + callTimeout + ") + '\\n')\n"
                                  "stdOut(evalScript('" + answer + "', u) + '\\n')\n"
                                  "stdOut(sendData('yo', u, 'cb', function(d) { }, " + callTimeout + ") + '\\n')\n"
                                  "eval('6', u, function(x) { stdOut('callback ' + x + '\\n'); })\n"
                                  "sendData('hi', u, 'cb', function(d) { stdOut('reply ' + d + '\\n'); })\n");
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out.rfind("3\ntrue\n7\n42\nstring,string,string:yo!\n", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("callback 6\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("reply string,string,string:hi!\n"), std::string::npos) << run.out;
    EXPECT_EQ(fileText(scriptErrorLog()), "");
    EXPECT_EQ(run.err.find("unmatched"), std::string::npos) << run.err;
}

// Main launches a configured coordinator on the first message for it, whatever a stale pid file of that name
// says (garbage, "-1", an ended process, a live process of another program that holds no lock); it answers,
// and once told to quit it ends and main reaps it. One row a test: each is a main, a launch and a quit.
struct StalePidFile {
    const char* label;
    std::string (*content)();
};

class StalePidFileTest : public CoordinatorsTest, public ::testing::WithParamInterface<StalePidFile> {};

std::string endedProcessPid() {
    QvlTesting::ChildProcess ended;
    if (!ended.spawn("/bin/true", {}) || !ended.waitFor(kHangDeadline)) return "";
    return std::to_string(ended.pid());
}

TEST_P(StalePidFileTest, MainLaunchesTheSiblingOverIt) {
    const std::string pidFileContent = GetParam().content();
    ASSERT_FALSE(pidFileContent.empty());
    const std::string name = "net.quorvalen.coordinator.b";
    std::filesystem::create_directories(dataFolder() + "SessionData");
    std::ofstream(pidFile(name)) << pidFileContent;
    writeConfig(launchedBy("b", QVL_PROGRAM));
    ChildProcess main;
    ASSERT_TRUE(startServer(main));
    const CoordinatorRun run = runClient({}, "stdOut(eval('\"b answers\"', '" + kUrlB + "'))\n");
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.out, "b answers") << run.err;
    const pid_t pid = publishedPid(name);
    ASSERT_GT(pid, 0);
    EXPECT_NE(std::to_string(pid), pidFileContent);
    EXPECT_TRUE(quitLaunched(name, pid));
    EXPECT_TRUE(main.running());
}

INSTANTIATE_TEST_SUITE_P(
    CoordinatorsTest, StalePidFileTest,
    ::testing::Values(StalePidFile {"garbage", [] { return std::string("garbage"); }},
                      StalePidFile {"minusOne", [] { return std::string("-1"); }},
                      StalePidFile {"endedProcess", &endedProcessPid},
                      StalePidFile {"liveProcessOfAnotherProgram", [] { return std::to_string(::getpid()); }}),
    [](const ::testing::TestParamInfo<StalePidFile>& info) { return std::string(info.param.label); });

// Two builds or copies of the program are coordinators alike: a coordinator is known by the pid file it holds,
// not by the program it runs. Main runs the program and launches b from a copy in another folder; a client
// that runs the copy finds main, and its script reaches the launched b and is answered; a second main from the
// copy is refused, naming the running one; b, once told to quit, ends and main reaps it.
TEST_F(CoordinatorsTest, ACopyOfTheProgramInAnotherFolderIsACoordinatorAlike) {
    const std::string copy = tempDir() + "other/qvl";
    std::filesystem::create_directories(tempDir() + "other");
    ASSERT_TRUE(std::filesystem::copy_file(QVL_PROGRAM, copy));
    writeConfig(launchedBy("b", copy));
    ChildProcess main;
    ASSERT_TRUE(startServer(main));
    ChildProcess client;
    ChildProcess::Options clientOptions;
    clientOptions.stdoutPath = tempDir() + "copy.out";
    clientOptions.stderrPath = tempDir() + "copy.err";
    ASSERT_TRUE(client.spawn(copy, {"-N", "client", "-r", kUrlB, "-f",
                                    writeFile("copy.qvs", "stdOut(\"answer \" + 6 * 7 + \"\\n\")\n")},
                             clientOptions));
    ASSERT_TRUE(client.waitFor(kHangDeadline));
    EXPECT_EQ(client.exitStatus(), 0) << fileText(tempDir() + "copy.err");
    EXPECT_EQ(fileText(tempDir() + "copy.out"), "answer 42\n");
    const pid_t b = publishedPid(kB);
    ASSERT_GT(b, 0);
    std::error_code error;
    EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::read_symlink("/proc/" + std::to_string(b) + "/exe", error),
                                            copy, error));

    ChildProcess secondMain;
    ChildProcess::Options secondOptions;
    secondOptions.stderrPath = tempDir() + "second.err";
    ASSERT_TRUE(secondMain.spawn(copy, {"-s"}, secondOptions));
    ASSERT_TRUE(secondMain.waitFor(kHangDeadline));
    EXPECT_EQ(secondMain.exitStatus(), 2);
    const std::string refusal = fileText(tempDir() + "second.err");
    EXPECT_NE(refusal.find("coordinator " + kMain + " is already running (process " + std::to_string(main.pid()) + ")"),
              std::string::npos) << refusal;

    EXPECT_TRUE(quitLaunched(kB, b));
    EXPECT_TRUE(main.running());
}

// A launch held back (a wrapper that waits for the test's go before it starts the program): main goes on
// answering others meanwhile, and the request to the held coordinator is answered once it is up. The late client's
// request and main's wait for the launched pipe last through the test's own waits before the go (the launch to
// come, the quick client's whole run: each bounded by the hang deadline) and then through b's start: their
// time-outs lie past all three, so that only the test's deadlines catch a hang, each of what it waits for. (With
// both at half a deadline, a run under the sanitizers on two cores shared with busy loops failed with the late
// request timed out before b was up.)
TEST_F(CoordinatorsTest, SlowLaunchDoesNotHoldMainBack) {
    const std::string gate = tempDir() + "go";
    const int64_t throughTheTest = 3 * QvlTesting::kHangDeadlineMicroseconds;
    // The wrapper gives up once the test's folder has gone (the test ended without the go), or after as many naps
    // of 50 ms as the test's waits hold, so that no launch outlives a failed test for long.
    const std::string naps = std::to_string(throughTheTest / 50000);
    const std::string launched = tempDir() + "launched";
    const std::string wrapper = writeFile("slow.sh", "#!/bin/sh\n: > '" + launched + "'\ni=0\nwhile [ ! -e '" + gate +
                                                         "' ]; do i=$((i+1)); [ $i -gt " + naps + " ] && exit 1; "
                                                         "[ -d '" + tempDir() + "' ] || exit 1; "
                                                         "sleep 0.05; done\nexec '" + std::string(QVL_PROGRAM) +
                                                         "' \"$@\"\n");
    std::filesystem::permissions(wrapper, std::filesystem::perms::owner_all);
    writeConfig(launchedBy("b", wrapper) + clientRemoteTimeout(throughTheTest) + "[config." + kMain +
                "]\nmaxWaitPipeReappearMicroseconds = " + std::to_string(throughTheTest) + "\n");
    ChildProcess main, slow;
    ASSERT_TRUE(startServer(main));
    ASSERT_TRUE(startClient(slow, {"-r", kUrlB}, "stdOut('b is up')\n"));
    // Main has started the launch; b is not up until the go.
    ASSERT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() { return std::filesystem::exists(launched); }));
    const CoordinatorRun quick = runClient({"-r", "qvl:///" + kMain + "/default"}, "stdOut('main answers')\n", "other");
    ASSERT_TRUE(quick.ended);
    EXPECT_EQ(quick.exitStatus, 0) << quick.err;
    EXPECT_EQ(quick.out, "main answers");
    EXPECT_TRUE(slow.running());
    EXPECT_FALSE(std::filesystem::exists(proxyFile(kB)));
    std::ofstream(gate) << "go";
    const CoordinatorRun late = finish(slow);
    ASSERT_TRUE(late.ended);
    EXPECT_EQ(late.exitStatus, 0) << late.err;
    EXPECT_EQ(late.out, "b is up");
    EXPECT_TRUE(quitLaunched(kB, publishedPid(kB)));
}

// b is killed while a client's eval waits for it: the eval ends with the script error and no value, as soon as
// main has seen b gone, not at the client's remote time-out (twice as long as the test waits), and the client
// script goes on.
TEST_F(CoordinatorsTest, KilledSiblingEndsTheWaitingEval) {
    writeConfig(clientRemoteTimeout(2 * QvlTesting::kHangDeadlineMicroseconds));
    ChildProcess main, b, client;
    ASSERT_TRUE(startServer(main));
    ASSERT_TRUE(startServer(b, "b"));
    ASSERT_TRUE(startClient(client, {}, "x = eval('stdOut(\"busy\"); while (1) {}', '" + kUrlB + "')\n"
                                        "stdOut('after\\n')\n"));
    ASSERT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() { return outputOf(client) == "busy"; })) << outputOf(client);
    b.kill();
    const CoordinatorRun run = finish(client);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.out, "busyafter\n");
    const std::string errors = fileText(scriptErrorLog());
    EXPECT_NE(errors.find("coordinator " + kB + " ended before answering"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("remote request timed out"), std::string::npos) << errors;
    EXPECT_TRUE(main.running());
}

// Main ends while two clients have requests in flight through it to b: killed (its pid file and proxy file left
// behind, until a coordinator finds them stale) or ended by SIGTERM. Each client sees main gone within its scans and ends every request in flight at
// once with "coordinator net.quorvalen.coordinator.main ended before answering", not at its time-out (twice as
// long as the test waits): the -r client exits 1 with the text on standard error; the script's evals, evalScript
// and sendData that wait only for their callbacks end without calling them, its waiting eval logs the text as
// its script error, and the script goes on. Its run then exits 1, each request that nobody waited for named on
// standard error with the text, in the order they were made (it exited 0 and named none; the waiting eval, whose
// end the script saw, is not named). b still runs every request meanwhile.
class MainEndsTest : public CoordinatorsTest, public ::testing::WithParamInterface<int> {};

TEST_P(MainEndsTest, RequestsInFlightEndAtOnce) {
    const int signalNumber = GetParam();
    const std::string longer = std::to_string(2 * kHangDeadline.count());
    const std::string wait = "yield(" + longer + ")";
    const std::string failure = "coordinator " + kMain + " ended before answering";
    const std::string toB = "', '" + kUrlB + "', function(r) { stdOut('answer') }, " + longer + ", false)\n";
    const std::string script =
        "eval('stdOut(\"k\"); " + wait + "; 1" + toB + "eval('stdOut(\"k\"); " + wait + "; 1" + toB +
        "evalScript('" + writeFile("served.qvs", "stdOut('k')\n" + wait + "\n1\n") + toB +
        "sendData('x', '" + kUrlB + "', 'slow', function(r) { stdOut('answer') })\n"
        "v = eval('stdOut(\"w\"); " + wait + "; 1', '" + kUrlB + "', " + longer + ")\nstdOut('after\\n')\n";
    writeConfig(clientRemoteTimeout(2 * QvlTesting::kHangDeadlineMicroseconds) +
                "[config.net.quorvalen.coordinator.remote]\nremoteTimeoutMicroseconds = " +
                std::to_string(2 * QvlTesting::kHangDeadlineMicroseconds) + "\n");
    ChildProcess main, b, remote, client;
    // The two servers start together.
    ASSERT_TRUE(start(main, {"-s"}, "main"));
    ASSERT_TRUE(start(b, {"-N", "b", "-s", "-F", writeFile("b.qvs", "setDataRequestCallBack('slow', function(sender, id, "
                                                                   "data) { stdOut('serving ' + data); " + wait +
                                                                   "; data })\n")}, "b"));
    ASSERT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() {
        return std::filesystem::exists(proxyFile(kMain)) && std::filesystem::exists(proxyFile(kB));
    }));
    ASSERT_TRUE(startClient(remote, {"-r", kUrlB}, "stdOut(\"r\")\n" + wait + "\n1\n", "remote"));
    ASSERT_TRUE(startClient(client, {}, script));
    // Every request has reached b.
    ASSERT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() {
        const std::string out = outputOf(client);
        return outputOf(remote) == "r" && countOf(out, "k") == 3 && countOf(out, "w") == 1 &&
               countOf(outputOf(b), "serving x") == 1;
    })) << outputOf(remote) << "\n" << outputOf(client) << "\n" << outputOf(b);
    main.signal(signalNumber);
    ASSERT_TRUE(main.waitFor(kHangDeadline));

    const CoordinatorRun remoteRun = finish(remote);
    ASSERT_TRUE(remoteRun.ended);
    EXPECT_EQ(remoteRun.exitStatus, 1);
    EXPECT_EQ(remoteRun.out, "r");
    EXPECT_EQ(countOf(remoteRun.err, failure), 1u) << remoteRun.err;
    EXPECT_EQ(remoteRun.err.find("timed out"), std::string::npos) << remoteRun.err;

    const CoordinatorRun run = finish(client);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitStatus, 1) << run.err;
    EXPECT_EQ(countOf(run.err, failure), 4u) << run.err;
    size_t named = 0;
    for (const char* request :
         {"remote script 1 to ", "remote script 2 to ", "remote script 3 to ", "data request 4 to "}) {
        const size_t at = run.err.find(request);
        EXPECT_TRUE(at != std::string::npos && (named == 0 || at > named)) << request << "\n" << run.err;
        named = at == std::string::npos ? named : at;
    }
    EXPECT_EQ(run.err.find("remote script 5"), std::string::npos) << run.err;
    EXPECT_EQ(countOf(run.out, "k"), 3u) << run.out;
    EXPECT_EQ(countOf(run.out, "w"), 1u) << run.out;
    ASSERT_GE(run.out.size(), 6u) << run.out;
    EXPECT_EQ(run.out.substr(run.out.size() - 6), "after\n") << run.out;
    EXPECT_EQ(run.out.find("answer"), std::string::npos) << run.out;
    const std::string errors = fileText(scriptErrorLog());
    EXPECT_EQ(countOf(errors, failure + "\n"), 1u) << errors;
    EXPECT_EQ(errors.find("timed out"), std::string::npos) << errors;
    EXPECT_TRUE(b.running());
}

INSTANTIATE_TEST_SUITE_P(CoordinatorsTest, MainEndsTest, ::testing::Values(SIGKILL, SIGTERM), endingSignalName);

// b is killed while a client sends it one eval after another: main launches b again from its configured
// appPath, the evals sent once b is gone are all answered, in order, and main's log stays small (no line per
// message that waited for b).
TEST_F(CoordinatorsTest, SiblingKilledDuringManyEvalsIsLaunchedAgain) {
    const size_t evals = QvlTesting::stressSize(500, 60);
    // An eval whose message went nowhere ends at the client's remote time-out, before the test stops waiting,
    // and the test sees it in the script errors; the evals that wait for the relaunched b must outlast it.
    writeConfig(launchedBy("b", QVL_PROGRAM));
    ChildProcess main, b, client;
    ASSERT_TRUE(startServer(main));
    ASSERT_TRUE(startServer(b, "b"));
    // One statement an eval: the eval b was busy with when it died ends with a script error, which ends only
    // its own statement.
    std::string script;
    for (size_t i = 0; i < evals; ++i) script += "stdOut(eval('" + std::to_string(i) + "', '" + kUrlB + "') + '\\n')\n";
    ASSERT_TRUE(startClient(client, {}, script));
    const auto lineCount = [&]() {
        const std::string out = outputOf(client);
        return static_cast<size_t>(std::count(out.begin(), out.end(), '\n'));
    };
    ASSERT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() { return lineCount() >= evals / 10; })) << outputOf(client);
    const size_t linesBeforeKill = lineCount();
    b.kill();
    // b has ended and is reaped: eval i goes out once the line of eval i - 1 is there, so an eval past the
    // lines there now goes out when no process of the old b is left to take it.
    const size_t linesWhenGone = lineCount();
    ASSERT_LT(linesWhenGone, evals);
    const CoordinatorRun run = finish(client);
    ASSERT_TRUE(run.ended) << run.err;
    // Before the kill and once b is gone every eval has its own value. Only one that b took with it while it
    // ended has none, and its statement writes nothing: the one b was busy with and, on a busy machine where
    // ending takes a while, one sent meanwhile. It ends with the error, not the time-out.
    std::istringstream lines(run.out);
    size_t next = 0;
    size_t missing = 0;
    for (std::string line; std::getline(lines, line);) {
        // The line is the value of the next eval that has one.
        while (next < evals && line != std::to_string(next)) {
            ++missing;
            EXPECT_GE(next, linesBeforeKill) << line;
            EXPECT_LE(next, linesWhenGone) << line << "\n" << run.out;
            ++next;
        }
        ASSERT_LT(next, evals) << line << "\n" << run.out;
        ++next;
    }
    EXPECT_EQ(next, evals) << run.out;
    const std::string errors = fileText(scriptErrorLog());
    EXPECT_EQ(errors.find("remote request timed out"), std::string::npos) << errors;
    EXPECT_TRUE(missing == 0 || errors.find("coordinator " + kB + " ended before answering") != std::string::npos)
        << errors;
    EXPECT_LE(run.err.size(), 4000u) << run.err;
    const pid_t relaunched = publishedPid(kB);
    ASSERT_GT(relaunched, 0);
    EXPECT_NE(relaunched, b.pid());
    EXPECT_TRUE(quitLaunched(kB, relaunched));
    EXPECT_TRUE(main.running());
    const CoordinatorRun mainRun = finish(main, std::chrono::milliseconds(0));
    EXPECT_LT(mainRun.err.size(), 20000u) << mainRun.err.substr(0, 2000);
}

// A thousand lines of output, then quit(): every line arrives at the client, in order, and b ends.
TEST_F(CoordinatorsTest, LongOutputThenQuitArrivesInOrder) {
    const size_t lines = QvlTesting::stressSize(1000, 300);
    ChildProcess main, b;
    ASSERT_TRUE(startServer(main));
    ASSERT_TRUE(startServer(b, "b"));
    const CoordinatorRun run = runClient({"-r", kUrlB}, "i = 0\nwhile (i < " + std::to_string(lines) +
                                                           ") { stdOut(i + '\\n'); i = i + 1 }\nquit()\n1\n");
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    std::string expected;
    for (size_t i = 0; i < lines; ++i) expected += std::to_string(i) + "\n";
    EXPECT_EQ(run.out, expected);
    const CoordinatorRun bEnded = finish(b);
    EXPECT_TRUE(bEnded.ended);
    EXPECT_EQ(bEnded.exitStatus, 0);
}

// b ends while main, which carries its output to the client, is stopped (SIGSTOP): b's lines wait for main in their
// socket, b lets go of its pid file, and the client sees it gone before main has relayed a line of them. b quits
// after its lines and its answer (quit() in the served script), is ended by SIGTERM while its script waits, or is
// killed once its lines have gone out; neither of the last two answers. The client learns
// of b's end from main, behind b's lines: it gets every line, in order, then the answer, or "coordinator
// net.quorvalen.coordinator.b ended before answering" with exit 1. It guessed b's end from the pid file and ended
// with that text and no line of b's (3 runs of 3 by hand), as the long-output test did on a loaded machine.
struct EndWhileMainStoppedCase {
    const char* label;
    // What b's script does after its lines ("WRITTEN" stands for a file it writes then), and the signal the test
    // sends b once that file is there (0: none, b ends by itself).
    const char* end;
    int signalToB;
    int clientStatus;
    // The client's one error line ("" : none).
    const char* failure;
};

class EndWhileMainStoppedTest : public CoordinatorsTest,
                                public ::testing::WithParamInterface<EndWhileMainStoppedCase> {};

TEST_P(EndWhileMainStoppedTest, TheClientGetsEveryLineThenTheEnd) {
    const EndWhileMainStoppedCase& c = GetParam();
    // Few enough to wait for main in the socket between b and main: b ends while main is stopped.
    const size_t lines = 100;
    // b notes each message it hands to its connection to main, and the client notes when it has seen b's process
    // gone; the client's request does not time out while main is stopped.
    writeConfig("[config.net.quorvalen.coordinator.b]\nlogLevel = 3\n" +
                clientRemoteTimeout(2 * QvlTesting::kHangDeadlineMicroseconds) + "logLevel = 3\n");
    ChildProcess main, b, client;
    ASSERT_TRUE(startServer(main));
    ASSERT_TRUE(startServer(b, "b"));
    std::string end = c.end;
    const size_t written = end.find("WRITTEN");
    if (written != std::string::npos) end.replace(written, 7, tempDir() + "written");
    ASSERT_TRUE(startClient(client, {"-r", kUrlB},
                            "stdOut('started\\n')\nwhile (!fileExists('" + tempDir() + "go')) { yield(10) }\n"
                            "i = 0\nwhile (i < " + std::to_string(lines) + ") { stdOut(i + '\\n'); i = i + 1 }\n" +
                                end));
    ASSERT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() { return outputOf(client) == "started\n"; }))
        << outputOf(client);
    main.signal(SIGSTOP);
    writeFile("go", "go");
    if (c.signalToB != 0) {
        // The last line has gone into b's connection to main (as b's log writes it, escaped).
        const std::string lastSent = "SENDING, message = ";
        const std::string lastLine = "\\\"" + std::to_string(lines - 1) + "\\\\n\\\"";
        ASSERT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() {
            const std::string log = fileText(fErr[&b]);
            const size_t at = log.rfind(lastSent);
            return std::filesystem::exists(tempDir() + "written") && at != std::string::npos &&
                   log.find(lastLine, at) != std::string::npos;
        }));
        b.signal(c.signalToB);
    }
    // The client sees b's pid file let go while main is still stopped (b's process may take long to be gone: on a
    // loaded machine the system took up to 30 s to end a process that had called exit).
    const std::string gone =
        kB + ": process " + std::to_string(b.pid()) + " has ended; the main coordinator is asked";
    const bool seen = QvlTesting::waitUntil(
        kHangDeadline, [&]() { return fileText(fErr[&client]).find(gone) != std::string::npos; });
    main.signal(SIGCONT);
    const CoordinatorRun bRun = finish(b);
    ASSERT_TRUE(bRun.ended);
    EXPECT_EQ(bRun.exitStatus, c.signalToB == SIGKILL ? -1 : c.signalToB == 0 ? 0 : 128 + c.signalToB);
    EXPECT_TRUE(seen);
    const CoordinatorRun run = finish(client);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitStatus, c.clientStatus);
    std::string expected = "started\n";
    for (size_t i = 0; i < lines; ++i) expected += std::to_string(i) + "\n";
    EXPECT_EQ(run.out, expected);
    const size_t errors = *c.failure == '\0' ? 0 : 1;
    EXPECT_EQ(countOf(run.err, "ERROR"), errors);
    if (errors != 0) {
        const size_t at = run.err.find("ERROR");
        EXPECT_NE(run.err.find(c.failure, at), std::string::npos) << run.err.substr(at, 300);
    }
    // Nothing of the run is left but main.
    EXPECT_TRUE(processGone(b.pid()));
    EXPECT_TRUE(processGone(client.pid()));
    EXPECT_TRUE(main.running());
}

INSTANTIATE_TEST_SUITE_P(
    CoordinatorsTest, EndWhileMainStoppedTest,
    ::testing::Values(EndWhileMainStoppedCase {"quits", "quit()\n1\n", 0, 0, ""},
                      EndWhileMainStoppedCase {"terminated", "writeFile('WRITTEN', 'x')\nyield(600000)\n1\n",
                                               SIGTERM, 1,
                                               "coordinator net.quorvalen.coordinator.b ended before answering"},
                      EndWhileMainStoppedCase {"killed", "writeFile('WRITTEN', 'x')\nyield(600000)\n1\n",
                                               SIGKILL, 1,
                                               "coordinator net.quorvalen.coordinator.b ended before answering"}),
    [](const ::testing::TestParamInfo<EndWhileMainStoppedCase>& info) { return std::string(info.param.label); });

// A proxy file removed from outside is written again by its owner, whether the servers can watch the pipe folder or
// not (then the owner looks for it once a scan interval, also while it has nothing else to do), and the messages
// for that coordinator wait for it: a coordinator that runs is known by its pid file. One row a test: each starts its
// own coordinators, all of them watching or none.
// The watched row needs watches that the machine may not give (the user's inotify instances used up by other
// programs): it cannot run then, and says why.
class ProxyRemovedTest : public CoordinatorsTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        CoordinatorsTest::SetUp();
        fUnwatched = GetParam();
        if (const std::string refusal = QvlTesting::folderWatchRefusal(); !fUnwatched && !refusal.empty()) {
            GTEST_SKIP() << "the coordinators cannot watch the pipe folder here: " << refusal;
        }
    }
    // Each server said that it cannot watch the pipe folder exactly when it cannot; a client, which takes no folder
    // watch, said nothing of it. In the watched row a server that was refused its watch all the same (the machine's
    // instances ran out since the start) ran unwatched: the row did not run as it should, and says so.
    void expectWatchWarnings(std::initializer_list<ChildProcess*> servers,
                             std::initializer_list<ChildProcess*> clients) {
        for (ChildProcess* server : servers) {
            const std::string err = fileText(fErr[server]);
            if (!fUnwatched && QvlTesting::toldOfTheMachine(err)) {
                GTEST_SKIP() << "a coordinator could not watch the pipe folder (" << fErr[server] << ")";
            }
            EXPECT_EQ(countOf(err, "cannot watch the pipe folder"), fUnwatched ? 1u : 0u) << err;
        }
        for (ChildProcess* client : clients) EXPECT_EQ(countOf(fileText(fErr[client]), "cannot watch"), 0u);
    }
};

// b's proxy file is removed while data requests stream to it: b publishes it again and every request is answered.
TEST_P(ProxyRemovedTest, MidStreamLosesNothing) {
    const size_t requests = QvlTesting::stressSize(300, 50);
    const std::string handler = writeFile("echo.qvs", "setDataRequestCallBack('echo', function(url, id, data) { "
                                                      "sendData(data); })\n");
    ChildProcess main, b, client;
    ASSERT_TRUE(startServer(main));
    ASSERT_TRUE(startServer(b, "b", {"-F", handler}));
    // Each reply's callback writes one line; the callbacks run as tasks of their own, in any order.
    ASSERT_TRUE(startClient(client, {}, "stdOut('go\\n')\ni = 0\nwhile (i < " + std::to_string(requests) +
                                            ") { sendData(i, '" + kUrlB + "', 'echo', function(d) { "
                                            "stdOut('r' + d + '\\n') }); i = i + 1 }\n"));
    ASSERT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() { return outputOf(client).rfind("go\n", 0) == 0; }));
    std::filesystem::remove(proxyFile(kB));
    const CoordinatorRun run = finish(client);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    std::istringstream lines(run.out);
    std::set<std::string> replies;
    for (std::string line; std::getline(lines, line);) {
        if (line != "go") replies.insert(line);
    }
    std::set<std::string> expected;
    for (size_t i = 0; i < requests; ++i) expected.insert("r" + std::to_string(i));
    EXPECT_EQ(replies, expected);
    EXPECT_TRUE(std::filesystem::exists(proxyFile(kB)));
    EXPECT_TRUE(b.running());
    expectWatchWarnings({&main, &b}, {&client});
}

// Main has never seen b's proxy file: b, stopped, lost it before main started. A request for b waits for b to write
// it again once b goes on, and is answered, where main took b for a coordinator that does not run.
TEST_P(ProxyRemovedTest, BeforeMainSawItARequestWaitsForIt) {
    // Main notes each launch it waits for, a running coordinator's pipe among them.
    writeConfig("[config." + kMain + "]\nlogLevel = 3\n");
    ChildProcess main, b;
    ASSERT_TRUE(startServer(b, "b"));
    b.signal(SIGSTOP);
    std::filesystem::remove(proxyFile(kB));
    ASSERT_TRUE(startServer(main));
    ChildProcess client;
    ASSERT_TRUE(startClient(client, {"-r", kUrlB}, "stdOut('answer ' + 6 * 7 + '\\n')\n1\n"));
    // Main has taken the request and waits for b's pipe (or, as it did, has refused it and the client has ended).
    ASSERT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() {
        return fileText(fErr[&main]).find("switch to SiblingState::LAUNCHED") != std::string::npos ||
               !client.running();
    }));
    b.signal(SIGCONT);
    const CoordinatorRun run = finish(client);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out, "answer 42\n");
    EXPECT_TRUE(std::filesystem::exists(proxyFile(kB)));
    EXPECT_TRUE(b.running());
    expectWatchWarnings({&main, &b}, {&client});
}

INSTANTIATE_TEST_SUITE_P(CoordinatorsTest, ProxyRemovedTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "unwatched" : "watched");
                         });

// A main coordinator that has served many short-lived clients, each of its own name, holds nothing for them once
// they have ended: its open descriptors come back to what it had at the start, and it no longer asks after
// them. That it asks after no ended client is seen from its pid-file check, which deletes a pid file nobody
// holds: a stale file written under each ended client's name stays, while that of a configured coordinator
// that does not run (which main keeps asking after) goes, three times over, so main has run its checks after
// the files were written.
TEST_F(CoordinatorsTest, EndedClientsCostNothing) {
    const size_t clients = QvlTesting::stressSize(24, 3);
    const std::string watched = "net.quorvalen.coordinator.watched";
    writeConfig("[config." + watched + "]\nremoteTimeoutMicroseconds = " + kQuietMicroseconds + "\n");
    ChildProcess main;
    ASSERT_TRUE(startServer(main));
    const std::string fdFolder = "/proc/" + std::to_string(main.pid()) + "/fd";
    const auto openDescriptors = [&fdFolder]() {
        std::error_code error;
        size_t count = 0;
        for (auto entry = std::filesystem::directory_iterator(fdFolder, error);
             !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
            ++count;
        }
        return count;
    };
    const size_t atStart = openDescriptors();
    ASSERT_GT(atStart, 0u);
    std::vector<std::string> names;
    for (size_t i = 0; i < clients; ++i) {
        names.push_back("c" + std::to_string(i));
        const CoordinatorRun run = runClient({"-r", "qvl:///" + kMain + "/default"}, "x = 1\n", names.back());
        ASSERT_TRUE(run.ended);
        ASSERT_EQ(run.exitStatus, 0) << run.err;
    }
    EXPECT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() { return openDescriptors() <= atStart + 2; }))
        << openDescriptors() << " descriptors open, " << atStart << " at the start";
    // Main has run its checks twice since the last client ended (an idle main checks about once a second),
    // so it has seen every client end; only then are the stale files written.
    const auto watchedChecked = [&]() {
        std::ofstream(pidFile(watched)) << "1\n";
        return QvlTesting::waitUntil(kHangDeadline, [&]() { return !std::filesystem::exists(pidFile(watched)); });
    };
    for (int round = 0; round < 2; ++round) ASSERT_TRUE(watchedChecked());
    for (const std::string& name : names) std::ofstream(pidFile("net.quorvalen.coordinator." + name)) << "1\n";
    for (int round = 0; round < 3; ++round) ASSERT_TRUE(watchedChecked());
    for (const std::string& name : names) {
        EXPECT_TRUE(std::filesystem::exists(pidFile("net.quorvalen.coordinator." + name))) << name;
    }
    EXPECT_TRUE(main.running());
}

// What main and b keep for a client must go once they have forgotten it: every short-lived client brings them a GUID
// of its own, and a main that serves clients all day must not grow with their number. A few real clients are
// answered first; then a peer plays many more, one after the other, each with a GUID of its own and one stdOut line
// for b, sent through main: first all under one client name, then each under a name of its own. The resident
// memory of main and of b after each run of clients stays within 1 MiB of what it was after the first of them
// (each client used to leave 120 to 450 bytes behind for good: more than 1 MiB over each run); under the
// sanitizers, which keep freed memory, the lines alone are checked.
TEST_F(CoordinatorsTest, ShortLivedClientsLeaveNothingBehind) {
    // Main and b look after their siblings seldom, as a busy main does: what they forget must not wait for that.
    std::string seldomScans;
    for (const std::string& name : {kMain, kB}) {
        seldomScans += "[config." + name + "]\nscanActiveSiblingsIntervalMicroseconds = " + kQuietMicroseconds + "\n";
    }
    writeConfig(seldomScans);
    ChildProcess main, b;
    ASSERT_TRUE(startServer(main));
    ASSERT_TRUE(startServer(b, "b"));
    for (size_t i = 0; i < QvlTesting::stressSize(4, 2); ++i) {
        const CoordinatorRun run = runClient({"-r", kUrlB}, "stdOut(\"answer \" + 6 * 7)\n1\n");
        ASSERT_TRUE(run.ended);
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_EQ(run.out, "answer 42");
    }
    // Each played client's line as b prints it: "client", its number in 8 digits, a line feed.
    const auto lineOf = [](uint64_t number) {
        char line[32];
        std::snprintf(line, sizeof line, "client%08llu\n", static_cast<unsigned long long>(number));
        return std::string(line);
    };
    const std::string printed = fOut[&b];
    const auto playClients = [&](const std::string& name, uint64_t first, uint64_t count) {
        ChildProcess peer;
        ChildProcess::Options options;
        options.stderrPath = tempDir() + "peer" + std::to_string(first) + ".err";
        if (!peer.spawn(QVL_PIPE_PEER,
                        {"clients", proxyFile(kMain), std::to_string(first), std::to_string(count), name, kB, printed},
                        options)) {
            return false;
        }
        const uint64_t bytes = (first + count) * lineOf(0).size();
        return peer.waitFor(kHangDeadline) && peer.exitStatus() == 0 && QvlTesting::waitUntil(kHangDeadline, [&]() {
                   std::error_code error;
                   return std::filesystem::file_size(printed, error) >= bytes;
               });
    };
    struct Case {
        const char* name; // a '*' stands for each client's number
        uint64_t first;
        uint64_t more;
    };
    const Case cases[] = {
        {"net.quorvalen.coordinator.client", QvlTesting::stressSize(2000, 100), QvlTesting::stressSize(20000, 1000)},
        {"net.quorvalen.coordinator.client*", QvlTesting::stressSize(1000, 50), QvlTesting::stressSize(10000, 500)},
    };
    uint64_t played = 0;
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        ASSERT_TRUE(playClients(each.name, played, each.first)) << fileText(fErr[&main]);
        played += each.first;
        const long mainAfterFirst = QvlTesting::residentKiB(main.pid());
        const long bAfterFirst = QvlTesting::residentKiB(b.pid());
        ASSERT_TRUE(playClients(each.name, played, each.more)) << fileText(fErr[&main]);
        played += each.more;
#ifndef QVL_SANITIZE
        EXPECT_LT(QvlTesting::residentKiB(main.pid()) - mainAfterFirst, 1024) << mainAfterFirst << " KiB after the first";
        EXPECT_LT(QvlTesting::residentKiB(b.pid()) - bAfterFirst, 1024) << bAfterFirst << " KiB after the first";
#else
        (void)mainAfterFirst;
        (void)bAfterFirst;
#endif
    }
    std::string expected;
    for (uint64_t number = 0; number < played; ++number) expected += lineOf(number);
    EXPECT_TRUE(fileText(printed) == expected) << "b printed " << fileText(printed).size() << " bytes";
    EXPECT_TRUE(main.running());
    EXPECT_TRUE(b.running());
}

// A request whose target cannot be reached ends with its own text and no value, not at its time-out (here
// longer than the test waits): through qvl -r (exit 1, the text on standard error) and through eval in a
// script, whose failed call gives what a failed evaluation gives (the script error is logged, the script goes
// on). Main is not running; main runs and the target does not (or could not: its name is none a coordinator
// can have); the target has no such service, or the URL names none at all (the coordinator itself); the
// target was killed.
struct UnreachableCase {
    const char* label;
    bool mainRuns;
    bool bRuns;
    bool bKilled;
    const char* url;
    const char* text;
};

class UnreachableTargetTest : public CoordinatorsTest, public ::testing::WithParamInterface<UnreachableCase> {};

TEST_P(UnreachableTargetTest, EndsWithItsOwnText) {
    const UnreachableCase& c = GetParam();
    writeConfig(clientRemoteTimeout(2 * QvlTesting::kHangDeadlineMicroseconds));
    ChildProcess main, b;
    if (c.mainRuns) {
        ASSERT_TRUE(startServer(main));
    }
    if (c.bRuns || c.bKilled) {
        ASSERT_TRUE(startServer(b, "b"));
    }
    if (c.bKilled) {
        b.kill();
        ASSERT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() { return processGone(b.pid()); }));
    }
    const CoordinatorRun remote = runClient({"-r", c.url}, "stdOut(\"never\")\n");
    ASSERT_TRUE(remote.ended);
    EXPECT_EQ(remote.exitStatus, 1);
    EXPECT_EQ(remote.out, "");
    EXPECT_NE(remote.err.find(c.text), std::string::npos) << remote.err;
    EXPECT_EQ(remote.err.find("timed out"), std::string::npos) << remote.err;

    // The remote call's statement and a local evaluation that fails print alike.
    const CoordinatorRun script = runClient(
        {}, std::string("v = eval('1 + 1', '") + c.url + "')\nstdOut('remote ' + typeof(v) + '\\n')\n"
            "w = eval('1 +* 1')\nstdOut('local ' + typeof(w) + '\\n')\nstdOut('done\\n')\n");
    ASSERT_TRUE(script.ended);
    EXPECT_EQ(script.exitStatus, 0) << script.err;
    const std::string out = script.out;
    EXPECT_EQ(out.find("remote ") == std::string::npos, out.find("local ") == std::string::npos) << out;
    EXPECT_NE(out.find("done\n"), std::string::npos) << out;
    const std::string errors = fileText(scriptErrorLog());
    EXPECT_NE(errors.find(std::string(c.text) + "\n"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("timed out"), std::string::npos) << errors;
    if (c.mainRuns) {
        EXPECT_TRUE(main.running());
    }
}

INSTANTIATE_TEST_SUITE_P(
    CoordinatorsTest, UnreachableTargetTest,
    ::testing::Values(
        UnreachableCase {"mainNotRunning", false, false, false, "qvl:///net.quorvalen.coordinator.b/default",
                         "coordinator net.quorvalen.coordinator.main is not running"},
        UnreachableCase {"targetNotRunning", true, false, false, "qvl:///net.quorvalen.coordinator.b/default",
                         "coordinator net.quorvalen.coordinator.b is not running"},
        // No coordinator can have that name, so none runs: the client does not send it on to main.
        UnreachableCase {"targetNotAddressable", true, false, false, "qvl:///net.quorvalen.coordinator.d1-1/default",
                         "coordinator net.quorvalen.coordinator.d1-1 is not running"},
        UnreachableCase {"noServiceOnMain", true, false, false, "qvl:///net.quorvalen.coordinator.main/nosuchservice",
                         "no service nosuchservice on coordinator net.quorvalen.coordinator.main"},
        UnreachableCase {"noServiceOnTarget", true, true, false, "qvl:///net.quorvalen.coordinator.b/nosuchservice",
                         "no service nosuchservice on coordinator net.quorvalen.coordinator.b"},
        UnreachableCase {"noServiceNamedForTarget", true, true, false, "qvl:///net.quorvalen.coordinator.b",
                         "no service in the address of coordinator net.quorvalen.coordinator.b"},
        UnreachableCase {"targetKilled", true, false, true, "qvl:///net.quorvalen.coordinator.b/default",
                         "coordinator net.quorvalen.coordinator.b is not running"}),
    [](const ::testing::TestParamInfo<UnreachableCase>& info) { return std::string(info.param.label); });


// A client that gave up before the server answered: the server's script (which goes on only once the client has
// ended, if main has not ended it with its requester) has no receiver any more; nothing of it is answered back to
// the server's own service as if it were a refused request, and main answers the next client as ever.
TEST_F(CoordinatorsTest, TheAnswerToAClientThatGaveUpIsDropped) {
    const std::string kUrlMain = "qvl:///" + kMain + "/default";
    const std::string gaveUpFile = tempDir() + "gaveUp";
    writeConfig(clientRemoteTimeout(300000));
    ChildProcess main;
    ASSERT_TRUE(startServer(main));
    const CoordinatorRun gaveUp = runClient(
        {"-r", kUrlMain}, "while (!fileExists('" + gaveUpFile + "')) { yield(10) }\nstdOut(\"late\\n\")\n1\n");
    ASSERT_TRUE(gaveUp.ended);
    EXPECT_EQ(gaveUp.exitStatus, 1);
    EXPECT_EQ(gaveUp.out, "");
    EXPECT_NE(gaveUp.err.find("remote request timed out after 300000 us"), std::string::npos) << gaveUp.err;
    writeFile("gaveUp", "x");
    const CoordinatorRun later = runClient({"-r", kUrlMain}, "stdOut(\"answered\\n\")\n", "later");
    ASSERT_TRUE(later.ended);
    EXPECT_EQ(later.exitStatus, 0) << later.err;
    EXPECT_EQ(later.out, "answered\n");
    const std::string mainLog = fileText(fErr[&main]);
    EXPECT_EQ(mainLog.find("which the object-model service does not take"), std::string::npos) << mainLog;
    EXPECT_TRUE(main.running());
}

// A client that gives up on its request exits right after, whatever the quit delay: its message, still queued
// for a main coordinator whose launch never brings up a pipe (its program only prints the version), is taken
// back. The quit delay and the wait for the launched pipe are longer than the test waits, so a client that
// still held its message would not end in time; the request waits 300 ms. Through qvl -r (exit 1, the time-out
// on standard error), a waiting eval and a waiting sendData with a callback (the script goes on and ends).
struct GivenUpCase {
    const char* label;
    bool remoteRun;
    const char* script;
    int status;
    const char* out;
};

class GivenUpRequestTest : public CoordinatorsTest, public ::testing::WithParamInterface<GivenUpCase> {};

TEST_P(GivenUpRequestTest, ClientExitsWithoutTheQuitDelay) {
    const GivenUpCase& c = GetParam();
    const std::string longer = std::to_string(4 * QvlTesting::kHangDeadlineMicroseconds);
    writeConfig(clientRemoteTimeout(300000) + "[config]\ndelayQuitMicroseconds = " + longer +
                "\nmaxWaitPipeReappearMicroseconds = " + longer + "\n" +
                "[config.net.quorvalen.coordinator.main]\nappPath = \"" + QVL_PROGRAM + "\", \"-v\"\n");
    std::vector<std::string> options;
    if (c.remoteRun) options = {"-r", kUrlB};
    const CoordinatorRun run = runClient(options, c.script);
    ASSERT_TRUE(run.ended) << "the client still held its request's message";
    EXPECT_EQ(run.exitStatus, c.status) << run.err;
    EXPECT_EQ(run.out, c.out);
    const std::string errors = c.remoteRun ? run.err : fileText(scriptErrorLog());
    EXPECT_NE(errors.find("remote request timed out after 300000 us"), std::string::npos) << errors;
    EXPECT_EQ(run.err.find("unmatched"), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    CoordinatorsTest, GivenUpRequestTest,
    ::testing::Values(
        GivenUpCase {"remoteRun", true, "stdOut(\"never\")\n", 1, ""},
        GivenUpCase {"waitingEval", false,
                     "v = eval('1', 'qvl:///net.quorvalen.coordinator.b/default')\n"
                     "stdOut('done\\n')\n",
                     0, "done\n"},
        GivenUpCase {"waitingSendData", false,
                     "v = sendData('d', 'qvl:///net.quorvalen.coordinator.b/default', 'cb', function(r) { r }, 300)\n"
                     "stdOut('done\\n')\n",
                     0, "done\n"}),
    [](const ::testing::TestParamInfo<GivenUpCase>& info) { return std::string(info.param.label); });

// A script that b serves runs for as long as its requester waits for it, and no longer: a runaway script ends in
// b with a note in b's log once its requester has timed out (a -r client that ends, or a script that goes on after
// its eval timed out) or has been killed, and b comes back to rest; also when b served that client many quick
// evals before it, more than b keeps between two of its clean-ups. The script b serves meanwhile for another
// client is not touched: it answers once the test lets it.
struct ServedScriptEndCase {
    const char* label;
    bool remoteRun;           // the client sends the runaway script with -r and a short time-out; else its script
                              // evals it with one and goes on, waiting to be ended
    int signalNumber;         // sent to the client once the script runs on b; 0: none
    const char* why;          // the reason b's note gives
    int quickEvals;           // evals b answers at once that the client's script makes first (its runaway script is
                              // then request quickEvals + 1): b watched as many requests before it
};

class ServedScriptEndTest : public CoordinatorsTest, public ::testing::WithParamInterface<ServedScriptEndCase> {};

// More quick evals than b watches before it first forgets the ended ones (16), twice as many in the ordinary build.
constexpr int kManyServed = static_cast<int>(QvlTesting::stressSize(40, 20));

TEST_P(ServedScriptEndTest, ItEndsWithItsRequester) {
    const ServedScriptEndCase& c = GetParam();
    writeConfig("[config.net.quorvalen.coordinator.b]\nlogLevel = 3\n");
    ChildProcess main, b, other, client;
    ASSERT_TRUE(startServer(main));
    ASSERT_TRUE(startServer(b, "b"));
    ASSERT_TRUE(startClient(other, {"-r", kUrlB},
                            "stdOut('waiting\\n')\nwhile (!fileExists('" + tempDir() + "go')) { yield(10) }\n1\n",
                            "other"));
    ASSERT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() { return outputOf(other) == "waiting\n"; }));
    const std::string runaway = "stdOut('running\\n')\nwhile (true) { i = 1 }\n";
    // The request's time-out fires in the rows without a signal: b has time for the first line before it.
    const auto waited = c.signalNumber == 0 ? QvlTesting::kFiringTimeOut : kHangDeadline;
    const std::string timeout = std::to_string(waited.count());
    if (c.remoteRun) {
        ASSERT_TRUE(startClient(client, {"-o", timeout, "-r", kUrlB}, runaway));
    } else {
        const std::string quick = "i = 0\nwhile (i < " + std::to_string(c.quickEvals) + ") { eval('1', '" + kUrlB +
                                  "'); i = i + 1 }\n";
        ASSERT_TRUE(startClient(client, {}, quick + "v = eval(\"" + runaway + "\", '" + kUrlB + "', " + timeout +
                                ")\nstdOut('timed out\\n')\nwhile (!fileExists('" + tempDir() + "go')) { yield(10) }\n"));
    }
    ASSERT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() { return outputOf(client).rfind("running\n", 0) == 0; }));
    if (c.signalNumber != 0) client.signal(c.signalNumber);
    if (c.remoteRun || c.signalNumber != 0) {
        ASSERT_TRUE(client.waitFor(kHangDeadline));
    }
    const std::string note = "served script of request " + std::to_string(c.quickEvals + 1) +
                             " for net.quorvalen.coordinator.client ended: ";
    ASSERT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() { return fileText(fErr[&b]).find(note) != std::string::npos; }))
        << fileText(fErr[&b]);
    EXPECT_NE(fileText(fErr[&b]).find(note + c.why), std::string::npos) << fileText(fErr[&b]);
    // b comes back to rest: the runaway script took a whole core.
    EXPECT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() {
        const QvlTesting::CpuWindow window(b.pid());
        QvlTesting::measurementWindow();
        return window.share() < QvlTesting::kIdleShare;
    }));
    writeFile("go", "go");
    const CoordinatorRun otherRun = finish(other);
    ASSERT_TRUE(otherRun.ended);
    EXPECT_EQ(otherRun.exitStatus, 0) << otherRun.err;
    EXPECT_EQ(otherRun.out, "waiting\n");
    if (!c.remoteRun && c.signalNumber == 0) {
        const CoordinatorRun run = finish(client);
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(run.out, "running\ntimed out\n");
    }
    const std::string bLog = fileText(fErr[&b]);
    EXPECT_EQ(countOf(bLog, "ERROR"), 0u) << bLog;
    EXPECT_EQ(QvlTesting::runWarnings(bLog), 0u) << bLog;
}

// Not among the tests that run alone: each starts four programs and waits on nothing that load could push past a
// deadline.
INSTANTIATE_TEST_SUITE_P(
    Served, ServedScriptEndTest,
    ::testing::Values(ServedScriptEndCase {"remoteRunTimedOut", true, 0, "", 0},
                      ServedScriptEndCase {"remoteRunKilled", true, SIGKILL, "its requester has ended", 0},
                      ServedScriptEndCase {"evalTimedOutInAScriptThatGoesOn", false, 0,
                                           "its requester waits for it no more", 0},
                      ServedScriptEndCase {"evalTimedOutAfterManyServed", false, 0,
                                           "its requester waits for it no more", kManyServed},
                      ServedScriptEndCase {"killedAfterManyServed", false, SIGKILL, "its requester has ended",
                                           kManyServed}),
    [](const ::testing::TestParamInfo<ServedScriptEndCase>& info) { return std::string(info.param.label); });

// Clients of one name come one after the other: each is a process of its own, and b watches each served script's
// own requester. A script that outlives the quick client before it is served to its end, also when both clients
// came within one scan of b's (which looks at the requesters once a second here).
class ServedRequesterTest : public CoordinatorsTest {};

TEST_F(ServedRequesterTest, AServedScriptIsTheRequestersOwnNotItsNamesakes) {
    writeConfig("scanActiveSiblingsIntervalMicroseconds = 1000000\n");
    ChildProcess main, b;
    ASSERT_TRUE(startServer(main));
    ASSERT_TRUE(startServer(b, "b"));
    const CoordinatorRun quick = runClient({"-r", kUrlB}, "1\n");
    ASSERT_TRUE(quick.ended);
    EXPECT_EQ(quick.exitStatus, 0) << quick.err;
    const CoordinatorRun slow = runClient({"-r", kUrlB}, "yield(1500)\nstdOut('served whole\\n')\n1\n");
    ASSERT_TRUE(slow.ended);
    EXPECT_EQ(slow.exitStatus, 0) << slow.err;
    EXPECT_EQ(slow.out, "served whole\n");
}

// b ends after a client's first eval, ended (its pid file removed) or killed (its pid file left behind), and a new b
// serves the client's next eval for half a second, longer than many scans of the client: the client watches the b
// that took the request, not the one whose pid file it saw at the first eval, and the answer comes (a watch of the
// ended b would end the eval with "ended before answering"). The new b is started by the test before the next eval
// goes out, or launched by main for that eval, which the client makes at once after the kill, the old pid file
// still in place: the client finds the killed process gone and waits for the one that takes the pid file next.
struct RestartCase {
    const char* label;
    int signal;
    bool launchedByMain;
};

class RestartedTargetTest : public CoordinatorsTest, public ::testing::WithParamInterface<RestartCase> {};

TEST_P(RestartedTargetTest, TheNextRequestWatchesTheNewProcess) {
    const RestartCase& c = GetParam();
    const std::string go = tempDir() + "go";
    if (c.launchedByMain) writeConfig(launchedBy("b", QVL_PROGRAM));
    ChildProcess main, b, b2, client;
    ASSERT_TRUE(startServer(main));
    ASSERT_TRUE(startServer(b, "b"));
    ASSERT_TRUE(startClient(client, {}, "stdOut(eval('\"first\"', '" + kUrlB + "') + '\\n')\n"
                                        "while (!fileExists('" + go + "')) { yield(5) }\n"
                                        "stdOut(eval('yield(500); \"second\"', '" + kUrlB + "') + '\\n')\n"));
    ASSERT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() { return outputOf(client) == "first\n"; }))
        << outputOf(client);
    b.signal(c.signal);
    ASSERT_TRUE(b.waitFor(kHangDeadline));
    if (!c.launchedByMain) {
        ASSERT_TRUE(startServer(b2, "b"));
        ASSERT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() { return publishedPid(kB) == b2.pid(); }));
    }
    std::ofstream(go) << "go";
    const CoordinatorRun run = finish(client);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out, "first\nsecond\n");
    EXPECT_EQ(fileText(scriptErrorLog()).find("ended before answering"), std::string::npos)
        << fileText(scriptErrorLog());
    if (!c.launchedByMain) {
        EXPECT_TRUE(b2.running());
        return;
    }
    const pid_t relaunched = publishedPid(kB);
    ASSERT_GT(relaunched, 0);
    EXPECT_NE(relaunched, b.pid());
    EXPECT_TRUE(quitLaunched(kB, relaunched));
    EXPECT_TRUE(main.running());
}

INSTANTIATE_TEST_SUITE_P(CoordinatorsTest, RestartedTargetTest,
                         ::testing::Values(RestartCase {"terminated", SIGTERM, false},
                                           RestartCase {"killed", SIGKILL, false},
                                           RestartCase {"killedAndLaunchedByMain", SIGKILL, true}),
                         [](const ::testing::TestParamInfo<RestartCase>& info) { return std::string(info.param.label); });

// A request that reaches main while b is on its way out (its pid file still held, its pipe gone) waits for b's pipe;
// once b has ended, main launches b again at once, and the new b answers the client at once. Main's wait for a pipe
// lasts longer than the test's waits, so that only a launch that does not wait for a pipe no process will make comes
// in time. Before, main waited its whole wait for the pipe of the ended process, and a client whose request came as b
// ended could time out; and the client, which took the stopped b for its request's, was told that b ended before
// answering, and the new b's answer was dropped as one to no request that waits.
TEST_F(CoordinatorsTest, RequestAtAnEndingTargetIsAnsweredByTheOneLaunchedNext) {
    writeConfig(launchedBy("b", QVL_PROGRAM) + "[config." + kMain + "]\nlogLevel = 3\nmaxWaitPipeReappearMicroseconds = " +
                std::to_string(3 * QvlTesting::kHangDeadlineMicroseconds) + "\n");
    ChildProcess main, b, client;
    ASSERT_TRUE(startServer(main));
    ASSERT_TRUE(startServer(b, "b"));
    b.signal(SIGSTOP);
    ASSERT_TRUE(std::filesystem::remove(proxyFile(kB)));
    ASSERT_TRUE(startClient(client, {"-r", kUrlB}, "stdOut('answered\\n')\n"));
    // Main holds the request for b's pipe.
    ASSERT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() {
        return fileText(fErr[&main]).find("switch to SiblingState::LAUNCHED") != std::string::npos;
    })) << fileText(fErr[&main]);
    b.kill();
    ASSERT_TRUE(b.waitFor(kHangDeadline));
    // Answered at once by the new b: main wrote the request to no process before, and says so when the client asks
    // after the b it took for its request's (the holder of b's pid file when the request went out).
    const CoordinatorRun run = finish(client);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out, "answered\n");
    EXPECT_EQ(countOf(run.err, "ended before answering"), 0u) << run.err;
    ASSERT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() { return publishedPid(kB) > 0; }));
    const pid_t relaunched = publishedPid(kB);
    ASSERT_GT(relaunched, 0);
    EXPECT_NE(relaunched, b.pid());
    EXPECT_TRUE(quitLaunched(kB, relaunched));
    EXPECT_TRUE(main.running());
}

// Main launches b for a client's request (-r; b was not running), and b is ended (killed, or ended by SIGTERM) soon
// after it took the request: right after its first line has reached the client; before it wrote anything (it writes a
// file the test waits for, and waits); or right after it wrote a line, which may not have left it. The client's scans
// come too seldom to have looked at b's pid file meanwhile (their interval is longer than the test waits): the client
// learns which process serves it from its first line if that came, else from main, which wrote the request to that
// process and tells the client, once the process has ended and all of it has been relayed, which of its requests it
// took. Either way the client is told at once that b ended before answering, and exits 1, not at its time-out (twice
// as long as the test waits). Before, the client took a request made while b was not running for one that the next
// process to take b's pid file would serve, also once the one that took it had ended, and waited out its time-out.
struct LaunchedEndCase {
    const char* label;
    int signal;
    enum class When { AFTER_ITS_FIRST_LINE_CAME, BEFORE_ANY_OUTPUT, RIGHT_AFTER_A_LINE } when;
};

class LaunchedTargetEndsTest : public CoordinatorsTest, public ::testing::WithParamInterface<LaunchedEndCase> {};

TEST_P(LaunchedTargetEndsTest, TheClientIsTold) {
    using When = LaunchedEndCase::When;
    const LaunchedEndCase& c = GetParam();
    const std::string longer = std::to_string(2 * QvlTesting::kHangDeadlineMicroseconds);
    writeConfig(launchedBy("b", QVL_PROGRAM) + clientRemoteTimeout(2 * QvlTesting::kHangDeadlineMicroseconds) +
                "scanActiveSiblingsIntervalMicroseconds = " + longer + "\n");
    const std::string took = tempDir() + "took";
    const std::string line = c.when == When::BEFORE_ANY_OUTPUT ? "" : "stdOut('first\\n')\n";
    const std::string mark = c.when == When::AFTER_ITS_FIRST_LINE_CAME ? "" : "writeFile('" + took + "', 'x')\n";
    ChildProcess main, client;
    ASSERT_TRUE(startServer(main));
    ASSERT_TRUE(startClient(client, {"-r", kUrlB}, line + mark + "while (1) yield(10)\n"));
    ASSERT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() {
        return c.when == When::AFTER_ITS_FIRST_LINE_CAME ? outputOf(client) == "first\n" : std::filesystem::exists(took);
    })) << outputOf(client) << fileText(fErr[&client]);
    ASSERT_TRUE(endLaunched(kB, c.signal));
    const CoordinatorRun run = finish(client);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitStatus, 1) << run.err;
    // A line written just before the end may not have left b.
    if (c.when == When::RIGHT_AFTER_A_LINE) {
        EXPECT_TRUE(run.out == "first\n" || run.out.empty()) << run.out;
    } else {
        EXPECT_EQ(run.out, c.when == When::BEFORE_ANY_OUTPUT ? "" : "first\n");
    }
    EXPECT_EQ(countOf(run.err, "coordinator " + kB + " ended before answering"), 1u) << run.err;
    EXPECT_EQ(run.err.find("timed out"), std::string::npos) << run.err;
    EXPECT_TRUE(main.running());
}

INSTANTIATE_TEST_SUITE_P(
    CoordinatorsTest, LaunchedTargetEndsTest,
    ::testing::Values(LaunchedEndCase{"killedAfterItsFirstLineCame", SIGKILL, LaunchedEndCase::When::AFTER_ITS_FIRST_LINE_CAME},
                      LaunchedEndCase{"terminatedAfterItsFirstLineCame", SIGTERM,
                                      LaunchedEndCase::When::AFTER_ITS_FIRST_LINE_CAME},
                      LaunchedEndCase{"killedBeforeAnyOutput", SIGKILL, LaunchedEndCase::When::BEFORE_ANY_OUTPUT},
                      LaunchedEndCase{"terminatedBeforeAnyOutput", SIGTERM, LaunchedEndCase::When::BEFORE_ANY_OUTPUT},
                      LaunchedEndCase{"killedRightAfterALine", SIGKILL, LaunchedEndCase::When::RIGHT_AFTER_A_LINE},
                      LaunchedEndCase{"terminatedRightAfterALine", SIGTERM, LaunchedEndCase::When::RIGHT_AFTER_A_LINE}),
    [](const ::testing::TestParamInfo<LaunchedEndCase>& info) { return std::string(info.param.label); });

// A client sends no-wait requests to b, which main launches for them: b answers the first `answered` of them once all
// have been written to it (their callbacks tell the test), and holds the others; b is killed holding them while the
// client is stopped (so that only main can tell: the
// client's scans come too seldom to look at b meanwhile). Main, which wrote them to that b, tells the client which
// it took and did not answer once it has ended: the last 64 of them (the highest numbers); an answered request takes
// no place among them. The client, continued, ends those as "ended before answering", and a held request past the 64
// waits out the client's quit delay. Before, main's note of the requests kept the last 64 written to b, answered or
// not, in the order it wrote them (which is not the order they were made): 1 to 64 of 70 held were told, and 61 to 64
// only of 10 held after 60 answered.
struct UnansweredCase {
    const char* label;
    int64_t requests;
    int64_t answered;
    bool waitsOutTheQuitDelay;  // some held requests are past the 64 told
};

class UnansweredRequestsTest : public CoordinatorsTest, public ::testing::WithParamInterface<UnansweredCase> {};

TEST_P(UnansweredRequestsTest, TheLastOnesAreTold) {
    const UnansweredCase& c = GetParam();
    const std::string longer = std::to_string(2 * QvlTesting::kHangDeadlineMicroseconds);
    writeConfig(launchedBy("b", QVL_PROGRAM) + "[config.net.quorvalen.coordinator.client]\n"
                "scanActiveSiblingsIntervalMicroseconds = " + longer + "\n");
    const std::string took = tempDir() + "took";
    const std::string answered = tempDir() + "answered";
    const std::string answer = tempDir() + "answer";
    const std::string each = "writeFile('" + took + "' + i, 'x'); ";
    // The requests to be answered wait for the test's word on b, so that all of them are written to b before any is
    // answered; their callbacks note each answer here.
    const std::string script =
        "i = 1\nwhile (i <= " + std::to_string(c.requests) + ") {\n  if (i <= " + std::to_string(c.answered) +
        ") { eval(\"i = \" + i + \"; " + each + "while (!fileExists('" + answer + "')) yield(10); i\", '" + kUrlB +
        "', function(r) { writeFile('" + answered + "' + r, 'x') }) }\n  else { eval(\"i = \" + i + \"; " + each +
        "while (1) yield(10)\", '" + kUrlB + "', false) }\n  i = i + 1\n}\n";
    // The quit delay cuts off the held requests past the 64 told; those told end the run before it otherwise.
    const auto quitDelay = c.waitsOutTheQuitDelay ? QvlTesting::kFiringTimeOut : kHangDeadline;
    ChildProcess main, client;
    ASSERT_TRUE(startServer(main));
    ASSERT_TRUE(startClient(client, {"-w", std::to_string(quitDelay.count())}, script));
    const auto takenCount = [&]() {
        int64_t count = 0;
        for (int64_t i = 1; i <= c.requests; ++i) count += std::filesystem::exists(took + std::to_string(i)) ? 1 : 0;
        return count;
    };
    ASSERT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() { return takenCount() == c.requests || !client.running(); }))
        << takenCount() << fileText(fErr[&client]);
    writeFile("answer", "answer");
    const auto answeredCount = [&]() {
        int64_t count = 0;
        for (int64_t i = 1; i <= c.answered; ++i) count += std::filesystem::exists(answered + std::to_string(i)) ? 1 : 0;
        return count;
    };
    ASSERT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() { return answeredCount() == c.answered || !client.running(); }))
        << answeredCount() << fileText(fErr[&client]);
    client.signal(SIGSTOP);
    ASSERT_TRUE(endLaunched(kB, SIGKILL));
    client.signal(SIGCONT);
    const CoordinatorRun run = finish(client);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitStatus, 1) << run.err;
    std::set<int64_t> told;
    std::set<int64_t> cutOff;
    std::istringstream lines(run.err);
    for (std::string line; std::getline(lines, line);) {
        const size_t at = line.find("remote script ");
        if (at == std::string::npos) continue;
        const int64_t number = std::atoll(line.c_str() + at + 14);
        if (line.find("coordinator " + kB + " ended before answering") != std::string::npos) told.insert(number);
        if (line.find("cut off by the quit delay") != std::string::npos) cutOff.insert(number);
    }
    const int64_t held = c.requests - c.answered;
    const int64_t toldCount = std::min<int64_t>(held, 64);
    std::set<int64_t> expectedTold;
    for (int64_t number = c.requests - toldCount + 1; number <= c.requests; ++number) expectedTold.insert(number);
    std::set<int64_t> expectedCutOff;
    for (int64_t number = c.answered + 1; number <= c.requests - toldCount; ++number) expectedCutOff.insert(number);
    EXPECT_EQ(told, expectedTold) << run.err;
    EXPECT_EQ(cutOff, expectedCutOff) << run.err;
    EXPECT_EQ(expectedCutOff.empty(), !c.waitsOutTheQuitDelay);
    EXPECT_TRUE(main.running());
}

INSTANTIATE_TEST_SUITE_P(CoordinatorsTest, UnansweredRequestsTest,
                         ::testing::Values(UnansweredCase{"allHeld", 10, 0, false},
                                           UnansweredCase{"tenHeldAfterSixtyAnswered", 70, 60, false},
                                           UnansweredCase{"sixtyFourHeld", 64, 0, false},
                                           UnansweredCase{"moreHeldThanAreTold", 66, 0, true}),
                         [](const ::testing::TestParamInfo<UnansweredCase>& info) { return std::string(info.param.label); });

// A small restart storm: clients of one name send one request after another to b, which main launches for each of
// them, and b is ended (killed and ended by SIGTERM in turn) as soon as the client's first line has come, while its
// answer may be on its way. Every request ends whole (its line and exit 0) or told that b ended before answering
// (exit 1), none at its time-out (twice as long as the test waits), and main logs no notice of its own clients as a
// forger's: a client that was answered may have asked main after b's end and ended before main read the question.
TEST_F(CoordinatorsTest, RestartStormEndsEveryRequestAndForgesNothing) {
    const size_t rounds = QvlTesting::stressSize(6, 2);
    writeConfig(launchedBy("b", QVL_PROGRAM) + clientRemoteTimeout(2 * QvlTesting::kHangDeadlineMicroseconds));
    ChildProcess main;
    ASSERT_TRUE(startServer(main));
    for (size_t round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        ChildProcess client;
        ASSERT_TRUE(startClient(client, {"-r", kUrlB}, "stdOut('first\\n')\n1\n"));
        ASSERT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() { return !outputOf(client).empty() || !client.running(); }));
        ASSERT_EQ(outputOf(client), "first\n") << fileText(fErr[&client]);
        ASSERT_TRUE(endLaunched(kB, round % 2 == 0 ? SIGKILL : SIGTERM));
        const CoordinatorRun run = finish(client);
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(run.out, "first\n");
        if (run.exitStatus != 0) {
            EXPECT_EQ(run.exitStatus, 1);
            EXPECT_EQ(countOf(run.err, "coordinator " + kB + " ended before answering"), 1u) << run.err;
        }
        EXPECT_EQ(run.err.find("timed out"), std::string::npos) << run.err;
    }
    EXPECT_TRUE(main.running());
    EXPECT_EQ(countOf(fileText(fErr[&main]), "dropped a notice"), 0u) << fileText(fErr[&main]);
}

} // namespace

namespace {

// A peer of this user writes notices under another coordinator's name to a coordinator, on its own connection, while
// a client's request to b waits (b's script writes "waiting", then waits for the test's go before it writes
// "answered"). The notice is dropped with one warning line for all the peer wrote, which names the peer's process,
// and the request goes on: a hold of the client's output at b as from main, a release, a coordinatorEnded of b at the
// client as from main, a hold at main and a question as from b (which runs). In the last row the peer asks main after main's own process
// under more made-up requester names than main's table holds, then b is killed under the request: the client learns
// it from main, behind b's lines, and its time-out (twice as long as the test waits) plays no part. Before, a forged
// hold stalled every request of the client for its whole time-out, a forged coordinatorEnded ended the request while
// b ran, and the forged questions filled main's table, which dropped the client's own question.
struct ForgedNoticeCase {
    const char* label;
    const char* target;   // the coordinator written to, by its short name
    const char* sender;   // the name written under, by its short name ('*': the notice's number)
    const char* payload;  // "{main}" and "{b}" stand for those processes
    uint64_t count;
    const char* why;      // the end of the dropped notice's warning
    bool killB;           // b is killed once the notices are dropped, instead of the go
};

// Main, b, and a client whose request waits at b (its script writes "waiting", then waits for fGo): the client waits
// longer for the answer than the test does.
class WaitingRequestTest : public CoordinatorsTest {
protected:
    void startWaitingRequest(ChildProcess& main, ChildProcess& b, ChildProcess& client, const std::string& extra = "") {
        writeConfig(clientRemoteTimeout(2 * QvlTesting::kHangDeadlineMicroseconds) + extra);
        ASSERT_TRUE(startServer(main));
        ASSERT_TRUE(startServer(b, "b"));
        fGo = tempDir() + "go";
        ASSERT_TRUE(startClient(client, {"-r", kUrlB},
                                "stdOut('waiting\\n')\nwhile (!fileExists('" + fGo +
                                    "')) yield(10)\nstdOut('answered\\n')\n1\n"));
        ASSERT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() { return outputOf(client) == "waiting\n"; }))
            << outputOf(client);
    }
    std::string fGo;
};

class ForgedNoticeTest : public WaitingRequestTest, public ::testing::WithParamInterface<ForgedNoticeCase> {};

TEST_P(ForgedNoticeTest, IsDroppedAndTheRequestGoesOn) {
    const ForgedNoticeCase& c = GetParam();
    ChildProcess main, b, client, peer;
    ASSERT_NO_FATAL_FAILURE(startWaitingRequest(main, b, client));
    std::map<std::string, ChildProcess*> byName{{"main", &main}, {"b", &b}, {"client", &client}};
    std::string payload = c.payload;
    for (const auto& [placeholder, pid] : {std::pair<std::string, pid_t>{"{main}", main.pid()}, {"{b}", b.pid()}}) {
        if (const size_t at = payload.find(placeholder); at != std::string::npos) {
            payload.replace(at, placeholder.size(), std::to_string(pid));
        }
    }
    const std::string target = "net.quorvalen.coordinator." + std::string(c.target);
    const std::string ready = tempDir() + "peer.ready";
    ASSERT_TRUE(peer.spawn(QVL_PIPE_PEER, {"notices", proxyFile(target), "net.quorvalen.coordinator." + std::string(c.sender),
                                           target, std::to_string(c.count), payload, ready}));
    ASSERT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() { return std::filesystem::exists(ready) || !peer.running(); }));
    ASSERT_TRUE(peer.running());
    const std::string& targetErr = fErr[byName[c.target]];
    ASSERT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() { return countOf(fileText(targetErr), c.why) != 0; }))
        << fileText(targetErr);
    if (c.killB) {
        b.kill();
    } else {
        std::ofstream(fGo) << "go";
    }
    const CoordinatorRun run = finish(client);
    ASSERT_TRUE(run.ended);
    if (c.killB) {
        EXPECT_EQ(run.exitStatus, 1) << run.err;
        EXPECT_EQ(run.out, "waiting\n");
        EXPECT_NE(run.err.find("coordinator " + kB + " ended before answering"), std::string::npos) << run.err;
    } else {
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_EQ(run.out, "waiting\nanswered\n");
    }
    EXPECT_EQ(countOf(run.err, "remote request timed out"), 0u) << run.err;
    // One line for all the peer wrote, naming its process.
    const std::string told = fileText(targetErr);
    EXPECT_EQ(countOf(told, "dropped a notice"), 1u) << told;
    EXPECT_EQ(countOf(told, "from process " + std::to_string(peer.pid()) + " "), 1u) << told;
    EXPECT_TRUE(main.running());
}

INSTANTIATE_TEST_SUITE_P(
    CoordinatorsTest, ForgedNoticeTest,
    ::testing::Values(
        ForgedNoticeCase{"holdAtBAsMain", "b", "main", "{notice: \"holdOutput\", reader: \"net.quorvalen.coordinator.client\"}",
                         3, "which is not the main coordinator", false},
        ForgedNoticeCase{"releaseAtBAsMain", "b", "main",
                         "{notice: \"releaseOutput\", reader: \"net.quorvalen.coordinator.client\"}", 3,
                         "which is not the main coordinator", false},
        ForgedNoticeCase{"holdAtMainAsTheReader", "main", "b",
                         "{notice: \"holdOutput\", reader: \"net.quorvalen.coordinator.b\"}", 3,
                         "which does not hold the pid file of the reader it names", false},
        ForgedNoticeCase{"coordinatorEndedAtTheClientAsMain", "client", "main",
                         "{notice: \"coordinatorEnded\", coordinator: \"net.quorvalen.coordinator.b\", processId: {b}}", 3,
                         "which is not the main coordinator", false},
        ForgedNoticeCase{"whenEndedAsB", "main", "b",
                         "{notice: \"whenEnded\", coordinator: \"net.quorvalen.coordinator.gone*\", processId: {main}}",
                         3, "which does not hold the pid file of the requester it names", false},
        ForgedNoticeCase{"whenEndedFromMadeUpRequesters", "main", "madeup*",
                         "{notice: \"whenEnded\", coordinator: \"net.quorvalen.coordinator.main\", processId: {main}}",
                         1100, "which does not hold the pid file of the requester it names", true}),
    [](const ::testing::TestParamInfo<ForgedNoticeCase>& info) { return std::string(info.param.label); });

// b is killed under the client's waiting request while main is stopped: the client asks main, on the connection its
// request came on, to tell it once main holds nothing more of b, and ends (a signal) before main, continued, reads
// the question; in one row another client of the same name runs by then, as the next client does in a storm of
// requests one after another. The question is the client's own: main takes it without a word (nobody is left to
// answer). Before, main logged it as a notice forged under the client's name, "which does not hold the pid file of
// the requester it names". A peer that writes a question as a requester it is not is still logged
// (ForgedNoticeTest).
struct LateQuestionCase {
    const char* label;
    bool namesakeRuns;
};

class LateQuestionTest : public WaitingRequestTest, public ::testing::WithParamInterface<LateQuestionCase> {};

TEST_P(LateQuestionTest, IsNotTakenForAForgedOne) {
    const std::string client = "net.quorvalen.coordinator.client";
    ChildProcess main, b, asker, namesake;
    // Main notes each notice it takes, the client each message it writes and when it has gone out.
    ASSERT_NO_FATAL_FAILURE(startWaitingRequest(main, b, asker, "[config." + kMain + "]\nlogLevel = 3\n[config." +
                                                                    client + "]\nlogLevel = 3\n"));
    main.signal(SIGSTOP);
    b.kill();
    const auto asked = [&]() {
        const std::string log = fileText(fErr[&asker]);
        const size_t sent = log.find("SENDING, message = ");
        const size_t question = sent == std::string::npos ? sent : log.find("whenEnded", sent);
        return question != std::string::npos && log.find("siblingState::SENDING", question) != std::string::npos;
    };
    ASSERT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() { return asked() || !asker.running(); }));
    ASSERT_TRUE(asked());
    asker.signal(SIGTERM);
    ASSERT_TRUE(asker.waitFor(kHangDeadline));
    if (GetParam().namesakeRuns) {
        ASSERT_TRUE(startClient(namesake, {}, "while (!fileExists('" + fGo + "')) yield(10)\n"));
        ASSERT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() { return publishedPid(client) == namesake.pid(); }));
    }
    main.signal(SIGCONT);
    const auto taken = [&]() {
        const std::string log = fileText(fErr[&main]);
        const size_t notice = log.find("notice from " + client + ": ");
        return notice != std::string::npos && log.find("whenEnded", notice) != std::string::npos;
    };
    ASSERT_TRUE(QvlTesting::waitUntil(kHangDeadline, taken)) << fileText(fErr[&main]);
    // Main works on one thread: a request sent now is answered once it has done with the question it has begun.
    const CoordinatorRun probe = runClient({"-r", "qvl:///" + kMain + "/default"}, "1\n", "probe");
    ASSERT_TRUE(probe.ended);
    EXPECT_EQ(probe.exitStatus, 0) << probe.err;
    EXPECT_EQ(countOf(fileText(fErr[&main]), "dropped a notice"), 0u) << fileText(fErr[&main]);
    EXPECT_TRUE(main.running());
    if (!GetParam().namesakeRuns) return;
    std::ofstream(fGo) << "go";
    const CoordinatorRun run = finish(namesake);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
}

INSTANTIATE_TEST_SUITE_P(CoordinatorsTest, LateQuestionTest,
                         ::testing::Values(LateQuestionCase{"requesterEnded", false},
                                           LateQuestionCase{"namesakeRunsSince", true}),
                         [](const ::testing::TestParamInfo<LateQuestionCase>& info) {
                             return std::string(info.param.label);
                         });

// A b killed with lines for a client that main has not read yet (main is stopped; they are the first that b writes
// main), and the next b started meanwhile, which writes main a message of its own: ended and killed (by SIGTERM, it
// lets go of its file and ends; by SIGKILL, at once). Main, continued, reads the two in turn. The killed b's lines are
// b's (main found that process holding b's pid file when it wrote it the request) and reach the client whole and in
// order, before it is told that b ended before answering; the new b's record stays, and nothing is dropped as forged.
// Before, main dropped each of the killed b's lines as "a message ... under the name net.quorvalen.coordinator.b,
// which is not the process of the coordinator of that name": the new b held the file.
class LateLinesTest : public CoordinatorsTest, public ::testing::WithParamInterface<int> {};

TEST_P(LateLinesTest, OfAnEndedCoordinatorAreItsOwn) {
    const std::string longer = std::to_string(2 * QvlTesting::kHangDeadlineMicroseconds);
    writeConfig(clientRemoteTimeout(2 * QvlTesting::kHangDeadlineMicroseconds) + "[config." + kB +
                "]\nlogLevel = 3\n");
    const std::string go = tempDir() + "go";
    const size_t lines = 5;
    ChildProcess main, b, client, next;
    ASSERT_TRUE(startServer(main));
    ASSERT_TRUE(startServer(b, "b"));
    const std::string took = tempDir() + "took";
    ASSERT_TRUE(startClient(client, {"-r", kUrlB},
                            "writeFile('" + took + "', 'x')\nwhile (!fileExists('" + go + "')) yield(10)\ni = 0\n"
                            "while (i < " + std::to_string(lines) + ") { stdOut('line ' + i + '\\n'); i = i + 1 }\n"
                            "while (1) yield(10)\n"));
    // b has taken the request; nothing of it has reached main yet.
    ASSERT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() { return std::filesystem::exists(took); }));
    main.signal(SIGSTOP);
    const auto sent = [&](const std::string& log) {
        return countOf(log, "siblingState::SENDING");
    };
    const size_t before = sent(fileText(fErr[&b]));
    writeFile("go", "go");
    // b has written its lines: each message it sends is logged once it has gone out.
    ASSERT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() { return sent(fileText(fErr[&b])) >= before + lines; }))
        << fileText(fErr[&b]);
    b.signal(GetParam());
    ASSERT_TRUE(b.waitFor(kHangDeadline));
    // The next b asks main a question of its own, which waits in main's pipe beside the killed b's lines.
    ASSERT_TRUE(startClient(next, {}, "stdOut(eval('1', 'qvl:///" + kMain + "/default') + '\\n')\n", "b"));
    ASSERT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() { return sent(fileText(fErr[&next])) >= 1 || !next.running(); }))
        << fileText(fErr[&next]);
    main.signal(SIGCONT);
    const CoordinatorRun nextRun = finish(next);
    ASSERT_TRUE(nextRun.ended);
    EXPECT_EQ(nextRun.exitStatus, 0) << nextRun.err;
    EXPECT_EQ(nextRun.out, "1\n");
    const CoordinatorRun run = finish(client);
    ASSERT_TRUE(run.ended);
    std::string expected;
    for (size_t i = 0; i < lines; ++i) expected += "line " + std::to_string(i) + "\n";
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(run.exitStatus, 1) << run.err;
    EXPECT_EQ(countOf(run.err, "coordinator " + kB + " ended before answering"), 1u) << run.err;
    EXPECT_EQ(countOf(fileText(fErr[&main]), "dropped a"), 0u) << fileText(fErr[&main]);
    EXPECT_TRUE(main.running());
}

INSTANTIATE_TEST_SUITE_P(CoordinatorsTest, LateLinesTest, ::testing::Values(SIGKILL, SIGTERM), endingSignalName);

// A peer of this user holds the pid file of a coordinator that is not running (main, or the client c), connects to a
// coordinator as that one and writes it a harmless notice, which is believed (it holds the file); then it lets go of
// the file and stays alive, and the real coordinator of that name starts. c's request waits at b when the peer writes
// a notice that would end it (a coordinatorEnded naming c's request, to c), hold its output back (a holdOutput for c,
// to main) or ask after a process for c (a whenEnded, to main). The peer is a peer like any other: the notice waits
// for its writer's end for the target's pipeStallTimeoutMicroseconds (half a second here), then is dropped with one
// line that names the peer's process, and c's request is answered whole. Before, the connection stayed the
// coordinator's once its writer had held the file: the coordinatorEnded ended c's request while b still answered it,
// and main believed the hold and the question for the real c.
struct LapsedWriterCase {
    const char* label;
    const char* target;  // the coordinator the peer writes to, by its short name
    const char* sender;  // the coordinator whose pid file the peer held, by its short name
    const char* later;   // the notice written once it has let go; "{b}" and "{main}" stand for those processes
    const char* kind;
    const char* why;     // the end of the dropped notice's warning
};

class LapsedWriterTest : public CoordinatorsTest, public ::testing::WithParamInterface<LapsedWriterCase> {};

TEST_P(LapsedWriterTest, IsAPeerLikeAnyOther) {
    const LapsedWriterCase& c = GetParam();
    const std::string target = "net.quorvalen.coordinator." + std::string(c.target);
    const std::string sender = "net.quorvalen.coordinator." + std::string(c.sender);
    const std::string client = "net.quorvalen.coordinator.c";
    const std::string go = tempDir() + "go";
    const std::string answer = tempDir() + "answer";
    writeConfig(clientRemoteTimeout(2 * QvlTesting::kHangDeadlineMicroseconds) + "[config." + target +
                "]\nlogLevel = 3\npipeStallTimeoutMicroseconds = 500000\n");
    ChildProcess main, b, requester, peer;
    const auto startRequester = [&]() {
        return startClient(requester, {},
                           "while (!fileExists('" + go + "')) yield(10)\nstdOut(eval(\"stdOut('waiting\\\\n'); "
                           "while (!fileExists('" + answer + "')) yield(10); 'answered'\", '" + kUrlB + "') + '\\n')\n",
                           "c");
    };
    if (target == kMain) {
        ASSERT_TRUE(startServer(main));
    }
    const std::string ready = tempDir() + "peer.ready";
    const std::string first = "{notice: \"releaseOutput\", reader: \"" + client + "\"}";
    // The peer is the first to hold a pid file: the folder is made as a coordinator makes it.
    std::filesystem::create_directories(dataFolder() + "SessionData");
    std::filesystem::permissions(dataFolder() + "SessionData", std::filesystem::perms::owner_all);
    ASSERT_TRUE(peer.spawn(QVL_PIPE_PEER, {"lapsed", proxyFile(target), sender, target, pidFile(sender), first, ready}));
    if (target == client) {
        ASSERT_TRUE(startRequester());
    }
    ChildProcess& targetProcess = target == kMain ? main : requester;
    // The first notice is believed: its writer holds the file.
    ASSERT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() {
        return countOf(fileText(fErr[&targetProcess]), "notice from " + sender + ": ") != 0 || !peer.running();
    })) << fileText(fErr[&targetProcess]);
    ASSERT_TRUE(peer.running()) << peer.exitStatus() << fileText(fErr[&targetProcess]);
    writeFile("peer.ready.go", "go");
    ASSERT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() { return std::filesystem::exists(ready + ".gone"); }));
    if (target == client) {
        ASSERT_TRUE(startServer(main));
    }
    ASSERT_TRUE(startServer(b, "b"));
    if (target == kMain) {
        ASSERT_TRUE(startRequester());
    }
    writeFile("go", "go");
    ASSERT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() { return outputOf(requester) == "waiting\n"; }))
        << outputOf(requester) << fileText(fErr[&requester]);
    std::string later = c.later;
    for (const auto& [placeholder, pid] : {std::pair<std::string, pid_t>{"{main}", main.pid()}, {"{b}", b.pid()}}) {
        if (const size_t at = later.find(placeholder); at != std::string::npos) later.replace(at, placeholder.size(), std::to_string(pid));
    }
    writeFile("peer.ready.later", later);
    writeFile("peer.ready.write", "write");
    const std::string dropped = "dropped a notice \"" + std::string(c.kind) + "\" from process " +
                                std::to_string(peer.pid()) + " under the name " + sender + ", " + c.why;
    ASSERT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() {
        return countOf(fileText(fErr[&targetProcess]), dropped) != 0 || !requester.running();
    })) << fileText(fErr[&targetProcess]);
    writeFile("answer", "answer");
    const CoordinatorRun run = finish(requester);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out, "waiting\nanswered\n");
    EXPECT_EQ(countOf(run.err, "ended before answering"), 0u) << run.err;
    const std::string told = target == client ? run.err : fileText(fErr[&main]);
    EXPECT_EQ(countOf(told, dropped), 1u) << told;
    EXPECT_EQ(countOf(told, "dropped a notice"), 1u) << told;
    EXPECT_TRUE(main.running());
}

INSTANTIATE_TEST_SUITE_P(
    CoordinatorsTest, LapsedWriterTest,
    ::testing::Values(
        LapsedWriterCase{"coordinatorEndedAtTheClientAsMain", "c", "main",
                         "{notice: \"coordinatorEnded\", coordinator: \"net.quorvalen.coordinator.b\", processId: {b}, "
                         "requests: [1]}",
                         "coordinatorEnded", "which is not the main coordinator"},
        LapsedWriterCase{"holdAtMainAsTheClient", "main", "c", "{notice: \"holdOutput\", reader: \"net.quorvalen.coordinator.c\"}",
                         "holdOutput", "which does not hold the pid file of the reader it names"},
        LapsedWriterCase{"whenEndedAtMainAsTheClient", "main", "c",
                         "{notice: \"whenEnded\", coordinator: \"net.quorvalen.coordinator.gone\", processId: {main}}",
                         "whenEnded", "which does not hold the pid file of the requester it names"}),
    [](const ::testing::TestParamInfo<LapsedWriterCase>& info) { return std::string(info.param.label); });

// A peer of this user holds a requester's pid file as a coordinator does, through the last of thousands of descriptors
// of that file, and asks main one question after a process that runs on (this test): main takes it, and from then on
// looks at that requester once a scan. Each look goes to the descriptor found at the first one: over a window main
// reads fewer entries than a tenth of the requester's descriptors for each scan interval in it (a dozen reads a scan).
// Before, every scan walked them all, reading the entry of each descriptor of the file: some 50,000 reads a second
// here, and a fifth of a core with 19,000 descriptors.
TEST_F(CoordinatorsTest, ARequesterCostsMainTheSameWhateverItHolds) {
    rlimit limit {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    const uint64_t opens = std::min<uint64_t>(4000, limit.rlim_max > 256 ? limit.rlim_max - 256 : 0);
    if (opens < 1000) GTEST_SKIP() << "a process may open only " << limit.rlim_max << " descriptors here";
    writeConfig("[config." + kMain + "]\nlogLevel = 3\n");
    ChildProcess main, peer;
    ASSERT_TRUE(startServer(main));
    const std::string requester = "net.quorvalen.coordinator.many";
    const std::string ready = tempDir() + "peer.ready";
    const std::string question = "{notice: \"whenEnded\", coordinator: \"net.quorvalen.coordinator.gone\", processId: " +
                                 std::to_string(::getpid()) + "}";
    ASSERT_TRUE(peer.spawn(QVL_PIPE_PEER, {"notices", proxyFile(kMain), requester, kMain, "1", question, ready,
                                           pidFile(requester), std::to_string(opens)}));
    ASSERT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() { return std::filesystem::exists(ready) || !peer.running(); }));
    ASSERT_TRUE(peer.running());
    ASSERT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() {
        return countOf(fileText(fErr[&main]), "notice from " + requester + ": ") != 0;
    })) << fileText(fErr[&main]);
    // The window is what is measured, not a wait for an event: main scans every 20 ms meanwhile, and a walk over the
    // requester's descriptors reads each of them.
    const QvlTesting::WindowReads window =
        QvlTesting::readCallsOverAWindow(main.pid(), std::chrono::microseconds(20000));
    ASSERT_GE(window.reads, 0);
    EXPECT_LT(window.reads, window.intervals * static_cast<long long>(opens / 10))
        << "main made " << window.reads << " read calls in " << window.intervals << " scan intervals";
    // The question was taken, not dropped: the requester holds its file.
    EXPECT_EQ(countOf(fileText(fErr[&main]), "dropped a notice"), 0u) << fileText(fErr[&main]);
    EXPECT_TRUE(main.running());
}

// A peer of this user writes one ordinary message (a stdOut for the coordinator itself) under a running coordinator's
// name, with a GUID of its own as that coordinator would have after a start, while a client's request to b waits as
// above. The coordinator written to drops it with one warning line that names the peer's process, writes nothing of
// it, and keeps what it recorded of the coordinator of that name: the request is answered. Before, the message
// replaced the record of its sender as a restart would, and the answer of a request of the client that main or b
// held then found no way back to it: the request waited out its whole time-out. In the last row the peer first
// rewrites b's pid file in place with its own id and keeps it open: b still holds the file's lock, so b is still
// the coordinator of that name, and b writes its file anew. Before, main wrote the peer's line out as b's, and b
// never wrote its file again.
struct ForgedMessageCase {
    const char* label;
    const char* target;  // the coordinator written to, by its short name
    const char* sender;  // the name written under, by its short name
    const char* why;     // the end of the dropped message's warning
    bool rewritesPidFile = false;  // the peer rewrites the sender's pid file in place first
};

class ForgedMessageTest : public WaitingRequestTest, public ::testing::WithParamInterface<ForgedMessageCase> {};

TEST_P(ForgedMessageTest, IsDroppedAndTheRequestIsAnswered) {
    const ForgedMessageCase& c = GetParam();
    ChildProcess main, b, client, peer;
    ASSERT_NO_FATAL_FAILURE(startWaitingRequest(main, b, client));
    std::map<std::string, ChildProcess*> byName{{"main", &main}, {"b", &b}, {"client", &client}};
    ChildProcess& target = *byName[c.target];
    const std::string targetName = "net.quorvalen.coordinator." + std::string(c.target);
    const std::string ready = tempDir() + "peer.ready";
    const std::string senderName = "net.quorvalen.coordinator." + std::string(c.sender);
    std::vector<std::string> peerArguments{"forge", proxyFile(targetName), senderName, targetName, "forged", ready};
    if (c.rewritesPidFile) peerArguments.push_back(pidFile(senderName));
    ASSERT_TRUE(peer.spawn(QVL_PIPE_PEER, peerArguments));
    // Taken once it is dropped, or written out by the target.
    const std::string dropped = "dropped a message from process " + std::to_string(peer.pid()) + " ";
    ASSERT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() {
        return countOf(fileText(fErr[&target]), dropped) != 0 || outputOf(target).find("forged") != std::string::npos;
    })) << fileText(fErr[&target]);
    std::ofstream(fGo) << "go";
    const CoordinatorRun run = finish(client);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out, "waiting\nanswered\n");
    EXPECT_EQ(countOf(run.err, "remote request timed out"), 0u) << run.err;
    EXPECT_EQ(outputOf(target).find("forged"), std::string::npos) << outputOf(target);
    // One line, naming the peer's process; no failed check.
    const std::string told = fileText(fErr[&target]);
    EXPECT_EQ(countOf(told, "dropped a message"), 1u) << told;
    EXPECT_EQ(countOf(told, dropped + "under the name net.quorvalen.coordinator." + c.sender + ", " + c.why + "\n"), 1u)
        << told;
    EXPECT_EQ(countOf(told, " failed: '"), 0u) << told;
    EXPECT_TRUE(main.running());
    EXPECT_TRUE(b.running());
    if (c.rewritesPidFile) {
        EXPECT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() { return publishedPid(senderName) == b.pid(); }))
            << fileText(pidFile(senderName));
    }
}

INSTANTIATE_TEST_SUITE_P(
    CoordinatorsTest, ForgedMessageTest,
    ::testing::Values(
        ForgedMessageCase{"asTheClientAtB", "b", "client",
                          "which is not the process of the coordinator of that name nor the main coordinator's"},
        ForgedMessageCase{"asTheClientAtMain", "main", "client",
                          "which is not the process of the coordinator of that name"},
        ForgedMessageCase{"asMainAtB", "b", "main",
                          "which is not the process of the coordinator of that name nor the main coordinator's"},
        ForgedMessageCase{"asBAtMain", "main", "b", "which is not the process of the coordinator of that name"},
        ForgedMessageCase{"asMainAtTheClient", "client", "main",
                          "which is not the process of the coordinator of that name nor the main coordinator's"},
        ForgedMessageCase{"asBAtMainWithBsPidFileRewrittenInPlace", "main", "b",
                          "which is not the process of the coordinator of that name", true}),
    [](const ::testing::TestParamInfo<ForgedMessageCase>& info) { return std::string(info.param.label); });

// Main is killed (SIGKILL) while a request it relays to b waits in b's socket: b is stopped meanwhile, so it reads the
// request after main has ended. Main wrote it, on the connection to b it has kept since an earlier request, and b takes
// it as main's and runs it (its script writes a file). Before, b dropped it with "dropped a message from process
// <main's> under the name ...c7, which is not the process of the coordinator of that name nor the main
// coordinator's", as a loaded machine showed when main was killed under a burst of requests.
TEST_F(CoordinatorsTest, WhatMainWroteBeforeItWasKilledIsMains) {
    // Main notes each message it has handed to its connection to b.
    writeConfig("[config." + kMain + "]\nlogLevel = 3\n");
    ChildProcess main, b, client;
    ASSERT_TRUE(startServer(main));
    ASSERT_TRUE(startServer(b, "b"));
    const CoordinatorRun first = runClient({"-r", kUrlB}, "1\n");
    ASSERT_TRUE(first.ended);
    ASSERT_EQ(first.exitStatus, 0) << first.err;
    b.signal(SIGSTOP);
    const std::string taken = tempDir() + "takenAfterMainEnded";
    ASSERT_TRUE(startClient(client, {"-r", kUrlB}, "writeFile('" + taken + "', 'x')\n1\n", "c7"));
    // The request has gone into main's connection to b whole: main handed it to its write pipe (the line that
    // carries it), and the pipe has written it out (main's next line of that sibling, "siblingState::SENDING"). A
    // line only handed over may still wait in main for its connection, and dies with main.
    const auto relayed = [&]() {
        const std::string log = fileText(fErr[&main]);
        const size_t at = log.find("takenAfterMainEnded", log.find("SENDING, message = "));
        return at != std::string::npos && log.find("siblingState::SENDING", at) != std::string::npos;
    };
    ASSERT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() { return relayed() || !client.running(); }))
        << fileText(fErr[&client]);
    ASSERT_TRUE(relayed()) << fileText(fErr[&client]);
    main.kill();
    b.signal(SIGCONT);
    const std::string dropped = "dropped a message from process " + std::to_string(main.pid()) + " ";
    ASSERT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() {
        return std::filesystem::exists(taken) || fileText(fErr[&b]).find(dropped) != std::string::npos;
    })) << fileText(fErr[&b]);
    EXPECT_TRUE(std::filesystem::exists(taken));
    EXPECT_EQ(countOf(fileText(fErr[&b]), "dropped a message"), 0u) << fileText(fErr[&b]);
    // The client learns that main has gone.
    const CoordinatorRun run = finish(client);
    EXPECT_TRUE(run.ended);
    EXPECT_TRUE(b.running());
}

} // namespace

namespace {

// Events of a user's ordinary work leave no failed-check line ("SANITY_CHECK failed: ...") in the standard error of
// any coordinator, where each logs: a -r client killed or ended by SIGTERM while b floods it with output (main holds
// lines for it, the client stopped first so that they wait for it), and a next client of that name, whose answer comes
// behind them; main killed while b floods a client through it (b holds lines for main), and main started again; b
// killed under a request and launched again by main for the next one; b ended by SIGTERM while it serves requests;
// a request that times out; and a second coordinator of a running name, refused with status 2 and its one line on
// standard error. Before, the killed client
// and the killed main had the coordinator that held lines for them ask for the process it had launched under a launch
// line it did not have, and the refusal added three failed checks to its line. Each row starts its own main and b.
enum class OrdinaryEvent {
    CLIENT_KILLED,
    CLIENT_TERMINATED,
    MAIN_KILLED,
    B_KILLED,
    B_TERMINATED,
    TIMED_OUT,
    SECOND_COORDINATOR
};

struct OrdinaryEventCase {
    const char* label;
    OrdinaryEvent event;
};

class OrdinaryEventTest : public CoordinatorsTest, public ::testing::WithParamInterface<OrdinaryEventCase> {
protected:
    // A -r client of b whose script writes lines without end, started once its first line has come.
    void startFlood(ChildProcess& flood) {
        ASSERT_TRUE(startClient(flood, {"-r", kUrlB}, "while (true) { stdOut('line\\n') }\n", "flood"));
        ASSERT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() { return outputOf(flood).rfind("line\n", 0) == 0; }))
            << fileText(fErr[&flood]);
    }
    // A next client's script is answered by b.
    void expectAnswered(const std::string& shortName) {
        const CoordinatorRun run = runClient({"-r", kUrlB}, "stdOut('answered\\n')\n1\n", shortName);
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_EQ(run.out, "answered\n");
    }
    void clientEnds(int signalNumber) {
        ChildProcess flood;
        startFlood(flood);
        flood.signal(SIGSTOP);
        flood.signal(signalNumber);
        if (signalNumber != SIGKILL) flood.signal(SIGCONT);
        ASSERT_TRUE(flood.waitFor(kHangDeadline));
        EXPECT_EQ(signalNumber == SIGKILL ? flood.termSignal() : flood.exitStatus(),
                  signalNumber == SIGKILL ? SIGKILL : 128 + signalNumber);
        expectAnswered("flood");
    }
    void mainKilled(ChildProcess& main) {
        ChildProcess flood, restarted;
        startFlood(flood);
        flood.signal(SIGSTOP);
        main.kill();
        // What b held for main stays held for it; the flood's client, which went on through the main that was
        // killed, is let go.
        flood.kill();
        // Its pid file and proxy file are left behind; the new main takes them over.
        ASSERT_TRUE(start(restarted, {"-s"}, "main"));
        ASSERT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() { return publishedPid(kMain) == restarted.pid(); }));
        expectAnswered("client");
        EXPECT_TRUE(restarted.running());
    }
    void bKilled(ChildProcess& b) {
        ChildProcess flood;
        startFlood(flood);
        b.kill();
        const CoordinatorRun floodRun = finish(flood);
        ASSERT_TRUE(floodRun.ended);
        EXPECT_EQ(floodRun.exitStatus, 1);
        EXPECT_NE(floodRun.err.find("coordinator " + kB + " ended before answering"), std::string::npos) << floodRun.err;
        expectAnswered("client");
        // The b that answered is main's: TearDown ends it.
        const pid_t relaunched = publishedPid(kB);
        ASSERT_GT(relaunched, 0);
        EXPECT_NE(relaunched, b.pid());
    }
    // b ended by SIGTERM while it serves the flood's script and the requests of more clients come in: b ends with
    // 143 and its one warning of the lines it did not take, and every client that it had not answered ends with
    // "ended before answering" or is answered by the b that main launches again. Before, a signal in the middle of a
    // request's handling logged the failed checks of its answer's fields (about 1 in 50 such ends in the sanitizer
    // build on a loaded machine).
    void bTerminated(ChildProcess& b) {
        ChildProcess flood;
        startFlood(flood);
        constexpr int kClients = 4;
        ChildProcess clients[kClients];
        for (int i = 0; i < kClients; ++i) {
            ASSERT_TRUE(startClient(clients[i], {"-r", kUrlB}, "stdOut('answered\\n')\n1\n", "c" + std::to_string(i)));
        }
        b.signal(SIGTERM);
        const CoordinatorRun bRun = finish(b);
        ASSERT_TRUE(bRun.ended);
        EXPECT_EQ(bRun.exitStatus, 128 + SIGTERM) << bRun.err;
        const CoordinatorRun floodRun = finish(flood);
        ASSERT_TRUE(floodRun.ended);
        EXPECT_EQ(floodRun.exitStatus, 1);
        EXPECT_NE(floodRun.err.find("coordinator " + kB + " ended before answering"), std::string::npos) << floodRun.err;
        // Answered by b, or by the b that main launched again for a request that came as b ended.
        for (ChildProcess& client : clients) expectAnsweredOrToldEnded(client);
    }
    void timedOut() {
        const CoordinatorRun run =
            runClient({"-o", std::to_string(QvlTesting::kFiringTimeOut.count()), "-r", kUrlB},
                      "stdOut('running\\n')\nwhile (true) { i = 1 }\n");
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(run.out, "running\n");
        EXPECT_NE(run.err.find("remote request timed out"), std::string::npos) << run.err;
    }
    // Each run of a name that runs (all started at once): status 2, nothing on standard output, and on standard
    // error its one line.
    void secondCoordinatorsRefused(const ChildProcess& main, const ChildProcess& b) {
        const std::string script = writeFile("second.qvs", "stdOut('ran')\n");
        struct Run {
            std::vector<std::string> arguments;
            std::string name;
            pid_t running;
            ChildProcess process;
        } runs[] = {{{"-s"}, kMain, main.pid(), {}},
                    {{script}, kMain, main.pid(), {}},
                    {{"-I"}, kMain, main.pid(), {}},
                    {{"-t", "y", "-w", "0"}, kMain, main.pid(), {}},
                    {{"-N", "b", "-s"}, kB, b.pid(), {}}};
        for (Run& run : runs) ASSERT_TRUE(start(run.process, run.arguments, "second"));
        for (Run& run : runs) {
            SCOPED_TRACE(run.arguments[0]);
            const CoordinatorRun refused = finish(run.process);
            ASSERT_TRUE(refused.ended);
            EXPECT_EQ(refused.exitStatus, 2);
            EXPECT_EQ(refused.out, "");
            EXPECT_EQ(refused.err, "coordinator " + run.name + " is already running (process " +
                                       std::to_string(run.running) + "); -N NAME gives this run a name of its own\n");
        }
    }
    // Every line of the test's coordinators' standard error that tells of a failed check.
    std::string failedCheckLines() const {
        std::string lines;
        for (const auto& entry : std::filesystem::directory_iterator(tempDir())) {
            if (entry.path().extension() != ".err") continue;
            std::istringstream text(fileText(entry.path().string()));
            for (std::string line; std::getline(text, line);) {
                if (line.find("SANITY_CHECK") != std::string::npos) lines += entry.path().filename().string() + ": " + line + "\n";
            }
        }
        return lines;
    }
};

TEST_P(OrdinaryEventTest, LeavesNoFailedCheck) {
    const OrdinaryEventCase& c = GetParam();
    writeConfig(launchedBy("b", QVL_PROGRAM));
    ChildProcess main, b;
    // The two servers start together.
    ASSERT_TRUE(start(main, {"-s"}, "main"));
    ASSERT_TRUE(start(b, {"-N", "b", "-s"}, "b"));
    ASSERT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() {
        return std::filesystem::exists(proxyFile(kMain)) && std::filesystem::exists(proxyFile(kB));
    }));
    switch (c.event) {
    case OrdinaryEvent::CLIENT_KILLED: clientEnds(SIGKILL); break;
    case OrdinaryEvent::CLIENT_TERMINATED: clientEnds(SIGTERM); break;
    case OrdinaryEvent::MAIN_KILLED: mainKilled(main); break;
    case OrdinaryEvent::B_KILLED: bKilled(b); break;
    case OrdinaryEvent::B_TERMINATED: bTerminated(b); break;
    case OrdinaryEvent::TIMED_OUT: timedOut(); break;
    case OrdinaryEvent::SECOND_COORDINATOR: secondCoordinatorsRefused(main, b); break;
    }
    if (c.event != OrdinaryEvent::MAIN_KILLED) {
        EXPECT_TRUE(main.running());
    }
    if (c.event != OrdinaryEvent::B_KILLED && c.event != OrdinaryEvent::B_TERMINATED) {
        EXPECT_TRUE(b.running());
    }
    EXPECT_EQ(failedCheckLines(), "");
}

INSTANTIATE_TEST_SUITE_P(
    CoordinatorsTest, OrdinaryEventTest,
    ::testing::Values(OrdinaryEventCase {"clientKilled", OrdinaryEvent::CLIENT_KILLED},
                      OrdinaryEventCase {"clientTerminated", OrdinaryEvent::CLIENT_TERMINATED},
                      OrdinaryEventCase {"mainKilledAndStartedAgain", OrdinaryEvent::MAIN_KILLED},
                      OrdinaryEventCase {"bKilledAndLaunchedAgain", OrdinaryEvent::B_KILLED},
                      OrdinaryEventCase {"bTerminatedUnderRequests", OrdinaryEvent::B_TERMINATED},
                      OrdinaryEventCase {"requestTimedOut", OrdinaryEvent::TIMED_OUT},
                      OrdinaryEventCase {"secondCoordinatorRefused", OrdinaryEvent::SECOND_COORDINATOR}),
    [](const ::testing::TestParamInfo<OrdinaryEventCase>& info) { return std::string(info.param.label); });

} // namespace
