/*
 * Reads touches and acceleration for scripts from the platform service. The service is looked up
 * on each call, so none of its data is stored here.
 */
#include "Runtime/Export/InputBindings.h"

#include "Runtime/Misc/PlatformServices.h"
#include "Runtime/Mono/MonoExceptions.h"
#include "Runtime/Utilities/ServiceSlot.h"

Vector3f Input_get_acceleration()
{
    return ServiceSlot<PlatformServices>::Get().GetAcceleration();
}

Touch Input_GetTouch(int index)
{
    Touch touch;
    // The service answers with null on success, having filled the touch, or with an error text.
    // The text goes through "%s" so that a percent sign in it is not read as a format.
    if (const char* error = ServiceSlot<PlatformServices>::Get().GetTouchForScript(index, touch))
        RaiseQueltException("%s", error);
    return touch;
}

int Input_get_touchCount()
{
    return static_cast<int>(ServiceSlot<PlatformServices>::Get().GetTouchCount());
}
