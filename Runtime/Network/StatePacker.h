#pragma once
// Moves values between engine objects and a bit stream, in both directions
// with the same calls: a writing packer takes each value from the caller and
// writes it, a reading packer reads it and stores it into the caller's
// variable. So a state packer (PackStateSpecialized.h) or a script is written
// once and serves the sender and the receiver.
//
// With a new-state vector the packer delta-compresses against the previous
// state image: a value equal to the one at the same place in the previous
// image costs one 0 bit; a changed one is a 1 bit and the value. The packer
// builds the new image as it goes; the caller keeps it as the next pass's
// previous state. An unchanged float keeps the previously sent value in the
// image, so drift below the epsilon is sent once it adds up to the epsilon.
// Without a new-state vector there are no changed bits, only the values.
//
// The image holds each value in pack order, in host byte order, without
// gaps: bool and byte 1 byte, int and float 4, vector 12, quaternion 16
// (x, y, z, w), view ID 12 (level prefix, ID, type), byte block a 4-byte
// length and the bytes. A previous image shorter than the values packed
// reads as zeros past its end; an empty one (size 0) is valid.
//
// A failed read clears m_ReadOK (it is never set again) and leaves the
// destination as it was (with delta compression: its previous value); the
// pass goes on and the caller decides. The packer owns nothing and reports
// nothing. Main thread.
//
//   std::vector<std::uint8_t> sent;                 // what this view last sent
//   StatePacker packer(stream, &next, sent.data(), size, false);
//   packer.PackVector3(position, 0.00001f);
//   if (packer.HasChanged()) { send(stream); sent.swap(next); }

#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Network/NetworkViewID.h"

#include <cstdint>
#include <vector>

namespace RakNet
{
class BitStream;
}

class StatePacker
{
public:
    // No delta compression.
    StatePacker(RakNet::BitStream& stream, bool reading);
    // Delta compression when newState is given (previousState may then be
    // null with previousSize 0).
    StatePacker(RakNet::BitStream& stream, std::vector<std::uint8_t>* newState,
                const std::uint8_t* previousState, std::uint32_t previousSize, bool reading);
    StatePacker(const StatePacker&) = delete;
    StatePacker& operator=(const StatePacker&) = delete;

    bool IsReading() const { return m_IsReading; }
    bool IsWriting() const { return !m_IsReading; }
    bool IsDeltaCompressed() const { return m_NewState != nullptr; }
    // Writer: whether anything went out as changed (without delta: at all).
    bool HasChanged() const { return m_Changed; }
    // Reader: whether every read succeeded.
    bool ReadOK() const { return m_ReadOK; }
    RakNet::BitStream& GetStream() { return m_PackStream; }

    // A bool is its own bit: no changed bit.
    void PackBool(bool& value);
    void PackByte(std::uint8_t& value);
    void PackInt(std::int32_t& value);
    // Changed when not (|value - previous| < epsilon): a NaN, and every
    // value under epsilon 0, always counts as changed.
    void PackFloat(float& value, float epsilon);
    void PackVector3(Vector3f& value, float epsilon);
    void PackQuaternion(Quaternionf& value, float epsilon);
    // Changed bit, then the compact form (nothing for an ID outside every
    // form).
    void PackViewID(NetworkViewID& value);
    // Exactly length bytes and no length: both sides know the length. With
    // delta compression a changed bit comes first, and the block is unchanged
    // when the previous image holds a block of the same length with the same
    // bytes (a missing or differently long one counts as zero bytes).
    void PackBytes(std::uint8_t* data, std::uint32_t length);

private:
    template <class T, class Differs, class Write, class Read>
    void PackValue(T& value, Differs differs, Write write, Read read);
    template <class T> T ReadPrevious();
    template <class T> void AppendNew(const T& value);
    void AppendBytes(const void* data, std::uint32_t size);

    RakNet::BitStream& m_PackStream;
    std::uint32_t m_ReadPosition = 0;
    const std::uint8_t* m_PreviousState = nullptr;
    std::uint32_t m_PreviousSize = 0;
    std::vector<std::uint8_t>* m_NewState = nullptr;
    std::uint32_t m_WritePosition = 0;
    bool m_Changed = false;
    bool m_IsReading = false;
    bool m_ReadOK = true;
};
