#pragma once
// The loading side of the player as the player loop and the quit sequence
// see it. Player initialisation installs it; it owns the persistent manager
// made at start-up.

#include "Runtime/Misc/LoadingServices.h"

#include <memory>

class PersistentManager;

class PlayerLoadingServices : public LoadingServices
{
public:
    // Takes the persistent manager made at start-up.
    void AdoptPersistentManager(std::unique_ptr<PersistentManager> manager);

    // The preload manager's per-frame update, when it exists.
    void UpdatePreloading() override;
    void ReleaseQueuedPreloadOperations() override;
    void DestroyPreloadManager() override;
    void CleanupEngine() override;
    // Destroys the preload manager first: its thread reads through it.
    void DestroyPersistentManager() override;

private:
    std::unique_ptr<PersistentManager> m_PersistentManager;
};

// The instance player initialisation installs.
PlayerLoadingServices& GetPlayerLoadingServices();
