// The self-tests' exchange with the reflector, a second coordinator process that the main coordinator starts
// on demand: once a request has been queued for it, every way out of the sub-test asks it to terminate,
// waits for it to go, and ends and reaps a process launched here that still runs.
#pragma once
#include <memory>
#include <string>

namespace Qvl {

class InternalCoordinator;
class SiblingCoordinator;

class ReflectorTestSession {
public:
    static constexpr const char* REFLECTOR_COORDINATOR_NAME = "net.quorvalen.coordinator.reflector";
    // How long a launched reflector that outlived the wait has to end after SIGTERM, before SIGKILL.
    static constexpr int64_t END_GRACE_MICROSECONDS = 1000000;

    ReflectorTestSession(std::shared_ptr<InternalCoordinator> internalCoordinator,
                         std::shared_ptr<SiblingCoordinator> reflector);
    ReflectorTestSession(const ReflectorTestSession&) = delete;
    ReflectorTestSession& operator=(const ReflectorTestSession&) = delete;
    // Ends the exchange when a request went out and end() has not run.
    ~ReflectorTestSession();

    // A request for the reflector has been queued: from now on the exchange must be ended.
    void noteRequestQueued() { fRequestQueued = true; }
    // Queues the terminate request, runs the event loop for the quit time until nothing is left to send and
    // the reflector no longer runs, then ends and reaps a launched reflector still running. The result is
    // whether the terminate request was queued; a second call does nothing more and gives the same.
    bool end();

private:
    std::shared_ptr<InternalCoordinator> fInternalCoordinator;
    std::shared_ptr<SiblingCoordinator> fReflector;
    bool fRequestQueued = false;
    bool fEnded = false;
    bool fTerminateQueued = false;
};

} // namespace Qvl
