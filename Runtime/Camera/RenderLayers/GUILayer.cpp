/*
 * Draws registered screen elements over a camera's image. Elements post joins and leaves to one
 * shared registry; Render applies them, resolves the instance IDs to objects, sorts these by depth
 * and draws those the camera's mask admits. The pending list is shared, so whichever layer draws
 * first applies the changes for all.
 */
#include "Runtime/Camera/RenderLayers/GUILayer.h"

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderLayers/GUIElement.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Utilities/TemporaryArena.h"

#include <algorithm>

void GUIElementRegistry::ApplyPendingChanges()
{
    // Order matters: add 7 then remove 7 leaves 7 out, while the reverse leaves it in.
    for (const Change& change : m_Pending)
    {
        if (change.add)
            m_Elements.insert(change.instanceID);
        else
            m_Elements.erase(change.instanceID);
    }
    m_Pending.clear();
}

GUIElementRegistry& GetGUIElementRegistry()
{
    static GUIElementRegistry s_Registry;
    return s_Registry;
}

GUILayer::GUILayer(BaseAllocator* allocator, ObjectCreationMode mode) : Super(allocator, mode) {}

GUILayer::~GUILayer() = default;

bool GUILayer::CompareDepth(const GUIElement* a, const GUIElement* b)
{
    const Transform* ta = a->QueryComponent<Transform>();
    const Transform* tb = b->QueryComponent<Transform>();
    // An element without a Transform sorts as depth 0.
    const float za = ta != nullptr ? ta->GetLocalPosition().z : 0.0f;
    const float zb = tb != nullptr ? tb->GetLocalPosition().z : 0.0f;
    return za < zb;
}

void GUILayer::Render()
{
    const Camera* camera = QueryComponent<Camera>();
    // Without a camera the mask is 0, so no element passes the layer test below, yet posted
    // changes are still applied.
    const std::uint32_t mask = camera != nullptr ? camera->GetCullingMask() : 0u;
    ApplyPendingChanges();

    const GUIElementRegistry::ElementSet& ids = GetGUIElementRegistry().GetElements();
    TemporaryVector<GUIElement*> elements;
    elements.reserve(ids.size());
    // IDs that do not resolve to a GUIElement are skipped but stay in the set.
    for (int id : ids)
        if (GUIElement* element = dynamic_object_cast<GUIElement>(Object::FindByInstanceID(id)))
            elements.push_back(element);
    // Introsort, then one insertion sort: up to 16 elements of equal depth
    // keep their instance-ID order.
    std::sort(elements.begin(), elements.end(), &GUILayer::CompareDepth);

    for (GUIElement* element : elements)
    {
        const GameObject* go = element->GetGameObjectPtr();
        if (go != nullptr && (go->GetLayerMask() & mask) != 0)
            element->RenderGUIElement();
    }
}

IMPLEMENT_CLASS(GUILayer)
