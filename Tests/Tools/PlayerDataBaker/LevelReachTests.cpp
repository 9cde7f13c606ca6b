// The level validator's rules of reach (no cell a ball gets to lets it roll
// off the level; from each the goal or a hole is still reachable) and the
// closed geometry of a planned level (solid floor columns, pits under holes,
// a catch volume under everything), on small grids and over every level of
// the game.

#include "Runtime/Serialize/FileUtilities.h"
#include "Tests/TestSupport/TestPaths.h"
#include "Tools/PlayerDataBaker/LevelGrid.h"
#include "Tools/PlayerDataBaker/LevelPlan.h"
#include "Tools/PlayerDataBaker/LevelRoute.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
LevelGrid ReachGrid(const std::string& text)
{
    LevelGrid grid;
    std::string error;
    EXPECT_TRUE(ParseLevelGrid(text, grid, &error)) << error;
    return grid;
}

struct ReachCase
{
    const char* name;
    const char* level;
    std::vector<std::string> refusals; // in full, in the validator's order
};

void PrintTo(const ReachCase& c, std::ostream* out)
{
    *out << c.name;
}

class LevelReach : public ::testing::TestWithParam<ReachCase>
{
};

TEST_P(LevelReach, RefusesEscapesAndDeadEndsNamingTheCell)
{
    EXPECT_EQ(ValidateLevelReach(ReachGrid(GetParam().level), "Levels/7.level"), GetParam().refusals);
}

const char kDeadEnd[] =
    "a dead end: the ball gets here from the start but reaches neither the goal nor a hole "
    "from here";

INSTANTIATE_TEST_SUITE_P(
    Table, LevelReach,
    ::testing::Values(
        ReachCase{"Corridor", "heights\n00000\n00000\n00000\ncells\n#####\n#S.G#\n#####\n", {}},
        // A trench below the start with no way up: every cell of it is named.
        ReachCase{"DropIntoATrench",
                  "heights\n44444\n44444\n40004\n44444\ncells\n#####\n#S.G#\n#..##\n#####\n",
                  {std::string("Levels/7.level, cell (row 3, column 2): ") + kDeadEnd,
                   std::string("Levels/7.level, cell (row 3, column 3): ") + kDeadEnd}},
        // The same trench with a hole in it: a fall puts the ball back.
        ReachCase{"TrenchWithAHole",
                  "heights\n44444\n44444\n40004\n44444\ncells\n#####\n#S.G#\n#.O##\n#####\n",
                  {}},
        // A raised floor beside the start is never reached, so never refused.
        ReachCase{"UnreachedPocket", "heights\n000000\n000099\n000000\ncells\n######\n#S.G.#\n######\n", {}},
        ReachCase{
            "OpenEdge",
            "heights\n0000\n0000\ncells\n####\nS.G#\n",
            {"Levels/7.level, cell (row 2, column 1): the ball can roll off the level here (no wall on its "
             "edge)",
             "Levels/7.level, cell (row 2, column 2): the ball can roll off the level here (no wall on its "
             "edge)"}},
        ReachCase{
            "VoidBesideTheFloor",
            "heights\n0000\n0000\n00--\ncells\n####\n#S.G\n##--\n",
            {"Levels/7.level, cell (row 2, column 3): the ball can roll off the level here (no wall on its "
             "edge)"}},
        // A wall a cell high below a floor four steps higher is rolled over.
        ReachCase{
            "OverALowWall",
            "heights\n44444\n04440\n44444\ncells\n#####\n#S.G#\n#####\n",
            {"Levels/7.level, cell (row 2, column 1): the ball can roll off the level here (no wall on its "
             "edge)"}}),
    [](const ::testing::TestParamInfo<ReachCase>& info) { return std::string(info.param.name); });

TEST(LevelGeometry, FloorsAreColumnsToTheBaseHolesHavePitsAndACatchVolumeLiesBelow)
{
    // A drop of four steps beside a hole on the high side.
    const LevelGrid grid = ReachGrid("heights\n444000\n444000\n444000\ncells\n######\n#SO.G#\n######\n");
    const ScenePlan plan = PlanLevelScene(grid, 7, "Levels/7.level");
    const float base = LevelBaseHeight(grid);
    EXPECT_LT(base, -kLevelPitDepth); // the lowest floor is at 0

    int columns = 0, pits = 0, catches = 0;
    for (const PlannedObject& object : plan.objects)
    {
        const float bottom = object.position.y - 0.5f * object.scale.y;
        const float top = object.position.y + 0.5f * object.scale.y;
        if (object.name == "Floor")
        {
            ++columns;
            EXPECT_FLOAT_EQ(bottom, base) << "row " << object.row << ", column " << object.column;
            EXPECT_FLOAT_EQ(top, grid.At(object.row, object.column).height * kLevelHeightStep);
            EXPECT_EQ(object.layer, "Ground");
            EXPECT_FALSE(object.trigger);
        }
        else if (object.name == kLevelPitName)
        {
            ++pits;
            EXPECT_FLOAT_EQ(bottom, base);
            // More than 0.5 under a ball resting at the opening's height.
            const float opening = grid.At(object.row, object.column).height * kLevelHeightStep;
            EXPECT_GT(opening + 0.25f - top, 0.5f);
            EXPECT_EQ(object.layer, "Ground");
        }
        else if (object.name == "Hole" && object.row < 0)
        {
            ++catches;
            EXPECT_TRUE(object.trigger);
            EXPECT_LE(top, base);
            EXPECT_GT(object.scale.x, static_cast<float>(grid.columns));
            EXPECT_GT(object.scale.z, static_cast<float>(grid.rows));
        }
    }
    EXPECT_EQ(columns, 17); // every cell but the hole
    EXPECT_EQ(pits, 1);
    EXPECT_EQ(catches, 1);
}

// Every level of the game keeps the rules of reach, and its planned floors
// all stand on the base.
TEST(LevelReachOfTheGame, EveryLevelKeepsTheRules)
{
    const std::map<int, std::string> levels = FindLevelFiles(TestSourcePath("Game/Levels"));
    ASSERT_GE(levels.size(), 50u);
    for (const auto& [number, path] : levels)
    {
        std::string text, error;
        LevelGrid grid;
        ASSERT_TRUE(ReadStringFromFile(&text, path)) << path;
        ASSERT_TRUE(ParseLevelGrid(text, grid, &error)) << path << ": " << error;
        const std::string source = "Levels/" + std::to_string(number) + ".level";
        EXPECT_EQ(ValidateLevelReach(grid, source), std::vector<std::string>()) << source;
        const float base = LevelBaseHeight(grid);
        for (const PlannedObject& object : PlanLevelScene(grid, number, source).objects)
            if (object.name == "Floor")
            {
                EXPECT_FLOAT_EQ(object.position.y - 0.5f * object.scale.y, base) << source;
            }
    }
}
// The pickups: one playthrough of every level that takes them all reaches
// the first pickup achievement (500), and each pickup can be rolled to from
// the start.
TEST(LevelReachOfTheGame, OnePlaythroughHoldsThePickupsOfTheFirstAchievement)
{
    constexpr int kFirstPickupAchievement = 500;
    int pickups = 0;
    for (const auto& [number, path] : FindLevelFiles(TestSourcePath("Game/Levels")))
    {
        std::string text, error;
        LevelGrid grid;
        ASSERT_TRUE(ReadStringFromFile(&text, path)) << path;
        ASSERT_TRUE(ParseLevelGrid(text, grid, &error)) << path << ": " << error;
        const LevelCellRef start = PlanLevelRoute(grid).stops.front();
        for (int r = 0; r < grid.rows; ++r)
            for (int c = 0; c < grid.columns; ++c)
                if (grid.At(r, c).kind == LevelCell::kPickup)
                {
                    ++pickups;
                    EXPECT_FALSE(FindLevelPath(grid, start, {r, c}).empty())
                        << "level " << number << ": the pickup at row " << r + 1 << ", column " << c + 1
                        << " cannot be reached";
                }
    }
    EXPECT_GE(pickups, kFirstPickupAchievement);
}
} // namespace
