/*
 * Brings the engine up in two stages and takes it down again. The first stage registers classes
 * and installs services, the second sets up shaders and built-in resources, and both rely on that
 * order. CleanupEngine destroys the objects while their classes and services still exist, then
 * undoes the rest. DestroyAllObjects works in passes, each over a fresh list of instance IDs.
 */
#include "Runtime/Misc/EngineInitialization.h"

#include "Runtime/Animation/AnimationManager.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/ComponentRequirement.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/BaseClasses/TagManager.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderingServices.h"
#include "Runtime/GUI/GUIManagerServices.h"
#include "Runtime/GUI/GUIServices.h"
#include "Runtime/GfxDevice/GraphicsServices.h"
#include "Runtime/Misc/BuiltinResourceManager.h"
#include "Runtime/Serialize/PersistentManager.h"

#include <vector>

namespace
{
// Set as the last step of InitializeEngineGraphics and reset by CleanupEngine, so the second stage
// runs once per start.
bool gGraphicsInitialized = false;

// Returns IDs rather than pointers, because deleting one listed object may destroy others, and an
// ID can be checked again where a pointer would dangle.
std::vector<int> LoadedInstanceIDs(int classID)
{
    std::vector<int> ids;
    Object::FindInstanceIDsOfType(classID, &ids);
    return ids;
}

// Deletes each listed object that is still there and passes the filter. Each
// is looked up again at its turn: destruction cascades (a game object takes
// its components, a transform its children).
template <class Filter> void DeletePass(const std::vector<int>& ids, Filter filter)
{
    for (int id : ids)
    {
        Object* object = Object::FindByInstanceIDLocked(id);
        if (object != nullptr && filter(*object))
            DeleteObjectInternal(object);
    }
}
} // namespace

bool InitializeEngineNoGraphics()
{
    // Comes first, as the managers table takes its class IDs from the registered classes.
    RegisterAllClasses();
    Object::InitializeAllClasses();
    MessageHandler::InitializeMessageIdentifiers();
    ManagerTable::InitializeClassIDs();
    TagManager::RegisterDefaultTagsAndLayers();
    InstallRenderManagerServices();
    InstallAudioManagerServices();
    InstallAnimationServices();
    InstallGUIServices();
    ServiceSlot<RenderingServices>::Get().CreateRenderBufferManager();
    ServiceSlot<GUIServices>::Get().InitializeEventDispatcher();
    ServiceSlot<RenderingServices>::Get().InitializeIdentityTransform();
    return true;
}

bool InitializeEngineGraphics(void* shaderLabParameter)
{
    if (gGraphicsInitialized)
        return true;
    ServiceSlot<GraphicsServices>::Get().InitializeShaderLab(shaderLabParameter);
    Object::PostInitializeAllClasses();
    GameObject::InitializeMessageHandlers();
    // Needs the classes registered, because each row's class name becomes a class ID here.
    GetBuiltinResourceManager().InitializeResources();
    ServiceSlot<GraphicsServices>::Get().GetDefaultShader();
    gGraphicsInitialized = true;
    return true;
}

bool IsEngineGraphicsInitialized()
{
    return gGraphicsInitialized;
}

void DestroyAllObjects(bool keepKept)
{
    // Held until the end of the function, as DeletePass uses the Locked lookup. An early return
    // would have to release it.
    Object::LockInstanceIDMap();
    // True only when keepKept is set and the object has the flag; with keepKept false nothing is
    // spared.
    auto spared = [keepKept](const Object& object) { return keepKept && object.IsKeptAcrossLevels(); };

    // Unflagged game objects go before flagged ones, which the second pass deletes only when
    // keepKept is false.
    DeletePass(LoadedInstanceIDs(ClassID_GameObject), [&](Object& o) { return !o.IsKeptAcrossLevels(); });
    DeletePass(LoadedInstanceIDs(ClassID_GameObject), [&](Object& o) { return !spared(o); });

    ServiceSlot<GUIServices>::Get().ClearTextLayoutCache();
    ServiceSlot<RenderingServices>::Get().CleanupRenderBuffers();
    ServiceSlot<GraphicsServices>::Get().ResetLastAppliedPass();

    DeletePass(LoadedInstanceIDs(ClassID_Object),
               [](Object& o) { return !o.IsDerivedFrom(ClassID_GameManager) && !o.IsKeptAcrossLevels(); });
    // Even with keepKept, a flagged script behaviour is deleted here, while a flagged material
    // stays.
    DeletePass(LoadedInstanceIDs(ClassID_Object), [&](Object& o)
               { return !o.IsDerivedFrom(ClassID_GameManager) && (!spared(o) || o.IsScriptBehaviour()); });

    // The managers, last slot first; the player settings (slot 0) go with
    // the rest.
    PersistentManager* persistent = GetPersistentManagerPtr();
    for (int slot = kManagerCount - 1; slot >= 1; --slot)
    {
        GameManager* manager = GetManagerPtrFromTable(slot);
        if (manager == nullptr)
            continue;
        if (persistent != nullptr)
            persistent->MakeObjectUnpersistent(manager->GetInstanceID(), kUnpersistKeepFileEntry);
        // The slot is emptied before the deletion, so code that runs during destruction finds
        // nullptr rather than a dying manager.
        SetManagerPtrInTable(slot, nullptr);
        DeleteObjectInternal(manager);
    }

    // Game managers are no longer excluded, so this also takes those that were in no slot.
    DeletePass(LoadedInstanceIDs(ClassID_Object), [&](Object& o) { return !spared(o); });

    std::vector<Object*> materials;
    Object::FindObjectsOfType(ClassID_Material, &materials);
    for (Object* material : materials)
        ServiceSlot<GraphicsServices>::Get().ClearMaterialProperties(material);
    ServiceSlot<RenderingServices>::Get().JoinScreenshotThread();
    Object::UnlockInstanceIDMap();
}

void CleanupEngine()
{
    ServiceSlot<GUIServices>::Get().ClearTextLayoutCache();
    // With false, objects flagged to survive level changes go too.
    DestroyAllObjects(false);
    CleanupComponentRequirementTables();
    Object::CleanupAllClasses();
    ServiceSlot<GraphicsServices>::Get().CleanupShaders();
    ServiceSlot<RenderingServices>::Get().CleanupRenderBuffers();
    ServiceSlot<GUIServices>::Get().CleanupEventDispatcher();
    // The built-in resources named instance IDs of the persistent manager
    // that goes with this run; the next start maps them afresh.
    GetBuiltinResourceManager().Clear();
    // Lets the next InitializeEngineGraphics run in full instead of returning at once.
    gGraphicsInitialized = false;
}
