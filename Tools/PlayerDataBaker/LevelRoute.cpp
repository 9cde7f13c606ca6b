/*
 * Plans a ball's route over a level's grid and checks, apart from that, where a ball can end up.
 * PlanLevelRoute collects the stops and joins one FindLevelPath search per leg, which takes its
 * moves from CanRollBetween and its costs from IsBesideHole. ValidateLevelReach uses none of
 * these: it floods the grid forward from the starts, then backward from the goal and holes, by its
 * own looser rule in which wall tops can be stood on. Both halves treat grid.cells as stored row
 * by row, so a cell's index is row * columns + column.
 */
#include "Tools/PlayerDataBaker/LevelRoute.h"

#include <algorithm>
#include <climits>
#include <functional>
#include <queue>
#include <utility>

namespace
{
// Up, left, right, down: the neighbours in row, then column order. FindLevelPath numbers its
// discoveries in this order, so reordering the steps can change which of several equally cheap
// routes it returns.
constexpr int kRouteSteps[4][2] = {{-1, 0}, {0, -1}, {0, 1}, {1, 0}};

bool InsideGrid(const LevelGrid& grid, int row, int column)
{
    return row >= 0 && row < grid.rows && column >= 0 && column < grid.columns;
}
} // namespace

bool IsLevelCellOpen(const LevelGrid& grid, int row, int column)
{
    // Has to come before At, since callers pass neighbours that may lie outside the grid.
    if (!InsideGrid(grid, row, column))
        return false;
    // The start, checkpoints and the goal count as open too; keeping a route from crossing the
    // goal is left to FindLevelPath.
    const LevelCell kind = grid.At(row, column).kind;
    return kind != LevelCell::kVoid && kind != LevelCell::kWall && kind != LevelCell::kHole;
}

// Does not check that the cells are neighbours; the caller has to pass two that are. The rule has
// a direction: from height 2 to height 1 is allowed, the way back is not.
bool CanRollBetween(const LevelGrid& grid, const LevelCellRef& from, const LevelCellRef& to)
{
    return IsLevelCellOpen(grid, from.row, from.column) && IsLevelCellOpen(grid, to.row, to.column) &&
           grid.At(to.row, to.column).height <= grid.At(from.row, from.column).height;
}

bool IsBesideHole(const LevelGrid& grid, int row, int column)
{
    // Diagonals count, though the ball moves only along the four sides. The cell itself is
    // skipped, so a hole is not beside itself unless another hole touches it.
    for (int r = row - 1; r <= row + 1; ++r)
        for (int c = column - 1; c <= column + 1; ++c)
            if ((r != row || c != column) && InsideGrid(grid, r, c) && grid.At(r, c).kind == LevelCell::kHole)
                return true;
    return false;
}

// A Dijkstra search over single steps, where a step costs what the cell it enters costs and the
// first cell is free. When both ends are the same open cell, the result is that one cell.
std::vector<LevelCellRef> FindLevelPath(const LevelGrid& grid, const LevelCellRef& from,
                                        const LevelCellRef& to)
{
    if (!IsLevelCellOpen(grid, from.row, from.column) || !IsLevelCellOpen(grid, to.row, to.column))
        return {};
    const size_t count = grid.cells.size();
    // Only valid for cells inside the grid, which the open checks ensure before each use. With 10
    // columns, row 2, column 3 becomes 23, and 23 / 10 and 23 % 10 give the cell back.
    auto index = [&](const LevelCellRef& cell)
    { return static_cast<size_t>(cell.row * grid.columns + cell.column); };
    std::vector<int> cost(count, INT_MAX);
    std::vector<int> previous(count, -1);
    // (cost, order of discovery, cell): the discovery order breaks ties, so
    // the route does not depend on the queue's inner order.
    using Entry = std::pair<std::pair<int, int>, int>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> open;
    int discovered = 0;
    cost[index(from)] = 0;
    open.push({{0, discovered++}, static_cast<int>(index(from))});
    while (!open.empty())
    {
        const auto [key, at] = open.top();
        open.pop();
        // A cheaper way to this cell was found after the entry was queued. Entries are not removed
        // from the queue, so outdated ones are dropped here.
        if (key.first != cost[static_cast<size_t>(at)])
            continue;
        const LevelCellRef here{at / grid.columns, at % grid.columns};
        // Every step costs at least 1, so a cell's cost is final once it leaves the queue and no
        // cheaper way can follow.
        if (here == to)
            break;
        for (const auto& step : kRouteSteps)
        {
            const LevelCellRef next{here.row + step[0], here.column + step[1]};
            // CanRollBetween goes first because it also rejects cells outside the grid, which At
            // and index below rely on.
            if (!CanRollBetween(grid, here, next) ||
                (next != to && grid.At(next.row, next.column).kind == LevelCell::kGoal))
                continue;
            // Three cells beside a hole cost 9, so a detour over eight open cells (8) wins and one
            // over ten (10) loses.
            const int moveCost = IsBesideHole(grid, next.row, next.column) ? kLevelHoleSideCost : 1;
            const int nextCost = key.first + moveCost;
            // Strictly less, so on equal cost the way found first stays.
            if (nextCost < cost[index(next)])
            {
                cost[index(next)] = nextCost;
                previous[index(next)] = at;
                open.push({{nextCost, discovered++}, static_cast<int>(index(next))});
            }
        }
    }
    if (cost[index(to)] == INT_MAX)
        return {};
    std::vector<LevelCellRef> path;
    // Walks back from the target; the first cell still has -1 as its predecessor, which ends the
    // loop. The cells come out last to first, hence the reverse.
    for (int at = static_cast<int>(index(to)); at >= 0; at = previous[static_cast<size_t>(at)])
        path.push_back({at / grid.columns, at % grid.columns});
    std::reverse(path.begin(), path.end());
    return path;
}

// When a leg has no way, the result keeps its stops but has no cells, and complete stays false.
LevelRoute PlanLevelRoute(const LevelGrid& grid)
{
    LevelRoute route;
    LevelCellRef start, goal;
    // Filled in row, then column order, so of two cells with the same number the upper, then the
    // left one is kept.
    std::vector<std::pair<int, LevelCellRef>> checkpoints;
    for (int r = 0; r < grid.rows; ++r)
        for (int c = 0; c < grid.columns; ++c)
        {
            const LevelGridCell& cell = grid.At(r, c);
            if (cell.kind == LevelCell::kStart)
                start = {r, c};
            else if (cell.kind == LevelCell::kGoal)
                goal = {r, c};
            else if (cell.kind == LevelCell::kCheckpoint &&
                     std::none_of(checkpoints.begin(), checkpoints.end(),
                                  [&](const auto& known) { return known.first == cell.checkpointNumber; }))
                checkpoints.push_back({cell.checkpointNumber, {r, c}});
        }
    std::stable_sort(checkpoints.begin(), checkpoints.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    route.stops.push_back(start);
    for (const auto& checkpoint : checkpoints)
        route.stops.push_back(checkpoint.second);
    route.stops.push_back(goal);

    for (size_t i = 0; i + 1 < route.stops.size(); ++i)
    {
        std::vector<LevelCellRef> leg = FindLevelPath(grid, route.stops[i], route.stops[i + 1]);
        if (leg.empty())
        {
            route.cells.clear();
            return route;
        }
        // A later leg begins with the cell the leg before it ended on, so that cell is left out.
        // Legs of 4 and 3 cells give 6, not 7.
        route.cells.insert(route.cells.end(), leg.begin() + (route.cells.empty() ? 0 : 1), leg.end());
    }
    route.complete = true;
    return route;
}

namespace
{
// The height a ball stands at on a cell, in height steps: a wall's top is a
// cell above its floor. Holes and the goal end a roll, so they are not stood on.
int StandingHeight(const LevelGridCell& cell)
{
    return cell.kind == LevelCell::kWall ? cell.height + kLevelWallSteps : cell.height;
}

bool StandsOn(const LevelGridCell& cell)
{
    // Walls pass here, unlike in IsLevelCellOpen: a ball coming from high enough can roll along
    // their tops.
    return cell.kind != LevelCell::kVoid && cell.kind != LevelCell::kHole && cell.kind != LevelCell::kGoal;
}
} // namespace

// The escapes come first, then the dead ends. A cell that breaks both rules gets a line for each.
std::vector<std::string> ValidateLevelReach(const LevelGrid& grid, const std::string& sourceName)
{
    std::vector<std::string> refusals;
    auto where = [&](int row, int column)
    {
        // Rows and columns count from 1 in messages: indices 1 and 4 read "row 2, column 5".
        return sourceName + ", cell (row " + std::to_string(row + 1) + ", column " +
               std::to_string(column + 1) + "): ";
    };
    const size_t count = grid.cells.size();
    std::vector<int> starts;
    for (size_t i = 0; i < count; ++i)
        if (grid.cells[i].kind == LevelCell::kStart)
            starts.push_back(static_cast<int>(i));
    if (starts.empty())
        return {sourceName + ": the level has no start"};

    // Where a ball can get from the start: rolling onto a neighbour no
    // higher than where it stands (wall tops included), dropping into holes
    // and onto the goal, which end the roll.
    std::vector<char> reached(count, 0);
    std::vector<int> pending = starts;
    for (int at : starts)
        reached[static_cast<size_t>(at)] = 1;
    std::vector<std::string> escapes;
    while (!pending.empty())
    {
        const int at = pending.back();
        pending.pop_back();
        const LevelCellRef here{at / grid.columns, at % grid.columns};
        const LevelGridCell& cell = grid.cells[static_cast<size_t>(at)];
        // Holes and the goal are marked as reached but not left again, because the roll ends
        // there.
        if (!StandsOn(cell))
            continue;
        bool escaped = false;
        for (const auto& step : kRouteSteps)
        {
            const int row = here.row + step[0];
            const int column = here.column + step[1];
            if (!InsideGrid(grid, row, column) || grid.At(row, column).kind == LevelCell::kVoid)
            {
                // A corner cell can have two open sides but is reported once. The loop still goes
                // on to its other neighbours.
                if (!escaped)
                    escapes.push_back(where(here.row, here.column) +
                                      "the ball can roll off the level here (no wall on its edge)");
                escaped = true;
                continue;
            }
            const LevelGridCell& next = grid.At(row, column);
            const size_t index = static_cast<size_t>(row * grid.columns + column);
            // A wall on height 0 stands at 4, so a ball on a floor of height 4 gets onto it and
            // one on height 3 does not.
            if (reached[index] == 0 && StandingHeight(next) <= StandingHeight(cell))
            {
                reached[index] = 1;
                pending.push_back(static_cast<int>(index));
            }
        }
    }
    // The order of the stack would otherwise show in the messages. They are sorted as text, so row
    // 10 comes before row 2.
    std::sort(escapes.begin(), escapes.end());
    refusals.insert(refusals.end(), escapes.begin(), escapes.end());

    // Cells from which the goal or a hole is still reachable: from the ends,
    // back over every move that leads to them.
    std::vector<char> leaves(count, 0);
    // The first flood left pending empty, so it is used again here.
    for (size_t i = 0; i < count; ++i)
        if (grid.cells[i].kind == LevelCell::kGoal || grid.cells[i].kind == LevelCell::kHole)
        {
            leaves[i] = 1;
            pending.push_back(static_cast<int>(i));
        }
    while (!pending.empty())
    {
        const int at = pending.back();
        pending.pop_back();
        const LevelGridCell& cell = grid.cells[static_cast<size_t>(at)];
        for (const auto& step : kRouteSteps)
        {
            const int row = at / grid.columns + step[0];
            const int column = at % grid.columns + step[1];
            if (!InsideGrid(grid, row, column))
                continue;
            const LevelGridCell& from = grid.At(row, column);
            const size_t index = static_cast<size_t>(row * grid.columns + column);
            // The forward rule read backwards: the ball moves from the neighbour onto this cell,
            // so the neighbour must be one it can stand on and at least as high. A change to the
            // rule above has to be made here too.
            if (leaves[index] == 0 && StandsOn(from) && StandingHeight(cell) <= StandingHeight(from))
            {
                leaves[index] = 1;
                pending.push_back(static_cast<int>(index));
            }
        }
    }
    // Reached holes and goals do not show up here, since the backward flood began with them.
    for (size_t i = 0; i < count; ++i)
        if (reached[i] != 0 && leaves[i] == 0)
        {
            const int row = static_cast<int>(i) / grid.columns;
            const int column = static_cast<int>(i) % grid.columns;
            refusals.push_back(where(row, column) +
                               "a dead end: the ball gets here from the start but reaches neither the goal "
                               "nor a hole from here");
        }
    return refusals;
}
