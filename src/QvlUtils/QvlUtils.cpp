// Static text helpers: trimming, splitting, matching, conversions, formatting, terminal pieces, time and
// version. The escapings and encodings live in QvlUtilsEscape.cpp.
#include "QvlUtils/QvlUtils.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "QvlLogger/QvlCheck.h"
#include "QvlPlatform/QvlPlatformTime.h"

namespace Qvl {

namespace {

inline bool isWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool isLowerLetter(char c) { return c >= 'a' && c <= 'z'; }
constexpr bool isUpperLetter(char c) { return c >= 'A' && c <= 'Z'; }
inline char lowerOf(char c) { return isUpperLetter(c) ? static_cast<char>(c - 'A' + 'a') : c; }
inline char upperOf(char c) { return isLowerLetter(c) ? static_cast<char>(c - 'a' + 'A') : c; }

// True when the ASCII lower-case form of text equals the lower-case word, compared without a copy.
bool equalsLower(const std::string& text, const char* word) {
    size_t i = 0;
    for (; i < text.size(); ++i) {
        if (word[i] == '\0' || lowerOf(text[i]) != word[i]) return false;
    }
    return word[i] == '\0';
}

// The bounds [begin, end) of the text without leading and trailing white space.
void trimBounds(const std::string& text, size_t& begin, size_t& end) {
    begin = 0;
    end = text.size();
    while (begin < end && isWhiteSpace(text[begin])) ++begin;
    while (end > begin && isWhiteSpace(text[end - 1])) --end;
}

// Parses text[begin, end) as decimal digits. False when the range is empty or holds a non-digit;
// `overflow` is set when the value does not fit in 64 bits (value then holds UINT64_MAX).
bool parseDigits(const std::string& text, size_t begin, size_t end, uint64_t& value, bool& overflow) {
    value = 0;
    overflow = false;
    if (begin >= end) return false;
    for (size_t i = begin; i < end; ++i) {
        const char c = text[i];
        if (!isDigit(c)) return false;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        if (!overflow) {
            if (value > (UINT64_MAX - digit) / 10) {
                overflow = true;
                value = UINT64_MAX;
            } else {
                value = value * 10 + digit;
            }
        }
    }
    return true;
}

const char* const kVersionText = "0.0.7";
const int64_t kNanosecondsPerHour = 3600000000000LL;

} // namespace

const std::string Utils::EMPTY_STRING;
uint32_t Utils::sVersionNumber = 0;

// --- Trimming, splitting, joining ---------------------------------------------------------------------

std::string Utils::trim(const std::string& text) {
    size_t begin = 0;
    size_t end = 0;
    trimBounds(text, begin, end);
    return text.substr(begin, end - begin);
}

std::string Utils::removeWhiteSpace(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    for (char c : text) {
        if (!isWhiteSpace(c)) result += c;
    }
    return result;
}

bool Utils::startsWith(const std::string& text, const std::string& prefix) {
    return prefix.size() <= text.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool Utils::endsWith(const std::string& text, const std::string& suffix) {
    return suffix.size() <= text.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string Utils::replaceSubStr(const std::string& text, const std::string& from, const std::string& to) {
    if (from.empty()) return text;
    size_t found = text.find(from);
    if (found == std::string::npos) return text;
    std::string result;
    result.reserve(text.size());
    size_t done = 0;
    while (found != std::string::npos) {
        result.append(text, done, found - done);
        result += to;
        done = found + from.size();
        found = text.find(from, done);
    }
    result.append(text, done, std::string::npos);
    return result;
}

std::vector<std::string> Utils::split(const std::string& text, char separator, bool skipEmpty) {
    std::vector<std::string> result;
    result.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), separator)) + 1);
    const char* piece = text.data();
    const char* const end = piece + text.size();
    for (;;) {
        const void* found = std::memchr(piece, static_cast<unsigned char>(separator), static_cast<size_t>(end - piece));
        const char* const pieceEnd = found ? static_cast<const char*>(found) : end;
        const size_t pieceLength = static_cast<size_t>(pieceEnd - piece);
        // A final empty piece is kept without skipEmpty, and with it only when nothing else was found.
        const bool keep = !skipEmpty || pieceLength > 0 || (!found && result.empty());
        if (keep) result.emplace_back(piece, pieceLength);
        if (!found) break;
        piece = pieceEnd + 1;
    }
    return result;
}

std::vector<std::string> Utils::splitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t lineBegin = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != '\n' && text[i] != '\r') continue;
        if (i > lineBegin) lines.emplace_back(text, lineBegin, i - lineBegin);
        lineBegin = i + 1;
    }
    return lines;
}

std::string Utils::join(const std::vector<std::string>& parts, char separator) {
    std::string result;
    for (const std::string& part : parts) {
        result += part;
        if (separator != '\0') result += separator;
    }
    return result;
}

void Utils::releaseBuffer(std::string& buffer) { std::string().swap(buffer); }

// --- Case ---------------------------------------------------------------------------------------------

std::string Utils::toLower(const std::string& text) {
    std::string result(text);
    for (char& c : result) c = lowerOf(c);
    return result;
}

std::string Utils::toUpper(const std::string& text) {
    std::string result(text);
    for (char& c : result) c = upperOf(c);
    return result;
}

std::string Utils::firstCharToLower(const std::string& text) {
    std::string result(text);
    if (!result.empty()) result[0] = lowerOf(result[0]);
    return result;
}

std::string Utils::firstCharToUpper(const std::string& text) {
    std::string result(text);
    if (!result.empty()) result[0] = upperOf(result[0]);
    return result;
}

std::string Utils::flipFirstCharCase(const std::string& text) {
    std::string result(text);
    if (!result.empty()) result[0] = isLowerLetter(result[0]) ? upperOf(result[0]) : lowerOf(result[0]);
    return result;
}

// --- Character classes and matching -------------------------------------------------------------------

bool Utils::isNumeric(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (!isDigit(c)) return false;
    }
    return true;
}

bool Utils::isIdentifierChar(char c, size_t position) {
    return isLowerLetter(c) || isUpperLetter(c) || c == '_' || c == '$' || (position != 0 && isDigit(c));
}

bool Utils::isDottedIdentifierChar(char c, size_t position) { return c == '.' || isIdentifierChar(c, position); }

namespace {

// The bytes isDottedIdentifierChar takes after the first position, one flag a byte: names are checked on every
// message that carries one, so a byte costs one load.
struct DottedIdentifierBytes {
    bool after[256] = {};
    constexpr DottedIdentifierBytes() {
        for (int c = 0; c < 256; ++c) {
            const char byte = static_cast<char>(c);
            after[c] = byte == '.' || isLowerLetter(byte) || isUpperLetter(byte) || byte == '_' || byte == '$' ||
                       isDigit(byte);
        }
    }
};
constexpr DottedIdentifierBytes kDottedIdentifierBytes;

} // namespace

bool Utils::isIdentifierName(const std::string& text) {
    if (text.empty() || !isDottedIdentifierChar(text[0], 0)) return false;
    for (size_t i = 1; i < text.size(); ++i) {
        if (!kDottedIdentifierBytes.after[static_cast<unsigned char>(text[i])]) return false;
    }
    return true;
}

// Only the most recent star needs to be retried: whatever an earlier star could absorb beyond its
// current run, the later star can absorb as well. So one resume point is enough, and the match costs at
// most text length times pattern length steps even for patterns with many stars.
bool Utils::isWildCardMatch(const std::string& text, const std::string& pattern) {
    size_t t = 0;
    size_t p = 0;
    size_t starPattern = std::string::npos; // pattern position just after the last star met
    size_t starText = 0;                    // text position that star is absorbing up to
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            ++p;
            starPattern = p;
            starText = t;
        } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (starPattern != std::string::npos) {
            // The star absorbs one more byte and matching resumes right after it.
            ++starText;
            t = starText;
            p = starPattern;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

// --- Conversions --------------------------------------------------------------------------------------

int64_t Utils::stringToInt(const std::string& text) {
    size_t begin = 0;
    size_t end = 0;
    trimBounds(text, begin, end);
    if (begin == end) return 0;
    const char first = text[begin];
    if (first == '-' || first == '+') ++begin;
    uint64_t magnitude = 0;
    bool overflow = false;
    if (!parseDigits(text, begin, end, magnitude, overflow)) return 0;
    // Out of range saturates; INT64_MIN's magnitude is one more than INT64_MAX.
    if (first == '-') {
        const uint64_t minMagnitude = static_cast<uint64_t>(INT64_MAX) + 1;
        if (overflow || magnitude >= minMagnitude) return INT64_MIN;
        return -static_cast<int64_t>(magnitude);
    }
    if (overflow || magnitude > static_cast<uint64_t>(INT64_MAX)) return INT64_MAX;
    return static_cast<int64_t>(magnitude);
}

uint64_t Utils::stringToUnsigned(const std::string& text) {
    size_t begin = 0;
    size_t end = 0;
    trimBounds(text, begin, end);
    if (begin == end) return UINT64_MAX;
    if (text[begin] == '+') ++begin;
    uint64_t value = 0;
    bool overflow = false;
    if (!parseDigits(text, begin, end, value, overflow) || overflow) return UINT64_MAX;
    return value;
}

bool Utils::stringToBool(const std::string& text) {
    if (equalsLower(text, "false") || equalsLower(text, "n") || equalsLower(text, "f")) return false;
    if (equalsLower(text, "true") || equalsLower(text, "y") || equalsLower(text, "t")) return true;
    return stringToInt(text) != 0;
}

// --- Formatting and output ----------------------------------------------------------------------------

std::string Utils::stringFormat(const char* format, ...) {
    std::string result;
    if (format == nullptr) return result;
    va_list args;
    va_start(args, format);
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length > 0) {
        result.resize(static_cast<size_t>(length) + 1);
        std::vsnprintf(result.data(), result.size(), format, args);
        result.resize(static_cast<size_t>(length));
    }
    va_end(args);
    return result;
}

std::string Utils::hexDump(const void* data, size_t length) {
    static const char kHexDigits[] = "0123456789ABCDEF";
    std::string result = "dump length = " + std::to_string(length) + "\n";
    if (data == nullptr) return result;
    const auto* bytes = static_cast<const unsigned char*>(data);
    result.reserve(result.size() + (length + 15) / 16 * 51);
    for (size_t lineStart = 0; lineStart < length; lineStart += 16) {
        for (size_t i = lineStart; i < lineStart + 16; ++i) {
            if (i < length) {
                result += kHexDigits[bytes[i] >> 4];
                result += kHexDigits[bytes[i] & 0x0F];
            } else {
                result += "  ";
            }
        }
        result += "  ";
        for (size_t i = lineStart; i < lineStart + 16; ++i) {
            if (i < length) result += (bytes[i] >= 0x20 && bytes[i] <= 0x7E) ? static_cast<char>(bytes[i]) : '.';
            else result += ' ';
        }
        result += '\n';
    }
    return result;
}

std::string Utils::splitOffChunk(std::string& text, char separator, size_t maximum) {
    std::string piece;
    if (maximum < 2 || text.size() < maximum) {
        piece.swap(text);
        return piece;
    }
    size_t i = maximum - 1;
    while (i > 0 && text[i] != separator && !isWhiteSpace(text[i])) --i;
    if (i > 0) {
        // Cut just before the break byte, which starts the rest.
        piece.assign(text, 0, i);
        if (text[i] != separator) piece += separator;
        text.erase(0, i);
    } else {
        // No break byte: a forced cut that leaves room for the separator.
        piece.assign(text, 0, maximum - 1);
        piece += separator;
        text.erase(0, maximum - 1);
    }
    return piece;
}

// --- Time and version ---------------------------------------------------------------------------------

std::string Utils::getTimeStamp() {
    std::tm local{};
    if (!Platform::toLocalTime(Platform::nowSeconds(), local)) return std::string();
    return Platform::formatTime("%d-%m-%Y %H:%M:%S", local);
}

int64_t Utils::getCurrentOMDate() { return Platform::nowSeconds(); }

int64_t Utils::getNanosecondsInHour() {
    const auto sinceEpoch = std::chrono::steady_clock::now().time_since_epoch();
    const int64_t nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch).count();
    const int64_t inHour = nanoseconds % kNanosecondsPerHour;
    return inHour < 0 ? inHour + kNanosecondsPerHour : inHour;
}

bool Utils::convertFromOMDate(const int64_t& date, int& year, int& month, int& day, int& hour, int& minute,
                              int& second) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        std::tm tm{};
        SANITY_CHECK(nullptr != Platform::gmtime_r(&date, &tm));
        // The full year must fit in an int as well as the count from 1900 does.
        SANITY_CHECK(tm.tm_year <= INT_MAX - 1900);
        year = tm.tm_year + 1900;
        month = tm.tm_mon + 1;
        day = tm.tm_mday;
        hour = tm.tm_hour;
        minute = tm.tm_min;
        second = tm.tm_sec;
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

int64_t Utils::convertToOMDate(int year, int month, int day, int hour, int minute, int second) {
    // month - 1 must not underflow; no such time can be represented anyway.
    if (month == INT_MIN) return -1;
    std::tm tm{};
    tm.tm_year = year > 1900 ? year - 1900 : year;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = 0;
    return Platform::fromLocalTime(tm);
}

int64_t Utils::getBuildTime() {
    int64_t retVal = 0;
    QVL_BLOCK_BEGIN
        static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
        const std::vector<std::string> dateParts = split(__DATE__, ' ', true);
        SANITY_CHECK(dateParts.size() == 3);
        const char* monthPos = std::strstr(kMonths, dateParts[0].c_str());
        SANITY_CHECK(monthPos);
        const int month = static_cast<int>((monthPos - kMonths) / 3 + 1);
        // The compiler writes small numbers of at most four digits, so they fit an int.
        const int day = static_cast<int>(stringToInt(dateParts[1]));
        const int year = static_cast<int>(stringToInt(dateParts[2]));
        const std::vector<std::string> timeParts = split(__TIME__, ':', false);
        SANITY_CHECK(timeParts.size() == 3);
        const int hour = static_cast<int>(stringToInt(timeParts[0]));
        const int minute = static_cast<int>(stringToInt(timeParts[1]));
        const int second = static_cast<int>(stringToInt(timeParts[2]));
        retVal = convertToOMDate(year, month, day, hour, minute, second);
    QVL_BLOCK_END
    return retVal;
}

const char* Utils::getVersionText() { return kVersionText; }

uint32_t Utils::getVersionNumber() {
    if (sVersionNumber == 0) {
        uint32_t value = 0;
        for (const char* c = kVersionText; *c != '\0'; ++c) {
            if (isDigit(*c)) value = value << 4 | static_cast<uint32_t>(*c - '0');
        }
        sVersionNumber = value;
    }
    return sVersionNumber;
}

} // namespace Qvl
