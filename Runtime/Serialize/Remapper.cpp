/*
 * Gives each pair of file index and path ID an integer instance ID and translates in both
 * directions. New IDs are taken above m_HighestInstanceID in steps of 2, and 0 stands for "no ID".
 * A pair's ID is held in one of three ways: computed from its position in a sorted block, stored
 * in the m_Forward and m_Reverse maps, or computed from the single preallocated range. Lookups by
 * pair try blocks, then the map, then the range, so a pair that had an ID before the range was set
 * keeps it.
 */
#include "Runtime/Serialize/Remapper.h"

#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>

// Derives the ID from the path's position in the sorted range list, so these pairs need no map
// entry. With a first ID of 102 and paths 4 and 9, path 9 is at position 1 and gets 104.
bool Remapper::ComputedID(const SerializedObjectIdentifier& identifier, int& instanceID) const
{
    if (m_PreallocatedFile == -1 || identifier.fileIndex != m_PreallocatedFile)
        return false;
    auto at = std::lower_bound(m_PreallocatedPathIDs.begin(), m_PreallocatedPathIDs.end(), identifier.pathID);
    if (at == m_PreallocatedPathIDs.end() || *at != identifier.pathID)
        return false;
    instanceID = m_PreallocatedFirstID + 2 * static_cast<int>(at - m_PreallocatedPathIDs.begin());
    return true;
}

// Turns a path ID into its position in the block, from which the caller computes the ID. The live
// test comes first because a block whose pairs are all removed has given up its path list.
bool Remapper::Block::Find(int pathID, std::size_t& position) const
{
    if (live == 0 || pathIDs.empty() || pathID < pathIDs.front() || pathID > pathIDs.back())
        return false;
    // Without holes, the distance from the first path is the position: in 5, 6, 7, path 7 is at 2.
    if (dense)
        position = static_cast<std::size_t>(pathID - pathIDs.front());
    else
    {
        auto at = std::lower_bound(pathIDs.begin(), pathIDs.end(), pathID);
        // The range test above guarantees that lower_bound found an element, so it can be
        // dereferenced.
        if (*at != pathID)
            return false;
        position = static_cast<std::size_t>(at - pathIDs.begin());
    }
    // While every pair is live, none is marked.
    return live == pathIDs.size() || !forgotten[position];
}

// Returns 0 when no block holds the pair. The bound check on m_LastBlock also covers an empty
// block list.
int Remapper::FindInBlocks(const SerializedObjectIdentifier& identifier) const
{
    // A file's references mostly point into the block found last (a pair is
    // in one block at most, so any block that holds it answers).
    std::size_t position = 0;
    if (m_LastBlock < m_Blocks.size() && m_Blocks[m_LastBlock].fileIndex == identifier.fileIndex &&
        m_Blocks[m_LastBlock].Find(identifier.pathID, position))
        return m_Blocks[m_LastBlock].firstID + 2 * static_cast<int>(position);
    if (identifier.fileIndex < 0 || static_cast<std::size_t>(identifier.fileIndex) >= m_BlocksOfFile.size())
        return 0;
    for (std::size_t b : m_BlocksOfFile[static_cast<std::size_t>(identifier.fileIndex)])
    {
        if (m_Blocks[b].Find(identifier.pathID, position))
        {
            m_LastBlock = b;
            return m_Blocks[b].firstID + 2 * static_cast<int>(position);
        }
    }
    return 0;
}

// Finds the block and position of a live ID. It relies on m_Blocks being ordered by firstID, which
// holds because blocks are appended as the highest ID grows and emptied ones stay in place with
// their ID bounds.
bool Remapper::FindBlockOfID(int instanceID, std::size_t& block, std::size_t& position) const
{
    if (m_Blocks.empty() || instanceID < m_Blocks.front().firstID || instanceID > m_Blocks.back().lastID)
        return false;
    auto after = std::upper_bound(m_Blocks.begin(), m_Blocks.end(), instanceID,
                                  [](int id, const Block& b) { return id < b.firstID; });
    // The last block starting at or below the ID is the only candidate; the check against the
    // first block ensures there is one. The ID may still lie in a gap after that block, or between
    // two of its IDs: with firstID 102, 106 is position 2 and 105 is refused.
    const Block& found = *std::prev(after);
    if (found.live == 0 || instanceID > found.lastID || (instanceID - found.firstID) % 2 != 0)
        return false;
    position = static_cast<std::size_t>((instanceID - found.firstID) / 2);
    if (found.live != found.pathIDs.size() && found.forgotten[position])
        return false;
    block = static_cast<std::size_t>(std::prev(after) - m_Blocks.begin());
    return true;
}

// Pairs of the preallocated range don't count here. A block leaves its file's list with its last
// live pair, so a non-empty list means at least one pair.
bool Remapper::FileHasPairs(int fileIndex) const
{
    const std::size_t file = static_cast<std::size_t>(fileIndex);
    return (file < m_MappedPairsOfFile.size() && m_MappedPairsOfFile[file] != 0) ||
           (file < m_BlocksOfFile.size() && !m_BlocksOfFile[file].empty());
}

void Remapper::CountMappedPair(int fileIndex, int change)
{
    if (fileIndex < 0)
        return;
    const std::size_t file = static_cast<std::size_t>(fileIndex);
    if (file >= m_MappedPairsOfFile.size())
        m_MappedPairsOfFile.resize(file + 1, 0);
    // A change of -1 becomes the largest size_t, and the unsigned addition wraps around to one
    // less.
    m_MappedPairsOfFile[file] += static_cast<std::size_t>(change);
}

// Counts stored pairs only; those of the preallocated range are left out.
std::size_t Remapper::GetPairCount() const
{
    std::size_t count = m_Forward.size();
    for (const Block& block : m_Blocks)
        count += block.live;
    return count;
}

int Remapper::GetOrCreateInstanceID(const SerializedObjectIdentifier& identifier)
{
    if (const int inBlock = FindInBlocks(identifier))
        return inBlock;
    const std::uint64_t key = Key(identifier);
    auto found = m_Forward.find(key);
    if (found != m_Forward.end())
        return found->second;
    int computed = 0;
    if (ComputedID(identifier, computed))
        return computed;
    // Tested before adding, so the highest ID can't pass kMaxInstanceID. The caller gets 0 and
    // nothing is stored.
    if (m_HighestInstanceID > kMaxInstanceID - 2)
    {
        ErrorString(Format("No instance IDs are left for object %d of file %d", identifier.pathID,
                           identifier.fileIndex));
        return 0;
    }
    m_HighestInstanceID += 2;
    // Both maps and the file's pair count change together; Remove undoes all three.
    m_Forward.emplace(key, m_HighestInstanceID);
    m_Reverse.emplace(m_HighestInstanceID, identifier);
    CountMappedPair(identifier.fileIndex, 1);
    return m_HighestInstanceID;
}

// Fills instanceIDs parallel to pathIDs, leaving 0 for paths that are not positive. A long enough
// ascending list becomes one block; other lists go through GetOrCreateInstanceID pair by pair.
void Remapper::GetOrCreateInstanceIDs(int fileIndex, const std::vector<int>& pathIDs,
                                      std::vector<int>& instanceIDs)
{
    instanceIDs.assign(pathIDs.size(), 0);
    // Strictly ascending: each new pair would get the next ID in list order,
    // so together they take one run of consecutive IDs.
    std::size_t positive = 0;
    bool ascending = true;
    int last = 0;
    for (int pathID : pathIDs)
    {
        if (pathID <= 0)
            continue;
        // A repeated path also clears this, since a block needs distinct paths; one by one, both
        // entries then get the same ID.
        ascending = ascending && pathID > last;
        last = pathID;
        ++positive;
    }
    Block block;
    if (ascending && fileIndex >= 0 && positive >= kMinBlockPairs && !HasPreallocatedRange() &&
        m_HighestInstanceID <= kMaxInstanceID - 2)
    {
        // For a file without pairs, the lookup of every path can be skipped.
        const bool known = FileHasPairs(fileIndex);
        block.fileIndex = fileIndex;
        block.firstID = m_HighestInstanceID + 2;
        block.pathIDs.reserve(positive);
        for (std::size_t k = 0; k < pathIDs.size(); ++k)
        {
            const int pathID = pathIDs[k];
            if (pathID <= 0)
                continue;
            if (known)
            {
                if (const int id = FindInstanceID({fileIndex, pathID}))
                {
                    // A known pair keeps its ID and takes no place in the block, so k and the
                    // block position can drift apart.
                    instanceIDs[k] = id;
                    continue;
                }
            }
            // Computed in 64 bits so that the comparison with the limit can't overflow. With
            // firstID 102 and three paths already in the block, the next one gets 108.
            const std::int64_t id = static_cast<std::int64_t>(block.firstID) +
                                    2 * static_cast<std::int64_t>(block.pathIDs.size());
            if (id > kMaxInstanceID)
            {
                // Drops the whole block. Nothing is committed yet, as m_HighestInstanceID is
                // unchanged, and the loop below overwrites the IDs written so far.
                block.pathIDs.clear();
                break;
            }
            instanceIDs[k] = static_cast<int>(id);
            block.pathIDs.push_back(pathID);
        }
    }
    // Too few new pairs, or not enough IDs left for them all.
    if (block.pathIDs.size() < kMinBlockPairs)
    {
        // One by one, as GetOrCreateInstanceID (which also reports running out).
        if (!HasPreallocatedRange())
            Reserve(positive);
        for (std::size_t k = 0; k < pathIDs.size(); ++k)
            if (pathIDs[k] > 0)
                instanceIDs[k] = GetOrCreateInstanceID({fileIndex, pathIDs[k]});
        return;
    }
    block.lastID = block.firstID + 2 * (static_cast<int>(block.pathIDs.size()) - 1);
    block.live = block.pathIDs.size();
    // The paths are strictly ascending, so the span equals the count less one only without holes:
    // 5, 6, 7 gives 2 and 2, but 5, 6, 8 gives 3 and 2.
    block.dense = block.pathIDs.back() - block.pathIDs.front() == static_cast<int>(block.pathIDs.size()) - 1;
    block.forgotten.assign(block.pathIDs.size(), false);
    m_HighestInstanceID = block.lastID;
    const std::size_t file = static_cast<std::size_t>(fileIndex);
    if (file >= m_BlocksOfFile.size())
        m_BlocksOfFile.resize(file + 1);
    // The size before the append is the new block's index. Indexes stay valid because Remove
    // empties blocks without erasing them.
    m_BlocksOfFile[file].push_back(m_Blocks.size());
    m_Blocks.push_back(std::move(block));
}

int Remapper::FindInstanceID(const SerializedObjectIdentifier& identifier) const
{
    if (const int inBlock = FindInBlocks(identifier))
        return inBlock;
    auto found = m_Forward.find(Key(identifier));
    if (found != m_Forward.end())
        return found->second;
    int computed = 0;
    return ComputedID(identifier, computed) ? computed : 0;
}

// Tests the bounds only; callers must check the step of 2 themselves. An empty range has its last
// ID 2 below its first, so nothing matches.
bool Remapper::IsInPreallocatedRange(int instanceID) const
{
    return m_PreallocatedFile != -1 && instanceID >= m_PreallocatedFirstID &&
           instanceID <= m_PreallocatedLastID;
}

bool Remapper::InstanceIDToSerializedObjectIdentifier(int instanceID, SerializedObjectIdentifier& out) const
{
    if (IsInPreallocatedRange(instanceID) && (instanceID - m_PreallocatedFirstID) % 2 == 0)
    {
        out.fileIndex = m_PreallocatedFile;
        out.pathID = m_PreallocatedPathIDs[static_cast<size_t>((instanceID - m_PreallocatedFirstID) / 2)];
        return true;
    }
    std::size_t block = 0;
    std::size_t position = 0;
    if (FindBlockOfID(instanceID, block, position))
    {
        out.fileIndex = m_Blocks[block].fileIndex;
        out.pathID = m_Blocks[block].pathIDs[position];
        return true;
    }
    auto found = m_Reverse.find(instanceID);
    if (found == m_Reverse.end())
    {
        out.fileIndex = -1;
        out.pathID = 0;
        return false;
    }
    out = found->second;
    return true;
}

bool Remapper::IsKnownInstanceID(int instanceID) const
{
    SerializedObjectIdentifier ignored;
    return InstanceIDToSerializedObjectIdentifier(instanceID, ignored);
}

// Forgets a stored pair; its ID is not handed out again, and asking for the pair later creates a
// new one. IDs of the preallocated range are in neither store, so they are left as they are.
void Remapper::Remove(int instanceID)
{
    std::size_t b = 0;
    std::size_t position = 0;
    if (FindBlockOfID(instanceID, b, position))
    {
        Block& block = m_Blocks[b];
        block.forgotten[position] = true;
        // FindBlockOfID refuses forgotten positions, so a second removal of the same ID can't
        // lower the count twice.
        if (--block.live == 0)
        {
            // Nothing left to find: the block leaves its file's list and
            // keeps only its ID bounds.
            std::vector<std::size_t>& ofFile = m_BlocksOfFile[static_cast<std::size_t>(block.fileIndex)];
            ofFile.erase(std::find(ofFile.begin(), ofFile.end(), b));
            std::vector<int>().swap(block.pathIDs);
            std::vector<bool>().swap(block.forgotten);
        }
        return;
    }
    auto found = m_Reverse.find(instanceID);
    if (found == m_Reverse.end())
        return;
    CountMappedPair(found->second.fileIndex, -1);
    // The forward key is read through the reverse entry, so that entry has to be erased last.
    m_Forward.erase(Key(found->second));
    m_Reverse.erase(found);
}

// Only ever raises the mark; the next new ID is then at least lowest + 2.
void Remapper::ReserveInstanceIDsUpTo(int lowest)
{
    if (m_HighestInstanceID < lowest)
        m_HighestInstanceID = lowest;
}

// Reserves a run of IDs for one file's positive paths, sorted and without duplicates. With a
// highest ID of 100, paths 9, 0, 4, 4 become 4 and 9 with IDs 102 and 104. Only one range can
// exist at a time, and a refused call changes nothing.
bool Remapper::SetPreallocatedRange(int fileIndex, const std::vector<int>& pathIDs)
{
    if (m_PreallocatedFile != -1)
    {
        ErrorString("An instance-ID range is already preallocated");
        return false;
    }
    std::vector<int> sorted;
    sorted.reserve(pathIDs.size());
    for (int pathID : pathIDs)
        if (pathID > 0)
            sorted.push_back(pathID);
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());

    const std::int64_t first = static_cast<std::int64_t>(m_HighestInstanceID) + 2;
    const std::int64_t last = first + 2 * (static_cast<std::int64_t>(sorted.size()) - 1);
    if (fileIndex < 0 || last > kMaxInstanceID)
    {
        ErrorString(Format("Can not preallocate %d instance IDs for file %d", static_cast<int>(sorted.size()),
                           fileIndex));
        return false;
    }
    m_PreallocatedFile = fileIndex;
    m_PreallocatedFirstID = static_cast<int>(first);
    m_PreallocatedLastID = static_cast<int>(last);
    m_PreallocatedPathIDs = std::move(sorted);
    m_HighestInstanceID = std::max(m_HighestInstanceID, m_PreallocatedLastID);
    return true;
}

// Pairs known only through the range lose their IDs here. m_HighestInstanceID stays where it is,
// so those IDs are not given to other pairs.
void Remapper::ClearPreallocatedRange()
{
    m_PreallocatedFile = -1;
    m_PreallocatedFirstID = 0;
    m_PreallocatedLastID = 0;
    m_PreallocatedPathIDs.clear();
}
