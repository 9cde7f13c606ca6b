#include "Runtime/Input/InputManager.h"
#include "Tests/TestSupport/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
// The first axis of the given name and type in the manager's list.
const InputAxis& FindAxis(const InputManager& input, const char* name, int type)
{
    for (const InputAxis& axis : input.GetAxes())
        if (axis.m_Name == name && axis.m_Type == type)
            return axis;
    ADD_FAILURE() << "no axis " << name;
    static InputAxis none;
    return none;
}

TEST(KeyNames, CodesAndNamesMatchTheTable)
{
    struct
    {
        int code;
        const char* name;
    } cases[] = {
        {8, "backspace"},     {13, "return"},       {27, "escape"},       {32, "space"},
        {33, "!"},            {34, "\""},           {36, "$"},            {38, "&"},
        {44, ","},            {47, "/"},            {48, "0"},            {57, "9"},
        {58, ":"},            {64, "@"},            {91, "["},            {92, "\\"},
        {96, "`"},            {97, "a"},            {122, "z"},           {127, "delete"},
        {160, "world 0"},     {255, "world 95"},    {256, "[0]"},         {265, "[9]"},
        {266, "[.]"},         {270, "[+]"},         {271, "enter"},       {273, "up"},
        {276, "left"},        {281, "page down"},   {282, "f1"},          {296, "f15"},
        {300, "numlock"},     {306, "left ctrl"},   {308, "left alt"},    {310, "left cmd"},
        {313, "alt gr"},      {322, "undo"},        {323, "mouse 0"},     {329, "mouse 6"},
        {330, "joystick button 0"},                 {349, "joystick button 19"},
        {350, "joystick 1 button 0"},               {529, "joystick 9 button 19"},
    };
    for (auto& c : cases)
    {
        EXPECT_EQ(KeyCodeToName(c.code), c.name) << c.code;
        EXPECT_EQ(KeyNameToCode(c.name), c.code) << c.name;
    }
}

TEST(KeyNames, UnknownCodesAndNamesGiveTheDefaults)
{
    for (int code : {-1, 0, 1, 37, 65, 90, 123, 126, 128, 159, 297, 299, 530, 100000})
        EXPECT_EQ(KeyCodeToName(code), "") << code;
    // Matching is exact: letter case and spaces matter.
    for (const char* name : {"", "Mouse 0", "SPACE", "mouse0", " space", "joystick 10 button 0", "joystick button 20"})
        EXPECT_EQ(KeyNameToCode(name), 0) << name;
}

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
    bool held, down, up;
};

TEST(InputManagerKeys, PressesAndReleasesAcrossFrames)
{
    struct Case
    {
        const char* what;
        std::vector<KeyFrame> frames;
    } cases[] = {
        {"press, hold, release",
         {{{{323, true}}, true, true, false}, {{}, true, false, false}, {{{323, false}}, false, false, true},
          {{}, false, false, false}}},
        {"press and release in one frame still reads pressed for that frame",
         {{{{323, true}, {323, false}}, true, true, true}, {{}, false, false, false}}},
        {"a repeated press is not a new down",
         {{{{323, true}}, true, true, false}, {{{323, true}}, true, false, false}}},
        {"releasing a key that is not held is no up",
         {{{{323, false}}, false, false, false}}},
        {"release and press again within a frame",
         {{{{323, true}}, true, true, false}, {{{323, false}, {323, true}}, true, true, true}}},
    };
    for (const Case& c : cases)
    {
        InputManager input;
        int frame = 0;
        for (const KeyFrame& f : c.frames)
        {
            for (auto& e : f.events)
                input.SetKeyState(e.first, e.second);
            EXPECT_EQ(input.GetKey(323), f.held) << c.what << ", frame " << frame;
            EXPECT_EQ(input.GetKeyDown(323), f.down) << c.what << ", frame " << frame;
            EXPECT_EQ(input.GetKeyUp(323), f.up) << c.what << ", frame " << frame;
            input.InputEndFrame();
            ++frame;
        }
    }
}

TEST(InputManagerKeys, OutOfRangeKeyCodesAreRefused)
{
    InputManager input;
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
    InputManager input;
    input.SetKeyState(kMouseButton0, true);
    input.SetMousePosition(Vector2f(10, 20));
    input.SetMouseDelta(Vector3f(1, 2, 3));
    input.AppendInputString("ab");
    input.SetJoystickAxis(2, 3, 0.5f);
    input.ProcessInput(0.02f);

    input.InputEndFrame();
    EXPECT_TRUE(input.GetKey(kMouseButton0)) << "held keys survive the end of the frame";
    EXPECT_FALSE(input.GetKeyDown(kMouseButton0));
    EXPECT_EQ(input.GetMouseDelta().x, 0.0f);
    EXPECT_EQ(input.GetMouseDelta().z, 0.0f);
    EXPECT_EQ(input.GetInputString(), "");
    EXPECT_EQ(input.GetJoystickAxis(2, 3), 0.5f);
    EXPECT_NE(FindAxis(input, "Fire1", 0).GetValue(), 0.0f);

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
    InputManager input;
    input.SetJoystickAxis(9, 19, 0.25f);
    EXPECT_EQ(input.GetJoystickAxis(9, 19), 0.25f);
    EXPECT_EQ(input.GetJoystickAxis(10, 0), 0.0f);
    EXPECT_EQ(input.GetJoystickAxis(0, 20), 0.0f);
    EXPECT_EQ(input.GetJoystickAxis(-1, 0), 0.0f);
    ConsoleCapture capture;
    input.SetJoystickAxis(10, 0, 1.0f);
    EXPECT_TRUE(capture.Contains("Invalid joystick axis 0 of joystick 10."));
}

TEST(InputManagerDefaults, SeventeenAxesInOrder)
{
    InputManager input;
    struct
    {
        const char* name;
        int type;
        const char* positive;
        const char* negative;
        const char* altPositive;
        const char* altNegative;
        float gravity, dead, sensitivity;
        bool snap, invert;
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
    ASSERT_EQ(input.GetAxes().size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i)
    {
        const InputAxis& a = input.GetAxes()[i];
        auto& e = expected[i];
        SCOPED_TRACE(::testing::Message() << "axis " << i << " " << e.name);
        EXPECT_EQ(a.m_Name, e.name);
        EXPECT_EQ(a.m_DescriptiveName, "");
        EXPECT_EQ(a.m_Type, e.type);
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

void RunKeyAxis(const char* what, const std::vector<AxisStep>& steps, float dt = 0.02f)
{
    InputManager input;
    std::vector<const char*> previouslyHeld;
    int frame = 0;
    for (const AxisStep& s : steps)
    {
        for (const char* k : previouslyHeld)
            input.SetKeyState(KeyNameToCode(k), false);
        for (const char* k : s.held)
            input.SetKeyState(KeyNameToCode(k), true);
        previouslyHeld = s.held;
        input.ProcessInput(dt);
        const InputAxis& axis = FindAxis(input, "Horizontal", 0);
        EXPECT_NEAR(axis.GetValue(), s.value, 1e-5f) << what << ", frame " << frame;
        EXPECT_EQ(axis.GetValueRaw(), s.raw) << what << ", frame " << frame;
        input.InputEndFrame();
        ++frame;
    }
}

TEST(InputAxisKeys, HorizontalRisesReturnsAndSnaps)
{
    using S = AxisStep;
    RunKeyAxis("hold right 0.1 s, release",
               {S{{"right"}, 0.06f, 1}, S{{"right"}, 0.12f, 1}, S{{"right"}, 0.18f, 1}, S{{"right"}, 0.24f, 1},
                S{{"right"}, 0.30f, 1}, S{{}, 0.24f, 0}, S{{}, 0.18f, 0}, S{{}, 0.12f, 0}, S{{}, 0.06f, 0},
                S{{}, 0.0f, 0}, S{{}, 0.0f, 0}});
    RunKeyAxis("left while positive snaps to 0 first",
               {S{{"right"}, 0.06f, 1}, S{{"right"}, 0.12f, 1}, S{{"left"}, 0.0f, -1}, S{{"left"}, -0.06f, -1}});
    RunKeyAxis("alternative keys count", {S{{"d"}, 0.06f, 1}, S{{"a"}, 0.0f, -1}, S{{"a"}, -0.06f, -1}});
    RunKeyAxis("both held freeze the value",
               {S{{"right"}, 0.06f, 1}, S{{"right", "left"}, 0.06f, 0}, S{{"right", "left"}, 0.06f, 0}});
    RunKeyAxis("clamped at 1", {S{{"right"}, 0.9f, 1}, S{{"right"}, 1.0f, 1}}, 0.3f);
    RunKeyAxis("clamped at -1", {S{{"left"}, -0.9f, -1}, S{{"left"}, -1.0f, -1}}, 0.3f);
    RunKeyAxis("gravity stops at 0 without crossing", {S{{"left"}, -0.3f, -1}, S{{}, 0.0f, 0}}, 0.1f);
}

TEST(InputAxisKeys, NoSnapUsesGravityAgainstTheValue)
{
    InputManager input;
    InputAxis axis("Test");
    axis.m_PositiveButton = KeyNameToCode("x");
    axis.m_NegativeButton = KeyNameToCode("y");
    axis.m_Gravity = 2;
    axis.m_Sensitivity = 1;
    axis.m_Snap = false;
    input.GetAxes() = {axis};

    input.SetKeyState(KeyNameToCode("y"), true);
    input.ProcessInput(0.5f); // -0.5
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

TEST(InputAxisKeys, MouseButtonDrivesFire1)
{
    InputManager input;
    input.SetKeyState(kMouseButton0, true);
    input.SetKeyState(kMouseButton0, false);
    input.ProcessInput(0.02f);
    EXPECT_EQ(FindAxis(input, "Fire1", 0).GetValueRaw(), 1.0f) << "a click within the frame counts";
    EXPECT_EQ(FindAxis(input, "Fire1", 0).GetValue(), 1.0f);
    input.InputEndFrame();
    input.ProcessInput(0.02f);
    EXPECT_EQ(FindAxis(input, "Fire1", 0).GetValue(), 0.0f);
}

TEST(InputAxisJoystick, DeadZoneScalingAndInversion)
{
    struct
    {
        float raw;
        float horizontal; // default joystick "Horizontal": dead 0.19, sensitivity 1
    } cases[] = {
        {0.5f, (0.5f - 0.19f) / 0.81f}, {-0.5f, -((0.5f - 0.19f) / 0.81f)}, {0.1f, 0.0f}, {-0.18f, 0.0f},
        {1.0f, 1.0f},                   {1.5f, 1.0f},                       {-2.0f, -1.0f}, {0.0f, 0.0f},
    };
    for (auto& c : cases)
    {
        InputManager input;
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
        EXPECT_NEAR(v.GetValue(), -c.horizontal, 1e-6f) << c.raw;
    }
}

TEST(InputAxisMouse, ScaledByDeltaComponent)
{
    InputManager input;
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
} // namespace
