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

    // Inline: this is the lookup behind every reference that is followed.
    // The reserved keys need no test here: -1 stops at an empty bucket and -2
    // at a tombstone, and both hold no object.
    Object* Find(int instanceID) const
    {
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
    bool Contains(int instanceID) const { return FindBucket(instanceID) != kNotFound; }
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

    std::size_t Size() const { return m_Used - m_Deleted; }
    // Counts the entries that have left (erased or cleared). While it stays
    // the same, every object found under an ID is still there under that ID.
    // Readable from any thread; it changes only with the map.
    std::uint64_t RemovalCount() const { return m_Removals.load(std::memory_order_relaxed); }
    std::size_t BucketCount() const { return m_Buckets.size(); }
    std::size_t TombstoneCount() const { return m_Deleted; }

    // Calls f(instanceID, object) for every live entry, in bucket order.
    template <class F> void ForEach(F&& f) const
    {
        for (const Bucket& b : m_Buckets)
            if (b.stored != kStoredEmpty && b.stored != kStoredDeleted)
                f(Store(b.stored), b.object);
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

private:
    static constexpr std::size_t kNotFound = ~std::size_t(0);

    std::size_t FindBucket(int instanceID) const;
    // Bucket of the ID, or kNotFound with insertPos set to where an insert goes.
    std::size_t FindBucket(int instanceID, std::size_t& insertPos) const;
    void ResizeBeforeInsert();
    // Insert once the table has room for it (no resize).
    bool InsertWithRoom(int instanceID, Object* object);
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
};
