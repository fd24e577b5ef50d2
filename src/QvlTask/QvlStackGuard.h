// How much of the machine stack a recursion may still use on the calling thread: the bound that keeps
// runaway script recursion, deep parses and deep walks from overflowing the stack in every build.
#pragma once
#include <cstdint>

namespace Qvl {

// The stack a frame takes depends on the compiler, the optimisation and the sanitizers, so a count of
// frames alone holds in one build and not in another. A new level of a recursion is refused once the
// caller's frame lies within RESERVE_BYTES of the lowest address of the thread's stack; the reserve is
// left for the refused level's own error path and for whatever the deepest level calls (logger,
// allocator, built-ins).
class StackGuard {
public:
    static constexpr uintptr_t RESERVE_BYTES = 256 * 1024;

    // True while more than the reserve is left below the caller's frame, and when the thread's stack
    // bounds cannot be read.
    static bool hasRoom() {
        const uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
        if (here >= tLimit) return true;
        return tLimit == NOT_READ && readLimit(here);
    }

    // The bytes a recursion may still take below the caller's frame before it meets the reserve; the largest
    // value when the thread's stack bounds cannot be read.
    static uintptr_t room() {
        const uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
        if (tLimit == NOT_READ) readLimit(here);
        if (tLimit == 0) return UINTPTR_MAX;
        return here > tLimit ? here - tLimit : 0;
    }

private:
    static constexpr uintptr_t NOT_READ = UINTPTR_MAX;
    // Reads this thread's bounds once and answers for `here`.
    static bool readLimit(uintptr_t here);

    // The lowest address a new level may start from on this thread: the stack's lowest address plus the
    // reserve; 0 when the bounds are unknown, NOT_READ until they were read.
    static inline thread_local uintptr_t tLimit = NOT_READ;
};

} // namespace Qvl
