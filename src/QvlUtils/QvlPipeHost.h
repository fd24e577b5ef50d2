// What the named pipes need of the coordinator that hosts them: its name for log lines, a way to keep its
// event loop from sleeping while messages move, the pause between connection attempts, and the limits on
// what a read pipe holds for its writers.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace Qvl {

// The defaults stand for a process without a coordinator: no name, nothing to tell, a pause of 10000 µs,
// the default limits. The coordinator installs its own host at start-up.
class PipeHost {
public:
    static constexpr int64_t DEFAULT_SLEEP_WAIT_FOR_PIPE_MICROSECONDS = 10000;
    static constexpr int64_t DEFAULT_STALL_TIMEOUT_MICROSECONDS = 30000000;
    static constexpr uint64_t DEFAULT_HELD_BYTES_CAP = uint64_t{256} << 20;

    virtual ~PipeHost() = default;
    virtual std::string getCoordinatorName() const { return std::string(); }
    // Called whenever a pipe has work that the next pass must continue.
    virtual void reportMessagingActivityInEventLoop() {}
    virtual int64_t getSleepWaitForPipeMicroseconds() const { return DEFAULT_SLEEP_WAIT_FOR_PIPE_MICROSECONDS; }
    // How long a writer may hold a partial string without sending its next packet before it is dropped.
    virtual int64_t getStallTimeoutMicroseconds() const { return DEFAULT_STALL_TIMEOUT_MICROSECONDS; }
    // The most bytes a read pipe holds for all its writers together, partial strings and whole strings not
    // yet read; past it the writer with the largest partial string is dropped.
    virtual uint64_t getHeldBytesCap() const { return DEFAULT_HELD_BYTES_CAP; }

    // The installed host, or the default one.
    static PipeHost& get() { return sHost ? *sHost : sDefaultHost; }
    // Installs a host; an empty handle puts the default back.
    static void install(std::shared_ptr<PipeHost> host) { sHost = std::move(host); }

private:
    static std::shared_ptr<PipeHost> sHost;
    static PipeHost sDefaultHost;
};

} // namespace Qvl
