#pragma once
// The player's start-up and its level changes.
//
// Start-up, in this order (each step false means: print the console line and
// quit):
//   PlayerInitEngineNoGraphics(dataFolder, applicationFolder);
//   ... create the graphics device ...
//   PlayerInitEngineGraphics();
//   PlayerLoadFirstLevel();
//
// A level change is asked for by name or build index; LevelState::LoadLevel
// then replaces the scene while keeping the objects marked with
// DontDestroyOnLoad (with everything bound to them: components, child
// transforms and their game objects), and sends "OnLevelWasLoaded" with the
// level index to every active game object.

#include <set>
#include <string>
#include <utility>
#include <vector>

class Object;
class PreloadLevelOperation;

// The levels loaded and the objects that survive level changes.
class LevelState
{
public:
    // Replaces the scene by the level whose objects wait in the persistent
    // manager's integration queue (see LevelFileLoading.h).
    void LoadLevel(int index, const std::string& levelPath, const std::vector<int>& levelManagerIDs);
    // Index 0, nothing kept, no start request expected.
    void Reset();
    // The start sequence: the first scene makes one request, for the level
    // that leads on to the game. The first level request after this is it.
    void ExpectStartRequest() { m_StartRequestPending = true; }
    // True once, for the start request (see above).
    bool TakeStartRequest() { return std::exchange(m_StartRequestPending, false); }

    int GetLoadedLevelIndex() const { return m_LoadedLevel; }
    void SetLoadedLevelIndex(int index) { m_LoadedLevel = index; }
    // Instance IDs of the objects marked to survive level changes.
    const std::set<int>& GetKeepSet() const { return m_Keep; }
    void AddToKeepSet(int instanceID) { m_Keep.insert(instanceID); }

private:
    int m_LoadedLevel = 0; // -1 for a streamed level
    std::set<int> m_Keep;
    bool m_StartRequestPending = false;
};

LevelState& GetLevelState();

// Start-up without graphics: records the data folder (made the current
// directory) and the main thread, checks that "mainData" exists, creates the
// persistent manager (the built-in resources are the data folder's "quelt
// default resources"), initialises the engine and preloads the settings
// managers. False after printing the reason.
bool PlayerInitEngineNoGraphics(const std::string& dataFolder, const std::string& applicationFolder);
// Why the built-in resources file ("quelt default resources" in the data
// folder) cannot be read: "built-in resources file <path> could not be
// loaded: <why>"; empty when it opens (or before the persistent manager
// exists). Without it no text, skin or default shader can be drawn, so the
// engine start fails on it.
std::string PlayerBuiltinResourcesFailure();
// Start-up once the graphics device exists (none is needed): the graphics half
// of engine initialisation and the remaining global managers. The flag has no
// effect. False after printing the reason.
bool PlayerInitEngineGraphics(bool flag = false);
// Loads the first level ("mainData" with "sharedassets0.assets") through the
// preload manager, waits for it, and starts the game time at 0. The first
// scene's first level request is the start request (LevelState).
bool PlayerLoadFirstLevel();

// The data folder given at start-up ("" before).
const std::string& GetPlayerDataFolder();

// Why a level request was refused.
enum class LevelRefusal
{
    kNone,
    // Neither a streamed file the persistent manager holds nor a build level.
    kNotInBuild,
    // A build level whose file is missing or that the loading thread already
    // found unreadable.
    kUnreadable,
};

// Resolves a level by name (index -1) or by build index to its file and its
// shared-assets file. A level that is neither a streamed file the persistent
// manager holds nor a build level is refused with the build settings' line; a
// build level whose file is missing or that the loading thread already found
// unreadable is refused with the line that names the file
// (ReportUnreadableLevelFile) alone; the rest is found when the level is
// read.
bool GetLevelAndAssetsPath(const std::string& name, int index, std::string& levelPath,
                           std::string& sharedAssetsPath, int& levelIndex);
// The streamed level file "BuildPlayer-<name>" is registered from memory.
bool HasBuildPlayerFile(const std::string& name);
// Reports a build level's file that cannot be read, naming it and why, and
// returns the engine start failure's text for it ("level file <path> could
// not be loaded: <why>"), for the start request (LoadLevelAsyncFromBuild).
std::string ReportUnreadableLevelFile(const std::string& path, const std::string& problem);
// A level change asked for by a script: by name when index is -1, else by
// index; additive adds the level's objects to the scene. Queued on the
// preload manager; the caller owns one reference of the result (release it).
// nullptr (reported as GetLevelAndAssetsPath does) when the level is refused;
// refusal, when given, is set to why. The start request
// (LevelState::TakeStartRequest) refused because the level's file cannot be
// read is an engine start failure (PlatformServices::StartFailed): without
// that level the game never starts.
PreloadLevelOperation* LoadLevelAsyncFromBuild(const std::string& name, int index, bool additive,
                                               bool mustCompleteNextFrame, LevelRefusal* refusal = nullptr);
// LoadLevelAsyncFromBuild, then waits until every queued load has finished.
// False (reported) when the level is not in the build.
bool LoadLevelFromBuild(const std::string& name, int index, bool additive);

// LevelState::LoadLevel on the player's level state.
void LoadLevel(int index, const std::string& levelPath, const std::vector<int>& levelManagerIDs);
// Marks the object (with everything bound to it) to survive level changes.
void DontDestroyOnLoad(Object* object);

int GetLoadedLevelIndex();
// The build settings' name of the loaded level ("" when unknown).
std::string GetLoadedLevelName();
// Levels in the build settings (0 without build settings).
int GetBuildLevelCount();
// A level load is in progress or queued.
bool IsLoadingLevel();
