/*
 * Collects instance IDs from any thread and hands them over in one batch. Add raises the flag
 * under the mutex and TakeAll lowers it there, while the readers first test it without locking.
 */
#include "Runtime/Serialize/PendingUnpersistList.h"

void PendingUnpersistList::Add(int instanceID, int mode)
{
    Mutex::AutoLock lock(m_Mutex);
    m_Entries.push_back({instanceID, mode});
    m_HasEntries.store(true, std::memory_order_release);
}

std::vector<PendingUnpersistList::Entry> PendingUnpersistList::TakeAll()
{
    std::vector<Entry> taken;
    if (!m_HasEntries.load(std::memory_order_acquire))
        return taken;
    Mutex::AutoLock lock(m_Mutex);
    // The swap empties the list in constant time, so the caller works through the entries without
    // holding the mutex.
    taken.swap(m_Entries);
    m_HasEntries.store(false, std::memory_order_release);
    return taken;
}

bool PendingUnpersistList::Contains(int instanceID)
{
    if (!m_HasEntries.load(std::memory_order_acquire))
        return false;
    Mutex::AutoLock lock(m_Mutex);
    for (const Entry& entry : m_Entries)
        if (entry.instanceID == instanceID)
            return true;
    return false;
}

void PendingUnpersistList::ClearListed(std::vector<int>& instanceIDs)
{
    if (!m_HasEntries.load(std::memory_order_acquire))
        return;
    Mutex::AutoLock lock(m_Mutex);
    for (int& id : instanceIDs)
    {
        if (id == 0)
            continue;
        for (const Entry& entry : m_Entries)
        {
            if (entry.instanceID == id)
            {
                // Zeroing keeps the vector's length, so positions still match the caller's other
                // arrays.
                id = 0;
                break;
            }
        }
    }
}
