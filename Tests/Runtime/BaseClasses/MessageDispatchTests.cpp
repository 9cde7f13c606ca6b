/*
 * Checks how a message sent to a game object finds the components that handle it, and what happens
 * when handlers change the list or the scene during the send. The fixture registers three
 * component classes and ties handlers to class IDs: one class has a handler per message, another a
 * general handler with a matching query. The handlers write to a shared log, and the tests compare
 * it with the exact sequence expected. Later tests cover the mask of supported messages, the
 * broadcast to all active game objects and the notice sent when a component is removed.
 */
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/PersistentObjectProvider.h"
#include "Tests/TestSupport/ScopedClassRegistry.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace
{
// Handlers are registered under these IDs, not under the C++ types, so each must belong to one
// class only.
constexpr int ClassID_ListeningRenderer = 181;
constexpr int ClassID_FakeScript = 182;
constexpr int ClassID_MaskSource = 183;

// One log for all components, so the order across different objects can be compared. SetUp clears
// it last; tests clear it again where setup steps may have logged something.
std::vector<std::string> gReceived;

// Handles the transform and layer messages itself; runs an optional action
// from its handler (to change the list or the scene mid-send).
class ListeningRenderer : public Component
{
    // Goes with IMPLEMENT_CLASS further down and with the RegisterClass call in SetUp; a new test
    // class needs all three.
    REGISTER_DERIVED_CLASS(ListeningRenderer, Component)
public:
    ListeningRenderer(BaseAllocator* allocator, ObjectCreationMode mode) : Component(allocator, mode) {}
    // Logs before running the action, so messages that the action sets off appear after the line
    // of the message that caused them.
    void TransformChanged(int mask)
    {
        gReceived.push_back(tag + ".OnTransformChanged " + std::to_string(mask));
        if (action)
            action();
    }
    void LayersChanged() { gReceived.push_back(tag + ".OnLayersChanged"); }
    // Notes whether the leaving component still belongs to the same game object when the message
    // arrives. Sent after the detaching, the message would find a null owner there and the suffix
    // would be missing from the other components' lines.
    void DidRemoveComponent(Component* leaving)
    {
        gReceived.push_back(tag + ".OnDidRemoveComponent " + std::string(leaving->GetClassName()) +
                            (leaving->GetGameObjectPtr() == GetGameObjectPtr() ? " (still listed)" : ""));
    }
    void LevelWasLoaded(int level)
    {
        gReceived.push_back(tag + ".OnLevelWasLoaded " + std::to_string(level));
        if (action)
            action();
    }

    std::string tag;
    // Empty unless a test sets it, hence the check before each call. It runs on every transform or
    // level message, not just the first.
    std::function<void()> action;
};

// Stands in for a script behaviour: a general handler, and the set of
// message names its script implements.
class FakeScript : public Component
{
    REGISTER_DERIVED_CLASS(FakeScript, Component)
public:
    FakeScript(BaseAllocator* allocator, ObjectCreationMode mode) : Component(allocator, mode) {}
    std::string tag;
    // Full message names such as "OnLevelWasLoaded". Both the general handler and the query look
    // names up here, so the two cannot disagree.
    std::set<std::string> implemented;
};

// Adds the transform bit when some component will handle "OnTransformChanged".
class MaskSource : public Component
{
    REGISTER_DERIVED_CLASS(MaskSource, Component)
public:
    MaskSource(BaseAllocator* allocator, ObjectCreationMode mode) : Component(allocator, mode) {}
    // The answer depends on the other components of the game object, so it can change whenever one
    // is added or removed. Without a game object it is 0.
    std::uint32_t GetSupportedMessages() override
    {
        GameObject* go = GetGameObjectPtr();
        return go != nullptr && go->WillHandleMessage(kOnTransformChanged) ? kSupportsTransformChanged : 0u;
    }
    // Logs the new mask, which lets a test see both that the change was announced and where it
    // fell among the other messages.
    void SupportedMessagesChanged(std::uint32_t mask) override
    {
        gReceived.push_back("mask " + std::to_string(mask));
    }
};

IMPLEMENT_CLASS(ListeningRenderer)
IMPLEMENT_CLASS(FakeScript)
IMPLEMENT_CLASS(MaskSource)

void ScriptDispatch(Object* receiver, int messageID, MessageData& data)
{
    // The cast relies on this function being registered for FakeScript's class ID alone.
    auto* script = static_cast<FakeScript*>(receiver);
    const std::string name = GetMessageHandler().MessageIDToName(messageID);
    // A message the script does not implement leaves no trace, so the log shows which scripts
    // acted, not which were called.
    if (script->implemented.count(name) != 0)
        gReceived.push_back(script->tag + "." + name + " " + std::to_string(data.GetInt()));
}

// Answers whether a script would act on the message without running it or logging anything; the
// message data plays no part.
bool ScriptCanHandle(Object* receiver, int messageID, MessageData&)
{
    return static_cast<FakeScript*>(receiver)->implemented.count(
               GetMessageHandler().MessageIDToName(messageID)) != 0;
}

// Counts loads, so tests can see that dispatch never resolves components
// whose class does not handle the message.
class CountingLoader : public PersistentObjectProvider
{
public:
    // Counts the attempt and then fails it, so a test can detect that a component was resolved
    // without having to supply a real one.
    Object* LoadObject(int) override
    {
        ++loads;
        return nullptr;
    }
    bool IsObjectAvailable(int) override { return false; }
    Object* ReadObjectThreaded(int) override { return nullptr; }
    // The inverse of InstanceIDToLocalFileID for even IDs: path ID 2000 becomes instance ID 4000,
    // and 4000 / 2 gives 2000 again. The file ID is ignored, since everything counts as file 0.
    int LocalFileIDToInstanceID(int, int pathID) override { return pathID * 2; }
    void InstanceIDToLocalFileID(int instanceID, int& localFileID, int& pathID) override
    {
        localFileID = 0;
        pathID = instanceID / 2;
    }
    void MakeObjectUnpersistent(int, int) override {}
    int loads = 0;
};

class MessageDispatchTest : public ::testing::Test
{
protected:
    // The classes of this test and the engine's, in a registry of its own.
    ScopedClassRegistry m_ClassRegistry;

    // Works in stages: classes first, then the message identifiers, then the handlers, which refer
    // to both by class ID and message, and finally InitializeMessageHandlers once all handlers are
    // in.
    void SetUp() override
    {
        RegisterAllClasses();
        RegisterClass_ListeningRenderer();
        RegisterClass_FakeScript();
        RegisterClass_MaskSource();
        Object::InitializeAllClasses();
        MessageHandler::InitializeMessageIdentifiers();
        GameObject::RegisterMessageHandler(ClassID_ListeningRenderer, kOnTransformChanged,
                                           &CallMessageMethod<&ListeningRenderer::TransformChanged>,
                                           kMessageArgInt);
        GameObject::RegisterMessageHandler(ClassID_ListeningRenderer, kOnLayersChanged,
                                           &CallMessageMethod<&ListeningRenderer::LayersChanged>,
                                           kMessageArgNone);
        // The argument kind has to fit the method's parameter: a component here, an int for the
        // transform and level messages, none for the layer message.
        GameObject::RegisterMessageHandler(ClassID_ListeningRenderer, kOnDidRemoveComponent,
                                           &CallMessageMethod<&ListeningRenderer::DidRemoveComponent>,
                                           kMessageArgComponent);
        GameObject::RegisterMessageHandler(ClassID_ListeningRenderer, kOnLevelWasLoaded,
                                           &CallMessageMethod<&ListeningRenderer::LevelWasLoaded>,
                                           kMessageArgInt);
        // The general handler and its query are registered as a pair: the first acts on a message,
        // the second only says whether the script would.
        GameObject::RegisterAllMessagesHandler(ClassID_FakeScript, &ScriptDispatch, &ScriptCanHandle);
        GameObject::InitializeMessageHandlers();
        gReceived.clear();
    }
    // The lazy-resolving test installs a provider that lives on its stack. Resetting it here keeps
    // a dead pointer from reaching the next test, even if that test ended early.
    void TearDown() override { SetPersistentObjectProvider(nullptr); }

    // The tag is set only after the component has been added, so a message logged during the
    // adding would carry an empty tag.
    static ListeningRenderer* AddRenderer(GameObject& go, const std::string& tag)
    {
        auto* renderer = AddComponent<ListeningRenderer>(go);
        renderer->tag = tag;
        return renderer;
    }
    // While the script is being added its set is still empty; the names count only from the
    // assignment on.
    static FakeScript* AddScript(GameObject& go, const std::string& tag, std::set<std::string> implemented)
    {
        auto* script = AddComponent<FakeScript>(go);
        script->tag = tag;
        script->implemented = std::move(implemented);
        return script;
    }
};
} // namespace

TEST_F(MessageDispatchTest, EachMessageReachesTheComponentsWhoseClassHandlesItInListOrder)
{
    // The plain component at index 0 has no handlers. It shows that such a component is passed
    // over, and it serves as the sender further down.
    GameObject* go = CreateGameObject("Mixed", {ClassID_Component});
    AddScript(*go, "scriptA", {"OnLevelWasLoaded", "OnTransformChanged", "OnDidModifyMesh"});
    AddRenderer(*go, "renderer");
    AddScript(*go, "scriptB", {});
    AddScript(*go, "scriptC", {"OnLevelWasLoaded"});

    struct Case
    {
        const MessageIdentifier* message;
        std::vector<std::string> received;
    };
    const std::vector<Case> cases = {
        // Not a script message: only the renderer's own handler.
        {&kOnTransformChanged, {"renderer.OnTransformChanged 5"}},
        // A script message: the renderer and every script through the general
        // handler, in list order; only scripts with the method act.
        {&kOnLevelWasLoaded,
         {"scriptA.OnLevelWasLoaded 5", "renderer.OnLevelWasLoaded 5", "scriptC.OnLevelWasLoaded 5"}},
        // Nobody's: the scripts' general handler never sees it.
        {&kOnDidModifyMesh, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.message->GetName());
        gReceived.clear();
        go->SendMessageToComponents(*c.message, MessageData::Int(5));
        EXPECT_EQ(gReceived, c.received);
    }

    // The same through any of its components.
    gReceived.clear();
    // Sends through the plain component, which handles nothing itself, yet the renderer beside it
    // gets the message: the call goes to the whole game object.
    go->GetComponentAtIndex(0).SendMessageToComponents(kOnLayersChanged, MessageData());
    EXPECT_EQ(gReceived, std::vector<std::string>{"renderer.OnLayersChanged"});
    DeleteObject(go);
}

TEST_F(MessageDispatchTest, InactiveGameObjectsAndDetachedComponentsAreNotConsulted)
{
    GameObject* go = CreateGameObject("Off", {});
    AddRenderer(*go, "renderer");
    // A direct send does not look at the active state, so the renderer still gets the message. The
    // broadcast, in contrast, skips inactive game objects.
    go->Deactivate(kDeactivateOrdinary);
    go->SendMessageToComponents(kOnLayersChanged, MessageData());
    EXPECT_EQ(gReceived, std::vector<std::string>{"renderer.OnLayersChanged"});

    gReceived.clear();
    auto* detached = CreateObjectFromCode<ListeningRenderer>();
    // A component without a game object has no list to send to, and its own handler is not called
    // either, although its class has one for this message.
    detached->SendMessageToComponents(kOnLayersChanged, MessageData());
    EXPECT_TRUE(gReceived.empty());
    DeleteObject(detached);
    DeleteObject(go);
}

TEST_F(MessageDispatchTest, ComponentsAddedOrRemovedByAHandlerAreSeen)
{
    GameObject* go = CreateGameObject("Changing", {});
    ListeningRenderer* first = AddRenderer(*go, "first");
    ListeningRenderer* second = AddRenderer(*go, "second");
    AddRenderer(*go, "third");
    // The first removes the second and appends a fourth.
    first->action = [go, second]
    {
        // The removal sends its own message to all three components before it returns, so those
        // lines land in the middle of the outer send.
        go->RemoveComponent(*second, kDeactivateRemoving);
        DeleteObject(second);
        AddRenderer(*go, "fourth");
    };
    go->SendMessageToComponents(kOnTransformChanged, MessageData::Int(1));
    const std::vector<std::string> expected = {
        "first.OnTransformChanged 1",
        // The removal's own message, the leaving one included.
        "first.OnDidRemoveComponent ListeningRenderer (still listed)",
        "second.OnDidRemoveComponent ListeningRenderer (still listed)",
        "third.OnDidRemoveComponent ListeningRenderer (still listed)",
        "third.OnTransformChanged 1",
        "fourth.OnTransformChanged 1",
    };
    EXPECT_EQ(gReceived, expected);
    DeleteObject(go);
}

TEST_F(MessageDispatchTest, ComponentsOfClassesThatDoNotHandleTheMessageAreNeverResolved)
{
    CountingLoader loader;
    SetPersistentObjectProvider(&loader);
    GameObject* go = CreateGameObject("Lazy", {});
    AddRenderer(*go, "renderer");
    // An entry of a file component not in memory, of a class without handlers.
    GameObject::ComponentPair unloaded;
    // The class ID stored next to the pointer is enough to tell that this entry handles nothing,
    // so the pointer need not be resolved.
    unloaded.classID = ClassID_Component;
    unloaded.component = CachedPPtr<Component>::FromInstanceID(4000);
    // Put straight into the container, because there is no component object that could be added in
    // the ordinary way.
    go->GetComponentContainerInternal().push_back(unloaded);

    go->SendMessageToComponents(kOnTransformChanged, MessageData::Int(2));
    EXPECT_FALSE(go->WillHandleMessage(kOnDidModifyMesh));
    // Neither sending nor asking may load the entry. The query matters as much as the send, since
    // its answer is no and it must consider every entry to get there.
    EXPECT_EQ(loader.loads, 0);
    EXPECT_EQ(gReceived, std::vector<std::string>{"renderer.OnTransformChanged 2"});
    // Taken out again so that destroying the game object does not meet an entry with no object
    // behind it.
    go->GetComponentContainerInternal().pop_back();
    DeleteObject(go);
}

TEST_F(MessageDispatchTest, WillHandleMessageAsksTheScriptsOnlyForScriptMessages)
{
    GameObject* scripts = CreateGameObject("Scripts", {ClassID_Component});
    AddScript(*scripts, "a", {"OnTransformChanged"});
    AddScript(*scripts, "b", {"OnCollisionEnter"});
    GameObject* rendered = CreateGameObject("Rendered", {});
    AddRenderer(*rendered, "r");

    struct Case
    {
        GameObject* go;
        const MessageIdentifier* message;
        bool expected;
    };
    // The first row needs the search to go on past script "a", which lacks the method. The third
    // shows that a script's own list counts only for messages meant for scripts.
    const std::vector<Case> cases = {
        {scripts, &kOnCollisionEnter, true},    // the second script has it
        {scripts, &kOnCollisionStay, false},    // no script has it
        {scripts, &kOnTransformChanged, false}, // not a script message, whatever the script has
        {rendered, &kOnTransformChanged, true}, // own handler
        {rendered, &kOnCollisionEnter, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.go->GetName()) + " " + c.message->GetName());
        EXPECT_EQ(c.go->WillHandleMessage(*c.message), c.expected);
    }
    DeleteObject(scripts);
    DeleteObject(rendered);
}

TEST_F(MessageDispatchTest, SupportedMessageMaskFollowsTheComponentsThatHandleTransformChanges)
{
    // The mask source is there from the start and finds no component that handles the transform
    // message, so the mask begins at 0.
    GameObject* go = CreateGameObject("Masked", {ClassID_MaskSource});
    EXPECT_EQ(go->GetSupportedMessages(), 0u);

    // A script that implements "OnTransformChanged" does not count: scripts
    // never receive it.
    AddScript(*go, "script", {"OnTransformChanged"});
    EXPECT_EQ(go->GetSupportedMessages(), 0u);

    gReceived.clear();
    ListeningRenderer* renderer = AddRenderer(*go, "renderer");
    EXPECT_EQ(go->GetSupportedMessages(), static_cast<std::uint32_t>(kSupportsTransformChanged));
    // The transform bit has the value 8. Adding the renderer made the game object work out its
    // mask again and announce it to the mask source.
    EXPECT_EQ(gReceived, std::vector<std::string>{"mask 8"});

    gReceived.clear();
    go->RemoveComponent(*renderer, kDeactivateRemoving);
    DeleteObject(renderer);
    EXPECT_EQ(go->GetSupportedMessages(), 0u);
    // The order is part of the check: the removal is announced while the renderer is still listed,
    // and the mask drops to 0 only afterwards.
    const std::vector<std::string> expected = {
        "renderer.OnDidRemoveComponent ListeningRenderer (still listed)", "mask 0"};
    EXPECT_EQ(gReceived, expected);
    DeleteObject(go);
}

TEST_F(MessageDispatchTest, BroadcastGoesInAscendingInstanceIDOrderToActiveGameObjects)
{
    // Run-time IDs count down, so the game object made last comes first;
    // file objects (positive IDs) come after all of them.
    GameObject* runA = CreateGameObject("runA", {});
    GameObject* runB = CreateGameObject("runB", {});
    GameObject* inactive = CreateGameObject("inactive", {});
    auto* fromFile = static_cast<GameObject*>(
        Object::CreateByClassID(ClassID_GameObject, 5000, nullptr, kCreateObjectDefault));
    // This object is created with a chosen ID and not through CreateGameObject, so the test itself
    // sets the active flag and awakens it.
    fromFile->SetActiveFlagInternal(true);
    fromFile->Awaken(kAwakenLoadedFromFile);
    GameObject* victim = CreateGameObject("victim", {});
    GameObject* killer = CreateGameObject("killer", {});
    GameObject* deactivator = CreateGameObject("deactivator", {});

    // Each game object was made without components, so its renderer is at index 0, which the casts
    // below rely on.
    for (GameObject* go : {runA, runB, inactive, fromFile, victim, killer, deactivator})
        AddRenderer(*go, go == fromFile ? "file" : go->GetName());
    inactive->Deactivate(kDeactivateOrdinary);
    // Runs first: deactivates runB and makes a new game object, which gets nothing.
    GameObject* created = nullptr;
    // Captures by reference, so the new object's pointer reaches the test's own variable and can
    // be deleted at the end.
    static_cast<ListeningRenderer&>(deactivator->GetComponentAtIndex(0)).action = [&]
    {
        runB->Deactivate(kDeactivateOrdinary);
        created = CreateGameObject("created", {});
        AddRenderer(*created, "created");
    };
    // Runs second: destroys victim, which is next in order.
    static_cast<ListeningRenderer&>(killer->GetComponentAtIndex(0)).action = [&]
    {
        DeleteObject(victim);
        // The object is gone from here on, which is why the clean-up loop at the end leaves it
        // out.
        victim = nullptr;
    };

    SendMessageToEveryone(kOnLevelWasLoaded, MessageData::Int(3));
    // In ascending order the IDs run deactivator, killer, victim, inactive, runB, runA, file. The
    // victim is destroyed and runB deactivated before their turns, and inactive was off from the
    // start, so four lines remain. The active state is thus judged when an object's turn comes,
    // not when the broadcast begins.
    const std::vector<std::string> expected = {
        "deactivator.OnLevelWasLoaded 3",
        "killer.OnLevelWasLoaded 3",
        "runA.OnLevelWasLoaded 3",
        "file.OnLevelWasLoaded 3",
    };
    EXPECT_EQ(gReceived, expected);

    for (GameObject* go : {runA, runB, inactive, fromFile, killer, deactivator, created})
        DeleteObject(go);
}

TEST_F(MessageDispatchTest, RemovingAComponentTellsEveryComponentFirst)
{
    GameObject* go = CreateGameObject("Removing", {});
    AddRenderer(*go, "a");
    ListeningRenderer* b = AddRenderer(*go, "b");
    go->RemoveComponent(*b, kDeactivateRemoving);
    const std::vector<std::string> expected = {
        "a.OnDidRemoveComponent ListeningRenderer (still listed)",
        "b.OnDidRemoveComponent ListeningRenderer (still listed)",
    };
    EXPECT_EQ(gReceived, expected);
    EXPECT_EQ(go->GetComponentCount(), 1);
    // Removal detaches the component but does not destroy it; from then on the caller owns it and
    // has to delete it separately.
    EXPECT_EQ(b->GetGameObjectPtr(), nullptr);
    DeleteObject(b);
    DeleteObject(go);
}
