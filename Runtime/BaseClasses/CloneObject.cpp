// Cloning writes each member of the copied set into one reused memory stream
// (256-byte blocks from the frame's arena) and reads it straight back into the
// member's empty copy, so the stream never grows beyond the largest member.
// References are written as instance IDs and fixed up afterwards in a second
// walk, once every copy exists: a copy may refer to a member whose copy is
// produced after it.

#include "Runtime/BaseClasses/CloneObject.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/LoadedObjectAwakeQueue.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/BaseClasses/PersistentObjectProvider.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Serialize/BinaryReadTransfer.h"
#include "Runtime/Serialize/BinaryWriteTransfer.h"
#include "Runtime/Serialize/BlockMemoryCacher.h"
#include "Runtime/Serialize/PPtrRemapTransfer.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <string>

namespace
{
// The clone's write transfer passes this as its user value.
constexpr int kCloneUserData = -2;

// Found in memory, else loaded from its file.
Object* FindOrLoad(int instanceID)
{
    // Zero is the null reference, so it is answered before the map or the loader is asked.
    if (instanceID == 0)
        return nullptr;
    if (Object* object = Object::FindByInstanceID(instanceID))
        return object;
    return LoadObjectFromPersistentManager(instanceID);
}

// Binary search, so the table must be sorted by source ID. With entries for 10 and 20, a search
// for 15 lands on 20, fails the equality test and gives nullptr. The result points into the table
// and is valid only until the table changes.
const std::pair<int, int>* FindInTable(const TempRemapTable& table, int sourceID)
{
    auto it = std::lower_bound(table.begin(), table.end(), sourceID,
                               [](const std::pair<int, int>& entry, int key) { return entry.first < key; });
    if (it == table.end() || it->first != sourceID)
        return nullptr;
    return &*it;
}

// Sorted insert; false when the ID was there already.
bool InsertSorted(TemporaryVector<int>& sorted, int id)
{
    auto it = std::lower_bound(sorted.begin(), sorted.end(), id);
    if (it != sorted.end() && *it == id)
        return false;
    sorted.insert(it, id);
    return true;
}

void AppendGameObjectAndComponents(const GameObject& gameObject, TemporaryVector<int>& ids)
{
    ids.push_back(gameObject.GetInstanceID());
    for (const GameObject::ComponentPair& entry : gameObject.GetComponentContainer())
    {
        // The ID is read from the entry itself; the component is looked up or loaded later, when
        // its copy is produced. An empty entry has ID 0 and adds nothing.
        const int id = entry.component.GetInstanceID();
        if (id != 0)
            ids.push_back(id);
    }
}

// Depth first: a transform's game object, that game object's components (the
// transform among them) in list order, then each child in order. A transform
// met twice (a corrupt hierarchy that loops) is walked once.
void CollectHierarchy(Transform& transform, TemporaryVector<int>& ids, TemporaryVector<int>& visited)
{
    // The check comes before anything is appended, so a transform met again adds no IDs and its
    // children are not entered a second time.
    if (!InsertSorted(visited, transform.GetInstanceID()))
        return;
    // The game object's component list already contains the transform, so it is pushed by itself
    // only when it has no game object.
    if (GameObject* gameObject = transform.GetGameObjectPtr())
        AppendGameObjectAndComponents(*gameObject, ids);
    else
        ids.push_back(transform.GetInstanceID());
    const int childCount = transform.GetChildrenCount();
    for (int i = 0; i < childCount; ++i)
    {
        if (Transform* child = transform.GetChild(i))
            CollectHierarchy(*child, ids, visited);
    }
}

// Gives nullptr for an object that is neither a game object nor a component, and for a component
// attached to nothing. Callers then treat the object as standing alone.
GameObject* GetOwningGameObject(Object& object)
{
    if (GameObject* gameObject = dynamic_object_cast<GameObject>(&object))
        return gameObject;
    if (Component* component = dynamic_object_cast<Component>(&object))
        return component->GetGameObjectPtr();
    return nullptr;
}
} // namespace

// The tests run from strongest to weakest, and their order matters: a flagged reference is cleared
// even if its target has a copy, and a never-remap reference keeps its ID even if the table lists
// it. Cloning passes 6, which contains bit 4 but not bit 1, so flagged references are cleared
// while an ordinary reference to something outside the set still points at the original.
int RemapFunctorVectorMap::VisitReference(int instanceID, TransferMetaFlags metaFlags)
{
    if ((metaFlags & kTransferClearOnRemap) != 0 && (m_Options & kRemapClearFlaggedReferences) != 0)
        return 0;
    if ((metaFlags & kTransferNeverRemap) != 0)
        return instanceID;
    if (const std::pair<int, int>* entry = FindInTable(m_Table, instanceID))
        return entry->second;
    if ((metaFlags & kTransferClearOutsideSet) != 0)
        return 0;
    if ((m_Options & kRemapKeepOnlyFileReferences) == 0)
        return instanceID;
    PersistentManager* manager = GetPersistentManagerPtr();
    // An empty path means that the ID belongs to no file. Without a persistent manager this cannot
    // be checked, and the reference is cleared.
    return manager != nullptr && !manager->GetPathName(instanceID).empty() ? instanceID : 0;
}

// Each path returns the ID it was given, so the walk collects without changing a reference. Weak
// references and those that resolve to nothing are not added.
int IDCollectorFunctor::VisitReference(int instanceID, TransferMetaFlags metaFlags)
{
    if ((metaFlags & kTransferStrongReference) == 0)
        return instanceID;
    Object* object = PPtrBase::Resolve(instanceID);
    if (object == nullptr)
        return instanceID;
    // The ID goes in before the object's own references are walked. Two objects that refer to each
    // other therefore end the recursion, as the second visit finds the ID present.
    if (m_IDs.insert(instanceID).second)
    {
        PPtrRemapTransfer walk(0, false);
        walk.SetGenerateIDFunctor(this);
        object->TransferRemapPPtrs(walk);
    }
    return instanceID;
}

// Works in two steps: it lists the IDs to copy, then creates an empty object for each and records
// the pair. No member data is copied here. CloneObjectImpl calls it with the instance-ID map
// locked.
void CollectAndProduceClones(Object& source, TempRemapTable& remap)
{
    TemporaryVector<int> ids;
    ids.reserve(64);
    if (GameObject* gameObject = GetOwningGameObject(source))
    {
        if (Transform* transform = gameObject->QueryComponent<Transform>())
        {
            TemporaryVector<int> visited;
            CollectHierarchy(*transform, ids, visited);
        }
        else
        {
            AppendGameObjectAndComponents(*gameObject, ids);
        }
    }
    else
    {
        ids.push_back(source.GetInstanceID());
    }

    // Each member is produced once, in list order, even when corrupt data
    // lists it twice.
    TemporaryVector<int> sorted(ids.begin(), ids.end());
    // The sorted list only serves to give each ID one slot in `produced`; `ids` keeps the walk
    // order. For ids 7, 3, 7 the sorted list is 3, 7: the first 7 marks slot 1 and the second is
    // skipped.
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    TemporaryVector<char> produced(sorted.size(), 0);

    remap.reserve(remap.size() + sorted.size());
    for (int id : ids)
    {
        const size_t index =
            static_cast<size_t>(std::lower_bound(sorted.begin(), sorted.end(), id) - sorted.begin());
        if (produced[index] != 0)
            continue;
        // Marked before the lookup, so a repeated ID that cannot be loaded or created is neither
        // tried nor reported twice.
        produced[index] = 1;
        Object* member = FindOrLoad(id);
        if (member == nullptr)
            continue;
        Object* copy = Object::CreateByClassID(member->GetClassID(), 0, nullptr, kCreateObjectDefaultNoLock);
        if (copy == nullptr)
        {
            ErrorStringObject(Format("Cannot clone '%s': its class %s cannot be produced", member->GetName(),
                                     member->GetClassName()),
                              member);
            continue;
        }
        remap.emplace_back(id, copy->GetInstanceID());
    }
    // Every later FindInTable on this table depends on this sort, because the pairs were added in
    // walk order.
    std::sort(remap.begin(), remap.end());
}

void RemapObjectReferences(Object& object, const TempRemapTable& remap, int options)
{
    RemapFunctorVectorMap functor(remap, options);
    PPtrRemapTransfer walk(0, true);
    walk.SetGenerateIDFunctor(&functor);
    object.TransferRemapPPtrs(walk);
}

Object* CloneObjectImpl(Object* source, TempRemapTable& remap)
{
    if (source == nullptr)
        return nullptr;
    const int sourceID = source->GetInstanceID();

    // Members not in memory load through the persistent provider while the
    // map is held: its lock comes first (lock order: provider, then map).
    PersistentObjectProvider* provider =
        Object::IsInstanceIDMapLockedByThisThread() ? nullptr : GetPersistentObjectProvider();
    // If this thread already holds the map, taking the provider's lock now would reverse the lock
    // order, so the pointer is left null. The same null skips the matching unlock at the end.
    if (provider != nullptr)
        provider->Lock();
    Object::LockInstanceIDMap();
    CollectAndProduceClones(*source, remap);

    {
        TemporaryAllocator allocator(GetTemporaryArena());
        BlockMemoryCacher stream(&allocator);
        for (const std::pair<int, int>& entry : remap)
        {
            Object* member = FindOrLoad(entry.first);
            Object* copy = FindOrLoad(entry.second);
            if (member == nullptr || copy == nullptr)
                continue;
            BinaryWriteTransfer writer;
            // Each member is written from offset 0 over the one before. The read is bounded by
            // `end`, so after a 900-byte member a 200-byte one is read to 200 and the old bytes
            // behind it are ignored.
            writer.SetupWrite(stream, 0, kCloneUserData, 0);
            member->TransferWrite(writer);
            const int end = writer.CompleteWriting();

            BinaryReadTransfer reader;
            reader.SetupRead(stream, 0, end, 0);
            copy->TransferRead(reader);
            reader.CompleteReading();
            // Set after the read, so it replaces whatever active state the copy took from its
            // source.
            if (GameObject* gameObject = dynamic_object_cast<GameObject>(copy))
                gameObject->SetActiveFlagInternal(true);
        }
    }

    for (const std::pair<int, int>& entry : remap)
    {
        if (Object* copy = Object::FindByInstanceID(entry.second))
            RemapObjectReferences(*copy, remap, kRemapCloneOptions);
    }

    // The source's own copy may be absent although other members were copied, for instance when
    // its class could not be created; the result is then nullptr.
    Object* result = nullptr;
    if (const std::pair<int, int>* entry = FindInTable(remap, sourceID))
        result = PPtrBase::Resolve(entry->second);
    Object::UnlockInstanceIDMap();
    if (provider != nullptr)
        provider->Unlock();
    return result;
}

Object* CloneObject(Object* source, const Vector3f& position, const Quaternionf& rotation,
                    TempRemapTable& remap)
{
    Object* copy = CloneObjectImpl(source, remap);
    if (copy == nullptr)
        return nullptr;
    const std::string name = std::string(copy->GetName()) + "(Clone)";
    copy->SetName(name.c_str());
    // Collecting began at the source's own game object, never at its parents, so this transform is
    // the root of the copied hierarchy.
    if (GameObject* gameObject = GetOwningGameObject(*copy))
    {
        if (Transform* transform = gameObject->QueryComponent<Transform>())
        {
            transform->SetPosition(position);
            transform->SetRotation(rotation);
        }
    }
    return copy;
}

// All copies are queued before the first is awakened, so their flags are already reset when any of
// them runs its awakening code. A copy destroyed since cloning is no longer found by its ID and is
// passed over.
void AwakeClonedObjects(TempRemapTable& remap)
{
    LoadedObjectAwakeQueue queue;
    for (const std::pair<int, int>& entry : remap)
    {
        Object* copy = Object::FindByInstanceID(entry.second);
        if (copy == nullptr)
            continue;
        copy->SetObjectFlags(0);
        copy->SetDirty();
        queue.Add(*copy);
    }
    queue.AwakeAll(kAwakenFromScriptOrClone);
}

void CollectStrongReferences(Object& object, std::set<int>& ids)
{
    IDCollectorFunctor functor(ids);
    // Starting through the visitor, with the strong flag, puts the object itself in the set. If
    // the set already holds it, nothing more is walked, so one set can be filled from several
    // objects.
    functor.VisitReference(object.GetInstanceID(), kTransferStrongReference);
}
