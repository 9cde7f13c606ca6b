/*
 * Tests the block caches and the cursor, CacheWrap, that reads and writes through them. A cursor
 * is given a range by InitRead or a start by InitWrite, locks the blocks it needs one after
 * another, and returns its end position when completed. The file tests compare what is read with a
 * byte pattern computed from the position, while a forwarding cache records which blocks were
 * locked and what was read directly. Other tests check the limits on cached blocks and open files,
 * the zeros and messages given for bad ranges, and that no lock or block is left behind.
 */
#include "Runtime/Serialize/BlockMemoryCacher.h"
#include "Runtime/Serialize/CacheWrap.h"
#include "Runtime/Serialize/FileCacherRead.h"
#include "Runtime/Serialize/FileUtilities.h"
#include "Runtime/Serialize/MemoryCacherReadBlocks.h"
#include "Runtime/Utilities/BaseAllocator.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace
{
// Byte i of the test files is Pattern(i), so every read can be checked.
std::uint8_t Pattern(std::int64_t i)
{
    // i * 7 alone repeats every 256 bytes, so blocks of that size would look alike. The slower
    // second term separates them: byte 0 is 0, while byte 256 is (1792 + 1) & 0xFF = 1.
    return static_cast<std::uint8_t>((i * 7 + i / 251) & 0xFF);
}

// Returns the path of a new file of length pattern bytes. The write is checked with EXPECT because
// ASSERT can't be used in a function that returns a value.
std::string MakePatternFile(const TemporaryFolder& folder, const std::string& name, int length)
{
    std::vector<std::uint8_t> bytes(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i)
        bytes[i] = Pattern(i);
    std::string path = folder / name;
    EXPECT_TRUE(WriteBytesToFile(bytes.data(), length, path));
    return path;
}

// position is the place in the storage that bytes[0] was read from. The check stops at the first
// difference, so a wrong block gives one failure instead of one for each byte.
void ExpectPattern(const std::uint8_t* bytes, int position, int size)
{
    for (int i = 0; i < size; ++i)
    {
        if (bytes[i] != Pattern(position + i))
        {
            ADD_FAILURE() << "byte " << (position + i) << " is " << int(bytes[i]) << ", expected "
                          << int(Pattern(position + i));
            return;
        }
    }
}

// Forwards to another cache and records what the cursor asks of it.
class RecordingCache : public CacheBase
{
public:
    // Holds a reference, so the inner cache must outlive this one.
    explicit RecordingCache(CacheBase& inner) : m_Inner(inner) {}
    void LockCacheBlock(int block, std::uint8_t** start, std::uint8_t** dataEnd, std::uint8_t** capacityEnd,
                        bool forReading) override
    {
        // Repeated locks of one block are recorded each time, in order, which lets a test tell one
        // long lock from several short ones. Unlocks are forwarded without a record.
        locks.push_back(block);
        m_Inner.LockCacheBlock(block, start, dataEnd, capacityEnd, forReading);
    }
    void UnlockCacheBlock(int block) override { m_Inner.UnlockCacheBlock(block); }
    void SetFileLength(int length) override { m_Inner.SetFileLength(length); }
    int GetFileLength() const override { return m_Inner.GetFileLength(); }
    void DirectRead(void* buffer, int position, int size) override
    {
        // Kept as position and size, apart from the locks, to show which part of a read went past
        // the cached blocks.
        directReads.push_back({position, size});
        m_Inner.DirectRead(buffer, position, size);
    }
    void DirectWrite(const void* data, int position, int size) override
    {
        m_Inner.DirectWrite(data, position, size);
    }
    int GetCacheBlockSize() const override { return m_Inner.GetCacheBlockSize(); }
    std::string GetPathName() const override { return m_Inner.GetPathName(); }

    std::vector<int> locks;
    std::vector<std::pair<int, int>> directReads;

private:
    CacheBase& m_Inner;
};

// Counts the entries of the Linux directory of open descriptors. The result includes "." and ".."
// and the descriptor opened to list it, so only the difference between two calls means something.
int CountOpenDescriptors()
{
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd"))
    {
        while (readdir(dir) != nullptr)
            ++count;
        closedir(dir);
    }
    return count;
}

TEST(FileCacherRead, FieldAcrossABlockBoundaryReadsFromBothBlocks)
{
    TemporaryFolder folder;
    std::string path = MakePatternFile(folder, "f", 40000);
    FileCacherRead file(path, 16384, 2);
    RecordingCache cache(file);
    CacheWrap wrap;
    // The range starts 2 bytes before the block boundary at 16384, so the 4-byte value has to be
    // put together from two blocks.
    wrap.InitRead(cache, 16382, 4);
    std::uint32_t value = 0;
    wrap.Read(value);
    ExpectPattern(reinterpret_cast<std::uint8_t*>(&value), 16382, 4);
    EXPECT_EQ(cache.locks, (std::vector<int>{0, 1})) << "2 bytes from block 0, 2 from block 1";
    // CompleteWriting also ends a read; it returns the absolute position reached, 16382 + 4.
    EXPECT_EQ(wrap.CompleteWriting(), 16386);
    EXPECT_FALSE(wrap.HasError());
}

TEST(FileCacherRead, LargeReadGoesHeadThenDirectThenTail)
{
    TemporaryFolder folder;
    std::string path = MakePatternFile(folder, "f", 50000);
    FileCacherRead file(path, 16384, 2);
    RecordingCache cache(file);
    CacheWrap wrap;
    // The range covers the end of block 0, all of blocks 1 and 2, and the start of block 3: 6384 +
    // 32768 + 848 = 40000 bytes.
    wrap.InitRead(cache, 10000, 40000);
    std::vector<std::uint8_t> buffer(40000);
    wrap.ReadBytes(buffer.data(), 40000);
    ExpectPattern(buffer.data(), 10000, 40000);
    // 6384 bytes through block 0, 32768 (blocks 1 and 2) in one direct read,
    // then 848 through block 3.
    EXPECT_EQ(cache.directReads, (std::vector<std::pair<int, int>>{{16384, 32768}}));
    // Blocks 1 and 2 are missing here, as whole blocks go straight to the caller's buffer without
    // being locked.
    EXPECT_EQ(cache.locks, (std::vector<int>{0, 3}));
    EXPECT_EQ(wrap.CompleteWriting(), 50000);
    EXPECT_FALSE(wrap.HasError());
}

TEST(FileCacherRead, ReadsAgreeWithTheFileForEveryBlockSizeAndOffset)
{
    TemporaryFolder folder;
    const int length = 1000;
    std::string path = MakePatternFile(folder, "f", length);
    // The sizes run from blocks as small as one int, where 200 bytes span 50 blocks or more, to a
    // block larger than the whole file.
    for (int blockSize : {4, 16, 64, 1024})
    {
        // One cache serves all the ranges of a block size, so later reads also meet blocks left by
        // earlier ones.
        FileCacherRead file(path, blockSize, 2);
        for (int start : {0, 1, 3, 15, 63, 500})
        {
            for (int size : {1, 2, 4, 8, 33, 200})
            {
                if (start + size > length)
                    continue;
                CacheWrap wrap;
                wrap.InitRead(file, start, size);
                std::vector<std::uint8_t> buffer(size);
                // Size 4 goes through the typed read and the others through the byte copy, so both
                // ways are compared with the same pattern.
                if (size == 4)
                    wrap.Read(*reinterpret_cast<std::uint32_t*>(buffer.data()));
                else
                    wrap.ReadBytes(buffer.data(), size);
                SCOPED_TRACE(testing::Message()
                             << "block " << blockSize << " start " << start << " size " << size);
                ExpectPattern(buffer.data(), start, size);
                EXPECT_EQ(wrap.CompleteWriting(), start + size);
            }
        }
    }
}

TEST(FileCacherRead, LeastRecentlyUsedUnlockedBlockIsFreed)
{
    TemporaryFolder folder;
    std::string path = MakePatternFile(folder, "f", 64);
    // The file has four 16-byte blocks, and the cache may keep two of them.
    FileCacherRead cache(path, 16, 2);
    std::uint8_t *start, *dataEnd, *capacityEnd;
    // Locks and at once unlocks a block, which makes it the most recently used while leaving the
    // cache free to drop it.
    auto touch = [&](int block)
    {
        cache.LockCacheBlock(block, &start, &dataEnd, &capacityEnd, true);
        cache.UnlockCacheBlock(block);
    };
    touch(0);
    touch(1);
    touch(0); // block 1 is now the least recently used
    // A third block exceeds the maximum of two, and block 1 has gone unused the longest.
    touch(2);
    EXPECT_TRUE(cache.IsBlockCached(0));
    EXPECT_FALSE(cache.IsBlockCached(1));
    EXPECT_TRUE(cache.IsBlockCached(2));

    // While both cached blocks are locked a third is added; the cache shrinks
    // back to its maximum once they are unlocked.
    cache.LockCacheBlock(0, &start, &dataEnd, &capacityEnd, true);
    cache.LockCacheBlock(2, &start, &dataEnd, &capacityEnd, true);
    // A locked block can't be dropped, since its pointers are in use, so the cache has to grow
    // past its maximum to serve this lock.
    cache.LockCacheBlock(3, &start, &dataEnd, &capacityEnd, true);
    ExpectPattern(start, 48, 16);
    EXPECT_EQ(cache.GetCachedBlockCount(), 3);
    // Blocks 0 and 2 are still locked, which leaves 3 as the one block that can be freed, although
    // it was locked last.
    cache.UnlockCacheBlock(3);
    EXPECT_EQ(cache.GetCachedBlockCount(), 2);
    EXPECT_FALSE(cache.IsBlockCached(3)) << "3 was the least recently used of the unlocked blocks";
    cache.UnlockCacheBlock(2);
    cache.UnlockCacheBlock(0);
    EXPECT_EQ(cache.GetCachedBlockCount(), 2);
}

TEST(FileCacherRead, AtMostFiveFilesAreOpen)
{
    TemporaryFolder folder;
    std::vector<std::unique_ptr<FileCacherRead>> caches;
    // Descriptors the process already holds are subtracted below.
    int before = CountOpenDescriptors();
    for (int i = 0; i < 6; ++i)
    {
        caches.push_back(
            std::make_unique<FileCacherRead>(MakePatternFile(folder, std::to_string(i), 32), 16, 1));
        std::uint8_t buffer[4];
        // The read makes the cache open its file. After six of them the limit of five, which is
        // shared by all the caches, has closed one.
        ReadFileCache(*caches.back(), buffer, 0, 4);
    }
    EXPECT_EQ(CountOpenDescriptors() - before, 5);
    EXPECT_FALSE(caches[0]->IsFileOpen()) << "the least recently used file was closed";
    for (int i = 1; i < 6; ++i)
        EXPECT_TRUE(caches[i]->IsFileOpen()) << i;

    // Reading a block of the closed file opens it again, closing the next oldest.
    std::uint8_t buffer[4];
    // Each cache keeps a single 16-byte block, and caches[0] holds block 0. Position 16 lies in
    // block 1, so the file itself is needed again.
    ReadFileCache(*caches[0], buffer, 16, 4);
    ExpectPattern(buffer, 16, 4);
    EXPECT_TRUE(caches[0]->IsFileOpen());
    // With caches[0] open again, caches[1] is the one whose last use lies furthest back.
    EXPECT_FALSE(caches[1]->IsFileOpen());

    caches.clear();
    EXPECT_EQ(CountOpenDescriptors(), before) << "destroying the caches closes their files";
}

TEST(FileCacherRead, BytesMissingFromTheFileReadAsZero)
{
    TemporaryFolder folder;
    std::string path = MakePatternFile(folder, "f", 100);
    // The length of 100 is taken here and stays in force for the reads below, even though the file
    // becomes shorter.
    FileCacherRead cache(path, 64, 2);
    // The file shrinks after its length was measured.
    ASSERT_EQ(truncate(path.c_str(), 10), 0);
    // Filled with a non-zero byte, so the zeros found later must have been written by the read.
    std::vector<std::uint8_t> buffer(100, 0xCD);
    ReadFileCache(cache, buffer.data(), 0, 100);
    ExpectPattern(buffer.data(), 0, 10);
    for (int i = 10; i < 100; ++i)
        ASSERT_EQ(buffer[i], 0) << i;

    ConsoleCapture capture;
    std::fill(buffer.begin(), buffer.end(), 0xCD);
    // 100 - 90 = 10 bytes remain for a request of 20. The call reports this and gives zeros for
    // the whole buffer rather than a partial read.
    cache.DirectRead(buffer.data(), 90, 20);
    EXPECT_TRUE(capture.Contains("m_FileSize - position < size"));
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(buffer[i], 0) << i;

    // Bytes 95 to 99 lie inside the measured length and 100 to 104 past it.
    ReadFileCache(cache, buffer.data(), 95, 10);
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(buffer[i], 0) << "bytes beyond the storage are zero-filled";
}

// A block's memory is reused for the next block read; past the data of the
// file's last block it holds zeros, not the bytes of the block before.
TEST(FileCacherRead, TheLastBlockIsZeroPastItsDataWhateverItsMemoryHeld)
{
    TemporaryFolder folder;
    std::string path = MakePatternFile(folder, "f", 100);
    // With one cached block, reading block 1 has to replace block 0.
    FileCacherRead cache(path, 64, 1);
    std::uint8_t* start = nullptr;
    std::uint8_t* dataEnd = nullptr;
    std::uint8_t* capacityEnd = nullptr;
    // Fills the block's memory with pattern bytes, which would show up in the check below if they
    // were left there.
    cache.LockCacheBlock(0, &start, &dataEnd, &capacityEnd, true);
    ExpectPattern(start, 0, 64);
    cache.UnlockCacheBlock(0);
    cache.LockCacheBlock(1, &start, &dataEnd, &capacityEnd, true);
    // The last block has 100 - 64 = 36 bytes of data, yet its capacity is the full 64, which
    // leaves 28 bytes that must be zero.
    ASSERT_EQ(dataEnd - start, 36);
    ASSERT_EQ(capacityEnd - start, 64);
    ExpectPattern(start, 64, 36);
    for (std::uint8_t* p = dataEnd; p < capacityEnd; ++p)
        ASSERT_EQ(*p, 0) << p - start;
    cache.UnlockCacheBlock(1);
    EXPECT_EQ(cache.GetCachedBlockCount(), 1);
}

TEST(FileCacherRead, MissingFileIsEmptyAndNeverWritable)
{
    TemporaryFolder folder;
    ConsoleCapture capture;
    FileCacherRead cache(folder / "missing", 16, 2);
    EXPECT_EQ(cache.GetFileLength(), 0);
    EXPECT_EQ(cache.GetPathName(), folder / "missing");
    // The cache is for reading; the call is reported on the console and the length stays 0.
    cache.SetFileLength(5);
    EXPECT_TRUE(capture.Contains("Never to be called"));
    EXPECT_EQ(cache.GetFileLength(), 0);
}

// One failing read: a range, the place in it where a 4-byte read runs past its end, and the report
// expected for it.
struct CorruptionCase
{
    const char* name;
    int rangeStart;
    int rangeSize;
    int readAt; // absolute position of a 4-byte read
    // How many times "is corrupted!" must appear: 1 where just the range ends, and 2 in the case
    // where range and file end together at 150 + 50 = 200.
    int messages;
    const char* suffix;
};

// GoogleTest finds this function by its argument type and prints the case's name instead of the
// raw bytes of the struct.
void PrintTo(const CorruptionCase& c, std::ostream* os)
{
    *os << c.name;
}

class CacheWrapCorruption : public ::testing::TestWithParam<CorruptionCase>
{
};

TEST_P(CacheWrapCorruption, ReportsOnceAndZeroFills)
{
    const CorruptionCase& c = GetParam();
    TemporaryFolder folder;
    std::string path = MakePatternFile(folder, "f", 200);
    FileCacherRead cache(path, 64, 2);
    ConsoleCapture capture;
    CacheWrap wrap;
    wrap.InitRead(cache, c.rangeStart, c.rangeSize);
    // Covers the bytes from the range's start up to readAt, for example 128 - 10 = 118. The max
    // keeps a negative difference from turning into a huge size_t.
    std::vector<std::uint8_t> skip(static_cast<size_t>(std::max(c.readAt - c.rangeStart, 0)));
    wrap.ReadBytes(skip.data(), static_cast<int>(skip.size()));
    // Everything before readAt must be read without a complaint, so the messages counted below
    // belong to the next read.
    ASSERT_FALSE(wrap.HasError());
    ASSERT_EQ(capture.Text(), "");

    // In each case 2 bytes of the range are left, for example 98 and 99 of a range ending at 100.
    // The value must still be all zero, not half filled.
    std::uint32_t value = 0xFFFFFFFF;
    wrap.Read(value);
    EXPECT_EQ(value, 0u) << "the bytes not read are zero";
    EXPECT_TRUE(wrap.HasError());
    EXPECT_EQ(wrap.GetPosition(), c.readAt) << "the position does not move";
    std::string expected =
        "The file '" + path + "' is corrupted! Remove it and launch quelt again!\n" + std::string(c.suffix);
    EXPECT_TRUE(capture.Contains(expected)) << capture.Text();
    // Counts the reports by searching again from one character past each hit.
    size_t count = 0;
    for (size_t at = capture.Text().find("is corrupted!"); at != std::string::npos;
         at = capture.Text().find("is corrupted!", at + 1))
        ++count;
    EXPECT_EQ(count, static_cast<size_t>(c.messages));

    // Later slow-path reads give zeros without another message.
    capture.Clear();
    // Larger than the whole file and filled with 0xAB, so each zero found was written by the
    // failed read.
    std::uint8_t more[300];
    std::fill(std::begin(more), std::end(more), 0xAB);
    wrap.ReadBytes(more, sizeof(more));
    for (std::uint8_t b : more)
        ASSERT_EQ(b, 0);
    EXPECT_EQ(capture.Text(), "");
    // The end position is still where the first failure happened; the later read did not advance
    // it.
    EXPECT_EQ(wrap.CompleteWriting(), c.readAt);
}

// The last argument turns each case's name into the test's name, so the names must be unique and
// contain no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, CacheWrapCorruption,
    ::testing::Values(CorruptionCase{"PastTheRangeEnd", 0, 100, 98, 1, "[Position out of bounds!]"},
                      CorruptionCase{"PastTheRangeEndInALaterBlock", 10, 120, 128, 1,
                                     "[Position out of bounds!]"},
                      CorruptionCase{"PastTheFileAndRangeEnd", 150, 50, 198, 2, "[Position out of bounds!]"}),
    [](const ::testing::TestParamInfo<CorruptionCase>& info) { return info.param.name; });

// The 32-bit integers 0 .. count - 1, one after another.
void WriteCountingInts(BlockMemoryCacher& memory, int count)
{
    // Integer i lies at byte 4 * i, which lets a reader work out the value expected at any
    // position. With 200 integers the data is 800 bytes long and spans four 256-byte blocks.
    CacheWrap writer;
    writer.InitWrite(memory, 0);
    for (int i = 0; i < count; ++i)
        writer.Write(static_cast<std::int32_t>(i));
    writer.CompleteWriting();
}

TEST(CacheWrap, FastReadsNeverSeeBytesPastTheRange)
{
    // The range ends inside the second block: a field that lies after the end
    // must not be read from the block even though the block holds it.
    BlockMemoryCacher memory;
    WriteCountingInts(memory, 200);

    ConsoleCapture capture;
    CacheWrap wrap;
    // The range ends at byte 260, 4 bytes into block 1. Integer 65 follows directly in the same
    // block, so reading it by mistake would give 65 instead of 0.
    wrap.InitRead(memory, 0, 260); // 65 ints
    std::int32_t value = -1;
    for (int i = 0; i < 65; ++i)
    {
        wrap.Read(value);
        ASSERT_EQ(value, i);
    }
    wrap.Read(value);
    EXPECT_EQ(value, 0);
    EXPECT_TRUE(wrap.HasError());
    EXPECT_TRUE(capture.Contains("[Position out of bounds!]"));
    EXPECT_EQ(wrap.CompleteWriting(), 260);
}

// Reads that keep their block: ranges after one another in a block lock it
// once, each read still ends at its own range, and the block is unlocked when
// the cursor goes.
TEST(CacheWrap, ReadsKeepingTheirBlockLockItOnce)
{
    BlockMemoryCacher memory;
    WriteCountingInts(memory, 200);

    RecordingCache cache(memory);
    {
        // The inner scope ends the cursor's life before the final lock count is checked, as its
        // destructor is what releases the block it kept.
        CacheWrap wrap;
        std::int32_t value = -1;
        for (int i = 0; i < 3; ++i)
        {
            // The ranges start at bytes 0, 8 and 16, which hold the integers 0, 2 and 4. All of
            // them lie in block 0.
            wrap.InitRead(cache, 8 * i, 4);
            wrap.Read(value);
            EXPECT_EQ(value, 2 * i);
            EXPECT_EQ(wrap.CompleteReadingKeepingBlock(), 8 * i + 4);
        }
        {
            ConsoleCapture capture;
            wrap.InitRead(cache, 40, 4);
            // The first read takes integer 10 and uses up the range. The second must give 0
            // although the kept block holds 11 right behind it.
            wrap.Read(value);
            wrap.Read(value);
            EXPECT_EQ(value, 0) << "past this read's range";
            EXPECT_TRUE(capture.Contains("[Position out of bounds!]"));
            EXPECT_EQ(wrap.CompleteReadingKeepingBlock(), 44);
        }
        // A new range clears the error of the one before. It lies in the next block, so the kept
        // block has to be exchanged for block 1.
        wrap.InitRead(cache, BlockMemoryCacher::kBlockSize, 4);
        wrap.Read(value);
        EXPECT_FALSE(wrap.HasError());
        EXPECT_EQ(value, BlockMemoryCacher::kBlockSize / 4);
        wrap.CompleteReadingKeepingBlock();
        // Five ranges led to two locks, one for each block touched.
        EXPECT_EQ(cache.locks, (std::vector<int>{0, 1}));
        // The one lock left is block 1's: block 0 was released when the cursor moved on.
        EXPECT_EQ(memory.GetLockCount(), 1);
    }
    EXPECT_EQ(memory.GetLockCount(), 0);
}

TEST(CacheWrap, StartOutsideTheStorageIsReported)
{
    struct
    {
        int position;
        int size;
        const char* suffix;
    } cases[] = {
        {-4, 8, "[Position smaller than 0]"},
        {300, 4, "[Position out of bounds!]"},
    };
    for (auto& c : cases)
    {
        BlockMemoryCacher memory;
        // The storage is 100 bytes long, so -4 lies before it and 300 behind it. Both are reported
        // by InitRead itself, before anything is read.
        memory.SetFileLength(100);
        ConsoleCapture capture;
        CacheWrap wrap;
        wrap.InitRead(memory, c.position, c.size);
        EXPECT_TRUE(wrap.HasError());
        EXPECT_TRUE(capture.Contains(c.suffix)) << capture.Text();
        std::int32_t value = 7;
        wrap.Read(value);
        EXPECT_EQ(value, 0);
        // A cursor that failed to start must still accept this call and leave no block locked.
        wrap.CompleteWriting();
        EXPECT_EQ(memory.GetLockCount(), 0);
    }
}

TEST(CacheWrap, WritesAcrossBlocksAndAlignsFromTheStorageStart)
{
    BlockMemoryCacher memory;
    CacheWrap wrap;
    wrap.InitWrite(memory, 0);
    std::vector<std::uint8_t> expected;
    // Single bytes with padding at uneven distances bring the writer to block ends in different
    // states. The cast wraps, so i = 256 writes 0 again.
    for (int i = 0; i < 300; ++i)
    {
        std::uint8_t b = static_cast<std::uint8_t>(i);
        wrap.Write(b);
        expected.push_back(b);
        if (i % 7 == 0)
        {
            // Padding fills up to a multiple of 4 counted from the start of the storage. After i =
            // 0 it adds three zeros; the next seven bytes make 11, and one zero brings that to 12.
            wrap.AlignWrite();
            while (expected.size() % 4 != 0)
                expected.push_back(0);
        }
    }
    std::vector<std::uint8_t> big(1000);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<std::uint8_t>(i * 3);
    // 1000 bytes in one call must be split over several 256-byte blocks, starting wherever the
    // single bytes ended.
    wrap.WriteBytes(big.data(), static_cast<int>(big.size()));
    expected.insert(expected.end(), big.begin(), big.end());
    int end = wrap.CompleteWriting();
    EXPECT_EQ(end, static_cast<int>(expected.size()));
    EXPECT_EQ(memory.GetFileLength(), end);
    EXPECT_EQ(memory.CopyBytes(), expected);
    EXPECT_EQ(memory.GetLockCount(), 0);

    CacheWrap reader;
    reader.InitRead(memory, 0, end);
    std::vector<std::uint8_t> back(expected.size());
    reader.ReadBytes(back.data(), static_cast<int>(back.size()));
    EXPECT_EQ(back, expected);
    EXPECT_EQ(reader.CompleteWriting(), end);
    EXPECT_FALSE(reader.HasError());
}

TEST(CacheWrap, ReusedStreamKeepsItsLongerLength)
{
    BlockMemoryCacher memory;
    CacheWrap wrap;
    wrap.InitWrite(memory, 0);
    std::vector<std::uint8_t> bytes(600, 1);
    wrap.WriteBytes(bytes.data(), 600);
    EXPECT_EQ(wrap.CompleteWriting(), 600);
    wrap.InitWrite(memory, 0);
    wrap.WriteBytes(bytes.data(), 10);
    // The returned end is the size of this write. The stream's length still covers the 600 bytes
    // from before, so whoever reuses a stream has to go by the returned value.
    EXPECT_EQ(wrap.CompleteWriting(), 10);
    EXPECT_EQ(memory.GetFileLength(), 600) << "a shorter write does not shrink the stream";
    // Nothing is written between the start and the end of this write.
    wrap.InitWrite(memory, 0);
    EXPECT_EQ(wrap.CompleteWriting(), 0);
    EXPECT_EQ(memory.GetFileLength(), 0) << "an empty write does";
}

TEST(MemoryCacherReadBlocks, LastBlockEndsAtTheStorageLength)
{
    const int length = MemoryCacherReadBlocks::kBlockSize + 1000;
    std::vector<std::uint8_t> block0(MemoryCacherReadBlocks::kBlockSize),
        block1(MemoryCacherReadBlocks::kBlockSize);
    // The pattern runs on from the first block into the second, so a read across the boundary can
    // be checked as one stretch.
    for (int i = 0; i < MemoryCacherReadBlocks::kBlockSize; ++i)
    {
        block0[i] = Pattern(i);
        block1[i] = Pattern(i + MemoryCacherReadBlocks::kBlockSize);
    }
    std::uint8_t* blocks[] = {block0.data(), block1.data()};
    // The cache is given the block pointers and the total length, 1000 bytes into the second
    // block. The vectors own the memory and must outlive it.
    MemoryCacherReadBlocks cache(blocks, length);
    std::uint8_t *start, *dataEnd, *capacityEnd;
    cache.LockCacheBlock(1, &start, &dataEnd, &capacityEnd, true);
    EXPECT_EQ(dataEnd - start, 1000);
    // The capacity spans the whole block even where data fills just the first 1000 bytes; dataEnd
    // is the limit for readers.
    EXPECT_EQ(capacityEnd - start, MemoryCacherReadBlocks::kBlockSize);
    cache.LockCacheBlock(0, &start, &dataEnd, &capacityEnd, true);
    EXPECT_EQ(dataEnd - start, MemoryCacherReadBlocks::kBlockSize);
    cache.LockCacheBlock(2, &start, &dataEnd, &capacityEnd, true);
    EXPECT_EQ(dataEnd, start) << "a block beyond the storage holds no data";
    EXPECT_EQ(cache.GetPathName(), "none");

    std::vector<std::uint8_t> buffer(3000);
    // Takes 1000 bytes from the end of the first block and 1000 from the start of the second.
    cache.DirectRead(buffer.data(), MemoryCacherReadBlocks::kBlockSize - 1000, 2000);
    ExpectPattern(buffer.data(), MemoryCacherReadBlocks::kBlockSize - 1000, 2000);

    CacheWrap wrap;
    wrap.InitRead(cache, 100, length - 100);
    std::vector<std::uint8_t> all(static_cast<size_t>(length - 100));
    wrap.ReadBytes(all.data(), length - 100);
    ExpectPattern(all.data(), 100, length - 100);
    EXPECT_EQ(wrap.CompleteWriting(), length);
}

TEST(BlockMemoryCacher, DirectAccessOutsideTheBlocksIsRefused)
{
    BlockMemoryCacher memory;
    // 300 bytes need two blocks of 256 bytes, so 512 bytes are allocated.
    memory.SetFileLength(300);
    EXPECT_EQ(memory.GetBlockCount(), 2);
    // Positions 254 and 255 are in the first block, 256 and 257 in the second.
    memory.DirectWrite("abcd", 254, 4);
    char buffer[4] = {};
    memory.DirectRead(buffer, 254, 4);
    EXPECT_EQ(std::string(buffer, 4), "abcd");

    ConsoleCapture capture;
    // 510 + 4 = 514 runs past the 512 bytes of the two blocks.
    memory.DirectWrite("abcd", 510, 4);
    // The refused read must clear the buffer, which still holds "abcd" from the read before.
    memory.DirectRead(buffer, -1, 4);
    EXPECT_EQ(std::string(buffer, 4), std::string(4, '\0'));
    EXPECT_TRUE(capture.Contains("MemoryStream"));
    memory.SetFileLength(10);
    EXPECT_EQ(memory.GetBlockCount(), 1);
}

// Keeps the number of blocks not yet returned and the size of every request, so a test can check
// both that the memory goes back and how it was asked for.
class CountingBlockAllocator : public BaseAllocator
{
public:
    void* Allocate(size_t size) override
    {
        ++live;
        sizes.push_back(size);
        return std::malloc(size);
    }
    void Deallocate(void* memory) override
    {
        --live;
        std::free(memory);
    }
    bool PrefersHeap(size_t, int) const override { return false; }
    bool Owns(const void*, size_t) const override { return true; }
    int live = 0;
    std::vector<size_t> sizes;
};

TEST(BlockMemoryCacher, BlocksComeFromTheGivenAllocator)
{
    // Declared outside the inner scope because the memory stream returns its blocks to it when
    // destroyed.
    CountingBlockAllocator allocator;
    {
        BlockMemoryCacher memory(&allocator);
        CacheWrap wrap;
        wrap.InitWrite(memory, 0);
        std::vector<std::uint8_t> bytes(1000, 9);
        wrap.WriteBytes(bytes.data(), 1000);
        EXPECT_EQ(wrap.CompleteWriting(), 1000);
        EXPECT_EQ(allocator.live, 4) << "1000 bytes in 256-byte blocks";
        EXPECT_EQ(memory.CopyBytes(), bytes);
        // 100 bytes fit in one block, so three of the four are returned at once rather than when
        // the stream is destroyed.
        memory.SetFileLength(100);
        EXPECT_EQ(allocator.live, 1) << "shrinking returns the blocks";
    }
    EXPECT_EQ(allocator.live, 0);
    // Each request is for exactly one block; the stream doesn't ask for several at a time or add
    // room of its own.
    for (size_t size : allocator.sizes)
        EXPECT_EQ(size, 256u);
}
} // namespace
