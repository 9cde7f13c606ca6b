// The level's render settings: fog published for the passes, the ambient
// light the render loop loads, clamped values, and lightmapped objects in the
// render loop.

#include "CameraTestFixture.h"

#include "External/shaderlab/Library/PropertySheet.h"
#include "External/shaderlab/Library/ShaderState.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Shaders/FastPropertyName.h"

#include <cmath>

namespace
{
// Gives each test a fresh RenderSettings in the manager table's slot. The fog mode lives in
// ShaderLab's global state, beyond the settings object, so it is saved before the test and put
// back after it.
class RenderSettingsTest : public CameraTest
{
protected:
    void SetUp() override
    {
        CameraTest::SetUp();
        settings = CreateObjectFromCode<RenderSettings>();
        SetManagerPtrInTable(kManagerRenderSettings, settings);
        savedFogMode = ShaderLab::GetGlobalFogMode();
    }
    void TearDown() override
    {
        ShaderLab::SetGlobalFogMode(savedFogMode);
        // The slot is emptied before the object is deleted, so the table does not point at a
        // destroyed RenderSettings.
        SetManagerPtrInTable(kManagerRenderSettings, nullptr);
        DeleteObject(settings);
        CameraTest::TearDown();
    }

    RenderSettings* settings = nullptr;
    int savedFogMode = 0;
};
} // namespace

TEST_F(RenderSettingsTest, FogIsExponentialSquaredAndPublishedForThePasses)
{
    settings->SetUseFog(true);
    settings->SetFogDensity(0.05f);
    settings->SetFogColor(ColorRGBAf(0.25f, 0.5f, 0.75f, 1.0f));
    settings->Awaken(kAwakenFromCode);
    EXPECT_EQ(settings->GetFogMode(), kFogExp2);
    EXPECT_EQ(ShaderLab::GetGlobalFogMode(), kFogExp2);
    const ShaderLab::PropertySheet& globals = ShaderLab::GetGlobalProperties();
    EXPECT_FLOAT_EQ(globals.GetFloat(FastPropertyName::InternName("quelt_FogDensity")), 0.05f);
    // No setter above gives an end distance: 1000 is what the settings publish without one.
    EXPECT_FLOAT_EQ(globals.GetFloat(FastPropertyName::InternName("quelt_FogEnd")), 1000.0f);
    EXPECT_EQ(globals.GetVector(FastPropertyName::InternName("quelt_FogColor")),
              (ShaderLab::PropertySheet::Vector{0.25f, 0.5f, 0.75f, 1.0f}));

    // Turning fog off has to overwrite the mode that the first Awaken published, not merely skip
    // publishing.
    settings->SetUseFog(false);
    settings->Awaken(kAwakenFromCode);
    EXPECT_EQ(ShaderLab::GetGlobalFogMode(), kFogDisabled);
}

TEST_F(RenderSettingsTest, FogFactorAndClampedValues)
{
    struct Case
    {
        bool fog;
        float density;
        float distance;
        float factor;
    };
    // The expected factors fit 1 - exp(-(density * distance)^2). With fog on, 0.01 * 100 is 1,
    // which gives 1 - 1/e, about 0.632. Density 2 at distance 1 must give the same; unclamped it
    // would be 1 - exp(-4), about 0.982.
    const Case cases[] = {
        {false, 0.01f, 100.0f, 0.0f}, {true, 0.01f, 100.0f, 1.0f - std::exp(-1.0f)},
        {true, 0.01f, 0.0f, 0.0f},    {true, 2.0f, 1.0f, 1.0f - std::exp(-1.0f)}, // density clamped to 1
        {true, -1.0f, 50.0f, 0.0f},                                               // density clamped to 0
    };
    for (const Case& c : cases)
    {
        settings->SetUseFog(c.fog);
        settings->SetFogDensity(c.density);
        EXPECT_NEAR(settings->CalculateFogFactor(c.distance), c.factor, 1e-6f)
            << c.fog << " " << c.density << " " << c.distance;
    }
}

TEST_F(RenderSettingsTest, TheRenderLoopLoadsHalfTheAmbientLight)
{
    settings->SetAmbientLight(ColorRGBAf(0.2f, 0.2f, 0.2f, 1.0f));
    const Calls calls = Record([&] { settings->SetupAmbient(); });
    // Alpha is halved with the colour: 0.2 becomes 0.1 and 1 becomes 0.5. Comparing whole lists
    // also requires exactly one such call.
    EXPECT_EQ(CallsStartingWith(calls, "glLightModelfv"),
              Calls{"glLightModelfv(GL_LIGHT_MODEL_AMBIENT, 0.1,0.1,0.1,0.5)"});
}
