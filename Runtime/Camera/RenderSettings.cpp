/*
 * Keeps a level's fog, ambient, halo, flare and skybox settings and hands them to the global
 * shader properties and the graphics device. Awaken publishes the fog values and the halo texture,
 * while ambient light goes out when SetupAmbient is called. The setters here store a value and
 * mark the object dirty without publishing it themselves. m_FogMode is derived from m_Fog and has
 * to follow it, both in SetUseFog and after reading.
 */
#include "Runtime/Camera/RenderSettings.h"

#include "External/shaderlab/Library/PropertySheet.h"
#include "External/shaderlab/Library/ShaderState.h"
#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Serialize/SerializeUtility.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Material.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
// Caches the interned property names. They are interned again whenever the name table's generation
// differs from the stored one, since IDs from an older table cannot be relied on; ~0u stands for
// not read yet. Go through Get rather than reading the fields directly.
struct FogNames
{
    unsigned generation = ~0u;
    int color, start, end, density, haloFalloff;

    const FogNames& Get()
    {
        if (generation != FastPropertyName::GetTableGeneration())
        {
            color = FastPropertyName::InternName("quelt_FogColor");
            start = FastPropertyName::InternName("quelt_FogStart");
            end = FastPropertyName::InternName("quelt_FogEnd");
            density = FastPropertyName::InternName("quelt_FogDensity");
            haloFalloff = FastPropertyName::InternName("_HaloFalloff");
            generation = FastPropertyName::GetTableGeneration();
        }
        return *this;
    }
};
FogNames gFogNames;

float ClampUnit(float v)
{
    // NaN needs its own test because std::clamp would pass it through. So 1.7 gives 1, -0.2 gives
    // 0 and NaN gives 0.
    return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
}
} // namespace

RenderSettings::RenderSettings(BaseAllocator* allocator, ObjectCreationMode mode)
    : LevelGameManager(allocator, mode)
{
}

void RenderSettings::PostInitializeClass()
{
    BuiltinTextures::InitializeDefaultTextures();
}

void RenderSettings::Reset()
{
    LevelGameManager::Reset();
    // Fog start and end are not part of Transfer, so loading does not replace these two values.
    m_FogStart = 0.0f;
    m_FogEnd = 1000.0f;
    m_FogColor = ColorRGBAf(0.5f, 0.5f, 0.5f, 1.0f);
    m_FogDensity = 0.01f;
    m_Fog = false;
    m_AmbientLight = ColorRGBAf(0.2f, 0.2f, 0.2f, 1.0f);
    m_FlareStrength = 1.0f;
    m_HaloStrength = 0.5f;
}

// Brings density and halo strength into 0 to 1, the range SetFogDensity also keeps; flare strength
// is left as it is.
void RenderSettings::CheckConsistency()
{
    m_FogDensity = ClampUnit(m_FogDensity);
    m_HaloStrength = ClampUnit(m_HaloStrength);
}

void RenderSettings::Awaken(AwakenMode mode)
{
    ApplyFog();
    ApplyHaloTexture();
    if (GfxDeviceGLES* device = GetGfxDeviceGLES())
        device->DisableLights(0);
    // A load from file skips the refresh of all lights; any other awakening, such as after a
    // changed setting, runs it.
    if ((mode & kAwakenLoadedFromFile) == 0)
        UpdateAllLightHalosAndFlares();
}

void RenderSettings::UpdateAllLightHalosAndFlares()
{
    std::vector<Object*> lights;
    Object::FindObjectsOfType(ClassID_Light, &lights);
    for (Object* object : lights)
    {
        // The cast needs no check because the search asked for lights only.
        Light* light = static_cast<Light*>(object);
        light->UpdateHalo();
        light->UpdateFlare();
    }
}

// Writes colour, start, end and density even when fog is off; the mode set at the end tells
// whether it is on.
void RenderSettings::ApplyFog()
{
    const FogNames& names = gFogNames.Get();
    ShaderLab::PropertySheet& globals = ShaderLab::GetGlobalProperties();
    globals.SetColorComponents(names.color, m_FogColor.r, m_FogColor.g, m_FogColor.b, m_FogColor.a);
    globals.SetFloat(names.start, m_FogStart);
    globals.SetFloat(names.end, m_FogEnd);
    globals.SetFloat(names.density, m_FogDensity);
    ShaderLab::SetGlobalFogMode(m_FogMode);
}

void RenderSettings::ApplyHaloTexture()
{
    Texture2D* texture = m_HaloTexture;
    // Without a halo texture of its own the level uses the built-in attenuation texture.
    if (texture == nullptr)
        texture = GetBuiltinAttenuationTexture();
    ShaderLab::GetGlobalProperties().SetTexture(gFogNames.Get().haloFalloff, texture);
}

void RenderSettings::SetupAmbient() const
{
    GfxDeviceGLES* device = GetGfxDeviceGLES();
    if (device == nullptr)
        return;
    // The device gets half of each component, alpha included: the default 0.2, 0.2, 0.2, 1 is sent
    // as 0.1, 0.1, 0.1, 0.5.
    const float ambient[4] = {m_AmbientLight.r * 0.5f, m_AmbientLight.g * 0.5f, m_AmbientLight.b * 0.5f,
                              m_AmbientLight.a * 0.5f};
    device->SetAmbient(ambient);
}

// Returns the share of fog at a distance, from 0 for none towards 1 for full, using the squared
// exponential curve; start and end play no part. With density 0.01 and distance 100, f is 1 and
// the result is 1 - 1/e, about 0.63.
float RenderSettings::CalculateFogFactor(float distance) const
{
    if (!m_Fog)
        return 0.0f;
    const float f = m_FogDensity * distance;
    return 1.0f - std::exp(-(f * f));
}

void RenderSettings::SetUseFog(bool fog)
{
    m_Fog = fog;
    // The mode changes together with the flag, as ApplyFog publishes the mode and
    // CalculateFogFactor tests the flag.
    m_FogMode = fog ? kFogExp2 : kFogDisabled;
    SetDirty();
}

void RenderSettings::SetFogDensity(float density)
{
    m_FogDensity = ClampUnit(density);
    SetDirty();
}

void RenderSettings::SetFogColor(const ColorRGBAf& color)
{
    m_FogColor = color;
    SetDirty();
}

void RenderSettings::SetAmbientLight(const ColorRGBAf& color)
{
    m_AmbientLight = color;
    SetDirty();
}

Material* RenderSettings::GetSkyboxMaterial() const
{
    return m_SkyboxMaterial;
}

void RenderSettings::SetSkyboxMaterial(Material* material)
{
    m_SkyboxMaterial = material;
    SetDirty();
}

// The order of these calls is the order of the stored data, so moving, adding or removing one
// changes the format.
template <class TransferFunction> void RenderSettings::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_Fog, "m_Fog", kTransferSettingMark);
    // Pads after the single-byte flag so that the colour starts on an aligned position.
    transfer.Align();
    transfer.Transfer(m_FogColor, "m_FogColor", kTransferSettingMark);
    transfer.Transfer(m_FogDensity, "m_FogDensity", kTransferSettingMark);
    transfer.Transfer(m_AmbientLight, "m_AmbientLight", kTransferSettingMark);
    transfer.Transfer(m_SkyboxMaterial, "m_SkyboxMaterial", kTransferSettingMark);
    transfer.Transfer(m_HaloStrength, "m_HaloStrength");
    transfer.Transfer(m_FlareStrength, "m_FlareStrength");
    transfer.Transfer(m_HaloTexture, "m_HaloTexture");
    transfer.Transfer(m_SpotCookie, "m_SpotCookie");
    Super::Transfer(transfer);
    // The mode is not stored, so it is rebuilt from the flag here, before Awaken publishes it.
    if (transfer.IsReading())
        m_FogMode = m_Fog ? kFogExp2 : kFogDisabled;
}

IMPLEMENT_CLASS_HAS_POSTINIT(RenderSettings)
IMPLEMENT_OBJECT_SERIALIZE(RenderSettings)

RenderSettings* GetRenderSettingsPtr()
{
    // Nothing is cached, so the caller gets whatever manager the table holds at that moment, which
    // can be null.
    return dynamic_object_cast<RenderSettings>(GetManagerPtrFromTable(kManagerRenderSettings));
}
