// Passes and subshaders: light modes from the LIGHTMODE tag, the render
// paths a subshader serves, which passes this device can draw (and what an
// unsupported pass does to its subshader), shared passes and the channels
// the passes need.

#include "External/shaderlab/Library/PropertySheet.h"
#include "External/shaderlab/Library/ShaderParserTree.h"
#include "External/shaderlab/Library/ShaderTags.h"
#include "External/shaderlab/Library/SubShader.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Tests/Runtime/GfxDevice/opengles/FakeDeviceFixture.h"
#include "Tests/TestSupport/LogEntryCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ShaderLab;

namespace
{
// Recipe for one pass. The defaults describe a plain pass this device can draw: unlit, untagged,
// one texture stage and opaque blending. A test changes only the field it is about.
struct PassSpec
{
    const char* lightMode = nullptr; // LIGHTMODE tag value, or none
    bool lighting = false;
    int stages = 1;
    int srcBlend = kBlendOne;
    int dstBlend = kBlendZero;
    const char* name = "";
};

class SubShaderTest : public FakeDeviceTest
{
protected:
    // Goes through a ParserState, so the pass gets its state by the same build step as in the
    // other tests. The caller owns the one reference on the result and either releases it or hands
    // it to a subshader.
    Pass* MakePass(const PassSpec& spec)
    {
        ParserState parsed;
        parsed.lighting = spec.lighting;
        parsed.name = spec.name;
        parsed.blend.srcBlend = parsed.blend.srcBlendAlpha = spec.srcBlend;
        parsed.blend.dstBlend = parsed.blend.dstBlendAlpha = spec.dstBlend;
        // Without a light mode no tag is written at all, which leaves the choice to the lighting
        // flag. An empty tag value would be a different case.
        if (spec.lightMode != nullptr)
            parsed.tags[GetTagID("LIGHTMODE")] = GetTagID(spec.lightMode);
        Pass* pass = new Pass(Pass::kPassNormal);
        BuildShaderState(*pass, parsed, device.get());
        for (int i = 0; i < spec.stages; ++i)
        {
            TextureStage stage;
            stage.texturePropertyName = FastPropertyName::InternName("_MainTex");
            stage.colorCombiner = kParserCombinerDefaultColor;
            stage.alphaCombiner = kParserCombinerDefaultAlpha;
            pass->m_Stages.push_back(stage);
        }
        return pass;
    }

    // The passes are handed over without a Release, so the subshader takes the reference each was
    // created with. The caller deletes the subshader, and that drops them.
    SubShader* MakeSubShader(const std::vector<PassSpec>& specs)
    {
        auto* sub = new SubShader();
        for (const PassSpec& spec : specs)
            sub->AddPass(MakePass(spec));
        return sub;
    }

    PropertySheet sheet;
};
} // namespace

// A tag wins over the lighting flag and is matched in any case. The flag counts only when there is
// no tag: lit gives Vertex, unlit gives Always. An unknown tag value is logged and gives Always
// even for a lit pass, as the Pixel row shows.
TEST_F(SubShaderTest, LightModesComeFromTheTagOrTheLighting)
{
    struct Case
    {
        const char* lightMode;
        bool lighting;
        int expected;
        const char* error;
    } cases[] = {
        {nullptr, true, kLightModeVertex, nullptr},
        {nullptr, false, kLightModeAlways, nullptr},
        {"vertexlm", false, kLightModeVertexLM, nullptr},
        {"ShadowCollector", true, kLightModeShadowCollector, nullptr},
        {"Pixel", true, kLightModeAlways, "Invalid lightMode: Pixel"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.lightMode ? c.lightMode : "(none)");
        PassSpec spec;
        spec.lightMode = c.lightMode;
        spec.lighting = c.lighting;
        Pass* pass = MakePass(spec);
        // Created after the pass, so that only messages from GetLightMode are captured.
        LogEntryCapture log;
        EXPECT_EQ(pass->GetLightMode(), c.expected);
        // The word packs two things: the light mode sits above bit 16 and the required options sit
        // in the bits below. These passes require no options, so the low half is zero.
        EXPECT_EQ(pass->GetLightModeWord(), static_cast<uint32_t>(c.expected) << 16);
        if (c.error != nullptr)
            EXPECT_NE(log.Find(c.error), nullptr);
        else
            EXPECT_TRUE(log.Entries().empty());
        pass->Release();
    }

    PassSpec options;
    Pass* pass = MakePass(options);
    pass->m_Tags[GetTagID("RequireOptions")] = GetTagID("SoftVegetation");
    // The result is not needed, but the call comes before the word is read, as in the loop above.
    pass->GetLightMode();
    // The pass is unlit and untagged, so its mode is Always. That mode contributes nothing to the
    // upper half and the option bit is all that remains.
    EXPECT_EQ(pass->GetLightModeWord(), static_cast<uint32_t>(kPassOptionSoftVegetation));
    pass->Release();
}

// An Always pass counts for the vertex-lit and forward paths when it stands alone, but adds
// nothing next to a Vertex pass, so the second row has only the vertex-lit flag. A shadow caster
// by itself serves no path.
TEST_F(SubShaderTest, PathFlagsFollowTheLightModes)
{
    struct Case
    {
        std::vector<const char*> modes; // nullptr: unlit, no tag (ALWAYS)
        int flags;
        bool forwardAdd;
    } cases[] = {
        {{nullptr}, kPathVertexLit | kPathForward, false},
        {{"Vertex", nullptr}, kPathVertexLit, false},
        {{"VertexLMRGBM", "ForwardBase", "ForwardAdd"}, kPathVertexLitLightmapped | kPathForward, true},
        {{"PrepassFinal"}, kPathPrepass, false},
        {{"ShadowCaster"}, 0, false},
    };
    for (const Case& c : cases)
    {
        std::vector<PassSpec> specs;
        for (const char* mode : c.modes)
        {
            PassSpec spec;
            spec.lightMode = mode;
            specs.push_back(spec);
        }
        SubShader* sub = MakeSubShader(specs);
        // The flags are worked out here from the passes, so it must run before they are read.
        sub->PostLoad();
        EXPECT_EQ(sub->GetPathFlags(), c.flags) << ::testing::PrintToString(c.modes.size());
        EXPECT_EQ(sub->HasForwardAdd(), c.forwardAdd);
        delete sub;
    }
}

TEST_F(SubShaderTest, UnsupportedPassesDecideTheSubshader)
{
    PassSpec plain;
    PassSpec constantBlend;
    constantBlend.srcBlend = kBlendConstantColor;
    PassSpec tooManyStages; // the fake device has two units
    tooManyStages.stages = 3;
    // Copies the three stages, so this pass is just as undrawable as the one above. Only its light
    // mode makes the subshader drop it instead of failing as a whole.
    PassSpec rgbm = tooManyStages;
    rgbm.lightMode = "vertexlmrgbm";
    PassSpec shadow = constantBlend;
    shadow.lightMode = "ShadowCaster";
    shadow.name = "CASTER";

    struct Case
    {
        // The two numbers differ when a pass is kept but not counted. A dropped VertexLMRGBM pass
        // leaves the vector, giving 1 and 1, while an unsupported shadow pass stays in it behind
        // the count, giving 1 and 2.
        const char* what;
        std::vector<PassSpec> passes;
        bool supported;
        int passCount;
        int vectorSize;
    } cases[] = {
        {"all supported", {plain, plain}, true, 2, 2},
        {"constant blend in the second pass", {plain, constantBlend}, false, 2, 2},
        {"more stages than units", {tooManyStages}, false, 1, 1},
        {"VertexLMRGBM dropped", {rgbm, plain}, true, 1, 1},
        {"shadow pass kept uncounted", {plain, shadow}, true, 1, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        SubShader* sub = MakeSubShader(c.passes);
        // More than a query: it may remove or reorder passes, so the counts are read after it.
        EXPECT_EQ(sub->IsSupported(device.get(), sheet), c.supported);
        // The counts matter only for a usable subshader, so the numbers in the unsupported rows
        // are not compared.
        if (c.supported)
        {
            EXPECT_EQ(sub->GetPassCount(), c.passCount);
            EXPECT_EQ(sub->GetPasses().size(), static_cast<std::size_t>(c.vectorSize));
        }
        delete sub;
    }
}

TEST_F(SubShaderTest, AnUnsupportedShadowPassMovesBehindTheCountedPasses)
{
    PassSpec shadow;
    shadow.lightMode = "ShadowCaster";
    shadow.srcBlend = kBlendConstantColor;
    shadow.name = "CASTER";
    PassSpec first, second;
    first.name = "FIRST";
    second.name = "SECOND";
    // The shadow pass stands in the middle, so leaving it in place would put CASTER at index 1 and
    // push SECOND out of the counted range.
    SubShader* sub = MakeSubShader({first, shadow, second});
    ASSERT_TRUE(sub->IsSupported(device.get(), sheet));
    ASSERT_EQ(sub->GetPassCount(), 2);
    EXPECT_EQ(sub->GetPass(0)->GetName(), "FIRST");
    EXPECT_EQ(sub->GetPass(1)->GetName(), "SECOND");
    // Still there for the shadow-pass lookup.
    EXPECT_EQ(sub->GetPass(2)->GetName(), "CASTER");
    EXPECT_EQ(sub->GetPass(2)->GetLightMode(), kLightModeShadowCaster);
    delete sub;
}

// Follows the references on shared passes through a copy, a lookup by name and the deletion of the
// original.
TEST_F(SubShaderTest, CopiesAndNameLookupsShareThePasses)
{
    PassSpec base;
    base.name = "BASE";
    base.lightMode = "Vertex";
    PassSpec other;
    other.name = "OTHER";
    SubShader* sub = MakeSubShader({base, other, base});
    sub->m_LOD = 200;
    sub->PostLoad();

    SubShader copy(*sub);
    EXPECT_EQ(copy.GetPassCount(), 3);
    // The copy takes over the passes and the LOD but not the flags, although the original had them
    // worked out. It needs its own PostLoad before they can be used.
    EXPECT_EQ(copy.GetPathFlags(), 0);
    EXPECT_EQ(copy.m_LOD, 200);
    EXPECT_EQ(copy.GetPass(0), sub->GetPass(0));
    // One reference belongs to the original and one to the copy.
    EXPECT_EQ(sub->GetPass(0)->GetRefCount(), 2);

    std::vector<Pass*> found;
    // Adds a reference to each pass it returns, which the caller has to release. The two BASE
    // passes are separate objects with the same name.
    sub->FindPassesByName("BASE", found);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0], sub->GetPass(0));
    EXPECT_EQ(found[1], sub->GetPass(2));
    // Names are compared with case, so nothing matches, and the vector is emptied first. The
    // references from the first lookup are not released by this and remain to be given back at the
    // end.
    sub->FindPassesByName("base", found);
    EXPECT_TRUE(found.empty());

    sub->AddPassFront(sub->GetPass(1));
    EXPECT_EQ(sub->GetPassCount(), 4);
    // The order is now OTHER, BASE, OTHER, BASE: the pass that was at index 1 appears at the front
    // and again at index 2.
    EXPECT_EQ(sub->GetPass(0), sub->GetPass(2));
    delete sub;
    // The copy still holds its references.
    EXPECT_EQ(copy.GetPass(0)->GetRefCount(), 2); // the copy and the earlier lookup
    // Gives back the references taken by the lookup of BASE, reached through the copy because the
    // vector no longer holds them. The copy's own references go with its destructor.
    copy.GetPass(0)->Release();
    copy.GetPass(2)->Release();
}

// Without explicit bindings the needs are derived: position, a normal because the pass is lit, and
// one texture coordinate target for each of the two stages, both fed from the first coordinate
// set. Colour is not needed and reads as -1.
TEST_F(SubShaderTest, ChannelsFollowLightingStagesAndExplicitBindings)
{
    PassSpec lit;
    lit.lighting = true;
    lit.stages = 2;
    SubShader* sub = MakeSubShader({lit});
    VertexChannelBindings out;
    sub->MergeChannelBindings(out, sheet);
    EXPECT_EQ(out.GetSourceForTarget(kVertexCompVertex), kShaderChannelVertex);
    EXPECT_EQ(out.GetSourceForTarget(kVertexCompNormal), kShaderChannelNormal);
    EXPECT_EQ(out.GetSourceForTarget(kVertexCompTexCoord0), kShaderChannelTexCoord0);
    EXPECT_EQ(out.GetSourceForTarget(kVertexCompTexCoord0 + 1), kShaderChannelTexCoord0);
    EXPECT_EQ(out.GetSourceForTarget(kVertexCompColor), -1);
    delete sub;

    // BindChannels with the generic texture coordinate: spread over stages
    // whose environment in the sheet generates nothing, then cleared.
    PassSpec bound;
    bound.stages = 1;
    SubShader* explicitSub = MakeSubShader({bound});
    Pass* pass = explicitSub->GetPass(0);
    pass->m_Channels.Bind(kShaderChannelVertex, kVertexCompVertex);
    pass->m_Channels.Bind(kShaderChannelTexCoord1, 4);
    // Creates the environment for the texture that the pass's stage names. The merge consults it
    // to decide whether the stage needs coordinates from the mesh.
    sheet.GetOrCreateTexEnv(FastPropertyName::InternName("_MainTex"));
    VertexChannelBindings merged;
    explicitSub->MergeChannelBindings(merged, sheet);
    // The single stage receives the second coordinate set, as bound, and not the first one it
    // would get by default.
    EXPECT_EQ(merged.GetSourceForTarget(kVertexCompTexCoord0), kShaderChannelTexCoord1);
    EXPECT_EQ(merged.GetSourceForTarget(4), -1);
    EXPECT_EQ(merged.GetSourceForTarget(kVertexCompNormal), -1);
    delete explicitSub;
}
