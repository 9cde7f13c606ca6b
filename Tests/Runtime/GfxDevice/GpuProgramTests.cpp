// Program texts on a device without programs: which texts are known, how an
// unknown, empty or failed text is reported (once), the parameters a program
// records (built-in names apart, "_ST" scale-offset links), the texture
// channels they need, and program sets that never run here.

#include "External/shaderlab/Library/PropertySheet.h"
#include "External/shaderlab/Library/ShaderErrors.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Tests/TestSupport/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Turns a name into the integer id that the parameter tables and property sheets are keyed by.
int Name(const char* name)
{
    return FastPropertyName::InternName(name);
}

// Keeps only the message texts, in the order reported, so they can be compared with a plain list.
std::vector<std::string> Messages(const ShaderErrors& errors)
{
    std::vector<std::string> messages;
    for (const ShaderErrors::ShaderError& e : errors.GetErrors())
        messages.push_back(e.message);
    return messages;
}

// The program cache is shared by the whole process and remembers failed texts. Emptying it before
// and after each test keeps a text from being silent merely because an earlier test used it.
class GpuProgramTest : public ::testing::Test
{
protected:
    void SetUp() override { GpuProgramCache::Cleanup(); }
    void TearDown() override { GpuProgramCache::Cleanup(); }
};
} // namespace

// Offers every name to both the matrix and the vector table. A built-in name must be taken by
// exactly one of them, and an ordinary name, or one past the last texture matrix, by neither.
TEST(BuiltinShaderParams, NamesBindInTheirOwnTableOnly)
{
    struct Case
    {
        const char* name;
        int matrix; // built-in matrix number, or -1
        int vector; // built-in vector number, or -1
    } cases[] = {
        {"glstate_matrix_mvp", 0, -1},
        {"_Object2World", 2, -1},
        {"glstate_matrix_texture7", 14, -1},
        {"glstate_light0_diffuse", -1, 0},
        {"_WorldSpaceCameraPos", -1, 19},
        {"quelt_SHC", -1, 37},
        {"_MainTex", -1, -1},
        {"glstate_matrix_texture8", -1, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        BuiltinShaderParams params;
        // Marks every matrix slot as unbound (-1) and empties the vector list; the checks below
        // depend on that start.
        ResetBuiltinParams(params);
        const int name = Name(c.name);
        EXPECT_EQ(BindBuiltinMatrixParam(params, name, 3, 4, 4), c.matrix >= 0);
        EXPECT_EQ(BindBuiltinVectorParam(params, name, 5, 4), c.vector >= 0);
        // Looks at all slots, not just the expected one, so a write to a wrong slot shows up. For
        // _Object2World, slot 2 holds 3 and the others stay at -1.
        for (int m = 0; m < kShaderMatCount; ++m)
            EXPECT_EQ(params.matrices[m].paramIndex, m == c.matrix ? 3 : -1);
        if (c.vector < 0)
        {
            EXPECT_EQ(params.vectorCount, 0);
            EXPECT_EQ(params.usedVectors, 0u);
            continue;
        }
        ASSERT_EQ(params.vectorCount, 1);
        EXPECT_EQ(params.vectors[0].paramIndex, 5);
        EXPECT_EQ(params.vectors[0].builtin, c.vector);
        EXPECT_EQ(params.vectors[0].dimension, 4);
        // One bit for each built-in vector. The mask needs 64 bits, since quelt_SHC is number 37.
        EXPECT_EQ(params.usedVectors, uint64_t(1) << c.vector);
    }
}

TEST(BuiltinShaderParams, RebindingAMatrixOverwritesAndVectorsAppend)
{
    BuiltinShaderParams params;
    ResetBuiltinParams(params);
    ASSERT_TRUE(BindBuiltinMatrixParam(params, Name("_Object2World"), 1, 4, 4));
    ASSERT_TRUE(BindBuiltinMatrixParam(params, Name("_Object2World"), 7, 3, 4));
    // Each built-in matrix has a single slot, so the second binding replaces both the index and
    // the row count.
    EXPECT_EQ(params.matrices[kShaderMatObject2World].paramIndex, 7);
    EXPECT_EQ(params.matrices[kShaderMatObject2World].rows, 3);

    ASSERT_TRUE(BindBuiltinVectorParam(params, Name("_LightColor0"), 0, 4));
    ASSERT_TRUE(BindBuiltinVectorParam(params, Name("quelt_SHC"), 1, 4));
    EXPECT_EQ(params.vectorCount, 2);
    // Vectors are appended in binding order, while the mask records their built-in numbers, 18 and
    // 37.
    EXPECT_EQ(params.usedVectors, (uint64_t(1) << 18) | (uint64_t(1) << 37));

    // A record full of entries takes no more, and is not written past.
    for (int i = params.vectorCount; i < kShaderVecCount + 5; ++i)
        EXPECT_TRUE(BindBuiltinVectorParam(params, Name("_LightColor0"), i, 4));
    // The loop starts at 2 and makes five more calls than there are free entries. Those calls
    // still return true, because the name is a built-in one; only the storing is skipped.
    EXPECT_EQ(params.vectorCount, kShaderVecCount);
}

TEST(BuiltinShaderParams, TheGlobalSheetHoldsTheIdentityMVPAndRemembersBuiltinEntries)
{
    ShaderLab::PropertySheet& global = ShaderLab::GetGlobalProperties();
    ASSERT_TRUE(global.HasProperty(Name("glstate_matrix_mvp")));
    const float* mvp = global.GetMatrix(Name("glstate_matrix_mvp"));
    // In a 4x4 matrix stored as 16 floats, the diagonal is at 0, 5, 10 and 15, the multiples of 5.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(mvp[i], i % 5 == 0 ? 1.0f : 0.0f);

    float* projection = global.GetBuiltinMatrix(kShaderMatProjection);
    ASSERT_NE(projection, nullptr);
    projection[0] = 2.0f;
    // The sheet hands out the same storage each time, so a write through the first pointer is seen
    // by later readers.
    EXPECT_EQ(global.GetBuiltinMatrix(kShaderMatProjection), projection);
    ShaderLab::PropertySheet material;
    // The material has no entry of its own, so the lookup falls through to the global sheet and
    // finds the 2 written above.
    EXPECT_EQ(material.GetMatrix(Name("glstate_matrix_projection"))[0], 2.0f);
    // The count is one past the last valid matrix number and gives null.
    EXPECT_EQ(global.GetBuiltinMatrix(kShaderMatCount), nullptr);
    // The global sheet outlives this test, so the changed element is put back for the tests that
    // follow.
    projection[0] = 1.0f;
}

// The match is by prefix and exact: wrong case, a leading space or a cut-off prefix makes a text
// unknown. A prefix may also start with a version, as in "3.0-!!ARBfp1.0".
TEST_F(GpuProgramTest, KnownPrefixesAreSilentAndAnythingElseIsUnknown)
{
    struct Case
    {
        const char* text;
        bool unknown;
    } cases[] = {
        {"!!ARBvp1.0\nMOV result.position, vertex.position;", false},
        {"3.0-!!ARBfp1.0 ...", false},
        {"!!GLES\n#ifdef VERTEX", false},
        {"!!GLSL", false},
        {"vs_2_0\ndcl_position v0", false},
        {"ps_3_0", false},
        {"sce_fp_rsx", false},
        {"ps_dx11 x", false},
        {"!!GLE", true}, // shorter than the prefix
        {"!!arbvp1.0", true},
        {" vs_2_0", true},
        {"", true},
        {"!!error", true},
    };
    ConsoleCapture console;
    for (const Case& c : cases)
        EXPECT_EQ(IsUnknownProgramKind(c.text), c.unknown) << c.text;
    // Classifying a text reports nothing, even for the unknown ones; reporting is left to the code
    // that loads it.
    EXPECT_EQ(console.Text(), "");

    // The one kind that is recognised yet writes to the console, hence its place outside the
    // silent table.
    EXPECT_FALSE(IsUnknownProgramKind("!!ATIfs1.0\nStartConstants;"));
    EXPECT_EQ(console.Text(), "@TODO: found ATIfs1.0 shader; those are not supported anymore\n");
}

TEST_F(GpuProgramTest, BadTextsAreReportedOnceThroughTheCache)
{
    struct Case
    {
        const char* text;
        std::vector<std::string> errors;
        const char* console;
    } cases[] = {
        {"!!GLES\nvoid main() {}", {}, ""},
        {"cg_vertex_program_text", {"Unrecognized program string: cg_vertex_ ..."}, ""},
        {"short", {"Unrecognized program string: short ..."}, ""},
        {"", {"Empty program string"}, ""},
        {"!!error", {}, "Shader had programs with errors, disabling subshader\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        ConsoleCapture console;
        ShaderErrors first;
        // Null is the result for a known text as well, since this device has no programs. Only the
        // errors and the console tell the cases apart.
        EXPECT_EQ(GpuProgramCache::Acquire(c.text, first), nullptr);
        EXPECT_EQ(Messages(first), c.errors);
        EXPECT_EQ(console.Text(), c.console);
        // Failures are stored too, and this entry is what keeps the second request quiet.
        EXPECT_TRUE(GpuProgramCache::Contains(c.text));

        console.Clear();
        // A fresh error list, so a repeated report could not hide among the first ones.
        ShaderErrors second;
        EXPECT_EQ(GpuProgramCache::Acquire(c.text, second), nullptr);
        EXPECT_TRUE(second.IsEmpty());
        EXPECT_EQ(console.Text(), "");
    }
    GpuProgramCache::Cleanup();
    EXPECT_FALSE(GpuProgramCache::Contains("short"));
}

TEST_F(GpuProgramTest, ParametersKeepBuiltinsApartAndLinkScaleOffsetVectors)
{
    ShaderErrors errors;
    ProgramParamList list;
    // An unknown text adds one error, but the list can still take parameters.
    list.Init("unknown program kind", errors);
    EXPECT_EQ(errors.GetErrors().size(), 1u);
    list.AddVectorParam(0, 4, "_MainTex_ST");
    // Three components are too few for a scale and an offset, so this one gets no link.
    list.AddVectorParam(1, 3, "_MainTex_ST");
    // Nothing precedes the suffix, so there is no texture name to link to.
    list.AddVectorParam(2, 4, "_ST");
    list.AddVectorParam(3, 4, "_Color");
    list.AddVectorParam(4, 4, "_WorldSpaceCameraPos");
    list.AddMatrixParam(5, "glstate_matrix_mvp", 4, 4);
    list.AddMatrixParam(6, "_MyMatrix", 3, 4);
    list.AddTextureParam(7, "_MainTex", 2);

    const std::vector<ProgramParamList::VectorParam>& vectors = list.GetVectorParams();
    // Five vectors were added, but _WorldSpaceCameraPos went to the built-in record, which leaves
    // four.
    ASSERT_EQ(vectors.size(), 4u);
    EXPECT_EQ(vectors[0].name, Name("_MainTex_ST"));
    EXPECT_EQ(vectors[0].scaleOffsetOf, Name("_MainTex"));
    EXPECT_EQ(vectors[1].scaleOffsetOf, -1);
    EXPECT_EQ(vectors[2].scaleOffsetOf, -1);
    EXPECT_EQ(vectors[3].scaleOffsetOf, -1);
    EXPECT_EQ(vectors[3].index, 3);

    const BuiltinShaderParams& builtins = list.GetBuiltinParams();
    EXPECT_EQ(builtins.vectorCount, 1);
    EXPECT_EQ(builtins.vectors[0].paramIndex, 4);
    EXPECT_EQ(builtins.matrices[kShaderMatMVP].paramIndex, 5);
    // The MVP matrix was taken as a built-in, so only _MyMatrix is listed.
    ASSERT_EQ(list.GetMatrixParams().size(), 1u);
    EXPECT_EQ(list.GetMatrixParams()[0].rows, 3);
    ASSERT_EQ(list.GetTextureParams().size(), 1u);
    EXPECT_EQ(list.GetTextureParams()[0].dimension, 2);

    // Init starts the list over.
    list.Init("!!GLES", errors);
    EXPECT_TRUE(list.GetVectorParams().empty());
    EXPECT_TRUE(list.GetTextureParams().empty());
    EXPECT_EQ(list.GetBuiltinParams().vectorCount, 0);
    EXPECT_EQ(list.GetBuiltinParams().matrices[kShaderMatMVP].paramIndex, -1);
}

// The texture's position in the list selects the texture coordinate target, and the generation
// mode in its environment selects the source. Modes 0 and 3 read texture coordinates, modes 1, 4
// and 5 need the normal instead, and mode 2 needs neither.
TEST_F(GpuProgramTest, TextureParametersBindTheirCoordinatesByGenerationMode)
{
    struct Case
    {
        int texGen; // -1: no environment anywhere
        int coordSource;
        int normalSource;
    } cases[] = {
        {-1, kShaderChannelTexCoord0, -1}, {0, kShaderChannelTexCoord0, -1},
        {1, -1, kShaderChannelNormal},     {2, -1, -1},
        {3, kShaderChannelTexCoord0, -1},  {4, -1, kShaderChannelNormal},
        {5, -1, kShaderChannelNormal},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.texGen);
        ShaderErrors errors;
        ProgramParamList list;
        list.Init("!!GLES", errors);
        // Takes the first coordinate target and has no environment, so it shows that the mode of
        // the second texture does not leak into its neighbour.
        list.AddTextureParam(0, "_UnusedByAnyOtherSheet", 2);
        list.AddTextureParam(1, "_TexGenUnderTest", 2);
        ShaderLab::PropertySheet sheet;
        // Creating the entry is itself a change, so for -1 the sheet is left empty to test the
        // lookup that finds nothing.
        if (c.texGen >= 0)
            sheet.GetOrCreateTexEnv(Name("_TexGenUnderTest")).SetTexGenMode(c.texGen);
        VertexChannelBindings bindings;
        list.BindTextureChannels(bindings, sheet);
        EXPECT_EQ(bindings.GetSourceForTarget(kVertexCompTexCoord0), kShaderChannelTexCoord0);
        EXPECT_EQ(bindings.GetSourceForTarget(kVertexCompTexCoord0 + 1), c.coordSource);
        // Generated coordinates are worked out from the normal, so it is bound to its own target
        // and not to the texture's.
        EXPECT_EQ(bindings.GetSourceForTarget(kVertexCompNormal), c.normalSource);
    }
}

TEST_F(GpuProgramTest, ProgramSetsNeverRunOnThisDevice)
{
    SubProgramSet* untried = new SubProgramSet();
    // A null program does not count as an attempt, so the set stays untried and unsupported.
    untried->AddProgram(nullptr);
    EXPECT_FALSE(untried->WasTried());
    EXPECT_FALSE(untried->IsSupported());
    untried->Release();

    ShaderErrors errors;
    auto* list = new ProgramParamList();
    list->Init("!!GLES", errors);
    // Every keyword bit is set, so the false answer from UsesShadowKeywords below comes from the
    // list being dropped, not from an empty mask.
    list->SetKeywordMask(~0u);
    SubProgramSet* set = new SubProgramSet();
    // A new set already holds one reference. This makes two, matched by the two Release calls at
    // the end.
    set->Retain();
    // The set takes ownership, so the list must not be touched after this call.
    set->AddProgram(list); // freed at once: nothing runs it
    EXPECT_TRUE(set->WasTried());
    EXPECT_FALSE(set->IsSupported());
    EXPECT_TRUE(set->GetLists().empty());
    VertexChannelBindings pass;
    set->ApplyChannels(pass);
    EXPECT_FALSE(set->UsesShadowKeywords());
    // With no lists left, ApplyChannels has nothing to add and the pass asks for no vertex
    // channels.
    EXPECT_EQ(pass.GetTargetMask(), 0u);
    set->Release();
    set->Release();
}
