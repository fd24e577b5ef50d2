// What the named pipes need of the coordinator that hosts them: its name for log lines, a way to keep its
// event loop from sleeping while messages move, and the pause between connection attempts.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace Qvl {

// The defaults stand for a process without a coordinator: no name, nothing to tell, a pause of 10000 µs.
// The coordinator installs its own host at start-up.
class PipeHost {
public:
    static constexpr int64_t DEFAULT_SLEEP_WAIT_FOR_PIPE_MICROSECONDS = 10000;

    virtual ~PipeHost() = default;
    virtual std::string getCoordinatorName() const { return std::string(); }
    // Called whenever a pipe has work that the next pass must continue.
    virtual void reportMessagingActivityInEventLoop() {}
    virtual int64_t getSleepWaitForPipeMicroseconds() const { return DEFAULT_SLEEP_WAIT_FOR_PIPE_MICROSECONDS; }

    // The installed host, or the default one.
    static PipeHost& get() { return sHost ? *sHost : sDefaultHost; }
    // Installs a host; an empty handle puts the default back.
    static void install(std::shared_ptr<PipeHost> host) { sHost = std::move(host); }

private:
    static std::shared_ptr<PipeHost> sHost;
    static PipeHost sDefaultHost;
};

} // namespace Qvl
