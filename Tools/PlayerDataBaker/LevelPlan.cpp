#include "Tools/PlayerDataBaker/LevelPlan.h"

#include "Game/GameLiterals.h"
#include "Runtime/Utilities/Word.h"

#include <algorithm>
#include <cmath>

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

Vector3f LevelCameraPosition(const LevelGrid& grid)
{
    // Back from the grid's centre along the view until the whole grid fits
    // the 60 degree high, 3:2 wide view, with a margin.
    const float halfWidth = 0.5f * static_cast<float>(grid.columns) * kLevelCellSize;
    const float halfDepth = 0.5f * static_cast<float>(grid.rows) * kLevelCellSize;
    const float pitch = kLevelCameraPitch * 0.0174532925f;
    const float tanHalfHigh = std::tan(30.0f * 0.0174532925f);
    const float tanHalfWide = tanHalfHigh * 1.5f;
    int highest = 0;
    for (const LevelGridCell& cell : grid.cells)
        highest = std::max(highest, cell.kind == LevelCell::kWall ? cell.height + 4 : cell.height);
    const float top = static_cast<float>(highest) * kLevelHeightStep;
    const float distance =
        kLevelCameraMargin * std::max(halfWidth / tanHalfWide, halfDepth * std::sin(pitch) / tanHalfHigh) +
        top;
    return Vector3f(0.0f, top + distance * std::sin(pitch), -distance * std::cos(pitch));
}

std::string LevelFloorSurface(int height)
{
    return "Floor" + std::to_string(height);
}

ScenePlan PlanLevelScene(const LevelGrid& grid, int sceneNumber, const std::string& sourceName)
{
    ScenePlan plan;
    plan.sceneName = std::to_string(sceneNumber);
    plan.sourceName = sourceName;
    auto& objects = plan.objects;

    objects.push_back(MainCamera(LevelCameraPosition(grid), Vector3f(kLevelCameraPitch, 0.0f, 0.0f)));

    PlannedObject sound;
    sound.name = Literal::CheckpointSound;
    sound.components = {"AudioSource"};
    objects.push_back(sound);

    // Every floor is a solid column down to the level's base, so no drop
    // leaves open space under a higher floor.
    const float base = LevelBaseHeight(grid);

    for (int r = 0; r < grid.rows; ++r)
        for (int c = 0; c < grid.columns; ++c)
        {
            const LevelGridCell& cell = grid.At(r, c);
            if (cell.kind == LevelCell::kVoid)
                continue;
            const float floorTop = static_cast<float>(cell.height) * kLevelHeightStep;
            auto place = [&](const std::string& name, float y)
            {
                PlannedObject object;
                object.name = name;
                object.row = r;
                object.column = c;
                object.position = LevelCellPosition(grid, r, c, y);
                return object;
            };

            if (cell.kind != LevelCell::kHole)
            {
                // The floor: a column from the base up to the floor height.
                PlannedObject floor = place(Literal::Floor, 0.5f * (floorTop + base));
                floor.layer = Literal::GroundLayer;
                floor.mesh = PlannedMesh::kBox;
                floor.surface = LevelFloorSurface(cell.height);
                floor.scale = Vector3f(kLevelCellSize, floorTop - base, kLevelCellSize);
                floor.components = {"MeshFilter", "MeshRenderer", "BoxCollider"};
                objects.push_back(floor);
            }

            switch (cell.kind)
            {
            case LevelCell::kWall:
            {
                PlannedObject wall = place(Literal::Wall, floorTop + 0.5f * kLevelCellSize);
                wall.tag = Literal::WallTag;
                wall.layer = Literal::GroundLayer;
                wall.mesh = PlannedMesh::kBox;
                wall.surface = "Wall";
                wall.scale = Vector3f(kLevelCellSize, kLevelCellSize, kLevelCellSize);
                wall.components = {"MeshFilter", "MeshRenderer", "BoxCollider"};
                objects.push_back(wall);
                break;
            }
            case LevelCell::kHole:
            {
                // A trigger one cell below the opening: the ball drops into it.
                PlannedObject hole = place(Literal::Hole, floorTop - kLevelCellSize);
                hole.scale = Vector3f(kLevelCellSize, kLevelCellSize, kLevelCellSize);
                hole.components = {"BoxCollider"};
                hole.trigger = true;
                objects.push_back(hole);
                // The pit's floor under the trigger, far enough below the
                // ball that the ground ray brings in the strong gravity.
                const float pitTop = floorTop - kLevelPitDepth;
                PlannedObject pit = place(kLevelPitName, 0.5f * (pitTop + base));
                pit.layer = Literal::GroundLayer;
                pit.mesh = PlannedMesh::kBox;
                pit.surface = "Pit";
                pit.scale = Vector3f(kLevelCellSize, pitTop - base, kLevelCellSize);
                pit.components = {"MeshFilter", "MeshRenderer", "BoxCollider"};
                objects.push_back(pit);
                break;
            }
            case LevelCell::kPickup:
            {
                PlannedObject pickup = place(Literal::Pickup, floorTop + 0.3f);
                pickup.tag = Literal::PickupTag;
                pickup.mesh = PlannedMesh::kSphere;
                pickup.surface = "Pickup";
                pickup.scale = Vector3f(0.3f, 0.3f, 0.3f);
                pickup.components = {"MeshFilter", "MeshRenderer", "SphereCollider"};
                pickup.trigger = true;
                objects.push_back(pickup);
                break;
            }
            case LevelCell::kGoal:
            {
                PlannedObject goal = place(Literal::Goal, floorTop + 0.1f);
                goal.mesh = PlannedMesh::kPlane;
                goal.surface = "Goal";
                goal.scale = Vector3f(0.8f, 0.2f, 0.8f);
                goal.components = {"MeshFilter", "MeshRenderer", "BoxCollider"};
                objects.push_back(goal);
                break;
            }
            case LevelCell::kDecoration:
            {
                // An animated tile lying on the floor: the ball rolls over it.
                PlannedObject decoration = place(Literal::Decoration, floorTop + 0.02f);
                decoration.mesh = PlannedMesh::kPlane;
                decoration.surface = "Decoration";
                decoration.scale = Vector3f(0.8f, 1.0f, 0.8f);
                decoration.components = {"MeshFilter", "MeshRenderer", "MonoBehaviour:TextureSheetAnimator"};
                objects.push_back(decoration);
                break;
            }
            case LevelCell::kCheckpoint:
            {
                const std::string number = std::to_string(cell.checkpointNumber);
                PlannedObject checkpoint =
                    place(std::string(Literal::CheckpointPrefix) + number, floorTop + 0.5f);
                checkpoint.scale = Vector3f(kLevelCellSize, kLevelCellSize, kLevelCellSize);
                checkpoint.components = {"BoxCollider", "MonoBehaviour:Checkpoint"};
                checkpoint.trigger = true;
                checkpoint.checkpointEveryTime = cell.playEveryTime;
                if (cell.playEveryTime)
                    checkpoint.tag = Literal::EveryTimeCheckpointTag;
                objects.push_back(checkpoint);

                PlannedObject flag = place(std::string(Literal::FlagPrefix) + number, floorTop);
                flag.mesh = PlannedMesh::kFlag;
                flag.surface = "Flag";
                flag.components = {"MeshFilter", "MeshRenderer", "Animation"};
                flag.animationClip = Literal::FlagAnimation;
                objects.push_back(flag);
                plan.clips.insert(Literal::FlagAnimation);
                break;
            }
            case LevelCell::kStart:
            {
                PlannedObject ball = place(Literal::Ball, floorTop + 0.25f);
                ball.tag = Literal::BallTag;
                ball.components = {"Rigidbody", "SphereCollider", "AudioSource",
                                   "MonoBehaviour:BallController"};
                const int ballIndex = static_cast<int>(objects.size());
                objects.push_back(ball);
                for (const char* name : {Literal::BallVisual, Literal::AltBallVisual, Literal::BallAccessory,
                                         Literal::Style3Accessory})
                {
                    PlannedObject part;
                    part.name = name;
                    part.parent = ballIndex;
                    part.row = r;
                    part.column = c;
                    part.mesh = PlannedMesh::kSphere;
                    part.surface = "Ball";
                    const bool accessory = name == Literal::BallAccessory || name == Literal::Style3Accessory;
                    part.position = accessory ? Vector3f(0.0f, 0.25f, 0.0f) : Vector3f(0.0f, 0.0f, 0.0f);
                    part.scale = accessory ? Vector3f(0.15f, 0.15f, 0.15f) : Vector3f(0.5f, 0.5f, 0.5f);
                    part.components = {"MeshFilter", "MeshRenderer"};
                    objects.push_back(part);
                }
                break;
            }
            default:
                break;
            }
        }
    // Below the base a catch volume counts as a hole for a ball that leaves
    // the level anyway.
    PlannedObject catchVolume;
    catchVolume.name = Literal::Hole;
    catchVolume.position = Vector3f(0.0f, base - kLevelCatchDepth, 0.0f);
    catchVolume.scale =
        Vector3f(static_cast<float>(grid.columns) * kLevelCellSize + 2.0f * kLevelCatchMargin,
                 kLevelCatchDepth, static_cast<float>(grid.rows) * kLevelCellSize + 2.0f * kLevelCatchMargin);
    catchVolume.components = {"BoxCollider"};
    catchVolume.trigger = true;
    objects.push_back(catchVolume);
    return plan;
}

ColorRGBAf LevelSurfaceColor(const std::string& surface)
{
    static const std::map<std::string, ColorRGBAf> kColors = {
        {"Wall", ColorRGBAf(0.3f, 0.33f, 0.42f, 1.0f)},    {"Pit", ColorRGBAf(0.06f, 0.05f, 0.05f, 1.0f)},
        {"Goal", ColorRGBAf(0.2f, 0.8f, 0.3f, 1.0f)},      {"Pickup", ColorRGBAf(1.0f, 0.85f, 0.1f, 1.0f)},
        {"Flag", ColorRGBAf(0.9f, 0.15f, 0.1f, 1.0f)},     {"Ball", ColorRGBAf(0.88f, 0.9f, 0.96f, 1.0f)},
        {"Decoration", ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f)}};
    const auto color = kColors.find(surface);
    if (color != kColors.end())
        return color->second;
    const std::string floor = "Floor";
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
