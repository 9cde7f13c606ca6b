// One camera drawing 200 textured cubes at 480 x 320 headless, without image
// filters and with two (each copies its source to its destination through
// the built-in blit shader, so the frame goes scene -> buffer -> buffer ->
// screen). Every iteration draws one frame of each, finished on the GPU;
// the first frames are a warm-up.
//
// Counters: ms_plain and ms_filtered (median wall time of a frame without
// and with the filters) and ratio = ms_filtered / ms_plain. The iteration
// time is the filtered frame's.
// Run: cmake --build build --target run_ImageFilterBenchmark

#include "Benchmarks/BenchmarkSupport/HeadlessDevice.h"
#include "Benchmarks/BenchmarkSupport/InitializedOnce.h"
#include "Benchmarks/BenchmarkSupport/Median.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/Renderer.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Serialize/FileUtilities.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Material.h"
#include "Tests/TestSupport/MeshShapes.h"
#include "Tests/TestSupport/TestPaths.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

namespace
{
// Measures what a chain of copying filters adds to a frame by drawing the same cube scene with and
// without it. FilteredScene owns the device, the camera and both filters, and its Init has to
// succeed before Frame is called, because Frame dereferences the pointers that Init fills in.
// Frame attaches the filters for a single render and takes them off again, so plain and filtered
// frames can alternate on one scene. The benchmark function collects one time of each kind per
// iteration and reduces the two lists to medians.
const int kWidth = 480;
const int kHeight = 320;
const int kCubes = 200;

// Copies the image on, as a filter that changes nothing would.
class CopyFilter : public ImageFilter
{
public:
    explicit CopyFilter(int order) : m_Order(order) {}
    void RenderImage(RenderTexture* source, RenderTexture* destination) override
    {
        // Draws with the material that Init passes to SetBlitCopyMaterial, so a filtered frame may
        // only run after Init has returned true.
        ImageFilters::BlitCopy(source, destination);
    }
    int GetOrder() const override { return m_Order; }

private:
    int m_Order;
};

struct FilteredScene
{
    HeadlessDevice headless;
    GfxDeviceGLES* device = nullptr;
    RenderManager* manager = nullptr;
    Camera* camera = nullptr;
    // Held by value, so the addresses that Frame registers stay valid for as long as the scene
    // exists. The orders 0 and 1 give the two filters distinct places in the chain.
    CopyFilter first{0}, second{1};

    // Returns false when the device cannot be set up, the blit shader file cannot be read or
    // either material is null. The scene is then only partly built and Frame must not be called on
    // it.
    bool Init()
    {
        if (!headless.Init(kWidth, kHeight))
            return false;
        device = headless.device;

        manager = CreateObjectFromCode<RenderManager>();
        SetManagerPtrInTable(kManagerRenderManager, manager);
        manager->SetWindowRect(Rectf(0, 0, kWidth, kHeight));
        SetManagerPtrInTable(kManagerScene, CreateObjectFromCode<Scene>());

        std::string blitText;
        if (!ReadStringFromFile(&blitText, TestSourcePath("Game/Builtin/Internal-BlitCopy.shader")))
            return false;
        Material* blit = HeadlessDevice::MakeMaterial(blitText);
        Material* material = HeadlessDevice::MakeMaterial(
            "Shader \"Bench/Textured\" { Properties { _MainTex (\"Base\", 2D) = \"white\" {} } "
            "SubShader { Pass { SetTexture [_MainTex] { combine texture } } } }");
        if (blit == nullptr || material == nullptr)
            return false;
        ImageFilters::SetBlitCopyMaterial(blit);
        Texture2D* texture = CreateObjectFromCode<Texture2D>();
        texture->InitTexture(8, 8, kTexFormatRGBA32);
        for (int i = 0; i < 64; ++i)
        {
            // Column plus row decides the shade: texel 1 has the sum 1 and becomes (90, 45, 60,
            // 255), texel 9 is at column 1, row 1 and becomes (230, 115, 60, 255).
            const std::uint8_t k = ((i % 8) + (i / 8)) % 2 == 0 ? 230 : 90;
            const std::uint8_t texel[4] = {k, static_cast<std::uint8_t>(k / 2), 60, 255};
            std::memcpy(texture->GetRawImageData() + 4 * i, texel, 4);
        }
        texture->Apply();
        material->SetTexture(FastPropertyName("_MainTex"), texture);

        Mesh* cube = MakeCubeMesh();
        for (int i = 0; i < kCubes; ++i)
        {
            GameObject* go =
                CreateGameObject("Cube", {ClassID_Transform, ClassID_MeshFilter, ClassID_MeshRenderer});
            go->QueryComponent<MeshFilter>()->SetMesh(PPtr<Mesh>(cube));
            // Twenty columns by ten rows, two units apart, with depths scattered from 30 to 39.
            // Cube 47 has x = 7 and y = 2, so it stands at (-6, -6, 35), since (49 + 26) % 10 is
            // 5.
            const int x = i % 20, y = i / 20;
            go->QueryComponent<Transform>()->SetPosition(
                Vector3f(static_cast<float>(x - 10) * 2.0f, static_cast<float>(y - 5) * 2.0f,
                         30.0f + static_cast<float>((x * 7 + y * 13) % 10)));
            MeshRenderer* renderer = go->QueryComponent<MeshRenderer>();
            renderer->SetMaterialCount(1);
            renderer->SetMaterial(PPtr<Material>(material), 0);
        }

        GameObject* eye = CreateGameObject("Camera", {ClassID_Transform, ClassID_Camera});
        camera = eye->QueryComponent<Camera>();
        camera->SetClearFlags(Camera::kSolidColor);
        camera->SetFov(60.0f);
        camera->Awaken(kAwakenFromCode);
        Renderer::UpdateAllDirtyRenderers();
        return true;
    }

    // Draws one frame and returns its wall time in milliseconds. The filters are attached before
    // the clock starts and removed after it stops, so the result holds the cost of running them
    // but not of registering them.
    double Frame(bool filtered)
    {
        ImageFilters& filters = camera->GetImageFilters();
        if (filtered)
        {
            filters.AddImageFilter(&first);
            filters.AddImageFilter(&second);
        }
        const auto start = std::chrono::steady_clock::now();
        manager->RenderCameras();
        // Blocks until the GL has completed the frame's commands; without it the clock could stop
        // while drawing is still queued.
        device->GetGL().Finish();
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        filters.RemoveImageFilter(&first);
        filters.RemoveImageFilter(&second);
        return ms;
    }
};

void BM_FrameWithTwoImageFilters(benchmark::State& state)
{
    FilteredScene* scene = InitializedOnce<FilteredScene>();
    if (scene == nullptr)
    {
        state.SkipWithError("no headless ES 1.1 context");
        return;
    }
    for (int i = 0; i < 5; ++i)
    {
        scene->Frame(false);
        scene->Frame(true);
    }
    std::vector<double> plain, filtered;
    for (auto _ : state)
    {
        // Both kinds are drawn in the same iteration, so a slow change in machine load affects
        // both lists about equally.
        plain.push_back(scene->Frame(false));
        filtered.push_back(scene->Frame(true));
        // The library expects seconds: a filtered frame of 8 ms is reported as 0.008. With manual
        // timing the minimum run time counts these values, so the plain frames add real time on
        // top of it.
        state.SetIterationTime(filtered.back() / 1e3);
    }
    const double plainMs = Median(plain), filteredMs = Median(filtered);
    state.counters["ms_plain"] = plainMs;
    state.counters["ms_filtered"] = filteredMs;
    state.counters["ratio"] = plainMs > 0.0 ? filteredMs / plainMs : 0.0;
}
BENCHMARK(BM_FrameWithTwoImageFilters)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
} // namespace
