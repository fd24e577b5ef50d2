// The termination signals (SIGINT, SIGTERM, SIGHUP, each unless ignored at start): a handler that records them
// and wakes the process's wait through a self-pipe; the program decides in its own time what a signal ends. A
// reader of standard output or standard error that has gone is recorded the same way, as SIGPIPE.
#pragma once
#include <csignal>
#include <cstddef>
#include <cstdint>

namespace Qvl::Platform {

namespace detail {
extern volatile std::sig_atomic_t gTerminationSignalPending;
} // namespace detail

// Installs the handlers of the termination signals that the process that started this one did not leave
// ignored (an ignored one stays ignored: `nohup` ignores SIGHUP, a shell without job control SIGINT for a
// background job), unblocks those (a blocked mask is inherited from the process that started this one) and
// ignores SIGPIPE (a broken pipe is then reported by the write that meets it). A handler records the signal's
// number, counts it, marks it pending, writes a byte to the self-pipe (watched by the process's poller, so that
// a wait ends at once) and puts back the terminal settings saved by raw mode.
// Blocking reads and waits return when a signal arrives (no automatic restart). False when the self-pipe
// cannot be made; calling it again does nothing.
bool installTerminationSignals();
// The number a broken pipe on standard output or error is recorded under (the exit status is 128 + it).
constexpr int BROKEN_PIPE_SIGNAL = SIGPIPE;
// Records BROKEN_PIPE_SIGNAL as though the handler had received it: number, count, pending mark, a byte to the
// self-pipe, the terminal settings put back. For a write that found the reader of standard output or error gone
// (SIGPIPE itself is ignored); only the first call of the process records anything.
void markBrokenPipe();
// True while a received termination signal has not been taken. A plain load: the task engine asks it after
// every step of a script.
inline bool isTerminationSignalPending() { return detail::gTerminationSignalPending != 0; }
// A descriptor a wait looks at, for poll's `events` (POLLIN, POLLOUT); the wait sets `ready` when it found it
// ready (an error or hang-up counts as ready).
struct WaitEntry {
    int fd = -1;
    short events = 0;
    bool ready = false;
};
// Waits until one of the descriptors is ready or a termination signal is pending: false for the signal. The
// self-pipe is in the wait, so that a signal that comes just before it still ends it; a wake-up left from a signal
// taken before is read away, and the wait goes on. At most MAX_WAIT_ENTRIES descriptors.
constexpr size_t MAX_WAIT_ENTRIES = 4;
bool waitReadyOrSignal(WaitEntry* entries, size_t count);
// The same for one descriptor.
bool waitReadyOrSignal(int fd, short events);
// Sleeps for the time given, or less when a termination signal comes meanwhile (its self-pipe wakes the sleep): false
// once one has been received (hasReceivedTerminationSignal, also before the sleep, which then does not sleep).
bool sleepUnlessSignalled(int64_t microseconds);
// Takes the pending signal: its number, 0 when none is pending.
int takeTerminationSignal();
// The termination signals received since the handlers were installed.
int terminationSignalCount();
// True once a termination signal (or the broken-pipe mark) has been received, taken since or not: the run ends for
// it. Work it cut short then gives way without a word, and nothing that would outlast the run begins.
inline bool hasReceivedTerminationSignal() { return terminationSignalCount() != 0; }
// Puts the default actions of the signals it handled back and forgets what was received (tests).
void resetTerminationSignalsForTests();

} // namespace Qvl::Platform
