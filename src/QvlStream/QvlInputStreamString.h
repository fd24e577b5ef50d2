// An input stream over text held in memory, which more text can be fed into while it is being read.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "QvlStream/QvlInputStream.h"
#include "QvlTask/QvlTaskWaitList.h"

namespace Qvl {

// The stream never ends by itself: once its text is read it answers NO_DATA_YET until someone feeds more
// or calls setEOF, and a task that reads interactive input waits for that meanwhile. Text already read is
// discarded as the stream goes (on the peek after the last character, and on dropConsumedInput), except from a
// hold on; the position keeps counting from the start of everything fed.
class InputStreamString : public virtual InputStream {
public:
    // A new stream over a copy of the text.
    static std::shared_ptr<InputStream> factory(const std::string& text);
    // A new stream that reads `text` itself instead of a copy: the caller keeps the text alive and unchanged
    // until the stream takes its own copy (ownText, or the first feed) or is dropped. For a read that runs
    // to its end while the caller waits, where a copy of a large text would cost as much as a good part of
    // the read.
    static std::shared_ptr<InputStreamString> borrowingFactory(std::string_view text);

    explicit InputStreamString(std::string text) : fText(std::move(text)) {}
    ~InputStreamString() override;

    bool advance() override;
    bool dropConsumedInput() override;
    bool flush() override;
    int getChar() override;
    bool isFedInProcess() const override { return true; }
    bool wakesReadersWhenFed() const override { return true; }
    void wakeWhenFed(const std::shared_ptr<Task>& reader) override { fReaders.add(reader); }
    bool setEOF() override;
    uint64_t getPos() const override { return fDroppedCount + fPos; }
    // The unread part of the held text (empty once the stream has ended).
    std::string_view bufferedRun() override {
        if (fIsEOF || fPos >= heldSize()) return {};
        return heldText().substr(fHeldFrom + fPos);
    }
    void skipBuffered(size_t count) override { fPos += count; }
    bool setPos(uint64_t pos) override;
    uint64_t holdFrom(uint64_t pos) override;
    void releaseHold(uint64_t previous) override { fHold = previous; }

    // Appends text to the unread input; a reader that got NO_DATA_YET finds it on its next peek. True.
    virtual bool feed(const std::string& text);
    // The same as feed, under the name the script built-ins use.
    bool appendInput(const std::string& text) { return feed(text); }
    // A stream that borrows its text takes a copy of the part it holds, so that it no longer needs the
    // caller's text; nothing else changes. Nothing to do for a stream that holds its own.
    void ownText();

protected:
    // The text fed and not yet removed. Its first fHeldFrom characters are discarded already but are removed
    // only once they make up most of the buffer, so that discarding as a parse goes (after every nested
    // expression) costs time in proportion to the text, not to the text times the expressions.
    std::string fText;
    // Start of the held text within fText.
    uint64_t fHeldFrom = 0;
    // Read position within the held text.
    uint64_t fPos = 0;
    // Characters discarded from the front so far; the stream position is fDroppedCount + fPos.
    uint64_t fDroppedCount = 0;
    // The caller's text, read in place of fText while fBorrowing (see borrowingFactory).
    std::string_view fBorrowed;
    bool fBorrowing = false;

private:
    // The text the held part lies in: fText, or the borrowed text.
    std::string_view heldText() const { return fBorrowing ? fBorrowed : std::string_view(fText); }
    uint64_t heldSize() const { return heldText().size() - fHeldFrom; }
    // Discards the first `count` held characters, those before the hold at most.
    void discardHeld(uint64_t count);

    // The position from which read text is kept (NO_HOLD: none).
    uint64_t fHold = NO_HOLD;
    // The readers that wait for the next feed or the end.
    TaskWaitList fReaders;
};

} // namespace Qvl
