// The world collider: bounces off a floor through a stand-in raycast (speed,
// placement, energy loss, kill speed, layer mask, local space), the collision
// messages both ways, handlers that destroy or empty the system while the
// collider runs, and bounces off a box collider of the physics kit.

#include "Runtime/Dynamics/PhysicsServices.h"
#include "Runtime/Geometry/Ray.h"
#include "Runtime/Math/MathUtility.h"
#include "Runtime/Math/Quaternion.h"
#include "Tests/Runtime/Dynamics/PhysicsComponentFixture.h"
#include "Tests/Runtime/Filters/Particles/ParticleFixture.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace
{
// The one number serves both the message registration and the AddComponent calls in the tests, so
// the handler table and the component agree on the class.
constexpr int ClassID_CollisionProbe = 193;

// Records "receiver <- argument" for every "OnParticleCollision" its game
// object receives, and runs onMessage after.
class CollisionProbe : public Component
{
    REGISTER_DERIVED_CLASS(CollisionProbe, Component)
public:
    CollisionProbe(BaseAllocator* allocator, ObjectCreationMode mode) : Component(allocator, mode) {}

    static void Register()
    {
        // The argument type named here must match what Heard reads back: kMessageArgGameObject
        // goes with GetObject<GameObject>.
        GameObject::RegisterMessageHandler(ClassID_CollisionProbe, kOnParticleCollision, &Heard,
                                           kMessageArgGameObject);
    }

    // Empty unless a test sets it. It runs while the collider that sent the message is still
    // inside its particle loop, which is what the destroying tests rely on.
    std::function<void()> onMessage;
    // Static, so the entries outlive a probe whose object is destroyed. It is shared by both
    // fixtures of this file, and their SetUps clear it.
    static std::vector<std::string> s_Log;

private:
    static void Heard(Object* receiver, int, MessageData& data)
    {
        auto* self = static_cast<CollisionProbe*>(receiver);
        const GameObject* other = data.GetObject<GameObject>();
        // Logged before the callback runs, so a callback that deletes objects still leaves its
        // entry behind. A message without an object is written as "none".
        s_Log.push_back(std::string(self->GetName()) + " <- " +
                        (other != nullptr ? other->GetName() : "none"));
        // Calling an empty std::function throws, and probes that just listen have none. Nothing of
        // the probe is read after the call.
        if (self->onMessage)
            self->onMessage();
    }
};
std::vector<std::string> CollisionProbe::s_Log;
IMPLEMENT_CLASS(CollisionProbe)

// The plane y = 0, solid from above, on layer bit 0; the hits name floor.
class FloorPhysics final : public PhysicsServices
{
public:
    // Solves o.y + t * d.y = 0 for t. A ray from y = 0.03 straight down with a unit direction
    // gives t = 0.03, which hits if distance is at least that. The hit is filled in on success and
    // left as it was on a miss.
    bool Raycast(const Ray& ray, float distance, int layerMask, PhysicsServiceHit& hit) override
    {
        // Counted ahead of the early returns, so a cast that misses counts too: the empty mask
        // case expects one cast and no hit.
        ++casts;
        const Vector3f& o = ray.GetOrigin();
        const Vector3f& d = ray.GetDirection();
        // The direction test makes the floor solid from above and also keeps the division below
        // from meeting a zero d.y.
        if ((layerMask & 1) == 0 || d.y >= 0.0f)
            return false;
        const float t = -o.y / d.y;
        // A negative t means that the ray starts below the plane already; a t past distance means
        // that it ends before reaching it.
        if (t < 0.0f || t > distance)
            return false;
        hit.point = o + d * t;
        hit.normal = Vector3f::yAxis;
        hit.gameObject = floor;
        return true;
    }
    // Not owned. SetUp points it at the object called "Floor", whose name then appears in the
    // logged messages.
    GameObject* floor = nullptr;
    // Lets a test tell "no ray was cast" from "the ray missed"; the bounce test zeroes it before
    // each case.
    int casts = 0;
};

class WorldParticleColliderTest : public ParticleTest
{
protected:
    void RegisterTestClasses() override { RegisterClass_CollisionProbe(); }
    void RegisterTestMessageHandlers() override { CollisionProbe::Register(); }
    void SetUp() override
    {
        ParticleTest::SetUp();
        // After the classes' set-up, which may install the kit's services:
        // those come back at the end.
        installed.emplace(&physics);
        CollisionProbe::s_Log.clear();
        physics.floor = CreateGameObject("Floor", {ClassID_Transform});
        go = MakeSystem(ClassID_EllipsoidParticleEmitter, {ClassID_WorldParticleCollider});
        go->SetName("System");
        emitter = &EmitterOf(*go);
        collider = Get<WorldParticleCollider>(*go);
        // World space takes the system's transform out of the picture, so positions can be
        // compared with the floor at y = 0 directly. The local space test switches it off.
        info.useWorldSpace = true;
    }

    // A particle of the size just below the floor after falling for dt.
    static Particle Falling(float speed, float size = 0.2f, float dt = 0.05f)
    {
        Particle p{};
        p.velocity = Vector3f(0, -speed, 0);
        // The step starts 0.3 of the way's length above the floor. At speed 2 and dt 0.05 the way
        // is 0.1: from y = 0.03 down to y = -0.07, so the surface is crossed within the step
        // whatever the speed. At speed 0 the particle sits at y = 0.
        p.position = Vector3f(0, 0.3f * speed * dt, 0) + p.velocity * dt;
        p.size = size;
        // With an energy of 1 a case's energy loss can be read directly as what is taken away.
        p.energy = p.startEnergy = 1.0f;
        return p;
    }

    void TearDown() override
    {
        installed.reset();
        ParticleTest::TearDown();
    }

    FloorPhysics physics;
    // Optional because the installation has to start in the middle of SetUp and end in the middle
    // of TearDown. Declared after physics, so it would also be destroyed first.
    std::optional<ScopedService<PhysicsServices>> installed;
    GameObject* go = nullptr;
    ParticleEmitter* emitter = nullptr;
    WorldParticleCollider* collider = nullptr;
    ParticleEmitterInfo info;
};

TEST_F(WorldParticleColliderTest, BouncesOffTheFloor)
{
    struct Case
    {
        const char* name;
        float speed;
        float bounce;
        float energyLoss;
        float minKill;
        std::uint32_t mask;
        // Whether the floor is struck; a case without a hit must leave the particle untouched.
        bool hits;
        // Whether the particle is still in the array afterwards; the loop reads particles[0] on
        // that condition.
        bool survives;
    };
    // The kill cases pin the comparison as strict: 1.5 * 0.5 = 0.75 is below 1 and kills, while 2
    // * 0.5 = 1 equals the limit and lives. For energy, 1 - 1.5 is below zero and removes the
    // particle, 1 - 0.5 leaves 0.5.
    const Case cases[] = {
        {"half speed, up, 0.51 sizes above", 2.0f, 0.5f, 0.0f, 0.0f, ~0u, true, true},
        {"energy loss past the energy", 2.0f, 0.5f, 1.5f, 0.0f, ~0u, true, false},
        {"energy loss within the energy", 2.0f, 0.5f, 0.5f, 0.0f, ~0u, true, true},
        {"1.5 halved is below a kill speed of 1", 1.5f, 0.5f, 0.0f, 1.0f, ~0u, true, false},
        {"2 halved is not below 1", 2.0f, 0.5f, 0.0f, 1.0f, ~0u, true, true},
        {"an empty mask hits nothing", 2.0f, 0.5f, 0.0f, 0.0f, 0u, false, true},
        {"at rest: no ray", 0.0f, 0.5f, 0.0f, 0.0f, ~0u, false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        collider->m_BounceFactor = c.bounce;
        collider->m_CollisionEnergyLoss = c.energyLoss;
        collider->m_MinKillVelocity = c.minKill;
        collider->m_CollidesWith = BitField(c.mask);
        const Particle before = Falling(c.speed);
        ParticleArray particles = {before};
        // Emptied for each case, so whatever the box holds afterwards was added by this one call.
        info.aabb.Init();
        physics.casts = 0;
        collider->CollideParticles(particles, info, 0.05f);
        // Expected by speed, not by hits: the empty mask still costs a cast, a resting particle
        // has no way to trace and costs none.
        EXPECT_EQ(physics.casts, c.speed > 0.0f ? 1 : 0);
        ASSERT_EQ(particles.size(), c.survives ? 1u : 0u);
        if (!c.survives)
            continue;
        const Particle& p = particles[0];
        if (!c.hits)
        {
            EXPECT_EQ(p.position, before.position);
            EXPECT_EQ(p.velocity, before.velocity);
            EXPECT_FALSE(info.aabb.IsValid()) << "the animator has already bounded it";
            continue;
        }
        // The fall at 2 becomes a rise at 2 * 0.5 = 1.
        EXPECT_NEAR(Magnitude(p.velocity - Vector3f(0, c.speed * c.bounce, 0)), 0.0f, 1e-6f);
        // The particle is put 0.51 * 0.2 = 0.102 above the surface, slightly more than half its
        // size, instead of at the point of impact.
        EXPECT_NEAR(Magnitude(p.position - Vector3f(0, 0.51f * 0.2f, 0)), 0.0f, 1e-6f);
        EXPECT_FLOAT_EQ(p.energy, 1.0f - c.energyLoss);
        // The box began empty and one particle was added, so its corner is exactly the new
        // position. The bounce moved the particle, hence the box has to take it in again.
        EXPECT_EQ(info.aabb.m_Max, p.position);
    }
}

TEST_F(WorldParticleColliderTest, LocalSpaceParticlesBounceInWorldSpace)
{
    // Upside down one unit above the floor: local +y is world -y.
    Transform& transform = *go->QueryComponent<Transform>();
    transform.SetPosition(Vector3f(0, 1, 0));
    // Half a turn about z after the shift maps local y to world 1 - y. The local 1.05 is thus
    // world -0.05, and the local velocity +2 is a fall at 2.
    transform.SetRotation(AxisAngleToQuaternion(Vector3f::zAxis, kPI));
    info.useWorldSpace = false;
    // Supplies size and energy; position and velocity are replaced by local values below.
    Particle p = Falling(2.0f);
    p.position = Vector3f(0, 1.05f, 0);
    p.velocity = Vector3f(0, 2, 0);
    ParticleArray particles = {p};
    collider->CollideParticles(particles, info, 0.05f);
    ASSERT_EQ(particles.size(), 1u);
    // In the world the particle ends at 0.102, which is 1 - 0.102 = 0.898 in local space. The
    // tolerance is wider than in the test above because the values pass through the rotation and
    // back.
    EXPECT_NEAR(Magnitude(particles[0].position - Vector3f(0, 1.0f - 0.51f * 0.2f, 0)), 0.0f, 1e-5f);
    // World velocity +1 after the bounce is local -1. The bounce factor is not set here, so this
    // also rests on a default of one half.
    EXPECT_NEAR(Magnitude(particles[0].velocity - Vector3f(0, -1, 0)), 0.0f, 1e-5f);
}

TEST_F(WorldParticleColliderTest, MessagesGoBothWaysOnEveryHit)
{
    AddComponent(*go, ClassID_CollisionProbe);
    AddComponent(*physics.floor, ClassID_CollisionProbe);
    ParticleArray particles = {Falling(2.0f), Falling(3.0f)};
    collider->CollideParticles(particles, info, 0.05f);
    EXPECT_TRUE(CollisionProbe::s_Log.empty()) << "off by default";

    collider->m_SendCollisionMessage = true;
    // Refilled because the first pass left both particles above the floor and moving up, where
    // they would not hit again.
    particles = {Falling(2.0f), Falling(3.0f)};
    collider->CollideParticles(particles, info, 0.05f);
    // The order is fixed: for each particle the system hears first and then the floor, before the
    // next particle is handled.
    EXPECT_EQ(CollisionProbe::s_Log, (std::vector<std::string>{"System <- Floor", "Floor <- System",
                                                               "System <- Floor", "Floor <- System"}));
}

// Handlers that destroy the system, destroy only the collider, or empty the
// array while the collider runs: it stops or goes on with what is left and
// touches no freed or moved record (the sanitizer build checks).
TEST_F(WorldParticleColliderTest, HandlersMayDestroyOrEmptyTheSystem)
{
    collider->m_SendCollisionMessage = true;
    // A high rate, so that the loop has further particles to go on to after the first message.
    // Equal limits leave no random spread.
    emitter->minEmission = emitter->maxEmission = 500.0f;
    // From a height of 0.1 a step of 0.05 at speed 10 covers 0.5, far enough to cross the floor.
    emitter->worldVelocity = Vector3f(0, -10, 0);
    go->QueryComponent<Transform>()->SetPosition(Vector3f(0, 0.1f, 0));
    // The floor alone has a probe, so one hit makes one log entry and the sizes checked below
    // count hits.
    auto* probe = AddComponent<CollisionProbe>(*physics.floor);
    AddComponent(*go, ClassID_ParticleAnimator);

    probe->onMessage = [this] { emitter->ClearParticles(); };
    Step(*emitter, 0.05f);
    EXPECT_EQ(CollisionProbe::s_Log.size(), 1u) << "the emptied array ends the loop";

    CollisionProbe::s_Log.clear();
    // Taken beforehand, since the collider pointer may not be followed once the handler has
    // deleted the object.
    const int colliderID = collider->GetInstanceID();
    probe->onMessage = [this] { DeleteObject(collider); };
    Step(*emitter, 0.05f);
    EXPECT_EQ(Object::FindByInstanceID(colliderID), nullptr);
    EXPECT_EQ(CollisionProbe::s_Log.size(), 1u);
    // Losing the collider ends the collisions but not the emitter, which keeps its particles.
    EXPECT_FALSE(emitter->GetParticles().empty());

    CollisionProbe::s_Log.clear();
    AddComponent(*go, ClassID_WorldParticleCollider);
    // Fetched anew: the fixture's collider member still names the one deleted above.
    Get<WorldParticleCollider>(*go)->m_SendCollisionMessage = true;
    const int systemID = go->GetInstanceID();
    // Takes the emitter and the new collider along with the game object, so the test ends on the
    // ID and the static log without touching those pointers.
    probe->onMessage = [this] { DeleteObject(go); };
    Step(*emitter, 0.05f);
    EXPECT_EQ(Object::FindByInstanceID(systemID), nullptr);
    EXPECT_EQ(CollisionProbe::s_Log.size(), 1u);
}

// In the frame walk a handler destroying another listed system leaves it out.
TEST_F(WorldParticleColliderTest, AHandlerDestroyingTheNextSystemInTheWalk)
{
    collider->m_SendCollisionMessage = true;
    emitter->minEmission = emitter->maxEmission = 1000.0f;
    emitter->worldVelocity = Vector3f(0, -10, 0);
    go->QueryComponent<Transform>()->SetPosition(Vector3f(0, 0.1f, 0));
    GameObject* other = MakeSystem(ClassID_EllipsoidParticleEmitter);
    // The handler captures the ID by value and looks the object up when it runs, so it holds no
    // pointer to what it destroys.
    const int otherID = other->GetInstanceID();
    // The walk runs the newest first: re-list this one at the front.
    go->Deactivate(kDeactivateOrdinary);
    go->Activate();
    auto* probe = AddComponent<CollisionProbe>(*physics.floor);
    probe->onMessage = [otherID] { DeleteObject(Object::FindByInstanceID(otherID)); };
    time->SetTime(1.0);
    // UpdateAllParticleSystems takes no step length, so the frame is given through the time
    // manager as two times 0.05 apart.
    time->SetTime(1.05);
    ParticleEmitter::UpdateAllParticleSystems();
    EXPECT_EQ(Object::FindByInstanceID(otherID), nullptr);
    // Shows that the handler ran, without which the check above would say nothing about the walk.
    EXPECT_FALSE(CollisionProbe::s_Log.empty());
}

// The same bounces through the physics manager and the kit's box collider.
class KitParticleColliderTest : public PhysicsComponentTest
{
protected:
    void RegisterTestClasses() override
    {
        // The base is the physics fixture here, so the particle classes and the time manager have
        // to be provided by this one.
        RegisterParticleClasses();
        RegisterClass_CollisionProbe();
    }
    void RegisterTestMessageHandlers() override { CollisionProbe::Register(); }
    void SetUp() override
    {
        PhysicsComponentTest::SetUp();
        CollisionProbe::s_Log.clear();
        time = CreateObjectFromCode<TimeManager>();
        SetManagerPtrInTable(kManagerTimeManager, time);
    }
    void TearDown() override
    {
        // Cleared first, so the manager table does not name the time manager while the base tears
        // down.
        SetManagerPtrInTable(kManagerTimeManager, nullptr);
        PhysicsComponentTest::TearDown();
    }
    SavedParticleRands savedRands;
    TimeManager* time = nullptr;
};

TEST_F(KitParticleColliderTest, ParticlesBounceOffABoxCollider)
{
    BoxCollider* floor = StaticBox(Vector3f(0, -0.5f, 0), Vector3f(10, 1, 10));
    floor->GetGameObject().SetName("Floor");
    AddComponent(floor->GetGameObject(), ClassID_CollisionProbe);
    GameObject* go = Make("System", Vector3f(0, 1, 0),
                          {ClassID_EllipsoidParticleEmitter, ClassID_ParticleAnimator,
                           ClassID_WorldParticleCollider, ClassID_CollisionProbe});
    auto& emitter = *go->QueryComponent<EllipsoidParticleEmitter>();
    // With no extent the particle starts exactly at the emitter, at y = 1.
    emitter.m_Ellipsoid = Vector3f::zero;
    emitter.minEmission = emitter.maxEmission = 1.0f;
    // Twelve frames of 0.02 last 0.24, so the particle cannot die of age during the test.
    emitter.minEnergy = emitter.maxEnergy = 10.0f;
    emitter.minSize = emitter.maxSize = 0.2f;
    emitter.worldVelocity = Vector3f(0, -10, 0);
    emitter.oneShot = true;
    auto& collider = *go->QueryComponent<WorldParticleCollider>();
    collider.m_SendCollisionMessage = true;

    float lowest = 1.0f;
    // The fall covers 0.2 a frame and meets the floor after about five frames. The rise at speed 5
    // covers 0.1 a frame, so the rest of the loop sees it going up with no second bounce.
    for (int frame = 0; frame < 12; ++frame)
    {
        emitter.UpdateParticleSystem(0.02f);
        ASSERT_EQ(emitter.GetParticles().size(), 1u);
        // Sampled after each whole update, so a frame that left the particle under the surface
        // would show here.
        lowest = std::min(lowest, emitter.GetParticles()[0].position.y);
    }
    const Particle& p = emitter.GetParticles()[0];
    EXPECT_NEAR(p.velocity.y, 5.0f, 1e-3f) << "bounced once at half speed";
    EXPECT_NEAR(lowest, 0.51f * 0.2f, 1e-3f) << "never below the surface";
    EXPECT_EQ(CollisionProbe::s_Log, (std::vector<std::string>{"System <- Floor", "Floor <- System"}));

    // A mask without the floor's layer lets particles through.
    collider.m_CollidesWith = BitField(1u << 5);
    // The old particle is rising and would never reach the floor; the one-shot emitter has to emit
    // a new one. The reference p must not be used from here on.
    emitter.ClearParticles();
    for (int frame = 0; frame < 12; ++frame)
        emitter.UpdateParticleSystem(0.02f);
    // Unhindered, twelve frames at 0.2 each take it from 1 to about -1.4.
    EXPECT_LT(emitter.GetParticles()[0].position.y, 0.0f);
}
} // namespace
