#pragma once
// The render manager keeps every camera that is enabled on an active game
// object in drawing order and draws them once per frame: first the cameras
// that draw into render textures, then the ones that draw on the screen, each
// list in ascending depth (equal depths in the order they were added).
//
// The lists hold instance IDs, resolved when used; an entry that no longer
// resolves is passed over. While a list is being drawn, additions and
// removals (from camera callbacks) are deferred until that list is done.
//
// It also keeps the window rectangle that screen cameras measure their pixel
// rectangles against, the camera last set up for drawing, the objects drawn
// at a fixed render queue inside every camera's render loop, and the script
// behaviours that receive "OnRenderObject".

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/Math/Rect.h"

#include <map>
#include <vector>

class Camera;
class Renderable;

// A pixel rectangle in whole pixels.
struct RectInt
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool operator==(const RectInt& o) const
    {
        return x == o.x && y == o.y && width == o.width && height == o.height;
    }
};

class RenderManager : public GlobalGameManager
{
    REGISTER_DERIVED_CLASS(RenderManager, GlobalGameManager)
    DECLARE_OBJECT_SERIALIZE(RenderManager)
public:
    RenderManager(BaseAllocator* allocator, ObjectCreationMode mode);

    // Called by a camera when it joins or leaves its managers, when it is
    // awakened while registered and when it is destroyed. Null is ignored.
    void AddCamera(Camera* camera);
    void RemoveCamera(Camera* camera);

    // Culls and draws every enabled camera of the list, then applies the
    // deferred list changes. The player loop calls the off-screen pass first;
    // the screen pass leaves the screen as the target, for the GUI.
    void RenderOffscreenCameras();
    void RenderCameras();
    void ApplyPendingCameraChanges();

    // The camera being set up or drawn; stays on the last one drawn.
    Camera* GetCurrentCameraPtr() const;
    void SetCurrentCamera(Camera* camera);

    // Stores the on-screen drawing area (and the unrotated surface size,
    // the window rectangle when none is given) and tells every screen camera
    // that the window size changed.
    void SetWindowRect(const Rectf& window, const Rectf* surface = nullptr);
    Rectf GetWindowRect() const { return m_WindowRect; }
    Rectf GetSurfaceRect() const { return m_SurfaceRect; }

    // The screen viewport of the camera last set up, in whole pixels.
    const RectInt& GetCurrentViewport() const { return m_CurrentViewport; }
    void SetCurrentViewport(const RectInt& viewport) { m_CurrentViewport = viewport; }

    // The lists as instance IDs, in drawing order.
    const std::vector<int>& GetOnscreenCameras() const { return m_OnscreenCameras; }
    const std::vector<int>& GetOffscreenCameras() const { return m_OffscreenCameras; }
    bool IsInsideRendering() const { return m_InsideRendering; }

    // Objects drawn when the render loop reaches their queue; a new entry
    // goes after the entries already at its queue. Removing erases every
    // entry of the renderable, whatever its queue.
    using Renderables = std::multimap<int, Renderable*>;
    void AddRenderable(Renderable* renderable, int queue);
    void RemoveRenderable(Renderable* renderable);
    const Renderables& GetRenderables() const { return m_Renderables; }

    // Script behaviours whose script has "OnRenderObject" link their node at
    // the front while they are enabled on an active game object.
    void AddOnRenderObject(BehaviourListNode& node) { m_OnRenderObjectBehaviours.PushFront(node); }
    bool HasOnRenderObjectBehaviours() const { return !m_OnRenderObjectBehaviours.IsEmpty(); }
    // Runs each listed behaviour's start sequence when it has not run yet,
    // then its "OnRenderObject". Behaviours may leave or join meanwhile;
    // those joining wait for the next call.
    void CallOnRenderObject();

private:
    void RenderCameraList(const std::vector<int>& list);

    int m_CurrentCamera = 0; // instance ID
    std::vector<int> m_OnscreenCameras;
    std::vector<int> m_OffscreenCameras;
    std::vector<int> m_PendingAdditions;
    std::vector<int> m_PendingRemovals;
    bool m_InsideRendering = false;
    Rectf m_WindowRect{0.0f, 0.0f, 128.0f, 128.0f};
    Rectf m_SurfaceRect{0.0f, 0.0f, 128.0f, 128.0f};
    RectInt m_CurrentViewport{0, 0, 128, 128};
    Renderables m_Renderables;
    List<Behaviour> m_OnRenderObjectBehaviours;
};

// The manager in slot 6 of the managers table (GetRenderManagerPtr: or null).
RenderManager& GetRenderManager();
RenderManager* GetRenderManagerPtr();

// Makes the player loop draw through the render manager and store requested
// screenshots and take new window sizes from the screen code (its rendering
// services). Engine start calls it; rendering services a caller installed
// earlier are kept.
void InstallRenderManagerServices();
