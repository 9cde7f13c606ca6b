#include "Runtime/Camera/RenderLayer.h"

#include "Runtime/Camera/Camera.h"

RenderLayer::RenderLayer(BaseAllocator* allocator, ObjectCreationMode mode) : Behaviour(allocator, mode) {}

RenderLayer::~RenderLayer()
{
    // A destroyed game object's camera may already be gone: it no longer
    // holds the layer then.
    if (IsAddedToManager())
        RemoveFromManager();
}

void RenderLayer::AddToManager()
{
    if (Camera* camera = QueryComponent<Camera>())
        camera->AddRenderLayer(this);
}

void RenderLayer::RemoveFromManager()
{
    if (Camera* camera = QueryComponent<Camera>())
        camera->RemoveRenderLayer(this);
}

IMPLEMENT_CLASS(RenderLayer)
