// The sending end of a named pipe: registry, opening, writing, closing and the pipe time slice.
#include "QvlUtils/QvlWritePipe.h"

#include <vector>

#include "QvlLogger/QvlCheck.h"
#include "QvlUtils/QvlDirs.h"
#include "QvlUtils/QvlPipePacket.h"
#include "QvlUtils/QvlPipes.h"
#include "QvlUtils/QvlUtils.h"
#include "QvlUtils/QvlWritePipeHandleBuffer.h"

namespace Qvl {

// Keeps the write pipes of the process in two maps, by external handle and by path, and passes
// their strings to the handle buffer, which connects and sends. factory() registers a pipe,
// write() opens it when needed, queues the string and polls once, and timeslice() goes on polling
// whatever is left. The maps hold shared pointers, so a pipe whose owners have let go lives on
// until its strings are sent or dropped. Both maps must change together, which is the work of
// factory(), unregister() and closeAll().
std::unordered_map<int, std::shared_ptr<WritePipe>> WritePipe::fPipesByHandle;
std::unordered_map<std::string, std::shared_ptr<WritePipe>> WritePipe::fPipesByPath;

WritePipe::WritePipe(const std::string& namedPipePath) : Pipe(namedPipePath) {}

WritePipe::~WritePipe() = default;

// ---- registry ------------------------------------------------------------------------------------------

std::shared_ptr<WritePipe> WritePipe::factory(const std::string& namedPipePath) {
    // Callers that name the same path share one pipe and so one queue. A second pipe for the path
    // would push the first out of the map while it might still have strings to send.
    if (std::shared_ptr<WritePipe> found = getPipe(namedPipePath)) return found;
    std::shared_ptr<WritePipe> writePipe = std::make_shared<WritePipe>(namedPipePath);
    const int handle = writePipe->getPipeExternalHandle();
    // The open count is not touched here; a pipe that is idle with a count of 0 is closed by the
    // next timeslice().
    fPipesByHandle[handle] = writePipe;
    fPipesByPath[namedPipePath] = writePipe;
    return writePipe;
}

std::shared_ptr<WritePipe> WritePipe::getPipe(const std::string& namedPipePath) {
    // find() leaves the map as it is, where the index operator would add a null entry for an
    // unknown path.
    const auto found = fPipesByPath.find(namedPipePath);
    return found != fPipesByPath.end() ? found->second : nullptr;
}

std::shared_ptr<WritePipe> WritePipe::getPipe(int handle) {
    const auto found = fPipesByHandle.find(handle);
    return found != fPipesByHandle.end() ? found->second : nullptr;
}

bool WritePipe::isRegisteredHandle(int handle) { return fPipesByHandle.count(handle) != 0; }

void WritePipe::unregister() {
    const int handle = fPipeExternalHandle;
    const auto byHandle = fPipesByHandle.find(handle);
    // An entry is erased only when it is this very pipe, so a pipe registered later under the same
    // key stays. Each map is handled on its own: a missing entry in one does not keep the other
    // from being cleared.
    if (byHandle != fPipesByHandle.end() && byHandle->second.get() == this) {
        LOG_NOTE(Utils::stringFormat("removing write pipe by handle %d", handle));
        fPipesByHandle.erase(byHandle);
    } else {
        LOG_ERROR(Utils::stringFormat("cannot find write pipe by handle %d", handle));
    }
    const auto byPath = fPipesByPath.find(fNamedPipePath);
    if (byPath != fPipesByPath.end() && byPath->second.get() == this) {
        LOG_NOTE(Utils::stringFormat("removing write pipe by path %s", fNamedPipePath.c_str()));
        // With this erase the registry lets go of the pipe, yet close() still changes its state
        // afterwards. The caller must therefore hold a shared pointer of its own, as the lists in
        // timeslice() and closeAll() do.
        fPipesByPath.erase(byPath);
    } else {
        LOG_ERROR(Utils::stringFormat("cannot find write pipe by path %s", fNamedPipePath.c_str()));
    }
}

// ---- opening and writing -------------------------------------------------------------------------------

bool WritePipe::open() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(! fNamedPipePath.empty());
        SANITY_CHECK(fState != WritePipeState::Open);
        // Needs a pipe already owned by a shared pointer, as factory() makes it. The buffer keeps
        // only a weak reference to it, so pipe and buffer do not keep each other alive.
        std::shared_ptr<WritePipe> self = shared_from_this();
        // Only the first attempt sorts out what is missing. From NonExistent or Closed a later
        // call goes straight to the check below, so a write can still open the pipe once it has
        // appeared.
        if (fState == WritePipeState::Unknown) {
            if (!Dirs::dirExists(Dirs::getParentPath(fNamedPipePath, Dirs::PATH_SEPARATOR))) {
                LOG_ERROR("parentDir does not exist");
                switchToState(WritePipeState::NonExistent);
                QVL_LEAVE
            }
            if (!Pipes::namedPipeExists(fNamedPipePath, TrailingPathCharHandling::Check)) {
                switchToState(WritePipeState::NonExistent);
                QVL_LEAVE
            }
        }
        VERIFY(Pipes::namedPipeExists(fNamedPipePath, TrailingPathCharHandling::Check));
        // A pipe in the Closing state keeps its buffer, with the strings queued in it; the other
        // states start with a new one.
        if (fState != WritePipeState::Closing) {
            VERIFY(! fWritePipeHandleBuffer);
            fWritePipeHandleBuffer = WritePipeHandleBuffer::factory(self);
            SANITY_CHECK(fWritePipeHandleBuffer);
        }
        // Open means that strings are accepted, not that a reader is connected: the buffer
        // connects when it is polled with something to send.
        switchToState(WritePipeState::Open);
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool WritePipe::write(std::string outputStr) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        if (outputStr.size() > PipePacket::MAX_STRING_LENGTH) {
            LOG_ERROR(Utils::stringFormat("string of %llu bytes over the pipe limit",
                                          static_cast<unsigned long long>(outputStr.size())));
            QVL_LEAVE
        }
        // The result of open() shows in the state, which the next line checks.
        if (fState != WritePipeState::Open) open();
        SANITY_CHECK(fState == WritePipeState::Open);
        SANITY_CHECK(fWritePipeHandleBuffer);
        SANITY_CHECK(fWritePipeHandleBuffer->write(std::move(outputStr)));
        // The string is queued by now, so the result of this poll is left aside: a full or absent
        // reader is no failure of write(), and a caller told false might queue the string twice.
        poll();
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool WritePipe::poll() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(fState != WritePipeState::Error);
        if (fState == WritePipeState::Closed) QVL_LEAVE
        if (!fWritePipeHandleBuffer) {
            // A pipe without a buffer has nothing to send, so a pipe that was registered but not
            // opened turns Closed at its first poll. open() accepts that state.
            switchToState(WritePipeState::Closed);
            QVL_LEAVE
        }
        retVal = fWritePipeHandleBuffer->poll();
    QVL_BLOCK_END
    return retVal;
}

// Idle means handed to the system, not read by the other end; hasReaderTakenAll() answers that.
bool WritePipe::isIdle() const { return !fWritePipeHandleBuffer || fWritePipeHandleBuffer->isIdle(); }

size_t WritePipe::getQueuedCount() const { return fWritePipeHandleBuffer ? fWritePipeHandleBuffer->getQueuedCount() : 0; }

bool WritePipe::isConnected() const {
    // A connection whose packet waits for room is in the Writing state and counts as connected
    // too.
    return fWritePipeHandleBuffer && fWritePipeHandleBuffer->getState() != WritePipeHandleState::Disconnected;
}

bool WritePipe::isWaitingForReader() const {
    return fWritePipeHandleBuffer && fWritePipeHandleBuffer->getState() == WritePipeHandleState::Writing;
}

bool WritePipe::isWaitingForReadiness() const {
    return fWritePipeHandleBuffer && fWritePipeHandleBuffer->isWaitingForReadiness();
}

bool WritePipe::hasReaderTakenAll() const {
    return !fWritePipeHandleBuffer || fWritePipeHandleBuffer->hasReaderTakenAll();
}

uint64_t WritePipe::readerProgress() { return fWritePipeHandleBuffer ? fWritePipeHandleBuffer->readerProgress() : 0; }

uint32_t WritePipe::readerProcessId() const {
    return fWritePipeHandleBuffer ? fWritePipeHandleBuffer->readerProcessId() : 0;
}

// ---- closing -------------------------------------------------------------------------------------------

// A pipe with strings left stays registered (with no owner) until the time slice has written them.
bool WritePipe::close() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        if (openCountDecrement() > 0) QVL_LEAVE
        if (fWritePipeHandleBuffer) {
            // False here means put off, not failed: the open count is already down to 0, and
            // timeslice() closes the pipe when the queue is empty.
            if (!fWritePipeHandleBuffer->isIdle()) QVL_LEAVE
            SANITY_CHECK(fWritePipeHandleBuffer->rawClose());
            // rawClose() has to come first, because the destructor of the buffer expects an empty
            // queue and no open socket.
            fWritePipeHandleBuffer.reset();
        }
        unregister();
        switchToState(WritePipeState::Closed);
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

// Skips the remaining owners, but not the strings: close() still refuses a pipe that is not idle,
// so callers wait for idleness or call dropUnsent() first.
bool WritePipe::closeForced() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        fOpenCount = 1;
        // With the count set to 1, the decrement in close() reaches 0 whatever the number of
        // owners was.
        SANITY_CHECK(close());
        switchToState(WritePipeState::Closed);
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool WritePipe::withdrawLast(const std::string& text) {
    return fWritePipeHandleBuffer && fWritePipeHandleBuffer->withdrawLast(text);
}

void WritePipe::dropUnsent() {
    if (!fWritePipeHandleBuffer || fWritePipeHandleBuffer->isIdle()) return;
    // Counted before the next call empties the queue.
    LOG_WARNING(Utils::stringFormat("dropping %zu unsent strings for %s", fWritePipeHandleBuffer->getQueuedCount(),
                                    fNamedPipePath.c_str()));
    // This closes the connection as well as clearing the queue. The pipe itself stays registered
    // and open, and a later write connects anew.
    fWritePipeHandleBuffer->forceCloseState();
}

bool WritePipe::timeslice() {
    std::vector<std::shared_ptr<WritePipe>> done;
    QVL_BLOCK_BEGIN
        // A poll never changes the registry; the pipes that are done are closed after the walk.
        for (const auto& [path, writePipe] : fPipesByPath) {
            SANITY_CHECK(writePipe);
            writePipe->poll();
            // While an owner is left, the strings wait, even when the reader's pipe does not
            // exist.
            if (writePipe->fOpenCount != 0) continue;
            // No owner is left to decide: once the reader is gone for good, so are the strings.
            if (!writePipe->isIdle() && !Pipes::namedPipeExists(writePipe->fNamedPipePath, TrailingPathCharHandling::Ignore))
                writePipe->dropUnsent();
            // Asked again after the drop: an ownerless pipe with three strings and no reader is
            // emptied above, found idle here and closed below, all in one call.
            if (writePipe->isIdle()) done.push_back(writePipe);
        }
    QVL_BLOCK_END
    for (const auto& writePipe : done) {
        if (!writePipe->closeForced()) LOG_WARNING("failed to close writePipe in error or flushing state");
    }
    return true;
}

bool WritePipe::closeAll() {
    std::vector<std::shared_ptr<WritePipe>> pipes;
    pipes.reserve(fPipesByPath.size());
    for (const auto& [path, writePipe] : fPipesByPath)
        if (writePipe) pipes.push_back(writePipe);
    // Walks a copy, because closeForced() erases from the map; the copy also keeps each pipe alive
    // until it is done.
    for (const auto& writePipe : pipes) {
        // Must come before closeForced(), which would otherwise leave a pipe with unsent strings
        // open.
        writePipe->dropUnsent();
        writePipe->closeForced();
    }
    // Clears whatever a close that did not succeed has left registered.
    fPipesByHandle.clear();
    fPipesByPath.clear();
    return true;
}

bool WritePipe::isAllIdle() {
    for (const auto& [path, writePipe] : fPipesByPath) {
        if (!writePipe) return false;
        // An owner alone keeps the answer at false, even with nothing queued; with no pipes at all
        // the answer is true.
        if (writePipe->fOpenCount != 0 || !writePipe->isIdle()) return false;
    }
    return true;
}

bool WritePipe::hasUnsentData() {
    for (const auto& [path, writePipe] : fPipesByPath)
        if (writePipe && !writePipe->isIdle()) return true;
    return false;
}

// A pipe held up only by a full reader is woken through the readiness set, so it gives no reason
// to keep polling: with one such pipe hasUnsentData() is true and this is false.
bool WritePipe::hasUnsentDataNotWaiting() {
    for (const auto& [path, writePipe] : fPipesByPath)
        if (writePipe && !writePipe->isIdle() && !writePipe->isWaitingForReadiness()) return true;
    return false;
}

// ---- states --------------------------------------------------------------------------------------------

const char* WritePipe::stateName(WritePipeState state) {
    switch (state) {
    case WritePipeState::Error: return "Error";
    case WritePipeState::Unknown: return "Unknown";
    case WritePipeState::NonExistent: return "NonExistent";
    case WritePipeState::Closed: return "Closed";
    case WritePipeState::Closing: return "Closing";
    case WritePipeState::Open: return "Open";
    }
    // Reached only by a value outside the enumeration; callers get null and not a text.
    return nullptr;
}

std::string WritePipe::getStateName() const { return stateText(stateName(fState)); }

bool WritePipe::switchToState(WritePipeState state) {
    if (state != fState) {
        // Kept for the log line, since fState is overwritten before it is written. A switch to the
        // present state logs nothing.
        const WritePipeState previous = fState;
        fState = state;
        if (Logger::getLogLevel() >= 3)
            noteStateSwitch(logPrefix(), "switching", "WritePipeState", stateName(previous), stateName(state));
    }
    return true;
}

} // namespace Qvl
