#pragma once
// The cursor the transfer functions read and write through. It keeps one
// block of a CacheBase locked; fields that fit in that block are copied
// straight in and out of it, and only a field that crosses into another block
// takes the slower path.
//
// A read covers one object's byte range. Any access outside that range or
// beyond the storage reports that the file is corrupted and sets a sticky
// error flag; from then on slow-path reads yield zeros and the position stops
// moving, so the caller sees a final position different from the object's end.

#include "Runtime/Serialize/CacheBase.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

class CacheWrap
{
public:
    CacheWrap() = default;
    // Unlocks a block still held; callers should end with CompleteWriting.
    ~CacheWrap();
    CacheWrap(const CacheWrap&) = delete;
    CacheWrap& operator=(const CacheWrap&) = delete;

    // Reading [position, position + size) of the cache. A block still locked
    // by the read before (CompleteReadingKeepingBlock) that holds the new
    // position is used again without being locked again.
    void InitRead(CacheBase& cache, int position, int size);
    // Writing from position on; writes are not range checked.
    void InitWrite(CacheBase& cache, int position);
    // Ends a read or a write, unlocks the block and returns the final
    // absolute position. A write that ends beyond the storage's length (or at
    // 0) sets the storage's length.
    int CompleteWriting();
    // Ends a read as CompleteWriting does, but leaves its block locked for
    // the next InitRead; the destructor or any other Init or Complete call
    // unlocks it.
    int CompleteReadingKeepingBlock();

    template <class T> void Read(T& data)
    {
        if (m_ReadEnd - m_Cursor >= static_cast<std::ptrdiff_t>(sizeof(T)))
        {
            // Stored as a T, which cannot alias the cursor: a run of fields
            // keeps the cursor in a register.
            T value;
            std::memcpy(&value, m_Cursor, sizeof(T));
            m_Cursor += sizeof(T);
            data = value;
        }
        else
            ReadAcrossBlocks(&data, static_cast<int>(sizeof(T)));
    }

    template <class T> void Write(const T& data)
    {
        if (m_CapacityEnd - m_Cursor > static_cast<std::ptrdiff_t>(sizeof(T)))
        {
            std::memcpy(m_Cursor, &data, sizeof(T));
            m_Cursor += sizeof(T);
        }
        else
            WriteAcrossBlocks(&data, static_cast<int>(sizeof(T)));
    }

    void ReadBytes(void* buffer, int size);
    // The next size bytes where they lie, moving past them, when the locked
    // block holds them inside the range; else nullptr, and nothing moves.
    const std::uint8_t* TakeBytesInBlock(int size)
    {
        const std::uint8_t* bytes = PeekBytesInBlock(size);
        if (bytes != nullptr)
            m_Cursor += size;
        return bytes;
    }
    // The same without moving.
    const std::uint8_t* PeekBytesInBlock(int size) const
    {
        return size < 0 || m_ReadEnd - m_Cursor < size ? nullptr : m_Cursor;
    }
    void WriteBytes(const void* data, int size);
    void ReadAcrossBlocks(void* buffer, int size);
    void WriteAcrossBlocks(const void* data, int size);

    // Moves to the next multiple of 4 of the absolute position.
    void AlignRead()
    {
        // A block starts at a multiple of the block size, itself one of 4.
        if (m_Block >= 0)
            m_Cursor = m_BlockStart + ((m_Cursor - m_BlockStart + 3) & ~std::ptrdiff_t(3));
        else
            AlignDetachedRead();
    }
    // Writes zero bytes up to the next multiple of 4.
    void AlignWrite();

    int GetPosition() const;
    bool HasError() const { return m_Error; }
    bool IsReading() const { return m_Reading; }
    int GetRangeStart() const { return static_cast<int>(m_RangeStart); }
    int GetRangeEnd() const { return static_cast<int>(m_RangeEnd); }
    // Bytes a read may still take: up to the range end and the storage end.
    std::int64_t GetBytesRemaining() const;
    // The part of those in the locked block (0 when none is locked): no
    // more than GetBytesRemaining, found without asking the storage.
    std::ptrdiff_t GetBytesRemainingInBlock() const { return m_ReadEnd - m_Cursor; }
    CacheBase* GetCache() const { return m_Cache; }

    // Reports the corruption message with the given suffix and sets the
    // error flag (for readers that find bad counts in the data).
    void ReportCorruption(const char* suffix);

private:
    // Checks an access of size bytes at position (see the table in the .cpp);
    // false when the error flag is set.
    bool CheckRange(std::int64_t position, std::int64_t size);
    void AlignDetachedRead();
    void LockCurrentBlock();
    // The read end of the locked block: its data, up to the range end.
    void ClipReadEnd();
    void SeekToBlock(std::int64_t position);
    void UnlockBlock();
    // Leaves no block locked and remembers the position.
    void Detach(std::int64_t position);

    std::uint8_t* m_Cursor = nullptr;
    std::uint8_t* m_BlockStart = nullptr;
    std::uint8_t* m_ReadEnd = nullptr;
    // Where the storage's bytes in the locked block end.
    std::uint8_t* m_DataEnd = nullptr;
    std::uint8_t* m_CapacityEnd = nullptr;
    int m_Block = -1;
    int m_BlockSize = 0;
    CacheBase* m_Cache = nullptr;
    bool m_Reading = false;
    std::int64_t m_RangeStart = 0;
    std::int64_t m_RangeEnd = 0;
    bool m_Error = false;
    // The position while no block is locked.
    std::int64_t m_DetachedPosition = 0;
};
