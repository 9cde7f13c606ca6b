/*
 * Draws a string as textured quads over a camera's image and reports the rectangle it covers.
 * Drawing picks a font and material with fallbacks, has a TextMeshBuilder write the quads into a
 * dynamic buffer chunk, installs its own projection and view matrices, draws the chunk for the
 * material's passes and puts the matrices back. Measuring uses the same builder setup and repeats
 * the placement arithmetic on the text's bounds, so a change to placement has to be made in both.
 * Texts without a font of their own share one built-in font, remembered by instance ID.
 */
#include "Runtime/Camera/RenderLayers/GUIText.h"

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Filters/Misc/TextMeshBuilder.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Math/PixelSnap.h"
#include "Runtime/Serialize/SerializeUtility.h"
#include "Runtime/Serialize/TransferMetaFlags.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/LogAssert.h"

#include <cstring>

namespace
{
// Scale of a non-pixel-correct text: a font unit is 0.05 of the viewport.
constexpr float kViewportTextScale = 0.05f;
// A bitmap font's pixels are a tenth of a unit unless pixel correct.
constexpr float kBitmapFontScale = 0.1f;

// An instance ID rather than a pointer, so DefaultFont looks the object up at each call and
// fetches the font again if the lookup no longer finds it.
int gDefaultFontID = 0;

// The shared default font, loaded once and kept; null when the built-ins
// lack it.
Font* DefaultFont()
{
    if (Font* kept = dynamic_object_cast<Font>(Object::FindByInstanceID(gDefaultFontID)))
        return kept;
    Font* font = GetBuiltinFont();
    gDefaultFontID = font != nullptr ? font->GetInstanceID() : 0;
    return font;
}

// The current camera's pixel rectangle, else the window's.
Rectf CurrentPixelRect()
{
    RenderManager* manager = GetRenderManagerPtr();
    if (manager == nullptr)
        return Rectf();
    if (const Camera* camera = manager->GetCurrentCameraPtr())
        return camera->GetPixelRect();
    return manager->GetWindowRect();
}

// offset / size, 0 for an empty size.
float PerPixel(float offset, float size)
{
    // An offset of 20 pixels in a width of 800 gives 20 / 800 = 0.025 of the viewport. The test
    // keeps a zero size out of the division.
    return size > 0.0f ? offset / size : 0.0f;
}
} // namespace

GUIText::GUIText(BaseAllocator* allocator, ObjectCreationMode mode) : GUIElement(allocator, mode) {}

GUIText::~GUIText() = default;

void GUIText::SetDefaultValues()
{
    // The same values as the member initialisers in the class, so a reset text equals a newly
    // constructed one. Change both together.
    m_Text.clear();
    m_Alignment = 0;
    m_Anchor = 0;
    m_LineSpacing = 1.0f;
    m_TabSize = 4.0f;
    m_PixelCorrect = true;
    m_PixelOffset = Vector2f(0.0f, 0.0f);
    m_FontSize = 0;
    m_FontStyle = 0;
    m_Font = PPtr<Font>();
    m_Material = PPtr<Material>();
}

template <class TransferFunction> void GUIText::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(3);
    // The order of these calls is the order of the fields in a binary stream; m_Anchor goes before
    // m_Alignment although the class declares them the other way round.
    transfer.Transfer(m_Text, "m_Text", kTransferSettingMark);
    // A string can end at any byte, so the stream is padded before the fixed-size fields. The two
    // 16-bit fields that follow fill four bytes together and need no padding after them.
    transfer.Align();
    transfer.Transfer(m_Anchor, "m_Anchor", kTransferSettingMark);
    transfer.Transfer(m_Alignment, "m_Alignment", kTransferSettingMark);
    transfer.Transfer(m_PixelOffset, "m_PixelOffset");
    transfer.Transfer(m_LineSpacing, "m_LineSpacing");
    transfer.Transfer(m_TabSize, "m_TabSize");
    transfer.Transfer(m_Font, "m_Font");
    transfer.Transfer(m_Material, "m_Material");
    transfer.Transfer(m_FontSize, "m_FontSize");
    transfer.Transfer(m_FontStyle, "m_FontStyle");
    transfer.Transfer(m_PixelCorrect, "m_PixelCorrect");
    transfer.Align();
}

IMPLEMENT_CLASS(GUIText)
IMPLEMENT_OBJECT_SERIALIZE(GUIText)

Font* GUIText::GetFont() const
{
    if (Font* font = m_Font.Get())
        return font;
    return DefaultFont();
}

std::pair<Font*, Material*> GUIText::GetFontAndMaterial() const
{
    // Reads m_Font directly instead of calling GetFont, because the material rule differs: a font
    // set on the text offers its own default material before the built-in one is considered.
    Font* font = m_Font.Get();
    Material* material = m_Material.Get();
    if (material == nullptr && font != nullptr)
        material = font->m_DefaultMaterial.Get();
    if (font == nullptr || material == nullptr)
    {
        Font* fallback = DefaultFont();
        if (fallback == nullptr)
        {
            LogString("Couldn't load default font!");
            return {nullptr, nullptr};
        }
        Material* fallbackMaterial = fallback->m_DefaultMaterial.Get();
        // The built-in material is required even when only the font is missing. A text with its
        // own material but no font therefore still gets the null pair if the built-in font has no
        // material.
        if (fallbackMaterial == nullptr)
        {
            LogString("Couldn't load default font material!");
            return {nullptr, nullptr};
        }
        // Only the missing half is replaced, so a font without a default material keeps its glyphs
        // and borrows the built-in font's material.
        if (font == nullptr)
            font = fallback;
        if (material == nullptr)
            material = fallbackMaterial;
    }
    return {font, material};
}

void GUIText::SetupTextMeshBuilder(TextMeshBuilder& builder, Font& font) const
{
    // Both RenderGUIElement and GetScreenRect configure their builder here, which keeps the
    // measured layout equal to the drawn one.
    builder.SetFont(&font);
    builder.SetText(m_Text);
    builder.offsetZ = 0.0f;
    builder.alignment = m_Alignment;
    builder.anchor = m_Anchor;
    // With kViewportTextScale, one pixel of a bitmap font becomes 0.1 * 0.05 = 0.005 of the
    // viewport at scale 1, or 3 pixels of a 600 pixel height. A grid font keeps 1.
    builder.characterSize = !m_PixelCorrect && !font.m_GridFont ? kBitmapFontScale : 1.0f;
    builder.lineSpacing = m_LineSpacing;
    // Not reduced with the characters.
    builder.tabWidth = m_TabSize * font.GetTabWidth();
    builder.pixelCorrect = m_PixelCorrect;
    builder.fontSize = m_FontSize;
    builder.fontStyle = m_FontStyle;
}

void GUIText::RenderGUIElement()
{
    if (m_Text.empty())
        return;
    const auto [font, material] = GetFontAndMaterial();
    if (font == nullptr || material == nullptr)
        return;
    Shader* shader = material->GetShader();
    GfxDeviceGLES* device = GetGfxDeviceGLES();
    DynamicVBO* buffer = device != nullptr ? device->GetDynamicVBO() : nullptr;
    if (shader == nullptr || buffer == nullptr)
        return;
    TextMeshBuilder builder;
    SetupTextMeshBuilder(builder, *font);
    const int length = builder.GetLength();
    if (length == 0)
        return;

    // Room for one quad per character: 3 characters reserve 12 vertices and 18 indices. Build
    // reports how many it really wrote, and those counts go to ReleaseChunk.
    void* vertices = nullptr;
    std::uint16_t* indices = nullptr;
    if (!buffer->GetChunk(kVertexChannelPosition | kVertexChannelTexCoord0, 4 * length, 6 * length,
                          kDynamicTriangles, &vertices, &indices))
        return;
    int vertexCount = 0, indexCount = 0;
    AABB bounds;
    builder.Build(static_cast<TextVertex*>(vertices), indices, vertexCount, indexCount, bounds);
    buffer->ReleaseChunk(vertexCount, indexCount);

    Matrix4x4f savedView, savedWorld, savedProjection;
    // Copied by value before anything is set, since the device hands out pointers to its matrices.
    std::memcpy(savedView.GetPtr(), device->GetViewMatrix(), sizeof(float) * 16);
    std::memcpy(savedWorld.GetPtr(), device->GetWorldMatrix(), sizeof(float) * 16);
    std::memcpy(savedProjection.GetPtr(), device->GetProjectionMatrix(), sizeof(float) * 16);

    const Rectf r = CurrentPixelRect();
    const Transform* transform = QueryComponent<Transform>();
    const Vector3f p = transform != nullptr ? transform->GetPosition() : Vector3f(0.0f, 0.0f, 0.0f);
    Matrix4x4f view;
    if (m_PixelCorrect)
    {
        SetPixelOrthoProjection(Rectf(0.0f, 0.0f, r.width, r.height), true);
        const float s = 1.0f / font->GetTexelSize();
        // Rounding the anchor keeps the glyph pixels on screen pixels: offset 10, width 801 and x
        // 0.3 give 10 + 240.3 = 250.3, drawn at 250.
        view.SetTranslate(Vector3f(RoundHalfUp(m_PixelOffset.x + r.width * p.x),
                                   RoundHalfUp(m_PixelOffset.y + r.height * p.y), 0.0f));
        view.Scale(Vector3f(s, s, 1.0f));
    }
    else
    {
        Matrix4x4f projection;
        // The viewport spans 0..1 on both axes whatever its shape, so the text stretches with the
        // viewport's width and height separately.
        projection.SetOrtho(0.0f, 1.0f, 0.0f, 1.0f, -1.0f, 100.0f);
        device->SetProjectionMatrix(projection);
        const Vector3f scale = transform != nullptr ? transform->GetWorldScaleLossy() : Vector3f(1, 1, 1);
        // The Transform's position is already a viewport fraction; only the pixel offset has to be
        // converted.
        view.SetTranslate(Vector3f(p.x + PerPixel(m_PixelOffset.x, r.width),
                                   p.y + PerPixel(m_PixelOffset.y, r.height), 0.0f));
        view.Scale(Vector3f(kViewportTextScale * scale.x, kViewportTextScale * scale.y, 1.0f));
    }
    device->SetViewMatrix(view);

    const int passes = material->GetPassCount();
    // The one chunk is drawn again for each pass. A pass that yields no channel bindings is
    // skipped without ending the loop.
    for (int pass = 0; pass < passes; ++pass)
        if (const VertexChannelBindings* channels = material->SetPassWithShader(pass, shader, 0))
            buffer->DrawChunk(*channels);

    device->SetViewMatrix(savedView);
    device->SetWorldMatrix(savedWorld);
    device->SetProjectionMatrix(savedProjection);
}

Rectf GUIText::GetScreenRect(const Camera* camera)
{
    // Measuring needs no material, so only the font is resolved, and a text without one has an
    // empty rectangle.
    Font* font = GetFont();
    if (m_Text.empty() || font == nullptr)
        return Rectf(0.0f, 0.0f, 0.0f, 0.0f);
    TextMeshBuilder builder;
    SetupTextMeshBuilder(builder, *font);
    const AABB bounds = builder.GetBounds();
    // The extent is half the size, so the corner is centre minus extent and the full size is twice
    // the extent.
    Vector3f c = bounds.GetCenter(), e = bounds.GetExtent();
    RenderManager* manager = GetRenderManagerPtr();
    const Rectf window = manager != nullptr ? manager->GetWindowRect() : Rectf();
    const float w = window.width, h = window.height;
    const Transform* transform = QueryComponent<Transform>();
    const Vector3f p = transform != nullptr ? transform->GetPosition() : Vector3f(0.0f, 0.0f, 0.0f);
    if (m_PixelCorrect)
    {
        const float s = 1.0f / font->GetTexelSize();
        // Scale first, then move, as the view matrix does when drawing. With s = 1, centre 50,
        // extent 50 and a rounded anchor of 400, the rectangle starts at 450 - 50 = 400 and is 100
        // wide.
        c.x = c.x * s + RoundHalfUp(m_PixelOffset.x + w * p.x);
        c.y = c.y * s + RoundHalfUp(m_PixelOffset.y + h * p.y);
        e.x *= s;
        e.y *= s;
        return Rectf(c.x - e.x, c.y - e.y, 2.0f * e.x, 2.0f * e.y);
    }
    const Vector3f lossy = transform != nullptr ? transform->GetWorldScaleLossy() : Vector3f(1, 1, 1);
    const float sx = kViewportTextScale * lossy.x, sy = kViewportTextScale * lossy.y;
    const Rectf pixels = camera != nullptr ? camera->GetPixelRect() : window;
    // Centre and extent are worked out as viewport fractions and turned into pixels only at the
    // return. Without an offset, position 0.5, sx 0.05, centre 1 and extent 1 give 0.55 and 0.05;
    // at a window width of 800 that is x = 400 and width 80.
    c.x = PerPixel(m_PixelOffset.x, pixels.width) + p.x + c.x * sx;
    c.y = PerPixel(m_PixelOffset.y, pixels.height) + p.y + c.y * sy;
    e.x *= sx;
    e.y *= sy;
    return Rectf((c.x - e.x) * w, (c.y - e.y) * h, 2.0f * e.x * w, 2.0f * e.y * h);
}
