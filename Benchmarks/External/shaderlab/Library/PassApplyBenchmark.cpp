// Shader passes applied through a headless device (Mesa, llvmpipe) in two
// ways in the same run: one two-stage blended pass with one sheet again and
// again (the device's caches skip what did not change), and two different
// passes with two sheets alternately (each apply changes state). Both are
// warmed up and timed alternately in batches.
//
// Counters: same_ns and alternate_ns per apply; same_gl_calls and
// alternate_gl_calls, the device's counted state changes that reached GL per
// apply (its frame statistics); alternate_over_same.
// Run: cmake --build build --target run_PassApplyBenchmark

#include "External/shaderlab/Library/IntShader.h"
#include "External/shaderlab/Library/PropertySheet.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/HeadlessContextGLES.h"
#include "Runtime/Shaders/FastPropertyName.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

namespace
{
const int kBatch = 1000;

const char kBlended[] =
    "Shader \"Bench/Blended\" { SubShader { Pass { Blend SrcAlpha OneMinusSrcAlpha ZWrite Off "
    "Color [_Color] SetTexture [_MainTex] { combine texture * primary } SetTexture [_Detail] { "
    "combine previous * texture double } } } }";
const char kLit[] =
    "Shader \"Bench/Lit\" { SubShader { Pass { Lighting On Material { Diffuse [_Color] Ambient "
    "(0.2, 0.2, 0.2, 1) } Cull Front SetTexture [_MainTex] { combine texture * primary } } } }";

int Total(const GfxFrameStats& stats)
{
    int total = 0;
    for (int count : stats.changes)
        total += count;
    return total;
}

void BM_PassApply_SameAndAlternating(benchmark::State& state)
{
    HeadlessContextGLES context;
    if (!context.Create(16, 16))
    {
        state.SkipWithError("no headless ES 1.1 context");
        return;
    }
    gGraphicsCaps = GfxCapabilities();
    SetGfxDevice(CreateGfxDeviceGLES());
    GfxDeviceGLES& device = *GetGfxDeviceGLES();
    ShaderErrors errors;
    std::string name;
    std::unique_ptr<ShaderLab::IntShader> blended(
        ShaderLab::ParseShader(kBlended, sizeof(kBlended) - 1, errors, name));
    std::unique_ptr<ShaderLab::IntShader> lit(ShaderLab::ParseShader(kLit, sizeof(kLit) - 1, errors, name));
    if (!blended || !lit)
    {
        state.SkipWithError("the benchmark shaders did not build");
        SetGfxDevice(nullptr);
        return;
    }
    ShaderLab::Pass& first = *blended->GetSubShader(0).GetPass(0);
    ShaderLab::Pass& second = *lit->GetSubShader(0).GetPass(0);
    ShaderLab::PropertySheet sheetA(blended->GetDefaultProperties());
    ShaderLab::PropertySheet sheetB(lit->GetDefaultProperties());
    sheetA.SetColorComponents(FastPropertyName::InternName("_Color"), 1, 0.5f, 0.25f, 0.5f);
    sheetB.SetColorComponents(FastPropertyName::InternName("_Color"), 0.25f, 1, 0.5f, 1);

    int calls = 0;
    auto time = [&](bool alternate)
    {
        const int before = Total(device.GetFrameStats());
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kBatch; ++i)
        {
            if (alternate && (i & 1))
                second.ApplyPass(device, sheetB);
            else
                first.ApplyPass(device, sheetA);
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        calls = Total(device.GetFrameStats()) - before;
        return seconds;
    };
    time(false);
    time(true);

    double same = 0.0, alternating = 0.0;
    double sameCalls = 0.0, alternatingCalls = 0.0;
    for (auto _ : state)
    {
        device.ResetFrameStats();
        same += time(false);
        sameCalls += calls;
        device.ResetFrameStats();
        alternating += time(true);
        alternatingCalls += calls;
    }
    const double applies = static_cast<double>(state.iterations()) * kBatch;
    state.counters["same_ns"] = same / applies * 1e9;
    state.counters["alternate_ns"] = alternating / applies * 1e9;
    state.counters["same_gl_calls"] = sameCalls / applies;
    state.counters["alternate_gl_calls"] = alternatingCalls / applies;
    state.counters["alternate_over_same"] = alternating / same;
    blended.reset();
    lit.reset();
    SetGfxDevice(nullptr);
}
BENCHMARK(BM_PassApply_SameAndAlternating)->Unit(benchmark::kMicrosecond)->UseRealTime();
} // namespace
