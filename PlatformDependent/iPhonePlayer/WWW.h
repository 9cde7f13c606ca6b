#pragma once
// HTTP downloads as scripts see them. A WWW is reference counted by hand
// (the managed wrapper holds one reference, a waiting coroutine another).
// The concrete class on this platform is iPhoneWWW. An audio clip may stream
// from one (AudioDownloadStream).

#include "Runtime/Audio/AudioDownload.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// A web-data stream fed from a download. The streamed-web-data reader
// implements it; the download only feeds it, from the main thread.
class WWWWebStream
{
public:
    virtual ~WWWWebStream() = default;
    // The bytes that arrived since the last feed.
    virtual void Feed(const uint8_t* data, size_t size, bool allDataReceived) = 0;
    virtual void SetThreadPriority(int priority) = 0;
    // Waits for the worker to end, then runs the stream's update.
    virtual void FinishAndUpdate() = 0;
    // Drops the download's reference.
    virtual void Release() = 0;
};

enum WebStreamHeaderResult
{
    kWebStreamHeaderValid = 0,      // a stream was created
    kWebStreamHeaderIncomplete = 1, // ask again when more bytes arrived
    kWebStreamHeaderNotWebData = 2,
};

struct WebStreamOptions
{
    const char* cacheName; // null: decompress into memory
    int expiry;
    int threadPriority;
};

// Parses a web-data header from all bytes received so far and, when it is
// complete and valid, creates a stream (with one reference for the caller).
using WebStreamFactory = WebStreamHeaderResult (*)(const uint8_t* data, size_t size,
                                                   const WebStreamOptions& options, WWWWebStream** stream);
// The streamed-web-data reader's factory (CreateDownloadWebStream) is
// installed from the start; null turns web data off (no body is web data).
void SetWebStreamFactory(WebStreamFactory factory);

using WWWHeaders = std::map<std::string, std::string>;

class WWW : public AudioDownloadStream
{
public:
    virtual ~WWW();

    virtual void Retain() = 0;
    virtual void Release() = 0;

    virtual const uint8_t* GetData() = 0;
    virtual const uint8_t* GetPartialData() = 0;
    virtual size_t GetSize() = 0;
    virtual size_t GetPartialSize() = 0;
    // The body as text (bytes as received; the managed side decodes UTF-8).
    std::string GetText();
    // Estimated seconds left.
    virtual double GetETA() = 0;
    // Held around reads of the partial data from other threads (the audio
    // streaming reads while bytes arrive).
    virtual void LockPartialData() = 0;
    virtual void UnlockPartialData() = 0;
    virtual void Cancel() = 0;
    virtual bool IsDone() = 0;
    virtual float GetProgress() = 0;
    virtual float GetUploadProgress() = 0;
    // Null when there is no error.
    virtual const char* GetError() = 0;
    virtual const char* GetUrl() = 0;
    std::string GetUrlString() const { return m_SecondText; }
    virtual bool IsFinished() = 0;
    virtual void FinishWebStream();
    int GetTextureOption() const { return 1; }
    virtual int GetType() const { return 1; } // a plain download
    WWWWebStream* GetWebStream() const { return m_WebStream; }
    void SetThreadPriority(int priority);
    int GetThreadPriority() const { return m_ThreadPriority; }

protected:
    // Called after every data arrival and at the finish, on the main thread.
    void FeedWebStream(const uint8_t* data, size_t size, bool allDataReceived);

    WWWWebStream* m_WebStream = nullptr;
    bool m_WebDataDecided = false;
    size_t m_BytesFedToWebStream = 0;
    bool m_Cached = false; // every download here decompresses into memory
    int m_Expiry = 0;
    int m_ThreadPriority = 2; // normal
    std::string m_SecondText;
};

// Builds the header map from a flat key, value, key, value... array: a
// trailing unpaired element is ignored, a later key replaces an earlier one.
WWWHeaders BuildWWWHeaders(const std::vector<std::string>& keysAndValues);

// Starts a download. With a body of length above 0 it is a POST carrying the
// headers; otherwise a GET without them. The caller owns one reference.
WWW* CreateWWW(const char* url, const uint8_t* body, int bodyLength, const WWWHeaders& headers);

// The bodies of the script calls on "WWW" (the scripting host converts the
// managed arguments and keeps the pointer in the managed object).
// InitWWW: creates the download and takes the script's reference (a null
// body is length -1).
WWW* WWWInitForScript(const char* url, const uint8_t* body, int bodyLength,
                      const std::vector<std::string>& headerKeysAndValues);
// DestroyWWW: cancels when asked, releases and clears the pointer.
void WWWDestroyForScript(WWW*& www, bool cancel);
// get_error: the error text or null; for a disposed download the
// cancellation text.
const char* WWWErrorForScript(WWW* www);
extern const char* const kWWWCancelledError; // "WWW request was cancelled"
extern const char* const kWWWDisposedError;  // "WWW class has already been disposed."

// A coroutine waiting for a download. The scripting host schedules
// CheckWWWWait every frame as a repeating delayed call (mode 10) with
// CleanupWWWWait as its clean-up; the record holds a reference.
using WWWWaitCallback = void (*)(void* behaviour, void* userData);
using WWWWaitCleanup = void (*)(void* userData);
struct WWWWaitRecord
{
    WWW* www;
    WWWWaitCallback callback;
    void* behaviour;
    void* userData;
    WWWWaitCleanup cleanup;
};
WWWWaitRecord* CreateWWWWait(WWW* www, WWWWaitCallback callback, void* behaviour, void* userData,
                             WWWWaitCleanup cleanup);
// True when the download was done and the callback ran: cancel the call then.
bool CheckWWWWait(WWWWaitRecord* record);
// Releases the download, runs the clean-up with the user data, frees the record.
void CleanupWWWWait(void* record);
