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

    void CleanupEngine() override;
    void DestroyPersistentManager() override;

private:
    std::unique_ptr<PersistentManager> m_PersistentManager;
};

// The instance player initialisation installs.
PlayerLoadingServices& GetPlayerLoadingServices();
