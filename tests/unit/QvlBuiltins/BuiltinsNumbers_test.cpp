// The built-in functions on numbers: abs, sqr, sqrt, isNaN, parseFloat, parseInt, and the number
// conversions they share.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "BuiltinsTestHelpers.h"
#include "QvlBuiltins/QvlBuiltinsSupport.h"

namespace QvlBuiltinsTesting {
namespace {

namespace Builtins = Qvl::Builtins;

// Checks the number built-ins and the conversions they share against tables of arguments and
// expected results. The conversions are called directly on doubles. The built-ins mostly run
// through the fixture's call helpers, and their results are compared as text that normally names
// the type before the value, so Int 4 and Float 4 would not match. Script errors and failed checks
// are looked up in separate logs, and both fill up as a test runs, so the order of calls within a
// test matters.
class BuiltinsNumbersTest : public BuiltinsTest {};

TEST_F(BuiltinsNumbersTest, NumberConversions) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // One more than the largest int64_t, and exact in a double because it is a power of two.
    const double twoPow63 = 9223372036854775808.0;
    const double twoPow64 = 18446744073709551616.0;
    const int64_t int64Min = std::numeric_limits<int64_t>::min();
    struct Case {
        double value;
        int64_t toInt64;
        uint64_t toUInt64;
        int32_t toInt32;
    };
    // Fractions are cut towards zero, so 2147483647.9 still fits int32_t, and -1.9 becomes -1,
    // which toUInt64 wraps to UINT64_MAX. NaN and values out of range give the minimum of the
    // signed type, and 2^63 from toUInt64. The unsigned range reaches further up: 1.5 times 2^63
    // is 13835058055282163712, which toUInt64 keeps while toInt64 gives its minimum.
    const Case cases[] = {
        {1.9, 1, 1, 1},
        {-1.9, -1, UINT64_MAX, -1},
        {-0.5, 0, 0, 0},
        {nan, int64Min, uint64_t{1} << 63, INT32_MIN},
        {twoPow63, int64Min, uint64_t{1} << 63, INT32_MIN},
        {-twoPow63, int64Min, uint64_t{1} << 63, INT32_MIN},
        {-twoPow63 * 2, int64Min, uint64_t{1} << 63, INT32_MIN},
        {twoPow64, int64Min, uint64_t{1} << 63, INT32_MIN},
        {twoPow64 / 2 * 1.5, int64Min, 13835058055282163712u, INT32_MIN},
        {2147483647.9, 2147483647, 2147483647, INT32_MAX},
        {2147483648.0, 2147483648, 2147483648u, INT32_MIN},
        {-2147483648.9, -2147483648, static_cast<uint64_t>(-2147483648LL), INT32_MIN},
        {-2147483649.0, -2147483649, static_cast<uint64_t>(-2147483649LL), INT32_MIN},
        {HUGE_VAL, int64Min, uint64_t{1} << 63, INT32_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(Builtins::toInt64(c.value), c.toInt64);
        EXPECT_EQ(Builtins::toUInt64(c.value), c.toUInt64);
        EXPECT_EQ(Builtins::toInt32(c.value), c.toInt32);
    }
}

TEST_F(BuiltinsNumbersTest, ValuesOfTheNumberBuiltIns) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        Token token;
        OMNodePtr argument;  // empty: called without arguments
        // Plain NaN and Float NaN are different texts: the root of -4 gives the second, the root
        // of NaN the first.
        const char* expected;
    };
    // Exact whole results that fit int64_t become Int, even from a Float or a text: 1e3 parses to
    // Int 1000, while 1e10 squared is too large and stays Float. The Int cases sit at the edges:
    // 3037000499 squared still fits, 3037000500 squared is 9223372037000250000 and does not.
    // 9007199254740993 is 2^53 + 1, which no double can hold, so a detour through double would
    // change it.
    const Case cases[] = {
        {Token::_abs, makeInt(-3), "Int 3"},
        {Token::_abs, makeFloat(-2.5), "Float 2.5"},
        {Token::_abs, nullptr, "NaN"},
        {Token::_abs, makeString("x"), "NaN"},
        {Token::_abs, makeString("-7"), "Int 7"},
        {Token::_abs, makeBool(true), "Int 1"},
        {Token::_abs, makeFloat(-0.0), "Int 0"},
        {Token::_abs, makeFloat(-1e300), "Float 1.0000000000000001e+300"},
        {Token::_sqr, makeInt(3), "Int 9"},
        {Token::_sqr, makeFloat(1.5), "Float 2.25"},
        {Token::_sqr, makeFloat(1e10), "Float 1e+20"},
        {Token::_sqr, makeString("x"), "NaN"},
        {Token::_sqrt, makeInt(16), "Int 4"},
        {Token::_sqrt, makeInt(2), "Float 1.4142135623730951"},
        {Token::_sqrt, makeFloat(0.25), "Float 0.5"},
        {Token::_sqrt, makeInt(-4), "Float NaN"},
        {Token::_sqrt, makeFloat(nan), "NaN"},
        // An Int argument is computed on the integer: exact wherever the result is an Int.
        {Token::_abs, makeInt(-9007199254740993), "Int 9007199254740993"},
        {Token::_abs, makeInt(9223372036854775807), "Int 9223372036854775807"},
        {Token::_abs, makeInt(std::numeric_limits<int64_t>::min()), "Float 9.2233720368547758e+18"},
        {Token::_sqr, makeInt(3037000499), "Int 9223372030926249001"},
        {Token::_sqr, makeInt(-94906267), "Int 9007199515875289"},
        {Token::_sqr, makeInt(3037000500), "Float 9.2233720370002493e+18"},
        {Token::_sqrt, makeInt(9223372030926249001), "Int 3037000499"},
        {Token::_sqrt, makeInt(9007199515875289), "Int 94906267"},
        // Not squares, though the squares of their doubles' roots round to their doubles.
        {Token::_sqrt, makeInt(9007199515875288), "Float 94906267"},
        {Token::_sqrt, makeInt(9223372030926249000), "Float 3037000499"},
        {Token::_isNaN, makeInt(1), "Bool false"},
        {Token::_isNaN, makeString("12"), "Bool false"},
        {Token::_isNaN, makeString("abc"), "Bool true"},
        {Token::_isNaN, makeString(""), "Bool true"},
        {Token::_isNaN, OMStored::nullFactory(), "Bool true"},
        {Token::_isNaN, makeBool(true), "Bool true"},
        {Token::_isNaN, makeFloat(2.5), "Bool false"},
        {Token::_isNaN, makeFloat(nan), "Bool true"},
        {Token::_isNaN, OMStored::nanFactory(), "Bool true"},
        {Token::_parseFloat, makeString("3.25"), "Float 3.25"},
        {Token::_parseFloat, makeString("1e3"), "Int 1000"},
        {Token::_parseFloat, makeString("12abc"), "Int 12"},
        {Token::_parseFloat, makeString("  -2.5"), "Float -2.5"},
        {Token::_parseFloat, makeString("0x10"), "Int 0"},
        {Token::_parseFloat, makeString("abc"), "NaN"},
        {Token::_parseInt, makeString("42"), "Int 42"},
        {Token::_parseInt, makeString("12.7"), "Int 12"},
        {Token::_parseInt, makeString("0x1F"), "Int 31"},
        {Token::_parseInt, makeString("0x10"), "Int 16"},
        {Token::_parseInt, makeString("-0x10"), "Int -16"},
        {Token::_parseInt, makeString("abc"), "NaN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(Qvl::OMStored::tokenToStr(c.token)) + "(" + describe(c.argument) + ")");
        // A null entry has no value to call the member on, so only the plain call with an empty
        // list is made.
        if (c.argument) {
            EXPECT_EQ(describe(callBuiltIn(c.token, {c.argument})), c.expected);
            // Called on the value, the built-in sees the same argument.
            EXPECT_EQ(describe(callMember(c.token, c.argument, {})), c.expected);
        } else {
            EXPECT_EQ(describe(callBuiltIn(c.token, {})), c.expected);
        }
    }
    // Arguments that do not convert must leave the program log empty too; the script error log is
    // not looked at here.
    EXPECT_TRUE(logLines().empty());
}

TEST_F(BuiltinsNumbersTest, ParseIntRadix) {
    struct Case {
        const char* text;
        OMNodePtr radix;
        const char* expected;
    };
    // Radix 0, radix 1 and a text that is no number all fall back to decimal, so "11" with 0 is
    // 11. A Float radix is cut to an integer: 36.9 counts as 36, where z is the digit 35. Radix 16
    // accepts the 0x prefix.
    const Case cases[] = {
        {"ff", makeInt(16), "Int 255"},
        {"11", makeInt(2), "Int 3"},
        {"11", makeInt(0), "Int 11"},
        {"10", makeInt(16), "Int 16"},
        {"10", makeInt(1), "Int 10"},
        {"10", makeString("x"), "Int 10"},
        {"0x1F", makeInt(16), "Int 31"},
        {"z", makeFloat(36.9), "Int 35"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(describe(callBuiltIn(Token::_parseInt, {makeString(c.text), c.radix})), c.expected);
    }
}

TEST_F(BuiltinsNumbersTest, ArgumentCountsOfTheParsers) {
    EXPECT_EQ(describe(callBuiltIn(Token::_parseInt, {})), "NaN");
    EXPECT_EQ(describe(callBuiltIn(Token::_parseFloat, {})), "NaN");
    // Compared whole, so each call must have added exactly one line; this has to come before the
    // next failing call.
    EXPECT_EQ(scriptErrorLog(), "insufficient arguments\ninsufficient arguments\n");
    EXPECT_EQ(describe(callBuiltIn(Token::_parseFloat, {makeString("1"), makeString("2")})), "NaN");
    EXPECT_TRUE(scriptErrorLogged("too many arguments"));
    // Called on a value with one more argument, parseFloat has two arguments as well.
    EXPECT_EQ(describe(callMember(Token::_parseFloat, makeString("1"), {makeString("2")})), "NaN");
    // The value itself counts as the one argument parseFloat takes.
    EXPECT_EQ(describe(callMember(Token::_parseFloat, makeString("1.5"), {})), "Float 1.5");
}

TEST_F(BuiltinsNumbersTest, NoArgumentAtAllLogsTheMissingNode) {
    // A member use without parentheses and without parent has no argument 0 at all.
    const OMScopePtr scope = scopeWith();
    Qvl::OMExpressionLValueResolution empty;
    // The function is called directly with an empty resolution, which differs from a call with an
    // empty argument list: that one gives NaN for abs and logs no failed check.
    EXPECT_EQ(describe(Qvl::Builtins::ftn_abs(AccessType::GET, scope, empty)), "Undefined");
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'thisNode' evaluates to false"));
    // Without this, the line logged by abs would break the check for an empty log at the end.
    clearLogLines();
    EXPECT_EQ(describe(Qvl::Builtins::ftn_parseInt(AccessType::GET, scope, empty)), "NaN");
    EXPECT_TRUE(scriptErrorLogged("insufficient arguments"));
    EXPECT_TRUE(logLines().empty());
}

} // namespace
} // namespace QvlBuiltinsTesting
