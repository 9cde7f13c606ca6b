// The service the engine core calls: inert without a runtime, backed by it
// once it runs.

#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Mono/ScriptingService.h"
#include "Tests/TestSupport/InOwnProcess.h"
#include "Tests/TestSupport/LogEntryCapture.h"
#include "Tests/TestSupport/ScriptingTestFixture.h"

#include <cstdlib>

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
        RebuildClassIDTables();
    }
};
} // namespace

// In a process of its own: the other tests keep one runtime running.
TEST(ScriptingServiceWithoutRuntime, AnswersInertly)
{
    ThreadsafeDeathTests style;
    EXPECT_EXIT(
        {
            LogEntryCapture log;
            ScriptingService& service = ServiceSlot<ScriptingService>::Get();
            int faults = 0;
            faults += service.IsRuntimeRunning() ? 1 : 0;
            faults += service.ClassIDToScriptingClass(ClassID_MonoBehaviour) != nullptr ? 1 : 0;
            faults += service.CallMethod(nullptr, nullptr, nullptr, 0) != nullptr ? 1 : 0;
            faults += service.GetRequiredComponentClassIDs(nullptr).empty() ? 0 : 1;
            service.LogException(nullptr, 0, "ignored");
            service.CleanupRuntime();
            // Nothing to report without a runtime.
            faults += log.Entries().empty() ? 0 : 1;
            std::exit(faults);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(ScriptingServiceWithoutRuntime, TestsInstallTheirOwn)
{
    RecordingService recording;
    ServiceSlot<ScriptingService>::Install(&recording);
    ServiceSlot<ScriptingService>::Get().CleanupRuntime();
    EXPECT_EQ(recording.cleanups, 1);
    // Back to the runtime's own service (whose cleanup would end the runtime
    // the other tests use).
    ServiceSlot<ScriptingService>::Install(nullptr);
    EXPECT_NE(&ServiceSlot<ScriptingService>::Get(), &recording);
    EXPECT_EQ(recording.cleanups, 1);
}

TEST_F(ScriptingServiceTest, CallsAndClassesGoThroughTheRuntime)
{
    ScriptingService& service = ServiceSlot<ScriptingService>::Get();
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
    ScriptingService& service = ServiceSlot<ScriptingService>::Get();
    EXPECT_EQ(service.GetRequiredComponentClassIDs(TestClass("NeedsBehaviour")),
              (std::vector<int>{ClassID_Behaviour}));
    EXPECT_EQ(service.GetRequiredComponentClassIDs(TestClass("NeedsTwo")),
              (std::vector<int>{ClassID_Component, ClassID_MonoBehaviour, ClassID_Behaviour}));
    EXPECT_TRUE(service.GetRequiredComponentClassIDs(TestClass("PlayerScript")).empty());
    EXPECT_TRUE(service.GetRequiredComponentClassIDs(nullptr).empty());
}
