/*
 * Turns a line of waypoints into pushes, and pushes into accelerometer samples. SetLine restarts
 * the follower; each Steer call then moves the target past reached waypoints, picks a speed that
 * can still brake to ArrivalSpeed, and scales the velocity error into a clamped push. The target
 * is kept between calls and only moves forward until the next SetLine.
 */
#include "Tools/TiltBot/TiltSteering.h"

#include <algorithm>
#include <cmath>

namespace
{
Vector2f Direction(Vector2f from, Vector2f to)
{
    return NormalizeSafe(to - from);
}

float ClampPush(float value)
{
    return std::clamp(value, -kTiltBotMaximumPush, kTiltBotMaximumPush);
}

Vector2f ClampPush(Vector2f push)
{
    return Vector2f(ClampPush(push.x), ClampPush(push.y));
}
} // namespace

void TiltFollower::SetLine(std::vector<TiltWaypoint> line, bool endsInHole)
{
    m_Line = std::move(line);
    m_EndsInHole = endsInHole;
    // Steer works on the segment from m_Target - 1 to m_Target, so the target must never be 0.
    m_Target = 1;
}

float TiltFollower::ArrivalSpeed(size_t i) const
{
    if (i + 1 >= m_Line.size())
        return m_EndsInHole ? m_Settings.holeSpeed : m_Settings.cruiseSpeed;
    const Vector2f in = Direction(m_Line[i - 1].position, m_Line[i].position);
    const Vector2f out = Direction(m_Line[i].position, m_Line[i + 1].position);
    // With the default settings a straight run gives 4, a 45 degree bend 1.2 + 2.8 * 0.5 = 2.6,
    // and a right angle or sharper 1.2.
    const float straightness = std::max(0.0f, Dot(in, out));
    return m_Settings.cornerSpeed +
           (m_Settings.cruiseSpeed - m_Settings.cornerSpeed) * straightness * straightness;
}

Vector2f TiltFollower::Steer(Vector2f position, Vector2f velocity)
{
    // No line: hold still.
    if (m_Line.size() < 2)
        return ClampPush(-velocity * m_Settings.velocityGain);
    Vector2f from, along;
    float remaining = 0.0f;
    while (true)
    {
        from = m_Line[m_Target - 1].position;
        const Vector2f to = m_Line[m_Target].position;
        along = Direction(from, to);
        // Signed distance along the segment: negative once the ball is beyond the waypoint, so an
        // overshoot also counts as reached.
        remaining = Dot(to - position, along);
        if (m_Target + 1 >= m_Line.size() || remaining > m_Settings.reachDistance)
            break;
        ++m_Target;
    }

    // The speed along the line that still brakes to the arrival speed in time.
    const float arrival = ArrivalSpeed(m_Target);
    const float speed =
        std::min(m_Settings.cruiseSpeed,
                 std::sqrt(arrival * arrival + 2.0f * m_Settings.braking * std::max(0.0f, remaining)));
    // And back towards the line.
    const Vector2f offset = position - from;
    const Vector2f off = offset - along * Dot(offset, along);
    const float back = std::min(Magnitude(off) * m_Settings.lateralGain, m_Settings.lateralSpeed);
    const Vector2f wanted = along * speed - NormalizeSafe(off) * back;
    return ClampPush((wanted - velocity) * m_Settings.velocityGain);
}

Vector3f AccelerationForPush(Vector2f push, Vector2f calibration)
{
    const float x = calibration.x - push.y;
    const float y = calibration.y + push.x;
    // The rest of 1 g on the device's z axis, face up.
    const float z = -std::sqrt(std::max(0.0f, 1.0f - x * x - y * y));
    return Vector3f(x, y, z);
}

Vector3f TiltSensor::Sample(Vector2f push, Vector2f calibration)
{
    Vector3f sample = AccelerationForPush(push, calibration);
    if (m_Noise > 0.0f)
    {
        // The standard deviation must be positive, hence the test above; with zero noise the
        // generator does not advance.
        std::normal_distribution<float> noise(0.0f, m_Noise);
        sample.x += noise(m_Random);
        sample.y += noise(m_Random);
    }
    return sample;
}
