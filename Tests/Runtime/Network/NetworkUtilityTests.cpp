// The internet checksum and the echo request it signs, the device's IPv4
// addresses over a made-up interface list, and pings: a job without an
// address, ones that end before their request is out, and one to the
// loopback address (answered where the system allows unprivileged ICMP
// sockets, refused with the socket error elsewhere).

#include "Runtime/Network/NetworkUtility.h"
#include "Tests/TestSupport/LogEntryCapture.h"
#include "Tests/TestSupport/SupervisedSystemCalls.h"
#include "Tests/TestSupport/ThreadCalls.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <deque>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
// The checksum as it stands in a packet (host order stored), read as bytes.
std::vector<std::uint8_t> StoredChecksum(const std::vector<std::uint8_t>& data)
{
    const std::uint16_t sum = InternetChecksum(data.data(), static_cast<int>(data.size()));
    std::uint8_t bytes[2];
    std::memcpy(bytes, &sum, 2);
    return {bytes[0], bytes[1]};
}

// A made-up interface list in getifaddrs' form.
class InterfaceList
{
public:
    void Add(const char* name, const char* ipv4, bool up = true)
    {
        Entry& e = m_Entries.emplace_back();
        e.name = name;
        e.address.sin_family = AF_INET;
        inet_pton(AF_INET, ipv4, &e.address.sin_addr);
        e.node.ifa_name = e.name.data();
        e.node.ifa_flags = up ? IFF_UP : 0;
        e.node.ifa_addr = reinterpret_cast<sockaddr*>(&e.address);
        Link();
    }
    void AddWithoutAddress(const char* name)
    {
        Entry& e = m_Entries.emplace_back();
        e.name = name;
        e.node.ifa_name = e.name.data();
        e.node.ifa_flags = IFF_UP;
        Link();
    }
    void AddIPv6(const char* name)
    {
        Entry& e = m_Entries.emplace_back();
        e.name = name;
        e.address6.sin6_family = AF_INET6;
        e.node.ifa_name = e.name.data();
        e.node.ifa_flags = IFF_UP;
        e.node.ifa_addr = reinterpret_cast<sockaddr*>(&e.address6);
        Link();
    }
    const ifaddrs* Head() const { return m_Entries.empty() ? nullptr : &m_Entries.front().node; }

private:
    struct Entry
    {
        std::string name;
        sockaddr_in address{};
        sockaddr_in6 address6{};
        ifaddrs node{};
    };
    void Link()
    {
        for (size_t i = 0; i + 1 < m_Entries.size(); ++i)
            m_Entries[i].node.ifa_next = &m_Entries[i + 1].node;
    }
    std::deque<Entry> m_Entries;
};
} // namespace

TEST(NetworkUtilityTest, InternetChecksumFollowsRFC1071)
{
    struct Case
    {
        std::vector<std::uint8_t> data;
        std::vector<std::uint8_t> stored;
    } cases[] = {
        // The worked example of RFC 1071: sum dd f2, checksum 22 0d on the wire.
        {{0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7}, {0x22, 0x0d}},
        {{}, {0xff, 0xff}},
        {{0xff, 0xff}, {0x00, 0x00}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StoredChecksum(c.data), c.stored) << c.data.size() << " bytes";
    // An odd last byte counts as its value 0-255 in the low half of a word.
    const std::uint8_t odd[] = {0x01, 0x02, 0x03};
    std::uint16_t word;
    std::memcpy(&word, odd, 2);
    EXPECT_EQ(InternetChecksum(odd, 3), static_cast<std::uint16_t>(~(word + 0x03)));
}

TEST(NetworkUtilityTest, TheEchoRequestChecksumsToZero)
{
    std::uint8_t packet[kEchoRequestSize];
    BuildEchoRequest(packet);
    EXPECT_EQ(packet[0], 8);
    EXPECT_EQ(packet[1], 0);
    for (int i = 4; i < 8; ++i)
        EXPECT_EQ(packet[i], 0) << i;
    for (int i = 8; i < 63; ++i)
        EXPECT_EQ(packet[i], 'X') << i;
    EXPECT_EQ(packet[63], 0);
    EXPECT_EQ(InternetChecksum(packet, kEchoRequestSize), 0);
}

TEST(NetworkUtilityTest, AddressesOfTheUpIPv4Interfaces)
{
    char buffer[kIPSlotCount][kIPSlotSize];
    std::memset(buffer, 'z', sizeof(buffer));
    InterfaceList loopbackOnly;
    loopbackOnly.Add("lo", "127.0.0.1");
    loopbackOnly.AddIPv6("lo");
    EXPECT_EQ(GetIPsFromList(loopbackOnly.Head(), buffer), 0);
    const char zeros[sizeof(buffer)] = {};
    EXPECT_EQ(std::memcmp(buffer, zeros, sizeof(buffer)), 0);

    InterfaceList many;
    many.Add("down0", "10.9.9.9", false);
    many.AddWithoutAddress("tun0");
    for (int i = 0; i < 11; ++i)
    {
        if (i == 3)
            many.Add("lo", "127.0.0.1");
        if (i == 5)
            many.AddIPv6("eth6");
        const std::string address = "192.168.1." + std::to_string(10 + i);
        many.Add("eth", address.c_str());
    }
    EXPECT_EQ(GetIPsFromList(many.Head(), buffer), 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_STREQ(buffer[i], ("192.168.1." + std::to_string(10 + i)).c_str()) << i;

    EXPECT_LE(GetIPs(buffer), kIPSlotCount) << "this machine's own list";
}

TEST(NetworkUtilityTest, APingWithoutAnAddressIsNotDone)
{
    LogEntryCapture log;
    PingTime job;
    job.SetTime(5);
    job.SetIsDone(1);
    PingImpl(job);
    EXPECT_EQ(job.GetIsDone(), 0);
    EXPECT_EQ(job.GetTime(), -1);
    ASSERT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(log.Entries()[0].message, "No IP present in PingTime structure.");
}

namespace
{
// Whether this process may open an ICMP socket of either kind.
bool PingSocketAllowed()
{
    int probe = socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP);
    if (probe < 0)
        probe = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
    if (probe < 0)
        return false;
    close(probe);
    return true;
}
} // namespace

// The datagram socket where the system allows it, else a raw one (root, as
// CI runs); with neither the ping ends early, not done.
TEST(NetworkUtilityTest, APingOfTheLoopbackAddress)
{
    const bool allowed = PingSocketAllowed();
    PingTime job;
    job.SetIP("127.0.0.1");
    PingImpl(job);
    EXPECT_EQ(job.GetIsDone(), allowed ? 1 : 0);
    if (!allowed)
    {
        EXPECT_EQ(job.GetTime(), -1);
        GTEST_SKIP() << "this process may open no ICMP socket";
    }
    EXPECT_GE(job.GetTime(), 0);
    EXPECT_LT(job.GetTime(), 1000);
}

// A ping that ends before its request is out, whatever stopped it (no ICMP
// socket of either kind can be opened, the connect or the send is refused),
// is not done and has no time, as one without an address: only a ping that
// waited for its reply is done. The socket is the test's own where the row
// needs one (its socket call answered with a UDP socket), and the refused
// call is answered with its error.
TEST(NetworkUtilityTest, APingThatEndsEarlyIsNotDoneAndHasNoTime)
{
    const struct
    {
        const char* name;
        long refused; // the call answered with error, every time
        int error;
    } cases[] = {
        {"no ICMP socket of either kind", SYS_socket, EACCES},
        {"the connect refused", SYS_connect, ENETUNREACH},
        {"the request not sent", SYS_sendto, EHOSTUNREACH},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const int standIn = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(standIn, 0);
        PingTime job;
        job.SetIP("127.0.0.1");
        job.SetTime(5);
        job.SetIsDone(1);
        bool standInTaken = false;
        int refusals = 0;
        const bool supervised = RunSupervised(
            {}, [&job] { PingImpl(job); },
            [&](const SupervisedCall& call)
            {
                if (call.Number() == c.refused)
                {
                    ++refusals;
                    return !call.AnswerInstead(-1, c.error);
                }
                if (call.Number() == SYS_socket && !standInTaken)
                {
                    standInTaken = call.AnswerInstead(standIn);
                    return !standInTaken;
                }
                return true;
            });
        if (!standInTaken)
            close(standIn); // else the ping closed it
        ASSERT_TRUE(supervised) << "set-up: no seccomp filter with user notification can be had here";
        EXPECT_GE(refusals, 1) << "the ping never made the call refused";
        EXPECT_EQ(job.GetIsDone(), 0);
        EXPECT_EQ(job.GetTime(), -1);
    }
}

// A signal whose handler ends the ping's wait for its reply (a handler
// installed without SA_RESTART, as the player's stop and console wake are)
// does not end the ping: the wait begins again and the reply is taken. The
// wait is held before it begins (it waits for this test) and the signal sent
// then, which ends it as it would end a wait under way.
TEST(NetworkUtilityTest, APingWhoseWaitASignalEndsStillTakesItsReply)
{
    if (!PingSocketAllowed())
        GTEST_SKIP() << "this process may open no ICMP socket";
    LogEntryCapture log;
    PingTime job;
    job.SetIP("127.0.0.1");
    const FirstCallEnded seen = RunEndingTheFirstCall({SYS_ppoll}, [&job] { PingImpl(job); });
    if (!seen.supervised)
        GTEST_SKIP() << "no seccomp filter with user notification can be had here";
    EXPECT_TRUE(seen.ended) << "the signal did not end the wait";
    EXPECT_GE(seen.calls, 2) << "the wait was not begun again"; // a raw socket takes its request too
    EXPECT_EQ(job.GetIsDone(), 1);
    EXPECT_GE(job.GetTime(), 0) << "the ping took no reply";
}

// Signals whose handler ends the ping's wait for its reply, one each time the
// pinging thread is seen waiting, do not stretch the ping: with no reply it
// ends without a time once its second has passed, while the signals still
// come, not a second after the last of them. The ping's socket is a UDP
// socket of the test's (its socket call answered with it) and its request is
// never sent (its send answered as sent), so that nothing answers it,
// whatever ICMP traffic the machine has. The first wait is ended by a signal
// before it begins, so that at least one lands however slow the machine is.
TEST(NetworkUtilityTest, SignalsDuringAPingsWaitDoNotStretchItPastItsSecond)
{
    constexpr int kSignal = SIGURG;
    // A guard against a hang, not a timing check: the signals stop then.
    constexpr auto kSignalsFor = std::chrono::seconds(20);
    struct sigaction ending
    {
    };
    ending.sa_handler = &OnCallEndingSignal;
    sigemptyset(&ending.sa_mask);
    struct sigaction before
    {
    };
    ASSERT_EQ(sigaction(kSignal, &ending, &before), 0);
    const int standIn = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(standIn, 0);

    PingTime job;
    job.SetIP("127.0.0.1");
    std::atomic<pid_t> pinger{0};
    std::atomic<bool> pinged{false}, guardPassed{false};
    std::atomic<int> signals{0};
    double took = 0.0;
    std::thread signaller(
        [&]
        {
            while (pinger.load() == 0 && !pinged.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const auto end = std::chrono::steady_clock::now() + kSignalsFor;
            while (!pinged.load())
            {
                if (std::chrono::steady_clock::now() >= end)
                {
                    guardPassed.store(true);
                    break;
                }
                const long call = SystemCallOfThread(pinger.load());
                if ((call == SYS_ppoll || call == SYS_recvfrom) &&
                    syscall(SYS_tgkill, getpid(), pinger.load(), kSignal) == 0)
                    ++signals;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    bool standInTaken = false;
    const bool supervised = RunSupervised(
        {},
        [&]
        {
            pinger.store(static_cast<pid_t>(syscall(SYS_gettid)));
            const auto start = std::chrono::steady_clock::now();
            PingImpl(job);
            took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            pinged.store(true);
        },
        [&](const SupervisedCall& call)
        {
            switch (call.Number())
            {
            case SYS_socket:
                if (standInTaken)
                    return true;
                standInTaken = call.AnswerInstead(standIn);
                return !standInTaken;
            case SYS_sendto:
                return !call.AnswerInstead(static_cast<std::int64_t>(call.Argument(2)));
            case SYS_ppoll:
            case SYS_recvfrom:
            {
                if (signals.load() > 0)
                    return true;
                ++signals;
                syscall(SYS_tgkill, getpid(), call.Thread(), kSignal);
                // A guard against a hang, not a timing check.
                const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                bool ended = false;
                while (!(ended = call.CallWasGivenUp()) && std::chrono::steady_clock::now() < end)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                return !ended;
            }
            default:
                return true;
            }
        });
    pinged.store(true);
    signaller.join();
    sigaction(kSignal, &before, nullptr);
    if (!standInTaken)
        close(standIn); // else the ping closed it

    ASSERT_TRUE(supervised) << "set-up: no seccomp filter with user notification can be had here";
    ASSERT_TRUE(standInTaken) << "set-up: the ping's socket was not the test's";
    EXPECT_EQ(job.GetIsDone(), 1);
    EXPECT_EQ(job.GetTime(), -1);
    EXPECT_GE(took, 1.0) << "the ping ended before its second had passed";
    EXPECT_FALSE(guardPassed.load()) << "the ping waited on while the signals came: it ended " << took
                                     << " s after it began, after " << signals.load() << " signals";
}
