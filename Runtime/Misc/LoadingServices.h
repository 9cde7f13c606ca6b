#pragma once
// What the player loop and the quit sequence call of the loading side:
// streamed web data, background loading, the engine's clean-up and the
// persistent manager. The base class is the default: it updates the web
// streams (QueltWebStream) and is inert for everything else, so frames run
// before those parts exist.
//
// The loading code derives from LoadingServices, overrides what it provides
// and installs one instance at engine start:
//   ServiceSlot<LoadingServices>::Install(&GetPlayerLoadingServices());

#include "Runtime/Utilities/ServiceSlot.h"

class LoadingServices
{
public:
    virtual ~LoadingServices() = default;

    // Once per frame: hands finished web-stream work to the main thread
    // (the default runs UpdateWebStreams of QueltWebStream.h).
    virtual void UpdateWebStreams();
    // Once per frame: the main-thread part of background loading.
    virtual void UpdatePreloading() {}
    // Quit: drops the queued background operations.
    virtual void ReleaseQueuedPreloadOperations() {}
    // Quit: stops the loading thread and deletes the preload manager.
    virtual void DestroyPreloadManager() {}
    // Full quit: destroys the scene, the managers and every loaded object.
    virtual void CleanupEngine() {}
    // Last step of quitting, when the persistent manager exists.
    virtual void DestroyPersistentManager() {}
};
