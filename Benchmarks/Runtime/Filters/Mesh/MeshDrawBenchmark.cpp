// 5,000 small meshes drawn headless per frame, each through its shared vertex
// buffer (Mesh::GetSharedVBO, then one DrawVBO a sub-mesh) with its own world
// matrix, as renderers draw them. The same frame is drawn with buffers that
// live in GL buffer objects (kind 0) and with buffers drawn from client-side
// arrays (kind 1), one after the other in every iteration after a warm-up.
//
// Counters: draws_per_s of each kind (the iteration time is kind 0's) and
// ratio = kind 1 frame time / kind 0 frame time.
// Run: cmake --build build --target run_MeshDrawBenchmark

#include "Benchmarks/BenchmarkSupport/HeadlessDevice.h"
#include "Benchmarks/BenchmarkSupport/Median.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace
{
const int kMeshes = 5000;
const int kSize = 256;

struct Scene
{
    HeadlessDevice headless;
    GfxDeviceGLES* device = nullptr;
    std::vector<Mesh*> meshes[2]; // by buffer kind
    std::vector<float> worlds;
    VertexChannelBindings bindings;

    bool Init()
    {
        if (!headless.Init(kSize, kSize))
            return false;
        device = headless.device;
        device->SetViewport(0, 0, kSize, kSize);
        const float ortho[16] = {2.0f / kSize, 0, 0, 0, 0, 2.0f / kSize, 0, 0, 0, 0, -1, 0, -1, -1, 0, 1};
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        device->SetProjectionMatrix(ortho);
        device->SetViewMatrix(identity);
        device->ApplyDepthState(device->MakeDepthState(GfxDepthStateDesc{true, kFuncLEqual}));
        device->ApplyRasterState(device->MakeRasterState(GfxRasterStateDesc{kCullOff, 0, 0.0f}));
        device->ApplyLighting(false, false, kColorMatDisabled);

        bindings.Bind(kShaderChannelVertex, kVertexCompVertex);
        bindings.Bind(kShaderChannelNormal, kVertexCompNormal);
        bindings.Bind(kShaderChannelColor, kVertexCompColor);
        bindings.Bind(kShaderChannelTexCoord0, kVertexCompTexCoord0);

        for (int kind = 0; kind < 2; ++kind)
        {
            for (int i = 0; i < kMeshes; ++i)
            {
                // A 3 x 3 pixel quad of 4 vertices and 2 triangles.
                Mesh* mesh = CreateObjectFromCode<Mesh>();
                mesh->SetSharedVBOKind(kind);
                mesh->GetVertices() = {{0, 0, 0}, {3, 0, 0}, {3, 3, 0}, {0, 3, 0}};
                mesh->GetNormals().assign(4, Vector3f(0, 0, 1));
                mesh->GetUV() = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
                mesh->GetColors().assign(4, ColorRGBA32(static_cast<uint8_t>(i), 128, 255, 255));
                const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
                const uint8_t* bytes = reinterpret_cast<const uint8_t*>(indices);
                mesh->GetIndexBuffer().assign(bytes, bytes + sizeof(indices));
                SubMesh& sub = mesh->GetSubMeshes()[0];
                sub.indexCount = 6;
                sub.triangleCount = 2;
                sub.vertexCount = 4;
                mesh->SetChannelsDirty(true, true);
                meshes[kind].push_back(mesh);
            }
        }
        for (int i = 0; i < kMeshes; ++i)
        {
            float x = static_cast<float>((i * 37) % (kSize - 4));
            float y = static_cast<float>((i * 91) % (kSize - 4));
            worlds.insert(worlds.end(), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, 0, 1});
        }
        return true;
    }

    // Milliseconds of one frame of the kind's meshes, finished on the GPU.
    double Frame(int kind)
    {
        auto start = std::chrono::steady_clock::now();
        static const float kClear[4] = {0.1f, 0.1f, 0.2f, 1};
        device->Clear(kGfxClearColor | kGfxClearDepth, kClear, 1.0f, 0);
        const uint32_t channels = bindings.GetSourceMask();
        for (int i = 0; i < kMeshes; ++i)
        {
            Mesh* mesh = meshes[kind][static_cast<size_t>(i)];
            device->SetWorldMatrix(&worlds[static_cast<size_t>(i) * 16]);
            uint32_t missing = 0;
            VBO* vbo = mesh->GetSharedVBO(channels, missing);
            if (vbo == nullptr)
                continue;
            const SubMesh& s = mesh->GetSubMeshes()[0];
            vbo->DrawVBO(bindings, s.firstByte, static_cast<int>(s.indexCount), s.isTriStrip != 0,
                         static_cast<int>(s.triangleCount), static_cast<int>(s.firstVertex),
                         static_cast<int>(s.vertexCount), missing);
        }
        device->GetGL().Finish();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
};

Scene* GetScene()
{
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

void BM_SmallMeshesThroughSharedBuffers(benchmark::State& state)
{
    Scene* scene = GetScene();
    if (scene == nullptr)
    {
        state.SkipWithError("no headless ES 1.1 context");
        return;
    }
    // Warm-up: the first frame of each kind uploads every buffer.
    for (int i = 0; i < 3; ++i)
    {
        scene->Frame(0);
        scene->Frame(1);
    }
    std::vector<double> times[2];
    for (auto _ : state)
    {
        double kind0 = scene->Frame(0);
        double kind1 = scene->Frame(1);
        state.SetIterationTime(kind0 / 1000.0);
        times[0].push_back(kind0);
        times[1].push_back(kind1);
    }
    double ms0 = Median(times[0]), ms1 = Median(times[1]);
    state.counters["draws_per_s_kind0"] = kMeshes / (ms0 / 1000.0);
    state.counters["draws_per_s_kind1"] = kMeshes / (ms1 / 1000.0);
    state.counters["ratio"] = ms1 / ms0;
    state.SetItemsProcessed(state.iterations() * kMeshes);
}
BENCHMARK(BM_SmallMeshesThroughSharedBuffers)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
} // namespace
