#pragma once
// The base of a camera's overlay layers (flares, halos, the GUI): a behaviour
// that sits in the render-layer list of the camera on its game object while
// it is enabled on an active game object. Its game object must have a
// camera.

#include "Runtime/Camera/Renderable.h"
#include "Runtime/GameCode/Behaviour.h"

class RenderLayer : public Behaviour, public CameraRenderable
{
    REGISTER_DERIVED_ABSTRACT_CLASS(RenderLayer, Behaviour)
public:
    RenderLayer(BaseAllocator* allocator, ObjectCreationMode mode);
    // Leaves the camera's list.
    ~RenderLayer() override;

protected:
    // Join and leave the camera's list (nothing without a camera).
    void AddToManager() override;
    void RemoveFromManager() override;
};
