// The per-process coordinator. This file holds its process-wide state and settings that the runtime
// reads before and while the coordinator runs; the event loop, messaging and start-up fill it.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace Qvl {

class OMScope;

class InternalCoordinator {
public:
    // True from the moment start-up marks the coordinator started.
    static bool isStarted() { return sState.started; }
    // True from the moment the coordinator's deleter starts.
    static bool isShuttingDown() { return sState.shuttingDown; }
    // True once termination was requested, and while no coordinator exists.
    static bool isTerminating() { return sState.terminating || !sState.exists; }

    // Time settings in microseconds, with their defaults until the configuration sets them.
    static int64_t getDefaultTimeoutMicroseconds() { return sState.defaultTimeoutMicroseconds; }
    static int64_t getEventLoopSleepMicroseconds() { return sState.eventLoopSleepMicroseconds; }
    static int64_t getInternalCoordinatorTimesliceMicroseconds() {
        return sState.internalCoordinatorTimesliceMicroseconds;
    }
    static void setDefaultTimeoutMicroseconds(int64_t value) { sState.defaultTimeoutMicroseconds = value; }
    static void setEventLoopSleepMicroseconds(int64_t value) { sState.eventLoopSleepMicroseconds = value; }
    static void setInternalCoordinatorTimesliceMicroseconds(int64_t value) {
        sState.internalCoordinatorTimesliceMicroseconds = value;
    }

    // "." and the lower-cased QUORVALEN_CONFIG_NODE_NAME, or empty when it is unset, empty or names
    // this machine ("localhost", "127.0.0.1", "::1").
    static const std::string& getThisNodeConfigSuffix() { return sState.thisNodeConfigSuffix; }
    // Reads QUORVALEN_CONFIG_NODE_NAME once, before the configuration files are read.
    static void initThisNodeConfigSuffix();

    // Puts the process-wide state back to its values at program start (tests).
    static void resetStaticStateForTests();

    // --- scopes ---
    // A new scope of the kind under the parent. An empty parent stands for the coordinator scope, and the
    // kind is then 1 (an eval scope that reads through to the coordinator's variables).
    static std::shared_ptr<OMScope> scopeFactory(const std::shared_ptr<OMScope>& parent, uint32_t kind);
    // A new kind-1 scope under the coordinator scope, a fresh one on every call.
    static std::shared_ptr<OMScope> createCoordinatorScope();
    // The coordinator's own scope, made on first use: kind 1, no parent.
    static std::shared_ptr<OMScope> getCoordinatorScope();

    // Lifecycle marks set by start-up and shutdown.
    static void markStarted() { sState.started = true; sState.exists = true; }
    static void markShuttingDown() { sState.shuttingDown = true; }

private:
    struct State {
        bool exists = false;
        bool started = false;
        bool shuttingDown = false;
        bool terminating = false;
        int64_t defaultTimeoutMicroseconds = 10000000;
        int64_t eventLoopSleepMicroseconds = 5000;
        int64_t internalCoordinatorTimesliceMicroseconds = 10000;
        std::string thisNodeConfigSuffix;
    };
    static State sState;
    // The coordinator scope; empty until first used.
    static std::shared_ptr<OMScope> fCoordinatorScope;
};

} // namespace Qvl
