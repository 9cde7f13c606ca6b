// The network manager with a server and clients in one process: connection
// set-up with the client's init message, init indices, disconnections, the
// packet loop's send rate and message queue, the proxy relay, and peers that
// break the rules.

#include "Runtime/Input/InputManager.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Tests/Runtime/Network/NetworkGameFixture.h"
#include "Tests/Runtime/Network/TestProxyServer.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"

#include <cstring>

using namespace RakNet;

namespace
{
// A raw kit peer connected to a server: sends whatever a test makes it.
class RawPeer
{
public:
    // Starts a peer with room for two connections on one loopback socket. The descriptor names no
    // port, so the system picks a free one; code that needs it reads it back from the peer.
    // Accepting incoming connections takes a separate SetMaximumIncomingConnections call.
    RawPeer() : peer(RakNetworkFactory::GetRakPeerInterface())
    {
        SocketDescriptor descriptor;
        std::strcpy(descriptor.hostAddress, "127.0.0.1");
        peer->Startup(2, 0, &descriptor, 1);
    }
    ~RawPeer() { RakNetworkFactory::DestroyRakPeerInterface(peer); }
    // The peer is a raw pointer which the destructor hands back to the factory, so a copy would
    // destroy it twice.
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    // Empties the peer's queue into received. The bytes are copied first because DeallocatePacket
    // gives the packet's memory back to the peer. Nothing removes entries from received, so it is
    // a history of the whole test.
    void Drain()
    {
        while (Packet* packet = peer->ReceiveIgnoreRPC())
        {
            received.emplace_back(packet->data, packet->data + packet->length);
            peer->DeallocatePacket(packet);
        }
    }
    // Looks through the whole history, not just the last Drain, so once an identifier has been
    // seen the answer stays true. The empty check must come before bytes[0].
    bool Got(std::uint8_t id) const
    {
        for (const auto& bytes : received)
            if (!bytes.empty() && bytes[0] == id)
                return true;
        return false;
    }
    // Connects to the server and runs the game until the kit accepted.
    bool Join(NetworkGameTest& game, NetworkManager& server)
    {
        // A false here means the attempt could not even start, so there is no point in pumping.
        if (!peer->Connect("127.0.0.1", server.GetOwnPort(), nullptr, 0))
            return false;
        // The predicate drains the raw peer itself, as this peer is no machine of the fixture.
        // Success means acceptance by the kit alone: no client-init request is sent, so the server
        // does not count this peer as a player.
        return game.Pump(
            [&]
            {
                Drain();
                return Got(ID_CONNECTION_REQUEST_ACCEPTED);
            });
    }
    void Send(const BitStream& stream, const SystemAddress& to)
    {
        peer->Send(&stream, HIGH_PRIORITY, RELIABLE_ORDERED, 0, to, false);
    }

    RakPeerInterface* peer;
    std::vector<std::vector<std::uint8_t>> received;
};

SystemAddress ServerAddress(NetworkManager& server)
{
    return SystemAddress("127.0.0.1", server.GetOwnPort());
}
} // namespace

class NetworkManagerTest : public NetworkGameTest
{
};

TEST_F(NetworkManagerTest, ClientInitCarriesPlayerNumbersAndBatches)
{
    struct Case
    {
        int minimumIDs;
        std::size_t batches;
    };
    // Batches hold 50 view IDs and the count is rounded up: a minimum of 100 needs exactly 2
    // batches, 101 needs 3.
    for (const Case& c : {Case{100, 2}, Case{101, 3}})
    {
        SCOPED_TRACE(c.minimumIDs);
        NetworkMachine& server = MakeMachine();
        // Must come before the client joins, because the batches are handed out inside the init
        // message.
        server->SetMinimumAllocatableViewIDs(c.minimumIDs);
        ASSERT_TRUE(server->InitializeServer(4, 0));
        NetworkMachine& client = MakeClient(server);

        EXPECT_EQ(client->GetPlayerID(), 1);
        EXPECT_EQ(client->GetPeerType(), kNetworkClient);
        EXPECT_EQ(client->GetSendGroupMask(), ~0u);
        EXPECT_EQ(client->GetViewIDAllocator().GetReceivedBatches().size(), c.batches);
        EXPECT_EQ(client->GetViewIDAllocator().GetServerPlayer(), 0);
        // A client's table holds one entry, the server, under player number 0. The server's table
        // holds the client under number 1, while init indices count from 0, so the first client
        // has playerIndex 1 and initIndex 0.
        ASSERT_EQ(client->GetPlayerCount(), 1);
        EXPECT_EQ(client->GetPlayers()[0].playerIndex, 0);
        EXPECT_EQ(client->GetPlayers()[0].playerAddress, ServerAddress(*server.manager));
        EXPECT_TRUE(client.Heard("OnConnectedToServer"));

        ASSERT_EQ(server->GetPlayerCount(), 1);
        const PlayerTable& record = server->GetPlayers()[0];
        EXPECT_EQ(record.playerIndex, 1);
        EXPECT_EQ(record.initIndex, 0);
        EXPECT_EQ(record.inGroups, ~0u);
        EXPECT_FALSE(record.relayed);
        EXPECT_EQ(record.guid, client->GetPeer().GetMyGUID().ToString());
        EXPECT_TRUE(server.Heard("OnPlayerConnected 1"));
        // Every ID of the client's batches is the client's on the server.
        for (std::int32_t batch : client->GetViewIDAllocator().GetReceivedBatches())
            EXPECT_EQ(server->GetViewIDAllocator().FindOwner(NetworkViewID::MakeAllocatedID(
                          static_cast<std::uint32_t>(batch * server->GetViewIDAllocator().GetBatchSize()))),
                      1);
        // Clears this case's machines so the next case starts with none. The manager goes first
        // because it is reached through the machine, and the comma keeps both deletions inside the
        // loop. The references server and client dangle from here on.
        for (NetworkMachine* machine : machines)
            DeleteObject(machine->manager), delete machine;
        // Without this the fixture would keep pointers to the machines just deleted.
        machines.clear();
    }
}

TEST_F(NetworkManagerTest, FreedInitIndicesAreReusedLowestFirst)
{
    // The three clients get init indices 0, 1 and 2 with player numbers 1, 2 and 3. When b leaves,
    // index 1 becomes free and d takes it, but d's player number is 4: indices are reused, player
    // numbers move on.
    NetworkMachine& server = MakeServer();
    NetworkView& view = MakeView(server, NetworkViewID::MakeSceneID(1));
    NetworkMachine& a = MakeClient(server);
    NetworkMachine& b = MakeClient(server);
    NetworkMachine& c = MakeClient(server);
    EXPECT_EQ(server->GetUsedInitIndices(), (std::vector<bool>{true, true, true}));
    // Marks the initial state as sent for index 1, which is b's. The flag is there to show below
    // that a new holder of the index does not inherit it.
    view.SetInitialStateSent(1, true);

    b->Disconnect(200);
    // The server learns of b's departure from the network, so its table shrinks only after some
    // pumping.
    ASSERT_TRUE(Pump([&] { return server->GetPlayerCount() == 2; }));
    EXPECT_TRUE(server.Heard("OnPlayerDisconnected 2"));
    EXPECT_EQ(server->GetUsedInitIndices(), (std::vector<bool>{true, false, true}));

    NetworkMachine& d = MakeClient(server);
    // A new player is appended to the table, so back() is d.
    EXPECT_EQ(server->GetPlayers().back().initIndex, 1);
    EXPECT_EQ(server->GetPlayers().back().playerIndex, 4);
    // A flag left from b would claim that d already has the initial state, which it was not sent
    // under this index. The scope for the index must be on again as well.
    EXPECT_FALSE(view.HasSentInitialState(1));
    EXPECT_TRUE(view.GetScope(1));
    // A fourth index grows the set and puts the views' scope on it.
    NetworkMachine& e = MakeClient(server);
    // Indices 0, 1 and 2 are taken, so there is no gap to fill and the set grows from 3 entries to
    // 4.
    EXPECT_EQ(server->GetPlayers().back().initIndex, 3);
    EXPECT_EQ(server->GetUsedInitIndices().size(), 4u);
    (void)a, (void)c, (void)d, (void)e;
}

TEST_F(NetworkManagerTest, DisconnectWhileNotConnectedResetsQuietly)
{
    NetworkMachine& machine = MakeMachine();
    machine->Disconnect(0);
    // No script hears of a disconnection, since there was no connection to lose.
    EXPECT_TRUE(machine.messages.empty());
    EXPECT_FALSE(machine->GetPeer().IsActive());
    EXPECT_EQ(machine->GetPeerType(), kNetworkDisconnected);
    // -1 is the player number of a machine that belongs to no game.
    EXPECT_EQ(machine->GetPlayerID(), -1);
    EXPECT_EQ(machine->GetServerAddress(), kUnassignedSystemAddress);
    EXPECT_TRUE(machine->GetMessageQueueRunning());
}

TEST_F(NetworkManagerTest, DisconnectionsOnBothSides)
{
    NetworkMachine& server = MakeServer();
    NetworkMachine& client = MakeClient(server);
    NetworkView& view = MakeView(client, NetworkViewID::MakeSceneID(3));
    view.SetInitialStateSent(0, true);

    // The server goes: the client hears 19 and forgets the server.
    server->Disconnect(200);
    // The side that calls Disconnect gets its message and an empty player list within the call, so
    // these two checks need no pumping. The client has to wait for the news to arrive.
    EXPECT_TRUE(server.Heard("OnDisconnectedFromServer 19"));
    EXPECT_EQ(server->GetPlayerCount(), 0);
    ASSERT_TRUE(Pump([&] { return client->GetPeerType() == kNetworkDisconnected; }));
    EXPECT_TRUE(client.Heard("OnDisconnectedFromServer 19"));
    EXPECT_EQ(client->GetPlayerCount(), 0);
    EXPECT_NE(logs.Find("The server has disconnected from the client"), nullptr);

    // A disconnection from an address that is no player changes nothing.
    server->RemovePlayer(SystemAddress("127.0.0.1", 9));
    EXPECT_NE(logs.Find("A client which was not in the connected player list disconnected"), nullptr);
}

// The quit hook acts only on a real quit, and then waits for a running ping
// (bounded by its one-second receive time-out) instead of killing it.
TEST_F(NetworkManagerTest, QuitWaitsForThePingAndResets)
{
    NetworkMachine& server = MakeServer();
    server->SetUseProxy(true);
    server->SetConnectionTesterAddress(SystemAddress("10.1.2.3", 999));
    // The job is a local handed over by pointer, so the ping has to be finished before this
    // function returns. The quit hook's waiting is what makes that hold.
    PingTime job;
    job.SetIP("127.0.0.1");
    server->QueuePing(&job);
    server->NetworkUpdate();
    // The manager table is shared by the whole process. The old entry is kept here and put back at
    // the end, before the temporary input manager is deleted, so that the table does not point to
    // a dead object. The checks in between are EXPECTs, which do not return early and skip the
    // restoring.
    GameManager* saved = GetManagerPtrFromTable(kManagerInputManager);
    auto* input = CreateObjectFromCode<InputManager>();
    SetManagerPtrInTable(kManagerInputManager, input);

    // The first call comes while the input manager has no quit request, and the server must stay
    // up. The same call after SetShouldQuit(true) takes it down.
    server->DisconnectOnQuit();
    EXPECT_TRUE(server->IsServer()) << "no quit was asked for";
    input->SetShouldQuit(true);
    server->DisconnectOnQuit();
    EXPECT_FALSE(server->IsPinging());
    EXPECT_FALSE(server->GetPeer().IsActive());
    EXPECT_FALSE(server->GetUseProxy());
    EXPECT_EQ(server->GetProxyAddress(), SystemAddress("0.0.0.0", 10746));
    EXPECT_EQ(server->GetConnectionTesterAddress(), SystemAddress("0.0.0.0", 10737));
    EXPECT_TRUE(server.Heard("OnDisconnectedFromServer 19"));
    SetManagerPtrInTable(kManagerInputManager, saved);
    DeleteObject(input);
}

TEST_F(NetworkManagerTest, ConnectionFailuresReachTheScripts)
{
    struct Case
    {
        const char* name;
        const char* serverPassword;
        const char* clientPassword;
        int connections;
        const char* expected;
        const char* line;
    };
    const Case cases[] = {
        {"wrong password", "secret", "guess", 4, "OnFailedToConnect 23", "did not set the correct password"},
        {"full server", "", "", 0, "OnFailedToConnect 18", "not accepting new connections"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // With 0 connections the server runs but has no room, which gives the "full server"
        // refusal. The password case leaves 4 places free, so that the password alone is the
        // reason to refuse.
        NetworkMachine& server = MakeServer(c.connections);
        server->SetIncomingPassword(c.serverPassword);
        EXPECT_EQ(server->HasIncomingPassword(), std::strlen(c.serverPassword) > 0);
        NetworkMachine& client = MakeMachine();
        // A result of 0 only says that the attempt has begun; the refusal arrives later as a
        // script message.
        ASSERT_EQ(client->Connect("127.0.0.1", server->GetOwnPort(), c.clientPassword), 0);
        // Waits for whatever message comes first rather than for the expected one, so a wrong code
        // fails the comparison at once instead of running into the time limit.
        ASSERT_TRUE(Pump([&] { return !client.messages.empty(); }));
        EXPECT_EQ(client.messages[0], c.expected);
        EXPECT_NE(logs.Find(c.line), nullptr);
        EXPECT_EQ(server->GetPlayerCount(), 0);
    }
    // Nobody there: the attempts run out (15).
    NetworkMachine& lonely = MakeMachine();
    // Shortens the peer's time-out so the failed attempts end sooner. The wait below still gets a
    // larger limit of 8000, as the message comes only after the attempts are used up.
    lonely->GetPeer().SetTimeoutTime(300, kUnassignedSystemAddress);
    ASSERT_EQ(lonely->Connect("127.0.0.1", 9, ""), 0);
    ASSERT_TRUE(Pump([&] { return !lonely.messages.empty(); }, 8000));
    EXPECT_EQ(lonely.messages[0], "OnFailedToConnect 15");
}

TEST_F(NetworkManagerTest, SendRateAllowsOneStatePassPerInterval)
{
    NetworkMachine& server = MakeServer();
    NetworkView& view = MakeView(server, NetworkViewID::MakeSceneID(1));
    NetworkMachine& client = MakeMachine();
    // The client's view has the same scene ID as the server's, which is how an incoming state
    // finds it. It is made before the connection so that the first state already has a target.
    NetworkView& copy = MakeView(client, NetworkViewID::MakeSceneID(1));
    ConnectClient(server, client);
    server->SetSendRate(15.0f);

    // Frames 1/30 s apart: the state goes out every other frame.
    AdvanceClock(1.0);
    int sent = 0;
    for (int frame = 0; frame < 6; ++frame)
    {
        // A pass that sends replaces the view's last sent state. Since the position differs in
        // every frame, comparing the state before and after the update tells whether this frame
        // sent.
        const std::vector<std::uint8_t> before = view.GetLastSentState();
        TransformOf(view).SetLocalPosition(Vector3f(float(frame + 1), 0, 0));
        server->NetworkUpdate();
        sent += view.GetLastSentState() != before;
        // At 15 sends a second the interval is 1/15 s, exactly two frames. The extra microsecond
        // keeps rounding from leaving two frames just short of it, which would delay the send to
        // the third.
        AdvanceClock(1.0 / 30.0 + 1e-6);
    }
    // Frames 0, 2 and 4 send, with x at 1, 3 and 5. Frame 5 sets x to 6 but is not due, so that
    // value travels during the pumping below.
    EXPECT_EQ(sent, 3);
    // The client follows, up to the last position (sent at the next interval).
    ASSERT_TRUE(Pump([&] { return TransformOf(copy).GetLocalPosition().x == 6.0f; }));
}

TEST_F(NetworkManagerTest, PacketsWaitWhileTheMessageQueueIsStopped)
{
    NetworkMachine& server = MakeServer();
    server->SetMessageQueueRunning(false);
    NetworkMachine& client = MakeMachine();
    ASSERT_EQ(client->Connect("127.0.0.1", server->GetOwnPort(), ""), 0);
    // Gives the connection packets time to arrive, so that the zero below shows they were held
    // back and not merely still on their way.
    Settle(300);
    EXPECT_EQ(server->GetPlayerCount(), 0);
    server->SetMessageQueueRunning(true);
    // The join completes without a second Connect, so the waiting packets were kept and not
    // dropped.
    ASSERT_TRUE(Pump([&] { return server->GetPlayerCount() == 1 && client->IsClient(); }));
}

TEST_F(NetworkManagerTest, AcceptedConnectionSendsFortyBitsOfClientInitRequest)
{
    RawPeer server;
    // The raw peer plays the server here, and it refuses connections until it is given incoming
    // places.
    server.peer->SetMaximumIncomingConnections(2);
    NetworkMachine& client = MakeMachine();
    ASSERT_EQ(client->Connect("127.0.0.1", server.peer->GetInternalID().port, ""), 0);
    // The raw server is not updated by the fixture, so its queue is emptied from the hook that
    // runs while pumping.
    extraWork = [&] { server.Drain(); };
    ASSERT_TRUE(Pump([&] { return server.Got(ID_REQUEST_CLIENT_INIT); }));
    // The raw server also receives the kit's own messages, which the first half of the condition
    // lets through. The request must be identifier 131 followed by the 32-bit value 1, high byte
    // first.
    for (const auto& bytes : server.received)
        EXPECT_TRUE(bytes[0] != ID_REQUEST_CLIENT_INIT ||
                    bytes == (std::vector<std::uint8_t>{131, 0, 0, 0, 1}));
    EXPECT_EQ(client->GetServerAddress(), server.peer->GetInternalID());
    // Acceptance by the kit sets the server's address, but the client does not count as connected
    // until a client-init message answers its request, and this server sends none.
    EXPECT_EQ(client->GetPeerType(), kNetworkDisconnected);
}

TEST_F(NetworkManagerTest, UnhandledMessagesAreReported)
{
    NetworkMachine& server = MakeServer();
    RawPeer peer;
    ASSERT_TRUE(peer.Join(*this, *server.manager));
    // 27 with nothing after its time stamp; an identifier nobody handles.
    const std::uint8_t bare[9] = {ID_TIMESTAMP, 0, 0, 0, 0, 0, 0, 0, 1};
    peer.peer->Send(reinterpret_cast<const char*>(bare), 9, HIGH_PRIORITY, RELIABLE_ORDERED, 0,
                    ServerAddress(*server.manager), false);
    const std::uint8_t odd[2] = {150, 1};
    peer.peer->Send(reinterpret_cast<const char*>(odd), 2, HIGH_PRIORITY, RELIABLE_ORDERED, 0,
                    ServerAddress(*server.manager), false);
    // Both packets are reliable and ordered on channel 0, so once 150 has been reported, 27 has
    // been handled too.
    ASSERT_TRUE(Pump([&] { return logs.Find("Unhandled message 150") != nullptr; }));
    EXPECT_NE(logs.Find("Unhandled message 27 from 127.0.0.1:"), nullptr);
}

TEST_F(NetworkManagerTest, TypeTreeAndPrefabMap)
{
    NetworkMachine& machine = MakeMachine();
    Quelt::GameObject* prefab = CreateGameObject("Prefab", {ClassID_Transform});
    AssetGUID guid;
    guid.data[0] = 7;
    machine->GetAssetToPrefab()[guid] = PPtr<Quelt::GameObject>(prefab);
    AssetGUID missing;
    missing.data[3] = 1;
    // No object has this instance ID. The entry must still appear in the reverse map, which is
    // keyed by the ID and does not need the object to exist.
    machine->GetAssetToPrefab()[missing] = PPtr<Quelt::GameObject>::FromInstanceID(123456);
    // The forward map was filled directly, so the reverse map is not up to date until Awaken
    // builds it.
    machine->Awaken(kAwakenFromCode);
    ASSERT_EQ(machine->GetPrefabToAsset().size(), 2u);
    EXPECT_EQ(machine->GetPrefabToAsset().at(prefab->GetInstanceID()), guid);
    EXPECT_EQ(machine->GetPrefabToAsset().count(123456), 1u);

    TypeTree tree;
    GenerateTypeTree(*machine.manager, tree, 0);
    const std::string dump = tree.DebugString();
    for (const char* part : {"int m_DebugLevel", "float m_Sendrate", "map m_AssetToPrefab", "GUID first",
                             "UInt32 data[0]", "UInt32 data[3]", "PPtr<GameObject> second"})
        EXPECT_NE(dump.find(part), std::string::npos) << part << "\n" << dump;
}

// The three stored fields round-trip; the map goes in key order (word by word).
TEST_F(NetworkManagerTest, StoredFieldsRoundTrip)
{
    NetworkMachine& source = MakeMachine();
    source->SetDebugLevel(2);
    source->SetSendRate(20.0f);
    Quelt::GameObject* first = CreateGameObject("First", {ClassID_Transform});
    Quelt::GameObject* second = CreateGameObject("Second", {ClassID_Transform});
    AssetGUID high, low;
    high.data[0] = 2;
    low.data[0] = 1;
    low.data[1] = 5;
    source->GetAssetToPrefab()[high] = PPtr<Quelt::GameObject>(second);
    source->GetAssetToPrefab()[low] = PPtr<Quelt::GameObject>(first);
    const Bytes bytes = WriteObjectBytes(*source.manager);
    ASSERT_GE(bytes.size(), 16u);
    // Four bytes each for the debug level, the send rate and the number of map entries make 12;
    // the first key starts right after them.
    const Bytes head(bytes.begin(), bytes.begin() + 12);
    Bytes expected = Ints({2});
    const float rate = 20.0f;
    const auto* rateBytes = reinterpret_cast<const std::uint8_t*>(&rate);
    expected.insert(expected.end(), rateBytes, rateBytes + 4);
    AppendInt(expected, 2);
    EXPECT_EQ(head, expected);
    // Word 0 decides first, so {1, 5} sorts before {2, 0}. The higher key was inserted first, so
    // insertion order would put a 2 here.
    EXPECT_EQ(Bytes(bytes.begin() + 12, bytes.begin() + 20), Ints({1, 5})) << "the lower key first";

    NetworkMachine& copy = MakeMachine();
    ByteStream stream(bytes);
    // Starts as true so that the check below proves ReadObject wrote the flag.
    bool error = true;
    // The returned position must equal the stream's size: reading less would mean that reader and
    // writer disagree on the layout.
    EXPECT_EQ(stream.ReadObject(*copy.manager, 0, &error), stream.Size());
    EXPECT_FALSE(error);
    EXPECT_EQ(copy->GetDebugLevel(), 2);
    EXPECT_EQ(copy->GetSendRate(), 20.0f);
    EXPECT_EQ(copy->GetAssetToPrefab(), source->GetAssetToPrefab());
}

// The proxy relays a client's set-up, its state and the server's answers.
TEST_F(NetworkManagerTest, ClientThroughTheProxy)
{
    TestProxyServer proxy;
    // The proxy runs in this process and makes progress only through this hook; without it the
    // waits below would time out.
    extraWork = [&] { proxy.Update(); };
    NetworkMachine& server = MakeMachine();
    server->SetUseProxy(true);
    server->SetProxyAddress(proxy.Address());
    ASSERT_TRUE(server->InitializeServer(4, 0));
    // With a proxy the server is ready only after the proxy has answered. The relay port checked
    // next is known from that moment.
    ASSERT_TRUE(Pump([&] { return server.Heard("OnServerInitialized -2"); }));
    EXPECT_EQ(server->GetRelayPort(), 41000);
    NetworkView& serverView = MakeView(server, NetworkViewID::MakeSceneID(1));

    NetworkMachine& client = MakeMachine();
    client->SetUseProxy(true);
    client->SetProxyAddress(proxy.Address());
    NetworkView& clientView = MakeView(client, NetworkViewID::MakeSceneID(1));
    ASSERT_EQ(client->Connect("127.0.0.1", server->GetOwnPort(), ""), 0);
    ASSERT_TRUE(Pump([&] { return client->IsClient(); }));
    // The client's only connection is to the proxy, so that is the address it keeps as its server.
    // The server in turn marks the player as relayed.
    EXPECT_EQ(client->GetServerAddress(), proxy.Address());
    ASSERT_EQ(server->GetPlayerCount(), 1);
    EXPECT_TRUE(server->GetPlayers()[0].relayed);

    // The server's state reaches the client through the relay message.
    TransformOf(serverView).SetLocalPosition(Vector3f(3, 2, 1));
    // Makes the next state pass due, whatever the send rate has left of its interval.
    AdvanceClock(1.0);
    ASSERT_TRUE(Pump([&] { return TransformOf(clientView).GetLocalPosition() == Vector3f(3, 2, 1); }));
    // One relayed message would be the init answer alone; more than one shows that state updates
    // take the same way.
    EXPECT_GT(proxy.RelayedToClients(), 1);

    client->Disconnect(200);
    ASSERT_TRUE(Pump([&] { return server->GetPlayerCount() == 0; }));
    EXPECT_TRUE(server.Heard("OnPlayerDisconnected 1"));
}

// Peers that break the rules are refused and change nothing.
TEST_F(NetworkManagerTest, ProxyMessagesOnlyFromTheInitialisedProxy)
{
    NetworkMachine& server = MakeServer();
    RawPeer rogue;
    ASSERT_TRUE(rogue.Join(*this, *server.manager));
    // Pretends to relay a client that asks to join.
    BitStream relayed;
    // The wrapper is the identifier and a six-byte address, followed by the request of the
    // supposed client. This server uses no proxy, so the sender must be refused before the inner
    // message is looked at.
    relayed.Write<std::uint8_t>(ID_PROXY_MESSAGE);
    SystemAddress("10.0.0.9", 4000).Write(relayed);
    relayed.Write<std::uint8_t>(ID_REQUEST_CLIENT_INIT);
    relayed.Write(std::uint32_t(1));
    relayed.Write(std::uint32_t(1));
    rogue.Send(relayed, ServerAddress(*server.manager));
    ASSERT_TRUE(Pump([&] { return logs.Find("which is not our proxy server, was ignored") != nullptr; }));
    EXPECT_EQ(server->GetPlayerCount(), 0);
    // 0 is the server's own number. A join that got further before being refused would have used
    // up number 1.
    EXPECT_EQ(server->GetHighestPlayerID(), 0);
}

TEST_F(NetworkManagerTest, ClientInitOnlyFromTheServer)
{
    NetworkMachine& server = MakeServer();
    NetworkMachine& client = MakeClient(server);
    // A second init (from the server, but after the first) is refused too.
    BitStream again;
    // A separate allocator, so that building this message does not take batches from the real
    // server.
    ViewIDBatchAllocator allocator;
    // Offers player number 9. Had the client accepted it, its number would no longer be 1.
    WriteClientInit(again, 0, 9, allocator, 100);
    server->GetPeer().Send(&again, HIGH_PRIORITY, RELIABLE_ORDERED, 0, server->GetPlayers()[0].playerAddress,
                           false);
    ASSERT_TRUE(Pump([&] { return logs.Find("which is not our server, was ignored") != nullptr; }));
    EXPECT_EQ(client->GetPlayerID(), 1);
}

TEST_F(NetworkManagerTest, StateUpdatesOnlyFromTheOwner)
{
    NetworkMachine& server = MakeServer();
    NetworkView& serverView = MakeView(server, NetworkViewID::MakeSceneID(5));
    TransformOf(serverView).SetLocalPosition(Vector3f(1, 1, 1));
    NetworkMachine& client = MakeClient(server);
    NetworkView& clientView = MakeView(client, NetworkViewID::MakeSceneID(5));

    // The client packs the view it does not own and sends it to the server.
    TransformOf(clientView).SetLocalPosition(Vector3f(9, 9, 9));
    BitStream forged;
    // PackState builds a proper state message, so the refusal can only come from the ownership
    // check and not from a malformed packet.
    clientView.PackState(forged, nullptr, nullptr, 0, ID_STATE_INITIAL);
    client->GetPeer().Send(&forged, HIGH_PRIORITY, RELIABLE_ORDERED, 0, client->GetServerAddress(), false);
    ASSERT_TRUE(Pump([&] { return logs.Find("which does not own it. Packet was ignored") != nullptr; }));
    EXPECT_EQ(TransformOf(serverView).GetLocalPosition(), Vector3f(1, 1, 1));
}
