// The qvl program with a standard output or error whose reader goes away, as in `qvl y.qvs | head -1`, or that
// cannot be written (a full disk, a descriptor opened for reading): each run is the real binary in a forked child
// whose descriptors the test sets, waited for with the hang deadline.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "QvlChildProcess.h"
#include "QvlTestFixture.h"

extern char** environ;

namespace {

using QvlTesting::ChildProcess;
using QvlTesting::kHangDeadline;

std::string contentOf(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Reads the descriptor until a line feed has arrived or the deadline has passed; what was read.
std::string readFirstLine(int fd) {
    const auto until = std::chrono::steady_clock::now() + kHangDeadline;
    std::string text;
    while (text.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
        pollfd entry {fd, POLLIN, 0};
        if (::poll(&entry, 1, 50) <= 0) continue;
        char buffer[256];
        const ssize_t count = ::read(fd, buffer, sizeof(buffer));
        if (count <= 0) break;
        text.append(buffer, static_cast<size_t>(count));
    }
    return text;
}

class ClosedOutputTest : public QvlTesting::Fixture {
protected:
    std::string pidFile() const {
        return std::string(std::getenv("XDG_DATA_HOME")) + "/net.quorvalen/SessionData/net.quorvalen.coordinator.main.pid";
    }

    // Starts qvl with the arguments on the three descriptors given (-1: /dev/null), in a forked child with
    // the default actions of the signals, as a shell starts a command.
    static bool startQvl(ChildProcess& child, const std::vector<std::string>& arguments, int in, int out, int err) {
        std::vector<std::string> argv {QVL_PROGRAM};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return child.fork([argv, in, out, err]() {
            for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::signal(signalNumber, SIG_DFL);
            const int devNull = ::open("/dev/null", O_RDWR);
            if (::dup2(in >= 0 ? in : devNull, 0) < 0 || ::dup2(out >= 0 ? out : devNull, 1) < 0 ||
                ::dup2(err >= 0 ? err : devNull, 2) < 0)
                return 126;
            std::vector<char*> args;
            for (const std::string& argument : argv) args.push_back(const_cast<char*>(argument.c_str()));
            args.push_back(nullptr);
            ::execve(args[0], args.data(), environ);
            return 127;
        });
    }

    // A file of the test opened for writing, for a child's descriptor; closed by the caller.
    int openForChild(const std::string& name) const {
        return ::open((tempDir() + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    }
};

// Standard output, standard error or both are a pipe whose reader takes the first line and goes. The run ends
// as on a termination signal, the same for either stream: exit status 128 + SIGPIPE, the exit steps run (the
// pid file goes), no line about it on the other stream, and nothing of the script runs after the write that
// met the closed pipe.
enum class OnThePipe { OUTPUT, ERROR, BOTH };

struct ReaderGoneCase {
    const char* name;
    std::vector<std::string> arguments;  // "SCRIPT": the script's path; "CONFIG": a configuration file's
    const char* script;                  // "EFFECT" in it or in the input: the path of a file that the run
                                         // would write after the failed write
    const char* input;                   // standard input before the reader goes, kept open
    const char* inputAfter;              // standard input once the reader has gone
    OnThePipe onThePipe;
};

class ReaderGoneTest : public ClosedOutputTest, public ::testing::WithParamInterface<ReaderGoneCase> {};

TEST_P(ReaderGoneTest, EndsWithBrokenPipeStatus) {
    const ReaderGoneCase& c = GetParam();
    const std::string effect = tempDir() + "effect.txt";
    const auto withEffect = [&effect](std::string text) {
        for (size_t at = text.find("EFFECT"); at != std::string::npos; at = text.find("EFFECT")) {
            text.replace(at, 6, effect);
        }
        return text;
    };
    const std::string scriptPath = writeFile("script.qvs", withEffect(c.script));
    // A log file of the configuration takes the log lines; standard error is for the script alone then.
    const std::string logFile = tempDir() + "qvl.log";
    std::vector<std::string> arguments = c.arguments;
    for (std::string& argument : arguments) {
        if (argument == "SCRIPT") argument = scriptPath;
        if (argument == "CONFIG") argument = writeFile("log.ini", "[config]\nlogFile = " + logFile + "\nlogLevel = 2\n");
    }
    int input[2];
    int pipe[2];
    ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
    ASSERT_EQ(QvlTesting::feedChild(input[1], c.input), QvlTesting::FeedResult::WRITTEN);
    // The stream that is not on the pipe goes to a file; standard error there must stay silent.
    const int otherFile = c.onThePipe == OnThePipe::BOTH ? -1 : openForChild("run.other");
    const int out = c.onThePipe == OnThePipe::ERROR ? otherFile : pipe[1];
    const int err = c.onThePipe == OnThePipe::OUTPUT ? otherFile : pipe[1];
    ChildProcess child;
    ASSERT_TRUE(startQvl(child, arguments, input[0], out, err));
    ::close(input[0]);
    ::close(pipe[1]);
    if (otherFile >= 0) ::close(otherFile);
    const std::string firstLine = readFirstLine(pipe[0]);
    EXPECT_NE(firstLine.find('\n'), std::string::npos) << firstLine;
    EXPECT_TRUE(std::filesystem::exists(pidFile()));
    ::close(pipe[0]);
    ASSERT_EQ(QvlTesting::feedChild(input[1], withEffect(c.inputAfter)), QvlTesting::FeedResult::WRITTEN);
    const bool ended = child.waitFor(kHangDeadline);
    ::close(input[1]);
    ASSERT_TRUE(ended);
    EXPECT_EQ(child.termSignal(), 0);
    EXPECT_EQ(child.exitStatus(), 128 + SIGPIPE);
    if (c.onThePipe == OnThePipe::OUTPUT) {
        EXPECT_EQ(QvlTesting::withoutMachineWarnings(contentOf(tempDir() + "run.other")), "");
    }
    EXPECT_EQ(QvlTesting::withoutMachineWarnings(contentOf(logFile)), "");
    EXPECT_FALSE(std::filesystem::exists(pidFile()));
    EXPECT_FALSE(std::filesystem::exists(effect));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReaderGoneTest,
    ::testing::Values(
        ReaderGoneCase{"stdOutLoop", {"SCRIPT"}, "while (true) { stdOut(\"y\\n\") }\n", "", "", OnThePipe::OUTPUT},
        ReaderGoneCase{"outputLoop", {"SCRIPT"}, "while (true) { output(\"y\\n\") }\n", "", "", OnThePipe::OUTPUT},
        // More than a pipe holds: the loop meets the closed pipe long before its end.
        ReaderGoneCase{"boundedLoopThenEffect", {"SCRIPT"},
                       "i = 0\nwhile (i < 100000) { stdOut(\"y\\n\"); i = i + 1 }\nwriteFile(\"EFFECT\", \"after\")\n",
                       "", "", OnThePipe::OUTPUT},
        ReaderGoneCase{"stdErrOnTheSamePipe", {"SCRIPT"}, "while (true) { stdErr(\"e\\n\") }\n", "", "", OnThePipe::BOTH},
        // Standard error alone, as in `qvl y.qvs 2>&1 >/dev/null | head -1`; with a log file or without.
        ReaderGoneCase{"stdErrLoop", {"SCRIPT"}, "while (true) { stdErr(\"e\\n\") }\n", "", "", OnThePipe::ERROR},
        ReaderGoneCase{"stdErrBoundedLoopThenEffect", {"-c", "CONFIG", "SCRIPT"},
                       "i = 0\nwhile (i < 100000) { stdErr(\"e\\n\"); i = i + 1 }\nwriteFile(\"EFFECT\", \"after\")\n",
                       "", "", OnThePipe::ERROR},
        // Printed results, from standard input and at the console: the next statement's value meets the
        // closed pipe, and the statement after it never runs.
        ReaderGoneCase{"printedFromStdIn", {"-I"}, "", "1\n", "2\nwriteFile(\"EFFECT\", \"after\")\n", OnThePipe::OUTPUT},
        ReaderGoneCase{"printedAtTheConsole", {"-i", "-e", "0"}, "", "1\n", "2\nwriteFile(\"EFFECT\", \"after\")\n",
                       OnThePipe::OUTPUT},
        // What a statement from standard input writes to standard error.
        ReaderGoneCase{"stdErrFromStdIn", {"-f", "-"}, "", "stdErr(\"1\\n\")\n",
                       "stdErr(\"2\\n\")\nwriteFile(\"EFFECT\", \"after\")\n", OnThePipe::ERROR}),
    [](const ::testing::TestParamInfo<ReaderGoneCase>& info) { return std::string(info.param.name); });

// Output that cannot be written (a full disk: /dev/full fails every write with ENOSPC) fails the run on every
// road: exit status 1, however the statements ended, the first failed write of a stream logged once, and the
// statements after it still run. One table of texts, each run from a file, with -f - and with -I.
struct LostOutputCase {
    const char* name;
    const char* text;  // "EFFECT": the path of a file that the last statements write
    int fullFd;        // the descriptor that leads to /dev/full
};

class LostOutputTest : public ClosedOutputTest, public ::testing::WithParamInterface<LostOutputCase> {};

TEST_P(LostOutputTest, FailsOnEveryRoad) {
    const LostOutputCase& c = GetParam();
    const std::string effect = tempDir() + "effect.txt";
    std::string text = c.text;
    for (size_t at = text.find("EFFECT"); at != std::string::npos; at = text.find("EFFECT")) text.replace(at, 6, effect);
    const std::string scriptPath = writeFile("script.qvs", text);
    const std::vector<std::string> roads[] = {{scriptPath}, {"-f", "-"}, {"-I"}};
    for (const std::vector<std::string>& road : roads) {
        SCOPED_TRACE(road[0]);
        std::filesystem::remove(effect);
        int input[2];
        ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
        if (road[0] != scriptPath) {
            ASSERT_EQ(QvlTesting::feedChild(input[1], text), QvlTesting::FeedResult::WRITTEN);
        }
        ::close(input[1]);
        const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
        ASSERT_GE(full, 0);
        const int other = openForChild("run.other");
        ChildProcess child;
        ASSERT_TRUE(startQvl(child, road, input[0], c.fullFd == 1 ? full : other, c.fullFd == 2 ? full : other));
        ::close(input[0]);
        ::close(full);
        ::close(other);
        ASSERT_TRUE(child.waitFor(kHangDeadline));
        EXPECT_EQ(child.exitStatus(), 1);
        EXPECT_TRUE(std::filesystem::exists(effect));
        if (c.fullFd == 1) {
            const std::string err = contentOf(tempDir() + "run.other");
            const std::string line = "cannot write to standard output: " + std::string(std::strerror(ENOSPC));
            const size_t first = err.find(line);
            EXPECT_NE(first, std::string::npos) << err;
            EXPECT_EQ(err.find(line, first + 1), std::string::npos) << err;
        }
        EXPECT_FALSE(std::filesystem::exists(pidFile()));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LostOutputTest,
    ::testing::Values(
        // The last statement gives a value: before, only a file whose last statement was the failed write failed.
        LostOutputCase{"stdOutThenMore", "stdOut(\"a\\n\")\nstdOut(\"b\\n\")\nwriteFile(\"EFFECT\", \"after\")\n5\n", 1},
        LostOutputCase{"outputLast", "writeFile(\"EFFECT\", \"after\")\noutput(\"a\\n\")\n", 1},
        LostOutputCase{"stdErrThenMore", "stdErr(\"a\\n\")\nwriteFile(\"EFFECT\", \"after\")\n5\n", 2}),
    [](const ::testing::TestParamInfo<LostOutputCase>& info) { return std::string(info.param.name); });

} // namespace

namespace {

// A standard output or error opened for reading only, as `sleep 30 | qvl many.qvs 1<&0` leaves standard output:
// never written, not even through a description of the file of the program's own, so the run fails as on a file
// opened for reading, with exit status 1 and the failed write logged once. Before, the program opened the pipe
// again for writing and wrote into its own input: with a few lines it exited 0, with many it hung on the full
// pipe (nobody reads it).
struct ReadOnlyOutputCase {
    const char* name;
    bool pipe;       // the read end of a pipe whose write end the test holds, else a file opened for reading
    size_t lines;    // of the script, each written with stdOut (or stdErr for descriptor 2); more than a pipe holds
                     // in the first and last rows
    int readOnlyFd;  // the descriptor opened for reading (the other goes to a file)
};

class ReadOnlyOutputTest : public ClosedOutputTest, public ::testing::WithParamInterface<ReadOnlyOutputCase> {};

TEST_P(ReadOnlyOutputTest, IsNeverWrittenAndFailsTheRun) {
    const ReadOnlyOutputCase& c = GetParam();
    const char* const builtin = c.readOnlyFd == 1 ? "stdOut" : "stdErr";
    const std::string script = writeFile("many.qvs", "i = 0; while (i < " + std::to_string(c.lines) + ") { " + builtin +
                                                         "('line ' + i + '\\n'); i = i + 1 }\n");
    int ends[2] = {-1, -1};
    if (c.pipe) {
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    } else {
        writeFile("input.txt", "");
        ends[0] = ::open((tempDir() + "input.txt").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(ends[0], 0);
    }
    const int other = openForChild("run.other");
    ChildProcess child;
    ASSERT_TRUE(startQvl(child, {"-N", "ro", script}, ends[0], c.readOnlyFd == 1 ? ends[0] : other,
                         c.readOnlyFd == 2 ? ends[0] : other));
    ::close(other);
    const bool ended = child.waitFor(kHangDeadline);
    // Whatever the run wrote into its own input would be waiting in the pipe (or the file) now.
    int waiting = -1;
    if (c.pipe) ::ioctl(ends[0], FIONREAD, &waiting);
    for (const int end : ends) {
        if (end >= 0) ::close(end);
    }
    ASSERT_TRUE(ended) << "still running: it waits for room in a pipe it only reads";
    EXPECT_EQ(child.exitStatus(), 1);
    if (c.pipe) {
        EXPECT_EQ(waiting, 0);
    }
    EXPECT_EQ(contentOf(tempDir() + "input.txt"), "");
    const std::string log = contentOf(tempDir() + "run.other");
    const std::string line = std::string("cannot write to ") +
                             (c.readOnlyFd == 1 ? "standard output" : "standard error") + ": " + std::strerror(EBADF);
    if (c.readOnlyFd == 1) {
        EXPECT_EQ(QvlTesting::countOf(log, line), 1u) << log;
    } else {
        // Standard error itself cannot carry the line, and nothing else is written to the other file.
        EXPECT_EQ(log, "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadOnlyOutputTest,
    ::testing::Values(ReadOnlyOutputCase {"manyLinesToThePipe", true, QvlTesting::stressSize(20000, 8000), 1},
                      ReadOnlyOutputCase {"fewLinesToThePipe", true, 3, 1},
                      ReadOnlyOutputCase {"aFileOpenedForReading", false, 3, 1},
                      ReadOnlyOutputCase {"standardErrorOnThePipe", true, QvlTesting::stressSize(20000, 8000), 2}),
    [](const ::testing::TestParamInfo<ReadOnlyOutputCase>& info) { return std::string(info.param.name); });

} // namespace
