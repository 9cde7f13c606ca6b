#include "Runtime/BaseClasses/LoadedObjectAwakeQueue.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>

namespace
{
// No class of this ID exists; objects of it would be awakened after the
// components and before the scripts.
constexpr int kClassIDAwakenedBeforeScripts = 156;
// How many entries ahead of the one awakening its object is fetched.
constexpr std::size_t kAwakePrefetchDistance = 8;
} // namespace

LoadedObjectAwakeQueue::Bucket LoadedObjectAwakeQueue::GetBucket(int classID)
{
    if (classID == ClassID_Rigidbody)
        return kBucketRigidbodies;
    if (classID == kClassIDAwakenedBeforeScripts)
        return kBucketClass156;
    if (classID == ClassID_MonoBehaviour)
        return kBucketScripts;
    if (classID == ClassID_GameObject || Object::IsDerivedFromClassID(classID, ClassID_Component))
        return kBucketComponents;
    return kBucketAssets;
}

void LoadedObjectAwakeQueue::Reserve(const int* classIDs, std::size_t count)
{
    std::size_t sizes[kBucketCount] = {};
    int lastClassID = -1;
    Bucket last = kBucketAssets;
    for (std::size_t i = 0; i < count; ++i)
    {
        // Loads come in long runs of one class.
        if (classIDs[i] != lastClassID)
        {
            lastClassID = classIDs[i];
            last = GetBucket(lastClassID);
        }
        ++sizes[last];
    }
    for (int b = 0; b < kBucketCount; ++b)
        m_Buckets[b].reserve(m_Buckets[b].size() + sizes[b]);
}

void LoadedObjectAwakeQueue::Add(Object& object)
{
    Entry entry;
    entry.instanceID = object.GetInstanceID();
    entry.classID = object.GetClassID();
    entry.object = &object;
    m_Buckets[GetBucket(entry.classID)].push_back(entry);
}

void LoadedObjectAwakeQueue::Add(Object& object, int instanceID, int classID)
{
    Entry entry;
    entry.instanceID = instanceID;
    entry.classID = classID;
    entry.object = &object;
    // Loads come in long runs of one class.
    if (classID != m_LastClassID)
    {
        m_LastClassID = classID;
        m_LastBucket = GetBucket(classID);
    }
    m_Buckets[m_LastBucket].push_back(entry);
}

void LoadedObjectAwakeQueue::SortAndAwakeAll(AwakenMode mode)
{
    for (std::vector<Entry>& bucket : m_Buckets)
    {
        // A file read in order is sorted already (IDs ascend with path IDs).
        const auto byID = [](const Entry& a, const Entry& b) { return a.instanceID < b.instanceID; };
        if (!std::is_sorted(bucket.begin(), bucket.end(), byID))
            std::stable_sort(bucket.begin(), bucket.end(), byID);
        // Each entry is looked up again at its turn: an awakening may destroy
        // objects queued later, and those are not loaded again from their file
        // (that would awaken them twice).
        const std::size_t count = bucket.size();
        // Loads come in long runs of one class.
        int stepsClassID = count != 0 ? bucket[0].classID : 0;
        LoadedObjectAwakeSteps steps(stepsClassID);
        for (std::size_t k = 0; k < count; ++k)
        {
            // A large load's objects are cold by now: the ones a few turns
            // ahead are fetched while this one awakens (only a hint, so an
            // object destroyed meanwhile does no harm).
            if (k + kAwakePrefetchDistance < count)
                __builtin_prefetch(bucket[k + kAwakePrefetchDistance].object);
            AwakeEntry(bucket[k], mode, stepsClassID, steps);
        }
    }
}

void LoadedObjectAwakeQueue::SortAndAwakeAll(const int* instanceIDs, Object* const* objects,
                                             const int* classIDs, std::size_t count, AwakenMode mode)
{
    // Which buckets are used, and whether the IDs ascend (then each bucket
    // in the order given is sorted already).
    bool ascending = true;
    int lastID = 0;
    unsigned used = 0;
    int runClassID = -1;
    Bucket runBucket = kBucketAssets;
    const auto bucketOf = [&](int classID)
    {
        // Loads come in long runs of one class.
        if (classID != runClassID)
        {
            runClassID = classID;
            runBucket = GetBucket(classID);
        }
        return runBucket;
    };
    for (std::size_t k = 0; k < count; ++k)
    {
        if (objects[k] == nullptr)
            continue;
        ascending = ascending && (used == 0 || instanceIDs[k] > lastID);
        lastID = instanceIDs[k];
        used |= 1u << bucketOf(classIDs[k]);
    }
    if (!ascending || GetEntryCount() != 0)
    {
        Reserve(classIDs, count);
        for (std::size_t k = 0; k < count; ++k)
            if (objects[k] != nullptr)
                Add(*objects[k], instanceIDs[k], classIDs[k]);
        SortAndAwakeAll(mode);
        return;
    }
    for (int b = 0; b < kBucketCount; ++b)
    {
        if ((used & (1u << b)) == 0)
            continue;
        int stepsClassID = -1;
        LoadedObjectAwakeSteps steps(stepsClassID);
        for (std::size_t k = 0; k < count; ++k)
        {
            if (k + kAwakePrefetchDistance < count)
                __builtin_prefetch(objects[k + kAwakePrefetchDistance]);
            if (objects[k] == nullptr || bucketOf(classIDs[k]) != b)
                continue;
            AwakeEntry({objects[k], instanceIDs[k], classIDs[k]}, mode, stepsClassID, steps);
        }
    }
}

void LoadedObjectAwakeQueue::AwakeEntry(const Entry& entry, AwakenMode mode, int& stepsClassID,
                                        LoadedObjectAwakeSteps& steps) const
{
    Object* object = Resolve(entry);
    if (object == nullptr)
        return;
    // Another object under the ID answers for its own class.
    if (object != entry.object)
    {
        AwakeLoadedObject(*object, mode);
        return;
    }
    if (entry.classID != stepsClassID)
    {
        stepsClassID = entry.classID;
        steps = LoadedObjectAwakeSteps(stepsClassID);
    }
    AwakeLoadedObject(*object, mode, steps);
}

Object* LoadedObjectAwakeQueue::Resolve(const Entry& entry) const
{
    // A large load awakens many objects spread over a large map: while
    // nothing has left the map, the object added is the one its ID finds.
    if (Object::GetInstanceIDMapRemovalCount() == m_Removals)
        return entry.object;
    return Object::FindByInstanceID(entry.instanceID);
}

void LoadedObjectAwakeQueue::AwakeAll(AwakenMode mode)
{
    for (const std::vector<Entry>& bucket : m_Buckets)
    {
        for (const Entry& entry : bucket)
        {
            if (Object* object = Resolve(entry))
                object->Awaken(mode);
        }
    }
}

std::size_t LoadedObjectAwakeQueue::GetEntryCount() const
{
    std::size_t count = 0;
    for (const std::vector<Entry>& bucket : m_Buckets)
        count += bucket.size();
    return count;
}

void LoadedObjectAwakeQueue::Clear()
{
    for (std::vector<Entry>& bucket : m_Buckets)
        bucket.clear();
    m_Removals = Object::GetInstanceIDMapRemovalCount();
}

namespace
{
// A component whose game object does not list it is detached: that game
// object's destruction would never reach it, and its reference would outlive
// the game object.
void DetachUnlessListedByGameObject(Component& component)
{
    GameObject* gameObject = component.GetGameObjectPtr();
    if (gameObject == nullptr)
        return;
    for (const GameObject::ComponentPair& entry : gameObject->GetComponentContainer())
        if (entry.component.GetInstanceID() == component.GetInstanceID())
            return;
    ErrorStringObject(std::string("Component ") + component.GetClassName() +
                          " is not listed by its game object " + gameObject->GetName() + "! Detaching it!",
                      gameObject);
    component.SetGameObjectInternal(nullptr);
}
} // namespace

LoadedObjectAwakeSteps::LoadedObjectAwakeSteps(int classID)
    // Destruction follows the links between game objects, their components
    // and transforms: what a damaged file left one-sided is repaired first.
    : checkConsistency(classID == ClassID_GameObject ||
                       Object::IsDerivedFromClassID(classID, ClassID_Transform)),
      isComponent(Object::IsDerivedFromClassID(classID, ClassID_Component))
{
}

void AwakeLoadedObject(Object& object, AwakenMode mode)
{
    AwakeLoadedObject(object, mode, LoadedObjectAwakeSteps(object.GetClassID()));
}

void AwakeLoadedObject(Object& object, AwakenMode mode, const LoadedObjectAwakeSteps& steps)
{
    if (steps.checkConsistency)
        object.CheckConsistency();
    // By the C++ type as well: a stand-in may report a component's class ID.
    if (steps.isComponent)
    {
        if (auto* component = dynamic_cast<Component*>(&object))
            DetachUnlessListedByGameObject(*component);
    }
    object.Awaken(mode);
    object.ClearDirty();
}
