#pragma once
// The networking kit's message identifiers that the engine handles or sends:
// the first byte of a packet. The kit owns every identifier below 127; the
// engine's own start at ID_USER_PACKET_ENUM (Runtime/Network/NetworkMessages.h).

#include <cstdint>

namespace RakNet
{
enum MessageIdentifier : std::uint8_t
{
    ID_PING = 1,
    ID_RPC = 11,
    ID_CONNECTION_REQUEST_ACCEPTED = 14,
    ID_CONNECTION_ATTEMPT_FAILED = 15,
    ID_NEW_INCOMING_CONNECTION = 17,
    ID_NO_FREE_INCOMING_CONNECTIONS = 18,
    ID_DISCONNECTION_NOTIFICATION = 19,
    ID_CONNECTION_LOST = 20,
    ID_RSA_PUBLIC_KEY_MISMATCH = 21,
    ID_CONNECTION_BANNED = 22,
    ID_INVALID_PASSWORD = 23,
    ID_MODIFIED_PACKET = 26,
    // Followed by a 64-bit time in milliseconds and the real identifier.
    ID_TIMESTAMP = 27,
    ID_PONG = 28,
    // Punch-through between the client and the facilitator (layouts in NatPunchthrough.h).
    ID_NAT_PUNCHTHROUGH_REQUEST = 66,
    ID_NAT_CONNECT_TO = 67,
    ID_NAT_TARGET_NOT_CONNECTED = 69,
    ID_NAT_CONNECTION_TO_TARGET_LOST = 71,
    ID_NAT_PUNCHTHROUGH_SUCCEEDED = 74,
    ID_DATABASE_QUERY_REQUEST = 75,
    ID_DATABASE_UPDATE_ROW = 76,
    ID_DATABASE_REMOVE_ROW = 77,
    ID_DATABASE_QUERY_REPLY = 78,
    ID_DATABASE_UNKNOWN_TABLE = 79,
    ID_DATABASE_INCORRECT_PASSWORD = 80,
    ID_NAT_TYPE_DETECTION_REQUEST = 107,
    ID_NAT_TYPE_DETECTION_RESULT = 108,
    ID_USER_PACKET_ENUM = 127,
};

// The time-stamp prefix: the identifier byte and the 64-bit time.
constexpr std::uint32_t kTimestampPrefixBytes = 9;
} // namespace RakNet
