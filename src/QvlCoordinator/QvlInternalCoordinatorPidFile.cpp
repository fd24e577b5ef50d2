// The pid file, which publishes the process that owns a coordinator name. It is written and removed only
// under a short lock of the session data folder; its writer keeps it open and locked for the whole run, so a
// pid file that nobody holds locked is stale, whatever process id it names (a reboot, a reused id).
#include "QvlCoordinator/QvlInternalCoordinator.h"

#include "QvlLogger/QvlCheck.h"
#include "QvlPlatform/QvlPlatformFiles.h"
#include "QvlPlatform/QvlPlatformLock.h"
#include "QvlPlatform/QvlPlatformSocket.h"
#include "QvlPlatform/QvlPlatformTerminal.h"
#include "QvlUtils/QvlDirs.h"
#include "QvlUtils/QvlProcess.h"
#include "QvlUtils/QvlUtils.h"

namespace Qvl {

namespace {

// Holds the session data folder locked for the life of one check or change of a pid file.
class SessionFolderLock {
public:
    explicit SessionFolderLock(const std::string& folderPath) {
        fError = folderPath.empty() ? ENOENT : Platform::lockFolder(folderPath, fFd);
        if (fError != 0) {
            LOG_ERROR(Utils::stringFormat("cannot lock the session data folder %s: %s", folderPath.c_str(),
                                          Platform::errorText(fError).c_str()));
        }
    }
    ~SessionFolderLock() { Platform::unlockFolder(fFd); }
    SessionFolderLock(const SessionFolderLock&) = delete;
    SessionFolderLock& operator=(const SessionFolderLock&) = delete;
    bool isHeld() const { return fError == 0; }

private:
    int fFd = -1;
    int fError = 0;
};

// The process id a pid file names: its trimmed text as a number, 0 when unreadable or not a number.
int64_t readPublishedPid(const std::string& path) {
    return Utils::stringToInt(Utils::trim(Dirs::readFile(path)));
}

} // namespace

std::string InternalCoordinator::getPidFilePath() {
    return getSessionDataFolderPath() + getCoordinatorName() + ".pid";
}

bool InternalCoordinator::claimPidFile() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        const SessionFolderLock folderLock(getSessionDataFolderPath());
        SANITY_CHECK(folderLock.isHeld());
        const std::string path = getPidFilePath();
        bool locked = false;
        const int error = Platform::isFileLocked(path, locked);
        if (error != 0) {
            LOG_ERROR(Utils::stringFormat("cannot examine the pid file %s: %s", path.c_str(),
                                          Platform::errorText(error).c_str()));
            QVL_LEAVE
        }
        // A file nobody holds is stale, and is replaced below.
        const int64_t processId = locked ? readPublishedPid(path) : 0;
        LOG_NOTE(Utils::stringFormat("processId = %d", static_cast<int>(processId)));
        if (locked) {
            LOG_ERROR(Utils::stringFormat("coordinator %s is already running (process %lld)",
                                          getCoordinatorName().c_str(), static_cast<long long>(processId)));
            LOG_ERROR(QVL_SANITY_CHECK_TEXT("processId == 0 || ! Process::isRunning(processId)"));
            QVL_LEAVE
        }
        SANITY_CHECK(writePidFile());
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

int64_t InternalCoordinator::readLivePidFile(const std::string& path) {
    bool locked = false;
    if (Platform::isFileLocked(path, locked) != 0) return 0;
    if (locked) return readPublishedPid(path);
    if (!Dirs::fileExists(path)) return 0;
    // Checked again under the folder lock: a coordinator that publishes its file meanwhile keeps it.
    const SessionFolderLock folderLock(getSessionDataFolderPath());
    if (folderLock.isHeld() && Platform::isFileLocked(path, locked) == 0 && !locked) Platform::removeFile(path);
    return 0;
}

bool InternalCoordinator::writePidFile() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        const std::string path = getPidFilePath();
        int fd = -1;
        const int error = Platform::publishLockedFile(path, std::to_string(Process::getCurrentProcessId()),
                                                      PRIVATE_FILE_MODE, fd);
        if (error != 0) {
            LOG_ERROR(Utils::stringFormat("cannot write the pid file %s: %s", path.c_str(),
                                          Platform::errorText(error).c_str()));
            QVL_LEAVE
        }
        Platform::closeDescriptor(sState.pidFileFd);
        sState.pidFileFd = fd;
        sState.pidFileIdentityKnown = Platform::fileIdentity(path, sState.pidFileIdentity);
        sState.pidFileVerdict = true;
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

void InternalCoordinator::removePidFile() {
    if (sState.pidFileFd < 0) return;
    {
        const SessionFolderLock folderLock(getSessionDataFolderPath());
        const std::string path = getPidFilePath();
        // Another coordinator may have taken the name over since: its file stays.
        if (folderLock.isHeld() && Platform::isSameFile(sState.pidFileFd, path)) Platform::removeFile(path);
    }
    Platform::closeDescriptor(sState.pidFileFd);
    sState.pidFileFd = -1;
    sState.pidFileIdentityKnown = false;
}

bool InternalCoordinator::verifyPublishedPid() {
    const std::string path = getPidFilePath();
    Platform::FileIdentity identity;
    if (!Platform::fileIdentity(path, identity)) {
        sState.pidFileIdentityKnown = false;
        return false;
    }
    // One stat a cycle; the file is read only when it changed since it was last read.
    if (sState.pidFileIdentityKnown && identity == sState.pidFileIdentity) return sState.pidFileVerdict;
    sState.pidFileIdentity = identity;
    sState.pidFileIdentityKnown = true;
    sState.pidFileVerdict = readPublishedPid(path) == static_cast<int64_t>(Process::getCurrentProcessId());
    return sState.pidFileVerdict;
}

} // namespace Qvl
