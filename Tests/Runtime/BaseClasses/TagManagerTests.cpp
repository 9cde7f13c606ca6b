/*
 * Checks the global tag and layer tables through the free functions that register and look up
 * names, and the manager object that reads and writes those tables as bytes. The tables outlive a
 * single test, so the fixture resets them to the built-in names before and after each one and
 * installs a fresh manager. Expected saves are built by hand and either compared with what the
 * manager writes or fed to it through Read, after which the lookups show the effect.
 */
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/BaseClasses/TagManager.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/ScopedClassRegistry.h"

#include <gtest/gtest.h>

namespace
{
// A saved tag manager: the tag list, then the 32 layer names.
Bytes SavedTagManager(const std::vector<std::string>& tags, const std::map<int, std::string>& layers)
{
    // A string is a 32-bit length, the characters, then zeros up to a multiple of four: "Enemy"
    // takes 4 + 5 + 3 = 12 bytes, an empty string just its length. Padding is measured on the
    // whole buffer, which works because whatever precedes a string already ends on a multiple of
    // four.
    Bytes bytes;
    auto appendString = [&bytes](const std::string& s)
    {
        AppendInt(bytes, static_cast<std::int32_t>(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
        while (bytes.size() % 4 != 0)
            bytes.push_back(0);
    };
    AppendInt(bytes, static_cast<std::int32_t>(tags.size()));
    for (const std::string& tag : tags)
        appendString(tag);
    // No count precedes the layers, so a name must be written for each index; one missing from the
    // map becomes an empty string.
    for (int i = 0; i < kLayerCount; ++i)
    {
        auto it = layers.find(i);
        appendString(it != layers.end() ? it->second : std::string());
    }
    return bytes;
}

// Kept at namespace scope because the log callback is a plain function without a user pointer.
std::vector<LogType> gLogTypes;
void RecordLogType(const char*, const char*, LogType type)
{
    gLogTypes.push_back(type);
}

class TagManagerTest : public ::testing::Test
{
protected:
    // The classes of this test and the engine's, in a registry of its own.
    ScopedClassRegistry m_ClassRegistry;

    void SetUp() override
    {
        // Classes are registered and initialised first, since creating the manager from its type
        // further down relies on them.
        RegisterAllClasses();
        Object::InitializeAllClasses();
        ManagerTable::InitializeClassIDs();
        TagManager::RegisterDefaultTagsAndLayers();
        gLogTypes.clear();
        manager = CreateObjectFromCode<TagManager>();
        SetManagerPtrInTable(kManagerTagManager, manager);
    }
    void TearDown() override
    {
        // The callback goes first, so messages logged during the rest of the teardown are not
        // recorded.
        SetLogCallback(nullptr, false);
        DeleteObject(manager);
        // Tests register tags and layers of their own.
        TagManager::RegisterDefaultTagsAndLayers();
    }

    // Reads bytes into the manager; false on a read error.
    bool Read(const Bytes& bytes)
    {
        ByteStream stream(bytes);
        // Starts as true, so a ReadObject that leaves it untouched counts as a failure. Comparing
        // the end with the size also rejects a read that stops early.
        bool error = true;
        int end = stream.ReadObject(*manager, 0, &error);
        return !error && end == static_cast<int>(bytes.size());
    }

    TagManager* manager = nullptr;
};

TEST_F(TagManagerTest, BuiltInTagsAndLayers)
{
    // 4 and 8 have no name, 20000 is not registered yet and -1 is no tag: these give an empty name
    // instead of failing. The reverse lookup is skipped for them because one empty name cannot
    // lead back to several numbers.
    const std::pair<int, const char*> tags[] = {
        {0, "Untagged"}, {1, "Respawn"},        {2, "Finish"}, {3, "EditorOnly"}, {4, ""}, {5, "MainCamera"},
        {6, "Player"},   {7, "GameController"}, {8, ""},       {20000, ""},       {-1, ""}};
    for (const auto& [number, name] : tags)
    {
        EXPECT_EQ(TagToString(number), name) << number;
        if (name[0] != 0)
        {
            EXPECT_EQ(StringToTag(name), number) << name;
        }
    }
    EXPECT_EQ(StringToTag("Enemy"), -1);

    const std::pair<int, const char*> layers[] = {{0, "Default"},
                                                  {1, "TransparentFX"},
                                                  {2, "Ignore Raycast"},
                                                  {3, ""},
                                                  {4, "Water"},
                                                  {5, ""},
                                                  {8, ""},
                                                  {31, ""},
                                                  {32, ""},
                                                  {-1, ""}};
    for (const auto& [index, name] : layers)
        EXPECT_EQ(LayerToString(index), name) << index;
    EXPECT_EQ(StringToLayer("Water"), 4);
    EXPECT_EQ(StringToLayer("Ball"), -1);
    EXPECT_EQ(&GetTagManager(), manager);
}

TEST_F(TagManagerTest, DuplicatesAreLoggedAndTheFirstRegistrationStays)
{
    SetLogCallback(&RecordLogType, true);
    ConsoleCapture console;
    // The two directions are kept apart, and in each the first entry wins. "Player" still leads to
    // 6, but 20000 had no name and so takes it; below, 6 stays "Player" while the new name "Hero"
    // leads to 6.
    RegisterTag(20000, "Player");
    EXPECT_TRUE(console.Contains("Default GameObject Tag: Player already registered")) << console.Text();
    EXPECT_EQ(StringToTag("Player"), 6);
    EXPECT_EQ(TagToString(20000), "Player") << "the number still gets the name";

    console.Clear();
    RegisterTag(6, "Hero");
    EXPECT_TRUE(console.Contains("Default GameObject Tag for name: Hero already registered"))
        << console.Text();
    EXPECT_EQ(TagToString(6), "Player");
    EXPECT_EQ(StringToTag("Hero"), 6) << "the name is new, so it maps to the number given";

    console.Clear();
    RegisterLayer(8, "Water");
    EXPECT_TRUE(console.Contains("Default GameObject BitMask: Water already registered")) << console.Text();
    EXPECT_EQ(StringToLayer("Water"), 4);
    EXPECT_EQ(LayerToString(8), "Water");

    console.Clear();
    RegisterLayer(2, "Raycast Blockers");
    EXPECT_TRUE(console.Contains("Default GameObject BitMask for name: Raycast Blockers already registered"));
    EXPECT_EQ(LayerToString(2), "Ignore Raycast");

    ASSERT_EQ(gLogTypes.size(), 4u);
    for (LogType type : gLogTypes)
        EXPECT_EQ(type, kLogTypeLog) << "duplicates are plain log lines, not errors";

    console.Clear();
    // Both numbers are free, so only the shared empty name could clash here.
    RegisterTag(20001, "");
    RegisterTag(20002, "");
    EXPECT_FALSE(console.Contains("Default GameObject Tag:")) << "repeated empty names are not logged";
}

TEST_F(TagManagerTest, ALayerIndexOutOfRangeIsRefused)
{
    ConsoleCapture console;
    // The lowest and highest valid indices are 0 and 31, so these lie just outside. A refused call
    // must not leave the name behind in the reverse lookup either.
    RegisterLayer(32, "Overflow");
    RegisterLayer(-1, "Underflow");
    EXPECT_TRUE(console.Contains("Layer index 32 for \"Overflow\" is out of range")) << console.Text();
    EXPECT_EQ(StringToLayer("Overflow"), -1);
    EXPECT_EQ(StringToLayer("Underflow"), -1);
}

TEST_F(TagManagerTest, ReadingRegistersUserTagsAndLayersOverTheBuiltIns)
{
    RegisterTag(20005, "Left over from before");
    // Saved tags are numbered by their place in the list, starting at 20000, so "Pickup" becomes
    // 20001. Names for layers 0 and 2 are included to show that a save cannot rename a built-in
    // layer.
    Bytes saved =
        SavedTagManager({"Enemy", "Pickup", ""}, {{2, "Renamed"}, {0, "Other"}, {8, "Ball"}, {31, "Last"}});
    ASSERT_TRUE(Read(saved));
    EXPECT_EQ(TagToString(20000), "Enemy");
    EXPECT_EQ(TagToString(20001), "Pickup");
    EXPECT_EQ(TagToString(20002), "");
    EXPECT_EQ(TagToString(20005), "") << "reading starts from the built-in tables";
    EXPECT_EQ(StringToTag("Pickup"), 20001);
    EXPECT_EQ(TagToString(6), "Player");
    EXPECT_EQ(StringToTag("MainCamera"), 5);
    EXPECT_EQ(LayerToString(2), "Ignore Raycast") << "saved names of built-in layers are ignored";
    EXPECT_EQ(LayerToString(0), "Default");
    EXPECT_EQ(LayerToString(8), "Ball");
    EXPECT_EQ(LayerToString(31), "Last");
    EXPECT_EQ(StringToLayer("Ball"), 8);
}

TEST_F(TagManagerTest, WritingWithoutUserTagsGivesOneEmptyTagAndIsStable)
{
    Bytes first = WriteObjectBytes(*manager);
    // With no user tags the list still holds one empty entry, and the built-in layer names are
    // written although reading ignores them.
    Bytes expected =
        SavedTagManager({""}, {{0, "Default"}, {1, "TransparentFX"}, {2, "Ignore Raycast"}, {4, "Water"}});
    EXPECT_EQ(first, expected);
    ASSERT_TRUE(Read(first));
    EXPECT_EQ(WriteObjectBytes(*manager), first);
}

TEST_F(TagManagerTest, UserTagsAndLayersRoundTrip)
{
    RegisterTag(20000, "Enemy");
    RegisterTag(20001, "Goal");
    // Has a name but must not reach the saved list, which holds the two tags from 20000 on and
    // then one empty entry.
    RegisterTag(30000, "Outside the user range");
    RegisterLayer(9, "Holes");
    Bytes bytes = WriteObjectBytes(*manager);
    EXPECT_EQ(bytes,
              SavedTagManager(
                  {"Enemy", "Goal", ""},
                  {{0, "Default"}, {1, "TransparentFX"}, {2, "Ignore Raycast"}, {4, "Water"}, {9, "Holes"}}));

    // Wiping the tables first proves that the names found afterwards come from the bytes.
    TagManager::RegisterDefaultTagsAndLayers();
    EXPECT_EQ(TagToString(20000), "");
    ASSERT_TRUE(Read(bytes));
    EXPECT_EQ(TagToString(20001), "Goal");
    EXPECT_EQ(LayerToString(9), "Holes");
    // The empty entry at the end must not pile up: a second save has three tags again, not four.
    EXPECT_EQ(WriteObjectBytes(*manager), bytes);
}

TEST_F(TagManagerTest, TypeTreeNamesTheLayers)
{
    TypeTree tree;
    GenerateTypeTree(*manager, tree, 0);
    // One child for the tag list and one for each of the 32 layers.
    ASSERT_EQ(tree.m_Children.size(), 33u);
    auto it = tree.m_Children.begin();
    EXPECT_EQ(it->m_Name, "tags");
    EXPECT_EQ(it->m_Type, "vector");
    EXPECT_EQ(it->m_MetaFlag & 0x810, 0x800u);
    ++it;
    for (int i = 0; i < kLayerCount; ++i, ++it)
    {
        const bool builtin = i < 8;
        EXPECT_EQ(it->m_Name, (builtin ? "Builtin Layer " : "User Layer ") + std::to_string(i));
        EXPECT_EQ(it->m_Type, "string");
        // Only two flag bits are compared. Both the label and the 0x10 bit change at index 8: 7 is
        // "Builtin Layer 7" with 0x810, 8 is "User Layer 8" with 0x800.
        EXPECT_EQ(it->m_MetaFlag & 0x810, builtin ? 0x810u : 0x800u) << it->m_Name;
    }
}

TEST_F(TagManagerTest, CutBytesReadSafely)
{
    Bytes bytes = SavedTagManager({"Enemy", "Pickup"}, {{8, "Ball"}});
    // A step of three against four-byte units makes the cuts fall at varying places inside
    // lengths, text and padding. The full size is excluded, so each read has to report failure.
    for (size_t cut = 0; cut < bytes.size(); cut += 3)
    {
        ConsoleCapture quiet;
        Bytes partial(bytes.begin(), bytes.begin() + static_cast<long>(cut));
        EXPECT_FALSE(Read(partial)) << cut;
        EXPECT_EQ(TagToString(6), "Player") << "the built-ins stand after any read";
        EXPECT_EQ(LayerToString(0), "Default");
    }
}
} // namespace
