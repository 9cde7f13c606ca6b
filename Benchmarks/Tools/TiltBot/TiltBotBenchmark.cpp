// One full level played by the tilt bot, headless at 480 x 320 with fixed
// steps, in this process: the CPU time of each frame of the play (all the
// process's threads, the software rasteriser's too; median and 95th
// percentile, and the most), its wall time (median, and the longest frame
// with its number: a hitch shows there), the level's load from the request to
// its first frame (wall time) and the process's peak resident memory at the
// end. The level is the last of the level order (the longest way, as the
// order goes from easy to hard), or the scene number in QUELT_TILTBOT_SCENE.
// QUELT_TILTBOT_DATA and QUELT_TILTBOT_LEVELS name another baked game and
// its level sources (a copy of an earlier bake, to hold beside this one).
// The player starts once a process, so the benchmark runs one iteration:
// compare two bakes by running the program for each in turn, more than once
// (tools/compare-level-frames.sh does that and prints the ratios).
//
//   cmake --build build --target TiltBotBenchmark
//   taskset -c 0,1 build/TiltBotBenchmark
//   QUELT_TILTBOT_DATA=old/Data QUELT_TILTBOT_LEVELS=old/Levels taskset -c 0,1 build/TiltBotBenchmark

#include "Benchmarks/BenchmarkSupport/Median.h"
#include "Runtime/Serialize/FileUtilities.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tests/TestSupport/TemporaryFolder.h"
#include "Tests/TestSupport/TestPaths.h"
#include "Tools/TiltBot/TiltBot.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sys/resource.h>

namespace
{
std::string FolderFromEnvironment(const char* name, const std::string& otherwise)
{
    const char* folder = std::getenv(name);
    return folder != nullptr && *folder != '\0' ? std::string(folder) : otherwise;
}

std::string BenchmarkedScene()
{
    if (const char* scene = std::getenv("QUELT_TILTBOT_SCENE"))
        return scene;
    std::string text;
    std::vector<LevelOrderEntry> order;
    if (!ReadStringFromFile(&text,
                            FolderFromEnvironment("QUELT_TILTBOT_LEVELS", TestSourcePath("Game/Levels")) +
                                "/order.txt") ||
        !ParseLevelOrder(text, order, nullptr))
        return "1";
    return std::to_string(order.back().sceneNumber);
}

double Percentile(std::vector<double> samples, double fraction)
{
    if (samples.empty())
        return 0.0;
    std::sort(samples.begin(), samples.end());
    const size_t rank = static_cast<size_t>(std::ceil(fraction * static_cast<double>(samples.size())));
    return samples[std::min(samples.size(), std::max<size_t>(rank, 1)) - 1];
}

void BM_TiltBotPlaysALevel(benchmark::State& state)
{
    static bool s_Played = false;
    for (auto _ : state)
    {
        if (s_Played)
        {
            state.SkipWithError("the player starts once a process");
            break;
        }
        s_Played = true;
        SetConsoleSink([](const char*, void*) {}, nullptr);
        TemporaryFolder user;
        TiltBotOptions options;
        options.dataFolder = FolderFromEnvironment("QUELT_TILTBOT_DATA", TestBuildPath("Data"));
        options.levelsFolder = FolderFromEnvironment("QUELT_TILTBOT_LEVELS", TestSourcePath("Game/Levels"));
        options.userFolder = user.Path();
        options.scale = 1;
        const std::string scene = BenchmarkedScene();
        const std::vector<TiltBotResult> results =
            RunTiltBot(options, {{scene, TiltRouteKind::kGoal, 1, 0.0f}});
        if (results.empty() || !results.front().finished)
        {
            state.SkipWithError(
                ("the bot did not finish the level: " +
                 (results.empty() ? std::string("no result") : FormatTiltBotResult(results.front())))
                    .c_str());
            break;
        }
        const TiltBotResult& r = results.front();
        double played = 0.0;
        for (double ms : r.frameCpuMilliseconds)
            played += ms;
        state.SetIterationTime(played / 1000.0);
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        state.counters["scene"] = std::atof(scene.c_str());
        state.counters["frames"] = r.frames;
        state.counters["level_s"] = r.time;
        state.counters["cpu_ms_median"] = Median(r.frameCpuMilliseconds);
        state.counters["cpu_ms_p95"] = Percentile(r.frameCpuMilliseconds, 0.95);
        // The longest frame of the play (a hitch), its wall time and its
        // place; the last frame, which finishes the level (the progress is
        // saved, the next screen loads), is left out.
        const auto playEnd = r.frameWallMilliseconds.empty() ? r.frameWallMilliseconds.end()
                                                             : r.frameWallMilliseconds.end() - 1;
        const auto longest = std::max_element(r.frameWallMilliseconds.begin(), playEnd);
        if (longest != playEnd)
        {
            state.counters["wall_ms_max"] = *longest;
            state.counters["wall_ms_max_frame"] =
                static_cast<double>(longest - r.frameWallMilliseconds.begin()) + 1.0;
        }
        state.counters["wall_ms_median"] = Median(r.frameWallMilliseconds);
        // The most CPU time a frame took: a long frame of little CPU time was
        // waiting (for the disk, or for processors other work took).
        if (r.frameCpuMilliseconds.size() > 1)
            state.counters["cpu_ms_max"] =
                *std::max_element(r.frameCpuMilliseconds.begin(), r.frameCpuMilliseconds.end() - 1);
        if (!r.frameWallMilliseconds.empty())
            state.counters["wall_ms_finish"] = r.frameWallMilliseconds.back();
        state.counters["load_ms"] = r.loadMilliseconds;
        state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    }
}
BENCHMARK(BM_TiltBotPlaysALevel)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
} // namespace
