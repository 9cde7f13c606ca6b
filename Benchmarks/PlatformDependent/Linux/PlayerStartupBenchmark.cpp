// Start-up time of the player: from starting the process to the first
// presented frame, headless on the baked data. Each iteration starts a fresh
// player process; the time runs until the player reports its first present.
//
//   cmake --build build --target run_PlayerStartupBenchmark

#include "Tests/TestSupport/TestPaths.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
const char* const kReportLine = "Startup: first frame presented after ";

struct StartupRun
{
    double wallMs = -1.0;   // process start to the report line, seen from here
    double playerMs = -1.0; // as the player measured it, from its main()
};

StartupRun RunPlayerOnce(const std::string& userFolder)
{
    StartupRun run;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const std::string player = TestBuildPath("QueltPlayer");
    std::vector<std::string> args = {player, TestBuildPath("Data"), "--headless", "--fixed-step",
                                     "--frames", "3", "--startup-report", "--user-data", userFolder};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, player.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0)
    {
        close(out[0]);
        return run;
    }
    std::string text;
    char buffer[4096];
    while (true)
    {
        const ssize_t n = read(out[0], buffer, sizeof(buffer));
        if (n <= 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
        const size_t at = text.find(kReportLine);
        if (run.wallMs < 0.0 && at != std::string::npos && text.find('\n', at) != std::string::npos)
        {
            run.wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            run.playerMs = std::atof(text.c_str() + at + std::strlen(kReportLine));
        }
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        run.wallMs = -1.0;
    return run;
}

void BM_PlayerStartupToFirstPresentedFrame(benchmark::State& state)
{
    char pattern[] = "/tmp/quelt-startup-XXXXXX";
    const char* made = mkdtemp(pattern);
    const std::string user = made != nullptr ? made : "/tmp";
    double playerTotal = 0.0;
    int runs = 0;
    for (auto _ : state)
    {
        const StartupRun run = RunPlayerOnce(user);
        if (run.wallMs < 0.0)
        {
            state.SkipWithError("the player did not start or did not report its first frame");
            break;
        }
        state.SetIterationTime(run.wallMs / 1000.0);
        playerTotal += run.playerMs;
        ++runs;
    }
    if (runs > 0)
        state.counters["player_ms"] = playerTotal / runs;
    std::error_code ignored;
    std::filesystem::remove_all(user, ignored);
}
BENCHMARK(BM_PlayerStartupToFirstPresentedFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
} // namespace
