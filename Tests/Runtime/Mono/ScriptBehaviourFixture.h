#pragma once
// Scripts and script behaviours over the test scripts
// (Tests/Runtime/Mono/Scripts/BehaviourScripts.cs): the engine's classes in a
// registry of their own, the script behaviour's message handler, and the
// managers a behaviour joins, all put back when the test ends.

#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/GameCode/BehaviourManager.h"
#include "Runtime/GameCode/DelayedCallManager.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoMethodCall.h"
#include "Runtime/Mono/MonoObjectBinding.h"
#include "Tests/TestSupport/LoadedObjectsScope.h"
#include "Tests/TestSupport/LogEntryCapture.h"
#include "Tests/TestSupport/ScopedEngineClasses.h"
#include "Tests/TestSupport/ScriptingTestFixture.h"

#include <optional>

// "QueltTests.TestHooks::SetEnabled": a script enables or disables a
// behaviour.
inline void TestHooks_SetEnabled(MonoObject* behaviour, MonoBoolean enabled)
{
    if (auto* native = dynamic_object_cast<MonoBehaviour>(MonoObjectToObjectOrNull(behaviour)))
        native->SetEnabled(enabled != 0);
}

class ScriptBehaviourTest : public ScriptingTest
{
protected:
    static constexpr int kManagerSlots[] = {kManagerDelayedCallManager, kManagerBehaviourManager,
                                            kManagerFixedBehaviourManager, kManagerLateBehaviourManager};

    void SetUp() override
    {
        ScriptingTest::SetUp();
        mono_add_internal_call("QueltTests.TestHooks::SetEnabled",
                               reinterpret_cast<void*>(&TestHooks_SetEnabled));
        classes.emplace();
        MonoBehaviour::PostInitializeClass();
        GameObject::InitializeMessageHandlers();
        objects.emplace();
        for (std::size_t i = 0; i < std::size(kManagerSlots); ++i)
            savedManagers[i] = GetManagerPtrFromTable(kManagerSlots[i]);
        SetManagerPtrInTable(kManagerDelayedCallManager, CreateObjectFromCode<DelayedCallManager>());
        SetManagerPtrInTable(kManagerBehaviourManager, CreateObjectFromCode<BehaviourManager>());
        SetManagerPtrInTable(kManagerFixedBehaviourManager, CreateObjectFromCode<FixedBehaviourManager>());
        SetManagerPtrInTable(kManagerLateBehaviourManager, CreateObjectFromCode<LateBehaviourManager>());
        Take();
    }

    void TearDown() override
    {
        objects.reset();
        for (std::size_t i = 0; i < std::size(kManagerSlots); ++i)
            SetManagerPtrInTable(kManagerSlots[i], savedManagers[i]);
        ScriptingTestRuntime::Manager()->SetScripts({});
        Take();
        classes.reset();
    }

    // A script of a test class, built.
    static MonoScript* MakeScript(const char* className, bool editorScript = false)
    {
        auto* script = CreateObjectFromCode<MonoScript>();
        script->Init(className, "QueltTests", "QueltTestScripts.dll", editorScript);
        script->SetName(className);
        script->Rebuild();
        return script;
    }

    // A behaviour of the script on a new active game object, awakened with
    // the mode (loaded with a scene: kAwakenLoadedFromFile; from script:
    // kAwakenFromScriptOrClone).
    static MonoBehaviour* MakeBehaviour(MonoScript* script, AwakenMode mode)
    {
        GameObject* gameObject =
            CreateGameObject(script ? script->GetName() : "NoScript", {ClassID_Transform});
        auto* behaviour = static_cast<MonoBehaviour*>(
            Object::CreateByClassID(ClassID_MonoBehaviour, 0, nullptr, kCreateObjectDefault));
        gameObject->AddComponentInternal(*behaviour);
        behaviour->SetupScript(script);
        behaviour->Awaken(mode);
        gameObject->SetSupportedMessagesDirty();
        return behaviour;
    }

    // Sets a field of the behaviour's script instance.
    static void SetField(MonoBehaviour* behaviour, const char* name, void* value)
    {
        MonoObject* instance = behaviour->GetInstance();
        MonoClassField* field = mono_class_get_field_from_name(mono_object_get_class(instance), name);
        ASSERT_NE(field, nullptr) << name;
        mono_field_set_value(instance, field, value);
    }

    // The player loop's script steps of one frame.
    static void Frame()
    {
        GetDelayedCallManager().Update(kRunStartupFrame);
        GetFixedBehaviourManager().Update();
        GetDelayedCallManager().Update(kRunFixedFrameRate);
        GetBehaviourManager().Update();
        GetDelayedCallManager().Update(kRunDynamicFrameRate);
        GetLateBehaviourManager().Update();
    }

    // What the scripts logged since the last Take.
    static std::string Take()
    {
        return Text(CallStaticMonoMethodNoOut(TestMethod("LifeLog", "Take"), nullptr));
    }

    std::optional<ScopedEngineClasses> classes;
    std::optional<LoadedObjectsScope> objects;
    GameManager* savedManagers[std::size(kManagerSlots)] = {};
};
