/*
 * Turns a camera's settings and transform into matrices, pixel rectangles and a finished image.
 * Cull fills m_VisibleList and Render draws from it, so Cull has to come first for the list to
 * match the view. Within Render, SetupRender selects the target and loads device and shader state,
 * DoRender clears and draws, and then layers, image filters and GUI follow. The matrices are
 * cached behind stale flags, which setters and transform messages raise and the const getters
 * lower. The free functions at the end convert rectangles to device pixels and load pixel or
 * full-screen projections.
 */
#include "Runtime/Camera/Camera.h"

#include "External/shaderlab/Library/PropertySheet.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Camera/Culler.h"
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/Camera/RenderLayers/GUILayer.h"
#include "Runtime/Camera/RenderLoop.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderReplacement.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/Renderable.h"
#include "Runtime/Camera/Skybox.h"
#include "Runtime/GfxDevice/BuiltinShaderVectors.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Serialize/SerializeUtility.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderKeywordMap.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
const ColorRGBAf kDefaultBackground(49.0f / 255.0f, 77.0f / 255.0f, 121.0f / 255.0f, 5.0f / 255.0f);

// Without a device the answer is true, so rectangle code then follows its screen branch.
bool DrawingToScreen()
{
    const GfxDeviceGLES* device = GetGfxDeviceGLES();
    return device == nullptr || !device->IsRenderTextureActive();
}

// The window rectangle of the render manager (its default without one).
Rectf WindowRect()
{
    const RenderManager* manager = GetRenderManagerPtr();
    return manager != nullptr ? manager->GetWindowRect() : Rectf(0.0f, 0.0f, 128.0f, 128.0f);
}

float FiniteOr(float value, float fallback)
{
    return std::isfinite(value) ? value : fallback;
}
} // namespace

Camera::Camera(BaseAllocator* allocator, ObjectCreationMode mode)
    : Behaviour(allocator, mode), m_BackGroundColor(kDefaultBackground),
      m_RenderLoop(std::make_unique<RenderLoop>()), m_ImageFilters(std::make_unique<ImageFilters>())
{
    m_VisibleList.reserve(200);
}

Camera::~Camera()
{
    // The manager can be absent, so the pointer is tested. Leaving here keeps the manager from
    // holding a pointer to a destroyed camera.
    if (RenderManager* manager = GetRenderManagerPtr())
        manager->RemoveCamera(this);
}

void Camera::PostInitializeClass()
{
    GameObject::RegisterMessageHandler(ClassID_Camera, kOnTransformChanged,
                                       &CallMessageMethod<&Camera::TransformChanged>, kMessageArgInt);
}

// The projection depends on the lens settings and the aspect, not on the transform, so its cached
// matrix stays valid when the camera moves.
void Camera::TransformChanged(int)
{
    m_WorldToCameraStale = true;
    m_WorldToClipStale = true;
}

void Camera::MarkMatricesStale()
{
    m_WorldToCameraStale = true;
    m_ProjectionStale = true;
    m_WorldToClipStale = true;
}

void Camera::Reset()
{
    Super::Reset();
    m_ClearFlags = kSkybox;
    m_BackGroundColor = kDefaultBackground;
    m_NormalizedViewPortRect = Rectf(0.0f, 0.0f, 1.0f, 1.0f);
    m_NearClip = 0.3f;
    m_FarClip = 1000.0f;
    m_FieldOfView = 60.0f;
    m_Orthographic = false;
    m_OrthographicSize = 100.0f;
    m_Depth = 0.0f;
    m_RenderingPath = -1;
    m_Aspect = 1.0f;
    MarkMatricesStale();
}

void Camera::CheckConsistency()
{
    // Values that are not numbers have no sensible clamp: they take the
    // defaults.
    m_NearClip = FiniteOr(m_NearClip, 0.3f);
    m_FarClip = FiniteOr(m_FarClip, 1000.0f);
    m_FieldOfView = FiniteOr(m_FieldOfView, 60.0f);
    m_OrthographicSize = FiniteOr(m_OrthographicSize, 100.0f);
    m_Depth = FiniteOr(m_Depth, 0.0f);
    Rectf& r = m_NormalizedViewPortRect;
    if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.width) || !std::isfinite(r.height))
        r = Rectf(0.0f, 0.0f, 1.0f, 1.0f);

    if (m_RenderingPath < -1)
        m_RenderingPath = -1;
    if (m_RenderingPath > 2)
        m_RenderingPath = 2;
    // Only a perspective camera needs a near plane in front of it; an orthographic one may keep
    // zero or a negative value.
    if (!m_Orthographic && m_NearClip < 0.01f)
        m_NearClip = 0.01f;
    // Has to follow the near clamp, since it measures from the final near plane. With near 5 and
    // far 2 the far plane becomes 5.01, so the depth range is not empty.
    if (m_FarClip < m_NearClip + 0.01f)
        m_FarClip = m_NearClip + 0.01f;
}

void Camera::Awaken(AwakenMode mode)
{
    // An object just loaded from file skips the re-entry below; for a camera already in the
    // manager, removing and adding it again is what makes it take its new place.
    Super::Awaken(mode);
    // A changed depth or target takes effect by entering the lists again.
    if ((mode & kAwakenLoadedFromFile) == 0 && IsAddedToManager())
    {
        if (RenderManager* manager = GetRenderManagerPtr())
        {
            manager->RemoveCamera(this);
            manager->AddCamera(this);
        }
    }
    MarkMatricesStale();
    WindowSizeHasChanged();
    ConvertLegacyClearFlags();
}

// Maps clear flags outside the kSkybox to kDontClear range onto that range; values already inside
// are left alone. The skybox test comes before the switch, so a perspective camera with its own
// enabled skybox and a level skybox material gets kSkybox whatever the old value was. Otherwise
// 0x4100, for example, becomes kSolidColor, and a value the switch does not know becomes kSkybox.
void Camera::ConvertLegacyClearFlags()
{
    if (m_ClearFlags >= kSkybox && m_ClearFlags <= kDontClear)
        return;
    // A camera that has its own enabled skybox and a level skybox to draw
    // clears to the skybox.
    const Skybox* skybox = QueryComponent<Skybox>();
    const RenderSettings* settings = GetRenderSettingsPtr();
    if (skybox != nullptr && skybox->GetEnabled() && settings != nullptr &&
        settings->GetSkyboxMaterial() != nullptr && !m_Orthographic)
    {
        m_ClearFlags = kSkybox;
        return;
    }
    switch (m_ClearFlags)
    {
    case 0x100:
        m_ClearFlags = kDepthOnly;
        break;
    case 0x4000:
    case 0x4100:
        m_ClearFlags = kSolidColor;
        break;
    case 0:
        m_ClearFlags = kDontClear;
        break;
    default:
        m_ClearFlags = kSkybox;
        break;
    }
}

void Camera::AddToManager()
{
    if (RenderManager* manager = GetRenderManagerPtr())
        manager->AddCamera(this);
    WindowSizeHasChanged();
    // Starting from the present position keeps the first Render from reporting a huge velocity, as
    // if the camera had jumped there from an old place.
    m_LastPosition = GetWorldPosition();
    m_Velocity = Vector3f();
}

void Camera::RemoveFromManager()
{
    // The cull results are dropped while the camera is still registered, so a camera outside the
    // manager keeps no visible list.
    FlushCullResults();
    if (RenderManager* manager = GetRenderManagerPtr())
        manager->RemoveCamera(this);
}

Vector3f Camera::GetWorldPosition() const
{
    const Transform* transform = QueryComponent<Transform>();
    return transform != nullptr ? transform->GetPosition() : Vector3f();
}

// The target is kept as an instance id and resolved on each call. An id that finds nothing, or
// finds an object that is not a RenderTexture, counts as no target, and the camera then uses the
// window.
Object* Camera::GetTargetTexture() const
{
    Object* object = PPtrBase::Resolve(m_TargetTexture.GetInstanceID());
    return object != nullptr && object->IsDerivedFrom(ClassID_RenderTexture) ? object : nullptr;
}

void Camera::SetTargetTexture(Object* texture)
{
    // The id is stored before ResetAspect, which measures the new target through GetPixelRect. A
    // null texture is stored as id 0.
    m_TargetTexture.SetInstanceID(texture != nullptr ? texture->GetInstanceID() : 0);
    ResetAspect();
    SetDirty();
}

// ---------------------------------------------------------------------------
// Settings

void Camera::SetClearFlags(int flags)
{
    m_ClearFlags = static_cast<std::uint32_t>(flags);
    SetDirty();
}

void Camera::SetBackgroundColor(const ColorRGBAf& color)
{
    m_BackGroundColor = color;
    SetDirty();
}

void Camera::SetNormalizedViewportRect(const Rectf& rect)
{
    m_NormalizedViewPortRect = rect;
    ResetAspect();
    SetDirty();
}

// Stores the value as given; the limits of CheckConsistency are not applied here. A near plane
// that is not below the far plane makes IsValidToRender false, so Cull and Render then do nothing.
// The same goes for the far plane, and a field of view or orthographic size close to zero has the
// same effect in its own projection mode.
void Camera::SetNear(float nearPlane)
{
    m_NearClip = nearPlane;
    MarkMatricesStale();
    SetDirty();
}

void Camera::SetFar(float farPlane)
{
    m_FarClip = farPlane;
    MarkMatricesStale();
    SetDirty();
}

void Camera::SetFov(float degrees)
{
    m_FieldOfView = degrees;
    MarkMatricesStale();
    SetDirty();
}

void Camera::SetOrthographic(bool orthographic)
{
    m_Orthographic = orthographic;
    MarkMatricesStale();
    SetDirty();
}

void Camera::SetOrthographicSize(float size)
{
    m_OrthographicSize = size;
    MarkMatricesStale();
    SetDirty();
}

void Camera::SetDepth(float depth)
{
    m_Depth = depth;
    SetDirty();
}

void Camera::SetCullingMask(std::uint32_t mask)
{
    m_CullingMask.m_Bits = mask;
    SetDirty();
}

void Camera::SetRenderingPath(int path)
{
    // Unlike the lens setters this one clamps at once, so the stored path is always one of the
    // enum's values.
    m_RenderingPath = std::clamp(path, static_cast<int>(kRenderPathUsePlayerSettings),
                                 static_cast<int>(kRenderPathDeferred));
    SetDirty();
}

// ---------------------------------------------------------------------------
// Rectangles and matrices

Rectf Camera::GetPixelRect() const
{
    // Scales the normalized viewport by the size of the target texture, or of the window without
    // one, and clips it to that area. In an 800 by 600 window, a viewport with x 0.5 and width 1
    // starts at 400 and is cut from 800 to 400 pixels wide.
    float w, h;
    if (const Texture* target = dynamic_object_cast<Texture>(GetTargetTexture()))
    {
        w = static_cast<float>(target->GetDataWidth());
        h = static_cast<float>(target->GetDataHeight());
    }
    else
    {
        const Rectf window = WindowRect();
        w = window.width;
        h = window.height;
    }
    const Rectf& v = m_NormalizedViewPortRect;
    Rectf rect(v.x * w, v.y * h, v.width * w, v.height * h);
    RectIntersect(rect, Rectf(0.0f, 0.0f, w, h));
    return rect;
}

Rectf Camera::GetScreenViewportRect() const
{
    // Mirrors the pixel rectangle for a rotated screen; a render texture is never rotated.
    // Orientation 2 mirrors both axes, 3 only x and 4 only y. In a window 800 wide, x 100 with
    // width 200 becomes 800 - 300 = 500. The axis swap for 3 and 4 is left to
    // AdaptRectToScreenOrientation, so the mirroring has to happen first, in unswapped window
    // coordinates.
    Rectf rect = GetPixelRect();
    if (!DrawingToScreen())
        return rect;
    const Rectf window = WindowRect();
    const int orientation = GetScreenPreRotation();
    if (orientation == 2 || orientation == 3)
        rect.x = window.width - (rect.x + rect.width);
    if (orientation == 4 || orientation == 2)
        rect.y = window.height - (rect.y + rect.height);
    return rect;
}

Rectf Camera::GetRenderRectangle() const
{
    // An image-filter buffer is only the camera's pixel size: the camera
    // fills the whole of it.
    const RenderTexture* active = RenderTexture::GetActive();
    if (active != nullptr && active != GetTargetTexture())
        return Rectf(0.0f, 0.0f, static_cast<float>(active->GetWidth()),
                     static_cast<float>(active->GetHeight()));
    // Reached when the screen or the camera's own target is active; there the camera may cover
    // only a part.
    return GetScreenViewportRect();
}

// Needed whenever the viewport or the target changes, because the aspect follows from the pixel
// rectangle: 800 by 600 gives about 1.333. An empty height falls back to 1 instead of dividing by
// zero. The clip matrix is marked as well, since it contains the projection.
void Camera::ResetAspect()
{
    const Rectf rect = GetPixelRect();
    m_Aspect = rect.height > 0.0f ? rect.width / rect.height : 1.0f;
    m_ProjectionStale = true;
    m_WorldToClipStale = true;
}

const Matrix4x4f& Camera::GetWorldToCameraMatrix() const
{
    if (m_WorldToCameraStale)
    {
        // The transform looks along its positive z while view space looks along negative z, so z
        // is negated after the transform's inverse: a point 5 units ahead gets view z -5. The
        // matrix without scale is used, so scaling the object does not change the view.
        Matrix4x4f flip;
        flip.SetScale(Vector3f(1.0f, 1.0f, -1.0f));
        const Transform* transform = QueryComponent<Transform>();
        if (transform != nullptr)
            m_WorldToCamera = flip * transform->GetWorldToLocalMatrixNoScale();
        else
            m_WorldToCamera = flip;
        m_WorldToCameraStale = false;
    }
    return m_WorldToCamera;
}

const Matrix4x4f& Camera::GetProjectionMatrix() const
{
    if (m_ProjectionStale)
    {
        // The orthographic size is half the height of the view. Size 100 with aspect 1.5 shows 300
        // units across and 200 units up.
        if (m_Orthographic)
            m_Projection.SetOrtho(-m_OrthographicSize * m_Aspect, m_OrthographicSize * m_Aspect,
                                  -m_OrthographicSize, m_OrthographicSize, m_NearClip, m_FarClip);
        else
            m_Projection.SetPerspective(m_FieldOfView, m_Aspect, m_NearClip, m_FarClip);
        m_ProjectionStale = false;
    }
    return m_Projection;
}

const Matrix4x4f& Camera::GetWorldToClipMatrix() const
{
    if (m_WorldToClipStale)
    {
        // The view matrix is applied first, then the projection. Both getters refresh their own
        // caches, so only this flag has to be tested here; code that marks either input stale must
        // therefore mark this one too.
        m_WorldToClip = GetProjectionMatrix() * GetWorldToCameraMatrix();
        m_WorldToClipStale = false;
    }
    return m_WorldToClip;
}

Matrix4x4f Camera::GetCameraToWorldMatrix() const
{
    Matrix4x4f inverse;
    InvertMatrix4x4Full(GetWorldToCameraMatrix(), inverse);
    return inverse;
}

Matrix4x4f Camera::GetClipToWorldMatrix() const
{
    Matrix4x4f inverse;
    InvertMatrix4x4Full(GetWorldToClipMatrix(), inverse);
    return inverse;
}

// ---------------------------------------------------------------------------
// Point conversions

namespace
{
// The camera-to-world matrix's z axis: the camera's backward direction.
Vector3f BackAxis(const Matrix4x4f& cameraToWorld)
{
    // The third column is where the view's z axis lands in world space. It points backward because
    // of the z flip in GetWorldToCameraMatrix, so callers negate the dot product to get a depth
    // that grows ahead of the camera.
    return Vector3f(cameraToWorld.Get(0, 2), cameraToWorld.Get(1, 2), cameraToWorld.Get(2, 2));
}

Vector3f Failed(bool* ok)
{
    if (ok != nullptr)
        *ok = false;
    return Vector3f(0.0f, 0.0f, 0.0f);
}
} // namespace

// Returns pixels in x and y, and in z the distance ahead of the camera along its view direction,
// in world units. Clip -1 to 1 is stretched over the rounded viewport: with x 100 and width 800, a
// point in the middle has clip x 0 and lands at 100 + 1 * 800 * 0.5 = 500. A point behind the
// camera that can still be projected has a negative z, which callers can test. The ok pointer may
// be null.
Vector3f Camera::WorldToScreenPoint(const Vector3f& point, bool* ok) const
{
    const RectInt viewport = RoundRectToPixels(GetPixelRect());
    Vector3f ndc;
    if (!GetWorldToClipMatrix().ProjectPoint(point, ndc))
        return Failed(ok);
    const Matrix4x4f cameraToWorld = GetCameraToWorldMatrix();
    const Vector3f position(cameraToWorld.Get(0, 3), cameraToWorld.Get(1, 3), cameraToWorld.Get(2, 3));
    if (ok != nullptr)
        *ok = true;
    return Vector3f(
        static_cast<float>(viewport.x) + (ndc.x + 1.0f) * static_cast<float>(viewport.width) * 0.5f,
        static_cast<float>(viewport.y) + (ndc.y + 1.0f) * static_cast<float>(viewport.height) * 0.5f,
        -Dot(BackAxis(cameraToWorld), point - position));
}

Vector3f Camera::ScreenToViewportPoint(const Vector3f& point) const
{
    // An empty width or height yields 0 for that axis instead of a division by zero. The depth in
    // z passes through unchanged.
    const Rectf rect = GetPixelRect();
    const float x = rect.width > 0.0f ? (point.x - rect.x) / rect.width : 0.0f;
    const float y = rect.height > 0.0f ? (point.y - rect.y) / rect.height : 0.0f;
    return Vector3f(x, y, point.z);
}

Vector3f Camera::WorldToViewportPoint(const Vector3f& point, bool* ok) const
{
    // On failure the zero point still goes through the conversion, so the outcome has to be read
    // from ok and not from the returned value.
    return ScreenToViewportPoint(WorldToScreenPoint(point, ok));
}

// Reverses WorldToScreenPoint, with point.z as the distance ahead of the camera. It unprojects the
// pixel at one fixed clip depth to get a point q on the pixel's ray, measures q's own distance t,
// and then slides along the ray until the distance is point.z.
Vector3f Camera::ScreenToWorldPoint(const Vector3f& point, bool* ok) const
{
    const RectInt viewport = RoundRectToPixels(GetPixelRect());
    // An empty viewport has no points.
    if (viewport.width <= 0 || viewport.height <= 0)
        return Failed(ok);
    // The 0.95 only has to pick some point on the ray; the later step replaces its depth with the
    // one asked for.
    const Vector3f ndc(
        (point.x - static_cast<float>(viewport.x)) * 2.0f / static_cast<float>(viewport.width) - 1.0f,
        (point.y - static_cast<float>(viewport.y)) * 2.0f / static_cast<float>(viewport.height) - 1.0f,
        0.95f);
    const Matrix4x4f clipToWorld = GetClipToWorldMatrix();
    Vector3f q;
    const bool projected = clipToWorld.ProjectPoint(ndc, q);
    const Matrix4x4f cameraToWorld = GetCameraToWorldMatrix();
    const Vector3f position(cameraToWorld.Get(0, 3), cameraToWorld.Get(1, 3), cameraToWorld.Get(2, 3));
    const Vector3f axis = BackAxis(cameraToWorld);
    // A t near zero cannot be used as a divisor in the perspective case. The orthographic case is
    // refused by the same test.
    const float t = -Dot(axis, q - position);
    if (!projected || std::fabs(t) < 0.000001f)
        return Failed(ok);
    if (ok != nullptr)
        *ok = true;
    // An inverse whose last row is not 0, 0, 0, 1 divides by w, which marks a perspective
    // projection. It is read from the matrix rather than from m_Orthographic.
    const bool perspective = clipToWorld.Get(3, 0) != 0.0f || clipToWorld.Get(3, 1) != 0.0f ||
                             clipToWorld.Get(3, 2) != 0.0f || clipToWorld.Get(3, 3) != 1.0f;
    // Perspective rays meet at the camera, so the offset from it is scaled: with t 20 and point.z
    // 5, the result lies a quarter of the way to q.
    if (perspective)
        return position + (q - position) * (point.z / t);
    // Orthographic rays are parallel, so q moves along the axis instead: with t 20 and point.z 5
    // it comes 15 units back toward the camera.
    return q + axis * (t - point.z);
}

// Measures between the viewport's two lower corners at the far distance. If both conversions fail,
// both points are zero and so is the width.
float Camera::GetFarPlaneWorldWidth() const
{
    const Rectf rect = GetPixelRect();
    const Vector3f left = ScreenToWorldPoint(Vector3f(rect.x, rect.y, m_FarClip));
    const Vector3f right = ScreenToWorldPoint(Vector3f(rect.x + rect.width, rect.y, m_FarClip));
    return Magnitude(right - left);
}

void Camera::GetLayerCullPlaneOffsets(float offsets[32]) const
{
    // Each offset says how far a layer's own far plane lies from the camera's. A distance of 200
    // with a far clip of 1000 gives -800. A distance of 0 means the layer has none of its own and
    // gives offset 0.
    for (int i = 0; i < 32; ++i)
        offsets[i] = m_LayerCullDistances[i] == 0.0f ? 0.0f : m_LayerCullDistances[i] - m_FarClip;
}

void Camera::AddRenderLayer(CameraRenderable* layer)
{
    // The pointer is not owned, so a layer has to be removed before it is destroyed. Duplicates
    // are not filtered: a layer added twice is called twice, and RemoveRenderLayer takes out one
    // entry at a time.
    m_RenderLayers.push_back(layer);
}

void Camera::RemoveRenderLayer(CameraRenderable* layer)
{
    auto it = std::find(m_RenderLayers.begin(), m_RenderLayers.end(), layer);
    if (it != m_RenderLayers.end())
        m_RenderLayers.erase(it);
}

// Cull, Render and DoRender ask this before doing work, so the code behind them can rely on a
// non-empty viewport that touches the target and on a far plane beyond the near plane.
bool Camera::IsValidToRender() const
{
    const Rectf& v = m_NormalizedViewPortRect;
    if (v.width <= 0.00001f || v.height <= 0.00001f)
        return false;
    if (v.x > 1.0f || v.y > 1.0f || v.x + v.width < 0.0f || v.y + v.height < 0.0f)
        return false;
    // Written as a negated comparison so that a NaN in either plane is refused too.
    if (!(m_FarClip > m_NearClip))
        return false;
    // The sign of the size does not matter, only that it is not close to zero, which would
    // collapse the projection.
    if (m_Orthographic)
        return std::fabs(m_OrthographicSize) >= 0.000001f;
    return m_NearClip > 0.0f && std::fabs(m_FieldOfView) >= 0.000001f;
}

// ---------------------------------------------------------------------------
// Drawing

void Camera::Cull(bool force)
{
    const Vector3f position = GetWorldPosition();
    const Matrix4x4f& worldToClip = GetWorldToClipMatrix();
    // Cleared before the validity test, so a camera that cannot render ends up with an empty list
    // and not with that of an earlier frame.
    m_VisibleList.clear();
    if (!IsValidToRender())
        return;

    IncreaseRenderingDepth();
    // The message goes out even when the camera is disabled; only the culling below depends on the
    // enabled state or on force.
    SendMessageToComponents(kOnPreCull, MessageData::Empty());
    if ((GetEnabled() && IsActive()) || force)
    {
        float offsets[32];
        GetLayerCullPlaneOffsets(offsets);
        if (m_Culler == nullptr)
            m_Culler = std::make_unique<Culler>();
        const TimeManager* time = GetTimeManagerPtr();
        // Only the low 16 bits of the frame count are passed on, so the number wraps: frame 65536
        // arrives as 0.
        const int frame = time != nullptr ? time->GetFrameCount() : 0;
        m_Culler->Cull(position, worldToClip, m_CullingMask.m_Bits, offsets, nullptr, m_VisibleList, true,
                       static_cast<std::uint16_t>(frame & 0xFFFF));
    }
    DecreaseRenderingDepth();
}

// The camera's own enabled Skybox wins. If it is missing, disabled or has no material, the level's
// skybox material is used, which may itself be null.
Material* Camera::GetSkyboxMaterial() const
{
    const Skybox* skybox = QueryComponent<Skybox>();
    if (skybox != nullptr && skybox->GetEnabled())
        if (Material* material = skybox->GetMaterial())
            return material;
    const RenderSettings* settings = GetRenderSettingsPtr();
    return settings != nullptr ? settings->GetSkyboxMaterial() : nullptr;
}

void Camera::RenderSkybox()
{
    if (m_ClearFlags != kSkybox)
        return;
    if (Material* material = GetSkyboxMaterial())
        Skybox::RenderSkybox(material, *this);
}

void Camera::FlushCullResults()
{
    // The culler is created by the first Cull that needs it, so a camera that has not culled yet
    // has only its list to clear.
    if (m_Culler != nullptr)
        m_Culler->FlushCullResults();
    m_VisibleList.clear();
}

int Camera::GetRenderingPath() const
{
    int path = m_RenderingPath;
    if (path == kRenderPathUsePlayerSettings)
    {
        const PlayerSettings* settings = GetPlayerSettingsPtr();
        path = settings != nullptr ? settings->GetRenderingPath() : kRenderPathVertex;
    }
    // Only the vertex-lit loop exists.
    if (path == kRenderPathForward || path == kRenderPathDeferred)
        path = kRenderPathVertex;
    return path;
}

// Draws the visible list with all that surrounds it. A shader passed in gives a bare pass: no
// pre-render or post-render messages, no layers, no image filters, no GUI. The camera's own
// replacement shader skips only the layers and the render-object callbacks. With neither,
// everything runs. The early return comes before IncreaseRenderingDepth, so the depth count stays
// balanced.
void Camera::Render(int renderFlags, Shader* replacementShader, const std::string& replacementTag)
{
    if (!IsValidToRender())
        return;
    const bool explicitShader = replacementShader != nullptr;
    Shader* shader = replacementShader;
    std::string tag = replacementTag;
    if (!explicitShader)
    {
        // An id that no longer finds a Shader yields null, and the camera goes back to normal
        // drawing with an empty tag.
        shader = dynamic_object_cast<Shader>(Object::FindByInstanceID(m_ReplacementShader));
        tag = shader != nullptr ? m_ReplacementTag : std::string();
    }
    const bool replacing = shader != nullptr;

    IncreaseRenderingDepth();
    const Vector3f position = GetWorldPosition();
    const TimeManager* time = GetTimeManagerPtr();
    const float inverseDelta = time != nullptr ? time->GetInvDeltaTime() : 1.0f;
    // The difference must be taken before m_LastPosition is overwritten. A move of 0.5 units at an
    // inverse delta of 60 gives 30 units per second. Without a time manager the factor is 1.
    m_Velocity = (position - m_LastPosition) * inverseDelta;
    m_LastPosition = position;

    if (RenderManager* manager = GetRenderManagerPtr())
        manager->SetCurrentCamera(this);
    UpdateDepthTextures();
    // Filter buffers are prepared only for a pass without an explicit shader, matching the
    // condition under which the filters run below.
    SetupRender(renderFlags | (explicitShader ? 0 : kRenderFlagPrepareImageFilters));
    // Layers may join or leave from their own calls: walk a copy.
    if (!replacing)
    {
        const std::vector<CameraRenderable*> layers = m_RenderLayers;
        // This pass walks the layers from last to first, while RenderLayer below goes from first
        // to last.
        for (auto it = layers.rbegin(); it != layers.rend(); ++it)
            (*it)->PreRenderLayer();
    }

    DoRender(explicitShader, shader, tag);

    RenderTexture* finalTarget = dynamic_object_cast<RenderTexture>(GetTargetTexture());
    // A disabled camera still draws its scene; layers, filters and GUI are added only if the
    // caller's flag asks for it.
    const bool overlays = (renderFlags & kRenderFlagEvenIfDisabled) || GetEnabled();
    if (overlays)
    {
        if (!replacing)
        {
            // Copied afresh, because layers may have come or gone since the first walk.
            const std::vector<CameraRenderable*> after = m_RenderLayers;
            for (CameraRenderable* layer : after)
                layer->RenderLayer();
            if (RenderManager* manager = GetRenderManagerPtr())
                manager->CallOnRenderObject();
        }
        if (!explicitShader)
        {
            // The grab must precede the filters, which read the first buffer. It comes after the
            // layers, so their output is filtered too.
            GrabScreenForImageFilters();
            m_ImageFilters->DoRender(finalTarget, false);
        }
    }
    // Done on every path, including those that ran no filters, so that no buffer outlives the
    // pass. The final target is made active right after, because drawing may have left another
    // buffer bound.
    m_ImageFilters->ReleaseBuffers();
    RenderTexture::SetActive(finalTarget, -1, RenderTexture::kSetActiveKeepViewport);
    // The GUI elements last, over the finished image: the filters never see them.
    if (overlays && !explicitShader)
        if (GUILayer* gui = QueryComponent<GUILayer>(); gui != nullptr && gui->GetEnabled())
            gui->Render();
    DecreaseRenderingDepth();
}

void Camera::SetReplacementShader(Shader* shader, const std::string& tag)
{
    // The shader is remembered by id rather than by pointer. The tag is kept even for a null
    // shader, but Render ignores it then.
    m_ReplacementShader = shader != nullptr ? shader->GetInstanceID() : 0;
    m_ReplacementTag = tag;
}

bool Camera::NeedsScreenGrab() const
{
    if (GetTargetTexture() != nullptr)
        return false;
    // Anti-aliased screens never need a grab on this device.
    return m_ClearFlags != kSkybox && m_ClearFlags != kSolidColor;
}

void Camera::GrabScreenForImageFilters()
{
    if (m_ImageFilters->GetFilters().empty() || !NeedsScreenGrab())
        return;
    RenderTexture* first = m_ImageFilters->GetTarget(0, nullptr, false);
    if (first == nullptr)
        return;
    // The source rectangle is the one on the screen, mirrored for the orientation, because that is
    // where this camera has drawn.
    const RectInt viewport = RoundRectToPixels(GetScreenViewportRect());
    first->GrabPixels(viewport.x, viewport.y, viewport.width, viewport.height);
}

void Camera::SetupRender(int renderFlags)
{
    // The target first: whether it is the screen decides the viewport.
    RenderTexture* target = nullptr;
    if (renderFlags & kRenderFlagSetRenderTarget)
    {
        // With image filters the scene goes into the first stage's buffer.
        RenderTexture* finalTarget = dynamic_object_cast<RenderTexture>(GetTargetTexture());
        if (renderFlags & kRenderFlagPrepareImageFilters)
            m_ImageFilters->Prepare(finalTarget, false);
        // A camera that keeps the screen's contents draws there; its
        // filters start from a copy (GrabScreenForImageFilters).
        target = NeedsScreenGrab() ? nullptr : m_ImageFilters->GetTarget(0, finalTarget, false);
        RenderTexture::SetActive(target, -1, RenderTexture::kSetActiveKeepViewport);
        // A target whose surfaces could not be made leaves the screen.
        if (RenderTexture::GetActive() != target)
            target = nullptr;
    }
    const RectInt viewport = RoundRectToPixels(GetScreenViewportRect());
    // The manager learns the viewport even when there is no device to set it on.
    if (RenderManager* manager = GetRenderManagerPtr())
        manager->SetCurrentViewport(viewport);

    GfxDeviceGLES* device = GetGfxDeviceGLES();
    if (device == nullptr)
        return;
    if (renderFlags & kRenderFlagSetRenderTarget)
    {
        // For a texture the rectangle depends on which one is bound: a filter buffer is filled
        // whole, the camera's own target only within its viewport.
        const RectInt adapted = AdaptRectToScreenOrientation(
            target != nullptr ? RoundRectToPixels(GetRenderRectangle()) : viewport);
        device->SetViewport(adapted.x, adapted.y, adapted.width, adapted.height);
    }
    // Matrices and shader globals are loaded whether or not the caller asked for the target to be
    // set.
    device->SetProjectionMatrix(GetProjectionMatrix());
    device->SetViewMatrix(GetWorldToCameraMatrix());
    SetupShaderGlobals();
}

void Camera::DoRender(bool explicitShader, Shader* replacementShader, const std::string& replacementTag)
{
    if (!IsValidToRender())
        return;
    if (!explicitShader)
        SendMessageToComponents(kOnPreRender, MessageData::Empty());
    // The last argument tells ClearCamera whether a sky will cover the background. A replacement
    // shader draws no sky, so the colour then has to be cleared even with kSkybox.
    ClearCamera(static_cast<int>(m_ClearFlags), GetRenderRectangle(), m_BackGroundColor,
                replacementShader == nullptr && GetSkyboxMaterial() != nullptr);
    if (replacementShader != nullptr)
        RenderReplacement(m_VisibleList, *replacementShader, replacementTag);
    else
        m_RenderLoop->Run(*this, GetRenderingPath(), m_VisibleList);
    // Puts this device state back before kOnPostRender, so that handlers which draw do not inherit
    // what the last object left behind.
    if (GfxDeviceGLES* device = GetGfxDeviceGLES())
        device->SetNormalizationAndBackface(kNormalizationNone, false);
    if (!explicitShader)
        SendMessageToComponents(kOnPostRender, MessageData::Empty());
}

namespace
{
// Interned on first use and again after the names were cleaned up.
struct CameraGlobalNames
{
    // Differs from a normal table generation, so the first Get fills in the ids; until then they
    // hold no value and must not be read directly.
    unsigned generation = ~0u;
    int time, sinTime, cosTime, piTime, worldToCamera, cameraToWorld, reflection;

    const CameraGlobalNames& Get()
    {
        if (generation != FastPropertyName::GetTableGeneration())
        {
            time = FastPropertyName::InternName("_Time");
            sinTime = FastPropertyName::InternName("_SinTime");
            cosTime = FastPropertyName::InternName("_CosTime");
            piTime = FastPropertyName::InternName("_PiTime");
            worldToCamera = FastPropertyName::InternName("_WorldToCamera");
            cameraToWorld = FastPropertyName::InternName("_CameraToWorld");
            reflection = FastPropertyName::InternName("_Reflection");
            generation = FastPropertyName::GetTableGeneration();
        }
        return *this;
    }
};
CameraGlobalNames gCameraGlobalNames;
} // namespace

void Camera::SetupShaderGlobals()
{
    const CameraGlobalNames& names = gCameraGlobalNames.Get();
    ShaderLab::PropertySheet& globals = ShaderLab::GetGlobalProperties();
    const TimeManager* time = GetTimeManagerPtr();
    const float t = time != nullptr ? static_cast<float>(time->GetCurTime()) : 0.0f;
    const float pi = 3.14159274f;

    const Transform* transform = QueryComponent<Transform>();
    Matrix4x4f cameraToWorld;
    Matrix4x4f worldToCamera;
    if (transform != nullptr)
    {
        // These come straight from the transform, without the z flip of GetWorldToCameraMatrix:
        // shaders that read them see the camera looking along positive z.
        cameraToWorld = transform->GetLocalToWorldMatrixNoScale();
        worldToCamera = transform->GetWorldToLocalMatrixNoScale();
    }
    globals.SetMatrix(names.worldToCamera, worldToCamera.GetPtr());
    globals.SetMatrix(names.cameraToWorld, cameraToWorld.GetPtr());
    // Keeps only the camera's rotation, with its y axis negated. The translation is removed
    // because the matrix is for directions.
    Matrix4x4f reflection = cameraToWorld;
    reflection.Get(0, 3) = reflection.Get(1, 3) = reflection.Get(2, 3) = 0.0f;
    Matrix4x4f flipY;
    flipY.SetScale(Vector3f(1.0f, -1.0f, 1.0f));
    reflection = reflection * flipY;
    globals.SetMatrix(names.reflection, reflection.GetPtr());

    // The same time at four speeds: at t = 10 the vector is 0.5, 10, 20, 30.
    globals.SetColorComponents(names.time, t / 20.0f, t, t * 2.0f, t * 3.0f);
    globals.SetColorComponents(names.sinTime, std::sin(t / 8.0f), std::sin(t / 4.0f), std::sin(t / 2.0f),
                               std::sin(t));
    globals.SetColorComponents(names.cosTime, std::cos(t / 8.0f), std::cos(t / 4.0f), std::cos(t / 2.0f),
                               std::cos(t));
    // The remainder keeps the values below pi however long the program runs: at t = 4 the first
    // one is about 0.858.
    globals.SetColorComponents(names.piTime, std::fmod(t, pi), std::fmod(t * 2.0f, pi),
                               std::fmod(t * 3.0f, pi), std::fmod(t * 4.0f, pi));

    const GfxDeviceGLES* device = GetGfxDeviceGLES();
    const bool invertProjection = device != nullptr && device->GetInvertProjectionMatrix();
    const Vector3f position = GetWorldPosition();
    const float cameraPos[4] = {position.x, position.y, position.z, 0.0f};
    SetBuiltinShaderVector(kShaderVecWorldSpaceCameraPos, cameraPos);
    const float projection[4] = {invertProjection ? -1.0f : 1.0f, m_NearClip, m_FarClip, 1.0f / m_FarClip};
    SetBuiltinShaderVector(kShaderVecProjectionParams, projection);
    const Rectf pixels = GetPixelRect();
    const float screen[4] = {pixels.width, pixels.height, 1.0f + 1.0f / pixels.width,
                             1.0f + 1.0f / pixels.height};
    SetBuiltinShaderVector(kShaderVecScreenParams, screen);
    // With these values 1 / (z * depth + w) turns a depth in 0 to 1 into a distance. For near 0.3
    // and far 1000, z is about -3.3323 and w about 3.3333: depth 0 gives 0.3 and depth 1 gives
    // 1000. The x and y pair gives the same as a fraction of the far distance.
    const float ratio = m_FarClip / m_NearClip;
    const double r = ratio;
    const double farPlane = m_FarClip;
    const float zbuffer[4] = {static_cast<float>(1.0 - r), static_cast<float>(r),
                              static_cast<float>((1.0 - r) / farPlane), static_cast<float>(r / farPlane)};
    SetBuiltinShaderVector(kShaderVecZBufferParams, zbuffer);
}

void Camera::UpdateDepthTextures()
{
    static const int s_SoftParticles = ShaderKeywordMap::Create("SOFTPARTICLES_ON");
    // Switched off on each call, so the keyword does not carry over from a camera rendered
    // earlier.
    DisableGlobalShaderKeyword(s_SoftParticles);
    const QualitySettings* quality = GetQualitySettingsPtr();
    const bool soft = quality != nullptr && quality->GetCurrent().softParticles;
    if (soft && GetRenderingPath() == kRenderPathDeferred)
        EnableGlobalShaderKeyword(s_SoftParticles);
    // No camera here asks for a depth texture, and the device's shader level
    // (below 20) could not make one: nothing more to do.
}

void Camera::ClearCamera(int clearFlags, const Rectf& rect, const ColorRGBAf& color, bool skyboxWillDraw)
{
    // Starts from clearing everything and narrows from there. With kSkybox the colour is left
    // alone only if a sky will really be drawn over it; without a sky material the background
    // colour is needed and the full clear stays.
    int mask = kGfxClearAll;
    if (clearFlags == kDepthOnly)
        mask = kGfxClearDepth | kGfxClearStencil;
    else if (clearFlags == kDontClear)
        mask = 0;
    else if (clearFlags == kSkybox && skyboxWillDraw)
        mask = kGfxClearDepth | kGfxClearStencil;
    GfxDeviceGLES* device = GetGfxDeviceGLES();
    if (mask == 0 || device == nullptr)
        return;

    const std::uint64_t start = GetGfxTicks();
    // A clear ignores the viewport but respects the scissor, so without it a camera covering half
    // the screen would wipe the other half too. It is turned off again afterwards so that later
    // drawing is not clipped.
    device->EnableScissor(true);
    const RectInt scissor = AdaptRectToScreenOrientation(RoundRectToPixels(rect));
    device->SetScissorRect(scissor.x, scissor.y, scissor.width, scissor.height);
    const float rgba[4] = {color.r, color.g, color.b, color.a};
    device->Clear(mask, rgba, 1.0f, 0);
    device->GetFrameStats().draws.clearTicks += GetGfxTicks() - start;
    device->EnableScissor(false);
}

template <class TransferFunction> void Camera::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // The strings and their order belong to the stored format, so they must stay as they are even
    // if a member is renamed. The cached matrices are not stored; Awaken marks them stale and they
    // are rebuilt on demand.
    transfer.SetVersion(2);
    transfer.Transfer(m_ClearFlags, "m_ClearFlags");
    transfer.Transfer(m_BackGroundColor, "m_BackGroundColor");
    transfer.Transfer(m_NormalizedViewPortRect, "m_NormalizedViewPortRect");
    transfer.Transfer(m_NearClip, "near clip plane");
    transfer.Transfer(m_FarClip, "far clip plane");
    transfer.Transfer(m_FieldOfView, "field of view");
    transfer.Transfer(m_Orthographic, "orthographic");
    // Pads after the single bool so that the following float starts on an aligned position.
    transfer.Align();
    transfer.Transfer(m_OrthographicSize, "orthographic size");
    transfer.Transfer(m_Depth, "m_Depth");
    transfer.Transfer(m_CullingMask, "m_CullingMask");
    transfer.Transfer(m_RenderingPath, "m_RenderingPath");
    transfer.Transfer(m_TargetTexture, "m_TargetTexture");
}

IMPLEMENT_CLASS_HAS_POSTINIT(Camera)
IMPLEMENT_OBJECT_SERIALIZE(Camera)

// ---------------------------------------------------------------------------
// Pixel-space helpers

namespace
{
// Within the int range (NaN: 0), so the conversion is defined.
float PixelRange(float v)
{
    // Lies below the largest 32-bit int, 2147483647, and infinities are brought back to it as
    // well.
    constexpr float kLimit = 1.0e9f;
    return std::isnan(v) ? 0.0f : std::fmax(-kLimit, std::fmin(kLimit, v));
}
} // namespace

RectInt RoundRectToPixels(const Rectf& rect)
{
    RectInt out;
    // Positions use floor so that negative ones round like positive ones: -0.7 becomes -1, where a
    // plain cast of -0.2 would give 0. Sizes are only truncated after adding a half, so 99.5
    // becomes 100. Size and position are rounded separately, so the far edge is not itself a
    // rounded value.
    out.x = static_cast<int>(std::floor(PixelRange(rect.x + 0.5f)));
    out.y = static_cast<int>(std::floor(PixelRange(rect.y + 0.5f)));
    out.width = static_cast<int>(PixelRange(rect.width + 0.5f));
    out.height = static_cast<int>(PixelRange(rect.height + 0.5f));
    return out;
}

int GetScreenPreRotation()
{
    const GfxDeviceGLES* device = GetGfxDeviceGLES();
    // Without a device the answer is 1, an orientation that neither mirrors nor swaps in the
    // functions here.
    return device != nullptr ? device->GetScreenOrientation() : 1;
}

RectInt AdaptRectToScreenOrientation(const RectInt& rect)
{
    // The y flip for devices whose texture coordinates run downwards never
    // applies to the OpenGL ES device.
    RectInt out = rect;
    if (!DrawingToScreen())
        return out;
    const int orientation = GetScreenPreRotation();
    // Orientations 3 and 4 are a quarter turn, so the axes change places: x 10, y 20, 300 by 200
    // becomes x 20, y 10, 200 by 300. Any mirroring must already have been done by the caller.
    if (orientation == 3 || orientation == 4)
    {
        std::swap(out.x, out.y);
        std::swap(out.width, out.height);
    }
    return out;
}

void SetViewportFromRect(const Rectf& rect)
{
    GfxDeviceGLES* device = GetGfxDeviceGLES();
    if (device == nullptr)
        return;
    const RectInt r = AdaptRectToScreenOrientation(RoundRectToPixels(rect));
    device->SetViewport(r.x, r.y, r.width, r.height);
}

Matrix4x4f BuildPixelOrthoMatrix(const Rectf& rect)
{
    Matrix4x4f m;
    // One unit equals one pixel: the rectangle's left edge maps to clip -1 and its right edge to
    // 1.
    m.SetOrtho(rect.x, rect.x + rect.width, rect.y, rect.y + rect.height, -1.0f, 100.0f);
    return m;
}

Vector2f GetHalfTexelOffset()
{
    const GfxDeviceGLES* device = GetGfxDeviceGLES();
    if (device == nullptr || !device->UsesHalfTexelOffset())
        return Vector2f(0.0f, 0.0f);
    // The y sign depends on the target, so this has to be asked after the render target has been
    // set.
    return Vector2f(0.5f, DrawingToScreen() ? -0.5f : 0.5f);
}

void ApplyHalfTexelOffset(Matrix4x4f& projection)
{
    // The offset is in pixels; the projection's scale takes it to clip space.
    const Vector2f offset = GetHalfTexelOffset();
    // For a rectangle 800 wide the x scale is 2 / 800 = 0.0025, so half a pixel moves the image by
    // 0.00125 in clip space. This works for an orthographic matrix, whose last column is a plain
    // shift.
    projection.Get(0, 3) -= offset.x * projection.Get(0, 0);
    projection.Get(1, 3) -= offset.y * projection.Get(1, 1);
}

void SetPixelOrthoProjection(const Rectf& rect, bool setViewMatrix)
{
    GfxDeviceGLES* device = GetGfxDeviceGLES();
    if (device == nullptr)
        return;
    Matrix4x4f projection = BuildPixelOrthoMatrix(rect);
    ApplyHalfTexelOffset(projection);
    device->SetProjectionMatrix(projection);
    // Passing false leaves the current view matrix in place, so only the projection changes.
    if (setViewMatrix)
    {
        Matrix4x4f identity;
        identity.SetIdentity();
        device->SetViewMatrix(identity);
    }
}

void SetScreenPixelProjection()
{
    const Rectf window = WindowRect();
    // Viewport and projection use the same rectangle, so that one unit matches one window pixel.
    SetViewportFromRect(window);
    SetPixelOrthoProjection(window, true);
}

// Maps the square from 0 to 1 onto the whole viewport, whatever its size, and resets the view
// matrix. The half-texel shift is given here in fractions of the viewport: for a width of 800, dx
// is 0.5 / 800 = 0.000625.
void LoadFullScreenOrthoMatrix(float nearPlane, float farPlane, bool noHalfTexelOffset)
{
    GfxDeviceGLES* device = GetGfxDeviceGLES();
    if (device == nullptr)
        return;
    float dx = 0.0f;
    float dy = 0.0f;
    if (device->UsesHalfTexelOffset() && !noHalfTexelOffset)
    {
        int viewport[4];
        device->GetViewport(viewport);
        // An empty viewport keeps both shifts at 0 instead of dividing by zero.
        if (viewport[2] > 0 && viewport[3] > 0)
        {
            dx = 0.5f / static_cast<float>(viewport[2]);
            dy = (DrawingToScreen() ? -0.5f : 0.5f) / static_cast<float>(viewport[3]);
        }
    }
    Matrix4x4f projection;
    projection.SetOrtho(dx, 1.0f + dx, dy, 1.0f + dy, nearPlane, farPlane);
    device->SetProjectionMatrix(projection);
    Matrix4x4f identity;
    identity.SetIdentity();
    device->SetViewMatrix(identity);
}
