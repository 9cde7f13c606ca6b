// Capsule controllers: a kinematic capsule actor per controller, moved by
// sweeps of the capsule (grown by the skin width) through the scene in three
// passes: up by the step offset, along the ground sliding on what it meets,
// and down again onto what holds it.

#include "Runtime/Dynamics/BulletKit/BulletKitTypes.h"

#include <algorithm>
#include <cmath>

namespace
{
// Sweeps and slides of one pass.
constexpr int kControllerSlides = 4;
// Kept back from a hit so that the next sweep does not start inside.
constexpr btScalar kControllerBackOff = 1e-4f;
// Moves shorter than this count as none. Pass and SweepCapsule compare squares, which saves the
// root and keeps Pass from dividing by a zero length.
constexpr btScalar kControllerMinMotion = 1e-6f;
// How far past its end a move looks for what it ends touching.
constexpr btScalar kControllerProbe = 2e-3f;

BulletShape* ControllerShapeOfObject(const btCollisionObject* object)
{
    // The user index says what the user pointer holds, so it has to be tested before the cast; a
    // body's object carries a BulletActor there instead.
    return object != nullptr && object->getUserIndex() == kObjectIsShape
               ? static_cast<BulletShape*>(object->getUserPointer())
               : nullptr;
}

// Finds the actor behind either kind of object: directly for a body, through the owner for a shape
// with an object of its own. Null for null and for objects tagged as neither.
const BulletActor* ControllerActorOfObject(const btCollisionObject* object)
{
    if (object == nullptr)
        return nullptr;
    if (object->getUserIndex() == kObjectIsBody)
        return static_cast<const BulletActor*>(object->getUserPointer());
    const BulletShape* shape = ControllerShapeOfObject(object);
    return shape != nullptr ? &shape->Owner() : nullptr;
}

// The capsule's sweep: the first solid shape it meets while moving towards
// it. Its own actor, triggers, actors whose collision is off and groups the
// move leaves out are passed through.
class ControllerSweepCallback final : public btCollisionWorld::ClosestConvexResultCallback
{
public:
    // from and to must differ, since the direction is normalized here; SweepCapsule returns early
    // on shorter moves and so guarantees it.
    ControllerSweepCallback(const btVector3& from, const btVector3& to, const BulletActor& own,
                            std::uint32_t groups, int group)
        : ClosestConvexResultCallback(from, to), m_Direction((to - from).normalized()), m_Own(own),
          m_Groups(groups), m_Group(group)
    {
    }

    // Coarse filter by object. A body passes as soon as one of its shapes is acceptable, so
    // addSingleResult has to check again which shape was really hit.
    bool needsCollision(btBroadphaseProxy* proxy) const override
    {
        auto* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        const BulletActor* actor = ControllerActorOfObject(object);
        if (actor == nullptr || actor == &m_Own || !object->hasContactResponse() ||
            actor->CollisionDisabled())
            return false;
        if (const BulletShape* shape = ControllerShapeOfObject(object))
            return Accepts(*shape);
        // Shapes with an object of their own are tested through that object, so they must not let
        // the body's object in.
        for (const std::unique_ptr<BulletShape>& shape : actor->Shapes())
            if (!shape->HasOwnObject() && Accepts(*shape))
                return true;
        return false;
    }

    // Returning m_closestHitFraction unchanged drops a hit and leaves the search as it was, so
    // shapes further along can still be found.
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& result, bool normalInWorldSpace) override
    {
        // The normal is brought to world space first, because m_Direction is in world space.
        // Moving along (1, 0, 0) over a floor with normal (0, 1, 0) gives a dot of 0, so the floor
        // does not stop a level move; falling onto it gives -1 and does.
        const btVector3 normal =
            normalInWorldSpace
                ? result.m_hitNormalLocal
                : result.m_hitCollisionObject->getWorldTransform().getBasis() * result.m_hitNormalLocal;
        // Touching a shape it moves away from does not stop the capsule.
        if (normal.dot(m_Direction) >= 0.0f)
            return m_closestHitFraction;
        // The shape is looked for in three places: the object itself, the user pointer of its
        // collision shape, and last the compound's child.
        BulletShape* shape = ControllerShapeOfObject(result.m_hitCollisionObject);
        if (shape == nullptr)
            shape =
                static_cast<BulletShape*>(result.m_hitCollisionObject->getCollisionShape()->getUserPointer());
        if (shape == nullptr)
        {
            // A child of a body's compound.
            const BulletActor* actor = ControllerActorOfObject(result.m_hitCollisionObject);
            const btCompoundShape* compound = actor != nullptr ? actor->Compound() : nullptr;
            // m_triangleIndex is read as the child's index. Without local info it becomes -1,
            // which the range check below turns away.
            const int child =
                result.m_localShapeInfo != nullptr ? result.m_localShapeInfo->m_triangleIndex : -1;
            if (compound != nullptr && child >= 0 && child < compound->getNumChildShapes())
                shape = static_cast<BulletShape*>(compound->getChildShape(child)->getUserPointer());
        }
        // A hit whose shape stays unknown still blocks the capsule; ReportHit later skips it
        // because there is nothing to name.
        if (shape != nullptr && !Accepts(*shape))
            return m_closestHitFraction;
        m_Shape = shape;
        // The normal is already in world space, so it is stored back and passed on with true;
        // otherwise the base class would rotate it a second time.
        result.m_hitNormalLocal = normal;
        return ClosestConvexResultCallback::addSingleResult(result, true);
    }

    BulletShape* m_Shape = nullptr;

private:
    bool Accepts(const BulletShape& shape) const
    {
        // Bit n of m_Groups admits group n: with groups 5 (binary 101), group 2 is met and group 1
        // is passed through. The scene's own group pairs must agree as well.
        return !shape.IsTrigger() && ((m_Groups >> shape.GetGroup()) & 1u) != 0 &&
               shape.Owner().Scene().GroupsCollide(m_Group, shape.GetGroup());
    }

    btVector3 m_Direction;
    const BulletActor& m_Own;
    std::uint32_t m_Groups;
    int m_Group;
};

bool IsFiniteDouble3(const double position[3])
{
    return std::isfinite(position[0]) && std::isfinite(position[1]) && std::isfinite(position[2]);
}
} // namespace

bool KitCapsuleControllerDesc::IsValid() const
{
    // A height of 0 is allowed and leaves a sphere. The group must lie in 0 to 31 because groups
    // are picked by a bit of a 32-bit mask.
    return IsFiniteDouble3(position) && std::isfinite(radius) && radius > 0.0f && std::isfinite(height) &&
           height >= 0.0f && std::isfinite(slopeLimit) && slopeLimit >= 0.0f && std::isfinite(skinWidth) &&
           skinWidth >= 0.0f && std::isfinite(stepOffset) && stepOffset >= 0.0f && group >= 0 && group <= 31;
}

// ---------------------------------------------------------------- controllers

BulletController::BulletController(BulletControllerManager& manager, BulletScene& scene, BulletActor& actor,
                                   const KitCapsuleControllerDesc& desc)
    : m_Manager(manager), m_Scene(scene),
      m_Actor(actor), m_Position{desc.position[0], desc.position[1], desc.position[2]}, m_Radius(desc.radius),
      m_Height(desc.height), m_SlopeLimit(desc.slopeLimit), m_SkinWidth(desc.skinWidth),
      m_StepOffset(desc.stepOffset), m_Group(desc.group), m_HitReport(desc.hitReport),
      m_UserData(desc.userData)
{
}

BulletController::~BulletController()
{
    // The controller gives its actor back to the scene, so the scene must outlive it.
    m_Scene.ReleaseActor(m_Actor);
}

PhysicsKitActor* BulletController::GetActor() const
{
    return &m_Actor;
}

void BulletController::GetPosition(double position[3]) const
{
    std::copy(m_Position, m_Position + 3, position);
}

// Places the controller without a sweep and sets the actor's pose at once, unlike Move, which
// leaves the actor to UpdateActor. A position that is not finite changes nothing and returns
// false.
bool BulletController::SetPosition(const double position[3])
{
    if (!IsFiniteDouble3(position))
        return false;
    std::copy(position, position + 3, m_Position);
    KitPose pose;
    pose.position = Vector3f(static_cast<float>(position[0]), static_cast<float>(position[1]),
                             static_cast<float>(position[2]));
    m_Actor.SetGlobalPose(pose);
    return true;
}

void BulletController::SetRadius(float radius)
{
    if (!std::isfinite(radius) || radius <= 0.0f)
        return;
    m_Radius = radius;
    if (PhysicsKitShape* shape = m_Actor.GetShape(0))
        shape->SetRadius(radius);
}

// The centre stays where it is, so the swept capsule grows at both ends: from 1 to 2 it reaches
// 0.5 further down as well as up. Nothing checks for overlap; a bad value is ignored.
void BulletController::SetHeight(float height)
{
    if (!std::isfinite(height) || height < 0.0f)
        return;
    m_Height = height;
    if (PhysicsKitShape* shape = m_Actor.GetShape(0))
        shape->SetHeight(height);
}

void BulletController::SetStepOffset(float offset)
{
    if (std::isfinite(offset) && offset >= 0.0f)
        m_StepOffset = offset;
}

// m_Collision turns off this controller's own sweeps, while other controllers' sweeps look only at
// the actor, so both have to change together.
void BulletController::SetCollision(bool enabled)
{
    m_Collision = enabled;
    if (enabled)
        m_Actor.ClearActorFlag(kKitActorDisableCollision);
    else
        m_Actor.RaiseActorFlag(kKitActorDisableCollision);
}

// Move changes only m_Position; this hands the result to the actor as a kinematic target. An actor
// that is no longer kinematic is left alone.
void BulletController::UpdateActor()
{
    KitPose pose;
    pose.position = Vector3f(static_cast<float>(m_Position[0]), static_cast<float>(m_Position[1]),
                             static_cast<float>(m_Position[2]));
    if ((m_Actor.GetBodyFlags() & kKitBodyKinematic) != 0)
        m_Actor.MoveGlobalPose(pose);
}

BulletController::Sweep BulletController::SweepCapsule(const btVector3& from, const btVector3& to) const
{
    Sweep sweep;
    // An empty sweep reads as a free path, so with collision off Pass makes the whole move.
    if (!m_Collision || (to - from).length2() < kControllerMinMotion * kControllerMinMotion)
        return sweep;
    // Bullet's capsule stands along Y and its height excludes the caps: radius 0.3, skin 0.05 and
    // height 1.2 sweep a capsule 0.35 in radius and 1.9 tall.
    btCapsuleShape capsule(m_Radius + m_SkinWidth, m_Height);
    ControllerSweepCallback callback(from, to, m_Actor, m_Groups, m_Group);
    m_Scene.World().convexSweepTest(&capsule, btTransform(btQuaternion::getIdentity(), from),
                                    btTransform(btQuaternion::getIdentity(), to), callback);
    if (!callback.hasHit())
        return sweep;
    sweep.hit = true;
    sweep.fraction = callback.m_closestHitFraction;
    sweep.normal = callback.m_hitNormalWorld.safeNormalize();
    sweep.point = callback.m_hitPointWorld;
    sweep.object = callback.m_hitCollisionObject;
    sweep.shape = callback.m_Shape;
    return sweep;
}

// Tells the listener of a shape once per Move, however many passes meet it. This runs in mid-move:
// m_Position still holds the start, and Move overwrites it at the end. length is what was left to
// go before this hit, not the whole displacement.
void BulletController::ReportHit(const Sweep& sweep, const btVector3& direction, float length)
{
    if (m_HitReport == nullptr || sweep.shape == nullptr)
        return;
    const void* key = sweep.shape;
    if (std::find(m_Reported.begin(), m_Reported.end(), key) != m_Reported.end())
        return;
    m_Reported.push_back(key);
    BulletActor& owner = sweep.shape->Owner();
    if (BulletController* other = m_Manager.ControllerOf(&owner))
    {
        m_HitReport->OnControllerHit(*this, *other);
        return;
    }
    KitControllerShapeHit hit;
    hit.controller = this;
    hit.shape = sweep.shape;
    hit.worldPosition[0] = sweep.point.x();
    hit.worldPosition[1] = sweep.point.y();
    hit.worldPosition[2] = sweep.point.z();
    hit.worldNormal = FromBullet(sweep.normal);
    hit.direction = FromBullet(direction);
    hit.length = length;
    // A nonzero answer asks for the body to be woken, which is done only for dynamic bodies that
    // are not kinematic.
    if (m_HitReport->OnShapeHit(hit) != 0 && owner.IsDynamic() &&
        (owner.GetBodyFlags() & kKitBodyKinematic) == 0)
        owner.WakeUp();
}

// Moves from one point along motion and returns where it ends. With slide, what is left after a
// hit is turned along the surface and swept again; without it the first hit ends the pass. last
// receives the latest hit and is left untouched if there was none.
btVector3 BulletController::Pass(const btVector3& from, const btVector3& motion, bool slide, Sweep* last)
{
    btVector3 position = from;
    btVector3 remaining = motion;
    for (int i = 0;
         i < kControllerSlides && remaining.length2() > kControllerMinMotion * kControllerMinMotion; ++i)
    {
        const btScalar length = remaining.length();
        const btVector3 direction = remaining / length;
        // A little further than the move, so that a shape it ends touching
        // counts as met.
        const btScalar reach = length + kControllerProbe;
        const Sweep sweep = SweepCapsule(position, position + direction * reach);
        // The fraction is of reach, not of length. For length 0.1, reach is 0.102, and a hit at
        // fraction 0.5 leaves 0.0509 free.
        const btScalar free = sweep.fraction * reach - kControllerBackOff;
        // A hit just past the end, within about half the probe, still counts: the move is made in
        // full by the clamp below, yet the hit is reported.
        if (!sweep.hit || free > length + kControllerProbe * 0.5f)
        {
            position += remaining;
            break;
        }
        // Starting in contact makes free slightly negative; the clamp keeps the capsule from being
        // pushed backwards.
        position += direction * std::clamp<btScalar>(free, 0.0f, length);
        ReportHit(sweep, direction, length);
        if (last != nullptr)
            *last = sweep;
        if (!slide)
            break;
        // A slope too steep to walk up is a wall: slide along it level.
        btVector3 normal = sweep.normal;
        // m_SlopeLimit is compared with the normal's Y, the cosine of the slope, so 0.707 means
        // about 45 degrees. Normals at or above it stay as they are and let the slide climb.
        if (normal.y() > 0.0f && normal.y() < m_SlopeLimit)
        {
            normal.setY(0.0f);
            if (normal.length2() < 1e-12f)
                break;
            normal.normalize();
        }
        remaining = direction * std::max<btScalar>(0.0f, length - std::max<btScalar>(free, 0.0f));
        // Takes out only the part heading into the surface. With (0.05, 0, 0) left and normal
        // (-0.6, 0.8, 0), into is -0.03 and the rest becomes (0.032, 0.024, 0), up the slope.
        const btScalar into = remaining.dot(normal);
        if (into < 0.0f)
            remaining -= normal * into;
    }
    return position;
}

// Works out the new position and returns which passes met something. A displacement that is not
// finite or is shorter than minDistance moves nothing and returns 0. The actor itself follows only
// in UpdateActor.
std::uint32_t BulletController::Move(const Vector3f& displacement, std::uint32_t groups, float minDistance)
{
    if (!IsFinite(displacement) || Magnitude(displacement) < minDistance)
        return 0;
    m_Groups = groups;
    // Cleared once for both rounds below, so a shape met in each of them is reported a single
    // time.
    m_Reported.clear();
    const btVector3 start(static_cast<btScalar>(m_Position[0]), static_cast<btScalar>(m_Position[1]),
                          static_cast<btScalar>(m_Position[2]));
    const btVector3 side(displacement.x, 0.0f, displacement.z);
    const btScalar up = std::max(displacement.y, 0.0f);
    const btScalar down = std::min(displacement.y, 0.0f);

    std::uint32_t flags = 0;
    btVector3 end = start;
    // With a step and, when it lands on a slope too steep to stand on
    // higher than it started, again without.
    for (const bool stepping : {true, false})
    {
        // Flags of a round that is given up must not leak into the next.
        flags = 0;
        // Without sideways motion there is no step, so a zero downward part as well means no down
        // sweep and no down flag.
        const btScalar step = stepping && side.length2() > 0.0f ? m_StepOffset : 0.0f;
        Sweep hit;
        btVector3 position = Pass(start, btVector3(0.0f, up + step, 0.0f), false, &hit);
        if (hit.hit)
            flags |= kKitControllerCollisionUp;
        // How much of the step was really climbed, which the down pass must take back. With up 0.1
        // and step 0.3, a ceiling that stops the rise at 0.25 gives 0.15.
        const btScalar stepped = std::clamp<btScalar>(position.y() - start.y() - up, 0.0f, step);

        hit = Sweep();
        position = Pass(position, side, true, &hit);
        if (hit.hit)
            flags |= kKitControllerCollisionSides;

        hit = Sweep();
        position = Pass(position, btVector3(0.0f, down - stepped, 0.0f), false, &hit);
        if (hit.hit)
            flags |= kKitControllerCollisionDown;
        end = position;
        const bool steepGround = hit.hit && hit.normal.y() < m_SlopeLimit;
        // Falling short of any of these keeps the result. The second round has a step of 0 and
        // therefore always ends here.
        if (!(step > 0.0f && steepGround && end.y() > start.y() + kControllerBackOff))
            break;
    }
    m_Position[0] = end.x();
    m_Position[1] = end.y();
    m_Position[2] = end.z();
    return flags;
}

// ---------------------------------------------------------------- manager

BulletControllerManager::~BulletControllerManager()
{
    // Destroying the controllers releases their actors, so the scenes must still exist at this
    // point.
    m_Controllers.clear();
}

PhysicsKitController* BulletControllerManager::CreateController(PhysicsKitScene& scene,
                                                                const KitCapsuleControllerDesc& desc)
{
    auto& bulletScene = static_cast<BulletScene&>(scene);
    if (!desc.IsValid())
    {
        bulletScene.Kit().ReportError(kKitErrorInvalidParameter, "Invalid capsule controller description",
                                      __FILE__, __LINE__);
        return nullptr;
    }
    // The actor's capsule has the plain radius; the skin width is added only in the sweeps. The
    // descriptions are linked by pointers to locals, good only for the CreateActor call.
    KitShapeDesc shape(kKitShapeCapsule);
    shape.radius = desc.radius;
    shape.height = desc.height;
    shape.group = desc.group;
    shape.userData = desc.userData;
    KitBodyDesc body;
    body.flags = kKitBodyKinematic | kKitBodyDisableGravity;
    KitActorDesc actor;
    actor.globalPose.position =
        Vector3f(static_cast<float>(desc.position[0]), static_cast<float>(desc.position[1]),
                 static_cast<float>(desc.position[2]));
    actor.body = &body;
    actor.shapes.push_back(&shape);
    auto* made = static_cast<BulletActor*>(scene.CreateActor(actor));
    if (made == nullptr)
        return nullptr;
    // The manager owns the controller. The pointer returned stays valid while the list grows,
    // because the list holds only owning pointers.
    m_Controllers.push_back(std::make_unique<BulletController>(*this, bulletScene, *made, desc));
    return m_Controllers.back().get();
}

// Destroys the controller and with it its actor; one this manager does not hold is ignored. Later
// controllers move down one index.
void BulletControllerManager::ReleaseController(PhysicsKitController& controller)
{
    auto it =
        std::find_if(m_Controllers.begin(), m_Controllers.end(),
                     [&](const std::unique_ptr<BulletController>& c) { return c.get() == &controller; });
    if (it != m_Controllers.end())
        m_Controllers.erase(it);
}

PhysicsKitController* BulletControllerManager::GetController(int index) const
{
    return index >= 0 && index < GetControllerCount() ? m_Controllers[static_cast<size_t>(index)].get()
                                                      : nullptr;
}

// Until this runs after a Move, other controllers' sweeps still meet the actor at its old pose.
void BulletControllerManager::UpdateControllers()
{
    for (const std::unique_ptr<BulletController>& controller : m_Controllers)
        controller->UpdateActor();
}

// Null means an ordinary actor, which is how ReportHit chooses between its two callbacks.
BulletController* BulletControllerManager::ControllerOf(const PhysicsKitActor* actor) const
{
    for (const std::unique_ptr<BulletController>& controller : m_Controllers)
        if (controller->GetActor() == actor)
            return controller.get();
    return nullptr;
}

// Returns null without an allocator. The caller owns the manager and hands it back through
// ReleaseControllerManager, which accepts null.
PhysicsKitControllerManager* CreateControllerManager(KitAllocator* allocator)
{
    return allocator != nullptr ? new BulletControllerManager(allocator) : nullptr;
}

void ReleaseControllerManager(PhysicsKitControllerManager* manager)
{
    delete manager;
}
