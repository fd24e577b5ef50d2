// Records of a sequenced-packet connection whose other end has closed, or whose receiving side was shut: every
// record sent before is read before the end shows, also when the system reports the close as a reset.
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "QvlPlatform/QvlPlatformSocket.h"
#include "QvlTestFixture.h"

namespace {

using Qvl::Platform::peekRecordLength;
using Qvl::Platform::receiveRecord;
using Qvl::Platform::sendRecord;
using Qvl::Platform::shutdownReceiving;

class PlatformSocketTest : public QvlTesting::Fixture {};

// The two ends of a new sequenced-packet connection, one that reads and one that writes.
void connectedPair(int& reader, int& writer) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds), 0);
    reader = fds[0];
    writer = fds[1];
}

// What the reader gets, call by call, until the end (or an error) shows: the records' texts, then "<end>" or
// "<error N>".
std::vector<std::string> readToEnd(int fd) {
    std::vector<std::string> got;
    char buffer[64];
    for (int i = 0; i < 10; ++i) {
        size_t length = 0;
        const int rc = receiveRecord(fd, buffer, sizeof buffer, length);
        if (rc != 0) {
            got.push_back("<error " + std::to_string(rc) + ">");
            break;
        }
        if (length == 0) {
            got.push_back("<end>");
            break;
        }
        got.emplace_back(buffer, length);
    }
    return got;
}

TEST_F(PlatformSocketTest, RecordsSentBeforeTheOtherEndClosedAreReadBeforeTheEnd) {
    struct Case {
        const char* name;
        // The reader sent something the writer never read: the writer's close then resets the connection.
        bool writerLeavesDataUnread;
        std::vector<std::string> sent;
    };
    const Case cases[] = {
        {"plain close, one record", false, {"reply"}},
        {"plain close, nothing sent", false, {}},
        {"close with unread data, one record", true, {"reply"}},
        {"close with unread data, two records", true, {"first", "second"}},
        {"close with unread data, nothing sent", true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int reader = -1;
        int writer = -1;
        ASSERT_NO_FATAL_FAILURE(connectedPair(reader, writer));
        if (c.writerLeavesDataUnread) {
            ASSERT_EQ(sendRecord(reader, "?", 1), 0);
        }
        for (const std::string& record : c.sent) ASSERT_EQ(sendRecord(writer, record.data(), record.size()), 0);
        ::close(writer);
        std::vector<std::string> expected = c.sent;
        expected.emplace_back("<end>");
        EXPECT_EQ(readToEnd(reader), expected);
        // The end stays the end.
        size_t length = 1;
        char byte = 0;
        EXPECT_EQ(receiveRecord(reader, &byte, 1, length), 0);
        EXPECT_EQ(length, 0u);
        ::close(reader);
    }
}

TEST_F(PlatformSocketTest, NoRecordWaitingIsEagain) {
    int reader = -1;
    int writer = -1;
    ASSERT_NO_FATAL_FAILURE(connectedPair(reader, writer));
    char buffer[8];
    size_t length = 0;
    EXPECT_EQ(receiveRecord(reader, buffer, sizeof buffer, length), EAGAIN);
    ::close(reader);
    ::close(writer);
}

// Shutting the receiving side of a connection: the records its writer sent before are still read, then the end
// shows; what the writer sends after fails at once. A peek tells what waits without taking it.
TEST_F(PlatformSocketTest, AShutReceivingSideReadsWhatCameBeforeAndRefusesWhatComesAfter) {
    struct Case {
        const char* name;
        std::vector<std::string> before;
    };
    const Case cases[] = {
        {"nothing sent", {}},
        {"one record", {"only"}},
        {"two records", {"first", "second"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int reader = -1;
        int writer = -1;
        ASSERT_NO_FATAL_FAILURE(connectedPair(reader, writer));
        for (const std::string& record : c.before) ASSERT_EQ(sendRecord(writer, record.data(), record.size()), 0);
        size_t length = 99;
        EXPECT_EQ(peekRecordLength(reader, length), c.before.empty() ? EAGAIN : 0);
        if (!c.before.empty()) {
            EXPECT_EQ(length, c.before.front().size());
        }
        ASSERT_EQ(shutdownReceiving(reader), 0);
        EXPECT_EQ(sendRecord(writer, "late", 4), EPIPE);
        // Shut and empty reads as the end; a peek takes nothing.
        EXPECT_EQ(peekRecordLength(reader, length), 0);
        EXPECT_EQ(length, c.before.empty() ? 0u : c.before.front().size());
        std::vector<std::string> expected = c.before;
        expected.emplace_back("<end>");
        EXPECT_EQ(readToEnd(reader), expected);
        ::close(reader);
        ::close(writer);
    }
}

} // namespace
