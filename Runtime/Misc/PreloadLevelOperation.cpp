#include "Runtime/Misc/PreloadLevelOperation.h"

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/GfxDevice/GraphicsServices.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/PlatformServices.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Misc/PreloadData.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

namespace
{
// Where a shared-assets file keeps its PreloadData.
constexpr int kPreloadDataPathID = 1;
} // namespace

PreloadLevelOperation* PreloadLevelOperation::LoadLevel(const std::string& levelPath,
                                                        const std::string& sharedAssetsPath, int levelIndex,
                                                        LevelLoadMode mode, bool mustCompleteNextFrame)
{
    auto* operation = new PreloadLevelOperation();
    operation->m_LevelPath = levelPath;
    operation->m_SharedAssetsPath = sharedAssetsPath;
    operation->m_LevelIndex = levelIndex;
    operation->m_Mode = mode;
    operation->m_MustCompleteNextFrame = mustCompleteNextFrame;
    GetPreloadManager().AddToQueue(operation);
    return operation;
}

void PreloadLevelOperation::ReadPreloadList()
{
    m_PreloadList.clear();
    PersistentManager* manager = GetPersistentManagerPtr();
    if (manager == nullptr || !HasSharedAssetsFile(m_SharedAssetsPath))
        return;
    const int id = manager->GetInstanceIDFromPathAndFileID(m_SharedAssetsPath, kPreloadDataPathID);
    auto* preload = dynamic_object_cast<PreloadData>(FindObjectFromAnyThread(id));
    if (preload == nullptr)
        return;
    m_PreloadList.reserve(preload->m_Assets.size());
    for (const PPtr<Object>& asset : preload->m_Assets)
    {
        if (asset.GetInstanceID() != 0)
            m_PreloadList.push_back(asset.GetInstanceID());
    }
}

void PreloadLevelOperation::LoadPreloadList()
{
    // Those loaded, queued or being read already are skipped.
    if (PersistentManager* manager = GetPersistentManagerPtr())
        manager->LoadObjectsThreaded(m_PreloadList);
}

std::string PreloadLevelOperation::LevelNameOrPath() const
{
    const BuildSettings* build = GetBuildSettingsPtr();
    const std::string name = build != nullptr ? build->GetLevelName(m_LevelIndex) : std::string();
    return name.empty() ? m_LevelPath : name;
}

void PreloadLevelOperation::Perform()
{
    // The shared assets are opened from here on (their preload list first):
    // a failure found now is named by the persistent manager's line.
    PersistentManager* manager = GetPersistentManagerPtr();
    const bool sharedAssetsKnownUnreadable =
        manager != nullptr && !manager->GetSerializedFileFailure(m_SharedAssetsPath).empty();
    ReadPreloadList();
    LoadPreloadList();

    if (m_LevelPath.empty())
    {
        GetPreloadManager().WaitForIntegration();
        SetProgress(1.0f);
        SetDone();
        return;
    }

    // The shared assets are integrated by the main thread within its
    // per-frame budget while this thread waits.
    ReadSharedAssets(m_SharedAssetsPath);
    GetPreloadManager().WaitForIntegration();

    // The level's objects stay queued until the main-thread part.
    if (!ReadLevelObjects(m_LevelPath, m_Mode, m_LevelManagerInstanceIDs, m_LoadedInstanceIDs, m_Problem))
    {
        if (!sharedAssetsKnownUnreadable && StrICmp(m_Problem.file.c_str(), m_SharedAssetsPath.c_str()) == 0)
            m_Problem.named = true;
        m_Failed.store(true);
    }
    SetProgress(0.9f);
}

void PreloadLevelOperation::IntegrateMainThread()
{
    ServiceSlot<GraphicsServices>::Get().UploadQueuedTextures();
    // A level file that could not be read leaves the scene as it is:
    // replacing it would leave nothing on screen.
    if (m_Failed.load() && m_Mode != kLevelLoadFirst)
    {
        // The start's level ends the start, with its file named; any other
        // is said once, naming the file at fault once.
        if (m_StartRequest)
            ServiceSlot<PlatformServices>::Get().StartFailed(
                ReportUnreadableLevelFile(m_LevelPath, m_Problem.text));
        else if (!m_Problem.named)
            ReportUnreadableLevelFile(m_LevelPath, m_Problem.text);
        else
            ErrorString(Format(
                "The level '%s' was not loaded: %s cannot be read", PrintablePath(LevelNameOrPath()).c_str(),
                StrICmp(m_Problem.file.c_str(), m_LevelPath.c_str()) == 0 ? "its file"
                                                                          : "a file it refers to"));
    }
    else
        CompleteLevelLoad(m_Mode, m_LevelIndex, m_LevelPath, m_LevelManagerInstanceIDs, m_LoadedInstanceIDs);
    SetProgress(1.0f);
    SetDone();
}
