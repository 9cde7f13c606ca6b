// Routes on the level grids, the difficulty score, the par times, the
// generated level order, and the game's own levels held to them: order.txt is
// what the generator makes of the committed levels and bot runs, the score
// rises along it but at the breathers, and every level is sound.

#include "Runtime/Serialize/FileUtilities.h"
#include "Tests/TestSupport/TemporaryFolder.h"
#include "Tests/TestSupport/TestPaths.h"
#include "Tools/PlayerDataBaker/LevelOrderGenerator.h"
#include "Tools/PlayerDataBaker/LevelPlan.h"
#include "Tools/PlayerDataBaker/LevelRoute.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>

namespace
{
LevelGrid Grid(const std::string& cells, const std::string& heights = "")
{
    std::string heightRows = heights;
    if (heightRows.empty())
        for (char c : cells)
            heightRows += c == '\n' ? '\n' : (c == '-' ? '-' : '0');
    LevelGrid grid;
    std::string error;
    EXPECT_TRUE(ParseLevelGrid("heights\n" + heightRows + "cells\n" + cells, grid, &error)) << error;
    return grid;
}

// The route as text: the grid with the route's cells marked 'x' (its ends
// keep their letters).
std::string Drawn(const LevelGrid& grid, const std::vector<LevelCellRef>& route)
{
    std::string text;
    for (int r = 0; r < grid.rows; ++r)
    {
        for (int c = 0; c < grid.columns; ++c)
        {
            const LevelGridCell& cell = grid.At(r, c);
            char symbol = cell.kind == LevelCell::kCheckpoint ? static_cast<char>('0' + cell.checkpointNumber)
                                                              : static_cast<char>(cell.kind);
            const bool onRoute = std::find(route.begin(), route.end(), LevelCellRef{r, c}) != route.end();
            if (onRoute && symbol == '.')
                symbol = 'x';
            text += symbol;
        }
        text += '\n';
    }
    return text;
}

bool WriteOrderFile(const std::string& path, const std::string& text)
{
    return WriteBytesToFileAtomically(text.data(), text.size(), path, nullptr);
}

std::string GameLevels()
{
    return TestSourcePath("Game/Levels");
}
} // namespace

TEST(LevelRoute, KeepsOffHolesAndStepsUpAndTakesTheCheckpointsInTurn)
{
    struct Case
    {
        const char* name;
        std::string cells;
        std::string heights;
        std::string expected; // "" for no route
    };
    const Case cases[] = {
        // Three cells beside the hole cost 9; the way round, ten cells, 10.
        {"round the hole", "#########\n###O#####\n#S.....G#\n#.#####.#\n#.......#\n#########\n", "",
         "#########\n###O#####\n#S.....G#\n#x#####x#\n#xxxxxxx#\n#########\n"},
        // Two rows longer, the way round costs more than the hole's side.
        {"past the hole",
         "#########\n###O#####\n#S.....G#\n#.#####.#\n#.#####.#\n#.#####.#\n#.......#\n#########\n", "",
         "#########\n###O#####\n#SxxxxxG#\n#.#####.#\n#.#####.#\n#.#####.#\n#.......#\n#########\n"},
        // A step up is a wall to the ball; a step down is not.
        {"down, never up", "#####\n#S.G#\n#...#\n#####\n", "00000\n04600\n04440\n00000\n",
         "#####\n#S.G#\n#xxx#\n#####\n"},
        // The goal ends the level: the way to the checkpoint goes round it.
        {"round the goal", "#######\n#S.G.1#\n##...##\n#######\n", "",
         "#######\n#SxGx1#\n##xxx##\n#######\n"},
        {"walled off", "#####\n#S#G#\n#####\n", "", ""},
        {"a hole across the only way", "#####\n#SOG#\n#####\n", "", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const LevelGrid grid = Grid(c.cells, c.heights);
        const LevelRoute route = PlanLevelRoute(grid);
        if (c.expected.empty())
        {
            EXPECT_FALSE(route.complete);
            EXPECT_TRUE(route.cells.empty());
            continue;
        }
        ASSERT_TRUE(route.complete);
        EXPECT_EQ(Drawn(grid, route.cells), c.expected);
        EXPECT_EQ(route.cells.front(), route.stops.front());
        EXPECT_EQ(route.cells.back(), route.stops.back());
    }

    // Checkpoint 1 first, though 2 is on the way to it: the route turns back.
    const LevelGrid grid = Grid("#######\n#S.2.1#\n#####.#\n#G....#\n#######\n");
    const LevelRoute route = PlanLevelRoute(grid);
    ASSERT_TRUE(route.complete);
    EXPECT_EQ(route.stops, (std::vector<LevelCellRef>{{1, 1}, {1, 5}, {1, 3}, {3, 1}}));
    EXPECT_EQ(route.cells.size(), 15u); // 4 moves there, 2 back, 8 to the goal
}

TEST(LevelDifficulty, MeasuresTheRoute)
{
    // Start high, drop twice, turn twice, pass a hole in a corridor.
    const LevelGrid grid = Grid("#######\n#S...O#\n####..#\n#G....#\n#######\n",
                                "0000000\n0844400\n0000400\n0000000\n0000000\n");
    const LevelMeasures m = MeasureLevel(grid);
    ASSERT_TRUE(m.complete);
    EXPECT_EQ(m.moves, 8);
    EXPECT_EQ(m.turns, 2);
    EXPECT_EQ(m.drops, 2);
    EXPECT_EQ(m.holeSides, 2); // the route's (1, 4) and (2, 4) lie beside the hole
    EXPECT_EQ(m.narrowCells, 5);
    EXPECT_FLOAT_EQ(EstimateLevelSeconds(m), 0.5f + 8.0f / 6.0f + 0.4f + 0.3f);
    EXPECT_FLOAT_EQ(LevelDifficultyScore(m, 5.0f), 8.0f + 4.0f + 6.0f + 2.5f + 6.0f + 10.0f);
}

TEST(LevelDifficulty, ParTimesAreTheTimeTimesTheMarginRoundedUpToHalfSeconds)
{
    const std::pair<float, float> cases[] = {{4.0f, 8.0f},  {4.01f, 8.5f},  {0.1f, 0.5f}, {10.2f, 20.5f},
                                             {2.25f, 4.5f}, {7.34f, 15.0f}, {0.3f, 1.0f}, {33.333f, 67.0f},
                                             {0.0f, 0.0f},  {16.1f, 32.5f}};
    for (const auto& [seconds, par] : cases)
        EXPECT_EQ(ParTimeFor(seconds), par) << seconds;
}

TEST(BotRuns, ReadsTheBotsLines)
{
    std::vector<BotRun> runs;
    std::string error;
    ASSERT_TRUE(
        ParseBotRuns("# bot runs\n"
                     "tiltbot scene=3 route=goal seed=1 noise=0.030 budget=20.50 finished=1 time=12.5 "
                     "frames=750 pickups=2/3 checkpoints=1/1 falls=0 respawn=- rating=3 unlocked=1\n"
                     "\n"
                     "scene=3 finished=1 time=10.5 frames=630 pickups=2 checkpoints=1 falls=1\n"
                     "tiltbot scene=3 route=goal finished=0 time=60 error=no_ball # gave up\n"
                     "tiltbot scene=3 route=pickups finished=1 time=14\n"
                     "tiltbot scene=3 finished=1 time=11\n"
                     "tiltbot scene=7 finished=1 time=4.25 frames=255\n",
                     runs, &error))
        << error;
    ASSERT_EQ(runs.size(), 6u);
    EXPECT_EQ(runs[0].scene, 3);
    EXPECT_TRUE(runs[0].finished);
    EXPECT_FLOAT_EQ(runs[0].seconds, 12.5f);
    EXPECT_EQ(runs[0].frames, 750);
    EXPECT_EQ(runs[0].pickups, 2);
    EXPECT_EQ(runs[0].checkpoints, 1);
    EXPECT_EQ(runs[1].falls, 1);
    EXPECT_FALSE(runs[2].finished);
    EXPECT_EQ(runs[3].route, "pickups");
    // The median of the finished goal runs: neither the unfinished one nor
    // the one through every pickup counts.
    EXPECT_FLOAT_EQ(BotSeconds(runs, 3), 11.0f);
    EXPECT_FLOAT_EQ(BotSeconds(runs, 7), 4.25f);
    EXPECT_FLOAT_EQ(BotSeconds(runs, 9), 0.0f);
    runs.resize(2);
    EXPECT_FLOAT_EQ(BotSeconds(runs, 3), 11.5f); // two: their mean

    const std::pair<const char*, const char*> refused[] = {
        {"scene=3 finished=1\n", "bot-times.txt, line 1: no time"},
        {"\nscene=3 finished=1 time 4\n", "bot-times.txt, line 2: expected key=value, not \"time\""},
        {"scene=3 finished=2 time=1\n", "bot-times.txt, line 1: bad value \"2\" for finished"},
        {"scene=0 finished=1 time=1\n", "bot-times.txt, line 1: bad value \"0\" for scene"},
        {"scene=3 finished=1 time=-1\n", "bot-times.txt, line 1: bad value \"-1\" for time"},
        {"scene=3 finished=1 time=nan\n", "bot-times.txt, line 1: bad value \"nan\" for time"},
        {"scene=3 finished=1 time=1 falls=1.5\n", "bot-times.txt, line 1: bad value \"1.5\" for falls"},
        {"scene=3 finished=1 time=1 pickups=x/3\n", "bot-times.txt, line 1: bad value \"x/3\" for pickups"},
    };
    for (const auto& [text, message] : refused)
    {
        std::vector<BotRun> kept = {BotRun{}};
        EXPECT_FALSE(ParseBotRuns(text, kept, &error)) << text;
        EXPECT_EQ(error, message);
        EXPECT_EQ(kept.size(), 1u) << "a refused text keeps nothing";
    }
}

// Small levels in a folder of their own: the order by score, the breathers
// on the page starts, bot times over estimates, and the refusals.
TEST(LevelOrderGenerator, OrdersByScoreAndPutsTheBreathersOnThePageStarts)
{
    TemporaryFolder folder;
    // Level n is a corridor of n + 1 cells: the longer, the harder.
    for (int n = 1; n <= 12; ++n)
        ASSERT_TRUE(WriteOrderFile(folder / (std::to_string(n) + ".level"),
                                   "heights\n" + std::string(static_cast<size_t>(n) + 1, '0') + "\ncells\nS" +
                                       std::string(static_cast<size_t>(n) - 1, '.') + "G\n"));
    ASSERT_TRUE(WriteOrderFile(folder / "breathers.txt", "# easy\n2\n"));
    // The bot found level 5 slow: 20 s puts it last.
    ASSERT_TRUE(
        WriteOrderFile(folder / "bot-times.txt", "scene=5 finished=1 time=20\nscene=5 finished=1 time=21\n"));

    std::vector<PlacedLevel> placed;
    std::string error;
    ASSERT_TRUE(PlaceLevels(folder.Path(), placed, &error)) << error;
    std::vector<int> scenes;
    for (const PlacedLevel& level : placed)
        scenes.push_back(level.scene);
    EXPECT_EQ(scenes, (std::vector<int>{1, 3, 4, 6, 7, 8, 9, 10, 11, 12, 2, 5}));
    EXPECT_TRUE(placed[10].breather);
    EXPECT_TRUE(placed[11].measured);
    EXPECT_FLOAT_EQ(placed[11].seconds, 20.5f);
    EXPECT_FLOAT_EQ(placed[11].parSeconds, 41.0f);
    EXPECT_FALSE(placed[0].measured);

    // What the order's text says reads back as the same order and par times.
    std::string text;
    ASSERT_TRUE(MakeLevelOrder(folder.Path(), text, &error)) << error;
    std::vector<LevelOrderEntry> order;
    ASSERT_TRUE(ParseLevelOrder(text, order, &error)) << error;
    ASSERT_EQ(order.size(), placed.size());
    for (size_t i = 0; i < order.size(); ++i)
    {
        EXPECT_EQ(order[i].sceneNumber, placed[i].scene);
        EXPECT_EQ(order[i].parSeconds, placed[i].parSeconds);
    }

    struct Refusal
    {
        const char* file;
        const char* text;
        const char* error;
    };
    const Refusal refusals[] = {
        {"breathers.txt", "11\n12\n",
         "breathers.txt: level 12 is no breather: its score is not below the level's before it"},
        {"breathers.txt", "13\n", "breathers.txt: no level 13"},
        {"breathers.txt", "2 3\n", "breathers.txt, line 1: expected one scene number"},
        {"bot-times.txt", "scene=5 time=1\n", "bot-times.txt, line 1: no finished"},
        {"13.level", "heights\n000\ncells\nS#G\n",
         "13.level: no route from the start through the checkpoints to the goal"},
        {"13.level", "heights\n000\ncells\nS?G\n", "13.level, line 4, column 2: unknown cell '?'"},
    };
    for (const Refusal& refusal : refusals)
    {
        SCOPED_TRACE(refusal.text);
        std::string kept;
        ReadStringFromFile(&kept, folder / refusal.file);
        ASSERT_TRUE(WriteOrderFile(folder / refusal.file, refusal.text));
        EXPECT_FALSE(PlaceLevels(folder.Path(), placed, &error));
        EXPECT_EQ(error, refusal.error);
        if (kept.empty())
            std::remove((folder / refusal.file).c_str());
        else
            ASSERT_TRUE(WriteOrderFile(folder / refusal.file, kept));
    }
    EXPECT_TRUE(PlaceLevels(folder.Path(), placed, &error)) << error;
}

// Par times are never typed: the committed order is the generator's.
TEST(GameLevels, TheOrderIsWhatTheGeneratorMakesOfTheLevelsAndTheBotRuns)
{
    std::string generated;
    std::string error;
    ASSERT_TRUE(MakeLevelOrder(GameLevels(), generated, &error)) << error;
    std::string committed;
    ASSERT_TRUE(ReadStringFromFile(&committed, GameLevels() + "/order.txt"));
    EXPECT_EQ(committed, generated) << "run tools/level-order.sh and commit Game/Levels/order.txt";
}

TEST(GameLevels, TheScoreRisesAlongTheOrderButAtTheBreathers)
{
    std::string text;
    std::string error;
    std::vector<LevelOrderEntry> order;
    ASSERT_TRUE(ReadStringFromFile(&text, GameLevels() + "/order.txt"));
    ASSERT_TRUE(ParseLevelOrder(text, order, &error)) << error;
    EXPECT_EQ(order.size(), 50u);

    std::vector<int> breathers;
    ASSERT_TRUE(ReadStringFromFile(&text, GameLevels() + "/breathers.txt"));
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] != '#')
            breathers.push_back(std::stoi(line));
    ASSERT_FALSE(breathers.empty());

    std::vector<BotRun> runs;
    if (ReadStringFromFile(&text, GameLevels() + "/bot-times.txt"))
    {
        ASSERT_TRUE(ParseBotRuns(text, runs, &error)) << error;
    }
    float hardest = 0.0f; // the highest score before, breathers left out
    size_t breathersSeen = 0;
    for (size_t i = 0; i < order.size(); ++i)
    {
        const int scene = order[i].sceneNumber;
        SCOPED_TRACE("level " + std::to_string(i + 1) + ", scene " + std::to_string(scene));
        LevelGrid grid;
        ASSERT_TRUE(ReadStringFromFile(&text, GameLevels() + "/" + std::to_string(scene) + ".level"));
        ASSERT_TRUE(ParseLevelGrid(text, grid, &error)) << error;
        const LevelMeasures measures = MeasureLevel(grid);
        const float bot = BotSeconds(runs, scene);
        const float score = LevelDifficultyScore(measures, bot > 0.0f ? bot : EstimateLevelSeconds(measures));
        const bool breather = std::find(breathers.begin(), breathers.end(), scene) != breathers.end();
        if (breather)
        {
            EXPECT_EQ(i, (++breathersSeen) * static_cast<size_t>(kLevelsPerPage))
                << "breathers open the pages";
            EXPECT_LT(score, hardest);
            continue;
        }
        EXPECT_GE(score, hardest);
        hardest = score;
    }
    EXPECT_EQ(breathersSeen, breathers.size());
}

// Every level bakes, and its ball can reach the goal, each checkpoint and
// each pickup; no open floor lies at the edge of the world, where the ball
// would roll off with no hole to catch it.
TEST(GameLevels, EveryLevelIsSoundAndEveryPickupCanBeTaken)
{
    const std::map<int, std::string> files = FindLevelFiles(GameLevels());
    EXPECT_EQ(files.size(), 50u);
    for (const auto& [scene, path] : files)
    {
        SCOPED_TRACE(path);
        std::string text;
        std::string error;
        LevelGrid grid;
        ASSERT_TRUE(ReadStringFromFile(&text, path));
        ASSERT_TRUE(ParseLevelGrid(text, grid, &error)) << error;
        const ScenePlan plan = PlanLevelScene(grid, scene, "Levels/" + std::to_string(scene) + ".level");
        EXPECT_EQ(ValidateScene(plan, KnownTags(), KnownLayers()), std::vector<std::string>{});

        const LevelRoute route = PlanLevelRoute(grid);
        ASSERT_TRUE(route.complete);
        for (int r = 0; r < grid.rows; ++r)
            for (int c = 0; c < grid.columns; ++c)
            {
                const LevelGridCell& cell = grid.At(r, c);
                if (cell.kind == LevelCell::kPickup)
                {
                    EXPECT_TRUE(!FindLevelPath(grid, route.stops.front(), {r, c}).empty() &&
                                !FindLevelPath(grid, {r, c}, route.stops.back()).empty())
                        << "the pickup at row " << r + 1 << ", column " << c + 1 << " is out of the way";
                }
                if (cell.kind == LevelCell::kVoid || cell.kind == LevelCell::kWall)
                    continue;
                for (const auto& [dr, dc] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 1}})
                {
                    const int nr = r + dr;
                    const int nc = c + dc;
                    const bool edge = nr < 0 || nr >= grid.rows || nc < 0 || nc >= grid.columns ||
                                      grid.At(nr, nc).kind == LevelCell::kVoid;
                    EXPECT_FALSE(edge) << "open floor at the edge: row " << r + 1 << ", column " << c + 1;
                }
                // A wall beside raised floor stands at least as high, or the
                // ball would roll onto it.
                for (int dr = -1; dr <= 1; ++dr)
                    for (int dc = -1; dc <= 1; ++dc)
                    {
                        const int nr = r + dr;
                        const int nc = c + dc;
                        if (nr >= 0 && nr < grid.rows && nc >= 0 && nc < grid.columns &&
                            grid.At(nr, nc).kind == LevelCell::kWall)
                        {
                            EXPECT_GE(grid.At(nr, nc).height, cell.height)
                                << "a low wall at row " << nr + 1 << ", column " << nc + 1;
                        }
                    }
            }
    }
}
