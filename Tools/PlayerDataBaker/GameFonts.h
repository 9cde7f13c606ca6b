#pragma once
// The game's fonts and the built-in font, baked from TrueType typefaces
// (Debian's fonts-dejavu-core) into bitmap fonts: the printable ASCII
// characters rasterised with FreeType at one pixel size into one alpha
// texture, each glyph with its texture rectangle, its quad relative to the
// pen (y up, the pen at the top of the line) and its advance, and the
// typeface's pair kerning in whole pixels. The same typeface and size always
// give the same pixels.

#include <string>

class Font;
class Texture2D;

struct GameFontRecipe
{
    const char* typeface; // file name in the font folder
    int pixelSize;
};

// The recipe of a font resource path of the literal table ("Fonts/caption",
// the HD prefix doubling its size), of the built-in "Arial.ttf", or null.
const GameFontRecipe* GameFontRecipeFor(const std::string& path, bool hd);

// Fills font and texture (named name) from the typeface file. False with
// error when the file does not read or a glyph does not render; the objects
// are then unchanged.
bool BakeBitmapFont(const std::string& typefacePath, int pixelSize, const std::string& name, Font& font,
                    Texture2D& texture, std::string& error);
