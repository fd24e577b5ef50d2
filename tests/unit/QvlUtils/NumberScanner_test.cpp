// The number scanner over texts: radix codes, prefixes, fractions, exponents, the Int/Float rule, where
// the scan stops, overflow, the nearest double of any text, and the data text of a Float that reads back.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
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
        // An exponent without a digit before it makes no number: the scan stops at the 'e', as it does at once
        // for "e5".
        {"e5", -1, Kind::NaN, 0, 0, "e5"},
        {"-e5", -1, Kind::NaN, 0, 0, "e5"},
        {"+e5", -1, Kind::NaN, 0, 0, "e5"},
        {".e5", -1, Kind::NaN, 0, 0, "e5"},
        {"-.e5", -1, Kind::NaN, 0, 0, "e5"},
        {"-E5", -1, Kind::NaN, 0, 0, "E5"},
        {"+.E-1", -1, Kind::NaN, 0, 0, "E-1"},
        {"0e5", -1, Kind::Int, 0, 0, ""},
        {"-.0e5", -1, Kind::Int, 0, 0, ""},
        {"-0.e5", -1, Kind::Int, 0, 0, ""},
        {"5.e1", -1, Kind::Int, 50, 0, ""},
        {"-e5", -3, Kind::NaN, 0, 0, "e5"},
        {".e5", -3, Kind::NaN, 0, 0, "e5"},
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
        // A sign before the prefix reads as in a literal; one before "0x" without a digit is no number either.
        {"-0x10", -2, Kind::Int, -16, 0, ""},
        {"+0x10", -2, Kind::Int, 16, 0, ""},
        {"-0X1f", -2, Kind::Int, -31, 0, ""},
        {"-0x8000000000000000", -2, Kind::Int, INT64_MIN, 0, ""},
        {"-0x", -2, Kind::Float, 0, kNaN, ""},
        {"-0xg", -2, Kind::Float, 0, kNaN, "g"},
        {"-0x10", 16, Kind::Int, -16, 0, ""},
        {"-ff", 16, Kind::Int, -255, 0, ""},
        {"-0x10", 8, Kind::Int, 0, 0, "x10"},
        {"- 0x10", -2, Kind::NaN, 0, 0, " 0x10"},
        {"--0x10", -2, Kind::NaN, 0, 0, "-0x10"},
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
        // The nearest double of the text, not the digits times a reciprocal power (3 * 0.1 is another double).
        {"0.3", -3, Kind::Float, 0, 0.3, ""},
        {"0.100000", -3, Kind::Float, 0, 0.1, ""},
        {"100000000000000000000.000000", -3, Kind::Float, 0, 1e20, ""},
        {"1e18", -3, Kind::Int, 1000000000000000000, 0, ""},
        {"1e19", -3, Kind::Float, 0, 1e19, ""},
        {"1e20", -3, Kind::Float, 0, 1e20, ""},
        {"42;", -3, Kind::Int, 42, 0, ";"},
    };
    expectCases(std::begin(cases), std::end(cases));
}

// A whole number that fits in 64 bits is that Int, whatever its length; any other number is the nearest double.
TEST_F(NumberScannerTest, LongNumbersAreExact) {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    const Case cases[] = {
        {"9007199254740993", -3, Kind::Int, 9007199254740993, 0, ""},  // 2^53 + 1
        {"123456789012345678", -3, Kind::Int, 123456789012345678, 0, ""},
        {"9223372036854775807", -3, Kind::Int, kMax, 0, ""},
        {"-9223372036854775808", -3, Kind::Int, kMin, 0, ""},
        {"9223372036854775807.000", -3, Kind::Int, kMax, 0, ""},
        {"922337203685477580.7e1", -3, Kind::Int, kMax, 0, ""},
        {"0x7FFFFFFFFFFFFFFF", -2, Kind::Int, kMax, 0, ""},
        {"-8000000000000000", 16, Kind::Int, kMin, 0, ""},
        {"00000000000000000000000000042", -3, Kind::Int, 42, 0, ""},
        // Whole, but past the Int range: the nearest double.
        {"9223372036854775808", -3, Kind::Float, 0, 9223372036854775808.0, ""},
        {"-9223372036854775809", -3, Kind::Float, 0, -9223372036854775808.0, ""},
        {"123456789012345678901234567890", -3, Kind::Float, 0, 123456789012345678901234567890.0, ""},
        {"0xFFFFFFFFFFFFFFFFF", -2, Kind::Float, 0, 295147905179352825856.0, ""},
        // Not whole, though within 19 digits of a whole number: a Float.
        {"123456789012345678.5", -3, Kind::Float, 0, 123456789012345678.5, ""},
        {"0.99999999999999999999", -3, Kind::Float, 0, 1.0, ""},
        {"1e400", -3, Kind::Float, 0, kInf, ""},
        {"1e-400", -3, Kind::Float, 0, 0.0, ""},
        {"-1e-400", -3, Kind::Float, 0, -0.0, ""},
        // Zero is whole however it is written.
        {"0e-400", -3, Kind::Int, 0, 0, ""},
        {"-0.000", -3, Kind::Int, 0, 0, ""},
        {"0e5", -3, Kind::Int, 0, 0, ""},
        // The exponent saturates instead of overflowing.
        {"1e99999999999999999999999", -3, Kind::Float, 0, kInf, ""},
        {"1e-99999999999999999999999", -3, Kind::Float, 0, 0.0, ""},
        {"-1e99999999999999999999999", -3, Kind::Float, 0, -kInf, ""},
    };
    expectCases(std::begin(cases), std::end(cases));
    NumberScanner scanner;
    EXPECT_EQ(scan(scanner, std::string(400, '9'), -3), "");
    EXPECT_EQ(scanner.getFloat(), kInf);
    scan(scanner, "-1e-400", -3);
    EXPECT_TRUE(std::signbit(scanner.getFloat()));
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

// The double the C library reads from a text in the "C" locale (strtod: correctly rounded, ties to even).
double cLibraryDouble(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

uint64_t bitsOf(double value) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The decimal texts whose Float is hard to get right: midpoints between two doubles (ties to even), with a digit
// past the 800 kept ones that moves them off the midpoint, the edges of the subnormals and of the largest double,
// and texts longer than any double needs.
TEST_F(NumberScannerTest, DecimalTextsReadAsTheNearestDouble) {
    // 1 + 2^-53, the midpoint between 1 and the next double, written out in full (exactly 54 digits).
    const std::string midpoint = "1.00000000000000011102230246251565404236316680908203125";
    const std::string texts[] = {
        "0.1", "0.2", "0.3", "1.7976931348623157e308", "1.7976931348623158e308", "1.7976931348623159e308",
        "2.2250738585072011e-308", "2.2250738585072014e-308", "4.9406564584124654e-324", "2.4703282292062328e-324",
        "2.4703282292062327e-324", "5e-324", "1e-320", "123456789.123456789e-5", "9007199254740993.5",
        "9007199254740992.5000000000000000001", midpoint, midpoint + std::string(900, '0') + "1",
        midpoint + std::string(900, '0'), "0." + std::string(340, '0') + "1", "1" + std::string(300, '0') + ".5",
        std::string(1000, '3') + "e-1000", "0." + std::string(1200, '7'), "3.14159265358979323846264338327950288",
    };
    NumberScanner scanner;
    for (const std::string& text : texts) {
        const std::string label = text.substr(0, 60) + "... (" + std::to_string(text.size()) + " characters)";
        EXPECT_EQ(scan(scanner, text, -3), "") << label;
        ASSERT_EQ(scanner.getKind(), Kind::Float) << label;
        EXPECT_EQ(bitsOf(scanner.getFloat()), bitsOf(cLibraryDouble(text))) << label;
    }
    // The midpoint rounds to even (1.0); a digit that is not zero far past it, to the double above.
    scan(scanner, midpoint, -3);
    EXPECT_EQ(scanner.getFloat(), 1.0);
    scan(scanner, midpoint + std::string(900, '0') + "1", -3);
    EXPECT_EQ(scanner.getFloat(), std::nextafter(1.0, 2.0));
}

// Random doubles of every magnitude, written in the forms a program or a person writes them, read back as the same
// double; the same digits as random texts read as strtod reads them.
TEST_F(NumberScannerTest, RandomNumbersReadAsTheCLibraryReadsThem) {
    std::mt19937_64 random(20261218);
    NumberScanner scanner;
    char text[512];
    for (int i = 0; i < 20000; ++i) {
        double value = 0.0;
        do {
            const uint64_t bits = random() & ~(uint64_t{1} << 63);
            std::memcpy(&value, &bits, sizeof value);
        } while (!std::isfinite(value));
        const char* formats[] = {"%.17g", "%.17e", "%.25e", "%.3e", "%.10g"};
        for (const char* format : formats) {
            std::snprintf(text, sizeof text, format, value);
            const double expected = cLibraryDouble(text);
            scan(scanner, text, -3);
            const bool whole = std::trunc(expected) == expected && expected < 9223372036854775808.0;
            if (scanner.getKind() == Kind::Int) {
                EXPECT_TRUE(whole) << text;
                EXPECT_EQ(static_cast<double>(scanner.getInt()), expected) << text;
            } else {
                ASSERT_EQ(scanner.getKind(), Kind::Float) << text;
                EXPECT_EQ(bitsOf(scanner.getFloat()), bitsOf(expected)) << text;
            }
        }
    }
}

// The data text of a Float reads back as the same double, and as a Float, at every magnitude and at the edges.
TEST_F(NumberScannerTest, FloatTextReadsBackAsTheSameFloat) {
    const double values[] = {
        0.1, 1.0 / 3.0, 1e-10, 1e20, 0.30000000000000004, 2.5, -2.5, 1.0, -1.0, 111.0, 0.0, -0.0, 1e15, 1e16,
        1e17, 1e18, 9007199254740992.0, 9223372036854775808.0, -9223372036854775808.0, 9223372036854774784.0,
        5e-324, -5e-324, 2.2250738585072014e-308, 1.7976931348623157e308, -1.7976931348623157e308, kInf, -kInf,
    };
    NumberScanner scanner;
    for (const double value : values) {
        std::string text;
        NumberScanner::appendFloatText(text, value);
        EXPECT_EQ(scan(scanner, text, -3), "") << text;
        ASSERT_EQ(scanner.getKind(), Kind::Float) << text;
        EXPECT_EQ(bitsOf(scanner.getFloat()), bitsOf(value)) << text;
    }
    std::mt19937_64 random(78);
    for (int i = 0; i < 20000; ++i) {
        const uint64_t bits = random();
        double value = 0.0;
        std::memcpy(&value, &bits, sizeof value);
        if (std::isnan(value)) continue;
        // Whole values of the Int range too, which the shortest digits would write as a whole number.
        if (i % 4 == 0) value = std::trunc(std::ldexp(static_cast<double>(bits >> 12), static_cast<int>(i % 60)));
        std::string text;
        NumberScanner::appendFloatText(text, value);
        scan(scanner, text, -3);
        ASSERT_EQ(scanner.getKind(), Kind::Float) << text;
        EXPECT_EQ(bitsOf(scanner.getFloat()), bitsOf(value)) << text;
    }
    // The shortest digits where they read back as a Float; the forms of the values an Int would take.
    const struct {
        double value;
        const char* text;
    } forms[] = {
        {1.0 / 3.0, "0.3333333333333333"}, {1e-10, "1e-10"}, {1e20, "1e+20"}, {0.1, "0.1"}, {kInf, "1e999"},
        {-kInf, "-1e999"}, {std::numeric_limits<double>::quiet_NaN(), "NaN"}, {0.0, "1e-400"}, {-0.0, "-1e-400"},
        {1.0, "1.00000000000000001"}, {-111.0, "-111.000000000000001"}, {1e18, "1000000000000000000.1"},
    };
    for (const auto& form : forms) {
        std::string text;
        NumberScanner::appendFloatText(text, form.value);
        EXPECT_EQ(text, form.text);
    }
}

// The shown text of a Float is printf's "%f", six decimals; NaN is "NaN" whatever its sign bit, as the C library's
// square root of a negative number gives it with the sign bit set.
TEST_F(NumberScannerTest, ShownTextOfAFloat) {
    volatile double negative = -1.0;
    const double rootOfNegative = std::sqrt(negative);
    const struct {
        double value;
        const char* text;
    } forms[] = {
        {1.5, "1.500000"}, {-0.25, "-0.250000"}, {1.0 / 3.0, "0.333333"}, {1e20, "100000000000000000000.000000"},
        {-0.0, "-0.000000"}, {kInf, "inf"}, {-kInf, "-inf"}, {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {-std::numeric_limits<double>::quiet_NaN(), "NaN"}, {rootOfNegative, "NaN"},
    };
    for (const auto& form : forms) {
        std::string text = "x";
        NumberScanner::appendFixedText(text, form.value);
        EXPECT_EQ(text, std::string("x") + form.text);
    }
    std::string largest;
    NumberScanner::appendFixedText(largest, -1.7976931348623157e308);
    EXPECT_EQ(largest.size(), 317u);
    EXPECT_EQ(largest.substr(0, 5), "-1797");
    EXPECT_EQ(largest.substr(largest.size() - 7), ".000000");
}

// An integer in another radix past 64 bits is the nearest double too, ties to even.
TEST_F(NumberScannerTest, LongIntegersInOtherRadixesRound) {
    const struct {
        std::string text;
        int radix;
        double nearest;
    } cases[] = {
        {"1" + std::string(70, '0'), 2, std::ldexp(1.0, 70)},
        // (2^53 + 1) * 2^12 lies halfway between 2^65 and the double above: even is 2^65.
        {"1" + std::string(52, '0') + "1" + std::string(12, '0'), 2, std::ldexp(1.0, 65)},
        // (2^54 + 3) * 2^11: nearer to (2^54 + 4) * 2^11 than to 2^65.
        {"1" + std::string(52, '0') + "11" + std::string(11, '0'), 2, std::ldexp(std::ldexp(1.0, 54) + 4.0, 11)},
        // 2^64 + 1 is 2^64 in doubles; a bit set far below the top decides nothing here.
        {"1" + std::string(63, '0') + "1", 2, std::ldexp(1.0, 64)},
        // 2^53 + 1, past the 64 bits by a factor: 2^53 + 1 is a midpoint, so 2^53, times 2^20.
        {"20000000000001" + std::string(5, '0'), 16, std::ldexp(std::ldexp(1.0, 53), 20)},
        // Just above that midpoint (a last bit far below it): the double above.
        {"20000000000001" + std::string(4, '0') + "1", 16, std::ldexp(std::ldexp(1.0, 53) + 2.0, 20)},
        {std::string(1200, '1'), 2, kInf},
        {std::string(300, 'z'), 36, kInf},
    };
    NumberScanner scanner;
    for (const auto& c : cases) {
        EXPECT_EQ(scan(scanner, c.text, c.radix), "") << c.text;
        ASSERT_EQ(scanner.getKind(), Kind::Float) << c.text;
        EXPECT_EQ(scanner.getFloat(), c.nearest) << c.text << " radix " << c.radix;
    }
}

} // namespace
