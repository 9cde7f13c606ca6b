// Reads off the main thread: single reads from any thread, list loads across
// files, the set of IDs read since the last batch load, reads nested inside a
// load, and the lock order between the persistent manager and the
// instance-ID map when objects are destroyed while another thread loads.

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Utilities/LoadedObjectAllocator.h"
#include "Tests/Runtime/Serialize/DataFolderTestSupport.h"
#include "Tests/TestSupport/LogEntryCapture.h"
#include "Tools/SerializedFileWriter/SerializedFileWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace
{
// "scene": holders at path IDs 1, 2, 3 and 40; "shared": one holder at 1.
class ThreadedLoadingTest : public DataFolderTest
{
protected:
    void SetUp() override
    {
        DataFolderTest::SetUp();
        SerializedFileWriter writer;
        std::vector<Object*> made;
        auto add = [&](const char* path, int pathID, const char* name)
        {
            auto* holder = CreateObjectFromCode<ReferenceHolder>();
            holder->SetName(name);
            writer.AddObject(path, holder, pathID);
            made.push_back(holder);
        };
        add("shared", 1, "shared one");
        add("scene", 1, "one");
        add("scene", 2, "two");
        add("scene", 3, "three");
        add("scene", 40, "forty");
        ASSERT_TRUE(writer.WriteDataFolder(m_Folder.Path()));
        for (Object* object : made)
            DeleteObject(object);
    }
    void TearDown() override
    {
        ReferenceHolder::s_PrepareHook = nullptr;
        ReferenceHolder::s_DestroyHook = nullptr;
        ReferenceHolder::s_AwakeHook = nullptr;
        DataFolderTest::TearDown();
    }

    int ID(const char* path, int pathID) { return Manager().GetInstanceIDFromPathAndFileID(path, pathID); }
    static ReferenceHolder* Holder(int instanceID)
    {
        return dynamic_object_cast<ReferenceHolder>(Object::FindByInstanceID(instanceID));
    }
};

TEST_F(ThreadedLoadingTest, ASingleReadFromAnotherThreadIsQueuedOnceAndIntegratedOnce)
{
    const int id = ID("scene", 2);
    Object* first = nullptr;
    Object* second = nullptr;
    std::thread reader(
        [&]
        {
            first = FindObjectFromAnyThread(id);
            second = FindObjectFromAnyThread(id);
        });
    reader.join();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(second, first) << "one entry per ID";
    EXPECT_STREQ(first->GetName(), "two");
    EXPECT_EQ(Object::FindByInstanceID(id), nullptr) << "invisible until integrated";
    EXPECT_TRUE(Manager().IsQueuedOrBeingRead(id));
    EXPECT_TRUE(Manager().IsObjectAvailable(id));

    // The next batch load skips it; integrating takes the single read's object.
    std::vector<int> ids;
    ASSERT_EQ(Manager().LoadFileCompletelyThreaded("scene", nullptr, ids, false), 0);
    ASSERT_EQ(ids.size(), 4u);
    EXPECT_EQ(ids[1], 0);
    Manager().IntegrateAllThreadedObjects();
    EXPECT_EQ(Object::FindByInstanceID(id), first);
    EXPECT_EQ(Holder(id)->m_AwakeCount, 1);
    EXPECT_EQ(Holder(id)->m_LastAwakenMode, kAwakenIntegrateThreaded);
    EXPECT_EQ(Object::GetLoadedObjectCount(), 4u);
}

// A whole-file load on a loading thread takes its objects' memory from the
// loaded-object chunks; the main thread destroys them, in any order, and
// every chunk goes back. Objects read singly keep the default allocator.
TEST_F(ThreadedLoadingTest, AWholeFileLoadsObjectsLieInChunksThatGoWithThem)
{
    for (bool reverse : {false, true})
    {
        SCOPED_TRACE(reverse ? "destroyed last first" : "destroyed in order");
        const size_t chunksBefore = LoadedObjectAllocator::GetLiveChunkCount();
        std::vector<int> ids;
        std::thread loader([&] { Manager().LoadFileCompletelyThreaded("scene", nullptr, ids, false); });
        loader.join();
        Manager().IntegrateAllThreadedObjects();
        ASSERT_EQ(ids.size(), 4u);
        EXPECT_EQ(LoadedObjectAllocator::GetLiveChunkCount(), chunksBefore + 1);
        std::vector<Object*> loaded;
        for (int id : ids)
        {
            ReferenceHolder* holder = Holder(id);
            ASSERT_NE(holder, nullptr);
            EXPECT_EQ(holder->GetAllocator(), &GetLoadedObjectAllocator());
            loaded.push_back(holder);
        }
        if (reverse)
            std::reverse(loaded.begin(), loaded.end());
        for (Object* object : loaded)
        {
            object->SetIsPersistent(false);
            DeleteObject(object);
        }
        EXPECT_EQ(LoadedObjectAllocator::GetLiveChunkCount(), chunksBefore);
    }
    Object* single = Manager().LoadObject(ID("scene", 2));
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(single->GetAllocator(), &GetQueltDefaultAllocator());
}

TEST_F(ThreadedLoadingTest, ASingleReadOfAnObjectInMemoryOrWithoutAFileReadsNothing)
{
    Object* loaded = Manager().LoadObject(ID("scene", 1));
    ASSERT_NE(loaded, nullptr);
    LogEntryCapture capture;
    EXPECT_EQ(Manager().ReadObject(loaded->GetInstanceID()), loaded);
    EXPECT_EQ(Manager().ReadObject(ID("missing file", 1)), nullptr);
    EXPECT_EQ(Manager().ReadObject(123456), nullptr);
    EXPECT_EQ(Manager().ReadObject(0), nullptr);
    EXPECT_EQ(Manager().ReadObject(-12), nullptr);
    EXPECT_FALSE(Manager().HasThreadedObjectsToIntegrate());
    // The missing file says so, once.
    ASSERT_EQ(capture.Entries().size(), 1u);
    EXPECT_NE(capture.Entries()[0].message.find("missing file' can not be read"), std::string::npos);
}

TEST_F(ThreadedLoadingTest, AListLoadReadsAcrossFilesAndSkipsWhatIsLoadedQueuedOrUnknown)
{
    const int loaded = ID("scene", 1);
    ASSERT_NE(Manager().LoadObject(loaded), nullptr);
    const int queued = ID("scene", 3);
    Object* single = Manager().ReadObject(queued);
    ASSERT_NE(single, nullptr);

    const std::vector<int> list = {loaded,          ID("scene", 2), 0,      -12,
                                   ID("shared", 1), queued,         123456, ID("gone", 7),
                                   ID("scene", 40), ID("scene", 2)};
    Manager().LoadObjectsThreaded(list);
    // The queued object stays the single read's; the duplicate in the list is read once.
    EXPECT_EQ(Manager().FindInIntegrationQueue(queued), single);
    Manager().IntegrateAllThreadedObjects();
    EXPECT_FALSE(Manager().HasThreadedObjectsToIntegrate());
    struct Expected
    {
        const char* path;
        int pathID;
        const char* name;
    };
    const Expected expected[] = {{"scene", 1, "one"},
                                 {"scene", 2, "two"},
                                 {"scene", 3, "three"},
                                 {"scene", 40, "forty"},
                                 {"shared", 1, "shared one"}};
    for (const Expected& e : expected)
    {
        ReferenceHolder* holder = Holder(ID(e.path, e.pathID));
        ASSERT_NE(holder, nullptr) << e.path << " " << e.pathID;
        EXPECT_STREQ(holder->GetName(), e.name);
        EXPECT_EQ(holder->m_AwakeCount, 1) << e.name;
    }
    EXPECT_EQ(Object::GetLoadedObjectCount(), 5u);
    Manager().LoadObjectsThreaded(nullptr, 3);
    Manager().LoadObjectsThreaded(list.data(), 0);
    EXPECT_FALSE(Manager().HasThreadedObjectsToIntegrate());
}

TEST_F(ThreadedLoadingTest, IDsOfSingleReadsCountAsBeingReadUntilABatchLoadEnds)
{
    const int id = ID("scene", 2);
    Object* read = Manager().ReadObject(id);
    ASSERT_NE(read, nullptr);
    // Taken early by the main thread: in memory now, still in the being-read set.
    EXPECT_EQ(Manager().LoadObject(id), read);
    EXPECT_TRUE(Manager().IsQueuedOrBeingRead(id));
    Manager().LoadObjectsThreaded({ID("shared", 1)});
    EXPECT_FALSE(Manager().IsQueuedOrBeingRead(id));
    EXPECT_TRUE(Manager().IsQueuedOrBeingRead(ID("shared", 1)));
}

// A read nested in a load (an object's loading-thread preparation reading
// another object) takes that object out of the rest of the load; inside a
// preallocated load it is unbound from the file like its neighbours.
TEST_F(ThreadedLoadingTest, AReadNestedInAPreallocatedLoadIsUnboundAndNotReadAgain)
{
    static int s_FortyID = 0;
    static Object* s_Nested = nullptr;
    ReferenceHolder::s_PrepareHook = [](ReferenceHolder& holder)
    {
        if (std::string(holder.GetName()) == "one")
            s_Nested = GetPersistentManager().ReadObject(s_FortyID);
    };
    Manager().ReserveLowInstanceIDs();
    // First = highest + 2; path ID 40, the fourth of the file's path IDs,
    // gets first + 6.
    s_FortyID = Manager().GetRemapper().GetHighestInstanceID() + 2 + 6;
    std::vector<int> ids;
    ASSERT_EQ(Manager().LoadFileCompletelyThreaded("scene", nullptr, ids, true), 0);
    ASSERT_NE(s_Nested, nullptr);
    EXPECT_STREQ(s_Nested->GetName(), "forty");
    EXPECT_FALSE(s_Nested->IsPersistent());
    ASSERT_EQ(ids.size(), 4u);
    EXPECT_EQ(ids[3], 0) << "read by the nested read";

    Manager().IntegrateAllThreadedObjects();
    EXPECT_FALSE(Manager().IsQueuedOrBeingRead(s_FortyID));
    EXPECT_EQ(Object::FindByInstanceID(s_FortyID), s_Nested);
    EXPECT_EQ(Object::GetLoadedObjectCount(), 4u);
    EXPECT_EQ(Manager().GetPathName(s_FortyID), "");
}

// A read of a later object of a batch nested in an earlier one's read (a
// single read, or the main thread resolving it while the batch runs on the
// main thread) reads it once and the batch skips it: no second copy, no
// error. The batch adds its entries ahead of their reads when its IDs are new
// and ascend (the nested read then reads into the entry), one by one when
// the IDs were asked for before, in another order.
TEST_F(ThreadedLoadingTest, AReadNestedInABatchOfALaterObjectReadsItOnce)
{
    struct Case
    {
        const char* what;
        Object* (*read)(int instanceID);
        bool askedBefore;
    };
    Object* (*single)(int) = [](int id) { return GetPersistentManager().ReadObject(id); };
    Object* (*load)(int) = [](int id) { return GetPersistentManager().LoadObject(id); };
    const Case cases[] = {
        {"single read, new IDs", single, false},
        {"main-thread load, new IDs", load, false},
        {"single read, IDs asked before", single, true},
        {"main-thread load, IDs asked before", load, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A manager of its own: the IDs start anew.
        m_Manager.reset();
        m_Manager = std::make_unique<PathNamePersistentManager>(2);
        static Object* (*s_Read)(int);
        static Object* s_Nested;
        s_Read = c.read;
        s_Nested = nullptr;
        if (c.askedBefore)
            ID("scene", 3);
        ReferenceHolder::s_PrepareHook = [](ReferenceHolder& holder)
        {
            if (std::string(holder.GetName()) == "one")
                s_Nested = s_Read(GetPersistentManager().GetInstanceIDFromPathAndFileID("scene", 3));
        };
        LogEntryCapture capture;
        std::vector<int> ids;
        ASSERT_EQ(Manager().LoadFileCompletelyThreaded("scene", nullptr, ids, false), 0);
        ReferenceHolder::s_PrepareHook = nullptr;
        ASSERT_NE(s_Nested, nullptr);
        EXPECT_STREQ(s_Nested->GetName(), "three");
        ASSERT_EQ(ids.size(), 4u);
        EXPECT_EQ(ids[2], 0) << "read by the nested read";
        Manager().IntegrateAllThreadedObjects();
        const int target = ID("scene", 3);
        EXPECT_EQ(Object::FindByInstanceID(target), s_Nested);
        EXPECT_EQ(Holder(target)->m_AwakeCount, 1);
        EXPECT_EQ(Object::GetLoadedObjectCount(), 4u);
        EXPECT_TRUE(capture.Entries().empty()) << capture.Entries().front().message;
        // Gone from memory, still in the file for the next case.
        for (int pathID : {1, 2, 3, 40})
        {
            Object* object = Object::FindByInstanceID(ID("scene", pathID));
            ASSERT_NE(object, nullptr);
            object->SetIsPersistent(false);
            DeleteObject(object);
        }
    }
}

// The main thread resolving an object whose read is still running further up
// its stack gets none (and the error), never a second object under the ID.
TEST_F(ThreadedLoadingTest, LoadingAnObjectStillBeingReadDoesNotReadItTwice)
{
    static Object* s_Inner = reinterpret_cast<Object*>(1);
    ReferenceHolder::s_PrepareHook = [](ReferenceHolder& holder)
    { s_Inner = GetPersistentManager().LoadObject(holder.GetInstanceID()); };
    const int id = ID("scene", 3);
    LogEntryCapture capture;
    Object* read = Manager().ReadObject(id);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(s_Inner, nullptr);
    EXPECT_NE(capture.Find("not been fully thread loaded"), nullptr);
    EXPECT_EQ(Object::FindByInstanceID(id), nullptr);

    ReferenceHolder::s_PrepareHook = nullptr;
    EXPECT_EQ(Manager().LoadObject(id), read);
    EXPECT_EQ(Object::GetLoadedObjectCount(), 1u);
    EXPECT_EQ(Holder(id)->m_AwakeCount, 1);
}

// Awakening resolves references, which may load under the manager mutex; a
// loading thread holds that and then takes the queue mutex. So the objects
// integrated all at once are awakened with the queue mutex released: another
// thread reaches the queue from inside an awakening.
TEST_F(ThreadedLoadingTest, IntegratingAllAwakensWithTheQueueFree)
{
    static int s_Probed;
    s_Probed = 0;
    ReferenceHolder::s_AwakeHook = [](ReferenceHolder&)
    {
        std::thread probe([] { GetPersistentManager().HasThreadedObjectsToIntegrate(); });
        probe.join();
        ++s_Probed;
    };
    std::vector<int> ids;
    ASSERT_EQ(Manager().LoadFileCompletelyThreaded("scene", nullptr, ids, false), 0);
    Manager().IntegrateAllThreadedObjects();
    EXPECT_EQ(s_Probed, 4);
}

// Destroying a persistent object unpersists it through the manager while its
// destructors run under the instance-ID map: the deleting thread holds the
// manager mutex before it takes the map, so no other thread can get the
// manager in between (the loading thread takes them in that order).
TEST_F(ThreadedLoadingTest, DestroyingAPersistentObjectHoldsTheManagerWhileTheMapIsHeld)
{
    static std::atomic<int> s_ProbeResult{-1};
    Object* object = Manager().LoadObject(ID("scene", 1));
    ASSERT_NE(object, nullptr);
    ASSERT_TRUE(object->IsPersistent());
    ReferenceHolder::s_DestroyHook = [](ReferenceHolder&)
    {
        std::thread probe(
            []
            {
                const bool got = GetPersistentManager().TryLock();
                if (got)
                    GetPersistentManager().Unlock();
                s_ProbeResult = got ? 1 : 0;
            });
        probe.join();
    };
    DeleteObject(object);
    EXPECT_EQ(s_ProbeResult.load(), 0) << "another thread could take the manager while the map was held";
}

// A loading thread holds the manager mutex for a whole load and takes the map
// inside it. A thread that holds the map and destroys a persistent object must
// not wait for the manager meanwhile: the forgetting is queued, the load that
// runs next skips the object and never reads it back, and the next call that
// takes the manager finishes it.
TEST_F(ThreadedLoadingTest, UnpersistingUnderTheMapNeverWaitsForALoadingThread)
{
    const int id = ID("scene", 2);
    Object* object = Manager().LoadObject(id);
    ASSERT_NE(object, nullptr);

    Mutex mutex;
    std::condition_variable_any changed;
    bool loaderHoldsManager = false;
    bool deleted = false;
    std::vector<int> ids;
    std::thread loader(
        [&]
        {
            Manager().Lock();
            {
                std::unique_lock<Mutex> lock(mutex);
                loaderHoldsManager = true;
                changed.notify_all();
                changed.wait(lock, [&] { return deleted; });
            }
            Manager().LoadFileCompletelyThreaded("scene", nullptr, ids, false);
            Manager().Unlock();
        });
    {
        std::unique_lock<Mutex> lock(mutex);
        changed.wait(lock, [&] { return loaderHoldsManager; });
    }
    Object::LockInstanceIDMap();
    DeleteObjectUnlocked(object);
    Object::UnlockInstanceIDMap();
    {
        Mutex::AutoLock lock(mutex);
        deleted = true;
        changed.notify_all();
    }
    loader.join();

    // The destroyed object is neither queued nor read back under a new ID.
    ASSERT_EQ(ids.size(), 3u) << "its file entry is destroyed";
    Manager().IntegrateAllThreadedObjects();
    EXPECT_EQ(Object::GetLoadedObjectCount(), 3u);
    EXPECT_EQ(Object::FindByInstanceID(id), nullptr);
    EXPECT_EQ(Manager().GetPathName(id), "");
    EXPECT_FALSE(Manager().IsObjectAvailable(ID("scene", 2)));
}

// A loading thread reading file after file while the main thread integrates
// within its budget and destroys persistent objects: every object arrives once
// and the destroyed ones stay destroyed. (The ThreadSanitizer pass checks
// the lock order and the shared state of this run.)
TEST_F(ThreadedLoadingTest, ALoadingThreadRacingDestructionOnTheMainThread)
{
    SerializedFileWriter writer;
    std::vector<Object*> made;
    constexpr int kFiles = 6;
    constexpr int kPerFile = 8;
    for (int f = 0; f < kFiles; ++f)
    {
        for (int p = 1; p <= kPerFile; ++p)
        {
            auto* holder = CreateObjectFromCode<ReferenceHolder>();
            holder->SetName(("f" + std::to_string(f)).c_str());
            writer.AddObject("level" + std::to_string(f), holder, p);
            made.push_back(holder);
        }
    }
    ASSERT_TRUE(writer.WriteDataFolder(m_Folder.Path()));
    for (Object* object : made)
        DeleteObject(object);

    std::vector<Object*> doomed;
    for (int p = 1; p <= 3; ++p)
        doomed.push_back(Manager().LoadObject(ID("scene", p)));

    std::atomic<bool> done{false};
    std::thread loader(
        [&]
        {
            for (int f = 0; f < kFiles; ++f)
            {
                std::vector<int> ids;
                Manager().LoadFileCompletelyThreaded("level" + std::to_string(f), nullptr, ids, false);
                Manager().LoadObjectsThreaded({ID("scene", 40), ID("shared", 1)});
                Manager().WaitForIntegration();
            }
            done = true;
        });
    // Odd ones go as a destructor deletes its components: under the map.
    auto destroy = [&](size_t k)
    {
        if (k % 2 == 0)
        {
            DeleteObject(doomed[k]);
            return;
        }
        Object::LockInstanceIDMap();
        DeleteObjectUnlocked(doomed[k]);
        Object::UnlockInstanceIDMap();
    };
    size_t next = 0;
    while (!done.load())
    {
        if (next < doomed.size())
            destroy(next++);
        Manager().IntegrateThreadedObjects(0.001);
        std::this_thread::yield();
    }
    loader.join();
    Manager().IntegrateAllThreadedObjects();
    for (; next < doomed.size(); ++next)
        destroy(next);

    EXPECT_EQ(Object::GetLoadedObjectCount(), static_cast<size_t>(kFiles * kPerFile + 2));
    for (int p = 1; p <= 3; ++p)
        EXPECT_FALSE(Manager().IsObjectAvailable(ID("scene", p))) << p;
    EXPECT_EQ(Holder(ID("scene", 40))->m_AwakeCount, 1);
}
} // namespace
