#pragma once
// What the baked first level holds, for the tools and tests that check it:
// one game object with a transform and a camera that clears the screen to a
// solid colour.

#include "Runtime/Math/Color.h"

inline constexpr const char* kBakedCameraName = "Main Camera";
// Orange: far from black and from a camera's default blue.
inline constexpr ColorRGBAf kBakedClearColor(1.0f, 0.5f, 0.0f, 1.0f);
// The levels' ambient light. The device takes half of it, and the diffuse
// shader doubles its texture's product, so a lit surface without lights
// shows its material colour as it is.
inline constexpr ColorRGBAf kLevelAmbientLight(1.0f, 1.0f, 1.0f, 1.0f);
