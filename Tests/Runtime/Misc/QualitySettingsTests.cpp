/*
 * Checks how the quality settings object fills its levels, clamps them, stores them as bytes and
 * pushes the current level to the graphics services. Objects made in a test go into a list that
 * TearDown deletes, while preferences go to a file store in a temporary folder. Calls to the
 * texture services land in one global list, which a test empties just before the step it measures.
 * Reading, CheckConsistency and Awaken are separate steps here: reading keeps an out-of-range
 * index, and the later steps are where the tests expect clamping.
 */
#include "PlatformDependent/PreferenceStore/PreferenceFileStore.h"
#include "PlatformDependent/iPhonePlayer/PlayerPlatformServices.h"
#include "PlatformDependent/iPhonePlayer/PlayerPrefs.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/GfxDevice/GraphicsServices.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Utilities/ServiceSlot.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"
#include "Tests/TestSupport/LoadedObjectsScope.h"
#include "Tests/TestSupport/ScopedClassRegistry.h"
#include "Tests/TestSupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace
{
// Shared by the whole process, so SetUp empties it for each test. The order of entries is part of
// what the tests check.
std::vector<std::pair<const char*, int>> gTextureCalls;

class RecordingTextures : public GraphicsServices
{
public:
    void SetAnisotropicFiltering(int mode) override { gTextureCalls.emplace_back("anisotropic", mode); }
    void SetMasterTextureLimit(int limit) override { gTextureCalls.emplace_back("limit", limit); }
};

class QualitySettingsTest : public ::testing::Test
{
protected:
    // The engine code under test reaches the real platform layer.
    ScopedService<PlatformServices> m_Platform{&GetPlayerPlatformServices()};
    // Installed by address in SetUp, so TearDown has to clear the slot before this member is
    // destroyed.
    RecordingTextures textures;
    // The engine's classes and the test's own, in a registry of the test's own.
    ScopedClassRegistry m_ClassRegistry;
    // The objects a test leaves go at its end, before the registry goes back.
    LoadedObjectsScope m_Objects;

    void SetUp() override
    {
        // Classes are registered before they are initialized, and both come before Make(), which
        // creates its object by class ID.
        RegisterAllClasses();
        Object::InitializeAllClasses();
        ManagerTable::InitializeClassIDs();
        store = std::make_unique<PreferenceFileStore>(folder / "Preferences.txt");
        SetPreferenceStore(store.get());
        gTextureCalls.clear();
        ServiceSlot<GraphicsServices>::Install(&textures);
    }
    void TearDown() override
    {
        // Objects go first, while the graphics services and preference store are still installed.
        // The slots are then cleared because the fixture members they point to die right after
        // TearDown.
        for (Object* object : created)
            DeleteObject(object);
        ServiceSlot<GraphicsServices>::Install(nullptr);
        SetPreferenceStore(nullptr);
    }
    // Made as the loader makes an object: constructed, nothing applied.
    QualitySettings* Make()
    {
        auto* object = static_cast<QualitySettings*>(
            Object::CreateByClassID(ClassID_QualitySettings, 0, nullptr, kCreateObjectDefault));
        // Ownership stays with the fixture: a caller must not delete the object, or TearDown would
        // delete it a second time.
        created.push_back(object);
        return object;
    }
    // A settings object read from bytes whose current level is `current`.
    QualitySettings* Loaded(int current)
    {
        // The index travels through bytes, so the returned object has been read but not awakened.
        // Its level has therefore not been replaced by a stored preference yet, which lets a test
        // watch Awaken do that.
        QualitySettings* source = Make();
        source->SetCurrentIndex(current);
        Bytes bytes = WriteObjectBytes(*source);
        QualitySettings* read = Make();
        ByteStream stream(bytes);
        stream.ReadObject(*read);
        return read;
    }

    TemporaryFolder folder;
    std::unique_ptr<PreferenceFileStore> store;
    std::vector<Object*> created;
};

TEST_F(QualitySettingsTest, DefaultLevels)
{
    struct Row
    {
        const char* name;
        int pixelLights, shadows, shadowResolution, cascades;
        float distance;
        int blendWeights, textureQuality, anisotropic, antiAliasing;
        bool softParticles, softVegetation;
    };
    // Rows stand in level order, because the loop uses one index for both the row and GetLevel. A
    // level added to kLevelCount needs a row here, or rows[i] runs past the end.
    const Row rows[] = {
        {"Fastest", 0, 0, 0, 1, 30, 1, 1, 0, 0, false, false},
        {"Fast", 0, 0, 0, 1, 30, 2, 0, 0, 0, false, false},
        {"Simple", 1, 1, 0, 1, 30, 2, 0, 1, 0, false, false},
        {"Good", 2, 2, 1, 2, 100, 2, 0, 1, 0, false, true},
        {"Beautiful", 3, 2, 2, 2, 150, 4, 0, 2, 2, true, true},
        {"Fantastic", 4, 2, 2, 4, 300, 4, 0, 2, 2, true, true},
    };
    QualitySettings* quality = CreateObjectFromCode<QualitySettings>();
    created.push_back(quality);
    EXPECT_EQ(quality->GetCurrentIndex(), QualitySettings::kGood);
    // Index 3 is "Good" in the table above, the same level the current index starts at.
    EXPECT_EQ(quality->m_DefaultStandaloneQuality, 3);
    EXPECT_EQ(quality->m_DefaultWebPlayerQuality, 3);
    for (int i = 0; i < QualitySettings::kLevelCount; ++i)
    {
        const Row& r = rows[i];
        const QualitySetting& level = quality->GetLevel(i);
        SCOPED_TRACE(r.name);
        EXPECT_STREQ(QualitySettings::GetLevelName(i), r.name);
        EXPECT_EQ(level.pixelLightCount, r.pixelLights);
        EXPECT_EQ(level.shadows, r.shadows);
        EXPECT_EQ(level.shadowResolution, r.shadowResolution);
        EXPECT_EQ(level.shadowCascades, r.cascades);
        // Exact comparison works for these floats because 30, 100, 150 and 300 have exact binary
        // values.
        EXPECT_EQ(level.shadowDistance, r.distance);
        EXPECT_EQ(level.blendWeights, r.blendWeights);
        EXPECT_EQ(level.textureQuality, r.textureQuality);
        EXPECT_EQ(level.anisotropicTextures, r.anisotropic);
        EXPECT_EQ(level.antiAliasing, r.antiAliasing);
        EXPECT_EQ(level.softParticles, r.softParticles);
        EXPECT_EQ(level.softVegetation, r.softVegetation);
        EXPECT_FALSE(level.syncToVBL);
    }
}

TEST_F(QualitySettingsTest, StoredQualityIsClampedAndApplied)
{
    struct Case
    {
        bool stored;
        int preference;
        int loaded;
        int expected;
    };
    // With six levels the valid range is 0 to 5, so a stored 9 becomes 5 and -2 becomes 0. In the
    // third row the stored 4 wins over the loaded 0.
    const Case cases[] = {
        {true, 9, 3, 5},
        {true, -2, 3, 0},
        {true, 4, 0, 4},
        {false, 0, 1, 1}, // without the preference the loaded level stays
    };
    for (const Case& c : cases)
    {
        // Without this the 4 stored by the third row would still be there for the fourth, which
        // needs the preference to be absent.
        store->DeleteAll();
        if (c.stored)
            PlayerPrefs::SetInt("QueltGraphicsQuality", c.preference);
        QualitySettings* quality = Loaded(c.loaded);
        // Drops whatever making and reading the objects may have recorded, so the two calls
        // counted below come from Awaken alone.
        gTextureCalls.clear();
        quality->Awaken(kAwakenLoadedFromFile);
        EXPECT_EQ(quality->GetCurrentIndex(), c.expected) << "preference " << c.preference;
        const QualitySetting& level = quality->GetLevel(c.expected);
        // Stops the test here on a wrong count, since the next lines index the list.
        ASSERT_EQ(gTextureCalls.size(), 2u);
        EXPECT_EQ(gTextureCalls[0], std::make_pair("anisotropic", level.anisotropicTextures));
        EXPECT_EQ(gTextureCalls[1], std::make_pair("limit", level.textureQuality));
    }
}

TEST_F(QualitySettingsTest, LevelsAreClampedByTheCheck)
{
    struct Case
    {
        const char* field;
        int in;
        int out;
    };
    // Cascades and blend weights are not merely limited to a range: they drop to the nearest
    // allowed value below, so 3 becomes 2 and 9 becomes 4. Cascades of 0 or -5 rise to 1.
    // Anti-aliasing passes through unchanged, even when negative, and a pixel light count of 40 is
    // kept.
    const Case cases[] = {
        {"shadowCascades", 3, 2},      {"shadowCascades", 0, 1}, {"shadowCascades", -5, 1},
        {"shadowCascades", 9, 4},      {"shadowCascades", 4, 4}, {"blendWeights", 7, 4},
        {"blendWeights", 3, 2},        {"blendWeights", 2, 2},   {"pixelLightCount", -1, 0},
        {"pixelLightCount", 40, 40},   {"shadows", 3, 2},        {"shadows", -1, 0},
        {"shadowResolution", 5, 2},    {"textureQuality", 4, 3}, {"textureQuality", -1, 0},
        {"anisotropicTextures", 7, 3}, {"antiAliasing", 7, 7},   {"antiAliasing", -3, -3},
    };
    for (const Case& c : cases)
    {
        QualitySetting level;
        // The member pointer lets one loop body set and read back whichever field the row names. A
        // new field name in the table needs its own branch, because the final else takes any other
        // name as antiAliasing.
        int QualitySetting::*member = nullptr;
        const std::string field = c.field;
        if (field == "shadowCascades")
            member = &QualitySetting::shadowCascades;
        else if (field == "blendWeights")
            member = &QualitySetting::blendWeights;
        else if (field == "pixelLightCount")
            member = &QualitySetting::pixelLightCount;
        else if (field == "shadows")
            member = &QualitySetting::shadows;
        else if (field == "shadowResolution")
            member = &QualitySetting::shadowResolution;
        else if (field == "textureQuality")
            member = &QualitySetting::textureQuality;
        else if (field == "anisotropicTextures")
            member = &QualitySetting::anisotropicTextures;
        else
            member = &QualitySetting::antiAliasing;
        level.*member = c.in;
        level.CheckConsistency();
        EXPECT_EQ(level.*member, c.out) << c.field << " " << c.in;
    }

    // NaN compares false with everything, so a clamp that only asked whether the value is below
    // zero would let it through. It has to come out as 0, and a NaN left in place would also fail
    // the equality below.
    const float distances[][2] = {
        {-1.0f, 0.0f}, {0.0f, 0.0f}, {250.0f, 250.0f}, {std::numeric_limits<float>::quiet_NaN(), 0.0f}};
    for (const auto& d : distances)
    {
        QualitySetting level;
        level.shadowDistance = d[0];
        level.CheckConsistency();
        EXPECT_EQ(level.shadowDistance, d[1]) << d[0];
    }
}

TEST_F(QualitySettingsTest, CheckClampsEveryLevelAndTheCurrentIndex)
{
    QualitySettings* quality = Make();
    // Puts an invalid cascade count in every level, not just the current one, to show that the
    // check walks them all.
    for (int i = 0; i < QualitySettings::kLevelCount; ++i)
        quality->GetLevel(i).shadowCascades = 3;
    Bytes bytes = WriteObjectBytes(*quality);
    std::int32_t current = 9;
    // Two 4-byte indices come before this one, hence offset 8. Patching the bytes brings in 9
    // without going through SetCurrentIndex.
    std::memcpy(bytes.data() + 8, &current, 4); // "m_EditorQuality"
    QualitySettings* read = Make();
    ByteStream stream(bytes);
    stream.ReadObject(*read);
    EXPECT_EQ(read->GetCurrentIndex(), 9);
    // Compares addresses: GetCurrent must return the level 5 object itself while the stored index
    // is still 9.
    EXPECT_EQ(&read->GetCurrent(), &read->GetLevel(5)) << "an unchecked index reads the nearest level";
    read->CheckConsistency();
    EXPECT_EQ(read->GetCurrentIndex(), 5);
    for (int i = 0; i < QualitySettings::kLevelCount; ++i)
        EXPECT_EQ(read->GetLevel(i).shadowCascades, 2) << i;
}

TEST_F(QualitySettingsTest, RoundTripsThroughBytes)
{
    QualitySettings* quality = Make();
    quality->m_DefaultStandaloneQuality = 1;
    quality->m_DefaultWebPlayerQuality = 2;
    quality->SetCurrentIndex(4);
    // Editing level 1 rather than the first one makes the byte offsets below depend on the size of
    // a whole level.
    QualitySetting& fast = quality->GetLevel(QualitySettings::kFast);
    fast.pixelLightCount = 6;
    fast.shadowDistance = 12.5f;
    fast.antiAliasing = 8;
    fast.syncToVBL = true;
    fast.softParticles = true;

    Bytes bytes = WriteObjectBytes(*quality);
    // Three indices, then six levels of nine 4-byte fields and three flags padded to 4.
    EXPECT_EQ(bytes.size(), 12u + 6 * 40);
    // Skips the 12 bytes of indices and the 40 of "Fastest", so "Fast" starts at byte 52. Its nine
    // 4-byte fields fill 0 to 35, the flags sit at 36 to 38, and 39 is padding.
    const std::uint8_t* fastBytes = bytes.data() + 12 + 40;
    EXPECT_EQ(fastBytes[36], 1) << "softParticles";
    EXPECT_EQ(fastBytes[37], 0) << "softVegetation";
    EXPECT_EQ(fastBytes[38], 1) << "syncToVBL is the last flag";

    QualitySettings* read = Make();
    ByteStream stream(bytes);
    // Starts as true so that the check below proves ReadObject wrote false into it.
    bool error = true;
    // The result is the number of bytes consumed, so equality with the size means nothing was left
    // unread.
    EXPECT_EQ(stream.ReadObject(*read, 0, &error), static_cast<int>(bytes.size()));
    EXPECT_FALSE(error);
    EXPECT_EQ(read->GetCurrentIndex(), 4);
    EXPECT_EQ(read->m_DefaultStandaloneQuality, 1);
    EXPECT_EQ(read->GetLevel(1).pixelLightCount, 6);
    EXPECT_EQ(read->GetLevel(1).shadowDistance, 12.5f);
    EXPECT_TRUE(read->GetLevel(1).syncToVBL);
    // Writing again and comparing all bytes also covers the serialized fields that have no check
    // of their own above.
    EXPECT_EQ(WriteObjectBytes(*read), bytes);
}

TEST_F(QualitySettingsTest, TypeTreeNamesTheLevelsWithTheirFlags)
{
    TypeTree tree;
    GenerateTypeTree(*Make(), tree, 0);
    EXPECT_EQ(tree.m_Version, 2);
    std::vector<std::string> names;
    for (const TypeTree& child : tree.m_Children)
    {
        names.push_back(child.m_Name);
        EXPECT_EQ(child.m_MetaFlag & 0x800, 0x800u) << child.m_Name;
    }
    // This order is also the byte order of the object, which the offsets in the tests above rely
    // on: three indices, then the levels from lowest to highest.
    EXPECT_EQ(names, (std::vector<std::string>{"m_DefaultStandaloneQuality", "m_DefaultWebPlayerQuality",
                                               "m_EditorQuality", "Fastest", "Fast", "Simple", "Good",
                                               "Beautiful", "Fantastic"}));
    const TypeTree* good = FindTypeTreeNodeByPath(tree, "Good");
    ASSERT_NE(good, nullptr);
    EXPECT_EQ(good->m_Type, "QualitySetting");
    EXPECT_EQ(FindTypeTreeNodeByPath(tree, "Good.softVegetation")->m_MetaFlag & 0x801, 0x801u);
    // The flags of a level differ here: softVegetation carries bit 0x1 and syncToVBL must not.
    EXPECT_EQ(FindTypeTreeNodeByPath(tree, "Good.syncToVBL")->m_MetaFlag & 0x1, 0u);
    EXPECT_EQ(FindTypeTreeNodeByPath(tree, "Good.shadowDistance")->m_Type, "float");
}
} // namespace
