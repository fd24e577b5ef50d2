// The self-tests' exchange with the reflector, a second coordinator process that the main coordinator starts
// on demand: once a request has been queued for it, every way out of the sub-test asks it to terminate,
// waits for it to go, and ends and reaps a process launched here that still runs.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Qvl {

class InternalCoordinator;
class SiblingCoordinator;

class ReflectorTestSession {
public:
    static constexpr const char* REFLECTOR_COORDINATOR_NAME = "net.quorvalen.coordinator.reflector";
    // How long a launched reflector that outlived the wait has to end after SIGTERM, before SIGKILL.
    static constexpr int64_t END_GRACE_MICROSECONDS = 1000000;
    // The same for a main coordinator the session launched, which ends the reflector it launched before itself
    // when it is ended so (endLaunchedReflector): the reflector's grace and its own.
    static constexpr int64_t MAIN_END_GRACE_MICROSECONDS = 2 * END_GRACE_MICROSECONDS;

    // A run other than main reaches the reflector only through the main coordinator, which launches it. When no
    // main coordinator runs and the configuration gives it no launch line, the session launches this very program
    // as the main coordinator, with the self-tests off, for the exchange; end() ends it again after the reflector.
    ReflectorTestSession(std::shared_ptr<InternalCoordinator> internalCoordinator,
                         std::shared_ptr<SiblingCoordinator> reflector);
    ReflectorTestSession(const ReflectorTestSession&) = delete;
    ReflectorTestSession& operator=(const ReflectorTestSession&) = delete;
    // Ends the exchange when a request went out, or a main coordinator was launched, and end() has not run.
    ~ReflectorTestSession();

    // Ends the reflector that this coordinator launched, when it still runs (SIGTERM, then SIGKILL after the
    // grace), and reaps it: a run ended by a signal leaves none behind, also one it launched on demand for the
    // self-tests of another run, whose exchange the signal cut off. Only a process launched here is ended. True
    // when one was still running.
    static bool endLaunchedReflector();

    // A request for the reflector has been queued: from now on the exchange must be ended.
    void noteRequestQueued() { fRequestQueued = true; }
    // Queues the terminate request, runs the event loop for the quit time until nothing is left to send and
    // the reflector no longer runs, then ends and reaps a launched reflector still running; a main coordinator
    // the session launched is ended the same way after it, and then the reflector that main launched, when it
    // still runs whatever ended main (main killed after its grace, say, while its reflector was held up), with
    // the pid files that the two left. The result is whether the terminate request was queued; a second call
    // does nothing more and gives the same.
    bool end();

private:
    // Asks the coordinator to terminate and runs the event loop for the quit time until nothing is left to send
    // and it no longer runs; then ends and reaps the process launched here with these arguments if it still runs,
    // giving it the grace to end after SIGTERM (`beforeKill` is called with its id before it is killed). Whether
    // the terminate request was queued.
    bool endCoordinator(SiblingCoordinator& sibling, const std::vector<std::string>& launchArgs,
                        int64_t graceMicroseconds, const std::function<void(int64_t)>& beforeKill = nullptr);

    std::shared_ptr<InternalCoordinator> fInternalCoordinator;
    std::shared_ptr<SiblingCoordinator> fReflector;
    // The main coordinator the session launched, and the arguments it launched it with.
    std::shared_ptr<SiblingCoordinator> fLaunchedMain;
    std::vector<std::string> fMainLaunchArgs;
    bool fRequestQueued = false;
    bool fEnded = false;
    bool fTerminateQueued = false;
};

} // namespace Qvl
