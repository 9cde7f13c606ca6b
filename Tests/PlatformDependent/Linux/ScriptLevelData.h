#pragma once
// A player data folder of the test's own whose level runs one test script
// (Tests/Runtime/Mono/Scripts): "mainData" holds every manager of the table,
// the scripting manager loading the test scripts, so the managers come the way
// the player loads them (the scripting manager is awakened before it enters
// the managers table); the level, a camera and a game object whose behaviour
// is the script.

#include "PlayerTestData.h"
#include "RenderedLevel.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Mono/MonoScript.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/LoadedObjectsScope.h"
#include "Tests/TestSupport/ScopedClassRegistry.h"
#include "Tests/TestSupport/ScriptingTestFixture.h"
#include "Tools/SerializedFileWriter/SerializedFileWriter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

inline constexpr const char* kScriptLevelAssembly = "QueltTestScripts.dll";

// Writes mainData and the level into the data folder: the behaviour runs
// QueltTests.<scriptClass>.
inline bool WriteScriptLevel(const std::string& dataFolder, const char* scriptClass)
{
    ScopedClassRegistry registry;
    ConsoleCapture quiet;
    RegisterAllClasses();
    Object::InitializeAllClasses();
    ManagerTable::InitializeClassIDs();
    LoadedObjectsScope made;
    SerializedFileWriter writer;

    MonoScript* script = CreateObjectFromCode<MonoScript>();
    script->Init(scriptClass, "QueltTests", kScriptLevelAssembly);
    script->SetName(scriptClass);

    AddEveryManager(
        writer,
        [&](Object& manager)
        {
            if (auto* build = dynamic_object_cast<BuildSettings>(&manager))
                build->levels = {std::string("Assets/Scenes/") + scriptClass + ".scene"};
            if (auto* mono = dynamic_object_cast<MonoManager>(&manager))
            {
                mono->SetAssemblyNames({kEngineAssemblyFileName, "QueltEditor.dll", kScriptLevelAssembly});
                mono->SetScripts({MonoScriptReference{script->GetInstanceID()}});
            }
        });
    writer.AddObject("mainData", script);

    GameObject* eye = CreateGameObject("Main Camera", {ClassID_Transform, ClassID_Camera});
    eye->QueryComponent<Camera>()->SetClearFlags(Camera::kSolidColor);
    GameObject* host = CreateGameObject("Script Host", {ClassID_Transform});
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

// The test data's folder (made without the game's mainData) given the test
// scripts, that level and a record of its files.
inline ::testing::AssertionResult MakeScriptLevelData(const PlayerTestData& data, const char* scriptClass)
{
    std::error_code error;
    std::filesystem::copy_file(std::filesystem::path(ScriptingTestDataFolder()) / "Managed" /
                                   kScriptLevelAssembly,
                               std::filesystem::path(data.managed) / kScriptLevelAssembly,
                               std::filesystem::copy_options::overwrite_existing, error);
    if (error)
        return ::testing::AssertionFailure() << "the test scripts cannot be copied: " << error.message();
    if (!WriteScriptLevel(data.data, scriptClass))
        return ::testing::AssertionFailure() << "the level cannot be written";
    return data.RecordFiles();
}
