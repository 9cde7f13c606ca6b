#include "Runtime/Camera/RenderLayers/GUIElement.h"

#include "Runtime/Camera/RenderLayers/GUILayer.h"

GUIElement::GUIElement(BaseAllocator* allocator, ObjectCreationMode mode) : Behaviour(allocator, mode) {}

GUIElement::~GUIElement()
{
    // Deleted without being deactivated first: the set must not keep the ID.
    if (IsAddedToManager())
        GetGUIElementRegistry().PostRemove(GetInstanceID());
}

void GUIElement::AddToManager()
{
    GetGUIElementRegistry().PostAdd(GetInstanceID());
}

void GUIElement::RemoveFromManager()
{
    GetGUIElementRegistry().PostRemove(GetInstanceID());
}

IMPLEMENT_CLASS(GUIElement)
