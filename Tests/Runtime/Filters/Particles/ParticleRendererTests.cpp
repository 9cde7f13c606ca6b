// The particle renderer: the quads it writes into the dynamic buffer for each
// geometry mode (billboards, sorted, rotated, stretched, fixed planes), the
// size cap, the UV tiles over a particle's life, its bounds and visibility.

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/VBOGLES.h"
#include "Tests/Runtime/Filters/Particles/ParticleFixture.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/RecordingGLES.h"

#include <cmath>
#include <string>
#include <vector>

namespace
{
// Each test fills the emitter's particle array by hand through Add, then calls Drawn, which
// renders into a recorded GL function table and reads the vertices back out of the dynamic buffer.
// Positions in those vertices are in camera space, so a particle at world z 5 shows up at z -5.
class ParticleRendererTest : public ParticleTest
{
protected:
    void SetUp() override
    {
        ParticleTest::SetUp();
        // The capabilities are a global that outlives the test: they are reset before the device
        // is created and put back at the end of TearDown.
        savedCaps = gGraphicsCaps;
        gGraphicsCaps = GfxCapabilities();
        {
            ConsoleCapture quiet;
            SetGfxDevice(CreateGfxDeviceGLES(gl.Table()));
        }
        device = GetGfxDeviceGLES();
        render = CreateObjectFromCode<RenderManager>();
        SetManagerPtrInTable(kManagerRenderManager, render);
        // At the origin looking along +z: camera-space z is minus world z.
        GameObject* eye = CreateGameObject("Eye", {ClassID_Transform, ClassID_Camera});
        camera = eye->QueryComponent<Camera>();
        render->SetWindowRect(Rectf(0, 0, 64, 64));
        render->SetCurrentCamera(camera);
        go = MakeSystem(ClassID_EllipsoidParticleEmitter, {ClassID_ParticleRenderer});
        emitter = &EmitterOf(*go);
        renderer = Get<ParticleRenderer>(*go);
    }

    void TearDown() override
    {
        // The manager lets go of the camera and leaves the table before the base teardown runs.
        // The device goes after it, so the base teardown still has a device to work with.
        render->SetCurrentCamera(nullptr);
        SetManagerPtrInTable(kManagerRenderManager, nullptr);
        ParticleTest::TearDown();
        DestroyGfxDevice();
        gGraphicsCaps = savedCaps;
    }

    // Writes straight into the emitter's array, so no emission step is needed, and grows the
    // emitter's box itself because the bounds tests read it. The reference points into that array:
    // use it before the next Add, which may move the elements.
    Particle& Add(const Vector3f& position, float size = 1.0f, const Vector3f& velocity = Vector3f::zero)
    {
        Particle p{};
        p.position = position;
        p.velocity = velocity;
        p.size = size;
        // With a start energy of 1, a test that later sets energy alone sets the fraction of life
        // left.
        p.energy = p.startEnergy = 1.0f;
        p.color = ColorRGBA32(255, 255, 255, 255);
        emitter->GetParticles().push_back(p);
        emitter->GetInfo().aabb.Encapsulate(position);
        return emitter->GetParticles().back();
    }

    // The vertices of the draw (none when nothing was drawn).
    std::vector<ParticleVertex> Drawn()
    {
        // Forgets earlier calls, so the search below finds only what this Render issued.
        gl.Clear();
        renderer->Render(0, VertexChannelBindings());
        bool drew = false;
        for (const std::string& call : gl.calls)
            drew = drew || call.rfind("glDrawElements", 0) == 0;
        // The buffer may still hold the vertices of an earlier draw, so the recorded calls decide
        // whether anything was drawn, not the vertex count.
        const auto& chunk = *static_cast<DynamicGLESVBO*>(device->GetDynamicVBO());
        if (!drew)
            return {};
        // The channel pointer is the address of the first position. Reading it as whole vertices
        // needs the position to be the first member of ParticleVertex and the stream to be
        // interleaved.
        const auto* v = static_cast<const ParticleVertex*>(chunk.GetStream().channel[kShaderChannelVertex]);
        // Copied out, so that a test can hold one draw's vertices while it makes the next.
        return std::vector<ParticleVertex>(v, v + chunk.GetVertexCount());
    }

    RecordingGLES gl;
    GfxCapabilities savedCaps;
    GfxDeviceGLES* device = nullptr;
    RenderManager* render = nullptr;
    Camera* camera = nullptr;
    GameObject* go = nullptr;
    ParticleEmitter* emitter = nullptr;
    ParticleRenderer* renderer = nullptr;
};

// The rectangle of tile f of a 4 x 4 sheet: tile 0 top-left, left to right,
// then down.
Rectf Tile(int f)
{
    // The texture's v runs upwards, so row 0 starts at 0.75. Tile 8 is column 0, row 2: x 0, y
    // 0.25. Tile 15 is column 3, row 3: x 0.75, y 0.
    return Rectf(0.25f * static_cast<float>(f % 4), 0.75f - 0.25f * static_cast<float>(f / 4), 0.25f, 0.25f);
}

TEST_F(ParticleRendererTest, UVTilesPlayOverAParticlesLife)
{
    struct Case
    {
        float cycles;
        float lifeLeft; // energy / start energy
        int tile;
    };
    // The tiles follow (1 - life) x cycles x 16, cut to a whole number and wrapped at 16. Two
    // cycles at life 0.75 give 0.25 x 32 = 8; at life 0.5 they give 16, which wraps to 0; at 0.01
    // they give 31.68, so 31, which is tile 15.
    const Case cases[] = {
        {1, 1.0f, 0},  {1, 0.5f, 8}, {1, 0.001f, 15}, {2, 1.0f, 0},
        {2, 0.75f, 8}, {2, 0.5f, 0}, {2, 0.01f, 15},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "cycles " << c.cycles << " life " << c.lifeLeft);
        emitter->GetParticles().clear();
        renderer->SetUVAnimation(4, 4, c.cycles);
        Add(Vector3f(0, 0, 5)).energy = c.lifeLeft;
        const std::vector<ParticleVertex> v = Drawn();
        ASSERT_EQ(v.size(), 4u);
        const Rectf r = Tile(c.tile);
        // Corners run top left, top right, bottom right, bottom left, so 0 and 2 are opposite and
        // together fix the whole rectangle.
        EXPECT_EQ(v[0].uv, Vector2f(r.x, r.y + r.height)) << "top left";
        EXPECT_EQ(v[2].uv, Vector2f(r.x + r.width, r.y)) << "bottom right";
        EXPECT_EQ(v[0].normal, Vector3f(0, 0, 1));
    }
    // A grid of one tile keeps no frame table, and the quad takes the full 0 to 1 range. The
    // particle of the last case is still in the array to be drawn.
    renderer->SetUVAnimation(1, 1, 1.0f);
    EXPECT_TRUE(renderer->GetUVFrames().empty());
    const std::vector<ParticleVertex> whole = Drawn();
    EXPECT_EQ(whole[0].uv, Vector2f(0, 1));
    EXPECT_EQ(whole[2].uv, Vector2f(1, 0));
}

TEST_F(ParticleRendererTest, QuadsNeverPassTheSizeCap)
{
    // 10 units wide at depth 4: the cap takes 0.25 of the view width there.
    Add(Vector3f(0, 0, 4), 10.0f);
    // The view widens linearly with distance, so the far plane's width times 4 / far is the width
    // at depth 4.
    const float cap = camera->GetFarPlaneWorldWidth() * 0.25f * 4.0f / camera->GetFar();
    // The cap has to lie between the two sizes used here, or the test would prove nothing: 10 must
    // be cut and 0.1 must not.
    ASSERT_GT(cap, 0.2f);
    ASSERT_LT(cap, 10.0f);
    std::vector<ParticleVertex> v = Drawn();
    ASSERT_EQ(v.size(), 4u);
    EXPECT_NEAR(v[1].position.x - v[0].position.x, cap, 1e-4f);
    EXPECT_NEAR(v[0].position.y - v[3].position.y, cap, 1e-4f);
    EXPECT_FLOAT_EQ(v[0].position.z, -4.0f);
    // A small particle keeps its size.
    emitter->GetParticles()[0].size = 0.1f;
    v = Drawn();
    EXPECT_NEAR(v[1].position.x - v[0].position.x, 0.1f, 1e-6f);
}

TEST_F(ParticleRendererTest, SortedBillboardsAreWrittenBackToFront)
{
    renderer->m_StretchParticles = kParticleSortedBillboard;
    // The nearer particle is added first, so array order alone would give the wrong result.
    Add(Vector3f(0, 0, 5));
    Add(Vector3f(1, 0, 10));
    const std::vector<ParticleVertex> v = Drawn();
    ASSERT_EQ(v.size(), 8u);
    EXPECT_FLOAT_EQ(v[0].position.z, -10.0f);
    EXPECT_FLOAT_EQ(v[4].position.z, -5.0f);
    // Sorting reorders the emitter's own array: the far particle, added second, is now at index 0.
    // An index kept from before the draw may name another particle.
    EXPECT_EQ(emitter->GetParticles()[0].position, Vector3f(1, 0, 10)) << "the array keeps the order";
}

TEST_F(ParticleRendererTest, StretchedParticlesAtRestHaveNoLength)
{
    renderer->m_StretchParticles = kParticleStretched;
    Add(Vector3f(0, 0, 5), 0.2f);
    const std::vector<ParticleVertex> v = Drawn();
    ASSERT_EQ(v.size(), 4u);
    // Corners 0 and 1 meet, as do 2 and 3, so the quad shrinks to a single edge. That edge still
    // has the particle's size of 0.2 and stands upright, across the x direction used when there is
    // no velocity.
    EXPECT_EQ(v[0].position, v[1].position);
    EXPECT_EQ(v[2].position, v[3].position);
    EXPECT_NEAR(Magnitude(v[0].position - v[3].position), 0.2f, 1e-6f);
    EXPECT_NEAR(v[0].position.x, v[3].position.x, 1e-6f) << "oriented along (1, 0)";
}

TEST_F(ParticleRendererTest, StretchedParticlesRunAlongTheirVelocity)
{
    renderer->m_StretchParticles = kParticleStretched;
    renderer->m_LengthScale = 2.0f;
    renderer->m_VelocityScale = 0.5f;
    Add(Vector3f(0, 0, 10), 0.5f, Vector3f(4, 0, 0));
    std::vector<ParticleVertex> v = Drawn();
    // Length 0.5 x 4 + 2 x 0.5 = 3 forward along x, width 0.5.
    EXPECT_NEAR(v[1].position.x - v[0].position.x, 3.0f, 1e-5f);
    EXPECT_NEAR(v[0].position.y - v[3].position.y, 0.5f, 1e-5f);
    // The same particle with the same length of 3, but the edge from corner 0 to corner 1 now
    // points against the velocity.
    renderer->m_StretchParticles = kParticleStretchedBackward;
    v = Drawn();
    EXPECT_NEAR(v[1].position.x - v[0].position.x, -3.0f, 1e-5f) << "the tail behind the head";
}

TEST_F(ParticleRendererTest, BackwardStretchedBoundsHoldTheTails)
{
    renderer->m_LengthScale = 2.0f;
    Add(Vector3f(0, 0, 10), 1.0f, Vector3f(0, 0, 5));
    // Add does not touch this value, and the bounds take their padding of half a particle from it.
    emitter->GetInfo().maxParticleSize = 1.0f;
    AABB bounds;
    renderer->m_StretchParticles = kParticleStretched;
    renderer->GetWorldAABB(bounds);
    // Only the padding, 10 - 0.5: the forward mode adds no tail on this side.
    EXPECT_NEAR(bounds.GetMin().z, 9.5f, 1e-5f);
    renderer->m_StretchParticles = kParticleStretchedBackward;
    renderer->GetWorldAABB(bounds);
    // The tail 2 x 1 / 5 x 5 = 2 behind, padded by half a particle.
    EXPECT_NEAR(bounds.GetMin().z, 7.5f, 1e-5f);
    EXPECT_NEAR(bounds.GetMax().z, 10.5f, 1e-5f);
}

TEST_F(ParticleRendererTest, LocalSpaceBoundsMoveWithTheTransform)
{
    // The flag exists both on the emitter and in its info. No emitter step runs in this test, so
    // both are set by hand.
    emitter->useWorldSpace = false;
    emitter->GetInfo().useWorldSpace = false;
    go->QueryComponent<Transform>()->SetPosition(Vector3f(5, 0, 0));
    go->QueryComponent<Transform>()->SetLocalScale(Vector3f(3, 3, 3));
    Add(Vector3f(1, 0, 0));
    AABB world, local;
    renderer->GetWorldAABB(world);
    renderer->GetLocalAABB(local);
    EXPECT_EQ(local.GetCenter(), Vector3f(1, 0, 0));
    // The position is added as it stands, 5 + 1 = 6. With the scale of 3 applied the centre would
    // be at 8.
    EXPECT_EQ(world.GetCenter(), Vector3f(6, 0, 0)) << "moved, not scaled";
}

TEST_F(ParticleRendererTest, AZeroRotationAfterARotatedParticleDrawsTheSameSquare)
{
    renderer->m_StretchParticles = kParticleHorizontal;
    Add(Vector3f(2, -1, 6));
    // The reference: the same particle drawn with no rotated one before it. A rotation carried
    // over from the previous particle would show as a difference from these corners.
    const std::vector<ParticleVertex> alone = Drawn();
    emitter->GetParticles().clear();
    Add(Vector3f(-2, -1, 6)).rotation = 0.5f;
    Add(Vector3f(2, -1, 6));
    const std::vector<ParticleVertex> after = Drawn();
    // This mode writes in array order, so vertices 4 to 7 belong to the unrotated particle.
    ASSERT_EQ(after.size(), 8u);
    for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(Magnitude(after[4 + c].position - alone[c].position), 0.0f, 1e-5f) << c;
    // The horizontal square lies flat: its corners share the world height.
    EXPECT_NEAR(after[4].position.y, after[6].position.y, 1e-5f);
}

TEST_F(ParticleRendererTest, ModesOutsideTheTableDrawNothing)
{
    Add(Vector3f(0, 0, 5));
    for (int mode : {-1, 6, 1000})
    {
        renderer->m_StretchParticles = mode;
        EXPECT_TRUE(Drawn().empty()) << mode;
    }
    // A valid mode draws the same particle, so the empty results above came from the mode and not
    // from the setup.
    renderer->m_StretchParticles = kParticleVertical;
    EXPECT_EQ(Drawn().size(), 4u);
}

TEST_F(ParticleRendererTest, VisibleExactlyWhileThereAreParticles)
{
    EXPECT_FALSE(renderer->GetVisible());
    emitter->minEmission = emitter->maxEmission = 100.0f;
    Step(*emitter, 0.02f);
    // The step only marks the renderer dirty. Visibility and the place in the scene change in the
    // update pass that follows.
    EXPECT_TRUE(renderer->IsInDirtyList());
    Renderer::UpdateAllDirtyRenderers();
    EXPECT_TRUE(renderer->GetVisible());
    EXPECT_TRUE(renderer->IsInScene());
    emitter->ClearParticles();
    // Emission has to stop too, or the next step could refill the array that was just cleared.
    emitter->emit = false;
    Step(*emitter, 0.02f);
    Renderer::UpdateAllDirtyRenderers();
    EXPECT_FALSE(renderer->GetVisible());
    EXPECT_FALSE(renderer->IsInScene());
}

TEST_F(ParticleRendererTest, CheckConsistencyCorrectsTheSettings)
{
    renderer->m_MaxParticleSize = -1.0f;
    renderer->SetUVAnimation(0, -3, -2.0f);
    renderer->CheckConsistency();
    EXPECT_EQ(renderer->m_MaxParticleSize, 0.0f);
    EXPECT_TRUE(renderer->GetUVFrames().empty());
    // 100000 x 100000 is ten billion tiles, more than a 32-bit int can count, so a table of that
    // size must not be attempted.
    renderer->SetUVAnimation(100000, 100000, 1.0f);
    EXPECT_TRUE(renderer->GetUVFrames().empty()) << "a grid too large to be real plays nothing";
}
} // namespace
