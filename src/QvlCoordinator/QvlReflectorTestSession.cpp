// The end of a self-test's exchange with the reflector.
#include "QvlCoordinator/QvlReflectorTestSession.h"

#include "QvlCoordinator/QvlInternalCoordinator.h"
#include "QvlCoordinator/QvlSiblingCoordinator.h"
#include "QvlUtils/QvlProcess.h"

namespace Qvl {

ReflectorTestSession::ReflectorTestSession(std::shared_ptr<InternalCoordinator> internalCoordinator,
                                           std::shared_ptr<SiblingCoordinator> reflector)
    : fInternalCoordinator(std::move(internalCoordinator)), fReflector(std::move(reflector)) {}

ReflectorTestSession::~ReflectorTestSession() {
    if (fRequestQueued) end();
}

bool ReflectorTestSession::end() {
    if (fEnded || !fInternalCoordinator || !fReflector) return fTerminateQueued;
    fEnded = true;
    fTerminateQueued = fReflector->terminate();
    const std::string name = fReflector->getCoordinatorName();
    // The coordinator is idle once nothing it queued, the terminate request included, is still to be sent.
    fInternalCoordinator->runEventLoopUntil(InternalCoordinator::getQuitReflectorEventLoopForTestsMicroseconds(),
                                            [this, &name]() {
                                                return fInternalCoordinator->isIdle() &&
                                                       !SiblingCoordinator::isRunning(name);
                                            });
    // A reflector that ended by itself is reaped here; one that did not is ended.
    Process::endLaunchedProcess(fReflector->getLaunchArgs(), END_GRACE_MICROSECONDS);
    return fTerminateQueued;
}

} // namespace Qvl
