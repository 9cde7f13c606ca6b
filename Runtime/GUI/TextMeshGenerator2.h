#pragma once
// Text layout for the immediate-mode GUI, and its cache.
//
// A layout breaks a UTF-16 text into lines at newlines, wraps words at a
// width, moves to tab stops, applies the font's pair kerning, aligns every
// line by the anchor's column and builds a screen-space mesh with one quad
// per glyph, recording the pen position before every character. Coordinates
// are GUI pixels (y down); the origin is the top of the first line at the
// anchor's column. Layouts are cached: an equal request returns the layout
// made before. CollectUnused (every frame) deletes layouts unused for 6 or
// more frames; ClearCache deletes all. Callers must not keep a layout across
// frames.
//
// At most kMaxCharacters characters are laid out (every vertex index fits 16
// bits). A request with a null character pointer is the empty text.

#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"

#include <cstdint>
#include <memory>
#include <vector>

class Font;
class Mesh;
class VertexChannelBindings;

class TextMeshGenerator2
{
public:
    static constexpr int kMaxCharacters = 16382;
    static constexpr int kAnyAnchor = 9;
    // Frames a layout stays after its last use.
    static constexpr int kUnusedFrames = 5;

    // The cached layout for the request, made when none matches. font null:
    // the built-in font; without any font the result is null.
    static TextMeshGenerator2* Get(const std::uint16_t* text, int length, Font* font, int anchor,
                                   float wrapWidth, float tabSize, int fontSize, int fontStyle);
    static void CollectUnused();
    static void ClearCache();
    static std::size_t GetCacheSize();

    TextMeshGenerator2(const TextMeshGenerator2&) = delete;
    TextMeshGenerator2& operator=(const TextMeshGenerator2&) = delete;
    ~TextMeshGenerator2();

    // Where the layout origin lies inside the rectangle.
    Vector2f GetTextOffset(const Rectf& rect) const;
    Vector2f GetCursorPosition(const Rectf& rect, int index) const;
    int GetCursorIndexAtPosition(const Rectf& rect, const Vector2f& point) const;
    // The layout's font, else the built-in one.
    Font* GetFont() const;
    // Draws the mesh with the bound pass and marks the layout used.
    void Render(const VertexChannelBindings& channels);

    const Rectf& GetTextRect() const { return m_TextRect; }
    Vector2f GetTextSize() const { return Vector2f(m_TextRect.width, m_TextRect.height); }
    Mesh* GetMesh() const { return m_Mesh; }
    const std::vector<Vector2f>& GetCursorPositions() const { return m_Cursors; }
    int GetAnchor() const { return m_Anchor; }
    int GetLastUsedFrame() const { return m_LastUsedFrame; }
    int GetFontSize() const { return m_FontSize; }

private:
    TextMeshGenerator2() = default;
    bool Matches(const std::uint16_t* text, int length, int fontID, int anchor, float wrapWidth,
                 float tabSize, int size, int style) const;
    void Generate();

    float m_WrapWidth = 0.0f;
    int m_Anchor = 0;
    float m_TabSize = 16.0f;
    int m_FontID = 0;
    int m_FontSize = 0;
    int m_FontStyle = 0;
    Rectf m_TextRect;
    std::vector<std::uint16_t> m_Text;
    Mesh* m_Mesh = nullptr;
    std::vector<Vector2f> m_Cursors;
    int m_LastUsedFrame = 0;
};
