// PhysicsManager::Raycast beside a raw Bullet ray test on the same world: the
// main physics scene holds a 32 x 32 grid of static boxes on eight layers and
// 256 rays fall onto it from above, most of them hitting a box. Each
// iteration casts all rays both ways (closest hit, 1000 m, every layer);
// both sides are warmed up with one untimed round. Counters: the medians of
// ns_per_ray for the manager and for raw Bullet, and ratio = manager / raw.

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/Dynamics/BulletKit/BulletKitTypes.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Geometry/Ray.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace
{
// Times the same rays through the engine's manager and through Bullet directly, so the gap between
// the two is the cost of the manager's layer. The constructor sets up the engine, fills the scene
// and keeps a pointer to the Bullet world beneath it, which both cast methods rely on. Each cast
// method returns its hit count, giving the timed work a result that is used. The benchmark
// function times the two in pairs and reduces the per-ray times to medians after the loop.
constexpr int kGrid = 32;
constexpr int kRays = 256;
constexpr float kDistance = 1000.0f;

struct RaycastWorld
{
    RaycastWorld()
    {
        // Classes are registered first because the manager is created by class ID, and physics is
        // initialized before its scene is fetched and dereferenced.
        RegisterAllClasses();
        Object::InitializeAllClasses();
        ManagerTable::InitializeClassIDs();
        InitializePhysics();
        manager = static_cast<PhysicsManager*>(
            Object::CreateByClassID(ClassID_PhysicsManager, 0, nullptr, kCreateObjectDefault));
        SetManagerPtrInTable(kManagerPhysicsManager, manager);
        PhysicsKitScene& scene = *GetPhysicsScene();
        for (int x = 0; x < kGrid; ++x)
            for (int z = 0; z < kGrid; ++z)
            {
                KitShapeDesc shape(kKitShapeBox);
                // The y dimension varies from 0.50 to 0.62: x = 2, z = 0 gives 14 % 13 = 1, so
                // 0.51.
                shape.dimensions = Vector3f(0.4f, 0.5f + 0.01f * ((x * 7 + z) % 13), 0.4f);
                shape.group = (x + z) % 8;
                KitActorDesc actor;
                actor.globalPose.position = Vector3f(static_cast<float>(x), 0.0f, static_cast<float>(z));
                // The actor description holds a pointer to the local shape, which therefore has to
                // live until CreateActor returns.
                actor.shapes.push_back(&shape);
                scene.CreateActor(actor);
            }
        for (int i = 0; i < kRays; ++i)
        {
            // Steps of 0.1 from 0 to 31.9: ray 10 starts at x = 5.0, z = 27.0. Neither 37 nor 91
            // shares a factor with 320, so no x or z repeats within 256 rays.
            const float x = static_cast<float>((i * 37) % (kGrid * 10)) * 0.1f;
            const float z = static_cast<float>((i * 91) % (kGrid * 10)) * 0.1f;
            rays.emplace_back(Vector3f(x, 20.0f, z),
                              Vector3f(0.01f * static_cast<float>(i % 5), -1.0f, 0.0f));
        }
        world = &static_cast<BulletScene&>(scene).World();
    }

    int CastManager()
    {
        int hits = 0;
        RaycastHit hit;
        for (const Ray& ray : rays)
            hits += manager->Raycast(ray, kDistance, hit, -1) ? 1 : 0;
        return hits;
    }

    int CastBullet()
    {
        int hits = 0;
        for (const Ray& ray : rays)
        {
            const btVector3 from = ToBullet(ray.GetOrigin());
            // Bullet takes an end point, not a direction and length: straight down from y = 20
            // ends at y = -980.
            const btVector3 to = from + ToBullet(ray.GetDirection()) * kDistance;
            // A new callback for each ray, since it keeps the closest hit found so far.
            btCollisionWorld::ClosestRayResultCallback callback(from, to);
            world->rayTest(from, to, callback);
            hits += callback.hasHit() ? 1 : 0;
        }
        return hits;
    }

    PhysicsManager* manager = nullptr;
    btDiscreteDynamicsWorld* world = nullptr;
    std::vector<Ray> rays;
};

// Takes a copy, so sorting leaves the caller's order alone. An even count gives the upper middle
// value: index 2 of 4.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

template <class F> double TimeNanoseconds(F&& cast)
{
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(cast());
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
}

void BM_RaycastManagerBesideBullet(benchmark::State& state)
{
    // Static, because the library may call this function several times while it settles the
    // iteration count; setup must run once.
    static RaycastWorld world;
    world.CastManager();
    world.CastBullet();
    std::vector<double> managerTimes;
    std::vector<double> bulletTimes;
    for (auto _ : state)
    {
        const double managerNs = TimeNanoseconds([&] { return world.CastManager(); });
        const double bulletNs = TimeNanoseconds([&] { return world.CastBullet(); });
        managerTimes.push_back(managerNs / kRays);
        bulletTimes.push_back(bulletNs / kRays);
        // Only the manager's time, converted to seconds, counts towards the minimum run time.
        state.SetIterationTime(managerNs * 1e-9);
    }
    state.counters["hits"] = world.CastManager();
    state.counters["manager_ns_per_ray"] = Median(managerTimes);
    state.counters["bullet_ns_per_ray"] = Median(bulletTimes);
    state.counters["ratio"] = Median(managerTimes) / Median(bulletTimes);
}
BENCHMARK(BM_RaycastManagerBesideBullet)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(1.0);
} // namespace
