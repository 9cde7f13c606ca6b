#pragma once
// Every engine class with its message handlers, the process-wide kit and a
// physics manager in its slot, and helpers that build game objects with
// rigid bodies and colliders. The main scene is stepped directly.

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/MeshCollider.h"
#include "Runtime/Dynamics/PhysicMaterial.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Dynamics/SphereCollider.h"
#include "Runtime/Graphics/Transform.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/LoadedObjectsScope.h"
#include "Tests/TestSupport/ScopedClassRegistry.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

class PhysicsComponentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegisterAllClasses();
        RegisterTestClasses();
        Object::InitializeAllClasses();
        MessageHandler::InitializeMessageIdentifiers();
        ManagerTable::InitializeClassIDs();
        // The classes' message handlers (and the kit) come with their
        // post-initialisation.
        Object::PostInitializeAllClasses();
        RegisterTestMessageHandlers();
        GameObject::InitializeMessageHandlers();
        ASSERT_TRUE(InitializePhysics());
        manager = static_cast<PhysicsManager*>(
            Object::CreateByClassID(ClassID_PhysicsManager, 0, nullptr, kCreateObjectDefault));
        SetManagerPtrInTable(kManagerPhysicsManager, manager);
        manager->Awaken(kAwakenFromCode);
    }
    void TearDown() override
    {
        // Components leave the kit before the kit goes.
        m_Objects.DestroyNewObjects();
        SetManagerPtrInTable(kManagerPhysicsManager, nullptr);
        CleanupPhysics();
    }

    // Classes of a test's own, registered with the engine's.
    virtual void RegisterTestClasses() {}
    virtual void RegisterTestMessageHandlers() {}

    static PhysicsKitScene& Scene() { return *GetPhysicsScene(); }

    static void Step(int count, float step = 0.01f)
    {
        for (int i = 0; i < count; ++i)
        {
            Scene().Simulate(step);
            Scene().FlushStream();
            Scene().FetchResults();
        }
    }

    static GameObject* Make(const std::string& name, const Vector3f& position = Vector3f::zero,
                            std::initializer_list<int> components = {})
    {
        GameObject* go = CreateGameObject(name, {ClassID_Transform});
        Transform* transform = go->QueryComponent<Transform>();
        transform->SetPosition(position);
        for (int classID : components)
            AddComponent(*go, classID);
        return go;
    }
    static GameObject* MakeChild(GameObject& parent, const std::string& name, const Vector3f& localPosition)
    {
        GameObject* go = CreateGameObject(name, {ClassID_Transform});
        Transform* transform = go->QueryComponent<Transform>();
        transform->SetParentInternal(parent.QueryComponent<Transform>());
        transform->SetLocalPosition(localPosition);
        return go;
    }
    template <class T> static T* Add(GameObject& go) { return AddComponent<T>(go); }
    static Transform& TransformOf(GameObject& go) { return *go.QueryComponent<Transform>(); }

    // A static box collider of the size (its top face at center.y + size.y / 2).
    static BoxCollider* StaticBox(const Vector3f& center, const Vector3f& size,
                                  const Quaternionf& rotation = Quaternionf::identity)
    {
        GameObject* go = CreateGameObject("Ground", {ClassID_Transform});
        TransformOf(*go).SetPositionAndRotation(center, rotation);
        auto* box = Add<BoxCollider>(*go);
        box->SetSize(size);
        box->RecreateShape();
        return box;
    }
    // A game object with a rigid body and a collider of the kind.
    template <class C> static Rigidbody* Body(const Vector3f& position, C** collider = nullptr)
    {
        GameObject* go = Make("Body", position);
        C* c = Add<C>(*go);
        Rigidbody* body = Add<Rigidbody>(*go);
        if (collider != nullptr)
            *collider = c;
        return body;
    }
    static PhysicMaterial* Material(float friction)
    {
        auto* material = static_cast<PhysicMaterial*>(
            Object::CreateByClassID(ClassID_PhysicMaterial, 0, nullptr, kCreateObjectDefault));
        material->dynamicFriction = material->staticFriction = friction;
        material->Awaken(kAwakenFromCode);
        return material;
    }

    ScopedClassRegistry m_ClassRegistry;
    ConsoleCapture m_Quiet;
    LoadedObjectsScope m_Objects;
    PhysicsManager* manager = nullptr;
};
