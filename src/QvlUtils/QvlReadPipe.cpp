// The receiving end of a named pipe: opening, the pool of accept slots, reassembly, reading and closing.
#include "QvlUtils/QvlReadPipe.h"

#include <algorithm>
#include <cerrno>

#include "QvlLogger/QvlCheck.h"
#include "QvlPlatform/QvlPlatformMemory.h"
#include "QvlPlatform/QvlPlatformSocket.h"
#include "QvlUtils/QvlDirs.h"
#include "QvlUtils/QvlIniFile.h"
#include "QvlUtils/QvlPipeHost.h"
#include "QvlUtils/QvlPipes.h"
#include "QvlUtils/QvlProcess.h"
#include "QvlUtils/QvlReadPipeHandleBuffer.h"
#include "QvlUtils/QvlUtils.h"

namespace Qvl {

// Both maps hold shares of the same pipes: factory() enters a pipe in the two together,
// unregister() and closeAll() take it out of both. A registered pipe therefore lives at least
// until it is removed here, whatever its users do with their own pointers.
std::unordered_map<int, std::shared_ptr<ReadPipe>> ReadPipe::fPipesByHandle;
std::unordered_map<std::string, std::shared_ptr<ReadPipe>> ReadPipe::fPipesByPath;
uint64_t ReadPipe::sConnectionCount = 0;
// Tells of the latest bind attempt only: bindListeningSocket() sets it to 0 at its start and
// stores the error code when binding or listening fails. A failed folder check leaves it at 0.
int ReadPipe::sLastBindError = 0;

ReadPipe::ReadPipe(const std::string& namedPipePath) : Pipe(namedPipePath) {}

// Does less than close(): the slots are abandoned and the listening socket goes, but the proxy
// file is not touched. After a close() the pool is empty and the socket closed, so nothing is left
// to do here.
ReadPipe::~ReadPipe() {
    for (auto& slot : fReadPipeHandleBufferPool)
        if (slot) slot->abandon();
    closeListeningSocket();
}

// ---- registry ------------------------------------------------------------------------------------------

std::shared_ptr<ReadPipe> ReadPipe::factory(const std::string& namedPipePath) {
    // One pipe per path: a path already registered gives back the same object, so its callers
    // share it. A null pointer means that opening failed, and then neither map has an entry for
    // it.
    std::shared_ptr<ReadPipe> retVal;
    QVL_BLOCK_BEGIN
        const auto found = fPipesByPath.find(namedPipePath);
        if (found != fPipesByPath.end()) {
            retVal = found->second;
            QVL_LEAVE
        }
        // open() calls shared_from_this(), which needs an owning shared_ptr to exist already. That
        // is why opening is a step of its own after make_shared and cannot move into the
        // constructor.
        std::shared_ptr<ReadPipe> readPipe = std::make_shared<ReadPipe>(namedPipePath);
        // A pipe that cannot listen is not handed out: its handle would lead nowhere.
        SANITY_CHECK(readPipe->open());
        const int handle = readPipe->getPipeExternalHandle();
        fPipesByHandle[handle] = readPipe;
        fPipesByPath[namedPipePath] = readPipe;
        retVal = std::move(readPipe);
    QVL_BLOCK_END
    return retVal;
}

// Looks up only: unlike factory() it opens nothing, and an unknown path gives a null pointer and a
// note in the log.
std::shared_ptr<ReadPipe> ReadPipe::getPipe(const std::string& namedPipePath) {
    const auto found = fPipesByPath.find(namedPipePath);
    if (found != fPipesByPath.end()) return found->second;
    LOG_NOTE(Utils::stringFormat("pipe '%s' not found", namedPipePath.c_str()));
    return nullptr;
}

std::shared_ptr<ReadPipe> ReadPipe::getPipe(int handle) {
    const auto found = fPipesByHandle.find(handle);
    if (found != fPipesByHandle.end()) return found->second;
    LOG_NOTE(Utils::stringFormat("pipe handle %d not found", handle));
    return nullptr;
}

// Asks quietly, without the note that getPipe() logs for an unknown handle.
bool ReadPipe::isRegisteredHandle(int handle) { return fPipesByHandle.count(handle) != 0; }

// An entry is erased only when it points at this very object, so a pipe that was never registered
// cannot remove another one with the same path or handle. The second erase may release the last
// share of this pipe; a caller that goes on using its members must hold a shared_ptr.
void ReadPipe::unregister() {
    const int handle = fPipeExternalHandle;
    const auto byHandle = fPipesByHandle.find(handle);
    if (byHandle != fPipesByHandle.end() && byHandle->second.get() == this) {
        LOG_NOTE(Utils::stringFormat("removing external handle %d", handle));
        fPipesByHandle.erase(byHandle);
    } else {
        LOG_NOTE(Utils::stringFormat("cannot find read pipe by handle %d", handle));
    }
    const auto byPath = fPipesByPath.find(fNamedPipePath);
    if (byPath != fPipesByPath.end() && byPath->second.get() == this) {
        LOG_NOTE(Utils::stringFormat("removing pipe by path %s", fNamedPipePath.c_str()));
        fPipesByPath.erase(byPath);
    } else {
        LOG_NOTE(Utils::stringFormat("cannot find read pipe by path %s", fNamedPipePath.c_str()));
    }
}

// ---- opening -------------------------------------------------------------------------------------------

// A socket file left by a listener that is gone refuses connections: it is removed and bound again. One
// that accepts (or whose backlog is full) belongs to a live listener, and the name is taken. The folder is
// opened once for the whole sequence: every step works in the folder that was judged private.
bool ReadPipe::bindListeningSocket() {
    bool retVal = false;
    int fd = Platform::NO_DESCRIPTOR;
    sLastBindError = 0;
    QVL_BLOCK_BEGIN
        Platform::PrivateFolder folder;
        SANITY_CHECK(Pipe::openSocketFolder(true, folder) == Pipe::SocketFolder::Ready);
        int rc = Platform::openSeqPacketSocket(fd);
        if (rc == 0) rc = folder.bindSocket(fd, fSocketName);
        if (rc == EADDRINUSE) {
            int probe = Platform::NO_DESCRIPTOR;
            int probeRc = Platform::openSeqPacketSocket(probe);
            if (probeRc == 0) probeRc = folder.connectSocket(probe, fSocketName);
            Platform::closeDescriptor(probe);
            // Any other probe result, a successful connection included, leaves rc at EADDRINUSE.
            // The code below then records that error and returns false, with the other listener's
            // socket file untouched.
            if (probeRc == ECONNREFUSED) {
                LOG_NOTE(Utils::stringFormat("removing stale socket %s", fRawNamedPipePath.c_str()));
                folder.removeEntry(fSocketName);
                rc = folder.bindSocket(fd, fSocketName);
            }
        }
        if (rc == 0) rc = Platform::listenSocket(fd, LISTEN_BACKLOG);
        if (rc != 0) {
            sLastBindError = rc;
            LOG_ERROR(Utils::stringFormat("%s: createNamedPipeError %d", logPrefix().c_str(), rc));
            QVL_LEAVE
        }
        fListenHandle = fd;
        // The descriptor belongs to fListenHandle from here on. Clearing the local variable keeps
        // the close after the block, which is there for the failed paths, from closing the
        // listening socket as well.
        fd = Platform::NO_DESCRIPTOR;
        Pipes::watchForInput(fListenHandle);
        retVal = true;
    QVL_BLOCK_END
    Platform::closeDescriptor(fd);
    return retVal;
}

// The early return matters for more than speed: a second call, such as the destructor's after
// close(), must not delete a socket file that a newer pipe has bound under the same name in the
// meantime.
void ReadPipe::closeListeningSocket() {
    if (fListenHandle == Platform::NO_DESCRIPTOR) return;
    // The watch ends before the descriptor is closed, because the system hands the number out
    // again and the watch would then fall on an unrelated descriptor.
    Pipes::stopWatching(fListenHandle);
    Platform::closeDescriptor(fListenHandle);
    fListenHandle = Platform::NO_DESCRIPTOR;
    Pipe::removeSocketFile(fSocketName);
}

// The socket listens before the proxy announces it, so a writer that sees the proxy finds a listener.
bool ReadPipe::open() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(! fNamedPipePath.empty());
        SANITY_CHECK(fState != ReadPipeState::Open);
        std::shared_ptr<ReadPipe> self = shared_from_this();
        getPipeExternalHandle();
        SANITY_CHECK(bindListeningSocket());
        // Written out instead of using SANITY_CHECK because the socket has to be closed before the
        // block is left: a pipe without its proxy file must not go on listening.
        if (!refreshProxyIniFile()) {
            closeListeningSocket();
            LOG_ERROR("SANITY_CHECK failed: 'refreshProxyIniFile()' evaluates to false");
            QVL_LEAVE
        }
        for (size_t i = 0; i < POOL_SIZE; ++i) {
            std::shared_ptr<ReadPipeHandleBuffer> readPipeHandleBuffer = ReadPipeHandleBuffer::factory(self);
            // A failure here ends the loop and marks the block as left. The mark is taken back
            // after the loop, so open() still succeeds with fewer slots than POOL_SIZE.
            SANITY_CHECK(readPipeHandleBuffer);
            fReadPipeHandleBufferPool.push_back(readPipeHandleBuffer);
            readPipeHandleBuffer->poll();
        }
        // A failed slot leaves the pool short; the pipe's poll makes up the number.
        qvlLeave = false;
        switchToState(ReadPipeState::Open);
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

// The save is written with markDirty: the model may be unchanged while the file on disk has gone.
bool ReadPipe::refreshProxyIniFile() {
    // The file is rewritten when no model is loaded yet, when the copy on disk has changed, or
    // when the file has gone. Otherwise a call costs no more than these checks.
    bool retVal = false;
    QVL_BLOCK_BEGIN
        if (fProxyIniFile && !fProxyIniFile->isChangedOnDisk() && Dirs::fileExists(fNamedPipePath)) {
            retVal = true;
            QVL_LEAVE
        }
        if (!fProxyIniFile) fProxyIniFile = IniFile::factory(fNamedPipePath);
        SANITY_CHECK(fProxyIniFile);
        fProxyIniFile->setEntry("NamedPipe", "namedPipeProxyPath", 0, fNamedPipePath);
        fProxyIniFile->setEntry("NamedPipe", "processId", 0, std::to_string(Process::getCurrentProcessId()));
        fProxyIniFile->markDirty();
        SANITY_CHECK(fProxyIniFile->save());
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

// ---- polling -------------------------------------------------------------------------------------------

int ReadPipe::acceptConnection(int& fd) {
    // Returns 0 with a descriptor that the caller now owns, or EAGAIN for everything else. Hard
    // errors also come back as EAGAIN, since they are logged and dealt with here, and a slot has
    // nothing to do but wait.
    fd = Platform::NO_DESCRIPTOR;
    // Several slots ask in one round. Once one of them has found nothing to take, fAcceptDrained
    // turns the others away without a system call until poll() clears the flag for the next round.
    if (fAcceptDrained || fAcceptResting || fListenHandle == Platform::NO_DESCRIPTOR) return EAGAIN;
    // Only a listening socket that the last look found readable has a connection waiting.
    if (!Pipes::isReady(fListenHandle)) {
        fAcceptDrained = true;
        return EAGAIN;
    }
    // Once descriptors have run out, a new connection past the room first takes a silent one's place.
    while (fConnectionRoom != 0 && fOpenConnections >= fConnectionRoom && closeOldestSilentConnection()) {
    }
    int rc = Platform::acceptConnection(fListenHandle, fd);
    // EMFILE is the limit of this process and ENFILE that of the whole system. Closing a
    // connection can help with either, so the two are handled alike and apart from other errors.
    const bool outOfDescriptors = rc == EMFILE || rc == ENFILE;
    if (outOfDescriptors) {
        logAcceptFailure(rc);
        // The room is what the connections have now, less the reserve; the oldest silent connections give way
        // down to it, and the waiting connection is taken in their place.
        fConnectionRoom = fOpenConnections > DESCRIPTOR_RESERVE ? fOpenConnections - DESCRIPTOR_RESERVE : 1;
        // With 20 connections open and a reserve of, say, 4, the room becomes 16, and silent
        // connections are closed until 15 are left, which makes a place for the waiting one. When
        // none could be closed, rc keeps its error and the socket is put to rest below. A room of
        // 0 means that no shortage has been met so far.
        bool freed = false;
        while (fOpenConnections >= fConnectionRoom && closeOldestSilentConnection()) freed = true;
        if (freed) rc = Platform::acceptConnection(fListenHandle, fd);
    }
    // A connection whose writer gave up before it was taken counts as none.
    if (rc == EAGAIN || rc == EWOULDBLOCK || rc == ECONNABORTED) {
        fAcceptDrained = true;
        Pipes::noteDrained(fListenHandle);
        return EAGAIN;
    }
    if (rc != 0) {
        // The waiting connection stays in the backlog and keeps the socket readable: the socket rests out of
        // the readiness set, and the failure, which would repeat on every try, is logged once a minute.
        if (!outOfDescriptors) logAcceptFailure(rc);
        // The two flags last for different times: drained stops the remaining slots of this round,
        // while resting survives the clearing in poll() and holds until resumeAcceptingWhenDue()
        // finds the retry time reached.
        fAcceptDrained = true;
        fAcceptResting = true;
        fAcceptRetryTime = Clock::now() + ACCEPT_RETRY_DELAY;
        Pipes::stopWatching(fListenHandle);
        return EAGAIN;
    }
    return 0;
}

// take() decides whether this message may be written now and fills heldBack with the number
// withheld before it, which is then added to the text. The same pattern serves the other throttled
// messages here.
void ReadPipe::logAcceptFailure(int error) {
    uint64_t heldBack = 0;
    if (!fAcceptErrorLog.take(heldBack)) return;
    LOG_ERROR(Utils::stringFormat("%s (%d): Unexpected connectError %d", PipeHost::get().getCoordinatorName().c_str(),
                                  fPipeExternalHandle, error) +
              LogThrottle::heldBackText(heldBack));
}

// Refusals have a throttle of their own, so a user who keeps trying cannot use up the allowance of
// the accept errors.
void ReadPipe::refusePeer(uint32_t uid) {
    uint64_t heldBack = 0;
    if (fRefusalLog.take(heldBack))
        LOG_ERROR(Utils::stringFormat("refused connection from uid %u", uid) + LogThrottle::heldBackText(heldBack));
}

// Closes at most one connection and returns true when it did, so the caller can loop until it has
// room. False means that no silent connection could be closed, which ends such a loop.
bool ReadPipe::closeOldestSilentConnection() {
    // Oldest first: a writer that has only just connected has most likely not been read yet.
    std::vector<ReadPipeHandleBuffer*> silent;
    for (const auto& slot : fReadPipeHandleBufferPool) {
        if (slot && slot->isSilent()) silent.push_back(slot.get());
    }
    // Connection ids grow with each connection, so the lowest id is the oldest. With silent
    // connections 12, 7 and 9 the attempts go 7, 9, 12.
    std::sort(silent.begin(), silent.end(), [](const ReadPipeHandleBuffer* a, const ReadPipeHandleBuffer* b) {
        return a->getConnectionId() < b->getConnectionId();
    });
    for (ReadPipeHandleBuffer* slot : silent) {
        const uint32_t processId = slot->getPeerProcessId();
        // isSilent() only picked the candidates; closeIfSilent() decides and may refuse. A refusal
        // moves on to the next oldest instead of giving up.
        if (!slot->closeIfSilent()) continue;
        uint64_t heldBack = 0;
        if (fDescriptorShortageLog.take(heldBack)) {
            LOG_WARNING(Utils::stringFormat("%s: out of descriptors: closed the oldest connection that had sent no "
                                            "whole string, of process %u",
                                            logPrefix().c_str(), processId) +
                        LogThrottle::heldBackText(heldBack));
        }
        return true;
    }
    return false;
}

// The slots were picked during the walk in poll(), so each is tested again by closeIfSilent()
// before it goes. The timeout is in microseconds and is divided by 1000 for the message: 30000000
// is told as 30000 ms.
void ReadPipe::closeStalledSilentConnections(const std::vector<std::shared_ptr<ReadPipeHandleBuffer>>& stalled,
                                             Clock::time_point now, int64_t timeout) {
    for (const auto& slot : stalled) {
        const uint32_t processId = slot->getPeerProcessId();
        // A connection whose records wait unread (behind an older connection of its writer, or its writer's
        // backlog) has spoken: it is not closed, and its time starts again.
        if (!slot->closeIfSilent()) {
            slot->restartSilence(now);
            continue;
        }
        uint64_t heldBack = 0;
        if (fSilentCloseLog.take(heldBack)) {
            LOG_WARNING(Utils::stringFormat("%s: closed a connection of process %u that sent no whole string in %lld ms",
                                            logPrefix().c_str(), processId, static_cast<long long>(timeout / 1000)) +
                        LogThrottle::heldBackText(heldBack));
        }
    }
}

// Requests are merged: the flag is set and a return is tried at once, but within
// MEMORY_RETURN_INTERVAL of the last one it stays pending, and a later poll() carries it out. Many
// large strings in a row thus cost one return per interval.
void ReadPipe::noteLargeBlockFreed() {
    fMemoryReturnPending = true;
    returnMemoryWhenDue();
}

void ReadPipe::returnMemoryWhenDue() {
    if (!fMemoryReturnPending) return;
    const Clock::time_point now = Clock::now();
    // A default time point means that no memory has been returned yet, so the first request does
    // not have to wait for an interval to pass.
    if (fLastMemoryReturn != Clock::time_point{} && now - fLastMemoryReturn < MEMORY_RETURN_INTERVAL) return;
    Platform::returnFreeMemory();
    fLastMemoryReturn = now;
    fMemoryReturnPending = false;
}

// Ends the rest begun by a failed accept. The listening socket may have been closed meanwhile;
// then the flag is cleared and there is nothing to watch.
void ReadPipe::resumeAcceptingWhenDue() {
    if (!fAcceptResting || Clock::now() < fAcceptRetryTime) return;
    fAcceptResting = false;
    if (fListenHandle != Platform::NO_DESCRIPTOR) Pipes::watchForInput(fListenHandle);
}

// Counts whole strings waiting to be read, not the partial one. A string read halfway still counts
// in full, because popReceived() takes its size off only when it is finished. A writer with no
// queue is not backlogged.
bool ReadPipe::isWriterBacklogged(uint32_t peerProcessId) const {
    const auto found = fWriterQueues.find(peerProcessId);
    return found != fWriterQueues.end() && found->second.bytes >= WRITER_BACKLOG_BYTES;
}

bool ReadPipe::isConnectionOpen(uint64_t connectionId) const {
    for (const auto& slot : fReadPipeHandleBufferPool) {
        if (slot && slot->isConnected() && slot->getConnectionId() == connectionId) return true;
    }
    return false;
}

bool ReadPipe::hasUnreadData() {
    for (const auto& entry : fPipesByHandle) {
        if (entry.second && entry.second->hasUnread()) return true;
    }
    return false;
}

// The queues are kept by process, and one process can have several connections, so each waiting
// string is asked for the connection it came over.
bool ReadPipe::hasUnreadFrom(uint64_t connectionId) const {
    for (const auto& [processId, queue] : fWriterQueues) {
        for (const ReadPipeWriterQueue::Received& received : queue.strings) {
            if (received.connectionId == connectionId) return true;
        }
    }
    return false;
}

// Something of a writer can still be in four places: a connection not accepted yet, an open slot,
// its queue of whole strings, or a partial string. Each is ruled out in turn, and the first that
// is not makes the answer false.
bool ReadPipe::hasTakenAllOf(uint32_t peerProcessId) const {
    if (!fAcceptDrained) return false;
    for (const auto& slot : fReadPipeHandleBufferPool) {
        if (slot && slot->isConnected() && slot->getPeerProcessId() == peerProcessId) return false;
    }
    const auto queue = fWriterQueues.find(peerProcessId);
    if (queue != fWriterQueues.end() && !queue->second.strings.empty()) return false;
    return fReadPipeBuffers.find(peerProcessId) == fReadPipeBuffers.end();
}

// An id that matches no connected slot is no error, as the connection may have ended by itself
// before its writer was dropped.
void ReadPipe::dropConnection(uint64_t connectionId) {
    for (const auto& slot : fReadPipeHandleBufferPool) {
        if (slot && slot->isConnected() && slot->getConnectionId() == connectionId) {
            slot->dropConnection();
            return;
        }
    }
}

// Partial strings are judged by the time of their last packet, not by their age, so a long string
// that keeps arriving is left alone. A timeout of zero or less turns the check off.
void ReadPipe::dropStalledWriters() {
    if (fReadPipeBuffers.empty()) return;
    const int64_t timeout = PipeHost::get().getStallTimeoutMicroseconds();
    if (timeout <= 0) return;
    const Clock::time_point now = Clock::now();
    // Collected first and dropped after the walk: erasing a record from the map during a range-for
    // over it would invalidate the iterator in use.
    std::vector<std::pair<uint32_t, uint64_t>> stalled;
    for (const auto& [processId, record] : fReadPipeBuffers) {
        // A writer whose packets wait unread in the socket (its backlog, or an older connection read first) is
        // not the one stalling.
        if (isWriterBacklogged(processId) || hasOlderConnection(processId, record->fConnectionId)) {
            record->fLastPacketTime = now;
            continue;
        }
        if (now - record->fLastPacketTime >= std::chrono::microseconds(timeout)) {
            stalled.emplace_back(processId, record->fConnectionId);
        }
    }
    for (const auto& [processId, connectionId] : stalled) {
        const auto found = fReadPipeBuffers.find(processId);
        LOG_WARNING(Utils::stringFormat("%s: dropped writer %u: no packet for %lld ms in a string of %llu bytes, "
                                        "%llu received",
                                        logPrefix().c_str(), processId, static_cast<long long>(timeout / 1000),
                                        static_cast<unsigned long long>(found->second->fExpectedLength),
                                        static_cast<unsigned long long>(found->second->fText.size())));
        // The record goes before the connection. When the slot then ends, connectionEnded() finds
        // no partial string for it and does not treat the drop as a string that the writer cut
        // short.
        eraseRecord(found);
        dropConnection(connectionId);
    }
}

// fHeldBytes covers partial and queued strings, but only partial ones are dropped here; whole
// strings wait for the reader even over the cap. With a cap of 100, 50 bytes queued and partials
// of 40 and 20, the total of 110 loses the 40 and stops at 70.
bool ReadPipe::enforceHeldBytesCap(uint64_t connectionId) {
    const uint64_t cap = PipeHost::get().getHeldBytesCap();
    bool droppedCaller = false;
    while (fHeldBytes > cap && !fReadPipeBuffers.empty()) {
        auto largest = fReadPipeBuffers.begin();
        for (auto it = fReadPipeBuffers.begin(); it != fReadPipeBuffers.end(); ++it) {
            if (it->second->fText.size() > largest->second->fText.size()) largest = it;
        }
        const uint32_t processId = largest->first;
        const uint64_t droppedConnection = largest->second->fConnectionId;
        LOG_WARNING(Utils::stringFormat("%s: dropped writer %u with the largest partial string (%llu bytes): the "
                                        "strings held for the writers reached %llu bytes, over the cap of %llu",
                                        logPrefix().c_str(), processId,
                                        static_cast<unsigned long long>(largest->second->fText.size()),
                                        static_cast<unsigned long long>(fHeldBytes),
                                        static_cast<unsigned long long>(cap)));
        eraseRecord(largest);
        // The caller is in the middle of handling a packet of this connection, so its slot is not
        // closed under it. The result tells it instead, and processPacket() then returns false.
        if (droppedConnection == connectionId) droppedCaller = true;
        else dropConnection(droppedConnection);
    }
    return droppedCaller;
}

// Must be matched by one connectionEnded() with the same two ids: the count steers the descriptor
// limit, and the list lets hasOlderConnection() answer without walking the pool.
void ReadPipe::connectionOpened(uint32_t peerProcessId, uint64_t connectionId) {
    ++fOpenConnections;
    fOpenByWriter[peerProcessId].push_back(connectionId);
}

// Older means a lower connection id. A writer with connections 5 and 9 gets true for 9 and false
// for 5, so that 5 is read to its end first and the writer's strings stay in order.
bool ReadPipe::hasOlderConnection(uint32_t peerProcessId, uint64_t connectionId) const {
    // Every connected slot is open: when the writer's only open connection is this one, or it has none, nothing of
    // it is older.
    const auto open = fOpenByWriter.find(peerProcessId);
    if (open == fOpenByWriter.end() || (open->second.size() == 1 && open->second.front() == connectionId)) {
        return false;
    }
    for (const auto& slot : fReadPipeHandleBufferPool) {
        if (slot && slot->isConnected() && slot->getPeerProcessId() == peerProcessId &&
            slot->getConnectionId() < connectionId)
            return true;
    }
    return false;
}

void ReadPipe::connectionEnded(uint32_t peerProcessId, uint64_t connectionId, bool peerEnded) {
    if (fOpenConnections > 0) --fOpenConnections;
    bool othersOpen = false;
    const auto open = fOpenByWriter.find(peerProcessId);
    if (open != fOpenByWriter.end()) {
        std::vector<uint64_t>& ids = open->second;
        ids.erase(std::remove(ids.begin(), ids.end(), connectionId), ids.end());
        // Noted before the entry is erased, since ids refers into it and is invalid afterwards.
        othersOpen = !ids.empty();
        if (!othersOpen) fOpenByWriter.erase(open);
    }
    // The writer's oldest connection left is read from now on, if it waited behind this one.
    ReadPipeHandleBuffer* next = nullptr;
    if (othersOpen) {
        // The ending slot may still count as connected at this point, so its own id is left out of
        // the search. The lowest remaining id is the one whose turn it is.
        for (const auto& slot : fReadPipeHandleBufferPool) {
            if (slot && slot->isConnected() && slot->getPeerProcessId() == peerProcessId &&
                slot->getConnectionId() != connectionId && (!next || slot->getConnectionId() < next->getConnectionId()))
                next = slot.get();
        }
    }
    if (next) next->resumeIfParked();
    const auto found = fReadPipeBuffers.find(peerProcessId);
    // There is one partial string per process, not per connection. When it was begun over another
    // connection of the same writer, the end of this one must leave it alone.
    if (found == fReadPipeBuffers.end() || found->second->fConnectionId != connectionId) return;
    // The writer may have ended, or it closed the connection and goes on: either way the string is lost, and the
    // writer is at fault. A connection this end closes (at its own end, or for want of descriptors) is not.
    if (peerEnded) {
        // The message reads its byte counts from the record itself, so it has to be made before
        // eraseRecord() below frees it.
        const ReadPipeBuffer& record = *found->second;
        PeerFaultLog::note(PeerFault::CUT_STRING, peerProcessId, [&]() {
            return Utils::stringFormat("%s: process %u ended its connection in the middle of a string (%llu of %llu "
                                       "bytes received), dropped",
                                       logPrefix().c_str(), peerProcessId,
                                       static_cast<unsigned long long>(record.fText.size()),
                                       static_cast<unsigned long long>(record.fExpectedLength));
        });
    }
    eraseRecord(found);
}

// The connection id is compared because a bad packet may arrive over one connection while the
// writer's partial string belongs to another; that string stays.
void ReadPipe::forgetWriter(uint32_t peerProcessId, uint64_t connectionId) {
    const auto found = fReadPipeBuffers.find(peerProcessId);
    if (found != fReadPipeBuffers.end() && found->second->fConnectionId == connectionId) eraseRecord(found);
}

// For strings that will not be completed: their bytes leave fHeldBytes with them. The size is read
// first, as the iterator is invalid after the erase.
void ReadPipe::eraseRecord(std::unordered_map<uint32_t, std::shared_ptr<ReadPipeBuffer>>::iterator found) {
    const uint64_t size = found->second->fText.size();
    fHeldBytes -= size;
    fReadPipeBuffers.erase(found);
    if (size >= LARGE_STRING_BYTES) noteLargeBlockFreed();
}

// Does not touch fHeldBytes: the bytes were counted packet by packet and stay counted until
// popReceived() or a clearing takes them off.
void ReadPipe::queueReceived(uint32_t processId, std::string text, uint64_t connectionId) {
    ReadPipeWriterQueue& queue = fWriterQueues[processId];
    // A writer stands in the rotation at most once, and only while it has strings waiting and is
    // not held. Adding it just when its queue was empty keeps that rule; adding it for each string
    // would give busy writers extra turns.
    if (queue.strings.empty() && !isWriterHeld(processId)) fRotation.push_back(processId);
    const uint64_t size = text.size();
    queue.bytes += size;
    queue.strings.push_back(ReadPipeWriterQueue::Received{std::move(text), connectionId, size});
    ++fReceivedCount;
}

// Only reading stops: strings of a held writer are still received and queued. Taking it out of the
// rotation is enough, because read() finds writers through the rotation alone. Holding it twice
// changes nothing.
void ReadPipe::holdWriter(uint32_t peerProcessId) {
    if (!fHeldWriters.insert(peerProcessId).second) return;
    fRotation.erase(std::remove(fRotation.begin(), fRotation.end(), peerProcessId), fRotation.end());
}

// The writer goes to the front, so what waited during the hold is read next. With no queue it is
// not added here; queueReceived() does that when its next string arrives.
void ReadPipe::letWriterGo(uint32_t peerProcessId) {
    if (fHeldWriters.erase(peerProcessId) == 0) return;
    if (fWriterQueues.count(peerProcessId) != 0) fRotation.push_front(peerProcessId);
}

// The queue must not be empty. The offset belongs to the front string alone, so it starts at 0
// again for the next one.
void ReadPipe::popReceived(ReadPipeWriterQueue& queue) {
    // The stored size is used rather than the length of the text, because read() may already have
    // moved the text out, and the byte counts would then come out wrong.
    const uint64_t size = queue.strings.front().size;
    queue.bytes -= size;
    fHeldBytes -= size;
    queue.strings.pop_front();
    queue.offset = 0;
    --fReceivedCount;
    if (size >= LARGE_STRING_BYTES) noteLargeBlockFreed();
}

void ReadPipe::clearReceived() {
    // Measured before the total is set to zero below, since it decides whether freed memory is
    // worth returning to the system.
    const bool large = fHeldBytes >= LARGE_STRING_BYTES;
    fReadPipeBuffers.clear();
    fWriterQueues.clear();
    fRotation.clear();
    fHeldWriters.clear();
    fReceivedCount = 0;
    fHeldBytes = 0;
    if (large) noteLargeBlockFreed();
}

// One round of work: each slot is polled, ended and stalled ones are sorted out, and the pool is
// filled up again to POOL_SIZE slots that wait for a connection. False means the error state or a
// failed check, not that nothing arrived.
bool ReadPipe::poll() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        if (fState == ReadPipeState::Error) {
            LOG_WARNING("pipe in error state");
            QVL_LEAVE
        }
        if (fState == ReadPipeState::Unknown) {
            switchToState(Dirs::fileExists(fNamedPipePath) ? ReadPipeState::Closed : ReadPipeState::NotCreated);
        }
        // A poll outside a held look (a reader that polls on its own) looks at the readiness set first.
        if (!Pipes::isReadinessHeld()) Pipes::lookForReadiness();
        // Cleared before the slots are polled, so that they try the listening socket again in this
        // round.
        fAcceptDrained = false;
        resumeAcceptingWhenDue();
        returnMemoryWhenDue();
        std::vector<std::shared_ptr<ReadPipeHandleBuffer>> disconnected;
        std::vector<std::shared_ptr<ReadPipeHandleBuffer>> stalled;
        const int64_t stallTimeout = PipeHost::get().getStallTimeoutMicroseconds();
        const Clock::time_point now = Clock::now();
        size_t listening = 0;
        // The index is not advanced in the loop header: erasing a slot moves the next one into the
        // same place, and the continue after it looks at that index again. Advancing there would
        // skip a slot.
        for (size_t i = 0; i < fReadPipeHandleBufferPool.size();) {
            // A copy of the pointer, not a reference into the pool, so the slot outlives its
            // erasure below.
            const std::shared_ptr<ReadPipeHandleBuffer> readPipeHandleBuffer = fReadPipeHandleBufferPool[i];
            SANITY_CHECK(readPipeHandleBuffer);
            readPipeHandleBuffer->poll();
            switch (readPipeHandleBuffer->getState()) {
            case ReadPipeHandleState::Destroyed:
                LOG_NOTE(Utils::stringFormat("releasing a destroyed pipe (%d)", fPipeExternalHandle));
                fReadPipeHandleBufferPool.erase(fReadPipeHandleBufferPool.begin() + static_cast<ptrdiff_t>(i));
                continue;
            case ReadPipeHandleState::Disconnected:
                LOG_NOTE(Utils::stringFormat("adding a disconnected pipe (%d) to the list of disconnects",
                                             fPipeExternalHandle));
                disconnected.push_back(readPipeHandleBuffer);
                fReadPipeHandleBufferPool.erase(fReadPipeHandleBufferPool.begin() + static_cast<ptrdiff_t>(i));
                continue;
            case ReadPipeHandleState::ConnectionPending:
                ++listening;
                break;
            default:
                if (stallTimeout > 0 && readPipeHandleBuffer->isSilent() &&
                    now - readPipeHandleBuffer->getLastActivity() >= std::chrono::microseconds(stallTimeout))
                    stalled.push_back(readPipeHandleBuffer);
                break;
            }
            ++i;
        }
        // A check that fails inside the loop ends only the loop; this carries the leave out of the
        // block before the pool is refilled from an incomplete count.
        QVL_LEAVE_IF_LEFT
        // A dropped writer's or closed connection's slot is taken up again by the next poll.
        dropStalledWriters();
        if (!stalled.empty()) closeStalledSilentConnections(stalled, now, stallTimeout);
        std::shared_ptr<ReadPipe> self = shared_from_this();
        size_t reused = 0;
        // Connected slots do not count, so each connection taken calls for a new waiting slot.
        // Were POOL_SIZE 4, with 3 waiting and 2 disconnected, the first disconnected slot would
        // be reused and the second discarded below.
        while (listening < POOL_SIZE) {
            std::shared_ptr<ReadPipeHandleBuffer> readPipeHandleBuffer;
            if (reused < disconnected.size()) {
                LOG_NOTE(Utils::stringFormat("reusing a disconnected pipe (%d) for the pool", fPipeExternalHandle));
                readPipeHandleBuffer = disconnected[reused++];
            } else {
                LOG_NOTE(Utils::stringFormat("adding a new pipe (%d) to the pool", fPipeExternalHandle));
                readPipeHandleBuffer = ReadPipeHandleBuffer::factory(self);
            }
            SANITY_CHECK(readPipeHandleBuffer);
            fReadPipeHandleBufferPool.push_back(readPipeHandleBuffer);
            ++listening;
        }
        // A slot that could not be made leaves the pool short until a later poll. Clearing the
        // mark lets the spare slots still be discarded and the round finish as a success.
        qvlLeave = false;
        for (size_t i = reused; i < disconnected.size(); ++i) {
            LOG_NOTE(Utils::stringFormat("discarding a disconnected pipe (%d) from the pool", fPipeExternalHandle));
            disconnected[i]->forceFinalState();
        }
        // A partial string is no work of its own: its next packet makes its socket ready, and the event loop
        // waits on that. Strings waiting to be read are.
        if (!fRotation.empty()) PipeHost::get().reportMessagingActivityInEventLoop();
        // The counts of bad peer input held back are told once their minute has passed.
        if (PeerFaultLog::hasHeldBack()) PeerFaultLog::tellDue(PipeHost::get().getCoordinatorName());
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

// ---- reassembly ----------------------------------------------------------------------------------------

bool ReadPipe::processPacket(const PipePacket& packet, uint64_t connectionId, bool* completedString) {
    // False means that the packet broke the sequence or a limit; this connection's partial string
    // is then forgotten. completedString is only ever set to true, so the caller has to start it
    // at false.
    bool retVal = false;
    const uint32_t processId = packet.getProcessId();
    QVL_BLOCK_BEGIN
        if (Logger::getLogLevel() >= 3) {
            LOG_NOTE(Utils::stringFormat("processId: %ld", static_cast<long>(processId)));
            LOG_NOTE(Utils::stringFormat("stringseq#: %ld", static_cast<long>(static_cast<uint32_t>(packet.getStringSeq()))));
            LOG_NOTE(Utils::stringFormat("packetseq#: %ld", static_cast<long>(static_cast<uint32_t>(packet.getPacketSeq()))));
        }
        const size_t bodyLength = packet.getBodyLength();
        const unsigned char* data = packet.body();
        size_t dataLength = bodyLength;
        auto found = fReadPipeBuffers.find(processId);
        ReadPipeBuffer* record = nullptr;
        if (packet.getPacketSeq() == 0) {
            // Packet 0 begins with the total length of the string. A shorter body would make the
            // subtraction from dataLength below wrap round to a huge unsigned number.
            if (bodyLength < PipePacket::LENGTH_FIELD_SIZE) {
                noteBadPacket(PeerFault::BROKEN_PACKET, processId,
                              []() { return std::string("No room for string length in packet"); });
                QVL_LEAVE
            }
            const uint64_t totalLength = packet.getTotalLength();
            // The length is the writer's claim. It is checked before a record is made, and from
            // then on it bounds what this string may add to the held bytes.
            if (totalLength > PipePacket::MAX_STRING_LENGTH) {
                noteBadPacket(PeerFault::OVERSIZE_STRING, processId, [&]() {
                    return Utils::stringFormat("string length %llu over the limit",
                                               static_cast<unsigned long long>(totalLength));
                });
                QVL_LEAVE
            }
            data += PipePacket::LENGTH_FIELD_SIZE;
            dataLength -= PipePacket::LENGTH_FIELD_SIZE;
            if (found == fReadPipeBuffers.end())
                found = fReadPipeBuffers.emplace(processId, std::make_shared<ReadPipeBuffer>()).first;
            // A new packet 0 starts the writer's string over; a partial one is dropped.
            record = found->second.get();
            record->fPacketSeq = 0;
            record->fExpectedLength = totalLength;
            record->fStringSeq = packet.getStringSeq();
            // The old partial text leaves the count before it is thrown away, while its size is
            // still known.
            fHeldBytes -= record->fText.size();
            // Swapping with an empty temporary frees the block, whereas clear() would normally
            // keep the capacity of a dropped string.
            std::string().swap(record->fText);
            record->fConnectionId = connectionId;
        } else {
            if (found == fReadPipeBuffers.end() || found->second->fConnectionId != connectionId) {
                noteBadPacket(PeerFault::BROKEN_PACKET, processId,
                              []() { return std::string("was expecting a packet #0 at start of buffer"); });
                QVL_LEAVE
            }
            record = found->second.get();
            // Counted up first, so the record holds the number expected next: after packet 0 it
            // must be 1, and a 2 is refused below. A failure leaves the raised count behind, which
            // does no harm because the record is then forgotten.
            ++record->fPacketSeq;
            if (packet.getStringSeq() != record->fStringSeq) {
                noteBadPacket(PeerFault::BROKEN_PACKET, processId,
                              []() { return std::string("string sequence error"); });
                QVL_LEAVE
            }
        }
        if (record->fPacketSeq != packet.getPacketSeq()) {
            noteBadPacket(PeerFault::BROKEN_PACKET, processId, []() { return std::string("packet sequence error"); });
            QVL_LEAVE
        }
        // Compared with the room left, which cannot wrap because this same test keeps the text
        // within the expected length. With 10 bytes expected and 7 held, 3 more are taken and 4
        // are refused.
        if (dataLength > record->fExpectedLength - record->fText.size()) {
            noteBadPacket(PeerFault::BROKEN_PACKET, processId,
                          []() { return std::string("More data received than expected"); });
            QVL_LEAVE
        }
        const size_t capacityBefore = record->fText.capacity();
        record->fText.append(reinterpret_cast<const char*>(data), dataLength);
        // A large string that grew has left its old block behind: it goes back to the system at once.
        if (capacityBefore >= LARGE_STRING_BYTES && record->fText.capacity() != capacityBefore) noteLargeBlockFreed();
        record->fLastPacketTime = Clock::now();
        fHeldBytes += dataLength;
        if (record->fText.size() == record->fExpectedLength) {
            // An announced length of 0 arrives here with packet 0 itself and queues an empty
            // string. The record is erased directly, not through eraseRecord(), because its bytes
            // stay held in the queue.
            queueReceived(processId, std::move(record->fText), connectionId);
            fReadPipeBuffers.erase(found);
            if (completedString) *completedString = true;
        } else if (fHeldBytes > PipeHost::get().getHeldBytesCap() && enforceHeldBytesCap(connectionId)) {
            // This writer's string was the largest: it is forgotten already, and its connection goes.
            return false;
        }
        retVal = true;
    QVL_BLOCK_END
    if (!retVal) forgetWriter(processId, connectionId);
    return retVal;
}

// The result says whether there is text, and readComplete whether a line was finished. An empty
// line gives false with readComplete true, a string's rest without a separator gives true with
// readComplete false, and nothing waiting gives false for both.
bool ReadPipe::read(std::string& inString, bool& readComplete, char separator, ReadPipeLineOrigin* origin) {
    // The slots are polled for more only when nothing waits: a reader that takes many lines in a row does not
    // poll the sockets for each.
    if (fRotation.empty()) poll();
    inString.clear();
    readComplete = false;
    while (!fRotation.empty() && !readComplete && inString.empty()) {
        const uint32_t processId = fRotation.front();
        fRotation.pop_front();
        const auto found = fWriterQueues.find(processId);
        if (found == fWriterQueues.end()) continue;
        ReadPipeWriterQueue& queue = found->second;
        ReadPipeWriterQueue::Received& first = queue.strings.front();
        // Filled in before the string can be popped, which would destroy what first refers to.
        // When nothing waits, the caller's value stays as it was.
        if (origin) *origin = ReadPipeLineOrigin{processId, first.connectionId};
        if (separator == '\0') {
            inString = std::move(first.text);
            // An earlier call with a separator may have taken lines off this string already; only
            // what follows them is handed out.
            if (queue.offset != 0) inString.erase(0, queue.offset);
            readComplete = true;
            popReceived(queue);
        } else {
            // For a text of ab, newline, cd, newline, the first turn finds the separator at 2,
            // returns ab and sets the offset to 3. The writer's next turn finds it at 5 and
            // returns cd; the offset 6 equals the size, so the string is popped at once and leaves
            // no empty rest.
            const size_t at = first.text.find(separator, queue.offset);
            if (at == std::string::npos) {
                inString.assign(first.text, queue.offset, std::string::npos);
                popReceived(queue);
            } else {
                readComplete = true;
                inString.assign(first.text, queue.offset, at - queue.offset);
                queue.offset = at + 1;
                if (queue.offset == first.text.size()) popReceived(queue);
            }
        }
        // The writer, served, goes to the back of the round while it has more.
        if (queue.strings.empty()) fWriterQueues.erase(found);
        else fRotation.push_back(processId);
    }
    return !inString.empty();
}

// Counts what read() would hand out: separators, plus one for a text that does not end with one,
// so a, newline, b counts as 2. With the zero separator each whole string is one.
uint64_t ReadPipe::countUnreadLines(char separator) const {
    uint64_t lines = 0;
    for (const auto& [processId, queue] : fWriterQueues) {
        size_t offset = queue.offset;
        for (const ReadPipeWriterQueue::Received& received : queue.strings) {
            const std::string& text = received.text;
            if (separator == '\0') {
                ++lines;
            } else if (offset < text.size()) {
                const size_t found = static_cast<size_t>(std::count(text.begin() + static_cast<ptrdiff_t>(offset),
                                                                     text.end(), separator));
                lines += found;
                if (text.back() != separator) ++lines;
            }
            // Only the first string of a queue can be partly read; the ones after it count from
            // their beginning.
            offset = 0;
        }
    }
    return lines;
}

// Throws away whole strings only. Partial ones go on being received, so fHeldBytes is lowered
// queue by queue instead of set to zero, and held writers stay held, unlike in clearReceived().
uint64_t ReadPipe::dropUnread(char separator) {
    const uint64_t lines = countUnreadLines(separator);
    const bool large = fHeldBytes >= LARGE_STRING_BYTES;
    for (auto& [processId, queue] : fWriterQueues) {
        fHeldBytes -= queue.bytes;
        fReceivedCount -= queue.strings.size();
    }
    fWriterQueues.clear();
    fRotation.clear();
    if (large) noteLargeBlockFreed();
    return lines;
}

// ---- closing -------------------------------------------------------------------------------------------

bool ReadPipe::close() {
    // False does not always mean a failure: while others still have the pipe open, the count goes
    // down by one and nothing else happens.
    bool retVal = false;
    QVL_BLOCK_BEGIN
        if (openCountDecrement() > 0) {
            LOG_NOTE("pipe remains open");
            QVL_LEAVE
        }
        bool forceFinalSuccess = true;
        for (const auto& readPipeHandleBuffer : fReadPipeHandleBufferPool) {
            SANITY_CHECK(readPipeHandleBuffer);
            // The call stands to the left of the && so that it is made for each slot even after
            // one has failed; the other way round, the remaining slots would be skipped.
            forceFinalSuccess = readPipeHandleBuffer->forceFinalState() && forceFinalSuccess;
        }
        QVL_LEAVE_IF_LEFT
        fReadPipeHandleBufferPool.clear();
        fOpenByWriter.clear();
        closeListeningSocket();
        // What the account of bad peer input holds back is told now rather than lost with the pipe.
        PeerFaultLog::tellAll(PipeHost::get().getCoordinatorName());
        // The model goes first: releasing it may still save it, and the file must go after that.
        fProxyIniFile.reset();
        if (Dirs::fileExists(fNamedPipePath)) {
            Dirs::rmFile(fNamedPipePath);
            SANITY_CHECK(! Dirs::fileExists(fNamedPipePath));
        }
        clearReceived();
        switchToState(ReadPipeState::NotCreated);
        // This may drop the registry's last share of the pipe, so it comes after the work on
        // members. What follows uses local variables only.
        unregister();
        // Judged at the very end, so a slot that failed to finish makes the result false but does
        // not leave the pipe registered or its files behind.
        SANITY_CHECK(forceFinalSuccess);
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

// The caller must hold a shared_ptr: close() takes the pipe out of the registry, and members are
// still written after it. closeAll() and timeslice() hold theirs in a vector.
bool ReadPipe::closeForced() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        clearReceived();
        if (!fReadPipeHandleBufferPool.empty() || fListenHandle != Platform::NO_DESCRIPTOR) {
            // Set to 1 so that the decrement in close() reaches zero. With three users and the
            // count left at 3, close() would only lower it and leave the pipe open.
            fOpenCount = 1;
            SANITY_CHECK(close());
            SANITY_CHECK(fReadPipeHandleBufferPool.empty());
        }
        fOpenCount = 0;
        switchToState(ReadPipeState::Closed);
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool ReadPipe::closeAll() {
    // The pointers are copied first because closeForced() ends in unregister(), which erases from
    // the map that would otherwise be walked.
    std::vector<std::shared_ptr<ReadPipe>> pipes;
    pipes.reserve(fPipesByPath.size());
    for (const auto& [path, readPipe] : fPipesByPath)
        if (readPipe) pipes.push_back(readPipe);
    for (const auto& readPipe : pipes) readPipe->closeForced();
    // A pipe whose forced close failed part of the way may still be registered; clearing the maps
    // removes it too. The result is true in either case.
    fPipesByHandle.clear();
    fPipesByPath.clear();
    return true;
}

bool ReadPipe::timeslice() {
    std::vector<std::shared_ptr<ReadPipe>> inError;
    QVL_BLOCK_BEGIN
        // A poll never changes the registry; pipes in error are closed after the walk.
        for (const auto& [path, readPipe] : fPipesByPath) {
            SANITY_CHECK(readPipe);
            readPipe->poll();
            // The state is looked at and not the result of poll(), since a round can fail without
            // the pipe being in error. Only the error state leads to a forced close.
            if (readPipe->fState == ReadPipeState::Error) {
                LOG_WARNING("error pipe goes into to close pipes");
                inError.push_back(readPipe);
            }
        }
    QVL_BLOCK_END
    for (const auto& readPipe : inError) {
        if (!readPipe->closeForced()) LOG_WARNING("failed to close pipe in error state");
    }
    return true;
}

// ---- states --------------------------------------------------------------------------------------------

const char* ReadPipe::stateName(ReadPipeState state) {
    switch (state) {
    case ReadPipeState::Error: return "Error";
    case ReadPipeState::Unknown: return "Unknown";
    case ReadPipeState::NotCreated: return "NotCreated";
    case ReadPipeState::Closed: return "Closed";
    case ReadPipeState::Open: return "Open";
    }
    // Reached only by a value outside the named states. As the switch has no default label, a
    // compiler can warn when a state is added without a name.
    return nullptr;
}

std::string ReadPipe::getStateName() const { return stateText(stateName(fState)); }

// Sets the state without checking whether the change is a permitted one, so the order of states is
// up to the callers. The result is always true.
bool ReadPipe::switchToState(ReadPipeState state) {
    if (state != fState) {
        const ReadPipeState previous = fState;
        fState = state;
        if (Logger::getLogLevel() >= 3)
            noteStateSwitch(logPrefix(), "switching", "ReadPipeState", stateName(previous), stateName(state));
    }
    return true;
}

} // namespace Qvl
