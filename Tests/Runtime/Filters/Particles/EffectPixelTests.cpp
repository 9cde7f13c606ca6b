// A trail, halos and particles drawn into a software ES 1.1 context without
// a window, under a camera set up by hand, compared with golden images.

#include "External/shaderlab/Library/PropertySheet.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Filters/Particles/EllipsoidParticleEmitter.h"
#include "Runtime/Filters/Particles/Halo.h"
#include "Runtime/Filters/Particles/ParticleAnimator.h"
#include "Runtime/Filters/Particles/ParticleRenderer.h"
#include "Runtime/Filters/Particles/TrailRenderer.h"
#include "Runtime/GfxDevice/GraphicsServices.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/Runtime/Filters/Particles/HaloShaderText.h"
#include "Tests/Runtime/Filters/Particles/ParticleFixture.h"
#include "Tests/TestSupport/HeadlessScreen.h"
#include "Tests/TestSupport/ScopedClassRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// Draws a trail, halos or a particle system into a 64 x 64 headless context and compares the
// pixels with a stored image. The fixture installs the device, managers and one camera, and every
// object a test makes goes through Keep so that TearDown can delete it. A test first lets the
// camera render, which clears the screen, then makes that camera current and calls the effect's
// own draw method directly. The order matters: the screen is read back right after the effect, so
// it holds the clear colour with the effect on top.
const int kSize = 64;

class EffectPixelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal assertion here skips the test body, but gtest still runs TearDown, so the
        // teardown has to cope with members that are still null.
        HeadlessContextGLES* context = SharedHeadlessContext(kSize);
        ASSERT_NE(context, nullptr) << "a headless ES 1.1 context is needed for these tests";
        RegisterEngineAndParticleClasses();
        Object::InitializeAllClasses();
        MessageHandler::InitializeMessageIdentifiers();
        ManagerTable::InitializeClassIDs();
        Object::PostInitializeAllClasses();
        GameObject::InitializeMessageHandlers();
        // Copied before the headless device is installed, so that TearDown can put back the values
        // from before this test.
        savedCaps = gGraphicsCaps;
        device = InstallHeadlessDevice(*context);
        ASSERT_NE(device, nullptr);
        render = CreateObjectFromCode<RenderManager>();
        SetManagerPtrInTable(kManagerRenderManager, render);
        render->SetWindowRect(Rectf(0, 0, kSize, kSize));
        time = CreateObjectFromCode<TimeManager>();
        SetManagerPtrInTable(kManagerTimeManager, time);
        scene = CreateObjectFromCode<Scene>();
        SetManagerPtrInTable(kManagerScene, scene);

        // Looking along +z from 5 units behind the origin, clearing to a
        // dark blue.
        GameObject* eye = Keep(CreateGameObject("Eye", {ClassID_Transform, ClassID_Camera}));
        eye->QueryComponent<Transform>()->SetPosition(Vector3f(0, 0, -5));
        camera = eye->QueryComponent<Camera>();
        camera->SetClearFlags(Camera::kSolidColor);
        camera->SetBackgroundColor(ColorRGBAf(0.05f, 0.05f, 0.2f, 1));
        camera->SetFov(60.0f);
    }

    void TearDown() override
    {
        // The halo material and the global falloff texture are cleared first, because the loop
        // below deletes the objects they refer to.
        SetHaloMaterial(nullptr);
        ShaderLab::GetGlobalProperties().SetTexture(FastPropertyName::InternName("_HaloFalloff"), nullptr);
        // Newest first, so a game object goes before the material, texture and shader made for it.
        // Looking each one up by its id avoids touching a stale pointer if an object is already
        // gone.
        for (auto it = objectIDs.rbegin(); it != objectIDs.rend(); ++it)
            DeleteObject(Object::FindByInstanceID(*it));
        Renderer::UpdateAllDirtyRenderers();
        // Each slot is emptied before its manager is deleted, so the table never points at a dead
        // object. The render manager goes last. In all but the halo test the halos entry is null,
        // and DeleteObject is handed that null.
        for (auto [slot, manager] : {std::pair<int, GameManager*>{kManagerScene, scene},
                                     {kManagerTimeManager, time},
                                     {kManagerHaloManager, halos},
                                     {kManagerRenderManager, render}})
        {
            SetManagerPtrInTable(slot, nullptr);
            DeleteObject(manager);
        }
        // Shader cleanup goes through the graphics service, so it has to run before the service is
        // uninstalled and the device is dropped.
        ServiceSlot<GraphicsServices>::Get().CleanupShaders();
        ServiceSlot<GraphicsServices>::Install(nullptr);
        SetGfxDevice(nullptr);
        gGraphicsCaps = savedCaps;
    }

    // Stores the id and hands the object back, so a creation call can be wrapped in place. For a
    // game object only the object itself is listed, not its components.
    template <class T> T* Keep(T* object)
    {
        objectIDs.push_back(object->GetInstanceID());
        return object;
    }

    Shader* MakeShader(const std::string& text)
    {
        // Kept before the text is applied, so it is deleted even when that fails. The failure is
        // recorded without stopping, and callers still get a shader they can dereference.
        Shader* shader = Keep(CreateObjectFromCode<Shader>());
        EXPECT_TRUE(shader->SetScriptAndApply(text));
        return shader;
    }

    // A 32 x 32 white disc whose alpha falls off to nothing at the rim.
    Texture2D* MakeRoundFalloff()
    {
        Texture2D* falloff = Keep(CreateObjectFromCode<Texture2D>());
        EXPECT_TRUE(falloff->InitTexture(32, 32, kTexFormatRGBA32));
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
            {
                // Maps pixel centres to -1..1, evenly about the middle: x = 0 gives -0.96875, x =
                // 15 gives -0.03125 and x = 31 gives 0.96875.
                const float dx = (static_cast<float>(x) + 0.5f) / 16.0f - 1.0f;
                const float dy = (static_cast<float>(y) + 0.5f) / 16.0f - 1.0f;
                // One minus the distance from the centre. The corners lie further out than 1,
                // about 1.37, and without the clamp their negative value would turn positive again
                // when squared.
                const float f = std::max(0.0f, 1.0f - std::sqrt(dx * dx + dy * dy));
                std::uint8_t* p = falloff->GetRawImageData() + 4 * (y * 32 + x);
                p[0] = p[1] = p[2] = 255;
                // Squaring makes the falloff steeper than linear, and the added 0.5 rounds to the
                // nearest step. At x = y = 15, f is about 0.956 and the alpha comes to 233.
                p[3] = static_cast<std::uint8_t>(f * f * 255.0f + 0.5f);
            }
        falloff->Apply();
        return falloff;
    }

    // A coloured particle system run for 40 frames of 0.02 s from the
    // generators' seeds, drawn in the mode with the built-in particle shader
    // over a round falloff.
    void DrawParticles(int mode, const char* golden)
    {
        // The golden image can only match if each run draws the same random values, so the
        // generators are reseeded before the emitter is made. This local lives until the function
        // returns, which covers the whole simulation.
        SavedParticleRands saved;
        ReseedParticleRands();
        Material* material = Keep(Material::CreateMaterial(*MakeShader(ParticleShaderText()), 0));
        material->SetTexture(FastPropertyName("_MainTex"), MakeRoundFalloff());
        GameObject* go =
            Keep(CreateGameObject("Particles", {ClassID_Transform, ClassID_EllipsoidParticleEmitter,
                                                ClassID_ParticleAnimator, ClassID_ParticleRenderer}));
        go->QueryComponent<Transform>()->SetPosition(Vector3f(0, -0.5f, 0));
        auto* emitter = go->QueryComponent<EllipsoidParticleEmitter>();
        emitter->m_Ellipsoid = Vector3f(1.5f, 0.3f, 0.5f);
        emitter->minSize = 0.3f;
        emitter->maxSize = 0.7f;
        // These bounds lie on both sides of the 0.8 s that the run lasts (40 frames of 0.02 s).
        emitter->minEnergy = 0.5f;
        emitter->maxEnergy = 1.2f;
        // Equal bounds leave no random spread in the emission.
        emitter->minEmission = emitter->maxEmission = 40.0f;
        emitter->worldVelocity = Vector3f(0.4f, 1.5f, 0);
        emitter->rndVelocity = Vector3f(1, 0.5f, 0.5f);
        emitter->rndRotation = true;
        auto* animator = go->QueryComponent<ParticleAnimator>();
        const ColorRGBA32 ramp[5] = {{255, 240, 120, 60},
                                     {255, 160, 40, 220},
                                     {230, 60, 30, 255},
                                     {120, 40, 160, 180},
                                     {40, 40, 200, 20}};
        for (int k = 0; k < 5; ++k)
            animator->colorAnimation[k] = ramp[k];
        animator->force = Vector3f(0, -0.8f, 0);
        animator->damping = 0.8f;
        auto* renderer = go->QueryComponent<ParticleRenderer>();
        // The mode is the only input that differs between the two particle tests. The length and
        // velocity scales below are set for both.
        renderer->m_StretchParticles = mode;
        renderer->m_LengthScale = 1.0f;
        renderer->m_VelocityScale = 0.3f;
        // Stepped by hand with a constant time step, so the result doesn't depend on the clock or
        // on the time manager.
        for (int frame = 0; frame < 40; ++frame)
            emitter->UpdateParticleSystem(0.02f);
        // Guards against comparing an almost empty picture. A failed assertion returns from this
        // helper only, so callers should have nothing after the call that relies on it.
        ASSERT_GT(emitter->GetParticles().size(), 20u);

        camera->Render(Camera::kRenderFlagSetRenderTarget);
        // The draw below happens outside the camera's own Render call, so the current camera is
        // set explicitly.
        render->SetCurrentCamera(camera);
        // Activates the material's first pass and yields the channel bindings that the renderer's
        // draw takes by reference, hence the null check before they are dereferenced.
        const VertexChannelBindings* pass = material->SetPass(0);
        ASSERT_NE(pass, nullptr);
        renderer->Render(0, *pass);
        EXPECT_EQ(MatchGolden(golden, ReadHeadlessScreen(*device, kSize), 2), "");
    }

    // Declared first and so destroyed last, after TearDown has deleted the objects and managers.
    ScopedClassRegistry registry;
    GfxCapabilities savedCaps;
    GfxDeviceGLES* device = nullptr;
    RenderManager* render = nullptr;
    TimeManager* time = nullptr;
    Scene* scene = nullptr;
    // Stays null except in the halo test, which creates the manager itself.
    HaloManager* halos = nullptr;
    Camera* camera = nullptr;
    std::vector<int> objectIDs;
};
} // namespace

TEST_F(EffectPixelTest, TrailMatchesGolden)
{
    // Vertex colours, blended over the background by their alpha.
    Material* material = Keep(Material::CreateMaterial(
        *MakeShader(
            "Shader \"Test/Trail\" { SubShader { Pass { Blend SrcAlpha OneMinusSrcAlpha ZWrite Off Cull Off "
            "BindChannels { Bind \"Vertex\", vertex Bind \"Color\", color } } } }"),
        0));
    GameObject* go = Keep(CreateGameObject("Trail", {ClassID_Transform, ClassID_TrailRenderer}));
    TrailRenderer* trail = go->QueryComponent<TrailRenderer>();
    trail->SetStartWidth(0.3f);
    trail->SetEndWidth(1.2f);
    trail->SetColor(0, ColorRGBA32(255, 240, 80, 255));
    trail->SetColor(1, ColorRGBA32(255, 120, 40, 255));
    trail->SetColor(2, ColorRGBA32(220, 40, 40, 230));
    trail->SetColor(3, ColorRGBA32(120, 40, 200, 200));
    // With an alpha of 0 and this blend mode, the trail fades into the background where it reaches
    // this colour.
    trail->SetColor(4, ColorRGBA32(40, 40, 255, 0));
    // A spiral of points, oldest first, recorded a frame apart.
    Transform& transform = *go->QueryComponent<Transform>();
    // Thirteen steps, both ends included. The last, i = 12, is at time 1.6, angle 5.4 radians,
    // radius 0.6 and depth 2.4, so the spiral winds inward while moving away from the camera.
    for (int i = 0; i <= 12; ++i)
    {
        const float a = 0.45f * static_cast<float>(i);
        const float r = 2.4f - 0.15f * static_cast<float>(i);
        // Time is set before the move, and the dirty renderers are updated inside the loop, so
        // that each position is recorded with its own time. A single update after the loop would
        // see just the final position.
        time->SetTime(1.0 + 0.05 * i);
        transform.SetPosition(Vector3f(r * std::cos(a), r * std::sin(a), 0.2f * static_cast<float>(i)));
        Renderer::UpdateAllDirtyRenderers();
    }
    ASSERT_EQ(trail->GetPoints().size(), 13u);
    ASSERT_TRUE(trail->GetVisible());

    camera->Render(Camera::kRenderFlagSetRenderTarget);
    render->SetCurrentCamera(camera);
    const VertexChannelBindings* pass = material->SetPass(0);
    ASSERT_NE(pass, nullptr);
    trail->Render(0, *pass);
    EXPECT_EQ(MatchGolden("Runtime/Filters/Particles/Data/Trail.png", ReadHeadlessScreen(*device, kSize), 2),
              "");
}

TEST_F(EffectPixelTest, HalosMatchGolden)
{
    SetHaloMaterial(
        Keep(Material::CreateMaterial(*MakeShader(HaloShaderText()), kObjectFlagsBuiltinResource)));

    // A round falloff: opaque in the middle, nothing at the rim.
    Texture2D* falloff = MakeRoundFalloff();
    // Set as a global property, not on the material. TearDown clears it again before the texture
    // is deleted.
    ShaderLab::GetGlobalProperties().SetTexture(FastPropertyName::InternName("_HaloFalloff"), falloff);

    halos = CreateObjectFromCode<HaloManager>();
    SetManagerPtrInTable(kManagerHaloManager, halos);
    struct Glow
    {
        Vector3f position;
        ColorRGBA32 color;
        float size;
    };
    // The last one sits 1.5 sizes from the camera: half faded.
    const Glow glows[] = {
        {{-1.5f, 0.8f, 1.0f}, {255, 200, 80, 255}, 1.2f},
        {{1.2f, 0.6f, 3.0f}, {80, 200, 255, 255}, 2.0f},
        {{0.0f, -1.2f, 0.0f}, {255, 80, 200, 255}, 0.8f},
        {{0.6f, -0.4f, -3.5f}, {120, 255, 120, 255}, 1.0f},
    };
    // The handles aren't kept, since the records go away with the manager. Layer mask 1 is layer
    // 0. With the camera at z = -5 the first three halos are 5, 4 and 6.25 sizes away, beyond the
    // two sizes where fading starts.
    for (const Glow& g : glows)
        halos->UpdateHalo(halos->AddHalo(), g.position, g.color, g.size, 1);

    camera->Render(Camera::kRenderFlagSetRenderTarget);
    render->SetCurrentCamera(camera);
    // Unlike the trail and particle tests, no pass is set here: the manager draws with the
    // material given to SetHaloMaterial.
    halos->RenderRenderable();
    EXPECT_EQ(MatchGolden("Runtime/Filters/Particles/Data/Halos.png", ReadHeadlessScreen(*device, kSize), 2),
              "");
}

TEST_F(EffectPixelTest, BillboardParticlesMatchGolden)
{
    DrawParticles(kParticleBillboard, "Runtime/Filters/Particles/Data/ParticleBillboards.png");
}

// Runs the same seeds and settings as the billboard test, so the two images differ through the
// stretch mode alone.
TEST_F(EffectPixelTest, StretchedParticlesMatchGolden)
{
    DrawParticles(kParticleStretched, "Runtime/Filters/Particles/Data/ParticleStretched.png");
}
