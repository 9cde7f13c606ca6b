#pragma once
// The network manager (managers table slot 15, class 149, outside the
// start-up class list): one network game over the kit's peer. It knows this
// machine's role (server or client), the connected players, the calls kept
// for players who join later, the network views, and the view-ID batches.
//
// Once a frame NetworkUpdate takes every waiting packet from the peer and
// dispatches it by identifier (connection set-up, client initialisation,
// disconnections, proxy messages, state messages, calls), then, at the send
// rate, asks the synchronised views to send their state.
//
//   server:  manager.InitializeServer(connections, port);   // this machine is player 0
//   client:  manager.Connect("127.0.0.1", port, password);  // 14 -> 131 -> 129
//   each frame: manager.NetworkUpdate();
//
// What peers send is checked before it changes anything: a state update is
// taken only from the view's owner (on a server) or from the server (on a
// client), an instantiate only with view IDs the sender was given, a destroy
// only from the view's owner or the server, a remove-calls request only for
// the sender's own calls; init batches and buffered calls are capped by
// settings; proxy messages are taken only from the proxy this server
// initialised with. Refusals are logged.

#include "External/NetworkKit/BitStream.h"
#include "External/NetworkKit/NatPunchthrough.h"
#include "External/NetworkKit/RakPeer.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Network/NetworkUtility.h"
#include "Runtime/Network/NetworkViewID.h"
#include "Runtime/Network/ViewIDBatchAllocator.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/LinkedList.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class ConnectionTester;
class MasterServerInterface;
class MessageIdentifier;
class NetworkView;
class Transform;
namespace Quelt
{
class GameObject;
}

constexpr int ClassID_NetworkManager = 149;

// The ID of an asset in the project: four 32-bit words, ordered word by word.
struct AssetGUID
{
    DECLARE_SERIALIZE_NO_PPTR(GUID)
    std::uint32_t data[4] = {};
    bool operator==(const AssetGUID& other) const = default;
    bool operator<(const AssetGUID& other) const;
};

enum NetworkPeerType
{
    kNetworkDisconnected = 0,
    kNetworkServer = 1,
    kNetworkClient = 2,
};

// Call modes: the low two bits choose the receivers, bit 4 buffers the call.
enum RPCMode : std::uint32_t
{
    kRPCServer = 0,
    kRPCOthers = 1,
    kRPCAll = 2,
    kRPCReceiverMask = 3,
    kRPCBuffered = 4,
};

enum NetworkDebugLevel
{
    kNetworkLogErrors = 0,
    kNetworkLogInformational = 1,
    kNetworkLogFull = 2,
};

// One connected player (on a client: the server).
struct PlayerTable
{
    int playerIndex = -1;
    int initIndex = -1;
    RakNet::SystemAddress playerAddress;
    std::uint32_t inGroups = ~0u;
    std::uint32_t outGroups = ~0u;
    bool isDisconnected = false;
    bool relayed = false;
    std::string guid;
};

// One buffered call, replayed to players who join later.
struct RPCMsg
{
    std::string name;
    NetworkViewID viewID;
    int sender = -1;
    int group = 0;
    std::unique_ptr<RakNet::BitStream> parameters;
};

// Group n is enabled by bit n; groups of 32 and above never are.
inline bool IsGroupEnabled(std::uint32_t mask, int group)
{
    return group >= 0 && group < 32 && (mask & (1u << group)) != 0;
}

class NetworkManager : public GlobalGameManager
{
    REGISTER_DERIVED_CLASS(NetworkManager, GlobalGameManager)
    DECLARE_OBJECT_SERIALIZE(NetworkManager)
public:
    using AssetToPrefab = std::map<AssetGUID, PPtr<Quelt::GameObject>>;
    // Tests watch the messages the manager sends to scripts.
    using ScriptMessageObserver = std::function<void(const MessageIdentifier& message, int argument)>;

    // Limits on what peers may make a server hold.
    static constexpr int kDefaultMaxBatchesPerPlayer = 64;
    static constexpr int kDefaultMaxBufferedRPCs = 4096;
    static constexpr int kDefaultMaxBufferedRPCsPerPlayer = 1024;

    NetworkManager(BaseAllocator* allocator, ObjectCreationMode mode);
    ~NetworkManager() override;

    // Rebuilds the prefab-to-asset map.
    void Awaken(AwakenMode mode) override;
    bool SkipReferenceTracking() const override { return true; }

    // The per-frame hook and the quit hook.
    void NetworkUpdate();
    void DisconnectOnQuit();

    // Starts the peer as a server for connections players on port (0: the
    // system picks); this machine becomes player 0. False when the peer does
    // not start.
    bool InitializeServer(int connections, std::uint16_t port);
    // 0 when the request went out, -2 when the proxy was not reached, -3 when
    // the direct request was not started.
    int Connect(const std::string& host, std::uint16_t port, const std::string& password);
    // Ends the network game: notifies the scripts, shuts the peer down
    // (waiting up to blockMS for the notifications), empties the players and
    // the buffered calls and resets every view. The master server's host
    // registration and query peer end too, whether or not this peer ran.
    void Disconnect(int blockMS, bool resetPassword = true);

    // Every synchronised view of an enabled group sends its state once (the
    // packet loop runs it at the send rate).
    void SendStatePass();

    // Server side of 131 (proxied: the client's address behind the proxy).
    void MsgRequestClientInit(const RakNet::SystemAddress& proxiedClient);
    // Client side of 129.
    void MsgClientInit();
    // 127 and 128; m_BitStream stands at the message's first byte.
    void MsgStateUpdate(const RakNet::SystemAddress& sender);
    // Server side of 130.
    void MsgRemoveRPCs();
    int GetValidInitIndex();
    void RemovePlayer(const RakNet::SystemAddress& address);
    void ClientConnectionLost(int identifier);

    // Calls.
    void RelayRPC(const char* name, std::uint32_t mode, const NetworkViewID& viewID, int group,
                  const std::uint64_t* timestamp, const RakNet::SystemAddress& sender,
                  RakNet::BitStream& parameters);
    void RelayRPCToClients(const char* name, RakNet::BitStream& parameters,
                           const RakNet::SystemAddress& sender, const std::uint64_t* timestamp, int group);
    void AddRPCToBuffer(const char* name, int sender, const NetworkViewID& viewID, int group,
                        RakNet::BitStream& parameters);
    void RemoveRPCs(int player, const NetworkViewID& viewID, std::uint32_t groupMask);
    void SendBufferedRPCs(const PlayerTable& player);
    // Instantiates the prefab the parameters name; false when it was refused.
    bool NetworkInstantiateImpl(RakNet::BitStream& parameters, const RakNet::SystemAddress& sender,
                                std::uint64_t timestamp);
    void AssignViewIDs(Transform& transform, const std::vector<NetworkViewID>& viewIDs, int& remaining,
                       bool assign);
    void SendOnNetworkInstantiate(Transform& transform, std::uint64_t timestamp,
                                  const RakNet::SystemAddress& sender);

    // Lookups.
    RakNet::SystemAddress GetOwnAddress() const;
    std::uint16_t GetOwnPort() const;
    RakNet::SystemAddress GetPlayerAddress(int player) const;
    int GetPlayerIDForAddress(const RakNet::SystemAddress& address) const;
    PlayerTable* GetPlayerRecord(int player);
    PlayerTable* GetPlayerRecord(const RakNet::SystemAddress& address);
    bool MayReceiveGroupFrom(const RakNet::SystemAddress& address, int group) const;
    bool MaySendGroupTo(const RakNet::SystemAddress& address, int group) const;
    bool WasViewIdAllocatedByMe(const NetworkViewID& viewID) const;
    NetworkView* ViewIDToNetworkView(const NetworkViewID& viewID);
    NetworkViewID GetUnusedSceneViewID();
    NetworkViewID ValidateSceneViewID(NetworkView& view, const NetworkViewID& viewID);
    std::uint64_t GetTimestamp() const { return m_Peer->Now(); }

    // Accessors.
    RakNet::RakPeerInterface& GetPeer() { return *m_Peer; }
    int GetDebugLevel() const { return m_DebugLevel; }
    void SetDebugLevel(int level) { m_DebugLevel = level; }
    float GetSendRate() const { return m_Sendrate; }
    void SetSendRate(float rate) { m_Sendrate = rate; }
    int GetPeerType() const { return m_PeerType; }
    bool IsServer() const { return m_PeerType == kNetworkServer; }
    bool IsClient() const { return m_PeerType == kNetworkClient; }
    bool IsConnected() const { return m_PeerType == kNetworkServer || m_PeerType == kNetworkClient; }
    int GetPlayerID() const { return m_PlayerID; }
    int GetHighestPlayerID() const { return m_HighestPlayerID; }
    int GetPlayerCount() const { return static_cast<int>(m_Players.size()); }
    const std::vector<PlayerTable>& GetPlayers() const { return m_Players; }
    bool GetMessageQueueRunning() const { return m_MessageQueueRunning; }
    void SetMessageQueueRunning(bool running) { m_MessageQueueRunning = running; }
    bool GetUseNat() const { return m_UseNat; }
    int GetMaxConnections() const { return m_MaxConnections; }
    bool HasIncomingPassword() const;
    void SetIncomingPassword(const std::string& password);
    int GetMinimumAllocatableViewIDs() const { return m_MinimumAllocatableViewIDs; }
    void SetMinimumAllocatableViewIDs(int count) { m_MinimumAllocatableViewIDs = count; }
    std::uint32_t GetSendGroupMask() const { return m_SendGroupMask; }
    void SetSendGroupMask(std::uint32_t mask) { m_SendGroupMask = mask; }
    const RakNet::SystemAddress& GetServerAddress() const { return m_ServerAddress; }
    const std::vector<bool>& GetUsedInitIndices() const { return m_UsedInitIndices; }
    ViewIDBatchAllocator& GetViewIDAllocator() { return m_ViewIDAllocator; }
    const std::list<RPCMsg>& GetRPCBuffer() const { return m_RPCBuffer; }
    int GetLevelPrefix() const { return m_LevelPrefix; }
    void SetLevelPrefix(int prefix) { m_LevelPrefix = prefix; }
    AssetToPrefab& GetAssetToPrefab() { return m_AssetToPrefab; }
    const std::map<int, AssetGUID>& GetPrefabToAsset() const { return m_PrefabToAsset; }

    // The proxy: connections go through it when in use.
    void SetUseProxy(bool use) { m_UseProxy = use; }
    bool GetUseProxy() const { return m_UseProxy; }
    void SetProxyAddress(const RakNet::SystemAddress& address) { m_ProxyAddress = address; }
    const RakNet::SystemAddress& GetProxyAddress() const { return m_ProxyAddress; }
    void SetProxyPassword(const std::string& password) { m_ProxyPassword = password; }
    std::uint16_t GetRelayPort() const { return m_RelayPort; }

    // Caps on what one peer may make the server hold.
    void SetMaxBatchesPerPlayer(int count) { m_MaxBatchesPerPlayer = count; }
    void SetMaxBufferedRPCs(int total, int perPlayer)
    {
        m_MaxBufferedRPCs = total;
        m_MaxBufferedRPCsPerPlayer = perPlayer;
    }

    // Views link themselves in.
    List<NetworkView>& GetSynchronizedViews() { return m_SynchronizedViews; }
    List<NetworkView>& GetUnsynchronizedViews() { return m_UnsynchronizedViews; }
    List<NetworkView>& GetAllViews() { return m_AllViews; }

    // The message to every active game object (and to the observer).
    void SendScriptMessage(const MessageIdentifier& message, int argument);
    void SendScriptMessage(const MessageIdentifier& message);
    void SetScriptMessageObserver(ScriptMessageObserver observer)
    {
        m_ScriptMessageObserver = std::move(observer);
    }

    // A ping for the ping thread, which runs one at a time; the job stays the caller's.
    void QueuePing(PingTime* job);
    bool IsPinging() const { return m_PingThread.IsRunning(); }
    // Whether the player may be given one more view-ID batch.
    bool MayAllocateBatchFor(int player) const;

    // The manager whose peer called a registered RPC.
    static NetworkManager* FindByPeer(const RakNet::RakPeerInterface* peer);
    static bool IsLivePeer(const RakNet::RakPeerInterface* peer) { return FindByPeer(peer) != nullptr; }

    // The NAT facilitator (an address of 0 is unset; the host name is a
    // setting with no built-in host).
    const RakNet::SystemAddress& GetFacilitatorAddress(bool resolve);
    void SetFacilitatorAddress(const RakNet::SystemAddress& address) { m_FacilitatorAddress = address; }
    void SetFacilitatorHost(const std::string& host) { m_FacilitatorHost = host; }
    const RakNet::SystemAddress& GetOldFacilitatorAddress() const { return m_OldFacilitatorAddress; }
    // Moves to a new facilitator, connecting to it when the old one was connected.
    void ChangeFacilitator(const RakNet::SystemAddress& address);
    // The proxy's address, resolved from its host name when unset.
    void ResolveProxyAddress();
    void SetProxyHost(const std::string& host) { m_ProxyHost = host; }

    // NAT punch-through: the plugin is attached while NAT is in use.
    void SetUseNat(bool use);
    const RakNet::NatPunchthroughClient& GetNatPunchthrough() const { return m_NatPunchthrough; }
    // Connects to the facilitator to punch through to the server with that
    // identity (NAT must be in use); false when the request did not start.
    bool ConnectThroughFacilitator(const RakNet::RakNetGUID& server, const std::string& password);
    // Waits up to 5 seconds for a pong from one of the targets, then connects to it.
    void SetPendingNatConnect(const std::vector<RakNet::SystemAddress>& targets, const std::string& password);
    bool IsPendingNatConnect() const { return m_PendingNatConnect; }

    // The connection tester: mode 1 the NAT type, other positive modes a
    // connect-back test; the status of the current or last test (-1: none).
    int TestConnection(int mode);
    int GetConnectionTesterStatus() const { return m_ConnectionTesterStatus; }
    const ConnectionTester* GetConnectionTester() const { return m_ConnectionTester.get(); }
    void SetConnectionTesterAddress(const RakNet::SystemAddress& address)
    {
        m_ConnectionTesterAddress = address;
    }
    const RakNet::SystemAddress& GetConnectionTesterAddress() const { return m_ConnectionTesterAddress; }
    void SetConnectionTesterHost(const std::string& host) { m_ConnectionTesterHost = host; }

    // Seconds since 1970 for the NAT and tester time-outs (tests give a fake clock).
    void SetSecondsClock(std::function<std::int64_t()> clock) { m_SecondsClock = std::move(clock); }
    std::int64_t SecondsNow() const;

    // The kit's current packet while NetworkUpdate handles it.
    const RakNet::Packet* GetCurrentPacket() const { return m_Packet; }

private:
    // Disconnect; a manager being made leaves the master server alone.
    void ResetConnection(int blockMS, bool resetPassword, bool leaveMasterServer);
    // Returns false when the handling ends the frame's packet work.
    bool HandlePacket(int identifier);
    bool HandleConnectionAccepted();
    bool HandleDisconnection(int identifier);
    // The master server's packets on this peer; false when the frame ends.
    // nullopt: not the master server's business, handled as any other packet.
    std::optional<bool> HandleMasterServerPacket(MasterServerInterface& masterServer, int identifier);
    void HandleProxyMessage();
    void HandleProxyServerInit();
    void SendStates();
    // Starts the connection to the proxy; false (logged) when it did not start.
    bool ConnectToProxy();
    // Starts the peer for outgoing connections when it is not running.
    bool StartClientPeer();
    void HandleNatResult(int identifier);
    bool IsFrom(const RakNet::SystemAddress& address) const;
    bool SendToPlayer(const char* name, const RakNet::BitStream* parameters, const PlayerTable& player,
                      const std::uint64_t* timestamp);
    int CountBufferedRPCs(int sender) const;

    bool m_MessageQueueRunning = true;
    float m_Sendrate = 15.0f;
    double m_LastSendTime = -1.0;
    int m_PeerType = kNetworkDisconnected;
    int m_PlayerID = -1;
    int m_HighestPlayerID = 0;
    int m_MinimumAllocatableViewIDs = ViewIDBatchAllocator::kDefaultMinimumFreeIDs;
    RakNet::RakPeerInterface* m_Peer = nullptr;
    RakNet::Packet* m_Packet = nullptr;
    RakNet::BitStream m_BitStream;
    RakNet::SystemAddress m_ServerAddress;
    std::string m_ServerPassword;
    RakNet::RakNetGUID m_ServerGUID;
    std::list<RPCMsg> m_RPCBuffer;
    List<NetworkView> m_SynchronizedViews;
    List<NetworkView> m_UnsynchronizedViews;
    List<NetworkView> m_AllViews;
    std::vector<PlayerTable> m_Players;
    int m_DebugLevel = kNetworkLogErrors;
    ViewIDBatchAllocator m_ViewIDAllocator;
    std::uint32_t m_SendGroupMask = 0;
    bool m_UseNat = false;
    bool m_PendingNatConnect = false;
    std::vector<bool> m_UsedInitIndices;
    int m_MaxConnections = 0;
    Thread m_PingThread;
    std::deque<PingTime*> m_PingQueue;
    RakNet::SystemAddress m_ProxyAddress;
    bool m_UseProxy = false;
    std::string m_ProxyPassword;
    std::uint16_t m_RelayPort = 0;
    // The proxy this server initialised with (unassigned until its 136 reply).
    RakNet::SystemAddress m_InitializedProxy;
    RakNet::NatPunchthroughClient m_NatPunchthrough;
    std::int64_t m_PendingNatConnectTime = 0;
    std::vector<RakNet::SystemAddress> m_PendingNatTargets;
    std::unique_ptr<ConnectionTester> m_ConnectionTester;
    int m_ConnectionTesterStatus = -1;
    RakNet::SystemAddress m_ConnectionTesterAddress;
    std::string m_ConnectionTesterHost;
    std::string m_ProxyHost;
    std::function<std::int64_t()> m_SecondsClock;
    RakNet::SystemAddress m_FacilitatorAddress;
    RakNet::SystemAddress m_OldFacilitatorAddress;
    std::string m_FacilitatorHost;
    RakNet::SystemAddress m_OldMasterServerAddress;
    AssetToPrefab m_AssetToPrefab;
    std::map<int, AssetGUID> m_PrefabToAsset;
    int m_LevelPrefix = 0;
    int m_MaxBatchesPerPlayer = kDefaultMaxBatchesPerPlayer;
    int m_MaxBufferedRPCs = kDefaultMaxBufferedRPCs;
    int m_MaxBufferedRPCsPerPlayer = kDefaultMaxBufferedRPCsPerPlayer;
    ScriptMessageObserver m_ScriptMessageObserver;
};

// Enters the class for code that builds managers itself (tests); it is not
// in the start-up class list.
void RegisterClass_NetworkManager();

// The manager in table slot 15, or, while a manager handles its packets (or a
// test makes one current), that manager; nullptr when there is none.
NetworkManager* GetNetworkManagerPtr();

// Logging by a manager's m_DebugLevel: errors (kNetworkLogErrors) always, the
// informational level from 1, full detail from 2; without a manager errors
// only. context names the object.
void NetworkLog(const NetworkManager* manager, int level, const Object* context, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// An address whose IPv4 part is 0 is unset: it takes the address the host
// name resolves to (the port stays), or stays unset and the error is logged.
void ResolveUnsetAddress(RakNet::SystemAddress& address, const std::string& host, const char* error);

// Makes a manager the current one for a scope (several in one process).
class CurrentNetworkManager
{
public:
    explicit CurrentNetworkManager(NetworkManager* manager);
    ~CurrentNetworkManager();
    CurrentNetworkManager(const CurrentNetworkManager&) = delete;
    CurrentNetworkManager& operator=(const CurrentNetworkManager&) = delete;

private:
    NetworkManager* m_Previous;
};

// Installs the network services for the player loop (once).
void InstallNetworkManagerServices();

// The parameters of "__RPCNetworkInstantiate".
struct NetworkInstantiateParameters
{
    std::uint32_t group = 0;
    AssetGUID asset;
    std::uint8_t componentIndex = 255; // 255: the whole prefab
    Vector3f position;
    Quaternionf rotation = Quaternionf::identity;
    std::vector<NetworkViewID> viewIDs;
};
// Written and read as a packer without previous state. Reading refuses a
// count larger than the stream can hold before reserving anything.
void WriteNetworkInstantiateParameters(RakNet::BitStream& stream, NetworkInstantiateParameters& parameters);
bool ReadNetworkInstantiateParameters(RakNet::BitStream& stream, NetworkInstantiateParameters& parameters);

// The names of the engine's own calls.
extern const char* const kRPCNetworkInstantiate;
extern const char* const kRPCReceiveViewIDBatch;
extern const char* const kRPCRequestViewIDBatch;
extern const char* const kRPCNetworkDestroy;
