#pragma once
// The engine's network messages: the identifiers it adds to the kit's, the
// rule that finds a packet's identifier, and the layouts of the connection
// messages the network manager writes and reads (bit order of the kit's
// BitStream: fields back to back, integers in network order).
//
//   131 ID_REQUEST_CLIENT_INIT  client -> server: u32 protocol version (1)
//   132 ID_PROXY_INIT_CLIENT    client -> proxy: u32 version, server address
//                               (48 bits), 1 bit password present, [u32 length,
//                               the bytes], 1 bit NAT in use, u32 1
//   136 ID_PROXY_INIT_SERVER    server -> proxy: u32 version
//   129 ID_CLIENT_INIT          server -> client: u32 version, u32 server
//                               player, u32 client player, u32 batch size,
//                               u32 batch count, the batch numbers (u32 each)

#include "External/NetworkKit/MessageIdentifiers.h"
#include "External/NetworkKit/SystemAddress.h"

#include <cstdint>
#include <string>
#include <vector>

namespace RakNet
{
class BitStream;
}
class ViewIDBatchAllocator;

enum NetworkMessageID : std::uint8_t
{
    ID_STATE_UPDATE = 127,
    ID_STATE_INITIAL = 128,
    ID_CLIENT_INIT = 129,
    ID_REMOVE_RPCS = 130,
    ID_REQUEST_CLIENT_INIT = 131,
    ID_PROXY_INIT_CLIENT = 132,
    ID_PROXY_SERVER_MESSAGE = 133,
    ID_PROXY_CLIENT_MESSAGE = 134,
    ID_PROXY_MESSAGE = 135,
    ID_PROXY_INIT_SERVER = 136,
    ID_MASTER_IDENTIFIER = 200,
    ID_MASTER_REDIRECT = 201,
    ID_MASTER_MESSAGE = 202,
    ID_CONNECTION_TEST_REQUEST = 253,
    ID_CONNECTION_TEST_REPLY = 254,
};

constexpr std::uint32_t kNetworkProtocolVersion = 1;
// In ID_PROXY_MESSAGE the client's message starts after the identifier and
// the client's address.
constexpr std::uint32_t kRelayedMessageOffset = 7;
constexpr int kNoIdentifier = -1;

// The identifier of the message that starts at byte start: that byte, or,
// when it is ID_TIMESTAMP, the byte after the time stamp. A time stamp with
// nothing after it gives ID_TIMESTAMP itself (which no one handles);
// kNoIdentifier when the packet has no byte at start.
int GetPacketIdentifier(const std::uint8_t* data, std::uint32_t length, std::uint32_t start = 0);
// Whether the engine acts on the identifier (every other one is unhandled).
bool IsHandledMessageIdentifier(int identifier);
// The identifiers the server takes inside ID_PROXY_MESSAGE: 11, 19, 127, 128
// and 131.
bool IsHandledRelayedIdentifier(int identifier);
// "Unhandled message %d from %s" / "Unhandled relayed message %d from %s".
void ReportUnhandledMessage(int identifier, const RakNet::SystemAddress& from);
void ReportUnhandledRelayedMessage(int identifier, const RakNet::SystemAddress& proxy);

void WriteRequestClientInit(RakNet::BitStream& stream);
// The password goes as its bytes, without a terminator, only when not empty.
void WriteProxyInitClient(RakNet::BitStream& stream, const RakNet::SystemAddress& server,
                          const std::string& password, bool useNat);
void WriteProxyInitServer(RakNet::BitStream& stream);

// The batches a new client gets: (minimumAllocatableViewIDs - 1) / batch size
// + 1 of them, each allocated for the player.
int ClientInitBatchCount(int minimumAllocatableViewIDs, int batchSize);
void WriteClientInit(RakNet::BitStream& stream, int serverPlayer, int clientPlayer,
                     ViewIDBatchAllocator& allocator, int minimumAllocatableViewIDs);

struct ClientInitMessage
{
    std::uint32_t protocolVersion = 0;
    std::int32_t serverPlayer = 0;
    std::int32_t clientPlayer = 0;
    std::int32_t batchSize = 0;
    std::vector<std::int32_t> batches;
};
// Reads 129 after its identifier. False when the stream ends early, and for a
// batch count the rest of the stream cannot hold (checked before anything is
// reserved).
bool ReadClientInit(RakNet::BitStream& stream, ClientInitMessage& message);
