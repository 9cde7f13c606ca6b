// The GUIStyle internal calls on a style whose native record is gone: each
// raises NullReferenceException instead of reading through a null record,
// and freeing twice is harmless (Tests/Runtime/Mono/Scripts/GUIStyleCalls.cs).

#include "Runtime/Mono/MonoMethodCall.h"
#include "Tests/TestSupport/ScriptingTestFixture.h"

namespace
{
class GUIStyleBindings : public ScriptingTest
{
};

TEST_F(GUIStyleBindings, AStyleWithoutItsRecordRaisesNullReference)
{
    EXPECT_EQ(Text(CallStaticMonoMethodNoOut(TestMethod("GUIStyleCalls", "WithoutRecord"), nullptr)),
              "NullReferenceException NullReferenceException NullReferenceException NullReferenceException "
              "NullReferenceException NullReferenceException none");
}
} // namespace
