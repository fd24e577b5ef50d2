// One accept slot of a read pipe: it takes a connection from the pipe's listening socket, checks the
// writer's user, and reads the writer's packets one record at a time.
#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "QvlUtils/QvlPipePacket.h"

namespace Qvl {

class ReadPipe;

// Disconnected and ConnectionPending try to accept (once per pipe poll between them all); Connected hands
// over to ReadingPacketHeader, which receives one whole record; ProcessPacketHeader checks it, and
// ReadingPacketBody (no I/O: the record came whole) and ProcessPacket hand it to the pipe. The end of the
// connection leads through DisconnectRequested back to Disconnected; DestroyRequested ends the slot.
enum class ReadPipeHandleState {
    Error = -1,
    Disconnected = 0,
    ConnectionPending = 1,
    Connected = 2,
    ReadingPacketHeader = 3,
    ProcessPacketHeader = 4,
    ReadingPacketBody = 5,
    ProcessPacket = 6,
    DisconnectRequested = 7,
    DestroyRequested = 8,
    Destroyed = 9,
};

class ReadPipeHandleBuffer {
public:
    static constexpr int NO_RAW_PIPE_HANDLE = -1;
    static constexpr ReadPipeHandleState FINAL_READ_PIPE_HANDLE_STATE = ReadPipeHandleState::Destroyed;

    explicit ReadPipeHandleBuffer(const std::shared_ptr<ReadPipe>& readPipe);
    virtual ~ReadPipeHandleBuffer();
    static std::shared_ptr<ReadPipeHandleBuffer> factory(const std::shared_ptr<ReadPipe>& readPipe);

    virtual bool closeHandle();
    virtual bool forceFinalState();
    virtual ReadPipeHandleState getState() const { return fState; }
    virtual std::string getStateName() const;
    virtual bool handleConnectionPendingState();
    virtual bool handleConnectedState();
    virtual bool handleDestroyedState();
    virtual bool handleDestroyRequestedState();
    virtual bool handleDisconnectedState();
    virtual bool handleDisconnectRequestedState();
    virtual bool handleErrorState();
    virtual bool handleProcessPacketHeaderState();
    virtual bool handleProcessPacketState();
    virtual bool handleReadingPacketHeaderState();
    virtual bool handleReadingPacketBodyState();
    virtual bool poll();
    virtual bool switchToState(ReadPipeHandleState state);

    static const char* stateName(ReadPipeHandleState state);

    // The writer on the other end, while connected.
    uint32_t getPeerProcessId() const { return fPeerProcessId; }
    // Increases with every accepted connection of the process, so older connections compare smaller.
    uint64_t getConnectionId() const { return fConnectionId; }
    bool isConnected() const;
    // Closes the connection at once, without logging or telling the pipe (the pipe is going away).
    void abandon();
    // Ends the connection at once (the pipe has forgotten its partial string and logged why); the slot takes
    // a new connection later.
    void dropConnection();

    // A connection that has not yet brought a whole string ("silent") may be closed when it stays so for the
    // stall time-out, or when descriptors run out. A connection that has brought one is a writer's kept
    // connection and is never closed for being idle: it carries the writer's later strings.
    bool isSilent() const { return isConnected() && !fSentWholeString && !fReceiveShut; }
    // When the connection was taken or last brought a packet, while it is silent.
    std::chrono::steady_clock::time_point getLastActivity() const { return fLastActivity; }
    // Its records wait unread (behind an older connection of its writer, or its writer's strings not yet
    // read): its silence counts from now.
    void restartSilence(std::chrono::steady_clock::time_point now) { fLastActivity = now; }
    // Closes a silent connection without losing what its writer sent: a record that waits means it is not
    // silent (false); otherwise its receiving side is shut first, so that a record sent at that moment either
    // is still read or fails at the writer, who sends it again on a new connection. True when the connection
    // (and its descriptor) is gone now; false when records wait, which are read before the connection ends.
    bool closeIfSilent();
    // An older connection of the same writer has ended: a connection that waited behind it is watched again.
    void resumeIfParked();

private:
    // Tries to take a connection (Disconnected and ConnectionPending share it).
    bool acceptInto();
    // Ends the connection: the socket leaves the readiness set and is closed; the slot's partial string,
    // if any, is dropped by the pipe (counted as bad peer input when the writer ended the connection).
    void endConnection();
    // A bad packet: the pipe forgets this writer's partial string and the connection is dropped.
    bool dropWriter();
    std::string logPrefix() const;

    int fHandle = NO_RAW_PIPE_HANDLE;
    PipePacket fPacket;
    uint64_t fPacketSize = 0;
    // The length of the record as received (it may exceed the buffer).
    size_t fRecordSize = 0;
    uint32_t fPeerProcessId = 0;
    uint64_t fConnectionId = 0;
    std::chrono::steady_clock::time_point fLastActivity {};
    bool fSentWholeString = false;
    // The receiving side was shut (closeIfSilent found records waiting): the connection ends after them.
    bool fReceiveShut = false;
    // The writer ended the connection (the end or a reset was read), rather than this end closing it.
    bool fPeerEnded = false;
    // Waiting behind an older connection of the same writer, out of the readiness set meanwhile: its records
    // wait unread and would otherwise keep the loop awake.
    bool fParked = false;
    std::weak_ptr<ReadPipe> fReadPipe;
    ReadPipeHandleState fState = ReadPipeHandleState::Disconnected;
};

} // namespace Qvl
