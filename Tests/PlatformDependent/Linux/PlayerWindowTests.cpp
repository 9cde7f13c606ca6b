// The player run as a process on a data folder of our own whose level holds a
// script drawing an in-game window: the managers come from "mainData" the way
// the player loads them, so the scripting manager is awakened before it
// enters the managers table, and touches drag the window.

#include "PlayerTestData.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Serialize/FileUtilities.h"
#include "Tests/TestSupport/ChildProcess.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/LoadedObjectsScope.h"
#include "Tests/TestSupport/ScopedClassRegistry.h"
#include "Tests/TestSupport/ScriptingTestFixture.h"
#include "Tools/SerializedFileWriter/SerializedFileWriter.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{
const char* const kWindowScriptAssembly = "QueltTestScripts.dll";

// mainData: every manager of the table, the scripting manager loading the
// test scripts; the level: a camera and a game object whose behaviour runs
// QueltTests.DraggedWindow.
bool WriteWindowLevel(const std::string& dataFolder)
{
    ScopedClassRegistry registry;
    ConsoleCapture quiet;
    RegisterAllClasses();
    Object::InitializeAllClasses();
    ManagerTable::InitializeClassIDs();
    LoadedObjectsScope made;
    SerializedFileWriter writer;

    MonoScript* script = CreateObjectFromCode<MonoScript>();
    script->Init("DraggedWindow", "QueltTests", kWindowScriptAssembly);
    script->SetName("DraggedWindow");

    int levelPathID = kManagerCount + 1;
    for (int slot = 0; slot < kManagerCount; ++slot)
    {
        const int classID = GetManagerTable().classIDs[slot];
        if (classID < 0 || !Object::IsClassRegistered(classID))
            continue;
        Object* manager = Object::CreateByClassID(classID, 0, nullptr, kCreateObjectDefault);
        manager->SetDefaultValues();
        if (auto* build = dynamic_object_cast<BuildSettings>(manager))
            build->levels = {"Assets/Scenes/Window.scene"};
        if (auto* mono = dynamic_object_cast<MonoManager>(manager))
        {
            mono->SetAssemblyNames({kEngineAssemblyFileName, "QueltEditor.dll", kWindowScriptAssembly});
            mono->SetScripts({MonoScriptReference{script->GetInstanceID()}});
        }
        writer.AddObject("mainData", manager, slot < kGlobalManagerCount ? slot + 1 : levelPathID++);
    }
    writer.AddObject("mainData", script);

    GameObject* eye = CreateGameObject("Main Camera", {ClassID_Transform, ClassID_Camera});
    eye->QueryComponent<Camera>()->SetClearFlags(Camera::kSolidColor);
    GameObject* host = CreateGameObject("Window Host", {ClassID_Transform});
    auto* behaviour = static_cast<MonoBehaviour*>(AddComponent(*host, ClassID_MonoBehaviour));
    if (behaviour == nullptr)
        return false;
    behaviour->SetupScript(script);
    for (GameObject* go : {eye, host})
    {
        writer.AddObject("mainData", go);
        for (int i = 0; i < go->GetComponentCount(); ++i)
            writer.AddObject("mainData", go->GetComponentPtrAtIndex(i));
    }
    return writer.WriteDataFolder(dataFolder);
}
} // namespace

TEST(PlayerProcess, AScriptWindowIsDrawnAndDraggedByTouches)
{
    PlayerTestData data(false);
    namespace fs = std::filesystem;
    for (const char* file : {kWindowScriptAssembly})
        fs::copy_file(fs::path(ScriptingTestDataFolder()) / "Managed" / file, fs::path(data.managed) / file,
                      fs::copy_options::overwrite_existing);
    ASSERT_TRUE(WriteWindowLevel(data.data));
    ASSERT_TRUE(data.RecordFiles());
    const std::string input = data.File("input.txt");
    const std::string touches = "3 touch began 0 60 50\n"
                                "4 touch moved 0 80 60\n"
                                "5 touch moved 0 100 70\n"
                                "6 touch ended 0 100 70\n";
    ASSERT_TRUE(WriteBytesToFile(touches.data(), static_cast<int>(touches.size()), input));
    std::string out, err;
    ASSERT_EQ(RunChildProcess(TestBuildPath("QueltPlayer"),
                              {data.data, "--headless", "--fixed-step", "--frames", "10", "--input", input,
                               "--user-data", data.user},
                              &out, &err),
              0)
        << out << err;
    EXPECT_EQ(out.find("Exception"), std::string::npos) << out;
    EXPECT_NE(out.find("window contents drawn"), std::string::npos) << out;
    // Dragged by the touch's travel, (40, 20).
    EXPECT_NE(out.find("window moved to 60 40"), std::string::npos) << out;
}
