#include "Runtime/GfxDevice/GfxDevice.h"

#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"

#include <memory>

namespace
{
GfxDevice gInertDevice;
std::unique_ptr<GfxDevice> gDevice;
GfxDeviceGLES* gGLESDevice = nullptr;
GfxDeviceCreator gCreator = nullptr;
GfxPresentHandler gPresentHandler = nullptr;
void* gPresentUserData = nullptr;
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
    if (device == gDevice.get())
        return;
    gGLESDevice = nullptr;
    gDevice.reset(device);
    gGLESDevice = dynamic_cast<GfxDeviceGLES*>(device);
}

void DestroyGfxDevice()
{
    SetGfxDevice(nullptr);
}

void SetGfxDeviceCreator(GfxDeviceCreator creator)
{
    gCreator = creator;
}

bool InitializeGfxDevice()
{
    GfxDevice* device = gCreator != nullptr ? gCreator() : nullptr;
    SetGfxDevice(device);
    return device != nullptr;
}

void SetGfxPresentHandler(GfxPresentHandler handler, void* userData)
{
    gPresentHandler = handler;
    gPresentUserData = userData;
}

void CallGfxPresentHandler(const GfxPresentStats& stats)
{
    if (gPresentHandler != nullptr)
        gPresentHandler(stats, gPresentUserData);
}
