#pragma once
// Internal calls of the managed GUISettings.

// The text cursor's blink rate: always 2 flashes per second.
float GUISettings_Internal_GetCursorFlashSpeed();
