// The base of every frame of a resumable operation, and the per-thread free lists its frames come from.
#include "QvlTask/QvlOMFunctionState.h"

#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define QVL_FRAME_POOL 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QVL_FRAME_POOL 0
#endif
#endif
#ifndef QVL_FRAME_POOL
#define QVL_FRAME_POOL 1
#endif

namespace Qvl {

OMFunctionState::~OMFunctionState() = default;

#if QVL_FRAME_POOL
namespace {

constexpr std::size_t FRAME_GRANULE = 16;  // keeps the alignment the global allocator gives
constexpr std::size_t MAX_POOLED_FRAME = 1024;
constexpr std::size_t FRAME_CLASSES = MAX_POOLED_FRAME / FRAME_GRANULE;

struct FreeFrame {
    FreeFrame* next;
};

// Plain pointers only, so the list heads need no construction or destruction per thread. A block lives
// on in its list once its frame is gone: the lists hold at most as many blocks as frames were alive at
// once on that thread.
thread_local FreeFrame* tFreeFrames[FRAME_CLASSES] = {};

std::size_t frameClass(std::size_t size) { return (size - 1) / FRAME_GRANULE; }

} // namespace

void* OMFunctionState::operator new(std::size_t size) {
    if (size == 0 || size > MAX_POOLED_FRAME) return ::operator new(size);
    FreeFrame*& head = tFreeFrames[frameClass(size)];
    if (FreeFrame* block = head) {
        head = block->next;
        return block;
    }
    return ::operator new((frameClass(size) + 1) * FRAME_GRANULE);
}

void OMFunctionState::operator delete(void* block, std::size_t size) noexcept {
    if (!block) return;
    if (size == 0 || size > MAX_POOLED_FRAME) {
        ::operator delete(block);
        return;
    }
    FreeFrame*& head = tFreeFrames[frameClass(size)];
    head = new (block) FreeFrame{head};
}
#else
void* OMFunctionState::operator new(std::size_t size) { return ::operator new(size); }
void OMFunctionState::operator delete(void* block, std::size_t) noexcept { ::operator delete(block); }
#endif

} // namespace Qvl
