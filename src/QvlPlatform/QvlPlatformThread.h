// Threads of the Linux platform layer: where the calling thread's machine stack lies.
#pragma once
#include <cstdint>

namespace Qvl::Platform {

// The lowest and the highest address of the calling thread's stack, from pthread_getattr_np; for the main
// thread the lowest is also kept within the stack size limit (RLIMIT_STACK), which is what the stack may grow
// to. False when the bounds cannot be read.
bool currentThreadStackBounds(uintptr_t& low, uintptr_t& high);

} // namespace Qvl::Platform
