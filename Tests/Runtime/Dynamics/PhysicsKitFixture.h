/*
 * Each test gets a fresh kit and scene from SetUp, and TearDown releases the kit. The helpers fill
 * descriptors on the stack and pass them to the scene, so a test places an actor with one call and
 * then advances it with Step. Whatever the kit reports as an error collects in output.errors,
 * where a test can count it.
 */
#pragma once
// A physics kit of the test's own with one scene under gravity, stepped at
// 1/120 s, and helpers that place static boxes, meshes and dynamic spheres
// and boxes.

#include "Runtime/Dynamics/MemoryStream.h"
#include "Runtime/Dynamics/PhysicsKit.h"
#include "Runtime/Dynamics/PhysicsManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Errors and failed assertions go into one list in the order they arrive, so its size counts both.
// Each message is copied into a string, and the code, file and line are dropped.
class RecordingKitOutput final : public KitOutputStream
{
public:
    void ReportError(int code, const char* message, const char* file, int line) override
    {
        errors.push_back(message);
    }
    int ReportAssertViolation(const char* message, const char* file, int line) override
    {
        errors.push_back(message);
        return 0;
    }
    void Print(const char* message) override {}

    std::vector<std::string> errors;
};

inline const std::uint32_t kTestSDKDescription[7] = {65536, 256, 2048, 0, 0x80000000u, 128, 0xFFFFFFFFu};

class PhysicsKitFixture : public ::testing::Test
{
protected:
    static constexpr float kStep = 1.0f / 120.0f;

    void SetUp() override
    {
        kit = CreatePhysicsKit(kPhysicsKitVersion, &GetPhysicsAllocator(), &output, kTestSDKDescription);
        // A fatal failure leaves SetUp here, before the kit is dereferenced below.
        ASSERT_NE(kit, nullptr);
        kit->InitCooking();
        KitSceneDesc desc;
        desc.gravity = Vector3f(0.0f, -9.81f, 0.0f);
        scene = kit->CreateScene(desc);
        ASSERT_NE(scene, nullptr);
        scene->SetTiming(1.0f, 8, kKitTimeStepVariable);
    }
    // A derived fixture releases what it built on the kit before calling this.
    void TearDown() override { ReleasePhysicsKit(kit); }

    // Results are fetched before the next Simulate, so poses read afterwards belong to the last
    // step. Step(120) advances one second.
    void Step(int count = 1)
    {
        for (int i = 0; i < count; ++i)
        {
            scene->Simulate(kStep);
            scene->FlushStream();
            scene->FetchResults();
        }
    }

    // Returns the index that the shape helpers take as their material, or -1 if the scene made
    // none. Static and dynamic friction get the same value.
    int Material(float friction, float restitution, int frictionCombine = kKitCombineAverage,
                 int bounceCombine = kKitCombineAverage)
    {
        KitMaterialDesc desc;
        desc.dynamicFriction = desc.staticFriction = friction;
        desc.restitution = restitution;
        desc.frictionCombineMode = frictionCombine;
        desc.restitutionCombineMode = bounceCombine;
        PhysicsKitMaterial* material = scene->CreateMaterial(desc);
        return material != nullptr ? material->GetMaterialIndex() : -1;
    }

    // Takes half extents, not full sizes: a half height of 0.5 centred at y = -0.5 puts the top
    // face at 0. The actor is static because its descriptor has no body.
    PhysicsKitActor* StaticBox(const Vector3f& center, const Vector3f& halfExtents, int material = 0,
                               int group = 0, std::uint32_t flags = 0)
    {
        KitShapeDesc shape(kKitShapeBox);
        shape.dimensions = halfExtents;
        shape.materialIndex = material;
        shape.group = group;
        shape.flags = flags;
        KitActorDesc actor;
        actor.globalPose.position = center;
        actor.shapes.push_back(&shape);
        return scene->CreateActor(actor);
    }

    // The ground: the top face at y = 0.
    PhysicsKitActor* Ground(int material = 0, int group = 0)
    {
        return StaticBox(Vector3f(0.0f, -0.5f, 0.0f), Vector3f(50.0f, 0.5f, 50.0f), material, group);
    }

    // The body descriptor is what makes the actor movable. The actor descriptor holds pointers to
    // the body and the shape, so both must live until CreateActor returns.
    PhysicsKitActor* Dynamic(KitShapeDesc& shape, const Vector3f& position, float mass = 1.0f,
                             std::uint32_t bodyFlags = 0, int actorGroup = 0)
    {
        KitBodyDesc body;
        body.mass = mass;
        body.flags = bodyFlags;
        KitActorDesc actor;
        actor.globalPose.position = position;
        actor.body = &body;
        actor.group = actorGroup;
        actor.shapes.push_back(&shape);
        return scene->CreateActor(actor);
    }

    PhysicsKitActor* Sphere(const Vector3f& position, float radius, int material = 0, int group = 0,
                            std::uint32_t bodyFlags = 0, int actorGroup = 0)
    {
        KitShapeDesc shape(kKitShapeSphere);
        shape.radius = radius;
        shape.materialIndex = material;
        shape.group = group;
        return Dynamic(shape, position, 1.0f, bodyFlags, actorGroup);
    }

    PhysicsKitActor* Box(const Vector3f& position, const Vector3f& halfExtents, int material = 0)
    {
        KitShapeDesc shape(kKitShapeBox);
        shape.dimensions = halfExtents;
        shape.materialIndex = material;
        return Dynamic(shape, position);
    }

    // Cooks into one stream, then reads the bytes back through a second one laid over the first's
    // buffer, so the first must outlive the reading. Returns null if cooking fails.
    PhysicsKitTriangleMesh* CookedMesh(const KitTriangleMeshDesc& desc)
    {
        MemoryStream stream(nullptr, 0);
        if (!kit->CookTriangleMesh(desc, stream))
            return nullptr;
        MemoryStream reader(const_cast<std::uint8_t*>(stream.GetData()), stream.GetLength());
        return kit->CreateTriangleMesh(reader);
    }

    // The kit is given this object's address, so it is a member and outlasts the release in
    // TearDown.
    RecordingKitOutput output;
    PhysicsKit* kit = nullptr;
    PhysicsKitScene* scene = nullptr;
};
