// Processes of the Linux platform layer: starting a detached program from an argument vector, reaping
// children, what /proc tells about another process (alive, zombie, user, executable), and a descriptor that tells
// of another process's end.
#pragma once
#include <cstdint>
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
// `settleMicroseconds` for it to end by itself (a child that is ending already), SIGTERM, up to
// `graceMicroseconds` for it to end, then SIGKILL and a wait for its end. False when the id is no child of
// this process.
bool endChild(int64_t pid, int64_t graceMicroseconds, int64_t settleMicroseconds = 0);

// kill(pid, 0): true when a process of that id exists, also one of another user (EPERM). The caller keeps
// the id in 1 .. INT32_MAX.
bool processExists(int64_t pid);
// True when /proc/<pid>/stat shows the process as ended but not yet reaped (state Z or X).
bool isZombieProcess(int64_t pid);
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
} // namespace Qvl::Platform
