#pragma once
// What the view-ID fuzz target does with one input, shared with the test that
// runs the committed corpus (Tests/Runtime/Network).
//
// Input: a bit stream of compact view IDs, unpacked one after another until a
// read fails. A failed read must leave the zero ID and the read position
// where it was; every ID read must pack and unpack to itself.

#include "External/NetworkKit/BitStream.h"
#include "Runtime/Network/NetworkViewID.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

inline int RunViewIDUnpackFuzzInput(const std::uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    RakNet::BitStream stream(data, static_cast<std::uint32_t>(size));
    // One stream for every ID packed again, reset each time: a stream of its
    // own per ID made thousands of tiny allocations an input, and the
    // sanitizer's quarantine, which counts only their requested bytes, grew
    // past a gigabyte holding them.
    RakNet::BitStream again;
    for (;;)
    {
        const std::uint32_t before = stream.GetReadOffset();
        NetworkViewID id(7, 7, 7);
        if (!id.Unpack(stream))
        {
            if (!id.IsZero() || stream.GetReadOffset() != before)
                std::abort();
            return 0;
        }
        if (stream.GetReadOffset() == before)
            std::abort();
        again.Reset();
        id.Pack(again);
        NetworkViewID back;
        if (!back.Unpack(again) || !(back == id) || again.GetNumberOfUnreadBits() != 0)
            std::abort();
    }
}

// IDs of every form, back to back, and a cut one.
inline std::vector<std::vector<std::uint8_t>> MakeViewIDUnpackFuzzSeeds()
{
    std::vector<std::vector<std::uint8_t>> seeds;
    auto add = [&seeds](const RakNet::BitStream& stream)
    { seeds.emplace_back(stream.GetData(), stream.GetData() + stream.GetNumberOfBytesUsed()); };
    RakNet::BitStream all;
    NetworkViewID scene = NetworkViewID::MakeSceneID(1023);
    scene.SetLevelPrefix(15);
    scene.Pack(all);
    scene = NetworkViewID::MakeSceneID(5);
    scene.SetLevelPrefix(16);
    scene.Pack(all);
    NetworkViewID::MakeAllocatedID(16383).Pack(all);
    NetworkViewID::MakeAllocatedID(536870911).Pack(all);
    add(all);
    RakNet::BitStream reserved;
    reserved.Write1();
    reserved.Write1();
    reserved.Write0();
    reserved.Write<std::uint64_t>(0);
    add(reserved);
    RakNet::BitStream cut;
    NetworkViewID::MakeAllocatedID(20000).Pack(cut);
    seeds.emplace_back(cut.GetData(), cut.GetData() + 3);
    return seeds;
}
