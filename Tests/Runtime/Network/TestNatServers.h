/*
 * Provides loopback peers that play the server side of NAT negotiation, driven by the test calling
 * Update(). The base class owns the peer and drains its queue, handing each non-empty packet to
 * the derived Handle(), which replies through Send(). The facilitator builds up state from
 * connection notices and uses it to introduce two peers, while the connection server answers from
 * settings the test may change at any time.
 */
#pragma once
// Small NAT servers on 127.0.0.1 for the punch-through and connection tests.
//
// TestFacilitator keeps its connections' identities; a 66 naming a connected
// identity sends 67 to both sides (1 to the side that asked, with the other's
// address and identity), one naming no connection answers 69 and the identity.
//
// TestConnectionServer answers 107 with 108 and its configured NAT type, and
// 253 (u32 port) either by connecting back from its own address to that port
// on 127.0.0.1 or, when set to, by answering 254.

#include "External/NetworkKit/BitStream.h"
#include "External/NetworkKit/MessageIdentifiers.h"
#include "External/NetworkKit/NatPunchthrough.h"
#include "External/NetworkKit/RakPeer.h"
#include "Runtime/Network/NetworkMessages.h"

#include <cstring>
#include <map>

class TestLoopbackServer
{
public:
    TestLoopbackServer()
    {
        m_Peer = RakNet::RakNetworkFactory::GetRakPeerInterface();
        RakNet::SocketDescriptor descriptor;
        std::strcpy(descriptor.hostAddress, "127.0.0.1");
        m_Peer->Startup(16, 0, &descriptor, 1);
        m_Peer->SetMaximumIncomingConnections(15);
    }
    virtual ~TestLoopbackServer() { RakNet::RakNetworkFactory::DestroyRakPeerInterface(m_Peer); }
    TestLoopbackServer(const TestLoopbackServer&) = delete;
    TestLoopbackServer& operator=(const TestLoopbackServer&) = delete;

    RakNet::SystemAddress Address() const { return m_Peer->GetInternalID(); }
    RakNet::RakPeerInterface& Peer() { return *m_Peer; }
    // Must be called repeatedly by the test, since connections and requests are noticed nowhere
    // else.
    void Update()
    {
        while (RakNet::Packet* packet = m_Peer->ReceiveIgnoreRPC())
        {
            // Lets every Handle() read data[0] without checking the length itself.
            if (packet->length > 0)
                Handle(*packet);
            m_Peer->DeallocatePacket(packet);
        }
    }

protected:
    // The packet is freed as soon as this returns, so an override must copy whatever it keeps.
    virtual void Handle(const RakNet::Packet& packet) = 0;
    void Send(const RakNet::BitStream& stream, const RakNet::SystemAddress& to)
    {
        m_Peer->Send(&stream, RakNet::HIGH_PRIORITY, RakNet::RELIABLE_ORDERED, 0, to, false);
    }
    RakNet::RakPeerInterface* m_Peer = nullptr;
};

class TestFacilitator : public TestLoopbackServer
{
protected:
    void Handle(const RakNet::Packet& packet) override
    {
        using namespace RakNet;
        // A target can be found once Update() has processed its connection notice. A later
        // connection with the same identity replaces the stored address.
        if (packet.data[0] == ID_NEW_INCOMING_CONNECTION)
            m_Connected[packet.guid] = packet.systemAddress;
        if (packet.data[0] != ID_NAT_PUNCHTHROUGH_REQUEST)
            return;
        BitStream in(packet.data, packet.length);
        RakNetGUID target;
        // Skips the 8-bit identifier; a request too short to hold an identity gets no answer.
        if (!in.IgnoreBits(8) || !target.Read(in))
            return;
        BitStream out;
        auto found = m_Connected.find(target);
        if (found == m_Connected.end())
        {
            out.Write<std::uint8_t>(ID_NAT_TARGET_NOT_CONNECTED);
            // Echoes the identity so the asking side can tell which target failed.
            target.Write(out);
            Send(out, packet.systemAddress);
            return;
        }
        // The two messages mirror each other: if A asks for B, A gets B's address and identity
        // with the flag set, and B gets A's with it clear.
        WriteNatConnectTo(out, true, found->second, target);
        Send(out, packet.systemAddress);
        BitStream other;
        WriteNatConnectTo(other, false, packet.systemAddress, packet.guid);
        Send(other, found->second);
    }

private:
    std::map<RakNet::RakNetGUID, RakNet::SystemAddress> m_Connected;
};

class TestConnectionServer : public TestLoopbackServer
{
public:
    // Sent back as is, so a test picks the detection result by setting it before Update().
    std::uint8_t natType = 3;
    bool answerInsteadOfConnecting = false;

protected:
    void Handle(const RakNet::Packet& packet) override
    {
        using namespace RakNet;
        if (packet.data[0] == ID_NAT_TYPE_DETECTION_REQUEST)
        {
            BitStream out;
            out.Write<std::uint8_t>(ID_NAT_TYPE_DETECTION_RESULT);
            out.Write(natType);
            Send(out, packet.systemAddress);
        }
        else if (packet.data[0] == ID_CONNECTION_TEST_REQUEST)
        {
            BitStream in(packet.data, packet.length);
            std::uint32_t port = 0;
            // The range check keeps the later cast to 16 bits exact; without it 65537 would turn
            // into port 1.
            if (!in.IgnoreBits(8) || !in.Read(port) || port == 0 || port > 65535)
                return;
            // The two outcomes exclude each other: when connecting back, no reply is sent and the
            // incoming connection itself is the answer.
            if (answerInsteadOfConnecting)
            {
                BitStream out;
                out.Write<std::uint8_t>(ID_CONNECTION_TEST_REPLY);
                Send(out, packet.systemAddress);
            }
            else
                m_Peer->Connect("127.0.0.1", static_cast<std::uint16_t>(port), nullptr, 0);
        }
    }
};
