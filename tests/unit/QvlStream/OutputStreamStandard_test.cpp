// The standard output and error streams: cutting into pieces for a terminal (never inside a UTF-8
// character), whole writes to files and pipes, a failed write reported once, and a reader that has gone.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <pty.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "QvlCoordinator/QvlInternalCoordinator.h"
#include "QvlPlatform/QvlPlatformSignals.h"
#include "QvlRuntime/QvlRuntimeContext.h"
#include "QvlStream/QvlOutputStreamStdErr.h"
#include "QvlStream/QvlOutputStreamStdOut.h"
#include "QvlStream/StreamTestHelpers.h"
#include "QvlTestFixture.h"

namespace {

using Qvl::OutputStreamStandard;
using namespace QvlStreamTesting;

// A broken pipe is recorded as a termination signal; each test starts without one.
[[maybe_unused]] const bool kSignalsReset = QvlTesting::addResetHook(&Qvl::Platform::resetTerminationSignalsForTests);

class OutputStreamStandardTest : public QvlTesting::Fixture {};

// The pieces a text is cut into for a terminal, joined by '|': short ones as they are, long ones as their
// length before an added line feed ("+LF").
std::string pieces(std::string text) {
    std::string joined;
    while (!text.empty()) {
        if (!joined.empty()) joined += '|';
        const std::string piece = OutputStreamStandard::cutTerminalPiece(text);
        if (piece.size() <= 8) {
            joined += piece;
        } else if (piece.back() == '\n') {
            joined += std::to_string(piece.size() - 1) + "+LF";
        } else {
            joined += std::to_string(piece.size());
        }
    }
    return joined;
}

TEST_F(OutputStreamStandardTest, TerminalPieces) {
    const std::string eAcute = "\xc3\xa9";
    std::string utf8;
    while (utf8.size() < 3000) utf8 += eAcute;
    std::string withBlank(1500, 'y');
    withBlank[700] = ' ';
    struct Case {
        std::string text;
        const char* expected;
    } cases[] = {
        {"short\n", "short\n"},
        {std::string(1023, 'x'), "1023"},
        // 1023 bytes and an added line feed, twice, then the rest.
        {std::string(3000, 'x'), "1023+LF|1023+LF|954"},
        // A cut before the last blank within the limit; the blank starts the next piece.
        {withBlank, "700+LF|800"},
        // A forced cut never splits a two-byte character: 1022 bytes and a line feed.
        {utf8, "1022+LF|1022+LF|956"},
    };
    for (const Case& c : cases) EXPECT_EQ(pieces(c.text), c.expected) << c.text.substr(0, 20);
    std::string rest = utf8;
    const std::string first = OutputStreamStandard::cutTerminalPiece(rest);
    EXPECT_EQ(first, utf8.substr(0, 1022) + "\n");
    EXPECT_EQ(rest.substr(0, 2), eAcute);
}

// Written to a terminal, a long line arrives in pieces (on standard error too); to a file or a pipe, unchanged.
TEST_F(OutputStreamStandardTest, CutForTerminalsOnly) {
    int master = -1;
    int slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios raw {};
    ::tcgetattr(slave, &raw);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    ::tcsetattr(slave, TCSANOW, &raw);
    const std::string text(3000, 'x');
    for (const int fd : {1, 2}) {
        SCOPED_TRACE(fd);
        {
            RedirectedDescriptor toTerminal(fd, slave);
            const auto stream = fd == 1 ? Qvl::OutputStreamStdOut::factory() : Qvl::OutputStreamStdErr::factory();
            EXPECT_TRUE(stream->write(text));
        }
        std::string arrived;
        pollfd entry {master, POLLIN, 0};
        while (arrived.size() < 3002 && ::poll(&entry, 1, 2000) > 0) {
            char buffer[4096];
            const ssize_t count = ::read(master, buffer, sizeof(buffer));
            if (count <= 0) break;
            arrived.append(buffer, static_cast<size_t>(count));
        }
        const std::string piece(1023, 'x');
        EXPECT_EQ(arrived, piece + "\n" + piece + "\n" + std::string(954, 'x'));
    }
    ::close(master);
    ::close(slave);
    {
        CapturedDescriptor toFile(1, tempDir() + "out.txt");
        EXPECT_TRUE(Qvl::OutputStreamStdOut::factory()->write(text));
        EXPECT_EQ(toFile.text(), text);
    }
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    {
        RedirectedDescriptor toPipe(1, ends[1]);
        EXPECT_TRUE(Qvl::OutputStreamStdOut::factory()->write(text));
    }
    ::close(ends[1]);
    std::string fromPipe(4000, '\0');
    fromPipe.resize(static_cast<size_t>(::read(ends[0], fromPipe.data(), fromPipe.size())));
    ::close(ends[0]);
    EXPECT_EQ(fromPipe, text);
}

// A write that fails returns false; the first failure of a stream is logged, the later ones are not, and the
// run is marked as having lost output (its exit status cannot be 0 then). The same for both streams.
TEST_F(OutputStreamStandardTest, FailedWriteReportedOnce) {
    struct Case {
        int fd;
        const char* logged;
    } cases[] = {
        {1, "cannot write to standard output: No space left on device"},
        {2, "cannot write to standard error: No space left on device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fd);
        Qvl::InternalCoordinator::releaseProcessStreams();
        Qvl::RuntimeContext::lifecycle().outputLost = false;
        const size_t errorsBefore = loggedCount("ERROR");
        const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
        ASSERT_GE(full, 0);
        {
            RedirectedDescriptor toFull(c.fd, full);
            const auto stream = c.fd == 1 ? Qvl::OutputStreamStdOut::factory() : Qvl::OutputStreamStdErr::factory();
            EXPECT_FALSE(stream->write("one"));
            EXPECT_TRUE(Qvl::RuntimeContext::lifecycle().outputLost);
            EXPECT_FALSE(stream->write("two"));
        }
        ::close(full);
        EXPECT_EQ(loggedCount(c.logged), 1u);
        EXPECT_EQ(loggedCount("ERROR"), errorsBefore + 1);
        EXPECT_EQ(Qvl::Platform::terminationSignalCount(), 0);
    }
}

// A pipe whose reader has gone, on standard output or on standard error alike: the write records SIGPIPE as a
// termination signal, once, logs nothing and marks no lost output (the run ends with 128 + SIGPIPE instead).
// The stream writes nothing more, also once its descriptor leads somewhere writable again.
TEST_F(OutputStreamStandardTest, ReaderGone) {
    struct Case {
        const char* name;
        int fd;  // the descriptor written; the other one leads to a file
    } cases[] = {
        {"standardOutput", 1},
        {"standardError", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Qvl::InternalCoordinator::releaseProcessStreams();
        Qvl::Platform::resetTerminationSignalsForTests();
        const size_t errorsBefore = loggedCount("ERROR");
        int ends[2];
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        ::close(ends[0]);
        const std::string laterPath = tempDir() + c.name + ".later";
        {
            CapturedDescriptor other(c.fd == 1 ? 2 : 1, tempDir() + c.name + ".other");
            RedirectedDescriptor toClosedPipe(c.fd, ends[1]);
            const auto stream = c.fd == 1 ? Qvl::OutputStreamStdOut::factory() : Qvl::OutputStreamStdErr::factory();
            EXPECT_FALSE(stream->write("first"));
            EXPECT_FALSE(stream->write("second"));
            EXPECT_EQ(Qvl::Platform::terminationSignalCount(), 1);
            EXPECT_EQ(Qvl::Platform::takeTerminationSignal(), SIGPIPE);
            // The descriptor leads to a file now; the stream still writes nothing.
            CapturedDescriptor later(c.fd, laterPath);
            EXPECT_FALSE(stream->write("third"));
            EXPECT_EQ(later.text(), "");
        }
        ::close(ends[1]);
        EXPECT_EQ(loggedCount("ERROR"), errorsBefore);
        EXPECT_FALSE(Qvl::RuntimeContext::lifecycle().outputLost);
    }
}

} // namespace
