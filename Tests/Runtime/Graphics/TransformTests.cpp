/*
 * Checks transforms against results worked out by hand: scale classification, world queries, path
 * lookup, repair of damaged links, destruction, serialization and change messages. The fixture
 * registers the classes and message handlers, then collects what the code under test reports: log
 * entries go into its errors list, while messages and destructions go into two global lists that
 * SetUp empties. Tests build hierarchies through Make, which remembers the roots, and TearDown
 * deletes those roots together with their descendants. A test that destroys a root itself or sets
 * links by hand has to leave the root list and the links fit for that deletion.
 */
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/NotificationManager.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Math/MathUtility.h"
#include "Runtime/Serialize/BlockMemoryCacher.h"
#include "Runtime/Serialize/SerializeUtility.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tests/TestSupport/RecordingLoader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace
{
// The text is held as a std::string of its own, so a test can compare it after the logging call
// has returned.
struct CapturedError
{
    std::string message;
    int context;
};

// Appends in the order of logging, so tests may index the list. userData must be the vector whose
// address was given to SetLogEntryObserver. The kind of entry is not looked at, so a test that
// expects one error also fails when something else is logged.
void CaptureEntry(const LogEntry& entry, void* userData)
{
    static_cast<std::vector<CapturedError>*>(userData)->push_back({entry.message, entry.contextInstanceID});
}

// Names in the order of destruction. It is global because the callback that fills it captures
// nothing and so cannot reach the fixture.
std::vector<std::string> gDestroyed;

constexpr int ClassID_MaskRecorder = 190;
// "name:mask" per "OnTransformChanged" received.
std::vector<std::string> gMasks;

// Listens for "OnTransformChanged" on its game object.
class MaskRecorder : public Component
{
    REGISTER_DERIVED_CLASS(MaskRecorder, Component)
public:
    MaskRecorder(BaseAllocator* allocator, ObjectCreationMode mode) : Component(allocator, mode) {}
    // Builds entries such as "root:11" from the game object's name and the mask. It appends to the
    // global list, so the order of the entries is the order in which the listeners were reached.
    void TransformChanged(int mask) { gMasks.push_back(std::string(GetName()) + ":" + std::to_string(mask)); }
};
IMPLEMENT_CLASS(MaskRecorder)

class TransformTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The order matters: the recorder's class is registered before the classes are
        // initialized, and its handler is added after the message identifiers exist but before the
        // handler tables are set up. googletest calls SetUp before each test, so these
        // registrations run repeatedly in one process.
        RegisterAllClasses();
        RegisterClass_MaskRecorder();
        Object::InitializeAllClasses();
        MessageHandler::InitializeMessageIdentifiers();
        GameObject::RegisterMessageHandler(ClassID_MaskRecorder, kOnTransformChanged,
                                           &CallMessageMethod<&MaskRecorder::TransformChanged>,
                                           kMessageArgInt);
        GameObject::InitializeMessageHandlers();
        // The global lists outlive a test, whereas errors starts empty because googletest builds a
        // new fixture object for each test.
        gMasks.clear();
        SetConsoleSink([](const char*, void*) {}, nullptr);
        // The observer holds the address of a fixture member, so TearDown has to detach it before
        // the fixture is destroyed.
        SetLogEntryObserver(&CaptureEntry, &errors);
        gDestroyed.clear();
    }
    void TearDown() override
    {
        // Only roots are deleted here, since destroying a root destroys the transforms below it. A
        // transform that a test has already destroyed must have left the list by now, or its
        // dangling pointer would be deleted again.
        for (GameObject* go : roots)
            DeleteObject(go);
        SetLogEntryObserver(nullptr, nullptr);
        SetConsoleSink(nullptr, nullptr);
    }

    // A game object with a transform, under father (a root when nullptr);
    // listening for transform changes when asked.
    Transform* Make(const std::string& name, Transform* father = nullptr, bool listens = false)
    {
        GameObject* go = listens ? CreateGameObject(name, {ClassID_Transform, ClassID_MaskRecorder})
                                 : CreateGameObject(name, {ClassID_Transform});
        Transform* t = go->QueryComponent<Transform>();
        if (father != nullptr)
            t->SetParentInternal(father);
        else
            roots.push_back(go);
        return t;
    }
    void Forget(Transform* root)
    {
        // Takes a root off the fixture's list when the test destroys it itself or when it has
        // gained a father. The transform must still be alive and in the list: its game object is
        // the search key, and erasing the end iterator is undefined.
        roots.erase(std::find(roots.begin(), roots.end(), root->GetGameObjectPtr()));
    }

    // Game objects of the transforms made without a father, which TearDown deletes. Those made
    // under a father are not listed, because they go with their root.
    std::vector<GameObject*> roots;
    std::vector<CapturedError> errors;
};

// Compares component by component with an absolute tolerance, so a failure names the axis. Callers
// pass a wider epsilon where a value has been converted through scaled fathers and back.
void ExpectNear(const Vector3f& a, const Vector3f& b, float epsilon = 1e-4f)
{
    EXPECT_NEAR(a.x, b.x, epsilon);
    EXPECT_NEAR(a.y, b.y, epsilon);
    EXPECT_NEAR(a.z, b.z, epsilon);
}
} // namespace

TEST_F(TransformTest, LocalTransformTypeClassifiesTheScale)
{
    // The expected type is a set of bits: 1 for a scale of one, 2 for uniform and 4 for
    // non-uniform, with 8 added when a component is zero or negative. Such a component also rules
    // out uniform, so (-2, -2, -2) gives 4 + 8 = 12 although its components are equal. The
    // comparison with one has a tolerance: 1.00005 still counts as no scale, 1.0002 does not.
    struct Case
    {
        Vector3f scale;
        int type;
    } cases[] = {
        {{1, 1, 1}, 1},  {{1, 1, 1.00005f}, 1}, {{2, 2, 2}, 2},   {{0.5f, 0.5f, 0.5f}, 2}, {{-2, -2, -2}, 12},
        {{0, 0, 0}, 12}, {{1, 2, 1}, 4},        {{1, -1, 1}, 12}, {{1, 1, 1.0002f}, 4},    {{3, 3, 0}, 12},
    };
    Transform* t = Make("T");
    for (const Case& c : cases)
    {
        t->SetLocalScale(c.scale);
        EXPECT_EQ(t->GetLocalTransformType(), c.type) << c.scale.x << " " << c.scale.y << " " << c.scale.z;
        t->SetLocalTRS(Vector3f::zero, Quaternionf::identity, c.scale);
        EXPECT_EQ(t->GetLocalTransformType(), c.type);
    }
}

TEST_F(TransformTest, WorldTransformTypeCombinesTheChain)
{
    // The world type joins the local types along the chain with two corrections. Non-uniform
    // removes uniform: 2 joined with 4 would be 6 but becomes 4. Two transforms that both carry
    // bit 8 cancel it: 12 with 12 becomes 4. Bit 1 is not removed by the others, so 12 with 1
    // gives 13 and 2 with 1 gives 3.
    struct Case
    {
        Vector3f fatherScale;
        Vector3f childScale;
        int worldType;
    } cases[] = {
        {{-1, 1, 1}, {1, 1, -1}, 4}, // two mirrored axes: bit 8 dropped
        {{-1, 1, 1}, {1, 1, 1}, 13}, // the child's bit 1 stays; one mirrored axis
        {{2, 2, 2}, {1, 1, 1}, 3},   // uniform over no scale
        {{2, 2, 2}, {1, 3, 1}, 4},   // non-uniform clears uniform
        {{1, 1, 1}, {1, 1, 1}, 1},   {{-2, -2, -2}, {1, 1, 1}, 13}, // three mirrored axes: odd
    };
    for (const Case& c : cases)
    {
        Transform* father = Make("Father");
        Transform* child = Make("Child", father);
        father->SetLocalScale(c.fatherScale);
        child->SetLocalScale(c.childScale);
        Matrix4x4f world;
        EXPECT_EQ(child->CalculateTransformMatrix(world), c.worldType)
            << c.fatherScale.x << "," << c.fatherScale.y << "," << c.fatherScale.z << " / " << c.childScale.x
            << "," << c.childScale.y << "," << c.childScale.z;
        Matrix4x4f tr;
        // The matrix without scale must still report the scale type of the full chain, so both
        // functions have to combine the bits in the same way.
        EXPECT_EQ(child->GetPositionAndRotationWithType(tr), c.worldType);
    }
}

TEST_F(TransformTest, WorldQueriesAgreeWithTheWorldMatrix)
{
    Transform* root = Make("Root");
    Transform* middle = Make("Middle", root);
    Transform* leaf = Make("Leaf", middle);
    // The middle transform scales its axes differently and the leaf is rotated below it, so the
    // world matrix is sheared. Points can be compared with that matrix, but its upper part is no
    // pure rotation, which is why the rotation is compared with GetRotation instead.
    root->SetLocalTRS(Vector3f(1, 2, 3), EulerToQuaternion(0.3f, 0.5f, -0.2f), Vector3f(2, 2, 2));
    middle->SetLocalTRS(Vector3f(-1, 0, 4), EulerToQuaternion(-0.7f, 0.1f, 0.9f), Vector3f(1, 3, 0.5f));
    leaf->SetLocalTRS(Vector3f(0.5f, -2, 1), EulerToQuaternion(0.2f, -1.1f, 0.4f), Vector3f(1, 1, 1));

    const Matrix4x4f world = leaf->GetLocalToWorldMatrix();
    ExpectNear(leaf->GetPosition(), world.MultiplyPoint3(Vector3f::zero));
    const Vector3f p(0.3f, -0.4f, 2.0f);
    ExpectNear(leaf->TransformPoint(p), world.MultiplyPoint3(p));
    ExpectNear(leaf->InverseTransformPoint(leaf->TransformPoint(p)), p);
    Vector3f position;
    Quaternionf rotation;
    leaf->GetPositionAndRotation(position, rotation);
    EXPECT_TRUE(CompareApproximately(rotation, leaf->GetRotation()));
    ExpectNear(leaf->TransformDirection(leaf->InverseTransformDirection(Vector3f(0, 1, 0))),
               Vector3f(0, 1, 0));

    // World setters land where asked under a rotated, scaled father.
    leaf->SetPosition(Vector3f(7, -3, 2));
    // The setter converts the world position into the father's space and the getter converts it
    // back through two rotations and scales, so the tolerance is ten times the default.
    ExpectNear(leaf->GetPosition(), Vector3f(7, -3, 2), 1e-3f);
    const Quaternionf wanted = EulerToQuaternion(1.0f, 0.2f, -0.3f);
    leaf->SetRotation(wanted);
    EXPECT_TRUE(CompareApproximately(leaf->GetRotation(), wanted, 1e-4f));
    leaf->SetPositionAndRotation(Vector3f(1, 1, 1), Quaternionf::identity);
    ExpectNear(leaf->GetPosition(), Vector3f(1, 1, 1), 1e-3f);
    EXPECT_TRUE(CompareApproximately(leaf->GetRotation(), Quaternionf::identity, 1e-4f));

    // No-scale matrices carry world position and rotation only.
    const Matrix4x4f noScale = leaf->GetLocalToWorldMatrixNoScale();
    ExpectNear(noScale.MultiplyPoint3(Vector3f::zero), leaf->GetPosition());
    // World to local times local to world must cancel to the identity. This holds within rounding
    // although the fathers are scaled, because both matrices leave the scale out.
    Matrix4x4f roundTrip = leaf->GetWorldToLocalMatrixNoScale() * noScale;
    EXPECT_TRUE(CompareApproximately(roundTrip, Matrix4x4f::identity, 1e-4f));
}

TEST_F(TransformTest, UniformScaleMatrixAndScaleMatrices)
{
    Transform* father = Make("Father");
    Transform* child = Make("Child", father);
    father->SetLocalScale(Vector3f(2, 2, 2));
    child->SetLocalScale(Vector3f(3, 3, 3));
    Matrix4x4f m;
    float s = 0;
    // With uniform scales along the chain the matrix keeps its scale and s reports the product, 2
    // * 3 = 6. The non-uniform scale matrix is then the identity, as there is nothing left for it
    // to carry.
    EXPECT_EQ(child->GetMatrixWithUniformScale(m, s), 2);
    EXPECT_FLOAT_EQ(s, 6.0f);
    EXPECT_TRUE(CompareApproximately(m, child->GetLocalToWorldMatrix(), 1e-5f));
    Matrix4x4f scaleOnly;
    EXPECT_EQ(child->GetNonUniformScaleMatrix(scaleOnly), 2);
    EXPECT_TRUE(CompareApproximately(scaleOnly, Matrix4x4f::identity));
    child->GetScaleMatrix(scaleOnly);
    EXPECT_NEAR(scaleOnly.Get(0, 0), 6.0f, 1e-4f);

    child->SetLocalScale(Vector3f(1, 4, 1));
    // One non-uniform scale in the chain changes the result: the matrix comes back without scale,
    // s is 1, and the caller has to take the scale from GetNonUniformScaleMatrix. Here that is 2 *
    // (1, 4, 1) = (2, 8, 2). Neither transform is rotated, so the lossy scale matches it exactly.
    EXPECT_EQ(child->GetMatrixWithUniformScale(m, s), 4);
    EXPECT_FLOAT_EQ(s, 1.0f);
    EXPECT_TRUE(CompareApproximately(m, child->GetLocalToWorldMatrixNoScale(), 1e-5f));
    child->GetNonUniformScaleMatrix(scaleOnly);
    ExpectNear(Vector3f(scaleOnly.Get(0, 0), scaleOnly.Get(1, 1), scaleOnly.Get(2, 2)), Vector3f(2, 8, 2));
    ExpectNear(child->GetWorldScaleLossy(), Vector3f(2, 8, 2));
}

TEST_F(TransformTest, EdgeValuesOfTheSetters)
{
    Transform* father = Make("Father");
    Transform* t = Make("T", father);
    t->SetLocalRotation(EulerToQuaternion(0.1f, 0.2f, 0.3f));

    // A zero axis changes nothing, not even the dirty bit.
    const Quaternionf before = t->GetLocalRotation();
    t->ClearDirty();
    t->RotateAroundAxis(Vector3f::zero, 1.0f);
    EXPECT_FALSE(t->IsDirty());
    // Compares bytes rather than values, so even a renormalization that alters the last bit of the
    // rotation would fail.
    EXPECT_EQ(std::memcmp(&before, &t->GetLocalRotation(), sizeof(before)), 0);
    // A real axis is given in world space.
    father->SetLocalRotation(AxisAngleToQuaternion(Vector3f::yAxis, kPI / 2));
    t->SetLocalRotation(Quaternionf::identity);
    t->RotateAroundAxis(Vector3f::xAxis, kPI / 2);
    // The father's quarter turn about y tells the two spaces apart. About world x, a quarter turn
    // takes y to z. Had the axis been read in the father's space, it would be -z in the world and
    // y would end at x instead.
    ExpectNear(t->TransformDirection(Vector3f::yAxis), Vector3f::zAxis);

    // A quaternion of length zero cannot be normalized. Both setters used here must fall back to
    // the identity instead of storing zeros or the result of a division by zero.
    t->SetRotation(Quaternionf(0, 0, 0, 0));
    EXPECT_TRUE(CompareApproximately(t->GetLocalRotation(), Quaternionf::identity));
    t->SetLocalRotationSafe(Quaternionf(0, 0, 0, 0));
    EXPECT_TRUE(CompareApproximately(t->GetLocalRotation(), Quaternionf::identity));

    father->SetLocalRotation(Quaternionf::identity);
    t->SetLocalTRS(Vector3f::zero, Quaternionf::identity, Vector3f(2, 0, 1));
    // The inverse divides by the scale, but a zero component yields 0 rather than infinity: (4 /
    // 2, 0, 6 / 1) = (2, 0, 6). The father was reset to the identity above so that the scale alone
    // decides the result.
    ExpectNear(t->InverseTransformPoint(Vector3f(4, 5, 6)), Vector3f(2, 0, 6));
}

TEST_F(TransformTest, MovingAFatherInvalidatesEveryCachedMatrixBelow)
{
    Transform* root = Make("Root");
    Transform* a = Make("A", root);
    Transform* b = Make("B", a);
    b->SetLocalPosition(Vector3f(0, 0, 1));
    // This first query fills the cached matrix of B. Without it the checks below could pass even
    // if moving a father invalidated nothing.
    EXPECT_FLOAT_EQ(b->GetLocalToWorldMatrix().GetPosition().z, 1.0f);
    root->SetLocalPosition(Vector3f(10, 0, 0));
    ExpectNear(b->GetLocalToWorldMatrix().GetPosition(), Vector3f(10, 0, 1));
    a->SetLocalScale(Vector3f(1, 1, 3));
    ExpectNear(b->GetLocalToWorldMatrix().GetPosition(), Vector3f(10, 0, 3));

    // The silent setter keeps the cache (the physics step writes again with
    // notification afterwards).
    root->SetPositionAndRotationSilently(Vector3f(20, 0, 0), Quaternionf::identity);
    ExpectNear(b->GetLocalToWorldMatrix().GetPosition(), Vector3f(10, 0, 3));
    // GetPosition works from the local values up the chain, so it sees the silent move at once,
    // while the cached matrix still gives x = 10. Sending the change from the root is what makes
    // the matrices below be computed again.
    ExpectNear(b->GetPosition(), Vector3f(20, 0, 3));
    root->SendTransformChanged(kPositionChanged);
    ExpectNear(b->GetLocalToWorldMatrix().GetPosition(), Vector3f(20, 0, 3));
}

TEST_F(TransformTest, FindChildByPath)
{
    // Both children named "a" sit under the root, but "b" hangs below the second one and the empty
    // name below the first. That arrangement lets the cases show that a lookup commits to the
    // first match of a segment and does not go back.
    Transform* root = Make("Root");
    Transform* a1 = Make("a", root);
    Transform* a2 = Make("a", root);
    Transform* b = Make("b", a2);
    Transform* empty = Make("", a1);
    Transform* c = Make("c", root);
    struct Case
    {
        Transform* from;
        const char* path;
        Transform* expected;
    } cases[] = {
        {root, "a", a1},                              // first of equal names
        {root, "c", c},       {root, "a/b", nullptr}, // the first "a" decides, the second is not tried
        {root, "a/", empty},                          // a child with an empty name
        {b, "..", a2},        {root, "..", nullptr},  // a root has no father
        {b, "../..", root},   {b, "../../c", c},      {a1, "../c", c},
        {root, "/Root/c", c}, {c, "/Root", root},     {root, "d", nullptr},
        {root, "", nullptr},  {root, "..x", nullptr}, // not a step up: a segment named "..x"
    };
    for (const Case& cs : cases)
        EXPECT_EQ(cs.from->FindChildByPath(cs.path), cs.expected) << cs.path;
}

TEST_F(TransformTest, FindChildByPathStopsAfter2000NestedSteps)
{
    Transform* root = Make("Root");
    Transform* t = root;
    // Builds one level more than the longest path that may be followed, so the last lookup fails
    // because of the step limit and not because a transform is missing.
    for (int i = 0; i < 2001; ++i)
        t = Make("n", t);
    std::string path;
    for (int i = 0; i < 2000; ++i)
        path += "n/";
    // The trailing slash has to go, since it would ask for one more child, one with an empty name.
    // The path then has exactly 2000 segments, and adding "/n" makes 2001.
    path.pop_back();
    EXPECT_NE(root->FindChildByPath(path.c_str()), nullptr);
    path += "/n";
    EXPECT_EQ(root->FindChildByPath(path.c_str()), nullptr);
}

TEST_F(TransformTest, FindTransformByAbsolutePath)
{
    // The name "Cube" is used twice, once for a root and once below Holder. A plain "Cube" finds
    // the root while neither is tagged, which is the baseline for the tag checks that follow.
    Transform* cube = Make("Cube");
    Transform* holder = Make("Holder");
    Transform* nested = Make("Cube", holder);
    Transform* arm = Make("Arm", holder);
    Transform* hand = Make("Hand", arm);
    struct Case
    {
        const char* path;
        Transform* expected;
    } cases[] = {
        {"/Cube", cube},
        {"Cube", cube},
        {"Cubes", nullptr},
        {"/Arm", nullptr}, // only roots for an absolute path
        {"Arm", arm},      // without the slash a child matches too
        {"/Holder/Arm/Hand", hand},
        {"Holder/Cube", nested},
        {"/", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindTransformByAbsolutePath(c.path), c.expected) << c.path;

    // Tagged game objects are searched first; inactive ones not at all.
    nested->GetGameObject().SetTag(1);
    // The tag moves the nested cube ahead of the root one. Deactivating it then takes it out of
    // the search, and the result falls back to the root cube.
    EXPECT_EQ(FindTransformByAbsolutePath("Cube"), nested);
    nested->GetGameObject().Deactivate(kDeactivateOrdinary);
    EXPECT_EQ(FindTransformByAbsolutePath("Cube"), cube);
    hand->GetGameObject().Deactivate(kDeactivateOrdinary);
    EXPECT_EQ(FindTransformByAbsolutePath("/Holder/Arm/Hand"), nullptr);
}

TEST_F(TransformTest, HierarchyQueries)
{
    Transform* root = Make("Root");
    Transform* a = Make("A", root);
    Transform* b = Make("B", a);
    Transform* other = Make("Other");
    EXPECT_EQ(b->GetHierarchyDepth(), 2);
    EXPECT_TRUE(b->IsChildOrSameTransform(*root));
    EXPECT_TRUE(b->IsChildOrSameTransform(*b));
    EXPECT_FALSE(root->IsChildOrSameTransform(*b));
    EXPECT_FALSE(b->IsChildOrSameTransform(*other));
    // FindChild gives the index in the list of direct children, or -1. B is a grandchild of the
    // root and is therefore not found.
    EXPECT_EQ(root->FindChild(a), 0);
    EXPECT_EQ(root->FindChild(b), -1);
    // No loops.
    EXPECT_FALSE(root->SetParentInternal(b));
    EXPECT_EQ(root->GetParent(), nullptr);
    EXPECT_EQ(errors.size(), 1u);
}

TEST_F(TransformTest, RepairAfterLoading)
{
    Transform* t = Make("T");
    Transform* father = Make("Father");
    Transform* child = Make("Child", father);
    Transform* stranger = Make("Stranger");

    // Broken values and links as a damaged file would leave them.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Values that are not finite are repaired one component at a time and the others are kept:
    // (nan, 1, inf) becomes (0, 1, 0) and (-inf, 2, 2) becomes (0, 2, 2). The zero put into the
    // scale also changes the type, to 12.
    t->SetLocalTRS(Vector3f(nan, 1, inf), Quaternionf::identity, Vector3f(-inf, 2, 2));
    // The link to the father decides and the lists of children follow it. T names Father, so the
    // repair appends T to Father's list at index 1, behind Child. Child names Father as well, so T
    // and Stranger have to drop their entries for it.
    t->GetFatherInternal() = CachedPPtr<Transform>(father);           // father does not list it yet
    t->GetChildrenInternal().push_back(CachedPPtr<Transform>(child)); // child names another father
    t->GetChildrenInternal().push_back(CachedPPtr<Transform>::FromInstanceID(-999998)); // missing
    Transform::TransformComList& strangerList = stranger->GetChildrenInternal();
    strangerList.push_back(CachedPPtr<Transform>(child));

    t->CheckConsistency();
    Forget(t); // now below father
    ExpectNear(t->GetLocalPosition(), Vector3f(0, 1, 0));
    ExpectNear(t->GetLocalScale(), Vector3f(0, 2, 2));
    EXPECT_EQ(t->GetLocalTransformType(), 12);
    EXPECT_EQ(father->FindChild(t), 1);
    EXPECT_EQ(t->GetChildrenCount(), 0);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].message, "CheckConsistency: Transform child has another parent");
    // A child with another parent is reported on the child itself. A child that cannot be loaded
    // leaves no object to point at, so that error carries the ID of the transform being repaired.
    EXPECT_EQ(errors[0].context, child->GetInstanceID());
    EXPECT_EQ(errors[1].message, "CheckConsistency: Transform child can't be loaded");
    EXPECT_EQ(errors[1].context, t->GetInstanceID());

    stranger->CheckConsistency();
    EXPECT_EQ(stranger->GetChildrenCount(), 0);
    EXPECT_EQ(father->GetChildrenCount(), 2);

    // A zero rotation becomes the identity.
    t->SetLocalRotation(Quaternionf(0, 0, 0, 0));
    t->CheckConsistency();
    EXPECT_TRUE(CompareApproximately(t->GetLocalRotation(), Quaternionf::identity));
}

TEST_F(TransformTest, RepairCutsAFatherLoop)
{
    Transform* a = Make("A");
    Transform* b = Make("B", a);
    // Data that makes A the child of B as well.
    a->GetFatherInternal() = CachedPPtr<Transform>(b);
    b->GetChildrenInternal().push_back(CachedPPtr<Transform>(a));
    a->CheckConsistency();
    // The loop is opened at the transform being repaired: A loses its father and B loses its entry
    // for A, while B stays below A. A is a root again, so the fixture can delete it as usual.
    EXPECT_EQ(a->GetParent(), nullptr);
    EXPECT_EQ(b->GetChildrenCount(), 0);
    EXPECT_EQ(a->GetHierarchyDepth(), 0);
    EXPECT_EQ(errors.size(), 1u);
    (void)b;
}

// Links set by hand into a loop, as a damaged file leaves them until its
// transforms are repaired: A below C below B below A, and C lists A. Every
// walk up or down the hierarchy ends.
TEST_F(TransformTest, EveryWalkThroughALoopEnds)
{
    Transform* a = Make("A", nullptr, true);
    Transform* b = Make("B", a, true);
    Transform* c = Make("C", b, true);
    Transform* other = Make("Other");
    a->GetFatherInternal() = CachedPPtr<Transform>(c);
    c->GetChildrenInternal().push_back(CachedPPtr<Transform>(a));
    gMasks.clear();

    const Vector3f point(1, 2, 3);
    Vector3f position;
    Quaternionf rotation;
    Matrix4x4f matrix;
    float uniformScale = 0.0f;
    // Each entry starts one kind of walk inside the loop. The results are mostly ignored, because
    // inside a loop no position or matrix is the right one; the test asks that the call returns.
    // The lambdas write into the locals above by reference, so they must not outlive this test.
    const std::pair<const char*, std::function<void()>> walks[] = {
        {"GetPosition", [&] { a->GetPosition(); }},
        {"GetRotation", [&] { a->GetRotation(); }},
        {"GetPositionAndRotation", [&] { a->GetPositionAndRotation(position, rotation); }},
        {"TransformPoint", [&] { a->TransformPoint(point); }},
        {"InverseTransformPoint", [&] { a->InverseTransformPoint(point); }},
        {"InverseTransformDirection", [&] { a->InverseTransformDirection(point); }},
        {"CalculateTransformMatrix", [&] { a->CalculateTransformMatrix(matrix); }},
        {"GetMatrixWithUniformScale", [&] { a->GetMatrixWithUniformScale(matrix, uniformScale); }},
        {"GetPositionAndRotationWithType", [&] { a->GetPositionAndRotationWithType(matrix); }},
        {"GetNonUniformScaleMatrix", [&] { a->GetNonUniformScaleMatrix(matrix); }},
        {"GetWorldScaleLossy", [&] { a->GetWorldScaleLossy(); }},
        {"GetHierarchyDepth", [&] { EXPECT_LE(a->GetHierarchyDepth(), Transform::GetInstanceCount()); }},
        {"IsChildOrSameTransform", [&] { EXPECT_FALSE(a->IsChildOrSameTransform(*other)); }},
        {"SetPositionAndRotation", [&] { a->SetPositionAndRotation(point, Quaternionf::identity); }},
        {"SendTransformChanged", [&] { b->SetLocalScale(Vector3f(2, 2, 2)); }},
        {"BroadcastMessageAny", [&] { c->BroadcastMessageAny(kOnTransformChanged, MessageData::Int(0)); }},
        {"Awaken", [&] { a->Awaken(kAwakenFromCode); }},
    };
    for (const auto& [name, walk] : walks)
    {
        SCOPED_TRACE(name);
        walk();
    }
    // Each message walk reached each transform of the loop at least once.
    EXPECT_GE(gMasks.size(), 9u);
    // Four of the walks send messages: both setters, the broadcast and the awakening. The bound
    // allows each of them as many messages as there are transforms, so a walk may go round the
    // loop more than once but not without limit.
    EXPECT_LE(gMasks.size(), 4u * static_cast<size_t>(Transform::GetInstanceCount()));

    // Opens the loop from both sides so that TearDown finds an ordinary chain below A.
    a->GetFatherInternal() = CachedPPtr<Transform>();
    c->GetChildrenInternal().pop_back();
}

TEST_F(TransformTest, FindChildLoadsNothing)
{
    // A child entry of a file object that is not in memory, before one that
    // is: the lookup compares IDs and loads neither.
    Transform* root = Make("Root");
    Transform* loaded = Make("Loaded", root);
    Transform* other = Make("Other");
    root->GetChildrenInternal().insert(root->GetChildrenInternal().begin(),
                                       CachedPPtr<Transform>::FromInstanceID(4242));
    {
        RecordingLoader loader;
        // The entry put in front moves Loaded from index 0 to index 1, so the search has to pass
        // the missing object before it finds its match.
        EXPECT_EQ(root->FindChild(loaded), 1);
        EXPECT_EQ(root->FindChild(other), -1);
        EXPECT_EQ(root->FindChild(nullptr), -1);
        // googletest evaluates the streamed message only when the check fails, so front() is not
        // called on an empty list.
        EXPECT_TRUE(loader.loads.empty()) << "the lookup asked to load instance ID " << loader.loads.front();
    }
    root->GetChildrenInternal().erase(root->GetChildrenInternal().begin());
}

namespace
{
// Stands in for the persistent manager: file transforms that load as a walk
// reaches them, a chain of fathers each one unit up x from its child. Link k
// loads with link k + 1 as its father, still on file.
class FatherChainLoader : public RecordingLoader
{
public:
    static constexpr int kFirstID = 1 << 20; // file objects' IDs are positive, all are even

    explicit FatherChainLoader(int links) : m_Links(links) {}
    ~FatherChainLoader() override
    {
        // The father links are cut on the whole chain before anything is deleted, so no deletion
        // meets a link to a transform that is already gone.
        for (Transform* t : loaded)
            t->GetFatherInternal() = CachedPPtr<Transform>();
        for (Transform* t : loaded)
            DeleteObject(t->GetGameObjectPtr());
    }

    Object* LoadObject(int instanceID) override
    {
        RecordingLoader::LoadObject(instanceID);
        // IDs run in steps of two: link 0 has kFirstID, link 3 has kFirstID + 6, and (6 / 2) gives
        // 3 again. A link is created only when it is the next one, so a request out of order, a
        // repeated one or a foreign ID returns null.
        const int link = (instanceID - kFirstID) / 2;
        if (link < 0 || link >= m_Links || link != static_cast<int>(loaded.size()))
            return nullptr;
        Transform* t = CreateGameObject("Link " + std::to_string(link), {ClassID_Transform})
                           ->QueryComponent<Transform>();
        t->SetLocalPosition(Vector3f(1, 0, 0));
        // The top link keeps an empty father, which is where the walk ends.
        if (link + 1 < m_Links)
            t->GetFatherInternal() = CachedPPtr<Transform>::FromInstanceID(kFirstID + 2 * (link + 1));
        loaded.push_back(t);
        return t;
    }

    std::vector<Transform*> loaded;

private:
    int m_Links;
};
} // namespace

// A transform whose fathers are still on file: each walk up loads them as it
// reaches them, more than there were transforms when it began, and still
// goes up the whole chain.
TEST_F(TransformTest, AWalkUpGoesThroughTheFathersItLoads)
{
    Transform* other = Make("Other");
    const struct
    {
        const char* walk;
        std::function<void(Transform& leaf, int links)> walkAndCheck;
    } walks[] = {
        {"GetPosition", [](Transform& leaf, int links)
         { EXPECT_FLOAT_EQ(leaf.GetPosition().x, static_cast<float>(links)); }},
        {"TransformPoint", [](Transform& leaf, int links)
         { EXPECT_FLOAT_EQ(leaf.TransformPoint(Vector3f(0, 0, 0)).x, static_cast<float>(links)); }},
        {"GetHierarchyDepth", [](Transform& leaf, int links) { EXPECT_EQ(leaf.GetHierarchyDepth(), links); }},
        {"CalculateTransformMatrix",
         [](Transform& leaf, int links)
         {
             Matrix4x4f matrix;
             leaf.CalculateTransformMatrix(matrix);
             EXPECT_FLOAT_EQ(matrix.GetPosition().x, static_cast<float>(links));
         }},
        {"IsChildOrSameTransform",
         [other](Transform& leaf, int) { EXPECT_FALSE(leaf.IsChildOrSameTransform(*other)); }},
    };
    for (const auto& [name, walkAndCheck] : walks)
    {
        SCOPED_TRACE(name);
        Transform* leaf = Make("Leaf");
        // The chain is longer than the number of transforms alive at the start. With 6 alive it
        // has 10 links, so a walk that took its limit from the count at the beginning would stop
        // too early and report a position or depth that is too small.
        const int links = Transform::GetInstanceCount() + 4;
        leaf->GetFatherInternal() = CachedPPtr<Transform>::FromInstanceID(FatherChainLoader::kFirstID);
        FatherChainLoader loader(links);
        walkAndCheck(*leaf, links);
        EXPECT_EQ(static_cast<int>(loader.loaded.size()), links) << "fathers loaded";
        // Cuts the leaf loose while the loader still exists. The loader's destructor runs at the
        // end of this round and deletes the fathers, and the leaf must not refer to them when
        // TearDown deletes it.
        leaf->GetFatherInternal() = CachedPPtr<Transform>();
    }
}

TEST_F(TransformTest, DestroyingARootDestroysItsDescendantsLastChildFirst)
{
    NotificationManager* notifications = CreateObjectFromCode<NotificationManager>();
    SetManagerPtrInTable(kManagerNotificationManager, notifications);
    // A lambda without captures can use this map because it is static. The names are stored by
    // instance ID beforehand, so the callback needs nothing but the ID of its target.
    static std::map<int, std::string> s_Names;
    Transform* root = Make("Root");
    Transform* a = Make("A", root);
    Transform* a1 = Make("A1", a);
    Transform* b = Make("B", root);
    Transform* b1 = Make("B1", b);
    Transform* b2 = Make("B2", b);
    for (Transform* t : {root, a, a1, b, b1, b2})
    {
        s_Names[t->GetInstanceID()] = t->GetGameObject().GetName();
        notifications->AddNotification(
            kOnDestroyedComponent,
            [](Object* target, void*) { gDestroyed.push_back(s_Names[target->GetInstanceID()]); }, nullptr,
            t);
    }
    Forget(root);
    DeleteObject(root->GetGameObjectPtr());
    // Children go before their father and the last child goes first: B2 and B1 before B, then A1
    // before A, and the root at the end.
    EXPECT_EQ(gDestroyed, (std::vector<std::string>{"B2", "B1", "B", "A1", "A", "Root"}));
    DeleteObject(notifications);
}

TEST_F(TransformTest, DestroyingAHierarchyOfAnyDepthNeedsNoDeepStack)
{
    // A chain far deeper than a recursive destruction could take on the
    // stack (a scene file may hold one). Linked directly: the checks of
    // SetParentInternal walk the chain.
    constexpr int kDepth = 100000;
    Transform* root = Make("Root");
    Transform* father = root;
    // Holds IDs and not pointers, because the objects are looked up again after their destruction,
    // when pointers would dangle.
    std::vector<int> gameObjects;
    for (int i = 0; i < kDepth; ++i)
    {
        Transform* child = CreateGameObject("n", {ClassID_Transform})->QueryComponent<Transform>();
        // Both directions are set, as the destruction goes down through the lists of children.
        // Walking up from each new child would add up to about 100000 * 100000 / 2 = 5 billion
        // steps.
        child->GetFatherInternal() = CachedPPtr<Transform>(father);
        father->GetChildrenInternal().push_back(CachedPPtr<Transform>(child));
        gameObjects.push_back(child->GetGameObjectPtr()->GetInstanceID());
        father = child;
    }
    Forget(root);
    DeleteObject(root->GetGameObjectPtr());
    EXPECT_EQ(Object::FindByInstanceID(gameObjects.front()), nullptr);
    EXPECT_EQ(Object::FindByInstanceID(gameObjects.back()), nullptr);
    EXPECT_EQ(std::count_if(gameObjects.begin(), gameObjects.end(),
                            [](int id) { return Object::FindByInstanceID(id) != nullptr; }),
              0);
}

TEST_F(TransformTest, DestroyingAChildLeavesItsFathersList)
{
    Transform* root = Make("Root");
    Transform* a = Make("A", root);
    Transform* b = Make("B", root);
    Transform* c = Make("C", root);
    DeleteObject(b->GetGameObjectPtr());
    ASSERT_EQ(root->GetChildrenCount(), 2);
    // The gap closes and the order of the remaining children is kept, so C moves from index 2 to
    // index 1.
    EXPECT_EQ(root->GetChild(0), a);
    EXPECT_EQ(root->GetChild(1), c);
    EXPECT_TRUE(root->IsDirty());
}

TEST_F(TransformTest, DestructionEndsWhenAChildHasNoGameObject)
{
    Transform* root = Make("Root");
    // Created without a game object, and therefore not in the fixture's list. Once it is attached
    // to the root, its destruction depends on the root's.
    Transform* loose = static_cast<Transform*>(CreateObjectFromCode(ClassID_Transform));
    Transform* below = Make("Below", loose);
    const int belowGameObject = below->GetGameObjectPtr()->GetInstanceID();
    loose->SetParentInternal(root);
    // Children are destroyed from the last to the first, so with this one behind it the loose
    // transform is reached in the middle of the work and not at its start.
    Make("Last", root);
    Forget(root);
    DeleteObject(root->GetGameObjectPtr());
    // The game-object-less child went too, and took its own children along.
    EXPECT_EQ(Object::FindByInstanceID(belowGameObject), nullptr);
}

TEST_F(TransformTest, DestructionLoadsNothing)
{
    // A run-time root that names objects of a file that are not in memory:
    // a child and its own father. Only what is in memory goes.
    Transform* root = Make("Root");
    Transform* kept = Make("Kept", root);
    // One missing entry goes in front of Kept and another behind it, so the destruction meets both
    // an absent child before the one in memory and an absent child after it.
    root->GetChildrenInternal().insert(root->GetChildrenInternal().begin(),
                                       CachedPPtr<Transform>::FromInstanceID(4242));
    root->GetChildrenInternal().push_back(CachedPPtr<Transform>::FromInstanceID(4246));
    root->GetFatherInternal() = CachedPPtr<Transform>::FromInstanceID(4244);
    const int keptGameObject = kept->GetGameObjectPtr()->GetInstanceID();
    Forget(root);

    // Created before the deletion so that it sees load requests made during the destruction.
    RecordingLoader loader;
    DeleteObject(root->GetGameObjectPtr());
    EXPECT_TRUE(loader.loads.empty()) << "the destruction asked to load instance ID " << loader.loads.front();
    EXPECT_EQ(Object::FindByInstanceID(keptGameObject), nullptr);
}

TEST_F(TransformTest, WrittenAndReadBack)
{
    Transform* father = Make("Father");
    Transform* t = Make("T", father);
    Transform* child = Make("Child", t);
    t->SetLocalTRS(Vector3f(1, 2, 3), EulerToQuaternion(0.1f, 0.2f, 0.3f), Vector3f(2, 2, 2));

    BlockMemoryCacher memory(&GetQueltDefaultAllocator());
    BinaryWriteTransfer writer;
    writer.SetupWrite(memory, 0);
    t->TransferWrite(writer);
    const int size = writer.CompleteWriting();
    // game object, rotation, position, scale, one child, father
    EXPECT_EQ(size, 8 + 16 + 12 + 12 + 4 + 8 + 8);

    Transform* copy =
        static_cast<Transform*>(Object::CreateByClassID(ClassID_Transform, 0, nullptr, kCreateObjectDefault));
    BinaryReadTransfer reader;
    reader.SetupRead(memory, 0, size, 0);
    copy->TransferRead(reader);
    EXPECT_FALSE(reader.HasError());
    ExpectNear(copy->GetLocalPosition(), Vector3f(1, 2, 3));
    // The type is not among the bytes counted above, so reading has to derive it from the scale:
    // (2, 2, 2) gives 2.
    EXPECT_EQ(copy->GetLocalTransformType(), 2);
    ASSERT_EQ(copy->GetChildrenCount(), 1);
    EXPECT_EQ(copy->GetChild(0), child);
    EXPECT_EQ(copy->GetParent(), father);
    // Cut the copy's links before destroying it: they belong to T.
    copy->GetChildrenInternal().clear();
    copy->GetFatherInternal() = CachedPPtr<Transform>();
    copy->SetGameObjectInternal(nullptr);
    DeleteObject(copy);
    EXPECT_EQ(t->GetChildrenCount(), 1);
}

TEST_F(TransformTest, ChangeMasksReachTheWholeSubtreeDepthFirst)
{
    Transform* root = Make("root", nullptr, true);
    Transform* a = Make("a", root, true);
    Transform* quiet = Make("quiet", a); // no listener: sends nothing, passes on
    Make("q1", quiet, true);
    Make("a1", a, true);
    Make("b", root, true);
    // The transform that changed gets the mask of the change, and those below get it with bit 1
    // for position added, since a father's turn or scale also moves them: 2 becomes 3, 8 becomes
    // 9, 18 becomes 19, while 3 and 11 already contain it. A setter that changes several values
    // sends one combined message. The cases run on the same hierarchy, one after the other.
    struct Case
    {
        const char* what;
        std::function<void()> change;
        std::vector<std::string> expected;
    } cases[] = {
        {"position",
         [&] { root->SetLocalPosition(Vector3f(1, 0, 0)); },
         {"root:1", "a:1", "q1:1", "a1:1", "b:1"}},
        {"rotation",
         [&] { root->SetLocalRotation(EulerToQuaternion(0.1f, 0, 0)); },
         {"root:2", "a:3", "q1:3", "a1:3", "b:3"}},
        {"scale", [&] { root->SetLocalScale(Vector3f(2, 2, 2)); }, {"root:8", "a:9", "q1:9", "a1:9", "b:9"}},
        {"world position and rotation",
         [&] { root->SetPositionAndRotation(Vector3f(0, 1, 0), Quaternionf::identity); },
         {"root:3", "a:3", "q1:3", "a1:3", "b:3"}},
        {"all three",
         [&] { root->SetLocalTRS(Vector3f::zero, Quaternionf::identity, Vector3f::one); },
         {"root:11", "a:11", "q1:11", "a1:11", "b:11"}},
        {"a middle transform",
         [&] { a->SetRotation(EulerToQuaternion(0, 0.2f, 0)); },
         {"a:2", "q1:3", "a1:3"}},
        {"rotate around", [&] { a->RotateAroundAxis(Vector3f::yAxis, 0.5f); }, {"a:2", "q1:3", "a1:3"}},
        {"an animation's own mask",
         [&] { a->SendTransformChanged(kAnimatedChange | kRotationChanged); },
         {"a:18", "q1:19", "a1:19"}},
        {"silently",
         [&] { root->SetPositionAndRotationSilently(Vector3f(5, 5, 5), Quaternionf::identity); },
         {}},
        {"awakened in code", [&] { a->Awaken(kAwakenFromCode); }, {"a:11", "q1:11", "a1:11"}},
        {"awakened after loading", [&] { a->Awaken(kAwakenLoadedFromFile); }, {}},
    };
    for (const Case& c : cases)
    {
        gMasks.clear();
        c.change();
        EXPECT_EQ(gMasks, c.expected) << c.what;
    }
    // A game object without a listener supports no messages, yet q1 below it was reached in the
    // cases above. The lack of support must therefore skip the sending and not the walk.
    EXPECT_EQ(quiet->GetGameObject().GetSupportedMessages(), 0u);
    EXPECT_EQ(a->GetGameObject().GetSupportedMessages(),
              static_cast<std::uint32_t>(kSupportsTransformChanged));
}

TEST_F(TransformTest, BroadcastReachesEveryGameObjectBelow)
{
    Transform* root = Make("root", nullptr, true);
    Transform* a = Make("a", root);
    Make("a1", a, true);
    Make("b", root, true);
    gMasks.clear();
    // The argument arrives as given, and A, which has no listener, does not keep the broadcast
    // from its child.
    root->BroadcastMessageAny(kOnTransformChanged, MessageData::Int(5));
    EXPECT_EQ(gMasks, (std::vector<std::string>{"root:5", "a1:5", "b:5"}));
}
