#include "Runtime/Threads/Mutex.h"
#include "Runtime/Utilities/LoadedObjectAllocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <random>
#include <thread>
#include <vector>

namespace
{
bool IsAligned16(const void* p)
{
    return reinterpret_cast<std::uintptr_t>(p) % 16 == 0;
}

// The thread's chunk let go of and the chunk count taken, so that a test sees
// only the chunks it makes.
class LoadedObjectAllocatorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        LoadedObjectAllocator::ReleaseThreadChunk();
        m_ChunksBefore = LoadedObjectAllocator::GetLiveChunkCount();
    }
    void TearDown() override { LoadedObjectAllocator::ReleaseThreadChunk(); }

    size_t NewChunks() const { return LoadedObjectAllocator::GetLiveChunkCount() - m_ChunksBefore; }

    BaseAllocator& m_Allocator = GetLoadedObjectAllocator();
    size_t m_ChunksBefore = 0;
};

TEST_F(LoadedObjectAllocatorTest, BlocksOfAnySizeAreAlignedWritableAndApart)
{
    constexpr size_t kLargestCarved = LoadedObjectAllocator::kChunkSize - 32;
    const size_t sizes[] = {0, 1, 15, 16, 17, 144, 4000, kLargestCarved, kLargestCarved + 1, 1 << 20};
    struct Block
    {
        unsigned char* memory;
        size_t size;
    };
    std::vector<Block> blocks;
    for (size_t size : sizes)
    {
        auto* memory = static_cast<unsigned char*>(m_Allocator.Allocate(size));
        ASSERT_NE(memory, nullptr) << "size " << size;
        EXPECT_TRUE(IsAligned16(memory)) << "size " << size;
        std::memset(memory, static_cast<int>(blocks.size() + 1), size);
        blocks.push_back({memory, size});
    }
    // Each block still holds its own fill: none overlaps another.
    for (size_t k = 0; k < blocks.size(); ++k)
        for (size_t i = 0; i < blocks[k].size; ++i)
            ASSERT_EQ(blocks[k].memory[i], k + 1) << "block " << k << " byte " << i;
    for (const Block& block : blocks)
        m_Allocator.Deallocate(block.memory);
    m_Allocator.Deallocate(nullptr);
    LoadedObjectAllocator::ReleaseThreadChunk();
    EXPECT_EQ(NewChunks(), 0u);
}

TEST_F(LoadedObjectAllocatorTest, BlocksOfOneThreadLieInOrderInAChunk)
{
    std::vector<char*> blocks;
    for (int k = 0; k < 100; ++k)
        blocks.push_back(static_cast<char*>(m_Allocator.Allocate(144)));
    EXPECT_EQ(NewChunks(), 1u);
    for (size_t k = 1; k < blocks.size(); ++k)
        EXPECT_EQ(blocks[k] - blocks[k - 1], 160) << "block " << k << ": the 16-byte header and 144 bytes";
    for (char* block : blocks)
        m_Allocator.Deallocate(block);
}

// A chunk goes back to the heap only once every block carved from it is back
// and its thread no longer carves from it, whatever the order of the two.
TEST_F(LoadedObjectAllocatorTest, AChunkGoesWhenItsBlocksAndItsThreadAreDone)
{
    enum Order
    {
        kForward,
        kBackward,
        kShuffled,
    };
    for (Order order : {kForward, kBackward, kShuffled})
    {
        for (bool releaseFirst : {false, true})
        {
            SCOPED_TRACE(::testing::Message() << "order " << order << ", release first " << releaseFirst);
            // Several full chunks and a partly carved one.
            std::vector<void*> blocks;
            for (int k = 0; k < 1000; ++k)
                blocks.push_back(m_Allocator.Allocate(200));
            const size_t chunks = NewChunks();
            EXPECT_GE(chunks, 4u);
            if (order == kBackward)
                std::reverse(blocks.begin(), blocks.end());
            if (order == kShuffled)
                std::shuffle(blocks.begin(), blocks.end(), std::mt19937(7));
            if (releaseFirst)
                LoadedObjectAllocator::ReleaseThreadChunk();
            for (size_t k = 0; k + 1 < blocks.size(); ++k)
                m_Allocator.Deallocate(blocks[k]);
            // The chunk of the last block stays; the thread's own too, until it
            // is released.
            EXPECT_GE(NewChunks(), 1u);
            EXPECT_LE(NewChunks(), 2u);
            m_Allocator.Deallocate(blocks.back());
            if (!releaseFirst)
            {
                EXPECT_EQ(NewChunks(), 1u) << "the chunk being carved stays";
                LoadedObjectAllocator::ReleaseThreadChunk();
            }
            EXPECT_EQ(NewChunks(), 0u);
        }
    }
}

// Objects are read on a loading thread and destroyed on the main thread: one
// thread carves while another gives blocks back, at the same time.
TEST_F(LoadedObjectAllocatorTest, BlocksCarvedOnOneThreadGoBackOnAnother)
{
    constexpr int kBlocks = 20000;
    Mutex mutex;
    std::condition_variable_any changed;
    std::deque<int*> handed;
    bool done = false;

    std::thread loader(
        [&]
        {
            for (int k = 0; k < kBlocks; ++k)
            {
                auto* block = static_cast<int*>(m_Allocator.Allocate(sizeof(int) * (1 + k % 40)));
                ASSERT_NE(block, nullptr);
                *block = k;
                Mutex::AutoLock lock(mutex);
                handed.push_back(block);
                changed.notify_one();
            }
            // The thread's last chunk goes at its end.
            Mutex::AutoLock lock(mutex);
            done = true;
            changed.notify_one();
        });
    int received = 0;
    for (;;)
    {
        std::unique_lock<Mutex> lock(mutex);
        changed.wait(lock, [&] { return !handed.empty() || done; });
        if (handed.empty())
            break;
        int* block = handed.front();
        handed.pop_front();
        lock.unlock();
        EXPECT_EQ(*block, received);
        ++received;
        m_Allocator.Deallocate(block);
    }
    loader.join();
    EXPECT_EQ(received, kBlocks);
    EXPECT_EQ(NewChunks(), 0u);
}
} // namespace
