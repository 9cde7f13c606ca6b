/*
 * Checks the order in which the behaviour managers call their members, above all when behaviours
 * join, leave or are destroyed in the middle of a pass. A small behaviour appends its name to a
 * global string whenever a manager calls it, so an expected order is just a string such as "ACB".
 * The fixture puts fresh managers into the manager table before it makes any behaviour, because a
 * behaviour looks its managers up when it joins. Queues run by ascending key and, within one
 * queue, in the order of joining; whoever joins during a pass waits for the next.
 */
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/GameCode/BehaviourManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace
{
// Make creates the behaviour by this number, so it has to be the ID the class is registered under.
constexpr int ClassID_ScriptedBehaviour = 190;

// What ran, in order: the behaviour's name, prefixed "fixed:" / "late:" for
// those passes.
std::string gRan;

// A behaviour that joins all three managers under a chosen queue key and runs
// an optional action during its update.
class ScriptedBehaviour : public Behaviour
{
    REGISTER_DERIVED_CLASS(ScriptedBehaviour, Behaviour)
public:
    ScriptedBehaviour(BaseAllocator* allocator, ObjectCreationMode mode) : Behaviour(allocator, mode) {}

    // The name is written before the action runs, so a behaviour that destroys itself still shows
    // up in that pass.
    void Update() override
    {
        gRan += name;
        if (onUpdate)
        {
            // The action may destroy this behaviour: take it out first.
            std::function<void()> action = std::move(onUpdate);
            // A moved-from function may still hold something, so it is emptied explicitly; the
            // action then runs once and later passes only log.
            onUpdate = nullptr;
            // Nothing may touch a member after this call, as the object may be gone.
            action();
        }
    }
    void FixedUpdate() override { gRan += "fixed:" + name + " "; }
    void LateUpdate() override { gRan += "late:" + name + " "; }

    std::string name;
    // Read when the behaviour joins, so it must be set before Awaken; changing it later does not
    // move a behaviour that has already joined.
    int queueKey = 0;
    std::function<void()> onUpdate;

private:
    // Joins all three managers under the same key, with a node for each, since a node sits in one
    // list at a time.
    void AddToManager() override
    {
        GetBehaviourManager().AddBehaviour(m_UpdateNode, queueKey);
        GetFixedBehaviourManager().AddBehaviour(m_FixedNode, queueKey);
        GetLateBehaviourManager().AddBehaviour(m_LateNode, queueKey);
    }
    // Leaves through the nodes without asking for the managers, so it also works after a manager
    // has been destroyed.
    void RemoveFromManager() override
    {
        m_UpdateNode.RemoveFromList();
        m_FixedNode.RemoveFromList();
        m_LateNode.RemoveFromList();
    }

    BehaviourListNode m_UpdateNode{this};
    BehaviourListNode m_FixedNode{this};
    BehaviourListNode m_LateNode{this};
};

IMPLEMENT_CLASS(ScriptedBehaviour)

class BehaviourManagerTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        gRan.clear();
        RegisterAllClasses();
        // Comes after the engine's classes, which include the base class, and before the
        // initialisation that covers everything registered.
        RegisterClass_ScriptedBehaviour();
        Object::InitializeAllClasses();
        update = CreateObjectFromCode<BehaviourManager>();
        fixed = CreateObjectFromCode<FixedBehaviourManager>();
        late = CreateObjectFromCode<LateBehaviourManager>();
        native = CreateObjectFromCode<UpdateManager>();
        SetManagerPtrInTable(kManagerBehaviourManager, update);
        SetManagerPtrInTable(kManagerFixedBehaviourManager, fixed);
        SetManagerPtrInTable(kManagerLateBehaviourManager, late);
        SetManagerPtrInTable(kManagerUpdateManager, native);
    }
    void TearDown() override
    {
        // The behaviours go with their game objects while the managers still exist.
        for (GameObject* go : gameObjects)
            DeleteObject(go);
        DeleteObject(update);
        DeleteObject(fixed);
        DeleteObject(late);
        DeleteObject(native);
    }

    // One game object per behaviour, so a behaviour can be destroyed alone.
    ScriptedBehaviour* Make(const std::string& name, int queueKey = 0, bool active = true,
                            bool enabled = true)
    {
        GameObject* go = CreateGameObject(name, {});
        gameObjects.push_back(go);
        // The object is deactivated before it gets the component, so an inactive behaviour never
        // joins, not even for a moment.
        if (!active)
            go->Deactivate(kDeactivateOrdinary);
        Object* object = Object::CreateByClassID(ClassID_ScriptedBehaviour, 0, nullptr, kCreateObjectDefault);
        ScriptedBehaviour* b = static_cast<ScriptedBehaviour*>(object);
        b->name = name;
        b->queueKey = queueKey;
        if (!enabled)
            b->SetEnabled(false);
        go->AddComponentInternal(*b);
        // This is where an active, enabled behaviour joins, so the name, key, flag and component
        // link are all in place by now.
        b->Awaken(kAwakenFromCode);
        behaviours[name] = b;
        return b;
    }
    // Runs one update pass and returns only what ran in it; the fixed and late passes are not
    // touched.
    std::string Pass()
    {
        gRan.clear();
        update->Update();
        return gRan;
    }
    // Takes the game object off the list first, so that TearDown does not delete it again. The
    // entry in behaviours stays and must not be used afterwards, so a name can be destroyed only
    // once.
    void Destroy(const std::string& name)
    {
        GameObject* go = behaviours[name]->GetGameObjectPtr();
        gameObjects.erase(std::find(gameObjects.begin(), gameObjects.end(), go));
        DeleteObject(go);
    }

    BehaviourManager* update = nullptr;
    FixedBehaviourManager* fixed = nullptr;
    LateBehaviourManager* late = nullptr;
    UpdateManager* native = nullptr;
    std::vector<GameObject*> gameObjects;
    std::map<std::string, ScriptedBehaviour*> behaviours;
};
} // namespace

// Behaviours A, B and C are added in that order; `during` runs inside A's (or
// the named behaviour's) update of the first pass; `between` runs after it.
TEST_F(BehaviourManagerTest, UpdateOrderWhileBehavioursJoinAndLeave)
{
    // A behaviour that leaves is unlinked at once, and one that joins goes to a pending list that
    // is appended before the next pass. So when A switches B off and on, the first pass is "AC"
    // and the second "ACB", with B behind C although it was made earlier.
    struct Case
    {
        const char* what;
        const char* actor; // whose first update runs `during`
        std::function<void(BehaviourManagerTest&)> during;
        std::function<void(BehaviourManagerTest&)> between;
        const char* firstPass;
        const char* secondPass;
    } cases[] = {
        {"nothing changes", "A", nullptr, nullptr, "ABC", "ABC"},
        {"A adds D: D waits for the next pass, after C", "A", [](BehaviourManagerTest& t) { t.Make("D"); },
         nullptr, "ABC", "ABCD"},
        {"A disables B: skipped this pass", "A",
         [](BehaviourManagerTest& t) { t.behaviours["B"]->SetEnabled(false); }, nullptr, "AC", "AC"},
        {"A disables B, B re-enabled after the pass: B runs last", "A",
         [](BehaviourManagerTest& t) { t.behaviours["B"]->SetEnabled(false); },
         [](BehaviourManagerTest& t) { t.behaviours["B"]->SetEnabled(true); }, "AC", "ACB"},
        {"A disables and re-enables B at once: B waits in the pending list", "A",
         [](BehaviourManagerTest& t)
         {
             t.behaviours["B"]->SetEnabled(false);
             t.behaviours["B"]->SetEnabled(true);
         },
         nullptr, "AC", "ACB"},
        {"C disables itself and A after their turns: the walk goes on", "C",
         [](BehaviourManagerTest& t)
         {
             // C is the behaviour the pass is standing on, so the walk must already know how to go
             // on before C unlinks itself.
             t.behaviours["C"]->SetEnabled(false);
             t.behaviours["A"]->SetEnabled(false);
         },
         nullptr, "ABC", "B"},
        {"B destroys C before its turn", "B", [](BehaviourManagerTest& t) { t.Destroy("C"); }, nullptr, "AB",
         "AB"},
        {"B destroys itself", "B", [](BehaviourManagerTest& t) { t.Destroy("B"); }, nullptr, "ABC", "AC"},
        {"A deactivates C's game object; C's reactivation makes it last", "A",
         [](BehaviourManagerTest& t) { t.behaviours["C"]->GetGameObject().Deactivate(kDeactivateOrdinary); },
         [](BehaviourManagerTest& t)
         {
             // C rejoins first and A after it, so the queue becomes B, C, A.
             t.behaviours["C"]->GetGameObject().Activate();
             t.behaviours["A"]->SetEnabled(false);
             t.behaviours["A"]->SetEnabled(true);
         },
         "AB", "BCA"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Make("A");
        Make("B");
        Make("C");
        // Set after the three are made and used up by the first pass, so the second pass shows the
        // lasting effect only.
        behaviours[c.actor]->onUpdate = [this, &c]
        {
            if (c.during)
                c.during(*this);
        };
        EXPECT_EQ(Pass(), c.firstPass);
        if (c.between)
            c.between(*this);
        EXPECT_EQ(Pass(), c.secondPass);
        for (GameObject* go : gameObjects)
            DeleteObject(go);
        gameObjects.clear();
        behaviours.clear();
        // Starts the next case from an empty manager; a behaviour left in a list would show up
        // here.
        EXPECT_EQ(update->GetBehaviourCount(), 0u);
    }
}

TEST_F(BehaviourManagerTest, QueuesRunInKeyOrderWhateverTheOrderOfJoining)
{
    // The keys ascend from z to x, and y runs before w because it joined the same queue earlier.
    Make("x", 100);
    Make("y", 0);
    Make("z", -100);
    Make("w", 0);
    EXPECT_EQ(Pass(), "zywx");
    // Four behaviours make three queues, as y and w share key 0.
    EXPECT_EQ(update->GetQueueKeys(), (std::vector<int>{-100, 0, 100}));

    // A behaviour joining a new queue during the pass neither runs now nor
    // disturbs the walk.
    behaviours["y"]->onUpdate = [this] { Make("v", 50); };
    EXPECT_EQ(Pass(), "zywx");
    EXPECT_EQ(Pass(), "zywvx");
}

TEST_F(BehaviourManagerTest, MembershipFollowsEnabledFlagAndActivation)
{
    // The two conditions are tested apart: this one is disabled on an active object, the next
    // enabled on an inactive one.
    ScriptedBehaviour* disabled = Make("d", 0, true, false);
    ScriptedBehaviour* inactive = Make("i", 0, false, true);
    EXPECT_FALSE(disabled->IsAddedToManager());
    EXPECT_FALSE(inactive->IsAddedToManager());
    EXPECT_EQ(update->GetBehaviourCount(), 0u);
    EXPECT_EQ(Pass(), "");

    inactive->GetGameObject().Activate();
    disabled->SetEnabled(true);
    // i runs first although d was made first: what counts is the order of joining.
    EXPECT_EQ(Pass(), "id");
    EXPECT_EQ(fixed->GetBehaviourCount(), 2u);

    disabled->GetGameObject().Deactivate(kDeactivateOrdinary);
    EXPECT_FALSE(disabled->IsAddedToManager());
    // Deactivating the object removes the behaviour from its managers but leaves its own flag
    // alone.
    EXPECT_TRUE(disabled->GetEnabled());
    EXPECT_EQ(Pass(), "i");
    EXPECT_EQ(update->GetBehaviourCount(), 1u);
    EXPECT_EQ(late->GetBehaviourCount(), 1u);
}

TEST_F(BehaviourManagerTest, SetEnabledMarksDirtyOnlyOnAChange)
{
    ScriptedBehaviour* b = Make("b");
    // Clears whatever making the behaviour left in the flag, so only SetEnabled can set it below.
    b->ClearDirty();
    b->SetEnabled(true);
    EXPECT_FALSE(b->IsDirty());
    b->SetEnabled(false);
    EXPECT_TRUE(b->IsDirty());
    EXPECT_FALSE(b->IsAddedToManager());
}

TEST_F(BehaviourManagerTest, EachManagerCallsItsOwnOperation)
{
    Make("A");
    Make("B");
    fixed->Update();
    late->Update();
    native->Update(); // nothing joins it
    // No plain names appear, because the update manager's pass is not run here.
    EXPECT_EQ(gRan, "fixed:A fixed:B late:A late:B ");
    EXPECT_TRUE(native->GetQueueKeys().empty());
    EXPECT_EQ(&GetUpdateManager(), native);
}

TEST_F(BehaviourManagerTest, DestroyingAManagerUnlinksItsBehaviours)
{
    ScriptedBehaviour* a = Make("A");
    Make("B");
    // Deleted while A and B are still linked to it; their nodes must be detached, or a later
    // RemoveFromList would write into freed memory.
    DeleteObject(update);
    update = CreateObjectFromCode<BehaviourManager>();
    SetManagerPtrInTable(kManagerBehaviourManager, update);
    // Nobody moves to the new manager unasked, though both behaviours still count as joined.
    EXPECT_EQ(Pass(), "");
    // The behaviours can still leave and be destroyed safely; leaving and
    // joining again enters the new manager.
    a->SetEnabled(false);
    a->SetEnabled(true);
    EXPECT_EQ(Pass(), "A");
    // B is in no update list now, but still in the fixed and late ones, so one removal has to cope
    // with both states.
    Destroy("B");
}
