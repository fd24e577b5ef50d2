// The escapings that named pipes and the serializer put on the wire and on disk, the backslash encoding of
// quoted text with its decoder, and the UTF-8 conversions.
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "QvlLogger/QvlCheck.h"
#include "QvlUtils/QvlUtils.h"

namespace Qvl {

namespace {

// One entry of an escaping: the byte and the code character written after the escape character.
struct CodePair {
    unsigned char byte;
    char code;
};

// Named pipes: escape character '-'. A message text then holds no LF and no NUL.
constexpr CodePair kIPCCodes[] = {{0x0A, 'n'}, {0x00, 'z'}, {0x2D, '-'}};

// Serializer: escape character '\'. Every control code has a code of this system's own alphabet (not
// that of encodeString: 0x07 is 'b', 0x08 is '<'), so an escaped value never holds a line end.
constexpr CodePair kSerializerCodes[] = {
    {0x00, 'z'}, {0x01, 'S'}, {0x02, 's'}, {0x03, 'e'}, {0x04, 'E'}, {0x05, 'T'}, {0x06, 'A'}, {0x07, 'b'},
    {0x08, '<'}, {0x09, 't'}, {0x0A, 'n'}, {0x0B, 'V'}, {0x0C, 'f'}, {0x0D, 'r'}, {0x0E, 'O'}, {0x0F, 'I'},
    {0x10, 'L'}, {0x11, '1'}, {0x12, '2'}, {0x13, '3'}, {0x14, '4'}, {0x15, 'K'}, {0x16, 'Y'}, {0x17, 'P'},
    {0x18, 'D'}, {0x19, 'R'}, {0x1A, 'C'}, {0x1B, '!'}, {0x1C, 'U'}, {0x1D, 'F'}, {0x1E, 'W'}, {0x1F, 'X'},
    {0x22, '"'}, {0x27, '\''}, {0x5C, '\\'}};

using EscapeTable = std::array<signed char, 256>;

template <size_t N>
constexpr EscapeTable buildEscapeTable(const CodePair (&pairs)[N]) {
    EscapeTable table{};
    for (signed char& entry : table) entry = -1;
    for (const CodePair& pair : pairs) table[pair.byte] = static_cast<signed char>(pair.code);
    return table;
}

template <size_t N>
constexpr EscapeTable buildUnescapeTable(const CodePair (&pairs)[N]) {
    EscapeTable table{};
    for (signed char& entry : table) entry = -1;
    for (const CodePair& pair : pairs) table[static_cast<unsigned char>(pair.code)] = static_cast<signed char>(pair.byte);
    return table;
}

// Each unescape table must be the exact inverse of its escape table: no code used twice, no byte twice.
template <size_t N>
constexpr bool isExactInverse(const CodePair (&pairs)[N]) {
    const EscapeTable escapes = buildEscapeTable(pairs);
    const EscapeTable unescapes = buildUnescapeTable(pairs);
    size_t coded = 0;
    for (size_t byte = 0; byte < 256; ++byte) {
        if (escapes[byte] == -1) continue;
        ++coded;
        if (unescapes[static_cast<unsigned char>(escapes[byte])] != static_cast<signed char>(byte)) return false;
    }
    return coded == N;
}
static_assert(isExactInverse(kIPCCodes));
static_assert(isExactInverse(kSerializerCodes));

// Eight bytes at a time: true when one of the bytes of `word` may need a serializer escape (a control
// code below 0x20, '"', '\'' or '\\'). Never false for such a byte; a borrow may make it true for a
// plain byte next to one, which the byte-wise scan that follows sorts out.
constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighBits = 0x8080808080808080ull;
constexpr bool hasByteBelow(uint64_t word, uint8_t bound) { return ((word - kOnes * bound) & ~word & kHighBits) != 0; }
constexpr bool hasByte(uint64_t word, uint8_t byte) { return hasByteBelow(word ^ (kOnes * byte), 1); }
constexpr bool mayNeedSerializerEscape(uint64_t word) {
    return hasByteBelow(word, 0x20) || hasByte(word, 0x22) || hasByte(word, 0x27) || hasByte(word, 0x5C);
}

// Every byte the serializer escapes is seen by the word test, at every place in the word.
constexpr bool wordTestSeesEveryCodedByte() {
    for (const CodePair& pair : kSerializerCodes) {
        for (int shift = 0; shift < 64; shift += 8) {
            const uint64_t plain = kOnes * 'a';
            const uint64_t word = (plain & ~(uint64_t{0xFF} << shift)) | (uint64_t{pair.byte} << shift);
            if (!mayNeedSerializerEscape(word)) return false;
        }
    }
    return !mayNeedSerializerEscape(kOnes * 'a') && !mayNeedSerializerEscape(kOnes * 0xFF);
}
static_assert(wordTestSeesEveryCodedByte());

// The first byte from `next` on that the serializer escapes, or `end`: sixteen bytes at a time where the
// processor has the vector instructions, else eight, the rest byte by byte through the table.
const char* serializerPlainRunEnd(const char* next, const char* end, const signed char table[256]) {
#if defined(__SSE2__)
    // The bytes the table codes are exactly those below 0x20 and the three quote-like ones (checked below).
    const __m128i lastControl = _mm_set1_epi8(0x1F);
    const __m128i doubleQuote = _mm_set1_epi8(0x22);
    const __m128i singleQuote = _mm_set1_epi8(0x27);
    const __m128i backslash = _mm_set1_epi8(0x5C);
    for (; end - next >= 16; next += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(next));
        // A byte is at most 0x1F exactly when the unsigned minimum of it and 0x1F is the byte itself.
        const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(bytes, lastControl), bytes);
        const __m128i quotes = _mm_or_si128(_mm_cmpeq_epi8(bytes, doubleQuote), _mm_cmpeq_epi8(bytes, singleQuote));
        const __m128i quoted = _mm_or_si128(quotes, _mm_cmpeq_epi8(bytes, backslash));
        const int found = _mm_movemask_epi8(_mm_or_si128(control, quoted));
        if (found != 0) return next + __builtin_ctz(static_cast<unsigned>(found));
    }
#endif
    for (uint64_t word = 0; end - next >= 8; next += 8) {
        std::memcpy(&word, next, sizeof word);
        if (mayNeedSerializerEscape(word)) break;
    }
    while (next != end && table[static_cast<unsigned char>(*next)] == -1) ++next;
    return next;
}

// The bytes the serializer codes are those below 0x20, '"', '\'' and '\\', as the vector scan assumes.
constexpr bool serializerCodesAreControlsAndQuotes() {
    for (const CodePair& pair : kSerializerCodes) {
        if (pair.byte >= 0x20 && pair.byte != 0x22 && pair.byte != 0x27 && pair.byte != 0x5C) return false;
    }
    return std::size(kSerializerCodes) == 0x20 + 3;
}
static_assert(serializerCodesAreControlsAndQuotes());

const char kUpperHexDigits[] = "0123456789ABCDEF";

void appendHexByte(std::string& out, unsigned value) {
    out += '\\';
    out += 'x';
    out += kUpperHexDigits[(value >> 4) & 0x0F];
    out += kUpperHexDigits[value & 0x0F];
}

// The backslash escape of the six control codes that have a letter; 0 for any other byte.
char controlEscapeLetter(unsigned value) {
    switch (value) {
        case 0x08: return 'b';
        case 0x09: return 't';
        case 0x0A: return 'n';
        case 0x0B: return 'v';
        case 0x0C: return 'f';
        case 0x0D: return 'r';
        default: return 0;
    }
}

// Characters that decodeString reads as the start of a special escape after a backslash. A quote that
// is one of them cannot be written as backslash and quote without changing its meaning.
bool hasEscapeMeaning(char c) { return c != '\0' && std::strchr("tbfvrnxu0", c) != nullptr; }

// Appends the escape of a byte equal to the quote.
void appendQuote(std::string& out, char quote) {
    if (hasEscapeMeaning(quote)) {
        appendHexByte(out, static_cast<unsigned char>(quote));
    } else {
        out += '\\';
        out += quote;
    }
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

int octalValue(char c) { return (c >= '0' && c <= '7') ? c - '0' : -1; }

// The length of the UTF-8 sequence that begins with this lead byte.
size_t sequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    return 4;
}

} // namespace

constinit const Utils::EscapeTable Utils::fIPCEscapeTable = buildEscapeTable(kIPCCodes);
constinit const Utils::EscapeTable Utils::fIPCUnescapeTable = buildUnescapeTable(kIPCCodes);
constinit const Utils::EscapeTable Utils::fSerializerEscapeTable = buildEscapeTable(kSerializerCodes);
constinit const Utils::EscapeTable Utils::fSerializerUnescapeTable = buildUnescapeTable(kSerializerCodes);

// --- Escapings ----------------------------------------------------------------------------------------

std::string Utils::escapeIPC(const std::string& text) { return escape(text, '-', fIPCEscapeTable.data()); }

std::string Utils::unescapeIPC(const std::string& text) { return unescape(text, '-', fIPCUnescapeTable.data()); }

std::string Utils::escapeSerializer(const std::string& text) {
    std::string result;
    result.reserve(text.size() + text.size() / 8 + 2);
    appendEscapedSerializer(result, text);
    return result;
}

std::string Utils::unescapeSerializer(const std::string& text) {
    return unescape(text, '\\', fSerializerUnescapeTable.data());
}

std::string Utils::escape(const std::string& text, char escapeChar, const signed char table[256]) {
    std::string result;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(table != nullptr);
        result.reserve(text.size() + text.size() / 8 + 2);
        appendEscaped(result, text, escapeChar, table);
    QVL_BLOCK_END
    return result;
}

std::string Utils::unescape(const std::string& text, char escapeChar, const signed char table[256]) {
    std::string result;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(table != nullptr);
        result.reserve(text.size());
        appendUnescaped(result, text, escapeChar, table);
    QVL_BLOCK_END
    return result;
}

namespace {

// Appends `text` escaped: runs of bytes written as they are, found by `plainRunEnd`, are copied whole.
template <typename PlainRunEnd>
void appendEscapedRuns(std::string& out, std::string_view text, char escapeChar, const signed char table[256],
                       PlainRunEnd plainRunEnd) {
    const char* next = text.data();
    const char* const end = next + text.size();
    while (next != end) {
        const char* const run = next;
        next = plainRunEnd(next, end);
        out.append(run, static_cast<size_t>(next - run));
        if (next == end) break;
        const signed char code = table[static_cast<unsigned char>(*next)];
        // An escape character without a code of its own is doubled.
        const char pair[2] = {escapeChar, code != -1 ? static_cast<char>(code) : *next};
        out.append(pair, 2);
        ++next;
    }
}

} // namespace

void Utils::appendEscaped(std::string& out, std::string_view text, char escapeChar, const signed char table[256]) {
    // When the escape character has a code of its own, the table alone decides.
    const bool escapeCharHasCode = table[static_cast<unsigned char>(escapeChar)] != -1;
    appendEscapedRuns(out, text, escapeChar, table, [&](const char* next, const char* end) {
        while (next != end && table[static_cast<unsigned char>(*next)] == -1 && (escapeCharHasCode || *next != escapeChar)) {
            ++next;
        }
        return next;
    });
}

void Utils::appendEscapedSerializer(std::string& out, std::string_view text) {
    const signed char* table = fSerializerEscapeTable.data();
    appendEscapedRuns(out, text, '\\', table,
                      [table](const char* next, const char* end) { return serializerPlainRunEnd(next, end, table); });
}

void Utils::appendUnescapedSerializer(std::string& out, std::string_view text) {
    appendUnescaped(out, text, '\\', fSerializerUnescapeTable.data());
}

void Utils::appendUnescaped(std::string& out, std::string_view text, char escapeChar, const signed char table[256]) {
    const char* next = text.data();
    const char* const end = next + text.size();
    while (next != end) {
        const char* const found =
            static_cast<const char*>(std::memchr(next, static_cast<unsigned char>(escapeChar), static_cast<size_t>(end - next)));
        if (found == nullptr) {
            out.append(next, static_cast<size_t>(end - next));
            break;
        }
        out.append(next, static_cast<size_t>(found - next));
        next = found + 1;
        // A lone escape character at the end writes nothing.
        if (next == end) break;
        // An unknown code (the escape character itself included) stands for itself.
        const signed char byte = table[static_cast<unsigned char>(*next)];
        out += byte != -1 ? static_cast<char>(byte) : *next;
        ++next;
    }
}

// --- Quoted text ----------------------------------------------------------------------------------------

std::string Utils::encodeString(const std::string& text, char quote) {
    std::string result;
    result.reserve(text.size() + 2);
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (const char letter = controlEscapeLetter(byte)) {
            result += '\\';
            result += letter;
        } else if (c == '\\') {
            result += "\\\\";
        } else if (c == quote) {
            appendQuote(result, quote);
        } else if (byte >= 0x20 && byte <= 0x7E) {
            result += c;
        } else {
            appendHexByte(result, byte);
        }
    }
    return result;
}

std::string Utils::encodeWString(const std::u16string& text, char quote) {
    const char16_t quoteUnit = static_cast<unsigned char>(quote);
    std::string result;
    result.reserve(text.size() + 2);
    for (const char16_t unit : text) {
        if (const char letter = controlEscapeLetter(unit)) {
            result += '\\';
            result += letter;
        } else if (unit == u'\\') {
            result += "\\\\";
        } else if (unit == quoteUnit) {
            appendQuote(result, quote);
        } else if (unit >= 0x20 && unit <= 0x7E) {
            result += static_cast<char>(unit);
        } else if (unit >= 0x80) {
            result += "\\u";
            result += kUpperHexDigits[(unit >> 12) & 0x0F];
            result += kUpperHexDigits[(unit >> 8) & 0x0F];
            result += kUpperHexDigits[(unit >> 4) & 0x0F];
            result += kUpperHexDigits[unit & 0x0F];
        } else {
            appendHexByte(result, unit);
        }
    }
    return result;
}

std::string Utils::quoteString(const std::string& text, char quote) {
    std::string result(1, quote);
    result += encodeString(text, quote);
    result += quote;
    return result;
}

// A numeric escape that is interrupted by a byte that is not a digit of its kind, or cut off by the end
// of the text, is passed through as written (backslash, letter, digits so far); the interrupting byte is
// then read afresh. A backslash at the very end is passed through as well.
std::string Utils::decodeString(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    const size_t size = text.size();
    size_t i = 0;
    while (i < size) {
        const char c = text[i];
        if (c != '\\') {
            result += c;
            ++i;
            continue;
        }
        if (i + 1 == size) {
            result += c;
            break;
        }
        const char kind = text[i + 1];
        size_t digitsWanted = 0;
        unsigned base = 16;
        switch (kind) {
            case 't': result += '\t'; break;
            case 'b': result += '\b'; break;
            case 'f': result += '\f'; break;
            case 'v': result += '\v'; break;
            case 'r': result += '\r'; break;
            case 'n': result += '\n'; break;
            case 'x': digitsWanted = 2; break;
            case 'u': digitsWanted = 4; break;
            case '0': digitsWanted = 3; base = 8; break;
            default: result += kind; break;
        }
        if (digitsWanted == 0) {
            i += 2;
            continue;
        }
        const size_t digitsBegin = i + 2;
        unsigned long value = 0;
        size_t digits = 0;
        while (digits < digitsWanted && digitsBegin + digits < size) {
            const char d = text[digitsBegin + digits];
            const int digit = base == 16 ? hexValue(d) : octalValue(d);
            if (digit < 0) break;
            value = value * base + static_cast<unsigned long>(digit);
            ++digits;
        }
        if (digits < digitsWanted) {
            result.append(text, i, 2 + digits);
        } else if (kind == 'u' && value >= 0x80) {
            result += UTFToUTF8(value);
        } else {
            result += static_cast<char>(static_cast<unsigned char>(value & 0xFF));
        }
        i = digitsBegin + digits;
    }
    return result;
}

std::u16string Utils::decodeWString(const std::string& text) {
    const std::string bytes = decodeString(text);
    std::u16string result;
    result.reserve(bytes.size());
    const char* next = bytes.data();
    size_t remaining = bytes.size();
    while (remaining > 0) {
        // A sequence cut short by the end of the text yields no unit.
        if (sequenceLength(static_cast<unsigned char>(*next)) > remaining) break;
        const size_t before = remaining;
        const unsigned long codePoint = UTF8ToUTF(next, remaining);
        if (codePoint > 0xFFFF) {
            LOG_ERROR("UTF char does not fit in wchar_t");
            break;
        }
        result += static_cast<char16_t>(codePoint);
        next += before - remaining;
    }
    return result;
}

std::string Utils::unquoteString(const std::string& text) {
    if (text.size() < 2 || text.front() != text.back()) return text;
    return decodeString(text.substr(1, text.size() - 2));
}

// --- UTF-8 ----------------------------------------------------------------------------------------------

// Continuation bytes are taken as they come; only their low six bits count.
unsigned long Utils::UTF8ToUTF(const char* utf8, size_t& utf8Length) {
    unsigned long retVal = 0;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(utf8Length > 0);
        SANITY_CHECK(utf8 != nullptr);
        const auto* bytes = reinterpret_cast<const unsigned char*>(utf8);
        const unsigned char lead = bytes[0];
        --utf8Length;
        const size_t length = sequenceLength(lead);
        static const unsigned char kLeadMasks[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
        unsigned long codePoint = lead & kLeadMasks[length];
        for (size_t k = 1; k < length; ++k) {
            // Cut short: the bytes read so far stay consumed and the result is 0.
            if (utf8Length == 0) QVL_LEAVE
            codePoint = codePoint << 6 | (bytes[k] & 0x3Fu);
            --utf8Length;
        }
        QVL_LEAVE_IF_LEFT
        retVal = codePoint;
    QVL_BLOCK_END
    return retVal;
}

std::string Utils::UTFToUTF8(unsigned long codePoint) {
    std::string result;
    if (codePoint < 0x80) {
        result += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        result += static_cast<char>(0xC0 + ((codePoint >> 6) & 0x1F));
        result += static_cast<char>(0x80 + (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        result += static_cast<char>(0xE0 + ((codePoint >> 12) & 0x0F));
        result += static_cast<char>(0x80 + ((codePoint >> 6) & 0x3F));
        result += static_cast<char>(0x80 + (codePoint & 0x3F));
    } else {
        result += static_cast<char>(0xF0 + ((codePoint >> 18) & 0x07));
        result += static_cast<char>(0x80 + ((codePoint >> 12) & 0x3F));
        result += static_cast<char>(0x80 + ((codePoint >> 6) & 0x3F));
        result += static_cast<char>(0x80 + (codePoint & 0x3F));
    }
    return result;
}

} // namespace Qvl
