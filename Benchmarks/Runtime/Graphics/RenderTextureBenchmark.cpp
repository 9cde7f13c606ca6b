// One scene (1,000 lit-less cube renderers at 480 x 320, headless) drawn
// two ways, one after the other in every iteration after a warm-up:
// straight to the screen, and into a 480 x 320 render texture that a
// full-screen quad then copies to the screen. Each frame is finished on the
// GPU before it is timed.
//
// Counters: ms_screen and ms_texture (medians of the frame times; the
// iteration time is the screen frame's) and ratio = texture / screen.
// Run: cmake --build build --target run_RenderTextureBenchmark

#include "Benchmarks/BenchmarkSupport/HeadlessDevice.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/GfxDevice/VertexChannelBindings.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Shaders/Material.h"
#include "Tests/TestSupport/MeshShapes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace
{
// Compares drawing a scene directly with drawing it through a render texture. Both ToScreen and
// ThroughTexture run the same DrawScene inside Time, so what separates their results is the change
// of target and the copying quad. The scene is built once by GetScene, and its Init has to succeed
// before either may be called. The benchmark times the two in turn and reports medians.
const int kRenderers = 1000;
const int kWidth = 480;
const int kHeight = 320;

struct Scene
{
    HeadlessDevice headless;
    GfxDeviceGLES* device = nullptr;
    std::vector<MeshRenderer*> renderers;
    VertexChannelBindings bindings;
    RenderTexture* target = nullptr;
    Material* copy = nullptr;

    bool Init()
    {
        if (!headless.Init(kWidth, kHeight))
            return false;
        device = headless.device;
        bindings.Bind(kShaderChannelVertex, kVertexCompVertex);
        bindings.Bind(kShaderChannelNormal, kVertexCompNormal);
        bindings.Bind(kShaderChannelTexCoord0, kVertexCompTexCoord0);

        Mesh* cube = MakeCubeMesh();
        for (int i = 0; i < kRenderers; ++i)
        {
            GameObject* go =
                CreateGameObject("Cube", {ClassID_Transform, ClassID_MeshFilter, ClassID_MeshRenderer});
            go->QueryComponent<MeshFilter>()->SetMesh(PPtr<Mesh>(cube));
            Transform* t = go->QueryComponent<Transform>();
            // Positions are in pixels, matching the projection in DrawScene. Cube 100 goes to x =
            // 3700 % 472 + 4 = 400 and y = 9100 % 312 + 4 = 56. The pair would first repeat after
            // 1416 cubes, so no two of the 1,000 share a place.
            t->SetPosition(Vector3f(static_cast<float>((i * 37) % (kWidth - 8) + 4),
                                    static_cast<float>((i * 91) % (kHeight - 8) + 4), 0));
            t->SetLocalScale(Vector3f(4, 4, 4));
            renderers.push_back(go->QueryComponent<MeshRenderer>());
        }

        target = CreateObjectFromCode<RenderTexture>();
        target->SetWidth(kWidth);
        target->SetHeight(kHeight);
        if (!target->Create())
            return false;
        // ThroughTexture does not clear the screen, whose depth still holds the previous direct
        // frame. ZTest Always lets the quad cover it regardless, and the single combiner passes
        // the texture's colour through unchanged.
        copy =
            HeadlessDevice::MakeMaterial("Shader \"Bench/Copy\" { SubShader { Pass { ZTest Always ZWrite Off "
                                         "Cull Off SetTexture [_MainTex] { combine texture } } } }");
        if (copy == nullptr)
            return false;
        copy->SetTexture(FastPropertyName("_MainTex"), target);
        return true;
    }

    void DrawScene()
    {
        device->SetViewport(0, 0, kWidth, kHeight);
        SetPixelOrthoProjection(Rectf(0, 0, kWidth, kHeight));
        // DrawScene sets all its state anew because the copy pass leaves its own behind. Depth
        // state has to come before Clear: glClear leaves the depth buffer alone while depth writes
        // are off, as they are after ZWrite Off.
        device->ApplyDepthState(device->MakeDepthState(GfxDepthStateDesc{true, kFuncLEqual}));
        device->ApplyRasterState(device->MakeRasterState(GfxRasterStateDesc{kCullOff, 0, 0.0f}));
        device->ApplyLighting(false, false, kColorMatDisabled);
        device->SetTextureCombiners(nullptr, nullptr);
        static const float kClear[4] = {0.1f, 0.1f, 0.2f, 1};
        device->Clear(kGfxClearColor | kGfxClearDepth, kClear, 1.0f, 0);
        for (MeshRenderer* r : renderers)
        {
            Matrix4x4f world;
            r->GetWorldMatrix(world);
            device->SetWorldMatrix(world);
            r->Render(0, bindings);
        }
    }

    // Returns wall-clock milliseconds. Since every call ends by waiting for GL, the next one
    // starts with no work left over from the frame before.
    template <class F> double Time(F&& f)
    {
        const auto start = std::chrono::steady_clock::now();
        f();
        device->GetGL().Finish();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }

    double ToScreen()
    {
        return Time(
            [&]
            {
                RenderTexture::SetActive(nullptr, -1, RenderTexture::kSetActiveKeepViewport);
                DrawScene();
            });
    }

    double ThroughTexture()
    {
        return Time(
            [&]
            {
                RenderTexture::SetActive(target, -1, RenderTexture::kSetActiveKeepViewport);
                DrawScene();
                // The target must be released before the quad samples it, as reading a texture
                // that is also being drawn into is undefined in GL.
                RenderTexture::SetActive(nullptr, -1, RenderTexture::kSetActiveKeepViewport);
                device->SetViewport(0, 0, kWidth, kHeight);
                LoadFullScreenOrthoMatrix();
                copy->SetPass(0);
                device->ImmediateBegin(kImmediateQuads);
                // Each corner serves as both texture coordinate and position, because the
                // full-screen projection spans 0 to 1. The coordinate is given first, since a
                // vertex takes the one current when it is issued.
                const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
                for (const auto& c : corners)
                {
                    device->ImmediateTexCoordEveryUnit(c[0], c[1]);
                    device->ImmediateVertex(c[0], c[1], 0.5f);
                }
                device->ImmediateEnd();
            });
    }
};

Scene* GetScene()
{
    // The library may call the benchmark function several times while it settles the iteration
    // count; the static keeps the cubes from being built again, and keeps a failed Init as null.
    static Scene* scene = []
    {
        Scene* s = new Scene;
        if (!s->Init())
        {
            delete s;
            return static_cast<Scene*>(nullptr);
        }
        return s;
    }();
    return scene;
}

// Takes a copy, so sorting leaves the caller's order alone. An even count gives the upper of the
// middle two: {3, 1, 4, 2} yields 3. No values yield 0.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

void BM_SceneToScreenAndThroughRenderTexture(benchmark::State& state)
{
    Scene* scene = GetScene();
    if (scene == nullptr)
    {
        state.SkipWithError("no headless ES 1.1 context or render texture");
        return;
    }
    for (int i = 0; i < 3; ++i)
    {
        scene->ToScreen();
        scene->ThroughTexture();
    }
    std::vector<double> screen, texture;
    for (auto _ : state)
    {
        const double direct = scene->ToScreen();
        const double through = scene->ThroughTexture();
        // Manual time is in seconds, so a 16 ms frame is passed as 0.016.
        state.SetIterationTime(direct / 1000.0);
        screen.push_back(direct);
        texture.push_back(through);
    }
    const double msScreen = Median(screen);
    const double msTexture = Median(texture);
    state.counters["ms_screen"] = msScreen;
    state.counters["ms_texture"] = msTexture;
    // A ratio of the two medians, not a median of per-iteration ratios: 3 ms against 2 ms gives
    // 1.5.
    state.counters["ratio"] = msTexture / msScreen;
}
// The minimum of 2 seconds is measured in manual time, which holds only the direct frames, so the
// real run lasts longer by all the texture frames.
BENCHMARK(BM_SceneToScreenAndThroughRenderTexture)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
} // namespace
