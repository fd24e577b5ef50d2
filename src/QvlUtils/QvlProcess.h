// Process control: this process's id, whether a process id names a running process (or the one holding a
// coordinator's pid file), and the launch of a detached program from a list of launch arguments, remembered by them.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Qvl {

// Launch arguments: the first is the executable's path; each later one is split at runs of blanks into
// arguments of their own (quotes are plain characters), as a command line would be.
class Process {
public:
    static bool init(bool isEmbedded);
    static uint32_t getCurrentProcessId();
    // False for ids outside 1 .. INT32_MAX (a pid file's "-1" must never reach kill(-1, 0)), for ended
    // processes and for zombies; a child this process launched is reaped first.
    static bool isRunning(int64_t processId);
    // Running, of this user, and holding the lock of the file at the path (Platform::processHoldsFileLock): the
    // coordinator that published its pid file there and keeps it for its run (also while it ends, until it lets
    // go), whichever build or copy of the program it runs. Neither a process that only has the file open (and
    // may have written its own id in it) nor one that inherited the id of one that ended holds it.
    static bool holdsFileLock(int64_t processId, const std::string& path);
    // Each argument in double quotes, separated by one blank.
    static std::string makeCommandLineKey(const std::vector<std::string>& launchArgs);
    // The running process launched here with the same arguments, else 0 (an ended one is forgotten). The
    // arguments are a launch line: a caller with none has nothing launched to ask after (a failed check).
    static uint32_t getProcessId(const std::vector<std::string>& launchArgs);
    // The first process whose executable file name equals the name, compared in lower case; else 0.
    static uint32_t getProcessId(const std::string& executableName);
    // Launches the program unless one launched with the same arguments still runs (its id is returned
    // then); deletes the pid file first. Returns at once; 0 on failure.
    static uint32_t launchProcess(const std::vector<std::string>& launchArgs, const std::string& pidFilePath);
    // Reaps the launched children that have ended.
    static void reapChildren();
    // Ends the process launched with these arguments when it still runs (SIGTERM, up to `graceMicroseconds`,
    // then SIGKILL, with `beforeKill` called with its id just before the kill) and reaps it; one that has ended is
    // reaped, and one that is ending by itself is given up to `settleMicroseconds` to end before the signal. True
    // when it was still running.
    static bool endLaunchedProcess(const std::vector<std::string>& launchArgs, int64_t graceMicroseconds,
                                   int64_t settleMicroseconds = 0,
                                   const std::function<void(int64_t)>& beforeKill = nullptr);
    // The same for every process launched here and not reaped yet; the number still running.
    static size_t endLaunchedProcesses(int64_t graceMicroseconds);

    // Forgets the launched processes (tests).
    static void resetForTests();

private:
    // Ends the child when it still runs (after the settle time, a grace period, then killed) and reaps it; false
    // when it had ended.
    static bool endIfRunning(int64_t pid, int64_t graceMicroseconds, int64_t settleMicroseconds = 0,
                             const std::function<void(int64_t)>& beforeKill = nullptr);
    static std::unordered_map<std::string, uint32_t> fLaunchedProcessIds;
    // Launched children not reaped yet.
    static std::unordered_set<int64_t> fUnreapedChildren;
};

} // namespace Qvl
