#pragma once
// A small proxy server on 127.0.0.1 for the relay tests. It speaks the
// engine's proxy messages:
//   136 from a server          -> the server is registered; reply 136, u32 1, u16 relay port
//   132 from a client          -> the client is registered; the server gets
//                                 135, client, 131, u32 proxy version, u32 1
//   133 + message from client  -> the server gets 135, client, message
//   a call (11) from a client  -> the server gets 135, client, the call
//   a client leaves            -> the server gets 135, client, 19
//   134, client, message       -> the client gets the message
// The client address after 134 is taken in either of the two six-byte forms
// a server writes (the wire form and the in-memory form); it must name a
// registered client.

#include "External/NetworkKit/BitStream.h"
#include "External/NetworkKit/MessageIdentifiers.h"
#include "External/NetworkKit/RakPeer.h"
#include "Runtime/Network/NetworkMessages.h"

#include <cstring>
#include <set>

class TestProxyServer
{
public:
    explicit TestProxyServer(std::uint16_t relayPort = 41000) : m_RelayPort(relayPort)
    {
        m_Peer = RakNet::RakNetworkFactory::GetRakPeerInterface();
        RakNet::SocketDescriptor descriptor;
        std::strcpy(descriptor.hostAddress, "127.0.0.1");
        m_Peer->Startup(16, 0, &descriptor, 1);
        m_Peer->SetMaximumIncomingConnections(16);
    }
    ~TestProxyServer() { RakNet::RakNetworkFactory::DestroyRakPeerInterface(m_Peer); }
    TestProxyServer(const TestProxyServer&) = delete;
    TestProxyServer& operator=(const TestProxyServer&) = delete;

    RakNet::SystemAddress Address() const { return m_Peer->GetInternalID(); }
    int RelayedToClients() const { return m_RelayedToClients; }
    int RelayedToServer() const { return m_RelayedToServer; }
    const RakNet::SystemAddress& Server() const { return m_Server; }

    void Update()
    {
        while (RakNet::Packet* packet = m_Peer->ReceiveIgnoreRPC())
        {
            Handle(*packet);
            m_Peer->DeallocatePacket(packet);
        }
    }

private:
    void Handle(const RakNet::Packet& packet)
    {
        const std::uint8_t id = packet.data[0];
        const RakNet::SystemAddress& from = packet.systemAddress;
        if (id == ID_PROXY_INIT_SERVER)
        {
            m_Server = from;
            RakNet::BitStream reply;
            reply.Write<std::uint8_t>(ID_PROXY_INIT_SERVER);
            reply.Write(std::uint32_t(1));
            reply.Write(m_RelayPort);
            Send(reply.GetData(), reply.GetNumberOfBytesUsed(), from);
        }
        else if (id == ID_PROXY_INIT_CLIENT)
        {
            m_Clients.insert(from);
            std::uint8_t inner[9] = {ID_REQUEST_CLIENT_INIT, 0, 0, 0, 1, 0, 0, 0, 1};
            ToServer(from, inner, sizeof(inner));
        }
        else if (id == ID_PROXY_SERVER_MESSAGE && m_Clients.count(from) != 0)
            ToServer(from, packet.data + 1, packet.length - 1);
        else if ((id == RakNet::ID_RPC || id == RakNet::ID_TIMESTAMP) && m_Clients.count(from) != 0)
            ToServer(from, packet.data, packet.length);
        else if ((id == RakNet::ID_DISCONNECTION_NOTIFICATION || id == RakNet::ID_CONNECTION_LOST) &&
                 m_Clients.erase(from) != 0)
        {
            const std::uint8_t inner = RakNet::ID_DISCONNECTION_NOTIFICATION;
            ToServer(from, &inner, 1);
        }
        else if (id == ID_PROXY_CLIENT_MESSAGE && from == m_Server && packet.length > kRelayedMessageOffset)
        {
            RakNet::SystemAddress client;
            if (FindClient(packet.data + 1, client))
            {
                Send(packet.data + kRelayedMessageOffset, packet.length - kRelayedMessageOffset, client);
                ++m_RelayedToClients;
            }
        }
    }

    bool FindClient(const std::uint8_t* bytes, RakNet::SystemAddress& client) const
    {
        RakNet::SystemAddress inMemory;
        std::memcpy(&inMemory, bytes, sizeof(inMemory));
        RakNet::BitStream wire(bytes, 6);
        RakNet::SystemAddress onWire;
        onWire.Read(wire);
        for (const RakNet::SystemAddress& candidate : {inMemory, onWire})
            if (m_Clients.count(candidate) != 0)
            {
                client = candidate;
                return true;
            }
        return false;
    }

    void ToServer(const RakNet::SystemAddress& client, const std::uint8_t* message, std::uint32_t length)
    {
        RakNet::BitStream out;
        out.Write<std::uint8_t>(ID_PROXY_MESSAGE);
        client.Write(out);
        out.WriteBytes(message, length);
        Send(out.GetData(), out.GetNumberOfBytesUsed(), m_Server);
        ++m_RelayedToServer;
    }

    void Send(const std::uint8_t* data, std::uint32_t length, const RakNet::SystemAddress& to)
    {
        m_Peer->Send(reinterpret_cast<const char*>(data), static_cast<int>(length), RakNet::HIGH_PRIORITY,
                     RakNet::RELIABLE_ORDERED, 0, to, false);
    }

    RakNet::RakPeerInterface* m_Peer = nullptr;
    RakNet::SystemAddress m_Server;
    std::set<RakNet::SystemAddress> m_Clients;
    std::uint16_t m_RelayPort;
    int m_RelayedToClients = 0;
    int m_RelayedToServer = 0;
};
