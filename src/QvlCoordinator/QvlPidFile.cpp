// The pid file: the claim under the folder lock, the publication of this process's own file and its keeping while
// it runs, the holder of another one (the process that holds its lock) and the removal of a stale one, and the
// check that the own file still names this process.
#include "QvlCoordinator/QvlPidFile.h"

#include <algorithm>
#include <array>
#include <functional>
#include <utility>
#include <vector>

#include "QvlCoordinator/QvlInternalCoordinator.h"
#include "QvlLogger/QvlCheck.h"
#include "QvlPlatform/QvlPlatformFiles.h"
#include "QvlPlatform/QvlPlatformProcess.h"
#include "QvlPlatform/QvlPlatformSocket.h"
#include "QvlPlatform/QvlPlatformTerminal.h"
#include "QvlUtils/QvlDirs.h"
#include "QvlUtils/QvlProcess.h"
#include "QvlUtils/QvlUtils.h"

namespace Qvl {

namespace {

// How long a change of a pid file waits for the session data folder's lock while another process holds it and nothing
// in the folder changes: a coordinator holds it for a few file operations, so a process that holds it this long has
// been stopped (Ctrl-Z) or hangs.
constexpr int64_t kFolderLockPatienceMicroseconds = 3000000;

// Holds the session data folder locked for the life of one check or change of a pid file.
class SessionFolderLock {
public:
    // `patienceMicroseconds`: how long a lock that another process holds is waited for (Platform::lockFolder; 0
    // tries once). `tell`: a failure other than that wait and a termination signal is logged.
    SessionFolderLock(const std::string& folderPath, int64_t patienceMicroseconds, bool tell = true)
        : fFolderPath(folderPath) {
        fError = folderPath.empty() ? ENOENT : Platform::lockFolder(folderPath, 0, fFd);
        if (fError == ETIMEDOUT && patienceMicroseconds > 0) {
            LOG_NOTE(Utils::stringFormat("the session data folder %s is locked by another process: waiting for it",
                                         folderPath.c_str()));
            fError = Platform::lockFolder(folderPath, patienceMicroseconds, fFd);
        }
        if (tell && fError != 0 && !isHeldByAnother() && !isCancelled()) {
            LOG_ERROR(Utils::stringFormat("cannot lock the session data folder %s: %s", folderPath.c_str(),
                                          describeFailure().c_str()));
        }
    }
    ~SessionFolderLock() { Platform::unlockFolder(fFd); }
    SessionFolderLock(const SessionFolderLock&) = delete;
    SessionFolderLock& operator=(const SessionFolderLock&) = delete;
    bool isHeld() const { return fError == 0; }
    // Another process held it for the whole patience.
    bool isHeldByAnother() const { return fError == ETIMEDOUT; }
    // A termination signal has come: the run ends for it, and says nothing of the lock.
    bool isCancelled() const { return fError == ECANCELED; }
    // Why it is not held: the process that held it, and for how long, or the system's reason.
    std::string describeFailure() const {
        if (!isHeldByAnother()) return Platform::errorText(fError);
        const int64_t taker = holder();
        std::string executable;
        const std::string named =
            taker > 0 && Platform::processExecutable(taker, executable) ? " (" + executable + ")" : std::string();
        const std::string process =
            taker > 0 ? "process " + std::to_string(taker) + named : std::string("another process");
        return Utils::stringFormat("%s has held its lock for %lld s", process.c_str(),
                                   static_cast<long long>(kFolderLockPatienceMicroseconds / 1000000));
    }
    // The process that held it for the whole patience, looked up in the table of locks when first asked; 0 when
    // none is found.
    int64_t holder() const {
        if (isHeldByAnother() && fHolder < 0) fHolder = Platform::folderLockHolder(fFolderPath);
        return std::max<int64_t>(fHolder, 0);
    }

private:
    std::string fFolderPath;
    int fFd = -1;
    int fError = 0;
    // -1 until looked up.
    mutable int64_t fHolder = -1;
};

// The process id a pid file names: its trimmed text as a number, 0 when unreadable or not a number.
int64_t readPublishedPid(const std::string& path) {
    return Utils::stringToInt(Utils::trim(Dirs::readFile(path)));
}

// The processes found holding pid files of late, by the hash of the path: where a file no longer names its holder
// (another process rewrote it in place), the one found before is asked first. A few are kept, the oldest replaced.
struct FoundHolder {
    size_t pathHash = 0;
    int64_t processId = 0;
};
std::array<FoundHolder, 16> sFoundHolders;
size_t sNextFoundHolder = 0;

FoundHolder* foundHolderOf(size_t pathHash) {
    for (FoundHolder& found : sFoundHolders) {
        if (found.processId != 0 && found.pathHash == pathHash) return &found;
    }
    return nullptr;
}

int64_t noteHolder(const std::string& path, int64_t processId) {
    const size_t pathHash = std::hash<std::string>{}(path);
    FoundHolder* found = foundHolderOf(pathHash);
    if (found == nullptr) {
        found = &sFoundHolders[sNextFoundHolder];
        sNextFoundHolder = (sNextFoundHolder + 1) % sFoundHolders.size();
    }
    *found = FoundHolder{pathHash, processId};
    return processId;
}

// A process other than the one the locked file at the path names (`named`) that holds it: the one found holding it
// before, else one the system's table of locks shows; 0 when none is found. Reading the table holds every lock of the
// machine up for a moment, so it is read only when the holder found before has let go, and it is read a few pages
// at a time: an entry can slip past a reading while other processes take and let go of locks, so it is read again
// before the holder is given up.
int64_t otherLockHolder(const std::string& path, int64_t named) {
    const FoundHolder* before = foundHolderOf(std::hash<std::string>{}(path));
    if (before != nullptr && before->processId != named && PidFile::isHeldBy(path, before->processId)) {
        return before->processId;
    }
    std::vector<int64_t> takers;
    for (int reading = 0; reading < 3; ++reading) {
        if (!Platform::fileLockTakers(path, takers)) return 0;
        for (const int64_t taker : takers) {
            if (taker != named && PidFile::isHeldBy(path, taker)) return noteHolder(path, taker);
        }
    }
    return 0;
}

// This process's id as it writes it in its pid file.
std::string ownText() { return std::to_string(Process::getCurrentProcessId()); }

} // namespace

PidFile::PidFile(PidFile&& other) noexcept
    : fFd(std::exchange(other.fFd, -1)),
      fIdentity(other.fIdentity),
      fIdentityKnown(other.fIdentityKnown),
      fVerdict(other.fVerdict) {}

PidFile& PidFile::operator=(PidFile&& other) noexcept {
    if (this != &other) {
        close();
        fFd = std::exchange(other.fFd, -1);
        fIdentity = other.fIdentity;
        fIdentityKnown = other.fIdentityKnown;
        fVerdict = other.fVerdict;
    }
    return *this;
}

PidFile::Claim PidFile::claim(const std::string& folderPath, const std::string& path, int64_t& holder,
                              std::string& fault) {
    holder = 0;
    fault.clear();
    const SessionFolderLock folderLock(folderPath, kFolderLockPatienceMicroseconds);
    if (folderLock.isCancelled()) return Claim::CANCELLED;
    if (folderLock.isHeldByAnother()) {
        holder = folderLock.holder();
        fault = Utils::stringFormat("the session data folder %s cannot be locked: %s", folderPath.c_str(),
                                    folderLock.describeFailure().c_str());
        return Claim::FOLDER_LOCKED;
    }
    if (!folderLock.isHeld()) return Claim::FAILED;
    bool locked = false;
    const int error = Platform::isFileLocked(path, locked);
    if (error != 0) {
        LOG_ERROR(Utils::stringFormat("cannot examine the pid file %s: %s", path.c_str(),
                                      Platform::errorText(error).c_str()));
        return Claim::FAILED;
    }
    // A file nobody holds is stale, and is replaced below.
    if (locked) {
        holder = lockHolder(path);
        LOG_NOTE(Utils::stringFormat("processId = %lld", static_cast<long long>(holder)));
        return Claim::HELD;
    }
    return publish(path) ? Claim::CLAIMED : Claim::FAILED;
}

int64_t PidFile::findHolder(const std::string& folderPath, const std::string& path) {
    // The process the file names, when that one holds it: one read of the file and a look at that process.
    const int64_t named = readPublishedPid(path);
    if (isHeldBy(path, named)) return noteHolder(path, named);
    bool locked = false;
    if (Platform::isFileLocked(path, locked) != 0) return 0;
    // Rewritten in place by another process, or replaced since it was read: the lock tells who holds it.
    if (locked) return otherLockHolder(path, named);
    if (!Dirs::fileExists(path)) return 0;
    // Checked again under the folder lock: a coordinator that publishes its file meanwhile keeps it. A stale file
    // harms nobody, so a lock held by another process is not waited for: the next look removes it.
    const SessionFolderLock folderLock(folderPath, 0);
    if (folderLock.isHeld() && Platform::isFileLocked(path, locked) == 0 && !locked) Platform::removeFile(path);
    return 0;
}

bool PidFile::isHeldBy(const std::string& path, int64_t processId) {
    return Process::holdsFileLock(processId, path);
}

int64_t PidFile::lockHolder(const std::string& path) {
    const int64_t named = readPublishedPid(path);
    if (isHeldBy(path, named)) return named;
    const int64_t other = otherLockHolder(path, named);
    return other != 0 ? other : named;
}

int PidFile::write(const std::string& path) {
    int fd = -1;
    const int error = Platform::publishLockedFile(path, ownText(), InternalCoordinator::PRIVATE_FILE_MODE, fd);
    if (error != 0) return error;
    Platform::closeDescriptor(fFd);
    fFd = fd;
    fIdentityKnown = Platform::fileIdentity(path, fIdentity);
    fVerdict = true;
    return 0;
}

bool PidFile::publish(const std::string& path) {
    const int error = write(path);
    if (error != 0) {
        LOG_ERROR(Utils::stringFormat("cannot write the pid file %s: %s", path.c_str(),
                                      Platform::errorText(error).c_str()));
    }
    return error == 0;
}

bool PidFile::keep(const std::string& folderPath, const std::string& path, const std::string& coordinatorName,
                   std::string& fault) {
    if (fFd < 0 || (Platform::isSameFile(fFd, path) && namesThisProcess())) return true;
    // Under the folder lock, as a claim: a coordinator of the same name that starts meanwhile either finds the file
    // written again and held, or has claimed it first, and then it stays its own.
    const SessionFolderLock folderLock(folderPath, kFolderLockPatienceMicroseconds, false);
    // The run ends for a signal that came meanwhile; its file goes with it.
    if (folderLock.isCancelled()) return true;
    if (!folderLock.isHeld()) {
        fault = Utils::stringFormat("coordinator %s ends: its pid file %s has gone or names another process, and the "
                                    "session data folder cannot be locked to write it again: %s",
                                    coordinatorName.c_str(), path.c_str(), folderLock.describeFailure().c_str());
        return false;
    }
    // The file held, rewritten in place, is still this process's to write anew; another one is not while another
    // process holds it.
    bool locked = false;
    if (!Platform::isSameFile(fFd, path) && Platform::isFileLocked(path, locked) == 0 && locked) {
        fault = Utils::stringFormat("coordinator %s ends: its pid file %s is held by process %lld, a coordinator of "
                                    "the same name that has claimed it",
                                    coordinatorName.c_str(), path.c_str(), static_cast<long long>(lockHolder(path)));
        return false;
    }
    const int error = write(path);
    if (error == 0) {
        LOG_NOTE(Utils::stringFormat("pid file %s written again", path.c_str()));
        return true;
    }
    // Something else in its place (a folder) is named; a file there is not what failed.
    const std::string occupant = Dirs::fileExists(path) ? std::string() : Platform::describeEntry(path);
    if (occupant.empty()) {
        fault = Utils::stringFormat("coordinator %s ends: its pid file %s cannot be written again: %s",
                                    coordinatorName.c_str(), path.c_str(), Platform::errorText(error).c_str());
    } else {
        fault = Utils::stringFormat("coordinator %s ends: its pid file %s is %s", coordinatorName.c_str(),
                                    path.c_str(), occupant.c_str());
    }
    return false;
}

void PidFile::remove(const std::string& folderPath, const std::string& path) {
    if (fFd < 0) return;
    {
        // Once a termination signal has come the lock is tried once (the run ends at once); a file that cannot be
        // removed is left behind, which nobody holds once this process has let go of it: the next look at it
        // removes it as stale.
        const SessionFolderLock folderLock(folderPath, kFolderLockPatienceMicroseconds);
        if (folderLock.isHeldByAnother()) {
            LOG_WARNING(Utils::stringFormat("pid file %s left behind: %s", path.c_str(),
                                            folderLock.describeFailure().c_str()));
        }
        // Another coordinator may have taken the name over since: its file stays.
        if (folderLock.isHeld() && Platform::isSameFile(fFd, path)) Platform::removeFile(path);
    }
    close();
}

bool PidFile::namesThisProcess() const {
    const std::string own = ownText();
    // One byte more than it wrote: a file that says more is not what it wrote.
    std::string text;
    return Platform::readOpenFile(fFd, own.size() + 1, text) && text == own;
}

void PidFile::close() {
    Platform::closeDescriptor(fFd);
    fFd = -1;
    fIdentityKnown = false;
}

bool PidFile::verify(const std::string& path) {
    Platform::FileIdentity identity;
    if (!Platform::fileIdentity(path, identity)) {
        fIdentityKnown = false;
        return false;
    }
    // One stat a call; the file is read only when it changed since it was last read.
    if (fIdentityKnown && identity == fIdentity) return fVerdict;
    fIdentity = identity;
    fIdentityKnown = true;
    fVerdict = readPublishedPid(path) == static_cast<int64_t>(Process::getCurrentProcessId());
    return fVerdict;
}

bool PidFile::verifyWhenDue(const std::string& path, int64_t intervalMicroseconds) {
    if (TaskClock::dueAndRearm(fNextVerify, intervalMicroseconds)) fLastAnswer = verify(path);
    return fLastAnswer;
}

} // namespace Qvl
