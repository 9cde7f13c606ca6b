/*
 * Wraps a web stream reader for downloads and decides from the first bytes whether a download is
 * web data at all. The factory parses the header, settles the cache root, then builds the reader
 * and its wrapper; later calls on the wrapper go straight to the reader until Release.
 */
#include "PlatformDependent/iPhonePlayer/DownloadWebStream.h"

#include "PlatformDependent/iPhonePlayer/DeviceGlue.h"
#include "Runtime/Serialize/CachingManager.h"
#include "Runtime/Serialize/QueltWebStream.h"
#include "Runtime/Utilities/PathNameUtility.h"

namespace
{
void UseDocumentsCacheRootUnlessSet()
{
    if (GetCachingRootFolder().empty())
        SetCachingRootFolder(AppendPathName(GetDocumentsPath(), "WebCache"));
}
} // namespace

DownloadWebStream::DownloadWebStream(QueltWebStream* stream) : m_Stream(stream)
{
    m_Stream->Retain();
}

void DownloadWebStream::Feed(const uint8_t* data, size_t size, bool allDataReceived)
{
    m_Stream->FeedData(data, size, allDataReceived);
}

void DownloadWebStream::SetThreadPriority(int priority)
{
    m_Stream->SetThreadPriority(priority);
}

void DownloadWebStream::FinishAndUpdate()
{
    if (!m_Stream->WaitForCompletion())
        m_Stream->Update();
}

void DownloadWebStream::Release()
{
    // The destructor is private, so objects end here; the pointer must not be used afterwards.
    m_Stream->Release();
    delete this;
}

WebStreamHeaderResult CreateDownloadWebStream(const uint8_t* data, size_t size,
                                              const WebStreamOptions& options, WWWWebStream** stream)
{
    // Cleared first, so a caller finds null after each result except a valid header.
    if (stream != nullptr)
        *stream = nullptr;
    const size_t limit = static_cast<size_t>(QueltWebStream::kChunkSize);
    const size_t parsed = size < limit ? size : limit;
    QueltWebHeader header;
    const int result = QueltWebStream::ParseHeader(data, data + parsed, header);
    // Needing more data is final once a whole chunk was offered: with a 131072-byte chunk, 1000
    // bytes give incomplete, 200000 give not web data.
    if (result == kWebStreamNeedMoreData)
        return size >= limit ? kWebStreamHeaderNotWebData : kWebStreamHeaderIncomplete;
    if (result != kWebStreamParsed || stream == nullptr)
        return kWebStreamHeaderNotWebData;
    // A null or empty cache name leaves the root alone.
    if (options.cacheName != nullptr && *options.cacheName != '\0')
        UseDocumentsCacheRootUnlessSet();
    QueltWebStream* webStream = new QueltWebStream(options.cacheName, options.expiry);
    webStream->SetThreadPriority(options.threadPriority);
    *stream = new DownloadWebStream(webStream);
    return kWebStreamHeaderValid;
}

void InstallDownloadWebStreams()
{
    UseDocumentsCacheRootUnlessSet();
    SetWebStreamFactory(&CreateDownloadWebStream);
}
