#include "Runtime/BaseClasses/GameManager.h"

#include "Runtime/BaseClasses/ManagerTable.h"

GameManager::GameManager(BaseAllocator* allocator, ObjectCreationMode mode) : Object(allocator, mode)
{
}

GameManager::~GameManager()
{
    ManagerTable& table = GetManagerTable();
    for (int slot = 0; slot < kManagerCount; ++slot)
        if (table.managers[slot] == this)
            table.managers[slot] = nullptr;
}

GlobalGameManager::GlobalGameManager(BaseAllocator* allocator, ObjectCreationMode mode) : GameManager(allocator, mode)
{
}

LevelGameManager::LevelGameManager(BaseAllocator* allocator, ObjectCreationMode mode) : GameManager(allocator, mode)
{
}

IMPLEMENT_CLASS(GameManager)
IMPLEMENT_CLASS(LevelGameManager)
