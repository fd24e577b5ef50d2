// The number scanner: its state machine over one character at a time, the result rule that chooses Int or
// Float, and the integer power it multiplies with.
#include "QvlUtils/QvlNumberScanner.h"

#include <bit>
#include <limits>

#include "QvlLogger/QvlLogger.h"

namespace Qvl {

namespace {

bool isDecimalDigit(int c) { return c >= '0' && c <= '9'; }

bool isScanBlank(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// base to a power of at least 1: the squaring of the halving recursion unrolled from the top bit down.
double positivePower(double base, uint64_t exponent) {
    double result = base;
    for (int bit = std::bit_width(exponent) - 2; bit >= 0; --bit) {
        result = result * result;
        if ((exponent >> bit) & 1u) result = result * base;
    }
    return result;
}

// 10 to the power n in 64 bits; false when it does not fit.
bool powerOfTen(uint64_t n, int64_t& power) {
    power = 1;
    for (uint64_t i = 0; i < n; ++i) {
        if (__builtin_mul_overflow(power, int64_t{10}, &power)) return false;
    }
    return true;
}

} // namespace

void NumberScanner::reset(int radix) {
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
    fSign = 1;
    fIntValue = 0;
    fIntOverflow = false;
    fDoubleValue = 0.0;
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
    // A negative code has not been replaced yet only at the very first digit, where both values are 0.
    const int radix = fRadix < 0 ? 10 : fRadix;
    ++fDigitCount;
    if (!fIntOverflow) {
        fIntOverflow = __builtin_mul_overflow(fIntValue, int64_t{radix}, &fIntValue) ||
                       __builtin_add_overflow(fIntValue, int64_t{digit}, &fIntValue);
    }
    fDoubleValue = fDoubleValue * radix + digit;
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
            if (c == '+') {
                enterDigitState(State::NUMBER_DIGITS);
                return true;
            }
            if (c == '-') {
                fSign = -1;
                enterDigitState(State::NUMBER_DIGITS);
                return true;
            }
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
            if ((c == 'e' || c == 'E') && fFractionAllowed) {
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
            if (c == 'e' || c == 'E') {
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
    // Both parts are far inside the 64-bit range: the exponent value saturates and the fraction digits
    // are a count of characters.
    const int64_t exponent = fExponentValue * fExponentSign - static_cast<int64_t>(fFractionDigits);
    const uint64_t magnitude = exponent < 0 ? uint64_t{0} - static_cast<uint64_t>(exponent)
                                            : static_cast<uint64_t>(exponent);

    int64_t intResult = 0;
    int64_t power = 1;
    bool intFits = !fIntOverflow && powerOfTen(magnitude, power);
    if (intFits) {
        if (exponent >= 0) {
            intFits = !__builtin_mul_overflow(fIntValue, power, &intResult);
        } else {
            intResult = fIntValue / power;
        }
    }
    // The accumulated value is never negative, so the sign cannot overflow.
    if (intFits) intResult *= fSign;

    const int radix = fRadix < 0 ? 10 : fRadix;
    const double floatResult = static_cast<double>(fSign) * fDoubleValue * intPower(radix, exponent);
    if (intFits && floatResult == static_cast<double>(intResult)) {
        fKind = Kind::Int;
        fIntResult = intResult;
    } else {
        fKind = Kind::Float;
        fFloatResult = floatResult;
    }
}

double NumberScanner::intPower(double base, int64_t exponent) {
    if (exponent == 1) return base;
    if (base == 0.0) return exponent < 1 ? std::numeric_limits<double>::quiet_NaN() : 0.0;
    if (exponent == 0) return 1.0;
    if (exponent < 0) return 1.0 / positivePower(base, uint64_t{0} - static_cast<uint64_t>(exponent));
    return positivePower(base, static_cast<uint64_t>(exponent));
}

} // namespace Qvl
