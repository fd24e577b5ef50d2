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
    std::string fault;
    const PidFile::Claim claim = sState.pidFile.claim(getSessionDataFolderPath(), getPidFilePath(), holder, fault);
    if (claim == PidFile::Claim::CLAIMED) return true;
    // A process that holds the session data folder's lock for good (stopped, or hung) would hold every start up.
    if (claim == PidFile::Claim::FOLDER_LOCKED) {
        tellRefusedStart(Utils::stringFormat("coordinator %s cannot start: %s", getCoordinatorName().c_str(),
                                             fault.c_str()));
    }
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
