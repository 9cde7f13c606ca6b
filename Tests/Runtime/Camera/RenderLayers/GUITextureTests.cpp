// GUI texture drawing: the vertices of a single quad and of a nine-slice,
// snapped to pixels, their index tables, the null-texture report and the
// red/blue exchange of the colour.

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/Camera/RenderLayers/GUITexture.h"
#include "Runtime/GfxDevice/GfxCapabilities.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/LogEntryCapture.h"
#include "Tests/TestSupport/ScopedClassRegistry.h"
#include "Tests/TestSupport/TestBitmapFont.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
struct Corner
{
    float x, y, u, v;
};

// Keeps only position and texture coordinates, so that a whole run of vertices compares in one
// check; depth and colour are checked apart.
std::vector<Corner> Corners(const GUITextureVertex* vertices, int count)
{
    std::vector<Corner> out;
    for (int i = 0; i < count; ++i)
        out.push_back({vertices[i].x, vertices[i].y, vertices[i].u, vertices[i].v});
    return out;
}

// Exact comparison works because the expected positions are whole pixels and the texture
// coordinates are binary fractions such as 0.375.
bool operator==(const Corner& a, const Corner& b)
{
    return a.x == b.x && a.y == b.y && a.u == b.u && a.v == b.v;
}

// Lets GoogleTest print readable corners when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Corner& c)
{
    return out << "(" << c.x << ", " << c.y << " | " << c.u << ", " << c.v << ")";
}
} // namespace

TEST(GUITextureVertices, SingleQuadSnapsItsEdgesToPixels)
{
    GUITextureVertex vertices[16];
    const ColorRGBA32 color(10, 20, 30, 40);
    struct Case
    {
        Rectf rect;
        std::vector<Corner> corners;
    };
    // Each edge is snapped by itself, not the size: 10.4 goes to 10 and 10.4 + 100.2 = 110.6 to
    // 111, so the quad is 101 wide. Halves go up, also below zero: -2.5 becomes -2 and -0.5
    // becomes 0. The larger y comes first, with v 0.
    const Case cases[] = {
        {Rectf(10.4f, 20.6f, 100.2f, 50.0f),
         {{10, 71, 0, 0}, {111, 71, 1, 0}, {10, 21, 0, 1}, {111, 21, 1, 1}}},
        {Rectf(-0.6f, -2.5f, 1.0f, 2.0f), {{-1, 0, 0, 0}, {0, 0, 1, 0}, {-1, -2, 0, 1}, {0, -2, 1, 1}}},
    };
    for (const Case& c : cases)
    {
        ASSERT_EQ(BuildGUITextureVertices(c.rect, Rectf(0, 0, 1, 1), 16, 16, 0, 0, 0, 0, color, vertices), 4);
        EXPECT_EQ(Corners(vertices, 4), c.corners);
    }
    // The array still holds the last case's quad.
    EXPECT_EQ(vertices[2].z, 0.0f);
    EXPECT_EQ(vertices[3].color[0], 10);
    EXPECT_EQ(vertices[3].color[3], 40);
    int count = 0;
    const std::uint16_t* indices = GetGUITextureIndices(false, count);
    EXPECT_EQ(std::vector<std::uint16_t>(indices, indices + count),
              (std::vector<std::uint16_t>{0, 2, 1, 1, 2, 3}));
}

TEST(GUITextureVertices, NineSliceKeepsBordersInTexturePixels)
{
    GUITextureVertex vertices[16];
    // A source of the texture's lower-left quarter: the borders stay
    // fractions of the whole 16 x 32 texture.
    ASSERT_EQ(BuildGUITextureVertices(Rectf(0, 0, 40, 20), Rectf(0, 0, 0.5f, 0.5f), 16, 32, 4, 2, 8, 4,
                                      ColorRGBA32(255, 255, 255, 255), vertices),
              16);
    // Across, the borders are 4 and 2 texels: 40 - 2 = 38, 4 / 16 = 0.25 and 0.5 - 2 / 16 = 0.375.
    const float xs[4] = {0, 4, 38, 40}, us[4] = {0, 0.25f, 0.375f, 0.5f};
    // Rows run from the larger y down while v grows: the border of 4 gives 20 - 4 = 16 and 4 / 32
    // = 0.125, the border of 8 gives y 8 and 0.5 - 8 / 32 = 0.25.
    const float ys[4] = {20, 16, 8, 0}, vs[4] = {0, 0.125f, 0.25f, 0.5f};
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            EXPECT_EQ(Corners(vertices + 4 * row + column, 1)[0],
                      (Corner{xs[column], ys[row], us[column], vs[row]}))
                << row << " " << column;

    // Borders wider than the rectangle invert the middle column; drawn as computed.
    BuildGUITextureVertices(Rectf(0, 0, 6, 20), Rectf(0, 0, 1, 1), 16, 16, 4, 4, 0, 1, ColorRGBA32(),
                            vertices);
    // The left border ends at 4, the right one starts at 6 - 4 = 2.
    EXPECT_GT(vertices[1].x, vertices[2].x);

    int count = 0;
    const std::uint16_t* indices = GetGUITextureIndices(true, count);
    // Nine cells of two triangles each, 9 x 6 indices; fatal, since the ranges below read up to
    // the last one.
    ASSERT_EQ(count, 54);
    EXPECT_EQ(std::vector<std::uint16_t>(indices, indices + 6),
              (std::vector<std::uint16_t>{0, 4, 1, 1, 4, 5}));
    // The last cell starts at vertex 10, row 2 and column 2 of the 4 x 4 grid, and at index 8 x 6
    // = 48.
    EXPECT_EQ(std::vector<std::uint16_t>(indices + 48, indices + 54),
              (std::vector<std::uint16_t>{10, 14, 11, 11, 14, 15}));
}

TEST(GUITextureDrawing, NullTextureIsReportedAndColoursSwapForTheDevice)
{
    ScopedClassRegistry registry;
    {
        // Captures the console during registration only; the block ends before the log capture
        // starts.
        ConsoleCapture quiet;
        RegisterAllClasses();
        Object::InitializeAllClasses();
    }
    ColorRGBA32 color(1, 2, 3, 4);
    LogEntryCapture log;
    DrawGUITexture(Rectf(0, 0, 4, 4), nullptr, Rectf(0, 0, 1, 1), 0, 0, 0, 0, color, nullptr);
    ASSERT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(log.Entries()[0].message, "DrawGUITexture: texture is null");
    EXPECT_EQ(color, ColorRGBA32(1, 2, 3, 4));

    // The capabilities are global, so the flag is put back for the tests that follow.
    const bool saved = gGraphicsCaps.swizzleVertexColors;
    gGraphicsCaps.swizzleVertexColors = true;
    Texture2D* texture = CreateObjectFromCode<Texture2D>();
    // The colour goes in by reference and is changed in place: red 1 and blue 3 trade places,
    // green and alpha stay.
    DrawGUITextureNoBorders(Rectf(0, 0, 4, 4), texture, color, nullptr);
    gGraphicsCaps.swizzleVertexColors = saved;
    EXPECT_EQ(color, ColorRGBA32(3, 2, 1, 4)) << "the caller's colour comes back in the device's order";
    DeleteObject(texture);
}
