// The one bound on every wait of a test for a child process, a message or a readiness.
#pragma once
#include <chrono>
#include <cstdint>

// The build sets the length for the test program, the helper programs and the script tests alike
// (QVL_HANG_DEADLINE_SECONDS in CMakeLists.txt).
#ifndef QVL_HANG_DEADLINE_SECONDS
#error "QVL_HANG_DEADLINE_SECONDS is set by the build"
#endif

namespace QvlTesting {

// A deadline only catches a hang: a test that reaches it has failed, whatever the machine's load. It is long
// enough for a busy machine, and longer under the sanitizers, where every step runs several times slower.
inline constexpr std::chrono::milliseconds kHangDeadline {std::chrono::seconds(QVL_HANG_DEADLINE_SECONDS)};

// The same length in microseconds, the unit of the program's own time settings.
inline constexpr int64_t kHangDeadlineMicroseconds =
    std::chrono::duration_cast<std::chrono::microseconds>(kHangDeadline).count();

} // namespace QvlTesting
