/*
 * Runs one mark-and-sweep over the loaded objects. CollectUnusedAssets clears the marks, gathers
 * the roots and lets GarbageCollector follow their references. It then weakens scripting handles,
 * collects the managed heap and, with scriptRoots set, marks again from the wrappers that lived.
 * After this second walk the sweep deletes unreached game objects with their components, then
 * unreached behaviours, then reloads behaviours that lost their instance, then deletes the other
 * assets. Seen means queued or done and reachable means done, so the sweep must not start while
 * the pending stack holds objects.
 */
#include "Runtime/Misc/UnusedAssetCollector.h"

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Serialize/GenerateIDFunctor.h"
#include "Runtime/Serialize/PPtrRemapTransfer.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Utilities/LogAssert.h"

#include <vector>

namespace
{
UnusedAssetCollectorServices& Scripts()
{
    return ServiceSlot<UnusedAssetCollectorServices>::Get();
}

constexpr std::uint32_t kWalkOptions = 0x2000;

// The reference visitor of the mark phase; the pending stack keeps the walk
// iterative however deep the references go.
class GarbageCollector : public GenerateIDFunctor
{
public:
    // Seen is set when the object is queued, so one referenced from ten places enters the stack
    // once. An object that skips reference tracking is finished here without a walk and gets both
    // marks.
    void Mark(Object& object)
    {
        if (object.SkipReferenceTracking())
        {
            object.SetCollectorMarks(object.GetCollectorMarks() | kCollectorMarkSeen |
                                     kCollectorMarkReachable);
        }
        else
        {
            object.SetCollectorMarks(object.GetCollectorMarks() | kCollectorMarkSeen);
            m_Pending.push_back(&object);
        }
    }

    // The remap walker calls this for the references of the object being walked. The ID goes back
    // unchanged, so the walk reads references without rewriting them. Zero is the null reference,
    // and an ID that finds no object is passed over.
    int VisitReference(int instanceID, TransferMetaFlags) override
    {
        if (instanceID == 0)
            return instanceID;
        Object* object = Object::FindByInstanceID(instanceID);
        if (object != nullptr && (object->GetCollectorMarks() & kCollectorMarkSeen) == 0)
            Mark(*object);
        return instanceID;
    }

    // Queues the roots, then drains the stack. An empty root list is valid and finishes what Mark
    // queued from outside, which is how the second walk runs. A root listed twice is not queued
    // again.
    void MarkFromRoots(const std::vector<Object*>& roots, bool followGameObjects)
    {
        for (Object* root : roots)
        {
            GameObject* gameObject = dynamic_object_cast<GameObject>(root);
            if (gameObject != nullptr && followGameObjects && !gameObject->IsPersistent())
            {
                MarkSceneGameObject(*gameObject);
            }
            else if ((root->GetCollectorMarks() & kCollectorMarkSeen) == 0)
            {
                Mark(*root);
            }
        }
        PPtrRemapTransfer walker(kWalkOptions, false);
        walker.SetGenerateIDFunctor(this);
        while (!m_Pending.empty())
        {
            Object* object = m_Pending.back();
            // Popped before the transfer, since VisitReference pushes onto the same vector during
            // it.
            m_Pending.pop_back();
            object->TransferRemapPPtrs(walker);
            object->SetCollectorMarks(object->GetCollectorMarks() | kCollectorMarkSeen |
                                      kCollectorMarkReachable);
        }
    }

private:
    // A scene game object is a root anyway, so its components are marked
    // directly and its transform is not walked at all.
    void MarkSceneGameObject(GameObject& gameObject)
    {
        gameObject.SetCollectorMarks(gameObject.GetCollectorMarks() | kCollectorMarkSeen |
                                     kCollectorMarkReachable);
        for (int i = 0; i < gameObject.GetComponentCount(); ++i)
        {
            Object* component = gameObject.GetComponentPtrAtIndex(i);
            if (component == nullptr || (component->GetCollectorMarks() & kCollectorMarkSeen) != 0)
                continue;
            if (gameObject.GetComponentClassIDAtIndex(i) == ClassID_Transform)
                component->SetCollectorMarks(component->GetCollectorMarks() | kCollectorMarkSeen |
                                             kCollectorMarkReachable);
            else
                Mark(*component);
        }
    }

    std::vector<Object*> m_Pending;
};

bool IsReachable(const Object& object)
{
    return (object.GetCollectorMarks() & kCollectorMarkReachable) != 0;
}

GameObject* BehaviourGameObject(Object& behaviour)
{
    Component* component = dynamic_object_cast<Component>(&behaviour);
    return component != nullptr ? component->GetGameObjectPtr() : nullptr;
}

void DeleteLoadedObject(int instanceID)
{
    Object* object = Object::FindByInstanceID(instanceID);
    if (object != nullptr)
        DeleteObjectInternal(object);
}
} // namespace

void CollectUnusedAssets(bool scriptRoots)
{
    const int loadedBefore = static_cast<int>(Object::GetLoadedObjectCount());

    std::vector<Object*> loaded;
    Object::FindObjectsOfType(ClassID_Object, &loaded);
    std::vector<Object*> withWrapper;
    std::vector<GameObject*> gameObjects;
    std::vector<Object*> roots;
    for (Object* object : loaded)
    {
        // Marks left from an earlier collection would make the walk skip objects as already seen.
        object->SetCollectorMarks(0);
        if (object->GetScriptingHandle() != 0)
            withWrapper.push_back(object);
        if (GameObject* gameObject = dynamic_object_cast<GameObject>(object))
        {
            gameObjects.push_back(gameObject);
            if (!gameObject->IsPersistent() || gameObject->IsKeptAcrossLevels())
                roots.push_back(object);
        }
        else if (object->GetClassID() == ClassID_AssetBundle || object->IsKeptAcrossLevels())
        {
            roots.push_back(object);
        }
    }
    for (int slot = 0; slot < kManagerCount; ++slot)
    {
        if (GameManager* manager = GetManagerTable().managers[slot])
            roots.push_back(manager);
    }

    GarbageCollector collector;
    collector.MarkFromRoots(roots, true);

    // Let the managed collector decide which wrappers scripts still hold.
    std::vector<Object*> released;
    for (Object* object : withWrapper)
    {
        // A reached behaviour keeps its strong handle, so its managed instance cannot be collected
        // here. The other wrappers live through the collection only if managed code still holds
        // them.
        if (object->IsScriptBehaviour() && IsReachable(*object))
            continue;
        object->SwitchToWeakScriptingHandle();
        released.push_back(object);
    }
    Scripts().CollectManagedHeap();
    for (Object* object : released)
    {
        // The result says whether the wrapper outlived the collection. Without scriptRoots a
        // surviving wrapper does not save its object.
        const bool lived = object->SwitchToStrongScriptingHandle();
        if (lived && scriptRoots && (object->GetCollectorMarks() & kCollectorMarkSeen) == 0)
            collector.Mark(*object);
        // A zero handle after the switch means the instance is gone. This is recorded because the
        // object itself may still stay loaded and then needs a new instance.
        if (object->IsScriptBehaviour() && object->GetScriptingHandle() == 0)
            object->SetCollectorMarks(object->GetCollectorMarks() | kCollectorMarkScriptCollected);
    }
    collector.MarkFromRoots(std::vector<Object*>(), false);

    // The sweep reloads behaviours and closes files through the persistent
    // manager while it holds the map, so take the manager's lock first (lock
    // order: persistent manager, then the map). Deleted assets stay in their
    // files: nothing here unpersists.
    PersistentManager* persistentManager = GetPersistentManagerPtr();
    if (persistentManager != nullptr)
        persistentManager->Lock();
    Object::LockInstanceIDMap();

    for (GameObject* gameObject : gameObjects)
    {
        if (!IsReachable(*gameObject))
            DeleteGameObjectWithComponents(*gameObject);
    }

    // Objects are sorted into lists of IDs first and acted on later, because a delete or reload
    // can invalidate pointers to other objects.
    std::vector<int> plainDeletes;
    std::vector<int> behaviourDeletes;
    std::vector<int> reloads;
    // Deleting game objects took their components along, so the earlier list may hold dead
    // pointers and is gathered afresh.
    loaded.clear();
    Object::FindObjectsOfType(ClassID_Object, &loaded);
    for (Object* object : loaded)
    {
        if (!object->IsScriptBehaviour())
        {
            if (IsReachable(*object))
                continue;
            if (object->GetClassID() == ClassID_GameObject)
                ErrorStringObject("Marking game object for unloading BUG", object);
            else
                plainDeletes.push_back(object->GetInstanceID());
        }
        else if (BehaviourGameObject(*object) == nullptr && !IsReachable(*object))
        {
            // An unreached behaviour that sits on a game object is not listed: it goes when its
            // game object goes.
            behaviourDeletes.push_back(object->GetInstanceID());
        }
        else if ((object->GetCollectorMarks() & kCollectorMarkScriptCollected) != 0)
        {
            if (BehaviourGameObject(*object) != nullptr)
                Scripts().RebuildScriptInstance(object);
            reloads.push_back(object->GetInstanceID());
        }
    }

    for (int id : behaviourDeletes)
        DeleteLoadedObject(id);
    for (int id : reloads)
    {
        Object* object = PPtrBase::Resolve(id);
        if (object == nullptr)
            continue;
        // On a game object, the behaviour rebuilt above gets its saved data read again. Without
        // one it is deleted, and its file can supply it later.
        if (BehaviourGameObject(*object) != nullptr)
        {
            if (persistentManager != nullptr)
                persistentManager->ReloadFromDisk(object);
        }
        else
        {
            DeleteObjectInternal(object);
        }
    }
    for (int id : plainDeletes)
    {
        Object* object = Object::FindByInstanceID(id);
        // Tested again, since the deletes and reloads above may have destroyed or changed what the
        // ID stands for.
        if (object != nullptr && !IsReachable(*object) && !object->IsKeptAcrossLevels())
            DeleteObjectInternal(object);
    }

    // A net figure: 1200 objects before and 950 now print 250, and objects loaded during the
    // collection lower it.
    const int loadedNow = static_cast<int>(Object::GetLoadedObjectCount());
    ConsolePrintf("\nUnloading %d unused Assets to reduce memory usage. Loaded Objects now: %d.\n",
                  loadedBefore - loadedNow, loadedNow);

    if (persistentManager != nullptr)
        persistentManager->UnloadUnusedSerializedFiles();

    Object::UnlockInstanceIDMap();
    if (persistentManager != nullptr)
        persistentManager->Unlock();
}
