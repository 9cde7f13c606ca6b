/*
 * Serves HTTP requests for tests from one background thread over plain sockets. The constructor
 * binds and starts the thread, which accepts a connection, reads one request, records it under the
 * mutex, calls the handler and sends its answer before it accepts the next. The handler thus runs
 * on the server's thread, not the test's. The waits for input poll in short steps so that the stop
 * flag set by the destructor is soon seen.
 */
#include "Tests/TestSupport/LocalHttpServer.h"

#include "Runtime/Threads/Mutex.h"

#include <arpa/inet.h>
#include <cctype>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
const int kPollMilliseconds = 50;
const int kMaxIdlePolls = 200; // 10 s without progress ends a connection

// Port 0 lets the kernel choose a free port, which getsockname then reads back. The socket is
// returned bound but not listening, for the caller to close; on failure the result is -1 and port
// is left as it was.
int BindLoopback(int& port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof(addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    {
        close(fd);
        return -1;
    }
    port = ntohs(addr.sin_port);
    return fd;
}

// True also when the peer has closed or the socket failed, since poll reports those too; the recv
// that follows then returns 0 or less. The idle count starts again at each call, so a slow client
// that keeps sending is not cut off.
bool WaitReadable(int fd, const std::atomic<bool>& stop)
{
    for (int i = 0; i < kMaxIdlePolls && !stop.load(); ++i)
    {
        pollfd p{fd, POLLIN, 0};
        int r = poll(&p, 1, kPollMilliseconds);
        if (r > 0)
            return true;
        if (r < 0)
            return false;
    }
    return false;
}

bool SendAll(int fd, const std::string& data)
{
    size_t done = 0;
    while (done < data.size())
    {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL makes a client that
        // has left an error here instead of a SIGPIPE, which would by default end the test
        // program.
        ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}
} // namespace

LocalHttpServer::LocalHttpServer(Handler handler) : m_Handler(std::move(handler))
{
    // Bound and listening before the thread starts, so the port is known when the constructor
    // returns, and early connections wait in the backlog.
    m_Listen = BindLoopback(m_Port);
    if (m_Listen >= 0 && listen(m_Listen, 16) == 0)
        m_Thread = std::thread([this] { Run(); });
}

LocalHttpServer::~LocalHttpServer()
{
    // The thread polls m_Listen until it ends, so the socket is closed only after the join.
    m_Stop.store(true);
    if (m_Thread.joinable())
        m_Thread.join();
    if (m_Listen >= 0)
        close(m_Listen);
}

std::string LocalHttpServer::Url(const std::string& pathAndQuery) const
{
    return "http://127.0.0.1:" + std::to_string(m_Port) + pathAndQuery;
}

std::vector<LocalHttpRequest> LocalHttpServer::Requests()
{
    Mutex::AutoLock lock(m_Mutex);
    return m_Requests;
}

void LocalHttpServer::Run()
{
    while (!m_Stop.load())
    {
        pollfd p{m_Listen, POLLIN, 0};
        if (poll(&p, 1, kPollMilliseconds) <= 0)
            continue;
        int fd = accept4(m_Listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        Serve(fd);
        close(fd);
    }
}

void LocalHttpServer::Serve(int fd)
{
    std::string in;
    size_t headerEnd = std::string::npos;
    char buffer[65536];
    while ((headerEnd = in.find("\r\n\r\n")) == std::string::npos)
    {
        if (!WaitReadable(fd, m_Stop))
            return;
        ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
        if (n <= 0)
            return;
        in.append(buffer, size_t(n));
    }

    LocalHttpRequest request;
    size_t lineEnd = in.find("\r\n");
    std::string first = in.substr(0, lineEnd);
    // For "GET /a?b=1 HTTP/1.1" the spaces are at 3 and 10, so the target is the 6 characters from
    // 4. With fewer than two spaces it stays empty.
    size_t s1 = first.find(' '), s2 = first.rfind(' ');
    request.method = first.substr(0, s1);
    request.target = s1 != std::string::npos && s2 > s1 ? first.substr(s1 + 1, s2 - s1 - 1) : std::string();
    // The last header's line ends at headerEnd itself, so pos then passes it and the loop stops; a
    // request without headers never enters it.
    for (size_t pos = lineEnd + 2; pos < headerEnd;)
    {
        size_t end = in.find("\r\n", pos);
        std::string line = in.substr(pos, end - pos);
        size_t colon = line.find(':');
        if (colon != std::string::npos)
        {
            std::string name = line.substr(0, colon);
            for (char& c : name)
                c = char(tolower(static_cast<unsigned char>(c)));
            size_t v = line.find_first_not_of(' ', colon + 1);
            request.headers[name] = v == std::string::npos ? std::string() : line.substr(v);
        }
        pos = end + 2;
    }
    size_t wanted = request.Has("content-length") ? size_t(std::stoull(request.Header("content-length"))) : 0;
    // The reads above may already have taken some of the body along with the headers.
    request.body = in.substr(headerEnd + 4);
    while (request.body.size() < wanted)
    {
        if (!WaitReadable(fd, m_Stop))
            return;
        ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
        if (n <= 0)
            return;
        request.body.append(buffer, size_t(n));
    }

    {
        // Recorded before the answer goes out, so a client that has its answer finds its request
        // in Requests(). The lock is released before the handler runs.
        Mutex::AutoLock lock(m_Mutex);
        m_Requests.push_back(request);
    }
    LocalHttpResponse response = m_Handler(request);
    std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " + response.reason + "\r\n";
    for (auto& [name, value] : response.headers)
        out += name + ": " + value + "\r\n";
    if (response.sendContentLength)
        out += "Content-Length: " +
               std::to_string(response.announcedLength >= 0 ? response.announcedLength
                                                            : (long long)response.body.size()) +
               "\r\n";
    out += "Connection: close\r\n\r\n" + response.body;
    if (!SendAll(fd, out))
        return;
    if (response.announcedLength >= 0)
    {
        // Hold the connection until the client goes away or the server stops.
        while (!m_Stop.load())
        {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, kPollMilliseconds) > 0 && recv(fd, buffer, sizeof(buffer), 0) <= 0)
                break;
        }
    }
    // Ends the sending side after the data already queued, so a client given no length sees where
    // the body ends.
    shutdown(fd, SHUT_WR);
}

RefusingLocalPort::RefusingLocalPort()
{
    m_Fd = BindLoopback(m_Port);
}

RefusingLocalPort::~RefusingLocalPort()
{
    if (m_Fd >= 0)
        close(m_Fd);
}
