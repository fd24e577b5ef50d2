// Standard output and standard error that never wait: a pipe, a terminal or a socket that does not take a write
// holds the rest in order and gives it as its reader reads, without a flag changed on the description the
// descriptor shares; a file is written as it is; both descriptors on one file keep one order; a wait for the rest
// ends on a termination signal.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "QvlPlatform/QvlPlatformPoller.h"
#include "QvlPlatform/QvlPlatformSignals.h"
#include "QvlPlatform/QvlPlatformStandardOutput.h"
#include "QvlPlatform/QvlPlatformTerminal.h"
#include "QvlStream/StreamTestHelpers.h"
#include "QvlTestDeadline.h"
#include "QvlTestFixture.h"

// A namespace of its own: the folder's tests compile as one unit.
namespace standard_output {

using namespace Qvl::Platform;
using QvlStreamTesting::RedirectedDescriptor;

// The handlers and the channels go back to their start between tests, also after a failed one.
[[maybe_unused]] const bool kSignalsReset = QvlTesting::addResetHook(&resetTerminationSignalsForTests);
[[maybe_unused]] const bool kChannelsReset = QvlTesting::addResetHook(&resetStandardOutputsForTests);

// What the standard descriptor is made to be: its read end (the test's) and its write end (the descriptor's).
enum class Kind { PIPE, FIFO, TERMINAL, SOCKET, FILE };

struct Ends {
    int reader = -1;
    int writer = -1;
    std::string path;
};

class PlatformStandardOutputTest : public QvlTesting::Fixture {
protected:
    Ends make(Kind kind) {
        Ends ends;
        int pair[2] = {-1, -1};
        switch (kind) {
        case Kind::PIPE:
            EXPECT_EQ(::pipe2(pair, O_CLOEXEC), 0);
            ends.reader = pair[0];
            ends.writer = pair[1];
            break;
        case Kind::FIFO:
            ends.path = tempDir() + "fifo";
            EXPECT_EQ(::mkfifo(ends.path.c_str(), 0600), 0);
            ends.reader = ::open(ends.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            ends.writer = ::open(ends.path.c_str(), O_WRONLY | O_CLOEXEC);
            break;
        case Kind::TERMINAL: {
            EXPECT_EQ(::openpty(&ends.reader, &ends.writer, nullptr, nullptr, nullptr), 0);
            // Bytes unchanged, so that what is read is what was written.
            termios settings {};
            ::tcgetattr(ends.writer, &settings);
            ::cfmakeraw(&settings);
            ::tcsetattr(ends.writer, TCSANOW, &settings);
            break;
        }
        case Kind::SOCKET:
            EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
            ends.reader = pair[0];
            ends.writer = pair[1];
            break;
        case Kind::FILE:
            ends.path = tempDir() + "file";
            ends.writer = ::open(ends.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            ends.reader = ::open(ends.path.c_str(), O_RDONLY | O_CLOEXEC);
            break;
        }
        return ends;
    }
    static void close(Ends& ends) {
        if (ends.reader >= 0) ::close(ends.reader);
        if (ends.writer >= 0) ::close(ends.writer);
        ends.reader = ends.writer = -1;
    }
    // Reads what comes until `size` bytes are in, writing out what is held as the reader makes room.
    static std::string readAll(int reader, size_t size) {
        std::string text;
        const auto deadline = std::chrono::steady_clock::now() + QvlTesting::kHangDeadline;
        char buffer[65536];
        while (text.size() < size && std::chrono::steady_clock::now() < deadline) {
            flushStandard(STANDARD_OUTPUT);
            flushStandard(STANDARD_ERROR);
            pollfd entry {reader, POLLIN, 0};
            if (::poll(&entry, 1, 10) <= 0) continue;
            const ssize_t n = ::read(reader, buffer, sizeof(buffer));
            if (n > 0) text.append(buffer, static_cast<size_t>(n));
        }
        return text;
    }
    // What the reader can read now, without waiting.
    static std::string readWaiting(int reader) {
        std::string text;
        char buffer[65536];
        for (;;) {
            pollfd entry {reader, POLLIN, 0};
            if (::poll(&entry, 1, 0) <= 0) return text;
            const ssize_t n = ::read(reader, buffer, sizeof(buffer));
            if (n <= 0) return text;
            text.append(buffer, static_cast<size_t>(n));
        }
    }
    static std::string numberedLines(const char* tag, size_t from, size_t count) {
        std::string text;
        for (size_t i = from; i < from + count; ++i) text += std::string(tag) + " " + std::to_string(i) + " xxxxxxxxxxxxxxxxxxxx\n";
        return text;
    }
};

// Far more than any of them takes at once goes in without a wait: what is not taken is held (nothing for a file),
// the description the descriptor shares keeps its flags, the watch for room is armed while something is held, and
// the reader gets every byte in order.
TEST_F(PlatformStandardOutputTest, WhatTheDescriptorDoesNotTakeIsHeldInOrder) {
    struct Case {
        Kind kind;
        bool holds;
    } cases[] = {
        {Kind::PIPE, true}, {Kind::FIFO, true}, {Kind::TERMINAL, true}, {Kind::SOCKET, true}, {Kind::FILE, false},
    };
    const std::string text = numberedLines("line", 0, 40000);
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        Ends ends = make(c.kind);
        ASSERT_GE(ends.writer, 0);
        const int flagsBefore = ::fcntl(ends.writer, F_GETFL);
        std::string written;
        {
            RedirectedDescriptor redirected(STANDARD_OUTPUT, ends.writer);
            EXPECT_EQ(lookAtStandard(STANDARD_OUTPUT), c.kind == Kind::TERMINAL);
            for (size_t at = 0; at < text.size(); at += 4096) {
                const std::string piece = text.substr(at, 4096);
                ASSERT_EQ(writeStandard(STANDARD_OUTPUT, piece.data(), piece.size()), 0);
            }
            EXPECT_EQ(heldStandardBytes(STANDARD_OUTPUT) > 0, c.holds);
            if (c.holds) {
                // The process's wait is ended by the reader making room, not before.
                EXPECT_EQ(Poller::process().wait(0), 0);
                written = readWaiting(ends.reader);
                EXPECT_GE(Poller::process().wait(QvlTesting::kHangDeadlineMicroseconds), 1);
            }
            // The description the shell and other writers share keeps its flags.
            EXPECT_EQ(::fcntl(STANDARD_OUTPUT, F_GETFL), flagsBefore);
            written += readAll(ends.reader, text.size() - written.size());
            EXPECT_EQ(heldStandardBytes(STANDARD_OUTPUT), 0u);
            resetStandardOutputsForTests();
        }
        EXPECT_EQ(written, text);
        close(ends);
    }
}

// Standard output and standard error on one pipe (2>&1) share what is held: lines written in turn to the two
// come out in the order they were written, also when most of them were held.
TEST_F(PlatformStandardOutputTest, BothDescriptorsOnOneFileKeepOneOrder) {
    Ends ends = make(Kind::PIPE);
    std::string expected;
    std::string written;
    {
        RedirectedDescriptor out(STANDARD_OUTPUT, ends.writer);
        RedirectedDescriptor err(STANDARD_ERROR, ends.writer);
        for (size_t i = 0; i < 20000; ++i) {
            const int fd = i % 2 == 0 ? STANDARD_OUTPUT : STANDARD_ERROR;
            const std::string line = numberedLines(fd == STANDARD_OUTPUT ? "out" : "err", i, 1);
            lookAtStandard(fd);
            ASSERT_EQ(writeStandard(fd, line.data(), line.size()), 0);
            expected += line;
        }
        EXPECT_GT(heldStandardBytesOfBoth(), 0u);
        EXPECT_EQ(heldStandardBytes(STANDARD_OUTPUT), heldStandardBytes(STANDARD_ERROR));
        written = readAll(ends.reader, expected.size());
        resetStandardOutputsForTests();
    }
    EXPECT_EQ(written, expected);
    close(ends);
}

// A reader that has gone: the write fails with EPIPE, what was held goes, and every later write fails so too.
TEST_F(PlatformStandardOutputTest, AReaderThatHasGoneFailsTheWrite) {
    Ends ends = make(Kind::PIPE);
    {
        RedirectedDescriptor redirected(STANDARD_OUTPUT, ends.writer);
        ::signal(SIGPIPE, SIG_IGN);
        const std::string text = numberedLines("line", 0, 10000);
        lookAtStandard(STANDARD_OUTPUT);
        ASSERT_EQ(writeStandard(STANDARD_OUTPUT, text.data(), text.size()), 0);
        ASSERT_GT(heldStandardBytes(STANDARD_OUTPUT), 0u);
        ::close(ends.reader);
        ends.reader = -1;
        EXPECT_EQ(flushStandard(STANDARD_OUTPUT), EPIPE);
        EXPECT_EQ(heldStandardBytes(STANDARD_OUTPUT), 0u);
        EXPECT_EQ(writeStandard(STANDARD_OUTPUT, "x", 1), EPIPE);
        resetStandardOutputsForTests();
    }
    close(ends);
}

// The wait for what is held ends with EINTR once a termination signal is pending (the reader never reads), and
// writes out everything for a reader that reads.
TEST_F(PlatformStandardOutputTest, TheDrainEndsOnASignal) {
    ASSERT_TRUE(installTerminationSignals());
    Ends ends = make(Kind::PIPE);
    {
        RedirectedDescriptor redirected(STANDARD_OUTPUT, ends.writer);
        const std::string text = numberedLines("line", 0, 10000);
        lookAtStandard(STANDARD_OUTPUT);
        ASSERT_EQ(writeStandard(STANDARD_OUTPUT, text.data(), text.size()), 0);
        ASSERT_GT(heldStandardBytes(STANDARD_OUTPUT), 0u);
        ::raise(SIGTERM);
        EXPECT_EQ(drainStandard(STANDARD_OUTPUT), EINTR);
        EXPECT_GT(heldStandardBytes(STANDARD_OUTPUT), 0u);
        resetStandardOutputsForTests();
    }
    close(ends);
}

} // namespace standard_output
