// The mesh over a device on the recording GL table: its shared buffer, the
// channels it hands out, its users' messages and its skin caches.

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/VBOGLES.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/RecordingGLES.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
constexpr int ClassID_MeshUserProbe = 193;

// "name message live-GL-buffers" per mesh message received.
std::vector<std::string> gHeard;
// Borrowed from the running test: SetUp points it at the fixture's recorder and TearDown clears
// it.
RecordingGLES* gRecorder = nullptr;

// A component that links itself to a mesh and writes down each mesh message it gets. Noting how
// many GL buffers are alive at that moment lets a test prove that a message came before the mesh
// released its buffer.
class MeshUserProbe : public Component
{
    REGISTER_DERIVED_CLASS(MeshUserProbe, Component)
public:
    MeshUserProbe(BaseAllocator* allocator, ObjectCreationMode mode) : Component(allocator, mode) {}
    void Heard(const char* message)
    {
        size_t live = gRecorder != nullptr ? gRecorder->liveBuffers.size() : 0;
        gHeard.push_back(label + " " + message + " " + std::to_string(live));
    }
    void Modified() { Heard("OnDidModifyMesh"); }
    void Deleted() { Heard("OnDidModifyMeshDelete"); }

    std::string label;
    // Carries this object into the mesh's list of users; AddUser links it, and deleting the mesh
    // must unlink it.
    ListNode<Object> meshNode{this};
};
} // namespace
IMPLEMENT_CLASS(MeshUserProbe)

namespace
{
size_t CountCalls(const std::vector<std::string>& calls, const std::string& prefix)
{
    return CallsStartingWith(calls, prefix).size();
}

class MeshTest : public ::testing::Test
{
protected:
    // The probe's class is registered before InitializeAllClasses, and its handlers go in between
    // the message identifiers and InitializeMessageHandlers. All of this runs again for each test
    // in the process, so the registration calls have to bear repetition.
    void SetUp() override
    {
        RegisterAllClasses();
        RegisterClass_MeshUserProbe();
        Object::InitializeAllClasses();
        MessageHandler::InitializeMessageIdentifiers();
        GameObject::RegisterMessageHandler(ClassID_MeshUserProbe, kOnDidModifyMesh,
                                           &CallMessageMethod<&MeshUserProbe::Modified>, kMessageArgNone);
        GameObject::RegisterMessageHandler(ClassID_MeshUserProbe, kOnDidModifyMeshDelete,
                                           &CallMessageMethod<&MeshUserProbe::Deleted>, kMessageArgNone);
        GameObject::InitializeMessageHandlers();
        // A global outlives the fixture, so messages from an earlier test must be dropped here.
        gHeard.clear();
        gRecorder = &gl;
        MakeDevice();
    }

    // Objects go first, while the device still exists, so that meshes can release their GL buffers
    // through it. A test that deletes an object itself must take it out of the list beforehand, or
    // it would be deleted twice here.
    void TearDown() override
    {
        for (Object* o : objects)
            DeleteObject(o);
        DestroyGfxDevice();
        gRecorder = nullptr;
    }

    // Creates a device on the recording table and then forgets the calls this took, so tests see
    // only their own. The texture unit limit is set before the device is created. Tests may call
    // this again after DestroyGfxDevice.
    void MakeDevice()
    {
        gl.integers[GL_MAX_TEXTURE_UNITS] = 2;
        gGraphicsCaps = GfxCapabilities();
        {
            // The inner scope ends the capture right after creation, so console output from the
            // test itself is not swallowed.
            ConsoleCapture quiet;
            SetGfxDevice(CreateGfxDeviceGLES(gl.Table()));
        }
        ASSERT_NE(GetGfxDeviceGLES(), nullptr);
        gl.Clear();
    }

    // Creates an object that the fixture owns and deletes in TearDown, in order of creation.
    template <class T> T* Make()
    {
        T* object = CreateObjectFromCode<T>();
        objects.push_back(object);
        return object;
    }

    // A quad: four positions and two triangles of 16-bit indices; the other
    // channels as asked.
    Mesh* MakeQuad(bool normals, bool uv0, bool uv1, bool colors)
    {
        Mesh* mesh = Make<Mesh>();
        mesh->GetVertices() = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
        if (normals)
            mesh->GetNormals().assign(4, Vector3f(0, 0, 1));
        if (uv0)
            mesh->GetUV() = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        if (uv1)
            mesh->GetUV1().assign(4, Vector2f(0.5f, 0.5f));
        if (colors)
            mesh->GetColors().assign(4, ColorRGBA32(10, 20, 30, 40));
        const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
        SetIndices16(mesh, indices, 6);
        // The arrays were filled through references, which the mesh cannot notice, so it has to be
        // told that both vertices and indices changed.
        mesh->SetChannelsDirty(true, true);
        return mesh;
    }

    // The index buffer is stored as bytes, so 6 indices take 12. Only the first submesh is
    // described, and its vertex count of 4 fits the quad alone. The caller must mark the indices
    // as changed afterwards.
    static void SetIndices16(Mesh* mesh, const uint16_t* indices, int count)
    {
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(indices);
        mesh->GetIndexBuffer().assign(bytes, bytes + 2 * count);
        SubMesh& sub = mesh->GetSubMeshes()[0];
        sub.firstByte = 0;
        sub.indexCount = static_cast<uint32_t>(count);
        sub.triangleCount = static_cast<uint32_t>(count / 3);
        sub.vertexCount = 4;
    }

    RecordingGLES gl;
    std::vector<Object*> objects;
};
} // namespace

TEST_F(MeshTest, ANewMeshHasOneEmptySubMeshAndNoBuffer)
{
    Mesh* mesh = Make<Mesh>();
    EXPECT_EQ(mesh->GetClassID(), 43);
    EXPECT_EQ(mesh->GetSubMeshCount(), 1);
    EXPECT_EQ(mesh->GetSubMeshes()[0].indexCount, 0u);
    EXPECT_TRUE(mesh->GetUse16BitIndices());
    EXPECT_EQ(mesh->GetVertexCount(), 0);
    EXPECT_EQ(mesh->GetAvailableChannels(), uint32_t(kVertexChannelPosition));
    // Starts at a value no request would leave, so the check for 0 shows that it was written even
    // though no buffer came back.
    uint32_t missing = 99;
    EXPECT_EQ(mesh->GetSharedVBO(kVertexChannelPosition, missing), nullptr);
    EXPECT_EQ(missing, 0u);
    EXPECT_TRUE(gl.calls.empty());
}

// Walks one mesh through a series of requests. The buffer keeps the union of the channels asked
// for so far: growing it costs an upload, and asking for fewer neither uploads nor shrinks it.
TEST_F(MeshTest, SharedBufferUploadsOnlyWhatChanged)
{
    Mesh* mesh = MakeQuad(true, false, false, false);
    uint32_t missing = 0;
    struct Step
    {
        const char* what;
        uint32_t channels;
        size_t vertexUploads; // glBufferData calls
        // The channel bits held after the step: 0x01 is the position and 0x03 adds the normal.
        uint32_t uploaded;
    };
    const Step steps[] = {
        {"first request", kVertexChannelPosition, 1, 0x01},
        {"the set grows", kVertexChannelPosition | kVertexChannelNormal, 1, 0x03},
        {"a smaller request", kVertexChannelPosition, 0, 0x03},
        {"the same again", kVertexChannelPosition | kVertexChannelNormal, 0, 0x03},
    };
    VBO* first = nullptr;
    for (const Step& s : steps)
    {
        size_t mark = gl.Mark();
        VBO* vbo = mesh->GetSharedVBO(s.channels, missing);
        ASSERT_NE(vbo, nullptr) << s.what;
        if (first == nullptr)
            first = vbo;
        EXPECT_EQ(vbo, first) << "one buffer a mesh";
        EXPECT_EQ(CountCalls(gl.Since(mark), "glBufferData"), s.vertexUploads) << s.what;
        EXPECT_EQ(mesh->GetUploadedChannels(), s.uploaded) << s.what;
        EXPECT_EQ(missing, 0u) << s.what;
    }
    // Two vectors of three floats: 12 + 12 bytes.
    EXPECT_EQ(static_cast<GLESVBO*>(first)->GetStride(), 24);

    // Index-only change: the new indices are stored, nothing is uploaded.
    const uint16_t more[9] = {0, 1, 2, 0, 2, 3, 3, 2, 1};
    SetIndices16(mesh, more, 9);
    mesh->SetChannelsDirty(false, true);
    size_t mark = gl.Mark();
    VBO* vbo = mesh->GetSharedVBO(kVertexChannelPosition, missing);
    EXPECT_EQ(CountCalls(gl.Since(mark), "glBufferData"), 0u);
    VertexChannelBindings b;
    b.Bind(kShaderChannelVertex, kVertexCompVertex);
    mark = gl.Mark();
    // Draws 9 indices as 3 triangles over 4 vertices. The recorded indices are the new ones, so
    // the change did reach the buffer object without a GL upload.
    vbo->DrawVBO(b, 0, 9, false, 3, 0, 4, missing);
    EXPECT_EQ(CountCalls(gl.Since(mark), "glDrawElements(GL_TRIANGLES, 9"), 1u);
    EXPECT_EQ(gl.lastDrawIndices, std::vector<unsigned>(more, more + 9));

    // Vertex change: uploaded again with the channels it had.
    mesh->SetChannelsDirty(true, false);
    mark = gl.Mark();
    mesh->GetSharedVBO(kVertexChannelPosition, missing);
    // 96 bytes are 4 vertices of 24, so the normals are uploaded too although only the position
    // was asked for.
    EXPECT_EQ(CountCalls(gl.Since(mark), "glBufferData(GL_ARRAY_BUFFER, 96"), 1u);
}

// When GL gives no buffer, the mesh still returns a VBO object, marked as gone. Later requests
// return the same object without trying another upload while the mesh is unchanged, but the
// missing channels are worked out afresh each time.
TEST_F(MeshTest, ABufferWithoutItsGLBufferIsDescribedAgainButNotUploaded)
{
    Mesh* mesh = MakeQuad(false, true, false, false);
    uint32_t missing = 0;
    gl.failBufferCreation = true;
    VBO* vbo = mesh->GetSharedVBO(kVertexChannelPosition | kVertexChannelNormal, missing);
    gl.failBufferCreation = false;
    ASSERT_NE(vbo, nullptr);
    EXPECT_TRUE(vbo->IsBufferGone());
    EXPECT_EQ(missing, uint32_t(kVertexChannelNormal));

    size_t mark = gl.Mark();
    EXPECT_EQ(mesh->GetSharedVBO(kVertexChannelPosition | kVertexChannelNormal, missing), vbo);
    EXPECT_TRUE(gl.Since(mark).empty()) << "nothing changed: nothing uploaded";
    EXPECT_EQ(missing, uint32_t(kVertexChannelNormal));
    // Asking for a channel the mesh does have clears the missing bits left by the request before.
    EXPECT_EQ(mesh->GetSharedVBO(kVertexChannelTexCoord0, missing), vbo);
    EXPECT_EQ(missing, 0u);
}

// Covers what happens when a requested channel has no array. UV0 is used in place of UV1, colours
// are created, and normals, tangents and absent coordinates are reported in the missing mask.
TEST_F(MeshTest, ChannelsFallBackOrAreReportedMissing)
{
    const uint32_t uv0 = kVertexChannelTexCoord0, uv1 = kVertexChannelTexCoord1;
    const struct
    {
        const char* what;
        // The uvs flag fills UV0 alone; none of these meshes has a UV1 array of its own.
        bool normals, uvs, colors;
        uint32_t asked;
        uint32_t missing;
    } cases[] = {
        {"UV0 stands in for UV1", false, true, false, uv1, 0},
        {"no coordinates at all", false, false, false, uv1, uv1},
        {"neither coordinate", false, false, false, uv0 | uv1, uv0 | uv1},
        {"no normals", false, true, true, kVertexChannelNormal | uv0, kVertexChannelNormal},
        {"tangents are never made", true, true, true, kVertexChannelTangent, kVertexChannelTangent},
        {"colours are made white", false, false, false, kVertexChannelColor, 0},
    };
    for (const auto& c : cases)
    {
        Mesh* mesh = MakeQuad(c.normals, c.uvs, false, c.colors);
        VertexStreamRecord d;
        uint32_t missing = 0;
        // The return value is the vertex count, and the position is always asked for along with
        // the case's channels.
        EXPECT_EQ(mesh->GetVertexStreamInfo(d, kVertexChannelPosition | c.asked, missing), 4) << c.what;
        EXPECT_EQ(missing, c.missing) << c.what;
        // The record points straight into the mesh's arrays, so resizing one of them would leave
        // it stale.
        EXPECT_EQ(d.channel[kShaderChannelVertex], mesh->GetVertices().data());
        EXPECT_EQ(d.indexSize, 2);
        EXPECT_EQ(d.indexCount, 6);
    }

    // UV1's slot holds the UV0 array.
    Mesh* uvOnly = MakeQuad(false, true, false, false);
    VertexStreamRecord d;
    uint32_t missing = 0;
    uvOnly->GetVertexStreamInfo(d, uv1, missing);
    EXPECT_EQ(d.channel[kShaderChannelTexCoord1], uvOnly->GetUV().data());

    // White colours stay in the mesh; a mesh without vertices gets none.
    Mesh* plain = MakeQuad(false, false, false, false);
    // This request has a lasting effect: it fills the mesh's own colour array, after which colours
    // count as available.
    plain->GetVertexStreamInfo(d, kVertexChannelColor, missing);
    ASSERT_EQ(plain->GetColors().size(), 4u);
    EXPECT_EQ(plain->GetColors()[3].GetUInt32(), 0xFFFFFFFFu);
    EXPECT_EQ(plain->GetAvailableChannels(), uint32_t(kVertexChannelPosition | kVertexChannelColor));
    Mesh* empty = Make<Mesh>();
    empty->GetVertexStreamInfo(d, kVertexChannelColor, missing);
    EXPECT_EQ(missing, uint32_t(kVertexChannelColor));
    EXPECT_TRUE(empty->GetColors().empty());
}

// One array is an element short and the other an element too long. Both count as missing, since a
// channel needs exactly one entry for each vertex.
TEST_F(MeshTest, AnArrayOfTheWrongLengthCountsAsMissing)
{
    Mesh* mesh = MakeQuad(true, true, false, true);
    mesh->GetNormals().pop_back();
    mesh->GetColors().push_back(ColorRGBA32());
    mesh->SetChannelsDirty(true, false);
    uint32_t missing = 0;
    const uint32_t asked =
        kVertexChannelPosition | kVertexChannelNormal | kVertexChannelColor | kVertexChannelTexCoord0;
    VBO* vbo = mesh->GetSharedVBO(asked, missing);
    ASSERT_NE(vbo, nullptr);
    EXPECT_EQ(missing, uint32_t(kVertexChannelNormal | kVertexChannelColor));
    // Only what can be read whole enters the buffer.
    EXPECT_EQ(static_cast<GLESVBO*>(vbo)->GetStride(), 20);
}

TEST_F(MeshTest, AvailableChannelsNeverNameTangents)
{
    Mesh* mesh = MakeQuad(true, true, false, true);
    // Position, normal, colour and UV0 make up 0x0F. Adding tangents leaves the mask as it is,
    // while UV1 adds the bit 0x10.
    EXPECT_EQ(mesh->GetAvailableChannels(), 0x0Fu);
    mesh->GetTangents().assign(4, Vector4f(1, 0, 0, 1));
    EXPECT_EQ(mesh->GetAvailableChannels(), 0x0Fu);
    mesh->GetUV1().assign(4, Vector2f(0, 0));
    EXPECT_EQ(mesh->GetAvailableChannels(), 0x1Fu);
}

// Awaken uploads without any request having been made. A vertex takes 12 + 12 + 4 + 8 = 36 bytes,
// so four take 144.
TEST_F(MeshTest, AwakeningFillsTheBufferWithEveryChannelTheMeshHas)
{
    Mesh* mesh = MakeQuad(true, true, false, true);
    mesh->Awaken(kAwakenLoadedFromFile);
    EXPECT_EQ(mesh->GetUploadedChannels(), 0x0Fu);
    EXPECT_EQ(CountCalls(gl.calls, "glBufferData(GL_ARRAY_BUFFER, 144"), 1u);
}

// Fills a buffer supplied by the caller, as needed for a skinned copy. The mesh's own uploaded
// channels stay at 0, and the client-array kind makes no GL calls.
TEST_F(MeshTest, CopyToVBOLeavesTheMeshsOwnBufferAlone)
{
    Mesh* mesh = MakeQuad(true, false, false, false);
    GfxDeviceGLES* device = GetGfxDeviceGLES();
    // Owned by the test, so it is destroyed before TearDown takes the device away.
    std::unique_ptr<VBO> skinned(device->CreateVBO(VBO::kKindClientArrays));
    uint32_t missing = 0;
    EXPECT_TRUE(mesh->CopyToVBO(kVertexChannelPosition | kVertexChannelNormal | kVertexChannelColor, missing,
                                *skinned));
    EXPECT_EQ(missing, 0u) << "white colours were made";
    // Position, normal and the white colours made on demand: 12 + 12 + 4 bytes.
    EXPECT_EQ(static_cast<GLESVBO*>(skinned.get())->GetStride(), 28);
    EXPECT_EQ(mesh->GetUploadedChannels(), 0u);
    EXPECT_TRUE(gl.calls.empty());

    Mesh* empty = Make<Mesh>();
    // A mesh without vertices has nothing to copy and reports failure.
    EXPECT_FALSE(empty->CopyToVBO(kVertexChannelPosition, missing, *skinned));
}

TEST_F(MeshTest, UsersHearChangesInLinkOrderAndTheEndBeforeTheBufferGoes)
{
    Mesh* mesh = MakeQuad(false, false, false, false);
    uint32_t missing = 0;
    ASSERT_NE(mesh->GetSharedVBO(kVertexChannelPosition, missing), nullptr);
    ASSERT_EQ(gl.liveBuffers.size(), 1u);

    MeshUserProbe* users[3];
    const char* names[3] = {"first", "second", "third"};
    for (int i = 0; i < 3; ++i)
    {
        users[i] = Make<MeshUserProbe>();
        users[i]->label = names[i];
        mesh->AddUser(users[i]->meshNode);
    }
    gHeard.clear();
    // Users are told even when neither vertices nor indices are marked as changed.
    mesh->SetChannelsDirty(false, false);
    const std::vector<std::string> modified = {"first OnDidModifyMesh 1", "second OnDidModifyMesh 1",
                                               "third OnDidModifyMesh 1"};
    EXPECT_EQ(gHeard, modified);

    // Leaves the list from the middle, so the deletion message must skip this user and still reach
    // the third.
    users[1]->meshNode.RemoveFromList();
    gHeard.clear();
    // TearDown must not delete the mesh a second time.
    objects.erase(std::find(objects.begin(), objects.end(), mesh));
    DeleteObject(mesh);
    // The trailing 1 shows that the GL buffer was still alive when each user heard of the
    // deletion; it is gone only afterwards.
    const std::vector<std::string> deleted = {"first OnDidModifyMeshDelete 1",
                                              "third OnDidModifyMeshDelete 1"};
    EXPECT_EQ(gHeard, deleted);
    EXPECT_TRUE(gl.liveBuffers.empty());
    // The probes outlive the mesh, so no node may stay linked to its list.
    for (MeshUserProbe* u : users)
        EXPECT_FALSE(u->meshNode.IsInList());
}

TEST_F(MeshTest, BoneInfluencesInTheFormsSkinningWants)
{
    Mesh* mesh = MakeQuad(false, false, false, false);
    // The skin below has three entries and must match the vertex count to be accepted.
    mesh->GetVertices().resize(3);
    // Weights that are not set here are expected to default to zero.
    BoneInfluence a, b, c;
    a.weight[0] = 0.5f, a.weight[1] = 0.25f, a.weight[2] = 0.25f;
    a.boneIndex[0] = 4, a.boneIndex[1] = 5;
    b.weight[2] = 1.0f; // nothing on the first two bones
    b.boneIndex[0] = 6, b.boneIndex[1] = 7;
    c.weight[0] = 1.0f;
    c.boneIndex[0] = 8;
    mesh->GetSkin() = {a, b, c};

    // The four-bone form is the skin array itself, not a copy, so it has no extra element.
    EXPECT_EQ(mesh->GetBoneInfluences(4), mesh->GetSkin().data());
    auto* two = static_cast<const BoneInfluence2*>(mesh->GetBoneInfluences(2));
    ASSERT_NE(two, nullptr);
    // The two-bone form keeps the first two weights and rescales them to a sum of 1: 0.5 / (0.5 +
    // 0.25) is 2/3. Here the weights are renormalised, which the skinning loop itself does not do.
    EXPECT_FLOAT_EQ(two[0].weight[0], 2.0f / 3.0f);
    EXPECT_FLOAT_EQ(two[0].weight[1], 1.0f / 3.0f);
    EXPECT_EQ(two[1].weight[0], 1.0f) << "a zero sum gives the first bone everything";
    EXPECT_EQ(two[1].weight[1], 0.0f);
    EXPECT_EQ(two[1].boneIndex[1], 7);
    // One element past the vertices: no weight, vertex 0's bones.
    EXPECT_EQ(two[3].weight[0], 0.0f);
    EXPECT_EQ(two[3].weight[1], 0.0f);
    EXPECT_EQ(two[3].boneIndex[0], 4);
    EXPECT_EQ(two[3].boneIndex[1], 5);

    auto* one = static_cast<const int*>(mesh->GetBoneInfluences(1));
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one[0], 4);
    EXPECT_EQ(one[2], 8);
    EXPECT_EQ(one[3], 8) << "the extra element repeats the last vertex's bone";

    // Kept while non-empty; awakening drops them.
    mesh->GetSkin()[0].boneIndex[0] = 9;
    EXPECT_EQ(static_cast<const int*>(mesh->GetBoneInfluences(1))[0], 4);
    mesh->Awaken(kAwakenLoadedFromFile);
    EXPECT_EQ(static_cast<const int*>(mesh->GetBoneInfluences(1))[0], 9);
    EXPECT_EQ(static_cast<const BoneInfluence2*>(mesh->GetBoneInfluences(2))[0].boneIndex[0], 9);

    // A skin that is not one entry a vertex is no skin.
    mesh->GetSkin().pop_back();
    mesh->Awaken(kAwakenLoadedFromFile);
    EXPECT_EQ(mesh->GetBoneInfluences(2), nullptr);
    mesh->GetSkin().clear();
    EXPECT_EQ(mesh->GetBoneInfluences(4), nullptr);
}

// The VBO object survives its device but is detached from it, and the mesh replaces it at the
// first request made under a new device.
TEST_F(MeshTest, ANewDeviceGetsANewBuffer)
{
    Mesh* mesh = MakeQuad(false, false, false, false);
    uint32_t missing = 0;
    VBO* old = mesh->GetSharedVBO(kVertexChannelPosition, missing);
    ASSERT_NE(old, nullptr);
    DestroyGfxDevice();
    EXPECT_TRUE(old->IsDetached());
    EXPECT_EQ(mesh->GetSharedVBO(kVertexChannelPosition, missing), nullptr) << "no device, no buffer";
    MakeDevice();
    VBO* fresh = mesh->GetSharedVBO(kVertexChannelPosition, missing);
    ASSERT_NE(fresh, nullptr);
    EXPECT_FALSE(fresh->IsDetached());
    // MakeDevice cleared the recorded calls, so this counts the new device's upload alone.
    EXPECT_EQ(CountCalls(gl.calls, "glBufferData"), 1u);

    gl.Clear();
    // Changing the kind makes the next request replace the buffer: the old GL buffer is deleted
    // once, and the client-array one uploads nothing.
    mesh->SetSharedVBOKind(VBO::kKindClientArrays);
    VBO* client = mesh->GetSharedVBO(kVertexChannelPosition, missing);
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->GetKind(), VBO::kKindClientArrays);
    EXPECT_EQ(CountCalls(gl.calls, "glBufferData"), 0u);
    EXPECT_EQ(CountCalls(gl.calls, "glDeleteBuffers"), 1u);
}
