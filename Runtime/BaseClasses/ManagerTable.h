#pragma once
// The fixed table of 26 managers. Slots 0..16 hold the global managers,
// 17..25 the level managers. Code reaches a manager by its slot, never by
// searching. Each slot also records the class ID expected there, filled by
// class name once the classes are initialised (-1 for a name that has no
// registered class, so nothing can be entered there by class).

class GameManager;

enum ManagerTableSlot
{
    kManagerPlayerSettings = 0,
    kManagerInputManager = 1,
    kManagerTagManager = 2,
    kManagerAudioManager = 3,
    kManagerScriptMapper = 4,
    kManagerMonoManager = 5,
    kManagerRenderManager = 6,
    kManagerTimeManager = 7,
    kManagerAnimationManager = 8,
    kManagerDelayedCallManager = 9,
    kManagerPhysicsManager = 10,
    kManagerBuildSettings = 11,
    kManagerNotificationManager = 12,
    kManagerQualitySettings = 13,
    kManagerResourceManager = 14,
    kManagerNetworkManager = 15,
    kManagerMasterServerInterface = 16,
    kManagerScene = 17,
    kManagerBehaviourManager = 18,
    kManagerFixedBehaviourManager = 19,
    kManagerLateBehaviourManager = 20,
    kManagerUpdateManager = 21,
    kManagerPipelineManager = 22,
    kManagerRenderSettings = 23,
    kManagerHaloManager = 24,
    kManagerLightmapSettings = 25,

    kManagerCount = 26,
    kGlobalManagerCount = 17,
};

struct ManagerTable
{
    GameManager* managers[kManagerCount] = {};
    int classIDs[kManagerCount] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                   -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

    // Fills each slot's class ID from its manager name. Run once after
    // Object::InitializeAllClasses.
    static void InitializeClassIDs();
    // The class name expected in a slot ("TimeManager" for 7), or "" out of range.
    static const char* GetSlotName(int slot);
};

ManagerTable& GetManagerTable();

// The manager in a slot, or nullptr when the slot is empty or out of range
// (out of range is reported).
GameManager* GetManagerPtrFromTable(int slot);
// The manager in a slot; only for slots known to be filled.
GameManager& GetManagerFromTable(int slot);
// Enters (or with nullptr clears) a slot; the loading code uses it.
void SetManagerPtrInTable(int slot, GameManager* manager);
