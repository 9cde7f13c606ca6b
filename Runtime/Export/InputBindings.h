#pragma once
// Native bodies of the QueltEngine.Input internal calls: touches and the
// accelerometer of the platform's input layer (PlatformServices).

#include "Runtime/Input/Touch.h"
#include "Runtime/Math/Vector3.h"

Vector3f Input_get_acceleration();
// Raises "Index out of bounds." for an index outside the frame's touches.
Touch Input_GetTouch(int index);
int Input_get_touchCount();
