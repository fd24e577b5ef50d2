// The monotonic clock of the task engine.
#include "QvlTask/QvlTaskClock.h"

#include <limits>

#include "QvlPlatform/QvlPlatformPoller.h"
#include "QvlTask/QvlTask.h"

namespace Qvl {

// Reads time and sleeps through one shared source: the steady clock and the process's poller while
// its pointers are null, else the installed pair. Sums are tested for overflow before they are
// made. Waits round up and elapsed times round down, so neither counts time that has not passed.
TaskClock::Source TaskClock::sSource;

bool TaskClock::sleepMicroseconds(int64_t microseconds) {
    if (sSource.sleep) {
        sSource.sleep(microseconds);
        // A replacement sleep polls no descriptor, so no input waiter is woken here.
        return false;
    }
    const bool ready = Platform::Poller::process().wait(microseconds < 0 ? 0 : microseconds) > 0;
    // A task waiting for input looks again: the descriptor ready may be the one it waits for.
    if (ready) Task::wakeInputWaiters();
    return ready;
}

TaskClock::TimePoint TaskClock::addMicroseconds(TimePoint from, int64_t microseconds, TimePoint overflowValue) {
    using Rep = TimePoint::duration::rep;
    constexpr Rep ticksPerMicrosecond = std::chrono::duration_cast<TimePoint::duration>(std::chrono::microseconds(1)).count();
    const Rep fromTicks = from.time_since_epoch().count();
    // A negative start would overflow the subtraction below.
    if (microseconds < 0 || fromTicks < 0) return overflowValue;
    const Rep room = std::numeric_limits<Rep>::max() - fromTicks;
    // Dividing the room avoids a product that could itself overflow: at 1000 ticks per
    // microsecond, 5999 ticks of room admit 5 and refuse 6.
    if (microseconds > room / ticksPerMicrosecond) return overflowValue;
    return from + TimePoint::duration(static_cast<Rep>(microseconds) * ticksPerMicrosecond);
}

int64_t TaskClock::microsecondsUntil(TimePoint until, TimePoint now) {
    if (until <= now) return 0;
    // 1500 ns gives 2, not 1.
    return std::chrono::ceil<std::chrono::microseconds>(until - now).count();
}

int64_t TaskClock::microsecondsSince(TimePoint from) {
    const TimePoint current = now();
    if (current <= from) return 0;
    return std::chrono::duration_cast<std::chrono::microseconds>(current - from).count();
}

void TaskClock::setSourceForTests(const Source& source) {
    // Half a pair is dropped whole, so replaced time never mixes with real sleep.
    sSource = (source.now && source.sleep) ? source : Source();
    if (sSource.stepsPerRead < 1) sSource.stepsPerRead = 1;
}

} // namespace Qvl
