/*
 * Checks an arena that serves requests by moving forward through blocks and gives memory back only
 * when cleared, along with the allocators built on it. Most tests use a local arena, so block
 * counts and fill levels start from zero. The vector test uses the shared arena and clears it
 * before and after, which is valid only while nothing allocated from it is still in use.
 */
#include "Runtime/Utilities/TemporaryArena.h"
#include "Tests/TestSupport/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace
{
// Signed, so a second pointer below the first gives a negative distance rather than a huge one.
ptrdiff_t Distance(const void* a, const void* b)
{
    return static_cast<const char*>(b) - static_cast<const char*>(a);
}

TEST(TemporaryArena, LargeFirstRequestMakesAFittingBlockThenDefaultBlocks)
{
    TemporaryArena arena;
    EXPECT_EQ(arena.GetBlockCount(), 0u);
    // 200000 exceeds the default block size of 131072, so the block is made to fit. It is then
    // full, and the next 16 bytes need a second block of default size.
    void* big = arena.Allocate(200000, 4);
    ASSERT_NE(big, nullptr);
    ASSERT_EQ(arena.GetBlockCount(), 1u);
    EXPECT_EQ(arena.GetBlockCapacity(0), 200000u);
    EXPECT_EQ(big, arena.GetBlockData(0));

    void* small = arena.Allocate(16, 4);
    ASSERT_EQ(arena.GetBlockCount(), 2u);
    EXPECT_EQ(arena.GetBlockCapacity(1), 131072u);
    EXPECT_EQ(small, arena.GetBlockData(1));
}

TEST(TemporaryArena, AlignsEachRequestWithinTheBlock)
{
    // The distance is the first size rounded up to the alignment: 9 at 8 gives 16. A request of 0
    // bytes takes no space, so the next one gets the same address.
    struct
    {
        size_t firstSize, alignment;
        ptrdiff_t expectedDistance;
    } cases[] = {
        {5, 4, 8}, {4, 4, 4}, {1, 8, 8}, {9, 8, 16}, {0, 4, 0}, {17, 16, 32}, {3, 1, 3}, {1, 64, 64},
    };
    for (auto& c : cases)
    {
        TemporaryArena arena;
        void* a = arena.Allocate(c.firstSize, c.alignment);
        void* b = arena.Allocate(4, c.alignment);
        EXPECT_EQ(Distance(a, b), c.expectedDistance) << c.firstSize << " at " << c.alignment;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % c.alignment, 0u);
    }
}

TEST(TemporaryArena, ClearKeepingTheFirstBlockRewindsIt)
{
    TemporaryArena arena;
    void* first = arena.Allocate(100, 4);
    // 131072 would fill an empty default block exactly, but 100 bytes are already used. The block
    // added for it is then full, which forces the third.
    arena.Allocate(131072, 4); // does not fit: a second block
    arena.Allocate(70000, 4);  // a third
    ASSERT_EQ(arena.GetBlockCount(), 3u);

    arena.Clear(true);
    ASSERT_EQ(arena.GetBlockCount(), 1u);
    EXPECT_EQ(arena.GetBlockFill(0), 0u);
    EXPECT_EQ(arena.Allocate(8, 4), first) << "the next frame starts at the first block's start";
    EXPECT_EQ(arena.GetBlockCount(), 1u);

    // Without keeping the first block the arena ends up empty, and the next request has to make a
    // block again.
    arena.Clear(false);
    EXPECT_EQ(arena.GetBlockCount(), 0u);
    EXPECT_NE(arena.Allocate(8, 4), nullptr);
    EXPECT_EQ(arena.GetBlockCount(), 1u);
}

TEST(TemporaryArena, RequestThatDoesNotFitMovesToANewBlock)
{
    TemporaryArena arena(64);
    // 60 + 8 passes the 64-byte capacity. The 4 bytes left over in the first block stay unused, as
    // a request isn't split across blocks.
    void* a = arena.Allocate(60, 4);
    void* b = arena.Allocate(8, 4);
    ASSERT_EQ(arena.GetBlockCount(), 2u);
    EXPECT_EQ(a, arena.GetBlockData(0));
    EXPECT_EQ(b, arena.GetBlockData(1));
    EXPECT_EQ(arena.GetBlockFill(0), 60u);
    EXPECT_EQ(arena.GetBlockFill(1), 8u);
}

TEST(TemporaryArena, StrictAlignmentInAFreshBlock)
{
    TemporaryArena arena(64);
    void* p = arena.Allocate(64, 256);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 256, 0u);
    // An aligned start may lie up to 255 bytes into the block, so this slack is needed on top of
    // the 64 bytes requested.
    EXPECT_GE(arena.GetBlockCapacity(0), 64u + 255u);
}

TEST(TemporaryArena, BadRequestsAreReportedNotFatal)
{
    TemporaryArena arena;
    ConsoleCapture capture;
    // An alignment of 3 is reported, and the request is still served with the strictest standard
    // alignment.
    void* p = arena.Allocate(8, 3);
    EXPECT_TRUE(capture.Contains("not a power of two"));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignof(std::max_align_t), 0u);

    capture.Clear();
    size_t blocks = arena.GetBlockCount();
    // Adding the slack for an alignment of 512 would wrap past SIZE_MAX. The request must fail
    // without leaving a new block behind.
    EXPECT_EQ(arena.Allocate(SIZE_MAX - 8, 512), nullptr);
    EXPECT_TRUE(capture.Contains("out of memory!"));
    EXPECT_EQ(arena.GetBlockCount(), blocks);

    capture.Clear();
    // The product of count and element size doesn't fit in size_t, and is refused rather than
    // wrapped to a small size.
    EXPECT_EQ(AllocateTemporaryArray(SIZE_MAX / 2, 4, 4), nullptr);
    EXPECT_TRUE(capture.Contains("too large"));
}

TEST(TemporaryAllocator, ServesFromItsArenaAndNeverFrees)
{
    TemporaryArena arena;
    TemporaryAllocator allocator(arena);
    void* a = allocator.Allocate(3);
    void* b = allocator.Allocate(3);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % alignof(std::max_align_t), 0u);
    EXPECT_EQ(Distance(a, b), static_cast<ptrdiff_t>(alignof(std::max_align_t)));
    allocator.Deallocate(a);
    // The second request starts at the alignment boundary after the first and ends 3 bytes later.
    // The fill isn't rounded up until another request comes.
    EXPECT_EQ(arena.GetBlockFill(0), alignof(std::max_align_t) + 3) << "deallocation gives nothing back";
    EXPECT_FALSE(allocator.PrefersHeap(10, 0));
    EXPECT_TRUE(allocator.Owns(a, 1));
}

TEST(TemporaryVectorAllocator, VectorsLiveInTheFrameArena)
{
    TemporaryArena& arena = GetTemporaryArena();
    arena.Clear(true);
    {
        // The inner scope destroys the vector before the arena is cleared, so nothing still refers
        // to the rewound memory.
        TemporaryVector<double> values;
        for (int i = 0; i < 1000; ++i)
            values.push_back(i * 0.25);
        EXPECT_EQ(values[999], 249.75);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(values.data()) % alignof(double), 0u);
        ASSERT_GE(arena.GetBlockCount(), 1u);
        const char* start = static_cast<const char*>(arena.GetBlockData(0));
        const char* data = reinterpret_cast<const char*>(values.data());
        EXPECT_TRUE(data >= start && data < start + arena.GetBlockCapacity(0));
    }
    arena.Clear(true);
    EXPECT_EQ(arena.GetBlockFill(0), 0u);
}
} // namespace
