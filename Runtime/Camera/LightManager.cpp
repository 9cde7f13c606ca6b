/*
 * Holds the lights of a level in a vector sorted by address and picks, for one object, the lights
 * that matter most to it. Lights add, update and remove themselves, and the vector stores bare
 * pointers, so a light must leave before it dies. GetLightsForObject filters by lightmapping,
 * layer and reach, ranks what is left and appends a block of instance IDs to the caller's buffer.
 * SetupVertexLights later turns such a block back into lights and loads them into device slots.
 */
#include "Runtime/Camera/LightManager.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/SceneNode.h"
#include "Runtime/Geometry/Intersection.h"
#include "Runtime/Geometry/Plane.h"
#include "Runtime/GfxDevice/GfxCapabilities.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"

#include <algorithm>

namespace
{
// A spot light gets the box of its full range sphere, which is coarse but needs no facing;
// SpotReaches does the finer test. With a range of 10 at x = 5 the box spans x from -5 to 15.
AABB ComputeLightBounds(const Light& light)
{
    if (light.GetType() == kLightDirectional)
        return AABB(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(1000000.0f, 1000000.0f, 1000000.0f));
    const float r = light.GetRange();
    return AABB(light.GetWorldPosition(), Vector3f(r, r, r));
}

// Returns the place where the light belongs even when it is absent, so callers must compare the
// entry's pointer before using it.
auto FindEntry(std::vector<LightManager::LightEntry>& lights, const Light* light)
{
    return std::lower_bound(lights.begin(), lights.end(), light,
                            [](const LightManager::LightEntry& e, const Light* l) { return e.light < l; });
}

// Builds one matrix from the object's local space to the cone's clip space, so the planes taken
// from it are in local space and the local box can be tested without being transformed.
bool SpotReaches(const Light& light, const CullRecord& record)
{
    Matrix4x4f projection;
    projection.SetPerspectiveCotan(light.GetSpotCotangent(), 0.0001f, light.GetRange());
    Matrix4x4f flip;
    // The light faces along its positive z axis while the projection looks along negative z, hence
    // the mirrored axis.
    flip.SetScale(Vector3f(1.0f, 1.0f, -1.0f));
    const Matrix4x4f cone = projection * flip * light.GetWorldToLocalMatrix() * record.worldMatrix;
    Plane planes[6];
    ExtractFrustumPlanes(cone, planes);
    return IntersectAABBPlanes(record.localAABB, planes, 6);
}

bool PointReaches(const Light& light, const CullRecord& record)
{
    const float* m = record.worldMatrix.GetPtr();
    const Vector3f d = light.GetWorldPosition() - Vector3f(m[12], m[13], m[14]);
    // The transposed 3x3 part carries the uniform scale once.
    const float s2 = record.invScale * record.invScale;
    // The inverse rotation and scale are the transpose divided by the scale squared. At scale 2 a
    // world offset of 4 along an object axis gives 8 * 0.25 = 2 in local units, and the range is
    // halved to match. This holds for uniform scale only.
    const Vector3f local((m[0] * d.x + m[1] * d.y + m[2] * d.z) * s2,
                         (m[4] * d.x + m[5] * d.y + m[6] * d.z) * s2,
                         (m[8] * d.x + m[9] * d.y + m[10] * d.z) * s2);
    return IntersectAABBSphere(record.localAABB, local, light.GetRange() * record.invScale);
}
} // namespace

void LightManager::AddLight(Light& light)
{
    auto it = FindEntry(m_Lights, &light);
    if (it != m_Lights.end() && it->light == &light)
        return;
    // Inserting at the found place keeps the order that FindEntry's binary search relies on.
    m_Lights.insert(it, LightEntry{ComputeLightBounds(light), &light});
}

void LightManager::RemoveLight(Light& light)
{
    auto it = FindEntry(m_Lights, &light);
    if (it != m_Lights.end() && it->light == &light)
        m_Lights.erase(it);
}

// Bounds are a snapshot, so a moved light or a new range takes effect in the box test only after
// this call.
void LightManager::UpdateLight(Light& light)
{
    auto it = FindEntry(m_Lights, &light);
    if (it != m_Lights.end() && it->light == &light)
        it->bounds = ComputeLightBounds(light);
}

int LightManager::GetLightsForObject(const SceneNode& node, bool lightmapped, std::vector<int>& buffer) const
{
    // The scratch vector is shared by calls on this manager. This call works above the entries
    // already there and cuts back to that size at the end, which keeps the memory for reuse; calls
    // must not run in parallel.
    const size_t scratchStart = m_Scratch.size();
    const int layer = node.renderer != nullptr ? node.renderer->GetLayer() : node.layer;
    // A layer outside 0..31 gives no bit, so no light passes the mask test and the block has a
    // count of 0.
    const std::uint32_t layerBit = layer >= 0 && layer < 32 ? (1u << layer) : 0u;
    const CullRecord* record = node.cullRecord;
    for (const LightEntry& entry : m_Lights)
    {
        const Light& light = *entry.light;
        const int mode = light.GetLightmappingMode();
        // Mode 2 lights are left out for all objects, mode 1 lights just for lightmapped ones.
        // Lights that were not baked report 0 and stay in.
        if (mode == 2 || (lightmapped && mode == 1))
            continue;
        if ((light.GetCullingMask() & layerBit) == 0)
            continue;
        const int type = light.GetType();
        if (type == kLightSpot || type == kLightPoint)
        {
            // The cheap world box test comes first. The exact test needs a cull record, and
            // without one the box alone decides.
            if (!IntersectAABBAABB(node.worldAABB, entry.bounds))
                continue;
            if (record != nullptr &&
                !(type == kLightSpot ? SpotReaches(light, *record) : PointReaches(light, *record)))
                continue;
        }
        const ColorRGBAf& c = light.GetColor();
        // The weights add up to 1, so a white light of intensity 1 starts at 1.
        float importance = (0.3f * c.r + 0.59f * c.g + 0.11f * c.b) * light.GetIntensity();
        if (type == kLightDirectional)
        {
            if (light.GetShadows().m_Type != 0)
                importance *= 16.0f;
        }
        else
        {
            const Vector3f d = node.worldAABB.GetCenter() - light.GetWorldPosition();
            importance *= light.GetAttenuationForImportance(d.x * d.x + d.y * d.y + d.z * d.z);
        }
        // The offset is meant to outweigh ordinary importances: mode 1 lights move to the front
        // and mode 2 lights to the back, where they are still taken if slots remain.
        if (light.GetRenderMode() == 1)
            importance += 1000.0f;
        else if (light.GetRenderMode() == 2)
            importance -= 1000.0f;
        m_Scratch.push_back(Ranked{entry.light, importance});
    }

    const auto first = m_Scratch.begin() + static_cast<std::ptrdiff_t>(scratchStart);
    std::sort(first, m_Scratch.end(),
              [](const Ranked& a, const Ranked& b) { return a.importance > b.importance; });
    const int limit = gGraphicsCaps.lightLimit <= 8 ? gGraphicsCaps.lightLimit : 8;
    const int n = std::max(0, std::min(static_cast<int>(m_Scratch.size() - scratchStart), limit));
    // An index and not a pointer, because the appends below may move the buffer. Two lights with
    // IDs 12 and 34 append 2, 12, 34.
    const int start = static_cast<int>(buffer.size());
    buffer.push_back(n);
    for (int i = 0; i < n; ++i)
        buffer.push_back(first[i].light->GetInstanceID());
    m_Scratch.resize(scratchStart);
    return start;
}

void SetupVertexLights(int count, const int* lights)
{
    GfxDeviceGLES* device = GetGfxDeviceGLES();
    if (device == nullptr)
        return;
    const int used = std::max(0, std::min(count, std::min(gGraphicsCaps.lightLimit,
                                                          static_cast<int>(kMaxSupportedVertexLightsGLES))));
    // A light destroyed since its block was made is passed over.
    int slot = 0;
    for (int i = 0; i < used; ++i)
    {
        // The slot advances just for lights that still exist, so the used slots stay packed: if
        // the second of three is gone, slots 0 and 1 are filled and those from 2 on are switched
        // off.
        if (Light* light = PPtr<Light>::FromInstanceID(lights[i]).Get())
            light->SetupDeviceLight(slot++);
    }
    device->DisableLights(slot);
}
