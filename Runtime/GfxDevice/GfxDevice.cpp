/*
 * Owns the single graphics device and keeps a second, typed pointer to it for OpenGL ES code.
 */
#include "Runtime/GfxDevice/GfxDevice.h"

#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/Misc/PlatformServices.h"

#include <memory>

namespace
{
GfxDevice gInertDevice;
std::unique_ptr<GfxDevice> gDevice;
GfxDeviceGLES* gGLESDevice = nullptr;
} // namespace

GfxDevice::~GfxDevice() = default;

GfxDevice& GetGfxDevice()
{
    return gDevice ? *gDevice : gInertDevice;
}

GfxDevice* GetGfxDevicePtr()
{
    return gDevice.get();
}

GfxDeviceGLES* GetGfxDeviceGLES()
{
    return gGLESDevice;
}

void SetGfxDevice(GfxDevice* device)
{
    // Resetting to the same pointer would destroy the device and keep its dangling address.
    if (device == gDevice.get())
        return;
    // Cleared before the old device is destroyed, so its destructor cannot reach it through
    // GetGfxDeviceGLES.
    gGLESDevice = nullptr;
    gDevice.reset(device);
    gGLESDevice = dynamic_cast<GfxDeviceGLES*>(device);
}

void DestroyGfxDevice()
{
    SetGfxDevice(nullptr);
}

bool InitializeGfxDevice()
{
    GfxDevice* device = ServiceSlot<PlatformServices>::Get().CreateGfxDevice();
    // A null result is installed too, so a failed attempt also removes any earlier device.
    SetGfxDevice(device);
    return device != nullptr;
}

void CallGfxPresentHandler(const GfxPresentStats& stats)
{
    ServiceSlot<PlatformServices>::Get().PresentFrame(stats);
}
