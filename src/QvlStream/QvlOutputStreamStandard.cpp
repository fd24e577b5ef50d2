// The common part of the standard-output and standard-error streams: cutting for terminals, writing, the writers
// that wait for room and the reports of failed writes.
#include "QvlStream/QvlOutputStreamStandard.h"

#include <algorithm>
#include <cerrno>

#include "QvlLogger/QvlCheck.h"
#include "QvlPlatform/QvlPlatformSignals.h"
#include "QvlPlatform/QvlPlatformStandardOutput.h"
#include "QvlPlatform/QvlPlatformTerminal.h"
#include "QvlRuntime/QvlRuntimeContext.h"
#include "QvlTask/QvlYielding.h"
#include "QvlUtils/QvlUtils.h"

namespace Qvl {

namespace {

bool isBreakByte(char c) { return c == '\n' || c == '\r' || c == ' ' || c == '\t'; }

} // namespace

OutputStreamStandard::OutputStreamStandard(int fd, const char* name) : fFd(fd), fName(name) {
    // From now on a reader that goes away makes a write fail instead of ending the process.
    Platform::ignoreBrokenPipe();
    if (fd >= 0 && fd < 3) sLive[fd] = this;
}

OutputStreamStandard::~OutputStreamStandard() {
    if (fFd >= 0 && fFd < 3 && sLive[fFd] == this) sLive[fFd] = nullptr;
}

std::string OutputStreamStandard::cutTerminalPiece(std::string& text) {
    constexpr size_t limit = TERMINAL_PIECE_BYTES;
    if (text.size() >= limit) {
        bool hasBreak = false;
        for (size_t i = 1; i < limit && !hasBreak; ++i) hasBreak = isBreakByte(text[i]);
        // A forced cut at limit - 1 bytes moves back to the start of the UTF-8 character it would split.
        size_t cut = limit - 1;
        for (int back = 0; !hasBreak && back < 3 && cut > 1 && isUTF8ContinuationByte(text[cut]); ++back) --cut;
        if (!hasBreak && cut != limit - 1 && !isUTF8ContinuationByte(text[cut])) {
            std::string piece = text.substr(0, cut);
            piece += '\n';
            text.erase(0, cut);
            return piece;
        }
    }
    return Utils::splitOffChunk(text, '\n', limit);
}

bool OutputStreamStandard::write(const std::string& text) {
    if (fReaderGone) return false;
    int error = 0;
    if (Platform::lookAtStandard(fFd)) {
        std::string rest = text;
        while (!rest.empty() && error == 0) {
            const std::string piece = cutTerminalPiece(rest);
            error = Platform::writeStandard(fFd, piece.data(), piece.size());
        }
    } else if (!text.empty()) {
        error = Platform::writeStandard(fFd, text.data(), text.size());
    }
    return error == 0 || fail(error);
}

bool OutputStreamStandard::fail(int error) {
    if (Platform::isBrokenPipeError(error)) {
        // Nobody reads this stream any more: nothing more is written to it, and the run ends quietly, as
        // SIGPIPE would end a tool in a pipeline.
        fReaderGone = true;
        Platform::markBrokenPipe();
        return false;
    }
    // The log line below may go to this very stream's descriptor; the logger writes it on its own and
    // ignores a failure, so that this cannot come back here.
    RuntimeContext::lifecycle().outputLost = true;
    if (!fFailureReported) {
        fFailureReported = true;
        LOG_ERROR(Utils::stringFormat("cannot write to %s: %s", fName, Platform::errorText(error).c_str()));
    }
    return false;
}

bool OutputStreamStandard::mustWaitForRoom(const std::shared_ptr<Task>& task) {
    if (!task || fReaderGone || Platform::heldStandardBytes(fFd) < HELD_BYTES_BOUND) return false;
    // The descriptor may have taken some since the last pass.
    flushHeld();
    if (Platform::heldStandardBytes(fFd) < HELD_BYTES_BOUND) return false;
    sWaitingWriters.add(task);
    return true;
}

void OutputStreamStandard::write_yielding(const std::shared_ptr<Task>& task, bool& success, const std::string& text) {
    enum Step : uint32_t { WRITE = 1, DONE = 2 };
    struct LocalVariableState : virtual OMFunctionState {};
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) success = false;
    QVL_STEPS_BEGIN(frame)
    case 0:
    case WRITE:
        if (mustWaitForRoom(task)) QVL_WAIT(frame, WRITE);
        success = write(text);
        QVL_NEXT(frame, DONE);
    case DONE:
        QVL_FINISH(frame);
    QVL_STEPS_END(frame)
}

size_t OutputStreamStandard::heldBytes() { return Platform::heldStandardBytesOfBoth(); }

void OutputStreamStandard::flushHeld() {
    size_t held = 0;
    for (const int fd : {Platform::STANDARD_OUTPUT, Platform::STANDARD_ERROR}) {
        if (Platform::heldStandardBytes(fd) == 0) continue;
        const int error = Platform::flushStandard(fd);
        if (error != 0 && sLive[fd]) sLive[fd]->fail(error);
        held = std::max(held, Platform::heldStandardBytes(fd));
    }
    if (!sWaitingWriters.empty() && held < HELD_BYTES_BOUND / 2) sWaitingWriters.wakeAll();
}

bool OutputStreamStandard::drainHeld() {
    for (const int fd : {Platform::STANDARD_OUTPUT, Platform::STANDARD_ERROR}) {
        const int error = Platform::drainStandard(fd);
        if (error == EINTR) return false;
        if (error != 0 && sLive[fd]) sLive[fd]->fail(error);
    }
    return true;
}

} // namespace Qvl
