/*
 * Works out where the keyboard's toolbar, input and two buttons lie, draws them over the frame and
 * tells which presses they take. Drawing and pressing both start from a fresh
 * GetKeyboardOverlayLayout, so what is drawn and what answers a press come from the same
 * rectangles, and no layout is kept between calls. The layout is in window points; only the
 * drawing multiplies by the scale. Drawing borrows the device's matrices, viewport and GUI clip
 * and puts them back before it returns.
 */
#include "PlatformDependent/iPhonePlayer/KeyboardOverlay.h"

#include "Runtime/Filters/Misc/TextMeshBuilder.h"
#include "Runtime/GUI/GUIClip.h"
#include "Runtime/GUI/GUIStyle.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Runtime/Utilities/UTF16String.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
const float kButtonWidth = 72.0f;
const float kButtonHeight = 32.0f;
const float kGap = 6.0f;
const float kFieldHeight = 30.0f;

// The left and top edges belong to the rectangle, the right and bottom ones do not, so a rectangle
// of zero width takes no press.
bool Contains(const ViewRect& r, float x, float y)
{
    return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
}

// One bullet per code point.
std::string Bullets(const std::string& utf8)
{
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped: the two bytes C3 A9 of an
    // accented e give one '*'.
    std::string out;
    for (char c : utf8)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            out += '*';
    return out;
}

Rectf ToPixels(const ViewRect& r, float scale)
{
    return Rectf(r.x * scale, r.y * scale, r.width * scale, r.height * scale);
}

// Through the GUI's own material, as a style's background is drawn.
void FillRect(const ViewRect& r, float scale, const ColorRGBAf& color)
{
    DrawClippedGUITexture(ToPixels(r, scale), GetBuiltinWhiteTexture(), 0, 0, 0, 0, color);
}

void DrawLabel(const ViewRect& r, float scale, const std::string& text, const ColorRGBAf& color,
               int alignment)
{
    std::vector<uint16_t> chars;
    // Empty text, or text that does not convert to UTF-16, draws nothing.
    if (text.empty() || !ConvertUTF8ToUTF16String(text, chars) || chars.empty())
        return;
    GUIStyle style;
    style.m_Alignment = alignment;
    style.m_Clipping = 1;
    style.m_Padding.left = style.m_Padding.right = 6;
    style.m_States[0].textColor = color;
    GUIContent content;
    // The content only points into chars, which therefore has to outlive the Draw call below.
    content.text = chars.data();
    content.length = static_cast<int>(chars.size());
    style.Draw(ToPixels(r, scale), content, false, false, false, false);
}
} // namespace

KeyboardOverlayLayout GetKeyboardOverlayLayout()
{
    KeyboardOverlayLayout layout;
    const KeyboardDelegate* d = GetKeyboardDelegate();
    // Every condition must hold before the frames are read; otherwise the default layout, with
    // shown false, goes back and callers must ignore its rectangles.
    if (d == nullptr || !d->active || !d->visible || d->inputView == nullptr || d->toolbar == nullptr ||
        d->toolbar->hidden)
        return layout;
    layout.shown = true;
    layout.multiline = d->multiline;
    layout.toolbar = d->toolbar->frame;
    const ViewRect& bar = layout.toolbar;
    // Centres the buttons in the bar's height: a bar 44 points high leaves 6 above and 6 below.
    const float buttonY = bar.y + (bar.height - kButtonHeight) * 0.5f;
    layout.cancelButton = {bar.x + kGap, buttonY, kButtonWidth, kButtonHeight};
    layout.doneButton = {bar.x + bar.width - kGap - kButtonWidth, buttonY, kButtonWidth, kButtonHeight};
    if (d->multiline)
        layout.input = d->textView.frame;
    else
    {
        // The field between the two buttons, as high as the device's.
        const float left = layout.cancelButton.x + kButtonWidth + kGap;
        // In a bar 320 wide starting at x 0, Cancel spans 6 to 78 and Done starts at 242, so the
        // field starts at 84 and is 152 wide. A bar narrower than 168 would give a negative width,
        // which is held at 0.
        layout.input = {left, bar.y + (bar.height - kFieldHeight) * 0.5f,
                        std::max(0.0f, layout.doneButton.x - kGap - left), kFieldHeight};
    }
    const KeyboardInputView& view = *d->inputView;
    // Only a one-line field falls back to its placeholder, and it is shown as readable text even
    // when the input is secure.
    if (view.text.empty() && !d->multiline && !view.placeholder.empty())
    {
        layout.text = view.placeholder;
        layout.placeholder = true;
    }
    else
        layout.text = view.secure ? Bullets(view.text) : view.text;
    return layout;
}

void DrawKeyboardOverlay(float scale)
{
    const KeyboardOverlayLayout layout = GetKeyboardOverlayLayout();
    GfxDeviceGLES* device = GetGfxDeviceGLES();
    const int width = GetScreenManager().GetWidth();
    const int height = GetScreenManager().GetHeight();
    // Returns before any state is saved or changed, so there is nothing to restore on this path.
    if (!layout.shown || device == nullptr || width <= 0 || height <= 0 || scale <= 0.0f)
        return;

    // The matrices are copied out, since the getters return pointers and the Set calls below
    // replace the current matrices.
    float savedProjection[16], savedView[16], savedWorld[16];
    std::memcpy(savedProjection, device->GetProjectionMatrix(), sizeof(savedProjection));
    std::memcpy(savedView, device->GetViewMatrix(), sizeof(savedView));
    std::memcpy(savedWorld, device->GetWorldMatrix(), sizeof(savedWorld));
    int savedViewport[4];
    device->GetViewport(savedViewport);
    const Rectf savedClip = GetGUIClipRect();

    // Screen pixels, y down, over the whole screen.
    device->SetViewport(0, 0, width, height);
    // Maps pixels to clip space, with the translation in elements 12 and 13: pixel (0, 0) goes to
    // (-1, 1) and (width, height) to (1, -1). The negative sy turns y downwards.
    const float sx = 2.0f / static_cast<float>(width), sy = -2.0f / static_cast<float>(height);
    const float pixels[16] = {sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, -1, 0, -1, 1, 0, 1};
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    device->SetProjectionMatrix(pixels);
    device->SetViewMatrix(identity);
    device->SetWorldMatrix(identity);
    // Opens the clip to the whole screen, or a smaller one still set by the game's GUI would cut
    // the views off.
    SetGUIClipRect(Rectf(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height)));

    const ColorRGBAf dark(0.1f, 0.1f, 0.12f, 1.0f);
    // Painted back to front: the bar first, then the one-point line along its top edge, the input
    // and the buttons, with the labels last.
    FillRect(layout.toolbar, scale, ColorRGBAf(0.69f, 0.72f, 0.77f, 1.0f));
    FillRect({layout.toolbar.x, layout.toolbar.y, layout.toolbar.width, 1.0f}, scale,
             ColorRGBAf(0.47f, 0.5f, 0.55f, 1.0f));
    FillRect(layout.input, scale, ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f));
    FillRect(layout.cancelButton, scale, ColorRGBAf(0.93f, 0.93f, 0.95f, 1.0f));
    FillRect(layout.doneButton, scale, ColorRGBAf(40.0f / 255.0f, 110.0f / 255.0f, 230.0f / 255.0f, 1.0f));
    // Multi-line text starts at the top of its view; a single line is centred in the field's
    // height.
    const int textAlignment = layout.multiline ? TextMeshBuilder::kUpperLeft : TextMeshBuilder::kMiddleLeft;
    DrawLabel(layout.input, scale, layout.text,
              layout.placeholder ? ColorRGBAf(0.6f, 0.6f, 0.62f, 1.0f) : dark, textAlignment);
    DrawLabel(layout.cancelButton, scale, "Cancel", dark, TextMeshBuilder::kMiddleCenter);
    DrawLabel(layout.doneButton, scale, "Done", ColorRGBAf(1, 1, 1, 1), TextMeshBuilder::kMiddleCenter);

    SetGUIClipRect(savedClip);
    device->SetViewport(savedViewport[0], savedViewport[1], savedViewport[2], savedViewport[3]);
    device->SetProjectionMatrix(savedProjection);
    device->SetViewMatrix(savedView);
    device->SetWorldMatrix(savedWorld);
}

bool KeyboardOverlayPress(float x, float y)
{
    const KeyboardOverlayLayout layout = GetKeyboardOverlayLayout();
    if (!layout.shown)
        return false;
    // The buttons are tested before the toolbar because they lie inside it; the other way round
    // the bar would take their presses and neither button would act.
    if (Contains(layout.doneButton, x, y))
    {
        OnScreenKeyboardDoneButton();
        return true;
    }
    if (Contains(layout.cancelButton, x, y))
    {
        OnScreenKeyboardCancel();
        return true;
    }
    // A press here is taken without any action, which keeps it from the game. A one-line field
    // lies inside the toolbar, but the multi-line text view has its own frame and needs its own
    // test.
    return Contains(layout.toolbar, x, y) || (layout.multiline && Contains(layout.input, x, y));
}
