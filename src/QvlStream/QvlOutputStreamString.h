// An output stream that collects its text in memory and is at the same time an input stream over that text,
// so that what one task writes another can read.
#pragma once
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "QvlStream/QvlInputStream.h"
#include "QvlStream/QvlOutputStream.h"

namespace Qvl {

// Written text is appended to a buffer; the reader peeks and advances through it like any input stream.
// Text the reader has taken is discarded from the front as the reading goes on (once everything held is read,
// and in a long text once the reader is past half of it and past DROP_READ_BYTES); the input position keeps
// counting from the first character ever written. Unread text is delivered even after the writer has
// marked the end of its output; the end is reported only after it. With nothing to read and no end
// marked, the reader gets NO_DATA_YET.
class OutputStreamString : public virtual OutputStream, public virtual InputStream {
public:
    // A new, empty stream.
    static std::shared_ptr<OutputStream> factory();

    OutputStreamString() = default;
    ~OutputStreamString() override;

    // Output side: appends the text; true.
    bool write(const std::string& text) override;
    // Appends the text as write does, taking it over when nothing is held (a long statement is not copied).
    void writeTaken(std::string&& text);
    // Both sides: discards the text already read (dropConsumedInput); true.
    bool flush() override;

    // Input side.
    bool advance() override;
    bool atEOF() const override;
    bool dropConsumedInput() override;
    int getChar() override;
    bool isFedInProcess() const override { return true; }
    uint64_t getPos() const override { return fDroppedCount + fPos; }
    bool setPos(uint64_t pos) override;

    // The whole held text, which is emptied, for a stream that is written and collected rather than read.
    // The input position does not change; text written afterwards is read from its first character.
    virtual std::string getAndClearString();
    // The held text: what was written and not yet discarded.
    virtual const std::string& getBuffer() const { return fText; }
    // True when the reader has taken everything written (or nothing is held).
    virtual bool isDrained() const { return fPos >= fText.size(); }
    // The writer will write no more: the reader sees the end after the last character. True.
    virtual bool markEndOfOutput() { return setEOF(); }

private:
    static constexpr uint64_t DROP_READ_BYTES = uint64_t{1} << 20;
    // Past DROP_READ_BYTES and half the held text: what is read goes (dropAt).
    void updateDropAt() { fDropAt = std::max<uint64_t>(DROP_READ_BYTES, fText.size() / 2); }
    // The peek at the end of the text; the drop of what was read far into a long one.
    [[gnu::noinline]] int afterTheText();
    [[gnu::noinline]] void dropReadText();
    // Written and not yet discarded.
    std::string fText;
    // The read position at which what was read goes.
    uint64_t fDropAt = DROP_READ_BYTES;
    // Characters discarded from the front of fText so far.
    uint64_t fDroppedCount = 0;
    // Read position within fText.
    uint64_t fPos = 0;
};

} // namespace Qvl
