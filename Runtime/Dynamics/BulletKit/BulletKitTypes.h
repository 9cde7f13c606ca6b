#pragma once
// The physics kit over Bullet: the classes behind the interfaces of
// PhysicsKit.h. Only the files of this folder include Bullet.
//
// Mapping: a dynamic actor is one btRigidBody whose compound shape holds its
// solid shapes (a body whose only solid shape is convex and sits at its
// centre of mass collides with that shape itself); a static actor's shapes and every trigger shape are
// btCollisionObjects of their own (a trigger of a dynamic actor follows the
// body). Each Bullet collision shape's user pointer is its BulletShape; a
// collision object's user pointer is its BulletShape (user index
// kObjectIsShape) or, for a body, its BulletActor (kObjectIsBody).

#include "Runtime/Dynamics/PhysicsKit.h"

#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

class BulletKit;
class BulletScene;
class BulletActor;

enum
{
    kObjectIsShape = 1,
    kObjectIsBody = 2,
};

inline btVector3 ToBullet(const Vector3f& v)
{
    return btVector3(v.x, v.y, v.z);
}
inline Vector3f FromBullet(const btVector3& v)
{
    return Vector3f(v.x(), v.y(), v.z());
}
inline btQuaternion ToBullet(const Quaternionf& q)
{
    return btQuaternion(q.x, q.y, q.z, q.w);
}
inline Quaternionf FromBullet(const btQuaternion& q)
{
    return Quaternionf(q.x(), q.y(), q.z(), q.w());
}
inline btTransform ToBullet(const KitPose& pose)
{
    return btTransform(ToBullet(pose.rotation), ToBullet(pose.position));
}
inline KitPose FromBullet(const btTransform& t)
{
    KitPose pose;
    pose.position = FromBullet(t.getOrigin());
    pose.rotation = FromBullet(t.getRotation());
    return pose;
}

// A finite position and a finite rotation that can be normalised.
inline bool IsFinitePose(const KitPose& pose)
{
    const Quaternionf& q = pose.rotation;
    return IsFinite(pose.position) && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) &&
           std::isfinite(q.w) && (q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w) > 1e-6f;
}

class BulletMaterial final : public PhysicsKitMaterial
{
public:
    BulletMaterial(int index, const KitMaterialDesc& desc) : m_Index(index), m_Desc(desc) {}
    int GetMaterialIndex() const override { return m_Index; }
    void LoadFromDesc(const KitMaterialDesc& desc) override;
    void SaveToDesc(KitMaterialDesc& desc) const override { desc = m_Desc; }
    const KitMaterialDesc& Desc() const { return m_Desc; }

private:
    int m_Index;
    KitMaterialDesc m_Desc;
};

class BulletTriangleMesh final : public PhysicsKitTriangleMesh
{
public:
    BulletTriangleMesh(std::vector<float> vertices, std::vector<int> indices);
    int GetVertexCount() const override { return static_cast<int>(m_Vertices.size() / 3); }
    int GetTriangleCount() const override { return static_cast<int>(m_Indices.size() / 3); }
    int GetReferenceCount() const override { return m_References; }
    // The triangle's corners in the mesh's space; false out of range.
    bool GetTriangle(int index, btVector3 corners[3]) const;
    btBvhTriangleMeshShape& Shape() { return *m_Shape; }

    int m_References = 0;

private:
    std::vector<float> m_Vertices;
    std::vector<int> m_Indices;
    std::unique_ptr<btTriangleIndexVertexArray> m_Array;
    std::unique_ptr<btBvhTriangleMeshShape> m_Shape;
};

class BulletConvexMesh final : public PhysicsKitConvexMesh
{
public:
    explicit BulletConvexMesh(std::vector<float> points) : m_Points(std::move(points)) {}
    int GetVertexCount() const override { return static_cast<int>(m_Points.size() / 3); }
    int GetReferenceCount() const override { return m_References; }
    const std::vector<float>& Points() const { return m_Points; }

    int m_References = 0;

private:
    std::vector<float> m_Points;
};

class BulletCCDSkeleton final : public PhysicsKitCCDSkeleton
{
public:
    BulletCCDSkeleton(const Vector3f& center, float radius) : m_Center(center), m_Radius(radius) {}
    float GetSweptSphereRadius() const override { return m_Radius; }
    Vector3f GetCenter() const override { return m_Center; }
    int GetReferenceCount() const override { return m_References; }

    int m_References = 0;

private:
    Vector3f m_Center;
    float m_Radius;
};

class BulletShape final : public PhysicsKitShape
{
public:
    BulletShape(BulletActor& actor, const KitShapeDesc& desc);
    ~BulletShape() override;

    KitShapeType GetType() const override { return m_Type; }
    PhysicsKitActor& GetActor() const override;
    void* GetUserData() const override { return m_UserData; }
    void SetUserData(void* userData) override { m_UserData = userData; }
    int GetGroup() const override { return m_Group; }
    void SetGroup(int group) override;
    std::uint32_t GetFlags() const override { return m_Flags; }
    void SetFlag(std::uint32_t flag, bool on) override;
    KitPose GetLocalPose() const override { return m_LocalPose; }
    void SetLocalPose(const KitPose& pose) override;
    KitPose GetGlobalPose() const override;
    void SetGlobalPose(const KitPose& pose) override;
    int GetMaterial() const override { return m_MaterialIndex; }
    void SetMaterial(int materialIndex) override;
    Vector3f GetDimensions() const override { return m_Dimensions; }
    void SetDimensions(const Vector3f& halfExtents) override;
    float GetRadius() const override { return m_Radius; }
    void SetRadius(float radius) override;
    float GetHeight() const override { return m_Height; }
    void SetHeight(float height) override;
    PhysicsKitCCDSkeleton* GetCCDSkeleton() const override { return m_Skeleton; }
    PhysicsKitTriangleMesh* GetTriangleMesh() const override { return m_TriangleMesh; }
    PhysicsKitConvexMesh* GetConvexMesh() const override { return m_ConvexMesh; }

    bool IsTrigger() const { return (m_Flags & kKitTriggerEnable) != 0; }
    // A collision object of its own (static actors and triggers) or a child
    // of its body's compound.
    bool HasOwnObject() const { return m_Object != nullptr; }
    btCollisionObject* Object() const { return m_Object.get(); }
    btCollisionShape* CollisionShape() const { return m_Shape.get(); }
    // Builds the Bullet shape from the kind and size.
    void MakeCollisionShape();
    void SetObject(std::unique_ptr<btCollisionObject> object) { m_Object = std::move(object); }
    std::unique_ptr<btCollisionObject> TakeObject() { return std::move(m_Object); }
    BulletActor& Owner() const { return m_Actor; }
    // Numbers in order of creation; reports are ordered by them.
    std::uint64_t Serial() const { return m_Serial; }
    BulletTriangleMesh* Mesh() const { return m_TriangleMesh; }
    std::uint32_t MeshFlags() const { return m_MeshFlags; }

private:
    BulletActor& m_Actor;
    std::uint64_t m_Serial;
    KitShapeType m_Type;
    KitPose m_LocalPose;
    std::uint32_t m_Flags;
    int m_Group;
    int m_MaterialIndex;
    void* m_UserData;
    Vector3f m_Dimensions;
    float m_Radius;
    float m_Height;
    BulletTriangleMesh* m_TriangleMesh;
    BulletConvexMesh* m_ConvexMesh;
    BulletCCDSkeleton* m_Skeleton;
    std::uint32_t m_MeshFlags;
    std::unique_ptr<btCollisionShape> m_Shape;
    std::unique_ptr<btCollisionObject> m_Object;
};

class BulletActor final : public PhysicsKitActor
{
public:
    BulletActor(BulletScene& scene, const KitActorDesc& desc);
    ~BulletActor() override;

    PhysicsKitScene& GetScene() const override;
    void* GetUserData() const override { return m_UserData; }
    void SetUserData(void* userData) override { m_UserData = userData; }
    bool IsDynamic() const override { return m_Body != nullptr; }
    int GetGroup() const override { return m_Group; }
    void SetGroup(int group) override { m_Group = group; }
    std::uint32_t GetActorFlags() const override { return m_ActorFlags; }
    void RaiseActorFlag(std::uint32_t flag) override { SetActorFlags(m_ActorFlags | flag); }
    void ClearActorFlag(std::uint32_t flag) override { SetActorFlags(m_ActorFlags & ~flag); }
    bool CollisionDisabled() const { return (m_ActorFlags & kKitActorDisableCollision) != 0; }

    PhysicsKitShape* CreateShape(const KitShapeDesc& desc) override;
    void ReleaseShape(PhysicsKitShape& shape) override;
    int GetShapeCount() const override { return static_cast<int>(m_Shapes.size()); }
    PhysicsKitShape* GetShape(int index) const override;

    KitPose GetGlobalPose() const override;
    void SetGlobalPose(const KitPose& pose) override;
    void SetGlobalPosition(const Vector3f& position) override;
    void SetGlobalOrientation(const Quaternionf& rotation) override;
    void MoveGlobalPose(const KitPose& pose) override;

    Vector3f GetLinearVelocity() const override;
    void SetLinearVelocity(const Vector3f& velocity) override;
    Vector3f GetAngularVelocity() const override;
    void SetAngularVelocity(const Vector3f& velocity) override;
    float GetLinearDamping() const override { return m_LinearDamping; }
    void SetLinearDamping(float rate) override;
    float GetAngularDamping() const override { return m_AngularDamping; }
    void SetAngularDamping(float rate) override;
    float GetMass() const override { return m_Body ? m_Mass : 0.0f; }
    void SetMass(float mass) override;
    Vector3f GetMassSpaceInertiaTensor() const override { return m_Body ? m_Inertia : Vector3f::zero; }
    void SetMassSpaceInertiaTensor(const Vector3f& inertia) override;
    Vector3f GetCMassLocalPosition() const override { return m_CenterOfMass; }
    void SetCMassOffsetLocalPosition(const Vector3f& position) override;
    bool UpdateMassFromShapes(float density, float totalMass) override;
    std::uint32_t GetBodyFlags() const override { return m_BodyFlags; }
    void RaiseBodyFlag(std::uint32_t flag) override { SetBodyFlags(m_BodyFlags | flag); }
    void ClearBodyFlag(std::uint32_t flag) override { SetBodyFlags(m_BodyFlags & ~flag); }
    float GetMaxAngularVelocity() const override;
    void SetMaxAngularVelocity(float velocity) override { m_MaxAngularVelocity = velocity; }
    void SetSleepLinearVelocity(float velocity) override { m_SleepLinearVelocity = velocity; }
    void SetSleepAngularVelocity(float velocity) override { m_SleepAngularVelocity = velocity; }
    void SetSolverIterationCount(int count) override { m_SolverIterations = count; }
    void SetCCDMotionThreshold(float threshold) override { m_CCDMotionThreshold = threshold; }
    void AddForce(const Vector3f& force, int mode) override;
    void AddTorque(const Vector3f& torque) override;
    void WakeUp() override;
    void PutToSleep() override;
    bool IsSleeping() const override;
    bool SaveBodyDesc(KitBodyDesc& desc) const override;

    BulletScene& Scene() const { return m_Scene; }
    std::uint64_t Serial() const { return m_Serial; }
    btRigidBody* Body() const { return m_Body.get(); }
    btCompoundShape* Compound() const { return m_Compound.get(); }
    const std::vector<std::unique_ptr<BulletShape>>& Shapes() const { return m_Shapes; }
    int SolverIterations() const { return m_SolverIterations; }
    // Puts the shape into the world (own object or compound child) and takes
    // it out again.
    void AttachShape(BulletShape& shape);
    void DetachShape(BulletShape& shape);
    // World transform of a shape from the actor pose and its local pose.
    btTransform ShapeWorldTransform(const BulletShape& shape) const;
    // Per-step emulation of the kit parameters on the body: sleep
    // thresholds, continuous collision, the angular-velocity clamp.
    void ApplyStepSettings(const BulletKit& kit);
    void ClampAngularVelocity(const BulletKit& kit);
    // Continuous collision around each sub-step: the pose before it, and
    // after it the move cut short where the swept sphere first meets a shape.
    void BeginSubstep();
    void SweepSubstep();
    // Moves the trigger objects of a body to the body's pose.
    void SyncTriggerObjects();
    // Puts the actor's objects into the broadphase again, so their pairs
    // pass the group filter anew.
    void RefreshFiltering();

private:
    // A kinematic body reports the operation as refused (true).
    bool RefusedAsKinematic(const char* message) const;
    void SetActorFlags(std::uint32_t flags);
    void SetBodyFlags(std::uint32_t flags);
    void ApplyMassProperties();
    void ReaddBody();
    // The body's collision shape: its one solid shape when that sits alone
    // at the centre of mass, else the compound.
    void UpdateBodyShape();
    void UpdateBodyAabb();

    BulletScene& m_Scene;
    std::uint64_t m_Serial;
    void* m_UserData;
    int m_Group;
    std::uint32_t m_ActorFlags = 0;
    KitPose m_StaticPose; // the pose of a static actor
    std::unique_ptr<btCompoundShape> m_Compound;
    std::unique_ptr<btRigidBody> m_Body;
    std::vector<std::unique_ptr<BulletShape>> m_Shapes;
    float m_Mass = 1.0f;
    Vector3f m_Inertia = Vector3f::one;
    Vector3f m_CenterOfMass = Vector3f::zero;
    float m_LinearDamping = 0.0f;
    float m_AngularDamping = 0.05f;
    std::uint32_t m_BodyFlags = 0;
    float m_SleepLinearVelocity = -1.0f;
    float m_SleepAngularVelocity = -1.0f;
    float m_MaxAngularVelocity = -1.0f;
    int m_SolverIterations = 4;
    float m_CCDMotionThreshold = 0.0f;
    float m_SweepRadius = 0.0f; // 0: no continuous collision this step
    float m_SweepThreshold = 0.0f;
    bool m_SweepAgainstDynamic = false;
    btTransform m_SubstepStart = btTransform::getIdentity();
};

class BulletScene final : public PhysicsKitScene
{
public:
    BulletScene(BulletKit& kit, const KitSceneDesc& desc);
    ~BulletScene() override;

    void SetGravity(const Vector3f& gravity) override;
    Vector3f GetGravity() const override { return m_Gravity; }
    void SetTiming(float maxTimestep, int maxIterations, int method) override;
    void GetTiming(float& maxTimestep, int& maxIterations, int& method) const override;
    void SetActorGroupPairFlags(int group1, int group2, std::uint32_t flags) override;
    std::uint32_t GetActorGroupPairFlags(int group1, int group2) const override;
    void SetGroupCollisionFlag(int group1, int group2, bool collide) override;
    bool GetGroupCollisionFlag(int group1, int group2) const override;
    PhysicsKitMaterial* CreateMaterial(const KitMaterialDesc& desc) override;
    void ReleaseMaterial(PhysicsKitMaterial& material) override;
    PhysicsKitMaterial* GetMaterialFromIndex(int index) const override;
    int GetMaterialCount() const override;
    void SetUserTriggerReport(KitTriggerReport* report) override { m_TriggerReport = report; }
    KitTriggerReport* GetUserTriggerReport() const override { return m_TriggerReport; }
    void SetUserContactReport(KitContactReport* report) override { m_ContactReport = report; }
    KitContactReport* GetUserContactReport() const override { return m_ContactReport; }
    void SetUserNotify(KitUserNotify* notify) override { m_Notify = notify; }
    KitUserNotify* GetUserNotify() const override { return m_Notify; }
    PhysicsKitActor* CreateActor(const KitActorDesc& desc) override;
    void ReleaseActor(PhysicsKitActor& actor) override;
    int GetActorCount() const override { return static_cast<int>(m_Actors.size()); }
    int GetStaticShapeCount() const override;
    int GetJointCount() const override { return 0; }
    bool IsShapeDescValid(const KitShapeDesc& desc) const override;
    void Housekeeping() override {}
    void Simulate(float elapsedTime) override;
    void FlushStream() override {}
    bool FetchResults() override;
    PhysicsKitShape* RaycastClosestShape(const KitRay& ray, KitShapesType shapes, KitRaycastHit& hit,
                                         std::uint32_t groups, float maxDistance) const override;
    bool RaycastAnyShape(const KitRay& ray, KitShapesType shapes, std::uint32_t groups,
                         float maxDistance) const override;

    BulletKit& Kit() const { return m_Kit; }
    std::uint32_t Flags() const { return m_Flags; }
    btDiscreteDynamicsWorld& World() const { return *m_World; }
    bool GroupsCollide(int group1, int group2) const;
    // A bit per group the shapes of the object use.
    std::uint32_t ObjectGroups(const btCollisionObject& object) const;
    const BulletMaterial* FindMaterial(int index) const;
    // Forgets what the reports remember of the shape (or every shape of the
    // actor) before it goes.
    void ForgetShape(const BulletShape* shape);
    void ForgetActor(const BulletActor* actor);
    void OnSubstep(float timeStep, bool beforeStep);
    // How far apart contact points are kept and solved (kKitParamSkinWidth).
    float ContactDistance() const { return m_ContactDistance; }
    std::uint64_t NextSerial() { return ++m_Serials; }

private:
    struct ActorPairState
    {
        std::uint32_t events = 0;
        KitContactPair pair; // the actors (the points sit in the table's pool)
        Vector3f normalImpulse = Vector3f::zero;
        Vector3f frictionImpulse = Vector3f::zero;
        std::size_t firstPoint = 0;
        std::size_t pointCount = 0;
    };
    using ActorPair = std::pair<const BulletActor*, const BulletActor*>;
    using ShapePair = std::pair<BulletShape*, BulletShape*>; // trigger, other
    // Pairs in order of creation (not of addresses), so the reports of a
    // step come in the same order in every run.
    struct SerialLess
    {
        template <class Pair> bool operator()(const Pair& a, const Pair& b) const
        {
            return std::make_pair(a.first->Serial(), a.second->Serial()) <
                   std::make_pair(b.first->Serial(), b.second->Serial());
        }
    };
    // Actor pairs in SerialLess order, kept in one vector: the tables are
    // rebuilt in every sub-step and mostly filled in order.
    class ActorPairTable
    {
    public:
        using Entry = std::pair<ActorPair, ActorPairState>;
        bool Contains(const ActorPair& key) const { return Find(key) != m_Entries.end(); }
        // The pair's state, made where its order puts it when missing.
        ActorPairState& operator[](const ActorPair& key);
        void EraseActor(const BulletActor* actor);
        std::vector<Entry>& Entries() { return m_Entries; }
        std::vector<Entry>::iterator begin() { return m_Entries.begin(); }
        std::vector<Entry>::iterator end() { return m_Entries.end(); }
        void clear()
        {
            m_Entries.clear();
            m_Points.clear();
        }
        void swap(ActorPairTable& other)
        {
            m_Entries.swap(other.m_Entries);
            m_Points.swap(other.m_Points);
        }
        // The points of the pairs, each pair's in one run; runs that a pair
        // no longer uses stay until the table is cleared.
        std::vector<KitContactPoint>& Points() { return m_Points; }
        const KitContactPoint* PointsOf(const ActorPairState& state) const
        {
            return m_Points.data() + state.firstPoint;
        }
        // The pair's points become a copy of those (from another table).
        void SetPoints(ActorPairState& state, const KitContactPoint* points, std::size_t count);
        // Room at the end of the pool for more points of the pair: its run
        // moves there when another pair's run follows it.
        void MoveRunToEnd(ActorPairState& state);

    private:
        std::vector<Entry>::const_iterator Find(const ActorPair& key) const;
        std::vector<Entry> m_Entries;
        std::vector<KitContactPoint> m_Points;
    };
    // A touching point of a sub-step with its pair and its place in the
    // dispatcher's order.
    struct FoundPoint
    {
        ActorPair key;
        KitContactPoint point;
        Vector3f normalImpulse;
        Vector3f frictionImpulse;
    };
    // Its place in the pair order: the actors' serials, then the point's.
    struct FoundOrder
    {
        std::uint64_t serials[2];
        std::size_t index;
    };
    using ShapePairSet = std::set<ShapePair, SerialLess>;

    void CollectTouching(float timeStep);
    // The trigger shapes that overlap another shape now, with that shape.
    void FindTriggerOverlaps(ShapePairSet& overlaps);
    void DeliverReports();
    // The segment a ray query searches; false for a ray that cannot be cast.
    bool RaySegment(const KitRay& ray, float maxDistance, btVector3& origin, btVector3& end) const;

    BulletKit& m_Kit;
    Vector3f m_Gravity;
    std::uint32_t m_Flags;
    float m_MaxTimestep;
    int m_MaxIterations;
    int m_TimeStepMethod;
    std::uint32_t m_CollisionMasks[32];
    bool m_FilteringStale = false; // group flags changed since the last step
    std::map<std::pair<int, int>, std::uint32_t> m_PairFlags;
    std::vector<std::unique_ptr<BulletMaterial>> m_Materials; // by index; null where released
    KitTriggerReport* m_TriggerReport = nullptr;
    KitContactReport* m_ContactReport = nullptr;
    KitUserNotify* m_Notify = nullptr;
    std::vector<std::unique_ptr<BulletActor>> m_Actors;

    std::unique_ptr<btDefaultCollisionConfiguration> m_Configuration;
    std::unique_ptr<btCollisionDispatcher> m_Dispatcher;
    std::unique_ptr<btDbvtBroadphase> m_Broadphase;
    std::unique_ptr<btSequentialImpulseConstraintSolver> m_Solver;
    std::unique_ptr<btOverlapFilterCallback> m_Filter;
    std::unique_ptr<btDiscreteDynamicsWorld> m_World;

    // Reports: the pairs touching and the trigger overlaps at the end of the
    // last sub-step, and what changed during the current step.
    ActorPairTable m_Touching;
    ActorPairTable m_StepPairs;
    // Scratch of CollectTouching, kept for its capacity.
    std::vector<FoundPoint> m_Found;
    std::vector<FoundOrder> m_FoundOrder;
    // The pairs being reported and the record handed to the receiver.
    ActorPairTable m_Delivered;
    KitContactPair m_Report;
    std::vector<std::pair<ActorPair, std::size_t>> m_GroupTargets;
    ActorPairTable m_Merged;
    ShapePairSet m_Overlaps;
    ShapePairSet m_OverlapsAtStepStart;
    std::vector<std::pair<ShapePair, int>> m_TriggerEvents;
    float m_StepTime = 0.0f;
    float m_ContactDistance = 0.0f;
    std::uint64_t m_Serials = 0;
};

class BulletControllerManager;

// A capsule controller: its position in double precision, a kinematic actor
// of the scene holding its capsule, and the swept moves.
class BulletController final : public PhysicsKitController
{
public:
    BulletController(BulletControllerManager& manager, BulletScene& scene, BulletActor& actor,
                     const KitCapsuleControllerDesc& desc);
    ~BulletController() override;

    std::uint32_t Move(const Vector3f& displacement, std::uint32_t groups, float minDistance) override;
    void GetPosition(double position[3]) const override;
    bool SetPosition(const double position[3]) override;
    float GetRadius() const override { return m_Radius; }
    void SetRadius(float radius) override;
    float GetHeight() const override { return m_Height; }
    void SetHeight(float height) override;
    float GetStepOffset() const override { return m_StepOffset; }
    void SetStepOffset(float offset) override;
    void SetCollision(bool enabled) override;
    PhysicsKitActor* GetActor() const override;
    void* GetUserData() const override { return m_UserData; }

    BulletScene& Scene() const { return m_Scene; }
    // The actor to the controller's position, over the next step.
    void UpdateActor();

private:
    struct Sweep
    {
        bool hit = false;
        btScalar fraction = 1.0f;
        btVector3 normal{0, 0, 0};
        btVector3 point{0, 0, 0};
        const btCollisionObject* object = nullptr;
        BulletShape* shape = nullptr;
    };
    // The first shape the capsule (grown by the skin width) meets on its way
    // from one centre to another.
    Sweep SweepCapsule(const btVector3& from, const btVector3& to) const;
    // Moves from the position by the motion; sliding along what it meets
    // (walls for slopes steeper than the limit) or stopping at the first.
    btVector3 Pass(const btVector3& from, const btVector3& motion, bool slide, Sweep* last);
    void ReportHit(const Sweep& sweep, const btVector3& direction, float length);

    BulletControllerManager& m_Manager;
    BulletScene& m_Scene;
    BulletActor& m_Actor;
    double m_Position[3];
    float m_Radius;
    float m_Height;
    float m_SlopeLimit;
    float m_SkinWidth;
    float m_StepOffset;
    int m_Group;
    std::uint32_t m_Groups = 0xFFFFFFFFu; // of the move under way
    KitControllerHitReport* m_HitReport;
    void* m_UserData;
    bool m_Collision = true;
    // The shapes the move under way reported already.
    std::vector<const void*> m_Reported;
};

class BulletControllerManager final : public PhysicsKitControllerManager
{
public:
    explicit BulletControllerManager(KitAllocator* allocator) : m_Allocator(allocator) {}
    ~BulletControllerManager() override;

    PhysicsKitController* CreateController(PhysicsKitScene& scene,
                                           const KitCapsuleControllerDesc& desc) override;
    void ReleaseController(PhysicsKitController& controller) override;
    int GetControllerCount() const override { return static_cast<int>(m_Controllers.size()); }
    PhysicsKitController* GetController(int index) const override;
    void UpdateControllers() override;

    // The controller whose capsule the actor is, or null.
    BulletController* ControllerOf(const PhysicsKitActor* actor) const;
    // Kept for the engine; the controllers' memory comes from the kit's.
    KitAllocator* Allocator() const { return m_Allocator; }

private:
    KitAllocator* m_Allocator;
    std::vector<std::unique_ptr<BulletController>> m_Controllers;
};

class BulletKit final : public PhysicsKit
{
public:
    BulletKit(KitAllocator* allocator, KitOutputStream* output);
    ~BulletKit() override;

    bool SetParameter(int parameter, float value) override;
    float GetParameter(int parameter) const override;
    PhysicsKitScene* CreateScene(const KitSceneDesc& desc) override;
    void ReleaseScene(PhysicsKitScene& scene) override;
    int GetSceneCount() const override { return static_cast<int>(m_Scenes.size()); }
    bool InitCooking() override
    {
        m_CookingReady = true;
        return true;
    }
    bool CookTriangleMesh(const KitTriangleMeshDesc& desc, KitStream& out) override;
    bool CookConvexMesh(const KitTriangleMeshDesc& desc, KitStream& out) override;
    PhysicsKitTriangleMesh* CreateTriangleMesh(KitStream& in) override;
    void ReleaseTriangleMesh(PhysicsKitTriangleMesh& mesh) override;
    PhysicsKitConvexMesh* CreateConvexMesh(KitStream& in) override;
    void ReleaseConvexMesh(PhysicsKitConvexMesh& mesh) override;
    PhysicsKitCCDSkeleton* CreateCCDSkeleton(const KitTriangleMeshDesc& desc) override;
    void ReleaseCCDSkeleton(PhysicsKitCCDSkeleton& skeleton) override;

    void ReportError(int code, const char* message, const char* file, int line) const;
    KitAllocator& Allocator() const { return *m_Allocator; }
    bool Owns(const PhysicsKitTriangleMesh* mesh) const;
    bool Owns(const PhysicsKitConvexMesh* mesh) const;
    bool Owns(const PhysicsKitCCDSkeleton* skeleton) const;

private:
    KitAllocator* m_Allocator;
    KitOutputStream* m_Output;
    std::map<int, float> m_Parameters;
    std::vector<std::unique_ptr<BulletScene>> m_Scenes;
    std::vector<std::unique_ptr<BulletTriangleMesh>> m_TriangleMeshes;
    std::vector<std::unique_ptr<BulletConvexMesh>> m_ConvexMeshes;
    std::vector<std::unique_ptr<BulletCCDSkeleton>> m_Skeletons;
    bool m_CookingReady = false;
};

// Error codes the kit reports through the output stream.
enum
{
    kKitErrorInvalidParameter = 1,
    kKitErrorInvalidOperation = 2,
};

// The cooked mesh format (our own): a tag, a version, counts, then the data.
namespace kitcooking
{
constexpr std::uint32_t kTriangleMeshTag = 0x4D544B51; // "QKTM"
constexpr std::uint32_t kConvexMeshTag = 0x58434B51;   // "QKCX"
constexpr std::uint32_t kVersion = 1;
// Counts above these are refused before anything is allocated.
constexpr std::uint32_t kMaxVertices = 1u << 22;
constexpr std::uint32_t kMaxTriangles = 1u << 22;
constexpr std::uint32_t kMaxConvexVertices = 256;
// Farther vertices would overflow the world's bounds.
constexpr float kMaxCoordinate = 1e7f;
} // namespace kitcooking
