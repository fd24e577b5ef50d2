// The qvl program with a standard output or error whose reader goes away, as in `qvl y.qvs | head -1`: each
// run is the real binary in a forked child whose descriptors the test sets, waited for with the hang deadline.
#include <fcntl.h>
#include <poll.h>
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

// Writes all the bytes to the descriptor; false when it could not.
bool feedAll(int fd, const std::string& bytes) {
    size_t offset = 0;
    while (offset < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.data() + offset, bytes.size() - offset);
        if (written <= 0) return false;
        offset += static_cast<size_t>(written);
    }
    return true;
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

// Standard output is a pipe whose reader takes the first line and goes. The run ends as on a termination
// signal: exit status 128 + SIGPIPE, the exit steps run (the pid file goes), nothing on standard error, and
// nothing of the script runs after the write that met the closed pipe.
struct ReaderGoneCase {
    const char* name;
    std::vector<std::string> arguments;  // "SCRIPT": the script's path
    const char* script;                  // "EFFECT" in it or in the input: the path of a file that the run
                                         // would write after the failed write
    const char* input;                   // standard input before the reader goes, kept open
    const char* inputAfter;              // standard input once the reader has gone
    bool errorToo;                       // standard error on the same pipe (2>&1)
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
    std::vector<std::string> arguments = c.arguments;
    for (std::string& argument : arguments) {
        if (argument == "SCRIPT") argument = scriptPath;
    }
    int input[2];
    int output[2];
    ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
    ASSERT_TRUE(feedAll(input[1], c.input));
    const int errorFile = c.errorToo ? output[1] : openForChild("run.err");
    ChildProcess child;
    ASSERT_TRUE(startQvl(child, arguments, input[0], output[1], errorFile));
    ::close(input[0]);
    ::close(output[1]);
    if (!c.errorToo) ::close(errorFile);
    const std::string firstLine = readFirstLine(output[0]);
    EXPECT_NE(firstLine.find('\n'), std::string::npos) << firstLine;
    EXPECT_TRUE(std::filesystem::exists(pidFile()));
    ::close(output[0]);
    ASSERT_TRUE(feedAll(input[1], withEffect(c.inputAfter)));
    const bool ended = child.waitFor(kHangDeadline);
    ::close(input[1]);
    ASSERT_TRUE(ended);
    EXPECT_EQ(child.termSignal(), 0);
    EXPECT_EQ(child.exitStatus(), 128 + SIGPIPE);
    if (!c.errorToo) {
        EXPECT_EQ(contentOf(tempDir() + "run.err"), "");
    }
    EXPECT_FALSE(std::filesystem::exists(pidFile()));
    EXPECT_FALSE(std::filesystem::exists(effect));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReaderGoneTest,
    ::testing::Values(
        ReaderGoneCase{"stdOutLoop", {"SCRIPT"}, "while (true) { stdOut(\"y\\n\") }\n", "", "", false},
        ReaderGoneCase{"outputLoop", {"SCRIPT"}, "while (true) { output(\"y\\n\") }\n", "", "", false},
        // More than a pipe holds: the loop meets the closed pipe long before its end.
        ReaderGoneCase{"boundedLoopThenEffect", {"SCRIPT"},
                       "i = 0\nwhile (i < 100000) { stdOut(\"y\\n\"); i = i + 1 }\nwriteFile(\"EFFECT\", \"after\")\n",
                       "", "", false},
        ReaderGoneCase{"stdErrOnTheSamePipe", {"SCRIPT"}, "while (true) { stdErr(\"e\\n\") }\n", "", "", true},
        // Printed results, from standard input and at the console: the next statement's value meets the
        // closed pipe, and the statement after it never runs.
        ReaderGoneCase{"printedFromStdIn", {"-I"}, "", "1\n", "2\nwriteFile(\"EFFECT\", \"after\")\n", false},
        ReaderGoneCase{"printedAtTheConsole", {"-i", "-e", "0"}, "", "1\n", "2\nwriteFile(\"EFFECT\", \"after\")\n",
                       false}),
    [](const ::testing::TestParamInfo<ReaderGoneCase>& info) { return std::string(info.param.name); });

// Standard error whose reader has gone, standard output still read: nothing ends. A script writes on past the
// failed writes to its end, and a server goes on serving.
TEST_F(ClosedOutputTest, StdErrAloneGoneEndsNothing) {
    int error[2];
    ASSERT_EQ(::pipe2(error, O_CLOEXEC), 0);
    ::close(error[0]);
    {
        const std::string script =
            writeFile("errors.qvs", "i = 0\nwhile (i < 1000) { stdErr(\"e\\n\"); i = i + 1 }\nstdOut(\"done\")\n");
        const int out = openForChild("script.out");
        ChildProcess child;
        ASSERT_TRUE(startQvl(child, {script}, -1, out, error[1]));
        ::close(out);
        ASSERT_TRUE(child.waitFor(kHangDeadline));
        EXPECT_EQ(child.exitStatus(), 0);
        EXPECT_EQ(contentOf(tempDir() + "script.out"), "done");
    }
    const std::string served = writeFile("served.qvs", "stdErr(\"gone\\n\")\nstdOut(\"serving\\n\")\n");
    const int serverOut = openForChild("server.out");
    ChildProcess server;
    ASSERT_TRUE(startQvl(server, {"-s", "-f", served}, -1, serverOut, error[1]));
    ::close(serverOut);
    ::close(error[1]);
    ASSERT_TRUE(QvlTesting::waitUntil(kHangDeadline, [this]() {
        return contentOf(tempDir() + "server.out") == "serving\n" && std::filesystem::exists(pidFile());
    }));
    const std::string request = writeFile("request.qvs", "stdOut(\"answer\")\n");
    const int clientOut = openForChild("client.out");
    ChildProcess client;
    ASSERT_TRUE(startQvl(client,
                         {"-N", "client", "-f", request, "-r", "qvl:///net.quorvalen.coordinator.main/default"}, -1,
                         clientOut, -1));
    ::close(clientOut);
    ASSERT_TRUE(client.waitFor(kHangDeadline));
    EXPECT_EQ(client.exitStatus(), 0);
    EXPECT_EQ(contentOf(tempDir() + "client.out"), "answer");
    EXPECT_TRUE(server.running());
    server.signal(SIGTERM);
    ASSERT_TRUE(server.waitFor(kHangDeadline));
    EXPECT_EQ(server.exitStatus(), 128 + SIGTERM);
}

} // namespace
