#pragma once
// The platform layer as the engine sees it (PlatformServices): downloads,
// the plugin message queue, saved preferences, touches and the accelerometer,
// the on-screen keyboard, the window surface and the documents folder. The
// engine bridge installs it at start-up; tests that run engine code against
// the real platform install it through the same slot.

#include "Runtime/Misc/PlatformServices.h"

PlatformServices& GetPlayerPlatformServices();
