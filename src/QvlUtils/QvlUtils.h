// Static text helpers used across the system: formatting, time stamps, trimming, splitting, matching,
// conversions, escapings and encodings.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Qvl {

// Text is a byte string, UTF-8 by convention. Every character class here is ASCII only: bytes 0x80 to
// 0xFF are never letters, digits or white space, and white space is exactly blank, tab, LF and CR.
// Wide text is held in 16-bit units (std::u16string), so a code point above 0xFFFF does not fit.
class Utils {
public:
    // Returned by getters that hand out a constant reference to text and have nothing else to return.
    static const std::string EMPTY_STRING;

    // --- Trimming, splitting, joining -------------------------------------------------------------

    // The text without leading and trailing white space; inner white space stays.
    static std::string trim(const std::string& text);
    // The text with every white-space byte removed.
    static std::string removeWhiteSpace(const std::string& text);
    // True when text begins (ends) with the given part; always true for the empty part.
    static bool startsWith(const std::string& text, const std::string& prefix);
    static bool endsWith(const std::string& text, const std::string& suffix);
    // Every occurrence of `from` replaced by `to`, left to right without overlap; the inserted text is
    // not searched again. An empty `from` leaves the text unchanged.
    static std::string replaceSubStr(const std::string& text, const std::string& from, const std::string& to);
    // The pieces between separators. With skipEmpty, empty pieces are dropped, except that a text
    // without any non-empty piece still gives one empty piece (so the empty text gives one piece).
    static std::vector<std::string> split(const std::string& text, char separator, bool skipEmpty);
    // The lines of the text; CR and LF each end a line, empty lines are dropped.
    static std::vector<std::string> splitLines(const std::string& text);
    // Every element followed by the separator, the last one too; a NUL separator adds nothing.
    static std::string join(const std::vector<std::string>& parts, char separator);
    // Empties a buffer that is used again and again; what it holds past `keptBytes` (after a long text) goes
    // back to the system.
    static void clearBuffer(std::string& buffer, size_t keptBytes = size_t{1} << 20) {
        if (buffer.capacity() > keptBytes) {
            releaseBuffer(buffer);
        } else {
            buffer.clear();
        }
    }
    // Empties the buffer and gives its memory back.
    static void releaseBuffer(std::string& buffer);

    // --- Case -----------------------------------------------------------------------------------

    static std::string toLower(const std::string& text);
    static std::string toUpper(const std::string& text);
    // A copy whose first byte, when it is an ASCII letter, is lower case / upper case / of the other case.
    static std::string firstCharToLower(const std::string& text);
    static std::string firstCharToUpper(const std::string& text);
    static std::string flipFirstCharCase(const std::string& text);

    // --- Character classes and matching ---------------------------------------------------------

    // True for a non-empty text of the digits 0 to 9 only.
    static bool isNumeric(const std::string& text);
    // Letters, '_' and '$' anywhere; digits when position is not 0 (the length of the name read so far).
    static bool isIdentifierChar(char c, size_t position);
    // As isIdentifierChar, and '.' anywhere.
    static bool isDottedIdentifierChar(char c, size_t position);
    // A non-empty text whose every byte passes isDottedIdentifierChar at its position.
    static bool isIdentifierName(const std::string& text);
    // Whole-text match: '*' matches any run of bytes (the empty run too), '?' exactly one byte, every
    // other byte itself, case-sensitively. There is no escape for '*' or '?'.
    static bool isWildCardMatch(const std::string& text, const std::string& pattern);

    // --- Conversions ----------------------------------------------------------------------------

    // The trimmed text as an optionally signed ('+' or '-') decimal number; 0 when it is not one.
    // A value beyond the 64-bit range saturates at INT64_MAX or INT64_MIN.
    static int64_t stringToInt(const std::string& text);
    // The trimmed text as a decimal number with an optional '+'; all bits set when it is not one or
    // when it does not fit in 64 bits.
    static uint64_t stringToUnsigned(const std::string& text);
    // "false", "n", "f" are false and "true", "y", "t" true in any case (the text is not trimmed);
    // any other text is true when stringToInt of it is not 0.
    static bool stringToBool(const std::string& text);

    // --- Formatting and output ------------------------------------------------------------------

    // printf-style formatting; the result holds exactly the formatted characters.
    static std::string stringFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
    // "dump length = N" and then per 16 bytes: the hex pairs, two blanks, the printable bytes.
    static std::string hexDump(const void* data, size_t length);
    // Removes and returns a leading piece of at most `maximum` bytes, cut at the last separator, CR, LF,
    // blank or tab within it (that byte starting the rest); a separator is appended to the piece unless
    // the cut was at a separator. With no such byte the piece is the first maximum - 1 bytes and a
    // separator. Terminal output is written in these pieces.
    static std::string splitOffChunk(std::string& text, char separator, size_t maximum);

    // --- Time and version -----------------------------------------------------------------------

    // The local time as "%d-%m-%Y %H:%M:%S".
    static std::string getTimeStamp();
    // The current time as a Date number of the object model: seconds since 1970-01-01 00:00:00 UTC.
    static int64_t getCurrentOMDate();
    // Nanoseconds of the steady clock since its last whole hour.
    static int64_t getNanosecondsInHour();
    // Breaks seconds since 1970-01-01 00:00:00 UTC down as UTC (year in full, month 1 to 12). False,
    // with an error logged and the outputs untouched, when the value cannot be broken down.
    static bool convertFromOMDate(const int64_t& date, int& year, int& month, int& day, int& hour, int& minute,
                                  int& second);
    // Seconds since 1970 of the given local time (a year up to 1900 counts from 1900); -1 when the
    // time cannot be represented.
    static int64_t convertToOMDate(int year, int month, int day, int hour, int minute, int second);
    // The moment this program was built, in seconds since 1970; 0 with an error when it cannot be read.
    static int64_t getBuildTime();
    // The version text with its decimal digits packed as hexadecimal digits ("0.0.7" gives 7).
    static uint32_t getVersionNumber();
    // The version text, "0.0.7".
    static const char* getVersionText();

    // --- Escapings (wire and storage formats) ---------------------------------------------------

    // Named-pipe escaping with '-': LF as "-n", NUL as "-z", '-' as "--".
    static std::string escapeIPC(const std::string& text);
    static std::string unescapeIPC(const std::string& text);
    // Serializer escaping with '\': every control code, '"', '\'' and '\' get a two-byte code, so an
    // escaped value never holds a line end.
    static std::string escapeSerializer(const std::string& text);
    static std::string unescapeSerializer(const std::string& text);
    // The common escaper and unescaper behind both escapings; a table maps a byte (as unsigned) to its
    // code, or to -1 for none.
    static std::string escape(const std::string& text, char escapeChar, const signed char table[256]);
    static std::string unescape(const std::string& text, char escapeChar, const signed char table[256]);
    // The same, appended to `out` (which must not overlap the text): writers that put many values into one
    // text escape straight into it. The tables must not be null.
    static void appendEscaped(std::string& out, std::string_view text, char escapeChar, const signed char table[256]);
    static void appendUnescaped(std::string& out, std::string_view text, char escapeChar, const signed char table[256]);
    static void appendEscapedSerializer(std::string& out, std::string_view text);
    static void appendUnescapedSerializer(std::string& out, std::string_view text);

    // --- Quoted text and UTF-8 ------------------------------------------------------------------

    // Backslash escapes for quoted text (no surrounding quotes): \b \t \n \v \f \r, "\\", the quote,
    // and \xHH for every other byte outside 0x20 to 0x7E.
    static std::string encodeString(const std::string& text, char quote = '"');
    // The same over 16-bit units, with \uHHHH for units from 0x80.
    static std::string encodeWString(const std::u16string& text, char quote = '"');
    // The quote, the text through encodeString with that quote, the quote.
    static std::string quoteString(const std::string& text, char quote = '"');
    // Undoes the escapes of encodeString; also \uHHHH (written as UTF-8) and \0 with three octal digits.
    static std::string decodeString(const std::string& text);
    // decodeString, then the UTF-8 bytes as 16-bit units; stops with an error at a code point above 0xFFFF.
    static std::u16string decodeWString(const std::string& text);
    // The text between equal first and last bytes, decoded; any other text is returned unchanged.
    static std::string unquoteString(const std::string& text);
    // Reads one UTF-8 sequence and reduces `utf8Length` by the bytes read; 0 for a sequence cut short.
    static unsigned long UTF8ToUTF(const char* utf8, size_t& utf8Length);
    // The UTF-8 bytes of a code point.
    static std::string UTFToUTF8(unsigned long codePoint);

private:
    using EscapeTable = std::array<signed char, 256>;
    // Byte to code and code to byte, -1 for none. Built at compile time, so they are ready before any
    // other static initialiser of the program can use an escaping.
    static const EscapeTable fIPCEscapeTable;
    static const EscapeTable fIPCUnescapeTable;
    static const EscapeTable fSerializerEscapeTable;
    static const EscapeTable fSerializerUnescapeTable;

    static uint32_t sVersionNumber;
};

// A byte inside a UTF-8 sequence, after its first byte.
inline bool isUTF8ContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

} // namespace Qvl
