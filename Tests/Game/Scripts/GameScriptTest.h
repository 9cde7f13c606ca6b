#pragma once
// Runs the game's scripts from the game's assembly in the data folder
// (Data/Managed/Assembly-CSharp.dll): the runtime, the engine's classes and
// the behaviour managers, the player's platform services over a saved
// preferences file of the test's own, and the plugin stand-ins writing into
// the test's folder. Everything is put back when the test ends, the menu's
// layout statics and its rating prompt mark too, and the shared styles a
// menu start makes are dropped; the saved values a menu start loads into the
// statics are loaded again by every start.

#include "Game/GameLiterals.h"
#include "PlatformDependent/NativePlugins/NativePluginHost.h"
#include "PlatformDependent/PreferenceStore/PreferenceFileStore.h"
#include "PlatformDependent/iPhonePlayer/PlayerPlatformServices.h"
#include "PlatformDependent/iPhonePlayer/PlayerPrefs.h"
#include "PlatformDependent/iPhonePlayer/PluginEntryPoints.h"
#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/GameCode/BehaviourManager.h"
#include "Runtime/GameCode/DelayedCallManager.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoMethodCall.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Utilities/ServiceSlot.h"
#include "Tests/Game/Scripts/ManagedValues.h"
#include "Tests/TestSupport/LoadedObjectsScope.h"
#include "Tests/TestSupport/LogEntryCapture.h"
#include "Tests/TestSupport/ScopedEngineClasses.h"
#include "Tests/TestSupport/ScopedPluginFolders.h"
#include "Tests/TestSupport/ScriptingTestRuntime.h"
#include "Tests/TestSupport/TemporaryFolder.h"
#include "Tests/TestSupport/TestPaths.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class GameScriptTest : public ::testing::Test
{
protected:
    // The reference layout the startup scene sets, put back after each test.
    static constexpr const char* kLayoutInts[] = {"screenWidth", "screenHeight", "guiScale"};
    static constexpr const char* kSharedStyles[] = {
        "labelStyle",        "textStyle",      "menuButtonStyle",       "backButtonStyle",
        "optionLabelStyle",  "calibrateStyle", "resetCalibrationStyle", "percentStyle",
        "unopenedLevelStyle"};
    static constexpr int kManagerSlots[] = {kManagerDelayedCallManager, kManagerBehaviourManager,
                                            kManagerFixedBehaviourManager, kManagerLateBehaviourManager};

    void SetUp() override
    {
        ASSERT_TRUE(ScriptingTestRuntime::Start(TestBuildPath("Data"), {"Assembly-CSharp.dll"}))
            << ScriptingTestRuntime::StartupConsoleText();
        RegisterMonoAOTModules();
        m_Platform.emplace(&GetPlayerPlatformServices());
        m_Store = std::make_unique<PreferenceFileStore>(PreferencesPath());
        SetPreferenceStore(m_Store.get());
        m_PluginFolders.emplace(m_Folder / "Plugins", m_Folder / "Documents");
        m_ScreenWidth = GetScreenManager().GetWidth();
        m_ScreenHeight = GetScreenManager().GetHeight();
        for (const char* name : kLayoutInts)
            m_Layout.push_back(GetStatic<int>("MainMenu", name));
        m_IsHD = GetStatic<MonoBoolean>("MainMenu", "isHD");
        m_ResourcePrefix = GetStaticString("MainMenu", "resourcePrefix");
        m_ReviewPromptShown = GetStatic<MonoBoolean>("MainMenu", "reviewPromptShown");

        m_Classes.emplace();
        MonoBehaviour::PostInitializeClass();
        m_Objects.emplace();
        for (std::size_t i = 0; i < std::size(kManagerSlots); ++i)
            m_SavedManagers[i] = GetManagerPtrFromTable(kManagerSlots[i]);
        SetManagerPtrInTable(kManagerDelayedCallManager, CreateObjectFromCode<DelayedCallManager>());
        SetManagerPtrInTable(kManagerBehaviourManager, CreateObjectFromCode<BehaviourManager>());
        SetManagerPtrInTable(kManagerFixedBehaviourManager, CreateObjectFromCode<FixedBehaviourManager>());
        SetManagerPtrInTable(kManagerLateBehaviourManager, CreateObjectFromCode<LateBehaviourManager>());
    }

    void TearDown() override
    {
        m_Objects.reset();
        for (std::size_t i = 0; i < std::size(kManagerSlots); ++i)
            SetManagerPtrInTable(kManagerSlots[i], m_SavedManagers[i]);
        if (MonoManager* manager = ScriptingTestRuntime::Manager())
            manager->SetScripts({});
        m_Classes.reset();
        for (size_t i = 0; i < m_Layout.size(); ++i)
            SetStatic<int>("MainMenu", kLayoutInts[i], m_Layout[i]);
        SetStatic<MonoBoolean>("MainMenu", "isHD", m_IsHD);
        SetStaticString("MainMenu", "resourcePrefix", m_ResourcePrefix);
        SetStatic<MonoBoolean>("MainMenu", "reviewPromptShown", m_ReviewPromptShown);
        // The shared styles of a menu start go; the next start makes them anew.
        for (const char* style : kSharedStyles)
            SetStatic<MonoObject*>("MainMenu", style, nullptr);
        GetScreenManager().SetScreenSize(m_ScreenWidth, m_ScreenHeight);
        // The plugins' writes into the folder end before it goes.
        m_PluginFolders.reset();
        SetPreferenceStore(nullptr);
        m_Platform.reset();
    }

    std::string PreferencesPath() const { return m_Folder / "Preferences.txt"; }

    // The store read again from its file, as the next run would see it.
    void ReopenStore()
    {
        SetPreferenceStore(nullptr);
        m_Store = std::make_unique<PreferenceFileStore>(PreferencesPath());
        SetPreferenceStore(m_Store.get());
    }

    static MonoClass* GameClass(const char* name)
    {
        MonoClass* klass = ScriptingTestRuntime::ScriptClass("", name);
        EXPECT_NE(klass, nullptr) << name;
        return klass;
    }

    static MonoMethod* GameMethod(const char* className, const char* methodName, int parameters = -1)
    {
        MonoClass* klass = GameClass(className);
        MonoMethod* method = klass ? mono_class_get_method_from_name(klass, methodName, parameters) : nullptr;
        EXPECT_NE(method, nullptr) << className << "." << methodName;
        return method;
    }

    // A static method's result; a managed exception fails the test.
    static MonoObject* CallStatic(const char* className, const char* methodName, std::vector<void*> arguments)
    {
        MonoObject* exception = nullptr;
        MonoObject* result =
            CallStaticMonoMethod(GameMethod(className, methodName, static_cast<int>(arguments.size())),
                                 arguments.data(), &exception);
        EXPECT_EQ(exception, nullptr) << className << "." << methodName;
        return result;
    }

    template <typename T> static T Unbox(MonoObject* boxed)
    {
        return *static_cast<T*>(mono_object_unbox(boxed));
    }

    template <typename T> static T GetStatic(const char* className, const char* fieldName)
    {
        return ManagedValues::GetStatic<T>(GameClass(className), fieldName);
    }

    template <typename T> static void SetStatic(const char* className, const char* fieldName, T value)
    {
        ManagedValues::SetStatic<T>(GameClass(className), fieldName, value);
    }

    // Strings by value: a managed string kept in native memory is no root
    // of the collector.
    static std::optional<std::string> GetStaticString(const char* className, const char* fieldName)
    {
        MonoString* value = GetStatic<MonoString*>(className, fieldName);
        if (value == nullptr)
            return std::nullopt;
        return MonoStringToStd(value);
    }

    static void SetStaticString(const char* className, const char* fieldName,
                                const std::optional<std::string>& text)
    {
        SetStatic<MonoString*>(className, fieldName, text ? mono_string_new_wrapper(text->c_str()) : nullptr);
    }

    template <typename T> static std::vector<T> Elements(MonoArray* array)
    {
        std::vector<T> values;
        if (array != nullptr)
            for (uintptr_t i = 0; i < mono_array_length(array); ++i)
                values.push_back(mono_array_get(array, T, i));
        return values;
    }

    template <typename T> static std::vector<T> StaticArray(const char* className, const char* fieldName)
    {
        return Elements<T>(GetStatic<MonoArray*>(className, fieldName));
    }

    template <typename T> static T GetField(MonoObject* instance, const char* fieldName)
    {
        return ManagedValues::GetField<T>(instance, fieldName);
    }

    // A behaviour of the game's script on a new game object (with the
    // components of the classes given), awakened as a scene's object is.
    static MonoBehaviour* MakeBehaviour(const char* className,
                                        std::initializer_list<int> components = {ClassID_Transform})
    {
        auto* script = CreateObjectFromCode<MonoScript>();
        script->Init(className, "", "Assembly-CSharp.dll", false);
        script->SetName(className);
        script->Rebuild();
        GameObject* gameObject = CreateGameObject(className, components);
        auto* behaviour = static_cast<MonoBehaviour*>(
            Object::CreateByClassID(ClassID_MonoBehaviour, 0, nullptr, kCreateObjectDefault));
        gameObject->AddComponentInternal(*behaviour);
        behaviour->SetupScript(script);
        behaviour->Awaken(kAwakenLoadedFromFile);
        gameObject->SetSupportedMessagesDirty();
        return behaviour;
    }

    // The player loop's script steps of one frame: Main and Start of new
    // behaviours, then the updates.
    static void Frame()
    {
        GetDelayedCallManager().Update(kRunStartupFrame);
        GetFixedBehaviourManager().Update();
        GetDelayedCallManager().Update(kRunDynamicFrameRate);
        GetBehaviourManager().Update();
        GetDelayedCallManager().Update(kRunDynamicFrameRate);
        GetLateBehaviourManager().Update();
    }

    TemporaryFolder m_Folder;
    std::unique_ptr<PreferenceFileStore> m_Store;
    std::optional<ScopedService<PlatformServices>> m_Platform;
    std::optional<ScopedEngineClasses> m_Classes;
    std::optional<LoadedObjectsScope> m_Objects;
    GameManager* m_SavedManagers[std::size(kManagerSlots)] = {};
    std::optional<ScopedPluginFolders> m_PluginFolders;
    int m_ScreenWidth = 0;
    int m_ScreenHeight = 0;
    std::vector<int> m_Layout;
    MonoBoolean m_IsHD = 0;
    std::optional<std::string> m_ResourcePrefix;
    MonoBoolean m_ReviewPromptShown = 0;
};
