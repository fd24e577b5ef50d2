// One accept slot of a read pipe: its states and their handlers.
#include "QvlUtils/QvlReadPipeHandleBuffer.h"

#include <cerrno>

#include "QvlLogger/QvlCheck.h"
#include "QvlLogger/QvlPeerFaultLog.h"
#include "QvlPlatform/QvlPlatformSocket.h"
#include "QvlUtils/QvlPipeHost.h"
#include "QvlUtils/QvlPipes.h"
#include "QvlUtils/QvlReadPipe.h"
#include "QvlUtils/QvlUtils.h"

namespace Qvl {

// The pool of the pipe owns its slots, so the slot keeps only a weak reference: a strong one would
// make a cycle in which neither was ever freed. Each method that needs the pipe therefore locks it
// first and has to reckon with its being gone.
ReadPipeHandleBuffer::ReadPipeHandleBuffer(const std::shared_ptr<ReadPipe>& readPipe) : fReadPipe(readPipe) {
    fPacket.clear();
}

// Only reports a slot that goes away too early; it neither closes the descriptor nor tells the
// pipe. Whoever drops the last reference must first have ended the slot, through forceFinalState
// or abandon for example, or the descriptor stays open.
ReadPipeHandleBuffer::~ReadPipeHandleBuffer() {
    if (fHandle != NO_RAW_PIPE_HANDLE) {
        LOG_NOTE(Utils::stringFormat("fHandle != NO_RAW_PIPE_HANDLE, %lld instead", static_cast<long long>(fHandle)));
    }
    if (fState != FINAL_READ_PIPE_HANDLE_STATE) {
        LOG_NOTE(Utils::stringFormat("fState != FINAL_READ_PIPE_HANDLE_STATE; %d instead", static_cast<int>(fState)));
    }
}

std::shared_ptr<ReadPipeHandleBuffer> ReadPipeHandleBuffer::factory(const std::shared_ptr<ReadPipe>& readPipe) {
    std::shared_ptr<ReadPipeHandleBuffer> retVal;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(readPipe);
        // The null check before this one has to stay first, because this check already calls into
        // the pipe.
        SANITY_CHECK(! readPipe->getRawNamedPipePath().empty());
        retVal = std::make_shared<ReadPipeHandleBuffer>(readPipe);
    QVL_BLOCK_END
    return retVal;
}

// A range test on the enumerators' numeric order, so a state inserted between Connected and
// ProcessPacket counts as connected too. A slot in DisconnectRequested still holds its descriptor
// but does not count, which keeps dropConnection from ending it a second time.
bool ReadPipeHandleBuffer::isConnected() const {
    return fHandle != NO_RAW_PIPE_HANDLE && fState >= ReadPipeHandleState::Connected &&
           fState <= ReadPipeHandleState::ProcessPacket;
}

std::string ReadPipeHandleBuffer::logPrefix() const {
    const std::shared_ptr<ReadPipe> readPipe = fReadPipe.lock();
    // The external handle prints as 0 once the pipe is gone. The descriptor is widened as a signed
    // number first, so 5 prints as 0x0000000000000005 and -1 as 0xFFFFFFFFFFFFFFFF.
    return Utils::stringFormat("%s (%d - 0x%.16llX)", PipeHost::get().getCoordinatorName().c_str(),
                               readPipe ? readPipe->getPipeExternalHandle() : 0,
                               static_cast<unsigned long long>(static_cast<long long>(fHandle)));
}

// ---- the state machine ---------------------------------------------------------------------------------

bool ReadPipeHandleBuffer::poll() {
    // Counts the packets finished in this poll, so that one busy connection cannot keep the other
    // slots waiting. The count starts afresh with each poll.
    size_t packets = 0;
    for (;;) {
        // The handlers change fState, so the state the step began in is kept: whether to run on
        // depends on the state just handled, not on the one reached.
        const ReadPipeHandleState state = fState;
        bool result = false;
        switch (state) {
        case ReadPipeHandleState::Error: result = handleErrorState(); break;
        case ReadPipeHandleState::Disconnected: result = handleDisconnectedState(); break;
        case ReadPipeHandleState::ConnectionPending: result = handleConnectionPendingState(); break;
        case ReadPipeHandleState::Connected: result = handleConnectedState(); break;
        case ReadPipeHandleState::ReadingPacketHeader: result = handleReadingPacketHeaderState(); break;
        case ReadPipeHandleState::ProcessPacketHeader: result = handleProcessPacketHeaderState(); break;
        case ReadPipeHandleState::ReadingPacketBody: result = handleReadingPacketBodyState(); break;
        case ReadPipeHandleState::ProcessPacket: result = handleProcessPacketState(); break;
        case ReadPipeHandleState::DisconnectRequested: result = handleDisconnectRequestedState(); break;
        case ReadPipeHandleState::DestroyRequested: result = handleDestroyRequestedState(); break;
        case ReadPipeHandleState::Destroyed: result = handleDestroyedState(); break;
        default: LOG_ERROR("Unexpected case"); break;
        }
        // The states of one packet's way run on into the next handler in the same poll, and a connection goes
        // on to its next packet up to a number of packets per poll.
        if (state == ReadPipeHandleState::ProcessPacket && result && fState == ReadPipeHandleState::Connected) {
            ++packets;
        }
        // After the 64th packet the slot is Connected; that handler still moves it to
        // ReadingPacketHeader, then 64 < 64 fails and the loop stops, so the next poll begins with
        // a read. Accepting does not chain, so a new connection is first read in the next poll.
        // DisconnectRequested is run in the same poll when a chained state leads to it, and the
        // loop ends after it.
        const bool chains = state == ReadPipeHandleState::ReadingPacketHeader ||
                            state == ReadPipeHandleState::ProcessPacketHeader ||
                            state == ReadPipeHandleState::ReadingPacketBody ||
                            state == ReadPipeHandleState::ProcessPacket ||
                            (state == ReadPipeHandleState::Connected && packets < ReadPipe::PACKETS_PER_POLL);
        if (!result || !chains) break;
    }
    // False in every case, even when packets were processed: the return value says nothing about
    // progress.
    return false;
}

// Tries to fill an empty slot with one waiting connection. True only when a connection was taken;
// otherwise the slot ends up in ConnectionPending, to try again in a later poll, or in
// DestroyRequested.
bool ReadPipeHandleBuffer::acceptInto() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        ASSIGN_TYPED(ReadPipe, readPipe, fReadPipe.lock());
        SANITY_CHECK(fState == ReadPipeHandleState::Disconnected || fState == ReadPipeHandleState::ConnectionPending);
        SANITY_CHECK(fHandle == NO_RAW_PIPE_HANDLE);
        int fd = NO_RAW_PIPE_HANDLE;
        const int rc = readPipe->acceptConnection(fd);
        if (rc == EAGAIN) {
            switchToState(ReadPipeHandleState::ConnectionPending);
            QVL_LEAVE
        }
        if (rc != 0) {
            LOG_ERROR(Utils::stringFormat("%s (%d): Unexpected connectError %d",
                                          PipeHost::get().getCoordinatorName().c_str(),
                                          readPipe->getPipeExternalHandle(), rc));
            // An error other than EAGAIN retires the slot rather than letting it retry: the next
            // poll takes it to Destroyed, from where it accepts nothing more.
            switchToState(ReadPipeHandleState::DestroyRequested);
            QVL_LEAVE
        }
        uint32_t pid = 0, uid = 0;
        // The process and user ids come from the system, not from the writer's packets. They are
        // checked before the slot takes the descriptor over, so a refused connection is never
        // announced to the pipe and needs no connectionEnded.
        const int credRc = Platform::peerCredentials(fd, pid, uid);
        if (credRc != 0 || uid != Pipe::getTrustedUserId()) {
            if (credRc != 0) LOG_ERROR(Utils::stringFormat("%s: connectError %d", logPrefix().c_str(), credRc));
            else readPipe->refusePeer(uid);
            // The slot does not own the descriptor yet, so endConnection would not close it; it
            // has to be closed here.
            Platform::closeDescriptor(fd);
            switchToState(ReadPipeHandleState::ConnectionPending);
            QVL_LEAVE
        }
        fHandle = fd;
        fPeerProcessId = pid;
        fConnectionId = ReadPipe::nextConnectionId();
        fLastActivity = std::chrono::steady_clock::now();
        // This flag and fReceiveShut are not reset by endConnection. Without the reset here, a
        // reused slot would carry its previous connection's answers over, and a new connection
        // could pass for one that has already sent a whole string.
        fSentWholeString = false;
        fReceiveShut = false;
        fPeerEnded = false;
        // Pairs with connectionEnded in endConnection, which passes the same process and
        // connection id. Both fields must therefore be set before this call and stay unchanged
        // until the connection ends.
        readPipe->connectionOpened(fPeerProcessId, fConnectionId);
        PipeHost::get().connectionTaken(fPeerProcessId, fConnectionId);
        Pipes::watchForInput(fHandle);
        switchToState(ReadPipeHandleState::Connected);
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

// A slot without a connection tries to take one, whether it is new (Disconnected) or already waiting.
bool ReadPipeHandleBuffer::handleDisconnectedState() { return acceptInto(); }

bool ReadPipeHandleBuffer::handleConnectionPendingState() { return acceptInto(); }

// Connected is the resting point between two packets: each packet passes through it, which is
// where poll applies its limit of packets.
bool ReadPipeHandleBuffer::handleConnectedState() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(fState == ReadPipeHandleState::Connected);
        SANITY_CHECK(fHandle != NO_RAW_PIPE_HANDLE);
        switchToState(ReadPipeHandleState::ReadingPacketHeader);
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

// Reads at most one record. False means that nothing was read and the state stays, so a later poll
// tries again here; true means the slot has moved on, be it to the packet, to the disconnect or to
// its destruction.
bool ReadPipeHandleBuffer::handleReadingPacketHeaderState() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        ASSIGN_TYPED(ReadPipe, readPipe, fReadPipe.lock());
        SANITY_CHECK(fState == ReadPipeHandleState::ReadingPacketHeader);
        SANITY_CHECK(fHandle != NO_RAW_PIPE_HANDLE);
        // Nothing is waiting unless the last look found the socket readable: a connection with nothing to read costs
        // its poll no more (a relay with a thousand writers polls them all each pass). A parked one is looked at.
        if (!fParked && !Pipes::isReady(fHandle)) QVL_LEAVE
        // A writer that reconnected waits here until its older connection has been read to its end, and one
        // whose strings wait to be read until they have been.
        if (readPipe->hasOlderConnection(fPeerProcessId, fConnectionId)) {
            // A waiting socket with unread data would be reported ready again and again, so it
            // leaves the watched set, once only. Since an unwatched socket cannot be judged by its
            // readiness, the test at the top lets a parked slot through to look for the older
            // connection again.
            if (!fParked) {
                Pipes::stopWatching(fHandle);
                fParked = true;
            }
            QVL_LEAVE
        }
        resumeIfParked();
        // Asked before each packet, not once per poll: a writer that reaches the backlog after its
        // tenth packet stops there, and its further records stay in the socket.
        if (readPipe->isWriterBacklogged(fPeerProcessId)) QVL_LEAVE
        // Nothing is waiting unless the last look found the socket readable.
        if (!Pipes::isReady(fHandle)) QVL_LEAVE
        const int rc = Platform::receiveRecord(fHandle, fPacket.fBytes, sizeof fPacket.fBytes, fRecordSize);
        if (rc == EAGAIN || rc == EWOULDBLOCK) {
            // The readiness seen earlier is used up; noting it spares the next polls a receive
            // call that would find nothing.
            Pipes::noteDrained(fHandle);
            QVL_LEAVE
        }
        // The whole packet, header and body, arrives as one record, so one receive is enough and
        // no partial read has to be carried over.
        if (rc == 0 && fRecordSize > 0) {
            switchToState(ReadPipeHandleState::ProcessPacketHeader);
        } else if (rc == 0 || rc == ECONNRESET) {
            // A receive of zero bytes or a reset counts as the writer's end. The flag is handed to
            // connectionEnded, which then treats a string left unfinished as the writer's fault.
            fPeerEnded = true;
            switchToState(ReadPipeHandleState::DisconnectRequested);
        } else {
            LOG_ERROR(Utils::stringFormat("%s: readError %d", logPrefix().c_str(), rc));
            // Any other read error retires the slot as well as its connection. fPeerEnded stays
            // false, so the writer is not blamed for a string cut short.
            switchToState(ReadPipeHandleState::DestroyRequested);
        }
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

// Checks the record in a fixed order: its length first, since a shorter record would leave old
// bytes in the header fields that the later checks read, then the process id, then the announced
// size. Nothing reaches the pipe's processPacket unless it has passed all three.
bool ReadPipeHandleBuffer::handleProcessPacketHeaderState() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        ASSIGN_TYPED(ReadPipe, readPipe, fReadPipe.lock());
        SANITY_CHECK(fState == ReadPipeHandleState::ProcessPacketHeader);
        SANITY_CHECK(fHandle != NO_RAW_PIPE_HANDLE);
        // What breaks the transport's rules is the writer's fault: counted in the account of bad peer input, and
        // its connection dropped.
        if (fRecordSize < PipePacket::HEADER_SIZE) {
            readPipe->noteBadPacket(PeerFault::SHORT_PACKET, fPeerProcessId,
                                    [&]() { return Utils::stringFormat("short packet %zu bytes", fRecordSize); });
            retVal = dropWriter();
            QVL_LEAVE
        }
        if (Logger::getLogLevel() >= 3) {
            LOG_NOTE(Utils::stringFormat("namedPipePath: %s", readPipe->getNamedPipePath().c_str()));
            LOG_NOTE(Utils::stringFormat("handle: 0x%.16llX", static_cast<unsigned long long>(static_cast<long long>(fHandle))));
            LOG_NOTE(Utils::stringFormat("external handle: %d", readPipe->getPipeExternalHandle()));
            LOG_NOTE(Utils::stringFormat("::read header %s", Utils::hexDump(fPacket.fBytes, PipePacket::HEADER_SIZE).c_str()));
            LOG_NOTE(Utils::stringFormat("processId: %ld", static_cast<long>(fPacket.getProcessId())));
        }
        // The system names the writer; a header that claims another process is not believed.
        if (fPacket.getProcessId() != fPeerProcessId) {
            readPipe->noteBadPacket(PeerFault::FOREIGN_PROCESS_ID, fPeerProcessId, [&]() {
                return Utils::stringFormat("packet pid %u is not the writer's pid %u", fPacket.getProcessId(),
                                           fPeerProcessId);
            });
            retVal = dropWriter();
            QVL_LEAVE
        }
        fPacketSize = PipePacket::HEADER_SIZE + fPacket.getBodyLength();
        // The sizes must match exactly. A header that announces 100 body bytes in a record holding
        // only 60 after the header is refused, and so is one that announces 60 where 100 came. The
        // upper limit also bounds the later steps, which use the announced length on the packet
        // buffer.
        if (fPacketSize > PipePacket::MAX_SIZE || fPacketSize != fRecordSize) {
            readPipe->noteBadPacket(PeerFault::BROKEN_PACKET, fPeerProcessId, [&]() {
                const unsigned long long announced = fPacketSize;
                if (fPacketSize > PipePacket::MAX_SIZE) {
                    return Utils::stringFormat("the header announces a packet of %llu bytes, over the %zu of a packet",
                                               announced, PipePacket::MAX_SIZE);
                }
                return Utils::stringFormat("the header announces a packet of %llu bytes in a record of %zu bytes",
                                           announced, fRecordSize);
            });
            retVal = dropWriter();
            QVL_LEAVE
        }
        switchToState(ReadPipeHandleState::ReadingPacketBody);
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

// Reads nothing, in spite of the state's name: the body came in the same record as the header. The
// step only logs it at a high log level and passes on.
bool ReadPipeHandleBuffer::handleReadingPacketBodyState() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(fState == ReadPipeHandleState::ReadingPacketBody);
        if (Logger::getLogLevel() >= 3) {
            LOG_NOTE(Utils::stringFormat("::read data %s",
                                         Utils::hexDump(fPacket.body(), fPacket.getBodyLength()).c_str()));
        }
        switchToState(ReadPipeHandleState::ProcessPacket);
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool ReadPipeHandleBuffer::handleProcessPacketState() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        ASSIGN_TYPED(ReadPipe, readPipe, fReadPipe.lock());
        SANITY_CHECK(fState == ReadPipeHandleState::ProcessPacket);
        if (Logger::getLogLevel() >= 3) {
            LOG_NOTE(Utils::stringFormat("packet body %s",
                                         Utils::hexDump(fPacket.body(), fPacket.getBodyLength()).c_str()));
        }
        bool completedString = false;
        if (!readPipe->processPacket(fPacket, fConnectionId, &completedString)) {
            retVal = dropWriter();
            QVL_LEAVE
        }
        // Only a silent connection's clock matters: a connection that has brought a whole string stays.
        if (!fSentWholeString) {
            // The packet that completes the first string still sets the time below; after it both
            // fields stay as they are for the rest of the connection.
            fSentWholeString = completedString;
            fLastActivity = std::chrono::steady_clock::now();
        }
        // Uses the size of the packet just handled, so it must come before that size is set to
        // zero.
        fPacket.clear(fPacketSize);
        fPacketSize = 0;
        switchToState(ReadPipeHandleState::Connected);
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

// Forgets the partial string before the connection ends, so that connectionEnded finds none to
// drop or count: the bad packet has already been noted. Returning true lets poll run on into
// DisconnectRequested, which closes the socket in the same poll.
bool ReadPipeHandleBuffer::dropWriter() {
    if (const std::shared_ptr<ReadPipe> readPipe = fReadPipe.lock()) readPipe->forgetWriter(fPeerProcessId, fConnectionId);
    switchToState(ReadPipeHandleState::DisconnectRequested);
    return true;
}

// May be called without a connection, and then only resets the fields. The pipe is told first,
// while the process and connection ids are still valid.
void ReadPipeHandleBuffer::endConnection() {
    if (fHandle != NO_RAW_PIPE_HANDLE) {
        if (const std::shared_ptr<ReadPipe> readPipe = fReadPipe.lock())
            readPipe->connectionEnded(fPeerProcessId, fConnectionId, fPeerEnded);
        // Must come before the close: the system may give the freed descriptor number to a new
        // socket at once, and the watch would then be taken off the wrong one.
        Pipes::stopWatching(fHandle);
        Platform::closeDescriptor(fHandle);
        fHandle = NO_RAW_PIPE_HANDLE;
    }
    fPeerProcessId = 0;
    fParked = false;
    fPeerEnded = false;
    fPacketSize = 0;
    fRecordSize = 0;
    fPacket.clear(PipePacket::HEADER_SIZE);
}

// Ends the slot without telling the pipe, whose own accounts are left as they are. The state is
// set directly because switchToState checks that the pipe still exists, which need not hold here.
void ReadPipeHandleBuffer::abandon() {
    if (fHandle != NO_RAW_PIPE_HANDLE) {
        Pipes::stopWatching(fHandle);
        Platform::closeDescriptor(fHandle);
        fHandle = NO_RAW_PIPE_HANDLE;
    }
    fState = ReadPipeHandleState::Destroyed;
}

void ReadPipeHandleBuffer::dropConnection() {
    if (!isConnected()) return;
    switchToState(ReadPipeHandleState::DisconnectRequested);
    // Run at once instead of in the next poll, so the descriptor is free when this returns and the
    // slot, now Disconnected, can take another connection.
    handleDisconnectRequestedState();
}

// True only when the connection was closed here. False does not mean it was left untouched: its
// receiving side may have been shut already.
bool ReadPipeHandleBuffer::closeIfSilent() {
    if (!isSilent()) return false;
    size_t length = 0;
    // A record waiting (or the writer's end) means the writer has spoken and is only not read yet.
    if (Platform::peekRecordLength(fHandle, length) != EAGAIN) return false;
    if (Platform::shutdownReceiving(fHandle) != 0) return false;
    // From here on the writer's sends fail and it sends again on a new connection; a record that came before
    // the shut is still read, and the connection ends after it.
    if (Platform::peekRecordLength(fHandle, length) != 0 || length != 0) {
        fReceiveShut = true;
        return false;
    }
    dropConnection();
    return true;
}

// fParked stands for an open connection that is not being watched, so the flag and the watch have
// to change together. Does nothing for a slot that is not parked.
void ReadPipeHandleBuffer::resumeIfParked() {
    if (!fParked || fHandle == NO_RAW_PIPE_HANDLE) return;
    fParked = false;
    Pipes::watchForInput(fHandle);
}

// Closes the connection but keeps the slot: from Disconnected the next poll tries to accept again.
bool ReadPipeHandleBuffer::handleDisconnectRequestedState() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(fState == ReadPipeHandleState::DisconnectRequested);
        endConnection();
        switchToState(ReadPipeHandleState::Disconnected);
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

// Unlike a disconnect, this ends the slot for good: no handler leads out of Destroyed.
bool ReadPipeHandleBuffer::handleDestroyRequestedState() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(fState == ReadPipeHandleState::DestroyRequested);
        endConnection();
        switchToState(ReadPipeHandleState::Destroyed);
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool ReadPipeHandleBuffer::handleDestroyedState() { return true; }

bool ReadPipeHandleBuffer::handleErrorState() { return forceFinalState(); }

// Takes the slot from whatever state it is in to Destroyed within one call. From
// ReadingPacketHeader the way is DisconnectRequested, Disconnected, DestroyRequested, Destroyed;
// from DestroyRequested only the last step is run. The tests below must keep this order, as each
// picks up the state the one before it left.
bool ReadPipeHandleBuffer::forceFinalState() {
    switch (fState) {
    case ReadPipeHandleState::Error:
    case ReadPipeHandleState::Disconnected:
    case ReadPipeHandleState::DisconnectRequested:
    case ReadPipeHandleState::DestroyRequested:
    case ReadPipeHandleState::Destroyed:
        break;
    default:
        switchToState(ReadPipeHandleState::DisconnectRequested);
        break;
    }
    if (fState == ReadPipeHandleState::DisconnectRequested) handleDisconnectRequestedState();
    // A slot in Error skips the disconnect step; a descriptor it still holds is closed by
    // endConnection in the destroy step.
    if (fState == ReadPipeHandleState::Disconnected || fState == ReadPipeHandleState::Error)
        switchToState(ReadPipeHandleState::DestroyRequested);
    if (fState == ReadPipeHandleState::DestroyRequested) handleDestroyRequestedState();
    EXPECTED(fState == ReadPipeHandleState::Destroyed);
    return true;
}

bool ReadPipeHandleBuffer::closeHandle() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(fHandle != NO_RAW_PIPE_HANDLE);
        SANITY_CHECK(fState == ReadPipeHandleState::Disconnected);
        endConnection();
        switchToState(ReadPipeHandleState::Destroyed);
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

// ---- states --------------------------------------------------------------------------------------------

const char* ReadPipeHandleBuffer::stateName(ReadPipeHandleState state) {
    switch (state) {
    case ReadPipeHandleState::Error: return "Error";
    case ReadPipeHandleState::Disconnected: return "Disconnected";
    case ReadPipeHandleState::ConnectionPending: return "ConnectionPending";
    case ReadPipeHandleState::Connected: return "Connected";
    case ReadPipeHandleState::ReadingPacketHeader: return "ReadingPacketHeader";
    case ReadPipeHandleState::ProcessPacketHeader: return "ProcessPacketHeader";
    case ReadPipeHandleState::ReadingPacketBody: return "ReadingPacketBody";
    case ReadPipeHandleState::ProcessPacket: return "ProcessPacket";
    case ReadPipeHandleState::DisconnectRequested: return "DisconnectRequested";
    case ReadPipeHandleState::DestroyRequested: return "DestroyRequested";
    case ReadPipeHandleState::Destroyed: return "Destroyed";
    }
    // Reached only for a value that is no enumerator. The switch has no default, so a compiler can
    // warn when a new state is not named here.
    return nullptr;
}

std::string ReadPipeHandleBuffer::getStateName() const { return Pipe::stateText(stateName(fState)); }

bool ReadPipeHandleBuffer::switchToState(ReadPipeHandleState state) {
    bool retVal = false;
    const ReadPipeHandleState previous = fState;
    // The state is stored before the checks, so the switch takes effect even when the pipe is
    // gone; false then only tells that a check failed. Switching to the current state succeeds
    // without a log line.
    fState = state;
    QVL_BLOCK_BEGIN
        if (state == previous) {
            retVal = true;
            QVL_LEAVE
        }
        SANITY_CHECK(! fReadPipe.expired());
        if (Logger::getLogLevel() >= 3)
            Pipe::noteStateSwitch(logPrefix(), "switch", "ReadPipeHandleState", stateName(previous), stateName(state));
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

} // namespace Qvl
