// The common part of the standard-output and standard-error streams: cutting for terminals and writing.
#include "QvlStream/QvlOutputStreamStandard.h"

#include "QvlLogger/QvlCheck.h"
#include "QvlPlatform/QvlPlatformSignals.h"
#include "QvlPlatform/QvlPlatformTerminal.h"
#include "QvlRuntime/QvlRuntimeContext.h"
#include "QvlUtils/QvlUtils.h"

namespace Qvl {

namespace {

bool isBreakByte(char c) { return c == '\n' || c == '\r' || c == ' ' || c == '\t'; }

} // namespace

OutputStreamStandard::OutputStreamStandard(int fd, const char* name) : fFd(fd), fName(name) {
    // From now on a reader that goes away makes a write fail instead of ending the process.
    Platform::ignoreBrokenPipe();
}

OutputStreamStandard::~OutputStreamStandard() = default;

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
    if (Platform::isTerminal(fFd)) {
        std::string rest = text;
        while (!rest.empty() && error == 0) {
            const std::string piece = cutTerminalPiece(rest);
            error = Platform::writeAll(fFd, piece.data(), piece.size());
        }
    } else if (!text.empty()) {
        error = Platform::writeAll(fFd, text.data(), text.size());
    }
    if (error == 0) return true;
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

} // namespace Qvl
