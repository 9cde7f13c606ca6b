#pragma once
// Routes on a level's grid: the way a ball can roll from one cell to another
// without falling, and the route of a whole level (start, the checkpoints in
// their number order, the goal). The level order's difficulty score and the
// tilt bot both steer by them.
//
// A ball rolls between the four neighbours of a cell when both have a floor
// it may stand on (no wall, hole or void) and the step between them does not
// rise: a step up of one height (0.25) is as high as the ball's radius, so
// the ball cannot roll onto it; a step down it simply drops. Cells beside a
// hole cost more than open floor (kLevelHoleSideCost), so of two routes the
// one that keeps off the holes wins unless it is much longer. A way never
// crosses the goal on the way to another cell: touching it ends the level.
//
//   LevelGrid grid = ...;
//   LevelRoute route = PlanLevelRoute(grid);
//   if (route.complete) ... route.cells.front() is the start, .back() the goal

#include "Tools/PlayerDataBaker/LevelGrid.h"

#include <string>
#include <vector>

struct LevelCellRef
{
    int row = 0;
    int column = 0;
    bool operator==(const LevelCellRef& other) const { return row == other.row && column == other.column; }
    bool operator!=(const LevelCellRef& other) const { return !(*this == other); }
};

// What moving onto a cell beside a hole costs, against 1 for open floor.
constexpr int kLevelHoleSideCost = 3;

// A cell the ball can rest on: a floor that is not a wall or a hole.
bool IsLevelCellOpen(const LevelGrid& grid, int row, int column);
// Whether a ball may roll from one cell onto its neighbour (open, no rise).
bool CanRollBetween(const LevelGrid& grid, const LevelCellRef& from, const LevelCellRef& to);
// One of the eight cells around it is a hole.
bool IsBesideHole(const LevelGrid& grid, int row, int column);

// The cheapest way between two cells, both ends included; empty when there
// is none. Ties go to the way found first (row, then column order of the
// neighbours), so a grid always gives the same route.
std::vector<LevelCellRef> FindLevelPath(const LevelGrid& grid, const LevelCellRef& from,
                                        const LevelCellRef& to);

struct LevelRoute
{
    std::vector<LevelCellRef> cells; // start first, goal last; empty when incomplete
    std::vector<LevelCellRef> stops; // the start, each checkpoint in number order, the goal
    bool complete = false;           // every leg has a way
};

// The start, then every checkpoint by number (the lowest-numbered cell of a
// number if it is there twice), then the goal.
LevelRoute PlanLevelRoute(const LevelGrid& grid);

// A wall is a cell high: this many height steps.
constexpr int kLevelWallSteps = 4;

// The level validator's rules of reach, over every cell a ball can get to
// from the start (rolling onto a neighbour no higher than where it stands,
// wall tops too): no such cell lets it roll off the level (onto a void cell
// or past the grid's edge), and from each the goal or a hole can still be
// reached, so a run always ends at the goal or in a fall back to the last
// checkpoint. One refusal per cell, naming the source and the cell:
// "Levels/3.level, cell (row 2, column 5): ...". Empty when the level keeps both.
std::vector<std::string> ValidateLevelReach(const LevelGrid& grid, const std::string& sourceName);
