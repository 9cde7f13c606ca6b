// Scripts read touches and the accelerometer, and open the on-screen
// keyboard, through their internal calls.

#include "PlatformDependent/iPhonePlayer/PlayerPlatformServices.h"
#include "PlatformDependent/iPhonePlayer/iPhoneInput.h"
#include "PlatformDependent/iPhonePlayer/iPhoneKeyboard.h"
#include "Runtime/Export/iPhoneKeyboardBindings.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Mono/MonoMethodCall.h"
#include "Runtime/Utilities/ServiceSlot.h"
#include "Tests/Runtime/Mono/ScriptBehaviourFixture.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/ScriptingTestFixture.h"

namespace
{
// Feeds touches, accelerometer samples and key presses into the native input layer and checks what
// script methods report back as text. Touches go through ProcessTouches and then
// UpdateTouchesForNewFrame before a script reads them. Input and keyboard state is global, so the
// fixtures reset it around the tests. The coroutine tests add a fake clock and a time manager, and
// step frames by hand to see when a script that yielded a keyboard resumes.
class FixedScreen : public TouchInputEnvironment
{
public:
    int GetScreenWidth() const override { return 320; }
    // Scripts see y measured from the other edge: a platform y of 20 reads as 480 - 20 = 460.
    int GetScreenHeight() const override { return 480; }
    int GetScreenOrientation() const override { return 1; }
    InputManager* GetInputManager() const override { return nullptr; }
};

class InputCalls : public ScriptingTest
{
protected:
    // The engine code under test reaches the real platform layer.
    ScopedService<PlatformServices> m_Platform{&GetPlayerPlatformServices()};

    // State left by an earlier test is cleared first; the environment is in place before InputInit
    // runs.
    void SetUp() override
    {
        ScriptingTest::SetUp();
        ResetTouchInputForTests();
        SetTouchInputEnvironment(&screen);
        InputInit();
        ResetOnScreenKeyboardForTests();
    }
    void TearDown() override
    {
        ResetTouchInputForTests();
        ResetOnScreenKeyboardForTests();
    }
    // Runs a static method of the script class and returns its result as text. Each entry of args
    // is a pointer to the value for value types and the object itself for strings.
    std::string Call(const char* method, void** args = nullptr)
    {
        return Text(CallStaticMonoMethodNoOut(TestMethod("InputCalls", method), args));
    }
    // Reads the script's static field anew on each call, so a test works on the same managed
    // object the script holds.
    MonoObject* Keyboard()
    {
        MonoClass* klass = TestClass("InputCalls");
        MonoObject* keyboard = nullptr;
        mono_field_static_get_value(mono_class_vtable(mono_domain_get(), klass),
                                    mono_class_get_field_from_name(klass, "keyboard"), &keyboard);
        return keyboard;
    }

    FixedScreen screen;
};

// x and y are the current location and px and py the previous one, in platform coordinates. A
// touch that has just begun passes the same point twice, which gives a zero delta.
PlatformTouch MakeTouch(uintptr_t id, int phase, float x, float y, float px, float py, int taps, double time)
{
    PlatformTouch t;
    t.identity = id;
    t.phase = phase;
    t.location = Vector2f(x, y);
    t.previousLocation = Vector2f(px, py);
    t.tapCount = taps;
    t.timestamp = time;
    return t;
}

TEST_F(InputCalls, ScriptsSeeTheFramesTouches)
{
    EXPECT_EQ(Call("Touches"), "0");
    PlatformTouch began[] = {MakeTouch(7, kTouchBegan, 10, 20, 10, 20, 1, 1.0),
                             MakeTouch(9, kTouchBegan, 100, 200, 100, 200, 2, 1.0)};
    // The first array holds the touches that changed, the second the whole set; for new touches
    // the two are the same.
    ProcessTouches(began, 2, began, 2);
    UpdateTouchesForNewFrame();
    EXPECT_EQ(Call("Touches"), "2|0 Began 10,460 0,0 0 1|1 Began 100,280 0,0 0 2");

    // Touch 9 goes from (100, 200) to (104, 197): y reads 480 - 197 = 283, the delta is 4,3
    // because the y axis is flipped, and the time delta is 1.5 - 1.0 = 0.5.
    PlatformTouch moved[] = {MakeTouch(9, kTouchMoved, 104, 197, 100, 200, 2, 1.5)};
    // Touch 7 is in the full set but not among the changed ones, so it turns from Began to
    // Stationary and keeps its index 0.
    PlatformTouch all[] = {began[0], moved[0]};
    ProcessTouches(moved, 1, all, 2);
    UpdateTouchesForNewFrame();
    EXPECT_EQ(Call("Touches"), "2|0 Stationary 10,460 0,0 0 1|1 Moved 104,283 4,3 0.5 2");
}

TEST_F(InputCalls, GetTouchOutsideTheFramesTouchesRaises)
{
    PlatformTouch began[] = {MakeTouch(7, kTouchBegan, 10, 20, 10, 20, 1, 1.0)};
    ProcessTouches(began, 1, began, 1);
    UpdateTouchesForNewFrame();
    // With one touch in the frame, index 0 is the sole valid one; 1 is the first past the end and
    // -1 lies below the range.
    struct
    {
        int index;
        const char* answer;
    } cases[] = {
        {0, "none"}, {1, "Index out of bounds."}, {-1, "Index out of bounds."}, {16, "Index out of bounds."}};
    for (auto& c : cases)
    {
        int index = c.index;
        void* args[] = {&index};
        EXPECT_EQ(Call("TouchAt", args), c.answer) << c.index;
    }
}

TEST_F(InputCalls, ScriptsSeeTheLastAccelerometerSample)
{
    EXPECT_EQ(Call("Acceleration"), "0,0,0");
    OnAccelerometerSample(Vector3f(0.25f, -0.5f, -1.0f), 2.0);
    // The later sample replaces the earlier one without averaging. The values are exact in binary,
    // so the text can be compared literally.
    OnAccelerometerSample(Vector3f(0.125f, -0.5f, -0.75f), 2.01);
    EXPECT_EQ(Call("Acceleration"), "0.125,-0.5,-0.75");
}

class KeyboardCalls : public InputCalls
{
protected:
    // The host is installed after the base class has reset the keyboard, so that reset cannot
    // affect it.
    void SetUp() override
    {
        InputCalls::SetUp();
        SetKeyboardHost(&host);
    }
    // The frame covers the bottom of the 320 by 480 screen: 264 + 216 = 480.
    FixedFrameKeyboardHost host{ViewRect{0, 264, 320, 216}};
};

TEST_F(KeyboardCalls, OpenTypeAndFinish)
{
    MonoString* text = CreateMonoString("abc");
    MonoString* placeholder = CreateMonoString("Your name");
    int type = 7;
    bool multiline = false, secure = true, alert = true;
    // The order must match the script method's parameters. Strings go in as objects, the number
    // and the flags by address.
    void* args[] = {text, &type, &multiline, &secure, &alert, placeholder};
    CallStaticMonoMethodNoOut(TestMethod("InputCalls", "OpenKeyboard"), args);

    KeyboardRecord* record = GetKeyboardRecordOfMonoObject(Keyboard());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->keyboardType, 7);
    EXPECT_EQ(record->placeholder, "Your name");
    // No argument carries this value; the short form in the next test yields true instead.
    EXPECT_FALSE(record->autocorrection);
    EXPECT_FALSE(record->multiline);
    EXPECT_TRUE(record->secure);
    EXPECT_TRUE(record->alert);
    EXPECT_EQ(GetKeyboardDelegate()->textField.keyboardAppearance, 1);
    EXPECT_EQ(Call("KeyboardState"), "abc|False");

    // The last two bytes are one character in UTF-8, which has to survive the conversion to a
    // managed string and back.
    OnScreenKeyboardInsertText("d\xC3\xA9");
    EXPECT_EQ(Call("KeyboardState"), "abcd\xC3\xA9|False");
    // With multiline off, Return finishes the keyboard and leaves no line break in the text.
    OnScreenKeyboardReturnKey();
    EXPECT_EQ(Call("KeyboardState"), "abcd\xC3\xA9|True");
}

TEST_F(KeyboardCalls, ShortFormAndDestroyedKeyboard)
{
    void* args[] = {CreateMonoString("x")};
    CallStaticMonoMethodNoOut(TestMethod("InputCalls", "OpenShortForm"), args);
    KeyboardRecord* record = GetKeyboardRecordOfMonoObject(Keyboard());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->placeholder, "");
    EXPECT_TRUE(record->autocorrection);
    EXPECT_FALSE(record->alert);
    OnScreenKeyboardDoneButton();
    EXPECT_EQ(Call("KeyboardState"), "x|True");

    // Destroying drops the native record while the managed object lives on in the script's static
    // field, so it can still be passed to the calls below.
    iPhoneKeyboard_Destroy(Keyboard());
    EXPECT_EQ(GetKeyboardRecordOfMonoObject(Keyboard()), nullptr);
    EXPECT_EQ(Call("KeyboardState"), "|False") << "a keyboard without its record reads empty and not done";
    iPhoneKeyboard_Destroy(Keyboard()); // twice is harmless
    EXPECT_EQ(GetKeyboardRecordOfMonoObject(nullptr), nullptr);
}

TEST_F(KeyboardCalls, AutorotationSetters)
{
    Call("NoAutorotation");
    const KeyboardViewController& controller = GetKeyboardViewController();
    EXPECT_FALSE(controller.ShouldAutorotateToInterfaceOrientation(1));
    EXPECT_FALSE(controller.ShouldAutorotateToInterfaceOrientation(2));
    EXPECT_FALSE(controller.ShouldAutorotateToInterfaceOrientation(3));
    // The answers differ by orientation: 1 to 3 are refused after the script call, while 4 is
    // still accepted.
    EXPECT_TRUE(controller.ShouldAutorotateToInterfaceOrientation(4));
}

// A script coroutine that yields the keyboard it opened.
double gInputClock = 0.0;
// A plain function carries no state of its own, so the time it returns lives in a global that
// Frame advances.
double FakeInputClock()
{
    return gInputClock;
}

class KeyboardCoroutine : public ScriptBehaviourTest
{
protected:
    // The clock is set before the time manager is created, so the manager never reads real time.
    // The manager it displaces is kept for TearDown.
    void SetUp() override
    {
        ScriptBehaviourTest::SetUp();
        ResetOnScreenKeyboardForTests();
        SetKeyboardHost(&host);
        gInputClock = 10.0;
        TimeManager::SetClock(&FakeInputClock);
        savedTime = GetManagerPtrFromTable(kManagerTimeManager);
        time = CreateObjectFromCode<TimeManager>();
        SetManagerPtrInTable(kManagerTimeManager, time);
    }
    void TearDown() override
    {
        objects.reset();
        SetManagerPtrInTable(kManagerTimeManager, savedTime);
        TimeManager::SetClock(nullptr);
        // The host is a member of this fixture, so the global pointer to it must be cleared before
        // the fixture goes away.
        SetKeyboardHost(nullptr);
        ResetOnScreenKeyboardForTests();
        ScriptBehaviourTest::TearDown();
    }
    // A frame of the player loop: time first, then the script steps.
    void Frame()
    {
        // One frame is 0.02 seconds, so the first one runs at 10.02.
        gInputClock += 0.02;
        time->Update();
        ScriptBehaviourTest::Frame();
    }

    GameManager* savedTime = nullptr;
    TimeManager* time = nullptr;
    ScopedService<PlatformServices> m_Platform{&GetPlayerPlatformServices()};
    FixedFrameKeyboardHost host{ViewRect{0, 264, 320, 216}};
};

TEST_F(KeyboardCoroutine, ResumesOnceTheKeyboardIsUpAndSeesItDone)
{
    MakeBehaviour(MakeScript("WaitsForKeyboard"), kAwakenLoadedFromFile);
    Frame();
    EXPECT_EQ(Take(), "WaitsForKeyboard.opened");
    Frame();
    EXPECT_EQ(Take(), "WaitsForKeyboard.up:False") << "up at once: resumed in the next frame";
    OnScreenKeyboardInsertText("d");
    Frame();
    // Typing alone does not finish the keyboard, so the coroutine stays suspended and logs
    // nothing.
    EXPECT_EQ(Take(), "");
    OnScreenKeyboardReturnKey();
    Frame();
    EXPECT_EQ(Take(), "WaitsForKeyboard.finished:abcd");
}

TEST_F(KeyboardCoroutine, WaitsWhileTheKeyboardIsNotUp)
{
    SetKeyboardHost(nullptr); // no window: the keyboard does not come up
    MakeBehaviour(MakeScript("WaitsForKeyboard"), kAwakenLoadedFromFile);
    // The first frame logs the opening; the two after it must add nothing.
    for (int i = 0; i < 3; ++i)
        Frame();
    EXPECT_EQ(Take(), "WaitsForKeyboard.opened");

    // A window appears and a keyboard is opened in it.
    SetKeyboardHost(&host);
    void* args[] = {CreateMonoString("again")};
    // This is a different keyboard from the one the coroutine yielded, yet it lets the coroutine
    // go on: what it waits for is not tied to its own keyboard object.
    CallStaticMonoMethodNoOut(TestMethod("InputCalls", "OpenShortForm"), args);
    Frame();
    EXPECT_EQ(Take(), "WaitsForKeyboard.up:False");
}
} // namespace
