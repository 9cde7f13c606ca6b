/*
 * Hands objects from a loading thread to the main thread. The reading side appends an entry, reads
 * the object and completes the entry; the main thread then takes the entry off, registers its
 * object under its ID and awakens it. Taking off and registering share one hold of the queue
 * mutex, so a lookup under that mutex never finds a moving object in neither place. Discarding and
 * awakening come after the mutexes are released. Entries may leave from the middle and may be
 * indexed late, so emptiness is judged by m_Live, and lookups by ID first bring the index up to
 * date.
 */
#include "Runtime/Serialize/IntegrationQueue.h"

#include "Runtime/BaseClasses/LoadedObjectAwakeQueue.h"
#include "Runtime/BaseClasses/Object.h"
#include "Runtime/BaseClasses/PersistentObjectProvider.h"
#include "Runtime/Utilities/LogAssert.h"

#include <chrono>
#include <iterator>
#include <memory>
#include <mutex>

namespace
{
// The longest a loading thread waiting for integration sleeps between looks
// at the queue.
constexpr double kWaitSeconds = 0.1;
} // namespace

// Entries are dropped without their destructor.
static_assert(std::is_trivially_destructible_v<IntegrationQueue::Entry>);

IntegrationQueue::Entry& IntegrationQueue::Entries::EmplaceBack()
{
    // Slots count from the start of the first segment, not from the front entry. With m_Head 1000
    // and m_Size 24 the new slot is 1024, the end of a single segment, so a second is added and
    // the entry becomes its first.
    const std::size_t slot = m_Head + m_Size;
    if (slot == m_Segments.size() * kSegmentEntries)
        m_Segments.push_back(std::unique_ptr<Segment>(new Segment)); // not zeroed: entries are made in place
    ++m_Size;
    return *::new (static_cast<void*>(&At(slot))) Entry();
}

void IntegrationQueue::Entries::PopFront()
{
    // Moves the head past the front slot. From m_Head 1023 with three entries, the used-up segment
    // goes and the head returns to 0, now the first slot of the next segment. Positions counted
    // from the front shift by one, which DropRemovedFront makes good in m_FirstUnindexed.
    --m_Size;
    if (++m_Head == kSegmentEntries)
    {
        // Kept as the last segment when it is the only one, for what comes next.
        if (m_Segments.size() > 1)
            m_Segments.pop_front();
        m_Head = 0;
    }
    if (m_Size == 0)
        m_Head = 0;
}

void IntegrationQueue::Entries::Clear()
{
    // Only the entries' storage is reset: m_Live, m_Index and m_FirstUnindexed are the caller's to
    // bring in line. Pointers to earlier entries must not be used afterwards, since the kept
    // segment is filled again from its start.
    if (m_Segments.size() > 1)
        m_Segments.resize(1);
    m_Head = 0;
    m_Size = 0;
}

IntegrationQueue::IntegrationQueue() = default;

IntegrationQueue::~IntegrationQueue()
{
    DeleteUnintegrated();
}

IntegrationQueue::Entry& IntegrationQueue::Append(int instanceID, bool index)
{
    Entry& entry = m_Entries.EmplaceBack();
    entry.instanceID = instanceID;
    ++m_Live;
    if (index)
    {
        entry.indexed = true;
        // The index can hold a plain pointer because segments never move while entries are added.
        m_Index[instanceID] = &entry;
    }
    else if (m_FirstUnindexed == kNoneUnindexed)
        m_FirstUnindexed = m_Entries.Size() - 1;
    return entry;
}

bool IntegrationQueue::IsBeingRead(int instanceID) const
{
    return !m_BeingRead.empty() && m_BeingRead.count(instanceID) != 0;
}

void IntegrationQueue::IndexPending()
{
    if (m_FirstUnindexed == kNoneUnindexed)
        return;
    // Slots already removed are skipped: indexing one would leave a pointer to an entry that has
    // left and whose slot will be reused.
    m_Entries.ForEachFrom(m_FirstUnindexed,
                          [this](Entry& entry)
                          {
                              if (!entry.indexed && !entry.removed)
                              {
                                  entry.indexed = true;
                                  m_Index[entry.instanceID] = &entry;
                              }
                          });
    m_FirstUnindexed = kNoneUnindexed;
}

IntegrationQueue::Entry& IntegrationQueue::Add(int instanceID)
{
    Mutex::AutoLock lock(m_Mutex);
    // Indexing the pending entries first keeps every indexed entry ahead of the unindexed ones, so
    // m_FirstUnindexed stays a single boundary. An earlier entry with the same ID is not looked
    // for here; AddUnlessQueued does that.
    IndexPending();
    return Append(instanceID, true);
}

IntegrationQueue::Entry* IntegrationQueue::AddUnlessQueued(int instanceID)
{
    Mutex::AutoLock lock(m_Mutex);
    // The three checks and the append share one lock, so an integration cannot move the ID from
    // the queue to the map between them.
    if (IsBeingRead(instanceID) || FindUnlocked(instanceID) != nullptr ||
        Object::FindByInstanceIDLocked(instanceID) != nullptr)
        return nullptr;
    return &Append(instanceID, true);
}

IntegrationQueue::Entry* IntegrationQueue::AddToBatch(int instanceID)
{
    Mutex::AutoLock lock(m_Mutex);
    return IsBeingRead(instanceID) ? nullptr : &Append(instanceID, false);
}

void IntegrationQueue::AddGroupToBatch(const int* instanceIDs, std::size_t count, Entry** entries)
{
    Mutex::AutoLock lock(m_Mutex);
    for (std::size_t k = 0; k < count; ++k)
    {
        // Each ID gets its answer at the same position: for 7, 0, 9 with 9 being read, entries
        // receives an entry, nullptr, nullptr. The caller provides room for count pointers.
        const int instanceID = instanceIDs[k];
        entries[k] = nullptr;
        if (instanceID == 0 || IsBeingRead(instanceID))
            continue;
        entries[k] = &Append(instanceID, false);
        entries[k]->ahead = true;
    }
}

IntegrationQueue::Entry* IntegrationQueue::FindAhead(int instanceID)
{
    Mutex::AutoLock lock(m_Mutex);
    // The first such lookup indexes the whole group added ahead; later ones only index what was
    // added since.
    Entry* entry = FindUnlocked(instanceID);
    return entry != nullptr && entry->ahead ? entry : nullptr;
}

void IntegrationQueue::Complete(Entry& entry, Object* object)
{
    // Written before completed is set; the main thread reads it only after.
    entry.object = object;
    // A read that produced nothing still completes its entry, with a null object, so that the
    // entry can leave the queue instead of holding up those behind it.
    if (object != nullptr)
    {
        entry.classID = object->GetClassID();
        object->PrepareOnLoadingThread();
    }
    // The release store pairs with the acquire loads on the main thread, making the object, its
    // class ID and its preparation visible there. It has to come last: from here on the entry may
    // be integrated and its slot reused.
    entry.completed.store(true, std::memory_order_release);
}

void IntegrationQueue::MarkBeingRead(int instanceID)
{
    Mutex::AutoLock lock(m_Mutex);
    // Nothing takes a single ID out again; it stays until EndBatchLoad or DeleteUnintegrated
    // empties the set.
    m_BeingRead.insert(instanceID);
}

void IntegrationQueue::EndBatchLoad()
{
    Mutex::AutoLock lock(m_Mutex);
    m_BeingRead.clear();
}

void IntegrationQueue::WaitUntilEmpty(Semaphore* integrationWanted)
{
    // Set before the post, so a main thread woken by it finds the wait under way and Integrate
    // does not turn back. Returning means the last entry has left the queue, not that its object
    // has finished awakening.
    m_Waiting.store(true);
    if (integrationWanted != nullptr)
        integrationWanted->Post();
    // The timeout only bounds a missed wake-up; the emptying integration posts.
    while (!IsEmpty())
        m_Emptied.TimedWait(kWaitSeconds);
    m_Waiting.store(false);
}

bool IntegrationQueue::IsEmpty()
{
    Mutex::AutoLock lock(m_Mutex);
    // The number of slots would not do: with three entries and the middle one taken, three slots
    // remain but only two are live.
    return m_Live == 0;
}

bool IntegrationQueue::IsQueuedOrBeingRead(int instanceID)
{
    Mutex::AutoLock lock(m_Mutex);
    return IsBeingRead(instanceID) || FindUnlocked(instanceID) != nullptr;
}

Object* IntegrationQueue::Find(int instanceID)
{
    Mutex::AutoLock lock(m_Mutex);
    // An entry still being read has no object to show yet.
    const Entry* entry = FindUnlocked(instanceID);
    return entry != nullptr && entry->completed.load(std::memory_order_acquire) ? entry->object : nullptr;
}

bool IntegrationQueue::FindQueuedOrRegistered(int instanceID, Object*& object)
{
    Mutex::AutoLock lock(m_Mutex);
    if (const Entry* entry = FindUnlocked(instanceID))
    {
        // A queued ID is answered from its entry without consulting the map, so true can come with
        // a null object, both while the read runs and after a read that produced nothing.
        object = entry->completed.load(std::memory_order_acquire) ? entry->object : nullptr;
        return true;
    }
    object = Object::FindByInstanceIDLocked(instanceID);
    return object != nullptr;
}

void IntegrationQueue::ClearQueued(std::vector<int>& instanceIDs)
{
    Mutex::AutoLock lock(m_Mutex);
    if (m_Live == 0)
        return;
    // Needed because the loop below queries m_Index directly, and batch entries may not be in it
    // yet.
    IndexPending();
    for (int& id : instanceIDs)
        if (id != 0 && m_Index.count(id) != 0)
            id = 0;
}

IntegrationQueue::Entry* IntegrationQueue::FindUnlocked(int instanceID)
{
    IndexPending();
    auto found = m_Index.find(instanceID);
    return found != m_Index.end() ? found->second : nullptr;
}

void IntegrationQueue::Unlink(Entry& entry)
{
    if (entry.indexed)
    {
        auto indexed = m_Index.find(entry.instanceID);
        // The index slot is erased only if it points to this very entry; a later entry with the
        // same ID may have replaced it and must stay findable.
        if (indexed != m_Index.end() && indexed->second == &entry)
            m_Index.erase(indexed);
    }
    entry.removed = true;
    --m_Live;
}

void IntegrationQueue::Erase(Entry& entry)
{
    // The entry's slot may be gone after this call, so callers copy the object pointer out
    // beforehand.
    Unlink(entry);
    DropRemovedFront();
    if (m_Live == 0 && m_Waiting.load())
        m_Emptied.Post();
}

void IntegrationQueue::DropRemovedFront()
{
    // The loop below relies on a live entry to stop at; with none left, all slots are dropped at
    // once.
    if (m_Live == 0)
    {
        m_Entries.Clear();
        m_FirstUnindexed = kNoneUnindexed;
        return;
    }
    std::size_t dropped = 0;
    while (m_Entries.Front().removed)
    {
        m_Entries.PopFront();
        ++dropped;
    }
    // The boundary counts from the front, so it moves with it: 5 becomes 2 after three slots are
    // dropped. If seven are dropped, the boundary itself has gone, all remaining entries lie
    // behind it, and it becomes 0.
    if (m_FirstUnindexed != kNoneUnindexed)
        m_FirstUnindexed = m_FirstUnindexed > dropped ? m_FirstUnindexed - dropped : 0;
}

void IntegrationQueue::Clear()
{
    m_Entries.Clear();
    m_Live = 0;
    m_Index.clear();
    m_FirstUnindexed = kNoneUnindexed;
    if (m_Waiting.load())
        m_Emptied.Post();
}

Object* IntegrationQueue::RegisterUnlocked(Object* object, Object*& dropped)
{
    dropped = nullptr;
    if (Object::RegisterInstanceIDUnlocked(object))
        return object;
    dropped = DropSecondCopy(object);
    return nullptr;
}

Object* IntegrationQueue::DropSecondCopy(Object* object)
{
    // Never two objects under one ID: the one already in memory wins.
    ErrorString(Format("Object %d was read twice; the copy read in the background is dropped",
                       object->GetInstanceID()));
    return object;
}

Object* IntegrationQueue::Take(int instanceID, bool* stillBeingRead)
{
    // Cleared first, so a nullptr result with the flag unset means no entry, a read that produced
    // nothing, or a copy dropped because another object already holds the ID.
    if (stillBeingRead != nullptr)
        *stillBeingRead = false;
    Object* object = nullptr;
    Object* dropped = nullptr;
    {
        Mutex::AutoLock lock(m_Mutex);
        IndexPending();
        auto found = m_Index.find(instanceID);
        if (found == m_Index.end())
            return nullptr;
        Entry& entry = *found->second;
        if (!entry.completed.load(std::memory_order_acquire))
        {
            ErrorString(
                "Internal thread activation error. Activating object that has not been fully thread loaded.");
            if (stillBeingRead != nullptr)
                *stillBeingRead = true;
            return nullptr;
        }
        object = entry.object;
        Erase(entry);
        if (object == nullptr)
            return nullptr;
        Object::LockInstanceIDMap();
        object = RegisterUnlocked(object, dropped);
        Object::UnlockInstanceIDMap();
    }
    DiscardObject(dropped);
    if (object != nullptr)
        AwakeLoadedObject(*object, kAwakenIntegrateThreaded);
    return object;
}

void IntegrationQueue::IntegrateAll()
{
    LoadedObjectAwakeQueue awakeQueue;
    std::vector<Object*> dropped;
    std::vector<int> ids, classIDs;
    std::vector<Object*> read;
    {
        Mutex::AutoLock lock(m_Mutex);
        // Registered all at once, in queue order for the awakening. An entry
        // still being read stays queued: taking it now would hand out a
        // half-read object. The entries carry what registering and sorting
        // need, so the objects themselves are first touched when they awaken.
        const size_t queued = m_Live;
        // m_Live is an upper bound, as unfinished and empty entries add nothing. The three vectors
        // run in parallel: position k describes the same object in each.
        ids.reserve(queued);
        classIDs.reserve(queued);
        read.reserve(queued);
        // An entry still being read may complete while this runs: it stays
        // for a later integration.
        m_Entries.ForEachFrom(0,
                              [&](Entry& entry)
                              {
                                  if (entry.removed || !entry.completed.load(std::memory_order_acquire))
                                      return;
                                  // Only marked, not dropped: moving the front during the walk
                                  // would shift the positions ForEachFrom is stepping through. If
                                  // the third of five entries is unfinished, the first two slots
                                  // go afterwards and the last two stay, marked removed, behind
                                  // it.
                                  Unlink(entry);
                                  if (entry.object != nullptr)
                                  {
                                      ids.push_back(entry.instanceID);
                                      classIDs.push_back(entry.classID);
                                      read.push_back(entry.object);
                                  }
                              });
        // The flags start uninitialized, so the registration has to set one for each object before
        // the loop reads them.
        std::unique_ptr<bool[]> registered(new bool[read.size() + 1]);
        Object::LockInstanceIDMap();
        Object::RegisterInstanceIDsUnlocked(ids.data(), read.data(), read.size(), registered.get());
        for (size_t k = 0; k < read.size(); ++k)
        {
            if (!registered[k])
            {
                dropped.push_back(DropSecondCopy(read[k]));
                // Nulled rather than erased, to keep the positions in step with ids and classIDs.
                read[k] = nullptr;
            }
        }
        // Usually every entry goes: the queue and its index are emptied at
        // once.
        if (m_Live == 0)
            Clear();
        else
            DropRemovedFront();
        Object::UnlockInstanceIDMap();
    }
    // Awakening may resolve references, which can load from files under the
    // manager mutex: the queue mutex (ranked after it) is released first.
    for (Object* copy : dropped)
        DiscardObject(copy);
    awakeQueue.SortAndAwakeAll(ids.data(), read.data(), classIDs.data(), read.size(),
                               kAwakenIntegrateThreaded);
}

void IntegrationQueue::Integrate(double budgetSeconds)
{
    if (!m_Waiting.load())
        return;
    std::unique_lock<Mutex> lock(m_Mutex, std::try_to_lock);
    if (!lock.owns_lock() || m_Live == 0)
        return;
    // Loaded once, so the start time and later readings come from the same clock even if SetClock
    // is called meanwhile.
    double (*clock)() = m_Clock.load();
    const auto now = [clock]
    {
        if (clock != nullptr)
            return clock();
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
    // The budget is checked only after an object has awakened, so a call can overrun it by one
    // object. With a budget of 0.005 and 0.003 per object, the second is still taken at 0.003
    // elapsed and the call ends at 0.006.
    const double start = now();
    for (;;)
    {
        Entry& front = m_Entries.Front();
        // An unfinished front entry ends the call even when later ones are completed, which keeps
        // the integration in queue order.
        if (!front.completed.load(std::memory_order_acquire))
        {
            ErrorString("Stalling Integration because ThreadAwake for object is not completed");
            return;
        }
        Object* object = front.object;
        Erase(front);
        Object* dropped = nullptr;
        if (object != nullptr)
        {
            Object::LockInstanceIDMap();
            object = RegisterUnlocked(object, dropped);
            Object::UnlockInstanceIDMap();
        }
        lock.unlock();
        DiscardObject(dropped);
        if (object != nullptr)
            AwakeLoadedObject(*object, kAwakenIntegrateThreaded);
        if (!lock.try_lock())
            return;
        // A loader that found the queue empty while this object awoke has
        // left its wait and may be queueing what must wait for a later
        // integration (a level's objects): only a waiting loader's go now.
        if (m_Live == 0 || !m_Waiting.load() || now() - start > budgetSeconds)
            return;
    }
}

void IntegrationQueue::DeleteUnintegrated()
{
    Mutex::AutoLock lock(m_Mutex);
    // The object is read without looking at completed, so no read may still be running: its
    // Complete would write to a slot already given up.
    m_Entries.ForEachFrom(0,
                          [](Entry& entry)
                          {
                              if (!entry.removed && entry.object != nullptr)
                              {
                                  entry.object->SetIsPersistent(false);
                                  DeleteObject(entry.object);
                              }
                          });
    Clear();
    m_BeingRead.clear();
}
