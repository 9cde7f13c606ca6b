#include "Runtime/Network/NetworkUtility.h"

#include "External/NetworkKit/NetworkTime.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Utilities/LogAssert.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
constexpr std::uint8_t kICMPEchoRequest = 8;
constexpr std::uint8_t kEchoFill = 'X';
constexpr const char* kLoopbackText = "127.0.0.1";
constexpr std::uint8_t kICMPEchoReply = 0;

std::atomic<bool> gPingRefusalReported{false};

// The unprivileged ICMP datagram socket; where the system refuses it
// (net.ipv4.ping_group_range), a raw ICMP socket, which a process with the
// network capability may open. Neither: the reason is printed once a
// process, and -1.
int OpenPingSocket(bool& raw)
{
    raw = false;
    int fd = socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP);
    if (fd >= 0)
        return fd;
    const int datagramError = errno;
    fd = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
    if (fd >= 0)
    {
        raw = true;
        return fd;
    }
    const int rawError = errno;
    if (!gPingRefusalReported.exchange(true))
        ConsolePrintf("Ping: Error creating socket: %s (a raw ICMP socket: %s); pings fail\n",
                      std::strerror(datagramError), std::strerror(rawError));
    return -1;
}

// How long a ping waits for its reply.
constexpr std::chrono::seconds kPingReplyWait{1};

// A raw socket also sees other ICMP traffic (on the loopback interface the
// request itself): waits, for at most kPingReplyWait from the call on the
// monotonic clock, for an echo reply behind its IP header. The bytes
// received, 0, or -1 with errno set (EAGAIN once the time has passed). A wait
// that a signal's handler ended, or that a packet other than the reply ended,
// is begun again for what is left of the time only.
ssize_t ReceiveEchoReply(int fd, bool raw)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + kPingReplyWait;
    std::uint8_t reply[128];
    for (;;)
    {
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now());
        if (left.count() <= 0)
        {
            errno = EAGAIN;
            return -1;
        }
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
        const timespec wait{static_cast<time_t>(seconds.count()),
                            static_cast<long>((left - seconds).count())};
        pollfd ready{fd, POLLIN, 0};
        const int polled = ppoll(&ready, 1, &wait, nullptr);
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled < 0)
            return -1;
        if (polled == 0)
        {
            errno = EAGAIN;
            return -1;
        }
        const ssize_t received =
            recv(fd, reply, raw ? sizeof(reply) : std::size_t(kEchoRequestSize), MSG_DONTWAIT);
        if (received < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (!raw || received <= 0)
            return received;
        const std::size_t header = static_cast<std::size_t>(reply[0] & 0x0F) * 4;
        if (static_cast<std::size_t>(received) > header && reply[header] == kICMPEchoReply)
            return received;
    }
}
} // namespace

std::uint16_t InternetChecksum(const void* data, int length)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::uint32_t sum = 0;
    int left = length;
    while (left > 1)
    {
        std::uint16_t word;
        std::memcpy(&word, bytes, 2);
        sum += word;
        bytes += 2;
        left -= 2;
    }
    if (left == 1)
        sum += *bytes;
    sum = (sum >> 16) + (sum & 0xffff);
    sum += sum >> 16;
    return static_cast<std::uint16_t>(~sum);
}

std::string PingTime::GetIP()
{
    Mutex::AutoLock lock(mutex);
    return ip;
}

void PingTime::SetIP(const std::string& address)
{
    Mutex::AutoLock lock(mutex);
    ip = address;
}

int PingTime::GetTime()
{
    Mutex::AutoLock lock(mutex);
    return time;
}

void PingTime::SetTime(int milliseconds)
{
    Mutex::AutoLock lock(mutex);
    time = milliseconds;
}

int PingTime::GetIsDone()
{
    Mutex::AutoLock lock(mutex);
    return isDone;
}

void PingTime::SetIsDone(int done)
{
    Mutex::AutoLock lock(mutex);
    isDone = done;
}

void BuildEchoRequest(std::uint8_t (&packet)[kEchoRequestSize])
{
    std::memset(packet, 0, sizeof(packet));
    packet[0] = kICMPEchoRequest;
    std::memset(packet + 8, kEchoFill, kEchoRequestSize - 9);
    const std::uint16_t checksum = InternetChecksum(packet, kEchoRequestSize);
    std::memcpy(packet + 2, &checksum, 2);
}

void PingImpl(PingTime& job)
{
    job.SetTime(-1);
    job.SetIsDone(0);
    const std::string address = job.GetIP();
    if (address.empty())
    {
        ErrorString("No IP present in PingTime structure.");
        return;
    }
    bool raw = false;
    const int fd = OpenPingSocket(raw);
    if (fd < 0)
        return; // said once a process by OpenPingSocket
    sockaddr_in target{};
    target.sin_family = AF_INET;
    // Text that is not an address leaves 0.0.0.0, which connect refuses or
    // nothing answers.
    inet_pton(AF_INET, address.c_str(), &target.sin_addr);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof(target)) != 0)
    {
        std::perror("Ping: Error during connect");
        close(fd);
        return;
    }
    std::uint8_t packet[kEchoRequestSize];
    BuildEchoRequest(packet);
    const std::uint64_t start = RakNet::GetTimestamp();
    ssize_t sent = 0;
    while ((sent = send(fd, packet, sizeof(packet), 0)) < 0 && errno == EINTR)
    {
    }
    if (sent < static_cast<ssize_t>(sizeof(packet)))
    {
        std::perror("Ping: Error sending ICMP packet");
        close(fd);
        return;
    }
    int time = -1;
    const ssize_t received = ReceiveEchoReply(fd, raw);
    if (received < 0)
    {
        std::perror("Ping: Error receiving ICMP packet response. Possibly a timeout.");
    }
    else if (received == 0)
    {
        ConsolePrintf("Ping: Nothing to receive\n");
        close(fd);
        return;
    }
    else
    {
        time = static_cast<int>(RakNet::GetTimestamp() - start);
    }
    if (close(fd) != 0)
        std::perror("Ping: Error closing socket");
    job.SetTime(time);
    job.SetIsDone(1);
}

int GetIPsFromList(const ifaddrs* list, char (&buffer)[kIPSlotCount][kIPSlotSize])
{
    std::memset(buffer, 0, sizeof(buffer));
    int count = 0;
    for (const ifaddrs* entry = list; entry != nullptr && count < kIPSlotCount; entry = entry->ifa_next)
    {
        if (entry->ifa_addr == nullptr || (entry->ifa_flags & IFF_UP) == 0 ||
            entry->ifa_addr->sa_family != AF_INET)
            continue;
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        char* slot = buffer[count];
        if (inet_ntop(AF_INET, &address->sin_addr, slot, kIPSlotSize) == nullptr)
        {
            ConsolePrintf("%s: inet_ntop failed!\n", entry->ifa_name ? entry->ifa_name : "");
            continue;
        }
        if (std::strcmp(slot, kLoopbackText) == 0)
        {
            std::memset(slot, 0, kIPSlotSize);
            continue;
        }
        ++count;
    }
    return count;
}

int GetIPs(char (&buffer)[kIPSlotCount][kIPSlotSize])
{
    std::memset(buffer, 0, sizeof(buffer));
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
    {
        std::perror("Error getting interface addresses");
        return 0;
    }
    const int count = GetIPsFromList(list, buffer);
    freeifaddrs(list);
    return count;
}

void SendNetworkEvent(const MessageIdentifier& message, int argument)
{
    SendMessageToEveryone(message, MessageData::Int(argument));
}

void SendNetworkEvent(const MessageIdentifier& message)
{
    SendMessageToEveryone(message, MessageData::Empty());
}
