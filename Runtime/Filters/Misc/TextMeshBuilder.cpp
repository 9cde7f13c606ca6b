/*
 * Lays text out as one quad a character. MeasureBlock runs MeasureLine over the lines to find the
 * widest one and the total height, and the anchor then fixes the block's upper left corner; Build
 * walks the text again with a pen starting there and shifts each line for its alignment.
 * Whitespace also takes four vertices, so character i owns vertices 4i to 4i + 3, but only other
 * characters get indices. The text, font and layout fields must be set before measuring or
 * building.
 */
#include "Runtime/Filters/Misc/TextMeshBuilder.h"

#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Math/PixelSnap.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/UTF16String.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr std::uint16_t kTab = 9, kNewLine = 10, kSpace = 32;

// floor, with negative quotients truncated after subtracting 0.99999994.
float FloorTowardsMinus(float v)
{
    if (v < 0.0f)
        v -= 0.99999994f;
    return std::trunc(v);
}
} // namespace

// Keeps the instance ID instead of the pointer. GetFont looks it up on each call, so a font
// destroyed in the meantime leads to the built-in font, not to a dangling pointer. 0 stands for no
// font.
void TextMeshBuilder::SetFont(Font* font)
{
    m_FontID = font != nullptr ? font->GetInstanceID() : 0;
}

Font* TextMeshBuilder::GetFont() const
{
    if (m_FontID != 0)
        if (Font* font = dynamic_object_cast<Font>(Object::FindByInstanceID(m_FontID)))
            return font;
    return GetBuiltinFont();
}

// The layout works on 16-bit units, so a code point above 0xFFFF takes two entries and counts
// twice toward the limit.
void TextMeshBuilder::SetText(const std::string& utf8)
{
    std::vector<std::uint16_t> text;
    ConvertUTF8ToUTF16String(utf8, text);
    SetText(text);
}

void TextMeshBuilder::SetText(const std::vector<std::uint16_t>& text)
{
    m_Text = text;
    // Build numbers vertices with 16-bit indices, four a character, which can reach at most 65536
    // / 4 = 16384 characters.
    if (m_Text.size() > static_cast<std::size_t>(kMaxCharacters))
    {
        ErrorString(Format("A text mesh holds at most %d characters; a text of %zu was cut", kMaxCharacters,
                           m_Text.size()));
        m_Text.resize(static_cast<std::size_t>(kMaxCharacters));
    }
}

float TextMeshBuilder::GetLineHeight() const
{
    const Font* font = GetFont();
    // Line spacing 1, font spacing 20 and character size 0.1 give a line height of 2.
    return font != nullptr ? lineSpacing * font->GetLineSpacing(fontSize) * characterSize : 0.0f;
}

float TextMeshBuilder::NextTabStop(float x) const
{
    // A zero or negative width has no stops: the pen stays.
    if (!(tabWidth > 0.0f))
        return x;
    // The stop is beyond x even when x lies on one: with width 2, x = 3 gives 4 and x = 4 gives 6.
    return tabWidth * (FloorTowardsMinus(x / tabWidth) + 1.0f);
}

// Returns the width of the line beginning at start and the index where the next line begins, one
// past the newline or past the end. Spaces wait in pending and count only once a visible character
// follows, so trailing ones do not disturb the alignment. With advances of 5 and character size
// 0.1, "A  B" measures 0.5 + (5 + 10) * 0.1 = 2, while "AB  " measures 1.
std::pair<float, int> TextMeshBuilder::MeasureLine(int start) const
{
    const int length = GetLength();
    if (start >= length || m_Text[static_cast<std::size_t>(start)] == kNewLine)
        return {0.0f, start + 1};
    const Font* font = GetFont();
    float width = 0.0f, pending = 0.0f;
    int i = start;
    for (; i < length && m_Text[static_cast<std::size_t>(i)] != kNewLine; ++i)
    {
        const std::uint16_t c = m_Text[static_cast<std::size_t>(i)];
        if (c == kTab)
            pending += NextTabStop(width + pending);
        else if (font == nullptr)
            continue;
        else if (c == kSpace)
            pending += font->GetCharacterWidth(kSpace, fontSize, fontStyle);
        else
        {
            width += (font->GetCharacterWidth(c, fontSize, fontStyle) + pending) * characterSize;
            pending = 0.0f;
        }
    }
    return {width, i + 1};
}

TextMeshBuilder::Block TextMeshBuilder::MeasureBlock(Font& font) const
{
    Block block;
    const int length = GetLength();
    font.CacheCharactersForText(m_Text.data(), length, fontSize, fontStyle);
    int lines = 0;
    // A newline at the very end opens no further line: "A" plus newline counts as one. Empty text
    // has no lines and height 0.
    for (int i = 0; i < length;)
    {
        const std::pair<float, int> line = MeasureLine(i);
        ++lines;
        block.widest = std::max(block.widest, line.first);
        i = line.second;
    }
    block.height = GetLineHeight() * static_cast<float>(lines);
    // Stored anchors outside 0..8 are taken as upper left.
    const int a = anchor >= kUpperLeft && anchor <= kLowerRight ? int(anchor) : int(kUpperLeft);
    // Anchors run row by row, three to a row. Anchor 5 is column 2, row 1, so a block 4 wide and 2
    // high starts at (-4, 1).
    const int column = a % 3, row = a / 3;
    block.x0 = column == 0 ? 0.0f : (column == 1 ? -block.widest * 0.5f : -block.widest);
    block.y0 = row == 0 ? 0.0f : (row == 1 ? block.height * 0.5f : block.height);
    return block;
}

AABB TextMeshBuilder::BlockBounds(const Block& block, float z)
{
    // y0 is the top edge and y points up, so the minimum corner lies one block height below it.
    MinMaxAABB box(Vector3f(block.x0, block.y0 - block.height, z),
                   Vector3f(block.x0 + block.widest, block.y0, z));
    return AABB(box);
}

AABB TextMeshBuilder::GetBounds() const
{
    Font* font = GetFont();
    if (font == nullptr)
        return AABB(Vector3f(0.0f, 0.0f, offsetZ), Vector3f(0.0f, 0.0f, 0.0f));
    return BlockBounds(MeasureBlock(*font), offsetZ);
}

Vector3f TextMeshBuilder::PlaceVertex(float x, float y, float z, bool snap)
{
    if (snap)
        return Vector3f(RoundHalfUp(x), RoundHalfUp(y), z);
    return Vector3f(x, y, z);
}

// The caller provides room for 4 vertices and 6 indices for each character of the text; the counts
// report how much was used. Without a font both are 0 and the bounds are an empty box at offsetZ.
void TextMeshBuilder::Build(TextVertex* vertices, std::uint16_t* indices, int& vertexCount, int& indexCount,
                            AABB& bounds) const
{
    vertexCount = 0;
    indexCount = 0;
    Font* font = GetFont();
    if (font == nullptr)
    {
        bounds = AABB(Vector3f(0.0f, 0.0f, offsetZ), Vector3f(0.0f, 0.0f, 0.0f));
        return;
    }
    const Block block = MeasureBlock(*font);
    bounds = BlockBounds(block, offsetZ);

    // Snapping is left to fonts measured in pixels; a grid font's one-unit cells are not rounded.
    const bool snap = pixelCorrect && !font->m_GridFont;
    const bool kerning = !font->m_KerningValues.entries.empty();
    const float lineHeight = GetLineHeight();
    float penX = block.x0, penY = block.y0;
    const float penZ = offsetZ;
    bool newLine = true;

    auto put = [&](int corner, float x, float y, float u, float v, bool snapIt)
    {
        const Vector3f p = PlaceVertex(x, y, penZ, snapIt);
        TextVertex& out = vertices[vertexCount + corner];
        out.x = p.x;
        out.y = p.y;
        out.z = p.z;
        out.u = u;
        out.v = v;
    };
    // Whitespace: four vertices at the pen, not drawn.
    auto putPen = [&]()
    {
        for (int corner = 0; corner < 4; ++corner)
            put(corner, penX, penY, 0.0f, 0.0f, snap);
    };

    const int length = GetLength();
    for (int i = 0; i < length; ++i)
    {
        const std::uint16_t c = m_Text[static_cast<std::size_t>(i)];
        if (newLine)
        {
            const float width = MeasureLine(i).first;
            if (alignment == kCenter)
                penX += (block.widest - width) * 0.5f;
            else if (alignment == kRight)
                penX += block.widest - width;
        }
        if (c == kSpace)
        {
            putPen();
            penX += font->GetCharacterWidth(kSpace, fontSize, fontStyle) * characterSize;
            newLine = false;
        }
        else if (c == kTab)
        {
            // Stops are counted from the block's left edge, not from the aligned start of the
            // line, so columns match across lines.
            penX = block.x0 + NextTabStop(penX - block.x0);
            putPen();
            newLine = false;
        }
        else if (c == kNewLine)
        {
            // The pen moves before the four placeholder vertices are written, so they lie at the
            // start of the new line.
            penX = block.x0;
            penY -= lineHeight;
            putPen();
            newLine = true;
        }
        else
        {
            Rectf vert, uv;
            bool flipped = false;
            font->GetCharacterRenderInfo(c, fontSize, fontStyle, vert, uv, flipped);
            vert.x *= characterSize;
            vert.y *= characterSize;
            vert.width *= characterSize;
            vert.height *= characterSize;
            float kern = 0.0f;
            // The kerning stays in the pen, so it shifts the rest of the line as well as this
            // glyph.
            if (kerning && i > 0 && font->GetKerning(m_Text[static_cast<std::size_t>(i - 1)], c, kern))
                penX += characterSize * kern;
            // A grid font's quad has negative height, so bottom is then the upper edge at the pen
            // and top lies below it. That is why corner 0 takes v1, the upper edge of the cell in
            // the texture.
            const float left = penX + vert.x, right = penX + vert.x + vert.width;
            const float bottom = penY + vert.y, top = penY + vert.y + vert.height;
            const float u0 = uv.x, u1 = uv.x + uv.width, v0 = uv.y, v1 = uv.y + uv.height;
            // A flipped glyph swaps the texture corners of vertices 0 and 2 and leaves 1 and 3,
            // which mirrors the image across that diagonal and undoes the rotated storage.
            put(0, left, bottom, flipped ? u1 : u0, flipped ? v0 : v1, snap);
            put(1, right, bottom, u1, v1, snap);
            put(2, right, top, flipped ? u0 : u1, flipped ? v1 : v0, snap);
            put(3, left, top, u0, v0, snap);
            const std::uint16_t k = static_cast<std::uint16_t>(vertexCount);
            // Two triangles that share the edge from k to k + 2: for k = 4 the indices are 5, 6, 4
            // and 6, 7, 4.
            const std::uint16_t quad[6] = {
                static_cast<std::uint16_t>(k + 1), static_cast<std::uint16_t>(k + 2), k,
                static_cast<std::uint16_t>(k + 2), static_cast<std::uint16_t>(k + 3), k};
            std::copy(quad, quad + 6, indices + indexCount);
            indexCount += 6;
            penX += font->GetCharacterWidth(c, fontSize, fontStyle) * characterSize;
            // Rounding the pen too keeps fractional advances from adding up along the line.
            if (snap)
                penX = RoundHalfUp(penX);
            newLine = false;
        }
        // Advanced last, because put and k both use vertexCount as the base of the current
        // character's vertices.
        vertexCount += 4;
    }
}
