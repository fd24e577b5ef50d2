// The throttle of a repeating log line.
#include "QvlLogger/QvlLogThrottle.h"

namespace Qvl {

bool LogThrottle::take(uint64_t& heldBack) {
    const Clock::time_point now = Clock::now();
    if (fWritten && now - fLastLine < fInterval) {
        ++fHeldBack;
        heldBack = fHeldBack;
        return false;
    }
    heldBack = fHeldBack;
    fHeldBack = 0;
    fWritten = true;
    fLastLine = now;
    return true;
}

} // namespace Qvl
