#pragma once
// The tilt bot's routes over a level's grid (the data builder's LevelGrid):
// the cost-shortest safe way from a cell through a set of stops (the
// checkpoints, and for one variant every pickup) to the goal, the way into
// the nearest hole for a planned fall, and the line the ball follows.
//
// The rules of rolling are the level routes' (LevelRoute.h): the ball rolls
// onto open floor and never up a step, and a cell beside a hole costs
// kLevelHoleSideCost. The bot's ways differ from a level route's in three
// things: they move to all eight neighbours (a diagonal move only where both
// cells beside it are open and all four of one height), so that the line it
// follows runs straight where the floor allows; touching the goal ends the
// level, so a way passes no goal cell before its end, and the followed line
// keeps its clearance from the goal too; and the stops (the checkpoints, and
// for one variant every pickup) are passed in the order that costs least.
//
//   TiltRoute route;
//   std::string error;
//   if (PlanTiltRoute(grid, start, FindCells(grid, LevelCell::kCheckpoint), route, &error))
//       follow(SmoothTiltRoute(grid, route.cells, route.stops));

#include "Runtime/Math/Vector2.h"
#include "Tools/PlayerDataBaker/LevelGrid.h"
#include "Tools/PlayerDataBaker/LevelRoute.h"

#include <string>
#include <vector>

// How far a straight run of the followed line keeps from what the ball may
// not roll onto (walls, holes, no floor, other heights): the ball's radius
// (0.25) and a margin.
constexpr float kTiltBotClearance = 0.42f;

enum class TiltRouteKind
{
    kGoal,        // through every checkpoint to the goal
    kEveryPickup, // through every checkpoint and every pickup to the goal
    kPlannedFall, // the goal route, with a fall into a hole after the last checkpoint on the way
    kHoldStill,   // no route: the device held level (loading and drawing checks)
};

// "goal", "pickups", "fall", "still".
const char* TiltRouteKindName(TiltRouteKind kind);
bool ParseTiltRouteKind(const std::string& name, TiltRouteKind& kind);

struct TiltRoute
{
    // From the start to the goal, each cell a neighbour of the one before.
    std::vector<LevelCellRef> cells;
    // The stops, in the order the route passes them.
    std::vector<LevelCellRef> stops;
};

// Every cell of the kind, row by row.
std::vector<LevelCellRef> FindCells(const LevelGrid& grid, LevelCell kind);
// The cell under the world position (x, z); false outside the grid.
bool CellAtPosition(const LevelGrid& grid, float x, float z, LevelCellRef& cell);
// The world (x, z) of the cell's centre.
Vector2f CellCentre(const LevelGrid& grid, LevelCellRef cell);
inline bool IsOpen(const LevelGrid& grid, LevelCellRef cell)
{
    return IsLevelCellOpen(grid, cell.row, cell.column);
}

// The least-cost route from start through every stop, in the order that
// costs least (every order for up to 9 stops, the nearest next stop beyond),
// to the goal. False, with error naming the cell, when the start, a stop or
// the goal cannot be reached.
bool PlanTiltRoute(const LevelGrid& grid, LevelCellRef start, const std::vector<LevelCellRef>& stops,
                   TiltRoute& route, std::string* error);

// The way from a cell into the hole nearest to it: floor cells ending in the
// hole, entered straight from a floor cell beside it. False when no hole can
// be reached.
bool PlanFallIntoHole(const LevelGrid& grid, LevelCellRef from, std::vector<LevelCellRef>& cells);

struct TiltWaypoint
{
    Vector2f position; // world (x, z)
    bool stop = false; // a checkpoint or pickup the ball must roll over
};

// The line through the cells' centres that the ball follows: straight runs
// merged and corners cut wherever the straight line keeps kTiltBotClearance
// from every cell the ball may not roll onto or of another height; every stop
// stays a point of the line.
std::vector<TiltWaypoint> SmoothTiltRoute(const LevelGrid& grid, const std::vector<LevelCellRef>& cells,
                                          const std::vector<LevelCellRef>& stops);
