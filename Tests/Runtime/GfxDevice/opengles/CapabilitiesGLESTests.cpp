/*
 * Checks how device capabilities are found and how headless contexts behave. The probe is run
 * first against a recording table of GL functions, where the test chooses the integers and the
 * extension string, and then against a real software context, where the whole result is compared
 * with fixed values. The context tests create, draw with and destroy real contexts, which must be
 * current on the calling thread before any GL function is used.
 */
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/HeadlessContextGLES.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/RecordingGLES.h"

#include <gtest/gtest.h>

namespace
{
TEST(IsExtensionInList, WholeWordsOnly)
{
    // The wanted name occurs first inside a longer one, so a search that gives up after the first
    // partial hit would miss the whole word further on.
    const char* list = "GL_EXT_texture_lod_bias_extra GL_OES_a GL_EXT_texture_lod_bias GL_B";
    const struct
    {
        const char* list;
        const char* name;
        bool found;
    } cases[] = {
        {list, "GL_EXT_texture_lod_bias", true}, // a prefix of an earlier name, then whole later on
        {"GL_EXT_texture_lod_bias_extra", "GL_EXT_texture_lod_bias", false},
        {list, "GL_OES", false},
        {list, "OES_a", false},
        {list, "GL_B", true},
        {list, "GL_OES_a", true},
        {list, "", false},
        {list, "GL_OES_a GL_EXT_texture_lod_bias", false}, // names with spaces never match
        {"", "GL_B", false},
        {nullptr, "GL_B", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsExtensionInList(c.list, c.name), c.found) << c.name;
}

TEST(GfxCapabilities, DefaultsBeforeAnyProbe)
{
    GfxCapabilities caps;
    EXPECT_EQ(caps.shaderLevel, 5);
    EXPECT_EQ(caps.textureUnitCount, 1);
    EXPECT_EQ(caps.textureSizeLimit, 256);
    EXPECT_EQ(caps.maxRenderTextureSize, 128);
    EXPECT_TRUE(caps.fixedFunctionPipeline);
    EXPECT_TRUE(caps.rgbmLightmaps);
    // Formats 0 to 12 start as supported, the compressed ones 10 to 12 among them, so the probe
    // has to clear entries as well as set them.
    for (int f = 0; f < kTexFormatCount; ++f)
        EXPECT_EQ(caps.textureFormatTable[f], f <= 12) << f;
    for (int f = 0; f < kRTFormatCount; ++f)
        EXPECT_FALSE(caps.renderTextureFormatTable[f]);
}

TEST(ProbeGLESCapabilities, UnitCountsAreClampedAndMissingAnswersTakePresets)
{
    // Reported counts are held to the range 1 to 8: 12 becomes 8, while 0 and -3 become 1. Without
    // an answer the preset is 2, which differs from the default of 1 and so shows that the probe
    // ran.
    const struct
    {
        bool answer;
        int reported;
        int units;
    } cases[] = {{true, 12, 8}, {true, 0, 1}, {true, 4, 4}, {true, -3, 1}, {false, 0, 2}};
    for (const auto& c : cases)
    {
        RecordingGLES gl;
        // Leaving the entry out makes the query write nothing, which is a different case from a
        // reported 0.
        if (c.answer)
            gl.integers[GL_MAX_TEXTURE_UNITS] = c.reported;
        GfxCapabilities caps;
        ProbeGLESCapabilities(gl.Table(), caps);
        EXPECT_EQ(caps.textureUnitCount, c.units) << c.reported;
        EXPECT_EQ(caps.textureSizeLimit, 1024) << "preset when the query writes nothing";
        EXPECT_EQ(caps.maxRenderTextureSize, 1024);
    }
}

TEST(ProbeGLESCapabilities, CompressedFormatsFollowTheExtensions)
{
    // The s3tc extension brings formats 10, 11 and 12, while the dxt1 extension brings 10 alone.
    // The last row has two names in one string and must turn on both families.
    const struct
    {
        const char* extensions;
        bool dxt1, dxt35, pvrtc, etc1;
    } cases[] = {
        {"", false, false, false, false},
        {"GL_EXT_texture_compression_dxt1", true, false, false, false},
        {"GL_EXT_texture_compression_s3tc", true, true, false, false},
        {"GL_IMG_texture_compression_pvrtc GL_OES_compressed_ETC1_RGB8_texture", false, false, true, true},
    };
    for (const auto& c : cases)
    {
        RecordingGLES gl;
        gl.extensions = c.extensions;
        // A new object for each row keeps formats found by an earlier row from leaking into this
        // one.
        GfxCapabilities caps;
        ProbeGLESCapabilities(gl.Table(), caps);
        EXPECT_EQ(caps.textureFormatTable[10], c.dxt1) << c.extensions;
        EXPECT_EQ(caps.textureFormatTable[11], c.dxt35) << c.extensions;
        EXPECT_EQ(caps.textureFormatTable[12], c.dxt35) << c.extensions;
        // One extension switches all four formats, 30 to 33, together.
        for (int f = 30; f <= 33; ++f)
            EXPECT_EQ(caps.textureFormatTable[f], c.pvrtc) << c.extensions << " " << f;
        EXPECT_EQ(caps.textureFormatTable[34], c.etc1) << c.extensions;
        // These three are on by default, so finding them off shows that the probe clears them
        // whatever the extensions say.
        for (int f : {5, 8, 9})
            EXPECT_FALSE(caps.textureFormatTable[f]) << f;
        for (int f : {0, 1, 2, 3, 4, 6, 7})
            EXPECT_TRUE(caps.textureFormatTable[f]) << f;
        // The range between the DXT and PVRTC entries stays off in every row.
        for (int f = 13; f < 30; ++f)
            EXPECT_FALSE(caps.textureFormatTable[f]) << f;
    }
}

// The probe against the real Mesa ES 1.1 context (llvmpipe) of this platform.
TEST(ProbeGLESCapabilities, MesaSoftwareContext)
{
    HeadlessContextGLES context;
    // An assertion, not an expectation: the GL queries below have no meaning without a current
    // context.
    ASSERT_TRUE(context.Create(16, 16)) << "a headless ES 1.1 context is needed for this test";
    GfxCapabilities caps;
    ProbeGLESCapabilities(GetSystemGLESFunctions(), caps);

    // Boolean fields are widened to int so that one table can hold limits and flags alike, with 1
    // for true. The expected values describe this one driver and have to be revised if the
    // driver's abilities change.
    const struct
    {
        const char* field;
        int value;
        int expected;
    } table[] = {
        {"shaderLevel", caps.shaderLevel, 6},
        {"lightLimit", caps.lightLimit, 8},
        {"anisotropyLimit", caps.anisotropyLimit, 1},
        {"textureUnitCount", caps.textureUnitCount, 8},
        {"textureSizeLimit", caps.textureSizeLimit, 16384},
        {"maxRenderTextureSize", caps.maxRenderTextureSize, 16384},
        {"anisotropyExtension", caps.anisotropyExtension, 1},
        {"lodBiasExtension", caps.lodBiasExtension, 1},
        {"fixedFunctionPipeline", caps.fixedFunctionPipeline, 1},
        {"colorBlendFactors", caps.colorBlendFactors, 1},
        {"constantBlendFactors", caps.constantBlendFactors, 0},
        {"separateAlphaBlending", caps.separateAlphaBlending, 0},
        {"lightTextureStages", caps.lightTextureStages, 1},
        {"renderTextureMipmaps", caps.renderTextureMipmaps, 0},
        {"format 10 (DXT1)", caps.textureFormatTable[10], 1},
        {"format 11 (DXT3)", caps.textureFormatTable[11], 0},
        {"format 12 (DXT5)", caps.textureFormatTable[12], 0},
        {"format 30 (PVRTC)", caps.textureFormatTable[30], 0},
        {"format 34 (ETC1)", caps.textureFormatTable[34], 1},
        {"render texture format 0", caps.renderTextureFormatTable[0], 1},
        {"render texture format 1", caps.renderTextureFormatTable[1], 1},
        {"render texture format 2", caps.renderTextureFormatTable[2], 0},
        {"cubeMapTextures", caps.cubeMapTextures, 0},
        {"volumeTextures", caps.volumeTextures, 0},
        {"nonPowerOfTwoRenderTextures", caps.nonPowerOfTwoRenderTextures, 1},
        {"framebufferObjects", caps.framebufferObjects, 1},
        {"depthRenderTextures", caps.depthRenderTextures, 0},
        {"rgbmLightmaps", caps.rgbmLightmaps, 0},
    };
    for (const auto& row : table)
        EXPECT_EQ(row.value, row.expected) << row.field;
    // The second name is a beginning of the first, so the live query must match whole words just
    // as the list search does.
    EXPECT_TRUE(QueryGLESExtension("GL_OES_framebuffer_object"));
    EXPECT_FALSE(QueryGLESExtension("GL_OES_framebuffer"));
}

TEST(HeadlessContextGLES, BadSizesAreRefused)
{
    ConsoleCapture console;
    HeadlessContextGLES context;
    // A single zero side is enough for refusal, even though the other side is valid. The object
    // must then still report that it has no context.
    EXPECT_FALSE(context.Create(0, 10));
    EXPECT_FALSE(context.IsCreated());
    EXPECT_TRUE(console.Contains("invalid size 0 x 10"));
}

// The player's start: the display is initialised first, a helper thread
// makes a context meanwhile and the first context takes it. It must draw on
// this thread; the next context is made anew.
TEST(HeadlessContextGLES, AContextMadeAheadIsTakenByTheFirstAndDrawsHere)
{
    // The second call checks that starting the initialisation again does no harm.
    HeadlessContextGLES::BeginDisplayInitialization();
    HeadlessContextGLES::BeginDisplayInitialization();
    // Round 0 can take the context made ahead; it is destroyed at the end of the loop body, so
    // round 1 needs another one.
    for (int round = 0; round < 2; ++round)
    {
        // Declared before the context, so it catches messages from creation and is destroyed after
        // the context.
        ConsoleCapture console;
        HeadlessContextGLES context;
        ASSERT_TRUE(context.Create(4, 4)) << "round " << round << ": " << console.Text();
        const GLESFunctions& gl = GetSystemGLESFunctions();
        gl.ClearColor(1.0f, 0.0f, 0.0f, 1.0f);
        gl.Clear(GL_COLOR_BUFFER_BIT);
        // Starts as zeros, so a read that writes nothing fails the checks for 255.
        unsigned char pixel[4] = {};
        // Reads one pixel at (1, 1), inside the 4 x 4 surface. Red and alpha at 255 with green at
        // 0 show that the clear reached the framebuffer.
        gl.ReadPixels(1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        EXPECT_EQ(pixel[0], 255) << "round " << round;
        EXPECT_EQ(pixel[1], 0) << "round " << round;
        EXPECT_EQ(pixel[3], 255) << "round " << round;
        // GL keeps an error until it is asked for, so one query at the end covers the calls above.
        EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR)) << "round " << round;
    }
}

// The display is shared: a context that goes leaves the others working.
TEST(HeadlessContextGLES, ContextsOutliveAnotherOnesEnd)
{
    HeadlessContextGLES kept;
    ASSERT_TRUE(kept.Create(4, 4)) << "a headless ES 1.1 context is needed for this test";
    {
        // The inner scope ends this context while the other is alive, and before that one is made
        // current again.
        HeadlessContextGLES gone;
        ASSERT_TRUE(gone.Create(8, 8));
    }
    ConsoleCapture console;
    ASSERT_TRUE(kept.MakeCurrent()) << console.Text();
    const GLESFunctions& gl = GetSystemGLESFunctions();
    // The status query speaks about the bound framebuffer, so the surviving context's own one is
    // bound first.
    gl.BindFramebufferOES(GL_FRAMEBUFFER_OES, kept.GetFramebuffer());
    EXPECT_EQ(gl.CheckFramebufferStatusOES(GL_FRAMEBUFFER_OES),
              static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE_OES));
}
} // namespace
