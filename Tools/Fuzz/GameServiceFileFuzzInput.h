#pragma once
// What the game-service-file fuzz target does with one input, shared with the
// test that runs the committed corpus
// (Tests/PlatformDependent/NativePlugins/GameService).
//
// Input: the bytes of a "GameService.json", and the same bytes as the
// service's configuration ("GameServiceConfiguration.json"). Reading never
// fails hard, and the state it keeps is sound: written as the stand-in
// writes it and read again, nothing is reported and it writes the same text
// again. Every board and achievement the configuration keeps has an
// identifier and a title, and its scores read as text.

#include "PlatformDependent/NativePlugins/GameService/GameServiceStandIn.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <string>

inline int RunGameServiceFileFuzzInput(const std::uint8_t* data, size_t size)
{
    if (size > GameServiceStandIn::kMaxStateFileBytes)
        return 0;
    nlohmann::json state;
    GameServiceStandIn::ReadStateText(std::string(reinterpret_cast<const char*>(data), size), state, nullptr);
    if (!state.is_object())
        std::abort();
    auto write = [](const nlohmann::json& value)
    { return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n"; };
    const std::string written = write(state);
    nlohmann::json again;
    if (!GameServiceStandIn::ReadStateText(written, again, nullptr).empty() || write(again) != written)
        std::abort();

    if (size > GameServiceConfiguration::kMaxFileBytes)
        return 0;
    GameServiceConfiguration configuration;
    configuration.Read(std::string(reinterpret_cast<const char*>(data), size));
    for (const GameServiceBoard& board : configuration.boards)
        if (board.identifier.empty() || board.title.empty() ||
            configuration.FormatScore(board.identifier, 1).empty())
            std::abort();
    for (const GameServiceAchievement& achievement : configuration.achievements)
        if (achievement.identifier.empty() || achievement.title.empty())
            std::abort();
    return 0;
}
