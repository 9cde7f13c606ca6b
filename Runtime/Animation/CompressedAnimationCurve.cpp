#include "Runtime/Animation/CompressedAnimationCurve.h"

#include "Runtime/Animation/AnimationClip.h"

#include <algorithm>
#include <vector>

namespace
{
constexpr int kSlopeBits = 6;
constexpr float kTimeStepsPerSecond = 100.0f;
constexpr double kSecondsPerTimeStep = 0.01;

// Hundredths of a second from the start; a time that is not a number or
// does not fit goes to the nearer end.
std::uint32_t TimeSteps(float seconds)
{
    const float steps = seconds * kTimeStepsPerSecond;
    if (!(steps > 0.0f))
        return 0;
    if (steps >= 4294967296.0f)
        return 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(steps);
}

Quaternionf SlopeAt(const std::vector<float>& slopes, std::size_t first)
{
    return Quaternionf(slopes[first], slopes[first + 1], slopes[first + 2], slopes[first + 3]);
}
} // namespace

void CompressedAnimationCurve::CompressQuaternionCurve(const QuaternionCurve& source)
{
    const AnimationCurveQuat::Keys& keys = source.curve.GetKeys();
    const std::size_t count = keys.size();

    // Times are stored from min(0, earliest key) on, as differences.
    float offset = 0.0f;
    for (const QuaternionKeyframe& key : keys)
        offset = std::min(offset, key.time);
    std::vector<std::uint32_t> times(count);
    std::uint32_t previous = 0;
    for (std::size_t k = 0; k < count; ++k)
    {
        const std::uint32_t steps = TimeSteps(keys[k].time - offset);
        times[k] = steps - previous; // modulo 2^32, as the reader sums them
        previous = steps;
    }
    m_Times.PackInts(times.data(), count);

    std::vector<Quaternionf> values(count);
    for (std::size_t k = 0; k < count; ++k)
        values[k] = keys[k].value;
    m_Values.PackQuats(values.data(), count);

    // Every in-slope, then every out-slope; the out-slopes are left out when
    // each equals its in-slope.
    std::vector<float> slopes(count * 8);
    bool outEqualsIn = true;
    for (std::size_t k = 0; k < count; ++k)
    {
        for (int c = 0; c < 4; ++c)
        {
            slopes[4 * k + c] = keys[k].inSlope[c];
            slopes[4 * count + 4 * k + c] = keys[k].outSlope[c];
            outEqualsIn = outEqualsIn && keys[k].outSlope[c] == keys[k].inSlope[c];
        }
    }
    m_Slopes.PackFloats(slopes.data(), outEqualsIn ? 4 * count : 8 * count, kSlopeBits, false);

    m_PreInfinity = source.curve.GetPreInfinity();
    m_PostInfinity = source.curve.GetPostInfinity();
    m_Path = source.path;
}

bool CompressedAnimationCurve::DecompressQuaternionCurve(QuaternionCurve& target) const
{
    // Every count is checked before anything is sized from it; the values
    // need 4 bytes a key, which bounds the key count by the record's size.
    if (!m_Times.IsValid() || !m_Values.IsValid() || !m_Slopes.IsValid())
        return false;
    const std::uint64_t count = m_Times.m_NumItems;
    const std::uint64_t slopeCount = m_Slopes.m_NumItems;
    if (m_Values.m_NumItems != count || (slopeCount != 4 * count && slopeCount != 8 * count))
        return false;

    std::vector<std::uint32_t> times;
    std::vector<Quaternionf> values;
    std::vector<float> slopes;
    if (!m_Times.UnpackInts(times) || !m_Values.UnpackQuats(values) || !m_Slopes.UnpackFloats(slopes))
        return false;

    const bool separateOutSlopes = slopeCount == 8 * count;
    AnimationCurveQuat::Keys keys(static_cast<std::size_t>(count));
    std::uint32_t sum = 0;
    for (std::size_t k = 0; k < keys.size(); ++k)
    {
        sum += times[k];
        keys[k].time = static_cast<float>(static_cast<double>(sum) * kSecondsPerTimeStep);
        keys[k].value = values[k];
        keys[k].inSlope = SlopeAt(slopes, 4 * k);
        keys[k].outSlope = separateOutSlopes ? SlopeAt(slopes, 4 * keys.size() + 4 * k) : keys[k].inSlope;
    }
    target.curve.GetKeys().swap(keys);
    target.curve.SetPreInfinity(m_PreInfinity);
    target.curve.SetPostInfinity(m_PostInfinity);
    target.path = m_Path;
    return true;
}
