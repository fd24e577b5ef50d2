// The common part of the standard-output and standard-error streams: texts handed to the descriptor without
// waiting (what it does not take at once is held for it), cut into small pieces for a terminal, writers that wait
// while too much is held, and a failed write reported once.
#pragma once
#include <cstddef>
#include <string>

#include "QvlStream/QvlOutputStream.h"
#include "QvlTask/QvlTaskWaitList.h"

namespace Qvl {

// A write goes to the descriptor as far as it takes it at once; the rest is held, in order, and written as the
// descriptor takes it (Platform::writeStandard: a reader that is slow or stopped never holds up the process, and
// what goes to one file through both descriptors keeps its order). A writer that can wait (write_yielding) waits,
// resumably, while HELD_BYTES_BOUND bytes or more are held for its descriptor, and goes on once less than half of
// that is held; write itself never waits, and what it writes is held whatever is held already. When the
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
    static constexpr size_t HELD_BYTES_BOUND = 1u << 20;

    ~OutputStreamStandard() override;

    bool write(const std::string& text) override;
    // Waits while the bound is held for the descriptor, then writes as write does.
    void write_yielding(const std::shared_ptr<Task>& task, bool& success, const std::string& text) override;

    // Writes what is held for the standard descriptors as far as they take it now, reports a write that failed
    // meanwhile as write does, and wakes the writers that wait once less than half the bound is held. The
    // coordinator calls it at every pass of its event loop and in its slice.
    static void flushHeld();
    // Bytes held for standard output and standard error together.
    static size_t heldBytes();
    // Waits until everything held is written: at the normal end of a run. A failed write is reported as write
    // reports it. False when a termination signal came first (the run ends as that signal says).
    static bool drainHeld();

    // Cuts the next terminal piece off the front of the text, as described above.
    static std::string cutTerminalPiece(std::string& text);

protected:
    // `fd`: the descriptor written; `name`: the stream's name in the failure line.
    OutputStreamStandard(int fd, const char* name);

private:
    // A write failed with the errno value: reported as described above; false.
    bool fail(int error);
    // True when the task must wait for room (it is then woken once there is).
    bool mustWaitForRoom(const std::shared_ptr<Task>& task);

    // The live stream of each standard descriptor, to which a failure found by flushHeld is reported.
    static inline OutputStreamStandard* sLive[3] = {nullptr, nullptr, nullptr};
    // The writers that wait for room, on either descriptor.
    static inline TaskWaitList sWaitingWriters;

    const int fFd;
    const char* const fName;
    bool fFailureReported = false;
    bool fReaderGone = false;
};

} // namespace Qvl
