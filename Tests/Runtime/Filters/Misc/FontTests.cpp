// The font asset: glyph indices with case conversion, the character tables,
// grid cells, advances, line spacing, texel size, pair kerning in its stored
// order, the stored form and the dynamic-font path.

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Serialize/TypeTreeTransfer.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/LogEntryCapture.h"
#include "Tests/TestSupport/ScopedClassRegistry.h"
#include "Tests/TestSupport/TestBitmapFont.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Fixture that registers the classes before each test and owns the objects a test creates.
// Whatever is in m_Objects is deleted in TearDown, which runs before the members are destroyed, so
// the class registry still exists at that point.
class FontTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ConsoleCapture quiet;
        // Registration and initialisation come before the first CreateObjectFromCode, which the
        // tests reach through Make.
        RegisterAllClasses();
        Object::InitializeAllClasses();
    }
    void TearDown() override
    {
        for (Object* object : m_Objects)
            DeleteObject(object);
    }
    // The object is recorded for deletion but not awakened. A test that depends on Awaken, such as
    // one using per-character factors, calls it after filling in the fields.
    template <class T> T* Make()
    {
        T* object = CreateObjectFromCode<T>();
        m_Objects.push_back(object);
        return object;
    }
    // The rectangles are assigned before Awaken so that the character tables are built from them.
    // Changing the list afterwards calls for another Awaken or RebuildLookups. The font gets no
    // texture here.
    Font* MakeBitmapFont(const std::vector<CharacterInfo>& rects)
    {
        Font* font = Make<Font>();
        font->m_GridFont = false;
        font->m_CharacterRects = rects;
        font->Awaken(kAwakenFromCode);
        return font;
    }
    Texture2D* MakeTexture(int width, int height)
    {
        Texture2D* texture = Make<Texture2D>();
        texture->InitTexture(width, height, kTexFormatAlpha8, 0, 1);
        return texture;
    }

    ScopedClassRegistry m_Registry;
    // Each object may be listed once only, because TearDown deletes every entry.
    std::vector<Object*> m_Objects;
};

// The width serves as both the advance and the quad's width. The height is negative because the
// glyph extends downwards from its top edge. Size 0 is the one plain width lookups ask for.
CharacterInfo Glyph(std::uint32_t index, float width, int size = 0)
{
    CharacterInfo info;
    info.index = index;
    info.width = width;
    info.size = size;
    info.vert = Rectf(0.0f, 0.0f, width, -10.0f);
    return info;
}
} // namespace

TEST_F(FontTest, GlyphIndexConvertsCaseOnTheLowByteTakenSigned)
{
    struct Case
    {
        int convertCase;
        int offset;
        int code;
        int index;
    };
    // The order is case conversion on the low byte, then sign, then offset. 0x161 has the low byte
    // 0x61, 'a', and becomes 'A'. 0xE9 is 233, or -23 as a signed byte, and an offset of 10 makes
    // it -33, which is 233 - 266. Modes 0 and -2 convert nothing.
    const Case cases[] = {
        {0, 0, 'a', 'a'},          {0, 32, 'a', 'a' - 32}, {1, 0, 'a', 'A'},
        {1, 0, 'z', 'Z'},          {1, 0, 'A', 'A'},       {1, 0, '{', '{'},
        {2, 0, 'Q', 'q'},          {2, 0, 'q', 'q'},       {1, 0, 0x161, 'A'}, // only the low byte counts
        {1, 0, 200, 200 - 256},                                                // bytes above 127 are negative
        {2, 10, 0xE9, 0xE9 - 266}, // and the offset comes off after
        {0, 0, 0x161, 0x161},      // without conversion the code stays whole
        {-2, 0, 'a', 'a'},
    };
    Font* font = Make<Font>();
    for (const Case& c : cases)
    {
        // Both fields are set without another Awaken, so the index has to be computed from their
        // current values on each call.
        font->m_ConvertCase = c.convertCase;
        font->m_AsciiStartOffset = c.offset;
        EXPECT_EQ(font->GetGlyphIndex(c.code), c.index) << c.convertCase << " " << c.code;
    }
}

TEST_F(FontTest, CharacterTablesKeepTheLaterLowEntryAndTheEarlierHighOne)
{
    Font* font = MakeBitmapFont({Glyph('A', 5), Glyph('A', 7), Glyph(300, 4), Glyph(300, 9),
                                 Glyph(0xFFFFFFFFu, 3), Glyph('B', 6, 20)});
    EXPECT_EQ(font->GetCharacterWidth('A'), 7.0f) << "a later entry below 256 replaces an earlier one";
    EXPECT_EQ(font->GetCharacterWidth(300), 4.0f) << "the first entry above 255 stays";
    EXPECT_EQ(font->m_CharacterRects[4].index, 4u) << "an index of -1 becomes the entry's position";
    EXPECT_EQ(font->GetCharacterWidth(4), 3.0f);
    EXPECT_EQ(font->GetCharacterWidth('B'), 0.0f) << "an entry with a size is not the size-0 glyph";
    EXPECT_EQ(font->GetCharacterWidth('C'), 0.0f) << "missing";
    // Two entries remain outside the low table: 'B', kept out by its size of 20, and the first
    // 300. 'B' comes first although it was added last, so the list does not follow insertion
    // order.
    ASSERT_EQ(font->GetOtherCharacters().size(), 2u);
    EXPECT_EQ(font->GetOtherCharacters()[0].index, static_cast<std::uint32_t>('B'));

    font->m_Kerning = 2.0f;
    EXPECT_EQ(font->GetCharacterWidth('A'), 14.0f) << "advances scale by m_Kerning";

    Rectf vert, uv;
    // Starting from true shows that a missing glyph still writes the flag instead of leaving the
    // caller's value.
    bool flipped = true;
    font->GetCharacterRenderInfo('C', 0, 0, vert, uv, flipped);
    EXPECT_EQ(vert, Rectf(0, 0, 0, 0));
    EXPECT_FALSE(flipped);

    // 65 - 100 is -35, which as an unsigned 32-bit index is 4294967261, far beyond the entries in
    // either table.
    font->m_AsciiStartOffset = 100;
    EXPECT_EQ(font->GetCharacterWidth('A'), 0.0f) << "a negative index is looked up unsigned and not found";
}

TEST_F(FontTest, OverridesAreReportedForFontsThatAreNotDynamic)
{
    Font* font = MakeBitmapFont({Glyph('A', 5)});
    // The glyph is stored for size 0 while the font's own size is 16. Asking for 16 must therefore
    // be treated as asking for no override, and still find the size-0 glyph.
    font->m_FontSize = 16;
    LogEntryCapture log;
    EXPECT_EQ(font->GetCharacterWidth('A', 16, 0), 5.0f);
    EXPECT_TRUE(log.Entries().empty()) << "the font's own size is no override";
    EXPECT_EQ(font->GetCharacterWidth('A', 20, 0), 5.0f) << "answered for size 0";
    EXPECT_EQ(font->GetCharacterWidth('A', 0, 1), 5.0f);
    ASSERT_EQ(log.Entries().size(), 2u) << "every such call reports";
    EXPECT_EQ(log.Entries()[0].message,
              "Font size and style overrides are only supported for dynamic fonts.");
}

TEST_F(FontTest, GridCellsFollowTheIndex)
{
    // The grid flag is left at its default, which is a grid font; MakeBitmapFont is what turns it
    // off.
    Font* font = Make<Font>();
    font->m_FontCountX = 4;
    font->m_FontCountY = 2;
    struct Case
    {
        int code;
        Rectf uv;
    };
    // With 4 columns and 2 rows a cell is 0.25 by 0.5. Index 5 is column 5 % 4 = 1 and row 5 / 4 =
    // 1. Rows count from the top while v grows upwards, so v is 1 - (1 + 1) * 0.5 = 0.
    const Case cases[] = {
        {0, Rectf(0.0f, 0.5f, 0.25f, 0.5f)},
        {5, Rectf(0.25f, 0.0f, 0.25f, 0.5f)},
        {3, Rectf(0.75f, 0.5f, 0.25f, 0.5f)},
    };
    for (const Case& c : cases)
    {
        Rectf vert, uv;
        bool flipped = true;
        font->GetCharacterRenderInfo(c.code, 0, 0, vert, uv, flipped);
        EXPECT_EQ(vert, Rectf(0.0f, 0.0f, 1.0f, -1.0f));
        EXPECT_FLOAT_EQ(uv.x, c.uv.x) << c.code;
        EXPECT_FLOAT_EQ(uv.y, c.uv.y) << c.code;
        EXPECT_FLOAT_EQ(uv.width, c.uv.width) << c.code;
        EXPECT_FLOAT_EQ(uv.height, c.uv.height) << c.code;
        EXPECT_FALSE(flipped);
    }
    // Below the offset: the unsigned index gives a cell whose row, taken as a
    // signed 16-bit value, is -1.
    font->m_AsciiStartOffset = 1;
    Rectf vert, uv;
    bool flipped = false;
    // 0 - 1 is 0xFFFFFFFF unsigned. Its remainder by 4 is 3, giving u = 0.75. Its quotient is
    // 0x3FFFFFFF, whose low 16 bits read as -1, so v = 1 - (-1 + 1) * 0.5 = 1.
    font->GetCharacterRenderInfo(0, 0, 0, vert, uv, flipped);
    EXPECT_FLOAT_EQ(uv.x, 0.75f);
    EXPECT_FLOAT_EQ(uv.y, 1.0f);

    // Grid advances: m_Kerning, or its per-character factor (keyed by glyph
    // index, the first factor of a code staying).
    font->m_AsciiStartOffset = 32;
    font->m_Kerning = 2.0f;
    // The factor multiplies m_Kerning: 'i' gives 2 * 0.5 = 1, with the later 0.9 ignored, and 'm'
    // gives 2 * 1.5 = 3. A character without a factor, such as 'x', gets 2. The keys are written
    // as character codes and still match with an offset of 32 in force.
    font->m_PerCharacterKerning = {{'i', 0.5f}, {'i', 0.9f}, {'m', 1.5f}};
    // The factors were assigned directly, so Awaken has to run again before the widths reflect
    // them.
    font->Awaken(kAwakenFromCode);
    EXPECT_EQ(font->GetCharacterWidth('i'), 1.0f);
    EXPECT_EQ(font->GetCharacterWidth('m'), 3.0f);
    EXPECT_EQ(font->GetCharacterWidth('x', 40, 2), 2.0f) << "sizes play no part in a grid font";
    EXPECT_EQ(font->GetTabWidth(), 2.0f);
}

TEST_F(FontTest, GridCountsBelowOneAreReportedAndTakenAsOne)
{
    Font* font = Make<Font>();
    font->SetName("broken");
    font->m_FontCountX = 0;
    font->m_FontCountY = -3;
    font->m_Texture = PPtr<Texture>(MakeTexture(16, 16));
    LogEntryCapture log;
    font->Awaken(kAwakenFromCode);
    // Both counts are out of range, yet they share a single report.
    ASSERT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(log.Entries()[0].message,
              "Font 'broken' has a grid of 0 x -3 cells; counts below 1 are taken as 1");
    Rectf vert, uv;
    bool flipped = false;
    // With one column, index 7 is column 0 of row 7, and v is 1 - (7 + 1) * 1 = -7. The row is not
    // clamped to the grid.
    font->GetCharacterRenderInfo(7, 0, 0, vert, uv, flipped);
    EXPECT_EQ(uv, Rectf(0.0f, -7.0f, 1.0f, 1.0f)) << "one column, one row of height 1";
    EXPECT_FLOAT_EQ(font->GetTexelSize(), 1.0f / 16.0f);
}

TEST_F(FontTest, TexelSizeIsOnePixelOfACell)
{
    Font* grid = Make<Font>();
    grid->m_FontCountX = 16;
    grid->m_Texture = PPtr<Texture>(MakeTexture(128, 64));
    // A cell is 128 / 16 = 8 pixels wide, so one pixel is an eighth of it. The texture's height
    // plays no part.
    EXPECT_FLOAT_EQ(grid->GetTexelSize(), 1.0f / 8.0f);
    grid->m_Texture = PPtr<Texture>(MakeTexture(8, 8));
    // 8 / 16 is 0 in integers, and the float reciprocal of 0 is infinity rather than a trap.
    EXPECT_TRUE(std::isinf(grid->GetTexelSize())) << "narrower than the count: an integer quotient of 0";

    Font* bitmap = MakeBitmapFont({});
    // A bitmap font answers 1 even though this one has no texture; only the grid font below needs
    // one and reports its absence.
    EXPECT_EQ(bitmap->GetTexelSize(), 1.0f);

    grid->m_Texture = PPtr<Texture>();
    LogEntryCapture log;
    EXPECT_EQ(grid->GetTexelSize(), 1.0f);
    ASSERT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(log.Entries()[0].message, "Unable to find texture for font");
    EXPECT_EQ(log.Entries()[0].contextInstanceID, grid->GetInstanceID());
}

TEST_F(FontTest, LineSpacingScalesBySizeAndNeverDividesByZero)
{
    Font* font = Make<Font>();
    font->m_LineSpacing = 12.0f;
    font->m_FontSize = 16;
    EXPECT_EQ(font->GetLineSpacing(0), 12.0f);
    // The spacing is stored for the font's own size and scaled by the ratio: 12 * 32 / 16 = 24. A
    // requested size of 0 means no scaling.
    EXPECT_EQ(font->GetLineSpacing(32), 24.0f);
    font->m_FontSize = 0;
    EXPECT_EQ(font->GetLineSpacing(32), 12.0f) << "a font without a size answers its own spacing";
}

TEST_F(FontTest, KerningIsSearchedInTheStoredOrderOnTheLowBytes)
{
    Font* font = Make<Font>();
    // Sorted by first, then second, each by its low byte as a signed byte:
    // 0xC8 (-56) comes before 'A' (65); 0x141 sorts as 'A'.
    font->m_KerningValues.entries = {
        {{0xC8, 'V'}, -3.0f}, {{'A', 0xE9}, -2.0f}, {{'A', 'V'}, -1.0f}, {{'T', 'o'}, -4.0f}};
    struct Case
    {
        std::uint16_t first, second;
        bool found;
        float value;
    };
    // 0x141 has the low byte 0x41, so it finds the 'A', 'V' entry. 0xE9 is -23 as a signed byte
    // and sorts before 'V', 86, which is why that pair stands first among the 'A' entries. A pair
    // is ordered: 'V', 'A' is not 'A', 'V'.
    const Case cases[] = {
        {'A', 'V', true, -1.0f}, {0xC8, 'V', true, -3.0f},  {'A', 0xE9, true, -2.0f},
        {'T', 'o', true, -4.0f}, {0x141, 'V', true, -1.0f}, {'V', 'A', false, 0.0f},
        {'A', 'W', false, 0.0f}, {0, 0, false, 0.0f},
    };
    for (const Case& c : cases)
    {
        float value = 0.0f;
        EXPECT_EQ(font->GetKerning(c.first, c.second, value), c.found) << c.first << " " << c.second;
        if (c.found)
        {
            EXPECT_EQ(value, c.value) << c.first << " " << c.second;
        }
    }
}

TEST_F(FontTest, StoredFormReadsBack)
{
    Font* font = TestBitmapFont::MakeFont();
    // The helper's font and its texture are separate objects that this test has to delete, so both
    // are recorded. The font read back later refers to the same texture, which must not be
    // recorded a second time.
    m_Objects.push_back(font);
    m_Objects.push_back(font->m_Texture.Get());
    font->m_FontSize = 14;
    font->m_KerningValues.entries = {{{'A', 'V'}, -1.5f}};
    font->m_FontNames = {"Test"};
    font->m_PerCharacterKerning = {{'I', 0.5f}};

    TypeTree tree;
    GenerateTypeTree(*font, tree, 0);
    std::string fields;
    // Joining type and name of every top-level field pins their order as well. Stored data is read
    // in that order, so moving or renaming a field shows here.
    for (const TypeTree& child : tree.m_Children)
        fields += child.m_Type + " " + child.m_Name + ";";
    EXPECT_EQ(fields,
              "string m_Name;int m_AsciiStartOffset;int m_FontCountX;int m_FontCountY;float m_Kerning;"
              "float m_LineSpacing;vector m_PerCharacterKerning;int m_ConvertCase;"
              "PPtr<Material> m_DefaultMaterial;vector m_CharacterRects;PPtr<Texture> m_Texture;"
              "map m_KerningValues;bool m_GridFont;vector m_FontData;float m_FontSize;float m_Ascent;"
              "unsigned int m_DefaultStyle;vector m_FontNames;");
    EXPECT_EQ(tree.m_Version, 3);

    const Bytes bytes = WriteObjectBytes(*font);
    Font* read = Make<Font>();
    ByteStream stream(bytes);
    // Starting from true shows that a successful read clears the flag. The returned length must
    // equal the whole buffer, so leftover bytes count as a failure too.
    bool error = true;
    EXPECT_EQ(stream.ReadObject(*read, 0, &error), static_cast<int>(bytes.size()));
    EXPECT_FALSE(error);
    // The lookups are not among the stored fields; Awaken rebuilds them from the loaded
    // rectangles, and the width of 'Q' depends on that.
    read->Awaken(kAwakenLoadedFromFile);
    EXPECT_EQ(read->m_CharacterRects.size(), font->m_CharacterRects.size());
    EXPECT_EQ(read->m_FontSize, 14);
    EXPECT_EQ(read->GetCharacterWidth('Q'), 8.0f);
    float kerning = 0.0f;
    EXPECT_TRUE(read->GetKerning('A', 'V', kerning));
    EXPECT_EQ(kerning, -1.5f);
    EXPECT_EQ(read->m_FontNames, std::vector<std::string>{"Test"});
    EXPECT_EQ(read->m_PerCharacterKerning, font->m_PerCharacterKerning);
    EXPECT_EQ(read->m_Texture, font->m_Texture);
}

TEST_F(FontTest, FontSizeIsStoredAsAFloatAndReadTruncated)
{
    Font* font = Make<Font>();
    const Bytes bytes = WriteObjectBytes(*font);
    // m_FontSize sits after m_FontData's count and alignment: find it by
    // writing a font with a known size.
    font->m_FontSize = 3;
    const Bytes three = WriteObjectBytes(*font);
    // Equal sizes guarantee that the byte-by-byte search compares the same fields and stays inside
    // both buffers.
    ASSERT_EQ(bytes.size(), three.size());
    std::size_t at = 0;
    while (at < bytes.size() && bytes[at] == three[at])
        ++at;
    // The first differing byte need not be the first of the float. 3.0f is 00 00 40 40 in
    // little-endian order, so against 0.0f the search stops two bytes in. Rounding down to a
    // multiple of 4 finds the start, as the field is aligned to 4 bytes.
    at &= ~std::size_t(3);
    float stored = 0.0f;
    std::memcpy(&stored, three.data() + at, 4);
    EXPECT_EQ(stored, 3.0f);
    for (float value : {-7.9f, 7.9f, 1e20f})
    {
        Bytes changed = bytes;
        std::memcpy(changed.data() + at, &value, 4);
        Font* read = Make<Font>();
        ByteStream stream(changed);
        stream.ReadObject(*read);
        // The fraction is dropped towards zero, -7.9 to -7 and 7.9 to 7, and a value beyond the
        // range saturates. The expected value tests for 1e20 first because casting it to int would
        // be undefined.
        EXPECT_EQ(read->m_FontSize, value > 1e10f ? INT32_MAX : static_cast<int>(value)) << value;
    }
}

TEST_F(FontTest, DynamicFontsAreReportedAndKeepNoGlyphs)
{
    Font* font = TestBitmapFont::MakeFont();
    m_Objects.push_back(font);
    m_Objects.push_back(font->m_Texture.Get());
    font->m_ConvertCase = Font::kDynamicFont;
    const Bytes bytes = WriteObjectBytes(*font);

    Font* read = Make<Font>();
    // The target is marked dynamic before the read, and the bytes carry the same mode.
    read->m_ConvertCase = Font::kDynamicFont;
    ByteStream stream(bytes);
    stream.ReadObject(*read);
    EXPECT_TRUE(read->m_CharacterRects.empty()) << "the stored list is read and dropped";

    // A small texture and a hand-added glyph are put in place so that the checks below show Awaken
    // changing them: the texture grows from 32 x 8 to 256 x 256 and the glyph is removed.
    Texture2D* texture = MakeTexture(32, 8);
    read->m_Texture = PPtr<Texture>(texture);
    read->m_CharacterRects.push_back(Glyph('A', 5));
    LogEntryCapture log;
    read->Awaken(kAwakenLoadedFromFile);
    ASSERT_EQ(log.Entries().size(), 2u);
    EXPECT_EQ(log.Entries()[0].message, "Font does not contain font names!");
    EXPECT_EQ(log.Entries()[1].message, "Dynamic Font Rendering is not supported on this platform!");
    // The missing names are reported first and then replaced by a single default, so the list is
    // no longer empty after Awaken.
    EXPECT_EQ(read->m_FontNames, std::vector<std::string>{"Arial"});
    EXPECT_TRUE(read->m_CharacterRects.empty());
    EXPECT_EQ(read->GetCharacterWidth('A'), 0.0f);
    EXPECT_EQ(texture->GetDataWidth(), 256);
    EXPECT_EQ(texture->GetDataHeight(), 256);
    EXPECT_EQ(texture->GetTextureFormat(), kTexFormatAlpha8);
    EXPECT_TRUE(read->CacheCharactersForText(nullptr, 0, 12, 0));

    // This drops only the font's reference. The texture stays in m_Objects and is deleted in
    // TearDown.
    read->m_Texture = PPtr<Texture>();
    EXPECT_FALSE(read->CacheCharactersForText(nullptr, 0, 12, 0)) << "no texture to reset";
}
