// The level's lightmaps: the 254 limit on appends, the global values a
// lightmapped object binds, and the index shift of an additive load.

#include "External/shaderlab/Library/PropertySheet.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Camera/Renderer.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderKeywordMap.h"
#include "Tests/TestSupport/ConsoleCapture.h"

#include <gtest/gtest.h>

namespace
{
// Lightmapped draws change process-wide state, the shader keywords and the global textures. The
// fixture records these before each test and puts them back afterwards, and deletes the objects
// the tests listed in objectIDs, so that tests do not depend on their order.
class LightmapSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegisterAllClasses();
        Object::InitializeAllClasses();
        MessageHandler::InitializeMessageIdentifiers();
        ManagerTable::InitializeClassIDs();
        Object::PostInitializeAllClasses();
        GameObject::InitializeMessageHandlers();
        savedKeywords = GetGlobalShaderKeywords();
        // The lightmapped draws bind the global lightmap textures.
        for (SavedBinding& saved : savedTextures)
        {
            // The name may have no entry in the global properties yet; -1 then marks that there is
            // no texture to restore.
            const ShaderLab::TexEnv* env =
                ShaderLab::GetGlobalProperties().GetTexEnv(FastPropertyName::InternName(saved.name));
            saved.texture = env != nullptr ? env->GetAssignedTextureName() : -1;
        }
    }
    void TearDown() override
    {
        SetGlobalShaderKeywords(savedKeywords);
        for (const SavedBinding& saved : savedTextures)
            if (saved.texture >= 0)
                ShaderLab::GetGlobalProperties()
                    .GetOrCreateTexEnv(FastPropertyName::InternName(saved.name))
                    .SetTexture(saved.texture, 2, nullptr);
        // Objects are remembered by ID, not by pointer, because a test may have destroyed some
        // already: merging deletes the loaded settings, after which the lookup gives nullptr.
        for (int id : objectIDs)
            DeleteObject(Object::FindByInstanceID(id));
    }

    // Makes settings holding the given number of default lightmaps and lists them for deletion in
    // TearDown. The entries carry no textures, since the tests only look at counts and indices.
    LightmapSettings* MakeSettings(int count)
    {
        LightmapSettings* settings = CreateObjectFromCode<LightmapSettings>();
        objectIDs.push_back(settings->GetInstanceID());
        settings->SetLightmaps(std::vector<LightmapData>(static_cast<size_t>(count)));
        return settings;
    }

    struct SavedBinding
    {
        const char* name;
        int texture;
    };
    SavedBinding savedTextures[2] = {{"quelt_Lightmap", -1}, {"quelt_LightmapInd", -1}};
    std::uint32_t savedKeywords = 0;
    std::vector<int> objectIDs;
};
} // namespace

TEST_F(LightmapSettingsTest, AppendingStopsAtTheLimitAndSaysWhatWasDropped)
{
    struct Case
    {
        int present;
        int added;
        int after;
        const char* error; // "" for none
    };
    // 250 present leave room for 254 - 250 = 4, so of 10 new ones 4 are kept and the message names
    // both numbers. A full list still reports, with 0 appended, while 5 + 3 fits and has to stay
    // silent.
    const Case cases[] = {
        {5, 3, 8, ""},
        {250, 10, 254,
         "Can't append 10 lightmaps, since that would exceed the 254 lightmaps limit. Appending only 4 "
         "lightmaps."},
        {254, 1, 254, "Appending only 0 lightmaps."},
    };
    for (const Case& c : cases)
    {
        LightmapSettings* settings = MakeSettings(c.present);
        // Capturing starts after the settings are made, so the text compared below comes from the
        // append alone.
        ConsoleCapture console;
        settings->AppendLightmaps(std::vector<LightmapData>(static_cast<size_t>(c.added)));
        EXPECT_EQ(static_cast<int>(settings->GetLightmaps().size()), c.after);
        EXPECT_EQ(settings->GetTextureCount(), c.after) << "the table follows the list";
        if (*c.error == '\0')
            EXPECT_EQ(console.Text(), "");
        else
            EXPECT_TRUE(console.Contains(c.error)) << console.Text();
    }
}

TEST_F(LightmapSettingsTest, ALightmappedObjectBindsItsTilingAndTheKeyword)
{
    // Create returns the keyword's bit position in the global mask, which is why the checks below
    // shift by it.
    const int on = ShaderKeywordMap::Create("LIGHTMAP_ON");
    const int off = ShaderKeywordMap::Create("LIGHTMAP_OFF");
    LightmapSettings* settings = MakeSettings(2);
    struct Case
    {
        int index;
        bool lightmapped;
    };
    // With two lightmaps only 0 and 1 are in range; 2 is just past the end, and -1 and 254 name no
    // lightmap either. The unlightmapped cases follow lightmapped ones on the same global state,
    // so they also prove that LIGHTMAP_ON is cleared again.
    const Case cases[] = {{0, true}, {1, true}, {2, false}, {-1, false}, {254, false}};
    for (const Case& c : cases)
    {
        const Vector4f st(0.5f, 0.25f, 0.125f, 0.75f);
        EXPECT_EQ(SetupObjectLightmaps(settings, c.index, st, true), c.lightmapped) << c.index;
        const std::uint32_t keywords = GetGlobalShaderKeywords();
        // The two keywords exclude each other: every call must set one and clear the other,
        // whichever was set before.
        EXPECT_EQ((keywords >> on) & 1u, c.lightmapped ? 1u : 0u) << c.index;
        EXPECT_EQ((keywords >> off) & 1u, c.lightmapped ? 0u : 1u) << c.index;
        if (c.lightmapped)
        {
            const ShaderLab::PropertySheet::Vector v =
                ShaderLab::GetGlobalProperties().GetVector(FastPropertyName::InternName("quelt_LightmapST"));
            EXPECT_EQ(v, (ShaderLab::PropertySheet::Vector{0.5f, 0.25f, 0.125f, 0.75f}));
            const float* m = ShaderLab::GetGlobalProperties().GetMatrix(
                FastPropertyName::InternName("quelt_LightmapMatrix"));
            ASSERT_NE(m, nullptr);
            // The same four values appear as a column-major matrix: the first is the x scale in
            // m[0], the last is the y offset in m[13].
            EXPECT_FLOAT_EQ(m[0], 0.5f);
            EXPECT_FLOAT_EQ(m[13], 0.75f);
        }
    }
    EXPECT_FALSE(SetupObjectLightmaps(nullptr, 0, Vector4f(1, 1, 0, 0), false)) << "no settings";
}

TEST_F(LightmapSettingsTest, AnAdditiveLoadShiftsTheNewRenderersPastTheLightmapsPresent)
{
    struct Case
    {
        int present;
        int loaded;
        std::vector<int> before;
        std::vector<int> after;
    };
    // An index into the loaded list moves up by the number already present: with 5 present, 0
    // becomes 5 and 2 becomes 7. The values 254 and -1 refer to no lightmap and must not move.
    // Nothing shifts when the current list is empty, nor when the load brings no lightmaps.
    const Case cases[] = {
        {5, 3, {0, 1, 2, 254, -1}, {5, 6, 7, 254, -1}},
        {0, 3, {0, 1, 2}, {0, 1, 2}},
        {5, 0, {0, 1}, {0, 1}},
    };
    for (const Case& c : cases)
    {
        LightmapSettings* current = MakeSettings(c.present);
        LightmapSettings* loaded = MakeSettings(c.loaded);
        // The settings' ID goes in first, as the check after the merge looks it up at index 0; the
        // renderers' IDs follow.
        std::vector<int> loadedIDs{loaded->GetInstanceID()};
        std::vector<MeshRenderer*> renderers;
        for (int index : c.before)
        {
            GameObject* go = CreateGameObject("R", {ClassID_Transform, ClassID_MeshRenderer});
            // Listing the game object is enough for the clean-up, which is why the renderer's own
            // ID goes only into loadedIDs.
            objectIDs.push_back(go->GetInstanceID());
            MeshRenderer* r = go->QueryComponent<MeshRenderer>();
            r->SetLightmapIndex(index);
            renderers.push_back(r);
            loadedIDs.push_back(r->GetInstanceID());
        }
        // The shift comes back for the level loading to tell the terrains.
        const int expectedShift = c.loaded > 0 ? c.present : 0;
        EXPECT_EQ(MergeAdditiveLightmaps(current, loaded, loadedIDs), expectedShift)
            << "present " << c.present;
        EXPECT_EQ(Object::FindByInstanceID(loadedIDs[0]), nullptr) << "the loaded settings are destroyed";
        // The loaded lightmaps are appended to the current settings, so the counts add up: 5 + 3 =
        // 8.
        EXPECT_EQ(static_cast<int>(current->GetLightmaps().size()), c.present + c.loaded);
        for (size_t i = 0; i < renderers.size(); ++i)
            EXPECT_EQ(renderers[i]->GetLightmapIndex(), c.after[i]) << "present " << c.present << " #" << i;
    }
}
