// Property sheets and texture environments: the texture matrix and its
// identity thresholds, texture assignment with its dimension check and
// texel-size vector, copies and their links, lookups with the global
// fallback, and what applying an environment sends to the device.

#include "External/shaderlab/Library/PropertySheet.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/CubemapTexture.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/LogEntryCapture.h"
#include "Tests/TestSupport/RecordingGLES.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace ShaderLab;

namespace
{
// The same text gives the same number again, so a test can look up an entry that the sheet made
// itself, such as "_MainTex_TexelSize".
int Name(const char* name)
{
    return FastPropertyName::InternName(name);
}

// Where the environment's own matrix takes texture coordinate (u, v).
std::pair<float, float> Map(const TexEnv& env, float u, float v)
{
    // The matrix is stored column by column, so elements 0, 4 and 12 form the row that gives u.
    // The third coordinate is taken as 0 and the fourth as 1, which is why elements 8 and 9 play
    // no part.
    const float* m = env.GetMatrix();
    return {m[0] * u + m[4] * v + m[12], m[1] * u + m[5] * v + m[13]};
}

// The first case, traced: (1, 0.5) lies (0.5, 0) from the pivot, the quarter turn makes that (0,
// -0.5), and adding the pivot back gives (0.5, 0). In the last case the point is the pivot itself,
// so doubling the scale leaves it in place.
TEST(TexEnv, MatrixMovesToThePivotScalesRotatesAndOffsets)
{
    const struct
    {
        float scale[2], offset[2], pivot[2], rotation;
        float u, v, expectU, expectV;
    } cases[] = {
        {{1, 1}, {0, 0}, {0.5f, 0.5f}, 90, 1, 0.5f, 0.5f, 0}, // a quarter turn about the centre
        {{2, 3}, {0, 0}, {0, 0}, 0, 1, 1, 2, 3},
        {{1, 1}, {0.25f, -0.5f}, {0, 0}, 0, 0, 0, 0.25f, -0.5f},
        {{2, 2}, {0, 0}, {0.5f, 0.5f}, 0, 0.5f, 0.5f, 0.5f, 0.5f}, // the pivot stays
    };
    for (const auto& c : cases)
    {
        // A new environment for each case, so that no setting carries over from the one before.
        TexEnv env;
        env.SetOffset(c.offset[0], c.offset[1]);
        env.SetScale(c.scale[0], c.scale[1]);
        env.SetRotationPivot(c.pivot[0], c.pivot[1]);
        env.SetRotation(c.rotation);
        const auto [u, v] = Map(env, c.u, c.v);
        // The sine and cosine of 90 degrees are not exact in floats, hence the tolerance.
        EXPECT_NEAR(u, c.expectU, 1e-5f);
        EXPECT_NEAR(v, c.expectV, 1e-5f);
    }
}

// Each of scale, offset and rotation has one case on either side of its threshold. For example, a
// scale of 1.0000001 still counts as 1, while 1.001 gives a real matrix.
TEST(TexEnv, NearlyNeutralValuesKeepTheIdentity)
{
    const struct
    {
        float scaleX, offsetX, rotation;
        bool identity;
    } cases[] = {
        {1.0000001f, 0, 0, true}, {1.001f, 0, 0, false}, {1, 1e-7f, 0, true},
        {1, 0.01f, 0, false},     {1, 0, 1e-7f, true},   {1, 0, 0.5f, false},
    };
    for (const auto& c : cases)
    {
        TexEnv env;
        env.SetScale(c.scaleX, 1);
        env.SetOffset(c.offsetX, 0);
        env.SetRotation(c.rotation);
        EXPECT_EQ(env.IsIdentity(), c.identity) << c.scaleX << " " << c.offsetX << " " << c.rotation;
    }
}

// Component 0 lands in matrix element 0, the scale of u, and component 3 in element 13, the offset
// of v. The change count has to move for these direct writes too, so that a holder of an older
// count can tell that the matrix is different.
TEST(TexEnv, ScaleOffsetComponentsWriteTheMatrixDirectly)
{
    TexEnv env;
    const int before = env.GetChangeCount();
    env.SetScaleOffsetComponent(0, 2);
    env.SetScaleOffsetComponent(3, 0.5f);
    EXPECT_FALSE(env.IsIdentity());
    EXPECT_EQ(env.GetMatrix()[0], 2);
    EXPECT_EQ(env.GetMatrix()[13], 0.5f);
    EXPECT_GT(env.GetChangeCount(), before);
}

// Sets up the class registry that creating objects by class id relies on, and owns the textures a
// test makes. A test that deletes one of them itself must take it off m_Made first.
class PropertySheetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegisterAllClasses();
        Object::InitializeAllClasses();
    }
    // Runs after the test body has returned, so sheets local to the body are already gone when
    // their textures are deleted.
    void TearDown() override
    {
        for (Object* o : m_Made)
            DeleteObject(o);
    }
    template <class T> T* Make(int width, int height)
    {
        T* t = static_cast<T*>(CreateObjectFromCode(T::GetClassIDStatic()));
        // Listed before the texture is initialised, so it is still deleted if that step fails;
        // EXPECT_TRUE records the failure and carries on.
        m_Made.push_back(t);
        EXPECT_TRUE(t->InitTexture(width, height, kTexFormatRGBA32));
        return t;
    }
    LogEntryCapture log;
    ConsoleCapture console;
    std::vector<Object*> m_Made;
};

// The mismatch is reported as an error, yet the assignment still takes effect: the environment
// ends up with the cubemap's name. A property declared for any dimension takes a cubemap and then
// a 2D texture without a message.
TEST_F(PropertySheetTest, AssigningATextureOfAnotherDimensionIsReportedAndKept)
{
    PropertyDeclaration declared;
    declared.name = Name("_ReflectTex");
    declared.type = kPropertyTexture;
    declared.texEnv.propertyDimension = kTexDim2D;
    // Copied from the first declaration, so the two properties differ in just their name and
    // dimension.
    PropertyDeclaration any = declared;
    any.name = Name("_AnyTex");
    any.texEnv.propertyDimension = kTexDimAny;
    PropertySheet sheet({declared, any});

    Cubemap* cube = Make<Cubemap>(4, 4);
    sheet.SetTexture(declared.name, cube);
    const CapturedLogEntry* entry = log.Find(
        "Error assigning cubemap texture to 2D texture property '_ReflectTex': Dimensions must match");
    // Stops the test here when there is no such entry, as the next line reads through the pointer.
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->mode, kLogModeError);
    EXPECT_EQ(sheet.GetTexEnv(declared.name)->GetAssignedTextureName(), cube->GetTextureName());

    // Without this the error above would still be in the log when it is checked for being empty.
    log.Clear();
    sheet.SetTexture(any.name, cube);
    sheet.SetTexture(any.name, Make<Texture2D>(4, 4));
    EXPECT_TRUE(log.Entries().empty());
}

TEST_F(PropertySheetTest, ATextureGivesItsTexelSizeVector)
{
    PropertySheet sheet;
    Texture2D* texture = Make<Texture2D>(100, 50);
    const int name = Name("_MainTex");
    sheet.SetTexture(name, texture);
    const PropertySheet::Vector texel = sheet.GetVector(Name("_MainTex_TexelSize"));
    // The sizes are rounded up to powers of two: 100 by 50 becomes 128 by 64. The vector holds the
    // two reciprocals and then the sizes. Reciprocals of powers of two are exact in floats, so
    // comparing for equality works.
    EXPECT_EQ(texel, (PropertySheet::Vector{1.0f / 128, 1.0f / 64, 128, 64}));
    EXPECT_TRUE(texture->HasTextureUser(*sheet.GetTexEnv(name)));

    // A copy is a new environment linked after its source, with its own vector.
    PropertySheet copy(sheet);
    // Both environments now refer to the same texture and sit in its one list of users, the copy
    // directly behind its source. The copy has its own serial number and counts its changes from
    // 0.
    const TexEnv* original = sheet.GetTexEnv(name);
    const TexEnv* copied = copy.GetTexEnv(name);
    EXPECT_NE(copied->GetSerialNumber(), original->GetSerialNumber());
    EXPECT_EQ(copied->GetChangeCount(), 0);
    EXPECT_EQ(original->m_TextureUserNode.GetNext(), &copied->m_TextureUserNode);
    EXPECT_EQ(copy.GetVector(Name("_MainTex_TexelSize")), texel);

    // A destroyed texture unlinks both; neither goes.
    m_Made.clear();
    // The texture was taken off m_Made first; otherwise TearDown would delete it a second time.
    DeleteObject(texture);
    EXPECT_FALSE(original->IsLinked());
    EXPECT_FALSE(copied->IsLinked());
}

TEST_F(PropertySheetTest, LookupsFallBackToTheGlobalSheet)
{
    // The global sheet outlives this test, so the property names used here are ones made up for
    // it.
    PropertySheet& global = GetGlobalProperties();
    const int shared = Name("_FallbackTestValue");
    global.SetFloat(shared, 3.5f);
    // The same name holds a float, a vector and a matrix side by side, and setting one leaves the
    // others alone.
    global.SetColorComponents(shared, 1, 2, 3, 4);
    const float scale[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
    global.SetMatrix(shared, scale);

    PropertySheet sheet;
    EXPECT_EQ(sheet.GetFloat(shared), 3.5f);
    EXPECT_EQ(sheet.GetVector(shared)[3], 4.0f);
    EXPECT_EQ(sheet.GetMatrix(shared)[0], 2.0f);
    // A value in the sheet itself hides the global one from now on.
    sheet.SetFloat(shared, 1.0f);
    EXPECT_EQ(sheet.GetFloat(shared), 1.0f);

    const int missing = Name("_NeverSetAnywhere");
    // A name found in neither sheet gives neutral values: 0, a zero vector and the identity
    // matrix, whose element 5 lies on the diagonal. The texture queries answer -1.
    EXPECT_EQ(sheet.GetFloat(missing), 0.0f);
    EXPECT_EQ(sheet.GetVector(missing), (PropertySheet::Vector{0, 0, 0, 0}));
    EXPECT_EQ(sheet.GetMatrix(missing)[5], 1.0f);
    EXPECT_EQ(sheet.GetTexEnvDimension(missing), -1);
    EXPECT_EQ(sheet.GetTexEnvTexGen(missing), -1);
    // Writing one component of a vector that does not exist creates it with zeros elsewhere, and
    // the property then counts as present.
    sheet.SetVectorComponent(missing, 2, 7.0f);
    EXPECT_EQ(sheet.GetVector(missing), (PropertySheet::Vector{0, 0, 7, 0}));
    EXPECT_TRUE(sheet.HasProperty(missing));

    // Put the global sheet back as it was.
    global.SetFloat(shared, 0.0f);
}

TEST_F(PropertySheetTest, AnEnvironmentWithoutATextureBindsItsDefault)
{
    // The built-in textures have to exist before one can be found by its default name.
    BuiltinTextures::InitializeDefaultTextures();
    PropertyDeclaration declared;
    declared.name = Name("_DetailTex");
    declared.type = kPropertyTexture;
    declared.texEnv.defaultTextureName = Name("white");
    PropertySheet sheet({declared});
    sheet.SetTexture(declared.name, nullptr);
    // A named default is already in place after the null assignment; no apply is needed.
    EXPECT_EQ(sheet.GetTexEnv(declared.name)->GetBindName(), GetBuiltinWhiteTexture()->GetTextureName());

    // Without a default name it binds the grey default of its dimension when applied.
    RecordingGLES gl;
    gl.integers[GL_MAX_TEXTURE_UNITS] = 2;
    // The capabilities are global. They are saved and set to defaults before the device is
    // created, then put back at the end so that later tests find them as they were.
    GfxCapabilities saved = gGraphicsCaps;
    gGraphicsCaps = GfxCapabilities();
    std::unique_ptr<GfxDeviceGLES> device(CreateGfxDeviceGLES(gl.Table()));
    TexEnv plain;
    plain.SetTexture(0, 0, nullptr);
    // Unlike the named default above, this one is not chosen at assignment: the bind name stays 0
    // until ApplyToUnit picks the texture and settles the dimension as 2D.
    EXPECT_EQ(plain.GetBindName(), 0);
    plain.ApplyToUnit(*device, 0, Name("_Plain"), &sheet);
    EXPECT_EQ(plain.GetBindName(), GetBuiltinTextureByIndex(kTexDimAny));
    EXPECT_EQ(plain.GetBoundDimension(), kTexDim2D);
    device.reset();
    gGraphicsCaps = saved;
}

TEST_F(PropertySheetTest, AnUnchangedEnvironmentIsAppliedOnce)
{
    RecordingGLES gl;
    gl.integers[GL_MAX_TEXTURE_UNITS] = 2;
    gl.extensions = "GL_EXT_texture_lod_bias";
    GfxCapabilities saved = gGraphicsCaps;
    gGraphicsCaps = GfxCapabilities();
    std::unique_ptr<GfxDeviceGLES> device(CreateGfxDeviceGLES(gl.Table()));
    Texture2D* texture = Make<Texture2D>(4, 4);
    texture->GetSettings().m_MipBias = 0.5f;
    PropertySheet sheet;
    const int name = Name("_MainTex");
    sheet.SetTexture(name, texture);
    TexEnv& env = *sheet.GetTexEnv(name);
    // The rotation makes the matrix differ from the identity, so the first apply has something to
    // store.
    env.SetRotation(30);

    env.ApplyToUnit(*device, 0, name, &sheet);
    EXPECT_FALSE(device->GetState().textures[0].identityMatrix);
    EXPECT_EQ(device->GetState().textures[0].bias, 0.5f);
    // A second apply stores no matrix and sets no bias: checked through the
    // unit's record, which a store would overwrite.
    float marker[16] = {};
    // The environment's own matrix has cos 30, about 0.87, in this element, so a 9 that is still
    // there afterwards shows that nothing was stored.
    marker[0] = 9;
    device->StoreTextureTransform(0, kTexDim2D, 0, false, marker);
    // Drops the calls of the first apply, so that an empty list speaks for the second one alone.
    gl.Clear();
    env.ApplyToUnit(*device, 0, name, &sheet);
    EXPECT_EQ(device->GetState().textures[0].matrix[0], 9);
    EXPECT_TRUE(gl.calls.empty());

    // A change applies again.
    env.SetScale(2, 2);
    // The new scale makes element 0 twice cos 30, about 1.73, which replaces the marker.
    env.ApplyToUnit(*device, 0, name, &sheet);
    EXPECT_NE(device->GetState().textures[0].matrix[0], 9);

    // A named matrix is fetched at every apply.
    const int matrixName = Name("_EnvMatrixForTest");
    const float first[16] = {3, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float second[16] = {4, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    TexEnvDeclaration declaration;
    declaration.matrixName = matrixName;
    TexEnv named(declaration);
    named.SetTexture(texture->GetTextureName(), kTexDim2D, nullptr);
    sheet.SetMatrix(matrixName, first);
    named.ApplyToUnit(*device, 1, name, &sheet);
    EXPECT_EQ(device->GetState().textures[1].matrix[0], 3);
    sheet.SetMatrix(matrixName, second);
    // Nothing in the environment itself has changed since the last apply, just the matrix in the
    // sheet. Skipping on the environment's own state would leave the old 3 in the unit.
    named.ApplyToUnit(*device, 1, name, &sheet);
    EXPECT_EQ(device->GetState().textures[1].matrix[0], 4);

    device.reset();
    gGraphicsCaps = saved;
}

TEST_F(PropertySheetTest, TheDeviceStagesReadTheirEnvironmentsThroughTheSheet)
{
    RecordingGLES gl;
    gl.integers[GL_MAX_TEXTURE_UNITS] = 2;
    GfxCapabilities saved = gGraphicsCaps;
    gGraphicsCaps = GfxCapabilities();
    std::unique_ptr<GfxDeviceGLES> device(CreateGfxDeviceGLES(gl.Table()));
    BuiltinTextures::InitializeDefaultTextures();

    PropertySheet sheet;
    Texture2D* texture = Make<Texture2D>(4, 4);
    const int mainTex = Name("_MainTex");
    sheet.SetTexture(mainTex, texture);
    sheet.SetTextureOffset(mainTex, 0.5f, 0);
    const int tint = Name("_StageTint");
    sheet.SetColorComponents(tint, 0.25f, 0.5f, 0.75f, 1);
    // The stages hold property names, not values. The sheet supplies the texture, its offset and
    // the colour when the set is made current.
    GfxTextureStage stages[2];
    stages[0].texturePropertyName = mainTex;
    stages[0].constantColorPropertyName = tint;
    stages[0].hasConstantColor = true;
    stages[1].texturePropertyName = Name("_NothingAssigned");
    CombinerSetGLES* set = device->BuildCombinerSet(2, stages, &sheet);
    ASSERT_NE(set, nullptr);
    device->SetTextureCombiners(set, &sheet);
    EXPECT_EQ(device->GetState().textures[0].texID, texture->GetTextureName());
    EXPECT_EQ(device->GetState().textures[0].matrix[12], 0.5f);
    // A property no sheet holds binds the default of "any".
    EXPECT_EQ(device->GetState().textures[1].texID, GetBuiltinTextureByIndex(kTexDimAny));
    // The components are short binary fractions, so their text is exact and can be searched for as
    // a whole string.
    const std::string color = "glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, 0.25,0.5,0.75,1)";
    EXPECT_NE(std::find(gl.calls.begin(), gl.calls.end(), color), gl.calls.end());
    // The device built the set, so it is handed back while that device still exists.
    device->DeleteCombinerSet(set);

    // Without light texture stages the light attenuation properties are refused.
    gGraphicsCaps.lightTextureStages = false;
    stages[0].texturePropertyName = Name("_LightTexture0");
    // Refusal shows as a null set. The count of 1 limits the request to the stage that was just
    // renamed.
    EXPECT_EQ(device->BuildCombinerSet(1, stages, &sheet), nullptr);
    stages[0].texturePropertyName = Name("_LightTextureB0");
    EXPECT_EQ(device->BuildCombinerSet(1, stages, &sheet), nullptr);
    device.reset();
    gGraphicsCaps = saved;
}
} // namespace
