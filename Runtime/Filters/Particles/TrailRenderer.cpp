/*
 * Records where a moving object has been and draws the path as a ribbon. A transform message only
 * sets a flag; UpdateRenderer drops expired points, records the position if the flag is set, and
 * decides on visibility and self-destruction. Points and times are two deques kept in step, newest
 * at the front. Render copies the points, has LineStripBuilder fill a dynamic chunk, and stores
 * the strip's padded box in m_Bounds, which later updates extend and the bounds queries return.
 */
#include "Runtime/Filters/Particles/TrailRenderer.h"

#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GameCode/DestroyDelayed.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/PlatformServices.h"
#include "Runtime/Serialize/SerializeUtility.h"
#include "Runtime/Utilities/ServiceSlot.h"

#include <algorithm>
#include <vector>

namespace
{
// The points of the draw in progress, refilled by every draw.
std::vector<Vector3f>& ScratchPoints()
{
    static std::vector<Vector3f> s_Points;
    return s_Points;
}

// The gradient keys as stored: a "Gradient" of five "m_Color[n]".
struct TrailGradientKeys
{
    static const char* GetTypeString() { return "Gradient"; }
    [[maybe_unused]] static constexpr bool kTransferHoldsNoReferences = true;
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        static const char* const kNames[TrailRenderer::kGradientKeys] = {
            "m_Color[0]", "m_Color[1]", "m_Color[2]", "m_Color[3]", "m_Color[4]"};
        for (int i = 0; i < TrailRenderer::kGradientKeys; ++i)
            transfer.Transfer(keys[i], kNames[i]);
    }
    // Points at the renderer's five colours, so a read writes them in place.
    ColorRGBA32* keys;
};
} // namespace

TrailRenderer::TrailRenderer(BaseAllocator* allocator, ObjectCreationMode mode)
    : Renderer(kRendererTrail, allocator, mode)
{
    // Nothing to draw until the third point.
    m_Visible = false;
}

TrailRenderer::~TrailRenderer() = default;

void TrailRenderer::PostInitializeClass()
{
    // The handler takes the change mask as its int argument. Without this registration m_Moved
    // would not be set again after the first update.
    GameObject::RegisterMessageHandler(ClassID_TrailRenderer, kOnTransformChanged,
                                       &CallMessageMethod<&TrailRenderer::TransformChanged>, kMessageArgInt);
}

void TrailRenderer::SetDefaultValues()
{
    Super::SetDefaultValues();
    m_Time = 5.0f;
    m_MinVertexDistance = 0.1f;
    for (int i = 0; i < kGradientKeys; ++i)
        m_Colors[i] = ColorRGBA32(255, 255, 255, i + 1 < kGradientKeys ? 255 : 0);
    // Lets the first update record a point even if the object has not moved yet.
    m_Moved = true;
    m_Points.clear();
    m_Times.clear();
}

void TrailRenderer::SetAutodestruct(bool on)
{
    // Switching on leaves an armed trail armed, so a repeated call does not forget that it has
    // been visible. Switching off clears both states.
    if (!on)
        m_Autodestruct = kTrailAutodestructOff;
    else if (m_Autodestruct == kTrailAutodestructOff)
        m_Autodestruct = kTrailAutodestructOn;
}

void TrailRenderer::TransformChanged(int changeMask)
{
    Renderer::TransformChanged(changeMask);
    m_Moved = true;
}

void TrailRenderer::GetWorldAABB(AABB& bounds) const
{
    bounds = m_Bounds;
}

void TrailRenderer::GetLocalAABB(AABB& bounds) const
{
    // The trail is kept in world space, so the box is taken back through the transform's rotation
    // and position.
    const Transform& transform = GetTransform();
    InverseTransformAABBByRotationAndPosition(m_Bounds, transform.GetRotation(), transform.GetPosition(),
                                              bounds);
}

void TrailRenderer::UpdateRenderer()
{
    Renderer::UpdateRenderer();
    const TimeManager* time = GetTimeManagerPtr();
    const float now = time != nullptr ? static_cast<float>(time->GetCurTime()) : 0.0f;
    // A point lives while its time + m_Time is not before now.
    while (!m_Times.empty() && m_Times.back() + m_Time < now)
    {
        // The oldest entry is at the back, and both deques are popped together so that index i
        // keeps naming one point and its time. With m_Time 5, a point recorded at 2 survives an
        // update at 7 and goes at the next later one.
        m_Times.pop_back();
        m_Points.pop_back();
    }
    if (m_Moved)
    {
        const Vector3f position = GetTransform().GetPosition();
        // Distances are compared squared: with a minimum of 0.1, a move of 0.05 gives 0.0025, not
        // above 0.01, and adds nothing. The test is against the last recorded point, so slow
        // movement still adds up to a new one.
        if (m_Points.empty() ||
            SqrMagnitude(m_Points.front() - position) > m_MinVertexDistance * m_MinVertexDistance)
        {
            m_Points.push_front(position);
            m_Times.push_front(now);
        }
        // The deque cannot be empty here, since an empty one has just received a point. The box
        // only grows in this step; Render replaces it with the strip's own.
        MinMaxAABB box(m_Bounds);
        box.Encapsulate(m_Points.front());
        m_Bounds = AABB(box);
    }
    UpdateSceneBounds();
    if (m_Points.size() > 2)
    {
        SetVisible(true);
        if (m_Autodestruct != kTrailAutodestructOff)
            m_Autodestruct = kTrailAutodestructArmed;
    }
    else
    {
        // Only an armed trail gets here with a destroy request, so a new one that has not yet
        // reached three points is left alone. Nothing is destroyed unless the world is playing.
        if (m_Autodestruct == kTrailAutodestructArmed &&
            ServiceSlot<PlatformServices>::Get().IsWorldPlaying())
            DestroyObjectDelayed(GetGameObjectPtr(), -100.0f);
        SetVisible(false);
    }
    SetInDirtyList(true);
    // Cleared last, so the next recording waits for another transform message.
    m_Moved = false;
}

void TrailRenderer::Render(int, const VertexChannelBindings& channels)
{
    const int count = static_cast<int>(m_Points.size());
    GfxDeviceGLES* device = GetGfxDeviceGLES();
    RenderManager* manager = GetRenderManagerPtr();
    Camera* camera = manager != nullptr ? manager->GetCurrentCameraPtr() : nullptr;
    if (count < 2 || device == nullptr || camera == nullptr)
        return;
    // The copy gives the builder one contiguous array, which a deque is not, and lets the first
    // point be replaced without touching the recorded trail.
    std::vector<Vector3f>& points = ScratchPoints();
    points.assign(m_Points.begin(), m_Points.end());
    // The ribbon starts exactly at the object.
    points[0] = GetTransform().GetPosition();

    DynamicVBO* chunk = device->GetDynamicVBO();
    void* vertices = nullptr;
    // Each point becomes two vertices, one on either side of the ribbon, so 10 points need 20.
    if (chunk == nullptr ||
        !chunk->GetChunk(kLineStripChannels, 2 * count, 0, kDynamicTriangleStrip, &vertices, nullptr))
        return;
    MinMaxAABB box;
    m_Parameters.outVertices = static_cast<LineStripVertex*>(vertices);
    m_Parameters.bounds = &box;
    m_Parameters.gradient = m_Colors;
    m_Parameters.viewMatrix = camera->GetWorldToCameraMatrix();
    LineStripBuilder::Build(m_Parameters, points.data(), count);
    // Both pointers were valid for this draw only, one into the chunk's memory and one to a local
    // box, so they are cleared before m_Parameters outlives them.
    m_Parameters.outVertices = nullptr;
    m_Parameters.bounds = nullptr;
    chunk->ReleaseChunk(2 * count, 0);

    // The larger of the two widths is added on every side, which more than covers the half width
    // by which the ribbon extends from its points.
    const float pad = std::max(m_Parameters.startWidth, m_Parameters.endWidth);
    m_Bounds = AABB(box);
    m_Bounds.m_Extent += Vector3f(pad, pad, pad);

    // The vertices are in view space.
    Matrix4x4f view;
    // The device's view matrix is saved and put back after the draw, as the identity is meant for
    // this strip alone.
    std::copy(device->GetViewMatrix(), device->GetViewMatrix() + 16, view.GetPtr());
    device->SetViewMatrix(Matrix4x4f::identity);
    chunk->DrawChunk(channels);
    device->SetViewMatrix(view);
}

template <class TransferFunction> void TrailRenderer::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Time, "m_Time", kTransferSettingMark);
    transfer.Transfer(m_Parameters.startWidth, "m_StartWidth", kTransferSettingMark);
    transfer.Transfer(m_Parameters.endWidth, "m_EndWidth", kTransferSettingMark);
    TrailGradientKeys keys{m_Colors};
    transfer.Transfer(keys, "m_Colors", kTransferSettingMark);
    transfer.Transfer(m_MinVertexDistance, "m_MinVertexDistance");
    // Stored as a bool; reading true keeps an armed trail armed.
    bool autodestruct = m_Autodestruct != kTrailAutodestructOff;
    transfer.Transfer(autodestruct, "m_Autodestruct");
    // Only reading applies the flag; when writing, the local bool is just the value to store.
    if constexpr (TransferFunction::IsReading())
        SetAutodestruct(autodestruct);
}

IMPLEMENT_CLASS_HAS_POSTINIT(TrailRenderer)
IMPLEMENT_OBJECT_SERIALIZE(TrailRenderer)
