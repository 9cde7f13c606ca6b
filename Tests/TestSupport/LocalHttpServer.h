#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for download tests. It listens on a
// free port, answers one connection at a time from a handler and records
// every request. Every wait is bounded; the destructor stops the thread.

#include "Runtime/Threads/Mutex.h"

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

struct LocalHttpRequest
{
    std::string method;
    std::string target;                         // path and query as sent
    std::map<std::string, std::string> headers; // names in lower case
    std::string body;

    bool Has(const std::string& lowerName) const { return headers.count(lowerName) != 0; }
    std::string Header(const std::string& lowerName) const
    {
        auto it = headers.find(lowerName);
        return it != headers.end() ? it->second : std::string();
    }
};

struct LocalHttpResponse
{
    int status = 200;
    std::string reason = "OK";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool sendContentLength = true;
    // Announces this length instead of the body's and keeps the connection
    // open after the body until the client leaves or the server stops.
    long long announcedLength = -1;
};

class LocalHttpServer
{
public:
    using Handler = std::function<LocalHttpResponse(const LocalHttpRequest&)>;

    explicit LocalHttpServer(Handler handler);
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    int Port() const { return m_Port; }
    std::string Url(const std::string& pathAndQuery) const;
    std::vector<LocalHttpRequest> Requests();

private:
    void Run();
    void Serve(int fd);

    Handler m_Handler;
    int m_Listen = -1;
    int m_Port = 0;
    std::atomic<bool> m_Stop{false};
    Mutex m_Mutex;
    std::vector<LocalHttpRequest> m_Requests;
    std::thread m_Thread;
};

// A port on 127.0.0.1 that refuses connections: the socket is bound but not
// listening, for as long as the object lives.
class RefusingLocalPort
{
public:
    RefusingLocalPort();
    ~RefusingLocalPort();
    int Port() const { return m_Port; }

private:
    int m_Fd = -1;
    int m_Port = 0;
};
