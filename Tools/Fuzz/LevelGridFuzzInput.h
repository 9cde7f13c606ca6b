#pragma once
// What the level-source fuzz target does with one input, shared with the
// test that runs the committed corpus (Tests/Tools/PlayerDataBaker).
//
// Input: the text of a level file, of a level order and of the tilt bot's
// runs. A level that reads is sound: its cells fill the grid, it has one
// start and one goal, and planning, validating and routing it stay inside
// the grid (a route is a chain of neighbouring open cells from the start to
// the goal). A refused text leaves the grid as it was.

#include "Tools/PlayerDataBaker/LevelGrid.h"
#include "Tools/PlayerDataBaker/LevelOrderGenerator.h"
#include "Tools/PlayerDataBaker/LevelPlan.h"
#include "Tools/PlayerDataBaker/LevelRoute.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

inline int RunLevelGridFuzzInput(const std::uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);

    LevelGrid grid;
    grid.rows = -1;
    std::string error;
    if (!ParseLevelGrid(text, grid, &error))
    {
        if (grid.rows != -1 || !grid.cells.empty() || error.rfind("line ", 0) != 0)
            std::abort();
    }
    else
    {
        if (grid.rows < 1 || grid.columns < 1 || grid.rows > kLevelMaxSide || grid.columns > kLevelMaxSide ||
            grid.cells.size() != static_cast<size_t>(grid.rows * grid.columns))
            std::abort();
        int starts = 0;
        int goals = 0;
        for (const LevelGridCell& cell : grid.cells)
        {
            starts += cell.kind == LevelCell::kStart;
            goals += cell.kind == LevelCell::kGoal;
            if (cell.height < 0 || cell.height > 9)
                std::abort();
        }
        if (starts != 1 || goals != 1)
            std::abort();
        const ScenePlan plan = PlanLevelScene(grid, 1, "Levels/1.level");
        for (const PlannedObject& object : plan.objects)
            if (object.row >= grid.rows || object.column >= grid.columns ||
                object.parent >= static_cast<int>(plan.objects.size()))
                std::abort();
        ValidateScene(plan, KnownTags(), KnownLayers());
        const LevelRoute route = PlanLevelRoute(grid);
        for (size_t i = 1; i < route.cells.size(); ++i)
        {
            const LevelCellRef& a = route.cells[i - 1];
            const LevelCellRef& b = route.cells[i];
            if (std::abs(a.row - b.row) + std::abs(a.column - b.column) != 1 || !CanRollBetween(grid, a, b))
                std::abort();
        }
        if (route.complete != !route.cells.empty() ||
            (route.complete &&
             (route.cells.front() != route.stops.front() || route.cells.back() != route.stops.back())))
            std::abort();
        MeasureLevel(grid);
    }

    std::vector<BotRun> runs;
    if (ParseBotRuns(text, runs, &error))
        for (const BotRun& run : runs)
            if (run.scene < 1 || !(run.seconds >= 0.0f))
                std::abort();

    std::vector<LevelOrderEntry> order;
    if (ParseLevelOrder(text, order, &error))
        for (const LevelOrderEntry& entry : order)
            if (entry.sceneNumber < 1 || entry.sceneNumber > 9999 || !(entry.parSeconds > 0.0f))
                std::abort();
    return 0;
}
