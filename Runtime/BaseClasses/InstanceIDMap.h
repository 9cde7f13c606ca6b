#pragma once
// Open-addressing hash table from instance ID to object.
//
// Keys -1 (empty) and -2 (deleted) are never valid instance IDs (every ID is
// even). Buckets hold the key's complement, so an empty bucket is all zero
// bits: a new table comes from zeroed pages the system maps on first touch,
// instead of megabytes written at start-up. Probing is triangular (offsets 1, 3, 6, 10, ... from the home
// bucket), which visits every bucket of a power-of-two table. The table grows before an insert would push
// used buckets (live + tombstones) above half the table, and shrinks only at the insert that follows an
// erase, never during the erase, so erasing while walking the table is safe. Not thread safe: the owner
// locks.
//
// A large batch of ascending even positive IDs (a whole file's objects) is
// kept as a range instead: an array of objects by (ID - first ID) / 2, with
// empty slots for the IDs it lacks. An even ID inside a range's span is never
// in the table: inserting it fills its slot. Lookups try the few ranges
// before the table. A range whose objects have mostly left is given up at
// the next insert, as the table shrinks then: what is left of it moves into
// the table.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

class Object;

class InstanceIDMap
{
public:
    enum : int
    {
        kEmptyKey = -1,
        kDeletedKey = -2,
    };
    static constexpr std::size_t kMinBuckets = 32;

    // Starts with the smallest power of two that is >= 32 and >= requestedBuckets.
    explicit InstanceIDMap(std::size_t requestedBuckets = kMinBuckets);
    ~InstanceIDMap();
    InstanceIDMap(const InstanceIDMap&) = delete;
    InstanceIDMap& operator=(const InstanceIDMap&) = delete;

    // Inline: this is the lookup behind every reference that is followed.
    // The reserved keys need no test here: -1 stops at an empty bucket and -2
    // at a tombstone, and both hold no object.
    Object* Find(int instanceID) const
    {
        if (!m_Ranges.empty())
        {
            std::uint32_t slot = 0;
            if (const Range* r = RangeOf(instanceID, slot))
                return r->objects[slot];
        }
        const std::size_t mask = m_Buckets.size() - 1;
        const Bucket* buckets = m_Buckets.data();
        std::size_t pos = Hash(static_cast<std::uint32_t>(instanceID)) & mask;
        const int stored = Store(instanceID);
        for (std::size_t probe = 1;; ++probe)
        {
            const Bucket& b = buckets[pos];
            if (b.stored == stored)
                return b.object;
            if (b.stored == kStoredEmpty)
                return nullptr;
            pos = (pos + probe) & mask;
        }
    }
    bool Contains(int instanceID) const;
    // Inserts (id, object); an ID already present keeps its entry and false is returned.
    bool Insert(int instanceID, Object* object);
    // Leaves a tombstone; returns whether the ID was present.
    bool Erase(int instanceID);
    void Clear();
    // Rebuilds the table now, when needed, so that `count` more inserts
    // neither grow nor shrink it (a pending shrink is dropped).
    void Reserve(std::size_t count);
    // Many inserts at once: inserted[k] tells whether ids[k] went in (as
    // Insert). The table is sized once and the entries go in by the place of
    // their bucket, so a large batch walks the table instead of jumping
    // around it.
    void InsertBatch(const int* ids, Object* const* objects, std::size_t count, bool* inserted);
    // present[k] = Contains(ids[k]), looked up in the same order.
    void ContainsBatch(const int* ids, std::size_t count, bool* present) const;

    std::size_t Size() const { return m_Used - m_Deleted + m_RangeLive; }
    // Counts the entries that have left (erased or cleared). While it stays
    // the same, every object found under an ID is still there under that ID.
    // Readable from any thread; it changes only with the map.
    std::uint64_t RemovalCount() const { return m_Removals.load(std::memory_order_relaxed); }
    // The table's buckets and tombstones (ranges aside).
    std::size_t BucketCount() const { return m_Buckets.size(); }
    std::size_t TombstoneCount() const { return m_Deleted; }
    // Ranges kept (given up ones aside) and the entries in them.
    std::size_t RangeCount() const { return m_Ranges.size(); }
    std::size_t RangeEntryCount() const { return m_RangeLive; }

    // Calls f(instanceID, object) for every live entry: the table's in bucket
    // order, then the ranges' in ID order.
    template <class F> void ForEach(F&& f) const
    {
        for (const Bucket& b : m_Buckets)
            if (b.stored != kStoredEmpty && b.stored != kStoredDeleted)
                f(Store(b.stored), b.object);
        for (std::size_t r = 0; r < m_Ranges.size(); ++r)
        {
            // By index: f may erase, which empties slots but keeps the ranges.
            const std::uint32_t slots = m_Ranges[r].span / 2;
            for (std::uint32_t k = 0; k < slots; ++k)
                if (Object* object = m_Ranges[r].objects[k])
                    f(static_cast<int>(static_cast<std::uint32_t>(m_Ranges[r].first) + 2 * k), object);
        }
    }

    // Robert Jenkins' 32-bit integer hash.
    static std::uint32_t Hash(std::uint32_t a)
    {
        a = (a + 0x7ed55d16u) + (a << 12);
        a = (a ^ 0xc761c23cu) ^ (a >> 19);
        a = (a + 0x165667b1u) + (a << 5);
        a = (a + 0xd3a2646cu) ^ (a << 9);
        a = (a + 0xfd7046c5u) + (a << 3);
        a = (a ^ 0xb55a4f09u) ^ (a >> 16);
        return a;
    }

    // Batches of at least this many IDs may become a range.
    static constexpr std::size_t kMinRangeEntries = 256;
    // At most this many ranges; later batches go into the table.
    static constexpr std::size_t kMaxRanges = 8;

private:
    static constexpr std::size_t kNotFound = ~std::size_t(0);

    // Even IDs first, first + 2, ... below first + span; objects[k] holds the
    // one of first + 2k, nullptr when none.
    struct Range
    {
        int first = 0;
        std::uint32_t span = 0;
        Object** objects = nullptr;
        std::size_t live = 0;
    };
    // The range whose span holds the even ID, with the ID's slot in it.
    const Range* RangeOf(int instanceID, std::uint32_t& slot) const
    {
        for (const Range& r : m_Ranges)
        {
            const std::uint32_t offset =
                static_cast<std::uint32_t>(instanceID) - static_cast<std::uint32_t>(r.first);
            if (offset < r.span && (offset & 1u) == 0)
            {
                slot = offset / 2;
                return &r;
            }
        }
        return nullptr;
    }
    Range* RangeOf(int instanceID, std::uint32_t& slot)
    {
        return const_cast<Range*>(std::as_const(*this).RangeOf(instanceID, slot));
    }
    // Keeps the batch as a new range when it is one (ascending, even,
    // positive, dense, clear of the table and the other ranges).
    bool InsertRange(const int* ids, Object* const* objects, std::size_t count, bool* inserted);
    // Drops empty ranges and moves sparse ones into the table (erases only
    // note that this is wanted).
    void TidyRanges();
    void FreeRanges();
    // Table bookkeeping of positive IDs, which ranges must keep clear of.
    void NotePositiveInserted(int instanceID);
    void NotePositiveErased(int instanceID);

    std::size_t FindBucket(int instanceID) const;
    // Bucket of the ID, or kNotFound with insertPos set to where an insert goes.
    std::size_t FindBucket(int instanceID, std::size_t& insertPos) const;
    void ResizeBeforeInsert();
    // Insert once the table has room for it (no resize): into its range's
    // slot when a range spans it, else into the table.
    bool InsertWithRoom(int instanceID, Object* object);
    bool InsertIntoTable(int instanceID, Object* object);
    // Orders the indices 0..count-1 by the group of buckets the ID's home
    // bucket lies in (groups as small as the batch's size allows): calls
    // place(k, slot) for each index in turn with its place in that order.
    template <class Place> void ScatterByBucketGroup(const int* ids, std::size_t count, Place&& place) const;
    void Rebuild(std::size_t bucketCount);
    void SetThresholds();

    // The complement of the key and the object side by side: a hit costs
    // one cache line.
    struct Bucket
    {
        int stored;
        Object* object;
    };
    static constexpr int kStoredEmpty = ~int(kEmptyKey);
    static constexpr int kStoredDeleted = ~int(kDeletedKey);
    static int Store(int key) { return ~key; }

    // Gives zeroed memory (calloc: large tables come as untouched zero pages)
    // and leaves new buckets as they come, that is empty.
    template <class T> struct ZeroedAllocator
    {
        using value_type = T;
        ZeroedAllocator() = default;
        template <class U> ZeroedAllocator(const ZeroedAllocator<U>&) {}
        T* allocate(std::size_t n);
        void deallocate(T* p, std::size_t) { std::free(p); }
        template <class U> void construct(U*) {}
        template <class U, class... Args> void construct(U* p, Args&&... args)
        {
            ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
        }
        template <class U> bool operator==(const ZeroedAllocator<U>&) const { return true; }
    };
    using Buckets = std::vector<Bucket, ZeroedAllocator<Bucket>>;
    // A table of `count` empty buckets.
    static Buckets EmptyBuckets(std::size_t count);

    Buckets m_Buckets;
    std::size_t m_Used = 0;    // live entries plus tombstones
    std::size_t m_Deleted = 0; // tombstones
    std::size_t m_EnlargeThreshold = 0;
    std::size_t m_ShrinkThreshold = 0;
    bool m_ShrinkPending = false;
    std::atomic<std::uint64_t> m_Removals{0};

    std::vector<Range> m_Ranges;
    std::size_t m_RangeLive = 0;
    bool m_RangesTidyPending = false;
    // Positive IDs in the table, and an upper bound of them (0 when none).
    std::size_t m_PositiveInTable = 0;
    int m_HighestPositiveInTable = 0;
};
