// The receiving end of a named pipe: a listening socket with a pool of accept slots, the proxy file that
// announces it, the reassembly of each writer's packets into strings and the queue of received strings.
#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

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
};

class ReadPipe : public virtual Pipe, public virtual std::enable_shared_from_this<ReadPipe> {
public:
    static constexpr size_t POOL_SIZE = 5;
    static constexpr int LISTEN_BACKLOG = 16;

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
    // that breaks the format. `connectionId` is the connection it came on.
    virtual bool processPacket(const PipePacket& packet, uint64_t connectionId);
    // Takes the next received string, or its part up to the separator (0: the whole string).
    virtual bool read(std::string& inString, bool& readComplete, char separator);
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
    size_t getReceivedCount() const { return fReceivedStrings.size(); }
    // Writers with a partly received string.
    size_t getPartialStringCount() const { return fReadPipeBuffers.size(); }

    // For the slots: takes a waiting connection, at most one failed try per pipe poll. 0, EAGAIN (none
    // waits, or already tried in this poll) or an errno value.
    int acceptConnection(int& fd);
    // For the slots: whether an older connection of the same writer process is still open; its records are
    // read first, so that a writer that reconnects keeps its order.
    bool hasOlderConnection(uint32_t peerProcessId, uint64_t connectionId) const;
    // For the slots: the connection has ended; a partial string it began is dropped with a warning.
    void connectionEnded(uint32_t peerProcessId, uint64_t connectionId);
    // For the slots: forgets the partial string the connection began (after a bad packet), silently.
    void forgetWriter(uint32_t peerProcessId, uint64_t connectionId);
    // For the slots: a fresh id for an accepted connection.
    static uint64_t nextConnectionId() { return ++sConnectionCount; }
    // The errno value of the last failed bind or listen of a read pipe of this process (0 after a pipe that
    // got as far as listening, or one whose socket folder was refused): the coordinator's start-up names it.
    static int getLastBindError() { return sLastBindError; }

private:
    bool bindListeningSocket();
    void closeListeningSocket();
    void unregister();

    std::unordered_map<uint32_t, std::shared_ptr<ReadPipeBuffer>> fReadPipeBuffers;
    std::deque<std::string> fReceivedStrings;
    std::vector<std::shared_ptr<ReadPipeHandleBuffer>> fReadPipeHandleBufferPool;
    ReadPipeState fState = ReadPipeState::Unknown;
    int fListenHandle = -1;
    // Set by a try to accept that found nothing, cleared at the start of each poll.
    bool fAcceptDrained = false;

    static std::unordered_map<int, std::shared_ptr<ReadPipe>> fPipesByHandle;
    static std::unordered_map<std::string, std::shared_ptr<ReadPipe>> fPipesByPath;
    static uint64_t sConnectionCount;
    static int sLastBindError;
};

} // namespace Qvl
