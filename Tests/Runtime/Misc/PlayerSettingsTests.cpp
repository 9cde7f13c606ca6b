/*
 * Checks how player settings start out, serialize and repair themselves. Each test gets a fresh
 * fixture that registers the classes, sets a known current directory and builds settings through
 * the class factory. The settings are then written to bytes and read into a second object,
 * described as a type tree, or passed through awake and the consistency check. The directory set
 * in the fixture matters to the results, because the default product name is taken from its last
 * component.
 */
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"
#include "Tests/TestSupport/LoadedObjectsScope.h"
#include "Tests/TestSupport/ScopedClassRegistry.h"

#include <gtest/gtest.h>

namespace
{
// The scoped members are constructed before SetUp runs, so the classes it registers go into the
// test's own registry.
class PlayerSettingsTest : public ::testing::Test
{
protected:
    // The engine's classes and the test's own, in a registry of the test's own.
    ScopedClassRegistry m_ClassRegistry;
    // The objects a test leaves go at its end, before the registry goes back.
    LoadedObjectsScope m_Objects;

    void SetUp() override
    {
        // The last component, "Data", becomes the default product name that several tests expect,
        // so changing this path changes their expected values.
        SetCurrentDirectory("/games/TiltMaze/Data");
        RegisterAllClasses();
        Object::InitializeAllClasses();
        ManagerTable::InitializeClassIDs();
    }
    // Runs before the fixture's members are destroyed, so the objects are deleted while their
    // classes are still registered.
    void TearDown() override
    {
        for (Object* object : created)
            DeleteObject(object);
        SetCurrentDirectory("");
    }
    // Creates settings by class ID, as a loader would, instead of calling a constructor. The cast
    // relies on the factory returning the class registered for that ID. Each result is recorded
    // for deletion in TearDown.
    PlayerSettings* Make()
    {
        auto* object = static_cast<PlayerSettings*>(
            Object::CreateByClassID(ClassID_PlayerSettings, 0, nullptr, kCreateObjectDefault));
        created.push_back(object);
        return object;
    }

    // Objects from Make, deleted in TearDown. A test must not delete one of these itself, or it
    // would be deleted twice.
    std::vector<Object*> created;
};

TEST_F(PlayerSettingsTest, FreshSettingsHaveTheDefaults)
{
    PlayerSettings* settings = Make();
    // Puts the object in its manager slot, which is where GetPlayerSettings finds it.
    SetManagerPtrInTable(kManagerPlayerSettings, settings);
    EXPECT_EQ(&GetPlayerSettings(), settings);
    EXPECT_EQ(settings->defaultScreenOrientation, 0);
    EXPECT_EQ(settings->targetDevice, 2);
    EXPECT_EQ(settings->companyName, "YourCompanyName");
    EXPECT_EQ(settings->productName, "Data") << "the current directory's last component";
    EXPECT_EQ(settings->defaultScreenWidth, 1024);
    EXPECT_EQ(settings->defaultScreenHeight, 768);
    EXPECT_EQ(settings->GetRenderingPath(), 1);
    EXPECT_FALSE(settings->GetRunInBackground());
    EXPECT_TRUE(settings->GetAbsoluteURL().empty());
    EXPECT_TRUE(settings->GetSrcValue().empty());

    // Written and read back into settings that hold other values: the
    // defaults are what the bytes carry.
    Bytes bytes = WriteObjectBytes(*settings);
    PlayerSettings* read = Make();
    read->queltForwardCompatibleVersion = 0;
    for (bool& ratio : read->m_SupportedAspectRatios.supported)
        ratio = false;
    ByteStream stream(bytes);
    // The return value is compared with the full size, so a reader that stops early or runs past
    // the end fails even when the fields look right.
    EXPECT_EQ(stream.ReadObject(*read), static_cast<int>(bytes.size()));
    EXPECT_EQ(read->queltForwardCompatibleVersion, 30);
    for (int i = 0; i < AspectRatios::kRatioCount; ++i)
        EXPECT_TRUE(read->m_SupportedAspectRatios.supported[i]) << "ratio " << i;
}

TEST_F(PlayerSettingsTest, EveryFieldRoundTripsThroughBytes)
{
    // Almost every value set here differs from the default, so a field that is skipped on writing
    // or reading shows up as a difference.
    PlayerSettings* settings = Make();
    settings->defaultScreenOrientation = 3;
    settings->targetDevice = 1;
    settings->targetPlatform = 9;
    settings->targetResolution = 2;
    settings->overrideIPodMusic = true;
    settings->companyName = "Marble Works";
    settings->productName = "Tilt Maze";
    settings->defaultScreenWidth = 960;
    settings->defaultScreenHeight = 640;
    settings->defaultScreenWidthWeb = 480;
    settings->defaultScreenHeightWeb = 320;
    settings->m_RenderingPath = 0;
    settings->displayResolutionDialog = 0;
    settings->defaultIsFullScreen = true;
    settings->useAlphaInDashboard = true;
    settings->runInBackground = true;
    settings->captureSingleScreen = true;
    settings->m_SupportedAspectRatios.supported[AspectRatios::k5by4] = false;
    settings->m_SupportedAspectRatios.supported[AspectRatios::kOthers] = false;
    settings->firstStreamedLevelWithResources = 4;
    settings->queltRebuildLibraryVersion = 7;
    settings->queltForwardCompatibleVersion = 31;
    settings->queltStandardAssetsVersion = 5;

    Bytes bytes = WriteObjectBytes(*settings);
    // 4 ints, 1 bool + 3 padding, 2 strings (4 + 12, 4 + 12), 6 ints, 4 bools,
    // 5 ratio bools + 3 padding, 4 ints.
    EXPECT_EQ(bytes.size(), 16u + 4 + 32 + 24 + 4 + 8 + 16);
    // The ratio bools start at offset 80: 20 for the ints and padded bool, 32 for the strings, 24
    // for the ints and 4 for the bools. "5:4" is therefore byte 81 and "Others" byte 84.
    EXPECT_EQ(bytes[20 + 32 + 24 + 4 + 1], 0) << "\"5:4\" is the second ratio written";
    EXPECT_EQ(bytes[20 + 32 + 24 + 4 + 4], 0) << "\"Others\" is the last ratio written";

    PlayerSettings* read = Make();
    ByteStream stream(bytes);
    // Starts as true so that the later check proves ReadObject cleared it.
    bool error = true;
    EXPECT_EQ(stream.ReadObject(*read, 0, &error), static_cast<int>(bytes.size()));
    EXPECT_FALSE(error);
    // Writing the copy again compares every serialized field at once, including those not checked
    // by name below.
    EXPECT_EQ(WriteObjectBytes(*read), bytes);
    EXPECT_EQ(read->companyName, "Marble Works");
    EXPECT_EQ(read->productName, "Tilt Maze");
    EXPECT_EQ(read->defaultScreenOrientation, 3);
    EXPECT_TRUE(read->overrideIPodMusic);
    EXPECT_TRUE(read->GetRunInBackground());
    EXPECT_FALSE(read->m_SupportedAspectRatios.supported[AspectRatios::k5by4]);
    EXPECT_TRUE(read->m_SupportedAspectRatios.supported[AspectRatios::k16by9]);
    EXPECT_EQ(read->queltStandardAssetsVersion, 5);
}

// The serialized names are part of the data format and can differ from the C++ ones:
// overrideIPodMusic is found as "Override IPod Music". Renaming a node would break the lookup by
// path.
TEST_F(PlayerSettingsTest, TypeTreeKeepsTheDataNamesAndFlags)
{
    TypeTree tree;
    GenerateTypeTree(*Make(), tree, 0);
    EXPECT_EQ(tree.m_Version, 2);
    const TypeTree* music = FindTypeTreeNodeByPath(tree, "Override IPod Music");
    ASSERT_NE(music, nullptr);
    EXPECT_EQ(music->m_Type, "bool");
    const TypeTree* ratios = FindTypeTreeNodeByPath(tree, "m_SupportedAspectRatios");
    ASSERT_NE(ratios, nullptr);
    EXPECT_EQ(ratios->m_Type, "AspectRatios");
    std::vector<std::string> names;
    for (const TypeTree& child : ratios->m_Children)
        names.push_back(child.m_Name);
    // The order counts as well as the names, since it is the order of the ratio bytes: "5:4"
    // second and "Others" last.
    EXPECT_EQ(names, (std::vector<std::string>{"4:3", "5:4", "16:10", "16:9", "Others"}));
    for (const char* field :
         {"queltRebuildLibraryVersion", "queltForwardCompatibleVersion", "queltStandardAssetsVersion"})
    {
        const TypeTree* node = FindTypeTreeNodeByPath(tree, field);
        ASSERT_NE(node, nullptr) << field;
        // Bit 0x1 must be set on these three version fields, while the ordinary companyName below
        // must have it clear.
        EXPECT_EQ(node->m_MetaFlag & 0x1, 0x1u) << field;
    }
    EXPECT_EQ(FindTypeTreeNodeByPath(tree, "companyName")->m_MetaFlag & 0x1, 0u);
}

// An empty company gets the default name. A product that is empty or exactly "QueltPlayer" gets
// the directory's name, so "QueltPlayer" becomes "Data". The match is case-sensitive:
// "queltplayer" stays.
TEST_F(PlayerSettingsTest, NamesAreRepairedOnAwakeAndCheck)
{
    struct Case
    {
        const char* company;
        const char* product;
        const char* expectedCompany;
        const char* expectedProduct;
    };
    const Case cases[] = {
        {"", "", "YourCompanyName", "Data"},
        {"Acme", "QueltPlayer", "Acme", "Data"},
        {"Acme", "queltplayer", "Acme", "queltplayer"},
        {"Acme", "Maze", "Acme", "Maze"},
    };
    for (const Case& c : cases)
    {
        // Both entry points must give the same repair, so each one gets its own fresh object
        // holding the unrepaired names.
        for (int viaCheck = 0; viaCheck < 2; ++viaCheck)
        {
            PlayerSettings* settings = Make();
            settings->companyName = c.company;
            settings->productName = c.product;
            if (viaCheck)
                settings->CheckConsistency();
            else
                settings->Awaken(kAwakenLoadedFromFile);
            EXPECT_EQ(settings->companyName, c.expectedCompany) << c.company << " / " << c.product;
            EXPECT_EQ(settings->productName, c.expectedProduct) << c.company << " / " << c.product;
        }
    }
}

// The check limits the path to 0 through 2: 5 becomes 2, -1 becomes 0, and values in range stay.
// Awake runs first on the same object, because after the check the loaded value would be gone.
TEST_F(PlayerSettingsTest, RenderingPathIsClampedOnlyByTheCheck)
{
    const int cases[][2] = {{5, 2}, {-1, 0}, {0, 0}, {2, 2}, {1, 1}};
    for (const auto& c : cases)
    {
        PlayerSettings* settings = Make();
        settings->m_RenderingPath = c[0];
        settings->Awaken(kAwakenLoadedFromFile);
        EXPECT_EQ(settings->GetRenderingPath(), c[0]) << "awake leaves it as loaded";
        settings->CheckConsistency();
        EXPECT_EQ(settings->GetRenderingPath(), c[1]) << c[0];
    }
}
} // namespace
