// GUI text layout and style drawing on a headless ES 1.1 context with the
// test bitmap font:
//   CachedLayout100    a 100-character request that the cache answers;
//   UncachedLayout100  the same text laid out anew (the cache is emptied,
//                      outside the timing, before every request);
//   ButtonDraw         one button: a nine-slice background and its centred
//                      text, finished on the device every iteration.
// Report the times in microseconds (the machine is shared: run it on cores 0
// and 1).
// Run: cmake --build build --target run_GUITextLayoutBenchmark

#include "Tests/Runtime/GUI/GUIDrawingFixture.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace
{
std::vector<std::uint16_t> HundredCharacters()
{
    const std::string s = "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG. 0123456789 "
                          "PACK MY BOX WITH FIVE DOZEN LIQUOR JUGS!";
    std::vector<std::uint16_t> text(s.begin(), s.end());
    text.resize(100, 'A');
    return text;
}

// Null when no headless context can be made.
GUIDrawingScene* Scene()
{
    static GUIDrawingScene* s_Scene = []
    {
        auto* scene = new GUIDrawingScene();
        if (!scene->SetUp())
        {
            delete scene;
            return static_cast<GUIDrawingScene*>(nullptr);
        }
        return scene;
    }();
    return s_Scene;
}

GUIDrawingScene* SceneOrSkip(benchmark::State& state)
{
    GUIDrawingScene* scene = Scene();
    if (scene == nullptr)
        state.SkipWithError("no headless ES 1.1 context");
    return scene;
}

void CachedLayout100(benchmark::State& state)
{
    GUIDrawingScene* scene = SceneOrSkip(state);
    if (scene == nullptr)
        return;
    const std::vector<std::uint16_t> text = HundredCharacters();
    TextMeshGenerator2::ClearCache();
    TextMeshGenerator2::Get(text.data(), 100, scene->font, 0, 200.0f, 16.0f, 0, 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            TextMeshGenerator2::Get(text.data(), 100, scene->font, 0, 200.0f, 16.0f, 0, 0));
}
BENCHMARK(CachedLayout100)->Unit(benchmark::kMicrosecond);

void UncachedLayout100(benchmark::State& state)
{
    GUIDrawingScene* scene = SceneOrSkip(state);
    if (scene == nullptr)
        return;
    const std::vector<std::uint16_t> text = HundredCharacters();
    for (auto _ : state)
    {
        state.PauseTiming();
        TextMeshGenerator2::ClearCache();
        state.ResumeTiming();
        benchmark::DoNotOptimize(
            TextMeshGenerator2::Get(text.data(), 100, scene->font, 0, 200.0f, 16.0f, 0, 0));
    }
    TextMeshGenerator2::ClearCache();
}
BENCHMARK(UncachedLayout100)->Unit(benchmark::kMicrosecond);

void ButtonDraw(benchmark::State& state)
{
    GUIDrawingScene* scene = SceneOrSkip(state);
    if (scene == nullptr)
        return;
    Texture2D* frame = GUIDrawingScene::MakeImage(16, 16,
                                                  [](int x, int y)
                                                  {
                                                      const bool edge = x < 4 || x >= 12 || y < 4 || y >= 12;
                                                      return edge ? ColorRGBA32(60, 60, 90, 255)
                                                                  : ColorRGBA32(200, 200, 220, 255);
                                                  });
    GUIStyle button;
    button.m_States[0].background = PPtr<Texture>(frame);
    button.m_States[0].textColor = ColorRGBAf(0.1f, 0.1f, 0.1f, 1.0f);
    button.m_Border = GUIRectOffset{4, 4, 4, 4};
    button.m_Padding = GUIRectOffset{6, 6, 3, 3};
    button.m_Alignment = 4;
    button.m_Font = PPtr<Font>(scene->font);
    const std::string label = "PLAY";
    const std::vector<std::uint16_t> text(label.begin(), label.end());
    GUIContent content;
    content.text = text.data();
    content.length = static_cast<int>(text.size());
    const GLESFunctions& gl = scene->device->GetGL();
    for (int i = 0; i < 10; ++i)
        button.Draw(Rectf(8, 8, 80, 24), content, false, false, false, false);
    gl.Finish();
    for (auto _ : state)
    {
        button.Draw(Rectf(8, 8, 80, 24), content, false, false, false, false);
        gl.Finish();
    }
}
BENCHMARK(ButtonDraw)->Unit(benchmark::kMicrosecond);
} // namespace
