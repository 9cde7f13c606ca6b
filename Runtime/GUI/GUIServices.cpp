/*
 * Keeps the current GUI service in a pointer that falls back to an inert instance.
 */
#include "Runtime/GUI/GUIServices.h"

namespace
{
GUIServices gInertServices;
GUIServices* gServices = &gInertServices;
} // namespace

GUIServices& GetGUIServices()
{
    return *gServices;
}

void SetGUIServices(GUIServices* services)
{
    gServices = services != nullptr ? services : &gInertServices;
}
