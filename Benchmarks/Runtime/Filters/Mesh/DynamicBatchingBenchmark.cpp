// 1,000 small mesh renderers (24-vertex cubes with position, normal and UV,
// 72 attributes each) drawn headless per frame through the render batch,
// with dynamic batching on and off (the build setting). Every iteration
// times one frame of each after a warm-up of both; a frame ends when the GPU
// has finished.
//
// Counters: ms_batched and ms_unbatched (medians of the frame times; the
// iteration time is the batched frame's), calls_batched and
// calls_unbatched (draw calls of one frame) and ratio = unbatched /
// batched time.
// Run: cmake --build build --target run_DynamicBatchingBenchmark

#include "Benchmarks/BenchmarkSupport/HeadlessDevice.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/Camera/RenderBatch.h"
#include "Runtime/Camera/SceneNode.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/GfxDevice/VertexChannelBindings.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Tests/TestSupport/MeshShapes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace
{
const int kRenderers = 1000;
const int kSize = 256;

struct Frame
{
    HeadlessDevice headless;
    GfxDeviceGLES* device = nullptr;
    BuildSettings* settings = nullptr;
    std::vector<MeshRenderer*> renderers;
    std::vector<CullRecord> records;
    VertexChannelBindings bindings;
    RenderBatch batch;

    bool Init()
    {
        if (!headless.Init(kSize, kSize))
            return false;
        device = headless.device;
        settings = CreateObjectFromCode<BuildSettings>();
        SetManagerPtrInTable(kManagerBuildSettings, settings);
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
            t->SetLocalScale(Vector3f(3, 3, 3));
            renderers.push_back(go->QueryComponent<MeshRenderer>());
        }
        // The culling records the render loop would hand the batch.
        records.resize(renderers.size());
        for (size_t i = 0; i < renderers.size(); ++i)
            renderers[i]->UpdateCullRecord(records[i], kCullRecordRefreshAll);
        return true;
    }

    // Milliseconds of one frame, finished on the GPU.
    double Draw(bool batching, int& calls)
    {
        settings->enableDynamicBatching = batching;
        device->ResetFrameStats();
        const auto start = std::chrono::steady_clock::now();
        static const float kClear[4] = {0.1f, 0.1f, 0.2f, 1};
        device->Clear(kGfxClearColor | kGfxClearDepth, kClear, 1.0f, 0);
        for (size_t i = 0; i < renderers.size(); ++i)
            batch.Add(*renderers[i], 0, bindings, records[i].worldMatrix, records[i].transformType);
        batch.Flush();
        device->GetGL().Finish();
        calls = device->GetFrameStats().draws.calls;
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

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

void BM_DynamicBatchingOfSmallMeshes(benchmark::State& state)
{
    Frame* frame = GetFrame();
    if (frame == nullptr)
    {
        state.SkipWithError("no headless ES 1.1 context");
        return;
    }
    int callsBatched = 0;
    int callsUnbatched = 0;
    // Warm-up: buffers uploaded, the dynamic buffer grown.
    for (int i = 0; i < 3; ++i)
    {
        frame->Draw(true, callsBatched);
        frame->Draw(false, callsUnbatched);
    }
    std::vector<double> batched, unbatched;
    for (auto _ : state)
    {
        const double on = frame->Draw(true, callsBatched);
        const double off = frame->Draw(false, callsUnbatched);
        state.SetIterationTime(on / 1000.0);
        batched.push_back(on);
        unbatched.push_back(off);
    }
    const double msBatched = Median(batched);
    const double msUnbatched = Median(unbatched);
    state.counters["ms_batched"] = msBatched;
    state.counters["ms_unbatched"] = msUnbatched;
    state.counters["calls_batched"] = callsBatched;
    state.counters["calls_unbatched"] = callsUnbatched;
    state.counters["ratio"] = msUnbatched / msBatched;
    state.SetItemsProcessed(state.iterations() * kRenderers);
}
BENCHMARK(BM_DynamicBatchingOfSmallMeshes)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
} // namespace
