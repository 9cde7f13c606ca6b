// Batching of mesh draws through the render batch: which draws merge, into
// how many calls, with which indices; the static index buffer's joins; and,
// in a software ES 1.1 context, that a merged image equals the one drawn
// draw by draw.

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderBatch.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Filters/Mesh/MeshBatching.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/GfxDevice/GraphicsServices.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/VBOGLES.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Math/TransformType.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/HeadlessScreen.h"
#include "Tests/TestSupport/MeshShapes.h"
#include "Tests/TestSupport/RecordingGLES.h"
#include "Tests/TestSupport/ScopedClassRegistry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Renderers are added to a RenderBatch, which is flushed and then judged by the device's frame
// counters, the recorded GL calls and the contents of the dynamic chunk. Two fixtures share one
// base that registers the classes and builds the objects: one runs on a recording GL table, the
// other on a headless context whose pixels are read back. The device, its capabilities and the
// manager table are global, so the objects are deleted while the device still exists and the saved
// capabilities are put back last.
constexpr int ClassID_OtherKindRenderer = 197;

// A renderer of another kind that counts its draws.
class OtherKindRenderer : public Renderer
{
    REGISTER_DERIVED_CLASS(OtherKindRenderer, Renderer)
public:
    // It reports the skinned mesh kind, which is what sets it apart from a MeshRenderer for the
    // batch.
    OtherKindRenderer(BaseAllocator* allocator, ObjectCreationMode mode)
        : Renderer(kRendererSkinnedMesh, allocator, mode)
    {
    }
    void Render(int, const VertexChannelBindings&) override { ++draws; }
    void GetLocalAABB(AABB& bounds) const override { bounds = AABB(); }
    int draws = 0;
};

IMPLEMENT_CLASS(OtherKindRenderer)

namespace
{
// count vertices along a line, with normals and UVs, drawn as a list of
// (i, i+1, i+2) triangles or as one strip of every vertex.
Mesh* MakeLineMesh(int count, bool strip)
{
    Mesh* mesh = CreateObjectFromCode<Mesh>();
    for (int i = 0; i < count; ++i)
    {
        // Y alternates between 0 and 0.01, so three neighbouring vertices never lie on one line
        // and the triangles have an area.
        mesh->GetVertices().push_back(Vector3f(0.01f * i, 0.01f * (i % 2), 0));
        mesh->GetNormals().push_back(Vector3f(0, 0, -1));
        mesh->GetUV().push_back(Vector2f(0, 0));
    }
    // A list has (count - 2) * 3 indices, so 300 vertices give 894; a strip has one index for each
    // vertex.
    std::vector<std::uint16_t> indices;
    if (strip)
        for (int i = 0; i < count; ++i)
            indices.push_back(static_cast<std::uint16_t>(i));
    else
        for (int i = 0; i + 2 < count; ++i)
            indices.insert(indices.end(), {static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(i + 1),
                                           static_cast<std::uint16_t>(i + 2)});
    mesh->SetSubMeshIndices(indices.data(), static_cast<int>(indices.size()), 0,
                            Mesh::kIndices16Bit | (strip ? Mesh::kIndicesStrip : 0));
    // The bounds are set by hand and are not computed from the vertices.
    mesh->SetBounds(AABB(Vector3f(0, 0, 0), Vector3f(1, 1, 1)));
    mesh->SetChannelsDirty(true, true);
    return mesh;
}

// What the device counted for one Draw. Batches counts merged calls only, and batchedEntries the
// instances that went into them: two merged cubes give 1, 1, 2, and the same two drawn apart give
// 2 calls and no batch.
struct DrawCounts
{
    int calls = 0;
    int batches = 0;
    int batchedEntries = 0;
};

// It does not derive from a gtest class, so that both fixtures can inherit it beside
// ::testing::Test. Each of them has to call RegisterClasses and Cleanup from its own SetUp and
// TearDown.
class BatchingFixture
{
protected:
    void RegisterClasses()
    {
        RegisterAllClasses();
        // The test's own class has to join before InitializeAllClasses, which then sets it up
        // along with the engine's.
        RegisterClass_OtherKindRenderer();
        Object::InitializeAllClasses();
        MessageHandler::InitializeMessageIdentifiers();
        ManagerTable::InitializeClassIDs();
        Object::PostInitializeAllClasses();
        GameObject::InitializeMessageHandlers();
        Renderer::InitializeIdentityTransform();
    }

    void Cleanup()
    {
        // Objects are remembered by instance ID and looked up again here, so no pointer is held to
        // one that has gone in the meantime.
        for (int id : objectIDs)
            DeleteObject(Object::FindByInstanceID(id));
        objectIDs.clear();
        Renderer::UpdateAllDirtyRenderers();
        // The table entry is cleared before the object is deleted, so that the table never points
        // to a dead BuildSettings. The settings are not in the ID list and need their own delete.
        SetManagerPtrInTable(kManagerBuildSettings, nullptr);
        if (settings != nullptr)
            DeleteObject(settings);
    }

    template <class T> T* Keep(T* object)
    {
        objectIDs.push_back(object->GetInstanceID());
        return object;
    }

    // The game object is kept for Cleanup, but the mesh is not: the caller must have passed that
    // to Keep. The scale is the same on all axes.
    MeshRenderer* MakeRenderer(Mesh* mesh, const Vector3f& position, float scale = 1.0f)
    {
        GameObject* go =
            Keep(CreateGameObject("Shape", {ClassID_Transform, ClassID_MeshFilter, ClassID_MeshRenderer}));
        go->QueryComponent<MeshFilter>()->SetMesh(PPtr<Mesh>(mesh));
        Transform& transform = *go->QueryComponent<Transform>();
        transform.SetPosition(position);
        transform.SetLocalScale(Vector3f(scale, scale, scale));
        return go->QueryComponent<MeshRenderer>();
    }

    // The settings object is created on first use. Tests that never call this run without one, and
    // dynamic batching is then on.
    void SetDynamicBatching(bool on)
    {
        if (settings == nullptr)
        {
            settings = CreateObjectFromCode<BuildSettings>();
            SetManagerPtrInTable(kManagerBuildSettings, settings);
        }
        settings->enableDynamicBatching = on;
    }

    // Adds each renderer's sub-mesh with its culling record's matrix.
    static void Add(RenderBatch& batch, Renderer* renderer, const VertexChannelBindings& pass,
                    int subMesh = 0)
    {
        CullRecord record;
        // The transform was moved after the renderer was created, so the whole record is refreshed
        // before its matrix and transform type are used.
        renderer->UpdateCullRecord(record, kCullRecordRefreshAll);
        batch.Add(*renderer, subMesh, pass, record.worldMatrix, record.transformType);
    }

    static DrawCounts Draw(const std::vector<MeshRenderer*>& renderers, const VertexChannelBindings& pass)
    {
        GfxDevice& device = GetGfxDevice();
        device.ResetFrameStats();
        RenderBatch batch;
        for (MeshRenderer* r : renderers)
            Add(batch, r, pass);
        // Add may only queue a draw, so the counters are complete only after this flush. Draws
        // that Add itself set off are included too, since the statistics were reset before it.
        batch.Flush();
        const GfxDrawStats& d = device.GetFrameStats().draws;
        return DrawCounts{d.calls, d.batches, d.batchedEntries};
    }

    // Bit c of the mask asks for shader channel c, which is bound to the entry at the same place
    // in the table. The table must therefore keep the order of the shader channels.
    static VertexChannelBindings Pass(std::uint32_t channels)
    {
        VertexChannelBindings pass;
        const int targets[kShaderChannelCount] = {kVertexCompVertex,        kVertexCompNormal,
                                                  kVertexCompColor,         kVertexCompTexCoord0,
                                                  kVertexCompTexCoord0 + 1, 20};
        for (int c = 0; c < kShaderChannelCount; ++c)
            if ((channels & (1u << c)) != 0)
                pass.Bind(c, targets[c]);
        return pass;
    }

    ScopedClassRegistry registry;
    BuildSettings* settings = nullptr;
    std::vector<int> objectIDs;
};

// Three attributes for each vertex, which is what the limit of 900 attributes is counted in.
constexpr std::uint32_t kPNU = kVertexChannelPosition | kVertexChannelNormal | kVertexChannelTexCoord0;

class MeshBatchingTest : public ::testing::Test, public BatchingFixture
{
protected:
    void SetUp() override
    {
        RegisterClasses();
        // The recording GL has to know its number of texture units before the device is created
        // from it.
        gl.integers[GL_MAX_TEXTURE_UNITS] = 2;
        savedCaps = gGraphicsCaps;
        // Starting from blank capabilities keeps what an earlier device found out from reaching
        // this one.
        gGraphicsCaps = GfxCapabilities();
        {
            // The console is silenced only while the device is created, so later messages are
            // still seen.
            ConsoleCapture quiet;
            SetGfxDevice(CreateGfxDeviceGLES(gl.Table()));
        }
        device = GetGfxDeviceGLES();
        ASSERT_NE(device, nullptr);
        // The calls made while creating the device are dropped from the record.
        gl.Clear();
    }

    void TearDown() override
    {
        // The objects go first, while there is still a device for their buffers to be released
        // through.
        Cleanup();
        DestroyGfxDevice();
        gGraphicsCaps = savedCaps;
    }

    // The index counts of the glDrawElements calls since the mark.
    std::vector<int> DrawnIndexCounts(size_t mark) const
    {
        std::vector<int> counts;
        for (const std::string& call : gl.Since(mark))
            if (call.rfind("glDrawElements(", 0) == 0)
                counts.push_back(std::stoi(call.substr(call.find(", ") + 2)));
        return counts;
    }

    // The cast is unchecked and relies on the GLES device handing out its own kind of dynamic
    // buffer. What it shows is the chunk as the last draw left it.
    const DynamicGLESVBO& Chunk() const { return *static_cast<DynamicGLESVBO*>(device->GetDynamicVBO()); }

    RecordingGLES gl;
    GfxDeviceGLES* device = nullptr;
    GfxCapabilities savedCaps;
};
} // namespace

TEST_F(MeshBatchingTest, TwoSmallMeshesWithOnePassAreOneDrawAndTwoWithBatchingOff)
{
    Mesh* cube = Keep(MakeCubeMesh());
    const std::vector<MeshRenderer*> two = {MakeRenderer(cube, Vector3f(-1, 0, 0)),
                                            MakeRenderer(cube, Vector3f(1, 0, 0))};
    const VertexChannelBindings pass = Pass(kPNU);

    DrawCounts merged = Draw(two, pass);
    EXPECT_EQ(merged.calls, 1);
    EXPECT_EQ(merged.batches, 1);
    EXPECT_EQ(merged.batchedEntries, 2);
    // The chunk holds both cubes in world space, the second's indices
    // rebased past the first's 24 vertices.
    ASSERT_EQ(Chunk().GetVertexCount(), 48);
    ASSERT_EQ(Chunk().GetIndexCount(), 72);
    const auto* indices = static_cast<const std::uint16_t*>(Chunk().GetStream().indices);
    // The first cube has 36 indices, so entry 36 is the second cube's first one: 0 in the mesh, 24
    // after rebasing.
    EXPECT_EQ(indices[36], 24);
    const auto* first = static_cast<const float*>(Chunk().GetStream().channel[kShaderChannelVertex]);
    // The stride is in bytes and a float has 4, so this many floats lead from one vertex to the
    // next.
    const int floatsPerVertex = Chunk().GetStride() / 4;
    EXPECT_FLOAT_EQ(first[0], cube->GetVertices()[0].x - 1.0f);
    // Vertex 24 is the second cube's first. Both cubes share one mesh, so the two values differ
    // only by the objects' positions, -1 and +1.
    EXPECT_FLOAT_EQ(first[24 * floatsPerVertex], cube->GetVertices()[0].x + 1.0f);

    SetDynamicBatching(false);
    DrawCounts apart = Draw(two, pass);
    EXPECT_EQ(apart.calls, 2);
    EXPECT_EQ(apart.batches, 0);
}

TEST_F(MeshBatchingTest, OnlyInstancesOfAtMost900AttributesMerge)
{
    struct Case
    {
        std::uint32_t channels;
        int vertices;
        bool merged;
    };
    // The limit is vertices times channels: 300 * 3 and 450 * 2 are exactly 900 and still merge,
    // while 301 * 3 = 903 and 451 * 2 = 902 do not.
    const Case cases[] = {
        {kPNU, 300, true},
        {kPNU, 301, false},
        {kVertexChannelPosition | kVertexChannelNormal, 450, true},
        {kVertexChannelPosition | kVertexChannelNormal, 451, false},
    };
    for (const Case& c : cases)
    {
        Mesh* mesh = Keep(MakeLineMesh(c.vertices, false));
        // The mesh has three channels in every case, but only those the pass binds count. That is
        // why 450 vertices can merge with two channels bound.
        const DrawCounts counts = Draw(
            {MakeRenderer(mesh, Vector3f(0, 0, 0)), MakeRenderer(mesh, Vector3f(0, 1, 0))}, Pass(c.channels));
        EXPECT_EQ(counts.calls, c.merged ? 1 : 2) << c.vertices << " vertices";
        EXPECT_EQ(counts.batches, c.merged ? 1 : 0) << c.vertices << " vertices";
    }
}

TEST(StaticBatchIndices, StripsJoinWithTwoIndicesAndOddStripsAreEvenedOut)
{
    StaticBatchIndexBuffer& buffer = GetStaticBatchIndexBuffer();
    // The buffer is global and may hold indices from earlier work, so the test empties it both
    // here and at its end.
    buffer.indexCount = 0;
    ASSERT_EQ(buffer.capacityBytes, 24576);
    const std::uint16_t a[] = {0, 1, 2, 3}, b[] = {4, 5, 6}, c[] = {7, 8, 9, 10};
    struct Piece
    {
        const std::uint16_t* indices;
        std::uint32_t count;
    };
    std::vector<int> starts;
    // The strips a, b and c are laid out as 0 1 2 3, then 3 4 to join, then 4 5 6 with 6 repeated
    // to even out the odd count, then 6 7 to join, then 7 8 9 10. The extra 6 is written along
    // with b, so c starts at 12 and not at 11.
    for (const Piece& p : {Piece{a, 4}, Piece{b, 3}, Piece{c, 4}})
    {
        SubMesh sm;
        sm.indexCount = p.count;
        sm.isTriStrip = 1;
        sm.vertexCount = p.count;
        // After the two joining indices when a strip came before.
        starts.push_back(buffer.indexCount + (buffer.indexCount > 0 ? 2 : 0));
        // The answer is the strip's own count. Joining and evening indices are not in it, though
        // they do advance indexCount.
        ASSERT_EQ(AppendStaticBatchIndices(buffer, sm, p.indices), static_cast<int>(p.count));
    }
    const std::vector<std::uint16_t> written(buffer.data, buffer.data + buffer.indexCount);
    EXPECT_EQ(written, (std::vector<std::uint16_t>{0, 1, 2, 3, 3, 4, 4, 5, 6, 6, 6, 7, 7, 8, 9, 10}));
    // Every strip starts at an even position, so its triangles keep their
    // winding.
    for (int start : starts)
        EXPECT_EQ(start % 2, 0) << start;

    // Lists are copied as they are.
    SubMesh list;
    list.indexCount = 3;
    list.vertexCount = 3;
    const std::uint16_t tri[] = {2, 1, 0};
    buffer.indexCount = 0;
    AppendStaticBatchIndices(buffer, list, tri);
    AppendStaticBatchIndices(buffer, list, tri);
    EXPECT_EQ(std::vector<std::uint16_t>(buffer.data, buffer.data + buffer.indexCount),
              (std::vector<std::uint16_t>{2, 1, 0, 2, 1, 0}));

    // Indices that would not fit are refused whole.
    buffer.indexCount = buffer.capacityBytes / 2 - 2;
    EXPECT_EQ(AppendStaticBatchIndices(buffer, list, tri), -1);
    EXPECT_EQ(buffer.indexCount, buffer.capacityBytes / 2 - 2);
    buffer.indexCount = 0;
}

TEST_F(MeshBatchingTest, MergedStripsAreJoinedAndRebasedInTheChunk)
{
    Mesh* strip = Keep(MakeLineMesh(5, true));
    const DrawCounts counts =
        Draw({MakeRenderer(strip, Vector3f(0, 0, 0)), MakeRenderer(strip, Vector3f(0, 1, 0))}, Pass(kPNU));
    EXPECT_EQ(counts.calls, 1);
    const auto* indices = static_cast<const std::uint16_t*>(Chunk().GetStream().indices);
    // Each strip of five is evened out by repeating its last index, 4 and 9. Between them stand
    // the joining indices 4 and 5, and the second strip is rebased by 5, so 2 * 6 + 2 = 14 indices
    // are drawn.
    EXPECT_EQ(std::vector<std::uint16_t>(indices, indices + Chunk().GetIndexCount()),
              (std::vector<std::uint16_t>{0, 1, 2, 3, 4, 4, 4, 5, 5, 6, 7, 8, 9, 9}));
}

TEST_F(MeshBatchingTest, StaticRunStopsBeforeTheIndexBufferIsFull)
{
    // Five renderers sharing one combined mesh, each with a sub-mesh of 3000
    // indices: 3001 + 3 x 3003 indices fit in 24576 bytes, a fifth does not.
    Mesh* combined = Keep(MakeLineMesh(1002, false));
    std::vector<std::uint16_t> indices;
    for (int i = 0; i < 1000; ++i)
        indices.insert(indices.end(), {static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(i + 1),
                                       static_cast<std::uint16_t>(i + 2)});
    combined->SetSubMeshCount(5);
    for (int s = 0; s < 5; ++s)
        ASSERT_TRUE(combined->SetSubMeshIndices(indices.data(), 3000, s, Mesh::kIndices16Bit));
    combined->SetChannelsDirty(true, true);

    RenderBatch batch;
    const VertexChannelBindings pass = Pass(kPNU);
    device->ResetFrameStats();
    const size_t mark = gl.Mark();
    for (int s = 0; s < 5; ++s)
    {
        MeshRenderer* r = MakeRenderer(combined, Vector3f(0, 0, 0));
        r->SetMaterialCount(1);
        // The renderer's single material draws sub-mesh s of the combined mesh. The key checked
        // next must not be 0, or the renderer would not count as part of a static batch.
        r->SetSubsetIndices({static_cast<std::uint32_t>(s)});
        ASSERT_NE(r->GetStaticBatchKey(), 0);
        batch.Add(*r, s, pass, Matrix4x4f::identity, kNoScaleTransform);
    }
    batch.Flush();
    // Four sub-meshes go out as one call of 4 * 3000 indices. The fifth is drawn alone and is not
    // counted as a batch.
    EXPECT_EQ(DrawnIndexCounts(mark), (std::vector<int>{12000, 3000}));
    EXPECT_EQ(device->GetFrameStats().draws.batches, 1);
    EXPECT_EQ(device->GetFrameStats().draws.batchedEntries, 4);
    EXPECT_LT(GetStaticBatchIndexBuffer().indexCount * 2, 24576);
}

TEST_F(MeshBatchingTest, OtherRendererKindsAndTexGenDrawAtOnce)
{
    Mesh* cube = Keep(MakeCubeMesh());
    const VertexChannelBindings pass = Pass(kPNU);
    struct Case
    {
        const char* name;
        bool skinnedKind;
        bool texGen;
        // Draws still waiting after Add: 1 when the draw is held back to be merged, 0 when it has
        // already been carried out.
        int pending;
    };
    const Case cases[] = {
        {"mesh renderer", false, false, 1},
        {"skinned kind", true, false, 0},
        {"texgen on unit 0", false, true, 0},
    };
    for (const Case& c : cases)
    {
        Renderer* renderer = MakeRenderer(cube, Vector3f(0, 0, 0));
        if (c.skinnedKind)
            renderer = Keep(CreateGameObject("Other", {ClassID_Transform, ClassID_OtherKindRenderer}))
                           ->QueryComponent<OtherKindRenderer>();
        if (c.texGen)
        {
            // Unit 0 gets a texture as well, so that the generated coordinates apply to a unit in
            // use.
            device->SetTexture(0, 1, kTexDim2D);
            device->StoreTextureTransform(0, kTexDim2D, kTexGenObject, true, nullptr);
        }
        device->ResetFrameStats();
        RenderBatch batch;
        Add(batch, renderer, pass);
        // This has to be read before the flush, which would empty the queue in every case.
        EXPECT_EQ(batch.GetPendingCount(), c.pending) << c.name;
        batch.Flush();
        if (c.skinnedKind)
        {
            // Drawn exactly once, so the flush did not repeat what Add had already done.
            EXPECT_EQ(static_cast<OtherKindRenderer*>(renderer)->draws, 1);
        }
        // The device outlives the case, so unit 0 is set back; otherwise the texture generation
        // would carry over into later draws.
        device->StoreTextureTransform(0, kTexDim2D, kTexGenNone, true, nullptr);
        device->DisableTextureUnit(0);
    }
}

TEST_F(MeshBatchingTest, UniformlyScaledObjectsAreMergedWithFullRenormalisation)
{
    Mesh* cube = Keep(MakeCubeMesh());
    const std::vector<MeshRenderer*> scaled = {MakeRenderer(cube, Vector3f(-1, 0, 0), 2.0f),
                                               MakeRenderer(cube, Vector3f(1, 0, 0), 2.0f)};
    const DrawCounts counts = Draw(scaled, Pass(kPNU));
    EXPECT_EQ(counts.batches, 1);
    // The chunk's normals are not of unit length, so the device must be set to renormalise them in
    // full, or the lighting would be too strong.
    EXPECT_EQ(device->GetState().normalization, kNormalizationFull);
    // The merged normals carry the scale.
    const auto* first = static_cast<const float*>(Chunk().GetStream().channel[kShaderChannelNormal]);
    const Vector3f n(first[0], first[1], first[2]);
    // The normals went through the world matrix with its scale of 2 and were not shortened
    // afterwards.
    EXPECT_FLOAT_EQ(Magnitude(n), 2.0f);
}

TEST_F(MeshBatchingTest, RunsEndBeforeTheirVerticesPass65536)
{
    // 300 vertices each: 218 instances fit (65400), the 219th starts a run.
    Mesh* mesh = Keep(MakeLineMesh(300, false));
    std::vector<MeshRenderer*> renderers;
    for (int i = 0; i < 220; ++i)
        renderers.push_back(MakeRenderer(mesh, Vector3f(0, 0.01f * i, 0)));
    const size_t mark = gl.Mark();
    const DrawCounts counts = Draw(renderers, Pass(kPNU));
    EXPECT_EQ(counts.calls, 2);
    EXPECT_EQ(counts.batches, 2);
    EXPECT_EQ(counts.batchedEntries, 220);
    // Each instance has 298 triangles, or 894 indices. The two instances left over still form a
    // batch of their own.
    EXPECT_EQ(DrawnIndexCounts(mark), (std::vector<int>{218 * 894, 2 * 894}));
}

TEST_F(MeshBatchingTest, AnInstanceLackingAChannelOfTheChunkIsDrawnOneByOne)
{
    // The mesh has tangents, but its shared buffer never holds them.
    Mesh* mesh = Keep(MakeCubeMesh());
    // One tangent for each of the cube's 24 vertices. Only the vertex data is marked as changed;
    // the indices stay as they are.
    mesh->GetTangents().assign(24, Vector4f(1, 0, 0, 1));
    mesh->SetChannelsDirty(true, false);
    const std::vector<MeshRenderer*> two = {MakeRenderer(mesh, Vector3f(-1, 0, 0)),
                                            MakeRenderer(mesh, Vector3f(1, 0, 0))};
    ConsoleCapture console;
    const DrawCounts counts = Draw(two, Pass(kPNU | kVertexChannelTangent));
    EXPECT_EQ(counts.calls, 2);
    EXPECT_EQ(counts.batches, 0);
    // The channels asked for are position 1, normal 2, first UV 8 and tangent 32, together 43. The
    // tangent bit, 32, is the one the shared buffer does not hold.
    EXPECT_TRUE(console.Contains("chns: 32 req: 43\n")) << console.Text();
    EXPECT_EQ(Chunk().GetVertexCount(), 0) << "nothing of the chunk is drawn";
}

namespace
{
const int kSize = 64;

// The same batch code runs here against a real ES 1.1 context, so that what is compared is the
// picture and not the calls. It needs a RenderManager with a window as large as the headless
// screen, because the camera clears and draws through it.
class MeshBatchingPixelTest : public ::testing::Test, public BatchingFixture
{
protected:
    void SetUp() override
    {
        HeadlessContextGLES* context = SharedHeadlessContext(kSize);
        ASSERT_NE(context, nullptr) << "a headless ES 1.1 context is needed for these tests";
        RegisterClasses();
        // The capabilities are saved before the device is installed, since that may change them.
        savedCaps = gGraphicsCaps;
        device = InstallHeadlessDevice(*context);
        ASSERT_NE(device, nullptr);
        manager = CreateObjectFromCode<RenderManager>();
        SetManagerPtrInTable(kManagerRenderManager, manager);
        manager->SetWindowRect(Rectf(0, 0, kSize, kSize));
    }

    void TearDown() override
    {
        Cleanup();
        // The manager leaves the table before it is deleted. The shaders are cleaned up while the
        // graphics services and the device are still installed, and the device goes after them.
        SetManagerPtrInTable(kManagerRenderManager, nullptr);
        DeleteObject(manager);
        ServiceSlot<GraphicsServices>::Get().CleanupShaders();
        ServiceSlot<GraphicsServices>::Install(nullptr);
        SetGfxDevice(nullptr);
        gGraphicsCaps = savedCaps;
    }

    // Clears through the camera, then draws the renderers through one batch
    // with the material's pass, lit by one directional light.
    RGBAImage DrawLit(Camera& camera, Material& material, const std::vector<MeshRenderer*>& renderers)
    {
        camera.Render(Camera::kRenderFlagSetRenderTarget);
        // The pass is set after the camera has rendered, so that nothing the camera does can
        // replace its state before the batch is drawn.
        const VertexChannelBindings* pass = material.SetPass(0);
        EXPECT_NE(pass, nullptr);
        GfxVertexLight light;
        // Travelling away from the camera, from its upper right.
        const float direction[4] = {-0.3f, -0.4f, 0.866f, 0.0f};
        // The fourth component is 0, which in OpenGL makes the light directional.
        std::copy(direction, direction + 4, light.position);
        device->SetLight(0, light);
        device->EnableLight(0);
        // Reset after the camera's work, so the counters cover this batch only.
        device->ResetFrameStats();
        RenderBatch batch;
        for (MeshRenderer* r : renderers)
            Add(batch, r, *pass);
        batch.Flush();
        return ReadHeadlessScreen(*device, kSize);
    }

    GfxCapabilities savedCaps;
    GfxDeviceGLES* device = nullptr;
    RenderManager* manager = nullptr;
};
} // namespace

TEST_F(MeshBatchingPixelTest, MergedLitScaledCubesLookAsWhenDrawnOneByOne)
{
    Shader* shader = Keep(CreateObjectFromCode<Shader>());
    ASSERT_TRUE(shader->SetScriptAndApply("Shader \"Test/Lit\" { SubShader { Pass { Material { Diffuse "
                                          "(0.9,0.6,0.3,1) Ambient (0.2,0.2,0.2,1) } "
                                          "Lighting On } } }"));
    Material* material = Keep(Material::CreateMaterial(*shader, 0));
    Mesh* cube = Keep(MakeCubeMesh());
    // Uniform scales: under a merge their normals are twice and half as long.
    const std::vector<MeshRenderer*> cubes = {MakeRenderer(cube, Vector3f(-1.2f, 0.3f, 0), 1.5f),
                                              MakeRenderer(cube, Vector3f(1.0f, -0.4f, 1.0f), 0.7f)};
    for (MeshRenderer* r : cubes)
        r->QueryComponent<Transform>()->SetRotation(
            Quaternionf(0.2391176f, 0.3696438f, 0.0990458f, 0.8923991f));

    GameObject* eye = Keep(CreateGameObject("Eye", {ClassID_Transform, ClassID_Camera}));
    Camera* camera = eye->QueryComponent<Camera>();
    eye->QueryComponent<Transform>()->SetPosition(Vector3f(0, 0, -5));
    camera->SetClearFlags(Camera::kSolidColor);
    camera->SetBackgroundColor(ColorRGBAf(0.1f, 0.1f, 0.1f, 1));

    const RGBAImage merged = DrawLit(*camera, *material, cubes);
    // Without this check the test could compare two images that were both drawn cube by cube, and
    // would pass without testing the merge.
    EXPECT_EQ(device->GetFrameStats().draws.batches, 1);
    SetDynamicBatching(false);
    const RGBAImage apart = DrawLit(*camera, *material, cubes);
    EXPECT_EQ(device->GetFrameStats().draws.calls, 2);
    // A difference of 2 in a channel is let through: merged vertices are already in world space
    // when GL gets them, the others are moved by the matrix, and the two may round differently.
    const ImageDifference difference = CompareImages(merged, apart, 2);
    EXPECT_EQ(difference.pixelsOverTolerance, 0)
        << "largest difference " << difference.maxChannelDifference << " at " << difference.firstBadX << ", "
        << difference.firstBadY;
    // Something was lit.
    int lit = 0;
    for (int i = 0; i < kSize * kSize; ++i)
        lit += merged.pixels[static_cast<size_t>(i) * 4] > 60 ? 1 : 0;
    EXPECT_GT(lit, 100);
}
