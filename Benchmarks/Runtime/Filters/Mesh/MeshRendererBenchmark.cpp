// 2,000 mesh renderers with a non-uniform scale (each a 24-vertex cube)
// drawn headless per frame through MeshRenderer::Render, which draws from
// the renderer's scaled copy of the mesh. Two frames are timed one after the
// other in every iteration after a warm-up: one with every scale unchanged
// (the copies are reused) and one in which every scale changed since the
// last frame (every copy is rebuilt before its draw).
//
// Counters: ms_unchanged and ms_changed (medians of the frame times; the
// iteration time is the unchanged frame's) and ratio = changed / unchanged.
// Run: cmake --build build --target run_MeshRendererBenchmark

#include "Benchmarks/BenchmarkSupport/HeadlessDevice.h"
#include "Benchmarks/BenchmarkSupport/Median.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/GfxDevice/VertexChannelBindings.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/Graphics/Transform.h"
#include "Tests/TestSupport/MeshShapes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace
{
const int kRenderers = 2000;
const int kSize = 256;

struct Frame
{
    HeadlessDevice headless;
    GfxDeviceGLES* device = nullptr;
    std::vector<MeshRenderer*> renderers;
    VertexChannelBindings bindings;
    int frames = 0;

    bool Init()
    {
        if (!headless.Init(kSize, kSize))
            return false;
        device = headless.device;
        device->SetViewport(0, 0, kSize, kSize);
        const float ortho[16] = {2.0f / kSize, 0, 0, 0, 0, 2.0f / kSize, 0, 0, 0, 0, -0.01f, 0, -1, -1, 0, 1};
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        device->SetProjectionMatrix(ortho);
        device->SetViewMatrix(identity);
        device->ApplyDepthState(device->MakeDepthState(GfxDepthStateDesc{true, kFuncLEqual}));
        device->ApplyRasterState(device->MakeRasterState(GfxRasterStateDesc{kCullOff, 0, 0.0f}));
        device->ApplyLighting(false, false, kColorMatDisabled);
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
            t->SetPosition(Vector3f(static_cast<float>((i * 37) % (kSize - 8) + 4),
                                    static_cast<float>((i * 91) % (kSize - 8) + 4), 0));
            t->SetLocalScale(Vector3f(2, 4, 2));
            renderers.push_back(go->QueryComponent<MeshRenderer>());
        }
        return true;
    }

    // Milliseconds of one frame, finished on the GPU; with changeScale every
    // renderer gets a new non-uniform scale first.
    double Draw(bool changeScale)
    {
        ++frames;
        if (changeScale)
        {
            const float y = (frames % 2) != 0 ? 3.0f : 4.0f;
            for (MeshRenderer* r : renderers)
                r->QueryComponent<Transform>()->SetLocalScale(Vector3f(2, y, 2));
        }
        const auto start = std::chrono::steady_clock::now();
        static const float kClear[4] = {0.1f, 0.1f, 0.2f, 1};
        device->Clear(kGfxClearColor | kGfxClearDepth, kClear, 1.0f, 0);
        for (MeshRenderer* r : renderers)
        {
            Matrix4x4f world;
            r->GetWorldMatrix(world);
            device->SetWorldMatrix(world);
            r->Render(0, bindings);
        }
        device->GetGL().Finish();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
};

Frame* GetFrame()
{
    static Frame* frame = []
    {
        Frame* f = new Frame;
        if (!f->Init())
        {
            delete f;
            return static_cast<Frame*>(nullptr);
        }
        return f;
    }();
    return frame;
}

void BM_NonUniformlyScaledMeshRenderers(benchmark::State& state)
{
    Frame* frame = GetFrame();
    if (frame == nullptr)
    {
        state.SkipWithError("no headless ES 1.1 context");
        return;
    }
    // Warm-up: the first frames make the copies and upload their buffers.
    for (int i = 0; i < 3; ++i)
    {
        frame->Draw(true);
        frame->Draw(false);
    }
    std::vector<double> unchanged, changed;
    for (auto _ : state)
    {
        const double same = frame->Draw(false);
        const double rebuilt = frame->Draw(true);
        state.SetIterationTime(same / 1000.0);
        unchanged.push_back(same);
        changed.push_back(rebuilt);
    }
    const double msUnchanged = Median(unchanged);
    const double msChanged = Median(changed);
    state.counters["ms_unchanged"] = msUnchanged;
    state.counters["ms_changed"] = msChanged;
    state.counters["ratio"] = msChanged / msUnchanged;
    state.SetItemsProcessed(state.iterations() * kRenderers);
}
BENCHMARK(BM_NonUniformlyScaledMeshRenderers)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
} // namespace
