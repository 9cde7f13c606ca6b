/*
 * Checks how a renderer moves between the dirty list, the scene and a camera's visible list, and
 * what it carries along: layer, bounds, scale, lightmap index, subsets, batch root, serialized
 * fields and an attached animation. A typical test makes a renderer, runs the dirty pass to bring
 * it into the scene, culls to give it a record, changes something and then reads the node, the
 * record or the message log. Leaving the scene takes effect at once, while entering waits for the
 * dirty pass, so the order of these calls matters throughout.
 */
#include "RendererTestFixture.h"

#include "Runtime/Camera/RendererAnimationServices.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Serialize/TypeTreeTransfer.h"
#include "Tests/TestSupport/LogEntryCapture.h"

namespace
{
bool InScene(Renderer* r)
{
    return r->IsInScene();
}
} // namespace

// ---------------------------------------------------------------------------
// Membership in the scene

TEST_F(RendererTest, EntersOnlyAtTheDirtyPass)
{
    TestRenderer* r = MakeRenderer("A", Vector3f(0, 0, -5));
    EXPECT_FALSE(InScene(r)) << "not during its awake";
    EXPECT_TRUE(r->IsInDirtyList());
    Renderer::UpdateAllDirtyRenderers();
    EXPECT_TRUE(InScene(r));
    EXPECT_FALSE(r->IsInDirtyList());
    EXPECT_EQ(scene->GetDynamicNodeCount(), 1u);
    // The second value is an extent, not a size: the unit local bounds moved to z = -5 reach from
    // -6 to -4 in depth.
    EXPECT_EQ(r->GetSceneNode().worldAABB, AABB(Vector3f(0, 0, -5), Vector3f(1, 1, 1)));
}

TEST_F(RendererTest, MembershipTransitions)
{
    // Each step from a renderer that is in the scene and holds a record.
    struct Case
    {
        const char* name;
        std::function<void(TestRenderer*)> step;
        bool inSceneAfter;
        bool inSceneAfterDirtyPass;
        Log messages;
    };
    // Disabling and enabling again is the case that tells the two columns apart: the renderer
    // leaves at once but is back only after the dirty pass, and by then its old record is gone.
    // Enabling a renderer that is already enabled must change nothing.
    const Case cases[] = {
        {"disabled", [](TestRenderer* r) { r->SetEnabled(false); }, false, false, {"-A"}},
        {"visible false", [](TestRenderer* r) { r->SetVisible(false); }, false, false, {"-A"}},
        {"game object deactivated",
         [](TestRenderer* r) { r->GetGameObject().Deactivate(kDeactivateOrdinary); },
         false,
         false,
         {"-A"}},
        {"disabled and enabled again",
         [](TestRenderer* r)
         {
             r->SetEnabled(false);
             r->SetEnabled(true);
         },
         false,
         true,
         {"-A"}},
        {"enabled while in the scene", [](TestRenderer* r) { r->SetEnabled(true); }, true, true, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestRenderer* r = MakeSeenRenderer("A", Vector3f(0, 0, -5));
        c.step(r);
        EXPECT_EQ(InScene(r), c.inSceneAfter);
        EXPECT_EQ(TakeLog(), c.messages) << "exactly one became-invisible call when the record goes";
        Renderer::UpdateAllDirtyRenderers();
        EXPECT_EQ(InScene(r), c.inSceneAfterDirtyPass);
        // The released record brings no second message.
        scene->ReleaseCullRecords(5);
        Log expectedAfterRelease;
        // A renderer that stayed in the scene still has its record from frame 1. By frame 5 it
        // counts as unseen, so the release sends its first "-A"; the other cases sent theirs on
        // leaving.
        if (c.inSceneAfter)
            expectedAfterRelease.push_back("-A");
        EXPECT_EQ(TakeLog(), expectedAfterRelease);
        // Deleted in each round, so that the next MakeSeenRenderer finds a single renderer coming
        // into view.
        DeleteObject(&r->GetGameObject());
    }
}

TEST_F(RendererTest, LayerChangesReachTheSceneNode)
{
    TestRenderer* r = MakeRenderer("A", Vector3f(0, 0, -5), 2);
    Renderer::UpdateAllDirtyRenderers();
    EXPECT_EQ(r->GetSceneNode().layer, 2);

    // In the scene: at once.
    SetLayer(r, 7);
    EXPECT_EQ(r->GetSceneNode().layer, 7);
    // The mask has one bit for each layer: bit 2 was the old layer and must no longer match, bit 7
    // is the new one.
    Cull(culler, visible, 1, 1u << 2);
    EXPECT_TRUE(visible.empty()) << "out of the mask's layers";
    Cull(culler, visible, 1, 1u << 7);
    EXPECT_EQ(Names(visible), std::vector<std::string>({"A"}));

    // Disabled: when it enters the scene again.
    r->SetEnabled(false);
    SetLayer(r, 9);
    // The node keeps the stale 7 while the renderer is out of the scene; 9 is picked up on its
    // return.
    EXPECT_EQ(r->GetSceneNode().layer, 7);
    r->SetEnabled(true);
    Renderer::UpdateAllDirtyRenderers();
    EXPECT_EQ(r->GetSceneNode().layer, 9);
    TakeLog();
}

TEST_F(RendererTest, BoundsFollowTheTransformAtOnce)
{
    TestRenderer* r = MakeSeenRenderer("A", Vector3f(0, 0, -5));
    // This pointer is used across the next cull, which must refresh the same record in place
    // instead of making another.
    CullRecord* record = visible.at(0);

    TransformOf(r).SetPosition(Vector3f(3, 0, -8));
    EXPECT_EQ(r->GetSceneNode().worldAABB.m_Center, Vector3f(3, 0, -8))
        << "without waiting for the dirty pass";
    // Comparing with the whole mask requires each refresh bit to be set, not just one of them. The
    // next cull does the refresh and clears the bits.
    EXPECT_EQ(record->flags & kCullRecordRefreshAll, kCullRecordRefreshAll);
    Cull(culler, visible, 1);
    EXPECT_EQ(record->flags & kCullRecordRefreshAll, 0);
    EXPECT_EQ(record->worldMatrix.GetPosition(), Vector3f(3, 0, -8));

    // While disabled the change waits for the renderer's return.
    r->SetEnabled(false);
    TransformOf(r).SetPosition(Vector3f(1, 1, -1));
    r->SetEnabled(true);
    Renderer::UpdateAllDirtyRenderers();
    EXPECT_EQ(r->GetSceneNode().worldAABB.m_Center, Vector3f(1, 1, -1));
    TakeLog();
}

TEST_F(RendererTest, CullRecordCarriesUniformScaleAndScaledBounds)
{
    struct Case
    {
        Vector3f scale;
        float invScale;
        int transformType;
        Vector3f boundsExtent; // local bounds with the non-uniform part
    };
    // A uniform scale goes into invScale, 1 / 2 = 0.5, and leaves the local bounds alone. A
    // non-uniform one keeps invScale at 1 and is multiplied into the bounds instead: extents of 1
    // under (1, 2, 3) become (1, 2, 3).
    const Case cases[] = {
        {{1, 1, 1}, 1.0f, kNoScaleTransform, {1, 1, 1}},
        {{2, 2, 2}, 0.5f, kUniformScaleTransform, {1, 1, 1}},
        {{1, 2, 3}, 1.0f, kNonUniformScaleTransform, {1, 2, 3}},
    };
    for (const Case& c : cases)
    {
        TestRenderer* r = MakeRenderer("A", Vector3f(0, 0, -50));
        TransformOf(r).SetLocalScale(c.scale);
        CullRecord record;
        // The record is filled directly, with no dirty pass or cull, so the renderer need not be
        // in the scene.
        r->UpdateCullRecord(record, kCullRecordRefreshAll);
        EXPECT_FLOAT_EQ(record.invScale, c.invScale);
        // Just the low three bits are compared; the rest of transformType is left out of this
        // test.
        EXPECT_EQ(record.transformType & 7, c.transformType);
        EXPECT_TRUE(CompareApproximately(record.localAABB, AABB(Vector3f(0, 0, 0), c.boundsExtent)));
        DeleteObject(&r->GetGameObject());
    }
}

TEST_F(RendererTest, WillRenderObjectFlagFollowsTheScripts)
{
    TestRenderer* r = MakeSeenRenderer("A", Vector3f(0, 0, -5));
    ProbeOf(r).wantsWillRender = true;
    r->GetGameObject().SetSupportedMessagesDirty();
    // The record from the earlier cull is updated as soon as the supported messages are marked
    // dirty, before another cull.
    EXPECT_EQ(visible[0]->hasWillRenderObject, 1);
    Cull(culler, visible, 1);
    // No "+A" comes with it, because the renderer was visible already.
    EXPECT_EQ(TakeLog(), Log({"will A"}));
}

// ---------------------------------------------------------------------------
// Lightmaps, materials and subsets

TEST_F(RendererTest, LightmapIndex)
{
    struct Case
    {
        int set;
        int get;
        bool lightmappedStatic;
        bool error;
    };
    // The index is held in a byte and 255 reads back as -1, so setting -1 or 255 gives the same
    // result. 254 is kept as a value but does not count as lightmapped static. 256 and -2 are out
    // of range: they log one error and end up as -1.
    const Case cases[] = {
        {-1, -1, false, false},  {0, 0, true, false},    {253, 253, true, false}, {254, 254, false, false},
        {255, -1, false, false}, {256, -1, false, true}, {-2, -1, false, true},
    };
    TestRenderer* r = MakeRenderer("A", Vector3f(0, 0, -5));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.set);
        // Starting from 7 shows that a result of -1 was really written, and not left over from the
        // case before. The capture begins after this call, so it holds messages of the tested call
        // alone.
        r->SetLightmapIndex(7);
        LogEntryCapture capture;
        r->SetLightmapIndex(c.set);
        EXPECT_EQ(r->GetLightmapIndex(), c.get);
        EXPECT_EQ(r->IsLightmappedStatic(), c.lightmappedStatic);
        const CapturedLogEntry* error = capture.Find("Lightmap index must be less than 256");
        EXPECT_EQ(error != nullptr, c.error);
        EXPECT_EQ(capture.Entries().size(), c.error ? 1u : 0u);
    }
}

TEST_F(RendererTest, SubsetIndicesGrowWithTheMaterials)
{
    TestRenderer* r = MakeRenderer("A", Vector3f(0, 0, -5));
    r->SetMaterialCount(3);
    r->SetSubsetIndices({5, 7});
    // Two indices for three materials: the missing third is filled with its own position, 2, while
    // 5 and 7 stay.
    r->CheckConsistency();
    EXPECT_EQ(r->GetSubsetIndices(), std::vector<std::uint32_t>({5, 7, 2}));
    EXPECT_EQ(r->GetSubsetIndex(1), 7);

    // Shrinking cuts the surplus indices at once, without a consistency check.
    r->SetMaterialCount(1);
    EXPECT_EQ(r->GetSubsetIndices(), std::vector<std::uint32_t>({5}));

    r->SetSubsetIndices({});
    r->SetMaterialCount(4);
    EXPECT_TRUE(r->GetSubsetIndices().empty()) << "not statically batched: nothing is added";
    // With no subset indices, a material's index is its own position.
    EXPECT_EQ(r->GetSubsetIndex(3), 3);
}

TEST_F(RendererTest, SameMaterialCountLeavesTheObjectClean)
{
    TestRenderer* r = MakeRenderer("A", Vector3f(0, 0, -5));
    r->SetMaterialCount(2);
    // The first SetMaterialCount changed the object, so the flag is cleared to let the repeated
    // call show its own effect.
    r->ClearDirty();
    r->SetMaterialCount(2);
    EXPECT_FALSE(r->IsDirty());
    r->SetMaterialCount(3);
    EXPECT_TRUE(r->IsDirty());
    EXPECT_EQ(r->GetMaterialCount(), 3);
    EXPECT_TRUE(r->GetMaterial(2).IsNull());
}

TEST_F(RendererTest, StaticBatchRootOrIdentity)
{
    TestRenderer* r = MakeRenderer("A", Vector3f(4, 0, -5));
    AABB bounds;
    r->GetWorldAABB(bounds);
    EXPECT_EQ(bounds.m_Center, Vector3f(4, 0, -5)) << "not batched: its own transform, the root ignored";

    GameObject* rootObject = CreateGameObject("Root", {ClassID_Transform});
    Keep(rootObject);
    rootObject->QueryComponent<Transform>()->SetPosition(Vector3f(0, 9, 0));
    // Setting a root is not enough to batch: the renderer keeps its own transform until it also
    // has subset indices. The local bounds are centred on zero, so the centre read here is the
    // position of whichever transform is in use.
    r->SetStaticBatchRoot(rootObject->QueryComponent<Transform>());
    r->GetWorldAABB(bounds);
    EXPECT_EQ(bounds.m_Center, Vector3f(4, 0, -5));

    r->SetSubsetIndices({0});
    r->GetWorldAABB(bounds);
    EXPECT_EQ(bounds.m_Center, Vector3f(0, 9, 0)) << "batched: the root's matrix";

    // The subset indices remain, so the renderer still counts as batched and must not fall back to
    // its own transform at (4, 0, -5).
    r->SetStaticBatchRoot(nullptr);
    EXPECT_EQ(&r->GetTransform(), &Renderer::GetIdentityTransform());
    Matrix4x4f world;
    r->GetWorldMatrix(world);
    EXPECT_EQ(world.GetPosition(), Vector3f(0, 0, 0)) << "a missing root draws with the identity";
    Renderer::InitializeIdentityTransform();
    EXPECT_EQ(&r->GetTransform(), &Renderer::GetIdentityTransform()) << "a second call makes no other";

    // Shut-down destroys every object, this one too; the next use makes it
    // again.
    DeleteObject(&Renderer::GetIdentityTransform());
    // The shared transform has just been destroyed; following an old pointer to it here would read
    // freed memory.
    r->GetWorldMatrix(world);
    EXPECT_EQ(world.GetPosition(), Vector3f(0, 0, 0));
}

TEST_F(RendererTest, GameObjectBounds)
{
    TestRenderer* r = MakeRenderer("A", Vector3f(4, 0, -5));
    r->localBounds = AABB(Vector3f(0, 1, 0), Vector3f(0.5f, 2, 0.5f));
    AABB bounds;
    EXPECT_TRUE(GetGameObjectAABB(r->GetGameObject(), bounds));
    // The object stands at (4, 0, -5), yet the centre stays (0, 1, 0), since the position is not
    // applied.
    EXPECT_EQ(bounds, r->localBounds) << "in the game object's own space";

    r->SetVisible(false);
    EXPECT_FALSE(GetGameObjectAABB(r->GetGameObject(), bounds));
    // The variable held the earlier bounds, so zeros show that a failed call also writes its
    // output.
    EXPECT_EQ(bounds, AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0)));

    GameObject* bare = CreateGameObject("Bare", {ClassID_Transform});
    Keep(bare);
    EXPECT_FALSE(GetGameObjectAABB(*bare, bounds));
}

// ---------------------------------------------------------------------------
// Serialized form

TEST_F(RendererTest, SerializedFieldsInOrder)
{
    TestRenderer* r = MakeRenderer("A", Vector3f(0, 0, -5));
    TypeTree tree;
    GenerateTypeTree(*r, tree, 0);
    std::vector<std::string> fields;
    // The low byte of the flags is printed in decimal, so 97 is 0x61. Adding, renaming, retyping
    // or moving a serialized field changes this list.
    for (const TypeTree& child : tree.m_Children)
        fields.push_back(child.m_Type + " " + child.m_Name + " " + std::to_string(child.m_MetaFlag & 0xFF));
    const std::vector<std::string> expected = {
        "PPtr<GameObject> m_GameObject 97",
        "bool m_Enabled 1",
        "bool m_CastShadows 0",
        "bool m_ReceiveShadows 0",
        "UInt8 m_LightmapIndex 1",
        "Vector4f m_LightmapTilingOffset 1",
        "vector m_Materials 2",
        "vector m_SubsetIndices 1",
        "PPtr<Transform> m_StaticBatchRoot 1",
    };
    EXPECT_EQ(fields, expected);
}

// ---------------------------------------------------------------------------
// Animation

namespace
{
// Writes down the calls in order and ignores the Animation it is given, which lets the test pass
// an address that holds none.
class RecordingAnimation : public RendererAnimationServices
{
public:
    void SetVisible(Animation&, bool visible) override { calls.push_back(visible ? "visible" : "invisible"); }
    void CheckRendererVisibleState(Animation&) override { calls.push_back("check"); }
    void RemoveContainedRenderer(Animation&, Renderer& renderer) override
    {
        calls.push_back(std::string("remove ") + renderer.GetName());
    }
    std::vector<std::string> calls;
};
} // namespace

TEST_F(RendererTest, AttachedAnimationHearsVisibility)
{
    RecordingAnimation animation;
    // Declared after the recorder, so it is destroyed first and the service does not outlast the
    // object behind it.
    ScopedService<RendererAnimationServices> installed(&animation);
    int token = 0;
    // Just an address to attach. Code that read through it would be reading an int as an
    // Animation.
    Animation* attached = reinterpret_cast<Animation*>(&token);

    TestRenderer* r = MakeRenderer("A", Vector3f(0, 0, -5));
    r->SetAnimation(attached);
    Renderer::UpdateAllDirtyRenderers();
    Cull(culler, visible, 1);
    // The renderer was seen in frame 1, so a release for that frame keeps its record and nothing
    // is reported. The release for frame 2 drops it, and the became-invisible call asks for a
    // check.
    scene->ReleaseCullRecords(1);
    EXPECT_EQ(animation.calls, std::vector<std::string>({"visible"}));
    scene->ReleaseCullRecords(2);
    EXPECT_EQ(animation.calls, std::vector<std::string>({"visible", "check"}));

    // The old record is gone, so this cull counts as coming into view again and reports "visible"
    // a second time.
    Cull(culler, visible, 3);
    r->SetEnabled(false);
    // Leaving the scene: the became-invisible call checks, then SetVisible's
    // own check.
    EXPECT_EQ(animation.calls, std::vector<std::string>({"visible", "check", "visible", "check", "check"}));

    animation.calls.clear();
    // Deletes the renderer component, not its game object, which TearDown still finds by its id.
    // The renderer has already left the scene, so removal is the single call and no further check
    // comes.
    DeleteObject(r);
    EXPECT_EQ(animation.calls, std::vector<std::string>({"remove A"}));
    TakeLog();
}
