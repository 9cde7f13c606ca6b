/*
 * Pins down how fixed-size block pools carve memory into bubbles, hand out and take back blocks,
 * and serve standard containers through allocators. The pool tests each build their own
 * MemoryPool, so exact block and bubble counts can be checked from a known start. The tests on the
 * shared node pools check no counts, since those pools are reached through a global lookup. Counts
 * depend on the order of allocations and frees, so the steps inside a test can't be reordered
 * freely.
 */
#include "Runtime/Utilities/MemoryPool.h"
#include "Tests/TestSupport/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <list>
#include <map>
#include <set>
#include <vector>

namespace
{
// Works on the integer value of the address, so alignment must not be zero. A null pointer counts
// as aligned.
bool IsAligned(const void* p, size_t alignment)
{
    return reinterpret_cast<uintptr_t>(p) % alignment == 0;
}

TEST(MemoryPool, BlockSizesAreRoundedForPointersAndAlignment)
{
    struct
    {
        size_t requested, expected;
    } cases[] = {
        {0, kMemoryPoolAlignment},
        {1, kMemoryPoolAlignment},
        {4, kMemoryPoolAlignment},
        {16, 16},
        {20, 32},
        {24, 32},
        {28, 32},
        {56, 64},
        {104, 112},
    };
    // The literal sizes in the table assume a 16-byte alignment, for example 20 becomes 32 and 104
    // becomes 112. A 64-bit build with another alignment stops here instead of failing case by
    // case.
    static_assert(sizeof(void*) < 8 || kMemoryPoolAlignment == 16, "16-byte blocks on 64-bit targets");
    for (auto& c : cases)
    {
        MemoryPool pool(false, "test", c.requested, 4096);
        EXPECT_EQ(pool.GetBlockSize(), c.expected) << "requested " << c.requested;
        void* block = pool.AllocateBlock();
        EXPECT_TRUE(IsAligned(block, kMemoryPoolAlignment));
    }
}

TEST(MemoryPool, HandsOutAWholeBubbleInAddressOrderBeforeGrowing)
{
    // 32768 bytes divided into 16-byte blocks give the 2048 blocks expected below.
    MemoryPool pool(false, "mempoolalloc", 16, 32768);
    EXPECT_EQ(pool.GetBlocksPerBubble(), 2048u);
    EXPECT_EQ(pool.GetBubbleCount(), 1u) << "the first bubble is made with the pool";
    EXPECT_EQ(pool.GetFreeBlockCount(), 2048u);

    std::vector<char*> blocks;
    for (int i = 0; i < 2048; ++i)
        blocks.push_back(static_cast<char*>(pool.AllocateBlock()));
    EXPECT_EQ(pool.GetBubbleCount(), 1u);
    EXPECT_EQ(pool.GetFreeBlockCount(), 0u);
    // Each block must start exactly 16 bytes after the one before, so a fresh bubble has no gap or
    // header between blocks and is handed out from its low end.
    for (size_t i = 1; i < blocks.size(); ++i)
        ASSERT_EQ(blocks[i], blocks[i - 1] + 16) << "block " << i;

    // Every block is writable over its whole size without touching its neighbours.
    for (size_t i = 0; i < blocks.size(); ++i)
        std::memset(blocks[i], static_cast<int>(i & 0xFF), 16);
    // Read back only after all the writes. Neighbours hold different values, so a block reaching
    // into the next one would show up in byte 15, the last of each block.
    for (size_t i = 0; i < blocks.size(); ++i)
        ASSERT_EQ(static_cast<unsigned char>(blocks[i][15]), i & 0xFF);

    // Request 2049 finds no free block and adds a second bubble. One of its 2048 blocks is handed
    // out at once, which leaves 2047.
    char* next = static_cast<char*>(pool.AllocateBlock());
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(pool.GetBubbleCount(), 2u);
    EXPECT_EQ(pool.GetFreeBlockCount(), 2047u);
    EXPECT_TRUE(IsAligned(next, kMemoryPoolAlignment));
    // The block belongs to the first bubble, yet the free count covers the whole pool: 2047 + 1 =
    // 2048.
    pool.Deallocate(blocks[7]);
    EXPECT_EQ(pool.GetFreeBlockCount(), 2048u);
}

TEST(MemoryPool, LastFreedBlockIsReusedFirst)
{
    MemoryPool pool(false, "test", 32, 1024);
    void* a = pool.AllocateBlock();
    void* b = pool.AllocateBlock();
    void* c = pool.AllocateBlock();
    pool.Deallocate(a);
    pool.Deallocate(c);
    // Free blocks form a stack: a went in first and c last, so c comes out before a.
    EXPECT_EQ(pool.AllocateBlock(), c);
    EXPECT_EQ(pool.AllocateBlock(), a);
    pool.Deallocate(b);
    EXPECT_EQ(pool.Allocate(1), b) << "a smaller request still takes a whole block";
    pool.Deallocate(nullptr); // ignored
    EXPECT_EQ(pool.GetBubbleCount(), 1u);
}

TEST(MemoryPool, RequestLargerThanTheBlockIsRefused)
{
    MemoryPool pool(false, "test", 24, 1024);
    ConsoleCapture capture;
    // The limit is the rounded size, not the 24 bytes asked for. 24 becomes 32 on 64-bit targets,
    // so 33 is the smallest request refused there.
    EXPECT_EQ(pool.Allocate(pool.GetBlockSize() + 1), nullptr);
    EXPECT_TRUE(capture.Contains("requested larger amount than block size!"));
    // The pool is unchanged: the first block of the bubble is still next.
    void* first = pool.Allocate(pool.GetBlockSize());
    void* second = pool.AllocateBlock();
    EXPECT_EQ(static_cast<char*>(second) - static_cast<char*>(first),
              static_cast<ptrdiff_t>(pool.GetBlockSize()));
}

TEST(MemoryPool, BubbleSmallerThanABlockStillHoldsOne)
{
    // A 10-byte bubble can't hold even one block of 100 bytes or more, so the count is raised to
    // one. Each allocation while none is free then costs a new bubble.
    MemoryPool pool(false, "test", 100, 10);
    EXPECT_EQ(pool.GetBlocksPerBubble(), 1u);
    void* a = pool.AllocateBlock();
    void* b = pool.AllocateBlock();
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(pool.GetBubbleCount(), 2u);
}

TEST(MemoryPool, UnsatisfiableBubbleReportsOutOfMemory)
{
    // The capture must exist before the pool, because the constructor already tries to make the
    // first bubble and reports the failure.
    ConsoleCapture capture;
    MemoryPool pool(false, "huge", SIZE_MAX / 2, 0);
    EXPECT_TRUE(capture.Contains("out of memory!"));
    EXPECT_EQ(pool.AllocateBlock(), nullptr);
    EXPECT_EQ(pool.GetBubbleCount(), 0u);
}

TEST(SharedNodePool, NodesOfOneRoundedSizeShareOnePool)
{
    MemoryPool* p20 = GetSharedNodePool(20);
    ASSERT_NE(p20, nullptr);
    // 20 rounds up to 32, so both sizes lead to the same pool, while 16 stays a size of its own.
    EXPECT_EQ(p20, GetSharedNodePool(32));
    EXPECT_NE(p20, GetSharedNodePool(16));
    EXPECT_STREQ(p20->GetName(), "mempoolalloc");
    EXPECT_EQ(p20->GetBubbleSize(), 32768u);
    EXPECT_EQ(GetSharedNodePool(kMaxPooledNodeSize + 1), nullptr);
}

TEST(PoolNodeAllocator, NodeContainersDrawFromTheSharedPools)
{
    using Set = std::set<int, std::less<int>, PoolNodeAllocator<int>>;
    using Map = std::map<int, double, std::less<int>, PoolNodeAllocator<std::pair<const int, double>>>;
    using IntList = std::list<long, PoolNodeAllocator<long>>;
    Set set;
    Map map;
    IntList list;
    for (int i = 0; i < 5000; ++i)
    {
        // 7 and 5000 share no factor, so the products modulo 5000 hit each value from 0 to 4999
        // once, in scattered order.
        set.insert(i * 7 % 5000);
        map[i] = i * 0.5;
        list.push_back(i);
    }
    EXPECT_EQ(set.size(), 5000u);
    EXPECT_EQ(*set.begin(), 0);
    EXPECT_EQ(*set.rbegin(), 4999);
    EXPECT_EQ(map[4321], 2160.5);
    for (int i = 0; i < 5000; i += 2)
        set.erase(i);
    EXPECT_EQ(set.size(), 2500u);
    list.remove_if([](long v) { return v % 3 != 0; });
    // The multiples of 3 from 0 to 4998 remain: 4998 / 3 + 1 = 1667.
    EXPECT_EQ(list.size(), 1667u);
    EXPECT_EQ(list.back(), 4998);
}

TEST(MemoryPoolAllocator, ListNodesComeFromTheGivenPoolAndGoBack)
{
    MemoryPool pool(true, "Remapper pool", 64, 1024);
    using List = std::list<int, MemoryPoolAllocator<int>>;
    {
        List list{MemoryPoolAllocator<int>(&pool)};
        for (int i = 0; i < 16; ++i)
            list.push_back(i);
        // 16 blocks of 64 bytes per bubble: the 16 nodes fill the first one.
        EXPECT_EQ(pool.GetBubbleCount(), 1u);
        list.push_back(16);
        EXPECT_EQ(pool.GetBubbleCount(), 2u);
        // Removes the nine even values 0 to 16 and leaves the eight odd ones up to 15.
        list.remove_if([](int v) { return v % 2 == 0; });
        EXPECT_EQ(list.size(), 8u);
        EXPECT_EQ(list.back(), 15);
    }
    // Freed nodes are reused before any new bubble.
    List again{MemoryPoolAllocator<int>(&pool)};
    // 32 nodes fit exactly into the two bubbles of 16, which works only if the first list gave
    // back every node when its scope ended.
    for (int i = 0; i < 32; ++i)
        again.push_back(i);
    EXPECT_EQ(pool.GetBubbleCount(), 2u);

    // Nodes larger than the pool's blocks come from the heap.
    struct Large
    {
        char bytes[200];
    };
    // The list above holds all 32 blocks, so a node drawn from the pool here would force a third
    // bubble and change the count.
    std::list<Large, MemoryPoolAllocator<Large>> large{MemoryPoolAllocator<Large>(&pool)};
    large.emplace_back();
    EXPECT_EQ(pool.GetBubbleCount(), 2u);
}
} // namespace
