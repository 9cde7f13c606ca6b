// Engine objects and their managed wrappers: one wrapper per object, also
// when two threads bind at once; lookups by instance ID on and off the main
// thread, loading objects from their files; the null semantics of a wrapper
// whose object is gone; and the handles of native records.

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/PersistentObjectProvider.h"
#include "Runtime/BaseClasses/TextAsset.h"
#include "Runtime/Export/ScriptingRecords.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Mono/MonoMethodCall.h"
#include "Runtime/Mono/MonoObjectBinding.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Tests/TestSupport/LoadedObjectsScope.h"
#include "Tests/TestSupport/ScopedEngineClasses.h"
#include "Tests/TestSupport/ScriptingTestFixture.h"

#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace
{
// Views the managed object's memory as the native struct, with no check of class or null, so it
// may only be given a non-null wrapper of an engine class.
const ScriptingObjectWrapper& Fields(MonoObject* wrapper)
{
    return *reinterpret_cast<const ScriptingObjectWrapper*>(wrapper);
}

// Stands in for the persistent manager: every positive ID lives in a file and
// loads as a text asset named "file <id>".
class TextAssetFiles : public PersistentObjectProvider
{
public:
    // The provider is global state: it is taken over for this object's lifetime and the previous
    // one put back afterwards, so nested instances must end in reverse order.
    TextAssetFiles() : m_Previous(GetPersistentObjectProvider()) { SetPersistentObjectProvider(this); }
    ~TextAssetFiles() override { SetPersistentObjectProvider(m_Previous); }

    // Records the ID in a plain vector, so this path must stay on one thread. ReadObjectThreaded
    // counts in an atomic instead, and the two records tell a test which path a lookup took.
    Object* LoadObject(int instanceID) override
    {
        loads.push_back(instanceID);
        return Make(instanceID);
    }
    // Zero and negative IDs are in no file: 4242 is available, -4242 is not.
    bool IsObjectAvailable(int instanceID) override { return instanceID > 0; }
    Object* ReadObjectThreaded(int instanceID) override
    {
        threadedReads.fetch_add(1);
        return Make(instanceID);
    }
    int LocalFileIDToInstanceID(int, int) override { return 0; }
    void InstanceIDToLocalFileID(int, int& localFileID, int& pathID) override { localFileID = pathID = 0; }
    void MakeObjectUnpersistent(int, int) override {}

    std::vector<int> loads;
    std::atomic<int> threadedReads{0};

private:
    // Creates the asset under the very ID that was asked for and puts that ID in its name, so a
    // test can tell from the text which object was loaded.
    static Object* Make(int instanceID)
    {
        Object* asset = Object::CreateByClassID(ClassID_TextAsset, instanceID, nullptr, kCreateObjectDefault);
        asset->SetName(("file " + std::to_string(instanceID)).c_str());
        return asset;
    }

    PersistentObjectProvider* m_Previous;
};

// A script behaviour whose instance the script machinery has not made.
class ScriptWithoutInstance : public Behaviour
{
public:
    // Built with no game object. The class ID below makes it count as a script behaviour, and the
    // empty manager hooks keep it out of any behaviour manager.
    ScriptWithoutInstance() : Behaviour(nullptr, kCreateObjectDefault) {}
    int GetClassID() const override { return ClassID_MonoBehaviour; }

protected:
    void AddToManager() override {}
    void RemoveFromManager() override {}
};

// Runs body on two threads attached to the runtime, released together.
template <typename Body> void OnTwoThreads(Body body)
{
    // A start gate: each thread attaches first, then counts itself and spins until the count is 2.
    // Attaching takes time, and done after the gate it could keep the two bodies from overlapping.
    std::atomic<int> ready{0};
    auto run = [&](int index)
    {
        AttachCurrentThreadToMonoRuntime();
        ready.fetch_add(1);
        while (ready.load() < 2)
            std::this_thread::yield();
        body(index);
        // The thread attached itself above, so it has to leave the runtime before it ends.
        mono_thread_detach(mono_thread_current());
    };
    std::thread first(run, 0);
    std::thread second(run, 1);
    // Both joins come before the return, because the threads use ready and body by reference.
    first.join();
    second.join();
}

class ObjectBinding : public ScriptingTest
{
protected:
    void SetUp() override
    {
        ScriptingTest::SetUp();
        // Held in optionals so that they are made only after the base fixture's SetUp, and in this
        // order.
        classes.emplace();
        objects.emplace();
    }
    void TearDown() override
    {
        // The reverse of SetUp: the objects go while the engine classes are still in place.
        objects.reset();
        classes.reset();
    }

    // A managed object of the engine class, unbound, with its fields set.
    static MonoObject* Unbound(const char* engineClass, int instanceID = 0)
    {
        MonoObject* wrapper = InstantiateMonoObject(EngineClass(engineClass));
        reinterpret_cast<ScriptingObjectWrapper*>(wrapper)->instanceID = instanceID;
        return wrapper;
    }

    std::optional<ScopedEngineClasses> classes;
    std::optional<LoadedObjectsScope> objects;
};
} // namespace

TEST_F(ObjectBinding, AnObjectHasOneWrapperThatNamesIt)
{
    GameObject* gameObject = CreateGameObject("Ball", {ClassID_Transform});
    MonoObject* wrapper = ObjectToMonoObject(gameObject);
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(mono_object_get_class(wrapper), EngineClass("GameObject"));
    EXPECT_EQ(Fields(wrapper).instanceID, gameObject->GetInstanceID());
    EXPECT_EQ(Fields(wrapper).pointer, gameObject);
    EXPECT_EQ(gameObject->GetManagedWrapper(), wrapper);
    EXPECT_NE(gameObject->GetScriptingHandle(), 0u);
    // Converting again, or looking up by ID, has to give the same managed object, since scripts
    // may hold references to the first.
    EXPECT_EQ(ObjectToMonoObject(gameObject), wrapper);
    EXPECT_EQ(InstanceIDToMonoObject(gameObject->GetInstanceID()), wrapper);

    Transform* transform = gameObject->QueryComponent<Transform>();
    ASSERT_NE(transform, nullptr);
    EXPECT_EQ(mono_object_get_class(ComponentToMonoObject(transform)), EngineClass("Transform"));
    EXPECT_EQ(MonoObjectToObjectOrNull(ObjectToMonoObject(transform)), transform);

    EXPECT_EQ(ObjectToMonoObject(nullptr), nullptr);
    EXPECT_EQ(InstanceIDToMonoObject(0), nullptr);
    EXPECT_EQ(InstanceIDToMonoObject(-999998), nullptr) << "names nothing";
}

TEST_F(ObjectBinding, AScriptBehaviourWithoutInstanceHasNoWrapper)
{
    ScriptWithoutInstance script;
    // The lookup must neither return a wrapper nor leave one bound as a side effect, which the
    // next line checks.
    EXPECT_EQ(ObjectToMonoObject(&script), nullptr);
    EXPECT_EQ(script.GetManagedWrapper(), nullptr);
}

TEST_F(ObjectBinding, TheFirstBindingWins)
{
    GameObject* gameObject = CreateGameObject("Ball", {});
    MonoObject* first = Unbound("GameObject");
    MonoObject* second = Unbound("GameObject");
    EXPECT_EQ(ConnectMonoObject(first, gameObject), first);
    // The call returns the wrapper the object ends up with, not the one passed in, so callers must
    // go on with the result.
    EXPECT_EQ(ConnectMonoObject(second, gameObject), first);
    EXPECT_EQ(Fields(second).pointer, nullptr) << "the loser stays unbound";
    EXPECT_EQ(Fields(second).instanceID, 0);
    // The object already has a wrapper here, yet a null candidate gives null and not that wrapper.
    EXPECT_EQ(ConnectMonoObject(nullptr, gameObject), nullptr);
    EXPECT_EQ(ConnectMonoObject(second, nullptr), nullptr);
}

TEST_F(ObjectBinding, TwoThreadsBindingOneObjectGetOneWrapper)
{
    // A single race may happen not to overlap, so it is repeated, with new objects each round
    // because an object is bound only once.
    for (int round = 0; round < 20; ++round)
    {
        GameObject* gameObject = CreateGameObject("Shared", {});
        const int id = gameObject->GetInstanceID();
        MonoObject* byID[2] = {};
        // Neither thread finds a wrapper made beforehand, so both may try to create it. Each
        // writes only its own slot.
        OnTwoThreads([&](int index) { byID[index] = InstanceIDToMonoObject(id); });
        ASSERT_NE(byID[0], nullptr) << round;
        EXPECT_EQ(byID[0], byID[1]) << round;
        EXPECT_EQ(gameObject->GetManagedWrapper(), byID[0]) << round;

        GameObject* other = CreateGameObject("Other", {});
        MonoObject* candidates[2] = {Unbound("GameObject"), Unbound("GameObject")};
        MonoObject* bound[2] = {};
        // Here the race is in the connecting alone, with both candidates ready. Either may win, so
        // the checks ask only that both threads got the same one and that the object holds it.
        OnTwoThreads([&](int index) { bound[index] = ConnectMonoObject(candidates[index], other); });
        EXPECT_EQ(bound[0], bound[1]) << round;
        EXPECT_EQ(other->GetManagedWrapper(), bound[0]) << round;
    }
}

TEST_F(ObjectBinding, AWrapperOfADestroyedObjectCountsAsNull)
{
    GameObject* live = CreateGameObject("Live", {});
    GameObject* doomed = CreateGameObject("Doomed", {});
    MonoObject* liveWrapper = ObjectToMonoObject(live);
    MonoObject* doomedWrapper = ObjectToMonoObject(doomed);
    // Carries the live object's ID but no pointer, and the object still names liveWrapper as its
    // own.
    MonoObject* twin = Unbound("GameObject", live->GetInstanceID());
    // Read before the deletion, after which doomed must not be dereferenced.
    const int doomedID = doomed->GetInstanceID();
    DeleteObject(doomed);

    EXPECT_EQ(Fields(doomedWrapper).pointer, nullptr);
    // The ID outlives the object; only the pointer is cleared.
    EXPECT_EQ(Fields(doomedWrapper).instanceID, doomedID);
    EXPECT_EQ(MonoObjectToObjectOrNull(doomedWrapper), nullptr);
    EXPECT_EQ(MonoObjectToObjectOrNull(twin), live) << "found by instance ID";

    // A destroyed object equals null from either side. The last row pairs a wrapper that has a
    // pointer with one that has only the same ID.
    struct Case
    {
        const char* label;
        MonoObject* a;
        MonoObject* b;
        bool equal;
    } cases[] = {
        {"destroyed and null", doomedWrapper, nullptr, true},
        {"null and destroyed", nullptr, doomedWrapper, true},
        {"null and null", nullptr, nullptr, true},
        {"live and null", liveWrapper, nullptr, false},
        {"live and destroyed", liveWrapper, doomedWrapper, false},
        {"live and itself", liveWrapper, liveWrapper, true},
        {"two wrappers of one object", liveWrapper, twin, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompareMonoObjects(c.a, c.b), c.equal) << c.label;
}

TEST_F(ObjectBinding, AWrapperOfAnObjectNotInMemoryLoadsIt)
{
    TextAssetFiles files;
    // The wrapper has ID 4242 and no pointer, so reading the name from managed code has to load
    // the asset first.
    void* args[] = {Unbound("TextAsset", 4242)};
    EXPECT_EQ(Text(CallStaticMonoMethodNoOut(TestMethod("ObjectBindingCalls", "ReadName"), args)),
              "file 4242");
    EXPECT_EQ(files.loads, std::vector<int>{4242});

    MonoObject* loaded = InstanceIDToMonoObject(4243);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(Fields(loaded).instanceID, 4243);
    EXPECT_EQ(mono_object_get_class(loaded), EngineClass("TextAsset"));

    MonoObject* fromThread = nullptr;
    // Unlike in OnTwoThreads, the body does not attach the thread itself before the lookup.
    std::thread reader(
        [&]
        {
            fromThread = InstanceIDToMonoObject(4244);
            mono_thread_detach(mono_thread_current());
        });
    reader.join();
    // Off the main thread the object comes through ReadObjectThreaded, once.
    EXPECT_EQ(files.threadedReads.load(), 1);
    ASSERT_NE(fromThread, nullptr);
    EXPECT_EQ(Fields(fromThread).instanceID, 4244);

    void* unknown[] = {Unbound("TextAsset", -4242)};
    EXPECT_EQ(Text(CallStaticMonoMethodNoOut(TestMethod("ObjectBindingCalls", "ReadName"), unknown)),
              "<null reference>")
        << "run-time IDs never load";
    // Done here and not left to TearDown, which runs after files has gone: the loaded assets are
    // released while their provider is still installed. The later reset finds the optional empty.
    objects.reset();
}

TEST_F(ObjectBinding, ANativeRecordKeepsOneHandleObject)
{
    // Held by pointer so that the record can be ended midway while its managed handle lives on.
    auto record = std::make_unique<TrackedMonoReference>();
    MonoClass* handleClass = TestClass("TestHandle");
    MonoObject* handle = GetOrCreateTrackedMonoObject(record.get(), handleClass);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(GetOrCreateTrackedMonoObject(record.get(), handleClass), handle);
    EXPECT_EQ(reinterpret_cast<ScriptingNativeHandle*>(handle)->pointer, record.get());
    EXPECT_NE(record->GetScriptingHandle(), 0u);
    EXPECT_EQ(GetOrCreateTrackedMonoObject(nullptr, handleClass), nullptr);

    void* args[] = {handle};
    MonoMethod* isNull = TestMethod("ObjectBindingCalls", "IsNullHandle");
    EXPECT_FALSE(IsMonoBooleanTrue(CallStaticMonoMethodNoOut(isNull, args)));
    // Ending the record clears the pointer in its handle, so the same managed object that was not
    // null a moment ago now answers as null.
    record.reset();
    EXPECT_EQ(reinterpret_cast<ScriptingNativeHandle*>(handle)->pointer, nullptr);
    EXPECT_TRUE(IsMonoBooleanTrue(CallStaticMonoMethodNoOut(isNull, args)))
        << "a gone record's handle is null";
}

TEST_F(ObjectBinding, NativeHandlesCompareByTheirRecord)
{
    // Plain ints serve as records because only their addresses matter here; nothing reads them as
    // records.
    int records[2] = {};
    // Handles 0 and 1 are separate managed objects for one record, handle 2 has another record,
    // and handle 3 has none.
    void* pointers[] = {&records[0], &records[0], &records[1], nullptr};
    void* handles[4] = {};
    for (int i = 0; i < 4; ++i)
    {
        MonoObject* handle = InstantiateMonoObject(TestClass("TestHandle"));
        reinterpret_cast<ScriptingNativeHandle*>(handle)->pointer = pointers[i];
        handles[i] = handle;
    }
    // The array is passed directly as the argument list, so the order of pointers above fixes
    // which handle each of the four parameters receives.
    MonoObject* answer =
        CallStaticMonoMethodNoOut(TestMethod("ObjectBindingCalls", "HandleEquality"), handles);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(Text(answer), "");
}
