#include "Runtime/BaseClasses/InstanceIDMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace
{
Object* Fake(int id)
{
    // The map never dereferences its values; a distinct tag per ID is enough.
    return reinterpret_cast<Object*>(static_cast<std::uintptr_t>(0x1000 + (id & 0xffff) * 16));
}

std::vector<int> EvenIDs(int count, int first = 2)
{
    std::vector<int> ids;
    for (int i = 0; i < count; ++i)
        ids.push_back(first + 2 * i);
    return ids;
}
} // namespace

TEST(InstanceIDMap, InitialSizeIsPowerOfTwoOfAtLeast32)
{
    struct Case
    {
        std::size_t requested, expected;
    } cases[] = {{0, 32}, {10, 32}, {32, 32}, {33, 64}, {100, 128}, {131072, 131072}};
    for (const Case& c : cases)
        EXPECT_EQ(InstanceIDMap(c.requested).BucketCount(), c.expected) << "requested " << c.requested;
}

TEST(InstanceIDMap, FindsWhatWasInsertedAndNothingElse)
{
    InstanceIDMap map;
    for (int id : {2, -12, 10002, -10002, 0x7ffffffe})
        EXPECT_TRUE(map.Insert(id, Fake(id)));
    for (int id : {2, -12, 10002, -10002, 0x7ffffffe})
        EXPECT_EQ(map.Find(id), Fake(id)) << id;
    for (int id : {4, -14, 0, 1})
        EXPECT_EQ(map.Find(id), nullptr) << id;
    EXPECT_EQ(map.Size(), 5u);
}

TEST(InstanceIDMap, ReservedKeysAreNeverEntries)
{
    InstanceIDMap map;
    EXPECT_FALSE(map.Insert(InstanceIDMap::kEmptyKey, Fake(1)));
    EXPECT_FALSE(map.Insert(InstanceIDMap::kDeletedKey, Fake(2)));
    EXPECT_EQ(map.Size(), 0u);
    map.Insert(6, Fake(6));
    map.Erase(6);
    // A tombstone must not be found as the deleted key.
    EXPECT_EQ(map.Find(InstanceIDMap::kDeletedKey), nullptr);
    EXPECT_FALSE(map.Erase(InstanceIDMap::kDeletedKey));
}

TEST(InstanceIDMap, DuplicateInsertKeepsTheFirstEntry)
{
    InstanceIDMap map;
    EXPECT_TRUE(map.Insert(8, Fake(8)));
    EXPECT_FALSE(map.Insert(8, Fake(10)));
    EXPECT_EQ(map.Find(8), Fake(8));
    EXPECT_EQ(map.Size(), 1u);
}

TEST(InstanceIDMap, GrowsBeforeHalfFullAndKeepsEveryEntry)
{
    InstanceIDMap map;
    // Run-time (negative) and file (positive) IDs mixed.
    std::vector<int> ids;
    for (int i = 0; i < 1000; ++i)
        ids.push_back((i % 2 == 0 ? -1 : 1) * (4 + 2 * i));
    std::size_t lastBuckets = map.BucketCount();
    for (int id : ids)
    {
        map.Insert(id, Fake(id));
        // Used buckets never exceed half the table.
        EXPECT_LE(map.Size() + map.TombstoneCount(), map.BucketCount() / 2);
        EXPECT_GE(map.BucketCount(), lastBuckets);
        lastBuckets = map.BucketCount();
    }
    EXPECT_EQ(map.BucketCount(), 2048u);
    for (int id : ids)
        EXPECT_EQ(map.Find(id), Fake(id)) << id;
}

TEST(InstanceIDMap, EntriesBehindTombstonesStayReachable)
{
    // A small table keeps probe chains long, so erased entries sit in the
    // middle of other keys' chains.
    InstanceIDMap map;
    const std::vector<int> ids = EvenIDs(15);
    for (int id : ids)
        map.Insert(id, Fake(id));
    ASSERT_EQ(map.BucketCount(), 32u);
    for (std::size_t i = 0; i < ids.size(); i += 2)
        EXPECT_TRUE(map.Erase(ids[i]));
    EXPECT_EQ(map.TombstoneCount(), 8u);
    for (std::size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(map.Find(ids[i]), i % 2 == 0 ? nullptr : Fake(ids[i])) << ids[i];
    // Erasing never shrinks.
    EXPECT_EQ(map.BucketCount(), 32u);

    // Re-inserting an erased ID reuses a tombstone instead of a fresh bucket.
    map.Insert(ids[0], Fake(ids[0]));
    EXPECT_EQ(map.Find(ids[0]), Fake(ids[0]));
    EXPECT_EQ(map.TombstoneCount() + map.Size(), 15u);
}

TEST(InstanceIDMap, ShrinksAtTheNextInsertAfterMassErase)
{
    InstanceIDMap map;
    const std::vector<int> ids = EvenIDs(1000);
    for (int id : ids)
        map.Insert(id, Fake(id));
    ASSERT_EQ(map.BucketCount(), 2048u);

    for (std::size_t i = 0; i < 700; ++i)
        map.Erase(ids[i]);
    EXPECT_EQ(map.BucketCount(), 2048u) << "erase must not shrink";
    EXPECT_EQ(map.TombstoneCount(), 700u);

    map.Insert(5000, Fake(5000));
    EXPECT_EQ(map.BucketCount(), 1024u);
    EXPECT_EQ(map.TombstoneCount(), 0u) << "a rebuild drops tombstones";
    for (std::size_t i = 700; i < ids.size(); ++i)
        EXPECT_EQ(map.Find(ids[i]), Fake(ids[i]));
    EXPECT_EQ(map.Find(5000), Fake(5000));
}

TEST(InstanceIDMap, NeverShrinksBelow32Buckets)
{
    InstanceIDMap map;
    const std::vector<int> ids = EvenIDs(200);
    for (int id : ids)
        map.Insert(id, Fake(id));
    for (int id : ids)
        map.Erase(id);
    map.Insert(2, Fake(2));
    EXPECT_EQ(map.BucketCount(), 32u);
    EXPECT_EQ(map.Size(), 1u);
    EXPECT_EQ(map.TombstoneCount(), 0u);
}

TEST(InstanceIDMap, ChurnWithTombstonesDoesNotGrowForever)
{
    // Insert/erase cycles fill buckets with tombstones; the rebuild that the
    // enlarge check triggers sizes the table for live entries only.
    InstanceIDMap map;
    for (int round = 0; round < 2000; ++round)
    {
        const int id = 2 + 2 * round;
        map.Insert(id, Fake(id));
        map.Erase(id);
    }
    EXPECT_LE(map.BucketCount(), 64u);
    EXPECT_EQ(map.Size(), 0u);
}

TEST(InstanceIDMap, ForEachVisitsLiveEntriesOnly)
{
    InstanceIDMap map;
    for (int id : EvenIDs(10))
        map.Insert(id, Fake(id));
    map.Erase(4);
    map.Erase(10);
    std::vector<int> seen;
    map.ForEach(
        [&](int id, Object* object)
        {
            EXPECT_EQ(object, Fake(id));
            seen.push_back(id);
        });
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<int>{2, 6, 8, 12, 14, 16, 18, 20}));
}

// A batch behaves as the same inserts one by one: taken IDs keep their first
// entry, and the table is sized once (one rebuild drops the tombstones and
// leaves room for the whole batch).
TEST(InstanceIDMap, BatchInsertMatchesSingleInsertsAndGrowsOnce)
{
    InstanceIDMap map;
    const std::vector<int> old = EvenIDs(100);
    for (int id : old)
        map.Insert(id, Fake(id));
    for (std::size_t i = 0; i < 60; ++i)
        map.Erase(old[i]);

    // 150 .. 3148: 150..200 are still in the map (122..200 survived).
    const std::vector<int> batch = EvenIDs(1500, 150);
    std::vector<Object*> objects;
    for (int id : batch)
        objects.push_back(Fake(id + 1)); // distinct from the entries in the map
    std::unique_ptr<bool[]> inserted(new bool[batch.size()]);
    map.InsertBatch(batch.data(), objects.data(), batch.size(), inserted.get());

    EXPECT_EQ(map.TombstoneCount(), 0u);
    EXPECT_EQ(map.Size(), 40u + 1500u - 26u);
    EXPECT_GT(map.BucketCount() / 2, map.Size());
    for (std::size_t k = 0; k < batch.size(); ++k)
    {
        const bool taken = batch[k] <= 200;
        EXPECT_EQ(inserted[k], !taken) << batch[k];
        EXPECT_EQ(map.Find(batch[k]), taken ? Fake(batch[k]) : Fake(batch[k] + 1)) << batch[k];
    }
    const std::size_t buckets = map.BucketCount();
    map.Insert(9000, Fake(9000));
    EXPECT_EQ(map.BucketCount(), buckets);

    std::vector<int> asked = {2, 120, 160, 3148, 3150, 9000, -1, -2};
    std::unique_ptr<bool[]> present(new bool[asked.size()]);
    map.ContainsBatch(asked.data(), asked.size(), present.get());
    for (std::size_t k = 0; k < asked.size(); ++k)
        EXPECT_EQ(present[k], map.Contains(asked[k])) << asked[k];
}

// Room for a batch in a table full of tombstones: it keeps its size and is
// rebuilt in place, with the live entries and without the tombstones.
TEST(InstanceIDMap, ReservingInATableOfTombstonesRebuildsItInPlace)
{
    InstanceIDMap map(1024);
    const std::vector<int> ids = EvenIDs(400);
    for (int id : ids)
        map.Insert(id, Fake(id));
    for (std::size_t i = 10; i < ids.size(); ++i)
        map.Erase(ids[i]);
    map.Reserve(200);
    EXPECT_EQ(map.BucketCount(), 1024u);
    EXPECT_EQ(map.TombstoneCount(), 0u);
    EXPECT_EQ(map.Size(), 10u);
    for (std::size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(map.Find(ids[i]), i < 10 ? Fake(ids[i]) : nullptr) << ids[i];
}

namespace
{
// Inserts ids as one batch with Fake objects; every one must go in.
void InsertAll(InstanceIDMap& map, const std::vector<int>& ids)
{
    std::vector<Object*> objects;
    for (int id : ids)
        objects.push_back(Fake(id));
    std::unique_ptr<bool[]> inserted(new bool[ids.size()]);
    map.InsertBatch(ids.data(), objects.data(), ids.size(), inserted.get());
    for (std::size_t k = 0; k < ids.size(); ++k)
        ASSERT_TRUE(inserted[k]) << ids[k];
}
} // namespace

// A whole file's batch (ascending even IDs, at most every other one missing)
// is kept as a range: found, counted, walked and erased like table entries,
// and the table around it stays as it was.
TEST(InstanceIDMap, ALargeBatchOfAscendingIDsIsKeptAsARange)
{
    InstanceIDMap map;
    map.Insert(-12, Fake(-12));
    map.Insert(100, Fake(100));
    // 1002 .. 4000 with every third ID missing.
    std::vector<int> ids;
    for (int id = 1002; id <= 4000; id += 2)
        if ((id / 2) % 3 != 0)
            ids.push_back(id);
    InsertAll(map, ids);
    EXPECT_EQ(map.RangeCount(), 1u);
    EXPECT_EQ(map.RangeEntryCount(), ids.size());
    EXPECT_EQ(map.BucketCount(), 32u) << "the range needs no room in the table";
    EXPECT_EQ(map.Size(), ids.size() + 2);
    for (int id = 1000; id <= 4004; ++id)
    {
        const bool in = std::binary_search(ids.begin(), ids.end(), id);
        EXPECT_EQ(map.Find(id), in ? Fake(id) : nullptr) << id;
        EXPECT_EQ(map.Contains(id), in) << id;
    }
    EXPECT_EQ(map.Find(100), Fake(100));
    EXPECT_EQ(map.Find(-12), Fake(-12));

    // Inside the span: a missing ID fills its slot, a present one keeps its
    // entry, an odd one goes to the table.
    const std::size_t buckets = map.BucketCount();
    EXPECT_TRUE(map.Insert(1008, Fake(1)));
    EXPECT_FALSE(map.Insert(1004, Fake(2)));
    EXPECT_TRUE(map.Insert(1003, Fake(3)));
    EXPECT_EQ(map.Find(1008), Fake(1));
    EXPECT_EQ(map.Find(1004), Fake(1004));
    EXPECT_EQ(map.Find(1003), Fake(3));
    EXPECT_EQ(map.BucketCount(), buckets);
    EXPECT_EQ(map.RangeEntryCount(), ids.size() + 1);

    std::vector<int> asked = {100, 1002, 1006, 1008, 1003, 4000, 4002, -12};
    std::unique_ptr<bool[]> present(new bool[asked.size()]);
    map.ContainsBatch(asked.data(), asked.size(), present.get());
    for (std::size_t k = 0; k < asked.size(); ++k)
        EXPECT_EQ(present[k], map.Contains(asked[k])) << asked[k];

    // Every entry once, erasing as it goes.
    std::vector<int> seen;
    const std::uint64_t removals = map.RemovalCount();
    map.ForEach(
        [&](int id, Object* object)
        {
            EXPECT_EQ(map.Find(id), object);
            seen.push_back(id);
            if (id > 1000 && id % 4 == 0)
            {
                EXPECT_TRUE(map.Erase(id));
            }
        });
    EXPECT_EQ(seen.size(), ids.size() + 4);
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
    EXPECT_GT(map.RemovalCount(), removals);
    for (int id : ids)
        EXPECT_EQ(map.Find(id), id % 4 == 0 ? nullptr : Fake(id)) << id;
    EXPECT_FALSE(map.Erase(1004)) << "erased already";
    EXPECT_EQ(map.RangeCount(), 1u) << "erasing never drops a range";
}

// Objects of a range leave one by one in any order; a range that has lost
// most of its objects hands the rest to the table at the next insert, and
// an emptied one goes; freed IDs can be registered again throughout.
TEST(InstanceIDMap, ARangeEmptiesInAnyOrderAndItsIDsCanBeUsedAgain)
{
    InstanceIDMap map;
    const std::vector<int> ids = EvenIDs(1000, 10002);
    InsertAll(map, ids);
    ASSERT_EQ(map.RangeCount(), 1u);
    std::vector<int> order = ids;
    // A fixed shuffle: every 7th ID from the middle on, wrapping around.
    for (std::size_t k = 0; k < order.size(); ++k)
        order[k] = ids[(k * 7 + 500) % ids.size()];
    std::size_t erased = 0;
    for (; erased < 800; ++erased)
        EXPECT_TRUE(map.Erase(order[erased]));
    EXPECT_EQ(map.Size(), 200u);
    EXPECT_EQ(map.RangeCount(), 1u);
    // Freed IDs go back into the range...
    EXPECT_TRUE(map.Insert(order[0], Fake(1)));
    EXPECT_EQ(map.Find(order[0]), Fake(1));
    EXPECT_TRUE(map.Erase(order[0]));
    // ...which is sparse by now: the next insert moves what it holds into
    // the table.
    EXPECT_TRUE(map.Insert(-20, Fake(-20)));
    EXPECT_EQ(map.RangeCount(), 0u);
    EXPECT_EQ(map.Size(), 201u);
    for (std::size_t k = 0; k < order.size(); ++k)
        EXPECT_EQ(map.Find(order[k]), k < erased ? nullptr : Fake(order[k])) << order[k];
    for (; erased < order.size(); ++erased)
        EXPECT_TRUE(map.Erase(order[erased]));
    EXPECT_TRUE(map.Insert(order[3], Fake(3)));
    EXPECT_EQ(map.Find(order[3]), Fake(3));
    EXPECT_EQ(map.Size(), 2u);

    // The same IDs as a batch again: they lie below an ID of the table now,
    // so they go into the table; once that has left, a range again.
    const std::vector<int> again = EvenIDs(1000, 10002);
    std::vector<Object*> objects(again.size(), Fake(5));
    std::unique_ptr<bool[]> inserted(new bool[again.size()]);
    map.InsertBatch(again.data(), objects.data(), again.size(), inserted.get());
    EXPECT_EQ(map.RangeCount(), 0u);
    for (std::size_t k = 0; k < again.size(); ++k)
        EXPECT_EQ(inserted[k], again[k] != order[3]) << again[k];
    for (int id : again)
        map.Erase(id);
    InsertAll(map, again);
    EXPECT_EQ(map.RangeCount(), 1u);
    for (int id : again)
        EXPECT_TRUE(map.Erase(id));
    // An emptied range goes at the next insert.
    map.Insert(-22, Fake(-22));
    EXPECT_EQ(map.RangeCount(), 0u);
    EXPECT_EQ(map.Size(), 2u);
}

// What is not a range goes into the table, as one-by-one inserts would.
TEST(InstanceIDMap, BatchesThatAreNoRangeGoIntoTheTable)
{
    struct Case
    {
        const char* what;
        std::vector<int> ids;
    };
    std::vector<int> descending = EvenIDs(300, 2000);
    std::reverse(descending.begin(), descending.end());
    std::vector<int> sparse;
    for (int i = 0; i < 300; ++i)
        sparse.push_back(2000 + 6 * i);
    std::vector<int> odd = EvenIDs(300, 2000);
    odd[150] += 1;
    const Case cases[] = {
        {"small", EvenIDs(InstanceIDMap::kMinRangeEntries - 1, 2000)},
        {"descending", descending},
        {"sparse", sparse},
        {"odd", odd},
        {"negative", EvenIDs(300, -2000)},
        {"overlapping the range", EvenIDs(300, 900)}, // 900 .. 1498 over 1000 .. 1598
        {"below an ID of the table", EvenIDs(300, 5000)},
    };
    for (const Case& c : cases)
    {
        InstanceIDMap map;
        InsertAll(map, EvenIDs(300, 1000));
        ASSERT_EQ(map.RangeCount(), 1u);
        map.Insert(5400, Fake(1));
        std::vector<Object*> objects;
        for (int id : c.ids)
            objects.push_back(Fake(id + 1));
        std::unique_ptr<bool[]> inserted(new bool[c.ids.size()]);
        map.InsertBatch(c.ids.data(), objects.data(), c.ids.size(), inserted.get());
        EXPECT_EQ(map.RangeCount(), 1u) << c.what;
        std::size_t added = 0;
        for (std::size_t k = 0; k < c.ids.size(); ++k)
        {
            const int id = c.ids[k];
            const bool taken = (id >= 1000 && id < 1600 && id % 2 == 0) || id == 5400;
            EXPECT_EQ(inserted[k], !taken) << c.what << " " << id;
            EXPECT_EQ(map.Find(id), taken ? (id == 5400 ? Fake(1) : Fake(id)) : Fake(id + 1))
                << c.what << " " << id;
            added += taken ? 0 : 1;
        }
        EXPECT_EQ(map.Size(), 301u + added) << c.what;
    }
}
