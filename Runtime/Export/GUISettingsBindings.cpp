/*
 * Returns a fixed cursor flash speed, with no state or setting behind it.
 */
#include "Runtime/Export/GUISettingsBindings.h"

float GUISettings_Internal_GetCursorFlashSpeed()
{
    return 2.0f;
}
