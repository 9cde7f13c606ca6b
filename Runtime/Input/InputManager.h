#pragma once
// The engine's device-independent input state: configured axes, the held /
// pressed / released state of every key code (mouse and joystick buttons
// included), the mouse, joystick axes and a few flags shared with the GUI and
// the quit logic. The platform's input step feeds keys and mouse before the
// frame; the player loop calls ProcessInput early in the frame and
// InputEndFrame near its end.

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Input/InputAxis.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"

#include <bitset>
#include <string>
#include <vector>

// Key codes 0..529: 323..329 are the mouse buttons, 330..529 joystick buttons.
enum
{
    kKeyCodeCount = 530,
    kMouseButton0 = 323,
    kMouseButton1 = 324,
    kMouseButton2 = 325,
    kJoystickButton0 = 330,
};

enum
{
    kMaxJoysticks = 10,
    kMaxJoystickAxes = 20,
};

// Name of a key code ("a", "left ctrl", "mouse 0", "joystick 2 button 5") and
// back. Unknown names give 0, unknown codes "". Names are case-sensitive.
int KeyNameToCode(const std::string& name);
std::string KeyCodeToName(int code);

// Global manager, slot 1 of the managers table; only m_Axes is serialized.
class InputManager : public GlobalGameManager
{
    REGISTER_DERIVED_CLASS(InputManager, GlobalGameManager)
    DECLARE_OBJECT_SERIALIZE(InputManager)
public:
    InputManager(BaseAllocator* allocator, ObjectCreationMode mode);

    // Builds the code-to-name and name-to-code tables; runs once per process.
    static void InitializeKeyNames();

    // Per frame: updates every axis in list order with the time manager's
    // delta time (0 while there is no time manager).
    void ProcessInput();
    void ProcessInput(float deltaTime);
    // End of frame: clears the down and up sets, the mouse delta, the window
    // shake delta and the typed text of the frame.
    void InputEndFrame();
    // Everything back to rest (axes, keys, joystick, deltas); the mouse
    // position stays where it is.
    void ResetInput();

    // Records a press or release. A press of a key not held marks it "down
    // this frame", a release of a held key marks it "up this frame".
    void SetKeyState(int key, bool pressed);
    // Held, or pressed at some point in this frame (a press and release within
    // one frame still reads pressed until the frame ends).
    bool GetKey(int key) const;
    bool GetKeyDown(int key) const;
    bool GetKeyUp(int key) const;

    // Joystick j, axis a; 0 outside 10 joysticks x 20 axes.
    float GetJoystickAxis(int joystick, int axis) const;
    void SetJoystickAxis(int joystick, int axis, float value);

    // Pixels, origin at the bottom left.
    const Vector2f& GetMousePosition() const { return m_MousePosition; }
    void SetMousePosition(const Vector2f& position) { m_MousePosition = position; }
    // This frame's x and y movement and scroll (z).
    const Vector3f& GetMouseDelta() const { return m_MouseDelta; }
    void SetMouseDelta(const Vector3f& delta) { m_MouseDelta = delta; }
    // Window movement read by axes of type 3; only cleared on this platform.
    const Vector2f& GetWindowShakeDelta() const { return m_WindowShakeDelta; }

    const std::vector<InputAxis>& GetAxes() const { return m_Axes; }
    std::vector<InputAxis>& GetAxes() { return m_Axes; }

    // Replaces the axes with the 17 default ones; empties the composition string.
    void SetDefaultValues() override;
    void MakeDefaultAxes();
    // After loading: the state starts from rest.
    void CheckConsistency() override { ResetInput(); }

    const std::string& GetInputString() const { return m_InputString; }
    void AppendInputString(const std::string& text) { m_InputString += text; }
    const std::string& GetCompositionString() const { return m_CompositionString; }
    void SetCompositionString(const std::string& text) { m_CompositionString = text; }

    const Vector2f& GetTextFieldCursorPos() const { return m_TextFieldCursorPos; }
    void SetTextFieldCursorPos(const Vector2f& position) { m_TextFieldCursorPos = position; }

    // Set by the GUI while a text field takes keyboard input.
    bool GetTextFieldInput() const { return m_TextFieldInput; }
    void SetTextFieldInput(bool value) { m_TextFieldInput = value; }

    // Set by a quit request, cleared by a script cancelling it.
    bool GetShouldQuit() const { return m_ShouldQuit; }
    void SetShouldQuit(bool value) { m_ShouldQuit = value; }

private:
    std::vector<InputAxis> m_Axes;
    std::bitset<kKeyCodeCount> m_Keys;
    std::bitset<kKeyCodeCount> m_KeysDown;
    std::bitset<kKeyCodeCount> m_KeysUp;
    Vector3f m_MouseDelta;
    Vector2f m_MousePosition;
    Vector2f m_WindowShakeDelta;
    float m_Joysticks[kMaxJoysticks][kMaxJoystickAxes] = {};
    std::string m_InputString;
    std::string m_CompositionString;
    Vector2f m_TextFieldCursorPos;
    bool m_TextFieldInput = false;
    bool m_ShouldQuit = false;
};

// Slot 1 of the managers table; nullptr while there is none.
InputManager* GetInputManagerPtr();
// Only once the input manager exists.
InputManager& GetInputManager();
