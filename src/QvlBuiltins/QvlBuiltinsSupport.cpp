// The shared helpers of the built-in functions: number conversions, number storing, argument checks and the
// texts of arguments within the text cap.
#include "QvlBuiltins/QvlBuiltinsSupport.h"

#include <cmath>
#include <limits>

#include "QvlExpression/QvlOMExpressionLValueResolution.h"
#include "QvlNode/QvlOMNode.h"
#include "QvlUtils/QvlUtils.h"

namespace Qvl::Builtins {

namespace {
// 2^63 and 2^64 are exact doubles; every double below them truncates into the range.
constexpr double TWO_POW_63 = 9223372036854775808.0;
constexpr double TWO_POW_64 = 18446744073709551616.0;
constexpr double TWO_POW_31 = 2147483648.0;
} // namespace

int64_t toInt64(double value) {
    if (std::isnan(value) || value >= TWO_POW_63 || value < -TWO_POW_63) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(value);
}

uint64_t toUInt64(double value) {
    if (std::isnan(value) || value >= TWO_POW_64 || value < -TWO_POW_63) return uint64_t{1} << 63;
    if (value < 0.0) return static_cast<uint64_t>(static_cast<int64_t>(value));
    return static_cast<uint64_t>(value);
}

int32_t toInt32(double value) {
    // Values in (-2^31 - 1, -2^31] truncate to -2^31 and fit; only from -2^31 - 1 on they do not.
    if (std::isnan(value) || value >= TWO_POW_31 || value <= -TWO_POW_31 - 1.0) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(value);
}

bool storeNumber(IOMNode& node, double value) {
    const int64_t truncated = toInt64(value);
    if (static_cast<double>(truncated) == value) return node.set(truncated);
    return node.set(value);
}

bool argumentText(const IOMNode& argument, std::string& text, IOMNode& result) {
    return OMNode::textValueWithinCap(argument, text, result);
}

bool hasArguments(const OMExpressionLValueResolution& resolution, uint64_t minimum) {
    if (resolution.getArgumentCount() >= minimum) return true;
    OMNode::logScriptError("insufficient arguments");
    return false;
}

void reportNotAvailable(const char* builtInName) {
    OMNode::logScriptError(Utils::stringFormat("%s is not available yet", builtInName).c_str());
}

} // namespace Qvl::Builtins
