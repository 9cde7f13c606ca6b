#pragma once
// The kit's NAT plugins.
//
// NatPunchthroughClient: OpenNAT asks a facilitator both sides are connected
// to for a punch-through to the peer with a given GUID:
//   66 ID_NAT_PUNCHTHROUGH_REQUEST  client -> facilitator: target GUID
//   69 ID_NAT_TARGET_NOT_CONNECTED  facilitator -> client: target GUID
//   67 ID_NAT_CONNECT_TO            facilitator -> both sides: u8 1 for the side
//                                   that asked, 0 for the other, the other's
//                                   address (48 bits), the other's GUID
// A 67 from the facilitator this client asked (or, on the side that did not
// ask, from any connected peer) reaches the caller as 74
// ID_NAT_PUNCHTHROUGH_SUCCEEDED: byte 1 the asking flag, then the other's GUID,
// with the other side's address as the sender; the side that asked then
// connects to it. A short 67 is dropped.
//
// NatTypeDetectionClient: DetectNATType sends 107 to a test server, which
// answers 108 and the NAT type in byte 1.

#include "External/NetworkKit/RakPeer.h"

namespace RakNet
{
class NatPunchthroughClient : public PluginInterface2
{
public:
    void OnAttach(RakPeerInterface* peer) override { m_Peer = peer; }
    void OnDetach(RakPeerInterface*) override { m_Peer = nullptr; }
    PluginReceiveResult OnReceive(RakPeerInterface* peer, Packet* packet) override;
    RakPeerInterface* GetPeer() const { return m_Peer; }

    // False when detached or the request was not queued.
    bool OpenNAT(const RakNetGUID& target, const SystemAddress& facilitator);

private:
    RakPeerInterface* m_Peer = nullptr;
    SystemAddress m_Facilitator;
};

class NatTypeDetectionClient : public PluginInterface2
{
public:
    void OnAttach(RakPeerInterface* peer) override { m_Peer = peer; }
    void OnDetach(RakPeerInterface*) override { m_Peer = nullptr; }
    bool DetectNATType(const SystemAddress& server);

private:
    RakPeerInterface* m_Peer = nullptr;
};

// The size of the 74 the client makes of a 67: identifier, flag, GUID.
constexpr std::uint32_t kNatPunchthroughResultBytes = 10;

// A 67 as the facilitator writes it.
void WriteNatConnectTo(BitStream& out, bool asked, const SystemAddress& other, const RakNetGUID& otherGUID);
} // namespace RakNet
