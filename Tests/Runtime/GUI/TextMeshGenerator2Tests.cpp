// GUI text layout with the test bitmap font (advance 8, lines 12 apart,
// glyphs 6 x 10 one pixel below the pen): line breaks, wrapping, tabs,
// kerning, alignment, the character cap, the cursor queries and the cache.

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/GUI/GUIManagerServices.h"
#include "Runtime/GUI/GUIServices.h"
#include "Runtime/GUI/TextMeshGenerator2.h"
#include "Runtime/Input/TimeManager.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/LogEntryCapture.h"
#include "Tests/TestSupport/ScopedClassRegistry.h"
#include "Tests/TestSupport/TestBitmapFont.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Widens each char to one 16-bit unit without decoding, which is right for the ASCII texts used
// here.
std::vector<std::uint16_t> Text(const std::string& s)
{
    return std::vector<std::uint16_t>(s.begin(), s.end());
}

// Fixture that supplies the two things a layout depends on: a font with known metrics and a time
// manager whose frame number the cache stamps on its entries. The cache is static and would
// outlive a test, so TearDown empties it.
class TextLayoutTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        {
            // The inner block ends the capture as soon as the classes are set up, so it does not
            // cover the tests themselves.
            ConsoleCapture quiet;
            RegisterAllClasses();
            Object::InitializeAllClasses();
        }
        m_Time = CreateObjectFromCode<TimeManager>();
        // The manager already in the table is kept and put back in TearDown, so this fixture's
        // clock replaces it only for one test.
        m_SavedTime = GetManagerPtrFromTable(kManagerTimeManager);
        SetManagerPtrInTable(kManagerTimeManager, m_Time);
        font = TestBitmapFont::MakeFont();
    }
    void TearDown() override
    {
        // The cached layouts were made with this font, so they go before it does.
        TextMeshGenerator2::ClearCache();
        // The texture is reached through the font, so its pointer has to be read before the font
        // is deleted; it is a separate object that needs its own delete.
        Object* texture = font->m_Texture.Get();
        DeleteObject(font);
        DeleteObject(texture);
        // The table gets its old entry back before the time manager is deleted, so it does not
        // point at a dead object.
        SetManagerPtrInTable(kManagerTimeManager, m_SavedTime);
        DeleteObject(m_Time);
    }

    // Lays out s through the cache, by default upper left, without wrapping (0), with tab stops
    // every two glyph advances and at the font's own size. The reference points at the cache's
    // entry and ends with ClearCache or with a collection that drops it.
    TextMeshGenerator2& Layout(const std::string& s, int anchor = 0, float wrap = 0.0f, float tab = 16.0f,
                               int size = 0)
    {
        const std::vector<std::uint16_t> text = Text(s);
        TextMeshGenerator2* layout = TextMeshGenerator2::Get(text.data(), static_cast<int>(text.size()), font,
                                                             anchor, wrap, tab, size, 0);
        EXPECT_NE(layout, nullptr);
        return *layout;
    }
    // Each character has four vertices, so character n starts at vertex 4n.
    static Vector3f Vertex(const TextMeshGenerator2& layout, int i)
    {
        return layout.GetMesh()->GetVertices()[static_cast<std::size_t>(i)];
    }
    static std::uint32_t IndexCount(const TextMeshGenerator2& layout)
    {
        return layout.GetMesh()->GetSubMeshes()[0].indexCount;
    }
    // One Update counts as one frame, which is the unit the cache measures age in.
    void AdvanceFrames(int n)
    {
        for (int i = 0; i < n; ++i)
            m_Time->Update();
    }

    // As a member it exists before SetUp registers the classes and is destroyed after TearDown has
    // deleted the objects.
    ScopedClassRegistry m_Registry;
    Font* font = nullptr;
    TimeManager* m_Time = nullptr;
    GameManager* m_SavedTime = nullptr;
};
} // namespace

TEST_F(TextLayoutTest, LinesCursorsAndTextSize)
{
    struct Case
    {
        const char* name;
        std::string text;
        float wrap;
        float tab;
        // One position before each character and one after the last, so always one more than the
        // text has characters.
        std::vector<Vector2f> cursors;
        Vector2f size;
    };
    // A break comes where a glyph would end past the wrap width. In "AB CD" at 30 the D would end
    // at 40, so C and D move down and the space's cursor stays at 16 on the first line. "ABCDE" at
    // 20 has no space: C would end at 24, giving AB, CD and E. Spaces count towards the width only
    // when a glyph follows: "AB  " is 16 wide, "A  B" is 32. A tab goes to the next multiple of
    // the stop, here from 8 to 16.
    const Case cases[] = {
        {"empty", "", 0, 16, {{0, 0}}, {0, 12}},
        {"one line", "AB", 0, 16, {{0, 0}, {8, 0}, {16, 0}}, {16, 12}},
        {"trailing newline", "AB\n", 0, 16, {{0, 0}, {8, 0}, {16, 0}, {0, 12}}, {16, 24}},
        {"trailing spaces", "AB  ", 0, 16, {{0, 0}, {8, 0}, {16, 0}, {24, 0}, {32, 0}}, {16, 12}},
        {"spaces then a glyph", "A  B", 0, 16, {{0, 0}, {8, 0}, {16, 0}, {24, 0}, {32, 0}}, {32, 12}},
        {"tab to the next stop", "A\tB", 0, 16, {{0, 0}, {8, 0}, {16, 0}, {24, 0}}, {24, 12}},
        {"word wrap at the space",
         "AB CD",
         30,
         16,
         {{0, 0}, {8, 0}, {16, 0}, {0, 12}, {8, 12}, {16, 12}},
         {16, 24}},
        {"long word breaks before the overflowing glyph",
         "ABCDE",
         20,
         16,
         {{0, 0}, {8, 0}, {0, 12}, {8, 12}, {0, 24}, {8, 24}},
         {16, 36}},
        {"over-wide glyph gets a line of its own after an empty one",
         "A",
         5,
         16,
         {{0, 12}, {8, 12}},
         {8, 24}},
        {"tab past the wrap width starts a line one tab in",
         "A\t",
         20,
         24,
         {{0, 0}, {8, 0}, {24, 12}},
         {24, 24}},
    };
    for (const Case& c : cases)
    {
        TextMeshGenerator2& layout = Layout(c.text, 0, c.wrap, c.tab);
        EXPECT_EQ(layout.GetCursorPositions(), c.cursors) << c.name;
        EXPECT_EQ(layout.GetTextSize(), c.size) << c.name;
        // The end position has four vertices too: "AB" gives 12.
        EXPECT_EQ(layout.GetMesh()->GetVertexCount(), 4 * static_cast<int>(c.text.size() + 1)) << c.name;
    }
}

TEST_F(TextLayoutTest, GlyphQuadsAndTheirTriangles)
{
    TextMeshGenerator2& layout = Layout("A B");
    EXPECT_EQ(IndexCount(layout), 12u) << "two glyphs; the space and the end draw nothing";
    EXPECT_EQ(Vertex(layout, 0), Vector3f(0, 1, 0)) << "top left, one pixel below the pen";
    EXPECT_EQ(Vertex(layout, 1), Vector3f(6, 1, 0));
    EXPECT_EQ(Vertex(layout, 2), Vector3f(6, 11, 0));
    EXPECT_EQ(Vertex(layout, 3), Vector3f(0, 11, 0));
    for (int k = 4; k < 8; ++k)
        EXPECT_EQ(Vertex(layout, k), Vector3f(8, 0, 0)) << "the space is four vertices at the pen";
    EXPECT_EQ(Vertex(layout, 8), Vector3f(16, 1, 0));
    std::vector<std::uint32_t> indices;
    layout.GetMesh()->AppendSubMeshTriangles(indices, 0);
    // Each quad is the triangles (1, 2, 0) and (2, 3, 0), offset by its first vertex. B is the
    // third character, so its offset is 8; vertices 4 to 7 belong to the space and appear in no
    // triangle.
    EXPECT_EQ(indices, (std::vector<std::uint32_t>{1, 2, 0, 2, 3, 0, 9, 10, 8, 10, 11, 8}));
    const std::vector<Vector2f>& uv = layout.GetMesh()->GetUV();
    // Layout y grows downwards while texture y grows upwards, so the lower corner 3 must have the
    // smaller texture y.
    EXPECT_LT(uv[3].y, uv[0].y) << "corner 0 takes the top of the glyph's texture rectangle";
    EXPECT_LT(uv[0].x, uv[1].x);
}

TEST_F(TextLayoutTest, KerningMovesThePenWithoutWideningTheLine)
{
    // The pair moves V's pen from 8 to 6, so the end cursor is at 6 + 8 = 14, while the text size
    // still adds up the plain advances, 8 + 8 = 16.
    font->m_KerningValues.entries = {{{'A', 'V'}, -2.0f}};
    TextMeshGenerator2& layout = Layout("AV");
    EXPECT_EQ(Vertex(layout, 4).x, 6.0f);
    EXPECT_EQ(layout.GetCursorPositions()[2], Vector2f(14, 0));
    EXPECT_EQ(layout.GetTextSize().x, 16.0f);
}

TEST_F(TextLayoutTest, LinesAlignByTheAnchorColumn)
{
    struct Case
    {
        int anchor;
        float firstX;
        float rectX;
    };
    // Only the anchor's column, anchor % 3, matters here. A line starts at 0, at minus half its
    // width or at minus its full width: for the 16 wide "AB" that is 0, -8 or -16.
    const Case cases[] = {{0, 0, 0}, {3, 0, 0}, {1, -8, -8}, {7, -8, -8}, {2, -16, -16}, {8, -16, -16}};
    for (const Case& c : cases)
    {
        TextMeshGenerator2& layout = Layout("AB\nA", c.anchor);
        EXPECT_EQ(layout.GetCursorPositions()[0].x, c.firstX) << c.anchor;
        EXPECT_EQ(layout.GetTextRect().x, c.rectX) << c.anchor;
        EXPECT_EQ(layout.GetTextRect().width, 16.0f);
        // The second line "A" is 8 wide, hence -4 and -8. Cursor 3 is its first, after A, B and
        // the line break.
        const float second = c.anchor % 3 == 0 ? 0.0f : (c.anchor % 3 == 1 ? -4.0f : -8.0f);
        EXPECT_EQ(layout.GetCursorPositions()[3].x, second) << "each line on its own, anchor " << c.anchor;
    }
}

TEST_F(TextLayoutTest, TextOffsetPlacesTheOriginInTheRectangle)
{
    // The fractions make the rounding visible. The horizontal origin is the left edge, the centre
    // or the right edge: 10.4 to 10, 10.4 + 50.5 = 60.9 to 61, 111.4 to 111. The vertical one
    // allows for the text height: 20.6 to 21, 20.6 + (51 - 24) / 2 = 34.1 to 34, 20.6 + 27 = 47.6
    // to 48.
    const Rectf r(10.4f, 20.6f, 101.0f, 51.0f);
    struct Case
    {
        int anchor;
        Vector2f offset;
    };
    // Text height 24 (two lines).
    const Case cases[] = {
        {0, {10, 21}},  {1, {61, 21}}, {2, {111, 21}}, {3, {10, 34}},  {4, {61, 34}},
        {5, {111, 34}}, {6, {10, 48}}, {7, {61, 48}},  {8, {111, 48}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Layout("A\nB", c.anchor).GetTextOffset(r), c.offset) << c.anchor;
}

TEST_F(TextLayoutTest, CursorQueries)
{
    TextMeshGenerator2& layout = Layout("AB\nCD");
    const Rectf r(100, 50, 200, 100);
    // A cursor query adds the rectangle's corner to the layout position: (8, 0) becomes (108, 50).
    EXPECT_EQ(layout.GetCursorPosition(r, 1), Vector2f(108, 50));
    EXPECT_EQ(layout.GetCursorPosition(r, -5), Vector2f(100, 50)) << "clamped to the text";
    EXPECT_EQ(layout.GetCursorPosition(r, 99), Vector2f(116, 62));
    struct Case
    {
        const char* name;
        Vector2f point;
        int index;
    };
    // Indices 0 to 2 are on the first line and 3 to 5 on the second. The line is picked by y, then
    // the nearest cursor on it by x: (105, 55) is 5 from cursor 0 and 3 from cursor 1, so 1 wins.
    // Above or below the text x is ignored: (105, 500) gives the end of the text, although cursor
    // 4 is nearer in x.
    const Case cases[] = {
        {"above every line", {150, 0}, 0},
        {"below every line", {105, 500}, 5},
        {"left of the second line", {20, 65}, 3},
        {"nearest cursor on the first line", {109, 55}, 1},
        {"between the first two glyphs, nearer the second", {105, 55}, 1},
        {"right of the first line", {300, 55}, 2},
        {"second line, after the last glyph", {115, 70}, 5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(layout.GetCursorIndexAtPosition(r, c.point), c.index) << c.name;
}

TEST_F(TextLayoutTest, LongTextsStopAtTheCharacterCap)
{
    const std::string text(20000, 'A');
    TextMeshGenerator2& layout = Layout(text);
    // 16382 characters and the end position. At four vertices each that is 65532, which still fits
    // 16-bit indices. The remaining 3618 characters are left out of the mesh, the cursors and the
    // size.
    EXPECT_EQ(layout.GetCursorPositions().size(), 16383u);
    EXPECT_EQ(layout.GetMesh()->GetVertexCount(), 4 * 16383);
    EXPECT_EQ(IndexCount(layout), 6u * 16382u);
    const Rectf r(0, 0, 0, 0);
    EXPECT_EQ(layout.GetCursorPosition(r, 19999), Vector2f(8 * 16382, 0)) << "the last laid-out position";
    EXPECT_EQ(layout.GetTextSize().x, 8.0f * 16382);
}

TEST_F(TextLayoutTest, CacheMatchesEqualRequests)
{
    TextMeshGenerator2& first = Layout("AB", 4);
    // The same address means a cache hit. The later checks against first also need an entry to
    // stay in place while others are added.
    EXPECT_EQ(&Layout("AB", 4), &first);
    EXPECT_NE(&Layout("AB", 5), &first);
    EXPECT_NE(&Layout("AB", 4, 100.0f), &first);
    EXPECT_NE(&Layout("AC", 4), &first);
    EXPECT_EQ(&Layout("AB", TextMeshGenerator2::kAnyAnchor), &first)
        << "anchor 9 takes the oldest of any anchor";
    // Ends the life of first, so it is not used below. With nothing cached, the any-anchor request
    // has to make a layout and needs a definite anchor for it.
    TextMeshGenerator2::ClearCache();
    EXPECT_EQ(Layout("AB", TextMeshGenerator2::kAnyAnchor).GetAnchor(), 0) << "a new one is upper left";
    EXPECT_EQ(TextMeshGenerator2::GetCacheSize(), 1u);
}

TEST_F(TextLayoutTest, TheGUIServicesCollectAndClearTheCache)
{
    // The player loop, level loads and shut-down reach the cache through them.
    const bool installed = ServiceSlot<GUIServices>::IsInstalled();
    InstallGUIServices();
    Layout("AB", 4);
    ServiceSlot<GUIServices>::Get().CollectUnusedTextLayouts();
    EXPECT_EQ(TextMeshGenerator2::GetCacheSize(), 1u) << "used this frame";
    ServiceSlot<GUIServices>::Get().ClearTextLayoutCache();
    EXPECT_EQ(TextMeshGenerator2::GetCacheSize(), 0u);
    // The slot is emptied again only if it was empty before the test.
    if (!installed)
        ServiceSlot<GUIServices>::Install(nullptr);
}

TEST_F(TextLayoutTest, NullTextIsTheEmptyText)
{
    // Puts a five-character text in the cache, so a lookup that compared lengths alone would
    // wrongly return it for the null text of length 5.
    Layout("ABCDE");
    TextMeshGenerator2* layout = TextMeshGenerator2::Get(nullptr, 5, font, 0, 0.0f, 16.0f, 0, 0);
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->GetCursorPositions().size(), 1u) << "not any cached text of that length";
    EXPECT_EQ(TextMeshGenerator2::GetCacheSize(), 2u);
}

TEST_F(TextLayoutTest, SizeOverridesWarnOnlyWhenALayoutIsMade)
{
    LogEntryCapture log;
    TextMeshGenerator2& sized = Layout("AB", 0, 0.0f, 16.0f, 20);
    ASSERT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(log.Entries()[0].message,
              "Font size and style overrides are only supported for dynamic fonts.");
    EXPECT_EQ(log.Entries()[0].mode, kLogModeWarning);
    EXPECT_EQ(sized.GetFontSize(), 0) << "laid out as for size 0";
    EXPECT_EQ(&Layout("AB", 0, 0.0f, 16.0f, 20), &sized);
    // The override is turned into size 0 before the cache is searched, so requests for size 20 and
    // for size 0 share one entry.
    EXPECT_EQ(&Layout("AB"), &sized);
    EXPECT_EQ(log.Entries().size(), 1u) << "a cache hit says nothing";
}

TEST_F(TextLayoutTest, UnusedLayoutsAreCollectedAfterFiveFrames)
{
    // Stamped at frame 0. An entry goes when it is more than five frames old: at frame 5 its age
    // is 5 and it stays, at frame 6 it goes, while "USED", stamped at frame 3, is only 3 old.
    Layout("MEASURED");
    AdvanceFrames(3);
    TextMeshGenerator2& used = Layout("USED");
    EXPECT_EQ(&Layout("USED"), &used);
    EXPECT_EQ(used.GetLastUsedFrame(), 3);
    AdvanceFrames(2);
    TextMeshGenerator2::CollectUnused();
    EXPECT_EQ(TextMeshGenerator2::GetCacheSize(), 2u) << "frame 5: nothing is old enough";
    AdvanceFrames(1);
    TextMeshGenerator2::CollectUnused();
    ASSERT_EQ(TextMeshGenerator2::GetCacheSize(), 1u) << "frame 6: the measured-only layout goes";
    EXPECT_EQ(&Layout("USED"), &used) << "stamped again at frame 6";
    // Frame 12, six frames after the last use of "USED".
    AdvanceFrames(6);
    TextMeshGenerator2::CollectUnused();
    EXPECT_EQ(TextMeshGenerator2::GetCacheSize(), 0u);
}

TEST_F(TextLayoutTest, WithoutAnyFontThereIsNoLayout)
{
    // Calls Get directly because Layout passes the fixture's font and dereferences the result.
    EXPECT_EQ(TextMeshGenerator2::Get(nullptr, 0, nullptr, 0, 0.0f, 16.0f, 0, 0), nullptr);
}
