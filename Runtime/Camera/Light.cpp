/*
 * Keeps a light's settings and mirrors them into the systems that draw it: the light manager's
 * set, the halo and flare managers, and the device's light slots. Being added to the manager
 * enters the light there and creates its halo and flare, and removal releases them again. Edits
 * that reach the device record raise a change count, and SetupDeviceLight compares that count with
 * its cached record and with the slot to decide how much work is left. Awaken and TransformChanged
 * refresh the values derived from the fields and the transform, namely the spot cotangent, the
 * world-to-local matrix and the manager's bounds.
 */
#include "Runtime/Camera/Light.h"

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Camera/Flare.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Filters/Particles/Halo.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Serialize/SerializeUtility.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <cmath>
#include <numbers>

// A range of 10 gives 0.25, so 1 / (1 + 0.25 * d^2) has dropped to 1/26, about 0.04, at d = 10.
// The falloff does not reach zero at the range itself.
float LightQuadraticAttenuation(float range)
{
    return 25.0f / (range * range);
}

template <class TransferFunction> void ShadowSettings::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_Type, "m_Type", kTransferSettingMark);
    transfer.Transfer(m_Resolution, "m_Resolution");
    transfer.Transfer(m_Strength, "m_Strength");
    transfer.Transfer(m_Projection, "m_Projection");
    transfer.Transfer(m_Bias, "m_Bias");
}

Light::Light(BaseAllocator* allocator, ObjectCreationMode mode) : Behaviour(allocator, mode) {}

// The override called here is Light's own. It has to run at this level, because once this
// destructor has finished the base class no longer reaches it and the manager would keep a pointer
// to a dead light.
Light::~Light()
{
    if (IsAddedToManager())
        RemoveFromManager();
}

// Puts the settings back to their defaults but keeps the cookie, the flare, the baked flag and the
// halo and flare handles.
void Light::Reset()
{
    Super::Reset();
    m_Shadows.Reset();
    m_Color = ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f);
    m_Intensity = 1.0f;
    m_SpotAngle = 30.0f;
    m_Lightmapping = 1;
    m_Range = 10.0f;
    m_CookieSize = 10.0f;
    // Has to follow the spot angle set above, from which it is derived.
    ComputeSpotCotangent();
    m_RenderMode = 0;
    m_DrawHalo = false;
    m_Type = kLightPoint;
    m_CullingMask.m_Bits = 0xffffffffu;
}

void Light::CheckConsistency()
{
    Super::CheckConsistency();
    if (Texture* cookie = m_Cookie.Get())
    {
        const bool cube = cookie->GetClassID() == ClassID_Cubemap;
        // A point light loses a cookie that is not a cube map, and the other types lose one that
        // is.
        if (m_Type == kLightPoint ? !cube : cube)
            m_Cookie = PPtr<Texture>();
        else if (m_Type == kLightSpot && cookie->GetDataWidth() != cookie->GetDataHeight())
        {
            QUELT_LOG_AT("Spotlight cookies must be square (width and height must be equal)", kLogModeError,
                         GetInstanceID());
            m_Cookie = PPtr<Texture>();
        }
    }
    m_Range = std::max(m_Range, 0.0f);
    // Keeps the half angle between 0.5 and 89.5 degrees, so ComputeSpotCotangent divides by a sine
    // above zero.
    m_SpotAngle = std::max(std::min(m_SpotAngle, 179.0f), 1.0f);
    m_CookieSize = std::max(m_CookieSize, 0.0f);
    m_Shadows.m_Bias = std::clamp(m_Shadows.m_Bias, 0.0f, 10.0f);
}

bool Light::IsLive() const
{
    // The pointer is tested first because GetGameObject is dereferenced right after it.
    return GetEnabled() && GetGameObjectPtr() != nullptr && GetGameObject().IsActive();
}

void Light::Awaken(AwakenMode mode)
{
    Super::Awaken(mode);
    // A light that came from a file skips this block. One that is already live may have been
    // edited, so its matrix, bounds, halo and flare are brought up to date.
    if ((mode & kAwakenLoadedFromFile) == 0 && IsLive())
    {
        CacheWorldToLocal();
        if (RenderSettings* settings = GetRenderSettingsPtr())
            settings->GetLightManager().UpdateLight(*this);
        UpdateHalo();
        UpdateFlare();
    }
    // Loaded or edited fields can bypass the setters, so the count is raised here to make
    // SetupDeviceLight rebuild and resend the record.
    ++m_ChangeCount;
    ComputeSpotCotangent();
    // Runs for lights that are not live as well, where these two calls release a halo or flare
    // that is still held.
    UpdateHalo();
    UpdateFlare();
}

void Light::PostInitializeClass()
{
    GameObject::RegisterMessageHandler(ClassID_Light, kOnTransformChanged,
                                       &CallMessageMethod<&Light::TransformChanged>, kMessageArgInt);
}

void Light::TransformChanged(int)
{
    // Comes before the live check, so a disabled light that is moved still has a current matrix
    // and a raised change count.
    CacheWorldToLocal();
    ++m_ChangeCount;
    if (!IsLive())
        return;
    if (RenderSettings* settings = GetRenderSettingsPtr())
        settings->GetLightManager().UpdateLight(*this);
    UpdateHalo();
}

void Light::AddToManager()
{
    CacheWorldToLocal();
    if (RenderSettings* settings = GetRenderSettingsPtr())
        settings->GetLightManager().AddLight(*this);
    UpdateHalo();
    UpdateFlare();
}

void Light::RemoveFromManager()
{
    // The settings and the halo manager may already be gone. The handles are zeroed regardless, so
    // a second call releases nothing twice.
    if (RenderSettings* settings = GetRenderSettingsPtr())
        settings->GetLightManager().RemoveLight(*this);
    if (m_HaloHandle != 0)
    {
        if (HaloManager* halos = GetHaloManagerPtr())
            halos->RemoveHalo(m_HaloHandle);
        m_HaloHandle = 0;
    }
    if (m_FlareHandle != 0)
    {
        FlareManager::Get().DeleteFlare(m_FlareHandle);
        m_FlareHandle = 0;
    }
}

// Converts half the full cone angle from degrees to radians. For 30 degrees that is 15 degrees or
// 0.2618 radians, with a cotangent of about 3.73; a 90 degree cone gives 1.
void Light::ComputeSpotCotangent()
{
    const float a = m_SpotAngle * 0.5f / 360.0f * 2.0f * std::numbers::pi_v<float>;
    m_SpotCotangent = std::cos(a) / std::sin(a);
}

// Without a transform the previous matrix stays in place.
void Light::CacheWorldToLocal()
{
    if (const Transform* transform = QueryComponent<Transform>())
        m_WorldToLocal = transform->GetWorldToLocalMatrixNoScale();
}

Vector3f Light::GetWorldPosition() const
{
    const Transform* transform = QueryComponent<Transform>();
    return transform != nullptr ? transform->GetPosition() : Vector3f(0.0f, 0.0f, 0.0f);
}

// Ranks lights for an object and does not shade. With a range of 10, distance 0 gives 1, distance
// 5 gives 1 / 7.25 or about 0.14, and distance 10 gives about 0.04.
float Light::GetAttenuationForImportance(float squaredDistance) const
{
    return 1.0f / (1.0f + 25.0f / (m_Range * m_Range) * squaredDistance);
}

Texture* Light::GetCookie() const
{
    return m_Cookie.Get();
}

// The kind of cookie is not tested here but in CheckConsistency. The change count stays as it is
// because the device record holds no cookie.
void Light::SetCookie(Texture* cookie)
{
    m_Cookie = PPtr<Texture>(cookie);
}

// Creates the halo on first need, then rewrites its whole record on each call while the light is
// live and wants one; otherwise it releases the halo.
void Light::UpdateHalo()
{
    HaloManager* halos = GetHaloManagerPtr();
    if (m_DrawHalo && IsLive())
    {
        const RenderSettings* settings = GetRenderSettingsPtr();
        if (halos == nullptr || settings == nullptr)
            return;
        const float h = settings->GetHaloStrength();
        if (m_HaloHandle == 0)
            m_HaloHandle = halos->AddHalo();
        // A handle of 0 means there is no halo, so there is nothing to update.
        if (m_HaloHandle == 0)
            return;
        // Alpha is part of k and also multiplies its own channel, so it counts twice there: with
        // strength and intensity 1, an alpha of 0.5 scales the colour by 0.5 and leaves 0.25 in
        // the alpha channel.
        const float k = h * m_Intensity * m_Color.a;
        const ColorRGBA32 color =
            ColorRGBAfToColorRGBA32(ColorRGBAf(k * m_Color.r, k * m_Color.g, k * m_Color.b, k * m_Color.a));
        const std::uint32_t layer = GetGameObject().GetLayer();
        // Shifting by 32 or more is undefined, so such a layer gets an empty mask. Layer 5 gives
        // 32.
        const int mask = layer < 32 ? static_cast<int>(1u << layer) : 0;
        halos->UpdateHalo(m_HaloHandle, GetWorldPosition(), color, h * m_Range, mask);
    }
    else if (m_HaloHandle != 0)
    {
        if (halos != nullptr)
            halos->RemoveHalo(m_HaloHandle);
        m_HaloHandle = 0;
    }
}

Flare* Light::GetFlare() const
{
    return m_Flare.Get();
}

void Light::SetFlare(Flare* flare)
{
    m_Flare = PPtr<Flare>(flare);
    UpdateFlare();
}

void Light::UpdateFlare()
{
    Flare* flare = m_Flare.Get();
    // A light without a flare asset, or one that is not live, gives up its entry, so SetFlare with
    // null removes the flare at once.
    if (flare == nullptr || !IsLive())
    {
        if (m_FlareHandle != 0)
            FlareManager::Get().DeleteFlare(m_FlareHandle);
        m_FlareHandle = 0;
        return;
    }
    FlareManager& flares = FlareManager::Get();
    if (m_FlareHandle == 0)
        m_FlareHandle = flares.AddFlare();
    const Transform* transform = QueryComponent<Transform>();
    // For a directional light the position argument carries the facing direction, as such a light
    // has no place; the flag passed along tells the two apart.
    const bool directional = m_Type == kLightDirectional;
    Vector3f position = GetWorldPosition();
    if (directional)
        position = transform != nullptr ? transform->TransformDirection(Vector3f(0.0f, 0.0f, 1.0f))
                                        : Vector3f(0.0f, 0.0f, 1.0f);
    const RenderSettings* settings = GetRenderSettingsPtr();
    // Unlike the halo, the flare is still updated without render settings, at full strength.
    const float strength = settings != nullptr ? settings->GetFlareStrength() : 1.0f;
    // Clamped and quantised to 8 bits a channel.
    const ColorRGBA32 bytes = ColorRGBAfToColorRGBA32(m_Color * m_Intensity);
    // The round trip caps bright lights: a channel of 0.8 at intensity 2 ends as 1.0 and not 1.6.
    const ColorRGBAf color(bytes.r / 255.0f, bytes.g / 255.0f, bytes.b / 255.0f, bytes.a / 255.0f);
    const int layer = static_cast<int>(GetGameObject().GetLayer());
    constexpr std::uint32_t kFlareIgnoreLayers = 6;
    flares.UpdateFlare(m_FlareHandle, flare, position, directional, strength, color,
                       layer < 32 ? 1u << layer : 0u, kFlareIgnoreLayers);
}

void Light::ComputeDeviceLight(GfxVertexLight& out) const
{
    out.type = m_Type;
    const Transform* transform = QueryComponent<Transform>();
    const Vector3f position = GetWorldPosition();
    const Vector3f forward = transform != nullptr ? transform->TransformDirection(Vector3f(0.0f, 0.0f, 1.0f))
                                                  : Vector3f(0.0f, 0.0f, 1.0f);
    auto set4 = [](float* dst, float x, float y, float z, float w)
    {
        dst[0] = x;
        dst[1] = y;
        dst[2] = z;
        dst[3] = w;
    };
    // The fourth position component follows the fixed-function convention: 1 marks a place, 0 a
    // direction.
    switch (m_Type)
    {
    case kLightPoint:
        set4(out.position, position.x, position.y, position.z, 1.0f);
        set4(out.spotDirection, 1.0f, 0.0f, 0.0f, 0.0f);
        // A negative angle marks a light without a cone; the spot direction above is then just a
        // filler.
        out.spotAngle = -1.0f;
        out.quadAtten = LightQuadraticAttenuation(m_Range);
        break;
    case kLightDirectional:
        set4(out.position, forward.x, forward.y, forward.z, 0.0f);
        set4(out.spotDirection, 1.0f, 0.0f, 0.0f, 0.0f);
        // No quadratic term, so a directional light does not fade with distance.
        out.quadAtten = 0.0f;
        out.spotAngle = -1.0f;
        break;
    case kLightSpot:
        set4(out.position, position.x, position.y, position.z, 1.0f);
        set4(out.spotDirection, forward.x, forward.y, forward.z, 0.0f);
        out.spotAngle = m_SpotAngle;
        out.quadAtten = LightQuadraticAttenuation(m_Range);
        break;
    default:
        // The type, colour and range are still written for such a light, while the spot and
        // attenuation fields keep their old contents.
        QUELT_LOG_AT("Unsupported light type", kLogModeError, GetInstanceID());
        break;
    }
    const ColorRGBAf color = m_Color * m_Intensity;
    set4(out.color, color.r, color.g, color.b, color.a);
    out.range = m_Range;
}

void Light::SetupDeviceLight(int index)
{
    GfxDeviceGLES* device = GetGfxDeviceGLES();
    if (device == nullptr || index < 0 || index >= kMaxSupportedVertexLightsGLES)
        return;
    GfxAppliedObject& slot = device->GetAppliedLightSlot(index);
    // Both values must match, since two different lights can have the same change count.
    if (slot.instanceID == GetInstanceID() && slot.changeCount == m_ChangeCount)
    {
        device->EnableLight(index);
        return;
    }
    // The cached record is separate from the slot check, so an unchanged light that moves to
    // another slot is sent again without being recomputed. The version starts at 0xffffffff and
    // the count at 0, so the first use computes it.
    if (m_DeviceLightVersion != m_ChangeCount)
    {
        ComputeDeviceLight(m_DeviceLight);
        m_DeviceLightVersion = m_ChangeCount;
    }
    device->EnableLight(index);
    device->SetLight(index, m_DeviceLight);
    // After the device's calls, which free the slot.
    slot.instanceID = GetInstanceID();
    slot.changeCount = m_ChangeCount;
}

template <class TransferFunction> void Light::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(3);
    transfer.Transfer(m_Type, "m_Type", kTransferSettingMark);
    transfer.Transfer(m_Color, "m_Color", kTransferSettingMark);
    transfer.Transfer(m_Intensity, "m_Intensity");
    transfer.Transfer(m_Range, "m_Range", kTransferSettingMark);
    transfer.Transfer(m_SpotAngle, "m_SpotAngle", kTransferSettingMark);
    transfer.Transfer(m_CookieSize, "m_CookieSize");
    transfer.Transfer(m_Shadows, "m_Shadows");
    transfer.Transfer(m_Cookie, "m_Cookie");
    transfer.Transfer(m_DrawHalo, "m_DrawHalo", kTransferSettingMark);
    transfer.Transfer(m_ActuallyLightmapped, "m_ActuallyLightmapped");
    // Pads after the two bools so that the next field starts aligned.
    transfer.Align();
    transfer.Transfer(m_Flare, "m_Flare");
    transfer.Transfer(m_RenderMode, "m_RenderMode");
    transfer.Transfer(m_CullingMask, "m_CullingMask");
    transfer.Transfer(m_Lightmapping, "m_Lightmapping");
}

IMPLEMENT_CLASS_HAS_POSTINIT(Light)
IMPLEMENT_OBJECT_SERIALIZE(Light)
