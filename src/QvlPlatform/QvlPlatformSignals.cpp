// The termination signals: handlers, the self-pipe and the pending mark.
#include "QvlPlatform/QvlPlatformSignals.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include "QvlPlatform/QvlPlatformPoller.h"
#include "QvlPlatform/QvlPlatformTerminal.h"

namespace Qvl::Platform {

namespace detail {
volatile std::sig_atomic_t gTerminationSignalPending = 0;
} // namespace detail

namespace {

constexpr int TERMINATION_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

volatile std::sig_atomic_t gLastTerminationSignal = 0;
volatile std::sig_atomic_t gTerminationSignalCount = 0;
int gSelfPipe[2] = {-1, -1};
bool gInstalled = false;
// The termination signals this process handles: those its parent did not leave ignored.
sigset_t gHandled;
bool gBrokenPipeMarked = false;

void onTerminationSignal(int signalNumber) {
    const int savedErrno = errno;
    gLastTerminationSignal = signalNumber;
    gTerminationSignalCount = gTerminationSignalCount + 1;
    detail::gTerminationSignalPending = 1;
    if (gSelfPipe[1] >= 0) {
        const char byte = 1;
        // A full pipe already wakes the wait; nothing more to do then.
        [[maybe_unused]] const ssize_t written = ::write(gSelfPipe[1], &byte, 1);
    }
    restoreTerminal();
    errno = savedErrno;
}

} // namespace

bool installTerminationSignals() {
    if (gInstalled) return true;
    if (::pipe2(gSelfPipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        gSelfPipe[0] = gSelfPipe[1] = -1;
        return false;
    }
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    for (const int signalNumber : TERMINATION_SIGNALS) sigaddset(&action.sa_mask, signalNumber);
    action.sa_flags = 0;
    sigemptyset(&gHandled);
    for (const int signalNumber : TERMINATION_SIGNALS) {
        // A signal the parent left ignored stays ignored, as the parent meant: nohup's SIGHUP, SIGINT for a
        // background job of a shell without job control.
        struct sigaction previous {};
        if (::sigaction(signalNumber, nullptr, &previous) == 0 && (previous.sa_flags & SA_SIGINFO) == 0 &&
            previous.sa_handler == SIG_IGN) {
            continue;
        }
        ::sigaction(signalNumber, &action, nullptr);
        sigaddset(&gHandled, signalNumber);
    }
    // A process inherits the signal mask of the one that started it: started with these signals blocked, it
    // would never receive them, and a server so started would run for good.
    ::pthread_sigmask(SIG_UNBLOCK, &gHandled, nullptr);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
    Poller::process().watch(gSelfPipe[0], Poller::Watch::DRAIN);
    gInstalled = true;
    return true;
}

void markBrokenPipe() {
    if (gBrokenPipeMarked) return;
    gBrokenPipeMarked = true;
    // The same record, wake-up and terminal restoration as a received signal, with the termination signals
    // held back meanwhile so that a handler cannot interleave with the record.
    sigset_t held;
    sigset_t previous;
    sigemptyset(&held);
    for (const int signalNumber : TERMINATION_SIGNALS) sigaddset(&held, signalNumber);
    ::pthread_sigmask(SIG_BLOCK, &held, &previous);
    onTerminationSignal(BROKEN_PIPE_SIGNAL);
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

bool waitReadyOrSignal(WaitEntry* entries, size_t count) {
    const int wake = gSelfPipe[0];
    if (count > MAX_WAIT_ENTRIES) count = MAX_WAIT_ENTRIES;
    for (;;) {
        if (isTerminationSignalPending()) return false;
        pollfd polled[MAX_WAIT_ENTRIES + 1];
        for (size_t i = 0; i < count; ++i) {
            entries[i].ready = false;
            polled[i] = pollfd{entries[i].fd, entries[i].events, 0};
        }
        polled[count] = pollfd{wake, POLLIN, 0};
        const int ready = ::ppoll(polled, wake >= 0 ? count + 1 : count, nullptr, nullptr);
        if (ready < 0 && errno != EINTR) {
            // The wait itself failed: the caller looks at every descriptor again.
            for (size_t i = 0; i < count; ++i) entries[i].ready = true;
            return true;
        }
        bool any = false;
        for (size_t i = 0; i < count; ++i) {
            entries[i].ready = ready > 0 && polled[i].revents != 0;
            any = any || entries[i].ready;
        }
        if (any) return true;
        if (wake >= 0 && (polled[count].revents & POLLIN) != 0 && !isTerminationSignalPending()) {
            char drained[64];
            while (::read(wake, drained, sizeof(drained)) > 0) {
            }
        }
    }
}

bool waitReadyOrSignal(int fd, short events) {
    WaitEntry entry {fd, events, false};
    return waitReadyOrSignal(&entry, 1);
}

bool sleepUnlessSignalled(int64_t microseconds) {
    if (hasReceivedTerminationSignal()) return false;
    if (microseconds <= 0) return true;
    const timespec timeout{static_cast<time_t>(microseconds / 1000000), static_cast<long>(microseconds % 1000000) * 1000};
    // Nothing is read from the self-pipe: a byte there stands for a signal received, which ends the run, and the
    // process's own wait takes it away.
    pollfd wake{gSelfPipe[0], POLLIN, 0};
    ::ppoll(&wake, gSelfPipe[0] >= 0 ? 1 : 0, &timeout, nullptr);
    return !hasReceivedTerminationSignal();
}

int takeTerminationSignal() {
    if (!detail::gTerminationSignalPending) return 0;
    detail::gTerminationSignalPending = 0;
    return gLastTerminationSignal;
}

int terminationSignalCount() { return gTerminationSignalCount; }

void resetTerminationSignalsForTests() {
    if (gInstalled) {
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        for (const int signalNumber : TERMINATION_SIGNALS) {
            if (sigismember(&gHandled, signalNumber) == 1) ::sigaction(signalNumber, &fallback, nullptr);
        }
        sigemptyset(&gHandled);
        Poller::process().unwatch(gSelfPipe[0]);
        ::close(gSelfPipe[0]);
        ::close(gSelfPipe[1]);
        gSelfPipe[0] = gSelfPipe[1] = -1;
        gInstalled = false;
    }
    detail::gTerminationSignalPending = 0;
    gLastTerminationSignal = 0;
    gTerminationSignalCount = 0;
    gBrokenPipeMarked = false;
}

} // namespace Qvl::Platform
