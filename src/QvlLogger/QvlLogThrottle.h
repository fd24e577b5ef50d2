// A log line for a fault that can repeat on every pass: written the first time, then at most once an
// interval, each later line with the count of the times it was held back.
#pragma once
#include <chrono>
#include <cstdint>

namespace Qvl {

class LogThrottle {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration DEFAULT_INTERVAL = std::chrono::minutes(1);

    explicit LogThrottle(Clock::duration interval = DEFAULT_INTERVAL) : fInterval(interval) {}

    // Counts one more occurrence; true when its line is due now, with `heldBack` the occurrences since the last
    // line that were not written.
    bool take(uint64_t& heldBack);
    // Occurrences not written since the last line.
    uint64_t heldBack() const { return fHeldBack; }
    // Forgets the last line: the next occurrence is written at once.
    void reset() {
        fWritten = false;
        fHeldBack = 0;
    }

private:
    Clock::duration fInterval;
    Clock::time_point fLastLine {};
    bool fWritten = false;
    uint64_t fHeldBack = 0;
};

} // namespace Qvl
