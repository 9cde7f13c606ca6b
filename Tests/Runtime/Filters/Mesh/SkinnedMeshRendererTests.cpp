// The skinned mesh renderer: what it writes into its own buffer for a
// two-bone bar, the bounds it hands to the scene, the failures that skin
// nothing (bind poses, missing bones, a destroyed mesh), the bones per vertex
// from the quality level, the skinning list, and the bar bent 45 degrees drawn
// into a software ES 1.1 context against a golden image.

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/SceneNode.h"
#include "Runtime/Filters/Mesh/SkinnedMeshRenderer.h"
#include "Runtime/GfxDevice/GraphicsServices.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/HeadlessContextGLES.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/HeadlessScreen.h"
#include "Tests/TestSupport/LogEntryCapture.h"
#include "Tests/TestSupport/PngImage.h"
#include "Tests/TestSupport/RecordingGLES.h"
#include "Tests/TestSupport/ScopedClassRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
// The bar is 0.3 wide and each of its quads 0.25 high. The expected values in the tests follow
// from these sizes.
const float kHalfWidth = 0.15f;
const int kSegments = 8;
const float kPi = 3.14159265f;

// A square bar of height 2 standing on the origin: four sides of eight quads,
// each quad four vertices with the side's normal, a UV set and a tangent.
// Bone 0 holds the foot, bone 1 (bound at y = 1) the top; the weight moves
// from one to the other between y = 0.6 and 1.4.
Mesh* MakeBarMesh()
{
    Mesh* mesh = CreateObjectFromCode<Mesh>();
    mesh->SetName("Bar");
    std::vector<std::uint16_t> indices;
    const float w = 2 * kHalfWidth, h = 2.0f / kSegments;
    struct Side
    {
        // The corner is the foot of the side where its quads start, and across runs from there
        // over the bar's full width.
        Vector3f corner, across, normal;
    };
    const Side sides[4] = {
        {Vector3f(kHalfWidth, 0, -kHalfWidth), Vector3f(-w, 0, 0), Vector3f(0, 0, -1)},
        {Vector3f(-kHalfWidth, 0, kHalfWidth), Vector3f(w, 0, 0), Vector3f(0, 0, 1)},
        {Vector3f(kHalfWidth, 0, kHalfWidth), Vector3f(0, 0, -w), Vector3f(1, 0, 0)},
        {Vector3f(-kHalfWidth, 0, -kHalfWidth), Vector3f(0, 0, w), Vector3f(-1, 0, 0)},
    };
    for (const Side& side : sides)
        for (int s = 0; s < kSegments; ++s)
        {
            const Vector3f o = side.corner + Vector3f(0, h * s, 0);
            const Vector3f up(0, h, 0);
            // The corners go round the quad: along the bottom edge, then back along the top. The
            // UVs below follow the same order.
            const Vector3f corners[4] = {o, o + side.across, o + side.across + up, o + up};
            const Vector2f uvs[4] = {Vector2f(0, s / 2.0f), Vector2f(1, s / 2.0f),
                                     Vector2f(1, (s + 1) / 2.0f), Vector2f(0, (s + 1) / 2.0f)};
            // Taken before the four vertices are added, so it is the index of the first of them.
            // The bar has 4 * 8 * 4 = 128 vertices, well within 16-bit indices.
            const auto base = static_cast<std::uint16_t>(mesh->GetVertices().size());
            for (int k = 0; k < 4; ++k)
            {
                mesh->GetVertices().push_back(corners[k]);
                mesh->GetNormals().push_back(side.normal);
                mesh->GetUV().push_back(uvs[k]);
                // Dividing by the width makes the across vector a unit direction.
                mesh->GetTangents().push_back(Vector4f(side.across.x / w, 0, side.across.z / w, -1));
                // The rows of vertices at y = 0.5, 0.75, 1, 1.25 and 1.5 get the weights 0,
                // 0.1875, 0.5, 0.8125 and 1 for the top bone. Below and above these the clamp
                // leaves a vertex to a single bone.
                const float top = std::clamp((corners[k].y - 0.6f) / 0.8f, 0.0f, 1.0f);
                BoneInfluence influence;
                // The two weights add up to 1, so blending two unmoved bones gives back the vertex
                // itself.
                influence.weight[0] = 1 - top;
                influence.weight[1] = top;
                influence.boneIndex[1] = 1;
                mesh->GetSkin().push_back(influence);
            }
            const std::uint16_t a = base, b = base + 1, c = base + 2, d = base + 3;
            // Both triangles share the diagonal from a to c and run the same way round, so they
            // face the same side.
            indices.insert(indices.end(), {a, b, c, a, c, d});
        }
    mesh->SetSubMeshIndices(indices.data(), static_cast<int>(indices.size()), 0, Mesh::kIndices16Bit);
    Matrix4x4f foot, top;
    foot.SetIdentity();
    // A bind pose undoes the bone's own placement. The top bone stands at y = 1, so moving down by
    // 1 makes bone times bind pose the identity while nothing is bent.
    top.SetTranslate(Vector3f(0, -1, 0));
    mesh->GetBindPose() = {foot, top};
    mesh->SetChannelsDirty(true, true);
    return mesh;
}

Quaternionf AboutZ(float degrees)
{
    // A quaternion takes the half angle, hence 360 and not 180: 45 degrees give sin 22.5 = 0.383
    // for z and cos 22.5 = 0.924 for w.
    const float half = degrees * kPi / 360.0f;
    return Quaternionf(0, 0, std::sin(half), std::cos(half));
}

// Rotates p about the point (0, 1, 0) by the bend.
Vector3f Bent(const Vector3f& p, float degrees)
{
    // A positive bend leans the top towards negative x: (0, 2, 0) at 45 degrees becomes (-0.707,
    // 1.707, 0).
    const float a = degrees * kPi / 180.0f;
    const float x = p.x, y = p.y - 1;
    return Vector3f(x * std::cos(a) - y * std::sin(a), 1 + x * std::sin(a) + y * std::cos(a), p.z);
}

// Turns direction d about z by the bend.
Vector3f Turned(const Vector3f& d, float degrees)
{
    // Adding the pivot and taking it off again cancels the shift in Bent and leaves the pure
    // rotation: (1, 0, 0) at 90 degrees gives (0, 1, 0).
    return Bent(d + Vector3f(0, 1, 0), degrees) - Vector3f(0, 1, 0);
}

// The mesh's skin was edited: the derived influence arrays are made again.
void SkinEdited(Mesh& mesh)
{
    mesh.Awaken(kAwakenFromScriptOrClone);
    mesh.SetChannelsDirty(true, false);
}

// Compares by component with an absolute tolerance, since the expected values take another route
// through sine and cosine and cannot match to the last bit.
void ExpectNear(const Vector3f& actual, const Vector3f& expected, const std::string& what)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-4f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-4f) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-4f) << what;
}

// The engine's classes with the skinned mesh renderer, a device, the bar
// mesh and its two bones, and a renderer that skins the bar with them.
class SkinnedMeshRendererTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegisterAllClasses();
        RegisterClass_SkinnedMeshRenderer();
        Object::InitializeAllClasses();
        MessageHandler::InitializeMessageIdentifiers();
        ManagerTable::InitializeClassIDs();
        Object::PostInitializeAllClasses();
        GameObject::InitializeMessageHandlers();
        // The capabilities are global. They are saved before being reset for the new device, and
        // TearDown puts them back for the tests that follow.
        savedCaps = gGraphicsCaps;
        gGraphicsCaps = GfxCapabilities();
        if (UsesHeadlessContext())
        {
            ASSERT_TRUE(UseHeadlessContext(Context(), kImageSize, kImageSize))
                << "a headless ES 1.1 context is needed for these tests";
            ConsoleCapture quiet;
            SetGfxDevice(CreateGfxDeviceGLES());
        }
        else
        {
            // The device is built on this object's function table, so the fixture owns it and
            // releases it after the device is gone.
            gl = std::make_unique<RecordingGLES>();
            ConsoleCapture quiet;
            SetGfxDevice(CreateGfxDeviceGLES(gl->Table()));
        }
        device = GetGfxDeviceGLES();
        ASSERT_NE(device, nullptr);

        mesh = Keep(MakeBarMesh());
        // The game object is what is kept, not its transform, because deleting the game object
        // takes its components along.
        foot = Keep(CreateGameObject("Foot", {ClassID_Transform}))->QueryComponent<Transform>();
        top = Keep(CreateGameObject("Top", {ClassID_Transform}))->QueryComponent<Transform>();
        // This matches the top's bind pose, so the bar starts out unbent.
        top->SetPosition(Vector3f(0, 1, 0));
        // Comes last because it uses the mesh and both bones made above.
        renderer = MakeRenderer();
    }

    void TearDown() override
    {
        // A test may have put its own QualitySettings here. The slot is emptied before the loop
        // below deletes that object.
        SetManagerPtrInTable(kManagerQualitySettings, nullptr);
        // Objects go in the reverse order of their creation. They are looked up by instance ID
        // because some tests destroy the mesh or a bone themselves, and a stored pointer would
        // dangle.
        for (auto it = objectIDs.rbegin(); it != objectIDs.rend(); ++it)
            DeleteObject(Object::FindByInstanceID(*it));
        Renderer::UpdateAllDirtyRenderers();
        // The shaders are cleaned up while a device is still installed; the device goes next, and
        // the recorder it calls into after that.
        ServiceSlot<GraphicsServices>::Get().CleanupShaders();
        ServiceSlot<GraphicsServices>::Install(nullptr);
        SetGfxDevice(nullptr);
        gl.reset();
        gGraphicsCaps = savedCaps;
    }

    // Asked from SetUp and not from a constructor, so a derived fixture's answer is the one that
    // counts.
    virtual bool UsesHeadlessContext() const { return false; }

    // Registers the object for deletion in TearDown and hands it back, so a call can be wrapped
    // round the creation.
    template <class T> T* Keep(T* object)
    {
        objectIDs.push_back(object->GetInstanceID());
        return object;
    }

    SkinnedMeshRenderer* MakeRenderer()
    {
        GameObject* go = Keep(CreateGameObject("Skinned", {ClassID_Transform}));
        auto* made = static_cast<SkinnedMeshRenderer*>(AddComponent(*go, ClassID_SkinnedMeshRenderer));
        // Two bones per vertex are all the bar needs, and a value other than 0 keeps the quality
        // level out of it.
        made->SetQuality(2);
        made->SetBones({PPtr<Transform>(foot), PPtr<Transform>(top)});
        // The mesh is set after the bones because setting it skins at once to get the bounds, and
        // that needs the bones in place.
        made->SetMesh(PPtr<Mesh>(mesh));
        return made;
    }

    // The buffer's positions and normals, vertex by vertex.
    struct Skinned
    {
        std::vector<Vector3f> positions, normals;
    };
    // Copies the data out, so a result stays valid when the buffer is refilled later. Without a
    // buffer both arrays come back empty.
    Skinned ReadBuffer()
    {
        Skinned out;
        VBO* vbo = renderer->GetVBO();
        if (vbo == nullptr)
            return out;
        VertexStreamRecord stream;
        // An ASSERT cannot be used in a function that returns a value, so a failure is recorded
        // here and the code runs on.
        EXPECT_TRUE(vbo->OpenVertexStreamForRead(stream));
        for (int i = 0; i < stream.vertexCount; ++i)
        {
            auto at = [&](int channel)
            {
                const auto* p = static_cast<const std::uint8_t*>(stream.channel[channel]);
                Vector3f v;
                // Each channel has its own start and stride, in bytes. Copying with memcpy avoids
                // assuming that the address is aligned for a Vector3f.
                std::memcpy(&v, p + static_cast<size_t>(i) * stream.stride[channel], sizeof(v));
                return v;
            };
            out.positions.push_back(at(kShaderChannelVertex));
            if (stream.channel[kShaderChannelNormal] != nullptr)
                out.normals.push_back(at(kShaderChannelNormal));
        }
        // The stream's pointers are not used after this; everything has been copied into the
        // result.
        vbo->CloseVertexStream();
        return out;
    }

    static HeadlessContextGLES& Context()
    {
        // One context, created on first use, is shared by the drawing tests. It is never deleted,
        // so no destructor runs at exit.
        static auto* s_Context = new HeadlessContextGLES();
        return *s_Context;
    }

    static const int kImageSize = 64;
    static constexpr std::uint32_t kPositionNormalUV =
        kVertexChannelPosition | kVertexChannelNormal | kVertexChannelTexCoord0;

    ScopedClassRegistry registry;
    std::unique_ptr<RecordingGLES> gl;
    GfxCapabilities savedCaps;
    GfxDeviceGLES* device = nullptr;
    Mesh* mesh = nullptr;
    Transform* foot = nullptr;
    Transform* top = nullptr;
    SkinnedMeshRenderer* renderer = nullptr;
    std::vector<int> objectIDs;
};
} // namespace

TEST_F(SkinnedMeshRendererTest, BendingTheTopBoneTurnsTheTopOfTheBarAndItsNormals)
{
    // The bend comes before the skinning, which reads the bones as they stand when it runs.
    top->SetRotation(AboutZ(45));
    // Moved and scaled: the vertices are relative to the renderer's position,
    // and its scale plays no part.
    Transform& own = *renderer->QueryComponent<Transform>();
    own.SetPosition(Vector3f(3, 0, 0));
    own.SetLocalScale(Vector3f(2, 2, 2));
    // Bounds are gathered by every skinning of a renderer that skins while
    // off screen (else only when out of date).
    renderer->SetUpdateWhenOffscreen(true);
    ASSERT_TRUE(renderer->SkinNow(kPositionNormalUV));

    const Skinned out = ReadBuffer();
    const std::vector<Vector3f>& bind = mesh->GetVertices();
    ASSERT_EQ(out.positions.size(), bind.size());
    ASSERT_EQ(out.normals.size(), bind.size());
    MinMaxAABB box;
    for (size_t i = 0; i < bind.size(); ++i)
    {
        const float weightTop = mesh->GetSkin()[i].weight[1];
        // The bones are blended by adding weighted positions. The vertex at (0.15, 1) has equal
        // weights: its bent place is (0.106, 1.106), so it lands at (0.128, 1.053), between the
        // two.
        const Vector3f expected = (Bent(bind[i], 45) * weightTop + bind[i] * (1 - weightTop));
        // The buffer is relative to the renderer, so its position is added back before comparing
        // with where the bones put the vertex.
        ExpectNear(out.positions[i] + Vector3f(3, 0, 0), expected, "vertex " + std::to_string(i));
        box.Encapsulate(out.positions[i]);
        // Normals are compared just where the top bone has full weight. At equal weights an x
        // normal is the mean of two unit vectors 45 degrees apart, with a length of 0.924 and not
        // 1.
        if (weightTop == 1.0f)
            ExpectNear(out.normals[i], Turned(mesh->GetNormals()[i], 45), "normal " + std::to_string(i));
    }
    AABB local;
    renderer->GetLocalAABB(local);
    ExpectNear(local.GetCenter(), AABB(box).GetCenter(), "bounds centre");
    ExpectNear(local.GetExtent(), AABB(box).GetExtent(), "bounds extent");

    AABB world;
    renderer->GetWorldAABB(world);
    ExpectNear(world.GetCenter(), local.GetCenter() + Vector3f(3, 0, 0), "world bounds, not scaled");
    ExpectNear(world.GetExtent(), local.GetExtent(), "world extent, not scaled");
    Matrix4x4f matrix;
    renderer->GetWorldMatrix(matrix);
    // With the scale of 2 applied the point would land at (5, 2, 2).
    ExpectNear(matrix.MultiplyPoint3(Vector3f(1, 1, 1)), Vector3f(4, 1, 1), "world matrix without scale");
    CullRecord record;
    renderer->UpdateCullRecord(record, kCullRecordRefreshAll);
    EXPECT_EQ(record.transformType, kNonUniformScaleTransform) << "blended normals are renormalised";
    EXPECT_EQ(record.localAABB, local);
}

TEST_F(SkinnedMeshRendererTest, FailuresSkinNothingAndLeaveZeroBounds)
{
    struct Case
    {
        const char* name;
        std::function<void()> breakIt;
        const char* message; // logged on each attempt, or once, or null
        // Trying twice tells a message repeated on each attempt (2) from one given a single time
        // (1).
        int messagesOverTwoAttempts;
    };
    const Case cases[] = {
        {"three bones for two bind poses",
         [this] {
             renderer->SetBones({PPtr<Transform>(foot), PPtr<Transform>(top), PPtr<Transform>(top)});
         },
         "Number of bind poses doesn't match number of bones in skinned mesh.", 2},
        {"a vertex naming bone 5",
         [this]
         {
             mesh->GetSkin()[7].boneIndex[1] = 5;
             SkinEdited(*mesh);
         },
         "names bone 5, but the renderer has 2 bones", 1},
        {"a negative bone",
         [this]
         {
             mesh->GetSkin()[3].boneIndex[0] = -1;
             SkinEdited(*mesh);
         },
         "names bone -1", 1},
        {"no bone resolves",
         [this] {
             // Two empty references still match the two bind poses in number, so this gets past
             // the count check and fails without a message.
             renderer->SetBones({PPtr<Transform>(), PPtr<Transform>()});
         },
         nullptr, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        top->SetRotation(AboutZ(0));
        // Skins the straight bar first, so the buffer holds a known good state.
        ASSERT_TRUE(renderer->SkinNow(kPositionNormalUV));
        const Skinned before = ReadBuffer();
        // The bones move before the break. Had a failing attempt skinned anyway, the bend of 30
        // degrees would show in the buffer.
        top->SetRotation(AboutZ(30));
        // Skin and bones are copied by value, because breakIt changes the originals in place.
        const std::vector<BoneInfluence> skin = mesh->GetSkin();
        const std::vector<PPtr<Transform>> bones = renderer->GetBones();
        c.breakIt();
        ConsoleCapture quiet;
        LogEntryCapture log;
        EXPECT_FALSE(renderer->SkinNow(kPositionNormalUV));
        EXPECT_FALSE(renderer->SkinNow(kPositionNormalUV));
        int messages = 0;
        for (const CapturedLogEntry& entry : log.Entries())
            if (c.message != nullptr && entry.message.find(c.message) != std::string::npos)
            {
                ++messages;
                EXPECT_EQ(entry.contextInstanceID, renderer->GetInstanceID());
            }
        EXPECT_EQ(messages, c.messagesOverTwoAttempts);
        // The total must agree as well, so a further message with another text also fails the
        // case.
        EXPECT_EQ(log.Entries().size(), static_cast<size_t>(c.messagesOverTwoAttempts));
        AABB bounds;
        renderer->GetLocalAABB(bounds);
        EXPECT_EQ(bounds, AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0)));
        // Nothing bent: the buffer holds the mesh's own vertices again or
        // still the last skinned ones, never the new bend.
        const Skinned after = ReadBuffer();
        ASSERT_EQ(after.positions.size(), before.positions.size());
        for (size_t i = 0; i < after.positions.size(); ++i)
        {
            // Unbent, the skinned vertices equal the mesh's own except perhaps for rounding. The
            // comparison is exact, so either set is accepted.
            const bool asBefore = after.positions[i] == before.positions[i];
            const bool asBound = after.positions[i] == mesh->GetVertices()[i];
            EXPECT_TRUE(asBefore || asBound) << "vertex " << i;
        }

        // Puts everything back and skins once more: a failure must not stick to the renderer, and
        // the next case starts from a working one.
        mesh->GetSkin() = skin;
        SkinEdited(*mesh);
        renderer->SetBones(bones);
        EXPECT_TRUE(renderer->SkinNow(kPositionNormalUV)) << "mended";
    }
}

TEST_F(SkinnedMeshRendererTest, ADestroyedBoneStandsStillAsIdentity)
{
    top->SetRotation(AboutZ(45));
    // The transform goes with its game object, but its place in the bone list stays, so the count
    // still matches the bind poses and the skinning succeeds.
    DeleteObject(&top->GetGameObject());
    ASSERT_TRUE(renderer->SkinNow(kPositionNormalUV));
    const Skinned out = ReadBuffer();
    for (size_t i = 0; i < out.positions.size(); ++i)
    {
        // The top's palette entry is its bind pose alone: moved down by one.
        const float weightTop = mesh->GetSkin()[i].weight[1];
        // The rotation set above is gone too. A vertex at y = 2 with full top weight lands at y =
        // 1, one at y = 1 with half weight at y = 0.5, and the foot stays put.
        ExpectNear(out.positions[i], mesh->GetVertices()[i] - Vector3f(0, weightTop, 0),
                   "vertex " + std::to_string(i));
    }
}

TEST_F(SkinnedMeshRendererTest, QualityZeroFollowsTheQualityLevelsBlendWeights)
{
    // One vertex pulled by three bones: the foot, one moved along x and one
    // along y.
    mesh->GetSkin()[0] = BoneInfluence{{0.5f, 0.25f, 0.25f, 0}, {0, 1, 2, 0}};
    // All three bind poses become the identity, in place of the top's shift down by 1, so a bone's
    // position is directly the offset it gives the vertex.
    mesh->GetBindPose().resize(3, Matrix4x4f::identity);
    mesh->GetBindPose()[1].SetIdentity();
    SkinEdited(*mesh);
    Transform* third = Keep(CreateGameObject("Third", {ClassID_Transform}))->QueryComponent<Transform>();
    top->SetPosition(Vector3f(1, 0, 0));
    third->SetPosition(Vector3f(0, 1, 0));
    renderer->SetBones({PPtr<Transform>(foot), PPtr<Transform>(top), PPtr<Transform>(third)});
    QualitySettings* quality = Keep(CreateObjectFromCode<QualitySettings>());
    SetManagerPtrInTable(kManagerQualitySettings, quality);

    struct Case
    {
        int quality;
        int blendWeights;
        // What the strongest bones give once their weights are scaled to add up to 1. One bone
        // leaves the foot alone; two leave 0.5 and 0.25, so x moves by 0.25 / 0.75 = 1/3; four use
        // all the weights as they are. Of the two equal weights the earlier slot is kept.
        Vector3f offset;
    };
    const Case cases[] = {
        {0, 1, Vector3f(0, 0, 0)},         {0, 2, Vector3f(1 / 3.0f, 0, 0)},
        {0, 4, Vector3f(0.25f, 0.25f, 0)}, {2, 4, Vector3f(1 / 3.0f, 0, 0)},
        {4, 1, Vector3f(0.25f, 0.25f, 0)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("quality " + std::to_string(c.quality) + ", blend weights " +
                     std::to_string(c.blendWeights));
        // Changes the current level in place; nothing tells the renderer, which has to read the
        // value when it is asked or skins.
        quality->GetLevel(quality->GetCurrentIndex()).blendWeights = c.blendWeights;
        renderer->SetQuality(c.quality);
        // A quality other than 0 wins over the level in both directions: 2 against 4, and 4
        // against 1.
        EXPECT_EQ(renderer->GetBonesPerVertex(), c.quality != 0 ? c.quality : c.blendWeights);
        ASSERT_TRUE(renderer->SkinNow(kPositionNormalUV));
        ExpectNear(ReadBuffer().positions[0], mesh->GetVertices()[0] + c.offset, "first vertex");
    }
}

TEST_F(SkinnedMeshRendererTest, UnknownBonesPerVertexGiveZeroBoundsNotAnEmptyBox)
{
    // The bones per vertex in use elsewhere are 1, 2 and 4; 3 is a value the skinning does not
    // handle.
    renderer->SetQuality(3);
    // Handing back the same bones makes the next request for bounds skin again, which fails at
    // this quality.
    renderer->SetBones(renderer->GetBones()); // bounds out of date
    AABB bounds;
    renderer->GetLocalAABB(bounds);
    EXPECT_EQ(bounds, AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0)));
    AABB world;
    renderer->GetWorldAABB(world);
    // A box that has gathered no point has no usable centre or extent. Passed on, it would spread
    // infinities or NaN into the world bounds.
    EXPECT_TRUE(std::isfinite(world.GetCenter().x) && std::isfinite(world.GetExtent().x));
}

TEST_F(SkinnedMeshRendererTest, APassAskingForTangentsSkinsTheBuffersOwnLayout)
{
    // Tangents fed to a texture unit: the buffer keeps none, so the job must
    // write position, normal, colour and the UV sets only (ASan catches a
    // write past the buffer).
    VertexChannelBindings channels;
    channels.Bind(kShaderChannelVertex, kVertexCompVertex);
    channels.Bind(kShaderChannelNormal, kVertexCompNormal);
    channels.Bind(kShaderChannelColor, kVertexCompColor);
    channels.Bind(kShaderChannelTexCoord0, kVertexCompTexCoord0);
    // The tangent goes to the second texture unit. It is a channel the pass asks for but the
    // buffer's layout leaves out.
    channels.Bind(kShaderChannelTangent, kVertexCompTexCoord0 + 1);
    top->SetRotation(AboutZ(45));
    // SkinNow is not called here: drawing has to skin by itself, with the channels the pass names.
    renderer->Render(0, channels);
    EXPECT_EQ(renderer->GetBufferChannels(),
              kVertexChannelPosition | kVertexChannelNormal | kVertexChannelColor | kVertexChannelTexCoord0);
    const Skinned out = ReadBuffer();
    ASSERT_EQ(out.positions.size(), mesh->GetVertices().size());
    const size_t last = out.positions.size() - 1;
    // The last vertex is at y = 2, with full top weight. Being at the end of the buffer, it would
    // also be the furthest off if the stride were wrong.
    ExpectNear(out.positions[last], Bent(mesh->GetVertices()[last], 45), "last vertex");
    bool drew = false;
    // Finding the name at position 0 means that the recorded call starts with it, whatever
    // arguments follow.
    for (const std::string& call : gl->calls)
        drew = drew || call.rfind("glDrawElements", 0) == 0;
    EXPECT_TRUE(drew);
}

TEST_F(SkinnedMeshRendererTest, WithoutSkinNormalsOnlyARefillSkinsNormals)
{
    // The buffer already holds normals (the first bounds skinning put them
    // there); adding colours refills it.
    renderer->SetSkinNormals(false);
    top->SetRotation(AboutZ(90));
    // Colours are new to the buffer, so its layout changes and it is filled afresh, and that fill
    // skins the normals although the setting is off.
    ASSERT_TRUE(renderer->SkinNow(kVertexChannelColor));
    const size_t last = mesh->GetVertices().size() - 1;
    // The last normal is (-1, 0, 0), and turned by 90 degrees it is (0, -1, 0), so a skinned
    // normal and the mesh's own cannot be confused.
    ExpectNear(ReadBuffer().normals[last], Turned(mesh->GetNormals()[last], 90),
               "normal skinned by the refill");
    // Asking for no further channel leaves the layout alone, so this is an ordinary skinning with
    // the setting in force.
    ASSERT_TRUE(renderer->SkinNow(0));
    ExpectNear(ReadBuffer().normals[last], mesh->GetNormals()[last], "the mesh's own normal again");
}

TEST_F(SkinnedMeshRendererTest, AMeshChangedOrDestroyedIsNeverReadAgain)
{
    ASSERT_TRUE(renderer->SkinNow(kPositionNormalUV));
    renderer->SetUpdateWhenOffscreen(true);
    // The rest of the test depends on this: UpdateAllSkinnedMeshes works through the list, so the
    // renderer has to be in it.
    ASSERT_TRUE(renderer->IsInSkinningList());

    // Fewer vertices in place: the next skinning refills at the new size.
    const int kept = 16;
    // All the arrays shrink together, since they are read with one vertex index.
    mesh->GetVertices().resize(kept);
    mesh->GetNormals().resize(kept);
    mesh->GetUV().resize(kept);
    mesh->GetTangents().resize(kept);
    mesh->GetSkin().resize(kept);
    // Just the first quad is drawn, so the indices stay inside the 16 vertices that are left.
    std::vector<std::uint16_t> indices = {0, 2, 1, 0, 3, 2};
    mesh->SetSubMeshIndices(indices.data(), 6, 0, Mesh::kIndices16Bit);
    mesh->SetChannelsDirty(true, true);
    SkinnedMeshRenderer::UpdateAllSkinnedMeshes();
    EXPECT_EQ(ReadBuffer().positions.size(), static_cast<size_t>(kept));

    // Gone: forgotten at once, never skinned or drawn again.
    DeleteObject(mesh);
    // Checked before another skinning pass or draw runs: the renderer must let go of its pointer
    // when the mesh is destroyed, not when it next uses it.
    EXPECT_EQ(renderer->GetCachedMesh(), nullptr);
    EXPECT_TRUE(ReadBuffer().positions.empty());
    // Marks the place in the recorded calls, so the check below sees just what the pass and the
    // draw send.
    const size_t mark = gl->Mark();
    SkinnedMeshRenderer::UpdateAllSkinnedMeshes();
    VertexChannelBindings channels;
    channels.Bind(kShaderChannelVertex, kVertexCompVertex);
    renderer->Render(0, channels);
    EXPECT_TRUE(gl->Since(mark).empty());
    AABB bounds;
    renderer->GetLocalAABB(bounds);
    EXPECT_EQ(bounds, AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0)));
}

TEST_F(SkinnedMeshRendererTest, TheSkinningListHoldsRenderersThatMustSkinEveryFrame)
{
    // Bounds skinned at once when the mesh was set: nothing keeps it listed.
    EXPECT_FALSE(renderer->IsInSkinningList());
    renderer->SetUpdateWhenOffscreen(true);
    EXPECT_TRUE(renderer->IsInSkinningList());

    top->SetRotation(AboutZ(45));
    SkinnedMeshRenderer::UpdateAllSkinnedMeshes();
    const size_t last = mesh->GetVertices().size() - 1;
    // The pass alone has done this, as the test does not call SkinNow.
    ExpectNear(ReadBuffer().positions[last], Bent(mesh->GetVertices()[last], 45), "skinned by the pass");
    AABB bounds;
    renderer->GetLocalAABB(bounds);
    // The straight bar reaches to x = -0.15. Bent by 45 degrees its top corner is at about -0.106
    // - 0.707 = -0.81, so stale bounds fail this check.
    EXPECT_LT(bounds.GetMin().x, -0.5f) << "the pass gathers bounds every frame";

    renderer->SetEnabled(false);
    // Setting the flag again while disabled must not put the renderer back on the list.
    renderer->SetUpdateWhenOffscreen(true);
    EXPECT_FALSE(renderer->IsInSkinningList()) << "disabled";
    renderer->SetEnabled(true);
    renderer->SetUpdateWhenOffscreen(false);
    EXPECT_FALSE(renderer->IsInSkinningList());
    renderer->BecameVisible();
    EXPECT_FALSE(renderer->IsInSkinningList()) << "not seen by a camera: no record";
    renderer->SetUpdateWhenOffscreen(true);
    // The flag is on again and the component enabled, so it is the game object being inactive that
    // keeps the renderer out.
    renderer->GetGameObject().Deactivate(kDeactivateOrdinary);
    EXPECT_FALSE(renderer->IsInSkinningList()) << "inactive";
}

namespace
{
// The bar drawn with a checker texture into a software context.
class SkinnedMeshRendererDrawingTest : public SkinnedMeshRendererTest
{
protected:
    bool UsesHeadlessContext() const override { return true; }

    void SetUp() override
    {
        SkinnedMeshRendererTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone. Without this check
        // the code below would go on with a device that may be null.
        if (HasFatalFailure())
            return;
        // The drawing goes to the headless context's own framebuffer, so the device must treat
        // that one as the screen.
        device->SetScreenFramebuffer(Context().GetFramebuffer());
        device->SetGLErrorChecks(true);
        BuiltinTextures::InitializeDefaultTextures();
        manager = Keep(CreateObjectFromCode<RenderManager>());
        SetManagerPtrInTable(kManagerRenderManager, manager);
        manager->SetWindowRect(Rectf(0, 0, kImageSize, kImageSize));
    }

    void TearDown() override
    {
        // The slot is cleared first, because the base class then deletes the manager along with
        // the other kept objects.
        SetManagerPtrInTable(kManagerRenderManager, nullptr);
        SkinnedMeshRendererTest::TearDown();
    }

    RenderManager* manager = nullptr;
};
} // namespace

TEST_F(SkinnedMeshRendererDrawingTest, BarBentFortyFiveDegreesMatchesGolden)
{
    Shader* shader = Keep(CreateObjectFromCode<Shader>());
    // The pass outputs the texture alone, with no light or vertex colour, so the image depends on
    // the shape and the UVs.
    ASSERT_TRUE(shader->SetScriptAndApply(
        "Shader \"Test/Textured\" { Properties { _MainTex (\"Base\", 2D) = \"white\" {} } "
        "SubShader { Pass { SetTexture [_MainTex] { combine texture } } } }"));
    Texture2D* checker = Keep(CreateObjectFromCode<Texture2D>());
    ASSERT_TRUE(checker->InitTexture(2, 4, kTexFormatRGBA32));
    const std::uint8_t red[4] = {220, 40, 40, 255}, white[4] = {240, 240, 240, 255};
    // Red where column plus row is even: texels 0 and 3 are red, 1 and 2 white. Each quad covers
    // half of the texture's height, which is two of its rows.
    for (int i = 0; i < 8; ++i)
        std::memcpy(checker->GetRawImageData() + 4 * i, ((i % 2) + (i / 2)) % 2 == 0 ? red : white, 4);
    // Nearest filtering keeps the checks to the two plain colours, with no mixed texels at their
    // borders.
    checker->SetFilterMode(kTexFilterNearest);
    checker->Apply();
    Material* material = Keep(Material::CreateMaterial(*shader, 0));
    material->SetTexture(FastPropertyName("_MainTex"), checker);
    renderer->SetMaterialCount(1);
    renderer->SetMaterial(material, 0);
    // Puts the renderer on the skinning list without a camera having seen it, so the pass below
    // skins it.
    renderer->SetUpdateWhenOffscreen(true);
    // Scaled and moved: only the position counts, the bones say the rest.
    Transform& own = *renderer->QueryComponent<Transform>();
    // The position comes off in the skinned vertices and back on through the world matrix, so the
    // bar still stands where its bones are, at x = 0.
    own.SetPosition(Vector3f(0.5f, 0, 0));
    own.SetLocalScale(Vector3f(3, 3, 3));
    top->SetRotation(AboutZ(45));

    GameObject* eye = Keep(CreateGameObject("Eye", {ClassID_Transform, ClassID_Camera}));
    // Level with the middle of the bar and 4 away. A 45 degree view spans about 3.3 units there,
    // so the whole bar fits.
    eye->QueryComponent<Transform>()->SetPosition(Vector3f(0.2f, 1, -4));
    Camera* camera = eye->QueryComponent<Camera>();
    camera->SetClearFlags(Camera::kSolidColor);
    camera->SetBackgroundColor(ColorRGBAf(0.3f, 0.3f, 0.3f, 1));
    camera->SetFov(45.0f);
    // Comes before the manual drawing, which sets just the world matrix and so relies on the
    // camera for the view, the projection and the cleared background.
    camera->Render(Camera::kRenderFlagSetRenderTarget);

    // The buffer has to hold the bent bar before it is drawn, so the skinning pass runs between
    // the camera's render and the draw.
    SkinnedMeshRenderer::UpdateAllSkinnedMeshes();
    // Applies the material's pass and returns the channel bindings that Render needs to feed it.
    const VertexChannelBindings* channels = material->SetPass(0);
    ASSERT_NE(channels, nullptr);
    Matrix4x4f world;
    renderer->GetWorldMatrix(world);
    // This matrix carries the position but not the scale of 3, which matches how the vertices were
    // skinned.
    device->SetWorldMatrix(world);
    renderer->Render(0, *channels);

    std::vector<std::uint8_t> pixels(kImageSize * kImageSize * 4);
    // The rows arrive from the bottom up, which is why the image is built with ImageFromBottomUp
    // before it is compared.
    ASSERT_TRUE(device->ReadPixels(0, 0, kImageSize, kImageSize, pixels.data()));
    EXPECT_EQ(MatchGolden("Runtime/Filters/Mesh/Data/SkinnedBarBent45.png",
                          ImageFromBottomUp(kImageSize, kImageSize, pixels.data()), 2),
              "");
}
