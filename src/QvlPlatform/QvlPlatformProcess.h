// Processes of the Linux platform layer: starting a detached program from an argument vector, reaping
// children, what /proc tells about another process (alive, zombie, user, executable, parent), a descriptor that
// tells of another process's end, and a process held by a pidfd, to be ended.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Qvl::Platform {

// Starts the program at `path` with `argv` (argv[0] included) and this process's environment, never through
// a shell: standard input, output and error are /dev/null, the child leads a new session, every signal has
// its default action and none is blocked, and no descriptor other than 0, 1 and 2 is passed on. Returns 0
// and the child's id, or the errno value of the failed start. Does not wait for the child.
int spawnDetached(const std::string& path, const std::vector<std::string>& argv, int64_t& pid);

enum class ChildStatus { Running, Ended, NotAChild };
// waitpid without waiting: Ended when the child had ended and is now reaped, Running when it has not
// ended, NotAChild when the id is no child of this process (any more).
ChildStatus reapChild(int64_t pid);
// Ends a child of this process and reaps it: nothing more when it has ended already; else, after up to
// `settleMicroseconds` for it to end by itself (a child that is ending already), SIGTERM (and SIGCONT, so that a
// stopped child takes it), up to `graceMicroseconds` for it to end, then SIGKILL and a wait for its end.
// `beforeKill`, when given, is called with the id just before SIGKILL, while the child still runs. False when the
// id is no child of this process.
bool endChild(int64_t pid, int64_t graceMicroseconds, int64_t settleMicroseconds = 0,
              const std::function<void(int64_t)>& beforeKill = nullptr);

// kill(pid, 0): true when a process of that id exists, also one of another user (EPERM). The caller keeps
// the id in 1 .. INT32_MAX.
bool processExists(int64_t pid);
// True when /proc/<pid>/stat shows the process as ended but not yet reaped (state Z or X).
bool isZombieProcess(int64_t pid);
// When the process started, in clock ticks since the machine started (/proc/<pid>/stat): with its id, it tells that
// process from a later one that took the id after it ended.
bool processStartTime(int64_t pid, uint64_t& ticks);
// The real user id of the process, from /proc/<pid>/status.
bool processUserId(int64_t pid, uint32_t& uid);
// The program file of the process, from /proc/<pid>/exe, without the " (deleted)" mark of a replaced file.
bool processExecutable(int64_t pid, std::string& path);
// The ids of every process in /proc, in the order listed there.
bool listProcessIds(std::vector<int64_t>& pids);
// A close-on-exec descriptor that stands for the process of that id (a pidfd): it becomes readable once the
// process has ended, and stays so, and it names that very process also when another one takes the id later. 0, or
// the errno value: ESRCH when no process has that id, ENOSYS (or EPERM) where the kernel offers none, EMFILE when
// the descriptor would take one of the last half of those this process may open, which are kept for its
// connections (a caller without the descriptor looks at the process instead).
int openProcessHandle(int64_t pid, int& fd);
// A process that need not be a child of this one, held from the moment it is taken (a pidfd): a signal sent
// through it reaches that process, never one that took its id after it ended, and its end is seen without a look
// at its id. Movable, not copyable; let go of when it goes.
class HeldProcess {
public:
    HeldProcess() = default;
    // Takes the process of that id; holds nothing when none runs under it (an ended one that is not reaped yet
    // is taken, and has ended).
    explicit HeldProcess(int64_t pid);
    HeldProcess(HeldProcess&& other) noexcept;
    HeldProcess& operator=(HeldProcess&& other) noexcept;
    HeldProcess(const HeldProcess&) = delete;
    HeldProcess& operator=(const HeldProcess&) = delete;
    ~HeldProcess() { release(); }

    // The running process of that id, taken only when it is a child of `parentPid`: that parent is known to run
    // and so cannot have let go of a child of that id that it has not reaped. Nothing is held else (also when the
    // process ends while it is looked at).
    static HeldProcess childOf(int64_t pid, int64_t parentPid);

    bool isHeld() const { return fFd >= 0; }
    // True once the held process has ended, and when nothing is held.
    bool hasEnded() const;
    // Ends the held process: nothing when it has ended; else SIGTERM (and SIGCONT, so that a stopped process takes
    // it), up to `graceMicroseconds` for its end, then SIGKILL and a wait for its end. True once it has ended.
    bool end(int64_t graceMicroseconds);
    // Lets go of the process.
    void release();

private:
    // Waits up to the time for the end (for good when it is negative); true once it has ended.
    bool waitForEnd(int64_t microseconds) const;

    int fFd = -1;
};
} // namespace Qvl::Platform
