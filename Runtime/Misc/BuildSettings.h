#pragma once
// Which levels the build holds, in level order, and under which file names;
// the optional rendering features it enables; the engine version its data
// was made with. A global manager (slot 11), read from "mainData".

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Serialize/SerializeMacros.h"

#include <cstdint>
#include <string>
#include <vector>

class BuildSettings : public GlobalGameManager
{
    REGISTER_DERIVED_CLASS(BuildSettings, GlobalGameManager)
    DECLARE_OBJECT_SERIALIZE(BuildSettings)
public:
    BuildSettings(BaseAllocator* allocator, ObjectCreationMode mode);

    // Runs after every load and after creation with defaults.
    void Awaken(AwakenMode mode) override { UpdateLevelFileNames(); }
    // Derives the level file names ("mainData", then "level0", "level1", ...)
    // and the numeric version. A build without levels gets one unnamed level
    // 0, so there is always a first level.
    void UpdateLevelFileNames();

    // At least 1 once awakened.
    int GetLevelCount() const { return static_cast<int>(levels.size()); }
    // The level's file name, "" out of range.
    std::string GetLevelPathName(int index) const;
    // The scene path's last component without its extension ("Scenes/Level.03.x"
    // is "Level.03"), "" out of range.
    std::string GetLevelName(int index) const;
    // The first level whose name equals name, ignoring ASCII case; -1 when none.
    int GetLevelIndexByName(const std::string& name) const;

    std::uint32_t GetNumericVersion() const { return m_NumericVersion; }

    // Serialized fields.
    std::vector<std::string> levels; // scene paths in level order
    bool hasRenderTexture = true;    // render textures may be used
    bool hasShadows = true;          // stored only
    bool enableDynamicBatching = true;
    bool isDebugBuild = true; // stored only
    std::string m_Version = "1.6.0";

private:
    std::vector<std::string> m_LevelFileNames;
    std::uint32_t m_NumericVersion;
};

BuildSettings& GetBuildSettings();
// Null until the manager exists.
BuildSettings* GetBuildSettingsPtr();

// Packs "major[.minor[.fix]][letter[build]]" into a number that grows with the
// version: major in bits 24-31 (two decimal digits), minor in 20-23, fix in
// 16-19, the release letter in 12-15 (d 0x2000, a 0x4000, b 0x6000, f and r
// 0x8000, none 0x8000), the build in 0-11 (three decimal digits). "3.0.0f5" is
// 0x03008005; "" is 0. Characters where digits belong count by their code
// minus '0', without a report.
std::uint32_t GetNumericVersion(const std::string& version);
