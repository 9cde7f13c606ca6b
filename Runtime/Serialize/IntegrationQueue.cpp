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

IntegrationQueue::IntegrationQueue() = default;

IntegrationQueue::~IntegrationQueue()
{
    DeleteUnintegrated();
}

IntegrationQueue::Entry& IntegrationQueue::Append(int instanceID, bool index)
{
    Entry& entry = m_Queue.emplace_back();
    entry.instanceID = instanceID;
    const auto added = std::prev(m_Queue.end());
    if (index)
    {
        entry.indexed = true;
        m_Index[instanceID] = added;
    }
    else if (m_FirstUnindexed == m_Queue.end())
        m_FirstUnindexed = added;
    return entry;
}

bool IntegrationQueue::IsBeingRead(int instanceID) const
{
    return !m_BeingRead.empty() && m_BeingRead.count(instanceID) != 0;
}

void IntegrationQueue::IndexPending()
{
    for (auto it = m_FirstUnindexed; it != m_Queue.end(); ++it)
    {
        if (!it->indexed)
        {
            it->indexed = true;
            m_Index[it->instanceID] = it;
        }
    }
    m_FirstUnindexed = m_Queue.end();
}

IntegrationQueue::Entry& IntegrationQueue::Add(int instanceID)
{
    Mutex::AutoLock lock(m_Mutex);
    IndexPending();
    return Append(instanceID, true);
}

IntegrationQueue::Entry* IntegrationQueue::AddUnlessQueued(int instanceID)
{
    Mutex::AutoLock lock(m_Mutex);
    if (IsBeingRead(instanceID) || FindUnlocked(instanceID) != nullptr)
        return nullptr;
    return &Append(instanceID, true);
}

IntegrationQueue::Entry* IntegrationQueue::AddToBatch(int instanceID)
{
    Mutex::AutoLock lock(m_Mutex);
    return IsBeingRead(instanceID) ? nullptr : &Append(instanceID, false);
}

void IntegrationQueue::Complete(Entry& entry, Object* object)
{
    // Written before completed is set; the main thread reads it only after.
    entry.object = object;
    if (object != nullptr)
    {
        entry.classID = object->GetClassID();
        object->PrepareOnLoadingThread();
    }
    entry.completed.store(true, std::memory_order_release);
}

void IntegrationQueue::MarkBeingRead(int instanceID)
{
    Mutex::AutoLock lock(m_Mutex);
    m_BeingRead.insert(instanceID);
}

void IntegrationQueue::EndBatchLoad()
{
    Mutex::AutoLock lock(m_Mutex);
    m_BeingRead.clear();
}

void IntegrationQueue::WaitUntilEmpty(Semaphore* integrationWanted)
{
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
    return m_Queue.empty();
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
        object = entry->completed.load(std::memory_order_acquire) ? entry->object : nullptr;
        return true;
    }
    object = Object::FindByInstanceIDLocked(instanceID);
    return object != nullptr;
}

void IntegrationQueue::ClearQueued(std::vector<int>& instanceIDs)
{
    Mutex::AutoLock lock(m_Mutex);
    if (m_Queue.empty())
        return;
    IndexPending();
    for (int& id : instanceIDs)
        if (id != 0 && m_Index.count(id) != 0)
            id = 0;
}

IntegrationQueue::Entry* IntegrationQueue::FindUnlocked(int instanceID)
{
    IndexPending();
    auto found = m_Index.find(instanceID);
    return found != m_Index.end() ? &*found->second : nullptr;
}

IntegrationQueue::List::iterator IntegrationQueue::Erase(List::iterator it)
{
    if (it->indexed)
    {
        auto indexed = m_Index.find(it->instanceID);
        if (indexed != m_Index.end() && indexed->second == it)
            m_Index.erase(indexed);
    }
    if (it == m_FirstUnindexed)
        m_FirstUnindexed = std::next(it);
    auto next = m_Queue.erase(it);
    if (m_Queue.empty() && m_Waiting.load())
        m_Emptied.Post();
    return next;
}

void IntegrationQueue::Clear()
{
    m_Queue.clear();
    m_Index.clear();
    m_FirstUnindexed = m_Queue.end();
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
        auto it = found->second;
        if (!it->completed.load(std::memory_order_acquire))
        {
            ErrorString(
                "Internal thread activation error. Activating object that has not been fully thread loaded.");
            if (stillBeingRead != nullptr)
                *stillBeingRead = true;
            return nullptr;
        }
        object = it->object;
        Erase(it);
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
    {
        Mutex::AutoLock lock(m_Mutex);
        // Registered all at once, in queue order for the awakening. An entry
        // still being read stays queued: taking it now would hand out a
        // half-read object. The entries carry what registering and sorting
        // need, so the objects themselves are first touched when they awaken.
        const size_t queued = m_Queue.size();
        std::vector<int> ids, classIDs;
        std::vector<Object*> read;
        ids.reserve(queued);
        classIDs.reserve(queued);
        read.reserve(queued);
        // Which entries this call leaves, by position: one still being read
        // may complete while this runs, and must then stay for a later
        // integration.
        std::vector<size_t> left;
        size_t position = 0;
        for (const Entry& entry : m_Queue)
        {
            if (!entry.completed.load(std::memory_order_acquire))
                left.push_back(position);
            else if (entry.object != nullptr)
            {
                ids.push_back(entry.instanceID);
                classIDs.push_back(entry.classID);
                read.push_back(entry.object);
            }
            ++position;
        }
        awakeQueue.Reserve(classIDs.data(), classIDs.size());
        std::unique_ptr<bool[]> registered(new bool[read.size() + 1]);
        Object::LockInstanceIDMap();
        Object::RegisterInstanceIDsUnlocked(ids.data(), read.data(), read.size(), registered.get());
        for (size_t k = 0; k < read.size(); ++k)
        {
            if (registered[k])
                awakeQueue.Add(*read[k], ids[k], classIDs[k]);
            else
                dropped.push_back(DropSecondCopy(read[k]));
        }
        // Usually every entry goes: the queue and its index are emptied at
        // once instead of entry by entry.
        if (left.empty())
            Clear();
        else
        {
            position = 0;
            size_t nextLeft = 0;
            for (auto it = m_Queue.begin(); it != m_Queue.end(); ++position)
            {
                if (nextLeft < left.size() && left[nextLeft] == position)
                {
                    ++nextLeft;
                    ++it;
                }
                else
                    it = Erase(it);
            }
        }
        Object::UnlockInstanceIDMap();
    }
    // Awakening may resolve references, which can load from files under the
    // manager mutex: the queue mutex (ranked after it) is released first.
    for (Object* copy : dropped)
        DiscardObject(copy);
    awakeQueue.SortAndAwakeAll(kAwakenIntegrateThreaded);
}

void IntegrationQueue::Integrate(double budgetSeconds)
{
    if (!m_Waiting.load())
        return;
    std::unique_lock<Mutex> lock(m_Mutex, std::try_to_lock);
    if (!lock.owns_lock() || m_Queue.empty())
        return;
    double (*clock)() = m_Clock.load();
    const auto now = [clock]
    {
        if (clock != nullptr)
            return clock();
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
    const double start = now();
    for (;;)
    {
        Entry& front = m_Queue.front();
        if (!front.completed.load(std::memory_order_acquire))
        {
            ErrorString("Stalling Integration because ThreadAwake for object is not completed");
            return;
        }
        Object* object = front.object;
        Erase(m_Queue.begin());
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
        if (m_Queue.empty() || !m_Waiting.load() || now() - start > budgetSeconds)
            return;
    }
}

void IntegrationQueue::DeleteUnintegrated()
{
    Mutex::AutoLock lock(m_Mutex);
    for (Entry& entry : m_Queue)
    {
        if (entry.object != nullptr)
        {
            entry.object->SetIsPersistent(false);
            DeleteObject(entry.object);
        }
    }
    Clear();
    m_BeingRead.clear();
}
