/*
 * Turns a compiled-in table of names, class names and path IDs into entries that can be searched
 * by name, and resolves an entry to a live object on demand. InitializeResources feeds the rows to
 * RegisterBuiltinResource, which asks the persistent manager for an instance ID; GetResource later
 * resolves that ID. Class registration and the persistent manager therefore have to be in place
 * before the table is filled. GetBuiltinResourceManager hands out one shared manager, which is
 * emptied with Clear rather than destroyed.
 */
#include "Runtime/Misc/BuiltinResourceManager.h"

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// The class is held as text because its ID is looked up only at registration, with
// Object::StringToClassID.
struct BuiltinRecord
{
    // Handed to the persistent manager as the object's ID within the resource file, so it has to
    // match that file and be unique in the table.
    int pathID;
    const char* name;
    const char* className;
};

// In registration order: where a name occurs several times ("Arial.ttf") the
// order decides which class a lookup by a common base finds first.
const BuiltinRecord kBuiltinResources[] = {
    {6, "Normal-VertexLit.shader", "Shader"},
    {1, "Normal-DiffuseFast.shader", "Shader"},
    {7, "Normal-Diffuse.shader", "Shader"},
    {2, "Normal-Bumped.shader", "Shader"},
    {3, "Normal-Glossy.shader", "Shader"},
    {4, "Normal-BumpSpec.shader", "Shader"},
    {5, "Normal-DiffuseDetail.shader", "Shader"},
    {14, "Illumin-VertexLit.shader", "Shader"},
    {10, "Illumin-Diffuse.shader", "Shader"},
    {11, "Illumin-Bumped.shader", "Shader"},
    {12, "Illumin-Glossy.shader", "Shader"},
    {13, "Illumin-BumpSpec.shader", "Shader"},
    {24, "Reflect-VertexLit.shader", "Shader"},
    {25, "Reflect-BumpNolight.shader", "Shader"},
    {20, "Reflect-Diffuse.shader", "Shader"},
    {21, "Reflect-Bumped.shader", "Shader"},
    {26, "Reflect-BumpVertexLit.shader", "Shader"},
    {22, "Reflect-Glossy.shader", "Shader"},
    {23, "Reflect-BumpSpec.shader", "Shader"},
    {34, "Alpha-VertexLit.shader", "Shader"},
    {30, "Alpha-Diffuse.shader", "Shader"},
    {31, "Alpha-Bumped.shader", "Shader"},
    {32, "Alpha-Glossy.shader", "Shader"},
    {33, "Alpha-BumpSpec.shader", "Shader"},
    {50, "AlphaTest-VertexLit.shader", "Shader"},
    {51, "AlphaTest-Diffuse.shader", "Shader"},
    {52, "AlphaTest-Bumped.shader", "Shader"},
    {53, "AlphaTest-Glossy.shader", "Shader"},
    {54, "AlphaTest-BumpSpec.shader", "Shader"},
    {8, "Normal-Parallax.shader", "Shader"},
    {9, "Normal-ParallaxSpec.shader", "Shader"},
    {15, "Illumin-Parallax.shader", "Shader"},
    {16, "Illumin-ParallaxSpec.shader", "Shader"},
    {27, "Reflect-Parallax.shader", "Shader"},
    {28, "Reflect-ParallaxSpec.shader", "Shader"},
    {35, "Alpha-Parallax.shader", "Shader"},
    {36, "Alpha-ParallaxSpec.shader", "Shader"},
    {60, "Shadow-ScreenBlur.shader", "Shader"},
    {61, "Camera-DepthTexture.shader", "Shader"},
    {62, "Camera-DepthNormalTexture.shader", "Shader"},
    {63, "Internal-PrePassLighting.shader", "Shader"},
    {64, "Internal-PrePassCollectShadows.shader", "Shader"},
    {65, "Internal-CombineDepthNormals.shader", "Shader"},
    {66, "Internal-BlitCopy.shader", "Shader"},
    {100, "Decal.shader", "Shader"},
    {101, "Flare.shader", "Shader"},
    {102, "Internal-Flare.shader", "Shader"},
    {103, "skybox cubed.shader", "Shader"},
    {104, "skybox.shader", "Shader"},
    {105, "Internal-Halo.shader", "Shader"},
    {200, "Particle Add.shader", "Shader"},
    {201, "Particle AddMultiply.shader", "Shader"},
    {202, "Particle AddSmooth.shader", "Shader"},
    {203, "Particle Alpha Blend.shader", "Shader"},
    {205, "Particle Multiply.shader", "Shader"},
    {206, "Particle MultiplyDouble.shader", "Shader"},
    {207, "Particle Premultiply Blend.shader", "Shader"},
    {208, "Particle VertexLit Blended.shader", "Shader"},
    {10001, "Soft.psd", "Texture2D"},
    {9000, "Internal-GUITextureClip.shader", "Shader"},
    {9001, "Internal-GUITextureClipText.shader", "Shader"},
    {9002, "Internal-GUITexture.shader", "Shader"},
    {9003, "Internal-GUITextureBlit.shader", "Shader"},
    {10100, "Arial.ttf", "Material"},
    {10101, "Font.shader", "Shader"},
    {10102, "Arial.ttf", "Font"},
    {10103, "Arial.ttf", "Texture2D"},
    {10200, "Sphere.fbx", "Mesh"},
    {10202, "Cube.fbx", "Mesh"},
    {10203, "Cylinder.fbx", "Mesh"},
    {10204, "Plane.fbx", "Mesh"},
    {10205, "Capsule.fbx", "Mesh"},
    {10206, "New-Cylinder.fbx", "Mesh"},
    {10207, "New-Sphere.fbx", "Mesh"},
    {10208, "New-Capsule.fbx", "Mesh"},
    {10209, "New-Plane.fbx", "Mesh"},
    {10300, "Default-Particle.psd", "Texture2D"},
    {10301, "Default-Particle.mat", "Material"},
    {10302, "Default-Diffuse.mat", "Material"},
    {10401, "EscToExit_back.png", "Texture2D"},
    {10402, "EscToExit_text.png", "Texture2D"},
    {11000, "GameSkin/GameSkin.guiskin", "MonoBehaviour"},
    {11001, "GameSkin/box.png", "Texture2D"},
    {11002, "GameSkin/button active.png", "Texture2D"},
    {11003, "GameSkin/button hover.png", "Texture2D"},
    {11004, "GameSkin/button on hover.png", "Texture2D"},
    {11005, "GameSkin/button on.png", "Texture2D"},
    {11006, "GameSkin/button.png", "Texture2D"},
    {11007, "GameSkin/horizontal scrollbar thumb.png", "Texture2D"},
    {11008, "GameSkin/horizontal scrollbar.png", "Texture2D"},
    {11009, "GameSkin/horizontalslider.png", "Texture2D"},
    {11010, "GameSkin/slider thumb active.png", "Texture2D"},
    {11011, "GameSkin/slider thumb.png", "Texture2D"},
    {11012, "GameSkin/slidert humb hover.png", "Texture2D"},
    {11013, "GameSkin/toggle active.png", "Texture2D"},
    {11014, "GameSkin/toggle hover.png", "Texture2D"},
    {11015, "GameSkin/toggle on hover.png", "Texture2D"},
    {11016, "GameSkin/toggle on.png", "Texture2D"},
    {11017, "GameSkin/toggle on active.png", "Texture2D"},
    {11018, "GameSkin/toggle.png", "Texture2D"},
    {11019, "GameSkin/vertical scrollbar thumb.png", "Texture2D"},
    {11020, "GameSkin/vertical scrollbar.png", "Texture2D"},
    {11021, "GameSkin/verticalslider.png", "Texture2D"},
    {11022, "GameSkin/window on.png", "Texture2D"},
    {11023, "GameSkin/window.png", "Texture2D"},
    {11024, "GameSkin/textfield.png", "Texture2D"},
    {11025, "GameSkin/textfield on.png", "Texture2D"},
    {11026, "GameSkin/textfield hover.png", "Texture2D"},
    {12000, "Terrain", "MonoScript"},
    {12001, "GUISkin", "MonoScript"},
    {13003, "GraphBehaviour", "MonoScript"},
    {13004, "TriggerDummy", "MonoScript"},
};

// The division gives the number of rows, so adding or dropping a row stops the build until the
// number here is changed with it.
static_assert(sizeof(kBuiltinResources) / sizeof(kBuiltinResources[0]) == 112);
} // namespace

void BuiltinResourceManager::InitializeResources()
{
    // Without this a second call would find each path ID taken, report it and enter the row twice.
    Clear();
    // Set before the loop, because registration combines this path with the path ID to get the
    // instance ID.
    m_ResourcePath = kResourceFilePath;
    for (const BuiltinRecord& record : kBuiltinResources)
        RegisterBuiltinResource(record.pathID, record.name, record.className);
}

void BuiltinResourceManager::RegisterBuiltinResource(int pathID, const std::string& name,
                                                     const char* className)
{
    // insert().second is false when the ID was already in the set. The message does not stop the
    // registration below.
    if (!m_RegisteredPathIDs.insert(pathID).second)
        ErrorString(Format("File ID %d is registered twice (%s)", pathID, name.c_str()));
    Entry entry;
    entry.name = name;
    // Looked up once and stored, so a class registered after this point does not reach the entry.
    entry.classID = Object::StringToClassID(className != nullptr ? className : "");
    entry.pathID = pathID;
    // Without a persistent manager the instance ID stays 0, and creating the manager later does
    // not fill it in; the table has to be initialised again.
    if (PersistentManager* manager = GetPersistentManagerPtr())
        entry.instanceID = manager->GetInstanceIDFromPathAndFileID(m_ResourcePath, pathID);
    // A multiset inserts an equal key behind those already there, which is what keeps entries of
    // one name in registration order.
    m_Entries.insert(entry);
}

// Walks the entries of that name and returns the first that fits the class. "Arial.ttf" asked for
// as a Font passes over path ID 10100 (Material) and resolves 10102; asked for as a Texture2D it
// passes over both and resolves 10103. Asked for as a plain Object, it tries 10100 first.
Object* BuiltinResourceManager::GetResource(int classID, const std::string& name)
{
    // The name is enough for a key, since operator< compares nothing else.
    Entry key;
    key.name = name;
    // An unknown name gives an empty range, so the result is nullptr with no message.
    auto range = m_Entries.equal_range(key);
    for (auto it = range.first; it != range.second; ++it)
    {
        // Decided from the stored class ID, so an entry of the wrong class is passed over without
        // being resolved.
        if (!Object::IsDerivedFromClassID(it->classID, classID))
            continue;
        Object* object = PPtrBase::Resolve(it->instanceID);
        // The stored class comes from the table, not from the file, so the loaded object is asked
        // for its own class too. One of another class counts as a failed load.
        if (object != nullptr && object->IsDerivedFrom(classID))
            return object;
        // Every lookup asks again (text, skins and shaders each frame): one line says so.
        if (m_ReportedPathIDs.insert(it->pathID).second)
            ErrorString("The resource " + name + " could not be loaded from the resource file!");
    }
    return nullptr;
}

// The three containers have to go together: path IDs left behind would make the next
// initialisation report duplicates, and reported IDs left behind would silence its load failures.
// The resource path stays.
void BuiltinResourceManager::Clear()
{
    m_Entries.clear();
    m_RegisteredPathIDs.clear();
    m_ReportedPathIDs.clear();
}

BuiltinResourceManager& GetBuiltinResourceManager()
{
    // Built on the first call, so it does not depend on the order in which other static objects
    // are constructed.
    static BuiltinResourceManager s_Manager;
    return s_Manager;
}

Shader* GetBuiltinShader(const std::string& name)
{
    // GetResource has already filtered by ClassID_Shader, so an entry of the same name but another
    // class is not returned here.
    return dynamic_object_cast<Shader>(GetBuiltinResourceManager().GetResource(ClassID_Shader, name));
}
