#pragma once
// The networking kit's peer over ENet: connections with a handshake of our own
// (64-bit identity, incoming password, clock offset), four delivery kinds on
// 32 ordering channels, connection events as the first byte of a packet,
// time stamps rewritten into the receiver's clock, occasional pings, plugins
// and remote procedure calls by name.
//
// The peer does its network work inside Receive, ReceiveIgnoreRPC and Send;
// there is no thread of its own. Everything is on the caller's thread.

#include "External/NetworkKit/BitStream.h"
#include "External/NetworkKit/SystemAddress.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct _ENetHost;
struct _ENetPeer;

namespace RakNet
{
enum PacketPriority
{
    SYSTEM_PRIORITY,
    HIGH_PRIORITY,
    MEDIUM_PRIORITY,
    LOW_PRIORITY,
    NUMBER_OF_PRIORITIES
};

enum PacketReliability
{
    UNRELIABLE,
    UNRELIABLE_SEQUENCED,
    RELIABLE,
    RELIABLE_ORDERED,
    RELIABLE_SEQUENCED
};

constexpr int kOrderingChannels = 32;

struct Packet
{
    SystemAddress systemAddress;
    RakNetGUID guid;
    std::uint32_t length = 0;  // bytes
    std::uint32_t bitSize = 0; // bits
    std::uint8_t* data = nullptr;
    std::vector<std::uint8_t> storage;
};

struct SocketDescriptor
{
    std::uint16_t port = 0; // 0: the system picks
    char hostAddress[32] = {};
};

class RakPeerInterface;

// What a function registered by name receives.
struct RPCParameters
{
    std::uint8_t* input = nullptr;
    std::uint32_t numberOfBitsOfData = 0;
    SystemAddress sender;
    RakPeerInterface* recipient = nullptr;
    std::uint64_t remoteTimestamp = 0; // receiver's clock; 0 when the call had none
    const char* functionName = nullptr;
    BitStream* replyToSender = nullptr;
};
using RPCFunction = void (*)(RPCParameters*);

enum PluginReceiveResult
{
    RR_STOP_PROCESSING_AND_DEALLOCATE,
    RR_CONTINUE_PROCESSING,
    RR_STOP_PROCESSING,
};

class PluginInterface2
{
public:
    virtual ~PluginInterface2() = default;
    virtual void OnAttach(RakPeerInterface*) {}
    virtual void OnDetach(RakPeerInterface*) {}
    virtual void Update(RakPeerInterface*) {}
    // Sees every packet before the caller of Receive does.
    virtual PluginReceiveResult OnReceive(RakPeerInterface*, Packet*) { return RR_CONTINUE_PROCESSING; }
    virtual void OnCloseConnection(RakPeerInterface*, const SystemAddress&) {}
};

// A message of the peers' own handshake and pings, as read from a peer.
struct PeerSystemMessage
{
    enum Type : std::uint8_t
    {
        kHello = 1,   // guid, stamp (time 0), password length (u16), password
        kWelcome = 2, // guid, the hello's stamp (time 0), own stamp (time 1)
        kRefuse = 3,  // reason (ID_NO_FREE_INCOMING_CONNECTIONS or ID_INVALID_PASSWORD)
        kPing = 4,    // stamp (time 0), real time (time 1)
        kPong = 5,    // the ping's stamp and real time (times 0, 1), own stamp (time 2)
    };
    std::uint8_t type = 0;
    RakNetGUID guid;
    std::uint64_t time[3] = {};
    std::string password;
    std::uint8_t reason = 0;
};
// False for an unknown type or a message shorter than its type needs.
bool ReadPeerSystemMessage(const std::uint8_t* data, std::uint32_t length, PeerSystemMessage& message);

// The longest RPC name a peer accepts.
constexpr std::uint32_t kMaxRPCNameBytes = 255;

class RakPeerInterface
{
public:
    using Clock = std::function<std::uint64_t()>;

    RakPeerInterface();
    ~RakPeerInterface();
    RakPeerInterface(const RakPeerInterface&) = delete;
    RakPeerInterface& operator=(const RakPeerInterface&) = delete;

    // Binds the first descriptor; maxConnections counts incoming and outgoing.
    bool Startup(std::uint16_t maxConnections, int threadSleepTimer, const SocketDescriptor* descriptors,
                 unsigned descriptorCount);
    // Closes every connection and unbinds. With blockDuration > 0 the other
    // sides are notified (waiting up to that many ms); with 0 they time out.
    void Shutdown(unsigned blockDuration, std::uint8_t orderingChannel = 0);
    bool IsActive() const;

    void SetMaximumIncomingConnections(std::uint16_t count) { m_MaxIncoming = count; }
    std::uint16_t GetMaximumIncomingConnections() const { return m_MaxIncoming; }
    // Empty or null: every connection is let in. The bytes are never logged.
    void SetIncomingPassword(const char* data, int length);
    void GetIncomingPassword(char* data, int* length) const;

    // Starts a connection; the outcome arrives as packet 14, 15, 18 or 23.
    // attempts * interval (ms) bounds the wait for the other side.
    bool Connect(const char* host, std::uint16_t port, const char* passwordData, int passwordLength,
                 unsigned socketIndex = 0, unsigned sendConnectionAttemptCount = 12,
                 unsigned timeBetweenSendConnectionAttemptsMS = 500, std::uint32_t timeoutTime = 0);
    void CloseConnection(const SystemAddress& target, bool sendDisconnectionNotification,
                         std::uint8_t orderingChannel = 0, PacketPriority priority = LOW_PRIORITY);
    // Connected and handshaken; in-progress and closing connections only on request.
    bool IsConnected(const SystemAddress& address, bool includeInProgress = false,
                     bool includeDisconnecting = false) const;
    unsigned NumberOfConnections() const;
    // Silence after which a connection counts as lost, for one address or
    // (unassigned) for every connection made from now on.
    void SetTimeoutTime(std::uint32_t timeMS, const SystemAddress& target);

    // False when nothing was queued: not active, empty data, bad channel or no such connection.
    bool Send(const char* data, int length, PacketPriority priority, PacketReliability reliability,
              char orderingChannel, const SystemAddress& target, bool broadcast);
    bool Send(const BitStream* stream, PacketPriority priority, PacketReliability reliability,
              char orderingChannel, const SystemAddress& target, bool broadcast);

    // Sends made while a batch is open queue their packets; the batch's end
    // sends them together (one flush instead of one per send). Batches nest.
    class SendBatch
    {
    public:
        explicit SendBatch(RakPeerInterface& peer) : m_Peer(peer) { ++m_Peer.m_SendBatchDepth; }
        ~SendBatch() { m_Peer.EndSendBatch(); }
        SendBatch(const SendBatch&) = delete;
        SendBatch& operator=(const SendBatch&) = delete;

    private:
        RakPeerInterface& m_Peer;
    };

    // The next packet; ID_RPC packets run their registered function and are not returned.
    Packet* Receive();
    // The same, ID_RPC packets included.
    Packet* ReceiveIgnoreRPC();
    void DeallocatePacket(Packet* packet);

    SystemAddress GetInternalID(const SystemAddress& systemAddress = kUnassignedSystemAddress,
                                int index = 0) const;
    RakNetGUID GetMyGUID() const { return m_Guid; }
    RakNetGUID GetGuidFromSystemAddress(const SystemAddress& address) const;

    // Pings every connection every few seconds; the pong refines the clock offset.
    void SetOccasionalPing(bool doPing) { m_OccasionalPing = doPing; }
    int GetLastPing(const SystemAddress& address) const;

    void AttachPlugin(PluginInterface2* plugin);
    void DetachPlugin(PluginInterface2* plugin);

    void RegisterAsRemoteProcedureCall(const char* uniqueID, RPCFunction function);
    void UnregisterAsRemoteProcedureCall(const char* uniqueID);
    // timestamp: the caller's kit time to send, or null for none.
    bool RPC(const char* uniqueID, const BitStream* parameters, PacketPriority priority,
             PacketReliability reliability, char orderingChannel, const SystemAddress& target, bool broadcast,
             const std::uint64_t* timestamp, std::uint64_t networkID = ~std::uint64_t(0),
             BitStream* replyFromTarget = nullptr);
    // The same through a proxy: the RPC packet goes to proxyAddress behind
    // proxyPrefix (for instance the relay identifier and the real target).
    bool RPC(const char* uniqueID, const BitStream* parameters, PacketPriority priority,
             PacketReliability reliability, char orderingChannel, const SystemAddress& proxyAddress,
             const BitStream& proxyPrefix, const std::uint64_t* timestamp);
    // Runs an ID_RPC packet (optionally behind a time stamp). Null when the
    // registered function ran, else why the packet was refused.
    const char* HandleRPCPacket(const std::uint8_t* data, std::uint32_t length, const SystemAddress& sender);

    // The kit's clock for this peer (tests give one with an offset).
    void SetClock(Clock clock);
    std::uint64_t Now() const;

private:
    struct Connection;

    void Service();
    void ServiceEvents();
    void OnConnect(_ENetPeer* peer);
    void OnDisconnect(_ENetPeer* peer, std::uint32_t data);
    void OnSystemMessage(Connection& connection, const std::uint8_t* data, std::uint32_t length);
    void OnUserMessage(Connection& connection, const std::uint8_t* data, std::uint32_t length);
    void SendSystem(Connection& connection, const BitStream& stream);
    void Push(std::uint8_t identifier, const SystemAddress& from, const RakNetGUID& guid);
    void PushData(std::vector<std::uint8_t> bytes, const SystemAddress& from, const RakNetGUID& guid);
    void Forget(_ENetPeer* peer);
    Connection* Find(const SystemAddress& address) const;
    bool BuildRPC(BitStream& out, const char* uniqueID, const BitStream* parameters,
                  const std::uint64_t* timestamp) const;
    Packet* Next(bool runRPC);
    void EndSendBatch();

    _ENetHost* m_Host = nullptr;
    std::map<_ENetPeer*, std::unique_ptr<Connection>> m_Connections;
    std::deque<Packet*> m_Incoming;
    std::vector<PluginInterface2*> m_Plugins;
    std::map<std::string, RPCFunction> m_RPCs;
    std::string m_Password;
    std::uint16_t m_MaxConnections = 0;
    std::uint16_t m_MaxIncoming = 0;
    std::uint32_t m_TimeoutMS = 10000;
    bool m_OccasionalPing = false;
    int m_SendBatchDepth = 0;
    bool m_FlushPending = false;
    RakNetGUID m_Guid;
    Clock m_Clock;
};

// Makes and destroys peers.
class RakNetworkFactory
{
public:
    static RakPeerInterface* GetRakPeerInterface();
    static void DestroyRakPeerInterface(RakPeerInterface* peer);
};

// Yields the calling thread for ms milliseconds (0: gives up its slice).
void RakSleep(unsigned ms);

// A random 64-bit identity from the system's random source.
RakNetGUID MakeRandomGUID();
} // namespace RakNet
