#include "Runtime/Camera/LightManager.h"

#include "Runtime/GfxDevice/GfxCapabilities.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"

#include <algorithm>

int LightManager::GetLightsForObject(const SceneNode& node, bool lightmapped, std::vector<int>& buffer) const
{
    // Light components do not exist yet: nothing reaches any object.
    const int start = static_cast<int>(buffer.size());
    buffer.push_back(0);
    return start;
}

void SetupVertexLights(int count, const int* lights)
{
    GfxDeviceGLES* device = GetGfxDeviceGLES();
    if (device == nullptr)
        return;
    // No light can be set up yet; the slots a block would fill stay off too.
    const int used = std::min(count, std::min(gGraphicsCaps.lightLimit, 0));
    device->DisableLights(used);
}
