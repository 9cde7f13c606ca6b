// Real pixels: a software ES 1.1 context without a window, drawing into the
// framebuffer the device treats as the screen, read back and compared.

#include "EGLCallRecording.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/HeadlessContextGLES.h"
#include "Runtime/Math/Vector3.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/HeadlessPixelSpace.h"
#include "Tests/TestSupport/PngImage.h"

#include <gtest/gtest.h>

#ifndef EGL_NO_X11
// Has to stand before the EGL headers: with it set, the platform header leaves out the X11
// headers, whose macros such as None and Bool would clash with names in gtest and the engine.
#define EGL_NO_X11 1
#endif
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace
{
const int kSize = 64;

// A fatal failure in SetUp keeps the test body from running, so the tests use device without
// checking it again. Each test gets its own context and device, so GL state left behind by one
// test does not reach the next.
class HeadlessDeviceTest : public ::testing::Test
{
protected:
    // The order matters: the context has to exist before the device that draws into it, and the
    // global capabilities go back to their defaults first so that nothing found by an earlier
    // test's device carries over. The pixel space comes last because it needs both the device and
    // the context's framebuffer.
    void SetUp() override
    {
        ASSERT_TRUE(context.Create(kSize, kSize)) << "a headless ES 1.1 context is needed for these tests";
        gGraphicsCaps = GfxCapabilities();
        device.reset(CreateGfxDeviceGLES());
        ASSERT_NE(device, nullptr);
        SetUpPixelSpaceDrawing(*device, context.GetFramebuffer(), kSize);
    }

    // GL returns rows from the bottom up, so the bytes pass through ImageFromBottomUp before
    // anything is compared. The buffer holds 64 * 64 * 4 = 16384 bytes. A failed read is an
    // EXPECT, since a gtest ASSERT cannot be used in a function that returns a value.
    RGBAImage ReadScreen()
    {
        std::vector<uint8_t> pixels(kSize * kSize * 4);
        EXPECT_TRUE(device->ReadPixels(0, 0, kSize, kSize, pixels.data()));
        return ImageFromBottomUp(kSize, kSize, pixels.data());
    }

    // One triangle from client arrays: positions in pixels, byte colours and
    // up to two sets of texture coordinates.
    void DrawTriangle(const float xy[6], const uint8_t rgba[12], const float* uv0 = nullptr,
                      const float* uv1 = nullptr)
    {
        // The calls go straight to the GL table, past the device's own tracking of enabled arrays.
        // Whatever is switched on here must therefore be off again at the end, or the device's
        // record and GL would disagree for the next draw.
        const GLESFunctions& gl = device->GetGL();
        device->ApplyTextureMatrices();
        gl.EnableClientState(GL_VERTEX_ARRAY);
        gl.VertexPointer(2, GL_FLOAT, 0, xy);
        gl.EnableClientState(GL_COLOR_ARRAY);
        gl.ColorPointer(4, GL_UNSIGNED_BYTE, 0, rgba);
        const float* uvs[2] = {uv0, uv1};
        for (int u = 0; u < 2; ++u)
        {
            // A null set leaves its unit without an array, so one function serves untextured,
            // one-stage and two-stage draws.
            if (uvs[u] == nullptr)
                continue;
            // The coordinate array calls act on the client unit selected last, so the unit has to
            // be chosen before its array is enabled and pointed at the data.
            gl.ClientActiveTexture(GL_TEXTURE0 + u);
            gl.EnableClientState(GL_TEXTURE_COORD_ARRAY);
            gl.TexCoordPointer(2, GL_FLOAT, 0, uvs[u]);
        }
        gl.DrawArrays(GL_TRIANGLES, 0, 3);
        // Both units are switched off whether or not they were used, as disabling an array that is
        // off is harmless in GL. Unit 0 is selected again afterwards, since that is GL's initial
        // client unit.
        for (int u = 0; u < 2; ++u)
        {
            gl.ClientActiveTexture(GL_TEXTURE0 + u);
            gl.DisableClientState(GL_TEXTURE_COORD_ARRAY);
        }
        gl.ClientActiveTexture(GL_TEXTURE0);
        gl.DisableClientState(GL_COLOR_ARRAY);
        gl.DisableClientState(GL_VERTEX_ARRAY);
        EXPECT_TRUE(device->CheckGLErrors("drawing"));
    }

    // A texture made the way texture upload makes one: a device name, the
    // sampler settings, then the image on unit 0.
    int MakeTexture(int width, int height, const std::vector<uint8_t>& rgba)
    {
        int name = GfxDeviceGLES::CreateTextureID();
        // TexImage2D takes no texture name and fills the texture bound to the active unit, so this
        // call has to come first. Nearest filtering keeps the texels as hard-edged blocks, and
        // repeat lets coordinates above 1 tile the image.
        device->ApplyTextureSettings(name, kTexDim2D, kTexFilterNearest, kTexWrapRepeat, 1, false);
        device->GetGL().TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                                   rgba.data());
        return name;
    }

    // Declared before device on purpose: members are destroyed in reverse order, so the device
    // goes while its GL context still exists.
    HeadlessContextGLES context;
    std::unique_ptr<GfxDeviceGLES> device;
};

// A clear colour c must come back as c * 255 rounded to the nearest byte: 0.2 gives 51, 0.5 gives
// 127.5 and so 128, 0.25 gives 63.75 and so 64. No tolerance is allowed, and all 4096 pixels are
// compared.
TEST_F(HeadlessDeviceTest, ClearedTargetReadsBackExactly)
{
    const struct
    {
        float color[4];
        uint8_t bytes[4];
    } cases[] = {
        {{0.2f, 0.4f, 0.6f, 1.0f}, {51, 102, 153, 255}},
        {{0, 0, 0, 0}, {0, 0, 0, 0}},
        {{1, 1, 1, 1}, {255, 255, 255, 255}},
        {{1.0f, 0.0f, 0.5f, 0.25f}, {255, 0, 128, 64}},
    };
    for (const auto& c : cases)
    {
        device->Clear(kGfxClearColor | kGfxClearDepth, c.color, 1.0f, 0);
        RGBAImage img = ReadScreen();
        // Mismatches are counted and reported once with the first pixel's value, instead of as up
        // to 4096 separate failures.
        int wrong = 0;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                wrong += std::memcmp(img.At(x, y), c.bytes, 4) != 0;
        EXPECT_EQ(wrong, 0) << "first pixel " << int(img.At(0, 0)[0]) << "," << int(img.At(0, 0)[1]) << ","
                            << int(img.At(0, 0)[2]) << "," << int(img.At(0, 0)[3]);
    }
}

// GL applies the colour write mask to clears as well, so a mask left by a pass would block them.
// Here the mask allows red alone while the clear colour is green: green and alpha can reach 255
// only if the device opens the mask before clearing.
TEST_F(HeadlessDeviceTest, ClearWritesEveryChannelWhateverMaskAPassLeft)
{
    GfxBlendStateDesc redOnly;
    redOnly.renderTargetWriteMask = kColorWriteR;
    device->ApplyBlendState(device->MakeBlendState(redOnly), 0.0f);
    const float color[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    device->Clear(kGfxClearColor, color, 1.0f, 0);
    RGBAImage img = ReadScreen();
    EXPECT_EQ(img.At(10, 10)[1], 255);
    EXPECT_EQ(img.At(10, 10)[3], 255);
}

// Draws an opaque triangle and then a blended one that partly overlaps it and partly lies on the
// background, so one image shows blending over both.
TEST_F(HeadlessDeviceTest, BlendedTriangleMatchesGolden)
{
    const float background[4] = {0.1f, 0.1f, 0.3f, 1.0f};
    device->Clear(kGfxClearColor | kGfxClearDepth, background, 1.0f, 0);

    device->ApplyBlendState(device->MakeBlendState(GfxBlendStateDesc()), 0.0f);
    const float opaque[6] = {4, 4, 44, 8, 20, 56};
    const uint8_t red[12] = {255, 0, 0, 255, 200, 40, 0, 255, 255, 120, 60, 255};
    DrawTriangle(opaque, red);

    GfxBlendStateDesc alpha;
    // Alpha uses the same factors as colour, so blending also lowers the alpha on screen. A source
    // alpha of 128 (about 0.5) over an opaque pixel leaves 0.5 * 0.5 + 0.5 * 1 = 0.75.
    alpha.srcBlend = alpha.srcBlendAlpha = kBlendSrcAlpha;
    alpha.dstBlend = alpha.dstBlendAlpha = kBlendOneMinusSrcAlpha;
    device->ApplyBlendState(device->MakeBlendState(alpha), 0.0f);
    const float over[6] = {16, 12, 60, 20, 36, 60};
    const uint8_t green[12] = {0, 255, 0, 128, 0, 255, 255, 64, 255, 255, 0, 200};
    DrawTriangle(over, green);

    std::string failure = MatchGolden("Runtime/GfxDevice/opengles/Data/BlendedTriangle.png", ReadScreen(), 2);
    EXPECT_EQ(failure, "");
}

// Resolves property n to the texture name in names[n].
class TestSheet : public GfxTexEnvSource
{
public:
    // Indexed directly by a stage's texturePropertyName with no range check, so stages used with
    // this sheet may name property 0 or 1 and nothing else. Entries have to be filled in before
    // the sheet is handed to the device.
    int names[2] = {0, 0};
    int GetTextureDimension(int) const override { return kTexDim2D; }
    bool IsLightTextureProperty(int) const override { return false; }
    void ApplyTextureStage(GfxDeviceGLES& device, int unit, const GfxTextureStage& stage) override
    {
        device.SetTexture(unit, names[stage.texturePropertyName], kTexDim2D);
        device.StoreTextureTransform(unit, kTexDim2D, kTexGenNone, true, nullptr);
    }
    void GetConstantColor(const GfxTextureStage& stage, float out[4]) const override
    {
        for (int i = 0; i < 4; ++i)
            out[i] = stage.constantColor[i];
    }
};

// Runs both fixed-function units at once, from building the combiner set through drawing to
// switching the units off again.
TEST_F(HeadlessDeviceTest, TwoStageTexturedTriangleMatchesGolden)
{
    // Stage 0: a 4x4 checkerboard times the vertex colour. Stage 1: a 2x2
    // texture laid over it by its own alpha.
    std::vector<uint8_t> checker;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
        {
            // Texels whose x + y is odd are white and the others dark, so the texel at (0, 0) is
            // 60 and its neighbours are 255.
            uint8_t v = ((x + y) & 1) ? 255 : 60;
            checker.insert(checker.end(), {v, v, v, 255});
        }
    // Row by row from v = 0: red with alpha 0, blue with alpha 255, then green with alpha 128 and
    // yellow with alpha 64. The red texel must leave no trace, the blue one must hide the
    // checkerboard, and the other two mix with it.
    std::vector<uint8_t> overlay = {255, 0, 0, 0, 0, 0, 255, 255, 0, 255, 0, 128, 255, 255, 0, 64};
    TestSheet sheet;
    sheet.names[0] = MakeTexture(4, 4, checker);
    sheet.names[1] = MakeTexture(2, 2, overlay);

    const uint32_t tex = CombinerArg(kCombSrcTexture, kCombOperandSrcColor);
    const uint32_t primary = CombinerArg(kCombSrcPrimaryColor, kCombOperandSrcColor);
    const uint32_t previous = CombinerArg(kCombSrcPrevious, kCombOperandSrcColor);
    GfxTextureStage stages[2];
    stages[0].texturePropertyName = 0;
    stages[0].colorCombiner = MakeCombiner(kCombModulate, tex, primary, 1);
    // The alpha combiners pass the vertex alpha through both stages, so the overlay's own alpha
    // steers the mix in stage 1 but never reaches the screen.
    stages[0].alphaCombiner = MakeCombiner(kCombReplace, primary, primary, 1);
    stages[1].texturePropertyName = 1;
    // Mixes texture and previous result by the texture's alpha: the green texel (alpha 128) over a
    // white result keeps green at 255 and brings red and blue down to about 127.
    stages[1].colorCombiner = MakeLerpCombiner(tex, previous, kCombSrcTexture, false, 1);
    stages[1].alphaCombiner = MakeCombiner(kCombReplace, previous, previous, 1);
    CombinerSetGLES* set = device->BuildCombinerSet(2, stages, &sheet);
    ASSERT_NE(set, nullptr);

    const float black[4] = {0, 0, 0, 1};
    device->Clear(kGfxClearColor | kGfxClearDepth, black, 1.0f, 0);
    device->ApplyBlendState(device->MakeBlendState(GfxBlendStateDesc()), 0.0f);
    device->SetTextureCombiners(set, &sheet);

    const float xy[6] = {2, 2, 62, 6, 10, 62};
    const uint8_t colors[12] = {255, 255, 255, 255, 255, 128, 128, 255, 128, 128, 255, 255};
    // The first set runs to 2, so the 4-texel checkerboard repeats and shows 8 texels along an
    // edge. The second runs to 1 and stretches the 2x2 overlay once over the same edge.
    const float uv0[6] = {0, 0, 2, 0, 0, 2};
    const float uv1[6] = {0, 0, 1, 0, 0, 1};
    DrawTriangle(xy, colors, uv0, uv1);

    std::string failure =
        MatchGolden("Runtime/GfxDevice/opengles/Data/TwoStageTexturedTriangle.png", ReadScreen(), 2);
    EXPECT_EQ(failure, "");

    // Leaving the stages: both units off again.
    device->SetTextureCombiners(nullptr, &sheet);
    EXPECT_FALSE(device->GetState().textures[0].enabled);
    EXPECT_FALSE(device->GetState().textures[1].enabled);
    // Just one of the two names is destroyed, to show that the device forgets that name and still
    // knows the other. The combiner set is deleted last, after it has stopped being the current
    // one.
    device->DestroyTextureName(sheet.names[0]);
    EXPECT_FALSE(device->IsTextureName(sheet.names[0]));
    EXPECT_TRUE(device->IsTextureName(sheet.names[1]));
    device->DeleteCombinerSet(set);
}

// A failed read has to return false and log a message, and must not spoil the next read once the
// screen's framebuffer is bound again.
TEST_F(HeadlessDeviceTest, ReadingAnIncompleteFramebufferFails)
{
    const GLESFunctions& gl = device->GetGL();
    GLuint fbo = 0;
    gl.GenFramebuffersOES(1, &fbo);
    gl.BindFramebufferOES(GL_FRAMEBUFFER_OES, fbo); // nothing attached
    ConsoleCapture console;
    // Room for the 2x2 reads below at 4 bytes a pixel.
    std::vector<uint8_t> pixels(16);
    EXPECT_FALSE(device->ReadPixels(0, 0, 2, 2, pixels.data()));
    EXPECT_TRUE(console.Contains("ReadPixels: framebuffer incomplete"));
    // The screen is bound again before the delete. Deleting a bound framebuffer makes GL fall back
    // to framebuffer 0, which is not what the device treats as the screen in this windowless
    // context.
    gl.BindFramebufferOES(GL_FRAMEBUFFER_OES, device->GetScreenFramebuffer());
    gl.DeleteFramebuffersOES(1, &fbo);
    console.Clear();
    EXPECT_TRUE(device->ReadPixels(0, 0, 2, 2, pixels.data()));
    // A read outside GL's limits is an error GL reports.
    EXPECT_FALSE(device->ReadPixels(0, 0, 2, -1, pixels.data()));
    // GL answers a negative height with an invalid-value error, and the device has to turn that
    // into a false result and this message.
    EXPECT_TRUE(console.Contains("invalid request"));
}

// One textured, vertex-coloured quad drawn four ways: from a buffer object,
// from client arrays of a buffer, from a dynamic chunk and in immediate mode.
// All four give the same pixels.
TEST_F(HeadlessDeviceTest, TexturedQuadIsTheSameThroughEveryVertexPath)
{
    std::vector<uint8_t> checker;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
        {
            uint8_t v = ((x + y) & 1) ? 255 : 90;
            checker.insert(checker.end(), {v, v, v, 255});
        }
    TestSheet sheet;
    sheet.names[0] = MakeTexture(4, 4, checker);
    GfxTextureStage stage;
    stage.texturePropertyName = 0;
    const uint32_t tex = CombinerArg(kCombSrcTexture, kCombOperandSrcColor);
    const uint32_t primary = CombinerArg(kCombSrcPrimaryColor, kCombOperandSrcColor);
    stage.colorCombiner = MakeCombiner(kCombModulate, tex, primary, 1);
    stage.alphaCombiner = MakeCombiner(kCombReplace, primary, primary, 1);
    CombinerSetGLES* set = device->BuildCombinerSet(1, &stage, &sheet);
    ASSERT_NE(set, nullptr);

    // Doubles as the layout of a dynamic chunk, because drawChunk copies the array in as raw
    // bytes: 12 bytes of position, 4 of colour and 8 of coordinates make 24.
    struct Vertex
    {
        float xyz[3];
        uint8_t rgba[4];
        float uv[2];
    };
    // The corner colours make the choice of diagonal visible. Split along corners 0 and 2, the
    // centre is the mean of white and cyan, about (127, 255, 255); split along 1 and 3 it would be
    // about (255, 127, 127). A path that cuts the quad the other way therefore misses the golden
    // image.
    const Vertex quad[4] = {
        {{8, 8, 0}, {255, 255, 255, 255}, {0, 0}},
        {{56, 8, 0}, {255, 255, 0, 255}, {1, 0}},
        {{56, 56, 0}, {0, 255, 255, 255}, {1, 1}},
        {{8, 56, 0}, {255, 0, 255, 255}, {0, 1}},
    };
    static_assert(sizeof(Vertex) == 24, "interleaved as the device lays out position, colour, UV0");
    // The order of the shared quad tables.
    const uint16_t indices[6] = {1, 2, 0, 2, 3, 0};
    VertexStreamRecord stream;
    // The record takes non-const pointers, hence the casts. The quad itself is const, so nothing
    // may write through this record.
    stream.channel[kShaderChannelVertex] = const_cast<float*>(quad[0].xyz);
    stream.channel[kShaderChannelColor] = const_cast<uint8_t*>(quad[0].rgba);
    stream.channel[kShaderChannelTexCoord0] = const_cast<float*>(quad[0].uv);
    for (int c : {kShaderChannelVertex, kShaderChannelColor, kShaderChannelTexCoord0})
        stream.stride[c] = sizeof(Vertex);
    stream.vertexCount = 4;
    stream.indices = indices;
    stream.indexCount = 6;
    VertexChannelBindings bindings;
    bindings.Bind(kShaderChannelVertex, kVertexCompVertex);
    bindings.Bind(kShaderChannelColor, kVertexCompColor);
    bindings.Bind(kShaderChannelTexCoord0, kVertexCompTexCoord0);

    // Serves both buffer kinds. The draw starts at index byte 0 with 6 indices as a list of 2
    // triangles over 4 vertices, and reports no channel as missing.
    auto drawBuffer = [&](int kind)
    {
        std::unique_ptr<VBO> vbo(device->CreateVBO(kind));
        vbo->UpdateVertexData(stream);
        vbo->StoreIndexData(stream);
        // A buffer object that could not be made would still draw from its CPU copy, and the
        // pixels would not show it. This check makes sure the intended path is the one being
        // tested.
        EXPECT_EQ(vbo->IsBufferGone(), false);
        vbo->DrawVBO(bindings, 0, 6, false, 2, 0, 4, 0);
    };
    auto drawChunk = [&]
    {
        DynamicVBO* dyn = device->GetDynamicVBO();
        void* vertices = nullptr;
        uint16_t* unused = nullptr;
        const uint32_t mask = kVertexChannelPosition | kVertexChannelColor | kVertexChannelTexCoord0;
        // No indices are requested, since quads take theirs from a shared table. An ASSERT inside
        // the lambda leaves the lambda alone, not the test.
        ASSERT_TRUE(dyn->GetChunk(mask, 4, 0, kDynamicQuads, &vertices, &unused));
        std::memcpy(vertices, quad, sizeof(quad));
        dyn->ReleaseChunk(4, 0);
        dyn->DrawChunk(bindings);
    };
    auto drawImmediate = [&]
    {
        device->ImmediateBegin(kImmediateQuads);
        // Colour and coordinates are current values that ImmediateVertex stores with the position,
        // so they must be set before it. Colours turn into floats and back into bytes without loss
        // here because the quad uses nothing but 0 and 255.
        for (const Vertex& v : quad)
        {
            device->ImmediateColor(v.rgba[0] / 255.0f, v.rgba[1] / 255.0f, v.rgba[2] / 255.0f,
                                   v.rgba[3] / 255.0f);
            device->ImmediateTexCoordEveryUnit(v.uv[0], v.uv[1]);
            device->ImmediateVertex(v.xyz[0], v.xyz[1], v.xyz[2]);
        }
        device->ImmediateEnd();
    };
    const struct
    {
        const char* path;
        std::function<void()> draw;
    } paths[] = {
        {"buffer object", [&] { drawBuffer(VBO::kKindBufferObject); }},
        {"client arrays", [&] { drawBuffer(VBO::kKindClientArrays); }},
        {"dynamic chunk", drawChunk},
        {"immediate mode", drawImmediate},
    };
    // Done once and not per path: each later path starts with whatever arrays the one before left
    // enabled, so the device's tracking between paths is tested too.
    device->DisableClientArrays();
    device->ApplyBlendState(device->MakeBlendState(GfxBlendStateDesc()), 0.0f);
    for (const auto& p : paths)
    {
        const float background[4] = {0.1f, 0.1f, 0.3f, 1.0f};
        device->Clear(kGfxClearColor | kGfxClearDepth, background, 1.0f, 0);
        device->SetTextureCombiners(set, &sheet);
        p.draw();
        EXPECT_TRUE(device->CheckGLErrors(p.path));
        std::string failure =
            MatchGolden("Runtime/GfxDevice/opengles/Data/TexturedQuad.png", ReadScreen(), 2);
        EXPECT_EQ(failure, "") << p.path;
    }
    device->SetTextureCombiners(nullptr, &sheet);
    device->DestroyTextureName(sheet.names[0]);
    device->DeleteCombinerSet(set);
}
// An immediate strip longer than one batch covers what its triangles drawn
// one by one cover: the batches overlap by two vertices and keep the
// winding, so with back faces culled nothing is lost at the split.
TEST_F(HeadlessDeviceTest, ALongImmediateStripDrawsEveryTriangle)
{
    // A ribbon of 150 columns, each a top and a bottom vertex; the columns
    // of vertices 250 to 253 (the first batch's end) lie far apart.
    const int kVertices = 300;
    // Columns 0 to 125 run from x = 4 to 24 and columns 126 to 149 from x = 40 to 60. The gap of
    // 16 pixels is bridged by two triangles over vertices 250 to 253, so losing either at the
    // batch split leaves a large hole instead of a sliver.
    std::vector<Vector3f> strip;
    for (int i = 0; i < kVertices; ++i)
    {
        const int column = i / 2;
        const float x =
            column <= 125 ? 4.0f + column * (20.0f / 125.0f) : 40.0f + (column - 126) * (20.0f / 23.0f);
        strip.emplace_back(x, i % 2 == 0 ? 8.0f : 56.0f, 0.0f);
    }
    // No colour is set, so the vertices keep the initial white and any pixel with red above 0
    // counts as covered.
    auto draw = [&](int primitive, const std::vector<Vector3f>& vertices)
    {
        const float background[4] = {0, 0, 0, 1};
        device->Clear(kGfxClearColor, background, 1.0f, 0);
        device->ImmediateBegin(primitive);
        for (const Vector3f& v : vertices)
            device->ImmediateVertex(v.x, v.y, v.z);
        device->ImmediateEnd();
        EXPECT_TRUE(device->CheckGLErrors("drawing"));
        return ReadScreen();
    };
    std::vector<Vector3f> list;
    // Unrolls 300 strip vertices into 298 separate triangles. Triangle 1 becomes vertices 2, 1, 3:
    // swapping the first two gives odd triangles the same winding as even ones.
    for (int t = 0; t + 2 < kVertices; ++t)
    {
        // Odd triangles of a strip turn the other way.
        list.push_back(strip[t % 2 == 0 ? t : t + 1]);
        list.push_back(strip[t % 2 == 0 ? t + 1 : t]);
        list.push_back(strip[t + 2]);
    }
    // With culling on, a second batch that began on an odd strip position would have all its
    // triangles turned away and vanish. Starting at vertex 250 keeps the parity.
    device->ApplyRasterState(device->MakeRasterState(GfxRasterStateDesc{kCullBack, 0, 0.0f}));
    const RGBAImage whole = draw(kImmediateTriangles, list);
    const RGBAImage split = draw(kImmediateTriangleStrip, strip);
    int covered = 0, different = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
        {
            covered += whole.At(x, y)[0] != 0;
            different += std::memcmp(whole.At(x, y), split.At(x, y), 4) != 0;
        }
    // The ribbon spans 56 by 48 pixels, 2688 in all, and 2240 is a bound a little below. Without
    // it, two equally empty images would pass the comparison.
    EXPECT_GT(covered, 56 * 40) << "the triangles face the camera";
    EXPECT_EQ(different, 0);
}

// Ending a frame keeps the rasteriser at most one frame behind: once the
// frame after a long one has ended, the long one has been drawn. A flush
// alone returns at once and leaves the long frame queued.
TEST(HeadlessContextFrames, EndingAFrameReturnsOnceTheFrameBeforeHasBeenDrawn)
{
    HeadlessContextGLES context;
    ASSERT_TRUE(context.Create(512, 512));
    EGLDisplay display = eglGetCurrentDisplay();
    auto createSync = reinterpret_cast<PFNEGLCREATESYNCKHRPROC>(eglGetProcAddress("eglCreateSyncKHR"));
    auto getSyncAttrib =
        reinterpret_cast<PFNEGLGETSYNCATTRIBKHRPROC>(eglGetProcAddress("eglGetSyncAttribKHR"));
    auto destroySync = reinterpret_cast<PFNEGLDESTROYSYNCKHRPROC>(eglGetProcAddress("eglDestroySyncKHR"));
    const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
    // All of these are checked because eglGetProcAddress may return a pointer for a function the
    // display does not support; the extension string is what decides.
    if (extensions == nullptr || !IsExtensionInList(extensions, "EGL_KHR_fence_sync") ||
        createSync == nullptr || getSyncAttrib == nullptr || destroySync == nullptr)
        GTEST_SKIP() << "the display offers no fences; frames are finished then";

    const GLESFunctions& gl = GetSystemGLESFunctions();
    const float quad[8] = {-1, -1, 1, -1, -1, 1, 1, 1};
    gl.EnableClientState(GL_VERTEX_ARRAY);
    gl.VertexPointer(2, GL_FLOAT, 0, quad);
    // Blending makes each layer depend on the one below, so none of the 400 can be skipped. At 512
    // by 512 that is about 105 million blended pixels, enough to be still in progress when the
    // frame ends.
    gl.Enable(GL_BLEND);
    gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl.Color4f(1.0f, 0.5f, 0.25f, 0.1f);
    for (int i = 0; i < 400; ++i)
        gl.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    // Placed after the last draw of the long frame, this fence signals once all of those draws
    // have completed.
    EGLSyncKHR longFrameDrawn = createSync(display, EGL_SYNC_FENCE_KHR, nullptr);
    ASSERT_NE(longFrameDrawn, EGL_NO_SYNC_KHR);
    context.EndFrame();

    gl.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    context.EndFrame();
    EGLint status = 0;
    // Reads the status without waiting. A client wait on the fence would itself finish the long
    // frame and hide an EndFrame that returned too early.
    EXPECT_TRUE(getSyncAttrib(display, longFrameDrawn, EGL_SYNC_STATUS_KHR, &status));
    EXPECT_EQ(status, EGL_SIGNALED_KHR);
    destroySync(display, longFrameDrawn);
    gl.Disable(GL_BLEND);
    gl.DisableClientState(GL_VERTEX_ARRAY);
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));

    // Frames keep ending after the context is made again.
    context.Destroy();
    ASSERT_TRUE(context.Create(64, 64));
    for (int frame = 0; frame < 3; ++frame)
    {
        gl.Clear(GL_COLOR_BUFFER_BIT);
        context.EndFrame();
    }
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The rasteriser's last worker may still be inside a fence's signal when a
// wait sees it complete: a frame's fence goes only once a later one has been
// seen complete, and the last one, which nothing follows, only once its
// context has gone (the context's end waits for its workers). The EGL calls
// in their order, frames and the context's end.
TEST(HeadlessContextFrames, AFenceGoesOnlyOnceALaterOneIsCompleteAndTheLastAfterItsContext)
{
    using Call = EGLCallRecording::Call;
    // Constructed before the context so that it is in place for the context's first EGL calls, and
    // destroyed after it.
    EGLCallRecording recording;
    HeadlessContextGLES context;
    ASSERT_TRUE(context.Create(64, 64));
    const GLESFunctions& gl = GetSystemGLESFunctions();
    for (int frame = 0; frame < 4; ++frame)
    {
        gl.Clear(GL_COLOR_BUFFER_BIT);
        context.EndFrame();
    }
    if (context.GetFrameFences().GetFencesMade() == 0)
        GTEST_SKIP() << "the display offers no fences; frames are finished then";
    // Read before Destroy, which gives the handle up; the replay below needs it to recognise the
    // end of this context.
    const void* contextHandle = context.GetContextHandle();
    context.Destroy();

    // Keyed by handle, and EGL may give a destroyed fence's handle to a new one. Assigning through
    // the map then replaces the old number with the new one.
    std::map<const void*, int> made; // a fence's number, in the order they were made
    std::vector<bool> held;
    // Stays at -1 until a wait is recorded, so a fence destroyed before any wait fails the check
    // below.
    int newestComplete = -1;
    bool contextGone = false, lastAfterContext = false;
    for (const EGLCallRecording::Entry& entry : recording.calls)
    {
        const auto fence = made.find(entry.object);
        switch (entry.call)
        {
        case Call::kCreateFence:
            // The number is taken before held grows, so the first fence is 0 and its number is
            // also its index in held.
            made[entry.object] = static_cast<int>(held.size());
            held.push_back(true);
            break;
        case Call::kWaitFence:
            ASSERT_NE(fence, made.end());
            newestComplete = std::max(newestComplete, fence->second);
            break;
        case Call::kDestroyFence:
            ASSERT_NE(fence, made.end());
            EXPECT_TRUE(held[size_t(fence->second)]) << "fence " << fence->second << " goes once";
            held[size_t(fence->second)] = false;
            // While the context lives, destroying fence 2 requires a wait on fence 3 or later; a
            // wait on fence 2 itself is not enough. After the context has gone there are no
            // workers left to wait for, and the rule no longer applies.
            if (!contextGone)
            {
                EXPECT_GT(newestComplete, fence->second)
                    << "fence " << fence->second << " went before a later one was complete";
            }
            // Overwritten each time the newest fence so far is destroyed, so after the loop it
            // holds the answer for the very last one.
            if (fence->second + 1 == static_cast<int>(held.size()))
                lastAfterContext = contextGone;
            break;
        case Call::kDestroyContext:
            contextGone = contextGone || entry.object == contextHandle;
            break;
        }
    }
    // Four frames and the end of the context make five.
    EXPECT_GE(held.size(), 5u) << "a fence for each frame, and the last of the context's end";
    EXPECT_TRUE(contextGone);
    EXPECT_EQ(std::count(held.begin(), held.end(), true), 0) << "every fence goes";
    EXPECT_TRUE(lastAfterContext) << "the last fence went while its context was there";
}
} // namespace
