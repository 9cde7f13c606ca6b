#include "Runtime/BaseClasses/InstanceIDMap.h"

#include <algorithm>
#include <cstring>

namespace
{
std::size_t RoundUpBuckets(std::size_t requested)
{
    std::size_t n = InstanceIDMap::kMinBuckets;
    while (n < requested)
        n *= 2;
    return n;
}
} // namespace

template <class T> T* InstanceIDMap::ZeroedAllocator<T>::allocate(std::size_t n)
{
    if (void* p = std::calloc(n, sizeof(T)))
        return static_cast<T*>(p);
    throw std::bad_alloc();
}

InstanceIDMap::Buckets InstanceIDMap::EmptyBuckets(std::size_t count)
{
    Buckets buckets;
    buckets.resize(count); // zeroed memory, nothing written
    return buckets;
}

InstanceIDMap::InstanceIDMap(std::size_t requestedBuckets)
    : m_Buckets(EmptyBuckets(RoundUpBuckets(requestedBuckets)))
{
    SetThresholds();
}

InstanceIDMap::~InstanceIDMap()
{
    FreeRanges();
}

void InstanceIDMap::SetThresholds()
{
    m_EnlargeThreshold = m_Buckets.size() / 2;
    m_ShrinkThreshold = m_Buckets.size() / 5;
}

std::size_t InstanceIDMap::FindBucket(int instanceID) const
{
    if (instanceID == kEmptyKey || instanceID == kDeletedKey)
        return kNotFound;
    const std::size_t mask = m_Buckets.size() - 1;
    const int stored = Store(instanceID);
    std::size_t pos = Hash(static_cast<std::uint32_t>(instanceID)) & mask;
    for (std::size_t probe = 1;; ++probe)
    {
        const int here = m_Buckets[pos].stored;
        if (here == stored)
            return pos;
        if (here == kStoredEmpty)
            return kNotFound;
        pos = (pos + probe) & mask;
    }
}

std::size_t InstanceIDMap::FindBucket(int instanceID, std::size_t& insertPos) const
{
    const std::size_t mask = m_Buckets.size() - 1;
    std::size_t pos = Hash(static_cast<std::uint32_t>(instanceID)) & mask;
    std::size_t firstTombstone = kNotFound;
    const int stored = Store(instanceID);
    for (std::size_t probe = 1;; ++probe)
    {
        const int here = m_Buckets[pos].stored;
        if (here == stored)
            return pos;
        if (here == kStoredEmpty)
        {
            insertPos = firstTombstone != kNotFound ? firstTombstone : pos;
            return kNotFound;
        }
        if (here == kStoredDeleted && firstTombstone == kNotFound)
            firstTombstone = pos;
        pos = (pos + probe) & mask;
    }
}

bool InstanceIDMap::Contains(int instanceID) const
{
    std::uint32_t slot = 0;
    if (const Range* r = RangeOf(instanceID, slot))
        return r->objects[slot] != nullptr;
    return FindBucket(instanceID) != kNotFound;
}

bool InstanceIDMap::Insert(int instanceID, Object* object)
{
    if (instanceID == kEmptyKey || instanceID == kDeletedKey)
        return false;
    if (m_RangesTidyPending)
        TidyRanges();
    std::uint32_t slot = 0;
    if (RangeOf(instanceID, slot) == nullptr)
        ResizeBeforeInsert();
    return InsertWithRoom(instanceID, object);
}

bool InstanceIDMap::InsertWithRoom(int instanceID, Object* object)
{
    if (instanceID == kEmptyKey || instanceID == kDeletedKey)
        return false;
    std::uint32_t slot = 0;
    if (Range* r = RangeOf(instanceID, slot))
    {
        // A range holds objects only: nothing to keep for none.
        if (r->objects[slot] != nullptr || object == nullptr)
            return false;
        r->objects[slot] = object;
        ++r->live;
        ++m_RangeLive;
        return true;
    }
    return InsertIntoTable(instanceID, object);
}

bool InstanceIDMap::InsertIntoTable(int instanceID, Object* object)
{
    std::size_t insertPos = kNotFound;
    if (FindBucket(instanceID, insertPos) != kNotFound)
        return false;
    Bucket& b = m_Buckets[insertPos];
    if (b.stored == kStoredDeleted)
        --m_Deleted;
    else
        ++m_Used;
    b.stored = Store(instanceID);
    b.object = object;
    NotePositiveInserted(instanceID);
    return true;
}

void InstanceIDMap::NotePositiveInserted(int instanceID)
{
    if (instanceID <= 0)
        return;
    ++m_PositiveInTable;
    m_HighestPositiveInTable = std::max(m_HighestPositiveInTable, instanceID);
}

void InstanceIDMap::NotePositiveErased(int instanceID)
{
    if (instanceID <= 0)
        return;
    // The bound stays until no positive ID is left.
    if (--m_PositiveInTable == 0)
        m_HighestPositiveInTable = 0;
}

bool InstanceIDMap::Erase(int instanceID)
{
    std::uint32_t slot = 0;
    if (Range* r = RangeOf(instanceID, slot))
    {
        if (r->objects[slot] == nullptr)
            return false;
        // The range stays until the next insert: erasing while walking is safe.
        r->objects[slot] = nullptr;
        --r->live;
        --m_RangeLive;
        m_RangesTidyPending = true;
    }
    else
    {
        const std::size_t pos = FindBucket(instanceID);
        if (pos == kNotFound)
            return false;
        m_Buckets[pos] = Bucket{kStoredDeleted, nullptr};
        ++m_Deleted;
        m_ShrinkPending = true;
        NotePositiveErased(instanceID);
    }
    // Writers hold the owner's lock, so no read-modify-write is needed.
    m_Removals.store(m_Removals.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    return true;
}

void InstanceIDMap::Clear()
{
    m_Buckets = EmptyBuckets(m_Buckets.size());
    m_Used = 0;
    m_Deleted = 0;
    m_ShrinkPending = false;
    m_PositiveInTable = 0;
    m_HighestPositiveInTable = 0;
    FreeRanges();
    m_Removals.store(m_Removals.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

void InstanceIDMap::FreeRanges()
{
    for (Range& r : m_Ranges)
        std::free(r.objects);
    m_Ranges.clear();
    m_RangeLive = 0;
    m_RangesTidyPending = false;
}

void InstanceIDMap::TidyRanges()
{
    m_RangesTidyPending = false;
    // A range keeps 8 bytes a slot; the table about 32 an entry. One with
    // fewer than a quarter of its slots left gives them to the table.
    std::vector<Range> kept;
    std::vector<Range> sparse;
    for (Range& r : m_Ranges)
    {
        if (r.live == 0)
            std::free(r.objects);
        else if (r.live * 4 < r.span / 2)
            sparse.push_back(r);
        else
            kept.push_back(r);
    }
    m_Ranges.swap(kept);
    for (Range& r : sparse)
    {
        m_RangeLive -= r.live;
        Reserve(r.live);
        for (std::uint32_t k = 0; k < r.span / 2; ++k)
            if (Object* object = r.objects[k])
                InsertIntoTable(static_cast<int>(static_cast<std::uint32_t>(r.first) + 2 * k), object);
        std::free(r.objects);
    }
}

bool InstanceIDMap::InsertRange(const int* ids, Object* const* objects, std::size_t count, bool* inserted)
{
    if (count < kMinRangeEntries || m_Ranges.size() >= kMaxRanges || ids[0] <= 0)
        return false;
    const int first = ids[0];
    const int last = ids[count - 1];
    // Ascending even IDs with objects, at least half of the span's slots used.
    if (last <= first || static_cast<std::size_t>(last - first) / 2 + 1 > 2 * count)
        return false;
    for (std::size_t k = 0; k < count; ++k)
        if ((ids[k] & 1) != 0 || (k > 0 && ids[k] <= ids[k - 1]) || objects[k] == nullptr)
            return false;
    // Clear of the table's IDs and of the other ranges.
    if (m_PositiveInTable != 0 && m_HighestPositiveInTable >= first)
        return false;
    for (const Range& r : m_Ranges)
        if (!(last < r.first ||
              static_cast<std::int64_t>(first) >= static_cast<std::int64_t>(r.first) + r.span))
            return false;
    Range range;
    range.first = first;
    range.span = static_cast<std::uint32_t>(last - first) + 2;
    // Zeroed pages: the empty slots cost nothing to write.
    range.objects = static_cast<Object**>(std::calloc(range.span / 2, sizeof(Object*)));
    if (range.objects == nullptr)
        return false;
    for (std::size_t k = 0; k < count; ++k)
    {
        range.objects[static_cast<std::uint32_t>(ids[k] - first) / 2] = objects[k];
        inserted[k] = true;
    }
    range.live = count;
    m_Ranges.push_back(range);
    m_RangeLive += count;
    return true;
}

void InstanceIDMap::Reserve(std::size_t count)
{
    const std::size_t live = m_Used - m_Deleted;
    m_ShrinkPending = false;
    // Room while used stays below half the table; a rebuild drops the
    // tombstones, so it is sized for the live entries.
    if (m_Used + count + 1 <= m_EnlargeThreshold)
        return;
    std::size_t size = kMinBuckets;
    while (!(size / 2 > live + count + 1))
        size *= 2;
    Rebuild(std::max(size, m_Buckets.size()));
}

template <class Place>
void InstanceIDMap::ScatterByBucketGroup(const int* ids, std::size_t count, Place&& place) const
{
    // A counting sort on the group of each home bucket. Groups are as fine as
    // the batch allows (down to the four buckets of one cache line) while
    // there are no more of them than entries, so the sort stays linear in the
    // batch and a large batch walks the table line after line, which the
    // processor prefetches.
    constexpr unsigned kMinGroupShift = 2;
    unsigned shift = kMinGroupShift;
    while ((m_Buckets.size() >> shift) > std::max<std::size_t>(count, 1))
        ++shift;
    const std::size_t mask = m_Buckets.size() - 1;
    const std::size_t groups = (m_Buckets.size() >> shift) + 1;
    std::vector<std::uint32_t> start(groups + 1, 0);
    std::vector<std::uint32_t> group(count);
    for (std::size_t k = 0; k < count; ++k)
    {
        group[k] = static_cast<std::uint32_t>((Hash(static_cast<std::uint32_t>(ids[k])) & mask) >> shift);
        ++start[group[k] + 1];
    }
    for (std::size_t g = 0; g < groups; ++g)
        start[g + 1] += start[g];
    // The input is read front to back and each entry written to its place.
    for (std::size_t k = 0; k < count; ++k)
        place(k, start[group[k]]++);
}

void InstanceIDMap::InsertBatch(const int* ids, Object* const* objects, std::size_t count, bool* inserted)
{
    if (count == 0)
        return;
    if (m_RangesTidyPending)
        TidyRanges();
    if (InsertRange(ids, objects, count, inserted))
        return;
    Reserve(count);
    // The entries themselves in bucket order, so that the inserts read them
    // front to back instead of jumping around the caller's arrays.
    struct Item
    {
        int id;
        std::uint32_t position;
        Object* object;
    };
    std::vector<Item> items(count);
    ScatterByBucketGroup(ids, count,
                         [&](std::size_t k, std::uint32_t slot) {
                             items[slot] = Item{ids[k], static_cast<std::uint32_t>(k), objects[k]};
                         });
    // Reserve made the room: no insert resizes.
    for (const Item& item : items)
        inserted[item.position] = InsertWithRoom(item.id, item.object);
}

void InstanceIDMap::ContainsBatch(const int* ids, std::size_t count, bool* present) const
{
    std::vector<std::pair<int, std::uint32_t>> items(count);
    ScatterByBucketGroup(ids, count,
                         [&](std::size_t k, std::uint32_t slot) {
                             items[slot] = {ids[k], static_cast<std::uint32_t>(k)};
                         });
    for (const auto& [id, position] : items)
        present[position] = Contains(id);
}

void InstanceIDMap::ResizeBeforeInsert()
{
    const std::size_t live = m_Used - m_Deleted;
    if (m_ShrinkPending)
    {
        if (live < m_ShrinkThreshold && m_Buckets.size() > kMinBuckets)
        {
            std::size_t size = m_Buckets.size() / 2;
            while (size > kMinBuckets && static_cast<double>(live) < static_cast<double>(size) * 0.2)
                size /= 2;
            Rebuild(size);
        }
        m_ShrinkPending = false;
    }
    if (m_Used + 1 > m_EnlargeThreshold)
    {
        std::size_t wanted = kMinBuckets;
        while (!(m_Used + 1 < wanted / 2))
            wanted *= 2;
        if (m_Buckets.size() < wanted)
        {
            // Tombstones vanish in the rebuild, so size for the live entries.
            std::size_t size = kMinBuckets;
            while (!(size / 2 > live + 1))
                size *= 2;
            Rebuild(size);
        }
    }
}

void InstanceIDMap::Rebuild(std::size_t bucketCount)
{
    Buckets old;
    if (bucketCount == m_Buckets.size())
    {
        // The same size (tombstones dropped): the live entries are set aside
        // and the table is emptied in place, so a large table keeps its
        // pages instead of touching fresh ones.
        old.reserve(m_Used - m_Deleted);
        for (const Bucket& b : m_Buckets)
            if (b.stored != kStoredEmpty && b.stored != kStoredDeleted)
                old.push_back(b);
        std::memset(static_cast<void*>(m_Buckets.data()), 0, m_Buckets.size() * sizeof(Bucket));
    }
    else
    {
        old = EmptyBuckets(bucketCount);
        old.swap(m_Buckets);
    }
    m_Used = 0;
    m_Deleted = 0;
    const std::size_t mask = bucketCount - 1;
    for (const Bucket& b : old)
    {
        if (b.stored == kStoredEmpty || b.stored == kStoredDeleted)
            continue;
        std::size_t pos = Hash(static_cast<std::uint32_t>(Store(b.stored))) & mask;
        for (std::size_t probe = 1; m_Buckets[pos].stored != kStoredEmpty; ++probe)
            pos = (pos + probe) & mask;
        m_Buckets[pos] = b;
        ++m_Used;
    }
    SetThresholds();
}
