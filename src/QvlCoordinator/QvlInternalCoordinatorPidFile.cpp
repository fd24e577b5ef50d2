// The coordinator's pid file: its path, formed from the session data folder and the coordinator name, and the
// forwarding to the pid file this process publishes.
#include "QvlCoordinator/QvlInternalCoordinator.h"

#include "QvlUtils/QvlUtils.h"

namespace Qvl {

std::string InternalCoordinator::getPidFilePath() {
    return getSessionDataFolderPath() + getCoordinatorName() + ".pid";
}

bool InternalCoordinator::claimPidFile() {
    int64_t holder = 0;
    const PidFile::Claim claim = sState.pidFile.claim(getSessionDataFolderPath(), getPidFilePath(), holder);
    if (claim == PidFile::Claim::CLAIMED) return true;
    // One process of a name runs at a time; the line says which one runs and how to run beside it all the same.
    if (claim == PidFile::Claim::HELD) {
        tellRefusedStart(Utils::stringFormat("coordinator %s is already running (process %lld); -N NAME gives this "
                                             "run a name of its own",
                                             getCoordinatorName().c_str(), static_cast<long long>(holder)));
    }
    // Otherwise the claim has logged why the file could not be claimed: that line is the start's word too.
    sState.startFaultTold = true;
    return false;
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
