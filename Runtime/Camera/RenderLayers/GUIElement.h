#pragma once
// The base of components drawn flat on the screen over a camera's image (the
// GUI text). An element enabled on an active game object is entered, by
// instance ID, in one process-wide registry; joining and leaving only post a
// record there, and the set changes when a GUI layer next draws
// (GUILayer::ApplyPendingChanges).

#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/Math/Rect.h"

class Camera;

class GUIElement : public Behaviour
{
    REGISTER_DERIVED_ABSTRACT_CLASS(GUIElement, Behaviour)
public:
    GUIElement(BaseAllocator* allocator, ObjectCreationMode mode);
    // Posts its removal when still registered.
    ~GUIElement() override;

    // Draws the element in screen space, for the camera being drawn.
    virtual void RenderGUIElement() = 0;
    // The element's rectangle on the screen in pixels; camera may be null.
    virtual Rectf GetScreenRect(const Camera* camera) = 0;

protected:
    // Post {add, ID} and {remove, ID} to the registry.
    void AddToManager() override;
    void RemoveFromManager() override;
};
