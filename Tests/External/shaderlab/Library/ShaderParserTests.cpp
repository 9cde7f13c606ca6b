// The ShaderLab grammar: parse trees of whole shaders against the golden
// dumps in ParseTrees/, the messages of bad texts, the sub-program filter,
// the parser's stack limit and the tag table.

#include "External/shaderlab/Library/ShaderParser.h"
#include "External/shaderlab/Library/ShaderTags.h"
#include "Runtime/Serialize/FileUtilities.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Tests/External/shaderlab/Library/ParseTreeDump.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/TestPaths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace
{
using ShaderLab::ParserShader;

// Passes the length along with the pointer, so a zero byte inside the text reaches the parser. The
// returned tree belongs to the caller and is null when the text gave none; the messages go into
// errors either way.
std::unique_ptr<ParserShader> Parse(const std::string& text, ShaderErrors& errors,
                                    int rendererKind = ShaderLab::kShaderRendererGLES11)
{
    return std::unique_ptr<ParserShader>(
        ShaderLab::ParseShaderText(text.data(), text.size(), rendererKind, errors));
}

const ShaderLab::ParserPass& FirstPass(const ParserShader& shader)
{
    // at() throws when there is no subshader or pass. The cast is unchecked, so the text under
    // test must begin with an ordinary Pass, not a UsePass or GrabPass.
    return static_cast<const ShaderLab::ParserPass&>(*shader.subShaders.at(0)->passes.at(0));
}

// Tag strings keep the spelling they were first interned in; each dump starts
// from an empty tag table so that earlier parses do not change it.
class ShaderParseTreeGolden : public ::testing::TestWithParam<const char*>
{
protected:
    void SetUp() override { ShaderLab::ClearTagTable(); }
    // Cleared afterwards too, so that the spellings of this shader do not reach the tests that
    // follow.
    void TearDown() override { ShaderLab::ClearTagTable(); }
};
} // namespace

// Set QUELT_UPDATE_GOLDENS=1 to write the dumps instead of comparing them.
TEST_P(ShaderParseTreeGolden, MatchesTheDump)
{
    // The parameter is a file name without its extension: ".shader" holds the input and ".txt" the
    // expected dump.
    const std::string base =
        TestSourcePath(std::string("Tests/External/shaderlab/Library/ParseTrees/") + GetParam());
    std::string text;
    ASSERT_TRUE(ReadStringFromFile(&text, base + ".shader")) << base;

    ShaderErrors errors;
    std::unique_ptr<ParserShader> tree = Parse(text, errors);
    // Prints the parser's messages on failure, as they are the quickest way to see why a file gave
    // no tree.
    ASSERT_NE(tree, nullptr) << DumpShaderErrors(errors);
    std::string dump = DumpParseTree(*tree);
    // The messages are part of the comparison, so a new or lost warning fails the test even if the
    // tree is the same. A parse without messages adds no section.
    if (!errors.IsEmpty())
        dump += "-- messages\n" + DumpShaderErrors(errors);

    const char* update = std::getenv("QUELT_UPDATE_GOLDENS");
    // Just the exact value "1" switches to writing; unset or other values compare. In writing mode
    // the test ends without a comparison, so a pass then says nothing about the parser.
    if (update != nullptr && std::string(update) == "1")
    {
        ASSERT_TRUE(WriteBytesToFile(dump.data(), static_cast<int>(dump.size()), base + ".txt"));
        return;
    }
    std::string expected;
    ASSERT_TRUE(ReadStringFromFile(&expected, base + ".txt")) << base;
    EXPECT_EQ(dump, expected);
}

// Each name stands for a pair of files in ParseTrees/. The name also becomes part of the test's
// name, where GoogleTest takes letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(ShaderParser, ShaderParseTreeGolden,
                         ::testing::Values("Properties", "Category", "Tags", "PassState", "Combiners",
                                           "FallbackAndPasses", "Programs", "Default"),
                         [](const ::testing::TestParamInfo<const char*>& info)
                         { return std::string(info.param); });

TEST(ShaderParser, APassWithoutCommandsHasTheInitialState)
{
    ShaderErrors errors;
    // The pass has one bare SetTexture, so that the defaults of a texture stage can be checked
    // along with those of the state.
    std::unique_ptr<ParserShader> tree =
        Parse("Shader \"S\" { SubShader { Pass { SetTexture [_T] } } }", errors);
    ASSERT_NE(tree, nullptr);
    const ShaderLab::ParserState& state = FirstPass(*tree).state;
    EXPECT_EQ(state.name, "");
    // These numbers are also the baseline of the dumps: a pass that sets one of them explicitly,
    // such as a culling of 2, gets no line for it. A change of default therefore shows up here and
    // in the golden files.
    EXPECT_EQ(state.depth.depthFunc, 4);
    EXPECT_EQ(state.blend.alphaTest, 0);
    EXPECT_FALSE(state.alphaTestRef.isProperty);
    EXPECT_EQ(state.alphaTestRef.val, 0);
    EXPECT_EQ(state.culling, 2);
    EXPECT_TRUE(state.depth.depthWrite);
    EXPECT_FALSE(state.lighting);
    EXPECT_FALSE(state.blend.alphaToMask);
    EXPECT_EQ(state.blend.srcBlend, 1);
    EXPECT_EQ(state.blend.dstBlend, 0);
    EXPECT_EQ(state.blend.srcBlendAlpha, 1);
    EXPECT_EQ(state.blend.dstBlendAlpha, 0);
    EXPECT_EQ(state.blend.renderTargetWriteMask, 15);
    // The five fixed-function colours start as literals with a first component of 0 and an alpha
    // of 1.
    for (const ShaderLab::ParserColorVal* color :
         {&state.color, &state.matDiffuse, &state.matAmbient, &state.matSpecular, &state.matEmissive})
    {
        EXPECT_FALSE(color->isProperty);
        EXPECT_EQ(color->components[0].val, 0);
        EXPECT_EQ(color->components[3].val, 1);
    }
    // Fog starts out as references to named properties rather than literals, so its values are
    // found by name and not fixed by the parse.
    EXPECT_STREQ(FastPropertyName::GetName(state.fogStart.name), "quelt_FogStart");
    EXPECT_STREQ(FastPropertyName::GetName(state.fogEnd.name), "quelt_FogEnd");
    EXPECT_STREQ(FastPropertyName::GetName(state.fogDensity.name), "quelt_FogDensity");
    EXPECT_TRUE(state.fogColor.isProperty);
    EXPECT_STREQ(FastPropertyName::GetName(state.fogColor.colorName), "quelt_FogColor");
    EXPECT_EQ(state.fogMode, -1);
    EXPECT_EQ(state.colorMaterial, 0);
    EXPECT_EQ(state.channels.GetTargetMask(), 0u);
    EXPECT_TRUE(state.tags.empty());
    EXPECT_EQ(state.lod, 0);

    const ShaderLab::ParserTextureStage& stage = FirstPass(*tree).textureStages.at(0);
    // In the hex form of the dumps these two are 0x01010000 and 0x01050004.
    EXPECT_EQ(stage.colorCombiner, 16842752u) << "the texture";
    EXPECT_EQ(stage.alphaCombiner, 17104900u) << "the texture's alpha";
    EXPECT_EQ(stage.matrixName, -1);
    EXPECT_FALSE(stage.hasConstantColor);
}

namespace
{
// One text with everything its parse should yield. The label doubles as the test's name, so it has
// to be unique. The text is a std::string because one case contains a zero byte.
struct ErrorCase
{
    const char* label;
    std::string text;
    bool tree; // whether the grammar still gives a tree
    const char* messages;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ErrorCase. It puts the label into failure output in place of the raw bytes of the struct.
void PrintTo(const ErrorCase& c, std::ostream* out)
{
    *out << c.label;
}

class ShaderParseErrors : public ::testing::TestWithParam<ErrorCase>
{
};
} // namespace

TEST_P(ShaderParseErrors, ReportsTheMessageAtItsLine)
{
    const ErrorCase& c = GetParam();
    ShaderErrors errors;
    std::unique_ptr<ParserShader> tree = Parse(c.text, errors);
    // Checked apart from the messages, as an error does not always cost the tree: a second program
    // of a kind is reported and the tree is still returned.
    EXPECT_EQ(tree != nullptr, c.tree);
    EXPECT_EQ(DumpShaderErrors(errors), c.messages);
}

INSTANTIATE_TEST_SUITE_P(
    ShaderParser, ShaderParseErrors,
    ::testing::Values(
        ErrorCase{"OtherProgramKind",
                  "Shader \"P\" {\nSubShader { Pass {\nProgram \"gp\" { SubProgram { \"x\" } }\n} } }", true,
                  "error 3: Shader program had errors\n"},
        ErrorCase{"TwoVertexPrograms",
                  "Shader \"P\" {\nSubShader { Pass {\nProgram \"vp\" { }\nProgram \"vp\" { }\n} } }", true,
                  "error 4: Shader program of type 'vp' already exists\n"},
        ErrorCase{"VertexToTexCoord0",
                  "Shader \"B\" { SubShader { Pass {\nBindChannels { Bind \"vertex\", texcoord0 }\n} } }",
                  true, "error 0: Invalid channel binding (0 to 5)\n"},
        ErrorCase{"NormalToColor",
                  "Shader \"B\" { SubShader { Pass { BindChannels { Bind \"normal\", color } } } }", true,
                  "error 0: Invalid channel binding (1 to 2)\n"},
        ErrorCase{"UnknownSourceToAttribute",
                  "Shader \"B\" { SubShader { Pass { BindChannels { Bind \"uv9\", ATTR3 } } } }", true,
                  "error 0: Invalid channel binding (-1 to 16)\n"},
        ErrorCase{"SyntaxErrorOnTheLastLine", "Shader \"S\" {\nSubShader { Pass { } }\n}\n}", false,
                  "error 4: Parse error: syntax error\n"},
        ErrorCase{"UnknownWord", "Shader \"S\" {\nSubShader {\nPass { ZWrite Maybe } } }", false,
                  "error 3: Parse error: syntax error\n"},
        ErrorCase{"ZeroByte", std::string("Shader \"S\" { \0 }", 16), false,
                  "error 1: Parse error: syntax error\n"},
        ErrorCase{"MaskWithOtherLetters", "Shader \"S\" { SubShader { Pass { ColorMask RGBX } } }", false,
                  "error 1: Parse error: syntax error\n"},
        ErrorCase{"PropertyKeywordAfterATexture",
                  "Shader \"S\" { Properties { _T (\"t\", 2D) = \"white\"\n_C (\"c\", Color) = (1,1,1,1) } }",
                  false, "error 2: Parse error: syntax error\n"},
        ErrorCase{"UnterminatedWarningAtTheEnd", "Shader \"S\" { }\n#warning at the end", true,
                  "error 2: Parse error: #warning not terminated\n"},
        ErrorCase{"UnterminatedWarningInside", "Shader \"S\" {\n#WARNING inside", false,
                  "error 2: Parse error: #warning not terminated\nerror 2: Parse error: syntax error\n"},
        ErrorCase{"ErrorDirective", "Shader \"S\" {\n#ERROR stop here\n}", true, "error 2: stop here\n"},
        ErrorCase{"WarningDirective", "Shader \"S\" {\n#WARNING look\n}", true, "warning 2: look\n"},
        ErrorCase{"UnclosedComment", "Shader \"S\" { /* /* */", false,
                  "error 1: Parse error: Block comment not closed (EOF in comment)\n"
                  "error 1: Parse error: syntax error\n"},
        ErrorCase{"Empty", "", false, "error 1: Parse error: syntax error\n"}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.label); });

TEST(ShaderParser, TheLaterProgramOfAKindWinsAndInvalidBindingsAreDropped)
{
    ShaderErrors errors;
    std::unique_ptr<ParserShader> tree =
        Parse("Shader \"P\" { SubShader { Pass {\n"
              "BindChannels { Bind \"vertex\", texcoord0 Bind \"texcoord\", texcoord1 }\n"
              "Program \"vp\" { SubProgram { \"first\" } }\n"
              "Program \"vp\" { SubProgram { \"second\" } }\n"
              "Program \"gp\" { SubProgram { \"other\" } }\n"
              "} } }",
              errors);
    ASSERT_NE(tree, nullptr);
    const ShaderLab::ParserPass& pass = FirstPass(*tree);
    ASSERT_NE(pass.programs[ShaderLab::kParserProgramSlotVertex], nullptr);
    // The second "vp" block replaces the first instead of adding to it, hence a size of 1.
    ASSERT_EQ(pass.programs[ShaderLab::kParserProgramSlotVertex]->size(), 1u);
    EXPECT_EQ(pass.programs[ShaderLab::kParserProgramSlotVertex]->at(0).programText, "second");
    // The "gp" block takes no slot at all, so the other two stay empty.
    EXPECT_EQ(pass.programs[ShaderLab::kParserProgramSlotUnused], nullptr);
    EXPECT_EQ(pass.programs[ShaderLab::kParserProgramSlotFragment], nullptr);
    // The first binding asks for source 0 to target 5, which is refused. The second asks for
    // source 3 to target 6 and is kept, so one bad binding does not cost the others in its block.
    EXPECT_EQ(pass.state.channels.GetSourceForTarget(6), 3) << "the valid binding stays";
    EXPECT_EQ(pass.state.channels.GetSourceForTarget(5), -1) << "the invalid one is dropped";
}

TEST(ShaderParser, SubProgramsAreKeptByRendererKind)
{
    // Six sub-programs name a renderer and the seventh does not. The unnamed one stands last, so
    // it is the last entry in each filtered list, whatever else was kept.
    const std::string text = "Shader \"K\" { SubShader { Pass { Program \"vp\" {\n"
                             "SubProgram \"opengl \" { } SubProgram \"d3d9 \" { } SubProgram \"d3d11 \" { }\n"
                             "SubProgram \"ps3 \" { } SubProgram \"xbox360 \" { } SubProgram \"gles \" { }\n"
                             "SubProgram { \"any\" } } } } }";
    struct KindCase
    {
        int kind;
        size_t kept;
    };
    // Each named kind keeps its own and the unnamed one; 4 and 7 keep all, 5 only the unnamed one.
    const KindCase cases[] = {{0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 7}, {5, 1}, {6, 2}, {7, 7}, {8, 2}};
    for (const KindCase& c : cases)
    {
        // A new error list and tree for each kind; the program pointer below belongs to that tree
        // and is valid for this round alone.
        ShaderErrors errors;
        std::unique_ptr<ParserShader> tree = Parse(text, errors, c.kind);
        ASSERT_NE(tree, nullptr) << c.kind;
        const ShaderLab::ParserProgram* program =
            FirstPass(*tree).programs[ShaderLab::kParserProgramSlotVertex].get();
        ASSERT_NE(program, nullptr);
        EXPECT_EQ(program->size(), c.kept) << "renderer kind " << c.kind;
        EXPECT_EQ(program->back().programText, "any");
    }
}

TEST(ShaderParser, DeepNestingIsRefusedPastTheStackLimit)
{
    auto nested = [](int depth)
    {
        std::string text = "Shader \"N\" {";
        for (int i = 0; i < depth; ++i)
            text += " Category {";
        text += " SubShader { Pass { } }";
        for (int i = 0; i < depth; ++i)
            text += " }";
        return text + " }";
    };
    {
        // Past the stacks' first 200 entries: they grow.
        ShaderErrors errors;
        std::unique_ptr<ParserShader> tree = Parse(nested(1000), errors);
        ASSERT_NE(tree, nullptr) << DumpShaderErrors(errors);
        // The categories add no level of their own: the subshader inside a thousand of them ends
        // up directly in the shader's list.
        EXPECT_EQ(tree->subShaders.size(), 1u);
        EXPECT_TRUE(errors.IsEmpty());
    }
    {
        ShaderErrors errors;
        // Between 1000 and 5000 levels lies the limit. Going past it ends in an ordinary message
        // and a null tree.
        EXPECT_EQ(Parse(nested(5000), errors), nullptr);
        EXPECT_EQ(DumpShaderErrors(errors), "error 1: Parse error: memory exhausted\n");
    }
    ShaderErrors errors;
    // A parse that was given up must leave nothing behind that counts against the next one.
    EXPECT_NE(Parse(nested(1), errors), nullptr) << "the next parse starts afresh";
}

// The first text breaks off inside its subshader and gives no tree, but its name was recorded on
// the way and can still be asked for. The second fails on its first word, before a name is read,
// and must not show the "Half" of the parse before.
TEST(ShaderParser, TheShaderNameIsKnownAsSoonAsItIsRead)
{
    ShaderErrors errors;
    EXPECT_EQ(Parse("Shader \"Half\" { SubShader {", errors), nullptr);
    EXPECT_EQ(ShaderLab::GetCurrentShaderName(), "Half");
    EXPECT_EQ(Parse("Shaders \"No\" { }", errors), nullptr);
    EXPECT_EQ(ShaderLab::GetCurrentShaderName(), "") << "each parse starts without a name";
}

// Numbers are handed out from 0 without gaps. Looking up a new string adds it, and another
// spelling of a known one returns the old number and leaves the stored text alone.
TEST(ShaderTags, InternCaseInsensitivelyInOrderOfFirstUse)
{
    ShaderLab::ClearTagTable();
    EXPECT_EQ(ShaderLab::GetTagID("Queue"), 0);
    EXPECT_EQ(ShaderLab::GetTagID("Transparent"), 1);
    EXPECT_EQ(ShaderLab::GetTagID("QUEUE"), 0);
    EXPECT_EQ(ShaderLab::GetTagString(0), "Queue") << "kept as first seen";
    EXPECT_EQ(ShaderLab::GetTagString(1), "Transparent");
    // A number past the end or below zero gives a placeholder text, so a caller need not check the
    // range first.
    EXPECT_EQ(ShaderLab::GetTagString(2), "<unknown tag>");
    EXPECT_EQ(ShaderLab::GetTagString(-1), "<unknown tag>");
    EXPECT_EQ(ShaderLab::GetTagID(std::string("a\0b", 3)), 2);
    // A comparison that stopped at the zero byte would see "a" and "A", take them for the same tag
    // and answer 2.
    EXPECT_EQ(ShaderLab::GetTagID(std::string("A\0c", 3)), 3) << "the whole string counts";
    ShaderLab::ClearTagTable();
    EXPECT_EQ(ShaderLab::GetTagID("Transparent"), 0) << "numbering starts again";
    // Leaves an empty table, so that tests run later number their tags from 0.
    ShaderLab::ClearTagTable();
}

// The third argument marks a warning and the fourth an entry that ClearNonKept leaves in place.
// Entries are added out of order on purpose, so the sorted dump shows that the list does the
// ordering.
TEST(ShaderErrorList, IsOrderedByLineThenTextWithoutDuplicates)
{
    ShaderErrors errors;
    errors.AddShaderError("b", 2, true);
    errors.AddShaderError("a", 2, false, true);
    errors.AddShaderError("z", 1, true);
    // Severity is not part of the comparison: the earlier entry stays an error although this one
    // is a warning.
    errors.AddShaderError("a", 2, true); // same line and text: not added
    EXPECT_EQ(DumpShaderErrors(errors), "warning 1: z\nerror 2: a\nwarning 2: b\n");
    EXPECT_TRUE(errors.HasErrors());
    errors.ClearNonKept();
    // Both warnings go and the entry added as kept remains. Clear, below, removes that one as
    // well.
    EXPECT_EQ(DumpShaderErrors(errors), "error 2: a\n");
    errors.Clear();
    // After Clear this warning is the sole entry, so HasErrors is asked about a list that is not
    // empty yet holds no error.
    errors.AddShaderError("w", -1, true);
    EXPECT_FALSE(errors.HasErrors()) << "warnings do not count";
}
