#pragma once
// Shader keywords interned as indices 0..30, one bit each of a 32-bit keyword
// set. The registry is created on first use with its 15 built-in keywords, so
// they have the same indices whichever file asks first.

#include <cstdint>
#include <string>

class ShaderKeywordMap
{
public:
    enum
    {
        kMaxKeywords = 31,
        kBuiltinKeywordCount = 15,
    };

    // The keyword's index, registering it when new. Once 31 keywords are
    // registered every new name gets 31 (the index of no keyword) and is not
    // registered.
    static int Create(const std::string& name);
    // Creates the registry with the built-in keywords (done by the first Create).
    static void InitializeBuiltinKeywords();
    static int GetKeywordCount();
    // The name of a registered index, or the empty string.
    static std::string GetKeywordName(int index);
};

// The global keyword set (bit n: keyword n) that rendering turns keywords on
// and off in ("SOFTPARTICLES_ON", "LIGHTMAP_ON", "LIGHTMAP_OFF"). Main thread.
std::uint32_t GetGlobalShaderKeywords();
void SetGlobalShaderKeywords(std::uint32_t keywords);
// Indices of 31 and above name no keyword and change nothing.
void EnableGlobalShaderKeyword(int index);
void DisableGlobalShaderKeyword(int index);
