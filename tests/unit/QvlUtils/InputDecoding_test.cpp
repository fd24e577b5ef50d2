// The decoding of script input: the byte-order mark at the start, CR LF and lone CRs, and Enter at the console;
// the same result whatever blocks the bytes come in, and for a whole text decoded in place.
#include <algorithm>
#include <string>

#include "QvlTestFixture.h"
#include "QvlUtils/QvlInputDecoding.h"

namespace {

using Qvl::InputDecoding;

struct DecodingCase {
    std::string bytes;
    std::string asBytes;    // a file, standard input
    std::string atConsole;  // typed at the console
};

const DecodingCase kDecodingCases[] = {
    {"a\nb", "a\nb", "a\nb"},
    {"a\r\nb\r\n", "a\nb\n", "a\nb\n"},
    // A lone CR stays in bytes; at the console it is Enter, a line feed.
    {"a\rb\r", "a\rb\r", "a\nb\n"},
    {"\r\r\n\n", "\r\n\n", "\n\n\n"},
    // The mark goes at the very start only; a part of it, or one later, is text.
    {"\xEF\xBB\xBFx\r\n", "x\n", "x\n"},
    {"\xEF\xBB\xBF", "", ""},
    {"\xEF\xBB", "\xEF\xBB", "\xEF\xBB"},
    {"\xEF\xBBx", "\xEF\xBBx", "\xEF\xBBx"},
    {"x\xEF\xBB\xBF", "x\xEF\xBB\xBF", "x\xEF\xBB\xBF"},
    {"\xEF\xBB\xBF\xEF\xBB\xBF", "\xEF\xBB\xBF", "\xEF\xBB\xBF"},
    {std::string("\0\r\n\xff", 4), std::string("\0\n\xff", 3), std::string("\0\n\xff", 3)},
    {"", "", ""},
};

// The bytes fed to one decoding in blocks of `blockSize` (and once more with nothing), then its end.
std::string decodeInBlocks(const std::string& bytes, InputDecoding::Source source, size_t blockSize) {
    InputDecoding decoding(source);
    std::string out;
    for (size_t at = 0; at < bytes.size(); at += blockSize) {
        decoding.decode(bytes.data() + at, std::min(blockSize, bytes.size() - at), out);
        decoding.decode(nullptr, 0, out);
    }
    decoding.finish(out);
    return out;
}

TEST(InputDecodingTest, WhateverTheBlocks) {
    for (const DecodingCase& c : kDecodingCases) {
        SCOPED_TRACE(c.bytes);
        for (const size_t blockSize : {size_t{1}, size_t{2}, size_t{3}, size_t{1000}}) {
            SCOPED_TRACE(blockSize);
            EXPECT_EQ(decodeInBlocks(c.bytes, InputDecoding::Source::BYTES, blockSize), c.asBytes);
            EXPECT_EQ(decodeInBlocks(c.bytes, InputDecoding::Source::CONSOLE, blockSize), c.atConsole);
        }
        std::string whole = c.bytes;
        InputDecoding::decodeWhole(whole);
        EXPECT_EQ(whole, c.asBytes);
    }
}

// What a block's end leaves open is held until the next block or the end: a CR that may begin a CR LF, the start
// of a mark. At the console nothing waits for the next key: Enter is a line feed at once.
TEST(InputDecodingTest, HeldUntilTheNextBlock) {
    InputDecoding decoding;
    std::string out;
    decoding.decode("\xEF\xBB", 2, out);
    EXPECT_EQ(out, "");
    decoding.decode("\xBF" "a\r", 3, out);
    EXPECT_EQ(out, "a");
    decoding.decode("\n", 1, out);
    EXPECT_EQ(out, "a\n");
    decoding.decode("b\r", 2, out);
    decoding.finish(out);
    EXPECT_EQ(out, "a\nb\r");

    InputDecoding console(InputDecoding::Source::CONSOLE);
    std::string typed;
    console.decode("x\r", 2, typed);
    EXPECT_EQ(typed, "x\n");
    console.decode("\ny\r", 3, typed);
    EXPECT_EQ(typed, "x\ny\n");
}

} // namespace
