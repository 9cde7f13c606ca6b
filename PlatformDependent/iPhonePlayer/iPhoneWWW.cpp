/*
 * Downloads a URL through libcurl and collects the body in memory. The constructor sets up one
 * easy handle and gives it to WWWConnections, whose Pump drives libcurl; inside that call OnHeader
 * and OnBody fill the ConnectionDelegate, and End closes the transfer and records the outcome. The
 * finished flag is the hand-over point: error and data are in place before it is set, and from
 * then on Release may delete the object. Giving up a running download merely sets aborted, so a
 * later Pump or Shutdown has to run before its memory goes.
 */
#include "PlatformDependent/iPhonePlayer/iPhoneWWW.h"

#include "Runtime/Utilities/DynamicLibrary.h"

#include "Runtime/Threads/Mutex.h"
#include "Runtime/Utilities/Word.h"

#include "Runtime/Utilities/LogAssert.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <vector>

// Design: one curl multi handle, pumped from the main thread. The device
// delivered its URL-loading callbacks on the main run loop between frames;
// pumping keeps that, and keeps every download's state single-threaded
// except the body, which audio streaming may read under LockPartialData.

namespace
{
double SteadySeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::atomic<WWWClock> gWWWClock{&SteadySeconds};

// libcurl and the thirty libraries it needs are loaded with the first
// download, not at start-up: most runs never download.
struct CurlLibrary
{
    bool loaded = false;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;
    decltype(&::curl_easy_strerror) easy_strerror = nullptr;
    decltype(&::curl_global_init) global_init = nullptr;
    decltype(&::curl_multi_add_handle) multi_add_handle = nullptr;
    decltype(&::curl_multi_info_read) multi_info_read = nullptr;
    decltype(&::curl_multi_init) multi_init = nullptr;
    decltype(&::curl_multi_perform) multi_perform = nullptr;
    decltype(&::curl_multi_poll) multi_poll = nullptr;
    decltype(&::curl_multi_remove_handle) multi_remove_handle = nullptr;
    decltype(&::curl_slist_append) slist_append = nullptr;
    decltype(&::curl_slist_free_all) slist_free_all = nullptr;
};

// The lambda runs once, on the first call, and C++ makes other threads wait for it. A failed load
// is remembered too: the error is logged once and later callers see loaded as false.
const CurlLibrary& Curl()
{
    static const CurlLibrary* s_Library = []
    {
        auto* library = new CurlLibrary();
        DynamicLibrary curl("libcurl.so.4");
        curl.Resolve(library->easy_cleanup, "curl_easy_cleanup");
        curl.Resolve(library->easy_getinfo, "curl_easy_getinfo");
        curl.Resolve(library->easy_init, "curl_easy_init");
        curl.Resolve(library->easy_setopt, "curl_easy_setopt");
        curl.Resolve(library->easy_strerror, "curl_easy_strerror");
        curl.Resolve(library->global_init, "curl_global_init");
        curl.Resolve(library->multi_add_handle, "curl_multi_add_handle");
        curl.Resolve(library->multi_info_read, "curl_multi_info_read");
        curl.Resolve(library->multi_init, "curl_multi_init");
        curl.Resolve(library->multi_perform, "curl_multi_perform");
        curl.Resolve(library->multi_poll, "curl_multi_poll");
        curl.Resolve(library->multi_remove_handle, "curl_multi_remove_handle");
        curl.Resolve(library->slist_append, "curl_slist_append");
        curl.Resolve(library->slist_free_all, "curl_slist_free_all");
        library->loaded = curl.IsComplete();
        if (!library->loaded)
            ErrorString("Downloads are not available: " + curl.GetError());
        return library;
    }();
    return *s_Library;
}

// Turns %XX into one byte: "a%3Ab" gives "a:b", since 3 * 16 + 10 is 58, the code of ':'. A '%'
// without two hex digits after it, as in "50%", is copied unchanged, and so is '+'.
std::string PercentDecode(const std::string& s)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i)
    {
        int hi, lo;
        if (s[i] == '%' && i + 2 < s.size() && (hi = HexDigitValue(s[i + 1])) >= 0 &&
            (lo = HexDigitValue(s[i + 2])) >= 0)
        {
            out += char(hi * 16 + lo);
            i += 2;
        }
        else
            out += s[i];
    }
    return out;
}

// A header line a script passed must not break the request into more lines.
bool IsSafeHeader(const std::string& key, const std::string& value)
{
    if (key.empty() || key.find_first_of(":\r\n \t") != std::string::npos)
        return false;
    return value.find_first_of("\r\n") == std::string::npos;
}
} // namespace

// The running transfers and their multi handle; main thread only.
class WWWConnections
{
public:
    // Made by the first download (which loads libcurl); the pumping and
    // counting before it find none.
    static WWWConnections& Get()
    {
        WWWConnections*& connections = Existing();
        if (connections == nullptr)
            connections = new WWWConnections();
        return *connections;
    }
    static WWWConnections*& Existing()
    {
        static WWWConnections* s_Connections = nullptr;
        return s_Connections;
    }

    void Start(iPhoneWWW* www)
    {
        // A refused transfer is finished on the spot and stays out of m_Running, so a Release can
        // delete it without waiting for a pump.
        if (m_Multi == nullptr || Curl().multi_add_handle(m_Multi, www->m_Delegate.curl) != CURLM_OK)
        {
            www->m_Delegate.DidFailWithError("The download could not be started");
            return;
        }
        // A raw pointer is enough: Release keeps an unfinished download alive, and End removes the
        // entry before it marks the download finished.
        m_Running.push_back(www);
    }

    void Pump(int waitMilliseconds)
    {
        // Entries exist only after Start found a multi handle, so past this test m_Multi is not
        // null.
        if (m_Running.empty())
            return;
        // Transfers given up since the last pump stop now, whether or not
        // more data came.
        for (size_t i = 0; i < m_Running.size();)
        {
            iPhoneWWW* www = m_Running[i];
            if (www->m_Delegate.aborted.load())
                End(www, CURLE_ABORTED_BY_CALLBACK);
            else
                ++i;
        }
        int running = 0;
        Curl().multi_perform(m_Multi, &running);
        if (waitMilliseconds > 0 && running > 0)
        {
            Curl().multi_poll(m_Multi, nullptr, 0, waitMilliseconds, nullptr);
            Curl().multi_perform(m_Multi, &running);
        }
        int left = 0;
        // Removing a handle from the multi handle invalidates its message. The result is therefore
        // passed to End by value, and message is not used afterwards.
        while (CURLMsg* message = Curl().multi_info_read(m_Multi, &left))
        {
            if (message->msg != CURLMSG_DONE)
                continue;
            char* owner = nullptr;
            Curl().easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &owner);
            if (owner != nullptr)
                End(reinterpret_cast<iPhoneWWW*>(owner), message->data.result);
        }
    }

    void Shutdown()
    {
        while (!m_Running.empty())
            End(m_Running.back(), CURLE_ABORTED_BY_CALLBACK);
    }

    size_t Count() const { return m_Running.size(); }

private:
    WWWConnections()
    {
        if (!Curl().loaded)
            return;
        Curl().global_init(CURL_GLOBAL_DEFAULT);
        m_Multi = Curl().multi_init();
        if (m_Multi == nullptr)
            ErrorString("The download system could not be initialised");
    }

    // Takes the transfer out of the multi handle and finishes its download.
    void End(iPhoneWWW* www, CURLcode result)
    {
        m_Running.erase(std::remove(m_Running.begin(), m_Running.end(), www), m_Running.end());
        ConnectionDelegate& d = www->m_Delegate;
        Curl().multi_remove_handle(m_Multi, d.curl);
        // Read once, because the answer both picks the error and decides the Release at the end,
        // which gives back the reference held for an aborted download.
        bool aborted = d.aborted.load();
        if (aborted)
            d.DidFailWithError(kWWWCancelledError);
        else if (result == CURLE_OK)
        {
            // Stays 0 when no server sent a status, as for a file URL, and 0 passes the error test
            // below.
            long code = 0;
            Curl().easy_getinfo(d.curl, CURLINFO_RESPONSE_CODE, &code);
            d.statusCode = code;
            // OnBody announces the response with the first bytes, so a reply with an empty body is
            // announced here.
            if (!d.responseDelivered)
            {
                curl_off_t length = -1;
                Curl().easy_getinfo(d.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
                d.DidReceiveResponse(length);
            }
            // An HTTP error status is a failed download whose body stays readable.
            if (code >= 400)
            {
                // With a reason phrase the text reads "404 Not Found", without one "HTTP error
                // 404". It must be set before DidFinishLoading publishes the finished flag.
                d.hasError = true;
                d.error = d.statusReason.empty() ? Format("HTTP error %ld", code)
                                                 : Format("%ld %s", code, d.statusReason.c_str());
            }
            d.DidFinishLoading();
        }
        else if (!d.hasError)
            d.DidFailWithError(d.errorBuffer[0] != '\0' ? d.errorBuffer : Curl().easy_strerror(result));
        else
            d.finished.store(true); // the error was set while receiving
        if (aborted)
            www->Release(); // the reference taken when it was given up
    }

    CURLM* m_Multi = nullptr;
    std::vector<iPhoneWWW*> m_Running;
};

namespace
{
// The write callback. A return value other than the byte count makes libcurl end the transfer with
// a write error, which Pump then passes to End; 0 serves for that here.
size_t OnBody(char* bytes, size_t size, size_t count, void* user)
{
    ConnectionDelegate* d = static_cast<ConnectionDelegate*>(user);
    if (size != 0 && count > ~size_t(0) / size)
        return 0;
    size_t length = size * count;
    if (!d->responseDelivered)
    {
        curl_off_t expected = -1;
        Curl().easy_getinfo(d->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected);
        d->DidReceiveResponse(expected);
    }
    if (!d->DidReceiveData(reinterpret_cast<const uint8_t*>(bytes), length))
        return 0;
    // A download given up stops at its next data.
    return d->aborted.load() ? 0 : length;
}

// Keeps the reason phrase of the latest status line ("HTTP/1.1 404 Not Found").
size_t OnHeader(char* bytes, size_t size, size_t count, void* user)
{
    ConnectionDelegate* d = static_cast<ConnectionDelegate*>(user);
    size_t length = size * count;
    std::string line(bytes, length);
    // In "HTTP/1.1 404 Not Found" the spaces at 8 and 12 enclose the code, and the reason starts
    // at 13. After a redirect a new status line replaces the old reason; one without a second
    // space leaves it empty.
    if (line.compare(0, 5, "HTTP/") == 0)
    {
        size_t codeStart = line.find(' ');
        size_t reasonStart =
            codeStart == std::string::npos ? std::string::npos : line.find(' ', codeStart + 1);
        d->statusReason.clear();
        if (reasonStart != std::string::npos)
        {
            d->statusReason = line.substr(reasonStart + 1);
            while (!d->statusReason.empty() &&
                   (d->statusReason.back() == '\r' || d->statusReason.back() == '\n'))
                d->statusReason.pop_back();
        }
    }
    return length;
}
} // namespace

ConnectionDelegate::~ConnectionDelegate()
{
    // The easy handle goes first, as it still refers to the header list. By now End has taken it
    // out of the multi handle, or it never got in.
    if (curl != nullptr)
        Curl().easy_cleanup(curl);
    if (requestHeaders != nullptr)
        Curl().slist_free_all(requestHeaders);
    free(data);
}

void ConnectionDelegate::DidReceiveResponse(long long expectedContentLength)
{
    responseDelivered = true;
    estimatedSize = expectedContentLength < 0 ? kUnknownSize : size_t(expectedContentLength);
    uploadFinished = true;
}

bool ConnectionDelegate::DidReceiveData(const uint8_t* bytes, size_t length)
{
    if (length == 0)
        return true;
    {
        // realloc may move the buffer, so a reader must hold LockPartialData for as long as it
        // uses the pointer.
        Mutex::AutoLock lock(www->m_DataMutex);
        // Errors found here end the transfer; the pump then finishes the download.
        if (length > kUnknownSize - size)
        {
            hasError = true;
            error = "The download is too large";
            return false;
        }
        // From capacity 2, a piece of 1000 bytes allocates 1000 + 2 * 2 = 1004; a second one needs
        // 2000 and allocates 1000 + 2 * 1004 = 3008. If doubling would overflow, just the needed
        // size is requested.
        if (size + length > allocSize)
        {
            // Grows to the new length plus twice the old capacity (amortised).
            size_t grown = allocSize <= (kUnknownSize - length) / 2 ? length + 2 * allocSize : size + length;
            // Kept apart from data, because a failed realloc leaves the old block valid and still
            // owned by the delegate.
            uint8_t* bigger = static_cast<uint8_t*>(realloc(data, grown));
            if (bigger == nullptr)
            {
                hasError = true;
                error = "Out of memory while receiving the download";
                return false;
            }
            data = bigger;
            allocSize = grown;
        }
        memcpy(data + size, bytes, length);
        size += length;
    }

    // The floor of 0.1 seconds keeps the first pieces from causing a division by zero or an absurd
    // speed. With 500 of 2000 bytes after 2 seconds, the speed is 250 and eta is 1500 / 250 = 6.
    // An unknown total gives 0.
    double elapsed = std::max(gWWWClock.load()() - startTime, 0.1);
    double speed = double(size) / elapsed;
    double remaining =
        estimatedSize != kUnknownSize && estimatedSize > size ? double(estimatedSize - size) : 0.0;
    eta = remaining / speed;

    www->FeedFromDelegate(false);
    return true;
}

void ConnectionDelegate::DidFinishLoading()
{
    www->FeedFromDelegate(true);
    finished.store(true);
}

void ConnectionDelegate::DidFailWithError(const std::string& description)
{
    // The web stream is not told that all data arrived; it idles until released.
    hasError = true;
    error = description;
    finished.store(true);
}

// For "user:a%3Ab@host/x@y" the authority ends at the '/', and the '@' before host splits it: user
// is "user", password is "a:b" and stripped is "host/x@y". The split at ':' comes before the
// decoding, so an escaped colon is data.
bool ParseURLCredentials(const std::string& url, std::string& stripped, std::string& user,
                         std::string& password)
{
    stripped = url;
    user.clear();
    password.clear();
    size_t scheme = url.find("://");
    size_t start = scheme == std::string::npos ? 0 : scheme + 3;
    size_t end = url.find_first_of("/?#", start);
    if (end == std::string::npos)
        end = url.size();
    // The last '@' in the authority wins, so an unescaped one in the password stays there. The
    // test for 0 avoids a wrap when the authority is empty and starts the URL.
    size_t at = url.rfind('@', end == 0 ? 0 : end - 1);
    if (at == std::string::npos || at < start || at >= end)
        return false;
    std::string info = url.substr(start, at - start);
    size_t colon = info.find(':');
    user = PercentDecode(info.substr(0, colon));
    if (colon != std::string::npos)
        password = PercentDecode(info.substr(colon + 1));
    stripped = url.substr(0, start) + url.substr(at + 1);
    return true;
}

// A start that fails leaves a finished object with an error text. The reference counter begins at
// 0, so an owner calls Retain before relying on the object staying alive.
iPhoneWWW::iPhoneWWW(const char* url, const uint8_t* body, int bodyLength, const WWWHeaders& headers)
{
    ConnectionDelegate& d = m_Delegate;
    d.www = this;
    d.allocSize = 2;
    d.data = static_cast<uint8_t*>(calloc(1, d.allocSize));
    d.eta = INFINITY;
    d.startTime = gWWWClock.load()();

    std::string stripped;
    ParseURLCredentials(url != nullptr ? url : "", stripped, d.user, d.passwd);
    m_Url = stripped;

    // Make sure the connections (and curl's global state) exist first.
    WWWConnections& connections = WWWConnections::Get();
    CURL* curl = Curl().loaded ? Curl().easy_init() : nullptr;
    d.curl = curl;
    if (curl == nullptr || d.data == nullptr)
    {
        d.DidFailWithError("The download could not be started");
        return;
    }
    Curl().easy_setopt(curl, CURLOPT_PRIVATE, reinterpret_cast<char*>(this));
    Curl().easy_setopt(curl, CURLOPT_URL, m_Url.c_str());
    // libcurl writes into this array without copying it, so it must live as long as the handle;
    // both belong to the delegate.
    Curl().easy_setopt(curl, CURLOPT_ERRORBUFFER, d.errorBuffer);
    Curl().easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    Curl().easy_setopt(curl, CURLOPT_WRITEFUNCTION, &OnBody);
    Curl().easy_setopt(curl, CURLOPT_WRITEDATA, &d);
    Curl().easy_setopt(curl, CURLOPT_HEADERFUNCTION, &OnHeader);
    Curl().easy_setopt(curl, CURLOPT_HEADERDATA, &d);
    Curl().easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https,file");
    // Narrower than the line above: the caller may open a file, but a server's redirect cannot
    // lead to one.
    Curl().easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    Curl().easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    Curl().easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    Curl().easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    Curl().easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // Give up a connection that stays silent for a minute, as the device's
    // URL loading did.
    Curl().easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 60L);
    // Under 1 byte per second for 60 seconds ends the transfer. The total time has no limit, so a
    // slow but steady download may run on.
    Curl().easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    Curl().easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
    if (!d.user.empty() || !d.passwd.empty())
    {
        // Answered only when the server asks, and never sent to another
        // host (or port) that a redirect leads to.
        Curl().easy_setopt(curl, CURLOPT_USERNAME, d.user.c_str());
        Curl().easy_setopt(curl, CURLOPT_PASSWORD, d.passwd.c_str());
        Curl().easy_setopt(curl, CURLOPT_HTTPAUTH, long(CURLAUTH_ANY));
        Curl().easy_setopt(curl, CURLOPT_UNRESTRICTED_AUTH, 0L);
    }

    if (body != nullptr && bodyLength > 0)
    {
        Curl().easy_setopt(curl, CURLOPT_POST, 1L);
        // The size has to be set before the copy, or libcurl would measure the body as a string
        // and stop at its first zero byte. The copy lets the caller free body once the constructor
        // returns.
        Curl().easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(bodyLength));
        Curl().easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, reinterpret_cast<const char*>(body));
        // "Content-Length" first; one in the map replaces it.
        WWWHeaders all = headers;
        if (all.find("Content-Length") == all.end())
            d.requestHeaders =
                Curl().slist_append(d.requestHeaders, Format("Content-Length: %d", bodyLength).c_str());
        // An empty value removes the header that libcurl adds by itself to larger posts, and with
        // it the wait for a "100 Continue" answer.
        d.requestHeaders = Curl().slist_append(d.requestHeaders, "Expect:");
        for (const auto& [key, value] : all)
        {
            if (!IsSafeHeader(key, value))
            {
                ErrorString(Format("The request header \"%s\" is not valid and was left out", key.c_str()));
                continue;
            }
            d.requestHeaders = Curl().slist_append(d.requestHeaders, (key + ": " + value).c_str());
        }
        Curl().easy_setopt(curl, CURLOPT_HTTPHEADER, d.requestHeaders);
    }

    connections.Start(this);
}

iPhoneWWW::~iPhoneWWW()
{
    // The transfer has ended (deletion happens only when finished).
}

void iPhoneWWW::Retain()
{
    Mutex::AutoLock lock(m_Mutex);
    ++m_Counter;
}

void iPhoneWWW::Release()
{
    {
        Mutex::AutoLock lock(m_Mutex);
        // Count and finished are judged under one lock, so two releasing threads cannot both take
        // the last reference.
        if (--m_Counter > 0)
            return;
        if (!m_Delegate.finished.load())
        {
            // Still running: keep one reference until the transfer stops.
            m_Counter = 1;
            // The reference kept here belongs to End: a later Pump sees aborted, End marks the
            // download finished, and its Release brings the count from 1 to 0.
            m_Delegate.aborted.store(true);
            return;
        }
    }
    // Outside the locked scope, since m_Mutex is a member and must be unlocked before it is
    // destroyed.
    delete this;
}

void iPhoneWWW::Cancel()
{
    Mutex::AutoLock lock(m_Mutex);
    if (m_Delegate.finished.load() || m_Delegate.aborted.load())
        return;
    // Matches the Release in End: an owner's count of 1 becomes 2 here and returns to 1 once the
    // transfer has stopped. The aborted test above makes a second call add nothing.
    ++m_Counter;
    m_Delegate.aborted.store(true);
}

int iPhoneWWW::GetReferenceCount()
{
    Mutex::AutoLock lock(m_Mutex);
    return m_Counter;
}

double iPhoneWWW::GetETA()
{
    return m_Delegate.finished.load() ? 0.0 : m_Delegate.eta;
}

// A finished download reads 1 even if it failed; before that an unknown or zero length reads 0.
// With 256 of 1024 bytes the result is 0.25, and the minimum covers a body longer than announced.
float iPhoneWWW::GetProgress()
{
    const ConnectionDelegate& d = m_Delegate;
    if (d.finished.load())
        return 1.0f;
    if (d.estimatedSize == 0 || d.estimatedSize == ConnectionDelegate::kUnknownSize)
        return 0.0f;
    return std::min(1.0f, float(double(d.size) / double(d.estimatedSize)));
}

void PumpWWWConnections(int waitMilliseconds)
{
    if (WWWConnections* connections = WWWConnections::Existing())
        connections->Pump(waitMilliseconds);
}

size_t GetRunningWWWCount()
{
    WWWConnections* connections = WWWConnections::Existing();
    return connections != nullptr ? connections->Count() : 0;
}

void ShutdownWWWConnections()
{
    if (WWWConnections* connections = WWWConnections::Existing())
        connections->Shutdown();
}

void SetWWWClock(WWWClock clock)
{
    gWWWClock.store(clock != nullptr ? clock : &SteadySeconds);
}
