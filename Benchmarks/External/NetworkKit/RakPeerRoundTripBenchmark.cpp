// Round trips of a small reliable message between two peers on 127.0.0.1:
// the client sends 16 bytes reliable ordered, the server answers with the
// same bytes, and the client waits for the answer before the next. Both peers
// run on the benchmark's thread, as a game's network update does. The counter
// round_trips_per_second is the rate over the timed loop.

#include "External/NetworkKit/MessageIdentifiers.h"
#include "External/NetworkKit/NetworkTime.h"
#include "External/NetworkKit/RakPeer.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

namespace
{
using namespace RakNet;

// Runs both peers until the client is accepted and the server has seen it come in.
bool Connect(RakPeerInterface& server, RakPeerInterface& client, SystemAddress& clientAddress)
{
    client.Connect("127.0.0.1", server.GetInternalID().port, nullptr, 0);
    bool accepted = false, incoming = false;
    const std::uint64_t until = GetTimestamp() + 5000;
    while (!(accepted && incoming) && GetTimestamp() < until)
    {
        if (Packet* packet = client.Receive())
        {
            accepted = accepted || packet->data[0] == ID_CONNECTION_REQUEST_ACCEPTED;
            client.DeallocatePacket(packet);
        }
        if (Packet* packet = server.Receive())
        {
            if (packet->data[0] == ID_NEW_INCOMING_CONNECTION)
            {
                incoming = true;
                clientAddress = packet->systemAddress;
            }
            server.DeallocatePacket(packet);
        }
    }
    return accepted && incoming;
}

void BM_ReliableRoundTrip(benchmark::State& state)
{
    RakPeerInterface server, client;
    SocketDescriptor descriptor;
    std::strcpy(descriptor.hostAddress, "127.0.0.1");
    if (!server.Startup(4, 0, &descriptor, 1) || !client.Startup(4, 0, &descriptor, 1))
    {
        state.SkipWithError("no loopback sockets");
        return;
    }
    server.SetMaximumIncomingConnections(4);
    const SystemAddress serverAddress = server.GetInternalID();
    SystemAddress clientAddress;
    if (!Connect(server, client, clientAddress))
    {
        state.SkipWithError("no connection");
        return;
    }
    char message[16] = {char(ID_USER_PACKET_ENUM)};
    auto roundTrip = [&]
    {
        client.Send(message, sizeof(message), HIGH_PRIORITY, RELIABLE_ORDERED, 0, serverAddress, false);
        for (;;)
        {
            if (Packet* packet = server.Receive())
            {
                server.Send(reinterpret_cast<const char*>(packet->data), int(packet->length), HIGH_PRIORITY,
                            RELIABLE_ORDERED, 0, clientAddress, false);
                server.DeallocatePacket(packet);
            }
            if (Packet* packet = client.Receive())
            {
                client.DeallocatePacket(packet);
                return;
            }
        }
    };
    for (int i = 0; i < 100; ++i)
        roundTrip();
    for (auto _ : state)
        roundTrip();
    state.counters["round_trips_per_second"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReliableRoundTrip)->UseRealTime();
} // namespace
