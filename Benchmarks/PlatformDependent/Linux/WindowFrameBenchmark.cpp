// What the window's present costs. Both need an X display (DISPLAY; a
// virtual one does) and skip, saying so, without one:
//
//   taskset -c 0,1 xvfb-run -a -s "-screen 0 1280x1024x24" build/WindowFrameBenchmark
//
// BM_WindowScaledBesideOwnSize/SCALE: the window's surface and backend as
// the player uses them, a frame of a cleared screen and 12 blended quads at
// the picture's size (480 x 320 times SCALE): presented by the window of that
// size (drawn into the window itself, one swap) and by a window as large as
// the display (drawn into renderbuffers and shown centred and scaled through
// the second context). Blocks of frames of each in turn, each after a
// warm-up and a few frames once the size changed; process CPU (every thread:
// the rasteriser's too) and wall time per frame, the ratios scaled / own and
// what the scaled path adds per frame.
//
// BM_WindowFrameBesideHeadless/SCALE: the player (build/QueltPlayer on the
// baked data) playing level 1 for 600 frames under the fixed step, in a
// window of the picture's size and headless, one run of each in turn after a
// warm-up run of each: the player's CPU per frame from its first present to
// its end (its start left out), and the ratio window / headless. A change
// that adds work to every present of the window shows in the ratio. Level 1
// is opened by the measures' taps (Tests/TestSupport/LevelOneTaps.h) for the
// screen of each run; a run in which it did not load fails the benchmark.

#include "Benchmarks/BenchmarkSupport/BlendedQuadsFrame.h"
#include "Benchmarks/BenchmarkSupport/Median.h"
#include "Benchmarks/BenchmarkSupport/OutputReadingRun.h"
#include "PlatformDependent/Linux/SDLWindowBackend.h"
#include "PlatformDependent/iPhonePlayer/WindowSurface.h"
#include "Tests/TestSupport/IgnoredShellEvents.h"
#include "Tests/TestSupport/LevelOneTaps.h"
#include "Tests/TestSupport/TestPaths.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
const char* const kNoDisplay =
    "no X display (DISPLAY is not set): run on one, e.g. xvfb-run -a -s \"-screen 0 1280x1024x24\"";

double ProcessCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double WallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void BM_WindowScaledBesideOwnSize(benchmark::State& state)
{
    if (std::getenv("DISPLAY") == nullptr)
    {
        state.SkipWithError(kNoDisplay);
        return;
    }
    SDLWindowBackend backend(static_cast<float>(state.range(0)));
    if (!backend.IsReady())
    {
        state.SkipWithError("the window system did not start (the console says why)");
        return;
    }
    SetSurfaceHost(&backend);
    void* view = nullptr;
    int width = 0, height = 0, api = 0;
    SDL_Rect display{0, 0, 0, 0};
    if (!CreateMainWindow(view, width, height, api) || SDL_GetDisplayBounds(0, &display) != 0 ||
        display.w * height == display.h * width)
    {
        SetSurfaceHost(nullptr);
        state.SkipWithError("no window, or a display of the picture's shape");
        return;
    }
    const GLESFunctions& gl = backend.GetGL();
    IgnoredShellEvents events;
    auto frame = [&]
    {
        gl.BindFramebufferOES(GL_FRAMEBUFFER_OES, GetSurfaceDrawFramebuffer(GetMainWindowSurface()));
        gl.Viewport(0, 0, width, height);
        DrawBlendedQuads(gl, 12, 0.8f);
        PresentMainSurface();
    };
    // The window takes the size (the display's events seen), then shows a
    // few frames at it before any is timed.
    bool sized = true;
    auto size = [&](int w, int h)
    {
        SDL_SetWindowSize(backend.GetWindow(), w, h);
        int seenWidth = 0, seenHeight = 0;
        for (int i = 0; i < 500 && (seenWidth != w || seenHeight != h); ++i)
        {
            backend.PumpEvents(events);
            SDL_GL_GetDrawableSize(backend.GetWindow(), &seenWidth, &seenHeight);
            if (seenWidth != w || seenHeight != h)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        sized = sized && seenWidth == w && seenHeight == h;
        for (int i = 0; i < 5; ++i)
            frame();
    };
    constexpr int kBlock = 30;
    double ownCpu = 0.0, ownWall = 0.0, scaledCpu = 0.0, scaledWall = 0.0;
    auto block = [&](double& cpu, double& wall)
    {
        const double startCpu = ProcessCpuSeconds(), startWall = WallSeconds();
        for (int i = 0; i < kBlock; ++i)
            frame();
        cpu += ProcessCpuSeconds() - startCpu;
        wall += WallSeconds() - startWall;
    };
    // Warm-up: both sizes, the second context made.
    double ignored = 0.0;
    size(display.w, display.h);
    block(ignored, ignored);
    size(width, height);
    block(ignored, ignored);
    for (auto _ : state)
    {
        block(ownCpu, ownWall);
        size(display.w, display.h);
        block(scaledCpu, scaledWall);
        size(width, height);
    }
    DestroyWindowSurface(GetMainWindowSurface());
    backend.DestroyContext();
    SetSurfaceHost(nullptr);
    if (!sized)
    {
        state.SkipWithError("the window did not take the sizes asked for");
        return;
    }
    const double frames = static_cast<double>(state.iterations()) * kBlock;
    state.counters["own_cpu_us"] = ownCpu / frames * 1e6;
    state.counters["scaled_cpu_us"] = scaledCpu / frames * 1e6;
    state.counters["cpu_ratio"] = scaledCpu / ownCpu;
    state.counters["added_cpu_us"] = (scaledCpu - ownCpu) / frames * 1e6;
    state.counters["own_wall_us"] = ownWall / frames * 1e6;
    state.counters["scaled_wall_us"] = scaledWall / frames * 1e6;
    state.counters["wall_ratio"] = scaledWall / ownWall;
}
BENCHMARK(BM_WindowScaledBesideOwnSize)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(2.0);

constexpr int kPlayerFrames = 600;
const char* const kFirstPresent = "Startup: first frame presented after ";

// The player's CPU per frame after its first present (seconds), or -1 when
// the run failed; levelLoaded: level 1 loaded in it.
double PlayerCpuPerFrame(const std::vector<std::string>& arguments, bool& levelLoaded)
{
    // Its CPU as it presents its first frame, from its own record.
    double atFirstPresent = -1.0;
    levelLoaded = false;
    const OutputReadingRun run = RunReadingOutput(
        arguments,
        [&](const std::string& text, pid_t pid)
        {
            levelLoaded = levelLoaded || ShowsLevelOneLoaded(text);
            if (atFirstPresent >= 0.0 || text.find(kFirstPresent) == std::string::npos)
                return;
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string line;
            std::getline(stat, line);
            const size_t end = line.rfind(')');
            unsigned long user = 0, system = 0;
            if (end != std::string::npos &&
                std::sscanf(line.c_str() + end + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu",
                            &user, &system) == 2)
                atFirstPresent =
                    static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
        });
    if (!run.exitedWithZero || atFirstPresent < 0.0)
        return -1.0;
    const rusage& usage = run.usage;
    const double total = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    return (total - atFirstPresent) / (kPlayerFrames - 1);
}

void BM_WindowFrameBesideHeadless(benchmark::State& state)
{
    if (std::getenv("DISPLAY") == nullptr)
    {
        state.SkipWithError(kNoDisplay);
        return;
    }
    namespace fs = std::filesystem;
    char pattern[] = "/tmp/quelt-window-frame-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr)
    {
        state.SkipWithError("no temporary folder");
        return;
    }
    const fs::path folder = made;
    // Why the measure failed; empty while it holds.
    std::string failure;
    // Play, then level 1: a window's touches are in its pixels, a headless
    // run's in the layout's points.
    const std::string scale = std::to_string(state.range(0));
    for (const std::string& screen : {scale, std::string("headless")})
    {
        std::string taps;
        const bool written = RunReadingOutput(LevelOneTapsCommand(screen),
                                              [&taps](const std::string& text, pid_t) { taps = text; })
                                 .exitedWithZero;
        if (!written || taps.empty())
            failure = "the taps that open level 1 could not be had from tools/headless-runs.sh";
        std::ofstream(folder / ("input-" + screen + ".txt")) << taps;
    }
    auto run = [&](bool window)
    {
        const std::string screen = window ? scale : "headless";
        const fs::path user = folder / screen;
        std::error_code ignored;
        fs::remove_all(user, ignored);
        fs::create_directories(user, ignored);
        std::vector<std::string> arguments = {TestBuildPath("QueltPlayer"),
                                              TestBuildPath("Data"),
                                              "--fixed-step",
                                              "--frames",
                                              std::to_string(kPlayerFrames),
                                              "--input",
                                              (folder / ("input-" + screen + ".txt")).string(),
                                              "--user-data",
                                              user.string(),
                                              "--scale",
                                              scale,
                                              "--startup-report"};
        if (!window)
            arguments.push_back("--headless");
        bool loaded = false;
        const double cpu = PlayerCpuPerFrame(arguments, loaded);
        if (cpu < 0.0)
            failure = "a player run failed (build QueltPlayer and its data; is the display there?)";
        else if (!loaded)
            failure = std::string(window ? "a window run" : "a headless run") +
                      " never loaded level 1: it would time the menu";
        return failure.empty() ? cpu : -1.0;
    };
    if (failure.empty())
    {
        run(true);
        run(false);
    }
    std::vector<double> windowMs, headlessMs;
    for (auto _ : state)
    {
        if (!failure.empty())
            break;
        const bool windowFirst = windowMs.size() % 2 == 0;
        const double first = run(windowFirst);
        const double second = run(!windowFirst);
        if (!failure.empty())
            break;
        windowMs.push_back((windowFirst ? first : second) * 1e3);
        headlessMs.push_back((windowFirst ? second : first) * 1e3);
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    if (!failure.empty())
    {
        state.SkipWithError(failure.c_str());
        return;
    }
    state.counters["window_cpu_ms"] = Median(windowMs);
    state.counters["headless_cpu_ms"] = Median(headlessMs);
    state.counters["ratio"] = Median(windowMs) / Median(headlessMs);
}
BENCHMARK(BM_WindowFrameBesideHeadless)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(4);
} // namespace
