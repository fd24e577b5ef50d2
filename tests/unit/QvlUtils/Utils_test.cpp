// Text helpers of Utils: trimming, splitting, case, character classes, wildcard match, number and boolean
// conversion, hex dump, terminal pieces, time and version.
#include <chrono>
#include <climits>
#include <cstdlib>
#include <regex>

#include "QvlPlatform/QvlPlatformTime.h"
#include "QvlTestDeadline.h"
#include "QvlTestFixture.h"
#include "QvlUtils/QvlUtils.h"

namespace {

using Qvl::Utils;
using Strings = std::vector<std::string>;

// Pins the edge behaviour of the general helpers of Utils, mostly with tables of inputs and exact
// results, so that a change in how empty, malformed or overflowing input is treated shows up as a
// failing row. Two helpers get a stronger check: the wildcard match is compared with a simple
// reference on many short words, and the chunk splitter is run in a loop whose pieces must add up
// to the original text. The time tests depend on the process's time zone, and those that set TZ
// call resetTimeZone before converting. Failures that Utils reports are read from the log lines
// the fixture captures.
class UtilsTest : public QvlTesting::Fixture {};

// The four are space, tab, CR and LF. trim cuts them at the ends only and keeps inner runs, while
// removeWhiteSpace takes them out everywhere.
TEST_F(UtilsTest, TrimAndRemoveWhiteSpaceKnowOnlyFourWhiteSpaceBytes) {
    struct Case {
        std::string text, trimmed, removed;
    } cases[] = {
        {"  123\t   b\t  ", "123\t   b", "123b"},
        {"", "", ""},
        {"abc", "abc", "abc"},
        {" abc", "abc", "abc"},
        {"abc ", "abc", "abc"},
        {"\r\n a b \n\r", "a b", "ab"},
        {" \t\r\n", "", ""},
        // Vertical tab, form feed and the non-breaking space byte are not white space.
        {"\v x\f", "\v x\f", "\vx\f"},
        {"\xA0x\xA0", "\xA0x\xA0", "\xA0x\xA0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utils::trim(c.text), c.trimmed) << '[' << c.text << ']';
        EXPECT_EQ(Utils::removeWhiteSpace(c.text), c.removed) << '[' << c.text << ']';
    }
}

// An empty part starts and ends every text, the empty one included; a part longer than the text
// does neither.
TEST_F(UtilsTest, StartsWithAndEndsWith) {
    struct Case {
        std::string text, part;
        bool starts, ends;
    } cases[] = {
        {"abc", "", true, true},    {"", "", true, true},     {"abc", "ab", true, false}, {"abc", "bc", false, true},
        {"abc", "abc", true, true}, {"ab", "abc", false, false}, {"", "a", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utils::startsWith(c.text, c.part), c.starts) << c.text << " / " << c.part;
        EXPECT_EQ(Utils::endsWith(c.text, c.part), c.ends) << c.text << " / " << c.part;
    }
}

// In "aaa" the match at 0 uses two bytes and the search goes on at 2, giving "ba". Replacing "a"
// by "aa" ends only because inserted text is not searched again. An empty search text changes
// nothing.
TEST_F(UtilsTest, ReplaceSubStrScansLeftToRightWithoutRescanning) {
    struct Case {
        std::string text, from, to, expected;
    } cases[] = {
        {"abc", "", "x", "abc"},        {"abc", "q", "x", "abc"},        {"a.b.c", ".", "::", "a::b::c"},
        {"aaa", "aa", "b", "ba"},       {"aa", "a", "aa", "aaaa"},       {"abab", "ab", "", ""},
        {"xabx", "x", "yy", "yyabyy"},  {"", "a", "b", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Utils::replaceSubStr(c.text, c.from, c.to), c.expected) << c.text;
}

// Without skipping, n separators give n + 1 pieces. With skipping, a text that has no other piece
// still yields one empty string, so these callers can read the first element without a check.
TEST_F(UtilsTest, SplitKeepsOrSkipsEmptyPieces) {
    struct Case {
        std::string text;
        char separator;
        bool skipEmpty;
        Strings expected;
    } cases[] = {
        {"a,,b", ',', false, {"a", "", "b"}},
        {"a,,b", ',', true, {"a", "b"}},
        {",a,", ',', false, {"", "a", ""}},
        {",a,", ',', true, {"a"}},
        {"", ',', false, {""}},
        {"", ',', true, {""}},
        {",,", ',', true, {""}},
        {",,", ',', false, {"", "", ""}},
        {"Nov  1 2022", ' ', true, {"Nov", "1", "2022"}},
        {"21:04:41", ':', false, {"21", "04", "41"}},
    };
    for (const auto& c : cases) EXPECT_EQ(Utils::split(c.text, c.separator, c.skipEmpty), c.expected) << c.text;
}

// Unlike split, this returns an empty list when there is no text to give. CR LF counts as two line
// ends, and the empty line between them is dropped. Spaces within a line are kept.
TEST_F(UtilsTest, SplitLinesEndsLinesAtEachCrAndLfAndDropsEmptyOnes) {
    struct Case {
        std::string text;
        Strings expected;
    } cases[] = {
        {"", {}},
        {"\r\n\n", {}},
        {"one", {"one"}},
        {"a\r\nb\n\nc\r", {"a", "b", "c"}},
        {"a\rb", {"a", "b"}},
        {" x \n", {" x "}},
    };
    for (const auto& c : cases) EXPECT_EQ(Utils::splitLines(c.text), c.expected);
}

// The trailing separator keeps a list with one empty element, ";", apart from an empty list, "". A
// NUL separator means none is written.
TEST_F(UtilsTest, JoinPutsTheSeparatorAfterEveryElement) {
    EXPECT_EQ(Utils::join({"a", "b"}, ','), "a,b,");
    EXPECT_EQ(Utils::join({"a", "b"}, '\0'), "ab");
    EXPECT_EQ(Utils::join({}, ','), "");
    EXPECT_EQ(Utils::join({""}, ';'), ";");
}

// A buffer used again and again is emptied; one that grew past what is kept gives its memory back.
TEST_F(UtilsTest, ClearBufferGivesBackWhatALongTextTook) {
    // 100 bytes stay below the 1000 that may be kept, so the memory remains for reuse; 5000 exceed
    // them. The last row does the same at two mebibytes against one.
    const struct {
        size_t grownTo;
        size_t kept;
        bool released;
    } cases[] = {{100, 1000, false}, {5000, 1000, true}, {size_t{2} << 20, size_t{1} << 20, true}};
    for (const auto& c : cases) {
        std::string buffer(c.grownTo, 'x');
        Utils::clearBuffer(buffer, c.kept);
        EXPECT_TRUE(buffer.empty());
        // A released buffer need not reach capacity zero, as a string may keep a small internal
        // one. It just has to be smaller than what it had grown to.
        EXPECT_EQ(buffer.capacity() >= c.grownTo, !c.released) << c.grownTo;
    }
}

TEST_F(UtilsTest, CaseChangesTouchAsciiLettersOnly) {
    // The characters @ [ ` { are the direct neighbours of A, Z, a and z in ASCII, so a range check
    // that is off by one would change them. The last two bytes are letters in Latin-1 and must
    // stay.
    EXPECT_EQ(Utils::toLower("AbZ@[`{09\xC4\xE4"), "abz@[`{09\xC4\xE4");
    EXPECT_EQ(Utils::toUpper("aBz@[`{09\xC4\xE4"), "ABZ@[`{09\xC4\xE4");
    // Only the first byte may change, and flipping swaps its case in either direction. A digit or
    // a non-ASCII byte in front leaves the text alone; later letters are not searched.
    struct Case {
        std::string text, lower, upper, flipped;
    } cases[] = {
        {"", "", "", ""},
        {"abc", "abc", "Abc", "Abc"},
        {"ABC", "aBC", "ABC", "aBC"},
        {"1bc", "1bc", "1bc", "1bc"},
        {"\xE4x", "\xE4x", "\xE4x", "\xE4x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utils::firstCharToLower(c.text), c.lower) << c.text;
        EXPECT_EQ(Utils::firstCharToUpper(c.text), c.upper) << c.text;
        EXPECT_EQ(Utils::flipFirstCharCase(c.text), c.flipped) << c.text;
    }
}

// This tests the characters and not the value: the 23-digit number is accepted although no 64-bit
// integer holds it. Signs, spaces and the empty text are refused.
TEST_F(UtilsTest, IsNumericAcceptsDigitsOnly) {
    for (const char* yes : {"0", "00", "112", "11234", "18446744073709551616999"}) EXPECT_TRUE(Utils::isNumeric(yes)) << yes;
    for (const char* no : {"", "a", "1a", "1.", "1,2", "1 2", "-1", "+1", " 1", "\xB9"})
        EXPECT_FALSE(Utils::isNumeric(no)) << no;
}

// A name is taken byte by byte as isDottedIdentifierChar takes each byte at its position: every byte value
// first, second and last in a name.
TEST_F(UtilsTest, IdentifierNamesTakeEachByteAsTheByteTestDoes) {
    for (int c = 0; c < 256; ++c) {
        const char byte = static_cast<char>(c);
        EXPECT_EQ(Utils::isIdentifierName(std::string(1, byte)), Utils::isDottedIdentifierChar(byte, 0)) << c;
        // The middle byte may be NUL, which std::string carries like any other byte, so the name
        // really has three bytes here.
        EXPECT_EQ(Utils::isIdentifierName(std::string("a") + byte + "b"), Utils::isDottedIdentifierChar(byte, 1)) << c;
        EXPECT_EQ(Utils::isIdentifierName(std::string("ab") + byte), Utils::isDottedIdentifierChar(byte, 2)) << c;
    }
}

// A dot is allowed anywhere, even as the whole name, but only by the dotted test; isIdentifierChar
// refuses it. The second argument is the position, and it matters because a digit is refused at 0
// and accepted later.
TEST_F(UtilsTest, IdentifierNamesAllowDigitsAfterTheFirstByteAndDots) {
    for (const char* yes : {"a", "a$b_9_", "$abc", "a.b", ".", "_", "A9.z"}) EXPECT_TRUE(Utils::isIdentifierName(yes)) << yes;
    for (const char* no : {"", "123", "1a", "a b", "a-b", "a\xE4", "a\n"}) EXPECT_FALSE(Utils::isIdentifierName(no)) << no;
    EXPECT_FALSE(Utils::isIdentifierChar('7', 0));
    EXPECT_TRUE(Utils::isIdentifierChar('7', 3));
    EXPECT_FALSE(Utils::isIdentifierChar('.', 3));
    EXPECT_TRUE(Utils::isDottedIdentifierChar('.', 0));
    EXPECT_FALSE(Utils::isDottedIdentifierChar('8', 0));
}

// '?' stands for exactly one character and '*' for none or more, so "?a?" needs three characters.
// Case counts. The last row shows that a backslash does not escape a star: it is an ordinary
// character that the text would have to contain.
TEST_F(UtilsTest, WildCardMatchExamples) {
    struct Case {
        const char* text;
        const char* pattern;
        bool matches;
    } cases[] = {
        {"", "", true},          {"", "*", true},          {"", "?", false},         {"a", "a", true},
        {"a", "a*", true},       {"a", "*a", true},        {"a", "*a*", true},       {"a", "*a**", true},
        {"a", "?", true},        {"a", "a?", false},       {"a", "?a", false},       {"a", "", false},
        {"ab", "*a**b", true},   {"ab", "a*b", true},      {"acb", "a*b", true},     {"acb", "a*c", false},
        {"aac", "?a?", true},    {"a", "?a?", false},      {"ba", "?a?", false},     {"ab", "?a?", false},
        {"bca", "?a?", false},   {"abc", "?a?", false},    {"ax", "*a?*", true},     {"dsdsaap", "*a?*", true},
        {"dsdsaadsdhsja", "*a?*", true}, {"baxss", "*a?*", true}, {"dsdsdsdhsja", "*a?*", false},
        {"baxss", "a?*", false}, {"abaca", "a*a*a", true}, {"abbaca", "a*a*a", true},
        {"abbbbacbbba", "a*a*a", true}, {"aacbbbbba", "a*a*a", true}, {"test", "test", true},
        {"test", "tes?", true},  {"test", "tes?*", true},  {"test", "tes*", true},   {"test", "tost", false},
        {"test", "tos?", false}, {"test", "tos?*", false}, {"test", "tos*", false},  {"testabc", "tes*", true},
        {"testabc", "tos*", false}, {"Test", "test", false}, {"a*b", "a\\*b", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utils::isWildCardMatch(c.text, c.pattern), c.matches) << c.text << " ~ " << c.pattern;
}

// Reference: the textbook table over prefixes of text and pattern.
bool referenceMatch(const std::string& text, const std::string& pattern) {
    // m[i][j] is 1 when the first i bytes of the text match the first j bytes of the pattern. The
    // extra row and column stand for the empty prefixes.
    std::vector<std::vector<char>> m(text.size() + 1, std::vector<char>(pattern.size() + 1, 0));
    m[0][0] = 1;
    // An empty text matches only a run of stars. Column 0 stays 0 below the first row, since an
    // empty pattern matches no other text.
    for (size_t j = 1; j <= pattern.size(); ++j) m[0][j] = pattern[j - 1] == '*' && m[0][j - 1];
    for (size_t i = 1; i <= text.size(); ++i) {
        for (size_t j = 1; j <= pattern.size(); ++j) {
            // A star either takes one more text byte, m[i - 1][j], or takes nothing, m[i][j - 1].
            // For "ab" and "a*", m[1][1] makes m[1][2] true with an empty star, and that makes
            // m[2][2] true with the star taking b.
            if (pattern[j - 1] == '*') m[i][j] = m[i - 1][j] || m[i][j - 1];
            else m[i][j] = m[i - 1][j - 1] && (pattern[j - 1] == '?' || pattern[j - 1] == text[i - 1]);
        }
    }
    return m[text.size()][pattern.size()];
}

// Lists the words over the alphabet from the empty one up to maxLength, shortest first. The output
// is also the work queue: each word is visited once and appends its one-letter extensions. The
// loop uses an index because push_back may move the elements. Two letters and length 5 give 1 + 2
// + 4 + 8 + 16 + 32 = 63 words.
void allWords(const std::string& alphabet, size_t maxLength, Strings& out) {
    out.assign(1, "");
    for (size_t from = 0; from < out.size(); ++from) {
        if (out[from].size() == maxLength) continue;
        for (char c : alphabet) out.push_back(out[from] + c);
    }
}

TEST_F(UtilsTest, WildCardMatchAgreesWithReferenceOnAllShortWords) {
    Strings texts;
    Strings patterns;
    allWords("ab", 5, texts);
    allWords("ab*?", 5, patterns);
    size_t mismatches = 0;
    for (const auto& t : texts) {
        for (const auto& p : patterns) {
            // Each mismatch is counted but only the first nine are printed, so a broken matcher
            // does not flood the output with up to 63 * 1365 pairs.
            if (Utils::isWildCardMatch(t, p) != referenceMatch(t, p) && ++mismatches < 10)
                ADD_FAILURE() << '"' << t << "\" ~ \"" << p << '"';
        }
    }
    EXPECT_EQ(mismatches, 0u);
}

// A match that tried every way to place eight stars in 20,000 characters would not end, and the suite's time-out
// would report it.
TEST_F(UtilsTest, WildCardMatchEndsOnManyStars) {
    const std::string text(20000, 'a');
    // The failing case is the expensive one: the text has no b, so a matcher that backtracks over
    // each star would have to try its placements before giving up.
    EXPECT_FALSE(Utils::isWildCardMatch(text, "*a*a*a*a*a*a*a*a*b"));
    EXPECT_TRUE(Utils::isWildCardMatch(text + "b", "*a*a*a*a*a*a*a*a*b"));
}

// Spaces around the number are dropped, then one sign may come, then digits only. Anything else
// gives 0, so a caller can't tell a malformed text from a real zero. Values out of range stop at
// the nearest limit. The row 18446744073709551616 is 2 to the power of 64, which would wrap to 0
// in 64-bit arithmetic and so catches a missing overflow check.
TEST_F(UtilsTest, StringToIntTrimsTakesOneSignAndSaturates) {
    struct Case {
        std::string text;
        int64_t expected;
    } cases[] = {
        {"  42 ", 42},
        {"-7", -7},
        {"+7", 7},
        {"007", 7},
        {"-0", 0},
        {"", 0},
        {"   ", 0},
        {"-", 0},
        {"+", 0},
        {"4 2", 0},
        {"0x10", 0},
        {"+-5", 0},
        {"- 5", 0},
        {"1.5", 0},
        {"\v5", 0},
        {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", INT64_MAX},
        {"-9223372036854775807", -INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"-9223372036854775809", INT64_MIN},
        {"18446744073709551616", INT64_MAX},
        {"999999999999999999999999999999", INT64_MAX},
        {"-999999999999999999999999999999", INT64_MIN},
    };
    for (const auto& c : cases) EXPECT_EQ(Utils::stringToInt(c.text), c.expected) << '[' << c.text << ']';
}

// Failure gives UINT64_MAX, which is also the valid result for 18446744073709551615, so the two
// look alike. That differs from stringToInt, where failure gives 0. A minus sign is refused even
// before zero, while a plus is accepted.
TEST_F(UtilsTest, StringToUnsignedGivesAllOnesOnFailureAndOverflow) {
    struct Case {
        std::string text;
        uint64_t expected;
    } cases[] = {
        {"+5", 5},
        {" 12\t", 12},
        {"0", 0},
        {"18446744073709551615", UINT64_MAX},
        {"18446744073709551614", UINT64_MAX - 1},
        {"18446744073709551616", UINT64_MAX},
        {"99999999999999999999", UINT64_MAX},
        {"-1", UINT64_MAX},
        {"-0", UINT64_MAX},
        {"", UINT64_MAX},
        {"+", UINT64_MAX},
        {"1e3", UINT64_MAX},
    };
    for (const auto& c : cases) EXPECT_EQ(Utils::stringToUnsigned(c.text), c.expected) << '[' << c.text << ']';
}

// Numbers may have spaces around them and are true when not zero, negative or too large for 64
// bits included. Words are compared without trimming, so " true" is false, and "yes" is not among
// the accepted ones although "Y" is.
TEST_F(UtilsTest, StringToBool) {
    struct Case {
        std::string text;
        bool expected;
    } cases[] = {
        {"TRUE", true}, {"Y", true},      {"t", true},      {"1", true},       {" 5 ", true},     {"-3", true},
        {"0", false},   {"no", false},    {" true", false}, {"False", false},  {"N", false},      {"f", false},
        {"", false},    {"yes", false},   {"true ", false}, {"99999999999999999999", true},
    };
    for (const auto& c : cases) EXPECT_EQ(Utils::stringToBool(c.text), c.expected) << '[' << c.text << ']';
}

// Comparing std::string objects also compares their lengths, so a terminating NUL counted into the
// result would fail. The long text checks that the result isn't cut to some fixed buffer size.
TEST_F(UtilsTest, StringFormatHoldsExactlyTheFormattedCharacters) {
    EXPECT_EQ(Utils::stringFormat("%s=%d", "x", 42), "x=42");
    EXPECT_EQ(Utils::stringFormat("%s", ""), "");
    const std::string longText(5000, 'q');
    EXPECT_EQ(Utils::stringFormat("<%s>", longText.c_str()), "<" + longText + ">");
}

TEST_F(UtilsTest, HexDumpLayout) {
    const unsigned char abc[] = {0x41, 0x42, 0x00};
    // The hex column is padded to 32 characters and the text column to 16: three bytes fill 6 and
    // 3, leaving 26 and 13 spaces. NUL is shown as a dot.
    EXPECT_EQ(Utils::hexDump(abc, 3), "dump length = 3\n414200" + std::string(26, ' ') + "  AB." + std::string(13, ' ') + "\n");
    EXPECT_EQ(Utils::hexDump(abc, 0), "dump length = 0\n");

    // Seventeen bytes: a full line and a line of one byte; 0x7F and 0x80 and above are not printable.
    unsigned char bytes[17];
    // The values run from 0x7A to 0x8A. The first five are printable, z to the tilde, and the
    // other eleven of the first line become dots.
    for (int i = 0; i < 17; ++i) bytes[i] = static_cast<unsigned char>(0x7A + i);
    const std::string dump = Utils::hexDump(bytes, 17);
    EXPECT_EQ(dump, "dump length = 17\n"
                    "7A7B7C7D7E7F80818283848586878889  z{|}~...........\n"
                    "8A" + std::string(30, ' ') + "  ." + std::string(15, ' ') + "\n");
}

// The call returns the piece and leaves the rest in its first argument. A text shorter than the
// maximum goes out whole; one of exactly the maximum is cut, so "abcdefgh" at 8 gives seven bytes
// plus a separator, and "h" remains. White space at index 0 is ignored because cutting there would
// take nothing off. A maximum of 1 has no room for a byte and a separator, and the text is
// returned uncut.
TEST_F(UtilsTest, SplitOffChunkCutsAtTheLastBreakByte) {
    struct Case {
        std::string text;
        char separator;
        size_t maximum;
        std::string piece, rest;
    } cases[] = {
        {"", '\n', 8, "", ""},
        {"short", '\n', 8, "short", ""},
        {"exactly8", '\n', 9, "exactly8", ""},
        {"abc def ghi", '\n', 1, "abc def ghi", ""},
        // Break at the separator: nothing added, the separator starts the rest.
        {"abc\ndefghij", '\n', 8, "abc", "\ndefghij"},
        {"abcdefg;ij", ';', 8, "abcdefg", ";ij"},
        // Break at other white space: a separator is added, the white-space byte starts the rest.
        {"abc defghij", '\n', 8, "abc\n", " defghij"},
        {"ab\tc\rdefghij", '\n', 8, "ab\tc\n", "\rdefghij"},
        {"ab\ncdefghij", ';', 8, "ab;", "\ncdefghij"},
        // The last break byte within the first maximum bytes counts, the byte at maximum - 1 included.
        {"a b c d e f", '\n', 8, "a b c d\n", " e f"},
        {"abcdefg hij", '\n', 8, "abcdefg\n", " hij"},
        // No break byte (white space at index 0 does not count): a forced cut of maximum - 1 bytes.
        {"abcdefgh ij", '\n', 8, "abcdefg\n", "h ij"},
        {"abcdefghij", '\n', 8, "abcdefg\n", "hij"},
        {" abcdefghij", '\n', 8, " abcdef\n", "ghij"},
        {"abcdefgh", '\n', 8, "abcdefg\n", "h"},
        {"abcdefghij", '\n', 2, "a\n", "bcdefghij"},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        EXPECT_EQ(Utils::splitOffChunk(text, c.separator, c.maximum), c.piece) << '[' << c.text << ']';
        EXPECT_EQ(text, c.rest) << '[' << c.text << ']';
    }

    // The boundary at a larger size: 1024 bytes are cut at 1023 to leave room for the separator,
    // while 1023 bytes pass as they are.
    std::string full(1024, 'x');
    EXPECT_EQ(Utils::splitOffChunk(full, '\n', 1024), std::string(1023, 'x') + "\n");
    EXPECT_EQ(full, "x");
    std::string almost(1023, 'x');
    EXPECT_EQ(Utils::splitOffChunk(almost, '\n', 1024), std::string(1023, 'x'));
    EXPECT_EQ(almost, "");
}

TEST_F(UtilsTest, SplitOffChunkLoopLosesNothingAndRespectsTheMaximum) {
    // Cutting a whole text: every piece fits, and dropping the added separators gives the text back.
    std::string text;
    // A fixed seed makes the text the same on each run, so a failure can be repeated. The unsigned
    // arithmetic wraps by definition.
    unsigned seed = 12345;
    for (int i = 0; i < 20000; ++i) {
        seed = seed * 1103515245u + 12345u;
        const unsigned r = (seed >> 16) % 40;
        text += r == 0 ? '\n' : r == 1 ? ' ' : r == 2 ? '\t' : r == 3 ? '\r' : static_cast<char>('a' + r % 26);
    }
    text += std::string(3000, 'z'); // a long run without break bytes
    // Two is the smallest maximum that can cut: one byte of text and the separator.
    for (size_t maximum : {2u, 3u, 17u, 1024u}) {
        std::string rest = text;
        std::string rebuilt;
        while (!rest.empty()) {
            const size_t before = rest.size();
            std::string piece = Utils::splitOffChunk(rest, '\n', maximum);
            ASSERT_LE(piece.size(), maximum);
            // Each call must take something off the text, or this loop would never end.
            ASSERT_LT(rest.size(), before);
            const size_t taken = before - rest.size();
            // The piece is either just the bytes taken or those bytes plus one added separator. At
            // a maximum of 17, a forced cut takes 16 bytes and returns 17.
            ASSERT_TRUE(piece.size() == taken || (piece.size() == taken + 1 && piece.back() == '\n'));
            // Keeping only the bytes taken drops an added separator but retains those that belong
            // to the text.
            rebuilt += piece.substr(0, taken);
        }
        EXPECT_EQ(rebuilt, text) << "maximum " << maximum;
    }
}

// Negative dates work: -1 is the last second of 1969. Months and days count from 1, and the last
// row is the leap day of 2000, a century year that has one.
TEST_F(UtilsTest, ConvertFromOMDateBreaksDownAsUtc) {
    struct Case {
        int64_t date;
        int year, month, day, hour, minute, second;
    } cases[] = {
        {0, 1970, 1, 1, 0, 0, 0},
        {-1, 1969, 12, 31, 23, 59, 59},
        {1669755881, 2022, 11, 29, 21, 4, 41},
        {951782400, 2000, 2, 29, 0, 0, 0},
    };
    // A local zone far from UTC must not change the result.
    ::setenv("TZ", "XYZ-5", 1);
    // The C library may hold on to a zone it has already read, so changing TZ is followed by a
    // reset. In this POSIX notation the sign is reversed: XYZ-5 lies five hours east of UTC.
    Qvl::Platform::resetTimeZone();
    for (const auto& c : cases) {
        int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
        ASSERT_TRUE(Utils::convertFromOMDate(c.date, y, mo, d, h, mi, s)) << c.date;
        EXPECT_EQ((std::vector<int>{y, mo, d, h, mi, s}),
                  (std::vector<int>{c.year, c.month, c.day, c.hour, c.minute, c.second}))
            << c.date;
    }
    EXPECT_TRUE(logLines().empty());
}

TEST_F(UtilsTest, ConvertFromOMDateFailsWithoutTouchingOutputs) {
    struct Case {
        int64_t date;
        const char* message;
    } cases[] = {
        {INT64_MAX, "SANITY_CHECK failed: 'nullptr != Platform::gmtime_r(&date, &tm)' evaluates to false"},
        // The year counted from 1900 fits an int, the full year does not.
        {67768004603225304LL, "SANITY_CHECK failed: 'tm.tm_year <= INT_MAX - 1900' evaluates to false"},
    };
    for (const auto& c : cases) {
        clearLogLines();
        // The sevens are marks: if any of them changed, the function wrote to an output before it
        // knew that the date could be converted.
        int y = 7, mo = 7, d = 7, h = 7, mi = 7, s = 7;
        EXPECT_FALSE(Utils::convertFromOMDate(c.date, y, mo, d, h, mi, s));
        EXPECT_EQ((std::vector<int>{y, mo, d, h, mi, s}), (std::vector<int>{7, 7, 7, 7, 7, 7}));
        EXPECT_EQ(loggedCount("ERROR: in "), 1u) << c.date;
        EXPECT_TRUE(logged(c.message)) << c.date;
    }
}

// The first results equal UTC times only because the tests run with UTC as local zone until TZ is
// set further down. With XYZ-2 the same midnight comes 7200 seconds earlier.
TEST_F(UtilsTest, ConvertToOMDateBuildsFromLocalTime) {
    EXPECT_EQ(Utils::convertToOMDate(1970, 1, 1, 0, 0, 0), 0);
    EXPECT_EQ(Utils::convertToOMDate(2022, 11, 29, 21, 4, 41), 1669755881);
    // A year up to 1900 is already counted from 1900.
    EXPECT_EQ(Utils::convertToOMDate(122, 11, 29, 21, 4, 41), 1669755881);
    // Two hours east of UTC: local midnight of 1970-01-01 is two hours before the epoch.
    ::setenv("TZ", "XYZ-2", 1);
    Qvl::Platform::resetTimeZone();
    EXPECT_EQ(Utils::convertToOMDate(1970, 1, 1, 0, 0, 0), -7200);
    // A month of INT_MIN can't be converted and gives -1. The same number is also the valid date
    // one second before the epoch, so the result alone does not prove a failure.
    EXPECT_EQ(Utils::convertToOMDate(1970, INT_MIN, 1, 0, 0, 0), -1);
}

TEST_F(UtilsTest, BuildTimeVersionClockAndTimeStamp) {
    const int64_t built = Utils::getBuildTime();
    // The compiler's clock may run in another zone than the test's UTC; allow a day either way.
    EXPECT_GT(built, Utils::convertToOMDate(2024, 1, 1, 0, 0, 0));
    EXPECT_LT(built, Qvl::Platform::nowSeconds() + 86400);
    EXPECT_TRUE(logLines().empty());

    // Asked twice, because a repeated call has to give the same number as the first.
    EXPECT_EQ(Utils::getVersionNumber(), 7u);
    EXPECT_EQ(Utils::getVersionNumber(), 7u);

    const int64_t inHour = Utils::getNanosecondsInHour();
    EXPECT_GE(inHour, 0);
    // An hour has 3600 * 1,000,000,000 nanoseconds; the limit itself already belongs to the next
    // hour.
    EXPECT_LT(inHour, 3600000000000LL);

    // regex_match must cover the whole text, so extra characters at either end fail. Only the
    // layout is checked, not the time itself.
    EXPECT_TRUE(std::regex_match(Utils::getTimeStamp(), std::regex(R"(\d\d-\d\d-\d{4} \d\d:\d\d:\d\d)")));
}

} // namespace
