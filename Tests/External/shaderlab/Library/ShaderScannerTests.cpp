// The ShaderLab scanner alone: tokens and their values from small snippets,
// the scanner states, line counting, comments and directives, and what it
// does with text that is cut off or memory that runs out.

#include "External/shaderlab/Library/ShaderParser.h"
#include "Tests/External/shaderlab/Library/ParseTreeDump.h"
#include "Tests/TestSupport/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace
{
// What one scan leaves behind, flattened to text so that a case can compare it with a single
// string literal. On a mismatch the failure output then shows the whole token sequence.
struct Scan
{
    std::string tokens; // descriptions, separated by spaces
    std::string messages;
    int finalLine = 0;
};

// Runs the scanner without the parser. The text goes in as pointer and length, not as a C string,
// so a zero byte inside it is scanned like any other byte; the OtherBytes case depends on that.
// The token descriptions are joined with single spaces, so "- 5" becomes "'-' NUMBER(5)".
Scan ScanText(const std::string& text)
{
    ShaderErrors errors;
    std::vector<ShaderLab::ScannedShaderToken> tokens;
    Scan scan;
    ShaderLab::ScanShaderTokens(text.data(), text.size(), errors, &tokens, &scan.finalLine);
    for (const ShaderLab::ScannedShaderToken& token : tokens)
        scan.tokens += (scan.tokens.empty() ? "" : " ") + token.description;
    scan.messages = DumpShaderErrors(errors);
    return scan;
}

// One row of the token table. The text is a std::string because a row may hold a zero byte, which
// a plain literal would end at. The label becomes part of the test's name, so it must be unique
// and made of letters and digits.
struct TokenCase
{
    const char* label;
    std::string text;
    const char* tokens;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TokenCase. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const TokenCase& c, std::ostream* out)
{
    *out << c.label;
}

class ShaderScannerTokens : public ::testing::TestWithParam<TokenCase>
{
};
} // namespace

TEST_P(ShaderScannerTokens, GivesTheseTokens)
{
    const TokenCase& c = GetParam();
    ConsoleCapture quiet; // the colour-material state echoes
    const Scan scan = ScanText(c.text);
    EXPECT_EQ(scan.tokens, c.tokens) << c.text;
    // A row of this table must scan without any message. Text that reports something belongs in
    // DirectivesAndUnterminatedInput.
    EXPECT_EQ(scan.messages, "");
}

// Many rows check that a word's meaning depends on the word before it: Color is CHANNEL(2) right
// after Bind and COLOR again after that. Numbers in a family run on from its first member:
// texcoord0 is 5, so TEXCOORD7 is 5 + 7 = 12, and attr0 is 13, so ATTR15 is 28, while ATTR16 is
// past the range and falls back to an identifier. Mask letters add up as bits: RGB gives 14 and
// adding A gives 15, so A is worth 1.
INSTANTIATE_TEST_SUITE_P(
    ShaderScanner, ShaderScannerTokens,
    ::testing::Values(
        TokenCase{"KeywordsInAnyCase", "sHaDeR SHADER shader subshader", "SHADER SHADER SHADER SUBSHADER"},
        TokenCase{"LongerWordIsAnIdentifier", "shaders Pass Passes _Color",
                  "IDENTIFIER(shaders) PASS IDENTIFIER(Passes) IDENTIFIER(_Color)"},
        TokenCase{"OnOffWords", "On true OFF False", "ON ON OFF OFF"},
        TokenCase{"CullAndBlendWords", "Front back Zero OneMinusSrcAlpha OneMinusConstantAlpha",
                  "CULLMODE(1) CULLMODE(2) BLENDFACTOR(0) BLENDFACTOR(10) BLENDFACTOR(14)"},
        TokenCase{"MaskLetters", "ColorMask RGB", "COLORMASK MASK(14)"},
        TokenCase{"MaskOfAll", "colormask aBgR0 a", "COLORMASK MASK(15) IDENTIFIER(a)"},
        TokenCase{"MaskZero", "ColorMask 0", "COLORMASK MASK(0)"},
        TokenCase{"MaskOff", "ColorMask Off", "COLORMASK OFF"},
        TokenCase{"MaskWithOtherLetters", "ColorMask RGBX", "COLORMASK IDENTIFIER(RGBX)"},
        TokenCase{"TwoWordSourceOneSpace", "SetTexture previous alpha", "SETTEXTURE COMBSRC(4)"},
        TokenCase{"TwoWordSourceTwoSpaces", "SetTexture previous  alpha",
                  "SETTEXTURE COMBSRC(0) IDENTIFIER(alpha)"},
        TokenCase{"CombinerSources", "SetTexture Texture CONSTANT primary ALPHA texture alpha constant alpha",
                  "SETTEXTURE COMBSRC(1) COMBSRC(2) COMBSRC(7) COMBSRC(5) COMBSRC(6)"},
        TokenCase{"CombinerWords", "SetTexture combine one - texture dot3 dot3rgba lerp double quad matrix",
                  "SETTEXTURE COMBINE ONE '-' COMBSRC(1) DOT3 DOT3RGBA LERP DOUBLE QUAD MATRIX"},
        TokenCase{"ZTestTrueIsLEqual", "ZTest True", "ZTEST CMPFUNC(4)"},
        TokenCase{"ComparisonThenInitial", "ZTest LEqual True", "ZTEST CMPFUNC(4) ON"},
        TokenCase{"ZTestOff", "ZTest Off", "ZTEST OFF"},
        TokenCase{"AlphaTestReference", "AlphaTest Greater 0.5", "ALPHATEST CMPFUNC(5) NUMBER(0.5)"},
        TokenCase{"NumberMinusPoint", "-.5", "NUMBER(-0.5)"},
        TokenCase{"PlusIsACharacter", "+3", "'+' NUMBER(3)"},
        TokenCase{"NoExponent", "1e5", "NUMBER(1) IDENTIFIER(e5)"},
        TokenCase{"Fractions", "12.25 -3 0.078 1.", "NUMBER(12.25) NUMBER(-3) NUMBER(0.078) NUMBER(1) '.'"},
        TokenCase{"LoneMinus", "- 5", "'-' NUMBER(5)"},
        TokenCase{"DimensionWords", "2D rect 3D CUBE any",
                  "TEXDIM(2) TEXDIM(2) TEXDIM(3) TEXDIM(4) TEXDIM(5)"},
        TokenCase{"TextureStateLastsToTheBrace", "2D Float } Float", "TEXDIM(2) IDENTIFIER(Float) '}' FLOAT"},
        TokenCase{"TexGenModes", "SetTexture TexGen CubeNormal Pass",
                  "SETTEXTURE TEXGEN TEXGENMODE(5) IDENTIFIER(Pass)"},
        TokenCase{"ChannelWords", "Bind \"c\", Color Color", "BIND STRING(c) ',' CHANNEL(2) COLOR"},
        TokenCase{"TexCoordChannels", "Bind TexCoord Bind texcoord0 Bind TEXCOORD7",
                  "BIND CHANNEL(4) BIND CHANNEL(5) BIND CHANNEL(12)"},
        TokenCase{"AttributeChannels", "Bind attr0 Bind ATTR15 Bind ATTR16",
                  "BIND CHANNEL(13) BIND CHANNEL(28) BIND IDENTIFIER(ATTR16)"},
        TokenCase{"FogWords", "Fog { Mode Exp2 Color Range Off Global } Color",
                  "FOG '{' MODE FOGMODE(3) COLOR RANGE FOGMODE(0) FOGMODE(-1) '}' COLOR"},
        TokenCase{"ColorMaterialModes", "ColorMaterial AmbientAndDiffuse Emission",
                  "COLORMATERIAL COLORMATERIALMODE(2) EMISSION"},
        TokenCase{"BracketedNames", "[_MainTex] [ _X ]", "BRACKETNAME(_MainTex) '[' IDENTIFIER(_X) ']'"},
        TokenCase{"StringsHaveNoEscapes", "\"a\\\" b", "STRING(a\\) IDENTIFIER(b)"},
        TokenCase{"UnclosedStringIsACharacter", "\"open", "'\"' IDENTIFIER(open)"},
        TokenCase{"FormFeedIsNotABlank", "a\fb\v", "IDENTIFIER(a) char(12) IDENTIFIER(b) char(11)"},
        TokenCase{"OtherBytes", std::string("\xc3\x00x", 3), "char(195) STRAY IDENTIFIER(x)"},
        TokenCase{"NumberSignStartsIdentifiers", "#LINEx # y",
                  "IDENTIFIER(#LINEx) IDENTIFIER(#) IDENTIFIER(y)"},
        TokenCase{"NestedComments", "a /* one /* two */ still */ b // c\nd",
                  "IDENTIFIER(a) IDENTIFIER(b) IDENTIFIER(d)"},
        TokenCase{"CommentsInAState", "ZTest /* x */ Less", "ZTEST CMPFUNC(2)"}),
    [](const ::testing::TestParamInfo<TokenCase>& info) { return std::string(info.param.label); });

// After ColorMaterial the scanner does not treat a comment as a comment: the blank, the comment
// and the first line break all go to the console unread. Emission ends that state, so only the
// second line break is counted and the line goes from 1 to 2.
TEST(ShaderScanner, ColorMaterialStateEchoesWhatItSkips)
{
    // Must be constructed before the scan, or the echoed text would reach the real console and
    // Text() would not hold it.
    ConsoleCapture console;
    const Scan scan = ScanText("ColorMaterial /* x */\nEmission\n");
    EXPECT_EQ(scan.tokens, "COLORMATERIAL COLORMATERIALMODE(1)");
    EXPECT_EQ(console.Text(), " /* x */\n");
    EXPECT_EQ(scan.finalLine, 2) << "line breaks the state skips are not counted";
}

// Counting starts at 1. A carriage return and a line feed next to each other, in either order, are
// one break, while two of the same kind are two. Breaks inside comments and strings count as well.
TEST(ShaderScanner, CountsLines)
{
    struct LineCase
    {
        const char* text;
        int line; // after the text
    };
    const LineCase cases[] = {
        {"a\nb", 2},
        {"\r\n", 2},
        {"\n\r", 2},
        {"\r\r", 3},
        {"\n\n", 3},
        {"\r\n\r\n", 3},
        {"// a\nb", 2},
        {"/* a\r\nb\nc\rd */", 4},
        {"\"a\r\nb\nc\"", 3},
        {"#LINE 40\nx", 40},
        {"#line\t 40\r\nx", 40},
        {"#LINE 40", 40},
        {"#LINE\nx", 0},
        {"#LINE 7x\ny", 8},
        {"#line40\nx", 2},
        {"#LINE 99999999999999999999\n", 2147483647},
        {"#LINE 2147483647\n\n/*\n*/\"\n\"", 2147483647},
        {"#WARNING hi\nx", 1},
        {"#ERROR hi\r\nx", 1},
    };
    for (const LineCase& c : cases)
    {
        ConsoleCapture quiet;
        EXPECT_EQ(ScanText(c.text).finalLine, c.line) << c.text;
    }
}

// A #WARNING or #ERROR needs both a text and a line break after it. When either is absent the scan
// ends with a parse error, which is why the y after "#ERROR\n" never becomes a token.
TEST(ShaderScanner, DirectivesAndUnterminatedInput)
{
    struct DirectiveCase
    {
        const char* text;
        const char* tokens;
        const char* messages;
    };
    const DirectiveCase cases[] = {
        {"#WARNING  look here\nx", "IDENTIFIER(x)", "warning 1: look here\n"},
        {"a\n#error broken\r\nb", "IDENTIFIER(a) IDENTIFIER(b)", "error 2: broken\n"},
        {"x #warning at the end", "IDENTIFIER(x)", "error 1: Parse error: #warning not terminated\n"},
        {"x #ERROR\ny", "IDENTIFIER(x)", "error 1: Parse error: #error not terminated\n"},
        {"x #WARNING", "IDENTIFIER(x)", "error 1: Parse error: #warning not terminated\n"},
        {"a /* one /* two */ b", "IDENTIFIER(a)",
         "error 1: Parse error: Block comment not closed (EOF in comment)\n"},
        {"a /*\n/*", "IDENTIFIER(a)", "error 2: Parse error: Block comment not closed (EOF in comment)\n"},
        {"#LINE 5\n#WARNING same\n#LINE 5\n#WARNING same\n", "", "warning 5: same\n"},
    };
    for (const DirectiveCase& c : cases)
    {
        const Scan scan = ScanText(c.text);
        EXPECT_EQ(scan.tokens, c.tokens) << c.text;
        EXPECT_EQ(scan.messages, c.messages) << c.text;
    }
}

TEST(ShaderScanner, ReadsNothingPastTheTextHoweverItIsCutOff)
{
    // Each cut is copied into a block of exactly its size, so reading past it
    // is an error under the address sanitizer.
    const std::string text =
        "Shader \"Cut\" { /* c /* n */ */ Properties { _T (\"t\", 2D) = \"white\" { } }\n"
        "SubShader { Pass { ColorMask RGB ZTest LEqual ColorMaterial Emission\n"
        "Fog { Mode Exp } SetTexture [_T] { combine previous alpha * texture } } }\n"
        "#LINE 12\n#WARNING note\n#ERROR stop\n}";
    ConsoleCapture quiet;
    // The bound is inclusive, so the loop covers the empty text, where data() may be null, as well
    // as the complete one.
    for (size_t cut = 0; cut <= text.size(); ++cut)
    {
        std::vector<char> exact(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(cut));
        ShaderErrors errors;
        // The scanner runs alone first, here without the optional token list and line outputs, so
        // it is exercised even where the parser would give up early. There are no expectations:
        // the test passes by not touching foreign memory.
        ShaderLab::ScanShaderTokens(exact.data(), exact.size(), errors);
        // The caller owns the tree. A cut text may give no tree at all, and deleting a null
        // pointer does nothing.
        delete ShaderLab::ParseShaderText(exact.data(), exact.size(), ShaderLab::kShaderRendererGLES11,
                                          errors);
    }
}

namespace
{
// Global because the scanner takes a plain function pointer, which leaves no room for per-test
// context. Each round sets it again before parsing.
int gAllocationsLeft = 0;

// Grants requests until the budget is used up, then refuses every later one. A refusal does not
// lower the count, so it stays at zero.
void* FailingAllocator(std::size_t size)
{
    if (gAllocationsLeft <= 0)
        return nullptr;
    --gAllocationsLeft;
    return std::malloc(size);
}

// The allocator setting outlives a single test. Resetting it in TearDown also covers a test that
// leaves early, which would otherwise starve the tests after it.
class ShaderScannerMemory : public ::testing::Test
{
protected:
    void TearDown() override { ShaderLab::SetShaderScannerAllocator(nullptr); }
};
} // namespace

// Moves the point of failure forward by one allocation per round. If the parse needs n
// allocations, rounds 0 to n - 1 must each give no tree and exactly one error, and round n
// succeeds and ends the loop.
TEST_F(ShaderScannerMemory, ExhaustedMemoryEndsTheParseWithAParseError)
{
    const std::string text = "Shader \"M\" { SubShader { Pass { } } }";
    bool parsed = false;
    // Fail the first, the second, ... allocation until none fails.
    for (int allowed = 0; allowed < 16 && !parsed; ++allowed)
    {
        gAllocationsLeft = allowed;
        ShaderLab::SetShaderScannerAllocator(&FailingAllocator);
        ShaderErrors errors;
        std::unique_ptr<ShaderLab::ParserShader> tree(
            ShaderLab::ParseShaderText(text.data(), text.size(), ShaderLab::kShaderRendererGLES11, errors));
        parsed = tree != nullptr;
        if (!parsed)
        {
            EXPECT_EQ(DumpShaderErrors(errors), "error 1: Parse error: memory exhausted\n") << allowed;
        }
    }
    // The loop allows at most 15 allocations. A parse that came to need more would fail here even
    // though every single round behaved.
    EXPECT_TRUE(parsed) << "enough memory parses the text";

    // The last round left the counting allocator installed with its budget partly or fully spent,
    // so it has to go before the parse below.
    ShaderLab::SetShaderScannerAllocator(nullptr);
    ShaderErrors errors;
    std::unique_ptr<ShaderLab::ParserShader> again(
        ShaderLab::ParseShaderText(text.data(), text.size(), ShaderLab::kShaderRendererGLES11, errors));
    EXPECT_NE(again, nullptr) << "a failed start leaves the scanner ready for the next parse";
    EXPECT_TRUE(errors.IsEmpty());
}
