// The number scanner: its state machine over one character at a time, the significant digits it keeps, and
// the result rule that chooses Int or Float and rounds to the nearest double.
#include "QvlUtils/QvlNumberScanner.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string_view>
#include <system_error>
#include <vector>

#include "QvlLogger/QvlLogger.h"

namespace Qvl {

namespace {

bool isDecimalDigit(int c) { return c >= '0' && c <= '9'; }

bool isScanBlank(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

constexpr char DIGIT_CHARACTERS[] = "0123456789abcdefghijklmnopqrstuvwxyz";

// 2^63, the magnitude of the least Int.
constexpr uint64_t INT_MIN_MAGNITUDE = uint64_t{1} << 63;

// The powers of ten that are exact doubles.
constexpr double EXACT_POWERS_OF_TEN[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                          1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int64_t MAX_EXACT_POWER_OF_TEN = 22;
// Integers up to 2^53 are exact doubles.
constexpr uint64_t MAX_EXACT_INTEGER = uint64_t{1} << 53;
// Past this power of ten, every kept digit string is an infinity or a zero: the conversion is given at most
// this one.
constexpr int64_t MAX_WRITTEN_EXPONENT = 99999;

// value * radix^count + digit in 64 bits; false when it does not fit.
bool appendInRadix(uint64_t& value, uint64_t radix, uint64_t count, uint64_t digit) {
    uint64_t result = value;
    for (uint64_t i = 0; i < count; ++i) {
        if (__builtin_mul_overflow(result, radix, &result)) return false;
    }
    if (__builtin_add_overflow(result, digit, &result)) return false;
    value = result;
    return true;
}

// The nearest double of the decimal digits from `text` to `digitsEnd`, times 10 to `power`, as the C library reads
// "<digits>e<power>"; an infinity or zero where the value is past the doubles. The 'e' and the exponent are written
// at `digitsEnd`, which has room for 24 characters. `magnitude` is the power of ten of the first digit plus one.
double nearestDecimal(char* text, char* digitsEnd, int64_t power, int64_t magnitude) {
    *digitsEnd = 'e';
    const int64_t written = std::clamp(power, -MAX_WRITTEN_EXPONENT, MAX_WRITTEN_EXPONENT);
    char* const end = std::to_chars(digitsEnd + 1, digitsEnd + 24, written).ptr;
    double value = 0.0;
    const std::from_chars_result read = std::from_chars(text, end, value);
    // Out of range is reported for a value past the largest double, or one nearer to zero than to the
    // smallest.
    if (read.ec == std::errc::result_out_of_range) {
        return magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return value;
}

// The nearest double of the integer written by `digits` in `radix`, followed by `zeros` zero digits: the
// integer is built in 32-bit limbs, at most as many as a double's range needs, and rounded from its top 64
// bits, a bit that stands for all below them set when any of them is.
double nearestInteger(std::string_view digits, uint64_t radix, uint64_t zeros) {
    constexpr size_t MAX_BITS = 1100;
    std::vector<uint32_t> limbs;
    const auto multiplyAdd = [&limbs](uint64_t factor, uint64_t addend) {
        uint64_t carry = addend;
        for (uint32_t& limb : limbs) {
            const uint64_t product = uint64_t{limb} * factor + carry;
            limb = static_cast<uint32_t>(product);
            carry = product >> 32;
        }
        if (carry != 0) limbs.push_back(static_cast<uint32_t>(carry));
        return limbs.size() * 32 <= MAX_BITS + 32;
    };
    for (const char c : digits) {
        const uint64_t digit = static_cast<uint64_t>(std::strchr(DIGIT_CHARACTERS, c) - DIGIT_CHARACTERS);
        if (!multiplyAdd(radix, digit)) return std::numeric_limits<double>::infinity();
    }
    for (uint64_t i = 0; i < zeros; ++i) {
        if (!multiplyAdd(radix, 0)) return std::numeric_limits<double>::infinity();
    }
    if (limbs.empty()) return 0.0;
    const int top = static_cast<int>(limbs.size() - 1) * 32 + std::bit_width(limbs.back());
    // The 64 bits from the top down, and whether a bit below them is set.
    uint64_t high = 0;
    bool lowerSet = false;
    for (int bit = top - 1; bit >= 0; --bit) {
        const bool set = (limbs[static_cast<size_t>(bit) / 32] >> (bit % 32)) & 1u;
        if (bit >= top - 64) {
            high = (high << 1) | (set ? 1u : 0u);
        } else if (set) {
            lowerSet = true;
            break;
        }
    }
    if (top <= 64) return static_cast<double>(high);
    // The lowest of the 64 bits lies ten bits below where a double rounds: setting it for the bits under it
    // leaves the rounding as the whole integer would have it.
    if (lowerSet) high |= 1u;
    return std::ldexp(static_cast<double>(high), top - 64);
}

} // namespace

void NumberScanner::reset(int radix, bool negative) {
    fState = State::OPERAND_EXPECTED;
    fRadixArgument = radix;
    fRadix = radix;
    fPrefixAllowed = radix == 16 || radix == -2 || radix == -3;
    fFractionAllowed = radix == -1 || radix == -3;
    fSmallLetterLimit = 'a';
    fCapitalLetterLimit = 'A';
    if (radix > 10 && radix <= MAX_RADIX) {
        fSmallLetterLimit += radix - 10;
        fCapitalLetterLimit += radix - 10;
    }
    fAfterPrefix = false;
    fPrefixWithoutDigit = false;
    fSign = negative ? -1 : 1;
    fSigValue = 0;
    fSigCount = 0;
    fLongSig = false;
    fLongDigits.clear();
    fPendingZeros = 0;
    fSigFull = false;
    fDroppedDigits = 0;
    fDroppedNonZero = false;
    fDigitCount = 0;
    fFractionDigits = 0;
    fExponentSign = 1;
    fExponentValue = 0;
    fKind = Kind::NaN;
    fIntResult = 0;
    fFloatResult = 0.0;
    if (!isRadixValid()) complete();
}

int NumberScanner::integerDigit(int c) const {
    if (isDecimalDigit(c)) {
        const int digit = c - '0';
        return (fRadix < 0 || digit < fRadix) ? digit : -1;
    }
    if (fRadix > 10) {
        if (c >= 'a' && c < fSmallLetterLimit) return c - 'a' + 10;
        if (c >= 'A' && c < fCapitalLetterLimit) return c - 'A' + 10;
    }
    return -1;
}

void NumberScanner::countDigit(int digit) {
    ++fDigitCount;
    if (digit == 0) {
        // Leading zeros are no significant digits; the others wait until a digit that is not zero follows.
        if (fSigCount == 0 && !fSigFull) return;
        if (fSigFull) {
            ++fDroppedDigits;
        } else {
            ++fPendingZeros;
        }
        return;
    }
    // The common case at once: a decimal digit right after the last one, while the digits fit in 64 bits (any 19
    // decimal digits do).
    if (fPendingZeros == 0 && fRadix == 10 && fSigCount < 19) {
        fSigValue = fSigValue * 10 + static_cast<uint64_t>(digit);
        ++fSigCount;
        return;
    }
    appendSignificant(digit);
}

void NumberScanner::appendSignificant(int digit) {
    const uint64_t zeros = fPendingZeros;
    fPendingZeros = 0;
    if (fSigFull) {
        fDroppedDigits += zeros + 1;
        fDroppedNonZero = true;
        return;
    }
    // A negative code has not been replaced yet only at the very first digit, where it is decimal.
    const uint64_t radix = fRadix < 0 ? 10 : static_cast<uint64_t>(fRadix);
    const uint64_t limit = radix == 10 ? MAX_DECIMAL_DIGITS : MAX_RADIX_DIGITS;
    if (fSigCount + zeros + 1 > limit) {
        // The kept digits are filled up with the zeros; what does not fit is counted.
        const uint64_t kept = limit - fSigCount;
        if (!fLongSig) {
            char text[72];
            const std::to_chars_result end = std::to_chars(text, text + sizeof text, fSigValue, static_cast<int>(radix));
            fLongDigits.assign(text, end.ptr);
            fLongSig = true;
        }
        fLongDigits.append(kept, '0');
        fSigCount = limit;
        fSigFull = true;
        fDroppedDigits = zeros - kept + 1;
        fDroppedNonZero = true;
        return;
    }
    fSigCount += zeros + 1;
    if (!fLongSig) {
        const uint64_t before = fSigValue;
        if (appendInRadix(fSigValue, radix, zeros + 1, static_cast<uint64_t>(digit))) return;
        // From here on the digits are kept as characters.
        char text[72];
        const std::to_chars_result end = std::to_chars(text, text + sizeof text, before, static_cast<int>(radix));
        fLongDigits.assign(text, end.ptr);
        fLongSig = true;
    }
    fLongDigits.append(zeros, '0');
    fLongDigits.push_back(DIGIT_CHARACTERS[digit]);
}

void NumberScanner::enterDigitState(State state) {
    fState = state;
    if (fRadix < 0) fRadix = 10;
}

void NumberScanner::end() {
    if (!isComplete()) complete();
}

bool NumberScanner::take(int c) {
    // A state change that consumes nothing looks at the same character again in the new state; each
    // happens at most once per character, so the loop runs at most three times.
    for (;;) {
        switch (fState) {
        case State::OPERAND_EXPECTED:
            if (c < 0) break;
            if (isScanBlank(c)) return true;
            if (c == '+' || c == '-') {
                if (c == '-') fSign = -1;
                fState = State::NUMBER_AFTER_SIGN;
                return true;
            }
            [[fallthrough]];
        case State::NUMBER_AFTER_SIGN:
            // The number itself: after a sign as without one, a 0x prefix included.
            if (c == '0' && fPrefixAllowed) {
                ++fDigitCount;
                fState = State::NUMBER_AFTER_LEADING_ZERO;
                return true;
            }
            if (const int digit = integerDigit(c); digit >= 0) {
                countDigit(digit);
                enterDigitState(State::NUMBER_DIGITS);
                return true;
            }
            if (c == '.' && fFractionAllowed) {
                enterDigitState(State::NUMBER_FRACTION);
                return true;
            }
            break;
        case State::NUMBER_AFTER_LEADING_ZERO:
            if (c == 'x' || c == 'X') {
                fRadix = 16;
                fSmallLetterLimit = 'g';
                fCapitalLetterLimit = 'G';
                fFractionAllowed = false;
                fAfterPrefix = true;
                fState = State::NUMBER_DIGITS;
                return true;
            }
            enterDigitState(State::NUMBER_DIGITS);
            continue;
        case State::NUMBER_DIGITS:
            if (const int digit = integerDigit(c); digit >= 0) {
                countDigit(digit);
                fAfterPrefix = false;
                return true;
            }
            if (fAfterPrefix) {
                fPrefixWithoutDigit = true;
                break;
            }
            if (c == '.' && fFractionAllowed) {
                enterDigitState(State::NUMBER_FRACTION);
                return true;
            }
            // An exponent belongs to digits before it: a text without any ("-e5") is no number.
            if ((c == 'e' || c == 'E') && fFractionAllowed && fDigitCount > 0) {
                fState = State::NUMBER_EXPONENT_SIGN;
                return true;
            }
            break;
        case State::NUMBER_FRACTION:
            if (isDecimalDigit(c)) {
                countDigit(c - '0');
                ++fFractionDigits;
                return true;
            }
            if ((c == 'e' || c == 'E') && fDigitCount > 0) {
                fState = State::NUMBER_EXPONENT_SIGN;
                return true;
            }
            break;
        case State::NUMBER_EXPONENT_SIGN:
            fState = State::NUMBER_EXPONENT_DIGITS;
            if (c == '+') return true;
            if (c == '-') {
                fExponentSign = -1;
                return true;
            }
            continue;
        case State::NUMBER_EXPONENT_DIGITS:
            if (isDecimalDigit(c)) {
                ++fDigitCount;
                fExponentValue = fExponentValue * 10 + (c - '0');
                if (fExponentValue > EXPONENT_LIMIT) fExponentValue = EXPONENT_LIMIT;
                return true;
            }
            break;
        case State::EXPRESSION_COMPLETE:
            return false;
        default:
            Logger::logError(__FILE__, __LINE__, QVL_SIGNATURE, "unexpected state in switch");
            break;
        }
        complete();
        return false;
    }
}

void NumberScanner::complete() {
    fState = State::EXPRESSION_COMPLETE;
    fIntResult = 0;
    fFloatResult = 0.0;
    if (fDigitCount == 0 || !isRadixValid()) {
        fKind = Kind::NaN;
        return;
    }
    if (fPrefixWithoutDigit) {
        fKind = Kind::Float;
        fFloatResult = std::numeric_limits<double>::quiet_NaN();
        return;
    }
    // No significant digit: the number is zero, a whole number.
    if (fSigCount == 0) {
        fKind = Kind::Int;
        return;
    }
    const int radix = fRadix < 0 ? 10 : fRadix;
    if (radix != 10) {
        completeInteger(fPendingZeros + fDroppedDigits);
        return;
    }
    // The value is sig times 10 to this power. Both parts are far inside the 64-bit range: the exponent
    // saturates, and the others are counts of characters.
    const int64_t power = static_cast<int64_t>(fPendingZeros + fDroppedDigits) + fExponentValue * fExponentSign -
                          static_cast<int64_t>(fFractionDigits);
    completeDecimal(power);
}

void NumberScanner::completeDecimal(int64_t power) {
    // Whole (the last significant digit stands at a power of ten of 0 or more, and none was left out) and
    // within 19 digits: an Int when it fits.
    if (!fDroppedNonZero && !fLongSig && power >= 0 && fSigCount + static_cast<uint64_t>(power) <= 19) {
        uint64_t magnitude = fSigValue;
        if (appendInRadix(magnitude, 10, static_cast<uint64_t>(power), 0) &&
            (magnitude < INT_MIN_MAGNITUDE || (magnitude == INT_MIN_MAGNITUDE && fSign < 0))) {
            fKind = Kind::Int;
            fIntResult = fSign < 0 ? static_cast<int64_t>(uint64_t{0} - magnitude) : static_cast<int64_t>(magnitude);
            return;
        }
    }
    fKind = Kind::Float;
    double value = 0.0;
    if (!fLongSig && fSigValue <= MAX_EXACT_INTEGER && power >= -MAX_EXACT_POWER_OF_TEN &&
        power <= MAX_EXACT_POWER_OF_TEN) {
        // Both operands are exact doubles: the one rounding of the product or quotient is the nearest double.
        const double sig = static_cast<double>(fSigValue);
        value = power >= 0 ? sig * EXACT_POWERS_OF_TEN[power] : sig / EXACT_POWERS_OF_TEN[-power];
    } else if (!fLongSig) {
        // Up to 19 digits, an 'e' and the exponent: no digit was left out.
        char text[48];
        char* end = std::to_chars(text, text + 24, fSigValue).ptr;
        value = nearestDecimal(text, end, power, power + static_cast<int64_t>(fSigCount));
    } else {
        std::string text = fLongDigits;
        // A digit left out that is not zero stands as one more digit 1: past the kept digits, it moves the
        // value off a midpoint without crossing another.
        int64_t textPower = power;
        if (fDroppedNonZero) {
            text += '1';
            --textPower;
        }
        text.append(24, ' ');
        value = nearestDecimal(text.data(), text.data() + text.size() - 24, textPower,
                               power + static_cast<int64_t>(fSigCount));
    }
    fFloatResult = fSign < 0 ? -value : value;
}

void NumberScanner::completeInteger(uint64_t zeros) {
    uint64_t magnitude = fSigValue;
    if (!fLongSig && !fSigFull && appendInRadix(magnitude, static_cast<uint64_t>(fRadix), zeros, 0)) {
        if (magnitude < INT_MIN_MAGNITUDE || (magnitude == INT_MIN_MAGNITUDE && fSign < 0)) {
            fKind = Kind::Int;
            fIntResult = fSign < 0 ? static_cast<int64_t>(uint64_t{0} - magnitude) : static_cast<int64_t>(magnitude);
            return;
        }
        // Converted with one rounding to the nearest double.
        fKind = Kind::Float;
        fFloatResult = static_cast<double>(fSign) * static_cast<double>(magnitude);
        return;
    }
    fKind = Kind::Float;
    double value = std::numeric_limits<double>::infinity();
    if (!fSigFull) {
        std::string digits = fLongDigits;
        if (!fLongSig) {
            char text[72];
            const std::to_chars_result end = std::to_chars(text, text + sizeof text, fSigValue, fRadix);
            digits.assign(text, end.ptr);
        }
        value = nearestInteger(digits, static_cast<uint64_t>(fRadix), zeros);
    }
    fFloatResult = fSign < 0 ? -value : value;
}

void NumberScanner::appendFloatText(std::string& out, double value) {
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-1e999" : "1e999";
        return;
    }
    if (value == 0.0) {
        out += std::signbit(value) ? "-1e-400" : "1e-400";
        return;
    }
    char text[64];
    constexpr double TWO_POW_63 = static_cast<double>(INT_MIN_MAGNITUDE);
    if (std::trunc(value) == value && value >= -TWO_POW_63 && value < TWO_POW_63) {
        // The whole number's digits, then fraction digits up to the 18th significant one, the last a 1: at
        // n integer digits that adds 10^(n-18), less than half the distance to the next double above a
        // value of n digits (at least 1.1 * 10^(n-17)).
        const uint64_t magnitude = static_cast<uint64_t>(std::fabs(value));
        const std::to_chars_result end = std::to_chars(text, text + sizeof text, magnitude);
        const size_t integerDigits = static_cast<size_t>(end.ptr - text);
        if (value < 0) out += '-';
        out.append(text, end.ptr);
        out += '.';
        const size_t fractionDigits = integerDigits < 17 ? 18 - integerDigits : 1;
        out.append(fractionDigits - 1, '0');
        out += '1';
        return;
    }
    const std::to_chars_result end = std::to_chars(text, text + sizeof text, value);
    out.append(text, end.ptr);
}

void NumberScanner::appendFixedText(std::string& out, double value) {
    // The C library writes "nan" or "-nan" by the sign bit; a script knows one NaN.
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    // The largest double takes 316 characters.
    char text[400];
    const int length = std::snprintf(text, sizeof text, "%f", value);
    if (length > 0) out.append(text, std::min(static_cast<size_t>(length), sizeof text - 1));
}

} // namespace Qvl
