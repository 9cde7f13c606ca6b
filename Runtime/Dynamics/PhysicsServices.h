#pragma once
// What the player loop and scene unloading call of physics. The core holds no
// physics types; the base class is the inert implementation (every operation
// does nothing, a raycast hits nothing), so frames run before physics exists
// or while no physics manager is loaded.
//
// The physics subsystem derives from PhysicsServices, overrides what it
// provides and installs one instance at engine start:
//   ServiceSlot<PhysicsServices>::Install(&gPhysicsServices);
// Its physics manager is the global manager in table slot 10; an
// implementation looks it up itself and does nothing while it is absent.

#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/ServiceSlot.h"

class Ray;
namespace Quelt
{
class GameObject;
}

// The closest hit of a ray: where, the surface normal there, and the game
// object of the collider hit.
struct PhysicsServiceHit
{
    Vector3f point = Vector3f::zero;
    Vector3f normal = Vector3f::zero;
    Quelt::GameObject* gameObject = nullptr;
};

class PhysicsServices
{
public:
    virtual ~PhysicsServices() = default;

    // Once per frame while the time scale is below 1e-6: a step of zero
    // length, so changes made while time stands still reach the simulation.
    virtual void UpdatePausedPhysics() {}
    // Before the first fixed step of a frame: each awake rigid body's pose is
    // written back into its transform.
    virtual void RestoreBodyTransforms() {}
    // One physics step of the fixed-step loop, with its trigger, collision
    // and joint-break messages.
    virtual void FixedUpdate() {}
    // After the fixed steps: interpolated bodies are smoothed into their
    // transforms.
    virtual void InterpolateBodies() {}
    // Each character controller's transform follows its controller.
    virtual void SyncCharacterControllerTransforms() {}
    // The running average of the frame's delta time.
    virtual void AverageFrameTime() {}
    // After a closing scene's objects are destroyed: an empty simulation scene
    // is made anew.
    virtual void RecreatePhysicsScene() {}
    // Whether the ray hits anything within distance on the layers of the mask.
    virtual bool RaycastAny(const Ray& ray, float distance, int layerMask) { return false; }
    // The closest hit within distance on the layers of the mask; false, and
    // hit untouched, when nothing is hit.
    virtual bool Raycast(const Ray& ray, float distance, int layerMask, PhysicsServiceHit& hit)
    {
        return false;
    }
    // The linear velocity of the game object's own rigid body (audio reads
    // it); false, and velocity untouched, when it has none.
    virtual bool GetRigidbodyVelocity(Quelt::GameObject& gameObject, Vector3f& velocity) { return false; }
};
