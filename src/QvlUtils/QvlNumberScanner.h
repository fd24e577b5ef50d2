// The number scanner shared by every way a number enters the script language: the state machine that
// reads a sign, digits in a radix, a 0x prefix, a fraction and an exponent, and the Int/Float result rule.
#pragma once
#include <cstdint>

namespace Qvl {

// One scan: feed it the current character with take() until it is complete, then read the result. The
// scanner only decides; the caller peeks the characters and consumes the ones take() accepts, so the
// character that ended the number stays unread. It never fails on input: every text is a number or NaN.
//
// Radix codes: -1 decimal with fraction and exponent, -2 decimal or hexadecimal after a 0x prefix, -3
// both; any other value is an explicit radix (16 also allows the 0x prefix). A negative code becomes 10
// when the first digit state is entered, or 16 after the prefix. Letter digits exist only in the integer
// part; fraction and exponent digits are decimal. Radixes above 36 are refused: the result is NaN.
class NumberScanner {
public:
    enum class Kind : uint32_t { NaN, Int, Float };

    // Exponent digits saturate here, far beyond the range where the power is still finite or non-zero.
    static constexpr int64_t EXPONENT_LIMIT = 2147483647;
    static constexpr int MAX_RADIX = 36;

    NumberScanner() { reset(-3); }
    explicit NumberScanner(int radix) { reset(radix); }

    // Starts a new scan. An unusable radix (above MAX_RADIX) makes the scan complete at once with NaN.
    void reset(int radix);
    bool isRadixValid() const { return fRadixArgument <= MAX_RADIX; }
    bool isComplete() const { return fState == State::EXPRESSION_COMPLETE; }
    // Acts on the current character (a byte 0 to 255, or a negative value for "nothing more now"). True
    // when the caller must consume it and present the next one; false when the number ended before it,
    // which completes the scan.
    bool take(int character);
    // Completes the scan without reading further (the input ended before it began).
    void end();

    // The result of a complete scan.
    Kind getKind() const { return fKind; }
    int64_t getInt() const { return fIntResult; }
    // The Float value; NaN for "0x" without a digit.
    double getFloat() const { return fFloatResult; }

    // base to the power of exponent: repeated squaring from the most significant exponent bit down, so
    // the products are those of the halving recursion. Exponent 1 gives base; a zero base gives NaN for an
    // exponent below 1, else 0.0; exponent 0 gives 1.0; a negative exponent the reciprocal.
    static double intPower(double base, int64_t exponent);

private:
    // Where the scan is.
    enum class State : uint32_t {
        EXPRESSION_COMPLETE = 33,        // the number ended
        OPERAND_EXPECTED = 45,           // before the number: a sign, a digit or a '.'
        NUMBER_DIGITS = 74,              // integer digits
        NUMBER_FRACTION = 76,            // digits after the '.'
        NUMBER_EXPONENT_SIGN = 77,       // after 'e' or 'E': an optional sign
        NUMBER_EXPONENT_DIGITS = 78,     // decimal exponent digits
        NUMBER_AFTER_LEADING_ZERO = 79,  // after a leading '0' where a 0x prefix may follow
    };

    // The value of c as a digit of the integer part in the radix in effect, or -1.
    int integerDigit(int c) const;
    // Adds one digit to both accumulations.
    void countDigit(int digit);
    // Enters a digit state; a negative radix code becomes 10 there.
    void enterDigitState(State state);
    // Ends the number and computes the result.
    void complete();

    State fState = State::OPERAND_EXPECTED;
    int fRadixArgument = -3;
    int fRadix = -3;
    bool fPrefixAllowed = false;
    bool fFractionAllowed = false;
    // First characters that are no longer letter digits.
    int fSmallLetterLimit = 'a';
    int fCapitalLetterLimit = 'A';
    // The 0x prefix has been taken and no digit since.
    bool fAfterPrefix = false;
    // The prefix was followed by no digit: the number is a Float NaN.
    bool fPrefixWithoutDigit = false;
    int fSign = 1;
    int64_t fIntValue = 0;
    // The integer accumulation left the signed 64-bit range; the result is then a Float.
    bool fIntOverflow = false;
    double fDoubleValue = 0.0;
    // Every digit read: integer, fraction and exponent digits and the '0' of a prefix.
    uint64_t fDigitCount = 0;
    uint64_t fFractionDigits = 0;
    int fExponentSign = 1;
    int64_t fExponentValue = 0;

    Kind fKind = Kind::NaN;
    int64_t fIntResult = 0;
    double fFloatResult = 0.0;
};

} // namespace Qvl
