// The per-thread block pool: blocks reused within their size class, aligned and whole, and blocks that change
// threads.
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "QvlTestFixture.h"
#include "QvlUtils/QvlBlockPool.h"

namespace {

using Qvl::BlockPool;

class BlockPoolTest : public QvlTesting::Fixture {};

// Blocks of every pooled size, and beyond, are aligned to the granule and hold all their bytes while other
// blocks are taken and returned around them.
TEST_F(BlockPoolTest, BlocksAreAlignedAndWhole) {
    std::vector<std::pair<unsigned char*, size_t>> blocks;
    for (size_t size = 1; size <= BlockPool::MAX_POOLED_SIZE + 64; size += 7) {
        auto* block = static_cast<unsigned char*>(BlockPool::allocate(size));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % BlockPool::GRANULE, 0u) << size;
        std::memset(block, static_cast<int>(size & 0xFF), size);
        blocks.emplace_back(block, size);
        // A block taken and given back in between must not land on a live one.
        BlockPool::release(BlockPool::allocate(size), size);
    }
    for (const auto& [block, size] : blocks) {
        for (size_t k = 0; k < size; ++k) ASSERT_EQ(block[k], static_cast<unsigned char>(size & 0xFF)) << size;
        BlockPool::release(block, size);
    }
}

// A returned block is handed out again for any size of its class (16-byte steps), most recent first, and never
// for a size of another class.
TEST_F(BlockPoolTest, ReturnedBlocksServeTheirClassOnly) {
    if (!BlockPool::KEEPS_BLOCKS) GTEST_SKIP() << "the sanitizer build uses the global allocator";
    void* first = BlockPool::allocate(40);
    void* second = BlockPool::allocate(33);
    BlockPool::release(first, 40);
    BlockPool::release(second, 33);
    void* other = BlockPool::allocate(64);  // the next class up
    EXPECT_NE(other, first);
    EXPECT_NE(other, second);
    EXPECT_EQ(BlockPool::allocate(48), second);
    EXPECT_EQ(BlockPool::allocate(34), first);
    BlockPool::release(other, 64);
    BlockPool::release(first, 34);
    BlockPool::release(second, 48);
}

// A block taken on one thread may be returned on another, which then hands it out; the lists of a thread
// that ends are freed with it.
TEST_F(BlockPoolTest, BlocksChangeThreads) {
    void* block = BlockPool::allocate(24);
    void* again = nullptr;
    std::thread([&] {
        BlockPool::release(block, 24);
        again = BlockPool::allocate(24);
        BlockPool::release(again, 24);
        for (int k = 0; k < 10; ++k) BlockPool::release(BlockPool::allocate(200), 200);
    }).join();
    if (BlockPool::KEEPS_BLOCKS) {
        EXPECT_EQ(again, block);
    }
}

} // namespace
