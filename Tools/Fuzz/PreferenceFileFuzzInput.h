#pragma once
// What the preferences-file fuzz target does with one input, shared with the
// test that runs the committed corpus (Tests/PlatformDependent/PreferenceStore).
//
// Input: the bytes of a preferences file. Reading never fails hard, and the
// values it keeps form a sound set: written and read again they come back
// unchanged, with nothing reported.

#include "PlatformDependent/PreferenceStore/PreferenceFileStore.h"

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

inline int RunPreferenceFileFuzzInput(const std::uint8_t* data, size_t size)
{
    if (size > (1u << 22))
        return 0;
    PreferenceMap kept;
    PreferenceFileStore::Parse(std::string(reinterpret_cast<const char*>(data), size), kept);
    const std::string written = PreferenceFileStore::Serialize(kept);
    PreferenceMap again;
    if (PreferenceFileStore::Parse(written, again).Any() || !(again == kept))
        std::abort();
    return 0;
}

// Sound files of several shapes to start from.
inline std::vector<std::vector<std::uint8_t>> MakePreferenceFileFuzzSeeds()
{
    std::vector<PreferenceMap> maps(3);
    auto put = [](PreferenceMap& map, const std::string& key, PreferenceValue::Kind kind, int i, float f,
                  const std::string& s)
    {
        PreferenceValue value;
        value.kind = kind;
        value.intValue = i;
        value.floatValue = f;
        value.stringValue = s;
        map[key] = value;
    };
    put(maps[1], "QueltGraphicsQuality", PreferenceValue::kInt, 3, 0, "");
    put(maps[1], "Screenmanager Resolution Width", PreferenceValue::kInt, 480, 0, "");
    put(maps[1], "sensitivity", PreferenceValue::kFloat, 0, 0.75f, "");
    put(maps[1], "player", PreferenceValue::kString, 0, 0, "Ann");
    maps[2] = maps[1];
    put(maps[2], "tab\tand\nline", PreferenceValue::kString, 0, 0, "back\\slash \x01\x7f \xc3\xa9");
    put(maps[2], "", PreferenceValue::kInt, -2147483647 - 1, 0, "");
    put(maps[2], "tiny", PreferenceValue::kFloat, 0, 1e-45f, "");
    put(maps[2], "inf", PreferenceValue::kFloat, 0, -std::numeric_limits<float>::infinity(), "");
    std::vector<std::vector<std::uint8_t>> seeds;
    for (const PreferenceMap& map : maps)
    {
        std::string bytes = PreferenceFileStore::Serialize(map);
        seeds.emplace_back(bytes.begin(), bytes.end());
    }
    return seeds;
}
