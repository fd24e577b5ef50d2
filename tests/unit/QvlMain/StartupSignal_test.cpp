// A termination signal at any moment of start-up ends the run: the real binary started again and again, each
// start signalled at a random moment of its start-up, and every one reaped with its status checked; and the
// self-test run and a start-up script ended by a signal. Real processes with the fixture's private folders.
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "QvlChildProcess.h"
#include "QvlTestFixture.h"

namespace StartupSignalTests {

using namespace std::chrono_literals;
using QvlTesting::ChildProcess;
using QvlTesting::fileText;
using QvlTesting::kHangDeadline;
using Clock = std::chrono::steady_clock;

// What a run that a signal ended must not log: a failed check or a leak. A start refused because another
// coordinator of the name runs says so in its own lines.
bool hasCheckNoise(const std::string& err) {
    return err.find("SANITY_CHECK") != std::string::npos || err.find("EXPECTED failed") != std::string::npos ||
           err.find("test failed") != std::string::npos;
}
bool isRefusal(const std::string& err) {
    return err.find("is already running") != std::string::npos ||
           err.find("cannot listen for messages on the socket") != std::string::npos;
}

class StartupSignalTest : public QvlTesting::Fixture {
protected:
    std::string sessionFolder() const { return QvlTesting::coordinatorDataFolder() + "SessionData/"; }
};

// Starts of one command, several at a time in one data folder under one coordinator name as a shell loop of
// `qvl -N b -s & sleep 0.00N; kill $!` makes them, each sent SIGTERM at a random moment of its start-up. Each
// must end: with 143, killed by the signal before its handlers were in place, or refused because the name was
// still taken by the one before (status 2, or 143 when the signal came as well). None logs a failed check for
// its signal. Before, a signal in start-up logged three failed checks; a script file whose parse took the
// signal ran its endless loop on for good (about one start in a thousand); and a server started with the
// signals blocked never ended.
struct StartsCase {
    const char* name;
    std::vector<std::string> arguments;  // "SCRIPT": the path of `script`
    const char* script;
    // The termination signals blocked when the program starts, as a parent that blocked them passes them on:
    // a signal that comes before the handlers waits for them instead of ending the process at once.
    bool startsBlocked;
};

class SignalledStartsTest : public StartupSignalTest, public ::testing::WithParamInterface<StartsCase> {};

TEST_P(SignalledStartsTest, EveryStartEnds) {
    const StartsCase& c = GetParam();
    // QVL_SIGNALLED_STARTS sets another count for a long run by hand (tens of thousands of starts).
    const char* const startsByHand = std::getenv("QVL_SIGNALLED_STARTS");
    const size_t starts = startsByHand ? std::strtoull(startsByHand, nullptr, 10) : QvlTesting::stressSize(250, 2);
    constexpr size_t kAtOnce = QvlTesting::stressSize(4, 2);
    std::vector<std::string> arguments = c.arguments;
    for (std::string& argument : arguments) {
        if (argument == "SCRIPT") argument = writeFile("script.qvs", c.script);
    }
    // The moments spread over the first 20 ms, or over one and a half times the start-up where that takes longer
    // (a loaded machine, and every start under the sanitizers): how long kAtOnce starts side by side, each under a
    // name of its own, take to claim their names.
    const std::string pidFile = sessionFolder() + "net.quorvalen.coordinator.b.pid";
    std::chrono::microseconds window(20000);
    {
        std::vector<std::unique_ptr<ChildProcess>> sideBySide;
        const Clock::time_point begun = Clock::now();
        for (size_t i = 0; i < kAtOnce; ++i) {
            std::vector<std::string> named = arguments;
            for (std::string& argument : named) {
                if (argument == "b") argument = "b" + std::to_string(i);
            }
            sideBySide.push_back(std::make_unique<ChildProcess>());
            ASSERT_TRUE(sideBySide.back()->spawn(QVL_PROGRAM, named));
        }
        ASSERT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() {
            for (size_t i = 0; i < kAtOnce; ++i) {
                if (!std::filesystem::exists(sessionFolder() + "net.quorvalen.coordinator.b" + std::to_string(i) + ".pid"))
                    return false;
            }
            return true;
        }));
        window = std::max(window, std::chrono::duration_cast<std::chrono::microseconds>((Clock::now() - begun) * 3 / 2));
        for (const auto& child : sideBySide) child->signal(SIGTERM);
        for (const auto& child : sideBySide) ASSERT_TRUE(child->waitFor(kHangDeadline));
    }
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed) + ", moments within " + std::to_string(window.count()) + " us");
    std::mt19937 random(seed);
    std::uniform_int_distribution<long long> moment(0, window.count());

    struct Start {
        std::unique_ptr<ChildProcess> child = std::make_unique<ChildProcess>();
        std::string errPath;
        Clock::time_point signalAt;
        bool signalled = false;
    };
    std::vector<Start> running;
    size_t started = 0;
    size_t ended = 0;
    size_t byHandler = 0;
    // Checks a start that has ended after its signal.
    const auto check = [&](const Start& start) {
        const std::string err = fileText(start.errPath);
        if (start.child->termSignal() != 0) {
            EXPECT_EQ(start.child->termSignal(), SIGTERM);
            EXPECT_FALSE(c.startsBlocked) << "a blocked signal ended the process before its handlers";
        } else if (isRefusal(err)) {
            EXPECT_TRUE(start.child->exitStatus() == 2 || start.child->exitStatus() == 128 + SIGTERM) << err;
        } else {
            EXPECT_EQ(start.child->exitStatus(), 128 + SIGTERM) << err;
            EXPECT_FALSE(hasCheckNoise(err)) << err;
            ++byHandler;
        }
    };
    while (ended < starts && !HasFailure()) {
        while (running.size() < kAtOnce && started < starts) {
            Start next;
            next.errPath = tempDir() + "start" + std::to_string(started) + ".err";
            ChildProcess::Options options;
            options.stderrPath = next.errPath;
            if (c.startsBlocked) options.blockedSignals = {SIGINT, SIGTERM, SIGHUP};
            ASSERT_TRUE(next.child->spawn(QVL_PROGRAM, arguments, options));
            next.signalAt = Clock::now() + std::chrono::microseconds(moment(random));
            running.push_back(std::move(next));
            ++started;
        }
        const Clock::time_point now = Clock::now();
        for (size_t i = 0; i < running.size();) {
            Start& start = running[i];
            if (!start.signalled && now >= start.signalAt) {
                start.child->signal(SIGTERM);
                start.signalled = true;
            }
            if (start.signalled && !start.child->running()) {
                check(start);
                std::filesystem::remove(start.errPath);
                ++ended;
                running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
                continue;
            }
            ASSERT_FALSE(start.signalled && now - start.signalAt > kHangDeadline)
                << "start " << started << " still running after its signal";
            ++i;
        }
        std::this_thread::sleep_for(200us);
    }
    ASSERT_EQ(ended, starts);
    // Signals landed past the handlers, in start-up or just after it: a run whose every signal came before the
    // program ran its first line would show nothing. (The few starts under the sanitizers check only that each
    // ends as it should.)
    if (starts >= 100) {
        EXPECT_GT(byHandler, starts / 20);
    }
    RecordProperty("startsEndedByTheHandler", static_cast<int>(byHandler));
    // Every start has ended: none holds the name any more.
    EXPECT_FALSE(std::filesystem::exists(pidFile));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SignalledStartsTest,
    ::testing::Values(
        StartsCase{"server", {"-N", "b", "-s"}, "", false},
        // Before, a server started with the signals blocked never received them and ran for good.
        StartsCase{"serverStartedWithTheSignalsBlocked", {"-N", "b", "-s"}, "", true},
        // A start-up script that runs for a while: the signal lands in it or before it.
        StartsCase{"serverWithStartupScript", {"-N", "b", "-F", "SCRIPT", "-s"},
                   "i = 0\nwhile (i < 20000) { i = i + 1 }\nx = parseScript(\"{a: 1, b: [2, 3]}\")\n", false},
        StartsCase{"scriptFile", {"-N", "b", "SCRIPT"}, "i = 0\nwhile (true) { i = i + 1 }\n", false}),
    [](const ::testing::TestParamInfo<StartsCase>& info) { return std::string(info.param.name); });

} // namespace StartupSignalTests

namespace StartupSignalTests {

// Work that start-up runs to its end, cut short by a termination signal at a moment the test picks: the run ends
// with 128 + n, logs no failed check and leaves no process behind. A start-up script that never ends; a script
// file that is a named pipe no one writes; the self-tests, as soon as the run has taken its name and once a suite
// talks to the reflector coordinator they start, under the main coordinator's name (the run launched the reflector)
// and under a name of its own (the run launched a main coordinator, which launched the reflector), there also with
// the reflector stopped, so that main, which waits for the reflector's pipe, outlasts its grace and the run kills it.
// Before, a signal in the self-tests logged the failed checks of the suite it cut short, and a failed test; a run
// under a name of its own left the reflector running for good (its main coordinator, ended by the run, did not end
// it); and one that had to kill main left main's reflector, stopped, and once let go on running until its quit
// delay, and the pid files of the two. Each moment lasts until the test has signalled: a pid file the run holds
// while it waits, or that of a reflector whose launch line the test gives, with a start-up script that holds the
// reflector until the test lets it go after its signal, and a quit delay far past the test's deadline, so that only
// the run's end can end it in time.
struct CutShortCase {
    const char* name;
    std::vector<std::string> arguments;  // "SCRIPT": the path of `script`; "FIFO": a named pipe no one writes
    const char* script;
    const char* signalOnceThere;  // the pid file, in the session data folder, whose coming is the moment
    bool heldReflector;           // the reflector is launched with the test's start-up script, which holds it
    int signalNumber;
    // The reflector is also stopped (SIGSTOP) from before the signal until the run has ended: nothing but a kill
    // ends it, and the main coordinator the run started, which waits for the reflector's pipe, does not end
    // within its grace either.
    bool reflectorStopped = false;
};

void PrintTo(const CutShortCase& c, std::ostream* os) { *os << c.name; }

class CutShortTest : public StartupSignalTest, public ::testing::WithParamInterface<CutShortCase> {};

TEST_P(CutShortTest, EndsWithTheSignalAndNoFailedCheck) {
    const CutShortCase& c = GetParam();
    std::vector<std::string> arguments = c.arguments;
    for (std::string& argument : arguments) {
        if (argument == "SCRIPT") argument = writeFile("script.qvs", c.script);
        if (argument == "FIFO") {
            argument = tempDir() + "script-fifo.qvs";
            ASSERT_EQ(::mkfifo(argument.c_str(), 0600), 0);
        }
    }
    // The reflector's launch line: the program under the reflector's name with a start-up script that waits for
    // the file `released`, which the test writes once it has signalled the run.
    const std::string released = tempDir() + "released";
    if (c.heldReflector) {
        const std::string hold = writeFile("hold.qvs", "writeFile(\"" + tempDir() + "holding\", \"\")\nwhile (!fileExists(\"" +
                                                           released + "\")) { yield(10) }\n");
        const std::string quitDelayMilliseconds = std::to_string(std::chrono::milliseconds(kHangDeadline * 10).count());
        QvlTesting::writeCoordinatorConfig(std::string("[config.net.quorvalen.coordinator.reflector]\nappPath = \"") +
                                           QVL_PROGRAM + "\", \"-n\", \"net.quorvalen.coordinator.reflector\", "
                                           "\"-w\", \"" + quitDelayMilliseconds + "\", \"-F\", \"" + hold + "\"\n");
    }
    // The folder is made as the program makes it, so that the watch is on it before the run starts.
    std::filesystem::create_directories(sessionFolder());
    std::filesystem::permissions(QvlTesting::coordinatorDataFolder(), std::filesystem::perms::owner_all);
    std::filesystem::permissions(sessionFolder(), std::filesystem::perms::owner_all);
    QvlTesting::FileArrival moment(sessionFolder(), c.signalOnceThere);
    // The reflector's start-up script has begun: it has claimed its name, and holds no lock of the folder.
    QvlTesting::FileArrival holding(tempDir(), "holding");
    ChildProcess::Options options;
    options.stderrPath = tempDir() + "run.err";
    ChildProcess child;
    ASSERT_TRUE(child.spawn(QVL_PROGRAM, arguments, options));
    ASSERT_TRUE(moment.waitFor(kHangDeadline)) << fileText(options.stderrPath);
    // The coordinators the run launched, held before the signal: the reflector, and a main coordinator the run
    // started to relay to it.
    std::vector<std::unique_ptr<QvlTesting::ProcessEnd>> launched;
    if (c.heldReflector) {
        for (const char* name : {"net.quorvalen.coordinator.reflector", "net.quorvalen.coordinator.main"}) {
            const pid_t pid = QvlTesting::pidFileProcess(sessionFolder() + name + ".pid");
            if (pid == child.pid() || pid <= 0) continue;
            launched.push_back(std::make_unique<QvlTesting::ProcessEnd>(pid));
            ASSERT_TRUE(launched.back()->isHeld()) << name << " " << pid;
        }
        ASSERT_FALSE(launched.empty());
    }
    const pid_t reflector = QvlTesting::pidFileProcess(sessionFolder() + "net.quorvalen.coordinator.reflector.pid");
    if (c.reflectorStopped) {
        ASSERT_GT(reflector, 0);
        ASSERT_TRUE(holding.waitFor(kHangDeadline));
        ASSERT_EQ(::kill(reflector, SIGSTOP), 0);
    }
    child.signal(c.signalNumber);
    if (c.heldReflector) writeFile("released", "");
    ASSERT_TRUE(child.waitFor(kHangDeadline));
    const std::string err = fileText(options.stderrPath);
    EXPECT_EQ(child.exitStatus(), 128 + c.signalNumber) << err;
    EXPECT_FALSE(hasCheckNoise(err)) << err;
    // What the run launched has ended with it. A stopped reflector that outlived the run stays stopped (nothing
    // lets it go on), so only an end that the run brought about ends it before the hang deadline; one left is
    // killed as the test ends.
    for (const auto& process : launched) EXPECT_TRUE(process->waitFor(kHangDeadline)) << "a coordinator is left";
    // And so have their pid files and the files that publish their pipes.
    std::string left;
    for (const std::string& folder : {sessionFolder(), QvlTesting::coordinatorDataFolder() + "NamedPipes/"}) {
        if (!std::filesystem::exists(folder)) continue;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) left += entry.path().filename().string() + " ";
    }
    EXPECT_EQ(left, "") << err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CutShortTest,
    ::testing::Values(
        CutShortCase{"endlessStartupScript", {"-N", "b", "-F", "SCRIPT", "-s"}, "while (true) { x = 1 }\n",
                     "net.quorvalen.coordinator.b.pid", false, SIGTERM},
        // The run waits for a writer of its script file.
        CutShortCase{"scriptFileWithoutItsWriter", {"-N", "b", "FIFO"}, "", "net.quorvalen.coordinator.b.pid", false,
                     SIGTERM},
        CutShortCase{"selfTestsAtTheirStart", {"-t", "y", "-w", "0"}, "", "net.quorvalen.coordinator.main.pid", false,
                     SIGTERM},
        CutShortCase{"selfTestsWithTheReflector", {"-t", "y", "-w", "0"}, "",
                     "net.quorvalen.coordinator.reflector.pid", true, SIGTERM},
        CutShortCase{"selfTestsWithTheReflectorInterrupted", {"-t", "y", "-w", "0"}, "",
                     "net.quorvalen.coordinator.reflector.pid", true, SIGINT},
        CutShortCase{"namedSelfTestsWithTheReflector", {"-N", "stx", "-t", "y", "-w", "0"}, "",
                     "net.quorvalen.coordinator.reflector.pid", true, SIGTERM},
        CutShortCase{"namedSelfTestsWithTheReflectorInterrupted", {"-N", "stx", "-t", "y", "-w", "0"}, "",
                     "net.quorvalen.coordinator.reflector.pid", true, SIGINT},
        CutShortCase{"namedSelfTestsWithTheReflectorStopped", {"-N", "stx", "-t", "y", "-w", "0"}, "",
                     "net.quorvalen.coordinator.reflector.pid", true, SIGTERM, true}),
    [](const ::testing::TestParamInfo<CutShortCase>& info) { return std::string(info.param.name); });

} // namespace StartupSignalTests

namespace StartupSignalTests {

// A termination signal that the parent left ignored stays ignored, from the first moment of the run on, as `nohup`
// and a shell that starts a background job without job control expect; the others end the run as ever. The program
// is started through a shell that ignores the signal and then becomes the program (exec), the way those parents
// start it. The test sends the ignored signal from the start (before the handlers are in place, and after), lets
// the run show that it went on (a server answers a client, a script ends of itself), and ends a server with
// another signal, whose status it must give. Before, a server under nohup ended on SIGHUP with 129, and a SIGINT
// ended a background job unless it came in the first milliseconds.
struct IgnoredCase {
    const char* name;
    const char* launcher;  // the shell's line that starts the program: "$0" is the program, "$@" its arguments
    int ignored;
    bool server;      // else a script that ends of itself once the test lets it
    int endingSignal; // for a server
};

class IgnoredAtStartTest : public StartupSignalTest, public ::testing::WithParamInterface<IgnoredCase> {
protected:
    // Whether the process ignores the signal now (the mask of ignored signals in /proc/<pid>/status).
    static bool ignores(pid_t pid, int signalNumber) {
        const std::string status = fileText("/proc/" + std::to_string(pid) + "/status");
        const size_t at = status.find("SigIgn:");
        if (at == std::string::npos) return false;
        const unsigned long long mask = std::strtoull(status.c_str() + at + 7, nullptr, 16);
        return ((mask >> (signalNumber - 1)) & 1u) != 0;
    }
};

TEST_P(IgnoredAtStartTest, StaysIgnored) {
    const IgnoredCase& c = GetParam();
    const std::string go = tempDir() + "go";
    // A server is the main coordinator, which a client reaches without another coordinator.
    std::vector<std::string> arguments {"-c", c.launcher, QVL_PROGRAM};
    if (c.server) {
        arguments.push_back("-s");
    } else {
        arguments.push_back("-N");
        arguments.push_back("ig");
        arguments.push_back(
            writeFile("script.qvs", "while (!fileExists(\"" + go + "\")) { yield(10) }\nstdOut(\"went on\\n\")\n"));
    }
    ChildProcess::Options options;
    options.stdoutPath = tempDir() + "ig.out";
    options.stderrPath = tempDir() + "ig.err";
    ChildProcess run;
    ASSERT_TRUE(run.spawn("/bin/sh", arguments, options));
    // Once the shell ignores it (before, the signal would end the shell), the signal again and again until the run
    // has taken its name, and once more after.
    ASSERT_TRUE(
        QvlTesting::waitUntil(kHangDeadline, [&]() { return ignores(run.pid(), c.ignored) || !run.running(); }));
    const std::string pidFile = sessionFolder() + "net.quorvalen.coordinator." + (c.server ? "main" : "ig") + ".pid";
    ASSERT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() {
        run.signal(c.ignored);
        return std::filesystem::exists(pidFile) || !run.running();
    }));
    run.signal(c.ignored);
    if (c.server) {
        ASSERT_TRUE(QvlTesting::serverPipePublished("main")) << fileText(options.stderrPath);
        ChildProcess client;
        ChildProcess::Options clientOptions;
        clientOptions.stdoutPath = tempDir() + "client.out";
        clientOptions.stderrPath = tempDir() + "client.err";
        ASSERT_TRUE(client.spawn(QVL_PROGRAM,
                                 {"-N", "client", "-r", "qvl:///net.quorvalen.coordinator.main/default", "-f",
                                  writeFile("client.qvs", "stdOut(\"answered\\n\")\n1\n")},
                                 clientOptions));
        ASSERT_TRUE(client.waitFor(kHangDeadline));
        EXPECT_EQ(client.exitStatus(), 0) << fileText(clientOptions.stderrPath);
        EXPECT_EQ(fileText(clientOptions.stdoutPath), "answered\n");
        ASSERT_TRUE(run.running()) << "ended by the ignored signal: " << run.exitStatus();
        run.signal(c.endingSignal);
        ASSERT_TRUE(run.waitFor(kHangDeadline));
        EXPECT_EQ(run.exitStatus(), 128 + c.endingSignal) << fileText(options.stderrPath);
    } else {
        writeFile("go", "go");
        ASSERT_TRUE(run.waitFor(kHangDeadline));
        EXPECT_EQ(run.exitStatus(), 0) << fileText(options.stderrPath);
        EXPECT_EQ(fileText(options.stdoutPath), "went on\n");
    }
    EXPECT_EQ(run.termSignal(), 0);
    EXPECT_FALSE(hasCheckNoise(fileText(options.stderrPath))) << fileText(options.stderrPath);
    EXPECT_FALSE(std::filesystem::exists(pidFile));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IgnoredAtStartTest,
    ::testing::Values(
        // The shell ignores SIGHUP before nohup does, so that a signal before nohup runs ends nothing either.
        IgnoredCase{"serverUnderNohup", "trap '' HUP; exec nohup \"$0\" \"$@\"", SIGHUP, true, SIGTERM},
        IgnoredCase{"serverUnderNohupEndedByInterrupt", "trap '' HUP; exec nohup \"$0\" \"$@\"", SIGHUP, true, SIGINT},
        IgnoredCase{"backgroundJobServer", "trap '' INT; exec \"$0\" \"$@\"", SIGINT, true, SIGHUP},
        IgnoredCase{"backgroundJobScript", "trap '' INT; exec \"$0\" \"$@\"", SIGINT, false, 0}),
    [](const ::testing::TestParamInfo<IgnoredCase>& info) { return std::string(info.param.name); });

} // namespace StartupSignalTests
