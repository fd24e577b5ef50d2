// The plain data text read without the parser's nested parses: numbers at hand, and whole texts of plain values
// with their containers kept on an explicit stack.
#include "QvlParser/QvlDataText.h"

#include <charconv>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "QvlNode/QvlOMStored.h"
#include "QvlStream/QvlScriptLexer.h"
#include "QvlTask/QvlLongWork.h"
#include "QvlUtils/QvlNumberScanner.h"
#include "QvlUtils/QvlUtils.h"

namespace Qvl {

namespace {

int byteOf(std::string_view text, size_t index) { return static_cast<unsigned char>(text[index]); }

size_t pastBlanks(std::string_view text, size_t from) {
    while (from < text.size() && ScriptRules::isBlank(byteOf(text, from))) ++from;
    return from;
}

// A decimal fraction at hand: the `integerDigits` digits of `run` (their value `integer`) are followed by a
// '.' and fraction digits, at most 19 digits in all, and by no exponent. A whole value (every fraction digit 0) is
// an Int. Up to 15 digits the value is all the digits divided by 10 to the count of fraction digits: both are exact
// doubles, so the one rounding of the quotient gives the nearest double, as the scanner does; more digits are read
// by the C library's conversion, which rounds as the scanner does. Null when the text has another form (no
// fraction digit, more digits, an exponent).
std::shared_ptr<OMStored> decimalFractionAtHand(std::string_view run, size_t integerDigits, int64_t integer,
                                                size_t& length, bool negative, bool wholeText) {
    constexpr size_t EXACT_DIGITS = 15;
    constexpr size_t MAX_DIGITS = 19;
    size_t end = integerDigits + 1;
    uint64_t digitsValue = static_cast<uint64_t>(integer);
    while (end < run.size() && end - 1 <= MAX_DIGITS && ScriptRules::isDigit(byteOf(run, end))) {
        digitsValue = digitsValue * 10 + static_cast<uint64_t>(byteOf(run, end) - '0');
        ++end;
    }
    const size_t fractionDigits = end - integerDigits - 1;
    if (fractionDigits == 0 || end - 1 > MAX_DIGITS || (end >= run.size() && !wholeText)) return nullptr;
    if (end < run.size() && (run[end] == 'e' || run[end] == 'E' || run[end] == '.')) return nullptr;
    uint64_t power = 1;
    for (size_t k = 0; k < fractionDigits; ++k) power *= 10;
    length = end;
    if (digitsValue % power == 0) {
        const int64_t whole = static_cast<int64_t>(digitsValue / power);
        return OMStored::literalIntFactory(negative ? -whole : whole);
    }
    double value = 0.0;
    if (end - 1 <= EXACT_DIGITS) {
        value = static_cast<double>(digitsValue) / static_cast<double>(power);
    } else {
        std::from_chars(run.data(), run.data() + end, value);
    }
    return OMStored::literalFloatFactory(negative ? -value : value);
}

// The quoted text at `pos` (its opening quote), read as the parser reads a string: a backslash takes the next
// character into the raw text, which is decoded once at the closing quote. A `name` takes the byte 0 as text; a
// value does not (the parser fails on it), nor one past the text cap. `pos` then stands after the closing quote.
bool quotedAt(std::string_view text, size_t& pos, bool name, std::string& decoded) {
    const int quote = byteOf(text, pos);
    size_t at = pos + 1;
    bool escaped = false;
    for (;; ++at) {
        if (at >= text.size()) return false;
        const ScriptRules::InString step = ScriptRules::inString(byteOf(text, at), quote);
        if (step == ScriptRules::InString::CLOSE) break;
        if (step == ScriptRules::InString::BYTE_ZERO && !name) return false;
        if (step == ScriptRules::InString::ESCAPE) {
            escaped = true;
            ++at;
            if (at >= text.size()) return false;
        }
    }
    const std::string_view raw = text.substr(pos + 1, at - pos - 1);
    if (escaped) {
        decoded = Utils::decodeString(std::string(raw));
    } else {
        decoded.assign(raw);
    }
    if (!name && decoded.size() > OMStored::maxTextLength()) return false;
    pos = at + 1;
    return true;
}

// A word of the data text at `pos`, as the value it stands for; null for any other word.
std::shared_ptr<OMStored> wordAt(std::string_view text, size_t& pos) {
    size_t end = pos;
    while (end < text.size() && ScriptRules::isNameChar(byteOf(text, end))) ++end;
    const std::string_view word = text.substr(pos, end - pos);
    std::shared_ptr<OMStored> node;
    if (word == "true" || word == "false") {
        node = OMStored::literalBoolFactory(word == "true");
    } else if (word == "null") {
        node = OMStored::literalNullFactory();
    } else if (word == "undefined") {
        node = OMStored::undefinedFactory();
    } else if (word == "NaN") {
        node = OMStored::nanFactory();
    } else if (word == "error") {
        node = OMStored::errorFactory();
    }
    if (node) pos = end;
    return node;
}

// A value that is no container at `pos`; `pos` then stands after it. Null for anything else.
std::shared_ptr<OMStored> scalarAt(std::string_view text, size_t& pos) {
    const int first = byteOf(text, pos);
    size_t length = 0;
    std::shared_ptr<OMStored> node;
    if (ScriptRules::isQuote(first)) {
        std::string decoded;
        if (!quotedAt(text, pos, false, decoded)) return nullptr;
        return OMStored::literalTextFactory(decoded);
    }
    if (ScriptRules::isDigit(first)) {
        node = DataText::numberAtHand(text.substr(pos), length, false, true);
    } else if (first == '-' && pos + 1 < text.size() && ScriptRules::isDigit(byteOf(text, pos + 1))) {
        node = DataText::numberAtHand(text.substr(pos + 1), length, true, true);
        ++length;
    } else if (ScriptRules::isLetter(first)) {
        return wordAt(text, pos);
    }
    if (node) pos += length;
    return node;
}

// A quoted name, the blanks after it and its ':', and the blanks after that; `pos` then stands at the value.
bool nameAt(std::string_view text, size_t& pos, std::string& name) {
    if (pos >= text.size() || !ScriptRules::isQuote(byteOf(text, pos))) return false;
    if (!quotedAt(text, pos, true, name)) return false;
    pos = pastBlanks(text, pos);
    if (pos >= text.size() || text[pos] != ':') return false;
    pos = pastBlanks(text, pos + 1);
    return true;
}

} // namespace

std::shared_ptr<OMStored> DataText::numberAtHand(std::string_view run, size_t& length, bool negative,
                                                 bool wholeText) {
    // Up to 15 decimal digits with no fraction, exponent or hexadecimal prefix after them: the scan gives the
    // Int of the digits (exact as a double too), which is taken without the scanner.
    constexpr size_t EXACT_DIGITS = 15;
    size_t digits = 0;
    int64_t integer = 0;
    while (digits < run.size() && digits <= EXACT_DIGITS && ScriptRules::isDigit(byteOf(run, digits))) {
        integer = integer * 10 + (byteOf(run, digits) - '0');
        ++digits;
    }
    if (digits <= EXACT_DIGITS && (digits < run.size() || wholeText)) {
        const char next = digits < run.size() ? run[digits] : ' ';
        if (next != '.' && next != 'e' && next != 'E' && next != 'x' && next != 'X') {
            length = digits;
            return OMStored::literalIntFactory(negative ? -integer : integer);
        }
        if (next == '.' && (digits == 1 || byteOf(run, 0) != '0')) {
            if (std::shared_ptr<OMStored> node =
                    decimalFractionAtHand(run, digits, integer, length, negative, wholeText)) {
                return node;
            }
        }
    }
    NumberScanner scanner(OMStored::RADIX_NUMBER, negative);
    size_t i = 0;
    while (i < run.size() && scanner.take(byteOf(run, i))) ++i;
    // The end of the whole text ends the number as the end of a text's stream does.
    if (wholeText && i == run.size()) scanner.take(-1);
    if (!scanner.isComplete()) return nullptr;
    length = i;
    switch (scanner.getKind()) {
    case NumberScanner::Kind::Int:
        return OMStored::literalIntFactory(scanner.getInt());
    case NumberScanner::Kind::Float:
        // Stored as the number state stores a scan: a Float NaN ("0x") stays a Float, and is the NaN value
        // after a minus.
        if (!negative || !std::isnan(scanner.getFloat())) return OMStored::literalFloatFactory(scanner.getFloat());
        break;
    case NumberScanner::Kind::NaN:
        break;
    }
    return OMStored::nanFactory();
}

std::shared_ptr<OMStored> DataText::readPlainValue(std::string_view text, size_t maxLevels) {
    // The containers open around the value being read, innermost last: an Array gathers its elements in
    // `elements` from its first one on and takes them over at its ']'; a Map holds its entries and the name
    // of the one whose value is being read.
    struct Open {
        std::shared_ptr<OMStored> map;
        size_t firstElement = 0;
        std::string name;
    };
    std::vector<Open> open;
    std::vector<OMNodePtr> elements;
    size_t pos = pastBlanks(text, 0);
    for (size_t count = 1;; ++count) {
        // A long text looks for a time-out or a termination now and then, and gives up quietly.
        if (count % LongWork::CHECK_ELEMENTS == 0 && LongWork::mustStop()) return nullptr;
        // A value at `pos`: a container opens, or a scalar is read.
        if (pos >= text.size()) return nullptr;
        std::shared_ptr<OMStored> value;
        const char c = text[pos];
        if (c == '[' || c == '{') {
            if (open.size() >= maxLevels) return nullptr;
            Open opened;
            if (c == '{') {
                opened.map = OMStored::mapFactory();
                if (!opened.map) return nullptr;
            } else {
                opened.firstElement = elements.size();
            }
            pos = pastBlanks(text, pos + 1);
            const char closer = c == '[' ? ']' : '}';
            if (pos < text.size() && text[pos] == closer) {
                ++pos;
                value = opened.map ? opened.map : OMStored::literalArrayFactory(OMArray());
            } else {
                if (opened.map && !nameAt(text, pos, opened.name)) return nullptr;
                open.push_back(std::move(opened));
                continue;
            }
        } else {
            value = scalarAt(text, pos);
            if (!value) return nullptr;
        }
        // The value goes into the container around it; each container that closes after it is the value of the
        // one around that, until one goes on with a next member.
        for (;;) {
            pos = pastBlanks(text, pos);
            if (open.empty()) return pos == text.size() ? value : nullptr;
            Open& top = open.back();
            if (top.map) {
                top.map->getMap()->insert_or_assign(std::move(top.name), std::move(value));
                top.name.clear();
            } else {
                elements.push_back(std::move(value));
            }
            if (pos >= text.size()) return nullptr;
            const char closer = top.map ? '}' : ']';
            if (text[pos] == ',') {
                pos = pastBlanks(text, pos + 1);
                if (pos >= text.size() || text[pos] != closer) {
                    if (top.map && !nameAt(text, pos, top.name)) return nullptr;
                    break;
                }
            } else if (text[pos] != closer) {
                return nullptr;
            }
            ++pos;
            if (top.map) {
                value = std::move(top.map);
            } else {
                const auto first = elements.begin() + static_cast<std::ptrdiff_t>(top.firstElement);
                value = OMStored::literalArrayFactory(
                    OMArray(std::make_move_iterator(first), std::make_move_iterator(elements.end())));
                elements.erase(first, elements.end());
            }
            open.pop_back();
        }
    }
}

bool DataText::leadingInt(std::string_view text, std::string_view name, int64_t& value) {
    size_t pos = pastBlanks(text, 0);
    if (pos >= text.size() || text[pos] != '{') return false;
    pos = pastBlanks(text, pos + 1);
    std::string member;
    while (nameAt(text, pos, member)) {
        if (pos >= text.size() || text[pos] == '[' || text[pos] == '{') return false;
        const std::shared_ptr<OMStored> scalar = scalarAt(text, pos);
        if (!scalar) return false;
        pos = pastBlanks(text, pos);
        if (pos >= text.size() || (text[pos] != ',' && text[pos] != '}')) return false;
        if (member == name) {
            if (scalar->getType() != OMType::Int) return false;
            value = scalar->getInt();
            return true;
        }
        if (text[pos] == '}') return false;
        pos = pastBlanks(text, pos + 1);
    }
    return false;
}

} // namespace Qvl
