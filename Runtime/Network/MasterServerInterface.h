#pragma once
// The master-server interface (managers table slot 16, class 155): the client
// of a host-list service built on the kit's lightweight database. A server
// registers its game as one row of the table named after its game type and
// keeps the row current; any machine asks for the rows of a game type and
// gets them as HostData records. Registration and row updates go over the
// network manager's peer, queries over a peer of the interface's own, shut
// when idle for more than 20 seconds.
//
// Packets from the master server (78 to 80, 200 to 202) are acted on only when
// they come from m_MasterServerAddress; the reply table's counts and the 202
// text length are checked against the bytes received before anything is
// sized. The master server has no built-in host: SetMasterServerHost names
// one, or the address is set directly.

#include "External/NetworkKit/LightweightDatabase.h"
#include "External/NetworkKit/RakPeer.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Network/NetworkUtility.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class MessageIdentifier;
class NetworkManager;

constexpr std::uint16_t kDefaultMasterServerPort = 23466;

// One host of a host list reply.
struct HostData
{
    int nat = 0;
    std::string gameType;
    std::string gameName;
    int connectedPlayers = 0;
    int playerLimit = 0;
    std::vector<std::string> ipAddresses;
    int port = 0;
    bool passwordProtected = false;
    std::string comment;
    std::string hostIdentifier;
};

// "OnMasterServerEvent" arguments.
enum MasterServerEvent
{
    kRegistrationFailedGameType = 0,
    kRegistrationFailedGameName = 1,
    kRegistrationFailedNoServer = 2,
    kRegistrationSucceeded = 3,
    kHostListReceived = 4,
};

// Positions of a host list reply row: the eight host cells start at 4, the
// host's identifier is at 12.
constexpr int kHostRowFirstCell = 4;
constexpr int kHostRowIdentifier = 12;
constexpr int kHostRowCellCount = 8;

class MasterServerInterface : public GlobalGameManager
{
    REGISTER_DERIVED_CLASS(MasterServerInterface, GlobalGameManager)
    DECLARE_OBJECT_SERIALIZE(MasterServerInterface)
public:
    // Seconds since 1970 (tests give a fake one).
    using Clock = std::function<std::int64_t()>;
    // Fills the address slots and answers their number (GetIPs by default).
    using AddressSource = std::function<int(char (&)[kIPSlotCount][kIPSlotSize])>;
    using ScriptMessageObserver = std::function<void(const MessageIdentifier& message, int argument)>;

    MasterServerInterface(BaseAllocator* allocator, ObjectCreationMode mode);
    ~MasterServerInterface() override;

    void NetworkUpdate();
    void DisconnectOnQuit();

    void RegisterHost(const std::string& gameType, const std::string& gameName, const std::string& comment);
    void UnregisterHost();
    void SendHostUpdate();
    // Rebuilds the host row; false when nothing in it changed.
    bool UpdateRowCells();
    void ClearPendingFlags();
    void QueryHostList(const std::string& gameType);
    void RequeryHostList() { QueryHostList(m_GameType); }
    void HandlePacket(const RakNet::Packet& packet);
    void ShutdownQueryPeer();
    // The 201 redirect: the new addresses; false when the packet is short.
    static bool ReadRedirect(const RakNet::Packet& packet, RakNet::SystemAddress& masterServer,
                             RakNet::SystemAddress& facilitator);
    // Replaces the master server's address after a redirect seen by the network manager.
    void Redirect(const RakNet::SystemAddress& masterServer) { m_MasterServerAddress = masterServer; }

    // The address of the master server, resolving the host name when it is unset.
    const RakNet::SystemAddress& GetMasterServerAddress(bool resolve = false);
    void SetMasterServerAddress(const RakNet::SystemAddress& address) { m_MasterServerAddress = address; }
    void SetMasterServerHost(const std::string& host) { m_MasterServerHost = host; }
    int GetUpdateInterval() const { return m_UpdateInterval; }
    void SetUpdateInterval(int seconds) { m_UpdateInterval = seconds; }
    bool GetDedicatedServer() const { return m_DedicatedServer; }
    void SetDedicatedServer(bool dedicated) { m_DedicatedServer = dedicated; }

    const std::vector<HostData>& GetHostList() const { return m_HostList; }
    void ClearHostList() { m_HostList.clear(); }
    int GetRowID() const { return m_RowID; }
    bool IsRegistered() const { return m_Registered; }
    bool IsAwaitingRegistration() const { return m_AwaitingRegistration; }
    bool IsAwaitingQuery() const { return m_AwaitingQuery; }
    bool IsAwaitingUpdate() const { return m_AwaitingUpdate; }
    const std::string& GetGameType() const { return m_GameType; }
    const RakNet::DatabaseCellUpdate* GetRowCells() const { return m_RowCells; }
    RakNet::RakPeerInterface& GetQueryPeer() { return *m_QueryPeer; }

    void SetClock(Clock clock) { m_Clock = std::move(clock); }
    void SetAddressSource(AddressSource source) { m_AddressSource = std::move(source); }
    void SetScriptMessageObserver(ScriptMessageObserver observer)
    {
        m_ScriptMessageObserver = std::move(observer);
    }

    // To every active game object (and the observer).
    void SendScriptMessage(const MessageIdentifier& message, int argument);

private:
    std::int64_t Now() const;
    void ConnectQueryPeer();
    bool ConnectManagerPeer(NetworkManager& manager);
    void SendRow(NetworkManager& manager, bool withRowID);
    void ReadHostList(const RakNet::Packet& packet);

    RakNet::RakPeerInterface* m_QueryPeer = nullptr;
    RakNet::LightweightDatabaseClient m_QueryClient;
    RakNet::LightweightDatabaseClient m_RegistrationClient;
    RakNet::RakPeerInterface* m_RegistrationPeer = nullptr;
    bool m_AwaitingRegistration = false;
    bool m_AwaitingQuery = false;
    bool m_AwaitingUpdate = false;
    std::string m_GameType;
    std::string m_GameName;
    std::string m_Comment;
    std::vector<HostData> m_HostList;
    int m_RowID = -1;
    bool m_Registered = false;
    std::int64_t m_LastUpdateTime = 0;
    RakNet::SystemAddress m_MasterServerAddress;
    std::string m_MasterServerHost;
    std::vector<std::uint8_t> m_ProtocolVersion{2, 0, 0};
    int m_UpdateInterval = 10;
    RakNet::DatabaseCellUpdate m_RowCells[kHostRowCellCount];
    bool m_DedicatedServer = false;
    std::int64_t m_LastQueryTime = 0;
    Clock m_Clock;
    AddressSource m_AddressSource;
    ScriptMessageObserver m_ScriptMessageObserver;
};

// Enters the class (in the start-up class list).
void RegisterClass_MasterServerInterface();

// The interface in table slot 16, else the one made last that still lives;
// nullptr when there is none.
MasterServerInterface* GetMasterServerInterfacePtr();
