// The GUI's internal calls: GUI.depth and the GUIUtility calls over the
// dispatcher's state and the input manager's text-field fields, the cursor
// flash speed, built-in skins by index, and the GUIClip calls over the clip
// stack (Tests/Runtime/Mono/Scripts/GUIScripts.cs).

#include "Runtime/GUI/GUIEventDispatcher.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Mono/MonoMethodCall.h"
#include "Tests/TestSupport/ScopedInputManager.h"
#include "Tests/TestSupport/ScriptingTestFixture.h"

namespace
{
class GUIBindings : public ScriptingTest
{
protected:
    std::string Call(const char* method)
    {
        return Text(CallStaticMonoMethodNoOut(TestMethod("GUICalls", method), nullptr));
    }
};

TEST_F(GUIBindings, UtilityCallsReachTheDispatcherAndTheInputManager)
{
    ScopedInputManager input(true);
    GUIEventDispatcher::Initialize();
    // Skin indices outside the table answer null without reading it.
    EXPECT_EQ(Call("DispatcherState"), "7 True -1 False copied True 3,4 2 True True True");
    EXPECT_EQ(GetGUIEventDispatcher().GetDepth(), 7);
    EXPECT_EQ(GetGUIEventDispatcher().GetKeyboardScript(), 42);
    EXPECT_EQ(input->GetTextFieldCursorPos(), Vector2f(3, 4));
    GUIEventDispatcher::Cleanup();
}

TEST_F(GUIBindings, ClipCallsRewriteTheEventInThePushedClip)
{
    EXPECT_EQ(Call("ClipPass"), "(10.0, 50.0) True (60.0, 70.0) (10.0, 50.0) "
                                "(x:51.00, y:22.00, width:3.00, height:4.00) (60.0, 70.0) (60.0, 70.0)");
    EXPECT_EQ(Call("NullEvent"), "NullReferenceException");
}
} // namespace
