/*
 * Keeps one program-wide table, indexed by slot number, of manager pointers and the class IDs
 * expected beside them. The IDs are looked up from the slot names in one pass, while the pointers
 * are entered and cleared separately through SetManagerPtrInTable. Reading or writing a pointer
 * checks the slot first and reports a bad one.
 */
#include "Runtime/BaseClasses/ManagerTable.h"

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// The slot number is the index, so the order must match ManagerTableSlot: entry 7 is "TimeManager"
// because kManagerTimeManager is 7.
const char* const kSlotNames[kManagerCount] = {
    "PlayerSettings",      "InputManager",          "TagManager",
    "AudioManager",        "ScriptMapper",          "MonoManager",
    "RenderManager",       "TimeManager",           "AnimationManager",
    "DelayedCallManager",  "PhysicsManager",        "BuildSettings",
    "NotificationManager", "QualitySettings",       "ResourceManager",
    "NetworkManager",      "MasterServerInterface", "Scene",
    "BehaviourManager",    "FixedBehaviourManager", "LateBehaviourManager",
    "UpdateManager",       "PipelineManager",       "RenderSettings",
    "HaloManager",         "LightmapSettings",
};

bool IsValidSlot(int slot)
{
    return slot >= 0 && slot < kManagerCount;
}
} // namespace

ManagerTable& GetManagerTable()
{
    static ManagerTable s_Table;
    return s_Table;
}

void ManagerTable::InitializeClassIDs()
{
    ManagerTable& table = GetManagerTable();
    for (int slot = 0; slot < kManagerCount; ++slot)
        table.classIDs[slot] = -1;
    for (int slot = 0; slot < kManagerCount; ++slot)
        table.classIDs[slot] = Object::StringToClassID(kSlotNames[slot]);
}

const char* ManagerTable::GetSlotName(int slot)
{
    return IsValidSlot(slot) ? kSlotNames[slot] : "";
}

GameManager* GetManagerPtrFromTable(int slot)
{
    if (!IsValidSlot(slot))
    {
        ErrorString(Format("Manager table slot %d is out of range", slot));
        return nullptr;
    }
    return GetManagerTable().managers[slot];
}

GameManager& GetManagerFromTable(int slot)
{
    return *GetManagerPtrFromTable(slot);
}

void SetManagerPtrInTable(int slot, GameManager* manager)
{
    if (!IsValidSlot(slot))
    {
        ErrorString(Format("Manager table slot %d is out of range", slot));
        return;
    }
    // Only the pointer is replaced; a manager entered here before is not destroyed.
    GetManagerTable().managers[slot] = manager;
}
