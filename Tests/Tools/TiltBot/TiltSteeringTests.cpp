// The tilt bot's hands: the sample it hands the device's input path makes
// the ball's script push the way the bot wants, the sensor noise comes from
// its seed, and the follower takes a ball along a line with corners.

#include "Tools/TiltBot/TiltSteering.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <vector>

namespace
{
// The ball script's tilt: each axis of the calibrated sample clamped to
// 0.5; the force is minus that (times the move force and sensitivity).
Vector2f ScriptPush(const Vector3f& sample, Vector2f calibration)
{
    const float tiltX = std::clamp(calibration.y - sample.y, -0.5f, 0.5f);
    const float tiltZ = std::clamp(sample.x - calibration.x, -0.5f, 0.5f);
    return Vector2f(-tiltX, -tiltZ);
}

float DistanceToSegment(Vector2f p, Vector2f a, Vector2f b)
{
    const Vector2f ab = b - a;
    const float t = std::clamp(Dot(p - a, ab) / Dot(ab, ab), 0.0f, 1.0f);
    return Magnitude(p - (a + ab * t));
}
} // namespace

TEST(TiltSteering, TheSampleMakesTheScriptPushTheWayAsked)
{
    struct Case
    {
        Vector2f push;
        Vector2f calibration;
    };
    const Case cases[] = {
        {{0.5f, 0.0f}, {0.0f, 0.0f}},    {{0.0f, 0.5f}, {0.0f, 0.0f}},    {{-0.3f, 0.2f}, {0.0f, 0.0f}},
        {{0.25f, -0.5f}, {0.2f, -0.4f}}, {{-0.5f, -0.5f}, {-0.1f, 0.3f}}, {{0.0f, 0.0f}, {0.3f, 0.3f}},
    };
    for (const Case& c : cases)
    {
        const Vector3f sample = AccelerationForPush(c.push, c.calibration);
        const Vector2f pushed = ScriptPush(sample, c.calibration);
        EXPECT_NEAR(pushed.x, c.push.x, 1e-5f) << c.push.x << ", " << c.push.y;
        EXPECT_NEAR(pushed.y, c.push.y, 1e-5f) << c.push.x << ", " << c.push.y;
        // A device at rest: 1 g in all, face up.
        EXPECT_NEAR(Magnitude(sample), 1.0f, 1e-5f);
        EXPECT_LT(sample.z, 0.0f);
    }
}

TEST(TiltSteering, SensorNoiseComesFromTheSeed)
{
    auto samples = [](std::uint32_t seed, float noise)
    {
        TiltSensor sensor(seed, noise);
        std::vector<Vector3f> taken;
        for (int i = 0; i < 4000; ++i)
            taken.push_back(sensor.Sample(Vector2f(0.1f, -0.2f), Vector2f(0.0f, 0.0f)));
        return taken;
    };
    const Vector3f exact = AccelerationForPush(Vector2f(0.1f, -0.2f), Vector2f(0.0f, 0.0f));
    for (const Vector3f& sample : samples(7, 0.0f))
        EXPECT_EQ(sample, exact);

    const std::vector<Vector3f> first = samples(7, 0.05f);
    EXPECT_EQ(first, samples(7, 0.05f)) << "the same seed, the same samples";
    EXPECT_NE(first, samples(8, 0.05f));
    // The spread on x and y is the noise asked for; z is not touched.
    for (int axis = 0; axis < 2; ++axis)
    {
        double sum = 0.0, squares = 0.0;
        for (const Vector3f& sample : first)
        {
            const double d = sample[axis] - exact[axis];
            sum += d;
            squares += d * d;
        }
        const double mean = sum / static_cast<double>(first.size());
        EXPECT_NEAR(mean, 0.0, 0.005) << "axis " << axis;
        EXPECT_NEAR(std::sqrt(squares / static_cast<double>(first.size()) - mean * mean), 0.05, 0.005)
            << "axis " << axis;
    }
    EXPECT_EQ(first.front().z, exact.z);
}

// A ball that speeds up by 70 units/s^2 per unit of push (the script's move
// force over a rolling unit mass), a frame after the push is asked for, at
// 60 frames a second: the follower takes it round two corners to the end
// of the line without straying from it, and slows down over a hole.
TEST(TiltSteering, TheFollowerTakesABallAlongTheLine)
{
    const std::vector<TiltWaypoint> line = {{Vector2f(0.0f, 0.0f), false},
                                            {Vector2f(6.0f, 0.0f), false},
                                            {Vector2f(6.0f, 4.0f), true},
                                            {Vector2f(2.0f, 4.0f), false}};
    std::vector<float> arrivalSpeeds;
    for (const bool endsInHole : {false, true})
    {
        SCOPED_TRACE(endsInHole ? "into a hole" : "to the goal");
        TiltFollower follower;
        follower.SetLine(line, endsInHole);
        Vector2f position = line.front().position, velocity(0.0f, 0.0f), applied(0.0f, 0.0f);
        const float dt = 1.0f / 60.0f;
        float strayed = 0.0f;
        int frame = 0;
        for (; frame < 600 && Magnitude(position - line.back().position) > 0.1f; ++frame)
        {
            velocity += applied * (70.0f * dt);
            position += velocity * dt;
            const Vector2f push = follower.Steer(position, velocity);
            EXPECT_LE(std::fabs(push.x), kTiltBotMaximumPush);
            EXPECT_LE(std::fabs(push.y), kTiltBotMaximumPush);
            applied = push;
            float nearest = 1e9f;
            for (size_t i = 1; i < line.size(); ++i)
                nearest =
                    std::min(nearest, DistanceToSegment(position, line[i - 1].position, line[i].position));
            strayed = std::max(strayed, nearest);
        }
        EXPECT_LT(frame, 600) << "never arrived; at " << position.x << ", " << position.y;
        EXPECT_LT(strayed, 0.3f);
        EXPECT_EQ(follower.GetTarget(), line.size() - 1);
        arrivalSpeeds.push_back(Magnitude(velocity));
    }
    // On at speed into the goal; slowed down over the hole.
    EXPECT_GT(arrivalSpeeds[0], 3.0f);
    EXPECT_LT(arrivalSpeeds[1], 0.6f * arrivalSpeeds[0]);
}
