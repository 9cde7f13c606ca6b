#pragma once
// Downloads feed streamed web data through this: the streamed-web-data reader
// (QueltWebStream) behind the download's stream interface. The download
// holds one reference, which Release drops.

#include "PlatformDependent/iPhonePlayer/WWW.h"

class QueltWebStream;

class DownloadWebStream : public WWWWebStream
{
public:
    // Takes one reference on the stream.
    explicit DownloadWebStream(QueltWebStream* stream);

    void Feed(const uint8_t* data, size_t size, bool allDataReceived) override;
    void SetThreadPriority(int priority) override;
    void FinishAndUpdate() override;
    // Drops the download's reference and deletes this object.
    void Release() override;

    QueltWebStream& GetStream() const { return *m_Stream; }

private:
    ~DownloadWebStream() override = default;
    QueltWebStream* m_Stream;
};

// The factory downloads call (installed from the start, SetWebStreamFactory).
// The header must lie in the first 128 KB, as the stream's worker reads it
// from its first chunk: a header still incomplete after that many bytes is
// not web data. A stream into the disk cache puts the cache root in
// "WebCache" under the documents folder unless a root was set.
WebStreamHeaderResult CreateDownloadWebStream(const uint8_t* data, size_t size,
                                              const WebStreamOptions& options, WWWWebStream** stream);

// Installs the factory again (after SetWebStreamFactory replaced it) and,
// unless a cache root was set, puts the disk cache in "WebCache" under the
// documents folder.
void InstallDownloadWebStreams();
