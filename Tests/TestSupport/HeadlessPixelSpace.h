#pragma once
// The state headless drawing tests draw in: the device drawing into the
// context's framebuffer with GL error checks, a size x size viewport in
// pixel space (x and y from 0 to size), and no depth test, culling,
// lighting or fog.

#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"

inline void SetUpPixelSpaceDrawing(GfxDeviceGLES& device, GLuint framebuffer, int size)
{
    device.SetScreenFramebuffer(framebuffer);
    device.SetGLErrorChecks(true);
    device.SetViewport(0, 0, size, size);
    const float s = 2.0f / static_cast<float>(size);
    const float ortho[16] = {s, 0, 0, 0, 0, s, 0, 0, 0, 0, -1, 0, -1, -1, 0, 1};
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    device.SetProjectionMatrix(ortho);
    device.SetViewMatrix(identity);
    device.ApplyDepthState(device.MakeDepthState(GfxDepthStateDesc{false, kFuncDisabled}));
    device.ApplyRasterState(device.MakeRasterState(GfxRasterStateDesc{kCullOff, 0, 0.0f}));
    device.ApplyLighting(false, false, kColorMatDisabled);
    device.SwitchFogOff();
}
