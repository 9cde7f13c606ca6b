#pragma once
// Reading a level and its shared assets into the persistent manager's
// integration queue, and completing the load on the main thread. The preload
// manager's level operation reads on the loading thread and completes on the
// main thread.

#include <string>
#include <vector>

enum LevelLoadMode
{
    kLevelLoadReplace = 0,  // the level replaces the scene
    kLevelLoadAdditive = 1, // the level's objects join the scene
    kLevelLoadFirst = 2,    // the first level at start-up
};

// What to read from a level file, in object-table order: the level managers
// first (in additive mode only the lightmap settings), then every other object
// whose class this build can produce. Global managers are never read from a
// level file. False when the file cannot be opened (both lists empty).
struct LevelFileSelection
{
    std::vector<int> pathIDs;
    int managerCount = 0;
};
bool SelectLevelFileObjects(const std::string& levelPath, LevelLoadMode mode, LevelFileSelection& selection);

// A level without shared assets has no such file: it is looked for only when
// it is open or on disk (a level whose objects need it hears why it cannot be
// had when they refer to it). False for "".
bool HasSharedAssetsFile(const std::string& sharedAssetsPath);
// Reads every object of the shared-assets file into the integration queue
// (the ones in memory or queued already are skipped). Nothing for "".
void ReadSharedAssets(const std::string& sharedAssetsPath);

// Why a level's objects could not be read.
struct LevelReadProblem
{
    std::string text;   // why; names the file at fault when it is not the level's own
    std::string file;   // the file at fault: the level's, or one it refers to
    bool named = false; // the persistent manager named that file as it failed to open it just now
};
// Reads the level's selected objects into the integration queue with fresh
// instance IDs, unbound from the file. loadedIDs gets every object's ID, the
// managers' first; levelManagerIDs the managers' alone. False when the file
// cannot be opened, or (a build level, not the first) a file it refers to
// cannot be: problem says why, and the persistent manager remembers its text
// for the level's path (GetRememberedUnreadable).
bool ReadLevelObjects(const std::string& levelPath, LevelLoadMode mode, std::vector<int>& levelManagerIDs,
                      std::vector<int>& loadedIDs, LevelReadProblem& problem);
// Main thread, once the level's objects are queued: replaces the scene (mode
// 0, with the level index), adds to it (mode 1) or completes the first level
// (mode 2).
void CompleteLevelLoad(LevelLoadMode mode, int levelIndex, const std::string& levelPath,
                       const std::vector<int>& levelManagerIDs, const std::vector<int>& loadedIDs);
