// The static named-pipe functions and the readiness set of the pipes' sockets.
#include "QvlUtils/QvlPipes.h"

#include <algorithm>

#include "QvlLogger/QvlCheck.h"
#include "QvlPlatform/QvlPlatformReadiness.h"
#include "QvlUtils/QvlReadPipe.h"
#include "QvlUtils/QvlUtils.h"
#include "QvlUtils/QvlWritePipe.h"

namespace Qvl {

// Opens, drives and closes the process's named pipes by looking up a ReadPipe or WritePipe from
// its handle or path and handing the work to it. Results start at the failure value and are raised
// only once the checks have passed, so a failed check returns 0 or false. The readiness part keeps
// one descriptor set and the list of sockets named by the last look; pipes register sockets in it,
// ask isReady before trying one, and strike it off when it proves empty. A time slice writes
// first, then looks, then reads under a hold, so the whole read walk works from a single look.
int Pipes::sReadinessDescriptor = -1;
int Pipes::sReadinessHolds = 0;
bool Pipes::sReadinessUnknown = false;
bool Pipes::sLookFailed = false;
std::vector<int> Pipes::sReadyFds;

// A pipe path must not be empty; one that ends in a separator names a folder, not a file, and is warned about
// (and used all the same).
bool Pipes::acceptPath(const std::string& namedPipePath, TrailingPathCharHandling trailingPathCharHandling) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(! namedPipePath.empty());
        // The emptiness check must come first, because rbegin of an empty string may not be
        // dereferenced. With Ignore the last character is not looked at.
        EXPECTED(trailingPathCharHandling == TrailingPathCharHandling::Ignore || *(namedPipePath.rbegin()) != '/');
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

// Returns 0 on failure, which no pipe has as its handle since numbering starts at 1. The owner is
// counted here and not in the factory, so each successful open needs one closeNamedPipe of its
// own.
int Pipes::openReadNamedPipe(const std::string& namedPipePath, TrailingPathCharHandling trailingPathCharHandling) {
    int retVal = 0;
    QVL_BLOCK_BEGIN
        if (!acceptPath(namedPipePath, trailingPathCharHandling)) QVL_LEAVE
        LOG_NOTE(Utils::stringFormat("namedPipePath = %s", namedPipePath.c_str()));
        std::shared_ptr<ReadPipe> readPipe = ReadPipe::factory(namedPipePath);
        SANITY_CHECK(readPipe);
        const int handle = readPipe->getPipeExternalHandle();
        readPipe->openCountIncrement();
        retVal = handle;
    QVL_BLOCK_END
    return retVal;
}

int Pipes::openWriteNamedPipe(const std::string& namedPipePath, TrailingPathCharHandling trailingPathCharHandling) {
    int retVal = 0;
    QVL_BLOCK_BEGIN
        if (!acceptPath(namedPipePath, trailingPathCharHandling)) QVL_LEAVE
        LOG_NOTE(Utils::stringFormat("namedPipePath = %s", namedPipePath.c_str()));
        // Ignore is passed because acceptPath has just judged the same path; a trailing separator
        // is thus warned about once.
        const bool exists = namedPipeExists(namedPipePath, TrailingPathCharHandling::Ignore);
        LOG_NOTE(Utils::stringFormat("namedPipePath exists = %s", exists ? "Y" : "N"));
        if (!exists) QVL_LEAVE
        std::shared_ptr<WritePipe> writePipe = WritePipe::factory(namedPipePath);
        SANITY_CHECK(writePipe);
        const int handle = writePipe->getPipeExternalHandle();
        writePipe->openCountIncrement();
        retVal = handle;
    QVL_BLOCK_END
    return retVal;
}

// An unknown handle gives false and leaves inString and readComplete as the caller set them, so
// the result must be checked before either is used.
bool Pipes::readFromNamedPipe(std::string& inString, int handle, bool& readComplete, char separator) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        std::shared_ptr<ReadPipe> readPipe = ReadPipe::getPipe(handle);
        SANITY_CHECK(readPipe);
        retVal = readPipe->read(inString, readComplete, separator);
    QVL_BLOCK_END
    return retVal;
}

bool Pipes::writeToNamedPipe(int handle, std::string outputStr) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        std::shared_ptr<WritePipe> writePipe = WritePipe::getPipe(handle);
        SANITY_CHECK(writePipe);
        SANITY_CHECK(writePipe->write(std::move(outputStr)));
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

// Gives up one owner's share in the pipe. The handle is tried in both registries because the
// number alone does not tell which kind of pipe it names.
bool Pipes::closeNamedPipe(int handle) {
    int closeCount = 0;
    if (std::shared_ptr<WritePipe> writePipe = WritePipe::getPipe(handle)) {
        writePipe->close();
        ++closeCount;
    }
    if (ReadPipe::isRegisteredHandle(handle)) {
        ReadPipe::getPipe(handle)->close();
        ++closeCount;
    }
    // Read and write pipes never share a handle, so one match is expected. A count of 0, from a
    // handle already closed for example, is reported here but still returns true.
    EXPECTED(closeCount == 1);
    return true;
}

// The unsent strings go before the forced close, so none is left queued when the pipe closes.
// False also means that the handle names no write pipe.
bool Pipes::discardWriteNamedPipe(int handle) {
    const std::shared_ptr<WritePipe> writePipe = WritePipe::getPipe(handle);
    if (!writePipe) return false;
    writePipe->dropUnsent();
    return writePipe->closeForced();
}

bool Pipes::withdrawUnsent(int handle, const std::string& text) {
    const std::shared_ptr<WritePipe> writePipe = WritePipe::getPipe(handle);
    return writePipe && writePipe->withdrawLast(text);
}

// This process's own pipes of the path are closed before the file is removed, and it is no failure
// when there are none. Other owners' handles to these pipes stop working too, since the close is
// forced.
bool Pipes::deleteNamedPipe(const std::string& namedPipePath, TrailingPathCharHandling trailingPathCharHandling) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        if (!acceptPath(namedPipePath, trailingPathCharHandling)) QVL_LEAVE
        if (std::shared_ptr<ReadPipe> readPipe = ReadPipe::getPipe(namedPipePath)) readPipe->closeForced();
        if (std::shared_ptr<WritePipe> writePipe = WritePipe::getPipe(namedPipePath)) {
            // Its owners asked for the pipe to go, strings and all.
            writePipe->dropUnsent();
            writePipe->closeForced();
        }
        // Another coordinator may remove the same file at the same moment (main and the pipe's owner, or two
        // coordinators cleaning up after one that died): the file gone is all that is asked, whoever removed it.
        if (!Dirs::rmFile(namedPipePath)) SANITY_CHECK(! Dirs::fileExists(namedPipePath));
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool Pipes::namedPipeExists(const std::string& namedPipePath, TrailingPathCharHandling trailingPathCharHandling) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        if (!acceptPath(namedPipePath, trailingPathCharHandling)) QVL_LEAVE
        retVal = Dirs::fileExists(namedPipePath, TrailingPathCharHandling::Ignore);
    QVL_BLOCK_END
    return retVal;
}

// Gives the same answer as namedPipeExists: it tells that the file is there and makes no
// connection to find out whether a process is listening.
bool Pipes::namedPipeIsActive(const std::string& namedPipePath, TrailingPathCharHandling trailingPathCharHandling) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(! namedPipePath.empty());
        retVal = namedPipeExists(namedPipePath, trailingPathCharHandling);
    QVL_BLOCK_END
    return retVal;
}

bool Pipes::republishNamedPipe(int handle) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        std::shared_ptr<ReadPipe> readPipe = ReadPipe::getPipe(handle);
        SANITY_CHECK(readPipe);
        // Only an open pipe may be announced again; a file written for one in another state would
        // invite writers to a pipe that is not taking them.
        SANITY_CHECK(readPipe->getState() == ReadPipeState::Open);
        SANITY_CHECK(readPipe->refreshProxyIniFile());
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool Pipes::hasUnsentData() { return WritePipe::hasUnsentData(); }

bool Pipes::hasUnsentDataNotWaiting() { return WritePipe::hasUnsentDataNotWaiting(); }

bool Pipes::hasUnreadData() { return ReadPipe::hasUnreadData(); }

bool Pipes::hasUnsentData(int handle) {
    const std::shared_ptr<WritePipe> writePipe = WritePipe::getPipe(handle);
    return writePipe && !writePipe->isIdle();
}

bool Pipes::isWriteHandle(int handle) { return WritePipe::isRegisteredHandle(handle); }

bool Pipes::isWriteConnected(int handle) {
    const std::shared_ptr<WritePipe> writePipe = WritePipe::getPipe(handle);
    return writePipe && writePipe->isConnected();
}

bool Pipes::isWriteWaitingForReader(int handle) {
    const std::shared_ptr<WritePipe> writePipe = WritePipe::getPipe(handle);
    return writePipe && writePipe->isWaitingForReadiness();
}

// A handle without a write pipe counts as finished, so a caller waiting for this answer does not
// wait on a pipe that has already closed.
bool Pipes::hasReaderTakenAll(int handle) {
    const std::shared_ptr<WritePipe> writePipe = WritePipe::getPipe(handle);
    return !writePipe || writePipe->hasReaderTakenAll();
}

uint64_t Pipes::readerProgress(int handle) {
    const std::shared_ptr<WritePipe> writePipe = WritePipe::getPipe(handle);
    return writePipe ? writePipe->readerProgress() : 0;
}

uint32_t Pipes::readerProcessId(int handle) {
    const std::shared_ptr<WritePipe> writePipe = WritePipe::getPipe(handle);
    return writePipe ? writePipe->readerProcessId() : 0;
}

bool Pipes::timeslice(bool look) {
    const bool written = WritePipe::timeslice();
    // Looking after the writes lets this pass notice packets that the process has just sent to a
    // read pipe of its own. Without a look, the list of the last one stays in use, less the
    // sockets found empty since.
    if (look) lookForReadiness();
    const ReadinessHold hold;
    const bool read = ReadPipe::timeslice();
    // Both results are taken before they are combined, so a failure among the write pipes does not
    // keep the read pipes from their turn. closeAll does the same.
    return written && read;
}

bool Pipes::closeAll() {
    const bool readClosed = ReadPipe::closeAll();
    const bool writeClosed = WritePipe::closeAll();
    return readClosed && writeClosed;
}

// A failed creation leaves the descriptor at -1, so the next call tries again and logs again if
// that fails too.
int Pipes::readinessDescriptor() {
    if (sReadinessDescriptor < 0) {
        int fd = -1;
        if (Platform::createReadinessSet(fd) == 0) sReadinessDescriptor = fd;
        else LOG_ERROR("cannot create the readiness set of the pipes");
    }
    return sReadinessDescriptor;
}

void Pipes::watchForInput(int fd) {
    const int set = readinessDescriptor();
    if (set >= 0 && Platform::watchReadable(set, fd) != 0) {
        LOG_ERROR("cannot watch a pipe socket");
        sReadinessUnknown = true;
    }
    // A socket new to the set (or back in it) is tried at once: it may hold what made it worth watching.
    sReadyFds.push_back(fd);
}

bool Pipes::watchForOutput(int fd) {
    const int set = readinessDescriptor();
    return set >= 0 && Platform::watchWritable(set, fd) == 0;
}

void Pipes::lookForReadiness() {
    // Cleared before the set is checked, so descriptors from an earlier look cannot outlive it,
    // whatever the outcome.
    sReadyFds.clear();
    const int set = readinessDescriptor();
    if (set < 0) {
        sLookFailed = true;
        return;
    }
    // One look names at most 256 sockets. With 300 waiting, the other 44 are not lost: the set is
    // level-triggered, so they stay ready for a later look.
    constexpr int CAPACITY = 256;
    sReadyFds.resize(CAPACITY);
    int count = 0;
    sLookFailed = Platform::collectReadable(set, sReadyFds.data(), CAPACITY, count) != 0;
    // Cuts the buffer to the entries filled in; the zeros left by the first resize would otherwise
    // make descriptor 0 count as ready.
    sReadyFds.resize(static_cast<size_t>(count));
}

bool Pipes::isReady(int fd) {
    if (sReadinessUnknown || sLookFailed) return true;
    return std::find(sReadyFds.begin(), sReadyFds.end(), fd) != sReadyFds.end();
}

// Removes every entry of the descriptor, since watchForInput may add one that the look had already
// named.
void Pipes::noteDrained(int fd) { sReadyFds.erase(std::remove(sReadyFds.begin(), sReadyFds.end(), fd), sReadyFds.end()); }

// Holds are counted, not flagged, because they nest: a time slice inside a held messaging step
// goes from 1 to 2 and back to 1, and the look stays held until the outer one ends.
Pipes::ReadinessHold::ReadinessHold() { ++sReadinessHolds; }

Pipes::ReadinessHold::~ReadinessHold() { --sReadinessHolds; }

void Pipes::stopWatching(int fd) {
    // Uses the field and not readinessDescriptor(), so that removing a socket does not create a
    // set. The socket must also leave the ready list, as the system may give its number to a new
    // one.
    if (sReadinessDescriptor >= 0) Platform::unwatch(sReadinessDescriptor, fd);
    noteDrained(fd);
}

void Pipes::resetForTests() {
    // The pipes must be closed before numbering restarts, or a new handle 1 could meet an old pipe
    // still registered under it.
    closeAll();
    Pipe::resetForTests();
}

} // namespace Qvl
