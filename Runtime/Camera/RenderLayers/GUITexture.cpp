/*
 * Builds and draws textured screen rectangles, either as one quad or as a grid of nine cells with
 * fixed-size borders. DrawGUITexture is the centre: it builds the vertices on the stack, picks the
 * index table that matches their count, copies both into a dynamic buffer chunk, puts the texture
 * on the material and draws the chunk for the material's passes. The two shorter entry points only
 * fill in the source rectangle or the borders. The fallback material is shared by all calls and
 * remembered by instance ID.
 */
#include "Runtime/Camera/RenderLayers/GUITexture.h"

#include "External/shaderlab/Library/PropertySheet.h"
#include "Runtime/BaseClasses/Object.h"
#include "Runtime/GfxDevice/GfxCapabilities.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Math/PixelSnap.h"
#include "Runtime/Misc/BuiltinResourceManager.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/LogAssert.h"

#include <cmath>
#include <cstring>

namespace
{
// Looked up again at each use, so a material that can no longer be found is replaced by a new one
// instead of leaving a dangling pointer.
int gGUITextureMaterialID = 0;

// Vertices 0 and 1 lie on the r.y + height edge, 2 and 3 on the r.y edge. The two triangles share
// the diagonal from 1 to 2.
constexpr std::uint16_t kQuadIndices[6] = {0, 2, 1, 1, 2, 3};

struct NineSliceIndices
{
    std::uint16_t values[54];
    constexpr NineSliceIndices() : values()
    {
        int n = 0;
        for (int r = 0; r < 3; ++r)
        {
            for (int c = 0; c < 3; ++c)
            {
                // The vertices form a 4 by 4 grid, row by row, and k is the first corner of a
                // cell. Row 1, column 2 gives k = 6 and the triangles 6, 10, 7 and 7, 10, 11. The
                // last cell has k = 10 and ends at vertex 15.
                const int k = 4 * r + c;
                const int cell[6] = {k, k + 4, k + 1, k + 1, k + 4, k + 5};
                for (int v : cell)
                    values[n++] = static_cast<std::uint16_t>(v);
            }
        }
    }
};
constexpr NineSliceIndices kNineSliceIndices;

bool IsPowerOfTwo(int v)
{
    // A power of two has a single bit set: 64 & 63 is 0, while 96 & 95 is 64. Zero would pass the
    // bit test, hence v > 0.
    return v > 0 && (v & (v - 1)) == 0;
}
} // namespace

const std::uint16_t* GetGUITextureIndices(bool nineSlice, int& count)
{
    count = nineSlice ? 54 : 6;
    return nineSlice ? kNineSliceIndices.values : kQuadIndices;
}

int BuildGUITextureVertices(const Rectf& r, const Rectf& s, int textureWidth, int textureHeight,
                            int leftBorder, int rightBorder, int topBorder, int bottomBorder,
                            const ColorRGBA32& color, GUITextureVertex out[16])
{
    // The edges are rounded, not the size, so rectangles that share an edge still meet. x 10.4
    // with width 20.4 gives edges 10 and 31, a width of 21.
    const float x0 = RoundHalfUp(r.x), x1 = RoundHalfUp(r.x + r.width);
    const float y0 = RoundHalfUp(r.y), y1 = RoundHalfUp(r.y + r.height);
    const float uL = s.x, uR = s.x + s.width, vB = s.y, vT = s.y + s.height;
    auto set = [&](GUITextureVertex& v, float x, float y, float u, float t)
    {
        v.x = x;
        v.y = y;
        v.z = 0.0f;
        std::memcpy(v.color, &color, 4);
        v.u = u;
        v.v = t;
    };
    // A single non-zero border is enough for the 16-vertex form. Borders left at 0 then only
    // produce cells without area.
    if (leftBorder == 0 && rightBorder == 0 && topBorder == 0 && bottomBorder == 0)
    {
        set(out[0], x0, y1, uL, vB);
        set(out[1], x1, y1, uR, vB);
        set(out[2], x0, y0, uL, vT);
        set(out[3], x1, y0, uR, vT);
        return 4;
    }
    // A texture without pixels has no border fractions.
    const float tw = textureWidth > 0 ? static_cast<float>(textureWidth) : 1.0f;
    const float th = textureHeight > 0 ? static_cast<float>(textureHeight) : 1.0f;
    // Positions move by whole border pixels, coordinates by the same pixels as a fraction of the
    // texture. For x 0..100, borders of 10 and a 64 pixel texture, xs is 0, 10, 90, 100 and us is
    // 0, 0.15625, 0.84375, 1. The middle column has a positive width only while both borders
    // together are narrower than the rectangle.
    const float xs[4] = {x0, x0 + leftBorder, x1 - rightBorder, x1};
    const float us[4] = {uL, uL + leftBorder / tw, uR - rightBorder / tw, uR};
    // Runs from the large y to the small one while vs rises, so the texture's top border is
    // measured from y0.
    const float ys[4] = {y1, y1 - bottomBorder, y0 + topBorder, y0};
    const float vs[4] = {vB, vB + bottomBorder / th, vT - topBorder / th, vT};
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            set(out[4 * row + column], xs[column], ys[row], us[column], vs[row]);
    return 16;
}

Material* GetGUITextureMaterial()
{
    if (Material* existing = dynamic_object_cast<Material>(Object::FindByInstanceID(gGUITextureMaterialID)))
        return existing;
    Shader* shader = GetBuiltinShader("Internal-GUITexture.shader");
    // The stored ID is left alone, so a later call looks for the shader again.
    if (shader == nullptr)
        return nullptr;
    Material* material = Material::CreateMaterial(*shader, kObjectFlagsBuiltinResource);
    gGUITextureMaterialID = material != nullptr ? material->GetInstanceID() : 0;
    return material;
}

void SetGUITextureOnSheet(ShaderLab::PropertySheet& sheet, Texture* texture)
{
    const int name = FastPropertyName::InternName("_MainTex");
    // Done before the early returns, so the sheet has the texture even when no scale has to be
    // adjusted.
    sheet.SetTexture(name, texture);
    if (texture == nullptr || texture->GetDimension() != kTexDim2D)
        return;
    const int width = texture->GetDataWidth(), height = texture->GetDataHeight();
    if (IsPowerOfTwo(width) && IsPowerOfTwo(height))
        return;
    ShaderLab::TexEnv* env = sheet.GetTexEnv(name);
    if (env == nullptr)
        return;
    // Only mipmapped textures drop levels under the master limit. Both sizes are shifted alike:
    // 100 pixels in a GL width of 128 give 0.78125, and with a limit of 1 it is 50 / 64, the same
    // fraction.
    const int limit = texture->HasMipMap() ? Texture::GetMasterTextureLimit() : 0;
    const int glWidth = texture->GetGLWidth() >> limit;
    const int glHeight = texture->GetGLHeight() >> limit;
    const float sx = glWidth > 0 ? static_cast<float>(width >> limit) / static_cast<float>(glWidth) : 1.0f;
    const float sy = glHeight > 0 ? static_cast<float>(height >> limit) / static_cast<float>(glHeight) : 1.0f;
    env->SetTextureNameAndUVScale(texture->GetTextureID(), sx * texture->GetUVScaleX(),
                                  sy * texture->GetUVScaleY());
}

void DrawGUITexture(const Rectf& screenRect, Texture* texture, const Rectf& sourceRect, int leftBorder,
                    int rightBorder, int topBorder, int bottomBorder, ColorRGBA32& color, Material* material)
{
    Material* shared = GetGUITextureMaterial();
    if (texture == nullptr)
    {
        ErrorString("DrawGUITexture: texture is null");
        return;
    }
    // This writes through the reference, so a caller that draws again with the same variable must
    // set its colour anew first.
    if (gGraphicsCaps.swizzleVertexColors)
        std::swap(color.r, color.b);
    GfxDeviceGLES* device = GetGfxDeviceGLES();
    if (device == nullptr)
        return;
    GUITextureVertex vertices[16];
    const int vertexCount =
        BuildGUITextureVertices(screenRect, sourceRect, texture->GetDataWidth(), texture->GetDataHeight(),
                                leftBorder, rightBorder, topBorder, bottomBorder, color, vertices);
    int indexCount = 0;
    // The vertex count tells which form was built; the indices must come from the matching table
    // or they would point past the four vertices of a quad.
    const std::uint16_t* indices = GetGUITextureIndices(vertexCount == 16, indexCount);

    DynamicVBO* buffer = device->GetDynamicVBO();
    void* outVertices = nullptr;
    std::uint16_t* outIndices = nullptr;
    const std::uint32_t channels = kVertexChannelPosition | kVertexChannelColor | kVertexChannelTexCoord0;
    if (buffer == nullptr ||
        !buffer->GetChunk(channels, vertexCount, indexCount, kDynamicTriangles, &outVertices, &outIndices))
        return;
    std::memcpy(outVertices, vertices, sizeof(GUITextureVertex) * static_cast<std::size_t>(vertexCount));
    std::memcpy(outIndices, indices, sizeof(std::uint16_t) * static_cast<std::size_t>(indexCount));
    // Released before the material is checked, so a missing material cannot leave the chunk open.
    buffer->ReleaseChunk(vertexCount, indexCount);

    Material* drawWith = material != nullptr ? material : shared;
    if (drawWith == nullptr)
        return;
    // Written to the material's own properties, so a material passed in keeps this texture after
    // the call.
    SetGUITextureOnSheet(drawWith->GetProperties(), texture);
    const int passes = drawWith->GetPassCount();
    for (int pass = 0; pass < passes; ++pass)
    {
        const VertexChannelBindings* bindings = drawWith->SetPass(pass);
        if (bindings != nullptr)
            buffer->DrawChunk(*bindings);
    }
}

void DrawGUITextureWholeSource(const Rectf& screenRect, Texture* texture, int leftBorder, int rightBorder,
                               int topBorder, int bottomBorder, ColorRGBA32& color, Material* material)
{
    DrawGUITexture(screenRect, texture, Rectf(0.0f, 0.0f, 1.0f, 1.0f), leftBorder, rightBorder, topBorder,
                   bottomBorder, color, material);
}

void DrawGUITextureNoBorders(const Rectf& screenRect, Texture* texture, ColorRGBA32& color,
                             Material* material)
{
    DrawGUITexture(screenRect, texture, Rectf(0.0f, 0.0f, 1.0f, 1.0f), 0, 0, 0, 0, color, material);
}
