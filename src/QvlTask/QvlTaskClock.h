// The monotonic clock of the task engine: slice ends, deadlines and the scheduler's sleep. Tests may put
// a clock of their own in its place, so that timing-dependent behaviour is exact and fast.
#pragma once
#include <chrono>
#include <cstdint>

namespace Qvl {

class TaskClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // A replacement clock: both functions must be set for it to take effect. A replacement clock is read at
    // every step test unless `stepsPerRead` says otherwise, so that a test's slice ends are exact.
    struct Source {
        TimePoint (*now)() = nullptr;
        void (*sleep)(int64_t microseconds) = nullptr;
        int32_t stepsPerRead = 1;
    };

    // How many step tests of a running operation share one read of the steady clock. A read costs about
    // 33 ns on a virtual machine's clock (kvm-clock), more than a typical step of the interpreter (about
    // 20 ns, 240 instructions: a counted loop does 38 steps a pass in 0.8 us). Reading every 64th step takes
    // the clock's share of a step from over half to a fortieth, and a slice then overruns its end by at
    // most 63 steps, about 1.3 us with such steps.
    static constexpr int32_t STEADY_CLOCK_STEPS_PER_READ = 64;

    // The same for a slice whose end only marks where the coordinator serves its other work, while the rest of a
    // run to completion waits (Task::runTimeslice): nothing shares its budget, and a slice of 10 ms that ends some
    // microseconds late serves as well. A compiled loop's pass, a step test of a few nanoseconds, then reads the
    // clock once in some microseconds instead of in every 64 passes.
    static constexpr int32_t STEADY_CLOCK_SERVED_STEPS_PER_READ = 16 * STEADY_CLOCK_STEPS_PER_READ;

    static TimePoint now() { return sSource.now ? sSource.now() : std::chrono::steady_clock::now(); }
    // The step tests per clock read of the clock in use (1 or more): in a slice that others share, and in one whose
    // end only marks where the coordinator serves its other work. A replacement clock has one count for both.
    static int32_t stepsPerRead() { return sSource.now ? sSource.stepsPerRead : STEADY_CLOCK_STEPS_PER_READ; }
    static int32_t servedStepsPerRead() {
        return sSource.now ? sSource.stepsPerRead : STEADY_CLOCK_SERVED_STEPS_PER_READ;
    }
    // Blocks the thread in the process's wait (Platform::Poller), which a signal or a watched descriptor
    // that becomes ready ends early; a value of 0 or less only looks. True when it ended early for readiness.
    static bool sleepMicroseconds(int64_t microseconds);

    // `from` plus the microseconds (0 or more); `overflowValue` when the sum does not fit the clock.
    static TimePoint addMicroseconds(TimePoint from, int64_t microseconds, TimePoint overflowValue);
    // Whole microseconds from `from` to now; 0 when now is earlier.
    static int64_t microsecondsSince(TimePoint from);
    // Microseconds from `now` to `until`, rounded up so that a wait of that long does not end just before it; 0
    // when it has come.
    static int64_t microsecondsUntil(TimePoint until, TimePoint now);
    // The time point that many microseconds from now (now for a negative count; the clock's end when it would
    // overflow).
    static TimePoint fromNow(int64_t microseconds) {
        return addMicroseconds(now(), microseconds < 0 ? 0 : microseconds, TimePoint::max());
    }
    // For work done once an interval: true when `next` has come (the clock's zero has), and then `next` is set
    // the interval on from now.
    static bool dueAndRearm(TimePoint& next, int64_t intervalMicroseconds) {
        if (now() < next) return false;
        next = fromNow(intervalMicroseconds);
        return true;
    }
    // The earlier of two time points, where the clock's zero stands for "never" and so is the later one.
    static TimePoint earlierOf(TimePoint a, TimePoint b) {
        if (a == TimePoint{}) return b;
        if (b == TimePoint{}) return a;
        return a < b ? a : b;
    }

    // Installs a replacement clock; a Source without both functions restores the steady clock.
    static void setSourceForTests(const Source& source);

private:
    static Source sSource;
};

} // namespace Qvl
