#pragma once
// Small network services that do not go through the networking kit: the
// 16-bit internet checksum, an ICMP echo (ping) of an IPv4 address run on the
// network manager's ping thread, the device's own IPv4 addresses, and the
// senders of network messages to every active game object.
//
// Pings use an unprivileged ICMP datagram socket. Where the system refuses one
// (net.ipv4.ping_group_range leaves the user out), a raw ICMP socket where the
// process may open one; where neither opens, the first such ping prints
// "Ping: Error creating socket" with both reasons and every such ping ends
// done with no time (-1).

#include "Runtime/Threads/Mutex.h"

#include <cstdint>
#include <string>

struct ifaddrs;
class MessageIdentifier;

// The ones'-complement checksum of RFC 1071 over length bytes, summed as
// 16-bit words in host order (a last odd byte as 0-255). Stored in host order
// into a packet whose checksum field was 0, it makes the packet's sum come
// out right on the wire; recomputed over such a packet it gives 0.
std::uint16_t InternetChecksum(const void* data, int length);

// One ping job: queued by its owner, run by PingImpl on the ping thread, read
// by the main thread. Every access takes the mutex.
struct PingTime
{
    std::string GetIP();
    void SetIP(const std::string& address);
    int GetTime();
    void SetTime(int milliseconds);
    int GetIsDone();
    void SetIsDone(int done);

    int time = -1;  // request to reply in ms; -1 while running or when nothing came back
    int isDone = 0; // 1 when the routine finished with a result
    std::string ip; // dotted IPv4 text
    Mutex mutex;
};

// The 64-byte echo request: type 8, code 0, the checksum, zero identifier and
// sequence, 55 'X' and a final 0.
constexpr int kEchoRequestSize = 64;
void BuildEchoRequest(std::uint8_t (&packet)[kEchoRequestSize]);

// One echo exchange. It waits one second at most for the reply, however often
// a signal's handler ends the wait.
void PingImpl(PingTime& job);

// Ten slots of 16 characters, each a NUL-terminated dotted IPv4 address.
constexpr int kIPSlotCount = 10;
constexpr int kIPSlotSize = 16;
// The up IPv4 interfaces' addresses in list order, the loopback address left
// out, at most ten; the number written. The buffer is zeroed first.
int GetIPs(char (&buffer)[kIPSlotCount][kIPSlotSize]);
// The same over a given interface list (getifaddrs' form).
int GetIPsFromList(const ifaddrs* list, char (&buffer)[kIPSlotCount][kIPSlotSize]);

// The message to every active game object, with one int or none.
void SendNetworkEvent(const MessageIdentifier& message, int argument);
void SendNetworkEvent(const MessageIdentifier& message);
