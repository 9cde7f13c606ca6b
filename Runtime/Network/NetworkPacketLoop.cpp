// The network manager's per-frame packet loop, its connection set-up and its
// state sends.

#include "External/NetworkKit/MessageIdentifiers.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Network/ConnectionTester.h"
#include "Runtime/Network/MasterServerInterface.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkMessages.h"
#include "Runtime/Network/NetworkView.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <optional>

using namespace RakNet;

namespace
{
constexpr unsigned kConnectAttempts = 12;
// Twelve attempts at this spacing make a connection request give up after roughly 12 * 500 ms = 6
// seconds.
constexpr unsigned kConnectIntervalMS = 500;

// Falls back to the static clock when there is no time manager, so send timing works without one.
double RealtimeNow()
{
    if (TimeManager* time = GetTimeManagerPtr())
        return time->GetRealtimeSinceStartup();
    return TimeManager::GetClockTime();
}

// Thread entry point for the ping queue. The argument is cast back without a check, so Run must be
// given a PingTime pointer and never null.
void* RunPing(void* job)
{
    PingImpl(*static_cast<PingTime*>(job));
    return nullptr;
}
} // namespace

// Answers only while a packet is being handled: NetworkUpdate clears m_Packet after each one, and
// from then on every address compares false.
bool NetworkManager::IsFrom(const SystemAddress& address) const
{
    return m_Packet != nullptr && m_Packet->systemAddress == address;
}

// Runs one network frame: timeouts and the connection test first, then at most one new ping, then
// the waiting packets, and last the state sends. Handlers reach the current packet through
// m_Packet, which this method alone receives, frees and clears.
void NetworkManager::NetworkUpdate()
{
    CurrentNetworkManager current(this);
    // With the queue paused the packet stays null and the loop below is skipped, while the
    // timeout, the tester, pings and state sends still run.
    m_Packet = m_MessageQueueRunning ? m_Peer->ReceiveIgnoreRPC() : nullptr;

    // A pending NAT connection has five seconds to be answered by a pong, which clears the flag in
    // HandlePacket. The test comes before packet handling, so once the time is up, a pong waiting
    // in this same frame no longer counts.
    if (m_PendingNatConnect && SecondsNow() > m_PendingNatConnectTime + 5)
    {
        m_PendingNatConnect = false;
        NetworkLog(this, kNetworkLogErrors, nullptr,
                   "Unable to connect internally to NAT target(s), no response.");
        SendScriptMessage(kOnFailedToConnect, -5);
    }
    if (m_ConnectionTester)
        m_ConnectionTesterStatus = m_ConnectionTester->Update(*this);

    if (!m_PingQueue.empty() && !m_PingThread.IsRunning())
    {
        // Joins the last ping before the next one starts.
        m_PingThread.WaitForExit();
        // One ping runs at a time and the others wait for later frames. The job leaves the queue
        // as soon as its thread is started, not when the ping is done.
        m_PingThread.Run(&RunPing, m_PingQueue.front());
        m_PingQueue.pop_front();
    }

    bool endFrame = false;
    // A handler may pause the queue or end the frame, so both are checked after each packet,
    // before another is received. The current packet is freed ahead of that check, so leaving the
    // loop never leaks it, and packets not yet received stay with the peer.
    while (m_Packet != nullptr)
    {
        const int identifier = GetPacketIdentifier(m_Packet->data, m_Packet->length);
        endFrame = !HandlePacket(identifier);
        m_Peer->DeallocatePacket(m_Packet);
        m_Packet = nullptr;
        if (endFrame || !m_MessageQueueRunning)
            break;
        m_Packet = m_Peer->ReceiveIgnoreRPC();
    }
    // A handler that returned false also cancels this frame's state sends, and a handler may have
    // shut the peer down in the meantime.
    if (endFrame || !m_Peer->IsActive())
        return;
    SendStates();
    RakSleep(0);
}

void NetworkManager::QueuePing(PingTime* job)
{
    // Null jobs are dropped here because RunPing dereferences its job without a check.
    if (job != nullptr)
        m_PingQueue.push_back(job);
}

void NetworkManager::SendStates()
{
    const double now = RealtimeNow();
    // A send rate of zero or less turns state sends off, and testing it first keeps the division
    // valid. At a rate of 10 with the last send at 2.00, the next pass needs a time later than
    // 2.10.
    if (m_Sendrate <= 0.0f || !(1.0 / m_Sendrate + m_LastSendTime < now) || m_Players.empty())
        return;
    SendStatePass();
    // The time of this pass is stored, not the time it was due, so a slow frame is not followed by
    // a burst. At a rate of 10, a pass at 2.13 that was due at 2.10 puts the next one after 2.23.
    m_LastSendTime = now;
}

void NetworkManager::SendStatePass()
{
    const SystemAddress own = GetOwnAddress();
    // A view may leave the list while it sends (a script's serialisation).
    std::vector<NetworkView*> views;
    for (ListNode<NetworkView>& node : m_SynchronizedViews)
        views.push_back(node.GetData());
    // Lives until the end of the function, so every send in the loop falls within the batch's
    // lifetime.
    RakPeerInterface::SendBatch batch(*m_Peer);
    for (NetworkView* view : views)
    {
        if (!IsGroupEnabled(m_SendGroupMask, view->GetGroup()))
            continue;
        // The server passes every view in an enabled group on to the others, whoever owns it. A
        // client sends only the views it owns, and only to the server. Any other peer type sends
        // nothing.
        if (m_PeerType == kNetworkServer)
            view->SendToAllButOwner();
        else if (m_PeerType == kNetworkClient && view->GetOwnerAddress() == own)
            view->SendState(m_ServerAddress, false);
    }
}

// Dispatches the packet in m_Packet. True lets the loop go on to the next packet; false ends the
// frame without handling more packets or sending states. Packets from the master server are
// offered to HandleMasterServerPacket first and reach the switch only when it returns no value.
bool NetworkManager::HandlePacket(int identifier)
{
    // A reference into the packet, valid because NetworkUpdate frees the packet only after this
    // method has returned.
    const SystemAddress& sender = m_Packet->systemAddress;
    // A redirect goes in whoever sent it, so that one from a wrong address is logged as such and
    // refused instead of being reported as an unhandled message.
    if (MasterServerInterface* masterServer = GetMasterServerInterfacePtr())
        if (sender == masterServer->GetMasterServerAddress() || identifier == ID_MASTER_REDIRECT)
            if (std::optional<bool> handled = HandleMasterServerPacket(*masterServer, identifier))
                return *handled;
    switch (identifier)
    {
    case ID_PING:
        return true;
    case ID_RPC:
        // The call returns an error text, or null on success; a failed RPC is logged and the loop
        // carries on.
        if (const char* error = m_Peer->HandleRPCPacket(m_Packet->data, m_Packet->length, sender))
            NetworkLog(this, kNetworkLogErrors, nullptr, "%s", error);
        return true;
    case ID_CONNECTION_REQUEST_ACCEPTED:
        return HandleConnectionAccepted();
    case ID_CONNECTION_ATTEMPT_FAILED:
        NetworkLog(this, kNetworkLogErrors, nullptr,
                   "The connection request to %s failed. Are you sure the server can be connected to?",
                   sender.ToString().c_str());
        SendScriptMessage(kOnFailedToConnect, ID_CONNECTION_ATTEMPT_FAILED);
        return true;
    case ID_NEW_INCOMING_CONNECTION:
        // A connection coming in from the tester's address shows that this machine can be reached
        // from outside. It must be checked before the peer type, or a machine that is not a server
        // would close the connection as unwanted. The non-zero test keeps an unset tester address
        // from matching.
        if (sender == m_ConnectionTesterAddress && m_ConnectionTesterAddress.binaryAddress != 0)
        {
            if (m_ConnectionTester)
            {
                m_ConnectionTesterStatus = kConnectionTestConnectable;
                m_ConnectionTester->ReportConnectable();
            }
            return false;
        }
        if (m_PeerType == kNetworkServer)
        {
            NetworkLog(this, kNetworkLogInformational, nullptr, "New connection established (%s)",
                       sender.ToString().c_str());
            return true;
        }
        m_Peer->CloseConnection(sender, true, 0, LOW_PRIORITY);
        NetworkLog(this, kNetworkLogErrors, nullptr, "New incoming connection but not a server.");
        return false;
    case ID_NO_FREE_INCOMING_CONNECTIONS:
        NetworkLog(this, kNetworkLogErrors, nullptr,
                   "The system we attempted to connect to is not accepting new connections.");
        SendScriptMessage(kOnFailedToConnect, ID_NO_FREE_INCOMING_CONNECTIONS);
        return true;
    case ID_DISCONNECTION_NOTIFICATION:
    case ID_CONNECTION_LOST:
        return HandleDisconnection(identifier);
    case ID_RSA_PUBLIC_KEY_MISMATCH:
        NetworkLog(
            this, kNetworkLogErrors, nullptr,
            "We preset an RSA public key which does not match what the system we connected to is using.");
        SendScriptMessage(kOnFailedToConnect, ID_RSA_PUBLIC_KEY_MISMATCH);
        return true;
    case ID_CONNECTION_BANNED:
        NetworkLog(this, kNetworkLogErrors, nullptr,
                   "We are banned from the system we attempted to connect to.");
        SendScriptMessage(kOnFailedToConnect, ID_CONNECTION_BANNED);
        return true;
    case ID_INVALID_PASSWORD:
        if (IsFrom(m_ProxyAddress))
            NetworkLog(
                this, kNetworkLogErrors, nullptr,
                "The proxy server is using a password and has refused our connection because we did not set "
                "it "
                "correctly.");
        else
            NetworkLog(
                this, kNetworkLogErrors, nullptr,
                "The remote system is using a password and has refused our connection because we did not set "
                "the "
                "correct password.");
        SendScriptMessage(kOnFailedToConnect, ID_INVALID_PASSWORD);
        return true;
    case ID_MODIFIED_PACKET:
        NetworkLog(this, kNetworkLogErrors, nullptr, "A packet has been tampered with in transit.");
        return true;
    case ID_PONG:
        LogString(Format("Received pong from %s", sender.ToString().c_str()));
        // Outside a pending NAT connection a pong is only logged.
        if (!m_PendingNatConnect)
            return true;
        // Only a target of the pending connection gets the server password.
        if (std::find(m_PendingNatTargets.begin(), m_PendingNatTargets.end(), sender) ==
            m_PendingNatTargets.end())
        {
            NetworkLog(this, kNetworkLogErrors, nullptr,
                       "Pong from %s, which is not a NAT connection target, was ignored.",
                       sender.ToString().c_str());
            return true;
        }
        // Cleared before connecting, so the first target to answer wins: pongs from the other
        // targets then stop at the check above, and the timeout in NetworkUpdate no longer fires.
        m_PendingNatConnect = false;
        Connect(sender.ToString(false), sender.port, m_ServerPassword);
        return true;
    case ID_NAT_PUNCHTHROUGH_SUCCEEDED:
    case ID_NAT_TARGET_NOT_CONNECTED:
    case ID_NAT_CONNECTION_TO_TARGET_LOST:
        HandleNatResult(identifier);
        return true;
    case ID_STATE_UPDATE:
    case ID_STATE_INITIAL:
        // The stream is handed over with the identifier still unread. HandleProxyMessage keeps to
        // the same rule, as its stream stands at the inner identifier when it calls
        // MsgStateUpdate.
        m_BitStream = BitStream(m_Packet->data, m_Packet->length);
        MsgStateUpdate(sender);
        return true;
    case ID_CLIENT_INIT:
        // Initialization is taken only while this machine is still disconnected, and only from the
        // server it is joining or, when a proxy is in use, from that proxy. A server or an already
        // initialized client therefore ignores it.
        if (m_PeerType != kNetworkDisconnected ||
            (sender != m_ServerAddress && !(m_UseProxy && sender == m_ProxyAddress)))
        {
            NetworkLog(this, kNetworkLogErrors, nullptr,
                       "Initialization message from %s, which is not our server, was ignored.",
                       sender.ToString().c_str());
            return true;
        }
        m_BitStream = BitStream(m_Packet->data, m_Packet->length);
        MsgClientInit();
        return true;
    case ID_REMOVE_RPCS:
        MsgRemoveRPCs();
        return true;
    case ID_REQUEST_CLIENT_INIT:
        // A lookup result of -1 means the address is not a player yet. Refusing known addresses
        // keeps a repeated request from initializing the same client twice.
        if (m_PeerType != kNetworkServer || GetPlayerIDForAddress(sender) != -1)
        {
            NetworkLog(this, kNetworkLogErrors, nullptr, "Initialization request from %s refused: %s",
                       sender.ToString().c_str(),
                       m_PeerType != kNetworkServer ? "not a server" : "already initialized");
            return true;
        }
        m_BitStream = BitStream(m_Packet->data, m_Packet->length);
        // Skips the identifier and leaves the stream at the protocol version. The relayed path in
        // HandleProxyMessage reads the version itself before it makes the same call.
        m_BitStream.IgnoreBits(8);
        // The unassigned address marks a client that is connected directly; a relayed request
        // passes the client's own address instead.
        MsgRequestClientInit(kUnassignedSystemAddress);
        return true;
    case ID_PROXY_MESSAGE:
        HandleProxyMessage();
        return true;
    case ID_PROXY_INIT_SERVER:
        HandleProxyServerInit();
        return true;
    default:
        ReportUnhandledMessage(identifier, sender);
        return true;
    }
}

// Handles what the master server sends. A returned value means the packet is finished with and
// becomes HandlePacket's result; nullopt passes the packet on to the general switch.
std::optional<bool> NetworkManager::HandleMasterServerPacket(MasterServerInterface& masterServer,
                                                             int identifier)
{
    const SystemAddress sender = m_Packet->systemAddress;
    switch (identifier)
    {
    case ID_CONNECTION_REQUEST_ACCEPTED:
    case ID_DATABASE_QUERY_REPLY:
    case ID_DATABASE_UNKNOWN_TABLE:
    case ID_DATABASE_INCORRECT_PASSWORD:
    case ID_MASTER_IDENTIFIER:
    case ID_MASTER_MESSAGE:
        masterServer.HandlePacket(*m_Packet);
        return true;
    case ID_CONNECTION_ATTEMPT_FAILED:
        // On a machine that is not a server the failure goes to the general case, which reports
        // kOnFailedToConnect to scripts.
        if (m_PeerType != kNetworkServer)
            return std::nullopt;
        NetworkLog(
            this, kNetworkLogErrors, nullptr,
            "The connection request to master server at %s failed. Are you sure it can be connected to?",
            sender.ToString().c_str());
        masterServer.ClearPendingFlags();
        masterServer.SendScriptMessage(kOnFailedToConnectToMasterServer, ID_CONNECTION_ATTEMPT_FAILED);
        return true;
    case ID_DISCONNECTION_NOTIFICATION:
    case ID_CONNECTION_LOST:
        NetworkLog(this, kNetworkLogInformational, nullptr,
                   "Lost connection to master server, reconnecting and resending host info");
        masterServer.ClearPendingFlags();
        masterServer.SendHostUpdate();
        return true;
    case ID_MASTER_REDIRECT:
    {
        if (sender != masterServer.GetMasterServerAddress())
        {
            NetworkLog(this, kNetworkLogErrors, nullptr,
                       "Redirect from %s, which is not the master server, was ignored.",
                       sender.ToString().c_str());
            return true;
        }
        SystemAddress newMasterServer, newFacilitator;
        // Both addresses are read into locals before anything changes, so a short message leaves
        // the current master server and facilitator in place.
        if (!MasterServerInterface::ReadRedirect(*m_Packet, newMasterServer, newFacilitator))
        {
            NetworkLog(this, kNetworkLogErrors, nullptr,
                       "Received a short redirect message from the master server");
            return true;
        }
        ChangeFacilitator(newFacilitator);
        // The old address has to be saved before it is replaced. It is needed to close the
        // connection below, and HandleDisconnection compares against it so that the loss of this
        // connection is not taken for a lost player or a lost game server.
        m_OldMasterServerAddress = masterServer.GetMasterServerAddress();
        masterServer.SetMasterServerAddress(newMasterServer);
        m_Peer->CloseConnection(m_OldMasterServerAddress, true, 0, LOW_PRIORITY);
        masterServer.ClearPendingFlags();
        NetworkLog(this, kNetworkLogInformational, nullptr, "Redirecting master server host updates to %s",
                   newMasterServer.ToString().c_str());
        NetworkLog(this, kNetworkLogInformational, nullptr, "Changing facilitator location to %s",
                   newFacilitator.ToString().c_str());
        // Sent only after the new address is set and the pending flags are cleared, so that the
        // update concerns the new master server.
        masterServer.SendHostUpdate();
        return true;
    }
    default:
        return std::nullopt;
    }
}

// Handles the three punch-through outcomes. A success this machine asked for goes straight on to
// connecting to the server, a success the other side asked for is only logged, and both failures
// are reported to scripts.
void NetworkManager::HandleNatResult(int identifier)
{
    const SystemAddress sender = m_Packet->systemAddress;
    BitStream stream(m_Packet->data, m_Packet->length);
    stream.IgnoreBits(8);
    if (identifier == ID_NAT_PUNCHTHROUGH_SUCCEEDED)
    {
        // The byte after the identifier is zero when the other side began the punch-through. It
        // starts at zero, so a message that ends early is treated as that case and starts no
        // connection.
        std::uint8_t asked = 0;
        stream.Read(asked);
        if (asked == 0)
        {
            NetworkLog(this, kNetworkLogInformational, nullptr,
                       "Successfully accepted NAT punchthrough connection from %s\n",
                       sender.ToString().c_str());
            return;
        }
        // Only the server this machine asked for gets the password.
        if (!m_UseNat || m_PeerType == kNetworkServer || m_Packet->guid != m_ServerGUID)
        {
            NetworkLog(this, kNetworkLogErrors, nullptr,
                       "Punch-through result from %s, which is not our server, was ignored.",
                       sender.ToString().c_str());
            return;
        }
        NetworkLog(this, kNetworkLogInformational, nullptr, "Successfully performed NAT punchthrough to %s\n",
                   sender.ToString().c_str());
        // Messages from the server will now arrive from the punched address, and ID_CLIENT_INIT is
        // checked against this field.
        m_ServerAddress = sender;
        if (!m_Peer->Connect(sender.ToString(false).c_str(), sender.port, m_ServerPassword.data(),
                             static_cast<int>(m_ServerPassword.size()), 0, kConnectAttempts,
                             kConnectIntervalMS, 0))
            NetworkLog(
                this, kNetworkLogErrors, nullptr,
                "Failed to connect. This is caused by an incorrect parameters, internal error or too many "
                "existing "
                "connections.");
        return;
    }
    // Both failure messages carry the target's GUID directly after the identifier, which was
    // skipped above.
    RakNetGUID target;
    target.Read(stream);
    if (identifier == ID_NAT_TARGET_NOT_CONNECTED)
        NetworkLog(this, kNetworkLogErrors, nullptr, "NAT target %s not connected to NAT facilitator %s\n",
                   target.ToString().c_str(), sender.ToString().c_str());
    else
        NetworkLog(this, kNetworkLogErrors, nullptr, "Connection to target %s lost\n",
                   target.ToString().c_str());
    // The message identifier itself serves as the error code, so scripts can tell the two failures
    // apart.
    SendScriptMessage(kOnFailedToConnect, identifier);
}

// Decides what the accepted connection is for by its address and the peer type: the facilitator, a
// server's proxy, or a client's way to its game server. A client then sends its initialization
// request; it is not a player until the reply arrives as ID_CLIENT_INIT.
bool NetworkManager::HandleConnectionAccepted()
{
    const SystemAddress sender = m_Packet->systemAddress;
    // This has to come first: further down, a client without a proxy would take the facilitator
    // for its game server and store its address in m_ServerAddress. A client that does not use NAT
    // skips the branch.
    if (IsFrom(m_FacilitatorAddress) && m_FacilitatorAddress.binaryAddress != 0 &&
        (m_PeerType == kNetworkServer || m_UseNat))
    {
        NetworkLog(this, kNetworkLogInformational, nullptr, "Connected to facilitator at %s\n",
                   sender.ToString().c_str());
        if (m_PeerType == kNetworkServer)
            return true;
        NetworkLog(this, kNetworkLogInformational, nullptr, "Doing NAT punch through to %s using %s\n",
                   m_ServerGUID.ToString().c_str(), sender.ToString().c_str());
        // The server is named by its GUID, and the outcome comes back later as a packet for
        // HandleNatResult.
        m_NatPunchthrough.OpenNAT(m_ServerGUID, m_FacilitatorAddress);
        return true;
    }
    if (m_PeerType == kNetworkServer)
    {
        if (IsFrom(m_ProxyAddress))
        {
            if (!m_UseProxy)
            {
                NetworkLog(this, kNetworkLogErrors, nullptr,
                           "Connected to proxy server but proxy support not enabled.");
                return false;
            }
            // m_BitStream is shared by the receiving and sending code, so leftovers of an earlier
            // message would otherwise be sent ahead of this one.
            m_BitStream.Reset();
            WriteProxyInitServer(m_BitStream);
            if (m_Peer->Send(&m_BitStream, HIGH_PRIORITY, RELIABLE_ORDERED, 0, sender, false))
                NetworkLog(this, kNetworkLogInformational, nullptr, "Sending init req. to proxy server at %s",
                           sender.ToString().c_str());
            else
                NetworkLog(this, kNetworkLogErrors, nullptr, "Failed to send server init to proxy server.");
        }
        return true;
    }
    m_BitStream.Reset();
    SystemAddress target = sender;
    // Through a proxy, m_ServerAddress already names the game server and must not be overwritten
    // with the sender, since the proxy learns from this message where to relay. On a direct
    // connection the sender is the server.
    if (m_UseProxy)
    {
        WriteProxyInitClient(m_BitStream, m_ServerAddress, m_ServerPassword, m_UseNat);
        NetworkLog(this, kNetworkLogInformational, nullptr, "Sending init req. to %s, relayed through proxy",
                   m_ServerAddress.ToString().c_str());
        target = m_ProxyAddress;
    }
    else
    {
        WriteRequestClientInit(m_BitStream);
        m_ServerAddress = sender;
    }
    if (!m_Peer->Send(&m_BitStream, HIGH_PRIORITY, RELIABLE_ORDERED, 0, target, false))
        NetworkLog(this, kNetworkLogErrors, nullptr, "Failed to send client init to server.");
    NetworkLog(this, kNetworkLogInformational, nullptr, "Connected to %s\n", sender.ToString().c_str());
    return true;
}

// Sorts out whose connection was lost. The order matters: the service connections (old master
// server, facilitator, tester, proxy) are ruled out first, because whatever remains is treated as
// a player on a server and as the game server on a client.
bool NetworkManager::HandleDisconnection(int identifier)
{
    const SystemAddress sender = m_Packet->systemAddress;
    // Losing one of these connections needs no action. The non-zero tests keep the old master
    // server's and the tester's address from matching while unset.
    if ((IsFrom(m_OldMasterServerAddress) && m_OldMasterServerAddress.binaryAddress != 0) ||
        (m_PeerType == kNetworkServer && IsFrom(m_OldFacilitatorAddress)) ||
        (IsFrom(m_ConnectionTesterAddress) && m_ConnectionTesterAddress.binaryAddress != 0))
        return true;
    // A server tries to get its facilitator back at once. A true result from Connect only means
    // that the attempt was started; its outcome arrives as a later packet.
    if (m_PeerType == kNetworkServer && IsFrom(m_FacilitatorAddress) &&
        m_FacilitatorAddress.binaryAddress != 0)
    {
        if (m_Peer->Connect(m_FacilitatorAddress.ToString(false).c_str(), m_FacilitatorAddress.port, nullptr,
                            0, 0, kConnectAttempts, kConnectIntervalMS, 0))
        {
            LogString("Connection lost to NAT facilitator, reconnecting.\n");
            return true;
        }
        NetworkLog(this, kNetworkLogErrors, nullptr, "Failed to reconnect to NAT facilitator at %s\n",
                   m_FacilitatorAddress.ToString().c_str());
        return false;
    }
    if (IsFrom(m_ProxyAddress))
    {
        NetworkLog(this, kNetworkLogFull, nullptr, "Lost connection to proxy server at %s",
                   sender.ToString().c_str());
        // A client reaches its game server through the proxy, so losing the proxy counts as losing
        // the server. A server only logs it.
        if (m_PeerType == kNetworkClient)
            SendScriptMessage(kOnDisconnectedFromServer, identifier);
        return true;
    }
    if (m_PeerType == kNetworkServer)
    {
        // The player number is looked up for the log before RemovePlayer, while the address still
        // belongs to a player.
        NetworkLog(this, kNetworkLogInformational, nullptr,
                   "A client has disconnected from this server. Player ID %d, IP %s",
                   GetPlayerIDForAddress(sender), sender.ToString().c_str());
        RemovePlayer(sender);
        return true;
    }
    LogString("The server has disconnected from the client. Most likely the server has shut down.");
    ClientConnectionLost(identifier);
    return true;
}

// Unpacks a client's message relayed by the proxy and handles it as if that client had sent it.
// Byte 0 is the outer identifier, bytes 1 to 6 hold the client's address, and the inner message
// starts at byte 7, which is kRelayedMessageOffset.
void NetworkManager::HandleProxyMessage()
{
    const SystemAddress sender = m_Packet->systemAddress;
    // Only the proxy this server set up with may speak for its clients.
    if (m_PeerType != kNetworkServer || !m_UseProxy || m_InitializedProxy == kUnassignedSystemAddress ||
        sender != m_InitializedProxy)
    {
        NetworkLog(this, kNetworkLogErrors, nullptr,
                   "Relayed message from %s, which is not our proxy server, was ignored.",
                   sender.ToString().c_str());
        return;
    }
    m_BitStream = BitStream(m_Packet->data, m_Packet->length);
    // After these 8 bits and the 48 bits of the address, the stream stands at bit 56, the first
    // bit of the inner message.
    m_BitStream.IgnoreBits(8);
    SystemAddress client;
    if (!client.Read(m_BitStream))
    {
        NetworkLog(this, kNetworkLogErrors, nullptr, "Relayed message from %s is too short.",
                   sender.ToString().c_str());
        return;
    }
    m_ProxyAddress = sender;
    const int inner = GetPacketIdentifier(m_Packet->data, m_Packet->length, kRelayedMessageOffset);
    switch (inner)
    {
    case ID_RPC:
        // The subtraction cannot wrap, because an inner identifier was found and the packet is
        // therefore longer than the offset. Passing the client's address credits the call to the
        // client and not to the proxy.
        if (m_Peer->HandleRPCPacket(m_Packet->data + kRelayedMessageOffset,
                                    m_Packet->length - kRelayedMessageOffset, client) != nullptr)
            NetworkLog(this, kNetworkLogErrors, nullptr, "Error receiving proxy RPC");
        return;
    case ID_DISCONNECTION_NOTIFICATION:
        NetworkLog(this, kNetworkLogInformational, nullptr,
                   "A proxied client has disconnected from this server. Player ID %d, IP %s",
                   GetPlayerIDForAddress(client), client.ToString().c_str());
        RemovePlayer(client);
        return;
    case ID_STATE_UPDATE:
    case ID_STATE_INITIAL:
        NetworkLog(this, kNetworkLogFull, nullptr, "State update from client %s, through proxy",
                   client.ToString().c_str());
        MsgStateUpdate(client);
        return;
    case ID_REQUEST_CLIENT_INIT:
    {
        if (GetPlayerIDForAddress(client) != -1)
        {
            NetworkLog(this, kNetworkLogErrors, nullptr,
                       "Initialization request from %s refused: already initialized",
                       client.ToString().c_str());
            return;
        }
        // Skips the inner identifier and then reads the version, which leaves the stream at bit 56
        // + 8 + 32 = 96 for a request without a time stamp.
        m_BitStream.IgnoreBits(8);
        std::uint32_t version = 0;
        m_BitStream.Read(version);
        NetworkLog(this, kNetworkLogFull, nullptr, "Proxy version %d", static_cast<int>(version));
        MsgRequestClientInit(client);
        return;
    }
    default:
        ReportUnhandledRelayedMessage(inner, sender);
        return;
    }
}

// Takes the proxy's answer to the request sent in HandleConnectionAccepted. A port other than zero
// means that the relay is ready.
void NetworkManager::HandleProxyServerInit()
{
    const SystemAddress sender = m_Packet->systemAddress;
    // The comparison uses m_ProxyAddress, the address that was connected to, because
    // m_InitializedProxy is set only further down.
    if (m_PeerType != kNetworkServer || !m_UseProxy || sender != m_ProxyAddress)
    {
        NetworkLog(this, kNetworkLogErrors, nullptr,
                   "Relay service reply from %s, which is not our proxy server, was ignored.",
                   sender.ToString().c_str());
        return;
    }
    BitStream in(m_Packet->data, m_Packet->length);
    in.IgnoreBits(8);
    std::uint32_t version = 0;
    std::uint16_t port = 0;
    in.Read(version);
    in.Read(port);
    NetworkLog(this, kNetworkLogFull, nullptr, "Proxy version %d", static_cast<int>(version));
    // Failed reads leave the port at its initial zero, so a message that ends early takes the
    // failure branch.
    if (port != 0)
    {
        m_RelayPort = port;
        // From here on HandleProxyMessage accepts relayed messages from this address; until then
        // it refuses them all.
        m_InitializedProxy = sender;
        NetworkLog(this, kNetworkLogFull, nullptr,
                   "Successfully initialized relay service from proxy server. Using port %u.",
                   static_cast<unsigned>(port));
        SendScriptMessage(kOnServerInitialized, -2);
    }
    else
    {
        NetworkLog(this, kNetworkLogFull, nullptr,
                   "Failed to initialize relay service from proxy server. No available ports reported.");
        SendScriptMessage(kOnServerInitialized, -1);
    }
}

// True means only that the attempt was started. Acceptance or failure arrives later as a packet in
// HandlePacket.
bool NetworkManager::ConnectToProxy()
{
    const std::string proxyHost = m_ProxyAddress.ToString(false);
    if (m_Peer->Connect(proxyHost.c_str(), m_ProxyAddress.port, m_ProxyPassword.data(),
                        static_cast<int>(m_ProxyPassword.size()), 0, kConnectAttempts, kConnectIntervalMS, 0))
        return true;
    NetworkLog(this, kNetworkLogErrors, nullptr, "Failed to connect to proxy server at %s\n",
               m_ProxyAddress.ToString().c_str());
    return false;
}

// Starts a connection to a server, directly or through the proxy, and starts the peer first if
// need be. Returns 0 once the attempt is under way, -2 when it fails on the way to the proxy and
// -3 when it fails without one. The real outcome comes later through HandlePacket.
int NetworkManager::Connect(const std::string& host, std::uint16_t port, const std::string& password)
{
    // A plain connection ends any use of NAT: HandleNatResult then ignores success results this
    // machine asked for, and HandleConnectionAccepted starts no punch-through.
    m_UseNat = false;
    if (!m_Peer->IsActive())
    {
        SocketDescriptor descriptor;
        if (!m_Peer->Startup(2, 1, &descriptor, 1))
        {
            NetworkLog(this, kNetworkLogErrors, nullptr, "Failed to initialize network interface.");
            return m_UseProxy ? -2 : -3;
        }
        // A client accepts no incoming connections. The limit is set only when the peer is started
        // here; a peer that is already active keeps its own.
        m_Peer->SetMaximumIncomingConnections(0);
    }
    if (m_UseProxy)
    {
        if (!ConnectToProxy())
            return -2;
        NetworkLog(this, kNetworkLogInformational, nullptr, "Sent connect request to proxy at %s\n",
                   m_ProxyAddress.ToString().c_str());
        // Nothing is sent to this address yet. It is kept for WriteProxyInitClient, which passes
        // it on once the proxy has accepted the connection.
        m_ServerAddress = SystemAddress(host == "localhost" ? "127.0.0.1" : host.c_str(), port);
        // An empty password leaves the stored one unchanged, and the stored one is what the proxy
        // is given later.
        if (!password.empty())
            m_ServerPassword = password;
    }
    else if (!m_Peer->Connect(host.c_str(), port, password.data(), static_cast<int>(password.size()), 0, 12,
                              500, 0))
    {
        NetworkLog(this, kNetworkLogErrors, nullptr,
                   "Failed to connect. This is caused by an incorrect parameters, internal error or too many "
                   "existing "
                   "connections.");
        return -3;
    }
    NetworkLog(this, kNetworkLogInformational, nullptr, "Running as client. No player ID set yet.");
    return 0;
}
