// What the built-in functions share: the number conversions of their arguments, storing a number as an Int
// or a Float, the argument-count check and the "not available yet" answer of the built-ins that wait for
// the streams and the coordinator.
#pragma once
#include <cstdint>
#include <string>

#include "QvlNode/QvlIOMNode.h"

namespace Qvl {

class OMExpressionLValueResolution;

namespace Builtins {

// Truncation toward zero; NaN and values outside the signed 64-bit range give -2^63.
int64_t toInt64(double value);
// Truncation toward zero; a negative value within the signed 64-bit range wraps modulo 2^64 (-1 gives
// 2^64-1); NaN, values below -2^63 and values of 2^64 or more give 2^63.
uint64_t toUInt64(double value);
// Truncation toward zero; NaN and values outside the signed 32-bit range give -2^31.
int32_t toInt32(double value);

// Stores the Int of the truncated value when it equals the value exactly, else the Float: infinities, NaN
// and values of 2^63 or more stay Floats.
bool storeNumber(IOMNode& node, double value);

// True when the call has at least `minimum` arguments; else "insufficient arguments" goes to the script
// error log.
bool hasArguments(const OMExpressionLValueResolution& resolution, uint64_t minimum);

// "<name> is not available yet" in the script error log: the answer of the built-ins that need the standard
// streams, messaging or the coordinator.
void reportNotAvailable(const char* builtInName);

} // namespace Builtins
} // namespace Qvl
