/*
 * Draws lens flares and keeps the registry that decides how visible each one is. A LensFlare gets
 * a handle from FlareManager and pushes its transform, asset and settings under it; a FlareLayer
 * enrols its camera, which gives that camera its own list of fade values. When the layer renders,
 * RenderFlares first moves the current camera's values towards shown or hidden, then turns each
 * entry with a nonzero value into a camera space point and has its Flare write the quads. The
 * entries and every camera's list run in parallel by index, so adding or deleting a flare must
 * change them together. Pushed data is a snapshot: a moved transform or changed setting shows only
 * after the next UpdateFlareData.
 */
#include "Runtime/Camera/Flare.h"

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Dynamics/PhysicsServices.h"
#include "Runtime/Geometry/Ray.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/BuiltinResourceManager.h"
#include "Runtime/Serialize/SerializeUtility.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"

#include <algorithm>
#include <cmath>

// ---------------------------------------------------------------------------
// Flare

template <class TransferFunction> void FlareElement::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_ImageIndex, "m_ImageIndex", kTransferSettingMark);
    transfer.Transfer(m_Position, "m_Position", kTransferSettingMark);
    transfer.Transfer(m_Size, "m_Size", kTransferSettingMark);
    transfer.Transfer(m_Color, "m_Color", kTransferSettingMark);
    transfer.Transfer(m_UseLightColor, "m_UseLightColor");
    transfer.Transfer(m_Rotate, "m_Rotate");
    transfer.Transfer(m_Zoom, "m_Zoom");
    transfer.Transfer(m_Fade, "m_Fade");
}

Flare::Flare(BaseAllocator* allocator, ObjectCreationMode mode) : NamedObject(allocator, mode) {}

// Loaded data can bring another texture, so the cached offset goes back to its unmeasured mark.
void Flare::Awaken(AwakenMode mode)
{
    Super::Awaken(mode);
    m_TexelOffset = Vector2f(-1.0f, -1.0f);
}

void Flare::SetDefaultValues()
{
    m_Elements.assign(1, FlareElement());
    m_UseFog = true;
    m_TextureLayout = 0;
}

Texture* Flare::GetTexture() const
{
    return m_FlareTexture.Get();
}

void Flare::SetTexture(Texture* texture)
{
    m_FlareTexture = PPtr<Texture>(texture);
    m_TexelOffset = Vector2f(-1.0f, -1.0f);
}

// Fills the cache on first need; x alone tells whether it is filled. With no texture the offset
// becomes zero, and that counts as measured until SetTexture or Awaken resets it.
void Flare::MeasureTexelOffset() const
{
    if (m_TexelOffset.x != -1.0f)
        return;
    const Texture* texture = m_FlareTexture.Get();
    m_TexelOffset = texture != nullptr
                        ? Vector2f(0.5f * texture->GetTexelSizeX(), 0.5f * texture->GetTexelSizeY())
                        : Vector2f(0.0f, 0.0f);
}

// Images are numbered from 0, and the index is not checked against the number of cells in the
// layout. The offset pulls edges inward so that filtering at a cell's border does not pick up the
// neighbouring image.
void Flare::GetTextureRect(int imageIndex, Vector2f& min, Vector2f& max) const
{
    MeasureTexelOffset();
    const float ox = m_TexelOffset.x, oy = m_TexelOffset.y;
    const int i = imageIndex;
    // Layout 0 gives image 0 the whole half below v 0.5 and splits the other half into two columns
    // and two rows. Image 4 has j = 3, so column 1, row 1: u 0.5 to 1, v 0.75 to 1 before the
    // inset.
    if (m_TextureLayout == 0)
    {
        if (i == 0)
        {
            min = Vector2f(ox, oy);
            max = Vector2f(1.0f - ox, 0.5f - oy);
            return;
        }
        const int j = i - 1, c = j % 2, r = j / 2;
        min = Vector2f(0.5f * c + ox, 0.5f + 0.25f * r + oy);
        max = Vector2f(0.5f * (c + 1) - ox, 0.5f + 0.25f * (r + 1) - oy);
        return;
    }
    // Layout 1 has one full-width image, two half-width ones stacked at the left, and small cells
    // in the remaining quarter. Image 10 has j = 7, so column 1, row 3: u 0.75 to 1, v 0.875 to 1
    // before the inset.
    if (m_TextureLayout == 1)
    {
        if (i < 3)
        {
            const float bottom = i == 0 ? 0.0f : (i == 1 ? 0.5f : 0.75f);
            const float top = i == 0 ? 0.5f : (i == 1 ? 0.75f : 1.0f);
            const float right = i == 0 ? 1.0f : 0.5f;
            // These three large images are inset at their upper edges only; the lower edges stay
            // exactly on the cell border.
            min = Vector2f(0.0f, bottom);
            max = Vector2f(right - ox, top - oy);
            return;
        }
        const int j = i - 3, c = j % 2, r = j / 2;
        min = Vector2f(0.5f + 0.25f * c + ox, 0.5f + 0.125f * r + oy);
        max = Vector2f(0.5f + 0.25f * (c + 1) - ox, 0.5f + 0.125f * (r + 1) - oy);
        return;
    }
    // A grid of (layout - 1) x (layout - 1) cells; a layout below 0 is
    // taken as one cell.
    const int n = std::max(m_TextureLayout - 1, 1);
    // Layout 5 makes n = 4 and cells of 0.25; image 6 then falls in column 2, row 1, which is u
    // 0.5 to 0.75 and v 0.25 to 0.5 before the inset.
    const float cell = 1.0f / static_cast<float>(n);
    const int c = i % n, r = i / n;
    min = Vector2f(c * cell + ox, r * cell + oy);
    max = Vector2f((c + 1) * cell - ox, (r + 1) * cell - oy);
}

namespace
{
// Written straight into vertex memory, so the field order and the size (12 + 4 + 8 bytes) must
// agree with kFlareChannels.
struct FlareVertex
{
    Vector3f position;
    ColorRGBA32 color;
    Vector2f uv;
};
static_assert(sizeof(FlareVertex) == 24, "position, colour and one UV set");

constexpr std::uint32_t kFlareChannels =
    kVertexChannelPosition | kVertexChannelColor | kVertexChannelTexCoord0;
} // namespace

// Each element becomes four corners around a centre on the flare's line. Fog lowers the brightness
// first, so it also shrinks elements with m_Zoom and dims those whose colour follows the
// brightness.
void Flare::Render(const Vector3f& p, float brightness, const ColorRGBAf& flareColor,
                   const VertexChannelBindings& channels)
{
    MeasureTexelOffset();
    Vector2f d(p.x, p.y);
    // Direction from the screen centre to the flare, used by rotated elements. Near the centre the
    // length is too small to divide by, so a fixed direction along x stands in.
    const float lengthSquared = d.x * d.x + d.y * d.y;
    if (lengthSquared > 9.99999975e-06f)
        d = d / std::sqrt(lengthSquared);
    else
        d = Vector2f(1.0f, 0.0f);
    if (m_UseFog)
        if (const RenderSettings* settings = GetRenderSettingsPtr())
            brightness *= 1.0f - settings->CalculateFogFactor(p.z);

    GfxDeviceGLES* device = GetGfxDeviceGLES();
    DynamicVBO* chunk = device != nullptr ? device->GetDynamicVBO() : nullptr;
    void* memory = nullptr;
    const int vertexCount = 4 * static_cast<int>(m_Elements.size());
    // No device, no elements or a refused chunk ends the draw before anything is written.
    if (chunk == nullptr || vertexCount == 0 ||
        !chunk->GetChunk(kFlareChannels, vertexCount, 0, kDynamicQuads, &memory, nullptr))
        return;
    auto* out = static_cast<FlareVertex*>(memory);
    for (const FlareElement& e : m_Elements)
    {
        Vector2f min, max;
        GetTextureRect(static_cast<int>(e.m_ImageIndex), min, max);
        // The rectangle has v going up, while the vertices take it turned over, hence one minus
        // each edge.
        const float vmin = 1.0f - min.y, vmax = 1.0f - max.y;
        // Scaling by depth cancels the perspective divide, so an element keeps its size on screen
        // at any distance. The sign of p.z carries into s, and a negative one gives the quad a
        // half turn.
        const float s = e.m_Size * p.z * (e.m_Zoom ? brightness * 0.01f : 0.01f);
        // Unrotated, the corners are at plus and minus s on both axes. Rotated, they lie along d
        // and across it at 1.4 s, about the square root of two, so the quad keeps nearly the same
        // area: d = (1, 0) puts them at 1.4 s left, below, right and above.
        const float hx = e.m_Rotate ? 1.4f * s * d.x : s;
        const float hy = e.m_Rotate ? 1.4f * s * d.y : s;
        const float t = e.m_Position;
        // Slides x and y towards the view axis at constant depth. For p = (2, 4, z), t = 0.5 gives
        // (1, 2, z), and t = 2 gives (-2, -4, z), on the far side of the centre.
        const Vector3f c = p * (1.0f - t) + Vector3f(0.0f, 0.0f, p.z) * t;
        // Without m_UseLightColor the brightness is always applied; with it, only m_Fade brings
        // the brightness in.
        ColorRGBAf color = e.m_Color * brightness;
        if (e.m_UseLightColor)
        {
            color = e.m_Color * flareColor;
            if (e.m_Fade)
                color = color * brightness;
        }
        // Some devices want red and blue exchanged in vertex colours, so the swap is done on the
        // packed value just before it is written.
        ColorRGBA32 packed = ColorRGBAfToColorRGBA32(color);
        if (gGraphicsCaps.swizzleVertexColors)
            std::swap(packed.r, packed.b);
        *out++ = FlareVertex{Vector3f(c.x - hx, c.y - hy, c.z), packed, Vector2f(max.x, vmin)};
        *out++ = FlareVertex{Vector3f(c.x + hy, c.y - hx, c.z), packed, Vector2f(min.x, vmin)};
        *out++ = FlareVertex{Vector3f(c.x + hx, c.y + hy, c.z), packed, Vector2f(min.x, vmax)};
        *out++ = FlareVertex{Vector3f(c.x - hy, c.y + hx, c.z), packed, Vector2f(max.x, vmax)};
    }
    // The loop wrote four vertices per element, exactly the count requested. The chunk has to be
    // released before it can be drawn.
    chunk->ReleaseChunk(vertexCount, 0);
    chunk->DrawChunk(channels);
}

template <class TransferFunction> void Flare::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(1);
    transfer.Transfer(m_FlareTexture, "m_FlareTexture", kTransferSettingMark);
    transfer.Transfer(m_TextureLayout, "m_TextureLayout", kTransferSettingMark);
    transfer.Transfer(m_Elements, "m_Elements", kTransferSettingMark);
    transfer.Transfer(m_UseFog, "m_UseFog");
}

IMPLEMENT_CLASS(Flare)
IMPLEMENT_OBJECT_SERIALIZE(Flare)

// ---------------------------------------------------------------------------
// FlareManager

FlareManager& FlareManager::Get()
{
    // Allocated once and not deleted here, so destructors that run late, such as LensFlare's,
    // still find a registry.
    static FlareManager* s_Manager = new FlareManager();
    if (s_Manager->m_Material.Get() == nullptr)
        if (Shader* shader = GetBuiltinShader("Internal-Flare.shader"))
            s_Manager->m_Material =
                PPtr<Material>(Material::CreateMaterial(*shader, kObjectFlagsBuiltinResource));
    return *s_Manager;
}

Material* FlareManager::GetMaterial() const
{
    return m_Material.Get();
}

void FlareManager::SetMaterial(Material* material)
{
    m_Material = PPtr<Material>(material);
}

// Ids start at 1, which leaves 0 free to mean not registered. Entries are appended and erased in
// place, so the last one holds the highest id; deleting it lets that number be given out again,
// and a holder must therefore forget its handle on deletion. Until UpdateFlare fills it, the
// default entry ignores every layer and stays at visibility 0.
int FlareManager::AddFlare()
{
    FlareEntry entry;
    entry.id = m_Entries.empty() ? 1 : m_Entries.back().id + 1;
    m_Entries.push_back(entry);
    // Keeps every camera's list as long as m_Entries; the new flare starts dark and fades in.
    for (auto& [camera, visibility] : m_Visibility)
        visibility.push_back(0.0f);
    return entry.id;
}

// Overwrites the whole entry; an unknown id changes nothing. For a directional flare, position
// holds the direction the light shines in, which the drawing and the ray test both negate.
void FlareManager::UpdateFlare(int id, Flare* flare, const Vector3f& position, bool directional,
                               float brightness, const ColorRGBAf& color, std::uint32_t layerBit,
                               std::uint32_t ignoreLayers)
{
    for (FlareEntry& entry : m_Entries)
    {
        if (entry.id != id)
            continue;
        entry.flare = PPtr<Flare>(flare);
        entry.position = position;
        entry.directional = directional;
        entry.brightness = brightness;
        entry.color = color;
        entry.layerBit = layerBit;
        entry.ignoreLayers = ignoreLayers;
        return;
    }
}

void FlareManager::DeleteFlare(int id)
{
    for (size_t i = 0; i < m_Entries.size(); ++i)
    {
        if (m_Entries[i].id != id)
            continue;
        m_Entries.erase(m_Entries.begin() + static_cast<long>(i));
        // Erasing the same index keeps later flares matched with their own fade values instead of
        // inheriting a neighbour's.
        for (auto& [camera, visibility] : m_Visibility)
            if (i < visibility.size())
                visibility.erase(visibility.begin() + static_cast<long>(i));
        return;
    }
}

void FlareManager::AddCamera(Camera& camera)
{
    m_Visibility[camera.GetInstanceID()].assign(m_Entries.size(), 0.0f);
}

void FlareManager::RemoveCamera(Camera& camera)
{
    m_Visibility.erase(camera.GetInstanceID());
}

const std::vector<float>* FlareManager::GetVisibility(const Camera& camera) const
{
    auto found = m_Visibility.find(camera.GetInstanceID());
    return found != m_Visibility.end() ? &found->second : nullptr;
}

// Moves each value one step towards 1 or 0, by an amount that depends on the frame time. At 0.1 s
// a flare gains 0.3 or loses 0.15; without a time manager the step is zero and the values hold.
void FlareManager::UpdateVisibility(Camera& camera, std::vector<float>& visibility)
{
    const TimeManager* time = GetTimeManagerPtr();
    const float dt = time != nullptr ? time->GetDeltaTime() : 0.0f;
    const float fadeIn = 3.0f * dt, fadeOut = 1.5f * dt;
    const float far = camera.GetFar();
    const Transform* eyeTransform = camera.QueryComponent<Transform>();
    const Vector3f eye = eyeTransform != nullptr ? eyeTransform->GetPosition() : Vector3f(0.0f, 0.0f, 0.0f);
    PhysicsServices& physics = ServiceSlot<PhysicsServices>::Get();
    for (size_t i = 0; i < m_Entries.size() && i < visibility.size(); ++i)
    {
        const FlareEntry& e = m_Entries[i];
        // Skips a flare whose own layer is ignored: layer 1 gives bit 2, and with an ignore mask
        // of 6, 2 & ~6 is 0. Its stored value is left as it is.
        if ((e.layerBit & ~e.ignoreLayers) == 0)
            continue;
        float target = 0.0f;
        // A directional flare lies where its light comes from, opposite the
        // direction it shines: where it is drawn and its ray points.
        const Vector3f v = camera.WorldToViewportPoint(e.directional ? eye - e.position : e.position);
        // In front of the camera (a point behind it can project inside the
        // viewport) and, when positional, before the far plane.
        const bool inDepth = v.z > 0.0f && (e.directional || v.z < far);
        if (inDepth && v.x > 0.0f && v.x < 1.0f && v.y > 0.0f && v.y < 1.0f)
        {
            // The ray is cast only for flares on screen. A positional flare limits it to its own
            // distance, so colliders behind the flare do not hide it; a directional one has no end
            // point and uses a fixed reach.
            const int mask = static_cast<int>(~e.ignoreLayers);
            const bool hidden = e.directional ? physics.RaycastAny(Ray(eye, -e.position), 10000.0f, mask)
                                              : physics.RaycastAny(Ray(eye, e.position - eye),
                                                                   Magnitude(e.position - eye), mask);
            target = hidden ? 0.0f : 1.0f;
        }
        float& value = visibility[i];
        // The clamps make a fade end on exactly 1 or 0, and RenderFlares relies on an exact 0 to
        // skip a flare.
        if (target > value)
            value = std::min(value + fadeIn, 1.0f);
        else if (target < value)
            value = std::max(value - fadeOut, 0.0f);
    }
}

void FlareManager::RenderFlares()
{
    Material* material = m_Material.Get();
    Shader* shader = material != nullptr ? material->GetShader() : nullptr;
    RenderManager* manager = GetRenderManagerPtr();
    Camera* camera = manager != nullptr ? manager->GetCurrentCameraPtr() : nullptr;
    GfxDeviceGLES* device = GetGfxDeviceGLES();
    if (shader == nullptr || camera == nullptr || device == nullptr)
        return;
    // Only a camera its flare layer enrolled has values to draw by.
    auto found = m_Visibility.find(camera->GetInstanceID());
    if (found == m_Visibility.end())
        return;
    std::vector<float>& visibility = found->second;
    const float twiceNear = 2.0f * camera->GetNear();
    // Runs before drawing so that this frame's test already counts.
    UpdateVisibility(*camera, visibility);

    Matrix4x4f savedView, savedWorld;
    std::copy(device->GetViewMatrix(), device->GetViewMatrix() + 16, savedView.GetPtr());
    std::copy(device->GetWorldMatrix(), device->GetWorldMatrix() + 16, savedWorld.GetPtr());
    // Flare::Render writes corners already in camera space, so the camera's view must not be
    // applied to them again. Both matrices were copied above and are put back after the loop.
    device->SetViewMatrix(Matrix4x4f::identity);
    const Matrix4x4f w = camera->GetWorldToCameraMatrix();
    const VertexChannelBindings* channels = nullptr;
    bool first = true;
    const Texture* lastTexture = nullptr;
    for (size_t i = 0; i < m_Entries.size() && i < visibility.size(); ++i)
    {
        const float v = visibility[i];
        if (v == 0.0f)
            continue;
        const FlareEntry& e = m_Entries[i];
        // A directional flare has no place, so it is set at twice the near distance against its
        // direction, rotated but not translated: near 0.3 puts it 0.6 from the eye.
        const Vector3f p =
            e.directional ? w.MultiplyVector3(e.position * -twiceNear) : w.MultiplyPoint3(e.position);
        Flare* flare = e.flare.Get();
        if (flare == nullptr)
            continue;
        Texture* texture = flare->GetTexture();
        // The pass is set once, with the first drawn flare's texture. Later flares reuse it and
        // only bind a different texture to unit 0.
        if (first)
        {
            first = false;
            material->SetTexture(FastPropertyName("_FlareTexture"), texture);
            channels = material->SetPassWithShader(0, shader, 0);
        }
        else if (texture != lastTexture && texture != nullptr)
        {
            device->SetTexture(0, texture->GetTextureID(), texture->GetDimension());
        }
        lastTexture = texture;
        if (channels != nullptr)
            flare->Render(p, v * e.brightness, e.color, *channels);
    }
    device->SetViewMatrix(savedView);
    device->SetWorldMatrix(savedWorld);
}

// ---------------------------------------------------------------------------
// LensFlare

LensFlare::LensFlare(BaseAllocator* allocator, ObjectCreationMode mode) : Behaviour(allocator, mode) {}

// RemoveFromManager zeroes the handle, so an entry already deleted is not deleted twice; its id
// could by then belong to another flare.
LensFlare::~LensFlare()
{
    if (m_Handle != 0)
        FlareManager::Get().DeleteFlare(m_Handle);
}

void LensFlare::SetDefaultValues()
{
    m_Color = ColorRGBAf(1.0f, 1.0f, 1.0f, 0.0f);
    m_Brightness = 1.0f;
    m_IgnoreLayers.m_Bits = 6;
    m_Directional = false;
}

// Stores the reference only; the registry keeps the old asset until UpdateFlareData runs.
void LensFlare::SetFlare(Flare* flare)
{
    m_Flare = PPtr<Flare>(flare);
}

void LensFlare::Awaken(AwakenMode mode)
{
    Super::Awaken(mode);
    // Skipped on loading from file and while unregistered; AddToManager pushes the data itself.
    if ((mode & kAwakenLoadedFromFile) == 0 && m_Handle != 0)
        UpdateFlareData();
}

void LensFlare::AddToManager()
{
    // The handle must be set first, because UpdateFlareData addresses the entry by it.
    m_Handle = FlareManager::Get().AddFlare();
    UpdateFlareData();
}

void LensFlare::RemoveFromManager()
{
    FlareManager::Get().DeleteFlare(m_Handle);
    m_Handle = 0;
}

void LensFlare::UpdateFlareData()
{
    const Transform* transform = QueryComponent<Transform>();
    Vector3f position(0.0f, 0.0f, 0.0f);
    if (transform != nullptr)
        position = m_Directional ? transform->TransformDirection(Vector3f(0.0f, 0.0f, 1.0f))
                                 : transform->GetPosition();
    const int layer = GetGameObjectPtr() != nullptr ? static_cast<int>(GetGameObject().GetLayer()) : 0;
    // Shifting a 32-bit value by 32 or more is undefined, so such a layer gets no bit and its
    // flare is passed over in the visibility test. Layer 5 gives 32.
    const std::uint32_t layerBit = layer < 32 ? 1u << layer : 0u;
    FlareManager::Get().UpdateFlare(m_Handle, m_Flare.Get(), position, m_Directional, m_Brightness, m_Color,
                                    layerBit, m_IgnoreLayers.m_Bits);
}

template <class TransferFunction> void LensFlare::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(1);
    transfer.Transfer(m_Flare, "m_Flare", kTransferSettingMark);
    transfer.Transfer(m_Color, "m_Color", kTransferSettingMark);
    transfer.Transfer(m_Brightness, "m_Brightness");
    transfer.Transfer(m_IgnoreLayers, "m_IgnoreLayers");
    transfer.Transfer(m_Directional, "m_Directional");
}

IMPLEMENT_CLASS(LensFlare)
IMPLEMENT_OBJECT_SERIALIZE(LensFlare)

// ---------------------------------------------------------------------------
// FlareLayer

FlareLayer::FlareLayer(BaseAllocator* allocator, ObjectCreationMode mode) : Super(allocator, mode) {}

FlareLayer::~FlareLayer()
{
    if (IsAddedToManager())
        if (Camera* camera = QueryComponent<Camera>())
            FlareManager::Get().RemoveCamera(*camera);
}

// Enrolling starts all of the camera's values at 0, so flares fade in after the layer is enabled.
// Without a camera only the base class step runs.
void FlareLayer::AddToManager()
{
    if (Camera* camera = QueryComponent<Camera>())
        FlareManager::Get().AddCamera(*camera);
    Super::AddToManager();
}

void FlareLayer::RemoveFromManager()
{
    if (Camera* camera = QueryComponent<Camera>())
        FlareManager::Get().RemoveCamera(*camera);
    Super::RemoveFromManager();
}

// Draws for the render manager's current camera, not one looked up here, so it has to be called
// while the layer's own camera is current.
void FlareLayer::RenderLayer()
{
    FlareManager::Get().RenderFlares();
}

template <class TransferFunction> void FlareLayer::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}

IMPLEMENT_CLASS(FlareLayer)
IMPLEMENT_OBJECT_SERIALIZE(FlareLayer)
