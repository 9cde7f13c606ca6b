// The render state of a pass: values read from the material's sheet or the
// global sheet, the order in which ApplyState reaches the device, the global
// fog mode, which blend factors this device can do, and the device objects
// built from a parsed state.

#include "External/shaderlab/Library/PropertySheet.h"
#include "External/shaderlab/Library/ShaderErrors.h"
#include "External/shaderlab/Library/ShaderParserTree.h"
#include "External/shaderlab/Library/ShaderState.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Tests/Runtime/GfxDevice/opengles/FakeDeviceFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

using namespace ShaderLab;

namespace
{
int PropertyID(const char* name)
{
    return FastPropertyName::InternName(name);
}

// Index of the first call starting with prefix, or -1.
int FirstCall(const Calls& calls, const std::string& prefix)
{
    // Matches on the prefix only, so "glColor4" finds the call whatever its suffix and arguments
    // are. A call shorter than the prefix compares unequal and is passed over.
    for (std::size_t i = 0; i < calls.size(); ++i)
        if (calls[i].compare(0, prefix.size(), prefix) == 0)
            return static_cast<int>(i);
    return -1;
}

// Adds a property sheet to the fake device and keeps the global fog mode from leaking between
// tests, since SetGlobalFogMode changes state that outlives the fixture.
class ShaderStateTest : public FakeDeviceTest
{
protected:
    void SetUp() override
    {
        FakeDeviceTest::SetUp();
        // Taken before the test body runs, so that TearDown puts back the mode found here and not
        // one the test has set.
        m_SavedFog = GetGlobalFogMode();
    }
    void TearDown() override { SetGlobalFogMode(m_SavedFog); }

    // A state built as the parser leaves a plain pass.
    void Build(ShaderState& state, const ParserState& parsed)
    {
        BuildShaderState(state, parsed, device.get());
    }

    // Starts empty for each test, so a property that is not set here is looked up in the global
    // sheet.
    PropertySheet sheet;

private:
    int m_SavedFog = kFogDisabled;
};
} // namespace

// The three names cover the three outcomes of a lookup: found only in the global sheet, found in
// both, and found in neither.
TEST_F(ShaderStateTest, ValuesReadTheSheetThenTheGlobalSheetThenZero)
{
    PropertySheet& global = GetGlobalProperties();
    const int onlyGlobal = PropertyID("_StateTestGlobalColor");
    const int inBoth = PropertyID("_StateTestBothColor");
    const int nowhere = PropertyID("_StateTestMissing");
    global.SetColorComponents(onlyGlobal, 0.1f, 0.2f, 0.3f, 0.4f);
    // The nines differ from every expected value, so reading the wrong sheet first cannot go
    // unnoticed.
    global.SetColorComponents(inBoth, 9, 9, 9, 9);
    global.SetFloat(onlyGlobal, 0.75f);
    // The last component is zero on purpose: a zero stored in the sheet is a value and must not
    // fall through to the 9 in the global sheet.
    sheet.SetColorComponents(inBoth, 1, 0.5f, 0.25f, 0);

    struct Case
    {
        VectorVal value;
        std::array<float, 4> expected;
    } cases[] = {
        {VectorVal::Property(onlyGlobal), {0.1f, 0.2f, 0.3f, 0.4f}},
        {VectorVal::Property(inBoth), {1, 0.5f, 0.25f, 0}},
        {VectorVal::Property(nowhere), {0, 0, 0, 0}},
        {VectorVal::Literal(0.5f, 0.5f, 0, 1), {0.5f, 0.5f, 0, 1}},
    };
    for (const Case& c : cases)
    {
        std::array<float, 4> out;
        c.value.Evaluate(sheet, out.data());
        EXPECT_EQ(out, c.expected);
    }
    VectorVal mixed = VectorVal::Literal(1, 1, 1, 1);
    // Each component carries its own source, so a vector can mix literals and properties. The same
    // id also holds a colour in the global sheet; reading it as a float gives 0.75, not a colour
    // component.
    mixed.components[3] = FloatVal::Property(onlyGlobal);
    std::array<float, 4> out;
    mixed.Evaluate(sheet, out.data());
    EXPECT_EQ(out, (std::array<float, 4>{1, 1, 1, 0.75f}));
    EXPECT_EQ(FloatVal::Property(nowhere).Evaluate(sheet), 0.0f);

    // The global sheet is shared by every test: leave it as found.
    global.SetColorComponents(onlyGlobal, 0, 0, 0, 0);
    global.SetColorComponents(inBoth, 0, 0, 0, 0);
    global.SetFloat(onlyGlobal, 0);
}

// Every group of state gets a value that forces a recognisable call, so the order can be read from
// the first occurrence of each.
TEST_F(ShaderStateTest, ApplyStateSendsFogLightingMaterialColourBlendDepthRasterInOrder)
{
    ParserState parsed;
    parsed.fogMode = kFogLinear;
    parsed.fogColor = ParserColorVal::Values(ParserFloatVal::Number(0.5f), ParserFloatVal::Number(0),
                                             ParserFloatVal::Number(0), ParserFloatVal::Number(1));
    parsed.fogStart = ParserFloatVal::Number(2);
    parsed.fogEnd = ParserFloatVal::Number(40);
    parsed.fogDensity = ParserFloatVal::Number(0.5f);
    parsed.lighting = true;
    parsed.colorMaterial = kColorMatAmbientAndDiffuse;
    // Colour and alpha get the same factors because this device has no separate alpha blending, as
    // BlendSupportFollowsTheDeviceFactors shows.
    parsed.blend.srcBlend = parsed.blend.srcBlendAlpha = kBlendSrcAlpha;
    parsed.blend.dstBlend = parsed.blend.dstBlendAlpha = kBlendOneMinusSrcAlpha;
    parsed.blend.alphaTest = kFuncGreater;
    parsed.alphaTestRef = ParserFloatVal::Number(0.5f);
    parsed.depth.depthFunc = kFuncLess;
    parsed.depth.depthWrite = false;
    parsed.culling = kCullFront;
    parsed.offsetFactor = -1;
    // Reaches the device as -1, not -2: the units are cut towards zero when the state is built.
    parsed.offsetUnits = -1.7f;
    ShaderState state;
    Build(state, parsed);

    // The state is built outside the recording, so the list holds only what ApplyState itself
    // sends.
    const Calls calls = Record([&] { state.ApplyState(*device, sheet); });
    const int order[] = {
        FirstCall(calls, "glEnable(GL_FOG)"),
        FirstCall(calls, "glEnable(GL_LIGHTING)"),
        FirstCall(calls, "glMaterialfv"),
        FirstCall(calls, "glColor4"),
        FirstCall(calls, "glBlendFunc"),
        FirstCall(calls, "glAlphaFunc"),
        FirstCall(calls, "glDepthFunc(GL_LESS)"),
        FirstCall(calls, "glCullFace(GL_FRONT)"),
        FirstCall(calls, "glPolygonOffset(-1, -1)"),
    };
    // Has to be checked apart from the order. A missing call has index -1, and if it were the
    // first entry the array would still be sorted.
    for (int i : order)
        EXPECT_GE(i, 0) << ::testing::PrintToString(calls);
    EXPECT_TRUE(std::is_sorted(std::begin(order), std::end(order))) << ::testing::PrintToString(calls);

    // Unlit and without programs: no material at all.
    ParserState unlit;
    ShaderState plain;
    Build(plain, unlit);
    // The lit state was applied just before, so lighting is on and the disable call really has to
    // be sent. The prefix "glMaterial" rules out every form of the material call.
    const Calls second = Record([&] { plain.ApplyState(*device, sheet); });
    EXPECT_EQ(FirstCall(second, "glMaterial"), -1) << ::testing::PrintToString(second);
    EXPECT_GE(FirstCall(second, "glDisable(GL_LIGHTING)"), 0);
}

// Only kFogUnknown hands the decision to the global mode. A pass that names a mode keeps it, both
// when it turns fog off under a foggy global mode and when it turns fog on under a disabled one.
TEST_F(ShaderStateTest, GlobalFogModeServesPassesThatLeaveFogToIt)
{
    struct Case
    {
        int passMode;
        int globalMode;
        bool fogOn;
    } cases[] = {
        {kFogUnknown, kFogExp2, true},
        {kFogUnknown, kFogDisabled, false},
        {kFogDisabled, kFogLinear, false},
        {kFogLinear, kFogDisabled, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.passMode * 10 + c.globalMode);
        ShaderState fogged;
        // The explicit mode makes this warm-up independent of the global mode left by the previous
        // case. With fog surely on, a glDisable in the recording can only come from the state
        // under test.
        fogged.m_FogMode = kFogExp;
        fogged.ApplyState(*device, sheet); // fog on before each case
        SetGlobalFogMode(c.globalMode);
        ShaderState state;
        state.m_FogMode = c.passMode;
        const Calls calls = Record([&] { state.ApplyState(*device, sheet); });
        const bool disabled = FirstCall(calls, "glDisable(GL_FOG)") >= 0;
        EXPECT_EQ(disabled, !c.fogOn) << ::testing::PrintToString(calls);
    }
}

// Two things make a blend unsupported here: a factor that uses the constant colour or alpha, and
// an alpha pair that differs from the colour pair. The last row has the colour factors of the
// first, so only its alpha pair can be the cause.
TEST_F(ShaderStateTest, BlendSupportFollowsTheDeviceFactors)
{
    struct Case
    {
        int src, dst, srcAlpha, dstAlpha;
        bool supported;
    } cases[] = {
        {kBlendSrcAlpha, kBlendOneMinusSrcAlpha, kBlendSrcAlpha, kBlendOneMinusSrcAlpha, true},
        {kBlendOne, kBlendZero, kBlendOne, kBlendZero, true},
        {kBlendDstColor, kBlendSrcColor, kBlendDstColor, kBlendSrcColor, true},
        {kBlendConstantColor, kBlendZero, kBlendConstantColor, kBlendZero, false},
        {kBlendOne, kBlendOneMinusConstantAlpha, kBlendOne, kBlendOneMinusConstantAlpha, false},
        {kBlendSrcAlpha, kBlendOneMinusSrcAlpha, kBlendOne, kBlendOne, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.src << " " << c.dst << " " << c.srcAlpha << " " << c.dstAlpha);
        ParserState parsed;
        parsed.blend.srcBlend = c.src;
        parsed.blend.dstBlend = c.dst;
        parsed.blend.srcBlendAlpha = c.srcAlpha;
        parsed.blend.dstBlendAlpha = c.dstAlpha;
        ShaderState state;
        Build(state, parsed);
        EXPECT_EQ(state.IsBlendSupported(), c.supported);
    }

    // A program set that nothing can run makes the state unsupported.
    ShaderState withProgram;
    Build(withProgram, ParserState());
    ShaderErrors errors;
    auto* list = new ProgramParamList();
    list->Init("!!GLES", errors);
    SubProgramSet* set = new SubProgramSet();
    set->AddProgram(list);
    withProgram.SetProgram(kProgramSlotVertex, set);
    // Gives up the reference held since new. The state still uses the set below, so it lives on
    // the reference that SetProgram took.
    set->Release();
    // The slot is filled, yet the lookup gives null because no program in the set can run.
    // IsBlendSupported takes that into account, so its answer covers more than the blend factors.
    EXPECT_EQ(withProgram.GetProgram(kProgramSlotVertex), nullptr);
    EXPECT_FALSE(withProgram.IsBlendSupported());
}

TEST_F(ShaderStateTest, BuildingSharesDeviceObjectsAndTruncatesOffsetUnits)
{
    struct Case
    {
        // -1.7 becomes -1, where rounding down would give -2. 3e9 is above the int maximum of
        // 2147483647 and is held at that limit; converting it directly would be undefined
        // behaviour in C++.
        float units;
        int depthBias;
    } cases[] = {{1.9f, 1}, {-1.7f, -1}, {0, 0}, {3e9f, INT_MAX}, {-3e9f, INT_MIN}};
    for (const Case& c : cases)
    {
        ParserState parsed;
        parsed.offsetFactor = 0;
        parsed.offsetUnits = c.units;
        ShaderState state;
        Build(state, parsed);
        // An assertion that stops the test, because the next line dereferences the pointer.
        ASSERT_NE(state.m_RasterState, nullptr);
        EXPECT_EQ(state.m_RasterState->sourceState.depthBias, c.depthBias) << c.units;
    }
    ParserState parsed;
    parsed.name = "BASE";
    parsed.tags[3] = 7;
    ShaderState a, b;
    Build(a, parsed);
    Build(b, parsed);
    // Compares addresses, not contents: the device keeps one object for each distinct description,
    // and two equal states point at the same one.
    EXPECT_EQ(a.m_BlendState, b.m_BlendState);
    EXPECT_EQ(a.m_DepthState, b.m_DepthState);
    EXPECT_EQ(a.m_Name, "BASE");
    EXPECT_EQ(a.m_Tags, parsed.tags);
    // The parsed state names no fog mode, so the built one stays undecided and the global mode
    // applies when it is used.
    EXPECT_EQ(a.m_FogMode, kFogUnknown);
}

// A state remembers pointers into the device's caches. This test makes the address of the device
// useless as a sign that those pointers are still good.
TEST_F(ShaderStateTest, ADeviceMadeWhereTheOldOneLivedGetsItsOwnStateObjects)
{
    ParserState parsed;
    ShaderState state;
    Build(state, parsed);
    state.ApplyState(*device, sheet);

    // The allocator often hands a new device the old one's address; the
    // state objects cached for the old device are gone with it.
    GfxDeviceGLES* storage = device.release();
    // Read before the destructor runs, since the object may not be read afterwards.
    const std::uint64_t oldSerial = storage->GetSerial();
    // Ends the old device without freeing its memory, and the placement new below builds the next
    // one in the same block. That makes the address identical every time instead of leaving it to
    // the allocator.
    storage->~GfxDeviceGLES();
    device.reset(new (storage) GfxDeviceGLES(gl.Table()));
    EXPECT_NE(device->GetSerial(), oldSerial);
    // The cache starts empty, so the blend pointer the state still holds refers to an object that
    // no longer exists.
    EXPECT_TRUE(device->GetState().blendStates.empty());

    // The state has to notice the new device and fetch its objects again before using them.
    state.ApplyState(*device, sheet);
    // Stops the test when the cache is not filled, because begin() of an empty container must not
    // be dereferenced below.
    ASSERT_EQ(device->GetState().blendStates.size(), 1u);
    EXPECT_EQ(state.m_BlendState, &device->GetState().blendStates.begin()->second);
    EXPECT_EQ(device->GetState().currentBlend, state.m_BlendState);
}
