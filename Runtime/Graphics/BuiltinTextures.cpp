/*
 * Fills small textures through callback functions, uploads them and keeps what is needed to find
 * them again. InitializeDefaultTextures drives it: the three Create functions make hidden objects
 * and run a fill function over their pixels, and Registered enters the named ones in the global
 * property sheet. The getters at the end read file-wide state, which is 0 until
 * InitializeDefaultTextures has run: instance IDs, looked up afresh on each call, and texture
 * names per dimension.
 */
#include "Runtime/Graphics/BuiltinTextures.h"

#include "External/shaderlab/Library/PropertySheet.h"
#include "Runtime/GfxDevice/GfxCapabilities.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Graphics/CubemapTexture.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Shaders/FastPropertyName.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <iterator>
#include <utility>
#include <vector>

namespace
{
bool gInitialized = false;
// Indexed by texture dimension, with entry 6 for the lightmap default. It holds texture names,
// while the two variables below hold instance IDs.
int gDefaultByDimension[7] = {};
int gWhiteTexture = 0;
int gAttenuationTexture = 0;

template <std::uint8_t R, std::uint8_t G, std::uint8_t B, std::uint8_t A>
void Solid(std::uint8_t* p, int, int, int, int)
{
    p[0] = R;
    p[1] = G;
    p[2] = B;
    p[3] = A;
}

// Needs a width of at most 256, since x is stored as a byte: column 200 becomes 200 in all four
// channels.
void Ramp(std::uint8_t* p, int x, int, int, int)
{
    p[0] = p[1] = p[2] = p[3] = static_cast<std::uint8_t>(x);
}

// Falls off with the squared distance from texel (32, 32), which assumes a 64 x 64 texture. Texel
// (48, 32) gives u = 0.5, v = 0, d = 0.25 and 0.75 * 255 + 0.5 = 191.75, stored as 191; row 0 and
// column 0 have d >= 1 and store 0.
void Attenuation(std::uint8_t* p, int x, int y, int, int)
{
    const float u = (static_cast<float>(x) - 32.0f) / 32.0f, v = (static_cast<float>(y) - 32.0f) / 32.0f;
    const float d = u * u + v * v;
    p[0] = d > 1.0f ? 0 : static_cast<std::uint8_t>(std::floor((1.0f - d) * 255.0f + 0.5f));
}

// Assumes a width of 1024, so that x / 1024 covers the curve from 0 to just below 1. Column 256
// gives LightAttenuation(0.25) = 1 / 7.25, stored as 35.
void Falloff8(std::uint8_t* p, int x, int, int, int)
{
    p[0] = static_cast<std::uint8_t>(
        std::floor(LightAttenuation(static_cast<float>(x) / 1024.0f) * 255.0f + 0.5f));
}

// Same curve as Falloff8 in 16 bits, low byte first: column 256 gives 9039 = 0x234F, stored as
// 0x4F, then 0x23.
void Falloff16(std::uint8_t* p, int x, int, int, int)
{
    const auto v = static_cast<std::uint16_t>(
        std::floor(LightAttenuation(static_cast<float>(x) / 1024.0f) * 65535.0f + 0.5f));
    p[0] = static_cast<std::uint8_t>(v & 0xFF);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void GreyTexel(std::uint8_t* p, float, float, float)
{
    p[0] = p[1] = p[2] = p[3] = 128;
}

void GreyVoxel(std::uint8_t* p, int, int, int, int, int, int)
{
    p[0] = p[1] = p[2] = p[3] = 128;
}

void Clamp(Texture2D& texture)
{
    texture.GetSettings().m_WrapMode = kTexWrapClamp;
    texture.ApplySettings();
}

// The named textures by instance ID, to register again in a global sheet
// made afresh (ShaderLab cleaned up and started again).
std::vector<std::pair<int, std::vector<const char*>>> gNamed;

// Notes the instance ID and not the pointer, so that RegisterNamesAgain can look the object up
// later. Only the char pointers of the names are kept, so pass string literals.
Texture2D* Registered(Texture2D* texture, std::initializer_list<const char*> names)
{
    for (const char* name : names)
        ShaderLab::GetGlobalProperties().SetTexture(FastPropertyName::InternName(name), texture);
    gNamed.emplace_back(texture->GetInstanceID(), std::vector<const char*>(names));
    return texture;
}

// Takes "white" as the sign for the whole set: if the sheet still has it, nothing is entered.
void RegisterNamesAgain()
{
    ShaderLab::PropertySheet& global = ShaderLab::GetGlobalProperties();
    if (global.GetTexEnv(FastPropertyName::InternName("white")) != nullptr)
        return;
    for (const auto& [instanceID, names] : gNamed)
    {
        Texture2D* texture = dynamic_object_cast<Texture2D>(Object::FindByInstanceID(instanceID));
        for (const char* name : names)
            global.SetTexture(FastPropertyName::InternName(name), texture);
    }
}

} // namespace

namespace BuiltinTextures
{
// Without pixel memory the fill is skipped, but the object is still uploaded and returned. Pixels
// are walked as one run with no gap between rows.
Texture2D* CreateTexture(int width, int height, int format, FillPixel fill)
{
    Texture2D* texture = static_cast<Texture2D*>(CreateTexture2DObject(kAwakenFromScriptOrClone));
    texture->SetObjectFlags(kObjectFlagsBuiltinResource);
    texture->InitTexture(width, height, format, 0, 1);
    texture->GetSettings().m_Aniso = 0;
    int step = GetBytesFromTextureFormat(format);
    // Keeps the step even, as Falloff16 writes two bytes per pixel.
    if (format == kTexFormatAlpha16)
        step &= ~1;
    std::uint8_t* pixel = texture->GetRawImageData();
    for (int y = 0; pixel != nullptr && y < height; ++y)
        for (int x = 0; x < width; ++x, pixel += step)
            fill(pixel, x, y, width, height);
    texture->ApplyWithoutMipmaps();
    return texture;
}

// Returns null when the class is not registered, but a cubemap neither filled nor uploaded when
// InitTexture fails, so a non-null result does not prove that there are pixels.
Cubemap* CreateCubemap(int size, int format, FillTexel fill)
{
    // Classes are only made when registered (a device with cube maps).
    if (!Object::IsClassRegistered(ClassID_Cubemap))
        return nullptr;
    Cubemap* cube =
        static_cast<Cubemap*>(Object::CreateByClassID(ClassID_Cubemap, 0, nullptr, kCreateObjectDefault));
    cube->SetDefaultValues();
    cube->Awaken(kAwakenFromScriptOrClone);
    cube->SetObjectFlags(kObjectFlagsBuiltinResource);
    if (!cube->InitTexture(size, size, format))
        return cube;
    const int step = GetBytesFromTextureFormat(format);
    std::uint8_t* texel = cube->GetRawImageData();
    // Faces lie in memory as +x, -x, +y, -y, +z, -z: face 3 has axis 3 / 2 = 1 and is odd, so its
    // y is -1.
    for (int face = 0; face < 6; ++face)
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x, texel += step)
            {
                // Texel centres mapped to -1..1: with size 2, x = 0 gives -0.5 and x = 1 gives
                // 0.5.
                const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(size) * 2.0f - 1.0f;
                const float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(size) * 2.0f - 1.0f;
                const float sign = (face & 1) ? -1.0f : 1.0f;
                const int axis = face / 2;
                const float d[3] = {axis == 0 ? sign : u, axis == 1 ? sign : (axis == 0 ? v : u),
                                    axis == 2 ? sign : v};
                fill(texel, d[0], d[1], d[2]);
            }
    cube->ApplyWithoutMipmaps();
    cube->GetSettings().m_WrapMode = kTexWrapClamp;
    cube->ApplySettings();
    return cube;
}

// Uses ProduceObject because the class registry has no entry for Texture3D. As in CreateCubemap, a
// failed InitTexture returns the object unfilled.
Texture3D* CreateTexture3D(int width, int height, int depth, int format, FillVoxel fill)
{
    Texture3D* volume =
        static_cast<Texture3D*>(ProduceObject<Texture3D>(&GetQueltDefaultAllocator(), kCreateObjectDefault));
    if (volume == nullptr)
        return nullptr;
    volume->SetObjectFlags(kObjectFlagsBuiltinResource);
    if (!volume->InitTexture(width, height, format, 0, depth))
        return volume;
    const int step = GetBytesFromTextureFormat(format);
    std::uint8_t* voxel = volume->GetRawImageData();
    for (int z = 0; z < depth; ++z)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x, voxel += step)
                fill(voxel, x, y, z, width, height, depth);
    volume->ApplyWithoutMipmaps();
    return volume;
}

void InitializeDefaultTextures()
{
    if (gInitialized && GetBuiltinWhiteTexture() != nullptr)
    {
        RegisterNamesAgain();
        return;
    }
    // First start, or the set went with every object when the engine was
    // cleaned up: make it (again).
    gNamed.clear();
    // Names of destroyed textures must not be handed out; entries not made below stay 0.
    std::fill(std::begin(gDefaultByDimension), std::end(gDefaultByDimension), 0);
    if (!Object::IsClassRegistered(ClassID_Texture2D))
        return;
    gInitialized = true;
    Registered(CreateTexture(4, 4, kTexFormatRGBA32, &Solid<0, 127, 0, 127>), {"bump"});
    Texture2D* white =
        Registered(CreateTexture(4, 4, kTexFormatRGBA32, &Solid<255, 255, 255, 255>), {"white"});
    gWhiteTexture = white->GetInstanceID();
    Texture2D* black = Registered(CreateTexture(4, 4, kTexFormatRGBA32, &Solid<0, 0, 0, 0>),
                                  {"black", "lightmap", "quelt_Lightmap", "quelt_LightmapInd"});
    gDefaultByDimension[6] = black->GetTextureName();
    Registered(CreateTexture(4, 4, kTexFormatRGBA32, &Solid<255, 0, 0, 0>), {"red"});
    Registered(CreateTexture(4, 4, kTexFormatRGBA32, &Solid<127, 127, 127, 127>), {"gray", "grey"});
    Texture2D* ramp = CreateTexture(256, 2, kTexFormatRGBA32, &Ramp);
    Clamp(*ramp);
    Registered(ramp, {"greyscaleRamp", "grayscaleRamp"});

    Texture2D* attenuation = CreateTexture(64, 64, kTexFormatAlpha8, &Attenuation);
    Clamp(*attenuation);
    gAttenuationTexture = attenuation->GetInstanceID();
    // In 8 bits 1024 texels share at most 256 levels, so the 16-bit format is taken where the
    // device lists it. Format and fill must be chosen together, since their pixel sizes differ.
    const bool wide = gGraphicsCaps.textureFormatTable[kTexFormatAlpha16];
    Clamp(
        *CreateTexture(1024, 1, wide ? kTexFormatAlpha16 : kTexFormatAlpha8, wide ? &Falloff16 : &Falloff8));

    // Separate from the named grey above: 128 instead of 127, and reached by dimension, not by
    // name.
    Texture2D* grey = CreateTexture(16, 16, kTexFormatRGBA32, &Solid<128, 128, 128, 128>);
    gDefaultByDimension[kTexDim2D] = gDefaultByDimension[kTexDimAny] = grey->GetTextureName();
    if (gGraphicsCaps.volumeTextures)
    {
        if (Texture3D* volume = CreateTexture3D(1, 1, 1, kTexFormatRGBA32, &GreyVoxel))
            gDefaultByDimension[kTexDim3D] = volume->GetTextureName();
    }
    if (gGraphicsCaps.cubeMapTextures)
    {
        if (Cubemap* cube = CreateCubemap(1, kTexFormatRGBA32, &GreyTexel))
            gDefaultByDimension[kTexDimCUBE] = cube->GetTextureName();
    }
}
} // namespace BuiltinTextures

int GetBuiltinTextureByIndex(int entry)
{
    return entry >= 1 && entry <= 6 ? gDefaultByDimension[entry] : 0;
}

int GetBuiltinLightmapTextureID()
{
    return gDefaultByDimension[6];
}

// Looks the ID up instead of keeping a pointer, so that InitializeDefaultTextures can tell from
// null that the object is gone.
Texture2D* GetBuiltinWhiteTexture()
{
    return dynamic_object_cast<Texture2D>(Object::FindByInstanceID(gWhiteTexture));
}

Texture2D* GetBuiltinAttenuationTexture()
{
    return dynamic_object_cast<Texture2D>(Object::FindByInstanceID(gAttenuationTexture));
}
