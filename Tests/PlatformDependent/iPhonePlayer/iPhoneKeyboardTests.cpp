#include "PlatformDependent/iPhonePlayer/KeyboardOverlay.h"
#include "PlatformDependent/iPhonePlayer/iPhoneKeyboard.h"
#include "Tests/TestSupport/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace
{
const ViewRect kKeyboardFrame = {0, 264, 320, 216};

// Records what the keyboard asks of the window system; answers "did show"
// at once unless told to wait.
class RecordingHost : public KeyboardHost
{
public:
    void BeginTextInput(const KeyboardInputView& input) override
    {
        calls.push_back(input.multiline ? "begin multi-line" : "begin one-line");
        lastInput = input;
        if (answerAtOnce)
            OnScreenKeyboardDidShow(&kKeyboardFrame);
    }
    void EndTextInput() override { calls.push_back("end"); }
    void LayoutChanged(const KeyboardInputView&, const KeyboardToolbar&) override
    {
        calls.push_back("layout");
    }

    bool answerAtOnce = true;
    std::vector<std::string> calls;
    KeyboardInputView lastInput;
};

class KeyboardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetOnScreenKeyboardForTests();
        SetKeyboardHost(&host);
    }
    void TearDown() override
    {
        for (KeyboardRecord* r : records)
            DestroyKeyboardRecord(r);
        ResetOnScreenKeyboardForTests();
    }
    KeyboardRecord* Open(const std::string& text, bool multiline = false, int type = 0)
    {
        records.push_back(CreateKeyboardRecord(text, "name", type, true, multiline, false, false));
        return records.back();
    }

    RecordingHost host;
    std::vector<KeyboardRecord*> records;
};

// One step of a keyboard session and the state it leaves.
struct Step
{
    const char* action;
    std::function<void()> run;
    const char* text; // get_text of the session's record
    bool active, done, visible;
};

struct Session
{
    const char* what;
    bool multiline;
    std::vector<Step> steps;
};

TEST_F(KeyboardTest, SessionsGoThroughOpenTypingDoneAndDismissed)
{
    auto type = [](const char* s) { return [s] { OnScreenKeyboardInsertText(s); }; };
    auto back = [] { OnScreenKeyboardDeleteBackward(); };
    auto ret = [] { OnScreenKeyboardReturnKey(); };
    auto doneButton = [] { OnScreenKeyboardDoneButton(); };
    auto dismiss = [] { OnScreenKeyboardWillHide(); };
    auto levelLoad = [] { HideOnScreenKeyboard(); };
    auto nothing = [] {};
    // A press at the centre of one of the drawn views.
    auto press = [](ViewRect KeyboardOverlayLayout::*button)
    {
        return [button]
        {
            const ViewRect r = GetKeyboardOverlayLayout().*button;
            EXPECT_TRUE(KeyboardOverlayPress(r.x + r.width / 2, r.y + r.height / 2));
        };
    };

    const Session sessions[] = {
        {"one-line, typed, Done button",
         false,
         {{"open", nothing, "abc", true, false, true},
          {"type", type("de"), "abcde", true, false, true},
          {"backspace", back, "abcd", true, false, true},
          {"Done", doneButton, "abcd", false, true, false},
          {"typing after Done is ignored", type("x"), "abcd", false, true, false}}},
        {"one-line, return key finishes",
         false,
         {{"open", nothing, "abc", true, false, true}, {"return", ret, "abc", false, true, false}}},
        {"one-line keeps one line",
         false,
         {{"open", nothing, "abc", true, false, true},
          {"type with line feed", type("d\ne"), "abcde", true, false, true}}},
        {"multi-line, return is a new line",
         true,
         {{"open", nothing, "abc", true, false, true},
          {"return", ret, "abc\n", true, false, true},
          {"type", type("x"), "abc\nx", true, false, true},
          {"Done", doneButton, "abc\nx", false, true, false}}},
        {"dismissed by the window system without Done",
         false,
         {{"open", nothing, "abc", true, false, true},
          {"type", type("d"), "abcd", true, false, true},
          {"dismiss", dismiss, "abcd", false, false, false},
          {"typing while dismissed is ignored", type("x"), "abcd", false, false, false}}},
        {"one-line, the drawn Done button finishes",
         false,
         {{"open", nothing, "abc", true, false, true},
          {"type", type("d"), "abcd", true, false, true},
          {"press Done", press(&KeyboardOverlayLayout::doneButton), "abcd", false, true, false}}},
        {"multi-line, the drawn Cancel button puts it away without Done",
         true,
         {{"open", nothing, "abc", true, false, true},
          {"type", type("d"), "abcd", true, false, true},
          {"press Cancel", press(&KeyboardOverlayLayout::cancelButton), "abcd", false, false, false},
          {"typing after Cancel is ignored", type("x"), "abcd", false, false, false}}},
        {"a level load hides and finishes it",
         true,
         {{"open", nothing, "abc", true, false, true}, {"level load", levelLoad, "abc", false, true, false}}},
        {"emptied field reads empty",
         false,
         {{"open", nothing, "abc", true, false, true},
          {"backspace x3",
           []
           {
               for (int i = 0; i < 3; ++i)
                   OnScreenKeyboardDeleteBackward();
           },
           "", true, false, true},
          {"backspace on empty", back, "", true, false, true},
          {"Done", doneButton, "", false, true, false}}},
        {"multi-byte characters are deleted whole",
         false,
         {{"open", nothing, "abc", true, false, true},
          {"type", type("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), "abc\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
           true, false, true},
          {"backspace", back, "abc\xC3\xA9\xE2\x82\xAC", true, false, true},
          {"backspace", back, "abc\xC3\xA9", true, false, true},
          {"backspace", back, "abc", true, false, true}}},
    };

    for (const Session& s : sessions)
    {
        ResetOnScreenKeyboardForTests();
        SetKeyboardHost(&host);
        KeyboardRecord* record = Open("abc", s.multiline);
        for (const Step& step : s.steps)
        {
            step.run();
            SCOPED_TRACE(::testing::Message() << s.what << ": after " << step.action);
            EXPECT_EQ(GetKeyboardRecordText(record), step.text);
            ASSERT_NE(GetKeyboardDelegate(), nullptr);
            EXPECT_EQ(GetKeyboardDelegate()->active, step.active);
            EXPECT_EQ(GetKeyboardRecordDone(record), step.done);
            EXPECT_EQ(GetKeyboardDelegate()->visible, step.visible);
        }
    }
}

TEST_F(KeyboardTest, SecondOpenFinishesTheFirst)
{
    KeyboardRecord* first = Open("one");
    OnScreenKeyboardInsertText("!");
    KeyboardRecord* second = Open("two", true);
    EXPECT_EQ(GetKeyboardRecordText(second), "two");
    EXPECT_TRUE(GetKeyboardDelegate()->active);
    EXPECT_FALSE(GetKeyboardRecordDone(second)) << "the new keyboard is open";
    EXPECT_FALSE(GetKeyboardRecordDone(first)) << "done is the one delegate's flag";
    std::vector<std::string> expected = {"begin one-line", "layout", "end", "begin multi-line", "layout"};
    EXPECT_EQ(host.calls, expected);
    EXPECT_FALSE(GetKeyboardDelegate()->textField.firstResponder);
    EXPECT_TRUE(GetKeyboardDelegate()->textView.firstResponder);
}

TEST_F(KeyboardTest, ActiveBeforeTheKeyboardShowsVisibleAfter)
{
    host.answerAtOnce = false;
    KeyboardRecord* record = Open("abc");
    EXPECT_TRUE(IsOnScreenKeyboardActive()) << "a waiting coroutine goes on in the next frame";
    EXPECT_FALSE(GetKeyboardDelegate()->visible);
    EXPECT_TRUE(GetKeyboardViewController().hidden);
    OnScreenKeyboardDidShow(nullptr); // no frame: nothing happens
    EXPECT_FALSE(GetKeyboardDelegate()->visible);
    OnScreenKeyboardDidShow(&kKeyboardFrame);
    EXPECT_TRUE(GetKeyboardDelegate()->visible);
    EXPECT_FALSE(GetKeyboardViewController().hidden);
    EXPECT_EQ(GetKeyboardRecordText(record), "abc");
}

TEST_F(KeyboardTest, WithoutAHostOnlyTheTextIsKept)
{
    SetKeyboardHost(nullptr);
    KeyboardRecord* record = Open("abc");
    EXPECT_EQ(GetKeyboardRecordText(record), "abc");
    EXPECT_FALSE(IsOnScreenKeyboardActive());
    EXPECT_FALSE(GetKeyboardRecordDone(record));
    OnScreenKeyboardInsertText("x"); // nowhere to type
    OnScreenKeyboardDoneButton();
    EXPECT_EQ(GetKeyboardRecordText(record), "abc");
    HideOnScreenKeyboard();
    EXPECT_TRUE(GetKeyboardRecordDone(record));
}

TEST_F(KeyboardTest, DestroyedOrMissingRecordsGiveDefaults)
{
    KeyboardRecord* record = Open("abc");
    OnScreenKeyboardDoneButton();
    EXPECT_TRUE(GetKeyboardRecordDone(record));
    EXPECT_EQ(GetKeyboardRecordText(nullptr), "");
    EXPECT_FALSE(GetKeyboardRecordDone(nullptr));
    DestroyKeyboardRecord(nullptr);
    EXPECT_EQ(host.calls.back(), "end") << "destroying a record leaves the native keyboard alone";

    ResetOnScreenKeyboardForTests();
    KeyboardRecord lonely;
    EXPECT_EQ(GetOnScreenKeyboardText(lonely), "") << "no delegate yet";
    EXPECT_FALSE(GetOnScreenKeyboardDone());
    HideOnScreenKeyboard(); // nothing to hide
    EXPECT_EQ(GetKeyboardDelegate(), nullptr);
}

TEST_F(KeyboardTest, InvalidTypedTextIsRefused)
{
    KeyboardRecord* record = Open("abc");
    ConsoleCapture capture;
    for (const char* bad : {"\xFF", "\xC3", "\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "a\x80"})
        OnScreenKeyboardInsertText(bad);
    EXPECT_EQ(GetKeyboardRecordText(record), "abc");
    EXPECT_TRUE(capture.Contains("Typed text is not valid UTF-8; it was dropped."));
}

TEST_F(KeyboardTest, LayoutPutsTheToolbarOnTheKeyboard)
{
    Open("abc");
    const KeyboardDelegate& d = *GetKeyboardDelegate();
    EXPECT_EQ(d.toolbar, &d.fieldToolbar);
    EXPECT_EQ(d.fieldToolbar.frame, (ViewRect{0, 216, 320, 48}));
    EXPECT_EQ(d.textField.frame, (ViewRect{0, 0, 234, 30}))
        << "origin and height kept, Done button beside it";
    EXPECT_FALSE(d.fieldToolbar.hidden);
    EXPECT_TRUE(d.textView.hidden);

    Open("abc", true);
    EXPECT_EQ(d.toolbar, &d.viewToolbar);
    EXPECT_EQ(d.viewToolbar.frame, (ViewRect{0, 216, 320, 48}));
    EXPECT_EQ(d.textView.frame, (ViewRect{0, 116, 320, 100}));
    EXPECT_FALSE(d.textView.hidden);
    EXPECT_TRUE(d.textView.inControllerView);
    EXPECT_TRUE(d.fieldToolbar.hidden) << "the first keyboard was hidden";
    EXPECT_FALSE(d.fieldToolbar.inControllerView);

    OnScreenKeyboardDoneButton();
    EXPECT_TRUE(d.textView.hidden);
    EXPECT_FALSE(d.textView.inControllerView);
    EXPECT_FALSE(d.viewToolbar.inControllerView);
    EXPECT_TRUE(GetKeyboardViewController().hidden);
}

TEST_F(KeyboardTest, DrawnViewsSitOnTheKeyboardAndShowWhatWasTyped)
{
    EXPECT_FALSE(GetKeyboardOverlayLayout().shown) << "nothing before the first open";
    records.push_back(CreateKeyboardRecord("", "your name", 0, true, false, false, false));
    KeyboardOverlayLayout layout = GetKeyboardOverlayLayout();
    ASSERT_TRUE(layout.shown);
    EXPECT_EQ(layout.toolbar, (ViewRect{0, 264 - 48, 320, 48})) << "directly above the keyboard";
    // Cancel, the field and Done side by side inside the toolbar.
    EXPECT_LT(layout.cancelButton.x + layout.cancelButton.width, layout.input.x);
    EXPECT_LT(layout.input.x + layout.input.width, layout.doneButton.x);
    EXPECT_LE(layout.doneButton.x + layout.doneButton.width, 320.0f);
    for (const ViewRect& r : {layout.cancelButton, layout.input, layout.doneButton})
        EXPECT_TRUE(r.y >= layout.toolbar.y && r.y + r.height <= layout.toolbar.y + layout.toolbar.height);
    EXPECT_EQ(layout.text, "your name");
    EXPECT_TRUE(layout.placeholder) << "the placeholder while the field is empty";
    OnScreenKeyboardInsertText("Ann");
    layout = GetKeyboardOverlayLayout();
    EXPECT_EQ(layout.text, "Ann");
    EXPECT_FALSE(layout.placeholder);

    // A press on the toolbar away from the buttons is the keyboard's; one
    // on the game is not.
    EXPECT_TRUE(KeyboardOverlayPress(layout.input.x + 2, layout.input.y + 2));
    EXPECT_FALSE(KeyboardOverlayPress(100, 20));
    EXPECT_EQ(GetKeyboardRecordText(records.back()), "Ann");
    EXPECT_FALSE(GetKeyboardRecordDone(records.back()));

    // Secure text shows one bullet a character; multi-line input shows its
    // view above the toolbar.
    records.push_back(CreateKeyboardRecord("p\xC3\xA4ss", "", 0, true, false, true, false));
    EXPECT_EQ(GetKeyboardOverlayLayout().text, "****");
    records.push_back(CreateKeyboardRecord("two\nlines", "", 0, true, true, false, false));
    layout = GetKeyboardOverlayLayout();
    EXPECT_TRUE(layout.multiline);
    EXPECT_EQ(layout.input, (ViewRect{0, 264 - 48 - 100, 320, 100}));
    EXPECT_EQ(layout.text, "two\nlines");

    OnScreenKeyboardDoneButton();
    EXPECT_FALSE(GetKeyboardOverlayLayout().shown) << "nothing once it is done";
    EXPECT_FALSE(KeyboardOverlayPress(layout.doneButton.x + 1, layout.doneButton.y + 1));
}

TEST_F(KeyboardTest, SettingsReachTheInput)
{
    struct
    {
        int type;
        bool autocorrection, multiline, secure, alert;
        int expectedType, expectedAutocorrection, expectedAppearance;
        bool warns;
    } cases[] = {
        {0, true, false, false, false, 0, 0, 0, false}, {7, false, false, true, true, 7, 1, 1, false},
        {4, false, true, false, true, 4, 1, 1, false},  {8, true, false, false, false, 0, 0, 0, true},
        {-1, true, true, false, false, 0, 0, 0, true},
    };
    for (auto& c : cases)
    {
        host.calls.clear();
        ConsoleCapture capture;
        records.push_back(
            CreateKeyboardRecord("t", "place", c.type, c.autocorrection, c.multiline, c.secure, c.alert));
        SCOPED_TRACE(::testing::Message() << "type " << c.type);
        const KeyboardInputView& in = host.lastInput;
        EXPECT_EQ(in.multiline, c.multiline);
        EXPECT_EQ(in.text, "t");
        EXPECT_EQ(in.placeholder, c.multiline ? "" : "place");
        EXPECT_EQ(in.keyboardType, c.expectedType);
        EXPECT_EQ(in.autocorrectionType, c.expectedAutocorrection);
        EXPECT_EQ(in.keyboardAppearance, c.expectedAppearance);
        EXPECT_EQ(in.secure, c.secure);
        EXPECT_EQ(capture.Contains("is not supported; the default keyboard is used."), c.warns);
    }
}

TEST_F(KeyboardTest, AutorotationFlags)
{
    CreateKeyboardViewController();
    const KeyboardViewController& controller = GetKeyboardViewController();
    EXPECT_TRUE(controller.created);
    EXPECT_TRUE(controller.hidden);
    EXPECT_TRUE(controller.inMainView);
    for (int o = 0; o <= 5; ++o)
        EXPECT_TRUE(controller.ShouldAutorotateToInterfaceOrientation(o)) << o;

    SetKeyboardAutorotation(2, false);
    struct
    {
        int orientation;
        bool answer;
    } cases[] = {{1, true}, {2, false}, {3, true}, {4, true}, {0, true}, {5, true}, {-3, true}};
    for (auto& c : cases)
        EXPECT_EQ(controller.ShouldAutorotateToInterfaceOrientation(c.orientation), c.answer)
            << c.orientation;

    for (int o = 1; o <= 4; ++o)
        SetKeyboardAutorotation(o, false);
    SetKeyboardAutorotation(0, false); // not a flag a script can set
    SetKeyboardAutorotation(9, false);
    for (int o = 1; o <= 4; ++o)
        EXPECT_FALSE(controller.ShouldAutorotateToInterfaceOrientation(o)) << o;
    EXPECT_TRUE(controller.ShouldAutorotateToInterfaceOrientation(0));

    ResetOnScreenKeyboardForTests();
    CreateKeyboardViewController();
    EXPECT_FALSE(GetKeyboardViewController().inMainView) << "no main view to add it to";
}

TEST(FixedFrameKeyboardHost, ShowsTheKeyboardAtOnce)
{
    ResetOnScreenKeyboardForTests();
    FixedFrameKeyboardHost host({0, 400, 480, 240});
    SetKeyboardHost(&host);
    std::unique_ptr<KeyboardRecord> record(CreateKeyboardRecord("x", "", 0, true, false, false, false));
    ASSERT_NE(GetKeyboardDelegate(), nullptr);
    EXPECT_TRUE(GetKeyboardDelegate()->visible);
    EXPECT_EQ(GetKeyboardDelegate()->fieldToolbar.frame, (ViewRect{0, 352, 480, 48}));
    ResetOnScreenKeyboardForTests();
}
} // namespace

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/BaseClasses/TextAsset.h"
#include "Runtime/GameCode/DelayedCallManager.h"
#include "Runtime/Input/TimeManager.h"

namespace
{
double gClock = 0.0;
double FakeClock()
{
    return gClock;
}

// A coroutine as the wait sees it: resumed and released at most once each.
struct FakeCoroutine
{
    std::vector<int> resumedInFrame;
    int released = 0;
};

int gFrame = 0;

void Resume(Object*, void* coroutine)
{
    static_cast<FakeCoroutine*>(coroutine)->resumedInFrame.push_back(gFrame);
}

void Release(void* coroutine)
{
    ++static_cast<FakeCoroutine*>(coroutine)->released;
}

class KeyboardWaitTest : public KeyboardTest
{
protected:
    void SetUp() override
    {
        KeyboardTest::SetUp();
        TimeManager::SetClock(&FakeClock);
        RegisterAllClasses();
        Object::InitializeAllClasses();
        ManagerTable::InitializeClassIDs();
        time = CreateObjectFromCode<TimeManager>();
        calls = CreateObjectFromCode<DelayedCallManager>();
        SetManagerPtrInTable(kManagerTimeManager, time);
        SetManagerPtrInTable(kManagerDelayedCallManager, calls);
        behaviour = CreateObjectFromCode<TextAsset>();
    }
    void TearDown() override
    {
        if (behaviour != nullptr)
            DeleteObject(behaviour);
        DeleteObject(calls);
        DeleteObject(time);
        TimeManager::SetClock(nullptr);
        KeyboardTest::TearDown();
    }
    // The parts of a frame the wait takes part in: time, then the pass after the updates.
    void Frame()
    {
        ++gFrame;
        gClock += 0.02;
        time->Update();
        calls->Update(kRunDynamicFrameRate);
    }

    TimeManager* time = nullptr;
    DelayedCallManager* calls = nullptr;
    Object* behaviour = nullptr;
};

TEST_F(KeyboardWaitTest, JustOpenedKeyboardResumesInTheNextFrame)
{
    Frame();
    KeyboardRecord* record = Open("abc");
    FakeCoroutine coroutine;
    ASSERT_TRUE(WaitForAsyncRequest(record, &Resume, behaviour, &coroutine, &Release));
    calls->Update(kRunDynamicFrameRate); // the same frame's pass: not yet
    EXPECT_TRUE(coroutine.resumedInFrame.empty());
    Frame();
    EXPECT_EQ(coroutine.resumedInFrame, std::vector<int>{gFrame});
    EXPECT_EQ(coroutine.released, 1);
    EXPECT_EQ(calls->GetCallCount(), 0u);
    Frame();
    EXPECT_EQ(coroutine.resumedInFrame.size(), 1u);
}

TEST_F(KeyboardWaitTest, WaitsWhileTheKeyboardIsNotUp)
{
    SetKeyboardHost(nullptr); // no window: the keyboard never comes up
    KeyboardRecord* record = Open("abc");
    FakeCoroutine coroutine;
    ASSERT_TRUE(WaitForAsyncRequest(record, &Resume, behaviour, &coroutine, &Release));
    for (int i = 0; i < 3; ++i)
        Frame();
    EXPECT_TRUE(coroutine.resumedInFrame.empty());
    EXPECT_EQ(calls->GetCallCount(), 1u);

    SetKeyboardHost(&host);
    Open("abc");
    Frame();
    EXPECT_EQ(coroutine.resumedInFrame.size(), 1u);
    EXPECT_EQ(coroutine.released, 1);
}

TEST_F(KeyboardWaitTest, AFinishedKeyboardResumesTheCoroutine)
{
    KeyboardRecord* record = Open("abc");
    OnScreenKeyboardReturnKey();
    ASSERT_TRUE(GetKeyboardRecordDone(record));
    ASSERT_FALSE(IsOnScreenKeyboardActive());
    FakeCoroutine coroutine;
    ASSERT_TRUE(WaitForAsyncRequest(record, &Resume, behaviour, &coroutine, &Release));
    Frame();
    EXPECT_EQ(coroutine.resumedInFrame, std::vector<int>{gFrame}) << "not parked for ever";
    EXPECT_EQ(coroutine.released, 1);
    EXPECT_EQ(calls->GetCallCount(), 0u);
}

TEST_F(KeyboardWaitTest, ADestroyedBehaviourDropsTheWait)
{
    SetKeyboardHost(nullptr);
    KeyboardRecord* record = Open("abc");
    FakeCoroutine coroutine;
    ASSERT_TRUE(WaitForAsyncRequest(record, &Resume, behaviour, &coroutine, &Release));
    DeleteObject(behaviour);
    behaviour = nullptr;
    Frame();
    EXPECT_TRUE(coroutine.resumedInFrame.empty());
    EXPECT_EQ(coroutine.released, 1);
    EXPECT_EQ(calls->GetCallCount(), 0u);
}

TEST_F(KeyboardWaitTest, NothingIsParkedWithoutARecordOrCalls)
{
    FakeCoroutine coroutine;
    ConsoleCapture capture;
    EXPECT_FALSE(WaitForAsyncRequest(nullptr, &Resume, behaviour, &coroutine, &Release));
    SetManagerPtrInTable(kManagerDelayedCallManager, nullptr);
    KeyboardRecord* record = Open("abc");
    EXPECT_FALSE(WaitForAsyncRequest(record, &Resume, behaviour, &coroutine, &Release));
    EXPECT_TRUE(capture.Contains("A coroutine cannot wait for this keyboard."));
    EXPECT_EQ(coroutine.released, 0);
}
} // namespace
