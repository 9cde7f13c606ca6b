/*
 * Checks a GLES device by the GL calls it issues: a recording table stands in for the driver, and
 * the calls are compared as strings in exact order. Fixture tests begin with a created device and
 * empty logs, then run setters inside Record, which returns the calls of that step alone. The
 * device caches state, so an expected list holds just what differs from what earlier steps left
 * behind; adding or moving a step changes the lists after it. Capabilities live in the global
 * gGraphicsCaps, which is reset before a device is created so that values from another test do not
 * leak in.
 */
#include "FakeDeviceFixture.h"

#include <functional>

namespace
{
const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Builds its own device instead of using the fixture, because SetUp clears both logs after
// creation and the creation output is what is checked here.
TEST(GfxDeviceGLESCreation, PrintsItsLineAndStartsFromAKnownState)
{
    // Locals are destroyed in reverse order, so the device goes before the table it calls into.
    RecordingGLES gl;
    // Two units give the two glDisable(GL_TEXTURE_2D) calls and the two texture coordinate array
    // calls in the list below; another count would change its length.
    gl.integers[GL_MAX_TEXTURE_UNITS] = 2;
    gGraphicsCaps = GfxCapabilities();
    // Must exist before the device is made, or the creation line would not be captured.
    ConsoleCapture console;
    std::unique_ptr<GfxDeviceGLES> device(CreateGfxDeviceGLES(gl.Table()));
    // ASSERT rather than EXPECT: the lines below dereference the device, so a null one has to end
    // the test here.
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(console.Text(), "Creating OpenGLES1.x graphics device\n");
    // Creation puts GL into the state the cache then takes as known. Both the server and the
    // client texture unit are walked, and the client unit is put back to 0 at the end. Fog density
    // 0 and fog off are part of that start, which is why the fog test sees a density call only
    // once the density is not 0.
    const Calls expected = {
        "glHint(GL_FOG_HINT, GL_NICEST)",
        "glLightModelf(GL_LIGHT_MODEL_TWO_SIDE, 0)",
        "glFrontFace(GL_CW)",
        "glActiveTexture(GL_TEXTURE0)",
        "glDisable(GL_TEXTURE_2D)",
        "glActiveTexture(GL_TEXTURE1)",
        "glDisable(GL_TEXTURE_2D)",
        "glDisableClientState(GL_VERTEX_ARRAY)",
        "glDisableClientState(GL_NORMAL_ARRAY)",
        "glDisableClientState(GL_COLOR_ARRAY)",
        "glClientActiveTexture(GL_TEXTURE0)",
        "glDisableClientState(GL_TEXTURE_COORD_ARRAY)",
        "glClientActiveTexture(GL_TEXTURE1)",
        "glDisableClientState(GL_TEXTURE_COORD_ARRAY)",
        "glClientActiveTexture(GL_TEXTURE0)",
        "glFogf(GL_FOG_DENSITY, 0)",
        "glDisable(GL_FOG)",
    };
    EXPECT_EQ(gl.calls, expected);
    EXPECT_EQ(device->GetRenderer(), 7);
    EXPECT_TRUE(device->UsesUprightRenderTextures());
    EXPECT_FALSE(device->UsesHalfTexelOffset());
    EXPECT_TRUE(device->IsValidState());
}

// Quad n uses vertices 4n to 4n+3 and takes six indices, in the order 4n+1, 4n+2, 4n, 4n+2, 4n+3,
// 4n. Both triangles share the edge from 4n to 4n+2 and keep the same winding.
TEST(GfxDeviceGLESCreation, QuadIndexTableDrawsEachQuadAsTwoTriangles)
{
    RecordingGLES gl;
    gGraphicsCaps = GfxCapabilities();
    std::unique_ptr<GfxDeviceGLES> device(CreateGfxDeviceGLES(gl.Table()));
    const uint16_t* q = device->GetQuadIndices();
    // Two whole quads: the first fixes the pattern, the second shows that the base vertex moves on
    // by 4.
    const uint16_t first[12] = {1, 2, 0, 2, 3, 0, 5, 6, 4, 6, 7, 4};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(q[i], first[i]) << i;
    // Quad 255 starts at index 1530 and at vertex 4 * 255 = 1020. Offset 2 is the base vertex,
    // 1020, and offset 4 is the base plus 3, 1023, so the table must reach at least 256 quads
    // without a break in the pattern.
    EXPECT_EQ(q[255 * 6 + 2], 1020);
    EXPECT_EQ(q[255 * 6 + 4], 1023);
}

// A single null entry is enough to refuse the whole table: the result is null with an error on the
// console, not a device that would fail later at the missing call.
TEST(GfxDeviceGLESCreation, AnIncompleteFunctionTableMakesNoDevice)
{
    RecordingGLES gl;
    // A copy, so clearing one entry leaves the recorder's own table whole.
    GLESFunctions table = gl.Table();
    table.BindFramebufferOES = nullptr;
    ConsoleCapture console;
    EXPECT_EQ(CreateGfxDeviceGLES(table), nullptr);
    EXPECT_TRUE(console.Contains("function table is incomplete"));
}

// Each case applies one kind of state; applying it again must reach GL no more.
struct RedundantCase
{
    // Printed when a case fails and also turned into the test's name, so it must be unique in the
    // table even after its spaces become underscores.
    const char* name;
    // Runs twice on the same device, so it must ask for the same state both times and must not
    // depend on a counter or on what the first run left.
    std::function<void(GfxDeviceGLES&)> apply;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name; without it the
// parameter would be shown as raw bytes.
void PrintTo(const RedundantCase& c, std::ostream* os)
{
    *os << c.name;
}

// GoogleTest makes a new fixture object for each case, so every case starts from a freshly created
// device and cannot be helped by state another case left in the cache.
class RedundantState : public FakeDeviceTest, public ::testing::WithParamInterface<RedundantCase>
{
};

// Runs the same setter twice and demands calls from the first run and silence from the second.
// State objects are made again inside the lambda, so the cases that use them also need equal
// descriptions to be seen as the same state.
TEST_P(RedundantState, SecondApplicationIssuesNothing)
{
    const RedundantCase& c = GetParam();
    Calls first = Record([&] { c.apply(*device); });
    // Without this check a case that asks for the state creation already set would pass while
    // proving nothing.
    EXPECT_FALSE(first.empty()) << "the first application must reach GL";
    Calls second = Record([&] { c.apply(*device); });
    EXPECT_TRUE(second.empty()) << c.name << ": " << ::testing::PrintToString(second);
    // Covers both runs: the console was cleared in SetUp, so a setter that reports an error fails
    // here even if its calls are right.
    EXPECT_EQ(console.Text(), "");
}

// Shared by the redundancy case and the fog test. The fog test spells these numbers out in its
// expected strings, so a change here has to be made there too.
GfxFogParams LinearFog()
{
    GfxFogParams f;
    f.mode = kFogLinear;
    // Only the first component is set; the others keep the defaults of GfxFogParams, which show up
    // as 0 in the fog test's "0.5,0,0,0".
    f.color[0] = 0.5f;
    f.start = 1;
    f.end = 50;
    f.density = 0.1f;
    return f;
}

// An entry must ask for something the device does not already hold after creation, or the check on
// the first run fails. To cover a new kind of cached state, add an entry here; no other code is
// needed.
const RedundantCase kRedundantCases[] = {
    {"depth",
     [](GfxDeviceGLES& d) {
         d.ApplyDepthState(d.MakeDepthState(GfxDepthStateDesc{false, kFuncLess}));
     }},
    {"blend",
     [](GfxDeviceGLES& d)
     {
         GfxBlendStateDesc b;
         b.srcBlend = kBlendSrcAlpha;
         b.dstBlend = kBlendOneMinusSrcAlpha;
         b.alphaTest = kFuncGreater;
         // The second argument is the alpha reference. 0.5 with kFuncGreater really turns the
         // alpha test on, so the cached reference is covered along with the blend factors.
         d.ApplyBlendState(d.MakeBlendState(b), 0.5f);
     }},
    {"blend state rebuilt from an equal description",
     [](GfxDeviceGLES& d)
     {
         GfxBlendStateDesc b;
         b.srcBlend = kBlendOne;
         b.dstBlend = kBlendOne;
         d.ApplyBlendState(d.MakeBlendState(b), 0.0f);
     }},
    {"raster",
     [](GfxDeviceGLES& d) {
         // The second field is the units and the third the factor of glPolygonOffset; both are
         // non-zero here, so the offset is part of what must not be issued again.
         d.ApplyRasterState(d.MakeRasterState(GfxRasterStateDesc{kCullFront, 1, 2.0f}));
     }},
    {"fog", [](GfxDeviceGLES& d) { d.ApplyFog(LinearFog()); }},
    {"lighting", [](GfxDeviceGLES& d) { d.ApplyLighting(true, false, kColorMatDisabled); }},
    {"colour",
     [](GfxDeviceGLES& d)
     {
         const float c[4] = {1, 0.5f, 0.25f, 1};
         d.ApplyColor(c);
     }},
    {"ambient",
     [](GfxDeviceGLES& d)
     {
         const float c[4] = {0.2f, 0.2f, 0.2f, 1};
         d.SetAmbient(c);
     }},
    {"scissor", [](GfxDeviceGLES& d) { d.EnableScissor(true); }},
    {"normalization and winding", [](GfxDeviceGLES& d) { d.SetNormalizationAndBackface(2, true); }},
    {"texture bind", [](GfxDeviceGLES& d) { d.SetTexture(1, 7, kTexDim2D); }},
    {"light enable", [](GfxDeviceGLES& d) { d.EnableLight(3); }},
    {"lights disable", [](GfxDeviceGLES& d) { d.DisableLights(0); }},
    {"texture unit select", [](GfxDeviceGLES& d) { d.ActiveTextureUnit(0); }},
    {"texture bias", [](GfxDeviceGLES& d) { d.ApplyTextureBias(0, -0.5f); }},
    {"texture matrices",
     [](GfxDeviceGLES& d)
     {
         // All three steps are repeated on the second run, so binding the same texture and storing
         // an equal transform must not make ApplyTextureMatrices load the matrix again.
         d.SetTexture(0, 3, kTexDim2D);
         d.StoreTextureTransform(0, kTexDim2D, kTexGenNone, true, nullptr);
         d.ApplyTextureMatrices();
     }},
};

INSTANTIATE_TEST_SUITE_P(Cases, RedundantState, ::testing::ValuesIn(kRedundantCases),
                         [](const ::testing::TestParamInfo<RedundantCase>& info)
                         {
                             // GoogleTest accepts only letters, digits and underscores in a
                             // parameter name, so anything else becomes an underscore: "texture
                             // bind" turns into "texture_bind".
                             std::string n;
                             // The cast matters because isalnum is undefined for negative values,
                             // which a plain char can hold.
                             for (const char* p = info.param.name; *p; ++p)
                                 n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return n;
                         });

// Sets depth and texture, drops the cache, then sets the very same values. Without the drop, both
// setters would be redundant and the recorded list would be empty.
TEST_F(FakeDeviceTest, ForgettingTheCacheMakesTheNextSettersIssueAgain)
{
    // The pointer is used again after ForgetStateCache, so forgetting must drop what is known
    // about GL but keep the state objects alive.
    const DeviceDepthStateGLES* depth = device->MakeDepthState(GfxDepthStateDesc{true, kFuncLEqual});
    device->ApplyDepthState(depth);
    device->SetTexture(0, 5, kTexDim2D);
    device->ForgetStateCache();
    Calls calls = Record(
        [&]
        {
            device->ApplyDepthState(depth);
            device->SetTexture(0, 5, kTexDim2D);
        });
    // The full sequence comes back, including the unit selection and the texture enable, so the
    // active unit and the unit's enabled target are forgotten too, not just the bound name.
    const Calls expected = {"glDepthFunc(GL_LEQUAL)",  "glEnable(GL_DEPTH_TEST)",
                            "glDepthMask(1)",          "glActiveTexture(GL_TEXTURE0)",
                            "glEnable(GL_TEXTURE_2D)", "glBindTexture(GL_TEXTURE_2D, 5)"};
    EXPECT_EQ(calls, expected);
}

// Unit 0 goes to texture 4 (change), 4 again (skip) and 9 (change). Disabling unit 1 is a skip
// because creation already disabled it, which gives 2 changes and 2 skips. The light is enabled
// once and then skipped once.
TEST_F(FakeDeviceTest, StatisticsCountTextureAndLightChangesAndSkips)
{
    device->SetTexture(0, 4, kTexDim2D);
    device->SetTexture(0, 4, kTexDim2D);
    device->SetTexture(0, 9, kTexDim2D);
    device->DisableTextureUnit(1);
    device->EnableLight(0);
    device->EnableLight(0);
    const GfxFrameStats& s = device->GetFrameStats();
    EXPECT_EQ(s.changes[kGfxStatTextureUnit], 2);
    EXPECT_EQ(s.redundant[kGfxStatTextureUnit], 2);
    EXPECT_EQ(s.changes[kGfxStatLight], 1);
    EXPECT_EQ(s.redundant[kGfxStatLight], 1);
    // One counter of each kind is read after the reset, so both the changes and the skips have to
    // return to zero.
    device->ResetFrameStats();
    EXPECT_EQ(device->GetFrameStats().changes[kGfxStatTextureUnit], 0);
    EXPECT_EQ(device->GetFrameStats().redundant[kGfxStatLight], 0);
}

// Equal descriptions must give the same pointer, and a difference in one field must give another.
// This is what lets callers rebuild a state on every use and still be recognised by the cache.
TEST_F(FakeDeviceTest, StateObjectsAreSharedByEqualDescriptions)
{
    GfxBlendStateDesc a;
    a.srcBlend = kBlendSrcAlpha;
    GfxBlendStateDesc b = a;
    EXPECT_EQ(device->MakeBlendState(a), device->MakeBlendState(b));
    b.alphaToMask = true;
    EXPECT_NE(device->MakeBlendState(a), device->MakeBlendState(b));
    EXPECT_EQ(device->MakeDepthState(GfxDepthStateDesc{true, 2}),
              device->MakeDepthState(GfxDepthStateDesc{true, 2}));
    // Only the offset factor differs, 0 against 1, so the comparison has to include that field.
    EXPECT_NE(device->MakeRasterState(GfxRasterStateDesc{2, 0, 0.0f}),
              device->MakeRasterState(GfxRasterStateDesc{2, 0, 1.0f}));
}

// --- Blending

struct BlendRefusal
{
    // Used for the colour and the alpha factors alike.
    int src, dst;
    const char* message;
};

// For each factor pair GL ES 1.1 cannot take, the device must report the matching message and turn
// blending off, without passing the bad factors to glBlendFunc.
TEST_F(FakeDeviceTest, UnusableBlendFactorsAreReportedAndBlendingGoesOff)
{
    // Where both factors are unusable, the entry fixes which message must appear: kBlendSrcColor
    // with kBlendDstColor has to name the destination, and kBlendSrcColor with kBlendConstantAlpha
    // has to name the constant factor.
    const BlendRefusal cases[] = {
        {kBlendSrcColor, kBlendOneMinusSrcAlpha, "Blend mode not supported by OpenGLES! Check source factor"},
        {kBlendOneMinusSrcColor, kBlendOne, "Blend mode not supported by OpenGLES! Check source factor"},
        {kBlendOne, kBlendDstColor, "Blend mode not supported by OpenGLES! Check destination factor"},
        {kBlendOne, kBlendOneMinusDstColor, "Blend mode not supported by OpenGLES! Check destination factor"},
        {kBlendOne, kBlendSrcAlphaSaturate, "Blend mode not supported by OpenGLES! Check destination factor"},
        {kBlendSrcColor, kBlendDstColor, "Blend mode not supported by OpenGLES! Check destination factor"},
        {kBlendConstantColor, kBlendOne,
         "Blend mode with constant color/alpha are not supported by OpenGLES!"},
        {kBlendOne, kBlendOneMinusConstantAlpha,
         "Blend mode with constant color/alpha are not supported by OpenGLES!"},
        {kBlendSrcColor, kBlendConstantAlpha,
         "Blend mode with constant color/alpha are not supported by OpenGLES!"},
    };
    // A valid state that needs blending. It is applied again before every case, because the
    // refused state before it left blending off and glDisable(GL_BLEND) would then be skipped as
    // redundant.
    GfxBlendStateDesc additive;
    additive.srcBlend = kBlendOne;
    additive.dstBlend = kBlendOne;
    for (const BlendRefusal& c : cases)
    {
        device->ApplyBlendState(device->MakeBlendState(additive), 0.0f); // blending on
        // Several cases expect the same text, so a message left from the previous case could
        // satisfy the check below.
        console.Clear();
        GfxBlendStateDesc d;
        d.srcBlend = d.srcBlendAlpha = c.src;
        d.dstBlend = d.dstBlendAlpha = c.dst;
        Calls calls = Record([&] { device->ApplyBlendState(device->MakeBlendState(d), 0.0f); });
        EXPECT_TRUE(console.Contains(c.message)) << c.src << "," << c.dst << ": " << console.Text();
        EXPECT_EQ(calls, Calls{"glDisable(GL_BLEND)"}) << c.src << "," << c.dst;
    }
}

// Blending is needed unless colour and alpha factors are both one and zero. GL ES 1.1 has a single
// glBlendFunc, so the alpha factors count in that decision and in the cache, but only the colour
// factors are passed on.
TEST_F(FakeDeviceTest, BlendFactorsReachGLOnlyWhenBlendingIsReallyNeeded)
{
    // The cases run in order on one device and lean on each other: glEnable appears only where the
    // case before left blending off, as the fourth does after the third disabled it.
    struct Case
    {
        int src, dst, srcA, dstA;
        Calls calls;
    } cases[] = {
        {kBlendSrcAlpha,
         kBlendOneMinusSrcAlpha,
         kBlendSrcAlpha,
         kBlendOneMinusSrcAlpha,
         {"glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA)", "glEnable(GL_BLEND)"}},
        // Same colour factors, other alpha factors: the cache differs, the call is the same.
        {kBlendSrcAlpha,
         kBlendOneMinusSrcAlpha,
         kBlendOne,
         kBlendZero,
         {"glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA)"}},
        {kBlendOne, kBlendZero, kBlendOne, kBlendZero, {"glDisable(GL_BLEND)"}},
        {kBlendDstColor,
         kBlendZero,
         kBlendDstColor,
         kBlendZero,
         {"glBlendFunc(GL_DST_COLOR, GL_ZERO)", "glEnable(GL_BLEND)"}},
        // Colour factors opaque, alpha not: blending stays on (it already is).
        {kBlendOne, kBlendZero, kBlendOne, kBlendOne, {"glBlendFunc(GL_ONE, GL_ZERO)"}},
    };
    device->ApplyBlendState(device->MakeBlendState(GfxBlendStateDesc()), 0.0f); // colour mask, blending off
    for (const Case& c : cases)
    {
        GfxBlendStateDesc d;
        d.srcBlend = c.src;
        d.dstBlend = c.dst;
        d.srcBlendAlpha = c.srcA;
        d.dstBlendAlpha = c.dstA;
        Calls calls = Record([&] { device->ApplyBlendState(device->MakeBlendState(d), 0.0f); });
        EXPECT_EQ(calls, c.calls) << c.src << "," << c.dst << "," << c.srcA << "," << c.dstA;
    }
    EXPECT_EQ(console.Text(), "");
}

// Walks one state through several alpha references. With kFuncGreater, 0.005 leaves the alpha test
// off while 0.02 turns it on, so a reference close to zero counts as no test at all.
TEST_F(FakeDeviceTest, AlphaTestAndColorMask)
{
    GfxBlendStateDesc d;
    d.alphaTest = kFuncGreater;
    // Red and alpha only, which becomes glColorMask(1, 0, 0, 1).
    d.renderTargetWriteMask = kColorWriteR | kColorWriteA;
    const DeviceBlendStateGLES* s = device->MakeBlendState(d);
    EXPECT_EQ(Record([&] { device->ApplyBlendState(s, 0.005f); }),
              (Calls{"glColorMask(1, 0, 0, 1)", "glDisable(GL_BLEND)", "glDisable(GL_ALPHA_TEST)"}));
    // Same state object, new reference: the mask and blending are already known, so only the alpha
    // test calls follow. The reference must therefore be cached beside the state pointer.
    EXPECT_EQ(Record([&] { device->ApplyBlendState(s, 0.02f); }),
              (Calls{"glAlphaFunc(GL_GREATER, 0.02)", "glEnable(GL_ALPHA_TEST)"}));
    EXPECT_EQ(Record([&] { device->ApplyBlendState(s, 0.02f); }), Calls{});
    // A changed reference issues the enable again as well, although the test is already on.
    EXPECT_EQ(Record([&] { device->ApplyBlendState(s, 0.5f); }),
              (Calls{"glAlphaFunc(GL_GREATER, 0.5)", "glEnable(GL_ALPHA_TEST)"}));
    // A target without colour masks every channel.
    device->SetRenderTextureActive(true, false);
    GfxBlendStateDesc other = d;
    // With the function disabled, the reference of 0.5 passed below has no effect and the test is
    // switched off.
    other.alphaTest = kFuncDisabled;
    EXPECT_EQ(Record([&] { device->ApplyBlendState(device->MakeBlendState(other), 0.5f); }),
              (Calls{"glColorMask(0, 0, 0, 0)", "glDisable(GL_ALPHA_TEST)"}));
}

// --- Depth and raster

TEST_F(FakeDeviceTest, DepthAndRasterStatesIssueOnlyTheirChanges)
{
    // Nothing is known about depth yet, so the write mask is issued too. A disabled function turns
    // the depth test off and sends no glDepthFunc.
    EXPECT_EQ(Record(
                  [&] {
                      device->ApplyDepthState(device->MakeDepthState({true, kFuncDisabled}));
                  }),
              (Calls{"glDisable(GL_DEPTH_TEST)", "glDepthMask(1)"}));
    // The write flag is unchanged from the step before, so glDepthMask is missing from the list.
    EXPECT_EQ(Record(
                  [&] {
                      device->ApplyDepthState(device->MakeDepthState({true, kFuncGEqual}));
                  }),
              (Calls{"glDepthFunc(GL_GEQUAL)", "glEnable(GL_DEPTH_TEST)"}));
    // Only the write flag differs, so the function and the enable are left alone.
    EXPECT_EQ(Record(
                  [&] {
                      device->ApplyDepthState(device->MakeDepthState({false, kFuncGEqual}));
                  }),
              (Calls{"glDepthMask(0)"}));
    // On first use the polygon offset is issued even though it is zero, since its value in GL is
    // not yet known.
    EXPECT_EQ(Record(
                  [&] {
                      device->ApplyRasterState(device->MakeRasterState({kCullBack, 0, 0.0f}));
                  }),
              (Calls{"glCullFace(GL_BACK)", "glEnable(GL_CULL_FACE)", "glPolygonOffset(0, 0)",
                     "glDisable(GL_POLYGON_OFFSET_FILL)"}));
    // Culling off sends no glCullFace. Units of -1 with a factor of 0 are enough to enable the
    // fill offset: either value being non-zero counts.
    EXPECT_EQ(
        Record(
            [&] {
                device->ApplyRasterState(device->MakeRasterState({kCullOff, -1, 0.0f}));
            }),
        (Calls{"glDisable(GL_CULL_FACE)", "glPolygonOffset(0, -1)", "glEnable(GL_POLYGON_OFFSET_FILL)"}));
}

// The front face depends on two flags, the backface flag and the inverted projection. One of them
// set gives GL_CCW; none or both give GL_CW, because two flips cancel out. The four steps cover
// the four combinations.
TEST_F(FakeDeviceTest, WindingFlagsChooseTheFrontFace)
{
    EXPECT_EQ(Record([&] { device->SetNormalizationAndBackface(0, true); }),
              (Calls{"glDisable(GL_NORMALIZE)", "glDisable(GL_RESCALE_NORMAL)", "glFrontFace(GL_CCW)"}));
    // Changing the projection flag must work out the winding again from the remembered backface
    // flag, without touching the normalization state.
    EXPECT_EQ(Record([&] { device->SetInvertProjectionMatrix(true); }), (Calls{"glFrontFace(GL_CW)"}));
    EXPECT_TRUE(device->GetInvertProjectionMatrix());
    EXPECT_EQ(Record([&] { device->SetNormalizationAndBackface(1, false); }),
              (Calls{"glEnable(GL_NORMALIZE)", "glDisable(GL_RESCALE_NORMAL)", "glFrontFace(GL_CCW)"}));
    // Both flags are clear again, which returns to the GL_CW that creation set.
    EXPECT_EQ(Record([&] { device->SetInvertProjectionMatrix(false); }), (Calls{"glFrontFace(GL_CW)"}));
}

// --- Clear

TEST_F(FakeDeviceTest, ClearCases)
{
    // All components are exact in binary, so they print without rounding noise.
    const float color[4] = {0.25f, 0.5f, 0.75f, 1};
    // glClear obeys the write masks, so depth writes are turned on first; otherwise a clear after
    // a state with writes off would do nothing.
    EXPECT_EQ(Record([&] { device->Clear(kGfxClearDepth, color, 1.0f, 0); }),
              (Calls{"glDepthMask(1)", "glClearDepthf(1)", "glClear(GL_DEPTH_BUFFER_BIT)"}));
    EXPECT_EQ(Record([&] { device->Clear(kGfxClearColor | kGfxClearStencil, color, 1.0f, 3); }),
              (Calls{"glColorMask(1, 1, 1, 1)", "glClearColor(0.25, 0.5, 0.75, 1)", "glClearStencil(3)",
                     "glClear(GL_COLOR_BUFFER_BIT|GL_STENCIL_BUFFER_BIT)"}));
    // The colour mask is now known to be full: not issued again.
    EXPECT_EQ(Record([&] { device->Clear(kGfxClearColor, color, 1.0f, 0); }),
              (Calls{"glClearColor(0.25, 0.5, 0.75, 1)", "glClear(GL_COLOR_BUFFER_BIT)"}));
    // A depth-only target has no colour to clear.
    device->SetRenderTextureActive(true, false);
    // kGfxClearAll includes colour, but the target has none: the colour bit, the clear colour and
    // the colour mask all drop out, while depth and stencil are still cleared.
    EXPECT_EQ(Record([&] { device->Clear(kGfxClearAll, color, 0.5f, 0); }),
              (Calls{"glDepthMask(1)", "glClearDepthf(0.5)", "glClearStencil(0)",
                     "glClear(GL_DEPTH_BUFFER_BIT|GL_STENCIL_BUFFER_BIT)"}));
}

// Clear changes the depth and colour masks behind the state objects. If the cache still held the
// old pointer, applying the same object again would be skipped and the mask would stay fully open.
TEST_F(FakeDeviceTest, ClearingForgetsTheStatesWhoseMasksItChanged)
{
    const DeviceDepthStateGLES* noWrite = device->MakeDepthState({false, kFuncLEqual});
    device->ApplyDepthState(noWrite);
    // A null colour is accepted for a depth clear; further down it is accepted for a colour clear
    // as well.
    device->Clear(kGfxClearDepth, nullptr, 1.0f, 0);
    // Clearing turned depth writes on; the same state object must turn them off again.
    EXPECT_EQ(Record([&] { device->ApplyDepthState(noWrite); }), (Calls{"glDepthMask(0)"}));

    GfxBlendStateDesc d;
    d.renderTargetWriteMask = kColorWriteR;
    const DeviceBlendStateGLES* redOnly = device->MakeBlendState(d);
    device->ApplyBlendState(redOnly, 0.0f);
    device->Clear(kGfxClearColor, nullptr, 1.0f, 0);
    // Only the mask comes back: blending and the alpha test were not touched by the clear.
    EXPECT_EQ(Record([&] { device->ApplyBlendState(redOnly, 0.0f); }), (Calls{"glColorMask(1, 0, 0, 0)"}));
}

// Unlike the cached states, a repeated viewport must reach GL both times. The getters then fill
// the caller's four ints with x, y, width and height as last set.
TEST_F(FakeDeviceTest, ViewportAndScissorAreAlwaysIssuedAndRemembered)
{
    EXPECT_EQ(Record(
                  [&]
                  {
                      device->SetViewport(1, 2, 30, 40);
                      device->SetViewport(1, 2, 30, 40);
                      device->SetScissorRect(5, 6, 7, 8);
                  }),
              (Calls{"glViewport(1, 2, 30, 40)", "glViewport(1, 2, 30, 40)", "glScissor(5, 6, 7, 8)"}));
    int v[4], s[4];
    device->GetViewport(v);
    device->GetScissorRect(s);
    EXPECT_EQ(std::vector<int>(v, v + 4), (std::vector<int>{1, 2, 30, 40}));
    EXPECT_EQ(std::vector<int>(s, s + 4), (std::vector<int>{5, 6, 7, 8}));
}

// --- Fog, lighting, material, lights

TEST_F(FakeDeviceTest, FogOnOffAndPartialChanges)
{
    // A copy, so that a single field can be changed between steps.
    GfxFogParams f = LinearFog();
    EXPECT_EQ(
        Record([&] { device->ApplyFog(f); }),
        (Calls{"glFogx(GL_FOG_MODE, GL_LINEAR)", "glEnable(GL_FOG)", "glFogf(GL_FOG_START, 1)",
               "glFogf(GL_FOG_END, 50)", "glFogf(GL_FOG_DENSITY, 0.1)", "glFogfv(GL_FOG_COLOR, 0.5,0,0,0)"}));
    // One changed field gives one call; mode, start, density and colour are recognised as
    // unchanged.
    f.end = 60;
    EXPECT_EQ(Record([&] { device->ApplyFog(f); }), (Calls{"glFogf(GL_FOG_END, 60)"}));
    // Switching off also sets the density to 0, so the cached density no longer matches and must
    // be sent again when fog returns.
    EXPECT_EQ(Record([&] { device->SwitchFogOff(); }),
              (Calls{"glFogf(GL_FOG_DENSITY, 0)", "glDisable(GL_FOG)"}));
    EXPECT_EQ(Record([&] { device->SwitchFogOff(); }), Calls{});
    // Back on: mode and density are issued again, the rest is still known.
    EXPECT_EQ(Record([&] { device->ApplyFog(f); }),
              (Calls{"glFogx(GL_FOG_MODE, GL_LINEAR)", "glEnable(GL_FOG)", "glFogf(GL_FOG_DENSITY, 0.1)"}));
}

// Only the ambient and diffuse mode is supported. Another mode is reported, yet colour material is
// still enabled.
TEST_F(FakeDeviceTest, ColorMaterialModes)
{
    EXPECT_EQ(Record([&] { device->ApplyLighting(true, true, kColorMatAmbientAndDiffuse); }),
              (Calls{"glEnable(GL_LIGHTING)", "glEnable(GL_COLOR_MATERIAL)"}));
    EXPECT_EQ(console.Text(), "");
    // Lighting is already on, so only the colour material call appears; going from true to false
    // in the second argument sends nothing.
    EXPECT_EQ(Record([&] { device->ApplyLighting(true, false, kColorMatEmission); }),
              (Calls{"glEnable(GL_COLOR_MATERIAL)"}));
    EXPECT_TRUE(console.Contains(
        "Unsupported color material mode (only AmbientAndDiffuse is supported by OpenGLES)!"));
    EXPECT_EQ(Record([&] { device->ApplyLighting(false, false, kColorMatDisabled); }),
              (Calls{"glDisable(GL_LIGHTING)", "glDisable(GL_COLOR_MATERIAL)"}));
}

// While colour material is on, GL overwrites the tracked material colours with the current vertex
// colour, so a cached value says nothing about what GL holds. Those colours must be sent on every
// call, while the others can still be skipped.
TEST_F(FakeDeviceTest, MaterialColoursThatFollowVertexColoursAreIssuedEveryTime)
{
    const float amb[4] = {0.1f, 0.1f, 0.1f, 1}, dif[4] = {0.8f, 0.8f, 0.8f, 1};
    const float specular[4] = {1, 1, 1, 1}, emi[4] = {0, 0, 0, 1};
    device->ApplyLighting(true, false, kColorMatAmbientAndDiffuse);
    Calls first = Record([&] { device->ApplyMaterial(amb, dif, specular, emi, 2.0f); });
    // A shininess of 2 arrives as 128, the largest value GL accepts for GL_SHININESS.
    EXPECT_EQ(first, (Calls{"glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, 0.1,0.1,0.1,1)",
                            "glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, 0.8,0.8,0.8,1)",
                            "glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, 1,1,1,1)",
                            "glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, 0,0,0,1)",
                            "glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 128)"}));
    // Specular, emission and shininess are skipped this time; ambient and diffuse follow the
    // vertex colour and are sent again.
    EXPECT_EQ(Record([&] { device->ApplyMaterial(amb, dif, specular, emi, 2.0f); }),
              (Calls{"glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, 0.1,0.1,0.1,1)",
                     "glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, 0.8,0.8,0.8,1)"}));
    device->ApplyLighting(true, false, kColorMatEmission);
    // Makes the new shininess known first, so that the recorded call below shows only what the
    // emission mode forces.
    device->ApplyMaterial(amb, dif, specular, emi, 0.5f);
    EXPECT_EQ(Record([&] { device->ApplyMaterial(amb, dif, specular, emi, 0.5f); }),
              (Calls{"glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, 0,0,0,1)"}));
}

// Covers a spot light, a directional light, switching lights off and the index limit, on one
// device whose light state carries over from step to step.
TEST_F(FakeDeviceTest, LightsSetEnableAndDisable)
{
    GfxVertexLight spot;
    spot.position[0] = 1;
    spot.position[1] = 2;
    spot.position[2] = 3;
    // A w of 1 makes the light positional; GL treats a w of 0 as a direction, as with the second
    // light below.
    spot.position[3] = 1;
    // The angle is the full cone while GL's cutoff is measured from the axis, so 60 becomes a
    // GL_SPOT_CUTOFF of 30.
    spot.spotAngle = 60;
    spot.quadAtten = 0.25f;
    EXPECT_EQ(
        Record([&] { device->SetLight(1, spot); }),
        (Calls{"glLightfv(GL_LIGHT1, GL_POSITION, 1,2,3,1)",
               "glLightfv(GL_LIGHT1, GL_SPOT_DIRECTION, 0,0,-1)", "glLightfv(GL_LIGHT1, GL_DIFFUSE, 1,1,1,1)",
               "glLightfv(GL_LIGHT1, GL_SPECULAR, 1,1,1,1)", "glLightfv(GL_LIGHT1, GL_AMBIENT, 0,0,0,0)",
               "glLightf(GL_LIGHT1, GL_CONSTANT_ATTENUATION, 1)",
               "glLightf(GL_LIGHT1, GL_QUADRATIC_ATTENUATION, 0.25)",
               "glLightf(GL_LIGHT1, GL_SPOT_CUTOFF, 30)", "glLightf(GL_LIGHT1, GL_SPOT_EXPONENT, 12)"}));
    // The direction is negated, since GL wants the vector towards the light. Negating 0 gives -0,
    // which the recorded text keeps. A cutoff of 180 is GL's value for a light without a cone, so
    // no spot direction or exponent is sent.
    GfxVertexLight dir; // direction (0, 0, 1): the light shines from -z
    EXPECT_EQ(
        Record([&] { device->SetLight(0, dir); }),
        (Calls{"glLightfv(GL_LIGHT0, GL_POSITION, -0,-0,-1,0)", "glLightfv(GL_LIGHT0, GL_DIFFUSE, 1,1,1,1)",
               "glLightfv(GL_LIGHT0, GL_SPECULAR, 1,1,1,1)", "glLightfv(GL_LIGHT0, GL_AMBIENT, 0,0,0,0)",
               "glLightf(GL_LIGHT0, GL_CONSTANT_ATTENUATION, 1)",
               "glLightf(GL_LIGHT0, GL_QUADRATIC_ATTENUATION, 0)",
               "glLightf(GL_LIGHT0, GL_SPOT_CUTOFF, 180)"}));

    // After invalidation every light up to the limit counts as possibly on.
    Calls off = Record([&] { device->DisableLights(0); });
    // Eight lights with two calls each, a black diffuse colour and then the disable. Entry 15 is
    // therefore the disable of light 7.
    EXPECT_EQ(off.size(), 16u);
    EXPECT_EQ(off[0], "glLightfv(GL_LIGHT0, GL_DIFFUSE, 0,0,0,0)");
    EXPECT_EQ(off[15], "glDisable(GL_LIGHT7)");
    device->EnableLight(2);
    // All lights are known to be off by now except light 2, so it alone gets calls.
    EXPECT_EQ(Record([&] { device->DisableLights(0); }),
              (Calls{"glLightfv(GL_LIGHT2, GL_DIFFUSE, 0,0,0,0)", "glDisable(GL_LIGHT2)"}));

    // The slot is returned by reference, so the test can plant an ID there; enabling the light
    // must reset it to 0.
    device->GetAppliedLightSlot(4).instanceID = 77;
    device->EnableLight(4);
    EXPECT_EQ(device->GetAppliedLightSlot(4).instanceID, 0);

    console.Clear();
    // Valid indices run from 0 to 7, so 8 is the first one refused: no call is made and an error
    // is printed.
    EXPECT_EQ(Record([&] { device->SetLight(8, dir); }), Calls{});
    EXPECT_TRUE(console.Contains("out of range"));
}

// The argument is the first light to switch off. With a limit of 3 that leaves lights 1 and 2, at
// two calls each, so 4. The limit is changed after the device was made, so it has to be read at
// the time of the call.
TEST_F(FakeDeviceTest, DisableLightsStopsAtTheLightLimit)
{
    gGraphicsCaps.lightLimit = 3;
    EXPECT_EQ(Record([&] { device->DisableLights(1); }).size(), 4u);
}

// --- Matrices

TEST_F(FakeDeviceTest, ViewAndWorldMatricesLoadTheirProduct)
{
    // Matrices are column-major: the translation sits in elements 12 to 14.
    float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1}; // translate x by 10
    float world[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 5, 0, 1}; // scale 2, translate y by 5
    EXPECT_EQ(Record([&] { device->SetViewMatrix(view); }),
              (Calls{"glMatrixMode(GL_MODELVIEW)", "glLoadMatrixf(1,0,0,0,0,1,0,0,0,0,1,0,10,0,0,1)"}));
    // GL gets view times world: the scale of 2 stays, and the translation is 10 from the view plus
    // 5 in y from the world. No glMatrixMode is needed because the modelview matrix is still
    // selected.
    EXPECT_EQ(Record([&] { device->SetWorldMatrix(world); }),
              (Calls{"glLoadMatrixf(2,0,0,0,0,2,0,0,0,0,2,0,10,5,0,1)"}));
    // The getter returns the world matrix alone, not the product that was loaded.
    EXPECT_EQ(device->GetWorldMatrix()[13], 5.0f);
    // The world matrix held a scale of 2, so reading 1 afterwards shows it was reset to identity.
    device->SetViewMatrix(kIdentity);
    EXPECT_EQ(device->GetWorldMatrix()[0], 1.0f) << "a new view resets the world matrix";
}

struct OrientationCase
{
    // What the orientation source returns: 2, 3 and 4 rotate by 180, -90 and 90 degrees, while 0
    // and 1 leave the projection as it is.
    int orientation;
    bool renderTexture;
    Calls calls;
};

// At namespace scope because TestOrientation is a plain function without arguments and has no
// other way to see the current case.
int gOrientation = 1;
int TestOrientation()
{
    return gOrientation;
}

// For a rotated screen the rotation is loaded first and the projection multiplied onto it, so the
// turn applies to the already projected image. Every case ends by selecting the modelview matrix
// again, which later view and world loads rely on.
TEST_F(FakeDeviceTest, ProjectionIsPreRotatedForTheScreenOrientation)
{
    const float p[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, -1, -1, 0, 0, -0.5f, 0};
    // The tail of the printed matrix with its closing bracket; the expected strings add the
    // function name and the opening bracket in front.
    const std::string m = "0,0,-1,-1,0,0,-0.5,0)";
    const std::string pm = "2,0,0,0,0,3,0,0," + m;
    const OrientationCase cases[] = {
        {1, false, {"glMatrixMode(GL_PROJECTION)", "glLoadMatrixf(" + pm, "glMatrixMode(GL_MODELVIEW)"}},
        {2,
         false,
         {"glMatrixMode(GL_PROJECTION)", "glLoadIdentity()", "glRotatef(180, 0, 0, 1)", "glMultMatrixf(" + pm,
          "glMatrixMode(GL_MODELVIEW)"}},
        {3,
         false,
         {"glMatrixMode(GL_PROJECTION)", "glLoadIdentity()", "glRotatef(-90, 0, 0, 1)", "glMultMatrixf(" + pm,
          "glMatrixMode(GL_MODELVIEW)"}},
        {4,
         false,
         {"glMatrixMode(GL_PROJECTION)", "glLoadIdentity()", "glRotatef(90, 0, 0, 1)", "glMultMatrixf(" + pm,
          "glMatrixMode(GL_MODELVIEW)"}},
        {0, false, {"glMatrixMode(GL_PROJECTION)", "glLoadMatrixf(" + pm, "glMatrixMode(GL_MODELVIEW)"}},
        // Render textures are drawn unrotated whatever the orientation.
        {3, true, {"glMatrixMode(GL_PROJECTION)", "glLoadMatrixf(" + pm, "glMatrixMode(GL_MODELVIEW)"}},
        {4, true, {"glMatrixMode(GL_PROJECTION)", "glLoadMatrixf(" + pm, "glMatrixMode(GL_MODELVIEW)"}},
    };
    // Set once, before the loop. The value changes for each case afterwards, so the device has to
    // ask the source again rather than keep the first answer.
    device->SetOrientationSource(&TestOrientation);
    for (const OrientationCase& c : cases)
    {
        gOrientation = c.orientation;
        device->SetRenderTextureActive(c.renderTexture, true);
        EXPECT_EQ(Record([&] { device->SetProjectionMatrix(p); }), c.calls) << c.orientation;
        // Callers must get back the matrix they passed in, without the rotation, or setting it
        // again would rotate twice.
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(device->GetProjectionMatrix()[i], p[i]) << "stored unrotated";
    }
}

// --- Read-back, texture names, error checks

TEST_F(FakeDeviceTest, ReadPixelsReportsFailures)
{
    // Two by two pixels at four bytes each.
    std::vector<uint8_t> buffer(16, 0);
    gl.readValue[0] = 9;
    EXPECT_TRUE(device->ReadPixels(0, 0, 2, 2, buffer.data()));
    // Byte 12 is the first byte of the fourth pixel, so the read filled the buffer up to its last
    // pixel.
    EXPECT_EQ(buffer[12], 9);
    EXPECT_EQ(console.Text(), "");

    // A width of zero is refused before anything is read.
    EXPECT_FALSE(device->ReadPixels(0, 0, 0, 2, buffer.data()));
    EXPECT_TRUE(console.Contains("ReadPixels: invalid request"));
    console.Clear();
    EXPECT_FALSE(device->ReadPixels(0, 0, 2, 2, nullptr));
    EXPECT_TRUE(console.Contains("no buffer"));

    console.Clear();
    gl.framebufferStatus = GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT_OES;
    Calls none = Record([&] { EXPECT_FALSE(device->ReadPixels(0, 0, 2, 2, buffer.data())); });
    EXPECT_TRUE(none.empty()) << "nothing is read from an incomplete framebuffer";
    // 0x8cd6 is GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT_OES, the status set above, in hex.
    EXPECT_TRUE(console.Contains("ReadPixels: framebuffer incomplete (0x8cd6)"));

    console.Clear();
    gl.framebufferStatus = GL_FRAMEBUFFER_COMPLETE_OES;
    // glGetError reports errors from any earlier call, so the device has to drain them before
    // reading, or a good read would be blamed.
    gl.pendingErrors = {GL_INVALID_ENUM}; // left by an earlier call: not the read's fault
    EXPECT_TRUE(device->ReadPixels(0, 0, 2, 2, buffer.data()));
    gl.pendingErrors.clear();
    // An error raised by the read itself: the fake answers the drain with
    // nothing, then the check after the read with the error.
    struct ErrorAfterRead
    {
        // Static and with GL's calling convention so that it fits the table entry. It cannot
        // capture anything, so it reaches the fake through Current().
        static void GL_APIENTRY Read(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)
        {
            RecordingGLES::Current()->pendingErrors.push_back(GL_INVALID_OPERATION);
        }
    };
    // A copy with one entry replaced; the fixture's device keeps the normal read function.
    GLESFunctions table = gl.Table();
    table.ReadPixels = &ErrorAfterRead::Read;
    std::unique_ptr<GfxDeviceGLES> other(new GfxDeviceGLES(table));
    console.Clear();
    EXPECT_FALSE(other->ReadPixels(0, 0, 2, 2, buffer.data()));
    EXPECT_TRUE(console.Contains("ReadPixels failed (GL error 0x0502)"));
}

// CreateTextureID is static and needs no device. Earlier tests in the same process may already
// have taken names, so only the lower bound and the step of one can be checked.
TEST(GfxDeviceGLESTextureNames, NamesStartAtOneAndCountUp)
{
    // The names are process-wide (1 is the first of the process); 0 is GL's
    // "no texture" and is never handed out.
    const int first = GfxDeviceGLES::CreateTextureID();
    EXPECT_GE(first, 1);
    EXPECT_EQ(GfxDeviceGLES::CreateTextureID(), first + 1);
}

TEST_F(FakeDeviceTest, GLErrorChecksReportTheOperation)
{
    device->SetGLErrorChecks(true);
    // Two errors at once: GL hands them out one at a time, so the check has to keep asking until
    // none is left.
    gl.pendingErrors = {GL_INVALID_ENUM, GL_OUT_OF_MEMORY};
    device->Clear(kGfxClearDepth, nullptr, 1.0f, 0);
    EXPECT_TRUE(console.Contains("OpenGLES error 0x0500 after Clear"));
    EXPECT_TRUE(console.Contains("OpenGLES error 0x0505 after Clear"));
    console.Clear();
    // The first check emptied the queue, so a second clear has nothing to report.
    device->Clear(kGfxClearDepth, nullptr, 1.0f, 0);
    EXPECT_EQ(console.Text(), "");
    device->SetGLErrorChecks(false);
    // An error is really waiting this time, so the silence below comes from the checks being off.
    gl.pendingErrors = {GL_INVALID_ENUM};
    device->Clear(kGfxClearDepth, nullptr, 1.0f, 0);
    EXPECT_EQ(console.Text(), "") << "no checks when they are off";
}

TEST_F(FakeDeviceTest, TexEnvScaleOffsetListStartsEmpty)
{
    // The list has no entries in use, so nothing can change (and nothing breaks).
    device->SetTexEnvScaleOffsetByID(3, 1, 2, 3, 4);
    // A negative ID must be ignored just like one past the end of the list.
    device->SetTexEnvScaleOffsetByID(-1, 1, 2, 3, 4);
    // The whole log can be compared, since SetUp cleared it after creation.
    EXPECT_EQ(gl.calls, Calls{});
}
} // namespace
