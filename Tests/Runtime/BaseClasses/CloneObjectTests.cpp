// Cloning of objects and game-object hierarchies, the remap rules of the
// reference walk, and the strong-reference collection that level changes use.

#include "Runtime/BaseClasses/CloneObject.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Tests/TestSupport/BootFixture.h"
#include "Tests/TestSupport/LogEntryCapture.h"
#include "Tests/TestSupport/ScopedClassRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

namespace
{
class CloneObjectTest : public ::testing::Test
{
protected:
    // The classes of this test and the engine's, in a registry of its own.
    ScopedClassRegistry m_ClassRegistry;

    // Classes are registered before the engine starts. The probe log is cleared last, so a test
    // sees only the events it causes itself.
    void SetUp() override
    {
        RegisterBootFixtureClasses();
        InitializeEngineNoGraphics();
        InitializeEngineGraphics();
        ProbeEvents().clear();
    }
    // gtest calls this before it destroys the fixture's members, so CleanupEngine still runs with
    // m_ClassRegistry in place.
    void TearDown() override { CleanupEngine(); }

    // Both game objects need a Transform, because the parent link is made between transforms. The
    // marker repeats the name so that probe events can be matched to their game object.
    GameObject* Make(const std::string& name, GameObject* father = nullptr)
    {
        GameObject* go = CreateGameObject(name, {ClassID_Transform, ClassID_LevelProbe});
        Probe(go)->m_Marker = name;
        if (father != nullptr)
            TransformOf(go)->SetParentInternal(TransformOf(father));
        return go;
    }
    static Transform* TransformOf(GameObject* go) { return go->QueryComponent<Transform>(); }
    static LevelProbe* Probe(GameObject* go) { return go->QueryComponent<LevelProbe>(); }
    // Accepts null, unlike the two helpers above, which dereference their argument.
    static GameObject* GameObjectOf(Transform* t) { return t != nullptr ? t->GetGameObjectPtr() : nullptr; }

    // A > B > C, with references inside the hierarchy and out of it:
    //   A.link -> C (game object), C.link -> A's transform, B.asset -> an asset,
    //   B.fixed -> A (never redirected), A.asset -> Outside (a scene object)
    void BuildHierarchy()
    {
        a = Make("A");
        b = Make("B", a);
        c = Make("C", b);
        // Made without a father, so no walk down from A reaches it.
        outside = Make("Outside");
        asset = CreateObjectFromCode<ProbeAsset>();
        asset->SetName("asset");
        Probe(a)->m_Link = PPtr<Object>(c);
        Probe(c)->m_Link = PPtr<Object>(TransformOf(a));
        Probe(b)->m_Asset = PPtr<Object>(asset);
        Probe(b)->m_Fixed = PPtr<Object>(a);
        Probe(a)->m_Asset = PPtr<Object>(outside);
    }

    // These stay null until BuildHierarchy runs; a test that skips it must create what it uses.
    GameObject* a = nullptr;
    GameObject* b = nullptr;
    GameObject* c = nullptr;
    GameObject* outside = nullptr;
    ProbeAsset* asset = nullptr;
};

// Copies A > B > C and checks the three things a clone must get right: new objects linked among
// themselves, references redirected only where the target was copied too, and an unchanged source.
TEST_F(CloneObjectTest, ThreeLevelHierarchyCopyRefersIntoItself)
{
    BuildHierarchy();
    TempRemapTable remap;
    Object* result = CloneObject(a, Vector3f(1, 2, 3), Quaternionf::identity, remap);
    ASSERT_NE(result, nullptr);
    auto* a2 = dynamic_object_cast<GameObject>(result);
    ASSERT_NE(a2, nullptr);
    EXPECT_NE(a2, a);
    EXPECT_STREQ(a2->GetName(), "A(Clone)");

    // Three game objects, each with a transform and a probe.
    EXPECT_EQ(remap.size(), 9u);
    // The table pairs each source's instance ID with its copy's and is ordered by source ID.
    // RemapRulesByFlagsAndOptions sorts its hand-made table in the same way before a functor reads
    // it.
    EXPECT_TRUE(std::is_sorted(remap.begin(), remap.end()));

    Transform* t2 = TransformOf(a2);
    ASSERT_NE(t2, nullptr);
    EXPECT_EQ(t2->GetParent(), nullptr) << "the copied root stands at the root of the scene";
    ASSERT_EQ(t2->GetChildrenCount(), 1);
    GameObject* b2 = GameObjectOf(t2->GetChild(0));
    ASSERT_NE(b2, nullptr);
    EXPECT_NE(b2, b);
    EXPECT_STREQ(b2->GetName(), "B") << "only the returned copy carries the suffix";
    ASSERT_EQ(TransformOf(b2)->GetChildrenCount(), 1);
    GameObject* c2 = GameObjectOf(TransformOf(b2)->GetChild(0));
    ASSERT_NE(c2, nullptr);
    EXPECT_NE(c2, c);
    EXPECT_EQ(TransformOf(b2)->GetParent(), t2);
    EXPECT_EQ(TransformOf(c2)->GetParent(), TransformOf(b2));

    // Every component's game object is its copy.
    for (GameObject* copy : {a2, b2, c2})
        for (int i = 0; i < copy->GetComponentCount(); ++i)
            EXPECT_EQ(copy->GetComponentPtrAtIndex(i)->GetGameObjectPtr(), copy);

    // Internal references point into the copy; outside ones stay.
    EXPECT_EQ(Probe(a2)->m_Link.GetInstanceID(), c2->GetInstanceID());
    // Components have table entries of their own, so a link to A's transform lands on the copied
    // transform and not on the copied game object.
    EXPECT_EQ(Probe(c2)->m_Link.GetInstanceID(), t2->GetInstanceID());
    // Outside is a scene object but was not copied. With no table entry for it, the copy shares
    // the reference with the source.
    EXPECT_EQ(Probe(a2)->m_Asset.GetInstanceID(), outside->GetInstanceID());
    EXPECT_EQ(Probe(b2)->m_Asset.GetInstanceID(), asset->GetInstanceID());
    // A does have an entry in the table, so only the field's own flag keeps this reference from
    // moving to a2.
    EXPECT_EQ(Probe(b2)->m_Fixed.GetInstanceID(), a->GetInstanceID())
        << "a never-remapped field keeps the source";

    // The source is untouched, and the copy is placed.
    EXPECT_STREQ(a->GetName(), "A");
    ASSERT_EQ(TransformOf(a)->GetChildrenCount(), 1);
    EXPECT_EQ(TransformOf(a)->GetChild(0), TransformOf(b));
    EXPECT_EQ(Probe(a)->m_Link.GetInstanceID(), c->GetInstanceID());
    EXPECT_TRUE(CompareApproximately(t2->GetPosition(), Vector3f(1, 2, 3)));
}

// Cloning and awakening are two steps joined by the remap table: the copies exist after
// CloneObject, but no probe reports an awake until the same table is given to AwakeClonedObjects.
TEST_F(CloneObjectTest, CopiesWaitUnawakenedUntilAwakeClonedObjects)
{
    BuildHierarchy();
    ProbeEvents().clear();
    TempRemapTable remap;
    auto* a2 = static_cast<GameObject*>(CloneObject(a, Vector3f(), Quaternionf::identity, remap));
    ASSERT_NE(a2, nullptr);
    EXPECT_TRUE(ProbeEvents().empty());

    AwakeClonedObjects(remap);
    // Game objects and components share a bucket: awakened in table order
    // (by source instance ID), each with the clone mode.
    std::vector<std::string> expected;
    // The expected order is read from the table instead of being written as A, B, C, because it
    // depends on the instance IDs the probes received. The source's marker serves for the copy,
    // which carries the same text.
    for (const auto& entry : remap)
    {
        Object* source = Object::FindByInstanceID(entry.first);
        // Only probes record events, so the entries of game objects and transforms add nothing to
        // the expectation.
        if (source->GetClassID() == ClassID_LevelProbe)
            expected.push_back("awake " + static_cast<LevelProbe*>(source)->m_Marker + " 4");
    }
    EXPECT_EQ(ProbeEvents(), expected);
    EXPECT_TRUE(a2->IsActive());
    EXPECT_EQ(a2->GetObjectFlags(), 0);
}

// Starting from B's probe still copies B with all its components and its child C, yet the result
// returned is the copied probe, matching the type that was passed in.
TEST_F(CloneObjectTest, CloningAComponentCopiesItsHierarchyFromItsGameObjectDown)
{
    BuildHierarchy();
    TempRemapTable remap;
    Object* result = CloneObject(Probe(b), Vector3f(), Quaternionf::identity, remap);
    auto* probe2 = dynamic_object_cast<LevelProbe>(result);
    ASSERT_NE(probe2, nullptr);
    EXPECT_NE(probe2, Probe(b));
    GameObject* b2 = probe2->GetGameObjectPtr();
    ASSERT_NE(b2, nullptr);
    EXPECT_STREQ(b2->GetName(), "B(Clone)") << "a component is named after its game object";
    EXPECT_EQ(TransformOf(b2)->GetParent(), nullptr);
    ASSERT_EQ(TransformOf(b2)->GetChildrenCount(), 1);
    EXPECT_NE(TransformOf(b2)->GetChild(0), TransformOf(c));
    // Two game objects, B and C, with three objects each: the game object, its transform and its
    // probe.
    EXPECT_EQ(remap.size(), 6u) << "the father A is not part of the copy";
    // B's fixed reference to A is outside the set and stays.
    EXPECT_EQ(probe2->m_Fixed.GetInstanceID(), a->GetInstanceID());
}

TEST_F(CloneObjectTest, InactiveChildIsCopiedActive)
{
    BuildHierarchy();
    c->Deactivate(kDeactivateOrdinary);
    TempRemapTable remap;
    // This entry point takes no position or rotation; like CloneObject, it leaves the copies to be
    // awakened by the caller.
    auto* a2 = static_cast<GameObject*>(CloneObjectImpl(a, remap));
    ASSERT_NE(a2, nullptr);
    // Goes down two levels, from the copy of A to the copy of B to the copy of C.
    GameObject* c2 = GameObjectOf(TransformOf(GameObjectOf(TransformOf(a2)->GetChild(0)))->GetChild(0));
    ASSERT_NE(c2, nullptr);
    // Checked before AwakeClonedObjects, so the copy is already marked active by the cloning step,
    // while the source stays inactive.
    EXPECT_TRUE(c2->IsActive());
    EXPECT_FALSE(c->IsActive());
    AwakeClonedObjects(remap);
}

// An asset has no game object or transform, so the table gets a single entry and the position
// passed in has no effect. The suffix is appended to the current name, so copying a copy doubles
// it. A null source gives null.
TEST_F(CloneObjectTest, AssetIsCopiedAloneAndEachCloneAddsTheSuffix)
{
    asset = CreateObjectFromCode<ProbeAsset>();
    asset->SetName("material");
    asset->m_Value = 42;
    TempRemapTable first;
    auto* copy =
        dynamic_object_cast<ProbeAsset>(CloneObject(asset, Vector3f(5, 5, 5), Quaternionf::identity, first));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(first.size(), 1u);
    EXPECT_EQ(copy->m_Value, 42);
    EXPECT_STREQ(copy->GetName(), "material(Clone)");
    TempRemapTable second;
    Object* again = CloneObject(copy, Vector3f(), Quaternionf::identity, second);
    ASSERT_NE(again, nullptr);
    EXPECT_STREQ(again->GetName(), "material(Clone)(Clone)");
    EXPECT_EQ(CloneObject(nullptr, Vector3f(), Quaternionf::identity, second), nullptr);
}

TEST_F(CloneObjectTest, RemapRulesByFlagsAndOptions)
{
    TempRemapTable table = {{10, 110}, {20, 120}, {-30, -130}};
    // Negative IDs sort first, which gives -30, 10, 20. The functor is handed a table in this
    // order.
    std::sort(table.begin(), table.end());
    struct Case
    {
        int id;
        TransferMetaFlags flags;
        int options;
        int expected;
    };
    const Case cases[] = {
        {10, 0, kRemapCloneOptions, 110},                        // in the table
        {-30, 0, kRemapCloneOptions, -130},                      // negative IDs are found too
        {10, kTransferNeverRemap, kRemapCloneOptions, 10},       // never remapped
        {10, kTransferClearOnRemap, kRemapCloneOptions, 0},      // cleared with option 4
        {10, kTransferClearOnRemap, 0, 110},                     // not without it
        {40, kTransferClearOutsideSet, kRemapCloneOptions, 0},   // father outside the set
        {20, kTransferClearOutsideSet, kRemapCloneOptions, 120}, // father inside the set
        {40, 0, kRemapCloneOptions, 40},                         // outside references stay
        {40, 0, kRemapKeepOnlyFileReferences, 0},                // unless only file objects may stay
        {0, 0, kRemapKeepOnlyFileReferences, 0},
    };
    // The loop variable hides the fixture's member of the same name. A new functor is built for
    // each row because the options are fixed at construction, while the flags come with each
    // reference.
    for (const Case& c : cases)
    {
        RemapFunctorVectorMap functor(table, c.options);
        EXPECT_EQ(functor.VisitReference(c.id, c.flags), c.expected)
            << "id " << c.id << " flags " << c.flags << " options " << c.options;
    }
}

// Nine IDs are expected from A: three game objects with a transform and a probe each. B's asset
// and A's reference to Outside must not appear.
TEST_F(CloneObjectTest, StrongReferencesFollowComponentsAndChildrenOnly)
{
    BuildHierarchy();
    std::set<int> fromRoot;
    CollectStrongReferences(*a, fromRoot);
    std::set<int> expected;
    for (GameObject* go : {a, b, c})
    {
        expected.insert(go->GetInstanceID());
        expected.insert(TransformOf(go)->GetInstanceID());
        expected.insert(Probe(go)->GetInstanceID());
    }
    EXPECT_EQ(fromRoot, expected) << "assets, outside objects and plain links are not collected";

    std::set<int> fromChild;
    // Starting at a component leads to its game object and from there to its siblings. C's link to
    // A's transform is not followed either, or A's IDs would show up here.
    CollectStrongReferences(*Probe(c), fromChild);
    EXPECT_EQ(fromChild,
              (std::set<int>{c->GetInstanceID(), TransformOf(c)->GetInstanceID(), Probe(c)->GetInstanceID()}))
        << "the father is not followed";
}
} // namespace
