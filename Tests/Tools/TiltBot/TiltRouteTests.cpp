// The tilt bot's routes on small grids: what the ball may roll over, the
// stops in their cheapest order, steps up and down, holes kept at a
// distance, the way into a hole for a planned fall, and the line the ball
// follows.

#include "Tools/TiltBot/TiltRoute.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// A level from its cells; heights all 0 (none under '-') unless given.
LevelGrid Grid(const std::vector<std::string>& cells, std::vector<std::string> heights = {})
{
    // Heights left out are derived row by row, so both blocks of the level text get the same
    // shape: the cell row "#.-" yields "00-".
    if (heights.empty())
        for (const std::string& row : cells)
        {
            std::string h(row.size(), '0');
            for (size_t i = 0; i < row.size(); ++i)
                if (row[i] == '-')
                    h[i] = '-';
            heights.push_back(h);
        }
    std::string text = "heights\n";
    for (const std::string& row : heights)
        text += row + "\n";
    text += "cells\n";
    for (const std::string& row : cells)
        text += row + "\n";
    LevelGrid grid;
    std::string error;
    // A fatal ASSERT_TRUE does not compile in a function that returns a value, so a parse failure
    // is recorded with the parser's message and the test runs on with whatever the grid then
    // holds.
    EXPECT_TRUE(ParseLevelGrid(text, grid, &error)) << error;
    return grid;
}

// Looks up a cell that the grid must have exactly once, such as the start. A wrong count fails the
// test but the function still returns: the first match if there are several, a default cell if
// there is none, so front() is not called on an empty vector.
LevelCellRef Only(const LevelGrid& grid, LevelCell kind)
{
    const std::vector<LevelCellRef> found = FindCells(grid, kind);
    EXPECT_EQ(found.size(), 1u);
    return found.empty() ? LevelCellRef{} : found.front();
}

// Writes cells as "(1,7)(1,1)", for failure messages and for comparing two lists as strings, where
// a mismatch then prints both lists readably.
std::string Text(const std::vector<LevelCellRef>& cells)
{
    std::ostringstream text;
    for (const LevelCellRef& c : cells)
        text << "(" << c.row << "," << c.column << ")";
    return text.str();
}

// Each step goes to one of the eight neighbours, onto floor, never up, and
// a diagonal step only between two cells the ball may roll on; the goal
// (which ends the level) comes last if at all.
void ExpectRollable(const LevelGrid& grid, const std::vector<LevelCellRef>& cells)
{
    for (size_t i = 0; i < cells.size(); ++i)
    {
        // A failing ASSERT_ macro leaves this helper only; the calling test goes on with its
        // remaining checks.
        ASSERT_TRUE(IsOpen(grid, cells[i])) << "cell " << i << " of " << Text(cells);
        if (i + 1 < cells.size())
        {
            EXPECT_NE(grid.At(cells[i].row, cells[i].column).kind, LevelCell::kGoal)
                << "through the goal: " << Text(cells);
        }
        // The first cell has no predecessor, and since i is unsigned, i - 1 would wrap around.
        if (i == 0)
            continue;
        const LevelCellRef a = cells[i - 1], b = cells[i];
        ASSERT_LE(std::abs(a.row - b.row), 1) << Text(cells);
        ASSERT_LE(std::abs(a.column - b.column), 1) << Text(cells);
        ASSERT_NE(a, b) << Text(cells);
        EXPECT_LE(grid.At(b.row, b.column).height, grid.At(a.row, a.column).height) << Text(cells);
        // Both coordinates changed, so the step is diagonal and passes between two flanking cells:
        // from (1,1) to (2,2) these are (1,2) and (2,1), and neither may be closed.
        if (a.row != b.row && a.column != b.column)
        {
            EXPECT_TRUE(IsOpen(grid, {a.row, b.column})) << "a corner cut in " << Text(cells);
            EXPECT_TRUE(IsOpen(grid, {b.row, a.column})) << "a corner cut in " << Text(cells);
        }
    }
}

bool Contains(const std::vector<LevelCellRef>& cells, LevelCellRef cell)
{
    return std::find(cells.begin(), cells.end(), cell) != cells.end();
}
} // namespace

TEST(TiltRoute, RoutesRollOverFloorOnlyThroughEveryStopToTheGoal)
{
    // Empty heights mean a flat level, filled in by Grid.
    struct Case
    {
        const char* what;
        std::vector<std::string> cells;
        std::vector<std::string> heights;
        bool withPickups;
        size_t length; // cells of the route, start and goal included
    };
    // A length is the number of steps plus one, and cells rolled over twice count twice. Around
    // the wall, three diagonals would do, but (2,2) to (3,3) would cut the corner of the wall at
    // (2,3), so it takes four steps, 5 cells. With both checkpoints, 2 steps to (1,1), 6 to (1,7)
    // and 2 to the goal make 11 cells; the other order needs 4 + 6 + 5 steps, 16 cells. With
    // pickups, 4 steps out, 4 back, 2 down and 3 across make 14.
    const Case cases[] = {
        {"a straight corridor", {"#######", "#S...G#", "#######"}, {}, false, 5},
        {"around a wall, no corner cut",
         {"#######", "#S.#..#", "#..#..#", "#.....#", "#...G.#", "#######"},
         {},
         false,
         5},
        {"through both checkpoints, the far one first",
         {"#########", "#2.S...1#", "#.......#", "#.....G.#", "#########"},
         {},
         false,
         11},
        {"round the goal to a checkpoint", {"#######", "#S.G.1#", "#.....#", "#######"}, {}, false, 7},
        {"every pickup as well", {"#######", "#S...*#", "#.#####", "#*..G.#", "#######"}, {}, true, 14},
        {"down a step", {"#######", "#S...G#", "#######"}, {"0000000", "0110000", "0000000"}, false, 5},
        {"around a step up",
         {"#######", "#S...G#", "#.###.#", "#.....#", "#######"},
         {"0000000", "0001000", "0000000", "0000000", "0000000"},
         false,
         9},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const LevelGrid grid = Grid(c.cells, c.heights);
        // The planner visits only what it is handed as stops, so pickups are added just for the
        // case that wants them collected.
        std::vector<LevelCellRef> stops = FindCells(grid, LevelCell::kCheckpoint);
        if (c.withPickups)
            for (const LevelCellRef& pickup : FindCells(grid, LevelCell::kPickup))
                stops.push_back(pickup);
        TiltRoute route;
        std::string error;
        // Fatal on failure, because front() and back() below need a route that is not empty.
        ASSERT_TRUE(PlanTiltRoute(grid, Only(grid, LevelCell::kStart), stops, route, &error)) << error;
        EXPECT_EQ(route.cells.front(), Only(grid, LevelCell::kStart));
        EXPECT_EQ(route.cells.back(), Only(grid, LevelCell::kGoal));
        EXPECT_EQ(route.cells.size(), c.length) << Text(route.cells);
        ExpectRollable(grid, route.cells);
        EXPECT_EQ(route.stops.size(), stops.size());
        for (const LevelCellRef& stop : stops)
            EXPECT_TRUE(Contains(route.cells, stop)) << Text(route.cells);
    }
}

// The checkpoint on the far side is passed first when that is cheaper
// overall; the order the stops come in does not matter.
TEST(TiltRoute, StopsArePassedInTheCheapestOrder)
{
    // From the start at (1,3), going to (1,1), then (1,7), then the goal at (3,7) takes 2 + 6 + 2
    // = 10 steps; the other order takes 4 + 6 + 6 = 16.
    const LevelGrid grid = Grid({"#########", "#2.S...1#", "#.......#", "#......G#", "#########"});
    const LevelCellRef one{1, 7}, two{1, 1};
    // The same stops are handed over in both orders, and the planned order must come out the same.
    for (const std::vector<LevelCellRef>& stops :
         {std::vector<LevelCellRef>{one, two}, std::vector<LevelCellRef>{two, one}})
    {
        TiltRoute route;
        ASSERT_TRUE(PlanTiltRoute(grid, Only(grid, LevelCell::kStart), stops, route, nullptr));
        EXPECT_EQ(Text(route.stops), Text({two, one}));
    }
}

// The short way hugs the holes along row 2 in 6 steps; the way over row 1 takes 8. The planner
// must therefore weigh nearness to holes and not just count steps.
TEST(TiltRoute, AWayAroundKeepsFromHoles)
{
    // Along the holes is shorter; over the top row costs a few steps more
    // and keeps a cell from them.
    const LevelGrid grid = Grid({"#########", "#.......#", "#.......#", "#S.OOO.G#", "#########"});
    TiltRoute route;
    ASSERT_TRUE(PlanTiltRoute(grid, Only(grid, LevelCell::kStart), {}, route, nullptr));
    ExpectRollable(grid, route.cells);
    // Within one row and one column means touching, diagonally too, so rows 2 and 3 are barred
    // from column 2 to column 6.
    for (const LevelCellRef& cell : route.cells)
        for (const LevelCellRef& hole : FindCells(grid, LevelCell::kHole))
            EXPECT_FALSE(std::abs(cell.row - hole.row) <= 1 && std::abs(cell.column - hole.column) <= 1)
                << "next to a hole: " << Text(route.cells);
}

TEST(TiltRoute, WhatCannotBeReachedIsRefusedNamingTheCell)
{
    struct Case
    {
        const char* what;
        std::vector<std::string> cells;
        std::vector<std::string> heights;
        const char* named;
    };
    // In the third case the checkpoint has open floor on the goal's side only, and a route may not
    // pass through the goal. In the last, the floor rises by one between columns 2 and 3, which
    // the ball cannot climb.
    const Case cases[] = {
        {"a goal behind holes", {"#######", "#S.O.G#", "###O###"}, {}, "goal (row 1, column 5)"},
        {"a checkpoint walled in", {"#######", "#S.G#1#", "#######"}, {}, "stop (row 1, column 5)"},
        {"a checkpoint only past the goal", {"######", "#S.G1#", "######"}, {}, "stop (row 1, column 4)"},
        {"a goal up a step",
         {"######", "#S..G#", "######"},
         {"000000", "000110", "000000"},
         "goal (row 1, column 4)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const LevelGrid grid = Grid(c.cells, c.heights);
        TiltRoute route;
        // A marker no plan on these small grids could produce, so the check at the end shows
        // whether a failed call touched the output.
        route.cells = {{9, 9}};
        std::string error;
        EXPECT_FALSE(PlanTiltRoute(grid, Only(grid, LevelCell::kStart),
                                   FindCells(grid, LevelCell::kCheckpoint), route, &error));
        EXPECT_NE(error.find(c.named), std::string::npos) << error;
        EXPECT_EQ(Text(route.cells), "(9,9)") << "a refused route leaves the last one";
    }
}

// The nearest hole, entered straight from a floor cell beside it; none
// when no hole can be reached.
TEST(TiltRoute, APlannedFallEndsInTheNearestHole)
{
    // From (1,4) the hole at (1,1) is 3 steps away and the one at (1,8) is 4, so the left one must
    // be chosen.
    const LevelGrid grid = Grid({"##########", "#O..1...O#", "#.###.#..#", "#S....G..#", "##########"});
    std::vector<LevelCellRef> fall;
    ASSERT_TRUE(PlanFallIntoHole(grid, {1, 4}, fall));
    EXPECT_EQ(fall.front(), (LevelCellRef{1, 4}));
    EXPECT_EQ(fall.back(), (LevelCellRef{1, 1}));
    // Fatal, since size() - 2 would wrap around on a shorter path.
    ASSERT_GE(fall.size(), 2u);
    const LevelCellRef edge = fall[fall.size() - 2];
    // Row and column distances adding up to 1 mean the cell shares a side with the hole; a
    // diagonal neighbour would give 2.
    EXPECT_EQ(std::abs(edge.row - 1) + std::abs(edge.column - 1), 1) << "entered straight: " << Text(fall);
    // The last cell is left out because it is the hole itself, which is not floor.
    ExpectRollable(grid, std::vector<LevelCellRef>(fall.begin(), fall.end() - 1));

    const LevelGrid noHole = Grid({"######", "#S..G#", "######"});
    EXPECT_FALSE(PlanFallIntoHole(noHole, {1, 1}, fall));
}

TEST(TiltRoute, TheLineCutsCornersOnlyWhereTheBallKeepsClear)
{
    struct Case
    {
        const char* what;
        std::vector<std::string> cells;
        bool pickupStop;
        size_t points;
    };
    // Points include both ends, so 2 is a single straight line and 3 has one bend. The line past
    // the pickup would cross column 4 at row 3.25, well off the pickup at (2,4). In the last case
    // the line from (1,1) to (5,5) runs right over the hole at (3,3).
    const Case cases[] = {
        {"straight across an open room",
         {"#######", "#S....#", "#.....#", "#.....#", "#....G#", "#######"},
         false,
         2},
        {"a corridor's corner stays", {"######", "#S...#", "####.#", "####G#", "######"}, false, 3},
        {"a pickup off the straight line stays",
         {"#######", "#S....#", "#...*.#", "#.....#", "#....G#", "#######"},
         true,
         3},
        {"a hole beside the straight line bends it",
         {"#######", "#S....#", "#.....#", "#..O..#", "#.....#", "#....G#", "#######"},
         false,
         3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const LevelGrid grid = Grid(c.cells);
        const std::vector<LevelCellRef> stops =
            c.pickupStop ? FindCells(grid, LevelCell::kPickup) : std::vector<LevelCellRef>{};
        TiltRoute route;
        ASSERT_TRUE(PlanTiltRoute(grid, Only(grid, LevelCell::kStart), stops, route, nullptr));
        const std::vector<TiltWaypoint> line = SmoothTiltRoute(grid, route.cells, route.stops);
        // Fatal, so that front() and back() are not called on an empty line.
        ASSERT_EQ(line.size(), c.points) << Text(route.cells);
        EXPECT_EQ(line.front().position, CellCentre(grid, route.cells.front()));
        EXPECT_EQ(line.back().position, CellCentre(grid, route.cells.back()));
        // Smoothing may drop ordinary cells but not a stop: each must survive as a waypoint at its
        // cell's centre with the stop flag set. Without stops the loop checks nothing.
        for (const LevelCellRef& stop : route.stops)
            EXPECT_TRUE(std::any_of(line.begin(), line.end(),
                                    [&](const TiltWaypoint& w)
                                    { return w.stop && w.position == CellCentre(grid, stop); }));
    }
}

TEST(TiltRoute, WorldPositionsMapToTheirCells)
{
    const LevelGrid grid = Grid({"#####", "#S.G#", "#####"});
    // Walls are included, as the mapping depends on the grid's size and not on what a cell holds.
    for (int r = 0; r < grid.rows; ++r)
        for (int c = 0; c < grid.columns; ++c)
        {
            const Vector2f centre = CellCentre(grid, {r, c});
            // Cells are one unit wide, so 0.49 from the centre is just inside the edge at 0.5. The
            // opposite signs would expose swapped or mirrored axes.
            for (const Vector2f offset :
                 {Vector2f(0.0f, 0.0f), Vector2f(0.49f, -0.49f), Vector2f(-0.49f, 0.49f)})
            {
                LevelCellRef found{-1, -1};
                ASSERT_TRUE(CellAtPosition(grid, centre.x + offset.x, centre.y + offset.y, found));
                EXPECT_EQ(found, (LevelCellRef{r, c}));
            }
        }
    // Row 0 is the far side (+z), column 0 the left (-x); the grid centred.
    EXPECT_EQ(CellCentre(grid, {0, 0}), Vector2f(-2.0f, 1.0f));
    LevelCellRef outside;
    // Five columns and three rows centred on the origin reach from -2.5 to 2.5 in x and from -1.5
    // to 1.5 in z, so both points lie 0.1 outside.
    EXPECT_FALSE(CellAtPosition(grid, -2.6f, 0.0f, outside));
    EXPECT_FALSE(CellAtPosition(grid, 0.0f, -1.6f, outside));
}
