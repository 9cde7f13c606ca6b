#include "Runtime/Serialize/QueltWebStream.h"

#include <algorithm>

#include "Runtime/Serialize/CompressedFileStreamDiskCache.h"
#include "Runtime/Serialize/CompressedFileStreamMemory.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Utilities/LogAssert.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <new>
#include <pthread.h>
#include <unistd.h>

const char* const QueltWebStream::kErrorParseHeader = "Invalid Quelt Web File (Can't parse header).";
const char* const QueltWebStream::kErrorBadFileLength = "Bad file length.";

namespace
{
const char kSignature[] = "QueltWeb"; // with its 0 byte: 9 bytes

// The list of live streams and every stream's reference count.
Mutex& StreamListMutex()
{
    static Mutex& mutex = *new Mutex();
    return mutex;
}

List<QueltWebStream>& StreamList()
{
    static List<QueltWebStream> list;
    return list;
}

Mutex& ChunkPoolMutex()
{
    static Mutex& mutex = *new Mutex();
    return mutex;
}

// Never destroyed: a stream released during exit may still return chunks,
// and the pooled buffers stay reachable until the process ends.
std::vector<std::uint8_t*>& ChunkPool()
{
    static std::vector<std::uint8_t*>* pool = new std::vector<std::uint8_t*>();
    return *pool;
}

// A bounded reader over the header bytes: every read that would pass the end
// fails and leaves the cursor where it was.
struct HeaderCursor
{
    const std::uint8_t* at;
    const std::uint8_t* end;

    bool ReadString(std::string& out)
    {
        if (at >= end)
            return false;
        const void* zero = std::memchr(at, 0, static_cast<size_t>(end - at));
        if (zero == nullptr)
            return false;
        out.assign(reinterpret_cast<const char*>(at), static_cast<const std::uint8_t*>(zero) - at);
        at = static_cast<const std::uint8_t*>(zero) + 1;
        return true;
    }
    bool ReadUInt32(std::uint32_t& out)
    {
        if (end - at < 4)
            return false;
        out = static_cast<std::uint32_t>(at[0]) << 24 | static_cast<std::uint32_t>(at[1]) << 16 |
              static_cast<std::uint32_t>(at[2]) << 8 | static_cast<std::uint32_t>(at[3]);
        at += 4;
        return true;
    }
};
} // namespace

struct QueltWebStream::Worker
{
    Thread thread;
    QueltWebStream* stream = nullptr; // guarded by the pool's mutex
};

struct QueltWebStream::WorkerPool
{
    Mutex mutex;
    // A worker was given a stream or ended one.
    std::condition_variable_any changed;
    std::vector<Worker*> idle;
    // Returned from their body; joined and freed by the next start.
    std::vector<Worker*> ended;
    int started = 0;
    // A forked child has none of the parent's threads, idle or not.
    pid_t process = getpid();
};

// Never destroyed: idle workers wait on it until the process ends.
QueltWebStream::WorkerPool& QueltWebStream::Workers()
{
    static WorkerPool& pool = *new WorkerPool();
    return pool;
}

int QueltWebStream::GetStartedWorkerCount()
{
    Mutex::AutoLock lock(Workers().mutex);
    return Workers().started;
}

int QueltWebStream::GetIdleWorkerCount()
{
    Mutex::AutoLock lock(Workers().mutex);
    return static_cast<int>(Workers().idle.size());
}

void QueltWebStream::StartWorker()
{
    WorkerPool& pool = Workers();
    std::vector<Worker*> ended;
    bool kept = false;
    {
        Mutex::AutoLock lock(pool.mutex);
        ended.swap(pool.ended);
        if (pool.process != getpid())
        {
            pool.process = getpid();
            pool.idle.clear(); // their threads stayed in the parent
        }
        if (!pool.idle.empty())
        {
            m_Worker = pool.idle.back();
            pool.idle.pop_back();
            m_Worker->stream = this;
            kept = true;
        }
    }
    for (Worker* worker : ended)
    {
        worker->thread.WaitForExit();
        delete worker;
    }
    if (kept)
    {
        pool.changed.notify_all();
        return;
    }
    auto* worker = new Worker;
    bool running = false;
    {
        // The new thread reads its stream under the lock, so it cannot have
        // ended before IsRunning is asked.
        Mutex::AutoLock lock(pool.mutex);
        worker->stream = this;
        worker->thread.Run(&QueltWebStream::WorkerEntry, worker);
        running = worker->thread.IsRunning();
        if (running)
        {
            m_Worker = worker;
            ++pool.started;
        }
    }
    if (!running)
        delete worker; // reported by Run; the stream gets no further
}

void QueltWebStream::WaitForWorker()
{
    WorkerPool& pool = Workers();
    std::unique_lock<Mutex> lock(pool.mutex);
    pool.changed.wait(lock, [&] { return m_Worker == nullptr; });
}

void* QueltWebStream::WorkerEntry(void* argument)
{
    pthread_setname_np(pthread_self(), "web stream work");
    Worker* worker = static_cast<Worker*>(argument);
    WorkerPool& pool = Workers();
    std::unique_lock<Mutex> lock(pool.mutex);
    for (;;)
    {
        pool.changed.wait(lock, [&] { return worker->stream != nullptr; });
        QueltWebStream* stream = worker->stream;
        lock.unlock();
        stream->RunWorker();
        lock.lock();
        // From here on the stream may be destroyed by its waiter.
        stream->m_Worker = nullptr;
        worker->stream = nullptr;
        worker->thread.SetPriority(kNormalPriority);
        pool.changed.notify_all();
        if (static_cast<int>(pool.idle.size()) >= kMaximumKeptWorkers)
        {
            pool.ended.push_back(worker);
            return nullptr; // the worker is not touched after the unlock
        }
        pool.idle.push_back(worker);
    }
}

std::uint8_t* AcquireStreamChunk()
{
    {
        Mutex::AutoLock lock(ChunkPoolMutex());
        std::vector<std::uint8_t*>& pool = ChunkPool();
        if (!pool.empty())
        {
            std::uint8_t* buffer = pool.back();
            pool.pop_back();
            return buffer;
        }
    }
    return new (std::nothrow) std::uint8_t[QueltWebStream::kChunkSize];
}

void ReleaseStreamChunk(std::uint8_t* buffer)
{
    if (buffer == nullptr)
        return;
    {
        Mutex::AutoLock lock(ChunkPoolMutex());
        std::vector<std::uint8_t*>& pool = ChunkPool();
        if (static_cast<int>(pool.size()) < QueltWebStream::kMaximumPooledChunks)
        {
            pool.push_back(buffer);
            return;
        }
    }
    delete[] buffer;
}

int GetPooledStreamChunkCount()
{
    Mutex::AutoLock lock(ChunkPoolMutex());
    return static_cast<int>(ChunkPool().size());
}

int QueltWebStream::ParseHeader(const std::uint8_t* start, const std::uint8_t* end, QueltWebHeader& header)
{
    header = QueltWebHeader();
    if (start == nullptr || end < start)
        return kWebStreamNeedMoreData;
    // The signature decides as soon as a byte differs, so data that is not
    // web data is never scanned again for a 0 byte.
    const size_t available = static_cast<size_t>(end - start);
    const size_t compare = available < sizeof(kSignature) ? available : sizeof(kSignature);
    if (std::memcmp(start, kSignature, compare) != 0)
        return kWebStreamInvalid;
    if (available < sizeof(kSignature))
        return kWebStreamNeedMoreData;

    HeaderCursor cursor{start + sizeof(kSignature), end};
    if (!cursor.ReadUInt32(header.fileVersion) || !cursor.ReadString(header.firstText) ||
        !cursor.ReadString(header.secondText) || !cursor.ReadUInt32(header.reserved) ||
        !cursor.ReadUInt32(header.headerSize))
        return kWebStreamNeedMoreData;
    if (available < header.headerSize)
        return kWebStreamNeedMoreData;

    std::uint32_t levelCount;
    if (!cursor.ReadUInt32(header.levelsRequired) || !cursor.ReadUInt32(levelCount))
        return kWebStreamNeedMoreData;
    if (header.levelsRequired > levelCount)
        return kWebStreamInvalid;
    // The rows must all be there before the table is made.
    if (static_cast<std::uint64_t>(levelCount) * 8 > static_cast<std::uint64_t>(cursor.end - cursor.at))
        return kWebStreamNeedMoreData;
    header.levels.resize(levelCount);
    for (WebStreamLevelInfo& level : header.levels)
    {
        cursor.ReadUInt32(level.compressedEnd);
        cursor.ReadUInt32(level.uncompressedEnd);
    }
    if (header.fileVersion >= 2 && !cursor.ReadUInt32(header.tailValue))
        return kWebStreamNeedMoreData;
    // The payload may not start inside the header's own fields.
    if (static_cast<std::uint64_t>(cursor.at - start) > header.headerSize)
        return kWebStreamInvalid;
    header.parsed = true;
    return kWebStreamParsed;
}

QueltWebStream::QueltWebStream(const char* cacheName, std::int64_t expiry)
{
    if (cacheName != nullptr && *cacheName != '\0')
        m_Decompressor = std::make_unique<CompressedFileStreamDiskCache>(cacheName, expiry);
    else
        m_Decompressor = std::make_unique<CompressedFileStreamMemory>();
    StartWorker();
    Mutex::AutoLock lock(StreamListMutex());
    StreamList().PushBack(m_ListNode);
}

QueltWebStream::~QueltWebStream()
{
    {
        Mutex::AutoLock lock(m_ChunkMutex);
        m_StopRequested.store(true, std::memory_order_release);
    }
    m_ChunkArrived.notify_all();
    WaitForWorker();
    UnpublishFiles();
    m_Decompressor.reset();
    for (std::unique_ptr<Chunk>& chunk : m_Chunks)
        ReleaseStreamChunk(chunk->buffer);
    m_Chunks.clear();
    UnlinkFromStreamList();
}

void QueltWebStream::Retain()
{
    Mutex::AutoLock lock(StreamListMutex());
    ++m_ReferenceCount;
}

void QueltWebStream::Release()
{
    Mutex::AutoLock lock(StreamListMutex());
    if (--m_ReferenceCount <= 0)
        delete this;
}

void QueltWebStream::UnlinkFromStreamList()
{
    Mutex::AutoLock lock(StreamListMutex());
    m_ListNode.RemoveFromList();
}

bool QueltWebStream::IsInStreamList() const
{
    Mutex::AutoLock lock(StreamListMutex());
    return m_ListNode.IsInList();
}

void QueltWebStream::SetThreadPriority(int priority)
{
    Mutex::AutoLock lock(Workers().mutex);
    if (m_Worker != nullptr)
        m_Worker->thread.SetPriority(priority);
}

void QueltWebStream::SetError(const char* message)
{
    const char* none = nullptr;
    m_Error.compare_exchange_strong(none, message, std::memory_order_acq_rel);
}

const char* QueltWebStream::GetError() const
{
    const char* error = m_Error.load(std::memory_order_acquire);
    return error != nullptr ? error : m_Decompressor->GetError();
}

void QueltWebStream::FeedData(const std::uint8_t* data, size_t length, bool allDataReceived)
{
    // The worker only takes full chunks (or the rest once all data is
    // there), so it is woken only when one fills up or the data ends.
    bool filled = false;
    while (data != nullptr && length > 0 && !m_FeedFailed)
    {
        Chunk* last = nullptr;
        {
            Mutex::AutoLock lock(m_ChunkMutex);
            if (m_Chunks.empty() || m_Chunks.back()->used.load(std::memory_order_relaxed) == kChunkSize)
            {
                std::unique_ptr<Chunk> chunk(new (std::nothrow) Chunk);
                if (chunk != nullptr)
                    chunk->buffer = AcquireStreamChunk();
                if (chunk == nullptr || chunk->buffer == nullptr)
                {
                    ErrorString(Format("Could not allocate a web stream chunk (size %d)", kChunkSize));
                    m_FeedFailed = true; // the download then ends short of its size
                    break;
                }
                m_Chunks.push_back(std::move(chunk));
            }
            last = m_Chunks.back().get();
        }
        // Only the main thread fills the last chunk, and the worker takes a
        // chunk only once it is full or all data arrived, so the copy needs
        // no lock.
        const int used = last->used.load(std::memory_order_relaxed);
        const size_t room = static_cast<size_t>(kChunkSize - used);
        const size_t n = length < room ? length : room;
        std::memcpy(last->buffer + used, data, n);
        last->used.store(used + static_cast<int>(n), std::memory_order_release);
        filled = filled || used + static_cast<int>(n) == kChunkSize;
        data += n;
        length -= n;
    }
    if (!filled && !allDataReceived)
        return;
    {
        // Taken so that a worker between its check and its wait cannot miss
        // the wake-up.
        Mutex::AutoLock lock(m_ChunkMutex);
        if (allDataReceived)
            m_AllDataReceived.store(true, std::memory_order_release);
    }
    m_ChunkArrived.notify_all();
}

void QueltWebStream::RunWorker()
{
    const auto wait = std::chrono::duration<double>(kWorkerWaitSeconds);
    while (!m_StopRequested.load(std::memory_order_acquire))
    {
        std::unique_ptr<Chunk> chunk;
        {
            std::unique_lock<Mutex> lock(m_ChunkMutex);
            // Read once for this pass: a chunk counts as final only when the
            // flag was set before the chunk's length is looked at.
            const bool allData = m_AllDataReceived.load(std::memory_order_acquire);
            if (m_Chunks.empty())
            {
                if (allData)
                    break;
                m_ChunkArrived.wait_for(lock, wait);
                continue;
            }
            if (m_Chunks.front()->used.load(std::memory_order_acquire) != kChunkSize && !allData)
            {
                m_ChunkArrived.wait_for(lock, wait);
                continue;
            }
            chunk = std::move(m_Chunks.front());
            m_Chunks.pop_front();
        }
        const bool goOn = ProcessChunk(*chunk);
        ReleaseStreamChunk(chunk->buffer);
        if (!goOn)
            return;
    }
    if (!m_StopRequested.load(std::memory_order_acquire))
        FinishWorker();
}

void QueltWebStream::ReadHeaderChunk(const std::uint8_t* data, int length, int& payloadOffset)
{
    payloadOffset = 0;
    QueltWebHeader header;
    if (ParseHeader(data, data + length, header) != kWebStreamParsed)
    {
        SetError(kErrorParseHeader);
        m_StopRequested.store(true, std::memory_order_release);
        return;
    }
    m_Header = std::move(header);
    payloadOffset = static_cast<int>(m_Header.headerSize);
    m_HeaderParsed.store(true, std::memory_order_release);
}

bool QueltWebStream::ProcessChunk(Chunk& chunk)
{
    const std::uint8_t* data = chunk.buffer;
    int length = chunk.used.load(std::memory_order_acquire);
    if (!IsHeaderParsed())
    {
        int payloadOffset;
        ReadHeaderChunk(data, length, payloadOffset);
        if (!IsHeaderParsed())
            return false;
        data += payloadOffset;
        length -= payloadOffset;
    }
    m_Decompressor->Feed(data, static_cast<size_t>(length));
    if (const char* error = m_Decompressor->GetError())
        SetError(error);
    m_PayloadBytes.fetch_add(length, std::memory_order_release);
    return true;
}

void QueltWebStream::FinishWorker()
{
    if (!IsHeaderParsed())
        SetError(kErrorParseHeader); // the download ended before any byte arrived
    else
    {
        m_Decompressor->EndOfInput();
        CompressedFileStream& decompressor = *m_Decompressor;
        if (decompressor.GetError() == nullptr && decompressor.ArePropertiesDecoded() &&
            static_cast<std::uint32_t>(decompressor.GetProduced()) == decompressor.GetExpectedSize())
            decompressor.Complete();
        const std::uint32_t produced = static_cast<std::uint32_t>(decompressor.GetProduced());
        // Levels that end beyond the data simply never complete; the ones
        // before them stay available with their files.
        if (const char* error = decompressor.GetError())
            SetError(error);
        else if (produced != decompressor.GetExpectedSize())
            SetError(kErrorBadFileLength);
    }
    m_WorkerDone.store(true, std::memory_order_release);
}

bool QueltWebStream::WaitForCompletion()
{
    if (!IsAllDataReceived() && !m_StopRequested.load(std::memory_order_acquire))
        return false;
    WaitForWorker();
    Update();
    return true;
}

void QueltWebStream::Update()
{
    if (GetError() != nullptr || !IsHeaderParsed())
        return;
    const std::vector<WebStreamLevelInfo>& levels = m_Header.levels;
    const int levelCount = static_cast<int>(levels.size());
    if (m_LevelsAvailable < levelCount)
    {
        const std::uint32_t produced = static_cast<std::uint32_t>(m_Decompressor->GetProduced());
        int complete = 0;
        while (m_LevelsAvailable + complete < levelCount &&
               levels[static_cast<size_t>(m_LevelsAvailable + complete)].uncompressedEnd <= produced)
            ++complete;
        if (complete == 0)
            return;
        if (!m_Decompressor->IsDiskCache())
        {
            auto& memory = static_cast<CompressedFileStreamMemory&>(*m_Decompressor);
            if (!memory.ReadDirectoryFromBlocks(false))
                return;
            if (m_PublishFiles)
                PublishFiles();
        }
        else if (!IsWorkerDone() || GetError() != nullptr)
            return;
        m_LevelsAvailable += complete;
    }
    m_EnoughLevels = m_LevelsAvailable >= static_cast<int>(m_Header.levelsRequired);
    if (m_LevelsAvailable >= levelCount)
        UnlinkFromStreamList();
}

void QueltWebStream::PublishFiles()
{
    PersistentManager* manager = GetPersistentManagerPtr();
    if (manager == nullptr)
        return;
    const auto& memory = static_cast<const CompressedFileStreamMemory&>(*m_Decompressor);
    manager->Lock();
    // A name the persistent manager knows already (a build file, open or
    // closed, or a file another stream published) is never replaced. The
    // names are sorted out before any is registered: a file of this stream
    // that refers to another one registers that name too.
    std::vector<std::string> unknown;
    for (const auto& [name, entry] : memory.GetDirectory())
        if (m_OfferedFiles.count(name) == 0 && manager->InsertPathName(name, false) < 0)
            unknown.push_back(name);
    for (const auto& [name, entry] : memory.GetDirectory())
    {
        // Each file is offered once: a file that does not read stays out.
        if (!m_OfferedFiles.insert(name).second ||
            std::find(unknown.begin(), unknown.end(), name) == unknown.end())
            continue;
        if (manager->LoadMemoryBlockStream(name, entry.handle, static_cast<int>(entry.end),
                                           static_cast<int>(entry.start)))
            m_PublishedFiles.push_back(name);
    }
    manager->Unlock();
}

void QueltWebStream::UnpublishFiles()
{
    PersistentManager* manager = GetPersistentManagerPtr();
    if (manager != nullptr)
        for (const std::string& name : m_PublishedFiles)
            manager->UnloadStream(name);
    m_PublishedFiles.clear();
}

void UpdateWebStreams()
{
    Mutex::AutoLock lock(StreamListMutex());
    ListElement& root = StreamList().GetRoot();
    for (ListElement* element = root.GetNext(); element != &root;)
    {
        // An update may take its own stream out of the list.
        ListElement* next = element->GetNext();
        static_cast<ListNode<QueltWebStream>*>(element)->GetData()->Update();
        element = next;
    }
}

int GetLiveWebStreamCount()
{
    Mutex::AutoLock lock(StreamListMutex());
    return static_cast<int>(StreamList().Size());
}
