// The receiving end of a named pipe: a listening socket with a pool of accept slots, the proxy file that
// announces it, the reassembly of each writer's packets into strings and each writer's queue of received
// strings, read in turn.
#pragma once
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "QvlLogger/QvlLogThrottle.h"
#include "QvlLogger/QvlPeerFaultLog.h"
#include "QvlUtils/QvlPipe.h"
#include "QvlUtils/QvlPipePacket.h"

namespace Qvl {

class ReadPipeHandleBuffer;

enum class ReadPipeState { Error = -1, Unknown = 0, NotCreated = 1, Closed = 2, Open = 3 };

// The reassembly record of one writer process. It belongs to the connection that sent its packet 0: when
// that connection ends first, the partial string is dropped.
struct ReadPipeBuffer {
    uint64_t fStringSeq = ~uint64_t{0};
    uint64_t fExpectedLength = 0;
    uint64_t fPacketSeq = 0;
    std::string fText;
    uint64_t fConnectionId = 0;
    // When its last packet came: a writer that sends nothing more for the stall time-out is dropped.
    std::chrono::steady_clock::time_point fLastPacketTime;
};

// The writer and connection a line was read from.
struct ReadPipeLineOrigin {
    uint32_t processId = 0;
    uint64_t connectionId = 0;
};

// The whole strings of one writer process that have not been read yet, in the order they came, and how far
// the first has been read. `bytes` counts the strings' full lengths until each is taken.
struct ReadPipeWriterQueue {
    struct Received {
        std::string text;
        uint64_t connectionId = 0;
        // The text's length as received (the text may have been handed on already).
        uint64_t size = 0;
    };
    std::deque<Received> strings;
    size_t offset = 0;
    uint64_t bytes = 0;
};

class ReadPipe : public virtual Pipe, public virtual std::enable_shared_from_this<ReadPipe> {
public:
    static constexpr size_t POOL_SIZE = 5;
    static constexpr int LISTEN_BACKLOG = 16;
    // A slot reads at most this many packets in one poll, and none while its writer has this many bytes of
    // whole strings not yet read: a writer that sends faster than its lines are handled waits in the socket,
    // not in this process's memory.
    static constexpr size_t PACKETS_PER_POLL = 64;
    static constexpr uint64_t WRITER_BACKLOG_BYTES = uint64_t{1} << 20;
    // After a failed accept (descriptors exhausted, say) the listening socket rests this long before the next
    // try, out of the readiness set, so that the waiting connection does not keep the loop awake.
    static constexpr std::chrono::milliseconds ACCEPT_RETRY_DELAY {100};
    // Once an accept has failed for want of descriptors, the pipe keeps its connections this many below the
    // number they had then, so that as many descriptors stay free: before it takes a connection past that
    // room, its oldest silent connection (one that has sent no whole string) gives way. The free descriptors
    // are what serving the next client takes besides its connection: the answer's connection and the folder
    // it is made through, the log file, a proxy file. The room stays with the pipe: a room grown too small only
    // makes silent connections give way earlier.
    static constexpr size_t DESCRIPTOR_RESERVE = 8;
    // The memory of a string or partial string this long goes back to the system after it has gone (or has
    // grown out of its block), at most once a memory-return interval: a return walks the whole heap.
    static constexpr uint64_t LARGE_STRING_BYTES = uint64_t{1} << 20;
    static constexpr std::chrono::milliseconds MEMORY_RETURN_INTERVAL {1000};

    explicit ReadPipe(const std::string& namedPipePath);
    ~ReadPipe() override;

    // The registered read pipe of the path, or a new one, opened and registered; empty when it cannot be
    // opened.
    static std::shared_ptr<ReadPipe> factory(const std::string& namedPipePath);
    static std::shared_ptr<ReadPipe> getPipe(const std::string& namedPipePath);
    static std::shared_ptr<ReadPipe> getPipe(int handle);
    // Whether a read pipe is registered under the handle, without a log line.
    static bool isRegisteredHandle(int handle);

    virtual bool closeForced();
    virtual std::string getStateName() const;
    // Adds the packet to its writer's string; false (and the writer's partial string forgotten) on a packet
    // that breaks the format. `connectionId` is the connection it came on; `completedString`, when given, is
    // set when the packet completed a string.
    virtual bool processPacket(const PipePacket& packet, uint64_t connectionId, bool* completedString = nullptr);
    // Takes the next received string, or its part up to the separator (0: the whole string), from the next
    // writer in turn: the writers with strings waiting are served one line each in a round, so that one
    // writer's backlog delays another's line by at most one line per writer. `origin`, when given, receives
    // the writer and connection of the text.
    virtual bool read(std::string& inString, bool& readComplete, char separator,
                      ReadPipeLineOrigin* origin = nullptr);
    // Whether a received string waits to be read.
    bool hasUnread() const { return !fRotation.empty(); }
    // Some read pipe holds whole strings not yet taken.
    static bool hasUnreadData();
    // The lines (texts ended by the separator, and a last piece without one) received and not read yet.
    uint64_t countUnreadLines(char separator) const;
    // Drops every received string not read yet; returns how many lines they held.
    uint64_t dropUnread(char separator);
    // Writes the proxy file when this pipe holds none or the file changed on disk; false when it cannot.
    virtual bool refreshProxyIniFile();
    virtual bool switchToState(ReadPipeState state);

    bool close() override;
    bool poll() override;
    bool open() override;

    static bool timeslice();
    static bool closeAll();

    ReadPipeState getState() const { return fState; }
    static const char* stateName(ReadPipeState state);
    size_t getPoolSize() const { return fReadPipeHandleBufferPool.size(); }
    size_t getReceivedCount() const { return fReceivedCount; }
    // Writers with a partly received string.
    size_t getPartialStringCount() const { return fReadPipeBuffers.size(); }
    // The bytes of the partial strings and of the whole strings not read yet, of all writers.
    uint64_t getHeldBytes() const { return fHeldBytes; }

    // For the slots: takes a waiting connection, at most one failed try per pipe poll. 0, or EAGAIN (none
    // waits, already tried in this poll, or a failed accept rests the socket; that failure is logged at most
    // once a minute, with the count of the others).
    int acceptConnection(int& fd);
    // For the slots: whether the writer has so many bytes of whole strings waiting to be read that its
    // further packets wait in the socket.
    bool isWriterBacklogged(uint32_t peerProcessId) const;
    // Whether a connection of that id is open (a slot holds it).
    bool isConnectionOpen(uint64_t connectionId) const;
    // Holds the writer's strings back: read passes them over (they stay, and count as held, and what it sends past
    // the writer backlog waits in the socket) until it is let go, and then goes on where it stopped. A reader that
    // cannot judge a line yet holds back the rest of its writer so, which keeps that writer's order.
    void holdWriter(uint32_t peerProcessId);
    void letWriterGo(uint32_t peerProcessId);
    bool isWriterHeld(uint32_t peerProcessId) const { return fHeldWriters.count(peerProcessId) != 0; }
    // Whether a connection of that writer process is open.
    bool hasConnectionFrom(uint32_t peerProcessId) const { return fOpenByWriter.count(peerProcessId) != 0; }
    // Whether a string that came on the connection of that id waits to be read.
    bool hasUnreadFrom(uint64_t connectionId) const;
    // Whether everything the writer process sent has been read: no connection of it is open, no string or part of
    // one of it is held, and the last poll found no connection waiting to be taken (it may be the writer's).
    bool hasTakenAllOf(uint32_t peerProcessId) const;
    // For the slots: whether an older connection of the same writer process is still open; its records are
    // read first, so that a writer that reconnects keeps its order.
    bool hasOlderConnection(uint32_t peerProcessId, uint64_t connectionId) const;
    // For the slots: a connection was taken (its writer passed the user check).
    void connectionOpened(uint32_t peerProcessId, uint64_t connectionId);
    // For the slots: the connection has ended; a partial string it began is dropped, and counted as bad peer
    // input when the writer ended the connection (`peerEnded`) rather than this end closing it.
    void connectionEnded(uint32_t peerProcessId, uint64_t connectionId, bool peerEnded);
    // Counts a packet of the writer that breaks the transport's rules in the account of bad peer input; when its
    // line is due it says which writer it was, that its connection is dropped, and `what()`.
    template <typename What>
    void noteBadPacket(PeerFault kind, uint32_t processId, What&& what) const {
        PeerFaultLog::note(kind, processId, [&]() {
            return logPrefix() + ": bad packet from process " + std::to_string(processId) +
                   ", its connection dropped: " + what();
        });
    }
    // For the slots: a connection of another user was refused. Logged at most once a minute, with the count
    // of the refusals since the last line.
    void refusePeer(uint32_t uid);
    // The connections open now.
    size_t getOpenConnectionCount() const { return fOpenConnections; }
    // For the slots: forgets the partial string the connection began (after a bad packet), silently.
    void forgetWriter(uint32_t peerProcessId, uint64_t connectionId);
    // For the slots: a fresh id for an accepted connection.
    static uint64_t nextConnectionId() { return ++sConnectionCount; }
    // The connections the read pipes of this process have accepted since it started.
    static uint64_t getAcceptedCount() { return sConnectionCount; }
    // The errno value of the last failed bind or listen of a read pipe of this process (0 after a pipe that
    // got as far as listening, or one whose socket folder was refused): the coordinator's start-up names it.
    static int getLastBindError() { return sLastBindError; }

private:
    using Clock = std::chrono::steady_clock;

    bool bindListeningSocket();
    void closeListeningSocket();
    void unregister();
    // Forgets a writer's partial string; its bytes are no longer held.
    void eraseRecord(std::unordered_map<uint32_t, std::shared_ptr<ReadPipeBuffer>>::iterator found);
    // Appends a whole string to its writer's queue.
    void queueReceived(uint32_t processId, std::string text, uint64_t connectionId);
    // Removes the first string of the writer's queue.
    void popReceived(ReadPipeWriterQueue& queue);
    // Empties every writer's queue and forgets every partial string.
    void clearReceived();
    // Ends the connection of that id at once, its partial string forgotten first (the caller has logged why).
    void dropConnection(uint64_t connectionId);
    // Drops each writer whose partial string has had no packet for the stall time-out.
    void dropStalledWriters();
    // Closes the silent connections that have had no packet for the stall time-out (found by the pool walk).
    void closeStalledSilentConnections(const std::vector<std::shared_ptr<ReadPipeHandleBuffer>>& stalled,
                                       Clock::time_point now, int64_t timeout);
    // Descriptors have run out: closes the oldest silent connection that can go without losing a record;
    // true when a descriptor was freed.
    bool closeOldestSilentConnection();
    // Logs a failed accept, at most once a minute with the count of the others.
    void logAcceptFailure(int error);
    // While the held bytes pass the cap, drops the writer with the largest partial string; true when that
    // was the writer of `connectionId`.
    bool enforceHeldBytesCap(uint64_t connectionId);
    // Puts the listening socket back into the readiness set once its rest after a failed accept is over.
    void resumeAcceptingWhenDue();
    // A large block has been freed: its memory is returned now, or by a later poll once the interval since
    // the last return has passed.
    void noteLargeBlockFreed();
    void returnMemoryWhenDue();

    std::unordered_map<uint32_t, std::shared_ptr<ReadPipeBuffer>> fReadPipeBuffers;
    std::unordered_map<uint32_t, ReadPipeWriterQueue> fWriterQueues;
    // The writers with strings waiting, in the order they are served next; a held writer is not among them.
    std::deque<uint32_t> fRotation;
    std::unordered_set<uint32_t> fHeldWriters;
    size_t fReceivedCount = 0;
    uint64_t fHeldBytes = 0;
    std::vector<std::shared_ptr<ReadPipeHandleBuffer>> fReadPipeHandleBufferPool;
    ReadPipeState fState = ReadPipeState::Unknown;
    int fListenHandle = -1;
    // Set by a try to accept that found nothing, cleared at the start of each poll.
    bool fAcceptDrained = false;
    // After a failed accept: no try before this time, the socket out of the readiness set meanwhile.
    bool fAcceptResting = false;
    Clock::time_point fAcceptRetryTime {};
    LogThrottle fAcceptErrorLog;
    LogThrottle fRefusalLog;
    LogThrottle fSilentCloseLog;
    LogThrottle fDescriptorShortageLog;
    size_t fOpenConnections = 0;
    // The connections open now of each writer process, oldest first: most writers have one, whose slot then needs
    // no walk over every other slot to know that nothing of its writer is older (with a thousand writers, each
    // poll walked them all for each of them).
    std::unordered_map<uint32_t, std::vector<uint64_t>> fOpenByWriter;
    // 0, or the most connections kept before a silent one gives way (learnt when descriptors ran out).
    size_t fConnectionRoom = 0;
    bool fMemoryReturnPending = false;
    Clock::time_point fLastMemoryReturn {};

    static std::unordered_map<int, std::shared_ptr<ReadPipe>> fPipesByHandle;
    static std::unordered_map<std::string, std::shared_ptr<ReadPipe>> fPipesByPath;
    static uint64_t sConnectionCount;
    static int sLastBindError;
};

} // namespace Qvl
