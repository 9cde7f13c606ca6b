#include "Tools/PlayerDataBaker/DataBuilder.h"

#include "External/AudioKit/AudioDecoders.h"
#include "Game/GameLiterals.h"
#include "Game/GameServiceCatalog.h"
#include "PlatformDependent/NativePlugins/GameService/GameServiceStandIn.h"
#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/BaseClasses/Object.h"
#include "Runtime/BaseClasses/TagManager.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/PhysicMaterial.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Dynamics/SphereCollider.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/BuiltinResourceManager.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Misc/ScriptMapper.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Serialize/BinaryWriteTransfer.h"
#include "Runtime/Serialize/FileUtilities.h"
#include "Runtime/Serialize/SerializeUtility.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/Word.h"
#include "Tools/PlayerDataBaker/BakedScene.h"
#include "Tools/PlayerDataBaker/GameFonts.h"
#include "Tools/PlayerDataBaker/GameMeshes.h"
#include "Tools/PlayerDataBaker/GameSkin.h"
#include "Tools/PlayerDataBaker/GameSounds.h"
#include "Tools/PlayerDataBaker/GameTextures.h"
#include "Tools/PlayerDataBaker/LevelPlan.h"
#include "Tools/PlayerDataBaker/LevelRoute.h"
#include "Tools/SerializedFileWriter/SerializedFileWriter.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <set>

namespace fs = std::filesystem;

namespace
{
namespace Literal = GameLiteral;

constexpr const char* kBuiltinFile = "quelt default resources";
// The named resources, in a file of their own that no level reads whole:
// each loads when a script asks for it, and one a screen size never asks for
// (the HD images on a small screen) is never read.
constexpr const char* kResourcesFile = "resources.assets";
// How the level files refer to the built-in file (the player maps this path
// to the data folder's built-in file).
constexpr const char* kBuiltinReferencePath = "library/quelt default resources";
constexpr const char* kLevelOrderFile = "order.txt";
constexpr const char* kBuiltinSkinName = "GameSkin/GameSkin.guiskin";
constexpr const char* kSkinClassName = "GUISkin";
constexpr const char* kEngineNamespace = "QueltEngine";
constexpr const char* kScenePathFormat = "Assets/Scenes/%s.scene";
// The levels' own shaders, each written into a scene's shared assets (the balls' also into
// the resources, for the stone's material).
struct LevelShaderSource
{
    const char* name;
    const char* text;
};
// The built-in diffuse shader's lit colour, doubled as its white texture
// would leave it, without sampling that texture: a software rasteriser
// spends most of a level's frame on the surfaces' texture reads.
constexpr LevelShaderSource kPlainSurfaceShader = {"Plain Surface", R"(Shader "Plain Surface" {
	Properties {
		_Color ("Main Color", Color) = (1,1,1,1)
	}
	SubShader {
		Pass {
			Material { Diffuse [_Color] Ambient [_Color] }
			Lighting On
			SetTexture [_MainTex] { combine primary DOUBLE, primary }
		}
	}
})"};
// The colours of the mesh's vertices as they are (the flag's).
constexpr LevelShaderSource kPaintedSurfaceShader = {"Painted Surface", R"(Shader "Painted Surface" {
	SubShader {
		Pass {
			Lighting Off
			BindChannels { Bind "Vertex", vertex Bind "Color", color }
			SetTexture [_MainTex] { combine primary }
		}
	}
})"};
// A ball: its pattern (which rolls with the ball's mesh), and over it the
// light that does not roll, looked up by the way the surface faces the camera
// (the sphere map's coordinates are the normal in the camera's space) and
// mixed in by its alpha. Drawn with the ball's own surface, the light ends
// at its edge.
constexpr LevelShaderSource kBallShader = {"Ball", R"(Shader "Ball" {
	Properties {
		_MainTex ("Pattern", 2D) = "white" {}
		_LightTex ("Light and cover", 2D) = "white" { TexGen SphereMap }
	}
	SubShader {
		Pass {
			Lighting Off
			SetTexture [_MainTex] { combine texture }
			SetTexture [_LightTex] { combine texture lerp (texture) previous }
		}
	}
})"};
// The resources' folder of the balls' images (lower case, as stored).
constexpr const char* kBallImageFolder = "balls/";
// Texture::m_WrapMode: the texture's edge texels stretch past its edge.
constexpr int kTextureWrapClamp = 1;
// The ball's collider (its visuals are spheres of this radius).
constexpr float kBallRadius = 0.25f;
// The ball's tuning, one for every level. Its body does not turn: the ground
// ray follows the body's down axis, and the script rolls the visual itself.
// Full tilt (a force of 50) gives a top speed of about 10 units a second:
// 0.2 units a step at kFixedStepSeconds, below the ball's radius, so the
// script's wall guard is seldom needed; a tilt of 0.2 gives about 3.6.
// The ball slides on the floor with little friction (the lower of the two
// surfaces' wins, so the floor's default does not matter) and the drag sets
// the speed; it bounces a little off walls.
constexpr float kBallMass = 2.5f;
constexpr float kBallDrag = 2.0f;
constexpr float kBallAngularDrag = 0.5f;
constexpr float kBallFriction = 0.1f;
constexpr float kBallBounciness = 0.2f;
constexpr float kFixedStepSeconds = 0.02f;

bool ReadText(const std::string& path, std::string& text)
{
    return ReadStringFromFile(&text, path);
}

// Every file below folder with one of the extensions (".png"), by its path
// relative to folder without the extension, in byte order.
std::map<std::string, std::string> FindResourceFiles(const std::string& folder,
                                                     std::initializer_list<const char*> extensions)
{
    std::map<std::string, std::string> files;
    std::error_code error;
    if (folder.empty() || !fs::is_directory(folder, error))
        return files;
    for (auto it = fs::recursive_directory_iterator(folder, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error))
    {
        const fs::path& path = it->path();
        if (!it->is_regular_file() || std::none_of(extensions.begin(), extensions.end(),
                                                   [&](const char* e) { return path.extension() == e; }))
            continue;
        std::string relative = fs::relative(path, folder).generic_string();
        relative.resize(relative.size() - path.extension().string().size());
        files[relative] = path.string();
    }
    return files;
}

// The PNG source of a built-in image: "GameSkin/box.png" itself, "Soft.psd"
// as "Soft.png".
fs::path BuiltinImagePath(const fs::path& source)
{
    fs::path image = source;
    return image.replace_extension(".png");
}

std::string ClassName(int classID)
{
    return Object::IsClassRegistered(classID) ? Object::ClassIDToString(classID) : std::string();
}

// Owns what the bake creates and destroys it at the end, game objects first
// (they take their components along).
class CreatedObjects
{
public:
    ~CreatedObjects()
    {
        for (int id : m_IDs)
            if (Object* object = Object::FindByInstanceID(id))
                if (object->GetClassID() == ClassID_GameObject)
                    DeleteObject(object);
        for (int id : m_IDs)
            if (Object* object = Object::FindByInstanceID(id))
                DeleteObject(object);
    }
    Object* Make(int classID)
    {
        Object* object = Object::CreateByClassID(classID, 0, nullptr, kCreateObjectDefault);
        if (object == nullptr)
            return nullptr;
        object->SetDefaultValues();
        m_IDs.push_back(object->GetInstanceID());
        return object;
    }
    template <class T> T* Make() { return static_cast<T*>(Make(T::GetClassIDStatic())); }
    void Adopt(Object* object) { m_IDs.push_back(object->GetInstanceID()); }

private:
    std::vector<int> m_IDs;
};

// A manager in its table slot for a scope; the slot's earlier manager comes
// back at the end.
class ScopedManagerInTable
{
public:
    explicit ScopedManagerInTable(int slot) : m_Slot(slot), m_Previous(GetManagerPtrFromTable(slot)) {}
    ~ScopedManagerInTable()
    {
        if (m_Installed)
            SetManagerPtrInTable(m_Slot, m_Previous);
    }
    ScopedManagerInTable(const ScopedManagerInTable&) = delete;
    ScopedManagerInTable& operator=(const ScopedManagerInTable&) = delete;

    void Install(GameManager* manager)
    {
        SetManagerPtrInTable(m_Slot, manager);
        m_Installed = true;
    }

private:
    int m_Slot;
    GameManager* m_Previous;
    bool m_Installed = false;
};

// The bake's state: the two writers and the shared objects.
class Baker
{
public:
    Baker(const DataBuildSources& sources, DataBuildReport& report) : m_Sources(sources), m_Report(report) {}

    bool Run(const std::string& dataFolder);

private:
    bool ReadSources();
    void LeaveOut(const std::string& what)
    {
        if (std::find(m_Report.leftOut.begin(), m_Report.leftOut.end(), what) == m_Report.leftOut.end())
            m_Report.leftOut.push_back(what);
    }
    void AddBuiltins();
    Texture2D* LoadTexture(const std::string& name, const std::string& path);
    // A clip holding the sound file's bytes; null (refused) when our kit
    // cannot decode it.
    AudioClip* LoadAudioClip(const std::string& name, const std::string& path);
    // A clip of encoded sound bytes; null (refused, naming source) when our kit cannot decode them.
    AudioClip* MakeAudioClip(const std::string& name, std::vector<std::uint8_t> bytes,
                             const std::string& source);
    // A material of a built-in shader (the diffuse one unless named); null
    // without the shader.
    Material* MakeMaterial(const std::string& name, const char* shaderName = "Normal-Diffuse.shader");
    Material* MakeMaterial(const std::string& name, Shader* shader);
    // One of the levels' own shaders in a data file (a scene's shared assets), made on first use.
    Shader* LevelShader(const std::string& sharedFile, const LevelShaderSource& source);
    // A ball's material (kBallShader with the light), stored in file.
    Material* BallMaterial(const std::string& name, const std::string& file);
    // A baked resource image by its path (any case); null (refused) when there is none.
    Texture* ResourceImage(const std::string& path);
    // A bitmap font (and its texture) from a typeface recipe; null (refused) when it does not bake.
    Font* MakeFont(const GameFontRecipe& recipe, const std::string& name, Texture2D*& texture);
    // Adds one planned component the engine can make; false when it cannot yet.
    bool AddPlannedComponent(GameObject& go, const PlannedObject& planned, const std::string& component,
                             const std::string& sharedFile);
    // The material of a surface in a scene's shared assets, made on first use.
    Material* SurfaceMaterial(const std::string& surface, const std::string& sharedFile);
    // The ball's physic material in a scene's shared assets, made on first use.
    PhysicMaterial* BallPhysicMaterial(const std::string& sharedFile);
    void AddBuiltin(Object* object, const std::string& name, int pathID);
    // The GUI's built-in skin: a script object of the engine's skin class
    // whose fields the bake writes itself.
    void AddGameSkin(MonoScript* script, Font* font, int pathID);
    void AddResources();
    void AddGlobalManagers();
    void AddLevelManagers(const std::string& file);
    // The scripts of the game's assembly that the scenes use, in "mainData",
    // and the Mono manager's list of them.
    void AddScripts();
    void AddScene(const ScenePlan& plan, const std::string& file, const std::string& sharedFile);
    // The mesh an object draws: a generated one shared in the scene's
    // assets, or the static geometry's own.
    Mesh* PlannedObjectMesh(const PlannedObject& planned, const std::string& sharedFile);
    bool RemoveStaleFiles(const std::string& dataFolder);

    const DataBuildSources& m_Sources;
    DataBuildReport& m_Report;
    CreatedObjects m_Created;
    SerializedFileWriter m_Writer;
    SerializedFileWriter m_BuiltinWriter;
    std::vector<LevelOrderEntry> m_Order;
    std::vector<ScenePlan> m_Scenes; // startup, menu, the levels by scene number
    std::map<std::string, Object*> m_BuiltinByName;
    std::multimap<std::string, std::string> m_BakedResources; // path -> class name
    std::map<std::string, Object*> m_ResourceObjects;
    std::map<std::pair<std::string, int>, Mesh*> m_LevelMeshes;
    std::map<std::pair<std::string, std::string>, Material*> m_SurfaceMaterials;
    std::map<std::string, PhysicMaterial*> m_BallPhysicMaterials; // by shared file
    std::map<std::string, AnimationClip*> m_SceneClips;           // the scene being added
    std::vector<GameObject*> m_SceneObjects;                      // the scene being added, by plan index
    std::map<std::string, Texture2D*> m_DecorationSheets;         // by shared file
    std::map<std::pair<std::string, std::string>, Shader*> m_LevelShaders; // by shared file and name
    MonoManager* m_MonoManager = nullptr;
    std::map<std::string, MonoScript*> m_Scripts; // by class name
    // The built-in shaders by the names their texts declare; stored in
    // "mainData" as the global script mapper, through which a shader finds its
    // fallback. In its table slot while the bake parses the shaders (after
    // m_Created: the slot is emptied before the mapper goes).
    ScriptMapper* m_ScriptMapper = nullptr;
    ScopedManagerInTable m_ScriptMapperSlot{kManagerScriptMapper};
};

// The game's script classes the scenes may hold; a scene's other scripts are
// left out until their class is in the game's assembly.
const std::set<std::string> kBakedScripts = {"StartupLoader", "MainMenu", "BallController", "Checkpoint",
                                             "TextureSheetAnimator"};
constexpr const char* kScriptComponentPrefix = "MonoBehaviour:";

bool Baker::ReadSources()
{
    std::string orderText;
    const std::string orderPath = (fs::path(m_Sources.levels) / kLevelOrderFile).string();
    std::string error;
    if (!ReadText(orderPath, orderText))
        m_Report.refusals.push_back(std::string("Levels/") + kLevelOrderFile + ": could not be read");
    else if (!ParseLevelOrder(orderText, m_Order, &error))
        m_Report.refusals.push_back(std::string("Levels/") + kLevelOrderFile + ", " + error);

    m_Scenes.push_back(PlanStartupScene());
    m_Scenes.push_back(PlanMenuScene());
    std::set<int> sceneNumbers;
    for (const auto& [number, path] : FindLevelFiles(m_Sources.levels))
    {
        const std::string sourceName = "Levels/" + std::to_string(number) + ".level";
        std::string text;
        LevelGrid grid;
        if (!ReadText(path, text))
            m_Report.refusals.push_back(sourceName + ": could not be read");
        else if (!ParseLevelGrid(text, grid, &error))
            m_Report.refusals.push_back(sourceName + ", " + error);
        else
        {
            m_Scenes.push_back(PlanLevelScene(grid, number, sourceName));
            sceneNumbers.insert(number);
            for (std::string& refusal : ValidateLevelReach(grid, sourceName))
                m_Report.refusals.push_back(std::move(refusal));
        }
    }
    const std::set<std::string> tags = KnownTags();
    const std::set<std::string> layers = KnownLayers();
    for (const ScenePlan& plan : m_Scenes)
        for (std::string& refusal : ValidateScene(plan, tags, layers))
            m_Report.refusals.push_back(std::move(refusal));
    for (std::string& refusal : ValidateLevelOrder(m_Order, sceneNumbers))
        m_Report.refusals.push_back(std::move(refusal));
    return m_Report.refusals.empty();
}

AudioClip* Baker::LoadAudioClip(const std::string& name, const std::string& path)
{
    std::string bytes;
    if (!ReadText(path, bytes))
    {
        m_Report.refusals.push_back(path + ": could not be read");
        return nullptr;
    }
    return MakeAudioClip(name, std::vector<std::uint8_t>(bytes.begin(), bytes.end()), path);
}

AudioClip* Baker::MakeAudioClip(const std::string& name, std::vector<std::uint8_t> bytes,
                                const std::string& source)
{
    std::unique_ptr<AudioDecoder> decoder;
    if (OpenAudioDecoder(bytes.data(), bytes.size(), FMOD_DEFAULT, nullptr, decoder) != FMOD_OK)
    {
        m_Report.refusals.push_back(source + ": not an Ogg Vorbis or WAV sound we can read");
        return nullptr;
    }
    AudioClip* clip = m_Created.Make<AudioClip>();
    clip->SetName(name.c_str());
    clip->SetAudioData(decoder->GetType(), decoder->GetFormat(), std::move(bytes));
    // The game's sounds are its interface's and the ball's, played at the
    // volume the scripts set: 2-D, so that the camera's height above the
    // ball takes nothing off them.
    clip->Set3D(false);
    return clip;
}

Texture2D* Baker::LoadTexture(const std::string& name, const std::string& path)
{
    std::string bytes;
    if (!ReadText(path, bytes))
    {
        m_Report.refusals.push_back(path + ": could not be read");
        return nullptr;
    }
    Texture2D* texture = m_Created.Make<Texture2D>();
    // No mip maps: the images are drawn at their own size.
    texture->InitTexture(1, 1, kTexFormatRGBA32, 0, 1);
    std::string error;
    if (!LoadPNGIntoTexture(*texture, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                            &error))
    {
        m_Report.refusals.push_back(path + ": not a PNG image we can read (" + error + ")");
        return nullptr;
    }
    texture->SetName(name.c_str());
    return texture;
}

Font* Baker::MakeFont(const GameFontRecipe& recipe, const std::string& name, Texture2D*& texture)
{
    Font* font = m_Created.Make<Font>();
    texture = m_Created.Make<Texture2D>();
    std::string error;
    if (!BakeBitmapFont((fs::path(m_Sources.fonts) / recipe.typeface).string(), recipe.pixelSize, name, *font,
                        *texture, error))
    {
        m_Report.refusals.push_back("font " + name + ": " + error);
        texture = nullptr;
        return nullptr;
    }
    return font;
}

Material* Baker::MakeMaterial(const std::string& name, const char* shaderName)
{
    return MakeMaterial(name, dynamic_object_cast<Shader>(m_BuiltinByName[shaderName]));
}

Material* Baker::MakeMaterial(const std::string& name, Shader* shader)
{
    if (shader == nullptr)
        return nullptr;
    Material* material = m_Created.Make<Material>();
    material->SetShader(shader);
    material->SetDefaultValues(); // the shader's properties, so that textures set later are stored
    material->SetName(name.c_str());
    return material;
}

void Baker::AddBuiltins()
{
    m_ScriptMapper = m_Created.Make<ScriptMapper>();
    m_ScriptMapperSlot.Install(m_ScriptMapper);
    BuiltinResourceManager table;
    table.InitializeResources();
    // By path ID, so the file's order does not depend on the table's.
    std::map<int, const BuiltinResourceManager::Entry*> byPathID;
    for (const BuiltinResourceManager::Entry& entry : table.GetEntries())
        byPathID[entry.pathID] = &entry;

    std::map<PlannedMesh, Mesh*> meshes;
    Texture2D* builtinFontTexture = nullptr; // made with the font, stored after it
    int builtinFontMaterialPathID = 0;
    Font* builtinFont = nullptr;
    MonoScript* skinScript = nullptr;
    int skinPathID = 0; // the skin refers to images of higher path IDs: made after them
    for (const auto& [pathID, entry] : byPathID)
    {
        const std::string className = entry->classID >= 0 ? ClassName(entry->classID) : std::string();
        Object* object = nullptr;
        if (entry->classID == ClassID_MonoBehaviour && entry->name == kBuiltinSkinName)
        {
            skinPathID = pathID;
            continue;
        }
        const fs::path source = fs::path(m_Sources.builtin) / entry->name;
        std::error_code error;
        if (entry->classID == ClassID_Shader && fs::is_regular_file(source, error))
        {
            std::string text;
            if (ReadText(source.string(), text))
            {
                // Parsed as the player will: the text's property defaults
                // are stored with it. A fallback is found among the shaders
                // parsed before (the table's order puts "VertexLit" first).
                Shader* shader = m_Created.Make<Shader>();
                shader->SetScriptAndApply(text);
                shader->SetName(entry->name.c_str());
                m_ScriptMapper->AddShader(shader->GetInstanceID(), shader->GetShaderName());
                object = shader;
            }
        }
        else if (entry->classID == ClassID_Mesh)
        {
            // The levels place the sphere, box and plane; the capsule and
            // cylinder are there for scripts that make primitives.
            PlannedMesh kind = PlannedMesh::kNone;
            void (*fill)(Mesh&) = nullptr;
            const std::string& name = entry->name;
            const auto is = [&name](const char* a, const char* b) { return name == a || name == b; };
            if (is("Sphere.fbx", "New-Sphere.fbx"))
                kind = PlannedMesh::kSphere, fill = [](Mesh& m) { FillSphereMesh(m); };
            else if (is("Cube.fbx", "Cube.fbx"))
                kind = PlannedMesh::kBox, fill = &FillBoxMesh;
            else if (is("Plane.fbx", "New-Plane.fbx"))
                kind = PlannedMesh::kPlane, fill = &FillPlaneMesh;
            else if (is("Capsule.fbx", "New-Capsule.fbx"))
                fill = [](Mesh& m) { FillCapsuleMesh(m); };
            else if (is("Cylinder.fbx", "New-Cylinder.fbx"))
                fill = [](Mesh& m) { FillCylinderMesh(m); };
            if (fill != nullptr)
            {
                Mesh* mesh = m_Created.Make<Mesh>();
                fill(*mesh);
                mesh->SetName(entry->name.c_str());
                if (kind != PlannedMesh::kNone)
                    meshes.emplace(kind, mesh);
                object = mesh;
            }
        }
        else if (entry->classID == ClassID_Font && GameFontRecipeFor(entry->name, false) != nullptr)
            object = builtinFont =
                MakeFont(*GameFontRecipeFor(entry->name, false), entry->name, builtinFontTexture);
        else if (entry->classID == ClassID_MonoScript && entry->name == kSkinClassName)
        {
            // The engine assembly's skin class, for the skin below.
            skinScript = m_Created.Make<MonoScript>();
            skinScript->Init(kSkinClassName, kEngineNamespace, kEngineAssemblyName, false);
            skinScript->SetName(kSkinClassName);
            object = skinScript;
        }
        else if (entry->classID == ClassID_Texture2D && entry->name == "Arial.ttf")
            object = builtinFontTexture;
        else if (entry->classID == ClassID_Material && entry->name == "Default-Diffuse.mat")
            object = MakeMaterial(entry->name);
        else if (entry->classID == ClassID_Material && entry->name == "Default-Particle.mat")
        {
            // The particle shader over the built-in particle image.
            Material* material = MakeMaterial(entry->name, "Particle Alpha Blend.shader");
            if (material != nullptr)
                if (auto* texture = dynamic_object_cast<Texture>(m_BuiltinByName["Default-Particle.psd"]))
                    material->SetTexture(FastPropertyName("_MainTex"), texture);
            object = material;
        }
        else if (entry->classID == ClassID_Material && entry->name == "Arial.ttf")
        {
            // Made after the font and the shader it draws with (below).
            builtinFontMaterialPathID = pathID;
            continue;
        }
        else if (entry->classID == ClassID_Texture2D && fs::is_regular_file(BuiltinImagePath(source), error))
            object = LoadTexture(entry->name, BuiltinImagePath(source).string());

        if (object == nullptr)
        {
            LeaveOut("built-in " + std::to_string(pathID) + " \"" + entry->name + "\" (" +
                     (className.empty() ? std::string("class not in the engine yet") : className) + ")");
            continue;
        }
        AddBuiltin(object, entry->name, pathID);
    }

    // The built-in font's default material: "Font.shader" over its texture.
    if (builtinFontMaterialPathID != 0)
    {
        Font* font = dynamic_object_cast<Font>(m_BuiltinByName["Arial.ttf"]);
        Material* material = MakeMaterial("Arial.ttf", "Font.shader");
        if (font == nullptr || material == nullptr || builtinFontTexture == nullptr)
            LeaveOut("built-in " + std::to_string(builtinFontMaterialPathID) + " \"Arial.ttf\" (Material)");
        else
        {
            material->SetTexture(FastPropertyName("_MainTex"), builtinFontTexture);
            font->m_DefaultMaterial = PPtr<Material>(material);
            m_BuiltinWriter.AddObject(kBuiltinFile, material, builtinFontMaterialPathID);
            m_Writer.AddExternalObject(material->GetInstanceID(), kBuiltinReferencePath,
                                       builtinFontMaterialPathID);
        }
    }
    if (skinPathID != 0)
        AddGameSkin(skinScript, builtinFont, skinPathID);
}

void Baker::AddBuiltin(Object* object, const std::string& name, int pathID)
{
    m_BuiltinWriter.AddObject(kBuiltinFile, object, pathID);
    m_Writer.AddExternalObject(object->GetInstanceID(), kBuiltinReferencePath, pathID);
    if (m_BuiltinByName.count(name) == 0)
        m_BuiltinByName[name] = object;
}

void Baker::AddGameSkin(MonoScript* script, Font* font, int pathID)
{
    if (script == nullptr)
    {
        LeaveOut(std::string("built-in ") + std::to_string(pathID) + " \"" + kBuiltinSkinName +
                 "\" (no script of its class)");
        return;
    }
    auto* skin = m_Created.Make<MonoBehaviour>();
    skin->SetupScript(script);
    skin->SetName(kBuiltinSkinName);
    const BakedGUISkin fields = MakeGameSkin(
        [this](const std::string& name) { return dynamic_object_cast<Texture2D>(m_BuiltinByName[name]); },
        font);
    m_BuiltinWriter.SetTrailingFields(skin->GetInstanceID(),
                                      [fields](BinaryWriteTransfer& transfer)
                                      {
                                          BakedGUISkin copy = fields;
                                          copy.Transfer(transfer);
                                      });
    AddBuiltin(skin, kBuiltinSkinName, pathID);
}

void Baker::AddResources()
{
    const std::set<std::string> availableClasses = []
    {
        std::set<std::string> names;
        for (const GameResource& resource : GameResources())
            if (Object::StringToClassID(resource.className) >= 0)
                names.insert(resource.className);
        return names;
    }();
    for (const auto& [path, file] : FindResourceFiles(m_Sources.resources, {".png"}))
    {
        const std::string key = ToLowerString(path);
        Texture2D* texture = LoadTexture(fs::path(path).filename().string(), file);
        if (texture == nullptr)
            continue;
        // A ball's image wraps round the sphere from pole to pole: repeated,
        // each pole would blend in the other's row.
        if (key.rfind(kBallImageFolder, 0) == 0)
            texture->SetWrapMode(kTextureWrapClamp);
        m_Writer.AddObject(kResourcesFile, texture);
        m_BakedResources.emplace(key, "Texture2D");
        m_ResourceObjects.emplace(key, texture);
    }
    // Sounds: the file's bytes in a clip, Ogg Vorbis or WAV.
    if (Object::IsClassRegistered(ClassID_AudioClip))
        for (const auto& [path, file] : FindResourceFiles(m_Sources.resources, {".ogg", ".wav"}))
        {
            AudioClip* clip = LoadAudioClip(fs::path(path).filename().string(), file);
            if (clip == nullptr)
                continue;
            const std::string key = ToLowerString(path);
            m_Writer.AddObject(kResourcesFile, clip);
            m_BakedResources.emplace(key, "AudioClip");
            m_ResourceObjects.emplace(key, clip);
        }
    // The sounds the scripts load that no file provides: synthesised from
    // their recipes and encoded as Ogg Vorbis.
    if (Object::IsClassRegistered(ClassID_AudioClip))
        for (const GameResource& resource : GameResources())
        {
            if (std::string(resource.className) != "AudioClip")
                continue;
            for (const std::string& key : ResourcePaths(resource))
            {
                std::vector<std::uint8_t> encoded;
                if (m_BakedResources.count(key) != 0 ||
                    !EncodeOggVorbis(SynthesizeGameSound(resource.path), kGameSoundRate, encoded))
                    continue;
                AudioClip* clip =
                    MakeAudioClip(fs::path(key).filename().string(), std::move(encoded), resource.path);
                if (clip == nullptr)
                    continue;
                m_Writer.AddObject(kResourcesFile, clip);
                m_BakedResources.emplace(key, "AudioClip");
                m_ResourceObjects.emplace(key, clip);
            }
        }
    // Fonts the scripts load: baked from their typefaces, the HD ones at twice the size.
    if (Object::IsClassRegistered(ClassID_Font))
        for (const GameResource& resource : GameResources())
        {
            if (std::string(resource.className) != "Font")
                continue;
            const std::vector<std::string> paths = ResourcePaths(resource);
            for (std::size_t i = 0; i < paths.size(); ++i)
            {
                const GameFontRecipe* recipe = GameFontRecipeFor(resource.path, i > 0);
                if (recipe == nullptr || m_BakedResources.count(paths[i]) != 0)
                    continue;
                Texture2D* texture = nullptr;
                Font* font = MakeFont(*recipe, fs::path(paths[i]).filename().string(), texture);
                if (font == nullptr)
                    continue;
                m_Writer.AddObject(kResourcesFile, texture);
                m_Writer.AddObject(kResourcesFile, font);
                m_BakedResources.emplace(paths[i], "Font");
                m_ResourceObjects.emplace(paths[i], font);
            }
        }
    // Materials the scripts load: a ball's (the stone's), or the built-in
    // diffuse shader, over their image where they have one.
    for (const GameResource& resource : GameResources())
    {
        if (std::string(resource.className) != "Material" || Object::StringToClassID("Material") < 0)
            continue;
        for (const std::string& path : ResourcePaths(resource))
        {
            const std::string name = fs::path(path).filename().string();
            const char* image = ResourceMaterialImage(path);
            Material* material = image != nullptr && ToLowerString(image).rfind(kBallImageFolder, 0) == 0
                                     ? BallMaterial(name, kResourcesFile)
                                     : MakeMaterial(name);
            if (material == nullptr)
                continue;
            if (image != nullptr)
                material->SetTexture(FastPropertyName("_MainTex"), ResourceImage(image));
            m_Writer.AddObject(kResourcesFile, material);
            m_BakedResources.emplace(path, "Material");
            m_ResourceObjects.emplace(path, material);
        }
    }
    std::vector<std::string> leftOut;
    for (std::string& refusal : ValidateResources(m_BakedResources, availableClasses, &leftOut))
        m_Report.refusals.push_back(std::move(refusal));
    for (const std::string& resource : leftOut)
        LeaveOut("resource " + resource);
}

void Baker::AddGlobalManagers()
{
    // The project's tags and layers go into the process-wide tables the tag
    // manager writes from (and the scenes' objects are tagged from); the
    // caller puts the built-in ones back.
    TagManager::RegisterDefaultTagsAndLayers();
    int tag = kFirstUserTag;
    int layer = kFirstUserLayer;
    for (const GameLiteralEntry& literal : GameLiterals())
    {
        if (std::string(literal.kind) == "Tag")
            RegisterTag(tag++, literal.value);
        else if (std::string(literal.kind) == "Layer")
            RegisterLayer(layer++, literal.value);
    }

    for (int slot = 0; slot < kGlobalManagerCount; ++slot)
    {
        const int classID = GetManagerTable().classIDs[slot];
        if (classID < 0)
            continue;
        Object* manager = slot == kManagerScriptMapper ? m_ScriptMapper : m_Created.Make(classID);
        if (manager == nullptr)
        {
            LeaveOut("global manager #" + std::to_string(slot) + " (class " + std::to_string(classID) +
                     " not in the engine yet)");
            continue;
        }
        if (auto* build = dynamic_object_cast<BuildSettings>(manager))
        {
            build->levels.clear();
            for (const ScenePlan& plan : m_Scenes)
            {
                char path[256];
                std::snprintf(path, sizeof(path), kScenePathFormat, plan.sceneName.c_str());
                build->levels.push_back(path);
            }
        }
        if (auto* player = dynamic_object_cast<PlayerSettings>(manager))
        {
            player->companyName = "Quelt";
            player->productName = "Quelt";
            player->defaultScreenOrientation = 3; // landscape, home button on the right
        }
        if (auto* time = dynamic_object_cast<TimeManager>(manager))
        {
            time->SetFixedDeltaTime(kFixedStepSeconds);
            time->SetMaximumDeltaTime(0.25f);
        }
        if (auto* mono = dynamic_object_cast<MonoManager>(manager))
        {
            mono->SetAssemblyNames({kEngineAssemblyName, kEditorAssemblyName, kGameAssemblyName});
            m_MonoManager = mono;
        }
        if (auto* resources = dynamic_object_cast<ResourceManager>(manager))
            for (const auto& [path, object] : m_ResourceObjects)
                resources->AddResource(path, object);
        m_Writer.AddObject("mainData", manager, slot + 1);
    }
}

void Baker::AddLevelManagers(const std::string& file)
{
    int pathID = kManagerCount + 1;
    for (int slot = kGlobalManagerCount; slot < kManagerCount; ++slot)
    {
        const int classID = GetManagerTable().classIDs[slot];
        if (classID < 0)
            continue;
        if (Object* manager = m_Created.Make(classID))
        {
            // No level holds a light: a full ambient shows the surfaces'
            // colours as they are.
            if (auto* settings = dynamic_object_cast<RenderSettings>(manager))
                settings->SetAmbientLight(kLevelAmbientLight);
            m_Writer.AddObject(file, manager, pathID++);
        }
        else
            LeaveOut("level manager #" + std::to_string(slot) + " (class " + std::to_string(classID) +
                     " not in the engine yet)");
    }
}

Mesh* Baker::PlannedObjectMesh(const PlannedObject& planned, const std::string& sharedFile)
{
    const PlannedMesh kind = planned.mesh;
    if (kind == PlannedMesh::kLevelGeometry)
    {
        Mesh* mesh = m_Created.Make<Mesh>();
        if (!FillQuadMesh(*mesh, planned.quads))
        {
            m_Report.refusals.push_back(planned.surface +
                                        " geometry: " + std::to_string(planned.quads.size()) +
                                        " quads, more than one mesh holds");
            return nullptr;
        }
        mesh->SetName(planned.surface.c_str());
        m_Writer.AddObject(sharedFile, mesh);
        return mesh;
    }
    const char* builtin = kind == PlannedMesh::kBox      ? "Cube.fbx"
                          : kind == PlannedMesh::kSphere ? "Sphere.fbx"
                          : kind == PlannedMesh::kPlane  ? "Plane.fbx"
                                                         : nullptr;
    if (builtin != nullptr)
        return static_cast<Mesh*>(m_BuiltinByName[builtin]);
    if (kind != PlannedMesh::kFlag)
        return nullptr;
    auto& mesh = m_LevelMeshes[{sharedFile, static_cast<int>(kind)}];
    if (mesh == nullptr)
    {
        mesh = m_Created.Make<Mesh>();
        FillFlagMesh(*mesh, LevelFlagColours());
        mesh->SetName("Flag");
        m_Writer.AddObject(sharedFile, mesh);
    }
    return mesh;
}

Material* Baker::SurfaceMaterial(const std::string& surface, const std::string& sharedFile)
{
    // The colours of the surfaces, on the built-in diffuse shader.
    Material*& material = m_SurfaceMaterials[{sharedFile, surface}];
    if (material == nullptr)
    {
        // Only the balls' and the decorations' materials get textures (the
        // scripts set the rolling ball's pattern); the rest are plain colours.
        const bool decoration = surface.rfind(kLevelDecorationSurface, 0) == 0;
        const char* image = LevelSurfaceImage(surface);
        const bool ball = surface == kLevelBallSurface || surface == kLevelBallGlassSurface;
        material = ball                ? BallMaterial(surface, sharedFile)
                   : surface == "Flag" ? MakeMaterial(surface, LevelShader(sharedFile, kPaintedSurfaceShader))
                   : decoration        ? MakeMaterial(surface)
                                       : MakeMaterial(surface, LevelShader(sharedFile, kPlainSurfaceShader));
        if (material == nullptr)
            return nullptr;
        material->SetColor(FastPropertyName("_Color"), LevelSurfaceColor(surface));
        if (image != nullptr)
            material->SetTexture(FastPropertyName("_MainTex"), ResourceImage(image));
        // A decoration plays its sheet (the texture sheet animator on it),
        // one sheet for the decorations of every floor height.
        if (decoration)
        {
            Texture2D*& sheet = m_DecorationSheets[sharedFile];
            if (sheet == nullptr)
            {
                sheet = m_Created.Make<Texture2D>();
                if (FillDecorationSheet(*sheet))
                {
                    sheet->SetName("DecorationSheet");
                    m_Writer.AddObject(sharedFile, sheet);
                }
            }
            material->SetTexture(FastPropertyName("_MainTex"), sheet);
        }
        m_Writer.AddObject(sharedFile, material);
    }
    return material;
}

Shader* Baker::LevelShader(const std::string& sharedFile, const LevelShaderSource& source)
{
    Shader*& shader = m_LevelShaders[{sharedFile, source.name}];
    if (shader == nullptr)
    {
        shader = m_Created.Make<Shader>();
        shader->SetScriptAndApply(source.text);
        shader->SetName(source.name);
        m_Writer.AddObject(sharedFile, shader);
    }
    return shader;
}

Material* Baker::BallMaterial(const std::string& name, const std::string& file)
{
    Material* material = MakeMaterial(name, LevelShader(file, kBallShader));
    if (material != nullptr)
        material->SetTexture(FastPropertyName("_LightTex"), ResourceImage(kLevelBallLightImage));
    return material;
}

Texture* Baker::ResourceImage(const std::string& path)
{
    const auto found = m_ResourceObjects.find(ToLowerString(path));
    auto* texture = found != m_ResourceObjects.end() ? dynamic_object_cast<Texture>(found->second) : nullptr;
    if (texture == nullptr)
        m_Report.refusals.push_back("resource \"" + ToLowerString(path) +
                                    "\": missing (a material shows it)");
    return texture;
}

PhysicMaterial* Baker::BallPhysicMaterial(const std::string& sharedFile)
{
    PhysicMaterial*& material = m_BallPhysicMaterials[sharedFile];
    if (material == nullptr)
    {
        material = m_Created.Make<PhysicMaterial>();
        material->SetName("Ball");
        material->dynamicFriction = kBallFriction;
        material->staticFriction = kBallFriction;
        material->bounciness = kBallBounciness;
        material->frictionCombine = kKitCombineMin;
        m_Writer.AddObject(sharedFile, material);
    }
    return material;
}

void Baker::AddScripts()
{
    std::set<MonoScriptReference> references;
    for (const ScenePlan& plan : m_Scenes)
        for (const PlannedObject& object : plan.objects)
            for (const std::string& component : object.components)
            {
                if (component.rfind(kScriptComponentPrefix, 0) != 0)
                    continue;
                const std::string className = component.substr(std::strlen(kScriptComponentPrefix));
                if (kBakedScripts.count(className) == 0 || m_Scripts.count(className) != 0)
                    continue;
                MonoScript* script = m_Created.Make<MonoScript>();
                script->Init(className, "", kGameAssemblyName, false);
                script->SetName(className.c_str());
                m_Writer.AddObject("mainData", script);
                m_Scripts[className] = script;
                references.insert(MonoScriptReference{script->GetInstanceID()});
            }
    if (m_MonoManager != nullptr)
        m_MonoManager->SetScripts(references);
}

bool Baker::AddPlannedComponent(GameObject& go, const PlannedObject& planned, const std::string& component,
                                const std::string& sharedFile)
{
    if (component.rfind(kScriptComponentPrefix, 0) == 0)
    {
        const auto script = m_Scripts.find(component.substr(std::strlen(kScriptComponentPrefix)));
        if (script == m_Scripts.end())
            return false;
        auto* behaviour = static_cast<MonoBehaviour*>(AddComponent(go, ClassID_MonoBehaviour));
        if (behaviour == nullptr)
            return false;
        behaviour->SetupScript(script->second);
        // The sheet animator's stored fields (columns, rows, frames a
        // second), in the managed class's order: the decoration's sheet.
        if (script->first == "TextureSheetAnimator")
            m_Writer.SetTrailingFields(behaviour->GetInstanceID(),
                                       [](BinaryWriteTransfer& transfer)
                                       {
                                           std::int32_t columns = kDecorationSheetColumns;
                                           std::int32_t rows = kDecorationSheetRows;
                                           float framesPerSecond = kDecorationSheetFramesPerSecond;
                                           transfer.Transfer(columns, "columns");
                                           transfer.Transfer(rows, "rows");
                                           transfer.Transfer(framesPerSecond, "framesPerSecond");
                                       });
        // The checkpoint's stored field: the marker it shows once reached.
        if (script->first == "Checkpoint")
        {
            GameObject* marker =
                planned.marker >= 0 && static_cast<size_t>(planned.marker) < m_SceneObjects.size()
                    ? m_SceneObjects[static_cast<size_t>(planned.marker)]
                    : nullptr;
            m_Writer.SetTrailingFields(behaviour->GetInstanceID(),
                                       [marker](BinaryWriteTransfer& transfer)
                                       {
                                           PPtr<GameObject> markerObject(marker);
                                           transfer.Transfer(markerObject, "markerObject");
                                       });
        }
        return true;
    }
    // Scripts, and classes the engine does not have yet, come later.
    const int classID = Object::StringToClassID(component);
    static const std::set<int> kMade = {ClassID_Camera,         ClassID_Rigidbody,     ClassID_BoxCollider,
                                        ClassID_SphereCollider, ClassID_MeshFilter,    ClassID_MeshRenderer,
                                        ClassID_AudioSource,    ClassID_AudioListener, ClassID_Animation};
    if (classID < 0 || component.find(':') != std::string::npos || kMade.count(classID) == 0)
        return false;
    Component* added = AddComponent(go, classID);
    if (added == nullptr)
        return false;
    if (auto* camera = dynamic_object_cast<Camera>(added))
    {
        camera->SetClearFlags(Camera::kSolidColor);
        camera->SetBackgroundColor(kBakedClearColor);
    }
    if (auto* collider = dynamic_object_cast<Collider>(added))
        collider->SetIsTrigger(planned.trigger);
    // Colliders fill the object's unit mesh; its transform scales them.
    if (auto* box = dynamic_object_cast<BoxCollider>(added))
        box->SetSize(Vector3f(1.0f, 1.0f, 1.0f));
    if (auto* sphere = dynamic_object_cast<SphereCollider>(added))
    {
        const bool ball = planned.mesh == PlannedMesh::kNone;
        sphere->SetRadius(ball ? kBallRadius : 0.5f);
        if (ball)
            sphere->SetMaterial(PPtr<PhysicMaterial>(BallPhysicMaterial(sharedFile)));
    }
    if (auto* filter = dynamic_object_cast<MeshFilter>(added))
        filter->SetMesh(PPtr<Mesh>(PlannedObjectMesh(planned, sharedFile)));
    if (auto* renderer = dynamic_object_cast<MeshRenderer>(added))
    {
        renderer->SetMaterialCount(1);
        renderer->SetMaterial(PPtr<Material>(SurfaceMaterial(planned.surface, sharedFile)), 0);
        renderer->SetEnabled(planned.rendererEnabled);
    }
    // The scripts play one-shots through the sources; nothing plays by itself.
    if (auto* source = dynamic_object_cast<AudioSource>(added))
        source->SetPlayOnAwake(false);
    if (auto* body = dynamic_object_cast<Rigidbody>(added))
    {
        body->SetMass(kBallMass);
        body->SetDrag(kBallDrag);
        body->SetAngularDrag(kBallAngularDrag);
        body->SetFreezeRotation(true);
        body->SetInterpolation(1); // interpolate
    }
    // The scripts play the clip when the ball reaches the flag.
    if (auto* animation = dynamic_object_cast<Animation>(added))
    {
        const auto clip = m_SceneClips.find(planned.animationClip);
        if (clip == m_SceneClips.end())
            return false;
        animation->GetAnimations().push_back(PPtr<AnimationClip>(clip->second));
        animation->SetClip(clip->second);
        animation->SetPlayAutomatically(false);
    }
    return true;
}

void Baker::AddScene(const ScenePlan& plan, const std::string& file, const std::string& sharedFile)
{
    // The scene's shared assets: its clips and the meshes only it uses.
    m_SceneClips.clear();
    for (const std::string& clipName : plan.clips)
    {
        AnimationClip* clip = m_Created.Make<AnimationClip>();
        m_SceneClips[clipName] = clip;
        clip->SetName(clipName.c_str());
        clip->SetSampleRate(30.0f);
        clip->SetWrapMode(2); // loop
        QuaternionCurve wave;
        for (int i = 0; i <= 4; ++i)
        {
            const float angle = i % 2 == 0 ? 0.0f : (i == 1 ? 12.0f : -12.0f);
            wave.curve.AddKey(QuaternionKeyframe(0.25f * static_cast<float>(i),
                                                 EulerToQuaternion(0.0f, angle * 0.0174532925f, 0.0f)));
        }
        clip->GetRotationCurves().push_back(wave);
        m_Writer.AddObject(sharedFile, clip);
    }

    std::vector<GameObject*>& made = m_SceneObjects;
    made.clear();
    for (const PlannedObject& planned : plan.objects)
    {
        GameObject* go = CreateGameObject(planned.name, {ClassID_Transform});
        m_Created.Adopt(go);
        made.push_back(go);
        if (!planned.tag.empty())
            go->SetTag(static_cast<std::uint16_t>(StringToTag(planned.tag)));
        if (!planned.layer.empty())
            go->SetLayer(static_cast<std::uint32_t>(StringToLayer(planned.layer)));
        Transform* transform = go->QueryComponent<Transform>();
        if (planned.parent >= 0)
            transform->SetParentInternal(
                made[static_cast<size_t>(planned.parent)]->QueryComponent<Transform>());
        transform->SetLocalPosition(planned.position);
        // Normalised as loading normalises it, so that the object reads back
        // as written.
        transform->SetLocalRotationSafe(EulerToQuaternion(planned.eulerDegrees * 0.0174532925f));
        transform->SetLocalScale(planned.scale);

        for (const std::string& component : planned.components)
            if (!AddPlannedComponent(*go, planned, component, sharedFile))
                LeaveOut("component " + component);
    }
    for (GameObject* go : made)
    {
        m_Writer.AddObject(file, go);
        for (int i = 0; i < go->GetComponentCount(); ++i)
            m_Writer.AddObject(file, go->GetComponentPtrAtIndex(i));
    }
}

bool Baker::RemoveStaleFiles(const std::string& dataFolder)
{
    const std::vector<std::string> written = m_Writer.GetFilePaths();
    static const std::regex kOwned("level[0-9]+|sharedassets[0-9]+\\.assets|resources\\.assets");
    std::error_code error;
    bool ok = true;
    for (const fs::directory_entry& entry : fs::directory_iterator(dataFolder, error))
    {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && std::regex_match(name, kOwned) &&
            std::find(written.begin(), written.end(), name) == written.end())
        {
            std::error_code removeError;
            if (!fs::remove(entry.path(), removeError))
                ok = false;
        }
    }
    return ok;
}

bool Baker::Run(const std::string& dataFolder)
{
    if (!ReadSources())
        return false;
    AddBuiltins();
    AddResources();
    if (!m_Report.refusals.empty())
        return false;
    AddGlobalManagers();
    AddLevelManagers("mainData");
    AddScripts();
    for (size_t i = 0; i < m_Scenes.size(); ++i)
    {
        const std::string file = i == 0 ? std::string("mainData") : "level" + std::to_string(i - 1);
        if (i != 0)
            AddLevelManagers(file);
        AddScene(m_Scenes[i], file, "sharedassets" + std::to_string(i) + ".assets");
    }
    if (!m_Report.refusals.empty())
        return false;

    std::error_code error;
    fs::create_directories(dataFolder, error);
    bool ok = m_Writer.WriteDataFolder(dataFolder);
    ok = m_BuiltinWriter.WriteDataFolder(dataFolder) && ok;
    ok = RemoveStaleFiles(dataFolder) && ok;
    m_Report.files = m_Writer.GetFilePaths();
    m_Report.files.push_back(kBuiltinFile);
    // The game service's configuration, beside the scenes.
    const std::string configuration = MakeGameServiceConfiguration();
    std::string writeError;
    if (WriteBytesToFileAtomically(configuration.data(), configuration.size(),
                                   (fs::path(dataFolder) / kGameServiceConfigurationFile).string(),
                                   &writeError, AtomicFileAccess::kShared))
        m_Report.files.push_back(kGameServiceConfigurationFile);
    else
    {
        m_Report.refusals.push_back(std::string(kGameServiceConfigurationFile) + ": " + writeError);
        ok = false;
    }
    return ok;
}

std::string CSharpString(const std::string& s)
{
    std::string out = "\"";
    for (char c : s)
    {
        if (c == '\n')
        {
            out += "\\n";
            continue;
        }
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string CSharpFloat(float value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%.9gf", static_cast<double>(value));
    return buffer;
}
} // namespace

bool BuildGameData(const DataBuildSources& sources, const std::string& dataFolder, DataBuildReport& report)
{
    report = DataBuildReport();
    bool ok = false;
    {
        Baker baker(sources, report);
        ok = baker.Run(dataFolder);
    }
    TagManager::RegisterDefaultTagsAndLayers();
    return ok;
}

std::string MakeGameServiceConfiguration()
{
    using nlohmann::json;
    static const char* const kFormats[] = {"level", "seconds", "count"};
    json boards = json::array();
    for (const GameServiceCatalogBoard& board : kGameServiceBoards)
    {
        json entry = {{"identifier", board.identifier},
                      {"title", board.title},
                      {"format", kFormats[static_cast<int>(board.format)]}};
        if (board.unit[0] != '\0')
            entry["unit"] = board.unit;
        boards.push_back(std::move(entry));
    }
    json achievements = json::array();
    for (const GameServiceCatalogAchievement& achievement : kGameServiceAchievements)
        achievements.push_back({{"identifier", achievement.identifier}, {"title", achievement.title}});
    const json configuration = {{"leaderboards", std::move(boards)},
                                {"achievements", std::move(achievements)}};
    return configuration.dump(2) + "\n";
}

bool MakeScriptConstants(const std::string& levelsFolder, std::string& csharp, std::string* error)
{
    std::string orderText;
    std::vector<LevelOrderEntry> order;
    if (!ReadText((fs::path(levelsFolder) / kLevelOrderFile).string(), orderText))
    {
        if (error != nullptr)
            *error = std::string("Levels/") + kLevelOrderFile + ": could not be read";
        return false;
    }
    std::string orderError;
    if (!ParseLevelOrder(orderText, order, &orderError))
    {
        if (error != nullptr)
            *error = std::string("Levels/") + kLevelOrderFile + ", " + orderError;
        return false;
    }

    std::string s;
    s +=
        "// Generated by the data builder from Game/GameLiterals.h and Game/Levels/order.txt; do not edit.\n";
    s += "namespace QueltGame\n{\n";
    s += "    public static class GameLiterals\n    {\n";
    for (const GameLiteralEntry& literal : GameLiterals())
        s += std::string("        public const string ") + literal.name + " = " +
             CSharpString(literal.value) + ";\n";
    // Each user layer's mask, the layers numbered as the bake registers them.
    int layer = kFirstUserLayer;
    for (const GameLiteralEntry& literal : GameLiterals())
        if (std::string(literal.kind) == "Layer")
            s += std::string("        public const int ") + literal.name + "Mask = 1 << " +
                 std::to_string(layer++) + ";\n";
    s += "    }\n\n";
    s += "    public static class GameResourcePaths\n    {\n";
    for (const GameResource& resource : GameResources())
        s += std::string("        public const string ") + resource.name + " = " +
             CSharpString(resource.path) + ";\n";
    s += "    }\n\n";
    s += "    public static class GameLevelTable\n    {\n";
    s += "        public const int LevelCount = " + std::to_string(order.size()) + ";\n";
    s += "        // Scene number of each level index.\n";
    s += "        public static int[] NewLevelOrder()\n        {\n            return new int[] {";
    for (size_t i = 0; i < order.size(); ++i)
        s += (i == 0 ? " " : ", ") + std::to_string(order[i].sceneNumber);
    s += " };\n        }\n";
    s += "        // Par time in seconds of each level index.\n";
    s += "        public static float[] NewParTimes()\n        {\n            return new float[] {";
    for (size_t i = 0; i < order.size(); ++i)
        s += (i == 0 ? " " : ", ") + CSharpFloat(order[i].parSeconds);
    s += " };\n        }\n    }\n}\n";
    csharp = std::move(s);
    return true;
}
