/*
 * Turns the serialized level list and version string into the values the engine asks for: file
 * names, level names and a packed version number. Awaken calls UpdateLevelFileNames, which must
 * run after levels or m_Version change, since the file names and the number are derived copies.
 * The name lookups read the scene paths directly. The free functions at the end reach the manager
 * through the manager table and do the version packing.
 */
#include "Runtime/Misc/BuildSettings.h"

#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/Serialize/SerializeUtility.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

// m_Version is declared before m_NumericVersion, so its default is already set when it is read
// here; "1.6.0" packs to 0x01608000. The leading :: picks the free function over the member of the
// same name.
BuildSettings::BuildSettings(BaseAllocator* allocator, ObjectCreationMode mode)
    : GlobalGameManager(allocator, mode), m_NumericVersion(::GetNumericVersion(m_Version))
{
}

void BuildSettings::UpdateLevelFileNames()
{
    if (levels.empty())
        levels.emplace_back();
    m_LevelFileNames.resize(levels.size());
    m_LevelFileNames[0] = "mainData";
    // Numbers run one behind the index: three levels are stored as "mainData", "level0" and
    // "level1".
    for (size_t i = 1; i < levels.size(); ++i)
        m_LevelFileNames[i] = Format("level%d", static_cast<int>(i - 1));
    m_NumericVersion = ::GetNumericVersion(m_Version);
}

std::string BuildSettings::GetLevelPathName(int index) const
{
    // Checked against the derived list, so every index gives "" until UpdateLevelFileNames has
    // run.
    if (index < 0 || index >= static_cast<int>(m_LevelFileNames.size()))
        return std::string();
    return m_LevelFileNames[static_cast<size_t>(index)];
}

std::string BuildSettings::GetLevelName(int index) const
{
    if (index < 0 || index >= GetLevelCount())
        return std::string();
    const std::string& path = levels[static_cast<size_t>(index)];
    size_t slash = path.rfind('/');
    size_t start = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = path.rfind('.');
    // A dot before start belongs to a folder: "My.Scenes/Intro" keeps the whole "Intro".
    size_t end = dot == std::string::npos || dot < start ? path.size() : dot;
    return path.substr(start, end - start);
}

int BuildSettings::GetLevelIndexByName(const std::string& name) const
{
    for (int i = 0; i < GetLevelCount(); ++i)
    {
        if (StrICmp(GetLevelName(i).c_str(), name.c_str()) == 0)
            return i;
    }
    return -1;
}

template <class TransferFunction> void BuildSettings::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    transfer.Transfer(levels, "levels");
    transfer.Transfer(hasRenderTexture, "hasRenderTexture");
    transfer.Transfer(hasShadows, "hasShadows");
    transfer.Transfer(enableDynamicBatching, "enableDynamicBatching");
    transfer.Transfer(isDebugBuild, "isDebugBuild");
    transfer.Align();
    transfer.Transfer(m_Version, "m_Version");
}

IMPLEMENT_CLASS(BuildSettings)
IMPLEMENT_OBJECT_SERIALIZE(BuildSettings)

BuildSettings& GetBuildSettings()
{
    // Dereferences without a check, so the manager must exist; GetBuildSettingsPtr is the form
    // that can be tested for null.
    return *GetBuildSettingsPtr();
}

BuildSettings* GetBuildSettingsPtr()
{
    return static_cast<BuildSettings*>(GetManagerPtrFromTable(kManagerBuildSettings));
}

std::uint32_t GetNumericVersion(const std::string& version)
{
    if (version.empty())
        return 0;
    const size_t n = version.size();
    auto value = [&version](size_t at) { return static_cast<int>(version[at]) - '0'; };
    auto isDigit = [&version](size_t at) { return version[at] >= '0' && version[at] <= '9'; };

    size_t pos = 0;
    int major = value(pos++);
    // Only the major number may take a second digit, so "10.2" has major 10; minor and fix read
    // one character each.
    if (pos < n && isDigit(pos))
        major = major * 10 + value(pos++);
    int minor = 0;
    int fix = 0;
    if (pos < n && version[pos] == '.' && pos + 1 < n)
    {
        minor = value(pos + 1);
        pos += 2;
        if (pos < n && version[pos] == '.' && pos + 1 < n)
        {
            fix = value(pos + 1);
            pos += 2;
        }
    }
    // A dot with nothing after it is not consumed above; skipping it keeps it from being taken for
    // the release letter.
    while (pos < n && version[pos] == '.')
        ++pos;

    std::uint32_t letterBits = 0x8000;
    int build = 0;
    if (pos < n)
    {
        switch (version[pos++])
        {
        case 'a':
        case 'A':
            letterBits = 0x4000;
            break;
        case 'b':
        case 'B':
            letterBits = 0x6000;
            break;
        case 'd':
        case 'D':
            letterBits = 0x2000;
            break;
        case 'f':
        case 'F':
        case 'r':
        case 'R':
            letterBits = 0x8000;
            break;
        default:
            // An unknown letter sorts below every known one, even d.
            letterBits = 0;
            break;
        }
        for (int i = 0; i < 3 && pos < n; ++i)
            build = build * 10 + value(pos++);
    }

    // One decimal digit per nibble; digits from bad characters are cut to 4 bits.
    auto digit = [](int v) { return static_cast<std::uint32_t>(v % 10) & 0xFu; };
    // "3.5.1f12" becomes 0x03518012: major 03, minor 5, fix 1, letter 8, build 012. The letter
    // sits above the build digits, so "b9" (0x6009) stays below "f1" (0x8001).
    return digit(major / 10) << 28 | digit(major) << 24 | digit(minor) << 20 | digit(fix) << 16 | letterBits |
           digit(build / 100) << 8 | digit(build / 10) << 4 | digit(build);
}
