// The stack guard's one-time read of the calling thread's stack bounds.
#include "QvlTask/QvlStackGuard.h"

#include "QvlPlatform/QvlPlatformThread.h"

namespace Qvl {

bool StackGuard::readLimit(uintptr_t here) {
    uintptr_t low = 0;
    uintptr_t high = 0;
    if (!Platform::currentThreadStackBounds(low, high) || high - low <= RESERVE_BYTES) {
        // Unknown or too small to keep a reserve: only the frame count bounds the recursion here.
        tLimit = 0;
        return true;
    }
    tLimit = low + RESERVE_BYTES;
    return here >= tLimit;
}

} // namespace Qvl
