#include "PlatformDependent/iPhonePlayer/ScriptMessageDelivery.h"
#include "PlatformDependent/iPhonePlayer/SendMessageQueue.h"
#include "Runtime/BaseClasses/ComponentRequirement.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Mono/MonoObjectBinding.h"
#include "Runtime/Mono/ScriptOperations.h"
#include "Tests/Runtime/Mono/SteppedScriptFixture.h"
#include "Tests/TestSupport/ConsoleCapture.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace
{
class ScriptOperationTest : public SteppedScriptTest
{
protected:
    static MonoBehaviour* AddScript(GameObject& gameObject, const char* className)
    {
        auto* behaviour = static_cast<MonoBehaviour*>(
            Object::CreateByClassID(ClassID_MonoBehaviour, 0, nullptr, kCreateObjectDefault));
        gameObject.AddComponentInternal(*behaviour);
        behaviour->SetupScript(MakeScript(className));
        behaviour->Awaken(kAwakenFromScriptOrClone);
        gameObject.SetSupportedMessagesDirty();
        return behaviour;
    }

    // A game object with a transform and the scripts, under parent when given.
    static GameObject* MakeObject(const char* name, std::initializer_list<const char*> scripts,
                                  GameObject* parent = nullptr)
    {
        GameObject* gameObject = CreateGameObject(name, {ClassID_Transform});
        if (parent != nullptr)
            gameObject->QueryComponent<Transform>()->SetParentInternal(parent->QueryComponent<Transform>());
        for (const char* script : scripts)
            AddScript(*gameObject, script);
        return gameObject;
    }

    static std::string CallText(MonoBehaviour* behaviour, const char* method, MonoObject* argument = nullptr)
    {
        return Text(Call(behaviour, method, argument));
    }
};
} // namespace

TEST_F(ScriptOperationTest, InvokeRunsByNameInTheNextPassAndCancelTakesOnlyThatName)
{
    MonoBehaviour* invoker = MakeObject("Invoker", {"Invoker"})->QueryComponent<MonoBehaviour>();
    Call(invoker, "Schedule", Str("Ping"));
    EXPECT_EQ(Take(), "") << "not before the next pass";
    EXPECT_EQ(Step(), "Invoker.Ping");

    Call(invoker, "Schedule", Str("Ping"));
    ScheduleInvoke(*invoker, "Pong", 0.5f, 0.0f);
    ScheduleInvoke(*invoker, "Ping", 0.5f, 0.0f);
    ScheduleInvoke(*invoker, "NoSuchMethod", 0.0f, 0.0f);
    Call(invoker, "Cancel", Str("Ping"));
    Call(invoker, "Cancel", Str("ping"));
    EXPECT_EQ(Step(), "");
    EXPECT_EQ(Step(), "Invoker.Pong");
    EXPECT_EQ(Step(), "");
    EXPECT_EQ(GetDelayedCallManager().GetCallCount(), 0u);

    // A method that returns an enumerator runs as a coroutine.
    ScheduleInvoke(*invoker, "Later", 0.0f, 0.0f);
    EXPECT_EQ(Step(), "Invoker.Later.begin");
    EXPECT_EQ(Step(), "Invoker.Later.end");
}

TEST_F(ScriptOperationTest, TheRepeatRateIsZeroOrAboveATenThousandthOfAMillisecond)
{
    MonoBehaviour* invoker = MakeObject("Invoker", {"Invoker"})->QueryComponent<MonoBehaviour>();
    struct Row
    {
        float rate;
        bool accepted;
    };
    const Row rows[] = {{0.0f, true}, {0.5f, true}, {0.00002f, true}, {0.00001f, false}, {-1.0f, false}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.rate);
        EXPECT_EQ(IsValidInvokeRepeatRate(row.rate), row.accepted);
        LogEntryCapture log;
        ConsoleCapture quiet;
        const std::size_t before = GetDelayedCallManager().GetCallCount();
        ScheduleInvoke(*invoker, "Ping", 10.0f, row.rate);
        EXPECT_EQ(GetDelayedCallManager().GetCallCount(), before + (row.accepted ? 1 : 0));
        EXPECT_EQ(log.Find("Invoke repeat rate has to be larger than 0.00001F)") != nullptr, !row.accepted);
    }
    CancelInvoke(*invoker, "Ping");
    EXPECT_EQ(GetDelayedCallManager().GetCallCount(), 0u);

    ScheduleInvoke(*invoker, "Pong", 0.25f, 0.5f);
    std::string log;
    for (int frame = 0; frame < 4; ++frame)
        log += Step() + "|";
    EXPECT_EQ(log, "Invoker.Pong||Invoker.Pong||");
}

TEST_F(ScriptOperationTest, DestroyWithoutDelayStopsTheScriptsOfTheObjectAndItsChildrenOnly)
{
    GameObject* parent = MakeObject("Parent", {"Ticker"});
    GameObject* child = MakeObject("Child", {"Ticker"}, parent);
    GameObject* grandchild = MakeObject("Grandchild", {"Ticker"}, child);
    MonoBehaviour* caller = MakeObject("Caller", {"ObjectCalls"})->QueryComponent<MonoBehaviour>();
    EXPECT_EQ(Step(), "Ticker.Parent Ticker.Child Ticker.Grandchild");
    const int ids[] = {parent->GetInstanceID(), child->GetInstanceID(), grandchild->GetInstanceID()};

    Call(caller, "DestroyNow", ObjectToMonoObject(parent));
    EXPECT_EQ(Take(), "Ticker.Parent.OnDisable Ticker.Child.OnDisable");
    EXPECT_TRUE(grandchild->QueryComponent<MonoBehaviour>()->GetEnabled());
    EXPECT_NE(Object::FindByInstanceID(ids[0]), nullptr) << "destroyed later in the frame";
    // The rest of this frame's Update pass.
    GetBehaviourManager().Update();
    EXPECT_EQ(Take(), "Ticker.Grandchild");
    Step();
    for (int id : ids)
        EXPECT_EQ(Object::FindByInstanceID(id), nullptr);

    // A null object and an ID that names nothing change nothing.
    Call(caller, "DestroyNow", nullptr);
    DestroyObjectFromScript(ids[0], 0.0f);
    EXPECT_EQ(Step(), "");
}

TEST_F(ScriptOperationTest, DestroyWithADelayRemovesAComponentWhenDue)
{
    GameObject* target = MakeObject("Target", {"Ticker"});
    MonoBehaviour* caller = MakeObject("Caller", {"ObjectCalls"})->QueryComponent<MonoBehaviour>();
    MonoBehaviour* ticker = target->QueryComponent<MonoBehaviour>();
    Call(caller, "DestroyHalfASecondLater", ObjectToMonoObject(ticker));
    EXPECT_EQ(Step(), "Ticker.Target") << "enabled until it goes";
    EXPECT_EQ(Step(), "Ticker.Target Ticker.Target.OnDisable");
    EXPECT_EQ(Step(), "");
    EXPECT_EQ(target->GetComponentCount(), 1);
}

TEST_F(ScriptOperationTest, AComponentThatAnotherNeedsIsKeptWithTheReason)
{
    // The requirement table of the classes registered now.
    CleanupComponentRequirementTables();
    GameObject* target = CreateGameObject("Needy", {ClassID_Transform, ClassID_Camera});
    LogEntryCapture log;
    ConsoleCapture quiet;
    DestroyObjectFromScript(target->QueryComponent<Transform>()->GetInstanceID(), 0.0f);
    Step();
    const CapturedLogEntry* entry =
        log.Find("Can't remove component.\nCan't remove Transform because Camera depends on it");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->mode, kLogModeLog);
    EXPECT_EQ(entry->contextInstanceID, target->QueryComponent<Transform>()->GetInstanceID());
    EXPECT_EQ(target->GetComponentCount(), 2);
    CleanupComponentRequirementTables();
}

TEST_F(ScriptOperationTest, FindObjectsOfTypeTakesActiveSceneObjectsOfTheScriptClassInIDOrder)
{
    MonoBehaviour* caller = MakeObject("Caller", {"ObjectCalls"})->QueryComponent<MonoBehaviour>();
    std::vector<GameObject*> found = {MakeObject("B", {"Findable"}), MakeObject("A", {"FindableDerived"}),
                                      MakeObject("C", {"Findable", "Unfindable"})};
    MakeObject("Other", {"Unfindable"});
    MakeObject("Inactive", {"Findable"})->Deactivate(kDeactivateOrdinary);
    MakeObject("Hidden", {"Findable"})->QueryComponent<MonoBehaviour>()->SetHiddenFromScriptSearch(true);
    MakeObject("HiddenObject", {})->SetHiddenFromScriptSearch(true);

    std::sort(found.begin(), found.end(),
              [](GameObject* a, GameObject* b)
              {
                  return a->QueryComponent<MonoBehaviour>()->GetInstanceID() <
                         b->QueryComponent<MonoBehaviour>()->GetInstanceID();
              });
    std::string expected = "Findable:";
    for (GameObject* gameObject : found)
        expected += std::string(" ") + gameObject->GetName();
    EXPECT_EQ(CallText(caller, "FindFindables"), expected);

    const std::string gameObjects = CallText(caller, "FindGameObjects");
    EXPECT_EQ(gameObjects.rfind("GameObject:", 0), 0u) << gameObjects;
    EXPECT_NE(gameObjects.find(" Other"), std::string::npos);
    EXPECT_EQ(gameObjects.find("Inactive"), std::string::npos);
    EXPECT_EQ(gameObjects.find("HiddenObject"), std::string::npos);

    // Mode 2 also finds the hidden ones.
    MonoArray* all =
        FindAllObjectsOfType(MonoClassToTypeObject(TestClass("Findable")), kFindObjectsIncludingHidden);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(mono_array_length(all), 5u);

    LogEntryCapture log;
    ConsoleCapture quiet;
    EXPECT_EQ(CallText(caller, "FindNonObjects"), "null");
    EXPECT_NE(log.Find("FindAllObjectsOfType: The type has to be derived from Object. Type is String."),
              nullptr);
    EXPECT_EQ(FindAllObjectsOfType(nullptr, kFindObjectsInScene), nullptr);
    EXPECT_NE(log.Find("FindAllObjectsOfType: Invalid Type"), nullptr);
}

TEST_F(ScriptOperationTest, FindObjectsOfTypeGathersMoreThanTheStackBufferHolds)
{
    for (int i = 0; i < 600; ++i)
        MakeObject("Many", {"Findable"});
    MonoArray* all = FindAllObjectsOfType(MonoClassToTypeObject(TestClass("Findable")), kFindObjectsInScene);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(mono_array_length(all), 600u);
}

TEST_F(ScriptOperationTest, GetComponentOfATypeIsNullForAnotherType)
{
    MonoBehaviour* calls =
        MakeObject("Holder", {"ObjectCalls", "FindableDerived"})->QueryComponent<MonoBehaviour>();
    // Findable and the interface find the derived script; no Unfindable, no
    // rigidbody.
    EXPECT_EQ(CallText(calls, "Components"),
              "FindableDerived FindableDerived null Transform null ObjectCalls");
}

TEST_F(ScriptOperationTest, SendMessageReachesTheScriptsOfAnActiveGameObjectOnly)
{
    GameObject* receiver = MakeObject("Receiver", {"MessageReceiver", "Ticker"});
    EXPECT_TRUE(SendMessageToMonoBehaviours(*receiver, "OnNumber", Int(7)));
    EXPECT_FALSE(SendMessageToMonoBehaviours(*receiver, "NoSuchMethod", nullptr));
    EXPECT_TRUE(SendMessageToMonoBehaviours(*receiver, "OnLater", nullptr));
    EXPECT_EQ(Take(), "MessageReceiver.OnNumber(7) MessageReceiver.OnLater.begin");
    EXPECT_EQ(StepUntil("OnLater.end", 4), 2);

    receiver->Deactivate(kDeactivateOrdinary);
    Take();
    EXPECT_FALSE(SendMessageToMonoBehaviours(*receiver, "OnNumber", Int(8)));
    EXPECT_EQ(Take(), "");
}

TEST_F(ScriptOperationTest, AMessageNumberOfAnotherKindIsConvertedForANumericParameter)
{
    GameObject* receiver = MakeObject("Receiver", {"MessageReceiver"});
    const auto single = [](float value) { return Box(mono_get_single_class(), value); };
    const auto real = [](double value) { return Box(mono_get_double_class(), value); };
    struct Row
    {
        const char* method;
        MonoObject* argument;
        const char* received; // empty: refused with a reported error
    };
    const Row rows[] = {
        // Into an int: truncated towards zero.
        {"OnNumber", single(2.9f), "MessageReceiver.OnNumber(2)"},
        {"OnNumber", single(-2.9f), "MessageReceiver.OnNumber(-2)"},
        {"OnNumber", real(7.99), "MessageReceiver.OnNumber(7)"},
        {"OnNumber", real(-2147483648.5), "MessageReceiver.OnNumber(-2147483648)"},
        {"OnSingle", Int(3), "MessageReceiver.OnSingle(3)"},
        {"OnSingle", real(0.1), "MessageReceiver.OnSingle(0.1)"},
        {"OnDouble", Int(-4), "MessageReceiver.OnDouble(-4)"},
        {"OnDouble", single(0.25f), "MessageReceiver.OnDouble(0.25)"},
        // The same kind passes as it is.
        {"OnSingle", single(1.5f), "MessageReceiver.OnSingle(1.5)"},
        // No int holds these, and a string is no number.
        {"OnNumber", real(3e9), ""},
        {"OnNumber", single(std::numeric_limits<float>::quiet_NaN()), ""},
        {"OnDouble", Str("4"), ""},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::string(row.method) + " " + row.received);
        LogEntryCapture log;
        ConsoleCapture quiet;
        EXPECT_TRUE(SendMessageToMonoBehaviours(*receiver, row.method, row.argument));
        EXPECT_EQ(Take(), row.received);
        EXPECT_EQ(log.Entries().empty(), std::string(row.received) != "");
    }
}

TEST_F(ScriptOperationTest, PluginMessagesArriveThroughTheBehavioursOfTheNamedObject)
{
    MakeObject("Receiver", {"MessageReceiver"});
    MakeObject("Quiet", {"Ticker"});
    SetScriptMessageReceiver(&GetBehaviourMessageReceiver());
    QueueScriptMessage("/Receiver", "OnPlugin", "hello");
    QueueScriptMessage("/Quiet", "OnPlugin", "nobody");
    QueueScriptMessage("/Missing", "OnPlugin", "lost");
    ConsoleCapture console;
    SendMessage();
    SetScriptMessageReceiver(nullptr);
    EXPECT_EQ(Take(), "MessageReceiver.OnPlugin(hello)");
    EXPECT_NE(
        console.Text().find("SendMessage: object /Quiet does not have receiver for function OnPlugin!\n"),
        std::string::npos);
    EXPECT_NE(console.Text().find("SendMessage: object /Missing not found!\n"), std::string::npos);
}
