// The monotonic clock of the task engine: slice ends, deadlines and the scheduler's sleep. Tests may put
// a clock of their own in its place, so that timing-dependent behaviour is exact and fast.
#pragma once
#include <chrono>
#include <cstdint>

namespace Qvl {

class TaskClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // A replacement clock: both functions must be set for it to take effect.
    struct Source {
        TimePoint (*now)() = nullptr;
        void (*sleep)(int64_t microseconds) = nullptr;
    };

    static TimePoint now() { return sSource.now ? sSource.now() : std::chrono::steady_clock::now(); }
    // Blocks the thread in the process's wait (Platform::Poller), which a signal or a watched descriptor
    // that becomes ready ends early; a value of 0 or less only looks. True when it ended early for readiness.
    static bool sleepMicroseconds(int64_t microseconds);

    // `from` plus the microseconds (0 or more); `overflowValue` when the sum does not fit the clock.
    static TimePoint addMicroseconds(TimePoint from, int64_t microseconds, TimePoint overflowValue);
    // Whole microseconds from `from` to now; 0 when now is earlier.
    static int64_t microsecondsSince(TimePoint from);

    // Installs a replacement clock; a Source without both functions restores the steady clock.
    static void setSourceForTests(const Source& source);

private:
    static Source sSource;
};

} // namespace Qvl
