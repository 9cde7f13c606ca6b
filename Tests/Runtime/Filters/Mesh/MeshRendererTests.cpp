// The mesh filter and the mesh renderer: the mesh handed from the filter, the
// scaled copy for non-uniform scale, the mesh's messages, bounds for the
// scene and for static batches, and the draws of one sub-mesh.

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/GfxDevice/VertexChannelBindings.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/Graphics/Transform.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/RecordingGLES.h"
#include "Tests/TestSupport/ScopedClassRegistry.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
// The real GLES device runs over a recorder in place of a GL library, so the tests check draws by
// the calls and indices recorded. Filters, renderers and the scene are real objects, made afresh
// for each test and linked through game objects.
class MeshRendererTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegisterAllClasses();
        Object::InitializeAllClasses();
        MessageHandler::InitializeMessageIdentifiers();
        ManagerTable::InitializeClassIDs();
        Object::PostInitializeAllClasses();
        GameObject::InitializeMessageHandlers();
        // The scene has to be in the table before renderers are made, because they enter it when
        // they are updated.
        scene = CreateObjectFromCode<Scene>();
        SetManagerPtrInTable(kManagerScene, scene);

        // The device asks GL for its limits while it is being created, so the answer must be in
        // place first.
        gl.integers[GL_MAX_TEXTURE_UNITS] = 2;
        gGraphicsCaps = GfxCapabilities();
        {
            ConsoleCapture quiet;
            SetGfxDevice(CreateGfxDeviceGLES(gl.Table()));
        }
        ASSERT_NE(GetGfxDeviceGLES(), nullptr);
        // Drops the calls made while the device was created, leaving only those of the test.
        gl.Clear();
        // Positions are the only channel bound, so the draws need nothing but vertices from a
        // mesh.
        channels.Bind(kShaderChannelVertex, kVertexCompVertex);
    }

    void TearDown() override
    {
        // Going through the ID matters here, since some tests delete a kept mesh or game object
        // themselves.
        for (int id : objectIDs)
            DeleteObject(Object::FindByInstanceID(id));
        // The scene is still in the table at this point, so renderers waiting for an update are
        // dealt with before it goes.
        Renderer::UpdateAllDirtyRenderers();
        SetManagerPtrInTable(kManagerScene, nullptr);
        DeleteObject(scene);
        // The device goes after the meshes, which may hold buffers it made. The recorder is a
        // member and so is still alive for the calls this makes.
        DestroyGfxDevice();
    }

    // Deleted at the end unless gone by then.
    template <class T> T* Keep(T* object)
    {
        objectIDs.push_back(object->GetInstanceID());
        return object;
    }

    // A unit quad in the xy plane: sub-mesh 0 is its two triangles; with
    // more sub-meshes, sub-mesh i is triangle i % 2 alone and has the
    // bounds centred at (i, 0, 0).
    Mesh* MakeMesh(int subMeshes = 1)
    {
        Mesh* mesh = Keep(CreateObjectFromCode<Mesh>());
        mesh->GetVertices() = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
        // Two triangles, 0 1 2 and 0 2 3, sharing the diagonal from vertex 0 to vertex 2.
        const uint16_t quad[6] = {0, 1, 2, 0, 2, 3};
        mesh->SetSubMeshCount(subMeshes);
        if (subMeshes == 1)
            mesh->SetSubMeshIndices(quad, 6, 0, Mesh::kIndices16Bit);
        // The first part of the condition skips the loop for a single sub-mesh, which already has
        // all six indices.
        for (int i = 0; subMeshes > 1 && i < subMeshes; ++i)
        {
            // Even sub-meshes take the first three indices and odd ones the last three: sub-mesh 4
            // is 0 1 2, and sub-mesh 5 is 0 2 3.
            mesh->SetSubMeshIndices(quad + 3 * (i % 2), 3, i, Mesh::kIndices16Bit);
            // The box does not follow the vertices. Boxes one unit apart along x let a test tell
            // which sub-meshes a result was taken from.
            mesh->GetSubMeshes()[static_cast<size_t>(i)].localAABB =
                AABB(Vector3f(static_cast<float>(i), 0, 0), Vector3f(0.5f, 0.5f, 0.5f));
        }
        // Centre and half size: this box runs from 0 to 1 in x and y and is flat in z.
        mesh->SetBounds(AABB(Vector3f(0.5f, 0.5f, 0), Vector3f(0.5f, 0.5f, 0)));
        // The vertices were written through a reference, which the mesh cannot notice, so it has
        // to be told that its channels changed.
        mesh->SetChannelsDirty(true, true);
        return mesh;
    }

    // A game object with a transform, a filter naming mesh and a renderer.
    MeshRenderer* MakeRenderer(Mesh* mesh)
    {
        GameObject* go = Keep(CreateGameObject("Shape", {ClassID_Transform, ClassID_MeshFilter}));
        go->QueryComponent<MeshFilter>()->SetMesh(PPtr<Mesh>(mesh));
        // Added only once the filter has its mesh, so the renderer must fetch the mesh on being
        // added rather than wait for the filter to send it.
        return static_cast<MeshRenderer*>(AddComponent(*go, ClassID_MeshRenderer));
    }

    static Transform& TransformOf(Component* c) { return *c->QueryComponent<Transform>(); }

    // The glDrawElements calls of one Render of the subset.
    std::vector<std::string> Draws(MeshRenderer* renderer, int subset)
    {
        // Remembers the place in the call log, so that only the calls made by this Render are
        // looked at.
        const size_t mark = gl.Mark();
        renderer->Render(subset, channels);
        return CallsStartingWith(gl.Since(mark), "glDrawElements");
    }

    ScopedClassRegistry registry;
    Scene* scene = nullptr;
    RecordingGLES gl;
    VertexChannelBindings channels;
    std::vector<int> objectIDs;
};
} // namespace

TEST_F(MeshRendererTest, TheFilterHandsItsMeshToTheRendererWhenEitherComesFirst)
{
    Mesh* mesh = MakeMesh();
    // The renderer is added after the filter.
    MeshRenderer* late = MakeRenderer(mesh);
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(late->GetSharedMesh(), PPtr<Mesh>(mesh));
    // The shared mesh is a reference and the cached mesh is the pointer it resolves to; both must
    // be set by now.
    EXPECT_EQ(late->GetCachedMesh(), mesh);

    // Both made together, the filter given its mesh afterwards; then another.
    GameObject* go =
        Keep(CreateGameObject("Both", {ClassID_Transform, ClassID_MeshRenderer, ClassID_MeshFilter}));
    MeshRenderer* renderer = go->QueryComponent<MeshRenderer>();
    // A filter without a mesh gives the renderer nothing to cache.
    EXPECT_EQ(renderer->GetCachedMesh(), nullptr);
    go->QueryComponent<MeshFilter>()->SetMesh(PPtr<Mesh>(mesh));
    EXPECT_EQ(renderer->GetCachedMesh(), mesh);
    Mesh* other = MakeMesh();
    go->QueryComponent<MeshFilter>()->SetMesh(PPtr<Mesh>(other));
    // A second SetMesh replaces the cached pointer at once, with no update or draw in between.
    EXPECT_EQ(renderer->GetCachedMesh(), other);

    // The renderer follows only the mesh it holds now.
    other->SetBounds(AABB(Vector3f(0, 0, 0), Vector3f(3, 3, 3)));
    AABB bounds;
    renderer->GetLocalAABB(bounds);
    EXPECT_EQ(bounds, AABB(Vector3f(0, 0, 0), Vector3f(3, 3, 3)));
    EXPECT_EQ(Draws(renderer, 0),
              std::vector<std::string>{"glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT)"});
}

TEST_F(MeshRendererTest, NonUniformScaleDrawsFromACopyRebuiltOnlyWhenScaleOrMeshChange)
{
    Mesh* mesh = MakeMesh();
    MeshRenderer* renderer = MakeRenderer(mesh);
    Transform& transform = TransformOf(renderer);
    // GetRenderMesh chooses what to draw and builds or drops the copy as needed, while
    // GetScaledMesh only reports the copy held at the moment.
    EXPECT_EQ(renderer->GetRenderMesh(), mesh) << "no scale, no copy";

    transform.SetLocalScale(Vector3f(1, 2, 1));
    Mesh* copy = renderer->GetRenderMesh();
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, mesh);
    EXPECT_EQ(renderer->GetScaledMesh(), copy);
    // Vertex 2 is (1, 1, 0) in the mesh, and times (1, 2, 1) it becomes (1, 2, 0).
    EXPECT_EQ(copy->GetVertices()[2], Vector3f(1, 2, 0)) << "the scale is in the copy";
    EXPECT_EQ(copy->GetObjectFlags(), kObjectFlagsBuiltinResource);
    AABB bounds;
    renderer->GetLocalAABB(bounds);
    EXPECT_EQ(bounds, mesh->GetLocalAABB()) << "bounds come from the mesh, not the copy";

    // Marks the copy to see whether it is written again.
    auto mark = [&] { copy->GetVertices()[0] = Vector3f(9, 9, 9); };
    // Asking for the render mesh is what sets off a rebuild. If one happens, vertex 0 is written
    // again and the mark at (9, 9, 9) is gone.
    auto rebuilt = [&] { return renderer->GetRenderMesh()->GetVertices()[0] != Vector3f(9, 9, 9); };
    // The cases run in order on the same transform, so each starts from what the one before it
    // left: the turn is still there when the scale changes.
    const struct
    {
        const char* what;
        std::function<void()> change;
        bool rebuilds;
    } cases[] = {
        {"nothing", [] {}, false},
        {"a move", [&] { transform.SetPosition(Vector3f(4, 5, 6)); }, false},
        {"a turn", [&] { transform.SetRotation(Quaternionf(0, 0.7071068f, 0, 0.7071068f)); }, false},
        {"a new scale", [&] { transform.SetLocalScale(Vector3f(1, 3, 1)); }, true},
        {"new vertices", [&] { mesh->SetChannelsDirty(true, false); }, true},
    };
    for (const auto& c : cases)
    {
        // Marked anew for each case, because a rebuild in the previous one wipes the mark out.
        mark();
        c.change();
        EXPECT_EQ(rebuilt(), c.rebuilds) << c.what;
        EXPECT_EQ(renderer->GetScaledMesh(), copy) << c.what << ": the same copy object";
    }
    EXPECT_NEAR(copy->GetVertices()[2].x, 1.0f, 1e-5f);
    // The last scale set was (1, 3, 1), so vertex 2 ends at (1, 3, 0). The transform is still
    // turned, so a little rounding is allowed for.
    EXPECT_NEAR(copy->GetVertices()[2].y, 3.0f, 1e-5f);

    // Back to a uniform scale: the copy goes at the next draw.
    const int copyID = copy->GetInstanceID();
    transform.SetLocalScale(Vector3f(1, 1, 1));
    EXPECT_NE(Object::FindByInstanceID(copyID), nullptr) << "kept until the next draw";
    // This call stands for the next draw: it finds a uniform scale, returns the mesh itself and
    // lets the copy go.
    EXPECT_EQ(renderer->GetRenderMesh(), mesh);
    EXPECT_EQ(renderer->GetScaledMesh(), nullptr);
    EXPECT_EQ(Object::FindByInstanceID(copyID), nullptr);

    // A copy still held goes with the renderer.
    transform.SetLocalScale(Vector3f(2, 1, 1));
    const int secondID = renderer->GetRenderMesh()->GetInstanceID();
    // Deleting the game object takes the filter and the renderer with it, and the copy must not
    // stay behind.
    DeleteObject(&renderer->GetGameObject());
    EXPECT_EQ(Object::FindByInstanceID(secondID), nullptr);
    // Neither component may still be registered with the mesh once both are gone.
    EXPECT_FALSE(mesh->HasUsers());
}

TEST_F(MeshRendererTest, ADeletedMeshLeavesTheRendererDrawingNothing)
{
    Mesh* mesh = MakeMesh();
    MeshRenderer* renderer = MakeRenderer(mesh);
    // The uneven scale makes the first draw build a copy, so the test also shows that the copy is
    // not drawn once its source mesh has gone.
    TransformOf(renderer).SetLocalScale(Vector3f(1, 2, 1));
    ASSERT_EQ(Draws(renderer, 0).size(), 1u);

    DeleteObject(mesh);
    // The cached pointer is cleared when the mesh is deleted, so no later call can reach freed
    // memory through it.
    EXPECT_EQ(renderer->GetCachedMesh(), nullptr);
    EXPECT_EQ(renderer->GetRenderMesh(), nullptr);
    EXPECT_TRUE(Draws(renderer, 0).empty());
    AABB bounds;
    renderer->GetLocalAABB(bounds);
    EXPECT_EQ(bounds, AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0)));
    // Zero is the same key that a renderer outside any batch has.
    EXPECT_EQ(renderer->GetStaticBatchKey(), 0);

    // A reference that does not resolve at all behaves the same.
    renderer->SetSharedMesh(PPtr<Mesh>());
    EXPECT_TRUE(Draws(renderer, 0).empty());
}

TEST_F(MeshRendererTest, NewMeshBoundsReachTheSceneAtOnce)
{
    Mesh* mesh = MakeMesh();
    MeshRenderer* renderer = MakeRenderer(mesh);
    TransformOf(renderer).SetPosition(Vector3f(10, 0, 0));
    // The first update puts the renderer into the scene and works out its world box: centre 0.5 +
    // 10 = 10.5 in x.
    Renderer::UpdateAllDirtyRenderers();
    ASSERT_TRUE(renderer->IsInScene());
    EXPECT_EQ(renderer->GetSceneNode().worldAABB, AABB(Vector3f(10.5f, 0.5f, 0), Vector3f(0.5f, 0.5f, 0)));
    mesh->SetBounds(AABB(Vector3f(0, 0, 0), Vector3f(2, 2, 2)));
    // There is no update call between SetBounds and this check, so the change must have reached
    // the scene node through the mesh's message alone. Centre 0 + 10 = 10, and the half size is
    // the new 2.
    EXPECT_EQ(renderer->GetSceneNode().worldAABB, AABB(Vector3f(10, 0, 0), Vector3f(2, 2, 2)));
}

TEST_F(MeshRendererTest, AStaticBatchUsesTheBoundsAndKeyOfItsSubsets)
{
    // Six sub-meshes with boxes centred at x = 0 to 5, standing in for several meshes joined into
    // one.
    Mesh* combined = MakeMesh(6);
    MeshRenderer* renderer = MakeRenderer(combined);
    EXPECT_EQ(renderer->GetStaticBatchKey(), 0) << "not batched";
    renderer->SetMaterialCount(2);
    // One subset index for each material slot: slot 0 draws sub-mesh 2 and slot 1 draws sub-mesh
    // 5.
    renderer->SetSubsetIndices({2, 5});
    AABB bounds;
    renderer->GetLocalAABB(bounds);
    // Sub-mesh 2 covers x 1.5 to 2.5 and sub-mesh 5 covers 4.5 to 5.5. Together that is 1.5 to
    // 5.5, so the centre is 3.5 and the half size 2.
    EXPECT_EQ(bounds, AABB(Vector3f(3.5f, 0, 0), Vector3f(2, 0.5f, 0.5f))) << "x from 1.5 to 5.5";
    // The key is the ID of the combined mesh, so renderers sharing that mesh share a key.
    EXPECT_EQ(renderer->GetStaticBatchKey(), combined->GetInstanceID());
    // Each material draws its own subset of the combined mesh.
    EXPECT_EQ(Draws(renderer, renderer->GetSubsetIndex(1)),
              std::vector<std::string>{"glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT)"});
    EXPECT_EQ(gl.lastDrawIndices, (std::vector<unsigned>{0, 2, 3})) << "sub-mesh 5";

    // One material: its one subset.
    renderer->SetSubsetIndices({4});
    renderer->SetMaterialCount(1);
    renderer->GetLocalAABB(bounds);
    EXPECT_EQ(bounds, AABB(Vector3f(4, 0, 0), Vector3f(0.5f, 0.5f, 0.5f)));

    // Riding through a level load keeps the combined mesh; waking drops the
    // mark again, and nothing else of the flags changes.
    combined->SetObjectFlags(1);
    renderer->GetGameObject().Deactivate(kDeactivateTemporary);
    // The flag is added to the 1 set above and does not replace it.
    EXPECT_EQ(combined->GetObjectFlags(), 1 | kObjectFlagKeepAcrossLevels);
    renderer->Awaken(kAwakenFromCode);
    // Waking takes off only the flag added by the temporary deactivation and leaves the 1 alone.
    EXPECT_EQ(combined->GetObjectFlags(), 1);
    renderer->GetGameObject().Deactivate(kDeactivateOrdinary);
    EXPECT_EQ(combined->GetObjectFlags(), 1) << "only a level load marks the mesh";
}

TEST_F(MeshRendererTest, OneSubMeshIsDrawnAndAnIndexPastTheLastDrawsTheLast)
{
    Mesh* mesh = MakeMesh(3);
    MeshRenderer* renderer = MakeRenderer(mesh);
    // Sub-mesh 1 is the odd triangle and 2 is the even one again. Index 7 is past the end, so it
    // is brought down to 2 and draws 0 1 2.
    const struct
    {
        int subset;
        std::vector<unsigned> indices; // empty: nothing drawn
    } cases[] = {
        {0, {0, 1, 2}},
        {1, {0, 2, 3}},
        {2, {0, 1, 2}},
        {7, {0, 1, 2}},
    };
    for (const auto& c : cases)
    {
        // Cleared first, so that a draw which never happened cannot pass on the indices of the
        // case before.
        gl.lastDrawIndices.clear();
        EXPECT_EQ(Draws(renderer, c.subset).size(), 1u) << c.subset;
        EXPECT_EQ(gl.lastDrawIndices, c.indices) << c.subset;
    }

    // A mesh without sub-meshes has no last one to clamp to.
    uint32_t missing = 0;
    // The buffer is fetched while the mesh still has sub-meshes and is used after they are
    // removed. That lets the draw function meet a valid buffer with a sub-mesh count of zero.
    VBO* buffer = mesh->GetSharedVBO(channels.GetSourceMask(), missing);
    ASSERT_NE(buffer, nullptr);
    mesh->SetSubMeshCount(0);
    const size_t mark = gl.Mark();
    DrawVBOSubMesh(*buffer, *mesh, channels, 0, missing);
    DrawVBOSubMesh(*buffer, *mesh, channels, 3, missing);
    EXPECT_TRUE(CallsStartingWith(gl.Since(mark), "glDraw").empty());

    // A mesh without index data has no buffer.
    Mesh* empty = Keep(CreateObjectFromCode<Mesh>());
    DrawMeshSubMesh(channels, *empty, 0);
    // The same mark is used again, so this covers the two buffer draws as well as the empty mesh.
    EXPECT_TRUE(CallsStartingWith(gl.Since(mark), "glDraw").empty());
}

TEST_F(MeshRendererTest, GameObjectBoundsFallBackToTheMeshFilter)
{
    Mesh* mesh = MakeMesh();
    mesh->SetBounds(AABB(Vector3f(1, 2, 3), Vector3f(4, 5, 6)));
    const AABB zero(Vector3f(0, 0, 0), Vector3f(0, 0, 0));

    MeshRenderer* renderer = MakeRenderer(mesh);
    GameObject& withRenderer = renderer->GetGameObject();
    GameObject* filterOnly = Keep(CreateGameObject("Filter", {ClassID_Transform, ClassID_MeshFilter}));
    filterOnly->QueryComponent<MeshFilter>()->SetMesh(PPtr<Mesh>(mesh));
    GameObject* emptyFilter = Keep(CreateGameObject("Empty", {ClassID_Transform, ClassID_MeshFilter}));
    GameObject* nothing = Keep(CreateGameObject("Nothing", {ClassID_Transform}));

    AABB bounds;
    EXPECT_TRUE(GetGameObjectAABB(*filterOnly, bounds));
    EXPECT_EQ(bounds, mesh->GetLocalAABB());
    EXPECT_FALSE(GetGameObjectAABB(*emptyFilter, bounds));
    // The result is false, yet the box is still set to zero and does not keep the value of the
    // earlier call.
    EXPECT_EQ(bounds, zero);
    EXPECT_FALSE(GetGameObjectAABB(*nothing, bounds));

    // The renderer's bounds while it has something to draw, else the
    // filter's mesh.
    Mesh* drawn = MakeMesh();
    drawn->SetBounds(AABB(Vector3f(0, 0, 0), Vector3f(7, 7, 7)));
    // From here the renderer and the filter name different meshes, so the box shows which of the
    // two was asked.
    renderer->SetSharedMesh(PPtr<Mesh>(drawn));
    EXPECT_TRUE(GetGameObjectAABB(withRenderer, bounds));
    EXPECT_EQ(bounds, drawn->GetLocalAABB());
    renderer->SetVisible(false);
    EXPECT_TRUE(GetGameObjectAABB(withRenderer, bounds));
    // A hidden renderer has nothing to draw, so the answer is the filter's mesh again, centred at
    // (1, 2, 3).
    EXPECT_EQ(bounds, mesh->GetLocalAABB());
}
