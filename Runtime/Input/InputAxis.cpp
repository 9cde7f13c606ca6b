#include "Runtime/Input/InputAxis.h"

#include "Runtime/Input/InputManager.h"

#include <algorithm>

InputAxis::InputAxis() = default;

InputAxis::InputAxis(const std::string& name) : m_Name(name)
{
}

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
        m_RawValue = input.GetMouseDelta()[m_Axis == 0 ? 0 : m_Axis == 1 ? 1 : 2];
        m_Value = m_RawValue * m_Sensitivity;
        break;
    case kJoystickAxis:
    {
        m_RawValue = input.GetJoystickAxis(m_JoyNum, m_Axis);
        float v = m_RawValue * m_Sensitivity;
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
        m_RawValue = 0.0f;
    }
    else if (positive)
    {
        m_RawValue = 1.0f;
        if (m_Snap && m_Value < 0.0f)
        {
            m_Value = 0.0f;
        }
        else
        {
            m_Value += deltaTime * m_Sensitivity;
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
            float step = deltaTime * m_Gravity;
            if (m_Value > 0.0f)
                m_Value = std::max(m_Value - step, 0.0f);
            else if (m_Value < 0.0f)
                m_Value = std::min(m_Value + step, 0.0f);
        }
    }
}
