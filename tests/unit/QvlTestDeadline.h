// The one bound on every wait of a test for a child process, a message or a readiness.
#pragma once
#include <chrono>

namespace QvlTesting {

// A deadline only catches a hang: a test that reaches it has failed, whatever the machine's load. It is long
// enough for a busy machine, and longer under the sanitizers, where every step runs several times slower.
#ifdef QVL_SANITIZE
inline constexpr std::chrono::milliseconds kHangDeadline {std::chrono::seconds(90)};
#else
inline constexpr std::chrono::milliseconds kHangDeadline {std::chrono::seconds(30)};
#endif

} // namespace QvlTesting
