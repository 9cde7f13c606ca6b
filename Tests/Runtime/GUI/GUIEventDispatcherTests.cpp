// The GUI dispatcher hands events to script behaviours with OnGUI
// (Tests/Runtime/Mono/Scripts/GUIScripts.cs): what is queued, the layout
// pass, the order by depth with the in-game windows among the behaviours,
// keyboard focus, the tab search, and behaviours that leave or throw.
// The windows pass and the end of a pass that draws the windows are the
// test scripts' stand-ins, put in the engine's method cache for the test.

#include "Runtime/GUI/GUIEventDispatcher.h"
#include "Runtime/Mono/CommonMonoClasses.h"
#include "Tests/Runtime/Mono/ScriptBehaviourFixture.h"
#include "Tests/TestSupport/ScopedInputManager.h"

#include <sstream>
#include <string>
#include <vector>

namespace
{
// The recorder scripts write one word per call, such as a/MouseDown, into a log shared by all of
// them. Each test dispatches events and compares the log, so the strings show both who was called
// and in which order.
class GUIDispatch : public ScriptBehaviourTest
{
protected:
    void SetUp() override
    {
        ScriptBehaviourTest::SetUp();
        GUIEventDispatcher::Initialize();
        dispatcher = GetGUIEventDispatcherPtr();
        // A reference to the manager's own cache: the assignments below change what the engine
        // calls, and the copy in saved lets TearDown undo them.
        CommonMonoClasses& common = ScriptingTestRuntime::Manager()->GetCommonClassesForUpdate();
        saved = common;
        common.beginWindows = TestMethod("GUILog", "BeginWindows");
        common.endGUI = TestMethod("GUILog", "EndGUI");
        common.endTabControlSearch = TestMethod("GUILog", "EndTabControlSearch");
        script = MakeScript("GUIRecorder");
        // Throws away what the log already holds, so that a test sees only its own entries.
        TakeGUI();
    }

    void TearDown() override
    {
        // The methods are put back while the fixture's runtime is still up. The behaviours go with
        // the base TearDown, before the dispatcher they joined is destroyed.
        ScriptingTestRuntime::Manager()->GetCommonClassesForUpdate() = saved;
        SetKeyboardControl(0);
        ScriptBehaviourTest::TearDown();
        GUIEventDispatcher::Cleanup();
        TakeGUI();
    }

    // A recorder on its own game object, with automatic layout unless
    // told otherwise.
    MonoBehaviour* Recorder(const char* label, int depth = 1, bool layout = true)
    {
        // The behaviour awakens here, before its label and depth are set, so the values below
        // count only from its first OnGUI call on.
        MonoBehaviour* behaviour = MakeBehaviour(script, kAwakenFromScriptOrClone);
        SetField(behaviour, "label", CreateMonoString(label));
        // A value field is passed by the address of its value, whereas the string above is passed
        // as the object itself.
        SetField(behaviour, "depth", &depth);
        behaviour->SetUseGUILayout(layout);
        return behaviour;
    }

    static void SetFlag(MonoBehaviour* behaviour, const char* name)
    {
        // MonoBoolean has the size of a managed bool, which the field is written with.
        MonoBoolean value = 1;
        SetField(behaviour, name, &value);
    }

    static std::string TakeGUI()
    {
        // Taking the log also empties it, so consecutive checks in a test do not see each other's
        // entries.
        return Text(CallStaticMonoMethodNoOut(TestMethod("GUILog", "Take"), nullptr));
    }

    // The log without the layout pass's entries.
    static std::string TakeWithoutLayout()
    {
        // Splits at white space and joins the kept words with single spaces: "windows/Layout
        // a/Layout a/MouseUp" becomes "a/MouseUp". An empty log gives an empty string.
        std::istringstream words(TakeGUI());
        std::string word, kept;
        while (words >> word)
            if (word.find("/Layout") == std::string::npos)
                kept += (kept.empty() ? "" : " ") + word;
        return kept;
    }

    static InputEvent Event(int type, int button = 0, float x = 0.0f, float y = 0.0f)
    {
        InputEvent event;
        event.type = type;
        event.button = button;
        event.mousePosition = Vector2f(x, y);
        return event;
    }

    // Input goes front to back by default; repaints pass false to go back to front. The event is
    // passed by reference and the layout pass goes out under another type, hence the check that
    // the caller's type is back afterwards.
    std::string Dispatch(int type, bool frontToBack = true)
    {
        InputEvent event = Event(type);
        dispatcher->DispatchEvent(event, frontToBack);
        EXPECT_EQ(event.type, type) << "the event's type is restored";
        return TakeWithoutLayout();
    }

    static MonoMethod* UtilityMethod(const char* name)
    {
        MonoClass* klass = EngineClass("GUIUtility");
        // A parameter count of -1 accepts the method whatever number of parameters it has.
        return mono_class_get_method_from_name(klass, name, -1);
    }

    static void SetKeyboardControl(int id)
    {
        // Mono takes an array of pointers to the arguments, and for an int that is the address of
        // the value.
        void* arguments[] = {&id};
        CallStaticMonoMethodNoOut(UtilityMethod("Internal_SetKeyboardControl"), arguments);
    }

    static int KeyboardControl()
    {
        MonoObject* result = CallStaticMonoMethodNoOut(UtilityMethod("Internal_GetKeyboardControl"), nullptr);
        // The int comes back boxed. Without a result, -100 stands apart from the ids the tests
        // use, including 0 for no focus.
        return result ? *static_cast<int*>(mono_object_unbox(result)) : -100;
    }

    GUIEventDispatcher* dispatcher = nullptr;
    MonoScript* script = nullptr;
    CommonMonoClasses saved;
};

TEST_F(GUIDispatch, QueueKeepsPressesAndDragsAndOnlyTheLastMove)
{
    // Six of these ten events must reach the queue: two drags, two downs and two ups. The three
    // moves and the empty event must not.
    const InputEvent queued[] = {
        Event(InputEvent::kMouseMove, 0, 10, 10),
        Event(InputEvent::kMouseDrag, 0, 11, 11),
        Event(InputEvent::kNoEvent),
        Event(InputEvent::kMouseDown, 0),
        Event(InputEvent::kMouseUp, 0),
        Event(InputEvent::kMouseDrag, 1, 12, 12),
        Event(InputEvent::kMouseDown, 1),
        Event(InputEvent::kMouseUp, 1),
        Event(InputEvent::kMouseMove, 0, 40, 50),
        Event(InputEvent::kMouseMove, 0, 41, 51),
    };
    for (const InputEvent& event : queued)
        dispatcher->QueueEvent(event);
    const struct
    {
        int type, button;
    } expected[] = {{InputEvent::kMouseDrag, 0}, {InputEvent::kMouseDown, 0}, {InputEvent::kMouseUp, 0},
                    {InputEvent::kMouseDrag, 1}, {InputEvent::kMouseDown, 1}, {InputEvent::kMouseUp, 1}};
    // Fatal on purpose, because the loop below indexes the queue by the expected size.
    ASSERT_EQ(dispatcher->GetQueue().size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i)
    {
        EXPECT_EQ(dispatcher->GetQueue()[i].type, expected[i].type) << i;
        EXPECT_EQ(dispatcher->GetQueue()[i].button, expected[i].button) << i;
    }
    EXPECT_EQ(dispatcher->GetLastEvent().mousePosition, Vector2f(41, 51))
        << "moves only replace the last event";

    // The input pass empties the queue in order; the repaint is made from
    // the last event and ends the text field's input of the frame.
    Recorder("a", 1, false);
    // The recorder joined after the events were queued and still gets them, since they are
    // delivered only now. It has no layout, so each event leaves exactly one word.
    dispatcher->ProcessQueuedEvents();
    EXPECT_EQ(TakeGUI(), "a/MouseDrag a/MouseDown a/MouseUp a/MouseDrag a/MouseDown a/MouseUp");
    EXPECT_TRUE(dispatcher->GetQueue().empty());
    ScopedInputManager input(true);
    input->SetTextFieldInput(true);
    dispatcher->SendRepaint();
    EXPECT_EQ(TakeGUI(), "a/Repaint");
    EXPECT_FALSE(input->GetTextFieldInput());
    // The last event must still be the mouse move, so that later repaints start from the real
    // input.
    EXPECT_EQ(dispatcher->GetLastEvent().type, InputEvent::kMouseMove) << "the repaint is a copy";
}

// A lower depth is nearer the front. Input walks from front to back and a repaint the other way.
// In these cases depths of 0 and less lie in front of the windows and 1 and more behind them,
// except that the back-most behaviour stays behind in any case. On a repaint the windows pass
// still runs first, but the windows are drawn at the end of the front-most behaviour behind them:
// with depths -1, 0, 2, 5 that is c, before b and a.
TEST_F(GUIDispatch, BehavioursAreOrderedByDepthWithTheWindowsAmongThem)
{
    const struct
    {
        std::vector<int> depths; // labels a, b, c, ... in joining order
        const char* input;
        const char* repaint;
    } cases[] = {
        {{-1, 0, 2, 5},
         "a/MouseDown b/MouseDown windows/MouseDown c/MouseDown d/MouseDown",
         "windows/Repaint d/Repaint c/Repaint windows/drawn b/Repaint a/Repaint"},
        {{5, 2, 0, -1},
         "d/MouseDown c/MouseDown windows/MouseDown b/MouseDown a/MouseDown",
         "windows/Repaint a/Repaint b/Repaint windows/drawn c/Repaint d/Repaint"},
        {{1, 3},
         "windows/MouseDown a/MouseDown b/MouseDown",
         "windows/Repaint b/Repaint a/Repaint windows/drawn"},
        // Equal depths keep the joining order.
        {{2, 1, 2, 1},
         "windows/MouseDown b/MouseDown d/MouseDown a/MouseDown c/MouseDown",
         "windows/Repaint c/Repaint a/Repaint d/Repaint b/Repaint windows/drawn"},
        // The back-most behaviour is always behind the windows.
        {{-3, 0},
         "a/MouseDown windows/MouseDown b/MouseDown",
         "windows/Repaint b/Repaint windows/drawn a/Repaint"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.input);
        std::vector<MonoBehaviour*> made;
        // One buffer whose letter goes up with each behaviour, so depths 5, 2, 0, -1 get the
        // labels a, b, c, d.
        char label[] = "a";
        for (int depth : c.depths)
        {
            made.push_back(Recorder(label, depth));
            ++label[0];
        }
        EXPECT_EQ(Dispatch(InputEvent::kMouseDown), c.input);
        EXPECT_EQ(Dispatch(InputEvent::kRepaint, false), c.repaint);
        // Each case needs an empty list, or behaviours of the case before would show up in its
        // log.
        for (MonoBehaviour* behaviour : made)
            DeleteObject(behaviour->GetGameObjectPtr());
    }
}

TEST_F(GUIDispatch, TheLayoutPassComesFirstAndGivesTheWindowsToTheLastCollected)
{
    Recorder("a", 4);
    Recorder("b", -4);
    InputEvent event = Event(InputEvent::kMouseUp);
    dispatcher->DispatchEvent(event, true);
    // Reads the whole log, because the layout words are what matters here. In the layout pass a
    // comes before b, although b with depth -4 is in front; the mouse up then goes by depth, with
    // the windows between the two.
    EXPECT_EQ(TakeGUI(), "windows/Layout a/Layout b/Layout b/MouseUp windows/MouseUp a/MouseUp");
}

TEST_F(GUIDispatch, BehavioursWithoutLayoutGetEachEventOnceInListOrder)
{
    // The depths are far apart and must have no effect: p joined first and comes first, even for
    // the repaint, which is dispatched back to front.
    Recorder("p", 5, false);
    Recorder("q", -5, false);
    for (bool mouseUsed : {true, false})
    {
        // Both values are tried, since a flag that was always set or always cleared would pass
        // with one of them.
        dispatcher->SetMouseUsed(mouseUsed);
        for (int type : {InputEvent::kMouseDown, InputEvent::kKeyDown, InputEvent::kRepaint})
        {
            InputEvent event = Event(type);
            dispatcher->DispatchEvent(event, type != InputEvent::kRepaint);
            std::ostringstream expected;
            const char* name = type == InputEvent::kMouseDown ? "MouseDown"
                               : type == InputEvent::kKeyDown ? "KeyDown"
                                                              : "Repaint";
            expected << "p/" << name << " q/" << name;
            EXPECT_EQ(TakeGUI(), expected.str()) << "no layout, no windows";
        }
        EXPECT_EQ(dispatcher->GetMouseUsed(), mouseUsed) << "the flag keeps its value";
    }
}

TEST_F(GUIDispatch, WithoutBehavioursADispatchOnlyClearsMouseUsed)
{
    // Starts from true, so that the dispatch has something to clear. The keyboard control must
    // survive, unlike after an unused mouse down that reaches a behaviour.
    dispatcher->SetMouseUsed(true);
    SetKeyboardControl(7);
    EXPECT_EQ(Dispatch(InputEvent::kMouseDown), "");
    EXPECT_FALSE(dispatcher->GetMouseUsed());
    EXPECT_EQ(KeyboardControl(), 7);
}

TEST_F(GUIDispatch, AnUnusedMouseDownClearsKeyboardControlAndAUsedOneSetsMouseUsed)
{
    MonoBehaviour* user = Recorder("a");
    SetKeyboardControl(9);
    Dispatch(InputEvent::kMouseDown);
    EXPECT_EQ(KeyboardControl(), 0);
    EXPECT_FALSE(dispatcher->GetMouseUsed());

    int mouseDown = InputEvent::kMouseDown;
    // From here on the recorder uses every mouse down it gets. The event must then stop before b,
    // which lies behind it at depth 2, and the keyboard control of 9 must stay.
    SetField(user, "useType", &mouseDown);
    SetKeyboardControl(9);
    Recorder("b", 2);
    EXPECT_EQ(Dispatch(InputEvent::kMouseDown), "windows/MouseDown a/MouseDown")
        << "the walk stops when used";
    EXPECT_EQ(KeyboardControl(), 9);
    EXPECT_TRUE(dispatcher->GetMouseUsed());
    // A mouse up that nothing uses keeps what the down left.
    Dispatch(InputEvent::kMouseUp);
    // The flag was true after the used mouse down, so it is the unused mouse up that turns it off.
    EXPECT_FALSE(dispatcher->GetMouseUsed());
}

TEST_F(GUIDispatch, KeyboardFocusMovesToTheFrontMostWhenItsScriptIsGone)
{
    // Stands at the back with depth 3, so that the focus has a wrong behaviour it could move to.
    MonoBehaviour* back = Recorder("a", 3);
    MonoBehaviour* front = Recorder("b", -2);
    MonoBehaviour* focused = Recorder("c", 0);
    // The focus is kept as an instance ID and not as a pointer, so a deleted script can be noticed
    // without touching it.
    dispatcher->SetKeyboardScript(focused->GetInstanceID());
    Dispatch(InputEvent::kMouseUp);
    EXPECT_EQ(dispatcher->GetKeyboardScript(), focused->GetInstanceID());
    DeleteObject(focused->GetGameObjectPtr());
    Dispatch(InputEvent::kMouseUp);
    // Of the two that are left, b at depth -2 is in front of a at depth 3.
    EXPECT_EQ(dispatcher->GetKeyboardScript(), front->GetInstanceID());
    dispatcher->SetKeyboardScript(0);
    Dispatch(InputEvent::kRepaint, false);
    EXPECT_EQ(dispatcher->GetKeyboardScript(), front->GetInstanceID()) << "none: the front-most";
    EXPECT_NE(back, nullptr);
}

TEST_F(GUIDispatch, TabKeysEndATabSearchUnlessUsed)
{
    MonoBehaviour* behaviour = Recorder("a");
    // Characters 9 and 25 both end a search. The direction follows the modifiers and not the
    // character: 0 gives 1 and 1 gives -1. A key that a behaviour used, or another character such
    // as the space (32), ends none.
    const struct
    {
        std::uint16_t character;
        int modifiers;
        bool used;
        const char* tab;
    } cases[] = {
        {9, 0, false, "tab/1"},  {9, 1, false, "tab/-1"}, {25, 1, false, "tab/-1"},
        {25, 0, false, "tab/1"}, {9, 1, true, ""},        {32, 0, false, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.character);
        // No event has type -1, so the recorder uses nothing. The field is written for every case
        // because all cases share one behaviour.
        int useType = c.used ? InputEvent::kKeyDown : -1;
        SetField(behaviour, "useType", &useType);
        InputEvent event = Event(InputEvent::kKeyDown);
        event.character = c.character;
        event.modifiers = c.modifiers;
        dispatcher->DispatchEvent(event, true);
        std::string log = TakeWithoutLayout();
        const std::size_t at = log.find("tab/");
        // Compares everything from the tab entry to the end of the log, so any word after it would
        // fail the case too.
        EXPECT_EQ(at == std::string::npos ? std::string() : log.substr(at), c.tab);
    }
}

TEST_F(GUIDispatch, ABehaviourMayLeaveDuringItsOwnCall)
{
    // Without layout there is one call per event. With it, the behaviour would already leave in
    // the layout pass and never see the mouse down.
    MonoBehaviour* leaving = Recorder("a", 1, false);
    Recorder("b", 1, false);
    SetFlag(leaving, "leave");
    // The walk must go on to b although a left the list in the middle of it; the next dispatch no
    // longer finds a.
    EXPECT_EQ(Dispatch(InputEvent::kMouseDown), "a/MouseDown b/MouseDown");
    EXPECT_EQ(Dispatch(InputEvent::kMouseDown), "b/MouseDown");
    // Enabled again, it comes after the one that stayed.
    MonoBoolean stay = 0;
    SetField(leaving, "leave", &stay);
    leaving->SetEnabled(true);
    EXPECT_EQ(Dispatch(InputEvent::kMouseDown), "b/MouseDown a/MouseDown");
}

TEST_F(GUIDispatch, ABehaviourThatOnEnableDisablesDoesNotJoin)
{
    // OnEnable runs while the behaviour awakens inside this call, so it is already disabled when
    // the checks below look at it.
    MonoBehaviour* behaviour = MakeBehaviour(MakeScript("GUIDisabledByOnEnable"), kAwakenFromScriptOrClone);
    EXPECT_FALSE(behaviour->GetEnabled());
    EXPECT_FALSE(dispatcher->HasOnGUIBehaviours());
    EXPECT_EQ(Dispatch(InputEvent::kRepaint, false), "");
}

TEST_F(GUIDispatch, TheGUIExitIsQuietAndOtherExceptionsAreLoggedOnce)
{
    MonoBehaviour* exiting = Recorder("a", 1);
    MonoBehaviour* throwing = Recorder("b", 2);
    Recorder("c", 3);
    SetFlag(exiting, "throwExit");
    SetFlag(throwing, "throwOther");
    int mouseDown = InputEvent::kMouseDown;
    // The throwing behaviour would also use the mouse down. That c still gets the event shows that
    // the exception outweighs the use.
    SetField(throwing, "useType", &mouseDown);
    // Capturing starts after the setup, so that only entries from the dispatch are counted.
    LogEntryCapture log;
    EXPECT_EQ(Dispatch(InputEvent::kMouseDown), "windows/MouseDown a/MouseDown b/MouseDown c/MouseDown")
        << "an OnGUI that threw counts as not used";
    int errors = 0;
    for (const CapturedLogEntry& entry : log.Entries())
    {
        EXPECT_NE(entry.message.find("not a GUI exit"), std::string::npos) << entry.message;
        EXPECT_EQ(entry.contextInstanceID, throwing->GetInstanceID());
        ++errors;
    }
    // The behaviour b runs once in each of the two passes and throws both times. The exit thrown
    // by a adds no entry.
    EXPECT_EQ(errors, 2) << "the layout pass and the mouse down";
}

TEST_F(GUIDispatch, ALostIDListIsMadeAgainWithAnError)
{
    MonoBehaviour* behaviour = Recorder("a");
    MonoObject* first = behaviour->GetGUIState();
    ASSERT_NE(first, nullptr);
    // A second request returns the same object, so an intact list is kept and not made anew.
    EXPECT_EQ(behaviour->GetGUIState(), first);
    MonoClassField* record = mono_class_get_field_from_name(mono_object_get_class(first), "m_Ptr");
    void* none = nullptr;
    // Clears the managed object's pointer to its native record, which leaves a list that exists
    // but has lost its data. The pointer is a value field and is therefore passed by address.
    mono_field_set_value(first, record, &none);

    LogEntryCapture log;
    MonoObject* second = behaviour->GetGUIState();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    void* address = nullptr;
    mono_field_get_value(second, record, &address);
    EXPECT_NE(address, nullptr);
    ASSERT_EQ(log.Entries().size(), 1u);
    // The script and its class have the same name here, so GUIRecorder appears twice.
    EXPECT_EQ(log.Entries()[0].message,
              "GUI ID List is invalid. Recreating GUI ID List: GUIRecorder class: GUIRecorder");
    EXPECT_EQ(log.Entries()[0].mode, kLogModeError);

    // Dropping the instance leaves the list without its record.
    behaviour->ReleaseMonoInstance();
    // The address was not null just above, so a null now means that releasing the instance cleared
    // the record.
    mono_field_get_value(second, record, &address);
    EXPECT_EQ(address, nullptr);
}
} // namespace
