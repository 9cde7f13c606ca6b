/*
 * Runs a multiplayer session over one RakNet peer per manager: starting server or client, keeping
 * the player table, passing state updates to views and tearing everything down. On a server,
 * MsgRequestClientInit gives a joining client its player ID and sends the reply that the client
 * takes in with MsgClientInit. Both fill m_Players, which state updates depend on because group
 * masks are looked up there by sender address. ResetConnection is the shared way back to the
 * disconnected state, used by the constructor, Disconnect and quitting. The engine reaches the
 * manager through the installed services object and GetNetworkManagerPtr.
 */
#include "Runtime/Network/NetworkManager.h"

#include "External/NetworkKit/MessageIdentifiers.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Network/ConnectionTester.h"
#include "Runtime/Network/MasterServerInterface.h"
#include "Runtime/Network/NetworkMessages.h"
#include "Runtime/Network/NetworkServices.h"
#include "Runtime/Network/NetworkView.h"
#include "Runtime/Serialize/SerializeUtility.h"
#include "Runtime/Utilities/LogAssert.h"

#include <cstdarg>
#include <ctime>

using namespace RakNet;

// The constructor registers the engine's handlers on the peer under these names. A call is matched
// by its string, so both ends of a connection must use the same spelling.
const char* const kRPCNetworkInstantiate = "__RPCNetworkInstantiate";
const char* const kRPCReceiveViewIDBatch = "__RPCReceiveViewIDBatch";
const char* const kRPCRequestViewIDBatch = "__RPCRequestViewIDBatch";
const char* const kRPCNetworkDestroy = "__RPCNetworkDestroy";

// The engine's RPC handlers (NetworkManagerRPC.cpp).
void RPCNetworkInstantiate(RPCParameters* parameters);
void RPCReceiveViewIDBatch(RPCParameters* parameters);
void RPCRequestViewIDBatch(RPCParameters* parameters);
void RPCNetworkDestroy(RPCParameters* parameters);

namespace
{
// The ports are set by the constructor and put back by DisconnectOnQuit. Resolving a host name
// later fills in just the address part and leaves the port alone.
constexpr std::uint16_t kDefaultProxyPort = 10746;
constexpr std::uint16_t kDefaultFacilitatorPort = 50005;
constexpr std::uint16_t kDefaultConnectionTesterPort = 10737;
constexpr int kQuitBlockMS = 100;

// Lets FindByPeer get from a bare peer pointer back to its manager. The map is made on first use
// and never deleted, so a manager destroyed during static destruction can still erase its entry.
std::map<const RakPeerInterface*, NetworkManager*>& PeerManagers()
{
    static auto* s_Managers = new std::map<const RakPeerInterface*, NetworkManager*>();
    return *s_Managers;
}

// Non-owning override for GetNetworkManagerPtr, set for a scope by CurrentNetworkManager. Null
// means the manager table decides.
NetworkManager* gCurrentManager = nullptr;

// Holds no state and looks both objects up again on each call, so either may be absent or replaced
// between calls.
class NetworkManagerServices final : public NetworkServices
{
public:
    void NetworkUpdate() override
    {
        if (NetworkManager* manager = GetNetworkManagerPtr())
            manager->NetworkUpdate();
        if (MasterServerInterface* masterServer = GetMasterServerInterfacePtr())
            masterServer->NetworkUpdate();
    }
    // The network manager goes first: its Disconnect unregisters the host and shuts the query peer
    // while the master-server interface is still untouched by its own quit step.
    void DisconnectOnQuit() override
    {
        if (NetworkManager* manager = GetNetworkManagerPtr())
            manager->DisconnectOnQuit();
        if (MasterServerInterface* masterServer = GetMasterServerInterfacePtr())
            masterServer->DisconnectOnQuit();
    }
};
NetworkManagerServices gServices;
} // namespace

// Compares word by word and lets the first difference decide: {1, 5, 0, 0} sorts before {1, 7, 0,
// 0} whatever the last two words hold. Equal GUIDs give false both ways, as a strict ordering for
// sorted containers requires.
bool AssetGUID::operator<(const AssetGUID& other) const
{
    for (int i = 0; i < 4; ++i)
        if (data[i] != other.data[i])
            return data[i] < other.data[i];
    return false;
}

template <class TransferFunction> void AssetGUID::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(data[0], "data[0]");
    transfer.Transfer(data[1], "data[1]");
    transfer.Transfer(data[2], "data[2]");
    transfer.Transfer(data[3], "data[3]");
}

INSTANTIATE_TEMPLATE_TRANSFER(AssetGUID)

NetworkManager* GetNetworkManagerPtr()
{
    // The scoped override wins over the table, so code run inside a CurrentNetworkManager scope
    // acts on that manager even when slot lookup would give another.
    if (gCurrentManager != nullptr)
        return gCurrentManager;
    return dynamic_object_cast<NetworkManager>(GetManagerPtrFromTable(kManagerNetworkManager));
}

// Remembers the manager that was current before, so scopes can nest. They must end in reverse
// order of creation, or an outer value is restored too early.
CurrentNetworkManager::CurrentNetworkManager(NetworkManager* manager) : m_Previous(gCurrentManager)
{
    gCurrentManager = manager;
}

CurrentNetworkManager::~CurrentNetworkManager()
{
    gCurrentManager = m_Previous;
}

// Installs just once: a second manager finds the slot filled and leaves it. The installed object
// is a static, so it doesn't depend on the life of the manager that installed it.
void InstallNetworkManagerServices()
{
    if (!ServiceSlot<NetworkServices>::IsInstalled())
        ServiceSlot<NetworkServices>::Install(&gServices);
}

// Gives nullptr for a peer that no living manager owns; entries exist from the constructor until
// the destructor.
NetworkManager* NetworkManager::FindByPeer(const RakPeerInterface* peer)
{
    auto found = PeerManagers().find(peer);
    return found != PeerManagers().end() ? found->second : nullptr;
}

NetworkManager::NetworkManager(BaseAllocator* allocator, ObjectCreationMode mode)
    : Super(allocator, mode), m_Peer(RakNetworkFactory::GetRakPeerInterface())
{
    // Entered before the handlers are registered, so the peer can be traced to its manager from
    // the start.
    PeerManagers()[m_Peer] = this;
    m_Peer->RegisterAsRemoteProcedureCall(kRPCNetworkInstantiate, &RPCNetworkInstantiate);
    m_Peer->RegisterAsRemoteProcedureCall(kRPCReceiveViewIDBatch, &RPCReceiveViewIDBatch);
    m_Peer->RegisterAsRemoteProcedureCall(kRPCRequestViewIDBatch, &RPCRequestViewIDBatch);
    m_Peer->RegisterAsRemoteProcedureCall(kRPCNetworkDestroy, &RPCNetworkDestroy);
    m_Peer->SetOccasionalPing(true);
    // Puts the session fields into their disconnected values. The last argument is false so that
    // making a manager doesn't drop a host registration held through another one.
    ResetConnection(0, true, false);
    // A binaryAddress of 0 marks an address as unset. ResolveUnsetAddress looks the host name up
    // when the address is first needed, while the port is already in place.
    m_ProxyAddress.binaryAddress = 0;
    m_ProxyAddress.port = kDefaultProxyPort;
    m_FacilitatorAddress.binaryAddress = 0;
    m_FacilitatorAddress.port = kDefaultFacilitatorPort;
    m_ConnectionTesterAddress.binaryAddress = 0;
    m_ConnectionTesterAddress.port = kDefaultConnectionTesterPort;
    InstallNetworkManagerServices();
}

// Ends what still refers to the manager before its peer is destroyed: first the ping thread, then
// the views, then the peer map entry and the current-manager override.
NetworkManager::~NetworkManager()
{
    if (m_PingThread.IsRunning())
        m_PingThread.WaitForExit();
    // Takes the first view each time instead of iterating, because detaching changes the list. The
    // loop ends only if DetachFromManager unlinks the view from m_AllViews.
    while (!m_AllViews.IsEmpty())
        static_cast<ListNode<NetworkView>*>(m_AllViews.GetRoot().GetNext())->GetData()->DetachFromManager();
    m_SynchronizedViews.Clear();
    m_UnsynchronizedViews.Clear();
    // Erased while m_Peer is still valid as a key, so FindByPeer can't return a destroyed manager
    // if a later peer gets the same address.
    PeerManagers().erase(m_Peer);
    if (gCurrentManager == this)
        gCurrentManager = nullptr;
    RakNetworkFactory::DestroyRakPeerInterface(m_Peer);
}

// Stores the debug level, the send rate and the prefab table. Session state and service addresses
// aren't written, and the quoted names identify the fields in saved data, so renaming one breaks
// the match.
template <class TransferFunction> void NetworkManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_DebugLevel, "m_DebugLevel");
    transfer.Transfer(m_Sendrate, "m_Sendrate");
    transfer.Transfer(m_AssetToPrefab, "m_AssetToPrefab", kTransferInternalField);
}

void NetworkManager::Awaken(AwakenMode mode)
{
    Super::Awaken(mode);
    // The reverse map isn't serialized, so it is rebuilt from m_AssetToPrefab on each awaken. If
    // two GUIDs name the same prefab, the one visited last is kept.
    m_PrefabToAsset.clear();
    for (const auto& [guid, prefab] : m_AssetToPrefab)
        m_PrefabToAsset[prefab.GetInstanceID()] = guid;
}

// Drops messages above the manager's debug level before any formatting is done. With no manager
// the limit is kNetworkLogErrors, so informational text passed with a null manager is not printed.
void NetworkLog(const NetworkManager* manager, int level, const Object* context, const char* format, ...)
{
    if (level > (manager != nullptr ? manager->GetDebugLevel() : kNetworkLogErrors))
        return;
    va_list args;
    va_start(args, format);
    const std::string text = VFormat(format, args);
    va_end(args);
    LogMessageString(text, 0, __FILE__, __LINE__, level == kNetworkLogErrors ? kLogModeError : kLogModeLog,
                     context != nullptr ? context->GetInstanceID() : 0);
}

// Does nothing once an address is set, so a directly assigned address takes precedence over the
// host name. On failure the address stays 0, the error is logged and the next call tries again.
void ResolveUnsetAddress(SystemAddress& address, const std::string& host, const char* error)
{
    if (address.binaryAddress != 0)
        return;
    std::uint32_t resolved = 0;
    if (ResolveHostName(host, resolved))
        address.binaryAddress = resolved;
    else
        NetworkLog(nullptr, kNetworkLogErrors, nullptr, "%s", error);
}

// The observer is told before the event goes out to scripts, so it still sees the state as it was
// before a script handler could change it.
void NetworkManager::SendScriptMessage(const ::MessageIdentifier& message, int argument)
{
    if (m_ScriptMessageObserver)
        m_ScriptMessageObserver(message, argument);
    SendNetworkEvent(message, argument);
}

// For events without an argument; the observer gets 0 in its place.
void NetworkManager::SendScriptMessage(const ::MessageIdentifier& message)
{
    if (m_ScriptMessageObserver)
        m_ScriptMessageObserver(message, 0);
    SendNetworkEvent(message);
}

bool NetworkManager::InitializeServer(int connections, std::uint16_t port)
{
    // An active peer must be disconnected first, since starting never replaces a running session.
    // A count of 0 is accepted, a negative one is refused.
    if (m_Peer->IsActive() || connections < 0)
    {
        NetworkLog(this, kNetworkLogErrors, nullptr,
                   "Failed to initialize network interface. Is the listen port already in use?");
        return false;
    }
    SocketDescriptor descriptor;
    descriptor.port = port;
    // One slot more than the incoming limit, leaving room for a connection the server opens
    // itself, such as the one to the proxy. For 32 players the peer starts with 33 slots; the sum
    // is capped at 65535 to fit the 16-bit argument.
    const std::uint16_t total = static_cast<std::uint16_t>(std::min(connections + 1, 0xffff));
    if (!m_Peer->Startup(total, 1, &descriptor, 1))
    {
        NetworkLog(this, kNetworkLogErrors, nullptr,
                   "Failed to initialize network interface. Is the listen port already in use?");
        return false;
    }
    m_Peer->SetMaximumIncomingConnections(static_cast<std::uint16_t>(connections));
    m_MaxConnections = connections;
    m_PeerType = kNetworkServer;
    // The server is player 0. MsgRequestClientInit increments m_HighestPlayerID before using it,
    // so the first client becomes player 1.
    m_PlayerID = 0;
    m_HighestPlayerID = 0;
    m_SendGroupMask = ~0u;
    // The server hands out batches; it keeps none of its own here.
    m_ViewIDAllocator.Clear(ViewIDBatchAllocator::kDefaultBatchSize, m_MinimumAllocatableViewIDs, 0, 0);
    // The proxy answers our 136 with the relay port once connected.
    if (m_UseProxy)
        ConnectToProxy();
    NetworkLog(this, kNetworkLogInformational, nullptr, "Running as server. Player ID is 0.");
    return true;
}

void NetworkManager::Disconnect(int blockMS, bool resetPassword)
{
    ResetConnection(blockMS, resetPassword, true);
}

// Brings every session field back to its idle value. The order matters: scripts are told first,
// then the master server, then the peer is shut, and only then are the tables cleared.
void NetworkManager::ResetConnection(int blockMS, bool resetPassword, bool leaveMasterServer)
{
    // Sent while the player table and IDs are still intact, so handlers can still read them.
    // Skipped when there was no session, which keeps the constructor and repeated calls silent.
    if (m_PeerType == kNetworkServer || m_PeerType == kNetworkClient)
        SendScriptMessage(kOnDisconnectedFromServer, ID_DISCONNECTION_NOTIFICATION);
    // Also when this manager's own peer is idle: the master server keeps a
    // host registration and a query peer of its own. A manager being made
    // has none there (another manager's may be).
    MasterServerInterface* masterServer = GetMasterServerInterfacePtr();
    if (masterServer != nullptr && leaveMasterServer)
    {
        // Registration traffic goes over the network manager's peer, so this manager is made
        // current for the call. It has to happen before the Shutdown below, while that peer can
        // still send.
        CurrentNetworkManager current(this);
        masterServer->UnregisterHost();
        masterServer->ShutdownQueryPeer();
    }
    // A negative wait is raised to 0; cast to unsigned as it stands, it would become an enormous
    // wait time.
    m_Peer->Shutdown(static_cast<unsigned>(std::max(blockMS, 0)));
    if (resetPassword)
        m_Peer->SetIncomingPassword(nullptr, 0);
    m_Players.clear();
    m_PeerType = kNetworkDisconnected;
    m_MessageQueueRunning = true;
    m_SendGroupMask = 0;
    m_RPCBuffer.clear();
    m_ServerAddress = kUnassignedSystemAddress;
    m_ServerPassword.clear();
    // The init indices are emptied together with the per-view state reset below. Views keep flags
    // by init index, so clearing one without the other would let flags of old players apply to new
    // ones.
    m_UsedInitIndices.clear();
    m_UsedInitIndices.shrink_to_fit();
    m_PlayerID = -1;
    m_HighestPlayerID = 0;
    m_LastSendTime = -1.0;
    m_PendingNatConnect = false;
    m_PendingNatTargets.clear();
    m_InitializedProxy = kUnassignedSystemAddress;
    for (ListNode<NetworkView>& node : m_AllViews)
        node->ResetConnectionState();
}

// Called on every quit check but acts only once the input manager reports that quitting was asked
// for. Beyond the normal disconnect it also drops settings that ResetConnection keeps, such as NAT
// use, proxy use and service addresses.
void NetworkManager::DisconnectOnQuit()
{
    InputManager* input = GetInputManagerPtr();
    if (input == nullptr || !input->GetShouldQuit())
        return;
    Disconnect(kQuitBlockMS, true);
    m_MinimumAllocatableViewIDs = ViewIDBatchAllocator::kDefaultMinimumFreeIDs;
    // Goes through the setter so the NAT plugin is also detached from the peer, not just the flag
    // cleared.
    SetUseNat(false);
    m_MaxConnections = 0;
    m_ConnectionTester.reset();
    m_ConnectionTesterStatus = -1;
    // A running ping ends by its own one-second receive time-out.
    if (m_PingThread.IsRunning())
        m_PingThread.WaitForExit();
    m_ProxyAddress.binaryAddress = 0;
    m_ProxyAddress.port = kDefaultProxyPort;
    m_FacilitatorAddress.binaryAddress = 0;
    m_FacilitatorAddress.port = kDefaultFacilitatorPort;
    m_ConnectionTesterAddress.binaryAddress = 0;
    m_ConnectionTesterAddress.port = kDefaultConnectionTesterPort;
    m_UseProxy = false;
    m_ProxyPassword.clear();
}

// With resolve set, an unset address is looked up first. The result can still have a binaryAddress
// of 0 if resolve is false or the lookup failed.
const SystemAddress& NetworkManager::GetFacilitatorAddress(bool resolve)
{
    if (resolve)
        ResolveUnsetAddress(m_FacilitatorAddress, m_FacilitatorHost,
                            "Cannot resolve facilitator address, make sure you are connected to the internet "
                            "before attempting operations which require access to the facilitator (like "
                            "connection testing) or set the address to something accessible to you.");
    return m_FacilitatorAddress;
}

// Moves to another facilitator and keeps the former address in m_OldFacilitatorAddress. A new
// connection is opened only if the old one was live; otherwise the address is just stored for
// later use.
void NetworkManager::ChangeFacilitator(const SystemAddress& address)
{
    // Asked before the close, which ends the connection at once.
    const bool wasConnected = m_Peer->IsConnected(m_FacilitatorAddress);
    m_Peer->CloseConnection(m_FacilitatorAddress, true, 0, LOW_PRIORITY);
    m_OldFacilitatorAddress = m_FacilitatorAddress;
    m_FacilitatorAddress = address;
    if (!wasConnected)
        return;
    if (!m_Peer->Connect(address.ToString(false).c_str(), address.port, nullptr, 0, 0, 12, 500, 0))
        NetworkLog(this, kNetworkLogErrors, nullptr,
                   "Internal problem connecting to new facilitator address");
}

// An injected clock replaces the system time, and the connection tester reads its time through
// here as well.
std::int64_t NetworkManager::SecondsNow() const
{
    return m_SecondsClock ? m_SecondsClock() : static_cast<std::int64_t>(std::time(nullptr));
}

void NetworkManager::ResolveProxyAddress()
{
    ResolveUnsetAddress(m_ProxyAddress, m_ProxyHost,
                        "Cannot resolve proxy address, make sure you are connected to the internet before "
                        "connecting to a server.");
}

// The early return keeps the plugin from being attached twice or detached when it isn't attached.
void NetworkManager::SetUseNat(bool use)
{
    if (use == m_UseNat)
        return;
    m_UseNat = use;
    if (use)
        m_Peer->AttachPlugin(&m_NatPunchthrough);
    else
        m_Peer->DetachPlugin(&m_NatPunchthrough);
}

// Makes sure the peer runs and leaves an already active one as it is. A fresh start gets two
// connection slots, enough for a facilitator and a server at once, and accepts no incoming
// connections.
bool NetworkManager::StartClientPeer()
{
    if (m_Peer->IsActive())
        return true;
    SocketDescriptor descriptor;
    if (!m_Peer->Startup(2, 1, &descriptor, 1))
    {
        NetworkLog(this, kNetworkLogErrors, nullptr, "Failed to initialize network interface.");
        return false;
    }
    m_Peer->SetMaximumIncomingConnections(0);
    return true;
}

// Only begins the connection to the facilitator; the server's GUID and password are stored for the
// step after it. True means the attempt was started, not that anything is connected yet. Without
// NAT use enabled it returns false at once.
bool NetworkManager::ConnectThroughFacilitator(const RakNetGUID& server, const std::string& password)
{
    if (!m_UseNat || !StartClientPeer())
        return false;
    m_ServerGUID = server;
    m_ServerPassword = password;
    const SystemAddress& facilitator = GetFacilitatorAddress(true);
    return m_Peer->Connect(facilitator.ToString(false).c_str(), facilitator.port, nullptr, 0, 0, 12, 500, 0);
}

// Records the targets, the password and the start time without connecting to any of them here. If
// the peer can't start, earlier pending values stay untouched.
void NetworkManager::SetPendingNatConnect(const std::vector<SystemAddress>& targets,
                                          const std::string& password)
{
    if (!StartClientPeer())
        return;
    m_PendingNatTargets = targets;
    m_PendingNatConnect = true;
    m_PendingNatConnectTime = SecondsNow();
    m_ServerPassword = password;
}

int NetworkManager::TestConnection(int mode)
{
    // While a test is under way the requested mode is ignored and the last known status returned,
    // so callers can poll this method. Otherwise a new tester replaces the old one.
    if (m_ConnectionTester && m_ConnectionTester->GetTestMode() > 0)
        return m_ConnectionTesterStatus;
    ResolveUnsetAddress(m_ConnectionTesterAddress, m_ConnectionTesterHost,
                        "Cannot resolve connection tester address, you must be connected to the internet "
                        "before performing this or set the address to something accessible to you.");
    // The clock lambda captures this manager. The tester is owned by the manager and so must not
    // be handed to something that outlives it.
    m_ConnectionTester =
        std::make_unique<ConnectionTester>(m_ConnectionTesterAddress, [this] { return SecondsNow(); });
    m_ConnectionTester->Start(mode);
    m_ConnectionTesterStatus = m_ConnectionTester->GetStatus();
    return m_ConnectionTesterStatus;
}

// Passing no buffer asks the peer for the length alone, so the password is never copied out.
bool NetworkManager::HasIncomingPassword() const
{
    int length = 0;
    m_Peer->GetIncomingPassword(nullptr, &length);
    return length > 0;
}

// An empty string removes the password, after which HasIncomingPassword gives false.
void NetworkManager::SetIncomingPassword(const std::string& password)
{
    if (password.empty())
        m_Peer->SetIncomingPassword(nullptr, 0);
    else
        m_Peer->SetIncomingPassword(password.data(), static_cast<int>(password.size()));
}

SystemAddress NetworkManager::GetOwnAddress() const
{
    return m_Peer->GetInternalID(kUnassignedSystemAddress, 0);
}

// An idle peer has no bound port, so 0 is returned without asking it.
std::uint16_t NetworkManager::GetOwnPort() const
{
    return m_Peer->IsActive() ? GetOwnAddress().port : 0;
}

SystemAddress NetworkManager::GetPlayerAddress(int player) const
{
    for (const PlayerTable& record : m_Players)
        if (record.playerIndex == player)
            return record.playerAddress;
    return kUnassignedSystemAddress;
}

// Gives -1 for an address not in the table; RemovePlayer uses that to recognise an unknown client.
int NetworkManager::GetPlayerIDForAddress(const SystemAddress& address) const
{
    for (const PlayerTable& record : m_Players)
        if (record.playerAddress == address)
            return record.playerIndex;
    return -1;
}

// The pointer leads into m_Players. Don't hold it across script messages or other calls that may
// add or remove players.
PlayerTable* NetworkManager::GetPlayerRecord(int player)
{
    for (PlayerTable& record : m_Players)
        if (record.playerIndex == player)
            return &record;
    return nullptr;
}

PlayerTable* NetworkManager::GetPlayerRecord(const SystemAddress& address)
{
    for (PlayerTable& record : m_Players)
        if (record.playerAddress == address)
            return &record;
    return nullptr;
}

// Uses the sender's incoming mask. An address not in the player table is refused, which also keeps
// state updates from unregistered senders away from views.
bool NetworkManager::MayReceiveGroupFrom(const SystemAddress& address, int group) const
{
    for (const PlayerTable& record : m_Players)
        if (record.playerAddress == address)
            return IsGroupEnabled(record.inGroups, group);
    return false;
}

// The outgoing counterpart, reading outGroups. An unknown address is refused here too, with a log
// entry.
bool NetworkManager::MaySendGroupTo(const SystemAddress& address, int group) const
{
    for (const PlayerTable& record : m_Players)
        if (record.playerAddress == address)
            return IsGroupEnabled(record.outGroups, group);
    NetworkLog(this, kNetworkLogInformational, nullptr,
               "NetworkPlayer instance not found for address %s, probably not connected",
               address.ToString().c_str());
    return false;
}

// Finds each batch's owner by asking for its first ID. With a batch size of 50 and three batches
// it looks up 0, 50 and 100; if the player owns two of them, held is 2 and another batch is
// allowed only when m_MaxBatchesPerPlayer is at least 3.
bool NetworkManager::MayAllocateBatchFor(int player) const
{
    int held = 0;
    for (int batch = 0; batch < m_ViewIDAllocator.GetAllocatedBatchCount(); ++batch)
        held += m_ViewIDAllocator.FindOwner(NetworkViewID::MakeAllocatedID(
                    static_cast<std::uint32_t>(batch * m_ViewIDAllocator.GetBatchSize()))) == player;
    return held < m_MaxBatchesPerPlayer;
}

bool NetworkManager::WasViewIdAllocatedByMe(const NetworkViewID& viewID) const
{
    return m_ViewIDAllocator.FindOwner(viewID) == m_PlayerID;
}

// Searches the synchronized views, then the unsynchronized ones. A view that is only in m_AllViews
// isn't found. The nullptr result is logged here, and callers must still check for it.
NetworkView* NetworkManager::ViewIDToNetworkView(const NetworkViewID& viewID)
{
    for (List<NetworkView>* list : {&m_SynchronizedViews, &m_UnsynchronizedViews})
        for (auto it = list->begin(); it != list->end(); ++it)
            if ((*it)->GetViewID() == viewID)
                return it->GetData();
    NetworkLog(this, kNetworkLogErrors, nullptr,
               "View ID %s not found during lookup. Strange behaviour may occur", viewID.ToString().c_str());
    return nullptr;
}

// Takes one more than the highest scene ID in use and doesn't fill gaps: IDs 3 and 7 give 8. With
// no scene views it gives 1, so 0 is left as the invalid ID.
NetworkViewID NetworkManager::GetUnusedSceneViewID()
{
    std::uint32_t highest = 0;
    for (auto it = m_AllViews.begin(); it != m_AllViews.end(); ++it)
        if ((*it)->GetViewID().IsSceneID())
            highest = std::max(highest, (*it)->GetViewID().GetID());
    return NetworkViewID::MakeSceneID(highest + 1);
}

// Keeps the given ID if it is a nonzero scene ID that no other listed view has. The view itself is
// left out of the comparison, or its own current ID would count as a duplicate. A rejected ID is
// logged and replaced by a new one.
NetworkViewID NetworkManager::ValidateSceneViewID(NetworkView& view, const NetworkViewID& viewID)
{
    bool valid = viewID.IsSceneID() && viewID.GetID() != 0;
    for (List<NetworkView>* list : {&m_SynchronizedViews, &m_UnsynchronizedViews})
        for (auto it = list->begin(); valid && it != list->end(); ++it)
            if (it->GetData() != &view && (*it)->GetViewID() == viewID)
                valid = false;
    if (valid)
        return viewID;
    LogString(Format("Fixing invalid scene view ID %s", viewID.ToString().c_str()));
    return GetUnusedSceneViewID();
}

// Hands out the lowest free slot by which views track what a player has been sent. With slots
// {used, free, used} it returns 1; with {used, used} it appends and returns 2.
int NetworkManager::GetValidInitIndex()
{
    for (std::size_t i = 0; i < m_UsedInitIndices.size(); ++i)
    {
        if (m_UsedInitIndices[i])
            continue;
        m_UsedInitIndices[i] = true;
        for (ListNode<NetworkView>& node : m_AllViews)
        {
            // A reused slot still carries the flags of the player who left. Without clearing them
            // the newcomer would be taken as having the initial state already.
            node->SetInitialStateSent(static_cast<int>(i), false);
            node->SetScope(static_cast<int>(i), true);
        }
        return static_cast<int>(i);
    }
    const int index = static_cast<int>(m_UsedInitIndices.size());
    m_UsedInitIndices.push_back(true);
    for (ListNode<NetworkView>& node : m_AllViews)
        node->SetScope(index, true);
    return index;
}

// Server side of a join. Player IDs only count up during a session, so unlike init indices they
// are not given to a later player.
void NetworkManager::MsgRequestClientInit(const SystemAddress& proxiedClient)
{
    const int player = ++m_HighestPlayerID;
    std::uint32_t version = 0;
    // The version must be read before the Reset below, because the same stream is then reused to
    // write the reply.
    m_BitStream.Read(version);
    NetworkLog(this, kNetworkLogFull, nullptr, "Network protocol version %d connected",
               static_cast<int>(version));
    m_BitStream.Reset();

    PlayerTable record;
    record.playerIndex = player;
    record.initIndex = GetValidInitIndex();
    record.inGroups = record.outGroups = ~0u;
    record.isDisconnected = false;
    record.guid = m_Packet != nullptr ? m_Packet->guid.ToString() : std::string();
    // A relayed client is recorded under its own address, but the reply travels to the proxy. The
    // message ID and client address written in front tell the proxy whom to pass it to.
    if (proxiedClient != kUnassignedSystemAddress)
    {
        record.playerAddress = proxiedClient;
        record.relayed = true;
        NetworkLog(this, kNetworkLogInformational, nullptr, "Registering new proxied client %s",
                   proxiedClient.ToString().c_str());
        m_BitStream.Write<std::uint8_t>(ID_PROXY_CLIENT_MESSAGE);
        proxiedClient.Write(m_BitStream);
    }
    else
    {
        record.playerAddress = m_Packet != nullptr ? m_Packet->systemAddress : kUnassignedSystemAddress;
        record.relayed = false;
    }
    m_Players.push_back(record);

    WriteClientInit(m_BitStream, m_PlayerID, player, m_ViewIDAllocator, m_MinimumAllocatableViewIDs);
    // The packet's sender is the proxy for a relayed client and the client itself otherwise, so
    // one expression serves both cases.
    const SystemAddress target = m_Packet != nullptr ? m_Packet->systemAddress : record.playerAddress;
    if (m_Peer->Send(&m_BitStream, HIGH_PRIORITY, RELIABLE_ORDERED, 0, target, false))
        NetworkLog(this, kNetworkLogInformational, nullptr, "Sent initalization to player %d", player);
    else
        NetworkLog(this, kNetworkLogErrors, nullptr, "Failed to send initialization message to new client");
    // Buffered calls follow the initialization message, which gives the client its player ID.
    // Scripts hear of the player last, when the table entry exists and the join data has been
    // sent.
    SendBufferedRPCs(record);
    SendScriptMessage(kOnPlayerConnected, player);
}

// Client side of a join. Nothing in the manager changes until the whole message has been read, so
// a malformed one leaves the state as it was.
void NetworkManager::MsgClientInit()
{
    // Skips the one-byte message identifier, which is still at the front of the stream.
    m_BitStream.IgnoreBits(8);
    ClientInitMessage message;
    if (!ReadClientInit(m_BitStream, message))
    {
        NetworkLog(this, kNetworkLogErrors, nullptr,
                   "Received a malformed initialization message from the server.");
        return;
    }
    // Batches are taken as given, up to the cap on what one player may hold.
    if (static_cast<int>(message.batches.size()) > m_MaxBatchesPerPlayer)
        message.batches.resize(static_cast<std::size_t>(std::max(m_MaxBatchesPerPlayer, 0)));
    m_PlayerID = message.clientPlayer;
    // The allocator is set up with the server's batch size and both player IDs before any batch is
    // fed to it, since a batch number means nothing without that size.
    m_ViewIDAllocator.Clear(message.batchSize, m_MinimumAllocatableViewIDs, message.serverPlayer, m_PlayerID);
    for (std::int32_t batch : message.batches)
        m_ViewIDAllocator.FeedAvailableBatch(batch);

    // The client enters the server in its table as well, with all groups on. MsgStateUpdate would
    // otherwise refuse the server as an unknown sender.
    PlayerTable server;
    server.playerIndex = message.serverPlayer;
    server.initIndex = 0;
    server.playerAddress = m_Packet != nullptr ? m_Packet->systemAddress : m_ServerAddress;
    server.inGroups = server.outGroups = ~0u;
    m_Players.push_back(server);

    m_PeerType = kNetworkClient;
    m_SendGroupMask = ~0u;
    // Behind a proxy the packets arrive from the proxy, so it takes the server's place as the
    // expected address.
    if (m_UseProxy)
        m_ServerAddress = m_ProxyAddress;
    // Sent once the player ID, peer type and player table are set, so handlers can already use the
    // connection.
    SendScriptMessage(kOnConnectedToServer);
    NetworkLog(this, kNetworkLogInformational, nullptr, "Set player ID to %d\n", m_PlayerID);
}

// Checks a state update before its view reads any of it: the view must exist, the sender's group
// must be enabled, and the sender must be entitled to speak for the view. Each failed check drops
// the packet.
void NetworkManager::MsgStateUpdate(const SystemAddress& sender)
{
    std::uint8_t identifier = 0;
    m_BitStream.Read(identifier);
    double time = -1.0;
    // A timestamped packet has the marker, a 64-bit stamp in milliseconds and then the real
    // identifier. A stamp of 12500 becomes 12.5 seconds; without one, time stays -1.
    if (identifier == ID_TIMESTAMP)
    {
        std::uint64_t stamp = 0;
        if (m_BitStream.Read(stamp))
            time = static_cast<double>(stamp) / 1000.0;
        m_BitStream.Read(identifier);
    }
    NetworkViewID viewID;
    viewID.Unpack(m_BitStream);
    const int player = GetPlayerIDForAddress(sender);

    NetworkView* view = ViewIDToNetworkView(viewID);
    if (view == nullptr)
    {
        NetworkLog(this, kNetworkLogErrors, nullptr,
                   "Received state update for view id' %s' but the NetworkView doesn't exist",
                   viewID.ToString().c_str());
        return;
    }
    if (!MayReceiveGroupFrom(sender, view->GetGroup()))
    {
        NetworkLog(this, kNetworkLogInformational, nullptr,
                   "Received state update for view '%s' and ignored it because the channel %d is disabled.\n",
                   viewID.ToString().c_str(), view->GetGroup());
        return;
    }
    // A client takes state only from the server, or from the proxy when one is used, and never for
    // a view with an owner address set. The packet's own source address is compared here, not the
    // sender passed in.
    if (m_PeerType == kNetworkClient)
    {
        if (view->GetOwnerAddress().binaryAddress != 0)
        {
            NetworkLog(this, kNetworkLogErrors, nullptr,
                       "State update for an object this players owns has been received. Packet was ignored.");
            return;
        }
        const SystemAddress& server = m_UseProxy ? m_ProxyAddress : m_ServerAddress;
        const SystemAddress from = m_Packet != nullptr ? m_Packet->systemAddress : sender;
        if (from != server)
        {
            NetworkLog(
                this, kNetworkLogErrors, nullptr,
                "State update was received from someone else than the server. Packet was ignored. Sender was "
                "%s",
                from.ToString().c_str());
            return;
        }
    }
    else if (m_PeerType == kNetworkServer && view->GetOwnerAddress() != sender)
    {
        // Only the owner of a view speaks for it.
        NetworkLog(
            this, kNetworkLogErrors, nullptr,
            "State update for view '%s' was received from %s, which does not own it. Packet was ignored.",
            viewID.ToString().c_str(), sender.ToString().c_str());
        return;
    }
    // The sender has passed the group check, so it is in the player table and the ID looked up
    // above belongs to a known player. The view continues reading right after the view ID, with
    // the identifier that followed any timestamp.
    NetworkMessageInfo info;
    info.timeStamp = time;
    info.sender = player;
    info.viewID = viewID;
    view->ReceiveState(m_BitStream, info, identifier);
}

// Marks the player as disconnected, tells the scripts while the record is still there to look up,
// and only then erases it. An unknown address is logged and changes nothing.
void NetworkManager::RemovePlayer(const SystemAddress& address)
{
    const int player = GetPlayerIDForAddress(address);
    if (player == -1)
    {
        NetworkLog(this, kNetworkLogErrors, nullptr,
                   "A client which was not in the connected player list disconnected. ???");
        return;
    }
    GetPlayerRecord(address)->isDisconnected = true;
    SendScriptMessage(kOnPlayerDisconnected, player);
    // The scripts may have changed the table.
    for (auto it = m_Players.begin(); it != m_Players.end(); ++it)
    {
        if (it->playerAddress != address)
            continue;
        // Frees the slot for GetValidInitIndex: after the player with init index 1 leaves, the
        // next one to join gets 1 if slot 0 is taken. The range check guards the vector access.
        if (it->initIndex >= 0 && it->initIndex < static_cast<int>(m_UsedInitIndices.size()))
            m_UsedInitIndices[static_cast<std::size_t>(it->initIndex)] = false;
        m_Players.erase(it);
        // Erasing invalidates the iterator, so the loop must stop here.
        break;
    }
}

// Handlers run while the player table is still filled. The peer itself isn't shut down. Since the
// type is now disconnected, a later ResetConnection doesn't send the event a second time.
void NetworkManager::ClientConnectionLost(int identifier)
{
    SendScriptMessage(kOnDisconnectedFromServer, identifier);
    m_PeerType = kNetworkDisconnected;
    m_Players.clear();
}

IMPLEMENT_CLASS(NetworkManager)
IMPLEMENT_OBJECT_SERIALIZE(NetworkManager)
