// The per-thread free lists of small blocks.
#include "QvlUtils/QvlBlockPool.h"

#include <cstdint>

namespace Qvl {

#if QVL_BLOCK_POOL
namespace {

constexpr std::size_t BLOCK_CLASSES = BlockPool::MAX_POOLED_SIZE / BlockPool::GRANULE;

struct FreeBlock {
    FreeBlock* next;
};

// Plain data only, so that taking and returning a block needs no construction check.
struct ThreadBlockLists {
    FreeBlock* heads[BLOCK_CLASSES];
    uint32_t counts[BLOCK_CLASSES];
    // Set while the thread ends: blocks returned after its lists were freed go back to the global allocator.
    bool closed;
};

thread_local ThreadBlockLists tBlockLists = {};

std::size_t blockClass(std::size_t size) { return (size - 1) / BlockPool::GRANULE; }
std::size_t blockSize(std::size_t blockClassIndex) { return (blockClassIndex + 1) * BlockPool::GRANULE; }

// Frees the thread's lists when it ends. Made the first time the thread takes a block from the global
// allocator, which every block in its lists once was.
struct ThreadBlockListsReclaimer {
    ~ThreadBlockListsReclaimer() {
        tBlockLists.closed = true;
        for (std::size_t index = 0; index < BLOCK_CLASSES; ++index) {
            FreeBlock* block = tBlockLists.heads[index];
            while (block) {
                FreeBlock* next = block->next;
                ::operator delete(block);
                block = next;
            }
            tBlockLists.heads[index] = nullptr;
            tBlockLists.counts[index] = 0;
        }
    }
};

void armReclaimer() {
    static thread_local ThreadBlockListsReclaimer reclaimer;
    (void)reclaimer;
}

} // namespace

void* BlockPool::allocate(std::size_t size) {
    if (size == 0 || size > MAX_POOLED_SIZE) return ::operator new(size);
    const std::size_t index = blockClass(size);
    if (FreeBlock* block = tBlockLists.heads[index]) {
        tBlockLists.heads[index] = block->next;
        --tBlockLists.counts[index];
        return block;
    }
    if (!tBlockLists.closed) armReclaimer();
    return ::operator new(blockSize(index));
}

void BlockPool::release(void* block, std::size_t size) noexcept {
    if (!block) return;
    if (size == 0 || size > MAX_POOLED_SIZE) {
        ::operator delete(block);
        return;
    }
    const std::size_t index = blockClass(size);
    if (tBlockLists.closed || tBlockLists.counts[index] * blockSize(index) >= MAX_KEPT_BYTES) {
        ::operator delete(block);
        return;
    }
    tBlockLists.heads[index] = new (block) FreeBlock{tBlockLists.heads[index]};
    ++tBlockLists.counts[index];
}
#else
void* BlockPool::allocate(std::size_t size) { return ::operator new(size); }
void BlockPool::release(void* block, std::size_t /*size*/) noexcept { ::operator delete(block); }
#endif

} // namespace Qvl
