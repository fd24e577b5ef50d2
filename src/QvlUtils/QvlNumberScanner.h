// The number scanner shared by every way a number enters the script language: the state machine that
// reads a sign, digits in a radix, a 0x prefix, a fraction and an exponent, and the Int/Float result rule.
#pragma once
#include <cstdint>
#include <string>

namespace Qvl {

// One scan: feed it the current character with take() until it is complete, then read the result. The
// scanner only decides; the caller peeks the characters and consumes the ones take() accepts, so the
// character that ended the number stays unread. It never fails on input: every text is a number or NaN.
//
// Radix codes: -1 decimal with fraction and exponent, -2 decimal or hexadecimal after a 0x prefix, -3
// both; any other value is an explicit radix (16 also allows the 0x prefix). A negative code becomes 10
// when the first digit state is entered, or 16 after the prefix. Letter digits exist only in the integer
// part; fraction and exponent digits are decimal. Radixes above 36 are refused: the result is NaN.
//
// The result is exact, whatever the length of the text: a whole number that fits in 64 bits is that Int,
// any other number the double nearest to the text's value (ties to even, as the C library's conversions
// read a text in the "C" locale), an infinity past the largest double and a zero below the smallest one.
// The scan keeps the significant digits (from the first one that is not zero) and counts the zeros after
// the last one that is not, so that "100.000" is the whole number 100 and "0.1000" the nearest double of
// 0.1; it keeps at most MAX_DECIMAL_DIGITS of them, enough for any rounding decision, and remembers
// whether a digit left out was not zero.
class NumberScanner {
public:
    enum class Kind : uint32_t { NaN, Int, Float };

    // Exponent digits saturate here, far beyond the range where the power is still finite or non-zero.
    static constexpr int64_t EXPONENT_LIMIT = 2147483647;
    static constexpr int MAX_RADIX = 36;
    // Significant digits kept of a decimal number: a decimal text needs at most 768 of them to fall on the
    // right side of every midpoint between two doubles; the digits after these only tell whether one of
    // them is not zero.
    static constexpr uint64_t MAX_DECIMAL_DIGITS = 800;
    // Significant digits kept of a number in another radix (an integer): a value of more digits is at
    // least 2 to the power 1099, beyond every double.
    static constexpr uint64_t MAX_RADIX_DIGITS = 1100;

    NumberScanner() { reset(-3); }
    explicit NumberScanner(int radix, bool negative = false) { reset(radix, negative); }

    // Starts a new scan. An unusable radix (above MAX_RADIX) makes the scan complete at once with NaN.
    // `negative`: the caller has read a '-' before the number that belongs to it (the parser's number
    // literal after a prefix minus); the scan goes on as at the start, a 0x prefix included.
    void reset(int radix, bool negative = false);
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

    // Appends the data text of a Float: a text that the scan reads back as the same double, and as a Float.
    // It is the shortest text that reads back as the double (std::to_chars), except where that text would be
    // a whole number an Int holds: a whole Float below 2^63 in magnitude (0 and -0 too) gets a last fraction
    // digit 1 past a double's precision ("1.00000000000000001", "-1e-400" for -0), which the scan rounds
    // away. An infinity is "1e999" or "-1e999", past the largest double; NaN is "NaN", the script's word for
    // it.
    static void appendFloatText(std::string& out, double value);

    // Appends the shown text of a Float: the printf conversion "%f" in the "C" locale, fixed notation with six
    // decimals ("1.500000"), and "NaN" for NaN whatever its sign bit.
    static void appendFixedText(std::string& out, double value);

private:
    // Where the scan is.
    enum class State : uint32_t {
        EXPRESSION_COMPLETE = 33,        // the number ended
        OPERAND_EXPECTED = 45,           // before the number: a sign, a digit or a '.'
        NUMBER_AFTER_SIGN = 80,          // after the sign: a digit (a 0x prefix too) or a '.'
        NUMBER_DIGITS = 74,              // integer digits
        NUMBER_FRACTION = 76,            // digits after the '.'
        NUMBER_EXPONENT_SIGN = 77,       // after 'e' or 'E': an optional sign
        NUMBER_EXPONENT_DIGITS = 78,     // decimal exponent digits
        NUMBER_AFTER_LEADING_ZERO = 79,  // after a leading '0' where a 0x prefix may follow
    };

    // The value of c as a digit of the integer part in the radix in effect, or -1.
    int integerDigit(int c) const;
    // Takes one digit of the integer part or the fraction.
    void countDigit(int digit);
    // Appends a digit that is not zero, after the zeros counted since the last one, to the kept digits.
    void appendSignificant(int digit);
    // Enters a digit state; a negative radix code becomes 10 there.
    void enterDigitState(State state);
    // Ends the number and computes the result.
    void complete();
    // The result of a decimal number: sig times 10 to the power `power`, and the digits left out.
    void completeDecimal(int64_t power);
    // The result of an integer in another radix: sig followed by `zeros` zero digits.
    void completeInteger(uint64_t zeros);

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
    // The significant digits ("sig"): fSigCount of them, from the first that is not zero to the last that
    // is not, as an integer in the radix. They are held in fSigValue while it fits in 64 bits, and from then
    // on as digit characters in fLongDigits.
    uint64_t fSigValue = 0;
    uint64_t fSigCount = 0;
    bool fLongSig = false;
    std::string fLongDigits;
    // Zeros read after the last significant digit, not (yet) appended.
    uint64_t fPendingZeros = 0;
    // The kept digits are full: the digits read since are counted here, and fDroppedNonZero tells that one
    // of them is not zero.
    bool fSigFull = false;
    uint64_t fDroppedDigits = 0;
    bool fDroppedNonZero = false;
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
