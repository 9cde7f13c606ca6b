#pragma once
// The graphics device as the engine core sees it: the frame bracket, state
// invalidation and the frame statistics. There is at most one device per
// process. Until one is installed GetGfxDevice() returns an inert device
// whose operations do nothing and whose IsValidState() is false, so the player
// loop runs without graphics and skips its rendering steps.
//
// The OpenGL ES device (GfxDeviceGLES) derives from this; its drawing and
// state operations are plain member functions, reached by graphics code
// through GetGfxDeviceGLES().

#include "Runtime/GfxDevice/GfxFrameStats.h"

class GfxDeviceGLES;

class GfxDevice
{
public:
    GfxDevice() = default;
    GfxDevice(const GfxDevice&) = delete;
    GfxDevice& operator=(const GfxDevice&) = delete;
    virtual ~GfxDevice();

    // Start of a frame, before anything draws: shows the previous frame and
    // hands its statistics to the platform's present handler.
    virtual void PresentFrame() {}
    virtual void BeginFrame() {}
    virtual void EndFrame() {}
    // Rendering steps run only while this is true.
    virtual bool IsValidState() const { return false; }
    // Forgets every cached device state, so the next draw sets it again.
    virtual void InvalidateState() {}

    // Zeroes the frame counters; the player loop calls it after PresentFrame.
    void ResetFrameStats() { m_Stats.ResetFrame(); }
    GfxFrameStats& GetFrameStats() { return m_Stats; }
    const GfxFrameStats& GetFrameStats() const { return m_Stats; }

protected:
    GfxFrameStats m_Stats;
};

// The installed device, or the inert one.
GfxDevice& GetGfxDevice();
// The installed device, or null.
GfxDevice* GetGfxDevicePtr();
// The installed device when it is an OpenGL ES device, else null.
GfxDeviceGLES* GetGfxDeviceGLES();

// Installs a device (the old one is destroyed); null uninstalls.
void SetGfxDevice(GfxDevice* device);
void DestroyGfxDevice();

// Asks the platform layer for a device (PlatformServices::CreateGfxDevice:
// the window or headless surface, the GL context and the device) and
// installs it; false when none was made (no platform, or it failed).
bool InitializeGfxDevice();

// Hands a presented frame's statistics to the platform layer, which shows
// the frame (PlatformServices::PresentFrame; without a platform: nowhere).
void CallGfxPresentHandler(const GfxPresentStats& stats);
