#pragma once
// The physics manager (class 55, managers-table slot 10) and the process-wide
// physics state: the kit (SDK), its main scene (every active body and
// collider) and its holding scene (never stepped). The kit is made by the
// class's post-initialise step and released by its clean-up; without it
// every physics operation does nothing and raycasts hit nothing.
//
// The manager keeps gravity, the solver iteration count, the layer collision
// matrix and the default material, and converts five settings that live in
// the kit as parameters:
//   m_BounceThreshold          parameter 4, stored negated
//   m_SleepVelocity            parameter 2, stored squared
//   m_SleepAngularVelocity     parameter 3, stored squared
//   m_MaxAngularVelocity       parameter 7
//   m_MinPenetrationForPenalty parameter 1
// The player loop and the level code reach it through PhysicsServices.

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Dynamics/PhysicsKit.h"
#include "Runtime/Dynamics/PhysicsMessages.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/SerializeMacros.h"
#include "Runtime/Utilities/LinkedList.h"

#include <cstdint>
#include <memory>
#include <vector>

class Collider;
class PhysicMaterial;
class Ray;
class Rigidbody;

// The pose a body had before the last step, for smoothing its Transform
// between steps. One per rigidbody that interpolates or extrapolates while
// its actor is in the main scene; the body owns it, the manager lists it.
struct InterpolationRecord
{
    explicit InterpolationRecord(Rigidbody* owner) : body(owner) {}

    ListNode<InterpolationRecord> node{this};
    Vector3f previousPosition = Vector3f::zero;
    Quaternionf previousRotation = Quaternionf::identity;
    Rigidbody* body;
    // No smoothing while set: a new record, or a pose set by code since the
    // last step.
    bool skip = true;
};

// Where a ray met a collider.
struct RaycastHit
{
    Vector3f point = Vector3f::zero;
    Vector3f normal = Vector3f::zero;
    int faceID = 0;
    float distance = 0.0f;
    Vector2f barycentric;
    Collider* collider = nullptr; // the hit shape's user data
};

class PhysicsManager : public GlobalGameManager
{
    REGISTER_DERIVED_CLASS(PhysicsManager, GlobalGameManager)
    DECLARE_OBJECT_SERIALIZE(PhysicsManager)
public:
    enum
    {
        kDepthBucketCount = 64,
        kLayerCount = 32,
    };

    PhysicsManager(BaseAllocator* allocator, ObjectCreationMode mode);
    ~PhysicsManager() override;

    // The class's post-initialise and clean-up steps: InitializePhysics and
    // CleanupPhysics.
    static void PostInitializeClass();
    static void CleanupClass();

    // With a kit: gravity (0, -9.81, 0), every layer colliding, 6 solver
    // iterations, parameter 1 = 0.01.
    void SetDefaultValues() override;
    // With a kit: the main scene's gravity, the layer matrix and (once the
    // manager is in its slot) the default material.
    void Awaken(AwakenMode mode) override;

    const Vector3f& GetGravity() const { return m_Gravity; }
    void SetGravity(const Vector3f& gravity);
    int GetSolverIterationCount() const { return m_SolverIterationCount; }
    // A file's count is clamped to 1..100 when it is read.
    void SetSolverIterationCount(int count);
    bool GetRaycastsHitTriggers() const { return m_RaycastsHitTriggers; }
    void SetRaycastsHitTriggers(bool hit);

    // The five kit settings; without a kit the getters answer the kit's
    // defaults and the setters do nothing.
    float GetBounceThreshold() const;
    void SetBounceThreshold(float value);
    float GetSleepVelocity() const;
    void SetSleepVelocity(float value);
    float GetSleepAngularVelocity() const;
    void SetSleepAngularVelocity(float value);
    float GetMaxAngularVelocity() const;
    void SetMaxAngularVelocity(float value);
    float GetMinPenetrationForPenalty() const;
    void SetMinPenetrationForPenalty(float value);

    // Bit j of entry i: layers i and j collide (the lower layer's entry
    // decides).
    const std::vector<std::uint32_t>& GetLayerCollisionMatrix() const { return m_LayerCollisionMatrix; }
    void SetLayerCollisionMatrix(const std::vector<std::uint32_t>& matrix);
    bool GetLayersCollide(int layer1, int layer2) const;
    void SetLayersCollide(int layer1, int layer2, bool collide);
    // Hands the matrix to the main scene as its group collision flags.
    void ApplyLayerCollisionMatrix();

    PPtr<PhysicMaterial> GetDefaultMaterialReference() const { return m_DefaultMaterial; }
    void SetDefaultMaterialReference(PPtr<PhysicMaterial> material);
    // The resolved default material, kept by ApplyDefaultMaterial.
    PhysicMaterial* GetDefaultMaterial() const { return m_DefaultMaterialObject; }
    // Kit material 0 = the default material's, or friction 0.6 / 0.6 and no
    // bounce without one.
    void ApplyDefaultMaterial();

    // The closest collider the ray meets within distance on the layers of
    // the mask (an infinite distance searches to the largest float).
    bool Raycast(const Ray& ray, float distance, RaycastHit& hit, int layerMask);
    bool RaycastAny(const Ray& ray, float distance, int layerMask);

    // Whether the collider classes handle "OnTransformChanged" (off while
    // physics moves transforms itself).
    void SetTransformMessagesEnabled(bool enabled);
    bool GetTransformMessagesEnabled() const { return m_TransformMessagesEnabled; }
    // Bodies are written back into their transforms in order of hierarchy
    // depth; depths of 63 and more share the last bucket (reported).
    void InsertIntoDepthBucket(ListNode<Rigidbody>& node, int depth);
    List<Rigidbody>& GetDepthBucket(int bucket) { return m_DepthBuckets[bucket]; }
    const std::vector<int>& GetColliderClasses() const { return m_ColliderClasses; }
    List<InterpolationRecord>& GetInterpolationList() { return m_InterpolationList; }

    // The physics steps of the player loop.
    // A step of zero length while time stands still.
    void UpdatePausedPhysics();
    // One step of the fixed time step: the previous poses of interpolated
    // bodies, the step, the awake bodies' poses written into their
    // Transforms (parents first, colliders deaf meanwhile), then the trigger,
    // collision and joint-break messages in the order the kit reported them.
    void FixedUpdate();
    // After the fixed steps: interpolated bodies between their last two
    // poses, extrapolated ones ahead along their velocities.
    void InterpolateBodies();
    // Before the fixed steps: the awake interpolated bodies' Transforms put
    // back, silently, where their actors are.
    void RestoreBodyTransforms();
    // The receivers over this manager's queues become the main scene's
    // (those there before are taken out); Remove takes this manager's out.
    void InstallReportReceivers();
    void RemoveReportReceivers();
    // What the kit reported and no step has dispatched yet.
    const std::vector<TriggerEventRecord>& GetTriggerQueue() const { return m_TriggerQueue; }
    const std::vector<ContactPairRecord>& GetContactQueue() const { return m_ContactQueue; }
    // The running average of the frame's delta time.
    void AverageFrameTime();
    float GetAverageFrameTime() const { return m_AverageFrameTime; }
    // After a level's objects are destroyed: an empty main scene is made
    // anew (nothing while an actor, static shape or joint remains), the
    // materials are made again in it and the settings applied.
    void ResetEmptyPhysicsScene();

private:
    Vector3f m_Gravity{0.0f, -9.81f, 0.0f};
    bool m_RaycastsHitTriggers = true;
    bool m_TransformMessagesEnabled = true;
    PPtr<PhysicMaterial> m_DefaultMaterial;
    PhysicMaterial* m_DefaultMaterialObject = nullptr;
    int m_SolverIterationCount = 6;
    std::vector<int> m_ColliderClasses;
    float m_AverageFrameTime = 0.0f;
    List<Rigidbody> m_DepthBuckets[kDepthBucketCount];
    List<InterpolationRecord> m_InterpolationList;
    std::vector<std::uint32_t> m_LayerCollisionMatrix;
    std::vector<TriggerEventRecord> m_TriggerQueue;
    std::vector<ContactPairRecord> m_ContactQueue;
    std::vector<JointBreakRecord> m_JointBreakQueue;
    std::unique_ptr<TriggerMessage> m_TriggerReceiver;
    std::unique_ptr<ContactMessage> m_ContactReceiver;
    StepStartVelocities m_StepStartVelocities; // for the contact records of the step
    std::unique_ptr<BrokenJointMessage> m_JointReceiver;

    void WriteBackPoses();
    // The reports queued now wait for the next fixed step (UpdatePausedPhysics).
    void CarryQueuedReports();
    void DispatchTriggers();
    void DispatchContacts();
    void DispatchJointBreaks();
};

PhysicsManager& GetPhysicsManager();
// Null until the manager is in its slot.
PhysicsManager* GetPhysicsManagerPtr();

// The engine's memory for the kit (malloc); it lives as long as the process.
KitAllocator& GetPhysicsAllocator();

// The kit and its scenes; null without a kit.
PhysicsKit* GetPhysicsSDK();
PhysicsKitScene* GetPhysicsScene();
PhysicsKitScene* GetHoldingScene();
// The character controllers' manager, made with the kit; null without one.
PhysicsKitControllerManager* GetControllerManager();

// Makes the kit asking for the version (the engine asks for
// kPhysicsKitVersion), its scenes, and installs the physics services. A kit
// that cannot be made is reported once ("Couldn't load physics") and the
// game runs without physics. False then.
bool InitializePhysics(std::uint32_t kitVersion = kPhysicsKitVersion);
// Releases the kit materials, the scenes and the kit.
void CleanupPhysics();
// Creates the holding scene when there is none, then a main scene with its
// timing, report groups and two kit materials.
void CreatePhysicsScenes();

// The report group of an actor (static or a body's) from its game object's
// supported-message mask: 2 when a script has "OnCollisionStay", 1 for
// "OnCollisionEnter" or "OnCollisionExit", else 0.
int ReportGroupFromSupportedMessages(std::uint32_t mask);

// The messages a collider logs: the kit refuses its shape description, the
// kit makes no actor, a Transform holds an infinite or NaN value.
extern const char* const kColliderIllegalParametersMessage;
extern const char* const kCouldNotCreateActorMessage;
extern const char* const kInvalidTransformParameterMessage;
// The kit's validity test of a collider's shape description in the main
// scene; a refused one is logged with the collider's message and the
// context object.
bool CheckColliderShapeDescription(const KitShapeDesc& desc, int contextInstanceID);
