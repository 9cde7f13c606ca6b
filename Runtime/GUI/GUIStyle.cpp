/*
 * Chooses a style state, places text and image inside the padded rectangle and draws background,
 * content, cursor, selection and underline through the clip materials. Draw and
 * DrawWithTextSelection first settle the rectangle on whole pixels, then paint the background,
 * then the content; a selection goes in between so that the text lands on top of it. DrawContent
 * and CalcSize share MeasureContent and CombineContent, so drawing and measuring start from the
 * same sizes. The colours, the enabled flag and the current clip rectangle are process-wide state
 * read while drawing, so they must be set before the draw call they are meant for.
 */
#include "Runtime/GUI/GUIStyle.h"

#include "External/shaderlab/Library/PropertySheet.h"
#include "Runtime/Camera/RenderLayers/GUITexture.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/GUI/GUIClip.h"
#include "Runtime/GUI/TextMeshGenerator2.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Math/MathUtility.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/PixelSnap.h"
#include "Runtime/Misc/BuiltinResourceManager.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <cmath>

namespace
{
ColorRGBAf gGUIColor(1.0f, 1.0f, 1.0f, 1.0f);
ColorRGBAf gGUIBackgroundColor(1.0f, 1.0f, 1.0f, 1.0f);
ColorRGBAf gGUIContentColor(1.0f, 1.0f, 1.0f, 1.0f);
bool gGUIEnabled = true;
// Fonts, the clip texture and the materials are remembered by instance ID, not by pointer. Each
// use looks the object up again, and a failed lookup leads to a fallback or a new object instead
// of a dangling pointer.
int gDefaultGUIFontID = 0;
int gBuiltinFontID = 0;

int gClipTextureID = 0;
int gClipMaterialID = 0;
int gBlitMaterialID = 0;
int gClipTextMaterialID = 0;

constexpr int kClipTextureSize = 16;

ColorRGBAf Multiply(const ColorRGBAf& a, const ColorRGBAf& b)
{
    return ColorRGBAf(a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a);
}

// Alpha halved while the GUI is disabled.
ColorRGBAf ForEnabledState(ColorRGBAf color)
{
    if (!gGUIEnabled)
        color.a *= 0.5f;
    return color;
}

Font* ResolveFont(int instanceID)
{
    return dynamic_object_cast<Font>(Object::FindByInstanceID(instanceID));
}

// Asks for the built-in font only when the remembered ID no longer resolves to a font. A failure
// stores 0, so the next call tries again.
Font* BuiltinFontCached()
{
    if (Font* font = ResolveFont(gBuiltinFontID))
        return font;
    Font* font = GetBuiltinFont();
    gBuiltinFontID = font != nullptr ? font->GetInstanceID() : 0;
    return font;
}

// Makes a mask with a transparent rim one texel wide: at 16 x 16, rows and columns 0 and 15 get
// alpha 0 and the inner 14 x 14 texels get 255.
void FillGUIClipTexturePixel(std::uint8_t* pixel, int x, int y, int width, int height)
{
    const bool edge = x == 0 || y == 0 || x == width - 1 || y == height - 1;
    pixel[0] = edge ? 0 : 255;
}

// The content's size from the sizes of its text (tw, th) and image (iw, ih)
// by image position; (0, 0) for an unknown position.
Vector2f CombineContent(int imagePosition, float tw, float th, float iw, float ih)
{
    switch (imagePosition)
    {
    case GUIStyle::kImageLeft:
        return Vector2f(iw + tw, std::max(ih, th));
    case GUIStyle::kImageAbove:
        return Vector2f(std::max(iw, tw), ih + th);
    case GUIStyle::kImageOnly:
        return Vector2f(iw, ih);
    case GUIStyle::kTextOnly:
        return Vector2f(tw, th);
    default:
        return Vector2f(0.0f, 0.0f);
    }
}

// Returns the material remembered in id, or makes one and stores its ID there. A missing shader
// gives null and leaves id alone, so a later call tries again. Making a material also sets up the
// clip texture, which spares the draw functions here from doing so themselves.
Material* MakeHiddenMaterial(int& id, const char* shaderName)
{
    if (Material* existing = dynamic_object_cast<Material>(Object::FindByInstanceID(id)))
        return existing;
    Shader* shader = GetBuiltinShader(shaderName);
    if (shader == nullptr)
        return nullptr;
    Material* material = Material::CreateMaterial(*shader, kObjectFlagsBuiltinResource);
    id = material != nullptr ? material->GetInstanceID() : 0;
    InitializeGUIClipTexture();
    return material;
}

} // namespace

void SetGUIColor(const ColorRGBAf& color)
{
    gGUIColor = color;
}
void SetGUIBackgroundColor(const ColorRGBAf& color)
{
    gGUIBackgroundColor = color;
}
void SetGUIContentColor(const ColorRGBAf& color)
{
    gGUIContentColor = color;
}
const ColorRGBAf& GetGUIColor()
{
    return gGUIColor;
}
const ColorRGBAf& GetGUIBackgroundColor()
{
    return gGUIBackgroundColor;
}
const ColorRGBAf& GetGUIContentColor()
{
    return gGUIContentColor;
}
void SetGUIEnabled(bool enabled)
{
    gGUIEnabled = enabled;
}
bool GetGUIEnabled()
{
    return gGUIEnabled;
}
int GetDefaultGUIFontID()
{
    return gDefaultGUIFontID;
}

void InitializeGUIClipTexture()
{
    ShaderLab::PropertySheet& global = ShaderLab::GetGlobalProperties();
    const int name = FastPropertyName::InternName("_GUIClipTexture");
    Texture2D* texture = dynamic_object_cast<Texture2D>(Object::FindByInstanceID(gClipTextureID));
    // Made once; published again only when the global sheet started over.
    if (texture != nullptr && global.GetTexEnv(name) != nullptr)
        return;
    if (texture == nullptr)
    {
        texture = BuiltinTextures::CreateTexture(kClipTextureSize, kClipTextureSize, kTexFormatAlpha8,
                                                 FillGUIClipTexturePixel);
        if (texture == nullptr)
            return;
        // Nearest filtering keeps the transparent rim from blending into the opaque inside, and
        // clamping repeats the rim for coordinates beyond 0 to 1. Together they give a hard edge
        // with nothing visible outside it.
        texture->SetFilterMode(kTexFilterNearest);
        texture->SetWrapMode(kTexWrapClamp);
        gClipTextureID = texture->GetInstanceID();
    }
    global.SetTexture(name, texture);
    ShaderLab::TexEnv& env = global.GetOrCreateTexEnv(name);
    // Eye-linear coordinates come from positions after the view transform, so quads need no second
    // set of texture coordinates, and the offset that DrawGUIText puts into the view matrix counts
    // for clipping too.
    env.SetMatrixName(FastPropertyName::InternName("_GUIClipTextureMatrix"));
    env.SetTexGenMode(kTexGenEyeLinear);
}

Texture2D* GetGUIClipTexture()
{
    return dynamic_object_cast<Texture2D>(Object::FindByInstanceID(gClipTextureID));
}

Material* GetGUIClipMaterial()
{
    return MakeHiddenMaterial(gClipMaterialID, "Internal-GUITextureClip.shader");
}

Material* GetGUIBlitMaterial()
{
    return MakeHiddenMaterial(gBlitMaterialID, "Internal-GUITextureBlit.shader");
}

Material* GetGUIClipTextMaterial()
{
    return MakeHiddenMaterial(gClipTextMaterialID, "Internal-GUITextureClipText.shader");
}

void DrawClippedGUITexture(const Rectf& rect, Texture* texture, int leftBorder, int rightBorder,
                           int topBorder, int bottomBorder, const ColorRGBAf& color)
{
    ColorRGBA32 bytes = ColorRGBAfToColorRGBA32(color);
    DrawGUITexture(rect, texture, Rectf(0.0f, 0.0f, 1.0f, 1.0f), leftBorder, rightBorder, topBorder,
                   bottomBorder, bytes, GetGUIClipMaterial());
}

void DrawGUIText(const Rectf& textRect, TextMeshGenerator2& layout, const ColorRGBAf& color)
{
    Material* material = GetGUIClipTextMaterial();
    Font* font = layout.GetFont();
    GfxDeviceGLES* device = GetGfxDeviceGLES();
    if (material == nullptr || font == nullptr || device == nullptr)
        return;
    ShaderLab::PropertySheet& sheet = material->GetProperties();
    sheet.SetColor(FastPropertyName::InternName("_Color"), &color.r);
    sheet.SetTexture(FastPropertyName::InternName("_MainTex"), font->GetGlyphTexture());

    // Both matrices are copied before the view is replaced and put back after the last pass, so
    // that later draws keep the caller's transforms. The early return above comes before any
    // device state is changed.
    Matrix4x4f savedView, savedWorld;
    std::copy(device->GetViewMatrix(), device->GetViewMatrix() + 16, savedView.GetPtr());
    std::copy(device->GetWorldMatrix(), device->GetWorldMatrix() + 16, savedWorld.GetPtr());
    const Vector2f offset = layout.GetTextOffset(textRect);
    const float texel = font->GetTexelSize();
    const float scale = texel != 0.0f ? 1.0f / texel : 1.0f;
    Matrix4x4f view;
    // Translation times scale: with column vectors the scale reaches the vertices first and leaves
    // the offset unscaled. A texel size of 0.5 gives scale 2, so with offset (10, 20) the vertex
    // (3, 4) lands at (16, 28).
    view.SetTranslate(Vector3f(offset.x, offset.y, 0.0f));
    view *= Matrix4x4f().SetScale(Vector3f(scale, scale, 1.0f));
    device->SetViewMatrix(view);
    const int passes = material->GetPassCount();
    for (int pass = 0; pass < passes; ++pass)
    {
        // A pass that yields no channel bindings is skipped.
        if (const VertexChannelBindings* bindings = material->SetPass(pass))
            layout.Render(*bindings);
    }
    device->SetViewMatrix(savedView);
    device->SetWorldMatrix(savedWorld);
}

// Passing null stores the built-in font's ID. If that font is missing too, 0 is stored and
// GetCurrentFont goes on to its own lookup of the built-in font.
void GUIStyle::SetDefaultFont(Font* font)
{
    if (font != nullptr)
    {
        gDefaultGUIFontID = font->GetInstanceID();
        return;
    }
    Font* builtin = GetBuiltinFont();
    gDefaultGUIFontID = builtin != nullptr ? builtin->GetInstanceID() : 0;
}

// Later tests override earlier ones: hover, then keyboard focus, then active. A state qualifies
// only if it has a background. For example, with on and focus set, no focused background but a
// hover one, the result is m_States[5].
const GUIStyleState& GUIStyle::GetStyleState(bool hover, bool active, bool on, bool hasKeyboardFocus) const
{
    const GUIStyleState* states = m_States + (on ? 4 : 0);
    auto hasBackground = [](const GUIStyleState& s) { return s.background.Get() != nullptr; };
    const GUIStyleState& n = states[0];
    const GUIStyleState& h = states[1];
    const GUIStyleState& a = states[2];
    const GUIStyleState& f = states[3];
    const GUIStyleState* chosen = nullptr;
    if (hover && hasBackground(h))
        chosen = &h;
    // Focus without a focused background borrows the hover background, even when the pointer is
    // elsewhere.
    if (hasKeyboardFocus)
    {
        if (hasBackground(f))
            chosen = &f;
        else if (hasBackground(h))
            chosen = &h;
    }
    // Active needs hover as well, so a pressed control stops looking pressed once the pointer
    // leaves it.
    if (hover && active && hasBackground(a))
        chosen = &a;
    // A disabled GUI discards the interactive states, which leaves only the two normal ones below.
    if (!gGUIEnabled)
        chosen = nullptr;
    if (chosen != nullptr)
        return *chosen;
    if (on && hasBackground(n))
        return n;
    // The last resort is the plain normal state, returned even when it has no background; its text
    // colour is still used.
    return m_States[0];
}

// A fixed size of 0 means that axis is free. Only the size is replaced; the position stays.
Rectf GUIStyle::ApplyFixedSize(const Rectf& rect) const
{
    Rectf r = rect;
    if (m_FixedWidth != 0.0f)
        r.width = m_FixedWidth;
    if (m_FixedHeight != 0.0f)
        r.height = m_FixedHeight;
    return r;
}

Font* GUIStyle::GetCurrentFont() const
{
    if (Font* font = m_Font.Get())
        return font;
    if (Font* font = ResolveFont(gDefaultGUIFontID))
        return font;
    if (Font* font = BuiltinFontCached())
        return font;
    LogString("Couldn't load default font or font material!");
    return nullptr;
}

TextMeshGenerator2* GUIStyle::GetTextLayout(const Rectf& rect, const GUIContent& content,
                                            bool unwrapped) const
{
    Font* font = GetCurrentFont();
    if (font == nullptr)
        return nullptr;
    float wrapWidth = 0.0f;
    int size = m_FontSize, style = m_FontStyle;
    if (m_WordWrap)
    {
        // A wrap width of 0 stands for unbroken lines, which is also what a style without word
        // wrap passes on.
        wrapWidth = rect.width - m_Padding.left - m_Padding.right;
        if (m_ImagePosition == kImageOnly)
            return nullptr;
        if (m_ImagePosition == kImageLeft && content.image != nullptr)
        {
            const float iw = static_cast<float>(content.image->GetDataWidth());
            const float ih = static_cast<float>(content.image->GetDataHeight());
            const float paddedHeight = rect.height - m_Padding.top - m_Padding.bottom;
            if (iw > 0.0f && ih > 0.0f)
            {
                // The text wraps in what the scaled image leaves over, and the image is never
                // enlarged. With no padding, a 200 x 40 rectangle and a 64 x 80 image give s =
                // min(3.125, 0.5) = 0.5, so the image takes 32 and the text wraps at 168.
                const float s = Clamp01(std::min(wrapWidth / iw, paddedHeight / ih));
                wrapWidth -= RoundHalfUp(s * iw);
            }
        }
        if (m_Font.Get() == nullptr)
        {
            size = 0;
            style = 0;
        }
        // Comes last so that an unwrapped layout still uses the font size and style settled above.
        if (unwrapped)
            wrapWidth = 0.0f;
    }
    // The layout belongs to the generator's cache. Callers here use it during the current call and
    // do not delete it.
    return TextMeshGenerator2::Get(content.text, content.length, font, m_Alignment, wrapWidth, kTabSize, size,
                                   style);
}

// The overflow enlarges only the painted area: with 2 on each side, a 100 x 20 control gets a 104
// x 24 background starting 2 further left and up. The content colour plays no part here.
void GUIStyle::DrawBackground(const Rectf& rect, const GUIStyleState& state) const
{
    Texture* background = state.background.Get();
    if (background == nullptr)
        return;
    const ColorRGBAf color = ForEnabledState(Multiply(gGUIColor, gGUIBackgroundColor));
    DrawClippedGUITexture(m_Overflow.Add(rect), background, m_Border.left, m_Border.right, m_Border.top,
                          m_Border.bottom, color);
}

// Writes a size only for a part that is present and wanted, so callers must set all four to 0
// beforehand.
TextMeshGenerator2* GUIStyle::MeasureContent(const Rectf& rect, const GUIContent& content, float& tw,
                                             float& th, float& iw, float& ih, bool unwrapped) const
{
    TextMeshGenerator2* layout = nullptr;
    if (m_ImagePosition != kImageOnly && content.text != nullptr && content.length > 0)
    {
        layout = GetTextLayout(rect, content, unwrapped);
        if (layout != nullptr)
        {
            tw = layout->GetTextRect().width;
            th = layout->GetTextRect().height;
        }
    }
    if (content.image != nullptr && m_ImagePosition != kTextOnly)
    {
        iw = static_cast<float>(content.image->GetDataWidth());
        ih = static_cast<float>(content.image->GetDataHeight());
    }
    return layout;
}

// Works in a fixed order, since each step feeds the next: measure, shrink the image, combine the
// sizes, align the block, place the parts, narrow the clip rectangle, draw, restore the clip
// rectangle.
void GUIStyle::DrawContent(const Rectf& rect, const GUIContent& content, const GUIStyleState& state) const
{
    const Rectf area = m_Padding.Remove(rect);
    const float cw = area.width, ch = area.height;
    float tw = 0.0f, th = 0.0f, iw = 0.0f, ih = 0.0f;
    TextMeshGenerator2* layout = MeasureContent(rect, content, tw, th, iw, ih);
    auto fit = [&](float s)
    {
        iw = RoundHalfUp(s * iw);
        ih = RoundHalfUp(s * ih);
    };
    // Zero sizes are kept out because the factors below divide by them. A text-only style skips
    // this too, as its image size stays 0.
    if (iw > 0.0f && ih > 0.0f)
    {
        // Beside text, the image gets the width the text leaves. In a 100 x 20 area with text 40
        // wide, a 32 x 32 image has s = min(1.875, 0.625) = 0.625 and becomes 20 x 20. Text wider
        // than the area makes the factor negative; it clamps to 0 and the image vanishes.
        if (m_ImagePosition == kImageLeft)
            fit(Clamp01(std::min((cw - tw) / iw, ch / ih)));
        else if (m_ImagePosition == kImageAbove)
            fit(Clamp01(std::min(cw / iw, (ch - th) / ih)));
        else if (m_ImagePosition == kImageOnly)
            fit(std::min({cw / iw, ch / ih, 1.0f}));
    }
    const Vector2f size = CombineContent(m_ImagePosition, tw, th, iw, ih);
    const float w = size.x, h = size.y;

    float fx = 0.0f, fy = 0.0f;
    // Alignments 0 to 8 form a 3 x 3 grid read row by row: 5 gives column 2 and row 1, so fx = 1
    // and fy = 0.5, right and middle. Other values act like 0, top left.
    if (m_Alignment >= 0 && m_Alignment <= 8)
    {
        fx = 0.5f * static_cast<float>(m_Alignment % 3);
        fy = 0.5f * static_cast<float>(m_Alignment / 3);
    }
    // The spare space is shared out by the alignment factor: a block 40 wide in an area of 100
    // moves 60 to the right at fx = 1. For oversized content the spare space is negative, so a
    // centred block sticks out evenly on both sides. Rounding keeps the block's corner on whole
    // pixels.
    const float x = RoundHalfUp(area.x + (cw - w) * fx + m_ContentOffset.x);
    const float y = RoundHalfUp(area.y + (ch - h) * fy + m_ContentOffset.y);

    const ColorRGBAf textColor =
        ForEnabledState(Multiply(Multiply(state.textColor, gGUIColor), gGUIContentColor));
    // Images skip the state's text colour, so they keep their own hues unless the GUI or content
    // colour tints them.
    const ColorRGBAf imageColor = ForEnabledState(Multiply(gGUIColor, gGUIContentColor));

    Rectf imageRect, textRect;
    switch (m_ImagePosition)
    {
    case kImageLeft:
        // The block is as tall as its taller part, and the shorter one is centred against it. One
        // pixel separates the text from a visible image.
        imageRect = Rectf(x, y + (h - ih) * 0.5f, iw, ih);
        textRect = Rectf(iw > 0.0f ? x + iw + 1.0f : x, y + (h - th) * 0.5f, tw, th);
        break;
    case kImageAbove:
        imageRect = Rectf(RoundHalfUp(x + (w - iw) * 0.5f), y, iw, ih);
        textRect = Rectf(RoundHalfUp(x + (w - tw) * 0.5f), y + ih, tw, th);
        break;
    case kImageOnly:
        imageRect = Rectf(RoundHalfUp(x + (w - iw) * 0.5f), y, iw, ih);
        break;
    case kTextOnly:
        textRect = Rectf(x, y, tw, th);
        break;
    default:
        break;
    }

    bool clipped = false;
    const Rectf saved = GetGUIClipRect();
    // Clipping is narrowed only when the content exceeds the padded area; otherwise the caller's
    // clip rectangle already serves.
    if (m_Clipping != 0 && (w > cw || h > ch))
    {
        // Intersects the padded area, moved by both offsets, with the current clip rectangle, so a
        // nested control cannot show outside its parent. The content itself moves by the content
        // offset alone. A disjoint pair, say left 90 and right 60, gives width 0 instead of -30.
        const float left = std::max(area.x + m_ContentOffset.x + m_ClipOffset.x, saved.x);
        const float top = std::max(area.y + m_ContentOffset.y + m_ClipOffset.y, saved.y);
        const float right = std::min(area.x + m_ContentOffset.x + m_ClipOffset.x + cw, saved.x + saved.width);
        const float bottom =
            std::min(area.y + m_ContentOffset.y + m_ClipOffset.y + ch, saved.y + saved.height);
        SetGUIClipRect(Rectf(left, top, std::max(right - left, 0.0f), std::max(bottom - top, 0.0f)));
        clipped = true;
    }
    if (layout != nullptr && textRect.width != 0.0f)
        DrawGUIText(textRect, *layout, textColor);
    if (content.image != nullptr && imageRect.width != 0.0f)
        DrawClippedGUITexture(imageRect, content.image, 0, 0, 0, 0, imageColor);
    // Must follow both draws; without it the narrowed clip rectangle would also cut whatever is
    // drawn next.
    if (clipped)
        SetGUIClipRect(saved);
}

void GUIStyle::Draw(const Rectf& rect, const GUIContent& content, bool hover, bool active, bool on,
                    bool hasKeyboardFocus) const
{
    Rectf r = ApplyFixedSize(rect);
    // Rounds the edges, not the size, so neighbours that share an edge still meet without a gap.
    // With x = 10.4 and width 20.4 the edges become 10 and 31, which makes the width 21.
    const float left = RoundHalfUp(r.x), top = RoundHalfUp(r.y);
    const float right = RoundHalfUp(r.x + r.width), bottom = RoundHalfUp(r.y + r.height);
    r = Rectf(left, top, right - left, bottom - top);
    const GUIStyleState& state = GetStyleState(hover, active, on, hasKeyboardFocus);
    DrawBackground(r, state);
    DrawContent(r, content, state);
}

void GUIStyle::DrawWithTextSelection(const Rectf& rect, const GUIContent& content, bool hover, bool active,
                                     bool on, bool hasKeyboardFocus, bool drawAsComposition, int firstIndex,
                                     int lastIndex, const ColorRGBAf& cursorColor,
                                     const ColorRGBAf& selectionColor) const
{
    Rectf r = ApplyFixedSize(rect);
    r = Rectf(RoundHalfUp(r.x), RoundHalfUp(r.y), RoundHalfUp(r.width), RoundHalfUp(r.height));
    const GUIStyleState& state = GetStyleState(hover, active, on, hasKeyboardFocus);
    DrawBackground(r, state);
    if (hasKeyboardFocus)
    {
        // During composition the range is underlined instead of highlighted. Collapsing it to
        // lastIndex then makes DrawTextSelection draw just the cursor there.
        if (drawAsComposition)
        {
            DrawTextUnderline(r, content, firstIndex, lastIndex, state);
            firstIndex = lastIndex;
        }
        DrawTextSelection(r, content, firstIndex, lastIndex, cursorColor, selectionColor);
    }
    // The content comes last so that highlight and underline lie beneath the glyphs.
    DrawContent(r, content, state);
}

Vector2f GUIStyle::CalcSize(const GUIContent& content) const
{
    // With both sizes fixed no layout is made, so this works without a font.
    if (m_FixedWidth != 0.0f && m_FixedHeight != 0.0f)
        return Vector2f(m_FixedWidth, m_FixedHeight);
    const bool hasText = content.text != nullptr && content.length > 0;
    float tw = 0.0f, th = 0.0f, iw = 0.0f, ih = 0.0f;
    // A word-wrapped style wraps at its fixed width when it has one; else its
    // text is as wide as its longest line (wrapping at a width of nothing
    // would break it after every glyph).
    const bool wrapsAtFixedWidth = m_WordWrap && m_FixedWidth != 0.0f;
    MeasureContent(Rectf(0.0f, 0.0f, wrapsAtFixedWidth ? m_FixedWidth : 0.0f, 0.0f), content, tw, th, iw, ih,
                   !wrapsAtFixedWidth);
    const Vector2f size = CombineContent(m_ImagePosition, tw, th, iw, ih);
    float w = size.x, h = size.y;
    // Empty content is still one line high, so an empty text field does not collapse to its
    // padding.
    if (content.image == nullptr && !hasText && m_ImagePosition != kImageOnly)
        h = GetLineHeight();
    // Each axis is settled on its own, and a fixed size already includes the padding. With padding
    // 4 and 4, text 50 wide gives 58, while a fixed height of 30 stays 30.
    return Vector2f(m_FixedWidth != 0.0f ? m_FixedWidth : m_Padding.left + m_Padding.right + w,
                    m_FixedHeight != 0.0f ? m_FixedHeight : m_Padding.top + m_Padding.bottom + h);
}

float GUIStyle::GetLineHeight() const
{
    Font* font = GetCurrentFont();
    return font != nullptr ? font->GetLineSpacing(m_FontSize) : 0.0f;
}

// Uses the rectangle as given, without the fixed size and rounding that Draw applies. Without a
// layout the result is (0, 0), not the rectangle's corner.
Vector2f GUIStyle::GetCursorPixelPosition(const Rectf& rect, const GUIContent& content, int index) const
{
    TextMeshGenerator2* layout = GetTextLayout(rect, content);
    if (layout == nullptr)
        return Vector2f(0.0f, 0.0f);
    return layout->GetCursorPosition(m_Padding.Remove(rect), index) + m_ContentOffset + m_ClipOffset;
}

int GUIStyle::GetCursorStringIndex(const Rectf& rect, const GUIContent& content, const Vector2f& point) const
{
    TextMeshGenerator2* layout = GetTextLayout(rect, content);
    if (layout == nullptr)
        return 0;
    // Takes off the same offsets that GetCursorPixelPosition adds, so a point from there maps back
    // into the layout's own space.
    return layout->GetCursorIndexAtPosition(m_Padding.Remove(rect), point - m_ContentOffset - m_ClipOffset);
}

void GUIStyle::DrawCursor(const Rectf& rect, const GUIContent& content, int index,
                          const ColorRGBAf& cursorColor) const
{
    if (!gGUIEnabled)
        return;
    // Takes the clip offset out again because DrawContent places the text by the content offset
    // alone; otherwise the cursor would drift away from its glyph. The selection and underline
    // code does the same.
    const Vector2f p = GetCursorPixelPosition(rect, content, index) - m_ClipOffset;
    DrawClippedGUITexture(Rectf(p.x, p.y, 1.0f, GetLineHeight()), GetBuiltinWhiteTexture(), 0, 0, 0, 0,
                          Multiply(gGUIColor, cursorColor));
}

namespace
{
// The frame that selections and underlines share: the content rectangle,
// clipped when the style clips, and the saved clip rectangle to put back.
struct SelectionFrame
{
    Rectf content;
    Rectf saved;
    bool clipped = false;

    // Without clipping, the content is just the padded rectangle and the clip rectangle stays
    // untouched. With clipping, the visible part is worked out first and then moved by both
    // offsets.
    SelectionFrame(const GUIStyle& style, const Rectf& rect)
    {
        content = style.m_Padding.Remove(rect);
        if (style.m_Clipping == 0)
            return;
        saved = GetGUIClipRect();
        const float left = std::max(content.x, saved.x), top = std::max(content.y, saved.y);
        const float right = std::min(content.x + content.width, saved.x + saved.width);
        const float bottom = std::min(content.y + content.height, saved.y + saved.height);
        content = Rectf(left + style.m_ContentOffset.x + style.m_ClipOffset.x,
                        top + style.m_ContentOffset.y + style.m_ClipOffset.y, std::max(right - left, 0.0f),
                        std::max(bottom - top, 0.0f));
        SetGUIClipRect(content);
        clipped = true;
    }
    // Restoring in the destructor covers each early return in DrawTextSelection.
    ~SelectionFrame()
    {
        if (clipped)
            SetGUIClipRect(saved);
    }
};
} // namespace

void GUIStyle::DrawTextSelection(const Rectf& rect, const GUIContent& content, int first, int last,
                                 const ColorRGBAf& cursorColor, const ColorRGBAf& selectionColor) const
{
    if (!gGUIEnabled)
        return;
    const float lineHeight = GetLineHeight();
    SelectionFrame frame(*this, rect);
    const Rectf& area = frame.content;
    Texture* white = GetBuiltinWhiteTexture();
    auto position = [&](int index) { return GetCursorPixelPosition(rect, content, index) - m_ClipOffset; };
    // An empty range is drawn as a cursor one pixel wide.
    if (first == last)
    {
        Vector2f p = position(first);
        // A cursor after the last character can fall just outside the clip rectangle and
        // disappear. In an area from 10 with width 100, a cursor at 110 is pulled back to 109.
        if (first == content.length && p.x >= area.x + area.width)
            p.x -= 1.0f;
        DrawClippedGUITexture(Rectf(p.x, p.y, 1.0f, lineHeight), white, 0, 0, 0, 0,
                              Multiply(cursorColor, gGUIColor));
        return;
    }
    const ColorRGBAf color = Multiply(selectionColor, gGUIColor);
    // The range may run backwards, as when selecting towards the start, so the ends are put in
    // order first.
    const Vector2f pa = position(std::min(first, last));
    const Vector2f pb = position(std::max(first, last));
    if (pa.y == pb.y)
    {
        DrawClippedGUITexture(Rectf(pa.x, pa.y, pb.x - pa.x + 1.0f, lineHeight), white, 0, 0, 0, 0, color);
        return;
    }
    const float right = area.x + area.width;
    // A selection over several lines takes up to three quads: the first line from its start to the
    // right edge, one block for the full lines between, and the last line from the left edge. With
    // line height 15, pa.y = 0 and pb.y = 45, the block starts at 15 and is 30 high.
    DrawClippedGUITexture(Rectf(pa.x, pa.y, right - pa.x, lineHeight), white, 0, 0, 0, 0, color);
    DrawClippedGUITexture(Rectf(area.x, pa.y + lineHeight, area.width, pb.y - pa.y - lineHeight), white, 0, 0,
                          0, 0, color);
    // A range ending at the very start of a line selects nothing on that line, so no sliver is
    // drawn there.
    if (pb.x != area.x)
        DrawClippedGUITexture(Rectf(area.x, pb.y, pb.x - area.x + 1.0f, lineHeight), white, 0, 0, 0, 0,
                              color);
}

void GUIStyle::DrawTextUnderline(const Rectf& rect, const GUIContent& content, int first, int last,
                                 const GUIStyleState& state) const
{
    if (!gGUIEnabled)
        return;
    const float lineHeight = GetLineHeight();
    SelectionFrame frame(*this, rect);
    const Rectf& area = frame.content;
    Texture* white = GetBuiltinWhiteTexture();
    // The underline takes the same colour product as the text it belongs to. The halved alpha of a
    // disabled GUI is not needed, as that case has already returned.
    const ColorRGBAf color = Multiply(Multiply(state.textColor, gGUIColor), gGUIContentColor);
    auto position = [&](int index) { return GetCursorPixelPosition(rect, content, index) - m_ClipOffset; };
    const Vector2f pa = position(std::min(first, last));
    const Vector2f pb = position(std::max(first, last));
    // The thickness is 3% of the line height but at least one pixel, and its lower edge sits at
    // 95% of the line. A line height of 20 gives thickness 1 and drop 18; 100 gives 3 and 92.
    const float thickness = std::max(0.03f * lineHeight, 1.0f);
    const float drop = 0.95f * lineHeight - thickness;
    const float right = area.x + area.width;
    float x0 = pa.x, y = pa.y;
    // A line height below a pixel would never reach the last line.
    const float step = std::max(std::ceil(lineHeight), 1.0f);
    // Underlines each line before the last out to the right edge; from the second line on it
    // starts at the left edge. The 0.01 margin keeps a tiny difference in y from adding another
    // line.
    while (y < pb.y - 0.01f)
    {
        DrawClippedGUITexture(Rectf(x0, y + drop, right - x0 + 1.0f, thickness), white, 0, 0, 0, 0, color);
        y += step;
        x0 = area.x;
    }
    // Finishes the last line, or the only one when both ends share a line and the loop never ran.
    DrawClippedGUITexture(Rectf(x0, y + drop, pb.x - x0 + 1.0f, thickness), white, 0, 0, 0, 0, color);
}
