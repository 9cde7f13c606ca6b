// The text mesh builder over the test bitmap font (8-pixel advances, glyphs
// 6 x 10 one pixel below the pen, lines 12 apart) and a grid font: the block
// and its anchors, line alignment, whitespace, tabs, kerning, snapping,
// flipped glyphs and the limits of its input.

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Filters/Misc/TextMeshBuilder.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/LogEntryCapture.h"
#include "Tests/TestSupport/ScopedClassRegistry.h"
#include "Tests/TestSupport/TestBitmapFont.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
class TextMeshBuilderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        {
            ConsoleCapture quiet;
            RegisterAllClasses();
            Object::InitializeAllClasses();
        }
        font = TestBitmapFont::MakeFont();
        m_Objects = {font, font->m_Texture.Get()};
    }
    void TearDown() override
    {
        for (Object* object : m_Objects)
            DeleteObject(object);
    }

    // A builder over the bitmap font with line spacing 1.
    TextMeshBuilder Builder(const std::string& text, Font* with = nullptr) const
    {
        TextMeshBuilder builder;
        builder.SetFont(with != nullptr ? with : font);
        builder.SetText(text);
        builder.lineSpacing = 1.0f;
        return builder;
    }

    struct Output
    {
        std::vector<TextVertex> vertices;
        std::vector<std::uint16_t> indices;
        AABB bounds;
    };
    static Output Build(const TextMeshBuilder& builder)
    {
        Output out;
        out.vertices.resize(4 * static_cast<std::size_t>(builder.GetLength()));
        out.indices.resize(6 * static_cast<std::size_t>(builder.GetLength()));
        int vertexCount = -1, indexCount = -1;
        builder.Build(out.vertices.data(), out.indices.data(), vertexCount, indexCount, out.bounds);
        out.vertices.resize(static_cast<std::size_t>(vertexCount));
        out.indices.resize(static_cast<std::size_t>(indexCount));
        return out;
    }

    Font* MakeGridFont()
    {
        Font* grid = CreateObjectFromCode<Font>();
        m_Objects.push_back(grid);
        grid->m_LineSpacing = 1.0f;
        grid->Awaken(kAwakenFromCode);
        return grid;
    }

    Font* font = nullptr;
    ScopedClassRegistry m_Registry;
    std::vector<Object*> m_Objects;
};

// The left edge of the quad of character i (its corner 0).
float QuadLeft(const std::vector<TextVertex>& vertices, int i)
{
    return vertices[static_cast<std::size_t>(4 * i)].x;
}
} // namespace

TEST_F(TextMeshBuilderTest, EmptyTextIsAPointAtTheOffset)
{
    TextMeshBuilder builder = Builder("");
    builder.offsetZ = 2.5f;
    builder.anchor = TextMeshBuilder::kLowerRight;
    const Output out = Build(builder);
    EXPECT_TRUE(out.vertices.empty());
    EXPECT_TRUE(out.indices.empty());
    EXPECT_EQ(out.bounds, AABB(Vector3f(0, 0, 2.5f), Vector3f(0, 0, 0)));
    EXPECT_EQ(builder.GetBounds(), out.bounds);
}

TEST_F(TextMeshBuilderTest, AnchorsPlaceTheBlockAroundTheOrigin)
{
    // "AB\nA": 16 wide, two lines of 12.
    struct Case
    {
        std::int16_t anchor;
        Vector3f min, max;
    };
    const Case cases[] = {
        {TextMeshBuilder::kUpperLeft, {0, -24, 0}, {16, 0, 0}},
        {TextMeshBuilder::kUpperCenter, {-8, -24, 0}, {8, 0, 0}},
        {TextMeshBuilder::kUpperRight, {-16, -24, 0}, {0, 0, 0}},
        {TextMeshBuilder::kMiddleLeft, {0, -12, 0}, {16, 12, 0}},
        {TextMeshBuilder::kMiddleCenter, {-8, -12, 0}, {8, 12, 0}},
        {TextMeshBuilder::kLowerRight, {-16, 0, 0}, {0, 24, 0}},
        // Stored values outside 0..8 are taken as upper left.
        {9, {0, -24, 0}, {16, 0, 0}},
        {-1, {0, -24, 0}, {16, 0, 0}},
    };
    for (const Case& c : cases)
    {
        TextMeshBuilder builder = Builder("AB\nA");
        builder.anchor = c.anchor;
        const Output out = Build(builder);
        EXPECT_EQ(out.bounds.GetMin(), c.min) << "anchor " << c.anchor;
        EXPECT_EQ(out.bounds.GetMax(), c.max) << "anchor " << c.anchor;
        // The first glyph's top-left corner sits at the block's top-left,
        // one pixel below the pen.
        EXPECT_EQ(out.vertices[0].x, c.min.x);
        EXPECT_EQ(out.vertices[0].y, c.max.y - 1.0f);
    }
}

TEST_F(TextMeshBuilderTest, LinesAlignInsideTheBlock)
{
    struct Case
    {
        const char* text;
        std::int16_t alignment;
        std::vector<float> lefts; // quad left of each character
    };
    const Case cases[] = {
        // The shorter line starts further right: both end at the block's edge.
        // (The newline's vertices sit at the start of the next line.)
        {"AB\nA", TextMeshBuilder::kRight, {0, 8, 0, 8}},
        {"AB\nA", TextMeshBuilder::kCenter, {0, 8, 0, 4}},
        {"AB\nA", TextMeshBuilder::kLeft, {0, 8, 0, 0}},
        // A line of spaces measures 0: right-aligned, it starts at the right edge.
        {"  \nAB", TextMeshBuilder::kRight, {16, 24, 0, 0, 8}},
        // A trailing space does not count: "A " is as wide as "A".
        {"A \nAB", TextMeshBuilder::kRight, {8, 16, 0, 0, 8}},
    };
    for (const Case& c : cases)
    {
        TextMeshBuilder builder = Builder(c.text);
        builder.alignment = c.alignment;
        const Output out = Build(builder);
        ASSERT_EQ(out.vertices.size(), 4 * c.lefts.size()) << c.text;
        for (std::size_t i = 0; i < c.lefts.size(); ++i)
            EXPECT_EQ(QuadLeft(out.vertices, static_cast<int>(i)), c.lefts[i])
                << c.text << " alignment " << c.alignment << " character " << i;
    }
}

TEST_F(TextMeshBuilderTest, OnlyGlyphsGetIndices)
{
    const Output out = Build(Builder("A B\n\tC"));
    EXPECT_EQ(out.vertices.size(), 24u); // four per character
    EXPECT_EQ(out.indices.size(), 18u);  // six per glyph
    // Quad k: (k + 1, k + 2, k, k + 2, k + 3, k); 'B' is the third character.
    const std::vector<std::uint16_t> b(out.indices.begin() + 6, out.indices.begin() + 12);
    EXPECT_EQ(b, (std::vector<std::uint16_t>{9, 10, 8, 10, 11, 8}));
}

TEST_F(TextMeshBuilderTest, TabsMeasureWiderThanTheyAreDrawn)
{
    TextMeshBuilder builder = Builder("A\tB");
    builder.tabWidth = 32.0f;
    // Measured: A (8), the tab adds the stop after 8 (32) to the pending
    // whitespace, B adds its 8 and the pending 32: 48.
    EXPECT_EQ(builder.MeasureLine(0), std::make_pair(48.0f, 4));
    // Drawn: the pen goes to the stop after 8, B ends at 40.
    const Output out = Build(builder);
    EXPECT_EQ(QuadLeft(out.vertices, 2), 32.0f);
    EXPECT_EQ(out.bounds.GetMax().x, 48.0f);

    struct Stop
    {
        float tabWidth, x, next;
    };
    const Stop stops[] = {{32, 0, 32},    {32, 31.5f, 32}, {32, 32, 64}, {32, -1, 0},
                          {32, -33, -32}, {0, 5, 5},       {-4, 5, 5}};
    for (const Stop& s : stops)
    {
        builder.tabWidth = s.tabWidth;
        EXPECT_EQ(builder.NextTabStop(s.x), s.next) << s.tabWidth << " " << s.x;
    }
}

TEST_F(TextMeshBuilderTest, KerningMovesThePenButNotTheMeasure)
{
    font->m_KerningValues.entries = {{{'A', 'V'}, -3.0f}};
    TextMeshBuilder builder = Builder("AVA");
    builder.characterSize = 2.0f;
    EXPECT_EQ(builder.MeasureLine(0).first, 48.0f);
    const Output out = Build(builder);
    // V moves back by 2 x 3; the A after it keeps the shift.
    EXPECT_EQ(QuadLeft(out.vertices, 1), 10.0f);
    EXPECT_EQ(QuadLeft(out.vertices, 2), 26.0f);
    EXPECT_EQ(out.bounds.GetMax().x, 48.0f);
}

TEST_F(TextMeshBuilderTest, PixelCorrectSnapsBitmapFontsOnly)
{
    // At 0.3 a glyph is 1.8 wide and the pen advances 2.4.
    TextMeshBuilder bitmap = Builder("AA");
    bitmap.characterSize = 0.3f;
    bitmap.pixelCorrect = true;
    const Output snapped = Build(bitmap);
    EXPECT_EQ(snapped.vertices[1].x, 2.0f);         // 1.8 rounded
    EXPECT_EQ(QuadLeft(snapped.vertices, 1), 2.0f); // the pen 2.4 rounded
    bitmap.pixelCorrect = false;
    const Output exact = Build(bitmap);
    EXPECT_FLOAT_EQ(exact.vertices[1].x, 1.8f);
    EXPECT_FLOAT_EQ(QuadLeft(exact.vertices, 1), 2.4f);

    // A grid font is scaled afterwards: never snapped.
    Font* grid = MakeGridFont();
    TextMeshBuilder cells = Builder("AA", grid);
    cells.characterSize = 0.3f;
    cells.pixelCorrect = true;
    const Output gridOut = Build(cells);
    EXPECT_FLOAT_EQ(gridOut.vertices[1].x, 0.3f);
    EXPECT_FLOAT_EQ(QuadLeft(gridOut.vertices, 1), 0.3f);
    EXPECT_FLOAT_EQ(gridOut.vertices[2].y, -0.3f);
}

TEST_F(TextMeshBuilderTest, FlippedGlyphsExchangeTwoCornersTextureCoordinates)
{
    Rectf vert, uv;
    bool flipped = false;
    font->GetCharacterRenderInfo('A', 0, 0, vert, uv, flipped);
    const float u0 = uv.x, u1 = uv.x + uv.width, v0 = uv.y, v1 = uv.y + uv.height;
    struct Case
    {
        bool flipped;
        float corners[4][2];
    };
    const Case cases[] = {
        {false, {{u0, v1}, {u1, v1}, {u1, v0}, {u0, v0}}},
        {true, {{u1, v0}, {u1, v1}, {u0, v1}, {u0, v0}}},
    };
    for (const Case& c : cases)
    {
        for (CharacterInfo& info : font->m_CharacterRects)
            info.flipped = c.flipped;
        font->RebuildLookups();
        const Output out = Build(Builder("A"));
        for (int corner = 0; corner < 4; ++corner)
        {
            EXPECT_EQ(out.vertices[static_cast<std::size_t>(corner)].u, c.corners[corner][0]) << corner;
            EXPECT_EQ(out.vertices[static_cast<std::size_t>(corner)].v, c.corners[corner][1]) << corner;
        }
    }
}

TEST_F(TextMeshBuilderTest, TextInputLimits)
{
    TextMeshBuilder builder;
    // An illegal UTF-8 sequence gives no text.
    builder.SetText("A\xC0\xAF");
    EXPECT_EQ(builder.GetLength(), 0);
    // Characters past U+FFFF take two code units.
    builder.SetText("\xF0\x9F\x98\x80");
    EXPECT_EQ(builder.GetLength(), 2);

    // 16-bit indices reach 16384 quads: a longer text is cut, and says so.
    LogEntryCapture log;
    builder.SetText(std::string(TextMeshBuilder::kMaxCharacters + 10, 'A'));
    EXPECT_EQ(builder.GetLength(), TextMeshBuilder::kMaxCharacters);
    ASSERT_EQ(log.Entries().size(), 1u);
    builder.SetFont(font);
    builder.lineSpacing = 1.0f;
    const Output out = Build(builder);
    EXPECT_EQ(out.indices.back(), TextMeshBuilder::kMaxCharacters * 4 - 4);
}

TEST_F(TextMeshBuilderTest, WithoutAnyFontNothingIsLaidOut)
{
    // No font of its own and no built-in resources to take one from.
    ConsoleCapture quiet;
    TextMeshBuilder builder;
    builder.SetText("AB");
    builder.lineSpacing = 1.0f;
    EXPECT_EQ(builder.GetFont(), nullptr);
    EXPECT_EQ(builder.GetLineHeight(), 0.0f);
    std::vector<TextVertex> vertices(8);
    std::vector<std::uint16_t> indices(12);
    int vertexCount = -1, indexCount = -1;
    AABB bounds;
    builder.Build(vertices.data(), indices.data(), vertexCount, indexCount, bounds);
    EXPECT_EQ(vertexCount, 0);
    EXPECT_EQ(indexCount, 0);
}
