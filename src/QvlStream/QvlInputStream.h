// The character input of the parser, the statement splitter and the built-ins: a peek-and-advance stream
// of bytes with a position, an end-of-input flag and a resumable read for tasks.
#pragma once
#include <cstdint>
#include <memory>
#include <string_view>

namespace Qvl {

class Task;

// A character is a byte 0 to 255 (never sign-extended), END_OF_INPUT or NO_DATA_YET. A reader peeks with
// getChar (peeking twice gives the same character) and steps past what it used with advance. A reader in
// a task uses getChar_yielding, which turns "no data yet" into a pause of the task instead of a busy loop.
// Every stream class derives from this one virtually, so that a class that is both an input and an
// output stream holds one end-of-input flag.
class InputStream {
public:
    static constexpr int END_OF_INPUT = -1;
    // Nothing is available now; more may come later.
    static constexpr int NO_DATA_YET = -2;

    InputStream() = default;
    InputStream(const InputStream&) = delete;
    InputStream& operator=(const InputStream&) = delete;
    virtual ~InputStream();

    // Steps past the current character; true when it stepped.
    virtual bool advance() = 0;
    virtual bool atEOF() const { return fIsEOF; }
    // Lets the stream discard what has been read; the base keeps everything. Always true.
    virtual bool dropConsumedInput() { return true; }
    // Forgets buffered input state.
    virtual bool flush() = 0;
    // Peeks at the current character.
    virtual int getChar() = 0;
    // True for a stream whose text another task of this process writes (the string streams): waiting for it
    // must not put the thread to sleep.
    virtual bool isFedInProcess() const { return false; }
    // True for such a stream that wakes its readers when text is fed or the input ends (wakeWhenFed enters
    // one): a reader then waits without taking slices. A reader of one that wakes nobody gives up its slice and
    // peeks again at the next.
    virtual bool wakesReadersWhenFed() const { return false; }
    virtual void wakeWhenFed(const std::shared_ptr<Task>& reader) { (void)reader; }
    // True when a "no data yet" of the stream arms the process's wait for its descriptor, so that a reader can
    // wait until that wait finds it ready instead of peeking again after a little while.
    virtual bool isWatchedForInput() const { return false; }
    // How long a reader of such a stream waits at most before it peeks again without a readiness.
    static constexpr int64_t kInputLookMicroseconds = 1000000;
    // Resumable peek: leaves a character or END_OF_INPUT in `character`. When no data is there yet, a task
    // that reads asynchronous input pauses for one slice and gets NO_DATA_YET (it peeks again later); any
    // other task pauses for one slice, after which the stream is ended and it gets END_OF_INPUT. The pause of
    // a task reading asynchronous input from outside the process (the console) also puts the thread to sleep
    // once; a stream fed by another task of this thread only gives up the slice, so that the feeder runs, or
    // waits until it is fed when it wakes its reader then (wakesReadersWhenFed).
    virtual void getChar_yielding(const std::shared_ptr<Task>& task, int& character);
    // The characters at hand from the current one on, as one run: those the resumable peek would give one
    // after the other without pausing. The view holds until the stream is next used. Empty when nothing is
    // at hand or the stream cannot show its characters that way; a reader then takes them one at a time,
    // and a reader that has scanned a run to its end goes on with the resumable peek, which pauses where it
    // always did.
    virtual std::string_view bufferedRun() { return {}; }
    // Steps past the first `count` characters of the run bufferedRun showed (at most its size).
    virtual void skipBuffered(size_t count) {
        while (count-- > 0) advance();
    }
    // The position of the current character; consecutive characters differ by one.
    virtual uint64_t getPos() const = 0;
    // True for LF (10) and CR (13).
    virtual bool isEOL(int character) const { return character == 10 || character == 13; }
    // Moves to a position read earlier; true when done.
    virtual bool setPos(uint64_t pos) = 0;
    // A reader that may go back keeps what is read from position `pos` on, so that setPos can return to any
    // position from there to where it has read, whatever it reads meanwhile (lines included); a hold already
    // further back stays. Gives the hold it replaces, which the reader puts back with releaseHold once it no
    // longer needs to go back; releaseHold(NO_HOLD) lets the stream drop everything read. Holds of nested
    // readers nest. A stream that can always go back (the base) keeps nothing for it.
    static constexpr uint64_t NO_HOLD = UINT64_MAX;
    virtual uint64_t holdFrom(uint64_t pos) {
        (void)pos;
        return NO_HOLD;
    }
    virtual void releaseHold(uint64_t previous) { (void)previous; }
    // The parser notes where a `;` that ends a branch, a loop body or a return value was read over (the
    // position after it): a statement that ends there ended with that `;`, which a reader of statements that
    // prints their values takes as it takes a `;` between statements.
    void noteEndingSemicolon() { fEndingSemicolonEnd = getPos(); }
    bool isAfterEndingSemicolon() const { return fEndingSemicolonEnd == getPos(); }
    // Ends the input; the flag is never cleared again. Always true.
    virtual bool setEOF() {
        fIsEOF = true;
        return true;
    }

protected:
    bool fIsEOF = false;
    // The stream has said "no data yet" without a pause since it last delivered a character (isWatchedForInput).
    bool fNoDataToldBeforeWait = false;
    // noteEndingSemicolon's position; none at first.
    uint64_t fEndingSemicolonEnd = UINT64_MAX;
};

} // namespace Qvl
