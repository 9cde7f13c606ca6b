#pragma once
// The physics kit: the rigid-body simulation the physics components drive.
// This header is the whole interface the engine calls; the implementation
// over Bullet lives in Runtime/Dynamics/BulletKit and is made by
// CreatePhysicsKit. Nothing else in the engine includes Bullet.
//
// Shape of the interface: a kit (the SDK) owns scenes, meshes and CCD
// skeletons; a scene owns actors, materials and the report receivers; an
// actor (with a body: dynamic, without: static) owns its shapes. Objects are
// made from descriptions and released through their owner. Every call runs
// on the calling thread, and reports arrive inside Simulate/FetchResults.
//
// Values the engine leaves to the kit (the kit's defaults):
// - parameters: kKitParamSkinWidth 0.025, kKitParamSleepLinearVelocitySquared
//   0.0225 (0.15 m/s), kKitParamSleepAngularVelocitySquared 0.0196
//   (0.14 rad/s), kKitParamBounceThreshold -2 (no restitution below an
//   approach speed of 2 m/s), kKitParamMaxAngularVelocity 7 rad/s,
//   kKitParamContinuousCD 0 (off), kKitParamCCDEpsilon 0.01,
//   kKitParamAdaptiveForce 1; the adaptive force is stored and read back
//   only;
// - contact points within the skin width of touching are solved: a body
//   closes such a gap and no more, so a body resting or rolling on a surface
//   keeps its support in every step; a resting body settles 0.1 mm deep. A
//   body that reaches a surface within a step, faster than the bounce
//   threshold, rebounds from where it met it;
// - a body at rest below both sleep velocities for 2 s falls asleep;
// - material descriptions start with frictions 0, restitution 0, no
//   anisotropy, direction (1, 0, 0), combine modes average;
// - friction and bounce combine: 0 average, 1 minimum, 2 multiply,
//   3 maximum; where the two materials' modes differ the higher number wins.
//   A contact point holds with the combined static friction while it slides
//   slower than 0.1 m/s and slides with the combined dynamic friction; the
//   anisotropy is stored and read back (Bullet's solver has one friction
//   coefficient for both directions);
// - damping is a rate in 1/s: a free body's speed decays as e^(-c t);
// - scene timing starts at 1/60 s, 8 sub-steps, fixed method;
// - continuous collision (parameter 8 = 1): a body whose solid shapes carry a
//   CCD skeleton sweeps a sphere of the smallest skeleton's swept radius over
//   each sub-step in which it moves further than its CCD motion threshold
//   (at least parameter 73), and stops where the sphere first meets a static
//   shape (any shape with kKitShapeDynamicDynamicCCD);
// - reports: a pair of actors starts touching (2) in the step in which a
//   point of theirs comes within 1 cm, touches (8) in each later step and
//   ends (4) in the step it has none left; a trigger overlap enters (1),
//   stays (4) and leaves (2) the same way. Released shapes and actors leave
//   without a report.

#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class PhysicsKitActor;
class PhysicsKitShape;
class PhysicsKitScene;
class PhysicsKitTriangleMesh;
class PhysicsKitConvexMesh;
class PhysicsKitCCDSkeleton;

// The version the engine asks for; another one is refused.
constexpr std::uint32_t kPhysicsKitVersion = 0x02080300;

enum KitParameter
{
    kKitParamSkinWidth = 1,                   // contact distance solved (m_MinPenetrationForPenalty)
    kKitParamSleepLinearVelocitySquared = 2,  // squared
    kKitParamSleepAngularVelocitySquared = 3, // squared
    kKitParamBounceThreshold = 4,             // negative: minus the approach speed
    kKitParamMaxAngularVelocity = 7,
    kKitParamContinuousCD = 8, // 1: shapes with a CCD skeleton sweep
    kKitParamCCDEpsilon = 73,
    kKitParamAdaptiveForce = 98,
};

enum KitShapeType
{
    kKitShapeBox = 0,
    kKitShapeSphere = 1,
    kKitShapeConvex = 2,
    kKitShapeMesh = 3,
    kKitShapeCapsule = 4, // along y: a cylinder of the height between two half-spheres
};

// Shape flags.
enum : std::uint32_t
{
    kKitTriggerOnEnter = 1,
    kKitTriggerOnLeave = 2,
    kKitTriggerOnStay = 4,
    kKitTriggerEnable = kKitTriggerOnEnter | kKitTriggerOnLeave | kKitTriggerOnStay,
    kKitShapeRaycastIgnore = 0x40,
    kKitShapeDynamicDynamicCCD = 0x2000,
};

// Mesh shape flags.
enum : std::uint32_t
{
    kKitMeshSmoothSphereCollisions = 1,
};

// Contact notification flags (actor group pair flags and report events).
enum : std::uint32_t
{
    kKitNotifyOnStartTouch = 2,
    kKitNotifyOnEndTouch = 4,
    kKitNotifyOnTouch = 8,
};

// Actor flags.
enum : std::uint32_t
{
    // The actor's shapes meet no other shape (no contacts, no trigger
    // overlaps); rays still hit them.
    kKitActorDisableCollision = 1,
};

// Body flags.
enum : std::uint32_t
{
    kKitBodyDisableGravity = 1,
    kKitBodyFrozenRotationX = 0x10,
    kKitBodyFrozenRotationY = 0x20,
    kKitBodyFrozenRotationZ = 0x40,
    kKitBodyFrozenRotation = 0x70,
    kKitBodyKinematic = 0x80,
};

// How AddForce reads its vector (the managed ForceMode values are these).
enum KitForceMode
{
    kKitForce = 0,                // newtons over the next step
    kKitImpulse = 1,              // newton seconds, at once
    kKitVelocityChange = 2,       // metres per second, whatever the mass
    kKitSmoothImpulse = 3,        // an impulse spread over the next step
    kKitSmoothVelocityChange = 4, // a velocity change spread over the next step
    kKitAcceleration = 5,         // metres per second squared over the next step
};

// Material flags.
enum : std::uint32_t
{
    kKitMaterialAnisotropic = 1,
    kKitMaterialDisableFriction = 0x10,
};

enum KitCombineMode
{
    kKitCombineAverage = 0,
    kKitCombineMin = 1,
    kKitCombineMultiply = 2,
    kKitCombineMax = 3,
};

// Scene flags.
enum : std::uint32_t
{
    kKitSceneSimulateSeparateThread = 4,
};

enum KitTimeStepMethod
{
    kKitTimeStepFixed = 0,    // sub-steps of the maximum step
    kKitTimeStepVariable = 1, // one sub-step of the elapsed time
};

// Which shapes a query looks at.
enum KitShapesType
{
    kKitStaticShapes = 1,
    kKitDynamicShapes = 2,
    kKitAllShapes = 3,
};

struct KitPose
{
    Vector3f position = Vector3f::zero;
    Quaternionf rotation = Quaternionf::identity;
};

struct KitRay
{
    Vector3f origin;
    Vector3f direction; // unit length
};

struct KitRaycastHit
{
    PhysicsKitShape* shape = nullptr;
    Vector3f point = Vector3f::zero;
    Vector3f normal = Vector3f::zero;
    int faceIndex = 0; // the triangle of a mesh shape, else 0
    float distance = 0.0f;
    float u = 0.0f; // barycentric coordinates in the hit triangle
    float v = 0.0f;
};

struct KitMaterialDesc
{
    float dynamicFriction = 0.0f;
    float staticFriction = 0.0f;
    float restitution = 0.0f;      // 0..1
    float dynamicFrictionV = 0.0f; // along the direction of anisotropy
    float staticFrictionV = 0.0f;
    Vector3f dirOfAnisotropy = Vector3f::xAxis;
    std::uint32_t flags = 0;
    int frictionCombineMode = kKitCombineAverage;
    int restitutionCombineMode = kKitCombineAverage;

    // Non-negative finite frictions, restitution in 0..1, combine modes 0..3,
    // a unit direction when anisotropic.
    bool IsValid() const;
};

struct KitSceneDesc
{
    Vector3f gravity = Vector3f::zero;
    std::uint32_t flags = kKitSceneSimulateSeparateThread;
    float maxTimestep = 1.0f / 60.0f;
    int maxIterations = 8;
    int timeStepMethod = kKitTimeStepFixed;
    // Contact manifolds and collision algorithms the scene's steps take from
    // memory made with the scene (at least 1); more come from the heap. A
    // scene that never steps needs none.
    int contactPoolSize = 256;
};

struct KitShapeDesc
{
    explicit KitShapeDesc(KitShapeType kind) : type(kind) {}

    KitShapeType type;
    KitPose localPose;
    std::uint32_t flags = 0;
    int group = 0; // 0..31
    int materialIndex = 0;
    void* userData = nullptr;
    PhysicsKitCCDSkeleton* ccdSkeleton = nullptr;
    Vector3f dimensions = Vector3f::zero; // box: half extents
    float radius = 1.0f;                  // sphere, capsule
    float height = 0.0f;                  // capsule: the cylinder between the half-spheres
    PhysicsKitTriangleMesh* triangleMesh = nullptr;
    PhysicsKitConvexMesh* convexMesh = nullptr;
    std::uint32_t meshFlags = 0;

    // The kit's validity test of the description on its own: non-negative
    // finite box sizes, a positive finite radius, a mesh for mesh kinds, a
    // group of at most 31, a finite local pose, a material index 0..65534.
    // Whether the index names a material is the scene's test.
    bool IsValid() const;
};

struct KitBodyDesc
{
    float mass = 1.0f;
    Vector3f massSpaceInertia = Vector3f::zero; // zero: computed from the shapes
    Vector3f massLocalPosition = Vector3f::zero;
    Vector3f linearVelocity = Vector3f::zero;
    Vector3f angularVelocity = Vector3f::zero;
    float linearDamping = 0.0f;
    float angularDamping = 0.05f;
    std::uint32_t flags = 0;
    float sleepLinearVelocity = -1.0f; // negative: the kit's parameter
    float sleepAngularVelocity = -1.0f;
    float maxAngularVelocity = -1.0f;
    int solverIterationCount = 4;
    float ccdMotionThreshold = 0.0f;

    bool IsValid() const;
};

struct KitActorDesc
{
    KitPose globalPose;
    const KitBodyDesc* body = nullptr; // none: a static actor
    std::vector<const KitShapeDesc*> shapes;
    float density = 0.0f; // with a body and mass 0: mass from density x volume
    int group = 0;        // the actor group whose pair flags ask for reports
    void* userData = nullptr;

    bool IsValid() const;
};

// Bytes to and from the kit: cooked meshes.
class KitStream
{
public:
    virtual ~KitStream() = default;
    virtual std::uint8_t ReadByte() = 0;
    virtual std::uint16_t ReadWord() = 0;
    virtual std::uint32_t ReadDword() = 0;
    virtual float ReadFloat() = 0;
    virtual double ReadDouble() = 0;
    virtual void ReadBuffer(void* destination, std::uint32_t size) = 0;
    virtual void StoreByte(std::uint8_t value) = 0;
    virtual void StoreWord(std::uint16_t value) = 0;
    virtual void StoreDword(std::uint32_t value) = 0;
    virtual void StoreFloat(float value) = 0;
    virtual void StoreDouble(double value) = 0;
    virtual void StoreBuffer(const void* source, std::uint32_t size) = 0;
    // Bytes left to read, or -1 when the stream cannot tell.
    virtual std::int64_t RemainingBytes() const { return -1; }
};

// Points and triangles (three indices each) for cooking and CCD skeletons.
struct KitTriangleMeshDesc
{
    std::vector<Vector3f> points;
    std::vector<std::uint32_t> triangles;
};

// The engine's memory, error reporting and report receivers.
class KitAllocator
{
public:
    virtual ~KitAllocator() = default;
    virtual void* Allocate(std::size_t size) = 0;
    virtual void* Reallocate(void* memory, std::size_t size) = 0;
    virtual void Free(void* memory) = 0;
    virtual void Check() {}
};

class KitOutputStream
{
public:
    virtual ~KitOutputStream() = default;
    virtual void ReportError(int code, const char* message, const char* file, int line) = 0;
    // 0: go on.
    virtual int ReportAssertViolation(const char* message, const char* file, int line) = 0;
    virtual void Print(const char* message) = 0;
};

class KitTriggerReport
{
public:
    virtual ~KitTriggerReport() = default;
    // status: kKitTriggerOnEnter, kKitTriggerOnLeave or kKitTriggerOnStay.
    virtual void OnTrigger(PhysicsKitShape& triggerShape, PhysicsKitShape& otherShape, int status) = 0;
};

// One point of a touching pair; a shape the step released is null.
struct KitContactPoint
{
    PhysicsKitShape* shapes[2] = {nullptr, nullptr};
    Vector3f point = Vector3f::zero;
    Vector3f normal = Vector3f::zero; // from the second actor towards the first
    float separation = 0.0f;
};

struct KitContactPair
{
    PhysicsKitActor* actors[2] = {nullptr, nullptr};
    // The step's impulses divided by its length.
    Vector3f sumNormalForce = Vector3f::zero;
    Vector3f sumFrictionForce = Vector3f::zero;
    std::vector<KitContactPoint> points; // empty for an ended touch
};

class KitContactReport
{
public:
    virtual ~KitContactReport() = default;
    // events: kKitNotifyOnStartTouch, kKitNotifyOnEndTouch, kKitNotifyOnTouch.
    virtual void OnContactNotify(const KitContactPair& pair, std::uint32_t events) = 0;
};

class KitUserNotify
{
public:
    virtual ~KitUserNotify() = default;
    // A joint broke; true: the kit releases it.
    virtual bool OnJointBreak(float breakingImpulse, void* joint) { return true; }
    virtual void OnWake(PhysicsKitActor** actors, int count) {}
    virtual void OnSleep(PhysicsKitActor** actors, int count) {}
};

class PhysicsKitMaterial
{
public:
    virtual ~PhysicsKitMaterial() = default;
    virtual int GetMaterialIndex() const = 0;
    virtual void LoadFromDesc(const KitMaterialDesc& desc) = 0;
    virtual void SaveToDesc(KitMaterialDesc& desc) const = 0;
};

class PhysicsKitShape
{
public:
    virtual ~PhysicsKitShape() = default;
    virtual KitShapeType GetType() const = 0;
    virtual PhysicsKitActor& GetActor() const = 0;
    virtual void* GetUserData() const = 0;
    virtual void SetUserData(void* userData) = 0;
    virtual int GetGroup() const = 0;
    virtual void SetGroup(int group) = 0; // 0..31; others are refused
    virtual std::uint32_t GetFlags() const = 0;
    virtual void SetFlag(std::uint32_t flag, bool on) = 0;
    virtual KitPose GetLocalPose() const = 0;
    virtual void SetLocalPose(const KitPose& pose) = 0;
    virtual KitPose GetGlobalPose() const = 0;
    virtual void SetGlobalPose(const KitPose& pose) = 0;
    virtual int GetMaterial() const = 0;
    virtual void SetMaterial(int materialIndex) = 0; // an index that names no material is refused
    virtual Vector3f GetDimensions() const = 0;      // box half extents
    virtual void SetDimensions(const Vector3f& halfExtents) = 0;
    virtual float GetRadius() const = 0; // sphere, capsule
    virtual void SetRadius(float radius) = 0;
    virtual float GetHeight() const = 0; // capsule
    virtual void SetHeight(float height) = 0;
    virtual PhysicsKitCCDSkeleton* GetCCDSkeleton() const = 0;
    virtual PhysicsKitTriangleMesh* GetTriangleMesh() const = 0;
    virtual PhysicsKitConvexMesh* GetConvexMesh() const = 0;
};

class PhysicsKitActor
{
public:
    virtual ~PhysicsKitActor() = default;
    virtual PhysicsKitScene& GetScene() const = 0;
    virtual void* GetUserData() const = 0;
    virtual void SetUserData(void* userData) = 0;
    virtual bool IsDynamic() const = 0;
    virtual int GetGroup() const = 0;
    virtual void SetGroup(int group) = 0;
    virtual std::uint32_t GetActorFlags() const = 0;
    virtual void RaiseActorFlag(std::uint32_t flag) = 0;
    virtual void ClearActorFlag(std::uint32_t flag) = 0;

    // Shapes. A refused description (IsValid, a material the scene lacks)
    // makes none.
    virtual PhysicsKitShape* CreateShape(const KitShapeDesc& desc) = 0;
    virtual void ReleaseShape(PhysicsKitShape& shape) = 0;
    virtual int GetShapeCount() const = 0;
    virtual PhysicsKitShape* GetShape(int index) const = 0;

    virtual KitPose GetGlobalPose() const = 0;
    virtual void SetGlobalPose(const KitPose& pose) = 0;
    virtual void SetGlobalPosition(const Vector3f& position) = 0;
    virtual void SetGlobalOrientation(const Quaternionf& rotation) = 0;
    // Kinematic bodies: reach the pose over the next step.
    virtual void MoveGlobalPose(const KitPose& pose) = 0;

    // Bodies only; static actors answer zeros and ignore the setters. A
    // kinematic body refuses new velocities with an error report.
    virtual Vector3f GetLinearVelocity() const = 0;
    virtual void SetLinearVelocity(const Vector3f& velocity) = 0;
    virtual Vector3f GetAngularVelocity() const = 0;
    virtual void SetAngularVelocity(const Vector3f& velocity) = 0;
    virtual float GetLinearDamping() const = 0;
    virtual void SetLinearDamping(float rate) = 0;
    virtual float GetAngularDamping() const = 0;
    virtual void SetAngularDamping(float rate) = 0;
    virtual float GetMass() const = 0;
    virtual void SetMass(float mass) = 0;
    virtual Vector3f GetMassSpaceInertiaTensor() const = 0;
    virtual void SetMassSpaceInertiaTensor(const Vector3f& inertia) = 0;
    virtual Vector3f GetCMassLocalPosition() const = 0;
    virtual void SetCMassOffsetLocalPosition(const Vector3f& position) = 0;
    // Spreads the mass (or density x volume when totalMass is 0) over the
    // solid shapes and computes the centre of mass and the inertia.
    virtual bool UpdateMassFromShapes(float density, float totalMass) = 0;
    virtual std::uint32_t GetBodyFlags() const = 0;
    virtual void RaiseBodyFlag(std::uint32_t flag) = 0;
    virtual void ClearBodyFlag(std::uint32_t flag) = 0;
    virtual float GetMaxAngularVelocity() const = 0;
    virtual void SetMaxAngularVelocity(float velocity) = 0;
    virtual void SetSleepLinearVelocity(float velocity) = 0;
    virtual void SetSleepAngularVelocity(float velocity) = 0;
    virtual void SetSolverIterationCount(int count) = 0;
    virtual void SetCCDMotionThreshold(float threshold) = 0;
    // A force at the centre of mass, read as the mode says (KitForceMode);
    // wakes the body. Kinematic bodies and unknown modes are left alone.
    virtual void AddForce(const Vector3f& force, int mode) = 0;
    virtual void AddTorque(const Vector3f& torque) = 0;
    virtual void WakeUp() = 0;
    virtual void PutToSleep() = 0;
    virtual bool IsSleeping() const = 0;
    virtual bool SaveBodyDesc(KitBodyDesc& desc) const = 0;
};

class PhysicsKitScene
{
public:
    virtual ~PhysicsKitScene() = default;

    virtual void SetGravity(const Vector3f& gravity) = 0;
    virtual Vector3f GetGravity() const = 0;
    virtual void SetTiming(float maxTimestep, int maxIterations, int method) = 0;
    virtual void GetTiming(float& maxTimestep, int& maxIterations, int& method) const = 0;

    // Report flags of actor groups (symmetric).
    virtual void SetActorGroupPairFlags(int group1, int group2, std::uint32_t flags) = 0;
    virtual std::uint32_t GetActorGroupPairFlags(int group1, int group2) const = 0;
    // Whether shapes of groups 0..31 collide (symmetric; all do at first).
    virtual void SetGroupCollisionFlag(int group1, int group2, bool collide) = 0;
    virtual bool GetGroupCollisionFlag(int group1, int group2) const = 0;

    // Materials. Index 0 is the scene's default material and always exists;
    // released indices are used again by later materials.
    virtual PhysicsKitMaterial* CreateMaterial(const KitMaterialDesc& desc) = 0;
    virtual void ReleaseMaterial(PhysicsKitMaterial& material) = 0;
    virtual PhysicsKitMaterial* GetMaterialFromIndex(int index) const = 0;
    virtual int GetMaterialCount() const = 0;

    virtual void SetUserTriggerReport(KitTriggerReport* report) = 0;
    virtual KitTriggerReport* GetUserTriggerReport() const = 0;
    virtual void SetUserContactReport(KitContactReport* report) = 0;
    virtual KitContactReport* GetUserContactReport() const = 0;
    virtual void SetUserNotify(KitUserNotify* notify) = 0;
    virtual KitUserNotify* GetUserNotify() const = 0;

    // A refused description makes no actor (and reports why).
    virtual PhysicsKitActor* CreateActor(const KitActorDesc& desc) = 0;
    virtual void ReleaseActor(PhysicsKitActor& actor) = 0;
    virtual int GetActorCount() const = 0;
    virtual int GetStaticShapeCount() const = 0;
    virtual int GetJointCount() const = 0;
    // The scene's validity test of a shape description (IsValid and a
    // material the scene has).
    virtual bool IsShapeDescValid(const KitShapeDesc& desc) const = 0;

    // Between steps: nothing is owed (the scene is idle).
    virtual void Housekeeping() = 0;
    virtual void Simulate(float elapsedTime) = 0;
    virtual void FlushStream() = 0;
    // Finishes the step started by Simulate; the reports arrive here.
    virtual bool FetchResults() = 0;

    // Shapes with kKitShapeRaycastIgnore and shapes whose group is not in
    // groups are not hit. maxDistance may be infinite.
    virtual PhysicsKitShape* RaycastClosestShape(const KitRay& ray, KitShapesType shapes, KitRaycastHit& hit,
                                                 std::uint32_t groups, float maxDistance) const = 0;
    virtual bool RaycastAnyShape(const KitRay& ray, KitShapesType shapes, std::uint32_t groups,
                                 float maxDistance) const = 0;
};

class PhysicsKitTriangleMesh
{
public:
    virtual ~PhysicsKitTriangleMesh() = default;
    virtual int GetVertexCount() const = 0;
    virtual int GetTriangleCount() const = 0;
    virtual int GetReferenceCount() const = 0; // shapes using it
};

class PhysicsKitConvexMesh
{
public:
    virtual ~PhysicsKitConvexMesh() = default;
    virtual int GetVertexCount() const = 0;
    virtual int GetReferenceCount() const = 0;
};

class PhysicsKitCCDSkeleton
{
public:
    virtual ~PhysicsKitCCDSkeleton() = default;
    // The radius of the sphere the skeleton's centre sweeps: the nearest
    // face plane seen from the centre of its points.
    virtual float GetSweptSphereRadius() const = 0;
    virtual Vector3f GetCenter() const = 0;
    virtual int GetReferenceCount() const = 0;
};

class PhysicsKit
{
public:
    virtual ~PhysicsKit() = default;

    // Parameters listed in KitParameter; false (and nothing stored) for
    // another parameter or a value out of its range.
    virtual bool SetParameter(int parameter, float value) = 0;
    virtual float GetParameter(int parameter) const = 0;

    virtual PhysicsKitScene* CreateScene(const KitSceneDesc& desc) = 0;
    virtual void ReleaseScene(PhysicsKitScene& scene) = 0;
    virtual int GetSceneCount() const = 0;

    // Cooking writes the mesh into the stream in the kit's own format;
    // creating reads it back. A stream whose counts or indices do not hold
    // makes no mesh (reported through the output stream).
    virtual bool InitCooking() = 0;
    virtual bool CookTriangleMesh(const KitTriangleMeshDesc& desc, KitStream& out) = 0;
    virtual bool CookConvexMesh(const KitTriangleMeshDesc& desc, KitStream& out) = 0;
    virtual PhysicsKitTriangleMesh* CreateTriangleMesh(KitStream& in) = 0;
    virtual void ReleaseTriangleMesh(PhysicsKitTriangleMesh& mesh) = 0;
    virtual PhysicsKitConvexMesh* CreateConvexMesh(KitStream& in) = 0;
    virtual void ReleaseConvexMesh(PhysicsKitConvexMesh& mesh) = 0;
    virtual PhysicsKitCCDSkeleton* CreateCCDSkeleton(const KitTriangleMeshDesc& desc) = 0;
    virtual void ReleaseCCDSkeleton(PhysicsKitCCDSkeleton& skeleton) = 0;
};

// ------------------------------------------------------------ controllers
//
// A capsule controller is a capsule along y that code moves, not the
// simulation: Move sweeps it through the scene at once. It slides along
// what it meets, climbs steps up to its step offset, does not walk up
// slopes steeper than its slope limit (those stop it like walls), stays its
// skin width away from every shape, and reports each shape it meets to its
// hit report. Its kinematic actor (one capsule shape) is what bodies and
// rays meet; the manager's UpdateControllers brings the actors to their
// controllers.

class PhysicsKitController;

// What a move met.
enum : std::uint32_t
{
    kKitControllerCollisionSides = 1,
    kKitControllerCollisionUp = 2,
    kKitControllerCollisionDown = 4,
};

struct KitControllerShapeHit
{
    PhysicsKitController* controller = nullptr;
    PhysicsKitShape* shape = nullptr;
    double worldPosition[3] = {0.0, 0.0, 0.0}; // where the capsule met it, on the shape
    Vector3f worldNormal = Vector3f::zero;     // from the shape towards the capsule
    Vector3f direction = Vector3f::zero;       // of the move, unit length
    float length = 0.0f;                       // of the move
};

class KitControllerHitReport
{
public:
    virtual ~KitControllerHitReport() = default;
    // 1: push the shape's body along the move; 0: leave it.
    virtual int OnShapeHit(const KitControllerShapeHit& hit) = 0;
    // Another controller's capsule was in the way; 0: no action.
    virtual int OnControllerHit(PhysicsKitController& controller, PhysicsKitController& other) = 0;
};

struct KitCapsuleControllerDesc
{
    double position[3] = {0.0, 0.0, 0.0}; // the capsule's centre
    float radius = 0.5f;
    float height = 1.0f;        // the cylinder between the half-spheres
    float slopeLimit = 0.7071f; // cosine of the steepest slope walked up; 0: any
    float skinWidth = 0.1f;     // the gap kept to every shape
    float stepOffset = 0.5f;    // the highest step climbed
    int interactionMode = 0;    // stored only
    int group = 0;              // the capsule shape's group
    KitControllerHitReport* hitReport = nullptr;
    void* userData = nullptr;

    // A finite position, positive finite sizes, a skin width, step offset and
    // slope limit that are finite and not negative, a group of 0..31.
    bool IsValid() const;
};

class PhysicsKitController
{
public:
    virtual ~PhysicsKitController() = default;
    // Moves by the displacement (see above); a displacement shorter than
    // minDistance is not made. Shapes whose group is not in groups are passed
    // through. Answers the kKitControllerCollision flags.
    virtual std::uint32_t Move(const Vector3f& displacement, std::uint32_t groups, float minDistance) = 0;
    virtual void GetPosition(double position[3]) const = 0;
    // Puts the capsule there at once (no sweep); false for a position that
    // is not finite.
    virtual bool SetPosition(const double position[3]) = 0;
    virtual float GetRadius() const = 0;
    virtual void SetRadius(float radius) = 0;
    virtual float GetHeight() const = 0;
    virtual void SetHeight(float height) = 0;
    virtual float GetStepOffset() const = 0;
    virtual void SetStepOffset(float offset) = 0;
    // Off: the capsule meets nothing (moves pass through, bodies fall
    // through); rays still find it.
    virtual void SetCollision(bool enabled) = 0;
    virtual PhysicsKitActor* GetActor() const = 0;
    virtual void* GetUserData() const = 0;
};

class PhysicsKitControllerManager
{
public:
    virtual ~PhysicsKitControllerManager() = default;
    // Null (and nothing made) for a refused description.
    virtual PhysicsKitController* CreateController(PhysicsKitScene& scene,
                                                   const KitCapsuleControllerDesc& desc) = 0;
    virtual void ReleaseController(PhysicsKitController& controller) = 0;
    virtual int GetControllerCount() const = 0;
    virtual PhysicsKitController* GetController(int index) const = 0;
    // Each controller's actor goes where its controller is (kinematic bodies
    // reach it over the next step).
    virtual void UpdateControllers() = 0;
};

// Null without an allocator. Release the manager's controllers before their
// scenes go.
PhysicsKitControllerManager* CreateControllerManager(KitAllocator* allocator);
void ReleaseControllerManager(PhysicsKitControllerManager* manager);

// Version, allocator, output stream and the seven words of the SDK
// description. Null for another version or without allocator (the caller
// reports it). The stream must outlive the kit; Bullet's own memory comes
// from the allocator of the first kit of those alive at once, so allocators
// live as long as the process.
PhysicsKit* CreatePhysicsKit(std::uint32_t version, KitAllocator* allocator, KitOutputStream* output,
                             const std::uint32_t sdkDesc[7]);
void ReleasePhysicsKit(PhysicsKit* kit);
