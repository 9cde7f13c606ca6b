/*
 * Checks a text asset's class record, name and script text against a class registry filled afresh
 * for each test. The fixture registers the classes and then initialises them, so a test can look
 * up records or create objects at once. The setter tests follow one pattern: clear the dirty flag,
 * call a setter, then read the flag and the stored text.
 */
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/TextAsset.h"
#include "Tests/TestSupport/ScopedClassRegistry.h"

#include <gtest/gtest.h>

namespace
{
class NamedObjectTest : public ::testing::Test
{
protected:
    // The classes of this test and the engine's, in a registry of its own.
    ScopedClassRegistry m_ClassRegistry;

    void SetUp() override
    {
        RegisterAllClasses();
        Object::InitializeAllClasses();
    }
};
} // namespace

TEST_F(NamedObjectTest, RegisteredTree)
{
    struct Case
    {
        int classID;
        const char* name;
        // 0 for the root of the tree, which has no base class.
        int base;
        bool isAbstract;
    } cases[] = {
        {ClassID_EditorExtension, "EditorExtension", ClassID_Object, false},
        {ClassID_NamedObject, "NamedObject", ClassID_EditorExtension, true},
        {ClassID_TextAsset, "TextAsset", ClassID_NamedObject, false},
        {ClassID_Object, "Object", 0, true},
    };
    for (const Case& c : cases)
    {
        const Object::RTTI* record = Object::FindClassRecord(c.classID);
        // A missing record ends the test here, because the next checks read through the pointer.
        ASSERT_NE(record, nullptr) << c.name;
        EXPECT_EQ(record->className, c.name);
        EXPECT_EQ(Object::GetSuperClassID(c.classID), c.base) << c.name;
        EXPECT_EQ(record->isAbstract, c.isAbstract) << c.name;
    }
    EXPECT_EQ(Object::GetMaxClassID(), kDefaultMaxClassID);
}

TEST_F(NamedObjectTest, SettingTheSameNameKeepsTheObjectClean)
{
    TextAsset* text =
        static_cast<TextAsset*>(Object::CreateByClassID(ClassID_TextAsset, 0, nullptr, kCreateObjectDefault));
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text->GetName(), "");
    // Creating an object in the default mode leaves it dirty, so the flag is cleared before a
    // setter is judged by it.
    text->ClearDirty();
    text->SetName("");
    EXPECT_FALSE(text->IsDirty());
    text->SetName("Readme");
    EXPECT_TRUE(text->IsDirty());
    EXPECT_STREQ(text->GetName(), "Readme");
    text->ClearDirty();
    text->SetName("Readme");
    EXPECT_FALSE(text->IsDirty());
    // Null is stored as the empty string. The name was "Readme", so this is a real change and
    // dirties the object.
    text->SetName(nullptr);
    EXPECT_STREQ(text->GetName(), "");
    EXPECT_TRUE(text->IsDirty());
    EXPECT_FALSE(text->IsPrefab());
    DeleteObject(text);
}

TEST_F(NamedObjectTest, ScriptTextKeepsOrFiltersInvalidUTF8)
{
    // Byte 127 depends on the rest of the text: wholly valid input keeps it, input with an invalid
    // sequence loses it. The literals are split after \x7F and \xAF because a following b would be
    // read as another hex digit.
    struct Case
    {
        std::string input;
        bool keepBytes;
        std::string expected;
    } cases[] = {
        {"abc\xE9", false, "abc"},
        {"abc\xE9", true, "abc\xE9"},
        {"caf\xC3\xA9 \xE2\x82\xAC", false, "caf\xC3\xA9 \xE2\x82\xAC"}, // valid UTF-8 kept whole
        {"caf\xC3\xA9", true, "caf\xC3\xA9"},
        {"a\x7F"
         "b~",
         false,
         "a\x7F"
         "b~"}, // 127 is valid ASCII: kept
        {"a\xC0\xAF"
         "b\x7F",
         false, "ab"},                     // overlong form: invalid, 127 dropped
        {"\xED\xA0\x80x", false, "x"},     // surrogate
        {"\xF4\x90\x80\x80y", false, "y"}, // above U+10FFFF
        {"z\xE2\x82", false, "z"},         // truncated sequence
        {std::string("n\0m\xFF", 4), false, std::string("n\0m", 3)},
        {"", false, ""},
    };
    for (const Case& c : cases)
    {
        TextAsset* text = CreateObjectFromCode<TextAsset>();
        text->ClearDirty();
        // Expected of every row, even of empty input and of text that lost bytes.
        EXPECT_TRUE(text->SetScriptText(c.input, c.keepBytes));
        EXPECT_EQ(text->GetScript(), c.expected) << "input size " << c.input.size();
        EXPECT_TRUE(text->IsDirty());
        DeleteObject(text);
    }
}

TEST_F(NamedObjectTest, SetScriptAndApplyFiltersSetScriptDoesNot)
{
    TextAsset* text = CreateObjectFromCode<TextAsset>();
    text->SetScriptAndApply("ok\xE9");
    EXPECT_EQ(text->GetScript(), "ok");
    text->ClearDirty();
    // Stores the bytes as given and leaves the dirty flag alone, unlike the setter tested above.
    text->SetScript("raw\xE9");
    EXPECT_EQ(text->GetScript(), "raw\xE9");
    EXPECT_FALSE(text->IsDirty());
    EXPECT_EQ(text->GetScriptClassName(), "");
    DeleteObject(text);
}
