#pragma once
// Closing the current scene and completing a level load on the main thread,
// once the level's objects have been read into the persistent manager's
// integration queue (by the loading thread, or synchronously).
//
// A replacing level change runs: mark the kept objects, UnloadSceneObjects,
// LoadSceneFromPath (LevelState::LoadLevel in Player.h does all of it). The
// first level at start-up ends in CompleteFirstLevelLoad; a level added to
// the scene in CompleteAdditiveLevelLoad.

#include <string>
#include <vector>

// Destroys every scene object (objects not from a file, not kept, not a
// manager; game objects with their components first) and the level managers;
// recreates the physics scene. Objects left over are reported.
void UnloadSceneObjects();
// Completes a level that replaces the scene: installs its level managers,
// registers and awakens its objects, closes its file, rebuilds the managers
// table, collects unused assets, resets the engine's per-level state and
// reapplies the quality level.
void LoadSceneFromPath(const std::string& path, const std::vector<int>& levelManagerIDs);
// Completes a level added to the scene (its objects are integrated already):
// merges its lightmaps into the scene's (telling its terrains how far their
// indices move) and closes its file.
void CompleteAdditiveLevelLoad(const std::string& path, const std::vector<int>& loadedIDs);
// Completes the first level at start-up ("mainData"): replaces the level
// managers, integrates and awakens the objects, closes "mainData", runs the
// delayed calls that wait for a level load and reapplies the quality level.
void CompleteFirstLevelLoad(const std::vector<int>& levelManagerIDs);
// The engine-wide resets after a replacing load.
void ResetAfterLevelLoad();
