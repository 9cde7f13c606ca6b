#pragma once
// The level managers that run the per-frame behaviour calls: Update
// (BehaviourManager, and UpdateManager for native behaviours), FixedUpdate
// (FixedBehaviourManager, once per fixed step) and LateUpdate
// (LateBehaviourManager). The player loop runs one pass of each.
//
// A manager keeps queues in ascending key order; each queue has a main list
// and a pending list. New behaviours wait in the pending list until the next
// pass, which first moves them to the end of the main list; so a queue runs
// its behaviours oldest first. The pass walks a list that behaviours may join
// or leave during the walk: one removed before its turn is not called, one
// added waits for the next pass.

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/GameCode/Behaviour.h"

#include <memory>
#include <vector>

class BaseBehaviourManager : public LevelGameManager
{
    REGISTER_DERIVED_ABSTRACT_CLASS(BaseBehaviourManager, LevelGameManager)
    DECLARE_OBJECT_SERIALIZE(BaseBehaviourManager)
public:
    BaseBehaviourManager(BaseAllocator* allocator, ObjectCreationMode mode);
    // Unlinks every node of every list.
    ~BaseBehaviourManager() override;

    // Appends the node to the pending list of the queue with this key
    // (created at its sorted place when missing); a node in another list
    // moves.
    void AddBehaviour(BehaviourListNode& node, int queueKey);
    // Unlinks the node, wherever it is.
    static void RemoveBehaviour(BehaviourListNode& node) { node.RemoveFromList(); }

    // Moves every pending list to the end of its main list, order kept.
    void IntegrateLists();

    // One pass: IntegrateLists, then every queue in ascending key order.
    virtual void Update() = 0;

    // Queue keys in order; the number of behaviours in a queue's lists.
    std::vector<int> GetQueueKeys() const;
    std::size_t GetBehaviourCount() const;

protected:
    // The pass, calling `operation` on each behaviour.
    void CommonUpdate(void (Behaviour::*operation)());

private:
    struct Queue
    {
        int key;
        // Heap lists: their heads stay put while the queue vector grows.
        std::unique_ptr<List<Behaviour>> main;
        std::unique_ptr<List<Behaviour>> pending;
    };
    std::vector<Queue> m_Queues;
};

// Calls Behaviour::Update.
class BehaviourManager : public BaseBehaviourManager
{
    REGISTER_DERIVED_CLASS(BehaviourManager, BaseBehaviourManager)
    DECLARE_OBJECT_SERIALIZE(BehaviourManager)
public:
    BehaviourManager(BaseAllocator* allocator, ObjectCreationMode mode);
    void Update() override;
};

// Calls Behaviour::FixedUpdate.
class FixedBehaviourManager : public BaseBehaviourManager
{
    REGISTER_DERIVED_CLASS(FixedBehaviourManager, BaseBehaviourManager)
    DECLARE_OBJECT_SERIALIZE(FixedBehaviourManager)
public:
    FixedBehaviourManager(BaseAllocator* allocator, ObjectCreationMode mode);
    void Update() override;
};

// Calls Behaviour::LateUpdate.
class LateBehaviourManager : public BaseBehaviourManager
{
    REGISTER_DERIVED_CLASS(LateBehaviourManager, BaseBehaviourManager)
    DECLARE_OBJECT_SERIALIZE(LateBehaviourManager)
public:
    LateBehaviourManager(BaseAllocator* allocator, ObjectCreationMode mode);
    void Update() override;
};

// A second Update list for native behaviours; calls Behaviour::Update.
class UpdateManager : public BaseBehaviourManager
{
    REGISTER_DERIVED_CLASS(UpdateManager, BaseBehaviourManager)
    DECLARE_OBJECT_SERIALIZE(UpdateManager)
public:
    UpdateManager(BaseAllocator* allocator, ObjectCreationMode mode);
    void Update() override;
};

// Slots 18 to 21 of the managers table. The Ptr forms answer nullptr while
// the slot is empty (between levels); the others are for callers that know a
// level is loaded.
BehaviourManager* GetBehaviourManagerPtr();
FixedBehaviourManager* GetFixedBehaviourManagerPtr();
LateBehaviourManager* GetLateBehaviourManagerPtr();
UpdateManager* GetUpdateManagerPtr();
BehaviourManager& GetBehaviourManager();
FixedBehaviourManager& GetFixedBehaviourManager();
LateBehaviourManager& GetLateBehaviourManager();
UpdateManager& GetUpdateManager();
