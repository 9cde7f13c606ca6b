#pragma once
// Streamed web data: several serialized files (levels and their assets) in
// one LZMA-compressed payload behind a small header, arriving over HTTP in
// pieces.
//
// File layout (integers unsigned 32-bit big-endian, strings 0-terminated):
//   "QueltWeb", file version, first text, second text, reserved value,
//   header size (offset of the payload), levels required, level count N,
//   N x (compressed end, uncompressed end), and a tail value when the file
//   version is 2 or more. The payload runs from the header size to the end
//   of the file (see CompressedFileStream for its layout and directory).
//
// A QueltWebStream copies the downloaded bytes into 128 KB chunks (main
// thread, FeedData); its worker thread ("web stream work") parses the
// header from the first chunk and feeds the payload to a decompressor; once
// per frame UpdateWebStreams makes the levels whose data is complete
// available. Streams are reference counted by hand: the creator retains one,
// and the release that drops the count to 0 destroys the stream.
//
// Worker threads are kept: a stream takes an idle one (or starts one) and
// hands it back when its work ends, and up to kMaximumKeptWorkers idle ones
// wait for the next stream, so a stream costs no thread start and exit.
//
// Locks: one process-wide mutex for the list of live streams and every
// reference count, one for the pool of free chunks, one for the kept
// workers, one per stream for its chunk list. Lock order: the stream list,
// then the persistent manager.

#include "Runtime/Threads/Mutex.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/LinkedList.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <vector>

class CompressedFileStream;

struct WebStreamLevelInfo
{
    std::uint32_t compressedEnd = 0;   // kept, not used by the reader
    std::uint32_t uncompressedEnd = 0; // the level is complete once this many bytes are decompressed
};

struct QueltWebHeader
{
    std::uint32_t fileVersion = 0;
    std::string firstText;
    std::string secondText;
    std::uint32_t reserved = 0;
    std::uint32_t headerSize = 0;
    std::uint32_t levelsRequired = 0;
    std::vector<WebStreamLevelInfo> levels;
    std::uint32_t tailValue = 0; // 0 when the version has none
    bool parsed = false;
};

enum WebStreamParseResult
{
    kWebStreamParsed = 0,
    kWebStreamNeedMoreData = 1,
    kWebStreamInvalid = 2, // not web data, or an invalid header
};

class QueltWebStream
{
public:
    static constexpr int kChunkSize = 0x20000;
    static constexpr int kMaximumPooledChunks = 4;
    // Idle worker threads kept for later streams; more end when their
    // stream's work does.
    static constexpr int kMaximumKeptWorkers = 2;
    // How long the worker waits for data before it looks again; feeding
    // wakes it at once.
    static constexpr double kWorkerWaitSeconds = 0.05;

    // cacheName null or empty: decompress into memory blocks; else into the
    // disk cache under that name (a URL) with the given expiry. Starts the
    // worker and enters the stream in the list of live streams. The count of
    // references starts at 0: the creator retains.
    QueltWebStream(const char* cacheName, std::int64_t expiry);
    QueltWebStream(const QueltWebStream&) = delete;
    QueltWebStream& operator=(const QueltWebStream&) = delete;

    void Retain();
    // Destroys the stream when the count drops to 0 or below.
    void Release();

    // Main thread: appends downloaded bytes. allDataReceived marks the end
    // of the download (also with no bytes).
    void FeedData(const std::uint8_t* data, size_t length, bool allDataReceived);

    // Main thread, once per frame through UpdateWebStreams: makes complete
    // levels available (and, when the stream publishes its files, registers
    // them with the persistent manager).
    void Update();

    // Waits for the worker to end, then updates. The worker ends by itself
    // once all data was received and processed or after a header error; a
    // download that never delivered all its data is not waited for (false).
    bool WaitForCompletion();

    // Parses a header from [start, end). Reads that would pass end give
    // kWebStreamNeedMoreData; a bad signature, more levels required than
    // there are, or a header size that falls inside the header's own fields
    // give kWebStreamInvalid. Bytes that already differ from the signature
    // decide kWebStreamInvalid before 9 bytes have arrived.
    static int ParseHeader(const std::uint8_t* start, const std::uint8_t* end, QueltWebHeader& header);

    // The worker's thread priority (levels of Thread::SetPriority), for as
    // long as it works for this stream; a kept worker goes back to normal.
    void SetThreadPriority(int priority);
    // Register the directory's files with the persistent manager as levels
    // complete (memory kind only; names the manager already knows, open or
    // not, are left alone). They read the stream's memory blocks, so the stream closes
    // them again when it is destroyed. Set before feeding.
    void SetPublishFiles(bool publish) { m_PublishFiles = publish; }

    // Null when there is no error; the stream makes no further level
    // available once one is set.
    const char* GetError() const;
    int GetLevelsAvailable() const { return m_LevelsAvailable; }
    bool HasEnoughLevels() const { return m_EnoughLevels; }
    bool IsHeaderParsed() const { return m_HeaderParsed.load(std::memory_order_acquire); }
    // Valid once IsHeaderParsed.
    const QueltWebHeader& GetHeader() const { return m_Header; }
    bool IsWorkerDone() const { return m_WorkerDone.load(std::memory_order_acquire); }
    bool IsAllDataReceived() const { return m_AllDataReceived.load(std::memory_order_acquire); }
    std::int64_t GetPayloadBytesFed() const { return m_PayloadBytes.load(std::memory_order_acquire); }
    CompressedFileStream& GetDecompressor() const { return *m_Decompressor; }
    bool IsInStreamList() const;
    // Paths this stream registered with the persistent manager.
    const std::vector<std::string>& GetPublishedFiles() const { return m_PublishedFiles; }

    // Worker threads started for streams so far, and those idle now.
    static int GetStartedWorkerCount();
    static int GetIdleWorkerCount();

    static const char* const kErrorParseHeader;
    static const char* const kErrorBadFileLength;

private:
    struct Chunk
    {
        std::uint8_t* buffer = nullptr;
        std::atomic<int> used{0};
    };

    ~QueltWebStream();

    struct Worker;
    struct WorkerPool;
    static WorkerPool& Workers();
    static void* WorkerEntry(void* worker);
    // Hands the stream to an idle kept worker or a new one.
    void StartWorker();
    // Blocks until the worker has ended this stream's work.
    void WaitForWorker();
    void RunWorker();
    // The worker's handling of one chunk; false stops the worker.
    bool ProcessChunk(Chunk& chunk);
    void FinishWorker();
    void ReadHeaderChunk(const std::uint8_t* data, int length, int& payloadOffset);
    void SetError(const char* message);
    void PublishFiles();
    // Closes the files this stream registered: they read its memory blocks.
    void UnpublishFiles();
    void UnlinkFromStreamList();

    ListNode<QueltWebStream> m_ListNode{this};
    int m_ReferenceCount = 0; // guarded by the stream-list mutex
    int m_LevelsAvailable = 0;
    bool m_EnoughLevels = false;
    bool m_PublishFiles = false;
    std::atomic<std::int64_t> m_PayloadBytes{0};
    std::atomic<bool> m_HeaderParsed{false};
    std::atomic<bool> m_StopRequested{false};
    std::atomic<bool> m_AllDataReceived{false};
    std::atomic<bool> m_WorkerDone{false};
    std::atomic<const char*> m_Error{nullptr};
    // A chunk could not be had: later bytes are dropped.
    bool m_FeedFailed = false;
    QueltWebHeader m_Header;
    std::unique_ptr<CompressedFileStream> m_Decompressor;
    // The worker doing this stream's work, null once it has ended it (or
    // none could be started); guarded by the workers' mutex.
    Worker* m_Worker = nullptr;

    // Guards the chunk list; the worker waits on it for data.
    Mutex m_ChunkMutex;
    std::condition_variable_any m_ChunkArrived;
    std::deque<std::unique_ptr<Chunk>> m_Chunks;

    std::vector<std::string> m_PublishedFiles;
    std::set<std::string> m_OfferedFiles;
};

// Main thread, once per frame: updates every live stream.
void UpdateWebStreams();
// Number of streams in the list of live streams.
int GetLiveWebStreamCount();

// A 0x20000-byte chunk buffer from the pool, or a new one (null when none
// can be had). Buffers go back to the pool while it holds fewer than 4.
std::uint8_t* AcquireStreamChunk();
void ReleaseStreamChunk(std::uint8_t* buffer);
int GetPooledStreamChunkCount();
