// In-game windows declared by a script behaviour (WindowHost in
// Tests/Runtime/Mono/Scripts/WindowScripts.cs) and driven by the GUI
// dispatcher: a press goes to the front-most window under it and focuses
// it, keys go to the focused window, a dragged window keeps its place, a
// window not declared is dropped at the next layout, a window sent to the
// back is drawn first, and two overlapping windows drawn back to front
// match a golden image.

#include "Runtime/GUI/GUIEventDispatcher.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Runtime/Mono/MonoObjectBinding.h"
#include "Tests/Runtime/GUI/GUIDrawingFixture.h"
#include "Tests/Runtime/Mono/ScriptBehaviourFixture.h"

#include <sstream>
#include <string>

namespace
{
// Fixture whose tests see the windows in two ways: the words the window functions log, returned by
// Send, and the strings the script's WindowState returns, read by State. The switches that change
// the script's behaviour are static fields of the script class, which is why they are set on the
// class and not on host.
class GUIWindows : public ScriptBehaviourTest
{
protected:
    void SetUp() override
    {
        ScriptBehaviourTest::SetUp();
        GUIEventDispatcher::Initialize();
        // The pointer can be fetched only once Initialize has run, and Cleanup in TearDown ends
        // its life.
        dispatcher = GetGUIEventDispatcherPtr();
        CallStaticMonoMethodNoOut(TestMethod("WindowState", "Reset"), nullptr);
        host = MakeBehaviour(MakeScript("WindowHost"), kAwakenFromScriptOrClone);
        // Discards what was logged while the behaviour awoke, so the first Send returns only its
        // own words.
        TakeWindows();
    }

    void TearDown() override
    {
        CallStaticMonoMethodNoOut(TestMethod("WindowState", "Reset"), nullptr);
        ScriptBehaviourTest::TearDown();
        GUIEventDispatcher::Cleanup();
        // Runs last, so words logged during the tear-down itself are not left for the next test.
        TakeWindows();
    }

    // What the window functions logged, without the layout pass.
    static std::string TakeWindows()
    {
        // Splits the log at white space, drops each word containing "/Layout" and joins the rest
        // with single spaces, so "first/Layout first/Repaint" becomes "first/Repaint". An empty
        // log gives an empty string, which the tests read as "no window answered".
        std::istringstream words(Text(CallStaticMonoMethodNoOut(TestMethod("GUILog", "Take"), nullptr)));
        std::string word, kept;
        while (words >> word)
            if (word.find("/Layout") == std::string::npos)
                kept += (kept.empty() ? "" : " ") + word;
        return kept;
    }

    // One event through the dispatcher (repaints back to front, as the
    // player loop sends them); what the windows logged.
    std::string Send(int type, float x = 0.0f, float y = 0.0f)
    {
        // Callers that give no position send the event at (0, 0), which is outside both windows; a
        // key event sent that way can reach a window through focus alone.
        InputEvent event;
        event.type = type;
        event.mousePosition = Vector2f(x, y);
        // The flag is false for a repaint and true for every other type, since input has to meet
        // the front window first while drawing has to end with it.
        dispatcher->DispatchEvent(event, type != InputEvent::kRepaint);
        return TakeWindows();
    }

    // Calls a WindowState method by name. "Depths", for example, answers "1:0 2:1 focus -1": each
    // window's ID with its depth, 0 being the front, then the focused window's ID, or -1 for none.
    static std::string State(const char* method)
    {
        return Text(CallStaticMonoMethodNoOut(TestMethod("WindowState", method), nullptr));
    }

    // Writes a static bool of the script class. The setter needs the class's vtable in the current
    // domain and copies from an address, so the value goes through a MonoBoolean of the managed
    // field's width. The name must be a static field of WindowHost, because the lookup result is
    // passed on unchecked.
    static void SetHostFlag(const char* name, bool value)
    {
        MonoClassField* field = mono_class_get_field_from_name(TestClass("WindowHost"), name);
        MonoBoolean flag = value ? 1 : 0;
        mono_field_static_set_value(mono_class_vtable(mono_domain_get(), TestClass("WindowHost")), field,
                                    &flag);
    }

    // As SetHostFlag, for a static int; the parameter's own address can be passed because its
    // width matches a managed int.
    static void SetHostInt(const char* name, int value)
    {
        MonoClassField* field = mono_class_get_field_from_name(TestClass("WindowHost"), name);
        mono_field_static_set_value(mono_class_vtable(mono_domain_get(), TestClass("WindowHost")), field,
                                    &value);
    }

    GUIEventDispatcher* dispatcher = nullptr;
    MonoBehaviour* host = nullptr;
};

// Window 1 at (10, 10, 40, 30), window 2 at (30, 20, 40, 30): they overlap
// at (35, 25); (65, 45) is only in window 2.
TEST_F(GUIWindows, APressGoesToTheFrontMostWindowUnderItAndBringsItForward)
{
    // The rows are one sequence on the same windows, so each starts from the depths the row before
    // it left. The point (35, 25) shows it: window 1 takes the first press there, but after (65,
    // 45) has brought window 2 to depth 0, the same point goes to window 2. The miss at (200, 200)
    // clears the focus and leaves the depths alone.
    const struct
    {
        int type;
        float x, y;
        const char* log;
        const char* depths;
    } steps[] = {
        {InputEvent::kRepaint, 0, 0, "second/Repaint first/Repaint", "1:0 2:1 focus -1"},
        {InputEvent::kMouseDown, 35, 25, "first/MouseDown", "1:0 2:1 focus 1"},
        {InputEvent::kMouseDown, 65, 45, "second/MouseDown", "1:1 2:0 focus 2"},
        {InputEvent::kMouseDown, 35, 25, "second/MouseDown", "1:1 2:0 focus 2"},
        {InputEvent::kRepaint, 0, 0, "first/Repaint second/Repaint", "1:1 2:0 focus 2"},
        {InputEvent::kMouseDown, 200, 200, "", "1:1 2:0 focus -1"},
    };
    for (const auto& step : steps)
    {
        EXPECT_EQ(Send(step.type, step.x, step.y), step.log) << step.type << " at " << step.x;
        // Checked after every step because an event can change the state without logging: the
        // press that misses clears the focus with an empty log.
        EXPECT_EQ(State("Depths"), step.depths) << step.type << " at " << step.x;
    }
}

TEST_F(GUIWindows, KeysGoToTheFocusedWindowOnly)
{
    EXPECT_EQ(Send(InputEvent::kKeyDown), "") << "no window has focus";
    Send(InputEvent::kMouseDown, 65, 45);
    EXPECT_EQ(Send(InputEvent::kKeyDown), "second/KeyDown");
    // (15, 15) lies in window 1 only, as window 2 starts at x = 30, so this shows that a mouse
    // move follows the focus and not the position.
    EXPECT_EQ(Send(InputEvent::kMouseMove, 15, 15), "second/MouseMove");
    // A press outside both windows takes the focus away, so the next key reaches nobody.
    Send(InputEvent::kMouseDown, 200, 200);
    EXPECT_EQ(Send(InputEvent::kKeyDown), "");
}

TEST_F(GUIWindows, ADraggedWindowAnswersItsNewPlace)
{
    SetHostFlag("s_DragFirst", true);
    EXPECT_EQ(Send(InputEvent::kMouseDown, 15, 15), "first/MouseDown");
    EXPECT_EQ(Send(InputEvent::kMouseDrag, 30, 20), "first/MouseDrag");
    EXPECT_EQ(Send(InputEvent::kMouseDrag, 40, 22), "first/MouseDrag");
    EXPECT_EQ(Send(InputEvent::kMouseUp, 40, 22), "first/MouseUp");
    // A further layout and repaint run before the rectangle is read, so the new place has to
    // outlast the drag events.
    Send(InputEvent::kRepaint);
    // The press was at (15, 15) and the last drag at (40, 22), a move of (25, 7): 10 + 25 = 35 and
    // 10 + 7 = 17, with the size unchanged.
    EXPECT_EQ(State("FirstRect"), "(35,17,40,30)") << "moved by the drag of (25, 7)";
    EXPECT_EQ(Send(InputEvent::kMouseDrag, 60, 60), "") << "the drag ended with the release";
    EXPECT_EQ(State("FirstRect"), "(35,17,40,30)");
}

TEST_F(GUIWindows, AWindowNotDeclaredIsDroppedAtTheNextLayout)
{
    // Window 2 is brought to the front first, so that its later return at the back shows that the
    // old depth was forgotten.
    Send(InputEvent::kMouseDown, 65, 45);
    EXPECT_EQ(State("Depths"), "1:1 2:0 focus 2");
    SetHostFlag("s_DeclareSecond", false);
    EXPECT_EQ(Send(InputEvent::kRepaint), "first/Repaint");
    // Dropping window 2 neither renumbers window 1, which stays at depth 1, nor clears the focused
    // ID.
    EXPECT_EQ(State("Depths"), "1:1 focus 2");
    SetHostFlag("s_DeclareSecond", true);
    EXPECT_EQ(Send(InputEvent::kRepaint), "second/Repaint first/Repaint") << "made again, at the back";
    // The new window 2 shares depth 1 with window 1 yet is drawn before it. Since the focused ID
    // was kept, it has the focus again without a press.
    EXPECT_EQ(State("Depths"), "1:1 2:1 focus 2");
}

TEST_F(GUIWindows, AWindowSentToTheBackIsDrawnFirstAtOnce)
{
    EXPECT_EQ(Send(InputEvent::kRepaint), "second/Repaint first/Repaint");
    SetHostInt("s_SendToBack", 1);
    EXPECT_EQ(Send(InputEvent::kRepaint), "first/Repaint second/Repaint");
    // Sending to the back sets a depth far beyond the others and leaves window 2 at 1, so the
    // depths have gaps until they are next numbered.
    EXPECT_EQ(State("Depths"), "1:10000 2:1 focus -1");
    // This press hits no window, but it still turns the depths 1 and 10000 into 0 and 1 in the
    // same order.
    Send(InputEvent::kMouseDown, 200, 200);
    EXPECT_EQ(State("Depths"), "1:1 2:0 focus -1") << "numbered again by a press";
}

TEST_F(GUIWindows, FocusingANamedControlFocusesItsWindow)
{
    Send(InputEvent::kRepaint);
    EXPECT_EQ(State("Depths"), "1:0 2:1 focus -1");
    SetHostFlag("s_FocusNamed", true);
    Send(InputEvent::kRepaint);
    // The focus moves to window 2 while its depth stays 1: focusing through a control does not
    // bring the window forward as a press does.
    EXPECT_EQ(State("Depths"), "1:0 2:1 focus 2");
}

TEST_F(GUIWindows, AWindowFunctionThatThrowsLeavesTheWindowPassAsItFoundIt)
{
    SetHostFlag("s_ThrowInFirst", true);
    LogEntryCapture log;
    EXPECT_EQ(Send(InputEvent::kMouseDown, 15, 15), "first/MouseDown");
    EXPECT_NE(log.Find("thrown by the first window"), nullptr);
    // The exception must leave no window marked as current, or later GUI calls would count as made
    // inside window 1.
    EXPECT_EQ(State("WindowPassState"), "focus shown True current none");
    EXPECT_EQ(Send(InputEvent::kRepaint), "second/Repaint first/Repaint") << "the clip stack was left whole";
}

TEST_F(GUIWindows, DraggingOutsideAWindowAndAnUnknownWindowAreReported)
{
    SetHostFlag("s_Misuse", true);
    LogEntryCapture log;
    Send(InputEvent::kRepaint);
    // Each comparison below adds 1 for a matching message and 0 otherwise.
    int drags = 0, unknown = 0;
    for (const CapturedLogEntry& entry : log.Entries())
    {
        drags += entry.message.find("DragWindow can only be called inside a window") != std::string::npos;
        unknown += entry.message.find("No in-game window with ID 99") != std::string::npos;
    }
    EXPECT_EQ(drags, 2) << "once in the layout pass and once in the repaint";
    EXPECT_EQ(unknown, 2);
    // Two messages in each of two passes make four, so nothing else was logged.
    EXPECT_EQ(log.Entries().size(), 4u);
    EXPECT_EQ(State("Depths"), "1:0 2:1 focus -1");
}
} // namespace

namespace
{
// The windows drawn on a software ES 1.1 context: window 1 in dark red,
// window 2 (pressed, so focused and in front) in the focused colour, the
// titles "A" and "B" in the test font; the overlap shows window 2.
class GUIWindowDrawing : public GUIWindows
{
protected:
    void SetUp() override
    {
        // The windows and dispatcher come first and the drawing context on top of them; TearDown
        // undoes the steps in the opposite order.
        GUIWindows::SetUp();
        ASSERT_TRUE(scene.SetUp()) << "a headless ES 1.1 context is needed for these tests";
        RebuildClassIDTables();
        // The GUI pass draws on the screen the screen manager describes.
        ScreenManager& screen = GetScreenManager();
        // The screen manager outlives this test, so its size and orientation are kept here and put
        // back in TearDown.
        m_SavedScreen[0] = screen.GetLongSide();
        m_SavedScreen[1] = screen.GetShortSide();
        m_SavedScreen[2] = screen.GetOrientation();
        screen.SetScreenSize(GUIDrawingScene::kWidth, GUIDrawingScene::kHeight);
        screen.SetOrientation(kLandscapeLeft);
    }
    void TearDown() override
    {
        GetScreenManager().SetScreenSize(m_SavedScreen[0], m_SavedScreen[1]);
        GetScreenManager().SetOrientation(m_SavedScreen[2]);
        scene.TearDown();
        GUIWindows::TearDown();
    }

    // Every pixel has the same colour, so the way the style stretches the image over a window
    // cannot alter the picture.
    static Texture2D* Solid(ColorRGBA32 colour)
    {
        return GUIDrawingScene::MakeImage(4, 4, [colour](int, int) { return colour; });
    }

    GUIDrawingScene scene;
    // Long side, short side and orientation, in that order.
    int m_SavedScreen[3] = {};
};

TEST_F(GUIWindowDrawing, TwoOverlappingWindowsAreDrawnBackToFront)
{
    // Managed objects go into the argument array as they are, not by address. The order is the
    // normal background, the focused background, the font.
    void* arguments[] = {ObjectToMonoObject(Solid(ColorRGBA32(160, 30, 30, 255))),
                         ObjectToMonoObject(Solid(ColorRGBA32(30, 90, 200, 255))),
                         ObjectToMonoObject(scene.font)};
    CallStaticMonoMethodNoOut(TestMethod("WindowState", "UseStyle"), arguments);
    // The press makes window 2 both focused and front-most, so it is painted last and covers
    // window 1 in the overlap.
    EXPECT_EQ(Send(InputEvent::kMouseDown, 65, 45), "second/MouseDown");
    EXPECT_EQ(Send(InputEvent::kRepaint), "first/Repaint second/Repaint");
    // An empty string means the images match; otherwise the text tells what differed and becomes
    // the failure message.
    const std::string failure =
        MatchGolden("Runtime/GUI/Goldens/TwoWindowsBackToFront.png", scene.ReadScreen(), 2);
    EXPECT_TRUE(failure.empty()) << failure;
}
} // namespace
