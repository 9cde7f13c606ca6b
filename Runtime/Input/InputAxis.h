#pragma once
// One configured input axis ("Horizontal", "Fire1", "Mouse X", ...). The input
// manager keeps a list of them and updates each once per frame, in list order.

#include "Runtime/Serialize/SerializeMacros.h"

#include <string>

class InputManager;

class InputAxis
{
public:
    // Serialized as "InputAxis" version 3; buttons are stored by key name.
    DECLARE_SERIALIZE_NO_PPTR(InputAxis)

    // What drives the axis.
    enum Type
    {
        kKeyOrButton = 0,
        kMouseMovement = 1,
        kJoystickAxis = 2,
        kWindowMovement = 3,
    };

    InputAxis();
    explicit InputAxis(const std::string& name);
    virtual ~InputAxis() = default;

    // Advances the axis by one frame of deltaTime seconds, reading keys, mouse,
    // joystick and window state from the manager.
    virtual void Update(const InputManager& input, float deltaTime);

    float GetValue() const { return m_Value; }
    float GetValueRaw() const { return m_RawValue; }
    // Both values back to 0 (input reset).
    void ResetValue()
    {
        m_Value = 0.0f;
        m_RawValue = 0.0f;
    }

    std::string m_Name;
    std::string m_DescriptiveName;
    std::string m_DescriptiveNegativeName;
    // Key codes; 0 is "no key".
    int m_PositiveButton = 0;
    int m_NegativeButton = 0;
    int m_AltPositiveButton = 0;
    int m_AltNegativeButton = 0;
    int m_JoyNum = 0; // joystick read by a joystick axis
    int m_Type = kKeyOrButton;
    int m_Axis = 0;             // 0 x, 1 y, 2 scroll (mouse only)
    float m_Gravity = 0.0f;     // return speed toward 0, per second
    float m_Dead = 0.001f;      // joystick dead zone
    float m_Sensitivity = 0.1f; // speed toward the target per second, or scale
    bool m_Snap = false;        // jump to 0 when the direction reverses
    bool m_Invert = false;      // negate value and raw value

private:
    void UpdateKeyOrButton(const InputManager& input, float deltaTime);

    float m_Value = 0.0f;
    float m_RawValue = 0.0f;
};
