#pragma once
// The tilt bot's hands: follows a line of waypoints by the ball's position
// and velocity, asking for a push (the tilt the ball's script turns into a
// force), and turns a push into the accelerometer sample that makes the
// script push that way, with the device's sensor noise.
//
// The ball's script pushes with -clamp(calibration.y - sample.y) along x
// and -clamp(sample.x - calibration.x) along z, each clamped to 0.5; so the
// push (px, pz) is the sample (calibration.x - pz, calibration.y + px).

#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Tools/TiltBot/TiltRoute.h"

#include <cstdint>
#include <random>
#include <vector>

// The largest push on each axis the ball's script takes.
constexpr float kTiltBotMaximumPush = 0.5f;

struct TiltSteeringSettings
{
    float cruiseSpeed = 4.0f;   // along straight runs, units a second
    float cornerSpeed = 1.2f;   // through a right-angle corner
    float holeSpeed = 0.5f;     // arriving over a hole it means to fall into
    float braking = 8.0f;       // the slowing down it plans for, units a second squared
    float velocityGain = 0.2f;  // push per unit a second of velocity error
    float lateralGain = 4.0f;   // speed back to the line per unit off it
    float lateralSpeed = 2.0f;  // at most
    float reachDistance = 0.2f; // a waypoint is passed this near it along the line
};

class TiltFollower
{
public:
    explicit TiltFollower(TiltSteeringSettings settings = {}) : m_Settings(settings) {}

    // The line to follow from its first point; endsInHole: the last point is
    // a hole the ball means to fall into (it slows down for it).
    void SetLine(std::vector<TiltWaypoint> line, bool endsInHole);
    // The push (x, z) for the ball at position with velocity, each axis within
    // kTiltBotMaximumPush. The line's last point is never passed.
    Vector2f Steer(Vector2f position, Vector2f velocity);
    // The index of the waypoint the ball is heading for.
    size_t GetTarget() const { return m_Target; }
    const std::vector<TiltWaypoint>& GetLine() const { return m_Line; }

private:
    // The speed allowed when arriving at waypoint i.
    float ArrivalSpeed(size_t i) const;

    TiltSteeringSettings m_Settings;
    std::vector<TiltWaypoint> m_Line;
    bool m_EndsInHole = false;
    size_t m_Target = 1;
};

// The sensor: a push as the accelerometer sample (x, y, z) in g of a device
// held that way, with normal noise of the given standard deviation (g) on x
// and y from the seeded generator.
class TiltSensor
{
public:
    TiltSensor(std::uint32_t seed, float noise) : m_Random(seed), m_Noise(noise) {}
    Vector3f Sample(Vector2f push, Vector2f calibration);

private:
    std::mt19937 m_Random;
    float m_Noise;
};

// The sample without noise.
Vector3f AccelerationForPush(Vector2f push, Vector2f calibration);
