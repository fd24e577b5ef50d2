// The exact arithmetic and order of Ints: the double nearest to a result that is no Int, the write of a result
// into a node, and the comparison of an Int with a double without rounding the Int.
#include "QvlNode/QvlOMNodeOperands.h"

#include <bit>
#include <cmath>
#include <limits>

namespace Qvl::OMNodeOperands {

namespace {

// The doubles that hold an Int's value when they are whole: [-2^63, 2^63).
constexpr double INT_RANGE_LOWER = -9223372036854775808.0;
constexpr double INT_RANGE_UPPER = 9223372036854775808.0;

// The magnitude of an Int, 2^63 for the least one.
uint64_t magnitudeOf(OMInt value) {
    return value < 0 ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
}

// The double nearest to left / right (right not 0), ties to even. The dividend's magnitude is scaled by a power
// of two so that the whole part of the scaled quotient holds 54 bits or more; that part is rounded to the 53
// bits of a double, the bits below them and the remainder of the division deciding, and scaled back.
double nearestQuotient(OMInt left, OMInt right) {
    using Wide = unsigned __int128;
    const uint64_t dividend = magnitudeOf(left);
    const uint64_t divisor = magnitudeOf(right);
    const bool negative = (left < 0) != (right < 0);
    if (dividend == 0) return 0.0;
    // The quotient is above 2^(dividend bits - divisor bits - 1): scaled by 2^shift it is above 2^53, and it
    // stays below 2^55 (or is the unscaled quotient, below 2^64), while the scaled dividend stays below 2^118.
    const int bitsApart = std::bit_width(dividend) - std::bit_width(divisor);
    const int shift = bitsApart >= 54 ? 0 : 54 - bitsApart;
    const Wide scaled = Wide{dividend} << shift;
    const auto quotient = static_cast<uint64_t>(scaled / divisor);
    const bool remainder = scaled % divisor != 0;
    const int dropped = std::bit_width(quotient) - 53;
    const uint64_t kept = quotient >> dropped;
    const uint64_t rest = quotient & ((uint64_t{1} << dropped) - 1);
    const uint64_t half = uint64_t{1} << (dropped - 1);
    const bool up = rest > half || (rest == half && (remainder || (kept & 1u) != 0));
    // At most 2^53, a double; the power of two keeps it exact (the quotient lies between 2^-63 and 2^63).
    const double value = std::ldexp(static_cast<double>(kept + (up ? 1u : 0u)), dropped - shift);
    return negative ? -value : value;
}

} // namespace

double nearestIntArithmetic(BinOp binOp, OMInt left, OMInt right) {
    // The exact sum, difference or product fits in 128 bits, and its conversion rounds once, to nearest.
    const __int128 wideLeft = left;
    const __int128 wideRight = right;
    switch (binOp) {
    case BinOp::ADD: return static_cast<double>(wideLeft + wideRight);
    case BinOp::SUBTRACT: return static_cast<double>(wideLeft - wideRight);
    case BinOp::MULTIPLY: return static_cast<double>(wideLeft * wideRight);
    case BinOp::DIVIDE:
        if (right != 0) return nearestQuotient(left, right);
        break;
    default: break;
    }
    return std::numeric_limits<double>::quiet_NaN();
}

bool setIntArithmetic(IOMNode& node, BinOp binOp, OMInt left, OMInt right) {
    OMInt exact = 0;
    if (exactIntArithmetic(binOp, left, right, exact)) return node.set(exact);
    // Division by zero has no value; every other result that is no Int is the Float nearest to it, also where
    // that double is whole.
    if (binOp == BinOp::DIVIDE && right == 0) return node.setNaN();
    return node.set(nearestIntArithmetic(binOp, left, right));
}

NumberOrder orderOfIntAndDouble(OMInt value, double other) {
    if (std::isnan(other)) return NumberOrder::UNORDERED;
    if (other >= INT_RANGE_UPPER) return NumberOrder::LESS;
    if (other < INT_RANGE_LOWER) return NumberOrder::GREATER;
    // Within the range the whole part converts exactly; the fraction decides between equal whole parts.
    const double whole = std::trunc(other);
    const auto wholeInt = static_cast<OMInt>(whole);
    if (value != wholeInt) return value < wholeInt ? NumberOrder::LESS : NumberOrder::GREATER;
    if (other == whole) return NumberOrder::EQUAL;
    return other > whole ? NumberOrder::LESS : NumberOrder::GREATER;
}

} // namespace Qvl::OMNodeOperands
