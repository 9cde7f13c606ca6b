/*
 * Routes the engine's GUI calls to the event dispatcher and the text layout cache through one
 * static object. InstallGUIServices offers that object to the service slot.
 */
#include "Runtime/GUI/GUIManagerServices.h"

#include "Runtime/GUI/GUIEventDispatcher.h"
#include "Runtime/GUI/GUIServices.h"
#include "Runtime/GUI/TextMeshGenerator2.h"

namespace
{
class GUIManagerServices final : public GUIServices
{
public:
    void InitializeEventDispatcher() override { GUIEventDispatcher::Initialize(); }
    void CleanupEventDispatcher() override { GUIEventDispatcher::Cleanup(); }
    void QueueEvent(const InputEvent& event) override
    {
        // The dispatcher is looked up on each call, so an event that arrives while there is none
        // is dropped; the two passes below do nothing in that case.
        if (GUIEventDispatcher* dispatcher = GetGUIEventDispatcherPtr())
            dispatcher->QueueEvent(event);
    }
    void ProcessQueuedEvents() override
    {
        if (GUIEventDispatcher* dispatcher = GetGUIEventDispatcherPtr())
            dispatcher->ProcessQueuedEvents();
    }
    void SendRepaint() override
    {
        if (GUIEventDispatcher* dispatcher = GetGUIEventDispatcherPtr())
            dispatcher->SendRepaint();
    }
    void CollectUnusedTextLayouts() override { TextMeshGenerator2::CollectUnused(); }
    void ClearTextLayoutCache() override { TextMeshGenerator2::ClearCache(); }
};
GUIManagerServices gServices;
} // namespace

void InstallGUIServices()
{
    // A service installed earlier stays in place, so a repeated call changes nothing.
    if (!ServiceSlot<GUIServices>::IsInstalled())
        ServiceSlot<GUIServices>::Install(&gServices);
}
