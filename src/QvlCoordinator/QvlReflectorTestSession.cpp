// The end of a self-test's exchange with the reflector, and the main coordinator that relays it.
#include "QvlCoordinator/QvlReflectorTestSession.h"

#include "QvlCoordinator/QvlInternalCoordinator.h"
#include "QvlCoordinator/QvlSiblingCoordinator.h"
#include "QvlUtils/QvlProcess.h"

namespace Qvl {

ReflectorTestSession::ReflectorTestSession(std::shared_ptr<InternalCoordinator> internalCoordinator,
                                           std::shared_ptr<SiblingCoordinator> reflector)
    : fInternalCoordinator(std::move(internalCoordinator)), fReflector(std::move(reflector)) {
    const std::string mainName = InternalCoordinator::MAIN_COORDINATOR_NAME;
    // The pid file is asked: the sibling learns that a main coordinator has ended only at its next scan.
    if (!fInternalCoordinator || !fReflector || InternalCoordinator::isMainCoordinator() ||
        SiblingCoordinator::getProcessId(mainName) != 0 || !InternalCoordinator::getLaunchArgs(mainName).empty()) {
        return;
    }
    // Only this very program is started so, never another (empty in a program that is not the coordinator).
    fMainLaunchArgs = InternalCoordinator::ownLaunchArgs(mainName);
    if (fMainLaunchArgs.empty()) return;
    // Its self-tests would start a reflector of their own, whatever the configuration says.
    fMainLaunchArgs.insert(fMainLaunchArgs.end(), {"-t", "n"});
    const std::shared_ptr<SiblingCoordinator> main = SiblingCoordinator::getSiblingCoordinator(mainName);
    if (main && main->launchWith(fMainLaunchArgs)) {
        fLaunchedMain = main;
    } else if (main) {
        main->forgetLaunchArgs();
    }
}

ReflectorTestSession::~ReflectorTestSession() {
    if (fRequestQueued || fLaunchedMain) end();
}

bool ReflectorTestSession::endLaunchedReflector() {
    // The sibling launched it with its own launch arguments, by which the launched process is known.
    const std::shared_ptr<SiblingCoordinator> reflector = SiblingCoordinator::findSibling(REFLECTOR_COORDINATOR_NAME);
    if (!reflector) return false;
    const std::vector<std::string>& launchArgs = reflector->getLaunchArgs();
    return !launchArgs.empty() && Process::endLaunchedProcess(launchArgs, END_GRACE_MICROSECONDS);
}

bool ReflectorTestSession::endCoordinator(SiblingCoordinator& sibling, const std::vector<std::string>& launchArgs,
                                          int64_t graceMicroseconds) {
    const bool queued = sibling.terminate();
    const std::string name = sibling.getCoordinatorName();
    // Its pid file is asked directly, not the sibling, which learns of the end only at the next scan: the watch of
    // the session data folder, on from here on, ends the event loop's sleep when the file goes (a run without the
    // folder watch wakes for the look at its own files once a scan interval, or at the end of a process it watches).
    SiblingCoordinator::pidFileChanges();
    // The coordinator is idle once nothing it queued, the terminate request included, is still to be sent.
    fInternalCoordinator->runEventLoopUntil(InternalCoordinator::getQuitReflectorEventLoopForTestsMicroseconds(),
                                            [this, &name]() {
                                                return fInternalCoordinator->isIdle() &&
                                                       SiblingCoordinator::getProcessId(name) == 0;
                                            });
    // One that ended by itself is reaped here, one that is ending (its pid file gone) once it has ended; one that
    // did not end is ended.
    const bool ending = SiblingCoordinator::getProcessId(name) == 0;
    // The next exchange starts from a sibling that knows it ended.
    sibling.forgetEndedProcess();
    Process::endLaunchedProcess(launchArgs, graceMicroseconds, ending ? graceMicroseconds : 0);
    return queued;
}

bool ReflectorTestSession::end() {
    if (fEnded || !fInternalCoordinator || !fReflector) return fTerminateQueued;
    fEnded = true;
    fTerminateQueued = endCoordinator(*fReflector, fReflector->getLaunchArgs(), END_GRACE_MICROSECONDS);
    // The main coordinator goes after the reflector, whose terminate request it relays; only the one launched here,
    // never another that took the name first (a server started meanwhile), whose start made this one's fail.
    if (fLaunchedMain) {
        const uint32_t launched = Process::getProcessId(fMainLaunchArgs);
        if (launched != 0 && SiblingCoordinator::getProcessId(InternalCoordinator::MAIN_COORDINATOR_NAME) == launched) {
            endCoordinator(*fLaunchedMain, fMainLaunchArgs, MAIN_END_GRACE_MICROSECONDS);
        } else {
            Process::endLaunchedProcess(fMainLaunchArgs, MAIN_END_GRACE_MICROSECONDS, MAIN_END_GRACE_MICROSECONDS);
        }
        fLaunchedMain->forgetLaunchArgs();
        fLaunchedMain.reset();
    }
    return fTerminateQueued;
}

} // namespace Qvl
