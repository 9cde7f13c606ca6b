// The managed GUI utility and GUI state over the dispatcher
// (Tests/Runtime/Mono/Scripts/GUIUtilityCalls.cs): control IDs across the
// passes of an event, used events, named controls, the tab search, the GUI
// exit wrapped in another exception, state objects, keyboard-focus
// notifications, and the colours, enabled flag and tooltips.

#include "Runtime/GUI/GUIEventDispatcher.h"
#include "Runtime/GUI/GUIStyle.h"
#include "Tests/Runtime/Mono/ScriptBehaviourFixture.h"

#include <sstream>
#include <string>
#include <vector>

namespace
{
// Drives managed GUI code with native events and compares what it reports as text. A test creates
// a taker behaviour, sets its fields and dispatches an event; the script logs the control IDs of
// each pass, and the fixture takes that log and cuts it up. Other tests call static managed
// helpers that return a string or a boxed int. Keyboard focus, control names and the tab search
// are reached through static calls, so teardown resets them for the next test.
class GUIUtilityScripts : public ScriptBehaviourTest
{
protected:
    void SetUp() override
    {
        ScriptBehaviourTest::SetUp();
        // The dispatcher has to be initialized before its pointer is fetched.
        GUIEventDispatcher::Initialize();
        dispatcher = GetGUIEventDispatcherPtr();
        script = MakeScript("GUIControlTaker");
        // Drops whatever was logged earlier, so the first Dispatch returns its own passes alone.
        TakeGUI();
    }

    void TearDown() override
    {
        SetKeyboardControl(0);
        Call("ForgetNames");
        Call("ResetTabSearch");
        ScriptBehaviourTest::TearDown();
        GUIEventDispatcher::Cleanup();
        TakeGUI();
    }

    // Arguments follow Mono's convention: the address of a value such as an int, but the object
    // pointer itself for a string.
    static MonoObject* Call(const char* method, void** arguments = nullptr)
    {
        return CallStaticMonoMethodNoOut(TestMethod("GUIUtilityCalls", method), arguments);
    }

    // A call that returned nothing yields -100, which no test expects, so the comparison fails
    // instead of a null object being unboxed.
    static int Int(MonoObject* boxed) { return boxed ? *static_cast<int*>(mono_object_unbox(boxed)) : -100; }

    // Tests set further fields, such as useAfterFirst, on the returned behaviour before they
    // dispatch the event that needs them.
    MonoBehaviour* Taker(int count)
    {
        MonoBehaviour* behaviour = MakeBehaviour(script, kAwakenFromScriptOrClone);
        SetField(behaviour, "count", &count);
        return behaviour;
    }

    // Taking the log also empties it, and tests that compare a whole pass rely on that.
    static std::string TakeGUI()
    {
        return Text(CallStaticMonoMethodNoOut(TestMethod("GUILog", "Take"), nullptr));
    }

    // The log holds the layout pass and then the event's own pass, separated by a space, as in
    // "Layout:1,2,3 Repaint:1,2,3".
    std::string Dispatch(InputEvent event)
    {
        dispatcher->DispatchEvent(event, true);
        return TakeGUI();
    }

    std::string Dispatch(int type)
    {
        InputEvent event;
        event.type = type;
        return Dispatch(event);
    }

    // The IDs a repaint gives the taker's controls, in order.
    std::vector<int> RepaintIDs()
    {
        // The text after the last colon belongs to the repaint: "Layout:1,2,3 Repaint:1,2,3" gives
        // 1, 2, 3. An empty log gives no IDs, so tests check the size before they index.
        std::string log = Dispatch(InputEvent::kRepaint);
        std::vector<int> ids;
        std::istringstream text(log.substr(log.rfind(':') + 1));
        std::string id;
        while (std::getline(text, id, ','))
            ids.push_back(std::stoi(id));
        return ids;
    }

    // Calls the engine's internal setter, looked up by name and parameter count. An ID of 0 means
    // that no control has the focus.
    static void SetKeyboardControl(int id)
    {
        void* arguments[] = {&id};
        MonoClass* klass = EngineClass("GUIUtility");
        CallStaticMonoMethodNoOut(mono_class_get_method_from_name(klass, "Internal_SetKeyboardControl", 1),
                                  arguments);
    }

    static int KeyboardControl()
    {
        MonoClass* klass = EngineClass("GUIUtility");
        return Int(CallStaticMonoMethodNoOut(
            mono_class_get_method_from_name(klass, "Internal_GetKeyboardControl", 0), nullptr));
    }

    GUIEventDispatcher* dispatcher = nullptr;
    MonoScript* script = nullptr;
};

TEST_F(GUIUtilityScripts, ControlsGetTheSameIDsInTheLayoutPassAndTheRepaint)
{
    Taker(3);
    const std::string log = Dispatch(InputEvent::kRepaint);
    // Without a space both parts would be the whole log, and the check for the Repaint prefix
    // below would fail.
    const std::string layout = log.substr(0, log.find(' '));
    const std::string repaint = log.substr(log.find(' ') + 1);
    // rfind from position 0 is a starts-with test. It also makes sure that cutting off 7 and 8
    // characters removes exactly the two prefixes.
    ASSERT_EQ(layout.rfind("Layout:", 0), 0u) << log;
    ASSERT_EQ(repaint.rfind("Repaint:", 0), 0u) << log;
    EXPECT_EQ(layout.substr(7), repaint.substr(8));
    const std::vector<int> ids = RepaintIDs();
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_NE(ids[0], ids[1]);
    EXPECT_NE(ids[1], ids[2]);
    EXPECT_GT(ids[0], 0);
}

TEST_F(GUIUtilityScripts, AfterTheEventIsUsedControlsGetMinusOneAndTheListStays)
{
    MonoBehaviour* taker = Taker(3);
    // The IDs are read before useAfterFirst is set, while all three controls still get real ones.
    const std::vector<int> ids = RepaintIDs();
    ASSERT_EQ(ids.size(), 3u);
    MonoBoolean use = 1;
    SetField(taker, "useAfterFirst", &use);
    // With IDs 1, 2, 3 this is "MouseDown:1,-1,-1|2". The number after the bar is the second
    // control's ID, so the controls that got -1 did not move the hint list on.
    const std::string expected = "MouseDown:" + std::to_string(ids[0]) + ",-1,-1|" + std::to_string(ids[1]);
    const std::string log = Dispatch(InputEvent::kMouseDown);
    EXPECT_EQ(log.substr(log.find(' ') + 1), expected) << log;
}

TEST_F(GUIUtilityScripts, APendingNameGoesToTheNextControlEvenInTheLayoutPass)
{
    MonoBehaviour* taker = Taker(3);
    SetField(taker, "nameSecond", CreateMonoString("second"));
    const std::vector<int> ids = RepaintIDs();
    ASSERT_EQ(ids.size(), 3u);
    // The name sticks to one control: its neighbours have none, and neither have the IDs -1 and 0.
    const struct
    {
        int keyboard;
        const char* name;
    } rows[] = {{ids[1], "second"}, {ids[0], ""}, {ids[2], ""}, {-1, ""}, {0, ""}};
    for (const auto& row : rows)
    {
        // Mono takes a non-const address, so the value is copied out of the const row.
        int keyboard = row.keyboard;
        void* arguments[] = {&keyboard};
        EXPECT_EQ(Text(Call("FocusedName", arguments)), row.name) << row.keyboard;
    }
    // Focus is cleared first, so the ID found next can come only from the name.
    SetKeyboardControl(0);
    void* named[] = {CreateMonoString("second")};
    EXPECT_EQ(Int(Call("FocusNamed", named)), ids[1]);
    void* unknown[] = {CreateMonoString("nothing")};
    EXPECT_EQ(Int(Call("FocusNamed", unknown)), ids[1]) << "an unknown name changes nothing";
}

TEST_F(GUIUtilityScripts, TheTabKeyMovesKeyboardFocusAmongTheFocusableControls)
{
    constexpr int kNone = -1;
    // Tab wraps round: of three controls, forwards from index 2 leads to 0 and backwards from 0 to
    // 2. With no focused control, forwards takes the first and backwards leaves 0. Backwards from
    // the first of two also ends at 0, while a single control keeps the focus going forwards.
    const struct
    {
        int controls;
        int keyboard; // index of the focused control, or kNone
        int direction;
        int expected; // index, or kNone for keyboard control 0
    } rows[] = {
        {3, 1, 1, 2},  {3, 1, -1, 0},     {3, 2, 1, 0},     {3, 2, -1, 1},
        {3, 0, -1, 2}, {2, 0, -1, kNone}, {3, kNone, 1, 0}, {3, kNone, -1, kNone},
        {1, 0, 1, 0},  {5, 2, 1, 3},      {5, 2, -1, 1},
    };
    for (const auto& row : rows)
    {
        MonoBehaviour* taker = Taker(row.controls);
        const std::vector<int> ids = RepaintIDs();
        ASSERT_EQ(static_cast<int>(ids.size()), row.controls);
        // 12345 stands for a focus that belongs to none of the row's controls, which differs from
        // having keyboard control 0.
        SetKeyboardControl(row.keyboard == kNone ? 12345 : ids[static_cast<size_t>(row.keyboard)]);
        InputEvent tab;
        tab.type = InputEvent::kKeyDown;
        tab.character = '\t';
        tab.modifiers = row.direction < 0 ? 1 : 0; // shift: backwards
        Dispatch(tab);
        const int expected = row.expected == kNone ? 0 : ids[static_cast<size_t>(row.expected)];
        EXPECT_EQ(KeyboardControl(), expected)
            << row.controls << " controls, focus on " << row.keyboard << ", direction " << row.direction;
        // Five controls are needed to tell the results apart: around index 2, first, previous,
        // next and last are 0, 1, 3 and 4, while among three the previous is also the first.
        if (row.controls == 5 && row.direction == 1)
        {
            // The third of five focused: first, previous, next and last.
            const std::string search = "3 " + std::to_string(ids[0]) + " " + std::to_string(ids[1]) + " " +
                                       std::to_string(ids[3]) + " " + std::to_string(ids[4]);
            EXPECT_EQ(Text(Call("TabSearch")), search);
        }
        // Takers of earlier rows must stop taking part, or their controls would join the next
        // row's log and tab order.
        taker->SetEnabled(false);
    }
}

TEST_F(GUIUtilityScripts, AGUIExitWrappedInAnotherExceptionEndsThePassQuietly)
{
    MonoBehaviour* taker = Taker(1);
    MonoBoolean wrapped = 1;
    SetField(taker, "throwWrappedExit", &wrapped);
    LogEntryCapture log;
    Dispatch(InputEvent::kRepaint);
    // The message is streamed only when the check fails, so Entries()[0] is not touched while the
    // list is empty.
    EXPECT_TRUE(log.Entries().empty()) << log.Entries()[0].message;
    // The helper gets an exception because no pass is open, which shows that the exit did not
    // leave one unfinished.
    EXPECT_EQ(Text(Call("OutsideAPass")), "ArgumentException") << "the pass ended";
    EXPECT_EQ(Text(Call("EndGUIFromException")), "False False True True False");
}

TEST_F(GUIUtilityScripts, WithoutTheBuiltInSkinThePassesGetAStandInWithEveryStyle)
{
    // Capturing starts before the skin is requested, so a complaint about the missing one would be
    // caught.
    LogEntryCapture log;
    EXPECT_EQ(Text(Call("DefaultSkin")), "True True");
    EXPECT_TRUE(log.Entries().empty());
}

TEST_F(GUIUtilityScripts, StateObjectsAreKeptByExactTypeAndFoundByBaseType)
{
    EXPECT_EQ(Text(Call("ControlStates")), "True True True True True True");
}

TEST_F(GUIUtilityScripts, KeyboardFocusTellsTheStateObjectsItLeavesAndReaches)
{
    // The order matters: the object losing focus is told before the one gaining it.
    EXPECT_EQ(Text(Call("FocusNotifications")), "lost1 gained2 lost2");
}

TEST_F(GUIUtilityScripts, ColoursEnabledAndTooltipsOfTheGUI)
{
    EXPECT_EQ(Text(Call("GUIState")), "set own mouse hover True");
    // Each colour uses a different channel, so a mix-up between the three settings would show.
    EXPECT_EQ(GetGUIColor(), ColorRGBAf(0.5f, 0, 0, 1));
    EXPECT_EQ(GetGUIBackgroundColor(), ColorRGBAf(0, 0.5f, 0, 1));
    EXPECT_EQ(GetGUIContentColor(), ColorRGBAf(0, 0, 0.5f, 1));
    EXPECT_FALSE(GetGUIEnabled());
    // Besides being tested, the reset keeps these settings from leaking: TearDown does not restore
    // the colours or the enabled flag. The quotes make an empty tooltip visible.
    EXPECT_EQ(Text(Call("ResetGUIState")), "True ''");
    EXPECT_EQ(GetGUIColor(), ColorRGBAf(1, 1, 1, 1));
    EXPECT_EQ(GetGUIBackgroundColor(), ColorRGBAf(1, 1, 1, 1));
    EXPECT_EQ(GetGUIContentColor(), ColorRGBAf(1, 1, 1, 1));
    EXPECT_TRUE(GetGUIEnabled());
    EXPECT_EQ(Int(Call("DistinctHints")), 8);
}
} // namespace
