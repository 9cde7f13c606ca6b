// Every level of Game/Levels: the data builder's checks (the grid reads,
// the scene holds what the scripts look for), then the tilt bot finishes it
// from several seeds with sensor noise within its budget (the par time and
// the 5 s that still rate 2), through every checkpoint, takes every pickup
// on the pickups route, and after a planned fall into a hole comes back at
// the last checkpoint reached (or the start). The sanitizer trees validate
// the first three levels of the order with one seed.

#include "Tests/TestSupport/InOwnProcess.h"
#include "Tests/TestSupport/TemporaryFolder.h"
#include "Tests/Tools/TiltBot/TiltBotTestSupport.h"
#include "Tools/PlayerDataBaker/LevelPlan.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace TiltBotTest;

namespace
{
#ifdef QUELT_TILT_BOT_FEW_LEVELS
constexpr size_t kLevelsValidated = 3;
const std::vector<std::uint32_t> kSeeds = {1};
#else
constexpr size_t kLevelsValidated = 1000;
const std::vector<std::uint32_t> kSeeds = {1, 2, 3};
#endif

// The levels validated: those of the order first, then the rest; all of
// them, or the first few.
std::vector<std::string> ValidatedLevels()
{
    std::vector<std::string> scenes;
    for (const LevelOrderEntry& entry : LevelOrder())
        scenes.push_back(std::to_string(entry.sceneNumber));
    for (const std::string& scene : EveryLevel())
        if (std::find(scenes.begin(), scenes.end(), scene) == scenes.end())
            scenes.push_back(scene);
    if (scenes.size() > kLevelsValidated)
        scenes.resize(kLevelsValidated);
    return scenes;
}

LevelGrid ReadLevel(const std::string& scene)
{
    std::string text, error;
    LevelGrid grid;
    EXPECT_TRUE(ReadStringFromFile(&text, LevelsFolder() + "/" + scene + ".level")) << scene;
    EXPECT_TRUE(ParseLevelGrid(text, grid, &error)) << scene << ".level: " << error;
    return grid;
}

class LevelValidation : public ::testing::TestWithParam<std::string>
{
};
} // namespace

TEST_P(LevelValidation, TheBotFinishesItEveryWay)
{
    const std::string scene = GetParam();
    // The data builder's own checks first: the grid reads and the scene
    // holds what the scripts look for.
    const LevelGrid grid = ReadLevel(scene);
    ASSERT_GT(grid.rows, 0);
    const ScenePlan plan = PlanLevelScene(grid, std::atoi(scene.c_str()), scene + ".level");
    EXPECT_EQ(ValidateScene(plan, KnownTags(), KnownLayers()), std::vector<std::string>());
    const bool hasHoles = !FindCells(grid, LevelCell::kHole).empty();
    ASSERT_FALSE(FindCells(grid, LevelCell::kStart).empty());

    std::vector<TiltBotJob> jobs;
    for (std::uint32_t seed : kSeeds)
        jobs.push_back({scene, TiltRouteKind::kGoal, seed, kNoise});
    jobs.push_back({scene, TiltRouteKind::kEveryPickup, kSeeds.front(), kNoise});
    jobs.push_back({scene, TiltRouteKind::kPlannedFall, kSeeds.front(), kNoise});
    InOwnProcess(
        [&]
        {
            TemporaryFolder user;
            const std::vector<TiltBotResult> results = RunTiltBot(Options(user.Path()), jobs);
            ASSERT_EQ(results.size(), jobs.size());
            for (const TiltBotResult& r : results)
            {
                const std::string line = FormatTiltBotResult(r);
                EXPECT_EQ(r.error, "") << line;
                EXPECT_TRUE(r.finished) << "not within the budget: " << line;
                EXPECT_EQ(r.checkpoints, r.checkpointsInLevel) << line;
                if (r.route == TiltRouteKind::kEveryPickup)
                {
                    EXPECT_EQ(r.pickups, r.pickupsInLevel) << line;
                }
                if (r.route == TiltRouteKind::kPlannedFall)
                {
                    EXPECT_EQ(r.respawn, hasHoles ? "ok" : "-") << line;
                    EXPECT_GE(r.falls, hasHoles ? 1 : 0) << line;
                }
            }
        });
}

INSTANTIATE_TEST_SUITE_P(GameLevels, LevelValidation, ::testing::ValuesIn(ValidatedLevels()),
                         [](const ::testing::TestParamInfo<std::string>& info)
                         { return "Level" + info.param; });
