// Two peers on 127.0.0.1, on ports the system picks: connection events,
// delivery kinds, passwords, full servers, time-outs, plugins, and remote
// procedure calls by name with their time stamps in the receiver's clock.

#include "External/NetworkKit/MessageIdentifiers.h"
#include "External/NetworkKit/NetworkTime.h"
#include "External/NetworkKit/RakPeer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace RakNet;

namespace
{
// A copy of one packet that stays valid after the packet itself has been given back to its peer.
// The id repeats the first byte so that events can be searched by it.
struct Received
{
    std::uint8_t id = 0;
    std::vector<std::uint8_t> bytes;
    SystemAddress from;
    RakNetGUID guid;
};

// Owns one started peer for the length of a scope and keeps what it receives in got, which grows
// until a test clears it. Do not copy a Peer: both copies would destroy the same interface, which
// is why Pump takes pointers.
class Peer
{
public:
    explicit Peer(std::uint16_t maxConnections = 4, std::uint16_t maxIncoming = 4)
        : peer(RakNetworkFactory::GetRakPeerInterface())
    {
        SocketDescriptor descriptor;
        std::strcpy(descriptor.hostAddress, "127.0.0.1");
        // The port is left at its default so that the system picks a free one, which Port() then
        // reports. This is an EXPECT because a fatal assertion cannot be used in a constructor.
        EXPECT_TRUE(peer->Startup(maxConnections, 0, &descriptor, 1));
        // This limit is separate from maxConnections: a peer made with (4, 0) has room for four
        // connections but lets nobody in.
        peer->SetMaximumIncomingConnections(maxIncoming);
    }
    ~Peer() { RakNetworkFactory::DestroyRakPeerInterface(peer); }

    std::uint16_t Port() const { return peer->GetInternalID().port; }
    SystemAddress Address() const { return peer->GetInternalID(); }

    // Empties the queue without waiting. Receive also runs remote procedure calls that have
    // arrived, while ReceiveIgnoreRPC hands them over as packets, so the flag decides whether a
    // call takes effect here.
    void Drain(bool ignoreRPC = false)
    {
        while (Packet* packet = ignoreRPC ? peer->ReceiveIgnoreRPC() : peer->Receive())
        {
            // The bytes must be copied before DeallocatePacket, since packet->data is not ours
            // afterwards.
            got.push_back({packet->data[0],
                           std::vector<std::uint8_t>(packet->data, packet->data + packet->length),
                           packet->systemAddress, packet->guid});
            peer->DeallocatePacket(packet);
        }
    }
    // Searches everything since the last clear, so an event from the connection phase still counts
    // later in a test.
    bool Has(std::uint8_t id) const
    {
        for (const Received& r : got)
            if (r.id == id)
                return true;
        return false;
    }

    RakPeerInterface* peer;
    std::vector<Received> got;
};

// Runs both peers until done() holds or five seconds pass.
bool Pump(std::vector<Peer*> peers, const std::function<bool()>& done, unsigned limitMS = 5000)
{
    // The limit runs on GetTimestamp, so a peer given a stopped clock with SetClock cannot stall
    // the loop. A condition that is false throughout turns the call into a plain wait of limitMS.
    const std::uint64_t until = GetTimestamp() + limitMS;
    while (GetTimestamp() < until)
    {
        // Draining comes before the condition so that it sees the newest packets. A peer left out
        // of the list keeps its packets queued.
        for (Peer* p : peers)
            p->Drain();
        if (done())
            return true;
        RakSleep(1);
    }
    // Checks once more, for an event that came in the last round. With a limit of 0 the loop does
    // not run, and this is the only check.
    return done();
}

// Succeeds only when both sides have reported the connection, since either may be first. The
// events stay in got, so tests that count or index later packets clear it afterwards.
bool ConnectPair(Peer& server, Peer& client, const char* password = nullptr)
{
    // A null password is sent with length 0, which also keeps strlen away from the null pointer.
    if (!client.peer->Connect("127.0.0.1", server.Port(), password,
                              password ? int(std::strlen(password)) : 0))
        return false;
    return Pump(
        {&server, &client},
        [&] { return client.Has(ID_CONNECTION_REQUEST_ACCEPTED) && server.Has(ID_NEW_INCOMING_CONNECTION); });
}
} // namespace

TEST(RakPeerTest, ConnectAcceptAndIdentities)
{
    Peer server, client;
    ASSERT_NE(server.Port(), 0);
    ASSERT_TRUE(ConnectPair(server, client));
    EXPECT_TRUE(client.peer->IsConnected(server.Address()));
    EXPECT_EQ(server.peer->NumberOfConnections(), 1u);
    // Index 0 is deliberate: the accept must be the first thing the client's caller sees, and
    // likewise the new connection on the server.
    EXPECT_EQ(client.got[0].from, server.Address());
    EXPECT_EQ(client.got[0].guid, server.peer->GetMyGUID());
    EXPECT_EQ(server.got[0].guid, client.peer->GetMyGUID());
    EXPECT_NE(client.peer->GetMyGUID(), server.peer->GetMyGUID());
    EXPECT_NE(client.peer->GetMyGUID(), kUnassignedGUID);
    // A second request to the same address is refused at once.
    EXPECT_FALSE(client.peer->Connect("127.0.0.1", server.Port(), nullptr, 0));
}

TEST(RakPeerTest, ReliableOrderedDeliveryKeepsOrder)
{
    Peer server, client;
    ASSERT_TRUE(ConnectPair(server, client));
    server.got.clear();
    constexpr int kCount = 200;
    for (int i = 0; i < kCount; ++i)
    {
        // The index travels as two bytes, low byte first, so 199 becomes c7 00 and counts above
        // 255 would still be told apart.
        const std::uint8_t bytes[3] = {ID_USER_PACKET_ENUM + 1, std::uint8_t(i), std::uint8_t(i >> 8)};
        ASSERT_TRUE(client.peer->Send(reinterpret_cast<const char*>(bytes), 3, HIGH_PRIORITY,
                                      RELIABLE_ORDERED, 0, server.Address(), false));
    }
    // Fatal on purpose, because the loop below indexes got up to kCount - 1.
    ASSERT_TRUE(Pump({&server, &client}, [&] { return server.got.size() >= kCount; }));
    for (int i = 0; i < kCount; ++i)
        ASSERT_EQ(server.got[i].bytes[1] | server.got[i].bytes[2] << 8, i);
    EXPECT_EQ(server.got[0].from, client.Address());
}

TEST(RakPeerTest, SendRefusals)
{
    Peer server, client;
    // One user message byte serves all the sends, so that each refusal differs from the accepted
    // send in one respect.
    const char byte = char(ID_USER_PACKET_ENUM);
    // Not connected, empty data, channel out of range.
    EXPECT_FALSE(client.peer->Send(&byte, 1, HIGH_PRIORITY, RELIABLE, 0, server.Address(), false));
    ASSERT_TRUE(ConnectPair(server, client));
    EXPECT_FALSE(client.peer->Send(&byte, 0, HIGH_PRIORITY, RELIABLE, 0, server.Address(), false));
    // kOrderingChannels is the number of channels, which makes it the first index out of range.
    EXPECT_FALSE(
        client.peer->Send(&byte, 1, HIGH_PRIORITY, RELIABLE, kOrderingChannels, server.Address(), false));
    EXPECT_TRUE(client.peer->Send(&byte, 1, HIGH_PRIORITY, RELIABLE, 0, server.Address(), false));
    // Broadcast goes to everyone but the address given.
    EXPECT_FALSE(client.peer->Send(&byte, 1, HIGH_PRIORITY, RELIABLE, 0, server.Address(), true));
    // With broadcast set, the address names who is left out. The server is the client's only
    // connection, so leaving it out leaves no receiver and the send above fails; the unassigned
    // address leaves out nobody.
    EXPECT_TRUE(client.peer->Send(&byte, 1, HIGH_PRIORITY, RELIABLE, 0, kUnassignedSystemAddress, true));
}

TEST(RakPeerTest, UnreliableSequencedNeverDeliversAnOlderPacket)
{
    Peer server, client;
    ASSERT_TRUE(ConnectPair(server, client));
    server.got.clear();
    for (int i = 0; i < 100; ++i)
    {
        // The counter stays below 100, so one byte holds it without wrapping and can be compared
        // directly.
        const std::uint8_t bytes[2] = {ID_USER_PACKET_ENUM, std::uint8_t(i)};
        client.peer->Send(reinterpret_cast<const char*>(bytes), 2, HIGH_PRIORITY, UNRELIABLE_SEQUENCED, 3,
                          server.Address(), false);
    }
    // The result is ignored because an unreliable packet may be lost, even number 99. Whatever did
    // arrive by then is enough for the order check.
    Pump(
        {&server, &client}, [&] { return !server.got.empty() && server.got.back().bytes[1] == 99; }, 1000);
    ASSERT_FALSE(server.got.empty());
    // Strictly less, so a packet delivered twice fails the test as well as an older one.
    for (std::size_t i = 1; i < server.got.size(); ++i)
        EXPECT_LT(server.got[i - 1].bytes[1], server.got[i].bytes[1]);
}

namespace
{
// A UDP relay between a client and a server on 127.0.0.1 that can hold the
// client's datagrams and let them go in an order of the test's choosing:
// loopback never reorders by itself.
class ReorderingRelay
{
public:
    explicit ReorderingRelay(std::uint16_t serverPort)
    {
        // Non-blocking, so that Forward returns when nothing is waiting instead of hanging the
        // single test thread.
        m_Socket = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        sockaddr_in own{};
        own.sin_family = AF_INET;
        own.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_Socket, reinterpret_cast<sockaddr*>(&own), sizeof(own));
        socklen_t size = sizeof(own);
        // The socket was bound to port 0, so the port the system chose is known only after asking
        // for it. It has to be read before Port() is of use to a client.
        getsockname(m_Socket, reinterpret_cast<sockaddr*>(&own), &size);
        m_Port = ntohs(own.sin_port);
        m_Server.sin_family = AF_INET;
        m_Server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_Server.sin_port = htons(serverPort);
    }
    ~ReorderingRelay() { close(m_Socket); }

    std::uint16_t Port() const { return m_Port; }
    // While holding, the client's datagrams wait in Held().
    void Hold(bool hold) { m_Holding = hold; }
    // The reference shows the live list, which Release empties, so look at it before releasing.
    const std::vector<std::vector<std::uint8_t>>& Held() const { return m_Held; }
    // Sends the held datagrams in the order given (indices into Held()) and forgets them.
    void Release(const std::vector<std::size_t>& order)
    {
        // Any list of valid indices works: one left out is a lost datagram and one given twice is
        // a duplicate. An index outside the list throws from at().
        for (std::size_t index : order)
            SendTo(m_Server, m_Held.at(index));
        m_Held.clear();
    }

    // Forwards whatever arrived since the last call.
    void Forward()
    {
        std::uint8_t buffer[4096];
        sockaddr_in from{};
        socklen_t size = sizeof(from);
        ssize_t length;
        while ((length = recvfrom(m_Socket, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from),
                                  &size)) > 0)
        {
            std::vector<std::uint8_t> datagram(buffer, buffer + length);
            if (from.sin_port == m_Server.sin_port)
                SendTo(m_Client, datagram);
            else
            {
                // The relay serves a single client, the latest one to send. It learns the address
                // here, so replies have a destination only after the client has spoken first.
                m_Client = from;
                // Only the direction towards the server is held; the server's own datagrams keep
                // flowing to the client.
                if (m_Holding)
                    m_Held.push_back(std::move(datagram));
                else
                    SendTo(m_Server, datagram);
            }
            // recvfrom overwrites size with the length of the address it stored, so it is restored
            // before the next call.
            size = sizeof(from);
        }
    }

private:
    void SendTo(const sockaddr_in& to, const std::vector<std::uint8_t>& datagram)
    {
        sendto(m_Socket, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to),
               sizeof(to));
    }

    int m_Socket = -1;
    std::uint16_t m_Port = 0;
    sockaddr_in m_Server{};
    sockaddr_in m_Client{};
    bool m_Holding = false;
    std::vector<std::vector<std::uint8_t>> m_Held;
};
} // namespace

// Datagrams sent with UNRELIABLE_SEQUENCED reach the server out of order:
// each one older than a packet already delivered is dropped.
TEST(RakPeerTest, UnreliableSequencedDropsPacketsThatArriveAfterANewerOne)
{
    struct Case
    {
        const char* name;
        std::vector<std::size_t> arrival; // the order the five datagrams reach the server
        std::vector<int> delivered;       // the packets the server's caller sees
    };
    // In "pairs swapped" packet 1 is delivered, 0 is older and dropped, 3 is delivered, 2 is
    // dropped, and 4 is delivered, which leaves 1, 3, 4. A gap is no reason to wait: once 4 has
    // come first, nothing else gets through.
    const Case cases[] = {
        {"newest first", {4, 3, 2, 1, 0}, {4}},
        {"newest first, then the rest in order", {4, 0, 1, 2, 3}, {4}},
        {"pairs swapped", {1, 0, 3, 2, 4}, {1, 3, 4}},
        {"in order", {0, 1, 2, 3, 4}, {0, 1, 2, 3, 4}},
        {"oldest last", {1, 2, 3, 4, 0}, {1, 2, 3, 4}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Peer server, client;
        ReorderingRelay relay(server.Port());
        ASSERT_TRUE(client.peer->Connect("127.0.0.1", relay.Port(), nullptr, 0));
        // The client only knows the relay, so this address, not the server's own, is the one to
        // send to.
        const SystemAddress serverAddress("127.0.0.1", relay.Port());
        // Pump knows nothing of the relay, so forwarding is done inside the condition, which Pump
        // calls once a round. Using Pump directly would leave every datagram stuck in the relay.
        auto pump = [&](const std::function<bool()>& done, unsigned limitMS)
        {
            return Pump(
                {&server, &client},
                [&]
                {
                    relay.Forward();
                    return done();
                },
                limitMS);
        };
        ASSERT_TRUE(pump(
            [&]
            { return client.Has(ID_CONNECTION_REQUEST_ACCEPTED) && server.Has(ID_NEW_INCOMING_CONNECTION); },
            5000));
        // Let the handshake's acknowledgements settle so each send is a datagram of its own.
        pump([] { return false; }, 50);
        // Drops the connection event, so that only the packets of this case are left to look at.
        server.got.clear();

        // Holding must begin before the first send, or the next Forward would pass that datagram
        // straight on.
        relay.Hold(true);
        for (int i = 0; i < 5; ++i)
        {
            const std::uint8_t bytes[2] = {ID_USER_PACKET_ENUM, std::uint8_t(i)};
            ASSERT_TRUE(client.peer->Send(reinterpret_cast<const char*>(bytes), 2, HIGH_PRIORITY,
                                          UNRELIABLE_SEQUENCED, 3, serverAddress, false));
            // Takes in each datagram right after its send, so that the index in Held() is also the
            // number in the packet. The arrival lists depend on this.
            relay.Forward();
        }
        // Exactly five means one packet in each datagram and nothing else among them; otherwise
        // the indices would name the wrong packets.
        ASSERT_EQ(relay.Held().size(), 5u);
        // Release sends the stored datagrams whatever the holding state is. Holding is ended for
        // the traffic that follows, including the last send below.
        relay.Hold(false);
        relay.Release(c.arrival);
        // Waits a fixed time because a dropped packet gives no event to wait for.
        pump([] { return false; }, 100);

        std::vector<int> delivered;
        for (const Received& r : server.got)
            if (r.id == ID_USER_PACKET_ENUM)
                delivered.push_back(r.bytes[1]);
        EXPECT_EQ(delivered, c.delivered);

        // The channel goes on: the next packet is newer than all of them.
        const std::uint8_t next[2] = {ID_USER_PACKET_ENUM, 5};
        ASSERT_TRUE(client.peer->Send(reinterpret_cast<const char*>(next), 2, HIGH_PRIORITY,
                                      UNRELIABLE_SEQUENCED, 3, serverAddress, false));
        // Compares the whole packet, since an earlier one still at the back of got has the same
        // identifier.
        ASSERT_TRUE(pump(
            [&]
            {
                return !server.got.empty() &&
                       server.got.back().bytes == std::vector<std::uint8_t>{ID_USER_PACKET_ENUM, 5};
            },
            2000));
    }
}

// Sends inside a batch wait for the batch's end and then go out together.
TEST(RakPeerTest, SendBatchHoldsPacketsUntilItEnds)
{
    Peer server, client;
    ASSERT_TRUE(ConnectPair(server, client));
    server.got.clear();
    const char bytes[2] = {char(ID_USER_PACKET_ENUM), 1};
    {
        // The batches are nested to show that the end of the inner one sends nothing; only the end
        // of the outermost one does.
        RakPeerInterface::SendBatch outer(*client.peer);
        {
            RakPeerInterface::SendBatch inner(*client.peer);
            ASSERT_TRUE(
                client.peer->Send(bytes, 2, HIGH_PRIORITY, RELIABLE_ORDERED, 0, server.Address(), false));
            ASSERT_TRUE(
                client.peer->Send(bytes, 2, HIGH_PRIORITY, RELIABLE_ORDERED, 0, server.Address(), false));
        }
        // Gives a packet sent too early 50 ms to arrive, since its absence cannot be waited for.
        Pump(
            {&server}, [] { return false; }, 50);
        EXPECT_TRUE(server.got.empty()) << "the outer batch is still open";
    }
    // Only the server is drained, so the packets must leave when the outer batch ends, without a
    // Receive call on the client.
    ASSERT_TRUE(Pump({&server}, [&] { return server.got.size() == 2; }));
}

TEST(RakPeerTest, DisconnectNotifiesTheOtherSide)
{
    Peer server, client;
    ASSERT_TRUE(ConnectPair(server, client));
    client.peer->CloseConnection(server.Address(), true);
    EXPECT_FALSE(client.peer->IsConnected(server.Address()));
    // With the last argument true a connection that is still closing counts as well. This has to
    // be asked before Pump gives the closing time to finish.
    EXPECT_TRUE(client.peer->IsConnected(server.Address(), false, true));
    ASSERT_TRUE(Pump({&server, &client}, [&] { return server.Has(ID_DISCONNECTION_NOTIFICATION); }));
    EXPECT_EQ(server.peer->NumberOfConnections(), 0u);
    // The side that closed the connection gets no notice of its own, and on the other side an
    // orderly close is not reported as a loss.
    EXPECT_FALSE(client.Has(ID_DISCONNECTION_NOTIFICATION));
    EXPECT_FALSE(server.Has(ID_CONNECTION_LOST));
}

TEST(RakPeerTest, SilentPeerIsLostByTimeOut)
{
    Peer server, client;
    // No connection exists yet, so the time-out is set for the unassigned address instead of for
    // the server's. 400 ms leaves ample room within Pump's five seconds.
    client.peer->SetTimeoutTime(400, kUnassignedSystemAddress);
    ASSERT_TRUE(ConnectPair(server, client));
    // The server goes away without a word, like a process that died.
    server.peer->Shutdown(0);
    ASSERT_TRUE(Pump({&client}, [&] { return client.Has(ID_CONNECTION_LOST); }));
    EXPECT_FALSE(client.Has(ID_DISCONNECTION_NOTIFICATION));
    // Both flags are set, so neither an attempt nor a closing connection may be left over.
    EXPECT_FALSE(client.peer->IsConnected(server.Address(), true, true));
}

TEST(RakPeerTest, RefusedConnections)
{
    struct Case
    {
        const char* name;
        const char* serverPassword;
        const char* clientPassword;
        std::uint16_t maxIncoming;
        std::uint8_t expected;
    };
    // The prefix case makes sure that lengths are compared too: "secre" agrees with "secret" in
    // every byte it has. The last case shows that the same setup connects when the password is
    // right.
    const Case cases[] = {
        {"wrong password", "secret", "guess", 4, ID_INVALID_PASSWORD},
        {"missing password", "secret", nullptr, 4, ID_INVALID_PASSWORD},
        {"password prefix", "secret", "secre", 4, ID_INVALID_PASSWORD},
        {"no free connections", nullptr, nullptr, 0, ID_NO_FREE_INCOMING_CONNECTIONS},
        {"right password", "secret", "secret", 4, ID_CONNECTION_REQUEST_ACCEPTED},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Peer server(4, c.maxIncoming), client;
        if (c.serverPassword)
            server.peer->SetIncomingPassword(c.serverPassword, int(std::strlen(c.serverPassword)));
        ASSERT_TRUE(client.peer->Connect("127.0.0.1", server.Port(), c.clientPassword,
                                         c.clientPassword ? int(std::strlen(c.clientPassword)) : 0));
        // ConnectPair would wait for an acceptance that most of these cases never give, so the
        // first event of any kind ends the wait.
        ASSERT_TRUE(Pump({&server, &client}, [&] { return !client.got.empty(); }));
        EXPECT_EQ(client.got[0].id, c.expected);
        EXPECT_EQ(client.peer->IsConnected(server.Address()), c.expected == ID_CONNECTION_REQUEST_ACCEPTED);
        // A server that wrongly reported the connection, or a client that reported a loss after
        // the refusal, gets 50 ms to show it.
        Pump(
            {&server, &client}, [] { return false; }, 50);
        EXPECT_EQ(server.Has(ID_NEW_INCOMING_CONNECTION), c.expected == ID_CONNECTION_REQUEST_ACCEPTED);
        EXPECT_FALSE(client.Has(ID_CONNECTION_LOST));
    }
}

TEST(RakPeerTest, SecondClientOfAFullServerIsRefused)
{
    // Four connections are allowed but only one incoming, so it is the incoming limit that turns
    // the second client away.
    Peer server(4, 1), first, second;
    ASSERT_TRUE(ConnectPair(server, first));
    ASSERT_TRUE(second.peer->Connect("127.0.0.1", server.Port(), nullptr, 0));
    ASSERT_TRUE(Pump({&server, &first, &second}, [&] { return !second.got.empty(); }));
    EXPECT_EQ(second.got[0].id, ID_NO_FREE_INCOMING_CONNECTIONS);
    EXPECT_TRUE(first.peer->IsConnected(server.Address()));
}

TEST(RakPeerTest, NobodyListeningFailsAfterTheAttempts)
{
    Peer client;
    std::uint16_t port;
    {
        // This peer exists only to have the system pick a port. Its destruction frees the port, so
        // the number is plausible but nobody listens on it.
        Peer gone;
        port = gone.Port();
    }
    // Three attempts 100 ms apart keep the failure well within the five seconds Pump allows.
    ASSERT_TRUE(client.peer->Connect("127.0.0.1", port, nullptr, 0, 0, 3, 100));
    ASSERT_TRUE(Pump({&client}, [&] { return !client.got.empty(); }));
    EXPECT_EQ(client.got[0].id, ID_CONNECTION_ATTEMPT_FAILED);
    // The second argument includes attempts under way, so this also shows that the failed attempt
    // was cleaned up.
    EXPECT_FALSE(client.peer->IsConnected(SystemAddress("127.0.0.1", port), true));
}

TEST(RakPeerTest, PasswordIsKeptAndReported)
{
    Peer server;
    char buffer[16] = {};
    int length = sizeof(buffer);
    server.peer->GetIncomingPassword(buffer, &length);
    EXPECT_EQ(length, 0);
    server.peer->SetIncomingPassword("abc", 3);
    // The length goes in as the size of the buffer and comes out as the size of the password. The
    // call before left it at 0, so it is set again before every call.
    length = sizeof(buffer);
    server.peer->GetIncomingPassword(buffer, &length);
    EXPECT_EQ(std::string(buffer, std::size_t(length)), "abc");
    server.peer->SetIncomingPassword(nullptr, 0);
    length = sizeof(buffer);
    server.peer->GetIncomingPassword(buffer, &length);
    EXPECT_EQ(length, 0);
}

TEST(RakPeerTest, ShutdownAndInactivePeer)
{
    Peer server;
    EXPECT_TRUE(server.peer->IsActive());
    EXPECT_FALSE(server.peer->Startup(4, 0, nullptr, 0));
    server.peer->Shutdown(0);
    EXPECT_FALSE(server.peer->IsActive());
    // The interface outlives its shutdown and still answers: an unassigned address, no packet, and
    // a refused connection.
    EXPECT_EQ(server.peer->GetInternalID(), kUnassignedSystemAddress);
    EXPECT_EQ(server.peer->Receive(), nullptr);
    EXPECT_FALSE(server.peer->Connect("127.0.0.1", 1, nullptr, 0));
}

namespace
{
struct RPCRecord
{
    int calls = 0;
    std::uint32_t value = 0;
    std::uint64_t timestamp = 0;
    SystemAddress sender;
    std::string name;
};
// RecordRPC is a plain function with no access to the test object, so what it saw is passed on
// through this global.
RPCRecord g_Record;

void RecordRPC(RPCParameters* parameters)
{
    ++g_Record.calls;
    // The size comes in bits and is rounded up to bytes: 32 bits give 4, 33 would give 5, and 0
    // gives an empty stream from which the read fails, leaving the value as it was.
    BitStream in(parameters->input, (parameters->numberOfBitsOfData + 7) / 8);
    in.Read(g_Record.value);
    g_Record.timestamp = parameters->remoteTimestamp;
    g_Record.sender = parameters->sender;
    g_Record.name = parameters->functionName;
}

// Clears the shared record before and after each test, so that call counts start at 0 and nothing
// carries over.
class RakPeerRPCTest : public ::testing::Test
{
protected:
    void SetUp() override { g_Record = {}; }
    void TearDown() override { g_Record = {}; }
};
} // namespace

TEST_F(RakPeerRPCTest, TimeStampArrivesInTheReceiversClock)
{
    // Still clocks half a million milliseconds apart: the handshake measures
    // the offset exactly.
    Peer server, client;
    // Both clocks are set before connecting, because the handshake is where the offset between
    // them is measured.
    client.peer->SetClock([] { return std::uint64_t(1000); });
    server.peer->SetClock([] { return std::uint64_t(501000); });
    server.peer->RegisterAsRemoteProcedureCall("Record", RecordRPC);
    ASSERT_TRUE(ConnectPair(server, client));
    BitStream parameters;
    parameters.Write<std::uint32_t>(0xC0FFEE);
    // 900 is 100 ms before the client's clock of 1000. The offset is 501000 - 1000 = 500000, so
    // the server sees 500900, again 100 ms before its own clock.
    const std::uint64_t sentAt = 900;
    ASSERT_TRUE(client.peer->RPC("Record", &parameters, HIGH_PRIORITY, RELIABLE_ORDERED, 0, server.Address(),
                                 false, &sentAt));
    // The call runs inside the server's Receive, which Pump reaches through Drain.
    ASSERT_TRUE(Pump({&server, &client}, [] { return g_Record.calls == 1; }));
    EXPECT_EQ(g_Record.value, 0xC0FFEEu);
    EXPECT_EQ(g_Record.timestamp, 500900u);
    EXPECT_EQ(g_Record.sender, client.Address());
    EXPECT_EQ(g_Record.name, "Record");
    // Receive ran the call and returned nothing for it.
    EXPECT_FALSE(server.Has(ID_TIMESTAMP));
    EXPECT_FALSE(server.Has(ID_RPC));

    // Without a time stamp the call sees 0; ReceiveIgnoreRPC hands the packet over.
    ASSERT_TRUE(client.peer->RPC("Record", &parameters, HIGH_PRIORITY, RELIABLE_ORDERED, 0, server.Address(),
                                 false, nullptr));
    // A limit of 0 and a condition that is true at once mean that no peer is drained here. The
    // server must not be: its Receive would run the call before ReceiveIgnoreRPC could hand it
    // over.
    ASSERT_TRUE(Pump(
        {&client}, [] { return true; }, 0));
    const std::uint64_t until = GetTimestamp() + 5000;
    Packet* packet = nullptr;
    while (!packet && GetTimestamp() < until)
        packet = server.peer->ReceiveIgnoreRPC();
    ASSERT_NE(packet, nullptr);
    EXPECT_EQ(packet->data[0], ID_RPC);
    // Null means the call was accepted. It runs during this line and reads the packet's bytes, so
    // the packet is given back only afterwards.
    EXPECT_EQ(server.peer->HandleRPCPacket(packet->data, packet->length, packet->systemAddress), nullptr);
    server.peer->DeallocatePacket(packet);
    EXPECT_EQ(g_Record.calls, 2);
    EXPECT_EQ(g_Record.timestamp, 0u);
}

TEST_F(RakPeerRPCTest, TimeStampedUserPacketsAreRewritten)
{
    Peer server, client;
    client.peer->SetClock([] { return std::uint64_t(70000); });
    server.peer->SetClock([] { return std::uint64_t(20000); });
    ASSERT_TRUE(ConnectPair(server, client));
    server.got.clear();
    BitStream message;
    message.Write<std::uint8_t>(ID_TIMESTAMP);
    // Ten milliseconds before the client's clock. The offset here is negative, 20000 - 70000 =
    // -50000, and the result 19990 is ten milliseconds before the server's clock.
    message.Write<std::uint64_t>(69990);
    message.Write<std::uint8_t>(ID_USER_PACKET_ENUM);
    ASSERT_TRUE(client.peer->Send(&message, HIGH_PRIORITY, RELIABLE_ORDERED, 0, server.Address(), false));
    ASSERT_TRUE(Pump({&server, &client}, [&] { return !server.got.empty(); }));
    // The time is rewritten in place: the message keeps its layout of identifier, 64-bit time and
    // inner identifier, and is read back in that order.
    BitStream in(server.got[0].bytes.data(), std::uint32_t(server.got[0].bytes.size()));
    std::uint8_t id = 0, inner = 0;
    std::uint64_t time = 0;
    ASSERT_TRUE(in.Read(id) && in.Read(time) && in.Read(inner));
    EXPECT_EQ(time, 19990u);
    EXPECT_EQ(inner, ID_USER_PACKET_ENUM);
}

TEST_F(RakPeerRPCTest, MalformedAndUnregisteredCallsAreRefused)
{
    Peer peer;
    peer.peer->RegisterAsRemoteProcedureCall("Record", RecordRPC);
    const SystemAddress sender("127.0.0.1", 9);
    // Lays out a call by hand: an optional time stamp, the identifier, the name with a one-byte
    // length, a 32-bit bit count and zero bytes as parameters. The bit count and the number of
    // bytes are separate arguments so that a case can make them disagree.
    auto build = [](const char* name, std::uint32_t bits, std::uint32_t payloadBytes, bool stamp)
    {
        BitStream out;
        if (stamp)
        {
            out.Write<std::uint8_t>(ID_TIMESTAMP);
            out.Write<std::uint64_t>(5);
        }
        out.Write<std::uint8_t>(ID_RPC);
        out.Write<std::uint8_t>(std::uint8_t(std::strlen(name)));
        out.WriteBytes(name, std::uint32_t(std::strlen(name)));
        out.Write<std::uint32_t>(bits);
        for (std::uint32_t i = 0; i < payloadBytes; ++i)
            out.Write<std::uint8_t>(0);
        return std::vector<std::uint8_t>(out.GetData(), out.GetData() + out.GetNumberOfBytesUsed());
    };
    struct Case
    {
        const char* what;
        std::vector<std::uint8_t> bytes;
        bool accepted;
    };
    std::vector<std::uint8_t> cut = build("Record", 32, 4, false);
    // Five bytes are the identifier, the name length 6 and only the first three letters of the
    // name.
    cut.resize(5);
    std::vector<std::uint8_t> lyingName = build("Record", 0, 0, false);
    // Without a time stamp, byte 1 is the name length. It now claims 200 bytes where only ten
    // follow.
    lyingName[1] = 200;
    // 33 bits need five bytes, one more than the four sent. The huge count is there for the
    // rounding: in 32 bits 0xffffffff + 7 wraps to 6, and 6 / 8 is 0 bytes, which would seem to
    // fit.
    const Case cases[] = {
        {"registered", build("Record", 32, 4, false), true},
        {"registered with time stamp", build("Record", 32, 4, true), true},
        {"no parameters", build("Record", 0, 0, false), true},
        {"unregistered name", build("Other", 32, 4, false), false},
        {"name that is a prefix", build("Rec", 32, 4, false), false},
        {"parameters longer than the packet", build("Record", 33, 4, false), false},
        {"huge bit count", build("Record", 0xffffffffu, 4, false), false},
        {"name past the end", lyingName, false},
        {"cut inside the name", cut, false},
        {"bare time stamp", {ID_TIMESTAMP, 0, 0, 0}, false},
        {"not an RPC", {ID_USER_PACKET_ENUM, 1, 2}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The record keeps counting across the cases, so each one is judged by the difference: an
        // accepted call adds one, a refused call must not reach RecordRPC.
        const int before = g_Record.calls;
        const char* error = peer.peer->HandleRPCPacket(c.bytes.data(), std::uint32_t(c.bytes.size()), sender);
        EXPECT_EQ(error == nullptr, c.accepted) << (error ? error : "");
        EXPECT_EQ(g_Record.calls, before + (c.accepted ? 1 : 0));
    }
    EXPECT_NE(peer.peer->HandleRPCPacket(nullptr, 0, sender), nullptr);
    peer.peer->UnregisterAsRemoteProcedureCall("Record");
    // The same bytes were accepted as "no parameters" above, so only the missing registration can
    // refuse them now.
    const std::vector<std::uint8_t> bytes = build("Record", 0, 0, false);
    EXPECT_NE(peer.peer->HandleRPCPacket(bytes.data(), std::uint32_t(bytes.size()), sender), nullptr);
}

namespace
{
// Counts its callbacks and answers every packet with the one result it was built with, so a test
// can see what each result does to delivery.
class CountingPlugin : public PluginInterface2
{
public:
    explicit CountingPlugin(PluginReceiveResult result) : m_Result(result) {}
    void OnAttach(RakPeerInterface*) override { ++attached; }
    void OnDetach(RakPeerInterface*) override { ++detached; }
    PluginReceiveResult OnReceive(RakPeerInterface* peer, Packet* packet) override
    {
        ++seen;
        // With this result the packet belongs to the plugin, which has to give it back itself. For
        // the other two results the peer still owns it, and freeing it here would free it twice.
        if (m_Result == RR_STOP_PROCESSING)
            peer->DeallocatePacket(packet);
        return m_Result;
    }
    int attached = 0, detached = 0, seen = 0;

private:
    PluginReceiveResult m_Result;
};
} // namespace

TEST(RakPeerTest, PluginsSeePacketsFirst)
{
    for (PluginReceiveResult result :
         {RR_CONTINUE_PROCESSING, RR_STOP_PROCESSING_AND_DEALLOCATE, RR_STOP_PROCESSING})
    {
        SCOPED_TRACE(int(result));
        Peer server, client;
        CountingPlugin plugin(result);
        client.peer->AttachPlugin(&plugin);
        // Attaching the same plugin again has no effect: attached stays at 1, and one detach is
        // enough below.
        client.peer->AttachPlugin(&plugin);
        EXPECT_EQ(plugin.attached, 1);
        // The server connects to the client here, so the new connection event is the packet the
        // plugin sees. ConnectPair would not do, as it waits for an event that two of the three
        // results swallow.
        server.peer->Connect("127.0.0.1", client.Port(), nullptr, 0);
        Pump({&server, &client},
             [&] { return server.Has(ID_CONNECTION_REQUEST_ACCEPTED) && plugin.seen > 0; });
        EXPECT_EQ(plugin.seen, 1);
        EXPECT_EQ(client.Has(ID_NEW_INCOMING_CONNECTION), result == RR_CONTINUE_PROCESSING);
        // The plugin is declared after the peers and so is destroyed before them; detaching keeps
        // the client from holding a pointer to a dead object.
        client.peer->DetachPlugin(&plugin);
        EXPECT_EQ(plugin.detached, 1);
        server.peer->CloseConnection(client.Address(), true);
        Pump({&server, &client}, [&] { return client.Has(ID_DISCONNECTION_NOTIFICATION); });
        // Still 1 although the disconnection has reached the client, so a detached plugin sees
        // nothing more.
        EXPECT_EQ(plugin.seen, 1);
    }
}

TEST(RakPeerTest, OccasionalPingMeasuresTheRoundTrip)
{
    Peer server, client;
    client.peer->SetOccasionalPing(true);
    ASSERT_TRUE(ConnectPair(server, client));
    // The last ping is -1 until a first round trip has been measured, so any value from 0 up means
    // a reply came back.
    EXPECT_TRUE(Pump({&server, &client}, [&] { return client.peer->GetLastPing(server.Address()) >= 0; }));
    EXPECT_LT(client.peer->GetLastPing(server.Address()), 1000);
    // Only the client had pings turned on, and its pings give the server no measurement of its
    // own.
    EXPECT_EQ(server.peer->GetLastPing(client.Address()), -1);
}

TEST(RakPeerTest, HandshakeMessagesFromPeersAreChecked)
{
    // Builds a hello whose stated password length is independent of the bytes that follow, so that
    // the two can disagree.
    auto hello = [](std::uint16_t claimed, const char* password)
    {
        BitStream out;
        out.Write<std::uint8_t>(PeerSystemMessage::kHello);
        RakNetGUID{7}.Write(out);
        out.Write<std::uint64_t>(42);
        out.Write<std::uint16_t>(claimed);
        out.WriteBytes(password, std::uint32_t(std::strlen(password)));
        return std::vector<std::uint8_t>(out.GetData(), out.GetData() + out.GetNumberOfBytesUsed());
    };
    struct Case
    {
        const char* what;
        std::vector<std::uint8_t> bytes;
        bool read;
    };
    // With a claim of 4 only three bytes follow. In the 300-byte case all the bytes are present,
    // so the refusal comes from the bound on the length and not from a short message.
    const Case cases[] = {
        {"hello", hello(3, "abc"), true},
        {"hello without password", hello(0, ""), true},
        {"password past the end", hello(4, "abc"), false},
        {"password over the bound", hello(300, std::string(300, 'x').c_str()), false},
        {"short ping", {PeerSystemMessage::kPing, 0, 0, 0}, false},
        {"refusal", {PeerSystemMessage::kRefuse, ID_INVALID_PASSWORD}, true},
        {"unknown type", {9, 0, 0, 0, 0, 0, 0, 0, 0}, false},
        {"empty", {}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        PeerSystemMessage message;
        EXPECT_EQ(ReadPeerSystemMessage(c.bytes.data(), std::uint32_t(c.bytes.size()), message), c.read);
    }
    PeerSystemMessage message;
    const std::vector<std::uint8_t> bytes = hello(3, "abc");
    // Reads the accepted hello once more for its values, since the loop above only checks whether
    // each message can be read.
    ASSERT_TRUE(ReadPeerSystemMessage(bytes.data(), std::uint32_t(bytes.size()), message));
    EXPECT_EQ(message.guid.g, 7u);
    EXPECT_EQ(message.time[0], 42u);
    EXPECT_EQ(message.password, "abc");
}

TEST(RakPeerTest, RandomIdentitiesDiffer)
{
    // Two calls in a row must differ, and neither may give the value reserved for having no
    // identity.
    const RakNetGUID a = MakeRandomGUID(), b = MakeRandomGUID();
    EXPECT_NE(a, b);
    EXPECT_NE(a, kUnassignedGUID);
}
