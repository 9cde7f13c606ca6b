#include "Runtime/Misc/LoadedObjectAwakeQueue.h"

#include <algorithm>

namespace
{
// No class of this ID exists; objects of it would be awakened after the
// components and before the scripts.
constexpr int kClassIDAwakenedBeforeScripts = 156;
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

void LoadedObjectAwakeQueue::Reserve(std::size_t count)
{
    for (std::vector<Entry>& bucket : m_Buckets)
        bucket.reserve(count);
}

void LoadedObjectAwakeQueue::Add(Object& object, const void* userValue, bool userFlag)
{
    Entry entry;
    entry.instanceID = object.GetInstanceID();
    entry.classID = object.GetClassID();
    entry.userValue = userValue;
    entry.userFlag = userFlag;
    m_Buckets[GetBucket(entry.classID)].push_back(entry);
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
        for (const Entry& entry : bucket)
        {
            if (Object* object = Object::FindByInstanceID(entry.instanceID))
                AwakeLoadedObject(*object, mode);
        }
    }
}

void LoadedObjectAwakeQueue::AwakeAll(AwakenMode mode)
{
    for (const std::vector<Entry>& bucket : m_Buckets)
    {
        for (const Entry& entry : bucket)
        {
            if (Object* object = Object::FindByInstanceID(entry.instanceID))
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
}

void AwakeLoadedObject(Object& object, AwakenMode mode)
{
    object.Awaken(mode);
    object.ClearDirty();
}
