#pragma once
// What the web-stream fuzz target does with one input, shared with the test
// that runs the committed corpus (Tests/Runtime/Serialize).
//
// Input: one mode byte, then the bytes of a web-data file.
//   bit 0     decompress into the disk cache (a private cache root) instead
//             of memory
//   bit 1     the payload after the header is given uncompressed: it is
//             compressed here first, so mutations reach the directory reader
//   bits 2-4  the size of the pieces the file is fed in
// The stream must end by itself, make no level available once it has an
// error, make every level that its data completes available when it has
// none, and write nothing outside the cache root.

#include "Runtime/Serialize/CachingManager.h"
#include "Runtime/Serialize/CompressedFileStream.h"
#include "Runtime/Serialize/QueltWebStream.h"
#include "Tests/TestSupport/WebStreamWriter.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace webstreamfuzz
{
// A folder holding only the cache root, made once per process and removed
// at exit.
struct CacheParentFolder
{
    CacheParentFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "quelt-webfuzz-XXXXXX").string();
        const char* made = mkdtemp(pattern.data());
        path = made != nullptr ? std::string(made) : std::string();
    }
    ~CacheParentFolder()
    {
        std::error_code ignored;
        if (!path.empty())
            std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

inline const std::string& CacheParent()
{
    static const CacheParentFolder folder;
    return folder.path;
}

// The decoder's dictionary limit for one input; the one before comes back.
struct ScopedDictionaryLimit
{
    explicit ScopedDictionaryLimit(std::uint32_t bytes)
        : before(CompressedFileStream::SetDictionaryLimit(bytes))
    {
    }
    ~ScopedDictionaryLimit() { CompressedFileStream::SetDictionaryLimit(before); }
    ScopedDictionaryLimit(const ScopedDictionaryLimit&) = delete;
    ScopedDictionaryLimit& operator=(const ScopedDictionaryLimit&) = delete;
    std::uint32_t before;
};

// The decoder's dictionary limit while an input runs. Inputs are a few KB, so
// payloads that need more are rare; mutated headers that announce large
// sizes would otherwise have the decoder allocate (and the sanitizer map and
// poison) up to 128 MB for an input of a few bytes.
inline constexpr std::uint32_t kFuzzDictionaryLimit = 1u << 20;

// True when the folder holds no name but `allowed` (none when null). Read
// with getdents64 into a buffer on the stack: the C library's directory
// stream allocates 32 KB a listing, which under AddressSanitizer cost more
// than the rest of a small input.
inline bool FolderHoldsOnly(const std::string& path, const char* allowed)
{
    const int folder = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return false;
    alignas(8) char buffer[4096];
    bool only = true;
    ssize_t got;
    while (only && (got = getdents64(folder, buffer, sizeof(buffer))) > 0)
        for (ssize_t at = 0; at < got;)
        {
            const dirent64* entry = reinterpret_cast<const dirent64*>(buffer + at);
            at += entry->d_reclen;
            const char* name = entry->d_name;
            if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0 &&
                (allowed == nullptr || std::strcmp(name, allowed) != 0))
                only = false;
        }
    close(folder);
    return only && got == 0;
}

// True when the cache root holds nothing but an empty "Temp".
inline bool HoldsOnlyAnEmptyTempFolder(const std::string& root)
{
    return FolderHoldsOnly(root, CachingManager::kTempFolderName) &&
           FolderHoldsOnly(root + "/" + CachingManager::kTempFolderName, nullptr);
}
} // namespace webstreamfuzz

inline int RunWebStreamFuzzInput(const std::uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 21))
        return 0;
    const webstreamfuzz::ScopedDictionaryLimit limit(webstreamfuzz::kFuzzDictionaryLimit);
    const std::uint8_t mode = data[0];
    webstream::Bytes file(data + 1, data + size);

    if (mode & 2)
    {
        QueltWebHeader header;
        if (QueltWebStream::ParseHeader(file.data(), file.data() + file.size(), header) == kWebStreamParsed)
        {
            const webstream::Bytes raw(file.begin() + header.headerSize, file.end());
            file.resize(header.headerSize);
            // The smallest dictionary: the encoder's tables grow with it,
            // and at the default size their allocation outweighed the rest.
            const webstream::Bytes packed = webstream::Compress(raw, ~0ull, LZMA_DICT_SIZE_MIN);
            file.insert(file.end(), packed.begin(), packed.end());
        }
    }

    const bool disk = (mode & 1) != 0 && !webstreamfuzz::CacheParent().empty();
    const std::string root = webstreamfuzz::CacheParent() + "/cache";
    if (disk && GetCachingRootFolder() != root)
        SetCachingRootFolder(root);

    static const size_t kPieces[8] = {1, 7, 100, 4096, 65536, 131071, 131072, 1u << 22};
    const size_t piece = kPieces[(mode >> 2) & 7];

    QueltWebStream* stream = new QueltWebStream(disk ? "https://example.com/fuzz" : nullptr, 2000000000);
    stream->Retain();
    size_t at = 0;
    while (at < file.size())
    {
        const size_t n = std::min(piece, file.size() - at);
        stream->FeedData(file.data() + at, n, at + n == file.size());
        at += n;
    }
    if (file.empty())
        stream->FeedData(nullptr, 0, true);
    if (!stream->WaitForCompletion())
        std::abort(); // every byte was delivered: the worker must end
    UpdateWebStreams();
    const bool failed = stream->GetError() != nullptr;
    const int levels = stream->GetLevelsAvailable();
    // Without an error, the levels in order up to the first that ends
    // beyond the data.
    int complete = 0;
    if (stream->IsHeaderParsed())
    {
        const std::vector<WebStreamLevelInfo>& table = stream->GetHeader().levels;
        const std::uint32_t produced = static_cast<std::uint32_t>(stream->GetDecompressor().GetProduced());
        while (complete < static_cast<int>(table.size()) &&
               table[static_cast<size_t>(complete)].uncompressedEnd <= produced)
            ++complete;
    }
    stream->Release();

    if (failed && levels != 0)
        std::abort();
    if (!failed && levels != complete)
        std::abort();
    if (disk)
    {
        if (!webstreamfuzz::FolderHoldsOnly(webstreamfuzz::CacheParent(), "cache"))
            std::abort();
        // The next input starts from an empty cache. A stream that made no
        // entry leaves the cache as a fresh manager would find it (its
        // temporary folder is gone, no bytes counted), so the manager and
        // its folders are kept; else the cache goes and the next input's
        // manager scans it afresh.
        if (!webstreamfuzz::HoldsOnlyAnEmptyTempFolder(root))
        {
            std::error_code error;
            std::filesystem::remove_all(root, error);
            SetCachingRootFolder(root);
        }
    }
    return 0;
}

// Sound streams of several shapes, each with mode bytes for both kinds and
// the uncompressed form.
inline std::vector<std::vector<std::uint8_t>> MakeWebStreamFuzzSeeds()
{
    using namespace webstream;
    std::vector<std::vector<FileEntry>> shapes[] = {
        {{{"level0", NoiseBytes(300, 1)}}},
        {{{"level0", Bytes(2000, 'a')}, {"sharedassets0.assets", NoiseBytes(500, 2)}}, {{"level1", Bytes{}}}},
        {{}, {{"a", Bytes{1, 2, 3}}}},
    };
    std::vector<std::vector<std::uint8_t>> seeds;
    for (const auto& levels : shapes)
    {
        HeaderSpec spec;
        const Bytes stream = MakeStream(levels, spec);
        // The same stream with the payload left uncompressed.
        QueltWebHeader header;
        QueltWebStream::ParseHeader(stream.data(), stream.data() + stream.size(), header);
        std::vector<FileEntry> files;
        for (const auto& level : levels)
            files.insert(files.end(), level.begin(), level.end());
        const Bytes raw =
            Concat(Bytes(stream.begin(), stream.begin() + header.headerSize), MakeDecompressedData(files));
        for (std::uint8_t mode : {0x00, 0x01, 0x0C, 0x09})
        {
            seeds.push_back(Concat(Bytes{mode}, stream));
            seeds.push_back(Concat(Bytes{static_cast<std::uint8_t>(mode | 2)}, raw));
        }
    }
    HeaderSpec v1;
    v1.version = 1;
    v1.uncompressedEnds = {0};
    seeds.push_back(Concat(Bytes{0}, Concat(MakeHeader(v1), Compress(Bytes{}))));
    return seeds;
}
