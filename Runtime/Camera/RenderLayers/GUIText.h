#pragma once
// A string drawn on the screen over the image of every camera whose GUI
// layer covers its game object's layer. The Transform's x and y are viewport
// coordinates (0..1 across the camera's pixel rectangle); its local z orders
// it among the other GUI elements. The text is laid out by TextMeshBuilder
// straight into a dynamic vertex buffer chunk at every draw; nothing is
// cached.
//
// Pixel correct: one font unit is one screen pixel (a grid font's cell is as
// many pixels as its texture has per cell), the anchor point on a whole
// pixel. Otherwise a bitmap font's pixel is 0.1 x 0.05 of the camera's height
// times the Transform's scale.
//
// No font: the built-in "Arial.ttf"; no material: the font's default
// material, else the built-in font's.

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/RenderLayers/GUIElement.h"
#include "Runtime/Math/Vector2.h"

#include <cstdint>
#include <string>
#include <utility>

class Font;
class Material;
class TextMeshBuilder;

class GUIText : public GUIElement
{
    REGISTER_DERIVED_CLASS(GUIText, GUIElement)
    DECLARE_OBJECT_SERIALIZE(GUIText)
public:
    GUIText(BaseAllocator* allocator, ObjectCreationMode mode);
    ~GUIText() override;

    void SetDefaultValues() override;

    void SetText(const std::string& text) { m_Text = text; }
    const std::string& GetText() const { return m_Text; }

    // (font, material); both null after a reported failure to find the
    // built-in font or its material (tried again at the next call).
    std::pair<Font*, Material*> GetFontAndMaterial() const;
    // m_Font, else the built-in font (may be null).
    Font* GetFont() const;
    void SetupTextMeshBuilder(TextMeshBuilder& builder, Font& font) const;

    void RenderGUIElement() override;
    Rectf GetScreenRect(const Camera* camera) override;

    // Serialized, in memory order.
    std::string m_Text;
    std::int16_t m_Alignment = 0;
    std::int16_t m_Anchor = 0;
    float m_LineSpacing = 1.0f;
    float m_TabSize = 4.0f;
    bool m_PixelCorrect = true;
    Vector2f m_PixelOffset{0.0f, 0.0f};
    int m_FontSize = 0;
    int m_FontStyle = 0;
    PPtr<Font> m_Font;
    PPtr<Material> m_Material;
};
