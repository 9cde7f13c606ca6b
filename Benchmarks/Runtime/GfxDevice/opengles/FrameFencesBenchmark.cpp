// What a frame's own fence costs where the driver then waits for the frame
// itself, as a window's swap does: a 480 x 320 frame of 200 blended quads on
// the headless context, ended by FrameFencesGLES::EndFrame and then glFinish
// (the swap's own wait), beside the same frame ended by glFinish alone (the
// swap before the window's frames were fenced). FenceCost measures both in
// one run, interleaved after a warm-up of each, and reports microseconds per
// frame for each and their ratio.

#include "Benchmarks/BenchmarkSupport/BlendedQuadsFrame.h"
#include "Runtime/GfxDevice/opengles/FrameFencesGLES.h"
#include "Runtime/GfxDevice/opengles/GLESFunctions.h"
#include "Runtime/GfxDevice/opengles/HeadlessContextGLES.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
void DrawFrame(const GLESFunctions& gl)
{
    DrawBlendedQuads(gl, 200, 1.0f);
}

void FenceCost(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    HeadlessContextGLES context;
    if (!context.Create(480, 320))
    {
        state.SkipWithError("no headless OpenGL ES context");
        return;
    }
    const GLESFunctions& gl = GetSystemGLESFunctions();
    FrameFencesGLES fences;
    auto fenced = [&]
    {
        DrawFrame(gl);
        fences.EndFrame();
        gl.Finish();
    };
    auto plain = [&]
    {
        DrawFrame(gl);
        gl.Finish();
    };
    for (int i = 0; i < 10; ++i)
    {
        fenced();
        plain();
    }
    Clock::duration fencedTime{}, plainTime{};
    for (auto _ : state)
    {
        const Clock::time_point start = Clock::now();
        plain();
        const Clock::time_point middle = Clock::now();
        fenced();
        fencedTime += Clock::now() - middle;
        plainTime += middle - start;
    }
    fences.Release();
    const double iterations = static_cast<double>(state.iterations());
    const double fencedUs = std::chrono::duration<double, std::micro>(fencedTime).count() / iterations;
    const double plainUs = std::chrono::duration<double, std::micro>(plainTime).count() / iterations;
    state.counters["fenced_us"] = fencedUs;
    state.counters["plain_us"] = plainUs;
    state.counters["ratio"] = fencedUs / plainUs;
    context.Destroy();
    fences.ReleaseAfterContext();
}
BENCHMARK(FenceCost)->Unit(benchmark::kMicrosecond);
} // namespace
