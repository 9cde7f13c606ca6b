/*
 * Renders the printable ASCII characters of a typeface with FreeType, packs them into one alpha
 * texture and fills a Font with matching rectangles, advances and kerning. The bake has two
 * stages: the first copies everything needed out of FreeType into local lists and closes the
 * library, and the second packs those lists and writes the texture and font. A FreeType failure
 * therefore returns before either output object is touched. The recipe lookup is separate and only
 * names the typeface file and pixel size for a resource path.
 */
#include "Tools/PlayerDataBaker/GameFonts.h"

#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
constexpr int kFirstCharacter = 32, kLastCharacter = 126;
constexpr int kTextureWidth = 256;
// Without the gap, a filtered sample at a glyph's edge would pick up pixels of its neighbour.
constexpr int kGlyphGap = 1; // empty pixels between packed glyphs

// A copy of one glyph. FreeType reuses a face's single glyph slot for every load, so bitmap and
// metrics must be taken out before the next character is loaded.
struct Rendered
{
    int code = 0;
    int width = 0, rows = 0, left = 0, top = 0;
    float advance = 0.0f;
    std::vector<unsigned char> pixels; // top row first
    int x = 0, y = 0;                  // packed position, from the top
};

// The smallest power of two not below v: 100 gives 128, and 128 stays 128.
int NextPowerOfTwo(int v)
{
    int p = 1;
    while (p < v)
        p <<= 1;
    return p;
}
} // namespace

// The path is matched exactly and comes without the HD prefix, which hd stands for; the built-in
// font ignores hd. The recipes are statics, so the pointer stays valid and is not the caller's to
// free.
const GameFontRecipe* GameFontRecipeFor(const std::string& path, bool hd)
{
    static const GameFontRecipe kCaption{"DejaVuSans-Bold.ttf", 20};
    static const GameFontRecipe kCaptionHD{"DejaVuSans-Bold.ttf", 40};
    static const GameFontRecipe kLabel{"DejaVuSans.ttf", 14};
    static const GameFontRecipe kLabelHD{"DejaVuSans.ttf", 28};
    static const GameFontRecipe kBuiltin{"DejaVuSans.ttf", 16};
    if (path == "Fonts/caption")
        return hd ? &kCaptionHD : &kCaption;
    if (path == "Fonts/label")
        return hd ? &kLabelHD : &kLabel;
    if (path == "Arial.ttf")
        return &kBuiltin;
    return nullptr;
}

bool BakeBitmapFont(const std::string& typefacePath, int pixelSize, const std::string& name, Font& font,
                    Texture2D& texture, std::string& error)
{
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0)
    {
        error = "FreeType did not start";
        return false;
    }
    FT_Face face = nullptr;
    std::vector<Rendered> glyphs;
    std::vector<FontKerningEntry> kerning;
    int ascent = 0, lineSpacing = 0;
    // From here on a failure only clears ok, so that every path reaches the release of the face
    // and library below.
    bool ok = FT_New_Face(library, typefacePath.c_str(), 0, &face) == 0;
    if (!ok)
        error = typefacePath + ": not a typeface FreeType can read";
    // A width of 0 tells FreeType to use the same size as the height.
    if (ok && FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelSize)) != 0)
    {
        ok = false;
        error = typefacePath + ": no size " + std::to_string(pixelSize);
    }
    if (ok)
    {
        // FreeType's metrics are in 1/64 pixel, so the shift yields whole pixels: 1216 >> 6 is 19.
        ascent = static_cast<int>(face->size->metrics.ascender >> 6);
        lineSpacing = static_cast<int>(face->size->metrics.height >> 6);
        for (int code = kFirstCharacter; ok && code <= kLastCharacter; ++code)
        {
            if (FT_Load_Char(face, static_cast<FT_ULong>(code), FT_LOAD_RENDER) != 0)
            {
                ok = false;
                error = typefacePath + ": character " + std::to_string(code) + " does not render";
                break;
            }
            const FT_GlyphSlot slot = face->glyph;
            Rendered g;
            g.code = code;
            g.width = static_cast<int>(slot->bitmap.width);
            g.rows = static_cast<int>(slot->bitmap.rows);
            g.left = slot->bitmap_left;
            g.top = slot->bitmap_top;
            g.advance = static_cast<float>(slot->advance.x) / 64.0f;
            // Rows in FreeType's buffer lie pitch bytes apart, which can exceed the width, so each
            // is copied alone and g.pixels ends up tightly packed. A space has no rows and adds no
            // pixels, but is still stored for its advance.
            for (int row = 0; row < g.rows; ++row)
            {
                const unsigned char* line = slot->bitmap.buffer + row * slot->bitmap.pitch;
                g.pixels.insert(g.pixels.end(), line, line + g.width);
            }
            glyphs.push_back(std::move(g));
        }
    }
    // The typeface's pair kerning, fitted to whole pixels like the glyphs;
    // pairs that fit to nothing are not stored.
    if (ok && FT_HAS_KERNING(face))
    {
        // With the preceding character in the outer loop, the entries come out already sorted by
        // pair, the order the font's table is searched in.
        for (int preceding = kFirstCharacter; preceding <= kLastCharacter; ++preceding)
            for (int current = kFirstCharacter; current <= kLastCharacter; ++current)
            {
                FT_Vector delta{};
                if (FT_Get_Kerning(face, FT_Get_Char_Index(face, static_cast<FT_ULong>(preceding)),
                                   FT_Get_Char_Index(face, static_cast<FT_ULong>(current)),
                                   FT_KERNING_DEFAULT, &delta) != 0 ||
                    delta.x == 0)
                    continue;
                FontKerningEntry entry;
                entry.first = {static_cast<std::uint16_t>(preceding), static_cast<std::uint16_t>(current)};
                // Also in 1/64 pixel: a delta of -64 becomes -1 pixel.
                entry.second = static_cast<float>(delta.x) / 64.0f;
                kerning.push_back(entry);
            }
    }
    // The face belongs to the library, so it goes first; it is null when the typeface did not
    // open.
    if (face != nullptr)
        FT_Done_Face(face);
    FT_Done_FreeType(library);
    if (!ok)
        return false;

    // Shelves from the top, in character order.
    int x = kGlyphGap, y = kGlyphGap, shelf = 0;
    // A glyph that would cross the right edge starts a new shelf below the tallest glyph of the
    // current one. At x = 245 a glyph 12 wide needs 245 + 12 + 1 = 258 > 256 and wraps. A fresh
    // shelf holds a glyph of up to 254 pixels.
    for (Rendered& g : glyphs)
    {
        if (x + g.width + kGlyphGap > kTextureWidth)
        {
            x = kGlyphGap;
            y += shelf + kGlyphGap;
            shelf = 0;
        }
        g.x = x;
        g.y = y;
        x += g.width + kGlyphGap;
        shelf = std::max(shelf, g.rows);
    }
    // Only now is the last shelf's height known: y = 100 with a shelf of 20 needs 121 rows and
    // gets 128.
    const int height = NextPowerOfTwo(y + shelf + kGlyphGap);
    if (!texture.InitTexture(kTextureWidth, height, kTexFormatAlpha8, 0, 1))
    {
        error = name + ": the glyph texture cannot be made";
        return false;
    }
    std::uint8_t* pixels = texture.GetRawImageData();
    // The glyph copies below fill only their own rectangles, so the gaps and the unused rest must
    // be zeroed here.
    std::memset(pixels, 0, static_cast<std::size_t>(kTextureWidth) * height);

    font.m_CharacterRects.clear();
    for (const Rendered& g : glyphs)
    {
        // Glyph rows run from the top, texture rows from the bottom, so each row is mirrored: with
        // height 128, row 0 of a glyph at y = 1 goes to texture row 126.
        for (int row = 0; row < g.rows; ++row)
            std::memcpy(pixels + static_cast<std::size_t>(height - 1 - (g.y + row)) * kTextureWidth + g.x,
                        g.pixels.data() + static_cast<std::size_t>(row) * g.width,
                        static_cast<std::size_t>(g.width));
        CharacterInfo info;
        info.index = static_cast<std::uint32_t>(g.code);
        // The rectangle's origin is the glyph's lower left corner in the flipped texture. With
        // height 128, a glyph at y = 1 with 15 rows starts at (128 - 1 - 15) / 128 = 0.875.
        info.uv =
            Rectf(static_cast<float>(g.x) / kTextureWidth, static_cast<float>(height - g.y - g.rows) / height,
                  static_cast<float>(g.width) / kTextureWidth, static_cast<float>(g.rows) / height);
        // The pen is at the top of the line: the glyph's top lies ascent -
        // top below it.
        info.vert = Rectf(static_cast<float>(g.left), static_cast<float>(g.top - ascent),
                          static_cast<float>(g.width), -static_cast<float>(g.rows));
        info.width = g.advance;
        font.m_CharacterRects.push_back(info);
    }
    texture.SetName(name.c_str());
    font.SetName(name.c_str());
    font.m_GridFont = false;
    font.m_ConvertCase = Font::kNoCaseConversion;
    font.m_AsciiStartOffset = 0;
    font.m_Kerning = 1.0f;
    // Preceding, then current character: the table's search order for
    // characters below 128.
    font.m_KerningValues.entries = std::move(kerning);
    font.m_LineSpacing = static_cast<float>(lineSpacing);
    font.m_FontSize = pixelSize;
    font.m_Ascent = static_cast<float>(ascent);
    font.m_Texture = PPtr<Texture>(&texture);
    // Comes after the character rectangles and kerning entries are in place, as lookups built
    // earlier would not cover them.
    font.RebuildLookups();
    return true;
}
