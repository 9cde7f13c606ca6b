/*
 * Builds a small level out of live engine objects and hands them to a serialized-file writer,
 * which puts them on disk. WriteRenderedLevel first sets up the class registry and the manager
 * table, since both the managers and the level's objects are created through them. LevelWriter
 * then adds the managers, the shared assets and the game objects. Assets go to the writer as they
 * are made, while game objects are gathered in a list and added with their components once the
 * whole scene is set up.
 */
#include "RenderedLevel.h"

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/LoadedObjectsScope.h"
#include "Tests/TestSupport/MeshShapes.h"
#include "Tests/TestSupport/ScopedClassRegistry.h"
#include "Tools/SerializedFileWriter/SerializedFileWriter.h"

#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <vector>

namespace
{
const char* const kShared = "sharedassets0.assets";
// Used for both the fog and the camera's clear colour, so distant shapes fade into the background
// without a visible edge.
const ColorRGBAf kFogColor(0.55f, 0.6f, 0.7f, 1.0f);

// Good for one Write: the writer and the object list are not emptied, so a second call would add
// the same objects again.
class LevelWriter
{
public:
    bool Write(const std::string& folder)
    {
        AddManagers();
        Shader* textured = AddShader("Shader \"Level/Textured\" { Properties { _MainTex (\"Base\", 2D) = "
                                     "\"white\" {} } SubShader { Pass { SetTexture [_MainTex] { combine "
                                     "texture } } } }");
        // The Transparent queue draws the pane after the opaque shapes, so there is something
        // behind it to blend with. At alpha 0.5 the blend takes half the pane's colour and half of
        // what is already drawn.
        Shader* blended = AddShader("Shader \"Level/Blended\" { Properties { _Color (\"Color\", Color) = "
                                    "(1,1,1,1) } SubShader { Tags { \"Queue\"=\"Transparent\" } Pass { Blend "
                                    "SrcAlpha OneMinusSrcAlpha ZWrite Off Color [_Color] } } }");
        const std::uint8_t blue[4] = {40, 60, 200, 255}, yellow[4] = {230, 210, 40, 255};
        const std::uint8_t red[4] = {220, 40, 40, 255}, white[4] = {240, 240, 240, 255};
        Material* wall = AddMaterial(*textured, "Wall");
        wall->SetTexture(FastPropertyName("_MainTex"), AddChecker(blue, yellow));
        Material* crate = AddMaterial(*textured, "Crate");
        crate->SetTexture(FastPropertyName("_MainTex"), AddChecker(red, white));
        Material* glass = AddMaterial(*blended, "Glass");
        glass->SetColor(FastPropertyName("_Color"), ColorRGBAf(0.1f, 0.9f, 0.2f, 0.5f));
        Mesh* quad = Share(MakeQuadMesh());
        Mesh* cube = Share(MakeCubeMesh());

        // The camera stands at z = -2, so depths are z + 2: the pane at 3.5, the crate at 5, the
        // far crate at 10 and the backdrop at 14.
        GameObject* eye = MakeObject("Main Camera", {ClassID_Transform, ClassID_Camera}, Vector3f(0, 0, -2));
        Camera* camera = eye->QueryComponent<Camera>();
        camera->SetClearFlags(Camera::kSolidColor);
        camera->SetBackgroundColor(kFogColor);
        camera->SetFov(50.0f);
        AddShape("Backdrop", quad, wall, Vector3f(0, 0, 12), Vector3f(16, 11, 1));
        GameObject* box =
            AddShape("Crate", cube, crate, Vector3f(-1.0f, -0.2f, 3.0f), Vector3f(1.2f, 1.8f, 1.2f));
        // A unit quaternion in x, y, z, w order: 45 degrees about y, then 30 about x. For example,
        // w = cos(22.5°) · cos(15°) = 0.8924.
        box->QueryComponent<Transform>()->SetRotation(
            Quaternionf(0.2391176f, 0.3696438f, 0.0990458f, 0.8923991f));
        AddShape("Far Crate", cube, crate, Vector3f(3.0f, 1.0f, 8.0f), Vector3f(2, 2, 2));
        AddShape("Pane", quad, glass, Vector3f(0.6f, 0.2f, 1.5f), Vector3f(1.6f, 1.6f, 1));

        for (GameObject* go : m_Objects)
        {
            // A game object and its components are separate entries in the file, so each component
            // is added as well. No path ID is given here, unlike for the managers.
            m_Writer.AddObject("mainData", go);
            for (int i = 0; i < go->GetComponentCount(); ++i)
                m_Writer.AddObject("mainData", go->GetComponentPtrAtIndex(i));
        }
        return m_Writer.WriteDataFolder(folder);
    }

private:
    // An asset of the level's shared-assets file.
    template <class T> T* Share(T* object)
    {
        // Callers go on changing the asset after this, setting textures or texels, so this relies
        // on the writer reading it in WriteDataFolder and not here.
        m_Writer.AddObject(kShared, object);
        return object;
    }

    void AddManagers()
    {
        // The callback runs for every manager; each cast picks out one class, and managers
        // matching none keep their default values.
        AddEveryManager(m_Writer,
                        [](Object& manager)
                        {
                            if (auto* build = dynamic_object_cast<BuildSettings>(&manager))
                                build->levels = {"Assets/Scenes/Rendered.scene"};
                            if (auto* player = dynamic_object_cast<PlayerSettings>(&manager))
                                player->defaultScreenOrientation = 3; // landscape
                            if (auto* mono = dynamic_object_cast<MonoManager>(&manager))
                                mono->SetAssemblyNames({"QueltEngine.dll"});
                            if (auto* settings = dynamic_object_cast<RenderSettings>(&manager))
                            {
                                settings->SetUseFog(true);
                                // With exponential-squared fog, exp(-(0.1 · depth)²) of a shape's
                                // colour remains: about 88% for the pane at depth 3.5, but only
                                // 14% for the backdrop at 14.
                                settings->SetFogDensity(0.1f);
                                settings->SetFogColor(kFogColor);
                            }
                        });
    }

    Shader* AddShader(const char* text)
    {
        Shader* shader = Share(CreateObjectFromCode<Shader>());
        shader->SetScriptAndApply(text);
        return shader;
    }

    Material* AddMaterial(Shader& shader, const char* name)
    {
        Material* material = Share(Material::CreateMaterial(shader, 0));
        material->SetName(name);
        return material;
    }

    // 4 x 4 texels of two colours in a checker pattern, drawn unfiltered.
    Texture2D* AddChecker(const std::uint8_t a[4], const std::uint8_t b[4])
    {
        Texture2D* texture = Share(CreateObjectFromCode<Texture2D>());
        texture->InitTexture(4, 4, kTexFormatRGBA32, 0, 1);
        // Column plus row decides the colour: texels 0 and 5 (sums 0 and 2) get a, texels 1 and 4
        // (sum 1) get b. Without the row the result would be stripes.
        for (int i = 0; i < 16; ++i)
            std::memcpy(texture->GetRawImageData() + 4 * i, ((i % 4) + (i / 4)) % 2 == 0 ? a : b, 4);
        texture->SetFilterMode(kTexFilterNearest);
        return texture;
    }

    // The classes must include the transform, which is used at once. Listing the object in
    // m_Objects is what gets it into "mainData".
    GameObject* MakeObject(const char* name, std::initializer_list<int> classes, const Vector3f& position)
    {
        GameObject* go = CreateGameObject(name, classes);
        m_Objects.push_back(go);
        go->QueryComponent<Transform>()->SetPosition(position);
        return go;
    }

    GameObject* AddShape(const char* name, Mesh* mesh, Material* material, const Vector3f& position,
                         const Vector3f& scale)
    {
        GameObject* go =
            MakeObject(name, {ClassID_Transform, ClassID_MeshFilter, ClassID_MeshRenderer}, position);
        go->QueryComponent<Transform>()->SetLocalScale(scale);
        go->QueryComponent<MeshFilter>()->SetMesh(PPtr<Mesh>(mesh));
        MeshRenderer* renderer = go->QueryComponent<MeshRenderer>();
        renderer->SetMaterialCount(1);
        renderer->SetMaterial(PPtr<Material>(material), 0);
        return go;
    }

    SerializedFileWriter m_Writer;
    // Plain pointers, not deleted here; they must stay valid until WriteDataFolder has run.
    std::vector<GameObject*> m_Objects;
};
} // namespace

void AddEveryManager(SerializedFileWriter& writer, const std::function<void(Object& manager)>& set)
{
    // Level managers are numbered from above the whole slot range, so they cannot meet a global
    // manager's slot + 1. The count advances only for managers added, so a skipped level slot
    // leaves no gap, while a skipped global slot does.
    int levelPathID = kManagerCount + 1;
    for (int slot = 0; slot < kManagerCount; ++slot)
    {
        const int classID = GetManagerTable().classIDs[slot];
        if (classID < 0 || !Object::IsClassRegistered(classID))
            continue;
        Object* manager = Object::CreateByClassID(classID, 0, nullptr, kCreateObjectDefault);
        // Defaults come before the callback, or they would overwrite what it sets.
        manager->SetDefaultValues();
        set(*manager);
        writer.AddObject("mainData", manager, slot < kGlobalManagerCount ? slot + 1 : levelPathID++);
    }
}

bool WriteRenderedLevel(const std::string& dataFolder)
{
    ScopedClassRegistry registry;
    ConsoleCapture quiet;
    // These three steps must precede Write: AddEveryManager reads class IDs from the manager table
    // and skips classes that are not registered.
    RegisterAllClasses();
    Object::InitializeAllClasses();
    ManagerTable::InitializeClassIDs();
    std::error_code ignored;
    // The error code keeps this from throwing; a folder that could not be made shows up as a
    // failed write below.
    std::filesystem::create_directories(dataFolder, ignored);
    // The objects go before the class registry.
    LoadedObjectsScope made;
    // Declared after the objects' scope, so the writer is destroyed before the objects it was
    // given.
    LevelWriter writer;
    return writer.Write(dataFolder);
}
