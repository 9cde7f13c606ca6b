/*
 * Turns a visible list into sorted items, one per material slot that has a subshader to draw with,
 * then draws every pass of each item's subshader using the slot's material and the replacement
 * shader. Both steps take the view matrix from the render manager's current camera, so that camera
 * must be set before either is called. The items point at cull records, which must outlive the
 * drawing.
 */
#include "Runtime/Camera/RenderReplacement.h"

#include "External/shaderlab/Library/IntShader.h"
#include "External/shaderlab/Library/ShaderTags.h"
#include "External/shaderlab/Library/SubShader.h"
#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderLoop.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GfxDevice/BuiltinShaderVectors.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"

#include <algorithm>

namespace
{
Matrix4x4f CurrentWorldToCamera()
{
    const RenderManager* manager = GetRenderManagerPtr();
    const Camera* camera = manager != nullptr ? manager->GetCurrentCameraPtr() : nullptr;
    if (camera != nullptr)
        return camera->GetWorldToCameraMatrix();
    // With no camera the identity makes view space equal to world space, so items sort by world z.
    Matrix4x4f identity;
    identity.SetIdentity();
    return identity;
}
} // namespace

std::vector<ReplacementItem> GatherReplacementItems(const std::vector<CullRecord*>& visible, Shader& shader,
                                                    const std::string& tag)
{
    // -1 stands for no tag and turns the matching below off, leaving every slot on subshader 0.
    const int tagID = tag.empty() ? -1 : ShaderLab::GetTagID(tag);
    const Matrix4x4f worldToCamera = CurrentWorldToCamera();
    std::vector<ReplacementItem> items;
    // Only a starting capacity; the vector grows when more slots match.
    items.reserve(visible.size() / 4);
    for (CullRecord* record : visible)
    {
        if (record == nullptr || record->node == nullptr)
            continue;
        BaseRenderer& renderer = *record->node->renderer;
        const Vector3f centre = record->node->worldAABB.GetCenter();
        // Only the third row of the matrix is needed for the view-space z. With a row of 0, 0, 1,
        // -10 and a centre at z 4 the depth is -6, six units in front of the camera.
        const float depth = worldToCamera.Get(2, 0) * centre.x + worldToCamera.Get(2, 1) * centre.y +
                            worldToCamera.Get(2, 2) * centre.z + worldToCamera.Get(2, 3);
        for (int slot = 0; slot < renderer.GetMaterialCount(); ++slot)
        {
            Material* material = renderer.GetMaterial(slot);
            // An empty slot still draws, with the default material; it is skipped only when there
            // is no default either.
            if (material == nullptr)
                material = Material::GetDefault();
            if (material == nullptr)
                continue;
            int subShader = 0;
            if (tagID != -1)
            {
                const Shader* own = material->GetShader();
                if (own == nullptr)
                    own = Shader::GetDefault();
                // The value comes from the material's own shader, and the replacement shader is
                // then searched for a subshader with the same value. A missing tag on either side
                // drops the slot.
                const int value = own != nullptr ? own->GetShaderLabShader()->GetTag(tagID, true) : -1;
                if (value == -1)
                    continue;
                subShader = shader.FindSubShaderWithTagValue(tagID, value);
                if (subShader == -1)
                    continue;
            }
            ReplacementItem item;
            item.viewDepth = depth;
            item.subShader = subShader;
            item.material = material;
            item.record = record;
            item.shader = &shader;
            item.materialSlot = slot;
            items.push_back(item);
        }
    }
    // Depths are negative in front of the camera, so the larger value is nearer: -2 draws before
    // -10. The stable sort keeps items of equal subshader and depth in visible-list and slot
    // order.
    std::stable_sort(items.begin(), items.end(),
                     [](const ReplacementItem& a, const ReplacementItem& b)
                     {
                         if (a.subShader != b.subShader)
                             return a.subShader < b.subShader;
                         return a.viewDepth > b.viewDepth;
                     });
    return items;
}

void RenderReplacement(const std::vector<CullRecord*>& visible, Shader& shader, const std::string& tag)
{
    const std::vector<ReplacementItem> items = GatherReplacementItems(visible, shader, tag);
    GfxDeviceGLES* device = GetGfxDeviceGLES();
    if (device == nullptr)
        return;
    device->SetViewMatrix(CurrentWorldToCamera());
    static const float kNoScale[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    for (const ReplacementItem& item : items)
    {
        // A renderer's draw may end the record (it leaves the scene).
        CullRecord& record = *item.record;
        if (record.node == nullptr)
            continue;
        SetBuiltinShaderVector(kShaderVecScale, kNoScale);
        BaseRenderer& renderer = *record.node->renderer;
        renderer.ApplyAnimatedProperties(item.materialSlot);
        const ShaderLab::IntShader& parsed = *item.shader->GetShaderLabShader();
        // Untagged items use subshader 0 without a lookup, so this covers a replacement shader
        // that has no subshaders.
        if (item.subShader >= parsed.GetSubShaderCount())
            continue;
        const int passes = parsed.GetSubShader(item.subShader).GetPassCount();
        for (int pass = 0; pass < passes; ++pass)
        {
            const VertexChannelBindings* channels =
                item.material->SetPassWithShader(pass, item.shader, item.subShader);
            // No channel bindings means the pass could not be set up for drawing; the remaining
            // passes are still tried.
            if (channels == nullptr)
                continue;
            // Loaded for every pass, so no matrix or normal handling is carried over from the item
            // before.
            SetupObjectMatrix(record.worldMatrix, record.transformType);
            // The slot selects the material and the subset selects the geometry; the two numbers
            // can differ, hence the mapping.
            renderer.Render(renderer.GetSubsetIndex(item.materialSlot), *channels);
        }
    }
}
