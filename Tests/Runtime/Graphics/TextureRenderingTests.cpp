// Textures drawn by a software ES 1.1 context without a window and compared
// with golden images: a texture whose size is not a power of two through its
// two names, and a DXT5 texture the device has to decode.

#include "External/shaderlab/Library/PropertySheet.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/HeadlessContextGLES.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/HeadlessPixelSpace.h"
#include "Tests/TestSupport/PngImage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
const int kSize = 64;

class TextureRenderingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(context.Create(kSize, kSize)) << "a headless ES 1.1 context is needed for these tests";
        RegisterAllClasses();
        Object::InitializeAllClasses();
        m_SavedCaps = gGraphicsCaps;
        gGraphicsCaps = GfxCapabilities();
        SetGfxDevice(CreateGfxDeviceGLES());
        device = GetGfxDeviceGLES();
        ASSERT_NE(device, nullptr);
        SetUpPixelSpaceDrawing(*device, context.GetFramebuffer(), kSize);
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        device->SetWorldMatrix(identity);
        const float grey[4] = {0.25f, 0.25f, 0.25f, 1.0f};
        device->Clear(kGfxClearColor | kGfxClearDepth, grey, 1.0f, 0);
    }

    void TearDown() override
    {
        for (Texture2D* texture : m_Textures)
            DeleteObject(texture);
        SetGfxDevice(nullptr);
        gGraphicsCaps = m_SavedCaps;
    }

    Texture2D* Make(int width, int height, int format, const std::vector<std::uint8_t>& data)
    {
        Texture2D* texture = CreateObjectFromCode<Texture2D>();
        m_Textures.push_back(texture);
        EXPECT_TRUE(texture->InitTexture(width, height, format));
        EXPECT_EQ(data.size(), static_cast<size_t>(texture->GetCompleteImageSize()));
        std::memcpy(texture->GetRawImageData(), data.data(), data.size());
        texture->SetFilterMode(kTexFilterNearest);
        return texture;
    }

    // A rectangle of the screen textured with the name over the texture
    // coordinates (u0, v0) to (u1, v1).
    void DrawQuad(int textureName, float x0, float y0, float x1, float y1, float u0, float v0, float u1,
                  float v1)
    {
        const GLESFunctions& gl = device->GetGL();
        device->SetTexture(0, textureName, kTexDim2D);
        device->ApplyTextureMatrices();
        gl.TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        const float xy[12] = {x0, y0, x1, y0, x1, y1, x0, y0, x1, y1, x0, y1};
        const float uv[12] = {u0, v0, u1, v0, u1, v1, u0, v0, u1, v1, u0, v1};
        gl.EnableClientState(GL_VERTEX_ARRAY);
        gl.VertexPointer(2, GL_FLOAT, 0, xy);
        gl.ClientActiveTexture(GL_TEXTURE0);
        gl.EnableClientState(GL_TEXTURE_COORD_ARRAY);
        gl.TexCoordPointer(2, GL_FLOAT, 0, uv);
        gl.DrawArrays(GL_TRIANGLES, 0, 6);
        gl.DisableClientState(GL_TEXTURE_COORD_ARRAY);
        gl.DisableClientState(GL_VERTEX_ARRAY);
        EXPECT_TRUE(device->CheckGLErrors("drawing"));
    }

    RGBAImage ReadScreen()
    {
        std::vector<std::uint8_t> pixels(kSize * kSize * 4);
        EXPECT_TRUE(device->ReadPixels(0, 0, kSize, kSize, pixels.data()));
        return ImageFromBottomUp(kSize, kSize, pixels.data());
    }

    HeadlessContextGLES context;
    GfxDeviceGLES* device = nullptr;
    ConsoleCapture console;

private:
    GfxCapabilities m_SavedCaps;
    std::vector<Texture2D*> m_Textures;
};

TEST_F(TextureRenderingTest, NonPowerOfTwoTextureThroughBothNamesMatchesGolden)
{
    // 5 x 3 pixels, bottom row first: a colour ramp per row.
    std::vector<std::uint8_t> rgb;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            rgb.insert(rgb.end(), {static_cast<std::uint8_t>(x * 60), static_cast<std::uint8_t>(y * 120),
                                   static_cast<std::uint8_t>(255 - x * 50)});
    Texture2D* texture = Make(5, 3, kTexFormatRGB24, rgb);
    texture->Apply();
    ASSERT_TRUE(texture->IsSecondNameInUse());

    // Left: the name texture environments bind (image A, resampled to 8 x 4).
    DrawQuad(texture->GetTextureName(), 2, 2, 30, 62, 0, 0, 1, 1);
    // Right: the name the GUI draws with (image B, the pixels at their size).
    DrawQuad(texture->GetTextureID(), 34, 2, 62, 62, 0, 0, 5.0f / 8.0f, 3.0f / 4.0f);

    RGBAImage screen = ReadScreen();
    // Image B shows the source pixels exactly: the top-right texel is (4, 2).
    const std::uint8_t* corner = screen.At(60, 4);
    EXPECT_EQ(corner[0], 240);
    EXPECT_EQ(corner[1], 240);
    EXPECT_EQ(corner[2], 55);
    EXPECT_EQ(MatchGolden("Runtime/Graphics/Data/NonPowerOfTwoTexture.png", screen, 2), "");
}

// One DXT5 block: alpha end points 255 and 0 with a gradient over its rows,
// colour end points red and blue (RGB565) with each row a different index.
std::vector<std::uint8_t> DXT5Block(std::uint16_t color0, std::uint16_t color1)
{
    std::vector<std::uint8_t> block = {255, 0};
    // 3-bit alpha indices, 16 of them: row r uses index r (0: 255, 1: 0, 2..: between).
    std::uint64_t alphaBits = 0;
    for (int i = 0; i < 16; ++i)
        alphaBits |= static_cast<std::uint64_t>((i / 4) * 2 % 8) << (3 * i);
    for (int i = 0; i < 6; ++i)
        block.push_back(static_cast<std::uint8_t>(alphaBits >> (8 * i)));
    block.insert(block.end(),
                 {static_cast<std::uint8_t>(color0 & 0xFF), static_cast<std::uint8_t>(color0 >> 8),
                  static_cast<std::uint8_t>(color1 & 0xFF), static_cast<std::uint8_t>(color1 >> 8)});
    // 2-bit colour indices: row r uses index r.
    for (int row = 0; row < 4; ++row)
        block.push_back(static_cast<std::uint8_t>(row * 0x55));
    return block;
}

TEST_F(TextureRenderingTest, DecodedDXT5TextureMatchesGolden)
{
    // The device does not take DXT5 here, whatever the driver offers.
    gGraphicsCaps.textureFormatTable[kTexFormatDXT5] = false;
    std::vector<std::uint8_t> blocks;
    const std::uint16_t red = 0xF800, blue = 0x001F, green = 0x07E0, white = 0xFFFF;
    for (std::vector<std::uint8_t> b :
         {DXT5Block(red, blue), DXT5Block(green, red), DXT5Block(blue, white), DXT5Block(white, green)})
        blocks.insert(blocks.end(), b.begin(), b.end());
    Texture2D* texture = Make(8, 8, kTexFormatDXT5, blocks);
    texture->Apply();
    EXPECT_TRUE(console.Contains("decompressing DXTn"));

    GfxBlendStateDesc alpha;
    alpha.srcBlend = alpha.srcBlendAlpha = kBlendSrcAlpha;
    alpha.dstBlend = alpha.dstBlendAlpha = kBlendOneMinusSrcAlpha;
    device->ApplyBlendState(device->MakeBlendState(alpha), 0.0f);
    DrawQuad(texture->GetTextureID(), 0, 0, 64, 64, 0, 0, 1, 1);
    device->ApplyBlendState(device->MakeBlendState(GfxBlendStateDesc()), 0.0f);

    RGBAImage screen = ReadScreen();
    // Bottom-left block, bottom row: opaque red (alpha index 0 is 255).
    const std::uint8_t* bottomLeft = screen.At(2, 62);
    EXPECT_NEAR(bottomLeft[0], 255, 2);
    EXPECT_NEAR(bottomLeft[2], 0, 2);
    EXPECT_EQ(MatchGolden("Runtime/Graphics/Data/DecodedDXT5Texture.png", screen, 2), "");
}

TEST_F(TextureRenderingTest, TextureThroughARotatedOffsetEnvironmentMatchesGolden)
{
    // A 4 x 4 checker of red and yellow, repeated.
    std::vector<std::uint8_t> checker;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
        {
            const bool odd = ((x + y) & 1) != 0;
            checker.insert(checker.end(), {255, static_cast<std::uint8_t>(odd ? 220 : 30), 0, 255});
        }
    Texture2D* texture = Make(4, 4, kTexFormatRGBA32, checker);
    texture->Apply();

    ShaderLab::PropertySheet sheet;
    const int name = FastPropertyName::InternName("_MainTex");
    sheet.SetTextureWithScaleOffset(name, texture, 2.0f, 2.0f, 0.25f, 0.0f, 0.5f, 0.5f, 30.0f);
    sheet.GetTexEnv(name)->ApplyToUnit(*device, 0, name, &sheet);
    DrawQuad(texture->GetTextureName(), 4, 4, 60, 60, 0, 0, 1, 1);
    EXPECT_EQ(MatchGolden("Runtime/Graphics/Data/RotatedOffsetEnvironment.png", ReadScreen(), 2), "");
}
} // namespace
