/*
 * Fills the managers table from a file or from objects already loaded, creating defaults where a
 * manager is absent. Slot and file are tied by a fixed rule: the manager of slot n has path ID n +
 * 1. The two loading functions return an error text, empty on success, and
 * PlayerLoadGlobalManagers ends by rebuilding the table from what is really loaded.
 * RegisterLoadedManagers instead picks one manager per slot and only reports problems. A negative
 * expected class leaves the slot empty throughout.
 */
#include "Runtime/Misc/GameManagerLoading.h"

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <cstdint>
#include <map>

namespace
{
constexpr int kPreloadedSlots[] = {kManagerPlayerSettings, kManagerInputManager, kManagerBuildSettings,
                                   kManagerRenderManager, kManagerQualitySettings};

Object* ResolveFileObject(const std::string& path, int pathID)
{
    PersistentManager* manager = GetPersistentManagerPtr();
    if (manager == nullptr)
        return nullptr;
    return PPtrBase::Resolve(manager->GetInstanceIDFromPathAndFileID(path, pathID));
}

// The object as the slot's manager, or nullptr when it is none or not of the
// slot's class (never entered under a wrong type).
GameManager* AsSlotManager(Object* object, int expectedClassID)
{
    // The slot's class alone would not prove that the object is a GameManager, and the static_cast
    // below depends on it.
    if (object == nullptr || expectedClassID < 0 || !object->IsDerivedFrom(expectedClassID) ||
        !object->IsDerivedFrom(ClassID_GameManager))
        return nullptr;
    return static_cast<GameManager*>(object);
}

std::vector<GameManager*> CollectLoadedManagers()
{
    std::vector<Object*> objects;
    Object::FindObjectsOfType(ClassID_GameManager, &objects);
    std::vector<GameManager*> managers;
    managers.reserve(objects.size());
    for (Object* object : objects)
        managers.push_back(static_cast<GameManager*>(object));
    return managers;
}
// Where a manager stands in load order: the managers just loaded in the order
// of their list, then the others in the order their instance IDs were handed
// out (file objects from 2 up, then run-time objects from -2 down).
std::int64_t LoadOrderRank(const GameManager& manager, const std::vector<int>& justLoaded)
{
    // With justLoaded {5, -4}, ID -4 ranks 1. Unlisted ID 7 ranks 2 + 7 = 9, and unlisted ID -2
    // ranks 2 + 2147483647 + 2 = 2147483651, behind the unlisted file objects.
    const int id = manager.GetInstanceID();
    auto listed = std::find(justLoaded.begin(), justLoaded.end(), id);
    if (listed != justLoaded.end())
        return listed - justLoaded.begin();
    // Subtracting a negative ID from INT32_MAX exceeds the int range, hence the 64-bit type.
    const std::int64_t handedOut = id > 0 ? id : std::int64_t(INT32_MAX) - id;
    return static_cast<std::int64_t>(justLoaded.size()) + handedOut;
}
} // namespace

// Stops at the first slot that fails; the slots after it in kPreloadedSlots keep what they held.
std::string PreloadGlobalManagers(const std::string& path)
{
    ManagerTable& table = GetManagerTable();
    for (int slot : kPreloadedSlots)
    {
        const int expected = table.classIDs[slot];
        if (expected < 0)
        {
            // No class of this build belongs here (its subsystem is not part
            // of the player): nothing to preload.
            SetManagerPtrInTable(slot, nullptr);
            continue;
        }
        GameManager* manager = AsSlotManager(ResolveFileObject(path, slot + 1), expected);
        // Entered even when null, so that a failed slot does not keep a pointer from before.
        SetManagerPtrInTable(slot, manager);
        if (manager == nullptr)
            return Format("Could not preload global game manager #%i", slot);
    }
    return std::string();
}

std::string PlayerLoadGlobalManagers(const std::string& path)
{
    ManagerTable& table = GetManagerTable();
    PersistentManager* persistent = GetPersistentManagerPtr();
    for (int slot = 0; slot < kGlobalManagerCount; ++slot)
    {
        const int expected = table.classIDs[slot];
        if (expected < 0)
        {
            SetManagerPtrInTable(slot, nullptr);
            continue;
        }
        // Asks for the class stored at that ID before resolving anything. Without a persistent
        // manager this is -1, and the slot gets a default manager.
        const int stored =
            persistent != nullptr ? persistent->GetClassIDFromPathAndFileID(path, slot + 1) : -1;
        // An ID that holds no global manager is not an error and leads to a default. One that
        // holds a global manager which fails to load, or is of the wrong class for the slot, ends
        // the loading.
        if (stored >= 0 && Object::IsDerivedFromClassID(stored, ClassID_GlobalGameManager))
        {
            GameManager* manager = AsSlotManager(ResolveFileObject(path, slot + 1), expected);
            if (manager == nullptr)
                return Format("Could not load global game manager #%i\n", slot);
            SetManagerPtrInTable(slot, manager);
        }
        else
        {
            SetManagerPtrInTable(slot, CreateDefaultManager(expected));
        }
    }

    // Checks the result against the loaded objects, so a second instance left from elsewhere is
    // caught here although the loop succeeded.
    const std::string problems = RebuildManagerTable();
    if (!problems.empty())
        return Format("PlayerLoadGlobalManagers: %s\n", problems.c_str());
    // Reached only when each global manager slot with a class has exactly one manager; the error
    // returns above skip it.
    if (persistent != nullptr)
        persistent->ReserveLowInstanceIDs();
    return std::string();
}

// Assigns a slot only when exactly one loaded manager fits it. For slots from kGlobalManagerCount
// up, none or several leave the slot empty without a message; for lower slots either case adds to
// the returned text.
std::string RebuildManagerTable()
{
    ManagerTable& table = GetManagerTable();
    const std::vector<GameManager*> managers = CollectLoadedManagers();
    std::string problems;
    for (int slot = 0; slot < kManagerCount; ++slot)
    {
        SetManagerPtrInTable(slot, nullptr);
        const int expected = table.classIDs[slot];
        if (expected < 0)
            continue;
        GameManager* found = nullptr;
        int count = 0;
        for (GameManager* manager : managers)
        {
            // Accepts subclasses of the expected class as well, unlike RegisterLoadedManagers,
            // which compares exact class IDs.
            if (manager->IsDerivedFrom(expected))
            {
                found = manager;
                ++count;
            }
        }
        if (count == 1)
            SetManagerPtrInTable(slot, found);
        else if (slot < kGlobalManagerCount && count == 0)
            problems += " Missing " + Object::ClassIDToString(expected);
        else if (slot < kGlobalManagerCount)
            problems += " Too many instances of " + Object::ClassIDToString(expected);
    }
    return problems;
}

void RegisterLoadedManagers(const std::vector<int>& instanceIDs)
{
    for (int instanceID : instanceIDs)
    {
        // Resolving comes before the collection below, so that listed managers not yet in memory
        // can be found there. A failure is reported and the loop goes on.
        Object* object = PPtrBase::Resolve(instanceID);
        if (object == nullptr || !object->IsDerivedFrom(ClassID_GameManager))
            ErrorString("manager == NULL");
    }

    std::map<int, std::vector<GameManager*>> byClass;
    // Keyed by the object's own class, so a manager of a subclass does not fill its base class's
    // slot, and a default is created instead.
    for (GameManager* manager : CollectLoadedManagers())
        byClass[manager->GetClassID()].push_back(manager);

    ManagerTable& table = GetManagerTable();
    for (int slot = 0; slot < kManagerCount; ++slot)
    {
        SetManagerPtrInTable(slot, nullptr);
        const int expected = table.classIDs[slot];
        if (expected < 0)
            continue;
        auto group = byClass.find(expected);
        if (group == byClass.end() || group->second.empty())
        {
            SetManagerPtrInTable(slot, CreateDefaultManager(expected));
            continue;
        }
        std::vector<GameManager*>& members = group->second;
        if (members.size() > 1)
            ErrorString("Multiple managers are loaded of type: " + Object::ClassIDToString(expected));
        // The first in load order, so that a run is reproducible.
        SetManagerPtrInTable(slot, *std::min_element(members.begin(), members.end(),
                                                     [&instanceIDs](GameManager* a, GameManager* b) {
                                                         return LoadOrderRank(*a, instanceIDs) <
                                                                LoadOrderRank(*b, instanceIDs);
                                                     }));
    }
}

// May return nullptr, which callers enter into the slot as it is.
GameManager* CreateDefaultManager(int classID)
{
    if (!Object::IsDerivedFromClassID(classID, ClassID_GameManager))
    {
        ErrorString(Format("Cannot create a default manager of class %d: it is not a game manager", classID));
        return nullptr;
    }
    // The cast holds because the class was checked above to derive from GameManager.
    return static_cast<GameManager*>(CreateObjectFromCode(classID));
}
