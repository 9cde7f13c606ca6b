#pragma once
// Touch lines of the player's input scripts (the format is in
// PlatformDependent/Linux/InputScript.h), for the game's runs. Points are
// screen points, the same at either scale.

#include <string>

namespace GameTouchInput
{
// Touch 0 in the phase ("began", "moved", "ended", ...) after the frames.
inline std::string Touch(int frame, const char* phase, int x, int y)
{
    return std::to_string(frame) + " touch " + phase + " 0 " + std::to_string(x) + " " + std::to_string(y) +
           "\n";
}

// Down in one frame, up in the next.
inline std::string Tap(int frame, int x, int y)
{
    return Touch(frame, "began", x, y) + Touch(frame + 1, "ended", x, y);
}
} // namespace GameTouchInput
