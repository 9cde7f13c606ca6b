#include "Runtime/Serialize/Remapper.h"

#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>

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

int Remapper::GetOrCreateInstanceID(const SerializedObjectIdentifier& identifier)
{
    const std::uint64_t key = Key(identifier);
    auto found = m_Forward.find(key);
    if (found != m_Forward.end())
        return found->second;
    int computed = 0;
    if (ComputedID(identifier, computed))
        return computed;
    if (m_HighestInstanceID > kMaxInstanceID - 2)
    {
        ErrorString(Format("No instance IDs are left for object %d of file %d", identifier.pathID,
                           identifier.fileIndex));
        return 0;
    }
    m_HighestInstanceID += 2;
    m_Forward.emplace(key, m_HighestInstanceID);
    m_Reverse.emplace(m_HighestInstanceID, identifier);
    return m_HighestInstanceID;
}

int Remapper::FindInstanceID(const SerializedObjectIdentifier& identifier) const
{
    auto found = m_Forward.find(Key(identifier));
    if (found != m_Forward.end())
        return found->second;
    int computed = 0;
    return ComputedID(identifier, computed) ? computed : 0;
}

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

void Remapper::Remove(int instanceID)
{
    auto found = m_Reverse.find(instanceID);
    if (found == m_Reverse.end())
        return;
    m_Forward.erase(Key(found->second));
    m_Reverse.erase(found);
}

void Remapper::ReserveInstanceIDsUpTo(int lowest)
{
    if (m_HighestInstanceID < lowest)
        m_HighestInstanceID = lowest;
}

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

void Remapper::ClearPreallocatedRange()
{
    m_PreallocatedFile = -1;
    m_PreallocatedFirstID = 0;
    m_PreallocatedLastID = 0;
    m_PreallocatedPathIDs.clear();
}
