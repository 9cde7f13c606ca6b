#pragma once
// A software ES 1.1 context without a window, made once per test program,
// and an OpenGL ES device drawing into it, for tests that read back what
// they drew.
//
//   HeadlessContextGLES* context = SharedHeadlessContext(64);
//   ASSERT_NE(context, nullptr);
//   GfxDeviceGLES* device = InstallHeadlessDevice(*context); // SetGfxDevice(nullptr) ends it
//   ... draw ...
//   RGBAImage image = ReadHeadlessScreen(*device, 64);

#include "Runtime/GfxDevice/GfxCapabilities.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/HeadlessContextGLES.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/PngImage.h"

#include <cstdint>
#include <vector>

// Makes context current, creating it at width x height the first time. A
// program may hold several contexts (one per fixture), so one made before
// is not current any more when another test drew last.
inline bool UseHeadlessContext(HeadlessContextGLES& context, int width, int height)
{
    return context.IsCreated() ? context.MakeCurrent() : context.Create(width, height);
}

// The program's context, size x size pixels (the first call's size), made
// current; null when none can be made.
inline HeadlessContextGLES* SharedHeadlessContext(int size)
{
    static auto* s_Context = new HeadlessContextGLES();
    return UseHeadlessContext(*s_Context, size, size) ? s_Context : nullptr;
}

// Fresh capabilities and a device (made quietly, checking GL errors) that
// draws into the context's framebuffer, installed; null when none was made.
inline GfxDeviceGLES* InstallHeadlessDevice(HeadlessContextGLES& context)
{
    gGraphicsCaps = GfxCapabilities();
    {
        ConsoleCapture quiet;
        SetGfxDevice(CreateGfxDeviceGLES());
    }
    GfxDeviceGLES* device = GetGfxDeviceGLES();
    if (device == nullptr)
        return nullptr;
    device->SetScreenFramebuffer(context.GetFramebuffer());
    device->SetGLErrorChecks(true);
    return device;
}

// The size x size screen, top row first.
inline RGBAImage ReadHeadlessScreen(GfxDeviceGLES& device, int size)
{
    std::vector<std::uint8_t> pixels(static_cast<size_t>(size) * size * 4);
    device.ReadPixels(0, 0, size, size, pixels.data());
    return ImageFromBottomUp(size, size, pixels.data());
}
