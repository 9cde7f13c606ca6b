// The native GUI style without drawing: the state to draw, measuring
// content, the line height, cursor positions and the font it falls back to.

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/GUI/GUIStyle.h"
#include "Runtime/GUI/TextMeshGenerator2.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/LogEntryCapture.h"
#include "Tests/TestSupport/ScopedClassRegistry.h"
#include "Tests/TestSupport/TestBitmapFont.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Checks style results against hand-computed numbers. A fixture registers the engine classes and
// builds one bitmap font and one style. Each test then changes the style's public fields and asks
// it for a state, a size, a text layout or a cursor position. Text reaches the style through one
// shared buffer, and objects made along the way are collected so that teardown can delete them.
// The enabled flag and the default font live outside the style, so they are put back after each
// test. The enumerators index the style's state array and must keep its order.
enum State
{
    kNormal,
    kHover,
    kActive,
    kFocused,
    kOnNormal,
    kOnHover,
    kOnActive,
    kOnFocused,
};

class GUIStyleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        {
            // The capture covers just the class registration. It ends with this block, so later
            // console output is not swallowed.
            ConsoleCapture quiet;
            RegisterAllClasses();
            Object::InitializeAllClasses();
        }
        font = TestBitmapFont::MakeFont();
        m_Objects.push_back(font);
        // The font's texture is a separate object and needs its own entry, or deleting the font
        // would leave it behind.
        m_Objects.push_back(font->m_Texture.Get());
        style.m_Font = PPtr<Font>(font);
    }
    void TearDown() override
    {
        // The layout cache is static and outlives the test, so it is emptied before the font its
        // layouts were made with is deleted.
        TextMeshGenerator2::ClearCache();
        SetGUIEnabled(true);
        GUIStyle::SetDefaultFont(nullptr);
        for (Object* object : m_Objects)
            DeleteObject(object);
    }
    // The fixture owns the texture and deletes it in TearDown, so a test must not delete it
    // itself.
    Texture2D* MakeImage(int width, int height)
    {
        Texture2D* texture = CreateObjectFromCode<Texture2D>();
        texture->InitTexture(width, height, kTexFormatRGBA32, 0, 1);
        m_Objects.push_back(texture);
        return texture;
    }
    // The result points into m_Text, so the next call invalidates it: use one content before
    // making another. Each char is widened to one 16-bit unit, which is right for ASCII text only.
    GUIContent Content(const std::string& s, Texture* image = nullptr)
    {
        m_Text.assign(s.begin(), s.end());
        GUIContent content;
        content.text = m_Text.data();
        content.length = static_cast<int>(m_Text.size());
        content.image = image;
        return content;
    }
    // The subtraction is valid only for a reference into this style's own m_States. A copy of a
    // state would give a meaningless index.
    int StateIndex(const GUIStyleState& state) const { return static_cast<int>(&state - style.m_States); }

    ScopedClassRegistry m_Registry;
    Font* font = nullptr;
    GUIStyle style;
    std::vector<Object*> m_Objects;
    std::vector<std::uint16_t> m_Text;
};
} // namespace

// Normal is the last resort and is returned even when it has no background itself, as in "active
// needs hover", where just kActive has one.
TEST_F(GUIStyleTest, StateChoiceTakesOnlyStatesWithABackground)
{
    struct Case
    {
        const char* name;
        std::vector<int> withBackground;
        bool hover, active, on, focus, enabled;
        int expected;
    };
    // The flags are hover, active, on, focus, enabled. In "focus falls back to hover" hover is
    // false and focus true; kFocused has no background but kHover has, so kHover is drawn although
    // the mouse is elsewhere. A disabled style ignores hover and active: with on set it takes
    // kOnNormal if that has a background, otherwise kNormal, even when kOnHover has one.
    const Case cases[] = {
        {"hover without a background draws normal", {kNormal}, true, false, false, false, true, kNormal},
        {"hover", {kNormal, kHover}, true, false, false, false, true, kHover},
        {"focus wins over hover", {kHover, kFocused}, true, false, false, true, true, kFocused},
        {"focus falls back to hover", {kHover}, false, false, false, true, true, kHover},
        {"active and hover win over focus",
         {kHover, kActive, kFocused},
         true,
         true,
         false,
         true,
         true,
         kActive},
        {"active needs hover", {kActive}, false, true, false, false, true, kNormal},
        {"on without on backgrounds draws normal", {kNormal}, true, true, true, false, true, kNormal},
        {"on hover", {kOnNormal, kOnHover}, true, false, true, false, true, kOnHover},
        {"disabled on draws on normal", {kOnNormal, kOnHover}, true, false, true, false, false, kOnNormal},
        {"disabled draws normal", {kHover, kActive}, true, true, false, false, false, kNormal},
        {"disabled on without on normal draws normal", {kOnHover}, true, false, true, false, false, kNormal},
    };
    Texture2D* background = MakeImage(4, 4);
    for (const Case& c : cases)
    {
        // Backgrounds of the previous case must go first, or they would make extra states
        // eligible.
        for (GUIStyleState& state : style.m_States)
            state.background = PPtr<Texture>();
        for (int i : c.withBackground)
            style.m_States[i].background = PPtr<Texture>(background);
        // A text colour makes no state eligible.
        style.m_States[kHover].textColor = ColorRGBAf(1, 0, 0, 1);
        // GetStyleState takes no enabled argument; the flag reaches it through this global
        // setting.
        SetGUIEnabled(c.enabled);
        EXPECT_EQ(StateIndex(style.GetStyleState(c.hover, c.active, c.on, c.focus)), c.expected) << c.name;
    }
    // The pointer holds a nonzero ID but no object exists for it, so eligibility has to depend on
    // the resolved texture and not on the ID.
    style.m_States[kHover].background = PPtr<Texture>::FromInstanceID(123456);
    // The last case left the GUI disabled, which gives kNormal anyway and would make the next
    // check pass without testing the lost background.
    SetGUIEnabled(true);
    EXPECT_EQ(StateIndex(style.GetStyleState(true, false, false, false)), kNormal)
        << "a lost background is none";
}

TEST_F(GUIStyleTest, CalcSizeAddsPaddingToTheContent)
{
    // The padding adds 2 + 3 = 5 to the width and 4 + 5 = 9 to the height, the constants in the
    // sizes below.
    style.m_Padding = GUIRectOffset{2, 3, 4, 5};
    Texture2D* image = MakeImage(20, 30);
    struct Case
    {
        const char* name;
        int imagePosition;
        std::string text;
        bool withImage;
        Vector2f size;
    };
    // "AB" measures 16 x 12.
    const Case cases[] = {
        {"empty: one line", GUIStyle::kImageLeft, "", false, {5, 9 + 12}},
        {"text", GUIStyle::kImageLeft, "AB", false, {5 + 16, 9 + 12}},
        {"image left of text", GUIStyle::kImageLeft, "AB", true, {5 + 36, 9 + 30}},
        {"image above text", GUIStyle::kImageAbove, "AB", true, {5 + 20, 9 + 42}},
        {"image only", GUIStyle::kImageOnly, "AB", true, {5 + 20, 9 + 30}},
        {"text only", GUIStyle::kTextOnly, "AB", true, {5 + 16, 9 + 12}},
        {"image only, empty", GUIStyle::kImageOnly, "", false, {5, 9}},
        {"unknown position", 7, "AB", true, {5, 9}},
    };
    for (const Case& c : cases)
    {
        style.m_ImagePosition = c.imagePosition;
        EXPECT_EQ(style.CalcSize(Content(c.text, c.withImage ? image : nullptr)), c.size) << c.name;
    }
    // A fixed dimension replaces the whole measure, padding included: the width is 50 and not 55.
    style.m_FixedWidth = 50;
    EXPECT_EQ(style.CalcSize(Content("AB")).x, 50.0f);
    style.m_FixedHeight = 7;
    EXPECT_EQ(style.CalcSize(Content("ABCDEFGH", image)), Vector2f(50, 7)) << "both fixed: unchanged";
}

TEST_F(GUIStyleTest, AWordWrappedStyleMeasuresItsLongestLineOrWrapsAtItsFixedWidth)
{
    style.m_WordWrap = true;
    style.m_Padding = GUIRectOffset{2, 3, 4, 5};
    struct Case
    {
        const char* name;
        float fixedWidth;
        std::string text;
        Vector2f size;
    };
    // Glyphs and spaces advance 8 pixels, lines are 12 apart.
    const Case cases[] = {
        {"one word on one line", 0, "ABCD", {5 + 32, 9 + 12}},
        {"words stay on one line", 0, "AB CD", {5 + 40, 9 + 12}},
        {"the longest of the given lines", 0, "AB\nABCD", {5 + 32, 9 + 24}},
        {"wrapped inside a fixed width", 25, "AB CD EF", {25, 9 + 36}},
        {"a fixed width wide enough", 70, "AB CD", {70, 9 + 12}},
    };
    for (const Case& c : cases)
    {
        style.m_FixedWidth = c.fixedWidth;
        EXPECT_EQ(style.CalcSize(Content(c.text)), c.size) << c.name;
    }
}

// The font is looked up in order: the style's own, the default GUI font, then the built-in one.
// The later steps remove one source after another.
TEST_F(GUIStyleTest, WordWrapNarrowsByTheImageAndTheFontFallsBack)
{
    style.m_WordWrap = true;
    style.m_Padding = GUIRectOffset{1, 1, 0, 0};
    Texture2D* image = MakeImage(10, 40);
    // Padded width 34; the image fits at 20 / 40: 5 pixels wide, leaving 29.
    TextMeshGenerator2* layout = style.GetTextLayout(Rectf(0, 0, 36, 20), Content("AB CD EF", image));
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->GetTextSize(), Vector2f(16, 36)) << "three lines of two glyphs at a width of 29";

    // With kImageOnly there is no text to lay out, so callers must expect a null layout.
    style.m_ImagePosition = GUIStyle::kImageOnly;
    EXPECT_EQ(style.GetTextLayout(Rectf(0, 0, 36, 20), Content("AB")), nullptr);

    style.m_Font = PPtr<Font>();
    GUIStyle::SetDefaultFont(font);
    EXPECT_EQ(style.GetCurrentFont(), font) << "the default GUI font";
    GUIStyle::SetDefaultFont(nullptr);
    // The capture has to exist before the lookup that logs the failure.
    LogEntryCapture log;
    EXPECT_EQ(style.GetCurrentFont(), nullptr) << "no built-in font here";
    ASSERT_FALSE(log.Entries().empty());
    EXPECT_EQ(log.Entries()[0].message, "Couldn't load default font or font material!");
    EXPECT_EQ(log.Entries()[0].mode, kLogModeLog);
    // Without a font the line height is 0, so callers must not divide by it.
    EXPECT_EQ(style.GetLineHeight(), 0.0f);
}

TEST_F(GUIStyleTest, CursorPositionsAreInsideThePaddingAndMovedByTheOffsets)
{
    style.m_Padding = GUIRectOffset{3, 0, 5, 0};
    style.m_ContentOffset = Vector2f(1, 2);
    style.m_ClipOffset = Vector2f(10, 20);
    const Rectf r(100, 50, 200, 100);
    // Index 4 lies before D, since the newline counts as a character: one glyph (8) along the
    // second line (12 down). The content starts at 100 + 3 = 103 and 50 + 5 = 55, and the two
    // offsets add 1 + 10 = 11 and 2 + 20 = 22, giving (122, 89).
    EXPECT_EQ(style.GetCursorPixelPosition(r, Content("AB\nCD"), 4), Vector2f(103 + 8 + 11, 55 + 12 + 22));
    // The reverse lookup has to take off the same padding and offsets to get back to 4.
    EXPECT_EQ(style.GetCursorStringIndex(r, Content("AB\nCD"), Vector2f(103 + 8 + 11, 55 + 12 + 22)), 4);
    EXPECT_EQ(style.GetLineHeight(), 12.0f);
    style.m_ImagePosition = GUIStyle::kImageOnly;
    style.m_WordWrap = true;
    // The fallback is a plain (0, 0), not the padded corner of the rectangle, and the index falls
    // back to 0.
    EXPECT_EQ(style.GetCursorPixelPosition(r, Content("AB"), 1), Vector2f(0, 0)) << "no layout";
    EXPECT_EQ(style.GetCursorStringIndex(r, Content("AB"), Vector2f(120, 60)), 0);
}
