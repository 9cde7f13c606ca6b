// The fixed step through the physics manager: poses written back by depth,
// trigger and collision messages in the kit's order to both sides, records
// resolved when they are dispatched, and the interpolation and extrapolation
// of bodies between steps.

#include "Runtime/Input/TimeManager.h"
#include "Tests/Runtime/Dynamics/PhysicsComponentFixture.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace
{
// Steps the physics manager and checks what reaches game objects: messages, poses and smoothed
// positions. Contacts and triggers are queued on the manager and sent out by a fixed step; a probe
// component on the receiving object turns each into a line of text in the fixture's log, which the
// tests compare in order. The probes reach that log through a static pointer, so messages may
// arrive only between SetUp and TearDown. Steps() runs physics alone, while Frame() also advances
// the clock and smooths the bodies.
constexpr int ClassID_PhysicsProbe = 194;

// Records the physics messages its game object receives.
class PhysicsProbe : public Component
{
    REGISTER_DERIVED_CLASS(PhysicsProbe, Component)
public:
    PhysicsProbe(BaseAllocator* allocator, ObjectCreationMode mode) : Component(allocator, mode) {}
    // The mask is a plain field, so a change to it is not noticed by the game object until its
    // supported messages are marked dirty, as Probe() does.
    std::uint32_t GetSupportedMessages() override { return mask; }

    static void Register()
    {
        // The template argument picks the word in kNames, so these numbers and the order of that
        // array must agree: 0 Enter, 1 Exit, 2 Stay.
        GameObject::RegisterMessageHandler(ClassID_PhysicsProbe, kOnCollisionEnter, &Collision<0>,
                                           kMessageArgCollision);
        GameObject::RegisterMessageHandler(ClassID_PhysicsProbe, kOnCollisionExit, &Collision<1>,
                                           kMessageArgCollision);
        GameObject::RegisterMessageHandler(ClassID_PhysicsProbe, kOnCollisionStay, &Collision<2>,
                                           kMessageArgCollision);
        GameObject::RegisterMessageHandler(ClassID_PhysicsProbe, kOnTriggerEnter, &Trigger<0>,
                                           kMessageArgCollider);
        GameObject::RegisterMessageHandler(ClassID_PhysicsProbe, kOnTriggerExit, &Trigger<1>,
                                           kMessageArgCollider);
        GameObject::RegisterMessageHandler(ClassID_PhysicsProbe, kOnTriggerStay, &Trigger<2>,
                                           kMessageArgCollider);
    }

    std::string name;
    std::uint32_t mask = kSupportsCollisionEnterExit;
    // Optional hook run after the message is logged; a test uses it to destroy objects in the
    // middle of dispatch.
    std::function<void()> onMessage;
    Vector3f lastRelativeVelocity = Vector3f::zero; // of the last collision record it heard
    // Borrowed from the running fixture. The handlers use it without a null check, so it must be
    // set before a step can send anything.
    static std::vector<std::string>* s_Log;

private:
    static constexpr const char* kNames[3] = {"Enter", "Exit", "Stay"};

    // Logs a line such as "ball CollisionEnter side 0". The cast holds because the handler is
    // registered for this class ID alone. The velocity is copied out of the record so that the
    // test can read it after the step, and the hook comes last so that nothing here is touched
    // after it has run.
    template <int Kind> static void Collision(Object* receiver, int, MessageData& data)
    {
        auto* self = static_cast<PhysicsProbe*>(receiver);
        const auto* record = static_cast<const ContactPairRecord*>(data.GetPointer());
        s_Log->push_back(self->name + " Collision" + kNames[Kind] + " side " +
                         std::to_string(record->receiverSide));
        self->lastRelativeVelocity = record->relativeVelocity;
        if (self->onMessage)
            self->onMessage();
    }
    // Names the collider on the other side, so "zone TriggerEnter Hand" means that zone was told
    // about Hand.
    template <int Kind> static void Trigger(Object* receiver, int, MessageData& data)
    {
        auto* self = static_cast<PhysicsProbe*>(receiver);
        s_Log->push_back(self->name + " Trigger" + kNames[Kind] + " " +
                         data.GetObject<Collider>()->GetName());
        if (self->onMessage)
            self->onMessage();
    }
};
std::vector<std::string>* PhysicsProbe::s_Log = nullptr;
IMPLEMENT_CLASS(PhysicsProbe)

class PhysicsStepTest : public PhysicsComponentTest
{
protected:
    void RegisterTestClasses() override { RegisterClass_PhysicsProbe(); }
    void RegisterTestMessageHandlers() override { PhysicsProbe::Register(); }
    void SetUp() override
    {
        PhysicsComponentTest::SetUp();
        PhysicsProbe::s_Log = &log;
        time = static_cast<TimeManager*>(
            Object::CreateByClassID(ClassID_TimeManager, 0, nullptr, kCreateObjectDefault));
        SetManagerPtrInTable(kManagerTimeManager, time);
        time->SetFixedDeltaTime(0.01f);
    }
    void TearDown() override
    {
        // The log is a member of the fixture and dies with it, so the static pointer must not
        // outlive this point. The table entry is cleared for the same reason.
        PhysicsProbe::s_Log = nullptr;
        SetManagerPtrInTable(kManagerTimeManager, nullptr);
        PhysicsComponentTest::TearDown();
    }

    PhysicsProbe* Probe(GameObject& go, const std::string& name,
                        std::uint32_t mask = kSupportsCollisionEnterExit)
    {
        auto* probe = static_cast<PhysicsProbe*>(AddComponent(go, ClassID_PhysicsProbe));
        probe->name = name;
        probe->mask = mask;
        // Name and mask are set after the component was added, when the game object may already
        // have gathered the default mask; this makes it ask again.
        go.SetSupportedMessagesDirty();
        return probe;
    }
    // Fixed steps up to the time, then the interpolation, as a frame runs them.
    void Frame(double seconds)
    {
        // The number of steps follows from the clock and may be zero: going from 0.02 to 0.025
        // with a step of 0.01 runs none, and only the smoothing changes.
        time->SetTime(seconds);
        while (time->StepFixedTime())
            manager->FixedUpdate();
        manager->InterpolateBodies();
    }
    // Calls the step directly without moving the clock, for tests that count steps and do not look
    // at smoothed poses.
    void Steps(int count)
    {
        for (int i = 0; i < count; ++i)
            manager->FixedUpdate();
    }
    std::vector<std::string> Take()
    {
        // The swap hands over the lines and leaves the log empty, so the next call returns only
        // what came later.
        std::vector<std::string> taken;
        taken.swap(log);
        return taken;
    }

    TimeManager* time = nullptr;
    std::vector<std::string> log;
};

TEST_F(PhysicsStepTest, CollisionsReachSideAThenSideB)
{
    struct Case
    {
        const char* what;
        std::uint32_t ballMask;
        bool stays;
    };
    // One side asking for stays is enough for both to hear them: in the second case the ground's
    // probe keeps its default mask and is still told.
    const Case cases[] = {{"no script has OnCollisionStay", kSupportsCollisionEnterExit, false},
                          {"the ball has OnCollisionStay", kSupportsCollisionStay, true}};
    for (const Case& c : cases)
    {
        BoxCollider* ground = StaticBox(Vector3f(0.0f, -0.5f, 0.0f), Vector3f(10.0f, 1.0f, 10.0f));
        Probe(ground->GetGameObject(), "ground");
        SphereCollider* sphere = nullptr;
        // The ground's top is at 0 and the sphere's radius is 0.5, so the ball starts 0.1 above it
        // and has to fall before they touch.
        Rigidbody* ball = Body<SphereCollider>(Vector3f(0.0f, 0.6f, 0.0f), &sphere);
        Probe(ball->GetGameObject(), "ball", c.ballMask);
        log.clear();
        Steps(30);
        std::vector<std::string> seen = Take();
        ASSERT_GE(seen.size(), 2u) << c.what;
        // Side A hears first, then side B; the kit decides which is which.
        const std::string a = seen[0].substr(0, seen[0].find(' '));
        const std::string b = a == "ball" ? "ground" : "ball";
        std::vector<std::string> expected = {a + " CollisionEnter side 0", b + " CollisionEnter side 1"};
        if (c.stays)
        {
            expected.push_back(a + " CollisionStay side 0");
            expected.push_back(b + " CollisionStay side 1");
            // Stays repeat with each step of contact, so just the first four lines, enter and stay
            // for both sides, are compared.
            seen.resize(std::min<size_t>(seen.size(), 4));
        }
        EXPECT_EQ(seen, expected) << c.what;

        // Lifted away: the touch ends.
        ball->SetPosition(Vector3f(0.0f, 5.0f, 0.0f));
        log.clear();
        Steps(1);
        EXPECT_EQ(Take(),
                  (std::vector<std::string>{a + " CollisionExit side 0", b + " CollisionExit side 1"}))
            << c.what;
        // Both objects go before the next case, which builds its own ground and ball in the same
        // places.
        DeleteObject(&ball->GetGameObject());
        DeleteObject(&ground->GetGameObject());
    }
}

// A collision reports the velocity the pair met with, as the step began:
// the step's response has already stopped the ball (it does not bounce)
// when the message is sent.
TEST_F(PhysicsStepTest, ACollisionCarriesTheVelocityThePairMetWith)
{
    BoxCollider* ground = StaticBox(Vector3f(0.0f, -0.5f, 0.0f), Vector3f(10.0f, 1.0f, 10.0f));
    SphereCollider* sphere = nullptr;
    // At 5 units a second a step of 0.01 covers 0.05, so the gap of 0.1 closes in the second step
    // and five steps are enough.
    Rigidbody* ball = Body<SphereCollider>(Vector3f(0.0f, 0.6f, 0.0f), &sphere);
    PhysicsProbe* probe = Probe(ball->GetGameObject(), "ball");
    ball->SetVelocity(Vector3f(0.0f, -5.0f, 0.0f)); // 0.1 above the ground: it lands in the second step
    Steps(5);
    const std::vector<std::string> seen = Take();
    ASSERT_FALSE(seen.empty());
    // The kit decides the sides, so the sign has to be worked out. With the ball as A the record
    // holds about -5 - 0 and is negated; with the ball as B it holds 0 - (-5) and is used as it
    // is.
    const bool ballIsA = seen[0] == "ball CollisionEnter side 0";
    // The record holds A's velocity minus B's; the ground does not move.
    const float metWith = ballIsA ? -probe->lastRelativeVelocity.y : probe->lastRelativeVelocity.y;
    EXPECT_GT(metWith, 4.9f) << "the ball met the ground at 5 m/s";
    EXPECT_LT(std::fabs(ball->GetVelocity().y), 1.0f) << "and stopped there";
    DeleteObject(&ball->GetGameObject());
    DeleteObject(&ground->GetGameObject());
}

TEST_F(PhysicsStepTest, APairThatStartsAndEndsInOneStepGetsEnterThenExit)
{
    // Wall and ball are 20 units apart, so the kit reports no touch of its own and the one pair in
    // the queue is the one made by hand below.
    BoxCollider* wall = StaticBox(Vector3f(0.0f, -10.0f, 0.0f), Vector3f(1.0f, 1.0f, 1.0f));
    Probe(wall->GetGameObject(), "wall");
    Rigidbody* ball = Body<SphereCollider>(Vector3f(0.0f, 10.0f, 0.0f));
    Probe(ball->GetGameObject(), "ball");
    KitContactPair pair;
    pair.actors[0] = &wall->GetShape()->GetActor();
    pair.actors[1] = ball->GetActor();
    // One notification carries both flags and makes one queue entry, yet it yields four messages.
    // Both sides hear the enter before either hears the exit.
    GetPhysicsScene()->GetUserContactReport()->OnContactNotify(pair,
                                                               kKitNotifyOnStartTouch | kKitNotifyOnEndTouch);
    EXPECT_EQ(manager->GetContactQueue().size(), 1u);
    Steps(1);
    EXPECT_EQ(Take(), (std::vector<std::string>{"wall CollisionEnter side 0", "ball CollisionEnter side 1",
                                                "wall CollisionExit side 0", "ball CollisionExit side 1"}));
    EXPECT_TRUE(manager->GetContactQueue().empty());
}

TEST_F(PhysicsStepTest, TriggersTellBothSidesAndAChildColliderItsBody)
{
    GameObject* zone = Make("Zone", Vector3f(0.0f, 0.0f, 0.0f));
    auto* trigger = Add<BoxCollider>(*zone);
    // The zone reaches 2 units from its centre. The carrier starts at height 5 with its hand at 4,
    // clear of it; moved to 1, the hand is at 0, well inside.
    trigger->SetSize(Vector3f(4.0f, 4.0f, 4.0f));
    trigger->SetIsTrigger(true);
    Probe(*zone, "zone");
    GameObject* body = Make("Carrier", Vector3f(0.0f, 5.0f, 0.0f));
    Rigidbody* rigidbody = Add<Rigidbody>(*body);
    // Without gravity the carrier stays where it is put, so enter, stay and exit each come from a
    // move made by the test.
    rigidbody->SetUseGravity(false);
    Probe(*body, "carrier");
    GameObject* child = MakeChild(*body, "Hand", Vector3f(0.0f, -1.0f, 0.0f));
    Add<SphereCollider>(*child);
    Probe(*child, "hand");

    rigidbody->SetPosition(Vector3f(0.0f, 1.0f, 0.0f));
    Steps(1);
    // The zone is told of the child's collider, but the other message goes to the game object that
    // holds the body. The probe on the hand must hear nothing, and a line from it would break the
    // comparison.
    EXPECT_EQ(Take(), (std::vector<std::string>{"zone TriggerEnter Hand", "carrier TriggerEnter Zone"}));
    Steps(1);
    EXPECT_EQ(Take(), (std::vector<std::string>{"zone TriggerStay Hand", "carrier TriggerStay Zone"}));
    rigidbody->SetPosition(Vector3f(0.0f, 20.0f, 0.0f));
    Steps(1);
    EXPECT_EQ(Take(), (std::vector<std::string>{"zone TriggerExit Hand", "carrier TriggerExit Zone"}));
}

// While the game is paused every frame runs a zero-length step; the fixed
// step after the pause delivers one stay per pair, not one per paused frame.
TEST_F(PhysicsStepTest, PausedFramesLeaveOneStayPerPair)
{
    GameObject* zone = Make("Zone");
    auto* trigger = Add<BoxCollider>(*zone);
    trigger->SetSize(Vector3f(4.0f, 4.0f, 4.0f));
    trigger->SetIsTrigger(true);
    // Probes sit on the zone and the ground but not on the two bodies, so one stay per pair means
    // two lines in all.
    Probe(*zone, "zone", kSupportsCollisionStay);
    BoxCollider* ground = StaticBox(Vector3f(10.0f, -0.5f, 0.0f), Vector3f(4.0f, 1.0f, 4.0f));
    Probe(ground->GetGameObject(), "ground", kSupportsCollisionStay);
    SphereCollider* sphere = nullptr;
    Rigidbody* floater = Body<SphereCollider>(Vector3f::zero, &sphere);
    floater->SetUseGravity(false);
    sphere->GetGameObject().SetName("Floater");
    Rigidbody* ball = Body<SphereCollider>(Vector3f(10.0f, 0.5f, 0.0f));
    ball->GetGameObject().SetName("Ball");
    // These steps get the enter messages out of the way, and the call after them throws the lines
    // away.
    Steps(3);
    Take();
    for (int frame = 0; frame < 100; ++frame)
        manager->UpdatePausedPhysics();
    // A hundred paused frames may leave at most one entry per queue; an entry per frame would turn
    // into a burst of stays at the next fixed step.
    EXPECT_LE(manager->GetTriggerQueue().size(), 1u);
    EXPECT_LE(manager->GetContactQueue().size(), 1u);
    Steps(1);
    std::vector<std::string> seen = Take();
    // Sorted so that the test does not depend on whether triggers or contacts are sent first;
    // "ground" comes before "zone".
    std::sort(seen.begin(), seen.end());
    ASSERT_EQ(seen.size(), 2u);
    // Finding the text at position 0 means that the line starts with it. The side number is left
    // open because the kit picks it.
    EXPECT_EQ(seen[0].rfind("ground CollisionStay side ", 0), 0u) << seen[0];
    EXPECT_EQ(seen[1], "zone TriggerStay Floater");
}

TEST_F(PhysicsStepTest, AComponentDestroyedByAnEarlierMessageHearsNothingLater)
{
    BoxCollider* ground = StaticBox(Vector3f(0.0f, -0.5f, 0.0f), Vector3f(10.0f, 1.0f, 10.0f));
    PhysicsProbe* groundProbe = Probe(ground->GetGameObject(), "ground", kSupportsCollisionStay);
    Rigidbody* ball = Body<SphereCollider>(Vector3f(0.0f, 0.6f, 0.0f));
    PhysicsProbe* ballProbe = Probe(ball->GetGameObject(), "ball", kSupportsCollisionStay);
    // The side that hears first destroys the other side's game object.
    const int ids[2] = {ground->GetGameObject().GetInstanceID(), ball->GetGameObject().GetInstanceID()};
    // The hooks hold instance IDs, not pointers, so a lookup after the object is destroyed gives
    // null instead of a dangling pointer. The array is captured by reference and outlives the
    // steps that run the hooks.
    groundProbe->onMessage = [&ids]
    {
        if (Object* other = Object::FindByInstanceID(ids[1]))
            DeleteObject(other);
    };
    ballProbe->onMessage = [&ids]
    {
        if (Object* other = Object::FindByInstanceID(ids[0]))
            DeleteObject(other);
    };
    Steps(30);
    const std::vector<std::string> seen = Take();
    // One line in thirty steps: the other side of the same contact is already gone when its turn
    // comes, and no stay or exit follows for the survivor.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NE(seen[0].find("CollisionEnter side 0"), std::string::npos);
    // The one who heard first survives, so a line from the ball means the ground was destroyed.
    // The IDs hold the ground first and the ball second.
    const bool groundWent = seen[0].rfind("ball ", 0) == 0;
    EXPECT_EQ(Object::FindByInstanceID(ids[groundWent ? 0 : 1]), nullptr);
    EXPECT_NE(Object::FindByInstanceID(ids[groundWent ? 1 : 0]), nullptr);
}

TEST_F(PhysicsStepTest, PosesAreWrittenBackUnlessTheTransformMovedAKinematicBody)
{
    Rigidbody* falling = Body<SphereCollider>(Vector3f(0.0f, 10.0f, 0.0f));
    Rigidbody* carried = Body<SphereCollider>(Vector3f(5.0f, 10.0f, 0.0f));
    carried->SetIsKinematic(true);
    carried->SetVelocity(Vector3f::zero);
    Steps(10);
    EXPECT_LT(TransformOf(falling->GetGameObject()).GetPosition().y, 10.0f);
    EXPECT_EQ(TransformOf(falling->GetGameObject()).GetPosition(), falling->GetPosition());

    // Moved by its Transform: the step leaves the Transform alone.
    TransformOf(carried->GetGameObject()).SetPosition(Vector3f(5.0f, 3.0f, 0.0f));
    // Moving the Transform of a kinematic body makes the Transform the one that leads, and this
    // flag records it.
    EXPECT_TRUE(carried->IsMovedByTransform());
    // The actor is put at 7 while the Transform is at 3, so a pose written back by mistake would
    // be seen.
    carried->GetActor()->SetGlobalPosition(Vector3f(5.0f, 7.0f, 0.0f));
    Steps(1);
    EXPECT_EQ(TransformOf(carried->GetGameObject()).GetPosition(), Vector3f(5.0f, 3.0f, 0.0f));
    // Placed by a script: written back again.
    carried->SetPosition(Vector3f(5.0f, 8.0f, 0.0f));
    // SetPosition on the body takes the lead back from the Transform, so this step writes 8 into
    // it.
    Steps(1);
    EXPECT_EQ(TransformOf(carried->GetGameObject()).GetPosition(), Vector3f(5.0f, 8.0f, 0.0f));
}

TEST_F(PhysicsStepTest, InterpolationAndExtrapolationBetweenSteps)
{
    Rigidbody* smooth = Body<SphereCollider>(Vector3f(0.0f, 0.0f, 0.0f));
    Rigidbody* ahead = Body<SphereCollider>(Vector3f(10.0f, 0.0f, 0.0f));
    // Without gravity or drag both bodies keep a speed of 1, so a step of 0.01 moves them 0.01,
    // which is the unit for the offsets below.
    for (Rigidbody* body : {smooth, ahead})
    {
        body->SetUseGravity(false);
        body->SetDrag(0.0f);
        body->SetVelocity(Vector3f(1.0f, 0.0f, 0.0f));
    }
    smooth->SetInterpolation(Rigidbody::kInterpolate);
    ahead->SetInterpolation(Rigidbody::kExtrapolate);

    // Fixed steps at 0, 0.01, 0.02 (the first frame's step does not move).
    Frame(0.02);
    // The actors' own positions are the reference, so the checks hold however many steps have
    // really moved the bodies.
    const float smoothActor = smooth->GetPosition().x;
    const float aheadActor = ahead->GetPosition().x;
    // Elapsed 0: the previous pose, and the actor's own.
    EXPECT_NEAR(TransformOf(smooth->GetGameObject()).GetPosition().x, smoothActor - 0.01f, 1e-4f);
    EXPECT_NEAR(TransformOf(ahead->GetGameObject()).GetPosition().x, aheadActor, 1e-5f);

    // Half a step on: half way, and half a step ahead.
    Frame(0.025);
    // Frame(0.025) runs no new step and leaves 0.005 elapsed, half of 0.01. Interpolation is half
    // way from the previous pose to the current one, 0.005 behind the actor; extrapolation adds
    // 0.005 at speed 1 and is as far ahead.
    EXPECT_NEAR(TransformOf(smooth->GetGameObject()).GetPosition().x, smoothActor - 0.005f, 1e-4f);
    EXPECT_NEAR(TransformOf(ahead->GetGameObject()).GetPosition().x, aheadActor + 0.005f, 1e-4f);

    // Before the next steps the Transforms go back to the actors.
    manager->RestoreBodyTransforms();
    EXPECT_NEAR(TransformOf(smooth->GetGameObject()).GetPosition().x, smoothActor, 1e-5f);

    // A body moved by a script is not smoothed until the next step.
    const Vector3f shown = TransformOf(smooth->GetGameObject()).GetPosition();
    // The body jumps while the Transform still shows the old place. Blending between the poses on
    // either side of the jump would slide the object across it, so the record is marked to be
    // skipped.
    smooth->SetPosition(Vector3f(0.0f, 3.0f, 0.0f));
    manager->InterpolateBodies();
    EXPECT_EQ(TransformOf(smooth->GetGameObject()).GetPosition(), shown);
    EXPECT_TRUE(smooth->GetInterpolationRecord()->skip);
    // The clock reaches 0.03, so a fixed step runs, and that step lets the body be smoothed again.
    Frame(0.03);
    EXPECT_FALSE(smooth->GetInterpolationRecord()->skip);
}
} // namespace
