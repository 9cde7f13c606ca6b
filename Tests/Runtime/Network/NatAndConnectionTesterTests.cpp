// NAT punch-through and the connection tester against a small facilitator
// and connection test server on 127.0.0.1: the plugin attached once, a
// punch-through between two managers ending connected, a target the
// facilitator does not know, a punch-through result naming another peer than
// the server asked for, pongs completing a pending NAT connection only from
// its targets, the tester's NAT types, connect-back and reply results and its
// time-out.

#include "Runtime/Network/ConnectionTester.h"
#include "Tests/Runtime/Network/NetworkGameFixture.h"
#include "Tests/Runtime/Network/TestNatServers.h"

#include <algorithm>
#include <cstring>

using namespace RakNet;

namespace
{
// Runs network managers against a loopback facilitator and a loopback connection test server,
// which extraWork updates after the managers in each frame. Tests create their managers with
// Machine(), which puts them on the static s_Seconds clock, so time-outs are reached by adding
// seconds while Pump and Settle wait in real milliseconds. Outcomes are read from the managers'
// state, their recorded script messages and the log. A test with servers of its own either
// replaces extraWork, which stops the updates of the fixture's two, or updates its servers inside
// the Pump condition.
class NatTest : public NetworkGameTest
{
public:
    void SetUp() override
    {
        NetworkGameTest::SetUp();
        // Static, so the seconds a previous test added have to be undone here.
        s_Seconds = 5000;
        extraWork = [this]
        {
            facilitator.Update();
            tester.Update();
        };
    }
    void TearDown() override
    {
        // Some tests put a lambda here that refers to their local servers. Those are gone once the
        // test body has returned, so it must be dropped before anything could run another frame.
        extraWork = nullptr;
        NetworkGameTest::TearDown();
    }
    // MakeServer() and MakeClient() would leave a manager on its default clock, out of reach of
    // s_Seconds. Tests that need a server call InitializeServer on a machine made here.
    NetworkMachine& Machine()
    {
        NetworkMachine& machine = MakeMachine();
        machine->SetSecondsClock([] { return s_Seconds; });
        return machine;
    }
    bool Logged(const std::string& text) const { return logs.Find(text) != nullptr; }
    int LogCount(const std::string& text) const
    {
        return static_cast<int>(std::count_if(logs.Entries().begin(), logs.Entries().end(),
                                              [&](const CapturedLogEntry& e)
                                              { return e.message.find(text) != std::string::npos; }));
    }

    static std::int64_t s_Seconds;
    TestFacilitator facilitator;
    TestConnectionServer tester;
};
std::int64_t NatTest::s_Seconds = 5000;

TEST_F(NatTest, UsingNatTwiceAttachesThePluginOnce)
{
    NetworkMachine& machine = Machine();
    machine->SetUseNat(true);
    machine->SetUseNat(true);
    EXPECT_EQ(machine->GetNatPunchthrough().GetPeer(), &machine->GetPeer());
    // One call undoes both earlier ones: the setting is a switch, not a count.
    machine->SetUseNat(false);
    EXPECT_EQ(machine->GetNatPunchthrough().GetPeer(), nullptr);
    EXPECT_FALSE(machine->GetUseNat());
}

TEST_F(NatTest, PunchThroughBetweenTwoManagersEndsConnected)
{
    NetworkMachine& server = Machine();
    ASSERT_TRUE(server->InitializeServer(4, 0));
    server->SetDebugLevel(kNetworkLogInformational);
    server->SetUseNat(true);
    server->SetFacilitatorAddress(facilitator.Address());
    // The facilitator can introduce only peers connected to it, so the server connects first and
    // the test waits for that before the client asks for it.
    ASSERT_TRUE(server->GetPeer().Connect("127.0.0.1", facilitator.Address().port, nullptr, 0));
    ASSERT_TRUE(Pump([&] { return server->GetPeer().IsConnected(facilitator.Address()); }));

    NetworkMachine& client = Machine();
    client->SetDebugLevel(kNetworkLogInformational);
    client->SetUseNat(true);
    client->SetFacilitatorAddress(facilitator.Address());
    // The client names the server by its identity alone and is never told its address.
    ASSERT_TRUE(client->ConnectThroughFacilitator(server->GetPeer().GetMyGUID(), ""));
    EXPECT_TRUE(Pump([&] { return client->IsClient() && server->GetPlayerCount() == 1; }));
    // Shows that the final connection leads to the server itself and not to the facilitator.
    EXPECT_EQ(client->GetServerAddress().port, server->GetOwnPort());
    EXPECT_TRUE(Logged("Successfully performed NAT punchthrough to"));
    EXPECT_TRUE(Logged("Successfully accepted NAT punchthrough connection from"));
}

TEST_F(NatTest, ATargetTheFacilitatorDoesNotKnowFailsTheConnection)
{
    NetworkMachine& client = Machine();
    client->SetUseNat(true);
    client->SetFacilitatorAddress(facilitator.Address());
    // An identity no peer here is expected to have. The log prints it as 16 hexadecimal digits
    // padded with zeros, hence 0000000000001234 below.
    ASSERT_TRUE(client->ConnectThroughFacilitator(RakNetGUID{0x1234}, ""));
    EXPECT_TRUE(Pump([&] { return client.Heard("OnFailedToConnect 69"); }));
    EXPECT_TRUE(Logged("NAT target 0000000000001234 not connected to NAT facilitator"));
}

// Answers every punch-through request with the address and identity of
// another peer.
class MisleadingFacilitator : public TestLoopbackServer
{
public:
    // Set by the test together with decoyGUID, both from the same real peer, so that the answer
    // names one that would accept a connection.
    SystemAddress decoy;
    RakNetGUID decoyGUID;

protected:
    void Handle(const Packet& packet) override
    {
        // The first byte of a packet is its message type; everything but a punch-through request
        // is dropped.
        if (packet.data[0] != ID_NAT_PUNCHTHROUGH_REQUEST)
            return;
        BitStream out;
        // The identity asked for in the request is never read, so the answer names the decoy
        // whatever the client wanted.
        WriteNatConnectTo(out, true, decoy, decoyGUID);
        Send(out, packet.systemAddress);
    }
};

TEST_F(NatTest, AResultNamingAnotherPeerThanTheServerAskedForIsIgnored)
{
    MisleadingFacilitator misleading;
    TestFacilitator decoy; // a plain peer that accepts connections
    misleading.decoy = decoy.Address();
    misleading.decoyGUID = decoy.Peer().GetMyGUID();
    // Replaces the fixture's hook, so only these two local servers are updated after the managers.
    extraWork = [&]
    {
        misleading.Update();
        decoy.Update();
    };
    NetworkMachine& client = Machine();
    client->SetUseNat(true);
    client->SetFacilitatorAddress(misleading.Address());
    // Asks for an identity different from the decoy's, which makes the result a mismatch.
    ASSERT_TRUE(client->ConnectThroughFacilitator(RakNetGUID{0x5e12}, "secret"));
    // Waits until the result has arrived and been refused. Without this, the negative checks below
    // would also pass if no answer had come at all.
    EXPECT_TRUE(Pump([&] { return Logged("which is not our server, was ignored"); }));
    // Gives a wrongly started connection time to show up at the decoy.
    Settle(200);
    EXPECT_FALSE(decoy.Peer().IsConnected(SystemAddress("127.0.0.1", client->GetOwnPort()), true, false));
    EXPECT_FALSE(Logged("Successfully performed NAT punchthrough to"));
    EXPECT_NE(client->GetServerAddress(), decoy.Address());
}

TEST_F(NatTest, PongsCompleteAPendingNatConnectionOnlyFromItsTargets)
{
    NetworkMachine& client = Machine();
    TestFacilitator third, target;
    // Only target is on the list; third is connected in the same way but is not named.
    client->SetPendingNatConnect({target.Address()}, "");
    // Both peers need a connection to the client before they can send it a pong. They aren't part
    // of extraWork, so the condition updates them.
    for (TestFacilitator* peer : {&third, &target})
    {
        ASSERT_TRUE(client->GetPeer().Connect("127.0.0.1", peer->Address().port, nullptr, 0));
        ASSERT_TRUE(Pump(
            [&]
            {
                peer->Update();
                return client->GetPeer().IsConnected(peer->Address());
            }));
    }
    // The whole packet is this one type byte.
    const char pong = static_cast<char>(ID_PONG);
    const SystemAddress own("127.0.0.1", client->GetOwnPort());
    // The unlisted peer goes first: once the target's pong has completed the connection, a pong
    // wrongly accepted from third could no longer be seen. The clock stands still, so a time-out
    // can't end the wait either.
    third.Peer().Send(&pong, 1, HIGH_PRIORITY, RELIABLE_ORDERED, 0, own, false);
    Settle(100);
    EXPECT_TRUE(client->IsPendingNatConnect());
    target.Peer().Send(&pong, 1, HIGH_PRIORITY, RELIABLE_ORDERED, 0, own, false);
    EXPECT_TRUE(Pump([&] { return !client->IsPendingNatConnect(); }));
}

TEST_F(NatTest, APendingNatConnectionTimesOutAfterFiveSeconds)
{
    NetworkMachine& client = Machine();
    client->SetPendingNatConnect({SystemAddress("127.0.0.1", 9)}, "");
    // At exactly five seconds the connection is still pending; it fails at six, so the limit has
    // to be exceeded and not just reached.
    s_Seconds += 5;
    Settle(30);
    EXPECT_TRUE(client->IsPendingNatConnect());
    s_Seconds += 1;
    EXPECT_TRUE(Pump([&] { return client.Heard("OnFailedToConnect -5"); }));
    EXPECT_FALSE(client->IsPendingNatConnect());
    EXPECT_TRUE(Logged("Unable to connect internally to NAT target(s), no response."));
}

TEST_F(NatTest, TheTestersNatTypes)
{
    struct Case
    {
        std::uint8_t natType;
        int status;
    };
    // Types 1 to 4 each have their own status. The values just outside, 0 and 5, give -2 and the
    // log text about an invalid type.
    const Case cases[] = {{1, 7}, {2, 8}, {3, 5}, {4, 6}, {0, -2}, {5, -2}};
    NetworkMachine& machine = Machine();
    machine->SetConnectionTesterAddress(tester.Address());
    for (const Case& c : cases)
    {
        // Two cases expect the same text, and the others expect its absence, so each needs an
        // empty log.
        logs.Clear();
        tester.natType = c.natType;
        machine->TestConnection(1);
        // The test mode returns to 0 when a test has ended, whatever its result, so one condition
        // serves valid and invalid types alike.
        EXPECT_TRUE(Pump([&] { return machine->GetConnectionTester()->GetTestMode() == 0; }))
            << int(c.natType);
        EXPECT_EQ(machine->GetConnectionTesterStatus(), c.status) << int(c.natType);
        EXPECT_EQ(Logged("Connection Tester returned invalid NAT type."), c.status == -2) << int(c.natType);
    }
}

TEST_F(NatTest, ConnectBackAndReplyResults)
{
    struct Case
    {
        bool reply;
        int status;
    };
    for (const Case c : {Case{false, 2}, Case{true, 3}})
    {
        // A new server per case, so that the second starts without the first one's status. The
        // earlier one stays among the machines until TearDown.
        NetworkMachine& server = Machine();
        ASSERT_TRUE(server->InitializeServer(4, 0));
        server->SetConnectionTesterAddress(tester.Address());
        // Chosen before the test starts: false makes the test server connect back, giving status
        // 2, and true makes it answer instead, giving 3.
        tester.answerInsteadOfConnecting = c.reply;
        server->TestConnection(2);
        EXPECT_TRUE(Pump([&] { return server->GetConnectionTesterStatus() == c.status; })) << c.reply;
    }
}

TEST_F(NatTest, ATestWithoutAnswerTimesOutOnce)
{
    NetworkMachine& machine = Machine();
    TestFacilitator silent; // accepts the connection, answers nothing
    machine->SetConnectionTesterAddress(silent.Address());
    // Replaces the fixture's hook, as only the silent peer is needed.
    extraWork = [&] { silent.Update(); };
    machine->TestConnection(1);
    Settle(100);
    // The clock hasn't moved during these 100 real milliseconds, so the test is still undecided.
    EXPECT_EQ(machine->GetConnectionTesterStatus(), -1);
    s_Seconds += 11;
    // A single frame is enough to notice the time-out, and the status is read before any further
    // frame runs.
    Frame();
    EXPECT_EQ(machine->GetConnectionTesterStatus(), -2);
    Settle(50);
    // The failure doesn't last: after more frames the status is undecided again, and the single
    // log entry shows that the time-out wasn't reported a second time.
    EXPECT_EQ(machine->GetConnectionTesterStatus(), -1);
    EXPECT_EQ(LogCount("Timeout during connection test"), 1);
}

} // namespace
