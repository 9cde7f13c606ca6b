/*
 * Turns one pattern table into both a texture and the font metrics that address it. MakeTexture
 * paints each pattern into a cell chosen by its position in the table, and MakeFont walks the same
 * table with the same cell arithmetic to compute where each glyph lies. The two agree only because
 * they share the table order and the constants below, so a change to the layout in one must be
 * made in the other. MakeFont calls MakeTexture itself when it is given no texture.
 */
#pragma once
// A small bitmap font drawn for the tests: capital letters, digits and a few
// signs as 3 x 5 pixel patterns drawn twice their size (6 x 10) into cells of
// 8 x 12 pixels of a 128 x 64 alpha texture, 16 cells a row. Every glyph
// advances 8 pixels, sits one pixel below the pen and the lines are 12
// pixels apart. Other codes have no glyph (advance 0).

#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace TestBitmapFont
{
constexpr int kTextureWidth = 128, kTextureHeight = 64;
// Five rows of cells fit into the 64 pixel height, which gives room for 80 patterns.
constexpr int kCellWidth = 8, kCellHeight = 12, kScale = 2;
constexpr int kAdvance = 8, kLineSpacing = 12;

struct Pattern
{
    char code;
    // Rows run from top to bottom, three characters each; a '1' is a set pixel.
    const char* rows[5];
};

// The table is static, so the returned pointer stays valid for the whole run. An entry's index
// picks its cell, so inserting one in the middle moves all the later glyphs in texture and font
// alike.
inline const Pattern* Patterns(int& count)
{
    static const Pattern s_Patterns[] = {
        {'A', {"010", "101", "111", "101", "101"}}, {'B', {"110", "101", "110", "101", "110"}},
        {'C', {"011", "100", "100", "100", "011"}}, {'D', {"110", "101", "101", "101", "110"}},
        {'E', {"111", "100", "110", "100", "111"}}, {'F', {"111", "100", "110", "100", "100"}},
        {'G', {"011", "100", "101", "101", "011"}}, {'H', {"101", "101", "111", "101", "101"}},
        {'I', {"111", "010", "010", "010", "111"}}, {'J', {"001", "001", "001", "101", "010"}},
        {'K', {"101", "101", "110", "101", "101"}}, {'L', {"100", "100", "100", "100", "111"}},
        {'M', {"101", "111", "111", "101", "101"}}, {'N', {"110", "101", "101", "101", "101"}},
        {'O', {"010", "101", "101", "101", "010"}}, {'P', {"110", "101", "110", "100", "100"}},
        {'Q', {"010", "101", "101", "110", "011"}}, {'R', {"110", "101", "110", "101", "101"}},
        {'S', {"011", "100", "010", "001", "110"}}, {'T', {"111", "010", "010", "010", "010"}},
        {'U', {"101", "101", "101", "101", "111"}}, {'V', {"101", "101", "101", "101", "010"}},
        {'W', {"101", "101", "111", "111", "101"}}, {'X', {"101", "101", "010", "101", "101"}},
        {'Y', {"101", "101", "010", "010", "010"}}, {'Z', {"111", "001", "010", "100", "111"}},
        {'0', {"111", "101", "101", "101", "111"}}, {'1', {"010", "110", "010", "010", "111"}},
        {'2', {"110", "001", "010", "100", "111"}}, {'3', {"110", "001", "010", "001", "110"}},
        {'4', {"101", "101", "111", "001", "001"}}, {'5', {"111", "100", "110", "001", "110"}},
        {'6', {"011", "100", "111", "101", "111"}}, {'7', {"111", "001", "010", "010", "010"}},
        {'8', {"111", "101", "111", "101", "111"}}, {'9', {"111", "101", "111", "001", "110"}},
        {'.', {"000", "000", "000", "000", "010"}}, {'!', {"010", "010", "010", "000", "010"}},
        {'-', {"000", "000", "111", "000", "000"}}, {'?', {"110", "001", "010", "000", "010"}},
    };
    count = static_cast<int>(sizeof(s_Patterns) / sizeof(s_Patterns[0]));
    return s_Patterns;
}

// The alpha texture, uploaded when a device exists.
inline Texture2D* MakeTexture()
{
    Texture2D* texture = CreateObjectFromCode<Texture2D>();
    texture->InitTexture(kTextureWidth, kTextureHeight, kTexFormatAlpha8, 0, 1);
    std::uint8_t* pixels = texture->GetRawImageData();
    // The loop below writes only set pixels, so the rest must be cleared first. Alpha8 takes one
    // byte per pixel, hence width times height.
    std::memset(pixels, 0, kTextureWidth * kTextureHeight);
    int count = 0;
    const Pattern* patterns = Patterns(count);
    for (int g = 0; g < count; ++g)
    {
        // Entry 16, 'Q', is the first of the second row: cellX 0, cellY 12.
        const int cellX = (g % 16) * kCellWidth, cellY = (g / 16) * kCellHeight; // from the top
        for (int row = 0; row < 5 * kScale; ++row)
        {
            for (int column = 0; column < 3 * kScale; ++column)
            {
                // Dividing by kScale makes each pattern character a 2 x 2 block: rows 0 and 1 both
                // read rows[0], and rows 8 and 9 read rows[4].
                if (patterns[g].rows[row / kScale][column / kScale] != '1')
                    continue;
                const int x = cellX + column, yFromTop = cellY + row;
                pixels[(kTextureHeight - 1 - yFromTop) * kTextureWidth + x] = 255; // bottom row first
            }
        }
    }
    texture->SetFilterMode(0);
    texture->Apply();
    return texture;
}

// A bitmap font over the texture (made when none is given).
inline Font* MakeFont(Texture2D* texture = nullptr)
{
    // A texture passed in must have the layout MakeTexture draws, since the rectangles below are
    // computed from the constants and not read from the texture.
    if (texture == nullptr)
        texture = MakeTexture();
    Font* font = CreateObjectFromCode<Font>();
    font->SetName("Test Bitmap");
    font->m_GridFont = false;
    font->m_LineSpacing = static_cast<float>(kLineSpacing);
    font->m_Texture = PPtr<Texture>(texture);
    int count = 0;
    const Pattern* patterns = Patterns(count);
    for (int g = 0; g < count; ++g)
    {
        const int cellX = (g % 16) * kCellWidth, cellY = (g / 16) * kCellHeight;
        CharacterInfo info;
        // Going through unsigned char keeps a code above 127 from being sign-extended into a huge
        // index where char is signed.
        info.index = static_cast<std::uint32_t>(static_cast<unsigned char>(patterns[g].code));
        // The rectangle starts at the glyph's bottom edge, as texture rows count from the bottom.
        // For 'Q' at cellY 12 that is (64 - 12 - 10) / 64 = 42/64, and MakeTexture put its lowest
        // pixel row at 63 - 21 = 42.
        info.uv = Rectf(static_cast<float>(cellX) / kTextureWidth,
                        static_cast<float>(kTextureHeight - cellY - 5 * kScale) / kTextureHeight,
                        static_cast<float>(3 * kScale) / kTextureWidth,
                        static_cast<float>(5 * kScale) / kTextureHeight);
        // The negative height makes the quad run from y -1 to -11. It is 6 wide against an advance
        // of 8, which leaves 2 empty pixels between glyphs.
        info.vert = Rectf(0.0f, -1.0f, static_cast<float>(3 * kScale), -static_cast<float>(5 * kScale));
        info.width = static_cast<float>(kAdvance);
        font->m_CharacterRects.push_back(info);
    }
    // The space advances like a glyph and draws nothing.
    CharacterInfo space;
    // Only the code and the advance are set; uv and vert stay as CharacterInfo constructs them.
    space.index = ' ';
    space.width = static_cast<float>(kAdvance);
    font->m_CharacterRects.push_back(space);
    // Comes last, once the texture and the full character list are in place.
    font->Awaken(kAwakenFromCode);
    return font;
}
} // namespace TestBitmapFont
