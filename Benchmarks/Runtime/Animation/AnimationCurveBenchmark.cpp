// Costs of curve evaluation on a 1,000-key float curve by what the cache
// finds: a time in the cached segment, a time in the segment next to it, and
// a time far away (binary search); and clamped sampling of a quaternion
// curve as a playing animation does it, one frame at a time.

#include "Runtime/Animation/AnimationCurve.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
const int kKeyCount = 1000;
const float kKeyInterval = 0.1f;

AnimationCurve MakeFloatCurve()
{
    AnimationCurve curve;
    for (int k = 0; k < kKeyCount; ++k)
    {
        Keyframe key(kKeyInterval * static_cast<float>(k), std::sin(0.37f * static_cast<float>(k)));
        key.inSlope = key.outSlope = std::cos(0.37f * static_cast<float>(k));
        curve.GetKeys().push_back(key);
    }
    curve.InvalidateCache();
    return curve;
}

// The middle of segment k.
float SegmentTime(int k)
{
    return kKeyInterval * (static_cast<float>(k) + 0.5f);
}

void BM_EvaluateCacheHit(benchmark::State& state)
{
    AnimationCurve curve = MakeFloatCurve();
    const float times[4] = {SegmentTime(500) - 0.04f, SegmentTime(500) - 0.01f, SegmentTime(500) + 0.02f,
                            SegmentTime(500) + 0.04f};
    int i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(curve.Evaluate(times[i]));
        i = (i + 1) & 3;
    }
}
BENCHMARK(BM_EvaluateCacheHit);

// Every call moves one segment on or one back: the search's first steps.
void BM_EvaluateNeighbourSegment(benchmark::State& state)
{
    AnimationCurve curve = MakeFloatCurve();
    int k = 0;
    int step = 1;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(curve.Evaluate(SegmentTime(k)));
        if (k + step < 0 || k + step >= kKeyCount - 1)
            step = -step;
        k += step;
    }
}
BENCHMARK(BM_EvaluateNeighbourSegment);

// Times scattered over the curve: nearly every call searches the keys.
void BM_EvaluateBinarySearch(benchmark::State& state)
{
    AnimationCurve curve = MakeFloatCurve();
    std::vector<float> times(4096);
    std::uint32_t seed = 7;
    for (float& t : times)
    {
        seed = seed * 1664525u + 1013904223u;
        t = SegmentTime(static_cast<int>((seed >> 8) % (kKeyCount - 1)));
    }
    size_t i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(curve.Evaluate(times[i]));
        i = (i + 1) & (times.size() - 1);
    }
}
BENCHMARK(BM_EvaluateBinarySearch);

// A 30-keys-a-second rotation curve sampled at 60 frames a second, looping.
void BM_EvaluateClampQuaternion(benchmark::State& state)
{
    AnimationCurveQuat curve;
    const float keyInterval = 1.0f / 30.0f;
    for (int k = 0; k < kKeyCount; ++k)
    {
        const float angle = 0.05f * static_cast<float>(k);
        QuaternionKeyframe key(keyInterval * static_cast<float>(k),
                               Quaternionf(0.0f, std::sin(angle), 0.0f, std::cos(angle)));
        key.inSlope = key.outSlope =
            Quaternionf(0.0f, 0.75f * std::cos(angle), 0.0f, -0.75f * std::sin(angle));
        curve.GetKeys().push_back(key);
    }
    curve.InvalidateCache();
    const float end = curve.GetRange().second;
    float t = 0.0f;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(curve.EvaluateClamp(t));
        t += 1.0f / 60.0f;
        if (t > end)
            t = 0.0f;
    }
}
BENCHMARK(BM_EvaluateClampQuaternion);
} // namespace
