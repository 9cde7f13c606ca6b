/*
 * Keeps a list of halo records and draws the visible ones as a single triangle strip. A Halo
 * component takes a handle when it joins the manager and pushes its transform's position, colour,
 * size and layer mask into the record under that handle. At render time the manager moves each
 * record into view space, drops those too near or on a culled layer, fades the colour and writes
 * the vertices straight into a dynamic buffer chunk. The material is shared through one file-level
 * reference, which the manager fills on demand and the free functions read or replace.
 */
#include "Runtime/Filters/Particles/Halo.h"

#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Filters/Particles/LineStripBuilder.h"
#include "Runtime/GfxDevice/GfxCapabilities.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Misc/BuiltinResourceManager.h"
#include "Runtime/Serialize/SerializeUtility.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
// Held by reference: a material destroyed with the loaded objects is made
// again at the next manager awaken.
PPtr<Material> gHaloMaterial;

// Halo vertices share the strip vertex layout: position, colour, UV0.
using HaloVertex = LineStripVertex;

// The fade over the last size before the camera: 255 x (-z / size - 1),
// rounded half up, scales every channel by f / 256.
ColorRGBA32 HaloColor(const HaloRecord& record, float z)
{
    // From two sizes away the colour is untouched. Nearer, with size 2 and z = -3, the fade is 255
    // x 0.5 = 127.5, f becomes 128 and a channel of 200 drops to 100. RenderRenderable skips halos
    // nearer than one size, so a size of 0 returns here and never reaches the division.
    if (z <= -2.0f * record.size)
        return record.color;
    const float fade = 255.0f * (-z / record.size - 1.0f);
    const int f = std::clamp(static_cast<int>(std::floor(fade + 0.5f)), 0, 255);
    const ColorRGBA32& c = record.color;
    return ColorRGBA32(static_cast<std::uint8_t>(c.r * f / 256), static_cast<std::uint8_t>(c.g * f / 256),
                       static_cast<std::uint8_t>(c.b * f / 256), static_cast<std::uint8_t>(c.a * f / 256));
}

// A fan of eight triangles around the centre, raised a third of the size
// toward the camera, as one strip with doubled centres at both ends.
HaloVertex* WriteHalo(HaloVertex* out, const Vector3f& v, float s, const ColorRGBA32& color)
{
    const HaloVertex center{Vector3f(v.x, v.y, v.z + 0.333f * s), color, Vector2f(0.5f, 0.5f)};
    const HaloVertex rim[8] = {
        {Vector3f(v.x - s, v.y, v.z), color, Vector2f(0.0f, 0.5f)},     // L
        {Vector3f(v.x - s, v.y - s, v.z), color, Vector2f(0.0f, 0.0f)}, // BL
        {Vector3f(v.x, v.y - s, v.z), color, Vector2f(0.5f, 0.0f)},     // B
        {Vector3f(v.x + s, v.y - s, v.z), color, Vector2f(1.0f, 0.0f)}, // BR
        {Vector3f(v.x + s, v.y, v.z), color, Vector2f(1.0f, 0.5f)},     // R
        {Vector3f(v.x + s, v.y + s, v.z), color, Vector2f(1.0f, 1.0f)}, // TR
        {Vector3f(v.x, v.y + s, v.z), color, Vector2f(0.5f, 1.0f)},     // T
        {Vector3f(v.x - s, v.y + s, v.z), color, Vector2f(0.0f, 1.0f)}, // TL
    };
    *out++ = center;
    // Nine rounds for eight rim points: i % 8 comes back to the left point and closes the fan.
    // With one centre before the loop and two after it this makes 1 + 18 + 2 = 21 vertices, which
    // must stay equal to kVerticesPerHalo. The doubled centres make the triangles between
    // neighbouring halos degenerate, so nothing shows there.
    for (int i = 0; i < 9; ++i)
    {
        *out++ = center;
        *out++ = rim[i % 8];
    }
    *out++ = center;
    *out++ = center;
    return out;
}
} // namespace

// ---------------------------------------------------------------------------
// HaloManager

HaloManager::HaloManager(BaseAllocator* allocator, ObjectCreationMode mode)
    : LevelGameManager(allocator, mode)
{
}

// Unregisters, so that the render manager is not left with a pointer to a destroyed object. The
// render manager itself may be absent by now.
HaloManager::~HaloManager()
{
    if (RenderManager* manager = GetRenderManagerPtr())
        manager->RemoveRenderable(this);
}

void HaloManager::Awaken(AwakenMode mode)
{
    Super::Awaken(mode);
    if (RenderManager* manager = GetRenderManagerPtr())
    {
        // Once, however often the manager wakes.
        manager->RemoveRenderable(this);
        manager->AddRenderable(this, kRenderQueue);
    }
    // The material is looked for again, at the first draw with halos.
    m_LookForMaterial = true;
}

Material* HaloManager::FindMaterial()
{
    if (gHaloMaterial.Get() == nullptr && m_LookForMaterial)
    {
        // Cleared before the attempt, so a missing shader costs one lookup per awaken and not one
        // per frame.
        m_LookForMaterial = false;
        if (Shader* shader = GetBuiltinShader("Internal-Halo.shader"))
            gHaloMaterial = PPtr<Material>(Material::CreateMaterial(*shader, kObjectFlagsBuiltinResource));
    }
    return gHaloMaterial.Get();
}

// Only reads the reference: it is null until a draw has made the material or SetHaloMaterial has
// put one in.
Material* GetHaloMaterial()
{
    return gHaloMaterial.Get();
}

void SetHaloMaterial(Material* material)
{
    gHaloMaterial = PPtr<Material>(material);
}

int HaloManager::AddHalo()
{
    HaloRecord record;
    // Records are appended and erased in order, so the last handle is the highest and one more is
    // unique. After 1, 2, 3 with 2 removed the next is 4; with 3 removed it is 3 again, so an
    // owner must forget its handle once it is given back.
    record.handle = m_Halos.empty() ? 1 : m_Halos.back().handle + 1;
    m_Halos.push_back(record);
    return record.handle;
}

void HaloManager::UpdateHalo(int handle, const Vector3f& position, const ColorRGBA32& color, float size,
                             int layerMask)
{
    for (HaloRecord& record : m_Halos)
    {
        if (record.handle != handle)
            continue;
        record.position = position;
        record.color = color;
        record.size = size;
        record.layerMask = layerMask;
        return;
    }
}

void HaloManager::RemoveHalo(int handle)
{
    auto found = std::find_if(m_Halos.begin(), m_Halos.end(),
                              [handle](const HaloRecord& r) { return r.handle == handle; });
    if (found != m_Halos.end())
        m_Halos.erase(found);
}

void HaloManager::RenderRenderable()
{
    if (m_Halos.empty())
        return;
    Material* material = FindMaterial();
    GfxDeviceGLES* device = GetGfxDeviceGLES();
    RenderManager* manager = GetRenderManagerPtr();
    Camera* camera = manager != nullptr ? manager->GetCurrentCameraPtr() : nullptr;
    if (material == nullptr || material->GetShader() == nullptr || device == nullptr || camera == nullptr)
        return;
    // The cap applies to the records before culling, so the loop can't write more than the chunk
    // holds: 3120 x 21 = 65520 vertices.
    const int count = std::min(static_cast<int>(m_Halos.size()), kMaxDrawnHalos);
    DynamicVBO* chunk = device->GetDynamicVBO();
    void* vertices = nullptr;
    // Room is asked for as if every counted halo were visible, since culling happens while the
    // vertices are written.
    if (chunk == nullptr || !chunk->GetChunk(kLineStripChannels, kVerticesPerHalo * count, 0,
                                             kDynamicTriangleStrip, &vertices, nullptr))
        return;

    const std::uint32_t cullingMask = camera->GetCullingMask();
    const Matrix4x4f& view = camera->GetWorldToCameraMatrix();
    auto* out = static_cast<HaloVertex*>(vertices);
    int written = 0;
    for (int i = 0; i < count; ++i)
    {
        const HaloRecord& record = m_Halos[static_cast<size_t>(i)];
        // The test below is written as a negated comparison, so a NaN depth is skipped too.
        const Vector3f v = view.MultiplyPoint3(record.position);
        // At least one size in front of the camera (which looks along -z).
        if (!(v.z <= -record.size) || (static_cast<std::uint32_t>(record.layerMask) & cullingMask) == 0)
            continue;
        ColorRGBA32 color = HaloColor(record, v.z);
        // Swaps a local copy; the record keeps its own channel order for the next frame.
        if (gGraphicsCaps.swizzleVertexColors)
            std::swap(color.r, color.b);
        out = WriteHalo(out, v, record.size, color);
        ++written;
    }
    // Hands back the chunk with the count really used. This comes before the early return because
    // an acquired chunk has to be released even when nothing was written.
    chunk->ReleaseChunk(kVerticesPerHalo * written, 0);
    if (written == 0)
        return;

    // The vertices are already in view space, so the view matrix must be identity or the camera
    // transform would apply twice. Both matrices are copied first and restored after the draw,
    // even when SetPass yields no channels.
    Matrix4x4f savedView, savedWorld;
    std::copy(device->GetViewMatrix(), device->GetViewMatrix() + 16, savedView.GetPtr());
    std::copy(device->GetWorldMatrix(), device->GetWorldMatrix() + 16, savedWorld.GetPtr());
    device->SetViewMatrix(Matrix4x4f::identity);
    if (const VertexChannelBindings* channels = material->SetPass(0))
        chunk->DrawChunk(*channels);
    device->SetViewMatrix(savedView);
    device->SetWorldMatrix(savedWorld);
}

template <class TransferFunction> void HaloManager::Transfer(TransferFunction& transfer)
{
    // The records are not transferred: they are made at run time through AddHalo.
    Super::Transfer(transfer);
}

HaloManager* GetHaloManagerPtr()
{
    return dynamic_object_cast<HaloManager>(GetManagerPtrFromTable(kManagerHaloManager));
}

IMPLEMENT_CLASS(HaloManager)
IMPLEMENT_OBJECT_SERIALIZE(HaloManager)

// ---------------------------------------------------------------------------
// Halo

Halo::Halo(BaseAllocator* allocator, ObjectCreationMode mode) : Behaviour(allocator, mode) {}

Halo::~Halo()
{
    // Inside this destructor the virtual call still reaches Halo's override; in a base destructor
    // it no longer would, and the record would stay in the list.
    if (IsAddedToManager())
        RemoveFromManager();
}

void Halo::SetDefaultValues()
{
    Super::SetDefaultValues();
    // The same values as the member initialisers in the class; keep the two in step.
    m_Color = ColorRGBA32(128, 128, 128, 255);
    m_Size = 5.0f;
}

void Halo::Awaken(AwakenMode mode)
{
    Super::Awaken(mode);
    // Refreshes an existing record after a change; awakens flagged as loaded from file leave it
    // alone.
    if ((mode & kAwakenLoadedFromFile) == 0 && m_Handle != 0)
        UpdateRecord();
}

void Halo::AddToManager()
{
    HaloManager* manager = GetHaloManagerPtr();
    if (manager == nullptr)
        return;
    // The new record holds default values, so it is filled at once. Without a manager the handle
    // stays 0 and UpdateRecord does nothing.
    m_Handle = manager->AddHalo();
    UpdateRecord();
}

void Halo::RemoveFromManager()
{
    if (HaloManager* manager = GetHaloManagerPtr())
        manager->RemoveHalo(m_Handle);
    // Cleared even without a manager, because the number may later be given to another halo.
    m_Handle = 0;
}

void Halo::UpdateRecord()
{
    HaloManager* manager = GetHaloManagerPtr();
    const Transform* transform = QueryComponent<Transform>();
    if (manager == nullptr || m_Handle == 0 || transform == nullptr)
        return;
    const std::uint32_t layer = GetGameObject().GetLayer();
    // Layer 5 gives mask 32. A shift by 32 or more would be undefined, so such layers get mask 0,
    // which matches no camera. Layer 31 sets the sign bit, which the manager's cast back to
    // unsigned undoes.
    const int mask = layer < 32 ? static_cast<int>(1u << layer) : 0;
    manager->UpdateHalo(m_Handle, transform->GetPosition(), m_Color, m_Size, mask);
}

template <class TransferFunction> void Halo::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // m_Handle is left out, as it only has meaning within the running manager's list.
    transfer.Transfer(m_Color, "m_Color", kTransferSettingMark);
    transfer.Transfer(m_Size, "m_Size", kTransferSettingMark);
}

IMPLEMENT_CLASS(Halo)
IMPLEMENT_OBJECT_SERIALIZE(Halo)

// ---------------------------------------------------------------------------
// HaloLayer

HaloLayer::HaloLayer(BaseAllocator* allocator, ObjectCreationMode mode) : Super(allocator, mode) {}

HaloLayer::~HaloLayer() = default;

IMPLEMENT_CLASS(HaloLayer)
