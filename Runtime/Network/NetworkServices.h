#pragma once
// What the player loop and the quit sequence call of networking. The core
// holds no network types; the base class is the inert implementation, so
// frames run without networking.
//
// The networking subsystem derives from NetworkServices, overrides what it
// provides and installs one instance at engine start:
//   ServiceSlot<NetworkServices>::Install(&gNetworkServices);
// Its managers are the network manager (table slot 15) and the master-server
// interface (slot 16); an implementation serves them in that order and skips
// an empty slot.

#include "Runtime/Utilities/ServiceSlot.h"

class NetworkServices
{
public:
    virtual ~NetworkServices() = default;

    // Once per frame after the animations: packets are processed and the
    // master-server list refreshed.
    virtual void NetworkUpdate() {}
    // Quit: connections close and the network state is reset.
    virtual void DisconnectOnQuit() {}
};
