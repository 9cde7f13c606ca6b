/*
 * Checks which renderers a cull finds in the scene, which visibility messages they get and how
 * long their cull records live. Most tests make renderers, run the dirty pass that enters them
 * into the scene, cull with a frame number and then read the visible list and the log, where "+A"
 * means A came into view and "-A" that it left. Taking the log also empties it, so each
 * expectation covers only what happened since the last one. The later tests give the scene
 * occlusion data, which splits the renderers into a static index and a dynamic list.
 */
#include "RendererTestFixture.h"

#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderingServices.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Serialize/TypeTreeTransfer.h"
#include "Tests/TestSupport/LogEntryCapture.h"
#include "Tests/TestSupport/PVSStreamWriter.h"

#include <algorithm>

using pvsstream::Stream;

TEST_F(RendererTest, CullingCases)
{
    // Far plane at 1000 along -z; layer 3 has a cull distance of 50.
    float offsets[32] = {};
    // An entry is added to the far distance, it is not the distance itself: 1000 + (50 - 1000) =
    // 50. The zeros leave the other layers at the full 1000.
    offsets[3] = 50.0f - 1000.0f;
    struct Case
    {
        const char* name;
        Vector3f position;
        int layer;
        std::uint32_t mask;
        bool visible;
    };
    // The last three cases belong together: at 100 units a renderer is lost in layer 3 but still
    // seen in layer 0, so the distance applies per layer.
    const Case cases[] = {
        {"in view", {0, 0, -5}, 0, ~0u, true},
        {"layer outside the mask", {0, 0, -5}, 4, ~(1u << 4), false},
        {"mask 0", {0, 0, -5}, 0, 0u, false},
        {"beyond the far plane", {0, 0, -1002}, 0, ~0u, false},
        {"beside the view", {12, 0, -5}, 0, ~0u, false},
        {"layer 3 within 50", {0, 0, -40}, 3, ~0u, true},
        {"layer 3 beyond 50", {0, 0, -100}, 3, ~0u, false},
        {"layer 0 beyond 50", {0, 0, -100}, 0, ~0u, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestRenderer* r = MakeRenderer("A", c.position, c.layer);
        // A new renderer is only queued; it enters the scene in this pass, and a cull before it
        // would not find the renderer.
        Renderer::UpdateAllDirtyRenderers();
        Cull(culler, visible, 1, c.mask, offsets);
        EXPECT_EQ(visible.size(), c.visible ? 1u : 0u);
        EXPECT_EQ(TakeLog(), c.visible ? Log({"+A"}) : Log())
            << "no record, no message, from a camera that misses";
        // Leaves the scene empty for the next case, and the second TakeLog drops whatever the
        // deletion logged.
        DeleteObject(&r->GetGameObject());
        TakeLog();
    }
}

TEST_F(RendererTest, FrameStamps)
{
    TestRenderer* a = MakeRenderer("A", Vector3f(0, 0, -5));
    Renderer::UpdateAllDirtyRenderers();
    Culler first, second;
    std::vector<CullRecord*> visibleFirst, visibleSecond;

    // Frame 10: two cameras see it; one "OnBecameVisible", one record.
    scene->ReleaseCullRecords(9);
    Cull(first, visibleFirst, 10);
    Cull(second, visibleSecond, 10);
    EXPECT_EQ(TakeLog(), Log({"+A"}));
    EXPECT_EQ(Culler::GetLiveCullRecordCount(), 1);
    // The lists hold pointers, so equality means that both cameras share the same record and not
    // merely that they saw the same renderer.
    EXPECT_EQ(visibleFirst, visibleSecond);

    // Frame 11: nobody sees it; frame 12's start releases it.
    scene->ReleaseCullRecords(10);
    EXPECT_EQ(TakeLog(), Log());
    scene->ReleaseCullRecords(11);
    EXPECT_EQ(TakeLog(), Log({"-A"}));
    EXPECT_FALSE(a->IsVisibleInScene());

    // Seen again, then removed while visible: one message, none from the
    // next release.
    Cull(first, visibleFirst, 12);
    EXPECT_EQ(TakeLog(), Log({"+A"}));
    // Leaving the scene ends the visibility at once, without waiting for a release; the release
    // that follows must then find nothing to report.
    a->SetEnabled(false);
    EXPECT_EQ(TakeLog(), Log({"-A"}));
    scene->ReleaseCullRecords(13);
    EXPECT_EQ(TakeLog(), Log());
    EXPECT_EQ(Culler::GetLiveCullRecordCount(), 0);
}

TEST_F(RendererTest, PlayerLoopAndLevelLoadReachTheScene)
{
    // The services the engine installs at start carry the player loop's and
    // the level load's calls to the scene and the dirty list.
    ScopedService<RenderingServices> restore(nullptr);
    InstallRenderManagerServices();
    RenderingServices& rendering = ServiceSlot<RenderingServices>::Get();

    TestRenderer* a = MakeRenderer("A", Vector3f(0, 0, -5));
    rendering.UpdateAllDirtyRenderers();
    EXPECT_TRUE(a->IsInScene());
    Cull(culler, visible, 3);
    TakeLog();
    // Same frame as the cull, so the record stays; the call with 4 is the first that finds it out
    // of date.
    rendering.ReleaseCullRecords(3);
    EXPECT_EQ(TakeLog(), Log());
    rendering.ReleaseCullRecords(4);
    EXPECT_EQ(TakeLog(), Log({"-A"}));

    Cull(culler, visible, 5);
    TakeLog();
    // Takes no frame and no list: the records go at once, and the list filled by the last cull is
    // emptied too, so no pointer to a released record is left in it.
    rendering.FlushAllCullResults();
    EXPECT_TRUE(visible.empty());
    EXPECT_EQ(TakeLog(), Log({"-A"}));
}

TEST_F(RendererTest, RecursiveCullWithTheSameCuller)
{
    TestRenderer* a = MakeRenderer("A", Vector3f(0, 0, -5));
    MakeRenderer("B", Vector3f(1, 0, -5));
    Renderer::UpdateAllDirtyRenderers();
    std::vector<CullRecord*> inner;
    LogEntryCapture capture;
    // Runs in the middle of the outer cull, when A is reported visible, and starts a second cull
    // with the culler that is still busy.
    ProbeOf(a).onMessage = [&](const std::string&) { Cull(culler, inner, 1); };
    Cull(culler, visible, 1);
    // The handler refers to locals of this test, so it is removed before messages sent during
    // clean-up could call it.
    ProbeOf(a).onMessage = nullptr;
    EXPECT_NE(capture.Find("Recursive culling with the same camera is not possible"), nullptr);
    EXPECT_EQ(visible.size(), 2u) << "the outer cull goes on";
    EXPECT_TRUE(inner.empty());
    // The refused inner cull must leave the depth count balanced as well.
    EXPECT_EQ(GetRenderingDepth(), 0);
    TakeLog();
}

TEST_F(RendererTest, ScriptsRemovingRenderersDuringACull)
{
    // "OnBecameVisible" of A disables B, the next node of the walk, and
    // destroys C; the walk goes on safely and neither ends in the list.
    TestRenderer* a = MakeRenderer("A", Vector3f(0, 0, -5));
    TestRenderer* b = MakeRenderer("B", Vector3f(1, 0, -5));
    TestRenderer* c = MakeRenderer("C", Vector3f(2, 0, -5));
    // The dirty pass takes the most recently queued first and each enters
    // at the front: the scene walks A, B, C.
    Renderer::UpdateAllDirtyRenderers();
    GameObject* cObject = &c->GetGameObject();
    ProbeOf(a).onMessage = [&](const std::string& entry)
    {
        // The handler also gets A's other messages; B and C must be removed once only, during the
        // walk, since C's object is gone afterwards.
        if (entry != "+A")
            return;
        b->SetEnabled(false);
        DeleteObject(cObject);
    };
    Cull(culler, visible, 1);
    EXPECT_EQ(Names(visible), std::vector<std::string>({"A"}));
    // B and C left before the walk reached them, so they never became visible and have no "-"
    // entry either.
    EXPECT_EQ(TakeLog(), Log({"+A"}));
    EXPECT_EQ(scene->GetDynamicNodeCount(), 1u);
    ProbeOf(a).onMessage = nullptr;
}

TEST_F(RendererTest, RendererDestroyedWhileVisible)
{
    // Destroyed on its own (not deactivated first): its record goes back
    // to the pool and the scene keeps no pointer to it.
    TestRenderer* a = MakeRenderer("A", Vector3f(0, 0, -5));
    MakeRenderer("B", Vector3f(1, 0, -5));
    Renderer::UpdateAllDirtyRenderers();
    Cull(culler, visible, 1);
    EXPECT_EQ(Culler::GetLiveCullRecordCount(), 2);
    TakeLog();

    DeleteObject(a);
    EXPECT_EQ(Culler::GetLiveCullRecordCount(), 1);
    EXPECT_EQ(scene->GetDynamicNodeCount(), 1u);
    // The second call releases B's record, stamped 1, so the release has to walk the records after
    // A's was taken out from among them.
    scene->ReleaseCullRecords(1);
    scene->ReleaseCullRecords(2);
    Cull(culler, visible, 3);
    EXPECT_EQ(Names(visible), std::vector<std::string>({"B"}));
    TakeLog();
}

// ---------------------------------------------------------------------------
// Occlusion data in the scene

namespace
{
// pvsstream::TwoCellStream with room for the renderers along z.
std::vector<std::uint8_t> TwoCellOcclusion(std::uint32_t version = 5)
{
    Stream s = pvsstream::TwoCellStream();
    s.version = version;
    // The renderers of these tests stand at z = -5 and -6, and a camera outside the bounds gets no
    // occlusion, so the box is made deep enough to hold them all.
    s.boundsMin[2] = -100.0f;
    s.boundsMax[2] = 100.0f;
    return s.Build();
}
} // namespace

// Builds a small level over the two-cell occlusion data and lists what a camera at a given x sees
// in it. From x = -5 only the left side is visible and from x = 5 only the right, so the result
// shows whether the data was used.
class OcclusionTest : public RendererTest
{
protected:
    // Static renderers L (x = -5) and R (x = 5), a dynamic one D (x = 5).
    void MakeLevel(std::vector<std::uint8_t> data)
    {
        left = MakeRenderer("L", Vector3f(-5, 0, -5));
        right = MakeRenderer("R", Vector3f(5, 0, -5));
        dynamicRight = MakeRenderer("D", Vector3f(5, 0, -6));
        // Must come before the scene awakens: a renderer that is not in the scene by then gets an
        // empty slot in the static index. The order of the IDs below sets the slots, L in 0 and R
        // in 1; D is not listed and stays dynamic.
        Renderer::UpdateAllDirtyRenderers();
        scene->SetPVSData(std::move(data), {left->GetInstanceID(), right->GetInstanceID()});
        scene->Awaken(kAwakenLoadedFromFile);
    }

    std::vector<std::string> SeenFrom(float x, bool occlusion = true)
    {
        Cull(culler, visible, 1, ~0u, nullptr, Vector3f(x, 0, 0), occlusion);
        // The names are copied before the release below gives the records back, and sorted so that
        // the expectations do not depend on the order of the walk. Releasing with 2 ends the
        // visibility from frame 1, so each call starts afresh.
        std::vector<std::string> names = Names(visible);
        std::sort(names.begin(), names.end());
        scene->ReleaseCullRecords(2);
        TakeLog();
        return names;
    }

    TestRenderer* left = nullptr;
    TestRenderer* right = nullptr;
    TestRenderer* dynamicRight = nullptr;
};

using NameList = std::vector<std::string>;

TEST_F(OcclusionTest, CellsHideWhatTheyCannotSee)
{
    MakeLevel(TwoCellOcclusion());
    ASSERT_NE(scene->GetPVSData(), nullptr);
    EXPECT_EQ(SeenFrom(-5), NameList({"L"})) << "R is not visible from cell 0, nor D's box";
    EXPECT_TRUE(scene->IsInStaticList(left->GetSceneNode()));
    EXPECT_EQ(scene->GetStaticNodeCount(), 2u);
    EXPECT_EQ(SeenFrom(5), NameList({"D", "R"}));
    EXPECT_EQ(SeenFrom(-5, false), NameList({"D", "L", "R"})) << "occlusion not allowed";
    EXPECT_EQ(SeenFrom(50), NameList({"D", "L", "R"})) << "outside the bounds: cell -1, frustum only";
}

TEST_F(OcclusionTest, WithoutUsableDataOnlyTheFrustumCounts)
{
    struct Case
    {
        const char* name;
        std::vector<std::uint8_t> data;
        bool error;
    };
    std::vector<std::uint8_t> truncated = TwoCellOcclusion();
    truncated.resize(truncated.size() / 2);
    // Data of another version is ignored silently, and so is a level without data; only a stream
    // that breaks off is reported as an error. All three leave the scene without occlusion.
    const Case cases[] = {
        {"version 4", TwoCellOcclusion(4), false},
        {"truncated", truncated, true},
        {"none", {}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogEntryCapture capture;
        MakeLevel(c.data);
        EXPECT_EQ(scene->GetPVSData(), nullptr);
        EXPECT_EQ(capture.Find("occlusion data of the level is corrupt") != nullptr, c.error);
        EXPECT_EQ(SeenFrom(-5), NameList({"D", "L", "R"}));
        EXPECT_EQ(scene->GetStaticNodeCount(), 0u) << "every renderer stays dynamic";
        // MakeLevel runs again for the next case, so this level's renderers have to be gone by
        // then.
        for (TestRenderer* r : {left, right, dynamicRight})
            DeleteObject(&r->GetGameObject());
    }
}

TEST_F(OcclusionTest, StaticIndexSlotsEmptyWhenRenderersLeave)
{
    MakeLevel(TwoCellOcclusion());
    EXPECT_EQ(SeenFrom(5), NameList({"D", "R"}));
    ASSERT_EQ(scene->GetStaticIndex().size(), 2u);
    EXPECT_EQ(scene->GetStaticIndex()[1], &right->GetSceneNode());

    right->SetEnabled(false);
    // The slot is emptied and not removed, so the other renderers keep the indices by which the
    // occlusion data knows them.
    EXPECT_EQ(scene->GetStaticIndex()[1], nullptr);
    EXPECT_EQ(SeenFrom(5), NameList({"D"})) << "the culler passes over the empty slot";

    // Back in the scene it is dynamic: no occlusion matrix, but the box test.
    right->SetEnabled(true);
    Renderer::UpdateAllDirtyRenderers();
    EXPECT_FALSE(scene->IsInStaticList(right->GetSceneNode()));
    EXPECT_EQ(SeenFrom(5), NameList({"D", "R"}));
    // R is hidden from the left side again, now by the test of its box against the cells, as D is.
    EXPECT_EQ(SeenFrom(-5), NameList({"L"}));

    // Destroyed on its own while visible and static.
    Cull(culler, visible, 7, ~0u, nullptr, Vector3f(-5, 0, 0));
    DeleteObject(left);
    EXPECT_EQ(scene->GetStaticIndex()[0], nullptr);
    EXPECT_EQ(SeenFrom(-5), NameList());
    TakeLog();
}

TEST_F(OcclusionTest, DisabledAtLoadStaysOutOfTheIndex)
{
    left = MakeRenderer("L", Vector3f(-5, 0, -5));
    right = MakeRenderer("R", Vector3f(5, 0, -5));
    right->SetEnabled(false);
    Renderer::UpdateAllDirtyRenderers();
    scene->SetPVSData(TwoCellOcclusion(), {left->GetInstanceID(), right->GetInstanceID()});
    scene->Awaken(kAwakenLoadedFromFile);
    EXPECT_EQ(SeenFrom(-5), NameList({"L"}));
    // R was disabled when the scene awoke, so its place in the index is kept but empty. Enabling
    // it later brings it back as a dynamic renderer and does not fill the slot.
    EXPECT_EQ(scene->GetStaticIndex()[1], nullptr);

    right->SetEnabled(true);
    Renderer::UpdateAllDirtyRenderers();
    EXPECT_EQ(SeenFrom(5), NameList({"R"})) << "culled as dynamic, with the box test";
    EXPECT_EQ(SeenFrom(-5), NameList({"L"}));
}

TEST_F(RendererTest, SceneSerializedFields)
{
    TypeTree tree;
    GenerateTypeTree(*scene, tree, 0);
    EXPECT_EQ(tree.m_Type, "Scene");
    std::vector<std::string> fields;
    for (const TypeTree& child : tree.m_Children)
        fields.push_back(child.m_Type + " " + child.m_Name);
    EXPECT_EQ(fields, std::vector<std::string>({"vector m_PVSData", "vector m_PVSObjectsArray"}));
    const TypeTree& bytes = tree.m_Children.front();
    EXPECT_NE(bytes.m_MetaFlag & kTransferAlignAfter, 0u) << "the bytes align to 4";
    // The children compared above show only the two vectors; their element types lie deeper in the
    // tree, so they are looked for in its text form.
    const std::string dump = tree.DebugString();
    EXPECT_NE(dump.find("UInt8 data"), std::string::npos) << dump;
    EXPECT_NE(dump.find("PPtr<Renderer> data"), std::string::npos) << dump;
}
