/*
 * Publishes the running game on a master server and fetches the hosts others have published, over
 * two separate peers. Registrations and updates travel on the network manager's peer, queries on
 * m_QueryPeer, which NetworkUpdate drains into HandlePacket. A request made before the connection
 * stands starts connecting and sets an awaiting flag; the acceptance packet clears that flag and
 * repeats the request. m_RowCells keeps the row last built, so an update goes out when something
 * changed, and m_RowID, -1 until the server assigns one, decides whether the update names an
 * existing row.
 */
#include "Runtime/Network/MasterServerInterface.h"

#include "External/NetworkKit/MessageIdentifiers.h"
#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkMessages.h"
#include "Runtime/Serialize/SerializeUtility.h"
#include "Runtime/Utilities/LogAssert.h"

#include <cstring>
#include <ctime>

using namespace RakNet;

namespace
{
constexpr unsigned kConnectAttempts = 12;
constexpr unsigned kConnectIntervalMS = 500;
constexpr int kQueryIdleSeconds = 20;
constexpr std::uint8_t kUpdateModeAddOrUpdate = 1;

// Fallback for GetMasterServerInterfacePtr when the manager table has no such object. The
// destructor clears it just when it still points to the object being destroyed, so a newer one
// stays reachable.
MasterServerInterface* gLatestInterface = nullptr;

// Positions within a host row. m_RowCells, the name and type tables below and the arrays in
// UpdateRowCells share this order, and received rows use it shifted by kHostRowFirstCell, so a
// change here has to be made in all of them.
enum HostCell
{
    kCellNat,
    kCellGameName,
    kCellConnectedPlayers,
    kCellPlayerLimit,
    kCellPasswordProtected,
    kCellIPAddress,
    kCellPort,
    kCellComment,
};

const char* const kColumnNames[kHostRowCellCount] = {
    "NAT",        "Game name", "Connected players", "Player limit", "Password protected",
    "IP address", "Port",      "Comment",
};
// The addresses are binary because they are a block of fixed-size slots padded with zero bytes,
// not one piece of text.
const std::uint8_t kColumnTypes[kHostRowCellCount] = {
    kDatabaseNumeric, kDatabaseString, kDatabaseNumeric, kDatabaseNumeric,
    kDatabaseNumeric, kDatabaseBinary, kDatabaseNumeric, kDatabaseString,
};

// An empty cell equals nothing, not even 0, so a cell that has not been filled yet counts as
// changed.
bool SameNumber(const DatabaseCell& cell, double value)
{
    return !cell.isEmpty && cell.number == value;
}

bool SameBytes(const DatabaseCell& cell, const std::string& bytes)
{
    return !cell.isEmpty && cell.bytes == bytes;
}

// Accepts string and binary columns alike. The type is the one stated in the received table, so a
// column of an unexpected type is noticed here.
bool HasText(const DatabaseTable& table, const DatabaseTable::Row& row, int position)
{
    return table.columns[position].type != kDatabaseNumeric && !row.cells[position].isEmpty &&
           !row.cells[position].bytes.empty();
}

// Gives 0 for an empty cell and for a column that is not numeric, which lets ReadHostList treat a
// port of 0 as missing.
double NumberAt(const DatabaseTable& table, const DatabaseTable::Row& row, int position)
{
    if (table.columns[position].type != kDatabaseNumeric || row.cells[position].isEmpty)
        return 0.0;
    return row.cells[position].number;
}

int TruncatedInt(double value)
{
    // Converting a double outside the range of int is undefined in C++, so such values become 0.
    // The negated form catches NaN as well, since it fails both comparisons. 7.9 gives 7, and
    // 3000000000 gives 0.
    if (!(value > -2147483648.0 && value < 2147483648.0))
        return 0;
    return static_cast<int>(value);
}
} // namespace

MasterServerInterface* GetMasterServerInterfacePtr()
{
    if (auto* inTable =
            dynamic_object_cast<MasterServerInterface>(GetManagerPtrFromTable(kManagerMasterServerInterface)))
        return inTable;
    return gLatestInterface;
}

MasterServerInterface::MasterServerInterface(BaseAllocator* allocator, ObjectCreationMode mode)
    : Super(allocator, mode), m_QueryPeer(RakNetworkFactory::GetRakPeerInterface())
{
    m_MasterServerAddress.binaryAddress = 0;
    m_MasterServerAddress.port = kDefaultMasterServerPort;
    // Creation counts as a query, so the idle time measured in NetworkUpdate starts here.
    m_LastQueryTime = Now();
    gLatestInterface = this;
    InstallNetworkManagerServices();
}

MasterServerInterface::~MasterServerInterface()
{
    // This peer belongs to the network manager and may already be gone, so IsLivePeer is asked
    // before the pointer is used.
    if (m_RegistrationPeer != nullptr && NetworkManager::IsLivePeer(m_RegistrationPeer))
        m_RegistrationPeer->DetachPlugin(&m_RegistrationClient);
    // The client is a member of this object and has to leave the peer before either of them is
    // destroyed.
    m_QueryPeer->DetachPlugin(&m_QueryClient);
    RakNetworkFactory::DestroyRakPeerInterface(m_QueryPeer);
    if (gLatestInterface == this)
        gLatestInterface = nullptr;
}

template <class TransferFunction> void MasterServerInterface::Transfer(TransferFunction& transfer)
{
    // Adds no fields to the base class's data: the address, the row and the flags are not
    // serialised.
    Super::Transfer(transfer);
}

std::int64_t MasterServerInterface::Now() const
{
    // Whole seconds, from the installed clock when there is one, else from the system. The
    // intervals below are compared in this unit.
    return m_Clock ? m_Clock() : static_cast<std::int64_t>(std::time(nullptr));
}

void MasterServerInterface::SendScriptMessage(const ::MessageIdentifier& message, int argument)
{
    // An installed observer hears of the event before the scripts do.
    if (m_ScriptMessageObserver)
        m_ScriptMessageObserver(message, argument);
    SendNetworkEvent(message, argument);
}

const SystemAddress& MasterServerInterface::GetMasterServerAddress(bool resolve)
{
    // Without resolve the stored address comes back as it is, even when it is still unset. Code
    // that goes on to connect therefore passes true first.
    if (resolve)
        ResolveUnsetAddress(m_MasterServerAddress, m_MasterServerHost,
                            "Cannot resolve master server address, you must be connected to the internet "
                            "before using it or set the address to something accessible to you.");
    return m_MasterServerAddress;
}

// Forgets what was waiting for, or registered with, the server used so far. m_AwaitingQuery is not
// touched.
void MasterServerInterface::ClearPendingFlags()
{
    m_AwaitingRegistration = false;
    m_AwaitingUpdate = false;
    m_Registered = false;
}

// Starts an attempt on the network manager's own peer and returns at once; true means it is under
// way. Twelve tries 500 ms apart take about 6 seconds, and the outcome comes later as a packet.
bool MasterServerInterface::ConnectManagerPeer(NetworkManager& manager)
{
    return manager.GetPeer().Connect(m_MasterServerAddress.ToString(false).c_str(),
                                     m_MasterServerAddress.port, nullptr, 0, 0, kConnectAttempts,
                                     kConnectIntervalMS, 0);
}

void MasterServerInterface::SendRow(NetworkManager& manager, bool withRowID)
{
    // The network manager may have a different peer than at the last send. The client then moves
    // over, leaving the old peer first if that one still exists; further sends on the same peer
    // skip this.
    if (m_RegistrationPeer != &manager.GetPeer())
    {
        if (m_RegistrationPeer != nullptr && NetworkManager::IsLivePeer(m_RegistrationPeer))
            m_RegistrationPeer->DetachPlugin(&m_RegistrationClient);
        m_RegistrationPeer = &manager.GetPeer();
        m_RegistrationPeer->AttachPlugin(&m_RegistrationClient);
    }
    // Without a row ID the number is a filler of 0, which keeps an m_RowID of -1 from being sent
    // as a huge unsigned value.
    m_RegistrationClient.UpdateRow(m_GameType, "", kUpdateModeAddOrUpdate, withRowID,
                                   withRowID ? static_cast<std::uint32_t>(m_RowID) : 0u, m_RowCells,
                                   kHostRowCellCount, m_MasterServerAddress, m_ProtocolVersion);
}

// Runs twice for a host that is not connected yet: the first call stores the values and starts
// connecting, and HandlePacket calls it again on acceptance to send the row. Refusals reach the
// scripts as events, since nothing is returned.
void MasterServerInterface::RegisterHost(const std::string& gameType, const std::string& gameName,
                                         const std::string& comment)
{
    // A registration still waiting for its connection is not replaced; the values of this second
    // call are dropped.
    if (m_AwaitingRegistration)
        return;
    if (gameType.empty())
    {
        NetworkLog(GetNetworkManagerPtr(), kNetworkLogErrors, nullptr,
                   "Empty game type given during host registration, aborting");
        SendScriptMessage(kOnMasterServerEvent, kRegistrationFailedGameType);
        return;
    }
    if (gameName.empty())
    {
        NetworkLog(GetNetworkManagerPtr(), kNetworkLogErrors, nullptr,
                   "Empty game name given during host registration, aborting");
        SendScriptMessage(kOnMasterServerEvent, kRegistrationFailedGameName);
        return;
    }
    // Kept in members because the repeated call after connecting reads them back, and
    // UpdateRowCells takes the name and comment from here.
    m_GameType = gameType;
    m_GameName = gameName;
    m_Comment = comment;
    NetworkManager* manager = GetNetworkManagerPtr();
    if (manager == nullptr || manager->GetOwnPort() == 0)
    {
        NetworkLog(GetNetworkManagerPtr(), kNetworkLogErrors, nullptr,
                   "It's not possible to register a host until it is running.");
        SendScriptMessage(kOnMasterServerEvent, kRegistrationFailedNoServer);
        return;
    }
    // Has to come before IsConnected, which looks the peer's connection up by this address.
    GetMasterServerAddress(true);
    if (manager->GetPeer().IsConnected(m_MasterServerAddress))
    {
        // The result is ignored on purpose: a registration is sent even when the row equals the
        // last one built. The call must precede SendRow and the log line, as both read m_RowCells.
        UpdateRowCells();
        SendRow(*manager, false);
        NetworkLog(
            GetNetworkManagerPtr(), kNetworkLogFull, nullptr,
            "Sent host registration to master server, registering a %sNAT assisted game as\n \"%s\", %d, %d, "
            "%s, "
            "\"%s\"",
            manager->GetUseNat() ? "" : "non-", m_GameName.c_str(),
            static_cast<int>(m_RowCells[kCellConnectedPlayers].cell.number),
            static_cast<int>(m_RowCells[kCellPlayerLimit].cell.number),
            manager->HasIncomingPassword() ? "password protected" : "not password protected",
            m_Comment.c_str());
        // Set on sending, without waiting for the server's identifier message, so NetworkUpdate
        // may begin its periodic updates.
        m_Registered = true;
        return;
    }
    if (!ConnectManagerPeer(*manager))
    {
        NetworkLog(GetNetworkManagerPtr(), kNetworkLogErrors, nullptr,
                   "Internal error while attempting to connect to master server\n");
        SendScriptMessage(kOnFailedToConnectToMasterServer, -5);
    }
    NetworkLog(GetNetworkManagerPtr(), kNetworkLogInformational, nullptr,
               "Attempting to connect to master server at %s:%d",
               m_MasterServerAddress.ToString(false).c_str(), m_MasterServerAddress.port);
    m_AwaitingRegistration = true;
}

// Builds the row as it would look now, compares it with m_RowCells and rewrites all the cells when
// one differs. False means there is nothing new to send, which includes having no network manager.
bool MasterServerInterface::UpdateRowCells()
{
    NetworkManager* manager = GetNetworkManagerPtr();
    if (manager == nullptr)
        return false;
    // Zeroed so the padding after an address is the same on every call; leftover stack bytes would
    // make SameBytes report a change that is none.
    char addresses[kIPSlotCount][kIPSlotSize] = {};
    const int count = m_AddressSource ? m_AddressSource(addresses) : GetIPs(addresses);
    if (count <= 0)
        NetworkLog(GetNetworkManagerPtr(), kNetworkLogErrors, nullptr,
                   "Could not retreive internal IP address. Host registration failed.");
    // Takes the filled slots whole, padding included: two addresses give 2 * kIPSlotSize bytes,
    // the layout ReadHostList takes apart again. A negative count is treated as 0.
    const std::string addressBytes(&addresses[0][0],
                                   static_cast<std::size_t>(std::max(count, 0)) * kIPSlotSize);
    // A host that also plays counts itself in both numbers: 3 connected players with a maximum of
    // 7 are published as 4 and 8. A dedicated server publishes 3 and 7.
    const int ownCount = m_DedicatedServer ? 0 : 1;

    const double numbers[kHostRowCellCount] = {
        manager->GetUseNat() ? 1.0 : 0.0,
        0.0,
        static_cast<double>(manager->GetPlayerCount() + ownCount),
        static_cast<double>(manager->GetMaxConnections() + ownCount),
        manager->HasIncomingPassword() ? 1.0 : 0.0,
        0.0,
        static_cast<double>(manager->GetOwnPort()),
        0.0,
    };
    // A position with a text here ignores its entry in numbers, so the 0.0 values at those places
    // are fillers.
    const std::string* texts[kHostRowCellCount] = {nullptr, &m_GameName,   nullptr, nullptr,
                                                   nullptr, &addressBytes, nullptr, &m_Comment};
    bool changed = false;
    // Stops at the first difference, as one is enough to rewrite and send the whole row.
    for (int i = 0; i < kHostRowCellCount && !changed; ++i)
        changed = texts[i] != nullptr ? !SameBytes(m_RowCells[i].cell, *texts[i])
                                      : !SameNumber(m_RowCells[i].cell, numbers[i]);
    if (!changed)
        return false;
    LogString("Updating host info\n");
    for (int i = 0; i < kHostRowCellCount; ++i)
    {
        m_RowCells[i].columnName = kColumnNames[i];
        m_RowCells[i].columnType = kColumnTypes[i];
        if (texts[i] != nullptr)
            m_RowCells[i].cell.SetText(*texts[i]);
        else
            m_RowCells[i].cell.SetNumber(numbers[i]);
    }
    return true;
}

void MasterServerInterface::SendHostUpdate()
{
    // The flag is set below when this method has to connect first. HandlePacket clears it on
    // acceptance before calling again, so the repeated call gets past this test.
    if (m_AwaitingUpdate)
    {
        NetworkLog(GetNetworkManagerPtr(), kNetworkLogInformational, nullptr,
                   "Still waiting for a master server reponse to another host update, ignoring this update.");
        return;
    }
    NetworkManager* manager = GetNetworkManagerPtr();
    if (manager == nullptr)
        return;
    RakPeerInterface& peer = manager->GetPeer();
    if (peer.IsActive() && peer.IsConnected(m_MasterServerAddress))
    {
        // An unchanged row costs no message.
        if (!UpdateRowCells())
            return;
        // No identifier has arrived yet, so the row is sent without one; later updates name the
        // row the server assigned.
        if (m_RowID == -1)
        {
            SendRow(*manager, false);
            NetworkLog(GetNetworkManagerPtr(), kNetworkLogInformational, nullptr,
                       "Sent new host update to master server");
        }
        else
        {
            SendRow(*manager, true);
            NetworkLog(GetNetworkManagerPtr(), kNetworkLogInformational, nullptr,
                       "Sent host update to master server with identifier %d", m_RowID);
        }
        m_Registered = true;
        return;
    }
    if (!ConnectManagerPeer(*manager))
    {
        NetworkLog(
            GetNetworkManagerPtr(), kNetworkLogErrors, nullptr,
            peer.IsActive()
                ? "Internal error while attempting to connect to master server\n"
                : "Internal error while attempting to connect to master server (interface inactive)\n");
        SendScriptMessage(kOnFailedToConnectToMasterServer, -5);
    }
    NetworkLog(GetNetworkManagerPtr(), kNetworkLogInformational, nullptr,
               "Attempting to connect to master server at %s:%d",
               m_MasterServerAddress.ToString(false).c_str(), m_MasterServerAddress.port);
    m_AwaitingUpdate = true;
}

// The row is withdrawn from the server if this machine is still a server and connected to it. The
// local state is cleared in either case.
void MasterServerInterface::UnregisterHost()
{
    NetworkManager* manager = GetNetworkManagerPtr();
    if (manager != nullptr && manager->IsServer() && manager->GetPeer().IsConnected(m_MasterServerAddress))
    {
        // Has to run before the members are cleared below, because it names the row by game type
        // and row ID.
        m_RegistrationClient.RemoveRow(m_GameType, "", static_cast<std::uint32_t>(m_RowID),
                                       m_MasterServerAddress);
        manager->GetPeer().DetachPlugin(&m_RegistrationClient);
        // Null makes the next SendRow attach the client again.
        m_RegistrationPeer = nullptr;
    }
    // Back to unassigned, so updates after a later registration carry no row ID until the server
    // sends a new one.
    m_RowID = -1;
    m_GameType.clear();
    m_GameName.clear();
    m_Comment.clear();
    m_Registered = false;
}

void MasterServerInterface::NetworkUpdate()
{
    if (m_QueryPeer == nullptr)
        return;
    const std::int64_t now = Now();
    // An interval of 0 turns the periodic updates off. The comparison is strict: with an interval
    // of 10, an update at second 100 is followed by the next at 111. A registration waiting for
    // its connection holds updates back.
    if (m_UpdateInterval > 0 && m_Registered && now - m_LastUpdateTime > m_UpdateInterval &&
        m_GameName.size() > 1 && !m_AwaitingRegistration)
    {
        SendHostUpdate();
        // Moves on even when the row was unchanged, so the cells are compared once per interval
        // and not on every call.
        m_LastUpdateTime = now;
    }
    if (!m_QueryPeer->IsActive())
        return;
    // Closes a query connection that has not been used for more than 20 seconds. The next
    // QueryHostList starts the peer again through ConnectQueryPeer.
    if (!m_Registered && !m_AwaitingRegistration && now - m_LastQueryTime > kQueryIdleSeconds)
        m_QueryPeer->Shutdown(50);
    while (Packet* packet = m_QueryPeer->Receive())
    {
        HandlePacket(*packet);
        m_QueryPeer->DeallocatePacket(packet);
    }
}

void MasterServerInterface::DisconnectOnQuit()
{
    InputManager* input = GetInputManagerPtr();
    // Does nothing until the input manager reports that a quit was requested; then the query peer
    // is closed and the host list, address, registration data and settings go back to their
    // starting values.
    if (input == nullptr || !input->GetShouldQuit())
        return;
    m_QueryPeer->Shutdown(100);
    m_HostList.clear();
    m_MasterServerAddress.binaryAddress = 0;
    m_MasterServerAddress.port = kDefaultMasterServerPort;
    m_GameType.clear();
    m_GameName.clear();
    m_Comment.clear();
    m_RowID = -1;
    m_AwaitingRegistration = m_AwaitingQuery = m_AwaitingUpdate = false;
    m_Registered = false;
    m_UpdateInterval = 10;
    m_DedicatedServer = false;
}

void MasterServerInterface::ConnectQueryPeer()
{
    GetMasterServerAddress(true);
    if (!m_QueryPeer->IsActive())
    {
        SocketDescriptor descriptor;
        if (!m_QueryPeer->Startup(1, 30, &descriptor, 1))
            SendScriptMessage(kOnFailedToConnectToMasterServer, -2);
    }
    // Attaches the client the first time and again after ShutdownQueryPeer has detached it;
    // otherwise it is still in place.
    if (m_QueryClient.GetPeer() != m_QueryPeer)
        m_QueryPeer->AttachPlugin(&m_QueryClient);
    if (m_QueryPeer->Connect(m_MasterServerAddress.ToString(false).c_str(), m_MasterServerAddress.port,
                             nullptr, 0, 0, kConnectAttempts, kConnectIntervalMS, 0))
        return;
    // The peer was started with room for one connection, so a refusal while one exists is just
    // logged. Without any connection the scripts are told with -3.
    if (m_QueryPeer->NumberOfConnections() >= 1)
        NetworkLog(GetNetworkManagerPtr(), kNetworkLogErrors, nullptr,
                   "Internal error while connecting to master server. Too many connected peers.");
    else
    {
        NetworkLog(GetNetworkManagerPtr(), kNetworkLogErrors, nullptr,
                   "Internal error while attempting to connect to master server.");
        SendScriptMessage(kOnFailedToConnectToMasterServer, -3);
    }
}

void MasterServerInterface::QueryHostList(const std::string& gameType)
{
    // Taken before the early returns, so even a query that is dropped puts off the idle shutdown
    // in NetworkUpdate.
    m_LastQueryTime = Now();
    if (m_AwaitingQuery)
        return;
    if (gameType.empty())
    {
        NetworkLog(GetNetworkManagerPtr(), kNetworkLogErrors, nullptr,
                   "Empty game type given in QueryHostList(), aborting query.");
        return;
    }
    // Kept because the query is repeated from this member after connecting, and ReadHostList
    // stamps it on the hosts it reads.
    m_GameType = gameType;
    GetMasterServerAddress(true);
    if (m_QueryPeer->IsActive() && m_QueryPeer->IsConnected(m_MasterServerAddress))
    {
        m_QueryClient.QueryTable(m_GameType, "", m_MasterServerAddress, m_ProtocolVersion);
        return;
    }
    ConnectQueryPeer();
    // Makes HandlePacket repeat the query once the server accepts, and makes further queries
    // return early until then.
    m_AwaitingQuery = true;
}

// Used on a redirect. Detaching the client is what lets ConnectQueryPeer attach it anew for the
// next server.
void MasterServerInterface::ShutdownQueryPeer()
{
    m_QueryPeer->Shutdown(200);
    m_QueryPeer->DetachPlugin(&m_QueryClient);
}

bool MasterServerInterface::ReadRedirect(const Packet& packet, SystemAddress& masterServer,
                                         SystemAddress& facilitator)
{
    BitStream stream(packet.data, packet.length);
    // Skips the identifier byte, then reads the two addresses in the order they were sent. The
    // chain stops at the first failed read, so on false the outputs may be unset or half filled
    // and must not be used.
    return stream.IgnoreBits(8) && masterServer.Read(stream) && facilitator.Read(stream);
}

void MasterServerInterface::ReadHostList(const Packet& packet)
{
    NetworkLog(GetNetworkManagerPtr(), kNetworkLogInformational, nullptr,
               "Incoming host list query response from master server.");
    BitStream stream(packet.data, packet.length);
    stream.IgnoreBits(8);
    DatabaseTable table;
    // Emptied before the table is parsed, so a malformed reply leaves an empty list and not the
    // previous one.
    m_HostList.clear();
    if (!table.Deserialize(stream))
    {
        NetworkLog(GetNetworkManagerPtr(), kNetworkLogErrors, nullptr,
                   "Received malformed host list table from the master server");
        return;
    }
    for (const DatabaseTable::Row& row : table.rows)
    {
        // The column count is tested first, before any column or cell is read by position. A row
        // needs a name, addresses, a port and an identifier; NAT, player counts, the password flag
        // and the comment may be missing and then read as 0, false or empty.
        const bool complete = table.columns.size() > static_cast<std::size_t>(kHostRowIdentifier) &&
                              HasText(table, row, kHostRowFirstCell + kCellGameName) &&
                              table.columns[kHostRowFirstCell + kCellIPAddress].type != kDatabaseNumeric &&
                              !row.cells[kHostRowFirstCell + kCellIPAddress].bytes.empty() &&
                              NumberAt(table, row, kHostRowFirstCell + kCellPort) != 0.0 &&
                              HasText(table, row, kHostRowIdentifier);
        if (!complete)
        {
            NetworkLog(GetNetworkManagerPtr(), kNetworkLogErrors, nullptr,
                       "Received malformed data in the host list from the master server\n");
            continue;
        }
        auto cell = [&](int c) -> const DatabaseCell& { return row.cells[kHostRowFirstCell + c]; };
        HostData host;
        host.nat = TruncatedInt(NumberAt(table, row, kHostRowFirstCell + kCellNat));
        // Taken from the last query, not from the row.
        host.gameType = m_GameType;
        host.gameName = cell(kCellGameName).bytes;
        host.connectedPlayers = TruncatedInt(NumberAt(table, row, kHostRowFirstCell + kCellConnectedPlayers));
        host.playerLimit = TruncatedInt(NumberAt(table, row, kHostRowFirstCell + kCellPlayerLimit));
        const std::string& addresses = cell(kCellIPAddress).bytes;
        // A length that is not a whole number of slots is logged and the host is kept without
        // addresses. Otherwise one entry is read per slot up to the first empty one, and strnlen
        // stops at the slot's end when an address fills it without a terminating zero.
        if (addresses.size() % kIPSlotSize != 0)
            NetworkLog(GetNetworkManagerPtr(), kNetworkLogErrors, nullptr,
                       "Malformed data inside IP information packet. Size was %d",
                       static_cast<int>(addresses.size()));
        else
            for (std::size_t at = 0; at < addresses.size() && addresses[at] != '\0'; at += kIPSlotSize)
                host.ipAddresses.emplace_back(addresses.c_str() + at,
                                              strnlen(addresses.c_str() + at, kIPSlotSize));
        host.port = TruncatedInt(NumberAt(table, row, kHostRowFirstCell + kCellPort));
        host.passwordProtected = NumberAt(table, row, kHostRowFirstCell + kCellPasswordProtected) != 0.0;
        if (HasText(table, row, kHostRowFirstCell + kCellComment))
            host.comment = cell(kCellComment).bytes;
        host.hostIdentifier = row.cells[kHostRowIdentifier].bytes;
        m_HostList.push_back(std::move(host));
        // Sent once per accepted row, after the host is in m_HostList, so a receiver that reads
        // the list finds it there.
        SendScriptMessage(kOnMasterServerEvent, kHostListReceived);
    }
}

void MasterServerInterface::HandlePacket(const Packet& packet)
{
    const std::string sender = packet.systemAddress.ToString();
    const int identifier = packet.length > 0 ? packet.data[0] : kNoIdentifier;
    // After a redirect has changed the address, this also drops packets that still arrive from the
    // previous server.
    if (packet.systemAddress != m_MasterServerAddress)
    {
        NetworkLog(GetNetworkManagerPtr(), kNetworkLogErrors, nullptr,
                   "Master server message %d from %s, which is not the master server, was ignored.",
                   identifier, sender.c_str());
        return;
    }
    switch (identifier)
    {
    case ID_CONNECTION_REQUEST_ACCEPTED:
        NetworkLog(GetNetworkManagerPtr(), kNetworkLogInformational, nullptr,
                   "Connected to master server at %s", sender.c_str());
        // Here and in the two blocks below the flag is cleared before the request is repeated,
        // because the request returns at once while its flag is set.
        if (m_AwaitingRegistration)
        {
            m_AwaitingRegistration = false;
            // RegisterHost takes references and assigns to these same members, so it is given
            // copies.
            const std::string type = m_GameType, name = m_GameName, comment = m_Comment;
            RegisterHost(type, name, comment);
            m_LastUpdateTime = Now();
        }
        if (m_AwaitingQuery)
        {
            m_AwaitingQuery = false;
            QueryHostList(m_GameType);
        }
        if (m_AwaitingUpdate)
        {
            m_AwaitingUpdate = false;
            SendHostUpdate();
        }
        return;
    case ID_CONNECTION_ATTEMPT_FAILED:
        NetworkLog(GetNetworkManagerPtr(), kNetworkLogErrors, nullptr,
                   "Failed to connect to master server at %s", sender.c_str());
        SendScriptMessage(kOnFailedToConnectToMasterServer, ID_CONNECTION_ATTEMPT_FAILED);
        // Lets the next QueryHostList connect again; with the flag still set it would return
        // early.
        m_AwaitingQuery = false;
        return;
    case ID_DISCONNECTION_NOTIFICATION:
        NetworkLog(GetNetworkManagerPtr(), kNetworkLogInformational, nullptr,
                   "Disconnected from master server");
        SendScriptMessage(kOnDisconnectedFromMasterServer, ID_DISCONNECTION_NOTIFICATION);
        m_AwaitingQuery = false;
        return;
    case ID_CONNECTION_LOST:
        NetworkLog(GetNetworkManagerPtr(), kNetworkLogErrors, nullptr, "Connection with master server lost");
        SendScriptMessage(kOnDisconnectedFromMasterServer, ID_CONNECTION_LOST);
        m_AwaitingQuery = false;
        return;
    case ID_CONNECTION_BANNED:
        NetworkLog(GetNetworkManagerPtr(), kNetworkLogErrors, nullptr,
                   "Temporarily banned from the master server");
        SendScriptMessage(kOnFailedToConnectToMasterServer, ID_CONNECTION_BANNED);
        return;
    case ID_DATABASE_QUERY_REPLY:
        ReadHostList(packet);
        return;
    case ID_DATABASE_UNKNOWN_TABLE:
        NetworkLog(GetNetworkManagerPtr(), kNetworkLogErrors, nullptr, "Unkown game type");
        return;
    case ID_DATABASE_INCORRECT_PASSWORD:
        NetworkLog(GetNetworkManagerPtr(), kNetworkLogErrors, nullptr, "Incorrect master server password");
        return;
    case ID_MASTER_IDENTIFIER:
    {
        BitStream stream(packet.data, packet.length);
        std::uint32_t rowID = 0;
        if (!stream.IgnoreBits(8) || !stream.Read(rowID))
        {
            NetworkLog(GetNetworkManagerPtr(), kNetworkLogErrors, nullptr,
                       "Received a short identifier message from the master server");
            return;
        }
        NetworkLog(GetNetworkManagerPtr(), kNetworkLogInformational, nullptr,
                   "Received identifier %u from master server", rowID);
        SendScriptMessage(kOnMasterServerEvent, kRegistrationSucceeded);
        // From here on SendHostUpdate names this row. A message too short to hold the number has
        // returned above and leaves the old ID in place.
        m_RowID = static_cast<int>(rowID);
        return;
    }
    case ID_MASTER_REDIRECT:
    {
        SystemAddress masterServer, facilitator;
        if (!ReadRedirect(packet, masterServer, facilitator))
        {
            NetworkLog(GetNetworkManagerPtr(), kNetworkLogErrors, nullptr,
                       "Received a short redirect message from the master server");
            return;
        }
        if (NetworkManager* manager = GetNetworkManagerPtr())
            manager->ChangeFacilitator(facilitator);
        // The new address has to be in place before the query below, which connects to whatever is
        // stored here.
        m_MasterServerAddress = masterServer;
        ClearPendingFlags();
        NetworkLog(GetNetworkManagerPtr(), kNetworkLogInformational, nullptr,
                   "Redirecting master server host list queries to %s", masterServer.ToString().c_str());
        NetworkLog(GetNetworkManagerPtr(), kNetworkLogInformational, nullptr,
                   "Changing facilitator location to %s", facilitator.ToString().c_str());
        // Drops the connection to the old server first, since the query peer has room for just
        // one. The query then finds the peer inactive and connects to the new address.
        ShutdownQueryPeer();
        QueryHostList(m_GameType);
        return;
    }
    case ID_MASTER_MESSAGE:
    {
        BitStream stream(packet.data, packet.length);
        std::int32_t length = 0;
        // The length counts bytes and the stream counts bits: a length of 10 needs 80 unread bits.
        // The product is formed in 64 bits because a length of 300000000 times 8 would overflow
        // 32. A negative length passes this test and is stopped by the one below.
        if (!stream.IgnoreBits(8) || !stream.Read(length) ||
            static_cast<std::int64_t>(length) * 8 > static_cast<std::int64_t>(stream.GetNumberOfUnreadBits()))
        {
            NetworkLog(GetNetworkManagerPtr(), kNetworkLogErrors, nullptr,
                       "Received a malformed message from the master server");
            return;
        }
        // The text begins at byte 5, after one identifier byte and four length bytes. It has no
        // guaranteed terminating zero, so the precision limits how much is printed.
        if (length > 0)
            LogString(Format("Message from master server: %.*s", static_cast<int>(length),
                             reinterpret_cast<const char*>(packet.data) + 5));
        return;
    }
    default:
        NetworkLog(GetNetworkManagerPtr(), kNetworkLogErrors, nullptr,
                   "Unknown message from master server (%s) %d", sender.c_str(), identifier);
        return;
    }
}

IMPLEMENT_CLASS(MasterServerInterface)
IMPLEMENT_OBJECT_SERIALIZE(MasterServerInterface)
