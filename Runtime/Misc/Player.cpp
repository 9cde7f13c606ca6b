#include "Runtime/Misc/Player.h"

#include "Runtime/BaseClasses/CloneObject.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Misc/GameManagerLoading.h"
#include "Runtime/Misc/LevelFileLoading.h"
#include "Runtime/Misc/PlatformServices.h"
#include "Runtime/Misc/PlayerLoadingServices.h"
#include "Runtime/Misc/PreloadLevelOperation.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Misc/SceneLoading.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Serialize/FileUtilities.h"
#include "Runtime/Serialize/PathNamePersistentManager.h"
#include "Runtime/Serialize/SerializedFile.h"
#include "Runtime/Threads/ThreadUtility.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/Utilities/Rand.h"
#include "Runtime/Utilities/ServiceSlot.h"
#include "Runtime/Utilities/Word.h"

#include <memory>

namespace
{
const char* kMainDataPath = "mainData";
const char* kFirstLevelSharedAssets = "sharedassets0.assets";
// The built-in resources file, in the data folder beside mainData.
const char* kBuiltinResourcesFileName = "quelt default resources";
// The persistent manager keeps this many cached blocks per open disk file.
constexpr int kPlayerDiskCacheBlocks = 2;

std::string gDataFolder;

// The script assemblies load only once background loading has finished and
// its thread has stopped (it attaches to the managed domain).
void FinishBackgroundLoadingBeforeAssemblies()
{
    if (PreloadManager* manager = GetPreloadManagerPtr())
    {
        manager->WaitForAllAsyncOperationsToComplete();
        PreloadManager::ReleaseQueuedOperations();
    }
}

std::string InDataFolder(const std::string& path)
{
    return gDataFolder.empty() ? path : AppendPathName(gDataFolder, path);
}

// Sets or clears the keep mark on this object alone (a game object would
// pass its flags on to its components, which are marked one by one).
void SetKeepMark(Object& object, bool keep)
{
    const int flags = object.GetObjectFlags();
    const int marked = keep ? (flags | kObjectFlagKeepAcrossLevels) : (flags & ~kObjectFlagKeepAcrossLevels);
    object.Object::SetObjectFlags(marked);
}
} // namespace

// ---------------------------------------------------------------------------
// Level state

LevelState& GetLevelState()
{
    static LevelState s_LevelState;
    return s_LevelState;
}

void LevelState::Reset()
{
    m_LoadedLevel = 0;
    m_Keep.clear();
    m_StartRequestPending = false;
}

void LevelState::LoadLevel(int index, const std::string& levelPath, const std::vector<int>& levelManagerIDs)
{
    ServiceSlot<PlatformServices>::Get().HideOnScreenKeyboard();

    std::set<int> kept;
    for (int id : m_Keep)
    {
        if (Object* object = PPtrBase::Resolve(id))
            CollectStrongReferences(*object, kept);
    }

    // Mark what the scene unloading must spare; park the active kept game
    // objects so nothing runs on them while the scene changes under them.
    std::vector<int> temporarilyMarked;
    std::vector<int> deactivated;
    for (int id : kept)
    {
        Object* object = PPtrBase::Resolve(id);
        if (object == nullptr)
            continue;
        if (!object->IsKeptAcrossLevels())
        {
            temporarilyMarked.push_back(id);
            SetKeepMark(*object, true);
        }
        GameObject* gameObject = dynamic_object_cast<GameObject>(object);
        if (gameObject != nullptr && gameObject->IsActive())
        {
            deactivated.push_back(id);
            gameObject->Deactivate(kDeactivateTemporary);
        }
    }

    UnloadSceneObjects();

    for (int id : temporarilyMarked)
    {
        if (Object* object = Object::FindByInstanceID(id))
            SetKeepMark(*object, false);
    }

    m_LoadedLevel = index;
    // The first scene is gone: no request after this one is the start's.
    m_StartRequestPending = false;
    LoadSceneFromPath(levelPath, levelManagerIDs);

    for (int id : deactivated)
    {
        GameObject* gameObject = dynamic_object_cast<GameObject>(Object::FindByInstanceID(id));
        if (gameObject != nullptr && !gameObject->IsActive())
            gameObject->Activate();
    }

    SendMessageToEveryone(kOnLevelWasLoaded, MessageData::Int(index));

    // Particle effects repeat identically in every level.
    ReseedParticleRands();

    if (TimeManager* time = GetTimeManagerPtr())
        time->SetLevelLoadOrigin();
}

// ---------------------------------------------------------------------------
// Start-up

const std::string& GetPlayerDataFolder()
{
    return gDataFolder;
}

bool PlayerInitEngineNoGraphics(const std::string& dataFolder, const std::string& applicationFolder)
{
    // Kept absolute: the current directory changes to it below.
    gDataFolder = PathToAbsolutePath(dataFolder);
    SetMainThreadToCurrent();

    if (!IsFileCreated(AppendPathName(gDataFolder, kMainDataPath)))
    {
        ConsolePrintf("No mainData file was found, quitting player!\n");
        return false;
    }

    auto persistent = std::make_unique<PathNamePersistentManager>(kPlayerDiskCacheBlocks);
    SetCurrentDirectory(gDataFolder);
    // The data folder is the application folder's "Data" on the device; the
    // desktop player takes any folder, whose own file this is.
    persistent->SetPathRemap(PersistentManager::kBuiltinResourcesPath,
                             AppendPathName(gDataFolder, kBuiltinResourcesFileName));
    PlayerLoadingServices& services = GetPlayerLoadingServices();
    services.AdoptPersistentManager(std::move(persistent));
    ServiceSlot<LoadingServices>::Install(&services);
    static bool s_ReloadCallbackAdded = false;
    if (!s_ReloadCallbackAdded)
    {
        MonoManager::AddReloadCallbacks(&FinishBackgroundLoadingBeforeAssemblies, nullptr);
        s_ReloadCallbackAdded = true;
    }

    if (!InitializeEngineNoGraphics())
    {
        ConsolePrintf("PlayerInitEngineNoGraphics: InitializeEngine failed\n");
        return false;
    }

    const std::string error = PreloadGlobalManagers(kMainDataPath);
    if (!error.empty())
    {
        ConsolePrintf("PlayerInitEngineNoGraphics settings: %s\n", error.c_str());
        return false;
    }
    return true;
}

std::string PlayerBuiltinResourcesFailure()
{
    PersistentManager* manager = GetPersistentManagerPtr();
    if (manager == nullptr)
        return std::string();
    const char* path = PersistentManager::kBuiltinResourcesPath;
    if (manager->GetSerializedFileByPath(path) != nullptr)
        return std::string();
    return Format("built-in resources file %s could not be loaded: %s",
                  PrintablePath(AppendPathName(gDataFolder, kBuiltinResourcesFileName)).c_str(),
                  manager->GetSerializedFileFailure(path).c_str());
}

bool PlayerInitEngineGraphics(bool)
{
    if (!InitializeEngineGraphics())
    {
        ConsolePrintf("PlayerInitEngineGraphics: InitializeEngineGraphics failed\n");
        return false;
    }
    const std::string error = PlayerLoadGlobalManagers(kMainDataPath);
    if (!error.empty())
    {
        ConsolePrintf("PlayerInitEngineGraphics: %s\n", error.c_str());
        return false;
    }
    return true;
}

bool PlayerLoadFirstLevel()
{
    GetLevelState().Reset();
    // Before the load: the first scene may ask while it awakes.
    GetLevelState().ExpectStartRequest();
    RegisterLoadedManagers({});
    PreloadLevelOperation* operation =
        PreloadLevelOperation::LoadLevel(kMainDataPath, kFirstLevelSharedAssets, 0, kLevelLoadFirst, true);
    GetPreloadManager().WaitForAllAsyncOperationsToComplete();
    operation->Release();
    if (TimeManager* time = GetTimeManagerPtr())
        time->ResetTime();
    return true;
}

// ---------------------------------------------------------------------------
// Level changes

bool HasBuildPlayerFile(const std::string& name)
{
    PersistentManager* manager = GetPersistentManagerPtr();
    return manager != nullptr && manager->IsStreamLoaded(Format("BuildPlayer-%s", name.c_str()));
}

std::string ReportUnreadableLevelFile(const std::string& path, const std::string& problem)
{
    const std::string shown = PrintablePath(InDataFolder(path));
    ErrorString(Format("Level file '%s' can not be read: %s", shown.c_str(), problem.c_str()));
    return Format("level file %s could not be loaded: %s", shown.c_str(), problem.c_str());
}

namespace
{
// GetLevelAndAssetsPath; a refusal is reported once, by its reason: a level
// outside the build by the build settings' line, a build level whose file
// cannot be read by the line naming the file (unreadable is then set to the
// start failure's text for it).
bool ResolveBuildLevel(const std::string& name, int index, std::string& levelPath,
                       std::string& sharedAssetsPath, int& levelIndex, std::string& unreadable,
                       LevelRefusal& refusal)
{
    levelPath.clear();
    sharedAssetsPath.clear();
    levelIndex = -1;
    unreadable.clear();
    refusal = LevelRefusal::kNone;

    const int requestedIndex = index;
    BuildSettings* build = GetBuildSettingsPtr();
    if (index == -1)
    {
        if (HasBuildPlayerFile(name))
        {
            levelPath = Format("BuildPlayer-%s", name.c_str());
            sharedAssetsPath = Format("BuildPlayer-%s.sharedAssets", name.c_str());
            return true;
        }
        index = build != nullptr ? build->GetLevelIndexByName(name) : -1;
    }

    const std::string path = build != nullptr ? build->GetLevelPathName(index) : std::string();
    // A file that is not there, or that the loading thread already found
    // unreadable, is refused here; the request takes no lock the loading
    // thread holds while it reads, and reads nothing of the file: the rest is
    // found there (the operation then fails and says why).
    PersistentManager* manager = GetPersistentManagerPtr();
    std::string problem;
    if (!path.empty() && manager != nullptr)
    {
        problem = manager->GetRememberedUnreadable(path);
        if (problem.empty() && !IsFileCreated(InDataFolder(path)))
            problem = "it is missing or not a regular file";
    }
    if (!path.empty() && problem.empty())
    {
        levelPath = path;
        levelIndex = index;
        sharedAssetsPath = Format("sharedassets%d.assets", index);
        return true;
    }

    if (!problem.empty())
    {
        refusal = LevelRefusal::kUnreadable;
        unreadable = ReportUnreadableLevelFile(path, problem);
        return false;
    }
    refusal = LevelRefusal::kNotInBuild;
    ErrorString(Format("Level '%s' (%d) couldn't be loaded because it has not been added to the build "
                       "settings.\nTo add a level to the build settings use the menu File->Build Settings...",
                       name.c_str(), requestedIndex));
    return false;
}
} // namespace

bool GetLevelAndAssetsPath(const std::string& name, int index, std::string& levelPath,
                           std::string& sharedAssetsPath, int& levelIndex)
{
    std::string unreadable;
    LevelRefusal refusal = LevelRefusal::kNone;
    return ResolveBuildLevel(name, index, levelPath, sharedAssetsPath, levelIndex, unreadable, refusal);
}

PreloadLevelOperation* LoadLevelAsyncFromBuild(const std::string& name, int index, bool additive,
                                               bool mustCompleteNextFrame, LevelRefusal* refusal)
{
    const bool startRequest = GetLevelState().TakeStartRequest();
    std::string levelPath;
    std::string sharedAssetsPath;
    int levelIndex = -1;
    std::string unreadable;
    LevelRefusal why = LevelRefusal::kNone;
    const bool found =
        ResolveBuildLevel(name, index, levelPath, sharedAssetsPath, levelIndex, unreadable, why);
    if (refusal != nullptr)
        *refusal = why;
    if (!found)
    {
        if (startRequest && !unreadable.empty())
            ServiceSlot<PlatformServices>::Get().StartFailed(unreadable);
        return nullptr;
    }
    PreloadLevelOperation* operation = PreloadLevelOperation::LoadLevel(
        levelPath, sharedAssetsPath, levelIndex, additive ? kLevelLoadAdditive : kLevelLoadReplace,
        mustCompleteNextFrame);
    // A file the loading thread finds unreadable fails the start there.
    if (startRequest)
        operation->MarkStartRequest();
    return operation;
}

bool LoadLevelFromBuild(const std::string& name, int index, bool additive)
{
    PreloadLevelOperation* operation = LoadLevelAsyncFromBuild(name, index, additive, true);
    if (operation == nullptr)
        return false;
    GetPreloadManager().WaitForAllAsyncOperationsToComplete();
    operation->Release();
    return true;
}

void LoadLevel(int index, const std::string& levelPath, const std::vector<int>& levelManagerIDs)
{
    GetLevelState().LoadLevel(index, levelPath, levelManagerIDs);
}

void DontDestroyOnLoad(Object* object)
{
    GetLevelState().AddToKeepSet(object != nullptr ? object->GetInstanceID() : 0);
}

int GetLoadedLevelIndex()
{
    return GetLevelState().GetLoadedLevelIndex();
}

std::string GetLoadedLevelName()
{
    BuildSettings* build = GetBuildSettingsPtr();
    return build != nullptr ? build->GetLevelName(GetLoadedLevelIndex()) : std::string();
}

int GetBuildLevelCount()
{
    BuildSettings* build = GetBuildSettingsPtr();
    return build != nullptr ? build->GetLevelCount() : 0;
}

bool IsLoadingLevel()
{
    PreloadManager* manager = GetPreloadManagerPtr();
    return manager != nullptr && manager->IsLoadingOrQueued();
}
