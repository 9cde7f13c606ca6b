#pragma once
// The stored form of one rotation curve of a compressed clip: key times as
// differences in hundredths of a second, each value in 32 bits and the slopes
// in 6 bits over the range of all slope components of the curve. Clips pack
// their rotation curves into these when they are written compressed and
// unpack them when they are read; no clip keeps one.
//
// Precision: times are cut to steps of 0.01 s and shifted so the earliest is
// not negative (a curve from -0.5 s comes back starting at 0); the three
// smaller quaternion components keep 9 or 10 bits.

#include "Runtime/Filters/Mesh/PackedBitVector.h"
#include "Runtime/Serialize/SerializeTraits.h"

#include <cstdint>
#include <string>

struct QuaternionCurve;

struct CompressedAnimationCurve
{
    DECLARE_SERIALIZE_NO_PPTR(CompressedAnimationCurve)

    // Packs the curve's times, values and slopes (4 slope items a key when
    // every out-slope equals its in-slope, else 8), its modes and its path.
    void CompressQuaternionCurve(const QuaternionCurve& curve);
    // Rebuilds the curve's keys, modes (emptying its caches) and path. A
    // record whose arrays are malformed or disagree on the key count (values
    // not one a key, slopes neither 4 nor 8 a key) is refused: false, and the
    // curve is left as it was.
    bool DecompressQuaternionCurve(QuaternionCurve& curve) const;

    std::string m_Path;
    PackedIntVector m_Times;
    PackedQuatVector m_Values;
    PackedFloatVector m_Slopes;
    std::int32_t m_PreInfinity = 0;
    std::int32_t m_PostInfinity = 0;
};

template <class TransferFunction> void CompressedAnimationCurve::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_Path, "m_Path");
    transfer.Transfer(m_Times, "m_Times");
    transfer.Transfer(m_Values, "m_Values");
    transfer.Transfer(m_Slopes, "m_Slopes");
    transfer.Transfer(m_PreInfinity, "m_PreInfinity");
    transfer.Transfer(m_PostInfinity, "m_PostInfinity");
}
