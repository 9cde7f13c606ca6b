#pragma once
// The component that looks at the scene. It holds the serialized view
// settings (clear flags, background colour, viewport, clip planes,
// projection, depth, culling mask, rendering path, target texture), derives
// the matrices and pixel rectangles used for drawing from them and from its
// transform, and is in the render manager's lists while it is enabled on an
// active game object.
//
// One camera's turn in the render manager's walk: Cull (the "OnPreCull"
// message, then the culler fills the visible list) and Render (current
// camera, target and viewport, matrices, global shader values, the render
// layers' PreRenderLayer, "OnPreRender", the clear, the render loop over the
// visible list, "OnPostRender", the render layers, "OnRenderObject", the
// image filters, then the GUI elements of an enabled GUILayer on the
// camera's game object). With a replacement shader the visible list draws through
// it (RenderReplacement.h) and the render layers do not draw; a shader the
// caller gives also skips the script messages, the image filters and the
// GUI layer.

#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/BitField.h"

#include <memory>
#include <string>
#include <vector>

class CameraRenderable;
class Culler;
class ImageFilters;
class Material;
class RenderLoop;
class Shader;
struct CullRecord;
struct RectInt;

// Names the class of a camera's target texture in references and their
// serialized form ("PPtr<RenderTexture>").
struct RenderTextureClass
{
    static int GetClassIDStatic() { return ClassID_RenderTexture; }
    static const char* GetClassStringStatic() { return "RenderTexture"; }
};

class Camera : public Behaviour
{
    REGISTER_DERIVED_CLASS(Camera, Behaviour)
    DECLARE_OBJECT_SERIALIZE(Camera)
public:
    enum ClearFlags
    {
        kSkybox = 1,
        kSolidColor = 2,
        kDepthOnly = 3,
        kDontClear = 4,
    };
    // Render flags: draw overlays even when disabled; make the target active
    // and set the viewport (what the render manager passes).
    enum RenderFlags
    {
        kRenderFlagEvenIfDisabled = 1,
        kRenderFlagSetRenderTarget = 2,
        // Added by Render itself: prepare the image filters.
        kRenderFlagPrepareImageFilters = 4,
    };
    // Rendering paths; forward and deferred draw with the vertex-lit loop.
    enum RenderingPath
    {
        kRenderPathUsePlayerSettings = -1,
        kRenderPathVertex = 0,
        kRenderPathForward = 1,
        kRenderPathDeferred = 2,
    };

    Camera(BaseAllocator* allocator, ObjectCreationMode mode);
    // Leaves the render manager.
    ~Camera() override;

    // Registers the "OnTransformChanged" handler (the view matrices go stale).
    static void PostInitializeClass();

    // The serialized defaults; the culling mask and the target stay.
    void Reset() override;
    // Rendering path clamped to -1..2; near plane at least 0.01 when
    // perspective; far plane at least near + 0.01; non-finite values reset.
    void CheckConsistency() override;
    // Re-sorts in the render manager when registered and not loaded from a
    // file; the matrices go stale; the aspect follows the window; legacy
    // clear flags are converted.
    void Awaken(AwakenMode mode) override;

    // Whether the view settings can produce an image at all.
    bool IsValidToRender() const;
    // Empties the visible list; for a valid camera sends "OnPreCull" and,
    // when the camera is still enabled on an active game object (or force is
    // set), culls the scene into the visible list.
    void Cull(bool force = false);
    // Draws this camera (see the top of the file). Invalid cameras draw
    // nothing, not even their clear. Without a replacement shader the
    // camera's own (none unless set) is used.
    void Render(int renderFlags, Shader* replacementShader = nullptr,
                const std::string& replacementTag = std::string());
    // The camera's own replacement shader and tag; null and empty by default.
    void SetReplacementShader(Shader* shader, const std::string& tag);
    // True when the camera keeps what is on the screen (it clears neither
    // with a skybox nor a colour) and draws to the screen: its image filters
    // then start from a copy of the screen.
    bool NeedsScreenGrab() const;
    // The records the last cull found; valid in the frame of that cull.
    const std::vector<CullRecord*>& GetVisibleList() const { return m_VisibleList; }
    // Called by the render loop between opaque and transparent objects:
    // with a skybox clear, draws the skybox material (GetSkyboxMaterial).
    void RenderSkybox();
    // The material of the camera's own enabled Skybox component, else the
    // render settings' skybox material, else none.
    Material* GetSkyboxMaterial() const;
    // The stored path, the player settings' when it is -1; forward and
    // deferred become vertex lit.
    int GetRenderingPath() const;
    // Sets the global shader values and the device's built-in camera
    // vectors for this camera: "_Time", "_SinTime", "_CosTime", "_PiTime",
    // the camera matrices, projection, screen and depth-buffer parameters.
    void SetupShaderGlobals();
    // The soft-particle keyword; depth textures are never made on this
    // device (its shader level is below what they need).
    void UpdateDepthTextures();
    // Clears rect (in pixels) of the active target: flags 3 depth, 4
    // nothing, 1 everything unless a skybox will draw (then depth), others
    // everything.
    static void ClearCamera(int clearFlags, const Rectf& rect, const ColorRGBAf& color, bool skyboxWillDraw);

    // Settings.
    int GetClearFlags() const { return static_cast<int>(m_ClearFlags); }
    void SetClearFlags(int flags);
    const ColorRGBAf& GetBackgroundColor() const { return m_BackGroundColor; }
    void SetBackgroundColor(const ColorRGBAf& color);
    const Rectf& GetNormalizedViewportRect() const { return m_NormalizedViewPortRect; }
    void SetNormalizedViewportRect(const Rectf& rect);
    float GetNear() const { return m_NearClip; }
    float GetFar() const { return m_FarClip; }
    void SetNear(float nearPlane);
    void SetFar(float farPlane);
    float GetFov() const { return m_FieldOfView; }
    void SetFov(float degrees);
    bool GetOrthographic() const { return m_Orthographic; }
    void SetOrthographic(bool orthographic);
    float GetOrthographicSize() const { return m_OrthographicSize; }
    void SetOrthographicSize(float size);
    // Drawing order; a changed depth takes effect in the lists at the next
    // awake or re-enable.
    float GetDepth() const { return m_Depth; }
    void SetDepth(float depth);
    std::uint32_t GetCullingMask() const { return m_CullingMask.m_Bits; }
    void SetCullingMask(std::uint32_t mask);
    int GetStoredRenderingPath() const { return m_RenderingPath; }
    // Clamped to -1..2.
    void SetRenderingPath(int path);
    int GetTargetTextureInstanceID() const { return m_TargetTexture.GetInstanceID(); }
    // The target texture when it resolves to a render texture, else null.
    Object* GetTargetTexture() const;
    // Takes effect in the render manager's lists at the next awake or
    // re-enable, as a new depth does.
    void SetTargetTexture(Object* texture);

    // Rectangles.
    // The viewport in pixels of the target texture (the window when there is
    // none), clipped to it.
    Rectf GetPixelRect() const;
    // The pixel rectangle, mirrored inside the window for the orientations
    // the screen is pre-rotated to.
    Rectf GetScreenViewportRect() const;
    // What the clear covers.
    Rectf GetRenderRectangle() const;
    float GetAspect() const { return m_Aspect; }
    void ResetAspect();
    void WindowSizeHasChanged() { ResetAspect(); }

    // Matrices, recomputed when stale. The camera looks along its local +z.
    const Matrix4x4f& GetWorldToCameraMatrix() const;
    const Matrix4x4f& GetProjectionMatrix() const;
    const Matrix4x4f& GetWorldToClipMatrix() const;
    // The general inverses of world-to-camera and world-to-clip.
    Matrix4x4f GetCameraToWorldMatrix() const;
    Matrix4x4f GetClipToWorldMatrix() const;

    // Point conversions. Screen points are in pixels of the pixel rectangle
    // rounded to whole pixels, z the distance in front of the camera;
    // viewport points are fractions of the pixel rectangle. A point that
    // cannot be projected (on the camera plane) gives (0, 0, 0) and false in
    // *ok.
    Vector3f WorldToScreenPoint(const Vector3f& point, bool* ok = nullptr) const;
    Vector3f ScreenToViewportPoint(const Vector3f& point) const;
    Vector3f WorldToViewportPoint(const Vector3f& point, bool* ok = nullptr) const;
    Vector3f ScreenToWorldPoint(const Vector3f& point, bool* ok = nullptr) const;
    // The width of the view at the far plane, in world units.
    float GetFarPlaneWorldWidth() const;

    // Per layer: its cull distance minus the far plane (0 for a layer
    // without a distance of its own).
    void GetLayerCullPlaneOffsets(float offsets[32]) const;
    const float* GetLayerCullDistances() const { return m_LayerCullDistances; }

    Vector3f GetVelocity() const { return m_Velocity; }

    // The overlay layers on the camera's game object, in the order they
    // joined; the render layers add and remove themselves.
    void AddRenderLayer(CameraRenderable* layer);
    // The first occurrence.
    void RemoveRenderLayer(CameraRenderable* layer);
    const std::vector<CameraRenderable*>& GetRenderLayers() const { return m_RenderLayers; }
    // The post-processing steps run after the scene and the overlay layers.
    ImageFilters& GetImageFilters() { return *m_ImageFilters; }

protected:
    void AddToManager() override;
    void RemoveFromManager() override;

private:
    void ConvertLegacyClearFlags();
    void SetupRender(int renderFlags);
    void DoRender(bool explicitShader, Shader* replacementShader, const std::string& replacementTag);
    void GrabScreenForImageFilters();
    void FlushCullResults();
    void MarkMatricesStale();
    void TransformChanged(int mask);
    Vector3f GetWorldPosition() const;

    // Serialized, in this order.
    std::uint32_t m_ClearFlags = kSkybox;
    ColorRGBAf m_BackGroundColor;
    Rectf m_NormalizedViewPortRect{0.0f, 0.0f, 1.0f, 1.0f};
    float m_NearClip = 0.3f;
    float m_FarClip = 1000.0f;
    float m_FieldOfView = 60.0f;
    bool m_Orthographic = false;
    float m_OrthographicSize = 100.0f;
    float m_Depth = 0.0f;
    BitField m_CullingMask{0xFFFFFFFFu};
    int m_RenderingPath = -1;
    PPtr<RenderTextureClass> m_TargetTexture;

    // Run-time state.
    int m_ReplacementShader = 0;
    std::string m_ReplacementTag;
    std::vector<CameraRenderable*> m_RenderLayers;
    std::unique_ptr<Culler> m_Culler;
    std::unique_ptr<RenderLoop> m_RenderLoop;
    std::unique_ptr<ImageFilters> m_ImageFilters;
    std::vector<CullRecord*> m_VisibleList;
    float m_LayerCullDistances[32] = {};
    float m_Aspect = 1.0f;
    Vector3f m_Velocity;
    Vector3f m_LastPosition;
    mutable Matrix4x4f m_WorldToCamera;
    mutable Matrix4x4f m_Projection;
    mutable Matrix4x4f m_WorldToClip;
    mutable bool m_WorldToCameraStale = true;
    mutable bool m_ProjectionStale = true;
    mutable bool m_WorldToClipStale = true;
};

// Pixel-space helpers shared with the GUI and image filters.
// x and y to the nearest integer, width and height truncated after + 0.5.
RectInt RoundRectToPixels(const Rectf& rect);
// For the screen: x and y, and width and height, swapped when the screen is
// pre-rotated to a landscape orientation (3, 4). Render textures are left.
RectInt AdaptRectToScreenOrientation(const RectInt& rect);
// Rounds, adapts and sets the device viewport.
void SetViewportFromRect(const Rectf& rect);
// The orientation the device pre-rotates screen drawing to (1 when it draws
// the screen as it is, as desktop windows do).
int GetScreenPreRotation();
// An orthographic projection of the rectangle in pixels (depth -1..100).
Matrix4x4f BuildPixelOrthoMatrix(const Rectf& rect);
// Loads the pixel projection of rect (half-texel adjusted) and, when asked,
// an identity view matrix.
void SetPixelOrthoProjection(const Rectf& rect, bool setViewMatrix = true);
// The window rectangle as the viewport and the projection, for drawing in
// screen pixels.
void SetScreenPixelProjection();
// A projection of the unit square with an identity view, shifted by the
// half-texel offset of the current viewport when the device asks for one and
// the caller allows it.
void LoadFullScreenOrthoMatrix(float nearPlane = -1.0f, float farPlane = 100.0f,
                               bool noHalfTexelOffset = false);
// The device's half-texel offset in pixels ((0, 0) on devices that need
// none, as the OpenGL ES device); ApplyHalfTexelOffset subtracts it from a
// projection's translation.
Vector2f GetHalfTexelOffset();
void ApplyHalfTexelOffset(Matrix4x4f& projection);
