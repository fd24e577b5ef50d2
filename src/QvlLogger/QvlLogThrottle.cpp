// The throttle of a repeating log line.
#include "QvlLogger/QvlLogThrottle.h"

namespace Qvl {

// Lets a first occurrence through, then counts those arriving before the interval has passed: with
// one minute, occurrences at 0, 10, 20 and 70 seconds write at 0 and 70, the latter with
// `heldBack` 2.
bool LogThrottle::take(uint64_t& heldBack, Clock::time_point now) {
    if (!isDue(now)) {
        ++fHeldBack;
        heldBack = fHeldBack;
        return false;
    }
    markWritten(heldBack, now);
    return true;
}

bool LogThrottle::takeHeldBack(uint64_t& heldBack, Clock::time_point now) {
    heldBack = 0;
    // When not yet due, the count stays for a later call.
    if (fHeldBack == 0 || !isDue(now)) return false;
    markWritten(heldBack, now);
    return true;
}

std::string LogThrottle::heldBackText(uint64_t heldBack) {
    if (heldBack == 0) return std::string();
    return " (" + std::to_string(heldBack) + " more since the last line)";
}

void LogThrottle::markWritten(uint64_t& heldBack, Clock::time_point now) {
    // Copied out before the reset below clears it.
    heldBack = fHeldBack;
    fHeldBack = 0;
    fWritten = true;
    fLastLine = now;
}

} // namespace Qvl
