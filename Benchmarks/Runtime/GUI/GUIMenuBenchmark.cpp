// A menu of controls (a label, two buttons, a textured quad, a slider and a
// toggle) run by the GUI dispatcher with automatic layout: the input pass of
// a frame (a press and a release on a button, each after its layout pass)
// and its repaint (after its layout pass), the text in the test bitmap font. No graphics device: the time is
// the controls' own, text layout and the style calls'. Reported in microseconds per frame.

#include "Benchmarks/BenchmarkSupport/ScriptingBenchmarkRuntime.h"
#include "Runtime/GUI/GUIEventDispatcher.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Mono/MonoMethodCall.h"
#include "Runtime/Mono/MonoObjectBinding.h"
#include "Tests/TestSupport/TestBitmapFont.h"

#include <benchmark/benchmark.h>

namespace
{
MonoClass* MenuClass()
{
    static MonoClass* klass = []
    {
        MonoClass* menu = StartBenchmarkScripts("GUIMenuBenchmark", "QueltBenchmarks", "GUIMenu");
        if (menu == nullptr)
            return menu;
        InitializeBenchmarkEngineClasses();
        GUIEventDispatcher::Initialize();
        Texture2D* picture = CreateObjectFromCode<Texture2D>();
        picture->InitTexture(16, 8, kTexFormatRGBA32, 0, 1);
        picture->Apply();
        void* arguments[] = {ObjectToMonoObject(picture), ObjectToMonoObject(TestBitmapFont::MakeFont())};
        CallStaticMonoMethodNoOut(mono_class_get_method_from_name(menu, "Use", 2), arguments);
        return menu;
    }();
    return klass;
}

void MenuFrames(benchmark::State& state, bool input)
{
    MonoClass* menu = MenuClass();
    if (menu == nullptr)
    {
        state.SkipWithError("the benchmark scripts did not load");
        return;
    }
    BenchmarkBehaviours behaviours("GUIMenuBenchmark", "QueltBenchmarks", "GUIMenu", 1);
    GUIEventDispatcher& dispatcher = GetGUIEventDispatcher();
    InputEvent press, release, repaint;
    press.type = InputEvent::kMouseDown;
    release.type = InputEvent::kMouseUp;
    repaint.type = InputEvent::kRepaint;
    press.mousePosition = release.mousePosition = repaint.mousePosition = Vector2f(20.0f, 30.0f);
    const auto frame = [&]
    {
        if (input)
        {
            InputEvent down = press, up = release;
            dispatcher.DispatchEvent(down, true);
            dispatcher.DispatchEvent(up, true);
        }
        else
        {
            InputEvent paint = repaint;
            dispatcher.DispatchEvent(paint, false);
        }
    };
    MonoMethod* take = mono_class_get_method_from_name(menu, "Take", 0);
    for (int warm = 0; warm < 20; ++warm)
        frame();
    CallStaticMonoMethodNoOut(take, nullptr);

    for (auto _ : state)
        frame();
    MonoObject* calls = CallStaticMonoMethodNoOut(take, nullptr);
    if (calls == nullptr ||
        *static_cast<int*>(mono_object_unbox(calls)) < static_cast<int>(state.iterations()))
        state.SkipWithError("the menu did not get every event");
    state.counters["us_per_frame"] = MicrosecondsPerIteration(state);
}

void BM_MenuInputPass(benchmark::State& state)
{
    MenuFrames(state, true);
}
BENCHMARK(BM_MenuInputPass)->Unit(benchmark::kMicrosecond);

void BM_MenuRepaintPass(benchmark::State& state)
{
    MenuFrames(state, false);
}
BENCHMARK(BM_MenuRepaintPass)->Unit(benchmark::kMicrosecond);
} // namespace
