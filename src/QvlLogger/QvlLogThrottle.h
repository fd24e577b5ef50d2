// A log line for a fault that can repeat on every pass: written the first time, then at most once an
// interval, each later line with the count of the times it was held back.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>

namespace Qvl {

class LogThrottle {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration DEFAULT_INTERVAL = std::chrono::minutes(1);

    explicit LogThrottle(Clock::duration interval = DEFAULT_INTERVAL) : fInterval(interval) {}

    // Counts one more occurrence; true when its line is due now, with `heldBack` the occurrences since the last
    // line that were not written.
    bool take(uint64_t& heldBack) { return take(heldBack, Clock::now()); }
    bool take(uint64_t& heldBack, Clock::time_point now);
    // Counts no occurrence: true when occurrences were held back and a line is due now, with their count in
    // `heldBack`; that line counts as written. It tells the count that is left once the fault has stopped.
    bool takeHeldBack(uint64_t& heldBack) { return takeHeldBack(heldBack, Clock::now()); }
    bool takeHeldBack(uint64_t& heldBack, Clock::time_point now);
    // Occurrences not written since the last line.
    uint64_t heldBack() const { return fHeldBack; }
    // The end of a line written through a throttle: the count of the occurrences held back since the last one
    // (" (N more since the last line)"), or nothing when there were none.
    static std::string heldBackText(uint64_t heldBack);
    // Forgets the last line: the next occurrence is written at once.
    void reset() {
        fWritten = false;
        fHeldBack = 0;
    }

private:
    bool isDue(Clock::time_point now) const { return !fWritten || now - fLastLine >= fInterval; }
    // The line is written now: `heldBack` takes the count, which starts again from 0.
    void markWritten(uint64_t& heldBack, Clock::time_point now);

    Clock::duration fInterval;
    Clock::time_point fLastLine {};
    bool fWritten = false;
    uint64_t fHeldBack = 0;
};

} // namespace Qvl
