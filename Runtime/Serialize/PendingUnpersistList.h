#pragma once
// The forgetting of deleted objects' places in their files that could not be
// done at once: a thread that holds the instance-ID map (a destructor
// deleting its components or children) must not wait for the persistent
// manager's mutex, which ranks before the map. The forgetting waits here
// until the next call that takes the manager mutex, and until then loads
// skip the listed IDs.
//
// The list's mutex is a leaf: it is taken alone or inside the others, and
// nothing is taken inside it.

#include "Runtime/Threads/Mutex.h"

#include <atomic>
#include <vector>

class PendingUnpersistList
{
public:
    struct Entry
    {
        int instanceID;
        int mode; // UnpersistMode
    };

    void Add(int instanceID, int mode);
    // Every entry, oldest first, and the list empties. Takes no lock while
    // the list is empty.
    std::vector<Entry> TakeAll();
    bool Contains(int instanceID);
    // Sets to 0 every listed ID.
    void ClearListed(std::vector<int>& instanceIDs);

private:
    std::vector<Entry> m_Entries;
    Mutex m_Mutex;
    // Set while m_Entries is not empty, so that the usual empty case costs
    // one load.
    std::atomic<bool> m_HasEntries{false};
};
