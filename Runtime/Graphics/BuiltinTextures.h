#pragma once
// The textures the engine makes itself, once, as hidden objects: the named
// defaults shaders refer to ("white", "bump", "grey", the lightmap stand-ins,
// the greyscale ramp), registered in the global property sheet under each of
// their names; the light attenuation and falloff textures; and the default
// texture of each texture dimension, which environments without a texture
// bind.

#include <cstdint>

class Texture2D;
class Cubemap;
class Texture3D;

namespace BuiltinTextures
{
using FillPixel = void (*)(std::uint8_t* pixel, int x, int y, int width, int height);
using FillTexel = void (*)(std::uint8_t* texel, float x, float y, float z);
using FillVoxel = void (*)(std::uint8_t* voxel, int x, int y, int z, int width, int height, int depth);

// Makes everything; later calls do nothing.
void InitializeDefaultTextures();
// A hidden texture filled pixel by pixel from row 0 and uploaded.
Texture2D* CreateTexture(int width, int height, int format, FillPixel fill);
// A hidden cubemap of size x size faces, each texel filled with its
// direction; uploaded, clamped.
Cubemap* CreateCubemap(int size, int format, FillTexel fill);
// A hidden 3D texture filled voxel by voxel; uploaded.
Texture3D* CreateTexture3D(int width, int height, int depth, int format, FillVoxel fill);
} // namespace BuiltinTextures

// The default texture name of a texture dimension (entries 1 to 6; 6 is the
// default lightmap); 0 for an entry never made.
int GetBuiltinTextureByIndex(int entry);
int GetBuiltinLightmapTextureID();
Texture2D* GetBuiltinWhiteTexture();
Texture2D* GetBuiltinAttenuationTexture();

// The light falloff for x, the squared distance over the squared range:
// 1 / (1 + 25 x), faded linearly to 0 between x = 0.64 and 1, 0 beyond.
inline float LightAttenuation(float x)
{
    const float a = 1.0f / (1.0f + 25.0f * x);
    if (x < 0.64f)
        return a;
    if (x <= 1.0f)
        return a * (1.0f - (x - 0.64f) / 0.36f);
    return 0.0f;
}
