// The physics manager's fixed step beside a raw Bullet world doing the same
// work: 200 dynamic spheres (rigid bodies with sphere colliders, reporting
// their contacts) dropped in a 14 x 15 grid onto a mesh floor (a mesh
// collider over a 40 x 40 quad grid), stepped at 50 Hz. The raw world's
// objects have what the kit gives the engine's: no friction (kit material
// 0), the kit's sleep velocities and the angular drag's damping; its
// contacts are solved only where they touch (the kit's also within its skin
// width, with its own solver setup and trigger tests on top, which the
// ratio includes). Each round builds
// both worlds, warms each up with 10 steps, then times 150 steps of each,
// alternating, with the steady clock; building and tearing down are not
// timed. Counters: us_per_step of the manager (PhysicsManager::FixedUpdate:
// step, reports, write-back, messages) and of raw Bullet
// (btDiscreteDynamicsWorld::stepSimulation, one sub-step), and ratio =
// manager / raw.

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Dynamics/MeshCollider.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Dynamics/SphereCollider.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"

#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr int kBodies = 200;
constexpr int kGrid = 40; // quads per side of the floor
constexpr float kCell = 1.0f;
constexpr float kStep = 0.02f;
constexpr int kWarmSteps = 10;
constexpr int kTimedSteps = 150;

Vector3f BodyStart(int i)
{
    return Vector3f(-10.0f + 1.4f * static_cast<float>(i % 14), 1.0f + 0.3f * static_cast<float>(i % 7),
                    -10.0f + 1.4f * static_cast<float>(i / 14));
}

// The floor's points and triangles, shared by both worlds.
struct FloorGeometry
{
    FloorGeometry()
    {
        const float half = kGrid * kCell * 0.5f;
        for (int z = 0; z <= kGrid; ++z)
            for (int x = 0; x <= kGrid; ++x)
                points.push_back(Vector3f(static_cast<float>(x) * kCell - half, 0.0f,
                                          static_cast<float>(z) * kCell - half));
        for (int z = 0; z < kGrid; ++z)
            for (int x = 0; x < kGrid; ++x)
            {
                const std::uint32_t a = static_cast<std::uint32_t>(z * (kGrid + 1) + x);
                const std::uint32_t b = a + 1, c = a + kGrid + 1, d = c + 1;
                indices.insert(indices.end(), {a, c, b, b, c, d});
            }
    }
    std::vector<Vector3f> points;
    std::vector<std::uint32_t> indices;
};

const FloorGeometry& Floor()
{
    static const FloorGeometry* s_Floor = new FloorGeometry();
    return *s_Floor;
}

struct EngineSetUp
{
    EngineSetUp()
    {
        RegisterAllClasses();
        Object::InitializeAllClasses();
        MessageHandler::InitializeMessageIdentifiers();
        ManagerTable::InitializeClassIDs();
        Object::PostInitializeAllClasses();
        GameObject::InitializeMessageHandlers();
        time = CreateObjectFromCode<TimeManager>();
        time->SetFixedDeltaTime(kStep);
        SetManagerPtrInTable(kManagerTimeManager, time);
        manager = CreateObjectFromCode<PhysicsManager>();
        SetManagerPtrInTable(kManagerPhysicsManager, manager);
        manager->Awaken(kAwakenFromCode);
        mesh = CreateObjectFromCode<Mesh>();
        mesh->GetVertices() = Floor().points;
        mesh->SetSubMeshCount(1);
        mesh->SetSubMeshIndices(Floor().indices.data(), static_cast<int>(Floor().indices.size()), 0,
                                Mesh::kIndicesRebuildCollision);
    }
    TimeManager* time = nullptr;
    PhysicsManager* manager = nullptr;
    Mesh* mesh = nullptr;
};

EngineSetUp& Engine()
{
    static EngineSetUp* s_Engine = new EngineSetUp();
    return *s_Engine;
}

// The level in the engine: game objects with components.
struct EngineWorld
{
    EngineWorld()
    {
        GameObject* floor = CreateGameObject("Floor", {ClassID_Transform});
        AddComponent<MeshCollider>(*floor)->SetSharedMesh(PPtr<Mesh>(Engine().mesh));
        objects.push_back(floor);
        for (int i = 0; i < kBodies; ++i)
        {
            GameObject* go = CreateGameObject("Ball", {ClassID_Transform});
            go->QueryComponent<Transform>()->SetPosition(BodyStart(i));
            AddComponent<SphereCollider>(*go);
            AddComponent<Rigidbody>(*go);
            objects.push_back(go);
        }
    }
    ~EngineWorld()
    {
        for (GameObject* go : objects)
            DeleteObject(go);
    }
    void Step() { Engine().manager->FixedUpdate(); }
    std::vector<GameObject*> objects;
};

// The same level in a world of Bullet's own.
struct RawWorld
{
    RawWorld()
        : dispatcher(&configuration), world(&dispatcher, &broadphase, &solver, &configuration), sphere(0.5f)
    {
        world.setGravity(btVector3(0.0f, -9.81f, 0.0f));
        const FloorGeometry& floor = Floor();
        vertices.reserve(floor.points.size() * 3);
        for (const Vector3f& p : floor.points)
            vertices.insert(vertices.end(), {p.x, p.y, p.z});
        indices.assign(floor.indices.begin(), floor.indices.end());
        btIndexedMesh part;
        part.m_numTriangles = static_cast<int>(indices.size() / 3);
        part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(indices.data());
        part.m_triangleIndexStride = 3 * sizeof(int);
        part.m_numVertices = static_cast<int>(floor.points.size());
        part.m_vertexBase = reinterpret_cast<const unsigned char*>(vertices.data());
        part.m_vertexStride = 3 * sizeof(float);
        array.addIndexedMesh(part, PHY_INTEGER);
        floorShape = std::make_unique<btBvhTriangleMeshShape>(&array, true);
        floorObject.setCollisionShape(floorShape.get());
        floorObject.setContactProcessingThreshold(0.0f);
        world.addCollisionObject(&floorObject);
        btVector3 inertia;
        sphere.calculateLocalInertia(1.0f, inertia);
        for (int i = 0; i < kBodies; ++i)
        {
            btRigidBody::btRigidBodyConstructionInfo info(1.0f, nullptr, &sphere, inertia);
            const Vector3f p = BodyStart(i);
            info.m_startWorldTransform = btTransform(btQuaternion::getIdentity(), btVector3(p.x, p.y, p.z));
            info.m_friction = 0.0f;
            info.m_angularDamping = 1.0f - std::exp(-0.05f);
            info.m_linearSleepingThreshold = 0.15f;
            info.m_angularSleepingThreshold = 0.14f;
            bodies.push_back(std::make_unique<btRigidBody>(info));
            bodies.back()->setContactProcessingThreshold(0.0f);
            world.addRigidBody(bodies.back().get());
        }
    }
    ~RawWorld()
    {
        for (auto& body : bodies)
            world.removeRigidBody(body.get());
        world.removeCollisionObject(&floorObject);
    }
    void Step() { world.stepSimulation(kStep, 0); }

    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher;
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world;
    btSphereShape sphere;
    std::vector<float> vertices;
    std::vector<int> indices;
    btTriangleIndexVertexArray array;
    std::unique_ptr<btBvhTriangleMeshShape> floorShape;
    btCollisionObject floorObject;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
};

template <class World> double TimeSteps(World& world)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kTimedSteps; ++i)
        world.Step();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_FixedStepBesideBullet(benchmark::State& state)
{
    Engine();
    double engineSeconds = 0.0, rawSeconds = 0.0;
    for (auto _ : state)
    {
        EngineWorld engine;
        RawWorld raw;
        for (int i = 0; i < kWarmSteps; ++i)
        {
            engine.Step();
            raw.Step();
        }
        const double e = TimeSteps(engine);
        const double r = TimeSteps(raw);
        engineSeconds += e;
        rawSeconds += r;
        state.SetIterationTime(e + r);
    }
    const double steps = static_cast<double>(state.iterations()) * kTimedSteps;
    state.counters["manager_us_per_step"] = engineSeconds * 1e6 / steps;
    state.counters["raw_us_per_step"] = rawSeconds * 1e6 / steps;
    state.counters["ratio"] = rawSeconds > 0.0 ? engineSeconds / rawSeconds : 0.0;
}
BENCHMARK(BM_FixedStepBesideBullet)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);
} // namespace
