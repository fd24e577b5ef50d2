// The sending end: how strings are cut into packets and numbered (seen by a raw listener), a reader that
// stalls until the buffer is full, a busy listener, a foreign listener, and a reader that goes and comes
// back while strings wait.
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "PipeTestSupport.h"
#include "QvlPipeSocketFolder.h"
#include "QvlLogger/QvlLogger.h"
#include "QvlPlatform/QvlPlatformReadiness.h"
#include "QvlPlatform/QvlPlatformSocket.h"
#include "QvlUtils/QvlPipe.h"
#include "QvlUtils/QvlPipePacket.h"
#include "QvlUtils/QvlPipes.h"
#include "QvlUtils/QvlReadPipe.h"
#include "QvlUtils/QvlWritePipe.h"

namespace {

using namespace Qvl;
using QvlTesting::ChildProcess;
using QvlTesting::CHECK;
using QvlTesting::PipeTest;

// A listener of our own on a pipe's socket, with its proxy written by hand: it sees the packets as sent.
class RawListener {
public:
    explicit RawListener(const std::string& pipePath) {
        const QvlTesting::PipeSocketFolder folder(true);
        EXPECT_TRUE(folder.isReady());
        EXPECT_EQ(Platform::openSeqPacketSocket(fListen), 0);
        EXPECT_EQ(folder.bind(fListen, pipePath), 0);
        EXPECT_EQ(Platform::listenSocket(fListen, 16), 0);
    }
    ~RawListener() {
        Platform::closeDescriptor(fConnection);
        Platform::closeDescriptor(fListen);
    }
    // Closes the current connection, whatever it still holds unread; the next record comes on the next one.
    void closeConnection() {
        Platform::closeDescriptor(fConnection);
        fConnection = -1;
    }
    // The next record of the current connection (accepting the next connection first when asked).
    std::string next(bool newConnection = false) {
        if (newConnection || fConnection < 0) {
            Platform::closeDescriptor(fConnection);
            fConnection = -1;
            QvlTesting::waitUntil(QvlTesting::kHangDeadline, [&] { return Platform::acceptConnection(fListen, fConnection) == 0; });
        }
        std::string record(8192, '\0');
        size_t length = 0;
        QvlTesting::waitUntil(QvlTesting::kHangDeadline, [&] {
            Pipes::timeslice();
            return Platform::receiveRecord(fConnection, record.data(), record.size(), length) == 0;
        });
        record.resize(length);
        return record;
    }

private:
    int fListen = -1;
    int fConnection = -1;
};

struct Header {
    uint64_t stringSeq, packetSeq;
    uint32_t pid;
    size_t bodyLength;
};

Header headerOf(const std::string& record) {
    PipePacket packet;
    packet.clear();
    std::memcpy(packet.fBytes, record.data(), std::min(record.size(), PipePacket::MAX_SIZE));
    return {packet.getStringSeq(), packet.getPacketSeq(), packet.getProcessId(), packet.getBodyLength()};
}

class WritePipeTest : public PipeTest {};

TEST_F(WritePipeTest, StringsAreCutIntoPackets) {
    struct Case {
        std::string text;
        std::vector<size_t> sizes;
    } cases[] = {
        {"x", {33}},
        {std::string("TestString123\0XXX", 17), {49}},
        {std::string(4064, 'a'), {4096}},
        {std::string(4065, 'b'), {4096, 25}},
        {std::string(8136, 'c'), {4096, 4096}},
        {std::string(10000, 'd'), {4096, 4096, 1888}},
    };
    const std::string path = pipePath("cut");
    RawListener listener(path);
    writeFile("data/net.quorvalen/NamedPipes/cut", "[NamedPipe]\n");
    const int writer = Pipes::openWriteNamedPipe(path, CHECK);
    ASSERT_NE(writer, 0);
    uint64_t stringSeq = 0;
    for (const auto& c : cases) {
        ASSERT_TRUE(Pipes::writeToNamedPipe(writer, c.text));
        ++stringSeq;
        std::string reassembled;
        for (size_t i = 0; i < c.sizes.size(); ++i) {
            const std::string record = listener.next();
            ASSERT_EQ(record.size(), c.sizes[i]) << c.text.size() << " packet " << i;
            const Header header = headerOf(record);
            EXPECT_EQ(header.stringSeq, stringSeq);
            EXPECT_EQ(header.packetSeq, i);
            EXPECT_EQ(header.pid, static_cast<uint32_t>(::getpid()));
            EXPECT_EQ(header.bodyLength + PipePacket::HEADER_SIZE, record.size());
            EXPECT_EQ(record.substr(22, 2), std::string(2, '\0'));
            size_t from = PipePacket::HEADER_SIZE;
            if (i == 0) {
                uint64_t total = 0;
                for (int b = 0; b < 8; ++b) total |= uint64_t{static_cast<unsigned char>(record[24 + b])} << (8 * b);
                EXPECT_EQ(total, c.text.size());
                from += 8;
            }
            reassembled += record.substr(from);
        }
        EXPECT_EQ(reassembled, c.text);
    }
}

TEST_F(WritePipeTest, StringNumbersSkipEmptyStringsAndStartOverAfterReopen) {
    const std::string path = pipePath("numbers");
    RawListener listener(path);
    writeFile("data/net.quorvalen/NamedPipes/numbers", "[NamedPipe]\n");
    int writer = Pipes::openWriteNamedPipe(path, CHECK);
    for (const char* text : {"a", "", "b"}) ASSERT_TRUE(Pipes::writeToNamedPipe(writer, text));
    EXPECT_EQ(headerOf(listener.next()).stringSeq, 1u);
    EXPECT_EQ(headerOf(listener.next()).stringSeq, 2u);
    EXPECT_EQ(loggedCount("empty string in queue"), 1u);

    ASSERT_TRUE(pumpUntil([&] { return WritePipe::getPipe(writer)->isIdle(); }));
    EXPECT_TRUE(Pipes::closeNamedPipe(writer));
    EXPECT_FALSE(WritePipe::getPipe(writer));
    writer = Pipes::openWriteNamedPipe(path, CHECK);
    ASSERT_TRUE(Pipes::writeToNamedPipe(writer, "c"));
    const std::string record = listener.next(true);
    EXPECT_EQ(headerOf(record).stringSeq, 1u);
    EXPECT_EQ(record.substr(32), "c");
}

TEST_F(WritePipeTest, AStalledReaderLosesNothing) {
    const std::string path = pipePath("stall");
    const int reader = Pipes::openReadNamedPipe(path, CHECK);
    const int writer = Pipes::openWriteNamedPipe(path, CHECK);
    const auto writePipe = WritePipe::getPipe(writer);
    std::vector<std::string> sent;
    // Only the writer runs until the socket's buffer is full.
    for (int i = 0; i < 400 && !writePipe->isWaitingForReader(); ++i) {
        sent.push_back(std::to_string(i) + std::string(4000, static_cast<char>('a' + i % 26)));
        ASSERT_TRUE(Pipes::writeToNamedPipe(writer, sent.back()));
        for (int k = 0; k < 4 && !writePipe->isWaitingForReader(); ++k) WritePipe::timeslice();
    }
    ASSERT_TRUE(writePipe->isWaitingForReader());
    for (int k = 0; k < 10; ++k) WritePipe::timeslice();
    EXPECT_TRUE(writePipe->isWaitingForReader());
    EXPECT_FALSE(logged("ERROR"));
    EXPECT_EQ(readStrings(reader, sent.size()), sent);
    EXPECT_TRUE(writePipe->isIdle());
}

TEST_F(WritePipeTest, ABusyListenerIsWaitedForWithoutAnError) {
    const std::string path = pipePath("busy");
    const int reader = Pipes::openReadNamedPipe(path, CHECK);
    // The reader is not polled: connections pile up in its backlog until it is full.
    const QvlTesting::PipeSocketFolder folder;
    std::vector<int> queued;
    for (int i = 0; i < 64; ++i) {
        int fd = -1;
        ASSERT_EQ(Platform::openSeqPacketSocket(fd), 0);
        const int rc = folder.connect(fd, path);
        if (rc != 0) {
            EXPECT_EQ(rc, EAGAIN);
            Platform::closeDescriptor(fd);
            break;
        }
        queued.push_back(fd);
    }
    ASSERT_LT(queued.size(), 64u);
    const int writer = Pipes::openWriteNamedPipe(path, CHECK);
    ASSERT_TRUE(Pipes::writeToNamedPipe(writer, "after the crowd"));
    for (int k = 0; k < 5; ++k) WritePipe::timeslice();
    EXPECT_TRUE(Pipes::hasUnsentData());
    EXPECT_FALSE(logged("ERROR"));

    for (int fd : queued) Platform::closeDescriptor(fd);
    EXPECT_EQ(readStrings(reader, 1), std::vector<std::string>{"after the crowd"});
    EXPECT_FALSE(logged("ERROR"));
}

TEST_F(WritePipeTest, AReaderClosedAndReopenedGetsEveryWaitingStringOnce) {
    const std::string path = pipePath("reopen");
    int reader = Pipes::openReadNamedPipe(path, CHECK);
    const int writer = Pipes::openWriteNamedPipe(path, CHECK);
    ASSERT_TRUE(Pipes::writeToNamedPipe(writer, "before"));
    ASSERT_EQ(readStrings(reader, 1), std::vector<std::string>{"before"});
    ASSERT_TRUE(Pipes::closeNamedPipe(reader));

    // Written while no one listens: the broken connection keeps the strings, the waiting logs nothing.
    std::vector<std::string> waiting;
    for (int i = 0; i < 5; ++i) {
        waiting.push_back("waiting " + std::to_string(i) + std::string(i * 3000, '.'));
        ASSERT_TRUE(Pipes::writeToNamedPipe(writer, waiting.back()));
        Pipes::timeslice();
    }
    EXPECT_TRUE(Pipes::hasUnsentData());
    clearLogLines();
    for (int k = 0; k < 20; ++k) Pipes::timeslice();
    EXPECT_TRUE(logLines().empty());

    reader = Pipes::openReadNamedPipe(path, CHECK);
    ASSERT_NE(reader, 0);
    EXPECT_EQ(readStrings(reader, waiting.size()), waiting);
    EXPECT_FALSE(Pipes::hasUnsentData());
    for (int k = 0; k < 10; ++k) Pipes::timeslice();
    EXPECT_EQ(ReadPipe::getPipe(reader)->getReceivedCount(), 0u);
    EXPECT_FALSE(logged("ERROR"));
}

TEST_F(WritePipeTest, AListenerOfAnotherUserIsRefused) {
    const std::string path = pipePath("foreign-listener");
    ASSERT_EQ(Pipe::prepareSocketFolder(true), Pipe::SocketFolder::Ready);
    const std::string readyFile = tempDir() + "listener-ready";
    ChildProcess peer;
    uint32_t foreignUid = 65534;
    if (canActAsAnotherUser()) {
        ASSERT_TRUE(startPeer(peer, {"listen", path, readyFile, "65534"}));
    } else {
        // Where no peer can take another user's id, our own user is made to look foreign instead.
        foreignUid = ::geteuid();
        Pipe::setTrustedUserIdForTests(foreignUid + 1);
        ASSERT_TRUE(startPeer(peer, {"listen", path, readyFile}));
    }
    ASSERT_TRUE(QvlTesting::waitUntil(QvlTesting::kHangDeadline, [&] { return Dirs::exists(readyFile); })) << peerErrors();
    writeFile("data/net.quorvalen/NamedPipes/foreign-listener", "[NamedPipe]\n");

    const int writer = Pipes::openWriteNamedPipe(path, CHECK);
    ASSERT_TRUE(Pipes::writeToNamedPipe(writer, "secret"));
    for (int k = 0; k < 5; ++k) Pipes::timeslice();
    EXPECT_EQ(loggedCount("refused pipe " + path + " of uid " + std::to_string(foreignUid)), 1u);
    EXPECT_TRUE(Pipes::hasUnsentData());
    peer.kill();
}

TEST_F(WritePipeTest, AnUnsafeSocketFolderIsRefused) {
    const std::string folder = tempDir() + "run/net.quorvalen";
    struct Case {
        const char* name;
        std::function<bool()> spoil;
        bool needsRoot;
    } cases[] = {
        {"group bits", [&] { return ::chmod(folder.c_str(), 0750) == 0; }, false},
        {"other owner", [&] { return ::chown(folder.c_str(), 65534, 65534) == 0; }, true},
        {"symbolic link", [&] {
             return ::rename(folder.c_str(), (folder + "-real").c_str()) == 0 &&
                    ::symlink((folder + "-real").c_str(), folder.c_str()) == 0;
         }, false},
    };
    for (const auto& c : cases) {
        if (c.needsRoot && !canActAsAnotherUser()) continue;
        const std::string path = pipePath(std::string("unsafe ") + c.name);
        ASSERT_EQ(Pipe::prepareSocketFolder(true), Pipe::SocketFolder::Ready) << c.name;
        writeFile("data/net.quorvalen/NamedPipes/unsafe " + std::string(c.name), "[NamedPipe]\n");
        ASSERT_TRUE(c.spoil()) << c.name;
        clearLogLines();
        EXPECT_EQ(Pipes::openReadNamedPipe(path + " reader", CHECK), 0) << c.name;
        EXPECT_TRUE(logged("unsafe socket folder " + folder + "/")) << c.name;
        const int writer = Pipes::openWriteNamedPipe(path, CHECK);
        ASSERT_NE(writer, 0);
        clearLogLines();
        ASSERT_TRUE(Pipes::writeToNamedPipe(writer, "x"));
        for (int k = 0; k < 3; ++k) Pipes::timeslice();
        EXPECT_EQ(loggedCount("unsafe socket folder " + folder + "/"), 1u) << c.name;
        EXPECT_TRUE(Pipes::hasUnsentData());
        Pipes::deleteNamedPipe(path, CHECK);
        // Put a clean folder back for the next case.
        ::unlink(folder.c_str());
        std::filesystem::remove_all(folder);
        std::filesystem::remove_all(folder + "-real");
    }
}

// What the reader is seen to do grows by the packets it took only once it has read every packet sent to it, and by one
// for a connection it let go of, never by the packets that connection still held: so a count that has grown since an
// earlier look is the system's word that the reader has read, or let go, since.
TEST_F(WritePipeTest, TheReaderIsSeenToTakeOnlyWhatItRead) {
    const std::string path = pipePath("taken");
    RawListener listener(path);
    writeFile("data/net.quorvalen/NamedPipes/taken", "[NamedPipe]\n");
    const int writer = Pipes::openWriteNamedPipe(path, CHECK);
    ASSERT_NE(writer, 0);
    const auto write = [&](const std::string& text) {
        return Pipes::writeToNamedPipe(writer, text) && pumpUntil([&] { return !Pipes::hasUnsentData(writer); });
    };
    EXPECT_EQ(Pipes::readerProgress(writer), 0u);
    ASSERT_TRUE(write("one"));
    // Sent, and not read.
    EXPECT_EQ(Pipes::readerProgress(writer), 0u);
    EXPECT_EQ(listener.next().substr(32), "one");
    EXPECT_EQ(Pipes::readerProgress(writer), 1u);
    EXPECT_EQ(Pipes::readerProgress(writer), 1u);
    // A string of one packet and one of three: taken once the last packet is read.
    ASSERT_TRUE(write("two"));
    ASSERT_TRUE(write(std::string(10000, 'x')));
    for (int packet = 0; packet < 3; ++packet) {
        listener.next();
        EXPECT_EQ(Pipes::readerProgress(writer), 1u) << packet;
    }
    listener.next();
    EXPECT_EQ(Pipes::readerProgress(writer), 5u);
    // Let go of by its reader with three packets unread: one step, the packets never read.
    ASSERT_TRUE(write(std::string(10000, 'l')));
    listener.closeConnection();
    EXPECT_EQ(Pipes::readerProgress(writer), 6u);
    EXPECT_EQ(Pipes::readerProgress(writer), 6u);
    // The next string goes on a new connection (made after a pause; the broken one is not counted again), and counts
    // once read.
    ASSERT_TRUE(write("after"));
    EXPECT_EQ(Pipes::readerProgress(writer), 6u);
    EXPECT_EQ(listener.next().substr(32), "after");
    EXPECT_EQ(Pipes::readerProgress(writer), 7u);
    // Let go of with a packet unread, and found broken by the next send before anyone looked: one step too.
    ASSERT_TRUE(write("lost"));
    listener.closeConnection();
    ASSERT_TRUE(write("again"));
    EXPECT_EQ(Pipes::readerProgress(writer), 8u);
    EXPECT_EQ(listener.next().substr(32), "again");
    EXPECT_EQ(Pipes::readerProgress(writer), 9u);
    EXPECT_EQ(Pipes::readerProgress(0), 0u);
    EXPECT_FALSE(logged("ERROR"));
}

// A string is taken back only while none of it has gone out: the last one queued behind a stalled reader
// (not one before it, not twice), and one queued while no reader listens; not the string whose first packet
// went out. What stays arrives once, in order.
TEST_F(WritePipeTest, OnlyAStringNotBegunIsTakenBack) {
    const std::string stalledPath = pipePath("withdrawStalled");
    const int reader = Pipes::openReadNamedPipe(stalledPath, CHECK);
    const int writer = Pipes::openWriteNamedPipe(stalledPath, CHECK);
    const auto writePipe = WritePipe::getPipe(writer);
    std::vector<std::string> sent;
    for (int i = 0; i < 400 && !writePipe->isWaitingForReader(); ++i) {
        sent.push_back(std::to_string(i) + std::string(4000, static_cast<char>('a' + i % 26)));
        ASSERT_TRUE(Pipes::writeToNamedPipe(writer, sent.back()));
        for (int k = 0; k < 4 && !writePipe->isWaitingForReader(); ++k) WritePipe::timeslice();
    }
    ASSERT_TRUE(writePipe->isWaitingForReader());
    ASSERT_TRUE(Pipes::writeToNamedPipe(writer, "kept"));
    ASSERT_TRUE(Pipes::writeToNamedPipe(writer, "withdrawn"));
    EXPECT_FALSE(Pipes::withdrawUnsent(writer, "kept"));
    EXPECT_FALSE(Pipes::withdrawUnsent(writer, sent.front()));
    EXPECT_TRUE(Pipes::withdrawUnsent(writer, "withdrawn"));
    EXPECT_FALSE(Pipes::withdrawUnsent(writer, "withdrawn"));
    sent.push_back("kept");
    EXPECT_EQ(readStrings(reader, sent.size()), sent);
    EXPECT_TRUE(pumpUntil([&] { return writePipe->isIdle(); }));

    // The first packet of a long string went out: the string goes out whole.
    const std::string begunPath = pipePath("withdrawBegun");
    RawListener listener(begunPath);
    writeFile("data/net.quorvalen/NamedPipes/withdrawBegun", "[NamedPipe]\n");
    const int begunWriter = Pipes::openWriteNamedPipe(begunPath, CHECK);
    ASSERT_NE(begunWriter, 0);
    const std::string longText(10000, 'd');
    ASSERT_TRUE(Pipes::writeToNamedPipe(begunWriter, longText));
    EXPECT_EQ(headerOf(listener.next()).packetSeq, 0u);
    EXPECT_FALSE(Pipes::withdrawUnsent(begunWriter, longText));
    EXPECT_EQ(headerOf(listener.next()).packetSeq, 1u);
    EXPECT_EQ(headerOf(listener.next()).packetSeq, 2u);

    // A proxy file with nobody listening: the string waits unbegun and can be taken back.
    const std::string absentPath = pipePath("withdrawAbsent");
    writeFile("data/net.quorvalen/NamedPipes/withdrawAbsent", "[NamedPipe]\n");
    const int absentWriter = Pipes::openWriteNamedPipe(absentPath, CHECK);
    ASSERT_NE(absentWriter, 0);
    ASSERT_TRUE(Pipes::writeToNamedPipe(absentWriter, "nobody"));
    WritePipe::timeslice();
    EXPECT_TRUE(Pipes::hasUnsentData(absentWriter));
    EXPECT_TRUE(Pipes::withdrawUnsent(absentWriter, "nobody"));
    EXPECT_FALSE(Pipes::hasUnsentData(absentWriter));
    EXPECT_FALSE(logged("dropping"));
}

} // namespace
