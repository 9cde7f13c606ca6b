// The physics manager and physic materials over the process-wide kit: the
// settings as files carry them, the layer matrix, the default material,
// materials in the kit, depth buckets, raycasts, the empty-scene reset and a
// kit that cannot be made.

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/Dynamics/PhysicMaterial.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/PhysicsServices.h"
#include "Runtime/Geometry/Ray.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/LoadedObjectsScope.h"
#include "Tests/TestSupport/LogEntryCapture.h"
#include "Tests/TestSupport/ScopedClassRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>

namespace
{
// Drives one physics manager against a real kit that is made before a test and destroyed after it.
// The tests set a value through the manager or a material and then look for it in the kit or its
// scene, or send the manager through its serialized bytes into a second one. Kit, scene and
// manager table are process-wide, so two managers in a test share one kit, and what a test puts in
// the table it must take out again. The last test runs with the kit gone and has to make it again
// before it ends.
constexpr float kInfiniteDistance = std::numeric_limits<float>::infinity();

class PhysicsManagerTest : public ::testing::Test
{
protected:
    // The order matters: classes are registered before Make() creates a manager by class ID, and
    // the kit exists before the manager that hands it settings. A failed ASSERT_TRUE returns from
    // here and leaves the manager null.
    void SetUp() override
    {
        RegisterAllClasses();
        Object::InitializeAllClasses();
        ManagerTable::InitializeClassIDs();
        ASSERT_TRUE(InitializePhysics());
        manager = Make();
        SetManagerPtrInTable(kManagerPhysicsManager, manager);
    }
    void TearDown() override
    {
        // The materials leave the kit before the kit goes.
        m_Objects.DestroyNewObjects();
        CleanupPhysics();
    }

    // Made as the loader makes a manager: constructed, nothing applied.
    PhysicsManager* Make()
    {
        return static_cast<PhysicsManager*>(
            Object::CreateByClassID(ClassID_PhysicsManager, 0, nullptr, kCreateObjectDefault));
    }

    // Passes the source through its file bytes into a fresh manager, which is not awakened. The
    // flag starts as true, so the reader has to clear it, and the returned count must equal the
    // byte count, so a read that stops short fails here. Both managers share the kit, so settings
    // that live there are overwritten by the read.
    PhysicsManager* WrittenAndRead(PhysicsManager& source, Bytes* written = nullptr)
    {
        Bytes bytes = WriteObjectBytes(source);
        if (written != nullptr)
            *written = bytes;
        PhysicsManager* read = Make();
        ByteStream stream(bytes);
        bool error = true;
        EXPECT_EQ(stream.ReadObject(*read, 0, &error), static_cast<int>(bytes.size()));
        EXPECT_FALSE(error);
        return read;
    }

    // Returns a copy of the kit's description. An index without a material gives a
    // default-constructed description, so a caller that must know whether the material exists asks
    // the scene itself.
    static KitMaterialDesc KitMaterial(int index)
    {
        KitMaterialDesc desc;
        if (PhysicsKitMaterial* material = GetPhysicsScene()->GetMaterialFromIndex(index))
            material->SaveToDesc(desc);
        return desc;
    }

    // Members are destroyed in reverse order of declaration, so the class registry outlives the
    // console capture and the object scope declared after it.
    ScopedClassRegistry m_ClassRegistry;
    ConsoleCapture m_Quiet;
    LoadedObjectsScope m_Objects;
    PhysicsManager* manager = nullptr;
};

// The matrix is the last field: a count and the entries.
constexpr size_t kMatrixBytes = 4 + 32 * 4;

TEST_F(PhysicsManagerTest, SolverCountsAreClampedWhenRead)
{
    struct Case
    {
        int written, read;
    };
    // The range is 1 to 100 with both ends allowed: 0 and -5 come back as 1, 250 comes back as
    // 100, and 1, 6 and 100 pass unchanged.
    const Case cases[] = {{0, 1}, {-5, 1}, {250, 100}, {100, 100}, {6, 6}, {1, 1}};
    for (const Case& c : cases)
    {
        manager->SetSolverIterationCount(c.written);
        EXPECT_EQ(WrittenAndRead(*manager)->GetSolverIterationCount(), c.read) << c.written;
    }
}

TEST_F(PhysicsManagerTest, KitSettingsAreConvertedOnTheWayInAndOut)
{
    PhysicsKit& kit = *GetPhysicsSDK();
    EXPECT_FLOAT_EQ(kit.GetParameter(kKitParamSkinWidth), 0.01f);
    manager->SetBounceThreshold(2.0f);
    manager->SetSleepVelocity(0.15f);
    manager->SetSleepAngularVelocity(0.3f);
    manager->SetMaxAngularVelocity(12.0f);
    manager->SetMinPenetrationForPenalty(0.02f);
    // The kit holds the bounce threshold negated and the sleep limits squared: 2 becomes -2, 0.15
    // becomes 0.0225 and 0.3 becomes 0.09.
    EXPECT_FLOAT_EQ(kit.GetParameter(kKitParamBounceThreshold), -2.0f);
    EXPECT_FLOAT_EQ(kit.GetParameter(kKitParamSleepLinearVelocitySquared), 0.0225f);
    EXPECT_FLOAT_EQ(kit.GetParameter(kKitParamSleepAngularVelocitySquared), 0.09f);

    Bytes bytes;
    WrittenAndRead(*manager, &bytes);
    // The five floats follow gravity (12 bytes) and the material reference (8).
    float written[5];
    // Offset 20 is the 12 bytes of gravity plus the 8 of the reference. A field added before these
    // floats moves them, and this number must follow.
    std::memcpy(written, bytes.data() + 20, sizeof written);
    // The file carries the manager's units, not the kit's: 2 rather than -2, and 0.15 rather than
    // its square.
    EXPECT_FLOAT_EQ(written[0], 2.0f);
    EXPECT_FLOAT_EQ(written[1], 0.15f);
    EXPECT_FLOAT_EQ(written[2], 0.3f);
    EXPECT_FLOAT_EQ(written[3], 12.0f);
    EXPECT_FLOAT_EQ(written[4], 0.02f);

    // Reading hands the file's values to the kit at once.
    kit.SetParameter(kKitParamBounceThreshold, -5.0f);
    kit.SetParameter(kKitParamSleepLinearVelocitySquared, 1.0f);
    ByteStream stream(bytes);
    // The kit was just set to other values, so the matches below can come only from this read. The
    // new manager is never awakened, which shows that the read alone is enough.
    stream.ReadObject(*Make());
    EXPECT_FLOAT_EQ(kit.GetParameter(kKitParamBounceThreshold), -2.0f);
    EXPECT_FLOAT_EQ(kit.GetParameter(kKitParamSleepLinearVelocitySquared), 0.0225f);
    EXPECT_FLOAT_EQ(manager->GetBounceThreshold(), 2.0f);
    EXPECT_NEAR(manager->GetSleepVelocity(), 0.15f, 1e-6f);
}

TEST_F(PhysicsManagerTest, LowerLayersEntryDecides)
{
    std::vector<std::uint32_t> matrix(32, 0xFFFFFFFFu);
    // Clears bit 5 in entry 3 and leaves bit 3 in entry 5 set, so the two halves of the matrix
    // disagree about the pair 3 and 5.
    matrix[3] &= ~(1u << 5);
    manager->SetLayerCollisionMatrix(matrix);
    PhysicsManager* read = WrittenAndRead(*manager);
    read->Awaken(kAwakenLoadedFromFile);
    PhysicsKitScene& scene = *GetPhysicsScene();
    EXPECT_FALSE(scene.GetGroupCollisionFlag(3, 5));
    // The pair gives the same answer in either order, although the two entries differ.
    EXPECT_FALSE(scene.GetGroupCollisionFlag(5, 3));
    EXPECT_FALSE(read->GetLayersCollide(5, 3));
    EXPECT_TRUE(scene.GetGroupCollisionFlag(3, 4));
    EXPECT_TRUE(scene.GetGroupCollisionFlag(5, 5));
    // Bit 3 of entry 5 is set; the lower layer's entry is the one read.
    EXPECT_TRUE((read->GetLayerCollisionMatrix()[5] >> 3) & 1u);
}

TEST_F(PhysicsManagerTest, ShortAndLongMatricesAreReadSafely)
{
    std::vector<std::uint32_t> matrix(32, 0xFFFFFFFFu);
    matrix[0] = 0;
    matrix[1] = 0x5;
    manager->SetLayerCollisionMatrix(matrix);
    const Bytes full = WriteObjectBytes(*manager);
    // The matrix ends the file, so its count is found by stepping back from the end, whatever the
    // size of the fields before it.
    const size_t countAt = full.size() - kMatrixBytes;

    // Three entries: the rest collide with everything.
    Bytes shortFile(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(countAt + 4 + 3 * 4));
    // The cut keeps the count and three entries, 4 + 12 bytes, and the count is patched to agree,
    // so the file is short but well formed.
    const std::uint32_t three = 3;
    std::memcpy(shortFile.data() + countAt, &three, 4);
    PhysicsManager* read = Make();
    ByteStream shortStream(shortFile);
    bool error = true;
    EXPECT_EQ(shortStream.ReadObject(*read, 0, &error), static_cast<int>(shortFile.size()));
    EXPECT_FALSE(error);
    // The matrix is filled up to 32 entries after a short read, so code that indexes it by layer
    // stays in range. Entries 0 to 2 come from the file, which is why the loop starts at 3.
    ASSERT_EQ(read->GetLayerCollisionMatrix().size(), 32u);
    EXPECT_EQ(read->GetLayerCollisionMatrix()[0], 0u);
    EXPECT_EQ(read->GetLayerCollisionMatrix()[1], 0x5u);
    for (size_t i = 3; i < 32; ++i)
        EXPECT_EQ(read->GetLayerCollisionMatrix()[i], 0xFFFFFFFFu) << i;

    // Forty entries: the first 32 count.
    Bytes longFile = full;
    // The 32 entries of the full file are followed by eight zeros to match a count of 40. The
    // zeros differ from the last real entry, so an extra one ending up in its place would show.
    const std::uint32_t forty = 40;
    std::memcpy(longFile.data() + countAt, &forty, 4);
    for (int i = 0; i < 8; ++i)
        AppendInt(longFile, 0);
    PhysicsManager* longRead = Make();
    ByteStream longStream(longFile);
    longStream.ReadObject(*longRead);
    ASSERT_EQ(longRead->GetLayerCollisionMatrix().size(), 32u);
    EXPECT_EQ(longRead->GetLayerCollisionMatrix()[31], 0xFFFFFFFFu);
}

TEST_F(PhysicsManagerTest, DefaultMaterialFillsKitMaterialZero)
{
    manager->Awaken(kAwakenLoadedFromFile);
    // With no default material assigned, kit material 0 still gets usable values: friction 0.6
    // both ways and no bounce.
    KitMaterialDesc fallback = KitMaterial(0);
    EXPECT_FLOAT_EQ(fallback.dynamicFriction, 0.6f);
    EXPECT_FLOAT_EQ(fallback.staticFriction, 0.6f);
    EXPECT_FLOAT_EQ(fallback.restitution, 0.0f);

    PhysicMaterial* rubber = CreateObjectFromCode<PhysicMaterial>();
    rubber->dynamicFriction = 0.9f;
    rubber->bounciness = 0.7f;
    // Plain field writes do not pass through a setter; Awaken is what carries them to the kit.
    rubber->Awaken(kAwakenFromCode);
    manager->SetDefaultMaterialReference(rubber);
    EXPECT_EQ(manager->GetDefaultMaterial(), rubber);
    EXPECT_FLOAT_EQ(KitMaterial(0).dynamicFriction, 0.9f);
    EXPECT_FLOAT_EQ(KitMaterial(0).restitution, 0.7f);
    // Changed and awakened again, the default follows.
    rubber->staticFriction = 0.1f;
    rubber->Awaken(kAwakenFromCode);
    EXPECT_FLOAT_EQ(KitMaterial(0).staticFriction, 0.1f);
    // The setter needs no Awaken, and because this material is the default, the change must reach
    // kit material 0 as well as the material's own entry.
    rubber->SetBounciness(0.2f);
    EXPECT_FLOAT_EQ(KitMaterial(0).restitution, 0.2f);
}

TEST_F(PhysicsManagerTest, MaterialsReachTheKitClampedAndNormalised)
{
    PhysicMaterial* material = CreateObjectFromCode<PhysicMaterial>();
    // Index 0 belongs to the default material, so a material of its own must get a higher one.
    ASSERT_GT(material->GetMaterialIndex(), 0);
    EXPECT_FLOAT_EQ(KitMaterial(material->GetMaterialIndex()).dynamicFriction, 0.4f);
    struct Case
    {
        float bounciness;
        Vector3f direction;
        float restitution;
        Vector3f kitDirection;
        bool anisotropic;
    };
    // Bounciness is limited to 0 to 1, so 1.5 gives 1 and -0.2 gives 0. A direction as short as
    // 0.05 counts as none, and a longer one is scaled to length 1: (3, 0, 4) has length 5 and
    // becomes (0.6, 0, 0.8). One material runs through all rows, so the third also checks that the
    // anisotropic flag set by the second is cleared.
    const Case cases[] = {
        {1.5f, Vector3f(0.0f, 0.05f, 0.0f), 1.0f, Vector3f::zero, false},
        {-0.2f, Vector3f(0.0f, 2.0f, 0.0f), 0.0f, Vector3f(0.0f, 1.0f, 0.0f), true},
        {0.5f, Vector3f(0.0f, 0.05f, 0.0f), 0.5f, Vector3f::zero, false},
        {0.5f, Vector3f(3.0f, 0.0f, 4.0f), 0.5f, Vector3f(0.6f, 0.0f, 0.8f), true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.bounciness);
        material->bounciness = c.bounciness;
        material->frictionDirection2 = c.direction;
        material->Awaken(kAwakenFromCode);
        const KitMaterialDesc desc = KitMaterial(material->GetMaterialIndex());
        EXPECT_FLOAT_EQ(desc.restitution, c.restitution);
        EXPECT_TRUE(CompareApproximately(desc.dirOfAnisotropy, c.kitDirection, 1e-5f));
        EXPECT_EQ((desc.flags & kKitMaterialAnisotropic) != 0, c.anisotropic);
    }
    // The file keeps the value as given.
    material->bounciness = 1.5f;
    PhysicMaterial* read = CreateObjectFromCode<PhysicMaterial>();
    Bytes bytes = WriteObjectBytes(*material);
    ByteStream stream(bytes);
    stream.ReadObject(*read);
    EXPECT_FLOAT_EQ(read->bounciness, 1.5f);

    // The index is taken first, since the material cannot be asked once it is deleted.
    const int index = material->GetMaterialIndex();
    DeleteObject(material);
    EXPECT_EQ(GetPhysicsScene()->GetMaterialFromIndex(index), nullptr);
}

TEST_F(PhysicsManagerTest, DeepHierarchiesShareTheLastBucket)
{
    LogEntryCapture log;
    // One node serves every case. Inserting it again has to unlink it from where it was: depths 63
    // and 70 both land in bucket 63, and its size must still be 1.
    ListNode<Rigidbody> node;
    struct Case
    {
        int depth, bucket;
        bool reported;
    };
    // Depth 62 is the last that passes without a report. Depth 63 has a bucket of its own but is
    // already reported, and 70 shares that bucket.
    const Case cases[] = {{0, 0, false}, {5, 5, false}, {62, 62, false}, {63, 63, true}, {70, 63, true}};
    for (const Case& c : cases)
    {
        log.Clear();
        manager->InsertIntoDepthBucket(node, c.depth);
        EXPECT_EQ(manager->GetDepthBucket(c.bucket).Size(), 1u) << c.depth;
        const CapturedLogEntry* entry = log.Find(
            "Too deep hierarchy to perform rigidbody ordering. Nested rigidbodies might look strange");
        EXPECT_EQ(entry != nullptr, c.reported) << c.depth;
        if (entry != nullptr)
        {
            EXPECT_EQ(entry->mode, kLogModeError);
        }
    }
}

TEST_F(PhysicsManagerTest, RaycastsThroughTheManagerAndTheService)
{
    // Only the address is used, as a recognisable value to compare with the hit; it is never
    // dereferenced as a collider here.
    int colliderStandIn = 0;
    KitShapeDesc shape(kKitShapeBox);
    shape.dimensions = Vector3f(1.0f, 1.0f, 1.0f);
    shape.group = 8;
    shape.userData = &colliderStandIn;
    KitActorDesc actor;
    actor.globalPose.position = Vector3f(0.0f, 0.0f, 50000.0f);
    actor.shapes.push_back(&shape);
    ASSERT_NE(GetPhysicsScene()->CreateActor(actor), nullptr);

    // The direction has length 2 on purpose. The box reaches 1 unit from its centre at 50000, so
    // the hit is at 49999 in world units; a distance counted in lengths of the direction would be
    // about half that.
    const Ray ray(Vector3f::zero, Vector3f(0.0f, 0.0f, 2.0f));
    RaycastHit hit;
    EXPECT_TRUE(manager->Raycast(ray, kInfiniteDistance, hit, 1 << 8));
    EXPECT_EQ(hit.collider, reinterpret_cast<Collider*>(&colliderStandIn));
    EXPECT_NEAR(hit.distance, 49999.0f, 0.1f);
    EXPECT_EQ(hit.faceID, 0);
    // The same ray fails when it is too short and, below, when the mask has every bit except the
    // shape's group, 8.
    EXPECT_FALSE(manager->Raycast(ray, 100.0f, hit, 1 << 8));
    EXPECT_FALSE(manager->Raycast(ray, kInfiniteDistance, hit, ~(1 << 8)));
    EXPECT_TRUE(ServiceSlot<PhysicsServices>::Get().RaycastAny(ray, kInfiniteDistance, -1));
    EXPECT_FALSE(ServiceSlot<PhysicsServices>::Get().RaycastAny(ray, kInfiniteDistance, 1));
}

TEST_F(PhysicsManagerTest, FixedStepsMoveTheMainSceneAndPausedStepsDoNot)
{
    TimeManager* time = CreateObjectFromCode<TimeManager>();
    // The fixed step takes its length from the time manager in the table, so it must be there
    // before the first step.
    SetManagerPtrInTable(kManagerTimeManager, time);
    time->SetFixedDeltaTime(0.02f);
    KitShapeDesc shape(kKitShapeSphere);
    KitBodyDesc body;
    KitActorDesc desc;
    desc.globalPose.position = Vector3f(0.0f, 10.0f, 0.0f);
    desc.body = &body;
    desc.shapes.push_back(&shape);
    PhysicsKitActor* ball = GetPhysicsScene()->CreateActor(desc);
    ASSERT_NE(ball, nullptr);
    PhysicsServices& physics = ServiceSlot<PhysicsServices>::Get();
    for (int i = 0; i < 3; ++i)
        physics.UpdatePausedPhysics();
    EXPECT_FLOAT_EQ(ball->GetGlobalPose().position.y, 10.0f);
    // 25 steps of 0.02 s: v = n g dt after step n, so the fall is g dt^2 n (n + 1) / 2.
    for (int i = 0; i < 25; ++i)
        physics.FixedUpdate();
    // With n = 25, n (n + 1) / 2 is 325, so the ball falls 9.81 * 0.0004 * 325, about 1.275, and
    // ends near 8.725.
    EXPECT_NEAR(ball->GetGlobalPose().position.y, 10.0f - 9.81f * 0.0004f * 325.0f, 0.01f);
    EXPECT_NEAR(ball->GetLinearVelocity().y, -9.81f * 0.5f, 0.01f);
    // The table entry is cleared before TearDown destroys the time manager, so that it does not
    // point at a dead object.
    SetManagerPtrInTable(kManagerTimeManager, nullptr);
}

TEST_F(PhysicsManagerTest, IllegalColliderShapesAreReportedWithTheCollidersMessage)
{
    LogEntryCapture log;
    struct Case
    {
        const char* name;
        KitShapeType type;
        Vector3f size;
        float radius;
        int group;
        int material;
        bool legal;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each illegal row breaks one thing. NaN has its own row because every ordered comparison with
    // it is false, so a test such as radius <= 0 would not catch it. Groups run from 0 to 31,
    // which makes 32 the first one refused.
    const Case cases[] = {
        {"legal box", kKitShapeBox, Vector3f(1, 1, 1), 1.0f, 4, 0, true},
        {"negative size", kKitShapeBox, Vector3f(1, -1, 1), 1.0f, 0, 0, false},
        {"zero radius", kKitShapeSphere, Vector3f::zero, 0.0f, 0, 0, false},
        {"NaN radius", kKitShapeSphere, Vector3f::zero, nan, 0, 0, false},
        {"group 32", kKitShapeBox, Vector3f(1, 1, 1), 1.0f, 32, 0, false},
        {"no material (-1)", kKitShapeBox, Vector3f(1, 1, 1), 1.0f, 0, -1, false},
        {"a material the kit lacks", kKitShapeBox, Vector3f(1, 1, 1), 1.0f, 0, 900, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        log.Clear();
        KitShapeDesc shape(c.type);
        shape.dimensions = c.size;
        shape.radius = c.radius;
        shape.group = c.group;
        shape.materialIndex = c.material;
        EXPECT_EQ(CheckColliderShapeDescription(shape, 1234), c.legal);
        const CapturedLogEntry* entry = log.Find(kColliderIllegalParametersMessage);
        ASSERT_EQ(entry != nullptr, !c.legal);
        if (entry != nullptr)
        {
            EXPECT_EQ(entry->contextInstanceID, 1234);
            EXPECT_EQ(entry->mode, kLogModeError);
        }
    }
}

TEST_F(PhysicsManagerTest, EmptySceneResetMakesTheMaterialsAgain)
{
    BuildSettings* build = CreateObjectFromCode<BuildSettings>();
    build->m_Version = "3.0.0f5";
    build->UpdateLevelFileNames();
    SetManagerPtrInTable(kManagerBuildSettings, build);

    // This one is made first and deleted before the reset, so the others sit one index higher than
    // they will afterwards. Without the gap the indices would not change, and a stale index would
    // go unnoticed.
    PhysicMaterial* gone = CreateObjectFromCode<PhysicMaterial>();
    PhysicMaterial* ice = CreateObjectFromCode<PhysicMaterial>();
    PhysicMaterial* rubber = CreateObjectFromCode<PhysicMaterial>();
    ice->SetDynamicFriction(0.05f);
    rubber->SetBounciness(0.8f);
    manager->SetGravity(Vector3f(0.0f, -3.0f, 0.0f));
    manager->SetLayersCollide(2, 9, false);
    const int iceBefore = ice->GetMaterialIndex();
    const int rubberBefore = rubber->GetMaterialIndex();
    DeleteObject(gone);

    manager->ResetEmptyPhysicsScene();
    // Fetched after the reset, because the reset replaces the scene and a reference taken earlier
    // would refer to the old one.
    PhysicsKitScene& scene = *GetPhysicsScene();
    // Made again in a new scene, the two take the first free indices.
    EXPECT_EQ(std::set<int>({ice->GetMaterialIndex(), rubber->GetMaterialIndex()}), std::set<int>({3, 4}));
    // Sets are compared, so the test does not depend on which of the two materials is made again
    // first.
    EXPECT_EQ(std::set<int>({iceBefore, rubberBefore}), std::set<int>({4, 5}));
    EXPECT_EQ(scene.GetMaterialFromIndex(5), nullptr);
    EXPECT_FLOAT_EQ(KitMaterial(ice->GetMaterialIndex()).dynamicFriction, 0.05f);
    EXPECT_FLOAT_EQ(KitMaterial(rubber->GetMaterialIndex()).restitution, 0.8f);
    EXPECT_EQ(scene.GetMaterialCount(), 5); // 0, the two of every main scene, ice and rubber
    // Gravity and the layer pair were set on the old scene and must be carried into the new one.
    EXPECT_TRUE(CompareApproximately(scene.GetGravity(), Vector3f(0.0f, -3.0f, 0.0f)));
    EXPECT_FALSE(scene.GetGroupCollisionFlag(2, 9));
    EXPECT_EQ(scene.GetActorGroupPairFlags(1, 2), 14u);
    EXPECT_FLOAT_EQ(GetPhysicsSDK()->GetParameter(kKitParamContinuousCD), 1.0f);

    // A static shape left behind: nothing happens.
    KitShapeDesc shape(kKitShapeSphere);
    // The description has no body, so the actor is static; even that is enough for the scene not
    // to count as empty.
    KitActorDesc actor;
    actor.shapes.push_back(&shape);
    ASSERT_NE(scene.CreateActor(actor), nullptr);
    const int iceIndex = ice->GetMaterialIndex();
    manager->ResetEmptyPhysicsScene();
    EXPECT_EQ(GetPhysicsScene(), &scene);
    EXPECT_EQ(ice->GetMaterialIndex(), iceIndex);
    SetManagerPtrInTable(kManagerBuildSettings, nullptr);
}

TEST_F(PhysicsManagerTest, WithoutAKitEverythingDoesNothing)
{
    Bytes tooMany;
    // Written while the kit still exists. Read without a kit below, the file's count must give way
    // to the default of 6, so neither 250 nor the clamped 100 may appear.
    manager->SetSolverIterationCount(250);
    tooMany = WriteObjectBytes(*manager);
    // This destroys the fixture's manager too, so from here on the test uses a new one and puts
    // that in the table.
    m_Objects.DestroyNewObjects();
    CleanupPhysics();
    EXPECT_FALSE(ServiceSlot<PhysicsServices>::IsInstalled());

    LogEntryCapture log;
    EXPECT_FALSE(InitializePhysics(0x02070000));
    const CapturedLogEntry* entry = log.Find("Couldn't load physics");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->mode, kLogModeFatalData);
    EXPECT_EQ(GetPhysicsSDK(), nullptr);
    EXPECT_EQ(GetPhysicsScene(), nullptr);
    EXPECT_FALSE(ServiceSlot<PhysicsServices>::IsInstalled());

    PhysicsManager* bare = Make();
    SetManagerPtrInTable(kManagerPhysicsManager, bare);
    bare->SetDefaultValues();
    bare->Awaken(kAwakenLoadedFromFile);
    bare->SetGravity(Vector3f(1.0f, 2.0f, 3.0f));
    // Without a kit the setters have no effect and the getters answer with the defaults, here
    // gravity of -9.81 and below a threshold of 2.
    EXPECT_TRUE(CompareApproximately(bare->GetGravity(), Vector3f(0.0f, -9.81f, 0.0f)));
    bare->SetBounceThreshold(9.0f);
    EXPECT_FLOAT_EQ(bare->GetBounceThreshold(), 2.0f);
    ByteStream stream(tooMany);
    stream.ReadObject(*bare);
    EXPECT_EQ(bare->GetSolverIterationCount(), 6);
    RaycastHit hit;
    EXPECT_FALSE(bare->Raycast(Ray(Vector3f::zero, Vector3f::zAxis), kInfiniteDistance, hit, -1));
    EXPECT_FALSE(bare->RaycastAny(Ray(Vector3f::zero, Vector3f::zAxis), kInfiniteDistance, -1));
    bare->UpdatePausedPhysics();
    bare->FixedUpdate();
    bare->ResetEmptyPhysicsScene();
    PhysicMaterial* material = CreateObjectFromCode<PhysicMaterial>();
    // The index -1 stands for no kit material, and the shape check refuses it as well.
    EXPECT_EQ(material->GetMaterialIndex(), -1);
    KitShapeDesc shape(kKitShapeSphere);
    EXPECT_FALSE(CheckColliderShapeDescription(shape, 0));
    // The failed start is the single entry: the calls after it, the refused shape included, must
    // stay silent.
    EXPECT_EQ(log.Entries().size(), 1u);

    m_Objects.DestroyNewObjects();
    // TearDown cleans up the kit after every test, so one is made again for it, once the objects
    // created without a kit are gone.
    ASSERT_TRUE(InitializePhysics());
}
} // namespace
