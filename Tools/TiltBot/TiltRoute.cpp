/*
 * Plans ways over a level's grid and turns them into the points the ball steers by. Costs runs a
 * least-cost search from one cell; PlanTiltRoute runs it from the start and from each stop, lets
 * StopOrder arrange the stops by those costs, and joins the legs with AppendWay. PlanFallIntoHole
 * uses the same search to pick a hole. SmoothTiltRoute then takes the cells of such a way and
 * replaces runs of them with straight lines that StraightLineIsClear accepts. The functions share
 * no state besides the grid they read, and planning comes before smoothing.
 */
#include "Tools/TiltBot/TiltRoute.h"

#include "Tools/PlayerDataBaker/LevelPlan.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <queue>

namespace
{
// Infinity lets unreachable legs go through the same sums and comparisons as real ones: an order
// with one impossible leg totals infinity and loses to every order that can be rolled.
constexpr float kUnreached = std::numeric_limits<float>::infinity();
// Orders of at most this many stops are all tried.
constexpr size_t kStopsTriedInEveryOrder = 9;

bool InGrid(const LevelGrid& grid, int row, int column)
{
    return row >= 0 && column >= 0 && row < grid.rows && column < grid.columns;
}

// Row-major index, the inverse of CellOf. The cell must lie inside the grid: a column past the end
// would silently name a cell of the next row.
int IndexOf(const LevelGrid& grid, LevelCellRef cell)
{
    return cell.row * grid.columns + cell.column;
}

LevelCellRef CellOf(const LevelGrid& grid, int index)
{
    return {index / grid.columns, index % grid.columns};
}

int HeightOf(const LevelGrid& grid, LevelCellRef cell)
{
    return grid.At(cell.row, cell.column).height;
}

// The cost of the move between two neighbours, or kUnreached.
float MoveCost(const LevelGrid& grid, LevelCellRef from, LevelCellRef to)
{
    // Costs offers neighbours that may lie outside the grid, so this question has to come before
    // anything reads the height of `to`.
    if (!CanRollBetween(grid, from, to))
        return kUnreached;
    const bool diagonal = from.row != to.row && from.column != to.column;
    if (diagonal)
    {
        const LevelCellRef sideA{from.row, to.column};
        const LevelCellRef sideB{to.row, from.column};
        // Both side cells must be open before their heights are read. Without this test the ball
        // would be sent across the corner of a wall or a hole.
        if (!IsOpen(grid, sideA) || !IsOpen(grid, sideB))
            return kUnreached;
        const int height = HeightOf(grid, from);
        if (HeightOf(grid, to) != height || HeightOf(grid, sideA) != height ||
            HeightOf(grid, sideB) != height)
            return kUnreached;
    }
    const float length = diagonal ? std::sqrt(2.0f) : 1.0f;
    // The charge falls on the cell entered, not the one left, so a way's origin costs nothing even
    // beside a hole. A diagonal move into a hole-side cell costs about 1.414 times
    // kLevelHoleSideCost.
    return IsBesideHole(grid, to.row, to.column) ? length * static_cast<float>(kLevelHoleSideCost) : length;
}

struct CostField
{
    std::vector<float> cost;
    // Index of the cell before this one on the cheapest way; -1 both for the origin and for cells
    // not reached, so cost has to be checked to tell the two apart.
    std::vector<int> previous;
};

// Least costs from one cell to every cell.
CostField Costs(const LevelGrid& grid, LevelCellRef from)
{
    const size_t count = static_cast<size_t>(grid.rows * grid.columns);
    CostField field{std::vector<float>(count, kUnreached), std::vector<int>(count, -1)};
    using Entry = std::pair<float, int>;
    // std::greater puts the cheapest entry on top; entries of equal cost come out by lower cell
    // index, which keeps the result the same from run to run.
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> open;
    field.cost[static_cast<size_t>(IndexOf(grid, from))] = 0.0f;
    open.push({0.0f, IndexOf(grid, from)});
    while (!open.empty())
    {
        const auto [cost, index] = open.top();
        open.pop();
        // A cell is pushed again whenever a cheaper way to it turns up, since the queue cannot
        // lower an entry in place. The older, dearer entries surface later and are dropped here.
        if (cost > field.cost[static_cast<size_t>(index)])
            continue;
        const LevelCellRef cell = CellOf(grid, index);
        // Touching the goal ends the level: a way ends there or goes round it.
        if (grid.At(cell.row, cell.column).kind == LevelCell::kGoal && cell != from)
            continue;
        for (int dr = -1; dr <= 1; ++dr)
            for (int dc = -1; dc <= 1; ++dc)
            {
                if (dr == 0 && dc == 0)
                    continue;
                const LevelCellRef next{cell.row + dr, cell.column + dc};
                const float step = MoveCost(grid, cell, next);
                if (step == kUnreached)
                    continue;
                const int nextIndex = IndexOf(grid, next);
                if (cost + step < field.cost[static_cast<size_t>(nextIndex)])
                {
                    field.cost[static_cast<size_t>(nextIndex)] = cost + step;
                    field.previous[static_cast<size_t>(nextIndex)] = index;
                    open.push({cost + step, nextIndex});
                }
            }
    }
    return field;
}

float CostTo(const LevelGrid& grid, const CostField& field, LevelCellRef to)
{
    return field.cost[static_cast<size_t>(IndexOf(grid, to))];
}

// Appends the cells after the field's origin up to `to`.
void AppendWay(const LevelGrid& grid, const CostField& field, LevelCellRef to,
               std::vector<LevelCellRef>& cells)
{
    // Follows previous back from `to`, hence the reversed insert. The origin is left out because
    // its previous is -1, so joining legs does not repeat the cell where they meet. Nothing is
    // appended when `to` is the origin or was not reached; callers check the cost first.
    std::vector<LevelCellRef> way;
    for (int index = IndexOf(grid, to); field.previous[static_cast<size_t>(index)] >= 0;
         index = field.previous[static_cast<size_t>(index)])
        way.push_back(CellOf(grid, index));
    cells.insert(cells.end(), way.rbegin(), way.rend());
}

std::string CellText(LevelCellRef cell)
{
    return "(row " + std::to_string(cell.row) + ", column " + std::to_string(cell.column) + ")";
}

// The stop order of least cost from the start (point 0) through the stops
// (1..n) to the goal (n + 1): every order for a few, the nearest next beyond.
std::vector<size_t> StopOrder(const std::vector<std::vector<float>>& cost, size_t stops)
{
    // Starts in ascending order because next_permutation goes through every order only from the
    // sorted one. Nine stops make 362,880 orders, each summed from the ready cost table without a
    // new search.
    std::vector<size_t> order(stops);
    for (size_t i = 0; i < stops; ++i)
        order[i] = i + 1;
    const size_t goal = stops + 1;
    auto total = [&](const std::vector<size_t>& o)
    {
        float sum = 0.0f;
        size_t at = 0;
        for (size_t next : o)
        {
            sum += cost[at][next];
            at = next;
        }
        return sum + cost[at][goal];
    };
    if (stops <= kStopsTriedInEveryOrder)
    {
        std::vector<size_t> best = order;
        float bestCost = total(order);
        while (std::next_permutation(order.begin(), order.end()))
        {
            const float c = total(order);
            // Strictly less, so among orders of equal cost the first one tried stays. If every
            // order is impossible the ascending one is returned, and PlanTiltRoute reports the
            // broken leg.
            if (c < bestCost)
            {
                bestCost = c;
                best = order;
            }
        }
        return best;
    }
    std::vector<size_t> greedy;
    std::vector<bool> taken(stops + 1, false);
    size_t at = 0;
    for (size_t n = 0; n < stops; ++n)
    {
        // 0 is the start's point number and so can mean "none chosen yet". The first stop not
        // taken is accepted whatever its cost, even infinity, so each round does choose a stop.
        size_t next = 0;
        for (size_t s = 1; s <= stops; ++s)
            if (!taken[s] && (next == 0 || cost[at][s] < cost[at][next]))
                next = s;
        taken[next] = true;
        greedy.push_back(next);
        at = next;
    }
    return greedy;
}

// Distance from point p to the square of the cell.
float DistanceToCell(const LevelGrid& grid, Vector2f p, LevelCellRef cell)
{
    const Vector2f centre = CellCentre(grid, cell);
    const float half = 0.5f * kLevelCellSize;
    const float dx = std::max(0.0f, std::fabs(p.x - centre.x) - half);
    const float dz = std::max(0.0f, std::fabs(p.y - centre.y) - half);
    return std::sqrt(dx * dx + dz * dz);
}

// The straight line from a to b keeps kTiltBotClearance from every cell the
// ball may not roll on or whose height is not `height`, and from the goal
// unless it ends there.
bool StraightLineIsClear(const LevelGrid& grid, Vector2f a, Vector2f b, int height)
{
    LevelCellRef end;
    CellAtPosition(grid, b.x, b.y, end);
    const float length = std::hypot(b.x - a.x, b.y - a.y);
    // Samples lie at most 0.05 apart: a length of 0.12 gives 3 steps of 0.04. The lower limit of 1
    // avoids dividing by zero when a and b are the same point.
    const int samples = std::max(1, static_cast<int>(std::ceil(length / 0.05f)));
    for (int i = 0; i <= samples; ++i)
    {
        const float t = static_cast<float>(i) / static_cast<float>(samples);
        const Vector2f p(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t);
        LevelCellRef centre;
        if (!CellAtPosition(grid, p.x, p.y, centre))
            return false;
        // Looking one cell around is enough as long as kTiltBotClearance is no larger than a cell:
        // cells two away are at least a whole cell size from p.
        for (int dr = -1; dr <= 1; ++dr)
            for (int dc = -1; dc <= 1; ++dc)
            {
                const LevelCellRef cell{centre.row + dr, centre.column + dc};
                if (DistanceToCell(grid, p, cell) >= kTiltBotClearance)
                    continue;
                // IsOpen comes first so that heights and kinds are read for open cells only. The
                // goal counts as an obstacle except where the line ends in it, as brushing it
                // would end the level early.
                if (!IsOpen(grid, cell) || HeightOf(grid, cell) != height ||
                    (grid.At(cell.row, cell.column).kind == LevelCell::kGoal && cell != end))
                    return false;
            }
    }
    return true;
}
} // namespace

const char* TiltRouteKindName(TiltRouteKind kind)
{
    switch (kind)
    {
    case TiltRouteKind::kGoal:
        return "goal";
    case TiltRouteKind::kEveryPickup:
        return "pickups";
    case TiltRouteKind::kPlannedFall:
        return "fall";
    case TiltRouteKind::kHoldStill:
        return "still";
    }
    return "goal";
}

bool ParseTiltRouteKind(const std::string& name, TiltRouteKind& kind)
{
    // Compares with TiltRouteKindName, so the spellings live in one place; a new kind has to be
    // added to this list as well as to that switch. The match is exact, and kind keeps its value
    // when no name fits.
    for (TiltRouteKind k : {TiltRouteKind::kGoal, TiltRouteKind::kEveryPickup, TiltRouteKind::kPlannedFall,
                            TiltRouteKind::kHoldStill})
        if (name == TiltRouteKindName(k))
        {
            kind = k;
            return true;
        }
    return false;
}

std::vector<LevelCellRef> FindCells(const LevelGrid& grid, LevelCell kind)
{
    std::vector<LevelCellRef> cells;
    for (int r = 0; r < grid.rows; ++r)
        for (int c = 0; c < grid.columns; ++c)
            if (grid.At(r, c).kind == kind)
                cells.push_back({r, c});
    return cells;
}

// The result's y is the world z, as in the other positions here.
Vector2f CellCentre(const LevelGrid& grid, LevelCellRef cell)
{
    const Vector3f position = LevelCellPosition(grid, cell.row, cell.column, 0.0f);
    return Vector2f(position.x, position.z);
}

bool CellAtPosition(const LevelGrid& grid, float x, float z, LevelCellRef& cell)
{
    const Vector2f origin = CellCentre(grid, {0, 0});
    // Adding 0.5 before floor puts the cell borders halfway between centres: 1.4 cell sizes right
    // of the first centre gives floor(1.9), column 1. A bare cast would round towards zero, so 0.6
    // to the left, floor(-0.1), would become column 0 instead of -1, outside the grid.
    const int column = static_cast<int>(std::floor((x - origin.x) / kLevelCellSize + 0.5f));
    // Rows count towards smaller z, so the subtraction is the other way round from the column's.
    const int row = static_cast<int>(std::floor((origin.y - z) / kLevelCellSize + 0.5f));
    if (!InGrid(grid, row, column))
        return false;
    cell = {row, column};
    return true;
}

bool PlanTiltRoute(const LevelGrid& grid, LevelCellRef start, const std::vector<LevelCellRef>& stops,
                   TiltRoute& route, std::string* error)
{
    auto fail = [&](const std::string& why)
    {
        if (error != nullptr)
            *error = why;
        return false;
    };
    const std::vector<LevelCellRef> goals = FindCells(grid, LevelCell::kGoal);
    if (goals.size() != 1)
        return fail("the level has " + std::to_string(goals.size()) + " goals");
    if (!IsOpen(grid, start))
        return fail("the start " + CellText(start) + " is not floor");

    // Point 0 the start, 1..n the stops, n + 1 the goal.
    std::vector<LevelCellRef> points = {start};
    points.insert(points.end(), stops.begin(), stops.end());
    points.push_back(goals.front());
    std::vector<CostField> fields;
    std::vector<std::vector<float>> cost(points.size(), std::vector<float>(points.size(), kUnreached));
    // The goal gets no field because no leg leaves it; its row in the cost table stays infinite
    // and unread. fields[i] belongs to points[i], which AppendWay relies on below.
    for (size_t i = 0; i + 1 < points.size(); ++i)
    {
        fields.push_back(Costs(grid, points[i]));
        for (size_t j = 0; j < points.size(); ++j)
            cost[i][j] = CostTo(grid, fields[i], points[j]);
    }
    for (size_t j = 1; j < points.size(); ++j)
        if (cost[0][j] == kUnreached)
            return fail((j + 1 == points.size() ? "the goal " : "the stop ") + CellText(points[j]) +
                        " cannot be reached from " + CellText(start));

    const std::vector<size_t> order = StopOrder(cost, stops.size());
    // Built apart from the caller's route, which therefore stays as it was if a leg fails.
    TiltRoute planned;
    planned.cells.push_back(start);
    size_t at = 0;
    std::vector<size_t> legs = order;
    legs.push_back(points.size() - 1);
    for (size_t next : legs)
    {
        // Being reachable from the start does not make a stop reachable from the stop before it:
        // the ball cannot roll back up a step it came down.
        if (cost[at][next] == kUnreached)
            return fail(CellText(points[next]) + " cannot be reached from " + CellText(points[at]));
        AppendWay(grid, fields[at], points[next], planned.cells);
        // The last point is the goal, which is not recorded as a stop.
        if (next + 1 < points.size())
            planned.stops.push_back(points[next]);
        at = next;
    }
    route = std::move(planned);
    return true;
}

bool PlanFallIntoHole(const LevelGrid& grid, LevelCellRef from, std::vector<LevelCellRef>& cells)
{
    const CostField field = Costs(grid, from);
    float best = kUnreached;
    LevelCellRef edge, hole;
    // Compares the cost of reaching the four straight sides of each hole, so diagonal entries are
    // not considered. InGrid must precede CostTo, which indexes without a check. Sides that cannot
    // be reached cost infinity and are never below best; on a tie the first hole in row order
    // wins.
    for (const LevelCellRef& candidate : FindCells(grid, LevelCell::kHole))
        for (const LevelCellRef side : {LevelCellRef{candidate.row - 1, candidate.column},
                                        LevelCellRef{candidate.row + 1, candidate.column},
                                        LevelCellRef{candidate.row, candidate.column - 1},
                                        LevelCellRef{candidate.row, candidate.column + 1}})
            if (InGrid(grid, side.row, side.column) && CostTo(grid, field, side) < best)
            {
                best = CostTo(grid, field, side);
                edge = side;
                hole = candidate;
            }
    if (best == kUnreached)
        return false;
    // The hole is added by hand because the search only enters open floor. If `from` is already
    // beside the hole, the result is just those two cells. On failure cells is left untouched.
    cells = {from};
    AppendWay(grid, field, edge, cells);
    cells.push_back(hole);
    return true;
}

std::vector<TiltWaypoint> SmoothTiltRoute(const LevelGrid& grid, const std::vector<LevelCellRef>& cells,
                                          const std::vector<LevelCellRef>& stops)
{
    std::vector<TiltWaypoint> line;
    if (cells.empty())
        return line;
    // The stops in route order, each matched once along the cells.
    std::vector<bool> isStop(cells.size(), false);
    size_t nextStop = 0;
    // One cell takes at most one stop, and a later stop waits for the earlier ones, so stops must
    // be distinct and in the order the route passes them. A stop on the first cell is matched too.
    for (size_t i = 0; i < cells.size() && nextStop < stops.size(); ++i)
        if (cells[i] == stops[nextStop])
        {
            isStop[i] = true;
            ++nextStop;
        }

    line.push_back({CellCentre(grid, cells.front()), isStop.front()});
    size_t anchor = 0;
    while (anchor + 1 < cells.size())
    {
        // The farthest cell the line reaches straight from the anchor,
        // passing no stop on the way and crossing no change of height.
        size_t reach = anchor + 1;
        const bool canCut = IsOpen(grid, cells[anchor]);
        for (size_t j = anchor + 1; canCut && j < cells.size(); ++j)
        {
            // Ends the run before a hole or a change of height, so the cell at the edge becomes a
            // point and the crossing is made straight from it.
            if (!IsOpen(grid, cells[j]) || HeightOf(grid, cells[j]) != HeightOf(grid, cells[anchor]))
                break;
            if (!StraightLineIsClear(grid, CellCentre(grid, cells[anchor]), CellCentre(grid, cells[j]),
                                     HeightOf(grid, cells[anchor])))
                break;
            reach = j;
            // Ending the run here keeps the stop as a point. On clear level floor, five cells in a
            // row with a stop at index 2 give points at 0, 2 and 4; without the stop, 0 and 4.
            if (isStop[j])
                break;
        }
        line.push_back({CellCentre(grid, cells[reach]), isStop[reach]});
        anchor = reach;
    }
    return line;
}
