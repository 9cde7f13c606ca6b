#pragma once
// Textured rectangles of the GUI and of script texture drawing: one quad, or
// a nine-slice of 16 vertices whose borders keep their pixel size while the
// middle stretches, tinted by one colour, drawn through the device's dynamic
// vertex buffer once per material pass. Corners snap to whole pixels. The
// caller sets the matrices (y grows downwards: the texture shows upright).

#include "Runtime/Math/Color.h"
#include "Runtime/Math/Rect.h"

#include <cstdint>

class Material;
class Texture;
namespace ShaderLab
{
class PropertySheet;
}

// One vertex as written: position, colour bytes (r, g, b, a, or b, g, r, a
// when the device swaps vertex colours), texture coordinates.
struct GUITextureVertex
{
    float x, y, z;
    std::uint8_t color[4];
    float u, v;
};
static_assert(sizeof(GUITextureVertex) == 24);

// Draws the texture over the rectangle; the borders are in pixels of the
// texture. color comes back in the device's byte order. No texture: reported,
// nothing drawn. material null: the shared GUI texture material.
void DrawGUITexture(const Rectf& screenRect, Texture* texture, const Rectf& sourceRect, int leftBorder,
                    int rightBorder, int topBorder, int bottomBorder, ColorRGBA32& color, Material* material);
void DrawGUITextureWholeSource(const Rectf& screenRect, Texture* texture, int leftBorder, int rightBorder,
                               int topBorder, int bottomBorder, ColorRGBA32& color, Material* material);
void DrawGUITextureNoBorders(const Rectf& screenRect, Texture* texture, ColorRGBA32& color,
                             Material* material);

// The vertices DrawGUITexture writes (4 or 16) and their count; indices from
// GetGUITextureIndices.
int BuildGUITextureVertices(const Rectf& screenRect, const Rectf& sourceRect, int textureWidth,
                            int textureHeight, int leftBorder, int rightBorder, int topBorder,
                            int bottomBorder, const ColorRGBA32& color, GUITextureVertex out[16]);
// 6 indices for a single quad, 54 for a nine-slice.
const std::uint16_t* GetGUITextureIndices(bool nineSlice, int& count);

// The shared material (built-in "Internal-GUITexture.shader"), made on first
// use; null without the shader.
Material* GetGUITextureMaterial();
// Puts the texture on the sheet as "_MainTex"; a texture whose size is not a
// power of two binds its own-size image, its coordinates scaled onto it.
void SetGUITextureOnSheet(ShaderLab::PropertySheet& sheet, Texture* texture);
