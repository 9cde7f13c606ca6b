#pragma once
// What the network-message fuzz target does with one input, shared with the
// test that runs the committed corpus (Tests/Runtime/Network).
//
// Input: one packet as a peer sends it. Its identifier is found (and, for a
// relayed message, the inner one); then the readers of the messages that
// carry addresses, identities, view-ID batches, remove-calls requests, host
// tables and database requests read what follows, and for a call (11) the
// rest is read as the parameters of a network instantiate. A facilitator's
// punch-through answer (67) goes through the punch-through plugin, which
// either drops it or turns it into a punch-through result (74) of its fixed
// size. A read that fails is fine; one that succeeds must have stayed inside
// the packet.

#include "External/NetworkKit/BitStream.h"
#include "External/NetworkKit/LightweightDatabase.h"
#include "External/NetworkKit/NatPunchthrough.h"
#include "External/NetworkKit/SystemAddress.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkMessages.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

inline int RunNetworkMessageFuzzInput(const std::uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    const std::uint32_t length = static_cast<std::uint32_t>(size);
    const int identifier = GetPacketIdentifier(data, length);
    if (identifier == kNoIdentifier)
        return 0;
    RakNet::BitStream stream(data, length);
    stream.IgnoreBits(8);
    switch (identifier)
    {
    case ID_CLIENT_INIT:
    {
        ClientInitMessage message;
        if (ReadClientInit(stream, message) && message.batches.size() * 4 + 21 > size)
            std::abort();
        break;
    }
    case ID_PROXY_MESSAGE:
    {
        RakNet::SystemAddress client;
        if (client.Read(stream))
        {
            const int inner = GetPacketIdentifier(data, length, kRelayedMessageOffset);
            if (inner != kNoIdentifier && inner != data[kRelayedMessageOffset] &&
                inner != data[kRelayedMessageOffset + RakNet::kTimestampPrefixBytes])
                std::abort();
            IsHandledRelayedIdentifier(inner);
        }
        break;
    }
    case ID_MASTER_REDIRECT:
    {
        RakNet::SystemAddress master, facilitator;
        if (master.Read(stream))
            facilitator.Read(stream);
        break;
    }
    case RakNet::ID_DATABASE_QUERY_REPLY:
    {
        // Every cell read came from the packet: their bytes fit in it.
        RakNet::DatabaseTable table;
        if (table.Deserialize(stream))
        {
            std::size_t bytes = 0;
            for (const RakNet::DatabaseTable::Row& row : table.rows)
                for (const RakNet::DatabaseCell& cell : row.cells)
                    bytes += cell.bytes.size();
            if (bytes > size || table.rows.size() * 4 > size)
                std::abort();
        }
        break;
    }
    case RakNet::ID_DATABASE_QUERY_REQUEST:
    case RakNet::ID_DATABASE_UPDATE_ROW:
    case RakNet::ID_DATABASE_REMOVE_ROW:
    {
        RakNet::DatabaseRequest request;
        if (stream.IgnoreBits(24) &&
            ReadDatabaseRequest(static_cast<std::uint8_t>(identifier), stream, request) &&
            request.table.size() + request.password.size() > size)
            std::abort();
        break;
    }
    case ID_REMOVE_RPCS:
    {
        std::int32_t player = 0;
        NetworkViewID viewID;
        std::uint32_t mask = 0;
        if (stream.Read(player) && viewID.Unpack(stream))
            stream.Read(mask);
        break;
    }
    case RakNet::ID_RPC:
    {
        NetworkInstantiateParameters parameters;
        if (ReadNetworkInstantiateParameters(stream, parameters) && parameters.viewIDs.size() * 2 > size)
            std::abort();
        break;
    }
    case RakNet::ID_NAT_TARGET_NOT_CONNECTED:
    case RakNet::ID_NAT_CONNECTION_TO_TARGET_LOST:
    {
        RakNet::RakNetGUID guid;
        guid.Read(stream);
        break;
    }
    case RakNet::ID_NAT_PUNCHTHROUGH_SUCCEEDED:
    {
        std::uint8_t asked = 0;
        RakNet::RakNetGUID guid;
        if (stream.Read(asked))
            guid.Read(stream);
        break;
    }
    case RakNet::ID_NAT_CONNECT_TO:
    {
        if (data[0] != RakNet::ID_NAT_CONNECT_TO)
            break; // time-stamped: the plugin looks at byte 0 only
        std::vector<std::uint8_t> bytes(data, data + size);
        RakNet::Packet packet;
        packet.data = bytes.data();
        packet.length = length;
        packet.bitSize = length * 8;
        RakNet::NatPunchthroughClient plugin;
        if (plugin.OnReceive(nullptr, &packet) == RakNet::RR_CONTINUE_PROCESSING &&
            (packet.length != RakNet::kNatPunchthroughResultBytes ||
             packet.data[0] != RakNet::ID_NAT_PUNCHTHROUGH_SUCCEEDED))
            std::abort();
        break;
    }
    default:
        IsHandledMessageIdentifier(identifier);
        break;
    }
    return 0;
}

// A client init with two batches, a relayed time-stamped state update, a
// redirect, a lost punch-through target, a facilitator's punch-through
// answer, a remove-calls request, the parameters of an instantiate with two
// view IDs and a host list reply.
inline std::vector<std::vector<std::uint8_t>> MakeNetworkMessageFuzzSeeds()
{
    std::vector<std::vector<std::uint8_t>> seeds;
    auto add = [&seeds](const RakNet::BitStream& s)
    { seeds.emplace_back(s.GetData(), s.GetData() + s.GetNumberOfBytesUsed()); };
    RakNet::BitStream init;
    init.Write<std::uint8_t>(ID_CLIENT_INIT);
    for (std::int32_t value : {1, 0, 1, 50, 2, 1, 2})
        init.Write(value);
    add(init);
    RakNet::BitStream relayed;
    relayed.Write<std::uint8_t>(ID_PROXY_MESSAGE);
    RakNet::SystemAddress("10.0.0.2", 25000).Write(relayed);
    relayed.Write<std::uint8_t>(RakNet::ID_TIMESTAMP);
    relayed.Write<std::uint64_t>(1234);
    relayed.Write<std::uint8_t>(ID_STATE_UPDATE);
    relayed.Write<std::uint16_t>(0x4001);
    add(relayed);
    RakNet::BitStream redirect;
    redirect.Write<std::uint8_t>(ID_MASTER_REDIRECT);
    RakNet::SystemAddress("10.0.0.3", 23466).Write(redirect);
    RakNet::SystemAddress("10.0.0.3", 50005).Write(redirect);
    add(redirect);
    RakNet::BitStream lost;
    lost.Write<std::uint8_t>(RakNet::ID_NAT_CONNECTION_TO_TARGET_LOST);
    RakNet::RakNetGUID{0x1122334455667788ull}.Write(lost);
    add(lost);
    RakNet::BitStream connectTo;
    RakNet::WriteNatConnectTo(connectTo, true, RakNet::SystemAddress("10.0.0.4", 25001),
                              RakNet::RakNetGUID{0x0807060504030201ull});
    add(connectTo);
    RakNet::BitStream remove;
    remove.Write<std::uint8_t>(ID_REMOVE_RPCS);
    remove.Write(std::int32_t(2));
    NetworkViewID::MakeAllocatedID(120).Pack(remove);
    remove.Write(std::uint32_t(1));
    add(remove);
    RakNet::BitStream instantiate;
    instantiate.Write<std::uint8_t>(RakNet::ID_RPC);
    NetworkInstantiateParameters parameters;
    parameters.asset.data[0] = 7;
    parameters.viewIDs = {NetworkViewID::MakeAllocatedID(100), NetworkViewID::MakeAllocatedID(101)};
    WriteNetworkInstantiateParameters(instantiate, parameters);
    add(instantiate);
    RakNet::BitStream reply;
    reply.Write<std::uint8_t>(RakNet::ID_DATABASE_QUERY_REPLY);
    RakNet::DatabaseTable table;
    table.columns = {{"Game name", RakNet::kDatabaseString}, {"Port", RakNet::kDatabaseNumeric}};
    table.rows.resize(2);
    table.rows[0].cells.resize(2);
    table.rows[0].cells[0].SetText("Maze night");
    table.rows[0].cells[1].SetNumber(25000);
    table.Serialize(reply);
    add(reply);
    return seeds;
}
