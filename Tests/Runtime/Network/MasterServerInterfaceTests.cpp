// The master-server interface against a small master server on 127.0.0.1:
// registration before and after the manager runs, row updates only when the
// row changed, the player counts of dedicated servers, periodic updates,
// host list replies (malformed rows and address cells), the server's
// messages, the query peer's idle shut-down, packets from peers that are not
// the master server, and the interface's place in the start-up class list.

#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/Network/MasterServerInterface.h"
#include "Tests/Runtime/Network/NetworkGameFixture.h"
#include "Tests/Runtime/Network/TestMasterServer.h"

#include <algorithm>
#include <cstring>
#include <optional>

using namespace RakNet;

namespace
{
// Runs a master-server interface and a small loopback master server in one process. The fixture
// hooks both into the frame loop through extraWork, so a test acts, pumps or settles frames, and
// then checks the requests the server received, the recorded script events and the captured log.
// Use() selects the manager being served before MakeInterface() creates the interface, and
// RegisteredServer() does both and waits for the registration to finish. The interface's clock is
// the static s_Seconds, which moves only when a test adds to it, while Pump and Settle wait in
// real milliseconds.
class MasterServerTest : public NetworkGameTest
{
public:
    void SetUp() override
    {
        NetworkGameTest::SetUp();
        // The clock is static and tests advance it, so without this reset a test would start at
        // the time the previous one left behind.
        s_Seconds = 1000;
        // Frame() calls this after the managers' own updates, so a frame runs managers, then
        // master server, then interface. Until MakeInterface() has run, masterServer is null and
        // neither of the two is updated.
        extraWork = [this]
        {
            if (masterServer)
            {
                master.Update();
                masterServer->NetworkUpdate();
            }
        };
    }
    void TearDown() override
    {
        // Cleared first, so that no later frame can reach the interface deleted below.
        extraWork = nullptr;
        // Released while the manager it was made from still exists; the base TearDown deletes the
        // managers.
        current.reset();
        // Tests that work on a manager alone never create an interface, so the pointer may still
        // be null here.
        if (masterServer != nullptr)
            DeleteObject(masterServer);
        masterServer = nullptr;
        NetworkGameTest::TearDown();
    }

    // The interface, pointed at the test's master server, with one address of its own.
    MasterServerInterface& MakeInterface()
    {
        // The fixture owns the object through a raw pointer. Call this once per test: a second
        // call overwrites the pointer, and TearDown deletes only the latest interface.
        masterServer = CreateObjectFromCode<MasterServerInterface>();
        masterServer->SetMasterServerAddress(master.Address());
        // The lambda captures nothing, which works because s_Seconds is static.
        masterServer->SetClock([] { return s_Seconds; });
        // The source fills slots and returns how many it filled. A fixed address keeps the row's
        // address cell the same on every machine the tests run on.
        masterServer->SetAddressSource(
            [](char(&slots)[kIPSlotCount][kIPSlotSize])
            {
                std::strcpy(slots[0], "192.168.1.20");
                return 1;
            });
        // The argument is appended to every message, unlike the per-machine recorder of
        // NetworkGameFixture.h, which adds it only for messages with an int parameter.
        masterServer->SetScriptMessageObserver(
            [this](const ::MessageIdentifier& message, int argument)
            { events.push_back(std::string(message.GetName()) + " " + std::to_string(argument)); });
        return *masterServer;
    }
    bool Logged(const std::string& text) const { return logs.Find(text) != nullptr; }
    // Counts log entries that contain the text; an entry containing it twice still counts once.
    int LogCount(const std::string& text) const
    {
        int count = 0;
        for (const CapturedLogEntry& entry : logs.Entries())
            count += entry.message.find(text) != std::string::npos;
        return count;
    }
    // Compares whole strings, so the argument has to be part of the text: "OnMasterServerEvent 3".
    int CountEvents(const std::string& event) const
    {
        return static_cast<int>(std::count(events.begin(), events.end(), event));
    }
    // A server registered with the master server (event 3 received).
    NetworkMachine& RegisteredServer(const std::string& comment = "ramps")
    {
        // The server has to be running before RegisterHost is called, otherwise the registration
        // is refused with event 2.
        NetworkMachine& server = Use(MakeServer(8));
        MakeInterface();
        masterServer->RegisterHost("quelt-test", "Maze night", comment);
        // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
        // returns a value. After a time-out the caller still goes on and reports its own failures.
        EXPECT_TRUE(Pump([&] { return CountEvents("OnMasterServerEvent 3") == 1; }));
        return server;
    }

    // The manager the interface serves (in the player, the one in the table).
    NetworkMachine& Use(NetworkMachine& machine)
    {
        // Ends the previous selection before the next one starts, so the two never overlap.
        current.reset();
        current.emplace(machine.manager);
        return machine;
    }

    // Seconds as the interface sees them; tests add to it to let intervals and idle times pass.
    static std::int64_t s_Seconds;
    // Engaged by Use() and held until TearDown or the next Use().
    std::optional<CurrentNetworkManager> current;
    TestMasterServer master;
    MasterServerInterface* masterServer = nullptr;
    // Script messages in the order they were sent, each as its name, a space and the argument.
    std::vector<std::string> events;
};
std::int64_t MasterServerTest::s_Seconds = 1000;

TEST_F(MasterServerTest, TheStartUpClassListEntersTheInterfaceForSlot16)
{
    // The fixture's classes are the start-up list (plus the two network classes tests enter).
    ManagerTable& table = GetManagerTable();
    // The table is reached by reference and InitializeClassIDs() writes into it. The copy is put
    // back as soon as the one slot has been read, so later tests find the table as it was.
    const ManagerTable saved = table;
    ManagerTable::InitializeClassIDs();
    const int expected = table.classIDs[kManagerMasterServerInterface];
    table = saved;
    EXPECT_EQ(expected, ClassID_MasterServerInterface);
    EXPECT_TRUE(Object::IsDerivedFromClassID(ClassID_MasterServerInterface, ClassID_GlobalGameManager));
}

TEST_F(MasterServerTest, RegistrationBeforeTheManagerRunsIsRefusedAndSendsNothing)
{
    // MakeMachine() creates a manager without starting a server, which is the state this test
    // needs.
    Use(MakeMachine());
    MakeInterface().RegisterHost("quelt-test", "Maze night", "");
    // A request could only show up after some frames, so they are run before the request list is
    // checked for being empty.
    Settle(100);
    // Comparing the whole vector also rules out any further event.
    EXPECT_EQ(events, std::vector<std::string>{"OnMasterServerEvent 2"});
    EXPECT_TRUE(Logged("It's not possible to register a host until it is running."));
    EXPECT_TRUE(master.Requests().empty());
    EXPECT_FALSE(masterServer->IsAwaitingRegistration());
}

TEST_F(MasterServerTest, RefusedRegistrations)
{
    struct Case
    {
        const char* type;
        const char* name;
        const char* event;
        const char* error;
    };
    const Case cases[] = {
        {"", "Maze night", "OnMasterServerEvent 0",
         "Empty game type given during host registration, aborting"},
        {"quelt-test", "", "OnMasterServerEvent 1",
         "Empty game name given during host registration, aborting"},
    };
    Use(MakeServer());
    MakeInterface();
    for (const Case& c : cases)
    {
        // Each case expects exactly one event, so those of the previous case must go. The log may
        // stay, since the two error texts differ.
        events.clear();
        masterServer->RegisterHost(c.type, c.name, "");
        // No frame runs between the call and this check: the refusal is reported from within
        // RegisterHost itself.
        EXPECT_EQ(events, std::vector<std::string>{c.event}) << c.event;
        EXPECT_TRUE(Logged(c.error)) << c.error;
    }
}

TEST_F(MasterServerTest, RegistrationConnectsSendsTheRowAndTakesTheIdentifier)
{
    NetworkMachine& server = RegisteredServer();
    // Fatal, because front() on an empty request list would be undefined.
    ASSERT_EQ(master.Count(ID_DATABASE_UPDATE_ROW), 1);
    const DatabaseRequest& request = master.Requests().front();
    EXPECT_EQ(request.table, "quelt-test");
    // A first registration has no row to name yet; the identifier arrives with the answer and is
    // checked at the end.
    EXPECT_FALSE(request.hasRowID);
    EXPECT_EQ(request.updateMode, 1);
    // Fatal, because the checks below index the cells up to 7.
    ASSERT_EQ(request.cells.size(), 8u);
    const char* names[] = {
        "NAT",  "Game name", "Connected players", "Player limit", "Password protected", "IP address",
        "Port", "Comment"};
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_EQ(request.cells[i].columnName, names[i]);
    EXPECT_EQ(request.cells[1].cell.bytes, "Maze night");
    // One address takes a slot of 16 bytes: 12 characters here, then four zero bytes. The explicit
    // length is needed because a string built from the literal alone would stop at the first zero.
    EXPECT_EQ(request.cells[5].cell.bytes, std::string("192.168.1.20\0\0\0\0", 16));
    EXPECT_EQ(request.cells[6].cell.number, server->GetOwnPort());
    EXPECT_EQ(masterServer->GetRowID(), 1000);
    EXPECT_TRUE(masterServer->IsRegistered());
    EXPECT_FALSE(masterServer->IsAwaitingRegistration());
}

TEST_F(MasterServerTest, HostUpdatesGoOutOnlyWhenTheRowChanged)
{
    NetworkMachine& server = RegisteredServer();
    // Nothing about the server has changed since the registration, so the count of row updates has
    // to stay at the one the registration sent.
    masterServer->SendHostUpdate();
    Settle(100);
    EXPECT_EQ(master.Count(ID_DATABASE_UPDATE_ROW), 1);

    MakeClient(server);
    masterServer->SendHostUpdate();
    ASSERT_TRUE(Pump([&] { return master.Count(ID_DATABASE_UPDATE_ROW) == 2; }));
    // The newest request is the update; the registration's own is still at the front of the list.
    const DatabaseRequest& update = master.Requests().back();
    EXPECT_TRUE(update.hasRowID);
    EXPECT_EQ(update.rowID, 1000u);
    // The server counts as a player itself, so one client makes two.
    EXPECT_EQ(update.cells[2].cell.number, 2.0);
    // Sending the identifier back makes the master server replace the row; without it a second row
    // would appear for the same game.
    EXPECT_EQ(master.Rows()["quelt-test"].size(), 1u);
}

TEST_F(MasterServerTest, PeriodicUpdatesFollowTheInterval)
{
    NetworkMachine& server = RegisteredServer();
    // Set before the client joins, so that the changed row is left waiting while the clock moves
    // 100 seconds.
    masterServer->SetUpdateInterval(0);
    MakeClient(server);
    s_Seconds += 100;
    Settle(150);
    EXPECT_EQ(master.Count(ID_DATABASE_UPDATE_ROW), 1) << "interval 0 sends no periodic update";

    masterServer->SetUpdateInterval(10);
    // 11 seconds pass the interval of 10, and the change held back so far goes out without a call
    // to SendHostUpdate().
    s_Seconds += 11;
    EXPECT_TRUE(Pump([&] { return master.Count(ID_DATABASE_UPDATE_ROW) == 2; }));
    // The row is current again: the next interval sends nothing.
    s_Seconds += 11;
    Settle(150);
    EXPECT_EQ(master.Count(ID_DATABASE_UPDATE_ROW), 2);
}

TEST_F(MasterServerTest, PlayerCountsOfDedicatedAndNonDedicatedServers)
{
    NetworkMachine& server = Use(MakeServer(8));
    for (int i = 0; i < 3; ++i)
        MakeClient(server);
    MakeInterface();
    struct Case
    {
        bool dedicated;
        double players;
        double limit;
    };
    // With three clients and a limit of 8, a dedicated server reports 3 of 8. A server that plays
    // itself adds one to both numbers, giving 4 of 9.
    for (const Case c : {Case{true, 3, 8}, Case{false, 4, 9}})
    {
        masterServer->SetDedicatedServer(c.dedicated);
        // Fills the cells directly, so the numbers can be read without registering or running
        // frames.
        masterServer->UpdateRowCells();
        EXPECT_EQ(masterServer->GetRowCells()[2].cell.number, c.players) << c.dedicated;
        EXPECT_EQ(masterServer->GetRowCells()[3].cell.number, c.limit) << c.dedicated;
    }
}

// A row of the reply with the host cells filled; tests break one cell.
DatabaseTable::Row HostRow(const std::string& name, double port, const std::string& addresses)
{
    DatabaseTable::Row row;
    row.rowID = 7;
    row.cells.resize(TestMasterServer::kColumns);
    // Cells 4 to 11 hold the eight host values in the order a registration sends them, shifted by
    // four: the name is cell 1 there and cell 5 here. Cells 0 to 3 stay unset.
    row.cells[4].SetNumber(1);
    row.cells[5].SetText(name);
    row.cells[6].SetNumber(2);
    row.cells[7].SetNumber(9);
    row.cells[8].SetNumber(0);
    // Takes a length because the address bytes contain zeros, at which a plain C string would end.
    row.cells[9].SetBytes(addresses.data(), static_cast<std::uint32_t>(addresses.size()));
    // Port 0 leaves the cell unset, which is how a test makes a row without a port.
    if (port != 0)
        row.cells[10].SetNumber(port);
    row.cells[11].SetText("hello");
    row.cells[12].SetText("00000000000000ab");
    return row;
}

TEST_F(MasterServerTest, HostListRepliesSkipMalformedRowsAndAddressCells)
{
    // Two slots of 16 bytes, each with 8 characters and 8 zeros, 32 bytes in all.
    const std::string two =
        std::string("10.0.0.1") + std::string(8, '\0') + "10.0.0.2" + std::string(8, '\0');
    // Three rows give two hosts. The row without a port is dropped whole, while 35 bytes, not a
    // multiple of 16, cost the last row only its addresses.
    master.Rows()["quelt-test"] = {HostRow("First", 25000, two), HostRow("No port", 0, two),
                                   HostRow("Odd cell", 25001, std::string(35, 'x'))};
    Use(MakeMachine());
    // The query peer is not connected yet, so the query is held back and IsAwaitingQuery() stays
    // true until it can be sent.
    MakeInterface().QueryHostList("quelt-test");
    EXPECT_TRUE(masterServer->IsAwaitingQuery());
    ASSERT_TRUE(Pump([&] { return masterServer->GetHostList().size() == 2; }));
    const std::vector<HostData>& hosts = masterServer->GetHostList();
    EXPECT_EQ(hosts[0].gameName, "First");
    EXPECT_EQ(hosts[0].gameType, "quelt-test");
    EXPECT_EQ(hosts[0].ipAddresses, (std::vector<std::string>{"10.0.0.1", "10.0.0.2"}));
    EXPECT_EQ(hosts[0].port, 25000);
    EXPECT_EQ(hosts[0].playerLimit, 9);
    EXPECT_EQ(hosts[0].comment, "hello");
    EXPECT_EQ(hosts[0].hostIdentifier, "00000000000000ab");
    EXPECT_EQ(hosts[1].gameName, "Odd cell");
    EXPECT_TRUE(hosts[1].ipAddresses.empty());
    EXPECT_EQ(CountEvents("OnMasterServerEvent 4"), 2);
    // Only the dropped row logs this text; the odd address cell has a message of its own, checked
    // next.
    EXPECT_EQ(LogCount("Received malformed data in the host list from the master server\n"), 1);
    EXPECT_TRUE(Logged("Malformed data inside IP information packet. Size was 35"));
    EXPECT_FALSE(masterServer->IsAwaitingQuery());

    // Connected now: a query goes out at once.
    const int queries = master.Count(ID_DATABASE_QUERY_REQUEST);
    // The connection made by the first query is still open, so this one never becomes a waiting
    // query.
    masterServer->QueryHostList("quelt-test");
    EXPECT_FALSE(masterServer->IsAwaitingQuery());
    EXPECT_TRUE(Pump([&] { return master.Count(ID_DATABASE_QUERY_REQUEST) == queries + 1; }));
}

TEST_F(MasterServerTest, ASecondQueryWhileConnectingKeepsTheFirstTypeButCountsAsActivity)
{
    master.Rows()["quelt-test"] = {HostRow("First", 25000, std::string("10.0.0.1") + std::string(8, '\0'))};
    Use(MakeMachine());
    MakeInterface().QueryHostList("quelt-test");
    s_Seconds += 15;
    // No frame has run since the first query, so the connection can't have been made and the first
    // game type is still waiting to be sent.
    masterServer->QueryHostList("other");
    EXPECT_EQ(masterServer->GetGameType(), "quelt-test");
    ASSERT_TRUE(Pump([&] { return masterServer->GetHostList().size() == 1; }));
    // 15 seconds after the second query the peer still runs; after 21 it is shut.
    s_Seconds += 15;
    // The first query was at 1000 and the second at 1015. At 1030 the peer still runs although the
    // first is 30 seconds old, so idle time isn't counted from it; at 1036, 21 seconds after the
    // second, the peer is shut.
    Settle(30);
    EXPECT_TRUE(masterServer->GetQueryPeer().IsActive());
    s_Seconds += 6;
    Settle(30);
    EXPECT_FALSE(masterServer->GetQueryPeer().IsActive());
}

// Disconnecting unregisters from the master server and shuts its query peer
// down also when the manager's own peer never ran.
TEST_F(MasterServerTest, DisconnectingAnIdleManagerStillShutsTheQueryPeer)
{
    NetworkMachine& machine = Use(MakeMachine());
    MakeInterface().QueryHostList("quelt-test");
    ASSERT_TRUE(masterServer->GetQueryPeer().IsActive());
    // Confirms the case under test: the query peer runs while the manager's own peer does not.
    ASSERT_FALSE(machine->GetPeer().IsActive());
    machine->Disconnect(0, false);
    EXPECT_FALSE(masterServer->GetQueryPeer().IsActive());
    EXPECT_EQ(masterServer->GetGameType(), "") << "the registration's fields are cleared";
}

TEST_F(MasterServerTest, MessagesFromTheMasterServer)
{
    struct Case
    {
        // The length written into the message, sent apart from the text so that the two can
        // disagree.
        std::int32_t length;
        std::string text;
        const char* logged; // nullptr: nothing
    };
    // A length of 3 cuts "hello" to "hel", and 400 is more than the message carries, so it is
    // reported as malformed. Zero and negative lengths log no message text.
    const Case cases[] = {
        {0, "", nullptr},
        {5, "hello", "Message from master server: hello"},
        {3, "hello", "Message from master server: hel"},
        {400, "short", "Received a malformed message from the master server"},
        {-4, "", nullptr},
    };
    NetworkMachine& server = RegisteredServer();
    for (const Case& c : cases)
    {
        // Every case looks for similar text, so an entry left from the one before could satisfy or
        // spoil the next check.
        logs.Clear();
        master.SendMessage(SystemAddress("127.0.0.1", server->GetOwnPort()), c.length, c.text);
        Settle(80);
        if (c.logged != nullptr)
            EXPECT_TRUE(Logged(c.logged)) << c.length;
        else
            EXPECT_EQ(LogCount("Message from master server"), 0) << c.length;
    }
}

TEST_F(MasterServerTest, IdentifiersAndRedirectsFromOtherPeersAreIgnored)
{
    NetworkMachine& server = RegisteredServer();
    TestMasterServer impostor;
    ASSERT_TRUE(impostor.Peer().Connect("127.0.0.1", server->GetOwnPort(), nullptr, 0));
    // The impostor isn't part of extraWork, so the condition updates it itself while waiting for
    // the connection.
    ASSERT_TRUE(Pump(
        [&]
        {
            impostor.Update();
            return server->GetPeer().IsConnected(impostor.Address());
        }));
    const SystemAddress own("127.0.0.1", server->GetOwnPort());
    const SystemAddress elsewhere("127.0.0.1", 9);
    // Both messages arrive over an established connection; what sets them apart from real ones is
    // only the sender's address.
    impostor.SendIdentifier(own, 55);
    impostor.SendRedirect(own, elsewhere, elsewhere);
    Settle(150);
    EXPECT_EQ(masterServer->GetRowID(), 1000);
    EXPECT_EQ(masterServer->GetMasterServerAddress(), master.Address());
    EXPECT_NE(server->GetFacilitatorAddress(false), elsewhere);
    EXPECT_TRUE(Logged("Redirect from"));

    // The master server's own redirect is followed.
    master.SendRedirect(own, elsewhere, elsewhere);
    EXPECT_TRUE(Pump([&] { return masterServer->GetMasterServerAddress() == elsewhere; }));
    EXPECT_EQ(server->GetFacilitatorAddress(false), elsewhere);
}

TEST_F(MasterServerTest, ARedirectWhileNotConnectedToTheFacilitatorOnlyRecordsAddresses)
{
    // No Use() or MakeInterface() here: the change of facilitator is made on the manager directly.
    NetworkMachine& server = MakeServer();
    const SystemAddress first("127.0.0.1", 50005), second("127.0.0.1", 50006);
    server->SetFacilitatorAddress(first);
    // Taken before the change, so the last check shows that no connection to the new address was
    // opened.
    const unsigned connections = server->GetPeer().NumberOfConnections();
    server->ChangeFacilitator(second);
    EXPECT_EQ(server->GetFacilitatorAddress(false), second);
    EXPECT_EQ(server->GetOldFacilitatorAddress(), first);
    EXPECT_EQ(server->GetPeer().NumberOfConnections(), connections);
}
} // namespace
