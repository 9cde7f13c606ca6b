// The fixed class order in which objects loaded together are awakened.

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/LoadedObjectAwakeQueue.h"
#include "Tests/TestSupport/LoadedObjectsScope.h"
#include "Tests/TestSupport/ScopedClassRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
// One logged call to Awaken. The mode is kept as a plain int, and equality needs both fields to
// match, so comparing two logs checks order, identity and mode together.
struct Awakening
{
    int instanceID;
    int mode;
    friend bool operator==(const Awakening& a, const Awakening& b)
    {
        return a.instanceID == b.instanceID && a.mode == b.mode;
    }
};

// The single log that all recorders append to. SetUp empties it, and a test that runs several
// rounds must empty it again before each one.
std::vector<Awakening> gAwakenings;

// An object that claims a class ID and records its awakenings; it may destroy
// another object when awakened.
class AwakeRecorder : public Object
{
public:
    AwakeRecorder(BaseAllocator* allocator, ObjectCreationMode mode) : Object(allocator, mode) {}
    // Overrides the class so that one C++ type can pose as a transform, a script or any other
    // class ID a test asks for.
    int GetClassID() const override { return m_ClassID; }
    void Awaken(AwakenMode mode) override
    {
        // The record is made before the victim goes, so an object that destroys another still
        // shows up in the log itself.
        gAwakenings.push_back({GetInstanceID(), static_cast<int>(mode)});
        if (m_Victim != 0)
            DeleteObject(Object::FindByInstanceID(m_Victim));
    }

    int m_ClassID = 0;
    // Instance ID of the object to destroy on awakening; 0 means none. An ID is kept instead of a
    // pointer, and it is looked up only at the moment of use.
    int m_Victim = 0;
};

// Builds a recorder of the given class and registers it under a fresh run-time instance ID. Those
// IDs descend, so of two recorders the one made later has the lower ID. The caller has to put the
// ID in m_Made or see to the object's destruction another way.
AwakeRecorder* MakeRecorder(int classID)
{
    auto* recorder = static_cast<AwakeRecorder*>(
        ProduceObject<AwakeRecorder>(&GetQueltDefaultAllocator(), kCreateObjectDefault));
    recorder->m_ClassID = classID;
    Object::AllocateAndRegisterInstanceID(recorder);
    return recorder;
}

class LoadedObjectAwakeQueueTest : public ::testing::Test
{
protected:
    // The engine's classes and the test's own, in a registry of the test's own.
    ScopedClassRegistry m_ClassRegistry;
    // The objects a test leaves go at its end, before the registry goes back.
    LoadedObjectsScope m_Objects;

    void SetUp() override
    {
        RegisterAllClasses();
        Object::InitializeAllClasses();
        gAwakenings.clear();
    }
    void TearDown() override
    {
        // Goes by the noted IDs and looks each object up again, so no pointer is carried over from
        // the test body.
        for (int id : m_Made)
            DeleteObject(Object::FindByInstanceID(id));
    }

    // One object of each kind, twice, made in an order unrelated to the buckets.
    std::vector<AwakeRecorder*> MakeMixedObjects()
    {
        // The position in this list fixes the relative IDs: index 0 gets the highest ID and index
        // 11 the lowest. By bucket the indices are assets 3, 6, 10; rigid bodies 2, 8; components
        // 1, 5, 9; class 156 4, 11; scripts 0, 7.
        const int classes[] = {ClassID_MonoBehaviour,
                               ClassID_Transform,
                               ClassID_Rigidbody,
                               ClassID_TextAsset,
                               156,
                               ClassID_GameObject,
                               ClassID_TimeManager,
                               ClassID_MonoBehaviour,
                               ClassID_Rigidbody,
                               ClassID_Transform,
                               ClassID_TextAsset,
                               156};
        std::vector<AwakeRecorder*> made;
        for (int classID : classes)
        {
            made.push_back(MakeRecorder(classID));
            m_Made.push_back(made.back()->GetInstanceID());
        }
        return made;
    }

    // Instance IDs of the objects that TearDown must destroy. A test that makes recorders outside
    // MakeMixedObjects adds them here itself.
    std::vector<int> m_Made;
};

TEST_F(LoadedObjectAwakeQueueTest, BucketsByClass)
{
    struct Case
    {
        int classID;
        LoadedObjectAwakeQueue::Bucket bucket;
    };
    // A manager such as TimeManager shares the asset bucket, while a game object shares the bucket
    // of its components. Class 156 has a bucket to itself.
    const Case cases[] = {
        {ClassID_TextAsset, LoadedObjectAwakeQueue::kBucketAssets},
        {ClassID_TimeManager, LoadedObjectAwakeQueue::kBucketAssets},
        {ClassID_Texture2D, LoadedObjectAwakeQueue::kBucketAssets},
        {ClassID_Rigidbody, LoadedObjectAwakeQueue::kBucketRigidbodies},
        {ClassID_GameObject, LoadedObjectAwakeQueue::kBucketComponents},
        {ClassID_Transform, LoadedObjectAwakeQueue::kBucketComponents},
        {ClassID_Behaviour, LoadedObjectAwakeQueue::kBucketComponents},
        {156, LoadedObjectAwakeQueue::kBucketClass156},
        {ClassID_MonoBehaviour, LoadedObjectAwakeQueue::kBucketScripts},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LoadedObjectAwakeQueue::GetBucket(c.classID), c.bucket) << c.classID;
}

TEST_F(LoadedObjectAwakeQueueTest, AnyAddingOrderAwakensInBucketThenInstanceIDOrder)
{
    std::vector<AwakeRecorder*> made = MakeMixedObjects();
    std::vector<Awakening> expected;
    {
        std::vector<AwakeRecorder*> sorted = made;
        // Works out the expected order independently of the queue: bucket first, then ascending
        // instance ID. As IDs descend in the made order, this gives indices 10, 6, 3, then 8, 2,
        // then 9, 5, 1, then 11, 4, then 7, 0.
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](AwakeRecorder* a, AwakeRecorder* b)
                         {
                             const int ba = LoadedObjectAwakeQueue::GetBucket(a->GetClassID());
                             const int bb = LoadedObjectAwakeQueue::GetBucket(b->GetClassID());
                             return ba != bb ? ba < bb : a->GetInstanceID() < b->GetInstanceID();
                         });
        for (AwakeRecorder* r : sorted)
            expected.push_back({r->GetInstanceID(), kAwakenIntegrateThreaded});
    }
    // Assets, rigid bodies, game objects and components, class 156, scripts.
    EXPECT_EQ(expected.front().instanceID, made[10]->GetInstanceID());
    // Index 0 is the script with the higher ID, since the other script, index 7, was made after
    // it; so it closes the whole sequence.
    EXPECT_EQ(expected.back().instanceID, made[0]->GetInstanceID());

    // Added one by one, or handed over as a load's arrays (whose IDs ascend
    // in the reversed order, descend in the made order; an object left out
    // as nullptr is not awakened).
    for (bool fromArrays : {false, true})
    {
        for (bool reversed : {false, true})
        {
            SCOPED_TRACE(::testing::Message()
                         << (fromArrays ? "arrays, " : "added, ") << (reversed ? "reversed" : "made order"));
            gAwakenings.clear();
            // Every round starts with dirty objects, otherwise the check for a cleared dirty bit
            // at the end of the round would prove nothing after the first one.
            for (AwakeRecorder* r : made)
                r->SetDirty();
            std::vector<AwakeRecorder*> order = made;
            if (reversed)
                std::reverse(order.begin(), order.end());
            LoadedObjectAwakeQueue queue;
            // Three parallel arrays: the same index must describe the same object in each of them,
            // so whatever is inserted into one has to go into the others at the same place.
            std::vector<int> classIDs, ids;
            std::vector<Object*> objects;
            for (AwakeRecorder* r : order)
            {
                classIDs.push_back(r->GetClassID());
                ids.push_back(r->GetInstanceID());
                objects.push_back(r);
            }
            if (fromArrays)
            {
                classIDs.insert(classIDs.begin() + 3, ClassID_TextAsset);
                // The extra ID continues the direction of the array, one above its neighbour when
                // IDs ascend and one below when they descend, so the missing object does not
                // disturb the order being tested.
                ids.insert(ids.begin() + 3, reversed ? ids[2] + 1 : ids[2] - 1);
                // The slot has an ID and a class but no object. The arrays now hold 13 entries,
                // while the expected log still has 12.
                objects.insert(objects.begin() + 3, nullptr);
                queue.SortAndAwakeAll(ids.data(), objects.data(), classIDs.data(), objects.size(),
                                      kAwakenIntegrateThreaded);
            }
            else
            {
                queue.Reserve(classIDs.data(), classIDs.size());
                for (AwakeRecorder* r : order)
                    queue.Add(*r);
                // Reserving room must not count as adding: after Reserve and twelve calls to Add
                // the count is 12.
                EXPECT_EQ(queue.GetEntryCount(), order.size());
                queue.SortAndAwakeAll(kAwakenIntegrateThreaded);
            }
            EXPECT_EQ(gAwakenings, expected);
            for (AwakeRecorder* r : made)
                EXPECT_FALSE(r->IsDirty());
        }
    }
}

TEST_F(LoadedObjectAwakeQueueTest, CloningOrderKeepsTheAddingOrderWithinBucketsAndTheDirtyBit)
{
    std::vector<AwakeRecorder*> made = MakeMixedObjects();
    LoadedObjectAwakeQueue queue;
    for (auto it = made.rbegin(); it != made.rend(); ++it)
        queue.Add(**it);
    queue.AwakeAll(kAwakenFromScriptOrClone);
    // The outer loop walks the buckets and the inner one the adding order, so the asset bucket
    // contributes indices 10, 6 and 3, in that sequence.
    std::vector<Awakening> expected;
    for (int bucket = 0; bucket < LoadedObjectAwakeQueue::kBucketCount; ++bucket)
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            if (LoadedObjectAwakeQueue::GetBucket((*it)->GetClassID()) == bucket)
                expected.push_back({(*it)->GetInstanceID(), kAwakenFromScriptOrClone});
    EXPECT_EQ(gAwakenings, expected);
    for (AwakeRecorder* r : made)
        EXPECT_TRUE(r->IsDirty()) << "cloning leaves the dirty bit to its caller";
}

// Added to the queue, or handed over as a load's arrays whose IDs ascend.
TEST_F(LoadedObjectAwakeQueueTest, AnObjectDestroyedByAnEarlierAwakeningIsSkipped)
{
    for (bool fromArrays : {false, true})
    {
        SCOPED_TRACE(fromArrays ? "arrays" : "added");
        gAwakenings.clear();
        // The component is made and, in the second round, added first, yet its bucket comes after
        // the asset's. The asset therefore awakens first and destroys an object that is still
        // waiting its turn.
        AwakeRecorder* component = MakeRecorder(ClassID_Transform);
        AwakeRecorder* asset = MakeRecorder(ClassID_TextAsset);
        // Taken now because the component pointer is no longer usable once the asset has awakened.
        const int componentID = component->GetInstanceID();
        asset->m_Victim = componentID;
        // Only the asset is noted for TearDown; the component is destroyed by the asset's
        // awakening.
        m_Made.push_back(asset->GetInstanceID());
        LoadedObjectAwakeQueue queue;
        if (fromArrays)
        {
            // Run-time IDs descend: the asset's is the lower.
            const int ids[] = {asset->GetInstanceID(), componentID};
            // The second pointer dangles as soon as the asset awakens, so the queue must find out
            // that the object is gone before it touches this entry.
            Object* const objects[] = {asset, component};
            const int classIDs[] = {ClassID_TextAsset, ClassID_Transform};
            queue.SortAndAwakeAll(ids, objects, classIDs, 2, kAwakenIntegrateThreaded);
        }
        else
        {
            queue.Add(*component);
            queue.Add(*asset);
            queue.SortAndAwakeAll(kAwakenLoadedFromFile);
        }
        // Stops the test here on a mismatch, because the next check indexes the first record.
        ASSERT_EQ(gAwakenings.size(), 1u);
        EXPECT_EQ(gAwakenings[0].instanceID, asset->GetInstanceID());
        EXPECT_EQ(Object::FindByInstanceID(componentID), nullptr);
    }
}
} // namespace
