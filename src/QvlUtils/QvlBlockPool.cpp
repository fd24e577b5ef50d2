// The block pool's way to the global allocator, and the freeing of a thread's lists when it ends.
#include "QvlUtils/QvlBlockPool.h"

namespace Qvl {

#if QVL_BLOCK_POOL
// Frees the thread's lists when it ends; made the first time the thread takes a block from the global
// allocator, which every block in its lists once was.
struct BlockPoolReclaimer {
    ~BlockPoolReclaimer() {
        BlockPool::ThreadLists& lists = BlockPool::tLists;
        for (std::size_t index = 0; index < BlockPool::BLOCK_CLASSES; ++index) {
            BlockPool::FreeBlock* block = lists.heads[index];
            while (block) {
                BlockPool::FreeBlock* next = block->next;
                ::operator delete(block);
                block = next;
            }
            lists.heads[index] = nullptr;
            lists.kept[index] = UINT32_MAX;
        }
    }
};

void* BlockPool::allocateFresh(std::size_t size) {
    if (size - 1 >= MAX_POOLED_SIZE) return ::operator new(size);
    static thread_local BlockPoolReclaimer reclaimer;
    (void)reclaimer;
    return ::operator new(((size - 1) / GRANULE + 1) * GRANULE);
}
#else
void* BlockPool::allocateFresh(std::size_t size) { return ::operator new(size); }
#endif

} // namespace Qvl
