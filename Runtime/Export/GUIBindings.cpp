#include "Runtime/Export/GUIBindings.h"

#include "Runtime/GUI/GUIEventDispatcher.h"

int GUI_get_depth()
{
    GUIEventDispatcher* dispatcher = GetGUIEventDispatcherPtr();
    return dispatcher ? dispatcher->GetDepth() : 1;
}

void GUI_set_depth(int depth)
{
    if (GUIEventDispatcher* dispatcher = GetGUIEventDispatcherPtr())
        dispatcher->SetDepth(depth);
}
