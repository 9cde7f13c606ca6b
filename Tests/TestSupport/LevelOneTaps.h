#pragma once
// The input that opens level 1 of the baked game from its menu, as the
// measures of level 1 play it: the taps live in one place,
// level_one_taps in tools/headless-runs.sh, which programs run for them.

#include "Tests/TestSupport/TestPaths.h"

#include <string>
#include <vector>

// The command (the program first) that prints the input script's lines for
// a screen: "1" or "2" for a window of that --scale, whose touches are in
// its pixels, "headless" for a run without a window at either scale.
inline std::vector<std::string> LevelOneTapsCommand(const std::string& screen)
{
    return {"/bin/bash", "-c", ". \"$0\" && level_one_taps \"$1\"", TestSourcePath("tools/headless-runs.sh"),
            screen};
}

// Whether a player's console output shows level 1 loaded after those taps:
// a scene loaded after the menu, each load printing the objects then loaded
// (as shows_level_one_loaded there reads it).
inline bool ShowsLevelOneLoaded(const std::string& output)
{
    const char* const kSceneLoaded = "Loaded Objects now: ";
    const size_t menu = output.find(kSceneLoaded);
    return menu != std::string::npos && output.find(kSceneLoaded, menu + 1) != std::string::npos;
}
