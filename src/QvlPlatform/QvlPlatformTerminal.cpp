// The terminal and the standard descriptors in the Linux platform layer.
#include "QvlPlatform/QvlPlatformTerminal.h"

#include "QvlPlatform/QvlPlatformSignals.h"
#include "QvlPlatform/QvlPlatformStandardOutput.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace Qvl::Platform {

namespace {

// The terminal settings before raw mode, kept in static storage so that a signal handler can put them back
// without touching anything that might be half-changed.
termios gSavedSettings {};
volatile sig_atomic_t gHaveSavedSettings = 0;
bool gRestoreAtExitRegistered = false;

// SIGQUIT keeps its default course (it ends the process with a core), after the terminal is put back. The
// termination signals have handlers of their own (QvlPlatformSignals.cpp), which restore it too.
void restoreAndReraise(int signalNumber) {
    restoreTerminal();
    std::raise(signalNumber);
}

void installQuitRestoringHandler() {
    struct sigaction current {};
    if (::sigaction(SIGQUIT, nullptr, &current) != 0) return;
    // An ignored signal stays ignored, and a handler someone installed stays in place.
    if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) return;
    struct sigaction restoring {};
    restoring.sa_handler = restoreAndReraise;
    sigemptyset(&restoring.sa_mask);
    restoring.sa_flags = SA_RESETHAND;
    ::sigaction(SIGQUIT, &restoring, nullptr);
}

} // namespace

bool isTerminal(int fd) { return ::isatty(fd) == 1; }

bool enterRawMode() {
    if (!isTerminal(STANDARD_INPUT)) return false;
    termios settings {};
    if (::tcgetattr(STANDARD_INPUT, &settings) != 0) return false;
    if (!gHaveSavedSettings) {
        gSavedSettings = settings;
        gHaveSavedSettings = 1;
    }
    if (!gRestoreAtExitRegistered) {
        gRestoreAtExitRegistered = std::atexit(restoreTerminal) == 0;
    }
    installQuitRestoringHandler();
    settings.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    // The signal keys stay as the terminal has them: Ctrl-C ends a runaway statement through the termination
    // handlers. The suspend key alone is switched off and arrives as its byte, since a console stopped by it
    // would leave the shell a terminal in raw mode.
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
    settings.c_cc[VSUSP] = _POSIX_VDISABLE;
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    settings.c_cflag |= CS8;
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    return ::tcsetattr(STANDARD_INPUT, TCSANOW, &settings) == 0;
}

void restoreTerminal() {
    if (!gHaveSavedSettings) return;
    // TCSANOW: waiting for pending output to drain could hang on a terminal that has stopped reading.
    const int savedErrno = errno;
    ::tcsetattr(STANDARD_INPUT, TCSANOW, &gSavedSettings);
    errno = savedErrno;
}

long readWaitingInput(char* buffer, size_t capacity) {
    pollfd entry {STANDARD_INPUT, POLLIN, 0};
    const int ready = ::poll(&entry, 1, 0);
    if (ready < 0) return errno == EINTR || errno == EAGAIN ? READ_NO_DATA : READ_END;
    if (ready == 0) return READ_NO_DATA;
    if ((entry.revents & POLLNVAL) != 0) return READ_END;
    const ssize_t count = ::read(STANDARD_INPUT, buffer, capacity);
    if (count > 0) return static_cast<long>(count);
    if (count == 0) return READ_END;
    return errno == EINTR || errno == EAGAIN ? READ_NO_DATA : READ_END;
}

long readInput(char* buffer, size_t capacity) {
    for (;;) {
        WaitEntry entries[3] = {{STANDARD_INPUT, POLLIN, false}};
        int held[2];
        const size_t heldCount = heldStandardDescriptors(held);
        for (size_t i = 0; i < heldCount; ++i) entries[i + 1] = WaitEntry {held[i], POLLOUT, false};
        // A termination signal cuts the wait short: the program decides what it ends.
        if (!waitReadyOrSignal(entries, heldCount + 1)) return READ_NO_DATA;
        if (!entries[0].ready) return READ_OUTPUT_ROOM;
        const ssize_t count = ::read(STANDARD_INPUT, buffer, capacity);
        if (count > 0) return static_cast<long>(count);
        if (count == 0) return READ_END;
        // Input that another reader took first, or a description someone else made non-blocking: wait again.
        if (errno == EINTR || errno == EAGAIN) continue;
        return READ_END;
    }
}

void ignoreBrokenPipe() { std::signal(SIGPIPE, SIG_IGN); }

bool isBrokenPipeError(int errorNumber) { return errorNumber == EPIPE; }

int standardDescriptorNamedBy(const std::string& path) {
    if (path == "/dev/stdout" || path == "/dev/fd/1" || path == "/proc/self/fd/1") return STANDARD_OUTPUT;
    if (path == "/dev/stderr" || path == "/dev/fd/2" || path == "/proc/self/fd/2") return STANDARD_ERROR;
    return -1;
}

std::string errorText(int errorNumber) {
    char buffer[256];
    // The GNU strerror_r, which returns the text (possibly a static one instead of the buffer).
    const char* const text = ::strerror_r(errorNumber, buffer, sizeof(buffer));
    return text ? std::string(text) : std::string();
}

} // namespace Qvl::Platform
