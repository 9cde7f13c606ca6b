/*
 * Draws a camera's visible renderers on the vertex-lit path, opaque ones first, then the sky, then
 * transparent ones. Run turns each renderer's material slots into entries, PrepareAndDraw expands
 * an entry into one item per usable shader pass with its lights, SortItems orders the items, and
 * Draw walks them, joining neighbours with equal state into batches. Renderables registered with
 * the RenderManager are woven in by queue number. The stages share m_Draw and the queue range in
 * m_QueueStart and m_QueueEnd, which Run must set before each PrepareAndDraw.
 */
#include "Runtime/Camera/RenderLoop.h"

#include "External/shaderlab/Library/IntShader.h"
#include "External/shaderlab/Library/Pass.h"
#include "External/shaderlab/Library/SubShader.h"
#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/LightManager.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/Renderable.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Math/TransformType.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>

namespace
{
bool gInsideRenderLoop = false;

void SetInsideRenderLoop(bool inside)
{
    // The flag is kept here as well as in the device, so IsInsideRenderLoop answers even without a
    // device.
    gInsideRenderLoop = inside;
    if (GfxDeviceGLES* device = GetGfxDeviceGLES())
        device->SetInsideRenderLoop(inside);
}

// Path subshader slots of a shader.
constexpr int kPathSlotVertexLit = 0;
constexpr int kPathSlotVertexLitLightmapped = 1;

bool StatesEqual(const RenderLoopState& a, const RenderLoopState& b, const std::vector<int>& lights)
{
    if (a.transformType != b.transformType || a.material != b.material || a.shader != b.shader ||
        a.subShader != b.subShader || a.pass != b.pass || a.lightmapIndex != b.lightmapIndex)
        return false;
    for (int i = 0; i < 4; ++i)
        if (a.lightmapST[i] != b.lightmapST[i])
            return false;
    // Both light blocks must exist and list the same lights.
    if (a.lightBlock < 0 || b.lightBlock < 0)
        return false;
    // A block is a count followed by that many light indices. In a buffer of 2, 5, 7, 2, 5, 7 the
    // blocks at 0 and 3 are different offsets but compare equal, so two objects with the same
    // lights can share a batch. The order of the lights counts too.
    const int count = lights[static_cast<size_t>(a.lightBlock)];
    if (count != lights[static_cast<size_t>(b.lightBlock)])
        return false;
    return std::equal(lights.begin() + a.lightBlock + 1, lights.begin() + a.lightBlock + 1 + count,
                      lights.begin() + b.lightBlock + 1);
}
} // namespace

bool IsInsideRenderLoop()
{
    return gInsideRenderLoop;
}

bool IsVertexLitPassUsable(std::uint32_t options, std::uint32_t passWord, bool lightmapped, bool rgbm)
{
    // The low 16 bits are options the pass needs. A pass needing 0x1 is refused when options is 0;
    // options it does not ask for never exclude it.
    const std::uint32_t required = passWord & 0xFFFFu;
    if ((required & ~options) != 0)
        return false;
    // The light mode sits in bits 16 to 23. Lightmapped and unlit-by-lightmap objects accept
    // different modes, so a subshader may hold passes for both and only the fitting ones are
    // drawn.
    switch ((passWord >> 16) & 0xFFu)
    {
    case ShaderLab::kLightModeAlways:
        return true;
    case ShaderLab::kLightModeVertex:
        return !lightmapped;
    case ShaderLab::kLightModeVertexLM:
        return lightmapped && !rgbm;
    case ShaderLab::kLightModeVertexLMRGBM:
        return lightmapped && rgbm;
    default:
        return false;
    }
}

void SetupObjectMatrix(const Matrix4x4f& world, int transformType)
{
    GfxDeviceGLES* device = GetGfxDeviceGLES();
    if (device == nullptr)
        return;
    device->SetWorldMatrix(world);
    const int scale = transformType & (kUniformScaleTransform | kNonUniformScaleTransform);
    // Normals keep their length without scale, need one common factor under uniform scale and a
    // full renormalisation otherwise. If both scale bits are set, the full mode is chosen.
    const int mode = scale == 0                        ? kNormalizationNone
                     : scale == kUniformScaleTransform ? kNormalizationRescale
                                                       : kNormalizationFull;
    // An odd number of negative axes mirrors the mesh and reverses its winding, so the culled side
    // has to be swapped.
    device->SetNormalizationAndBackface(mode, (transformType & kOddNegativeScaleTransform) != 0);
}

RenderLoop::RenderLoop()
{
    // The draw data points back at this object, so the loop has to stay at its address while
    // m_Draw is in use.
    m_Draw.loop = this;
    m_Draw.entryInfo.reserve(256);
}

void RenderLoop::Run(Camera& camera, int renderingPath, const std::vector<CullRecord*>& visible)
{
    m_Camera = &camera;
    m_WorldToCamera = camera.GetWorldToCameraMatrix();
    const Matrix4x4f cameraToWorld = camera.GetCameraToWorldMatrix();
    // The last column of the camera-to-world matrix is the camera's position in the world.
    m_CameraPosition = Vector3f(cameraToWorld.Get(0, 3), cameraToWorld.Get(1, 3), cameraToWorld.Get(2, 3));
    m_Orthographic = camera.GetOrthographic();
    m_Opaque.clear();
    m_Transparent.clear();

    for (CullRecord* record : visible)
    {
        if (record == nullptr || record->node == nullptr)
            continue;
        const SceneNode& node = *record->node;
        BaseRenderer& renderer = *node.renderer;
        const Vector3f c = node.worldAABB.GetCenter();
        float distance;
        // Both forms make farther objects smaller, so an ascending sort draws back to front. In
        // perspective, distances 3 and 10 become -9 and -100, and no square root is needed for the
        // order. The orthographic form is the view-space z, as depth there does not depend on the
        // sideways position.
        if (m_Orthographic)
            distance = m_WorldToCamera.Get(2, 0) * c.x + m_WorldToCamera.Get(2, 1) * c.y +
                       m_WorldToCamera.Get(2, 2) * c.z + m_WorldToCamera.Get(2, 3);
        else
        {
            const Vector3f d = c - m_CameraPosition;
            distance = -(d.x * d.x + d.y * d.y + d.z * d.z);
        }
        const int materialCount = renderer.GetMaterialCount();
        for (int slot = 0; slot < materialCount; ++slot)
        {
            Material* material = renderer.GetMaterial(slot);
            // An empty slot draws with the default material; only if that is lacking too is the
            // slot left out. A shader that is still null below is kept in the entry and skipped by
            // PrepareAndDraw.
            if (material == nullptr)
                material = Material::GetDefault();
            if (material == nullptr)
                continue;
            RenderLoopEntry entry;
            entry.material = material;
            entry.shader = material->GetShader();
            if (entry.shader == nullptr)
                entry.shader = Shader::GetDefault();
            const int queue = material->GetRenderQueue();
            // The field has 16 bits, so a queue of 40000 sorts as 32767. The choice between the
            // two lists below uses the unclamped value.
            entry.queue = static_cast<std::int16_t>(std::clamp(queue, -32768, 32767));
            entry.subset = static_cast<std::uint16_t>(renderer.GetSubsetIndex(slot));
            entry.materialSlot = slot;
            entry.staticBatchKey = renderer.GetStaticBatchKey();
            entry.sortDistance = distance;
            entry.record = record;
            (queue <= kQueueOpaqueLast ? m_Opaque : m_Transparent).push_back(entry);
        }
    }

    // This range also decides which renderables the opaque pass draws: queues from 0 up to, but
    // not including, the first transparent one.
    m_QueueStart = 0;
    m_QueueEnd = kQueueTransparentFirst;
    m_RenderablesDone = 0;
    if (renderingPath == Camera::kRenderPathDeferred)
        ErrorString("Pre-pass rendering loop should never happen on this platform!");
    else if (renderingPath == Camera::kRenderPathForward)
        ErrorString("Forward rendering loop should never happen on this platform!");
    else
        PrepareAndDraw(m_Opaque, true);

    // After the opaque objects and before the transparent ones, so that transparent surfaces blend
    // over the sky.
    camera.RenderSkybox();

    m_QueueStart = kQueueTransparentFirst;
    m_QueueEnd = kQueueLoopEnd;
    if (renderingPath == Camera::kRenderPathVertex)
        PrepareAndDraw(m_Transparent, false);
    else
        ErrorString("Forward rendering loop should never happen on this platform!");
}

void RenderLoop::PrepareAndDraw(const std::vector<RenderLoopEntry>& entries, bool opaque)
{
    GfxDeviceGLES* device = GetGfxDeviceGLES();
    if (device != nullptr)
        device->ResetTextureCombinerCache();
    RenderLoopDraw& draw = m_Draw;
    // Only a pointer is kept, so the list must not change until Draw has returned.
    draw.entries = &entries;
    draw.entryInfo.clear();
    draw.items.clear();
    draw.lightBuffer.clear();

    std::uint32_t options = 0;
    if (const QualitySettings* quality = GetQualitySettingsPtr())
        if (quality->GetCurrent().softVegetation)
            options |= kRenderOptionSoftVegetation;
    // No device here has RGBM lightmaps.
    const bool rgbm = false;
    RenderSettings* settings = GetRenderSettingsPtr();
    const LightmapSettings* lightmaps = GetLightmapSettingsPtr();

    for (size_t n = 0; n < entries.size(); ++n)
    {
        const RenderLoopEntry& entry = entries[n];
        // Added before any skip, so entryInfo[n] always belongs to entries[n]. Skipped entries get
        // no items, and Draw never reads their info.
        draw.entryInfo.push_back({});
        ShaderLab::IntShader* shader = entry.shader != nullptr ? entry.shader->GetShaderLabShader() : nullptr;
        if (shader == nullptr)
            continue;
        const BaseRenderer& renderer = *entry.record->node->renderer;
        const bool lightmapped = lightmaps != nullptr && lightmaps->IsLightmap(renderer.GetLightmapIndex());
        const int subShader =
            shader->GetPathSubShader(lightmapped ? kPathSlotVertexLitLightmapped : kPathSlotVertexLit);
        // A negative index means that the shader has no subshader for this path, and the object is
        // not drawn.
        if (subShader < 0 || subShader >= shader->GetSubShaderCount())
            continue;
        RenderLoopDraw::EntryInfo& info = draw.entryInfo.back();
        info.subShader = subShader;
        if (settings != nullptr)
            info.lightBlock = settings->GetLightManager().GetLightsForObject(*entry.record->node, lightmapped,
                                                                             draw.lightBuffer);
        else
        {
            // Without settings an empty block, a lone 0 as its count, stands in, so that Draw can
            // read a count for each item.
            info.lightBlock = static_cast<int>(draw.lightBuffer.size());
            draw.lightBuffer.push_back(0);
        }

        const ShaderLab::SubShader& sub = shader->GetSubShader(subShader);
        int usable = 0;
        // Counting stops at two, as only the difference between one pass and several matters for
        // kItemMultiPass.
        for (int i = 0; i < sub.GetPassCount() && usable < 2; ++i)
            if (IsVertexLitPassUsable(options, sub.GetPass(i)->GetLightModeWord(), lightmapped, rgbm))
                ++usable;
        bool first = true;
        // The pass index shares the flags word with the marker bits, so passes whose index exceeds
        // the mask are left out.
        for (int i = 0; i < sub.GetPassCount() && i <= static_cast<int>(kItemPassMask); ++i)
        {
            if (!IsVertexLitPassUsable(options, sub.GetPass(i)->GetLightModeWord(), lightmapped, rgbm))
                continue;
            std::uint32_t flags = static_cast<std::uint32_t>(i);
            if (first)
                flags |= kItemFirstPass;
            if (usable >= 2)
                flags |= kItemMultiPass;
            first = false;
            draw.items.push_back({static_cast<int>(n), flags});
        }
    }
    SortItems(draw.items, entries, opaque);
    // Runs even when no item was made, because Draw also draws the renderables of this queue
    // range.
    Draw();
}

void RenderLoop::SortItems(std::vector<RenderLoopSortItem>& items,
                           const std::vector<RenderLoopEntry>& entries, bool opaque)
{
    std::sort(items.begin(), items.end(),
              [&](const RenderLoopSortItem& ia, const RenderLoopSortItem& ib)
              {
                  const RenderLoopEntry& a = entries[static_cast<size_t>(ia.entry)];
                  const RenderLoopEntry& b = entries[static_cast<size_t>(ib.entry)];
                  // The queue outranks all other keys. Draw relies on it: it walks the items once
                  // and only moves its current queue upwards.
                  if (a.queue != b.queue)
                      return a.queue < b.queue;
                  // Transparent items go back to front before any grouping by state; opaque ones
                  // ignore distance and are grouped for batching instead.
                  if (!opaque && a.sortDistance != b.sortDistance)
                      return a.sortDistance < b.sortDistance;
                  const bool firstA = (ia.flags & kItemFirstPass) != 0;
                  const bool firstB = (ib.flags & kItemFirstPass) != 0;
                  // Within a queue, and for transparent items within one distance, the first
                  // passes of all objects come before any later pass.
                  if (firstA != firstB)
                      return firstA;
                  if (a.staticBatchKey != b.staticBatchKey)
                      return a.staticBatchKey < b.staticBatchKey;
                  // The keys are equal here, so this orders items that are not in a static batch
                  // by slot. Pieces of one static batch skip it and are grouped by material at
                  // once.
                  if (a.staticBatchKey == 0 && a.materialSlot != b.materialSlot)
                      return a.materialSlot < b.materialSlot;
                  if (a.material != b.material)
                      return a.material->GetInstanceID() < b.material->GetInstanceID();
                  const std::uint32_t passA = ia.flags & kItemPassMask;
                  const std::uint32_t passB = ib.flags & kItemPassMask;
                  if (passA != passB)
                      return passA < passB;
                  // Items of one entry already differ in pass, so this last key leaves no ties and
                  // the result does not depend on how std::sort treats equals.
                  return ia.entry < ib.entry;
              });
}

void RenderLoop::RenderRenderablesUpTo(int queue, bool inclusive)
{
    const RenderManager* manager = GetRenderManagerPtr();
    if (manager == nullptr)
        return;
    // Renderables may not change the map while they draw; walk a copy of
    // the ones due.
    std::vector<Renderable*> due;
    int index = 0;
    for (const auto& [renderableQueue, renderable] : manager->GetRenderables())
    {
        // m_RenderablesDone counts from the start of the queue-ordered container, so each call
        // resumes where the last one stopped and no renderable is drawn twice in a pass.
        if (index++ < m_RenderablesDone)
            continue;
        // The first entry beyond the limit ends the walk, as all later ones have queues at least
        // as high.
        if (renderableQueue > queue || (!inclusive && renderableQueue == queue))
            break;
        ++m_RenderablesDone;
        if (renderableQueue >= m_QueueStart)
            due.push_back(renderable);
    }
    for (Renderable* renderable : due)
        renderable->RenderRenderable();
}

void RenderLoop::Draw()
{
    GfxDeviceGLES* device = GetGfxDeviceGLES();
    const RenderSettings* settings = GetRenderSettingsPtr();
    const LightmapSettings* lightmaps = GetLightmapSettingsPtr();
    RenderLoopDraw& draw = m_Draw;
    if (device != nullptr)
        device->SetViewMatrix(m_WorldToCamera);
    RenderLoopState last;
    int currentQueue = m_QueueStart;
    // Renderables below this pass's range were dealt with by the pass
    // before (or lie below every pass).
    RenderManager* manager = GetRenderManagerPtr();
    m_RenderablesDone = 0;
    if (manager != nullptr)
        for (const auto& entry : manager->GetRenderables())
        {
            if (entry.first >= m_QueueStart)
                break;
            ++m_RenderablesDone;
        }
    // The flag is on only while items are drawn; it is cleared around each group of renderables.
    SetInsideRenderLoop(true);

    const VertexChannelBindings* channels = nullptr;
    int runCount = 0;
    Matrix4x4f identity;
    identity.SetIdentity();
    for (const RenderLoopSortItem& item : draw.items)
    {
        const RenderLoopEntry& entry = (*draw.entries)[static_cast<size_t>(item.entry)];
        const RenderLoopDraw::EntryInfo& info = draw.entryInfo[static_cast<size_t>(item.entry)];
        CullRecord& record = *entry.record;
        // Run tested the node when it made the entry; an entry whose node has been cleared since
        // then is skipped.
        if (record.node == nullptr)
            continue;
        BaseRenderer& renderer = *record.node->renderer;

        // Renderables of a queue draw before its meshes: in the opaque pass, the first item of
        // queue 2000 lets those up to and including 2000 draw. The pending batch is flushed first,
        // or it would be drawn after them with whatever state they leave.
        if (entry.queue > currentQueue)
        {
            draw.batch.Flush();
            SetInsideRenderLoop(false);
            RenderRenderablesUpTo(entry.queue, true);
            SetInsideRenderLoop(true);
            currentQueue = entry.queue;
            runCount = 0;
        }

        RenderLoopState state;
        state.transformType = record.transformType;
        state.material = entry.material;
        state.shader = entry.shader;
        state.subShader = info.subShader;
        state.pass = static_cast<int>(item.flags & kItemPassMask);
        state.lightBlock = info.lightBlock;
        state.lightmapIndex = renderer.GetLightmapIndex();
        const bool staticBatched = renderer.GetStaticBatchKey() != 0;
        // A constant for static batched renderers, so that pieces with different tiling values of
        // their own can still share one run.
        state.lightmapST =
            staticBatched ? Vector4f(1.0f, 1.0f, 0.0f, 0.0f) : renderer.GetLightmapTilingOffset();
        if (state.lightmapIndex != last.lightmapIndex && device != nullptr)
            device->ResetTextureCombinerCache();

        // A new run starts when the state differs. An item of a multi-pass object outside a static
        // batch starts one each time, even if the state is equal.
        if ((!staticBatched && (item.flags & kItemMultiPass) != 0) ||
            !StatesEqual(state, last, draw.lightBuffer))
        {
            draw.batch.Flush();
            last = state;
            runCount = 0;
        }
        else
            ++runCount;

        // The object's own matrix is not set here; it goes to the batch with the item in Add.
        if (device != nullptr)
            device->SetWorldMatrix(identity);
        if (settings != nullptr)
            settings->SetupAmbient();

        // The material now holds values of this one renderer. Earlier items are flushed, and
        // clearing last.material makes the next item differ, so it applies the pass again instead
        // of inheriting these values.
        if (renderer.ApplyAnimatedProperties(entry.materialSlot))
        {
            draw.batch.Flush();
            last.material = nullptr;
            runCount = 0;
        }

        // Lightmap, lights and pass are set once, for the first item of a run; the rest of the run
        // reuses them, which is why StatesEqual has to compare everything they depend on.
        if (runCount == 0)
        {
            SetupObjectLightmaps(lightmaps, state.lightmapIndex, state.lightmapST, true);
            const int* block = &draw.lightBuffer[static_cast<size_t>(info.lightBlock)];
            // block[0] is the number of lights and the indices follow it.
            SetupVertexLights(block[0], block + 1);
            channels = entry.material->SetPassWithShader(state.pass, entry.shader, state.subShader);
        }
        // channels keeps its value through the run, so if the pass could not be set, the other
        // items of the run are skipped as well.
        if (channels != nullptr)
            draw.batch.Add(renderer, entry.subset, *channels, record.worldMatrix, record.transformType);
    }

    // The last run has no successor to flush it, and it has to be drawn before the flag is cleared
    // and the remaining renderables follow.
    draw.batch.Flush();
    SetInsideRenderLoop(false);
    if (device != nullptr)
        device->SetViewMatrix(m_WorldToCamera);
    // Draws what is left below the end of the range, including renderables with queues above that
    // of the last item. The end itself is excluded because it belongs to the next pass.
    RenderRenderablesUpTo(m_QueueEnd, false);
}
