// One camera's turn: what is cleared, the order of its callbacks and render
// layers, and the global shader values it sets up.

#include "CameraTestFixture.h"

#include "External/shaderlab/Library/PropertySheet.h"
#include "Runtime/Camera/Culler.h"
#include "Runtime/GfxDevice/BuiltinShaderVectors.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderKeywordMap.h"

#include <array>

namespace
{
// Returns a copy, so later changes to the device's vector do not affect the value being compared.
std::array<float, 4> Builtin(int index)
{
    const float* v = GetBuiltinShaderVector(index);
    return {v[0], v[1], v[2], v[3]};
}

// The tolerance is relative for expected values above 1 and absolute below: with 1e-5, 3333.33 may
// be off by about 0.033, but 0.3 only by 0.00001.
void ExpectNear4(const std::array<float, 4>& actual, const std::array<float, 4>& expected, float tolerance,
                 const char* what)
{
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance * std::max(1.0f, std::fabs(expected[i])))
            << what << "[" << i << "]";
}
} // namespace

// Calls the static ClearCamera directly, so no camera object is involved. The skybox argument
// matters only for kSkybox, where colour is left out of the clear if a skybox is going to cover
// it. The bare flag values 0 and 7 get the full clear.
TEST_F(CameraTest, ClearMaskFollowsTheFlagsAndWhetherASkyboxWillDraw)
{
    struct Case
    {
        int flags;
        bool skybox;
        const char* clear; // the glClear call, or "" for none
    };
    const char* const all = "glClear(GL_COLOR_BUFFER_BIT|GL_DEPTH_BUFFER_BIT|GL_STENCIL_BUFFER_BIT)";
    const char* const depth = "glClear(GL_DEPTH_BUFFER_BIT|GL_STENCIL_BUFFER_BIT)";
    const Case cases[] = {
        {Camera::kSkybox, false, all},
        {Camera::kSkybox, true, depth},
        {Camera::kSolidColor, false, all},
        {Camera::kSolidColor, true, all},
        {Camera::kDepthOnly, false, depth},
        {Camera::kDepthOnly, true, depth},
        {Camera::kDontClear, false, ""},
        {Camera::kDontClear, true, ""},
        {0, false, all},
        {7, true, all},
    };
    const ColorRGBAf color(0.5f, 0.25f, 1.0f, 1.0f);
    for (const Case& c : cases)
    {
        // The cases share one rectangle, so a device that leaves out unchanged state would issue
        // glScissor for the first case only. Dropping the known state makes each case stand alone.
        device->InvalidateState();
        const Calls calls =
            Record([&] { Camera::ClearCamera(c.flags, Rectf(10, 20, 100, 50), color, c.skybox); });
        const Calls clears = CallsStartingWith(calls, "glClear(");
        if (*c.clear == '\0')
        {
            // The whole call list must be empty: without a clear, no scissor may be set either.
            EXPECT_TRUE(calls.empty()) << "flags " << c.flags << " skybox " << c.skybox;
            continue;
        }
        EXPECT_EQ(clears, Calls{c.clear}) << "flags " << c.flags << " skybox " << c.skybox;
        EXPECT_EQ(CallsStartingWith(calls, "glScissor("), Calls{"glScissor(10, 20, 100, 50)"});
    }
}

TEST_F(CameraTest, OneTurnRunsCallbacksAndLayersInOrder)
{
    Calls log;
    Camera* camera = MakeCamera(1);
    GameObject& go = camera->GetGameObject();
    // Two layers: PreRenderLayer goes from the last to the first, RenderLayer
    // in list order.
    for (const char* name : {"a", "b"})
    {
        auto* layer = static_cast<TestRenderLayer*>(AddComponent(go, ClassID_TestRenderLayer));
        ASSERT_NE(layer, nullptr);
        layer->log = &log;
        layer->name = name;
    }
    RenderProbe& probe = ProbeOf(camera);
    probe.onPreCull = [&] { log.push_back("OnPreCull"); };
    probe.onPreRender = [&] { log.push_back("OnPreRender"); };
    probe.onPostRender = [&] { log.push_back("OnPostRender"); };

    manager->RenderCameras();
    // The layers draw after "OnPostRender", which is why that callback can still prevent them in
    // the second half of this test.
    EXPECT_EQ(log, (Calls{"OnPreCull", "PreRenderLayer b", "PreRenderLayer a", "OnPreRender", "OnPostRender",
                          "RenderLayer a", "RenderLayer b"}));
    // The count of nested renders must be back at zero once the turn is over.
    EXPECT_EQ(GetRenderingDepth(), 0);

    // A camera that turns itself off in "OnPostRender" skips its layers,
    // unless the caller asks for them even when disabled.
    for (int flags : {int(Camera::kRenderFlagSetRenderTarget),
                      Camera::kRenderFlagSetRenderTarget | Camera::kRenderFlagEvenIfDisabled})
    {
        log.clear();
        // The callback of the previous pass switched the camera off, so it has to be enabled again
        // before the next one.
        camera->SetEnabled(true);
        probe.onPostRender = [&] { camera->SetEnabled(false); };
        camera->Render(flags);
        const bool layersDrawn = std::find(log.begin(), log.end(), "RenderLayer a") != log.end();
        EXPECT_EQ(layersDrawn, (flags & Camera::kRenderFlagEvenIfDisabled) != 0) << "flags " << flags;
    }
}

TEST_F(CameraTest, AnInvalidCameraIsSkippedWithoutMessages)
{
    Calls log;
    Camera* camera = MakeCamera(1);
    ProbeOf(camera).onPreCull = [&] { log.push_back("OnPreCull"); };
    ProbeOf(camera).onPreRender = [&] { log.push_back("OnPreRender"); };
    // A width of zero makes the camera invalid. It must drop out before culling, so neither
    // callback runs, nothing is cleared and the visible list stays empty.
    camera->SetNormalizedViewportRect(Rectf(0, 0, 0, 1));
    const Calls calls = Record([&] { manager->RenderCameras(); });
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(CallsStartingWith(calls, "glClear").empty());
    EXPECT_TRUE(camera->GetVisibleList().empty());
}

TEST_F(CameraTest, OffscreenCamerasDrawBeforeScreenCamerasWhateverTheirDepth)
{
    // The depths are chosen against the expected order: by depth alone the screen camera at -10
    // would draw before the offscreen one at 10.
    RenderTexture* texture = CreateObjectFromCode<RenderTexture>();
    Camera* screen = MakeCamera(1, -10.0f);
    Camera* offscreen = MakeCamera(2, 10.0f);
    offscreen->SetTargetTexture(texture);
    // Awaking again after the target is set files the camera with the offscreen ones.
    offscreen->Awaken(kAwakenFromCode);
    const std::vector<int> drawn = TagsDrawnBy(
        [&]
        {
            manager->RenderOffscreenCameras();
            manager->RenderCameras();
        });
    EXPECT_EQ(drawn, (std::vector<int>{2, 1}));
    EXPECT_EQ(manager->GetCurrentCameraPtr(), screen);
    // The camera's object is deleted before the texture it targets, and is first taken out of
    // gameObjects so that the list keeps no pointer to a deleted object.
    GameObject* go = &offscreen->GetGameObject();
    gameObjects.erase(std::find(gameObjects.begin(), gameObjects.end(), go));
    DeleteObject(go);
    DeleteObject(texture);
}

TEST_F(CameraTest, ShaderGlobalsCarryTimeAndTheCamerasPlanesAndPixels)
{
    TimeManager* time = CreateObjectFromCode<TimeManager>();
    SetManagerPtrInTable(kManagerTimeManager, time);
    // With t = 2, "_Time" is t/20, t, 2t, 3t, and the sine and cosine vectors use t/8, t/4, t/2,
    // t. "_PiTime" is t, 2t, 3t, 4t reduced modulo pi: 4 - pi = 0.858407, 6 - pi = 2.858407 and 8
    // - 2 pi = 1.716815.
    time->SetTime(2.0);

    Camera* camera = MakeCamera(1);
    camera->SetNear(0.3f);
    camera->SetFar(1000.0f);
    camera->SetNormalizedViewportRect(Rectf(0.0f, 0.0f, 0.5f, 1.0f));
    camera->GetGameObject().QueryComponent<Transform>()->SetPosition(Vector3f(1.0f, 2.0f, 3.0f));
    manager->RenderCameras();

    const ShaderLab::PropertySheet& globals = ShaderLab::GetGlobalProperties();
    const auto vector = [&](const char* name)
    {
        const ShaderLab::PropertySheet::Vector v = globals.GetVector(FastPropertyName::InternName(name));
        return std::array<float, 4>{v[0], v[1], v[2], v[3]};
    };
    ExpectNear4(vector("_Time"), {0.1f, 2.0f, 4.0f, 6.0f}, 1e-6f, "_Time");
    ExpectNear4(vector("_PiTime"), {2.0f, 0.858407f, 2.858407f, 1.716815f}, 1e-5f, "_PiTime");
    ExpectNear4(vector("_SinTime"), {std::sin(0.25f), std::sin(0.5f), std::sin(1.0f), std::sin(2.0f)}, 1e-6f,
                "_SinTime");
    ExpectNear4(vector("_CosTime"), {std::cos(0.25f), std::cos(0.5f), std::cos(1.0f), std::cos(2.0f)}, 1e-6f,
                "_CosTime");

    // With near 0.3 and far 1000, far/near is 3333.33. The entries are 1 - far/near, far/near, and
    // the same two divided by far.
    ExpectNear4(Builtin(kShaderVecZBufferParams), {-3332.33f, 3333.33f, -3.33233f, 3.33333f}, 1e-5f,
                "_ZBufferParams");
    // The last three entries are near, far and 1/far.
    ExpectNear4(Builtin(kShaderVecProjectionParams), {1.0f, 0.3f, 1000.0f, 0.001f}, 1e-6f,
                "_ProjectionParams");
    // The viewport covers half of the 480 pixel width, so the size is the camera's 240 x 320 and
    // not the window's. The last two entries are 1 + 1/width and 1 + 1/height.
    ExpectNear4(Builtin(kShaderVecScreenParams), {240.0f, 320.0f, 1.0f + 1.0f / 240, 1.0f + 1.0f / 320},
                1e-6f, "_ScreenParams");
    ExpectNear4(Builtin(kShaderVecWorldSpaceCameraPos), {1.0f, 2.0f, 3.0f, 0.0f}, 1e-6f,
                "_WorldSpaceCameraPos");

    // The camera matrices: "_CameraToWorld" places the camera, and
    // "_Reflection" is its rotation with y mirrored.
    const float* toWorld = globals.GetMatrix(FastPropertyName::InternName("_CameraToWorld"));
    // The matrix is stored by columns, so elements 12 and 14 are the x and z of the translation,
    // here the camera's position.
    ASSERT_NE(toWorld, nullptr);
    EXPECT_FLOAT_EQ(toWorld[12], 1.0f);
    EXPECT_FLOAT_EQ(toWorld[14], 3.0f);
    const float* reflection = globals.GetMatrix(FastPropertyName::InternName("_Reflection"));
    ASSERT_NE(reflection, nullptr);
    // Element 5 is the y scale, -1 for an unrotated camera once mirrored. Element 12 is zero
    // although the camera stands at x = 1, so the position is not carried over.
    EXPECT_FLOAT_EQ(reflection[5], -1.0f);
    EXPECT_FLOAT_EQ(reflection[12], 0.0f);

    // The table entry is cleared before the delete so that the table does not point at a deleted
    // manager.
    SetManagerPtrInTable(kManagerTimeManager, nullptr);
    DeleteObject(time);
}

TEST_F(CameraTest, RenderingPathFallsBackToThePlayerSettingsAndToVertexLit)
{
    PlayerSettings* settings = CreateObjectFromCode<PlayerSettings>();
    SetManagerPtrInTable(kManagerPlayerSettings, settings);
    Camera* camera = MakeCamera(1);
    // Every stored path draws with the vertex-lit loop on this device.
    for (int stored : {-1, 0, 1, 2})
    {
        // The getter returns the path that will be used, not the number stored, so all four
        // settings read back as the same path.
        camera->SetRenderingPath(stored);
        EXPECT_EQ(camera->GetRenderingPath(), Camera::kRenderPathVertex) << stored;
    }
    SetManagerPtrInTable(kManagerPlayerSettings, nullptr);
    DeleteObject(settings);
}

TEST_F(CameraTest, EachTurnTakesTheSoftParticleKeywordOff)
{
    const int soft = ShaderKeywordMap::Create("SOFTPARTICLES_ON");
    // Keywords are global bits, one per keyword index, and outlive the test. The mask is saved
    // before the keyword is switched on and put back at the end; EXPECT rather than ASSERT lets
    // that restore run even if the check fails.
    const std::uint32_t saved = GetGlobalShaderKeywords();
    EnableGlobalShaderKeyword(soft);
    MakeCamera(1);
    manager->RenderCameras();
    EXPECT_EQ(GetGlobalShaderKeywords() & (1u << soft), 0u);
    SetGlobalShaderKeywords(saved);
}
