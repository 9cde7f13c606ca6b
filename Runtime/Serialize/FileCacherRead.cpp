/*
 * Serves a disk file's bytes from fixed-size blocks kept in memory, dropping the unlocked block
 * used longest ago when room is needed. LockCacheBlock finds or loads a block and pins it until
 * the matching UnlockCacheBlock, while DirectRead goes past the blocks. Both reach the disk
 * through ReadFromFile and the shared pool, which opens the file on demand. The length is measured
 * once, in the constructor, and bounds the data of each block. The pool has a mutex but the block
 * list has none, so concurrent use of one cacher needs locking outside.
 */
#include "Runtime/Serialize/FileCacherRead.h"

#include "Runtime/Serialize/FileUtilities.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/Utilities/Word.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace
{
// Process-wide pool of open files. The pool's mutex is held across the read
// itself, so another cache cannot close a file while it is being read.
class OpenFilePool
{
public:
    static constexpr int kSlots = 5;

    int Read(File& file, const std::string& path, std::int64_t position, void* buffer, int size)
    {
        Mutex::AutoLock lock(m_Mutex);
        Acquire(file, path);
        // File takes int offsets, so a larger position would be cut by the cast. Zero bytes read
        // makes ReadFromFile fill the buffer with zeros.
        if (!file.IsOpen() || position > INT_MAX)
            return 0;
        return file.Read(static_cast<int>(position), buffer, size);
    }

    // Has to run before the File is destroyed: its destructor does not close the handle, and the
    // slot would keep a dangling pointer. Stamp 0 makes the slot the first choice for the next
    // file.
    void Release(File& file)
    {
        Mutex::AutoLock lock(m_Mutex);
        for (Slot& slot : m_Slots)
        {
            if (slot.file == &file)
            {
                file.Close();
                slot.file = nullptr;
                slot.stamp = 0;
            }
        }
    }

private:
    struct Slot
    {
        File* file = nullptr;
        std::uint64_t stamp = 0;
    };

    // Stamps in use start at 1, so an empty slot wins over a used one. With stamps 7, 3, 9, 4, 5 a
    // new file closes the one stamped 3 and takes its slot.
    void Acquire(File& file, const std::string& path)
    {
        ++m_Counter;
        for (Slot& slot : m_Slots)
        {
            if (slot.file == &file)
            {
                slot.stamp = m_Counter;
                // A file can hold a slot while closed, when its last open failed; each read then
                // tries again.
                if (!file.IsOpen())
                    file.Open(path, File::kReadPermission);
                return;
            }
        }
        Slot* oldest = &m_Slots[0];
        for (Slot& slot : m_Slots)
        {
            if (slot.stamp < oldest->stamp)
                oldest = &slot;
        }
        if (oldest->file != nullptr)
            oldest->file->Close();
        oldest->file = &file;
        oldest->stamp = m_Counter;
        file.Open(path, File::kReadPermission);
    }

    Mutex m_Mutex;
    Slot m_Slots[kSlots];
    std::uint64_t m_Counter = 0;
};

OpenFilePool& GetOpenFilePool()
{
    // Not deleted, so cachers destroyed late in the shutdown can still release their files.
    static OpenFilePool* pool = new OpenFilePool();
    return *pool;
}
} // namespace

FileCacherRead::FileCacherRead(const std::string& path, int blockSize, int maxCachedBlocks)
    : m_BlockSize(blockSize), m_MaxCachedBlocks(std::max(maxCachedBlocks, 1)),
      m_Path(PathToAbsolutePath(path))
{
    if (m_BlockSize <= 0 || m_BlockSize % 4 != 0)
    {
        ErrorString(Format("Invalid cache block size %d; using 16384", blockSize));
        m_BlockSize = 16384;
    }
    // The length of a file that cannot be opened reads 0: its reason is kept.
    FileOpenError error;
    // This open only finds out whether the file can be read and why not; the handle for reading is
    // opened by the pool at the first read.
    const int fd = OpenRegularFile(m_Path, false, &error);
    if (fd >= 0)
        close(fd);
    else
        m_OpenError = error.Describe();
    std::int64_t length = GetFileLengthAtPath(m_Path);
    if (length > INT_MAX)
    {
        ErrorString("The file '" + PrintablePath(m_Path) + "' is too large; only its first 2 GB are read");
        length = INT_MAX;
    }
    m_FileLength = static_cast<int>(length);
}

FileCacherRead::~FileCacherRead()
{
    GetOpenFilePool().Release(m_File);
}

// Needs m_Blocks sorted by index. The pointer is good only until a block is inserted or erased.
FileCacherRead::CachedBlock* FileCacherRead::FindBlock(int block)
{
    auto it = std::lower_bound(m_Blocks.begin(), m_Blocks.end(), block,
                               [](const CachedBlock& b, int index) { return b.index < index; });
    if (it != m_Blocks.end() && it->index == block)
        return &*it;
    return nullptr;
}

bool FileCacherRead::IsBlockCached(int block) const
{
    return std::any_of(m_Blocks.begin(), m_Blocks.end(),
                       [block](const CachedBlock& b) { return b.index == block; });
}

// Frees nothing when all blocks are locked; the list then grows past its limit until
// UnlockCacheBlock trims it.
void FileCacherRead::FreeLeastRecentlyUsedBlock()
{
    // Blocks are ordered by index, so the first of equal stamps is the lowest index.
    auto victim = m_Blocks.end();
    for (auto it = m_Blocks.begin(); it != m_Blocks.end(); ++it)
    {
        if (it->lockCount == 0 && (victim == m_Blocks.end() || it->stamp < victim->stamp))
            victim = it;
    }
    if (victim != m_Blocks.end())
    {
        // Its buffer serves the next block read.
        m_SpareBuffer = std::move(victim->data);
        m_Blocks.erase(victim);
    }
}

void FileCacherRead::ReadFromFile(void* buffer, std::int64_t position, int size)
{
    int n = GetOpenFilePool().Read(m_File, m_Path, position, buffer, size);
    if (n < size)
        std::memset(static_cast<std::uint8_t*>(buffer) + n, 0, static_cast<size_t>(size - n));
}

// With 16384-byte blocks and a 40000-byte file, block 2 begins at 32768 and has 7232 bytes of
// data; the other 9152 are zero. Block 3 lies past the end and is all zeros, with dataEnd equal to
// start.
void FileCacherRead::LockCacheBlock(int block, std::uint8_t** start, std::uint8_t** dataEnd,
                                    std::uint8_t** capacityEnd, bool forReading)
{
    std::int64_t blockBegin = static_cast<std::int64_t>(block) * m_BlockSize;
    std::int64_t available = std::clamp<std::int64_t>(m_FileLength - blockBegin, 0, m_BlockSize);
    // A negative block has a negative begin, which the clamp above would turn into a full block of
    // data.
    if (block < 0)
        available = 0;

    CachedBlock* cached = FindBlock(block);
    if (cached == nullptr)
    {
        if (static_cast<int>(m_Blocks.size()) >= m_MaxCachedBlocks)
            FreeLeastRecentlyUsedBlock();
        // Not zeroed first: the read fills the block's data and the rest is
        // cleared.
        std::unique_ptr<std::uint8_t[]> buffer = std::move(m_SpareBuffer);
        if (buffer == nullptr)
            buffer.reset(new std::uint8_t[static_cast<size_t>(m_BlockSize)]);
        CachedBlock fresh{block, 0, 0, std::move(buffer)};
        if (available > 0)
            ReadFromFile(fresh.data.get(), blockBegin, static_cast<int>(available));
        std::memset(fresh.data.get() + available, 0, static_cast<size_t>(m_BlockSize - available));
        auto it = std::lower_bound(m_Blocks.begin(), m_Blocks.end(), block,
                                   [](const CachedBlock& b, int index) { return b.index < index; });
        // Inserting may move the CachedBlock entries, but their buffers stay where they are, so
        // pointers given out for other locked blocks remain valid.
        cached = &*m_Blocks.insert(it, std::move(fresh));
    }
    cached->stamp = ++m_UseCounter;
    cached->lockCount++;
    *start = cached->data.get();
    *capacityEnd = *start + m_BlockSize;
    *dataEnd = *start + available;
}

void FileCacherRead::UnlockCacheBlock(int block)
{
    CachedBlock* cached = FindBlock(block);
    if (cached == nullptr || cached->lockCount <= 0)
        return;
    cached->lockCount--;
    // With a limit of 2 and three locked blocks, the first one to be fully unlocked is dropped
    // here.
    if (cached->lockCount == 0 && static_cast<int>(m_Blocks.size()) > m_MaxCachedBlocks)
        FreeLeastRecentlyUsedBlock();
}

void FileCacherRead::SetFileLength(int length)
{
    ErrorString("Never to be called");
}

void FileCacherRead::DirectRead(void* buffer, int position, int size)
{
    if (size <= 0 || buffer == nullptr)
        return;
    // The read still goes on after this report; bytes the file cannot supply come back as zero.
    // The subtraction is 64-bit so that a negative position cannot overflow it.
    if (static_cast<std::int64_t>(m_FileLength) - position < size)
        ErrorString("m_FileSize - position < size");
    if (position < 0)
    {
        std::memset(buffer, 0, static_cast<size_t>(size));
        return;
    }
    ReadFromFile(buffer, position, size);
}
