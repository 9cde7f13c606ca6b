#pragma once
// Bakes the game's data folder from the sources in the repository:
//
//   mainData                  the global managers (path ID slot + 1), the
//                             level managers and the startup scene
//   sharedassets0.assets      the startup scene's assets
//   resources.assets          the named resources (ResourceManager), SD and HD
//   level0, sharedassets1.assets         the menu scene
//   level<k>, sharedassets<k+1>.assets   the maze levels, by scene number
//   quelt default resources   the engine's built-in entries at their path IDs
//
// Sources: the level grids and the level order (Levels/, format in
// Game/Levels/README.md), PNG images of the resources (Resources/<path>.png,
// the HD ones under the HD prefix) and of the built-ins, the built-in shader
// texts (Builtin/) and the typefaces of the fonts (Tools/PlayerDataBaker/GameFonts.h). The validator runs
// before anything is written: a level that breaks the scripts' contract refuses the whole bake. The same
// sources always give the same bytes. Objects of classes the engine does not have yet are left out and named
// in the report.
//
// The engine's classes must be registered and initialised (RegisterAllClasses,
// Object::InitializeAllClasses, ManagerTable::InitializeClassIDs). The bake
// changes the process-wide tags and layers while it writes and puts the
// built-in ones back when it ends.

#include <string>
#include <vector>

// Debian's fonts-dejavu-core.
inline constexpr const char* kDefaultFontFolder = "/usr/share/fonts/truetype/dejavu";

struct DataBuildSources
{
    std::string levels;    // <scene number>.level files and order.txt
    std::string resources; // <path>.png, HD ones under the HD prefix folder
    std::string builtin;   // built-in shader texts (<name>) and images (<name> with .png for its extension)
    std::string fonts = kDefaultFontFolder; // the typefaces the fonts are baked from
};

struct DataBuildReport
{
    std::vector<std::string> refusals; // why nothing was written
    std::vector<std::string> leftOut;  // what the data lacks until the engine has its class
    std::vector<std::string> files;    // the files written, relative to the data folder
};

// True when every file was written. Stale "level%d" and "sharedassets%d.assets"
// files of an earlier, larger bake are removed; nothing outside dataFolder is
// touched.
bool BuildGameData(const DataBuildSources& sources, const std::string& dataFolder, DataBuildReport& report);

// The game service's configuration (kGameServiceConfigurationFile, read by
// the service's stand-in): the boards and achievements of the game's catalog
// (Game/GameServiceCatalog.h), in its order, with their titles and units.
std::string MakeGameServiceConfiguration();

// The scripts' constants (namespace QueltGame): class GameLiterals with
// every literal of the table, class GameResourcePaths with the resource
// paths, class GameLevelTable with the level order and the par times read
// from the level order. False with error when the level order does not read.
bool MakeScriptConstants(const std::string& levelsFolder, std::string& csharp, std::string* error);

// The assemblies the Mono manager loads from "Managed", in order.
inline constexpr const char* kEngineAssemblyName = "QueltEngine.dll";
// The second entry is the editor's assembly, which the player never loads.
inline constexpr const char* kEditorAssemblyName = "QueltEditor.dll";
inline constexpr const char* kGameAssemblyName = "Assembly-CSharp.dll";
