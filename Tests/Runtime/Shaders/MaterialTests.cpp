// Materials: the sheet built from the shader's declarations and the saved
// values (with the texture type check), setters on saved and unsaved names,
// per-renderer copies, the default and built-in materials, the render queue,
// per-instance values, the shader's users list and the stored form.

#include "External/shaderlab/Library/IntShader.h"
#include "External/shaderlab/Library/PropertySheet.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/GraphicsServices.h"
#include "Runtime/Graphics/CubemapTexture.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Misc/BuiltinResourceManager.h"
#include "Runtime/Serialize/PathNamePersistentManager.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Serialize/TypeTreeTransfer.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/LoadedObjectsScope.h"
#include "Tests/TestSupport/LogEntryCapture.h"
#include "Tests/TestSupport/ScopedClassRegistry.h"
#include "Tests/TestSupport/TemporaryFolder.h"
#include "Tools/SerializedFileWriter/SerializedFileWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace
{
const char kWrongTypeMessage[] =
    "The material had textures of the wrong type assigned. Texture bindings cleared";

// Declares a 2D texture, an "any" texture, a float and a colour.
const char kLitText[] = "Shader \"Test/Lit\" { Properties {\n"
                        "  _MainTex (\"Base\", 2D) = \"white\" { }\n"
                        "  _AnyTex (\"Any\", Any) = \"\" { }\n"
                        "  _Shininess (\"Shininess\", Range (0.01, 1)) = 0.5\n"
                        "  _Color (\"Main Color\", Color) = (1, 0.5, 0.25, 1)\n"
                        "} SubShader { Pass { } Pass { } } }";

// The index inside a FastPropertyName is the key into the built sheet, while the saved maps take
// the whole name as their key. The tests need both, so they start from this one helper.
FastPropertyName Name(const char* name)
{
    return FastPropertyName(name);
}

class MaterialTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Registration comes first, so that InitializeAllClasses finds the classes it has to
        // initialise.
        RegisterAllClasses();
        Object::InitializeAllClasses();
    }
    void TearDown() override
    {
        // The order matters. The test's objects go while the graphics services still exist.
        // CleanupShaders then frees the parsed default shader together with the default material,
        // and the slot is emptied last because the clean-up is called through it.
        m_Objects.DestroyNewObjects();
        ServiceSlot<GraphicsServices>::Get().CleanupShaders();
        ServiceSlot<GraphicsServices>::Install(nullptr);
    }

    static Shader* MakeShader(const char* text)
    {
        auto* shader = CreateObjectFromCode<Shader>();
        // EXPECT is used because a gtest ASSERT returns without a value and so compiles only in
        // void functions. After a failure the shader is still returned and the test goes on with
        // it.
        EXPECT_TRUE(shader->SetScriptAndApply(text)) << text;
        return shader;
    }
    // A loaded-looking material: the shader and saved values as a file gives
    // them, nothing built.
    static Material* MakeUnbuilt(Shader* shader)
    {
        auto* material = static_cast<Material*>(
            Object::CreateByClassID(ClassID_Material, 0, nullptr, kCreateObjectDefault));
        // Setting the shader builds nothing. The sheet is made later, by BuildProperties or by the
        // first query that needs it, such as HasProperty or GetRenderQueue.
        material->SetShader(shader);
        return material;
    }
    template <class T> static T* MakeTexture()
    {
        // Serves both Texture2D and Cubemap. The tests look only at the dimension, the instance ID
        // and the texture name, so four by four pixels are enough.
        T* texture = CreateObjectFromCode<T>();
        EXPECT_TRUE(texture->InitTexture(4, 4, kTexFormatRGBA32));
        return texture;
    }
    static float SheetFloat(Material& material, const char* name)
    {
        // A name that the sheet lacks makes at() throw, so a missing property fails the test and
        // cannot pass as a zero.
        return material.GetProperties().GetFloats().at(Name(name).index);
    }
    static ShaderLab::PropertySheet::Vector SheetVector(Material& material, const char* name)
    {
        return material.GetProperties().GetVectors().at(Name(name).index);
    }

    // Members are destroyed in reverse order, so m_Objects goes before the class registry that was
    // there when it was made.
    ScopedClassRegistry m_ClassRegistry;
    LoadedObjectsScope m_Objects;
};
} // namespace

TEST_F(MaterialTest, TexturesOfTheWrongDimensionAreClearedOnceWithOneReport)
{
    Shader* shader = MakeShader(kLitText);
    Cubemap* cube = MakeTexture<Cubemap>();
    Texture2D* flat = MakeTexture<Texture2D>();
    // The shader's stored defaults hold a cubemap for the 2D slot too: both
    // runs clear, one report.
    shader->GetDefaultProperties().m_TexEnvs[Name("_MainTex")].m_Texture.instanceID = cube->GetInstanceID();

    Material* material = MakeUnbuilt(shader);
    // Writing through this reference goes round the setters, so the values reach the sheet only
    // when it is built, as they do for values read from a file.
    QueltPropertySheet& saved = material->GetSavedProperties();
    saved.m_TexEnvs[Name("_MainTex")].m_Texture.instanceID = cube->GetInstanceID();
    saved.m_TexEnvs[Name("_AnyTex")].m_Texture.instanceID = cube->GetInstanceID();

    // The captures start after the set-up, so the single entry counted below can come only from
    // the build.
    LogEntryCapture log;
    ConsoleCapture quiet;
    material->BuildProperties();
    ASSERT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(log.Entries()[0].message, kWrongTypeMessage);
    EXPECT_EQ(log.Entries()[0].mode, kLogModeError);
    // The report names the material as its context, although the shader's defaults held a wrong
    // texture as well.
    EXPECT_EQ(log.Entries()[0].contextInstanceID, material->GetInstanceID());
    EXPECT_EQ(material->GetTexture(Name("_MainTex")), nullptr);
    // Clearing writes back to the shader's own defaults and not just to the sheet: the stored
    // instance ID becomes 0. That is why a later build finds nothing left to clear there.
    EXPECT_EQ(shader->GetDefaultProperties().m_TexEnvs[Name("_MainTex")].m_Texture.instanceID, 0);
    EXPECT_EQ(material->GetTexture(Name("_AnyTex")), cube) << "an 'any' slot takes every dimension";

    // A matching texture stays, and later builds report nothing.
    saved.m_TexEnvs[Name("_MainTex")].m_Texture.instanceID = flat->GetInstanceID();
    // The capture still holds the first report, and the check for an empty log needs it gone.
    log.Clear();
    material->BuildProperties();
    material->BuildProperties();
    // gtest evaluates the streamed message only when the check fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(log.Entries().empty()) << log.Entries().front().message;
    EXPECT_EQ(material->GetTexture(Name("_MainTex")), flat);
    // GetTexture gives the texture object, while this looks into the sheet itself: the slot has to
    // hold the new texture's name and nothing left over from the build that cleared it.
    EXPECT_EQ(material->GetProperties().GetTexEnv(Name("_MainTex").index)->GetAssignedTextureName(),
              flat->GetTextureName());
}

TEST_F(MaterialTest, TheSheetHoldsExactlyTheDeclaredPropertiesWithSavedValues)
{
    Shader* shader = MakeShader(kLitText);
    shader->GetDefaultProperties().m_Floats[Name("_Shininess")] = 0.25f; // stored default beats the text
    Material* material = MakeUnbuilt(shader);
    QueltPropertySheet& saved = material->GetSavedProperties();
    saved.m_Floats[Name("_Undeclared")] = 3.0f;
    saved.m_Colors[Name("_Color")] = ColorRGBAf(0.0f, 1.0f, 0.0f, 0.5f);
    QueltTexEnv slot; // a slot without a texture leaves the transform alone
    slot.m_Texture.instanceID = MakeTexture<Texture2D>()->GetInstanceID();
    slot.m_Scale = Vector2f(2.0f, 3.0f);
    slot.m_Offset = Vector2f(0.5f, 0.0f);
    saved.m_TexEnvs[Name("_MainTex")] = slot;

    // This first query builds the sheet, and the checks after it read the built one. _Undeclared
    // has a saved value, but without a declaration in the shader it stays out of the sheet.
    EXPECT_FALSE(material->HasProperty(Name("_Undeclared")));
    EXPECT_TRUE(material->HasProperty(Name("_Shininess")));
    // The material saves no _Shininess, so the value comes from the shader: the text says 0.5, the
    // stored default says 0.25, and 0.25 wins.
    EXPECT_EQ(SheetFloat(*material, "_Shininess"), 0.25f);
    EXPECT_EQ(SheetVector(*material, "_Color"), (ShaderLab::PropertySheet::Vector{0, 1, 0, 0.5f}));
    // The matrix is stored column by column, with the scale on the diagonal and the offset in the
    // last column. Scale (2, 3) therefore stands at entries 0 and 5, and the offset's x, 0.5, at
    // entry 12; its y would be at 13.
    const float* matrix = material->GetProperties().GetTexEnv(Name("_MainTex").index)->GetMatrix();
    EXPECT_EQ(matrix[0], 2.0f);
    EXPECT_EQ(matrix[5], 3.0f);
    EXPECT_EQ(matrix[12], 0.5f);
    EXPECT_EQ(saved.m_Floats.count(Name("_Undeclared")), 1u) << "the asset keeps what the shader ignores";
}

TEST_F(MaterialTest, SettersChangeSavedValuesAndTheSheetButUnsavedNamesLastUntilTheNextBuild)
{
    Shader* shader = MakeShader(kLitText);
    // CreateMaterial saves the shader's defaults. This makes _Shininess, _Color and _MainTex saved
    // names from the start, while _Extra, which the shader does not declare, is an unsaved one.
    Material* material = Material::CreateMaterial(*shader, 0);
    ASSERT_NE(material, nullptr);
    Texture2D* texture = MakeTexture<Texture2D>();
    // Creating the material may already have marked it dirty. Clearing the mark here makes the
    // later IsDirty check speak for the setters alone.
    material->ClearDirty();

    // Saved names: the asset changes with the sheet.
    material->SetFloat(Name("_Shininess"), 0.75f);
    // Component 2 is blue, so the default (1, 0.5, 0.25, 1) becomes (1, 0.5, 1, 1).
    material->SetColorComponent(Name("_Color"), 2, 1.0f);
    material->SetTexture(Name("_MainTex"), texture);
    material->SetTextureScale(Name("_MainTex"), Vector2f(4.0f, 2.0f));
    material->SetTextureOffset(Name("_MainTex"), Vector2f(0.25f, 0.0f));
    // Component 3 is the y of the offset, so (0.25, 0) set just above becomes (0.25, 0.5) and the
    // scale stays as it was.
    material->SetTextureScaleOffsetComponent(Name("_MainTex"), 3, 0.5f);
    EXPECT_TRUE(material->IsDirty());
    const QueltPropertySheet& saved = material->GetSavedProperties();
    EXPECT_EQ(saved.m_Floats.at(Name("_Shininess")), 0.75f);
    EXPECT_EQ(saved.m_Colors.at(Name("_Color")).b, 1.0f);
    const QueltTexEnv& slot = saved.m_TexEnvs.at(Name("_MainTex"));
    EXPECT_EQ(slot.m_Texture.instanceID, texture->GetInstanceID());
    EXPECT_EQ(slot.m_Scale, Vector2f(4.0f, 2.0f));
    EXPECT_EQ(slot.m_Offset, Vector2f(0.25f, 0.5f));

    // An unsaved name reaches the sheet only.
    material->SetFloat(Name("_Extra"), 2.0f);
    EXPECT_TRUE(material->HasProperty(Name("_Extra")));
    EXPECT_EQ(saved.m_Floats.count(Name("_Extra")), 0u);

    // Awaken, called as after a load, drops the built sheet. The next query builds it from the
    // shader and the saved values, which know nothing of _Extra.
    material->Awaken(kAwakenLoadedFromFile);
    // This has to be asked before HasProperty, which would build the sheet again and hide that it
    // was dropped.
    EXPECT_FALSE(material->HasBuiltProperties());
    EXPECT_FALSE(material->HasProperty(Name("_Extra"))) << "gone with the rebuild";
    EXPECT_EQ(SheetFloat(*material, "_Shininess"), 0.75f);
    EXPECT_EQ(SheetVector(*material, "_Color")[2], 1.0f);
    const ShaderLab::TexEnv* env = material->GetProperties().GetTexEnv(Name("_MainTex").index);
    EXPECT_EQ(env->GetAssignedTextureName(), texture->GetTextureName());
    // Entry 0 is the scale's x, 4, and entry 13 the offset's y, 0.5. The second shows that a value
    // set through a single component also comes back from the saved values.
    EXPECT_EQ(env->GetMatrix()[0], 4.0f);
    EXPECT_EQ(env->GetMatrix()[13], 0.5f);

    // A shader change drops the sheet as well.
    material->SetFloat(Name("_Extra"), 2.0f);
    // The shader set here is the one the material already has, and even that drops the sheet.
    material->SetShader(shader);
    EXPECT_FALSE(material->HasProperty(Name("_Extra")));

    LogEntryCapture log;
    ConsoleCapture quiet;
    // Both components lie just outside the range 0 to 3, one past each end. Each call is refused
    // with a log entry, and the colour checked below keeps the blue set earlier.
    material->SetColorComponent(Name("_Color"), 4, 1.0f);
    material->SetTextureScaleOffsetComponent(Name("_MainTex"), -1, 1.0f);
    EXPECT_EQ(log.Entries().size(), 2u) << "components out of range are refused";
    EXPECT_EQ(SheetVector(*material, "_Color")[2], 1.0f);
}

TEST_F(MaterialTest, ARendererGetsOneCopyThatItKeeps)
{
    Shader* shader = MakeShader(kLitText);
    Material* shared = Material::CreateMaterial(*shader, 0);
    shared->SetName("Ball");
    shared->SetFloat(Name("_Extra"), 2.0f); // only in the built sheet
    // Only the instance ID of a renderer counts; any object stands for one.
    Object* renderer = CreateObjectFromCode<TextAsset>();
    Object* other = CreateObjectFromCode<TextAsset>();

    // The owner decides whether a copy is made. The shared material does not belong to this
    // renderer, so it is copied, and the copy records the renderer's instance ID as its owner.
    Material* copy = Material::GetInstantiatedMaterial(shared, renderer, false);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, shared);
    EXPECT_STREQ(copy->GetName(), "Ball (Instance)");
    EXPECT_EQ(copy->GetOwner(), renderer->GetInstanceID());
    EXPECT_EQ(copy->GetShaderPPtr(), shared->GetShaderPPtr());
    // _Extra is not among the saved values, so a copy built afresh from the shader and the saved
    // values would lack it.
    EXPECT_EQ(SheetFloat(*copy, "_Extra"), 2.0f) << "the built sheet is copied";
    EXPECT_TRUE(copy->IsShaderUser());
    EXPECT_EQ(copy->GetSavedProperties().m_Floats.size(), shared->GetSavedProperties().m_Floats.size());

    EXPECT_EQ(Material::GetInstantiatedMaterial(copy, renderer, false), copy) << "the renderer's own copy";
    // The source is itself a copy, but it belongs to the first renderer. The other renderer
    // therefore gets a copy of the copy, and the suffix is added to the name a second time.
    Material* otherCopy = Material::GetInstantiatedMaterial(copy, other, false);
    EXPECT_NE(otherCopy, copy);
    EXPECT_STREQ(otherCopy->GetName(), "Ball (Instance) (Instance)");
    EXPECT_EQ(Material::GetInstantiatedMaterial(shared, nullptr, true), shared)
        << "shared already means owner 0";

    // The copy is independent of its source.
    copy->SetFloat(Name("_Shininess"), 0.125f);
    // 0.5 is still the default from the shader's text. If the copy's 0.125 reached the shared
    // sheet, one renderer's change would show on others that use the shared material.
    EXPECT_EQ(SheetFloat(*shared, "_Shininess"), 0.5f);
}

TEST_F(MaterialTest, RenderQueueFollowsTheShader)
{
    // A queue name stands for a number, to which an offset may be added: Overlay is 4000, so
    // Overlay+1 gives 4001. Without a tag the queue is 2000.
    const struct
    {
        const char* tags;
        int queue;
    } cases[] = {{"", 2000},
                 {"Tags { \"Queue\" = \"Transparent\" }", 3000},
                 {"Tags { \"Queue\" = \"Overlay+1\" }", 4001}};
    for (const auto& c : cases)
    {
        const std::string text = std::string("Shader \"Q\" { SubShader { ") + c.tags + " Pass { } } }";
        // The material starts unbuilt, so the last check in the loop shows that GetRenderQueue did
        // the building.
        Material* material = MakeUnbuilt(MakeShader(text.c_str()));
        EXPECT_EQ(material->GetRenderQueue(), c.queue) << c.tags;
        EXPECT_TRUE(material->HasBuiltProperties()) << "the query builds";
    }
}

TEST_F(MaterialTest, DefaultMaterialAndMaterialsWithoutAShaderUseTheDefaultShader)
{
    Material* fallback = Material::GetDefault();
    ASSERT_NE(fallback, nullptr);
    // A second call has to return the same object: the default material is made once and kept
    // until the shaders' clean-up.
    EXPECT_EQ(Material::GetDefault(), fallback);
    EXPECT_EQ(fallback->GetObjectFlags(), kObjectFlagsBuiltinResource);
    EXPECT_EQ(fallback->GetShader(), Shader::GetDefault());

    // No shader is set on this material. GetShader answers with the default shader and not with
    // null, so the pass count and the queue below are the default shader's.
    Material* bare = CreateObjectFromCode<Material>();
    EXPECT_EQ(bare->GetShader(), Shader::GetDefault());
    EXPECT_EQ(bare->GetPassCount(), 1);
    EXPECT_EQ(bare->GetRenderQueue(), 2000);
    EXPECT_FALSE(bare->IsShaderUser()) << "only a shader it names lists it";

    Shader* shader = MakeShader(kLitText);
    Material* made = Material::CreateMaterial(*shader, kObjectFlagsBuiltinResource);
    // The name comes from the shader's text, the flags from the second argument, and the two
    // passes checked below from the two Pass blocks in kLitText.
    EXPECT_STREQ(made->GetName(), "Test/Lit");
    EXPECT_EQ(made->GetObjectFlags(), kObjectFlagsBuiltinResource);
    EXPECT_EQ(made->GetPassCount(), 2);
    EXPECT_TRUE(made->HasBuiltProperties());
    const QueltPropertySheet& saved = made->GetSavedProperties();
    EXPECT_EQ(saved.m_Floats.at(Name("_Shininess")), 0.5f) << "the shader's defaults are saved";
    EXPECT_EQ(saved.m_Colors.at(Name("_Color")).g, 0.5f);
    EXPECT_EQ(saved.m_TexEnvs.count(Name("_MainTex")), 1u);
}

// The shaders' clean-up frees the parsed default shader: the default shader
// object and material that draw with it go too, and the next use makes new
// ones that draw.
TEST_F(MaterialTest, TheDefaultMaterialAndShaderGoWithTheShadersCleanup)
{
    // Instance IDs are kept here because the clean-up destroys both objects, and pointers to them
    // would dangle.
    const int materialID = Material::GetDefault()->GetInstanceID();
    const int shaderID = Shader::GetDefault()->GetInstanceID();
    CleanupShaders();
    EXPECT_EQ(Object::FindByInstanceID(materialID), nullptr);
    EXPECT_EQ(Object::FindByInstanceID(shaderID), nullptr);

    Material* fresh = Material::GetDefault();
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh->GetInstanceID(), materialID);
    EXPECT_EQ(fresh->GetShader(), Shader::GetDefault());
    // The new shader object has to lead to the default that was parsed after the clean-up, since
    // the earlier parsed one has been freed.
    EXPECT_EQ(fresh->GetShader()->GetShaderLabShader(), GetDefaultShaderLabShader());
    EXPECT_EQ(fresh->GetPassCount(), 1);
}

TEST_F(MaterialTest, MaterialsAreTheirShadersUsersUntilClearedRebuiltForNewTextAndFreedWithTheShader)
{
    Shader* shader = MakeShader(kLitText);
    Material* first = Material::CreateMaterial(*shader, 0);
    Material* second = Material::CreateMaterial(*shader, 0);
    // CreateMaterial builds the sheet, and building lists the material with its shader, so both
    // are users without any further call.
    ASSERT_EQ(shader->GetUsers().Size(), 2u);
    EXPECT_EQ(shader->GetUsers().begin()->GetData(), second) << "new users go to the front";

    second->BuildProperties();
    EXPECT_EQ(shader->GetUsers().Size(), 2u) << "a rebuild does not list twice";
    // ClearProperties also takes the material off the users list, so the new text applied below
    // concerns only the second material.
    first->ClearProperties();
    EXPECT_FALSE(first->IsShaderUser());
    EXPECT_EQ(shader->GetUsers().Size(), 1u);

    // New text: its users build again from it.
    ASSERT_TRUE(shader->SetScriptAndApply("Shader \"New\" { Properties { _Fresh (\"f\", Float) = 1 } "
                                          "SubShader { Tags { \"Queue\" = \"Transparent\" } Pass { } } }"));
    // New text drops the users' sheets but does not build them at once. The HasProperty call that
    // follows builds from the new text, and only then are _Fresh and the queue 3000 to be seen.
    EXPECT_FALSE(second->HasBuiltProperties());
    EXPECT_TRUE(second->HasProperty(Name("_Fresh")));
    EXPECT_EQ(second->GetRenderQueue(), 3000);
    EXPECT_TRUE(second->IsShaderUser());

    // Deleting the shader releases its users, so the material no longer counts as listed with a
    // shader that is gone. Its queries then go to the default shader, which has one pass where
    // kLitText has two.
    DeleteObject(shader);
    EXPECT_FALSE(second->IsShaderUser());
    EXPECT_EQ(second->GetShader(), Shader::GetDefault()) << "a missing shader falls back";
    EXPECT_EQ(second->GetPassCount(), 1);
}

TEST_F(MaterialTest, AnimatedPropertiesReachTheSheetOnlyUntilTheBlockEnds)
{
    Shader* shader = MakeShader(kLitText);
    Material* material = Material::CreateMaterial(*shader, 0);
    // Column by column, this is a scale by 2 with the translation (1, 2, 3) in entries 12 to 14.
    // Entry 13, read below, is therefore 2.
    const float matrix[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1};
    MaterialPropertyBlock block;
    block.AddFloat(Name("_Shininess"), 0.125f);
    block.AddColor(Name("_Color"), ColorRGBAf(0.0f, 0.0f, 1.0f, 1.0f));
    block.AddMatrix(Name("_Warp"), matrix);
    // An entry in the block's words starts with the name's index, followed by its type, so these
    // two words make an entry by hand. For an unknown type the length of the value is unknown too,
    // and the start of the next entry cannot be found.
    block.GetWords().push_back(static_cast<std::uint32_t>(Name("_Stop").index));
    block.GetWords().push_back(7); // unknown type: the walk ends here
    block.AddFloat(Name("_After"), 1.0f);

    material->ApplyAnimatedProperties(block);
    EXPECT_EQ(SheetFloat(*material, "_Shininess"), 0.125f);
    EXPECT_EQ(SheetVector(*material, "_Color"), (ShaderLab::PropertySheet::Vector{0, 0, 1, 1}));
    EXPECT_EQ(material->GetProperties().GetMatrix(Name("_Warp").index)[13], 2.0f);
    // _After was added behind the entry with the unknown type, so the walk does not get to it. The
    // three entries in front of it have been applied.
    EXPECT_FALSE(material->HasProperty(Name("_After")));
    // Applying a block touches the sheet alone. The saved value is still the shader's default,
    // 0.5, so an animation does not change the asset.
    EXPECT_EQ(material->GetSavedProperties().m_Floats.at(Name("_Shininess")), 0.5f);

    // A colour cut short is not read past the block's end.
    MaterialPropertyBlock cut;
    cut.AddColor(Name("_Color"), ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f));
    // Only the last word of the colour is gone, and red is still there in full. Red staying 0,
    // where the cut entry would have made it 1, shows that an incomplete value is left out as a
    // whole and not applied in part.
    cut.GetWords().pop_back();
    material->ApplyAnimatedProperties(cut);
    EXPECT_EQ(SheetVector(*material, "_Color")[0], 0.0f);
}

TEST_F(MaterialTest, StoredFormRoundTripsAndKeepsTheFirstOfTwoEqualNames)
{
    Shader* shader = MakeShader(kLitText);
    Texture2D* texture = MakeTexture<Texture2D>();
    Material* source = Material::CreateMaterial(*shader, 0);
    source->SetName("Stored");
    source->SetTexture(Name("_MainTex"), texture);
    source->SetTextureScale(Name("_MainTex"), Vector2f(2.0f, 2.0f));
    QueltPropertySheet& saved = source->GetSavedProperties();
    // Two names of one length: the bytes of the second become the first.
    saved.m_Floats[Name("_Amt1")] = 1.5f;
    saved.m_Floats[Name("_Amt2")] = 9.0f;

    Bytes bytes = WriteObjectBytes(*source);
    const std::string second = "_Amt2";
    auto at = std::search(bytes.begin(), bytes.end(), second.begin(), second.end());
    ASSERT_NE(at, bytes.end());
    // Position 4 is the digit in _Amt2. Changing it to 1 keeps the length, so nothing else in the
    // bytes moves, and the data now holds _Amt1 twice, first with 1.5 and then with 9.
    at[4] = '1';

    auto* read =
        static_cast<Material*>(Object::CreateByClassID(ClassID_Material, 0, nullptr, kCreateObjectDefault));
    ByteStream stream(bytes);
    // Starts as true, so the check below shows that ReadObject itself set it to false.
    bool error = true;
    // The returned count has to equal the size of the stream: the read takes every byte, including
    // the entry whose name is a duplicate and whose value is not kept.
    EXPECT_EQ(stream.ReadObject(*read, 0, &error), stream.Size());
    EXPECT_FALSE(error);
    read->Awaken(kAwakenLoadedFromFile);

    EXPECT_STREQ(read->GetName(), "Stored");
    EXPECT_EQ(read->GetShader(), shader);
    const QueltPropertySheet& back = read->GetSavedProperties();
    EXPECT_EQ(back.m_Floats.count(Name("_Amt2")), 0u);
    EXPECT_EQ(back.m_Floats.at(Name("_Amt1")), 1.5f) << "the first of two equal names";
    EXPECT_EQ(back.m_Floats.at(Name("_Shininess")), 0.5f);
    EXPECT_EQ(back.m_TexEnvs.at(Name("_MainTex")).m_Scale, Vector2f(2.0f, 2.0f));
    EXPECT_EQ(read->GetTexture(Name("_MainTex")), texture);
    EXPECT_EQ(read->GetProperties().GetTexEnv(Name("_MainTex").index)->GetAssignedTextureName(),
              texture->GetTextureName());

    // Only the direct children of the root are joined, so the expected string fixes the type, name
    // and order of the top-level fields. Changing any of them changes the stored form of a
    // material.
    TypeTree tree;
    GenerateTypeTree(*read, tree, 0);
    std::string fields;
    for (const TypeTree& child : tree.m_Children)
        fields += child.m_Type + " " + child.m_Name + ";";
    EXPECT_EQ(fields, "string m_Name;PPtr<Shader> m_Shader;QueltPropertySheet m_SavedProperties;");
    EXPECT_EQ(tree.m_Version, 3);
}

namespace
{
// The built-in resources file holding "Default-Diffuse.mat", mapped as the
// player maps it.
class BuiltinMaterialTest : public MaterialTest
{
protected:
    void SetUp() override
    {
        // The base set-up registers the classes, which has to happen before a material can be
        // created here.
        MaterialTest::SetUp();
        Material* stored = CreateObjectFromCode<Material>();
        stored->SetName("Default-Diffuse");
        SerializedFileWriter writer;
        writer.AddObject("quelt default resources", stored, 10302);
        ASSERT_TRUE(writer.WriteDataFolder(m_Folder / "Data"));
        // The written material is deleted, so the one the test gets can come only from the file.
        DeleteObject(stored);
        m_Manager = std::make_unique<PathNamePersistentManager>(2);
        m_Manager->SetPathRemap(PersistentManager::kBuiltinResourcesPath,
                                m_Folder / "Data/quelt default resources");
        // The remap is set before this call, so the built-in path already leads to the file
        // written above when the resources are set up.
        GetBuiltinResourceManager().InitializeResources();
    }
    void TearDown() override
    {
        // The base tear-down destroys the objects first, while the manager they were loaded
        // through still exists. The manager goes last, after the built-in resources have been
        // cleared.
        MaterialTest::TearDown();
        GetBuiltinResourceManager().Clear();
        m_Manager.reset();
    }

    // Declared before the manager, so that the folder with the resources file outlives it.
    TemporaryFolder m_Folder;
    std::unique_ptr<PathNamePersistentManager> m_Manager;
};
} // namespace

TEST_F(BuiltinMaterialTest, NoMaterialGivesACopyOfTheBuiltInDiffuse)
{
    Object* renderer = CreateObjectFromCode<TextAsset>();
    Material* copy = Material::GetInstantiatedMaterial(nullptr, renderer, false);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->GetName(), "Default-Diffuse (Instance)");
    EXPECT_EQ(copy->GetOwner(), renderer->GetInstanceID());
    // The source was loaded from a file, but the copy belongs to the running program and must not
    // count as stored there.
    EXPECT_FALSE(copy->IsPersistent());
}

// Uses the plain fixture, which writes no resources file. The built-in diffuse cannot be found,
// and the default material is copied in its place.
TEST_F(MaterialTest, NoMaterialAndNoBuiltInsGiveACopyOfTheDefaultMaterial)
{
    Object* renderer = CreateObjectFromCode<TextAsset>();
    Material* copy = Material::GetInstantiatedMaterial(nullptr, renderer, false);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetShader(), Shader::GetDefault());
    EXPECT_EQ(copy->GetOwner(), renderer->GetInstanceID());
}
