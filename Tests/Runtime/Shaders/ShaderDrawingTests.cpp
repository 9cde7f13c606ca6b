// Shaders drawn by a software ES 1.1 context without a window: a shader
// whose text gives nothing draws with the shared default, exactly magenta.

#include "External/shaderlab/Library/PropertySheet.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/GfxDevice/GraphicsServices.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/HeadlessContextGLES.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/HeadlessPixelSpace.h"
#include "Tests/TestSupport/HeadlessScreen.h"
#include "Tests/TestSupport/PngImage.h"
#include "Tests/TestSupport/ScopedClassRegistry.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

namespace
{
// The golden images are compared with a screen of this size, so a change here means making them
// again.
const int kSize = 16;

class ShaderDrawingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // When this fails, SetUp ends here and gtest does not run the test's body, so no test
        // draws without a context.
        ASSERT_TRUE(UseHeadlessContext(Context(), kSize, kSize))
            << "a headless ES 1.1 context is needed for these tests";
        RegisterAllClasses();
        Object::InitializeAllClasses();
        // The capabilities are global. They are saved and reset before the device is created, so
        // values left by an earlier device do not reach this one, and TearDown puts them back.
        m_SavedCaps = gGraphicsCaps;
        gGraphicsCaps = GfxCapabilities();
        SetGfxDevice(CreateGfxDeviceGLES());
        device = GetGfxDeviceGLES();
        ASSERT_NE(device, nullptr);
        SetUpPixelSpaceDrawing(*device, Context().GetFramebuffer(), kSize);
        // Stages without a texture bind the default texture of their dimension.
        BuiltinTextures::InitializeDefaultTextures();
        // With an identity world matrix the vertex positions, given in pixels, are positions on
        // the screen.
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        device->SetWorldMatrix(identity);
        // Grey and not black, so that a blended pass has a background to mix with and the part of
        // the screen left undrawn can be told from black.
        const float grey[4] = {0.25f, 0.25f, 0.25f, 1.0f};
        device->Clear(kGfxClearColor | kGfxClearDepth, grey, 1.0f, 0);
    }
    void TearDown() override
    {
        // The shaders' passes hold device objects: they go before the device.
        ServiceSlot<GraphicsServices>::Get().CleanupShaders();
        ServiceSlot<GraphicsServices>::Install(nullptr);
        SetGfxDevice(nullptr);
        gGraphicsCaps = m_SavedCaps;
    }

    // A shader from text, drawn through its first pass over the lower left
    // three quarters of the screen with normals facing the viewer.
    void DrawThroughShader(const std::string& text)
    {
        Shader* shader = CreateObjectFromCode<Shader>();
        // A failed ASSERT returns from this function only, not from the test that called it, so
        // the caller still goes on to its golden comparison.
        ASSERT_TRUE(shader->SetScriptAndApply(text)) << text;
        std::unique_ptr<ShaderLab::PropertySheet> sheet(shader->MakeProperties());
        ASSERT_NE(shader->SetPass(0, 0, *sheet), nullptr);
        const GLESFunctions& gl = device->GetGL();
        // 16 * 0.75 is 12, which leaves a strip of 4 pixels bare at the top and at the right. The
        // golden image thus also shows where drawing has to stop.
        const float e = static_cast<float>(kSize) * 0.75f;
        const float xy[12] = {0, 0, 0, e, e, e, 0, 0, e, e, e, 0};
        // One normal for each of the six vertices, all of them (0, 0, -1).
        const float normals[18] = {0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1};
        gl.EnableClientState(GL_VERTEX_ARRAY);
        gl.VertexPointer(2, GL_FLOAT, 0, xy);
        gl.EnableClientState(GL_NORMAL_ARRAY);
        gl.NormalPointer(GL_FLOAT, 0, normals);
        // The draw below calls GL directly, so the texture matrices have to be applied by hand
        // before it.
        device->ApplyTextureMatrices();
        gl.DrawArrays(GL_TRIANGLES, 0, 6);
        // Both pointers lead to local arrays. The arrays are switched off before the function
        // returns, or a later draw could read stack memory that is no longer valid.
        gl.DisableClientState(GL_NORMAL_ARRAY);
        gl.DisableClientState(GL_VERTEX_ARRAY);
        DeleteObject(shader);
    }

    RGBAImage ReadScreen()
    {
        std::vector<std::uint8_t> pixels(kSize * kSize * 4);
        EXPECT_TRUE(device->ReadPixels(0, 0, kSize, kSize, pixels.data()));
        // GL reads rows from the bottom up, so they are turned over to get an image that starts
        // with its top row, as a PNG does.
        return ImageFromBottomUp(kSize, kSize, pixels.data());
    }

    void DrawFullQuad()
    {
        const GLESFunctions& gl = device->GetGL();
        const float s = static_cast<float>(kSize);
        // Clockwise: the device's front faces, which back-face culling keeps.
        const float xy[12] = {0, 0, 0, s, s, s, 0, 0, s, s, s, 0};
        gl.EnableClientState(GL_VERTEX_ARRAY);
        gl.VertexPointer(2, GL_FLOAT, 0, xy);
        device->ApplyTextureMatrices();
        gl.DrawArrays(GL_TRIANGLES, 0, 6);
        gl.DisableClientState(GL_VERTEX_ARRAY);
    }

    // One context for the program: the built-in textures are made once and
    // keep their names in it.
    static HeadlessContextGLES& Context()
    {
        // Made on first use and not deleted, so it stays valid until the program ends and takes no
        // part in the destruction of statics.
        static auto* s_Context = new HeadlessContextGLES();
        return *s_Context;
    }

    ScopedClassRegistry m_ClassRegistry;
    GfxDeviceGLES* device = nullptr;

private:
    GfxCapabilities m_SavedCaps;
};
} // namespace

TEST_F(ShaderDrawingTest, AnEmptyScriptDrawsExactlyMagenta)
{
    Shader* shader = CreateObjectFromCode<Shader>();
    ConsoleCapture console;
    EXPECT_FALSE(shader->SetScriptAndApply(""));
    // An empty text gives the shader no name, so nothing stands between the colon and the line's
    // end.
    EXPECT_EQ(console.Text(), "Unsupported: \n");
    EXPECT_FALSE(shader->IsSupported());

    // Although the shader is not supported, it still gives a sheet and a first pass that can be
    // set, namely those of the default shader.
    std::unique_ptr<ShaderLab::PropertySheet> sheet(shader->MakeProperties());
    ASSERT_NE(shader->SetPass(0, 0, *sheet), nullptr);
    // The quad covers the whole screen, so none of the grey from SetUp may be left when every
    // pixel is compared.
    DrawFullQuad();
    std::vector<uint8_t> pixels(kSize * kSize * 4);
    ASSERT_TRUE(device->ReadPixels(0, 0, kSize, kSize, pixels.data()));
    for (int i = 0; i < kSize * kSize; ++i)
    {
        const std::array<uint8_t, 4> pixel = {pixels[i * 4], pixels[i * 4 + 1], pixels[i * 4 + 2],
                                              pixels[i * 4 + 3]};
        // No tolerance is needed, because 0 and 1 convert to the bytes 0 and 255 without rounding.
        // ASSERT stops at the first wrong pixel, where EXPECT could report all 256.
        ASSERT_EQ(pixel, (std::array<uint8_t, 4>{255, 0, 255, 255})) << "pixel " << i;
    }
    DeleteObject(shader);
}

TEST_F(ShaderDrawingTest, TwoStageBlendedPassMatchesGolden)
{
    // The first stage gives (0, 0, 1, 1) * (1, 0.5, 0, 0.5) = (0, 0, 0, 0.5). The second adds
    // (0.25, 0.25, 0) to the colour and keeps the alpha of 0.5. Blended half and half with the
    // grey of 0.25, this makes (0.25, 0.25, 0.125), so inside the quad only blue differs from the
    // background.
    DrawThroughShader(
        "Shader \"Test/TwoStage\" { SubShader { Pass { Blend SrcAlpha OneMinusSrcAlpha "
        "Color (1, 0.5, 0, 0.5) SetTexture [_MainTex] { constantColor (0, 0, 1, 1) combine constant "
        "* primary } SetTexture [_Detail] { constantColor (0.25, 0.25, 0, 1) combine previous + "
        "constant, previous } } } }");
    // MatchGolden returns a text that is empty on a match, so a failing comparison prints what it
    // returned.
    EXPECT_EQ(MatchGolden("Runtime/Shaders/Data/TwoStageBlendedPass.png", ReadScreen(), 2), "");
}

TEST_F(ShaderDrawingTest, LitPassMatchesGolden)
{
    GfxVertexLight light;
    light.position[0] = 0;
    light.position[1] = 0;
    light.position[2] = 1;
    // Light and diffuse colour multiply channel by channel: (0.5, 1, 0.5) * (1, 0.5, 0.25) is
    // (0.5, 0.5, 0.125) before the angle to the light counts. The factors differ between channels,
    // so a lost or swapped one changes the picture.
    light.color[0] = 0.5f;
    light.color[1] = 1.0f;
    light.color[2] = 0.5f;
    device->SetLight(0, light);
    device->EnableLight(0);
    const float ambient[4] = {0.2f, 0.2f, 0.2f, 1.0f};
    device->SetAmbient(ambient);
    // The light and the ambient colour are device state and not part of the shader, so they are
    // set before this draw. The single stage passes the primary colour on unchanged, and the image
    // shows the lighting alone.
    DrawThroughShader(
        "Shader \"Test/Lit\" { SubShader { Pass { Lighting On Material { Diffuse (1, 0.5, 0.25, 1) "
        "Ambient (1, 1, 1, 1) } SetTexture [_MainTex] { combine primary } } } }");
    device->DisableLights(0);
    EXPECT_EQ(MatchGolden("Runtime/Shaders/Data/LitPass.png", ReadScreen(), 2), "");
}

TEST_F(ShaderDrawingTest, MaterialsDrawTheirValuesThroughTheirOwnOrAnotherShader)
{
    Shader* tint = CreateObjectFromCode<Shader>();
    ASSERT_TRUE(
        tint->SetScriptAndApply("Shader \"Tint\" { Properties { _Color (\"c\", Color) = (1, 1, 1, 1) } "
                                "SubShader { Pass { SetTexture [_MainTex] { constantColor [_Color] "
                                "combine constant } } } }"));
    // This shader uses _Color without declaring it, so the value has to come from the sheet it is
    // drawn with.
    Shader* half = CreateObjectFromCode<Shader>();
    ASSERT_TRUE(half->SetScriptAndApply("Shader \"Half\" { SubShader { Pass { Color (0.5, 0.5, 0.5, 1) "
                                        "SetTexture [_MainTex] { constantColor [_Color] combine constant * "
                                        "primary } } } }"));
    Material* material = Material::CreateMaterial(*tint, 0);
    material->SetColor(FastPropertyName("_Color"), ColorRGBAf(0.0f, 1.0f, 0.0f, 1.0f));

    ASSERT_NE(material->SetPass(0), nullptr);
    DrawFullQuad();
    RGBAImage screen = ReadScreen();
    EXPECT_EQ(std::vector<std::uint8_t>(screen.At(8, 8), screen.At(8, 8) + 4),
              (std::vector<std::uint8_t>{0, 255, 0, 255}));

    // Another shader's pass reads this material's values.
    ASSERT_NE(material->SetPassWithShader(0, half, 0), nullptr);
    DrawFullQuad();
    screen = ReadScreen();
    // The material's green of 1 times the pass colour of 0.5 is 127.5 as a byte, hence 128 with
    // room for rounding. Red is 0 * 0.5 and stays exactly 0.
    const std::uint8_t* halved = screen.At(8, 8);
    EXPECT_EQ(halved[0], 0);
    EXPECT_NEAR(halved[1], 128, 2);

    // Passes count from 0 and this shader has one, so 1 is the first index out of range and gives
    // null.
    EXPECT_EQ(material->SetPass(1), nullptr) << "no second pass";
    DeleteObject(material);
    DeleteObject(half);
    DeleteObject(tint);
}
