/*
 * Exercises game objects and their component lists: lookup by class, activation, destruction,
 * repair, serialization, message masks, flags and names. Recorder components append a line to the
 * global gLog when they are awakened, deactivated, told a new mask or destroyed, and the tests
 * compare that log with the exact sequence they expect. Errors take a second path: the fixture
 * installs CaptureEntry as log observer, which fills the fixture's errors vector. MakeGameObject
 * builds the usual subject and clears gLog as its last step, so the log then holds only what the
 * test itself triggers. A component detached from its game object has to be deleted by the test.
 */
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/BaseClasses/NotificationManager.h"
#include "Runtime/BaseClasses/PersistentObjectProvider.h"
#include "Runtime/BaseClasses/TextAsset.h"
#include "Runtime/Serialize/BlockMemoryCacher.h"
#include "Runtime/Serialize/SerializeUtility.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tests/TestSupport/RecordingLoader.h"
#include "Tests/TestSupport/ScopedClassRegistry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{
constexpr int ClassID_Recorder = 190;
constexpr int ClassID_DerivedRecorder = 191;

// What the recorders saw, in order.
std::vector<std::string> gLog;

// A component that records its life: "awake8 A", "deactivate0 A", "~A", and
// for deactivation what it saw of its game object.
class Recorder : public Component
{
    REGISTER_DERIVED_CLASS(Recorder, Component)
public:
    Recorder(BaseAllocator* allocator, ObjectCreationMode mode) : Component(allocator, mode) {}
    // Logs from the most derived part of the object, before the Component destructor runs, and
    // while tag still exists. That is why "~C" comes before "notified C" in the destruction test.
    ~Recorder() override { gLog.push_back("~" + tag); }
    void Awaken(AwakenMode mode) override { gLog.push_back("awake" + std::to_string(mode) + " " + tag); }
    void Deactivate(DeactivateMode mode) override
    {
        // Stays empty when the component has no game object. Otherwise each word brings its own
        // leading space, so the line reads for example "deactivate0 C inactive destroying".
        std::string seen;
        if (GameObject* go = GetGameObjectPtr())
            seen = std::string(go->IsActive() ? " active" : " inactive") +
                   (go->IsDestroying() ? " destroying" : "");
        gLog.push_back("deactivate" + std::to_string(mode) + " " + tag + seen);
    }
    // The tests write bits directly, which tells nobody. The game object has to be marked with
    // SetSupportedMessagesDirty before a new value counts.
    std::uint32_t GetSupportedMessages() override { return bits; }
    void SupportedMessagesChanged(std::uint32_t mask) override
    {
        // The mask received is the combined one of the game object, not this component's share:
        // both A and B log 24 in the mask test.
        gLog.push_back("mask " + std::to_string(mask) + " " + tag);
    }

    // Empty until MakeGameObject assigns it after AddComponent has returned, so anything logged
    // during creation carries no letter.
    std::string tag;
    std::uint32_t bits = 0;
};

// Adds no behaviour. It exists so that a query for the base class has two matching entries and a
// query for the derived class only one.
class DerivedRecorder : public Recorder
{
    REGISTER_DERIVED_CLASS(DerivedRecorder, Recorder)
public:
    DerivedRecorder(BaseAllocator* allocator, ObjectCreationMode mode) : Recorder(allocator, mode) {}
};

IMPLEMENT_CLASS(Recorder)
IMPLEMENT_CLASS(DerivedRecorder)

struct CapturedError
{
    // The strings are copies owned by this struct, so a test can read them long after the observer
    // call has returned.
    std::string message;
    std::string file;
    int mode;
    int context;
};

// userData must point to a std::vector<CapturedError>; SetUp passes the address of the fixture's
// errors for it.
void CaptureEntry(const LogEntry& entry, void* userData)
{
    // The braces fill CapturedError in member order. mode and context are both int, so swapping
    // those two fields would still compile and silently exchange the values.
    static_cast<std::vector<CapturedError>*>(userData)->push_back(
        {entry.message, entry.file, entry.mode, entry.contextInstanceID});
}

class GameObjectTest : public ::testing::Test
{
protected:
    // The classes of this test and the engine's, in a registry of its own.
    ScopedClassRegistry m_ClassRegistry;

    void SetUp() override
    {
        // The log is a global and would otherwise start with the lines of the previous test.
        gLog.clear();
        RegisterAllClasses();
        RegisterClass_Recorder();
        RegisterClass_DerivedRecorder();
        Object::InitializeAllClasses();
        ManagerTable::InitializeClassIDs();
        SetConsoleSink(&GameObjectTest::DropConsole, nullptr);
        SetLogEntryObserver(&CaptureEntry, &errors);
    }
    void TearDown() override
    {
        // The observer holds a pointer into this fixture, which is destroyed right after TearDown,
        // so it has to be removed here.
        SetLogEntryObserver(nullptr, nullptr);
        SetConsoleSink(nullptr, nullptr);
    }
    // Swallows the console text, so errors that tests provoke on purpose do not clutter the
    // output; CaptureEntry still records them.
    static void DropConsole(const char*, void*) {}

    // A game object with recorders tagged by the letters of `tags`.
    GameObject* MakeGameObject(const std::string& name, const std::string& tags, bool active = true)
    {
        GameObject* go = CreateGameObject(name, {});
        // Components are added in letter order, so index i of the list holds the recorder tagged
        // tags[i]: "ABC" puts B at index 1.
        for (char c : tags)
        {
            Recorder* r = static_cast<Recorder*>(AddComponent(*go, ClassID_Recorder));
            r->tag = std::string(1, c);
        }
        if (!active)
            go->Deactivate(kDeactivateOrdinary);
        // Has to stay last: it drops the lines of creation and, for an inactive game object, those
        // of the deactivation just above.
        gLog.clear();
        return go;
    }
    // The cast is unchecked. The entry at index must be a Recorder or a class derived from it.
    static Recorder* RecorderAt(GameObject* go, int index)
    {
        return static_cast<Recorder*>(go->GetComponentPtrAtIndex(index));
    }
    // Keeps the order of the list, which is part of what the tests compare.
    static std::vector<std::string> Names(List<GameObject>& list)
    {
        std::vector<std::string> names;
        for (ListNode<GameObject>& node : list)
            names.push_back(node->GetName());
        return names;
    }

    // GoogleTest builds a new fixture for each test, so this starts empty and error counts need no
    // reset.
    std::vector<CapturedError> errors;
};
} // namespace

TEST_F(GameObjectTest, QueryByClassFollowsListOrderAndDerivation)
{
    GameObject* go = CreateGameObject("Q", {ClassID_Recorder, ClassID_DerivedRecorder});
    ASSERT_EQ(go->GetComponentCount(), 2);
    Component* first = go->GetComponentPtrAtIndex(0);
    Component* second = go->GetComponentPtrAtIndex(1);
    struct Case
    {
        int classID;
        Component* expected;
    } cases[] = {
        {ClassID_Component, first},        // any game object: its first component
        {ClassID_Recorder, first},         // the base matches both; the first wins
        {ClassID_DerivedRecorder, second}, // only the derived entry matches
        {ClassID_Transform, nullptr},      // no such component
        {ClassID_GameObject, nullptr},     // not a component class
    };
    for (const Case& c : cases)
        EXPECT_EQ(go->QueryComponentByClassID(c.classID), c.expected) << c.classID;
    // Asking a component searches the whole list of its game object: the first one returns its
    // sibling.
    EXPECT_EQ(first->QueryComponentByClassID(ClassID_DerivedRecorder), second);
    EXPECT_EQ(go->GetComponentClassIDAtIndex(1), ClassID_DerivedRecorder);
    EXPECT_EQ(first->GetGameObjectPtr(), go);
    DeleteObject(go);
}

TEST_F(GameObjectTest, DeactivateThenActivateCallsEachComponentOnceInListOrder)
{
    GameObject* go = MakeGameObject("G", "ABC");
    go->Deactivate(kDeactivateOrdinary);
    go->Deactivate(kDeactivateOrdinary); // ignored
    go->Activate();
    go->Activate(); // ignored
    // Six lines for four calls, because the repeated Deactivate and Activate add nothing. The
    // "inactive" shows that the game object has already changed its state when its components are
    // told.
    const std::vector<std::string> expected = {
        "deactivate0 A inactive",
        "deactivate0 B inactive",
        "deactivate0 C inactive",
        "awake8 A",
        "awake8 B",
        "awake8 C",
    };
    EXPECT_EQ(gLog, expected);

    // The temporary mode of a level change is passed through.
    gLog.clear();
    go->Deactivate(kDeactivateTemporary);
    EXPECT_EQ(gLog.front(), "deactivate1 A inactive");
    DeleteObject(go);
}

TEST_F(GameObjectTest, ActiveListsFollowActivationAndTag)
{
    GameObject* a = MakeGameObject("A", "");
    GameObject* b = MakeGameObject("B", "");
    GameObject* c = MakeGameObject("C", "", false);
    // References to the live lists, so each later Names call sees the current content without
    // fetching them again.
    List<GameObject>& untagged = GetActiveUntaggedGameObjects();
    List<GameObject>& tagged = GetActiveTaggedGameObjects();
    // The entire list is compared, so this holds only while no other active untagged game object
    // exists. C was deactivated on creation and is absent.
    EXPECT_EQ(Names(untagged), (std::vector<std::string>{"A", "B"}));

    // Reactivated: back at the end.
    a->Deactivate(kDeactivateOrdinary);
    EXPECT_EQ(Names(untagged), (std::vector<std::string>{"B"}));
    a->Activate();
    EXPECT_EQ(Names(untagged), (std::vector<std::string>{"B", "A"}));

    // A tag moves it to the tagged list, never into both.
    b->SetTag(3);
    EXPECT_EQ(Names(untagged), (std::vector<std::string>{"A"}));
    EXPECT_EQ(Names(tagged), (std::vector<std::string>{"B"}));
    // An inactive game object is in neither list whatever its tag.
    c->SetTag(5);
    EXPECT_EQ(Names(tagged), (std::vector<std::string>{"B"}));
    // The tag 5 set while C was inactive now decides the list: C goes straight to the tagged one,
    // behind B.
    c->Activate();
    EXPECT_EQ(Names(tagged), (std::vector<std::string>{"B", "C"}));

    // B is deleted while still active, so destruction itself has to take it off the list.
    DeleteObject(b);
    EXPECT_EQ(Names(tagged), (std::vector<std::string>{"C"}));
    DeleteObject(a);
    DeleteObject(c);
    EXPECT_TRUE(untagged.IsEmpty());
    EXPECT_TRUE(tagged.IsEmpty());
}

TEST_F(GameObjectTest, DestructionGoesLastToFirstAndPostsANotificationPerComponent)
{
    NotificationManager* notifications = CreateObjectFromCode<NotificationManager>();
    // The table entry is the only link the test makes between this manager and the destruction of
    // the components.
    SetManagerPtrInTable(kManagerNotificationManager, notifications);
    GameObject* go = MakeGameObject("D", "ABC");
    std::vector<int> ids;
    // Static, so the lambda below can use it without a capture.
    static std::map<int, std::string> s_TagOfID;
    for (int i = 0; i < 3; ++i)
    {
        Recorder* component = RecorderAt(go, i);
        ids.push_back(component->GetInstanceID());
        // The tag must be saved under the ID beforehand, because the Recorder part that holds it
        // is already gone when the notification arrives.
        s_TagOfID[component->GetInstanceID()] = component->tag;
        // The target is only a Component by now: identify it by its ID.
        notifications->AddNotification(
            kOnDestroyedComponent,
            [](Object* target, void*) { gLog.push_back("notified " + s_TagOfID[target->GetInstanceID()]); },
            nullptr, component);
    }

    DeleteObject(go);
    // Each component is finished before the next begins: deactivation, own destructor,
    // notification. The components go from C back to A, the reverse of the activation order.
    const std::vector<std::string> expected = {
        "deactivate0 C inactive destroying", "~C", "notified C",
        "deactivate0 B inactive destroying", "~B", "notified B",
        "deactivate0 A inactive destroying", "~A", "notified A",
    };
    // The component's own destructor runs first; the notification comes
    // from the Component part, while the object is still registered.
    EXPECT_EQ(gLog, expected);
    for (int id : ids)
        EXPECT_EQ(Object::FindByInstanceID(id), nullptr);

    // An inactive game object destroys without deactivating its components.
    GameObject* inactive = MakeGameObject("I", "AB", false);
    DeleteObject(inactive);
    EXPECT_EQ(gLog, (std::vector<std::string>{"~B", "~A"}));
    DeleteObject(notifications);
}

TEST_F(GameObjectTest, RepairDropsBrokenEntriesWithTheirErrors)
{
    GameObject* other = MakeGameObject("Other", "X");
    Recorder* foreign = RecorderAt(other, 0);
    TextAsset* notAComponent = CreateObjectFromCode<TextAsset>();
    GameObject* go = MakeGameObject("Loaded", "AB");
    Recorder* a = RecorderAt(go, 0);
    Recorder* b = RecorderAt(go, 1);

    // As a file would leave them: IDs, some of them broken.
    GameObject::Container& list = go->GetComponentContainerInternal();
    // Builds an entry from a class and a bare ID without checking that they agree, which lets the
    // list below claim a class its object does not have.
    auto entry = [](int classID, int instanceID)
    {
        GameObject::ComponentPair p;
        p.classID = classID;
        p.component = CachedPPtr<Component>::FromInstanceID(instanceID);
        return p;
    };
    // Replaces both good entries. A and B return at indexes 0 and 3, so the repair has to drop 1,
    // 2 and 4 and close the gaps without disturbing their order.
    list = {
        entry(ClassID_Recorder, a->GetInstanceID()),
        entry(ClassID_DerivedRecorder, -999998),           // nothing has this ID
        entry(ClassID_Recorder, foreign->GetInstanceID()), // belongs to "Other"
        entry(ClassID_Recorder, b->GetInstanceID()),
        entry(ClassID_Recorder, notAComponent->GetInstanceID()), // loads as no component
    };
    go->CheckConsistency();

    ASSERT_EQ(go->GetComponentCount(), 2);
    EXPECT_EQ(go->GetComponentPtrAtIndex(0), a);
    EXPECT_EQ(go->GetComponentPtrAtIndex(1), b);
    // One error per dropped entry, in list order. The class named is the one recorded in the
    // entry, which is why the text asset is reported as Recorder. An ID that finds no object has
    // its own wording.
    const std::vector<std::string> expectedMessages = {
        "Component DerivedRecorder could not be loaded when loading game object. Cleaning up!",
        "Failed to load component (Recorder)! Removing it!",
        "Failed to load component (Recorder)! Removing it!",
    };
    ASSERT_EQ(errors.size(), expectedMessages.size());
    for (size_t i = 0; i < errors.size(); ++i)
    {
        EXPECT_EQ(errors[i].message, expectedMessages[i]);
        EXPECT_EQ(errors[i].file, "Runtime/BaseClasses/GameObject");
        EXPECT_EQ(errors[i].mode, kLogModeError);
        // The context is the game object being repaired, not the component that was refused.
        EXPECT_EQ(errors[i].context, go->GetInstanceID());
    }
    // The foreign component is flagged and left with its own game object.
    EXPECT_EQ(foreign->GetObjectFlags(), 13);
    EXPECT_EQ(foreign->GetGameObjectPtr(), other);
    EXPECT_EQ(other->GetComponentCount(), 1);

    // X is no longer in this list, so it is destroyed once, together with "Other".
    DeleteObject(go);
    DeleteObject(other);
    DeleteObject(notAComponent);
}

TEST_F(GameObjectTest, RepairCorrectsAnEntryClassThatDisagreesWithItsComponent)
{
    GameObject* go = MakeGameObject("Wrong", "A");
    // Only the recorded class is changed; the component behind the entry is still a plain
    // Recorder.
    go->GetComponentContainerInternal()[0].classID = ClassID_DerivedRecorder;
    // Before the repair the query refuses to hand out a Recorder as a DerivedRecorder.
    EXPECT_EQ(go->QueryComponentByClassID(ClassID_DerivedRecorder), nullptr);
    go->CheckConsistency();
    EXPECT_EQ(go->GetComponentClassIDAtIndex(0), ClassID_Recorder);
    // The entry is kept and corrected, but the disagreement is still reported once.
    EXPECT_EQ(errors.size(), 1u);
    DeleteObject(go);
}

TEST_F(GameObjectTest, WrittenAndReadBackWithAMissingComponent)
{
    GameObject* go = MakeGameObject("Saved", "ABC");
    go->SetLayer(9);
    go->SetTag(2);
    Recorder* a = RecorderAt(go, 0);
    Recorder* b = RecorderAt(go, 1);
    Recorder* c = RecorderAt(go, 2);

    BlockMemoryCacher memory(&GetQueltDefaultAllocator());
    BinaryWriteTransfer writer;
    writer.SetupWrite(memory, 0);
    go->TransferWrite(writer);
    const int size = writer.CompleteWriting();

    // count, 3 x (class, ID, 0), layer, name (length, bytes, padding), tag,
    // active, padding to 4
    const std::vector<std::uint8_t> bytes = memory.CopyBytes();
    // 60 bytes in all. "Saved" has 5 bytes and is padded to 8; tag and active flag end at byte 59,
    // and one padding byte completes the last group of four.
    ASSERT_EQ(size, 4 + 3 * 12 + 4 + 4 + 8 + 2 + 1 + 1);
    EXPECT_EQ(bytes[static_cast<size_t>(size) - 1], 0);
    // Copies four bytes out instead of casting the pointer, which avoids alignment and aliasing
    // trouble. The value is read in the byte order of the host.
    auto word = [&bytes](int at)
    {
        std::int32_t v;
        std::memcpy(&v, &bytes[static_cast<size_t>(at)], 4);
        return v;
    };
    EXPECT_EQ(word(0), 3);
    EXPECT_EQ(word(4), ClassID_Recorder);
    EXPECT_EQ(word(8), a->GetInstanceID());
    EXPECT_EQ(word(12), 0);
    // Entry i starts at 4 + 12 * i, so the third starts at 28 and its ID follows the class at 32.
    // The layer comes after the last entry, at 4 + 36 = 40.
    EXPECT_EQ(word(32), c->GetInstanceID());
    EXPECT_EQ(word(40), 9);
    EXPECT_EQ(word(44), 5);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[48]), 5), "Saved");
    // The tag takes bytes 56 and 57. Finding the 2 in the first of them means the low byte is
    // written first.
    EXPECT_EQ(bytes[56], 2);
    EXPECT_EQ(bytes[58], 1);

    // The middle component goes away; reading the old bytes brings its entry back.
    go->RemoveComponentAtIndex(1, kDeactivateRemoving);
    // Removal only detached B, so it has to be deleted separately. After this its ID, still in the
    // written bytes, finds no object.
    DeleteObject(b);
    BinaryReadTransfer reader;
    reader.SetupRead(memory, 0, size, 0);
    go->TransferRead(reader);
    EXPECT_FALSE(reader.HasError());
    // Reading restores the entries as IDs and does not check that their objects exist: B's entry
    // is back and the reader reports no error. Dropping it is left to CheckConsistency.
    ASSERT_EQ(go->GetComponentCount(), 3);
    EXPECT_TRUE(go->GetComponentContainer()[1].component.IsUnresolved());

    go->CheckConsistency();
    ASSERT_EQ(go->GetComponentCount(), 2);
    EXPECT_EQ(go->GetComponentPtrAtIndex(0), a);
    EXPECT_EQ(go->GetComponentPtrAtIndex(1), c);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].message,
              "Component Recorder could not be loaded when loading game object. Cleaning up!");
    DeleteObject(go);
}

TEST_F(GameObjectTest, TypeTreeNamesTheSerializedFields)
{
    GameObject* go = MakeGameObject("T", "A");
    TypeTree tree;
    GenerateTypeTree(*go, tree, 0);
    const std::string text = tree.DebugString();
    // These are plain substring searches: they show that a name or type occurs somewhere in the
    // tree, not where it is nested. Only the two order checks below compare positions.
    for (const char* expected :
         {"m_Component", "pair", "first", "SInt32", "second", "PPtr<Component>", "m_Layer", "UInt32",
          "m_Name", "string", "m_Tag", "UInt16", "m_IsActive", "UInt8"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    // Layer, name, tag is the same order in which the write test finds them in the bytes.
    EXPECT_LT(text.find("m_Layer"), text.find("m_Name"));
    EXPECT_LT(text.find("m_Name"), text.find("m_Tag"));

    TypeTree componentTree;
    GenerateTypeTree(*go->GetComponentPtrAtIndex(0), componentTree, 0);
    // The tree of a component includes its reference back to the game object.
    EXPECT_NE(componentTree.DebugString().find("PPtr<GameObject>"), std::string::npos);
    DeleteObject(go);
}

TEST_F(GameObjectTest, RemovingAComponentDeactivatesAndDetachesIt)
{
    GameObject* go = MakeGameObject("R", "ABC");
    Recorder* b = RecorderAt(go, 1);
    go->RemoveComponent(*b, kDeactivateRemoving);
    // B sees "active" because only the component leaves; the game object keeps running. On
    // deactivation of the whole game object it would see "inactive".
    EXPECT_EQ(gLog, (std::vector<std::string>{"deactivate2 B active"}));
    ASSERT_EQ(go->GetComponentCount(), 2);
    EXPECT_EQ(RecorderAt(go, 0)->tag, "A");
    EXPECT_EQ(RecorderAt(go, 1)->tag, "C");
    EXPECT_EQ(b->GetGameObjectPtr(), nullptr);
    EXPECT_FALSE(b->IsActive());

    // Not listed: nothing happens. Inactive: no deactivation.
    gLog.clear();
    go->RemoveComponent(*b, kDeactivateRemoving);
    go->Deactivate(kDeactivateOrdinary);
    // Drops the line that deactivating C, and A, has just logged, so the check below covers the
    // removal alone.
    gLog.clear();
    Recorder* a = RecorderAt(go, 0);
    go->RemoveComponentAtIndex(0, kDeactivateRemoving);
    EXPECT_TRUE(gLog.empty());
    // Only C is left, so index 7 is out of range: one error is logged and the list is unchanged.
    go->RemoveComponentAtIndex(7, kDeactivateRemoving); // reported, ignored
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_EQ(go->GetComponentCount(), 1);
    // A and B were detached, so deleting the game object would not reach them. C is still listed
    // and goes with it.
    DeleteObject(a);
    DeleteObject(b);
    DeleteObject(go);
}

TEST_F(GameObjectTest, ADirectlyDestroyedComponentLeavesNoEntryBehind)
{
    GameObject* go = MakeGameObject("Direct", "AB");
    // The component is deleted while still listed, without RemoveComponent. Its entry must go too,
    // and B moves up to index 0.
    DeleteObject(RecorderAt(go, 0));
    ASSERT_EQ(go->GetComponentCount(), 1);
    EXPECT_EQ(RecorderAt(go, 0)->tag, "B");
    DeleteObject(go);
}

TEST_F(GameObjectTest, SupportedMessageMaskIsTheOrOfTheComponents)
{
    GameObject* go = MakeGameObject("M", "AB");
    RecorderAt(go, 0)->bits = kSupportsTransformChanged;
    RecorderAt(go, 1)->bits = kSupportsWillRenderObject;
    go->SetSupportedMessagesDirty();
    // 24 is 8 | 16, the bits of both components combined.
    EXPECT_EQ(go->GetSupportedMessages(), 24u);
    EXPECT_EQ(gLog, (std::vector<std::string>{"mask 24 A", "mask 24 B"}));

    // Unchanged: components are not told again.
    gLog.clear();
    go->SetSupportedMessagesDirty();
    EXPECT_TRUE(gLog.empty());

    // Inactive: not computed until asked.
    go->Deactivate(kDeactivateOrdinary);
    gLog.clear();
    go->SetSupportedMessagesDirty();
    EXPECT_TRUE(gLog.empty());
    EXPECT_EQ(go->GetSupportedMessages(), 24u);

    // A removal recomputes it.
    go->Activate();
    go->SetSupportedMessagesDirty();
    Component* a = go->GetComponentPtrAtIndex(0);
    go->RemoveComponent(*a, kDeactivateRemoving);
    // Without A's 8 only B's 16 is left, and the test did not have to mark the mask as dirty after
    // the removal.
    EXPECT_EQ(go->GetSupportedMessages(), 16u);
    DeleteObject(a);
    DeleteObject(go);
}

TEST_F(GameObjectTest, ObjectFlagsReachEveryComponent)
{
    GameObject* go = MakeGameObject("F", "AB");
    // The extra 16 does not stick: the flags read back as 4, on the game object and on both
    // components.
    go->SetObjectFlags(kObjectFlagKeepAcrossLevels | 16);
    EXPECT_EQ(go->GetObjectFlags(), 4);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(go->GetComponentPtrAtIndex(i)->GetObjectFlags(), 4);
    DeleteObject(go);
}

TEST_F(GameObjectTest, ComponentNamesFollowTheirGameObject)
{
    GameObject* go = MakeGameObject("Named", "A");
    Component* a = go->GetComponentPtrAtIndex(0);
    EXPECT_STREQ(a->GetName(), "Named");
    // A component has no name of its own: the call renames the game object and marks it dirty.
    a->SetName("Renamed");
    EXPECT_STREQ(go->GetName(), "Renamed");
    EXPECT_TRUE(go->IsDirty());

    go->RemoveComponent(*a, kDeactivateRemoving);
    // Without a game object the name falls back to the class name, and setting it has no effect,
    // neither here nor on the former owner.
    EXPECT_STREQ(a->GetName(), "Recorder");
    a->SetName("Ignored");
    EXPECT_STREQ(a->GetName(), "Recorder");
    EXPECT_STREQ(go->GetName(), "Renamed");
    DeleteObject(a);
    DeleteObject(go);
}

TEST_F(GameObjectTest, BuildingInCodeRefusesWhatIsNotAComponent)
{
    // The text asset and 777 are refused with one error each, and building goes on: the result is
    // a usable, active game object with the other two components.
    GameObject* go = CreateGameObject("Built", {ClassID_Recorder, ClassID_TextAsset, 777, ClassID_Component});
    ASSERT_NE(go, nullptr);
    EXPECT_TRUE(go->IsActive());
    EXPECT_EQ(go->GetComponentCount(), 2); // the recorder and a plain component
    EXPECT_EQ(errors.size(), 2u);
    EXPECT_EQ(AddComponent(*go, ClassID_GameObject), nullptr);

    // A component of another game object is not taken.
    GameObject* other = CreateGameObject("Other", {ClassID_Recorder});
    EXPECT_FALSE(go->AddComponentInternal(*other->GetComponentPtrAtIndex(0)));
    // Adding a component that is already in this list is refused as well, so it cannot be listed
    // twice.
    EXPECT_FALSE(go->AddComponentInternal(*go->GetComponentPtrAtIndex(0)));
    EXPECT_EQ(go->GetComponentCount(), 2);
    DeleteObject(other);
    DeleteObject(go);
}

TEST_F(GameObjectTest, UnloadingAPersistentGameObjectDestroysOnlyLoadedComponentsAndLoadsNothing)
{
    // Active, with loaded components whose bits change the mask when one of
    // them goes, and an entry of a component that was never loaded.
    GameObject* go = MakeGameObject("P", "AB");
    RecorderAt(go, 0)->bits = 1;
    RecorderAt(go, 1)->bits = 2;
    go->SetSupportedMessagesDirty();
    // The IDs are taken now because the objects are gone when they are looked up at the end.
    const int goID = go->GetInstanceID();
    const int aID = go->GetComponentPtrAtIndex(0)->GetInstanceID();
    const int bID = go->GetComponentPtrAtIndex(1)->GetInstanceID();
    go->SetIsPersistent(true);
    GameObject::ComponentPair never;
    never.classID = ClassID_Recorder;
    // The entry holds nothing but an ID. Resolving it during the unload would have to ask for a
    // load, which is what the loader below would record.
    never.component = CachedPPtr<Component>::FromInstanceID(4242);
    go->GetComponentContainerInternal().push_back(never);
    // Removes the mask lines caused by SetSupportedMessagesDirty, so a mask line seen later can
    // only come from the unload.
    gLog.clear();

    RecordingLoader loader;
    DeleteGameObjectWithComponents(*go);
    // loads.front() is evaluated only if the expectation fails, and then the list is not empty.
    EXPECT_TRUE(loader.loads.empty()) << "the unload asked to load instance ID " << loader.loads.front();
    // Unlike ordinary destruction, this goes from first to last and logs no deactivation, although
    // the game object was active.
    EXPECT_EQ(gLog, (std::vector<std::string>{"~A", "~B"})) << "no mask changes are told while unloading";
    for (int id : {goID, aID, bID})
        EXPECT_EQ(Object::FindByInstanceID(id), nullptr) << id;
}

TEST_F(GameObjectTest, APersistentGameObjectLeavesItsComponentsToTheFile)
{
    GameObject* go = MakeGameObject("File", "A");
    const int goID = go->GetInstanceID();
    Component* a = go->GetComponentPtrAtIndex(0);
    // This changes what DeleteObject does: components of a game object that is not persistent are
    // destroyed with it, while here A is neither deactivated nor destroyed.
    go->SetIsPersistent(true);
    DeleteObject(go);
    EXPECT_TRUE(gLog.empty());
    // The component keeps the ID of its game object, not a dangling pointer.
    EXPECT_EQ(a->GetGameObjectInstanceID(), goID);
    // The kept ID no longer finds an object, so the lookup yields null.
    EXPECT_EQ(a->GetGameObjectPtr(), nullptr);
    // A has outlived its game object, so the test deletes it.
    DeleteObject(a);
}
