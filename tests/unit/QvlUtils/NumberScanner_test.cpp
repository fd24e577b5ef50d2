// The number scanner over texts: radix codes, prefixes, fractions, exponents, the Int/Float rule, where
// the scan stops, overflow and the integer power.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "QvlUtils/QvlNumberScanner.h"
#include "QvlTestFixture.h"

namespace {

using Qvl::NumberScanner;
using Kind = NumberScanner::Kind;

class NumberScannerTest : public QvlTesting::Fixture {};

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Feeds the text as a reader of a stream does: peek, let the scanner decide, consume what it took. The
// end of the text reads as "no data yet". Returns the text left unread.
std::string scan(NumberScanner& scanner, const std::string& text, int radix) {
    scanner.reset(radix);
    size_t pos = 0;
    int guard = 0;
    while (!scanner.isComplete() && ++guard < 10000) {
        const int c = pos < text.size() ? static_cast<unsigned char>(text[pos]) : -2;
        if (scanner.take(c)) ++pos;
    }
    return text.substr(pos);
}

struct Case {
    const char* text;
    int radix;
    Kind kind;
    int64_t intValue;   // Int results
    double floatValue;  // Float results (NaN compares as NaN)
    const char* rest;
};

void expectCases(const Case* begin, const Case* end) {
    NumberScanner scanner;
    for (const Case* c = begin; c != end; ++c) {
        const std::string label = std::string("'") + c->text + "' radix " + std::to_string(c->radix);
        EXPECT_EQ(scan(scanner, c->text, c->radix), c->rest) << label;
        ASSERT_TRUE(scanner.isComplete()) << label;
        EXPECT_EQ(scanner.getKind(), c->kind) << label;
        if (c->kind == Kind::Int) {
            EXPECT_EQ(scanner.getInt(), c->intValue) << label;
        } else if (c->kind == Kind::Float) {
            if (std::isnan(c->floatValue)) {
                EXPECT_TRUE(std::isnan(scanner.getFloat())) << label;
            } else {
                EXPECT_EQ(scanner.getFloat(), c->floatValue) << label;  // bit for bit, not approximately
            }
        }
    }
}

TEST_F(NumberScannerTest, ParseFloatCode) {
    const Case cases[] = {
        {"", -1, Kind::NaN, 0, 0, ""},
        {"   ", -1, Kind::NaN, 0, 0, ""},
        {"-", -1, Kind::NaN, 0, 0, ""},
        {".", -1, Kind::NaN, 0, 0, ""},
        {"- 5", -1, Kind::NaN, 0, 0, " 5"},  // white space only before the sign
        {"+-7", -1, Kind::NaN, 0, 0, "-7"},
        {"abc", -1, Kind::NaN, 0, 0, "abc"},
        {" \t\n42abc", -1, Kind::Int, 42, 0, "abc"},
        {"\r+7", -1, Kind::Int, 7, 0, ""},
        {"0x10", -1, Kind::Int, 0, 0, "x10"},  // no prefix for parseFloat
        {"2.5", -1, Kind::Float, 0, 2.5, ""},
        {".5", -1, Kind::Float, 0, 0.5, ""},
        {"-.25e1", -1, Kind::Float, 0, -2.5, ""},
    };
    expectCases(std::begin(cases), std::end(cases));
}

TEST_F(NumberScannerTest, ParseIntCodeAndExplicitRadixes) {
    const Case cases[] = {
        {"0x1F", -2, Kind::Int, 31, 0, ""},
        {"0X1f", -2, Kind::Int, 31, 0, ""},
        {"0x", -2, Kind::Float, 0, kNaN, ""},
        {"0xg", -2, Kind::Float, 0, kNaN, "g"},
        {"0", -2, Kind::Int, 0, 0, ""},
        {"-12", -2, Kind::Int, -12, 0, ""},
        {"1.9", -2, Kind::Int, 1, 0, ".9"},
        {"1e3", -2, Kind::Int, 1, 0, "e3"},
        {"-0x10", -2, Kind::Int, 0, 0, "x10"},  // the prefix only before a sign
        {".5", -2, Kind::NaN, 0, 0, ".5"},      // no fraction for parseInt
        {"ff", 16, Kind::Int, 255, 0, ""},
        {"F", 16, Kind::Int, 15, 0, ""},
        {"0x10", 16, Kind::Int, 16, 0, ""},
        {"fg", 16, Kind::Int, 15, 0, "g"},
        {"z", 36, Kind::Int, 35, 0, ""},
        {"Zz", 36, Kind::Int, 35 * 36 + 35, 0, ""},
        {"12", 2, Kind::Int, 1, 0, "2"},
        {"19", 8, Kind::Int, 1, 0, "9"},
        {"0x10", 8, Kind::Int, 0, 0, "x10"},
        {"aB", 12, Kind::Int, 10 * 12 + 11, 0, ""},
        {"c", 12, Kind::NaN, 0, 0, "c"},
        {"1.5", 10, Kind::Int, 1, 0, ".5"},
    };
    expectCases(std::begin(cases), std::end(cases));
}

TEST_F(NumberScannerTest, LiteralCodeFractionsExponentsAndTheIntRule) {
    const Case cases[] = {
        {"1e3", -3, Kind::Int, 1000, 0, ""},
        {"1E2", -3, Kind::Int, 100, 0, ""},
        {"1.5e1", -3, Kind::Int, 15, 0, ""},
        {"1.25", -3, Kind::Float, 0, 1.25, ""},
        {"1e-3", -3, Kind::Float, 0, 1.0 * (1.0 / 1000.0), ""},
        {"7.", -3, Kind::Int, 7, 0, ""},
        {"1e", -3, Kind::Int, 1, 0, ""},
        {"1e+", -3, Kind::Int, 1, 0, ""},
        {"1e-x", -3, Kind::Int, 1, 0, "x"},
        {"5e-0", -3, Kind::Int, 5, 0, ""},
        {"0x10", -3, Kind::Int, 16, 0, ""},
        {"0x1e3", -3, Kind::Int, 0x1e3, 0, ""},  // after the prefix e is a digit
        {"0x1.5", -3, Kind::Int, 1, 0, ".5"},
        {"1.5.3", -3, Kind::Float, 0, 1.5, ".3"},
        {"00012", -3, Kind::Int, 12, 0, ""},
        {"0.5", -3, Kind::Float, 0, 0.5, ""},
        {"2", -3, Kind::Int, 2, 0, ""},
        {"2.0", -3, Kind::Int, 2, 0, ""},
        {"2.00", -3, Kind::Int, 2, 0, ""},
        {"20e-1", -3, Kind::Int, 2, 0, ""},
        {"-20e-1", -3, Kind::Int, -2, 0, ""},
        {"2.5", -3, Kind::Float, 0, 2.5, ""},
        {"1e-1", -3, Kind::Float, 0, 0.1, ""},
        // A negative exponent multiplies by the reciprocal power, not the nearest double of the text.
        {"0.3", -3, Kind::Float, 0, 3.0 * (1.0 / 10.0), ""},
        {"1e18", -3, Kind::Int, 1000000000000000000, 0, ""},
        {"1e19", -3, Kind::Float, 0, 1e19, ""},
        {"1e20", -3, Kind::Float, 0, 1e20, ""},
        {"42;", -3, Kind::Int, 42, 0, ";"},
    };
    expectCases(std::begin(cases), std::end(cases));
    EXPECT_NE(3.0 * (1.0 / 10.0), 0.3);
}

TEST_F(NumberScannerTest, LongIntegersFollowTheComparisonRule) {
    const Case cases[] = {
        {"9007199254740993", -3, Kind::Int, 9007199254740993, 0, ""},  // 2^53 + 1
        {"0x7FFFFFFFFFFFFFFF", -2, Kind::Int, std::numeric_limits<int64_t>::max(), 0, ""},
        {"1e400", -3, Kind::Float, 0, kInf, ""},
        {"1e-400", -3, Kind::Float, 0, 0.0, ""},
        {"0e-400", -3, Kind::Float, 0, 0.0, ""},  // 10^400 does not fit: the Float rule
        {"0e5", -3, Kind::Int, 0, 0, ""},
        // The exponent saturates instead of overflowing.
        {"1e99999999999999999999999", -3, Kind::Float, 0, kInf, ""},
        {"1e-99999999999999999999999", -3, Kind::Float, 0, 0.0, ""},
        {"-1e99999999999999999999999", -3, Kind::Float, 0, -kInf, ""},
    };
    expectCases(std::begin(cases), std::end(cases));

    // Digit by digit, the double of a long decimal text drifts from the double nearest to it, but stays
    // close. For the largest signed 64-bit value that drift alone makes it a Float; beyond that range the
    // integer accumulation overflows (checked) and the Float is all there is.
    struct Long {
        const char* text;
        double nearest;
    } longCases[] = {
        {"9223372036854775807", 9223372036854775807.0},
        {"9223372036854775808", 9223372036854775808.0},
        {"-9223372036854775809", -9223372036854775809.0},
        {"123456789012345678901234567890", 123456789012345678901234567890.0},
        {"0xFFFFFFFFFFFFFFFFF", 295147905179352825855.0},
    };
    NumberScanner scanner;
    for (const auto& c : longCases) {
        EXPECT_EQ(scan(scanner, c.text, c.text[1] == 'x' ? -2 : -3), "") << c.text;
        EXPECT_EQ(scanner.getKind(), Kind::Float) << c.text;
        EXPECT_DOUBLE_EQ(scanner.getFloat(), c.nearest) << c.text;
    }
    scan(scanner, std::string(400, '9'), -3);
    EXPECT_EQ(scanner.getFloat(), kInf);
}

TEST_F(NumberScannerTest, RadixAbove36IsRefused) {
    NumberScanner scanner;
    for (int radix : {37, 100, 1000000}) {
        EXPECT_EQ(scan(scanner, "12z", radix), "12z") << radix;
        EXPECT_FALSE(scanner.isRadixValid());
        EXPECT_EQ(scanner.getKind(), Kind::NaN);
    }
    scan(scanner, "12", 36);
    EXPECT_TRUE(scanner.isRadixValid());
    EXPECT_EQ(scanner.getInt(), 38);
}

TEST_F(NumberScannerTest, EndBeforeAnythingIsNaN) {
    NumberScanner scanner(-3);
    scanner.end();
    EXPECT_TRUE(scanner.isComplete());
    EXPECT_EQ(scanner.getKind(), Kind::NaN);
    EXPECT_FALSE(scanner.take('5'));  // a complete scan takes nothing more
}

// The halving recursion the iterative power must match bit for bit.
double recursivePower(double base, int64_t exponent) {
    if (exponent == 1) return base;
    if (base == 0.0) return exponent < 1 ? kNaN : 0.0;
    if (exponent == 0) return 1.0;
    if (exponent < 0) return 1.0 / recursivePower(base, -exponent);
    const double half = recursivePower(base, exponent / 2);
    return exponent % 2 ? half * half * base : half * half;
}

TEST_F(NumberScannerTest, IntPower) {
    EXPECT_EQ(NumberScanner::intPower(2, 10), 1024.0);
    EXPECT_EQ(NumberScanner::intPower(10, -2), 1.0 / 100.0);
    EXPECT_TRUE(std::isnan(NumberScanner::intPower(0, 0)));
    EXPECT_TRUE(std::isnan(NumberScanner::intPower(0, -3)));
    EXPECT_EQ(NumberScanner::intPower(0, 3), 0.0);
    EXPECT_TRUE(std::signbit(NumberScanner::intPower(-0.0, 1)));
    EXPECT_FALSE(std::signbit(NumberScanner::intPower(-0.0, 3)));
    EXPECT_EQ(NumberScanner::intPower(7, 0), 1.0);
    EXPECT_EQ(NumberScanner::intPower(7, 1), 7.0);
    EXPECT_EQ(NumberScanner::intPower(-2, 3), -8.0);
    EXPECT_EQ(NumberScanner::intPower(10, std::numeric_limits<int64_t>::max()), kInf);
    EXPECT_EQ(NumberScanner::intPower(10, std::numeric_limits<int64_t>::min()), 0.0);
    EXPECT_EQ(NumberScanner::intPower(1, std::numeric_limits<int64_t>::min()), 1.0);

    for (double base : {10.0, 16.0, 1.1, 0.7, 3.3, -1.7, 1.0000001}) {
        for (int64_t exponent = -340; exponent <= 340; ++exponent) {
            const double expected = recursivePower(base, exponent);
            const double actual = NumberScanner::intPower(base, exponent);
            if (std::isnan(expected)) {
                EXPECT_TRUE(std::isnan(actual)) << base << "^" << exponent;
            } else {
                EXPECT_EQ(actual, expected) << base << "^" << exponent;
            }
        }
    }
}

} // namespace
