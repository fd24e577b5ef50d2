// The decoding of script input, the same on every road it comes by: a file, standard input and the console.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace Qvl {

// A UTF-8 byte-order mark at the very start is dropped, and CR LF is one LF; a lone CR stays. Typed at the
// console, where Enter sends a CR, every CR is a line feed (and an LF right after it belongs to it), so that a
// line end inside a string or a here-document is the LF a file gives. Fed block by block, the decoding holds back
// the bytes the next block decides (a CR at the end of a block, the start of a mark) until that block comes or
// the input ends.
class InputDecoding {
public:
    enum class Source : uint8_t { BYTES, CONSOLE };

    explicit InputDecoding(Source source = Source::BYTES) : fSource(source) {}

    // Appends the decoding of the `count` bytes to `out`.
    void decode(const char* bytes, size_t count, std::string& out);
    // No more bytes come: appends what was held back.
    void finish(std::string& out);
    // A whole text at once, decoded in place.
    static void decodeWhole(std::string& text);

private:
    // Writes the decoding of `count` bytes at `out`, which may be `in` itself (the decoding never writes ahead of
    // what it has read, past the bytes held from before); the count written.
    size_t decodeTo(const char* in, size_t count, char* out);
    // Writes what is held back at `out` (at most 3 bytes) and lets it go; the count written.
    size_t finishTo(char* out);

    // Bytes of the mark matched at the start; MARK_DONE once the start is past.
    static constexpr uint8_t MARK_DONE = 3;
    Source fSource;
    uint8_t fMarkMatched = 0;
    // BYTES: a CR ended the last block; whether an LF follows is not known yet.
    bool fCrHeld = false;
    // CONSOLE: the last byte was a CR, given as LF; an LF now is part of it.
    bool fAfterCr = false;
};

} // namespace Qvl
