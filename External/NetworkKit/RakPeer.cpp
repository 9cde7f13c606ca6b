/*
 * Runs a network peer on one ENet host: it connects and accepts, tracks each remote in
 * m_Connections, and turns ENet events into packets queued in m_Incoming. Receive drives it
 * through Next, which calls Service to drain events, expire attempts and send pings, then offers
 * queued packets to the plugins, to the registered RPC functions and last to the caller. ENet's
 * own connection is only the first step: a hello answered by a welcome must follow before an entry
 * counts as accepted and user data flows. Startup has to succeed before Connect or Send can do
 * anything.
 */
#include "External/NetworkKit/RakPeer.h"

#include "External/NetworkKit/MessageIdentifiers.h"
#include "External/NetworkKit/NetworkTime.h"

#include <enet/enet.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <sys/random.h>
#include <thread>

namespace RakNet
{
namespace
{
// Channels: the ordering channels, then one for unordered reliable data and
// one for the peers' own handshake and pings.
constexpr std::uint8_t kUnorderedChannel = kOrderingChannels;
constexpr std::uint8_t kSystemChannel = kOrderingChannels + 1;
// With 32 ordering channels, numbered 0 to 31, unordered reliable data travels on channel 32 and
// system messages on 33, which makes 34 in all. Send rejects channel numbers of 32 and up, so a
// caller's data cannot land on the system channel.
constexpr std::size_t kChannelCount = kOrderingChannels + 2;

// Disconnect data that marks a closing with notification.
constexpr std::uint32_t kNotifyCode = 0x51554c54;

using SystemMessage = PeerSystemMessage;
constexpr std::uint8_t kHello = SystemMessage::kHello;
constexpr std::uint8_t kWelcome = SystemMessage::kWelcome;
constexpr std::uint8_t kRefuse = SystemMessage::kRefuse;
constexpr std::uint8_t kPing = SystemMessage::kPing;
constexpr std::uint8_t kPong = SystemMessage::kPong;

// Measured per connection against lastPingSent, and only looked at when Service runs, so a caller
// that rarely receives also pings more rarely.
constexpr std::uint64_t kPingIntervalMS = 5000;
// Both the expected password and the one sent are cut to this length, so two 300-byte passwords
// match when their first 256 bytes do. A hello that announces more is rejected by the reader.
constexpr std::uint32_t kMaxPasswordBytes = 256;

// ENet keeps the host in network byte order and the port in host order, and both are copied
// unchanged. Comparing binaryAddress with ENET_HOST_ANY later relies on that.
SystemAddress FromENet(const ENetAddress& address)
{
    SystemAddress result;
    result.binaryAddress = address.host;
    result.port = address.port;
    return result;
}

// Shared by all peers in the process, so ENet is initialised by the first one constructed and not
// again.
std::once_flag g_ENetInit;

// Takes the first byte as the most significant: six zero bytes followed by 1 and 2 give 258.
// WriteU64 is the exact inverse, and OnUserMessage uses the pair to patch a stamp in place.
std::uint64_t ReadU64(const std::uint8_t* bytes)
{
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

void WriteU64(std::uint8_t* bytes, std::uint64_t value)
{
    // Fills from the last byte backwards, dropping the eight bits just stored on each turn.
    for (int i = 7; i >= 0; --i, value >>= 8)
        bytes[i] = std::uint8_t(value);
}

// The local time of a remote stamp taken midway between two local stamps.
std::int64_t OffsetFrom(std::uint64_t localSent, std::uint64_t localNow, std::uint64_t remote)
{
    // Assumes the trip out and the trip back took equally long. Sent at 1000, answered at 1100,
    // with a remote stamp of 5000: the middle is 1050 and the offset is -3950, so adding it to the
    // remote 5000 gives the local 1050.
    const std::uint64_t middle = localSent + (localNow - localSent) / 2;
    // The unsigned subtraction wraps when the remote clock is ahead, and the cast turns the
    // wrapped value into the negative offset.
    return std::int64_t(middle - remote);
}
} // namespace

// State of one remote, owned by m_Connections under its ENet peer. Connect creates outgoing
// entries and OnConnect incoming ones; both start unaccepted and become either accepted or refused
// during the handshake. An entry that is refused, or closing with notification, stays in the map
// until ENet reports the disconnect, but Find no longer returns it.
struct RakPeerInterface::Connection
{
    // Belongs to the ENet host, so it must not be used after the host is destroyed.
    _ENetPeer* peer = nullptr;
    SystemAddress address;
    RakNetGUID guid;
    bool outgoing = false;
    bool accepted = false;
    // Set on both sides of a refusal. It silences later messages and keeps OnDisconnect from
    // reporting a second outcome.
    bool refused = false;
    bool closing = false;
    std::string password; // outgoing: what the hello carries
    // Set for outgoing entries only, and compared with GetTimestamp rather than with Now.
    std::uint64_t deadline = 0;
    // Starting at zero makes the first ping due as soon as the monotonic clock reads at least
    // 5000.
    std::uint64_t lastPingSent = 0;
    // In milliseconds; stays -1 until the first pong arrives.
    int lastPing = -1;
    std::int64_t clockOffset = 0; // local stamp minus the peer's stamp
};

// Decodes by the type byte and stops at the first field that cannot be read. Bytes left over after
// the last field are ignored.
bool ReadPeerSystemMessage(const std::uint8_t* data, std::uint32_t length, PeerSystemMessage& message)
{
    if (!data)
        return false;
    BitStream in(data, length);
    // Clears what an earlier message left behind, so fields that the type does not carry hold
    // their defaults.
    message = PeerSystemMessage();
    if (!in.Read(message.type))
        return false;
    switch (message.type)
    {
    case kHello:
    {
        std::uint16_t passwordLength = 0;
        // The announced length is checked against both the cap and the bytes really left before
        // anything is allocated: a hello claiming 200 password bytes with 50 remaining fails here.
        if (!message.guid.Read(in) || !in.Read(message.time[0]) || !in.Read(passwordLength) ||
            passwordLength > kMaxPasswordBytes || passwordLength > in.GetNumberOfUnreadBits() / 8)
            return false;
        message.password.resize(passwordLength);
        return in.ReadBytes(message.password.data(), passwordLength);
    }
    case kWelcome:
        return message.guid.Read(in) && in.Read(message.time[0]) && in.Read(message.time[1]);
    case kRefuse:
        return in.Read(message.reason);
    case kPing:
        return in.Read(message.time[0]) && in.Read(message.time[1]);
    case kPong:
        return in.Read(message.time[0]) && in.Read(message.time[1]) && in.Read(message.time[2]);
    default:
        return false;
    }
}

RakNetGUID MakeRandomGUID()
{
    RakNetGUID guid;
    std::uint64_t value = 0;
    std::size_t got = 0;
    // getrandom may return fewer bytes than asked for, so the loop continues behind the ones
    // already received.
    while (got < sizeof(value))
    {
        const ssize_t n = getrandom(reinterpret_cast<std::uint8_t*>(&value) + got, sizeof(value) - got, 0);
        if (n <= 0)
            break;
        got += std::size_t(n);
    }
    // When the random source gave out early, the steady clock is spread over the whole value by
    // the multiplication and mixed with whatever bytes did arrive.
    if (got < sizeof(value))
        value ^= std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) *
                 0x9e3779b97f4a7c15ull;
    // All bits set means "no identity".
    guid.g = value == ~std::uint64_t(0) ? value - 1 : value;
    return guid;
}

void RakSleep(unsigned ms)
{
    if (ms == 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The caller owns the result and gives it back through DestroyRakPeerInterface.
RakPeerInterface* RakNetworkFactory::GetRakPeerInterface()
{
    return new RakPeerInterface();
}

void RakNetworkFactory::DestroyRakPeerInterface(RakPeerInterface* peer)
{
    delete peer;
}

RakPeerInterface::RakPeerInterface() : m_Guid(MakeRandomGUID())
{
    std::call_once(g_ENetInit, [] { enet_initialize(); });
}

// The shutdown comes first, so plugins see an inactive peer in OnDetach. They are not deleted
// here: whoever attached a plugin keeps it alive until it is detached or the peer is gone.
RakPeerInterface::~RakPeerInterface()
{
    Shutdown(0);
    for (PluginInterface2* plugin : m_Plugins)
        plugin->OnDetach(this);
}

// An empty function switches back to GetTimestamp.
void RakPeerInterface::SetClock(Clock clock)
{
    m_Clock = std::move(clock);
}

// Supplies the stamps that peers exchange to work out clock offsets. Deadlines, ping intervals and
// round trips use GetTimestamp directly, so a replaced clock does not disturb them.
std::uint64_t RakPeerInterface::Now() const
{
    return m_Clock ? m_Clock() : GetTimestamp();
}

// Fails on a running peer, on zero connections, on a host address that does not parse and when
// ENet cannot create the host. In each case the state is unchanged, so it can be called again.
bool RakPeerInterface::Startup(std::uint16_t maxConnections, int, const SocketDescriptor* descriptors,
                               unsigned descriptorCount)
{
    if (m_Host || maxConnections == 0)
        return false;
    // Without a descriptor the peer binds to all interfaces on a port the system picks.
    ENetAddress address{};
    address.host = ENET_HOST_ANY;
    address.port = 0;
    if (descriptors && descriptorCount > 0)
    {
        address.port = descriptors[0].port;
        if (descriptors[0].hostAddress[0] != '\0' &&
            enet_address_set_host_ip(&address, descriptors[0].hostAddress) != 0)
            return false;
    }
    // A few spare slots so a full peer can still answer with a refusal.
    m_Host = enet_host_create(&address, std::size_t(maxConnections) + 4, kChannelCount, 0, 0);
    if (!m_Host)
        return false;
    m_MaxConnections = maxConnections;
    return true;
}

// Afterwards the password, plugins and registered functions are still in place, so the peer can be
// started again. Packets already handed to the caller are not touched and still have to be
// deallocated.
void RakPeerInterface::Shutdown(unsigned blockDuration, std::uint8_t)
{
    if (!m_Host)
        return;
    // With no time to wait the peer goes silently, like a process that ends.
    if (blockDuration > 0)
    {
        for (auto& [peer, connection] : m_Connections)
            if (connection->accepted && !connection->closing)
                enet_peer_disconnect(peer, kNotifyCode);
        enet_host_flush(m_Host);
    }
    // The wait ends early once every entry has seen its disconnect event; otherwise it runs until
    // the time is up, in steps of at most 10 ms.
    const std::uint64_t until = GetTimestamp() + blockDuration;
    ENetEvent event;
    while (blockDuration > 0 && GetTimestamp() < until && !m_Connections.empty())
        if (enet_host_service(m_Host, &event, 10) > 0 && event.type == ENET_EVENT_TYPE_DISCONNECT)
            m_Connections.erase(event.peer);
    // The entries go before the host because they point to peers that are freed along with it.
    m_Connections.clear();
    enet_host_destroy(m_Host);
    m_Host = nullptr;
    for (Packet* packet : m_Incoming)
        delete packet;
    m_Incoming.clear();
}

bool RakPeerInterface::IsActive() const
{
    return m_Host != nullptr;
}

// Null data or a length of zero or less clears the password. Connections already accepted are not
// checked again.
void RakPeerInterface::SetIncomingPassword(const char* data, int length)
{
    if (!data || length <= 0)
        m_Password.clear();
    else
        m_Password.assign(data, std::size_t(std::min<int>(length, kMaxPasswordBytes)));
}

// On entry *length is the room in data, on return the full password size. With room for 4 and a
// 10-byte password, 4 bytes are copied and 10 is reported, so a caller can pass null data to ask
// for the size first. No terminator is added.
void RakPeerInterface::GetIncomingPassword(char* data, int* length) const
{
    if (!length)
        return;
    const int count = std::min<int>(*length, int(m_Password.size()));
    if (data && count > 0)
        std::memcpy(data, m_Password.data(), std::size_t(count));
    *length = int(m_Password.size());
}

// True means only that the attempt has begun. The hello is not sent until ENet reports the link in
// OnConnect.
bool RakPeerInterface::Connect(const char* host, std::uint16_t port, const char* passwordData,
                               int passwordLength, unsigned, unsigned attempts, unsigned interval,
                               std::uint32_t)
{
    if (!m_Host || !host)
        return false;
    ENetAddress address{};
    // Resolves host names as well as numeric addresses, and a name lookup can block the calling
    // thread.
    if (enet_address_set_host(&address, host) != 0)
        return false;
    address.port = port;
    const SystemAddress target = FromENet(address);
    // Refuses a second connection to the same address while one is in progress or accepted. Find
    // skips closing and refused entries, so dialling again need not wait for those to disappear.
    if (Find(target))
        return false;
    // Counts every entry, including incoming ones still in their handshake and ones that are
    // closing.
    if (m_Connections.size() >= m_MaxConnections)
        return false;
    ENetPeer* peer = enet_host_connect(m_Host, &address, kChannelCount, 0);
    if (!peer)
        return false;
    auto connection = std::make_unique<Connection>();
    connection->peer = peer;
    connection->address = target;
    connection->outgoing = true;
    if (passwordData && passwordLength > 0)
        connection->password.assign(passwordData,
                                    std::size_t(std::min<int>(passwordLength, kMaxPasswordBytes)));
    // The default 12 attempts of 500 ms give 6000 ms. Zero for either factor counts as one, so the
    // deadline always lies ahead.
    connection->deadline = GetTimestamp() + std::uint64_t(std::max(1u, attempts)) * std::max(1u, interval);
    // Zero keeps ENet's default retry limit. Equal minimum and maximum values make the given time
    // alone decide when silence ends the connection.
    enet_peer_timeout(peer, 0, m_TimeoutMS, m_TimeoutMS);
    m_Connections[peer] = std::move(connection);
    enet_host_flush(m_Host);
    return true;
}

// With notification the entry is marked closing and lives on until OnDisconnect removes it without
// queuing a packet. Otherwise, or when the handshake is not finished, it is dropped at once and
// the other side has to notice the silence.
void RakPeerInterface::CloseConnection(const SystemAddress& target, bool notify, std::uint8_t, PacketPriority)
{
    Connection* connection = Find(target);
    if (!connection)
        return;
    // Plugins are told before anything changes, while the connection can still be looked up by its
    // address.
    for (PluginInterface2* plugin : m_Plugins)
        plugin->OnCloseConnection(this, target);
    if (notify && connection->accepted)
    {
        connection->closing = true;
        enet_peer_disconnect(connection->peer, kNotifyCode);
        enet_host_flush(m_Host);
    }
    else
    {
        // Copied out first because erasing the entry destroys the Connection that holds the
        // pointer.
        ENetPeer* peer = connection->peer;
        enet_peer_reset(peer);
        m_Connections.erase(peer);
    }
}

// A refused entry counts as no connection at all, even when connections in progress are asked for.
bool RakPeerInterface::IsConnected(const SystemAddress& address, bool includeInProgress,
                                   bool includeDisconnecting) const
{
    for (const auto& [peer, connection] : m_Connections)
    {
        if (connection->address != address || connection->refused)
            continue;
        if (connection->closing)
            return includeDisconnecting;
        return connection->accepted || includeInProgress;
    }
    return false;
}

unsigned RakPeerInterface::NumberOfConnections() const
{
    unsigned count = 0;
    for (const auto& [peer, connection] : m_Connections)
        count += connection->accepted && !connection->closing;
    return count;
}

// The unassigned address changes only the default for later connections; existing ones keep their
// timeout until it is set by address.
void RakPeerInterface::SetTimeoutTime(std::uint32_t timeMS, const SystemAddress& target)
{
    if (target == kUnassignedSystemAddress)
    {
        m_TimeoutMS = timeMS;
        return;
    }
    if (Connection* connection = Find(target))
        enet_peer_timeout(connection->peer, 0, timeMS, timeMS);
}

// Also returns entries still in their handshake, so callers that need a finished one must check
// accepted themselves. The pointer is good only until the entry is erased.
RakPeerInterface::Connection* RakPeerInterface::Find(const SystemAddress& address) const
{
    for (const auto& [peer, connection] : m_Connections)
        if (connection->address == address && !connection->closing && !connection->refused)
            return connection.get();
    return nullptr;
}

// Queues one copy for each accepted, non-closing connection that matches. In a broadcast the
// target is the address left out; otherwise it is the only one served. The result is true when at
// least one copy was queued, even if others failed.
bool RakPeerInterface::Send(const char* data, int length, PacketPriority priority,
                            PacketReliability reliability, char orderingChannel, const SystemAddress& target,
                            bool broadcast)
{
    if (!m_Host || !data || length <= 0 || orderingChannel < 0 || orderingChannel >= kOrderingChannels)
        return false;
    std::uint8_t channel = std::uint8_t(orderingChannel);
    std::uint32_t flags = 0;
    switch (reliability)
    {
    case UNRELIABLE:
        // Lets ENet deliver in any order, whereas the sequenced kind below, sent without flags,
        // has late arrivals discarded.
        flags = ENET_PACKET_FLAG_UNSEQUENCED;
        break;
    case UNRELIABLE_SEQUENCED:
        break;
    case RELIABLE:
        flags = ENET_PACKET_FLAG_RELIABLE;
        // Moved off the caller's channel, so a lost packet here does not hold up the ordered ones
        // there, nor the reverse.
        channel = kUnorderedChannel;
        break;
    case RELIABLE_ORDERED:
    // Treated exactly like RELIABLE_ORDERED, so older messages are delivered too and not skipped.
    case RELIABLE_SEQUENCED:
        flags = ENET_PACKET_FLAG_RELIABLE;
        break;
    }
    bool sent = false;
    for (auto& [peer, connection] : m_Connections)
    {
        if (!connection->accepted || connection->closing)
            continue;
        if (broadcast ? connection->address == target : connection->address != target)
            continue;
        ENetPacket* packet = enet_packet_create(data, std::size_t(length), flags);
        if (!packet)
            continue;
        // ENet takes over the packet only when the send succeeds. After a failure it is freed
        // here, provided nothing inside ENet still refers to it.
        if (enet_peer_send(peer, channel, packet) == 0)
            sent = true;
        else if (packet->referenceCount == 0)
            enet_packet_destroy(packet);
    }
    // Low priority data waits in ENet until the next flush or service call. The other priorities
    // are all handled alike.
    if (sent && priority != LOW_PRIORITY)
    {
        if (m_SendBatchDepth > 0)
            m_FlushPending = true;
        else
            enet_host_flush(m_Host);
    }
    return sent;
}

// Runs when a SendBatch ends. With two nested batches the inner end lowers the depth from 2 to 1
// and returns; the outer one reaches 0 and flushes, if a send asked for it.
void RakPeerInterface::EndSendBatch()
{
    if (--m_SendBatchDepth > 0 || !m_FlushPending)
        return;
    m_FlushPending = false;
    // The peer may have been shut down while the batch was open.
    if (m_Host)
        enet_host_flush(m_Host);
}

bool RakPeerInterface::Send(const BitStream* stream, PacketPriority priority, PacketReliability reliability,
                            char orderingChannel, const SystemAddress& target, bool broadcast)
{
    if (!stream)
        return false;
    return Send(reinterpret_cast<const char*>(stream->GetData()), int(stream->GetNumberOfBytesUsed()),
                priority, reliability, orderingChannel, target, broadcast);
}

// Flushes at once, even inside an open batch, which also sends whatever that batch has queued so
// far.
void RakPeerInterface::SendSystem(Connection& connection, const BitStream& stream)
{
    ENetPacket* packet =
        enet_packet_create(stream.GetData(), stream.GetNumberOfBytesUsed(), ENET_PACKET_FLAG_RELIABLE);
    if (packet && enet_peer_send(connection.peer, kSystemChannel, packet) != 0 && packet->referenceCount == 0)
        enet_packet_destroy(packet);
    enet_host_flush(m_Host);
}

void RakPeerInterface::Push(std::uint8_t identifier, const SystemAddress& from, const RakNetGUID& guid)
{
    PushData({identifier}, from, guid);
}

void RakPeerInterface::PushData(std::vector<std::uint8_t> bytes, const SystemAddress& from,
                                const RakNetGUID& guid)
{
    auto* packet = new Packet();
    packet->storage = std::move(bytes);
    // Points into the packet's own storage, so the bytes live as long as the packet does. A copied
    // Packet would still point at the original's bytes.
    packet->data = packet->storage.data();
    packet->length = std::uint32_t(packet->storage.size());
    packet->bitSize = packet->length * 8;
    packet->systemAddress = from;
    packet->guid = guid;
    m_Incoming.push_back(packet);
}

// Events are handled first, so a welcome that has already arrived beats a deadline that passed in
// the meantime. Plugins are updated last and see the connections as they stand after both.
void RakPeerInterface::Service()
{
    if (!m_Host)
        return;
    ServiceEvents();
    const std::uint64_t now = GetTimestamp();
    // Collected first and removed after the loop, since erasing an entry inside the loop would
    // invalidate its iterator.
    std::vector<ENetPeer*> expired;
    for (auto& [peer, connection] : m_Connections)
    {
        if (connection->outgoing && !connection->accepted && !connection->refused &&
            now > connection->deadline)
            expired.push_back(peer);
        else if (m_OccasionalPing && connection->accepted && !connection->closing &&
                 now - connection->lastPingSent >= kPingIntervalMS)
        {
            connection->lastPingSent = now;
            BitStream ping;
            ping.Write<std::uint8_t>(kPing);
            // The first stamp feeds the clock offset and may come from a replaced clock; the
            // second is real time and measures the round trip.
            ping.Write<std::uint64_t>(Now());
            ping.Write<std::uint64_t>(now);
            SendSystem(*connection, ping);
        }
    }
    for (ENetPeer* peer : expired)
    {
        // Queued before the erase because the address is read from the entry. The reset raises no
        // ENet event, so the failure is reported once.
        Push(ID_CONNECTION_ATTEMPT_FAILED, m_Connections[peer]->address, kUnassignedGUID);
        enet_peer_reset(peer);
        m_Connections.erase(peer);
    }
    for (PluginInterface2* plugin : m_Plugins)
        plugin->Update(this);
}

void RakPeerInterface::ServiceEvents()
{
    ENetEvent event;
    // A timeout of zero makes this a poll: it handles all that is waiting and returns without
    // blocking.
    while (m_Host && enet_host_service(m_Host, &event, 0) > 0)
    {
        switch (event.type)
        {
        case ENET_EVENT_TYPE_CONNECT:
            OnConnect(event.peer);
            break;
        case ENET_EVENT_TYPE_DISCONNECT:
            OnDisconnect(event.peer, event.data);
            break;
        case ENET_EVENT_TYPE_RECEIVE:
        {
            auto found = m_Connections.find(event.peer);
            // Drops data from refused or unknown peers. User data is also dropped until the
            // handshake has been accepted.
            if (found != m_Connections.end() && !found->second->refused)
            {
                if (event.channelID == kSystemChannel)
                    OnSystemMessage(*found->second, event.packet->data,
                                    std::uint32_t(event.packet->dataLength));
                else if (found->second->accepted)
                    OnUserMessage(*found->second, event.packet->data,
                                  std::uint32_t(event.packet->dataLength));
            }
            // The handlers copy what they keep, so ENet's packet can be freed right after them.
            enet_packet_destroy(event.packet);
            break;
        }
        case ENET_EVENT_TYPE_NONE:
            break;
        }
    }
}

// A peer already in the map is one that Connect dialled. Any other is incoming and gets an entry
// that stays unaccepted, without a packet to the caller, until its hello passes.
void RakPeerInterface::OnConnect(ENetPeer* peer)
{
    auto found = m_Connections.find(peer);
    if (found != m_Connections.end())
    {
        // Our own request went through: introduce ourselves.
        Connection& connection = *found->second;
        BitStream hello;
        hello.Write<std::uint8_t>(kHello);
        m_Guid.Write(hello);
        hello.Write<std::uint64_t>(Now());
        hello.Write<std::uint16_t>(std::uint16_t(connection.password.size()));
        hello.WriteBytes(connection.password.data(), std::uint32_t(connection.password.size()));
        SendSystem(connection, hello);
        return;
    }
    auto connection = std::make_unique<Connection>();
    connection->peer = peer;
    connection->address = FromENet(peer->address);
    enet_peer_timeout(peer, 0, m_TimeoutMS, m_TimeoutMS);
    m_Connections[peer] = std::move(connection);
}

// An accepted connection yields a notification or a loss, told apart by the disconnect data, and
// an unanswered attempt yields a failure. Closings made here, refusals and incoming links that
// never finished the handshake end without a packet.
void RakPeerInterface::OnDisconnect(ENetPeer* peer, std::uint32_t data)
{
    auto found = m_Connections.find(peer);
    if (found == m_Connections.end())
        return;
    const Connection& connection = *found->second;
    if (connection.accepted && !connection.closing)
        Push(data == kNotifyCode ? ID_DISCONNECTION_NOTIFICATION : ID_CONNECTION_LOST, connection.address,
             connection.guid);
    else if (connection.outgoing && !connection.accepted && !connection.refused)
        Push(ID_CONNECTION_ATTEMPT_FAILED, connection.address, kUnassignedGUID);
    m_Connections.erase(found);
}

// Each branch checks direction and state as well as type, so a repeated hello or a welcome on an
// incoming link is ignored.
void RakPeerInterface::OnSystemMessage(Connection& connection, const std::uint8_t* data, std::uint32_t length)
{
    SystemMessage message;
    if (!ReadPeerSystemMessage(data, length, message))
        return;
    const std::uint64_t now = Now();
    if (message.type == kHello && !connection.outgoing && !connection.accepted)
    {
        unsigned incoming = 0;
        for (const auto& [peer, other] : m_Connections)
            incoming += !other->outgoing && other->accepted;
        std::uint8_t refusal = 0;
        // The password is tested first, so a wrong one is reported as such even when the peer is
        // full.
        if (message.password != m_Password)
            refusal = ID_INVALID_PASSWORD;
        else if (incoming >= m_MaxIncoming || NumberOfConnections() >= m_MaxConnections)
            refusal = ID_NO_FREE_INCOMING_CONNECTIONS;
        BitStream reply;
        if (refusal)
        {
            reply.Write<std::uint8_t>(kRefuse);
            reply.Write<std::uint8_t>(refusal);
            connection.refused = true;
            SendSystem(connection, reply);
            // Waits for the queued refusal to go out before disconnecting, where an immediate
            // disconnect would discard it.
            enet_peer_disconnect_later(connection.peer, 0);
            return;
        }
        connection.guid = message.guid;
        connection.accepted = true;
        // One stamp cannot show the travel time, so this first offset includes the hello's
        // journey. The midpoint taken from a later pong replaces it.
        connection.clockOffset = std::int64_t(now - message.time[0]);
        reply.Write<std::uint8_t>(kWelcome);
        m_Guid.Write(reply);
        reply.Write<std::uint64_t>(message.time[0]);
        reply.Write<std::uint64_t>(now);
        SendSystem(connection, reply);
        Push(ID_NEW_INCOMING_CONNECTION, connection.address, message.guid);
    }
    else if (message.type == kWelcome && connection.outgoing && !connection.accepted)
    {
        connection.guid = message.guid;
        connection.accepted = true;
        connection.clockOffset = OffsetFrom(message.time[0], now, message.time[1]);
        Push(ID_CONNECTION_REQUEST_ACCEPTED, connection.address, message.guid);
    }
    else if (message.type == kRefuse && connection.outgoing && !connection.accepted)
    {
        std::uint8_t reason = message.reason;
        // Only the two known reasons are passed on; any other byte becomes the general failure, so
        // a remote cannot inject an arbitrary identifier here.
        if (reason != ID_INVALID_PASSWORD && reason != ID_NO_FREE_INCOMING_CONNECTIONS)
            reason = ID_CONNECTION_ATTEMPT_FAILED;
        connection.refused = true;
        Push(reason, connection.address, kUnassignedGUID);
    }
    else if (message.type == kPing && connection.accepted)
    {
        BitStream pong;
        pong.Write<std::uint8_t>(kPong);
        pong.Write<std::uint64_t>(message.time[0]);
        pong.Write<std::uint64_t>(message.time[1]);
        pong.Write<std::uint64_t>(now);
        SendSystem(connection, pong);
    }
    else if (message.type == kPong && connection.accepted)
    {
        // An echoed stamp later than the present wraps to a huge value, and the limit keeps that
        // within a positive int.
        connection.lastPing = int(std::min<std::uint64_t>(GetTimestamp() - message.time[1], 0x7fffffff));
        connection.clockOffset = OffsetFrom(message.time[0], now, message.time[2]);
    }
}

// Copies the message and, if it starts with a time stamp, shifts that stamp by the clock offset.
// With an offset of -3950 a remote 5000 reaches the caller as 1050.
void RakPeerInterface::OnUserMessage(Connection& connection, const std::uint8_t* data, std::uint32_t length)
{
    std::vector<std::uint8_t> bytes(data, data + length);
    if (length >= kTimestampPrefixBytes && bytes[0] == ID_TIMESTAMP)
        WriteU64(&bytes[1], ReadU64(&bytes[1]) + std::uint64_t(connection.clockOffset));
    PushData(std::move(bytes), connection.address, connection.guid);
}

// The unassigned address stands for this peer itself. An address without a live connection gives
// the unassigned identity.
RakNetGUID RakPeerInterface::GetGuidFromSystemAddress(const SystemAddress& address) const
{
    if (address == kUnassignedSystemAddress)
        return m_Guid;
    const Connection* connection = Find(address);
    return connection ? connection->guid : kUnassignedGUID;
}

// Returns -1 both for an unknown address and for a connection that has had no pong yet.
int RakPeerInterface::GetLastPing(const SystemAddress& address) const
{
    const Connection* connection = Find(address);
    return connection ? connection->lastPing : -1;
}

SystemAddress RakPeerInterface::GetInternalID(const SystemAddress&, int) const
{
    if (!m_Host)
        return kUnassignedSystemAddress;
    SystemAddress own = FromENet(m_Host->address);
    // The wildcard address is no destination others can be given, so loopback with the bound port
    // takes its place.
    if (own.binaryAddress == ENET_HOST_ANY)
        own = SystemAddress("127.0.0.1", own.port);
    return own;
}

// Attaching twice has no effect. The order of attachment is the order in which plugins see
// packets.
void RakPeerInterface::AttachPlugin(PluginInterface2* plugin)
{
    if (!plugin || std::find(m_Plugins.begin(), m_Plugins.end(), plugin) != m_Plugins.end())
        return;
    m_Plugins.push_back(plugin);
    plugin->OnAttach(this);
}

void RakPeerInterface::DetachPlugin(PluginInterface2* plugin)
{
    auto found = std::find(m_Plugins.begin(), m_Plugins.end(), plugin);
    if (found == m_Plugins.end())
        return;
    // Removed before the callback, so the plugin is already out of the list when OnDetach runs.
    m_Plugins.erase(found);
    plugin->OnDetach(this);
}

// Works through the queue until a packet is left for the caller, who then owns it and returns it
// to DeallocatePacket. Null means the queue ran empty.
Packet* RakPeerInterface::Next(bool runRPC)
{
    Service();
    while (!m_Incoming.empty())
    {
        Packet* packet = m_Incoming.front();
        m_Incoming.pop_front();
        bool taken = false;
        for (PluginInterface2* plugin : m_Plugins)
        {
            const PluginReceiveResult result = plugin->OnReceive(this, packet);
            if (result == RR_STOP_PROCESSING_AND_DEALLOCATE)
                DeallocatePacket(packet);
            // Leaves the loop before another plugin can touch a packet that was just freed. With
            // RR_STOP_PROCESSING the packet is not freed, and the plugin has become responsible
            // for it.
            if (result != RR_CONTINUE_PROCESSING)
            {
                taken = true;
                break;
            }
        }
        if (taken)
            continue;
        // Looks past a time stamp for the identifier behind it. The comparison is strict because a
        // packet that ends with its stamp has no such byte.
        const std::uint32_t at = packet->length > kTimestampPrefixBytes && packet->data[0] == ID_TIMESTAMP
                                     ? kTimestampPrefixBytes
                                     : 0;
        if (runRPC && packet->data[at] == ID_RPC)
        {
            HandleRPCPacket(packet->data, packet->length, packet->systemAddress);
            DeallocatePacket(packet);
            continue;
        }
        return packet;
    }
    return nullptr;
}

Packet* RakPeerInterface::Receive()
{
    return Next(true);
}

Packet* RakPeerInterface::ReceiveIgnoreRPC()
{
    return Next(false);
}

void RakPeerInterface::DeallocatePacket(Packet* packet)
{
    delete packet;
}

void RakPeerInterface::RegisterAsRemoteProcedureCall(const char* uniqueID, RPCFunction function)
{
    if (!uniqueID || !function)
        return;
    const std::size_t length = std::strlen(uniqueID);
    // The length travels in one byte, so 255 is the longest name that fits. Registering a name
    // again replaces its function.
    if (length == 0 || length > kMaxRPCNameBytes)
        return;
    m_RPCs[uniqueID] = function;
}

void RakPeerInterface::UnregisterAsRemoteProcedureCall(const char* uniqueID)
{
    if (uniqueID)
        m_RPCs.erase(uniqueID);
}

// ID_RPC framing: [ID_TIMESTAMP, u64 time] ID_RPC, u8 name length, the name,
// u32 parameter bit count, the parameter bytes.
bool RakPeerInterface::BuildRPC(BitStream& out, const char* uniqueID, const BitStream* parameters,
                                const std::uint64_t* timestamp) const
{
    // These checks come before any write, so a rejected name adds nothing to the stream.
    if (!uniqueID)
        return false;
    const std::size_t length = std::strlen(uniqueID);
    if (length == 0 || length > kMaxRPCNameBytes)
        return false;
    if (timestamp)
    {
        out.Write<std::uint8_t>(ID_TIMESTAMP);
        out.Write<std::uint64_t>(*timestamp);
    }
    out.Write<std::uint8_t>(ID_RPC);
    out.Write<std::uint8_t>(std::uint8_t(length));
    out.WriteBytes(uniqueID, std::uint32_t(length));
    // The exact bit count is sent, but the data goes out as whole bytes: 13 bits take 2 bytes.
    // Null parameters are sent as a count of 0.
    const std::uint32_t bits = parameters ? parameters->GetNumberOfBitsUsed() : 0;
    out.Write<std::uint32_t>(bits);
    if (bits > 0)
        out.WriteBytes(parameters->GetData(), parameters->GetNumberOfBytesUsed());
    return true;
}

bool RakPeerInterface::RPC(const char* uniqueID, const BitStream* parameters, PacketPriority priority,
                           PacketReliability reliability, char orderingChannel, const SystemAddress& target,
                           bool broadcast, const std::uint64_t* timestamp, std::uint64_t, BitStream*)
{
    BitStream out;
    return BuildRPC(out, uniqueID, parameters, timestamp) &&
           Send(&out, priority, reliability, orderingChannel, target, broadcast);
}

bool RakPeerInterface::RPC(const char* uniqueID, const BitStream* parameters, PacketPriority priority,
                           PacketReliability reliability, char orderingChannel,
                           const SystemAddress& proxyAddress, const BitStream& proxyPrefix,
                           const std::uint64_t* timestamp)
{
    BitStream out;
    out.WriteBits(proxyPrefix.GetData(), proxyPrefix.GetNumberOfBitsUsed(), false);
    // Pads the prefix so the RPC part starts on a whole byte; a 13-bit prefix is filled up to 16.
    out.AlignWriteToByteBoundary();
    return BuildRPC(out, uniqueID, parameters, timestamp) &&
           Send(&out, priority, reliability, orderingChannel, proxyAddress, false);
}

// Reads what BuildRPC wrote and checks each length before using it. A stamp in a received packet
// has already been shifted to the local clock by OnUserMessage.
const char* RakPeerInterface::HandleRPCPacket(const std::uint8_t* data, std::uint32_t length,
                                              const SystemAddress& sender)
{
    if (!data || length == 0)
        return "Empty RPC packet";
    BitStream in(data, length);
    std::uint8_t identifier = 0;
    in.Read(identifier);
    std::uint64_t timestamp = 0;
    if (identifier == ID_TIMESTAMP)
    {
        if (!in.Read(timestamp) || !in.Read(identifier))
            return "Truncated RPC time stamp";
    }
    if (identifier != ID_RPC)
        return "Not an RPC packet";
    std::uint8_t nameLength = 0;
    if (!in.Read(nameLength) || nameLength == 0 || nameLength > in.GetNumberOfUnreadBits() / 8)
        return "Bad RPC name length";
    std::string name(nameLength, '\0');
    in.ReadBytes(name.data(), nameLength);
    auto found = m_RPCs.find(name);
    if (found == m_RPCs.end())
        return "RPC name is not registered";
    std::uint32_t bits = 0;
    if (!in.Read(bits))
        return "Truncated RPC parameter length";
    const std::uint32_t offset = in.GetReadOffset() / 8;
    // The 64-bit factor keeps the product from overflowing. With 2 bytes left, 16 bits pass and 17
    // are refused.
    if (bits > (length - offset) * 8ull)
        return "RPC parameters longer than the packet";
    // A private copy rounded up to whole bytes, so the function may write to its input without
    // changing the packet. It, the name and the reply stream end with this call, and the function
    // must not keep pointers to them.
    std::vector<std::uint8_t> input(data + offset, data + offset + (bits + 7) / 8);
    BitStream reply;
    RPCParameters parameters;
    parameters.input = input.empty() ? nullptr : input.data();
    parameters.numberOfBitsOfData = bits;
    parameters.sender = sender;
    parameters.recipient = this;
    parameters.remoteTimestamp = timestamp;
    parameters.functionName = name.c_str();
    parameters.replyToSender = &reply;
    found->second(&parameters);
    return nullptr;
}
} // namespace RakNet
