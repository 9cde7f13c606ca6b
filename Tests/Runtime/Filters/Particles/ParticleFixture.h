#pragma once
// The particle classes registered beside the engine's, a time manager, the
// delayed calls (autodestruct) and a scene, and helpers that build particle
// systems and run frames. The particle generators are reseeded for each test
// and put back as they were afterwards.

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Filters/Particles/EllipsoidParticleEmitter.h"
#include "Runtime/Filters/Particles/MeshParticleEmitter.h"
#include "Runtime/Filters/Particles/ParticleAnimator.h"
#include "Runtime/Filters/Particles/ParticleRenderer.h"
#include "Runtime/Filters/Particles/WorldParticleCollider.h"
#include "Runtime/GameCode/DelayedCallManager.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Utilities/Rand.h"
#include "Tests/TestSupport/LoadedObjectsScope.h"
#include "Tests/TestSupport/ScopedClassRegistry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>

// Restores the particle generators on destruction.
class SavedParticleRands
{
public:
    SavedParticleRands()
    {
        for (int use = 0; use < kParticleRandUseCount; ++use)
            m_Saved[use] = GetParticleRand(static_cast<ParticleRandUse>(use));
    }
    ~SavedParticleRands()
    {
        for (int use = 0; use < kParticleRandUseCount; ++use)
            GetParticleRand(static_cast<ParticleRandUse>(use)) = m_Saved[use];
    }
    SavedParticleRands(const SavedParticleRands&) = delete;
    SavedParticleRands& operator=(const SavedParticleRands&) = delete;

private:
    Rand m_Saved[kParticleRandUseCount];
};

// FNV-1a over the records' bytes.
inline std::uint64_t HashParticles(const ParticleArray& particles)
{
    std::uint64_t hash = 1469598103934665603ull;
    const auto* bytes = reinterpret_cast<const unsigned char*>(particles.data());
    for (std::size_t i = 0; i < particles.size() * sizeof(Particle); ++i)
        hash = (hash ^ bytes[i]) * 1099511628211ull;
    return hash;
}

// Set-up shared by fixtures of other bases (the physics one).
inline void RegisterEngineAndParticleClasses()
{
    RegisterAllClasses();
    RegisterParticleClasses();
}

class ParticleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegisterEngineAndParticleClasses();
        RegisterTestClasses();
        Object::InitializeAllClasses();
        MessageHandler::InitializeMessageIdentifiers();
        ManagerTable::InitializeClassIDs();
        Object::PostInitializeAllClasses();
        RegisterTestMessageHandlers();
        GameObject::InitializeMessageHandlers();
        ReseedParticleRands();
        time = CreateObjectFromCode<TimeManager>();
        SetManagerPtrInTable(kManagerTimeManager, time);
        calls = CreateObjectFromCode<DelayedCallManager>();
        SetManagerPtrInTable(kManagerDelayedCallManager, calls);
        scene = CreateObjectFromCode<Scene>();
        SetManagerPtrInTable(kManagerScene, scene);
    }

    void TearDown() override
    {
        // The managers go with the rest of the test's objects.
        SetManagerPtrInTable(kManagerScene, nullptr);
        SetManagerPtrInTable(kManagerDelayedCallManager, nullptr);
        SetManagerPtrInTable(kManagerTimeManager, nullptr);
        objects.DestroyNewObjects();
        Renderer::UpdateAllDirtyRenderers();
    }

    virtual void RegisterTestClasses() {}
    virtual void RegisterTestMessageHandlers() {}

    // A game object at position with a transform, the emitter of the class
    // and the other components.
    static GameObject* MakeSystem(int emitterClassID, std::initializer_list<int> others = {},
                                  const Vector3f& position = Vector3f::zero)
    {
        GameObject* go = CreateGameObject("Particles", {ClassID_Transform});
        go->QueryComponent<Transform>()->SetPosition(position);
        AddComponent(*go, emitterClassID);
        for (int classID : others)
            AddComponent(*go, classID);
        return go;
    }
    template <class T> static T* Get(GameObject& go) { return go.QueryComponent<T>(); }
    static ParticleEmitter& EmitterOf(GameObject& go) { return *go.QueryComponent<ParticleEmitter>(); }

    // One frame of dt: the emitter's step, then the frame's delayed calls.
    void Step(ParticleEmitter& emitter, float dt)
    {
        emitter.UpdateParticleSystem(dt);
        calls->Update(kRunDynamicFrameRate);
    }

    SavedParticleRands savedRands;
    ScopedClassRegistry registry;
    LoadedObjectsScope objects;
    TimeManager* time = nullptr;
    DelayedCallManager* calls = nullptr;
    Scene* scene = nullptr;
};
