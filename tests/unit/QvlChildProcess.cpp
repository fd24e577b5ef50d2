// A child process for tests.
#include "QvlChildProcess.h"

#include "QvlTestFixture.h"

#include "QvlCoordinator/QvlCoordinatorSettings.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

// Starts child processes for tests, waits for what they do and measures what they use, through
// POSIX calls and the Linux interfaces inotify, pidfd and /proc. A ChildProcess holds one child at
// a time: spawn or fork sets its state, and running, waitFor or kill reaps it and records how it
// ended, after which another can start. Processes that are not children are followed through a
// pidfd instead. Waits are bounded by a deadline and either poll a descriptor or ask a condition
// again after growing pauses. The remaining functions read logs, prepare a coordinator's folder
// and take figures from /proc.
extern char** environ;

namespace QvlTesting {

namespace {
using Clock = std::chrono::steady_clock;

// The pause between two looks of a wait: short at first, so that what comes at once is seen at once, then
// growing to 10 ms. A test that looked every half millisecond woke 2,000 times a second on the cores it shares
// with the busy loop of a loaded machine, and the scheduler then kept the processes in sessions of their own
// (a coordinator that main launched, a console on its terminal) from running for seconds at a time.
class Napper {
public:
    // The pauses run 0.5, 1, 2, 4 and 8 ms, then stay at 10 ms, as doubling 8 would pass the
    // limit.
    void nap() {
        std::this_thread::sleep_for(fPause);
        if (fPause < kLongest) fPause = std::min(fPause * 2, kLongest);
    }

private:
    static constexpr std::chrono::microseconds kLongest {10000};
    std::chrono::microseconds fPause {500};
};
} // namespace

// A child nobody waited for is killed and reaped here, so that neither a running process nor a
// zombie outlives the object.
ChildProcess::~ChildProcess() {
    if (!fReaped) kill();
}

// Refuses while an earlier child is unreaped, since its pid would be lost. The path is used as
// given, without a search in PATH.
bool ChildProcess::spawn(const std::string& path, const std::vector<std::string>& arguments, const Options& options) {
    if (!fReaped) return false;
    std::vector<std::string> argv {path};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> args;
    // These pointers lead into the strings of argv, which must therefore stay unchanged until
    // posix_spawn has returned; the same holds for env and environment below.
    for (auto& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);

    // The test's environment with the overrides in place of entries of the same name.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        bool overridden = false;
        // The comparison takes in the equals sign: for the entry HOME the override "HOME=/x"
        // matches, while "HOMEDIR=/x" does not.
        for (const auto& override : options.environment)
            overridden = overridden || override.compare(0, name.size() + 1, name + "=") == 0;
        if (!overridden) environment.push_back(text);
    }
    environment.insert(environment.end(), options.environment.begin(), options.environment.end());
    std::vector<char*> env;
    for (auto& entry : environment) env.push_back(entry.data());
    env.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Without a descriptor the child reads from /dev/null and meets the end of input at once,
    // instead of sharing the test's own standard input.
    if (options.stdinFd >= 0) posix_spawn_file_actions_adddup2(&actions, options.stdinFd, 0);
    else posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const std::string out = options.stdoutPath.empty() ? "/dev/null" : options.stdoutPath;
    const std::string err = options.stderrPath.empty() ? "/dev/null" : options.stderrPath;
    // A descriptor goes before a path. Opened for appending, output of an earlier child is kept,
    // and both streams can share one file without overwriting each other.
    if (options.stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, options.stdoutFd, 1);
    else posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (options.stderrFd >= 0) posix_spawn_file_actions_adddup2(&actions, options.stderrFd, 2);
    else posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    pid_t child = -1;
    // File actions run in the order they were added, so a descriptor can be copied to a standard
    // stream above and its original closed here.
    for (const int fd : options.closedFds) posix_spawn_file_actions_addclose(&actions, fd);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // With no signals listed the attribute flag stays unset, and the child inherits the mask of
    // the calling thread.
    if (!options.blockedSignals.empty()) {
        sigset_t blocked;
        sigemptyset(&blocked);
        for (const int signalNumber : options.blockedSignals) sigaddset(&blocked, signalNumber);
        posix_spawnattr_setsigmask(&attributes, &blocked);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    }
    // The error comes back as the return value, not in errno. On failure the members below stay as
    // they were, and the object can be used for another try.
    const int rc = ::posix_spawn(&child, path.c_str(), &actions, &attributes, args.data(), env.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    fPid = child;
    fReaped = false;
    // Clears the result of an earlier child: -1 and 0 stand for no exit status and no signal yet.
    fExitStatus = -1;
    fTermSignal = 0;
    return true;
}

// Runs the body in a copy of the test process, where only the calling thread goes on.
bool ChildProcess::fork(const std::function<int()>& body) {
    if (!fReaped) return false;
    const pid_t child = ::fork();
    if (child < 0) return false;
    // The child must never return into the test framework, so an exception is caught and gives
    // status 127. Leaving through _exit skips exit handlers and the flushing of stdio buffers
    // copied from the parent.
    if (child == 0) {
        int status = 127;
        try {
            status = body();
        } catch (...) {
        }
        ::_exit(status);
    }
    fPid = child;
    fReaped = false;
    fExitStatus = -1;
    fTermSignal = 0;
    return true;
}

// An ended child has either an exit status or a signal; the other member keeps the value set at
// the start.
void ChildProcess::record(int status) {
    fReaped = true;
    if (WIFEXITED(status)) fExitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) fTermSignal = WTERMSIG(status);
}

// Asks without blocking, and reaps the child when it has ended, so this query also changes the
// state. A result of 0 from waitpid means that the child still runs.
bool ChildProcess::running() {
    if (fReaped) return false;
    int status = 0;
    const pid_t n = ::waitpid(fPid, &status, WNOHANG);
    if (n == fPid) {
        record(status);
        return false;
    }
    return n == 0;
}

// The child is asked before the clock, so even a timeout of zero takes one look. On a timeout the
// child keeps running.
bool ChildProcess::waitFor(std::chrono::milliseconds timeout) {
    const auto until = Clock::now() + timeout;
    Napper napper;
    while (running()) {
        if (Clock::now() >= until) return false;
        napper.nap();
    }
    return true;
}

// An unreaped child keeps its pid even after it has ended. Once reaped, the number may belong to
// another process, hence the check.
void ChildProcess::signal(int signalNumber) {
    if (!fReaped && fPid > 0) ::kill(fPid, signalNumber);
}

void ChildProcess::kill() {
    if (fReaped || fPid <= 0) return;
    ::kill(fPid, SIGKILL);
    int status = 0;
    // SIGKILL cannot be caught, so this blocking wait ends; only an interruption repeats it. A
    // child that had ended before the signal still reports its own status.
    while (::waitpid(fPid, &status, 0) < 0 && errno == EINTR) {
    }
    record(status);
}

namespace {
// Waits for the descriptor to become readable, up to the time; true once it is.
bool pollReadable(int fd, std::chrono::milliseconds timeout) {
    const auto until = Clock::now() + timeout;
    for (;;) {
        // The rest is worked out anew in each round, so interruptions do not lengthen the wait.
        // The cast drops fractions: with 0.4 ms left it gives 0, and the added millisecond below
        // makes poll sleep instead of spinning.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() < 0) return false;
        struct pollfd ready = {fd, POLLIN, 0};
        const int n = ::poll(&ready, 1, static_cast<int>(left.count()) + 1);
        if (n > 0) return true;
        if (n < 0 && errno != EINTR) return false;
    }
}
} // namespace

FolderChanges::FolderChanges(const std::string& folder, Kinds kinds) {
    const uint32_t mask = kinds == Kinds::ARRIVALS
                              ? IN_CREATE | IN_MOVED_TO
                              : IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ATTRIB;
    // Non-blocking, because FolderChanges::waitFor reads until nothing is left; closed on exec, so
    // that spawned children do not inherit the watch.
    fFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fFd >= 0 && ::inotify_add_watch(fFd, folder.c_str(), mask) < 0) {
        ::close(fFd);
        // A folder that cannot be watched counts like a missing inotify instance: -1 sends waitFor
        // to its timed looks.
        fFd = -1;
    }
}

FolderChanges::~FolderChanges() {
    if (fFd >= 0) ::close(fFd);
}

bool FolderChanges::waitFor(std::chrono::milliseconds timeout, const std::function<bool()>& holds) {
    // Without a watch the state is looked for at a short interval: it lasts once reached, so no look can miss it,
    // and the deadline bounds the looks as it bounds the wait on the watch.
    if (fFd < 0) return waitUntil(timeout, holds);
    const auto until = Clock::now() + timeout;
    for (;;) {
        // Asked after the watch was in place: what changed before it is seen here, a change after it wakes the poll.
        if (holds()) return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() < 0 || !pollReadable(fFd, left)) return false;
        alignas(struct inotify_event) char events[4096];
        // The events only serve to wake the poll, their content is not used. They must be read to
        // the last, or the next poll would return at once without a new change.
        while (::read(fFd, events, sizeof events) > 0) {
        }
    }
}

// Tries only whether an instance can be made, not a watch on a folder. The empty text means that
// it can.
std::string folderWatchRefusal() {
    const int fd = ::inotify_init1(IN_CLOEXEC);
    if (fd < 0) return std::string("no inotify instance can be had (") + std::strerror(errno) + ")";
    ::close(fd);
    return "";
}

FileArrival::FileArrival(const std::string& folder, const std::string& name)
    : fChanges(folder, FolderChanges::Kinds::ARRIVALS),
      fPath(folder + (folder.empty() || folder.back() == '/' ? "" : "/") + name) {}

// A file that is there already ends the wait at once, since the condition is asked before the
// first poll.
bool FileArrival::waitFor(std::chrono::milliseconds timeout) {
    return fChanges.waitFor(timeout, [this]() { return std::filesystem::exists(fPath); });
}

// A pidfd stays tied to this very process, even if its number is later given to another, and the
// process need not be a child of the test.
ProcessEnd::ProcessEnd(pid_t pid) {
    if (pid > 0) fFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

ProcessEnd::~ProcessEnd() {
    if (fFd < 0) return;
    struct pollfd ended = {fFd, POLLIN, 0};
    // A pidfd becomes readable when its process ends, so 0 from a poll that does not wait means
    // that it still runs. It is then killed, and no process followed here outlives its object.
    if (::poll(&ended, 1, 0) == 0) ::syscall(SYS_pidfd_send_signal, fFd, SIGKILL, nullptr, 0);
    ::close(fFd);
}

bool ProcessEnd::waitFor(std::chrono::milliseconds timeout) { return fFd >= 0 && pollReadable(fFd, timeout); }

bool ProcessEnd::signal(int signalNumber) {
    return fFd >= 0 && ::syscall(SYS_pidfd_send_signal, fFd, signalNumber, nullptr, 0) == 0;
}

// A missing or empty file, or one without a leading number, gives 0, for which ProcessEnd opens no
// descriptor.
pid_t pidFileProcess(const std::string& path) {
    const std::string text = fileText(path);
    return static_cast<pid_t>(std::atol(text.c_str()));
}

// With an empty road the script's path becomes the last argument. Otherwise the road's arguments
// take that place and the script arrives on standard input.
bool spawnWithScript(ChildProcess& child, const std::string& program, std::vector<std::string> arguments,
                     const std::string& scriptPath, const std::vector<std::string>& road, ChildProcess::Options options) {
    if (road.empty()) {
        arguments.push_back(scriptPath);
        return child.spawn(program, arguments, options);
    }
    arguments.insert(arguments.end(), road.begin(), road.end());
    // The flag closes only this descriptor on exec; the copy made as the child's standard input
    // stays open. The parent's own can thus be closed as soon as the child is spawned.
    options.stdinFd = ::open(scriptPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (options.stdinFd < 0) return false;
    const bool spawned = child.spawn(program, arguments, options);
    ::close(options.stdinFd);
    return spawned;
}

// Writes all bytes to a pipe whose reader may go away. SIGPIPE is blocked for this thread
// meanwhile, so that a lost reader shows as EPIPE instead of ending the test process.
FeedResult feedChild(int fd, const std::string& bytes) {
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    // A SIGPIPE already pending (not raised here) is left for whoever it was meant for.
    sigset_t pending;
    sigemptyset(&pending);
    const bool pendingBefore = ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    sigset_t previousMask;
    ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &previousMask);
    FeedResult result = FeedResult::WRITTEN;
    // A write may take only a part, so the offset moves by what was taken. Empty input makes no
    // write and counts as WRITTEN.
    for (size_t offset = 0; offset < bytes.size();) {
        const ssize_t written = ::write(fd, bytes.data() + offset, bytes.size() - offset);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            result = written < 0 && errno == EPIPE ? FeedResult::READER_GONE : FeedResult::FAILED;
            break;
        }
        offset += static_cast<size_t>(written);
    }
    if (result == FeedResult::READER_GONE && !pendingBefore) {
        // The failed write raised SIGPIPE for this thread, where it waits blocked: taken here, it never arrives.
        const timespec noWait {0, 0};
        while (::sigtimedwait(&pipeSignal, nullptr, &noWait) < 0 && errno == EINTR) {
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    return result;
}

namespace {
// Whether the id map of this process's user namespace (/proc/self/uid_map or gid_map: "inside outside count" a line)
// maps the id inside it.
bool idIsMapped(const char* mapPath, uint64_t id) {
    std::ifstream map(mapPath);
    uint64_t inside = 0, outside = 0, count = 0;
    while (map >> inside >> outside >> count) {
        // The line "0 100000 65536" maps 65534, the line "0 1000 1" maps only 0. Testing the lower
        // end first keeps the unsigned difference from wrapping.
        if (id >= inside && id - inside < count) return true;
    }
    return false;
}
} // namespace

// Being root is not enough: inside a user namespace the kernel refuses a change to an id that the
// namespace does not map.
bool canActAsAnotherUser() {
    return ::geteuid() == 0 && idIsMapped("/proc/self/uid_map", 65534) && idIsMapped("/proc/self/gid_map", 65534);
}

// The condition is asked before the clock, so at least once, and once more after the last pause.
bool waitUntil(std::chrono::milliseconds timeout, const std::function<bool()>& condition) {
    const auto until = Clock::now() + timeout;
    Napper napper;
    for (;;) {
        if (condition()) return true;
        if (Clock::now() >= until) return false;
        napper.nap();
    }
}

// A file that cannot be opened gives the empty text, the same as an empty file.
std::string fileText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Reads until every writer has closed its end, or until the hang deadline, and then returns what
// has come so far.
std::string readUntilEnd(int fd) {
    const auto until = Clock::now() + kHangDeadline;
    std::string text;
    char buffer[65536];
    while (Clock::now() < until) {
        pollfd entry {fd, POLLIN, 0};
        // Waiting in slices of 100 ms lets the loop look at its deadline even when nothing
        // arrives.
        if (::poll(&entry, 1, 100) <= 0) continue;
        const ssize_t count = ::read(fd, buffer, sizeof(buffer));
        if (count == 0) break;
        if (count < 0) {
            if (errno == EAGAIN || errno == EINTR) continue;
            // Other errors count as the end too, such as EIO from a terminal whose other side is
            // closed.
            break;
        }
        text.append(buffer, static_cast<size_t>(count));
    }
    return text;
}

// Counts without overlap: "aa" is found twice in "aaaa". The part must not be empty, as the search
// moves on by its length.
size_t countOf(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

bool tellsOfTheMachine(const std::string& line) {
    return line.find("WARN ") != std::string::npos && line.find("cannot watch the pipe folder ") != std::string::npos;
}

namespace {
// Where the warning of the machine's limits in `line` begins: at its time stamp, which need not begin the line (a
// warning written to a terminal after the console's prompt follows it on its line); the line's start when no stamp
// stands before the tag.
size_t machineWarningStart(const std::string& line) {
    // "dd-mm-yyyy hh:mm:ss " before the tag.
    static constexpr char kStampShape[] = "00-00-0000 00:00:00 ";
    constexpr size_t kStampLength = sizeof kStampShape - 1;
    const size_t tag = line.find("WARN ");
    // With fewer than 20 characters before the tag no stamp fits. After a prompt of two characters
    // and a stamp the tag stands at 22, and the warning begins at 2.
    if (tag == std::string::npos || tag < kStampLength) return 0;
    const size_t start = tag - kStampLength;
    for (size_t k = 0; k < kStampLength; ++k) {
        const char c = line[start + k];
        // A '0' in the shape accepts any digit; the dashes, colons and blanks must match exactly.
        const bool fits = kStampShape[k] == '0' ? c >= '0' && c <= '9' : c == kStampShape[k];
        if (!fits) return 0;
    }
    return start;
}
} // namespace

std::string withoutMachineWarnings(const std::string& text) {
    std::string kept;
    kept.reserve(text.size());
    for (size_t start = 0; start < text.size();) {
        // Without a further line break find gives npos, and the minimum then makes the end the
        // size of the text, so an unfinished last line is handled too.
        const size_t end = std::min(text.find('\n', start), text.size() - 1) + 1;
        const std::string line = text.substr(start, end - start);
        // What the line holds before the warning stays; the warning goes with its line end.
        kept += tellsOfTheMachine(line) ? line.substr(0, machineWarningStart(line)) : line;
        start = end;
    }
    return kept;
}

// Text is only ever taken out, so a different length means that a warning was there.
bool toldOfTheMachine(const std::string& text) { return withoutMachineWarnings(text).size() != text.size(); }

size_t runWarnings(const std::string& log) { return countOf(withoutMachineWarnings(log), "WARN "); }

std::string coordinatorDataFolder() {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    return std::string(dataHome ? dataHome : "") + "/net.quorvalen/";
}

bool serverPipePublished(const std::string& shortName) {
    const std::string pipe = coordinatorDataFolder() + "NamedPipes/net.quorvalen.coordinator." + shortName;
    return waitUntil(kHangDeadline, [&pipe]() { return std::filesystem::exists(pipe); });
}

// The pipe is waited for only if the spawn succeeded. When it does not appear in time the server
// may still run, and stays in the caller's ChildProcess.
bool startPublishedServer(ChildProcess& server, const std::string& program, const std::string& shortName,
                          const std::string& folder) {
    ChildProcess::Options options;
    options.stdoutPath = folder + shortName + ".out";
    options.stderrPath = folder + shortName + ".err";
    return server.spawn(program, {"-N", shortName, "-s"}, options) && serverPipePublished(shortName);
}

void writeCoordinatorConfig(const std::string& extra) {
    const std::string folder = coordinatorDataFolder() + "SysConfig";
    std::filesystem::create_directories(folder);
    const std::string quiet = std::to_string(kHangDeadlineMicroseconds / 2);
    // Replaces an existing file. The extra text follows directly in the [config] section, so plain
    // lines in it become settings there.
    std::ofstream(folder + "/config.ini") << "[config]\n"
                                             "delayQuitMicroseconds = " << quiet << "\n"
                                             "remoteTimeoutMicroseconds = " << quiet << "\n"
                                          << extra;
}

namespace {
// The number after `key` on its line of /proc/<pid>/status; -1 when unreadable.
long long statusNumber(pid_t pid, const std::string& key) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        // The key must begin the line, which keeps "voluntary_ctxt_switches:" from matching the
        // nonvoluntary line. The conversion skips the blanks before the number and stops at a unit
        // such as kB.
        if (line.rfind(key, 0) == 0) return std::atoll(line.c_str() + key.size());
    }
    return -1;
}
} // namespace

long long unwatchedScans(std::chrono::milliseconds window) {
    const std::chrono::microseconds interval {Qvl::CoordinatorSettings().scanActiveSiblingsIntervalMicroseconds};
    // The division drops the rest, and the one added covers it: a window of 1,000 ms at an
    // interval of 300 ms gives 3 + 1 = 4.
    return window / interval + 1;
}

long long voluntarySwitches(pid_t pid) { return statusNumber(pid, "voluntary_ctxt_switches:"); }

long residentKiB(pid_t pid) { return static_cast<long>(statusNumber(pid, "VmRSS:")); }

long peakResidentKiB(pid_t pid) { return static_cast<long>(statusNumber(pid, "VmHWM:")); }

// Recognises an inotify instance by the link text of an open descriptor. The error codes keep a
// process or descriptor that vanishes meanwhile from throwing; a folder that cannot be read gives
// false.
bool holdsFolderWatch(pid_t pid) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        std::error_code linkError;
        if (std::filesystem::read_symlink(entry.path(), linkError).string() == "anon_inode:inotify") return true;
    }
    return false;
}

long long readCalls(pid_t pid) {
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    for (std::string line; std::getline(io, line);) {
        if (line.rfind("syscr:", 0) == 0) return std::atoll(line.c_str() + 6);
    }
    return -1;
}

// The clock is read before the first count and after the second, so the intervals span at least
// the time in which the reads were counted. If either count is unreadable, reads keeps its initial
// value.
WindowReads readCallsOverAWindow(pid_t pid, std::chrono::microseconds interval) {
    WindowReads window;
    const auto from = std::chrono::steady_clock::now();
    const long long before = readCalls(pid);
    if (before < 0) return window;
    measurementWindow();
    const long long after = readCalls(pid);
    window.intervals = (std::chrono::steady_clock::now() - from) / interval + 1;
    if (after >= 0) window.reads = after - before;
    return window;
}

long long processorTicks(pid_t pid) {
    const std::string stat = fileText("/proc/" + std::to_string(pid) + "/stat");
    // The command name may hold blanks; the fields after it are counted from its closing parenthesis.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    long long utime = -1;
    long long stime = -1;
    // Process id and command name are fields 1 and 2, so the first one read here is 3. Fields 14
    // and 15 hold the user and system time in clock ticks.
    for (int index = 3; fields >> field; ++index) {
        if (index == 14) utime = std::atoll(field.c_str());
        if (index == 15) {
            stime = std::atoll(field.c_str());
            break;
        }
    }
    return utime < 0 || stime < 0 ? -1 : utime + stime;
}

CpuWindow::CpuWindow(pid_t pid) : fPid(pid), fTicks(processorTicks(pid)), fStart(Clock::now()) {}

// Gives processor seconds per elapsed second: 50 ticks at 100 a second over one second are 0.5.
// Several busy threads can bring it above 1.
double CpuWindow::share() const {
    const double seconds = std::chrono::duration<double>(Clock::now() - fStart).count();
    return static_cast<double>(processorTicks(fPid) - fTicks) / static_cast<double>(::sysconf(_SC_CLK_TCK)) / seconds;
}

void measurementWindow() { std::this_thread::sleep_for(std::chrono::milliseconds(stressSize(1000, 500))); }

} // namespace QvlTesting
