#pragma once
// An X display of the test's own in front of a real one (VirtualDisplay's
// server): it listens where a client of DISPLAY=:N looks first (the abstract
// socket "/tmp/.X11-unix/XN") and hands each connection on to the real
// server, but for its first ones: refused (closed at once, as a server that
// resets as its last client leaves closes them), and the first one held,
// unanswered, until the test lets it go (then refused or handed on). As an X
// server, it outlives a client that leaves: what it writes to a connection
// whose client has gone fails, raising no SIGPIPE in the test's process.

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

class DisplayStandIn
{
public:
    // realDisplay: the server's DISPLAY (":M"). refused: how many first
    // connections are closed at once; holdFirst: the first connection
    // waits until LetGo(), then is closed or handed on as the others.
    DisplayStandIn(const std::string& realDisplay, int refused, bool holdFirst)
        : m_Real(realDisplay.substr(realDisplay.find(':') + 1)), m_Refused(refused), m_HoldFirst(holdFirst)
    {
        // A display number no server has: its abstract name is free.
        for (int number = 400; number < 1000 && m_Listener < 0; ++number)
        {
            const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const sockaddr_un address = Address(std::to_string(number));
            if (bind(fd, reinterpret_cast<const sockaddr*>(&address), AddressLength(address)) == 0 &&
                listen(fd, 16) == 0)
            {
                m_Listener = fd;
                m_Name = ":" + std::to_string(number);
            }
            else
                close(fd);
        }
        if (m_Listener >= 0)
            m_Acceptor = std::thread(
                [this]
                {
                    pthread_setname_np(pthread_self(), "stand-in accept");
                    Accept();
                });
    }
    ~DisplayStandIn()
    {
        m_Ending = true;
        LetGo();
        if (m_Listener >= 0)
            shutdown(m_Listener, SHUT_RDWR);
        if (m_Acceptor.joinable())
            m_Acceptor.join();
        for (std::thread& pump : m_Pumps)
            pump.join();
        if (m_Listener >= 0)
            close(m_Listener);
    }
    DisplayStandIn(const DisplayStandIn&) = delete;
    DisplayStandIn& operator=(const DisplayStandIn&) = delete;

    bool IsListening() const { return m_Listener >= 0; }
    // ":N", for DISPLAY.
    const std::string& GetName() const { return m_Name; }
    // Connections closed so far (each counted once closed).
    int GetRefusedCount() const { return m_RefusedCount.load(); }
    // Is fd (of this process) a client's connection to the stand-in?
    bool IsConnectedTo(int fd) const
    {
        sockaddr_un peer{};
        socklen_t size = sizeof peer;
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0 || peer.sun_family != AF_UNIX)
            return false;
        const sockaddr_un own = Address(m_Name.substr(1));
        return size == AddressLength(own) && std::memcmp(&peer, &own, size) == 0;
    }
    // The process whose connection is held; 0 while none is.
    pid_t GetHeldPeer() const { return m_HeldPeer.load(); }
    // Lets the held connection go: closed when it is one of those refused,
    // else handed on to the real server.
    void LetGo() { m_Held = false; }
    // From now on, what the server sends to a client of another process is
    // held until that client has gone, then written to its connection.
    void HoldOtherProcessesAnswersUntilTheyGo() { m_HoldOthersAnswers = true; }
    // Answers held so far for a client of another process, and of them
    // those written once their client had gone.
    int GetHeldAnswerCount() const { return m_HeldAnswers.load(); }
    int GetAnswersWrittenToGoneClients() const { return m_AnswersToGone.load(); }
    // Connections handed on to the real server that are still open.
    int GetOpenCount() const { return m_Open.load(); }

private:
    static sockaddr_un Address(const std::string& number)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = "/tmp/.X11-unix/X" + number;
        std::memcpy(address.sun_path + 1, path.data(), path.size());
        return address;
    }
    static socklen_t AddressLength(const sockaddr_un& address)
    {
        return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 +
                                      std::strlen(address.sun_path + 1));
    }

    void Accept()
    {
        for (int index = 0;; ++index)
        {
            const int client = accept4(m_Listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
            {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (index == 0 && m_HoldFirst)
            {
                ucred peer{};
                socklen_t size = sizeof peer;
                getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &size);
                m_HeldPeer = peer.pid;
                while (m_Held && !m_Ending)
                    usleep(1000);
                m_HeldPeer = 0;
            }
            if (index < m_Refused)
            {
                close(client);
                ++m_RefusedCount;
                continue;
            }
            ++m_Open;
            m_Pumps.emplace_back(
                [this, client]
                {
                    pthread_setname_np(pthread_self(), "stand-in pump");
                    Pump(client);
                });
        }
    }

    // Has the client of the connection closed it? Waits for that while the
    // stand-in lasts.
    bool WaitUntilGone(int client)
    {
        while (!m_Ending)
        {
            pollfd end{client, POLLRDHUP, 0};
            if (poll(&end, 1, 100) > 0 && (end.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0)
                return true;
        }
        return false;
    }

    // Copies bytes both ways between the client and the real server until
    // either closes.
    void Pump(int client)
    {
        ucred peer{};
        socklen_t peerSize = sizeof peer;
        const bool holdAnswers = m_HoldOthersAnswers &&
                                 getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &peerSize) == 0 &&
                                 peer.pid != getpid();
        const int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_un address = Address(m_Real);
        if (connect(server, reinterpret_cast<const sockaddr*>(&address), AddressLength(address)) == 0)
        {
            pollfd ends[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            char buffer[65536];
            for (bool open = true; open && !m_Ending;)
            {
                if (poll(ends, 2, 100) < 0 && errno != EINTR)
                    break;
                for (int side = 0; side < 2 && open; ++side)
                {
                    if (ends[side].revents == 0)
                        continue;
                    const ssize_t got = read(ends[side].fd, buffer, sizeof buffer);
                    open = got > 0;
                    bool toGone = false;
                    if (open && side == 1 && holdAnswers)
                    {
                        ++m_HeldAnswers;
                        toGone = WaitUntilGone(client);
                    }
                    for (ssize_t sent = 0; open && sent < got;)
                    {
                        const ssize_t wrote =
                            send(ends[1 - side].fd, buffer + sent, size_t(got - sent), MSG_NOSIGNAL);
                        open = wrote > 0;
                        sent += wrote;
                    }
                    if (toGone)
                        ++m_AnswersToGone;
                }
            }
        }
        close(server);
        close(client);
        --m_Open;
    }

    std::string m_Real;
    int m_Refused;
    bool m_HoldFirst;
    int m_Listener = -1;
    std::string m_Name;
    std::atomic<bool> m_Held{true};
    std::atomic<bool> m_Ending{false};
    std::atomic<int> m_RefusedCount{0};
    std::atomic<pid_t> m_HeldPeer{0};
    std::atomic<bool> m_HoldOthersAnswers{false};
    std::atomic<int> m_HeldAnswers{0};
    std::atomic<int> m_AnswersToGone{0};
    std::atomic<int> m_Open{0};
    std::thread m_Acceptor;
    std::vector<std::thread> m_Pumps; // the acceptor's alone until it has ended
};
