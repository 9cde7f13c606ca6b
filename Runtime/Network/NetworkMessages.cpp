/*
 * Finds the identifier byte of a raw packet, says which identifiers are handled, and builds and
 * parses the connection messages. The Write functions append to the stream they are given,
 * identifier byte first and protocol version next, so a reused stream must be reset beforehand.
 * ReadClientInit mirrors WriteClientInit but starts after the identifier, which the caller has to
 * skip.
 */
#include "Runtime/Network/NetworkMessages.h"

#include "External/NetworkKit/BitStream.h"
#include "Runtime/Network/ViewIDBatchAllocator.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>

using RakNet::BitStream;
using RakNet::kTimestampPrefixBytes;
using RakNet::SystemAddress;
using enum RakNet::MessageIdentifier;

int GetPacketIdentifier(const std::uint8_t* data, std::uint32_t length, std::uint32_t start)
{
    // Rejecting start >= length here also keeps the unsigned subtraction length - start below from
    // wrapping round.
    if (data == nullptr || start >= length)
        return kNoIdentifier;
    if (data[start] != ID_TIMESTAMP)
        return data[start];
    // The real identifier sits one full prefix after start, so the remainder must be strictly
    // longer than the prefix before that byte may be read.
    if (length - start <= kTimestampPrefixBytes)
        return ID_TIMESTAMP;
    return data[start + kTimestampPrefixBytes];
}

bool IsHandledMessageIdentifier(int identifier)
{
    // HandlePacket picks its cases in its own switch and does not consult this list, so a new
    // identifier has to be added in both places.
    static const int kHandled[] = {
        ID_PING,
        ID_RPC,
        ID_CONNECTION_REQUEST_ACCEPTED,
        ID_CONNECTION_ATTEMPT_FAILED,
        ID_NEW_INCOMING_CONNECTION,
        ID_NO_FREE_INCOMING_CONNECTIONS,
        ID_DISCONNECTION_NOTIFICATION,
        ID_CONNECTION_LOST,
        ID_RSA_PUBLIC_KEY_MISMATCH,
        ID_CONNECTION_BANNED,
        ID_INVALID_PASSWORD,
        ID_MODIFIED_PACKET,
        ID_PONG,
        ID_NAT_TARGET_NOT_CONNECTED,
        ID_NAT_CONNECTION_TO_TARGET_LOST,
        ID_NAT_PUNCHTHROUGH_SUCCEEDED,
        ID_DATABASE_QUERY_REPLY,
        ID_DATABASE_UNKNOWN_TABLE,
        ID_DATABASE_INCORRECT_PASSWORD,
        ID_NAT_TYPE_DETECTION_RESULT,
        ID_STATE_UPDATE,
        ID_STATE_INITIAL,
        ID_CLIENT_INIT,
        ID_REMOVE_RPCS,
        ID_REQUEST_CLIENT_INIT,
        ID_PROXY_INIT_CLIENT,
        ID_PROXY_SERVER_MESSAGE,
        ID_PROXY_CLIENT_MESSAGE,
        ID_PROXY_MESSAGE,
        ID_PROXY_INIT_SERVER,
        ID_MASTER_IDENTIFIER,
        ID_MASTER_REDIRECT,
        ID_MASTER_MESSAGE,
        ID_CONNECTION_TEST_REQUEST,
        ID_CONNECTION_TEST_REPLY,
    };
    return std::find(std::begin(kHandled), std::end(kHandled), identifier) != std::end(kHandled);
}

bool IsHandledRelayedIdentifier(int identifier)
{
    // These five are the cases HandleProxyMessage switches on; keep the two in step.
    return identifier == ID_RPC || identifier == ID_DISCONNECTION_NOTIFICATION ||
           identifier == ID_STATE_UPDATE || identifier == ID_STATE_INITIAL ||
           identifier == ID_REQUEST_CLIENT_INIT;
}

void ReportUnhandledMessage(int identifier, const SystemAddress& from)
{
    ErrorString(Format("Unhandled message %d from %s", identifier, from.ToString().c_str()));
}

void ReportUnhandledRelayedMessage(int identifier, const SystemAddress& proxy)
{
    ErrorString(Format("Unhandled relayed message %d from %s", identifier, proxy.ToString().c_str()));
}

void WriteRequestClientInit(BitStream& stream)
{
    stream.Write<std::uint8_t>(ID_REQUEST_CLIENT_INIT);
    stream.Write(kNetworkProtocolVersion);
}

void WriteProxyInitClient(BitStream& stream, const SystemAddress& server, const std::string& password,
                          bool useNat)
{
    stream.Write<std::uint8_t>(ID_PROXY_INIT_CLIENT);
    stream.Write(kNetworkProtocolVersion);
    server.Write(stream);
    // The bit tells the reader whether a length and bytes follow; for an empty password the NAT
    // bit comes directly after it.
    stream.WriteBit(!password.empty());
    if (!password.empty())
    {
        stream.Write(static_cast<std::uint32_t>(password.size()));
        stream.WriteBytes(password.data(), static_cast<std::uint32_t>(password.size()));
    }
    stream.WriteBit(useNat);
    stream.Write(std::uint32_t(1));
}

void WriteProxyInitServer(BitStream& stream)
{
    stream.Write<std::uint8_t>(ID_PROXY_INIT_SERVER);
    stream.Write(kNetworkProtocolVersion);
}

int ClientInitBatchCount(int minimumAllocatableViewIDs, int batchSize)
{
    if (batchSize < 1)
        return 1;
    // Division rounded up for positive minimums: with batches of 50, a minimum of 100 gives 99 /
    // 50 + 1 = 2 and 101 gives 3. A minimum of 0 still gives one batch, as -1 / 50 truncates to 0.
    return (minimumAllocatableViewIDs - 1) / batchSize + 1;
}

void WriteClientInit(BitStream& stream, int serverPlayer, int clientPlayer, ViewIDBatchAllocator& allocator,
                     int minimumAllocatableViewIDs)
{
    const int count = ClientInitBatchCount(minimumAllocatableViewIDs, allocator.GetBatchSize());
    stream.Write<std::uint8_t>(ID_CLIENT_INIT);
    stream.Write(kNetworkProtocolVersion);
    stream.Write(static_cast<std::int32_t>(serverPlayer));
    stream.Write(static_cast<std::int32_t>(clientPlayer));
    stream.Write(static_cast<std::int32_t>(allocator.GetBatchSize()));
    stream.Write(static_cast<std::int32_t>(count));
    // Each pass allocates as well as writes, so the client owns exactly the count of batches
    // announced just before.
    for (int i = 0; i < count; ++i)
        stream.Write(static_cast<std::int32_t>(allocator.AllocateBatch(clientPlayer)));
}

bool ReadClientInit(BitStream& stream, ClientInitMessage& message)
{
    std::int32_t count = 0;
    // On a short stream the fields read so far stay in message, so its contents count only after a
    // true result.
    if (!stream.Read(message.protocolVersion) || !stream.Read(message.serverPlayer) ||
        !stream.Read(message.clientPlayer) || !stream.Read(message.batchSize) || !stream.Read(count))
        return false;
    // A batch number takes 32 bits, so 70 unread bits allow a count of 2 and refuse 3. This bound
    // is also why the reads in the loop below need no check.
    if (count < 0 || static_cast<std::uint32_t>(count) > stream.GetNumberOfUnreadBits() / 32)
        return false;
    message.batches.resize(static_cast<std::size_t>(count));
    for (std::int32_t& batch : message.batches)
        stream.Read(batch);
    return true;
}
