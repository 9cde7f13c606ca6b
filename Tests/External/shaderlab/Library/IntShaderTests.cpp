// Shaders built from their text: which texts give a shader on this device,
// the subshaders and passes that remain, the subshader of each lighting
// path, light modes, render queues and the messages of each step.

#include "External/shaderlab/Library/IntShader.h"
#include "External/shaderlab/Library/ShaderLabGlobals.h"
#include "External/shaderlab/Library/ShaderTags.h"
#include "Runtime/GfxDevice/GfxCapabilities.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/LogEntryCapture.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

using namespace ShaderLab;

namespace
{
// Pins the blending capabilities so that results do not depend on the machine. Tests call Parse,
// which fills errors, and then look for texts there with HasMessage.
class IntShaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // gGraphicsCaps is global, so it is saved before the first change and put back in
        // TearDown; otherwise the settings would leak into later tests.
        m_SavedCaps = gGraphicsCaps;
        // What the OpenGL ES 1.1 device reports of blending.
        gGraphicsCaps.fixedFunctionPipeline = true;
        gGraphicsCaps.constantBlendFactors = false;
        gGraphicsCaps.colorBlendFactors = true;
        gGraphicsCaps.separateAlphaBlending = false;
    }
    void TearDown() override { gGraphicsCaps = m_SavedCaps; }

    // Returns null when the text gives no shader; PostLoad runs only on one that was built.
    // Messages add up in errors across calls, so a test that parses in a loop clears the list
    // first.
    std::unique_ptr<IntShader> Parse(const std::string& text)
    {
        std::string name;
        std::unique_ptr<IntShader> shader(ParseShader(text.data(), text.size(), errors, name));
        if (shader)
            shader->PostLoad();
        return shader;
    }
    // The whole message has to match, not just a part of it.
    bool HasMessage(const std::string& message) const
    {
        for (const ShaderErrors::ShaderError& e : errors.GetErrors())
            if (e.message == message)
                return true;
        return false;
    }

    ShaderErrors errors;

private:
    GfxCapabilities m_SavedCaps;
};

// Leaves out the Tags block when tags is empty, so a case can show what an untagged subshader
// gets.
std::string SubShaderWith(const std::string& passes, const std::string& tags = "")
{
    return "SubShader { " + (tags.empty() ? "" : "Tags { " + tags + " } ") + passes + " } ";
}

std::string ShaderWith(const std::string& body)
{
    return "Shader \"T\" { " + body + "}";
}
} // namespace

TEST(RenderQueue, NamesWithOffsets)
{
    // Names match in any letter case and may be followed by an offset, signed or after a space:
    // "Geometry-1" is 2000 - 1 = 1999. Characters after the digits are ignored, but a letter
    // straight after the name is refused. An offset too large for an int stops at the largest int.
    struct Case
    {
        const char* value;
        bool ok;
        int queue;
    } cases[] = {
        {"Transparent", true, 3000},
        {"transparent+1", true, 3001},
        {"Geometry-1", true, 1999},
        {"Overlay 10", true, 4010},
        {"BACKGROUND", true, 1000},
        {"Geometry+5x", true, 2005},
        {"Geometryx", false, 0},
        {"Geom", false, 0},
        {"", false, 0},
        {"Overlay+99999999999", true, 2147483647},
    };
    for (const Case& c : cases)
    {
        // No row expects -7, so a parse that returns true without setting the queue is caught.
        int queue = -7;
        EXPECT_EQ(ParseRenderQueue(c.value, queue), c.ok) << c.value;
        if (c.ok)
        {
            EXPECT_EQ(queue, c.queue) << c.value;
        }
    }
}

TEST_F(IntShaderTest, TheFirstSubshadersQueueTagSetsTheRenderQueue)
{
    // A bad queue name is logged and leaves the queue at 2000, yet the shader is still built. In
    // the last row the tag sits on the second subshader and has no effect.
    struct Case
    {
        std::string body;
        int queue;
        const char* error;
    } cases[] = {
        {SubShaderWith("Pass { }", "\"Queue\" = \"Transparent+1\""), 3001, nullptr},
        {SubShaderWith("Pass { }", "\"Queue\" = \"Geometry-1\""), 1999, nullptr},
        {SubShaderWith("Pass { }", "\"Queue\" = \"Overlay 10\""), 4010, nullptr},
        {SubShaderWith("Pass { }", "\"Queue\" = \"Geometryx\""), 2000, "Undefined Queue: 'Geometryx'"},
        {SubShaderWith("Pass { }") + SubShaderWith("Pass { }", "\"Queue\" = \"Overlay\""), 2000, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.body);
        // A fresh capture for each case, so that the check for an empty log is not upset by the
        // bad name of another row.
        LogEntryCapture log;
        std::unique_ptr<IntShader> shader = Parse(ShaderWith(c.body));
        ASSERT_TRUE(shader);
        EXPECT_EQ(shader->GetRenderQueue(), c.queue);
        if (c.error != nullptr)
            EXPECT_NE(log.Find(c.error), nullptr);
        else
            EXPECT_TRUE(log.Entries().empty());
    }
}

TEST_F(IntShaderTest, TextsGiveTheSubshadersAndPassesThatCanRunHere)
{
    // Without a LightMode tag the lighting state decides: this pass reads as Vertex, the empty one
    // below as Always.
    const std::string vertex = "Pass { Lighting On }";
    const std::string always = "Pass { }";
    const std::string forward = "Pass { Tags { \"LightMode\" = \"ForwardBase\" } }";
    // Needs constant blend factors, which SetUp turns off. One such pass costs the whole
    // subshader.
    const std::string constantBlend = "Pass { Blend ConstantColor Zero }";
    // The alpha factors differ from the colour factors, which needs separate alpha blending, also
    // off in SetUp.
    const std::string splitAlpha = "Pass { Blend SrcAlpha OneMinusSrcAlpha, One One }";
    // It splits alpha as well, but in this light mode only the pass is lost and the subshader
    // lives on.
    const std::string rgbmTooMany =
        "Pass { Tags { \"LightMode\" = \"VertexLMRGBM\" } Blend One One, Zero One }";
    const std::string shadow = "Pass { Name \"Caster\" Tags { \"LightMode\" = \"ShadowCaster\" } Blend "
                               "ConstantColor Zero }";
    struct Case
    {
        const char* label;
        std::string body;
        int subShaders; // -1: no shader
        int passCount;  // of subshader 0
        // The subshader index chosen for each of the four paths, -1 for none. Order matters: a
        // forward subshader listed first takes path 2 and leaves path 0 to the vertex one, but
        // listed second it is not chosen for any path.
        std::array<int, 4> paths;
        int lightMode; // of pass 0
    } cases[] = {
        {"one always pass", SubShaderWith(always), 1, 1, {0, -1, 0, -1}, kLightModeAlways},
        {"lit pass", SubShaderWith(vertex), 1, 1, {0, -1, -1, -1}, kLightModeVertex},
        {"vertex then forward subshader",
         SubShaderWith(vertex) + SubShaderWith(forward),
         2,
         1,
         {0, -1, -1, -1},
         kLightModeVertex},
        {"forward then vertex",
         SubShaderWith(forward) + SubShaderWith(vertex),
         2,
         1,
         {1, -1, 0, -1},
         kLightModeForwardBase},
        {"constant blend drops the subshader",
         SubShaderWith(constantBlend) + SubShaderWith(always),
         1,
         1,
         {0, -1, 0, -1},
         kLightModeAlways},
        {"differing alpha factors", SubShaderWith(always + " " + splitAlpha), -1, 0, {-1, -1, -1, -1}, 0},
        {"VertexLMRGBM pass dropped",
         SubShaderWith(rgbmTooMany + " " + vertex),
         1,
         1,
         {0, -1, -1, -1},
         kLightModeVertex},
        {"unsupported shadow pass kept uncounted",
         SubShaderWith(shadow + " " + vertex),
         1,
         1,
         {0, -1, -1, -1},
         kLightModeVertex},
        {"nothing can run", SubShaderWith(constantBlend), -1, 0, {-1, -1, -1, -1}, 0},
        {"a program block",
         SubShaderWith("Pass { Program \"vp\" { SubProgram \"gles\" { \"!!GLES\" } } }") +
             SubShaderWith(always),
         1,
         1,
         {0, -1, 0, -1},
         kLightModeAlways},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        // Without this, the "No subshaders" message of an earlier case would satisfy a later one.
        errors.Clear();
        std::unique_ptr<IntShader> shader = Parse(ShaderWith(c.body));
        if (c.subShaders < 0)
        {
            EXPECT_FALSE(shader);
            EXPECT_TRUE(HasMessage("No subshaders can run on this graphics card"));
            continue;
        }
        // The lines below dereference the shader, so a null one ends the test here.
        ASSERT_TRUE(shader);
        EXPECT_EQ(shader->GetSubShaderCount(), c.subShaders);
        SubShader& first = shader->GetSubShader(0);
        EXPECT_EQ(first.GetPassCount(), c.passCount);
        std::array<int, 4> paths;
        for (int p = 0; p < 4; ++p)
            paths[static_cast<std::size_t>(p)] = shader->GetPathSubShader(p);
        EXPECT_EQ(paths, c.paths);
        EXPECT_EQ(first.GetPass(0)->GetLightMode(), c.lightMode);
    }
}

// The caster is written first but ends up last: the count covers only A and B at indices 0 and 1,
// while the list holds three passes and index 2 still reaches the caster.
TEST_F(IntShaderTest, TheShadowPassStaysBehindForItsLookup)
{
    std::unique_ptr<IntShader> shader = Parse(ShaderWith(SubShaderWith(
        "Pass { Name \"Caster\" Tags { \"LightMode\" = \"ShadowCaster\" } Blend ConstantColor Zero } "
        "Pass { Name \"A\" } Pass { Name \"B\" }")));
    ASSERT_TRUE(shader);
    SubShader& sub = shader->GetSubShader(0);
    ASSERT_EQ(sub.GetPassCount(), 2);
    EXPECT_EQ(sub.GetPass(0)->GetName(), "A");
    EXPECT_EQ(sub.GetPass(1)->GetName(), "B");
    ASSERT_EQ(sub.GetPasses().size(), 3u);
    // The text says "Caster"; the pass name is kept in upper case.
    EXPECT_EQ(sub.GetPass(2)->GetName(), "CASTER");
}

TEST_F(IntShaderTest, MessagesOfConstruction)
{
    // The second row writes no Fallback, and the empty shader name still counts as falling back to
    // itself. Both of these rows keep their shader. With Fallback Off a shader that cannot run is
    // refused without the usual message. UsePass needs a shader name before the slash, so "/BASE"
    // fails just as "BASE" does.
    struct Case
    {
        std::string text;
        bool shader;
        const char* message; // expected in the error list, or null for none of these
    } cases[] = {
        {"Shader \"A\" { SubShader { Pass { } } Fallback \"A\" }", true,
         "can't fallback to the same shader name 'A'"},
        {"Shader \"\" { SubShader { Pass { } } }", true, "can't fallback to the same shader name ''"},
        {ShaderWith(SubShaderWith("Pass { Blend ConstantColor Zero }") + "Fallback Off "), false, nullptr},
        {ShaderWith(SubShaderWith("UsePass \"BASE\"")), false,
         "UsePass: unable to separate shader/passname part in 'BASE'"},
        {ShaderWith(SubShaderWith("UsePass \"/BASE\"")), false,
         "UsePass: unable to separate shader/passname part in '/BASE'"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        errors.Clear();
        std::unique_ptr<IntShader> shader = Parse(c.text);
        // The conversion of unique_ptr to bool is explicit, hence the cast.
        EXPECT_EQ(static_cast<bool>(shader), c.shader);
        if (c.message != nullptr)
            EXPECT_TRUE(HasMessage(c.message));
        else
            EXPECT_FALSE(HasMessage("No subshaders can run on this graphics card"));
    }
}

// Lighting On alone would make this a Vertex pass. The unknown tag value overrides that with
// Always, so the subshader serves both the vertex-lit and the forward path. The complaint goes to
// the log and the shader is still built.
TEST_F(IntShaderTest, AnInvalidLightModeIsReportedAndReadsAlways)
{
    LogEntryCapture log;
    std::unique_ptr<IntShader> shader =
        Parse(ShaderWith(SubShaderWith("Pass { Lighting On Tags { \"LightMode\" = \"Pixel\" } }")));
    ASSERT_TRUE(shader);
    EXPECT_NE(log.Find("Invalid lightMode: Pixel"), nullptr);
    EXPECT_EQ(shader->GetSubShader(0).GetPass(0)->GetLightMode(), kLightModeAlways);
    EXPECT_EQ(shader->GetSubShader(0).GetPathFlags(), kPathVertexLit | kPathForward);
}
