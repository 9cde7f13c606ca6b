#pragma once
// A test fixture for programs that use the script test data
// (quelt_use_script_test_data): boots the runtime with the test scripts and
// offers short ways to reach their classes and methods.

#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Tests/TestSupport/ScriptingTestRuntime.h"
#include "Tests/TestSupport/TestPaths.h"

#include <gtest/gtest.h>

#include <string>

// The data folder of the test scripts (ScriptingTestData.cmake).
inline std::string ScriptingTestDataFolder()
{
    return TestBuildPath("TestData/Scripting");
}

class ScriptingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ScriptingTestRuntime::Start(ScriptingTestDataFolder(), {"QueltTestScripts.dll"}))
            << ScriptingTestRuntime::StartupConsoleText();
    }

    // The class-ID tables as the classes registered now make them: a fixture
    // that registers classes calls it after SetUp, since the runtime may have
    // started for an earlier test.
    static void RebuildClassIDTables()
    {
        MonoManager* manager = ScriptingTestRuntime::Manager();
        manager->BuildClassIDTables(manager->GetEngineImage());
    }

    static MonoClass* TestClass(const char* name)
    {
        MonoClass* klass = ScriptingTestRuntime::ScriptClass("QueltTests", name);
        EXPECT_NE(klass, nullptr) << name;
        return klass;
    }

    static MonoClass* EngineClass(const char* name)
    {
        MonoImage* image = ScriptingTestRuntime::Manager()->GetEngineImage();
        return mono_class_from_name(image, "QueltEngine", name);
    }

    // A method of a test class by name (any parameter count).
    static MonoMethod* TestMethod(const char* className, const char* methodName)
    {
        MonoClass* klass = TestClass(className);
        MonoMethod* method = klass ? mono_class_get_method_from_name(klass, methodName, -1) : nullptr;
        EXPECT_NE(method, nullptr) << className << "." << methodName;
        return method;
    }

    // A new object of a test class with its default constructor run.
    static MonoObject* NewTestObject(const char* className)
    {
        MonoObject* object = mono_object_new(mono_domain_get(), TestClass(className));
        mono_runtime_object_init(object);
        return object;
    }

    static std::string Text(MonoObject* object)
    {
        return MonoStringToStd(reinterpret_cast<MonoString*>(object));
    }

    template <typename T> static MonoObject* Box(MonoClass* klass, T value)
    {
        return mono_value_box(mono_domain_get(), klass, &value);
    }

    static std::string ReadStaticString(const char* className, const char* fieldName)
    {
        MonoClass* klass = TestClass(className);
        MonoClassField* field = mono_class_get_field_from_name(klass, fieldName);
        MonoString* value = nullptr;
        mono_field_static_get_value(mono_class_vtable(mono_domain_get(), klass), field, &value);
        return MonoStringToStd(value);
    }
};
