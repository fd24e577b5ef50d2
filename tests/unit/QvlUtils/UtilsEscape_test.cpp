// Escapings of Utils (named pipes, serializer) byte for byte, the quoted-text encoding and its decoder,
// and the UTF-8 conversions.
#include <algorithm>
#include <iterator>

#include "QvlTestFixture.h"
#include "QvlUtils/QvlUtils.h"

namespace {

using Qvl::Utils;

// Checks the text escapings of Utils in both directions, mostly against tables of literal cases
// that state the exact bytes expected. The tests first fix what a single byte turns into, then
// lean on that for long texts, byte pairs and round trips, so a failure in a table test usually
// explains the later ones. The fixture captures log lines, and the decoder tests read them to tell
// a quiet result from one reported as an error. bytes() and allBytes() build inputs that may hold
// NUL.
class UtilsEscapeTest : public QvlTesting::Fixture {};

// Takes numbers rather than a literal because a C string literal converted to std::string ends at
// its first NUL, and because a \x escape swallows the hex digits that follow it.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out += static_cast<char>(v);
    return out;
}

std::string allBytes() {
    std::string out;
    for (int b = 0; b < 256; ++b) out += static_cast<char>(b);
    return out;
}

// The system's own self-test string: two LFs, "-abc", a double quote, a NUL, "def".
const std::string kSample = bytes({0x0A, 0x0A, 0x2D, 0x61, 0x62, 0x63, 0x22, 0x00, 0x64, 0x65, 0x66});

// Both forms turn the 11 bytes into 15, but for different reasons. The pipe form escapes with '-',
// so the dash is doubled and the quote stays plain; the serializer form escapes with a backslash,
// so the dash stays plain and the quote gets a backslash. LF and NUL take the codes n and z in
// both.
TEST_F(UtilsEscapeTest, WorkedExample) {
    const std::string ipc = bytes({0x2D, 0x6E, 0x2D, 0x6E, 0x2D, 0x2D, 0x61, 0x62, 0x63, 0x22, 0x2D, 0x7A, 0x64, 0x65, 0x66});
    const std::string serializer =
        bytes({0x5C, 0x6E, 0x5C, 0x6E, 0x2D, 0x61, 0x62, 0x63, 0x5C, 0x22, 0x5C, 0x7A, 0x64, 0x65, 0x66});
    EXPECT_EQ(Utils::escapeIPC(kSample), ipc);
    EXPECT_EQ(Utils::escapeSerializer(kSample), serializer);
    EXPECT_EQ(Utils::unescapeIPC(ipc), kSample);
    EXPECT_EQ(Utils::unescapeSerializer(serializer), kSample);
}

TEST_F(UtilsEscapeTest, SerializerTableByteForByte) {
    // Codes of the control bytes 0x00 to 0x1F, in order.
    const std::string controlCodes = "zSseETAb<tnVfrOIL1234KYPDRC!UFWX";
    // The loop below indexes this string with the byte value, so a missing or extra letter would
    // shift the codes after it or read past the end.
    ASSERT_EQ(controlCodes.size(), 32u);
    for (int b = 0; b < 256; ++b) {
        const std::string one(1, static_cast<char>(b));
        std::string expected;
        // Byte 0x0A takes controlCodes[10], which is 'n'. The codes are not those of C: 0x07 is
        // 'b' and 0x08 is '<'. Quotes and the backslash keep their own character after the
        // backslash, and 0x7F and above stay plain.
        if (b < 0x20) expected = std::string("\\") + controlCodes[b];
        else if (b == '"' || b == '\'' || b == '\\') expected = "\\" + one;
        else expected = one;
        EXPECT_EQ(Utils::escapeSerializer(one), expected) << "byte " << b;
    }
}

// Long texts are scanned sixteen or eight bytes at a time: every byte, at every place of the first two blocks
// and of the tail, among plain bytes of both halves of the byte range, is escaped as it is alone.
TEST_F(UtilsEscapeTest, SerializerEscapesEveryByteAtEveryPlaceOfALongText) {
    // Ten bytes, none of which the serializer escapes. The space after \xFF also ends that hex
    // escape. Four copies give the 40 bytes from which the prefixes below are cut.
    const std::string plain = "ab\x7F\x80\xFF yz!#";
    const std::string plainRun = plain + plain + plain + plain;
    for (int b = 0; b < 256; ++b) {
        const std::string one(1, static_cast<char>(b));
        // The expected code comes from the function itself, called on one byte. This test
        // therefore only proves that long and short texts agree; SerializerTableByteForByte proves
        // that the code is right.
        const std::string code = Utils::escapeSerializer(one);
        for (size_t place = 0; place < 40; ++place) {
            const std::string before = plainRun.substr(0, place);
            const std::string text = before + one + plain;
            ASSERT_EQ(Utils::escapeSerializer(text), before + code + plain) << "byte " << b << " at " << place;
        }
    }
}

TEST_F(UtilsEscapeTest, IpcTableByteForByte) {
    for (int b = 0; b < 256; ++b) {
        const std::string one(1, static_cast<char>(b));
        // Just three bytes change in the pipe form. Other control bytes, such as tab or CR, pass
        // through raw, unlike in the serializer form.
        const std::string expected = b == 0x0A ? "-n" : b == 0x00 ? "-z" : b == 0x2D ? "--" : one;
        EXPECT_EQ(Utils::escapeIPC(one), expected) << "byte " << b;
    }
}

TEST_F(UtilsEscapeTest, EveryByteAndEveryPairRoundTrips) {
    const std::string all = allBytes();
    EXPECT_EQ(Utils::unescapeIPC(Utils::escapeIPC(all)), all);
    EXPECT_EQ(Utils::unescapeSerializer(Utils::escapeSerializer(all)), all);
    // Every pair, so that an escape character next to any byte (a code letter included) is covered.
    std::string pairs;
    pairs.reserve(2 * 65536);
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            pairs += static_cast<char>(a);
            pairs += static_cast<char>(b);
        }
    }
    // The pair '-' 'n' shows the danger: it must travel as "--n" and come back as a dash and an n,
    // not as a line feed.
    EXPECT_EQ(Utils::unescapeIPC(Utils::escapeIPC(pairs)), pairs);
    const std::string escaped = Utils::escapeSerializer(pairs);
    EXPECT_EQ(Utils::unescapeSerializer(escaped), pairs);
    // A serializer text must hold no raw control byte, so an LF inside a value can never be taken
    // for the end of a line. The pipe form gives no such promise and is not checked for it.
    for (char c : escaped) ASSERT_GE(static_cast<unsigned char>(c), 0x20u) << "control byte in a serializer line";
}

// An escape character before an unknown code is dropped and the next byte kept, so "-q" gives "q";
// one at the very end is dropped too. Each decoder treats the other's escape character as plain
// text. Three backslashes give one in the serializer form: the first two are a pair, the third
// stands alone.
TEST_F(UtilsEscapeTest, UnescapeOfUnknownCodesAndLoneEscapes) {
    struct Case {
        std::string text, ipc, serializer;
    } cases[] = {
        {"", "", ""},
        {"--", "-", "--"},
        {"-q", "q", "-q"},
        {"\\q", "\\q", "q"},
        {"ab-", "ab", "ab-"},
        {"ab\\", "ab\\", "ab"},
        {"\\\\\\", "\\\\\\", "\\"},
        {"-n-z", bytes({0x0A, 0x00}), "-n-z"},
        {"\\r\\b\\<\\X", "\\r\\b\\<\\X", bytes({0x0D, 0x07, 0x08, 0x1F})},
        {"\\'\\\"", "\\'\\\"", "'\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utils::unescapeIPC(c.text), c.ipc) << c.text;
        EXPECT_EQ(Utils::unescapeSerializer(c.text), c.serializer) << c.text;
    }
    EXPECT_EQ(Utils::escapeIPC(""), "");
    EXPECT_EQ(Utils::escapeSerializer(""), "");
    EXPECT_EQ(Utils::escapeIPC("-"), "--");
}

// The appending forms add to what the text holds, in runs of plain bytes between escapes; an escape
// character without a code of its own is doubled, and the table decides everything else.
TEST_F(UtilsEscapeTest, AppendingFormsAndAnEscapeCharacterWithoutCode) {
    const std::string long60(60, 'p');
    // Puts escapes next to each other, LF LF and then quote NUL, between plain runs of 60 bytes,
    // so that both an empty run and one longer than a scanning block occur.
    const std::string mixed = long60 + "\n" + bytes({0x0A}) + long60 + "\"" + bytes({0x00}) + "end";
    for (const std::string& text : {std::string(), long60, mixed, allBytes(), kSample}) {
        std::string out = "head";
        Utils::appendEscapedSerializer(out, text);
        EXPECT_EQ(out, "head" + Utils::escapeSerializer(text));
        // Skips the four bytes of "head", leaving just what was appended.
        const std::string escaped = out.substr(4);
        out = "head";
        Utils::appendUnescapedSerializer(out, escaped);
        EXPECT_EQ(out, "head" + text);
    }

    // '#' has no code in this table: it is doubled on the way out and stands for itself on the way in.
    signed char escapes[256];
    signed char unescapes[256];
    // The value -1 marks a byte without a code. Zero could not do so in the decoding table, where
    // it would be a valid result, the NUL byte.
    std::fill(std::begin(escapes), std::end(escapes), static_cast<signed char>(-1));
    std::fill(std::begin(unescapes), std::end(unescapes), static_cast<signed char>(-1));
    escapes[0x0A] = 'n';
    unescapes[static_cast<unsigned char>('n')] = 0x0A;
    // Holds the escape character alone, doubled and at the very end. The doubled one must become
    // four, and the decoder must pair them from the left to get two back.
    const std::string text = "a#b" + bytes({0x0A}) + "##c#";
    const std::string escaped = Utils::escape(text, '#', escapes);
    EXPECT_EQ(escaped, "a##b#n####c##");
    EXPECT_EQ(Utils::unescape(escaped, '#', unescapes), text);
    std::string out = "x";
    Utils::appendEscaped(out, text, '#', escapes);
    EXPECT_EQ(out, "x" + escaped);
}

// Control bytes with a short name use it, and other bytes outside printable ASCII become \x with
// two upper-case digits, so 0x07 is \x07 and not \a. Only the quote passed in is escaped. With 'n'
// as quote, a backslash before it would read back as a line feed, hence \x6E. In "\x780" the
// decoder stops after two digits, so the final 0 stays text.
TEST_F(UtilsEscapeTest, EncodeString) {
    struct Case {
        std::string text;
        char quote;
        std::string expected;
    } cases[] = {
        {"", '"', ""},
        {bytes({0x0D, 0x09, 0x0A, 0x11}), '"', "\\r\\t\\n\\x11"},
        {"\xE2\x86\x92", '"', "\\xE2\\x86\\x92"},
        {bytes({0x00, 0x07, 0x08, 0x0B, 0x0C, 0x7F, 0x1F}), '"', "\\x00\\x07\\b\\v\\f\\x7F\\x1F"},
        {"a\\b", '"', "a\\\\b"},
        {"say \"hi\" 'x'", '"', "say \\\"hi\\\" 'x'"},
        {"say \"hi\" 'x'", '\'', "say \"hi\" \\'x\\'"},
        {"a|b", '|', "a\\|b"},
        // A quote that has a meaning after a backslash is written in hexadecimal instead.
        {"an", 'n', "a\\x6E"},
        {"x0", 'x', "\\x780"},
        {"u0", '0', "u\\x30"},
    };
    for (const auto& c : cases) EXPECT_EQ(Utils::encodeString(c.text, c.quote), c.expected) << c.text;
    // Without a second argument the double quote is the one escaped.
    EXPECT_EQ(Utils::encodeString("\"'"), "\\\"'");
    EXPECT_EQ(Utils::quoteString("a\"b\n", '"'), "\"a\\\"b\\n\"");
    EXPECT_EQ(Utils::quoteString("it's", '\''), "'it\\'s'");
}

TEST_F(UtilsEscapeTest, DecodeString) {
    struct Case {
        std::string text, expected;
    } cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"\\r\\t\\n\\x11\\u0011", bytes({0x0D, 0x09, 0x0A, 0x11, 0x11})},
        {"\\b\\f\\v", bytes({0x08, 0x0C, 0x0B})},
        {"\\u2192", "\xE2\x86\x92"},
        {"\\xE2\\x86\\x92", "\xE2\x86\x92"},
        {"\\xe2\\X", "\xE2X"},
        {"\\u00e9", "\xC3\xA9"},
        {"\\u007F", "\x7F"},
        {"\\x41", "A"},
        {"\\0101", "A"},
        {"\\0777", "\xFF"},
        {"\\x00", std::string(1, '\0')},
        {"\\\\", "\\"},
        {"\\\"\\'\\q", "\"'q"},
        {"\\x411", "A1"},
        // Malformed or unfinished numeric escapes pass through; the interrupting byte is read afresh.
        {"\\x4G", "\\x4G"},
        {"\\xG", "\\xG"},
        {"\\x4\\n", "\\x4\n"},
        {"\\u12", "\\u12"},
        {"\\0", "\\0"},
        {"\\08", "\\08"},
        {"\\01", "\\01"},
        {"ab\\", "ab\\"},
    };
    for (const auto& c : cases) EXPECT_EQ(Utils::decodeString(c.text), c.expected) << c.text;
}

TEST_F(UtilsEscapeTest, DecodeUndoesEncodeForEveryByteAndEveryQuote) {
    const std::string all = allBytes() + allBytes();
    for (int q = 0; q < 256; ++q) {
        const char quote = static_cast<char>(q);
        const std::string encoded = Utils::encodeString(all, quote);
        // decodeString is not told the quote, so whatever encodeString writes for it must be
        // readable without that knowledge.
        ASSERT_EQ(Utils::decodeString(encoded), all) << "quote " << q;
        ASSERT_EQ(Utils::unquoteString(Utils::quoteString(all, quote)), all) << "quote " << q;
    }
}

// Whatever byte stands both first and last counts as the quote, so "aa" becomes empty. A single
// byte, or ends that differ, leave the text as it is. What remains between the quotes is decoded
// like any encoded text.
TEST_F(UtilsEscapeTest, UnquoteString) {
    struct Case {
        std::string text, expected;
    } cases[] = {
        {"", ""},     {"a", "a"},           {"ab", "ab"},        {"\"\"", ""},          {"aa", ""},
        {"'a'", "a"}, {"|a\\n|", "a\n"},    {"\"a\\\"b\"", "a\"b"}, {"\"a'", "\"a'"},   {"\"\\x41\"", "A"},
    };
    for (const auto& c : cases) EXPECT_EQ(Utils::unquoteString(c.text), c.expected) << c.text;
}

TEST_F(UtilsEscapeTest, EncodeWString) {
    struct Case {
        std::u16string text;
        char quote;
        std::string expected;
    } cases[] = {
        {u"", '"', ""},
        {u"\\", '"', "\\\\"},
        {u"\u00E9", '"', "\\u00E9"},
        {u"\u007F", '"', "\\x7F"},
        {u"\u2192", '"', "\\u2192"},
        {u"\u0080\uFFFF", '"', "\\u0080\\uFFFF"},
        {std::u16string(u"\r\t\n\v\f\b\u0001\u0000", 8), '"', "\\r\\t\\n\\v\\f\\b\\x01\\x00"},
        {u"a\"b'c", '"', "a\\\"b'c"},
        {u"a\"b'c", '\'', "a\"b\\'c"},
        {u"an", 'n', "a\\x6E"},
    };
    for (const auto& c : cases) EXPECT_EQ(Utils::encodeWString(c.text, c.quote), c.expected);
}

TEST_F(UtilsEscapeTest, DecodeWStringStopsAboveSixteenBits) {
    EXPECT_EQ(Utils::decodeWString("a\\u00e9\\u2192"), u"a\u00E9\u2192");
    // Raw UTF-8 in the input is decoded as well as escapes: the two bytes C3 A9 become the one
    // unit 00E9.
    EXPECT_EQ(Utils::decodeWString("\xC3\xA9z"), u"\u00E9z");
    EXPECT_EQ(Utils::decodeWString(""), u"");
    EXPECT_TRUE(logLines().empty());

    // U+1F600 needs four bytes and does not fit one 16-bit unit: the units so far are returned.
    EXPECT_EQ(Utils::decodeWString("ab\xF0\x9F\x98\x80" "cd"), u"ab");
    EXPECT_EQ(loggedCount("ERROR: in "), 1u);
    EXPECT_TRUE(logged("UTF char does not fit in wchar_t"));

    // A sequence cut short at the end yields no unit.
    clearLogLines();
    EXPECT_EQ(Utils::decodeWString("a\xE2\x86"), u"a");
    EXPECT_TRUE(logLines().empty());

    // Wide text written by encodeWString decodes back.
    const std::u16string wide = u"x\u00E9\u2192\uFFFF\u0001\\\"'\n";
    EXPECT_EQ(Utils::decodeWString(Utils::encodeWString(wide)), wide);
}

// The second argument goes in as the number of bytes available and comes back as the number left:
// "AB" goes from 2 to 1. A sequence cut short returns 0 and uses up the remaining bytes, silently.
// A real NUL byte also returns 0, so the result alone does not tell the two apart.
TEST_F(UtilsEscapeTest, Utf8ToUtfReadsOneSequence) {
    struct Case {
        std::string input;
        size_t remaining;
        unsigned long codePoint;
        size_t remainingAfter;
    } cases[] = {
        {"A", 1, 0x41, 0},
        {"AB", 2, 0x41, 1},
        {"\xC3\xA9", 2, 0xE9, 0},
        {"\xC3\xA9!", 3, 0xE9, 1},
        {"\xC3", 1, 0, 0},
        {"\xE2\x86\x92", 3, 0x2192, 0},
        {"\xE2\x86", 2, 0, 0},
        {"\xF0\x9F\x98\x80", 4, 0x1F600, 0},
        {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF, 0},
        {std::string(1, '\0'), 1, 0, 0},
    };
    for (const auto& c : cases) {
        size_t remaining = c.remaining;
        EXPECT_EQ(Utils::UTF8ToUTF(c.input.data(), remaining), c.codePoint) << c.input;
        EXPECT_EQ(remaining, c.remainingAfter) << c.input;
    }
    EXPECT_TRUE(logLines().empty());

    // The length decides, not the data: although a readable byte is there, zero available bytes
    // are reported as an error and give 0.
    size_t none = 0;
    EXPECT_EQ(Utils::UTF8ToUTF("A", none), 0u);
    EXPECT_EQ(none, 0u);
    EXPECT_TRUE(logged("ERROR: in ") && logged("SANITY_CHECK failed: 'utf8Length > 0' evaluates to false"));
}

// The values sit on both sides of each point where one more byte is needed: 0x7F and 0x80, 0x7FF
// and 0x800, 0xFFFF and 0x10000, and the last code point of Unicode.
TEST_F(UtilsEscapeTest, UtfToUtf8AtEveryLengthBoundary) {
    struct Case {
        unsigned long codePoint;
        std::string expected;
    } cases[] = {
        {0x00, std::string(1, '\0')}, {0x7F, "\x7F"},          {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},          {0x800, "\xE0\xA0\x80"}, {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"}, {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utils::UTFToUTF8(c.codePoint), c.expected) << c.codePoint;
        size_t remaining = c.expected.size();
        // Reading the bytes back must return the same code point and use up the whole sequence.
        EXPECT_EQ(Utils::UTF8ToUTF(c.expected.data(), remaining), c.codePoint);
        EXPECT_EQ(remaining, 0u);
    }
}

} // namespace
