// Actors and shapes: bodies with their compound of solid shapes, objects of
// their own for static shapes and triggers, mass from the shapes, body flags
// and the per-step emulation of the kit parameters.

#include "Runtime/Dynamics/BulletKit/BulletKitTypes.h"

#include <algorithm>
#include <cmath>

namespace
{
// Upper limit of a box's collision margin; thinner boxes get a smaller one.
constexpr float kBoxMargin = 0.04f;
constexpr float kPi = 3.14159265358979f;

// A pure offset, used throughout to go between the actor's origin and its centre of mass, where
// Bullet places a body's transform.
btTransform Translation(const Vector3f& offset)
{
    return btTransform(btQuaternion::getIdentity(), ToBullet(offset));
}

// Bullet keeps a fraction per second; the kit's damping is a rate in 1/s.
float DampingFraction(float rate)
{
    // Bullet scales velocity by (1 - damping)^dt, so 1 - exp(-rate) yields exp(-rate x dt). A rate
    // of 2 becomes about 0.865, and a rate of 0 stays 0.
    return std::clamp(1.0f - std::exp(-rate), 0.0f, 1.0f);
}

// Volume and inertia (about its own centre, for its mass) of a solid shape.
float ShapeVolume(const BulletShape& shape, Vector3f* halfExtents)
{
    *halfExtents = Vector3f::zero;
    switch (shape.GetType())
    {
    case kKitShapeBox:
        *halfExtents = shape.GetDimensions();
        // Half extents (1, 0.5, 1.5) give 8 x 0.75 = 6, the volume of a 2 x 1 x 3 box.
        return 8.0f * halfExtents->x * halfExtents->y * halfExtents->z;
    case kKitShapeSphere:
    {
        const float r = shape.GetRadius();
        *halfExtents = Vector3f(r, r, r);
        return 4.0f / 3.0f * kPi * r * r * r;
    }
    case kKitShapeConvex:
    {
        btVector3 aabbMin, aabbMax;
        // A hull is measured by its bounding box in its own space, so its volume is an estimate
        // from above.
        shape.CollisionShape()->getAabb(btTransform::getIdentity(), aabbMin, aabbMax);
        *halfExtents = FromBullet((aabbMax - aabbMin) * 0.5f);
        return 8.0f * halfExtents->x * halfExtents->y * halfExtents->z;
    }
    case kKitShapeMesh:
        // A mesh has no volume here and its half extents stay zero, so it adds neither mass nor
        // inertia.
        return 0.0f;
    case kKitShapeCapsule:
    {
        const float r = shape.GetRadius();
        // The height is that of the cylinder between the two half spheres, as btCapsuleShape takes
        // it. Radius 0.5 and height 1 reach 1 up and down from the centre and hold about 1.31.
        const float h = shape.GetHeight();
        *halfExtents = Vector3f(r, r + 0.5f * h, r);
        return kPi * r * r * h + 4.0f / 3.0f * kPi * r * r * r;
    }
    }
    return 0.0f;
}

// Solid inertia about the shape's own centre, from the half extents ShapeVolume delivered.
// Everything but a sphere is treated as a box, capsules and hulls included.
Vector3f ShapeInertia(const BulletShape& shape, float mass, const Vector3f& h)
{
    if (shape.GetType() == kKitShapeSphere)
    {
        // Two fifths of m r squared: mass 10 and radius 0.5 give 1.
        const float i = 0.4f * mass * h.x * h.x;
        return Vector3f(i, i, i);
    }
    // The box formula for half extents: mass 3 with half extents of 0.5 gives 0.5 on each axis.
    const float k = mass / 3.0f;
    return Vector3f(k * (h.y * h.y + h.z * h.z), k * (h.x * h.x + h.z * h.z), k * (h.x * h.x + h.y * h.y));
}
} // namespace

// ---------------------------------------------------------------- shapes

BulletShape::BulletShape(BulletActor& actor, const KitShapeDesc& desc)
    : m_Actor(actor), m_Serial(actor.Scene().NextSerial()), m_Type(desc.type), m_LocalPose(desc.localPose),
      m_Flags(desc.flags), m_Group(desc.group), m_MaterialIndex(desc.materialIndex),
      m_UserData(desc.userData), m_Dimensions(desc.dimensions), m_Radius(desc.radius), m_Height(desc.height),
      m_TriangleMesh(static_cast<BulletTriangleMesh*>(desc.triangleMesh)),
      m_ConvexMesh(static_cast<BulletConvexMesh*>(desc.convexMesh)),
      m_Skeleton(static_cast<BulletCCDSkeleton*>(desc.ccdSkeleton)), m_MeshFlags(desc.meshFlags)
{
    // A mesh pointer that does not belong to the shape's type is dropped before the counting, so
    // the reference counts cover only shapes that really use the mesh.
    if (m_Type != kKitShapeMesh)
        m_TriangleMesh = nullptr;
    if (m_Type != kKitShapeConvex)
        m_ConvexMesh = nullptr;
    if (m_TriangleMesh != nullptr)
        ++m_TriangleMesh->m_References;
    if (m_ConvexMesh != nullptr)
        ++m_ConvexMesh->m_References;
    if (m_Skeleton != nullptr)
        ++m_Skeleton->m_References;
    MakeCollisionShape();
}

// The shape must have been detached by now: the compound and the world hold plain pointers to what
// is destroyed here.
BulletShape::~BulletShape()
{
    if (m_TriangleMesh != nullptr)
        --m_TriangleMesh->m_References;
    if (m_ConvexMesh != nullptr)
        --m_ConvexMesh->m_References;
    if (m_Skeleton != nullptr)
        --m_Skeleton->m_References;
    // The collision object points at the collision shape, so it goes first.
    m_Object.reset();
    m_Shape.reset();
}

// Replaces the collision shape and destroys the previous one. Once the shape is attached, callers
// detach it first and attach it again afterwards.
void BulletShape::MakeCollisionShape()
{
    switch (m_Type)
    {
    case kKitShapeBox:
    {
        auto box = std::make_unique<btBoxShape>(ToBullet(m_Dimensions));
        // The margin lies inside the box, so it may not exceed the smallest half extent: half
        // extents (1, 0.02, 1) get 0.02 instead of 0.04.
        box->setMargin(std::min({kBoxMargin, m_Dimensions.x, m_Dimensions.y, m_Dimensions.z}));
        m_Shape = std::move(box);
        break;
    }
    case kKitShapeSphere:
        m_Shape = std::make_unique<btSphereShape>(m_Radius);
        break;
    case kKitShapeConvex:
    {
        const std::vector<float>& points = m_ConvexMesh->Points();
        // The points are packed as x, y, z floats, so 12 floats make 4 points with a stride of
        // three floats.
        m_Shape = std::make_unique<btConvexHullShape>(points.data(), static_cast<int>(points.size() / 3),
                                                      static_cast<int>(3 * sizeof(float)));
        break;
    }
    case kKitShapeMesh:
        // The wrapper refers to the mesh's shared shape without owning it; the reference counted
        // in the constructor records that use.
        m_Shape =
            std::make_unique<btScaledBvhTriangleMeshShape>(&m_TriangleMesh->Shape(), btVector3(1, 1, 1));
        break;
    case kKitShapeCapsule:
        m_Shape = std::make_unique<btCapsuleShape>(m_Radius, m_Height);
        break;
    }
    // SetCMassOffsetLocalPosition finds its way from a compound child back to the shape through
    // this pointer.
    m_Shape->setUserPointer(this);
}

PhysicsKitActor& BulletShape::GetActor() const
{
    return m_Actor;
}

void BulletShape::SetGroup(int group)
{
    if (group < 0 || group > 31)
    {
        m_Actor.Scene().Kit().ReportError(kKitErrorInvalidParameter, "Shape group out of range", __FILE__,
                                          __LINE__);
        return;
    }
    if (group == m_Group)
        return;
    m_Group = group;
    // Pairs found under the old group would otherwise keep their old filtering result.
    m_Actor.RefreshFiltering();
}

void BulletShape::SetFlag(std::uint32_t flag, bool on)
{
    // Read before the flags change, to tell whether the shape turned into a trigger or stopped
    // being one.
    const bool wasTrigger = IsTrigger();
    m_Flags = on ? (m_Flags | flag) : (m_Flags & ~flag);
    if (wasTrigger != IsTrigger())
    {
        // On a body, a solid shape is a child of the compound while a trigger is an object of its
        // own, so a change of kind means moving it. DetachShape goes by the object the shape
        // holds, not by its flags, and so still takes the old way out.
        m_Actor.Scene().ForgetShape(this);
        m_Actor.DetachShape(*this);
        m_Actor.AttachShape(*this);
    }
}

void BulletShape::SetLocalPose(const KitPose& pose)
{
    if (!IsFinitePose(pose))
        return;
    m_LocalPose = pose;
    m_LocalPose.rotation = FromBullet(ToBullet(pose.rotation).normalized());
    // Attaching again is what places the compound child or the shape's own object at the new pose.
    m_Actor.DetachShape(*this);
    m_Actor.AttachShape(*this);
}

KitPose BulletShape::GetGlobalPose() const
{
    return FromBullet(m_Actor.ShapeWorldTransform(*this));
}

void BulletShape::SetGlobalPose(const KitPose& pose)
{
    if (!IsFinitePose(pose))
        return;
    // The local pose is the inverse actor pose times the world pose: with an unrotated actor at x
    // = 5, a world x of 7 is stored as 2.
    SetLocalPose(FromBullet(ToBullet(m_Actor.GetGlobalPose()).inverse() * ToBullet(pose)));
}

void BulletShape::SetMaterial(int materialIndex)
{
    if (m_Actor.Scene().FindMaterial(materialIndex) == nullptr)
    {
        m_Actor.Scene().Kit().ReportError(kKitErrorInvalidParameter, "The material index names no material",
                                          __FILE__, __LINE__);
        return;
    }
    m_MaterialIndex = materialIndex;
}

void BulletShape::SetDimensions(const Vector3f& halfExtents)
{
    // Zero half extents are accepted; negative or non-finite ones leave the shape as it is.
    if (m_Type != kKitShapeBox || !IsFinite(halfExtents) || halfExtents.x < 0.0f || halfExtents.y < 0.0f ||
        halfExtents.z < 0.0f)
        return;
    // Detaching comes before the new shape is made, because the compound, the body or the shape's
    // own object still points to the old one, and the compound finds the child to remove by that
    // pointer.
    m_Actor.DetachShape(*this);
    m_Dimensions = halfExtents;
    MakeCollisionShape();
    m_Actor.AttachShape(*this);
}

void BulletShape::SetRadius(float radius)
{
    // Unlike a box's half extents, a radius must be greater than zero.
    if ((m_Type != kKitShapeSphere && m_Type != kKitShapeCapsule) || !std::isfinite(radius) || radius <= 0.0f)
        return;
    m_Actor.DetachShape(*this);
    m_Radius = radius;
    MakeCollisionShape();
    m_Actor.AttachShape(*this);
}

void BulletShape::SetHeight(float height)
{
    // A height of zero is allowed and leaves just the two half spheres.
    if (m_Type != kKitShapeCapsule || !std::isfinite(height) || height < 0.0f)
        return;
    m_Actor.DetachShape(*this);
    m_Height = height;
    MakeCollisionShape();
    m_Actor.AttachShape(*this);
}

// ---------------------------------------------------------------- actors

BulletActor::BulletActor(BulletScene& scene, const KitActorDesc& desc)
    : m_Scene(scene), m_Serial(scene.NextSerial()), m_UserData(desc.userData), m_Group(desc.group),
      m_StaticPose(desc.globalPose)
{
    m_StaticPose.rotation = FromBullet(ToBullet(desc.globalPose.rotation).normalized());
    if (desc.body != nullptr)
    {
        const KitBodyDesc& body = *desc.body;
        // Bullet takes a mass of zero for a static body, so a description without mass starts with
        // 1 until the shapes supply a value.
        m_Mass = body.mass > 0.0f ? body.mass : 1.0f;
        m_CenterOfMass = body.massLocalPosition;
        m_LinearDamping = body.linearDamping;
        m_AngularDamping = body.angularDamping;
        m_SleepLinearVelocity = body.sleepLinearVelocity;
        m_SleepAngularVelocity = body.sleepAngularVelocity;
        m_MaxAngularVelocity = body.maxAngularVelocity;
        m_SolverIterations = body.solverIterationCount;
        m_CCDMotionThreshold = body.ccdMotionThreshold;
        // The compound starts empty; AttachShape fills it with the solid shapes. The inertia of
        // (1, 1, 1) below is provisional, and ApplyMassProperties sets the real one at the end.
        m_Compound = std::make_unique<btCompoundShape>(true);
        btRigidBody::btRigidBodyConstructionInfo info(m_Mass, nullptr, m_Compound.get(), btVector3(1, 1, 1));
        // Bullet's body transform sits at the centre of mass: an unrotated actor at x = 5 with its
        // centre at local x = 1 has its body at x = 6.
        info.m_startWorldTransform = ToBullet(m_StaticPose) * Translation(m_CenterOfMass);
        m_Body = std::make_unique<btRigidBody>(info);
        m_Body->setUserPointer(this);
        // The index tells which type the user pointer has: an actor here, a shape on the objects
        // AttachShape makes.
        m_Body->setUserIndex(kObjectIsBody);
        // Without this flag Bullet does not call the contact-added callback for the body's
        // contacts.
        m_Body->setCollisionFlags(m_Body->getCollisionFlags() |
                                  btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
        m_Body->setDamping(DampingFraction(m_LinearDamping), DampingFraction(m_AngularDamping));
        m_Scene.World().addRigidBody(m_Body.get());
        m_Body->setLinearVelocity(ToBullet(body.linearVelocity));
        m_Body->setAngularVelocity(ToBullet(body.angularVelocity));
    }
    // An invalid description is reported and skipped; the actor is still built with the others.
    for (const KitShapeDesc* shape : desc.shapes)
        CreateShape(*shape);
    if (m_Body != nullptr)
    {
        const KitBodyDesc& body = *desc.body;
        // A zero inertia asks for one derived from the shapes, which is why this block runs after
        // they exist. A positive mass is then spread over the shapes; otherwise density times
        // volume gives the mass.
        const bool fromShapes = body.massSpaceInertia == Vector3f::zero;
        // Shapes without volume, such as meshes or triggers alone, give no result; the fallback is
        // the inertia of a solid sphere of radius 1.
        if (fromShapes && !UpdateMassFromShapes(body.mass > 0.0f ? 0.0f : desc.density, body.mass))
            m_Inertia = Vector3f(0.4f, 0.4f, 0.4f) * m_Mass;
        if (!fromShapes)
            m_Inertia = body.massSpaceInertia;
        // A given centre wins over the one UpdateMassFromShapes has just computed.
        if (body.massLocalPosition != Vector3f::zero)
            SetCMassOffsetLocalPosition(body.massLocalPosition);
        SetBodyFlags(body.flags);
        // A given or fallback inertia has only been stored so far; this hands it to Bullet.
        ApplyMassProperties();
    }
}

BulletActor::~BulletActor()
{
    // Every shape leaves the compound or the world while both still exist; only then are the
    // shapes destroyed.
    for (const std::unique_ptr<BulletShape>& shape : m_Shapes)
        DetachShape(*shape);
    m_Shapes.clear();
    if (m_Body != nullptr)
        m_Scene.World().removeRigidBody(m_Body.get());
    // The body goes before the compound it points to.
    m_Body.reset();
    m_Compound.reset();
}

PhysicsKitScene& BulletActor::GetScene() const
{
    return m_Scene;
}

// The actor owns the shape. The returned pointer stays valid as further shapes are added, because
// the list holds pointers, and ends with ReleaseShape or the actor.
PhysicsKitShape* BulletActor::CreateShape(const KitShapeDesc& desc)
{
    if (!m_Scene.IsShapeDescValid(desc))
    {
        m_Scene.Kit().ReportError(kKitErrorInvalidParameter, "Invalid shape description", __FILE__, __LINE__);
        return nullptr;
    }
    m_Shapes.push_back(std::make_unique<BulletShape>(*this, desc));
    AttachShape(*m_Shapes.back());
    return m_Shapes.back().get();
}

void BulletActor::ReleaseShape(PhysicsKitShape& shape)
{
    auto it = std::find_if(m_Shapes.begin(), m_Shapes.end(),
                           [&](const std::unique_ptr<BulletShape>& s) { return s.get() == &shape; });
    if (it == m_Shapes.end())
    {
        m_Scene.Kit().ReportError(kKitErrorInvalidOperation, "Released a shape the actor does not own",
                                  __FILE__, __LINE__);
        return;
    }
    // The scene drops what it holds about the shape while the shape still exists; then it is
    // detached, and erasing destroys it.
    m_Scene.ForgetShape(it->get());
    DetachShape(**it);
    m_Shapes.erase(it);
}

PhysicsKitShape* BulletActor::GetShape(int index) const
{
    return index >= 0 && index < GetShapeCount() ? m_Shapes[static_cast<size_t>(index)].get() : nullptr;
}

// Solid shapes of a body become children of its compound and move with it. Static shapes and
// triggers each get a collision object, and holding one is how DetachShape tells the two kinds
// apart.
void BulletActor::AttachShape(BulletShape& shape)
{
    if (m_Body != nullptr && !shape.IsTrigger())
    {
        // Children are placed relative to the centre of mass: local x = 2 with the centre at x =
        // 0.5 gives 1.5.
        m_Compound->addChildShape(Translation(-m_CenterOfMass) * ToBullet(shape.GetLocalPose()),
                                  shape.CollisionShape());
        UpdateBodyShape();
        return;
    }
    auto object = std::make_unique<btCollisionObject>();
    object->setCollisionShape(shape.CollisionShape());
    object->setWorldTransform(ShapeWorldTransform(shape));
    object->setUserPointer(&shape);
    object->setUserIndex(kObjectIsShape);
    // These flags replace the static flag a new btCollisionObject starts with, so a body's trigger
    // counts as moving.
    int flags = btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK;
    if (m_Body == nullptr)
        flags |= btCollisionObject::CF_STATIC_OBJECT;
    // Contacts of a trigger are still found, but they push nothing.
    if (shape.IsTrigger())
        flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
    object->setCollisionFlags(flags);
    // Bullet skips pairs in which both sides are inactive; staying active keeps the trigger's
    // pairs with sleeping bodies tested.
    if (m_Body != nullptr)
        object->setActivationState(DISABLE_DEACTIVATION);
    m_Scene.World().addCollisionObject(object.get());
    shape.SetObject(std::move(object));
}

void BulletActor::DetachShape(BulletShape& shape)
{
    if (!shape.HasOwnObject())
    {
        // UpdateBodyShape must follow, since the body may be using this very child as its shape;
        // with the child gone it falls back to the compound.
        m_Compound->removeChildShape(shape.CollisionShape());
        UpdateBodyShape();
        return;
    }
    // The object is held here until the world has let go of it, and is destroyed on return.
    std::unique_ptr<btCollisionObject> object = shape.TakeObject();
    m_Scene.World().removeCollisionObject(object.get());
}

btTransform BulletActor::ShapeWorldTransform(const BulletShape& shape) const
{
    // Starts from the actor's pose, not from the body's transform, which is shifted by the centre
    // of mass.
    return ToBullet(GetGlobalPose()) * ToBullet(shape.GetLocalPose());
}

void BulletActor::UpdateBodyShape()
{
    if (m_Body == nullptr)
        return;
    // One convex shape at the centre of mass: the body collides with it
    // directly, which spares the compound's child pass in every pair.
    btCollisionShape* shape = m_Compound.get();
    // The shortcut needs an exact fit: a body has one shape, so a child offset or rotation could
    // not be expressed. Two children, a mesh or any offset keep the compound.
    if (m_Compound->getNumChildShapes() == 1 && m_Compound->getChildShape(0)->isConvex())
    {
        const btTransform& child = m_Compound->getChildTransform(0);
        if (child.getOrigin().isZero() && child.getBasis() == btMatrix3x3::getIdentity())
            shape = m_Compound->getChildShape(0);
    }
    if (m_Body->getCollisionShape() != shape)
    {
        m_Body->setCollisionShape(shape);
        // The pairs' algorithms were made for the other shape.
        if (btBroadphaseProxy* proxy = m_Body->getBroadphaseHandle())
            m_Scene.World().getPairCache()->cleanProxyFromPairs(proxy, m_Scene.World().getDispatcher());
    }
    // Needed even when the same compound stays in use, because its children may have changed.
    UpdateBodyAabb();
}

void BulletActor::UpdateBodyAabb()
{
    // A body without a broadphase handle is not in the world and has no box to update.
    if (m_Body != nullptr && m_Body->getBroadphaseHandle() != nullptr)
        m_Scene.World().updateSingleAabb(m_Body.get());
}

// Removing and adding again discards the known pairs and lets the broadphase find them anew under
// the current filter.
void BulletActor::RefreshFiltering()
{
    if (m_Body != nullptr)
        ReaddBody();
    for (const std::unique_ptr<BulletShape>& shape : m_Shapes)
        if (btCollisionObject* object = shape->Object())
        {
            m_Scene.World().removeCollisionObject(object);
            m_Scene.World().addCollisionObject(object);
        }
}

// A body's triggers are separate objects that Bullet does not move along with it, so they are
// placed here from the body's pose. Static actors need none of this.
void BulletActor::SyncTriggerObjects()
{
    if (m_Body == nullptr)
        return;
    for (const std::unique_ptr<BulletShape>& shape : m_Shapes)
        if (btCollisionObject* object = shape->Object())
            object->setWorldTransform(ShapeWorldTransform(*shape));
}

KitPose BulletActor::GetGlobalPose() const
{
    if (m_Body == nullptr)
        return m_StaticPose;
    // Takes the centre of mass offset out again: a body at x = 6 with its centre at local x = 1
    // reports an actor at x = 5.
    return FromBullet(m_Body->getWorldTransform() * Translation(-m_CenterOfMass));
}

// Places the actor without giving it any velocity and without waking it. A pose that is not finite
// is ignored.
void BulletActor::SetGlobalPose(const KitPose& pose)
{
    if (!IsFinitePose(pose))
        return;
    KitPose normalized = pose;
    normalized.rotation = FromBullet(ToBullet(pose.rotation).normalized());
    if (m_Body == nullptr)
    {
        m_StaticPose = normalized;
        // Nothing moves static objects during a step, so their transforms and broadphase boxes are
        // updated here.
        for (const std::unique_ptr<BulletShape>& shape : m_Shapes)
            if (btCollisionObject* object = shape->Object())
            {
                object->setWorldTransform(ShapeWorldTransform(*shape));
                m_Scene.World().updateSingleAabb(object);
            }
        return;
    }
    const btTransform transform = ToBullet(normalized) * Translation(m_CenterOfMass);
    m_Body->setWorldTransform(transform);
    // Bullet derives a kinematic body's velocity from its interpolation transform to its world
    // transform. Setting both alike keeps a jump from counting as motion.
    m_Body->setInterpolationWorldTransform(transform);
    UpdateBodyAabb();
    // The triggers are moved first, so the loop below computes their boxes from the new places.
    SyncTriggerObjects();
    for (const std::unique_ptr<BulletShape>& shape : m_Shapes)
        if (btCollisionObject* object = shape->Object())
            m_Scene.World().updateSingleAabb(object);
}

void BulletActor::SetGlobalPosition(const Vector3f& position)
{
    KitPose pose = GetGlobalPose();
    pose.position = position;
    SetGlobalPose(pose);
}

void BulletActor::SetGlobalOrientation(const Quaternionf& rotation)
{
    KitPose pose = GetGlobalPose();
    pose.rotation = rotation;
    SetGlobalPose(pose);
}

void BulletActor::MoveGlobalPose(const KitPose& pose)
{
    // Static actors, bodies that are not kinematic and non-finite poses are all refused with the
    // same error.
    if (m_Body == nullptr || (m_BodyFlags & kKitBodyKinematic) == 0 || !IsFinitePose(pose))
    {
        m_Scene.Kit().ReportError(kKitErrorInvalidOperation, "Only kinematic bodies are moved", __FILE__,
                                  __LINE__);
        return;
    }
    KitPose normalized = pose;
    // The interpolation transform is left alone below, unlike in SetGlobalPose; the difference
    // between the two is the motion.
    normalized.rotation = FromBullet(ToBullet(pose.rotation).normalized());
    // The step takes the velocity from the last pose to this one.
    m_Body->setWorldTransform(ToBullet(normalized) * Translation(m_CenterOfMass));
}

Vector3f BulletActor::GetLinearVelocity() const
{
    return m_Body ? FromBullet(m_Body->getLinearVelocity()) : Vector3f::zero;
}

// Reports the message and returns true for a kinematic body. The velocity setters ask it last, so
// a static actor or a non-finite value is ignored without a report.
bool BulletActor::RefusedAsKinematic(const char* message) const
{
    if ((m_BodyFlags & kKitBodyKinematic) == 0)
        return false;
    m_Scene.Kit().ReportError(kKitErrorInvalidOperation, message, __FILE__, __LINE__);
    return true;
}

void BulletActor::SetLinearVelocity(const Vector3f& velocity)
{
    if (m_Body == nullptr || !IsFinite(velocity) ||
        RefusedAsKinematic("Cannot set the velocity of a kinematic body: it moves only where it is moved to"))
        return;
    m_Body->setLinearVelocity(ToBullet(velocity));
    // A sleeping body is not moved by the step, so a new velocity has to wake it.
    m_Body->activate(true);
}

Vector3f BulletActor::GetAngularVelocity() const
{
    return m_Body ? FromBullet(m_Body->getAngularVelocity()) : Vector3f::zero;
}

void BulletActor::SetAngularVelocity(const Vector3f& velocity)
{
    if (m_Body == nullptr || !IsFinite(velocity) ||
        RefusedAsKinematic(
            "Cannot set the angular velocity of a kinematic body: it turns only where it is turned to"))
        return;
    m_Body->setAngularVelocity(ToBullet(velocity));
    m_Body->activate(true);
}

void BulletActor::SetLinearDamping(float rate)
{
    if (m_Body == nullptr || !std::isfinite(rate) || rate < 0.0f)
        return;
    m_LinearDamping = rate;
    // Bullet sets both dampings in one call, so the stored angular rate is passed along unchanged.
    m_Body->setDamping(DampingFraction(m_LinearDamping), DampingFraction(m_AngularDamping));
}

void BulletActor::SetAngularDamping(float rate)
{
    if (m_Body == nullptr || !std::isfinite(rate) || rate < 0.0f)
        return;
    m_AngularDamping = rate;
    m_Body->setDamping(DampingFraction(m_LinearDamping), DampingFraction(m_AngularDamping));
}

void BulletActor::SetMass(float mass)
{
    if (m_Body == nullptr || !std::isfinite(mass) || mass <= 0.0f)
        return;
    // The inertia tensor stays as it was; only the mass changes.
    m_Mass = mass;
    ApplyMassProperties();
}

void BulletActor::SetMassSpaceInertiaTensor(const Vector3f& inertia)
{
    // Zero components are allowed: Bullet takes their inverse as zero, so torque does not turn the
    // body about that axis.
    if (m_Body == nullptr || !IsFinite(inertia) || inertia.x < 0.0f || inertia.y < 0.0f || inertia.z < 0.0f)
        return;
    m_Inertia = inertia;
    ApplyMassProperties();
}

void BulletActor::SetCMassOffsetLocalPosition(const Vector3f& position)
{
    if (m_Body == nullptr || !IsFinite(position))
        return;
    // Read with the old centre, before it changes, so that the actor can be put back exactly
    // there.
    const KitPose pose = GetGlobalPose();
    m_CenterOfMass = position;
    for (int i = 0; i < m_Compound->getNumChildShapes(); ++i)
    {
        // The compound's order can differ from m_Shapes, as removing a child moves the last one
        // into the gap; the user pointer finds the right shape.
        const BulletShape* shape =
            static_cast<const BulletShape*>(m_Compound->getChildShape(i)->getUserPointer());
        // The compound's bounds are recomputed once after the loop, not per child.
        m_Compound->updateChildTransform(i, Translation(-m_CenterOfMass) * ToBullet(shape->GetLocalPose()),
                                         false);
    }
    m_Compound->recalculateLocalAabb();
    // A single child may now sit exactly at the centre, or no longer do so, which changes whether
    // the body can use it directly.
    UpdateBodyShape();
    // With the actor at x = 5 and the centre going from 0 to 1, the body moves from 5 to 6 and the
    // actor stays at 5.
    SetGlobalPose(pose);
}

// Computes mass, centre and inertia from the solid shapes as if all had the same density. A
// positive totalMass takes precedence over density. On false, the mass values are unchanged.
bool BulletActor::UpdateMassFromShapes(float density, float totalMass)
{
    if (m_Body == nullptr || !std::isfinite(density) || !std::isfinite(totalMass) ||
        (density <= 0.0f && totalMass <= 0.0f))
        return false;
    struct Part
    {
        const BulletShape* shape;
        float volume;
        Vector3f halfExtents;
    };
    std::vector<Part> parts;
    float volume = 0.0f;
    for (const std::unique_ptr<BulletShape>& shape : m_Shapes)
        if (!shape->IsTrigger())
        {
            Part part{shape.get(), 0.0f, Vector3f::zero};
            part.volume = ShapeVolume(*shape, &part.halfExtents);
            volume += part.volume;
            parts.push_back(part);
        }
    // Written as a negation so that a NaN volume is refused as well.
    if (!(volume > 0.0f))
        return false;
    // Density 2 and volume 6 give a mass of 12.
    const float mass = totalMass > 0.0f ? totalMass : density * volume;
    Vector3f center = Vector3f::zero;
    // Each shape's position counts by its share of the volume: volumes 1 and 3 at x = 0 and x = 4
    // put the centre at x = 3.
    for (const Part& part : parts)
        center += part.shape->GetLocalPose().position * (part.volume / volume);
    Vector3f inertia = Vector3f::zero;
    for (const Part& part : parts)
    {
        const float partMass = mass * part.volume / volume;
        // The parallel axis theorem moves each part's inertia to the common centre. Two equal
        // parts at x = -1 and x = 1 with a total mass of 4 add 4 about y and z, and nothing about
        // x.
        const Vector3f d = part.shape->GetLocalPose().position - center;
        inertia += ShapeInertia(*part.shape, partMass, part.halfExtents);
        inertia += Vector3f(d.y * d.y + d.z * d.z, d.x * d.x + d.z * d.z, d.x * d.x + d.y * d.y) * partMass;
    }
    m_Mass = mass;
    m_Inertia = inertia;
    SetCMassOffsetLocalPosition(center);
    ApplyMassProperties();
    return true;
}

void BulletActor::ApplyMassProperties()
{
    if (m_Body == nullptr)
        return;
    // Bullet wants zero mass for a kinematic body. m_Mass and m_Inertia keep the real values, so
    // they return when the body stops being kinematic.
    if (m_BodyFlags & kKitBodyKinematic)
        m_Body->setMassProps(0.0f, btVector3(0, 0, 0));
    else
        m_Body->setMassProps(m_Mass, ToBullet(m_Inertia));
    // Setting the mass changes the local inertia only; the world-space tensor has to be recomputed
    // from it.
    m_Body->updateInertiaTensor();
}

// Bullet chooses a body's collision group and its treatment as static or moving when it is added,
// so changes to these take effect only by removing and adding it.
void BulletActor::ReaddBody()
{
    btDiscreteDynamicsWorld& world = m_Scene.World();
    world.removeRigidBody(m_Body.get());
    world.addRigidBody(m_Body.get());
    // Makes sure that the gravity turned off by the flag is still zero after the add.
    if (m_BodyFlags & kKitBodyDisableGravity)
        m_Body->setGravity(btVector3(0, 0, 0));
    // A kinematic body must not fall asleep, or its moves would go unnoticed.
    if (m_BodyFlags & kKitBodyKinematic)
        m_Body->setActivationState(DISABLE_DEACTIVATION);
    else
    {
        // An ordinary state change is ignored while deactivation is disabled, so leaving the
        // kinematic state needs the forced one.
        m_Body->forceActivationState(ACTIVE_TAG);
        m_Body->activate(true);
    }
}

void BulletActor::SetActorFlags(std::uint32_t flags)
{
    const std::uint32_t changed = flags ^ m_ActorFlags;
    m_ActorFlags = flags;
    // The pairs already found are filtered again.
    if (changed & kKitActorDisableCollision)
        RefreshFiltering();
}

// Gravity and frozen axes are applied on every call; the costlier kinematic switch runs only when
// that bit changed.
void BulletActor::SetBodyFlags(std::uint32_t flags)
{
    if (m_Body == nullptr)
        return;
    const std::uint32_t changed = flags ^ m_BodyFlags;
    m_BodyFlags = flags;
    if (flags & kKitBodyDisableGravity)
    {
        // The flag keeps the world from giving the body its gravity again, and the zero below
        // removes what it already has.
        m_Body->setFlags(m_Body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
        m_Body->setGravity(btVector3(0, 0, 0));
    }
    else
    {
        m_Body->setFlags(m_Body->getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
        m_Body->setGravity(ToBullet(m_Scene.GetGravity()));
    }
    // A factor of 0 cancels angular response about that axis, and 1 leaves it free.
    m_Body->setAngularFactor(btVector3((flags & kKitBodyFrozenRotationX) ? 0.0f : 1.0f,
                                       (flags & kKitBodyFrozenRotationY) ? 0.0f : 1.0f,
                                       (flags & kKitBodyFrozenRotationZ) ? 0.0f : 1.0f));
    if (changed & kKitBodyKinematic)
    {
        int collisionFlags = m_Body->getCollisionFlags() & ~btCollisionObject::CF_KINEMATIC_OBJECT;
        if (flags & kKitBodyKinematic)
            collisionFlags |= btCollisionObject::CF_KINEMATIC_OBJECT;
        m_Body->setCollisionFlags(collisionFlags);
        // Reads m_BodyFlags, which therefore had to be stored above.
        ApplyMassProperties();
        // Bullet marks a body static when its mass is set to zero; a mark left over would make the
        // add below treat the body as static.
        if (!(flags & kKitBodyKinematic))
            m_Body->setCollisionFlags(m_Body->getCollisionFlags() & ~btCollisionObject::CF_STATIC_OBJECT);
        ReaddBody();
    }
}

float BulletActor::GetMaxAngularVelocity() const
{
    // A negative value means that the body has no limit of its own and follows the kit's
    // parameter.
    return m_MaxAngularVelocity >= 0.0f ? m_MaxAngularVelocity
                                        : m_Scene.Kit().GetParameter(kKitParamMaxAngularVelocity);
}

void BulletActor::ApplyStepSettings(const BulletKit& kit)
{
    if (m_Body == nullptr)
        return;
    // The body keeps plain velocities while the kit's parameters are squares, hence the root:
    // 0.0225 becomes 0.15. Negative again means not set.
    const float linear = m_SleepLinearVelocity >= 0.0f
                             ? m_SleepLinearVelocity
                             : std::sqrt(kit.GetParameter(kKitParamSleepLinearVelocitySquared));
    const float angular = m_SleepAngularVelocity >= 0.0f
                              ? m_SleepAngularVelocity
                              : std::sqrt(kit.GetParameter(kKitParamSleepAngularVelocitySquared));
    m_Body->setSleepingThresholds(linear, angular);
    // Continuous collision: the body sweeps a sphere the size of its
    // smallest CCD skeleton when it moves further than the threshold.
    m_SweepRadius = 0.0f;
    // Both sweep values are worked out afresh on each call, so changes to shapes or parameters
    // take effect at the next one. A radius left at 0 turns the sweep off.
    m_SweepAgainstDynamic = false;
    if (kit.GetParameter(kKitParamContinuousCD) > 0.0f)
        for (const std::unique_ptr<BulletShape>& shape : m_Shapes)
            if (!shape->IsTrigger() && shape->GetCCDSkeleton() != nullptr)
            {
                const float r = shape->GetCCDSkeleton()->GetSweptSphereRadius();
                // Zero stands for no radius yet: radii 0.3 and 0.2 leave 0.2.
                m_SweepRadius = m_SweepRadius > 0.0f ? std::min(m_SweepRadius, r) : r;
                m_SweepAgainstDynamic |= (shape->GetFlags() & kKitShapeDynamicDynamicCCD) != 0;
            }
    // The kit's epsilon is a lower limit for the body's own threshold.
    m_SweepThreshold = std::max(m_CCDMotionThreshold, kit.GetParameter(kKitParamCCDEpsilon));
}

namespace
{
// The first shape a swept sphere meets: not the body's own, not a trigger,
// not a group the body's shapes ignore, and a static one unless the body
// sweeps against bodies too.
class SweepCallback final : public btCollisionWorld::ClosestConvexResultCallback
{
public:
    // The base class gets zero end points because the sweep is given its transforms separately and
    // only the hit fraction is used.
    SweepCallback(btRigidBody& body, btOverlappingPairCache& pairs, bool againstDynamic)
        : ClosestConvexResultCallback(btVector3(0, 0, 0), btVector3(0, 0, 0)), m_Body(body), m_Pairs(pairs),
          m_AgainstDynamic(againstDynamic)
    {
    }
    bool needsCollision(btBroadphaseProxy* proxy) const override
    {
        auto* other = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        // Triggers are the objects without contact response; they must not stop a body.
        if (other == &m_Body || !other->hasContactResponse())
            return false;
        if (!m_AgainstDynamic && !other->isStaticOrKinematicObject())
            return false;
        // Asks the same filter that the broadphase uses, so the sweep ignores whatever the body's
        // pairs would ignore.
        return m_Pairs.getOverlapFilterCallback()->needBroadphaseCollision(proxy,
                                                                           m_Body.getBroadphaseHandle());
    }

private:
    btRigidBody& m_Body;
    btOverlappingPairCache& m_Pairs;
    bool m_AgainstDynamic;
};
} // namespace

// Remembers where the substep starts. It has to run before the world moves the body, and
// SweepSubstep after.
void BulletActor::BeginSubstep()
{
    if (m_Body != nullptr)
        m_SubstepStart = m_Body->getWorldTransform();
}

void BulletActor::SweepSubstep()
{
    if (m_Body == nullptr || m_SweepRadius <= 0.0f || (m_BodyFlags & kKitBodyKinematic))
        return;
    // The sweep follows the centre of mass, as that is the origin of the body's transform.
    const btVector3 start = m_SubstepStart.getOrigin();
    const btVector3 end = m_Body->getWorldTransform().getOrigin();
    // Short moves are left to ordinary contacts; a move of exactly the threshold is not swept.
    if ((end - start).length() <= m_SweepThreshold)
        return;
    btSphereShape sphere(m_SweepRadius);
    const btTransform from(btQuaternion::getIdentity(), start);
    const btTransform to(btQuaternion::getIdentity(), end);
    SweepCallback callback(*m_Body, *m_Scene.World().getPairCache(), m_SweepAgainstDynamic);
    m_Scene.World().convexSweepTest(&sphere, from, to, callback);
    if (!callback.hasHit() || callback.m_closestHitFraction >= 1.0f)
        return;
    btTransform stopped = m_Body->getWorldTransform();
    // Only the position is pulled back; the rotation reached in the substep and the velocity stay.
    // From x = 0 to x = 10 with a hit at fraction 0.3, the body stops at x = 3.
    stopped.setOrigin(start.lerp(end, callback.m_closestHitFraction));
    m_Body->setWorldTransform(stopped);
    m_Body->setInterpolationWorldTransform(stopped);
}

void BulletActor::ClampAngularVelocity(const BulletKit& kit)
{
    if (m_Body == nullptr)
        return;
    const float maximum =
        m_MaxAngularVelocity >= 0.0f ? m_MaxAngularVelocity : kit.GetParameter(kKitParamMaxAngularVelocity);
    const btVector3 velocity = m_Body->getAngularVelocity();
    const btScalar speed = velocity.length();
    // Scales the whole vector, so the axis of rotation is kept: speed 14 with a maximum of 7 is
    // halved. The test against zero guards the division.
    if (speed > maximum && speed > 0.0f)
        m_Body->setAngularVelocity(velocity * (maximum / speed));
}

void BulletActor::AddForce(const Vector3f& force, int mode)
{
    if (m_Body == nullptr || !IsFinite(force) || (m_BodyFlags & kKitBodyKinematic))
        return;
    const btVector3 f = ToBullet(force);
    switch (mode)
    {
    case kKitForce:
        m_Body->applyCentralForce(f);
        break;
    case kKitAcceleration:
        // Multiplying by the mass cancels Bullet's division by it, so bodies of different mass
        // gain the same acceleration. The velocity change below does this for impulses.
        m_Body->applyCentralForce(f * m_Mass);
        break;
    case kKitImpulse:
    // The smooth modes act at once, just like their plain counterparts.
    case kKitSmoothImpulse:
        m_Body->applyCentralImpulse(f);
        break;
    case kKitVelocityChange:
    case kKitSmoothVelocityChange:
        m_Body->applyCentralImpulse(f * m_Mass);
        break;
    default:
        m_Scene.Kit().ReportError(kKitErrorInvalidParameter, "Unknown force mode", __FILE__, __LINE__);
        // Returns before the wake-up, so an unknown mode leaves a sleeping body asleep.
        return;
    }
    m_Body->activate(true);
}

void BulletActor::AddTorque(const Vector3f& torque)
{
    if (m_Body == nullptr || !IsFinite(torque) || (m_BodyFlags & kKitBodyKinematic))
        return;
    m_Body->applyTorque(ToBullet(torque));
    // Torque on a sleeping body would have no effect without waking it.
    m_Body->activate(true);
}

void BulletActor::WakeUp()
{
    if (m_Body != nullptr && !(m_BodyFlags & kKitBodyKinematic))
        m_Body->activate(true);
}

void BulletActor::PutToSleep()
{
    if (m_Body == nullptr || (m_BodyFlags & kKitBodyKinematic))
        return;
    // The velocities are cleared so that the body does not resume its old motion when something
    // wakes it.
    m_Body->setLinearVelocity(btVector3(0, 0, 0));
    m_Body->setAngularVelocity(btVector3(0, 0, 0));
    m_Body->setActivationState(ISLAND_SLEEPING);
}

bool BulletActor::IsSleeping() const
{
    // A static actor is never reported as sleeping.
    return m_Body != nullptr && m_Body->getActivationState() == ISLAND_SLEEPING;
}

bool BulletActor::SaveBodyDesc(KitBodyDesc& desc) const
{
    if (m_Body == nullptr)
        return false;
    // Starts from the defaults, so nothing from the caller's earlier contents remains. On false
    // the description is left untouched.
    desc = KitBodyDesc();
    // The stored mass and inertia are saved, not Bullet's, which are zero for a kinematic body.
    // Given a nonzero inertia, the constructor takes these values as they are and does not derive
    // them from the shapes again.
    desc.mass = m_Mass;
    desc.massSpaceInertia = m_Inertia;
    desc.massLocalPosition = m_CenterOfMass;
    desc.linearVelocity = GetLinearVelocity();
    desc.angularVelocity = GetAngularVelocity();
    desc.linearDamping = m_LinearDamping;
    desc.angularDamping = m_AngularDamping;
    desc.flags = m_BodyFlags;
    desc.sleepLinearVelocity = m_SleepLinearVelocity;
    desc.sleepAngularVelocity = m_SleepAngularVelocity;
    desc.maxAngularVelocity = m_MaxAngularVelocity;
    desc.solverIterationCount = m_SolverIterations;
    desc.ccdMotionThreshold = m_CCDMotionThreshold;
    return true;
}
