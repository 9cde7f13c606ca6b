// Remote procedure calls of the network manager: relaying a received call by
// mode and group, the buffer of calls replayed to players who join later, and
// the engine's four calls (instantiate, destroy, view-ID batches).

#include "Runtime/BaseClasses/CloneObject.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/ScriptOperations.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkMessages.h"
#include "Runtime/Network/NetworkView.h"
#include "Runtime/Network/PackMonoRPC.h"
#include "Runtime/Network/StatePacker.h"
#include "Runtime/Utilities/LogAssert.h"

using namespace RakNet;

namespace
{
// As a component index this value means that the prefab itself is cloned, so a component at index
// 255 cannot be named on the wire.
constexpr std::uint8_t kWholePrefab = 255;
// A view ID takes at least 16 bits on the wire.
constexpr std::uint32_t kMinimumViewIDBits = 16;

// A stream over the call's parameter bytes.
BitStream ParameterStream(const RPCParameters& call)
{
    // The bit count is rounded up to whole bytes, so 17 bits give a 3-byte stream. Up to 7 padding
    // bits can therefore still be read after the last parameter.
    return BitStream(call.input, (call.numberOfBitsOfData + 7) / 8);
}

// The engine's calls arrive in free functions, so the manager is looked up through the peer that
// received the call. A null call gives null, and each handler returns at once on null.
NetworkManager* ManagerOf(const RPCParameters* call)
{
    return call != nullptr ? NetworkManager::FindByPeer(call->recipient) : nullptr;
}

// Whether the call came from the server this client is connected to.
bool IsFromServer(const NetworkManager& manager, const SystemAddress& sender)
{
    // The proxy's address counts only while the proxy is in use. On a machine that is not a client
    // the result is false whoever sent the call.
    return manager.IsClient() && (sender == manager.GetServerAddress() ||
                                  (manager.GetUseProxy() && sender == manager.GetProxyAddress()));
}
} // namespace

// The field order here is the wire format and must match ReadNetworkInstantiateParameters step by
// step. The group has to stay first, because RPCNetworkInstantiate reads it alone before it
// decides whether to parse the rest.
void WriteNetworkInstantiateParameters(BitStream& stream, NetworkInstantiateParameters& parameters)
{
    StatePacker packer(stream, false);
    std::int32_t group = static_cast<std::int32_t>(parameters.group);
    packer.PackInt(group);
    for (std::uint32_t& word : parameters.asset.data)
    {
        // The packer takes signed integers by reference, so each unsigned word goes through a
        // signed local. The reader casts it back.
        std::int32_t value = static_cast<std::int32_t>(word);
        packer.PackInt(value);
    }
    packer.PackByte(parameters.componentIndex);
    packer.PackVector3(parameters.position, 0.0f);
    packer.PackQuaternion(parameters.rotation, 0.0f);
    std::int32_t count = static_cast<std::int32_t>(parameters.viewIDs.size());
    // The count goes ahead of the IDs so that the reader can check it and size its list before it
    // unpacks the first one.
    packer.PackInt(count);
    for (NetworkViewID& viewID : parameters.viewIDs)
        packer.PackViewID(viewID);
}

// Fills the parameters in the order in which they were written. On false they may be partly filled
// and must not be used.
bool ReadNetworkInstantiateParameters(BitStream& stream, NetworkInstantiateParameters& parameters)
{
    StatePacker packer(stream, true);
    std::int32_t group = 0;
    packer.PackInt(group);
    parameters.group = static_cast<std::uint32_t>(group);
    for (std::uint32_t& word : parameters.asset.data)
    {
        std::int32_t value = 0;
        packer.PackInt(value);
        word = static_cast<std::uint32_t>(value);
    }
    packer.PackByte(parameters.componentIndex);
    packer.PackVector3(parameters.position, 0.0f);
    packer.PackQuaternion(parameters.rotation, 0.0f);
    std::int32_t count = 0;
    packer.PackInt(count);
    // The count is checked before memory is set aside for it. Each ID needs at least 16 bits, so
    // with 64 unread bits a count of 4 passes and 5 is refused. Without this a short message could
    // ask for a huge list.
    if (!packer.ReadOK() || count < 0 ||
        static_cast<std::uint32_t>(count) > stream.GetNumberOfUnreadBits() / kMinimumViewIDBits)
        return false;
    parameters.viewIDs.assign(static_cast<std::size_t>(count), NetworkViewID());
    for (NetworkViewID& viewID : parameters.viewIDs)
        packer.PackViewID(viewID);
    // Checked a second time because an ID can take more than the minimum, so a count that passed
    // above does not prove that the last IDs were really there.
    return packer.ReadOK();
}

// Has an effect only on a server; elsewhere it logs and returns. The mode holds two independent
// parts: the receivers under kRPCReceiverMask, and the kRPCBuffered flag.
void NetworkManager::RelayRPC(const char* name, std::uint32_t mode, const NetworkViewID& viewID, int group,
                              const std::uint64_t* timestamp, const SystemAddress& sender,
                              BitStream& parameters)
{
    NetworkLog(this, kNetworkLogFull, nullptr, "Relay RPC - name: %s - mode %d - sender %s", name,
               static_cast<int>(mode & kRPCReceiverMask), sender.ToString().c_str());
    if (m_PeerType != kNetworkServer)
        return;
    const std::uint32_t receivers = mode & kRPCReceiverMask;
    // Both modes reach the same players from here, since RelayRPCToClients leaves out the sender
    // in either case.
    if (receivers == kRPCOthers || receivers == kRPCAll)
        RelayRPCToClients(name, parameters, sender, timestamp, group);
    // The flag is tested apart from the receivers, so a call that was not relayed to anyone can
    // still be buffered. The sender is kept as a player ID, which is what RemoveRPCs matches on.
    if ((mode & kRPCBuffered) != 0)
        AddRPCToBuffer(name, GetPlayerIDForAddress(sender), viewID, group, parameters);
}

// Hides from callers whether a player is reached directly or through the proxy. Both paths use the
// same priority, reliability and channel 0. The result is that of the peer's send, and logging a
// failure is left to the caller.
bool NetworkManager::SendToPlayer(const char* name, const BitStream* parameters, const PlayerTable& player,
                                  const std::uint64_t* timestamp)
{
    if (player.relayed)
    {
        // The packet goes to the proxy's address, so the prefix has to carry the address of the
        // player it is meant for.
        BitStream prefix;
        prefix.Write<std::uint8_t>(ID_PROXY_CLIENT_MESSAGE);
        player.playerAddress.Write(prefix);
        return m_Peer->RPC(name, parameters, HIGH_PRIORITY, RELIABLE_ORDERED, 0, m_ProxyAddress, prefix,
                           timestamp);
    }
    return m_Peer->RPC(name, parameters, HIGH_PRIORITY, RELIABLE_ORDERED, 0, player.playerAddress, false,
                       timestamp);
}

// Sends to each player except the sender, those to whom the group may not be sent, and those
// marked as disconnected. A failed send is logged and the loop goes on to the next player.
void NetworkManager::RelayRPCToClients(const char* name, BitStream& parameters, const SystemAddress& sender,
                                       const std::uint64_t* timestamp, int group)
{
    // A copy: sends may change the table (never in this build, but cheaply safe).
    const std::vector<PlayerTable> players = m_Players;
    // The batch object lives until the function returns, so it spans the sends to all the players.
    RakPeerInterface::SendBatch batch(*m_Peer);
    for (const PlayerTable& player : players)
    {
        if (player.playerAddress == sender || !MaySendGroupTo(player.playerAddress, group) ||
            player.isDisconnected)
            continue;
        if (!SendToPlayer(name, &parameters, player, timestamp))
            NetworkLog(this, kNetworkLogErrors, nullptr,
                       player.relayed ? "Couldn't send RPC function '%s' through proxy\n"
                                      : "Couldn't send RPC function '%s'\n",
                       name);
    }
}

// Walks the whole buffer, and AddRPCToBuffer calls it for each new call, so the cost of adding
// grows with the number of calls held.
int NetworkManager::CountBufferedRPCs(int sender) const
{
    int count = 0;
    for (const RPCMsg& message : m_RPCBuffer)
        count += message.sender == sender;
    return count;
}

// Keeps a call for replay by SendBufferedRPCs. When a limit is reached the new call is dropped and
// those already held stay.
void NetworkManager::AddRPCToBuffer(const char* name, int sender, const NetworkViewID& viewID, int group,
                                    BitStream& parameters)
{
    // With a limit of 100, the 100th call is still stored and the 101st is refused. Senders that
    // have no player ID are all counted under -1 and so share one player's allowance.
    if (static_cast<int>(m_RPCBuffer.size()) >= m_MaxBufferedRPCs ||
        CountBufferedRPCs(sender) >= m_MaxBufferedRPCsPerPlayer)
    {
        NetworkLog(this, kNetworkLogErrors, nullptr,
                   "RPC '%s' from player %d was not buffered: the RPC buffer is full.", name, sender);
        return;
    }
    RPCMsg message;
    message.name = name;
    message.sender = sender;
    message.viewID = viewID;
    message.group = group;
    // Built from the start of the data and not from the read position, so it makes no difference
    // how far the caller has read. The length is in whole bytes.
    message.parameters = std::make_unique<BitStream>(parameters.GetData(), parameters.GetNumberOfBytesUsed());
    // Appending keeps the calls in order of arrival, on which the replay relies. The message owns
    // its stream through a unique pointer and therefore has to be moved.
    m_RPCBuffer.push_back(std::move(message));
    NetworkLog(this, kNetworkLogInformational, nullptr, "Added RPC '%s' to buffer.", name);
}

// Replays the buffer to one player from oldest to newest, so that an instantiate arrives before
// later calls that need its object. The buffer itself is left unchanged.
void NetworkManager::SendBufferedRPCs(const PlayerTable& player)
{
    // Buffered messages store no time of their own, so the whole replay carries the time at which
    // it started.
    const std::uint64_t now = GetTimestamp();
    RakPeerInterface::SendBatch batch(*m_Peer);
    for (const RPCMsg& message : m_RPCBuffer)
        if (!SendToPlayer(message.name.c_str(), message.parameters.get(), player, &now))
            NetworkLog(this, kNetworkLogErrors, nullptr,
                       player.relayed ? "Couldn't send buffered RPCs to proxied client"
                                      : "Couldn't send buffered RPCs to client");
}

// A client forwards the request to the server; any other peer filters its own buffer. A player of
// -1 matches every sender, and a zero view ID matches every view.
void NetworkManager::RemoveRPCs(int player, const NetworkViewID& viewID, std::uint32_t groupMask)
{
    if (m_PeerType == kNetworkClient)
    {
        // The order of message ID, player, view ID and mask is the one MsgRemoveRPCs reads. The
        // stream is a member reused between messages, so it must be emptied first.
        m_BitStream.Reset();
        m_BitStream.Write<std::uint8_t>(ID_REMOVE_RPCS);
        m_BitStream.Write(static_cast<std::int32_t>(player));
        NetworkViewID packed = viewID;
        packed.Pack(m_BitStream);
        m_BitStream.Write(groupMask);
        if (m_Peer->Send(&m_BitStream, HIGH_PRIORITY, RELIABLE_ORDERED, 0, m_ServerAddress, false))
            NetworkLog(this, kNetworkLogInformational, nullptr, "Sent remove RPCs player command to server");
        else
            NetworkLog(this, kNetworkLogErrors, nullptr, "Failed to send remove RPCs command to network");
        return;
    }
    int removed = 0;
    for (auto it = m_RPCBuffer.begin(); it != m_RPCBuffer.end();)
    {
        // All three tests must hold. Player 3 with a zero view ID removes what player 3 sent in
        // the groups of the mask, whatever the view. The group is cut to its low 8 bits, so 257 is
        // tested as group 1.
        const bool matches = IsGroupEnabled(groupMask, it->group & 0xff) &&
                             (viewID.IsZero() || it->viewID == viewID) &&
                             (player == -1 || player == it->sender);
        if (!matches)
        {
            ++it;
            continue;
        }
        // Logged before the erase, because the erase destroys the message that the iterator points
        // to.
        NetworkLog(this, kNetworkLogInformational, nullptr,
                   "RPC %s with %s, player ID %d and group %d, removed from RPC buffer.", it->name.c_str(),
                   it->viewID.ToString().c_str(), it->sender, it->group);
        // The erase returns the iterator to the next message, so the loop advances by itself only
        // when a message is kept.
        it = m_RPCBuffer.erase(it);
        ++removed;
    }
    NetworkLog(this, kNetworkLogInformational, nullptr, "%d RPC function were removed with RemoveRPC",
               removed);
}

// Server side of the command that RemoveRPCs sends from a client. The fields are read and the
// sender's right to remove is settled before the buffer is touched.
void NetworkManager::MsgRemoveRPCs()
{
    if (m_PeerType != kNetworkServer)
    {
        NetworkLog(this, kNetworkLogErrors, nullptr,
                   "Remove RPCs command received by a machine that is not the server.");
        return;
    }
    m_BitStream = BitStream(m_Packet->data, m_Packet->length);
    // Skips the message ID byte, which was already used to choose this handler.
    m_BitStream.IgnoreBits(8);
    std::int32_t player = 0;
    NetworkViewID viewID;
    std::uint32_t mask = 0;
    if (!m_BitStream.Read(player) || !viewID.Unpack(m_BitStream) || !m_BitStream.Read(mask))
    {
        NetworkLog(this, kNetworkLogErrors, nullptr, "Malformed remove RPCs command from %s",
                   m_Packet->systemAddress.ToString().c_str());
        return;
    }
    // A client removes only what it sent, or the calls to the views it owns.
    const int sender = GetPlayerIDForAddress(m_Packet->systemAddress);
    // This has to come before the comparison below. A sender without a player ID is -1, which
    // would equal a requested player of -1, and that value stands for every sender in RemoveRPCs.
    if (sender == -1)
    {
        NetworkLog(this, kNetworkLogErrors, nullptr,
                   "Remove RPCs command from %s, which is not a player, was ignored.",
                   m_Packet->systemAddress.ToString().c_str());
        return;
    }
    const bool ownsView = !viewID.IsZero() && m_ViewIDAllocator.FindOwner(viewID) == sender;
    // For player 3, a request for player 3 passes with or without a view. A request for -1 or for
    // player 5 passes only if it names a view that player 3 owns.
    if (player != sender && !ownsView)
    {
        NetworkLog(this, kNetworkLogErrors, nullptr,
                   "Player %d may not remove the buffered RPCs of player %d; the command was ignored.",
                   sender, player);
        return;
    }
    // The owner of a view may pass -1 here and so clear the calls that all players made to that
    // view. Without ownership the two IDs are equal at this point.
    RemoveRPCs(ownsView ? player : sender, viewID, mask);
}

// Walks an object and its children depth first, its own components before its children. Without
// assign it adds the number of views to remaining. With assign, remaining must start at the size
// of viewIDs and counts down: 0 at the end is an exact match, a positive value is the number of
// unused IDs, and -1 means there were too few. IDs are matched by position alone, so both sides
// must walk the same hierarchy in the same order.
void NetworkManager::AssignViewIDs(Transform& transform, const std::vector<NetworkViewID>& viewIDs,
                                   int& remaining, bool assign)
{
    Quelt::GameObject* gameObject = transform.GetGameObjectPtr();
    if (gameObject == nullptr)
        return;
    for (int i = 0; i < gameObject->GetComponentCount(); ++i)
    {
        auto* view = dynamic_object_cast<NetworkView>(gameObject->GetComponentPtrAtIndex(i));
        if (view == nullptr)
            continue;
        if (!assign)
        {
            ++remaining;
            continue;
        }
        if (remaining <= 0)
        {
            // Marks a view for which no ID was left. The negative value also makes the callers up
            // the hierarchy stop.
            remaining = -1;
            return;
        }
        // With 3 IDs, remaining runs 3, 2, 1 and the index runs 0, 1, 2.
        const std::size_t next = viewIDs.size() - static_cast<std::size_t>(remaining);
        view->SetViewID(viewIDs[next]);
        --remaining;
    }
    for (int i = 0; i < transform.GetChildrenCount(); ++i)
    {
        if (Transform* child = transform.GetChild(i))
            AssignViewIDs(*child, viewIDs, remaining, assign);
        if (assign && remaining < 0)
            return;
    }
}

// Calls the script method on each behaviour of the object that has one, then on its children. It
// must run after AssignViewIDs and AwakeClonedObjects, so that scripts find their views numbered
// and their objects awake.
void NetworkManager::SendOnNetworkInstantiate(Transform& transform, std::uint64_t timestamp,
                                              const SystemAddress& sender)
{
    Quelt::GameObject* gameObject = transform.GetGameObjectPtr();
    if (gameObject == nullptr)
        return;
    for (int i = 0; i < gameObject->GetComponentCount(); ++i)
    {
        auto* behaviour = dynamic_object_cast<MonoBehaviour>(gameObject->GetComponentPtrAtIndex(i));
        if (behaviour == nullptr)
            continue;
        if (behaviour->GetScript() == nullptr)
        {
            NetworkLog(this, kNetworkLogErrors, nullptr,
                       "Network instantiated object, %s, has a missing script component attached",
                       gameObject->GetName());
            continue;
        }
        MonoMethod* method = behaviour->GetMethod(kScriptOnNetworkInstantiate);
        // A script without this method is normal and is passed over silently, unlike the missing
        // script above, which is logged.
        if (method == nullptr || behaviour->GetInstance() == nullptr)
            continue;
        // The callback takes nothing from the wire; the sender and the time are handed over as
        // separate arguments.
        BitStream empty;
        InvokeRPCFromStream(*behaviour, method, empty, GetPlayerIDForAddress(sender), NetworkViewID(),
                            timestamp, nullptr);
    }
    for (int i = 0; i < transform.GetChildrenCount(); ++i)
        if (Transform* child = transform.GetChild(i))
            SendOnNetworkInstantiate(*child, timestamp, sender);
}

// Parses, checks and then clones. Each return of false comes before the clone is made, so a
// refused call leaves no object behind, and RPCNetworkInstantiate does not relay it.
bool NetworkManager::NetworkInstantiateImpl(BitStream& stream, const SystemAddress& sender,
                                            std::uint64_t timestamp)
{
    NetworkInstantiateParameters parameters;
    if (!ReadNetworkInstantiateParameters(stream, parameters))
    {
        NetworkLog(this, kNetworkLogErrors, nullptr, "Network.Instantiate parameters from %s are malformed.",
                   sender.ToString().c_str());
        return false;
    }
    // A server takes view IDs only from the batches it gave the sender.
    if (m_PeerType == kNetworkServer)
    {
        const int player = GetPlayerIDForAddress(sender);
        // One unsuitable ID refuses the whole call. The test for -1 turns down a sender who is not
        // a player, whatever owner the allocator reports.
        for (const NetworkViewID& viewID : parameters.viewIDs)
            if (viewID.IsSceneID() || m_ViewIDAllocator.FindOwner(viewID) != player || player == -1)
            {
                NetworkLog(
                    this, kNetworkLogErrors, nullptr,
                    "Network.Instantiate from %s refused: view ID %s was not allocated to that player.",
                    sender.ToString().c_str(), viewID.ToString().c_str());
                return false;
            }
    }
    auto found = m_AssetToPrefab.find(parameters.asset);
    if (found == m_AssetToPrefab.end())
    {
        NetworkLog(
            this, kNetworkLogErrors, nullptr,
            "Network.Instantiate on the receiving client failed because the asset couldn't be found in the "
            "project");
        return false;
    }
    Quelt::GameObject* prefab = found->second;
    // The asset is listed but has no prefab, which is a different failure from an asset that is
    // not in the table.
    if (prefab == nullptr)
    {
        NetworkLog(this, kNetworkLogErrors, nullptr,
                   "Network.Instantiate sent component but found asset is not a prefab.");
        return false;
    }
    Object* source = prefab;
    if (parameters.componentIndex != kWholePrefab)
    {
        // The index comes off the wire. For a prefab with 4 components, 0 to 3 are valid, and 255
        // was already taken out above.
        if (parameters.componentIndex >= prefab->GetComponentCount())
        {
            NetworkLog(this, kNetworkLogErrors, nullptr,
                       "Network.Instantiate component index is out of bounds.");
            return false;
        }
        source = prefab->GetComponentPtrAtIndex(parameters.componentIndex);
    }
    TempRemapTable remap;
    Object* clone = CloneObject(source, parameters.position, parameters.rotation, remap);
    Quelt::GameObject* cloneObject = dynamic_object_cast<Quelt::GameObject>(clone);
    // Cloning from a component returns a component, so its game object has to be fetched before
    // the hierarchy can be walked.
    if (cloneObject == nullptr)
        if (Component* component = dynamic_object_cast<Component>(clone))
            cloneObject = component->GetGameObjectPtr();
    Transform* transform = cloneObject != nullptr ? cloneObject->QueryComponent<Transform>() : nullptr;
    if (transform != nullptr)
    {
        int remaining = static_cast<int>(parameters.viewIDs.size());
        // Done while the clone is still asleep, so that code run by AwakeClonedObjects already
        // sees the final view IDs.
        AssignViewIDs(*transform, parameters.viewIDs, remaining, true);
        // A mismatch is only logged. The object stays, the function still returns true, and a
        // server goes on to relay the call.
        if (remaining != 0)
            NetworkLog(
                this, kNetworkLogErrors, nullptr,
                "Network.Instantiate received non-matching number of view id's as contained in prefab");
    }
    // The table filled by CloneObject tells this step which objects to wake.
    AwakeClonedObjects(remap);
    if (transform != nullptr)
        SendOnNetworkInstantiate(*transform, timestamp, sender);
    return true;
}

// Runs on clients and on the server. The stream is read from its start three times: for the group,
// for the parameters and for the relay, so the read pointer is reset in between.
void RPCNetworkInstantiate(RPCParameters* call)
{
    NetworkManager* manager = ManagerOf(call);
    if (manager == nullptr)
        return;
    // Clients take instantiates only from their server.
    if (manager->IsClient() && !IsFromServer(*manager, call->sender))
    {
        NetworkLog(manager, kNetworkLogErrors, nullptr,
                   "Network.Instantiate from %s, which is not the server, was ignored.",
                   call->sender.ToString().c_str());
        return;
    }
    BitStream stream = ParameterStream(*call);
    std::uint32_t group = 0;
    stream.Read(group);
    // Tested before the full parse, so a call in a disabled group creates nothing and is neither
    // relayed nor buffered.
    if (!manager->MayReceiveGroupFrom(call->sender, static_cast<int>(group)))
    {
        NetworkLog(manager, kNetworkLogInformational, nullptr,
                   "Network.Instantiate was ignored since the group of the network view is disabled.");
        return;
    }
    stream.ResetReadPointer();
    if (!manager->NetworkInstantiateImpl(stream, call->sender, call->remoteTimestamp))
        return;
    stream.ResetReadPointer();
    const std::uint64_t timestamp = call->remoteTimestamp;
    // On a client this does no more than log. On a server the call is buffered with a zero view
    // ID, so RemoveRPCs finds it by player and group but not when a specific view is named.
    manager->RelayRPC(call->functionName, kRPCAll | kRPCBuffered, NetworkViewID(), static_cast<int>(group),
                      &timestamp, call->sender, stream);
}

// Destroys the object locally and, on a server, passes the call on to the other clients.
void RPCNetworkDestroy(RPCParameters* call)
{
    NetworkManager* manager = ManagerOf(call);
    if (manager == nullptr)
        return;
    if (manager->IsClient() && !IsFromServer(*manager, call->sender))
    {
        NetworkLog(manager, kNetworkLogErrors, nullptr,
                   "Network.Destroy from %s, which is not the server, was ignored.",
                   call->sender.ToString().c_str());
        return;
    }
    BitStream stream = ParameterStream(*call);
    NetworkViewID viewID;
    viewID.Unpack(stream);
    NetworkLog(manager, kNetworkLogFull, nullptr, "Network destroying view ID '%s'",
               viewID.ToString().c_str());
    int group = 0;
    NetworkView* view = manager->ViewIDToNetworkView(viewID);
    if (view != nullptr)
    {
        // On a server a client destroys only the views it owns.
        if (manager->IsServer() && view->GetOwnerAddress() != call->sender)
        {
            NetworkLog(manager, kNetworkLogErrors, nullptr,
                       "Network.Destroy of view '%s' from %s, which does not own it, was ignored.",
                       viewID.ToString().c_str(), call->sender.ToString().c_str());
            return;
        }
        // Read before the destroy, since the view belongs to the object and may be gone
        // afterwards.
        group = view->GetGroup();
        if (Quelt::GameObject* gameObject = view->GetGameObjectPtr())
            DestroyObjectFromScript(gameObject->GetInstanceID(), 0.0f);
    }
    else
        NetworkLog(
            manager, kNetworkLogErrors, nullptr,
            "Couldn't perform remote Network.Destroy because the network view '%s' could not be located.",
            viewID.ToString().c_str());
    stream.ResetReadPointer();
    // Goes straight to RelayRPCToClients and not through RelayRPC, so a destroy is not added to
    // the buffer.
    if (manager->IsServer())
        manager->RelayRPCToClients(kRPCNetworkDestroy, stream, call->sender, nullptr, group);
}

// Answers a client's request for view IDs with the index of one batch. Requests from senders who
// are not players, or who hold the most batches allowed, get no reply.
void RPCRequestViewIDBatch(RPCParameters* call)
{
    NetworkManager* manager = ManagerOf(call);
    if (manager == nullptr || !manager->IsServer())
        return;
    const int player = manager->GetPlayerIDForAddress(call->sender);
    if (player == -1)
    {
        NetworkLog(manager, kNetworkLogErrors, nullptr,
                   "Failed to send RPC batch to because he is not in the player list!");
        return;
    }
    if (!manager->MayAllocateBatchFor(player))
    {
        NetworkLog(manager, kNetworkLogErrors, nullptr,
                   "View ID batch request of player %d refused: it holds the most allowed.", player);
        return;
    }
    BitStream batch;
    // The batch is allocated in the player's name, and NetworkInstantiateImpl later asks this same
    // allocator who owns an ID. The index is sent as 32 bits, the size RPCReceiveViewIDBatch
    // reads.
    batch.Write(static_cast<std::int32_t>(manager->GetViewIDAllocator().AllocateBatch(player)));
    if (!manager->GetPeer().RPC(kRPCReceiveViewIDBatch, &batch, HIGH_PRIORITY, RELIABLE_ORDERED, 0,
                                call->sender, false, nullptr))
        NetworkLog(manager, kNetworkLogErrors, nullptr, "Failed to send RPC batch to client!");
}

// Takes in the batch index that RPCRequestViewIDBatch sent. It is used only if it could be read
// and came from the server's address.
void RPCReceiveViewIDBatch(RPCParameters* call)
{
    NetworkManager* manager = ManagerOf(call);
    if (manager == nullptr)
        return;
    BitStream stream = ParameterStream(*call);
    std::int32_t batch = 0;
    if (stream.Read(batch) && call->sender == manager->GetServerAddress())
    {
        ViewIDBatchAllocator& allocator = manager->GetViewIDAllocator();
        allocator.FeedAvailableBatch(batch);
        // Each accepted batch settles one request. A reply that is rejected leaves the count as it
        // was.
        allocator.SetOutstandingRequests(allocator.GetOutstandingRequests() - 1);
    }
    else
        NetworkLog(manager, kNetworkLogErrors, nullptr, "Failed receiving RPC batch index");
}
