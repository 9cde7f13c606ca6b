#pragma once
// What the game-service-file fuzz target does with one input, shared with the
// test that runs the committed corpus
// (Tests/PlatformDependent/NativePlugins/GameService).
//
// Input: the bytes of a "GameService.json". Reading never fails hard, and the
// state it keeps is sound: written as the stand-in writes it and read again,
// nothing is reported and it writes the same text again.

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
    return 0;
}
