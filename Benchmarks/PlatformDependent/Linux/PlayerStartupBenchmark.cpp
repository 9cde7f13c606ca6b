// Start-up time of the player: from starting the process to the first
// presented frame, headless on the baked data, beside the same time for a
// process that only creates the OpenGL ES context and presents one frame
// (Tools/StartupBaseline). Each iteration starts one process of each, in
// alternating order, after one warm-up run of each; the time runs until the
// process prints its first-present line. The iteration time is the player's;
// bare_ms and player_ms are the medians, ratio = player_ms / bare_ms.
//
//   cmake --build build --target run_PlayerStartupBenchmark
//   tools/measure-startup.sh      (builds both, runs on cores 0 and 1)

#include "Benchmarks/BenchmarkSupport/OutputReadingRun.h"
#include "Tests/TestSupport/TestPaths.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
const char* const kReportLine = "Startup: first frame presented after ";

struct StartupRun
{
    double wallMs = -1.0;   // process start to the report line, seen from here
    double playerMs = -1.0; // as the process itself measured it
};

StartupRun RunOnce(const std::vector<std::string>& arguments)
{
    StartupRun run;
    const auto start = std::chrono::steady_clock::now();
    const OutputReadingRun ran = RunReadingOutput(
        arguments,
        [&](const std::string& text, pid_t)
        {
            const size_t at = text.find(kReportLine);
            if (run.wallMs < 0.0 && at != std::string::npos && text.find('\n', at) != std::string::npos)
            {
                run.wallMs =
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                        .count();
                run.playerMs = std::atof(text.c_str() + at + std::strlen(kReportLine));
            }
        });
    if (!ran.exitedWithZero)
        run.wallMs = -1.0;
    return run;
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

void BM_PlayerStartupToFirstPresentedFrame(benchmark::State& state)
{
    char pattern[] = "/tmp/quelt-startup-XXXXXX";
    const char* made = mkdtemp(pattern);
    const std::string user = made != nullptr ? made : "/tmp";
    const std::vector<std::string> player = {
        TestBuildPath("QueltPlayer"), TestBuildPath("Data"), "--headless", "--fixed-step", "--frames", "3",
        "--startup-report",           "--user-data",         user};
    const std::vector<std::string> bare = {TestBuildPath("BareContextPresent")};

    // Warm-up: the page cache and the dynamic loader's first look at the
    // libraries of both.
    bool failed = RunOnce(bare).wallMs < 0.0 || RunOnce(player).wallMs < 0.0;
    std::vector<double> bareMs, playerMs, playerOwnMs;
    for (auto _ : state)
    {
        if (failed)
            break;
        const bool bareFirst = bareMs.size() % 2 == 0;
        StartupRun bareRun, playerRun;
        if (bareFirst)
            bareRun = RunOnce(bare);
        playerRun = RunOnce(player);
        if (!bareFirst)
            bareRun = RunOnce(bare);
        if (bareRun.wallMs < 0.0 || playerRun.wallMs < 0.0)
        {
            failed = true;
            break;
        }
        state.SetIterationTime(playerRun.wallMs / 1000.0);
        bareMs.push_back(bareRun.wallMs);
        playerMs.push_back(playerRun.wallMs);
        playerOwnMs.push_back(playerRun.playerMs);
    }
    if (failed)
        state.SkipWithError("the player or the bare-context process did not report its first frame");
    else
    {
        state.counters["bare_ms"] = Median(bareMs);
        state.counters["player_ms"] = Median(playerMs);
        // From the player application's start on, as the player measured it.
        state.counters["player_main_ms"] = Median(playerOwnMs);
        state.counters["ratio"] = Median(playerMs) / Median(bareMs);
    }
    std::error_code ignored;
    std::filesystem::remove_all(user, ignored);
}
BENCHMARK(BM_PlayerStartupToFirstPresentedFrame)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
} // namespace
