// The game's fonts: every font the scripts load has a recipe (the HD one at
// twice the size), and a typeface bakes into a bitmap font whose glyphs sit
// inside its texture, below the pen, the same every time, with the
// typeface's pair kerning; a missing typeface is refused.

#include "Game/GameLiterals.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Tests/TestSupport/ScopedClassRegistry.h"
#include "Tools/PlayerDataBaker/DataBuilder.h"
#include "Tools/PlayerDataBaker/GameFonts.h"
#include "Tools/PlayerDataBaker/LevelPlan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{
class GameFontsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegisterAllClasses();
        Object::InitializeAllClasses();
    }
    void TearDown() override
    {
        for (Object* object : m_Objects)
            DeleteObject(object);
    }
    template <class T> T* Make()
    {
        T* object = CreateObjectFromCode<T>();
        m_Objects.push_back(object);
        return object;
    }

    ScopedClassRegistry m_Registry;
    std::vector<Object*> m_Objects;
};
} // namespace

TEST_F(GameFontsTest, EveryFontTheScriptsLoadHasARecipe)
{
    for (const GameResource& resource : GameResources())
    {
        if (std::string(resource.className) != "Font")
            continue;
        const GameFontRecipe* sd = GameFontRecipeFor(resource.path, false);
        const GameFontRecipe* hd = GameFontRecipeFor(resource.path, true);
        ASSERT_NE(sd, nullptr) << resource.path;
        ASSERT_NE(hd, nullptr) << resource.path;
        EXPECT_EQ(hd->pixelSize, 2 * sd->pixelSize) << resource.path;
    }
    EXPECT_NE(GameFontRecipeFor("Arial.ttf", false), nullptr);
    EXPECT_EQ(GameFontRecipeFor("Fonts/none", false), nullptr);
}

TEST_F(GameFontsTest, TypefaceBakesIntoABitmapFont)
{
    const std::string typeface = std::string(kDefaultFontFolder) + "/DejaVuSans.ttf";
    Font* font = Make<Font>();
    Texture2D* texture = Make<Texture2D>();
    std::string error;
    ASSERT_TRUE(BakeBitmapFont(typeface, 16, "label", *font, *texture, error)) << error;
    EXPECT_FALSE(font->m_GridFont);
    EXPECT_EQ(font->m_FontSize, 16);
    EXPECT_GE(font->m_LineSpacing, 16.0f);
    EXPECT_EQ(font->m_CharacterRects.size(), 95u) << "the printable ASCII characters";
    EXPECT_GT(font->GetCharacterWidth('W'), font->GetCharacterWidth('i'));
    EXPECT_GT(font->GetCharacterWidth(' '), 0.0f);
    Rectf vert, uv;
    bool flipped = true;
    font->GetCharacterRenderInfo('A', 0, 0, vert, uv, flipped);
    EXPECT_LT(vert.y, 0.0f) << "the glyph's top is below the pen at the top of the line";
    EXPECT_LT(vert.height, 0.0f);
    EXPECT_GE(uv.x, 0.0f);
    EXPECT_LE(uv.x + uv.width, 1.0f);
    EXPECT_GE(uv.y, 0.0f);
    EXPECT_LE(uv.y + uv.height, 1.0f);
    EXPECT_FALSE(flipped);
    EXPECT_EQ(font->m_Texture.Get(), texture);
    EXPECT_EQ(texture->GetDataWidth(), 256);

    Font* again = Make<Font>();
    Texture2D* againTexture = Make<Texture2D>();
    ASSERT_TRUE(BakeBitmapFont(typeface, 16, "label", *again, *againTexture, error));
    ASSERT_EQ(againTexture->GetCompleteImageSize(), texture->GetCompleteImageSize());
    EXPECT_EQ(std::memcmp(againTexture->GetRawImageData(), texture->GetRawImageData(),
                          static_cast<std::size_t>(texture->GetCompleteImageSize())),
              0);

    Font* missing = Make<Font>();
    EXPECT_FALSE(BakeBitmapFont("/nonexistent/None.ttf", 16, "x", *missing, *againTexture, error));
    EXPECT_NE(error.find("/nonexistent/None.ttf"), std::string::npos) << error;
    EXPECT_TRUE(missing->m_CharacterRects.empty());
}

TEST_F(GameFontsTest, TheTypefacesPairKerningIsBakedInWholePixels)
{
    for (const char* typeface : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf"})
    {
        SCOPED_TRACE(typeface);
        Font* font = Make<Font>();
        Texture2D* texture = Make<Texture2D>();
        std::string error;
        ASSERT_TRUE(BakeBitmapFont(std::string(kDefaultFontFolder) + "/" + typeface, 22, "caption", *font,
                                   *texture, error))
            << error;
        const std::vector<FontKerningEntry>& entries = font->m_KerningValues.entries;
        ASSERT_FALSE(entries.empty());
        for (std::size_t i = 0; i < entries.size(); ++i)
        {
            const FontKerningEntry& e = entries[i];
            EXPECT_NE(e.second, 0.0f);
            EXPECT_EQ(e.second, static_cast<float>(static_cast<int>(e.second))) << "whole pixels";
            if (i > 0)
            {
                EXPECT_LT(entries[i - 1].first, e.first) << "in search order, each pair once";
            }
            float found = 0.0f;
            EXPECT_TRUE(font->GetKerning(e.first.first, e.first.second, found));
            EXPECT_EQ(found, e.second);
        }
        // "AV" closes up; a pair the typeface does not kern has no entry.
        float av = 0.0f, ll = 0.0f;
        ASSERT_TRUE(font->GetKerning('A', 'V', av));
        EXPECT_LT(av, 0.0f);
        EXPECT_FALSE(font->GetKerning('l', 'l', ll));
    }
}

// The stacked captions of the statistics screen and of the level's panels
// (one label whose lines are broken by a literal) stand each just above its
// value, which the layout places in its own 40 high label every 70: with the
// baked fonts, at both scales, a caption's line ends before its value's text
// starts, no more than a line above it, and the next caption starts below
// the value.
TEST_F(GameFontsTest, StackedCaptionsStandJustAboveTheirValues)
{
    struct Stack
    {
        const char* screen;
        const char* lineBreak; // between two captions
        int captions;
    };
    const Stack stacks[] = {{"statistics", GameLiteral::StatisticsBreak, 3},
                            {"level complete", GameLiteral::CaptionSeparator, 3},
                            {"pause", GameLiteral::CaptionSeparator, 2}};
    for (const bool hd : {false, true})
    {
        const float s = hd ? 2.0f : 1.0f;
        float lines[2] = {0.0f, 0.0f}; // the caption's and the value's line spacing
        for (int i = 0; i < 2; ++i)
        {
            const GameFontRecipe* recipe = GameFontRecipeFor(i == 0 ? "Fonts/caption" : "Fonts/label", hd);
            ASSERT_NE(recipe, nullptr);
            Font* font = Make<Font>();
            Texture2D* texture = Make<Texture2D>();
            std::string error;
            ASSERT_TRUE(BakeBitmapFont(std::string(kDefaultFontFolder) + "/" + recipe->typeface,
                                       recipe->pixelSize, "font", *font, *texture, error))
                << error;
            lines[i] = font->m_LineSpacing;
        }
        for (const Stack& stack : stacks)
        {
            SCOPED_TRACE(std::string(stack.screen) + (hd ? " (HD)" : ""));
            const int breaks = static_cast<int>(
                std::count(stack.lineBreak, stack.lineBreak + std::strlen(stack.lineBreak), '\n'));
            for (int k = 0; k < stack.captions; ++k)
            {
                const float captionTop = 100.0f * s + static_cast<float>(k * breaks) * lines[0];
                const float captionBottom = captionTop + lines[0];
                const float valueTop =
                    (115.0f + 70.0f * static_cast<float>(k)) * s + (40.0f * s - lines[1]) / 2.0f;
                const float valueBottom = valueTop + lines[1];
                EXPECT_LE(captionBottom, valueTop) << "caption " << k << " runs into its value";
                EXPECT_LE(valueTop - captionBottom, lines[0])
                    << "caption " << k << " stands far above its value";
                if (k + 1 < stack.captions)
                {
                    EXPECT_LE(valueBottom, captionTop + static_cast<float>(breaks) * lines[0])
                        << "value " << k << " runs into the next caption";
                }
            }
        }
    }
}
