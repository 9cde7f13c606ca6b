/*
 * Checks the device's texture units, combiners, sampler settings and texture matrices by comparing
 * the GL calls they issue, as text and in order. A test builds stages, turns them into a combiner
 * set with a fake property sheet, applies the set inside Record and compares the list. The device
 * keeps caches of what it last sent, so setup calls made outside Record matter: they decide which
 * calls are left to be issued. Sets made by BuildCombinerSet are handed back through
 * DeleteCombinerSet.
 */
#include "FakeDeviceFixture.h"

namespace
{
// A property sheet where property n names texture n + 100 of the given dimension.
class FakeSheet : public GfxTexEnvSource
{
public:
    int dimension = kTexDim2D;
    // None of the stages here is given the property name -2, so no texture counts as a light
    // texture until a test changes this.
    int lightProperty = -2;
    // The property name is ignored: changing the one field changes the dimension of every texture
    // in the sheet.
    int GetTextureDimension(int) const override { return dimension; }
    bool IsLightTextureProperty(int name) const override { return name == lightProperty; }
    void ApplyTextureStage(GfxDeviceGLES& device, int unit, const GfxTextureStage& stage) override
    {
        // The offset makes the texture name differ from the property name, so property 0 must show
        // up as a bind of 100. The bind is 2D even when the reported dimension is not.
        device.SetTexture(unit, stage.texturePropertyName + 100, kTexDim2D);
    }
    void GetConstantColor(const GfxTextureStage& stage, float out[4]) const override
    {
        for (int i = 0; i < 4; ++i)
            out[i] = stage.constantColor[i];
    }
};

// Arguments shared by the cases below. They use colour operands, and the same words are also put
// into alpha combiners to check that the operand is translated to its alpha form.
const uint32_t kTexColor = CombinerArg(kCombSrcTexture, kCombOperandSrcColor);
const uint32_t kPrimaryColor = CombinerArg(kCombSrcPrimaryColor, kCombOperandSrcColor);
const uint32_t kPreviousColor = CombinerArg(kCombSrcPrevious, kCombOperandSrcColor);
const uint32_t kConstantInvAlpha = CombinerArg(kCombSrcConstant, kCombOperandOneMinusSrcAlpha);

// Builds the exact text the recorder gives for an integer setting, so spacing and names have to
// match it to the letter.
std::string Env(const char* pname, const char* value)
{
    return std::string("glTexEnvi(GL_TEXTURE_ENV, ") + pname + ", " + value + ")";
}
std::string Scale(const char* pname, const char* value)
{
    // Scales are sent through the float call, hence the different function name in the text.
    return std::string("glTexEnvf(GL_TEXTURE_ENV, ") + pname + ", " + value + ")";
}

struct CombinerCase
{
    const char* name;
    uint32_t color;
    uint32_t alpha;
    Calls calls; // after glActiveTexture and the bind
};

// Joins the device fixture with a parameter, so each table row runs as its own test on its own
// fixture object and no row inherits cached state from another.
class CombinerWords : public FakeDeviceTest, public ::testing::WithParamInterface<CombinerCase>
{
};

// The test library finds this by argument type and prints the case name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const CombinerCase& c, std::ostream* os)
{
    *os << c.name;
}

TEST_P(CombinerWords, BecomeTextureEnvironmentCalls)
{
    const CombinerCase& c = GetParam();
    FakeSheet sheet;
    GfxTextureStage stage;
    stage.texturePropertyName = 0;
    stage.colorCombiner = c.color;
    stage.alphaCombiner = c.alpha;
    // Built outside Record, so the list below holds just the calls made by applying the set.
    CombinerSetGLES* set = device->BuildCombinerSet(1, &stage, &sheet);
    // The test stops here on a null set, since the next lines apply it.
    ASSERT_NE(set, nullptr);
    Calls calls = Record([&] { device->SetTextureCombiners(set, &sheet); });
    Calls expected = {"glActiveTexture(GL_TEXTURE0)", "glEnable(GL_TEXTURE_2D)",
                      "glBindTexture(GL_TEXTURE_2D, 100)"};
    expected.insert(expected.end(), c.calls.begin(), c.calls.end());
    // Unit 1 is known to be off already and unit 0 stays selected: nothing more.
    EXPECT_EQ(calls, expected);
    // The same words again reach GL no more (outside the render loop the set is re-run).
    device->ResetTextureCombinerCache();
    // The reset makes the device go through the set again, yet texture, colour word and alpha word
    // are unchanged, so their own caches hold back every call.
    Calls again = Record([&] { device->SetTextureCombiners(set, &sheet); });
    EXPECT_EQ(again, Calls{}) << ::testing::PrintToString(again);
    // The pointer is taken by reference and cleared, as the next check shows.
    device->DeleteCombinerSet(set);
    EXPECT_EQ(set, nullptr);
}

// Expected calls run in a fixed order: mode, then for colour the function, each argument's source
// and operand, and the scale, then the same for alpha. In alpha calls a colour operand turns into
// its alpha form, so GL_SRC_COLOR becomes GL_SRC_ALPHA and the one-minus form follows suit.
// Two-argument functions send two arguments even for GL_REPLACE; interpolation sends a third. In
// the scale case both 0 and 3 come out as 1, while 2 and 4 elsewhere pass through.
const CombinerCase kCombinerCases[] = {
    {"modulate texture by vertex colour",
     MakeCombiner(kCombModulate, kTexColor, kPrimaryColor, 1),
     MakeCombiner(kCombReplace, kTexColor, kTexColor, 1),
     {Env("GL_TEXTURE_ENV_MODE", "GL_COMBINE"), Env("GL_COMBINE_RGB", "GL_MODULATE"),
      Env("GL_SRC0_RGB", "GL_TEXTURE"), Env("GL_OPERAND0_RGB", "GL_SRC_COLOR"),
      Env("GL_SRC1_RGB", "GL_PRIMARY_COLOR"), Env("GL_OPERAND1_RGB", "GL_SRC_COLOR"),
      Scale("GL_RGB_SCALE", "1"), Env("GL_COMBINE_ALPHA", "GL_REPLACE"), Env("GL_SRC0_ALPHA", "GL_TEXTURE"),
      Env("GL_OPERAND0_ALPHA", "GL_SRC_ALPHA"), Env("GL_SRC1_ALPHA", "GL_TEXTURE"),
      Env("GL_OPERAND1_ALPHA", "GL_SRC_ALPHA"), Scale("GL_ALPHA_SCALE", "1")}},
    {"add signed doubled, one-minus operands in the alpha form",
     MakeCombiner(kCombAddSigned, kPreviousColor, kConstantInvAlpha, 2),
     MakeCombiner(kCombSubtract, CombinerArg(kCombSrcTexture, kCombOperandOneMinusSrcColor), kPreviousColor,
                  4),
     {Env("GL_TEXTURE_ENV_MODE", "GL_COMBINE"), Env("GL_COMBINE_RGB", "GL_ADD_SIGNED"),
      Env("GL_SRC0_RGB", "GL_PREVIOUS"), Env("GL_OPERAND0_RGB", "GL_SRC_COLOR"),
      Env("GL_SRC1_RGB", "GL_CONSTANT"), Env("GL_OPERAND1_RGB", "GL_ONE_MINUS_SRC_ALPHA"),
      Scale("GL_RGB_SCALE", "2"), Env("GL_COMBINE_ALPHA", "GL_SUBTRACT"), Env("GL_SRC0_ALPHA", "GL_TEXTURE"),
      Env("GL_OPERAND0_ALPHA", "GL_ONE_MINUS_SRC_ALPHA"), Env("GL_SRC1_ALPHA", "GL_PREVIOUS"),
      Env("GL_OPERAND1_ALPHA", "GL_SRC_ALPHA"), Scale("GL_ALPHA_SCALE", "4")}},
    {"interpolate by one minus the texture alpha",
     MakeLerpCombiner(kPreviousColor, kTexColor, kCombSrcTexture, true, 1),
     MakeLerpCombiner(kPreviousColor, kTexColor, kCombSrcPrimaryColor, false, 1),
     {Env("GL_TEXTURE_ENV_MODE", "GL_COMBINE"), Env("GL_COMBINE_RGB", "GL_INTERPOLATE"),
      Env("GL_SRC0_RGB", "GL_PREVIOUS"), Env("GL_OPERAND0_RGB", "GL_SRC_COLOR"),
      Env("GL_SRC1_RGB", "GL_TEXTURE"), Env("GL_OPERAND1_RGB", "GL_SRC_COLOR"),
      Env("GL_SRC2_RGB", "GL_TEXTURE"), Env("GL_OPERAND2_RGB", "GL_ONE_MINUS_SRC_ALPHA"),
      Scale("GL_RGB_SCALE", "1"), Env("GL_COMBINE_ALPHA", "GL_INTERPOLATE"),
      Env("GL_SRC0_ALPHA", "GL_PREVIOUS"), Env("GL_OPERAND0_ALPHA", "GL_SRC_ALPHA"),
      Env("GL_SRC1_ALPHA", "GL_TEXTURE"), Env("GL_OPERAND1_ALPHA", "GL_SRC_ALPHA"),
      Env("GL_SRC2_ALPHA", "GL_PRIMARY_COLOR"), Env("GL_OPERAND2_ALPHA", "GL_SRC_ALPHA"),
      Scale("GL_ALPHA_SCALE", "1")}},
    {"argument 2 operand ignores bit 2",
     MakeCombiner(kCombinerInterpolateBit | 0x04 | kCombSrcConstant, kTexColor, kPreviousColor, 1),
     MakeCombiner(kCombReplace, kTexColor, kTexColor, 1),
     {Env("GL_TEXTURE_ENV_MODE", "GL_COMBINE"), Env("GL_COMBINE_RGB", "GL_INTERPOLATE"),
      Env("GL_SRC0_RGB", "GL_TEXTURE"), Env("GL_OPERAND0_RGB", "GL_SRC_COLOR"),
      Env("GL_SRC1_RGB", "GL_PREVIOUS"), Env("GL_OPERAND1_RGB", "GL_SRC_COLOR"),
      Env("GL_SRC2_RGB", "GL_CONSTANT"), Env("GL_OPERAND2_RGB", "GL_SRC_ALPHA"), Scale("GL_RGB_SCALE", "1"),
      Env("GL_COMBINE_ALPHA", "GL_REPLACE"), Env("GL_SRC0_ALPHA", "GL_TEXTURE"),
      Env("GL_OPERAND0_ALPHA", "GL_SRC_ALPHA"), Env("GL_SRC1_ALPHA", "GL_TEXTURE"),
      Env("GL_OPERAND1_ALPHA", "GL_SRC_ALPHA"), Scale("GL_ALPHA_SCALE", "1")}},
    {"dot product leaves the alpha set-up alone",
     MakeCombiner(kCombDot3RGBA, kTexColor, kPrimaryColor, 4),
     MakeCombiner(kCombModulate, kTexColor, kPrimaryColor, 1),
     {Env("GL_TEXTURE_ENV_MODE", "GL_COMBINE"), Env("GL_COMBINE_RGB", "GL_DOT3_RGBA"),
      Env("GL_SRC0_RGB", "GL_TEXTURE"), Env("GL_OPERAND0_RGB", "GL_SRC_COLOR"),
      Env("GL_SRC1_RGB", "GL_PRIMARY_COLOR"), Env("GL_OPERAND1_RGB", "GL_SRC_COLOR"),
      Scale("GL_RGB_SCALE", "4")}},
    {"an unset scale is taken as 1",
     MakeCombiner(kCombAdd, kTexColor, kPreviousColor, 0),
     MakeCombiner(kCombAdd, kTexColor, kPreviousColor, 3),
     {Env("GL_TEXTURE_ENV_MODE", "GL_COMBINE"), Env("GL_COMBINE_RGB", "GL_ADD"),
      Env("GL_SRC0_RGB", "GL_TEXTURE"), Env("GL_OPERAND0_RGB", "GL_SRC_COLOR"),
      Env("GL_SRC1_RGB", "GL_PREVIOUS"), Env("GL_OPERAND1_RGB", "GL_SRC_COLOR"), Scale("GL_RGB_SCALE", "1"),
      Env("GL_COMBINE_ALPHA", "GL_ADD"), Env("GL_SRC0_ALPHA", "GL_TEXTURE"),
      Env("GL_OPERAND0_ALPHA", "GL_SRC_ALPHA"), Env("GL_SRC1_ALPHA", "GL_PREVIOUS"),
      Env("GL_OPERAND1_ALPHA", "GL_SRC_ALPHA"), Scale("GL_ALPHA_SCALE", "1")}},
};

INSTANTIATE_TEST_SUITE_P(Table, CombinerWords, ::testing::ValuesIn(kCombinerCases),
                         [](const ::testing::TestParamInfo<CombinerCase>& info)
                         {
                             // Test names may hold just letters, digits and underscores, so
                             // "one-minus" becomes "one_minus". Case names must still differ after
                             // this change, because duplicate test names are rejected.
                             std::string n;
                             for (const char* p = info.param.name; *p; ++p)
                                 n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return n;
                         });

TEST_F(FakeDeviceTest, DotProductCachesTheAlphaWordWithoutApplyingIt)
{
    FakeSheet sheet;
    GfxTextureStage stage;
    stage.texturePropertyName = 0;
    stage.colorCombiner = MakeCombiner(kCombDot3RGBA, kTexColor, kPrimaryColor, 1);
    stage.alphaCombiner = MakeCombiner(kCombModulate, kTexColor, kPrimaryColor, 1);
    CombinerSetGLES* dot = device->BuildCombinerSet(1, &stage, &sheet);
    // Applied without recording, to fill the colour and alpha caches before the second set is
    // measured.
    device->SetTextureCombiners(dot, &sheet);
    // Switching to a plain colour word with the same alpha word: the alpha
    // cache already holds it, so only the colour set-up is issued.
    GfxTextureStage plain = stage;
    plain.colorCombiner = MakeCombiner(kCombModulate, kTexColor, kPrimaryColor, 1);
    CombinerSetGLES* modulate = device->BuildCombinerSet(1, &plain, &sheet);
    Calls calls = Record([&] { device->SetTextureCombiners(modulate, &sheet); });
    // Both arguments use colour operands, so the text ALPHA could only come from the alpha set-up.
    for (const std::string& c : calls)
        EXPECT_EQ(c.find("ALPHA"), std::string::npos) << c;
    // Guards against the loop above passing merely because nothing was issued.
    EXPECT_NE(std::find(calls.begin(), calls.end(), Env("GL_COMBINE_RGB", "GL_MODULATE")), calls.end());
    device->DeleteCombinerSet(dot);
    device->DeleteCombinerSet(modulate);
}

TEST_F(FakeDeviceTest, CombinerSetsTheDeviceCannotRunAreRefused)
{
    FakeSheet sheet;
    GfxTextureStage stages[3];
    for (int i = 0; i < 3; ++i)
        stages[i].texturePropertyName = i;
    // Two stages fit the two units of the fake device, which shows that the refusal below comes
    // from the third stage and not from the stages themselves.
    CombinerSetGLES* ok = device->BuildCombinerSet(2, stages, &sheet);
    EXPECT_NE(ok, nullptr);
    device->DeleteCombinerSet(ok);

    EXPECT_EQ(device->BuildCombinerSet(3, stages, &sheet), nullptr) << "three stages on two units";

    GfxTextureStage lerp;
    // With the interpolation bit set, either of these two extra bits alone is enough for refusal.
    for (uint32_t bits : {0x20u, 0x40u})
    {
        lerp.colorCombiner =
            MakeCombiner(static_cast<int>(kCombinerInterpolateBit | bits), kTexColor, kTexColor, 1);
        EXPECT_EQ(device->BuildCombinerSet(1, &lerp, &sheet), nullptr) << bits;
    }
    // The same bit 0x40 without interpolation is accepted, so the refusal depends on the
    // combination.
    lerp.colorCombiner = MakeCombiner(0x40 | kCombModulate, kTexColor, kTexColor, 1); // not an interpolation
    CombinerSetGLES* notLerp = device->BuildCombinerSet(1, &lerp, &sheet);
    EXPECT_NE(notLerp, nullptr);
    device->DeleteCombinerSet(notLerp);

    // A single valid stage is used from here on, leaving the texture dimension as the one reason
    // to refuse.
    sheet.dimension = kTexDim3D;
    EXPECT_EQ(device->BuildCombinerSet(1, stages, &sheet), nullptr);
    sheet.dimension = kTexDimCUBE;
    EXPECT_EQ(device->BuildCombinerSet(1, stages, &sheet), nullptr);
    // Back to 2D, or the light texture checks below would fail for the wrong reason.
    sheet.dimension = kTexDim2D;

    // Stage 0 names property 0, so it now counts as a light texture.
    sheet.lightProperty = 0;
    CombinerSetGLES* light = device->BuildCombinerSet(1, stages, &sheet);
    EXPECT_NE(light, nullptr) << "light textures are allowed after the probe";
    device->DeleteCombinerSet(light);
    // The sheet and the stage stay as they were; the capability flag alone turns the same request
    // into a refusal.
    gGraphicsCaps.lightTextureStages = false;
    EXPECT_EQ(device->BuildCombinerSet(1, stages, &sheet), nullptr);
}

TEST_F(FakeDeviceTest, RepeatedCombinersInsideTheRenderLoopOnlySelectUnitZero)
{
    FakeSheet sheet;
    GfxTextureStage stage;
    stage.texturePropertyName = 1;
    stage.hasConstantColor = true;
    // Only the first component is set; the others are expected as 0 in the recorded call.
    stage.constantColor[0] = 0.5f;
    CombinerSetGLES* set = device->BuildCombinerSet(1, &stage, &sheet);
    device->SetInsideRenderLoop(true);
    device->SetTextureCombiners(set, &sheet);
    // Moves the selection away from unit 0. Without this the repeated set would have nothing to
    // issue at all.
    device->ActiveTextureUnit(1);
    EXPECT_EQ(Record([&] { device->SetTextureCombiners(set, &sheet); }),
              (Calls{"glActiveTexture(GL_TEXTURE0)"}));
    // Outside the loop the set runs again; only the constant colour is not cached.
    device->SetInsideRenderLoop(false);
    // Unit 0 is still selected and the texture and combiner words are cached, so a single call
    // remains.
    EXPECT_EQ(Record([&] { device->SetTextureCombiners(set, &sheet); }),
              (Calls{"glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, 0.5,0,0,0)"}));
    device->DeleteCombinerSet(set);
}

// --- Units and sampler settings

TEST_F(FakeDeviceTest, TextureSettingsTable)
{
    // The magnifying filter has no mipmap form, so bilinear and trilinear share GL_LINEAR there.
    // They differ in the minifying filter, and only with mipmaps; without them both filters get
    // the same value.
    struct Case
    {
        int filter, wrap;
        bool mips;
        const char* wrapName;
        const char* mag;
        const char* min;
    } cases[] = {
        {kTexFilterNearest, kTexWrapRepeat, true, "GL_REPEAT", "GL_NEAREST", "GL_NEAREST_MIPMAP_NEAREST"},
        {kTexFilterBilinear, kTexWrapClamp, true, "GL_CLAMP_TO_EDGE", "GL_LINEAR",
         "GL_LINEAR_MIPMAP_NEAREST"},
        {kTexFilterTrilinear, kTexWrapClamp, true, "GL_CLAMP_TO_EDGE", "GL_LINEAR",
         "GL_LINEAR_MIPMAP_LINEAR"},
        {kTexFilterNearest, kTexWrapClamp, false, "GL_CLAMP_TO_EDGE", "GL_NEAREST", "GL_NEAREST"},
        {kTexFilterTrilinear, kTexWrapRepeat, false, "GL_REPEAT", "GL_LINEAR", "GL_LINEAR"},
    };
    for (const Case& c : cases)
    {
        // An anisotropy of 4 is asked for in every row, and 1 is the value expected to reach GL.
        Calls calls =
            Record([&] { device->ApplyTextureSettings(5, kTexDim2D, c.filter, c.wrap, 4, c.mips); });
        // Only the last five calls are compared, since selecting or binding the texture may come
        // before them. At least five calls must have been recorded for this iterator to be valid.
        Calls tail(calls.end() - 5, calls.end());
        std::string p = "glTexParameteri(GL_TEXTURE_2D, ";
        EXPECT_EQ(
            tail,
            (Calls{p + "GL_TEXTURE_MAX_ANISOTROPY_EXT, 1)", p + "GL_TEXTURE_WRAP_S, " + c.wrapName + ")",
                   p + "GL_TEXTURE_WRAP_T, " + c.wrapName + ")", p + "GL_TEXTURE_MAG_FILTER, " + c.mag + ")",
                   p + "GL_TEXTURE_MIN_FILTER, " + c.min + ")"}))
            << c.filter << " " << c.wrap << " " << c.mips;
    }
    // Checked before the unknown wrap mode is used, so the valid rows are shown to cause no
    // message.
    EXPECT_EQ(console.Text(), "");
    // Wrap mode 7 is unknown: it is reported and then treated as clamp.
    device->ApplyTextureSettings(5, kTexDim2D, kTexFilterBilinear, 7, 1, false);
    EXPECT_TRUE(console.Contains("Wrap mode not supported by OpenGLES!"));
    // The order is anisotropy, wrap S, wrap T, magnify, minify, so the fourth call from the end is
    // wrap S.
    EXPECT_EQ(gl.calls[gl.calls.size() - 4],
              "glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE)");
}

TEST_F(FakeDeviceTest, DeletingATextureResetsEveryUnitThatHeldIt)
{
    // One name on both units, so a reset that stops at the first match would be noticed.
    device->SetTexture(0, 42, kTexDim2D);
    device->SetTexture(1, 42, kTexDim2D);
    EXPECT_EQ(Record([&] { device->DestroyTextureName(42); }), (Calls{"glDeleteTextures(1, 42)"}));
    // -1 marks the unit's texture as unknown. GL drops its own binding when a texture is deleted,
    // so a cached 42 would wrongly suppress the next bind of that name.
    EXPECT_EQ(device->GetState().textures[0].texID, -1);
    EXPECT_EQ(device->GetState().textures[1].texID, -1);
    // Binding the name again must reach GL on both units.
    Calls rebind = Record(
        [&]
        {
            device->SetTexture(0, 42, kTexDim2D);
            device->SetTexture(1, 42, kTexDim2D);
        });
    EXPECT_EQ(std::count(rebind.begin(), rebind.end(), "glBindTexture(GL_TEXTURE_2D, 42)"), 2);
}

TEST_F(FakeDeviceTest, BadUnitsAreReportedAndIgnored)
{
    EXPECT_EQ(Record(
                  [&]
                  {
                      // The device has units 0 and 1, so 2 is the first bad index; -1 and 9 cover
                      // the other side and a distant value.
                      device->SetTexture(2, 1, kTexDim2D);
                      device->DisableTextureUnit(-1);
                      device->ApplyTextureBias(9, 1.0f);
                  }),
              Calls{});
    EXPECT_TRUE(console.Contains("SetTexture: texture unit 2 out of range"));
    // A query for a bad unit answers false instead of reading past the unit array.
    EXPECT_FALSE(device->IsTexGenActive(99));
}

TEST_F(FakeDeviceTest, TexGenQueriesFollowTheStoredMode)
{
    device->SetTexture(0, 1, kTexDim2D);
    // Sphere mapping has its own query and does not count as active texgen, so no row has both
    // answers true.
    const struct
    {
        int mode;
        bool texGen, sphere;
    } cases[] = {{kTexGenNone, false, false},
                 {kTexGenSphereMap, false, true},
                 {kTexGenObject, true, false},
                 {kTexGenEyeLinear, true, false}};
    for (const auto& c : cases)
    {
        device->StoreTextureTransform(0, kTexDim2D, c.mode, true, nullptr);
        EXPECT_EQ(device->IsTexGenActive(0), c.texGen) << c.mode;
        EXPECT_EQ(device->IsSphereMapActive(0), c.sphere) << c.mode;
    }
    // The last row left eye-linear texgen stored on unit 0, so the false answer below is due to
    // disabling the unit.
    device->DisableTextureUnit(0);
    EXPECT_FALSE(device->IsTexGenActive(0));
}

TEST_F(FakeDeviceTest, SphereMapDividesOutTheWorldScale)
{
    // Matrices are stored by column: the diagonal scales by 2 and elements 12 to 14 move by 3, 4,
    // 5.
    const float scale2[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 3, 4, 5, 1};
    device->SetWorldMatrix(scale2);
    device->SetTexture(0, 1, kTexDim2D);
    device->StoreTextureTransform(0, kTexDim2D, kTexGenSphereMap, true, nullptr);
    // The expected matrix maps -1..1 to 0..1: x = -1 gives -0.5 + 0.5 = 0 and x = 1 gives 1.
    // Neither the scale of 2 nor the translation shows up in it, and z is dropped. The matrix mode
    // has to return to modelview afterwards.
    EXPECT_EQ(Record([&] { device->ApplyTextureMatrices(); }),
              (Calls{"glMatrixMode(GL_TEXTURE)", "glLoadMatrixf(0.5,0,0,0,0,0.5,0,0,0,0,0,0,0.5,0.5,0,1)",
                     "glMatrixMode(GL_MODELVIEW)"}));
}

TEST_F(FakeDeviceTest, TextureMatricesLoadOnlyWhatChanged)
{
    // Element 12 moves the first texture coordinate by 0.25.
    const float shift[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.25f, 0, 0, 1};
    device->SetTexture(0, 1, kTexDim2D);
    device->SetTexture(1, 2, kTexDim2D);
    // The fourth argument says whether the matrix is identity; the null pointer on unit 1 goes
    // with true.
    device->StoreTextureTransform(0, kTexDim2D, kTexGenNone, false, shift);
    device->StoreTextureTransform(1, kTexDim2D, kTexGenNone, true, nullptr);
    // This first pass loads both units outside Record, so the next one shows just what is
    // repeated.
    device->ApplyTextureMatrices();
    // Unit 1 holds identity and it is loaded; unit 0's matrix is loaded again every time.
    EXPECT_EQ(Record([&] { device->ApplyTextureMatrices(); }),
              (Calls{"glActiveTexture(GL_TEXTURE0)", "glMatrixMode(GL_TEXTURE)",
                     "glLoadMatrixf(1,0,0,0,0,1,0,0,0,0,1,0,0.25,0,0,1)", "glMatrixMode(GL_MODELVIEW)"}));
    // Unit 0 last had the shifted matrix loaded, so changing to identity must reach GL once. The
    // unsupported cube mode is reported, but the matrix is still applied.
    device->StoreTextureTransform(0, kTexDim2D, kTexGenCubeReflect, true, nullptr);
    EXPECT_EQ(Record([&] { device->ApplyTextureMatrices(); }),
              (Calls{"glMatrixMode(GL_TEXTURE)", "glLoadIdentity()", "glMatrixMode(GL_MODELVIEW)"}));
    EXPECT_TRUE(console.Contains("TexGen cube modes are not supported by OpenGLES!"));
}

TEST_F(FakeDeviceTest, UnsupportedUploadsAreRefused)
{
    device->UploadTextureImage3D();
    device->UploadTextureImageCube();
    EXPECT_TRUE(console.Contains("3D textures are not supported by OpenGLES!"));
    EXPECT_TRUE(console.Contains("Cube textures are not supported by OpenGLES!"));
    // Compares the whole list without Record, so neither refused upload may have issued a GL call.
    EXPECT_EQ(gl.calls, Calls{});
}
} // namespace
