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
        // Standard descriptors (0, 1, 2) the child starts with closed, in place of all the above, as a shell
        // starts `cmd <&- >&- 2>&-`.
        std::vector<int> closedFds;
        // Signals the child starts with blocked (its signal mask), as a parent that blocked them passes them on.
        std::vector<int> blockedSignals;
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

// The changes of a folder from the construction on, to wait on until something about the folder holds: each batch
// of changes wakes the wait, which asks again, so that a change cannot pass unseen and nothing looks at the folder
// again and again. Where the folder cannot be watched (the user's inotify instances are used up, as other programs
// of the user may cause at any moment) the wait asks at a short interval instead, as the program scans where it has
// no watch: what is waited for must be a lasting state (a file that stays once made), never a moment that may pass.
class FolderChanges {
public:
    enum class Kinds {
        ARRIVALS,  // entries made in the folder or renamed into it
        ANY,       // also entries removed, renamed away, written or changed in their attributes
    };
    FolderChanges(const std::string& folder, Kinds kinds);
    FolderChanges(const FolderChanges&) = delete;
    FolderChanges& operator=(const FolderChanges&) = delete;
    ~FolderChanges();
    // False where the folder could not be watched: the waits then ask at an interval.
    bool isWatched() const { return fFd >= 0; }
    // Asks `holds` now, then after each change (or at each interval), until it holds or the time passes; true once
    // it holds.
    bool waitFor(std::chrono::milliseconds timeout, const std::function<bool()>& holds);

private:
    int fFd = -1;
};

// A file that comes into a folder (made there, or renamed into place as the program publishes its files), waited
// for on the folder's changes from the construction on; a file that stays once made.
class FileArrival {
public:
    FileArrival(const std::string& folder, const std::string& name);
    // Waits until the file is there or the time passes; true once it is (also when it was there first).
    bool waitFor(std::chrono::milliseconds timeout);

private:
    FolderChanges fChanges;
    std::string fPath;
};

// The end of a process that need not be a child of the test (one that a coordinator launched, reparented once its
// launcher ended), held by a pidfd from the construction on: a pid reused since is never taken for it, and its end
// is a readiness to wait for.
class ProcessEnd {
public:
    explicit ProcessEnd(pid_t pid);
    ProcessEnd(const ProcessEnd&) = delete;
    ProcessEnd& operator=(const ProcessEnd&) = delete;
    // A process still running then is killed, so that none outlives the test.
    ~ProcessEnd();
    // False when the process could not be held (it had ended, or the id names none).
    bool isHeld() const { return fFd >= 0; }
    // Waits until the process has ended or the time passes; true once it has.
    bool waitFor(std::chrono::milliseconds timeout);
    // Sends the signal to the process held (never to another that took its id since); false when none is held.
    bool signal(int signalNumber);

private:
    int fFd = -1;
};

// The process id a coordinator's pid file names; 0 when it cannot be read.
pid_t pidFileProcess(const std::string& path);

// Starts the program with the arguments, then the script's road: the path of the script file when `road` is empty,
// else the road's options (`-I`, or `-f -`) with the file as standard input. False when it cannot be started.
bool spawnWithScript(ChildProcess& child, const std::string& program, std::vector<std::string> arguments,
                     const std::string& scriptPath, const std::vector<std::string>& road, ChildProcess::Options options);

// What became of bytes written to a descriptor that a child reads (a pipe to its standard input, a FIFO it opened).
enum class FeedResult {
    WRITTEN,     // every byte is in the pipe
    READER_GONE, // the child has closed its end (it may have ended) before taking them all
    FAILED,      // the write failed otherwise
};
// Writes all the bytes, waiting while the pipe is full. A child may end, or close its input, before it has read
// them: the write then fails with EPIPE, which is READER_GONE, and the SIGPIPE it raises is taken instead of ending
// the test program. SIGPIPE is blocked in the calling thread for the writes alone, the one they raised is taken
// before the mask is restored, and the signal's action is never changed: a child started later begins with the
// default SIGPIPE and an empty mask as before.
FeedResult feedChild(int fd, const std::string& bytes);

// Whether this process may act as another user, uid and gid 65534 (give it a file, take its id in a child): it is
// root, and that user is mapped in its user namespace (a namespace of one's own, as `unshare -Ur` makes, maps only
// the caller, and root there can give nothing away).
bool canActAsAnotherUser();

// Calls `condition` until it holds or the time passes; true when it held.
bool waitUntil(std::chrono::milliseconds timeout, const std::function<bool()>& condition);

// The whole content of a file; empty when it cannot be read.
std::string fileText(const std::string& path);
// What comes at the reading end of a pipe or FIFO (blocking or not) until its last writer has closed it, or until
// the hang deadline has passed.
std::string readUntilEnd(int fd);
// The data folder of the coordinators a test starts ($XDG_DATA_HOME/net.quorvalen/, ending with '/').
std::string coordinatorDataFolder();
// Waits, up to the hang deadline, until the coordinator of that short name ("main" for main) has published its pipe
// in the data folder; true once it has.
bool serverPipePublished(const std::string& shortName);
// Starts `program -N shortName -s`, its standard output and error in <folder><shortName>.out and .err; true once it
// runs and has published its pipe.
bool startPublishedServer(ChildProcess& server, const std::string& program, const std::string& shortName,
                          const std::string& folder);
// Writes their system configuration: the quit delay and the remote time-out half the hang deadline (waits that
// must not run out), then `extra`.
void writeCoordinatorConfig(const std::string& extra);

// How often `part` occurs in `text`, the occurrences counted without overlap.
size_t countOf(const std::string& text, const std::string& part);

// Whether a log line is a warning of the machine's own limits, which any coordinator may meet in any run and which
// no test is about: one that cannot watch the pipe folder (the user's inotify instances have run out, as other
// programs of the user may cause at any moment) works on without the watch.
bool tellsOfTheMachine(const std::string& line);
// The text (a log, a process's standard error, a terminal's output) without the warnings that tell of the machine's
// limits, each from its time stamp to its line end (what a terminal's line held before it stays): what a test
// compares when it asserts what else a run wrote, or that it wrote nothing.
std::string withoutMachineWarnings(const std::string& text);
// Whether the text holds a warning of the machine's limits (the process that wrote it works without its folder
// watch).
bool toldOfTheMachine(const std::string& text);
// The warning lines of a log that tell of the run, the machine's limits left out.
size_t runWarnings(const std::string& log);

// Why no folder watch can be had now (the user's inotify instances are used up), or "" when one can: a test about
// the watch itself cannot run then.
std::string folderWatchRefusal();

// The wake-ups over a window that a coordinator which cannot watch the pipe folder has beyond those of its sleep: it
// looks for its own files once a scan interval of the siblings (the program's default), whether it works or idles.
long long unwatchedScans(std::chrono::milliseconds window);

// The times the process blocked of its own accord (each wait that slept counts one); -1 when unreadable.
long long voluntarySwitches(pid_t pid);

// Whether one of the process's descriptors is a folder watch (an inotify instance).
bool holdsFolderWatch(pid_t pid);

// The read calls the process has made (/proc/<pid>/io); -1 when unreadable. Every look at another process's /proc
// entry or at a pid file reads.
long long readCalls(pid_t pid);
// The read calls the process makes over a measurement window (measurementWindow; -1 when unreadable), and how many
// intervals of the given length the window held as measured, counted up (a loaded machine stretches it).
struct WindowReads {
    long long reads = -1;
    long long intervals = 1;
};
WindowReads readCallsOverAWindow(pid_t pid, std::chrono::microseconds interval);

// The processor time (user and system) the process has used, in clock ticks, from /proc/<pid>/stat; -1 when
// unreadable.
long long processorTicks(pid_t pid);

// The process's resident memory in KiB, from /proc/<pid>/status; -1 when unreadable.
long residentKiB(pid_t pid);
// The most resident memory the process has had since it started, in KiB (VmHWM); -1 when unreadable.
long peakResidentKiB(pid_t pid);

// The processor time a process used over a window, as a share of the window's wall time (1.0: one core all the
// time). A share is compared with a bound far from both sides, never with a fixed speed.
class CpuWindow {
public:
    explicit CpuWindow(pid_t pid);
    double share() const;

private:
    pid_t fPid;
    long long fTicks;
    std::chrono::steady_clock::time_point fStart;
};

// What a spinning process burns is about one core; one that waits on readiness uses a few percent at most, also
// under the sanitizers. The bound lies far from both.
inline constexpr double kIdleShare = 0.25;

// A window to measure a process's share over: its length only sets the resolution (shorter under the sanitizers).
void measurementWindow();

} // namespace QvlTesting
