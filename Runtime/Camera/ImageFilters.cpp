/*
 * Runs a camera's image through an ordered chain of filters and copies textures with full-screen
 * quads. Prepare takes the temporary buffers, the camera draws into GetTarget(0), DoRender passes
 * each filter its source and destination, and ReleaseBuffers hands the buffers back. The targets
 * are worked out anew from the filter count, finalTarget and deferred, so the same two arguments
 * must be given to each of these calls. Blit does the drawing for BlitCopy, which also ends a
 * deferred chain that has no filters.
 */
#include "Runtime/Camera/ImageFilters.h"

#include "Runtime/Camera/Camera.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/RenderTextureGLES.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Misc/BuiltinResourceManager.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>

namespace
{
PPtr<Material> gBlitCopyMaterial;

// Null stands for the screen, which cannot be read as a source, and a cube map cannot serve as an
// intermediate image either.
bool Is2DTexture(const RenderTexture* texture)
{
    return texture != nullptr && !texture->GetIsCubemap();
}
} // namespace

ImageFilters::~ImageFilters()
{
    ReleaseBuffers();
}

// Searches from the back, so equal orders keep their sequence: adding 2 to 1, 2, 5 gives 1, 2, 2,
// 5. The order is read only here, and the list holds plain pointers it does not own, so a filter
// must be removed before it is destroyed.
void ImageFilters::AddImageFilter(ImageFilter* filter)
{
    const int order = filter->GetOrder();
    auto at = m_Filters.end();
    while (at != m_Filters.begin() && (*(at - 1))->GetOrder() > order)
        --at;
    m_Filters.insert(at, filter);
}

void ImageFilters::RemoveImageFilter(ImageFilter* filter)
{
    m_Filters.erase(std::remove(m_Filters.begin(), m_Filters.end(), filter), m_Filters.end());
}

// A deferred camera bound for the screen without filters still needs a buffer to draw into, so the
// final copy counts as one stage. With zero stages GetTarget(0) is the final target itself.
int ImageFilters::GetStageCount(RenderTexture* finalTarget, bool deferred) const
{
    const int filters = static_cast<int>(m_Filters.size());
    return filters + (deferred && filters == 0 && finalTarget == nullptr ? 1 : 0);
}

RenderTexture* ImageFilters::GetTarget(int index, RenderTexture* finalTarget, bool deferred) const
{
    // Counting from the end makes the last stage read m_First and write the final target. Three
    // filters to the screen give first, second, first, then null; neighbouring indices differ, so
    // no stage reads what it writes.
    const int left = GetStageCount(finalTarget, deferred) - index;
    if (left == 0)
        return finalTarget;
    if (left % 2 == 1)
        return m_First;
    return Is2DTexture(finalTarget) ? finalTarget : m_Second;
}

void ImageFilters::Prepare(RenderTexture* finalTarget, bool deferred)
{
    if (!RenderTexture::IsEnabled())
        return;
    ReleaseBuffers();
    const int stages = GetStageCount(finalTarget, deferred);
    if (stages == 0)
        return;
    RenderBufferManager& buffers = GetRenderBufferManager();
    // One buffer is enough here: a single stage has just one source, and a 2D final target takes
    // the place of the second buffer.
    if (stages == 1 || Is2DTexture(finalTarget))
    {
        m_First = buffers.GetTempBuffer(-1, -1, kDepthFormat24, kRTFormatARGB32);
        return;
    }
    // The camera draws into the buffer with depth: GetTarget(0).
    if (stages % 2 == 1)
    {
        m_Second = buffers.GetTempBuffer(-1, -1, kDepthFormatNone, kRTFormatARGB32);
        m_First = buffers.GetTempBuffer(-1, -1, kDepthFormat24, kRTFormatARGB32);
    }
    else
    {
        m_First = buffers.GetTempBuffer(-1, -1, kDepthFormatNone, kRTFormatARGB32);
        m_Second = buffers.GetTempBuffer(-1, -1, kDepthFormat24, kRTFormatARGB32);
    }
}

void ImageFilters::DoRender(RenderTexture* finalTarget, bool deferred)
{
    if (!RenderTexture::IsEnabled())
        return;
    // A filter may join or leave from its own call: run a copy.
    const std::vector<ImageFilter*> filters = m_Filters;
    for (size_t i = 0; i < filters.size(); ++i)
    {
        const int stage = static_cast<int>(i);
        filters[i]->RenderImage(GetTarget(stage, finalTarget, deferred),
                                GetTarget(stage + 1, finalTarget, deferred));
    }
    if (deferred && filters.empty() && finalTarget == nullptr)
        BlitCopy(GetTarget(0, finalTarget, deferred), GetTarget(1, finalTarget, deferred));
}

void ImageFilters::ReleaseBuffers()
{
    for (RenderTexture** buffer : {&m_First, &m_Second})
    {
        // Clearing the pointers lets Prepare and the destructor call this again without giving a
        // buffer back twice.
        if (*buffer != nullptr)
            GetRenderBufferManager().ReleaseTempBuffer(*buffer);
        *buffer = nullptr;
    }
}

// The caller's matrices are restored at the end, but destination stays the active render target.
void ImageFilters::Blit(Texture* source, RenderTexture* destination, Material& material, int pass)
{
    GfxDeviceGLES* device = GetGfxDeviceGLES();
    if (device == nullptr)
        return;
    const int passes = material.GetPassCount();
    if (pass != -1 && (pass < 0 || pass >= passes))
    {
        ErrorString("Invalid pass number for Graphics.Blit");
        return;
    }
    RenderTexture::SetActive(destination, -1);
    bool flipped = false;
    if (source != nullptr)
    {
        static const FastPropertyName kMainTex("_MainTex");
        // A material without this property draws with its own textures, and source then only
        // decides the flip.
        if (material.HasProperty(kMainTex))
            material.SetTexture(kMainTex, source);
        // A negative texel height marks an image stored upside down, which the quad's coordinates
        // undo.
        flipped = source->GetTexelSizeY() < 0.0f;
    }
    Matrix4x4f view, world, projection;
    std::copy(device->GetViewMatrix(), device->GetViewMatrix() + 16, view.GetPtr());
    std::copy(device->GetWorldMatrix(), device->GetWorldMatrix() + 16, world.GetPtr());
    std::copy(device->GetProjectionMatrix(), device->GetProjectionMatrix() + 16, projection.GetPtr());
    LoadFullScreenOrthoMatrix(-1.0f, 100.0f, false);
    // With -1 and three passes the range is 0 to 2. A pass that fails to set is skipped and the
    // rest still draw.
    const int first = pass == -1 ? 0 : pass;
    const int last = pass == -1 ? passes - 1 : pass;
    for (int p = first; p <= last; ++p)
        if (material.SetPass(p) != nullptr)
            DrawFullScreenQuad(flipped);
    device->SetProjectionMatrix(projection);
    device->SetViewMatrix(view);
    device->SetWorldMatrix(world);
}

// The material is made on first use and kept for later calls. If the shader cannot be found,
// nothing is drawn and the destination is not made active.
void ImageFilters::BlitCopy(Texture* source, RenderTexture* destination)
{
    if (gBlitCopyMaterial.Get() == nullptr)
        if (Shader* shader = GetBuiltinShader("Internal-BlitCopy.shader"))
            gBlitCopyMaterial =
                PPtr<Material>(Material::CreateMaterial(*shader, kObjectFlagsBuiltinResource));
    if (Material* material = gBlitCopyMaterial.Get())
        Blit(source, destination, *material, -1);
}

void ImageFilters::SetBlitCopyMaterial(Material* material)
{
    gBlitCopyMaterial = PPtr<Material>(material);
}

// Expects a projection that maps the unit square to the whole target, as Blit loads, with depth
// 0.1 inside its range. Each texture coordinate is set before its vertex, and on every unit, so
// passes sampling several textures see the same coordinates.
void DrawFullScreenQuad(bool flipped)
{
    GfxDeviceGLES* device = GetGfxDeviceGLES();
    if (device == nullptr)
        return;
    const float bottom = flipped ? 1.0f : 0.0f, top = flipped ? 0.0f : 1.0f;
    device->ImmediateBegin(kImmediateQuads);
    device->ImmediateColor(1.0f, 1.0f, 1.0f, 1.0f);
    device->ImmediateTexCoordEveryUnit(0.0f, bottom);
    device->ImmediateVertex(0.0f, 0.0f, 0.1f);
    device->ImmediateTexCoordEveryUnit(1.0f, bottom);
    device->ImmediateVertex(1.0f, 0.0f, 0.1f);
    device->ImmediateTexCoordEveryUnit(1.0f, top);
    device->ImmediateVertex(1.0f, 1.0f, 0.1f);
    device->ImmediateTexCoordEveryUnit(0.0f, top);
    device->ImmediateVertex(0.0f, 1.0f, 0.1f);
    device->ImmediateEnd();
}
