// Network views between a server and its clients: initial states before
// updates, changed bits, unreliable views, scope, the order of 127 and 128,
// unsupported observed classes and updates that cannot be read.

#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Tests/Runtime/Network/NetworkGameFixture.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"

#include <cstring>

using namespace RakNet;

namespace
{
// A raw peer that joins the server as a client would (131) and keeps every
// state message it gets.
class StateRecorder
{
public:
    // Connect only starts the handshake. Its answer arrives as a packet, so the recorder gets no
    // further unless Drain is called again and again.
    explicit StateRecorder(std::uint16_t serverPort) : peer(RakNetworkFactory::GetRakPeerInterface())
    {
        SocketDescriptor descriptor;
        std::strcpy(descriptor.hostAddress, "127.0.0.1");
        peer->Startup(2, 0, &descriptor, 1);
        peer->Connect("127.0.0.1", serverPort, nullptr, 0);
    }
    // The peer came from the factory and goes back to it. Copying is deleted because two recorders
    // holding the same pointer would each destroy the peer.
    ~StateRecorder() { RakNetworkFactory::DestroyRakPeerInterface(peer); }
    StateRecorder(const StateRecorder&) = delete;
    StateRecorder& operator=(const StateRecorder&) = delete;

    // Takes every waiting packet and plays the client's part of the handshake: an accepted
    // connection is answered with a client init request, and the ID_CLIENT_INIT that comes back
    // sets initialised.
    void Drain()
    {
        while (Packet* packet = peer->ReceiveIgnoreRPC())
        {
            // A state message starts with a timestamp prefix and has its ID behind it, so
            // comparing the first byte directly would not recognise it.
            const int id = GetPacketIdentifier(packet->data, packet->length);
            if (id == ID_CONNECTION_REQUEST_ACCEPTED)
            {
                BitStream request;
                WriteRequestClientInit(request);
                peer->Send(&request, HIGH_PRIORITY, RELIABLE_ORDERED, 0, packet->systemAddress, false);
            }
            else if (id == ID_CLIENT_INIT)
                initialised = true;
            else if (id == ID_STATE_UPDATE || id == ID_STATE_INITIAL)
                states.emplace_back(packet->data, packet->data + packet->length);
            // Every packet goes back to the peer, including those of other kinds. The state bytes
            // were copied above, so the recorded messages outlive the packet.
            peer->DeallocatePacket(packet);
        }
    }

    RakPeerInterface* peer;
    bool initialised = false;
    // Whole messages in order of arrival, still with timestamp prefix, message ID and view ID, so
    // sizes and offsets in the tests count from the first byte.
    std::vector<std::vector<std::uint8_t>> states;
};

// The stream of a state message, standing after its view ID.
BitStream AfterViewID(const BitStream& message)
{
    BitStream stream(message.GetData(), message.GetNumberOfBytesUsed());
    // IgnoreBits counts bits: the prefix bytes times 8, then 8 more for the message ID. Unpack
    // then moves the read position past the view ID, which leaves the stream where ReceiveState
    // expects it.
    stream.IgnoreBits(8 * kTimestampPrefixBytes + 8);
    NetworkViewID viewID;
    viewID.Unpack(stream);
    return stream;
}
} // namespace

class NetworkViewTest : public NetworkGameTest
{
protected:
    // Returns once the server has answered the join. The reference is to the fixture's recorder,
    // so a second call in the same test would leave the first reference dangling.
    StateRecorder& JoinRecorder(NetworkMachine& server)
    {
        recorder = std::make_unique<StateRecorder>(server->GetOwnPort());
        // Has to be set before Pump: initialised is only set in Drain, so without this work the
        // wait below could not succeed.
        extraWork = [this] { recorder->Drain(); };
        EXPECT_TRUE(Pump([&] { return recorder->initialised; }));
        return *recorder;
    }
    // One send interval later, a few frames.
    void NextInterval()
    {
        // At a rate of 15 sends per second an interval is about 0.067 s, so a full second on the
        // clock is enough for the next send to be due.
        AdvanceClock(1.0);
        Settle(80);
    }

    std::unique_ptr<StateRecorder> recorder;
};

TEST_F(NetworkViewTest, ReliableViewSendsInitialStateThenChangedBitsThenNothing)
{
    NetworkMachine& server = MakeServer();
    NetworkView& view = MakeView(server, NetworkViewID::MakeSceneID(1));
    TransformOf(view).SetLocalPosition(Vector3f(1, 2, 3));
    StateRecorder& client = JoinRecorder(server);
    // Waiting for the first message before moving on makes it the state that the later changes are
    // compared with.
    ASSERT_TRUE(Pump([&] { return client.states.size() == 1; }));
    EXPECT_EQ(GetPacketIdentifier(client.states[0].data(), std::uint32_t(client.states[0].size())),
              ID_STATE_INITIAL);
    // Every float against zero, each with its changed bit: position (1, 2, 3) 3 x 33 bits, rotation
    // (0, 0, 0, 1) 3 + 33, scale (1, 1, 1) 3 x 33.
    EXPECT_EQ(client.states[0].size(), kTimestampPrefixBytes + 1 + 2 + (99 + 36 + 99 + 7) / 8);

    NextInterval();
    // The message count is the test here: a comparison with the last state sent finds no
    // difference, so not even a message of 0 bits goes out.
    EXPECT_EQ(client.states.size(), 1u) << "nothing changed, nothing sent";

    // Only x differs from the last state sent (1 to 5), so y, z, rotation and scale must each cost
    // a single bit.
    TransformOf(view).SetLocalPosition(Vector3f(5, 2, 3));
    NextInterval();
    ASSERT_TRUE(Pump([&] { return client.states.size() == 2; }));
    EXPECT_EQ(GetPacketIdentifier(client.states[1].data(), std::uint32_t(client.states[1].size())),
              ID_STATE_UPDATE);
    // Only x changed: 33 bits, then a 0 bit for each of the other nine floats.
    EXPECT_EQ(client.states[1].size(), kTimestampPrefixBytes + 1 + 2 + (33 + 9 + 7) / 8);
}

TEST_F(NetworkViewTest, UnreliableViewSendsWholeStatesEveryInterval)
{
    NetworkMachine& server = MakeServer();
    MakeView(server, NetworkViewID::MakeSceneID(1), kUnreliable);
    StateRecorder& client = JoinRecorder(server);
    ASSERT_TRUE(Pump([&] { return client.states.size() == 1; }));
    // The transform is not touched between the intervals, so a second and a third message show
    // that this mode sends without looking for changes.
    NextInterval();
    ASSERT_TRUE(Pump([&] { return client.states.size() == 2; }));
    NextInterval();
    ASSERT_TRUE(Pump([&] { return client.states.size() == 3; }));
    // Ten floats of 32 bits: 320 bits, exactly 40 bytes. With changed bits the size would differ
    // and would depend on the values.
    const std::size_t whole = kTimestampPrefixBytes + 1 + 2 + (96 + 128 + 96) / 8;
    for (std::size_t i = 0; i < client.states.size(); ++i)
    {
        // The byte right after the timestamp prefix is the message ID. Only the first message to a
        // client is an initial state; the later ones are updates although they are just as long.
        EXPECT_EQ(client.states[i][kTimestampPrefixBytes], i == 0 ? ID_STATE_INITIAL : ID_STATE_UPDATE);
        EXPECT_EQ(client.states[i].size(), whole) << "no changed bits";
    }
}

// The receiver's own mode decides. A delta means nothing without the state it builds on, so a
// reliable view refuses it; an unreliable update holds every value and can be applied at once.
TEST_F(NetworkViewTest, UpdateBeforeAnyInitialState)
{
    struct Case
    {
        int synchronization;
        bool applied;
    };
    for (const Case& c : {Case{kReliableDeltaCompressed, false}, Case{kUnreliable, true}})
    {
        SCOPED_TRACE(c.synchronization);
        // Each case gets its own machine, so scene IDs 1 and 2 are free again and no earlier state
        // is left in the receiver.
        NetworkMachine& machine = MakeMachine();
        // The sender is unreliable in both cases, so both receivers are given the same whole state
        // and differ only in their mode.
        NetworkView& sender = MakeView(machine, NetworkViewID::MakeSceneID(1), kUnreliable);
        NetworkView& receiver = MakeView(machine, NetworkViewID::MakeSceneID(2), c.synchronization);
        TransformOf(sender).SetLocalPosition(Vector3f(4, 4, 4));
        BitStream message;
        // No image to fill and no previous state to compare with: neither is needed to pack a
        // whole state.
        sender.PackState(message, nullptr, nullptr, 0, ID_STATE_UPDATE);
        BitStream state = AfterViewID(message);
        // Entries from the previous case would otherwise be found by the check at the end of this
        // one.
        logs.Clear();
        receiver.ReceiveState(state, NetworkMessageInfo(), ID_STATE_UPDATE);
        EXPECT_EQ(TransformOf(receiver).GetLocalPosition() == Vector3f(4, 4, 4), c.applied);
        EXPECT_EQ(logs.Find("but no initial state has ever been sent") != nullptr, !c.applied);
    }
}

TEST_F(NetworkViewTest, PlayersOutOfScopeGetNothingUntilBackInScope)
{
    NetworkMachine& server = MakeServer();
    NetworkView& view = MakeView(server, NetworkViewID::MakeSceneID(1));
    NetworkMachine& a = MakeMachine();
    NetworkView& copyA = MakeView(a, NetworkViewID::MakeSceneID(1));
    NetworkMachine& b = MakeMachine();
    NetworkView& copyB = MakeView(b, NetworkViewID::MakeSceneID(1));
    // B is out of scope from its first frame on.
    server->SetSendRate(0.0f);
    // The order of joining matters: B connects second and is therefore entry 1 of the server's
    // player list, which is used below. With the rate at 0 no state reaches B before its scope is
    // set.
    ConnectClient(server, a);
    ConnectClient(server, b);
    // Scope is kept by the player's initIndex, not by the position in the list.
    view.SetScope(server->GetPlayers()[1].initIndex, false);
    server->SetSendRate(15.0f);

    TransformOf(view).SetLocalPosition(Vector3f(7, 0, 0));
    NextInterval();
    // Waiting for A shows that the move was really sent, so the checks on B below do not pass
    // merely because nothing had gone out yet.
    ASSERT_TRUE(Pump([&] { return TransformOf(copyA).GetLocalPosition().x == 7.0f; }));
    EXPECT_FALSE(copyB.HasReceivedInitialState());
    EXPECT_EQ(TransformOf(copyB).GetLocalPosition().x, 0.0f);

    view.SetScope(server->GetPlayers()[1].initIndex, true);
    NextInterval();
    // The view has not moved since B was left out, yet B gets a full initial state with x = 7:
    // what was sent to A does not count as sent to B.
    ASSERT_TRUE(Pump([&] { return copyB.HasReceivedInitialState(); }));
    EXPECT_EQ(TransformOf(copyB).GetLocalPosition().x, 7.0f);
}

TEST_F(NetworkViewTest, UnsupportedObservedClassSendsNothing)
{
    NetworkMachine& machine = MakeMachine();
    NetworkView& view = MakeView(machine, NetworkViewID::MakeSceneID(1));
    auto* filter = static_cast<MeshFilter*>(CreateObjectFromCode(ClassID_MeshFilter));
    view.GetGameObject().AddComponentInternal(*filter);
    view.SetObserved(filter);
    BitStream stream;
    std::vector<std::uint8_t> next;
    // False tells the caller that there is nothing to send. The log entry is what sets this case
    // apart from a view that observes nothing.
    EXPECT_FALSE(view.PackState(stream, &next, nullptr, 0, ID_STATE_UPDATE));
    // The two spaces before MeshFilter are part of the expected text.
    EXPECT_NE(logs.Find("Network View synchronization of  MeshFilter is not supported"), nullptr);
    // Nothing observed: nothing to send, nothing reported.
    view.SetObserved(nullptr);
    logs.Clear();
    EXPECT_FALSE(view.PackState(stream, &next, nullptr, 0, ID_STATE_UPDATE));
    EXPECT_TRUE(logs.Entries().empty());
}

// An update cut short leaves the object and the received image as they were.
TEST_F(NetworkViewTest, UpdateThatCannotBeReadIsDropped)
{
    NetworkMachine& machine = MakeMachine();
    NetworkView& sender = MakeView(machine, NetworkViewID::MakeSceneID(1));
    NetworkView& receiver = MakeView(machine, NetworkViewID::MakeSceneID(2));
    TransformOf(sender).SetLocalPosition(Vector3f(1, 1, 1));
    BitStream initial;
    // The sender's image of the initial state. It is passed as the previous state below, so that
    // the update becomes a delta against what the receiver already has.
    std::vector<std::uint8_t> image;
    sender.PackState(initial, &image, nullptr, 0, ID_STATE_INITIAL);
    BitStream state = AfterViewID(initial);
    receiver.ReceiveState(state, NetworkMessageInfo(), ID_STATE_INITIAL);
    ASSERT_EQ(TransformOf(receiver).GetLocalPosition(), Vector3f(1, 1, 1));
    // A copy, not a reference, so it keeps the bytes from before the updates that are to be
    // dropped.
    const std::vector<std::uint8_t> received = receiver.GetLastReceivedState();

    // Changes all position and scale floats and two of the rotation's, z and w. The update takes
    // 99 + (2 + 66) + 99 = 266 bits, which fill 34 bytes.
    TransformOf(sender).SetLocalTRS(Vector3f(2, 2, 2), Quaternionf(0, 0, 1, 0), Vector3f(3, 3, 3));
    BitStream update;
    std::vector<std::uint8_t> next;
    sender.PackState(update, &next, image.data(), std::uint32_t(image.size()), ID_STATE_UPDATE);
    // The first cut leaves 33 bytes of state, 264 of the 266 bits, so only the very last float
    // fails. The second leaves 2 bytes behind the 3 bytes of message and view ID, so the first
    // float already fails.
    for (std::uint32_t cut : {update.GetNumberOfBytesUsed() - 1, kTimestampPrefixBytes + 5})
    {
        SCOPED_TRACE(cut);
        BitStream shortened(update.GetData(), cut);
        BitStream rest = AfterViewID(shortened);
        receiver.ReceiveState(rest, NetworkMessageInfo(), ID_STATE_UPDATE);
        // With the first cut the new position could be read in full, and still the old one stays:
        // nothing is applied until the whole update has been read.
        EXPECT_EQ(TransformOf(receiver).GetLocalPosition(), Vector3f(1, 1, 1));
        EXPECT_EQ(TransformOf(receiver).GetLocalScale(), Vector3f(1, 1, 1));
        // The image has to stay too, since the next delta is read against it. A half-updated image
        // would give wrong values for floats marked as unchanged.
        EXPECT_EQ(receiver.GetLastReceivedState(), received);
    }
    EXPECT_NE(logs.Find("could not be read and was dropped"), nullptr);
}

TEST_F(NetworkViewTest, SerializedFieldsAndSceneViewIDs)
{
    NetworkMachine& machine = MakeMachine();
    NetworkView& view = MakeView(machine, NetworkViewID::MakeSceneID(4));
    TypeTree tree;
    GenerateTypeTree(view, tree, 0);
    const std::string dump = tree.DebugString();
    // Checks type and name together, so changing either one in the serialized layout fails here.
    for (const char* part :
         {"int m_StateSynchronization", "PPtr<Component> m_Observed", "NetworkViewID m_ViewID"})
        EXPECT_NE(dump.find(part), std::string::npos) << part << "\n" << dump;

    // Scene IDs: one above the highest; a duplicate or a zero number is fixed.
    EXPECT_EQ(machine->GetUnusedSceneViewID(), NetworkViewID::MakeSceneID(5));
    // A view that already holds the ID is not a duplicate of itself, so 4 stays 4.
    EXPECT_EQ(machine->ValidateSceneViewID(view, NetworkViewID::MakeSceneID(4)),
              NetworkViewID::MakeSceneID(4));
    NetworkView& other = MakeView(machine, NetworkViewID::MakeSceneID(9));
    // 4 belongs to the first view. The highest scene ID is now 9, so the replacement is 10.
    EXPECT_EQ(machine->ValidateSceneViewID(other, NetworkViewID::MakeSceneID(4)),
              NetworkViewID::MakeSceneID(10));
    EXPECT_EQ(machine->ValidateSceneViewID(other, NetworkViewID::MakeSceneID(0)),
              NetworkViewID::MakeSceneID(10));
    // An allocated ID is not a scene ID, so it is replaced as well, even with a number that is not
    // in use.
    EXPECT_EQ(machine->ValidateSceneViewID(other, NetworkViewID::MakeAllocatedID(3)),
              NetworkViewID::MakeSceneID(10));
    EXPECT_NE(logs.Find("Fixing invalid scene view ID"), nullptr);
    // ValidateSceneViewID only returns an ID and does not assign it: the view is still found under
    // 9 after three answers of 10.
    EXPECT_EQ(machine->ViewIDToNetworkView(NetworkViewID::MakeSceneID(9)), &other);
    EXPECT_EQ(machine->ViewIDToNetworkView(NetworkViewID::MakeSceneID(77)), nullptr);
}
