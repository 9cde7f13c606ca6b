/*
 * Forwards the player's loading calls to the preload manager and the engine clean-up, and owns the
 * persistent manager from its adoption until DestroyPersistentManager.
 */
#include "Runtime/Misc/PlayerLoadingServices.h"

#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Serialize/PersistentManager.h"

void PlayerLoadingServices::AdoptPersistentManager(std::unique_ptr<PersistentManager> manager)
{
    m_PersistentManager = std::move(manager);
}

void PlayerLoadingServices::UpdatePreloading()
{
    if (PreloadManager* manager = GetPreloadManagerPtr())
        manager->UpdatePreloading();
}

void PlayerLoadingServices::ReleaseQueuedPreloadOperations()
{
    PreloadManager::ReleaseQueuedOperations();
}

void PlayerLoadingServices::DestroyPreloadManager()
{
    PreloadManager::Destroy();
}

void PlayerLoadingServices::CleanupEngine()
{
    ::CleanupEngine();
}

void PlayerLoadingServices::DestroyPersistentManager()
{
    // PlayerCleanup has already gone through DestroyPreloadManager by this point, so in the quit
    // sequence this is a second Destroy; it matters for a caller that comes here directly.
    PreloadManager::Destroy();
    m_PersistentManager.reset();
}

PlayerLoadingServices& GetPlayerLoadingServices()
{
    // Never destroyed: the persistent manager it may hold must not go away
    // during exit-time destruction, after the objects' own tables.
    static PlayerLoadingServices* s_Services = new PlayerLoadingServices();
    return *s_Services;
}
