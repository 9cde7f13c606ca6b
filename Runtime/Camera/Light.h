#pragma once
// The light component: a point, spot or directional light. While enabled on
// an active game object it is in the level's light set (the render settings'
// LightManager), from which the render loop picks each object's lights and
// hands them to the device as fixed-function vertex lights. A light with
// m_DrawHalo keeps a halo in the halo manager. Class 108 is not in the class
// list (level data never makes lights); RegisterClass_Light enters it for
// code that does.

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Serialize/SerializeMacros.h"
#include "Runtime/Utilities/BitField.h"

#include <cstdint>

class Flare;
class Texture;

constexpr int ClassID_Light = 108;

enum LightType
{
    kLightSpot = 0,
    kLightDirectional = 1,
    kLightPoint = 2,
};

struct ShadowSettings
{
    DECLARE_SERIALIZE_NO_PPTR(ShadowSettings)

    void Reset() { *this = ShadowSettings(); }

    int m_Type = 0; // 0: no shadows
    int m_Resolution = -1;
    float m_Strength = 1.0f;
    int m_Projection = 1;
    float m_Bias = 0.05f;
};

class Light : public Behaviour
{
    REGISTER_DERIVED_CLASS(Light, Behaviour)
    DECLARE_OBJECT_SERIALIZE(Light)
public:
    Light(BaseAllocator* allocator, ObjectCreationMode mode);
    ~Light() override;

    void Awaken(AwakenMode mode) override;
    // Cookies of the wrong kind are dropped (a point light keeps only a cube
    // map, others never one; a spot cookie must be square); range, spot
    // angle (1..179), cookie size and shadow bias (0..10) are clamped.
    void CheckConsistency() override;
    void Reset() override;
    void SetDefaultValues() override { Reset(); }
    // Registers the transform handler: a moved light sends its record again.
    static void PostInitializeClass();

    // The record for the device's SetLight; "Unsupported light type" for a
    // type outside 0..2 (the position fields are then left as they were).
    void ComputeDeviceLight(GfxVertexLight& out) const;
    // Puts the light into device slot index: only re-enabled when the slot
    // already holds this light unchanged, else the record (recomputed when
    // the light changed) is sent.
    void SetupDeviceLight(int index);
    // The halo record follows m_DrawHalo, the render settings' halo strength,
    // intensity, colour, range and position.
    void UpdateHalo();
    // The light's entry in the flare registry follows its flare asset, place
    // (or facing, for a directional light), colour and the render settings'
    // flare strength while the light is live.
    void UpdateFlare();
    Flare* GetFlare() const;
    void SetFlare(Flare* flare);

    // m_Lightmapping when the light was baked, else 0.
    int GetLightmappingMode() const { return m_ActuallyLightmapped ? m_Lightmapping : 0; }
    // 1 / (1 + 25 / range^2 * squaredDistance).
    float GetAttenuationForImportance(float squaredDistance) const;

    int GetType() const { return m_Type; }
    void SetType(int type)
    {
        m_Type = type;
        ++m_ChangeCount;
    }
    const ColorRGBAf& GetColor() const { return m_Color; }
    void SetColor(const ColorRGBAf& color)
    {
        m_Color = color;
        ++m_ChangeCount;
    }
    float GetIntensity() const { return m_Intensity; }
    void SetIntensity(float intensity)
    {
        m_Intensity = intensity;
        ++m_ChangeCount;
    }
    float GetRange() const { return m_Range; }
    void SetRange(float range)
    {
        m_Range = range;
        ++m_ChangeCount;
    }
    float GetSpotAngle() const { return m_SpotAngle; }
    void SetSpotAngle(float angle)
    {
        m_SpotAngle = angle;
        ++m_ChangeCount;
    }
    float GetCookieSize() const { return m_CookieSize; }
    void SetCookieSize(float size) { m_CookieSize = size; }
    float GetSpotCotangent() const { return m_SpotCotangent; }
    Texture* GetCookie() const;
    void SetCookie(Texture* cookie);
    int GetRenderMode() const { return m_RenderMode; }
    void SetRenderMode(int mode) { m_RenderMode = mode; }
    int GetLightmapping() const { return m_Lightmapping; }
    void SetLightmapping(int mode) { m_Lightmapping = mode; }
    bool GetActuallyLightmapped() const { return m_ActuallyLightmapped; }
    void SetActuallyLightmapped(bool baked) { m_ActuallyLightmapped = baked; }
    std::uint32_t GetCullingMask() const { return m_CullingMask.m_Bits; }
    void SetCullingMask(std::uint32_t mask) { m_CullingMask.m_Bits = mask; }
    bool GetDrawHalo() const { return m_DrawHalo; }
    void SetDrawHalo(bool draw) { m_DrawHalo = draw; }
    ShadowSettings& GetShadows() { return m_Shadows; }
    const ShadowSettings& GetShadows() const { return m_Shadows; }
    int GetHaloHandle() const { return m_HaloHandle; }
    // The transform's world-to-local matrix without scale, as of the last
    // awake or enable.
    const Matrix4x4f& GetWorldToLocalMatrix() const { return m_WorldToLocal; }
    Vector3f GetWorldPosition() const;
    std::uint32_t GetChangeCount() const { return m_ChangeCount; }

protected:
    void AddToManager() override;
    void RemoveFromManager() override;

private:
    void TransformChanged(int changeMask);
    void ComputeSpotCotangent();
    void CacheWorldToLocal();
    bool IsLive() const;

    Matrix4x4f m_WorldToLocal;
    ShadowSettings m_Shadows;
    ColorRGBAf m_Color{1.0f, 1.0f, 1.0f, 1.0f};
    PPtr<Flare> m_Flare;
    PPtr<Texture> m_Cookie;
    BitField m_CullingMask{0xffffffffu};
    float m_Intensity = 1.0f;
    float m_Range = 10.0f;
    float m_SpotAngle = 30.0f;
    float m_CookieSize = 10.0f;
    float m_SpotCotangent = 1.0f;
    int m_RenderMode = 0;
    int m_Lightmapping = 1;
    int m_Type = kLightPoint;
    bool m_DrawHalo = false;
    bool m_ActuallyLightmapped = false;
    int m_HaloHandle = 0;
    int m_FlareHandle = 0;
    GfxVertexLight m_DeviceLight;
    std::uint32_t m_DeviceLightVersion = 0xffffffffu;
    std::uint32_t m_ChangeCount = 0;
};

// 25 / range^2.
float LightQuadraticAttenuation(float range);
// The falloff itself is LightAttenuation (BuiltinTextures.h).

void RegisterClass_Light();
