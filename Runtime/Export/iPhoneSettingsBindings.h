#pragma once
// Native body of the QueltEngine.iPhoneSettings internal call.

#include "Runtime/Mono/MonoTypes.h"

// False keeps the screen from dimming while the game runs (PlatformServices).
void iPhoneSettings_set_screenCanDarken(MonoBoolean canDarken);
