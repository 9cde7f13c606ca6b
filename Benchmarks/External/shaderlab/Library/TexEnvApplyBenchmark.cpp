// A texture environment applied to a unit of a headless device (Mesa,
// llvmpipe) in two ways in the same run: unchanged since the unit last
// applied it (the serial number and change count match, so only the scale
// and offset are handed over), and changed before every apply (its rotation
// alternates, so the matrix is built and stored again). Both are warmed up
// and timed alternately in batches.
//
// Counters: unchanged_ns and changed_ns per apply; changed_over_unchanged.
// Run: cmake --build build --target run_TexEnvApplyBenchmark

#include "External/shaderlab/Library/PropertySheet.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/HeadlessContextGLES.h"
#include "Runtime/Shaders/FastPropertyName.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace
{
const int kBatch = 1000;

void BM_TexEnvApply_UnchangedAndChanged(benchmark::State& state)
{
    HeadlessContextGLES context;
    if (!context.Create(16, 16))
    {
        state.SkipWithError("no headless ES 1.1 context");
        return;
    }
    gGraphicsCaps = GfxCapabilities();
    std::unique_ptr<GfxDeviceGLES> device(CreateGfxDeviceGLES());
    const int name = FastPropertyName::InternName("_MainTex");
    const int textureName = GfxDeviceGLES::CreateTextureID();
    ShaderLab::PropertySheet sheet;
    ShaderLab::TexEnv& env = sheet.GetOrCreateTexEnv(name);
    env.SetTexture(textureName, 2, nullptr);
    env.SetScale(2.0f, 2.0f);

    auto time = [&](bool change)
    {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kBatch; ++i)
        {
            if (change)
                env.SetRotation((i & 1) ? 30.0f : 45.0f);
            env.ApplyToUnit(*device, 0, name, &sheet);
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    time(false);
    time(true);

    double unchanged = 0.0, changed = 0.0;
    for (auto _ : state)
    {
        unchanged += time(false);
        changed += time(true);
    }
    const double applies = static_cast<double>(state.iterations()) * kBatch;
    state.counters["unchanged_ns"] = unchanged / applies * 1e9;
    state.counters["changed_ns"] = changed / applies * 1e9;
    state.counters["changed_over_unchanged"] = changed / unchanged;
}
BENCHMARK(BM_TexEnvApply_UnchangedAndChanged)->Unit(benchmark::kMicrosecond)->UseRealTime();
} // namespace
