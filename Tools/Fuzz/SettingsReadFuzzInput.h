#pragma once
// What the settings fuzz target does with one input, shared with the test
// that runs the committed corpus (Tests/Runtime/Misc).
//
// Input: the first byte picks the settings class (build, player, quality
// settings or the tag manager); the rest is read into a new object of it,
// which is then checked and awakened as a loaded manager is. A read without
// error must be stable: written, read and written again it gives the same
// bytes. Any other outcome is fine as long as it does not crash, leak or
// touch memory it should not.

#include "PlatformDependent/PreferenceStore/PreferenceFileStore.h"
#include "PlatformDependent/iPhonePlayer/PlayerPrefs.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/TagManager.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Tools/Fuzz/ObjectFuzzBytes.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace settingsfuzz
{
inline const int kClassIDs[] = {ClassID_BuildSettings, ClassID_PlayerSettings, ClassID_QualitySettings,
                                ClassID_TagManager};

// Classes registered once; preferences in memory only (the store's folder
// does not exist and nothing syncs).
inline void SetUpOnce()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    RegisterAllClasses();
    Object::InitializeAllClasses();
    TagManager::RegisterDefaultTagsAndLayers();
    static PreferenceFileStore store("/nonexistent-quelt-fuzz/Preferences.txt");
    SetPreferenceStore(&store);
}

inline bool Read(int classID, const std::uint8_t* bytes, int size, Object*& object)
{
    return ReadObjectFromFuzzBytes(classID, bytes, size, object);
}

inline std::vector<std::uint8_t> Write(Object& object)
{
    return WriteObjectToFuzzBytes(object);
}
} // namespace settingsfuzz

inline int RunSettingsReadFuzzInput(const std::uint8_t* data, size_t size)
{
    if (size == 0 || size > (1u << 22))
        return 0;
    settingsfuzz::SetUpOnce();
    const int classID = settingsfuzz::kClassIDs[data[0] % 4];
    Object* object = nullptr;
    bool clean = settingsfuzz::Read(classID, data + 1, static_cast<int>(size - 1), object);
    if (clean && !WritesAndReadsBack(*object, true))
        std::abort();
    DeleteObject(object);
    return 0;
}

// Each class's defaults and a changed set of values, behind its selector.
inline std::vector<std::vector<std::uint8_t>> MakeSettingsReadFuzzSeeds()
{
    settingsfuzz::SetUpOnce();
    std::vector<std::vector<std::uint8_t>> seeds;
    auto add = [&seeds](std::uint8_t selector, Object& object)
    {
        std::vector<std::uint8_t> seed{selector};
        std::vector<std::uint8_t> bytes = settingsfuzz::Write(object);
        seed.insert(seed.end(), bytes.begin(), bytes.end());
        seeds.push_back(seed);
    };
    for (std::uint8_t selector = 0; selector < 4; ++selector)
    {
        Object* object =
            Object::CreateByClassID(settingsfuzz::kClassIDs[selector], 0, nullptr, kCreateObjectDefault);
        add(selector, *object);
        DeleteObject(object);
    }
    auto* build = static_cast<BuildSettings*>(
        Object::CreateByClassID(ClassID_BuildSettings, 0, nullptr, kCreateObjectDefault));
    build->levels = {"Menu", "Levels/Maze 01.scene", "Levels/Maze.02.x"};
    build->m_Version = "3.0.0f5";
    build->hasShadows = false;
    add(0, *build);
    DeleteObject(build);
    auto* player = static_cast<PlayerSettings*>(
        Object::CreateByClassID(ClassID_PlayerSettings, 0, nullptr, kCreateObjectDefault));
    player->companyName = "Marble Works";
    player->productName = "Tilt Maze";
    player->m_RenderingPath = 7;
    player->m_SupportedAspectRatios.supported[AspectRatios::k5by4] = false;
    add(1, *player);
    DeleteObject(player);
    auto* quality = static_cast<QualitySettings*>(
        Object::CreateByClassID(ClassID_QualitySettings, 0, nullptr, kCreateObjectDefault));
    quality->SetCurrentIndex(5);
    quality->GetLevel(2).shadowCascades = 3;
    add(2, *quality);
    DeleteObject(quality);
    RegisterTag(kFirstUserTag, "Enemy");
    RegisterTag(kFirstUserTag + 1, "Goal");
    RegisterLayer(9, "Holes");
    auto* tags = static_cast<TagManager*>(
        Object::CreateByClassID(ClassID_TagManager, 0, nullptr, kCreateObjectDefault));
    add(3, *tags);
    DeleteObject(tags);
    TagManager::RegisterDefaultTagsAndLayers();
    return seeds;
}
