// The client end of one connection of a write pipe: the queue of strings to send, the cutting of the first
// one into packets, the connection to the reader's socket and the sending of one packet at a time.
#pragma once
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "QvlUtils/QvlPipePacket.h"

namespace Qvl {

class WritePipe;

// Disconnected until a connect succeeds; Connected while packets go out; Writing while a packet waits for
// room at the reader: its socket waits in the pipes' readiness set, and the packet is sent again at the first
// poll after a look at the set has found room (at every poll when the socket cannot be watched).
enum class WritePipeHandleState { Error = -1, Disconnected = 0, Connected = 1, Writing = 2 };

class WritePipeHandleBuffer {
public:
    static constexpr int NO_RAW_PIPE_HANDLE = -1;
    using Clock = std::chrono::steady_clock;

    explicit WritePipeHandleBuffer(const std::shared_ptr<WritePipe>& writePipe);
    virtual ~WritePipeHandleBuffer();
    static std::shared_ptr<WritePipeHandleBuffer> factory(const std::shared_ptr<WritePipe>& writePipe);

    // Drops everything queued and the connection; the sequence numbers stay.
    virtual bool forceCloseState();
    virtual std::string getStateName() const;
    // No packet pending, nothing queued, no bytes of a string left.
    virtual bool isIdle() const;
    virtual bool switchToState(WritePipeHandleState state);
    // Sends at most one new packet; true when a packet went out in this call.
    virtual bool poll();
    // Closes the connection and forgets everything: queue, counters (the next string is number 1 again).
    virtual bool rawClose();
    // Connects to the reader's socket, unless the pause after a failed try has not passed.
    virtual bool rawOpen();
    // Sends the pending packet: true when it went out.
    virtual bool rawWrite(const unsigned char* data, uint64_t length);
    // Queues the string.
    virtual bool write(std::string outputStr);
    // Takes back the last queued string when it equals `text` and no byte of it has gone out yet (it is not the
    // string being sent, or that string has not begun); true when it was taken back.
    bool withdrawLast(const std::string& text);

    WritePipeHandleState getState() const { return fState; }
    // A packet waits for room at the reader, and the readiness set names the socket once it has room.
    bool isWaitingForReadiness() const { return fState == WritePipeHandleState::Writing && fWatchedForOutput; }
    // Whether the reader has read everything sent to it: not while a packet waits for room, nor while the socket
    // holds bytes the reader has not read; true without a connection.
    bool hasReaderTakenAll() const;
    // What the reader has been seen to do with what it was sent, over every connection of the pipe: a count that grows
    // by the packets it took, each time the socket is found holding nothing unread after packets went out on it (the
    // reader still there), and by one for each connection it let go of (it ended, or closed it). Packets that a
    // connection still held when it broke were never read and never count. A count that has grown since an earlier
    // call is the system's word that the reader has acted, read or let go, since then.
    uint64_t readerProgress();
    // The process that listens at the other end of the last connection made, as the system recorded it when it
    // connected (also once that connection has broken: a string sent whole went out on it); 0 before the first.
    uint32_t readerProcessId() const { return fReaderProcessId; }
    static const char* stateName(WritePipeHandleState state);
    size_t getQueuedCount() const { return fQueue.size(); }

private:
    // The connection broke: the socket goes, the queue stays, the current string starts again at packet 0
    // on the next connection, which is tried after the pause.
    void connectionBroken(int error);
    void pauseBeforeNextOpen();
    // Takes the socket out of the readiness set, when it is in.
    void stopWatchingForOutput();
    void buildNextPacket();
    std::string logPrefix() const;

    uint64_t fCharsRemaining = 0;
    // Position of the next byte to send in the first queued string.
    size_t fNextChar = 0;
    uint64_t fPacketSeq = 0;
    uint64_t fStringSeq = 0;
    int fHandle = NO_RAW_PIPE_HANDLE;
    bool fIsPacketPending = false;
    PipePacket fPacket;
    uint64_t fPacketSize = 0;
    std::deque<std::string> fQueue;
    WritePipeHandleState fState = WritePipeHandleState::Disconnected;
    Clock::time_point fNextOpenTime {};
    // The last failure of a connect, so that a lasting one is logged once, not at every try.
    int fLastOpenError = 0;
    // Set while a packet waits for room, so that "buffer full" is noted once per stall.
    bool fStalled = false;
    // The socket is in the readiness set, watched for room.
    bool fWatchedForOutput = false;
    // Packets sent on this connection that the reader has not been seen to take yet; whether the reader's end of this
    // connection has been seen closed (counted once); the count readerProgress gives.
    uint64_t fUnseenPackets = 0;
    bool fReaderEndSeen = false;
    uint64_t fReaderProgress = 0;
    uint32_t fReaderProcessId = 0;
    std::weak_ptr<WritePipe> fWritePipe;
};

} // namespace Qvl
