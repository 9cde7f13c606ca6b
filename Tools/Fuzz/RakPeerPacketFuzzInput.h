#pragma once
// What the kit's packet fuzz target does with one input, shared with the test
// that runs the committed corpus (Tests/Runtime/Network).
//
// Input: one packet as a peer sends it, given to the peer's RPC packet
// handler (time stamp, name, parameter length, parameters) and to the reader
// of the peers' handshake and ping messages. Two names are registered; each
// reads every parameter byte it is told of, so a length the handler let
// through past the packet shows up under AddressSanitizer.

#include "External/NetworkKit/BitStream.h"
#include "External/NetworkKit/MessageIdentifiers.h"
#include "External/NetworkKit/RakPeer.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace rakpeerfuzz
{
inline void ReadAll(RakNet::RPCParameters* parameters)
{
    volatile std::uint8_t sum = 0;
    for (std::uint32_t i = 0; i < (parameters->numberOfBitsOfData + 7) / 8; ++i)
        sum = std::uint8_t(sum + parameters->input[i]);
    if (!parameters->functionName || std::strlen(parameters->functionName) == 0)
        std::abort();
}

inline RakNet::RakPeerInterface& Peer()
{
    static RakNet::RakPeerInterface* s_Peer = []
    {
        auto* peer = RakNet::RakNetworkFactory::GetRakPeerInterface();
        peer->RegisterAsRemoteProcedureCall("Move", &ReadAll);
        peer->RegisterAsRemoteProcedureCall("__RPCNetworkInstantiate", &ReadAll);
        return peer;
    }();
    return *s_Peer;
}
} // namespace rakpeerfuzz

inline int RunRakPeerPacketFuzzInput(const std::uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    rakpeerfuzz::Peer().HandleRPCPacket(data, static_cast<std::uint32_t>(size),
                                        RakNet::SystemAddress("10.0.0.1", 7));
    return 0;
}

// A time-stamped call with four parameter bytes and a call without parameters.
inline std::vector<std::vector<std::uint8_t>> MakeRakPeerPacketFuzzSeeds()
{
    std::vector<std::vector<std::uint8_t>> seeds;
    auto call = [&seeds](const char* name, bool stamp, std::uint32_t bits)
    {
        RakNet::BitStream out;
        if (stamp)
        {
            out.Write<std::uint8_t>(RakNet::ID_TIMESTAMP);
            out.Write<std::uint64_t>(123456);
        }
        out.Write<std::uint8_t>(RakNet::ID_RPC);
        out.Write<std::uint8_t>(static_cast<std::uint8_t>(std::strlen(name)));
        out.WriteBytes(name, static_cast<std::uint32_t>(std::strlen(name)));
        out.Write<std::uint32_t>(bits);
        for (std::uint32_t i = 0; i < (bits + 7) / 8; ++i)
            out.Write<std::uint8_t>(static_cast<std::uint8_t>(i * 37));
        seeds.emplace_back(out.GetData(), out.GetData() + out.GetNumberOfBytesUsed());
    };
    call("Move", true, 32);
    call("__RPCNetworkInstantiate", false, 0);
    call("Move", false, 13);
    RakNet::BitStream hello;
    hello.Write<std::uint8_t>(RakNet::PeerSystemMessage::kHello);
    RakNet::RakNetGUID{0x0102030405060708ull}.Write(hello);
    hello.Write<std::uint64_t>(99);
    hello.Write<std::uint16_t>(3);
    hello.WriteBytes("abc", 3);
    seeds.emplace_back(hello.GetData(), hello.GetData() + hello.GetNumberOfBytesUsed());
    return seeds;
}
