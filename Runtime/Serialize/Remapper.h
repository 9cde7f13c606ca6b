#pragma once
// The persistent manager's table between (file index, path ID) pairs and the
// positive instance IDs of file objects. A pair gets the next even ID the
// first time anyone asks for it (2, 4, 6, ...); IDs are never reused.
//
// A preallocated range serves a whole-file load: while it is active the IDs
// of the file's listed path IDs are computed from one block of consecutive
// IDs instead of being entered in the maps. The block holds one ID per
// listed path ID, so sparse or huge path IDs (outside input) reserve no more
// than the file has objects.
//
// A whole-file load hands its new pairs their IDs together
// (GetOrCreateInstanceIDs): those IDs are consecutive, and the pairs are kept
// as one block (the file, the first ID, the path IDs in order) instead of
// being entered in the maps one by one. A block's pair that is forgotten is
// marked so; a block whose pairs are all forgotten lets go of its path IDs.

#include "Runtime/Utilities/MemoryPool.h"

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

struct SerializedObjectIdentifier
{
    int fileIndex = -1;
    int pathID = 0;

    friend bool operator<(const SerializedObjectIdentifier& a, const SerializedObjectIdentifier& b)
    {
        return a.fileIndex < b.fileIndex || (a.fileIndex == b.fileIndex && a.pathID < b.pathID);
    }
    friend bool operator==(const SerializedObjectIdentifier& a, const SerializedObjectIdentifier& b)
    {
        return a.fileIndex == b.fileIndex && a.pathID == b.pathID;
    }
};

class Remapper
{
public:
    // The largest instance ID a file object may have.
    static constexpr int kMaxInstanceID = 0x7FFFFFFE;

    // The pair's ID, allocated when new; 0 (reported) when no IDs are left.
    int GetOrCreateInstanceID(const SerializedObjectIdentifier& identifier);
    // instanceIDs[k] = GetOrCreateInstanceID of (fileIndex, pathIDs[k]) in
    // list order, 0 for a path ID of 0 or below. When the positive path IDs
    // ascend, the new pairs among them become one block.
    void GetOrCreateInstanceIDs(int fileIndex, const std::vector<int>& pathIDs,
                                std::vector<int>& instanceIDs);
    // The pair's ID, or 0 when it has none (nothing is allocated).
    int FindInstanceID(const SerializedObjectIdentifier& identifier) const;
    // False, with (-1, 0), when the ID is unknown.
    bool InstanceIDToSerializedObjectIdentifier(int instanceID, SerializedObjectIdentifier& out) const;
    bool IsKnownInstanceID(int instanceID) const;
    // Forgets the ID and its pair (nothing when unknown or preallocated).
    void Remove(int instanceID);

    int GetHighestInstanceID() const { return m_HighestInstanceID; }
    // Raises the highest instance ID to at least `lowest` (never lowers it).
    void ReserveInstanceIDsUpTo(int lowest);

    // Starts computing the IDs of the file's listed path IDs (those above 0,
    // each once): first is highest + 2, the k-th smallest gets first + 2k,
    // and the highest ID becomes the last of them. The IDs follow the path
    // IDs, whatever order they are listed in. A pair the maps hold already
    // keeps its mapped ID, and a path ID that is not listed is mapped as
    // usual. False (reported) when the file index is negative, a range is
    // already active, or the block would pass kMaxInstanceID.
    bool SetPreallocatedRange(int fileIndex, const std::vector<int>& pathIDs);
    // Ends the range; the highest instance ID keeps its value.
    void ClearPreallocatedRange();
    bool HasPreallocatedRange() const { return m_PreallocatedFile != -1; }
    bool IsInPreallocatedRange(int instanceID) const;
    int GetPreallocatedFirstID() const { return m_PreallocatedFirstID; }
    int GetPreallocatedLastID() const { return m_PreallocatedLastID; }

    std::size_t GetPairCount() const;
    // Room for `count` more pairs, so that a whole-file load rehashes at most once.
    void Reserve(std::size_t count)
    {
        m_Forward.reserve(m_Forward.size() + count);
        m_Reverse.reserve(m_Reverse.size() + count);
    }

private:
    // Consecutive IDs handed out together to pairs of one file: pathIDs[k]
    // (ascending) has firstID + 2k.
    struct Block
    {
        int fileIndex = -1;
        int firstID = 0;
        int lastID = 0;
        // pathIDs[k] = pathIDs[0] + k for every k.
        bool dense = false;
        std::size_t live = 0;
        std::vector<int> pathIDs;
        std::vector<bool> forgotten;

        // The position of the path ID, false when the block does not hold it.
        bool Find(int pathID, std::size_t& position) const;
    };
    // Blocks of fewer new pairs are entered in the maps instead.
    static constexpr std::size_t kMinBlockPairs = 32;

    bool ComputedID(const SerializedObjectIdentifier& identifier, int& instanceID) const;
    // The pair's ID when a block holds it, else 0.
    int FindInBlocks(const SerializedObjectIdentifier& identifier) const;
    // The block and position of a live pair with this ID; false when none.
    bool FindBlockOfID(int instanceID, std::size_t& block, std::size_t& position) const;
    // True when the maps or a block hold a pair of the file.
    bool FileHasPairs(int fileIndex) const;
    void CountMappedPair(int fileIndex, int change);
    static std::uint64_t Key(const SerializedObjectIdentifier& identifier)
    {
        return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(identifier.fileIndex)) << 32) |
               static_cast<std::uint32_t>(identifier.pathID);
    }

    // Hash maps: nothing depends on their order, and a level's worth of
    // pairs is looked up once per reference read. Their nodes come from the
    // remapper's own pool (used under the persistent manager's mutex), not
    // one heap allocation each.
    MemoryPool m_Pool{false, "Remapper pool", 32, 16384};
    template <class Key, class Value>
    using PooledMap = std::unordered_map<Key, Value, std::hash<Key>, std::equal_to<Key>,
                                         MemoryPoolAllocator<std::pair<const Key, Value>>>;
    PooledMap<std::uint64_t, int> m_Forward{
        0, std::hash<std::uint64_t>(), std::equal_to<std::uint64_t>(),
        MemoryPoolAllocator<std::pair<const std::uint64_t, int>>(&m_Pool)};
    PooledMap<int, SerializedObjectIdentifier> m_Reverse{
        0, std::hash<int>(), std::equal_to<int>(),
        MemoryPoolAllocator<std::pair<const int, SerializedObjectIdentifier>>(&m_Pool)};
    // Ascending IDs; a block whose pairs are all forgotten stays, empty.
    std::vector<Block> m_Blocks;
    // By file index: the positions in m_Blocks of its blocks that hold pairs.
    std::vector<std::vector<std::size_t>> m_BlocksOfFile;
    // By file index: how many of its pairs the maps hold.
    std::vector<std::size_t> m_MappedPairsOfFile;
    int m_HighestInstanceID = 0;
    int m_PreallocatedFile = -1;
    int m_PreallocatedFirstID = 0;
    int m_PreallocatedLastID = 0;
    std::vector<int> m_PreallocatedPathIDs; // sorted; index k has first + 2k
    // The block FindInBlocks found last, tried first.
    mutable std::size_t m_LastBlock = 0;
};
