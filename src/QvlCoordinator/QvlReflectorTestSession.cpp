// The end of a self-test's exchange with the reflector, and the main coordinator that relays it.
#include "QvlCoordinator/QvlReflectorTestSession.h"

#include "QvlCoordinator/QvlInternalCoordinator.h"
#include "QvlCoordinator/QvlSiblingCoordinator.h"
#include "QvlPlatform/QvlPlatformProcess.h"
#include "QvlUtils/QvlProcess.h"

namespace Qvl {

namespace {
// Ends the process launched here with these arguments when it still runs (Process::endLaunchedProcess); its
// coordinator's pid file is looked at then, so that one that a process killed here left goes (nobody holds it).
bool endLaunchedCoordinator(const std::string& name, const std::vector<std::string>& launchArgs,
                            int64_t graceMicroseconds, int64_t settleMicroseconds,
                            const std::function<void(int64_t)>& beforeKill = nullptr) {
    if (!Process::endLaunchedProcess(launchArgs, graceMicroseconds, settleMicroseconds, beforeKill)) return false;
    SiblingCoordinator::getProcessId(name);
    return true;
}

// The reflector that the running main coordinator of that id launched: the process that holds the reflector's pid
// file, taken only while it is that main's child. Nothing is held when no such process runs.
Platform::HeldProcess holdReflectorOf(int64_t main) {
    const uint32_t reflector =
        main > 0 ? SiblingCoordinator::getProcessId(ReflectorTestSession::REFLECTOR_COORDINATOR_NAME) : 0;
    return reflector == 0 ? Platform::HeldProcess() : Platform::HeldProcess::childOf(reflector, main);
}
} // namespace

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
    return !launchArgs.empty() &&
           endLaunchedCoordinator(REFLECTOR_COORDINATOR_NAME, launchArgs, END_GRACE_MICROSECONDS, 0);
}

bool ReflectorTestSession::endCoordinator(SiblingCoordinator& sibling, const std::vector<std::string>& launchArgs,
                                          int64_t graceMicroseconds, const std::function<void(int64_t)>& beforeKill) {
    const bool queued = sibling.terminate();
    const std::string name = sibling.getCoordinatorName();
    // Its pid file is asked directly, not the sibling, which learns of the end only at the next scan: the watch of
    // the session data folder, on from here on, ends the event loop's sleep when the file goes. A run without that
    // watch (a run under a name forgoes it) wakes at the end of the process, watched here for as long as the wait
    // lasts: the reflector is main's child, which such a run reaches through main and need not watch otherwise, and
    // its next look at its own files at rest may come long after the wait's end.
    SiblingCoordinator::pidFileChanges();
    const ProcessEnds::Ref processWatch = ProcessEnds::watch(SiblingCoordinator::getProcessId(name), name);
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
    endLaunchedCoordinator(name, launchArgs, graceMicroseconds, ending ? graceMicroseconds : 0, beforeKill);
    return queued;
}

bool ReflectorTestSession::end() {
    if (fEnded || !fInternalCoordinator || !fReflector) return fTerminateQueued;
    fEnded = true;
    // Main's reflector is taken while main runs: once main has gone, it can no longer be told from any other
    // process. Here first, and again just before main is killed when nothing running was taken (its pid file came
    // only since).
    Platform::HeldProcess mainsReflector =
        fLaunchedMain ? holdReflectorOf(Process::getProcessId(fMainLaunchArgs)) : Platform::HeldProcess();
    const auto holdBeforeMainIsKilled = [&mainsReflector](int64_t main) {
        if (mainsReflector.hasEnded()) mainsReflector = holdReflectorOf(main);
    };
    fTerminateQueued = endCoordinator(*fReflector, fReflector->getLaunchArgs(), END_GRACE_MICROSECONDS);
    // The main coordinator goes after the reflector, whose terminate request it relays; only the one launched here,
    // never another that took the name first (a server started meanwhile), whose start made this one's fail.
    if (fLaunchedMain) {
        const uint32_t launched = Process::getProcessId(fMainLaunchArgs);
        if (launched != 0 && SiblingCoordinator::getProcessId(InternalCoordinator::MAIN_COORDINATOR_NAME) == launched) {
            endCoordinator(*fLaunchedMain, fMainLaunchArgs, MAIN_END_GRACE_MICROSECONDS, holdBeforeMainIsKilled);
        } else {
            endLaunchedCoordinator(InternalCoordinator::MAIN_COORDINATOR_NAME, fMainLaunchArgs, MAIN_END_GRACE_MICROSECONDS,
                                   MAIN_END_GRACE_MICROSECONDS, holdBeforeMainIsKilled);
        }
        fLaunchedMain->forgetLaunchArgs();
        fLaunchedMain.reset();
        // Main ends its reflector before itself when it can; one that main could not end (main was killed after
        // its grace, or was ended otherwise) is ended here, a stopped one included, so that nothing the run made
        // outlives it. The pid file of a reflector that had to be killed (here, or by main, which may have been
        // killed itself before it looked) goes once it is looked at.
        mainsReflector.end(END_GRACE_MICROSECONDS);
        SiblingCoordinator::getProcessId(REFLECTOR_COORDINATOR_NAME);
    }
    return fTerminateQueued;
}

} // namespace Qvl
