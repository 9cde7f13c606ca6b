#pragma once
// What the state-packer fuzz target does with one input, shared with the test
// that runs the committed corpus (Tests/Runtime/Network).
//
// Input: byte 0 switches delta compression (bit 0); byte 1 is the number of
// values (at most 64), whose kinds follow one byte each (the low 3 bits: bool,
// byte, int, float, vector, quaternion, view ID, byte block whose length is
// the byte's top 5 bits); then one byte gives the size of the previous state
// image, whose bytes follow; the rest is the stream. A reading packer reads
// the values (with delta compression against the image). Then the values read
// are written by a writing packer against the same image and read back: the
// values and the new images must match bit for bit, and the new image must
// have the length of the values.

#include "External/NetworkKit/BitStream.h"
#include "Runtime/Network/StatePacker.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace statepackerfuzz
{
enum Kind
{
    kBool,
    kByte,
    kInt,
    kFloat,
    kVector,
    kQuaternion,
    kViewID,
    kBlock,
};

struct Value
{
    std::uint8_t kind = 0;
    std::uint8_t bytes[32] = {}; // the value's storage (a block: its bytes)
    std::uint32_t blockLength = 0;
};

// Every float travels exactly (epsilon 0), so a round trip is bit for bit.
inline void Pack(StatePacker& packer, Value& v)
{
    switch (v.kind)
    {
    case kBool:
    {
        bool flag = v.bytes[0] != 0;
        packer.PackBool(flag);
        v.bytes[0] = flag ? 1 : 0;
        break;
    }
    case kByte:
        packer.PackByte(v.bytes[0]);
        break;
    case kInt:
    {
        std::int32_t i;
        std::memcpy(&i, v.bytes, 4);
        packer.PackInt(i);
        std::memcpy(v.bytes, &i, 4);
        break;
    }
    case kFloat:
    {
        float f;
        std::memcpy(&f, v.bytes, 4);
        packer.PackFloat(f, 0.0f);
        std::memcpy(v.bytes, &f, 4);
        break;
    }
    case kVector:
    {
        Vector3f vector;
        std::memcpy(&vector, v.bytes, 12);
        packer.PackVector3(vector, 0.0f);
        std::memcpy(v.bytes, &vector, 12);
        break;
    }
    case kQuaternion:
    {
        Quaternionf q;
        std::memcpy(&q, v.bytes, 16);
        packer.PackQuaternion(q, 0.0f);
        std::memcpy(v.bytes, &q, 16);
        break;
    }
    case kViewID:
    {
        std::uint32_t words[3];
        std::memcpy(words, v.bytes, 12);
        NetworkViewID id(words[0], words[1], words[2]);
        packer.PackViewID(id);
        words[0] = id.GetLevelPrefix(), words[1] = id.GetID(), words[2] = id.GetType();
        std::memcpy(v.bytes, words, 12);
        break;
    }
    default:
        packer.PackBytes(v.bytes, v.blockLength);
        break;
    }
}

inline std::uint32_t ImageWidth(const Value& v)
{
    static const std::uint32_t kWidths[] = {1, 1, 4, 4, 12, 16, 12};
    return v.kind == kBlock ? 4 + v.blockLength : kWidths[v.kind];
}
} // namespace statepackerfuzz

inline int RunStatePackerFuzzInput(const std::uint8_t* data, size_t size)
{
    using namespace statepackerfuzz;
    if (size < 2 || size > (1u << 16))
        return 0;
    const bool delta = (data[0] & 1) != 0;
    size_t at = 2;
    const size_t count = data[1] % 65;
    if (size < at + count + 1)
        return 0;
    std::vector<Value> values(count);
    for (size_t i = 0; i < count; ++i)
    {
        values[i].kind = static_cast<std::uint8_t>(data[at + i] & 7);
        values[i].blockLength = data[at + i] >> 3;
    }
    at += count;
    const size_t previousSize = data[at] < size - at - 1 ? data[at] : size - at - 1;
    ++at;
    const std::uint8_t* previous = data + at;
    at += previousSize;

    RakNet::BitStream stream(data + at, static_cast<std::uint32_t>(size - at));
    std::vector<std::uint8_t> image;
    std::uint32_t imageLength = 0;
    {
        StatePacker reader(stream, delta ? &image : nullptr, previous,
                           static_cast<std::uint32_t>(previousSize), true);
        for (Value& v : values)
        {
            Pack(reader, v);
            imageLength += ImageWidth(v);
        }
    }
    if (delta && image.size() != imageLength)
        std::abort();

    RakNet::BitStream written;
    std::vector<std::uint8_t> writtenImage;
    {
        std::vector<Value> copy = values;
        StatePacker writer(written, delta ? &writtenImage : nullptr, previous,
                           static_cast<std::uint32_t>(previousSize), false);
        for (Value& v : copy)
            Pack(writer, v);
    }
    RakNet::BitStream in(written.GetData(), written.GetNumberOfBytesUsed());
    std::vector<std::uint8_t> readImage;
    std::vector<Value> back(values.size());
    for (size_t i = 0; i < values.size(); ++i)
        back[i].kind = values[i].kind, back[i].blockLength = values[i].blockLength;
    StatePacker reader(in, delta ? &readImage : nullptr, previous, static_cast<std::uint32_t>(previousSize),
                       true);
    for (Value& v : back)
        Pack(reader, v);
    if (!reader.ReadOK() || readImage != writtenImage || (delta && writtenImage != image))
        std::abort();
    for (size_t i = 0; i < values.size(); ++i)
    {
        if (std::memcmp(back[i].bytes, values[i].bytes, sizeof(values[i].bytes)) != 0)
            std::abort();
    }
    return 0;
}

// One of each kind, with and without delta compression, against an image and
// without one.
inline std::vector<std::vector<std::uint8_t>> MakeStatePackerFuzzSeeds()
{
    using namespace statepackerfuzz;
    std::vector<std::vector<std::uint8_t>> seeds;
    const std::uint8_t kinds[] = {kBool,   kByte,       kInt,    kFloat,
                                  kVector, kQuaternion, kViewID, kBlock | (5 << 3)};
    for (int delta = 0; delta < 2; ++delta)
    {
        std::vector<Value> values;
        for (std::uint8_t k : kinds)
        {
            Value v;
            v.kind = k & 7;
            v.blockLength = k >> 3;
            for (std::uint8_t i = 0; i < sizeof(v.bytes); ++i)
                v.bytes[i] = static_cast<std::uint8_t>(i * 37 + k);
            if (v.kind == kViewID)
            {
                const std::uint32_t words[3] = {0, 60, 0};
                std::memcpy(v.bytes, words, 12);
            }
            values.push_back(v);
        }
        std::vector<std::uint8_t> previous = {1, 9, 0, 0, 0, 0};
        RakNet::BitStream stream;
        std::vector<std::uint8_t> image;
        StatePacker writer(stream, delta ? &image : nullptr, previous.data(),
                           static_cast<std::uint32_t>(previous.size()), false);
        for (Value& v : values)
            Pack(writer, v);
        std::vector<std::uint8_t> seed = {static_cast<std::uint8_t>(delta),
                                          static_cast<std::uint8_t>(values.size())};
        seed.insert(seed.end(), std::begin(kinds), std::end(kinds));
        seed.push_back(static_cast<std::uint8_t>(previous.size()));
        seed.insert(seed.end(), previous.begin(), previous.end());
        seed.insert(seed.end(), stream.GetData(), stream.GetData() + stream.GetNumberOfBytesUsed());
        seeds.push_back(seed);
    }
    return seeds;
}
