/*
 * Interns keyword names as small indices and holds the global bit set those indices address. The
 * registry is a map from name to index, filled with the built-in names on first use and guarded by
 * one recursive mutex, which the functions here take again when they call each other. The global
 * set is a plain word outside that lock.
 */
#include "Runtime/Shaders/ShaderKeywordMap.h"

#include "Runtime/Threads/Mutex.h"

#include <map>

namespace
{
using KeywordRegistry = std::map<std::string, int>;

KeywordRegistry* gRegistry = nullptr;

Mutex& RegistryMutex()
{
    static Mutex* s_Mutex = new Mutex();
    return *s_Mutex;
}

// The order fixes the indices: SPOT is 0, LIGHTMAP_ON 12, SOFTPARTICLES_ON 14. The list must hold
// exactly kBuiltinKeywordCount names, since a missing one would be a null pointer passed to
// Create.
const char* const kBuiltinKeywords[ShaderKeywordMap::kBuiltinKeywordCount] = {
    "SPOT",           "DIRECTIONAL",   "DIRECTIONAL_COOKIE", "POINT",          "POINT_COOKIE",
    "SHADOWS_OFF",    "SHADOWS_DEPTH", "SHADOWS_SCREEN",     "SHADOWS_CUBE",   "SHADOWS_SOFT",
    "SHADOWS_NATIVE", "LIGHTMAP_OFF",  "LIGHTMAP_ON",        "VERTEXLIGHT_ON", "SOFTPARTICLES_ON",
};
} // namespace

void ShaderKeywordMap::InitializeBuiltinKeywords()
{
    Mutex::AutoLock lock(RegistryMutex());
    if (gRegistry != nullptr)
        return;
    // Assigned before the loop: Create calls back here while gRegistry is null, so a later
    // assignment would recurse without end.
    gRegistry = new KeywordRegistry();
    for (const char* keyword : kBuiltinKeywords)
        Create(keyword);
}

int ShaderKeywordMap::Create(const std::string& name)
{
    Mutex::AutoLock lock(RegistryMutex());
    if (gRegistry == nullptr)
        InitializeBuiltinKeywords();
    auto it = gRegistry->find(name);
    if (it != gRegistry->end())
        return it->second;
    // The size before insertion is the next free index: the first name after the built-in ones
    // gets 15, the last that fits 30.
    const int count = static_cast<int>(gRegistry->size());
    if (count >= kMaxKeywords)
        return count;
    gRegistry->emplace(name, count);
    return count;
}

int ShaderKeywordMap::GetKeywordCount()
{
    Mutex::AutoLock lock(RegistryMutex());
    if (gRegistry == nullptr)
        InitializeBuiltinKeywords();
    return static_cast<int>(gRegistry->size());
}

std::string ShaderKeywordMap::GetKeywordName(int index)
{
    Mutex::AutoLock lock(RegistryMutex());
    if (gRegistry == nullptr)
        InitializeBuiltinKeywords();
    // The map is sorted by name, so an index is found by walking the entries.
    for (const auto& entry : *gRegistry)
        if (entry.second == index)
            return entry.first;
    return std::string();
}

namespace
{
std::uint32_t gGlobalKeywords = 0;
}

std::uint32_t GetGlobalShaderKeywords()
{
    return gGlobalKeywords;
}

void SetGlobalShaderKeywords(std::uint32_t keywords)
{
    gGlobalKeywords = keywords;
}

void EnableGlobalShaderKeyword(int index)
{
    if (index >= 0 && index < ShaderKeywordMap::kMaxKeywords)
        gGlobalKeywords |= 1u << index;
}

void DisableGlobalShaderKeyword(int index)
{
    if (index >= 0 && index < ShaderKeywordMap::kMaxKeywords)
        gGlobalKeywords &= ~(1u << index);
}
