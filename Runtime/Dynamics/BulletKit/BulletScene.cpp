// Scenes over btDiscreteDynamicsWorld: the overlap filter of the group
// collision flags, materials combined per contact, stepping with the
// parameters emulated, the reports found by comparing each sub-step's pairs
// with the last, and raycasts.

#include "Runtime/Dynamics/BulletKit/BulletKitTypes.h"

#include <BulletCollision/CollisionDispatch/btCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCompoundCompoundCollisionAlgorithm.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

namespace
{
// A point of a manifold counts as touching within this distance.
constexpr btScalar kTouchDistance = 0.01f;
// How deep a resting body settles into what holds it: the bounds of the two
// overlap, so the children of a compound keep their contacts.
constexpr btScalar kRestingDepth = 1e-4f;

BulletShape* ShapeOf(const btCollisionShape* shape)
{
    return shape != nullptr ? static_cast<BulletShape*>(shape->getUserPointer()) : nullptr;
}

// The kit shape behind a contact's wrapper: triangles of a mesh and children
// of a compound carry their parent's.
BulletShape* ShapeOfWrapper(const btCollisionObjectWrapper* wrapper)
{
    for (; wrapper != nullptr; wrapper = wrapper->m_parent)
        if (BulletShape* shape = ShapeOf(wrapper->getCollisionShape()))
            return shape;
    return nullptr;
}

BulletShape* ShapeOfObject(const btCollisionObject* object)
{
    return object != nullptr && object->getUserIndex() == kObjectIsShape
               ? static_cast<BulletShape*>(object->getUserPointer())
               : nullptr;
}

BulletActor* ActorOfObject(const btCollisionObject* object)
{
    if (object == nullptr)
        return nullptr;
    if (object->getUserIndex() == kObjectIsBody)
        return static_cast<BulletActor*>(object->getUserPointer());
    if (BulletShape* shape = ShapeOfObject(object))
        return &shape->Owner();
    return nullptr;
}

// The shape of a point of a manifold on one side: the object's own shape, a
// body's one shape or the compound child the point names.
BulletShape* ShapeOfPoint(const btCollisionObject* object, int childIndex)
{
    if (BulletShape* shape = ShapeOfObject(object))
        return shape;
    if (object == nullptr)
        return nullptr;
    if (BulletShape* shape = ShapeOf(object->getCollisionShape()))
        return shape;
    BulletActor* actor = ActorOfObject(object);
    if (actor == nullptr || actor->Compound() == nullptr)
        return nullptr;
    btCompoundShape* compound = actor->Compound();
    if (childIndex >= 0 && childIndex < compound->getNumChildShapes())
        return ShapeOf(compound->getChildShape(childIndex));
    return compound->getNumChildShapes() > 0 ? ShapeOf(compound->getChildShape(0)) : nullptr;
}

float Combine(int mode, float a, float b)
{
    switch (mode)
    {
    case kKitCombineMin:
        return std::min(a, b);
    case kKitCombineMultiply:
        return a * b;
    case kKitCombineMax:
        return std::max(a, b);
    default:
        return 0.5f * (a + b);
    }
}

// Below this sliding speed a contact holds with the static friction.
constexpr btScalar kStickingSpeed = 0.1f;

// How fast the two objects slide past each other at the point.
btScalar SlidingSpeed(const btCollisionObject* object0, const btCollisionObject* object1,
                      const btManifoldPoint& point)
{
    btVector3 velocity(0, 0, 0);
    if (const btRigidBody* body = btRigidBody::upcast(object0))
        velocity +=
            body->getVelocityInLocalPoint(point.getPositionWorldOnA() - body->getCenterOfMassPosition());
    if (const btRigidBody* body = btRigidBody::upcast(object1))
        velocity -=
            body->getVelocityInLocalPoint(point.getPositionWorldOnB() - body->getCenterOfMassPosition());
    const btVector3 tangential = velocity - point.m_normalWorldOnB * velocity.dot(point.m_normalWorldOnB);
    return tangential.length();
}

// Friction and bounce of a contact from the two shapes' materials: the
// static friction while the point holds, the dynamic one while it slides.
bool CombineMaterials(btManifoldPoint& point, const BulletShape* shape0, const BulletShape* shape1,
                      bool sticking)
{
    if (shape0 == nullptr || shape1 == nullptr)
        return false;
    const BulletScene& scene = shape0->Owner().Scene();
    const BulletMaterial* m0 = scene.FindMaterial(shape0->GetMaterial());
    const BulletMaterial* m1 = scene.FindMaterial(shape1->GetMaterial());
    if (m0 == nullptr || m1 == nullptr)
        return false;
    const KitMaterialDesc& a = m0->Desc();
    const KitMaterialDesc& b = m1->Desc();
    const bool noFriction = ((a.flags | b.flags) & kKitMaterialDisableFriction) != 0;
    const int frictionMode = std::max(a.frictionCombineMode, b.frictionCombineMode);
    point.m_combinedFriction = noFriction ? 0.0f
                               : sticking ? Combine(frictionMode, a.staticFriction, b.staticFriction)
                                          : Combine(frictionMode, a.dynamicFriction, b.dynamicFriction);
    point.m_combinedRestitution =
        Combine(std::max(a.restitutionCombineMode, b.restitutionCombineMode), a.restitution, b.restitution);
    point.m_combinedRollingFriction = 0.0f;
    point.m_combinedSpinningFriction = 0.0f;
    return true;
}

// A new contact point.
bool CombineNewPointMaterials(btManifoldPoint& point, const btCollisionObjectWrapper* wrapper0, int, int,
                              const btCollisionObjectWrapper* wrapper1, int, int)
{
    const bool sticking =
        SlidingSpeed(wrapper0->getCollisionObject(), wrapper1->getCollisionObject(), point) < kStickingSpeed;
    return CombineMaterials(point, ShapeOfWrapper(wrapper0), ShapeOfWrapper(wrapper1), sticking);
}

bool ChildShapesCollide(const btCollisionShape* a, const btCollisionShape* b)
{
    BulletShape* shapeA = ShapeOf(a);
    BulletShape* shapeB = ShapeOf(b);
    if (shapeA == nullptr || shapeB == nullptr)
        return true;
    return shapeA->Owner().Scene().GroupsCollide(shapeA->GetGroup(), shapeB->GetGroup());
}

// Pairs of objects the broadphase keeps: not two static objects, not two
// objects of one actor, not two triggers, no actor whose collision is off,
// and some pair of their shapes' groups collides.
class GroupOverlapFilter final : public btOverlapFilterCallback
{
public:
    explicit GroupOverlapFilter(const BulletScene& scene) : m_Scene(scene) {}
    bool needBroadphaseCollision(btBroadphaseProxy* proxy0, btBroadphaseProxy* proxy1) const override
    {
        auto* a = static_cast<const btCollisionObject*>(proxy0->m_clientObject);
        auto* b = static_cast<const btCollisionObject*>(proxy1->m_clientObject);
        if (a->isStaticObject() && b->isStaticObject())
            return false;
        const BulletActor* actorA = ActorOfObject(a);
        const BulletActor* actorB = ActorOfObject(b);
        if (actorA == actorB || (actorA != nullptr && actorA->CollisionDisabled()) ||
            (actorB != nullptr && actorB->CollisionDisabled()))
            return false;
        if (!a->hasContactResponse() && !b->hasContactResponse())
            return false;
        const std::uint32_t groupsA = m_Scene.ObjectGroups(*a);
        const std::uint32_t groupsB = m_Scene.ObjectGroups(*b);
        for (int g = 0; g < 32; ++g)
            if ((groupsA >> g) & 1u)
                for (int h = 0; h < 32; ++h)
                    if (((groupsB >> h) & 1u) && m_Scene.GroupsCollide(g, h))
                        return true;
        return false;
    }

private:
    const BulletScene& m_Scene;
};

// The velocity of the object at a world point at the start of the solve:
// this step's forces (gravity among them) included.
btVector3 SolveVelocityAt(const btCollisionObject* object, const btVector3& point, btScalar timeStep)
{
    const btRigidBody* body = btRigidBody::upcast(object);
    if (body == nullptr)
        return btVector3(0, 0, 0);
    return body->getVelocityInLocalPoint(point - body->getCenterOfMassPosition()) +
           body->getTotalForce() * (body->getInvMass() * timeStep);
}

// A static box whose point is inside it, among the objects of the
// broadphase around the point.
class StaticBoxProbe final : public btBroadphaseAabbCallback
{
public:
    explicit StaticBoxProbe(const btVector3& point) : m_Point(point) {}
    bool process(const btBroadphaseProxy* proxy) override
    {
        const BulletShape* shape =
            ShapeOfObject(static_cast<const btCollisionObject*>(proxy->m_clientObject));
        if (shape == nullptr || shape->GetType() != kKitShapeBox || shape->IsTrigger() ||
            shape->Owner().IsDynamic())
            return true;
        const btVector3 local = shape->Object()->getWorldTransform().invXform(m_Point);
        const Vector3f h = shape->GetDimensions();
        if (std::fabs(local.x()) <= h.x && std::fabs(local.y()) <= h.y && std::fabs(local.z()) <= h.z)
            m_Inside = true;
        return !m_Inside;
    }
    bool m_Inside = false;

private:
    btVector3 m_Point;
};

// Static boxes laid side by side (floor tiles) meet a body rolling over
// their seam with an edge (rounded by the box's margin) whose normal leans
// back against its motion. A point near an edge or corner of a static box
// whose faces there but one are covered by other static boxes takes that
// one face's normal.
void SmoothInnerEdge(btBroadphaseInterface& broadphase, btPersistentManifold& manifold,
                     btManifoldPoint& point)
{
    const bool boxFirst = ShapeOfObject(manifold.getBody0()) != nullptr;
    const BulletShape* box = ShapeOfObject(boxFirst ? manifold.getBody0() : manifold.getBody1());
    if (box == nullptr || box->GetType() != kKitShapeBox || box->Owner().IsDynamic() || box->IsTrigger())
        return;
    const btTransform& world = box->Object()->getWorldTransform();
    const btVector3 onBox = boxFirst ? point.getPositionWorldOnA() : point.getPositionWorldOnB();
    const btVector3 local = world.invXform(onBox);
    const Vector3f h = box->GetDimensions();
    const btScalar half[3] = {h.x, h.y, h.z};
    // Within the box's margin of an edge, its surface is rounded.
    const btScalar onFace = box->CollisionShape()->getMargin() + 1e-3f;
    constexpr btScalar kProbe = 5e-3f;
    // The faces the point lies on: axis and side.
    int faces[3][2];
    int count = 0;
    for (int axis = 0; axis < 3; ++axis)
        if (std::fabs(local[axis]) >= half[axis] - onFace)
        {
            faces[count][0] = axis;
            faces[count][1] = local[axis] > 0.0f ? 1 : -1;
            ++count;
        }
    if (count < 2)
        return;
    int open = -1;
    for (int f = 0; f < count; ++f)
    {
        // Just outside this face, just inside the others.
        btVector3 probe = local;
        for (int g = 0; g < count; ++g)
        {
            const int axis = faces[g][0];
            const btScalar side = static_cast<btScalar>(faces[g][1]);
            probe[axis] = side * (f == g ? half[axis] + kProbe : half[axis] - kProbe);
        }
        const btVector3 at = world(probe);
        StaticBoxProbe covered(at);
        broadphase.aabbTest(at, at, covered);
        if (covered.m_Inside)
            continue;
        if (open >= 0)
            return;
        open = f;
    }
    if (open < 0)
        return;
    btVector3 outward(0, 0, 0);
    outward[faces[open][0]] = static_cast<btScalar>(faces[open][1]);
    outward = world.getBasis() * outward;
    // The normal points from the second object towards the first.
    const btVector3 normal = boxFirst ? -outward : outward;
    point.m_normalWorldOnB = normal;
    point.setDistance((point.getPositionWorldOnA() - point.getPositionWorldOnB()).dot(normal));
}

// The solver over the kit's contacts. Points within the skin width
// (kKitParamSkinWidth) of touching are solved, so a body resting or rolling
// on a surface keeps its support in every step; the solver lets it close
// the gap and no more. A point still apart bounces nothing: one that a body
// reaches within the step fast enough to bounce is solved as touching, so
// the rebound has the full approach speed; any other is solved without its
// restitution, which the solver would otherwise take from the approach
// speed while the bodies are still apart.
class KitContactSolver final : public btSequentialImpulseConstraintSolver
{
public:
    btScalar m_ContactDistance = 0.0f;
    btBroadphaseInterface* m_Broadphase = nullptr;

protected:
    btScalar solveGroupCacheFriendlySetup(btCollisionObject** bodies, int numBodies,
                                          btPersistentManifold** manifolds, int numManifolds,
                                          btTypedConstraint** constraints, int numConstraints,
                                          const btContactSolverInfo& info, btIDebugDraw* debugDrawer) override
    {
        m_Muted.clear();
        for (int m = 0; m < numManifolds; ++m)
        {
            btPersistentManifold& manifold = *manifolds[m];
            manifold.setContactProcessingThreshold(m_ContactDistance);
            for (int p = 0; p < manifold.getNumContacts(); ++p)
            {
                btManifoldPoint& point = manifold.getContactPoint(p);
                if (m_Broadphase != nullptr)
                    SmoothInnerEdge(*m_Broadphase, manifold, point);
                const btScalar gap = point.getDistance();
                if (gap <= 0.0f || gap > m_ContactDistance || point.m_combinedRestitution <= 0.0f)
                    continue;
                const btVector3 relative =
                    SolveVelocityAt(manifold.getBody0(), point.getPositionWorldOnA(), info.m_timeStep) -
                    SolveVelocityAt(manifold.getBody1(), point.getPositionWorldOnB(), info.m_timeStep);
                const btScalar approach = -relative.dot(point.m_normalWorldOnB);
                if (approach > info.m_restitutionVelocityThreshold && approach * info.m_timeStep >= gap)
                    point.setDistance(0.0f);
                else
                {
                    m_Muted.emplace_back(&point, point.m_combinedRestitution);
                    point.m_combinedRestitution = 0.0f;
                }
            }
        }
        const btScalar result = btSequentialImpulseConstraintSolver::solveGroupCacheFriendlySetup(
            bodies, numBodies, manifolds, numManifolds, constraints, numConstraints, info, debugDrawer);
        for (const auto& [point, restitution] : m_Muted)
            point->m_combinedRestitution = restitution;
        return result;
    }

private:
    std::vector<std::pair<btManifoldPoint*, btScalar>> m_Muted;
};

void InternalTick(btDynamicsWorld* world, btScalar timeStep)
{
    static_cast<BulletScene*>(world->getWorldUserInfo())->OnSubstep(timeStep, false);
}

void InternalPreTick(btDynamicsWorld* world, btScalar timeStep)
{
    static_cast<BulletScene*>(world->getWorldUserInfo())->OnSubstep(timeStep, true);
}

// Where a ray leaves the box, from its start; 0 when it misses.
btScalar RayExitDistance(const btVector3& origin, const btVector3& direction, const btVector3& boxMin,
                         const btVector3& boxMax)
{
    btScalar enter = 0.0f;
    btScalar exit = std::numeric_limits<btScalar>::max();
    for (int axis = 0; axis < 3; ++axis)
    {
        if (std::fabs(direction[axis]) < 1e-12f)
        {
            if (origin[axis] < boxMin[axis] || origin[axis] > boxMax[axis])
                return 0.0f;
            continue;
        }
        btScalar t0 = (boxMin[axis] - origin[axis]) / direction[axis];
        btScalar t1 = (boxMax[axis] - origin[axis]) / direction[axis];
        if (t0 > t1)
            std::swap(t0, t1);
        enter = std::max(enter, t0);
        exit = std::min(exit, t1);
    }
    return exit >= enter ? exit : 0.0f;
}

// A ray's hit on a sphere, box or capsule worked out exactly (Bullet's own
// search for convex shapes stops short by up to a millimetre).
enum class ExactHit
{
    kNotExact, // another kind, or the ray starts inside: Bullet's answer holds
    kMiss,
    kHit,
};

// The entry of the line o + t d into the sphere of radius r at c, t >= 0.
bool EnterSphere(const btVector3& o, const btVector3& d, const btVector3& c, double r, double& t)
{
    const double ox = o.x() - c.x(), oy = o.y() - c.y(), oz = o.z() - c.z();
    const double a = double(d.x()) * d.x() + double(d.y()) * d.y() + double(d.z()) * d.z();
    const double b = ox * d.x() + oy * d.y() + oz * d.z();
    const double q = ox * ox + oy * oy + oz * oz - r * r;
    const double discriminant = b * b - a * q;
    if (a <= 0.0 || discriminant < 0.0)
        return false;
    t = (-b - std::sqrt(discriminant)) / a;
    return t >= 0.0;
}

// Where the line o + t d, t >= 0, enters a shape of each exact kind, in the
// shape's own space: t (ExactRayHit drops t > 1, past the ray's end) and a
// vector along the outward normal there. kNotExact when o is inside.

ExactHit RayEntersSphere(const BulletShape& shape, const btVector3& o, const btVector3& d, double& t,
                         btVector3& local)
{
    const double r = shape.GetRadius();
    if (o.length2() <= r * r)
        return ExactHit::kNotExact;
    if (!EnterSphere(o, d, btVector3(0, 0, 0), r, t))
        return ExactHit::kMiss;
    local = o + d * btScalar(t);
    return ExactHit::kHit;
}

ExactHit RayEntersBox(const BulletShape& shape, const btVector3& o, const btVector3& d, double& t,
                      btVector3& local)
{
    const Vector3f h = shape.GetDimensions();
    const double half[3] = {h.x, h.y, h.z};
    double enter = -1e300, exit = 1e300;
    int axis = -1;
    for (int i = 0; i < 3; ++i)
    {
        if (d[i] == 0.0f)
        {
            if (std::fabs(o[i]) > half[i])
                return ExactHit::kMiss;
            continue;
        }
        double t0 = (-half[i] - o[i]) / double(d[i]);
        double t1 = (half[i] - o[i]) / double(d[i]);
        if (t0 > t1)
            std::swap(t0, t1);
        if (t0 > enter)
        {
            enter = t0;
            axis = i;
        }
        exit = std::min(exit, t1);
    }
    if (axis < 0 || enter > exit || exit < 0.0)
        return ExactHit::kMiss;
    if (enter < 0.0)
        return ExactHit::kNotExact;
    t = enter;
    local = btVector3(0, 0, 0);
    local[axis] = d[axis] > 0.0f ? -1.0f : 1.0f;
    return ExactHit::kHit;
}

// Along y: the cylinder between the two half-spheres.
ExactHit RayEntersCapsule(const BulletShape& shape, const btVector3& o, const btVector3& d, double& t,
                          btVector3& local)
{
    const double r = shape.GetRadius();
    const double top = 0.5 * shape.GetHeight();
    const double below = std::clamp<double>(o.y(), -top, top);
    if (double(o.x()) * o.x() + (o.y() - below) * (o.y() - below) + double(o.z()) * o.z() <= r * r)
        return ExactHit::kNotExact;
    bool found = false;
    const double a = double(d.x()) * d.x() + double(d.z()) * d.z();
    if (a > 0.0)
    {
        const double b = double(o.x()) * d.x() + double(o.z()) * d.z();
        const double q = double(o.x()) * o.x() + double(o.z()) * o.z() - r * r;
        const double discriminant = b * b - a * q;
        if (discriminant >= 0.0)
        {
            const double side = (-b - std::sqrt(discriminant)) / a;
            const double y = o.y() + side * d.y();
            if (side >= 0.0 && y >= -top && y <= top)
            {
                t = side;
                found = true;
                local = o + d * btScalar(t);
                local.setY(0.0f);
            }
        }
    }
    for (const double end : {-top, top})
    {
        double cap = 0.0;
        const btVector3 centre(0.0f, btScalar(end), 0.0f);
        if (EnterSphere(o, d, centre, r, cap) && (!found || cap < t))
        {
            t = cap;
            found = true;
            local = o + d * btScalar(t) - centre;
        }
    }
    return found ? ExactHit::kHit : ExactHit::kMiss;
}

ExactHit ExactRayHit(const BulletShape& shape, const btVector3& from, const btVector3& to, btScalar& fraction,
                     btVector3& normal)
{
    const KitShapeType type = shape.GetType();
    if (type != kKitShapeSphere && type != kKitShapeBox && type != kKitShapeCapsule)
        return ExactHit::kNotExact;
    const btTransform world = shape.Owner().ShapeWorldTransform(shape);
    // In the shape's own space.
    const btVector3 o = world.invXform(from);
    const btVector3 d = world.invXform(to) - o;
    double t = 0.0;
    btVector3 local(0, 0, 0);
    const ExactHit hit = type == kKitShapeSphere ? RayEntersSphere(shape, o, d, t, local)
                         : type == kKitShapeBox  ? RayEntersBox(shape, o, d, t, local)
                                                 : RayEntersCapsule(shape, o, d, t, local);
    if (hit != ExactHit::kHit)
        return hit;
    if (t > 1.0)
        return ExactHit::kMiss;
    fraction = btScalar(t);
    normal = (world.getBasis() * local).normalized();
    return ExactHit::kHit;
}

// Ray hits filtered by shape kind, group and the raycast-ignore flag; keeps
// the closest, or stops at the first.
class KitRayCallback final : public btCollisionWorld::RayResultCallback
{
public:
    KitRayCallback(const btVector3& from, const btVector3& to, KitShapesType shapes, std::uint32_t groups,
                   bool any)
        : m_From(from), m_To(to), m_Shapes(shapes), m_Groups(groups), m_Any(any)
    {
    }

    bool needsCollision(btBroadphaseProxy* proxy) const override
    {
        auto* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        BulletActor* actor = ActorOfObject(object);
        if (actor == nullptr)
            return false;
        const int kind = actor->IsDynamic() ? kKitDynamicShapes : kKitStaticShapes;
        if ((m_Shapes & kind) == 0)
            return false;
        if (BulletShape* shape = ShapeOfObject(object))
            return Accepts(*shape);
        return true;
    }

    btScalar addSingleResult(btCollisionWorld::LocalRayResult& result, bool normalInWorldSpace) override
    {
        BulletShape* shape = ShapeOfObject(result.m_collisionObject);
        if (shape == nullptr)
            shape = ShapeOf(result.m_collisionObject->getCollisionShape());
        int triangle = 0;
        const btCollisionWorld::LocalShapeInfo* info = result.m_localShapeInfo;
        if (shape == nullptr)
        {
            // A compound child: its index, unless a mesh child answered with
            // its triangle.
            BulletActor* actor = ActorOfObject(result.m_collisionObject);
            btCompoundShape* compound = actor != nullptr ? actor->Compound() : nullptr;
            if (compound == nullptr)
                return m_closestHitFraction;
            if (info != nullptr && info->m_shapePart < 0 &&
                info->m_triangleIndex < compound->getNumChildShapes())
                shape = ShapeOf(compound->getChildShape(info->m_triangleIndex));
            else
                for (int i = 0; i < compound->getNumChildShapes() && shape == nullptr; ++i)
                    if (ShapeOf(compound->getChildShape(i))->GetType() == kKitShapeMesh)
                        shape = ShapeOf(compound->getChildShape(i));
        }
        if (shape == nullptr || !Accepts(*shape))
            return m_closestHitFraction;
        btScalar fraction = result.m_hitFraction;
        btVector3 normal = normalInWorldSpace ? result.m_hitNormalLocal
                                              : result.m_collisionObject->getWorldTransform().getBasis() *
                                                    result.m_hitNormalLocal;
        const ExactHit exact = ExactRayHit(*shape, m_From, m_To, fraction, normal);
        if (exact == ExactHit::kMiss || fraction > m_closestHitFraction)
            return m_closestHitFraction;
        if (shape->GetType() == kKitShapeMesh && info != nullptr && info->m_shapePart >= 0)
            triangle = info->m_triangleIndex;
        m_closestHitFraction = m_Any ? 0.0f : fraction;
        m_collisionObject = result.m_collisionObject;
        m_Fraction = fraction;
        m_Shape = shape;
        m_Triangle = triangle;
        m_Normal = normal;
        return m_closestHitFraction;
    }

    BulletShape* m_Shape = nullptr;
    btScalar m_Fraction = 1.0f;
    int m_Triangle = 0;
    btVector3 m_Normal{0, 0, 0};

private:
    bool Accepts(const BulletShape& shape) const
    {
        return (shape.GetFlags() & kKitShapeRaycastIgnore) == 0 && ((m_Groups >> shape.GetGroup()) & 1u) != 0;
    }

    btVector3 m_From;
    btVector3 m_To;
    KitShapesType m_Shapes;
    std::uint32_t m_Groups;
    bool m_Any;
};

// The pairs of kit shapes a contact test finds overlapping (no gap).
class TriggerOverlapTest final : public btCollisionWorld::ContactResultCallback
{
public:
    btScalar addSingleResult(btManifoldPoint& point, const btCollisionObjectWrapper* wrapper0, int, int,
                             const btCollisionObjectWrapper* wrapper1, int, int) override
    {
        if (point.getDistance() > 0.0f)
            return 0.0f;
        BulletShape* shape0 = ShapeOfWrapper(wrapper0);
        BulletShape* shape1 = ShapeOfWrapper(wrapper1);
        if (shape0 != nullptr && shape1 != nullptr &&
            std::find(found.begin(), found.end(), std::make_pair(shape0, shape1)) == found.end())
            found.emplace_back(shape0, shape1);
        return 0.0f;
    }

    std::vector<std::pair<BulletShape*, BulletShape*>> found;
};

// Barycentric (u, v) of p in the triangle: p = (1 - u - v) a + u b + v c.
void Barycentric(const btVector3& p, const btVector3& a, const btVector3& b, const btVector3& c, float& u,
                 float& v)
{
    const btVector3 e1 = b - a;
    const btVector3 e2 = c - a;
    const btVector3 d = p - a;
    const btScalar d11 = e1.dot(e1);
    const btScalar d12 = e1.dot(e2);
    const btScalar d22 = e2.dot(e2);
    const btScalar denominator = d11 * d22 - d12 * d12;
    if (std::fabs(denominator) < 1e-20f)
    {
        u = v = 0.0f;
        return;
    }
    const btScalar d1 = d.dot(e1);
    const btScalar d2 = d.dot(e2);
    u = (d22 * d1 - d12 * d2) / denominator;
    v = (d11 * d2 - d12 * d1) / denominator;
}
} // namespace

BulletScene::BulletScene(BulletKit& kit, const KitSceneDesc& desc)
    : m_Kit(kit), m_Gravity(desc.gravity), m_Flags(desc.flags), m_MaxTimestep(desc.maxTimestep),
      m_MaxIterations(desc.maxIterations), m_TimeStepMethod(desc.timeStepMethod)
{
    std::fill(std::begin(m_CollisionMasks), std::end(m_CollisionMasks), 0xFFFFFFFFu);
    gContactAddedCallback = &CombineNewPointMaterials;
    gCompoundChildShapePairCallback = &ChildShapesCollide;
    gCompoundCompoundChildShapePairCallback = &ChildShapesCollide;

    // Bullet's default pools (4096 manifolds and algorithms, a few MB) are
    // touched page by page at start-up; a level's contacts need far fewer,
    // and a full pool falls back to the heap. Bullet's pool needs an element.
    btDefaultCollisionConstructionInfo info;
    info.m_defaultMaxPersistentManifoldPoolSize = std::max(desc.contactPoolSize, 1);
    info.m_defaultMaxCollisionAlgorithmPoolSize = std::max(desc.contactPoolSize, 1);
    m_Configuration = std::make_unique<btDefaultCollisionConfiguration>(info);
    m_Dispatcher = std::make_unique<btCollisionDispatcher>(m_Configuration.get());
    m_Broadphase = std::make_unique<btDbvtBroadphase>();
    m_Solver = std::make_unique<KitContactSolver>();
    m_World = std::make_unique<btDiscreteDynamicsWorld>(m_Dispatcher.get(), m_Broadphase.get(),
                                                        m_Solver.get(), m_Configuration.get());
    m_Filter = std::make_unique<GroupOverlapFilter>(*this);
    m_World->getPairCache()->setOverlapFilterCallback(m_Filter.get());
    static_cast<KitContactSolver&>(*m_Solver).m_Broadphase = m_Broadphase.get();
    m_World->setGravity(ToBullet(m_Gravity));
    m_World->setInternalTickCallback(&InternalPreTick, this, true);
    m_World->setInternalTickCallback(&InternalTick, this, false);
    m_Materials.push_back(std::make_unique<BulletMaterial>(0, KitMaterialDesc()));
    m_ContactDistance = m_Kit.GetParameter(kKitParamSkinWidth);
}

BulletScene::~BulletScene()
{
    m_Touching.clear();
    m_StepPairs.clear();
    m_Overlaps.clear();
    m_TriggerEvents.clear();
    while (!m_Actors.empty())
        m_Actors.pop_back();
    m_World.reset();
}

void BulletScene::SetGravity(const Vector3f& gravity)
{
    if (!IsFinite(gravity))
        return;
    m_Gravity = gravity;
    m_World->setGravity(ToBullet(gravity));
    for (const std::unique_ptr<BulletActor>& actor : m_Actors)
        if (btRigidBody* body = actor->Body())
            if ((actor->GetBodyFlags() & kKitBodyDisableGravity) == 0)
                body->setGravity(ToBullet(gravity));
}

void BulletScene::SetTiming(float maxTimestep, int maxIterations, int method)
{
    if (!(maxTimestep > 0.0f) || maxIterations < 1 ||
        (method != kKitTimeStepFixed && method != kKitTimeStepVariable))
        return;
    m_MaxTimestep = maxTimestep;
    m_MaxIterations = maxIterations;
    m_TimeStepMethod = method;
}

void BulletScene::GetTiming(float& maxTimestep, int& maxIterations, int& method) const
{
    maxTimestep = m_MaxTimestep;
    maxIterations = m_MaxIterations;
    method = m_TimeStepMethod;
}

void BulletScene::SetActorGroupPairFlags(int group1, int group2, std::uint32_t flags)
{
    m_PairFlags[{std::min(group1, group2), std::max(group1, group2)}] = flags;
}

std::uint32_t BulletScene::GetActorGroupPairFlags(int group1, int group2) const
{
    auto it = m_PairFlags.find({std::min(group1, group2), std::max(group1, group2)});
    return it != m_PairFlags.end() ? it->second : 0u;
}

void BulletScene::SetGroupCollisionFlag(int group1, int group2, bool collide)
{
    if (group1 < 0 || group1 > 31 || group2 < 0 || group2 > 31 || GroupsCollide(group1, group2) == collide)
        return;
    m_CollisionMasks[group1] = (m_CollisionMasks[group1] & ~(1u << group2)) | (collide ? 1u << group2 : 0u);
    m_CollisionMasks[group2] = (m_CollisionMasks[group2] & ~(1u << group1)) | (collide ? 1u << group1 : 0u);
    // The pairs already found are filtered again before the next step.
    m_FilteringStale = true;
}

bool BulletScene::GetGroupCollisionFlag(int group1, int group2) const
{
    return GroupsCollide(group1, group2);
}

bool BulletScene::GroupsCollide(int group1, int group2) const
{
    if (group1 < 0 || group1 > 31 || group2 < 0 || group2 > 31)
        return false;
    return ((m_CollisionMasks[group1] >> group2) & 1u) != 0;
}

std::uint32_t BulletScene::ObjectGroups(const btCollisionObject& object) const
{
    if (BulletShape* shape = ShapeOfObject(&object))
        return 1u << shape->GetGroup();
    std::uint32_t groups = 0;
    if (BulletActor* actor = ActorOfObject(&object))
        for (const std::unique_ptr<BulletShape>& shape : actor->Shapes())
            if (!shape->HasOwnObject())
                groups |= 1u << shape->GetGroup();
    return groups;
}

PhysicsKitMaterial* BulletScene::CreateMaterial(const KitMaterialDesc& desc)
{
    if (!desc.IsValid())
    {
        m_Kit.ReportError(kKitErrorInvalidParameter, "Invalid material description", __FILE__, __LINE__);
        return nullptr;
    }
    size_t index = 1;
    while (index < m_Materials.size() && m_Materials[index] != nullptr)
        ++index;
    if (index >= 0xFFFF)
        return nullptr;
    if (index == m_Materials.size())
        m_Materials.emplace_back();
    m_Materials[index] = std::make_unique<BulletMaterial>(static_cast<int>(index), desc);
    return m_Materials[index].get();
}

void BulletScene::ReleaseMaterial(PhysicsKitMaterial& material)
{
    const int index = material.GetMaterialIndex();
    if (index <= 0 || index >= static_cast<int>(m_Materials.size()) ||
        m_Materials[static_cast<size_t>(index)].get() != &material)
    {
        m_Kit.ReportError(kKitErrorInvalidOperation, "Cannot release this material", __FILE__, __LINE__);
        return;
    }
    m_Materials[static_cast<size_t>(index)].reset();
    while (m_Materials.size() > 1 && m_Materials.back() == nullptr)
        m_Materials.pop_back();
}

PhysicsKitMaterial* BulletScene::GetMaterialFromIndex(int index) const
{
    return const_cast<BulletMaterial*>(FindMaterial(index));
}

const BulletMaterial* BulletScene::FindMaterial(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_Materials.size()))
        return nullptr;
    return m_Materials[static_cast<size_t>(index)].get();
}

int BulletScene::GetMaterialCount() const
{
    return static_cast<int>(std::count_if(m_Materials.begin(), m_Materials.end(),
                                          [](const std::unique_ptr<BulletMaterial>& m)
                                          { return m != nullptr; }));
}

bool BulletScene::IsShapeDescValid(const KitShapeDesc& desc) const
{
    if (!desc.IsValid() || FindMaterial(desc.materialIndex) == nullptr)
        return false;
    if (desc.triangleMesh != nullptr && !m_Kit.Owns(desc.triangleMesh))
        return false;
    if (desc.convexMesh != nullptr && !m_Kit.Owns(desc.convexMesh))
        return false;
    return desc.ccdSkeleton == nullptr || m_Kit.Owns(desc.ccdSkeleton);
}

PhysicsKitActor* BulletScene::CreateActor(const KitActorDesc& desc)
{
    bool valid = desc.IsValid();
    for (const KitShapeDesc* shape : desc.shapes)
        valid = valid && IsShapeDescValid(*shape);
    if (!valid)
    {
        m_Kit.ReportError(kKitErrorInvalidParameter, "Invalid actor description", __FILE__, __LINE__);
        return nullptr;
    }
    m_Actors.push_back(std::make_unique<BulletActor>(*this, desc));
    return m_Actors.back().get();
}

void BulletScene::ReleaseActor(PhysicsKitActor& actor)
{
    auto it = std::find_if(m_Actors.begin(), m_Actors.end(),
                           [&](const std::unique_ptr<BulletActor>& a) { return a.get() == &actor; });
    if (it == m_Actors.end())
    {
        m_Kit.ReportError(kKitErrorInvalidOperation, "Released an actor the scene does not own", __FILE__,
                          __LINE__);
        return;
    }
    ForgetActor(it->get());
    m_Actors.erase(it);
}

int BulletScene::GetStaticShapeCount() const
{
    int count = 0;
    for (const std::unique_ptr<BulletActor>& actor : m_Actors)
        if (!actor->IsDynamic())
            count += actor->GetShapeCount();
    return count;
}

void BulletScene::ForgetShape(const BulletShape* shape)
{
    for (auto it = m_Overlaps.begin(); it != m_Overlaps.end();)
        it = it->first == shape || it->second == shape ? m_Overlaps.erase(it) : std::next(it);
    for (auto it = m_OverlapsAtStepStart.begin(); it != m_OverlapsAtStepStart.end();)
        it = it->first == shape || it->second == shape ? m_OverlapsAtStepStart.erase(it) : std::next(it);
    m_TriggerEvents.erase(std::remove_if(m_TriggerEvents.begin(), m_TriggerEvents.end(),
                                         [&](const std::pair<ShapePair, int>& e)
                                         { return e.first.first == shape || e.first.second == shape; }),
                          m_TriggerEvents.end());
    for (auto* pairs : {&m_Touching, &m_StepPairs})
        for (KitContactPoint& point : pairs->Points())
            for (PhysicsKitShape*& side : point.shapes)
                if (side == shape)
                    side = nullptr;
}

void BulletScene::ForgetActor(const BulletActor* actor)
{
    for (const std::unique_ptr<BulletShape>& shape : actor->Shapes())
        ForgetShape(shape.get());
    m_Touching.EraseActor(actor);
    m_StepPairs.EraseActor(actor);
}

void BulletScene::Simulate(float elapsedTime)
{
    if (!std::isfinite(elapsedTime) || elapsedTime < 0.0f)
        return;
    btContactSolverInfo& solver = m_World->getSolverInfo();
    solver.m_restitutionVelocityThreshold = -m_Kit.GetParameter(kKitParamBounceThreshold);
    m_ContactDistance = m_Kit.GetParameter(kKitParamSkinWidth);
    solver.m_linearSlop = kRestingDepth;
    static_cast<KitContactSolver&>(*m_Solver).m_ContactDistance = m_ContactDistance;
    int iterations = 10;
    for (const std::unique_ptr<BulletActor>& actor : m_Actors)
    {
        actor->ApplyStepSettings(m_Kit);
        if (actor->IsDynamic())
            iterations = std::max(iterations, actor->SolverIterations());
    }
    solver.m_numIterations = iterations;
    if (m_FilteringStale)
    {
        m_FilteringStale = false;
        for (const std::unique_ptr<BulletActor>& actor : m_Actors)
            actor->RefreshFiltering();
    }
    m_OverlapsAtStepStart = m_Overlaps;
    m_StepTime = 0.0f;
    if (elapsedTime == 0.0f)
    {
        // No motion; the pairs are brought up to date all the same.
        m_World->performDiscreteCollisionDetection();
        CollectTouching(0.0f);
    }
    else if (m_TimeStepMethod == kKitTimeStepVariable)
        m_World->stepSimulation(elapsedTime, 0);
    else
        m_World->stepSimulation(elapsedTime, m_MaxIterations, m_MaxTimestep);
}

bool BulletScene::FetchResults()
{
    DeliverReports();
    return true;
}

void BulletScene::OnSubstep(float timeStep, bool beforeStep)
{
    for (const std::unique_ptr<BulletActor>& actor : m_Actors)
    {
        if (beforeStep)
            actor->BeginSubstep();
        else
        {
            actor->SweepSubstep();
            actor->ClampAngularVelocity(m_Kit);
        }
        actor->SyncTriggerObjects();
    }
    if (!beforeStep)
        CollectTouching(timeStep);
}

BulletScene::ActorPairState& BulletScene::ActorPairTable::operator[](const ActorPair& key)
{
    auto it =
        std::lower_bound(m_Entries.begin(), m_Entries.end(), key,
                         [](const Entry& entry, const ActorPair& k) { return SerialLess()(entry.first, k); });
    if (it == m_Entries.end() || SerialLess()(key, it->first))
        it = m_Entries.insert(it, Entry(key, ActorPairState()));
    return it->second;
}

std::vector<BulletScene::ActorPairTable::Entry>::const_iterator
BulletScene::ActorPairTable::Find(const ActorPair& key) const
{
    auto it =
        std::lower_bound(m_Entries.begin(), m_Entries.end(), key,
                         [](const Entry& entry, const ActorPair& k) { return SerialLess()(entry.first, k); });
    return it != m_Entries.end() && !SerialLess()(key, it->first) ? it : m_Entries.end();
}

void BulletScene::ActorPairTable::EraseActor(const BulletActor* actor)
{
    std::erase_if(m_Entries, [actor](const Entry& entry)
                  { return entry.first.first == actor || entry.first.second == actor; });
}

void BulletScene::ActorPairTable::SetPoints(ActorPairState& state, const KitContactPoint* points,
                                            std::size_t count)
{
    state.firstPoint = m_Points.size();
    state.pointCount = count;
    m_Points.insert(m_Points.end(), points, points + count);
}

void BulletScene::ActorPairTable::MoveRunToEnd(ActorPairState& state)
{
    if (state.pointCount == 0 || state.firstPoint + state.pointCount == m_Points.size())
        return;
    const std::size_t first = m_Points.size();
    m_Points.reserve(first + state.pointCount);
    for (std::size_t i = 0; i < state.pointCount; ++i)
        m_Points.push_back(m_Points[state.firstPoint + i]);
    state.firstPoint = first;
}

void BulletScene::CollectTouching(float timeStep)
{
    m_StepTime += timeStep;
    m_Found.clear();
    m_FoundOrder.clear();
    ShapePairSet overlaps;
    const int manifolds = m_Dispatcher->getNumManifolds();
    for (int m = 0; m < manifolds; ++m)
    {
        btPersistentManifold* manifold = m_Dispatcher->getManifoldByIndexInternal(m);
        const btCollisionObject* object0 = manifold->getBody0();
        const btCollisionObject* object1 = manifold->getBody1();
        BulletActor* actor0 = ActorOfObject(object0);
        BulletActor* actor1 = ActorOfObject(object1);
        if (actor0 == nullptr || actor1 == nullptr || actor0 == actor1)
            continue;
        const bool trigger0 = !object0->hasContactResponse();
        const bool trigger1 = !object1->hasContactResponse();
        for (int p = 0; p < manifold->getNumContacts(); ++p)
        {
            const btManifoldPoint& point = manifold->getContactPoint(p);
            if (point.getDistance() > kTouchDistance)
                continue;
            BulletShape* shape0 = ShapeOfPoint(object0, point.m_index0);
            BulletShape* shape1 = ShapeOfPoint(object1, point.m_index1);
            if (shape0 == nullptr || shape1 == nullptr)
                continue;
            // Trigger overlaps are found from the shapes below.
            if (trigger0 || trigger1)
                continue;
            // Points that start or stop sliding change friction.
            CombineMaterials(manifold->getContactPoint(p), shape0, shape1,
                             SlidingSpeed(object0, object1, point) < kStickingSpeed);
            m_FoundOrder.push_back({{actor0->Serial(), actor1->Serial()}, m_Found.size()});
            FoundPoint& found = m_Found.emplace_back();
            found.key = {actor0, actor1};
            found.point.shapes[0] = shape0;
            found.point.shapes[1] = shape1;
            found.point.point = FromBullet(point.getPositionWorldOnB());
            found.point.normal = FromBullet(point.m_normalWorldOnB);
            found.point.separation = point.getDistance();
            found.normalImpulse = FromBullet(point.m_normalWorldOnB * point.m_appliedImpulse);
            found.frictionImpulse = FromBullet(point.m_lateralFrictionDir1 * point.m_appliedImpulseLateral1 +
                                               point.m_lateralFrictionDir2 * point.m_appliedImpulseLateral2);
        }
    }
    // The points of each pair together, pairs in order, points in the
    // dispatcher's.
    std::sort(m_FoundOrder.begin(), m_FoundOrder.end(),
              [](const FoundOrder& a, const FoundOrder& b) {
                  return std::tie(a.serials[0], a.serials[1], a.index) <
                         std::tie(b.serials[0], b.serials[1], b.index);
              });

    // A pair found with its sides swapped is the same pair: it keeps the
    // sides it had at the last sub-step, else those it is first found with.
    m_Merged.clear();
    std::vector<ActorPairTable::Entry>& merged = m_Merged.Entries();
    std::vector<KitContactPoint>& mergedPoints = m_Merged.Points();
    // Each pair's place in merged, by its key in this sub-step (in order).
    m_GroupTargets.clear();
    for (std::size_t begin = 0; begin < m_FoundOrder.size();)
    {
        const ActorPair key = m_Found[m_FoundOrder[begin].index].key;
        std::size_t end = begin + 1;
        while (end < m_FoundOrder.size() && m_Found[m_FoundOrder[end].index].key == key)
            ++end;
        Vector3f normalImpulse = Vector3f::zero;
        Vector3f frictionImpulse = Vector3f::zero;
        for (std::size_t i = begin; i < end; ++i)
        {
            normalImpulse += m_Found[m_FoundOrder[i].index].normalImpulse;
            frictionImpulse += m_Found[m_FoundOrder[i].index].frictionImpulse;
        }
        const ActorPair swapped{key.second, key.first};
        // The swapped sides, found earlier in this sub-step when they sort
        // first, decided already.
        std::size_t target = merged.size();
        if (SerialLess()(swapped, key))
        {
            auto it = std::lower_bound(m_GroupTargets.begin(), m_GroupTargets.end(), swapped,
                                       [](const std::pair<ActorPair, std::size_t>& group, const ActorPair& k)
                                       { return SerialLess()(group.first, k); });
            if (it != m_GroupTargets.end() && it->first == swapped)
                target = it->second;
        }
        if (target == merged.size())
            merged.emplace_back(m_Touching.Contains(swapped) ? swapped : key, ActorPairState());
        m_GroupTargets.emplace_back(key, target);
        ActorPairTable::Entry& entry = merged[target];
        ActorPairState& state = entry.second;
        state.pair.actors[0] = const_cast<BulletActor*>(entry.first.first);
        state.pair.actors[1] = const_cast<BulletActor*>(entry.first.second);
        if (state.pointCount == 0)
            state.firstPoint = mergedPoints.size();
        else
            m_Merged.MoveRunToEnd(state);
        const bool swap = entry.first != key;
        for (std::size_t i = begin; i < end; ++i)
        {
            KitContactPoint point = m_Found[m_FoundOrder[i].index].point;
            if (swap)
            {
                std::swap(point.shapes[0], point.shapes[1]);
                point.normal = -point.normal;
            }
            mergedPoints.push_back(point);
        }
        state.pointCount += end - begin;
        if (swap)
        {
            state.normalImpulse -= normalImpulse;
            state.frictionImpulse -= frictionImpulse;
        }
        else
        {
            state.normalImpulse += normalImpulse;
            state.frictionImpulse += frictionImpulse;
        }
        begin = end;
    }
    std::sort(merged.begin(), merged.end(),
              [](const ActorPairTable::Entry& a, const ActorPairTable::Entry& b)
              { return SerialLess()(a.first, b.first); });

    for (auto& [key, state] : m_Merged)
    {
        ActorPairState& step = m_StepPairs[key];
        if (!m_Touching.Contains(key))
            step.events |= kKitNotifyOnStartTouch;
        step.pair.actors[0] = state.pair.actors[0];
        step.pair.actors[1] = state.pair.actors[1];
        m_StepPairs.SetPoints(step, m_Merged.PointsOf(state), state.pointCount);
        step.normalImpulse += state.normalImpulse;
        step.frictionImpulse += state.frictionImpulse;
    }
    for (auto& [key, state] : m_Touching)
        if (!m_Merged.Contains(key))
        {
            ActorPairState& step = m_StepPairs[key];
            step.events |= kKitNotifyOnEndTouch;
            step.pair.actors[0] = state.pair.actors[0];
            step.pair.actors[1] = state.pair.actors[1];
        }
    m_Touching.swap(m_Merged);

    FindTriggerOverlaps(overlaps);
    for (const ShapePair& pair : overlaps)
        if (m_Overlaps.count(pair) == 0)
            m_TriggerEvents.emplace_back(pair, kKitTriggerOnEnter);
    for (const ShapePair& pair : m_Overlaps)
        if (overlaps.count(pair) == 0)
            m_TriggerEvents.emplace_back(pair, kKitTriggerOnLeave);
    m_Overlaps = std::move(overlaps);
}

void BulletScene::FindTriggerOverlaps(ShapePairSet& overlaps)
{
    // A pair's manifold keeps the points it found on entry and moves them
    // along with the body: the overlap is decided from where the shapes are
    // now, for each pair the broadphase keeps that holds a trigger.
    TriggerOverlapTest test;
    btBroadphasePairArray& pairs = m_World->getPairCache()->getOverlappingPairArray();
    for (int i = 0; i < pairs.size(); ++i)
    {
        auto* object0 = static_cast<btCollisionObject*>(pairs[i].m_pProxy0->m_clientObject);
        auto* object1 = static_cast<btCollisionObject*>(pairs[i].m_pProxy1->m_clientObject);
        if (object0->hasContactResponse() && object1->hasContactResponse())
            continue;
        test.found.clear();
        m_World->contactPairTest(object0, object1, test);
        for (const auto& [shape0, shape1] : test.found)
            overlaps.insert(shape0->IsTrigger() ? ShapePair(shape0, shape1) : ShapePair(shape1, shape0));
    }
}

void BulletScene::DeliverReports()
{
    // Pairs touching through the whole step touch; the others report how
    // they began or ended.
    for (auto& [key, state] : m_Touching)
    {
        ActorPairState& step = m_StepPairs[key];
        if ((step.events & kKitNotifyOnStartTouch) == 0)
        {
            step.events |= kKitNotifyOnTouch;
            step.pair.actors[0] = state.pair.actors[0];
            step.pair.actors[1] = state.pair.actors[1];
            if (step.pointCount == 0)
                m_StepPairs.SetPoints(step, m_Touching.PointsOf(state), state.pointCount);
        }
    }
    m_Delivered.clear();
    m_Delivered.swap(m_StepPairs);
    std::vector<std::pair<ShapePair, int>> triggerEvents = std::move(m_TriggerEvents);
    m_TriggerEvents.clear();
    for (const ShapePair& pair : m_Overlaps)
        if (m_OverlapsAtStepStart.count(pair) != 0)
            triggerEvents.emplace_back(pair, kKitTriggerOnStay);
    m_OverlapsAtStepStart = m_Overlaps;

    if (m_TriggerReport != nullptr)
        for (const auto& [pair, status] : triggerEvents)
            if ((pair.first->GetFlags() & static_cast<std::uint32_t>(status)) != 0)
                m_TriggerReport->OnTrigger(*pair.first, *pair.second, status);

    if (m_ContactReport == nullptr)
        return;
    const float time = m_StepTime > 0.0f ? m_StepTime : 1.0f;
    for (auto& [key, state] : m_Delivered)
    {
        const std::uint32_t flags = GetActorGroupPairFlags(key.first->GetGroup(), key.second->GetGroup());
        const std::uint32_t events = state.events & flags;
        if (events == 0)
            continue;
        m_Report.actors[0] = state.pair.actors[0];
        m_Report.actors[1] = state.pair.actors[1];
        m_Report.points.clear();
        if ((state.events & (kKitNotifyOnStartTouch | kKitNotifyOnTouch)) != 0)
            m_Report.points.assign(m_Delivered.PointsOf(state),
                                   m_Delivered.PointsOf(state) + state.pointCount);
        m_Report.sumNormalForce = m_StepTime > 0.0f ? state.normalImpulse / time : Vector3f::zero;
        m_Report.sumFrictionForce = m_StepTime > 0.0f ? state.frictionImpulse / time : Vector3f::zero;
        m_ContactReport->OnContactNotify(m_Report, events);
    }
}

bool BulletScene::RaySegment(const KitRay& ray, float maxDistance, btVector3& origin, btVector3& end) const
{
    origin = ToBullet(ray.origin);
    const btVector3 direction = ToBullet(ray.direction);
    if (!IsFinite(ray.origin) || !IsFinite(ray.direction) || !(maxDistance > 0.0f) ||
        direction.length2() < 1e-12f)
        return false;
    // The search ends where the ray leaves the world's bounds.
    btVector3 boxMin, boxMax;
    m_Broadphase->getBroadphaseAabb(boxMin, boxMax);
    const btScalar length =
        std::min<btScalar>(maxDistance, RayExitDistance(origin, direction, boxMin, boxMax) + 1.0f);
    end = origin + direction * length;
    return true;
}

PhysicsKitShape* BulletScene::RaycastClosestShape(const KitRay& ray, KitShapesType shapes, KitRaycastHit& hit,
                                                  std::uint32_t groups, float maxDistance) const
{
    hit = KitRaycastHit();
    btVector3 origin, end;
    if (!RaySegment(ray, maxDistance, origin, end))
        return nullptr;
    KitRayCallback callback(origin, end, shapes, groups, false);
    m_World->rayTest(origin, end, callback);
    if (callback.m_Shape == nullptr)
        return nullptr;
    BulletShape& shape = *callback.m_Shape;
    const btVector3 point = origin.lerp(end, callback.m_Fraction);
    hit.shape = &shape;
    hit.point = FromBullet(point);
    hit.normal = FromBullet(callback.m_Normal.safeNormalize());
    hit.distance = (end - origin).length() * callback.m_Fraction;
    hit.faceIndex = callback.m_Triangle;
    btVector3 corners[3];
    if (shape.Mesh() != nullptr && shape.Mesh()->GetTriangle(callback.m_Triangle, corners))
    {
        const btTransform world = shape.Owner().ShapeWorldTransform(shape);
        Barycentric(point, world * corners[0], world * corners[1], world * corners[2], hit.u, hit.v);
    }
    return &shape;
}

bool BulletScene::RaycastAnyShape(const KitRay& ray, KitShapesType shapes, std::uint32_t groups,
                                  float maxDistance) const
{
    btVector3 origin, end;
    if (!RaySegment(ray, maxDistance, origin, end))
        return false;
    KitRayCallback callback(origin, end, shapes, groups, true);
    m_World->rayTest(origin, end, callback);
    return callback.m_Shape != nullptr;
}
