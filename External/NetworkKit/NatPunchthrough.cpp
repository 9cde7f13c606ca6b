/*
 * Sends the NAT requests and turns the facilitator's connect message into a success packet for the
 * caller. OpenNAT records the facilitator, and OnReceive later compares the sender of an answer
 * with it. The packet is rewritten in place and passed on, so the caller sees the other peer as
 * its sender.
 */
#include "External/NetworkKit/NatPunchthrough.h"

#include "External/NetworkKit/MessageIdentifiers.h"

namespace RakNet
{
void WriteNatConnectTo(BitStream& out, bool asked, const SystemAddress& other, const RakNetGUID& otherGUID)
{
    // OnReceive reads these fields in this same order.
    out.Write<std::uint8_t>(ID_NAT_CONNECT_TO);
    out.Write<std::uint8_t>(asked ? 1 : 0);
    other.Write(out);
    otherGUID.Write(out);
}

bool NatPunchthroughClient::OpenNAT(const RakNetGUID& target, const SystemAddress& facilitator)
{
    if (m_Peer == nullptr)
        return false;
    // Each call replaces the stored address, so answers to an earlier request through another
    // facilitator are then dropped.
    m_Facilitator = facilitator;
    BitStream out;
    out.Write<std::uint8_t>(ID_NAT_PUNCHTHROUGH_REQUEST);
    target.Write(out);
    return m_Peer->Send(&out, HIGH_PRIORITY, RELIABLE_ORDERED, 0, facilitator, false);
}

PluginReceiveResult NatPunchthroughClient::OnReceive(RakPeerInterface*, Packet* packet)
{
    if (packet->length == 0 || packet->data[0] != ID_NAT_CONNECT_TO)
        return RR_CONTINUE_PROCESSING;
    // The stream holds its own copy, so the packet's storage can be overwritten below.
    BitStream in(packet->data, packet->length);
    std::uint8_t asked = 0;
    SystemAddress other;
    RakNetGUID otherGUID;
    if (!in.IgnoreBits(8) || !in.Read(asked) || !other.Read(in) || !otherGUID.Read(in))
        return RR_STOP_PROCESSING_AND_DEALLOCATE;
    // The answer to our request comes only from the facilitator we asked.
    if (asked != 0 && packet->systemAddress != m_Facilitator)
        return RR_STOP_PROCESSING_AND_DEALLOCATE;
    BitStream result;
    result.Write<std::uint8_t>(ID_NAT_PUNCHTHROUGH_SUCCEEDED);
    result.Write<std::uint8_t>(asked != 0 ? 1 : 0);
    otherGUID.Write(result);
    packet->storage.assign(result.GetData(), result.GetData() + result.GetNumberOfBytesUsed());
    // Set after assign, which may move the storage; length and bitSize must then match the new
    // contents.
    packet->data = packet->storage.data();
    packet->length = result.GetNumberOfBytesUsed();
    packet->bitSize = packet->length * 8;
    packet->systemAddress = other;
    packet->guid = otherGUID;
    return RR_CONTINUE_PROCESSING;
}

bool NatTypeDetectionClient::DetectNATType(const SystemAddress& server)
{
    if (m_Peer == nullptr)
        return false;
    const char request = static_cast<char>(ID_NAT_TYPE_DETECTION_REQUEST);
    return m_Peer->Send(&request, 1, HIGH_PRIORITY, RELIABLE_ORDERED, 0, server, false);
}
} // namespace RakNet
