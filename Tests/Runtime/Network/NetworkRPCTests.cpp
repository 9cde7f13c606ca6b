// Remote procedure calls through the network manager: network instantiation
// relayed and buffered for players who join later, the buffer's removal
// rules, view-ID batches, network destruction, and clients that send what
// they may not.

#include "Tests/Runtime/Network/NetworkGameFixture.h"

#include <functional>
#include <memory>

using namespace RakNet;

namespace
{
AssetGUID MakeGUID(std::uint32_t word)
{
    AssetGUID guid;
    guid.data[0] = word;
    return guid;
}

// The first allocated view ID of the machine's batches.
NetworkViewID FirstOwnID(NetworkManager& machine, int offset = 0)
{
    // The machine must have joined a server first: at(0) throws when no batch has been received.
    // With batch 1 of size 50 and no offset the ID is 50.
    const ViewIDBatchAllocator& allocator = machine.GetViewIDAllocator();
    return NetworkViewID::MakeAllocatedID(
        static_cast<std::uint32_t>(allocator.GetReceivedBatches().at(0) * allocator.GetBatchSize() + offset));
}

// Recognises instantiated objects by the "(Clone)" in their name. It goes through views, not
// objects, so a clone with two views counts twice; the tests that use it have prefabs with one
// view.
int CountClones(NetworkManager& machine)
{
    int count = 0;
    for (ListNode<NetworkView>& node : machine.GetAllViews())
        count += std::string(node->GetGameObject().GetName()).find("(Clone)") != std::string::npos;
    return count;
}
} // namespace

class NetworkRPCTest : public NetworkGameTest
{
protected:
    // A prefab of a game object with `views` network views (the first on
    // the root, the others on children), known to every machine by guid.
    Quelt::GameObject& MakePrefab(int views, const AssetGUID& guid)
    {
        Quelt::GameObject* root = CreateGameObject("Prefab", {ClassID_Transform, ClassID_NetworkView});
        Transform* parent = root->QueryComponent<Transform>();
        // Starts at 1 because the root already carries the first view.
        for (int i = 1; i < views; ++i)
        {
            Quelt::GameObject* child = CreateGameObject("Part", {ClassID_Transform, ClassID_NetworkView});
            child->QueryComponent<Transform>()->SetParentInternal(parent);
        }
        prefabs.emplace_back(guid, root);
        // Reaches only the machines that exist now. The prefab is also remembered in prefabs, from
        // which KnowPrefabs supplies machines made later.
        for (NetworkMachine* machine : machines)
            machine->manager->GetAssetToPrefab()[guid] = PPtr<Quelt::GameObject>(root);
        return *root;
    }
    void KnowPrefabs(NetworkMachine& machine)
    {
        for (const auto& [guid, root] : prefabs)
            machine->GetAssetToPrefab()[guid] = PPtr<Quelt::GameObject>(root);
    }
    // A server that knows one prefab of a single view.
    NetworkMachine& MakeServerWithPrefab(const AssetGUID& guid)
    {
        NetworkMachine& server = MakeServer();
        MakePrefab(1, guid);
        KnowPrefabs(server);
        return server;
    }
    NetworkMachine& Join(NetworkMachine& server)
    {
        NetworkMachine& client = MakeMachine();
        // The prefabs must be known before connecting, since buffered calls are replayed to a
        // player as it joins and an unknown asset would make them fail.
        KnowPrefabs(client);
        return ConnectClient(server, client);
    }

    static void SendInstantiate(NetworkMachine& from, const AssetGUID& guid,
                                std::vector<NetworkViewID> viewIDs, std::uint32_t group = 0)
    {
        NetworkInstantiateParameters parameters;
        parameters.group = group;
        parameters.asset = guid;
        parameters.position = Vector3f(1, 2, 3);
        parameters.viewIDs = std::move(viewIDs);
        // Sends the bare call through the kit without instantiating anything locally. That is why
        // the sender has no clone afterwards, unless the server were to send the call back.
        BitStream stream;
        WriteNetworkInstantiateParameters(stream, parameters);
        const std::uint64_t now = from->GetTimestamp();
        // The target is the sender's server address, so from has to be a connected client.
        EXPECT_TRUE(from->GetPeer().RPC(kRPCNetworkInstantiate, &stream, HIGH_PRIORITY, RELIABLE_ORDERED, 0,
                                        from->GetServerAddress(), false, &now));
    }
    // Takes the target as a parameter, unlike SendInstantiate, so that the server can also send
    // the call to a client. It goes out without a time stamp.
    static void SendDestroy(NetworkMachine& from, const NetworkViewID& viewID, const SystemAddress& to)
    {
        BitStream stream;
        viewID.Pack(stream);
        EXPECT_TRUE(from->GetPeer().RPC(kRPCNetworkDestroy, &stream, HIGH_PRIORITY, RELIABLE_ORDERED, 0, to,
                                        false, nullptr));
    }
    // The machines share one process and one log capture, so the count adds up the entries of the
    // server and its clients.
    static int ErrorCount(const LogEntryCapture& capture, const std::string& text)
    {
        int count = 0;
        for (const CapturedLogEntry& entry : capture.Entries())
            count += entry.message.find(text) != std::string::npos;
        return count;
    }

    std::vector<std::pair<AssetGUID, Quelt::GameObject*>> prefabs;
};

TEST_F(NetworkRPCTest, InstantiateReachesEveryOtherClientAndLateJoinersOnce)
{
    const AssetGUID guid = MakeGUID(11);
    NetworkMachine& server = MakeServerWithPrefab(guid);
    NetworkMachine& a = Join(server);
    NetworkMachine& b = Join(server);
    NetworkMachine& c = Join(server);

    SendInstantiate(a, guid, {FirstOwnID(*a.manager)});
    // The server makes its own clone and passes the call on to b and c. Their clones are waited
    // for, after which the server's can be checked without more pumping.
    ASSERT_TRUE(Pump([&] { return CountClones(*b.manager) == 1 && CountClones(*c.manager) == 1; }));
    EXPECT_EQ(CountClones(*server.manager), 1);
    EXPECT_EQ(CountClones(*a.manager), 0) << "the sender is not sent its own call";
    ASSERT_EQ(server->GetRPCBuffer().size(), 1u);
    // The buffered call keeps the number of the player who sent it, 1 for a, so that it can later
    // be removed by player.
    EXPECT_EQ(server->GetRPCBuffer().front().sender, 1);
    EXPECT_EQ(server->GetRPCBuffer().front().name, kRPCNetworkInstantiate);

    // The server knows A owns the clone; B and C know it is not theirs.
    NetworkView* onServer = server->ViewIDToNetworkView(FirstOwnID(*a.manager));
    ASSERT_NE(onServer, nullptr);
    EXPECT_EQ(onServer->GetOwnerAddress(), server->GetPlayerAddress(1));
    EXPECT_EQ(b->ViewIDToNetworkView(FirstOwnID(*a.manager))->GetOwnerAddress().binaryAddress, 0u);
    EXPECT_EQ(TransformOf(*onServer).GetPosition(), Vector3f(1, 2, 3));

    NetworkMachine& d = Join(server);
    ASSERT_TRUE(Pump([&] { return CountClones(*d.manager) == 1; }));
    // A second replay would arrive a little later, so time is given for it before the clones are
    // counted again.
    Settle();
    EXPECT_EQ(CountClones(*d.manager), 1);
    EXPECT_EQ(CountClones(*b.manager), 1) << "replays go to the new player only";
}

namespace
{
// Sees a peer's packets first and keeps the time stamps of the calls.
class CallTimes : public PluginInterface2
{
public:
    PluginReceiveResult OnReceive(RakPeerInterface*, Packet* packet) override
    {
        // A stamped call is 27, eight bytes of time, then the call's own identifier. The length
        // check comes first so that this last byte is not read past the end of a shorter packet.
        if (packet->length > kTimestampPrefixBytes && packet->data[0] == ID_TIMESTAMP &&
            packet->data[kTimestampPrefixBytes] == ID_RPC)
        {
            BitStream stream(packet->data, packet->length);
            // Skips the identifier so that the read starts at the time.
            stream.IgnoreBits(8);
            std::uint64_t time = 0;
            stream.Read(time);
            times.push_back(time);
        }
        // Lets the peer handle the packet as usual. The test needs the call to be carried out as
        // well as observed.
        return RR_CONTINUE_PROCESSING;
    }
    std::vector<std::uint64_t> times;
};
} // namespace

// A replayed call carries the time of the replay, not the time of the call.
TEST_F(NetworkRPCTest, ReplayedCallsCarryTheTimeOfTheReplay)
{
    const AssetGUID guid = MakeGUID(12);
    NetworkMachine& server = MakeServerWithPrefab(guid);
    NetworkMachine& a = Join(server);
    NetworkInstantiateParameters parameters;
    parameters.asset = guid;
    parameters.viewIDs = {FirstOwnID(*a.manager)};
    BitStream stream;
    WriteNetworkInstantiateParameters(stream, parameters);
    // Dates the call 60000 before now. A replay that kept the old stamp would miss the joining
    // time by that much, far beyond the 50 allowed at the end.
    const std::uint64_t longAgo = a->GetTimestamp() - 60000;
    ASSERT_TRUE(a->GetPeer().RPC(kRPCNetworkInstantiate, &stream, HIGH_PRIORITY, RELIABLE_ORDERED, 0,
                                 a->GetServerAddress(), false, &longAgo));
    ASSERT_TRUE(Pump([&] { return server->GetRPCBuffer().size() == 1; }));

    NetworkMachine& d = MakeMachine();
    KnowPrefabs(d);
    CallTimes calls;
    // Attached before the connection is made, so that a replay arriving together with the join is
    // not missed.
    d->GetPeer().AttachPlugin(&calls);
    // Detached however the test ends (the peer outlives this scope).
    const std::unique_ptr<CallTimes, std::function<void(CallTimes*)>> attached(
        &calls, [&d](CallTimes* plugin) { d->GetPeer().DetachPlugin(plugin); });
    const std::uint64_t joined = d->GetTimestamp();
    ConnectClient(server, d);
    ASSERT_TRUE(Pump([&] { return CountClones(*d.manager) == 1; }));
    // Exactly one call: the buffer holds one entry and it is replayed once.
    ASSERT_EQ(calls.times.size(), 1u);
    EXPECT_GE(calls.times[0] + 50, joined) << "within the clocks' rounding";
}

TEST_F(NetworkRPCTest, RemoveRPCsByPlayerViewAndGroup)
{
    struct Case
    {
        const char* name;
        int player;
        NetworkViewID viewID;
        std::uint32_t mask;
        std::vector<std::string> kept;
    };
    // The buffer holds a (player 1, view 1, group 0), b (player 1, view 2, group 1) and c (player
    // 2, view 1, group 0). Player -1 and a default view ID match everything, and a call goes only
    // if player, view and group all match. Mask ~1u leaves out group 0, so just b goes; player 2
    // with view 2 fits no call, so the three stay.
    const NetworkViewID view1 = NetworkViewID::MakeAllocatedID(1);
    const NetworkViewID view2 = NetworkViewID::MakeAllocatedID(2);
    const Case cases[] = {
        {"everything", -1, NetworkViewID(), ~0u, {}},
        {"no group 0", -1, NetworkViewID(), ~1u, {"a", "c"}},
        {"player 2", 2, NetworkViewID(), ~0u, {"a", "b"}},
        {"view 2", -1, view2, ~0u, {"a", "c"}},
        {"player 1, view 2", 1, view2, ~0u, {"a", "c"}},
        {"player 2, view 2", 2, view2, ~0u, {"a", "b", "c"}},
        {"group 40 never matches", -1, NetworkViewID(), ~0u, {"a", "b", "c"}},
    };
    NetworkMachine& server = MakeServer();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Empties the buffer of the previous case. Calls in group 40 lie outside the 32 mask bits
        // and would survive this, so that case has to stay last.
        server->RemoveRPCs(-1, NetworkViewID(), ~0u);
        BitStream parameters;
        // The case's name selects the group: a name containing "40" puts the three calls into
        // group 40.
        const bool highGroup = std::string(c.name).find("40") != std::string::npos;
        server->AddRPCToBuffer("a", 1, view1, highGroup ? 40 : 0, parameters);
        server->AddRPCToBuffer("b", 1, view2, highGroup ? 40 : 1, parameters);
        server->AddRPCToBuffer("c", 2, view1, highGroup ? 40 : 0, parameters);
        server->RemoveRPCs(c.player, c.viewID, c.mask);
        std::vector<std::string> kept;
        for (const RPCMsg& message : server->GetRPCBuffer())
            kept.push_back(message.name);
        EXPECT_EQ(kept, c.kept);
    }
}

TEST_F(NetworkRPCTest, ClientRemovesItsOwnBufferedCallsThroughTheServer)
{
    NetworkMachine& server = MakeServer();
    NetworkMachine& a = Join(server);
    NetworkMachine& b = Join(server);
    BitStream parameters;
    // The calls are put into the buffer directly, so the test depends on no prefab and no earlier
    // traffic, only on the sender numbers given here.
    server->AddRPCToBuffer("fromA", 1, NetworkViewID(), 0, parameters);
    server->AddRPCToBuffer("fromB", 2, NetworkViewID(), 0, parameters);

    // The client's own buffer is untouched; the command goes to the server.
    a->RemoveRPCs(1, NetworkViewID(), ~0u);
    ASSERT_TRUE(Pump([&] { return server->GetRPCBuffer().size() == 1; }));
    EXPECT_EQ(server->GetRPCBuffer().front().name, "fromB");

    // B may not remove A's calls, nor everyone's.
    server->AddRPCToBuffer("fromA", 1, NetworkViewID(), 0, parameters);
    b->RemoveRPCs(1, NetworkViewID(), ~0u);
    b->RemoveRPCs(-1, NetworkViewID(), ~0u);
    // Waiting for two errors makes sure that both commands have been handled before the buffer is
    // looked at.
    ASSERT_TRUE(Pump([&] { return ErrorCount(logs, "may not remove the buffered RPCs") == 2; }));
    // fromB from the first part and the fromA added again are both still there.
    EXPECT_EQ(server->GetRPCBuffer().size(), 2u);
}

TEST_F(NetworkRPCTest, InstantiatedViewCountMustMatchTheIDs)
{
    struct Case
    {
        int views;
        int ids;
        int assigned;
    };
    NetworkMachine& machine = MakeMachine();
    // The last number is the smaller of views and IDs: views and IDs are paired in order until one
    // side runs out.
    for (const Case& c : {Case{2, 3, 2}, Case{3, 2, 2}, Case{2, 2, 2}})
    {
        SCOPED_TRACE(testing::Message() << c.views << " views, " << c.ids << " IDs");
        // Gives each case its own asset: 2 views with 3 IDs make 123, 3 with 2 make 132.
        const AssetGUID guid = MakeGUID(100 + std::uint32_t(c.views * 10 + c.ids));
        MakePrefab(c.views, guid);
        KnowPrefabs(machine);
        NetworkInstantiateParameters parameters;
        parameters.asset = guid;
        for (int i = 0; i < c.ids; ++i)
            parameters.viewIDs.push_back(
                NetworkViewID::MakeAllocatedID(std::uint32_t(500 + 10 * c.views + i)));
        BitStream stream;
        WriteNetworkInstantiateParameters(stream, parameters);
        logs.Clear();
        // Several managers live in this process. The function is called directly here, not from a
        // manager's own update, so this one is made current for the scope.
        CurrentNetworkManager current(machine.manager);
        // A wrong number of IDs is logged but does not make the instantiation fail.
        EXPECT_TRUE(machine->NetworkInstantiateImpl(stream, SystemAddress("127.0.0.1", 1), 0));
        EXPECT_EQ(logs.Find("non-matching number of view id's") != nullptr, c.views != c.ids);
        for (int i = 0; i < c.assigned; ++i)
            EXPECT_NE(machine->ViewIDToNetworkView(parameters.viewIDs[std::size_t(i)]), nullptr);
    }
}

TEST_F(NetworkRPCTest, InstantiateFailures)
{
    NetworkMachine& machine = MakeMachine();
    CurrentNetworkManager current(machine.manager);
    const SystemAddress sender("127.0.0.1", 1);
    struct Case
    {
        const char* name;
        AssetGUID guid;
        std::uint8_t component;
        const char* error;
    };
    const AssetGUID known = MakeGUID(1);
    MakePrefab(1, known);
    KnowPrefabs(machine);
    // The map knows this asset, but no object has the instance ID. That separates "found but not a
    // prefab" from "not in the map at all".
    machine->GetAssetToPrefab()[MakeGUID(2)] = PPtr<Quelt::GameObject>::FromInstanceID(424242);
    // Each case passes the checks that come before its own. The last one uses the good prefab,
    // whose root was created with just two component classes, so index 7 is out of range.
    const Case cases[] = {
        {"unknown asset", MakeGUID(3), 255, "the asset couldn't be found in the project"},
        {"not a prefab", MakeGUID(2), 255, "found asset is not a prefab"},
        {"component out of range", known, 7, "component index is out of bounds"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        NetworkInstantiateParameters parameters;
        parameters.asset = c.guid;
        parameters.componentIndex = c.component;
        BitStream stream;
        WriteNetworkInstantiateParameters(stream, parameters);
        logs.Clear();
        EXPECT_FALSE(machine->NetworkInstantiateImpl(stream, sender, 0));
        EXPECT_NE(logs.Find(c.error), nullptr);
    }
    // A count larger than the parameters can hold is refused before anything is made.
    BitStream forged;
    NetworkInstantiateParameters parameters;
    parameters.asset = known;
    WriteNetworkInstantiateParameters(forged, parameters);
    // Without view IDs the parameters end in their count, 4 bytes. These are cut off and replaced
    // by a count of 1 << 30 with nothing after it.
    BitStream truncated(forged.GetData(), forged.GetNumberOfBytesUsed() - 4);
    truncated.Write(std::int32_t(1 << 30));
    NetworkInstantiateParameters read;
    EXPECT_FALSE(ReadNetworkInstantiateParameters(truncated, read));
    // The list stays empty, so no room was made for a number of IDs that the stream could not
    // contain.
    EXPECT_TRUE(read.viewIDs.empty());
}

TEST_F(NetworkRPCTest, DestroyOfAnUnknownViewIsStillRelayed)
{
    NetworkMachine& server = MakeServer();
    NetworkMachine& a = Join(server);
    NetworkMachine& b = Join(server);
    SendDestroy(a, NetworkViewID::MakeAllocatedID(999), a->GetServerAddress());
    // Logged on the server, then on B, which got the relayed call.
    ASSERT_TRUE(Pump([&] { return ErrorCount(logs, "Couldn't perform remote Network.Destroy") == 2; }));
    (void)b;
}

TEST_F(NetworkRPCTest, DestroyOnlyFromTheOwnerOrTheServer)
{
    const AssetGUID guid = MakeGUID(5);
    NetworkMachine& server = MakeServerWithPrefab(guid);
    NetworkMachine& a = Join(server);
    NetworkMachine& b = Join(server);
    const NetworkViewID id = FirstOwnID(*a.manager);
    SendInstantiate(a, guid, {id});
    ASSERT_TRUE(Pump([&] { return CountClones(*b.manager) == 1; }));

    // b has the clone but does not own it: the ID comes from a batch of a. The server must refuse
    // and keep its view.
    SendDestroy(b, id, b->GetServerAddress());
    ASSERT_TRUE(Pump([&] { return logs.Find("which does not own it, was ignored") != nullptr; }));
    EXPECT_NE(server->ViewIDToNetworkView(id), nullptr);

    // The server's own call reaches a client (which takes it only from the server).
    NetworkView* onB = b->ViewIDToNetworkView(id);
    ASSERT_NE(onB, nullptr);
    // Addressed to b alone, so the server still has its own clone for the last step.
    SendDestroy(server, id, server->GetPlayerAddress(b->GetPlayerID()));
    ASSERT_TRUE(Pump([&] { return !onB->GetEnabled(); }));

    // The owner's request is the one that succeeds, and the lookup on the server then finds
    // nothing.
    SendDestroy(a, id, a->GetServerAddress());
    ASSERT_TRUE(Pump([&] { return server->ViewIDToNetworkView(id) == nullptr; }));
}

TEST_F(NetworkRPCTest, InstantiateWithIDsOfAnotherPlayerIsRefused)
{
    const AssetGUID guid = MakeGUID(6);
    NetworkMachine& server = MakeServerWithPrefab(guid);
    NetworkMachine& a = Join(server);
    NetworkMachine& b = Join(server);
    // Two ways to use an ID one does not own: one from another player's batch, and a scene ID,
    // which belongs to no batch.
    SendInstantiate(b, guid, {FirstOwnID(*a.manager)});
    SendInstantiate(b, guid, {NetworkViewID::MakeSceneID(3)});
    ASSERT_TRUE(Pump([&] { return ErrorCount(logs, "was not allocated to that player") == 2; }));
    // Leaves time for a wrongly relayed call to arrive before a is checked for clones. The empty
    // buffer shows that later players would not get the refused calls either.
    Settle();
    EXPECT_EQ(CountClones(*server.manager), 0);
    EXPECT_EQ(CountClones(*a.manager), 0);
    EXPECT_TRUE(server->GetRPCBuffer().empty());
}

TEST_F(NetworkRPCTest, ClientsTakeEngineCallsOnlyFromTheServer)
{
    const AssetGUID guid = MakeGUID(8);
    NetworkMachine& server = MakeServerWithPrefab(guid);
    NetworkMachine& a = Join(server);
    const SystemAddress stranger("127.0.0.1", 7);

    struct Case
    {
        const char* name;
        const char* error;
    };
    const Case cases[] = {
        {kRPCNetworkInstantiate, "which is not the server, was ignored"},
        {kRPCNetworkDestroy, "which is not the server, was ignored"},
        {kRPCReceiveViewIDBatch, "Failed receiving RPC batch index"},
    };
    // Taken before the calls, to show at the end that the forged batch was not added.
    const std::size_t batches = a->GetViewIDAllocator().GetReceivedBatches().size();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        BitStream parameters;
        if (std::string(c.name) == kRPCNetworkInstantiate)
        {
            NetworkInstantiateParameters instantiate;
            instantiate.asset = guid;
            WriteNetworkInstantiateParameters(parameters, instantiate);
        }
        else if (std::string(c.name) == kRPCNetworkDestroy)
            FirstOwnID(*a.manager).Pack(parameters);
        else
            parameters.Write(std::int32_t(40));
        // The call framed as the kit frames it, handled as if the stranger sent it.
        BitStream packet;
        // The frame is the call identifier, one byte for the length of the name, the name without
        // a terminator, the number of parameter bits and then the parameter bytes.
        packet.Write<std::uint8_t>(ID_RPC);
        packet.Write<std::uint8_t>(std::uint8_t(std::strlen(c.name)));
        packet.WriteBytes(c.name, std::uint32_t(std::strlen(c.name)));
        packet.Write(parameters.GetNumberOfBitsUsed());
        packet.WriteBytes(parameters.GetData(), parameters.GetNumberOfBytesUsed());
        logs.Clear();
        // The packet goes straight to the handler because the stranger has no connection over
        // which it could arrive. The address is the one thing wrong with it.
        EXPECT_EQ(a->GetPeer().HandleRPCPacket(packet.GetData(), packet.GetNumberOfBytesUsed(), stranger),
                  nullptr);
        EXPECT_NE(logs.Find(c.error), nullptr);
    }
    EXPECT_EQ(CountClones(*a.manager), 0);
    EXPECT_EQ(a->GetViewIDAllocator().GetReceivedBatches().size(), batches);
}

TEST_F(NetworkRPCTest, ViewIDBatchesOnRequestUpToTheCap)
{
    NetworkMachine& server = MakeServer();
    // Joining already gives a two batches, so a limit of 3 leaves room for one more: the first
    // request is granted and the second refused.
    server->SetMaxBatchesPerPlayer(3);
    NetworkMachine& a = Join(server);
    ASSERT_EQ(a->GetViewIDAllocator().GetReceivedBatches().size(), 2u);
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(a->GetPeer().RPC(kRPCRequestViewIDBatch, nullptr, HIGH_PRIORITY, RELIABLE_ORDERED, 0,
                                     a->GetServerAddress(), false, nullptr));
    // The refusal is logged on the server while the granted batch has to travel to a, so both are
    // waited for.
    ASSERT_TRUE(Pump(
        [&]
        {
            return logs.Find("holds the most allowed") != nullptr &&
                   a->GetViewIDAllocator().GetReceivedBatches().size() == 3;
        }));
    // A fourth batch sent by mistake would arrive during this time and show up in the second
    // count.
    Settle();
    EXPECT_EQ(a->GetViewIDAllocator().GetReceivedBatches().size(), 3u);
}

TEST_F(NetworkRPCTest, BufferedCallsAreCapped)
{
    NetworkMachine& server = MakeServer();
    // At most 2 calls in total and 1 for a single player. "one" is kept, "two" exceeds player 1's
    // share, "three" fills the buffer, and "four" is refused although player 3 has none stored.
    server->SetMaxBufferedRPCs(2, 1);
    BitStream parameters;
    server->AddRPCToBuffer("one", 1, NetworkViewID(), 0, parameters);
    server->AddRPCToBuffer("two", 1, NetworkViewID(), 0, parameters);
    server->AddRPCToBuffer("three", 2, NetworkViewID(), 0, parameters);
    server->AddRPCToBuffer("four", 3, NetworkViewID(), 0, parameters);
    std::vector<std::string> kept;
    for (const RPCMsg& message : server->GetRPCBuffer())
        kept.push_back(message.name);
    EXPECT_EQ(kept, (std::vector<std::string>{"one", "three"}));
    // Both limits report with the same text, so the two refusals give two entries.
    EXPECT_EQ(ErrorCount(logs, "the RPC buffer is full"), 2);
}
