// Small blocks kept per thread for reuse: the frames of resumable operations, the objects of the object model,
// their shared handles' control blocks and the entries of the object registry are made and dropped at every
// call or message, and a free list of their size class costs a fraction of a trip through the allocator.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <new>

// Off under AddressSanitizer, so that it sees every block's life; QVL_SANITIZE marks the whole sanitizer build,
// whose test program itself is compiled without instrumentation and must see the pool as the library does.
#if defined(__SANITIZE_ADDRESS__) || defined(QVL_SANITIZE)
#define QVL_BLOCK_POOL 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QVL_BLOCK_POOL 0
#endif
#endif
#ifndef QVL_BLOCK_POOL
#define QVL_BLOCK_POOL 1
#endif

namespace Qvl {

class BlockPool {
public:
    // Blocks come in classes of 16-byte steps (the alignment the global allocator gives) up to 1 KiB; a larger
    // block, or a size of 0, goes to the global allocator. A thread keeps at most MAX_KEPT_BYTES of free
    // blocks per class and hands the rest back, so a peak of many objects leaves no lasting hoard behind, and
    // its lists are freed when it ends. Builds with the address sanitizer always use the global allocator, so
    // that every block stays checked.
    static constexpr std::size_t GRANULE = 16;
    static constexpr std::size_t MAX_POOLED_SIZE = 1024;
    static constexpr std::size_t MAX_KEPT_BYTES = 256 * 1024;
    // False in builds with the address sanitizer.
    static constexpr bool KEEPS_BLOCKS = QVL_BLOCK_POOL != 0;

    // A block of at least `size` bytes, aligned to GRANULE.
    static void* allocate(std::size_t size) {
#if QVL_BLOCK_POOL
        // A size of 0 wraps around and is not pooled.
        if (size - 1 < MAX_POOLED_SIZE) {
            const std::size_t index = (size - 1) / GRANULE;
            if (FreeBlock* block = tLists.heads[index]) {
                tLists.heads[index] = block->next;
                --tLists.kept[index];
                return block;
            }
        }
#endif
        return allocateFresh(size);
    }

    // Takes back a block that allocate gave for the same size.
    static void release(void* block, std::size_t size) noexcept {
#if QVL_BLOCK_POOL
        if (block != nullptr && size - 1 < MAX_POOLED_SIZE) {
            const std::size_t index = (size - 1) / GRANULE;
            if (tLists.kept[index] < KEPT_LIMITS[index]) {
                tLists.heads[index] = new (block) FreeBlock{tLists.heads[index]};
                ++tLists.kept[index];
                return;
            }
        }
#else
        (void)size;
#endif
        ::operator delete(block);
    }

private:
    static constexpr std::size_t BLOCK_CLASSES = MAX_POOLED_SIZE / GRANULE;

    struct FreeBlock {
        FreeBlock* next;
    };

    // Plain data only, so that taking and returning a block needs no construction check. When the thread ends
    // its lists are freed and every count set beyond its limit, so that blocks returned later go back to the
    // global allocator.
    struct ThreadLists {
        FreeBlock* heads[BLOCK_CLASSES];
        uint32_t kept[BLOCK_CLASSES];
    };
    static inline thread_local ThreadLists tLists = {};

    // How many free blocks of each class a thread keeps.
    static constexpr std::array<uint32_t, BLOCK_CLASSES> KEPT_LIMITS = [] {
        std::array<uint32_t, BLOCK_CLASSES> limits{};
        for (std::size_t index = 0; index < BLOCK_CLASSES; ++index) {
            limits[index] = static_cast<uint32_t>(MAX_KEPT_BYTES / ((index + 1) * GRANULE));
        }
        return limits;
    }();

    // A block from the global allocator, of the whole size of its class when it is pooled.
    static void* allocateFresh(std::size_t size);
    friend struct BlockPoolReclaimer;
};

// An allocator for containers and shared handles that takes single elements from the pool; arrays (hash
// buckets, vectors) go to the global allocator.
template <class T>
class PoolAllocator {
public:
    using value_type = T;
    static_assert(alignof(T) <= BlockPool::GRANULE, "pooled blocks are aligned to the granule only");

    PoolAllocator() noexcept = default;
    template <class U>
    PoolAllocator(const PoolAllocator<U>& /*other*/) noexcept {}

    T* allocate(std::size_t count) {
        if (count == 1) return static_cast<T*>(BlockPool::allocate(sizeof(T)));
        return static_cast<T*>(::operator new(count * sizeof(T)));
    }
    void deallocate(T* block, std::size_t count) noexcept {
        if (count == 1) {
            BlockPool::release(block, sizeof(T));
        } else {
            ::operator delete(block);
        }
    }

    template <class U>
    bool operator==(const PoolAllocator<U>& /*other*/) const noexcept {
        return true;
    }
};

} // namespace Qvl
