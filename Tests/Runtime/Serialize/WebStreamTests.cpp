// Streamed web data: header parsing, feeding in pieces, levels becoming
// available, the memory kind of decompressor, corrupt streams and the end of
// a stream's life.

#include "Runtime/Misc/LoadingServices.h"
#include "Runtime/Serialize/CompressedFileStreamMemory.h"
#include "Runtime/Serialize/QueltWebStream.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/LogEntryCapture.h"
#include "Tests/TestSupport/WebStreamWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

using namespace webstream;

namespace
{
// Holds the creator's reference.
struct StreamRef
{
    // The stream is a plain pointer that the destructor releases, so a StreamRef must not be
    // copied: two copies would give back the same single reference twice.
    QueltWebStream* stream;
    explicit StreamRef(const char* cacheName = nullptr, std::int64_t expiry = 0)
        : stream(new QueltWebStream(cacheName, expiry))
    {
        // A new stream starts with no counted reference, so the creator has to take one before
        // anything else. ReferencesKeepTheStreamUntilTheLastRelease shows that it takes as many
        // releases as retains to end a stream.
        stream->Retain();
    }
    ~StreamRef()
    {
        if (stream != nullptr)
            stream->Release();
    }
    QueltWebStream* operator->() const { return stream; }
};

// Feeds the bytes in pieces whose sizes repeat the given pattern; the last
// piece carries the all-data-received flag.
void FeedInPieces(QueltWebStream& stream, const Bytes& bytes, const std::vector<size_t>& pattern,
                  bool finish = true)
{
    // The pattern {131073, 3} cuts 300000 bytes into 131073, 3, 131073, 3 and a last piece of
    // 37848. An empty pattern hands everything over in one call. A pattern needs at least one size
    // above 0, because a size of 0 does not move the position forward.
    size_t at = 0;
    for (size_t i = 0; at < bytes.size(); ++i)
    {
        size_t n = pattern.empty() ? bytes.size() : pattern[i % pattern.size()];
        // The last piece is shortened to what is left, so the position lands exactly on the end
        // and the flag below can be worked out by comparing sizes.
        n = std::min(n, bytes.size() - at);
        stream.FeedData(bytes.data() + at, n, finish && at + n == bytes.size());
        at += n;
    }
    // The loop does not run for an empty stream, so the end has to be announced by a call of its
    // own; without it the worker would never learn that no data is coming.
    if (finish && bytes.empty())
        stream.FeedData(nullptr, 0, true);
}

// Waits for a condition the worker makes true; fails after about 20 s.
template <typename Condition> bool WaitFor(Condition condition)
{
    // The limit makes a condition that never comes true fail the calling test instead of hanging
    // it. A sleep may last longer than 1 ms, so 20 s is the least this waits before giving up.
    for (int i = 0; i < 20000 && !condition(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return condition();
}

// The bytes the memory kind holds in [start, end).
Bytes ReadBlocks(const CompressedFileStreamMemory& memory, std::uint32_t start, std::uint32_t end)
{
    // The data lies in separate blocks of equal size, so a file may start in one block and end in
    // another, and every offset is split into a block index and a place in that block. With blocks
    // of 102400 bytes, offset 150000 is byte 47600 of block 1.
    Bytes out;
    std::uint8_t** blocks = memory.GetBlocks();
    for (std::uint32_t p = start; p < end; ++p)
        out.push_back(
            blocks[p / CompressedFileStreamMemory::kBlockSize][p % CompressedFileStreamMemory::kBlockSize]);
    return out;
}

// Four files in three levels: level 0 owns two of them, and level 2 holds only 5 bytes, so it
// completes right behind the big level 1. Noise barely compresses, which keeps the finished stream
// several chunks long.
std::vector<std::vector<FileEntry>> ThreeLevels()
{
    return {{{"level0", NoiseBytes(70000, 1)}, {"sharedassets0.assets", NoiseBytes(150000, 2)}},
            {{"level1", NoiseBytes(300000, 3)}},
            {{"level2", NoiseBytes(5, 4)}}};
}

TEST(WebStreamHeader, ParsesEveryFieldOfBothVersions)
{
    for (std::uint32_t version : {1u, 2u, 3u})
    {
        SCOPED_TRACE(version);
        HeaderSpec spec;
        spec.version = version;
        // A value with four different bytes shows a field that is skipped, cut short or read in
        // the wrong byte order.
        spec.reserved = 0xDEADBEEF;
        spec.levelsRequired = 2;
        spec.uncompressedEnds = {10, 20, 30};
        spec.tailValue = 99;
        spec.padding = 5;
        const Bytes bytes = MakeHeader(spec);
        QueltWebHeader header;
        // This has to stop the test on failure, since the checks below read fields that only a
        // parsed header fills.
        ASSERT_EQ(QueltWebStream::ParseHeader(bytes.data(), bytes.data() + bytes.size(), header),
                  kWebStreamParsed);
        EXPECT_TRUE(header.parsed);
        EXPECT_EQ(header.fileVersion, version);
        EXPECT_EQ(header.firstText, spec.firstText);
        EXPECT_EQ(header.secondText, spec.secondText);
        EXPECT_EQ(header.reserved, 0xDEADBEEFu);
        EXPECT_EQ(header.headerSize, bytes.size()) << "the padding belongs to the header";
        EXPECT_EQ(header.levelsRequired, 2u);
        // Also fatal on failure, because the next check indexes the third level.
        ASSERT_EQ(header.levels.size(), 3u);
        EXPECT_EQ(header.levels[2].uncompressedEnd, 30u);
        EXPECT_EQ(header.tailValue, version >= 2 ? 99u : 0u) << "version 1 has no tail value";
    }
}

TEST(WebStreamHeader, EveryCutOfAValidHeaderAsksForMoreData)
{
    HeaderSpec spec;
    spec.uncompressedEnds = {100, 200};
    spec.padding = 3;
    const Bytes bytes = MakeHeader(spec);
    // The cuts run from no bytes at all to one byte short of the whole header. The last three lack
    // nothing but padding, and they must still wait, because the announced header size includes
    // the padding.
    for (size_t cut = 0; cut < bytes.size(); ++cut)
    {
        QueltWebHeader header;
        EXPECT_EQ(QueltWebStream::ParseHeader(bytes.data(), bytes.data() + cut, header),
                  kWebStreamNeedMoreData)
            << cut;
        EXPECT_FALSE(header.parsed);
    }
}

TEST(WebStreamHeader, InvalidHeadersAreRejected)
{
    // Builds a valid header with two levels and applies one change to it, so each case below
    // differs from a header that parses in just that point.
    auto with = [](auto change)
    {
        HeaderSpec spec;
        spec.uncompressedEnds = {100, 200};
        change(spec);
        return MakeHeader(spec);
    };
    Bytes otherSignature = with([](HeaderSpec&) {});
    // Index 7 is the last of the eight signature bytes, so the first seven still match and the
    // parser has to compare all of them.
    otherSignature[7] = 'X';
    // Four bytes are fewer than the signature has, yet the first one already differs, so the
    // answer is invalid and not a request for more data.
    const Bytes html = {'<', '!', 'D', 'O'};
    // The cases sit on both sides of each limit. With two levels, requiring 2 parses and requiring
    // 3 does not. A header size one byte too small would end inside the fields and can never
    // become right, while one byte too large may simply mean that the rest has not arrived.
    struct Case
    {
        const char* what;
        Bytes bytes;
        int result;
    } cases[] = {
        {"another signature", otherSignature, kWebStreamInvalid},
        {"text decides at its first byte", html, kWebStreamInvalid},
        {"a signature prefix waits", Bytes{'Q', 'u', 'e', 'l'}, kWebStreamNeedMoreData},
        {"more levels required than there are", with([](HeaderSpec& s) { s.levelsRequired = 3; }),
         kWebStreamInvalid},
        {"payload inside the header's fields", with([](HeaderSpec& s) { s.headerSizeDelta = -1; }),
         kWebStreamInvalid},
        {"header size beyond the bytes there", with([](HeaderSpec& s) { s.headerSizeDelta = 1; }),
         kWebStreamNeedMoreData},
        {"required equal to the count", with([](HeaderSpec& s) { s.levelsRequired = 2; }), kWebStreamParsed},
    };
    for (const Case& c : cases)
    {
        QueltWebHeader header;
        EXPECT_EQ(QueltWebStream::ParseHeader(c.bytes.data(), c.bytes.data() + c.bytes.size(), header),
                  c.result)
            << c.what;
    }
}

TEST(WebStreamHeader, AHugeLevelCountWithFewBytesWaitsWithoutAllocating)
{
    HeaderSpec spec;
    // Requiring 0 levels is within any level count, so the header cannot be turned down for
    // requiring more levels than it has.
    spec.levelsRequired = 0;
    Bytes bytes = MakeHeader(spec);
    // The level count sits 4 bytes after levels required; make it 2^32 - 1
    // and the header size cover everything there is.
    const size_t countAt = bytes.size() - 4 /*tail*/ - 4 /*count*/;
    // With every byte 0xFF the count is 4294967295 in either byte order. The offset holds only
    // while no level entries and no padding lie between the count and the end of the header.
    bytes[countAt] = bytes[countAt + 1] = bytes[countAt + 2] = bytes[countAt + 3] = 0xFF;
    QueltWebHeader header;
    EXPECT_EQ(QueltWebStream::ParseHeader(bytes.data(), bytes.data() + bytes.size(), header),
              kWebStreamNeedMoreData);
    // The parser has to compare the count with the bytes at hand before it makes room for the
    // levels; reserving space first would ask for billions of entries on the word of a few bytes.
    EXPECT_TRUE(header.levels.empty());
}

// The parameter is the list of piece sizes given to FeedInPieces; the result must not depend on
// where the pieces are cut.
class WebStreamFeeding : public ::testing::TestWithParam<std::vector<size_t>>
{
};

TEST_P(WebStreamFeeding, UnevenPiecesDecompressIntoTheSameFiles)
{
    const auto levels = ThreeLevels();
    HeaderSpec spec;
    spec.levelsRequired = 2;
    const Bytes file = MakeStream(levels, spec);
    ASSERT_GT(file.size(), 4u * QueltWebStream::kChunkSize) << "the stream spans several chunks";

    StreamRef stream;
    FeedInPieces(*stream.stream, file, GetParam());
    // Waiting for completion also brings the level count up to date: no UpdateWebStreams call
    // follows, yet all three levels are expected below. Seeing that the worker is done is not
    // enough for that, as ThePlayerLoopsLoadingStepUpdatesTheStreams shows.
    ASSERT_TRUE(stream->WaitForCompletion());
    ASSERT_EQ(stream->GetError(), nullptr);
    EXPECT_TRUE(stream->IsWorkerDone());
    EXPECT_EQ(stream->GetLevelsAvailable(), 3);
    EXPECT_TRUE(stream->HasEnoughLevels());
    EXPECT_FALSE(stream->IsInStreamList()) << "a stream leaves the update list once every level is there";
    // Payload counting starts behind the whole header, padding included, so the two add up to the
    // file exactly, with no byte lost or counted twice at a chunk's edge.
    EXPECT_EQ(stream->GetPayloadBytesFed(),
              static_cast<std::int64_t>(file.size() - stream->GetHeader().headerSize));

    // The cast is not checked at run time. It counts on a stream built without a cache name using
    // the decompressor that keeps its output in memory.
    auto& memory = static_cast<CompressedFileStreamMemory&>(stream->GetDecompressor());
    const WebStreamDirectory& directory = memory.GetDirectory();
    ASSERT_EQ(directory.size(), 4u);
    for (const auto& level : levels)
        for (const FileEntry& f : level)
        {
            auto it = directory.find(f.name);
            ASSERT_NE(it, directory.end()) << f.name;
            EXPECT_EQ(it->second.end - it->second.start, f.bytes.size());
            // Every entry carries the same handle, the shared array of blocks; only start and end
            // tell one file from another.
            EXPECT_EQ(it->second.handle, memory.GetBlocks());
            EXPECT_TRUE(ReadBlocks(memory, it->second.start, it->second.end) == f.bytes) << f.name;
        }
}

// The empty pattern feeds the stream in one call. The second starts with 1 byte and then 7, so the
// header arrives in fragments. The sizes 131071, 131072 and 131073 put the cuts on and to either
// side of one size, and the 3 bytes that follow 131073 shift them a little further each round.
INSTANTIATE_TEST_SUITE_P(Pieces, WebStreamFeeding,
                         ::testing::Values(std::vector<size_t>{},
                                           std::vector<size_t>{1, 7, 1000, 65536, 131071},
                                           std::vector<size_t>{131072}, std::vector<size_t>{131073, 3},
                                           std::vector<size_t>{40000}));

TEST(WebStream, LevelsBecomeAvailableAsTheirDataIsDecompressed)
{
    // Level 0 is small, level 1 large: after the first two chunks only
    // level 0 is complete.
    const std::vector<std::vector<FileEntry>> levels = {{{"level0", NoiseBytes(20000, 5)}},
                                                        {{"level1", NoiseBytes(800000, 6)}}};
    HeaderSpec spec;
    spec.levelsRequired = 1;
    const Bytes file = MakeStream(levels, spec);
    // Two whole chunks, so the worker can use up all that was fed. A partly filled chunk would be
    // held back until more data came, and the wait below would never see its byte count.
    const size_t firstPart = 2 * QueltWebStream::kChunkSize;

    StreamRef stream;
    stream->FeedData(file.data(), firstPart, false);
    auto& memory = stream->GetDecompressor();
    ASSERT_TRUE(WaitFor(
        [&]
        {
            // The parsed flag is tested first because the header size on the right-hand side means
            // something only once the header has been read.
            return stream->IsHeaderParsed() &&
                   stream->GetPayloadBytesFed() ==
                       static_cast<std::int64_t>(firstPart - stream->GetHeader().headerSize);
        }));
    // The worker only decompresses; making levels available and reading the directory happens in
    // this call, on the calling thread.
    UpdateWebStreams();
    EXPECT_EQ(stream->GetLevelsAvailable(), 1);
    EXPECT_TRUE(stream->HasEnoughLevels()) << "one level is required";
    EXPECT_TRUE(stream->IsInStreamList());
    EXPECT_EQ(memory.GetDirectory().count("level0"), 1u);
    // The whole directory has been decompressed by now, level1's entry included, so the entry is
    // held back on purpose until all of its bytes can be read.
    EXPECT_EQ(memory.GetDirectory().count("level1"), 0u) << "a file shows once its last byte is there";

    stream->FeedData(file.data() + firstPart, file.size() - firstPart, true);
    ASSERT_TRUE(stream->WaitForCompletion());
    EXPECT_EQ(stream->GetError(), nullptr);
    EXPECT_EQ(stream->GetLevelsAvailable(), 2);
    EXPECT_EQ(memory.GetDirectory().count("level1"), 1u) << "reading the directory again adds the new file";
    EXPECT_FALSE(stream->IsInStreamList());
    // The stream object still exists here, held by StreamRef, and yet the count is 0: a stream
    // that has left the update list is no longer counted as live.
    EXPECT_EQ(GetLiveWebStreamCount(), 0);
}

TEST(WebStream, ThePlayerLoopsLoadingStepUpdatesTheStreams)
{
    StreamRef stream;
    FeedInPieces(*stream.stream, MakeStream(ThreeLevels()), {});
    // Waits for the worker alone and not with WaitForCompletion, which would make the levels
    // available itself and leave nothing for the loading step to prove.
    ASSERT_TRUE(WaitFor([&] { return stream->IsWorkerDone(); }));
    EXPECT_EQ(stream->GetLevelsAvailable(), 0) << "levels come on the main thread's update";
    // Goes through the service slot that the player loop uses and not the free function, so the
    // test also covers the connection between the two.
    ServiceSlot<LoadingServices>::Get().UpdateWebStreams();
    EXPECT_EQ(stream->GetLevelsAvailable(), 3);
}

TEST(WebStream, StreamsEndWithoutSpinningOnEmptyOrTrailingData)
{
    const Bytes garbage = NoiseBytes(300000, 9);
    // An empty payload announced as 0 bytes, with trailing bytes.
    HeaderSpec emptySpec;
    emptySpec.levelsRequired = 1;
    // A level that ends at byte 0 is complete before anything is decompressed, which is why these
    // cases expect one level although no data is produced.
    emptySpec.uncompressedEnds = {0};
    const Bytes empty = Concat(MakeHeader(emptySpec), Compress(Bytes{}));
    // A valid stream followed by bytes after the LZMA data.
    const Bytes valid = MakeStream(ThreeLevels());
    struct Case
    {
        const char* what;
        Bytes bytes;
        int levels;
    } cases[] = {
        {"announced size 0", empty, 1},
        {"announced size 0 and trailing bytes", Concat(empty, garbage), 1},
        {"trailing bytes after the data", Concat(valid, garbage), 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        StreamRef stream;
        // The 300000 trailing bytes arrive over several pieces after the decoder has reached its
        // end, so the worker has to keep taking chunks that yield no output and still stop.
        FeedInPieces(*stream.stream, c.bytes, {50000});
        ASSERT_TRUE(stream->WaitForCompletion());
        EXPECT_EQ(stream->GetError(), nullptr);
        EXPECT_TRUE(stream->IsWorkerDone());
        EXPECT_EQ(stream->GetLevelsAvailable(), c.levels);
    }
}

// Each corrupt stream ends with its message, makes no level available, and
// its worker ends by itself.
TEST(WebStream, CorruptStreamsEndWithTheirMessage)
{
    ConsoleCapture quiet;
    const auto levels = ThreeLevels();
    // The levels are flattened into the order in which the files lie in the data, so the index of
    // a file here is also the index of its end in ends.
    std::vector<FileEntry> files;
    for (const auto& l : levels)
        files.insert(files.end(), l.begin(), l.end());
    std::vector<std::uint32_t> ends;
    const Bytes data = MakeDecompressedData(files, &ends);
    HeaderSpec spec;
    // Level 0 owns files 0 and 1, so its end is the end of file 1. The value ends[0] falls inside
    // level 0 and is not a level end.
    spec.uncompressedEnds = {ends[1], ends[2], ends[3]};
    const Bytes header = MakeHeader(spec);
    const Bytes payload = Compress(data);

    // withPayload takes bytes that are already compressed, so a case can damage the LZMA data
    // itself. withData compresses what it is given, so decompression succeeds and only the
    // directory inside is wrong.
    auto withPayload = [&](Bytes p) { return Concat(header, p); };
    auto withData = [&](Bytes d) { return Concat(header, Compress(d)); };
    auto directoryOf =
        [&](const std::vector<std::pair<std::string, std::pair<std::uint32_t, std::uint32_t>>>& es,
            std::uint32_t count)
    {
        Bytes d;
        // The count is passed separately from the entries so that it can disagree with them. With
        // a count of 5 and one entry, the second entry would begin in the zero filling, with an
        // empty name.
        PutUInt32BE(d, count);
        for (const auto& e : es)
        {
            PutString(d, e.first);
            PutUInt32BE(d, e.second.first);
            PutUInt32BE(d, e.second.second);
        }
        // Filled up to the size of the proper data, so the output still reaches every level end in
        // the header and the directory is the only thing wrong.
        d.resize(data.size(), 0);
        return d;
    };
    HeaderSpec farSpec = spec;
    farSpec.padding = 140000;
    Bytes badProperties = payload;
    // The first byte packs the three values as (pb * 5 + lp) * 9 + lc. With lc up to 8 and lp and
    // pb up to 4, the highest valid value is 224.
    badProperties[0] = 225; // lc/lp/pb beyond their range
    Bytes hugeSize = payload;
    // The payload starts with 5 property bytes and an 8-byte size, lowest byte first. Byte 8 is
    // the fourth byte of that size, so 0x80 there adds 2^31.
    hugeSize[8] = 0x80; // announced size above 2^31 - 1
    Bytes badData = payload;
    // Byte 13 is the first one behind the 13 bytes of properties and size, so those are still
    // accepted and the failure comes from the decoder.
    badData[13] = 0xFF; // the range coder's first byte must be 0
    Bytes truncated(payload.begin(), payload.begin() + static_cast<long>(payload.size() / 2));
    Bytes dataTruncated = data;
    // Only 300 bytes are compressed, but the full size is announced further down, so the
    // compressed data is sound and merely ends too early.
    dataTruncated.resize(300);
    Bytes badSignature = withPayload(payload);
    badSignature[0] = 'q';

    // Longer than the 255 characters a file name may have.
    const std::string big = std::string(300, 'n');
    struct Case
    {
        const char* what;
        Bytes bytes;
        const char* message;
    } cases[] = {
        {"nothing at all", Bytes{}, QueltWebStream::kErrorParseHeader},
        {"not web data", badSignature, QueltWebStream::kErrorParseHeader},
        {"header beyond the first chunk", Concat(MakeHeader(farSpec), payload),
         QueltWebStream::kErrorParseHeader},
        {"cut inside the header", Bytes(header.begin(), header.end() - 2), QueltWebStream::kErrorParseHeader},
        {"no payload", header, CompressedFileStream::kErrorDecodeProperties},
        {"payload of 12 bytes", withPayload(Bytes(payload.begin(), payload.begin() + 12)),
         CompressedFileStream::kErrorDecodeProperties},
        {"invalid properties", withPayload(badProperties), CompressedFileStream::kErrorDecodeProperties},
        {"announced size too large", withPayload(hugeSize), CompressedFileStream::kErrorDecodeProperties},
        {"corrupt compressed data", withPayload(badData), CompressedFileStream::kErrorDecompression},
        {"payload cut short", withPayload(truncated), QueltWebStream::kErrorBadFileLength},
        {"data ends before the announced size", withPayload(Compress(dataTruncated, data.size())),
         QueltWebStream::kErrorBadFileLength},
        {"directory count beyond its entries", withData(directoryOf({{"level0", {100, 10}}}, 5)),
         CompressedFileStream::kErrorReadDirectory},
        {"directory name without its end",
         withData(
             [&]
             {
                 Bytes d;
                 PutUInt32BE(d, 1);
                 // No zero byte follows the first letter of the name, so the search for its end
                 // has to stop at the limit of the data.
                 d.resize(data.size(), 'a');
                 return d;
             }()),
         CompressedFileStream::kErrorReadDirectory},
        {"parent folder name", withData(directoryOf({{"..", {100, 10}}}, 1)),
         CompressedFileStream::kErrorReadDirectory},
        {"path in a name", withData(directoryOf({{"../../escaped", {100, 10}}}, 1)),
         CompressedFileStream::kErrorReadDirectory},
        {"absolute name", withData(directoryOf({{"/tmp/escaped", {100, 10}}}, 1)),
         CompressedFileStream::kErrorReadDirectory},
        {"backslash name", withData(directoryOf({{"..\\escaped", {100, 10}}}, 1)),
         CompressedFileStream::kErrorReadDirectory},
        {"the cache's own info file", withData(directoryOf({{"__info", {100, 10}}}, 1)),
         CompressedFileStream::kErrorReadDirectory},
        {"hidden name", withData(directoryOf({{".profile", {100, 10}}}, 1)),
         CompressedFileStream::kErrorReadDirectory},
        {"name too long", withData(directoryOf({{big, {100, 10}}}, 1)),
         CompressedFileStream::kErrorReadDirectory},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        StreamRef stream;
        FeedInPieces(*stream.stream, c.bytes, {4096, 100000});
        // A failed stream counts as completed too; only the error tells it from a good one.
        ASSERT_TRUE(stream->WaitForCompletion());
        ASSERT_NE(stream->GetError(), nullptr);
        EXPECT_STREQ(stream->GetError(), c.message);
        // A further update must not make levels available after the failure. In the directory
        // cases the output does reach the level ends, so the error alone has to hold them back.
        UpdateWebStreams();
        EXPECT_EQ(stream->GetLevelsAvailable(), 0);
        EXPECT_FALSE(stream->HasEnoughLevels());
    }
}

// A stream that describes more than its data holds keeps the levels that
// complete, with their files: a level table that ends beyond the data, an
// announced size smaller than the data, an announced size of 0. Only a size
// that differs from what was produced fails a stream.
TEST(WebStream, LevelsThatCompleteAreKeptWhenLaterOnesEndBeyondTheData)
{
    ConsoleCapture quiet;
    std::vector<FileEntry> files;
    for (const auto& level : ThreeLevels())
        files.insert(files.end(), level.begin(), level.end());
    std::vector<std::uint32_t> ends;
    const Bytes data = MakeDecompressedData(files, &ends);
    const std::uint32_t size = static_cast<std::uint32_t>(data.size());
    struct Case
    {
        const char* what;
        std::vector<std::uint32_t> levelEnds;
        std::uint32_t announcedSize;
        int levels;
        // Files and levels are counted separately. A level end of size + 1 is never reached, but
        // the file in that level is whole, so all 4 files are there with 2 levels. When the
        // announced size is ends[2], output stops there and the last file is missing along with
        // its level.
        size_t files; // the first this many files are there, the others not
    } cases[] = {
        {"a level ends beyond the data", {ends[1], ends[2], size + 1}, size, 2, 4},
        {"announced size smaller than the data", {ends[1], ends[2], ends[3]}, ends[2], 2, 3},
        {"announced size 0", {ends[1], ends[2], ends[3]}, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        HeaderSpec spec;
        spec.uncompressedEnds = c.levelEnds;
        StreamRef stream;
        FeedInPieces(*stream.stream, Concat(MakeHeader(spec), Compress(data, c.announcedSize)),
                     {4096, 100000});
        ASSERT_TRUE(stream->WaitForCompletion());
        EXPECT_EQ(stream->GetError(), nullptr);
        EXPECT_EQ(stream->GetLevelsAvailable(), c.levels);
        // The header keeps the default number of required levels, so a single level is enough
        // here.
        EXPECT_EQ(stream->HasEnoughLevels(), c.levels >= 1);
        auto& memory = static_cast<CompressedFileStreamMemory&>(stream->GetDecompressor());
        for (size_t i = 0; i < files.size(); ++i)
        {
            SCOPED_TRACE(files[i].name);
            const auto entry = memory.GetDirectory().find(files[i].name);
            // Compares presence with expectation and ends the test on a mismatch, so the entry is
            // not used below when it was not found.
            ASSERT_EQ(entry != memory.GetDirectory().end(), i < c.files);
            if (i < c.files)
            {
                EXPECT_TRUE(ReadBlocks(memory, entry->second.start, entry->second.end) == files[i].bytes);
            }
        }
    }
}

// Directory files whose offset or end lie beyond the data are left out,
// each reported once although the directory is read again as each level
// completes; the other files and the levels load.
TEST(WebStream, DirectoryFilesBeyondTheDataAreLeftOutAndReportedOnce)
{
    // The two misplaced files are empty and sit between the real ones, so moving them takes no
    // data away from level0 or level1.
    const std::vector<FileEntry> files = {{"level0", NoiseBytes(20000, 5)},
                                          {"far", Bytes{}},
                                          {"wrapped", Bytes{}},
                                          {"level1", NoiseBytes(800000, 6)}};
    std::vector<std::uint32_t> ends;
    Bytes data = MakeDecompressedData(files, &ends);
    // Overwrites the offset and size of one directory entry in place; they are the 8 bytes behind
    // the name's closing zero. The length of the data does not change, so the recorded ends stay
    // right. The name must be in the directory, since the search result is used unchecked.
    auto place = [&](const std::string& name, std::uint32_t offset, std::uint32_t size)
    {
        const std::string key = name + std::string(1, '\0');
        auto at =
            std::search(data.begin(), data.end(), key.begin(), key.end()) + static_cast<long>(key.size());
        Bytes fields;
        PutUInt32BE(fields, offset);
        PutUInt32BE(fields, size);
        std::copy(fields.begin(), fields.end(), at);
    };
    place("far", static_cast<std::uint32_t>(data.size()) + 10, 5);
    // In 32 bits, 0xFFFFFFF0 + 0x20 wraps around to 0x10, an end that looks well inside the data.
    // Checking the end alone would let this file through; the offset has to be checked too.
    place("wrapped", 0xFFFFFFF0u, 0x20);
    HeaderSpec spec;
    spec.uncompressedEnds = {ends[0], ends[3]};
    const Bytes file = Concat(MakeHeader(spec), Compress(data));
    const size_t firstPart = 2 * QueltWebStream::kChunkSize;

    ConsoleCapture quiet;
    LogEntryCapture log;
    StreamRef stream;
    stream->FeedData(file.data(), firstPart, false);
    ASSERT_TRUE(WaitFor(
        [&]
        {
            return stream->IsHeaderParsed() &&
                   stream->GetPayloadBytesFed() ==
                       static_cast<std::int64_t>(firstPart - stream->GetHeader().headerSize);
        }));
    // Reads the directory for the first time, for level 0. The completed stream below reads it
    // again, and that is where a second report could appear.
    UpdateWebStreams();
    EXPECT_EQ(stream->GetLevelsAvailable(), 1);
    stream->FeedData(file.data() + firstPart, file.size() - firstPart, true);
    ASSERT_TRUE(stream->WaitForCompletion());
    EXPECT_EQ(stream->GetError(), nullptr);
    EXPECT_EQ(stream->GetLevelsAvailable(), 2);

    const WebStreamDirectory& directory = stream->GetDecompressor().GetDirectory();
    EXPECT_EQ(directory.count("level0"), 1u);
    EXPECT_EQ(directory.count("level1"), 1u);
    for (const char* name : {"far", "wrapped"})
    {
        SCOPED_TRACE(name);
        EXPECT_EQ(directory.count(name), 0u);
        int reports = 0;
        // Looks for the name inside quotes, so only messages that name this very file are counted.
        for (const CapturedLogEntry& entry : log.Entries())
            reports += entry.message.find(std::string("'") + name + "'") != std::string::npos;
        EXPECT_EQ(reports, 1);
    }
}

TEST(WebStream, ReleasingWhileTheWorkerWaitsFreesEveryChunk)
{
    const Bytes file = MakeStream(ThreeLevels());
    // Taken first because earlier tests may have left chunks behind. From an empty pool the
    // stream's chunk is new and is added at the end, giving 1; from a pool of 3 one is borrowed
    // and returned, giving 3 again.
    const int pooledBefore = GetPooledStreamChunkCount();
    {
        QueltWebStream* stream = new QueltWebStream(nullptr, 0);
        stream->Retain();
        // A partial chunk: the worker waits for more data.
        stream->FeedData(file.data(), 1000, false);
        EXPECT_EQ(GetLiveWebStreamCount(), 1);
        // The end of the data was never announced, so waiting here would last forever; the call
        // returns false at once.
        EXPECT_FALSE(stream->WaitForCompletion()) << "a download that has not ended is not waited for";
        stream->Release();
    }
    EXPECT_EQ(GetLiveWebStreamCount(), 0);
    // The chunk came from the pool when an earlier stream left one there.
    EXPECT_EQ(GetPooledStreamChunkCount(), std::max(pooledBefore, 1));

    // Six queued chunks: four go back to the pool, the rest are freed.
    QueltWebStream* stream = new QueltWebStream(nullptr, 0);
    stream->Retain();
    // The valid signature in front keeps the noise from being turned down at its first bytes.
    Bytes junk =
        Concat(Bytes{'Q', 'u', 'e', 'l', 't', 'W', 'e', 'b'}, NoiseBytes(6 * QueltWebStream::kChunkSize, 3));
    // A matched pair on top of the creator's reference: the release must not end the stream while
    // that reference is left.
    stream->Retain();
    stream->Release();
    EXPECT_EQ(GetLiveWebStreamCount(), 1) << "one reference is still held";
    stream->FeedData(junk.data(), junk.size(), false);
    stream->Release();
    EXPECT_EQ(GetPooledStreamChunkCount(), QueltWebStream::kMaximumPooledChunks);
}

TEST(WebStream, WorkerThreadsAreKeptForLaterStreams)
{
    const Bytes file = MakeStream(ThreeLevels());
    {
        StreamRef first;
        FeedInPieces(*first.stream, file, {});
        ASSERT_TRUE(first->WaitForCompletion());
    }
    ASSERT_GE(QueltWebStream::GetIdleWorkerCount(), 1);
    // This count only grows as threads are started, so an unchanged value later on means that an
    // already running worker was used.
    const int started = QueltWebStream::GetStartedWorkerCount();

    // One stream after another, however each one's work ends, starts no thread.
    enum End
    {
        kComplete,
        kBadHeader,
        kReleasedWhileWaiting
    };
    // Each way of ending is followed by another stream, which shows that the worker can be used
    // again after it. The last two complete streams cover a return after a release in the middle
    // of a wait.
    for (End end : {kComplete, kBadHeader, kReleasedWhileWaiting, kComplete, kComplete})
    {
        SCOPED_TRACE(end);
        StreamRef stream;
        if (end == kReleasedWhileWaiting)
        {
            stream->FeedData(file.data(), 1000, false);
            // Leaving the iteration destroys the StreamRef, which releases the stream while its
            // worker is still waiting for the rest of the chunk.
            continue;
        }
        stream->SetThreadPriority(kHighPriority);
        FeedInPieces(*stream.stream, end == kBadHeader ? NoiseBytes(5000, 8) : file, {4096});
        ASSERT_TRUE(stream->WaitForCompletion());
        EXPECT_EQ(stream->GetLevelsAvailable(), end == kComplete ? 3 : 0);
        EXPECT_EQ(stream->GetError() != nullptr, end == kBadHeader);
    }
    EXPECT_EQ(QueltWebStream::GetStartedWorkerCount(), started);

    // Streams at the same time each have their own worker; the ones beyond
    // the kept number end with their stream.
    {
        // The vector holds pointers so that it moves only those when it grows; moving a StreamRef
        // itself would copy it and release its stream twice.
        std::vector<std::unique_ptr<StreamRef>> streams;
        for (int i = 0; i < 4; ++i)
        {
            streams.push_back(std::make_unique<StreamRef>());
            // Each worker waits for the rest while the others start.
            (*streams.back())->FeedData(file.data(), 100, false);
        }
        for (auto& stream : streams)
        {
            (*stream)->FeedData(file.data() + 100, file.size() - 100, true);
            ASSERT_TRUE((*stream)->WaitForCompletion());
            EXPECT_EQ((*stream)->GetLevelsAvailable(), 3);
        }
    }
    // At most the kept number of workers can have been idle, so the rest of the four had to be
    // started. If 2 were kept, at least 2 would be new.
    EXPECT_GE(QueltWebStream::GetStartedWorkerCount(), started + 4 - QueltWebStream::kMaximumKeptWorkers);
    EXPECT_EQ(QueltWebStream::GetIdleWorkerCount(), QueltWebStream::kMaximumKeptWorkers);
    const int afterConcurrent = QueltWebStream::GetStartedWorkerCount();
    {
        StreamRef stream;
        FeedInPieces(*stream.stream, file, {});
        ASSERT_TRUE(stream->WaitForCompletion());
        EXPECT_EQ(stream->GetLevelsAvailable(), 3);
    }
    EXPECT_EQ(QueltWebStream::GetStartedWorkerCount(), afterConcurrent);
}

TEST(WebStream, ReferencesKeepTheStreamUntilTheLastRelease)
{
    QueltWebStream* stream = new QueltWebStream(nullptr, 0);
    stream->Retain();
    stream->Retain();
    stream->Release();
    EXPECT_EQ(GetLiveWebStreamCount(), 1);
    stream->Release();
    EXPECT_EQ(GetLiveWebStreamCount(), 0);
}

TEST(CompressedFileStreamMemory, StepsAreAtMostTheOutputBuffer)
{
    // The first size fills one output step exactly, the second needs another step for a single
    // byte, the third fills two, and the last stays far below one.
    for (std::uint32_t size : {0x40000u, 0x40001u, 0x80000u, 100u})
    {
        SCOPED_TRACE(size);
        // Around the one file lie 14 bytes: 4 for the count, 2 for the name and its zero, 8 for
        // offset and size. Leaving them out of the noise makes the data exactly the wanted size,
        // which the next line confirms.
        const Bytes data = MakeDecompressedData({{"f", NoiseBytes(size - 4 - 2 - 8, size)}}, nullptr, 1);
        ASSERT_EQ(data.size(), size);
        const Bytes payload = Compress(data);
        CompressedFileStreamMemory memory;
        memory.Feed(payload.data(), payload.size());
        ASSERT_EQ(memory.GetError(), nullptr);
        EXPECT_EQ(memory.GetProduced(), static_cast<int>(size));
        // Rounds up: 0x40000 gives 1 step, 0x40001 and 0x80000 give 2, and 100 gives 1.
        EXPECT_EQ(memory.GetStepCount(), static_cast<int>((size + 0x3FFFF) / 0x40000));
        // 262144 bytes take 3 blocks, 524288 take 6 and 100 take 1.
        EXPECT_EQ(memory.GetBlockCount(), static_cast<int>(size / 102400 + 1));
        EXPECT_TRUE(ReadBlocks(memory, 0, size) == data);
    }
}

TEST(CompressedFileStreamMemory, PropertiesMayArriveInPieces)
{
    const Bytes data = MakeDecompressedData({{"f", NoiseBytes(5000, 1)}});
    const Bytes payload = Compress(data);
    CompressedFileStreamMemory memory;
    // Properties and size take 13 bytes, so the first calls cannot start the decoder and have to
    // keep their byte for the following ones.
    for (size_t i = 0; i < payload.size(); ++i)
        memory.Feed(payload.data() + i, 1);
    ASSERT_EQ(memory.GetError(), nullptr);
    EXPECT_EQ(memory.GetProduced(), static_cast<int>(data.size()));
    EXPECT_TRUE(ReadBlocks(memory, 0, static_cast<std::uint32_t>(data.size())) == data);
}

TEST(CompressedFileStreamMemory, FilesShowOnceTheirLastByteIsDecompressed)
{
    std::vector<std::uint32_t> ends;
    const Bytes data = MakeDecompressedData(
        {{"a", NoiseBytes(1000, 1)}, {"b", NoiseBytes(200000, 2)}, {"c", NoiseBytes(10, 3)}}, &ends, 1);
    const Bytes payload = Compress(data);
    CompressedFileStreamMemory memory;
    EXPECT_TRUE(memory.ReadDirectoryFromBlocks(false)) << "nothing decompressed yet: nothing to read";
    EXPECT_TRUE(memory.GetDirectory().empty());

    size_t fed = 0;
    // Runs a little past the end of "a" and stops long before the end of "b", as noise yields
    // about as much output as input. The second condition keeps the position within the payload,
    // so the final feed below gets a valid remainder.
    while (memory.GetProduced() < static_cast<int>(ends[0]) + 100 && fed + 1000 <= payload.size())
    {
        memory.Feed(payload.data() + fed, 1000);
        fed += 1000;
    }
    ASSERT_LT(memory.GetProduced(), static_cast<int>(ends[1]));
    ASSERT_TRUE(memory.ReadDirectoryFromBlocks(false));
    EXPECT_EQ(memory.GetDirectory().size(), 1u);
    EXPECT_EQ(memory.GetDirectory().count("a"), 1u);

    memory.Feed(payload.data() + fed, payload.size() - fed);
    ASSERT_TRUE(memory.ReadDirectoryFromBlocks(false));
    EXPECT_EQ(memory.GetDirectory().size(), 3u);
    // Files lie back to back here, so "c" starts where "b" ends.
    EXPECT_EQ(memory.GetDirectory().at("c").start, ends[1]);
    EXPECT_EQ(memory.GetDirectory().at("c").end, ends[2]);
}

TEST(CompressedFileStreamMemory, ADirectoryBeyondTheFirstBlockFails)
{
    // More names than fit in 102400 bytes.
    std::vector<FileEntry> files;
    // Each entry takes at least 39 bytes: 29 for the fixed part of the name, one digit, the
    // closing zero, and 8 for offset and size. That makes at least 234000 bytes, over twice a
    // block.
    for (int i = 0; i < 6000; ++i)
        files.push_back({"file-with-a-long-name-number-" + std::to_string(i), Bytes{1}});
    const Bytes data = MakeDecompressedData(files);
    // Each file holds one byte, so taking the number of files from the size leaves the directory.
    ASSERT_GT(data.size() - files.size(), 102400u);
    const Bytes payload = Compress(data);
    CompressedFileStreamMemory memory;
    memory.Feed(payload.data(), payload.size());
    ASSERT_EQ(memory.GetError(), nullptr);

    // The quiet read has to come first: once the second call has stored the error, it could no
    // longer be seen that this one left none.
    EXPECT_FALSE(memory.ReadDirectoryFromBlocks(true));
    EXPECT_EQ(memory.GetError(), nullptr) << "asked not to keep the error";
    EXPECT_FALSE(memory.ReadDirectoryFromBlocks(false));
    EXPECT_STREQ(memory.GetError(), CompressedFileStream::kErrorReadDirectory);
    EXPECT_TRUE(memory.GetDirectory().empty());
}

TEST(CompressedFileStream, TheDictionaryLimitBoundsHowFarBackThePayloadMayReach)
{
    // The second half repeats the first: the encoder refers 150000 bytes back.
    const Bytes half = NoiseBytes(150000, 7);
    const Bytes data = Concat(half, half);
    const Bytes payload = Compress(data);
    // Noise does not compress on its own, so a payload this small proves that the second half was
    // stored as a reference to the first.
    ASSERT_LT(payload.size(), 200000u);
    // Gives either the error or the number of bytes produced as text, so one column in the table
    // can hold both outcomes.
    auto decode = [&payload]()
    {
        CompressedFileStreamMemory memory;
        memory.Feed(payload.data(), payload.size());
        return memory.GetError() != nullptr ? std::string(memory.GetError())
                                            : std::to_string(memory.GetProduced());
    };
    ASSERT_EQ(CompressedFileStream::GetDictionaryLimit(), CompressedFileStream::kMaximumDictionarySize);

    struct Case
    {
        std::uint32_t limit;
        std::uint32_t applied;
        std::string result;
    };
    const std::string whole = std::to_string(data.size());
    // The reference reaches 150000 bytes back, so limits of 65536 and 131072 fail and 262144 is
    // enough. The last two rows show the limit being held in range: 0 is raised to 4096, and the
    // largest value is lowered to the maximum.
    const Case cases[] = {
        {65536, 65536, CompressedFileStream::kErrorDecompression},
        {131072, 131072, CompressedFileStream::kErrorDecompression},
        {262144, 262144, whole},
        {0, 4096, CompressedFileStream::kErrorDecompression},
        {0xFFFFFFFFu, CompressedFileStream::kMaximumDictionarySize, whole},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.limit);
        const std::uint32_t before = CompressedFileStream::SetDictionaryLimit(c.limit);
        EXPECT_EQ(CompressedFileStream::GetDictionaryLimit(), c.applied);
        const std::string result = decode();
        // The limit is shared by all decompressors, so it is put back before the next case. The
        // call returns the limit that was in force, which is the applied value and not the
        // requested one.
        EXPECT_EQ(CompressedFileStream::SetDictionaryLimit(before), c.applied);
        EXPECT_EQ(result, c.result);
    }
    EXPECT_EQ(CompressedFileStream::GetDictionaryLimit(), CompressedFileStream::kMaximumDictionarySize);
    EXPECT_EQ(decode(), whole);
}

TEST(CompressedFileStream, BigEndianReads)
{
    const std::uint8_t bytes[] = {0x01, 0x02, 0x03, 0x04, 0xFF};
    const std::uint8_t* cursor = bytes;
    std::uint32_t value = 0;
    EXPECT_TRUE(ReadUInt32BigEndian(cursor, bytes + 5, value));
    EXPECT_EQ(value, 0x01020304u);
    EXPECT_EQ(cursor, bytes + 4);
    // Only one byte is left, so the read fails and the cursor has to stay where it was.
    EXPECT_FALSE(ReadUInt32BigEndian(cursor, bytes + 5, value));
    EXPECT_EQ(cursor, bytes + 4);
    EXPECT_EQ(ByteSwap32(0x11223344u), 0x44332211u);
}

TEST(CompressedFileStream, FileNamesThatStayInTheirFolder)
{
    // Besides path parts, the check refuses a leading dot, the two names beginning with
    // underscores, and a tab, while a space is allowed. The two lengths at the end mark the limit:
    // 255 characters pass and 256 do not.
    struct Case
    {
        std::string name;
        bool valid;
    } cases[] = {
        {"level0", true},
        {"sharedassets0.assets", true},
        {"BuildPlayer-Level 1", true},
        {"", false},
        {".", false},
        {"..", false},
        {"../x", false},
        {"a/b", false},
        {"/abs", false},
        {"a\\b", false},
        {"__lock", false},
        {"__info", false},
        {".hidden", false},
        {"tab\there", false},
        {std::string(256, 'x'), false},
        {std::string(255, 'x'), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsValidWebStreamFileName(c.name), c.valid) << c.name;
}
} // namespace
