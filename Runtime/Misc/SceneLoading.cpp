/*
 * Tears down the current scene and finishes level loads whose objects are already waiting for the
 * main thread. A replacing load calls UnloadSceneObjects first and LoadSceneFromPath after it; the
 * first load and an additive load each have their own, shorter ending. State lives in the engine's
 * managers and services, reached through the manager table and the service slots, and none is kept
 * here. The order of steps matters: old level managers go before new ones are registered, and
 * registration comes before the queued objects are integrated.
 */
#include "Runtime/Misc/SceneLoading.h"

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Camera/RenderingServices.h"
#include "Runtime/Dynamics/PhysicsServices.h"
#include "Runtime/GUI/GUIServices.h"
#include "Runtime/GameCode/DelayedCallManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsServices.h"
#include "Runtime/Misc/BuiltinResourceManager.h"
#include "Runtime/Misc/GameManagerLoading.h"
#include "Runtime/Misc/PlatformServices.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Misc/UnusedAssetCollector.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/ScriptingService.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
const char* kFirstLevelPath = "mainData";

// Script components of the built-in "Terrain" script among the loaded
// objects receive "ShiftLightmapIndex" with the shift.
void TellTerrainsTheLightmapShift(const std::vector<int>& loadedIDs, int shift)
{
    const Object* terrainScript = GetBuiltinResourceManager().GetResource(ClassID_MonoScript, "Terrain");
    if (terrainScript == nullptr)
        return;
    // The script asset's instance ID is what identifies a terrain behaviour below, so other
    // scripts among the loaded objects are passed over.
    const int terrainScriptID = terrainScript->GetInstanceID();
    for (int id : loadedIDs)
        if (auto* behaviour = dynamic_object_cast<MonoBehaviour>(Object::FindByInstanceID(id)))
            if (behaviour->GetScriptInstanceID() == terrainScriptID)
                SendMessageToObject(*behaviour, kShiftLightmapIndex, MessageData::Int(shift));
}

// Objects of the current scene: made at run time (or from a level, whose
// objects are not bound to their file), not kept, not managers.
std::vector<int> CollectSceneObjectIDs()
{
    std::vector<Object*> objects;
    Object::FindObjectsOfType(ClassID_EditorExtension, &objects);
    std::vector<int> ids;
    for (Object* object : objects)
    {
        // Any one of the three conditions spares an object. Managers are spared here because the
        // level ones are deleted separately by DeleteLevelManagers.
        if (object->IsPersistent() || object->IsKeptAcrossLevels() ||
            object->IsDerivedFrom(ClassID_GameManager))
            continue;
        ids.push_back(object->GetInstanceID());
    }
    return ids;
}

void DeleteLevelManagers()
{
    ManagerTable& table = GetManagerTable();
    std::vector<GameManager*> levelManagers;
    // The managers are gathered before the first deletion, so the table is not being walked while
    // managers are destroyed.
    for (GameManager* manager : table.managers)
    {
        if (manager != nullptr && manager->IsDerivedFrom(ClassID_LevelGameManager))
            levelManagers.push_back(manager);
    }
    // A manager entered in two slots is deleted once.
    for (size_t i = 0; i < levelManagers.size(); ++i)
    {
        // With gathered pointers A, B, A, the third finds its equal at index 0 and is skipped.
        bool seen = false;
        for (size_t k = 0; k < i; ++k)
            seen = seen || levelManagers[k] == levelManagers[i];
        if (!seen)
            DeleteObject(levelManagers[i]);
    }
}

void AwakenPhysicsManager()
{
    if (GameManager* physics = GetManagerPtrFromTable(kManagerPhysicsManager))
        physics->Awaken(kAwakenFromCode);
}

void RunLevelLoadedDelayedCalls()
{
    if (DelayedCallManager* calls = GetDelayedCallManagerPtr())
        calls->Update(kAfterLoadingCompleted);
}

void ReapplyQualityLevel()
{
    if (QualitySettings* quality = GetQualitySettingsPtr())
        quality->ApplySettings(-1, false);
}

void CloseLevelFile(const std::string& path)
{
    PersistentManager* manager = GetPersistentManagerPtr();
    if (manager != nullptr && !manager->IsStreamLoaded(path))
        manager->UnloadStream(path);
}

void IntegrateAllThreadedObjects()
{
    if (PersistentManager* manager = GetPersistentManagerPtr())
        manager->IntegrateAllThreadedObjects();
}
} // namespace

void UnloadSceneObjects()
{
    // Cull results are flushed ahead of the first deletion, so none gathered for the old scene
    // outlives its objects.
    ServiceSlot<RenderingServices>::Get().FlushAllCullResults();

    // IDs are kept instead of pointers: deleting one object can destroy others in the list, and a
    // stale ID can be looked up again where a stale pointer would dangle.
    const std::vector<int> sceneObjects = CollectSceneObjectIDs();
    // Game objects first: each takes its components along. Everything is
    // looked up again before it goes, since destruction cascades.
    for (int id : sceneObjects)
    {
        Object* object = Object::FindByInstanceID(id);
        if (object != nullptr && object->GetClassID() == ClassID_GameObject)
            DeleteObject(object);
    }
    // The second pass takes whatever the first left, such as scene objects that belong to no game
    // object.
    for (int id : sceneObjects)
    {
        if (Object* object = Object::FindByInstanceID(id))
            DeleteObject(object);
    }

    // Deleted after the scene objects, so the level managers are still there while those objects
    // are being destroyed.
    DeleteLevelManagers();

    ServiceSlot<PhysicsServices>::Get().RecreatePhysicsScene();

    // The collection is run afresh instead of reusing the earlier list, so objects created during
    // the teardown are noticed too. Leftovers are only reported, not deleted again.
    if (!CollectSceneObjectIDs().empty())
        ErrorString("Some objects were not cleaned up when closing the scene");
}

void LoadSceneFromPath(const std::string& path, const std::vector<int>& levelManagerIDs)
{
    ServiceSlot<PlatformServices>::Get().BeforeLevelLoad(path);
    // The new managers are registered before integration, so the level's objects can find them
    // when they awaken.
    RegisterLoadedManagers(levelManagerIDs);
    IntegrateAllThreadedObjects();
    CloseLevelFile(path);
    RebuildManagerTable();
    // Collecting waits until the level's objects are integrated, so that assets they refer to can
    // be seen as in use.
    CollectUnusedAssets(true);
    ResetAfterLevelLoad();
    // This applies the level already current; the saved preference is not read again.
    ReapplyQualityLevel();
}

void CompleteAdditiveLevelLoad(const std::string& path, const std::vector<int>& loadedIDs)
{
    // The added level's lightmaps join the current ones (its renderers'
    // indices move past them) and its own lightmap settings go; its terrains
    // keep their own indices and are told the shift.
    const int shift = ServiceSlot<RenderingServices>::Get().MergeAdditiveLightmaps(loadedIDs);
    // A shift of 0 leaves the indices as they were, so there is nothing to tell. With a shift of
    // 3, each terrain behaviour receives the integer 3.
    if (shift > 0)
        TellTerrainsTheLightmapShift(loadedIDs, shift);
    CloseLevelFile(path);
}

void CompleteFirstLevelLoad(const std::vector<int>& levelManagerIDs)
{
    ServiceSlot<PlatformServices>::Get().BeforeLevelLoad(kFirstLevelPath);
    // UnloadSceneObjects is not part of this path, so the old level managers are removed here. It
    // has to precede registration, because the deletion walks the whole table and would take the
    // new ones as well.
    DeleteLevelManagers();
    RegisterLoadedManagers(levelManagerIDs);
    IntegrateAllThreadedObjects();
    CloseLevelFile(kFirstLevelPath);
    // From here on only the physics and delayed-call parts of ResetAfterLevelLoad are repeated;
    // its cache, render texture and garbage steps are left out.
    AwakenPhysicsManager();
    RunLevelLoadedDelayedCalls();
    ReapplyQualityLevel();
}

void ResetAfterLevelLoad()
{
    ServiceSlot<GUIServices>::Get().ClearTextLayoutCache();
    ServiceSlot<GraphicsServices>::Get().ReleaseAllRenderTextures();
    // Comes after the render textures are released, so the device does not go on relying on state
    // recorded while they existed.
    GetGfxDevice().InvalidateState();
    ServiceSlot<ScriptingService>::Get().CollectGarbage();
    ServiceSlot<RenderingServices>::Get().UpdateAllParticleSystems();
    ServiceSlot<RenderingServices>::Get().UpdateAllDirtyRenderers();
    AwakenPhysicsManager();
    // Delayed calls run last, once the caches, renderers and physics are reset, so the code they
    // call meets the new level in a settled state.
    RunLevelLoadedDelayedCalls();
}
