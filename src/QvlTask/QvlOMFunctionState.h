// The base of every frame of a resumable operation: the resume point that says where the operation
// continues on its next call. The frames and their protocol are described in QvlYielding.h.
#pragma once
#include <cstddef>
#include <cstdint>

#include "QvlUtils/QvlBlockPool.h"

namespace Qvl {

struct OMFunctionState {
    // Resume points: 0 before the first step; 1 up to CONTINUATION_BASE (exclusive) the step to run next;
    // CONTINUATION_BASE + N the continuation of call step N; RESUME_DONE once the operation has finished,
    // whether it succeeded or failed.
    static constexpr uint32_t CONTINUATION_BASE = 1000000u;
    static constexpr uint32_t RESUME_DONE = 0xFFFFFFFFu;

    OMFunctionState() = default;
    OMFunctionState(const OMFunctionState&) = delete;
    OMFunctionState& operator=(const OMFunctionState&) = delete;
    // Frames are destroyed through the base handle on the task's frame stack.
    virtual ~OMFunctionState();

    // A frame is made and dropped at every call of a resumable operation. Frames come from the per-thread
    // block pool (QvlUtils/QvlBlockPool.h), so that a call costs no trip through the allocator; the sized
    // delete (the frame's virtual destructor passes its full size) returns them there.
    static void* operator new(std::size_t size) { return BlockPool::allocate(size); }
    static void operator delete(void* block, std::size_t size) noexcept { BlockPool::release(block, size); }

    uint32_t fResumePoint = 0;
};

} // namespace Qvl
