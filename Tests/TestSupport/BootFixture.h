#pragma once
// A small player data folder for start-up and level-change tests, written
// with the serialized-file writer:
//
//   Data/mainData              global managers at path ID slot + 1, the level
//                              managers, then the first level ("Menu"):
//                                Player (probe "player") > Hand (probe "hand")
//                                Sleeper (probe "sleeper", inactive)
//                                Lamp (probe "lamp")
//   Data/sharedassets0.assets  ProbeAsset "menu asset" (the player refers to it)
//   Data/level0                the second level ("Maze"), level managers, then
//                                Maze (probe "maze", linked to Tile) > Wall
//                                (probe "wall") > Tile (probe "tile")
//   Data/sharedassets1.assets  ProbeAsset "maze asset" (the maze refers to it)
//
// The build settings list "Assets/Scenes/Menu.scene", "Assets/Scenes/Maze.scene"
// and "Assets/Scenes/Attic.scene", whose level file is never written.
//
// Probes log their awakenings and "OnLevelWasLoaded" to ProbeEvents().
//
//   TemporaryFolder folder;
//   WriteBootFixture(folder / "Data");
//   RegisterBootFixtureClasses();             // before the engine registers its classes
//   PlayerInitEngineNoGraphics(folder / "Data", folder.Path());

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/PPtr.h"

#include <set>
#include <string>
#include <vector>

constexpr int ClassID_LevelProbe = 186;
constexpr int ClassID_ProbeAsset = 187;

// An asset of a shared-assets file.
class ProbeAsset : public NamedObject
{
    REGISTER_DERIVED_CLASS(ProbeAsset, NamedObject)
    DECLARE_OBJECT_SERIALIZE(ProbeAsset)
public:
    ProbeAsset(BaseAllocator* allocator, ObjectCreationMode mode);
    void Awaken(AwakenMode mode) override;

    int m_Value = 0;
};

// A component of a level's game objects.
class LevelProbe : public Component
{
    REGISTER_DERIVED_CLASS(LevelProbe, Component)
    DECLARE_OBJECT_SERIALIZE(LevelProbe)
public:
    LevelProbe(BaseAllocator* allocator, ObjectCreationMode mode);
    static void PostInitializeClass();

    void Awaken(AwakenMode mode) override;
    void OnLevelWasLoaded(int level);

    std::string m_Marker;
    PPtr<Object> m_Asset; // an asset of a shared-assets file
    PPtr<Object> m_Link;  // another object of the same level
    PPtr<Object> m_Fixed; // never redirected by cloning (kTransferNeverRemap)
};

// "awake <marker> <mode>", "asset <name> <mode>", "level <marker> <index>".
std::vector<std::string>& ProbeEvents();

// Registers the probe classes with the class registry; call once before the
// engine's classes are initialised.
void RegisterBootFixtureClasses();

struct BootFixtureOptions
{
    bool writeMainData = true;
    // Global manager slots left out of "mainData".
    std::set<int> omittedSlots;
    // A slot whose path ID holds a ProbeAsset instead of the manager (-1: none).
    int wrongClassSlot = -1;
    // A slot whose path ID holds a notification manager, a global manager of
    // another class (-1: none).
    int foreignManagerSlot = -1;
    // Copies of the menu's Lamp game object (for larger loads).
    int extraMenuObjects = 0;
    // More ProbeAssets "extra asset <i>" in "sharedassets1.assets" (the maze
    // level's shared assets), loaded with the maze level.
    int extraSharedAssets = 0;
    // "sharedassets1.assets" keeps a PreloadData at path ID 1 (the maze
    // asset moves to path ID 2) that names the ProbeAsset "preloaded asset"
    // of the file "preloaded.assets", which nothing else refers to.
    bool preloadData = false;
    // "level0" ends with a level manager (path ID 1000) and a global manager
    // (path ID 1001) after its game objects.
    bool lateManagers = false;
};

// Writes the data folder (created when missing). Leaves the class registry as
// it found it, so the engine's start-up registers its classes as usual. False
// when a file could not be written.
bool WriteBootFixture(const std::string& dataFolder,
                      const BootFixtureOptions& options = BootFixtureOptions());

// The first loaded game object with that name, or nullptr.
GameObject* FindGameObjectByName(const std::string& name);
