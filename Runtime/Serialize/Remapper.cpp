#include "Runtime/Serialize/Remapper.h"

#include "Runtime/Utilities/LogAssert.h"

bool Remapper::ComputedID(const SerializedObjectIdentifier& identifier, int& instanceID) const
{
    if (m_PreallocatedFile == -1 || identifier.fileIndex != m_PreallocatedFile)
        return false;
    // Only the path IDs the range was made for: a larger one would land on
    // IDs handed out after the range.
    const std::int64_t id = static_cast<std::int64_t>(m_PreallocatedFirstID) + 2 * std::int64_t(identifier.pathID);
    if (identifier.pathID < 0 || id > m_PreallocatedLastID)
        return false;
    instanceID = static_cast<int>(id);
    return true;
}

int Remapper::GetOrCreateInstanceID(const SerializedObjectIdentifier& identifier)
{
    int computed = 0;
    if (ComputedID(identifier, computed))
        return computed;
    const std::uint64_t key = Key(identifier);
    auto found = m_Forward.find(key);
    if (found != m_Forward.end())
        return found->second;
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
    int computed = 0;
    if (ComputedID(identifier, computed))
        return computed;
    auto found = m_Forward.find(Key(identifier));
    return found != m_Forward.end() ? found->second : 0;
}

bool Remapper::IsInPreallocatedRange(int instanceID) const
{
    return m_PreallocatedFile != -1 && instanceID >= m_PreallocatedFirstID && instanceID <= m_PreallocatedLastID;
}

bool Remapper::InstanceIDToSerializedObjectIdentifier(int instanceID, SerializedObjectIdentifier& out) const
{
    if (IsInPreallocatedRange(instanceID) && (instanceID - m_PreallocatedFirstID) % 2 == 0)
    {
        out.fileIndex = m_PreallocatedFile;
        out.pathID = (instanceID - m_PreallocatedFirstID) / 2;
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

bool Remapper::SetPreallocatedRange(int fileIndex, int maxPathID)
{
    if (m_PreallocatedFile != -1)
    {
        ErrorString("An instance-ID range is already preallocated");
        return false;
    }
    const std::int64_t first = static_cast<std::int64_t>(m_HighestInstanceID) + 2;
    const std::int64_t last = first + 2 * static_cast<std::int64_t>(maxPathID);
    if (fileIndex < 0 || maxPathID < 0 || last > kMaxInstanceID)
    {
        ErrorString(Format("Can not preallocate instance IDs for path IDs up to %d of file %d", maxPathID,
                           fileIndex));
        return false;
    }
    m_PreallocatedFile = fileIndex;
    m_PreallocatedFirstID = static_cast<int>(first);
    m_PreallocatedLastID = static_cast<int>(last);
    m_HighestInstanceID = m_PreallocatedLastID;
    return true;
}

void Remapper::ClearPreallocatedRange()
{
    m_PreallocatedFile = -1;
    m_PreallocatedFirstID = 0;
    m_PreallocatedLastID = 0;
}
