#include "Runtime/Misc/LevelFileLoading.h"

#include "Runtime/Misc/Player.h"
#include "Runtime/Misc/SceneLoading.h"
#include "Runtime/Serialize/FileUtilities.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/SerializedFile.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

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

namespace
{
// The file of the path, opened; nullptr when it cannot be. named is set when
// it failed just now (the persistent manager names a file the first time).
SerializedFile* OpenNamingFailure(PersistentManager& manager, const std::string& path, bool& named)
{
    const bool knownUnreadable = !manager.GetSerializedFileFailure(path).empty();
    SerializedFile* file = manager.GetSerializedFileByPath(path);
    named = file == nullptr && !knownUnreadable && !manager.GetSerializedFileFailure(path).empty();
    return file;
}

// Why the level file cannot be loaded; an empty text when it can. The caller
// holds the manager mutex. A build level's files must all be readable:
// without its shared assets the level would show without its meshes and
// materials.
LevelReadProblem FindLevelReadProblem(PersistentManager& manager, const std::string& levelPath,
                                      bool checkExternals)
{
    LevelReadProblem problem;
    problem.file = levelPath;
    SerializedFile* file = OpenNamingFailure(manager, levelPath, problem.named);
    if (file == nullptr)
    {
        if (!manager.IsStreamLoaded(levelPath) && !IsFileCreated(manager.RemapToAbsolutePath(levelPath)))
            problem.text = "it is missing or not a regular file";
        else
        {
            const std::string failure = manager.GetSerializedFileFailure(levelPath);
            problem.text = failure.empty() ? std::string("it cannot be opened") : failure;
        }
        return problem;
    }
    problem.named = false;
    if (!checkExternals)
        return problem;
    std::vector<std::string> externals;
    for (const FileIdentifier& external : file->GetExternals())
        externals.push_back(external.pathName);
    for (const std::string& external : externals)
    {
        if (OpenNamingFailure(manager, external, problem.named) != nullptr)
            continue;
        problem.file = external;
        problem.text = Format("it refers to '%s', which can not be read: %s", PrintablePath(external).c_str(),
                              manager.GetSerializedFileFailure(external).c_str());
        return problem;
    }
    return problem;
}
} // namespace

bool ReadLevelObjects(const std::string& levelPath, LevelLoadMode mode, std::vector<int>& levelManagerIDs,
                      std::vector<int>& loadedIDs, LevelReadProblem& problem)
{
    levelManagerIDs.clear();
    loadedIDs.clear();
    problem = LevelReadProblem();
    PersistentManager* manager = GetPersistentManagerPtr();
    if (manager == nullptr)
        return false;
    // The check, the selection and the read happen under one hold of the
    // manager mutex, so no other reader changes the file in between. What is
    // found unreadable is remembered: later requests for the level are
    // refused without waiting for this thread.
    manager->Lock();
    const bool buildLevel = mode != kLevelLoadFirst && !manager->IsStreamLoaded(levelPath);
    problem = FindLevelReadProblem(*manager, levelPath, buildLevel);
    LevelFileSelection selection;
    const bool opened = problem.text.empty() && SelectLevelFileObjects(levelPath, mode, selection);
    if (opened)
        manager->LoadFileCompletelyThreaded(levelPath, &selection.pathIDs, loadedIDs, true);
    else if (buildLevel)
        manager->RememberUnreadable(levelPath, problem.text);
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
