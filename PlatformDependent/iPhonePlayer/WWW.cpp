/*
 * Holds the parts of a download that do not depend on the transfer: feeding a web-data stream, the
 * calls scripts make, and the record of a waiting coroutine. FeedWebStream is given the whole body
 * received so far, lets the factory decide once whether it is web data, and then hands on only new
 * bytes. Lifetime is by hand-counted references: the script and each wait record hold their own,
 * so either may let go first.
 */
#include "PlatformDependent/iPhonePlayer/WWW.h"

#include "PlatformDependent/iPhonePlayer/DownloadWebStream.h"
#include "PlatformDependent/iPhonePlayer/iPhoneWWW.h"

#include <atomic>

const char* const kWWWCancelledError = "WWW request was cancelled";
const char* const kWWWDisposedError = "WWW class has already been disposed.";

namespace
{
std::atomic<WebStreamFactory> gWebStreamFactory{&CreateDownloadWebStream};
}

void SetWebStreamFactory(WebStreamFactory factory)
{
    gWebStreamFactory.store(factory);
}

WWW::~WWW()
{
    if (m_WebStream != nullptr)
        m_WebStream->Release();
}

std::string WWW::GetText()
{
    // The lock spans both reads, so the pointer and the size describe the same state of the buffer
    // while bytes may still arrive.
    LockPartialData();
    std::string text(reinterpret_cast<const char*>(GetData()), GetSize());
    UnlockPartialData();
    return text;
}

void WWW::FinishWebStream()
{
    if (m_WebStream != nullptr)
        m_WebStream->FinishAndUpdate();
}

void WWW::SetThreadPriority(int priority)
{
    // Kept even without a stream, because FeedWebStream applies it to one created later.
    m_ThreadPriority = priority;
    if (m_WebStream != nullptr)
        m_WebStream->SetThreadPriority(priority);
}

void WWW::FeedWebStream(const uint8_t* data, size_t size, bool allDataReceived)
{
    if (!m_WebDataDecided)
    {
        WebStreamFactory factory = gWebStreamFactory.load();
        // The decision is final for this download: a factory installed afterwards is not asked
        // about it.
        if (factory == nullptr)
            m_WebDataDecided = true;
        else
        {
            WebStreamOptions options = {m_Cached ? GetUrl() : nullptr, m_Expiry, m_ThreadPriority};
            WWWWebStream* stream = nullptr;
            switch (factory(data, size, options, &stream))
            {
            case kWebStreamHeaderValid:
                m_WebStream = stream;
                if (m_WebStream != nullptr)
                    m_WebStream->SetThreadPriority(m_ThreadPriority);
                m_WebDataDecided = true;
                break;
            case kWebStreamHeaderNotWebData:
                m_WebDataDecided = true;
                break;
            // Still undecided, so the next call offers the factory the longer data from its first
            // byte again.
            case kWebStreamHeaderIncomplete:
                break;
            }
        }
    }
    // If the header is incomplete at 100 bytes and valid at 300, the first feed carries all 300;
    // at 500 the next carries 200 from offset 300. Equal sizes still feed zero bytes, so
    // allDataReceived gets through. A smaller size is skipped, as the unsigned subtraction would
    // wrap.
    if (m_WebStream != nullptr && size >= m_BytesFedToWebStream)
    {
        m_WebStream->Feed(data + m_BytesFedToWebStream, size - m_BytesFedToWebStream, allDataReceived);
        m_BytesFedToWebStream = size;
    }
}

WWWHeaders BuildWWWHeaders(const std::vector<std::string>& keysAndValues)
{
    WWWHeaders headers;
    // Testing i + 1 keeps the value's index in range: of three elements, only the first two form a
    // pair.
    for (size_t i = 0; i + 1 < keysAndValues.size(); i += 2)
        headers[keysAndValues[i]] = keysAndValues[i + 1];
    return headers;
}

WWW* CreateWWW(const char* url, const uint8_t* body, int bodyLength, const WWWHeaders& headers)
{
    WWW* www = new iPhoneWWW(url, body, bodyLength, headers);
    www->Retain();
    return www;
}

WWW* WWWInitForScript(const char* url, const uint8_t* body, int bodyLength,
                      const std::vector<std::string>& headerKeysAndValues)
{
    // A null body forces the length to -1, whatever length the caller passed.
    return CreateWWW(url, body, body != nullptr ? bodyLength : -1, BuildWWWHeaders(headerKeysAndValues));
}

void WWWDestroyForScript(WWW*& www, bool cancel)
{
    if (www == nullptr)
        return;
    // Cancel must come before Release, which may destroy the object. Clearing the caller's pointer
    // makes a second call harmless and makes WWWErrorForScript answer the cancellation text.
    if (cancel)
        www->Cancel();
    www->Release();
    www = nullptr;
}

const char* WWWErrorForScript(WWW* www)
{
    return www != nullptr ? www->GetError() : kWWWCancelledError;
}

WWWWaitRecord* CreateWWWWait(WWW* www, WWWWaitCallback callback, void* behaviour, void* userData,
                             WWWWaitCleanup cleanup)
{
    // This reference keeps the download valid for CheckWWWWait even if the script destroys its own
    // meanwhile.
    if (www != nullptr)
        www->Retain();
    return new WWWWaitRecord{www, callback, behaviour, userData, cleanup};
}

bool CheckWWWWait(WWWWaitRecord* record)
{
    // A null download counts as done, so its callback runs at the first check. The record is not
    // freed here; that is left to CleanupWWWWait.
    if (record->www != nullptr && !record->www->IsDone())
        return false;
    if (record->callback != nullptr)
        record->callback(record->behaviour, record->userData);
    return true;
}

void CleanupWWWWait(void* data)
{
    WWWWaitRecord* record = static_cast<WWWWaitRecord*>(data);
    if (record == nullptr)
        return;
    // Only the reference is dropped; the download is not cancelled. The record goes last, since
    // both steps before it read its fields.
    if (record->www != nullptr)
        record->www->Release();
    if (record->cleanup != nullptr)
        record->cleanup(record->userData);
    delete record;
}
