/*
 * Moves a cursor through fixed-size blocks of a CacheBase, holding at most one of them locked.
 * InitRead or InitWrite sets the range and locks the first block. Small copies then only compare
 * pointers, and whatever does not fit goes to ReadAcrossBlocks or WriteAcrossBlocks, which check
 * the range and step on with SeekToBlock. While no block is locked the block pointers are null,
 * which sends copies down that slower path, and m_DetachedPosition holds the position. A failed
 * check sets m_Error, which lasts until the next InitRead or InitWrite.
 */
#include "Runtime/Serialize/CacheWrap.h"

#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

#include <algorithm>

// Checks made by CheckRange, each reported on its own:
//   position < 0                     reads and writes  "[Position smaller than 0]"
//   size < 0                         reads and writes  "[Size smaller than 0]"
//   position + size > storage length reads             "[Position out of bounds!]"
//   position + size > range end      reads             "[Position out of bounds!]"
//   position < range start           reads             "[Position out of bounds!]"
//
// Every block locked for a read has its read end clipped to the range end, so
// even fast-path reads never see bytes past the object.

CacheWrap::~CacheWrap()
{
    // Only gives the block back. The storage's length is set in CompleteWriting, so a write that
    // ends here leaves it alone.
    UnlockBlock();
}

void CacheWrap::InitRead(CacheBase& cache, int position, int size)
{
    // The position's offset in the locked block (compared, not divided: this
    // runs once per object read).
    const std::int64_t inBlock = position - static_cast<std::int64_t>(m_Block) * m_BlockSize;
    // With 1024-byte blocks and block 2 locked, position 2100 gives offset 52 and stays; position
    // 3072 gives 1024 and takes the full path below.
    const bool sameBlock =
        m_Block >= 0 && m_Reading && m_Cache == &cache && inBlock >= 0 && inBlock < m_BlockSize;
    if (sameBlock)
    {
        // Cleared before the check below, since CheckRange refuses everything while the flag is
        // set.
        m_Error = false;
        m_RangeStart = position;
        m_RangeEnd = static_cast<std::int64_t>(position) + size;
        // Inside the block's data the position lies within the storage: the
        // range needs no look at the storage's length.
        if ((size >= 0 && inBlock <= m_DataEnd - m_BlockStart) || CheckRange(position, 0))
        {
            // m_ReadEnd still reflects the range of the object before, so it has to be worked out
            // again.
            ClipReadEnd();
            m_Cursor = m_BlockStart + inBlock;
        }
        else
            Detach(position);
        return;
    }
    // Must come before m_Cache changes: the block belongs to the old cache.
    UnlockBlock();
    m_Cache = &cache;
    m_Reading = true;
    m_Error = false;
    m_BlockSize = cache.GetCacheBlockSize();
    m_RangeStart = position;
    m_RangeEnd = static_cast<std::int64_t>(position) + size;
    // Sets the position first, so GetPosition returns the requested start even when a check below
    // fails.
    Detach(position);
    // AlignRead rounds the offset within the block, which matches the absolute position only if
    // blocks start at multiples of 4.
    if (m_BlockSize <= 0 || m_BlockSize % 4 != 0)
    {
        ReportCorruption("[Invalid block size]");
        return;
    }
    // Checks the start alone. A range that runs past the storage is reported once a read gets
    // there, while a negative size puts the range end before the start and is reported now.
    SeekToBlock(position);
}

void CacheWrap::InitWrite(CacheBase& cache, int position)
{
    UnlockBlock();
    m_Cache = &cache;
    m_Reading = false;
    m_Error = false;
    m_BlockSize = cache.GetCacheBlockSize();
    // Writes have no range: CheckRange skips these bounds when m_Reading is false, and
    // GetBytesRemaining gives 0.
    m_RangeStart = 0;
    m_RangeEnd = 0;
    Detach(position);
    if (m_BlockSize <= 0 || m_BlockSize % 4 != 0)
    {
        ReportCorruption("[Invalid block size]");
        return;
    }
    SeekToBlock(position);
}

int CacheWrap::CompleteWriting()
{
    // Taken before the unlock, as it is computed from the block pointers. The check after it
    // catches a cursor that AlignRead moved past the range end.
    std::int64_t position = GetPosition();
    CheckRange(position, 0);
    // A write that ends inside the storage keeps the length, so the bytes behind it survive.
    if (m_Cache != nullptr && !m_Reading && (position > m_Cache->GetFileLength() || position == 0))
        m_Cache->SetFileLength(static_cast<int>(position));
    UnlockBlock();
    Detach(position);
    return static_cast<int>(position);
}

int CacheWrap::CompleteReadingKeepingBlock()
{
    if (!m_Reading)
        return CompleteWriting();
    const std::int64_t position = GetPosition();
    // Up to the block's read end the position is inside the range and the
    // storage.
    if (m_Block < 0 || m_Cursor > m_ReadEnd)
        CheckRange(position, 0);
    return static_cast<int>(position);
}

int CacheWrap::GetPosition() const
{
    // With 1024-byte blocks, 20 bytes into block 3 is position 3092.
    if (m_Block < 0)
        return static_cast<int>(m_DetachedPosition);
    return static_cast<int>(m_Cursor - m_BlockStart) + m_Block * m_BlockSize;
}

std::int64_t CacheWrap::GetBytesRemaining() const
{
    if (m_Error || m_Cache == nullptr)
        return 0;
    // For a range end of 5000, a storage of 4800 bytes and position 4500, the result is 300.
    std::int64_t end = m_RangeEnd;
    if (m_Reading)
        end = std::min<std::int64_t>(end, m_Cache->GetFileLength());
    return std::max<std::int64_t>(end - GetPosition(), 0);
}

void CacheWrap::ReportCorruption(const char* suffix)
{
    std::string path = m_Cache != nullptr ? m_Cache->GetPathName() : std::string();
    ErrorString("The file '" + PrintablePath(path) + "' is corrupted! Remove it and launch quelt again!\n" +
                suffix);
    m_Error = true;
}

bool CacheWrap::CheckRange(std::int64_t position, std::int64_t size)
{
    if (m_Error)
        return false;
    // Used before any Init call: the flag is set without a message, as there is no path to name.
    if (m_Cache == nullptr)
    {
        m_Error = true;
        return false;
    }
    // Later checks still run after a failure. Reading 100 bytes at position 10 with a storage of
    // 50 bytes and a range end of 40 logs two messages.
    bool failed = false;
    auto fail = [&](const char* suffix)
    {
        ReportCorruption(suffix);
        failed = true;
    };
    if (position < 0)
        fail("[Position smaller than 0]");
    if (size < 0)
        fail("[Size smaller than 0]");
    if (m_Reading)
    {
        if (position + size > m_Cache->GetFileLength())
            fail("[Position out of bounds!]");
        if (position + size > m_RangeEnd)
            fail("[Position out of bounds!]");
        if (position < m_RangeStart)
            fail("[Position out of bounds!]");
    }
    return !failed;
}

// Can be called repeatedly, since m_Block becomes -1. The block pointers keep their old values, so
// a caller that goes on must Detach or lock another block.
void CacheWrap::UnlockBlock()
{
    if (m_Block >= 0 && m_Cache != nullptr)
        m_Cache->UnlockCacheBlock(m_Block);
    m_Block = -1;
}

void CacheWrap::Detach(std::int64_t position)
{
    UnlockBlock();
    m_DetachedPosition = position;
    // Null pointers make every distance 0, so no copy of one byte or more takes the fast path.
    m_Cursor = m_BlockStart = m_ReadEnd = m_DataEnd = m_CapacityEnd = nullptr;
}

void CacheWrap::LockCurrentBlock()
{
    m_Cache->LockCacheBlock(m_Block, &m_BlockStart, &m_DataEnd, &m_CapacityEnd, m_Reading);
    m_ReadEnd = m_DataEnd;
    if (m_Reading)
        ClipReadEnd();
}

void CacheWrap::ClipReadEnd()
{
    std::int64_t inBlock = m_RangeEnd - static_cast<std::int64_t>(m_Block) * m_BlockSize;
    // In block 2 of 1024 bytes a range end of 2100 leaves 52 readable bytes, and one of 5000
    // leaves all the block's data. A range that ends before the block leaves none.
    inBlock = std::clamp<std::int64_t>(inBlock, 0, m_DataEnd - m_BlockStart);
    m_ReadEnd = m_BlockStart + inBlock;
}

void CacheWrap::SeekToBlock(std::int64_t position)
{
    // On failure the cursor and the locked block stay as they were, which is why the position
    // stops moving.
    if (!CheckRange(position, 0))
        return;
    // A read position equal to the storage's length is allowed and may select a block without
    // data.
    int block = static_cast<int>(position / m_BlockSize);
    if (block != m_Block)
    {
        UnlockBlock();
        m_Block = block;
        LockCurrentBlock();
    }
    m_Cursor = m_BlockStart + (position - static_cast<std::int64_t>(block) * m_BlockSize);
}

void CacheWrap::ReadAcrossBlocks(void* buffer, int size)
{
    std::uint8_t* out = static_cast<std::uint8_t*>(buffer);
    std::int64_t position = GetPosition();
    if (!CheckRange(position, size))
    {
        if (size > 0)
            std::memset(out, 0, static_cast<size_t>(size));
        return;
    }
    // Needed even for the first bytes: the cursor may be detached or stand at the end of a used-up
    // block.
    SeekToBlock(position);
    while (size > 0)
    {
        std::int64_t available = std::max<std::ptrdiff_t>(m_ReadEnd - m_Cursor, 0);
        int take = static_cast<int>(std::min<std::int64_t>(available, size));
        // Also ends the loop when a seek failed, which would otherwise never finish.
        if (take == 0)
        {
            // The cache gave no bytes where the storage claims to have some.
            std::memset(out, 0, static_cast<size_t>(size));
            ReportCorruption("[Position out of bounds!]");
            return;
        }
        std::memcpy(out, m_Cursor, static_cast<size_t>(take));
        m_Cursor += take;
        out += take;
        size -= take;
        position += take;
        // A read that ends on a block boundary does not lock the next block.
        if (size > 0)
            SeekToBlock(position);
    }
}

void CacheWrap::ReadBytes(void* buffer, int size)
{
    if (size <= 0)
        return;
    std::uint8_t* out = static_cast<std::uint8_t*>(buffer);
    if (m_ReadEnd - m_Cursor >= size)
    {
        std::memcpy(out, m_Cursor, static_cast<size_t>(size));
        m_Cursor += size;
        return;
    }
    std::int64_t position = GetPosition();
    // The whole request is checked before a byte is copied, so a bad one yields only zeros.
    if (!CheckRange(position, size))
    {
        std::memset(out, 0, static_cast<size_t>(size));
        return;
    }
    // The head, up to the next block boundary.
    if (position % m_BlockSize != 0)
    {
        // With 1024-byte blocks, 3000 bytes at position 1000 split into a head of 24, two whole
        // blocks (2048) and a rest of 928.
        int head = static_cast<int>(std::min<std::int64_t>(m_BlockSize - position % m_BlockSize, size));
        ReadAcrossBlocks(out, head);
        out += head;
        size -= head;
        position += head;
    }
    // Whole blocks straight from the storage, bypassing the cache.
    std::int64_t wholeEnd = std::min<std::int64_t>(m_Cache->GetDataLength(), position + size);
    std::int64_t blocks = std::max<std::int64_t>(wholeEnd - position, 0) / m_BlockSize;
    // After a failed head the bulk read is skipped, and the loop below fills the rest with zeros.
    if (blocks > 0 && !m_Error)
    {
        int bulk = static_cast<int>(blocks * m_BlockSize);
        m_Cache->DirectRead(out, static_cast<int>(position), bulk);
        out += bulk;
        size -= bulk;
        position += bulk;
        // The locked block no longer matches the position; the next slow read locks the right one.
        Detach(position);
    }
    // The rest, at most one block at a time.
    while (size > 0)
    {
        int piece = std::min(size, m_BlockSize);
        ReadAcrossBlocks(out, piece);
        out += piece;
        size -= piece;
    }
}

void CacheWrap::WriteAcrossBlocks(const void* data, int size)
{
    const std::uint8_t* in = static_cast<const std::uint8_t*>(data);
    std::int64_t position = GetPosition();
    if (!CheckRange(position, size))
        return;
    SeekToBlock(position);
    while (size > 0 && !m_Error)
    {
        // Bounded by the block's capacity and not by its data, so a write can go past the
        // storage's present end.
        int take = static_cast<int>(std::min<std::int64_t>(m_CapacityEnd - m_Cursor, size));
        std::memcpy(m_Cursor, in, static_cast<size_t>(take));
        m_Cursor += take;
        in += take;
        size -= take;
        position += take;
        if (size > 0)
            SeekToBlock(position);
    }
}

void CacheWrap::WriteBytes(const void* data, int size)
{
    if (size <= 0)
        return;
    // A write that exactly fills the block goes the slower way, with the same bytes written.
    if (m_CapacityEnd - m_Cursor > size)
    {
        std::memcpy(m_Cursor, data, static_cast<size_t>(size));
        m_Cursor += size;
        return;
    }
    WriteAcrossBlocks(data, size);
}

void CacheWrap::AlignDetachedRead()
{
    // 13 becomes 16 and 16 stays. The range is checked by the next slow read or on completion.
    m_DetachedPosition = (m_DetachedPosition + 3) & ~std::int64_t(3);
}

void CacheWrap::AlignWrite()
{
    static const std::uint8_t zeros[4] = {0, 0, 0, 0};
    // Position 13 needs 3 bytes; at 16 the outer remainder turns 4 into 0.
    int pad = (4 - GetPosition() % 4) % 4;
    if (pad > 0)
        WriteBytes(zeros, pad);
}
