/*
 * Checks when a component may leave its game object and when it is refused because another
 * component there still needs it. Small component classes are registered under engine names and
 * IDs, so the real requirement table and CanRemoveComponent work on them. FakeScripts plays the
 * scripting host, with FakeClass objects passed through as MonoClass pointers. Most removal tests
 * build a game object, call TryRemove and compare the answer, the error text and the class IDs
 * left. The log, the installed host and the requirement table are shared state, which the fixture
 * resets around each test. A final test covers the system copy buffer.
 */
#include "Runtime/BaseClasses/ComponentRequirement.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Tests/TestSupport/LogEntryCapture.h"
#include "Tests/TestSupport/ScopedClassRegistry.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

void RegisterClass_GameObject();
void RegisterClass_Component();

// Stand-ins registered under the engine's class names and IDs, so the
// requirement rows find them; only what the checks need.
namespace requirement_test
{
// Written by BoxCollider and Rigidbody in the order their callbacks run, so a test can check the
// sequence of a removal.
std::vector<std::string> gRequirementLog;

#define QUELT_STAND_IN(TYPE, BASE)                                                                           \
    class TYPE : public BASE                                                                                 \
    {                                                                                                        \
        REGISTER_DERIVED_CLASS(TYPE, BASE)                                                                   \
    public:                                                                                                  \
        TYPE(BaseAllocator* allocator, ObjectCreationMode mode) : BASE(allocator, mode) {}                   \
    };
// For classes that serve only as bases. They can be looked up by ID and carry requirement rows,
// but the tests add only classes derived from them.
#define QUELT_ABSTRACT_STAND_IN(TYPE, BASE)                                                                  \
    class TYPE : public BASE                                                                                 \
    {                                                                                                        \
        REGISTER_DERIVED_ABSTRACT_CLASS(TYPE, BASE)                                                          \
    public:                                                                                                  \
        TYPE(BaseAllocator* allocator, ObjectCreationMode mode) : BASE(allocator, mode) {}                   \
    };

// Each base must come before the classes built on it, for example Renderer before MeshRenderer.
QUELT_STAND_IN(Transform, Component)
QUELT_ABSTRACT_STAND_IN(Renderer, Component)
QUELT_STAND_IN(MeshRenderer, Renderer)
QUELT_STAND_IN(MeshFilter, Component)
QUELT_STAND_IN(Camera, Component)
QUELT_ABSTRACT_STAND_IN(RenderLayer, Component)
QUELT_STAND_IN(GUILayer, RenderLayer)
QUELT_ABSTRACT_STAND_IN(Collider, Component)

class BoxCollider : public Collider
{
    REGISTER_DERIVED_CLASS(BoxCollider, Collider)
public:
    BoxCollider(BaseAllocator* allocator, ObjectCreationMode mode) : Collider(allocator, mode) {}
    // Records the numeric value of the mode, so kDeactivateRemoving appears in the log as 2.
    void Deactivate(DeactivateMode mode) override
    {
        gRequirementLog.push_back("BoxCollider.Deactivate " + std::to_string(mode));
    }
};

class Rigidbody : public Component
{
    REGISTER_DERIVED_CLASS(Rigidbody, Component)
public:
    Rigidbody(BaseAllocator* allocator, ObjectCreationMode mode) : Component(allocator, mode) {}
    // Not a virtual override: it is reached through the message handler that SetUp registers for
    // this class ID. The log text notes whether the leaving component still had its game object
    // when the message arrived.
    void DidRemoveComponent(Component* leaving)
    {
        gRequirementLog.push_back(std::string("Rigidbody.OnDidRemoveComponent ") + leaving->GetClassName() +
                                  (leaving->GetGameObjectPtr() != nullptr ? " (attached)" : " (detached)"));
    }
};

// A script behaviour: its script class and script name, as the scripting
// host would answer them.
class MonoBehaviour : public Component
{
    REGISTER_DERIVED_CLASS(MonoBehaviour, Component)
public:
    MonoBehaviour(BaseAllocator* allocator, ObjectCreationMode mode) : Component(allocator, mode) {}
    // FakeScripts casts to this type without a check, so it may only be asked about components
    // that answer true here.
    bool IsScriptBehaviour() const override { return true; }
    // Null means a behaviour with no script attached, a case that the name and managed class
    // checks cover.
    MonoClass* scriptClass = nullptr;
    // Borrowed from the FakeClass that AddScript was given; this class does not own or free the
    // text.
    const char* scriptName = nullptr;
};

constexpr int ClassID_SubTransform = 188;
// Exists to show that a requirement row for Transform is met by that exact class and not by one
// derived from it.
class SubTransform : public Transform
{
    REGISTER_DERIVED_CLASS(SubTransform, Transform)
public:
    SubTransform(BaseAllocator* allocator, ObjectCreationMode mode) : Transform(allocator, mode) {}
};

IMPLEMENT_CLASS(Transform)
IMPLEMENT_CLASS(Renderer)
IMPLEMENT_CLASS(MeshRenderer)
IMPLEMENT_CLASS(MeshFilter)
IMPLEMENT_CLASS(Camera)
IMPLEMENT_CLASS(RenderLayer)
IMPLEMENT_CLASS(GUILayer)
IMPLEMENT_CLASS(Collider)
IMPLEMENT_CLASS(BoxCollider)
IMPLEMENT_CLASS(Rigidbody)
IMPLEMENT_CLASS(MonoBehaviour)
IMPLEMENT_CLASS(SubTransform)

// Managed classes as the hooks see them.
struct FakeClass
{
    std::string name;
    // Null ends the chain that IsSubclassOf walks.
    FakeClass* parent = nullptr;
    // May contain null entries, which stand for requirements the host could not resolve to a
    // class.
    std::vector<FakeClass*> required;
};

// The result is only an opaque handle. It must be turned back with AsFake before use, and null
// stays null in both directions.
MonoClass* AsMono(FakeClass* klass)
{
    return reinterpret_cast<MonoClass*>(klass);
}
FakeClass* AsFake(MonoClass* klass)
{
    return reinterpret_cast<FakeClass*>(klass);
}

// Managed classes of engine components, by class ID. A test that installs FakeScripts fills this
// first; an ID left out has no managed class.
std::map<int, FakeClass*> gEngineClasses;

class FakeScripts : public ScriptRequirementServices
{
public:
    MonoClass* GetScriptClass(Component& c) override { return static_cast<MonoBehaviour&>(c).scriptClass; }
    const char* GetScriptName(Component& c) override { return static_cast<MonoBehaviour&>(c).scriptName; }
    std::string GetClassName(MonoClass* k) override { return AsFake(k)->name; }
    // Keeps the order and passes null entries on, so the code under test has to skip them itself.
    std::vector<MonoClass*> GetRequiredClasses(MonoClass* k) override
    {
        std::vector<MonoClass*> out;
        for (FakeClass* r : AsFake(k)->required)
            out.push_back(AsMono(r));
        return out;
    }
    MonoClass* ClassIDToClass(int classID) override
    {
        auto it = gEngineClasses.find(classID);
        return it != gEngineClasses.end() ? AsMono(it->second) : nullptr;
    }
    // A class counts as a subclass of itself, because the walk starts at the class and not at its
    // parent. For FastMover against Mover, the first step compares FastMover, the second finds
    // Mover and returns true. A null class or a null parent gives false.
    bool IsSubclassOf(MonoClass* k, MonoClass* parent) override
    {
        for (FakeClass* c = AsFake(k); c != nullptr; c = c->parent)
            if (c == AsFake(parent))
                return true;
        return false;
    }
};
} // namespace requirement_test

using namespace requirement_test;

namespace
{
class ComponentRequirementTest : public ::testing::Test
{
protected:
    // The classes of this test and the engine's, in a registry of its own.
    ScopedClassRegistry m_ClassRegistry;

    // Registration runs from base to derived class and is complete before InitializeAllClasses.
    // The Rigidbody handler is added after the message identifiers are set up and before
    // InitializeMessageHandlers takes the registered handlers into use.
    void SetUp() override
    {
        Object::SetMaxClassID(kDefaultMaxClassID);
        RegisterClass_GameObject();
        RegisterClass_Component();
        requirement_test::RegisterClass_Transform();
        requirement_test::RegisterClass_Renderer();
        requirement_test::RegisterClass_MeshRenderer();
        requirement_test::RegisterClass_MeshFilter();
        requirement_test::RegisterClass_Camera();
        requirement_test::RegisterClass_RenderLayer();
        requirement_test::RegisterClass_GUILayer();
        requirement_test::RegisterClass_Collider();
        requirement_test::RegisterClass_BoxCollider();
        requirement_test::RegisterClass_Rigidbody();
        requirement_test::RegisterClass_MonoBehaviour();
        requirement_test::RegisterClass_SubTransform();
        Object::InitializeAllClasses();
        MessageHandler::InitializeMessageIdentifiers();
        // Routes the removal message to Rigidbody::DidRemoveComponent, with the leaving component
        // as its argument.
        GameObject::RegisterMessageHandler(ClassID_Rigidbody, kOnDidRemoveComponent,
                                           &CallMessageMethod<&Rigidbody::DidRemoveComponent>,
                                           kMessageArgComponent);
        GameObject::InitializeMessageHandlers();
        gRequirementLog.clear();
    }
    void TearDown() override
    {
        // Every game object from Make must still exist here, so a test may delete components but
        // not the game objects themselves.
        for (GameObject* go : m_GameObjects)
            DeleteObject(go);
        // The slot holds only a pointer. Clearing it keeps the next test from finding a host it
        // did not install.
        ServiceSlot<ScriptRequirementServices>::Install(nullptr);
        // The table was built from this test's classes (and may hold rows
        // the test added).
        CleanupComponentRequirementTables();
    }

    // Components are added in the order given, and the tests address them by that index. An empty
    // list gives a game object with no components, not even a Transform.
    GameObject* Make(std::initializer_list<int> classIDs)
    {
        GameObject* go = CreateGameObject("Holder", classIDs);
        m_GameObjects.push_back(go);
        return go;
    }

    // The class is assigned after the component has been added. Only pointers into the FakeClass
    // are kept, so it has to outlive every check made on the behaviour.
    static MonoBehaviour* AddScript(GameObject& go, FakeClass* klass)
    {
        auto* behaviour = AddComponent<MonoBehaviour>(go);
        behaviour->scriptClass = AsMono(klass);
        behaviour->scriptName = klass->name.c_str();
        return behaviour;
    }

    // Keeps list order and duplicates, so comparing two results also shows whether the remaining
    // components moved.
    static std::vector<int> ClassIDs(GameObject& go)
    {
        std::vector<int> ids;
        for (int i = 0; i < go.GetComponentCount(); ++i)
            ids.push_back(go.GetComponentClassIDAtIndex(i));
        return ids;
    }

    // Runs the check as the script destroy path does: the component is
    // destroyed only when the answer is true.
    static bool TryRemove(Component& component, std::string& error)
    {
        // A true answer means the component has already been detached, so it is deleted here and
        // the caller's reference is dead afterwards. After a false answer it is still attached and
        // usable.
        const bool removed = CanRemoveComponent(component, kDeactivateRemoving, error);
        if (removed)
            DeleteObject(&component);
        return removed;
    }

    // Owned by the fixture and deleted in TearDown.
    std::vector<GameObject*> m_GameObjects;
};
} // namespace

TEST_F(ComponentRequirementTest, TableAppliesARowToTheClassAndItsDerivedClasses)
{
    // Set up before the first query, so anything logged while the requirement rows are looked up
    // is caught.
    LogEntryCapture log;
    struct Case
    {
        int classID;
        std::vector<int> required;
    };
    // Lookup includes rows of base classes but does not chain from one requirement to the next:
    // GUILayer gets Camera through RenderLayer, but not the Transform that Camera needs in turn.
    // Unknown and negative IDs give an empty list.
    const std::vector<Case> cases = {
        {ClassID_Renderer, {ClassID_Transform}}, // abstract classes too
        {ClassID_MeshRenderer, {ClassID_Transform}},
        {ClassID_MeshFilter, {ClassID_Transform}},
        {ClassID_Camera, {ClassID_Transform}},
        {ClassID_Rigidbody, {ClassID_Transform}},
        {ClassID_Collider, {ClassID_Transform}},
        {ClassID_BoxCollider, {ClassID_Transform}},
        {ClassID_RenderLayer, {ClassID_Camera}},
        {ClassID_GUILayer, {ClassID_Camera}},
        {ClassID_Transform, {}},
        {ClassID_SubTransform, {}},
        {ClassID_GameObject, {}},
        {ClassID_MonoBehaviour, {}},
        {999, {}},
        {-1, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetRequiredComponentClasses(c.classID), c.required) << c.classID;
    // Rows of classes that are not registered (Joint, Light, the audio
    // filters, ...) are skipped without a word.
    EXPECT_TRUE(log.Entries().empty());

    // Further rows keep each set sorted and without duplicates.
    AddComponentRequirement("GUILayer", "Transform");
    // GUILayer already has Camera from its base class, so this row must not add a second entry.
    AddComponentRequirement("GUILayer", "Camera");
    // An unknown name on either side leaves the table as it was.
    AddComponentRequirement("NoSuchClass", "Transform");
    AddComponentRequirement("GUILayer", "NoSuchClass");
    // Ordered by class ID and not by time of adding: Transform was added last but comes first.
    EXPECT_EQ(GetRequiredComponentClasses(ClassID_GUILayer),
              (std::vector<int>{ClassID_Transform, ClassID_Camera}));
    // A row for a derived class does not reach up to its base.
    EXPECT_EQ(GetRequiredComponentClasses(ClassID_RenderLayer), std::vector<int>{ClassID_Camera});
    // Building again does nothing.
    InitComponentRequirementTables();
    // Two entries again: the second build neither dropped the added row nor doubled the existing
    // one.
    EXPECT_EQ(GetRequiredComponentClasses(ClassID_GUILayer).size(), 2u);
}

// Each case removes one component by index and expects either success or an exact refusal text. A
// refusal needs a remaining component that requires the target's class and no other component of
// that class to take its place.
TEST_F(ComponentRequirementTest, RemovalIsRefusedWhileAnotherComponentDependsOnIt)
{
    struct Case
    {
        const char* what;
        std::vector<int> components;
        int removeIndex;
        const char* refusal; // nullptr = removed
    };
    // With two transforms, one may go because the other still serves the renderer. With a
    // SubTransform, the renderer's row asks for Transform itself, so the SubTransform is not what
    // it depends on and may leave.
    const std::vector<Case> cases = {
        {"transform under a mesh renderer",
         {ClassID_Transform, ClassID_MeshRenderer},
         0,
         "Can't remove Transform because MeshRenderer depends on it"},
        {"dependents in list order",
         {ClassID_Transform, ClassID_MeshRenderer, ClassID_MeshFilter, ClassID_Camera},
         0,
         "Can't remove Transform because MeshRenderer, MeshFilter, Camera depends on it"},
        {"camera under a GUI layer",
         {ClassID_Transform, ClassID_Camera, ClassID_GUILayer},
         1,
         "Can't remove Camera because GUILayer depends on it"},
        {"the GUI layer itself", {ClassID_Transform, ClassID_Camera, ClassID_GUILayer}, 2, nullptr},
        {"camera without dependents", {ClassID_Transform, ClassID_Camera}, 1, nullptr},
        {"another transform remains",
         {ClassID_Transform, ClassID_Transform, ClassID_MeshRenderer},
         0,
         nullptr},
        {"a derived class is not the required class",
         {ClassID_SubTransform, ClassID_MeshRenderer},
         0,
         nullptr},
        {"collider without dependents", {ClassID_Transform, ClassID_BoxCollider}, 1, nullptr},
        {"lone transform", {ClassID_Transform}, 0, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Starts empty and adds the components one by one, so that removeIndex refers to the
        // position in the case's own list.
        GameObject* go = Make({});
        for (int id : c.components)
            AddComponent(*go, id);
        Component& target = go->GetComponentAtIndex(c.removeIndex);
        // Taken before the removal, because the target may no longer exist afterwards.
        std::vector<int> expectedIDs = ClassIDs(*go);

        // Filled beforehand to prove that a successful removal empties the text and does not
        // merely leave it alone.
        std::string error = "stale text";
        const bool removed = TryRemove(target, error);
        if (c.refusal == nullptr)
        {
            EXPECT_TRUE(removed);
            EXPECT_EQ(error, "");
            expectedIDs.erase(expectedIDs.begin() + c.removeIndex);
        }
        else
        {
            EXPECT_FALSE(removed);
            EXPECT_EQ(error, c.refusal);
            // The target may be read only in this branch; after a successful TryRemove it has been
            // deleted.
            EXPECT_EQ(target.GetGameObjectPtr(), go);
        }
        EXPECT_EQ(ClassIDs(*go), expectedIDs);
    }
}

// The answer depends on what is attached at the moment of the call: the camera is refused while
// the GUI layer at index 2 is present and released once that is gone.
TEST_F(ComponentRequirementTest, RemovingTheDependentFirstLetsTheRequiredOneGo)
{
    GameObject* go = Make({ClassID_Transform, ClassID_Camera, ClassID_GUILayer});
    Component& camera = go->GetComponentAtIndex(1);
    std::string error;
    ASSERT_FALSE(TryRemove(camera, error));
    ASSERT_TRUE(TryRemove(go->GetComponentAtIndex(2), error));
    EXPECT_TRUE(TryRemove(camera, error)) << error;
    EXPECT_EQ(ClassIDs(*go), std::vector<int>{ClassID_Transform});
}

TEST_F(ComponentRequirementTest, RemovalTellsTheComponentsFirstAndDeactivatesWithTheMode)
{
    GameObject* go = Make({ClassID_Transform, ClassID_BoxCollider, ClassID_Rigidbody});
    Component& collider = go->GetComponentAtIndex(1);
    std::string error;
    // Calls the check directly and not through TryRemove, so the detached collider survives for
    // the checks below and has to be deleted at the end.
    ASSERT_TRUE(CanRemoveComponent(collider, kDeactivateRemoving, error));
    // The other components are told while the collider still belongs to the game object; only then
    // is it deactivated and detached.
    const std::vector<std::string> expected = {"Rigidbody.OnDidRemoveComponent BoxCollider (attached)",
                                               "BoxCollider.Deactivate 2"};
    EXPECT_EQ(gRequirementLog, expected);
    EXPECT_EQ(collider.GetGameObjectPtr(), nullptr);
    // A detached component: nothing to check, nothing done.
    gRequirementLog.clear();
    EXPECT_TRUE(CanRemoveComponent(collider, kDeactivateRemoving, error));
    EXPECT_TRUE(gRequirementLog.empty());
    DeleteObject(&collider);
}

// The same rules for requirements that come from managed classes, which unlike the engine's rows
// are also met by derived classes. Each block uses a game object of its own, while the classes and
// the host are shared.
TEST_F(ComponentRequirementTest, ScriptsRequireThroughTheirScriptClasses)
{
    FakeClass component{"Component"};
    FakeClass transformClass{"Transform", &component};
    FakeClass cameraClass{"Camera", &component};
    FakeClass behaviourClass{"MonoBehaviour", &component};
    FakeClass mover{"Mover", &behaviourClass};
    FakeClass fastMover{"FastMover", &mover};
    FakeClass needsMover{"NeedsMover", &behaviourClass, {&mover}};
    // The null entry comes first, so the camera requirement is found only if the check goes on
    // past it.
    FakeClass needsCamera{"NeedsCamera", &behaviourClass, {nullptr, &cameraClass}};
    FakeClass needsComponent{"NeedsComponent", &behaviourClass, {&component}};
    gEngineClasses = {{ClassID_Transform, &transformClass}, {ClassID_Camera, &cameraClass}};
    // Static because the slot keeps a pointer to it until TearDown, which runs after the locals of
    // this body are gone.
    static FakeScripts scripts;
    ServiceSlot<ScriptRequirementServices>::Install(&scripts);

    std::string error;
    {
        SCOPED_TRACE("the only script of its kind is refused, naming the requiring script");
        GameObject* go = Make({ClassID_Transform});
        MonoBehaviour* a = AddScript(*go, &mover);
        AddScript(*go, &needsMover);
        EXPECT_FALSE(TryRemove(*a, error));
        EXPECT_EQ(error, "Can't remove Mover (Script) because NeedsMover (Script) depends on it");
    }
    {
        SCOPED_TRACE("a second script of the same kind remains");
        GameObject* go = Make({ClassID_Transform});
        MonoBehaviour* a = AddScript(*go, &mover);
        AddScript(*go, &mover);
        AddScript(*go, &needsMover);
        EXPECT_TRUE(TryRemove(*a, error)) << error;
        // The Transform, the second Mover and NeedsMover remain.
        EXPECT_EQ(go->GetComponentCount(), 3);
    }
    {
        SCOPED_TRACE("a derived script satisfies the requirement, so it may not leave");
        // No Transform is needed here, since the requirement table has no row for MonoBehaviour.
        GameObject* go = Make({});
        MonoBehaviour* fast = AddScript(*go, &fastMover);
        AddScript(*go, &needsMover);
        EXPECT_FALSE(TryRemove(*fast, error));
        EXPECT_EQ(error, "Can't remove FastMover (Script) because NeedsMover (Script) depends on it");
    }
    {
        SCOPED_TRACE("an engine component required by a script; empty answers are skipped");
        GameObject* go = Make({ClassID_Transform, ClassID_Camera, ClassID_GUILayer});
        AddScript(*go, &needsCamera);
        EXPECT_FALSE(TryRemove(go->GetComponentAtIndex(1), error));
        // Dependents from the engine's table and from script classes share one list in component
        // order, and only scripts get the suffix.
        EXPECT_EQ(error, "Can't remove Camera because GUILayer, NeedsCamera (Script) depends on it");
    }
    {
        SCOPED_TRACE("a requirement of a base class matches every component deriving from it");
        GameObject* go = Make({ClassID_Transform, ClassID_MeshRenderer});
        AddScript(*go, &needsComponent);
        // NeedsComponent itself derives from Component by way of MonoBehaviour, yet the removal is
        // refused, so a requiring script does not count as meeting its own requirement.
        EXPECT_FALSE(TryRemove(go->GetComponentAtIndex(0), error));
        EXPECT_EQ(error,
                  "Can't remove Transform because MeshRenderer, NeedsComponent (Script) depends on it");
        // The renderer has no managed class here: nothing requires it.
        EXPECT_TRUE(TryRemove(go->GetComponentAtIndex(1), error)) << error;
    }
}

// No host is installed, so the script classes set on the behaviours are never consulted: the name
// falls back to the engine class and Mover may leave although NeedsMover lists it.
TEST_F(ComponentRequirementTest, WithoutTheScriptingHostScriptsTakeNoPart)
{
    FakeClass mover{"Mover"};
    FakeClass needsMover{"NeedsMover", nullptr, {&mover}};
    GameObject* go = Make({});
    MonoBehaviour* a = AddScript(*go, &mover);
    AddScript(*go, &needsMover);
    EXPECT_EQ(GetComponentOrScriptName(*a), "MonoBehaviour");
    EXPECT_FALSE(IsComponentOfManagedClass(*a, AsMono(&mover)));
    std::string error;
    EXPECT_TRUE(TryRemove(*a, error));
}

TEST_F(ComponentRequirementTest, NamesAndManagedClassesOfComponents)
{
    FakeClass component{"Component"};
    FakeClass cameraClass{"Camera", &component};
    FakeClass mover{"Mover", &component};
    FakeClass other{"Other"};
    // Only Camera is mapped; Transform is left out on purpose to give the case of an engine class
    // without a managed one.
    gEngineClasses = {{ClassID_Camera, &cameraClass}};
    static FakeScripts scripts;
    ServiceSlot<ScriptRequirementServices>::Install(&scripts);

    GameObject* go = Make({ClassID_Camera, ClassID_Transform});
    MonoBehaviour* script = AddScript(*go, &mover);
    // Added without AddScript, so both its script class and its script name stay null.
    MonoBehaviour* noScript = AddComponent<MonoBehaviour>(*go);
    Component& camera = go->GetComponentAtIndex(0);
    Component& transform = go->GetComponentAtIndex(1);

    EXPECT_EQ(GetComponentOrScriptName(*script), "Mover (Script)");
    EXPECT_EQ(GetComponentOrScriptName(*noScript), "MonoBehaviour");
    EXPECT_EQ(GetComponentOrScriptName(camera), "Camera");

    struct Case
    {
        const char* what;
        Component* component;
        FakeClass* managedClass;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"engine class, same", &camera, &cameraClass, true},
        {"engine class, base", &camera, &component, true},
        {"engine class, unrelated", &camera, &other, false},
        {"engine class without a managed class", &transform, &component, false},
        {"script class, base", script, &component, true},
        {"script without a script class", noScript, &component, false},
        {"no managed class given", &camera, nullptr, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsComponentOfManagedClass(*c.component, AsMono(c.managedClass)), c.expected) << c.what;
}

// Runs without the fixture and expects that nothing in the process has set the buffer before it.
TEST(SystemCopyBufferTest, StartsEmptyAndKeepsTheLastText)
{
    EXPECT_EQ(GetSystemCopyBuffer(), "");
    SetSystemCopyBuffer("copied \xE2\x9C\x93");
    // The returned text is the caller's own string, so changing it must not reach the buffer.
    std::string copy = GetSystemCopyBuffer();
    copy += " changed";
    EXPECT_EQ(GetSystemCopyBuffer(), "copied \xE2\x9C\x93");
    // An empty text replaces the old one like any other, which also restores the state this test
    // expects at its start.
    SetSystemCopyBuffer("");
    EXPECT_EQ(GetSystemCopyBuffer(), "");
}
