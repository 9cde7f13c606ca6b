/*
 * Provides the base layers of the engine's managers, which pass construction and serialization up
 * to Object and store nothing themselves. The destructor does the real work: it takes the dying
 * manager out of the shared managers table.
 */
#include "Runtime/BaseClasses/GameManager.h"

#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/Serialize/SerializeUtility.h"

GameManager::GameManager(BaseAllocator* allocator, ObjectCreationMode mode) : Object(allocator, mode) {}

GameManager::~GameManager()
{
    ManagerTable& table = GetManagerTable();
    // The whole table is walked because nothing here records which slot a manager sits in. Slots
    // holding another manager stay untouched, so a replacement installed earlier survives the old
    // one's destruction.
    for (int slot = 0; slot < kManagerCount; ++slot)
        if (table.managers[slot] == this)
            table.managers[slot] = nullptr;
}

GlobalGameManager::GlobalGameManager(BaseAllocator* allocator, ObjectCreationMode mode)
    : GameManager(allocator, mode)
{
}

LevelGameManager::LevelGameManager(BaseAllocator* allocator, ObjectCreationMode mode)
    : GameManager(allocator, mode)
{
}

// Managers serialize nothing at this level; a derived manager's fields follow.
template <class TransferFunction> void GameManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}

template <class TransferFunction> void GlobalGameManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}

template <class TransferFunction> void LevelGameManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}

IMPLEMENT_OBJECT_SERIALIZE(GameManager)
IMPLEMENT_OBJECT_SERIALIZE(GlobalGameManager)
IMPLEMENT_OBJECT_SERIALIZE(LevelGameManager)
IMPLEMENT_CLASS(GameManager)
IMPLEMENT_CLASS(LevelGameManager)
