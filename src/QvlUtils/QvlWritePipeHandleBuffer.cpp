// The client end of one connection of a write pipe: cutting strings into packets, connecting and sending.
#include "QvlUtils/QvlWritePipeHandleBuffer.h"

#include <algorithm>
#include <cerrno>

#include "QvlLogger/QvlCheck.h"
#include "QvlPlatform/QvlPlatformSocket.h"
#include "QvlUtils/QvlPipeHost.h"
#include "QvlUtils/QvlPipes.h"
#include "QvlUtils/QvlUtils.h"
#include "QvlUtils/QvlWritePipe.h"

namespace Qvl {

namespace {
// Connect failures of our own making, beside the errno values.
constexpr int UNSAFE_SOCKET_FOLDER = -1;
constexpr int FOREIGN_LISTENER = -2;
} // namespace

WritePipeHandleBuffer::WritePipeHandleBuffer(const std::shared_ptr<WritePipe>& writePipe) : fWritePipe(writePipe) {
    fPacket.clear();
}

WritePipeHandleBuffer::~WritePipeHandleBuffer() {
    EXPECTED(fHandle == NO_RAW_PIPE_HANDLE);
    EXPECTED(fCharsRemaining == 0);
    EXPECTED(! fIsPacketPending);
    EXPECTED(fQueue.empty());
    EXPECTED(fState == WritePipeHandleState::Disconnected);
    Platform::closeDescriptor(fHandle);
}

std::shared_ptr<WritePipeHandleBuffer> WritePipeHandleBuffer::factory(const std::shared_ptr<WritePipe>& writePipe) {
    std::shared_ptr<WritePipeHandleBuffer> retVal;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(writePipe);
        SANITY_CHECK(! writePipe->getNamedPipePath().empty());
        SANITY_CHECK(! writePipe->getRawNamedPipePath().empty());
        retVal = std::make_shared<WritePipeHandleBuffer>(writePipe);
    QVL_BLOCK_END
    return retVal;
}

std::string WritePipeHandleBuffer::logPrefix() const {
    const std::shared_ptr<WritePipe> writePipe = fWritePipe.lock();
    return Utils::stringFormat("%s (%d - 0x%.16llX)", PipeHost::get().getCoordinatorName().c_str(),
                               writePipe ? writePipe->getPipeExternalHandle() : 0,
                               static_cast<unsigned long long>(static_cast<long long>(fHandle)));
}

bool WritePipeHandleBuffer::write(std::string outputStr) {
    fQueue.push_back(std::move(outputStr));
    return true;
}

// The first queued string has begun once a packet of it was built (fCharsRemaining counts what is left of it,
// a packet may still wait); a broken connection sets it back to unbegun, and the reader drops the part it had.
bool WritePipeHandleBuffer::withdrawLast(const std::string& text) {
    if (fQueue.empty() || fQueue.back() != text) return false;
    const bool firstBegun = fCharsRemaining > 0 || fIsPacketPending;
    if (fQueue.size() == 1 && firstBegun) return false;
    fQueue.pop_back();
    return true;
}

bool WritePipeHandleBuffer::hasReaderTakenAll() const {
    if (fState == WritePipeHandleState::Writing) return false;
    size_t unread = 0;
    return fHandle == NO_RAW_PIPE_HANDLE || Platform::unreadSentBytes(fHandle, unread) != 0 || unread == 0;
}

// A reader that lets go of the connection (it ends, or closes it) drops what it has not read, which leaves nothing
// unread as well; it marks the connection's end first, and a look at what it sends here (it sends nothing else) finds
// that end. So the unread bytes are asked first: nothing unread with the end not there is what the reader took.
uint64_t WritePipeHandleBuffer::readerProgress() {
    if (fHandle == NO_RAW_PIPE_HANDLE || fReaderEndSeen) return fReaderProgress;
    size_t unread = 0;
    const bool nothingUnread = Platform::unreadSentBytes(fHandle, unread) == 0 && unread == 0;
    size_t waiting = 0;
    const int rc = Platform::peekRecordLength(fHandle, waiting);
    if ((rc == 0 && waiting == 0) || rc == ECONNRESET) {
        fReaderEndSeen = true;
        fUnseenPackets = 0;
        ++fReaderProgress;
    } else if (nothingUnread && (rc == EAGAIN || rc == EWOULDBLOCK || rc == 0)) {
        fReaderProgress += fUnseenPackets;
        fUnseenPackets = 0;
    }
    return fReaderProgress;
}

bool WritePipeHandleBuffer::isIdle() const { return !fIsPacketPending && fQueue.empty() && fCharsRemaining == 0; }

// ---- sending -------------------------------------------------------------------------------------------

void WritePipeHandleBuffer::buildNextPacket() {
    size_t bodyLength = 0;
    fPacketSize = 0;
    if (fCharsRemaining == 0) {
        while (!fQueue.empty() && fQueue.front().empty()) {
            LOG_ERROR("empty string in queue");
            fQueue.pop_front();
        }
        if (fQueue.empty()) return;
        fCharsRemaining = fQueue.front().size();
        ++fStringSeq;
        fPacketSeq = 0;
        fNextChar = 0;
        fPacket.setTotalLength(fCharsRemaining);
        bodyLength = PipePacket::LENGTH_FIELD_SIZE;
    }
    const std::string& text = fQueue.front();
    const size_t n = static_cast<size_t>(std::min<uint64_t>(PipePacket::MAX_BODY - bodyLength, fCharsRemaining));
    std::memcpy(fPacket.body() + bodyLength, text.data() + fNextChar, n);
    fNextChar += n;
    fCharsRemaining -= n;
    bodyLength += n;
    if (Logger::getLogLevel() >= 3) {
        LOG_NOTE(Utils::stringFormat("processId: %ld", static_cast<long>(Pipe::getWriterProcessId())));
        LOG_NOTE(Utils::stringFormat("stringseq#: %ld", static_cast<long>(static_cast<uint32_t>(fStringSeq))));
        LOG_NOTE(Utils::stringFormat("packetseq#: %ld", static_cast<long>(static_cast<uint32_t>(fPacketSeq))));
    }
    fPacket.setStringSeq(fStringSeq);
    fPacket.setPacketSeq(fPacketSeq);
    fPacket.setProcessId(Pipe::getWriterProcessId());
    fPacket.setBodyLength(static_cast<uint16_t>(bodyLength));
    ++fPacketSeq;
    fPacketSize = PipePacket::HEADER_SIZE + bodyLength;
    fIsPacketPending = true;
}

bool WritePipeHandleBuffer::poll() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(fState != WritePipeHandleState::Error);
        if (isIdle()) QVL_LEAVE
        // The packet that waited for room goes first; it is not a new one. Until a look at the readiness set
        // finds room for it, nothing is tried: a reader that does not read costs no call and no pass.
        if (fState == WritePipeHandleState::Writing) {
            if (fWatchedForOutput) {
                // A pipe polled on its own, outside a held look (a writer that polls it in a loop of its own),
                // looks at the set itself.
                if (!Pipes::isReadinessHeld()) Pipes::lookForReadiness();
                if (!Pipes::isReady(fHandle)) QVL_LEAVE
            }
            if (!rawWrite(fPacket.fBytes, fPacketSize)) QVL_LEAVE
            fIsPacketPending = false;
            if (fCharsRemaining == 0) fQueue.pop_front();
            retVal = true;
            if (fQueue.empty()) QVL_LEAVE
        }
        if (fState == WritePipeHandleState::Disconnected && !rawOpen()) QVL_LEAVE
        SANITY_CHECK(fState == WritePipeHandleState::Connected);
        SANITY_CHECK(! fQueue.empty());
        PipeHost::get().reportMessagingActivityInEventLoop();
        if (!fIsPacketPending) buildNextPacket();
        // Only empty strings were queued.
        if (!fIsPacketPending) QVL_LEAVE
        if (!rawWrite(fPacket.fBytes, fPacketSize)) QVL_LEAVE
        fIsPacketPending = false;
        SANITY_CHECK(! fQueue.empty());
        if (fCharsRemaining == 0) fQueue.pop_front();
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool WritePipeHandleBuffer::rawWrite(const unsigned char* data, uint64_t length) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        ASSIGN_TYPED(WritePipe, writePipe, fWritePipe.lock());
        SANITY_CHECK(fHandle != NO_RAW_PIPE_HANDLE);
        if (Logger::getLogLevel() >= 3) {
            LOG_NOTE(Utils::stringFormat("namedPipePath: %s", writePipe->getNamedPipePath().c_str()));
            LOG_NOTE(Utils::stringFormat("handle: 0x%.16llX", static_cast<unsigned long long>(static_cast<long long>(fHandle))));
            LOG_NOTE(Utils::stringFormat("external handle: %d", writePipe->getPipeExternalHandle()));
            LOG_NOTE(Utils::stringFormat("::write %s", Utils::hexDump(data, static_cast<size_t>(length)).c_str()));
        }
        const int rc = Platform::sendRecord(fHandle, data, static_cast<size_t>(length));
        if (rc == 0) {
            ++fUnseenPackets;
            PipeHost::get().reportMessagingActivityInEventLoop();
            fStalled = false;
            stopWatchingForOutput();
            switchToState(WritePipeHandleState::Connected);
            retVal = true;
            QVL_LEAVE
        }
        // The reader's buffer is full: the kernel holds us back until it reads. The socket waits in the
        // readiness set, which wakes the event loop once the reader has made room; the packet is offered again
        // then. A socket the set cannot take is offered at every pass instead.
        if (rc == EAGAIN || rc == EWOULDBLOCK) {
            if (!fStalled) LOG_NOTE("buffer full - waiting for sleepWaitForPipe interval");
            fStalled = true;
            if (!fWatchedForOutput) fWatchedForOutput = Pipes::watchForOutput(fHandle);
            // The look that named the socket is used up: not tried again before a new one finds room.
            Pipes::noteDrained(fHandle);
            if (!fWatchedForOutput) PipeHost::get().reportMessagingActivityInEventLoop();
            switchToState(WritePipeHandleState::Writing);
            QVL_LEAVE
        }
        connectionBroken(rc);
    QVL_BLOCK_END
    return retVal;
}

void WritePipeHandleBuffer::connectionBroken(int error) {
    // A reader that has gone (a client that ended) breaks the connection as the ordinary end of its run: the
    // strings are sent again on a new connection, or dropped with a warning once the reader is gone for good.
    // Any other failure of a write is a fault.
    const auto text = [error]() {
        return Utils::stringFormat("%s: WriteFile failed, writeError = %d",
                                   PipeHost::get().getCoordinatorName().c_str(), error);
    };
    if (error == EPIPE || error == ECONNRESET || error == ENOTCONN) LOG_NOTE(text());
    else LOG_WARNING(text());
    stopWatchingForOutput();
    Platform::closeDescriptor(fHandle);
    fHandle = NO_RAW_PIPE_HANDLE;
    // What the connection held unread went with it; the reader let go of it, unless that was counted already.
    fUnseenPackets = 0;
    if (!fReaderEndSeen && (error == EPIPE || error == ECONNRESET || error == ENOTCONN)) ++fReaderProgress;
    fReaderEndSeen = false;
    // The reader dropped the partial string with the connection: all of it goes again, under its number.
    if (fCharsRemaining > 0 || fIsPacketPending) {
        fCharsRemaining = 0;
        fIsPacketPending = false;
        fNextChar = 0;
        fPacketSeq = 0;
        fPacketSize = 0;
        --fStringSeq;
    }
    fStalled = false;
    switchToState(WritePipeHandleState::Disconnected);
    pauseBeforeNextOpen();
}

void WritePipeHandleBuffer::stopWatchingForOutput() {
    if (!fWatchedForOutput) return;
    Pipes::stopWatching(fHandle);
    fWatchedForOutput = false;
}

void WritePipeHandleBuffer::pauseBeforeNextOpen() {
    fNextOpenTime = Clock::now() + std::chrono::microseconds(PipeHost::get().getSleepWaitForPipeMicroseconds());
}

// ---- connecting ----------------------------------------------------------------------------------------

bool WritePipeHandleBuffer::rawOpen() {
    bool retVal = false;
    int fd = NO_RAW_PIPE_HANDLE;
    QVL_BLOCK_BEGIN
        ASSIGN_TYPED(WritePipe, writePipe, fWritePipe.lock());
        SANITY_CHECK(! writePipe->getNamedPipePath().empty());
        SANITY_CHECK(fState != WritePipeHandleState::Connected);
        SANITY_CHECK(fHandle == NO_RAW_PIPE_HANDLE);
        if (Clock::now() < fNextOpenTime) QVL_LEAVE
        int failure = 0;
        uint32_t peerPid = 0;
        uint32_t peerUid = 0;
        // The connection goes through the folder judged private, whatever the length of its path.
        Platform::PrivateFolder folder;
        switch (Pipe::openSocketFolder(false, folder, true)) {
        case Pipe::SocketFolder::Missing: failure = ENOENT; break;
        case Pipe::SocketFolder::Unsafe: failure = UNSAFE_SOCKET_FOLDER; break;
        case Pipe::SocketFolder::Ready: break;
        }
        if (failure == 0) failure = Platform::openSeqPacketSocket(fd);
        if (failure == 0) failure = folder.connectSocket(fd, writePipe->getSocketName());
        if (failure == 0) {
            failure = Platform::peerCredentials(fd, peerPid, peerUid);
            if (failure == 0 && peerUid != Pipe::getTrustedUserId()) failure = FOREIGN_LISTENER;
        }
        if (failure == 0) {
            fHandle = fd;
            fReaderProcessId = peerPid;
            fd = NO_RAW_PIPE_HANDLE;
            fLastOpenError = 0;
            switchToState(WritePipeHandleState::Connected);
            retVal = true;
            QVL_LEAVE
        }
        // A reader that is not there (yet) or busy is the ordinary case; a lasting fault is logged once.
        if (failure != fLastOpenError) {
            if (failure == UNSAFE_SOCKET_FOLDER) {
                LOG_ERROR(Utils::stringFormat("unsafe socket folder %s", Pipe::getSocketFolderPath().c_str()));
            } else if (failure == FOREIGN_LISTENER) {
                LOG_ERROR(Utils::stringFormat("refused pipe %s of uid %u", writePipe->getNamedPipePath().c_str(),
                                              peerUid));
            } else if (failure != ENOENT && failure != ECONNREFUSED && failure != EAGAIN) {
                LOG_ERROR(Utils::stringFormat("createFileError %u", static_cast<unsigned>(failure)));
            }
        }
        fLastOpenError = failure;
        LOG_NOTE("failed to CreateFile - waiting for sleepWaitForPipe interval");
        pauseBeforeNextOpen();
        switchToState(WritePipeHandleState::Disconnected);
    QVL_BLOCK_END
    Platform::closeDescriptor(fd);
    return retVal;
}

// ---- closing -------------------------------------------------------------------------------------------

bool WritePipeHandleBuffer::forceCloseState() {
    fCharsRemaining = 0;
    fIsPacketPending = false;
    fNextChar = 0;
    fQueue.clear();
    stopWatchingForOutput();
    Platform::closeDescriptor(fHandle);
    fHandle = NO_RAW_PIPE_HANDLE;
    fUnseenPackets = 0;
    fReaderEndSeen = false;
    fStalled = false;
    switchToState(WritePipeHandleState::Disconnected);
    return true;
}

bool WritePipeHandleBuffer::rawClose() {
    forceCloseState();
    fPacketSeq = 0;
    fStringSeq = 0;
    fPacketSize = 0;
    return true;
}

// ---- states --------------------------------------------------------------------------------------------

const char* WritePipeHandleBuffer::stateName(WritePipeHandleState state) {
    switch (state) {
    case WritePipeHandleState::Error: return "Error";
    case WritePipeHandleState::Disconnected: return "Disconnected";
    case WritePipeHandleState::Connected: return "Connected";
    case WritePipeHandleState::Writing: return "Writing";
    }
    return nullptr;
}

std::string WritePipeHandleBuffer::getStateName() const { return Pipe::stateText(stateName(fState)); }

bool WritePipeHandleBuffer::switchToState(WritePipeHandleState state) {
    bool retVal = false;
    const WritePipeHandleState previous = fState;
    fState = state;
    QVL_BLOCK_BEGIN
        if (state == previous) {
            retVal = true;
            QVL_LEAVE
        }
        SANITY_CHECK(! fWritePipe.expired());
        if (Logger::getLogLevel() >= 3)
            Pipe::noteStateSwitch(logPrefix(), "switch", "WritePipeHandleState", stateName(previous), stateName(state));
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

} // namespace Qvl
