#include "Runtime/Export/InputBindings.h"

#include "Runtime/Mono/MonoExceptions.h"

Vector3f Input_get_acceleration()
{
    return GetAcceleration();
}

Touch Input_GetTouch(int index)
{
    Touch touch;
    if (const char* error = GetTouchForScript(index, touch))
        RaiseQueltException("%s", error);
    return touch;
}

int Input_get_touchCount()
{
    return static_cast<int>(GetTouchCount());
}
