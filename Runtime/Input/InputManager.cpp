/*
 * Holds the current input state, feeds it to the configured axes, and translates between key codes
 * and key names. Setters record keys and joystick positions, ProcessInput lets each axis read
 * them, and InputEndFrame then clears what belongs to one frame; clearing earlier would lose short
 * key presses and mouse movement. The name tables are shared by all managers and filled on first
 * use, so names can be converted before a manager exists.
 */
#include "Runtime/Input/InputManager.h"

#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Serialize/SerializeUtility.h"
#include "Runtime/Utilities/LogAssert.h"

#include <unordered_map>

namespace
{
// Code-to-name table (empty string: no name) and its inverse.
std::string gKeyNames[kKeyCodeCount];
std::unordered_map<std::string, int> gKeyCodes;
bool gKeyNamesInitialized = false;

bool IsValidKey(int key)
{
    return key >= 0 && key < kKeyCodeCount;
}

void FillKeyNames()
{
    auto set = [](int code, const char* name) { gKeyNames[code] = name; };

    set(8, "backspace");
    set(9, "tab");
    set(12, "clear");
    set(13, "return");
    set(19, "pause");
    set(27, "escape");
    set(32, "space");
    // Printable ASCII keys are named by their own character; '%' has no key.
    for (int c = 33; c <= 64; ++c)
        if (c != 37)
            gKeyNames[c] = std::string(1, static_cast<char>(c));
    // Codes 65 to 90 get no name, so letters are known by their lower-case form: "a" is 97, while
    // "A" is not found and gives 0.
    for (int c = 91; c <= 122; ++c)
        gKeyNames[c] = std::string(1, static_cast<char>(c));
    set(127, "delete");
    for (int i = 0; i <= 95; ++i)
        gKeyNames[160 + i] = Format("world %d", i);
    // The brackets keep keypad names distinct from the main row in the reverse map: "1" is code 49
    // and "[1]" is 257.
    for (int i = 0; i <= 9; ++i)
        gKeyNames[256 + i] = Format("[%d]", i);
    const char* keypad[] = {"[.]", "[/]", "[*]", "[-]", "[+]"};
    for (int i = 0; i < 5; ++i)
        set(266 + i, keypad[i]);
    const char* navigation[] = {"enter",  "equals", "up",  "down",    "right",    "left",
                                "insert", "home",   "end", "page up", "page down"};
    // A name's place in the list decides its code ("up" is 273), so inserting one shifts all that
    // follow it; the loop count must match the list length.
    for (int i = 0; i < 11; ++i)
        set(271 + i, navigation[i]);
    for (int i = 1; i <= 15; ++i)
        gKeyNames[281 + i] = Format("f%d", i);
    const char* modifiers[] = {"numlock",    "caps lock",    "scroll lock", "right shift", "left shift",
                               "right ctrl", "left ctrl",    "right alt",   "left alt",    "right cmd",
                               "left cmd",   "left super",   "right super", "alt gr",      "compose",
                               "help",       "print screen", "sys req",     "break",       "menu",
                               "power",      "euro",         "undo"};
    for (int i = 0; i < 23; ++i)
        set(300 + i, modifiers[i]);
    for (int i = 0; i <= 6; ++i)
        gKeyNames[kMouseButton0 + i] = Format("mouse %d", i);
    for (int b = 0; b < 20; ++b)
        gKeyNames[kJoystickButton0 + b] = Format("joystick button %d", b);
    // The first 20 codes carry names without a joystick number; joystick j starts at 20 * j, so
    // joystick 2 button 3 is kJoystickButton0 + 43.
    for (int j = 1; j <= 9; ++j)
        for (int b = 0; b < 20; ++b)
            gKeyNames[kJoystickButton0 + 20 * j + b] = Format("joystick %d button %d", j, b);
}
} // namespace

void InputManager::InitializeKeyNames()
{
    // The names are filled once, but the reverse map is rebuilt on every call, which each new
    // manager makes.
    if (!gKeyNamesInitialized)
    {
        gKeyNamesInitialized = true;
        FillKeyNames();
    }
    // Walk the codes upward, so a name listed twice maps to its highest code.
    gKeyCodes.clear();
    for (int code = 0; code < kKeyCodeCount; ++code)
        if (!gKeyNames[code].empty())
            gKeyCodes[gKeyNames[code]] = code;
}

int KeyNameToCode(const std::string& name)
{
    if (!gKeyNamesInitialized)
        InputManager::InitializeKeyNames();
    auto it = gKeyCodes.find(name);
    return it == gKeyCodes.end() ? 0 : it->second;
}

std::string KeyCodeToName(int code)
{
    if (!gKeyNamesInitialized)
        InputManager::InitializeKeyNames();
    return IsValidKey(code) ? gKeyNames[code] : std::string();
}

InputManager::InputManager(BaseAllocator* allocator, ObjectCreationMode mode)
    : GlobalGameManager(allocator, mode)
{
    InitializeKeyNames();
    MakeDefaultAxes();
}

void InputManager::SetDefaultValues()
{
    m_Axes.clear();
    m_CompositionString.clear();
    MakeDefaultAxes();
}

// Appends to m_Axes without clearing it, so SetDefaultValues empties the list first. Some names
// occur twice, once for keyboard or mouse buttons and once for the joystick; both entries stay as
// separate axes.
void InputManager::MakeDefaultAxes()
{
    struct DefaultAxis
    {
        const char* name;
        int type;
        const char* positive;
        const char* negative;
        const char* altPositive;
        const char* altNegative;
        float gravity;
        float dead;
        float sensitivity;
        bool snap;
        bool invert;
        int axis;
    };
    // Gravity and sensitivity 1000 make a button act as a switch: at 0.02 s the step is 20, which
    // UpdateKeyOrButton cuts off at 1 or 0. A sensitivity of 3 takes about a third of a second
    // from 0 to 1.
    static const DefaultAxis kDefaults[] = {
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
    for (const DefaultAxis& d : kDefaults)
    {
        InputAxis axis(d.name);
        axis.m_Type = d.type;
        axis.m_PositiveButton = KeyNameToCode(d.positive);
        axis.m_NegativeButton = KeyNameToCode(d.negative);
        axis.m_AltPositiveButton = KeyNameToCode(d.altPositive);
        axis.m_AltNegativeButton = KeyNameToCode(d.altNegative);
        axis.m_Gravity = d.gravity;
        axis.m_Dead = d.dead;
        axis.m_Sensitivity = d.sensitivity;
        axis.m_Snap = d.snap;
        axis.m_Invert = d.invert;
        axis.m_Axis = d.axis;
        m_Axes.push_back(axis);
    }
}

void InputManager::ProcessInput()
{
    TimeManager* time = GetTimeManagerPtr();
    // Without a time manager the step is 0: key axes hold their value unless they snap, and the
    // other types work as usual.
    ProcessInput(time != nullptr ? time->GetDeltaTime() : 0.0f);
}

void InputManager::ProcessInput(float deltaTime)
{
    for (InputAxis& axis : m_Axes)
        axis.Update(*this, deltaTime);
}

void InputManager::InputEndFrame()
{
    // Held keys and joystick positions stay until a setter or ResetInput changes them.
    m_KeysDown.reset();
    m_KeysUp.reset();
    m_MouseDelta = Vector3f::zero;
    m_WindowShakeDelta = Vector2f::zero;
    m_InputString.clear();
}

void InputManager::ResetInput()
{
    for (InputAxis& axis : m_Axes)
        axis.ResetValue();
    // Held keys are dropped without setting m_KeysUp, so GetKeyUp reports no release; the next
    // pressed call for such a key counts as a new press.
    m_Keys.reset();
    m_KeysDown.reset();
    m_KeysUp.reset();
    for (auto& joystick : m_Joysticks)
        for (float& value : joystick)
            value = 0.0f;
    m_MouseDelta = Vector3f::zero;
    m_WindowShakeDelta = Vector2f::zero;
}

void InputManager::SetKeyState(int key, bool pressed)
{
    if (!IsValidKey(key))
    {
        ErrorString(Format("Invalid key code %d.", key));
        return;
    }
    // Edges are recorded only on a change, so a repeated press of a held key does not set
    // m_KeysDown again.
    if (pressed && !m_Keys[key])
        m_KeysDown[key] = true;
    if (!pressed && m_Keys[key])
        m_KeysUp[key] = true;
    m_Keys[key] = pressed;
}

bool InputManager::GetKey(int key) const
{
    // m_KeysDown keeps a short tap visible: after SetKeyState(32, true) and SetKeyState(32, false)
    // m_Keys[32] is false, yet GetKey(32) answers true until InputEndFrame.
    return IsValidKey(key) && (m_Keys[key] || m_KeysDown[key]);
}

bool InputManager::GetKeyDown(int key) const
{
    return IsValidKey(key) && m_KeysDown[key];
}

bool InputManager::GetKeyUp(int key) const
{
    return IsValidKey(key) && m_KeysUp[key];
}

float InputManager::GetJoystickAxis(int joystick, int axis) const
{
    // An axis can ask for an out-of-range joystick every frame, so this answers 0 quietly where
    // the setter reports an error.
    if (joystick < 0 || joystick >= kMaxJoysticks || axis < 0 || axis >= kMaxJoystickAxes)
        return 0.0f;
    return m_Joysticks[joystick][axis];
}

void InputManager::SetJoystickAxis(int joystick, int axis, float value)
{
    if (joystick < 0 || joystick >= kMaxJoysticks || axis < 0 || axis >= kMaxJoystickAxes)
    {
        ErrorString(Format("Invalid joystick axis %d of joystick %d.", axis, joystick));
        return;
    }
    m_Joysticks[joystick][axis] = value;
}

template <class TransferFunction> void InputManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // Of this class's own state only the axes are stored; keys, mouse and joysticks are run-time
    // state.
    transfer.Transfer(m_Axes, "m_Axes", kTransferSettingMark);
}

InputManager* GetInputManagerPtr()
{
    return static_cast<InputManager*>(GetManagerPtrFromTable(kManagerInputManager));
}

InputManager& GetInputManager()
{
    // For callers that know the manager is registered; the pointer is not tested here.
    return *GetInputManagerPtr();
}

IMPLEMENT_CLASS(InputManager)
IMPLEMENT_OBJECT_SERIALIZE(InputManager)
