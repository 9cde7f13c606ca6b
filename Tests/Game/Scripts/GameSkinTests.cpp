// The GUI's built-in skin as the data builder bakes it: read from the baked
// built-in resources file into the engine's managed skin, every field where
// the bake put it (a field written out of step shifts all that follow).

#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Misc/BuiltinResourceManager.h"
#include "Runtime/Mono/MonoObjectBinding.h"
#include "Runtime/Serialize/PathNamePersistentManager.h"
#include "Tests/Game/Scripts/GameScriptTest.h"

#include <memory>

namespace
{
class GameSkinTest : public GameScriptTest
{
protected:
    void SetUp() override
    {
        GameScriptTest::SetUp();
        m_Manager = std::make_unique<PathNamePersistentManager>(2);
        m_Manager->SetPathRemap(PersistentManager::kBuiltinResourcesPath,
                                TestBuildPath("Data/quelt default resources"));
        GetBuiltinResourceManager().InitializeResources();
    }

    void TearDown() override
    {
        m_Skin.reset();
        GetBuiltinResourceManager().Clear();
        m_Manager.reset();
        GameScriptTest::TearDown();
    }

    // The loaded objects go before the manager that maps their file.
    std::optional<LoadedObjectsScope> m_Skin;
    std::unique_ptr<PathNamePersistentManager> m_Manager;
};

// The name of the engine object behind a managed reference ("" for none).
std::string ObjectName(MonoObject* wrapper)
{
    Object* object = MonoObjectToObjectOrNull(wrapper);
    return object != nullptr ? object->GetName() : "";
}

TEST_F(GameSkinTest, TheBakedSkinReadsIntoTheManagedSkin)
{
    m_Skin.emplace();
    LogEntryCapture log;
    auto* skin = dynamic_object_cast<MonoBehaviour>(
        GetBuiltinResourceManager().GetResource(ClassID_MonoBehaviour, "GameSkin/GameSkin.guiskin"));
    ASSERT_NE(skin, nullptr);
    MonoObject* managed = skin->GetInstance();
    ASSERT_NE(managed, nullptr) << "the skin's script class is the engine's GUISkin";
    EXPECT_STREQ(mono_class_get_name(mono_object_get_class(managed)), "GUISkin");
    EXPECT_EQ(ObjectName(GetField<MonoObject*>(managed, "m_Font")), "Arial.ttf");

    // The button: images per state, insets, text.
    MonoObject* button = GetField<MonoObject*>(managed, "m_Button");
    ASSERT_NE(button, nullptr);
    const std::pair<const char*, const char*> states[] = {
        {"m_Normal", "GameSkin/button.png"},        {"m_Hover", "GameSkin/button hover.png"},
        {"m_Active", "GameSkin/button active.png"}, {"m_Focused", ""},
        {"m_OnNormal", "GameSkin/button on.png"},   {"m_OnHover", "GameSkin/button on hover.png"},
    };
    for (const auto& [state, image] : states)
    {
        MonoObject* record = GetField<MonoObject*>(button, state);
        ASSERT_NE(record, nullptr) << state;
        EXPECT_EQ(ObjectName(GetField<MonoObject*>(record, "m_Background")), image) << state;
    }
    const ColorRGBAf normalText =
        GetField<ColorRGBAf>(GetField<MonoObject*>(button, "m_Normal"), "m_TextColor");
    EXPECT_EQ(normalText, ColorRGBAf(0.9f, 0.9f, 0.9f, 1.0f));
    MonoObject* border = GetField<MonoObject*>(button, "m_Border");
    for (const char* side : {"m_Left", "m_Right", "m_Top", "m_Bottom"})
        EXPECT_EQ(GetField<int>(border, side), 6) << side;
    EXPECT_EQ(GetField<int>(GetField<MonoObject*>(button, "m_Padding"), "m_Top"), 3);
    EXPECT_EQ(GetField<int>(button, "m_Alignment"), 4) << "middle centre";
    EXPECT_EQ(GetField<MonoBoolean>(button, "m_StretchWidth"), 1);

    // Fields after booleans and vectors, late in the record.
    MonoObject* window = GetField<MonoObject*>(managed, "m_Window");
    const Vector2f offset = GetField<Vector2f>(window, "m_ContentOffset");
    EXPECT_EQ(offset.y, -18.0f);
    MonoObject* thumb = GetField<MonoObject*>(managed, "m_VerticalScrollbarThumb");
    EXPECT_EQ(GetField<float>(thumb, "m_FixedWidth"), 13.0f);
    EXPECT_EQ(GetField<MonoBoolean>(thumb, "m_StretchWidth"), 0);
    EXPECT_EQ(GetField<int>(GetField<MonoObject*>(managed, "m_ScrollView"), "m_TextClipping"), 1);

    // The last fields of all: the custom styles and the settings.
    EXPECT_EQ(mono_array_length(GetField<MonoArray*>(managed, "m_CustomStyles")), 0u);
    MonoObject* settings = GetField<MonoObject*>(managed, "m_Settings");
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(GetField<float>(settings, "m_CursorFlashSpeed"), -1.0f);
    EXPECT_EQ(GetField<ColorRGBAf>(settings, "m_SelectionColor"), ColorRGBAf(0.5f, 0.5f, 1.0f, 1.0f));
    EXPECT_TRUE(log.Entries().empty()) << log.Entries().front().message;
}

// A scroll bar finds its parts under its style's name with a suffix: the names
// must be there before the skin's first look-up indexes the slots.
TEST_F(GameSkinTest, SlotStylesAreBakedWithTheirNamesSoTheFirstLookUpFindsAScrollBarsParts)
{
    m_Skin.emplace();
    LogEntryCapture log;
    auto* skin = dynamic_object_cast<MonoBehaviour>(
        GetBuiltinResourceManager().GetResource(ClassID_MonoBehaviour, "GameSkin/GameSkin.guiskin"));
    ASSERT_NE(skin, nullptr);
    MonoObject* managed = skin->GetInstance();
    ASSERT_NE(managed, nullptr);
    const auto name = [](MonoObject* style)
    { return MonoStringToStd(GetField<MonoString*>(style, "m_Name")); };
    EXPECT_EQ(name(GetField<MonoObject*>(managed, "m_Box")), "box");
    EXPECT_EQ(name(GetField<MonoObject*>(managed, "m_TextField")), "textfield");
    EXPECT_EQ(name(GetField<MonoObject*>(managed, "m_VerticalScrollbarUpButton")),
              "verticalscrollbarupbutton");
    EXPECT_EQ(name(GetField<MonoObject*>(managed, "m_ScrollView")), "scrollview");

    MonoMethod* getStyle = mono_class_get_method_from_name(mono_object_get_class(managed), "GetStyle", 1);
    ASSERT_NE(getStyle, nullptr);
    for (const char* bar : {"m_HorizontalScrollbar", "m_VerticalScrollbar"})
    {
        SCOPED_TRACE(bar);
        const std::string thumbName = name(GetField<MonoObject*>(managed, bar)) + "thumb";
        void* arguments[] = {CreateMonoString(thumbName.c_str())};
        EXPECT_EQ(InvokeMonoMethodLogged(getStyle, managed, arguments, 0),
                  GetField<MonoObject*>(managed, (std::string(bar) + "Thumb").c_str()));
    }
    EXPECT_TRUE(log.Entries().empty()) << log.Entries().front().message;
}
} // namespace
