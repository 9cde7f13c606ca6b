#include "Runtime/BaseClasses/InstanceIDMap.h"

#include <algorithm>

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

InstanceIDMap::InstanceIDMap(std::size_t requestedBuckets)
{
    m_Keys.assign(RoundUpBuckets(requestedBuckets), kEmptyKey);
    m_Objects.assign(m_Keys.size(), nullptr);
    SetThresholds();
}

void InstanceIDMap::SetThresholds()
{
    m_EnlargeThreshold = m_Keys.size() / 2;
    m_ShrinkThreshold = m_Keys.size() / 5;
}

std::size_t InstanceIDMap::FindBucket(int instanceID) const
{
    if (instanceID == kEmptyKey || instanceID == kDeletedKey)
        return kNotFound;
    const std::size_t mask = m_Keys.size() - 1;
    std::size_t pos = Hash(static_cast<std::uint32_t>(instanceID)) & mask;
    for (std::size_t probe = 1;; ++probe)
    {
        const int key = m_Keys[pos];
        if (key == instanceID)
            return pos;
        if (key == kEmptyKey)
            return kNotFound;
        pos = (pos + probe) & mask;
    }
}

std::size_t InstanceIDMap::FindBucket(int instanceID, std::size_t& insertPos) const
{
    const std::size_t mask = m_Keys.size() - 1;
    std::size_t pos = Hash(static_cast<std::uint32_t>(instanceID)) & mask;
    std::size_t firstTombstone = kNotFound;
    for (std::size_t probe = 1;; ++probe)
    {
        const int key = m_Keys[pos];
        if (key == instanceID)
            return pos;
        if (key == kEmptyKey)
        {
            insertPos = firstTombstone != kNotFound ? firstTombstone : pos;
            return kNotFound;
        }
        if (key == kDeletedKey && firstTombstone == kNotFound)
            firstTombstone = pos;
        pos = (pos + probe) & mask;
    }
}

bool InstanceIDMap::Insert(int instanceID, Object* object)
{
    if (instanceID == kEmptyKey || instanceID == kDeletedKey)
        return false;
    ResizeBeforeInsert();
    std::size_t insertPos = kNotFound;
    if (FindBucket(instanceID, insertPos) != kNotFound)
        return false;
    if (m_Keys[insertPos] == kDeletedKey)
        --m_Deleted;
    else
        ++m_Used;
    m_Keys[insertPos] = instanceID;
    m_Objects[insertPos] = object;
    return true;
}

bool InstanceIDMap::Erase(int instanceID)
{
    const std::size_t pos = FindBucket(instanceID);
    if (pos == kNotFound)
        return false;
    m_Keys[pos] = kDeletedKey;
    m_Objects[pos] = nullptr;
    ++m_Deleted;
    m_ShrinkPending = true;
    return true;
}

void InstanceIDMap::Clear()
{
    std::fill(m_Keys.begin(), m_Keys.end(), kEmptyKey);
    std::fill(m_Objects.begin(), m_Objects.end(), nullptr);
    m_Used = 0;
    m_Deleted = 0;
    m_ShrinkPending = false;
}

void InstanceIDMap::ResizeBeforeInsert()
{
    const std::size_t live = m_Used - m_Deleted;
    if (m_ShrinkPending)
    {
        if (live < m_ShrinkThreshold && m_Keys.size() > kMinBuckets)
        {
            std::size_t size = m_Keys.size() / 2;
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
        if (m_Keys.size() < wanted)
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
    std::vector<int> oldKeys;
    std::vector<Object*> oldObjects;
    oldKeys.swap(m_Keys);
    oldObjects.swap(m_Objects);
    m_Keys.assign(bucketCount, kEmptyKey);
    m_Objects.assign(bucketCount, nullptr);
    m_Used = 0;
    m_Deleted = 0;
    const std::size_t mask = bucketCount - 1;
    for (std::size_t i = 0; i < oldKeys.size(); ++i)
    {
        const int key = oldKeys[i];
        if (key == kEmptyKey || key == kDeletedKey)
            continue;
        std::size_t pos = Hash(static_cast<std::uint32_t>(key)) & mask;
        for (std::size_t probe = 1; m_Keys[pos] != kEmptyKey; ++probe)
            pos = (pos + probe) & mask;
        m_Keys[pos] = key;
        m_Objects[pos] = oldObjects[i];
        ++m_Used;
    }
    SetThresholds();
}
