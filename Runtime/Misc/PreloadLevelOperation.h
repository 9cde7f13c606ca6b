#pragma once
// Loading a level in the background: the loading thread reads the assets the
// shared-assets file asks to preload, then the shared assets (integrated by
// the main thread within the per-frame budget), then the level's objects;
// the main thread then replaces the scene, adds to it, or completes the
// first level (LevelLoadMode).

#include "Runtime/Misc/LevelFileLoading.h"
#include "Runtime/Misc/PreloadManager.h"

#include <atomic>
#include <string>
#include <vector>

class PreloadLevelOperation : public PreloadManagerOperation
{
public:
    // Queues a level load on the preload manager and returns it holding the
    // caller's reference (to be released). An empty level path loads only
    // the preload list of the shared-assets file. mustCompleteNextFrame
    // makes the next frame finish every queued operation.
    static PreloadLevelOperation* LoadLevel(const std::string& levelPath, const std::string& sharedAssetsPath,
                                            int levelIndex, LevelLoadMode mode, bool mustCompleteNextFrame);

    void Perform() override;
    void IntegrateMainThread() override;
    bool HasIntegrateMainThread() const override { return !m_LevelPath.empty(); }
    bool MustCompleteNextFrame() const override { return m_MustCompleteNextFrame; }

    const std::string& GetLevelPath() const { return m_LevelPath; }
    int GetLevelIndex() const { return m_LevelIndex; }
    LevelLoadMode GetMode() const { return m_Mode; }
    // Filled by Perform; read on the main thread once the operation is done
    // or waits for its main-thread part.
    const std::vector<int>& GetPreloadList() const { return m_PreloadList; }
    const std::vector<int>& GetLoadedInstanceIDs() const { return m_LoadedInstanceIDs; }
    const std::vector<int>& GetLevelManagerInstanceIDs() const { return m_LevelManagerInstanceIDs; }
    // The level file, or a file it refers to, could not be read: the
    // operation ends without touching the scene (the first level completes
    // all the same) and says so on one line, which names the file at fault
    // unless the persistent manager's line named it during the operation.
    bool HasFailed() const { return m_Failed.load(); }
    // The first scene's request that leads on to the game (main thread,
    // before the operation runs): a level file found unreadable is then an
    // engine start failure (PlatformServices::StartFailed).
    void MarkStartRequest() { m_StartRequest = true; }

protected:
    PreloadLevelOperation() = default;

private:
    void ReadPreloadList();
    // The level's name in the build settings, else its path.
    std::string LevelNameOrPath() const;
    void LoadPreloadList();

    std::vector<int> m_PreloadList;
    int m_LevelIndex = -1;
    std::string m_LevelPath;
    std::string m_SharedAssetsPath;
    LevelLoadMode m_Mode = kLevelLoadReplace;
    bool m_MustCompleteNextFrame = false;
    std::atomic<bool> m_Failed{false};
    LevelReadProblem m_Problem; // why the level could not be read (set before m_Failed)
    bool m_StartRequest = false;
    std::vector<int> m_LevelManagerInstanceIDs;
    std::vector<int> m_LoadedInstanceIDs;
};
