#pragma once
// What the engine core, the player loop and the loaders call of rendering:
// the scene's per-frame bookkeeping, temporary render buffers, particles,
// renderer and skinning updates, camera rendering and screenshots. The core
// holds no rendering types; the base class is the inert implementation (every
// operation does nothing), so frames run headless before rendering exists.
//
// The rendering subsystem derives from RenderingServices, overrides what it
// provides and installs one instance at engine start:
//
//   static MyRenderingServices gServices;
//   ServiceSlot<RenderingServices>::Install(&gServices);
//
// The scene is the level manager in table slot 17 and the render manager the
// global manager in slot 6; an implementation looks them up itself and does
// nothing while they are absent.

#include "Runtime/Math/Rect.h"
#include "Runtime/Utilities/ServiceSlot.h"

#include <cstdint>
#include <vector>

class RenderingServices
{
public:
    virtual ~RenderingServices() = default;

    // Engine initialisation: the pool of temporary render buffers and the
    // shared hidden identity transform of statically batched renderers.
    virtual void CreateRenderBufferManager() {}
    virtual void InitializeIdentityTransform() {}

    // Scene: releases every renderer's culling record for the 16-bit frame
    // number (renderers not seen in the last frame get their became-invisible
    // call) and resets the lists' iteration state.
    virtual void ReleaseCullRecords(std::uint16_t frame) {}
    // Scene: deletes the objects it holds for the frame.
    virtual void DeleteOwnedObjects() {}
    // Resets every camera's culling results; before a scene closes.
    virtual void FlushAllCullResults() {}

    // Advances the buffer pool's frame counter and destroys free temporary
    // buffers unused for more than 15 frames.
    virtual void GarbageCollectRenderBuffers() {}
    // Shut-down: destroys every temporary buffer, taken or free.
    virtual void CleanupRenderBuffers() {}

    // Every registered emitter with the frame's delta time.
    virtual void UpdateAllParticleSystems() {}
    // Renderers queued since the last pass enter or leave the scene.
    virtual void UpdateAllDirtyRenderers() {}
    // After an additive load: the loaded level's lightmaps join the current
    // ones (its renderers' indices move past them), and its own lightmap
    // settings go. Returns how far the indices moved (0: not at all).
    virtual int MergeAdditiveLightmaps(const std::vector<int>& loadedIDs) { return 0; }
    // Skins every skinned mesh renderer that is due.
    virtual void UpdateAllSkinnedMeshes() {}

    // Render manager: the off-screen cameras, then the on-screen ones, each
    // followed by the deferred camera-list changes.
    virtual void RenderOffscreenCameras() {}
    virtual void RenderCameras() {}

    // A new window size from the screen code: window is (0, 0, width, height)
    // for the orientation, screen is (0, 0, short side, long side). The
    // render manager takes the window rectangle and tells the cameras.
    virtual void SetWindowRect(const Rectf& window, const Rectf& screen) {}

    // A requested screenshot is read back and written (a failure is logged
    // and the request dropped).
    virtual void UpdateCaptureScreenshot() {}
    // Shut-down: waits for the screenshot-writing thread.
    virtual void JoinScreenshotThread() {}
};
