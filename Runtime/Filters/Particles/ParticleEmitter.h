#pragma once
// Particle emitters: the component that owns a particle system's records and
// decides how many are born each frame. Subclasses place the newborns
// (EllipsoidParticleEmitter inside an ellipsoid shell, MeshParticleEmitter on
// a mesh). Every emitter on an active game object is in one global list that
// UpdateAllParticleSystems walks once a frame (after the audio update, and
// once after a level load); each emitter's step then runs the animator, the
// world collider and marks the renderer of its game object.
//
// The particle classes are not in the class list (level data never makes
// them); RegisterParticleClasses enters them for code that does.
//
//   RegisterParticleClasses();
//   GameObject* go = CreateGameObject("Sparks", {ClassID_Transform,
//       ClassID_EllipsoidParticleEmitter, ClassID_ParticleAnimator, ClassID_ParticleRenderer});
//   ParticleEmitter::UpdateAllParticleSystems(); // each frame

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Filters/Particles/ParticleStruct.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Utilities/LinkedList.h"

class Rand;

class ParticleEmitter : public Component
{
    REGISTER_DERIVED_ABSTRACT_CLASS(ParticleEmitter, Component)
    DECLARE_OBJECT_SERIALIZE(ParticleEmitter)
public:
    ParticleEmitter(BaseAllocator* allocator, ObjectCreationMode mode);
    // Leaves the list; the records go with the array.
    ~ParticleEmitter() override;

    // On an active game object: both emitter positions reset, a one-shot
    // emitter's particles cleared (a fresh burst); then joins or leaves the
    // list by activity.
    void Awaken(AwakenMode mode) override;
    // Clears has-emitted and leaves the list; the particles stay.
    void Deactivate(DeactivateMode mode) override;

    // Every listed emitter with the time manager's delta time, the most
    // recently listed first. An emitter destroyed during the walk (by a
    // collision handler, say) is skipped.
    static void UpdateAllParticleSystems();
    // Every listed emitter, front first (tests, tools).
    static int GetRegisteredCount();

    // The per-frame step: emission, then the animator, the collider and
    // the renderer's mark.
    void UpdateParticleSystem(float deltaTime);
    // Decides the birth count for the frame and spawns.
    void EmitForFrame(float deltaTime);
    // Appends up to count records (capped at kMaxParticleCount) and has the
    // subclass set them up.
    void SpawnParticles(int count, float inverseDeltaTime);
    // Empties the array (capacity kept), then joins or leaves the list.
    void ClearParticles();

    ParticleArray& GetParticles() { return m_Particles; }
    const ParticleArray& GetParticles() const { return m_Particles; }
    ParticleEmitterInfo& GetInfo() { return m_PrivateInfo; }
    const ParticleEmitterInfo& GetInfo() const { return m_PrivateInfo; }
    bool IsRegistered() const { return m_EmittersNode.IsInList(); }

    // Settings.
    float minSize = 0.1f, maxSize = 0.1f;
    float minEnergy = 3.0f, maxEnergy = 3.0f;
    float minEmission = 50.0f, maxEmission = 50.0f;
    float emitterVelocityScale = 0.05f;
    Vector3f worldVelocity = Vector3f::zero;
    Vector3f localVelocity = Vector3f::zero;
    Vector3f tangentVelocity = Vector3f::zero;
    Vector3f rndVelocity = Vector3f::zero;
    float rndAngularVelocity = 0.0f; // degrees per second
    float angularVelocity = 0.0f;    // degrees per second
    bool useWorldSpace = true;
    bool rndRotation = false;
    bool enabled = true;
    bool emit = true;
    bool oneShot = false;

protected:
    // Sets up records first .. end of the array: v and R are the emitter's
    // velocity and rotation for this spawn.
    virtual void InitNewParticles(ParticleArray& particles, const Vector3f& velocity,
                                  const Matrix3x3f& rotation, int first) = 0;
    // Energy of a newborn: a draw between minEnergy and maxEnergy clamped
    // to 0..1e20, plus dt + 0.001 (the animator ages it by dt this frame).
    void InitParticleEnergy(Rand& rand, Particle& particle, float deltaTime) const;
    // Where a newborn starts: a random share of the frame's travel at the
    // emitter velocity, then a random point of the emitter's path over the
    // frame (two draws).
    Vector3f SpawnPosition(Rand& rand, const Vector3f& velocity, float deltaTime) const;
    // The draws every emitter makes after its own velocity term, in order:
    // the random velocity (rotated), rotation, angular velocity, size; the
    // colour becomes white.
    void InitParticleMotion(Rand& rand, Particle& particle, const Matrix3x3f& rotation) const;
    // The delta time of the current spawn.
    float GetSpawnDeltaTime() const { return m_SpawnDeltaTime; }

private:
    void ResetEmitterPosition();
    void SetRegistered(bool registered);
    void ComputeEmitterMotion(float inverseDeltaTime, Vector3f& velocity, Matrix3x3f& rotation);

    ListNode<ParticleEmitter> m_EmittersNode{this};
    ParticleArray m_Particles;
    ParticleEmitterInfo m_PrivateInfo;
    Vector3f m_EmitterPosition = Vector3f::zero;
    Vector3f m_PreviousEmitterPosition = Vector3f::zero;
    float m_EmissionRemainder = 0.0f;
    float m_SpawnDeltaTime = 0.0f;
    bool m_FirstFrame = true;
};

// Enters the six particle classes (emitters, animator, renderer, collider)
// into the class registry; before Object::InitializeAllClasses.
void RegisterParticleClasses();
