// Bakes the player's default data folder: "mainData" with the global managers
// at path ID slot + 1, the level managers and the first level, and
// "sharedassets0.assets". Until the game's content exists the first level is
// a single "Main Camera" game object whose camera clears to a solid colour
// (BakedScene.h).
//
//   PlayerDataBaker <data folder>

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/BaseClasses/Object.h"
#include "Runtime/BaseClasses/TextAsset.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tools/PlayerDataBaker/BakedScene.h"
#include "Tools/SerializedFileWriter/SerializedFileWriter.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
Object* Make(int classID, std::vector<int>& created)
{
    Object* object = Object::CreateByClassID(classID, 0, nullptr, kCreateObjectDefault);
    if (object == nullptr)
        return nullptr;
    object->SetDefaultValues();
    created.push_back(object->GetInstanceID());
    return object;
}

// The class registered under a managers-table slot's name, or -1.
int SlotClassID(int slot)
{
    return GetManagerTable().classIDs[slot];
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: PlayerDataBaker <data folder>\n");
        return 2;
    }
    const std::string folder = argv[1];

    RegisterAllClasses();
    Object::InitializeAllClasses();
    ManagerTable::InitializeClassIDs();

    std::vector<int> created;
    SerializedFileWriter writer;

    // Global managers: every slot whose class exists, with defaults.
    for (int slot = 0; slot < kGlobalManagerCount; ++slot)
    {
        const int classID = SlotClassID(slot);
        if (classID < 0)
            continue;
        Object* manager = Make(classID, created);
        if (manager == nullptr)
            continue;
        if (auto* build = dynamic_object_cast<BuildSettings>(manager))
            build->levels = {"Assets/Scenes/Main.scene"};
        if (auto* player = dynamic_object_cast<PlayerSettings>(manager))
        {
            player->companyName = "Quelt";
            player->productName = "Quelt";
            player->defaultScreenOrientation = 3; // landscape, home button on the right
        }
        writer.AddObject("mainData", manager, slot + 1);
    }

    // Level managers of the first level.
    int pathID = kManagerCount + 1;
    for (int slot = kGlobalManagerCount; slot < kManagerCount; ++slot)
    {
        const int classID = SlotClassID(slot);
        if (classID < 0)
            continue;
        if (Object* manager = Make(classID, created))
            writer.AddObject("mainData", manager, pathID++);
    }

    // The first level: the camera's game object.
    GameObject* camera = CreateGameObject(kBakedCameraName, {ClassID_Transform, ClassID_Camera});
    created.push_back(camera->GetInstanceID());
    Camera* view = camera->QueryComponent<Camera>();
    view->SetClearFlags(Camera::kSolidColor);
    view->SetBackgroundColor(kBakedClearColor);
    writer.AddObject("mainData", camera);
    for (int i = 0; i < camera->GetComponentCount(); ++i)
        writer.AddObject("mainData", camera->GetComponentPtrAtIndex(i));

    // The first level's shared assets.
    Object* note = Make(ClassID_TextAsset, created);
    static_cast<NamedObject*>(note)->SetName("Quelt");
    writer.AddObject("sharedassets0.assets", note);

    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    const bool written = writer.WriteDataFolder(folder);

    for (int id : created)
        if (Object* object = Object::FindByInstanceID(id))
            if (object->GetClassID() == ClassID_GameObject)
                DeleteObject(object);
    for (int id : created)
        if (Object* object = Object::FindByInstanceID(id))
            DeleteObject(object);

    if (!written)
    {
        std::fprintf(stderr, "PlayerDataBaker: the data folder %s could not be written\n", folder.c_str());
        return 1;
    }
    return 0;
}
