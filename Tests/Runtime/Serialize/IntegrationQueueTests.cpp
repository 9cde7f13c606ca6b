// Whole-file loads that leave their objects in the integration queue, and the
// main thread's integration of them: one at a time on first use, or all at
// once in the class order of loaded objects. Last, the queue on its own
// between a loading thread and the main thread.

#include "Runtime/Serialize/IntegrationQueue.h"
#include "Tests/Runtime/Serialize/DataFolderTestSupport.h"
#include "Tests/TestSupport/LogEntryCapture.h"
#include "Tools/SerializedFileWriter/SerializedFileWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <string>
#include <thread>
#include <vector>

namespace
{
// "scene": 1 holder (-> 3, shared:1), 2 holder (-> 1), 3 holder, 40 holder (-> 2)
// "shared": 1 holder
class IntegrationQueueTest : public DataFolderTest
{
protected:
    void SetUp() override
    {
        DataFolderTest::SetUp();
        SerializedFileWriter writer;
        auto* shared = Make("shared one");
        auto* one = Make("one");
        auto* two = Make("two");
        auto* three = Make("three");
        auto* forty = Make("forty");
        one->m_Refs = {PPtr<Object>(three), PPtr<Object>(shared)};
        two->m_Refs = {PPtr<Object>(one)};
        forty->m_Refs = {PPtr<Object>(two)};
        writer.AddObject("shared", shared, 1);
        writer.AddObject("scene", one, 1);
        writer.AddObject("scene", two, 2);
        writer.AddObject("scene", three, 3);
        writer.AddObject("scene", forty, 40);
        ASSERT_TRUE(writer.WriteDataFolder(m_Folder.Path()));
        for (Object* object : std::initializer_list<Object*>{shared, one, two, three, forty})
            DeleteObject(object);
    }

    static ReferenceHolder* Make(const char* name)
    {
        auto* holder = CreateObjectFromCode<ReferenceHolder>();
        holder->SetName(name);
        return holder;
    }
    static ReferenceHolder* Holder(int instanceID)
    {
        return dynamic_object_cast<ReferenceHolder>(Object::FindByInstanceID(instanceID));
    }
};

TEST_F(IntegrationQueueTest, QueuedObjectsAreInvisibleUntilIntegrated)
{
    std::vector<int> ids;
    ASSERT_EQ(Manager().LoadFileCompletelyThreaded("scene", nullptr, ids, false), 0);
    ASSERT_EQ(ids.size(), 4u);
    for (int id : ids)
    {
        EXPECT_NE(id, 0);
        EXPECT_EQ(Object::FindByInstanceID(id), nullptr);
        EXPECT_NE(Manager().FindInIntegrationQueue(id), nullptr);
    }
    EXPECT_TRUE(Manager().HasThreadedObjectsToIntegrate());

    Manager().IntegrateAllThreadedObjects();
    EXPECT_FALSE(Manager().HasThreadedObjectsToIntegrate());
    for (int id : ids)
    {
        ReferenceHolder* holder = Holder(id);
        ASSERT_NE(holder, nullptr);
        EXPECT_EQ(holder->m_AwakeCount, 1);
        EXPECT_EQ(holder->m_LastAwakenMode, kAwakenIntegrateThreaded);
        EXPECT_FALSE(holder->IsDirty());
        EXPECT_TRUE(holder->IsPersistent());
    }
    // References between the file's objects resolve to the integrated objects.
    EXPECT_EQ(Holder(ids[0])->m_Refs[0].Get(), Holder(ids[2]));
    EXPECT_STREQ(Holder(ids[0])->m_Refs[1]->GetName(), "shared one");
}

TEST_F(IntegrationQueueTest, FirstUseTakesAQueuedObjectInsteadOfReadingItAgain)
{
    std::vector<int> ids;
    ASSERT_EQ(Manager().LoadFileCompletelyThreaded("scene", nullptr, ids, false), 0);
    Object* queued = Manager().FindInIntegrationQueue(ids[1]);
    Object* resolved = PPtr<Object>::FromInstanceID(ids[1]).Get();
    EXPECT_EQ(resolved, queued);
    EXPECT_EQ(Holder(ids[1])->m_AwakeCount, 1);
    EXPECT_EQ(Manager().FindInIntegrationQueue(ids[1]), nullptr);

    Manager().IntegrateAllThreadedObjects();
    EXPECT_EQ(Holder(ids[1])->m_AwakeCount, 1) << "integrated once";
    EXPECT_EQ(Object::GetLoadedObjectCount(), 4u);
}

TEST_F(IntegrationQueueTest, LoadedOrQueuedObjectsAreNotReadTwice)
{
    const int first = Manager().GetInstanceIDFromPathAndFileID("scene", 1);
    ASSERT_NE(PPtr<Object>::FromInstanceID(first).Get(), nullptr);
    std::vector<int> ids;
    ASSERT_EQ(Manager().LoadFileCompletelyThreaded("scene", nullptr, ids, false), 0);
    EXPECT_EQ(ids[0], 0) << "already in memory";
    std::vector<int> again;
    ASSERT_EQ(Manager().LoadFileCompletelyThreaded("scene", nullptr, again, false), 0);
    for (int id : again)
        EXPECT_EQ(id, 0) << "in memory or queued";
    Manager().IntegrateAllThreadedObjects();
    EXPECT_EQ(Object::GetLoadedObjectCount(), 4u);
}

TEST_F(IntegrationQueueTest, PreallocatedLoadTakesAFreshRangeAndUnbindsTheObjects)
{
    Manager().GetInstanceIDFromPathAndFileID("shared", 1);
    const int highest = Manager().GetRemapper().GetHighestInstanceID();
    std::vector<int> ids;
    ASSERT_EQ(Manager().LoadFileCompletelyThreaded("scene", nullptr, ids, true), 0);
    // One ID for each of the four objects, in path-ID order.
    EXPECT_EQ(Manager().GetRemapper().GetHighestInstanceID(), highest + 8);
    EXPECT_FALSE(Manager().GetRemapper().HasPreallocatedRange());
    EXPECT_EQ(ids, (std::vector<int>{highest + 2, highest + 4, highest + 6, highest + 8}));

    Manager().IntegrateAllThreadedObjects();
    ReferenceHolder* forty = Holder(ids[3]);
    ASSERT_NE(forty, nullptr);
    EXPECT_FALSE(forty->IsPersistent());
    EXPECT_EQ(Manager().GetPathName(ids[3]), "") << "not bound to the file";
    EXPECT_EQ(forty->m_Refs[0].Get(), Holder(ids[1]));
    EXPECT_STREQ(Holder(ids[0])->m_Refs[1]->GetName(), "shared one") << "other files' objects keep their IDs";

    // Loading the file again makes new objects.
    std::vector<int> second;
    ASSERT_EQ(Manager().LoadFileCompletelyThreaded("scene", nullptr, second, true), 0);
    Manager().IntegrateAllThreadedObjects();
    EXPECT_NE(second[0], ids[0]);
    EXPECT_NE(Holder(second[0]), nullptr);
    EXPECT_NE(Holder(ids[0]), nullptr);
}

TEST_F(IntegrationQueueTest, AFileWithHugePathIDsReservesOneIDPerObject)
{
    // Path IDs are outside input: a file may use any of them.
    for (int huge : {1 << 30, (1 << 30) - 4, INT_MAX})
    {
        SCOPED_TRACE(huge);
        const std::string path = "sparse" + std::to_string(huge);
        {
            SerializedFileWriter writer;
            auto* low = Make("low");
            auto* high = Make("high");
            low->m_Refs = {PPtr<Object>(high)};
            high->m_Refs = {PPtr<Object>(low)};
            writer.AddObject(path, low, 1);
            writer.AddObject(path, high, huge);
            ASSERT_TRUE(writer.WriteDataFolder(m_Folder.Path()));
            DeleteObject(low);
            DeleteObject(high);
        }
        const int highest = Manager().GetRemapper().GetHighestInstanceID();
        LogEntryCapture log;
        std::vector<int> ids;
        ASSERT_EQ(Manager().LoadFileCompletelyThreaded(path, nullptr, ids, true), 0);
        EXPECT_EQ(ids, (std::vector<int>{highest + 2, highest + 4}));
        Manager().IntegrateAllThreadedObjects();
        ReferenceHolder* low = Holder(ids[0]);
        ASSERT_NE(low, nullptr);
        EXPECT_STREQ(low->m_Refs[0]->GetName(), "high");
        EXPECT_EQ(low->m_Refs[0]->GetInstanceID(), ids[1]);
        EXPECT_FALSE(low->m_Refs[0]->IsPersistent()) << "a level's objects are not bound to its file";
        // Instance IDs are left for everything after it.
        EXPECT_EQ(Manager().GetInstanceIDFromPathAndFileID(path, 2), highest + 6);
        EXPECT_TRUE(log.Entries().empty()) << log.Entries().front().message;
    }
}

TEST_F(IntegrationQueueTest, APreallocatedLoadKeepsThePairsMappedBefore)
{
    // Object 1 of the file was loaded on its own before, as the global
    // managers of "mainData" are before its first level loads.
    Object* one = Resolve("scene", 1);
    ASSERT_NE(one, nullptr);
    std::vector<int> pathIDs = {1, 2, 3, 40};
    std::vector<int> ids;
    ASSERT_EQ(Manager().LoadFileCompletelyThreaded("scene", &pathIDs, ids, true), 0);
    EXPECT_EQ(ids[0], 0) << "loaded already";
    Manager().IntegrateAllThreadedObjects();
    ReferenceHolder* two = Holder(ids[1]);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->m_Refs[0].Get(), one) << "references to it reach the loaded object";
    EXPECT_EQ(Manager().GetPathName(one->GetInstanceID()), "scene") << "and it stays bound to its file";
    EXPECT_TRUE(one->IsPersistent());
    std::vector<Object*> loaded;
    Object::FindObjectsOfType(ClassID_Object, &loaded);
    EXPECT_EQ(std::count_if(loaded.begin(), loaded.end(),
                            [](Object* object) { return std::string(object->GetName()) == "one"; }),
              1)
        << "no second copy of it";
}

TEST_F(IntegrationQueueTest, ARepeatedIDIsReadOnce)
{
    std::vector<int> pathIDs = {40, 2, 40};
    std::vector<int> ids;
    ASSERT_EQ(Manager().LoadFileCompletelyThreaded("scene", &pathIDs, ids, false), 0);
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(ids[2], 0);
    const int listed[] = {ids[1], ids[0], ids[1]};
    Manager().LoadObjectsThreaded(listed, 3);
    Manager().IntegrateAllThreadedObjects();
    EXPECT_EQ(Holder(ids[0])->m_AwakeCount, 1);
    EXPECT_EQ(Object::GetLoadedObjectCount(), 2u);

    const int fresh[] = {Manager().GetInstanceIDFromPathAndFileID("scene", 3),
                         Manager().GetInstanceIDFromPathAndFileID("scene", 1)};
    const int twice[] = {fresh[0], fresh[1], fresh[0]};
    Manager().LoadObjectsThreaded(twice, 3);
    Manager().IntegrateAllThreadedObjects();
    EXPECT_EQ(Holder(fresh[0])->m_AwakeCount, 1);
    EXPECT_EQ(Object::GetLoadedObjectCount(), 4u);
}

TEST_F(IntegrationQueueTest, ChosenPathIDsAndMissingFiles)
{
    std::vector<int> pathIDs = {40, 2};
    std::vector<int> ids;
    ASSERT_EQ(Manager().LoadFileCompletelyThreaded("scene", &pathIDs, ids, false), 0);
    ASSERT_EQ(ids.size(), 2u);
    Manager().IntegrateAllThreadedObjects();
    EXPECT_STREQ(Holder(ids[0])->GetName(), "forty");
    EXPECT_STREQ(Holder(ids[1])->GetName(), "two");
    EXPECT_EQ(Object::GetLoadedObjectCount(), 2u);

    std::vector<int> none = {5};
    EXPECT_EQ(Manager().LoadFileCompletelyThreaded("no such file", nullptr, none, true), 1);
    EXPECT_TRUE(none.empty());
    EXPECT_FALSE(Manager().GetRemapper().HasPreallocatedRange());
}

// Under the sanitizer run the leak check sees whether they were freed.
TEST_F(IntegrationQueueTest, ObjectsNeverIntegratedGoWithTheManager)
{
    std::vector<int> ids;
    ASSERT_EQ(Manager().LoadFileCompletelyThreaded("scene", nullptr, ids, false), 0);
    m_Manager.reset();
    EXPECT_EQ(Object::GetLoadedObjectCount(), 0u);
}
// The queue filled the way a loading thread fills it: an entry, then the
// object read under its ID (not in the instance-ID map), then completed.
class IntegrationQueueHandOverTest : public DataFolderTest
{
protected:
    void SetUp() override
    {
        DataFolderTest::SetUp();
        s_Awakened.clear();
        ReferenceHolder::s_AwakeHook = [](ReferenceHolder& holder)
        { s_Awakened.push_back(holder.GetInstanceID()); };
    }
    void TearDown() override
    {
        ReferenceHolder::s_AwakeHook = nullptr;
        DataFolderTest::TearDown();
    }

    // IDs far above the files' own.
    static int ID(int k) { return 1000000 + 2 * k; }
    static Object* ReadUnregistered(int instanceID)
    {
        return Object::CreateByClassID(ReferenceHolder::GetClassIDStatic(), instanceID, nullptr,
                                       kCreateObjectFromNonMainThread);
    }
    static void AddRead(IntegrationQueue& queue, int instanceID)
    {
        IntegrationQueue::Entry& entry = queue.Add(instanceID);
        IntegrationQueue::Complete(entry, ReadUnregistered(instanceID));
    }

    // Main thread only.
    static inline std::vector<int> s_Awakened;
};

// The budgeted integration never skips an entry whose read is unfinished: it
// reports the stall and the completed entries behind it wait, then all go in
// the order they were queued.
TEST_F(IntegrationQueueHandOverTest, AnUnfinishedFrontEntryStallsTheEntriesBehindIt)
{
    IntegrationQueue queue;
    IntegrationQueue::Entry& front = queue.Add(ID(0));
    for (int k = 1; k <= 3; ++k)
        AddRead(queue, ID(k));
    std::thread loader([&] { queue.WaitUntilEmpty(); });
    while (!queue.IsWaiting())
        std::this_thread::yield();
    {
        LogEntryCapture log;
        // A call that meets the mutex busy (the loader looking) does nothing;
        // a loader descheduled while it looks holds it for a while.
        for (int attempt = 0; attempt < 5000 && log.Find("Stalling Integration") == nullptr; ++attempt)
        {
            queue.Integrate(1.0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_NE(log.Find("Stalling Integration"), nullptr);
    }
    EXPECT_TRUE(s_Awakened.empty());
    for (int k = 1; k <= 3; ++k)
        EXPECT_EQ(Object::FindByInstanceID(ID(k)), nullptr) << k;

    IntegrationQueue::Complete(front, ReadUnregistered(ID(0)));
    while (!queue.IsEmpty())
        queue.Integrate(1.0);
    loader.join();
    EXPECT_EQ(s_Awakened, (std::vector<int>{ID(0), ID(1), ID(2), ID(3)}));
}

// A batch's entries are indexed only at the first lookup: every lookup and
// add still sees them, before and after some have left the queue.
TEST_F(IntegrationQueueHandOverTest, BatchEntriesAreSeenByEveryLookup)
{
    IntegrationQueue queue;
    queue.MarkBeingRead(ID(9));
    EXPECT_EQ(queue.AddToBatch(ID(9)), nullptr) << "a single read has it";
    for (int k = 0; k < 6; ++k)
    {
        IntegrationQueue::Entry* entry = queue.AddToBatch(ID(k));
        ASSERT_NE(entry, nullptr);
        IntegrationQueue::Complete(*entry, ReadUnregistered(ID(k)));
    }
    EXPECT_EQ(queue.AddUnlessQueued(ID(2)), nullptr);
    ASSERT_NE(queue.Take(ID(0)), nullptr);
    ASSERT_NE(queue.Take(ID(3)), nullptr);
    AddRead(queue, ID(6));
    IntegrationQueue::Entry* late = queue.AddToBatch(ID(7));
    ASSERT_NE(late, nullptr);
    IntegrationQueue::Complete(*late, ReadUnregistered(ID(7)));

    for (int k : {0, 3})
        EXPECT_FALSE(queue.IsQueuedOrBeingRead(ID(k))) << k;
    for (int k : {1, 2, 4, 5, 6, 7, 9})
        EXPECT_TRUE(queue.IsQueuedOrBeingRead(ID(k))) << k;
    EXPECT_NE(queue.Find(ID(7)), nullptr);
    std::vector<int> asked = {ID(0), ID(1), ID(7), ID(8)};
    queue.ClearQueued(asked);
    EXPECT_EQ(asked, (std::vector<int>{ID(0), 0, 0, ID(8)}));
    ASSERT_NE(queue.Take(ID(7)), nullptr);

    queue.EndBatchLoad();
    queue.IntegrateAll();
    EXPECT_TRUE(queue.IsEmpty());
    EXPECT_EQ(s_Awakened, (std::vector<int>{ID(0), ID(3), ID(7), ID(1), ID(2), ID(4), ID(5), ID(6)}));
}

// A group of a batch is added at once, ahead of its reads: 0 IDs and IDs of
// single reads get no entry; an entry added ahead counts as queued and is
// found as such until its read starts, and an integration of everything
// leaves those not yet read in their place.
TEST_F(IntegrationQueueHandOverTest, AGroupAddedAheadOfItsReadsKeepsItsOrder)
{
    IntegrationQueue queue;
    queue.MarkBeingRead(ID(2));
    const int ids[] = {ID(0), 0, ID(2), ID(3), ID(4)};
    IntegrationQueue::Entry* entries[5] = {};
    queue.AddGroupToBatch(ids, 5, entries);
    EXPECT_EQ(entries[1], nullptr);
    EXPECT_EQ(entries[2], nullptr) << "a single read has it";
    for (int k : {0, 3, 4})
    {
        ASSERT_NE(entries[k], nullptr) << k;
        EXPECT_TRUE(entries[k]->ahead);
        EXPECT_EQ(queue.FindAhead(ID(k)), entries[k]);
        EXPECT_TRUE(queue.IsQueuedOrBeingRead(ID(k)));
        EXPECT_EQ(queue.Find(ID(k)), nullptr) << "nothing read yet";
    }
    EXPECT_EQ(queue.FindAhead(ID(2)), nullptr);
    EXPECT_EQ(queue.AddUnlessQueued(ID(3)), nullptr);

    // The last one read first (as a nested read would), then the first.
    entries[4]->ahead = false;
    IntegrationQueue::Complete(*entries[4], ReadUnregistered(ID(4)));
    EXPECT_EQ(queue.FindAhead(ID(4)), nullptr);
    entries[0]->ahead = false;
    IntegrationQueue::Complete(*entries[0], ReadUnregistered(ID(0)));
    queue.IntegrateAll();
    EXPECT_EQ(s_Awakened, (std::vector<int>{ID(0), ID(4)}));
    EXPECT_FALSE(queue.IsEmpty());
    EXPECT_EQ(queue.FindAhead(ID(3)), entries[3]) << "still in its place";

    entries[3]->ahead = false;
    IntegrationQueue::Complete(*entries[3], ReadUnregistered(ID(3)));
    queue.EndBatchLoad();
    queue.IntegrateAll();
    EXPECT_TRUE(queue.IsEmpty());
    EXPECT_EQ(s_Awakened, (std::vector<int>{ID(0), ID(4), ID(3)}));
}

// An entry whose read is unfinished keeps its place (and its reader's
// reference to it) while many entries are added behind it and taken from
// around it; an integration of everything leaves it queued, and it is found
// and integrated once its read completes.
TEST_F(IntegrationQueueHandOverTest, AnUnfinishedEntryKeepsItsPlaceWhileOthersComeAndGo)
{
    constexpr int kBehind = 2000;
    IntegrationQueue queue;
    AddRead(queue, ID(0));
    IntegrationQueue::Entry& unfinished = queue.Add(ID(1));
    for (int k = 2; k < kBehind; ++k)
    {
        IntegrationQueue::Entry* entry = queue.AddToBatch(ID(k));
        ASSERT_NE(entry, nullptr);
        IntegrationQueue::Complete(*entry, ReadUnregistered(ID(k)));
    }
    ASSERT_NE(queue.Take(ID(0)), nullptr) << "the front leaves";
    ASSERT_NE(queue.Take(ID(kBehind / 2)), nullptr) << "one from the middle";
    queue.EndBatchLoad();
    queue.IntegrateAll();
    EXPECT_FALSE(queue.IsEmpty());
    EXPECT_TRUE(queue.IsQueuedOrBeingRead(ID(1)));
    for (int k : {2, kBehind / 2, kBehind - 1})
        EXPECT_FALSE(queue.IsQueuedOrBeingRead(ID(k))) << k;
    EXPECT_EQ(s_Awakened.size(), static_cast<size_t>(kBehind - 1));

    AddRead(queue, ID(kBehind));
    IntegrationQueue::Complete(unfinished, ReadUnregistered(ID(1)));
    EXPECT_NE(queue.Find(ID(1)), nullptr);
    queue.IntegrateAll();
    EXPECT_TRUE(queue.IsEmpty());
    ASSERT_EQ(s_Awakened.size(), static_cast<size_t>(kBehind + 1));
    EXPECT_EQ(s_Awakened[kBehind - 1], ID(1));
    EXPECT_EQ(s_Awakened[kBehind], ID(kBehind));
    for (int k = 0; k <= kBehind; ++k)
        EXPECT_NE(Object::FindByInstanceID(ID(k)), nullptr) << k;

    // Taken one by one from the front, past where the first entries were.
    for (int k = kBehind + 1; k <= 2 * kBehind; ++k)
        AddRead(queue, ID(k));
    for (int k = kBehind + 1; k <= 2 * kBehind; ++k)
        ASSERT_NE(queue.Take(ID(k)), nullptr) << k;
    EXPECT_TRUE(queue.IsEmpty());
}

// A loading thread queues batch after batch and waits for each; the main
// thread integrates one object per call meanwhile. Every object is awakened
// once, in queue order, and a loader leaves its wait only once its whole batch
// is in the instance-ID map (the next batch it reads must find them there).
TEST_F(IntegrationQueueHandOverTest, BatchesHandedOverWhileTheMainThreadIntegratesArriveInOrder)
{
    constexpr int kBatches = 20;
    constexpr int kPerBatch = 5;
    IntegrationQueue queue;
    std::atomic<bool> done{false};
    std::atomic<int> missingAfterWait{0};
    std::thread loader(
        [&]
        {
            for (int b = 0; b < kBatches; ++b)
            {
                for (int k = 0; k < kPerBatch; ++k)
                    AddRead(queue, ID(b * kPerBatch + k));
                queue.WaitUntilEmpty();
                for (int k = 0; k < kPerBatch; ++k)
                    if (Object::FindByInstanceID(ID(b * kPerBatch + k)) == nullptr)
                        ++missingAfterWait;
            }
            done = true;
        });
    while (!done.load())
    {
        queue.Integrate(0.0);
        std::this_thread::yield();
    }
    loader.join();

    EXPECT_EQ(missingAfterWait.load(), 0);
    std::vector<int> expected;
    for (int k = 0; k < kBatches * kPerBatch; ++k)
        expected.push_back(ID(k));
    EXPECT_EQ(s_Awakened, expected);
}
} // namespace
