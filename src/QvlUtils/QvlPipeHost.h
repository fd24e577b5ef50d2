// What the named pipes need of the coordinator that hosts them: its name for log lines, a way to keep its
// event loop from sleeping while messages move, the pause between connection attempts, the limits on what a
// read pipe holds for its writers, and the word of each connection a read pipe takes.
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
    // A read pipe has taken a connection of the writer process (its peer, which passed the user check), under a
    // fresh id: what the host learns of that process now holds for what it wrote on the connection, which may be
    // read after the process has ended.
    virtual void connectionTaken(uint32_t /*peerProcessId*/, uint64_t /*connectionId*/) {}

    // The installed host, or the default one.
    static PipeHost& get() { return sHost ? *sHost : sDefaultHost; }
    // Installs a host; an empty handle puts the default back.
    static void install(std::shared_ptr<PipeHost> host) { sHost = std::move(host); }

private:
    static std::shared_ptr<PipeHost> sHost;
    static PipeHost sDefaultHost;
};

} // namespace Qvl
