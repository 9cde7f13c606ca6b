#pragma once
// Builds streamed web data for tests and fuzz seeds: the directory and files
// of the decompressed data, its LZMA-alone compression (liblzma) and the
// header in front of it.

#include <cstdint>
#include <cstring>
#include <lzma.h>
#include <string>
#include <vector>

namespace webstream
{
using Bytes = std::vector<std::uint8_t>;

struct FileEntry
{
    std::string name;
    Bytes bytes;
};

inline void PutUInt32BE(Bytes& out, std::uint32_t v)
{
    out.push_back(static_cast<std::uint8_t>(v >> 24));
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

inline void PutString(Bytes& out, const std::string& s)
{
    out.insert(out.end(), s.begin(), s.end());
    out.push_back(0);
}

// Bytes that do not compress much, from a seed.
inline Bytes NoiseBytes(size_t size, std::uint32_t seed)
{
    Bytes out(size);
    std::uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i)
    {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = static_cast<std::uint8_t>(x);
    }
    return out;
}

// The decompressed data: the directory, then the files in order, each
// starting at a multiple of `alignment` (serialized files count their
// padding from the start of the data). fileEnds (when given) receives each
// file's end offset.
inline Bytes MakeDecompressedData(const std::vector<FileEntry>& files,
                                  std::vector<std::uint32_t>* fileEnds = nullptr,
                                  std::uint32_t alignment = 16)
{
    auto align = [alignment](std::uint32_t v) { return (v + alignment - 1) / alignment * alignment; };
    std::uint32_t directorySize = 4;
    for (const FileEntry& f : files)
        directorySize += static_cast<std::uint32_t>(f.name.size() + 1 + 8);
    Bytes out;
    PutUInt32BE(out, static_cast<std::uint32_t>(files.size()));
    std::uint32_t offset = directorySize;
    for (const FileEntry& f : files)
    {
        offset = align(offset);
        PutString(out, f.name);
        PutUInt32BE(out, offset);
        PutUInt32BE(out, static_cast<std::uint32_t>(f.bytes.size()));
        offset += static_cast<std::uint32_t>(f.bytes.size());
    }
    for (const FileEntry& f : files)
    {
        out.resize(align(static_cast<std::uint32_t>(out.size())), 0);
        out.insert(out.end(), f.bytes.begin(), f.bytes.end());
        if (fileEnds != nullptr)
            fileEnds->push_back(static_cast<std::uint32_t>(out.size()));
    }
    return out;
}

// One LZMA encoder per thread, kept: liblzma reuses an encoder's tables when
// the same stream is set up again, so a fuzz input that compresses its
// payload does not allocate and free them (several hundred KB) each time.
struct KeptEncoder
{
    KeptEncoder() = default;
    KeptEncoder(const KeptEncoder&) = delete;
    KeptEncoder& operator=(const KeptEncoder&) = delete;
    ~KeptEncoder() { lzma_end(&stream); }
    lzma_stream stream = LZMA_STREAM_INIT;
};

// LZMA-alone compression with the real size written into the size field
// (liblzma writes "unknown"); the encoder's end marker stays after the data.
// announcedSize replaces the size when not ~0.
inline Bytes Compress(const Bytes& data, std::uint64_t announcedSize = ~0ull,
                      std::uint32_t dictionarySize = 1u << 20)
{
    lzma_options_lzma options;
    lzma_lzma_preset(&options, 6);
    options.dict_size = dictionarySize;
    thread_local KeptEncoder s_Encoder;
    lzma_stream& stream = s_Encoder.stream;
    if (lzma_alone_encoder(&stream, &options) != LZMA_OK)
        return {};
    Bytes out(data.size() + data.size() / 2 + 4096);
    stream.next_in = data.data();
    stream.avail_in = data.size();
    stream.next_out = out.data();
    stream.avail_out = out.size();
    lzma_ret result;
    do
        result = lzma_code(&stream, LZMA_FINISH);
    while (result == LZMA_OK);
    out.resize(out.size() - stream.avail_out);
    if (result != LZMA_STREAM_END || out.size() < 13)
        return {};
    const std::uint64_t size = announcedSize != ~0ull ? announcedSize : data.size();
    for (int i = 0; i < 8; ++i)
        out[5 + static_cast<size_t>(i)] = static_cast<std::uint8_t>(size >> (8 * i));
    return out;
}

struct HeaderSpec
{
    std::uint32_t version = 2;
    std::string firstText = "quelt/web";
    std::string secondText = "1.0.0";
    std::uint32_t reserved = 0;
    std::uint32_t levelsRequired = 1;
    std::vector<std::uint32_t> uncompressedEnds; // one per level
    std::uint32_t tailValue = 7;
    std::uint32_t padding = 0;        // bytes between the fields and the payload
    std::int64_t headerSizeDelta = 0; // added to the true header size
};

inline Bytes MakeHeader(const HeaderSpec& spec)
{
    Bytes fields;
    PutString(fields, "QueltWeb");
    PutUInt32BE(fields, spec.version);
    PutString(fields, spec.firstText);
    PutString(fields, spec.secondText);
    PutUInt32BE(fields, spec.reserved);
    const size_t headerSizeAt = fields.size();
    PutUInt32BE(fields, 0);
    PutUInt32BE(fields, spec.levelsRequired);
    PutUInt32BE(fields, static_cast<std::uint32_t>(spec.uncompressedEnds.size()));
    for (std::uint32_t end : spec.uncompressedEnds)
    {
        PutUInt32BE(fields, end); // compressed end: not used by the reader
        PutUInt32BE(fields, end);
    }
    if (spec.version >= 2)
        PutUInt32BE(fields, spec.tailValue);
    fields.resize(fields.size() + spec.padding, 0xEE);
    const std::uint32_t headerSize =
        static_cast<std::uint32_t>(static_cast<std::int64_t>(fields.size()) + spec.headerSizeDelta);
    fields[headerSizeAt] = static_cast<std::uint8_t>(headerSize >> 24);
    fields[headerSizeAt + 1] = static_cast<std::uint8_t>(headerSize >> 16);
    fields[headerSizeAt + 2] = static_cast<std::uint8_t>(headerSize >> 8);
    fields[headerSizeAt + 3] = static_cast<std::uint8_t>(headerSize);
    return fields;
}

inline Bytes Concat(const Bytes& a, const Bytes& b)
{
    Bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// A whole stream: one level per group of files, each level ending with the
// last file of its group.
inline Bytes MakeStream(const std::vector<std::vector<FileEntry>>& levels, HeaderSpec spec = HeaderSpec())
{
    std::vector<FileEntry> files;
    std::vector<size_t> lastOfLevel;
    for (const auto& level : levels)
    {
        files.insert(files.end(), level.begin(), level.end());
        lastOfLevel.push_back(files.size());
    }
    std::vector<std::uint32_t> ends;
    const Bytes data = MakeDecompressedData(files, &ends);
    spec.uncompressedEnds.clear();
    for (size_t last : lastOfLevel)
        spec.uncompressedEnds.push_back(last == 0 ? 0 : ends[last - 1]);
    if (spec.levelsRequired > spec.uncompressedEnds.size())
        spec.levelsRequired = static_cast<std::uint32_t>(spec.uncompressedEnds.size());
    return Concat(MakeHeader(spec), Compress(data));
}
} // namespace webstream
