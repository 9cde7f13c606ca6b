// One camera drawing a level of 1,000 mesh renderers at 480 x 320 headless
// through the vertex-lit render loop, under the level's fog: 900 textured
// cubes (two materials) and 100 transparent panes, all in view, each drawn
// on its own. A frame is RenderManager::RenderCameras (cull, sort, draw)
// finished on the GPU; the first frames (buffer uploads) are a warm-up.
//
// Counters: cpu_ms (the main thread's CPU time a frame: the engine and the
// driver's work on that thread), wall_ms, draw_calls a frame, and
// budget_ratio = cpu_ms / 16.7 (the share of a 60 Hz frame). The software
// rasterizer's own threads are not in cpu_ms.
// Run: cmake --build build --target run_RenderLoopBenchmark

#include "Benchmarks/BenchmarkSupport/HeadlessDevice.h"
#include "Benchmarks/BenchmarkSupport/Median.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Material.h"
#include "Tests/TestSupport/MeshShapes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <vector>

namespace
{
// Measures the main thread's cost of drawing a fixed level of opaque and transparent meshes, next
// to the wall time of the same frames. GetLevel builds one Level on first use and hands the same
// one to each later call. Level::Init sets up the device, managers, materials and shapes in that
// order, and Level::Frame then renders once and returns its measurements by value. The benchmark
// function gathers those into lists, takes medians and feeds the wall time back to the library as
// the iteration time.
const int kWidth = 480;
const int kHeight = 320;
const int kCubes = 900;
const int kPanes = 100;
const double kBudgetMs = 16.7;

// CPU time used so far by the calling thread, in milliseconds: 2 s and 500,000,000 ns give 2500.
// Time spent blocked is not counted. Only the difference of two readings taken on the same thread
// is meaningful.
double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

struct Level
{
    HeadlessDevice headless;
    GfxDeviceGLES* device = nullptr;
    RenderManager* manager = nullptr;

    // Makes an 8 x 8 checkerboard of the given colour and a darker shade of it, with full alpha.
    Texture2D* MakeChecker(std::uint8_t r, std::uint8_t g, std::uint8_t b)
    {
        Texture2D* texture = CreateObjectFromCode<Texture2D>();
        texture->InitTexture(8, 8, kTexFormatRGBA32);
        for (int i = 0; i < 64; ++i)
        {
            const std::uint8_t k = ((i % 8) + (i / 8)) % 2 == 0 ? 255 : 160;
            // The product is computed as int, so it cannot overflow the byte before the division.
            // With r = 230 the light texels keep 230 and the dark ones get 230 * 160 / 255 = 144,
            // rounded down.
            const std::uint8_t texel[4] = {static_cast<std::uint8_t>(r * k / 255),
                                           static_cast<std::uint8_t>(g * k / 255),
                                           static_cast<std::uint8_t>(b * k / 255), 255};
            std::memcpy(texture->GetRawImageData() + 4 * i, texel, 4);
        }
        texture->Apply();
        return texture;
    }

    // The mesh and material are shared between shapes, not made per call; only the game object
    // with its components is new. A change to a shared material therefore shows on each shape that
    // uses it.
    void AddShape(Mesh* mesh, Material* material, const Vector3f& position, float scale)
    {
        GameObject* go =
            CreateGameObject("Shape", {ClassID_Transform, ClassID_MeshFilter, ClassID_MeshRenderer});
        go->QueryComponent<MeshFilter>()->SetMesh(PPtr<Mesh>(mesh));
        Transform* t = go->QueryComponent<Transform>();
        t->SetPosition(position);
        t->SetLocalScale(Vector3f(scale, scale, scale));
        MeshRenderer* renderer = go->QueryComponent<MeshRenderer>();
        renderer->SetMaterialCount(1);
        renderer->SetMaterial(PPtr<Material>(material), 0);
    }

    // Returns false if the device cannot be set up or one of the three materials is null. The
    // caller must then drop the level, since the shapes and the camera have not been made.
    bool Init()
    {
        if (!headless.Init(kWidth, kHeight))
            return false;
        device = headless.device;

        manager = CreateObjectFromCode<RenderManager>();
        SetManagerPtrInTable(kManagerRenderManager, manager);
        manager->SetWindowRect(Rectf(0, 0, kWidth, kHeight));
        SetManagerPtrInTable(kManagerScene, CreateObjectFromCode<Scene>());
        RenderSettings* settings = CreateObjectFromCode<RenderSettings>();
        SetManagerPtrInTable(kManagerRenderSettings, settings);
        settings->SetUseFog(true);
        settings->SetFogDensity(0.02f);
        settings->Awaken(kAwakenFromCode);

        const char* textured =
            "Shader \"Bench/Textured\" { Properties { _MainTex (\"Base\", 2D) = \"white\" {} } "
            "SubShader { Pass { SetTexture [_MainTex] { combine texture } } } }";
        // Two materials from the same shader text, so they differ only in the texture set on them
        // below.
        Material* red = HeadlessDevice::MakeMaterial(textured);
        Material* blue = HeadlessDevice::MakeMaterial(textured);
        // The panes blend over what is already drawn and leave the depth buffer unchanged, so one
        // pane does not hide another by depth and the blended result depends on the draw order.
        // The shader has no texture, so none is set for it.
        Material* glass = HeadlessDevice::MakeMaterial(
            "Shader \"Bench/Glass\" { SubShader { Tags { \"Queue\"=\"Transparent\" } "
            "Pass { Blend SrcAlpha OneMinusSrcAlpha ZWrite Off Color (0.3,0.9,0.4,0.4) } } }");
        if (red == nullptr || blue == nullptr || glass == nullptr)
            return false;
        red->SetTexture(FastPropertyName("_MainTex"), MakeChecker(230, 80, 60));
        blue->SetTexture(FastPropertyName("_MainTex"), MakeChecker(60, 110, 230));
        Mesh* cube = MakeCubeMesh();
        Mesh* quad = MakeQuadMesh();

        // A 30 x 30 grid of cubes filling the view from 40 to 98 units away,
        // and 100 panes in front of it: everything is in view.
        for (int i = 0; i < kCubes; ++i)
        {
            // Neighbouring cubes in a row or column alternate between the materials. Cube 65 has x
            // = 5 and y = 2, an odd sum, so it is blue and stands at (-22, -19.5, 42): (35 + 26) %
            // 30 is 1, which adds 2 to the depth of 40.
            const int x = i % 30, y = i / 30;
            AddShape(cube, (x + y) % 2 == 0 ? red : blue,
                     Vector3f(static_cast<float>(x - 15) * 2.2f, static_cast<float>(y - 15) * 1.5f,
                              40.0f + static_cast<float>((x * 7 + y * 13) % 30) * 2.0f),
                     1.2f);
        }
        // Depths run from 25 to 31, nearer than the closest cube centre at 40. Pane 23 stands at
        // (-5, -5.1, 27).
        for (int i = 0; i < kPanes; ++i)
            AddShape(quad, glass,
                     Vector3f(static_cast<float>(i % 10 - 5) * 2.5f, static_cast<float>(i / 10 - 5) * 1.7f,
                              25.0f + static_cast<float>(i % 7)),
                     2.0f);

        GameObject* eye = CreateGameObject("Camera", {ClassID_Transform, ClassID_Camera});
        Camera* camera = eye->QueryComponent<Camera>();
        camera->SetClearFlags(Camera::kSolidColor);
        camera->SetFov(60.0f);
        camera->Awaken(kAwakenFromCode);
        Renderer::UpdateAllDirtyRenderers();
        return true;
    }

    // Measurements of a single frame; both times are in milliseconds.
    struct Times
    {
        double cpu = 0, wall = 0;
        int drawCalls = 0;
    };

    Times Frame()
    {
        // The counters must be cleared before each render, or the draw calls read below would
        // include those of earlier frames.
        device->ResetFrameStats();
        // The CPU reading is taken before the wall clock starts and again after it stops, so the
        // CPU interval encloses the wall interval.
        const double cpu = ThreadCpuMs();
        const auto start = std::chrono::steady_clock::now();
        manager->RenderCameras();
        device->GetGL().Finish();
        Times t;
        t.wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        t.cpu = ThreadCpuMs() - cpu;
        t.drawCalls = device->GetFrameStats().draws.calls;
        return t;
    }
};

Level* GetLevel()
{
    // The initializer runs once. A failed Init leaves a null pointer that later calls return
    // without trying again; a level that was built is kept until the process ends, so repeated
    // runs of the benchmark do not build it anew.
    static Level* level = []
    {
        Level* l = new Level;
        if (!l->Init())
        {
            delete l;
            return static_cast<Level*>(nullptr);
        }
        return l;
    }();
    return level;
}

void BM_RenderThousandMeshes(benchmark::State& state)
{
    Level* level = GetLevel();
    if (level == nullptr)
    {
        state.SkipWithError("no headless ES 1.1 context");
        return;
    }
    // These frames are drawn but not recorded, which keeps first-use costs out of the medians.
    for (int i = 0; i < 5; ++i)
        level->Frame();
    std::vector<double> cpu, wall;
    int drawCalls = 0;
    for (auto _ : state)
    {
        const Level::Times t = level->Frame();
        cpu.push_back(t.cpu);
        wall.push_back(t.wall);
        // Keeps the count of the last frame only, unlike the times, which are reduced to medians.
        drawCalls = t.drawCalls;
        state.SetIterationTime(t.wall / 1e3);
    }
    const double cpuMs = Median(cpu);
    state.counters["cpu_ms"] = cpuMs;
    state.counters["wall_ms"] = Median(wall);
    state.counters["draw_calls"] = drawCalls;
    // A median of 8.35 ms gives 0.5, half of the frame budget; above 1 the main thread alone would
    // miss 60 Hz.
    state.counters["budget_ratio"] = cpuMs / kBudgetMs;
}
BENCHMARK(BM_RenderThousandMeshes)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
} // namespace
