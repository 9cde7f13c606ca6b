/*
 * Checks how key, mouse and joystick state becomes axis values, and how the axis list is written
 * out and read back. A typical test makes a manager through ScopedInputManager, feeds it raw
 * state, calls ProcessInput to update the axes, reads the results and closes the frame with
 * InputEndFrame. That order matters, because downs, ups and mouse movement last only until
 * InputEndFrame, while held keys and axis values carry over. The serialization tests compare the
 * manager's bytes with ones built by hand in AxisBytes, so a reader and writer that share the same
 * mistake are still caught.
 */
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Serialize/TypeTreeTransfer.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/ScopedInputManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

namespace
{
// The first axis of the given name and type in the manager's list.
const InputAxis& FindAxis(const InputManager& input, const char* name, int type)
{
    // Both name and type are needed, since the defaults hold "Horizontal" as a key axis (type 0)
    // and as a joystick axis (type 2). "Fire1" occurs twice with type 0, and the search stops at
    // the earlier one, which is bound to "left ctrl" and "mouse 0". The result points into the
    // manager's list, so it must not be used after that list is changed.
    for (const InputAxis& axis : input.GetAxes())
        if (axis.m_Name == name && axis.m_Type == type)
            return axis;
    ADD_FAILURE() << "no axis " << name;
    // ADD_FAILURE marks the test as failed but lets it run on, so something must still be
    // returned. The object is static because a reference to a plain local would dangle.
    static InputAxis none;
    return none;
}

// Looks each pair up in both directions, so a table entry that works only one way fails here.
TEST(KeyNames, CodesAndNamesMatchTheTable)
{
    // The cases sit mostly at the edges of runs of codes, where an offset slip shows first.
    // Joystick buttons come in blocks of 20: the block without a number starts at 330 and joystick
    // 1 at 350, so button 19 of joystick 9 is 350 + 8 * 20 + 19 = 529, the last valid code.
    struct
    {
        int code;
        const char* name;
    } cases[] = {
        {8, "backspace"},
        {13, "return"},
        {27, "escape"},
        {32, "space"},
        {33, "!"},
        {34, "\""},
        {36, "$"},
        {38, "&"},
        {44, ","},
        {47, "/"},
        {48, "0"},
        {57, "9"},
        {58, ":"},
        {64, "@"},
        {91, "["},
        {92, "\\"},
        {96, "`"},
        {97, "a"},
        {122, "z"},
        {127, "delete"},
        {160, "world 0"},
        {255, "world 95"},
        {256, "[0]"},
        {265, "[9]"},
        {266, "[.]"},
        {270, "[+]"},
        {271, "enter"},
        {273, "up"},
        {276, "left"},
        {281, "page down"},
        {282, "f1"},
        {296, "f15"},
        {300, "numlock"},
        {306, "left ctrl"},
        {308, "left alt"},
        {310, "left cmd"},
        {313, "alt gr"},
        {322, "undo"},
        {323, "mouse 0"},
        {329, "mouse 6"},
        {330, "joystick button 0"},
        {349, "joystick button 19"},
        {350, "joystick 1 button 0"},
        {529, "joystick 9 button 19"},
    };
    for (auto& c : cases)
    {
        EXPECT_EQ(KeyCodeToName(c.code), c.name) << c.code;
        EXPECT_EQ(KeyNameToCode(c.name), c.code) << c.name;
    }
}

TEST(KeyNames, UnknownCodesAndNamesGiveTheDefaults)
{
    // These codes lie in gaps between named runs or outside the table. 65 and 90 are the capital
    // letters, which have no names of their own, 297 and 299 fall between "f15" and "numlock", and
    // 530 is one past the last code.
    for (int code : {-1, 0, 1, 37, 65, 90, 123, 126, 128, 159, 297, 299, 530, 100000})
        EXPECT_EQ(KeyCodeToName(code), "") << code;
    // Matching is exact: letter case and spaces matter.
    for (const char* name :
         {"", "Mouse 0", "SPACE", "mouse0", " space", "joystick 10 button 0", "joystick button 20"})
        EXPECT_EQ(KeyNameToCode(name), 0) << name;
}

// Names must be unique because axes are stored by key name: if two codes shared one, a saved
// binding could come back as the wrong key.
TEST(KeyNames, EveryNamedCodeHasAUniqueName)
{
    std::set<std::string> seen;
    int named = 0;
    for (int code = 0; code < kKeyCodeCount; ++code)
    {
        std::string name = KeyCodeToName(code);
        if (name.empty())
            continue;
        ++named;
        // insert() returns false in second when the name is already in the set.
        EXPECT_TRUE(seen.insert(name).second) << "duplicate name " << name;
        EXPECT_EQ(KeyNameToCode(name), code) << name;
    }
    // 7 + 14 + 10 + 7 + 6 + 26 + 1 + 96 + 15 + 11 + 15 + 23 + 7 + 200
    EXPECT_EQ(named, 438);
}

// One frame of key events: presses and releases in order, then what the
// manager reports for key 323 before the end of the frame.
struct KeyFrame
{
    std::vector<std::pair<int, bool>> events;
    // The three are independent and can all be true at once, as when a key is pressed and released
    // within the same frame.
    bool held, down, up;
};

// Replays each case on one key. A down or up is reported only when the key really changes state,
// so pressing a held key or releasing an idle one reports nothing. A key pressed and released
// between two updates still reads as held for that frame, so a quick click is not lost.
TEST(InputManagerKeys, PressesAndReleasesAcrossFrames)
{
    struct Case
    {
        const char* what;
        std::vector<KeyFrame> frames;
    } cases[] = {
        {"press, hold, release",
         {{{{323, true}}, true, true, false},
          {{}, true, false, false},
          {{{323, false}}, false, false, true},
          {{}, false, false, false}}},
        {"press and release in one frame still reads pressed for that frame",
         {{{{323, true}, {323, false}}, true, true, true}, {{}, false, false, false}}},
        {"a repeated press is not a new down",
         {{{{323, true}}, true, true, false}, {{{323, true}}, true, false, false}}},
        {"releasing a key that is not held is no up", {{{{323, false}}, false, false, false}}},
        {"release and press again within a frame",
         {{{{323, true}}, true, true, false}, {{{323, false}, {323, true}}, true, true, true}}},
    };
    for (const Case& c : cases)
    {
        // Each case gets its own manager, so a key left held at the end of one case, as in the
        // repeated press, cannot affect the next.
        ScopedInputManager inputHolder;
        InputManager& input = *inputHolder;
        int frame = 0;
        for (const KeyFrame& f : c.frames)
        {
            for (auto& e : f.events)
                input.SetKeyState(e.first, e.second);
            EXPECT_EQ(input.GetKey(323), f.held) << c.what << ", frame " << frame;
            EXPECT_EQ(input.GetKeyDown(323), f.down) << c.what << ", frame " << frame;
            EXPECT_EQ(input.GetKeyUp(323), f.up) << c.what << ", frame " << frame;
            // The checks have to come before this call, which clears the down and up states and
            // lets a key released during the frame stop reading as held.
            input.InputEndFrame();
            ++frame;
        }
    }
}

// Valid codes run from 0 to kKeyCodeCount - 1, that is 529. Setting a code outside the range logs
// a message, while querying one just reads false.
TEST(InputManagerKeys, OutOfRangeKeyCodesAreRefused)
{
    ScopedInputManager inputHolder;
    InputManager& input = *inputHolder;
    // The capture has to exist before the calls whose messages it is to see.
    ConsoleCapture capture;
    input.SetKeyState(kKeyCodeCount, true);
    input.SetKeyState(-1, true);
    EXPECT_TRUE(capture.Contains("Invalid key code 530."));
    EXPECT_TRUE(capture.Contains("Invalid key code -1."));
    EXPECT_FALSE(input.GetKey(kKeyCodeCount));
    EXPECT_FALSE(input.GetKey(-1));
    EXPECT_FALSE(input.GetKeyDown(-5));
}

TEST(InputManagerKeys, EndFrameAndResetClearWhatTheyShould)
{
    ScopedInputManager inputHolder;
    InputManager& input = *inputHolder;
    input.SetKeyState(kMouseButton0, true);
    input.SetMousePosition(Vector2f(10, 20));
    input.SetMouseDelta(Vector3f(1, 2, 3));
    input.AppendInputString("ab");
    input.SetJoystickAxis(2, 3, 0.5f);
    // Button 0 is the alternative key of "Fire1", so this moves that axis off zero: sensitivity
    // 1000 * 0.02 s = 20, clamped to 1. The check after InputEndFrame relies on it.
    input.ProcessInput(0.02f);

    input.InputEndFrame();
    EXPECT_TRUE(input.GetKey(kMouseButton0)) << "held keys survive the end of the frame";
    EXPECT_FALSE(input.GetKeyDown(kMouseButton0));
    EXPECT_EQ(input.GetMouseDelta().x, 0.0f);
    EXPECT_EQ(input.GetMouseDelta().z, 0.0f);
    EXPECT_EQ(input.GetInputString(), "");
    EXPECT_EQ(input.GetJoystickAxis(2, 3), 0.5f);
    EXPECT_NE(FindAxis(input, "Fire1", 0).GetValue(), 0.0f);

    // The end of the frame has already zeroed the delta, so it is set again to show that
    // ResetInput clears it too.
    input.SetMouseDelta(Vector3f(1, 2, 3));
    input.ResetInput();
    EXPECT_FALSE(input.GetKey(kMouseButton0));
    EXPECT_EQ(input.GetJoystickAxis(2, 3), 0.0f);
    EXPECT_EQ(input.GetMouseDelta().y, 0.0f);
    EXPECT_EQ(input.GetMousePosition(), Vector2f(10, 20)) << "the mouse position is kept";
    for (const InputAxis& axis : input.GetAxes())
    {
        EXPECT_EQ(axis.GetValue(), 0.0f) << axis.m_Name;
        EXPECT_EQ(axis.GetValueRaw(), 0.0f) << axis.m_Name;
    }
}

TEST(InputManagerJoystick, AxesOutsideTheTableReadZero)
{
    ScopedInputManager inputHolder;
    InputManager& input = *inputHolder;
    // The table holds 10 joysticks with 20 axes each, so joystick 9, axis 19 is the last entry and
    // either index one higher is outside.
    input.SetJoystickAxis(9, 19, 0.25f);
    EXPECT_EQ(input.GetJoystickAxis(9, 19), 0.25f);
    EXPECT_EQ(input.GetJoystickAxis(10, 0), 0.0f);
    EXPECT_EQ(input.GetJoystickAxis(0, 20), 0.0f);
    EXPECT_EQ(input.GetJoystickAxis(-1, 0), 0.0f);
    ConsoleCapture capture;
    input.SetJoystickAxis(10, 0, 1.0f);
    EXPECT_TRUE(capture.Contains("Invalid joystick axis 0 of joystick 10."));
}

// The order is part of what is checked: axes share names, and a search that takes the first match
// gives another axis if the list is rearranged.
TEST(InputManagerDefaults, SeventeenAxesInOrder)
{
    ScopedInputManager inputHolder;
    InputManager& input = *inputHolder;
    struct
    {
        const char* name;
        // The type selects the source of the value: 0 is keys, 1 the mouse delta and 2 a joystick
        // axis.
        int type;
        const char* positive;
        const char* negative;
        const char* altPositive;
        const char* altNegative;
        float gravity, dead, sensitivity;
        bool snap, invert;
        // For mouse axes this is the component of the delta, so "Mouse ScrollWheel" with 2 reads
        // z. For joystick axes it is the index of the axis on the joystick. Key axes do not need
        // it.
        int axis;
    } expected[] = {
        {"Horizontal", 0, "right", "left", "d", "a", 3, 0.001f, 3, true, false, 0},
        {"Vertical", 0, "up", "down", "w", "s", 3, 0.001f, 3, true, false, 0},
        {"Fire1", 0, "left ctrl", "", "mouse 0", "", 1000, 0.001f, 1000, false, false, 0},
        {"Fire2", 0, "left alt", "", "mouse 1", "", 1000, 0.001f, 1000, false, false, 0},
        {"Fire3", 0, "left cmd", "", "mouse 2", "", 1000, 0.001f, 1000, false, false, 0},
        {"Jump", 0, "space", "", "", "", 1000, 0.001f, 1000, false, false, 0},
        {"Mouse X", 1, "", "", "", "", 0, 0, 0.1f, false, false, 0},
        {"Mouse Y", 1, "", "", "", "", 0, 0, 0.1f, false, false, 1},
        {"Mouse ScrollWheel", 1, "", "", "", "", 0, 0, 0.1f, false, false, 2},
        {"Window Shake X", 3, "", "", "", "", 0, 0, 0.1f, false, false, 0},
        {"Window Shake Y", 3, "", "", "", "", 0, 0, 0.1f, false, false, 1},
        {"Horizontal", 2, "", "", "", "", 0, 0.19f, 1, false, false, 0},
        {"Vertical", 2, "", "", "", "", 0, 0.19f, 1, false, true, 1},
        {"Fire1", 0, "joystick button 0", "", "", "", 1000, 0.001f, 1000, false, false, 0},
        {"Fire2", 0, "joystick button 1", "", "", "", 1000, 0.001f, 1000, false, false, 0},
        {"Fire3", 0, "joystick button 2", "", "", "", 1000, 0.001f, 1000, false, false, 0},
        {"Jump", 0, "joystick button 3", "", "", "", 1000, 0.001f, 1000, false, false, 0},
    };
    // Fatal, because the loop below indexes the manager's list by the size of the expected table.
    ASSERT_EQ(input.GetAxes().size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i)
    {
        const InputAxis& a = input.GetAxes()[i];
        auto& e = expected[i];
        SCOPED_TRACE(::testing::Message() << "axis " << i << " " << e.name);
        EXPECT_EQ(a.m_Name, e.name);
        EXPECT_EQ(a.m_DescriptiveName, "");
        EXPECT_EQ(a.m_Type, e.type);
        // Bindings are compared as names to keep the table readable. An empty name stands for no
        // key, since code 0 has no name.
        EXPECT_EQ(KeyCodeToName(a.m_PositiveButton), e.positive);
        EXPECT_EQ(KeyCodeToName(a.m_NegativeButton), e.negative);
        EXPECT_EQ(KeyCodeToName(a.m_AltPositiveButton), e.altPositive);
        EXPECT_EQ(KeyCodeToName(a.m_AltNegativeButton), e.altNegative);
        EXPECT_EQ(a.m_Gravity, e.gravity);
        EXPECT_EQ(a.m_Dead, e.dead);
        EXPECT_EQ(a.m_Sensitivity, e.sensitivity);
        EXPECT_EQ(a.m_Snap, e.snap);
        EXPECT_EQ(a.m_Invert, e.invert);
        EXPECT_EQ(a.m_Axis, e.axis);
        EXPECT_EQ(a.m_JoyNum, 0);
    }

    // Emptying the list first shows that SetDefaultValues builds the axes itself instead of
    // leaving existing ones in place.
    input.GetAxes().clear();
    input.SetCompositionString("x");
    input.SetDefaultValues();
    EXPECT_EQ(input.GetAxes().size(), std::size(expected));
    EXPECT_EQ(input.GetCompositionString(), "");
}

// A key axis driven frame by frame: which keys are held, and the value and
// raw value expected after the frame's update.
struct AxisStep
{
    std::vector<const char*> held;
    float value, raw;
};

// Plays the steps on the default "Horizontal" key axis, which has sensitivity 3, gravity 3 and
// snap on. With the default dt a held key moves the value by 3 * 0.02 = 0.06 per frame.
void RunKeyAxis(const char* what, const std::vector<AxisStep>& steps, float dt = 0.02f)
{
    ScopedInputManager inputHolder;
    InputManager& input = *inputHolder;
    std::vector<const char*> previouslyHeld;
    int frame = 0;
    for (const AxisStep& s : steps)
    {
        // Releases come before presses, so a key held in two steps running is released and pressed
        // again within the frame and still reads as held. The other way round it would end the
        // frame released.
        for (const char* k : previouslyHeld)
            input.SetKeyState(KeyNameToCode(k), false);
        for (const char* k : s.held)
            input.SetKeyState(KeyNameToCode(k), true);
        previouslyHeld = s.held;
        input.ProcessInput(dt);
        const InputAxis& axis = FindAxis(input, "Horizontal", 0);
        EXPECT_NEAR(axis.GetValue(), s.value, 1e-5f) << what << ", frame " << frame;
        EXPECT_EQ(axis.GetValueRaw(), s.raw) << what << ", frame " << frame;
        // Without this, a key pressed in one step and released in the next would count as pressed
        // and released in the same frame, and would still drive the axis.
        input.InputEndFrame();
        ++frame;
    }
}

TEST(InputAxisKeys, HorizontalRisesReturnsAndSnaps)
{
    using S = AxisStep;
    // Five frames up give 5 * 0.06 = 0.30, and gravity takes the same five frames to bring it
    // back. The extra frame at the end shows that the value then rests at 0.
    RunKeyAxis("hold right 0.1 s, release",
               {S{{"right"}, 0.06f, 1}, S{{"right"}, 0.12f, 1}, S{{"right"}, 0.18f, 1},
                S{{"right"}, 0.24f, 1}, S{{"right"}, 0.30f, 1}, S{{}, 0.24f, 0}, S{{}, 0.18f, 0},
                S{{}, 0.12f, 0}, S{{}, 0.06f, 0}, S{{}, 0.0f, 0}, S{{}, 0.0f, 0}});
    // The frame in which the direction turns is spent on the snap: 0.12 goes to 0, and only the
    // next frame moves on to -0.06. The raw value has no such delay and is -1 at once.
    RunKeyAxis("left while positive snaps to 0 first", {S{{"right"}, 0.06f, 1}, S{{"right"}, 0.12f, 1},
                                                        S{{"left"}, 0.0f, -1}, S{{"left"}, -0.06f, -1}});
    RunKeyAxis("alternative keys count", {S{{"d"}, 0.06f, 1}, S{{"a"}, 0.0f, -1}, S{{"a"}, -0.06f, -1}});
    // Opposite keys cancel to a raw value of 0, but gravity does not act while they are held, so
    // 0.06 stays put.
    RunKeyAxis("both held freeze the value",
               {S{{"right"}, 0.06f, 1}, S{{"right", "left"}, 0.06f, 0}, S{{"right", "left"}, 0.06f, 0}});
    // One frame of 0.3 s moves the value by 0.9, so the second would reach 1.8 without the clamp.
    RunKeyAxis("clamped at 1", {S{{"right"}, 0.9f, 1}, S{{"right"}, 1.0f, 1}}, 0.3f);
    RunKeyAxis("clamped at -1", {S{{"left"}, -0.9f, -1}, S{{"left"}, -1.0f, -1}}, 0.3f);
    RunKeyAxis("gravity stops at 0 without crossing", {S{{"left"}, -0.3f, -1}, S{{}, 0.0f, 0}}, 0.1f);
}

// With snap off, a press against the current value adds both sensitivity and gravity while the
// value is still on the far side of 0, so it turns back faster than it would by sensitivity alone.
TEST(InputAxisKeys, NoSnapUsesGravityAgainstTheValue)
{
    ScopedInputManager inputHolder;
    InputManager& input = *inputHolder;
    InputAxis axis("Test");
    axis.m_PositiveButton = KeyNameToCode("x");
    axis.m_NegativeButton = KeyNameToCode("y");
    axis.m_Gravity = 2;
    axis.m_Sensitivity = 1;
    axis.m_Snap = false;
    // Replaces all the defaults, so the axis under test is at index 0.
    input.GetAxes() = {axis};

    input.SetKeyState(KeyNameToCode("y"), true);
    input.ProcessInput(0.5f); // -0.5
    // Closes the frame before "y" is released. Otherwise "y" would still read as held beside "x",
    // and the two would cancel out.
    input.InputEndFrame();
    input.SetKeyState(KeyNameToCode("y"), false);
    input.SetKeyState(KeyNameToCode("x"), true);
    // -0.5 + 0.1 sensitivity = -0.4, still below 0: + 0.2 gravity = -0.2
    input.ProcessInput(0.1f);
    EXPECT_NEAR(input.GetAxes()[0].GetValue(), -0.2f, 1e-6f);
    input.ProcessInput(0.1f); // -0.1, still below 0: + 0.2 gravity = 0.1
    EXPECT_NEAR(input.GetAxes()[0].GetValue(), 0.1f, 1e-6f);
    input.ProcessInput(0.1f); // 0.2, not below 0: no gravity
    EXPECT_NEAR(input.GetAxes()[0].GetValue(), 0.2f, 1e-6f);
}

// Sensitivity and gravity of 1000 make the axis act as a switch: at 0.02 s either would move it by
// 20, so it reaches 1 in one frame and drops to 0 in the next.
TEST(InputAxisKeys, MouseButtonDrivesFire1)
{
    ScopedInputManager inputHolder;
    InputManager& input = *inputHolder;
    input.SetKeyState(kMouseButton0, true);
    input.SetKeyState(kMouseButton0, false);
    input.ProcessInput(0.02f);
    EXPECT_EQ(FindAxis(input, "Fire1", 0).GetValueRaw(), 1.0f) << "a click within the frame counts";
    EXPECT_EQ(FindAxis(input, "Fire1", 0).GetValue(), 1.0f);
    input.InputEndFrame();
    input.ProcessInput(0.02f);
    EXPECT_EQ(FindAxis(input, "Fire1", 0).GetValue(), 0.0f);
}

// The part beyond the dead zone is stretched over the full range so that the value starts at 0 at
// its edge: 0.5 gives (0.5 - 0.19) / (1 - 0.19), about 0.383. The result is clamped, so 1.5 gives
// 1, but the raw value skips both dead zone and clamp and stays 1.5.
TEST(InputAxisJoystick, DeadZoneScalingAndInversion)
{
    struct
    {
        float raw;
        float horizontal; // default joystick "Horizontal": dead 0.19, sensitivity 1
    } cases[] = {
        {0.5f, (0.5f - 0.19f) / 0.81f},
        {-0.5f, -((0.5f - 0.19f) / 0.81f)},
        {0.1f, 0.0f},
        {-0.18f, 0.0f},
        {1.0f, 1.0f},
        {1.5f, 1.0f},
        {-2.0f, -1.0f},
        {0.0f, 0.0f},
    };
    for (auto& c : cases)
    {
        ScopedInputManager inputHolder;
        InputManager& input = *inputHolder;
        // Both sticks directions get the same input, so the two default axes must differ in sign
        // alone.
        input.SetJoystickAxis(0, 0, c.raw);
        input.SetJoystickAxis(0, 1, c.raw);
        input.ProcessInput(0.02f);
        const InputAxis& h = FindAxis(input, "Horizontal", 2);
        const InputAxis& v = FindAxis(input, "Vertical", 2);
        EXPECT_NEAR(h.GetValue(), c.horizontal, 1e-6f) << c.raw;
        EXPECT_EQ(h.GetValueRaw(), c.raw);
        // The default joystick "Vertical" is inverted.
        EXPECT_NEAR(v.GetValue(), -c.horizontal, 1e-6f) << c.raw;
        EXPECT_EQ(v.GetValueRaw(), -c.raw);
        // Inverted axes keep the same value from frame to frame.
        input.ProcessInput(0.02f);
        // Inversion has to apply to the fresh input each time. If it were applied to the stored
        // value, the sign would flip on every update.
        EXPECT_NEAR(v.GetValue(), -c.horizontal, 1e-6f) << c.raw;
    }
}

// Mouse axes are the delta times the sensitivity of 0.1, with no clamp to 1: -20 gives -2. Frame
// time plays no part, and nothing eases back, so the value is 0 as soon as the delta is cleared.
TEST(InputAxisMouse, ScaledByDeltaComponent)
{
    ScopedInputManager inputHolder;
    InputManager& input = *inputHolder;
    input.SetMouseDelta(Vector3f(10, -20, 3));
    input.ProcessInput(0.02f);
    EXPECT_NEAR(FindAxis(input, "Mouse X", 1).GetValue(), 1.0f, 1e-6f);
    EXPECT_NEAR(FindAxis(input, "Mouse Y", 1).GetValue(), -2.0f, 1e-6f);
    EXPECT_NEAR(FindAxis(input, "Mouse ScrollWheel", 1).GetValue(), 0.3f, 1e-6f);
    EXPECT_EQ(FindAxis(input, "Mouse ScrollWheel", 1).GetValueRaw(), 3.0f);
    EXPECT_EQ(FindAxis(input, "Window Shake X", 3).GetValue(), 0.0f);
    input.InputEndFrame();
    input.ProcessInput(0.02f);
    EXPECT_EQ(FindAxis(input, "Mouse X", 1).GetValue(), 0.0f);
}

// Serialized form of one axis: seven strings, three floats, two bools and
// padding, three ints.
Bytes AxisBytes(const char* name, const char* negative, const char* positive, float sensitivity, bool invert,
                int type)
{
    auto str = [](Bytes& b, const std::string& text)
    {
        AppendInt(b, static_cast<int>(text.size()));
        b.insert(b.end(), text.begin(), text.end());
        // Zero bytes fill up to the next multiple of 4: "Steer" takes 4 bytes of length, 5 of text
        // and 3 of padding, 12 in all. Counting from the start of this buffer works because the
        // axis follows a 4-byte count in the full data.
        while (b.size() % 4 != 0)
            b.push_back(0);
    };
    auto flt = [](Bytes& b, float f)
    {
        std::int32_t bits;
        // Copies the bit pattern. A conversion to int would turn 0.001 into 0.
        std::memcpy(&bits, &f, 4);
        AppendInt(b, bits);
    };
    Bytes b;
    str(b, name);
    str(b, "");
    str(b, "");
    str(b, negative);
    str(b, positive);
    str(b, "");
    str(b, "");
    flt(b, 3.0f);
    flt(b, 0.001f);
    flt(b, sensitivity);
    b.push_back(1);
    b.push_back(invert ? 1 : 0);
    b.push_back(0);
    b.push_back(0);
    AppendInt(b, type);
    AppendInt(b, 1);
    AppendInt(b, 0);
    return b;
}

TEST(InputManagerSerialization, TypeTreeNamesTheFieldsInFileOrder)
{
    ScopedInputManager inputHolder;
    TypeTree tree;
    GenerateTypeTree(*inputHolder, tree, 0);
    EXPECT_EQ(tree.m_Type, "InputManager");
    const TypeTree* axes = FindTypeTreeNodeByPath(tree, "m_Axes");
    ASSERT_NE(axes, nullptr);
    EXPECT_EQ(axes->m_Type, "vector");
    EXPECT_TRUE(axes->m_MetaFlag & 0x800);
    const TypeTree* axis = FindTypeTreeNodeByPath(tree, "m_Axes.Array.data");
    ASSERT_NE(axis, nullptr);
    EXPECT_EQ(axis->m_Type, "InputAxis");
    EXPECT_EQ(axis->m_Version, 3);
    std::vector<std::string> fields;
    // Type and name are joined into one string, so a single vector comparison covers order, type
    // and name of every field.
    for (const TypeTree& field : axis->m_Children)
        fields.push_back(field.m_Type + " " + field.m_Name);
    std::vector<std::string> expected = {"string m_Name",
                                         "string descriptiveName",
                                         "string descriptiveNegativeName",
                                         "string negativeButton",
                                         "string positiveButton",
                                         "string altNegativeButton",
                                         "string altPositiveButton",
                                         "float gravity",
                                         "float dead",
                                         "float sensitivity",
                                         "bool snap",
                                         "bool invert",
                                         "int type",
                                         "int axis",
                                         "int joyNum"};
    EXPECT_EQ(fields, expected);
    for (const char* flagged : {"negativeButton", "positiveButton", "sensitivity", "type"})
    {
        const TypeTree* node = FindTypeTreeNodeByPath(tree, std::string("m_Axes.Array.data.") + flagged);
        ASSERT_NE(node, nullptr) << flagged;
        EXPECT_TRUE(node->m_MetaFlag & 0x800) << flagged;
    }
    // The alignment after this field accounts for the two padding bytes that AxisBytes adds after
    // the two bools.
    EXPECT_TRUE(FindTypeTreeNodeByPath(tree, "m_Axes.Array.data.invert")->m_MetaFlag & kTransferAlignAfter);
}

TEST(InputManagerSerialization, AxesAreStoredByKeyName)
{
    ScopedInputManager inputHolder;
    InputManager& input = *inputHolder;
    InputAxis axis("Steer");
    axis.m_NegativeButton = KeyNameToCode("left");
    axis.m_PositiveButton = KeyNameToCode("mouse 1");
    // It is written as an empty string, just like a binding to no key, so the code itself does not
    // survive being stored.
    axis.m_AltPositiveButton = 37; // a code without a name
    axis.m_Gravity = 3.0f;
    axis.m_Sensitivity = 2.5f;
    axis.m_Snap = true;
    axis.m_Invert = true;
    axis.m_Type = 0;
    axis.m_Axis = 1;
    input.GetAxes() = {axis};

    // The list starts with its element count, here one axis.
    Bytes expected = Ints({1});
    Bytes one = AxisBytes("Steer", "left", "mouse 1", 2.5f, true, 0);
    expected.insert(expected.end(), one.begin(), one.end());
    EXPECT_EQ(WriteObjectBytes(input), expected);
}

TEST(InputManagerSerialization, ReadingConvertsNamesAndRoundTrips)
{
    ScopedInputManager sourceHolder;
    Bytes bytes = WriteObjectBytes(*sourceHolder);

    ScopedInputManager copyHolder;
    InputManager& copy = *copyHolder;
    // Removes the default axes, so that the ones compared below must come from the data.
    copy.GetAxes().clear();
    ByteStream stream(bytes);
    // Starts out true, so the check below passes only if the read itself clears it.
    bool error = true;
    EXPECT_EQ(stream.ReadObject(copy, 0, &error), static_cast<int>(bytes.size()));
    EXPECT_FALSE(error);
    ASSERT_EQ(copy.GetAxes().size(), 17u);
    for (size_t i = 0; i < 17; ++i)
    {
        const InputAxis& a = copy.GetAxes()[i];
        const InputAxis& b = sourceHolder->GetAxes()[i];
        EXPECT_EQ(a.m_Name, b.m_Name);
        EXPECT_EQ(a.m_PositiveButton, b.m_PositiveButton) << a.m_Name;
        EXPECT_EQ(a.m_NegativeButton, b.m_NegativeButton) << a.m_Name;
        EXPECT_EQ(a.m_AltPositiveButton, b.m_AltPositiveButton) << a.m_Name;
        EXPECT_EQ(a.m_AltNegativeButton, b.m_AltNegativeButton) << a.m_Name;
        EXPECT_EQ(a.m_Dead, b.m_Dead) << a.m_Name;
        EXPECT_EQ(a.m_Invert, b.m_Invert) << a.m_Name;
        EXPECT_EQ(a.m_Type, b.m_Type) << a.m_Name;
        EXPECT_EQ(a.m_Axis, b.m_Axis) << a.m_Name;
    }
    // Writing the copy again also covers the fields not compared above, such as gravity,
    // sensitivity and snap.
    EXPECT_EQ(WriteObjectBytes(copy), bytes);

    // Names match exactly: a button name in other letter case is no key.
    struct
    {
        const char* positive;
        int code;
    } cases[] = {{"right", 275}, {"Right", 0}, {"RIGHT", 0}, {"", 0}, {"no such key", 0}, {"mouse 2", 325}};
    for (auto& c : cases)
    {
        Bytes data = Ints({1});
        Bytes one = AxisBytes("Horizontal", "left", c.positive, 3.0f, false, 0);
        data.insert(data.end(), one.begin(), one.end());
        ByteStream s(data);
        // The same manager is reused, so a size of 1 afterwards also shows that reading replaces
        // the list and does not append to it. An unknown name gives code 0 for that button and
        // leaves the others alone.
        EXPECT_EQ(s.ReadObject(copy), static_cast<int>(data.size()));
        ASSERT_EQ(copy.GetAxes().size(), 1u);
        EXPECT_EQ(copy.GetAxes()[0].m_PositiveButton, c.code) << c.positive;
        EXPECT_EQ(copy.GetAxes()[0].m_NegativeButton, KeyNameToCode("left"));
    }
}

TEST(InputManagerSerialization, LoadedSettingsDriveTheAxisValues)
{
    // An inverted "Steer" axis on "q" / "e" with sensitivity 2.5 and gravity 3,
    // as a settings file holds it.
    Bytes data = Ints({1});
    Bytes one = AxisBytes("Steer", "q", "e", 2.5f, true, 0);
    data.insert(data.end(), one.begin(), one.end());
    ScopedInputManager inputHolder;
    InputManager& input = *inputHolder;
    ByteStream stream(data);
    ASSERT_EQ(stream.ReadObject(input), static_cast<int>(data.size()));
    // This resets the input state, so it has to come before any key is pressed.
    input.CheckConsistency();
    ASSERT_EQ(input.GetAxes().size(), 1u);

    struct
    {
        const char* held;
        float value, raw;
    } frames[] = {
        {"e", -0.25f, -1}, {"e", -0.5f, -1}, {"", -0.2f, 0}, {"q", 0.0f, 1}, {"q", 0.25f, 1}, {"", 0.0f, 0},
    };
    const char* previous = "";
    int index = 0;
    for (auto& f : frames)
    {
        if (*previous != 0)
            input.SetKeyState(KeyNameToCode(previous), false);
        if (*f.held != 0)
            input.SetKeyState(KeyNameToCode(f.held), true);
        previous = f.held;
        input.ProcessInput(0.1f);
        EXPECT_NEAR(input.GetAxes()[0].GetValue(), f.value, 1e-6f) << "frame " << index;
        EXPECT_EQ(input.GetAxes()[0].GetValueRaw(), f.raw) << "frame " << index;
        input.InputEndFrame();
        ++index;
    }
}

TEST(InputManagerSerialization, TruncatedDataIsReportedWithoutCrashing)
{
    ScopedInputManager sourceHolder;
    Bytes bytes = WriteObjectBytes(*sourceHolder);
    // The cuts fall before the count, inside it, right after it, one byte into the first axis name
    // (4 of count, 4 of length, 1 of text), halfway through, and one byte short of the end.
    for (size_t cut : {size_t(0), size_t(2), size_t(4), size_t(9), bytes.size() / 2, bytes.size() - 1})
    {
        Bytes part(bytes.begin(), bytes.begin() + static_cast<long>(cut));
        ScopedInputManager copyHolder;
        ByteStream stream(part);
        bool error = false;
        ConsoleCapture capture;
        stream.ReadObject(*copyHolder, 0, &error);
        EXPECT_TRUE(error) << "cut at " << cut;
        // The count in the data is 17, so a failed read may leave fewer axes but never more.
        EXPECT_LE(copyHolder->GetAxes().size(), 17u);
    }
    // A count far larger than the data is refused before anything is made.
    Bytes huge = Ints({1000000});
    ScopedInputManager copyHolder;
    ByteStream stream(huge);
    bool error = false;
    ConsoleCapture capture;
    stream.ReadObject(*copyHolder, 0, &error);
    EXPECT_TRUE(error);
    // A new manager starts with the default axes, so an empty list means the failed read dropped
    // those as well.
    EXPECT_TRUE(copyHolder->GetAxes().empty());
}

TEST(InputManagerManagers, SlotOneAndTheTimeManagersDelta)
{
    // Passing true makes this manager the one that GetInputManagerPtr returns.
    ScopedInputManager inputHolder(true);
    EXPECT_EQ(GetInputManagerPtr(), inputHolder.get());
    EXPECT_EQ(inputHolder->GetClassID(), 13);
    EXPECT_STREQ(inputHolder->GetClassName(), "InputManager");
    EXPECT_TRUE(inputHolder->IsDerivedFrom(ClassID_GlobalGameManager));

    // Without a time manager the axes do not move.
    inputHolder->SetKeyState(KeyNameToCode("right"), true);
    // Without an argument the frame time comes from the time manager. With none present the step
    // is 0, so the smoothed value stays at 0 while the raw value, which does not depend on time,
    // still follows the key.
    inputHolder->ProcessInput();
    EXPECT_EQ(FindAxis(*inputHolder, "Horizontal", 0).GetValue(), 0.0f);
    EXPECT_EQ(FindAxis(*inputHolder, "Horizontal", 0).GetValueRaw(), 1.0f);

    // Loading ends with the state at rest.
    inputHolder->CheckConsistency();
    EXPECT_FALSE(inputHolder->GetKey(KeyNameToCode("right")));
    EXPECT_EQ(FindAxis(*inputHolder, "Horizontal", 0).GetValueRaw(), 0.0f);
}
} // namespace
