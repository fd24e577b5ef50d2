// The coordinator's pid file: its path, formed from the session data folder and the coordinator name, and the
// forwarding to the pid file this process publishes.
#include "QvlCoordinator/QvlInternalCoordinator.h"

namespace Qvl {

std::string InternalCoordinator::getPidFilePath() {
    return getSessionDataFolderPath() + getCoordinatorName() + ".pid";
}

bool InternalCoordinator::claimPidFile() {
    return sState.pidFile.claim(getSessionDataFolderPath(), getPidFilePath(), getCoordinatorName());
}

int64_t InternalCoordinator::readLivePidFile(const std::string& path) {
    return PidFile::readLive(getSessionDataFolderPath(), path);
}

bool InternalCoordinator::writePidFile() { return sState.pidFile.publish(getPidFilePath()); }

void InternalCoordinator::removePidFile() {
    if (!sState.pidFile.isHeld()) return;
    sState.pidFile.remove(getSessionDataFolderPath(), getPidFilePath());
}

void InternalCoordinator::keepPidFile() {
    std::string fault;
    if (!sState.pidFile.keep(getSessionDataFolderPath(), getPidFilePath(), getCoordinatorName(), fault)) {
        endForFault(fault);
    }
}

bool InternalCoordinator::verifyPublishedPid() { return sState.pidFile.verify(getPidFilePath()); }

bool InternalCoordinator::verifyPublishedPidWhenDue() {
    return sState.pidFile.verifyWhenDue(getPidFilePath(), getScanActiveSiblingsIntervalMicroseconds());
}

} // namespace Qvl
