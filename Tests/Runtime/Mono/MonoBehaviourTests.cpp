// Script behaviours: the life cycle in the order scripts see it, the
// rebuild warnings, messages, calls by name and script objects made with
// `new` (the scripts are in Scripts/BehaviourScripts.cs).

#include "Tests/Runtime/Mono/ScriptBehaviourFixture.h"

#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoObjectBinding.h"
#include "Tests/TestSupport/ConsoleCapture.h"

#include <algorithm>
#include <functional>
#include <set>
#include <vector>

namespace
{
// Runs test scripts inside the engine and compares the calls they log, in order, with exact
// expected text. A test makes a script with MakeScript, puts it on a behaviour with MakeBehaviour,
// moves time on with Frame and reads the log with Take. Take also empties the log, so an
// expectation covers just what happened since the previous Take, and a bare Take throws away
// entries that do not matter. Tests of warnings and errors read a LogEntryCapture instead, which
// has to exist before the call that logs.
MessageIdentifier kOnTestValue("OnTestValue", MessageIdentifier::kSendToScripts, kMessageArgManagedObject);
// Differs from kOnTestAlways just in the added kDontSendToDisabled bit, so the test of a disabled
// behaviour can put any difference in delivery down to that option.
MessageIdentifier kOnTestWhileEnabled("OnTestWhileEnabled", MessageIdentifier::kSendToScripts |
                                                                MessageIdentifier::kDontSendToDisabled);
// Also serves as the message PauseWithBool has no method for, in the check that WillHandleMessage
// can answer false.
MessageIdentifier kOnTestAlways("OnTestAlways", MessageIdentifier::kSendToScripts);

using BehaviourLifeCycle = ScriptBehaviourTest;

// One step of a case and what the scripts log during it.
struct Step
{
    // The two awaken kinds create the behaviour, so one of them has to be the first step of a
    // case: kDisable and kEnable dereference the pointer it leaves behind.
    enum Kind
    {
        kAwakenLoaded,
        kAwakenFromScript,
        kFrame,
        kDisable,
        kEnable,
    } kind;
    // Script calls in order, separated by single spaces. An empty string means the step must log
    // nothing.
    const char* logged;
};

// Walks each script through its steps and checks the log after every single step, so a callback
// that comes one step early or late fails even when the overall order is right.
TEST_F(BehaviourLifeCycle, CallbacksComeInOrder)
{
    struct Case
    {
        const char* name;
        const char* script;
        std::vector<Step> steps;
    };
    // In the disabled case the frame spent disabled does not use up Main and Start: they still
    // come in the first frame after enabling, and the second disable and enable does not bring
    // them back.
    const Case cases[] = {
        {"loaded with OnEnable: Awake right before it",
         "FullCycle",
         {{Step::kAwakenLoaded, "FullCycle.Awake FullCycle.OnEnable"},
          {Step::kFrame,
           "FullCycle.Main FullCycle.Start FullCycle.FixedUpdate FullCycle.Update FullCycle.LateUpdate"},
          {Step::kFrame, "FullCycle.FixedUpdate FullCycle.Update FullCycle.LateUpdate"}}},
        {"loaded without OnEnable: Awake at the first delayed-call pass",
         "PlainCycle",
         {{Step::kAwakenLoaded, ""},
          {Step::kFrame, "PlainCycle.Awake PlainCycle.Start PlainCycle.Update"},
          {Step::kFrame, "PlainCycle.Update"}}},
        {"created from script: Awake before the creating call returns",
         "PlainCycle",
         {{Step::kAwakenFromScript, "PlainCycle.Awake"},
          {Step::kFrame, "PlainCycle.Start PlainCycle.Update"}}},
        {"only Start: no update list, Start once",
         "OnlyStart",
         {{Step::kAwakenLoaded, ""}, {Step::kFrame, "OnlyStart.Start"}, {Step::kFrame, ""}}},
        {"disabled before its first frame: Start once after enabling",
         "FullCycle",
         {{Step::kAwakenLoaded, "FullCycle.Awake FullCycle.OnEnable"},
          {Step::kDisable, "FullCycle.OnDisable"},
          {Step::kFrame, ""},
          {Step::kEnable, "FullCycle.OnEnable"},
          {Step::kFrame,
           "FullCycle.Main FullCycle.Start FullCycle.FixedUpdate FullCycle.Update FullCycle.LateUpdate"},
          {Step::kDisable, "FullCycle.OnDisable"},
          {Step::kEnable, "FullCycle.OnEnable"},
          {Step::kFrame, "FullCycle.FixedUpdate FullCycle.Update FullCycle.LateUpdate"}}},
        {"Awake disables it: no OnEnable, no later steps",
         "DisablesInAwake",
         {{Step::kAwakenLoaded, "DisablesInAwake.Awake DisablesInAwake.OnDisable"}, {Step::kFrame, ""}}},
        {"an exception in Awake is logged and the behaviour goes on",
         "ThrowsInAwake",
         {{Step::kAwakenFromScript, ""}, {Step::kFrame, "ThrowsInAwake.Update"}}},
    };
    for (const Case& c : cases)
    {
        MonoScript* script = MakeScript(c.script);
        // Stays null until the first awaken step of the case assigns it.
        MonoBehaviour* behaviour = nullptr;
        int index = 0;
        for (const Step& step : c.steps)
        {
            switch (step.kind)
            {
            // Both kinds share the creation and differ in the awaken mode alone. For PlainCycle
            // that moves Awake: loaded from file it waits for the next Frame, created from script
            // it has run by the time MakeBehaviour returns.
            case Step::kAwakenLoaded:
            case Step::kAwakenFromScript:
                behaviour =
                    MakeBehaviour(script, step.kind == Step::kAwakenLoaded ? kAwakenLoadedFromFile
                                                                           : kAwakenFromScriptOrClone);
                break;
            case Step::kFrame:
                Frame();
                break;
            case Step::kDisable:
                behaviour->SetEnabled(false);
                break;
            case Step::kEnable:
                behaviour->SetEnabled(true);
                break;
            }
            EXPECT_EQ(Take(), step.logged) << c.name << ", step " << index;
            ++index;
        }
        // Destroying the game object takes its behaviour along, so the next case's frames do not
        // log this case's Update.
        DeleteObject(behaviour->GetGameObjectPtr());
        // Drops what the destruction logged, such as FullCycle.OnDisable; otherwise it would show
        // up in the first step of the next case.
        Take();
    }
}

// Membership in the three update lists depends on which methods the script class has, and it ends
// when the game object is deactivated.
TEST_F(BehaviourLifeCycle, ListsFollowTheScriptsMethods)
{
    MonoBehaviour* onlyStart = MakeBehaviour(MakeScript("OnlyStart"), kAwakenLoadedFromFile);
    MonoBehaviour* full = MakeBehaviour(MakeScript("FullCycle"), kAwakenLoadedFromFile);
    // Drops FullCycle's Awake and OnEnable, so the Take at the end begins with the first frame.
    Take();
    Frame();
    // Two behaviours are alive, but each list counts one: OnlyStart has no update method of any of
    // the three kinds, so the one is FullCycle.
    EXPECT_EQ(GetBehaviourManager().GetBehaviourCount(), 1u);
    EXPECT_EQ(GetFixedBehaviourManager().GetBehaviourCount(), 1u);
    EXPECT_EQ(GetLateBehaviourManager().GetBehaviourCount(), 1u);
    // Start reached OnlyStart even though it is in none of the lists.
    EXPECT_TRUE(onlyStart->DidStart());

    // Deactivating the game object leaves the lists; destroying it drops the instance.
    full->GetGameObject().Deactivate(kDeactivateOrdinary);
    EXPECT_EQ(GetBehaviourManager().GetBehaviourCount(), 0u);
    // Fetched while the behaviour still exists, because the managed object is examined after its
    // native side is gone.
    MonoObject* instance = full->GetInstance();
    ASSERT_NE(instance, nullptr);
    DeleteObject(full->GetGameObjectPtr());
    // The managed object can still be held after the deletion, but it is unbound: its native
    // pointer is null and its instance ID is 0.
    EXPECT_EQ(GetMonoWrapperNativePointer(instance), nullptr);
    EXPECT_EQ(GetInstanceIDOfMonoWrapper(instance), 0);
    // A plain behaviour gets OnDisable when it leaves the lists, and no OnDestroy.
    EXPECT_EQ(Take(), "OnlyStart.Start FullCycle.Main FullCycle.Start FullCycle.FixedUpdate FullCycle.Update "
                      "FullCycle.LateUpdate FullCycle.OnDisable");
}

// Every way a script can fail to give a usable class leads to the same result: one specific
// warning with the behaviour as its context, no managed instance and no place in the update list.
TEST_F(BehaviourLifeCycle, ABrokenScriptIsReportedAndTheBehaviourStaysInert)
{
    struct Case
    {
        MonoScript* script;
        const char* warning;
        // A missing script and one not looked up share kScriptNotLookedUp, so the warning text is
        // what tells these two apart.
        int state;
    };
    // Init gives the script its class name, but no Rebuild follows, so the class is never looked
    // up. PlainCycle itself works in other tests, which leaves the skipped lookup as the cause of
    // the warning.
    auto* notLookedUp = static_cast<MonoScript*>(
        Object::CreateByClassID(ClassID_MonoScript, 0, nullptr, kCreateObjectDefault));
    notLookedUp->Init("PlainCycle", "QueltTests", "QueltTestScripts.dll");
    const Case cases[] = {
        {nullptr, "The referenced script on this Behaviour is missing!", kScriptNotLookedUp},
        {MakeScript("NoSuchClass"),
         "The class defined in script file named 'NoSuchClass' does not match the file name!",
         kScriptClassNotFound},
        {MakeScript("NotABehaviour"),
         "The class defined in the script is not derived from MonoBehaviour or ScriptableObject!",
         kScriptWrongKind},
        {MakeScript("AbstractBehaviour"),
         "The class in script file named 'AbstractBehaviour' is abstract. Change script to be not abstract!",
         kScriptClassAbstract},
        {notLookedUp, "The class in script file named 'PlainCycle' is not yet initialized!",
         kScriptNotLookedUp},
    };
    for (const Case& c : cases)
    {
        // A new capture for each case keeps Find from matching the warning of an earlier one.
        LogEntryCapture log;
        MonoBehaviour* behaviour = MakeBehaviour(c.script, kAwakenLoadedFromFile);
        const CapturedLogEntry* entry = log.Find(c.warning);
        // Has to be an ASSERT, since the next checks read through the pointer.
        ASSERT_NE(entry, nullptr) << c.warning;
        EXPECT_EQ(entry->mode, kLogModeWarning);
        EXPECT_EQ(entry->contextInstanceID, behaviour->GetInstanceID());
        EXPECT_EQ(behaviour->GetInstance(), nullptr);
        EXPECT_EQ(behaviour->GetScriptState(), c.state);
        Frame();
        // The behaviours of earlier cases have not been deleted, so the zero speaks for them as
        // well.
        EXPECT_EQ(GetBehaviourManager().GetBehaviourCount(), 0u);
    }
    Take();
}

// Arguments are converted to what the script method takes, and an object of the wrong type stops
// the call with an error instead of reaching the script.
TEST_F(BehaviourLifeCycle, MessagesReachTheScriptWithTheirArgument)
{
    MonoBehaviour* pause = MakeBehaviour(MakeScript("PauseWithBool"), kAwakenFromScriptOrClone);
    pause->SendMessageToComponents(kOnApplicationPause, MessageData::Bool(true));
    pause->SendMessageToComponents(kOnLevelWasLoaded, MessageData::Int(3));
    EXPECT_EQ(Take(), "PauseWithBool.OnApplicationPause(True) PauseWithBool.OnLevelWasLoaded(3)");
    // Answers by what the object's scripts implement, without sending anything: PauseWithBool has
    // OnLevelWasLoaded but no OnTestAlways.
    EXPECT_TRUE(pause->GetGameObject().WillHandleMessage(kOnLevelWasLoaded));
    EXPECT_FALSE(pause->GetGameObject().WillHandleMessage(kOnTestAlways));

    MonoBehaviour* taker = MakeBehaviour(MakeScript("MessageTaker"), kAwakenFromScriptOrClone);
    MonoObject* dog = NewTestObject("Dog");
    taker->SendMessageToComponents(kOnTestValue, MessageData::Pointer(dog, kMessageArgManagedObject));
    // A null object is a valid argument and passes the type check; the script sees it as null.
    taker->SendMessageToComponents(kOnTestValue, MessageData::Pointer(nullptr, kMessageArgManagedObject));
    EXPECT_EQ(Take(), "MessageTaker.OnTestValue(dog) MessageTaker.OnTestValue(null)");

    LogEntryCapture log;
    // A string stands for an object of an unrelated class. The method expects an Animal, so the
    // call is refused and the script logs nothing.
    MonoObject* unrelated = reinterpret_cast<MonoObject*>(CreateMonoString("not an animal"));
    taker->SendMessageToComponents(kOnTestValue, MessageData::Pointer(unrelated, kMessageArgManagedObject));
    EXPECT_EQ(Take(), "");
    const CapturedLogEntry* entry = log.Find(
        "OnTestValue couldn't be called because the expected parameter String doesn't match Animal.");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->mode, kLogModeError);
    EXPECT_EQ(entry->contextInstanceID, taker->GetInstanceID());
}

// Sends the same two messages around a change of the enabled state. MessageTaker logs nothing for
// being disabled or enabled itself, so the logs hold messages alone.
TEST_F(BehaviourLifeCycle, ADisabledBehaviourGetsOnlyMessagesWithoutTheEnabledOption)
{
    MonoBehaviour* taker = MakeBehaviour(MakeScript("MessageTaker"), kAwakenFromScriptOrClone);
    taker->SetEnabled(false);
    taker->SendMessageToComponents(kOnTestWhileEnabled, MessageData::Empty());
    taker->SendMessageToComponents(kOnTestAlways, MessageData::Empty());
    EXPECT_EQ(Take(), "MessageTaker.OnTestAlways");
    taker->SetEnabled(true);
    taker->SendMessageToComponents(kOnTestWhileEnabled, MessageData::Empty());
    EXPECT_EQ(Take(), "MessageTaker.OnTestWhileEnabled");
}

TEST_F(BehaviourLifeCycle, CallMethodByNameFindsParameterlessMethodsOfBases)
{
    MonoBehaviour* derived = MakeBehaviour(MakeScript("DerivedWithUpdate"), kAwakenFromScriptOrClone);
    // The result tells whether a method of that name was found, and a missing method is no failure
    // beyond returning false.
    EXPECT_TRUE(derived->CallMethodByName("Ping"));
    EXPECT_FALSE(derived->CallMethodByName("NoSuchMethod"));
    Frame();
    // The derived Update hides the base's.
    EXPECT_EQ(Take(), "DerivedWithUpdate.Ping DerivedWithUpdate.DerivedUpdate");
}

// Each reload drops every script instance and wrapper, rebuilds the scripts'
// caches and gives the behaviours new instances: after a second reload the
// behaviour runs what its script names then.
TEST_F(BehaviourLifeCycle, EveryAssemblyReloadRebuildsScriptsAndBehaviours)
{
    MonoScript* script = MakeScript("PlainCycle");
    MonoBehaviour* behaviour = MakeBehaviour(script, kAwakenFromScriptOrClone);
    GameObject& gameObject = behaviour->GetGameObject();
    Frame();
    EXPECT_EQ(Take(), "PlainCycle.Awake PlainCycle.Start PlainCycle.Update");
    MonoManager& manager = *ScriptingTestRuntime::Manager();
    // Captures the log and the console for the length of one reload, so its output stays out of
    // the test run. The result is checked in here, which covers both reloads.
    const auto reload = [&manager]
    {
        LogEntryCapture log;
        ConsoleCapture quiet;
        EXPECT_EQ(manager.LoadAssemblies(), kReloadAssembliesSucceeded);
    };

    // Kept to compare addresses after the reload; neither old pointer is dereferenced again.
    MonoObject* before = behaviour->GetInstance();
    MonoObject* wrapper = ObjectToMonoObject(&gameObject);
    reload();
    ASSERT_NE(behaviour->GetInstance(), nullptr);
    EXPECT_NE(behaviour->GetInstance(), before) << "a new instance";
    EXPECT_NE(ObjectToMonoObject(&gameObject), wrapper) << "the old wrapper was detached";
    Frame();
    // The new instance goes on where the old one was: Awake and Start are not run a second time.
    EXPECT_EQ(Take(), "PlainCycle.Update");

    // The script names another class before the second reload.
    script->Init("DerivedWithUpdate", "QueltTests", "QueltTestScripts.dll");
    reload();
    // TestClass is called after the reload, so the comparison is with the class as it is now
    // loaded, not with one from before.
    EXPECT_EQ(behaviour->GetClass(), TestClass("DerivedWithUpdate"));
    Frame();
    EXPECT_EQ(Take(), "DerivedWithUpdate.DerivedUpdate");
    EXPECT_TRUE(behaviour->CallMethodByName("Ping"));
    EXPECT_EQ(Take(), "DerivedWithUpdate.Ping");
}

// Switch answers with the value it read and the value it read back after setting, as in
// True>False. The second call starts from False, which shows that the first value was kept between
// calls, and the native getter has to agree each time.
TEST_F(BehaviourLifeCycle, ScriptsReadBackUseGUILayout)
{
    MonoBehaviour* behaviour = MakeBehaviour(MakeScript("LayoutSwitch"), kAwakenFromScriptOrClone);
    EXPECT_EQ(Text(CallMonoMethodByName(behaviour->GetInstance(), "Switch",
                                        Box(mono_get_boolean_class(), MonoBoolean(0)))),
              "True>False");
    EXPECT_FALSE(behaviour->GetUseGUILayout());
    EXPECT_EQ(Text(CallMonoMethodByName(behaviour->GetInstance(), "Switch",
                                        Box(mono_get_boolean_class(), MonoBoolean(1)))),
              "False>True");
    EXPECT_TRUE(behaviour->GetUseGUILayout());
}

// The search compares classes rather than script objects, and it accepts a behaviour whose class
// derives from the script's class.
TEST_F(BehaviourLifeCycle, AScriptBehaviourIsFoundByItsScriptOrABaseOfIt)
{
    MonoScript* derivedScript = MakeScript("DerivedWithUpdate");
    MonoBehaviour* derived = MakeBehaviour(derivedScript, kAwakenFromScriptOrClone);
    GameObject& gameObject = derived->GetGameObject();
    // Built by hand because it has to sit on the same game object as the first behaviour, after
    // it.
    auto* taker = static_cast<MonoBehaviour*>(
        Object::CreateByClassID(ClassID_MonoBehaviour, 0, nullptr, kCreateObjectDefault));
    gameObject.AddComponentInternal(*taker);
    taker->SetupScript(MakeScript("MessageTaker"));
    taker->Awaken(kAwakenFromScriptOrClone);

    struct Case
    {
        const char* name;
        // Typed as Object because one case passes a game object, which has to find nothing instead
        // of being taken for a script.
        Object* script;
        Component* found;
    };
    // The second DerivedWithUpdate script is a different object with the same class, yet it finds
    // the behaviour. The MessageTaker case makes the search pass over the first behaviour, which
    // does not match, and go on to the next.
    const Case cases[] = {
        {"its own script", derivedScript, derived},
        {"another script of the same class", MakeScript("DerivedWithUpdate"), derived},
        {"a script of a base class", MakeScript("BaseWithUpdate"), derived},
        {"a script after another behaviour", MakeScript("MessageTaker"), taker},
        {"a script no behaviour runs", MakeScript("OnlyStart"), nullptr},
        {"an object that is no script", &gameObject, nullptr},
        {"no script", nullptr, nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gameObject.QueryComponentByClassIDOrScript(ClassID_MonoBehaviour, c.script), c.found)
            << c.name;
    // For a class other than MonoBehaviour the script has no influence: the Transform is found as
    // if none had been given.
    EXPECT_EQ(gameObject.QueryComponentByClassIDOrScript(ClassID_Transform, derivedScript),
              gameObject.QueryComponentByClassID(ClassID_Transform));
}

// A plain `new` in a script still gets a native object when the manager lists a script for the
// class. Without one, the managed object is returned unbound.
TEST_F(BehaviourLifeCycle, NewOnAScriptObjectBindsANativeObjectWhenItHasAScript)
{
    MonoScript* script = MakeScript("SavedSettings");
    // Lists SavedSettings alone, so UnlistedSettings in the second half has no script to be found.
    ScriptingTestRuntime::Manager()->SetScripts({MonoScriptReference{script->GetInstanceID()}});

    LogEntryCapture log;
    MonoObject* made = CallStaticMonoMethodNoOut(TestMethod("SavedSettings", "Make"), nullptr);
    ASSERT_NE(made, nullptr);
    ASSERT_NE(
        log.Find("QueltTests.SavedSettings must be instantiated using the ScriptableObject.CreateInstance "
                 "method instead of new SavedSettings."),
        nullptr);
    auto* native = dynamic_object_cast<MonoBehaviour>(MonoObjectToObjectOrNull(made));
    ASSERT_NE(native, nullptr);
    EXPECT_EQ(native->GetScript(), script);
    // Checks the link in both directions: the native object was reached from the managed one and
    // has to point back to the very same object, not to a second instance.
    EXPECT_EQ(native->GetInstance(), made);
    // A script object gets OnEnable before Awake, the reverse of what FullCycle logs as a
    // behaviour on a game object.
    EXPECT_EQ(Take(), "SavedSettings.OnEnable SavedSettings.Awake");
    DeleteObject(native);
    // Unlike a plain behaviour, a script object does get OnDestroy, after OnDisable.
    EXPECT_EQ(Take(), "SavedSettings.OnDisable SavedSettings.OnDestroy");

    log.Clear();
    MonoObject* unlisted = CallStaticMonoMethodNoOut(TestMethod("UnlistedSettings", "Make"), nullptr);
    ASSERT_NE(unlisted, nullptr);
    // The ID of 0 shows that no native object was bound, although `new` itself returned an object.
    EXPECT_EQ(GetInstanceIDOfMonoWrapper(unlisted), 0);
    const CapturedLogEntry* entry = log.Find(
        "Instance of UnlistedSettings couldn't be created because there is no script with that name.");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->mode, kLogModeError);
}

TEST_F(BehaviourLifeCycle, FindingAScriptForAClassDropsReferencesThatNoLongerResolve)
{
    // The script with the lowest instance ID goes, so every search passes
    // its reference first.
    std::vector<MonoScript*> scripts = {MakeScript("SavedSettings"), MakeScript("PauseWithBool"),
                                        MakeScript("FullCycle")};
    std::sort(scripts.begin(), scripts.end(),
              [](MonoScript* a, MonoScript* b) { return a->GetInstanceID() < b->GetInstanceID(); });
    // The class and the instance ID are read before the deletion, since the script cannot be asked
    // afterwards.
    MonoClass* goneClass = scripts[0]->GetClass();
    const MonoScriptReference gone{scripts[0]->GetInstanceID()};
    DeleteObject(scripts[0]);
    const MonoScriptReference live[] = {{scripts[1]->GetInstanceID()}, {scripts[2]->GetInstanceID()}};

    MonoManager& manager = *ScriptingTestRuntime::Manager();
    struct Case
    {
        MonoClass* klass;
        MonoScript* found;
    };
    const Case cases[] = {
        {scripts[1]->GetClass(), scripts[1]}, {scripts[2]->GetClass(), scripts[2]}, {goneClass, nullptr}};
    for (const Case& c : cases)
    {
        // Set again for each case, because the search before it removed the dead reference.
        manager.SetScripts({gone, live[0], live[1]});
        // Clears the flag after the setup, so a dirty manager below can come from the search
        // alone.
        manager.ClearDirty();
        EXPECT_EQ(manager.FindScriptForClass(c.klass), c.found);
        EXPECT_EQ(manager.GetScripts(), (std::set<MonoScriptReference>{live[0], live[1]}))
            << "the reference to the deleted script goes, the others stay";
        EXPECT_TRUE(manager.IsDirty());
    }
    // Nothing to drop: the manager stays clean.
    manager.ClearDirty();
    // The last case has already removed the dead reference, so this search fails without changing
    // the list.
    EXPECT_EQ(manager.FindScriptForClass(goneClass), nullptr);
    EXPECT_FALSE(manager.IsDirty());
}

// The same class as in the test of `new`, but the native object comes first and makes its own
// managed instance, so the warning meant for scripts must not appear.
TEST_F(BehaviourLifeCycle, TheEngineMakesScriptObjectsWithoutTheNewWarning)
{
    MonoScript* script = MakeScript("SavedSettings");
    LogEntryCapture log;
    auto* native = static_cast<MonoBehaviour*>(
        Object::CreateByClassID(ClassID_MonoBehaviour, 0, nullptr, kCreateObjectDefault));
    native->SetupScript(script);
    native->Awaken(kAwakenFromCode);
    EXPECT_EQ(log.Find("must be instantiated"), nullptr);
    ASSERT_NE(native->GetInstance(), nullptr);
    EXPECT_EQ(Take(), "SavedSettings.OnEnable SavedSettings.Awake");
    // Destroying the script drops the instances of its behaviours first.
    DeleteObject(script);
    // The behaviour outlives its script as a native object, just without an instance.
    EXPECT_EQ(native->GetInstance(), nullptr);
    DeleteObject(native);
    // Neither deletion reaches the script: with the instance dropped first, there is no OnDisable
    // or OnDestroy as there is when the script still exists.
    EXPECT_EQ(Take(), "");
}
} // namespace
