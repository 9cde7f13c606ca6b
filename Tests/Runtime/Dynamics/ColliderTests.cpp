// Colliders over the process-wide kit: kit sizes under the Transform's scale,
// joining a body up the hierarchy and falling back to a static actor, layers,
// triggers and rays, CCD skeletons, the mesh collider's shared and cooked kit
// meshes, and the texts of what goes wrong.

#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Geometry/Ray.h"
#include "Tests/Runtime/Dynamics/PhysicsComponentFixture.h"
#include "Tests/TestSupport/HangGuard.h"
#include "Tests/TestSupport/LogEntryCapture.h"

#include <cmath>
#include <limits>
#include <vector>

namespace
{
using ColliderTest = PhysicsComponentTest;

TEST_F(ColliderTest, KitSizesFollowTheLossyScale)
{
    struct BoxCase
    {
        Vector3f size, scale, halfExtents;
    };
    const BoxCase boxes[] = {
        {Vector3f(2.0f, 2.0f, 2.0f), Vector3f(1.0f, -3.0f, 1.0f), Vector3f(1.0f, 3.0f, 1.0f)},
        {Vector3f(1.0f, 2.0f, 4.0f), Vector3f(1.0f, 1.0f, 1.0f), Vector3f(0.5f, 1.0f, 2.0f)},
        {Vector3f(-2.0f, 1.0f, 1.0f), Vector3f(2.0f, 1.0f, 1.0f), Vector3f(2.0f, 0.5f, 0.5f)},
    };
    for (const BoxCase& c : boxes)
    {
        GameObject* go = Make("Box");
        TransformOf(*go).SetLocalScale(c.scale);
        auto* box = Add<BoxCollider>(*go);
        box->SetSize(c.size);
        ASSERT_NE(box->GetShape(), nullptr);
        EXPECT_EQ(box->GetShape()->GetDimensions(), c.halfExtents);
    }
    struct SphereCase
    {
        float radius;
        Vector3f scale;
        float kitRadius;
    };
    const SphereCase spheres[] = {
        {0.5f, Vector3f(1.0f, 4.0f, 2.0f), 2.0f},
        {0.0f, Vector3f(1.0f, 1.0f, 1.0f), 1e-5f},
        {-0.5f, Vector3f(-3.0f, 1.0f, 1.0f), 1.5f},
    };
    for (const SphereCase& c : spheres)
    {
        GameObject* go = Make("Sphere");
        TransformOf(*go).SetLocalScale(c.scale);
        auto* sphere = Add<SphereCollider>(*go);
        sphere->SetRadius(c.radius);
        ASSERT_NE(sphere->GetShape(), nullptr);
        EXPECT_FLOAT_EQ(sphere->GetShape()->GetRadius(), c.kitRadius) << c.radius;
    }

    // A new scale reaches the shape with the mass spread first.
    GameObject* go = Make("Growing");
    auto* box = Add<BoxCollider>(*go);
    Rigidbody* body = Add<Rigidbody>(*go);
    body->SetMass(3.0f);
    TransformOf(*go).SetLocalScale(Vector3f(2.0f, 2.0f, 2.0f));
    EXPECT_EQ(box->GetShape()->GetDimensions(), Vector3f(1.0f, 1.0f, 1.0f));
    EXPECT_FLOAT_EQ(body->GetActor()->GetMass(), 3.0f);
}

TEST_F(ColliderTest, ChildCollidersJoinTheBodyAboveAndTurnStaticWhenItGoes)
{
    GameObject* parent = Make("Parent", Vector3f(10.0f, 0.0f, 0.0f));
    TransformOf(*parent).SetRotation(EulerToQuaternion(0.0f, 1.5707964f, 0.0f));
    Rigidbody* body = Add<Rigidbody>(*parent);
    GameObject* child = MakeChild(*parent, "Child", Vector3f(0.0f, 0.0f, 2.0f));
    auto* box = Add<BoxCollider>(*child);
    box->SetCenter(Vector3f(0.0f, 1.0f, 0.0f));

    ASSERT_NE(box->GetShape(), nullptr);
    EXPECT_EQ(&box->GetShape()->GetActor(), body->GetActor());
    EXPECT_EQ(box->GetActorUserData(), body);
    const KitPose local = box->GetShape()->GetLocalPose();
    EXPECT_NEAR(Magnitude(local.position - Vector3f(0.0f, 1.0f, 2.0f)), 0.0f, 1e-5f);
    EXPECT_NEAR(std::fabs(local.rotation.w), 1.0f, 1e-5f);

    // The body goes: the shape comes back on a static actor where it was.
    const Vector3f world = box->GetShape()->GetGlobalPose().position;
    parent->RemoveComponent(*body, kDeactivateRemoving);
    DeleteObject(body);
    ASSERT_NE(box->GetShape(), nullptr);
    EXPECT_FALSE(box->GetShape()->GetActor().IsDynamic());
    EXPECT_EQ(box->GetActorUserData(), nullptr);
    EXPECT_NEAR(Magnitude(box->GetShape()->GetGlobalPose().position - world), 0.0f, 1e-5f);

    // A static collider follows its Transform.
    TransformOf(*parent).SetPosition(Vector3f(20.0f, 0.0f, 0.0f));
    EXPECT_NEAR(box->GetShape()->GetGlobalPose().position.x, world.x + 10.0f, 1e-4f);
}

// Fathers linked by hand into a loop (A above B above A), as a damaged file
// leaves them until its transforms are repaired: the search for the body a
// collider on B joins ends, with the body in the loop or without one.
TEST_F(ColliderTest, TheSearchForTheBodyUpAFatherLoopEnds)
{
    for (const bool withBody : {false, true})
    {
        SCOPED_TRACE(withBody ? "a body on A" : "no body");
        GameObject* a = Make("A");
        GameObject* b = MakeChild(*a, "B", Vector3f(0.0f, 1.0f, 0.0f));
        Rigidbody* body = withBody ? Add<Rigidbody>(*a) : nullptr;
        TransformOf(*a).GetFatherInternal() = CachedPPtr<Transform>(&TransformOf(*b));
        BoxCollider* box;
        {
            HangGuard guard("The search for a collider's body up a father loop");
            box = Add<BoxCollider>(*b);
        }
        ASSERT_NE(box->GetShape(), nullptr);
        EXPECT_EQ(box->GetActorUserData(), body);
        EXPECT_EQ(box->GetShape()->GetActor().IsDynamic(), withBody);
        TransformOf(*a).GetFatherInternal() = CachedPPtr<Transform>();
    }
}

TEST_F(ColliderTest, LayerChangesMoveTheShapeAtOnce)
{
    GameObject* go = Make("Wall", Vector3f::zero, {ClassID_BoxCollider});
    BoxCollider* box = go->QueryComponent<BoxCollider>();
    EXPECT_EQ(box->GetShape()->GetGroup(), 0);
    go->SetLayer(9);
    go->SendMessageToComponents(kOnLayersChanged, MessageData());
    EXPECT_EQ(box->GetShape()->GetGroup(), 9);

    Ray down(Vector3f(0.0f, 10.0f, 0.0f), Vector3f(0.0f, -1.0f, 0.0f));
    RaycastHit hit;
    EXPECT_FALSE(manager->Raycast(down, 100.0f, hit, 1 << 0));
    EXPECT_TRUE(manager->Raycast(down, 100.0f, hit, 1 << 9));
    EXPECT_EQ(hit.collider, box);
}

TEST_F(ColliderTest, TriggersMadeWhileRaysSkipThemStayUnhit)
{
    Ray down(Vector3f(0.0f, 10.0f, 0.0f), Vector3f(0.0f, -1.0f, 0.0f));
    RaycastHit hit;
    manager->SetRaycastsHitTriggers(false);
    auto* unseen = Add<SphereCollider>(*Make("Unseen"));
    unseen->SetIsTrigger(true);
    manager->SetRaycastsHitTriggers(true);
    EXPECT_FALSE(manager->Raycast(down, 100.0f, hit, -1));
    EXPECT_EQ(unseen->GetShape()->GetFlags() & kKitShapeRaycastIgnore, kKitShapeRaycastIgnore);

    // Made again while rays hit triggers, it is seen.
    unseen->RecreateShape();
    EXPECT_TRUE(manager->Raycast(down, 100.0f, hit, -1));
    EXPECT_EQ(hit.collider, unseen);
    EXPECT_EQ(unseen->GetShape()->GetFlags() & kKitTriggerEnable, kKitTriggerEnable);
}

TEST_F(ColliderTest, CCDSkeletonsOfBoxAndSphere)
{
    GameObject* go = Make("Shapes");
    TransformOf(*go).SetLocalScale(Vector3f(5.0f, 5.0f, 5.0f));
    auto* box = Add<BoxCollider>(*go);
    box->SetSize(Vector3f(2.0f, 4.0f, 6.0f));
    box->SetCenter(Vector3f(1.0f, 0.0f, 0.0f));
    KitTriangleMeshDesc desc;
    ASSERT_TRUE(box->GetCCDSkeletonDesc(0.5f, desc));
    // h = (0.5, 1, 1.5); the Transform's scale is not applied.
    const std::vector<Vector3f> corners = {
        {1.5f, -1.0f, -1.5f}, {1.5f, -1.0f, 1.5f}, {1.5f, 1.0f, -1.5f}, {1.5f, 1.0f, 1.5f},
        {0.5f, -1.0f, -1.5f}, {0.5f, -1.0f, 1.5f}, {0.5f, 1.0f, -1.5f}, {0.5f, 1.0f, 1.5f},
    };
    EXPECT_EQ(desc.points, corners);
    ASSERT_EQ(desc.triangles.size(), 36u);
    EXPECT_EQ(std::vector<std::uint32_t>(desc.triangles.begin(), desc.triangles.begin() + 6),
              (std::vector<std::uint32_t>{0, 1, 3, 0, 3, 2}));

    auto* sphere = Add<SphereCollider>(*Make("Ball"));
    sphere->SetRadius(2.0f);
    sphere->SetCenter(Vector3f(0.0f, 0.0f, 1.0f));
    KitTriangleMeshDesc points;
    ASSERT_TRUE(sphere->GetCCDSkeletonDesc(0.5f, points));
    const std::vector<Vector3f> expected = {{0.0f, -1.0f, 1.0f}, {-1.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f},
                                            {1.0f, 0.0f, 1.0f},  {0.0f, 0.0f, 2.0f},  {0.0f, 1.0f, 1.0f}};
    EXPECT_EQ(points.points, expected);
    EXPECT_EQ(points.triangles.size(), 24u);

    // A body that sweeps against bodies gives its shapes the flag and a
    // skeleton at 0.8 of the size; back to discrete, both go.
    GameObject* fast = Make("Fast");
    auto* ball = Add<SphereCollider>(*fast);
    Rigidbody* body = Add<Rigidbody>(*fast);
    body->SetCollisionDetectionMode(Rigidbody::kContinuousDynamicCollision);
    ASSERT_NE(ball->GetShape()->GetCCDSkeleton(), nullptr);
    EXPECT_EQ(ball->GetShape()->GetFlags() & kKitShapeDynamicDynamicCCD, kKitShapeDynamicDynamicCCD);
    EXPECT_NEAR(ball->GetShape()->GetCCDSkeleton()->GetSweptSphereRadius(), 0.8f * 0.5f, 0.2f);
    body->SetCollisionDetectionMode(Rigidbody::kDiscreteCollision);
    EXPECT_EQ(ball->GetShape()->GetCCDSkeleton(), nullptr);
    EXPECT_EQ(ball->GetShape()->GetFlags() & kKitShapeDynamicDynamicCCD, 0u);
}

// A flat square of two triangles, its collision data built from its indices.
Mesh* SquareMesh()
{
    auto* mesh = static_cast<Mesh*>(Object::CreateByClassID(ClassID_Mesh, 0, nullptr, kCreateObjectDefault));
    mesh->GetVertices() = {
        {-1.0f, 0.0f, -1.0f}, {1.0f, 0.0f, -1.0f}, {1.0f, 0.0f, 1.0f}, {-1.0f, 0.0f, 1.0f}};
    const std::uint32_t indices[] = {0, 2, 1, 0, 3, 2};
    mesh->SetSubMeshCount(1);
    EXPECT_TRUE(mesh->SetSubMeshIndices(indices, 6, 0, Mesh::kIndicesRebuildCollision));
    return mesh;
}

TEST_F(ColliderTest, MeshCollidersShareUnscaledMeshesAndCookScaledOnes)
{
    Mesh* mesh = SquareMesh();
    GameObject* plain = Make("Plain", Vector3f::zero, {ClassID_MeshCollider});
    auto* shared = plain->QueryComponent<MeshCollider>();
    shared->SetSharedMesh(PPtr<Mesh>(mesh));
    ASSERT_NE(shared->GetShape(), nullptr);
    EXPECT_TRUE(shared->UsesSharedKitMesh());
    EXPECT_EQ(shared->GetShape()->GetTriangleMesh(), mesh->GetSharedNxTriangleMesh());

    GameObject* scaled = Make("Scaled", Vector3f(5.0f, 0.0f, 0.0f));
    TransformOf(*scaled).SetLocalScale(Vector3f(2.0f, 1.0f, 1.0f));
    auto* own = Add<MeshCollider>(*scaled);
    own->SetSharedMesh(PPtr<Mesh>(mesh));
    ASSERT_NE(own->GetShape(), nullptr);
    EXPECT_FALSE(own->UsesSharedKitMesh());
    PhysicsKitTriangleMesh* cooked = own->GetShape()->GetTriangleMesh();
    EXPECT_NE(cooked, mesh->GetSharedNxTriangleMesh());
    // The scale is in the cooked mesh: a ray at x = 5 + 1.5 hits it.
    RaycastHit hit;
    EXPECT_TRUE(
        manager->Raycast(Ray(Vector3f(6.5f, 5.0f, 0.0f), Vector3f(0.0f, -1.0f, 0.0f)), 10.0f, hit, -1));
    EXPECT_EQ(hit.collider, own);

    // A new scale cooks again.
    TransformOf(*scaled).SetLocalScale(Vector3f(4.0f, 1.0f, 1.0f));
    ASSERT_NE(own->GetShape(), nullptr);
    EXPECT_TRUE(
        manager->Raycast(Ray(Vector3f(8.5f, 5.0f, 0.0f), Vector3f(0.0f, -1.0f, 0.0f)), 10.0f, hit, -1));
    EXPECT_EQ(hit.collider, own);

    // After the mesh's collision data changes, even an unscaled collider
    // cooks its own.
    mesh->RebuildCollisionTriangles();
    shared->CreateShape();
    EXPECT_FALSE(shared->UsesSharedKitMesh());

    // The mesh goes: the shapes go with it.
    DeleteObject(mesh);
    EXPECT_EQ(shared->GetShape(), nullptr);
    EXPECT_EQ(own->GetShape(), nullptr);
}

// A mesh collider added to a game object with a mesh filter takes the
// filter's mesh and makes its shape; one given a mesh of its own keeps it,
// and a game object without a filter leaves it empty.
TEST_F(ColliderTest, AMeshColliderTakesItsMeshFiltersMesh)
{
    Mesh* mesh = SquareMesh();
    GameObject* filtered = Make("Filtered", Vector3f::zero, {ClassID_MeshFilter});
    filtered->QueryComponent<MeshFilter>()->SetMesh(PPtr<Mesh>(mesh));
    auto* collider = Add<MeshCollider>(*filtered);
    EXPECT_EQ(collider->GetSharedMesh(), PPtr<Mesh>(mesh));
    ASSERT_NE(collider->GetShape(), nullptr);
    RaycastHit hit;
    EXPECT_TRUE(
        manager->Raycast(Ray(Vector3f(0.5f, 5.0f, 0.5f), Vector3f(0.0f, -1.0f, 0.0f)), 10.0f, hit, -1));
    EXPECT_EQ(hit.collider, collider);

    // Set back to its defaults later, a collider with a mesh keeps it.
    Mesh* other = SquareMesh();
    collider->SetSharedMesh(PPtr<Mesh>(other));
    collider->SetDefaultValues();
    EXPECT_EQ(collider->GetSharedMesh(), PPtr<Mesh>(other));

    auto* bare = Add<MeshCollider>(*Make("Bare", Vector3f(5.0f, 0.0f, 0.0f)));
    EXPECT_EQ(bare->GetSharedMesh(), PPtr<Mesh>());
    EXPECT_EQ(bare->GetShape(), nullptr);
}

TEST_F(ColliderTest, MeshesWithoutUsableCollisionDataGiveNoShape)
{
    LogEntryCapture logs;
    // Two collision indices: no shape and no message.
    Mesh* mesh = static_cast<Mesh*>(Object::CreateByClassID(ClassID_Mesh, 0, nullptr, kCreateObjectDefault));
    mesh->GetVertices() = {{0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}};
    const std::uint32_t two[] = {0, 1};
    mesh->SetSubMeshCount(1);
    mesh->SetSubMeshIndices(two, 2, 0, Mesh::kIndicesStrip | Mesh::kIndicesRebuildCollision);
    auto* collider = Add<MeshCollider>(*Make("Thin"));
    logs.Clear();
    collider->SetSharedMesh(PPtr<Mesh>(mesh));
    EXPECT_EQ(collider->GetShape(), nullptr);
    EXPECT_TRUE(logs.Entries().empty());

    // Vertices cut after the collision data was built: no shape, an error
    // naming the mesh.
    Mesh* cut = SquareMesh();
    cut->SetName("Cut square");
    cut->GetVertices().resize(2);
    auto* damaged = Add<MeshCollider>(*Make("Damaged"));
    logs.Clear();
    damaged->SetSharedMesh(PPtr<Mesh>(cut));
    EXPECT_EQ(damaged->GetShape(), nullptr);
    const CapturedLogEntry* error = logs.Find("Cut square");
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->mode, kLogModeError);
    EXPECT_EQ(error->contextInstanceID, damaged->GetInstanceID());
}

TEST_F(ColliderTest, FailuresAreReportedWithTheirTexts)
{
    LogEntryCapture logs;
    const float nan = std::numeric_limits<float>::quiet_NaN();

    // A size the kit refuses.
    auto* box = Add<BoxCollider>(*Make("Box"));
    logs.Clear();
    box->SetSize(Vector3f(nan, 1.0f, 1.0f));
    box->RecreateShape();
    box->CreateShape();
    EXPECT_EQ(box->GetShape(), nullptr);
    const CapturedLogEntry* illegal = logs.Find(
        "This collider has some illegal parameters. Choose 'Reset' in the component popup menu to fix it.");
    ASSERT_NE(illegal, nullptr);
    EXPECT_EQ(illegal->contextInstanceID, box->GetInstanceID());
    // Fixed, it tries again and succeeds.
    box->SetSize(Vector3f::one);
    box->CreateShape();
    EXPECT_NE(box->GetShape(), nullptr);

    // An infinite Transform.
    GameObject* far = Make("Far");
    TransformOf(*far).SetPosition(Vector3f(std::numeric_limits<float>::infinity(), 0.0f, 0.0f));
    logs.Clear();
    auto* lost = Add<SphereCollider>(*far);
    EXPECT_EQ(lost->GetShape(), nullptr);
    const CapturedLogEntry* infinite = logs.Find("Invalid parameter because it was infinity or nan.");
    ASSERT_NE(infinite, nullptr);
    EXPECT_EQ(infinite->contextInstanceID, lost->GetInstanceID());

    // A body the kit refuses (more solver iterations than it allows).
    manager->SetSolverIterationCount(500);
    GameObject* heavy = Make("Heavy");
    Add<Rigidbody>(*heavy);
    logs.Clear();
    auto* orphan = Add<SphereCollider>(*heavy);
    EXPECT_EQ(orphan->GetShape(), nullptr);
    const CapturedLogEntry* refused = logs.Find(
        "Could not create actor. Maybe you are using too many colliders or rigidbodies in your scene?");
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->contextInstanceID, orphan->GetInstanceID());
    manager->SetSolverIterationCount(6);
}
} // namespace
