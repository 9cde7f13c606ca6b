// A 100-character GUI text over the test bitmap font, built and drawn by a
// camera's GUI layer on a headless ES 1.1 context (96 x 64): the text laid
// out into the dynamic buffer and drawn, finished on the device every
// iteration. Report microseconds per frame (the machine is shared: run it on
// cores 0 and 1).
//   GUITextFrame          pixel correct, as a score line is drawn;
//   ScaledGUITextFrame    scaled with its transform.
// Run: cmake --build build --target run_GUITextBenchmark

#include "Runtime/Camera/RenderLayers/GUILayer.h"
#include "Runtime/Utilities/TemporaryArena.h"
#include "Tests/Runtime/Camera/RenderLayers/GUILayerFixture.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{
std::string HundredCharacters()
{
    std::string s =
        "SCORE 0123456789 TIME 12.34 - LEVEL 7 OF 50! THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG";
    s.resize(100, 'A');
    return s;
}

void DrawFrames(benchmark::State& state, bool pixelCorrect)
{
    GUILayerScene scene;
    if (!scene.SetUp())
    {
        state.SkipWithError("no headless ES 1.1 context");
        return;
    }
    Camera* camera = scene.MakeCamera();
    GUILayer* layer = camera->QueryComponent<GUILayer>();
    GUIText* text = scene.MakeText(HundredCharacters(), 0.0f, 0.5f);
    text->m_PixelCorrect = pixelCorrect;
    const GLESFunctions& gl = scene.device->GetGL();
    camera->Render(0); // the camera's state, the element registered
    for (int i = 0; i < 10; ++i)
        layer->Render();
    gl.Finish();
    for (auto _ : state)
    {
        layer->Render();
        gl.Finish();
        GetTemporaryArena().Clear(true);
    }
    state.counters["characters"] = 100;
    scene.TearDown();
}

void GUITextFrame(benchmark::State& state)
{
    DrawFrames(state, true);
}
BENCHMARK(GUITextFrame)->Unit(benchmark::kMicrosecond);

void ScaledGUITextFrame(benchmark::State& state)
{
    DrawFrames(state, false);
}
BENCHMARK(ScaledGUITextFrame)->Unit(benchmark::kMicrosecond);
} // namespace
