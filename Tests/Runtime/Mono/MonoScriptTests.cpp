// Scripts: classification of the script's class and the method cache with its
// signature checks (the scripts are in Scripts/BehaviourScripts.cs).

#include "Tests/Runtime/Mono/ScriptBehaviourFixture.h"

#include "Runtime/Mono/MonoIncludes.h"
#include "Tests/TestSupport/ConsoleCapture.h"

namespace
{
// Checks how a MonoScript classifies its class and fills its method cache. Each test makes scripts
// by class name, then compares the script's state and the methods found by slot or by name with
// what that class should give. Where a signature fault matters, the log entries captured in the
// meantime are compared too. SetUp has to register the classes that message arguments name and
// rebuild the ID tables before a test makes its first script.
class ScriptCache : public ScriptBehaviourTest
{
protected:
    void SetUp() override
    {
        ScriptBehaviourTest::SetUp();
        // Message arguments name these classes; the physics components that
        // own the IDs are not built into this engine yet.
        {
            // The capture ends with this block, before the tables are rebuilt and before a test
            // opens a log capture of its own.
            ConsoleCapture quiet;
            Object::RegisterClassRTTI(ClassID_Rigidbody, ClassID_Component, "Rigidbody", 0, nullptr, true);
            Object::RegisterClassRTTI(ClassID_Collider, ClassID_Component, "Collider", 0, nullptr, true);
            Object::InitializeAllClasses();
        }
        // Comes after both registrations and InitializeAllClasses, so that Rigidbody and Collider
        // are known when the tables are built.
        RebuildClassIDTables();
    }

    // Messages share one index space with the fixed entry points such as kScriptUpdate and come
    // after them: the message with ID 3 has slot kScriptMessageSlotBase + 3. Without the base, a
    // message ID would address a fixed entry point.
    static int SlotOf(const MessageIdentifier& message)
    {
        return kScriptMessageSlotBase + message.GetMessageID();
    }
};

TEST_F(ScriptCache, SignatureFaultsAreReportedOnceAndLeaveTheSlotEmpty)
{
    struct Case
    {
        const char* className;
        int emptySlot;
        const char* report;
    };
    const int collisionSlot = SlotOf(kOnCollisionEnter);
    const int triggerSlot = SlotOf(kOnTriggerEnter);
    const int pauseSlot = SlotOf(kOnApplicationPause);
    const int levelSlot = SlotOf(kOnLevelWasLoaded);
    const int quitSlot = SlotOf(kOnApplicationQuit);
    // LevelLoadedWithNothing stands here for its faulty quit method only. The next test uses the
    // same class for its level slot, which is filled in spite of this fault.
    const Case cases[] = {
        {"UpdateAsCoroutine", kScriptUpdate, "Script error: Update() can not be a coroutine."},
        {"StartWithParameter", kScriptStartAny, "Script error: Start() can not take parameters."},
        {"CollisionWithCollider", collisionSlot,
         "Script error: OnCollisionEnter\nThis message parameter has to be of type: Collision\n"
         "The message will be ignored."},
        {"TriggerWithRigidbody", triggerSlot,
         "Script error: OnTriggerEnter\nThis message parameter has to be of type: Collider\n"
         "The message will be ignored."},
        {"PauseWithInt", pauseSlot,
         "Script error: OnApplicationPause\nThis message parameter has to be of type: bool\n"
         "The message will be ignored."},
        {"MessageWithTwoParameters", levelSlot,
         "Script error: OnLevelWasLoaded\nThe message must have 0 or 1 parameters.\nThe message will be "
         "ignored."},
        {"LevelLoadedWithNothing", quitSlot,
         "Script error: OnApplicationQuit\nThe message may not have any parameters.\nThe message will be "
         "ignored."},
        {"RenderImageWithOneParameter", kScriptOnRenderImage,
         "Script error: OnRenderImage.\nThe function must have exactly 2 parameters.\nThe function will be "
         "ignored."},
    };
    for (const Case& c : cases)
    {
        // Opened before the script is made, so the count below covers both the making of the
        // script and the lookup of the slot.
        LogEntryCapture log;
        MonoScript* script = MakeScript(c.className);
        // A faulty signature costs the class that one method, not its classification: it is still
        // a behaviour.
        ASSERT_EQ(script->GetScriptState(), kScriptBehaviour) << c.className;
        EXPECT_EQ(script->GetMethod(c.emptySlot), nullptr) << c.className;
        // Has to be an ASSERT, because the next line reads entry 0, which an empty log does not
        // have.
        ASSERT_EQ(log.Entries().size(), 1u) << c.className;
        const CapturedLogEntry& entry = log.Entries()[0];
        EXPECT_EQ(entry.message, c.report) << c.className;
        EXPECT_EQ(entry.mode, kLogModeScriptError) << c.className;
        // The entry carries two different IDs: the script is its context, the scripting manager
        // its identifier.
        EXPECT_EQ(entry.contextInstanceID, script->GetInstanceID()) << c.className;
        EXPECT_EQ(entry.identifier, ScriptingTestRuntime::Manager()->GetInstanceID()) << c.className;
    }
}

TEST_F(ScriptCache, AcceptedFormsFillTheirSlotsSilently)
{
    struct Case
    {
        const char* className;
        int filledSlot;
        int emptySlot; // -1: none
    };
    // A coroutine Start fills kScriptStartAny but leaves kScriptStart empty, while the ordinary
    // Start of PlainCycle fills both. The three trigger classes show that a parameter may also be
    // declared as a base of the expected type: Collider, Component and Object are all taken.
    const Case cases[] = {
        {"StartAsCoroutine", kScriptStartAny, kScriptStart},
        {"PlainCycle", kScriptStart, -1},
        {"PlainCycle", kScriptStartAny, -1},
        {"TriggerWithCollider", SlotOf(kOnTriggerEnter), -1},
        {"TriggerWithComponent", SlotOf(kOnTriggerEnter), -1},
        {"TriggerWithObject", SlotOf(kOnTriggerEnter), -1},
        {"PauseWithBool", SlotOf(kOnApplicationPause), -1},
        {"PauseWithBool", SlotOf(kOnLevelWasLoaded), -1},
        {"LevelLoadedWithNothing", SlotOf(kOnLevelWasLoaded), -1},
        {"PrivateUpdate", kScriptUpdate, -1},
    };
    for (const Case& c : cases)
    {
        LogEntryCapture log;
        MonoScript* script = MakeScript(c.className);
        EXPECT_NE(script->GetMethod(c.filledSlot), nullptr) << c.className << " slot " << c.filledSlot;
        if (c.emptySlot >= 0)
        {
            EXPECT_EQ(script->GetMethod(c.emptySlot), nullptr) << c.className << " slot " << c.emptySlot;
        }
        // This class fills its level slot properly but also has the faulty quit method of the test
        // above, so one report is expected for it and none for the others.
        const bool quitFault = std::string(c.className) == "LevelLoadedWithNothing";
        EXPECT_EQ(log.Entries().size(), quitFault ? 1u : 0u) << c.className;
    }
}

TEST_F(ScriptCache, ClassesAreClassifiedAndOnlyBehavioursAndScriptObjectsGetACache)
{
    struct Case
    {
        const char* className;
        bool editorScript;
        int state;
        bool built;
    };
    // The editor flag changes the outcome for the same class: SavedSettings turns from a
    // scriptable object into an editor one and keeps its cache, while PlainCycle becomes the wrong
    // kind and gets none.
    const Case cases[] = {
        {"PlainCycle", false, kScriptBehaviour, true},
        {"SavedSettings", false, kScriptScriptableObject, true},
        {"SavedSettings", true, kScriptEditorScriptableObject, true},
        {"PlainCycle", true, kScriptWrongKind, false},
        {"NotABehaviour", false, kScriptWrongKind, false},
        {"AbstractBehaviour", false, kScriptClassAbstract, false},
        {"NoSuchClass", false, kScriptClassNotFound, false},
    };
    for (const Case& c : cases)
    {
        MonoScript* script = MakeScript(c.className, c.editorScript);
        EXPECT_EQ(script->GetScriptState(), c.state) << c.className;
        EXPECT_EQ(script->GetMethodCache().empty(), !c.built) << c.className;
        // The two caches have the same length in every state, also when both are empty.
        EXPECT_EQ(script->GetMethodCache().size(), script->GetEntryPointCache().size());
        if (c.built)
        {
            // A built cache has a place for every slot, whether or not the class has the method:
            // the fixed entry points up to the base, then one for each message.
            EXPECT_EQ(
                script->GetMethodCache().size(),
                static_cast<std::size_t>(kScriptMessageSlotBase + GetMessageHandler().GetMessageCount()));
        }
    }
}

TEST_F(ScriptCache, ADerivedMethodHidesTheBaseOneAndTheEngineClassesAreNotWalked)
{
    MonoScript* script = MakeScript("DerivedWithUpdate");
    MonoMethod* update = script->GetMethod(kScriptUpdate);
    ASSERT_NE(update, nullptr);
    // A method from the base class would also be non-null, so the declaring class is what tells
    // the two apart.
    EXPECT_EQ(mono_method_get_class(update), TestClass("DerivedWithUpdate"));
    EXPECT_NE(script->FindMethod("Ping"), nullptr);
    // Methods of the engine's own MonoBehaviour and its bases are not the script's.
    EXPECT_EQ(script->FindMethod("GetInstanceID"), nullptr);
    // Every managed class inherits ToString from System.Object, so a search that went on to the
    // root would find it.
    EXPECT_EQ(script->FindMethod("ToString"), nullptr);
}

TEST_F(ScriptCache, ARebuildStartsFromEmptyCaches)
{
    MonoScript* script = MakeScript("PlainCycle");
    ASSERT_NE(script->GetMethod(kScriptUpdate), nullptr);
    // Points the same script object at another class; the Rebuild after it must not keep methods
    // of PlainCycle.
    script->Init("OnlyStart", "QueltTests", "QueltTestScripts.dll");
    script->Rebuild();
    EXPECT_EQ(script->GetMethod(kScriptUpdate), nullptr);
    // Checked by name as well as by slot, since a leftover of the old class could survive in
    // either lookup.
    EXPECT_EQ(script->FindMethod("Awake"), nullptr);
    EXPECT_NE(script->GetMethod(kScriptStart), nullptr);
    EXPECT_EQ(script->GetScriptClassName(), "OnlyStart");
}

// A script read by the background loading thread is built there, once: the
// awakening that integrates it keeps that cache and reports nothing again.
TEST_F(ScriptCache, TheLoadingThreadBuildsTheCacheOnceForAThreadedLoad)
{
    struct Case
    {
        const char* name;
        AwakenMode awaken;
        size_t reports; // signature reports of the awakening
    };
    // The cases differ only in the kAwakenLoadedThreaded flag. With it the awakening adds no
    // report, so the log stays at 1 entry; without it the fault is reported a second time, which
    // makes 1 + 1 = 2.
    const Case cases[] = {
        {"integrated after a threaded load", AwakenMode(kAwakenLoadedFromFile | kAwakenLoadedThreaded), 0},
        {"loaded on the main thread", kAwakenLoadedFromFile, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // As read from a file: not awakened yet.
        auto* script = static_cast<MonoScript*>(
            Object::CreateByClassID(ClassID_MonoScript, 0, nullptr, kCreateObjectDefault));
        script->Init("UpdateAsCoroutine", "QueltTests", "QueltTestScripts.dll");
        LogEntryCapture log;
        // Called directly on the test's own thread; the test covers what the call does, not the
        // threading.
        script->PrepareOnLoadingThread();
        EXPECT_EQ(script->GetScriptState(), kScriptBehaviour);
        ASSERT_EQ(log.Entries().size(), 1u);
        EXPECT_EQ(log.Entries()[0].message, "Script error: Update() can not be a coroutine.");

        script->Awaken(c.awaken);
        // The same capture is still open, so the count includes the report of the preparation.
        EXPECT_EQ(log.Entries().size(), 1u + c.reports);
        EXPECT_EQ(script->GetScriptState(), kScriptBehaviour);
    }

    // Looked up already (a behaviour read before it needed the class): the
    // loading thread leaves it.
    MonoScript* script = MakeScript("UpdateAsCoroutine");
    // Opened only after MakeScript, whose own report of the coroutine is therefore not counted. An
    // entry in this log could come only from the preparation.
    LogEntryCapture log;
    script->PrepareOnLoadingThread();
    EXPECT_TRUE(log.Entries().empty());
}
} // namespace
