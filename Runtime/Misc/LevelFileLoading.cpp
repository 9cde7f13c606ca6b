#include "Runtime/Misc/LevelFileLoading.h"

#include "Runtime/Misc/Player.h"
#include "Runtime/Misc/SceneLoading.h"
#include "Runtime/Serialize/FileUtilities.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/SerializedFile.h"

#include <algorithm>

bool SelectLevelFileObjects(const std::string& levelPath, LevelLoadMode mode, LevelFileSelection& selection)
{
    selection.pathIDs.clear();
    selection.managerCount = 0;
    PersistentManager* manager = GetPersistentManagerPtr();
    if (manager == nullptr)
        return false;

    manager->Lock();
    SerializedFile* file = manager->GetSerializedFileByPath(levelPath);
    if (file == nullptr)
    {
        manager->Unlock();
        return false;
    }
    std::vector<int> producible;
    file->GetAllObjectsWithRegisteredClass(producible);
    // Managers lead the table; the walk ends at the first other object, and
    // from there every object but a global manager is read.
    std::vector<int> others;
    bool inManagers = true;
    for (int pathID : producible)
    {
        const int classID = file->GetClassID(pathID);
        if (Object::IsDerivedFromClassID(classID, ClassID_GlobalGameManager))
            continue;
        if (inManagers && Object::IsDerivedFromClassID(classID, ClassID_LevelGameManager))
        {
            if (mode != kLevelLoadAdditive || classID == ClassID_LightmapSettings)
                selection.pathIDs.push_back(pathID);
            continue;
        }
        inManagers = false;
        others.push_back(pathID);
    }
    manager->Unlock();

    selection.managerCount = static_cast<int>(selection.pathIDs.size());
    selection.pathIDs.insert(selection.pathIDs.end(), others.begin(), others.end());
    return true;
}

bool HasSharedAssetsFile(const std::string& sharedAssetsPath)
{
    PersistentManager* manager = GetPersistentManagerPtr();
    if (manager == nullptr || sharedAssetsPath.empty())
        return false;
    manager->Lock();
    const bool there = manager->HasOpenSerializedFile(sharedAssetsPath) ||
                       IsFileCreated(manager->RemapToAbsolutePath(sharedAssetsPath));
    manager->Unlock();
    return there;
}

void ReadSharedAssets(const std::string& sharedAssetsPath)
{
    PersistentManager* manager = GetPersistentManagerPtr();
    if (manager == nullptr || !HasSharedAssetsFile(sharedAssetsPath))
        return;
    std::vector<int> ignored;
    manager->LoadFileCompletelyThreaded(sharedAssetsPath, nullptr, ignored, false);
}

bool ReadLevelObjects(const std::string& levelPath, LevelLoadMode mode, std::vector<int>& levelManagerIDs,
                      std::vector<int>& loadedIDs)
{
    levelManagerIDs.clear();
    loadedIDs.clear();
    PersistentManager* manager = GetPersistentManagerPtr();
    if (manager == nullptr)
        return false;
    // The selection and the read happen under one hold of the manager mutex,
    // so no other reader changes the file in between.
    manager->Lock();
    LevelFileSelection selection;
    const bool opened = SelectLevelFileObjects(levelPath, mode, selection);
    if (opened)
        manager->LoadFileCompletelyThreaded(levelPath, &selection.pathIDs, loadedIDs, true);
    manager->Unlock();
    const size_t managers = std::min(static_cast<size_t>(selection.managerCount), loadedIDs.size());
    levelManagerIDs.assign(loadedIDs.begin(), loadedIDs.begin() + static_cast<std::ptrdiff_t>(managers));
    return opened;
}

void CompleteLevelLoad(LevelLoadMode mode, int levelIndex, const std::string& levelPath,
                       const std::vector<int>& levelManagerIDs, const std::vector<int>& loadedIDs)
{
    switch (mode)
    {
    case kLevelLoadReplace:
        LoadLevel(levelIndex, levelPath, levelManagerIDs);
        break;
    case kLevelLoadAdditive:
        if (PersistentManager* manager = GetPersistentManagerPtr())
            manager->IntegrateAllThreadedObjects();
        CompleteAdditiveLevelLoad(levelPath, loadedIDs);
        break;
    case kLevelLoadFirst:
        CompleteFirstLevelLoad(levelManagerIDs);
        break;
    }
}
