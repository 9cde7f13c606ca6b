#pragma once
// The level's scene-wide look: exponential-squared fog published as global
// shader values ("quelt_Fog*") and the global fog mode, the ambient light the
// render loop loads (at half strength), the halo falloff texture, the skybox
// material, halo and flare strengths, and the level's light set.

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/LightManager.h"
#include "Runtime/Math/Color.h"

class Material;
class Texture2D;

class RenderSettings : public LevelGameManager
{
    REGISTER_DERIVED_CLASS(RenderSettings, LevelGameManager)
    DECLARE_OBJECT_SERIALIZE(RenderSettings)
public:
    RenderSettings(BaseAllocator* allocator, ObjectCreationMode mode);
    // Run when the graphics side starts, after the global property sheet is
    // made: the built-in textures.
    static void PostInitializeClass();

    // Every serialized default (the fog mode is left).
    void Reset() override;
    void SetDefaultValues() override { Reset(); }
    // Fog density and halo strength clamped to 0..1.
    void CheckConsistency() override;
    // Publishes fog and the halo texture and switches the device lights off;
    // unless just loaded from a file, the lights' halos and flares follow.
    void Awaken(AwakenMode mode) override;
    // Every light's halo and flare record, refreshed from its current state.
    static void UpdateAllLightHalosAndFlares();

    // "quelt_FogColor", "quelt_FogStart", "quelt_FogEnd", "quelt_FogDensity"
    // and the global fog mode (3 with fog on, else off).
    void ApplyFog();
    // "_HaloFalloff": the halo texture, else the built-in attenuation texture.
    void ApplyHaloTexture();
    // The device's ambient colour: the ambient light at half strength, all
    // four channels.
    void SetupAmbient() const;
    // 0 without fog, else 1 - e^-(density * distance)^2.
    float CalculateFogFactor(float distance) const;

    bool GetUseFog() const { return m_Fog; }
    void SetUseFog(bool fog);
    int GetFogMode() const { return m_FogMode; }
    float GetFogDensity() const { return m_FogDensity; }
    void SetFogDensity(float density);
    const ColorRGBAf& GetFogColor() const { return m_FogColor; }
    void SetFogColor(const ColorRGBAf& color);
    const ColorRGBAf& GetAmbientLight() const { return m_AmbientLight; }
    void SetAmbientLight(const ColorRGBAf& color);
    float GetHaloStrength() const { return m_HaloStrength; }
    float GetFlareStrength() const { return m_FlareStrength; }
    Material* GetSkyboxMaterial() const;
    void SetSkyboxMaterial(Material* material);

    LightManager& GetLightManager() { return m_LightManager; }

private:
    LightManager m_LightManager;
    ColorRGBAf m_AmbientLight{0.2f, 0.2f, 0.2f, 1.0f};
    float m_HaloStrength = 0.5f;
    float m_FlareStrength = 1.0f;
    bool m_Fog = false;
    int m_FogMode = 0; // not serialized: follows m_Fog when read
    ColorRGBAf m_FogColor{0.5f, 0.5f, 0.5f, 1.0f};
    float m_FogStart = 0.0f;
    float m_FogEnd = 1000.0f;
    float m_FogDensity = 0.01f;
    PPtr<Texture2D> m_SpotCookie;
    PPtr<Texture2D> m_HaloTexture;
    PPtr<Material> m_SkyboxMaterial;
};

// The manager in slot 23 of the managers table, or null.
RenderSettings* GetRenderSettingsPtr();
