/*
 * Owns the physics kit and its scenes, and drives each simulation step for the engine.
 * InitializePhysics creates the kit, a holding scene, a main scene and the controller manager, and
 * the rest of the code reaches them through file-wide pointers that are null until then.
 * FixedUpdate steps the main scene, writes the resulting poses to transforms, then sends the
 * trigger, contact and joint events gathered by the report receivers as messages.
 * InterpolateBodies and RestoreBodyTransforms move transforms between the drawn pose and the
 * simulated one. Settings live partly in the manager and partly in the kit itself, so Awaken and
 * Transfer carry them across.
 */
#include "Runtime/Dynamics/PhysicsManager.h"

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Dynamics/CharacterController.h"
#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Dynamics/PhysicMaterial.h"
#include "Runtime/Dynamics/PhysicsServices.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Geometry/Ray.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Serialize/SerializeUtility.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/ServiceSlot.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

const char* const kColliderIllegalParametersMessage =
    "This collider has some illegal parameters. Choose 'Reset' in the component popup menu to fix it.";
const char* const kCouldNotCreateActorMessage =
    "Could not create actor. Maybe you are using too many colliders or rigidbodies in your scene?";
const char* const kInvalidTransformParameterMessage = "Invalid parameter because it was infinity or nan.";

namespace
{
// As a row of the layer matrix, bit n set means the row's layer collides with layer n, so this
// value collides with everything.
constexpr std::uint32_t kAllLayers = 0xFFFFFFFFu;
// Written to the kit's skin width by the constructor and SetDefaultValues, and also the answer of
// the getter while there is no kit.
constexpr float kMinPenetrationForPenalty = 0.01f;
// The kit's defaults, answered while there is no kit.
constexpr float kDefaultBounceThreshold = 2.0f;
constexpr float kDefaultSleepVelocity = 0.15f;
constexpr float kDefaultSleepAngularVelocity = 0.14f;
constexpr float kDefaultMaxAngularVelocity = 7.0f;
// The SDK description, in the kit's order.
constexpr std::uint32_t kSDKDescription[7] = {65536, 256, 2048, 0, 0x80000000u, 128, 0xFFFFFFFFu};
// Report flags asked for by actor report groups 0, 1 and 2: nothing; start
// and end of touch; start, end and touching.
constexpr std::uint32_t kReportGroupFlags[3] = {0, kKitNotifyOnStartTouch | kKitNotifyOnEndTouch,
                                                kKitNotifyOnStartTouch | kKitNotifyOnEndTouch |
                                                    kKitNotifyOnTouch};
// The kit error that is not worth a message.
constexpr int kIgnoredKitError = 206;

// The kit's memory, from malloc.
class NovodexAllocator final : public KitAllocator
{
public:
    void* Allocate(std::size_t size) override { return std::malloc(size); }
    void* Reallocate(void* memory, std::size_t size) override { return std::realloc(memory, size); }
    void Free(void* memory) override { std::free(memory); }
};

// The kit's errors, assertions and prints reach the log.
class ErrorStream final : public KitOutputStream
{
public:
    // The kit's own file and line are passed on, so the log entry points at the place inside the
    // kit that raised the error.
    void ReportError(int code, const char* message, const char* file, int line) override
    {
        if (code != kIgnoredKitError)
            LogMessage(message, 0, file, line, kLogModeError, 0, 0);
    }
    // The assertion is only logged; the kit gets 0 back whatever the message was.
    int ReportAssertViolation(const char* message, const char* file, int line) override
    {
        LogMessage(message, 0, file, line, kLogModeAssert, 0, 0);
        return 0;
    }
    void Print(const char* message) override
    {
        // The kit gives no source position for prints, so this file's position stands in.
        LogMessage(message, 0, __FILE__, __LINE__, kLogModeLog, 0, 0);
    }
};

// The controller manager's memory, from malloc as well.
using ControllerManagerAllocator = NovodexAllocator;

// The kit and the controller manager are handed the addresses of these objects, so they have
// static lifetime and outlast every kit made from them.
NovodexAllocator gAllocator;
ControllerManagerAllocator gControllerAllocator;
ErrorStream gErrorStream;
PhysicsKit* gSDK = nullptr;
// Null without a kit, when scene creation failed, and for a moment while ResetEmptyPhysicsScene
// swaps scenes. Code that uses it tests it first, and a pointer to it must not be kept across a
// reset.
PhysicsKitScene* gMainScene = nullptr;
PhysicsKitScene* gHoldingScene = nullptr;
PhysicsKitControllerManager* gControllerManager = nullptr;

// What the player loop and the level code call of physics.
class PhysicsManagerServices final : public PhysicsServices
{
public:
    // The manager is looked up afresh on each call, so the services can be installed before any
    // manager exists; such a call then does nothing.
    void UpdatePausedPhysics() override
    {
        if (PhysicsManager* manager = GetPhysicsManagerPtr())
            manager->UpdatePausedPhysics();
    }
    void FixedUpdate() override
    {
        if (PhysicsManager* manager = GetPhysicsManagerPtr())
            manager->FixedUpdate();
    }
    void InterpolateBodies() override
    {
        if (PhysicsManager* manager = GetPhysicsManagerPtr())
            manager->InterpolateBodies();
    }
    void SyncCharacterControllerTransforms() override
    {
        // The sync is static and needs no manager object; the manager's presence only decides
        // whether it runs.
        if (GetPhysicsManagerPtr() != nullptr)
            CharacterController::SyncAllTransforms();
    }
    void RestoreBodyTransforms() override
    {
        if (PhysicsManager* manager = GetPhysicsManagerPtr())
            manager->RestoreBodyTransforms();
    }
    void AverageFrameTime() override
    {
        if (PhysicsManager* manager = GetPhysicsManagerPtr())
            manager->AverageFrameTime();
    }
    void RecreatePhysicsScene() override
    {
        if (PhysicsManager* manager = GetPhysicsManagerPtr())
            manager->ResetEmptyPhysicsScene();
    }
    bool RaycastAny(const Ray& ray, float distance, int layerMask) override
    {
        PhysicsManager* manager = GetPhysicsManagerPtr();
        return manager != nullptr && manager->RaycastAny(ray, distance, layerMask);
    }
    bool Raycast(const Ray& ray, float distance, int layerMask, PhysicsServiceHit& hit) override
    {
        PhysicsManager* manager = GetPhysicsManagerPtr();
        RaycastHit closest;
        // On a miss or without a manager the caller's hit keeps its old contents, so it may be
        // read only after true.
        if (manager == nullptr || !manager->Raycast(ray, distance, closest, layerMask))
            return false;
        hit.point = closest.point;
        hit.normal = closest.normal;
        // A shape can come without a collider in its user data; the hit then still counts, with a
        // null game object.
        hit.gameObject = closest.collider != nullptr ? closest.collider->GetGameObjectPtr() : nullptr;
        return true;
    }
    bool GetRigidbodyVelocity(GameObject& gameObject, Vector3f& velocity) override
    {
        // Works from the component alone and needs no manager. Without a Rigidbody the velocity
        // argument is left as it was.
        const Rigidbody* body = gameObject.QueryComponent<Rigidbody>();
        if (body == nullptr)
            return false;
        velocity = body->GetVelocity();
        return true;
    }
};
PhysicsManagerServices gServices;

// Every physic material's description, its kit material released.
std::vector<std::pair<PhysicMaterial*, KitMaterialDesc>> SaveMaterialDescriptions()
{
    // Materials that have no kit material are left out of the result. Releasing and saving go
    // together, so a caller that wants the materials back must pass each description to
    // RestoreKitMaterial.
    std::vector<Object*> objects;
    Object::FindObjectsOfType(ClassID_PhysicMaterial, &objects);
    std::vector<std::pair<PhysicMaterial*, KitMaterialDesc>> saved;
    for (Object* object : objects)
    {
        auto* material = static_cast<PhysicMaterial*>(object);
        if (material->GetKitMaterial() != nullptr)
            saved.emplace_back(material, material->ReleaseKitMaterial());
    }
    return saved;
}

// Turns positive infinity into the largest finite float, so an endless ray reaches the kit with a
// finite length. Other values, negative infinity and NaN included, pass through unchanged.
float ClampInfinity(float distance)
{
    return std::isinf(distance) && distance > 0.0f ? std::numeric_limits<float>::max() : distance;
}

KitRay ToKitRay(const Ray& ray)
{
    return KitRay{ray.GetOrigin(), ray.GetDirection()};
}
} // namespace

KitAllocator& GetPhysicsAllocator()
{
    return gAllocator;
}

PhysicsKit* GetPhysicsSDK()
{
    return gSDK;
}

PhysicsKitScene* GetPhysicsScene()
{
    return gMainScene;
}

PhysicsKitScene* GetHoldingScene()
{
    return gHoldingScene;
}

PhysicsKitControllerManager* GetControllerManager()
{
    return gControllerManager;
}

// Calling it again with a live kit returns true and changes nothing. The order matters: scenes
// need the kit. A cooking failure is logged but does not stop the start, so true means the kit
// exists, not that cooking works.
bool InitializePhysics(std::uint32_t kitVersion)
{
    if (gSDK != nullptr)
        return true;
    gSDK = CreatePhysicsKit(kitVersion, &gAllocator, &gErrorStream, kSDKDescription);
    if (gSDK == nullptr)
    {
        LogMessage("Couldn't load physics", 0, __FILE__, __LINE__, kLogModeFatalData, 0, 0);
        return false;
    }
    if (!gSDK->InitCooking())
        LogMessage("Couldn't load physics ", 0, __FILE__, __LINE__, kLogModeFatalData, 0, 0);
    gSDK->SetParameter(kKitParamAdaptiveForce, 0.0f);
    CreatePhysicsScenes();
    gControllerManager = CreateControllerManager(&gControllerAllocator);
    // Services already in the slot are kept; CleanupPhysics in turn empties the slot only if it
    // holds this file's own.
    if (!ServiceSlot<PhysicsServices>::IsInstalled())
        ServiceSlot<PhysicsServices>::Install(&gServices);
    return true;
}

// Takes things down in reverse order of their creation: services, controller manager, kit
// materials, scenes, then the kit. Clearing each pointer lets a later InitializePhysics start
// afresh and makes a second cleanup return early.
void CleanupPhysics()
{
    if (ServiceSlot<PhysicsServices>::GetInstalled() == &gServices)
        ServiceSlot<PhysicsServices>::Install(nullptr);
    if (gSDK == nullptr)
        return;
    ReleaseControllerManager(gControllerManager);
    gControllerManager = nullptr;
    // Called for its side effect: the kit materials are released while their scene still exists,
    // and the saved descriptions are dropped.
    SaveMaterialDescriptions();
    if (gMainScene != nullptr)
        gSDK->ReleaseScene(*gMainScene);
    if (gHoldingScene != nullptr)
        gSDK->ReleaseScene(*gHoldingScene);
    gMainScene = gHoldingScene = nullptr;
    ReleasePhysicsKit(gSDK);
    gSDK = nullptr;
}

// Runs at start-up and again from ResetEmptyPhysicsScene. The holding scene is made only if there
// is none, so it survives a reset together with the bodies in it, while the main scene pointer is
// simply overwritten; the caller must have released the old scene.
void CreatePhysicsScenes()
{
    if (gSDK == nullptr)
        return;
    KitSceneDesc desc;
    // Steps on the calling thread.
    desc.flags &= ~kKitSceneSimulateSeparateThread;
    if (gHoldingScene == nullptr)
    {
        // Holds bodies outside the simulation: never stepped, no contacts.
        KitSceneDesc holding = desc;
        holding.contactPoolSize = 1;
        gHoldingScene = gSDK->CreateScene(holding);
    }
    gMainScene = gSDK->CreateScene(desc);
    if (gMainScene == nullptr)
        return;
    // A starting value only: Awaken replaces it with the manager's own gravity.
    gMainScene->SetGravity(Vector3f(0.0f, -9.81f, 0.0f));
    gMainScene->SetTiming(1.0f, 8, kKitTimeStepVariable);
    // A pair reports whatever either actor asks for. Groups 0 and 2 give nothing | (start, end,
    // touching), so all three events are reported although one side wants none; groups 0 and 0
    // stay silent.
    for (int g1 = 0; g1 < 3; ++g1)
        for (int g2 = 0; g2 < 3; ++g2)
            gMainScene->SetActorGroupPairFlags(g1, g2, kReportGroupFlags[g1] | kReportGroupFlags[g2]);
    KitMaterialDesc material;
    gMainScene->CreateMaterial(material);
    // The same description is used twice, the second time with the friction-off flag added, which
    // gives one material with friction and one without.
    material.flags |= kKitMaterialDisableFriction;
    gMainScene->CreateMaterial(material);
}

// Picks the actor group whose kReportGroupFlags entry covers the messages. Stay is tested first
// because group 2 also includes start and end: a mask with both bits gives 2, enter or exit alone
// gives 1, neither gives 0.
int ReportGroupFromSupportedMessages(std::uint32_t mask)
{
    if (mask & kSupportsCollisionStay)
        return 2;
    if (mask & kSupportsCollisionEnterExit)
        return 1;
    return 0;
}

// Asks the main scene to judge the description before a shape is made from it. A rejected
// description logs an error tied to the given instance; without a scene the answer is false with
// no message.
bool CheckColliderShapeDescription(const KitShapeDesc& desc, int contextInstanceID)
{
    if (gMainScene == nullptr)
        return false;
    if (gMainScene->IsShapeDescValid(desc))
        return true;
    LogMessage(kColliderIllegalParametersMessage, 0, __FILE__, __LINE__, kLogModeError, contextInstanceID, 0);
    return false;
}

// The matrix gets its full size even without a kit, because GetLayersCollide indexes it without
// checking its length. The rest needs the kit; without one the collider class list stays empty and
// SetTransformMessagesEnabled has no classes to switch.
PhysicsManager::PhysicsManager(BaseAllocator* allocator, ObjectCreationMode mode)
    : GlobalGameManager(allocator, mode), m_LayerCollisionMatrix(kLayerCount, kAllLayers)
{
    if (gSDK == nullptr)
        return;
    gSDK->SetParameter(kKitParamSkinWidth, kMinPenetrationForPenalty);
    ApplyDefaultMaterial();
    InstallReportReceivers();
    Object::FindAllDerivedClasses(ClassID_Collider, m_ColliderClasses, true);
}

// The scene outlives the manager and holds raw pointers to its receivers, so they are unhooked
// before the members go.
PhysicsManager::~PhysicsManager()
{
    RemoveReportReceivers();
}

// Removing first makes a repeated call replace the old receivers. They are built on this manager's
// queues, which the Dispatch methods empty, so the receivers must not outlive the manager.
void PhysicsManager::InstallReportReceivers()
{
    RemoveReportReceivers();
    if (gMainScene == nullptr)
        return;
    m_TriggerReceiver = std::make_unique<TriggerMessage>(m_TriggerQueue);
    m_ContactReceiver = std::make_unique<ContactMessage>(m_ContactQueue, m_StepStartVelocities);
    m_JointReceiver = std::make_unique<BrokenJointMessage>(m_JointBreakQueue);
    gMainScene->SetUserTriggerReport(m_TriggerReceiver.get());
    gMainScene->SetUserContactReport(m_ContactReceiver.get());
    gMainScene->SetUserNotify(m_JointReceiver.get());
}

void PhysicsManager::RemoveReportReceivers()
{
    if (gMainScene != nullptr)
    {
        // Only this manager's: another one may have installed its own since.
        if (m_TriggerReceiver != nullptr && gMainScene->GetUserTriggerReport() == m_TriggerReceiver.get())
            gMainScene->SetUserTriggerReport(nullptr);
        if (m_ContactReceiver != nullptr && gMainScene->GetUserContactReport() == m_ContactReceiver.get())
            gMainScene->SetUserContactReport(nullptr);
        if (m_JointReceiver != nullptr && gMainScene->GetUserNotify() == m_JointReceiver.get())
            gMainScene->SetUserNotify(nullptr);
    }
    // The receivers are destroyed only after the scene has let go of them above; the other order
    // would leave it with dangling pointers.
    m_TriggerReceiver.reset();
    m_ContactReceiver.reset();
    m_JointReceiver.reset();
}

void PhysicsManager::PostInitializeClass()
{
    InitializePhysics();
}

void PhysicsManager::CleanupClass()
{
    CleanupPhysics();
}

void PhysicsManager::SetDefaultValues()
{
    if (gSDK == nullptr)
        return;
    m_Gravity = Vector3f(0.0f, -9.81f, 0.0f);
    m_LayerCollisionMatrix.assign(kLayerCount, kAllLayers);
    m_SolverIterationCount = 6;
    gSDK->SetParameter(kKitParamSkinWidth, kMinPenetrationForPenalty);
}

// Pushes the stored gravity and layer matrix into the main scene. It must run after loading and
// after each new main scene, since a fresh scene knows neither.
void PhysicsManager::Awaken(AwakenMode mode)
{
    if (gSDK == nullptr || gMainScene == nullptr)
        return;
    gMainScene->SetGravity(m_Gravity);
    ApplyLayerCollisionMatrix();
    // Until a physics manager is registered in the manager table, the default material is left
    // alone.
    if (GetManagerPtrFromTable(kManagerPhysicsManager) != nullptr)
        ApplyDefaultMaterial();
}

// Without a kit the call is ignored entirely, stored value included. With a kit but no scene the
// value is kept, and Awaken applies it later.
void PhysicsManager::SetGravity(const Vector3f& gravity)
{
    if (gSDK == nullptr)
        return;
    m_Gravity = gravity;
    if (gMainScene != nullptr)
        gMainScene->SetGravity(gravity);
    SetDirty();
}

void PhysicsManager::SetSolverIterationCount(int count)
{
    if (gSDK == nullptr)
        return;
    m_SolverIterationCount = count;
    SetDirty();
}

void PhysicsManager::SetRaycastsHitTriggers(bool hit)
{
    if (gSDK == nullptr)
        return;
    m_RaycastsHitTriggers = hit;
    SetDirty();
}

// The kit keeps this threshold negated: a setting of 2 is stored as -2 and turned back to 2 here.
// Getter and setter must flip the sign together.
float PhysicsManager::GetBounceThreshold() const
{
    return gSDK != nullptr ? -gSDK->GetParameter(kKitParamBounceThreshold) : kDefaultBounceThreshold;
}

void PhysicsManager::SetBounceThreshold(float value)
{
    if (gSDK != nullptr && gSDK->SetParameter(kKitParamBounceThreshold, -value))
        SetDirty();
}

// The kit stores the square, so 0.15 is held as 0.0225 and the root gives 0.15 back. The angular
// pair below works the same way.
float PhysicsManager::GetSleepVelocity() const
{
    return gSDK != nullptr ? std::sqrt(gSDK->GetParameter(kKitParamSleepLinearVelocitySquared))
                           : kDefaultSleepVelocity;
}

// The manager is marked dirty only when the kit accepts the value, as in the other setters that go
// through SetParameter.
void PhysicsManager::SetSleepVelocity(float value)
{
    if (gSDK != nullptr && gSDK->SetParameter(kKitParamSleepLinearVelocitySquared, value * value))
        SetDirty();
}

float PhysicsManager::GetSleepAngularVelocity() const
{
    return gSDK != nullptr ? std::sqrt(gSDK->GetParameter(kKitParamSleepAngularVelocitySquared))
                           : kDefaultSleepAngularVelocity;
}

void PhysicsManager::SetSleepAngularVelocity(float value)
{
    if (gSDK != nullptr && gSDK->SetParameter(kKitParamSleepAngularVelocitySquared, value * value))
        SetDirty();
}

float PhysicsManager::GetMaxAngularVelocity() const
{
    return gSDK != nullptr ? gSDK->GetParameter(kKitParamMaxAngularVelocity) : kDefaultMaxAngularVelocity;
}

void PhysicsManager::SetMaxAngularVelocity(float value)
{
    if (gSDK != nullptr && gSDK->SetParameter(kKitParamMaxAngularVelocity, value))
        SetDirty();
}

float PhysicsManager::GetMinPenetrationForPenalty() const
{
    return gSDK != nullptr ? gSDK->GetParameter(kKitParamSkinWidth) : kMinPenetrationForPenalty;
}

void PhysicsManager::SetMinPenetrationForPenalty(float value)
{
    if (gSDK != nullptr && gSDK->SetParameter(kKitParamSkinWidth, value))
        SetDirty();
}

void PhysicsManager::SetLayerCollisionMatrix(const std::vector<std::uint32_t>& matrix)
{
    m_LayerCollisionMatrix = matrix;
    // Brings any input to exactly one row per layer: missing rows collide with everything and
    // surplus rows are cut.
    m_LayerCollisionMatrix.resize(kLayerCount, kAllLayers);
    SetDirty();
}

// Only the row of the lower layer is read, so the order of the arguments does not matter: (8, 3)
// and (3, 8) both test bit 8 of row 3. A layer out of range collides with nothing.
bool PhysicsManager::GetLayersCollide(int layer1, int layer2) const
{
    if (layer1 < 0 || layer1 >= kLayerCount || layer2 < 0 || layer2 >= kLayerCount)
        return false;
    const int low = std::min(layer1, layer2);
    const int high = std::max(layer1, layer2);
    return ((m_LayerCollisionMatrix[static_cast<size_t>(low)] >> high) & 1u) != 0;
}

// Writes both halves of the matrix to keep it symmetric: for layers 3 and 8, bit 8 of row 3 and
// bit 3 of row 8. With two equal layers both references name the same row and the same bit is
// written twice, which does no harm.
void PhysicsManager::SetLayersCollide(int layer1, int layer2, bool collide)
{
    if (layer1 < 0 || layer1 >= kLayerCount || layer2 < 0 || layer2 >= kLayerCount)
        return;
    std::uint32_t& low = m_LayerCollisionMatrix[static_cast<size_t>(layer1)];
    std::uint32_t& high = m_LayerCollisionMatrix[static_cast<size_t>(layer2)];
    low = collide ? (low | (1u << layer2)) : (low & ~(1u << layer2));
    high = collide ? (high | (1u << layer1)) : (high & ~(1u << layer1));
    SetDirty();
    ApplyLayerCollisionMatrix();
}

void PhysicsManager::ApplyLayerCollisionMatrix()
{
    if (gMainScene == nullptr)
        return;
    // Starting j at i visits each unordered pair once, a layer with itself included: three layers
    // would give 00, 01, 02, 11, 12 and 22.
    for (int i = 0; i < kLayerCount; ++i)
        for (int j = i; j < kLayerCount; ++j)
            gMainScene->SetGroupCollisionFlag(i, j, GetLayersCollide(i, j));
}

void PhysicsManager::SetDefaultMaterialReference(PPtr<PhysicMaterial> material)
{
    m_DefaultMaterial = material;
    SetDirty();
    ApplyDefaultMaterial();
}

// Resolves the reference again on each call and caches the object even when there is no scene.
// Without a usable material the scene's material 0 is loaded with both frictions at 0.6 and the
// description's defaults for the rest, which also wipes out a default applied earlier.
void PhysicsManager::ApplyDefaultMaterial()
{
    m_DefaultMaterialObject = m_DefaultMaterial.Get();
    if (gMainScene == nullptr)
        return;
    if (m_DefaultMaterialObject != nullptr && m_DefaultMaterialObject->GetKitMaterial() != nullptr)
    {
        m_DefaultMaterialObject->ApplyAsDefault();
        return;
    }
    KitMaterialDesc desc;
    desc.dynamicFriction = 0.6f;
    desc.staticFriction = 0.6f;
    if (PhysicsKitMaterial* fallback = gMainScene->GetMaterialFromIndex(0))
        fallback->LoadFromDesc(desc);
}

// Finds the closest shape on the ray. The hit is written only on success. A layer mask of -1
// becomes all bits set once cast to unsigned, so it lets every layer through.
bool PhysicsManager::Raycast(const Ray& ray, float distance, RaycastHit& hit, int layerMask)
{
    if (gMainScene == nullptr)
        return false;
    KitRaycastHit kitHit;
    PhysicsKitShape* shape = gMainScene->RaycastClosestShape(
        ToKitRay(ray), kKitAllShapes, kitHit, static_cast<std::uint32_t>(layerMask), ClampInfinity(distance));
    if (shape == nullptr)
        return false;
    hit.point = kitHit.point;
    hit.normal = kitHit.normal;
    hit.faceID = kitHit.faceIndex;
    hit.distance = kitHit.distance;
    hit.barycentric = Vector2f(kitHit.u, kitHit.v);
    // The cast is unchecked: user data of a shape in this scene has to be a Collider or null.
    hit.collider = static_cast<Collider*>(shape->GetUserData());
    return true;
}

bool PhysicsManager::RaycastAny(const Ray& ray, float distance, int layerMask)
{
    if (gMainScene == nullptr)
        return false;
    return gMainScene->RaycastAnyShape(ToKitRay(ray), kKitAllShapes, static_cast<std::uint32_t>(layerMask),
                                       ClampInfinity(distance));
}

// Switches the transform-changed message for whole collider classes, not single objects, so it
// affects every collider while off. Calls are not counted: one enabling call undoes any number of
// disabling ones, so each off needs its on before other code runs.
void PhysicsManager::SetTransformMessagesEnabled(bool enabled)
{
    MessageHandler& handler = GetMessageHandler();
    for (int classID : m_ColliderClasses)
        handler.SetMessageHandledByClass(classID, kOnTransformChanged.GetMessageID(), enabled);
    m_TransformMessagesEnabled = enabled;
}

// Files a body under its hierarchy depth, negative depths counting as 0. The last bucket collects
// everything from its own depth downwards and reports an error, because bodies sharing a bucket
// have no parent-before-child order among themselves.
void PhysicsManager::InsertIntoDepthBucket(ListNode<Rigidbody>& node, int depth)
{
    int bucket = std::max(depth, 0);
    if (bucket >= kDepthBucketCount - 1)
    {
        ErrorString(
            "Too deep hierarchy to perform rigidbody ordering. Nested rigidbodies might look strange");
        bucket = kDepthBucketCount - 1;
    }
    m_DepthBuckets[bucket].PushFront(node);
}

// Steps the main scene by zero time, so bodies do not advance. No poses are written back and no
// messages are sent here; FixedUpdate does both.
void PhysicsManager::UpdatePausedPhysics()
{
    if (gMainScene == nullptr)
        return;
    gMainScene->Simulate(0.0f);
    gMainScene->FlushStream();
    gMainScene->FetchResults();
    CarryQueuedReports();
}

void PhysicsManager::CarryQueuedReports()
{
    if (m_TriggerReceiver != nullptr)
        m_TriggerReceiver->CarryQueued();
    if (m_ContactReceiver != nullptr)
        m_ContactReceiver->CarryQueued();
}

// One full step. The order is fixed: record the state before the step, simulate, write poses back,
// then send messages. Scripts that handle a message therefore already see the transforms of the
// finished step.
void PhysicsManager::FixedUpdate()
{
    if (gSDK == nullptr || gMainScene == nullptr)
        return;
    for (ListNode<InterpolationRecord>& node : m_InterpolationList)
    {
        InterpolationRecord& record = *node.GetData();
        // A record marked to be skipped stays out of interpolation only until the next step.
        record.skip = false;
        PhysicsKitActor* actor = record.body->GetActor();
        if (record.body->GetInterpolation() == Rigidbody::kInterpolate && actor != nullptr)
        {
            // The pose before the step becomes the start of the blend in InterpolateBodies, so it
            // must be read before Simulate. Extrapolated bodies work from the current pose alone
            // and need no copy.
            const KitPose pose = actor->GetGlobalPose();
            record.previousPosition = pose.position;
            record.previousRotation = pose.rotation;
        }
    }
    if (gHoldingScene != nullptr)
        gHoldingScene->Housekeeping();
    // A pair that meets in this step reports the velocities it met with.
    m_StepStartVelocities.clear();
    // The velocities are keyed by actor and read by the contact receiver during the step, when the
    // actors' own values may already have changed through the collision. The map is cleared first,
    // so no actor of an earlier step lingers.
    for (List<Rigidbody>& bucket : m_DepthBuckets)
        for (ListNode<Rigidbody>& node : bucket)
            if (const PhysicsKitActor* actor = node.GetData()->GetActor();
                actor != nullptr && actor->IsDynamic())
                m_StepStartVelocities[actor] = actor->GetLinearVelocity();
    TimeManager* time = GetTimeManagerPtr();
    // Without a time manager the step has zero length.
    gMainScene->Simulate(time != nullptr ? time->GetFixedDeltaTime() : 0.0f);
    gMainScene->FlushStream();
    gMainScene->FetchResults();
    // These moves come from the simulation itself, so colliders must not answer them as if someone
    // had moved the transform. The messages are back on before dispatching, as scripts may move
    // objects there and colliders have to hear of it.
    SetTransformMessagesEnabled(false);
    WriteBackPoses();
    SetTransformMessagesEnabled(true);
    DispatchTriggers();
    DispatchContacts();
    DispatchJointBreaks();
    CarryQueuedReports();
}

// Goes through the buckets from shallow to deep, so a parent is placed before its nested bodies.
// The other way round, moving the parent would drag along a child that already had its final pose.
void PhysicsManager::WriteBackPoses()
{
    for (List<Rigidbody>& bucket : m_DepthBuckets)
        for (ListNode<Rigidbody>& node : bucket)
        {
            Rigidbody& body = *node.GetData();
            PhysicsKitActor* actor = body.GetActor();
            // A sleeping body has not moved, and a body moved by its transform must not have that
            // transform overwritten.
            if (actor == nullptr || actor->IsSleeping() || body.IsMovedByTransform())
                continue;
            const KitPose pose = actor->GetGlobalPose();
            body.GetTransform().SetPositionAndRotation(pose.position, pose.rotation);
        }
}

namespace
{
// Event records hold instance IDs instead of pointers, because an object may be destroyed between
// the step and its message. The result is null for ID 0, for an object that is gone and for one of
// another type.
template <class T> T* Resolve(int instanceID)
{
    return instanceID != 0 ? dynamic_object_cast<T>(Object::FindByInstanceID(instanceID)) : nullptr;
}

// The game object a side's messages go to: its body's, or its collider's.
GameObject* SideGameObject(int rigidbody, int collider)
{
    Component* side = Resolve<Rigidbody>(rigidbody);
    if (side == nullptr)
        side = Resolve<Collider>(collider);
    return side != nullptr ? side->GetGameObjectPtr() : nullptr;
}
} // namespace

void PhysicsManager::DispatchTriggers()
{
    // Scripts may step or fill the queue again: take it first.
    std::vector<TriggerEventRecord> queue;
    // After the swap the member queue is empty, so events added by a script during the loop wait
    // for the next dispatch and do not disturb the iteration.
    queue.swap(m_TriggerQueue);
    for (const TriggerEventRecord& record : queue)
    {
        // Any status other than enter or leave is sent as stay.
        const MessageIdentifier& message = record.status == kKitTriggerOnEnter   ? kOnTriggerEnter
                                           : record.status == kKitTriggerOnLeave ? kOnTriggerExit
                                                                                 : kOnTriggerStay;
        Collider* trigger = Resolve<Collider>(record.triggerCollider);
        Collider* other = Resolve<Collider>(record.otherCollider);
        // The trigger is told about the other collider first, then the other side about the
        // trigger. Each message needs both objects alive, since one receives it and the other is
        // its argument.
        if (trigger != nullptr && other != nullptr && trigger->GetGameObjectPtr() != nullptr)
            trigger->SendMessageToComponents(message,
                                             MessageData::ObjectArgument(other, kMessageArgCollider));
        // The first message may have destroyed either side.
        trigger = Resolve<Collider>(record.triggerCollider);
        other = Resolve<Collider>(record.otherCollider);
        if (trigger == nullptr || other == nullptr)
            continue;
        // The other side's message goes to the component stored as its actor's user data if there
        // is one, otherwise to the collider itself.
        Component* receiver = other->GetActorUserData();
        if (receiver == nullptr)
            receiver = other;
        if (receiver->GetGameObjectPtr() != nullptr)
            receiver->SendMessageToComponents(message,
                                              MessageData::ObjectArgument(trigger, kMessageArgCollider));
    }
}

// One record may carry several events. With start and touching both set, A and B each get enter,
// and only then do both get stay; an exit would come between the two.
void PhysicsManager::DispatchContacts()
{
    std::vector<ContactPairRecord> queue;
    queue.swap(m_ContactQueue);
    const struct
    {
        std::uint32_t event;
        const MessageIdentifier* message;
    } kinds[] = {{kKitNotifyOnStartTouch, &kOnCollisionEnter},
                 {kKitNotifyOnEndTouch, &kOnCollisionExit},
                 {kKitNotifyOnTouch, &kOnCollisionStay}};
    for (ContactPairRecord& record : queue)
        for (const auto& kind : kinds)
        {
            if ((record.events & kind.event) == 0)
                continue;
            for (std::uint8_t side = 0; side < 2; ++side)
            {
                // Both sides receive the same record, so the side is set just before each send to
                // tell the receiver which half is its own. The pointer is good only during the
                // message, because the queue dies with this call.
                record.receiverSide = side;
                // The target is looked up again for each message, so an object destroyed by an
                // earlier one is passed over.
                GameObject* target = side == 0 ? SideGameObject(record.rigidbodyA, record.colliderA)
                                               : SideGameObject(record.rigidbodyB, record.colliderB);
                if (target != nullptr)
                    target->SendMessageToComponents(*kind.message,
                                                    MessageData::Pointer(&record, kMessageArgCollision));
            }
        }
}

void PhysicsManager::DispatchJointBreaks()
{
    std::vector<JointBreakRecord> queue;
    queue.swap(m_JointBreakQueue);
    for (const JointBreakRecord& record : queue)
    {
        Component* joint = Resolve<Component>(record.joint);
        if (joint == nullptr)
            continue;
        // An inactive joint gets no message but is still removed below.
        if (joint->IsActive())
            joint->SendMessageToComponents(kOnJointBreak, MessageData::Float(record.impulse));
        // The script may have destroyed the joint while handling the message, so the old pointer
        // cannot be used again.
        joint = Resolve<Component>(record.joint);
        if (joint == nullptr)
            continue;
        if (GameObject* gameObject = joint->GetGameObjectPtr())
        {
            // The joint is detached before it is deleted, so the game object is not left holding a
            // pointer to a deleted component.
            gameObject->RemoveComponent(*joint, kDeactivateRemoving);
            DeleteObject(joint);
        }
    }
}

// Places transforms for the frame being drawn, which falls between fixed steps. Only the
// transforms change; the actors keep their simulated poses, and RestoreBodyTransforms can bring
// the transforms back to them.
void PhysicsManager::InterpolateBodies()
{
    TimeManager* time = GetTimeManagerPtr();
    if (gSDK == nullptr || time == nullptr || m_InterpolationList.IsEmpty())
        return;
    SetTransformMessagesEnabled(false);
    const float elapsed = static_cast<float>(time->GetCurTime()) - static_cast<float>(time->GetFixedTime());
    const float step = time->GetFixedDeltaTime();
    // The fraction of the step that has passed: with a step of 0.02 and 0.005 elapsed, t is 0.25,
    // a quarter of the way from the previous pose to the current one. The clamp keeps the blend
    // between the two poses, and a zero step selects the current pose instead of dividing by zero.
    const float t = step > 0.0f ? std::clamp(elapsed / step, 0.0f, 1.0f) : 1.0f;
    for (ListNode<InterpolationRecord>& node : m_InterpolationList)
    {
        InterpolationRecord& record = *node.GetData();
        Rigidbody& body = *record.body;
        PhysicsKitActor* actor = body.GetActor();
        if (record.skip || actor == nullptr || actor->IsSleeping())
            continue;
        const KitPose pose = actor->GetGlobalPose();
        Vector3f position;
        Quaternionf rotation;
        if (body.GetInterpolation() == Rigidbody::kInterpolate)
        {
            position = Lerp(record.previousPosition, pose.position, t);
            rotation = QuaternionSlerp(record.previousRotation, pose.rotation, t);
        }
        else if (body.GetInterpolation() == Rigidbody::kExtrapolate)
        {
            // Extrapolation carries on from the current pose using the elapsed time unclamped. At
            // 3 units per second and 0.01 seconds the body is drawn 0.03 units ahead.
            position = pose.position + actor->GetLinearVelocity() * elapsed;
            const Vector3f spin = actor->GetAngularVelocity();
            // The spin's length is the turning speed and its direction the axis: a length of 2
            // over 0.01 seconds turns by 0.02 radians. Near zero there is no usable axis to divide
            // out, so the rotation stays as it is.
            const float speed = Magnitude(spin);
            const Quaternionf turn =
                speed > 1e-5f ? AxisAngleToQuaternion(spin / speed, speed * elapsed) : Quaternionf::identity;
            rotation = turn * pose.rotation;
        }
        else
            continue;
        body.GetTransform().SetPositionAndRotation(position, rotation);
    }
    SetTransformMessagesEnabled(true);
}

// Undoes InterpolateBodies by putting the actor's real pose back on each transform. It uses the
// silent setter and so does not switch the collider classes' messages off and on. Sleeping bodies
// are left out here as they are there.
void PhysicsManager::RestoreBodyTransforms()
{
    for (ListNode<InterpolationRecord>& node : m_InterpolationList)
    {
        Rigidbody& body = *node.GetData()->body;
        PhysicsKitActor* actor = body.GetActor();
        if (actor == nullptr || actor->IsSleeping())
            continue;
        const KitPose pose = actor->GetGlobalPose();
        body.GetTransform().SetPositionAndRotationSilently(pose.position, pose.rotation);
    }
}

void PhysicsManager::AverageFrameTime()
{
    TimeManager* time = GetTimeManagerPtr();
    if (time == nullptr)
        return;
    const float delta = time->GetDeltaTime();
    // A running average in which each frame counts for one percent: 0.02 followed by a frame of
    // 0.03 gives 0.0198 + 0.0003 = 0.0201. An average of 0 means no sample yet, so the first frame
    // is taken whole instead of creeping up from zero.
    m_AverageFrameTime = m_AverageFrameTime == 0.0f ? delta : 0.99f * m_AverageFrameTime + 0.01f * delta;
}

// Replaces the main scene with a new one, but only when no actor, static shape or joint is left,
// because those would be lost with the old scene. Materials and report receivers do not count as
// contents; they are carried over.
void PhysicsManager::ResetEmptyPhysicsScene()
{
    if (gSDK == nullptr || gMainScene == nullptr)
        return;
    if (gMainScene->GetActorCount() > 0 || gMainScene->GetStaticShapeCount() > 0 ||
        gMainScene->GetJointCount() > 0)
        return;
    // Has to come before ReleaseScene, while the kit materials can still be read and released.
    std::vector<std::pair<PhysicMaterial*, KitMaterialDesc>> saved = SaveMaterialDescriptions();
    KitTriggerReport* triggers = gMainScene->GetUserTriggerReport();
    KitContactReport* contacts = gMainScene->GetUserContactReport();
    KitUserNotify* notify = gMainScene->GetUserNotify();
    gSDK->ReleaseScene(*gMainScene);
    gMainScene = nullptr;
    CreatePhysicsScenes();
    if (gMainScene == nullptr)
        return;
    // The report receivers serve the new scene.
    gMainScene->SetUserTriggerReport(triggers);
    gMainScene->SetUserContactReport(contacts);
    gMainScene->SetUserNotify(notify);
    for (auto& [material, desc] : saved)
    {
        material->RestoreKitMaterial(desc);
        material->Awaken(kAwakenFromCode);
    }
    // Comes after the materials are restored, so that ApplyDefaultMaterial finds the default's kit
    // material and does not fall back to plain friction. It also gives the new scene its gravity
    // and layer matrix.
    if (PhysicsManager* manager = GetPhysicsManagerPtr())
        manager->Awaken(kAwakenFromCode);
    const BuildSettings* build = GetBuildSettingsPtr();
    // Content older than this version leaves both parameters as they are.
    if (build != nullptr && build->GetNumericVersion() >= ::GetNumericVersion("2.7a1"))
    {
        gSDK->SetParameter(kKitParamContinuousCD, 1.0f);
        gSDK->SetParameter(kKitParamCCDEpsilon, 0.01f);
    }
}

template <class TransferFunction> void PhysicsManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Gravity, "m_Gravity", kTransferSettingMark);
    transfer.Transfer(m_DefaultMaterial, "m_DefaultMaterial", kTransferSettingMark);

    // These settings live in the kit, not in members, so they pass through locals: writing stores
    // the kit's current values, and reading hands the loaded ones to the setters below, which
    // convert sign and square. A field missing from the data should thereby keep its current
    // value.
    float bounceThreshold = GetBounceThreshold();
    float sleepVelocity = GetSleepVelocity();
    float sleepAngularVelocity = GetSleepAngularVelocity();
    float maxAngularVelocity = GetMaxAngularVelocity();
    float minPenetration = GetMinPenetrationForPenalty();
    int solverIterations = m_SolverIterationCount;
    transfer.Transfer(bounceThreshold, "m_BounceThreshold");
    transfer.Transfer(sleepVelocity, "m_SleepVelocity");
    transfer.Transfer(sleepAngularVelocity, "m_SleepAngularVelocity");
    transfer.Transfer(maxAngularVelocity, "m_MaxAngularVelocity");
    transfer.Transfer(minPenetration, "m_MinPenetrationForPenalty");
    transfer.Transfer(solverIterations, "m_SolverIterationCount");
    transfer.Transfer(m_RaycastsHitTriggers, "m_RaycastsHitTriggers");
    // The single bool before this leaves the stream off its alignment, which is restored before
    // the matrix.
    transfer.Align();
    transfer.Transfer(m_LayerCollisionMatrix, "m_LayerCollisionMatrix", kTransferInternalField);

    if (transfer.IsReading())
    {
        // Every layer has an entry; missing ones collide with everything.
        m_LayerCollisionMatrix.resize(kLayerCount, kAllLayers);
        if (gSDK != nullptr)
        {
            // Without a kit there is nowhere to keep these values, so the loaded ones are dropped,
            // the solver count among them.
            SetBounceThreshold(bounceThreshold);
            SetSleepVelocity(sleepVelocity);
            SetSleepAngularVelocity(sleepAngularVelocity);
            SetMaxAngularVelocity(maxAngularVelocity);
            SetMinPenetrationForPenalty(minPenetration);
            // Loaded counts are forced into 1 to 100, so 0 becomes 1 and 250 becomes 100.
            // SetSolverIterationCount stores its argument unclamped.
            m_SolverIterationCount = std::clamp(solverIterations, 1, 100);
        }
    }
}

IMPLEMENT_CLASS_HAS_INIT(PhysicsManager)
IMPLEMENT_OBJECT_SERIALIZE(PhysicsManager)

PhysicsManager& GetPhysicsManager()
{
    // Dereferences without a test, so it is for callers that know the manager exists; others use
    // GetPhysicsManagerPtr and check for null.
    return *GetPhysicsManagerPtr();
}

// Reads the manager table on each call and caches nothing, so a replaced manager is picked up at
// once.
PhysicsManager* GetPhysicsManagerPtr()
{
    return dynamic_object_cast<PhysicsManager>(GetManagerPtrFromTable(kManagerPhysicsManager));
}
