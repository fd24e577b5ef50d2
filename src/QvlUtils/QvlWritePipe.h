// The sending end of a named pipe: one per pipe path in a process, connected on its first write; it keeps
// its strings until they are written, also after its owners have closed it.
#pragma once
#include <memory>
#include <string>
#include <unordered_map>

#include "QvlUtils/QvlPipe.h"

namespace Qvl {

class WritePipeHandleBuffer;

enum class WritePipeState { Error = -1, Unknown = 0, NonExistent = 1, Closed = 2, Closing = 3, Open = 4 };

class WritePipe : public virtual Pipe, public virtual std::enable_shared_from_this<WritePipe> {
public:
    explicit WritePipe(const std::string& namedPipePath);
    ~WritePipe() override;

    // The registered write pipe of the path, or a new one, registered but not yet opened.
    static std::shared_ptr<WritePipe> factory(const std::string& namedPipePath);
    static std::shared_ptr<WritePipe> getPipe(const std::string& namedPipePath);
    static std::shared_ptr<WritePipe> getPipe(int handle);
    static bool isRegisteredHandle(int handle);

    virtual bool closeForced();
    virtual bool isIdle() const;
    virtual std::string getStateName() const;
    virtual bool switchToState(WritePipeState state);
    // Queues the string and sends what can go at once; refuses a string over the transport's limit.
    virtual bool write(std::string outputStr);

    bool close() override;
    bool poll() override;
    bool open() override;

    static bool timeslice();
    static bool closeAll();
    // No write pipe is held open by an owner or has anything left to send.
    static bool isAllIdle();
    // Some write pipe, held open or not, still has strings to send.
    static bool hasUnsentData();
    // The same, leaving out the write pipes that wait in the readiness set for their reader to make room.
    static bool hasUnsentDataNotWaiting();

    WritePipeState getState() const { return fState; }
    static const char* stateName(WritePipeState state);
    // Strings still queued (the one being sent included).
    size_t getQueuedCount() const;
    // A packet waits for room at the reader.
    bool isWaitingForReader() const;
    // A packet waits for room at the reader, and the readiness set tells when it has some: nothing to do until then.
    bool isWaitingForReadiness() const;
    // The reader has read everything sent to it (see WritePipeHandleBuffer::hasReaderTakenAll); true when not
    // opened.
    bool hasReaderTakenAll() const;
    // What the reader has been seen to do with what it was sent (see WritePipeHandleBuffer::readerProgress); 0 when not
    // opened.
    uint64_t readerProgress();
    // The process that listens at the other end of the last connection (WritePipeHandleBuffer::readerProcessId); 0
    // before the first.
    uint32_t readerProcessId() const;
    // A connection to the reader is open.
    bool isConnected() const;
    // Takes back the last queued string when it equals `text` and none of it has been sent; true when taken.
    bool withdrawLast(const std::string& text);
    // Drops what is queued, with a warning that counts it (its reader is gone for good, or its owners
    // deleted the pipe).
    void dropUnsent();

private:
    void unregister();

    WritePipeState fState = WritePipeState::Unknown;
    std::shared_ptr<WritePipeHandleBuffer> fWritePipeHandleBuffer;

    static std::unordered_map<int, std::shared_ptr<WritePipe>> fPipesByHandle;
    static std::unordered_map<std::string, std::shared_ptr<WritePipe>> fPipesByPath;
};

} // namespace Qvl
