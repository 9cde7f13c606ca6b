/*
 * Tests two process-wide registries: the table that turns shader property names into dense integer
 * indices, and the map that turns shader keywords into small numbers. The property tests share a
 * fixture that empties the table around each test, so they can expect exact indices and check that
 * built-in and light-texture names still resolve after a clean-up. The keyword map is not reset
 * between tests. The overflow test therefore depends on what ran before it in the process, and it
 * leaves the map full.
 */
#include "External/shaderlab/Library/PropertySheet.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderKeywordMap.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

// Each test starts and ends with an empty name table.
class FastPropertyNameTable : public ::testing::Test
{
protected:
    void SetUp() override { FastPropertyName::CleanupNames(); }
    void TearDown() override { FastPropertyName::CleanupNames(); }
};

TEST_F(FastPropertyNameTable, InterningIsDenseAndStable)
{
    // The expected indices below are relative to this count, so the test does not depend on the
    // table starting at zero.
    const int first = FastPropertyName::GetNameCount();
    FastPropertyName mainTex("_MainTex");
    EXPECT_EQ(mainTex.index, first);
    FastPropertyName color("_Color");
    EXPECT_EQ(color.index, first + 1);
    EXPECT_EQ(FastPropertyName("_MainTex").index, mainTex.index);
    // Getting first + 2 also shows that asking for "_MainTex" a second time, on the line before,
    // used up no index.
    EXPECT_EQ(FastPropertyName("_maintex").index, first + 2) << "names differ by case";
    EXPECT_STREQ(mainTex.GetName(), "_MainTex");
    EXPECT_STREQ(FastPropertyName::GetName(color.index), "_Color");
    EXPECT_TRUE(mainTex == FastPropertyName("_MainTex"));
}

TEST_F(FastPropertyNameTable, UnknownIndicesReadAsNoninit)
{
    FastPropertyName none;
    EXPECT_FALSE(none.IsValid());
    // Two negative indices, the first index past the end, and one far beyond it.
    for (int index : {-1, -7, FastPropertyName::GetNameCount(), 1 << 30})
        EXPECT_STREQ(FastPropertyName::GetName(index), "<noninit>") << index;
    EXPECT_STREQ(none.GetName(), "<noninit>");
    // A null name gives -1, an index that reads back as "<noninit>" like those above.
    EXPECT_EQ(FastPropertyName::InternName(nullptr), -1);
}

TEST_F(FastPropertyNameTable, CleanupStartsAFreshTable)
{
    FastPropertyName("_A");
    // "_B" is the second name here, so getting index 0 for it after the clean-up shows that the
    // old entries are gone.
    FastPropertyName("_B");
    FastPropertyName::CleanupNames();
    EXPECT_EQ(FastPropertyName::GetNameCount(), 0);
    EXPECT_STREQ(FastPropertyName::GetName(0), "<noninit>");
    EXPECT_EQ(FastPropertyName("_B").index, 0);
    FastPropertyName::CleanupNames();
    FastPropertyName::CleanupNames(); // no table: nothing to do
}

TEST_F(FastPropertyNameTable, BuiltinParameterNamesFollowTheTableThroughACleanUp)
{
    // The array holds indices into the name table, and these lose their meaning when the table is
    // emptied. Asking for the array again must give indices valid in the new table.
    const int before = BuiltinMatrixParamNames()[kShaderMatMVP];
    EXPECT_STREQ(FastPropertyName::GetName(before), "glstate_matrix_mvp");
    FastPropertyName::CleanupNames();
    // Takes index 0 of the fresh table, so the built-in names cannot simply land where they would
    // in an empty one. An index kept from before the clean-up could then resolve to a different
    // name.
    FastPropertyName::InternName("_SomethingInternedFirst");
    const int after = BuiltinMatrixParamNames()[kShaderMatMVP];
    EXPECT_STREQ(FastPropertyName::GetName(after), "glstate_matrix_mvp");
    EXPECT_STREQ(FastPropertyName::GetName(BuiltinVectorParamNames()[kShaderVecSHC]), "quelt_SHC");
    BuiltinShaderParams params;
    ResetBuiltinParams(params);
    // The parameter is identified by its index alone, so binding must also work with the index the
    // name has in the new table.
    EXPECT_TRUE(BindBuiltinMatrixParam(params, FastPropertyName::InternName("glstate_matrix_mvp"), 0, 4, 4));
}

TEST_F(FastPropertyNameTable, LightTextureNamesFollowTheTableThroughACleanUp)
{
    EXPECT_TRUE(ShaderLab::IsLightTexturePropertyName(FastPropertyName::InternName("_LightTexture0")));
    FastPropertyName::CleanupNames();
    const int mainTex = FastPropertyName::InternName("_MainTex"); // now has the index the light name had
    // An index remembered from before the clean-up would match here and wrongly report "_MainTex"
    // as a light texture.
    EXPECT_FALSE(ShaderLab::IsLightTexturePropertyName(mainTex));
    EXPECT_TRUE(ShaderLab::IsLightTexturePropertyName(FastPropertyName::InternName("_LightTexture0")));
    EXPECT_TRUE(ShaderLab::IsLightTexturePropertyName(FastPropertyName::InternName("_LightTextureB0")));
    EXPECT_FALSE(ShaderLab::IsLightTexturePropertyName(-1));
}

TEST_F(FastPropertyNameTable, TwoThreadsInterningTogetherAgree)
{
    // Each thread writes only its own vector, so the name table is the one thing they share. Both
    // intern the same 200 names, and equal vectors with a count of 200 mean each name got a single
    // index even when both threads asked for it at once.
    std::vector<int> a(200), b(200);
    auto intern = [](std::vector<int>& out)
    {
        for (int i = 0; i < 200; ++i)
            out[static_cast<std::size_t>(i)] =
                FastPropertyName::InternName(("_P" + std::to_string(i)).c_str());
    };
    std::thread t1(intern, std::ref(a));
    std::thread t2(intern, std::ref(b));
    t1.join();
    t2.join();
    EXPECT_EQ(a, b);
    EXPECT_EQ(FastPropertyName::GetNameCount(), 200);
}

TEST(ShaderKeywordMap, BuiltinsHaveFixedIndicesWhateverIsAskedFirst)
{
    // Asked before the others (the first call of the process, when this test
    // runs first), a built-in that is not first keeps its index.
    EXPECT_EQ(ShaderKeywordMap::Create("LIGHTMAP_ON"), 12);
    // Taken after one Create and before the loop, so the later comparison shows that looking up
    // all fifteen built-ins adds nothing.
    const int count = ShaderKeywordMap::GetKeywordCount();
    const char* builtins[] = {"SPOT",         "DIRECTIONAL",    "DIRECTIONAL_COOKIE", "POINT",
                              "POINT_COOKIE", "SHADOWS_OFF",    "SHADOWS_DEPTH",      "SHADOWS_SCREEN",
                              "SHADOWS_CUBE", "SHADOWS_SOFT",   "SHADOWS_NATIVE",     "LIGHTMAP_OFF",
                              "LIGHTMAP_ON",  "VERTEXLIGHT_ON", "SOFTPARTICLES_ON"};
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(ShaderKeywordMap::Create(builtins[i]), i) << builtins[i];
    // They were all there already.
    EXPECT_GE(count, 15);
    EXPECT_EQ(ShaderKeywordMap::GetKeywordCount(), count);
    EXPECT_EQ(ShaderKeywordMap::GetKeywordName(3), "POINT");
}

TEST(ShaderKeywordMap, OverflowGives31AndRegistersNothing)
{
    // Needs a map holding just the fifteen built-ins, 0 to 14. A keyword registered earlier in the
    // process would shift this number and those in the loop.
    EXPECT_EQ(ShaderKeywordMap::Create("spot"), 15) << "keywords differ by case";
    for (int i = 16; i <= 30; ++i)
        EXPECT_EQ(ShaderKeywordMap::Create("KW_" + std::to_string(i)), i);
    EXPECT_EQ(ShaderKeywordMap::GetKeywordCount(), 31);

    // 31 is the answer for a full map, not the index of a keyword. Different refused names share
    // it, so it cannot be turned back into a name, and GetKeywordName(31) is empty.
    EXPECT_EQ(ShaderKeywordMap::Create("ONE_TOO_MANY"), 31);
    EXPECT_EQ(ShaderKeywordMap::Create("ONE_TOO_MANY"), 31);
    EXPECT_EQ(ShaderKeywordMap::Create("ANOTHER"), 31);
    EXPECT_EQ(ShaderKeywordMap::GetKeywordCount(), 31);
    EXPECT_EQ(ShaderKeywordMap::GetKeywordName(31), "");
    // Registered names keep their indices.
    EXPECT_EQ(ShaderKeywordMap::Create("KW_30"), 30);
    EXPECT_EQ(ShaderKeywordMap::Create("SPOT"), 0);
}
