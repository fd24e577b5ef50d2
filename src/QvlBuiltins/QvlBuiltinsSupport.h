// What the built-in functions share: the number conversions of their arguments, storing a number as an Int
// or a Float, the argument-count check and the "not available yet" answer of the built-ins that wait for
// the streams and the coordinator.
#pragma once
#include <cstdint>
#include <string>

#include "QvlNode/QvlIOMNode.h"
#include "QvlObject/QvlOpCode.h"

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

// The text value of an argument that a built-in reads as text (a text to work on, a path, a name, a pattern, a
// script), true when it stays within the text cap and the walk limit; else false, with `result` the Error and its
// one line in the script error log (OMNode::textValueWithinCap). Every built-in reads its text arguments here, so
// that none takes a value whose text it cannot have for a text cut short.
bool argumentText(const IOMNode& argument, std::string& text, IOMNode& result);

// "<name> is not available yet" in the script error log: the answer of the built-ins that need the standard
// streams, messaging or the coordinator.
void reportNotAvailable(const char* builtInName);

// --- requests to other coordinators (QvlBuiltinsRemote.cpp) ---

// A remote request a built-in has started: its task, whether the built-in waits for it, and its time-out.
struct RemoteRequest {
    std::shared_ptr<Task> task;
    bool wait = false;
    int64_t timeoutMicroseconds = -2;
};

// Milliseconds of a script's time-out argument in microseconds, bounded to the signed 64-bit range.
int64_t microsecondsFromMilliseconds(int64_t milliseconds);
// The remote form of eval and evalScript: reads the options after the target (an Int time-out in
// milliseconds, a Function callback, a Bool wait flag; a later one of a kind replaces an earlier one), parses
// the target (a text that is no address gives "invalid target address" and sends nothing) and starts the
// request as a child of the task. A request that waits without a time-out argument waits at most the
// configured remote time-out. False when nothing was started.
bool startRemoteScript(const std::shared_ptr<Task>& task, const OMExpressionLValueResolution& resolution,
                       uint64_t firstOption, const std::string& targetText, const std::string& script, OpCode opCode,
                       const OMScopePtr& scope, RemoteRequest& request);
// The built-in waits for the request's end and tells why it failed (IRemoteRequest::setWaitedFor).
void markWaitedFor(const RemoteRequest& request);
// The value a waiting built-in gives once its request task has completed: the answer when it came; otherwise
// no value, after the script error of why: the failure the request ended with, or "remote request timed out
// after %llu us". A data message that expects no answer gives what its task holds, silently.
OMNodePtr remoteRequestOutcome(const RemoteRequest& request);

} // namespace Builtins
} // namespace Qvl
