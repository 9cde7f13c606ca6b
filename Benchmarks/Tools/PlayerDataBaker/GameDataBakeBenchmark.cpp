// The game's data: the full bake of the repository's sources (levels,
// resource images, built-ins) into a fresh folder, and the load of one baked
// maze level headless (no window, no scripting runtime) once the player has
// started on the baked folder: the level file and its shared assets read,
// the old scene closed and the new one awakened.
//
// BM_BakeGameData runs first: it writes the folder BM_LoadBakedLevel starts
// from. Level loads alternate between the first two maze levels, so every
// iteration replaces the scene.

#include "PlatformDependent/PreferenceStore/PreferenceFileStore.h"
#include "PlatformDependent/iPhonePlayer/PlayerPrefs.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tests/TestSupport/ScopedClassRegistry.h"
#include "Tests/TestSupport/TemporaryFolder.h"
#include "Tests/TestSupport/TestPaths.h"
#include "Tools/PlayerDataBaker/DataBuilder.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>

namespace
{
DataBuildSources GameSources()
{
    DataBuildSources sources;
    sources.levels = TestSourcePath("Game/Levels");
    sources.resources = TestSourcePath("Game/Resources");
    sources.builtin = TestSourcePath("Game/Builtin");
    return sources;
}

struct BenchmarkEnvironment
{
    BenchmarkEnvironment()
    {
        SetConsoleSink([](const char*, void*) {}, nullptr);
        preferences = std::make_unique<PreferenceFileStore>(folder / "Preferences.txt");
        SetPreferenceStore(preferences.get());
    }

    TemporaryFolder folder;
    std::unique_ptr<PreferenceFileStore> preferences;
    std::string data = folder / "Data";
    bool baked = false;
    bool started = false; // the player, once per process
};

BenchmarkEnvironment& Environment()
{
    static BenchmarkEnvironment* environment = new BenchmarkEnvironment();
    return *environment;
}

void BM_BakeGameData(benchmark::State& state)
{
    BenchmarkEnvironment& environment = Environment();
    // The engine's classes in a registry of the bake's own; the player
    // registers its own when it starts.
    std::optional<ScopedClassRegistry> registry(std::in_place);
    RegisterAllClasses();
    Object::InitializeAllClasses();
    ManagerTable::InitializeClassIDs();
    int files = 0;
    for (auto _ : state)
    {
        DataBuildReport report;
        if (!BuildGameData(GameSources(), environment.data, report))
            state.SkipWithError("the bake failed");
        files = static_cast<int>(report.files.size());
    }
    Object::CleanupAllClasses();
    registry.reset();
    environment.baked = true;
    state.counters["files"] = files;
}
BENCHMARK(BM_BakeGameData)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_LoadBakedLevel(benchmark::State& state)
{
    BenchmarkEnvironment& environment = Environment();
    if (!environment.baked)
    {
        state.SkipWithError("needs BM_BakeGameData first");
        return;
    }
    if (!environment.started)
    {
        if (!PlayerInitEngineNoGraphics(environment.data, environment.folder.Path()) ||
            !PlayerInitEngineGraphics() || !PlayerLoadFirstLevel())
        {
            state.SkipWithError("start-up failed");
            return;
        }
        environment.started = true;
    }
    // Scenes 0 and 1 are the startup and menu scenes; 2 and 3 the first two levels.
    int level = 2;
    for (auto _ : state)
    {
        if (!LoadLevelFromBuild(std::string(), level, false))
            state.SkipWithError("the level load failed");
        level = level == 2 ? 3 : 2;
    }
}
BENCHMARK(BM_LoadBakedLevel)->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
} // namespace
