#pragma once
// Downloads over libcurl. Every transfer runs in one multi handle that the
// main thread pumps (PumpWWWConnections), so every callback of a download
// runs on the main thread, between frames. Certificates are verified; a
// user name and password in the URL's authority are taken out of the URL
// and given only to that host when it asks for them.

#include "PlatformDependent/iPhonePlayer/WWW.h"

#include "Runtime/Threads/Mutex.h"

#include <atomic>
#include <string>

struct curl_slist;
class iPhoneWWW;

// The state of one connection, filled by the transfer's callbacks.
struct ConnectionDelegate
{
    std::atomic<bool> finished{false};
    bool uploadFinished = false; // set when the response arrives
    std::atomic<bool> aborted{false};
    uint8_t* data = nullptr; // response body
    size_t allocSize = 0;    // capacity of data
    size_t size = 0;         // bytes received
    bool hasError = false;
    std::string error;
    std::string user;
    std::string passwd;
    double eta = 0;
    size_t estimatedSize = 0; // kUnknownSize when the response has no length
    double startTime = 0;
    iPhoneWWW* www = nullptr;

    // Transfer state.
    void* curl = nullptr;
    curl_slist* requestHeaders = nullptr;
    bool responseDelivered = false;
    long statusCode = 0;
    std::string statusReason;
    char errorBuffer[256] = {};

    static const size_t kUnknownSize = ~size_t(0);

    ~ConnectionDelegate();
    void DidReceiveResponse(long long expectedContentLength);
    // False when the body cannot grow any more (the transfer then stops).
    bool DidReceiveData(const uint8_t* bytes, size_t length);
    void DidFinishLoading();
    void DidFailWithError(const std::string& description);
};

class iPhoneWWW : public WWW
{
public:
    // Starts at once. A body of length above 0 makes a POST with the
    // headers; otherwise a GET without them.
    iPhoneWWW(const char* url, const uint8_t* body, int bodyLength, const WWWHeaders& headers);
    ~iPhoneWWW() override;

    void Retain() override;
    // At zero: a finished download is deleted; a running one is kept with one
    // reference, marked aborted, and freed once its transfer has stopped.
    void Release() override;

    const uint8_t* GetData() override { return m_Delegate.data; }
    const uint8_t* GetPartialData() override { return m_Delegate.data; }
    size_t GetSize() override { return m_Delegate.size; }
    size_t GetPartialSize() override { return m_Delegate.size; }
    double GetETA() override;
    void LockPartialData() override { m_DataMutex.lock(); }
    void UnlockPartialData() override { m_DataMutex.unlock(); }
    void Cancel() override;
    bool IsDone() override { return m_Delegate.finished.load(); }
    float GetProgress() override;
    float GetUploadProgress() override { return m_Delegate.uploadFinished ? 1.0f : 0.0f; }
    const char* GetError() override { return m_Delegate.hasError ? m_Delegate.error.c_str() : nullptr; }
    const char* GetUrl() override { return m_Url.c_str(); }
    bool IsFinished() override { return m_Delegate.finished.load(); }

    int GetReferenceCount();
    long GetStatusCode() const { return m_Delegate.statusCode; }

private:
    friend struct ConnectionDelegate;
    friend class WWWConnections;
    void FeedFromDelegate(bool allDataReceived)
    {
        FeedWebStream(m_Delegate.data, m_Delegate.size, allDataReceived);
    }

    ConnectionDelegate m_Delegate;
    std::string m_Url;
    Mutex m_DataMutex;
    Mutex m_Mutex;
    int m_Counter = 0;
};

// Splits the user name and password out of a URL's authority (the part
// between "://" and the first '/', '?' or '#'): an '@' in the path, query or
// fragment is not user info. Both are percent-decoded. False when the URL
// carries none; stripped is then the URL itself.
bool ParseURLCredentials(const std::string& url, std::string& stripped, std::string& user,
                         std::string& password);

// Runs the transfers and their callbacks; the main loop calls it once per
// frame with 0. A wait above 0 blocks up to that many milliseconds for
// network activity first (tests use it to step without spinning).
void PumpWWWConnections(int waitMilliseconds);
size_t GetRunningWWWCount();
// Stops every running transfer (at quit); their downloads read as cancelled.
void ShutdownWWWConnections();

// Seconds on a monotonic clock; the time-left estimate uses it.
using WWWClock = double (*)();
void SetWWWClock(WWWClock clock);
