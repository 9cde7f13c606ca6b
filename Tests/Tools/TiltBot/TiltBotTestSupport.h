#pragma once
// What the tilt bot's tests that play the baked game share: the game's
// level sources and order, and the bot's options on the baked data.

#include "Runtime/Serialize/FileUtilities.h"
#include "Tests/TestSupport/TestPaths.h"
#include "Tools/TiltBot/TiltBot.h"

#include <string>
#include <vector>

namespace TiltBotTest
{
constexpr float kNoise = 0.03f;

inline std::string LevelsFolder()
{
    return TestSourcePath("Game/Levels");
}

inline TiltBotOptions Options(const std::string& userFolder)
{
    TiltBotOptions options;
    options.dataFolder = TestBuildPath("Data");
    options.levelsFolder = LevelsFolder();
    options.userFolder = userFolder;
    return options;
}

inline std::vector<LevelOrderEntry> LevelOrder()
{
    std::string text;
    std::vector<LevelOrderEntry> order;
    ReadStringFromFile(&text, LevelsFolder() + "/order.txt");
    ParseLevelOrder(text, order, nullptr);
    return order;
}

// Every level of the game, by scene number.
inline std::vector<std::string> EveryLevel()
{
    std::vector<std::string> scenes;
    for (const auto& [number, path] : FindLevelFiles(LevelsFolder()))
        scenes.push_back(std::to_string(number));
    return scenes;
}
} // namespace TiltBotTest
