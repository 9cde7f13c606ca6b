#pragma once
// What the physics fuzz target does with one input, shared with the test
// that runs the committed corpus (Tests/Runtime/Dynamics).
//
// Input: the first byte picks the reader: a cooked triangle mesh or a cooked
// convex mesh made into a kit mesh (and, when one is made, a shape of it hit
// by a ray), or the physics manager, a physic material, a rigid body, a box,
// sphere or mesh collider or a character controller read from its binary
// transfer and awakened. A mesh stream the kit refuses and
// a read with errors are fine as long as nothing crashes, leaks or touches memory it should not; a clean read
// must write back the bytes it read.

#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/MemoryStream.h"
#include "Runtime/Dynamics/MeshCollider.h"
#include "Runtime/Dynamics/PhysicMaterial.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Dynamics/SphereCollider.h"
#include "Tools/Fuzz/ObjectFuzzBytes.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace physicsfuzz
{
enum Reader
{
    kTriangleMesh = 0,
    kConvexMesh = 1,
    kManager = 2,
    kMaterial = 3,
    kRigidbody = 4,
    kBoxCollider = 5,
    kSphereCollider = 6,
    kMeshCollider = 7,
    kCharacterController = 8,
    kReaderCount = 9,
};

// The class a transfer reader reads; 0 for the mesh readers.
inline int ClassIDOfReader(int reader)
{
    switch (reader)
    {
    case kManager:
        return ClassID_PhysicsManager;
    case kMaterial:
        return ClassID_PhysicMaterial;
    case kRigidbody:
        return ClassID_Rigidbody;
    case kBoxCollider:
        return ClassID_BoxCollider;
    case kSphereCollider:
        return ClassID_SphereCollider;
    case kMeshCollider:
        return ClassID_MeshCollider;
    case kCharacterController:
        return ClassID_CharacterController;
    default:
        return 0;
    }
}

// Classes registered once; the kit made when there is none.
inline void SetUpOnce()
{
    RegisterAllClassesOnce();
    InitializePhysics();
}

inline void ReadMesh(bool convex, const std::uint8_t* data, size_t size)
{
    PhysicsKit* kit = GetPhysicsSDK();
    PhysicsKitScene* scene = GetPhysicsScene();
    if (kit == nullptr || scene == nullptr)
        return;
    std::vector<std::uint8_t> bytes(data, data + size);
    MemoryStream stream(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    KitShapeDesc shape(convex ? kKitShapeConvex : kKitShapeMesh);
    if (convex)
        shape.convexMesh = kit->CreateConvexMesh(stream);
    else
        shape.triangleMesh = kit->CreateTriangleMesh(stream);
    if (shape.convexMesh == nullptr && shape.triangleMesh == nullptr)
        return;
    KitActorDesc desc;
    desc.shapes.push_back(&shape);
    if (PhysicsKitActor* actor = scene->CreateActor(desc))
    {
        KitRaycastHit hit;
        scene->RaycastClosestShape(KitRay{Vector3f(0.1f, 100.0f, 0.2f), Vector3f(0.0f, -1.0f, 0.0f)},
                                   kKitAllShapes, hit, ~0u, 1000.0f);
        scene->ReleaseActor(*actor);
    }
    if (convex)
        kit->ReleaseConvexMesh(*shape.convexMesh);
    else
        kit->ReleaseTriangleMesh(*shape.triangleMesh);
}
} // namespace physicsfuzz

inline int RunPhysicsReadFuzzInput(const std::uint8_t* data, size_t size)
{
    if (size == 0 || size > (1u << 22))
        return 0;
    physicsfuzz::SetUpOnce();
    const int reader = data[0] % physicsfuzz::kReaderCount;
    if (reader == physicsfuzz::kTriangleMesh || reader == physicsfuzz::kConvexMesh)
    {
        physicsfuzz::ReadMesh(reader == physicsfuzz::kConvexMesh, data + 1, size - 1);
        return 0;
    }
    const int classID = physicsfuzz::ClassIDOfReader(reader);
    Object* object = nullptr;
    const bool clean = ReadObjectFromFuzzBytes(classID, data + 1, static_cast<int>(size - 1), object);
    if (clean && !WritesAndReadsBack(*object, false))
        std::abort();
    DeleteObject(object);
    return 0;
}

// A cooked quad and cube, the manager's defaults, a material, a body and
// the three colliders, behind their selectors.
inline std::vector<std::vector<std::uint8_t>> MakePhysicsReadFuzzSeeds()
{
    physicsfuzz::SetUpOnce();
    std::vector<std::vector<std::uint8_t>> seeds;
    auto add = [&seeds](std::uint8_t selector, const std::uint8_t* bytes, size_t size)
    {
        std::vector<std::uint8_t> seed{selector};
        seed.insert(seed.end(), bytes, bytes + size);
        seeds.push_back(seed);
    };
    PhysicsKit* kit = GetPhysicsSDK();
    KitTriangleMeshDesc quad;
    quad.points = {{-5, 0, -5}, {5, 0, -5}, {5, 0, 5}, {-5, 0, 5}};
    quad.triangles = {0, 1, 2, 0, 2, 3};
    MemoryStream triangles(nullptr, 0);
    if (kit != nullptr && kit->CookTriangleMesh(quad, triangles))
        add(physicsfuzz::kTriangleMesh, triangles.GetData(), triangles.GetLength());
    KitTriangleMeshDesc cube;
    for (int i = 0; i < 8; ++i)
        cube.points.push_back(Vector3f(i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : -1.0f));
    MemoryStream convex(nullptr, 0);
    if (kit != nullptr && kit->CookConvexMesh(cube, convex))
        add(physicsfuzz::kConvexMesh, convex.GetData(), convex.GetLength());
    Object* manager = Object::CreateByClassID(ClassID_PhysicsManager, 0, nullptr, kCreateObjectDefault);
    std::vector<std::uint8_t> bytes = WriteObjectToFuzzBytes(*manager);
    add(physicsfuzz::kManager, bytes.data(), bytes.size());
    DeleteObject(manager);
    auto* material = static_cast<PhysicMaterial*>(
        Object::CreateByClassID(ClassID_PhysicMaterial, 0, nullptr, kCreateObjectDefault));
    material->bounciness = 0.5f;
    material->frictionCombine = kKitCombineMax;
    material->frictionDirection2 = Vector3f(0.0f, 0.0f, 2.0f);
    bytes = WriteObjectToFuzzBytes(*material);
    add(physicsfuzz::kMaterial, bytes.data(), bytes.size());
    DeleteObject(material);
    for (int reader : {physicsfuzz::kRigidbody, physicsfuzz::kBoxCollider, physicsfuzz::kSphereCollider,
                       physicsfuzz::kMeshCollider, physicsfuzz::kCharacterController})
    {
        Object* component =
            Object::CreateByClassID(physicsfuzz::ClassIDOfReader(reader), 0, nullptr, kCreateObjectDefault);
        component->SetDefaultValues();
        bytes = WriteObjectToFuzzBytes(*component);
        add(static_cast<std::uint8_t>(reader), bytes.data(), bytes.size());
        DeleteObject(component);
    }
    return seeds;
}
