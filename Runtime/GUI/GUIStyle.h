#pragma once
// The native record behind a script's GUI style: a background and a text
// colour for each of eight states, the border, margin, padding and overflow
// insets, a font and how text and image are placed. It draws a control's
// background (nine-slice, grown by the overflow), its text and image (placed
// by image position and alignment, clipped at the padded rectangle through
// the GUI clip texture), text cursors, selections and composition
// underlines, and measures content.
//
// The process-wide drawing state lives here too: the GUI, background and
// content colours, the enabled flag, the default font, the 16 x 16 clip
// texture and the clip, blit and clip-text materials.

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"

#include <cstdint>

class Font;
class Material;
class Texture;
class Texture2D;
class TextMeshGenerator2;

// What a control shows: a text of UTF-16 code units (borrowed) and an
// optional image.
struct GUIContent
{
    const std::uint16_t* text = nullptr;
    int length = 0;
    Texture* image = nullptr;
};

struct GUIStyleState
{
    PPtr<Texture> background; // none: the state is never chosen
    ColorRGBAf textColor = ColorRGBAf(0.0f, 0.0f, 0.0f, 1.0f);
};

struct GUIRectOffset
{
    int left = 0, right = 0, top = 0, bottom = 0;
    Rectf Remove(const Rectf& r) const
    {
        return Rectf(r.x + left, r.y + top, r.width - left - right, r.height - top - bottom);
    }
    Rectf Add(const Rectf& r) const
    {
        return Rectf(r.x - left, r.y - top, r.width + left + right, r.height + top + bottom);
    }
};

class GUIStyle
{
public:
    // m_ImagePosition values.
    enum
    {
        kImageLeft = 0,
        kImageAbove = 1,
        kImageOnly = 2,
        kTextOnly = 3,
    };
    static constexpr float kTabSize = 16.0f;

    // States in stored order: normal, hover, active, focused, then the same
    // four for on.
    GUIStyleState m_States[8];
    GUIRectOffset m_Border, m_Margin, m_Padding, m_Overflow;
    PPtr<Font> m_Font;
    int m_Alignment = 0;
    bool m_WordWrap = false;
    int m_Clipping = 0;
    int m_ImagePosition = kImageLeft;
    Vector2f m_ContentOffset = Vector2f(0.0f, 0.0f);
    Vector2f m_ClipOffset = Vector2f(0.0f, 0.0f);
    float m_FixedWidth = 0.0f;
    float m_FixedHeight = 0.0f;
    int m_FontSize = 0;
    int m_FontStyle = 0;

    const GUIStyleState& GetStyleState(bool hover, bool active, bool on, bool hasKeyboardFocus) const;

    void Draw(const Rectf& rect, const GUIContent& content, bool hover, bool active, bool on,
              bool hasKeyboardFocus) const;
    void DrawWithTextSelection(const Rectf& rect, const GUIContent& content, bool hover, bool active, bool on,
                               bool hasKeyboardFocus, bool drawAsComposition, int firstIndex, int lastIndex,
                               const ColorRGBAf& cursorColor, const ColorRGBAf& selectionColor) const;
    void DrawCursor(const Rectf& rect, const GUIContent& content, int index,
                    const ColorRGBAf& cursorColor) const;
    Vector2f CalcSize(const GUIContent& content) const;
    float GetLineHeight() const;
    Vector2f GetCursorPixelPosition(const Rectf& rect, const GUIContent& content, int index) const;
    int GetCursorStringIndex(const Rectf& rect, const GUIContent& content, const Vector2f& point) const;

    // The style's font, else the default GUI font, else the built-in one;
    // null (reported) when there is none.
    Font* GetCurrentFont() const;
    // The layout of the content's text in the rectangle; null without a font
    // or for an image-only style. unwrapped lays a word-wrapped style's text
    // out on unbroken lines.
    TextMeshGenerator2* GetTextLayout(const Rectf& rect, const GUIContent& content,
                                      bool unwrapped = false) const;

    // Sets the default GUI font; none: the built-in font.
    static void SetDefaultFont(Font* font);

private:
    Rectf ApplyFixedSize(const Rectf& rect) const;
    void DrawBackground(const Rectf& rect, const GUIStyleState& state) const;
    void DrawContent(const Rectf& rect, const GUIContent& content, const GUIStyleState& state) const;
    // The sizes of the text laid out in the rectangle and of the image, as
    // the image position takes them (0 for a part it leaves out); the layout.
    TextMeshGenerator2* MeasureContent(const Rectf& rect, const GUIContent& content, float& tw, float& th,
                                       float& iw, float& ih, bool unwrapped = false) const;
    void DrawTextSelection(const Rectf& rect, const GUIContent& content, int first, int last,
                           const ColorRGBAf& cursorColor, const ColorRGBAf& selectionColor) const;
    void DrawTextUnderline(const Rectf& rect, const GUIContent& content, int first, int last,
                           const GUIStyleState& state) const;
};

// Draws the layout's text with its top-left origin placed in the rectangle,
// in the colour, through the clip-text material.
void DrawGUIText(const Rectf& textRect, TextMeshGenerator2& layout, const ColorRGBAf& color);

// The process-wide GUI drawing state.
void SetGUIColor(const ColorRGBAf& color);
void SetGUIBackgroundColor(const ColorRGBAf& color);
void SetGUIContentColor(const ColorRGBAf& color);
const ColorRGBAf& GetGUIColor();
const ColorRGBAf& GetGUIBackgroundColor();
const ColorRGBAf& GetGUIContentColor();
void SetGUIEnabled(bool enabled);
bool GetGUIEnabled();
int GetDefaultGUIFontID();

// The clip texture (made once and published as the global "_GUIClipTexture",
// its coordinates generated from positions through "_GUIClipTextureMatrix")
// and the three materials, made on first use.
void InitializeGUIClipTexture();
Texture2D* GetGUIClipTexture();
Material* GetGUIClipMaterial();
Material* GetGUIBlitMaterial();
Material* GetGUIClipTextMaterial();
// DrawGUITexture through the clip material.
void DrawClippedGUITexture(const Rectf& rect, Texture* texture, int leftBorder, int rightBorder,
                           int topBorder, int bottomBorder, const ColorRGBAf& color);
