// The common part of the standard-output and standard-error streams: whole texts written straight to the
// descriptor, cut into small pieces for a terminal, and a failed write reported once.
#pragma once
#include <string>

#include "QvlStream/QvlOutputStream.h"

namespace Qvl {

// A write goes to the descriptor at once (nothing is held back, so flush has nothing to do). When the
// descriptor is a terminal, the text goes out in pieces of at most TERMINAL_PIECE_BYTES bytes: each piece
// ends before the last line feed, carriage return, blank or tab within the limit, or, without one, before
// the limit (never inside a UTF-8 character); a piece not cut before a line feed gets one. Elsewhere (a
// file, a pipe) the text goes out unchanged in one write. A write that fails returns false. When it failed
// because the reader has gone (a closed pipe), nothing more is written to the stream and the run is ended
// quietly, as by a termination signal (SIGPIPE, exit status 141), with no error line: the same for standard
// output and standard error. Any other failure (the disk full) is logged the first time, later ones are not,
// and the run goes on, marked as having lost output (RuntimeContext::Lifecycle::outputLost), so that it
// cannot end as done.
class OutputStreamStandard : public virtual OutputStream {
public:
    static constexpr size_t TERMINAL_PIECE_BYTES = 1024;

    ~OutputStreamStandard() override;

    bool write(const std::string& text) override;

    // Cuts the next terminal piece off the front of the text, as described above.
    static std::string cutTerminalPiece(std::string& text);

protected:
    // `fd`: the descriptor written; `name`: the stream's name in the failure line.
    OutputStreamStandard(int fd, const char* name);

private:
    const int fFd;
    const char* const fName;
    bool fFailureReported = false;
    bool fReaderGone = false;
};

} // namespace Qvl
