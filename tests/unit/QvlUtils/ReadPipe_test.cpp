// The receiving end: the pool of accept slots, reassembly errors that drop only their writer, a writer
// killed mid-string, writers of another user, silent connections, a live or stale socket of the same name,
// and the readiness descriptor.
#include <unistd.h>

#include "PipeTestSupport.h"
#include "QvlPeerStrings.h"
#include "QvlLogger/QvlLogger.h"
#include "QvlLogger/QvlPeerFaultLog.h"
#include "QvlPlatform/QvlPlatformReadiness.h"
#include "QvlPlatform/QvlPlatformSocket.h"
#include "QvlUtils/QvlPipe.h"
#include "QvlUtils/QvlPipeHost.h"
#include "QvlUtils/QvlPipePacket.h"
#include "QvlUtils/QvlPipes.h"
#include "QvlUtils/QvlReadPipe.h"
#include "QvlUtils/QvlWritePipe.h"

namespace {

using namespace Qvl;
using QvlTesting::ChildProcess;
using QvlTesting::kHangDeadline;
using QvlTesting::CHECK;
using QvlTesting::PipeTest;
using QvlTesting::waitUntil;
using Strings = std::vector<std::string>;

class ReadPipeTest : public PipeTest {};

TEST_F(ReadPipeTest, TheSlotPoolKeepsFiveListening) {
    const std::string path = pipePath("pool");
    const int reader = Pipes::openReadNamedPipe(path, CHECK);
    const auto readPipe = ReadPipe::getPipe(reader);
    EXPECT_EQ(readPipe->getPoolSize(), 5u);
    const int first = rawConnect(path);
    const int second = rawConnect(path);
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    ASSERT_TRUE(pumpUntil([&] { return readPipe->getPoolSize() == 7; }));
    Platform::closeDescriptor(first);
    Platform::closeDescriptor(second);
    // The two slots whose writers left are not needed beside the five listening ones.
    Logger::setLogLevel(3);
    EXPECT_TRUE(pumpUntil([&] { return readPipe->getPoolSize() == 5; }));
    EXPECT_TRUE(logged("discarding a disconnected pipe (" + std::to_string(reader) + ") from the pool"));
}

// Each case sends its records from a forked process of its own, beside a writer of this process whose
// string is half sent; the bad writer's connection must be dropped, the other string must complete. The fault is
// the peer's: counted in the account of bad peer input (each case the first of its kind) and logged as such,
// never as a failed check.
TEST_F(ReadPipeTest, ABadPacketDropsOnlyItsWriter) {
    struct Case {
        const char* name;
        std::function<Strings(uint32_t)> records;
        std::function<std::string(uint32_t)> error;
        Strings delivered;
        bool dropped;
    };
    const auto text = [](const char* t) { return [t](uint32_t) { return std::string(t); }; };
    const Case cases[] = {
        {"body too short", [](uint32_t pid) { return Strings{packet(1, 0, pid, "1234567")}; },
         text("No room for string length in packet"), {}, true},
        {"no packet 0", [](uint32_t pid) { return Strings{packet(1, 1, pid, "abc")}; },
         text("was expecting a packet #0 at start of buffer"), {}, true},
        {"string number", [](uint32_t pid) {
             return Strings{packet0(1, pid, 2, "ok"), packet0(2, pid, 10, "abcde"), packet(3, 1, pid, "fghij")};
         }, text("string sequence error"), {"ok"}, true},
        {"packet number", [](uint32_t pid) { return Strings{packet0(1, pid, 10, "abcde"), packet(1, 2, pid, "fghij")}; },
         text("packet sequence error"), {}, true},
        {"more than announced", [](uint32_t pid) { return Strings{packet0(1, pid, 10, "abcdefghijkl")}; },
         text("More data received than expected"), {}, true},
        {"short record", [](uint32_t) { return Strings{std::string(10, '\0')}; }, text("short packet 10 bytes"), {}, true},
        {"oversize record", [](uint32_t pid) { return Strings{packet(1, 0, pid, std::string(5000, 'x'))}; },
         text("the header announces a packet of 5024 bytes, over the 4096 of a packet"), {}, true},
        {"length not as announced", [](uint32_t pid) { return Strings{packet(1, 0, pid, std::string(100, 'y')).substr(0, 74)}; },
         text("the header announces a packet of 124 bytes in a record of 74 bytes"), {}, true},
        {"claimed pid", [](uint32_t pid) { return Strings{packet0(1, pid + 1, 3, "abc")}; },
         [](uint32_t pid) { return "packet pid " + std::to_string(pid + 1) + " is not the writer's pid " + std::to_string(pid); },
         {}, true},
        {"over the limit", [](uint32_t pid) { return Strings{packet0(1, pid, PipePacket::MAX_STRING_LENGTH + 1, "abc")}; },
         text("string length 67108865 over the limit"), {}, true},
        {"new packet 0 starts over", [](uint32_t pid) { return Strings{packet0(1, pid, 10, "abc"), packet0(2, pid, 3, "xyz")}; },
         text(""), {"xyz"}, false},
    };
    const std::string path = pipePath("reassembly");
    const int reader = Pipes::openReadNamedPipe(path, CHECK);
    const int writer = Pipes::openWriteNamedPipe(path, CHECK);
    const auto readPipe = ReadPipe::getPipe(reader);
    int round = 0;
    for (const auto& c : cases) {
        clearLogLines();
        PeerFaultLog::resetForTests();
        const std::string good = std::to_string(++round) + std::string(10000, 'g');
        ASSERT_TRUE(Pipes::writeToNamedPipe(writer, good));
        ASSERT_TRUE(waitUntil(kHangDeadline, [&] {
            ReadPipe::timeslice();
            return readPipe->getPartialStringCount() == 1;
        })) << c.name;

        ChildProcess bad;
        ASSERT_TRUE(bad.fork([&] {
            const int fd = rawConnect(path);
            if (fd < 0) return 4;
            for (const auto& record : c.records(static_cast<uint32_t>(::getpid())))
                if (!rawSend(fd, record)) return 4;
            // The reader's drop shows as the end of the connection.
            const auto until = std::chrono::steady_clock::now() + kHangDeadline;
            while (std::chrono::steady_clock::now() < until) {
                char buffer[8];
                size_t length = 0;
                if (Platform::waitReadable(fd, 10000) == 1 && Platform::receiveRecord(fd, buffer, 8, length) == 0 && length == 0)
                    return 0;
            }
            return 5;
        }));
        const uint32_t badPid = static_cast<uint32_t>(bad.pid());
        if (c.dropped) {
            EXPECT_TRUE(waitUntil(kHangDeadline, [&] {
                ReadPipe::timeslice();
                return !bad.running();
            })) << c.name;
            EXPECT_EQ(bad.exitStatus(), 0) << c.name;
            EXPECT_EQ(loggedCount(c.error(badPid)), 1u) << c.name;
            EXPECT_EQ(loggedCount("bad packet from process " + std::to_string(badPid) + ", its connection dropped: " +
                                  c.error(badPid)),
                      1u)
                << c.name;
            EXPECT_EQ(loggedCount("ERROR"), 1u) << c.name;
            EXPECT_FALSE(logged("failed")) << c.name;
        } else {
            EXPECT_TRUE(waitUntil(kHangDeadline, [&] {
                ReadPipe::timeslice();
                return readPipe->getReceivedCount() == c.delivered.size();
            })) << c.name;
            EXPECT_TRUE(bad.running()) << c.name;
            EXPECT_FALSE(logged("ERROR")) << c.name;
            bad.kill();
        }
        Strings expected = c.delivered;
        expected.push_back(good);
        EXPECT_EQ(readStrings(reader, expected.size()), expected) << c.name;
        EXPECT_EQ(readPipe->getStateName(), "Open") << c.name;
        EXPECT_TRUE(pumpUntil([&] { return readPipe->getPartialStringCount() == 0; })) << c.name;
        EXPECT_FALSE(logged("in the middle of a string")) << c.name;
    }
    EXPECT_TRUE(ReadPipe::getPipe(path));
}

TEST_F(ReadPipeTest, AWriterKilledMidStringLeavesNoPartialString) {
    const std::string path = pipePath("killed");
    const int reader = Pipes::openReadNamedPipe(path, CHECK);
    const auto readPipe = ReadPipe::getPipe(reader);
    const std::string readyFile = tempDir() + "writer-ready";
    ChildProcess peer;
    ASSERT_TRUE(startPeer(peer, {"stop-after-first", path, readyFile}));
    ASSERT_TRUE(waitUntil(kHangDeadline, [&] {
        ReadPipe::timeslice();
        return Dirs::exists(readyFile) && readPipe->getPartialStringCount() == 1;
    })) << peerErrors();

    const int writer = Pipes::openWriteNamedPipe(path, CHECK);
    const std::string good(10000, 'g');
    ASSERT_TRUE(Pipes::writeToNamedPipe(writer, good));
    ASSERT_TRUE(waitUntil(kHangDeadline, [&] {
        ReadPipe::timeslice();
        return readPipe->getPartialStringCount() == 2;
    }));
    peer.kill();
    EXPECT_TRUE(waitUntil(kHangDeadline, [&] {
        ReadPipe::timeslice();
        return logged("process " + std::to_string(peer.pid()) +
                      " ended its connection in the middle of a string (4064 of 10000 bytes received), dropped");
    }));
    EXPECT_EQ(readStrings(reader, 1), Strings{good});
    for (int k = 0; k < 5; ++k) Pipes::timeslice();
    EXPECT_EQ(readPipe->getReceivedCount(), 0u);
    EXPECT_EQ(readPipe->getPartialStringCount(), 0u);
}

TEST_F(ReadPipeTest, AWriterOfAnotherUserIsRefused) {
    const std::string path = pipePath("foreign-writer");
    const int reader = Pipes::openReadNamedPipe(path, CHECK);
    ChildProcess peer;
    uint32_t foreignUid = 65534;
    if (canActAsAnotherUser()) {
        ASSERT_TRUE(startPeer(peer, {"send", path, "65534"}));
    } else {
        foreignUid = ::geteuid();
        Pipe::setTrustedUserIdForTests(foreignUid + 1);
        ASSERT_TRUE(startPeer(peer, {"send", path}));
    }
    EXPECT_TRUE(waitUntil(kHangDeadline, [&] {
        Pipes::timeslice();
        return !peer.running();
    }));
    EXPECT_EQ(peer.exitStatus(), 0) << peerErrors();
    EXPECT_TRUE(logged("refused connection from uid " + std::to_string(foreignUid)));
    EXPECT_EQ(ReadPipe::getPipe(reader)->getReceivedCount(), 0u);
}

// Many connections of another user: each is refused, and the refusals make one line (the next, a minute
// later, would give their count), not one line each.
TEST_F(ReadPipeTest, RefusalsOfAnotherUserMakeOneLine) {
    const std::string path = pipePath("foreign-writers");
    const int reader = Pipes::openReadNamedPipe(path, CHECK);
    const std::string readyFile = tempDir() + "foreign-ready";
    const std::string connections = std::to_string(QvlTesting::stressSize(200, 50));
    ChildProcess peer;
    uint32_t foreignUid = 65534;
    if (canActAsAnotherUser()) {
        ASSERT_TRUE(startPeer(peer, {"idle", path, connections, "65534", readyFile}));
    } else {
        foreignUid = ::geteuid();
        Pipe::setTrustedUserIdForTests(foreignUid + 1);
        ASSERT_TRUE(startPeer(peer, {"idle", path, connections, readyFile}));
    }
    // The peer has seen every one of its connections closed.
    ASSERT_TRUE(pumpUntil([&] { return Dirs::exists(readyFile + ".closed"); })) << peerErrors();
    EXPECT_EQ(QvlTesting::fileText(readyFile + ".closed"), connections + "\n");
    EXPECT_EQ(loggedCount("refused connection from uid " + std::to_string(foreignUid)), 1u);
    EXPECT_EQ(loggedCount("refused connection"), 1u);
    EXPECT_EQ(ReadPipe::getPipe(reader)->getOpenConnectionCount(), 0u);
}

// A host whose stall time-out has passed for every connection by the next poll.
class ShortStallHost : public PipeHost {
public:
    int64_t getStallTimeoutMicroseconds() const override { return 1; }
};

// Connections that have sent no whole string by the time the stall time-out has passed are closed (their
// writers see the end), with one line for them all. A connection whose string came before the look is read,
// not closed, and goes on carrying its writer's strings however long it stays idle.
TEST_F(ReadPipeTest, SilentConnectionsAreClosedOnesThatSpokeStay) {
    PipeHost::install(std::make_shared<ShortStallHost>());
    const std::string path = pipePath("silent");
    const int reader = Pipes::openReadNamedPipe(path, CHECK);
    const auto readPipe = ReadPipe::getPipe(reader);
    const uint32_t pid = static_cast<uint32_t>(::getpid());
    const int speaker = rawConnect(path);
    ASSERT_GE(speaker, 0);
    ASSERT_TRUE(rawSend(speaker, packet0(1, pid, 2, "hi")));
    const int silent[2] = {rawConnect(path), rawConnect(path)};
    ASSERT_GE(silent[0], 0);
    ASSERT_GE(silent[1], 0);
    EXPECT_EQ(readStrings(reader, 1), Strings{"hi"});
    for (const int fd : silent) {
        size_t length = 1;
        EXPECT_TRUE(pumpUntil([&] {
            char buffer[8];
            return Platform::waitReadable(fd, 0) == 1 && Platform::receiveRecord(fd, buffer, 8, length) == 0;
        }));
        EXPECT_EQ(length, 0u);
        Platform::closeDescriptor(fd);
    }
    EXPECT_EQ(loggedCount("that sent no whole string in 0 ms"), 1u);
    EXPECT_EQ(loggedCount("closed a connection of process " + std::to_string(pid)), 1u);
    // The speaker's connection is still there: its next string comes over it.
    for (int k = 0; k < 5; ++k) Pipes::timeslice();
    EXPECT_EQ(readPipe->getOpenConnectionCount(), 1u);
    ASSERT_TRUE(rawSend(speaker, packet0(2, pid, 5, "again")));
    EXPECT_EQ(readStrings(reader, 1), Strings{"again"});
    EXPECT_EQ(readPipe->getOpenConnectionCount(), 1u);
    Platform::closeDescriptor(speaker);
}

TEST_F(ReadPipeTest, ALiveListenerKeepsItsNameAStaleSocketIsReplaced) {
    const std::string path = pipePath("taken");
    ASSERT_EQ(Pipe::prepareSocketFolder(true), Pipe::SocketFolder::Ready);
    const std::string readyFile = tempDir() + "listener-ready";
    ChildProcess peer;
    ASSERT_TRUE(startPeer(peer, {"listen", path, readyFile}));
    ASSERT_TRUE(waitUntil(kHangDeadline, [&] { return Dirs::exists(readyFile); })) << peerErrors();

    EXPECT_EQ(Pipes::openReadNamedPipe(path, CHECK), 0);
    EXPECT_TRUE(logged("createNamedPipeError " + std::to_string(EADDRINUSE)));
    EXPECT_FALSE(Dirs::exists(path));

    // The killed listener leaves its socket file behind: it refuses connections and is bound anew.
    peer.kill();
    ASSERT_TRUE(Dirs::exists(Pipe::socketPathFor(path)));
    const int reader = Pipes::openReadNamedPipe(path, CHECK);
    ASSERT_NE(reader, 0);
    const int writer = Pipes::openWriteNamedPipe(path, CHECK);
    ASSERT_TRUE(Pipes::writeToNamedPipe(writer, "mine now"));
    EXPECT_EQ(readStrings(reader, 1), Strings{"mine now"});
}

TEST_F(ReadPipeTest, ReadinessWakesOnAnotherProcessesStringAndIsQuietWhenDrained) {
    const std::string path = pipePath("readiness");
    const int reader = Pipes::openReadNamedPipe(path, CHECK);
    const int ready = Pipes::readinessDescriptor();
    ASSERT_GE(ready, 0);
    for (int k = 0; k < 3; ++k) Pipes::timeslice();
    EXPECT_EQ(Platform::waitReadable(ready, 0), 0);

    ChildProcess peer;
    ASSERT_TRUE(startPeer(peer, {"write", path, "R", "2"}));
    Strings received;
    const auto until = std::chrono::steady_clock::now() + kHangDeadline;
    while (received.size() < 2 && std::chrono::steady_clock::now() < until) {
        // Every wait for the next step of the string ends with the descriptor ready, not at its time-out.
        ASSERT_EQ(Platform::waitReadable(ready, QvlTesting::kHangDeadlineMicroseconds), 1) << received.size();
        Pipes::timeslice();
        std::string text;
        bool complete = false;
        while (Pipes::readFromNamedPipe(text, reader, complete, '\0')) received.push_back(text);
    }
    EXPECT_EQ(received, (Strings{QvlTesting::taggedString('R', 0), QvlTesting::taggedString('R', 1)}));
    EXPECT_TRUE(peer.waitFor(kHangDeadline));
    EXPECT_EQ(peer.exitStatus(), 0) << peerErrors();
    // Once the writer's end has been taken in, nothing waits any more.
    EXPECT_TRUE(pumpUntil([&] { return Platform::waitReadable(ready, 0) == 0; }));
    EXPECT_EQ(Platform::waitReadable(ready, 50000), 0);
}

// A writer with two connections open: the younger one's strings wait until the older connection has ended,
// so that they come after the older one's, and meanwhile nothing wakes the reader (a waiting connection that
// stayed in the readiness set kept it busy for nothing).
TEST_F(ReadPipeTest, AConnectionWaitingBehindAnOlderOneLeavesTheReaderQuiet) {
    const std::string path = pipePath("older");
    const int reader = Pipes::openReadNamedPipe(path, CHECK);
    const int ready = Pipes::readinessDescriptor();
    ASSERT_GE(ready, 0);
    const uint32_t pid = static_cast<uint32_t>(::getpid());
    const int older = rawConnect(path);
    ASSERT_GE(older, 0);
    ASSERT_TRUE(rawSend(older, packet0(1, pid, 5, "first")));
    EXPECT_EQ(readStrings(reader, 1), Strings{"first"});
    const int younger = rawConnect(path);
    ASSERT_GE(younger, 0);
    ASSERT_TRUE(rawSend(younger, packet0(1, pid, 6, "second")));
    // Taken in and set aside: the reader has nothing to do until the older connection ends.
    EXPECT_TRUE(pumpUntil([&] { return Platform::waitReadable(ready, 0) == 0; }));
    for (int k = 0; k < 3; ++k) Pipes::timeslice();
    EXPECT_EQ(Platform::waitReadable(ready, 0), 0);
    EXPECT_EQ(ReadPipe::getPipe(reader)->getReceivedCount(), 0u);
    Platform::closeDescriptor(older);
    EXPECT_EQ(readStrings(reader, 1), Strings{"second"});
    Platform::closeDescriptor(younger);
}

// Writers are read in turn, one line each: a line of a second writer comes second, however many lines the
// first writer's string holds before it, and each writer's lines keep their order. Lines received and not
// read can be counted and dropped, and the pipe then holds nothing for them.
TEST_F(ReadPipeTest, WritersAreServedInTurnAndUnreadLinesCanBeDropped) {
    const std::string path = pipePath("turns");
    const int reader = Pipes::openReadNamedPipe(path, CHECK);
    const auto readPipe = ReadPipe::getPipe(reader);
    const size_t floodLines = 1000;
    std::string flood;
    for (size_t i = 0; i < floodLines; ++i) flood += "a" + std::to_string(i) + "\n";
    ASSERT_GT(flood.size(), PipePacket::MAX_BODY);
    // Each writer is a process of its own, whose records stay readable after it has ended.
    const auto sendFrom = [&](const std::string& text) {
        return [&path, text]() {
            const int fd = rawConnect(path);
            if (fd < 0) return 4;
            const uint32_t pid = static_cast<uint32_t>(::getpid());
            const size_t first = PipePacket::MAX_BODY - PipePacket::LENGTH_FIELD_SIZE;
            if (!rawSend(fd, packet0(1, pid, text.size(), text.substr(0, first)))) return 4;
            uint64_t packetSeq = 1;
            for (size_t at = first; at < text.size(); at += PipePacket::MAX_BODY)
                if (!rawSend(fd, packet(1, packetSeq++, pid, text.substr(at, PipePacket::MAX_BODY)))) return 4;
            return 0;
        };
    };
    ChildProcess first, second;
    ASSERT_TRUE(first.fork(sendFrom(flood)));
    ASSERT_TRUE(first.waitFor(kHangDeadline));
    ASSERT_TRUE(pumpUntil([&] { return readPipe->getReceivedCount() == 1; }));
    ASSERT_TRUE(second.fork(sendFrom("b0\nb1\n")));
    ASSERT_TRUE(second.waitFor(kHangDeadline));
    ASSERT_TRUE(pumpUntil([&] { return readPipe->getReceivedCount() == 2; }));
    EXPECT_EQ(readPipe->countUnreadLines('\n'), floodLines + 2);
    EXPECT_EQ(readPipe->getHeldBytes(), flood.size() + 6);

    Strings lines;
    for (int i = 0; i < 5; ++i) {
        std::string line;
        bool complete = false;
        ReadPipeLineOrigin origin;
        readPipe->read(line, complete, '\n', &origin);
        EXPECT_TRUE(complete);
        EXPECT_EQ(origin.processId, static_cast<uint32_t>(line[0] == 'a' ? first.pid() : second.pid())) << line;
        lines.push_back(line);
    }
    EXPECT_EQ(lines, (Strings{"a0", "b0", "a1", "b1", "a2"}));
    EXPECT_EQ(readPipe->countUnreadLines('\n'), floodLines - 3);
    EXPECT_EQ(readPipe->dropUnread('\n'), floodLines - 3);
    EXPECT_EQ(readPipe->getReceivedCount(), 0u);
    EXPECT_EQ(readPipe->getHeldBytes(), 0u);
    EXPECT_FALSE(readPipe->hasUnread());

    // A string read whole gives its bytes back too.
    ChildProcess third;
    ASSERT_TRUE(third.fork(sendFrom("whole\nstring")));
    ASSERT_TRUE(third.waitFor(kHangDeadline));
    ASSERT_TRUE(pumpUntil([&] { return readPipe->getReceivedCount() == 1; }));
    EXPECT_EQ(readPipe->getHeldBytes(), 12u);
    EXPECT_EQ(readStrings(reader, 1), Strings{"whole\nstring"});
    EXPECT_EQ(readPipe->getHeldBytes(), 0u);
}

} // namespace
