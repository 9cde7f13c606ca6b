/*
 * Pins down the life of an object: how it gets its instance ID, when it enters the ID map, how
 * type queries and references find it, and what its destruction undoes. References look in the map
 * first and then ask the persistent object provider, which a fake with counters replaces here, so
 * a test can tell which path ran. A second fake stands for the scripting runtime and shows when
 * wrapper handles are pinned, weak or freed. The test classes report through globals that SetUp
 * resets. Provider and handle service are installed globally, so they have to be taken out again
 * after use.
 */
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/BaseClasses/PersistentObjectProvider.h"
#include "Runtime/BaseClasses/ScriptingHandleServices.h"
#include "Runtime/BaseClasses/TextAsset.h"
#include "Runtime/Threads/ThreadUtility.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/ScopedClassRegistry.h"
#include "Tests/TestSupport/ScopedInstanceIDCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <thread>
#include <vector>

namespace
{
// IDs of this test's own classes. They must not clash with the engine's, and 199 must not become a
// class that can be created, since a test below expects it to be refused.
constexpr int ClassID_TestThing = 190;
constexpr int ClassID_TestWidget = 191;

int gDestroyed = 0;
// -1 means that no Awaken has run since SetUp.
int gAwakenMode = -1;
int gDefaultsSet = 0;

// Reports its destructor, defaults and awakening through globals, so that a test can still read
// them after the object is gone.
class TestThing : public EditorExtension
{
    REGISTER_DERIVED_CLASS(TestThing, EditorExtension)
public:
    TestThing(BaseAllocator* allocator, ObjectCreationMode mode) : EditorExtension(allocator, mode) {}
    ~TestThing() override { ++gDestroyed; }
    void SetDefaultValues() override { ++gDefaultsSet; }
    void Awaken(AwakenMode mode) override { gAwakenMode = mode; }
    // Makes the class larger than its base by eight ints, so an allocation sized for the base
    // would show up in the allocator test.
    int payload[8] = {};
};

// Adds a second level to the class tree. Its objects also count in gDestroyed, through the base
// destructor.
class TestWidget : public TestThing
{
    REGISTER_DERIVED_CLASS(TestWidget, TestThing)
public:
    TestWidget(BaseAllocator* allocator, ObjectCreationMode mode) : TestThing(allocator, mode) {}
};

IMPLEMENT_CLASS(TestThing)
IMPLEMENT_CLASS(TestWidget)

class CountingAllocator : public BaseAllocator
{
public:
    void* Allocate(std::size_t size) override
    {
        ++allocations;
        lastSize = size;
        return std::malloc(size);
    }
    void Deallocate(void* memory) override
    {
        ++deallocations;
        std::free(memory);
    }
    bool PrefersHeap(std::size_t, int) const override { return false; }
    // Claims any address, even one it did not hand out, so Owns says nothing here about where
    // memory came from.
    bool Owns(const void*, std::size_t) const override { return true; }
    int allocations = 0, deallocations = 0;
    std::size_t lastSize = 0;
};

// Stands in for the persistent manager: knows which positive IDs live in
// "files" and their classes, and creates them on load.
class FakeLoader : public PersistentObjectProvider
{
public:
    Object* LoadObject(int instanceID) override
    {
        // Counted before the lookup, so a failed load counts as well.
        ++loads;
        auto it = files.find(instanceID);
        if (it == files.end())
            return nullptr;
        // The default mode enters the object in the ID map, which is why a second resolve of the
        // same ID does not come back here. A class listed in files must be one that
        // CreateByClassID accepts, as the object is used at once.
        Object* object = Object::CreateByClassID(it->second, instanceID, nullptr, kCreateObjectDefault);
        object->SetIsPersistent(true);
        object->Awaken(kAwakenLoadedFromFile);
        return object;
    }
    bool IsObjectAvailable(int instanceID) override { return files.count(instanceID) != 0; }
    Object* ReadObjectThreaded(int instanceID) override
    {
        // Delivers no object. The counter alone tells a test that the path for other threads was
        // taken.
        ++threadedReads;
        return nullptr;
    }
    // A simple pairing that can be undone: path ID 5 gives instance ID 10, and 10 gives path ID 5
    // again. The file ID plays no part and comes back as 0.
    int LocalFileIDToInstanceID(int localFileID, int pathID) override { return pathID * 2; }
    void InstanceIDToLocalFileID(int instanceID, int& localFileID, int& pathID) override
    {
        localFileID = 0;
        pathID = instanceID / 2;
    }
    void MakeObjectUnpersistent(int instanceID, int mode) override
    {
        unpersisted.emplace_back(instanceID, mode);
    }

    std::map<int, int> files; // instance ID -> class ID
    int loads = 0;
    int threadedReads = 0;
    std::vector<std::pair<int, int>> unpersisted;
};

class ObjectTest : public ::testing::Test
{
protected:
    // The classes of this test and the engine's, in a registry of its own;
    // the instance IDs counted as in a fresh process.
    ScopedClassRegistry m_ClassRegistry;
    ScopedInstanceIDCounter m_InstanceIDs;

    void SetUp() override
    {
        RegisterAllClasses();
        // The test's classes are registered before InitializeAllClasses, so one initialisation
        // covers them together with the engine's.
        RegisterClass_TestThing();
        RegisterClass_TestWidget();
        Object::InitializeAllClasses();
        gDestroyed = 0;
        gAwakenMode = -1;
        gDefaultsSet = 0;
    }
    // A provider is a local of the test that sets it, so the global pointer is cleared before
    // another test runs. TearDown also runs when a failed ASSERT left the test early.
    void TearDown() override { SetPersistentObjectProvider(nullptr); }
};
} // namespace

TEST_F(ObjectTest, RunTimeInstanceIDsCountDownFromMinus12)
{
    // Instance ID 0 asks for a run-time ID. They go down in steps of 2, so -12 is followed by -14.
    Object* a = Object::CreateByClassID(ClassID_TestThing, 0, nullptr, kCreateObjectDefault);
    Object* b = Object::CreateByClassID(ClassID_TestThing, 0, nullptr, kCreateObjectDefault);
    EXPECT_EQ(a->GetInstanceID(), -12);
    EXPECT_EQ(b->GetInstanceID(), -14);

    // Reserving the low IDs for files moves run-time IDs below -10000.
    Object::LimitLowestInstanceID();
    // The first ID after the reservation is one step below -10000, so -10002. The other creation
    // modes draw from the same counter.
    Object* c = Object::CreateByClassID(ClassID_TestThing, 0, nullptr, kCreateObjectDefaultNoLock);
    EXPECT_EQ(c->GetInstanceID(), -10002);
    // A second reservation does not move a counter that is already low.
    Object::LimitLowestInstanceID();
    Object* d = Object::CreateByClassID(ClassID_TestThing, 0, nullptr, kCreateObjectFromNonMainThread);
    EXPECT_EQ(d->GetInstanceID(), -10004);
    for (Object* o : {a, b, c, d})
        DeleteObject(o);
}

TEST_F(ObjectTest, LimitLowestKeepsACounterThatIsAlreadyLower)
{
    // 5000 allocations take the counter to -10010.
    for (int i = 0; i < 5000; ++i)
        DeleteObject(Object::CreateByClassID(ClassID_TestThing, 0, nullptr, kCreateObjectDefault));
    // The first object gets -12 and the 5000th gets -12 - 2 * 4999 = -10010; deleting them gives
    // no ID back. As that is already below -10000, the reservation changes nothing and the next ID
    // is -10012.
    Object::LimitLowestInstanceID();
    Object* next = Object::CreateByClassID(ClassID_TestThing, 0, nullptr, kCreateObjectDefault);
    EXPECT_EQ(next->GetInstanceID(), -10012);
    DeleteObject(next);
}

TEST_F(ObjectTest, CreateByClassIDRegistersByMode)
{
    // The row for ID 102 is the exception: an object made off the main thread with a given ID is
    // neither in the map nor dirty. With ID 0 the same mode does register the object and mark it
    // dirty.
    struct Case
    {
        int instanceID;
        ObjectCreationMode mode;
        bool inMap;
        bool dirty;
    } cases[] = {
        {100, kCreateObjectDefault, true, true},
        {102, kCreateObjectFromNonMainThread, false, false},
        {104, kCreateObjectDefaultNoLock, true, true},
        {0, kCreateObjectFromNonMainThread, true, true},
    };
    for (const Case& c : cases)
    {
        Object* object = Object::CreateByClassID(ClassID_TestThing, c.instanceID, nullptr, c.mode);
        ASSERT_NE(object, nullptr);
        if (c.instanceID != 0)
            EXPECT_EQ(object->GetInstanceID(), c.instanceID);
        else
            EXPECT_LT(object->GetInstanceID(), 0);
        EXPECT_EQ(Object::FindByInstanceID(object->GetInstanceID()) == object, c.inMap) << c.instanceID;
        EXPECT_EQ(object->IsDirty(), c.dirty) << c.instanceID;
        EXPECT_FALSE(object->IsPersistent());
        EXPECT_EQ(object->GetObjectFlags(), 0);
        // A loading-thread object is registered later by its integrator.
        if (!c.inMap)
            Object::RegisterInstanceID(object);
        // By now the objects of all rows are registered, so the locked lookup must find each of
        // them.
        EXPECT_EQ(Object::FindByInstanceIDLocked(object->GetInstanceID()), object);
        DeleteObject(object);
    }
}

TEST_F(ObjectTest, CreateByClassIDRefusesUnknownOrFactorylessClasses)
{
    const std::size_t before = Object::GetLoadedObjectCount();
    // -1 and 100000 try IDs far outside the usual range on either side, and ClassID_Object is the
    // abstract root. The answer is null in each case, and the loaded count below shows that
    // nothing half made stays registered.
    for (int classID : {ClassID_Object, 10, -1, 100000, 199, ClassID_Behaviour})
        EXPECT_EQ(Object::CreateByClassID(classID, 0, nullptr, kCreateObjectDefault), nullptr) << classID;
    EXPECT_EQ(Object::GetLoadedObjectCount(), before);
}

TEST_F(ObjectTest, MemoryComesFromAndReturnsToTheAllocator)
{
    CountingAllocator allocator;
    Object* object = Object::CreateByClassID(ClassID_TestWidget, 0, &allocator, kCreateObjectDefault);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->GetAllocator(), &allocator);
    EXPECT_EQ(allocator.allocations, 1);
    // The object takes one block, sized for its actual class and not for a base.
    EXPECT_EQ(allocator.lastSize, sizeof(TestWidget));
    // Taken before the deletion, since the object cannot be asked for it afterwards.
    const int id = object->GetInstanceID();
    DeleteObject(object);
    EXPECT_EQ(allocator.deallocations, 1);
    EXPECT_EQ(gDestroyed, 1);
    EXPECT_EQ(Object::FindByInstanceID(id), nullptr);
    // DeleteObject has to accept null.
    DeleteObject(nullptr);
}

TEST_F(ObjectTest, DeletingAPersistentObjectMakesItUnpersistentFirst)
{
    FakeLoader loader;
    SetPersistentObjectProvider(&loader);
    Object* object = Object::CreateByClassID(ClassID_TestThing, 10002, nullptr, kCreateObjectDefault);
    // Set by hand, because this object was not made by the loader.
    object->SetIsPersistent(true);
    Object* transient = Object::CreateByClassID(ClassID_TestThing, 0, nullptr, kCreateObjectDefault);
    DeleteObject(object);
    DeleteObject(transient);
    // One entry: the transient object is deleted without a call to the provider. The 1 is the mode
    // that DeleteObject passes.
    EXPECT_EQ(loader.unpersisted, (std::vector<std::pair<int, int>>{{10002, 1}}));
}

TEST_F(ObjectTest, RegisteringATakenIDKeepsTheFirstObject)
{
    Object* first = Object::CreateByClassID(ClassID_TestThing, 200, nullptr, kCreateObjectDefault);
    // This mode skips the registration for a given ID, so two objects with ID 200 can exist and
    // the explicit call below meets a taken entry.
    Object* second = Object::CreateByClassID(ClassID_TestThing, 200, nullptr, kCreateObjectFromNonMainThread);
    Object::RegisterInstanceID(second);
    EXPECT_EQ(Object::FindByInstanceID(200), first);
    // Destroying the intruder leaves the first object's entry alone.
    DeleteObject(second);
    // Destruction may remove a map entry only if it points to the dying object. Erasing by ID
    // alone would lose the first object here.
    EXPECT_EQ(Object::FindByInstanceID(200), first);
    DeleteObject(first);
    EXPECT_EQ(Object::FindByInstanceID(200), nullptr);
}

TEST_F(ObjectTest, FindObjectsOfTypeFollowsTheClassTree)
{
    std::vector<Object*> made;
    for (int classID : {ClassID_TestThing, ClassID_TestWidget, ClassID_TestWidget, ClassID_TextAsset})
        made.push_back(Object::CreateByClassID(classID, 0, nullptr, kCreateObjectDefault));

    // Derived classes count too: TestThing finds itself and two widgets, so 3, and EditorExtension
    // adds the text asset, so 4. Expecting 4 for the root as well requires that no other object is
    // loaded.
    struct Case
    {
        int classID;
        std::size_t count;
    } cases[] = {{ClassID_TestThing, 3},       {ClassID_TestWidget, 2}, {ClassID_NamedObject, 1},
                 {ClassID_EditorExtension, 4}, {ClassID_Object, 4},     {ClassID_Transform, 0}};
    for (const Case& c : cases)
    {
        std::vector<Object*> objects;
        std::vector<int> ids;
        EXPECT_EQ(Object::FindObjectsOfType(c.classID, &objects), c.count) << c.classID;
        EXPECT_EQ(Object::FindInstanceIDsOfType(c.classID, &ids), c.count) << c.classID;
        // Without a list the call still returns the count.
        EXPECT_EQ(Object::FindObjectsOfType(c.classID, nullptr), c.count) << c.classID;
        for (std::size_t i = 0; i < objects.size(); ++i)
        {
            EXPECT_TRUE(objects[i]->IsDerivedFrom(c.classID));
            // Both searches must give their results in the same order for this comparison by index
            // to hold.
            EXPECT_EQ(objects[i]->GetInstanceID(), ids[i]);
        }
    }
    int ids[] = {made[0]->GetInstanceID(), -9998, made[3]->GetInstanceID(), 0};
    // Works in place: IDs of loaded objects become 0 and others stay. -9998 stays because no
    // object has it.
    Object::ClearLoadedInstanceIDs(ids, 4);
    EXPECT_EQ(ids[0], 0);
    EXPECT_EQ(ids[1], -9998);
    EXPECT_EQ(ids[2], 0);
    for (Object* o : made)
        DeleteObject(o);
}

// The loading thread's check of a large load runs while the main thread walks
// and reads the map without its lock: the check must leave the map as it is
// (a rebuild for the load's room freed the table under the walk).
TEST_F(ObjectTest, TheLoadingThreadsCheckLeavesTheMapToTheMainThread)
{
    std::vector<Object*> made;
    for (int i = 0; i < 64; ++i)
        made.push_back(Object::CreateByClassID(ClassID_TestThing, 0, nullptr, kCreateObjectDefault));
    std::vector<int> ids(200000);
    // Fills the list with 2, 4, 6 and so on up to 400000. The objects made above have negative
    // IDs, so just the first entry, replaced below, belongs to a loaded object.
    for (std::size_t i = 0; i < ids.size(); ++i)
        ids[i] = static_cast<int>(2 * i + 2);
    ids[0] = made[0]->GetInstanceID();
    std::atomic<bool> done{false};
    std::thread loader(
        [&]
        {
            Object::ClearLoadedInstanceIDs(ids.data(), ids.size());
            done = true;
        });
    // The body runs before the flag is tested, so the map is walked at least once even if the
    // loader finishes first.
    do
    {
        EXPECT_EQ(Object::FindObjectsOfType(ClassID_TestThing, nullptr), made.size());
        EXPECT_EQ(Object::FindByInstanceID(made[63]->GetInstanceID()), made[63]);
    } while (!done);
    // The IDs are written by the other thread, so they are read only after the join.
    loader.join();
    EXPECT_EQ(ids[0], 0) << "a loaded ID is cleared";
    EXPECT_EQ(ids[1], 4);
    for (Object* o : made)
        DeleteObject(o);
}

TEST_F(ObjectTest, TypeQueriesOnObjects)
{
    TestWidget* widget = CreateObjectFromCode<TestWidget>();
    ASSERT_NE(widget, nullptr);
    EXPECT_STREQ(widget->GetClassName(), "TestWidget");
    EXPECT_EQ(widget->GetClassID(), ClassID_TestWidget);
    EXPECT_EQ(Object::GetSuperClassID(ClassID_TestWidget), ClassID_TestThing);
    EXPECT_TRUE(widget->IsDerivedFrom<EditorExtension>());
    EXPECT_TRUE(widget->IsDerivedFrom(ClassID_TestWidget));
    // NamedObject derives from EditorExtension as well, but on another branch than TestWidget.
    EXPECT_FALSE(widget->IsDerivedFrom<NamedObject>());
    EXPECT_EQ(dynamic_object_cast<TestThing>(widget), widget);
    EXPECT_EQ(dynamic_object_cast<TextAsset>(widget), nullptr);
    EXPECT_EQ(dynamic_object_cast<TextAsset>(nullptr), nullptr);
    DeleteObject(widget);
}

TEST_F(ObjectTest, ObjectFlagsKeepFourBits)
{
    TestThing* thing = CreateObjectFromCode<TestThing>();
    struct Case
    {
        int value, stored;
        // Four bits are stored: 31 becomes 15, and 16 becomes 0. In these rows the object is kept
        // when the bit worth 4 is set, as in 13 = 8 + 4 + 1 but not in 3 = 2 + 1. A new value
        // replaces the old one, so 3 after 13 reads as 3.
        bool kept;
    } cases[] = {{0, 0, false}, {4, 4, true}, {13, 13, true}, {3, 3, false}, {31, 15, true}, {16, 0, false}};
    for (const Case& c : cases)
    {
        thing->SetObjectFlags(c.value);
        EXPECT_EQ(thing->GetObjectFlags(), c.stored) << c.value;
        EXPECT_EQ(thing->IsKeptAcrossLevels(), c.kept) << c.value;
    }
    thing->ClearObjectFlagsAndLinks();
    EXPECT_EQ(thing->GetObjectFlags(), 0);
    DeleteObject(thing);
}

TEST_F(ObjectTest, CreateObjectFromCodeRunsDefaultsAwakenAndName)
{
    TestThing* thing = CreateObjectFromCode<TestThing>();
    ASSERT_NE(thing, nullptr);
    EXPECT_EQ(gDefaultsSet, 1);
    EXPECT_EQ(gAwakenMode, kAwakenFromCode);
    TextAsset* text = CreateObjectFromCode<TextAsset>();
    ASSERT_NE(text, nullptr);
    // Created from code, a named object starts with its class name. CreateByClassID alone leaves
    // the name empty.
    EXPECT_STREQ(text->GetName(), "TextAsset");
    // A class ID that cannot be created gives null here too.
    EXPECT_EQ(CreateObjectFromCode(10), nullptr);
    DeleteObject(thing);
    DeleteObject(text);
}

// ---------------------------------------------------------------------------
// References

TEST_F(ObjectTest, PPtrResolvesThroughTheMapThenTheLoader)
{
    FakeLoader loader;
    // 10004 is listed but not resolved in this test; it is there for the availability check
    // further down.
    loader.files = {{10002, ClassID_TestWidget}, {10004, ClassID_TextAsset}};
    SetPersistentObjectProvider(&loader);
    TestThing* live = CreateObjectFromCode<TestThing>();

    EXPECT_EQ(PPtrBase::Resolve(0), nullptr);
    EXPECT_EQ(loader.loads, 0) << "0 is null without any lookup";
    EXPECT_EQ(PPtrBase::Resolve(live->GetInstanceID()), live);
    EXPECT_EQ(PPtrBase::Resolve(-20000), nullptr);
    EXPECT_EQ(loader.loads, 0) << "negative IDs never live in files";

    PPtr<TestThing> fromFile = PPtr<TestThing>::FromInstanceID(10002);
    // The file holds a TestWidget, which a reference to its base class accepts.
    TestThing* loaded = fromFile;
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetClassID(), ClassID_TestWidget);
    EXPECT_EQ(gAwakenMode, kAwakenLoadedFromFile);
    EXPECT_EQ(loader.loads, 1);
    EXPECT_EQ(fromFile.Get(), loaded);
    EXPECT_EQ(loader.loads, 1) << "a loaded object is found in the map";

    // The loader was asked and had nothing, which still counts as a load. A positive ID missing
    // from the map goes to the loader, a negative one does not.
    EXPECT_EQ(PPtrBase::Resolve(10006), nullptr);
    EXPECT_EQ(loader.loads, 2);

    // A reference to an object of another class reads as null.
    PPtr<TextAsset> wrongType = PPtr<TextAsset>::FromInstanceID(10002);
    EXPECT_EQ(wrongType.Get(), nullptr);
    PPtr<Object> anyType = PPtr<Object>::FromInstanceID(10002);
    EXPECT_EQ(anyType.Get(), loaded);

    PPtr<TestThing> fromPointer(live);
    EXPECT_EQ(fromPointer.GetInstanceID(), live->GetInstanceID());
    EXPECT_EQ(fromPointer->GetInstanceID(), live->GetInstanceID());
    EXPECT_TRUE(PPtr<TestThing>().IsNull());
    EXPECT_TRUE(PPtr<TestThing>(nullptr).IsNull());

    EXPECT_TRUE(Object::IsInstanceIDAvailable(live->GetInstanceID()));
    // Available means loaded or known to the provider, so an ID that exists just in a file
    // qualifies. 0 is refused because it stands for null.
    EXPECT_TRUE(Object::IsInstanceIDAvailable(10004));
    EXPECT_FALSE(Object::IsInstanceIDAvailable(10008));
    EXPECT_FALSE(Object::IsInstanceIDAvailable(0));

    DeleteObject(loaded);
    DeleteObject(live);
    // Just the object from the file was persistent, so deleting the live one reports nothing.
    EXPECT_EQ(loader.unpersisted.size(), 1u);
}

TEST_F(ObjectTest, ResolveWithoutALoaderFindsOnlyLoadedObjects)
{
    EXPECT_EQ(PPtrBase::Resolve(10002), nullptr);
    EXPECT_FALSE(Object::IsInstanceIDAvailable(10002));
    // Started at -1, so the zeros below prove that both outputs are written even without a
    // provider.
    int fileID = -1, pathID = -1;
    InstanceIDToLocalFileID(10002, fileID, pathID);
    EXPECT_EQ(fileID, 0);
    EXPECT_EQ(pathID, 0);
    EXPECT_EQ(LocalFileIDToInstanceID(1, 5), 0);
}

TEST_F(ObjectTest, CachedPPtrResolvesOnFirstUse)
{
    FakeLoader loader;
    loader.files = {{10010, ClassID_TestThing}};
    SetPersistentObjectProvider(&loader);

    CachedPPtr<TestThing> cached = CachedPPtr<TestThing>::FromInstanceID(10010);
    EXPECT_TRUE(cached.IsUnresolved());
    EXPECT_EQ(cached.GetInstanceID(), 10010);
    // The first Get goes to the loader and the reference then counts as resolved. The second Get
    // returns the same object with the load count still at 1, and the ID can still be read.
    TestThing* thing = cached.Get();
    ASSERT_NE(thing, nullptr);
    EXPECT_FALSE(cached.IsUnresolved());
    EXPECT_EQ(cached.Get(), thing);
    EXPECT_EQ(cached.GetInstanceID(), 10010);
    EXPECT_EQ(loader.loads, 1);

    // Negative IDs survive the low-bit packing.
    TestThing* live = CreateObjectFromCode<TestThing>();
    CachedPPtr<Object> negative = CachedPPtr<Object>::FromInstanceID(live->GetInstanceID());
    EXPECT_EQ(negative.GetInstanceID(), live->GetInstanceID());
    EXPECT_EQ(negative.Get(), live);

    // An ID that resolves to nothing stays an ID, so a later load can find it.
    CachedPPtr<TestThing> missing = CachedPPtr<TestThing>::FromInstanceID(10012);
    EXPECT_EQ(missing.Get(), nullptr);
    EXPECT_TRUE(missing.IsUnresolved());
    EXPECT_EQ(missing.GetInstanceID(), 10012);

    CachedPPtr<TestThing> none;
    EXPECT_TRUE(none.IsNull());
    EXPECT_EQ(none.Get(), nullptr);
    EXPECT_EQ(none.GetInstanceID(), 0);
    // ID 0 gives a null reference and not an unresolved one that would ask the loader.
    EXPECT_EQ(CachedPPtr<TestThing>::FromInstanceID(0).Get(), nullptr);
    DeleteObject(thing);
    DeleteObject(live);
}

TEST_F(ObjectTest, FindObjectFromAnyThreadUsesTheLockedPathOffTheMainThread)
{
    FakeLoader loader;
    loader.files = {{10002, ClassID_TestThing}};
    SetPersistentObjectProvider(&loader);
    // The worker is treated as another thread only once this one is marked as the main thread.
    // ClearMainThread at the end undoes it for later tests.
    SetMainThreadToCurrent();
    TestThing* live = CreateObjectFromCode<TestThing>();

    Object* foundLive = nullptr;
    // Starts as an address that is neither null nor a real object, so the null found afterwards
    // must have come from the call.
    Object* foundFile = reinterpret_cast<Object*>(1);
    std::thread worker(
        [&]
        {
            foundLive = FindObjectFromAnyThread(live->GetInstanceID());
            foundFile = FindObjectFromAnyThread(10002);
        });
    worker.join();
    EXPECT_EQ(foundLive, live);
    EXPECT_EQ(foundFile, nullptr);
    // One threaded read for two lookups: the live object was found in the map, and just the ID
    // from the file reached the provider. The ordinary load must stay unused off the main thread.
    EXPECT_EQ(loader.threadedReads, 1);
    EXPECT_EQ(loader.loads, 0);

    // On the main thread the ordinary resolve loads it.
    EXPECT_NE(FindObjectFromAnyThread(10002), nullptr);
    EXPECT_EQ(loader.loads, 1);
    // Found through the map, so fetching the object for deletion causes no further load.
    DeleteObject(Object::FindByInstanceID(10002));
    DeleteObject(live);
    ClearMainThread();
}

// ---------------------------------------------------------------------------
// Managed wrapper handles

namespace
{
struct FakeHandles : ScriptingHandleServices
{
    std::uint32_t NewPinnedHandle(MonoObject* o) override
    {
        // Handles are numbered upwards from 1, which leaves 0 free to mean that an object has no
        // handle.
        live[next] = {o, false};
        return next++;
    }
    std::uint32_t NewWeakHandle(MonoObject* o) override
    {
        live[next] = {o, true};
        return next++;
    }
    MonoObject* GetTarget(std::uint32_t h) override
    {
        // A freed or unknown handle gives null, as does one whose target was collected.
        auto it = live.find(h);
        return it != live.end() ? it->second.target : nullptr;
    }
    void FreeHandle(std::uint32_t h) override { live.erase(h); }
    void ClearCachedObjectPtr(MonoObject* o) override { clearedWrappers.push_back(o); }

    struct Entry
    {
        MonoObject* target;
        bool weak;
    };
    std::map<std::uint32_t, Entry> live;
    std::uint32_t next = 1;
    std::vector<MonoObject*> clearedWrappers;
};

MonoObject* FakeWrapper(int n)
{
    // A made-up address that is compared but not read through. The step of 16 keeps them distinct:
    // 1 gives 0x4010 and 2 gives 0x4020.
    return reinterpret_cast<MonoObject*>(static_cast<std::uintptr_t>(0x4000 + n * 16));
}

void InstallFakeHandles(FakeHandles& handles)
{
    // The slot keeps the address of the caller's local, so a test that installs handles must put
    // null back before it ends.
    ServiceSlot<ScriptingHandleServices>::Install(&handles);
}
} // namespace

TEST_F(ObjectTest, ManagedWrapperHoldsAPinnedHandle)
{
    FakeHandles handles;
    InstallFakeHandles(handles);
    TestThing* thing = CreateObjectFromCode<TestThing>();

    thing->AttachManagedWrapper(FakeWrapper(1));
    EXPECT_EQ(thing->GetManagedWrapper(), FakeWrapper(1));
    ASSERT_EQ(handles.live.size(), 1u);
    EXPECT_FALSE(handles.live.begin()->second.weak);

    // Attaching another wrapper frees the old handle.
    thing->AttachManagedWrapper(FakeWrapper(2));
    // Still one entry: a handle left behind for the first wrapper would make it two.
    ASSERT_EQ(handles.live.size(), 1u);
    EXPECT_EQ(handles.live.begin()->second.target, FakeWrapper(2));

    thing->AttachManagedWrapper(nullptr);
    EXPECT_TRUE(handles.live.empty());
    EXPECT_EQ(thing->GetManagedWrapper(), nullptr);
    // Detaching also has the wrapper's cached object pointer cleared, so managed code is not left
    // pointing at the object.
    EXPECT_EQ(handles.clearedWrappers.back(), FakeWrapper(2));
    thing->AttachManagedWrapper(nullptr); // nothing attached: no effect

    // Destruction detaches.
    thing->AttachManagedWrapper(FakeWrapper(3));
    DeleteObject(thing);
    EXPECT_TRUE(handles.live.empty());
    EXPECT_EQ(handles.clearedWrappers.back(), FakeWrapper(3));
    // Taken out last, because deleting the object above still needs the service to free the
    // handle.
    ServiceSlot<ScriptingHandleServices>::Install(nullptr);
}

TEST_F(ObjectTest, WeakHandleDuringCollection)
{
    FakeHandles handles;
    InstallFakeHandles(handles);
    TestThing* survivor = CreateObjectFromCode<TestThing>();
    TestThing* collected = CreateObjectFromCode<TestThing>();
    // Has no wrapper, so both switches must cope with an object that has no handle.
    TestThing* bare = CreateObjectFromCode<TestThing>();
    survivor->AttachManagedWrapper(FakeWrapper(1));
    collected->AttachManagedWrapper(FakeWrapper(2));

    for (TestThing* t : {survivor, collected, bare})
        t->SwitchToWeakScriptingHandle();
    // While the handle is weak the wrapper reads as null, although the handle exists and its
    // target may still be alive.
    EXPECT_EQ(survivor->GetManagedWrapper(), nullptr);
    EXPECT_NE(survivor->GetScriptingHandle(), 0u);
    EXPECT_TRUE(handles.live.at(survivor->GetScriptingHandle()).weak);
    EXPECT_EQ(handles.live.size(), 2u) << "pinned handles were freed";

    // The managed collector takes the second wrapper.
    handles.live.at(collected->GetScriptingHandle()).target = nullptr;

    // The target is still there, so the weak handle gives way to a pinned one and the wrapper can
    // be read again.
    EXPECT_TRUE(survivor->SwitchToStrongScriptingHandle());
    EXPECT_EQ(survivor->GetManagedWrapper(), FakeWrapper(1));
    EXPECT_FALSE(handles.live.at(survivor->GetScriptingHandle()).weak);
    // The target is gone, so the switch reports false, frees the weak handle and sets the stored
    // handle to 0. With nothing held for the bare object either, one handle remains.
    EXPECT_FALSE(collected->SwitchToStrongScriptingHandle());
    EXPECT_EQ(collected->GetScriptingHandle(), 0u);
    EXPECT_FALSE(bare->SwitchToStrongScriptingHandle());
    EXPECT_EQ(handles.live.size(), 1u);

    for (TestThing* t : {survivor, collected, bare})
        DeleteObject(t);
    EXPECT_TRUE(handles.live.empty());
    ServiceSlot<ScriptingHandleServices>::Install(nullptr);
}

TEST_F(ObjectTest, NoScriptingRuntimeMeansNoWrapper)
{
    ConsoleCapture console;
    TestThing* thing = CreateObjectFromCode<TestThing>();
    // Needs an empty service slot, which the tests above restore. The attach is reported and
    // stores nothing, so the later switch has no handle to work on and returns false.
    thing->AttachManagedWrapper(FakeWrapper(1));
    EXPECT_EQ(thing->GetManagedWrapper(), nullptr);
    EXPECT_TRUE(console.Contains("no scripting runtime"));
    EXPECT_FALSE(thing->SwitchToStrongScriptingHandle());
    DeleteObject(thing);
}
