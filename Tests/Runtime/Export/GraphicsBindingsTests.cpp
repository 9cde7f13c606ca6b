// Scripts reach renderers, materials, textures, render textures and the
// screen through the graphics internal calls
// (Tests/Runtime/Mono/Scripts/GraphicsCalls.cs); a null or destroyed object
// raises NullReferenceException.

#include "Runtime/Camera/Renderer.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Runtime/Mono/MonoMethodCall.h"
#include "Runtime/Mono/MonoObjectBinding.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/TestSupport/ScopedEngineClasses.h"
#include "Tests/TestSupport/ScriptingTestFixture.h"

#include <optional>

namespace
{
// Calls graphics functions from scripts and checks both the text they return and the state they
// leave in the native objects. SetUp makes a mesh renderer, a shader with one texture property, a
// material on that shader, a texture and a render texture. Each test passes wrappers of these
// through Call. TearDown deletes what is left, so a test that deletes one of the objects must set
// its field to null, and one that makes a script create a material must add its ID to `madeIDs`.
class GraphicsCalls : public ScriptingTest
{
protected:
    void SetUp() override
    {
        ScriptingTest::SetUp();
        classes.emplace();
        go = CreateGameObject("box", {ClassID_Transform, ClassID_MeshRenderer});
        renderer = go->QueryComponent<Renderer>();
        shader = CreateObjectFromCode<Shader>();
        // The material is created from this shader and its tests use `_MainTex`, so SetUp stops
        // here if the script is not accepted.
        ASSERT_TRUE(shader->SetScriptAndApply(
            "Shader \"Test/Textured\" { Properties { _MainTex (\"Base\", 2D) = \"white\" {} } "
            "SubShader { Pass { SetTexture [_MainTex] } } }"));
        material = Material::CreateMaterial(*shader, 0);
        material->SetName("Stone");
        texture = CreateObjectFromCode<Texture2D>();
        // Width and height differ here and on the render texture, so a call that swapped them
        // would return the wrong text.
        texture->InitTexture(8, 4, kTexFormatRGBA32);
        target = CreateObjectFromCode<RenderTexture>();
        target->SetWidth(100);
        target->SetHeight(50);
    }
    void TearDown() override
    {
        // The material is deleted before the shader it was made from. Null entries are those a
        // test has already deleted.
        for (Object* object : {static_cast<Object*>(target), static_cast<Object*>(texture),
                               static_cast<Object*>(material), static_cast<Object*>(shader)})
            if (object != nullptr)
                DeleteObject(object);
        for (int id : madeIDs)
            DeleteObject(Object::FindByInstanceID(id));
        if (go != nullptr)
            DeleteGameObjectWithComponents(*go);
        // Undoes the orientation the size test sets, which would otherwise stay on the shared
        // screen manager.
        GetScreenManager().Reset();
        classes.reset();
    }

    static std::string Call(const char* method, void** args)
    {
        MonoObject* answer = CallStaticMonoMethodNoOut(TestMethod("GraphicsCalls", method), args);
        return answer != nullptr ? Text(answer) : "<no answer>";
    }

    std::optional<ScopedEngineClasses> classes;
    Quelt::GameObject* go = nullptr;
    Renderer* renderer = nullptr;
    Shader* shader = nullptr;
    Material* material = nullptr;
    Texture2D* texture = nullptr;
    RenderTexture* target = nullptr;
    // Instance IDs of materials created by a script call during a test. The fixture has no field
    // for them, so this list is how TearDown finds them.
    std::vector<int> madeIDs;
};

TEST_F(GraphicsCalls, SizesOfTexturesRenderTexturesAndTheScreen)
{
    void* textureArgs[] = {ObjectToMonoObject(texture)};
    EXPECT_EQ(Call("TextureSize", textureArgs), "8 x 4");
    void* targetArgs[] = {ObjectToMonoObject(target)};
    EXPECT_EQ(Call("RenderTextureSize", targetArgs), "100 x 50");
    // Through the base class's call too.
    EXPECT_EQ(Call("TextureSize", targetArgs), "100 x 50");

    const struct
    {
        int orientation;
        // Turning to landscape swaps the sides: 320 x 480 becomes 480 x 320.
        const char* size;
    } screens[] = {{kPortrait, "320 x 480"}, {kLandscapeLeft, "480 x 320"}};
    for (const auto& s : screens)
    {
        GetScreenManager().SetOrientation(s.orientation);
        EXPECT_EQ(Call("ScreenSize", nullptr), s.size);
    }

    void* nullArgs[] = {nullptr};
    EXPECT_EQ(Call("TextureSize", nullArgs), "<null reference>");
    EXPECT_EQ(Call("RenderTextureSize", nullArgs), "<null reference>");
    DeleteObject(target);
    target = nullptr;
    // The array still holds the wrapper made before the delete, so this is the destroyed case,
    // next to the null case above.
    EXPECT_EQ(Call("RenderTextureSize", targetArgs), "<null reference>");
}

TEST_F(GraphicsCalls, RenderersTakeMaterialsAndHandOutTheirOwnCopy)
{
    MonoObject* wrapper = ObjectToMonoObject(renderer);
    void* setArgs[] = {wrapper, ObjectToMonoObject(material)};
    EXPECT_EQ(Call("SetMaterial", setArgs), "set");
    ASSERT_EQ(renderer->GetMaterialCount(), 1);
    // Setting stores the very material that was passed, with no copy; the copy comes only when a
    // script reads it back.
    EXPECT_EQ(renderer->GetMaterial(0).Get(), material);

    void* getArgs[] = {wrapper};
    // The first read makes a copy, adds " (Instance)" to its name and puts it in slot 0 in place
    // of the shared material.
    EXPECT_EQ(Call("GetMaterial", getArgs), "Stone (Instance)");
    Material* own = renderer->GetMaterial(0).Get();
    ASSERT_NE(own, material);
    // Listed only after the ASSERT above has shown it is a different object, because TearDown
    // already deletes `material` through its own field.
    madeIDs.push_back(own->GetInstanceID());
    // The copy carries the renderer's instance ID as its owner, which ties it to this one
    // renderer.
    EXPECT_EQ(own->GetOwner(), renderer->GetInstanceID());
    // The copy is kept: asking again hands out the same one.
    EXPECT_EQ(Call("GetMaterial", getArgs), "Stone (Instance)");
    EXPECT_EQ(renderer->GetMaterial(0).Get(), own);

    // A null material is stored as none.
    void* clearArgs[] = {wrapper, nullptr};
    EXPECT_EQ(Call("SetMaterial", clearArgs), "set");
    EXPECT_EQ(renderer->GetMaterial(0).Get(), nullptr);

    // The call receives the address of the value, so the variable needs the type that matches a
    // managed bool.
    MonoBoolean off = 0;
    void* enableArgs[] = {wrapper, &off};
    EXPECT_EQ(Call("SetEnabled", enableArgs), "set");
    EXPECT_FALSE(renderer->GetEnabled());

    void* nullArgs[] = {nullptr, ObjectToMonoObject(material)};
    EXPECT_EQ(Call("SetMaterial", nullArgs), "<null reference>");
    EXPECT_EQ(Call("GetMaterial", nullArgs), "<null reference>");
    void* nullEnable[] = {nullptr, &off};
    EXPECT_EQ(Call("SetEnabled", nullEnable), "<null reference>");
}

TEST_F(GraphicsCalls, MaterialsTakeTexturesAndTheirPlacement)
{
    MonoObject* wrapper = ObjectToMonoObject(material);
    const FastPropertyName mainTex("_MainTex");
    void* setArgs[] = {wrapper, CreateMonoString("_MainTex"), ObjectToMonoObject(texture)};
    EXPECT_EQ(Call("SetTexture", setArgs), "set");
    EXPECT_EQ(material->GetTexture(mainTex), texture);
    // An object that is not a texture clears the property.
    void* notTexture[] = {wrapper, CreateMonoString("_MainTex"), ObjectToMonoObject(material)};
    EXPECT_EQ(Call("SetTexture", notTexture), "set");
    EXPECT_EQ(material->GetTexture(mainTex), nullptr);

    float scale = 2.0f, offset = 0.25f;
    void* placeArgs[] = {wrapper, CreateMonoString("_MainTex"), &scale, &offset};
    EXPECT_EQ(Call("SetTextureScaleAndOffset", placeArgs), "set");
    const QueltTexEnv& saved = material->GetSavedProperties().m_TexEnvs.at(mainTex);
    // The script is given one number for each pair and the y value is twice the x: 2 gives (2, 4)
    // and 0.25 gives (0.25, 0.5). All four differ except for none being shared between scale and
    // offset, so swapped axes or mixed-up pairs would show.
    EXPECT_EQ(saved.m_Scale, Vector2f(2.0f, 4.0f));
    EXPECT_EQ(saved.m_Offset, Vector2f(0.25f, 0.5f));

    void* nullSet[] = {nullptr, CreateMonoString("_MainTex"), ObjectToMonoObject(texture)};
    EXPECT_EQ(Call("SetTexture", nullSet), "<null reference>");
    void* nullPlace[] = {nullptr, CreateMonoString("_MainTex"), &scale, &offset};
    EXPECT_EQ(Call("SetTextureScaleAndOffset", nullPlace), "<null reference>");
}
} // namespace
