// Scripts reach GUI hint lists by their native address; a list whose
// behaviour is gone raises NullReferenceException naming the call.

#include "Runtime/GUI/GUIState.h"
#include "Runtime/Mono/MonoMethodCall.h"
#include "Tests/TestSupport/ScriptingTestFixture.h"

#include <string>

namespace
{
// Drives the GUI hint-list calls from script methods and compares the text they return. Control
// IDs come from one process-wide counter, so the fixture saves it before a test and restores it
// afterwards. A list crosses into the script as a bare address and stays owned by the test.
class IDListCalls : public ScriptingTest
{
protected:
    void SetUp() override
    {
        ScriptingTest::SetUp();
        m_SavedNextID = GetGlobalGUIState().nextControlID;
    }
    void TearDown() override { GetGlobalGUIState().nextControlID = m_SavedNextID; }

    int m_SavedNextID = 1;
};

TEST_F(IDListCalls, ScriptsGetTheSameIDsPassAfterPassFromTheProcessCounter)
{
    GetGlobalGUIState().nextControlID = 40;
    GUIHintList list;
    void* address = &list;
    // Mono takes value-type arguments by pointer, so this passes the address of the variable that
    // holds the list's address.
    void* arguments[] = {&address};
    EXPECT_EQ(Text(CallStaticMonoMethodNoOut(TestMethod("GUIStateCalls", "Passes"), arguments)),
              "40 41 42 40 41 42 41");
    // Seven IDs are reported but just three are new, 40 to 42, so the counter stops at 43.
    EXPECT_EQ(GetGlobalGUIState().nextControlID, 43);
    EXPECT_EQ(list.entries.size(), 3u);
}

TEST_F(IDListCalls, AListWithoutItsBehaviourRaisesNullReference)
{
    EXPECT_EQ(Text(CallStaticMonoMethodNoOut(TestMethod("GUIStateCalls", "Destroyed"), nullptr)),
              "NullReferenceException: ResetIDx accessing GUI state from destroyed monobehaviour|"
              "NullReferenceException: CalculateNextFromHintList accessing GUI state from destroyed "
              "monobehaviour|"
              "NullReferenceException: SkipToControlID accessing GUI state from destroyed monobehaviour");
}
} // namespace
