// A child process for tests: started from a program path and arguments (or as a fork running a function),
// waited for against a deadline, and ended by signal; it only ever signals and reaps its own pid.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "QvlTestDeadline.h"

namespace QvlTesting {

class ChildProcess {
public:
    struct Options {
        // NAME=VALUE entries added to (or replacing in) the test's own environment.
        std::vector<std::string> environment;
        // Files that receive the child's standard output and error ("" : /dev/null).
        std::string stdoutPath;
        std::string stderrPath;
        // Descriptors of the test that become the child's standard input, output or error in place of
        // /dev/null, stdoutPath or stderrPath (a pipe's end, an open file); -1: not used.
        int stdinFd = -1;
        int stdoutFd = -1;
        int stderrFd = -1;
    };

    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // A child still running is killed and reaped.
    ~ChildProcess();

    // Starts the program (argv[0] is the path itself); false when it cannot be started.
    bool spawn(const std::string& path, const std::vector<std::string>& arguments, const Options& options);
    bool spawn(const std::string& path, const std::vector<std::string>& arguments) {
        return spawn(path, arguments, Options());
    }
    // Runs `body` in a forked copy of this process; its result is the child's exit status.
    bool fork(const std::function<int()>& body);

    pid_t pid() const { return fPid; }
    // Reaps the child when it has ended, without waiting; true while it runs.
    bool running();
    // Waits until the child ends or the time passes; true when it has ended (and is reaped).
    bool waitFor(std::chrono::milliseconds timeout);
    // The exit status once ended normally, -1 otherwise; the signal that ended it, 0 otherwise.
    int exitStatus() const { return fExitStatus; }
    int termSignal() const { return fTermSignal; }
    // Sends the signal while the child has not been reaped.
    void signal(int signalNumber);
    // SIGKILL and reap.
    void kill();

private:
    void record(int status);

    pid_t fPid = -1;
    bool fReaped = true;
    int fExitStatus = -1;
    int fTermSignal = 0;
};

// Calls `condition` until it holds or the time passes; true when it held.
bool waitUntil(std::chrono::milliseconds timeout, const std::function<bool()>& condition);

// The whole content of a file; empty when it cannot be read.
std::string fileText(const std::string& path);

// How often `part` occurs in `text`, the occurrences counted without overlap.
size_t countOf(const std::string& text, const std::string& part);

// The times the process blocked of its own accord (each wait that slept counts one); -1 when unreadable.
long long voluntarySwitches(pid_t pid);

} // namespace QvlTesting
