/*
 * Turns the state held by the input manager into a value and a raw value for one axis. Update
 * picks the source by m_Type: keys ramp the value kept from the previous frame, while mouse,
 * joystick and window shake compute it afresh, so only key axes use deltaTime. Transfer stores the
 * settings alone; both values are run-time state.
 */
#include "Runtime/Input/InputAxis.h"

#include "Runtime/Input/InputManager.h"
#include "Runtime/Serialize/SerializeUtility.h"

#include <algorithm>

InputAxis::InputAxis() = default;

InputAxis::InputAxis(const std::string& name) : m_Name(name) {}

void InputAxis::Update(const InputManager& input, float deltaTime)
{
    // The stored value of an inverted axis is the negated one; work on the
    // plain value and negate again at the end.
    if (m_Invert)
        m_Value = -m_Value;

    switch (m_Type)
    {
    case kKeyOrButton:
        UpdateKeyOrButton(input, deltaTime);
        break;
    case kMouseMovement:
        // The delta is already one frame's movement, so deltaTime is not applied, and the result
        // is not clamped to -1..1.
        m_RawValue = input.GetMouseDelta()[m_Axis == 0 ? 0 : m_Axis == 1 ? 1 : 2];
        m_Value = m_RawValue * m_Sensitivity;
        break;
    case kJoystickAxis:
    {
        m_RawValue = input.GetJoystickAxis(m_JoyNum, m_Axis);
        float v = m_RawValue * m_Sensitivity;
        // Inside the dead zone the value is 0; the rest is rescaled so that it starts from 0 at
        // the edge instead of jumping to d. With m_Dead 0.19 and v 0.595 the result is (0.595 -
        // 0.19) / 0.81 = 0.5.
        float d = m_Dead;
        if (v > 1.0f)
            m_Value = 1.0f;
        else if (v < -1.0f)
            m_Value = -1.0f;
        else if (v > -d && v < d)
            m_Value = 0.0f;
        else if (v > 0.0f)
            m_Value = (v - d) / (1.0f - d);
        else
            m_Value = -((-v - d) / (1.0f - d));
        break;
    }
    case kWindowMovement:
        m_RawValue = input.GetWindowShakeDelta()[m_Axis == 0 ? 0 : 1];
        m_Value = m_RawValue * m_Sensitivity;
        break;
    default:
        break;
    }

    if (m_Invert)
    {
        m_Value = -m_Value;
        m_RawValue = -m_RawValue;
    }
}

void InputAxis::UpdateKeyOrButton(const InputManager& input, float deltaTime)
{
    bool positive = input.GetKey(m_PositiveButton) || input.GetKey(m_AltPositiveButton);
    bool negative = input.GetKey(m_NegativeButton) || input.GetKey(m_AltNegativeButton);

    if (positive && negative)
    {
        // Opposite keys cancel in the raw value only; m_Value holds where it was.
        m_RawValue = 0.0f;
    }
    else if (positive)
    {
        m_RawValue = 1.0f;
        if (m_Snap && m_Value < 0.0f)
        {
            // The snap takes this whole frame; the ramp toward 1 starts with the next one.
            m_Value = 0.0f;
        }
        else
        {
            m_Value += deltaTime * m_Sensitivity;
            // Still negative after the step, so gravity helps: with sensitivity 3, gravity 3 and
            // 0.02 s the value goes from -1 to -0.94 and on to -0.88.
            if (m_Value < 0.0f)
                m_Value += deltaTime * m_Gravity;
            m_Value = std::min(m_Value, 1.0f);
        }
    }
    else if (negative)
    {
        m_RawValue = -1.0f;
        if (m_Snap && m_Value > 0.0f)
        {
            m_Value = 0.0f;
        }
        else
        {
            m_Value -= deltaTime * m_Sensitivity;
            if (m_Value > 0.0f)
                m_Value -= deltaTime * m_Gravity;
            m_Value = std::max(m_Value, -1.0f);
        }
    }
    else
    {
        m_RawValue = 0.0f;
        if (m_Gravity != 0.0f)
        {
            // The clamps below keep a large step from crossing 0: a value of 0.05 with a step of
            // 0.06 becomes 0, not -0.01.
            float step = deltaTime * m_Gravity;
            if (m_Value > 0.0f)
                m_Value = std::max(m_Value - step, 0.0f);
            else if (m_Value < 0.0f)
                m_Value = std::min(m_Value + step, 0.0f);
        }
    }
}

namespace
{
constexpr TransferMetaFlags kInputSettingFlags = kTransferSettingMark;

// A button is stored as its key name: an unknown code is written as "", an
// unknown name reads as 0 (no key).
template <class TransferFunction>
void TransferKey(TransferFunction& transfer, int& code, const char* name,
                 TransferMetaFlags flags = kNoTransferFlags)
{
    std::string keyName;
    if (!TransferFunction::IsReading())
        keyName = KeyCodeToName(code);
    transfer.Transfer(keyName, name, flags);
    if (TransferFunction::IsReading())
        code = KeyNameToCode(keyName);
}
} // namespace

template <class TransferFunction> void InputAxis::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(3);
    transfer.Transfer(m_Name, "m_Name");
    transfer.Transfer(m_DescriptiveName, "descriptiveName");
    transfer.Transfer(m_DescriptiveNegativeName, "descriptiveNegativeName");
    TransferKey(transfer, m_NegativeButton, "negativeButton", kInputSettingFlags);
    TransferKey(transfer, m_PositiveButton, "positiveButton", kInputSettingFlags);
    TransferKey(transfer, m_AltNegativeButton, "altNegativeButton");
    TransferKey(transfer, m_AltPositiveButton, "altPositiveButton");
    transfer.Transfer(m_Gravity, "gravity");
    transfer.Transfer(m_Dead, "dead");
    transfer.Transfer(m_Sensitivity, "sensitivity", kInputSettingFlags);
    transfer.Transfer(m_Snap, "snap");
    transfer.Transfer(m_Invert, "invert");
    // The two bools can leave the stream unaligned; pad before the int that follows.
    transfer.Align();
    transfer.Transfer(m_Type, "type", kInputSettingFlags);
    transfer.Transfer(m_Axis, "axis");
    transfer.Transfer(m_JoyNum, "joyNum");
}

INSTANTIATE_TEMPLATE_TRANSFER(InputAxis)
