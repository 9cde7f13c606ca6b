#pragma once
// What each scene of the game holds, planned from the level grids before
// anything is written: the game objects with their names, tags, layers,
// places, meshes and components. The data builder writes a plan; the
// validator checks it against what the game's scripts look for, and refuses
// a level that breaks their contract, naming the level and the cell.

#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector3.h"
#include "Tools/PlayerDataBaker/GameMeshes.h"
#include "Tools/PlayerDataBaker/LevelGrid.h"
#include "Tools/PlayerDataBaker/LevelRoute.h"

#include <map>
#include <set>
#include <string>
#include <vector>

// The generated meshes (GameMeshes.h).
enum class PlannedMesh
{
    kNone,
    kBox,
    kSphere,
    kPlane,
    kFlag,
    kLevelGeometry, // the object's own quads (PlannedObject::quads)
};

struct PlannedObject
{
    std::string name;
    std::string tag;                                // "" for untagged
    std::string layer;                              // "" for the default layer
    int parent = -1;                                // index of the parent in the plan, -1 at the root
    Vector3f position = Vector3f(0.0f, 0.0f, 0.0f); // local to the parent
    Vector3f eulerDegrees = Vector3f(0.0f, 0.0f, 0.0f);
    Vector3f scale = Vector3f(1.0f, 1.0f, 1.0f);
    int row = -1; // the grid cell the object stands for; -1 for none
    int column = -1;
    PlannedMesh mesh = PlannedMesh::kNone;
    // The look of a drawn object: its material ("Floor0" to "Floor9" by
    // height, "Wall", "Pit", "Goal", "Pickup", "Flag", "Marker", "Ball",
    // "BallGlass",
    // "Decoration0" to "Decoration9" by the height of the floor it lies on;
    // the sides of floors, walls and pits as "<surface> <shade>"); "" when
    // nothing is drawn (LevelSurfaceColor has their colours).
    std::string surface;
    // The renderer draws from the start.
    bool rendererEnabled = true;
    // The static geometry's faces, in world space (mesh kLevelGeometry).
    std::vector<MeshQuad> quads;
    // Component class names besides Transform, in the order they are added
    // ("Camera", "BoxCollider", "Animation", ...); a script as "MonoBehaviour:<class>".
    std::vector<std::string> components;
    bool trigger = false;      // its collider is a trigger
    std::string animationClip; // the clip its Animation plays; "" for none
    // A checkpoint that plays its sound at every entry (the level's "every"
    // line); it carries the every-time checkpoint tag, which its script reads.
    bool checkpointEveryTime = false;
    // A checkpoint's marker (shown once it is reached): its index in the
    // plan, -1 for none.
    int marker = -1;

    bool Has(const std::string& component) const;
};

struct ScenePlan
{
    std::string sceneName;  // the scene's name in the build settings
    std::string sourceName; // the source it came from, for messages ("Levels/3.level")
    std::vector<PlannedObject> objects;
    // Assets of the scene's shared-assets file by name: the flag clip.
    std::set<std::string> clips;
};

ScenePlan PlanStartupScene();
ScenePlan PlanMenuScene();
// The world position of the centre of a cell at height y: cells are
// kLevelCellSize apart, the grid centred on the origin, row 0 at +z and
// column 0 at -x.
Vector3f LevelCellPosition(const LevelGrid& grid, int row, int column, float y);
// A hole's pit: its floor lies this far below the opening, under the hole's
// trigger (which spans 0.5 to 1.5 below it).
constexpr float kLevelPitDepth = 1.5f;
// The name of a pit's floor (the scripts never look it up).
constexpr const char* kLevelPitName = "Pit";
// The catch volume under a level: a hole trigger this thick, reaching this
// far past the grid on each side.
constexpr float kLevelCatchDepth = 2.0f;
constexpr float kLevelCatchMargin = 4.0f;
// Where the floor columns and pits start: a step below the lowest pit floor.
float LevelBaseHeight(const LevelGrid& grid);
// The top of a cell as drawn: a wall's is lower than its collider's.
float LevelDrawnTop(const LevelGrid& grid, int row, int column);
// The height steps a wall is drawn above the highest floor beside it.
constexpr int kLevelWallDrawnSteps = 2;
// Where a wall's own colour starts on its sides: its foot, or lower where it
// is drawn below that (down to the floors beside it).
float LevelDrawnWallFoot(const LevelGrid& grid, int row, int column);
// The level's camera looks down at this pitch (degrees) through its 60
// degree high view on the 3:2 screen, from the place where the grid's cell
// tops (walls included) and a ball on any cell fill the screen's tighter
// side, this fraction of it.
constexpr float kLevelCameraPitch = 76.0f;
constexpr float kLevelCameraFieldOfView = 60.0f;
constexpr float kLevelCameraAspect = 1.5f;
constexpr float kLevelCameraFill = 0.97f;
constexpr float kLevelBallRadius = 0.25f;
Vector3f LevelCameraPosition(const LevelGrid& grid);
// The shades of the side faces of floors, walls and pits, by the way they
// face: towards the camera (-z), away from it, -x, +x.
constexpr const char* kLevelShadeFront = "Front";
constexpr const char* kLevelShadeBack = "Back";
constexpr const char* kLevelShadeLeft = "Left";
constexpr const char* kLevelShadeRight = "Right";
// The level's static geometry (floors, walls, pits) as the camera can see
// it: each cell's top, and of its sides only what rises above the
// neighbour's top (or the base at the grid's edge and beside void cells);
// no bottoms and no faces shared by neighbouring columns. A side below a
// hole's opening is the pit's wall (surface "Pit"), and a pit open towards a
// lower neighbour gets its wall up to the opening, facing in. With an eye,
// faces turned away from it are left out too (the level's camera does not
// move). Grouped by surface, in the order the surfaces first appear.
struct LevelSurfaceQuads
{
    std::string surface;
    std::vector<MeshQuad> quads;
};
std::vector<LevelSurfaceQuads> BuildLevelGeometry(const LevelGrid& grid, const Vector3f* eye = nullptr);
// Whether a quad of the geometry lies on the segment from the eye to a point,
// before the point.
bool LevelGeometryHides(const std::vector<LevelSurfaceQuads>& geometry, const Vector3f& eye,
                        const Vector3f& point);
// The objects that draw it (they have no collider; the floors', walls' and
// pits' colliders stay one a cell), each holding at most this many quads.
constexpr const char* kLevelGeometryName = "LevelGeometry";
constexpr size_t kLevelGeometryQuadsPerMesh = 16000;
static_assert(kLevelGeometryQuadsPerMesh <= kMaxQuadsPerMesh,
              "a level geometry mesh must fit 16-bit indices");
// A checkpoint's marker: this prefix and the checkpoint's number.
constexpr const char* kLevelMarkerPrefix = "Marker";
// A decoration's surface: this prefix and the height of its floor.
constexpr const char* kLevelDecorationSurface = "Decoration";
// The floor's surface at a height ("Floor0" .. "Floor9"): higher floors are
// lighter.
std::string LevelFloorSurface(int height);
// The scene named by the decimal text of sceneNumber.
ScenePlan PlanLevelScene(const LevelGrid& grid, int sceneNumber, const std::string& sourceName);

// The tags and layers the data registers (the built-in ones and the table's).
std::set<std::string> KnownTags();
std::set<std::string> KnownLayers();

// Each refusal names the scene and, where one is to blame, the cell:
// "Levels/3.level, cell (row 2, column 5): ...". Empty when the plan keeps
// the scripts' contract.
std::vector<std::string> ValidateScene(const ScenePlan& plan, const std::set<std::string>& tags,
                                       const std::set<std::string>& layers);
// The colour a surface is drawn in (the levels' ambient light shows it
// as it is); white for a surface without one.
ColorRGBAf LevelSurfaceColor(const std::string& surface);
// How lit a face is by its (unit) normal, 0 to 1: 1 facing up, and for the
// sides of walls, floors and pits the light of their shade (front 0.62,
// back 0.45, left 0.74, right 0.52); a face turned between them mixes
// theirs by the squares of its normal's parts.
float LevelFaceLight(const Vector3f& normal);
// The flag's pole, and the colours of the flag mesh: the pole's and the
// cloth's ("Flag"), each face lit by LevelFaceLight.
constexpr const char* kLevelFlagPoleSurface = "FlagPole";
FlagColours LevelFlagColours();
// The flag's foot stands this far (in cells) in front of its cell's centre.
constexpr float kLevelFlagFootOffset = 0.38f;
// The ball that rolls and the one that does not (style 2): each shows its
// pattern under the light that makes it look like the style's picture
// (kLevelBallLightImage, looked up by the way its surface faces the camera).
constexpr const char* kLevelBallSurface = "Ball";
constexpr const char* kLevelBallLightImage = "Balls/light";
constexpr const char* kLevelBallGlassSurface = "BallGlass";
// The resource image (Game/Resources/<path>.png) a surface's material
// shows, or null for a plain colour.
const char* LevelSurfaceImage(const std::string& surface);
// The resource image a material the scripts load (its path, any case)
// shows, or null.
const char* ResourceMaterialImage(const std::string& path);

// A level-order entry whose scene is not among the scenes.
std::vector<std::string> ValidateLevelOrder(const std::vector<LevelOrderEntry>& order,
                                            const std::set<int>& sceneNumbers);
// The resources the scripts load (the table's, prefixed ones with and
// without the HD prefix) against what the data holds: path (lower case) ->
// class name. Resources of a class not among availableClasses (the engine
// does not have it yet) are skipped and named in leftOut.
std::vector<std::string> ValidateResources(const std::multimap<std::string, std::string>& baked,
                                           const std::set<std::string>& availableClasses,
                                           std::vector<std::string>* leftOut);

// A line of the literal table (Game/GameLiterals.h): its kind ("Scene",
// "Object", "Tag", "Layer", "Animation", "PrefKey", "Text"), the constant's
// name and the value.
struct GameLiteralEntry
{
    const char* kind;
    const char* name;
    const char* value;
};
const std::vector<GameLiteralEntry>& GameLiterals();

// A resource the scripts load, from the literal table.
struct GameResource
{
    const char* name;
    const char* path;
    const char* className;
    bool prefixed;
};
const std::vector<GameResource>& GameResources();
// The paths a resource is stored under: the path, and for a prefixed one
// also the HD prefix followed by the path; in lower case, as stored.
std::vector<std::string> ResourcePaths(const GameResource& resource);
