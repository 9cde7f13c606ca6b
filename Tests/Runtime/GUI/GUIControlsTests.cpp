// The GUI controls over the dispatcher (Tests/Runtime/Mono/Scripts/GUIControlCalls.cs):
// the event tables of buttons, repeat buttons, toggles, sliders, scroll bars,
// scroll views, toolbars, selection grids and text fields; the textured quad's
// rectangles; the text editor's operations and key bindings.

#include "Runtime/GUI/GUIEventDispatcher.h"
#include "Runtime/GUI/GUIStyle.h"
#include "Runtime/GUI/TextMeshGenerator2.h"
#include "Runtime/Misc/PlatformServices.h"
#include "Tests/Runtime/Mono/ScriptBehaviourFixture.h"
#include "Tests/TestSupport/LogEntryCapture.h"
#include "Tests/TestSupport/TestBitmapFont.h"

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// An on-screen keyboard the test types into.
struct FakeKeyboard
{
    // Starts as the text the field passes in; a test assigns to it to play the user's typing.
    std::string text;
    // Set by a test to say that the user has finished; the field reads it through
    // GetKeyboardRecordDone.
    bool done = false;
    bool secure = false;
};

class KeyboardPlatform : public PlatformServices
{
public:
    KeyboardRecord* CreateKeyboardRecord(const std::string& text, const std::string&, int, bool, bool,
                                         bool secure, bool) override
    {
        // Held by unique_ptr so that the address handed out as the record stays the same when the
        // vector grows.
        keyboards.push_back(std::make_unique<FakeKeyboard>());
        keyboards.back()->text = text;
        keyboards.back()->secure = secure;
        // KeyboardRecord serves as a mere handle here: the pointer really names a FakeKeyboard,
        // and the other overrides cast it back.
        return reinterpret_cast<KeyboardRecord*>(keyboards.back().get());
    }
    std::string GetKeyboardRecordText(const KeyboardRecord* record) override
    {
        // A null record reads as empty text, and below as a keyboard that is not done.
        return record ? reinterpret_cast<const FakeKeyboard*>(record)->text : std::string();
    }
    bool GetKeyboardRecordDone(const KeyboardRecord* record) override
    {
        return record && reinterpret_cast<const FakeKeyboard*>(record)->done;
    }
    // Nothing is freed, because the vector owns the keyboards. A test can thus still look at one
    // that its field has let go.
    void DestroyKeyboardRecord(KeyboardRecord*) override {}

    // In order of opening and never shortened, so the size counts the keyboards opened so far.
    std::vector<std::unique_ptr<FakeKeyboard>> keyboards;
};

constexpr int kDown = InputEvent::kMouseDown;
constexpr int kUp = InputEvent::kMouseUp;
constexpr int kDrag = InputEvent::kMouseDrag;
constexpr int kRepaint = InputEvent::kRepaint;
constexpr int kScrollWheel = 6;

// The expected entry reads event name, colon, value, "hot" or "-" for whether a control holds the
// mouse, and whether the event changed the value. A slider pressed at 50 gives
// "MouseDown:50,hot,True".
struct EventStep
{
    int type;
    float x, y;
    const char* expected;
};

class GUIControls : public ScriptBehaviourTest
{
protected:
    void SetUp() override
    {
        ScriptBehaviourTest::SetUp();
        // The dispatcher has to exist before its pointer is fetched on the next line.
        GUIEventDispatcher::Initialize();
        dispatcher = GetGUIEventDispatcherPtr();
        script = MakeScript("ControlPanel");
        // Puts the clock under the test's control: the repeat tests step over a limit by a single
        // millisecond with Advance.
        CallStatic("GUIClock", "Install");
        // The hold on a control is static on the managed side, so one left from an earlier test
        // could swallow the first press.
        CallStatic("GUIControlCalls", "ReleaseControls");
        // Drops what has been logged so far, so that the first Step sees its own entries.
        TakeGUI();
    }

    void TearDown() override
    {
        CallStatic("GUIClock", "Restore");
        CallStatic("GUIControlCalls", "ReleaseControls");
        ScriptBehaviourTest::TearDown();
        // Undoes SetUp in reverse: the base was set up before the dispatcher, so the dispatcher is
        // cleaned up after the base's teardown.
        GUIEventDispatcher::Cleanup();
        TakeGUI();
    }

    static MonoObject* CallStatic(const char* klass, const char* method, void** arguments = nullptr)
    {
        return CallStaticMonoMethodNoOut(TestMethod(klass, method), arguments);
    }

    static std::string TakeGUI() { return Text(CallStatic("GUILog", "Take")); }

    MonoBehaviour* Panel(const char* kind)
    {
        MonoBehaviour* behaviour = MakeBehaviour(script, kAwakenFromScriptOrClone);
        // The kind picks the control that the panel draws. Like the other fields it is set before
        // the first event is sent, so no pass runs with a half prepared panel.
        SetField(behaviour, "kind", CreateMonoString(kind));
        return behaviour;
    }

    static void SetRect(MonoBehaviour* panel, const char* name, float x, float y, float w, float h)
    {
        // Four consecutive floats in the order x, y, width, height, matching the managed rectangle
        // field by layout.
        float rect[4] = {x, y, w, h};
        SetField(panel, name, rect);
    }

    static void SetFloat(MonoBehaviour* panel, const char* name, float value)
    {
        SetField(panel, name, &value);
    }
    static void SetInt(MonoBehaviour* panel, const char* name, int value) { SetField(panel, name, &value); }
    static void SetBool(MonoBehaviour* panel, const char* name, bool value)
    {
        // Converted first, because the address is handed over and the managed field is a
        // MonoBoolean, not a C++ bool.
        MonoBoolean flag = value ? 1 : 0;
        SetField(panel, name, &flag);
    }

    // The entry of the event's own pass (the layout pass's entry left out).
    std::string Step(int type, float x = 0.0f, float y = 0.0f, Vector2f delta = Vector2f(0.0f, 0.0f))
    {
        InputEvent event;
        event.type = type;
        event.mousePosition = Vector2f(x, y);
        event.delta = delta;
        dispatcher->DispatchEvent(event, true);
        // Taking the log also empties it, so entries do not run on into the next step.
        return OwnEntry(TakeGUI());
    }

    // The entry of the event's own pass: the one that is not the layout
    // pass's.
    static std::string OwnEntry(const std::string& log)
    {
        // Entries are split at white space, so an entry must not contain any. From
        // "Layout:20,-,False Repaint:20,-,False" the second is returned.
        std::istringstream entries(log);
        std::string entry;
        // rfind with position 0 is a test for the prefix. If there are layout entries alone, or
        // none, the result is an empty string, which fails the caller's comparison.
        while (entries >> entry)
            if (entry.rfind("Layout:", 0) != 0)
                return entry;
        return std::string();
    }

    std::string Repaint(float x = 0.0f, float y = 0.0f) { return Step(InputEvent::kRepaint, x, y); }

    static void Advance(int milliseconds)
    {
        // Managed calls take an array of addresses of the arguments, here the one of the parameter
        // itself.
        void* arguments[] = {&milliseconds};
        CallStatic("GUIClock", "Advance", arguments);
    }

    // Each step's entry against its expectation. The panel's control lies
    // at (10, 10, 100, 40): (20, 20) is inside, (200, 200) outside.
    void Run(const std::vector<EventStep>& steps, const char* name)
    {
        // The steps build on one another, since the held control and the value carry over. A
        // failed step is reported with its number and the rest still run.
        for (size_t k = 0; k < steps.size(); ++k)
            EXPECT_EQ(Step(steps[k].type, steps[k].x, steps[k].y), steps[k].expected)
                << name << ", step " << k;
    }

    GUIEventDispatcher* dispatcher = nullptr;
    MonoScript* script = nullptr;
};

TEST_F(GUIControls, ButtonsRepeatButtonsAndTogglesFollowTheirEventTables)
{
    // What the tables pin down: a button fires on release and just when the release is inside;
    // dragging out keeps it held. A repeat button answers True in repaints while held with the
    // mouse over it. A disabled button never takes hold, yet one with alpha 0 works as usual.
    const struct
    {
        const char* name;
        const char* kind;
        bool enabled;
        float alpha;
        std::vector<EventStep> steps;
    } tables[] = {
        {"button released outside",
         "button",
         true,
         1.0f,
         {{kDown, 20, 20, "MouseDown:False,hot,False"},
          {kDrag, 200, 200, "MouseDrag:False,hot,False"},
          {kUp, 200, 200, "MouseUp:False,-,False"}}},
        {"button released inside",
         "button",
         true,
         1.0f,
         {{kDown, 20, 20, "MouseDown:False,hot,False"},
          {kUp, 30, 30, "MouseUp:True,-,False"},
          {kRepaint, 30, 30, "Repaint:False,-,False"}}},
        {"button pressed outside", "button", true, 1.0f, {{kDown, 200, 200, "MouseDown:False,-,False"}}},
        {"disabled button",
         "button",
         false,
         1.0f,
         {{kDown, 20, 20, "MouseDown:False,-,False"},
          {kUp, 20, 20, "MouseUp:False,-,False"},
          {kRepaint, 20, 20, "Repaint:False,-,False"}}},
        {"invisible button",
         "button",
         true,
         0.0f,
         {{kDown, 20, 20, "MouseDown:False,hot,False"}, {kUp, 20, 20, "MouseUp:True,-,False"}}},
        {"repeat button",
         "repeat",
         true,
         1.0f,
         {{kDown, 20, 20, "MouseDown:False,hot,False"},
          {kRepaint, 20, 20, "Repaint:True,hot,False"},
          {kRepaint, 200, 200, "Repaint:False,hot,False"},
          {kRepaint, 25, 25, "Repaint:True,hot,False"},
          {kUp, 25, 25, "MouseUp:True,-,False"},
          {kRepaint, 25, 25, "Repaint:False,-,False"}}},
        {"toggle released inside",
         "toggle",
         true,
         1.0f,
         {{kDown, 20, 20, "MouseDown:False,hot,False"}, {kUp, 20, 20, "MouseUp:True,-,True"}}},
        {"toggle released outside",
         "toggle",
         true,
         1.0f,
         {{kDown, 20, 20, "MouseDown:False,hot,False"}, {kUp, 200, 20, "MouseUp:False,-,False"}}},
    };
    for (const auto& table : tables)
    {
        MonoBehaviour* panel = Panel(table.kind);
        SetBool(panel, "guiEnabled", table.enabled);
        SetFloat(panel, "alpha", table.alpha);
        Run(table.steps, table.name);
        // A panel left enabled would go on receiving the events meant for the next table and add
        // its own entries.
        panel->SetEnabled(false);
        // Clears the log before the next panel is made.
        TakeGUI();
    }
}
} // namespace

namespace
{
TEST_F(GUIControls, TheSliderJumpsDragsAndGrabsItsThumbWithinTwelvePixels)
{
    // 110 wide, padding 5 each side, a 10-pixel thumb, 0..100: 0.9 pixels
    // per unit.
    MonoBehaviour* panel = Panel("slider");
    SetRect(panel, "rect", 10, 10, 110, 20);
    // The new value is the press less the left edge and half the thumb, over the pixels per unit:
    // (60 - 10 - 5) / 0.9 = 50. The drag of 9 pixels then adds 9 / 0.9 = 10.
    Run({{kRepaint, 0, 0, "Repaint:20,-,False"},
         {kDown, 60, 15, "MouseDown:50,hot,True"},
         {kDrag, 69, 15, "MouseDrag:60,hot,True"},
         {kUp, 69, 15, "MouseUp:60,-,False"}},
        "jump and drag");
    panel->SetEnabled(false);

    // A 4-pixel thumb at 34.2..38.2 is grabbed at 41 (within 12 pixels
    // around its centre); at 44 the press jumps.
    panel = Panel("slider");
    SetRect(panel, "rect", 10, 10, 110, 20);
    // The thumb leaves 96 pixels for 100 units, so the value 20 puts it at 15 + 19.2 = 34.2.
    SetInt(panel, "thumbWidth", 4);
    // Grabbing keeps the value at 20: the press is taken as a hold on the thumb and not as a jump
    // to the place.
    Run({{kDown, 41, 15, "MouseDown:20,hot,False"}, {kUp, 41, 15, "MouseUp:20,-,False"}}, "grabbed");
    // By the same sum as above, (44 - 10 - 2) / 0.96 = 33.33. The text is cut after two decimals
    // because the rest depends on how the float is printed.
    EXPECT_EQ(Step(kDown, 44, 15).substr(0, 15), "MouseDown:33.33");
    // Lets go of the slider, so that the next panel starts with no control held.
    Step(kUp, 44, 15);
    panel->SetEnabled(false);

    panel = Panel("slider");
    // Above the slider's end of 100. Neither a repaint nor a drag that began elsewhere may pull
    // the value into the range.
    SetFloat(panel, "sliderValue", 150.0f);
    Run({{kRepaint, 0, 0, "Repaint:150,-,False"}, {kDrag, 20, 20, "MouseDrag:150,-,False"}}, "untouched");
}

TEST_F(GUIControls, HeldScrollArrowsAndTroughsRepeatAfter250AndEvery30Milliseconds)
{
    // Arrows at 10..20 and 120..130, the trough between, 1 pixel a unit.
    MonoBehaviour* panel = Panel("scrollbar");
    SetRect(panel, "rect", 10, 10, 120, 20);
    SetFloat(panel, "sliderSize", 10.0f);
    SetFloat(panel, "sliderValue", 50.0f);
    // The press itself changes nothing. The first repaint moves the value by 10, and the second
    // one, with no time passed, does not.
    Run({{kDown, 125, 15, "MouseDown:50,hot,False"},
         {kRepaint, 125, 15, "Repaint:60,hot,True"},
         {kRepaint, 125, 15, "Repaint:60,hot,False"}},
        "arrow pressed");
    // One millisecond short of the first delay, so the value must stand still; the next one
    // completes the 250.
    Advance(249);
    EXPECT_EQ(Repaint(125, 15), "Repaint:60,hot,False");
    Advance(1);
    EXPECT_EQ(Repaint(125, 15), "Repaint:70,hot,True");
    // After the first repeat the shorter delay holds: still at 29, moving at 30.
    Advance(29);
    EXPECT_EQ(Repaint(125, 15), "Repaint:70,hot,False");
    Advance(1);
    EXPECT_EQ(Repaint(125, 15), "Repaint:80,hot,True");
    EXPECT_EQ(Step(kUp, 125, 15), "MouseUp:80,-,False");
    panel->SetEnabled(false);

    // A press in the trough beyond the thumb pages by 0.9 of its size.
    panel = Panel("scrollbar");
    SetRect(panel, "rect", 10, 10, 120, 20);
    SetFloat(panel, "sliderSize", 10.0f);
    SetFloat(panel, "sliderValue", 0.0f);
    // Unlike an arrow, the trough acts on the press itself: 0.9 * 10 = 9. The repaint after it
    // waits for the delay.
    Run({{kDown, 80, 15, "MouseDown:9,hot,True"}, {kRepaint, 80, 15, "Repaint:9,hot,False"}},
        "trough pressed");
    Advance(250);
    EXPECT_EQ(Repaint(80, 15), "Repaint:18,hot,True");
    Advance(30);
    // The thumb now covers 47..57 and has not reached the mouse at 80, so paging goes on.
    EXPECT_EQ(Repaint(80, 15), "Repaint:27,hot,True");
    Step(kUp, 80, 15);
}

TEST_F(GUIControls, ScrollViewsTakeTheirIDsAlwaysAndScrollByWheelAndScrollTo)
{
    // Content that fits: no bars, (0, 0), and the control after the view
    // gets the same ID in the layout pass (six IDs taken outright) and in
    // the repaint (three for each hidden bar).
    MonoBehaviour* panel = Panel("scrollview");
    InputEvent repaint;
    repaint.type = kRepaint;
    // Dispatched directly, since Step would throw away the layout entry that is compared here.
    dispatcher->DispatchEvent(repaint, true);
    const std::string log = TakeGUI();
    const size_t space = log.find(' ');
    // The two passes' entries are separated by one blank; without it the cuts below would make no
    // sense, hence the ASSERT.
    ASSERT_NE(space, std::string::npos) << log;
    const std::string layout = log.substr(0, space), painted = log.substr(space + 1);
    // Compared from the colon on, so that the scroll position and the ID behind it must agree
    // while the event names differ.
    EXPECT_EQ(layout.substr(layout.find(':')), painted.substr(painted.find(':'))) << log;
    EXPECT_EQ(painted.substr(0, 12), "Repaint:0,0|") << log;
    panel->SetEnabled(false);

    // A wheel delta of (0, 3) over a tall view moves it 60 pixels.
    panel = Panel("scrollview");
    SetRect(panel, "viewRect", 0, 0, 50, 200);
    // The delta counts 20 pixels a unit: 3 * 20 = 60. The content is 200 high in a view of 40, so
    // the end at 160 is not reached.
    Step(kScrollWheel, 20, 20, Vector2f(0.0f, 3.0f));
    const std::string wheeled = Repaint(20, 20);
    // The ID behind the bar is cut off, as its number is of no interest here.
    EXPECT_EQ(wheeled.substr(0, wheeled.find('|')), "Repaint:0,60") << wheeled;
    panel->SetEnabled(false);

    // Scrolling to a rectangle below the view shows its bottom edge; to one
    // above, its top edge.
    panel = Panel("scrollto");
    SetRect(panel, "viewRect", 0, 0, 50, 200);
    SetRect(panel, "target", 0, 100, 10, 10);
    // The press makes the panel scroll to its target; the repaint after it reports where the view
    // ended up.
    Step(kDown, 20, 20);
    const std::string below = Repaint(20, 20);
    panel->SetEnabled(false);
    panel = Panel("scrollto");
    SetRect(panel, "viewRect", 0, 0, 50, 200);
    // Starts well below the target, so that the view has to move up.
    float scrolled[2] = {0.0f, 150.0f};
    SetField(panel, "scroll", scrolled);
    SetRect(panel, "target", 0, 20, 10, 10);
    Step(kDown, 20, 20);
    const std::string above = Repaint(20, 20);
    // Going down, the target ends at 110 and the view is 40 high: 110 - 40 = 70. Going up, its top
    // at 20 becomes the scroll itself.
    EXPECT_EQ(below + " " + above, "Repaint:0,70,-,False Repaint:0,20,-,False");
}

TEST_F(GUIControls, ButtonGridsLayOutTheirCellsAndSelectTheNearestOnRelease)
{
    // Neighbouring margins are not added, the larger one counts: the first gap is max(4, 2) = 4
    // and the second max(6, 8) = 8. With cells 20 wide they start at 0, 24 and 20 + 4 + 20 + 8 =
    // 52.
    int count = 3, xCount = 3, firstRight = 4, middleLeft = 2, middleRight = 6, lastLeft = 8;
    // Holds the addresses of the variables, so the values assigned below reach the second call
    // through the same array.
    void* arguments[] = {&count, &xCount, &firstRight, &middleLeft, &middleRight, &lastLeft};
    EXPECT_EQ(Text(CallStatic("GUIControlCalls", "GridCells", arguments)),
              "0 0 20 20; 24 0 20 20; 52 0 20 20");
    // Five cells in two columns need three rows, the last of them with a single cell that keeps
    // its size.
    count = 5;
    xCount = 2;
    firstRight = middleLeft = middleRight = lastLeft = 0;
    EXPECT_EQ(Text(CallStatic("GUIControlCalls", "GridCells", arguments)),
              "0 0 20 20; 20 0 20 20; 0 20 20 20; 20 20 20 20; 0 40 20 20");

    // The change from the first cell to the second falls between 15 and 16. A point far to the
    // right, 100, still belongs to the last cell.
    const struct
    {
        float x;
        int nearest;
    } points[] = {{5, 0}, {15, 0}, {16, 1}, {35, 1}, {100, 2}};
    for (const auto& point : points)
    {
        float x = point.x, y = 5.0f;
        void* at[] = {&x, &y};
        MonoObject* boxed = CallStatic("GUIControlCalls", "NearestCell", at);
        ASSERT_NE(boxed, nullptr);
        EXPECT_EQ(*static_cast<int*>(mono_object_unbox(boxed)), point.nearest) << point.x;
    }

    // Three cells of 30 at (10, 10, 90, 20): pressed on the first and
    // released below the last, the last is selected.
    MonoBehaviour* panel = Panel("grid");
    SetRect(panel, "rect", 10, 10, 90, 20);
    // The release at (95, 100) is under the grid, but its x lies in the third cell's 70..100.
    // Unlike a button, a held grid accepts a release outside.
    Run({{kDown, 15, 15, "MouseDown:0,hot,False"}, {kUp, 95, 100, "MouseUp:2,-,True"}}, "released beside");
    panel->SetEnabled(false);

    // Without the suffixed styles in the skin every toolbar cell takes the
    // base style.
    panel = Panel("toolbarstyles");
    Run({{kRepaint, 0, 0, "Repaint:True/True/True,-,False"}}, "toolbar styles");
    panel->SetEnabled(false);

    // A selection outside the cells is kept until a cell is chosen.
    panel = Panel("grid");
    // The grid has three cells, so 7 names none of them.
    SetInt(panel, "selected", 7);
    Run({{kRepaint, 0, 0, "Repaint:7,-,False"}}, "out of range");
    panel->SetEnabled(false);

    // No cell per row: reported, nothing changes.
    panel = Panel("grid");
    SetInt(panel, "xCount", 0);
    // Opened just before the steps, so that the message found can come from them alone.
    LogEntryCapture log;
    // The "-" shows that the grid did not even take hold of the mouse.
    Run({{kDown, 15, 15, "MouseDown:0,-,False"}}, "no cells per row");
    EXPECT_NE(log.Find("at least one cell per row"), nullptr);
}

TEST_F(GUIControls, TextFieldsFollowTheKeyboardAndChangeWhenItIsDone)
{
    // Declared ahead of the service that installs it, so it is destroyed after the service has
    // been taken out again.
    KeyboardPlatform platform;
    ScopedService<PlatformServices> installed(&platform);

    MonoBehaviour* panel = Panel("textfield");
    SetField(panel, "text", CreateMonoString("abcdefgh"));
    SetInt(panel, "maxLength", 5);
    // The text is cut to maxLength already when drawn, before there is any keyboard.
    EXPECT_EQ(Repaint(), "Repaint:abcde,-,False");
    EXPECT_EQ(Step(kDown, 200, 200), "MouseDown:abcde,-,False") << "a touch outside opens nothing";
    EXPECT_TRUE(platform.keyboards.empty());
    EXPECT_EQ(Step(kDown, 20, 20), "MouseDown:abcde,hot,False");
    // ASSERT, because the keyboard is indexed from here on.
    ASSERT_EQ(platform.keyboards.size(), 1u);
    EXPECT_EQ(platform.keyboards[0]->text, "abcde");
    EXPECT_FALSE(platform.keyboards[0]->secure);
    platform.keyboards[0]->text = "hello world";
    // While typing goes on the field shows the text, cut to five characters, but does not report a
    // change yet.
    EXPECT_EQ(Repaint(), "Repaint:hello,hot,False");
    platform.keyboards[0]->done = true;
    // The change is reported in the one repaint that finds the keyboard done.
    EXPECT_EQ(Repaint(), "Repaint:hello,hot,True");
    EXPECT_EQ(Repaint(), "Repaint:hello,hot,False") << "the keyboard is let go";
    panel->SetEnabled(false);

    // A password field opens a secure keyboard with the real password and
    // returns what it typed once done.
    panel = Panel("password");
    SetField(panel, "text", CreateMonoString("secret"));
    EXPECT_EQ(Step(kDown, 20, 20), "MouseDown:secret,hot,False");
    // The first keyboard is still in the list, so the password's is the second.
    ASSERT_EQ(platform.keyboards.size(), 2u);
    EXPECT_TRUE(platform.keyboards[1]->secure);
    EXPECT_EQ(platform.keyboards[1]->text, "secret");
    platform.keyboards[1]->text = "newpw";
    // In contrast to the plain field, the typed text is held back until the keyboard is done.
    EXPECT_EQ(Repaint(), "Repaint:secret,hot,False");
    platform.keyboards[1]->done = true;
    EXPECT_EQ(Repaint(), "Repaint:newpw,hot,True");
}

TEST_F(GUIControls, DrawTextureFitsTheImageByScaleMode)
{
    // The quad reads position and size, then the part of the image used. The numbers fit an image
    // twice as wide as high in a square of 100: mode 1 crops to the middle half, 0.25 to 0.75.
    // Mode 2 shrinks to a height of 50 and centres it at 20 + 25 = 45. An unknown mode draws
    // nothing.
    const struct
    {
        int mode;
        const char* quad;
    } rows[] = {
        {0, "10 20 100 100 / 0 0 1 1"},
        {1, "10 20 100 100 / 0.25 0 0.5 1"},
        {2, "10 45 100 50 / 0 0 1 1"},
        {3, "none"},
    };
    for (const auto& row : rows)
    {
        int mode = row.mode;
        void* arguments[] = {&mode};
        EXPECT_EQ(Text(CallStatic("GUIControlCalls", "TextureQuad", arguments)), row.quad) << row.mode;
    }
}

TEST_F(GUIControls, TheTextEditorMovesSelectsAndEdits)
{
    const struct
    {
        const char* text;
        int cursor, anchor;
        // Operations separated by blanks and run in order on one editor, each a number or a word.
        // Each adds one result, "-" for those without an answer.
        const char* ops;
        bool password;
        // A result of True means that the text was altered; moves, selections and copies answer
        // False, and so does a deletion with nothing to delete. In "41 copybuffer 44 42" the 44
        // drops the selection, so the paste inserts "ab" and gives "abab cd" instead of replacing
        // the first two letters.
        const char* expected; // text|cursor|anchor|results
    } rows[] = {
        {"ab cd", 0, 0, "37", false, "ab cd|0|0|False"},
        {"ab cd", 5, 5, "36", false, "ab cd|5|5|False"},
        {"ab cd", 5, 5, "38", false, "ab |3|3|True"},
        {"ab cd", 3, 3, "37", false, "abcd|2|2|True"},
        {"ab cd", 0, 0, "39", false, "cd|0|0|True"},
        {"ab cdefg", 5, 5, "word", false, "ab cdefg|8|3|-"},
        {"ab cdefg", 5, 5, "word 18", false, "ab cdefg|2|8|- False"},
        {"ab cd", 1, 4, "0", false, "ab cd|1|1|False"},
        {"ab cd", 1, 4, "1", false, "ab cd|4|4|False"},
        {"ab cd", 2, 2, "12", false, "ab cd|0|0|False"},
        {"ab cd", 0, 0, "13", false, "ab cd|2|2|False"},
        {"ab cd", 0, 0, "16", false, "ab cd|3|3|False"},
        {"ab cd", 5, 5, "17", false, "ab cd|3|3|False"},
        {"one\ntwo\nsix", 5, 5, "4", false, "one\ntwo\nsix|4|4|False"},
        {"one\ntwo\nsix", 5, 5, "5", false, "one\ntwo\nsix|7|7|False"},
        {"one\ntwo\nsix", 5, 5, "14", false, "one\ntwo\nsix|7|7|False"},
        {"one\ntwo\nsix", 5, 5, "15", false, "one\ntwo\nsix|4|4|False"},
        {"ab cd", 1, 1, "43", false, "ab cd|0|5|False"},
        {"ab cd", 0, 2, "insert:xyz", false, "xyz cd|3|3|-"},
        {"ab cd", 0, 2, "41 copybuffer 44 42", false, "abab cd|2|2|False ab False True"},
        {"ab cd", 0, 2, "40 copybuffer", false, " cd|0|0|True ab"},
        {"ab cd", 0, 2, "41 40 copybuffer", true, "ab cd|0|2|False False keep"},
        {"ab cd", 0, 2, "8", false, "ab cd|0|2|False"},
        {"ab cd", 3, 3, "paragraph", false, "ab cd|5|0|-"},
    };
    for (const auto& row : rows)
    {
        void* keep[] = {CreateMonoString("keep")};
        // The buffer is shared by the rows. A known word in it lets the password row prove that
        // neither copy nor cut put the hidden text there: it reads "keep" afterwards.
        CallStatic("GUIControlCalls", "SetCopyBuffer", keep);
        int cursor = row.cursor, anchor = row.anchor;
        MonoBoolean password = row.password ? 1 : 0;
        void* arguments[] = {CreateMonoString(row.text), &cursor, &anchor, CreateMonoString(row.ops),
                             &password};
        LogEntryCapture log;
        EXPECT_EQ(Text(CallStatic("GUIControlCalls", "Edit", arguments)), row.expected)
            << row.text << " " << row.ops;
        // Operation 8 has to leave the text alone and say so in the log.
        if (std::string(row.ops) == "8")
        {
            EXPECT_NE(log.Find("Unimplemented"), nullptr);
        }
    }
    void* empty[] = {CreateMonoString("")};
    CallStatic("GUIControlCalls", "SetCopyBuffer", empty);
    int cursor = 0, anchor = 2;
    MonoBoolean password = 0;
    void* arguments[] = {CreateMonoString("ab cd"), &cursor, &anchor, CreateMonoString("42"), &password};
    EXPECT_EQ(Text(CallStatic("GUIControlCalls", "Edit", arguments)), "ab cd|0|2|False")
        << "an empty copy buffer pastes nothing and keeps the selection";
}

TEST_F(GUIControls, KeysReachTheEditorThroughItsBindings)
{
    // The cursor starts at 2 with nothing selected. "left" moves both ends to 1, while "#right"
    // moves the cursor to 3 and leaves the anchor at 2, which selects one letter. An unbound key
    // such as "x" answers False and changes nothing, not even by typing itself.
    const struct
    {
        const char* key;
        const char* expected; // bound|text|cursor|anchor
    } rows[] = {
        {"left", "True|ab cd|1|1"},     {"#right", "True|ab cd|3|2"}, {"backspace", "True|a cd|1|1"},
        {"&left", "True|ab cd|0|0"},    {"%a", "True|ab cd|0|5"},     {"^e", "True|ab cd|5|5"},
        {"&backspace", "True| cd|0|0"}, {"x", "False|ab cd|2|2"},
    };
    for (const auto& row : rows)
    {
        int cursor = 2, anchor = 2;
        void* arguments[] = {CreateMonoString("ab cd"), &cursor, &anchor, CreateMonoString(row.key)};
        EXPECT_EQ(Text(CallStatic("GUIControlCalls", "Key", arguments)), row.expected) << row.key;
    }
}
} // namespace

namespace
{
// The editor's mouse support and scrolling measure text with the test font
// (8-pixel glyphs for capitals) as the GUI's default font.
class GUIEditorMeasuring : public GUIControls
{
protected:
    void SetUp() override
    {
        GUIControls::SetUp();
        RebuildClassIDTables();
        // Set after the base's set-up and before any text is measured, so the widths in the tests
        // are those of the test font.
        GUIStyle::SetDefaultFont(TestBitmapFont::MakeFont());
    }

    void TearDown() override
    {
        // The layouts made with the test font go with it.
        TextMeshGenerator2::ClearCache();
        // The default font is static, so it would otherwise still point at this test's font in
        // later tests.
        GUIStyle::SetDefaultFont(nullptr);
        GUIControls::TearDown();
    }
};

TEST_F(GUIEditorMeasuring, TheTextScrollsToKeepTheCursorInTheField)
{
    // "AB" is 16 pixels wide and fits. Ten letters are 80 wide and scroll by 40, which keeps their
    // last 40 pixels in view. Padding takes room from the text, so the same letters scroll
    // further, by 52. With the cursor back at the start the scroll returns to 0.
    const struct
    {
        const char* text;
        int padding;
        const char* scroll; // with the cursor at the end, then at the start
    } rows[] = {
        {"AB", 0, "0 0"},
        {"ABCDEFGHIJ", 0, "40 0"},
        {"ABCDEFGHIJ", 4, "52 0"},
    };
    for (const auto& row : rows)
    {
        int padding = row.padding;
        void* arguments[] = {CreateMonoString(row.text), &padding};
        EXPECT_EQ(Text(CallStatic("GUIControlCalls", "ScrollFor", arguments)), row.scroll) << row.text;
    }
}

TEST_F(GUIEditorMeasuring, TheMousePlacesTheCursorAndExtendsBySnapping)
{
    // Positions follow from the 8-pixel glyphs: x = 17 is nearest to the boundary at 16, which is
    // index 2. A selection from 1 to 5 covers pixels 8 to 40, so 25 is inside and 41 is not. With
    // shift one end stays at 5 and the other goes to 2, and by words both ends snap outwards to 0
    // and 8.
    const struct
    {
        const char* text;
        int cursor, anchor;
        const char* op;
        float x;
        const char* expected; // cursor anchor, or the answer
    } rows[] = {
        {"ABCDEF", 0, 0, "place", 17, "2 2"},    {"ABCDEF", 5, 5, "shiftplace", 17, "5 2"},
        {"AB CDEFG", 1, 1, "words", 45, "8 0"},  {"ABCDEF", 1, 5, "inside", 25, "True"},
        {"ABCDEF", 1, 5, "inside", 41, "False"},
    };
    for (const auto& row : rows)
    {
        int cursor = row.cursor, anchor = row.anchor;
        float x = row.x;
        void* arguments[] = {CreateMonoString(row.text), &cursor, &anchor, CreateMonoString(row.op), &x};
        EXPECT_EQ(Text(CallStatic("GUIControlCalls", "Mouse", arguments)), row.expected)
            << row.op << " " << row.x;
    }
}
} // namespace

#include "Runtime/Misc/ScreenManager.h"
#include "Runtime/Mono/MonoObjectBinding.h"
#include "Tests/Runtime/GUI/GUIDrawingFixture.h"

namespace
{
// The menu of MenuPanel drawn on a software ES 1.1 context of 96 x 64: a
// title, a button, a picture fitted into its rectangle, a slider at 30 and a
// toggle; then again with the button held down.
class GUIMenuDrawing : public GUIControls
{
protected:
    void SetUp() override
    {
        GUIControls::SetUp();
        // The steps after it use the scene's context and font, so SetUp stops here if there is
        // none.
        ASSERT_TRUE(scene.SetUp()) << "a headless ES 1.1 context is needed for these tests";
        RebuildClassIDTables();
        ScreenManager& screen = GetScreenManager();
        // Read as long and short side, the same order in which SetScreenSize takes them back in
        // TearDown whatever the orientation was.
        m_SavedScreen[0] = screen.GetLongSide();
        m_SavedScreen[1] = screen.GetShortSide();
        m_SavedScreen[2] = screen.GetOrientation();
        screen.SetScreenSize(GUIDrawingScene::kWidth, GUIDrawingScene::kHeight);
        screen.SetOrientation(kLandscapeLeft);
        const ColorRGBA32 dark(40, 40, 120, 255), light(230, 210, 80, 255);
        // Twice as wide as high and with two differently coloured halves, so that a wrong fit or a
        // mirrored image shows in the picture.
        Texture2D* picture = GUIDrawingScene::MakeImage(
            16, 8,
            [](int x, int) { return x < 8 ? ColorRGBA32(200, 40, 40, 255) : ColorRGBA32(40, 180, 60, 255); });
        // The order is that of the managed method's parameters: dark, light, picture, font.
        void* arguments[] = {
            ObjectToMonoObject(GUIDrawingScene::MakeImage(4, 4, [dark](int, int) { return dark; })),
            ObjectToMonoObject(GUIDrawingScene::MakeImage(4, 4, [light](int, int) { return light; })),
            ObjectToMonoObject(picture), ObjectToMonoObject(scene.font)};
        // The textures are handed over statically and before the panel exists, so its first pass
        // already finds them.
        CallStatic("MenuPanel", "UseTextures", arguments);
        MakeBehaviour(MakeScript("MenuPanel"), kAwakenFromScriptOrClone);
    }

    void TearDown() override
    {
        GetScreenManager().SetScreenSize(m_SavedScreen[0], m_SavedScreen[1]);
        GetScreenManager().SetOrientation(m_SavedScreen[2]);
        // The scene goes before the base, in the reverse order of SetUp.
        scene.TearDown();
        GUIControls::TearDown();
    }

    void Send(int type, float x, float y)
    {
        InputEvent event;
        event.type = type;
        event.mousePosition = Vector2f(x, y);
        // Repaints pass false here, in contrast to Step, which passes true for all events.
        dispatcher->DispatchEvent(event, type != InputEvent::kRepaint);
        // The log is not looked at in these tests and is emptied so that it does not pile up.
        TakeGUI();
    }

    GUIDrawingScene scene;
    int m_SavedScreen[3] = {};
};

TEST_F(GUIMenuDrawing, TheMenuIsDrawnAndATouchOnItsButtonShowsItHeld)
{
    Send(kRepaint, 0, 0);
    // MatchGolden answers with an empty string on a match and otherwise with the text to report.
    std::string failure = MatchGolden("Runtime/GUI/Goldens/MenuScreen.png", scene.ReadScreen(), 2);
    EXPECT_TRUE(failure.empty()) << failure;

    const float grey[4] = {0.25f, 0.25f, 0.25f, 1.0f};
    // Wipes the first picture, so that something the second repaint fails to draw cannot be
    // covered by what was there before.
    scene.device->Clear(kGfxClearColor | kGfxClearDepth, grey, 1.0f, 0);
    // The button is left pressed through the next repaint; the release comes after the picture has
    // been compared.
    Send(kDown, 20, 20);
    Send(kRepaint, 20, 20);
    failure = MatchGolden("Runtime/GUI/Goldens/MenuButtonHeld.png", scene.ReadScreen(), 2);
    EXPECT_TRUE(failure.empty()) << failure;
    Send(kUp, 20, 20);
    // The release inside the button counted as one click, while the slider kept its 30 and the
    // toggle stayed off.
    EXPECT_EQ(Text(CallStatic("MenuPanel", "State")), "1 30 False");
}
} // namespace
