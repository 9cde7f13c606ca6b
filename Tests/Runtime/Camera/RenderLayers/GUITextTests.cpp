// GUI texts: their rectangle on the screen in both modes, the font and
// material fallbacks with their log lines, the stored form, and golden images
// (Tests/Runtime/Camera/RenderLayers/Goldens, within 2 per channel) of
// pixel-correct and scaled texts and of two cameras whose GUI layers have
// different masks.

#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Filters/Misc/TextMeshBuilder.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Serialize/TypeTreeTransfer.h"
#include "Tests/Runtime/Camera/RenderLayers/GUILayerTest.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"
#include "Tests/TestSupport/LogEntryCapture.h"

#include <cmath>
#include <iterator>
#include <string>
#include <vector>

namespace
{
constexpr int kTolerance = 2;

class GUITextTest : public GUILayerTest
{
protected:
    // MatchGolden answers with an empty string on a match and with the reason otherwise, so its
    // result doubles as the failure message. It compares what is on the screen now, so the cameras
    // must have been rendered first.
    void ExpectGolden(const std::string& name)
    {
        const std::string failure =
            MatchGolden("Runtime/Camera/RenderLayers/Goldens/" + name + ".png", ReadScreen(), kTolerance);
        EXPECT_TRUE(failure.empty()) << failure;
    }

    // The smallest rectangle of pixels brighter than the background, in GL
    // rows (y up), as (x, y, width, height).
    Rectf LitPixels()
    {
        const RGBAImage image = ReadScreen();
        // The bounds start inside out, so the first lit pixel sets all four of them, and maxX
        // stays at -1 when no pixel is lit.
        int minX = kWidth, minY = kHeight, maxX = -1, maxY = -1;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                if (image.At(x, y)[0] > 128)
                {
                    // Image rows count from the top, GL rows from the bottom: with a height of 64,
                    // image row 36 is GL row 63 - 36 = 27.
                    const int up = kHeight - 1 - y;
                    minX = std::min(minX, x), maxX = std::max(maxX, x);
                    minY = std::min(minY, up), maxY = std::max(maxY, up);
                }
        if (maxX < 0)
            return Rectf();
        // Both bounds are inclusive, hence the + 1: columns 40 to 53 are 53 - 40 + 1 = 14 wide.
        return Rectf(minX, minY, maxX - minX + 1, maxY - minY + 1);
    }
};

void ExpectRect(const Rectf& actual, const Rectf& expected, const std::string& what)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-3f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-3f) << what;
    EXPECT_NEAR(actual.width, expected.width, 1e-3f) << what;
    EXPECT_NEAR(actual.height, expected.height, 1e-3f) << what;
}
} // namespace

TEST_F(GUITextTest, ScreenRectInBothModes)
{
    // "AB" in the test font: 16 x 12 pixels.
    Camera* camera = MakeCamera();
    camera->SetNormalizedViewportRect(Rectf(0.5f, 0.0f, 0.5f, 1.0f)); // 48 x 64 pixels
    struct Case
    {
        const char* text;
        bool pixelCorrect;
        std::int16_t anchor;
        float x, y;             // the position
        float offsetX, offsetY; // pixels
        float scale;
        bool withCamera;
        // In window pixels with y up, even when a camera is passed. With the camera the 12-pixel
        // offset is 12 / 48 = 0.25, so x is (0.25 + 0.25) x 96 = 48; without it, 12 / 96 = 0.125
        // gives 0.375 x 96 = 36.
        Rectf rect;
    };
    constexpr std::int16_t kUpperLeft = TextMeshBuilder::kUpperLeft, kMiddle = TextMeshBuilder::kMiddleCenter;
    // The window is 96 x 64. First row: the anchor is at (48, 32), and half the block back from it
    // is (40, 26). Third row: 9.6 and 12.8 go to a left edge of 10 and a top of 13, and the block
    // hangs 12 down to y 1. Fourth row: 16 x 0.005 = 0.08 of the window's width is 7.68, 12 x
    // 0.005 = 0.06 of its height is 3.84, and the bottom is 32 - 3.84 = 28.16.
    const Case cases[] = {
        {"AB", true, kMiddle, 0.5f, 0.5f, 0, 0, 1, false, {40, 26, 16, 12}},
        // The anchor point lands on a whole pixel.
        {"AB", true, kMiddle, 0.5f, 0.5f, 3.4f, -2, 1, false, {43, 24, 16, 12}},
        {"AB", true, kUpperLeft, 0.1f, 0.2f, 0, 0, 1, false, {10, 1, 16, 12}},
        // A 10-pixel glyph is 10 x 0.1 x 0.05 of the height; the block 16 x 12.
        {"AB", false, kUpperLeft, 0.25f, 0.5f, 0, 0, 1, false, {24, 28.16f, 7.68f, 3.84f}},
        {"AB", false, kUpperLeft, 0.25f, 0.5f, 0, 0, 2, false, {24, 24.32f, 15.36f, 7.68f}},
        // The pixel offset is a fraction of the camera's pixel rectangle,
        // else of the window.
        {"AB", false, kUpperLeft, 0.25f, 0.5f, 12, 0, 1, true, {48, 28.16f, 7.68f, 3.84f}},
        {"AB", false, kUpperLeft, 0.25f, 0.5f, 12, 0, 1, false, {36, 28.16f, 7.68f, 3.84f}},
        // The tab stays four unscaled spaces (32) while the glyphs shrink:
        // A is 0.8 wide, B adds its 0.8 and the pending 3.2.
        {"A\tB", false, kUpperLeft, 0.25f, 0.5f, 0, 0, 1, false, {24, 28.16f, 23.04f, 3.84f}},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
    {
        const Case& c = cases[i];
        const std::string what = "case " + std::to_string(i);
        GUIText* text = MakeText(c.text, c.x, c.y);
        text->m_PixelCorrect = c.pixelCorrect;
        text->m_Anchor = c.anchor;
        text->m_PixelOffset = Vector2f(c.offsetX, c.offsetY);
        text->QueryComponent<Transform>()->SetLocalScale(Vector3f(c.scale, c.scale, 1.0f));
        ExpectRect(text->GetScreenRect(c.withCamera ? camera : nullptr), c.rect, what);
        // An empty text has no extent at all: its rectangle is all zeros, not a zero-sized one at
        // the text's position.
        text->SetText("");
        ExpectRect(text->GetScreenRect(camera), Rectf(0, 0, 0, 0), what + ", empty");
    }
}

TEST_F(GUITextTest, FontAndMaterialFallBackToTheBuiltInFont)
{
    // A material of its own, different from the fixture's fontMaterial, so that the checks can
    // tell a material found through the font from one set on the text.
    Material* ownDefault = MakeFontMaterial(*font, ColorRGBAf(0, 1, 0, 1));
    Font* withMaterial = TestBitmapFont::MakeFont(static_cast<Texture2D*>(font->m_Texture.Get()));
    withMaterial->m_DefaultMaterial = PPtr<Material>(ownDefault);
    enum Builtins
    {
        kNone,
        kFontOnly,
        kFontAndMaterial
    };
    struct Case
    {
        const char* what;
        Builtins builtins;
        Font* font;
        Material* material;
        const char* expectFont; // "own", "with", "builtin" or null
        const char* expectMaterial;
        const char* message;
    };
    // The order of the rows matters. Nothing in the loop takes a written built-in font away again,
    // so the rows that count on having none come before the first one that writes it.
    const Case cases[] = {
        {"both given", kNone, font, fontMaterial, "own", "given", nullptr},
        {"the font's material", kNone, withMaterial, nullptr, "with", "own default", nullptr},
        {"no built-in font", kNone, font, nullptr, nullptr, nullptr, "Couldn't load default font!"},
        {"no built-in material", kFontOnly, nullptr, nullptr, nullptr, nullptr,
         "Couldn't load default font material!"},
        // The text keeps its own font's glyphs with the built-in material.
        {"built-in material", kFontAndMaterial, font, nullptr, "own", "builtin", nullptr},
        {"built-in font", kFontAndMaterial, nullptr, fontMaterial, "builtin", "given", nullptr},
    };
    for (const Case& c : cases)
    {
        if (c.builtins != kNone)
        {
            // The argument says whether the built-in font gets a material too; without one, the
            // lookup has to give up at the material step.
            ASSERT_TRUE(WriteBuiltinFont(c.builtins == kFontAndMaterial));
        }
        GUIText* text = MakeText("A", 0.5f, 0.5f);
        text->m_Font = PPtr<Font>(c.font);
        text->m_Material = PPtr<Material>(c.material);
        // Capturing starts only here, so that whatever is logged while the built-in font and the
        // text are made does not count towards the lookup's entries.
        LogEntryCapture log;
        const auto [gotFont, gotMaterial] = text->GetFontAndMaterial();
        // Looked up again for each row, since the row may just have written the built-in font;
        // null in the rows that run before there is one.
        Font* builtinFont = GetBuiltinFont();
        // Null has to be tested first: while there is no built-in font, builtinFont is null too,
        // and a null result would otherwise be named "builtin".
        const auto fontName = [&](const Font* f) -> const char*
        {
            return f == nullptr        ? nullptr
                   : f == font         ? "own"
                   : f == withMaterial ? "with"
                   : f == builtinFont  ? "builtin"
                                       : "other";
        };
        // As above, null goes first, because a built-in font without a material would match it.
        // The builtinFont check guards the dereference in the rows that have no built-in font.
        const auto materialName = [&](const Material* m) -> const char*
        {
            return m == nullptr                                                          ? nullptr
                   : m == fontMaterial                                                   ? "given"
                   : m == ownDefault                                                     ? "own default"
                   : builtinFont != nullptr && m == builtinFont->m_DefaultMaterial.Get() ? "builtin"
                                                                                         : "other";
        };
        // EXPECT_STREQ takes two null pointers as equal and a null as different from any string,
        // so a null in the table means that nothing may be returned.
        EXPECT_STREQ(fontName(gotFont), c.expectFont) << c.what;
        EXPECT_STREQ(materialName(gotMaterial), c.expectMaterial) << c.what;
        // A row without a message must resolve silently and ends here; only the failing rows go on
        // to the log checks and the draw.
        if (c.message == nullptr)
        {
            EXPECT_TRUE(log.Entries().empty()) << c.what;
            continue;
        }
        // Fatal on purpose, as the lines below index the first entry.
        ASSERT_EQ(log.Entries().size(), 1u) << c.what;
        EXPECT_EQ(log.Entries()[0].message, c.message);
        EXPECT_EQ(log.Entries()[0].mode, kLogModeLog);
        EXPECT_NE(log.Entries()[0].file.find("Runtime/Camera/RenderLayers/GUIText"), std::string::npos);
        // Nothing to draw with: the draw leaves the screen alone.
        text->RenderGUIElement();
    }
}

TEST_F(GUITextTest, StoredFormReadsBack)
{
    GUIText* text = MakeText("Score", 0.5f, 0.5f);
    text->m_Anchor = 4;
    text->m_Alignment = 2;
    text->m_PixelOffset = Vector2f(1.5f, -2.0f);
    text->m_LineSpacing = 2.0f;
    text->m_TabSize = 3.0f;
    text->m_FontSize = 7;
    text->m_FontStyle = 1;
    text->m_PixelCorrect = false;

    // The type tree is flattened to one string of "type name;" pairs, with a star after fields
    // that carry kTransferSettingMark. Comparing it whole pins the order, types, names and marks
    // of the stored fields together: adding, moving or renaming one fails here.
    TypeTree tree;
    GenerateTypeTree(*text, tree, 0);
    std::string fields;
    for (const TypeTree& child : tree.m_Children)
        fields +=
            child.m_Type + " " + child.m_Name + (child.m_MetaFlag & kTransferSettingMark ? "*" : "") + ";";
    EXPECT_EQ(fields, "PPtr<GameObject> m_GameObject;UInt8 m_Enabled;string m_Text*;SInt16 m_Anchor*;"
                      "SInt16 m_Alignment*;Vector2f m_PixelOffset;float m_LineSpacing;float m_TabSize;"
                      "PPtr<Font> m_Font;PPtr<Material> m_Material;int m_FontSize;int m_FontStyle;"
                      "bool m_PixelCorrect;");
    EXPECT_EQ(tree.m_Version, 3);

    const Bytes bytes = WriteObjectBytes(*text);
    GUIText* read = CreateObjectFromCode<GUIText>();
    ByteStream stream(bytes);
    // Starts as true, so the check below passes only if ReadObject itself clears it.
    bool error = true;
    // The count read must equal the count written, which shows that reading stops neither short of
    // the end nor past it.
    EXPECT_EQ(stream.ReadObject(*read, 0, &error), static_cast<int>(bytes.size()));
    EXPECT_FALSE(error);
    EXPECT_EQ(read->GetText(), "Score");
    EXPECT_EQ(read->m_Anchor, 4);
    EXPECT_EQ(read->m_Alignment, 2);
    EXPECT_EQ(read->m_PixelOffset, Vector2f(1.5f, -2.0f));
    EXPECT_EQ(read->m_LineSpacing, 2.0f);
    EXPECT_EQ(read->m_TabSize, 3.0f);
    EXPECT_EQ(read->m_Font, text->m_Font);
    EXPECT_EQ(read->m_Material, text->m_Material);
    EXPECT_EQ(read->m_FontSize, 7);
    EXPECT_EQ(read->m_FontStyle, 1);
    EXPECT_FALSE(read->m_PixelCorrect);
    DeleteObject(read);
}

// The block covers rows 26 up to 38; the glyph tops are one pixel lower, at 37, and ten rows down
// from there is 27, the y expected below.
TEST_F(GUITextTest, PixelCorrectTextIsCentredOnAWholePixel)
{
    MakeCamera();
    GUIText* text = MakeText("AB", 0.5f, 0.5f);
    text->m_Anchor = TextMeshBuilder::kMiddleCenter;
    RenderCameras();
    // The glyphs (6 x 10, one pixel below the pen) of the 16 x 12 block
    // centred at (48, 32): x 40..46 and 48..54, rows 27..36.
    EXPECT_EQ(LitPixels(), Rectf(40, 27, 14, 10));
    ExpectGolden("PixelCorrectCentred");
}

TEST_F(GUITextTest, TextWithoutPixelCorrectionScalesWithItsTransform)
{
    MakeCamera();
    GUIText* text = MakeText("AB", 0.25f, 0.75f);
    text->m_PixelCorrect = false;
    // A 10-pixel glyph is 10 x 0.1 x 0.05 x 3 = 0.15 of the 64-pixel height.
    text->QueryComponent<Transform>()->SetLocalScale(Vector3f(3.0f, 3.0f, 1.0f));
    RenderCameras();
    const Rectf lit = LitPixels();
    // 0.15 x 64 is 9.6 rows and lit pixels come in whole numbers, so a tolerance of one pixel is
    // needed. The left edge is expected at 0.25 x 96 = 24.
    EXPECT_NEAR(lit.height, 0.15f * kHeight, 1.0f);
    EXPECT_NEAR(lit.x, 0.25f * kWidth, 1.0f);
    ExpectGolden("ScaledText");
}

TEST_F(GUITextTest, TwoCamerasWithDifferentMasks)
{
    // The left camera draws layer 0, the right one layers 0 and 1.
    Camera* left = MakeCamera(1u << 0, 0.0f);
    left->SetNormalizedViewportRect(Rectf(0.0f, 0.0f, 0.5f, 1.0f));
    Camera* right = MakeCamera((1u << 0) | (1u << 1), 1.0f);
    right->SetNormalizedViewportRect(Rectf(0.5f, 0.0f, 0.5f, 1.0f));
    // A background unlike the left camera's keeps the two halves apart in the golden image.
    right->SetBackgroundColor(ColorRGBAf(0.1f, 0.1f, 0.4f, 1.0f));
    right->Awaken(kAwakenFromCode);
    // "A0" is on layer 0, which is in both masks; "B1" below is on layer 1, which is only in the
    // right camera's mask. Their heights differ so that they do not overlap where both are drawn.
    GUIText* top = MakeText("A0", 0.5f, 0.75f, 0);
    top->m_Anchor = TextMeshBuilder::kMiddleCenter;
    GUIText* bottom = MakeText("B1", 0.5f, 0.25f, 1);
    bottom->m_Anchor = TextMeshBuilder::kMiddleCenter;
    RenderCameras();
    ExpectGolden("TwoCameraMasks");
}
