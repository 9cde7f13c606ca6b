/*
 * Checks how version text packs into a comparable number, and how BuildSettings maps its level
 * list to file names and display names, serialises and loads. The version tests call a free
 * function and need no setup. The fixture tests run against a fresh class registry with one
 * BuildSettings installed as the manager, and Make supplies further objects to read into. File
 * names, level names and the numeric version are derived from the stored fields, so tests that
 * change the levels refresh them before asking.
 */
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/LoadedObjectsScope.h"
#include "Tests/TestSupport/ScopedClassRegistry.h"

#include <gtest/gtest.h>

namespace
{
struct VersionCase
{
    const char* text;
    // Decimal digits are stored as hex digits: two for the major part, one each for minor and
    // patch, one for the letter (d 2, a 4, b 6, f or r 8) and three for the build. So "10.2.3f12"
    // is 10, 2, 3, 8, 012, or 0x10238012. A version without a letter counts as a release, and
    // empty text gives 0.
    std::uint32_t packed;
};

TEST(NumericVersion, PacksEachPartIntoItsDigits)
{
    const VersionCase cases[] = {
        {"1.6.0", 0x01608000u},
        {"3.0.0f5", 0x03008005u},
        {"2.7a1", 0x02704001u},
        {"3", 0x03008000u},
        {"", 0u},
        {"10.2.3f12", 0x10238012u},
        {"19.0", 0x19008000u},
        {"2.6.1b7", 0x02616007u},
        {"3.0.0d2", 0x03002002u},
        {"3.0.0R1", 0x03008001u},
        {"3.0.0x1", 0x03000001u},    // an unknown letter packs as 0
        {"3.0.0f1234", 0x03008123u}, // a fourth build digit is ignored
        {"4f5", 0x04008005u},
        {"1.6.", 0x01608000u},
        {"1.", 0x01008000u},
    };
    for (const VersionCase& c : cases)
        EXPECT_EQ(GetNumericVersion(c.text), c.packed)
            << "\"" << c.text << "\" gave 0x" << std::hex << GetNumericVersion(c.text);
}

TEST(NumericVersion, LaterVersionsPackLarger)
{
    // 2.7a1 packs to 0x02704001 and 2.7 to 0x02708000, so the missing letter has to mean 8 for the
    // release to sort after its alpha. The two-digit major part puts 10.0 (0x10008000) above 9.9.9
    // (0x09998000).
    const char* ascending[] = {"1.5.9f9", "1.6.0d1", "1.6.0a1", "1.6.0a2", "1.6.0b1", "1.6.0f1",
                               "1.6.1",   "2.7a1",   "2.7",     "3.0.0f5", "9.9.9",   "10.0"};
    for (size_t i = 1; i < std::size(ascending); ++i)
        EXPECT_LT(GetNumericVersion(ascending[i - 1]), GetNumericVersion(ascending[i]))
            << ascending[i - 1] << " < " << ascending[i];
    EXPECT_EQ(GetNumericVersion("3.0.0f5"), GetNumericVersion("3.0.0r5")) << "f and r are both releases";
}

TEST(NumericVersion, MalformedTextPacksWithoutReadingPastTheEnd)
{
    ConsoleCapture console;
    const char* texts[] = {".", "..", "a", "1.a.b", "99999", "1.2.3.4.5", "\xff\xfe", "1.6.0f"};
    // Results are ignored here: the loop only exercises the parser on text that ends early or
    // holds no digits.
    for (const char* text : texts)
        GetNumericVersion(text);
    EXPECT_EQ(GetNumericVersion("1.6.0f"), 0x01608000u);
    EXPECT_TRUE(console.Text().empty()) << "malformed versions are not reported";
}

class BuildSettingsTest : public ::testing::Test
{
protected:
    // The engine's classes and the test's own, in a registry of the test's own.
    ScopedClassRegistry m_ClassRegistry;
    // The objects a test leaves go at its end, before the registry goes back.
    LoadedObjectsScope m_Objects;

    void SetUp() override
    {
        // Classes are registered and initialised before the manager table looks up their IDs and
        // before an object is created from one.
        RegisterAllClasses();
        Object::InitializeAllClasses();
        ManagerTable::InitializeClassIDs();
        settings = CreateObjectFromCode<BuildSettings>();
        SetManagerPtrInTable(kManagerBuildSettings, settings);
    }
    // Runs before the fixture's members are destroyed, so the objects are deleted while their
    // classes are still registered.
    void TearDown() override
    {
        DeleteObject(settings);
        for (Object* object : created)
            DeleteObject(object);
    }
    // Makes an object that is not installed as the manager. The fixture keeps it in created and
    // deletes it in TearDown, so tests must not delete it themselves.
    BuildSettings* Make()
    {
        auto* object = static_cast<BuildSettings*>(
            Object::CreateByClassID(ClassID_BuildSettings, 0, nullptr, kCreateObjectDefault));
        created.push_back(object);
        return object;
    }

    BuildSettings* settings = nullptr;
    std::vector<Object*> created;
};

TEST_F(BuildSettingsTest, DefaultsHaveOneUnnamedLevelStoredInMainData)
{
    EXPECT_EQ(&GetBuildSettings(), settings);
    EXPECT_EQ(GetBuildSettings().GetClassID(), 141);
    EXPECT_STREQ(settings->GetName(), "BuildSettings");
    EXPECT_EQ(settings->GetLevelCount(), 1);
    EXPECT_EQ(settings->GetLevelPathName(0), "mainData");
    EXPECT_EQ(settings->GetLevelName(0), "");
    // An index outside the list, negative included, gives an empty name rather than an error.
    EXPECT_EQ(settings->GetLevelPathName(1), "");
    EXPECT_EQ(settings->GetLevelPathName(-1), "");
    EXPECT_EQ(settings->GetNumericVersion(), 0x01608000u);
    EXPECT_TRUE(settings->hasRenderTexture);
    EXPECT_TRUE(settings->enableDynamicBatching);
    EXPECT_EQ(Make()->GetNumericVersion(), 0x01608000u) << "the constructor already knows its version";
}

TEST_F(BuildSettingsTest, LevelsMapToFilesAndNames)
{
    settings->levels = {"Assets/Scenes/Menu.scene", "Assets/Levels/Maze One.scene",
                        "Assets/Levels/Level.03.x"};
    // Needed after each direct change to levels, because the names asked for below are derived
    // from the list.
    settings->UpdateLevelFileNames();
    ASSERT_EQ(settings->GetLevelCount(), 3);
    EXPECT_EQ(settings->GetLevelPathName(0), "mainData");
    // The first level lives in mainData, so the numbered files lag the index by one: index 1 is
    // level0.
    EXPECT_EQ(settings->GetLevelPathName(1), "level0");
    EXPECT_EQ(settings->GetLevelPathName(2), "level1");
    EXPECT_EQ(settings->GetLevelPathName(3), "");
    EXPECT_EQ(settings->GetLevelName(0), "Menu");
    EXPECT_EQ(settings->GetLevelName(1), "Maze One");
    EXPECT_EQ(settings->GetLevelName(2), "Level.03");
    EXPECT_EQ(settings->GetLevelName(3), "");
    // The lookup ignores case but needs the whole name, so "Level" does not match "Level.03".
    EXPECT_EQ(settings->GetLevelIndexByName("MAZE ONE"), 1);
    EXPECT_EQ(settings->GetLevelIndexByName("level.03"), 2);
    EXPECT_EQ(settings->GetLevelIndexByName("Level"), -1);
    EXPECT_EQ(settings->GetLevelIndexByName(""), -1);
}

TEST_F(BuildSettingsTest, LevelNamesCutTheFolderAndTheExtension)
{
    struct Case
    {
        const char* path;
        const char* name;
    };
    // Only the last dot after the last slash starts an extension: the dot in "dir.v2/Level"
    // belongs to the folder, and ".hidden" is all extension, which leaves an empty name.
    const Case cases[] = {
        {"Scenes/Level.03.x", "Level.03"},
        {"Level", "Level"},
        {"dir.v2/Level", "Level"},
        {"a/b/", ""},
        {".hidden", ""},
        {"/abs/x.y", "x"},
        {"", ""},
        {"no/ext.", "ext"},
    };
    for (const Case& c : cases)
    {
        settings->levels = {c.path};
        settings->UpdateLevelFileNames();
        EXPECT_EQ(settings->GetLevelName(0), c.name) << c.path;
    }
}

TEST_F(BuildSettingsTest, RoundTripsThroughBytesInItsLayout)
{
    settings->levels = {"Menu", "Levels/L1.scene"};
    settings->hasRenderTexture = false;
    settings->hasShadows = true;
    settings->enableDynamicBatching = false;
    settings->isDebugBuild = true;
    settings->m_Version = "3.0.0f5";

    Bytes bytes = WriteObjectBytes(*settings);
    // The level count, then the length of "Menu". Strings are padded to a multiple of 4 bytes:
    // "Menu" needs none, the 15 characters of the second path need one zero, and so do the 7 of
    // the version. The four bools fill one word, for 48 bytes in total.
    Bytes expected = Ints({2, 4});
    for (char c : std::string("Menu"))
        expected.push_back(static_cast<std::uint8_t>(c));
    AppendInt(expected, 15);
    for (char c : std::string("Levels/L1.scene"))
        expected.push_back(static_cast<std::uint8_t>(c));
    expected.push_back(0);
    expected.insert(expected.end(), {0, 1, 0, 1});
    AppendInt(expected, 7);
    for (char c : std::string("3.0.0f5"))
        expected.push_back(static_cast<std::uint8_t>(c));
    expected.push_back(0);
    EXPECT_EQ(bytes, expected);

    BuildSettings* read = Make();
    ByteStream stream(bytes);
    // Starts out true so that the check below proves the read cleared it.
    bool error = true;
    EXPECT_EQ(stream.ReadObject(*read, 0, &error), static_cast<int>(bytes.size()));
    EXPECT_FALSE(error);
    read->Awaken(kAwakenLoadedFromFile);
    EXPECT_EQ(read->levels, settings->levels);
    EXPECT_FALSE(read->hasRenderTexture);
    EXPECT_TRUE(read->hasShadows);
    EXPECT_FALSE(read->enableDynamicBatching);
    EXPECT_TRUE(read->isDebugBuild);
    EXPECT_EQ(read->m_Version, "3.0.0f5");
    // The stream holds only the version text, so this number and the level file names must have
    // been rebuilt while loading.
    EXPECT_EQ(read->GetNumericVersion(), 0x03008005u);
    EXPECT_EQ(read->GetLevelPathName(1), "level0");
    EXPECT_EQ(WriteObjectBytes(*read), bytes);
}

TEST_F(BuildSettingsTest, TypeTreeNamesTheFieldsWithLayoutVersion2)
{
    TypeTree tree;
    GenerateTypeTree(*settings, tree, 0);
    EXPECT_EQ(tree.m_Type, "BuildSettings");
    EXPECT_EQ(tree.m_Version, 2);
    std::vector<std::string> names;
    for (const TypeTree& child : tree.m_Children)
        names.push_back(child.m_Type + " " + child.m_Name);
    // The order matches the byte order in the round-trip test, so adding or moving a serialised
    // field affects both tests.
    EXPECT_EQ(names, (std::vector<std::string>{"vector levels", "bool hasRenderTexture", "bool hasShadows",
                                               "bool enableDynamicBatching", "bool isDebugBuild",
                                               "string m_Version"}));
}

TEST_F(BuildSettingsTest, CutBytesReadSafelyAndStillGiveALevelZero)
{
    settings->levels = {"Menu", "Levels/L1.scene"};
    Bytes bytes = WriteObjectBytes(*settings);
    // Every cut inside the data; the version "1.6.0" is followed by 3 bytes of padding.
    const size_t dataEnd = bytes.size() - 3;
    // The data is 48 bytes long here too, so the cuts run from 0 to 44 and each loses at least the
    // last character of the version. Cuts inside the padding are left out because they lose no
    // data.
    for (size_t cut = 0; cut < dataEnd; ++cut)
    {
        Bytes partial(bytes.begin(), bytes.begin() + static_cast<long>(cut));
        BuildSettings* read = Make();
        ConsoleCapture quiet;
        ByteStream stream(partial);
        bool error = false;
        stream.ReadObject(*read, 0, &error);
        EXPECT_TRUE(error) << "cut at " << cut;
        // Awaken has to cope with whatever a failed read left behind, including an empty level
        // list, and still provide level 0.
        read->Awaken(kAwakenLoadedFromFile);
        EXPECT_GE(read->GetLevelCount(), 1);
        EXPECT_EQ(read->GetLevelPathName(0), "mainData");
    }
}
} // namespace
