#pragma once
// Animation curves: a time in seconds mapped to a value by cubic Hermite
// segments between keys. One design serves three value types:
//
//   AnimationCurve      float       keys Keyframe          16 bytes a key
//   AnimationCurveVec3  Vector3f    keys Vector3Keyframe   40 bytes a key
//   AnimationCurveQuat  Quaternionf keys QuaternionKeyframe 52 bytes a key
//
// A segment runs from a key's outSlope to the next key's inSlope; a slope of
// exactly +infinity on either side makes it stepped (it holds the left key's
// value). Outside the key range the infinity modes apply (ping-pong, repeat,
// clamp; any other mode number behaves as repeat).
//
// Each curve keeps two segment caches holding the cubic's coefficients:
// `Evaluate` uses `m_Cache`, `EvaluateClamp` uses `m_ClampCache`, so mode-aware
// and clamped sampling of one curve do not evict each other. A hit is one
// range test and one cubic; a miss tries the neighbouring segments, then a
// binary search. Evaluation writes the caches: one curve is never evaluated
// by two threads at once. Whoever changes keys directly calls
// InvalidateCache afterwards.
//
// Curves carry no dependency on the animation component: audio sources use
// them for their custom curves.

#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/SerializeValueTypes.h"

#include <cmath>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

// Zero in every component (a quaternion's default is the identity).
template <class T> constexpr T CurveZeroValue()
{
    if constexpr (std::is_same_v<T, Quaternionf>)
        return Quaternionf(0.0f, 0.0f, 0.0f, 0.0f);
    else
        return T{};
}

template <class T> struct KeyframeTpl
{
    float time = 0.0f;
    T value = CurveZeroValue<T>();
    T inSlope = CurveZeroValue<T>();
    T outSlope = CurveZeroValue<T>();

    KeyframeTpl() = default;
    // A key with both slopes zero.
    KeyframeTpl(float inTime, const T& inValue) : time(inTime), value(inValue) {}
};

using Keyframe = KeyframeTpl<float>;
using Vector3Keyframe = KeyframeTpl<Vector3f>;
using QuaternionKeyframe = KeyframeTpl<Quaternionf>;

// The values of m_PreInfinity and m_PostInfinity; stored as the files have them.
enum CurveInfinityMode : std::int32_t
{
    kInfinityPingPong = 0,
    kInfinityRepeat = 1,
    kInfinityClamp = 2,
};

template <class T> class AnimationCurveTpl
{
public:
    DECLARE_SERIALIZE_NO_PPTR(AnimationCurve)

    using Keyframe = KeyframeTpl<T>;
    using Keys = std::vector<Keyframe>;

    // The segment last evaluated, as a cubic in u = t - time over
    // [time, timeEnd). Empty when time is +infinity.
    struct Cache
    {
        int index = 0;
        float time = HUGE_VALF;
        float timeEnd = 0.0f;
        T coeff[4] = {CurveZeroValue<T>(), CurveZeroValue<T>(), CurveZeroValue<T>(),
                      CurveZeroValue<T>()}; // cubic, quadratic, linear, constant

        void Invalidate()
        {
            time = HUGE_VALF;
            index = 0;
        }
        bool Hits(float t) const { return time <= t && t < timeEnd; }
        T Evaluate(float t) const;
    };

    AnimationCurveTpl() = default;

    // Applies the infinity modes; uses and fills m_Cache. No key gives the
    // zero value, one key its value.
    T Evaluate(float t);
    // Holds the first or last key's value outside the key range whatever the
    // modes; uses and fills m_ClampCache. No key gives the zero value.
    T EvaluateClamp(float t);
    // Wraps t by the modes and interpolates, writing no cache.
    T EvaluateWithoutCache(float t) const;
    // t mapped into the key range by the modes (needs two keys; else t).
    float WrapTime(float t) const;
    // (first key's time, last key's time); (+infinity, -infinity) without keys.
    std::pair<float, float> GetRange() const;

    // Inserts the key in time order and returns its index; -1 (nothing
    // inserted) when a key has exactly that time. Empties both caches.
    int AddKey(const Keyframe& key);
    void InvalidateCache()
    {
        m_Cache.Invalidate();
        m_ClampCache.Invalidate();
    }

    // The segment around t, starting from cache's index: lhs and rhs are key
    // indices (equal at the last key). The curve has at least one key.
    void FindIndexForSampling(const Cache& cache, float t, int& lhs, int& rhs) const;
    // Fills cache with the segment from key lhs to key rhs, moved by offset.
    void CalculateCacheData(Cache& cache, int lhs, int rhs, float offset) const;

    int GetKeyCount() const { return static_cast<int>(m_Curve.size()); }
    const Keyframe& GetKey(int index) const { return m_Curve[static_cast<size_t>(index)]; }
    Keyframe& GetKey(int index) { return m_Curve[static_cast<size_t>(index)]; }
    const Keys& GetKeys() const { return m_Curve; }
    // Direct access; call InvalidateCache after changing keys.
    Keys& GetKeys() { return m_Curve; }
    void ResizeKeys(int count) { m_Curve.resize(static_cast<size_t>(count)); }
    void Assign(const Keyframe* begin, const Keyframe* end)
    {
        m_Curve.assign(begin, end);
        InvalidateCache();
    }

    int GetPreInfinity() const { return m_PreInfinity; }
    int GetPostInfinity() const { return m_PostInfinity; }
    // Setting a mode empties both caches.
    void SetPreInfinity(int mode)
    {
        m_PreInfinity = mode;
        InvalidateCache();
    }
    void SetPostInfinity(int mode)
    {
        m_PostInfinity = mode;
        InvalidateCache();
    }

    const Cache& GetCache() const { return m_Cache; }
    const Cache& GetClampCache() const { return m_ClampCache; }

private:
    T EvaluateWrapped(float t, int mode);
    // Fills cache with the segment around t, inside the key range, and evaluates it.
    T EvaluateSegment(Cache& cache, float t);

    Cache m_Cache;
    Cache m_ClampCache;
    Keys m_Curve;
    std::int32_t m_PreInfinity = kInfinityClamp;
    std::int32_t m_PostInfinity = kInfinityClamp;
};

using AnimationCurve = AnimationCurveTpl<float>;
using AnimationCurveVec3 = AnimationCurveTpl<Vector3f>;
using AnimationCurveQuat = AnimationCurveTpl<Quaternionf>;

extern template class AnimationCurveTpl<float>;
extern template class AnimationCurveTpl<Vector3f>;
extern template class AnimationCurveTpl<Quaternionf>;

// t - length * floor(t / length), in single precision.
inline float Repeat(float t, float length)
{
    return t - length * std::floor(t / length);
}

// Back and forth over [0, length].
inline float PingPong(float t, float length)
{
    return length - std::fabs(Repeat(t, length + length) - length);
}

// The cubic Hermite basis at s in [0, 1] from p0 (slope m0) to p1 (slope m1).
inline float HermiteInterpolate(float s, float p0, float m0, float m1, float p1)
{
    const float s2 = s * s;
    const float s3 = s2 * s;
    return (s3 - 2.0f * s2 + s) * m0 + (2.0f * s3 - 3.0f * s2 + 1.0f) * p0 + (s3 - s2) * m1 +
           (3.0f * s2 - 2.0f * s3) * p1;
}

// Keys are plain floats with no padding: a key block reads in one piece,
// its count checked against the bytes left first.
template <class T>
struct SerializeTraits<KeyframeTpl<T>>
    : SerializeTraitsValueType<KeyframeTpl<T>, sizeof(KeyframeTpl<T>), true>
{
    static const char* GetTypeString() { return "Keyframe"; }
    template <class TransferFunction> static void Transfer(KeyframeTpl<T>& key, TransferFunction& transfer)
    {
        transfer.Transfer(key.time, "time");
        transfer.Transfer(key.value, "value");
        transfer.Transfer(key.inSlope, "inSlope");
        transfer.Transfer(key.outSlope, "outSlope");
    }
};

static_assert(sizeof(Keyframe) == 16 && sizeof(Vector3Keyframe) == 40 && sizeof(QuaternionKeyframe) == 52,
              "keys are their stream bytes");

// The key container is named "set" in the type tree. Reading empties both
// caches.
template <class T>
template <class TransferFunction>
void AnimationCurveTpl<T>::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    transfer.TransferWithTypeString(m_Curve, "m_Curve", "set", kTransferInternalField);
    transfer.Transfer(m_PreInfinity, "m_PreInfinity", kTransferInternalField);
    transfer.Transfer(m_PostInfinity, "m_PostInfinity", kTransferInternalField);
    if (transfer.IsReading())
        InvalidateCache();
}
