/*
 * Runs one Behaviour method over the registered behaviours, queue by queue in key order.
 * AddBehaviour puts a node in its queue's pending list; CommonUpdate first has IntegrateLists move
 * pending nodes to the main lists, then makes the calls. The concrete managers just choose the
 * method to pass, and the accessors at the end fetch them from the managers table. The searches
 * here rely on the queue vector staying sorted by key.
 */
#include "Runtime/GameCode/BehaviourManager.h"

#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/Serialize/SerializeUtility.h"

#include <algorithm>

BaseBehaviourManager::BaseBehaviourManager(BaseAllocator* allocator, ObjectCreationMode mode)
    : LevelGameManager(allocator, mode)
{
}

BaseBehaviourManager::~BaseBehaviourManager()
{
    // Empties the lists before they are freed, so the nodes of behaviours that outlive the manager
    // are not left linked to them.
    for (Queue& queue : m_Queues)
    {
        queue.main->Clear();
        queue.pending->Clear();
    }
}

void BaseBehaviourManager::AddBehaviour(BehaviourListNode& node, int queueKey)
{
    auto it = std::lower_bound(m_Queues.begin(), m_Queues.end(), queueKey,
                               [](const Queue& queue, int key) { return queue.key < key; });
    // The search gives either the queue itself or the place where a new one keeps the order.
    // Inserting invalidates the iterator, hence the reassignment.
    if (it == m_Queues.end() || it->key != queueKey)
        it = m_Queues.insert(
            it, Queue{queueKey, std::make_unique<List<Behaviour>>(), std::make_unique<List<Behaviour>>()});
    it->pending->PushBack(node);
}

void BaseBehaviourManager::IntegrateLists()
{
    for (Queue& queue : m_Queues)
        queue.main->MoveAllToBack(*queue.pending);
}

void BaseBehaviourManager::CommonUpdate(void (Behaviour::*operation)())
{
    IntegrateLists();
    // Queues are visited by key: a queue created during the pass (a behaviour
    // joining under a new key) does not shift the walk.
    size_t index = 0;
    while (index < m_Queues.size())
    {
        const int key = m_Queues[index].key;
        // This pointer stays good if a call makes m_Queues grow, as the list itself is on the
        // heap; a reference to the Queue would not.
        List<Behaviour>* main = m_Queues[index].main.get();

        // Take the main list aside; each node goes back to the main list just
        // before its call, so nodes that leave or join meanwhile are safe.
        List<Behaviour> walk;
        walk.Swap(*main);
        // Takes the front anew each round and does not touch the node after its call, so a
        // behaviour may unlink or destroy itself during its update.
        while (!walk.IsEmpty())
        {
            BehaviourListNode& node = walk.front();
            main->PushBack(node);
            (node.GetData()->*operation)();
        }

        // Finds the next queue by key, not by index + 1. With keys 0 and 10, a call in queue 0
        // that adds key -5 moves queue 0 to index 1, and a plain step would run it again. A new
        // key 5 is visited, but its behaviour is still pending and is not called.
        auto next = std::upper_bound(m_Queues.begin(), m_Queues.end(), key,
                                     [](int k, const Queue& queue) { return k < queue.key; });
        index = static_cast<size_t>(next - m_Queues.begin());
    }
}

std::vector<int> BaseBehaviourManager::GetQueueKeys() const
{
    std::vector<int> keys;
    for (const Queue& queue : m_Queues)
        keys.push_back(queue.key);
    return keys;
}

std::size_t BaseBehaviourManager::GetBehaviourCount() const
{
    std::size_t count = 0;
    // Counts pending behaviours too. Nodes that a running pass has yet to call are in its local
    // list, outside this sum.
    for (const Queue& queue : m_Queues)
        count += queue.main->Size() + queue.pending->Size();
    return count;
}

BehaviourManager::BehaviourManager(BaseAllocator* allocator, ObjectCreationMode mode)
    : BaseBehaviourManager(allocator, mode)
{
}

void BehaviourManager::Update()
{
    // A pointer to a virtual method still dispatches by object, so the behaviour's own override
    // runs.
    CommonUpdate(&Behaviour::Update);
}

FixedBehaviourManager::FixedBehaviourManager(BaseAllocator* allocator, ObjectCreationMode mode)
    : BaseBehaviourManager(allocator, mode)
{
}

void FixedBehaviourManager::Update()
{
    CommonUpdate(&Behaviour::FixedUpdate);
}

LateBehaviourManager::LateBehaviourManager(BaseAllocator* allocator, ObjectCreationMode mode)
    : BaseBehaviourManager(allocator, mode)
{
}

void LateBehaviourManager::Update()
{
    CommonUpdate(&Behaviour::LateUpdate);
}

UpdateManager::UpdateManager(BaseAllocator* allocator, ObjectCreationMode mode)
    : BaseBehaviourManager(allocator, mode)
{
}

void UpdateManager::Update()
{
    CommonUpdate(&Behaviour::Update);
}

// The managers serialize nothing of their own.
template <class TransferFunction> void BaseBehaviourManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}
template <class TransferFunction> void BehaviourManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}
template <class TransferFunction> void FixedBehaviourManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}
template <class TransferFunction> void LateBehaviourManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}
template <class TransferFunction> void UpdateManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}

BehaviourManager* GetBehaviourManagerPtr()
{
    // The cast is unchecked: the slot must hold a manager of this type.
    return static_cast<BehaviourManager*>(GetManagerPtrFromTable(kManagerBehaviourManager));
}
FixedBehaviourManager* GetFixedBehaviourManagerPtr()
{
    return static_cast<FixedBehaviourManager*>(GetManagerPtrFromTable(kManagerFixedBehaviourManager));
}
LateBehaviourManager* GetLateBehaviourManagerPtr()
{
    return static_cast<LateBehaviourManager*>(GetManagerPtrFromTable(kManagerLateBehaviourManager));
}
UpdateManager* GetUpdateManagerPtr()
{
    return static_cast<UpdateManager*>(GetManagerPtrFromTable(kManagerUpdateManager));
}
BehaviourManager& GetBehaviourManager()
{
    return *GetBehaviourManagerPtr();
}
FixedBehaviourManager& GetFixedBehaviourManager()
{
    return *GetFixedBehaviourManagerPtr();
}
LateBehaviourManager& GetLateBehaviourManager()
{
    return *GetLateBehaviourManagerPtr();
}
UpdateManager& GetUpdateManager()
{
    return *GetUpdateManagerPtr();
}

IMPLEMENT_OBJECT_SERIALIZE(BaseBehaviourManager)
IMPLEMENT_OBJECT_SERIALIZE(BehaviourManager)
IMPLEMENT_OBJECT_SERIALIZE(FixedBehaviourManager)
IMPLEMENT_OBJECT_SERIALIZE(LateBehaviourManager)
IMPLEMENT_OBJECT_SERIALIZE(UpdateManager)
IMPLEMENT_CLASS(BaseBehaviourManager)
IMPLEMENT_CLASS(BehaviourManager)
IMPLEMENT_CLASS(FixedBehaviourManager)
IMPLEMENT_CLASS(LateBehaviourManager)
IMPLEMENT_CLASS(UpdateManager)
