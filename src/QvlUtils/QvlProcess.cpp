// Process control over the platform layer's process functions.
#include "QvlUtils/QvlProcess.h"

#include <climits>

#include "QvlLogger/QvlCheck.h"
#include "QvlPlatform/QvlPlatformEnv.h"
#include "QvlPlatform/QvlPlatformLock.h"
#include "QvlPlatform/QvlPlatformProcess.h"
#include "QvlUtils/QvlDirs.h"
#include "QvlUtils/QvlUtils.h"

namespace Qvl {

// Launches, finds and ends processes, with two shared records: the process id last launched for
// each command line, and the children whose exit has not been collected yet. A launch fills both,
// and asking for the same command line again returns the running process instead of starting a
// second. Collecting a child's exit frees its id for reuse by the system, so the id must leave the
// set of children at that point. The ending functions act only on ids still in that set.
std::unordered_map<std::string, uint32_t> Process::fLaunchedProcessIds;
std::unordered_set<int64_t> Process::fUnreapedChildren;

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The path without the " (deleted)" mark of a replaced file.
bool executableOf(int64_t pid, std::string& path) { return Platform::processExecutable(pid, path); }

} // namespace

bool Process::init(bool /*isEmbedded*/) { return true; }

uint32_t Process::getCurrentProcessId() { return static_cast<uint32_t>(Platform::currentProcessId()); }

bool Process::isRunning(int64_t processId) {
    if (processId <= 0 || processId > INT32_MAX) return false;
    const auto child = fUnreapedChildren.find(processId);
    // Asking about a child also collects its exit if it has ended. It is then forgotten at once,
    // so a later process with the same id is not taken for it.
    if (child != fUnreapedChildren.end() && Platform::reapChild(processId) != Platform::ChildStatus::Running) {
        fUnreapedChildren.erase(child);
        return false;
    }
    // A process that has ended but was not yet collected by its parent still exists for the
    // system, so zombies are ruled out separately.
    return Platform::processExists(processId) && !Platform::isZombieProcess(processId);
}

bool Process::holdsFileLock(int64_t processId, const std::string& path) {
    if (!isRunning(processId)) return false;
    uint32_t uid = 0;
    // The owner is compared first, so a process of another user gives false without its locks
    // being looked at.
    return Platform::processUserId(processId, uid) && uid == Platform::currentUserId() &&
           Platform::processHoldsFileLock(processId, path);
}

// Quoting keeps the argument boundaries in the key: {a, "b c"} gives "a" "b c", while {a, b, c}
// gives "a" "b" "c". They count as different launches although launchProcess splits both into the
// same arguments.
std::string Process::makeCommandLineKey(const std::vector<std::string>& launchArgs) {
    std::string key;
    for (const std::string& arg : launchArgs) {
        if (!key.empty()) key += ' ';
        key += '"';
        key += arg;
        key += '"';
    }
    return key;
}

uint32_t Process::getProcessId(const std::vector<std::string>& launchArgs) {
    uint32_t retVal = 0;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(launchArgs.size() > 0);
        const auto found = fLaunchedProcessIds.find(makeCommandLineKey(launchArgs));
        if (found == fLaunchedProcessIds.end()) QVL_LEAVE
        if (isRunning(found->second)) {
            retVal = found->second;
            QVL_LEAVE
        }
        // The recorded process has ended, so the entry goes and the next launch of this command
        // line starts a new one.
        fLaunchedProcessIds.erase(found);
    QVL_BLOCK_END
    return retVal;
}

uint32_t Process::getProcessId(const std::string& executableName) {
    uint32_t retVal = 0;
    QVL_BLOCK_BEGIN
        std::vector<int64_t> pids;
        VERIFY(Platform::listProcessIds(pids));
        const std::string wanted = Utils::toLower(executableName);
        for (const int64_t pid : pids) {
            std::string path;
            if (pid <= 0 || pid > INT32_MAX || !executableOf(pid, path)) continue;
            // Only the last path segment counts, in any letter case: /opt/Tool matches "tool". The
            // first match in list order wins, whoever launched it.
            if (Utils::toLower(Dirs::getPathSegmentFromRight(path, 0, Dirs::PATH_SEPARATOR)) == wanted) {
                retVal = static_cast<uint32_t>(pid);
                break;
            }
        }
    QVL_BLOCK_END
    return retVal;
}

uint32_t Process::launchProcess(const std::vector<std::string>& launchArgs, const std::string& pidFilePath) {
    uint32_t retVal = 0;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(! launchArgs.empty());
        const std::string& processPath = launchArgs[0];
        SANITY_CHECK(Dirs::fileExists(processPath));
        const uint32_t running = getProcessId(launchArgs);
        if (running != 0) {
            retVal = running;
            QVL_LEAVE
        }
        // Removed only once no running process was found, since that one may still need its file,
        // and before the spawn, so an old file is not mistaken for one from the new process.
        if (!pidFilePath.empty()) Dirs::rmFile(pidFilePath);
        // The program path goes in whole, so blanks in it survive. The other arguments are split
        // at blanks below.
        std::vector<std::string> argv {processPath};
        for (size_t i = 1; i < launchArgs.size(); ++i) {
            const std::string& arg = launchArgs[i];
            size_t at = 0;
            while (at < arg.size()) {
                while (at < arg.size() && isBlank(arg[at])) ++at;
                const size_t start = at;
                while (at < arg.size() && !isBlank(arg[at])) ++at;
                // For "-p  80" this adds "-p" (0 to 2) and "80" (4 to 6). After trailing blanks
                // start equals at, so no empty argument is added.
                if (at > start) argv.emplace_back(arg, start, at - start);
            }
        }
        // Started by its path, never looked up on PATH or through a shell.
        const std::string absolutePath = Dirs::fullPath(processPath, Dirs::PATH_SEPARATOR);
        int64_t pid = 0;
        const int spawnResult = Platform::spawnDetached(absolutePath, argv, pid);
        const bool createProcessResult = spawnResult == 0 && pid > 0 && pid <= INT32_MAX;
        SANITY_CHECK(createProcessResult);
        fUnreapedChildren.insert(pid);
        fLaunchedProcessIds[makeCommandLineKey(launchArgs)] = static_cast<uint32_t>(pid);
        LOG_NOTE(Utils::stringFormat("launched %s, processId = %ul", processPath.c_str(), static_cast<unsigned>(pid)));
        retVal = static_cast<uint32_t>(pid);
    QVL_BLOCK_END
    return retVal;
}

void Process::reapChildren() {
    for (auto it = fUnreapedChildren.begin(); it != fUnreapedChildren.end();) {
        // erase returns the next element, so the iterator advances in the other branch only.
        if (Platform::reapChild(*it) != Platform::ChildStatus::Running) it = fUnreapedChildren.erase(it);
        else ++it;
    }
}

// The id must belong to a child not yet collected. One that has already ended is collected here
// and gives false, so no attempt is made to end it.
bool Process::endIfRunning(int64_t pid, int64_t graceMicroseconds, int64_t settleMicroseconds,
                           const std::function<void(int64_t)>& beforeKill) {
    if (Platform::reapChild(pid) != Platform::ChildStatus::Running) return false;
    LOG_NOTE(Utils::stringFormat("ending launched process %ld", static_cast<long>(pid)));
    Platform::endChild(pid, graceMicroseconds, settleMicroseconds, beforeKill);
    return true;
}

bool Process::endLaunchedProcess(const std::vector<std::string>& launchArgs, int64_t graceMicroseconds,
                                 int64_t settleMicroseconds, const std::function<void(int64_t)>& beforeKill) {
    const auto found = fLaunchedProcessIds.find(makeCommandLineKey(launchArgs));
    if (found == fLaunchedProcessIds.end()) return false;
    // Copied out first, because the erase below invalidates the iterator.
    const int64_t pid = found->second;
    fLaunchedProcessIds.erase(found);
    // An id no longer among the children has been collected and may belong to a stranger by now,
    // so it is left alone.
    return fUnreapedChildren.erase(pid) != 0 && endIfRunning(pid, graceMicroseconds, settleMicroseconds, beforeKill);
}

// Ends the children one after another and returns how many were still running when their turn
// came. The set is emptied after the loop, as erasing inside it would break the iteration.
size_t Process::endLaunchedProcesses(int64_t graceMicroseconds) {
    size_t running = 0;
    for (const int64_t pid : fUnreapedChildren) {
        if (endIfRunning(pid, graceMicroseconds)) ++running;
    }
    fUnreapedChildren.clear();
    fLaunchedProcessIds.clear();
    return running;
}

// Children still running are not ended and stay in the set for later collection, but their command
// lines are forgotten, so the same launch starts a new process.
void Process::resetForTests() {
    reapChildren();
    fLaunchedProcessIds.clear();
}

} // namespace Qvl
