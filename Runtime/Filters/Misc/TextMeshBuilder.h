#pragma once
// Lays out the text of a text mesh or a GUI text: one quad per character
// into vertex and index arrays the caller supplies (room for 4 vertices and 6
// indices per UTF-16 code unit). No word wrapping and no cache: the lines are
// aligned inside the text block and the block is anchored at the origin.
//
// Coordinates: x to the right, y upwards (later lines lower), z the offset.
// Units are the font's (pixels for a bitmap font, cells for a grid font)
// times the character size. Whitespace gets four vertices at the pen and no
// indices; only glyphs are drawn.
//
//   TextMeshBuilder builder;
//   builder.SetFont(font);
//   builder.SetText("Score 10");
//   builder.anchor = TextMeshBuilder::kMiddleCenter;
//   std::vector<TextVertex> vertices(4 * builder.GetLength());
//   std::vector<std::uint16_t> indices(6 * builder.GetLength());
//   int vertexCount = 0, indexCount = 0;
//   AABB bounds;
//   builder.Build(vertices.data(), indices.data(), vertexCount, indexCount, bounds);

#include "Runtime/Math/AABB.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class Font;

// An output vertex: position, then texture coordinates.
struct TextVertex
{
    float x, y, z;
    float u, v;
};
static_assert(sizeof(TextVertex) == 20);

class TextMeshBuilder
{
public:
    // Anchors: which point of the block lies at the origin.
    enum Anchor : std::int16_t
    {
        kUpperLeft = 0,
        kUpperCenter = 1,
        kUpperRight = 2,
        kMiddleLeft = 3,
        kMiddleCenter = 4,
        kMiddleRight = 5,
        kLowerLeft = 6,
        kLowerCenter = 7,
        kLowerRight = 8,
    };
    // Where each line sits inside the block.
    enum Alignment : std::int16_t
    {
        kLeft = 0,
        kCenter = 1,
        kRight = 2,
    };
    // 16-bit indices reach 65536 vertices: longer texts are cut (reported).
    static constexpr int kMaxCharacters = 16383;

    TextMeshBuilder() = default;

    // Null: the built-in "Arial.ttf" font (none when the built-ins lack it;
    // then nothing is laid out).
    void SetFont(Font* font);
    Font* GetFont() const;
    // UTF-8; an illegal string gives an empty text.
    void SetText(const std::string& utf8);
    void SetText(const std::vector<std::uint16_t>& text);
    const std::vector<std::uint16_t>& GetText() const { return m_Text; }
    int GetLength() const { return static_cast<int>(m_Text.size()); }

    // line spacing x the font's line spacing for the size x character size.
    float GetLineHeight() const;
    // The next multiple of the tab width after x (x itself without a
    // positive tab width).
    float NextTabStop(float x) const;
    // The line from start: its width (trailing whitespace left out, no
    // kerning, no snapping) and the index after its end.
    std::pair<float, int> MeasureLine(int start) const;
    // The text block as centre and extents; a point at (0, 0, offsetZ) for
    // an empty text.
    AABB GetBounds() const;
    // Writes the quads and their counts; bounds as GetBounds.
    void Build(TextVertex* vertices, std::uint16_t* indices, int& vertexCount, int& indexCount,
               AABB& bounds) const;
    // With snap x and y go to the nearest whole unit (halves up).
    static Vector3f PlaceVertex(float x, float y, float z, bool snap);

    float offsetZ = 0.0f;
    std::int16_t alignment = kLeft;
    std::int16_t anchor = kUpperLeft;
    float characterSize = 1.0f;
    float lineSpacing = 0.0f;
    float tabWidth = 0.0f;
    bool pixelCorrect = false; // snaps the vertices of bitmap fonts
    int fontSize = 0;
    int fontStyle = 0;

private:
    struct Block
    {
        float widest = 0.0f;
        float height = 0.0f;
        float x0 = 0.0f, y0 = 0.0f;
    };
    Block MeasureBlock(Font& font) const;
    static AABB BlockBounds(const Block& block, float z);

    std::vector<std::uint16_t> m_Text;
    int m_FontID = 0; // 0: the built-in font
};
