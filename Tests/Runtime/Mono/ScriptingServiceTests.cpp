// The service the engine core calls: inert without a runtime, backed by it
// once it runs.

#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Mono/ScriptingService.h"
#include "Tests/TestSupport/LogEntryCapture.h"
#include "Tests/TestSupport/ScriptingTestFixture.h"

namespace
{
class RecordingService : public ScriptingService
{
public:
    void CleanupRuntime() override { ++cleanups; }
    int cleanups = 0;
};

class ScriptingServiceTest : public ScriptingTest
{
protected:
    void SetUp() override
    {
        Object::RegisterClassRTTI(ClassID_Object, -1, "Object", 16, nullptr, true);
        Object::RegisterClassRTTI(ClassID_EditorExtension, ClassID_Object, "EditorExtension", 16, nullptr,
                                  false);
        Object::RegisterClassRTTI(ClassID_Component, ClassID_EditorExtension, "Component", 16, nullptr,
                                  false);
        Object::RegisterClassRTTI(ClassID_Behaviour, ClassID_Component, "Behaviour", 16, nullptr, true);
        Object::RegisterClassRTTI(ClassID_MonoBehaviour, ClassID_Behaviour, "MonoBehaviour", 16, nullptr,
                                  false);
        Object::SetMaxClassID(200);
        Object::InitializeAllClasses();
        ScriptingTest::SetUp();
    }
};
} // namespace

TEST(ScriptingServiceWithoutRuntime, AnswersInertly)
{
    LogEntryCapture log;
    ScriptingService& service = GetScriptingService();
    EXPECT_FALSE(service.IsRuntimeRunning());
    EXPECT_EQ(service.ClassIDToScriptingClass(ClassID_MonoBehaviour), nullptr);
    EXPECT_EQ(service.CallMethod(nullptr, nullptr, nullptr, 0), nullptr);
    EXPECT_TRUE(service.GetRequiredComponentClassIDs(nullptr).empty());
    service.LogException(nullptr, 0, "ignored");
    service.CleanupRuntime();
    EXPECT_TRUE(log.Entries().empty()) << "nothing to report without a runtime";
}

TEST(ScriptingServiceWithoutRuntime, TestsInstallTheirOwn)
{
    RecordingService recording;
    SetScriptingService(&recording);
    GetScriptingService().CleanupRuntime();
    EXPECT_EQ(recording.cleanups, 1);
    SetScriptingService(nullptr);
    GetScriptingService().CleanupRuntime();
    EXPECT_EQ(recording.cleanups, 1);
}

TEST_F(ScriptingServiceTest, CallsAndClassesGoThroughTheRuntime)
{
    ScriptingService& service = GetScriptingService();
    EXPECT_TRUE(service.IsRuntimeRunning());
    EXPECT_EQ(service.ClassIDToScriptingClass(ClassID_MonoBehaviour), EngineClass("MonoBehaviour"));
    EXPECT_EQ(Text(service.CallMethod(TestMethod("Receiver", "StaticNothing"), nullptr, nullptr, 0)),
              "StaticNothing");
    EXPECT_EQ(Text(service.CallMethod(TestMethod("Receiver", "TakeInt32"), NewTestObject("Receiver"),
                                      Box<int32_t>(mono_get_int32_class(), 8), 0)),
              "Int32:8");
}

// The attribute query answers type objects; the service turns them into
// native class IDs, derived classes' first, null entries skipped.
TEST_F(ScriptingServiceTest, RequiredComponentsBecomeClassIDs)
{
    ScriptingService& service = GetScriptingService();
    EXPECT_EQ(service.GetRequiredComponentClassIDs(TestClass("NeedsBehaviour")),
              (std::vector<int>{ClassID_Behaviour}));
    EXPECT_EQ(service.GetRequiredComponentClassIDs(TestClass("NeedsTwo")),
              (std::vector<int>{ClassID_Component, ClassID_MonoBehaviour, ClassID_Behaviour}));
    EXPECT_TRUE(service.GetRequiredComponentClassIDs(TestClass("PlayerScript")).empty());
    EXPECT_TRUE(service.GetRequiredComponentClassIDs(nullptr).empty());
}
