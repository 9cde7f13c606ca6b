#pragma once
// Curves built from key tables, and little-endian byte tables of floats and
// ints, for the animation tests.

#include "Runtime/Animation/AnimationCurve.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"

#include <cstring>
#include <initializer_list>

inline void AppendFloat(Bytes& bytes, float value)
{
    std::int32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    AppendInt(bytes, bits);
}

inline void AppendBytes(Bytes& bytes, const Bytes& more)
{
    bytes.insert(bytes.end(), more.begin(), more.end());
}

// A string as the stream has it: length, bytes, zero padding to 4.
inline void AppendString(Bytes& bytes, const std::string& text)
{
    AppendInt(bytes, static_cast<std::int32_t>(text.size()));
    bytes.insert(bytes.end(), text.begin(), text.end());
    while (bytes.size() % 4 != 0)
        bytes.push_back(0);
}

struct KeyRow
{
    float time, value, inSlope, outSlope;
};

inline AnimationCurve MakeCurve(std::initializer_list<KeyRow> rows, int pre = kInfinityClamp,
                                int post = kInfinityClamp)
{
    AnimationCurve curve;
    for (const KeyRow& row : rows)
    {
        Keyframe key(row.time, row.value);
        key.inSlope = row.inSlope;
        key.outSlope = row.outSlope;
        curve.GetKeys().push_back(key);
    }
    curve.SetPreInfinity(pre);
    curve.SetPostInfinity(post);
    return curve;
}
