#include "Runtime/GUI/GUIManagerServices.h"

#include "Runtime/GUI/GUIEventDispatcher.h"
#include "Runtime/GUI/GUIServices.h"

namespace
{
class GUIManagerServices final : public GUIServices
{
public:
    void InitializeEventDispatcher() override { GUIEventDispatcher::Initialize(); }
    void CleanupEventDispatcher() override { GUIEventDispatcher::Cleanup(); }
    void QueueEvent(const InputEvent& event) override
    {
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
};
GUIManagerServices gServices;
} // namespace

void InstallGUIServices()
{
    if (!ServiceSlot<GUIServices>::IsInstalled())
        ServiceSlot<GUIServices>::Install(&gServices);
}
