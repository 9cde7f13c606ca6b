// The built-in textures: their names in the global sheet, their pixels, the
// default table on this device, a second initialisation making nothing, and
// the graphics start (the class callbacks) making them.

#include "External/shaderlab/Library/PropertySheet.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Tests/TestSupport/ConsoleCapture.h"

#include <gtest/gtest.h>

namespace
{
// Returns the texture name bound to a property in the global sheet, or -1 when the sheet has no
// entry for it. The sheet is fetched anew on each call, so this works right after the sheet is
// destroyed. The tests compare the answer with the built-in getters, and count loaded objects
// around a repeated initialisation to tell binding again from making again.
int Bound(const char* name)
{
    const ShaderLab::TexEnv* env =
        ShaderLab::GetGlobalProperties().GetTexEnv(FastPropertyName::InternName(name));
    return env != nullptr ? env->GetAssignedTextureName() : -1;
}

class BuiltinTexturesTest : public ::testing::Test
{
protected:
    // Runs before each test of the fixture, so in one process these calls repeat. Object counts
    // are therefore compared with a value read inside the test, not with fixed numbers.
    void SetUp() override
    {
        RegisterAllClasses();
        Object::InitializeAllClasses();
        BuiltinTextures::InitializeDefaultTextures();
    }
    ConsoleCapture console;
};

TEST_F(BuiltinTexturesTest, NamedTexturesAnswerUnderEveryName)
{
    EXPECT_EQ(Bound("white"), GetBuiltinWhiteTexture()->GetTextureName());
    EXPECT_EQ(Bound("grey"), Bound("gray"));
    EXPECT_EQ(Bound("greyscaleRamp"), Bound("grayscaleRamp"));
    for (const char* alias : {"lightmap", "quelt_Lightmap", "quelt_LightmapInd"})
        EXPECT_EQ(Bound(alias), Bound("black")) << alias;
    EXPECT_EQ(GetBuiltinLightmapTextureID(), Bound("black"));
    // The equalities above would also hold if both names were missing, as -1 equals -1. This loop
    // rules that out.
    for (const char* name : {"bump", "white", "black", "red", "grey", "greyscaleRamp"})
        EXPECT_GT(Bound(name), 0) << name;
    EXPECT_EQ(GetBuiltinWhiteTexture()->GetObjectFlags(), kObjectFlagsBuiltinResource);
    EXPECT_EQ(GetBuiltinWhiteTexture()->GetSettings().m_Aniso, 0);
}

TEST_F(BuiltinTexturesTest, RampAndAttenuationHoldTheirValues)
{
    std::vector<Object*> textures;
    // The ramp is picked out by its bound texture name. The search asks for Texture2D objects,
    // which the static_cast relies on.
    Object::FindObjectsOfType(ClassID_Texture2D, &textures);
    const Texture2D* ramp = nullptr;
    for (Object* o : textures)
    {
        const Texture2D* t = static_cast<Texture2D*>(o);
        if (t->GetTextureName() == Bound("greyscaleRamp"))
            ramp = t;
    }
    ASSERT_NE(ramp, nullptr);
    EXPECT_EQ(ramp->GetSettings().m_WrapMode, kTexWrapClamp);
    for (int row = 0; row < 2; ++row)
    {
        // A row is 256 pixels of 4 bytes, so column 200 of row 1 starts at byte (256 + 200) * 4 =
        // 1824. The value equals the column.
        const std::uint8_t* pixel = ramp->GetRawImageData() + (row * 256 + 200) * 4;
        EXPECT_EQ(pixel[0], 200);
        EXPECT_EQ(pixel[3], 200);
    }

    const Texture2D* attenuation = GetBuiltinAttenuationTexture();
    ASSERT_NE(attenuation, nullptr);
    // One byte per texel in rows of 64, so the centre (32, 32) is byte 2080.
    auto at = [&](int x, int y) { return attenuation->GetRawImageData()[y * 64 + x]; };
    EXPECT_EQ(at(32, 32), 255);
    EXPECT_EQ(at(0, 0), 0);
    // Half way from the centre to the edge the value is 191, about 255 * 0.75. A straight-line
    // fall would give about 127.
    EXPECT_EQ(at(48, 32), 191);
}

TEST_F(BuiltinTexturesTest, DefaultsByDimensionOnThisDevice)
{
    // A dimension without a default answers 0, not the -1 of Bound.
    EXPECT_EQ(GetBuiltinTextureByIndex(1), 0);
    EXPECT_GT(GetBuiltinTextureByIndex(kTexDim2D), 0);
    EXPECT_EQ(GetBuiltinTextureByIndex(kTexDimAny), GetBuiltinTextureByIndex(kTexDim2D));
    EXPECT_EQ(GetBuiltinTextureByIndex(kTexDim3D), 0);
    EXPECT_EQ(GetBuiltinTextureByIndex(kTexDimCUBE), 0);
    EXPECT_EQ(GetBuiltinTextureByIndex(7), 0);
}

TEST_F(BuiltinTexturesTest, ASecondInitialisationMakesNothing)
{
    const size_t before = Object::GetLoadedObjectCount();
    BuiltinTextures::InitializeDefaultTextures();
    EXPECT_EQ(Object::GetLoadedObjectCount(), before);
}

TEST_F(BuiltinTexturesTest, ANewGlobalSheetGetsTheNamesAgain)
{
    // Kept from before the sheet goes, to show that the same texture is bound again afterwards.
    const int white = GetBuiltinWhiteTexture()->GetTextureName();
    ShaderLab::DestroyGlobalProperties();
    EXPECT_EQ(Bound("white"), -1);
    // Counted after the sheet is destroyed, so only the initialisation is measured.
    const size_t before = Object::GetLoadedObjectCount();
    BuiltinTextures::InitializeDefaultTextures();
    EXPECT_EQ(Bound("white"), white);
    EXPECT_EQ(Bound("quelt_LightmapInd"), GetBuiltinLightmapTextureID());
    EXPECT_EQ(Object::GetLoadedObjectCount(), before);
}

TEST_F(BuiltinTexturesTest, TheGraphicsStartMakesThemThroughTheRenderSettingsClass)
{
    // The class callbacks run once the global sheet exists; the set made in
    // SetUp answers, and nothing is made twice.
    const size_t before = Object::GetLoadedObjectCount();
    Object::PostInitializeAllClasses();
    EXPECT_EQ(Object::GetLoadedObjectCount(), before);
    EXPECT_EQ(Bound("white"), GetBuiltinWhiteTexture()->GetTextureName());
}

TEST_F(BuiltinTexturesTest, ASetDestroyedWithEveryObjectIsMadeAgain)
{
    // An engine clean-up destroys every object, built-ins too; the next
    // graphics start must not bind names of textures that are gone.
    std::vector<Object*> textures;
    // The list is complete before the first deletion, so nothing is deleted during the search.
    Object::FindObjectsOfType(ClassID_Texture2D, &textures);
    for (Object* texture : textures)
        if (texture->GetObjectFlags() == kObjectFlagsBuiltinResource)
            DeleteObject(texture);
    // The getter must answer null here and not keep a pointer to the deleted texture.
    ASSERT_EQ(GetBuiltinWhiteTexture(), nullptr);

    Object::PostInitializeAllClasses();
    ASSERT_NE(GetBuiltinWhiteTexture(), nullptr);
    EXPECT_EQ(Bound("white"), GetBuiltinWhiteTexture()->GetTextureName());
    EXPECT_NE(GetBuiltinAttenuationTexture(), nullptr);
    // Both sides must follow the new black texture.
    EXPECT_EQ(GetBuiltinLightmapTextureID(), Bound("black"));
    EXPECT_GT(GetBuiltinTextureByIndex(kTexDim2D), 0);
}

TEST(LightAttenuation, FallsFromOneToZero)
{
    EXPECT_FLOAT_EQ(LightAttenuation(0.0f), 1.0f);
    // Up to 0.64 the curve is 1 / (1 + 25 * x): 25 * 0.64 is 16, giving 1/17.
    EXPECT_NEAR(LightAttenuation(0.64f), 1.0f / 17.0f, 1e-6f);
    EXPECT_FLOAT_EQ(LightAttenuation(1.0f), 0.0f);
    EXPECT_FLOAT_EQ(LightAttenuation(2.0f), 0.0f);
    // Past 0.64 a linear fade to zero at 1 is multiplied in. At 0.82 it is (1 - 0.82) / (1 - 0.64)
    // = 0.5.
    EXPECT_NEAR(LightAttenuation(0.82f), 0.5f / (1.0f + 25.0f * 0.82f), 1e-6f);
}
} // namespace
