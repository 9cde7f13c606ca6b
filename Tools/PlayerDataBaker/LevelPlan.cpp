#include "Tools/PlayerDataBaker/LevelPlan.h"

#include "Game/GameLiterals.h"
#include "Runtime/Utilities/Word.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
namespace Literal = GameLiteral;

// The length of the checkpoint prefix the checkpoint script cuts from its own
// name to find its number.
constexpr size_t kCheckpointNumberOffset = 10;

std::string CellText(const ScenePlan& plan, const PlannedObject& object)
{
    if (object.row < 0)
        return plan.sourceName + ", object \"" + object.name + "\": ";
    return plan.sourceName + ", cell (row " + std::to_string(object.row + 1) + ", column " +
           std::to_string(object.column + 1) + "): ";
}

PlannedObject MainCamera(const Vector3f& position, const Vector3f& euler)
{
    PlannedObject camera;
    camera.name = Literal::MainCamera;
    camera.tag = "MainCamera";
    camera.position = position;
    camera.eulerDegrees = euler;
    camera.components = {"Camera", "AudioListener"};
    return camera;
}

bool StartsWith(const std::string& s, const std::string& prefix)
{
    return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}
} // namespace

bool PlannedObject::Has(const std::string& component) const
{
    return std::find(components.begin(), components.end(), component) != components.end();
}

// A scene of a camera and the script on it.
ScenePlan PlanScriptScene(const char* sceneName, const char* script)
{
    ScenePlan plan;
    plan.sceneName = sceneName;
    plan.sourceName = plan.sceneName;
    PlannedObject camera = MainCamera(Vector3f(0.0f, 1.0f, -10.0f), Vector3f(0.0f, 0.0f, 0.0f));
    camera.components.push_back(std::string("MonoBehaviour:") + script);
    plan.objects.push_back(camera);
    return plan;
}

ScenePlan PlanStartupScene()
{
    return PlanScriptScene(Literal::StartupScene, "StartupLoader");
}

ScenePlan PlanMenuScene()
{
    ScenePlan plan = PlanScriptScene(Literal::MenuScene, "MainMenu");
    // The menu plays its click through the script's own object.
    plan.objects.front().components.push_back("AudioSource");
    return plan;
}

Vector3f LevelCellPosition(const LevelGrid& grid, int row, int column, float y)
{
    // Cell (r, c) is centred at x = c, z = -r (row 0 is the far side), the
    // grid centred on the origin.
    const float originX = -0.5f * static_cast<float>(grid.columns - 1) * kLevelCellSize;
    const float originZ = 0.5f * static_cast<float>(grid.rows - 1) * kLevelCellSize;
    return Vector3f(originX + static_cast<float>(column) * kLevelCellSize, y,
                    originZ - static_cast<float>(row) * kLevelCellSize);
}

float LevelBaseHeight(const LevelGrid& grid)
{
    int lowest = 0;
    bool any = false;
    for (const LevelGridCell& cell : grid.cells)
        if (cell.kind != LevelCell::kVoid && (!any || cell.height < lowest))
        {
            lowest = cell.height;
            any = true;
        }
    return static_cast<float>(lowest) * kLevelHeightStep - kLevelPitDepth - kLevelHeightStep;
}

namespace
{
// The height of a cell's solid top: a wall's top, a pit's floor, a floor.
float LevelSolidTop(const LevelGridCell& cell)
{
    const float floorTop = static_cast<float>(cell.height) * kLevelHeightStep;
    if (cell.kind == LevelCell::kWall)
        return floorTop + static_cast<float>(kLevelWallSteps) * kLevelHeightStep;
    if (cell.kind == LevelCell::kHole)
        return floorTop - kLevelPitDepth;
    return floorTop;
}
} // namespace

float LevelDrawnTop(const LevelGrid& grid, int row, int column)
{
    const LevelGridCell& cell = grid.At(row, column);
    const float top = LevelSolidTop(cell);
    if (cell.kind != LevelCell::kWall)
        return top;
    // A wall is drawn lower than its collider, so that it hides no floor
    // behind it from the camera; it still stands above every floor beside it
    // and keeps its full height where a floor beside it reaches that high. A
    // wall with no floor beside it (inside a block of walls) stands a little
    // above its own foot.
    float beside = -1.0f;
    for (const auto& [dr, dc] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}})
    {
        const int r = row + dr, c = column + dc;
        if (r < 0 || c < 0 || r >= grid.rows || c >= grid.columns)
            continue;
        const LevelGridCell& next = grid.At(r, c);
        if (next.kind != LevelCell::kVoid && next.kind != LevelCell::kWall && next.kind != LevelCell::kHole)
            beside = std::max(beside, static_cast<float>(next.height) * kLevelHeightStep);
    }
    if (beside < 0.0f)
        beside = static_cast<float>(cell.height) * kLevelHeightStep;
    return std::min(top, beside + static_cast<float>(kLevelWallDrawnSteps) * kLevelHeightStep);
}

float LevelDrawnWallFoot(const LevelGrid& grid, int row, int column)
{
    return std::min(static_cast<float>(grid.At(row, column).height) * kLevelHeightStep,
                    LevelDrawnTop(grid, row, column) -
                        static_cast<float>(kLevelWallDrawnSteps) * kLevelHeightStep);
}

Vector3f LevelCameraPosition(const LevelGrid& grid)
{
    // The camera's axes at its pitch: right is +x, forward looks down.
    const float pitch = kLevelCameraPitch * 0.0174532925f;
    const Vector3f forward(0.0f, -std::sin(pitch), std::cos(pitch));
    const Vector3f up(0.0f, std::cos(pitch), std::sin(pitch));
    const float tanHigh = std::tan(0.5f * kLevelCameraFieldOfView * 0.0174532925f) * kLevelCameraFill;
    const float tanWide = tanHigh * kLevelCameraAspect;
    // What must be on the screen: the corners of every cell's top and a
    // ball's height above the cells it may rest on. For each screen edge the
    // camera's place along it is bound by the point nearest that edge; it
    // backs off along the view until the tighter pair of edges holds them.
    float high = -1e9f, low = 1e9f, right = -1e9f, left = 1e9f;
    auto fit = [&](const Vector3f& p)
    {
        const float y = Dot(p, up), z = Dot(p, forward);
        high = std::max(high, y - tanHigh * z);
        low = std::min(low, y + tanHigh * z);
        right = std::max(right, p.x - tanWide * z);
        left = std::min(left, p.x + tanWide * z);
    };
    bool any = false;
    for (int r = 0; r < grid.rows; ++r)
        for (int c = 0; c < grid.columns; ++c)
        {
            const LevelGridCell& cell = grid.At(r, c);
            if (cell.kind == LevelCell::kVoid)
                continue;
            any = true;
            const float top = cell.kind == LevelCell::kHole
                                  ? static_cast<float>(cell.height) * kLevelHeightStep
                                  : LevelDrawnTop(grid, r, c);
            for (const float dx : {-0.5f, 0.5f})
                for (const float dz : {-0.5f, 0.5f})
                    fit(LevelCellPosition(grid, r, c, top) +
                        Vector3f(dx * kLevelCellSize, 0.0f, dz * kLevelCellSize));
            if (cell.kind != LevelCell::kWall && cell.kind != LevelCell::kHole)
                fit(LevelCellPosition(grid, r, c, top + 2.0f * kLevelBallRadius));
        }
    if (!any)
        return Vector3f(0.0f, 10.0f, -3.0f);
    const float back = std::min((low - high) / (2.0f * tanHigh), (left - right) / (2.0f * tanWide));
    return Vector3f(0.5f * (left + right), 0.0f, 0.0f) + up * (0.5f * (low + high)) + forward * back;
}

std::string LevelFloorSurface(int height)
{
    return "Floor" + std::to_string(height);
}

namespace
{
// The four sides of a cell: the step to the neighbour, the way the face
// looks and its shade.
struct LevelSide
{
    int dr;
    int dc;
    Vector3f normal;
    const char* shade;
};
const LevelSide kLevelSides[] = {
    {1, 0, Vector3f(0.0f, 0.0f, -1.0f), kLevelShadeFront},
    {-1, 0, Vector3f(0.0f, 0.0f, 1.0f), kLevelShadeBack},
    {0, -1, Vector3f(-1.0f, 0.0f, 0.0f), kLevelShadeLeft},
    {0, 1, Vector3f(1.0f, 0.0f, 0.0f), kLevelShadeRight},
};

std::string ShadedSurface(const std::string& surface, const char* shade)
{
    return surface + " " + shade;
}

// Faces by surface, in the order the surfaces first appear.
class LevelFaceSet
{
public:
    // Faces turned away from this place are left out.
    explicit LevelFaceSet(const Vector3f* eye) : m_Eye(eye) {}

    void Add(const std::string& surface, const MeshQuad& quad)
    {
        if (m_Eye != nullptr && Dot(quad.normal, *m_Eye - quad.origin) <= 0.0f)
            return;
        auto [it, inserted] = m_Index.emplace(surface, m_Surfaces.size());
        if (inserted)
            m_Surfaces.push_back({surface, {}});
        m_Surfaces[it->second].quads.push_back(quad);
    }

    // An upright face on the edge of a cell (centre at floor level) on the
    // side the normal points to, from y0 up to y1.
    void Side(const std::string& surface, const Vector3f& centre, const Vector3f& normal, float y0, float y1)
    {
        if (y1 <= y0)
            return;
        const Vector3f along = Cross(Vector3f(0.0f, 1.0f, 0.0f), normal) * kLevelCellSize;
        const Vector3f edge = centre + normal * (0.5f * kLevelCellSize) - along * 0.5f;
        Add(surface, MeshQuad{Vector3f(edge.x, y0, edge.z), along, Vector3f(0.0f, y1 - y0, 0.0f), normal});
    }

    std::vector<LevelSurfaceQuads> Take() { return std::move(m_Surfaces); }

private:
    const Vector3f* m_Eye;
    std::map<std::string, size_t> m_Index;
    std::vector<LevelSurfaceQuads> m_Surfaces;
};
} // namespace

std::vector<LevelSurfaceQuads> BuildLevelGeometry(const LevelGrid& grid, const Vector3f* eye)
{
    const float base = LevelBaseHeight(grid);
    LevelFaceSet faces(eye);
    auto solid = [&](int r, int c) -> const LevelGridCell*
    {
        if (r < 0 || c < 0 || r >= grid.rows || c >= grid.columns || grid.At(r, c).kind == LevelCell::kVoid)
            return nullptr;
        return &grid.At(r, c);
    };
    for (int r = 0; r < grid.rows; ++r)
        for (int c = 0; c < grid.columns; ++c)
        {
            const LevelGridCell* cell = solid(r, c);
            if (cell == nullptr)
                continue;
            const float floorTop = static_cast<float>(cell->height) * kLevelHeightStep;
            const float top = LevelDrawnTop(grid, r, c);
            const bool hole = cell->kind == LevelCell::kHole;
            const bool wall = cell->kind == LevelCell::kWall;
            const std::string own = hole ? "Pit" : wall ? "Wall" : LevelFloorSurface(cell->height);
            const std::string column = hole ? "Pit" : LevelFloorSurface(cell->height);
            const float wallFoot = wall ? LevelDrawnWallFoot(grid, r, c) : top;
            const Vector3f centre = LevelCellPosition(grid, r, c, 0.0f);
            faces.Add(own, MeshQuad{Vector3f(centre.x - 0.5f * kLevelCellSize, top,
                                             centre.z - 0.5f * kLevelCellSize),
                                    Vector3f(0.0f, 0.0f, kLevelCellSize),
                                    Vector3f(kLevelCellSize, 0.0f, 0.0f), Vector3f(0.0f, 1.0f, 0.0f)});
            for (const LevelSide& side : kLevelSides)
            {
                const LevelGridCell* next = solid(r + side.dr, c + side.dc);
                const float nextTop = next != nullptr ? LevelDrawnTop(grid, r + side.dr, c + side.dc) : base;
                // Only what rises above the neighbour shows: below a hole's
                // opening it is the pit's wall, above the floor a wall's side.
                const float opening = next != nullptr && next->kind == LevelCell::kHole
                                          ? static_cast<float>(next->height) * kLevelHeightStep
                                          : nextTop;
                faces.Side(ShadedSurface("Pit", side.shade), centre, side.normal, nextTop,
                           std::min(opening, top));
                faces.Side(ShadedSurface(column, side.shade), centre, side.normal, std::max(nextTop, opening),
                           std::min(wallFoot, top));
                if (wall)
                    faces.Side(ShadedSurface("Wall", side.shade), centre, side.normal,
                               std::max({nextTop, opening, wallFoot}), top);
                // A pit open towards a lower neighbour keeps its wall up to
                // the opening, seen from inside.
                if (hole && nextTop < floorTop)
                {
                    const LevelSide* across = &side;
                    for (const LevelSide& other : kLevelSides)
                        if (other.dr == -side.dr && other.dc == -side.dc)
                            across = &other;
                    const Vector3f beside = centre + side.normal * kLevelCellSize;
                    faces.Side(ShadedSurface("Pit", across->shade), beside, across->normal,
                               std::max(nextTop, top), floorTop);
                }
            }
        }
    return faces.Take();
}

bool LevelGeometryHides(const std::vector<LevelSurfaceQuads>& geometry, const Vector3f& eye,
                        const Vector3f& point)
{
    const Vector3f way = point - eye;
    for (const LevelSurfaceQuads& surface : geometry)
        for (const MeshQuad& quad : surface.quads)
        {
            const Vector3f n = Cross(quad.u, quad.v);
            const float facing = Dot(way, n);
            if (std::fabs(facing) < 1e-9f)
                continue;
            const float t = Dot(quad.origin - eye, n) / facing;
            if (t <= 0.0f || t >= 1.0f - 1e-4f)
                continue;
            const Vector3f q = eye + way * t - quad.origin;
            const float u = Dot(q, quad.u) / Dot(quad.u, quad.u);
            const float v = Dot(q, quad.v) / Dot(quad.v, quad.v);
            if (u >= 0.0f && u <= 1.0f && v >= 0.0f && v <= 1.0f)
                return true;
        }
    return false;
}

namespace
{
// Places a level scene's objects cell by cell.
class LevelScenePlanner
{
public:
    LevelScenePlanner(const LevelGrid& grid, ScenePlan& plan)
        : m_Grid(grid), m_Plan(plan), m_Base(LevelBaseHeight(grid))
    {
    }

    void Cell(int r, int c);
    void StaticGeometry();
    void CatchVolume();

private:
    PlannedObject Place(const std::string& name, int r, int c, float y) const
    {
        PlannedObject object;
        object.name = name;
        object.row = r;
        object.column = c;
        object.position = LevelCellPosition(m_Grid, r, c, y);
        return object;
    }
    // A collider of the ground layer from bottom to top filling the cell;
    // the level's static geometry draws it.
    PlannedObject Solid(const std::string& name, int r, int c, float bottom, float top) const
    {
        PlannedObject solid = Place(name, r, c, 0.5f * (bottom + top));
        solid.layer = GameLiteral::GroundLayer;
        solid.scale = Vector3f(kLevelCellSize, top - bottom, kLevelCellSize);
        solid.components = {"BoxCollider"};
        return solid;
    }
    int Add(PlannedObject object)
    {
        m_Plan.objects.push_back(std::move(object));
        return static_cast<int>(m_Plan.objects.size()) - 1;
    }

    void Wall(int r, int c, float floorTop);
    void Hole(int r, int c, float floorTop);
    void Pickup(int r, int c, float floorTop);
    void Goal(int r, int c, float floorTop);
    void Decoration(int r, int c, const LevelGridCell& cell);
    void Checkpoint(int r, int c, const LevelGridCell& cell);
    void Ball(int r, int c, float floorTop);

    const LevelGrid& m_Grid;
    ScenePlan& m_Plan;
    const float m_Base; // every floor is a solid column down to here
};

void LevelScenePlanner::Cell(int r, int c)
{
    const LevelGridCell& cell = m_Grid.At(r, c);
    const float floorTop = static_cast<float>(cell.height) * kLevelHeightStep;
    // Every floor is a solid column down to the level's base, so no drop
    // leaves open space under a higher floor.
    if (cell.kind != LevelCell::kHole)
        Add(Solid(Literal::Floor, r, c, m_Base, floorTop));
    switch (cell.kind)
    {
    case LevelCell::kWall:
        Wall(r, c, floorTop);
        break;
    case LevelCell::kHole:
        Hole(r, c, floorTop);
        break;
    case LevelCell::kPickup:
        Pickup(r, c, floorTop);
        break;
    case LevelCell::kGoal:
        Goal(r, c, floorTop);
        break;
    case LevelCell::kDecoration:
        Decoration(r, c, cell);
        break;
    case LevelCell::kCheckpoint:
        Checkpoint(r, c, cell);
        break;
    case LevelCell::kStart:
        Ball(r, c, floorTop);
        break;
    default:
        break;
    }
}

void LevelScenePlanner::Wall(int r, int c, float floorTop)
{
    PlannedObject wall = Solid(Literal::Wall, r, c, floorTop, floorTop + kLevelCellSize);
    wall.tag = Literal::WallTag;
    Add(wall);
}

void LevelScenePlanner::Hole(int r, int c, float floorTop)
{
    // A trigger one cell below the opening: the ball drops into it.
    PlannedObject hole = Place(Literal::Hole, r, c, floorTop - kLevelCellSize);
    hole.scale = Vector3f(kLevelCellSize, kLevelCellSize, kLevelCellSize);
    hole.components = {"BoxCollider"};
    hole.trigger = true;
    Add(hole);
    // The pit's floor under the trigger, far enough below the ball that the
    // ground ray brings in the strong gravity.
    Add(Solid(kLevelPitName, r, c, m_Base, floorTop - kLevelPitDepth));
}

void LevelScenePlanner::Pickup(int r, int c, float floorTop)
{
    PlannedObject pickup = Place(Literal::Pickup, r, c, floorTop + 0.3f);
    pickup.tag = Literal::PickupTag;
    pickup.mesh = PlannedMesh::kSphere;
    pickup.surface = "Pickup";
    pickup.scale = Vector3f(0.3f, 0.3f, 0.3f);
    pickup.components = {"MeshFilter", "MeshRenderer", "SphereCollider"};
    pickup.trigger = true;
    Add(pickup);
}

void LevelScenePlanner::Goal(int r, int c, float floorTop)
{
    PlannedObject goal = Place(Literal::Goal, r, c, floorTop + 0.1f);
    goal.mesh = PlannedMesh::kPlane;
    goal.surface = "Goal";
    goal.scale = Vector3f(0.8f, 0.2f, 0.8f);
    goal.components = {"MeshFilter", "MeshRenderer", "BoxCollider"};
    Add(goal);
}

void LevelScenePlanner::Decoration(int r, int c, const LevelGridCell& cell)
{
    // A pattern inlaid in the floor, in the floor's own colour: the ball
    // rolls over it and nothing happens.
    PlannedObject decoration =
        Place(Literal::Decoration, r, c, static_cast<float>(cell.height) * kLevelHeightStep + 0.005f);
    decoration.mesh = PlannedMesh::kPlane;
    decoration.surface = kLevelDecorationSurface + std::to_string(cell.height);
    decoration.scale = Vector3f(kLevelCellSize, 1.0f, kLevelCellSize);
    decoration.components = {"MeshFilter", "MeshRenderer", "MonoBehaviour:TextureSheetAnimator"};
    Add(decoration);
}

void LevelScenePlanner::Checkpoint(int r, int c, const LevelGridCell& cell)
{
    const float floorTop = static_cast<float>(cell.height) * kLevelHeightStep;
    const std::string number = std::to_string(cell.checkpointNumber);
    // Shown once the checkpoint holds: a lit pad under the flag.
    PlannedObject marker = Place(kLevelMarkerPrefix + number, r, c, floorTop + 0.01f);
    marker.mesh = PlannedMesh::kPlane;
    marker.surface = "Marker";
    marker.scale = Vector3f(0.9f * kLevelCellSize, 1.0f, 0.9f * kLevelCellSize);
    marker.components = {"MeshFilter", "MeshRenderer"};
    marker.rendererEnabled = false;
    const int markerIndex = Add(marker);

    PlannedObject checkpoint = Place(std::string(Literal::CheckpointPrefix) + number, r, c, floorTop + 0.5f);
    checkpoint.scale = Vector3f(kLevelCellSize, kLevelCellSize, kLevelCellSize);
    checkpoint.components = {"BoxCollider", "MonoBehaviour:Checkpoint"};
    checkpoint.trigger = true;
    checkpoint.checkpointEveryTime = cell.playEveryTime;
    checkpoint.marker = markerIndex;
    if (cell.playEveryTime)
        checkpoint.tag = Literal::EveryTimeCheckpointTag;
    Add(checkpoint);

    // The flag's foot near the cell's front edge: its pole leans back over
    // the cell.
    PlannedObject flag = Place(std::string(Literal::FlagPrefix) + number, r, c, floorTop);
    flag.position.z -= kLevelFlagFootOffset * kLevelCellSize;
    flag.mesh = PlannedMesh::kFlag;
    flag.surface = "Flag";
    flag.components = {"MeshFilter", "MeshRenderer", "Animation"};
    flag.animationClip = Literal::FlagAnimation;
    Add(flag);
    m_Plan.clips.insert(Literal::FlagAnimation);
}

void LevelScenePlanner::Ball(int r, int c, float floorTop)
{
    PlannedObject ball = Place(Literal::Ball, r, c, floorTop + kLevelBallRadius);
    ball.tag = Literal::BallTag;
    ball.components = {"Rigidbody", "SphereCollider", "AudioSource", "MonoBehaviour:BallController"};
    const int ballIndex = Add(ball);
    // The rolling visual (its texture or material set by the script for the
    // style), the glass ball that does not roll, and two holders the scripts
    // show and hide that draw nothing of their own. Both balls' materials lay
    // the light over their pattern (LevelSurfaceImage, kLevelBallLightImage).
    const std::pair<const char*, const char*> parts[] = {{Literal::BallVisual, kLevelBallSurface},
                                                         {Literal::AltBallVisual, kLevelBallGlassSurface},
                                                         {Literal::BallAccessory, ""},
                                                         {Literal::Style3Accessory, ""}};
    for (const auto& [name, surface] : parts)
    {
        PlannedObject part;
        part.name = name;
        part.parent = ballIndex;
        part.row = r;
        part.column = c;
        part.surface = surface;
        if (part.surface.empty())
        {
            Add(part);
            continue;
        }
        part.mesh = PlannedMesh::kSphere;
        const float diameter = 2.0f * kLevelBallRadius;
        part.scale = Vector3f(diameter, diameter, diameter);
        part.components = {"MeshFilter", "MeshRenderer"};
        Add(part);
    }
}

void LevelScenePlanner::StaticGeometry()
{
    // One drawn object for each surface of the floors, walls and pits (more
    // when one mesh would not hold them all).
    // The level's camera stays where it is: what it sees from the back is
    // never drawn.
    const Vector3f eye = LevelCameraPosition(m_Grid);
    for (LevelSurfaceQuads& surface : BuildLevelGeometry(m_Grid, &eye))
        for (size_t first = 0; first < surface.quads.size(); first += kLevelGeometryQuadsPerMesh)
        {
            PlannedObject geometry;
            geometry.name = kLevelGeometryName;
            geometry.mesh = PlannedMesh::kLevelGeometry;
            geometry.surface = surface.surface;
            const size_t last = std::min(surface.quads.size(), first + kLevelGeometryQuadsPerMesh);
            geometry.quads.assign(surface.quads.begin() + static_cast<std::ptrdiff_t>(first),
                                  surface.quads.begin() + static_cast<std::ptrdiff_t>(last));
            geometry.components = {"MeshFilter", "MeshRenderer"};
            Add(std::move(geometry));
        }
}

void LevelScenePlanner::CatchVolume()
{
    // Below the base a catch volume counts as a hole for a ball that leaves
    // the level anyway.
    PlannedObject catchVolume;
    catchVolume.name = Literal::Hole;
    catchVolume.position = Vector3f(0.0f, m_Base - kLevelCatchDepth, 0.0f);
    catchVolume.scale = Vector3f(
        static_cast<float>(m_Grid.columns) * kLevelCellSize + 2.0f * kLevelCatchMargin, kLevelCatchDepth,
        static_cast<float>(m_Grid.rows) * kLevelCellSize + 2.0f * kLevelCatchMargin);
    catchVolume.components = {"BoxCollider"};
    catchVolume.trigger = true;
    Add(catchVolume);
}
} // namespace

ScenePlan PlanLevelScene(const LevelGrid& grid, int sceneNumber, const std::string& sourceName)
{
    ScenePlan plan;
    plan.sceneName = std::to_string(sceneNumber);
    plan.sourceName = sourceName;
    plan.objects.push_back(MainCamera(LevelCameraPosition(grid), Vector3f(kLevelCameraPitch, 0.0f, 0.0f)));

    PlannedObject sound;
    sound.name = Literal::CheckpointSound;
    sound.components = {"AudioSource"};
    plan.objects.push_back(sound);

    LevelScenePlanner planner(grid, plan);
    for (int r = 0; r < grid.rows; ++r)
        for (int c = 0; c < grid.columns; ++c)
            if (grid.At(r, c).kind != LevelCell::kVoid)
                planner.Cell(r, c);
    planner.StaticGeometry();
    planner.CatchVolume();
    return plan;
}

float LevelFaceLight(const Vector3f& normal)
{
    // Lit from above, a little from the left and from the camera's side:
    // the light of each way a face may turn (up or down, -x or +x, -z or
    // +z), weighted by how far it turns that way.
    const Vector3f& n = normal;
    return n.x * n.x * (n.x < 0.0f ? 0.74f : 0.52f) + n.y * n.y * (n.y < 0.0f ? 0.4f : 1.0f) +
           n.z * n.z * (n.z < 0.0f ? 0.62f : 0.45f);
}

FlagColours LevelFlagColours()
{
    return {LevelSurfaceColor(kLevelFlagPoleSurface), LevelSurfaceColor("Flag"), &LevelFaceLight};
}

ColorRGBAf LevelSurfaceColor(const std::string& surface)
{
    // A side face: its surface's colour, darker by the way it faces.
    const size_t space = surface.find(' ');
    if (space != std::string::npos)
    {
        const std::string shade = surface.substr(space + 1);
        for (const LevelSide& side : kLevelSides)
            if (shade == side.shade)
            {
                const ColorRGBAf lit = LevelSurfaceColor(surface.substr(0, space));
                const float light = LevelFaceLight(side.normal);
                return ColorRGBAf(lit.r * light, lit.g * light, lit.b * light, lit.a);
            }
        return ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f);
    }
    static const std::map<std::string, ColorRGBAf> kColors = {
        {"Wall", ColorRGBAf(0.46f, 0.5f, 0.62f, 1.0f)},
        {"Pit", ColorRGBAf(0.06f, 0.05f, 0.05f, 1.0f)},
        {"Goal", ColorRGBAf(0.2f, 0.8f, 0.3f, 1.0f)},
        {"Pickup", ColorRGBAf(1.0f, 0.85f, 0.1f, 1.0f)},
        {"Flag", ColorRGBAf(0.9f, 0.15f, 0.1f, 1.0f)},
        {"Marker", ColorRGBAf(0.25f, 0.75f, 1.0f, 1.0f)},
        {kLevelFlagPoleSurface, ColorRGBAf(0.95f, 0.92f, 0.84f, 1.0f)}};
    const auto color = kColors.find(surface);
    if (color != kColors.end())
        return color->second;
    // A floor, and a decoration inlaid in a floor (its sheet darkens it).
    for (const std::string floor : {"Floor", kLevelDecorationSurface})
        if (StartsWith(surface, floor) && surface.size() == floor.size() + 1 && surface.back() >= '0' &&
            surface.back() <= '9')
        {
            // Sand, lighter with every step up.
            const float light = 0.85f + 0.05f * static_cast<float>(surface.back() - '0');
            return ColorRGBAf(std::min(0.62f * light, 1.0f), std::min(0.52f * light, 1.0f),
                              std::min(0.4f * light, 1.0f), 1.0f);
        }
    return ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f);
}

const char* LevelSurfaceImage(const std::string& surface)
{
    if (surface == kLevelBallGlassSurface)
        return "Balls/glass";
    return nullptr;
}

const char* ResourceMaterialImage(const std::string& path)
{
    // The stone ball's material (style 3): it rolls the stone's pattern.
    for (const GameResource& resource : GameResources())
        if (std::string(resource.name) == "Style3Material" &&
            ToLowerString(resource.path) == ToLowerString(path))
            return "Balls/ball3";
    return nullptr;
}

std::set<std::string> KnownTags()
{
    std::set<std::string> tags = {"Untagged",   "Respawn", "Finish",        "EditorOnly",
                                  "MainCamera", "Player",  "GameController"};
    for (const GameLiteralEntry& literal : GameLiterals())
        if (std::string(literal.kind) == "Tag")
            tags.insert(literal.value);
    return tags;
}

std::set<std::string> KnownLayers()
{
    std::set<std::string> layers = {"Default", "TransparentFX", "Ignore Raycast", "Water"};
    for (const GameLiteralEntry& literal : GameLiterals())
        if (std::string(literal.kind) == "Layer")
            layers.insert(literal.value);
    return layers;
}

std::vector<std::string> ValidateScene(const ScenePlan& plan, const std::set<std::string>& tags,
                                       const std::set<std::string>& layers)
{
    std::vector<std::string> refusals;
    // Names the scripts find with GameObject.Find: each must be unique.
    const std::set<std::string> foundByName = {Literal::MainCamera,     Literal::Ball,
                                               Literal::BallVisual,     Literal::AltBallVisual,
                                               Literal::BallAccessory,  Literal::Style3Accessory,
                                               Literal::CheckpointSound};
    std::map<std::string, const PlannedObject*> unique;
    const std::string checkpointPrefix = Literal::CheckpointPrefix;
    const std::string flagPrefix = Literal::FlagPrefix;
    for (const PlannedObject& object : plan.objects)
    {
        const std::string where = CellText(plan, object);
        if (!object.tag.empty() && tags.count(object.tag) == 0)
            refusals.push_back(where + "the tag \"" + object.tag + "\" is not registered");
        if (!object.layer.empty() && layers.count(object.layer) == 0)
            refusals.push_back(where + "the layer \"" + object.layer + "\" is not registered");

        const bool checkpoint = object.Has("MonoBehaviour:Checkpoint");
        const bool flag =
            StartsWith(object.name, flagPrefix) && !checkpoint && object.mesh == PlannedMesh::kFlag;
        if (foundByName.count(object.name) != 0 || checkpoint || flag)
        {
            auto [it, inserted] = unique.emplace(object.name, &object);
            if (!inserted)
                refusals.push_back(where + "the name \"" + object.name + "\" is used twice (also at " +
                                   CellText(plan, *it->second) + "names are found by the scripts)");
        }
        if (!checkpoint)
            continue;
        if (object.name.size() < kCheckpointNumberOffset)
        {
            refusals.push_back(where + "the checkpoint name \"" + object.name + "\" is shorter than " +
                               std::to_string(kCheckpointNumberOffset) + " characters");
            continue;
        }
        const std::string number = object.name.substr(kCheckpointNumberOffset);
        if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos)
        {
            refusals.push_back(where + "the checkpoint name \"" + object.name +
                               "\" does not end in its number");
            continue;
        }
        const std::string flagName = flagPrefix + number;
        const auto flagObject = std::find_if(plan.objects.begin(), plan.objects.end(),
                                             [&](const PlannedObject& o) { return o.name == flagName; });
        if (flagObject == plan.objects.end())
            refusals.push_back(where + "the checkpoint has no flag \"" + flagName + "\"");
        else if (!flagObject->Has("Animation") || flagObject->animationClip != Literal::FlagAnimation)
            refusals.push_back(where + "the flag \"" + flagName + "\" has no animation playing \"" +
                               Literal::FlagAnimation + "\"");
        else if (plan.clips.count(flagObject->animationClip) == 0)
            refusals.push_back(where + "the flag's clip \"" + flagObject->animationClip +
                               "\" is not in the level");
    }
    for (const char* required : {Literal::MainCamera})
        if (unique.count(required) == 0)
            refusals.push_back(plan.sourceName + ": no object \"" + required + "\"");
    return refusals;
}

std::vector<std::string> ValidateLevelOrder(const std::vector<LevelOrderEntry>& order,
                                            const std::set<int>& sceneNumbers)
{
    std::vector<std::string> refusals;
    for (size_t i = 0; i < order.size(); ++i)
        if (sceneNumbers.count(order[i].sceneNumber) == 0)
            refusals.push_back("level order, entry " + std::to_string(i + 1) + ": no scene \"" +
                               std::to_string(order[i].sceneNumber) + "\"");
    return refusals;
}

const std::vector<GameLiteralEntry>& GameLiterals()
{
    static const std::vector<GameLiteralEntry> s_Literals = {
#define QUELT_LITERAL_ENTRY(kind, name, value) {#kind, #name, value},
        QUELT_GAME_STRINGS(QUELT_LITERAL_ENTRY)
#undef QUELT_LITERAL_ENTRY
    };
    return s_Literals;
}

const std::vector<GameResource>& GameResources()
{
    static const std::vector<GameResource> s_Resources = {
#define QUELT_RESOURCE_ENTRY(name, path, className, prefixed) {#name, path, #className, prefixed},
        QUELT_GAME_RESOURCES(QUELT_RESOURCE_ENTRY)
#undef QUELT_RESOURCE_ENTRY
    };
    return s_Resources;
}

std::vector<std::string> ResourcePaths(const GameResource& resource)
{
    // The build stores the names in lower case; the scripts' lookups lower-case theirs.
    std::vector<std::string> paths = {ToLowerString(resource.path)};
    if (resource.prefixed)
        paths.push_back(ToLowerString(std::string(Literal::HDPrefix) + resource.path));
    return paths;
}

std::vector<std::string> ValidateResources(const std::multimap<std::string, std::string>& baked,
                                           const std::set<std::string>& availableClasses,
                                           std::vector<std::string>* leftOut)
{
    std::vector<std::string> refusals;
    for (const GameResource& resource : GameResources())
    {
        if (availableClasses.count(resource.className) == 0)
        {
            if (leftOut != nullptr)
                leftOut->push_back(std::string(resource.path) + " (" + resource.className + ")");
            continue;
        }
        for (const std::string& path : ResourcePaths(resource))
        {
            const auto range = baked.equal_range(path);
            if (range.first == range.second)
                refusals.push_back("resource \"" + path + "\": missing (the scripts load it as " +
                                   resource.className + ")");
            else if (std::none_of(range.first, range.second,
                                  [&](const auto& entry) { return entry.second == resource.className; }))
                refusals.push_back("resource \"" + path + "\": a " + range.first->second +
                                   ", the scripts cast it to " + resource.className);
        }
    }
    return refusals;
}
