/*
 * Evaluates keyed curves by turning the segment around a time into cubic coefficients, which are
 * reused while later times stay inside that segment. Evaluate and EvaluateClamp each test their
 * own cache first; on a miss they deal with times outside the keys, or let FindIndexForSampling
 * pick two keys and CalculateCacheData fill the cache. EvaluateWithoutCache instead wraps the time
 * and applies the Hermite basis directly, using m_Cache only as a search hint. The searches need
 * keys in ascending time order, and the caches do not notice edited keys, so InvalidateCache must
 * follow direct changes.
 */
#include "Runtime/Animation/AnimationCurve.h"

#include <algorithm>
#include <type_traits>

namespace
{
// Segments shorter than this are computed with this length, so two keys at
// one time divide by no zero (bits 0x38D1B717).
constexpr float kMinimumSegmentLength = 0.0001f;
// How far before the first key a clamped cache reaches.
constexpr float kClampCacheLead = 1000.0f;

// The float components of a curve value.
template <class T> constexpr int kComponentCount = sizeof(T) / sizeof(float);

// The index is ignored for a float, whose component count is 1, so the same component loops serve
// all three value types.
inline float& CurveComponent(float& v, int)
{
    return v;
}
inline float CurveComponent(const float& v, int)
{
    return v;
}
inline float& CurveComponent(Vector3f& v, int i)
{
    return v[i];
}
inline float CurveComponent(const Vector3f& v, int i)
{
    return v[i];
}
inline float& CurveComponent(Quaternionf& v, int i)
{
    return v[i];
}
inline float CurveComponent(const Quaternionf& v, int i)
{
    return v[i];
}

// A quaternion segment is stepped as a whole when any of its eight bounding
// slope components is +infinity; float and Vector3f segments component by
// component.
template <class T> constexpr bool kStepsAllComponents = std::is_same_v<T, Quaternionf>;

template <class T> bool AnyComponentIsPositiveInfinity(const T& a, const T& b)
{
    for (int c = 0; c < kComponentCount<T>; ++c)
    {
        // Only exactly +infinity counts; a very large finite slope still gives a cubic.
        if (CurveComponent(a, c) == HUGE_VALF || CurveComponent(b, c) == HUGE_VALF)
            return true;
    }
    return false;
}

// Makes cache hold value over [start, end) and evaluates it at t.
template <class T>
T HoldValue(typename AnimationCurveTpl<T>::Cache& cache, float start, float end, const T& value, float t)
{
    cache.time = start;
    cache.timeEnd = end;
    // With the upper three coefficients zero, the cubic returns value at each time in the range.
    // cache.index is left alone, so the next search still starts near the last segment.
    cache.coeff[0] = cache.coeff[1] = cache.coeff[2] = CurveZeroValue<T>();
    cache.coeff[3] = value;
    return cache.Evaluate(t);
}
} // namespace

template <class T> T AnimationCurveTpl<T>::Cache::Evaluate(float t) const
{
    // u counts from the cached start, not from zero: with time 3 and coefficients (0, 0, 2, 1), t
    // = 3.5 gives u = 0.5 and a result of 2.
    const float u = t - time;
    T result = CurveZeroValue<T>();
    for (int c = 0; c < kComponentCount<T>; ++c)
    {
        CurveComponent(result, c) = ((CurveComponent(coeff[0], c) * u + CurveComponent(coeff[1], c)) * u +
                                     CurveComponent(coeff[2], c)) *
                                        u +
                                    CurveComponent(coeff[3], c);
    }
    return result;
}

template <class T> T AnimationCurveTpl<T>::Evaluate(float t)
{
    // Tested before the keys are looked at, so a cache left over from edited keys would still
    // answer here.
    if (m_Cache.Hits(t))
        return m_Cache.Evaluate(t);

    const int count = GetKeyCount();
    if (count == 0)
        return CurveZeroValue<T>();
    if (count == 1)
        return m_Curve[0].value;

    const KeyframeTpl<T>& first = m_Curve.front();
    const KeyframeTpl<T>& last = m_Curve.back();
    // Includes the last key's own time. In repeat mode that time already belongs to the next
    // period: with keys at 0 and 2, t = 2 wraps to 0 and gives the first key's value.
    if (t >= last.time)
    {
        return m_PostInfinity == kInfinityClamp ? HoldValue<T>(m_Cache, last.time, HUGE_VALF, last.value, t)
                                                : EvaluateWrapped(t, m_PostInfinity);
    }
    // The clamped range starts well before t so that sampling further back still hits: with the
    // first key at 0, t = -5 caches [-1005, 0).
    if (t < first.time)
    {
        return m_PreInfinity == kInfinityClamp
                   ? HoldValue<T>(m_Cache, t - kClampCacheLead, first.time, first.value, t)
                   : EvaluateWrapped(t, m_PreInfinity);
    }
    return EvaluateSegment(m_Cache, t);
}

// Repeat mode caches the segment moved into t's period, so the rest of that
// period's segment hits; ping-pong (and unknown modes) go uncached.
template <class T> T AnimationCurveTpl<T>::EvaluateWrapped(float t, int mode)
{
    // Ping-pong plays every other period backwards, which a segment merely shifted in time cannot
    // represent.
    if (mode != kInfinityRepeat)
        return EvaluateWithoutCache(t);
    const float first = m_Curve.front().time;
    const float length = m_Curve.back().time - first;
    if (!(length > 0.0f))
        return m_Curve.front().value; // every key at one time: no period to wrap by
    // With keys at 0 and 2, t = 5 wraps to 1. The offset is then 4, so the segment is cached as
    // [4, 6) and t = 5.5 hits without wrapping again.
    const float wrapped = first + Repeat(t - first, length);
    int lhs, rhs;
    FindIndexForSampling(m_Cache, wrapped, lhs, rhs);
    CalculateCacheData(m_Cache, lhs, rhs, t - wrapped);
    return m_Cache.Evaluate(t);
}

template <class T> T AnimationCurveTpl<T>::EvaluateClamp(float t)
{
    if (m_ClampCache.Hits(t))
        return m_ClampCache.Evaluate(t);
    if (m_Curve.empty())
        return CurveZeroValue<T>();

    const KeyframeTpl<T>& first = m_Curve.front();
    const KeyframeTpl<T>& last = m_Curve.back();
    // At exactly the last key's time the search returns that key as both ends. The cached range is
    // then empty and never hits, but u is 0 and the key's value comes out.
    if (t > last.time)
        return HoldValue<T>(m_ClampCache, last.time, HUGE_VALF, last.value, t);
    if (t < first.time)
        return HoldValue<T>(m_ClampCache, t - kClampCacheLead, first.time, first.value, t);
    return EvaluateSegment(m_ClampCache, t);
}

template <class T> T AnimationCurveTpl<T>::EvaluateSegment(Cache& cache, float t)
{
    int lhs, rhs;
    FindIndexForSampling(cache, t, lhs, rhs);
    CalculateCacheData(cache, lhs, rhs, 0.0f);
    return cache.Evaluate(t);
}

template <class T> float AnimationCurveTpl<T>::WrapTime(float t) const
{
    if (m_Curve.size() < 2)
        return t;
    const float first = m_Curve.front().time;
    const float last = m_Curve.back().time;
    int mode;
    // A time equal to either end counts as inside and is returned unchanged.
    if (first > t)
    {
        if (m_PreInfinity == kInfinityClamp)
            return first;
        mode = m_PreInfinity;
    }
    else if (last < t)
    {
        if (m_PostInfinity == kInfinityClamp)
            return last;
        mode = m_PostInfinity;
    }
    else
    {
        return t;
    }
    const float length = last - first;
    if (!(length > 0.0f))
        return first;
    // With keys at 1 and 3, t = 3.5 is 2.5 past the first key: ping-pong turns back to 2.5, repeat
    // starts over at 1.5.
    if (mode == kInfinityPingPong)
        return first + PingPong(t - first, length);
    return first + Repeat(t - first, length);
}

template <class T> T AnimationCurveTpl<T>::EvaluateWithoutCache(float t) const
{
    const int count = GetKeyCount();
    if (count == 0)
        return CurveZeroValue<T>();
    if (count == 1)
        return m_Curve[0].value;
    if (!(m_Curve.back().time > m_Curve.front().time) &&
        (t < m_Curve.front().time || t > m_Curve.back().time))
        return m_Curve.front().value; // a zero-length period

    const float wrapped = WrapTime(t);
    int lhs, rhs;
    FindIndexForSampling(m_Cache, wrapped, lhs, rhs);
    const Keyframe& left = m_Curve[static_cast<size_t>(lhs)];
    const Keyframe& right = m_Curve[static_cast<size_t>(rhs)];

    const float dx = right.time - left.time;
    float s = 0.0f, dxForSlopes = 0.0f;
    // dx is 0 when both indices name the same key or the two keys share a time; s then stays 0 and
    // the left value results.
    if (dx != 0.0f)
    {
        s = (wrapped - left.time) / dx;
        dxForSlopes = dx;
    }
    const bool stepAll =
        kStepsAllComponents<T> && AnyComponentIsPositiveInfinity(left.outSlope, right.inSlope);
    T result = CurveZeroValue<T>();
    for (int c = 0; c < kComponentCount<T>; ++c)
    {
        const float outSlope = CurveComponent(left.outSlope, c);
        const float inSlope = CurveComponent(right.inSlope, c);
        // Must be tested before interpolating, since an infinite slope times a zero basis weight
        // would give NaN.
        if (stepAll || outSlope == HUGE_VALF || inSlope == HUGE_VALF)
        {
            CurveComponent(result, c) = CurveComponent(left.value, c);
            continue;
        }
        // Slopes are per second while s runs from 0 to 1, so they are scaled by the segment
        // length: a slope of 3 over 2 seconds becomes 6.
        CurveComponent(result, c) =
            HermiteInterpolate(s, CurveComponent(left.value, c), dxForSlopes * outSlope,
                               dxForSlopes * inSlope, CurveComponent(right.value, c));
    }
    return result;
}

template <class T> std::pair<float, float> AnimationCurveTpl<T>::GetRange() const
{
    if (m_Curve.empty())
        return {HUGE_VALF, -HUGE_VALF};
    return {m_Curve.front().time, m_Curve.back().time};
}

template <class T> int AnimationCurveTpl<T>::AddKey(const Keyframe& key)
{
    InvalidateCache();
    // Finds the first key not earlier than the new one, the only place an equal time needs
    // checking. With keys at 0, 1 and 3, adding 2 returns index 2 and adding 1 returns -1.
    auto at = std::lower_bound(m_Curve.begin(), m_Curve.end(), key.time,
                               [](const Keyframe& k, float time) { return k.time < time; });
    if (at != m_Curve.end() && at->time == key.time)
        return -1;
    // insert may reallocate, so the index is taken from the iterator it returns.
    at = m_Curve.insert(at, key);
    return static_cast<int>(at - m_Curve.begin());
}

// The cached segment and the two after it (moving forward), or the cached
// key and the two before it (moving back), before a binary search. Of equal
// key times the last is the left key of the following segment.
template <class T>
void AnimationCurveTpl<T>::FindIndexForSampling(const Cache& cache, float t, int& lhs, int& rhs) const
{
    const int count = GetKeyCount();
    int i = cache.index;
    // A hint left from longer keys is ignored rather than read past the end.
    if (i >= 0 && i < count)
    {
        if (m_Curve[static_cast<size_t>(i)].time < t)
        {
            // Key i is before t, so the first later key beyond t closes the segment. With hint 4,
            // key 5 at 1.0 and key 6 at 1.5, t = 1.2 gives 5 and 6.
            for (int k = 0; k < 3; ++k)
            {
                const int j = i + k + 1;
                if (j < count && t < m_Curve[static_cast<size_t>(j)].time)
                {
                    lhs = i + k;
                    rhs = std::min(i + k + 1, count - 1);
                    return;
                }
            }
        }
        else
        {
            // A time equal to the hinted key's also comes here and matches at once.
            for (int k = 0; k < 3; ++k)
            {
                if (i >= 0 && t >= m_Curve[static_cast<size_t>(i)].time)
                {
                    lhs = i;
                    rhs = std::min(i + 1, count - 1);
                    return;
                }
                --i;
            }
        }
    }

    // The number of keys whose time is <= t.
    int low = 0;
    // With keys at 0, 1 and 2, t = 1 ends with low = 2, which gives the segment from key 1 to key
    // 2.
    int remaining = count;
    while (remaining > 0)
    {
        const int half = remaining >> 1;
        if (t < m_Curve[static_cast<size_t>(low + half)].time)
        {
            remaining = half;
        }
        else
        {
            low = low + half + 1;
            remaining = remaining - half - 1;
        }
    }
    // A time before the first key samples the first segment from its start.
    lhs = std::max(low - 1, 0);
    // From the last key's time on, low equals count, and both indices become the last key.
    rhs = std::min(low, count - 1);
}

template <class T>
void AnimationCurveTpl<T>::CalculateCacheData(Cache& cache, int lhs, int rhs, float offset) const
{
    const Keyframe& left = m_Curve[static_cast<size_t>(lhs)];
    const Keyframe& right = m_Curve[static_cast<size_t>(rhs)];
    cache.index = lhs;
    cache.time = left.time + offset;
    cache.timeEnd = right.time + offset;

    // Taken from the keys without the offset, so moving a segment in time does not change its
    // shape. The minimum length affects the coefficients only, not timeEnd.
    float dx = right.time - left.time;
    if (dx < kMinimumSegmentLength)
        dx = kMinimumSegmentLength;
    const float inverse = 1.0f / (dx * dx);
    const bool stepAll =
        kStepsAllComponents<T> && AnyComponentIsPositiveInfinity(left.outSlope, right.inSlope);
    for (int c = 0; c < kComponentCount<T>; ++c)
    {
        const float m1 = CurveComponent(left.outSlope, c);
        const float m2 = CurveComponent(right.inSlope, c);
        const float value = CurveComponent(left.value, c);
        // A Vector3f with an infinite x slope holds x while y and z still interpolate; a
        // quaternion holds all four components.
        if (stepAll || m1 == HUGE_VALF || m2 == HUGE_VALF)
        {
            CurveComponent(cache.coeff[0], c) = 0.0f;
            CurveComponent(cache.coeff[1], c) = 0.0f;
            CurveComponent(cache.coeff[2], c) = 0.0f;
            CurveComponent(cache.coeff[3], c) = value;
            continue;
        }
        const float dy = CurveComponent(right.value, c) - value;
        // The cubic meets both values and both slopes. From 0 to 1 over 2 seconds with flat
        // slopes, the coefficients are -0.25, 0.75, 0 and 0, and u = 2 gives -2 + 3 = 1.
        CurveComponent(cache.coeff[0], c) = ((dx * m1 + dx * m2) - dy - dy) * inverse / dx;
        CurveComponent(cache.coeff[1], c) = ((dy + dy) + dy - dx * m1 - dx * m1 - dx * m2) * inverse;
        CurveComponent(cache.coeff[2], c) = m1;
        CurveComponent(cache.coeff[3], c) = value;
    }
}

// The member bodies are in this source file and the header declares these instantiations extern,
// so a further value type needs a line in both.
template class AnimationCurveTpl<float>;
template class AnimationCurveTpl<Vector3f>;
template class AnimationCurveTpl<Quaternionf>;
