// The disk cache of streamed web data: the disk-cache kind of decompressor
// with its lock and info files, and the caching manager's bookkeeping.

#include "Runtime/Serialize/CachingManager.h"
#include "Runtime/Serialize/CompressedFileStreamDiskCache.h"
#include "Runtime/Serialize/File.h"
#include "Runtime/Serialize/FileUtilities.h"
#include "Runtime/Serialize/QueltWebStream.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/TemporaryFolder.h"
#include "Tests/TestSupport/WebStreamWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <set>

using namespace webstream;

namespace
{
// The default name of the cache entry in RunStream and EntryPath; both must get the same string
// for a test to find what it wrote.
const char kUrl[] = "https://example.com/levels/world.quelt?v=3";

// Every file and folder under a folder, relative to it.
std::set<std::string> ListTree(const std::string& root)
{
    // The error code overloads make a missing folder yield an empty set instead of an exception.
    // ExpectNothingOutsideTheCache relies on this, since the Temp folder need not exist.
    std::set<std::string> out;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(root, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
        out.insert(std::filesystem::relative(it->path(), root).string());
    return out;
}

std::string ReadText(const std::string& path)
{
    std::string text;
    ReadStringFromFile(&text, path);
    return text;
}

Bytes ReadBytes(const std::string& path)
{
    const std::string text = ReadText(path);
    return Bytes(text.begin(), text.end());
}

// A cache root inside a fresh folder: the folder must hold nothing but the
// root afterwards.
class WebCache : public ::testing::Test
{
protected:
    // Points the shared caching manager at this test's own folder. SetUp does not create the root
    // itself, so a test can also see that nothing made it.
    void SetUp() override
    {
        m_Root = m_Folder / "cache";
        SetCachingRootFolder(m_Root);
    }
    // Runs before m_Folder is destroyed, so the shared manager has let go of the root by the time
    // the folder goes away, and the next test starts without it.
    void TearDown() override { SetCachingRootFolder(""); }

    // Builds the entry folder from the URL through MakeCacheFolderName, so the tests do not repeat
    // its naming rule.
    std::string EntryPath(const std::string& url = kUrl) const
    {
        return m_Root + "/" + MakeCacheFolderName(url);
    }

    // Runs a whole stream into the cache; returns its error (null: none) and
    // the levels it made available.
    const char* RunStream(const Bytes& file, int* levels = nullptr, const std::string& url = kUrl,
                          std::int64_t expiry = 4000000000ll,
                          std::vector<size_t> pattern = {70000, 3, 131072})
    {
        QueltWebStream* stream = new QueltWebStream(url.c_str(), expiry);
        // This function holds its own reference until the Release below; the stream must stay
        // alive while the error and the level count are read.
        stream->Retain();
        size_t at = 0;
        for (size_t i = 0; at < file.size(); ++i)
        {
            // The piece sizes repeat in turn and the last piece is cut to what is left. A file of
            // 200000 bytes goes in as 70000, 3 and 129997, and only the last one carries the end
            // flag.
            const size_t n = std::min(pattern[i % pattern.size()], file.size() - at);
            stream->FeedData(file.data() + at, n, at + n == file.size());
            at += n;
        }
        // The loop above does not run for an empty file, so the end of the data has to be
        // signalled by a call of its own.
        if (file.empty())
            stream->FeedData(nullptr, 0, true);
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function has one;
        // it also means the Release below is still reached after a failure.
        EXPECT_TRUE(stream->WaitForCompletion());
        const char* error = stream->GetError();
        if (levels != nullptr)
            *levels = stream->GetLevelsAvailable();
        // The error pointer is handed back after this, so the messages must not live inside the
        // stream.
        stream->Release();
        return error;
    }

    // Nothing but the cache root in the test folder, and no temporary folder
    // left in it.
    void ExpectNothingOutsideTheCache()
    {
        // Lists the folder around the cache root. An empty listing is accepted as well, because a
        // stream that fails early may not have created the root.
        std::set<std::string> top;
        for (const auto& entry : std::filesystem::directory_iterator(m_Folder.Path()))
            top.insert(entry.path().filename().string());
        EXPECT_TRUE(top.empty() || top == std::set<std::string>{"cache"}) << ::testing::PrintToString(top);
        EXPECT_TRUE(ListTree(m_Root + "/Temp").empty())
            << ::testing::PrintToString(ListTree(m_Root + "/Temp"));
    }

    TemporaryFolder m_Folder;
    std::string m_Root;
};

// Two levels with 710300 bytes in all. The sizes differ widely on purpose of the tests below: one
// large file, small ones and one without any bytes, and each file with content has its own seed so
// that mixed-up files do not compare equal.
std::vector<std::vector<FileEntry>> Levels()
{
    return {{{"level0", NoiseBytes(10000, 1)}, {"sharedassets0.assets", NoiseBytes(700000, 2)}},
            {{"level1", NoiseBytes(300, 3)}, {"empty", Bytes{}}}};
}

// Follows one good stream to its end: the files, the info file, the lock and the byte count must
// agree with each other.
TEST_F(WebCache, AStreamIsWrittenIntoItsEntryFolder)
{
    const auto levels = Levels();
    const std::int64_t expiry = 1900000000;
    int available = 0;
    ASSERT_EQ(RunStream(MakeStream(levels), &available, kUrl, expiry), nullptr);
    EXPECT_EQ(available, 2) << "the levels come once the worker is done";

    const std::string entry = EntryPath();
    std::int64_t fileBytes = 0;
    for (const auto& level : levels)
        for (const FileEntry& f : level)
        {
            EXPECT_TRUE(ReadBytes(entry + "/" + f.name) == f.bytes)
                << f.name << " spans several steps or none";
            fileBytes += static_cast<std::int64_t>(f.bytes.size());
        }
    const std::string info = ReadText(entry + "/__info");
    // The first line is the expiry, then the file names follow in sorted order, not in the order
    // of the stream, where "empty" comes last.
    EXPECT_EQ(info, "1900000000\nempty\nlevel0\nlevel1\nsharedassets0.assets\n");
    EXPECT_FALSE(IsFileCreated(entry + "/__lock"));
    // The info file counts as used space too: 710300 bytes of files plus 52 bytes of info make
    // 710352.
    EXPECT_EQ(GetCachingManager().GetBytesUsed(), fileBytes + static_cast<std::int64_t>(info.size()));
    ExpectNothingOutsideTheCache();
}

// An entry with the same URL and expiry ends the second stream with kErrorExists and leaves the
// byte count alone, while a different expiry makes the stream replace the entry.
TEST_F(WebCache, TheSameDataTwiceIsNotWrittenAgain)
{
    const Bytes file = MakeStream(Levels());
    ASSERT_EQ(RunStream(file), nullptr);
    const std::int64_t used = GetCachingManager().GetBytesUsed();
    EXPECT_STREQ(RunStream(file), CompressedFileStreamDiskCache::kErrorExists);
    EXPECT_EQ(GetCachingManager().GetBytesUsed(), used);
    EXPECT_FALSE(IsFileCreated(EntryPath() + "/__lock"));
    ExpectNothingOutsideTheCache();

    // Another expiry replaces the entry; its old bytes leave the count.
    ASSERT_EQ(RunStream(file, nullptr, kUrl, 2000000000), nullptr);
    // Eleven characters are the ten digits and the newline, so a longer number would not match.
    // Both expiries have ten digits, which is why the count below comes out unchanged after the
    // replacement.
    EXPECT_EQ(ReadText(EntryPath() + "/__info").substr(0, 11), "2000000000\n");
    EXPECT_EQ(GetCachingManager().GetBytesUsed(), used);
    ExpectNothingOutsideTheCache();
}

// The first run is needed to create the entry folder in which the test then places and holds a
// lock file, playing the other writer.
TEST_F(WebCache, AnEntryLockedByAnotherWriterIsLeftAlone)
{
    const Bytes file = MakeStream(Levels());
    ASSERT_EQ(RunStream(file, nullptr, kUrl, 1900000000), nullptr);
    File lock;
    ASSERT_TRUE(lock.Open(EntryPath() + "/__lock", File::kWritePermission));
    ASSERT_TRUE(lock.Lock(File::kLockExclusive, false));

    // Starts at -1 so that the 0 expected below must have been stored by RunStream.
    int available = -1;
    EXPECT_STREQ(RunStream(file, &available, kUrl, 2000000000), CompressedFileStreamDiskCache::kErrorLocked);
    EXPECT_EQ(available, 0);
    EXPECT_EQ(ReadText(EntryPath() + "/__info").substr(0, 11), "1900000000\n") << "the entry is unchanged";
    lock.Close();

    // A lock nobody holds any more is stale and goes.
    ASSERT_EQ(RunStream(file, nullptr, kUrl, 2000000000), nullptr);
    EXPECT_FALSE(IsFileCreated(EntryPath() + "/__lock"));
    ExpectNothingOutsideTheCache();
}

// The levels hold 710300 bytes against a limit of 100000. The refusal must leave neither an entry
// folder nor any bytes in the manager's count.
TEST_F(WebCache, AStreamLargerThanTheRoomLeftIsNotWritten)
{
    GetCachingManager().SetMaximumCacheSize(100000);
    int available = -1;
    EXPECT_STREQ(RunStream(MakeStream(Levels()), &available), CompressedFileStreamDiskCache::kErrorNoSpace);
    EXPECT_EQ(available, 0);
    EXPECT_FALSE(IsDirectoryCreated(EntryPath()));
    EXPECT_EQ(GetCachingManager().GetBytesUsed(), 0);
    ExpectNothingOutsideTheCache();
}

// The end flag is not sent, and Release drops the test's reference while the stream is still
// unfinished. The folders are checked straight afterwards, so the clean-up has to be done when
// Release returns.
TEST_F(WebCache, AStreamDestroyedBeforeItsEndLeavesNothing)
{
    const Bytes file = MakeStream(Levels());
    QueltWebStream* stream = new QueltWebStream(kUrl, 1900000000);
    stream->Retain();
    // The test data must be at least three chunks long, since this reads that many bytes from the
    // buffer.
    stream->FeedData(file.data(), 3 * QueltWebStream::kChunkSize, false);
    stream->Release();
    EXPECT_FALSE(IsDirectoryCreated(EntryPath()));
    ExpectNothingOutsideTheCache();
}

// The corrupt streams of the memory tests, written to the cache: each ends
// with its message and writes nothing outside the cache root (nor an entry).
TEST_F(WebCache, CorruptStreamsWriteNothingOutsideTheCache)
{
    ConsoleCapture quiet;
    const auto levels = Levels();
    std::vector<FileEntry> files;
    for (const auto& l : levels)
        files.insert(files.end(), l.begin(), l.end());
    // The files of both levels are put into one directory, so the header needs a single level that
    // ends at the size of the whole data.
    const Bytes data = MakeDecompressedData(files);
    HeaderSpec spec;
    spec.uncompressedEnds = {static_cast<std::uint32_t>(data.size())};
    const Bytes header = MakeHeader(spec);
    // Builds a stream that is well formed except for its file names. Each entry is a name, the
    // offset 1000 and the size 10 in big-endian order, a range that lies inside the data.
    auto withNames = [&](const std::vector<std::string>& names)
    {
        Bytes d;
        PutUInt32BE(d, static_cast<std::uint32_t>(names.size()));
        for (const std::string& n : names)
        {
            PutString(d, n);
            PutUInt32BE(d, 1000);
            PutUInt32BE(d, 10);
        }
        // Padding up to the original size keeps the end given in the header true, so the stream
        // fails on its names and not on its length.
        d.resize(data.size(), 'z');
        return Concat(header, Compress(d));
    };
    // Cuts 1000 bytes from the compressed end and leaves the header as it was.
    Bytes truncated = Concat(header, Compress(data));
    truncated.resize(truncated.size() - 1000);
    // One bad name is enough to refuse the whole directory, even after a good one such as "ok".
    // The two outside paths lead to places the folder check sees: from an entry folder,
    // "../../outside" would land beside the cache root.
    const struct Case
    {
        const char* what;
        Bytes bytes;
        const char* message;
    } cases[] = {
        {"parent folder", withNames({"ok", ".."}), CompressedFileStream::kErrorReadDirectory},
        {"climbing out", withNames({"../../outside"}), CompressedFileStream::kErrorReadDirectory},
        {"absolute path", withNames({m_Folder.Path() + "/outside"}),
         CompressedFileStream::kErrorReadDirectory},
        {"the lock file", withNames({"__lock"}), CompressedFileStream::kErrorReadDirectory},
        {"a sub-folder", withNames({"Temp/x"}), CompressedFileStream::kErrorReadDirectory},
        {"cut short", truncated, QueltWebStream::kErrorBadFileLength},
        {"no payload", header, CompressedFileStream::kErrorDecodeProperties},
        {"not web data", Bytes(100, 'x'), QueltWebStream::kErrorParseHeader},
    };
    // The cases share one URL and one cache root, so each must clean up completely or the checks
    // of that case fail.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_STREQ(RunStream(c.bytes), c.message);
        EXPECT_FALSE(IsDirectoryCreated(EntryPath()));
        ExpectNothingOutsideTheCache();
    }
}

// A file's bytes must stay available for other files that cover the same range, so the writer
// cannot treat data as used up once one file has taken it.
TEST_F(WebCache, FilesWhoseRangesOverlapAreEachWrittenWhole)
{
    // Two names over the same bytes and one inside another, across steps.
    const Bytes body = NoiseBytes(600000, 8);
    Bytes d;
    PutUInt32BE(d, 3);
    // The file data starts after the directory: a 4-byte count and three entries, each with 2
    // bytes for a one-letter name and 8 for offset and size, 34 bytes in all. A longer name would
    // shift this start. File "c" therefore has the offset 200034.
    const std::uint32_t base = 4 + 3 * (2 + 8);
    auto put = [&](const char* name, std::uint32_t offset, std::uint32_t size)
    {
        PutString(d, name);
        PutUInt32BE(d, base + offset);
        PutUInt32BE(d, size);
    };
    put("a", 0, 600000);
    put("b", 0, 600000);
    put("c", 200000, 300000);
    d.insert(d.end(), body.begin(), body.end());
    HeaderSpec spec;
    spec.uncompressedEnds = {static_cast<std::uint32_t>(d.size())};
    ASSERT_EQ(RunStream(Concat(MakeHeader(spec), Compress(d))), nullptr);
    EXPECT_TRUE(ReadBytes(EntryPath() + "/a") == body);
    EXPECT_TRUE(ReadBytes(EntryPath() + "/b") == body);
    EXPECT_TRUE(ReadBytes(EntryPath() + "/c") == Bytes(body.begin() + 200000, body.begin() + 500000));
}

// Prepares a cache folder as an earlier run might have left it, then attaches it and checks what
// the scan keeps, deletes and counts.
TEST_F(WebCache, TheManagerDeletesExpiredEntriesAndStaleTemporaryFolders)
{
    // Detaches the manager while the folders are made by hand, so that setting the root again
    // further down starts with a scan of them.
    SetCachingRootFolder("");
    // A null info leaves the __info file out, which differs from an info that holds no number; the
    // first is kept and the second is deleted.
    auto makeEntry = [&](const std::string& name, const char* info, size_t bytes)
    {
        std::filesystem::create_directories(m_Root + "/" + name);
        if (info != nullptr)
            WriteBytesToFile(info, static_cast<int>(strlen(info)), m_Root + "/" + name + "/__info");
        const Bytes b = NoiseBytes(bytes, 1);
        WriteBytesToFile(b.data(), static_cast<int>(b.size()), m_Root + "/" + name + "/data");
    };
    makeEntry("expired", "1000\nfile\n", 10);
    makeEntry("fresh", "4000000000\ndata\n", 100);
    makeEntry("noinfo", nullptr, 1000);
    makeEntry("garbage", "soon\n", 10);
    // Expired like the first entry, but its lock is held from here on, which must keep the scan
    // from deleting it.
    makeEntry("expired-but-locked", "1000\n", 7);
    File entryLock;
    ASSERT_TRUE(entryLock.Open(m_Root + "/expired-but-locked/__lock", File::kWritePermission));
    ASSERT_TRUE(entryLock.Lock(File::kLockExclusive, false));
    // Three temporary folders: one with a lock file nobody holds, one with no lock file and one
    // whose lock is held. Only the last may survive, so it is the held lock that counts and not
    // the file.
    std::filesystem::create_directories(m_Root + "/Temp/stale");
    WriteBytesToFile("x", 1, m_Root + "/Temp/stale/__lock");
    std::filesystem::create_directories(m_Root + "/Temp/nolock");
    std::filesystem::create_directories(m_Root + "/Temp/live");
    File tempLock;
    ASSERT_TRUE(tempLock.Open(m_Root + "/Temp/live/__lock", File::kWritePermission));
    ASSERT_TRUE(tempLock.Lock(File::kLockExclusive, false));

    SetCachingRootFolder(m_Root);
    CachingManager& manager = GetCachingManager();
    EXPECT_TRUE(manager.HasScanned());
    EXPECT_FALSE(IsDirectoryCreated(m_Root + "/expired"));
    EXPECT_FALSE(IsDirectoryCreated(m_Root + "/garbage")) << "an info without a number counts as expired";
    EXPECT_TRUE(IsDirectoryCreated(m_Root + "/fresh"));
    EXPECT_TRUE(IsDirectoryCreated(m_Root + "/noinfo")) << "a missing info never expires";
    EXPECT_TRUE(IsDirectoryCreated(m_Root + "/expired-but-locked")) << "a writer holds it";
    EXPECT_FALSE(IsDirectoryCreated(m_Root + "/Temp/stale"));
    EXPECT_FALSE(IsDirectoryCreated(m_Root + "/Temp/nolock"));
    EXPECT_TRUE(IsDirectoryCreated(m_Root + "/Temp/live"));
    // Info and data bytes of the three surviving entries: 116 for "fresh", 1000 for "noinfo" and
    // 12 for the locked one, together 1128.
    EXPECT_EQ(manager.GetBytesUsed(), (16 + 100) + 1000 + (5 + 7)) << "what earlier runs left counts";

    CachingManager::Entry entry;
    EXPECT_TRUE(manager.ReadEntryInfo("fresh", entry, true));
    EXPECT_EQ(entry.expiry, 4000000000ll);
    EXPECT_EQ(entry.size, 116);
    // Returns false for the missing info but still sets the expiry, replacing the 4000000000 left
    // in the entry by the call before.
    EXPECT_FALSE(manager.ReadEntryInfo("noinfo", entry, false));
    EXPECT_EQ(entry.expiry, CachingManager::kNeverExpires);

    std::vector<CachingManager::Entry> listed;
    // Passes a clock later than the 4000000000 of "fresh". The entry without an info has no expiry
    // to pass, and the locked one is still held.
    manager.ScanEntries(&listed, false, 5000000000ll);
    std::set<std::string> names;
    for (const auto& e : listed)
        names.insert(e.name);
    EXPECT_EQ(names, (std::set<std::string>{"noinfo", "expired-but-locked"}))
        << "the later clock expires fresh too";
    // The locks have to last until both scans are over, because an entry or temporary folder
    // without a held lock could be deleted by them.
    entryLock.Close();
    tempLock.Close();
}

// Uses managers of its own instead of the shared one, so the limit and the byte count set here do
// not reach other tests.
TEST(CachingManager, PathsAndSizes)
{
    TemporaryFolder folder;
    CachingManager none("");
    EXPECT_EQ(none.GetCachePath("a", "b", true), "") << "no root, no cache";

    CachingManager manager(folder / "root");
    // Null for both names asks for the root itself.
    EXPECT_EQ(manager.GetCachePath(nullptr, nullptr, false), folder / "root");
    EXPECT_FALSE(IsDirectoryCreated(folder / "root")) << "made only when asked";
    // Creates the folders down to Temp/abc, including the root, while the last part of the
    // returned path is just a file name.
    EXPECT_EQ(manager.GetCachePath("Temp/abc", "__lock", true), folder / "root/Temp/abc/__lock");
    EXPECT_TRUE(IsDirectoryCreated(folder / "root/Temp/abc"));

    std::filesystem::create_directories(folder / "tree/a/b");
    WriteBytesToFile("12345", 5, folder / "tree/one");
    WriteBytesToFile("123", 3, folder / "tree/a/b/two");
    // The link points at the 5-byte file. Counting 5 and 3 gives 8; following the link would give
    // 13.
    std::filesystem::create_symlink(folder / "tree/one", folder / "tree/a/link");
    EXPECT_EQ(GetFolderSizeRecursive(folder / "tree"), 8) << "links are not followed";
    EXPECT_EQ(GetFolderSizeRecursive(folder / "missing"), 0);

    manager.SetMaximumCacheSize(100);
    manager.AddBytesUsed(30);
    EXPECT_EQ(manager.GetBytesFree(), 70);
    // Brings the use to 130 with a limit of 100. The free space stops at 0 instead of becoming
    // -30.
    manager.AddBytesUsed(100);
    EXPECT_EQ(manager.GetBytesFree(), 0);
}

// Feeds in names that would be awkward as folders: paths that climb, the reserved Temp, an empty
// one, a very long one and some with control characters. Each must give a valid, distinct and
// repeatable folder name.
TEST(CachingManager, FolderNamesFromUrlsStayInTheCache)
{
    const std::string urls[] = {
        "https://example.com/a.quelt",
        "https://example.com/a_quelt",
        "../../../etc/passwd",
        "/absolute/path",
        "Temp",
        "",
        ".hidden",
        "..",
        "http://host/" + std::string(5000, 'x'),
        std::string("a\0b", 3),
        "https://example.com/a.quelt?x=\n",
    };
    std::set<std::string> seen;
    for (const std::string& url : urls)
    {
        const std::string name = MakeCacheFolderName(url);
        EXPECT_TRUE(IsValidWebStreamFileName(name)) << name;
        EXPECT_NE(name, "Temp");
        // At most 64 readable characters, a dash and the 64 hex digits of the hash, so even the
        // URL with 5000 letters stays within 129.
        EXPECT_LE(name.size(), 64u + 1 + 64);
        EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_."),
                  std::string::npos)
            << name;
        // The insert fails if an earlier URL gave the same name, which would make two URLs share
        // one cache entry.
        EXPECT_TRUE(seen.insert(name).second) << "two names share " << name;
        EXPECT_EQ(MakeCacheFolderName(url), name) << "the same name gives the same folder";
    }
}

// Pins the exact form: the readable part, a dash and the SHA-256 in lower-case hex. Entries are
// looked up by this name, so a change to it would make those already on disk unreachable.
TEST(CachingManager, FolderNamesEndInTheNamesSHA256)
{
    EXPECT_EQ(MakeCacheFolderName("abc"),
              "abc-ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(MakeCacheFolderName(""), "-e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// Sixteen bytes become 32 hex digits with the low half of each byte first: 0x12 gives "21" and
// 0xAB gives "ba".
TEST(CachingManager, UuidFolderNames)
{
    const std::uint8_t uuid[16] = {0x12, 0xAB, 0, 0xFF, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0xF0};
    EXPECT_EQ(MakeUUIDFolderName(uuid), "21ba00ff102030405060708090a0b00f") << "low digit first";
    std::uint8_t a[16], b[16];
    ASSERT_TRUE(CreateUUID(a));
    ASSERT_TRUE(CreateUUID(b));
    EXPECT_NE(MakeUUIDFolderName(a), MakeUUIDFolderName(b));
    // The version is the high half of byte 6 and the variant the top two bits of byte 8, where
    // binary 10 reads as 2.
    EXPECT_EQ(a[6] >> 4, 4) << "version 4";
    EXPECT_EQ(a[8] >> 6, 2) << "variant 1";
}
} // namespace
