#pragma once
// The decompressor behind a web stream. It takes the payload of streamed web
// data as it arrives (LZMA-alone layout: 5 property bytes, the uncompressed
// size as 8 bytes little-endian of which the low 32 bits count, then the
// compressed data), decodes it in steps of at most 256 KB into one reused
// buffer and hands every step to its kind: memory blocks
// (CompressedFileStreamMemory) or the disk cache (CompressedFileStreamDiskCache).
// The decompressed data begins with a directory of the files it holds.
//
// Feed, the decoding and the kinds' writing run on the web stream's worker
// thread. The produced count and the error may be read from the main thread
// while the worker advances them.
//
// Everything here is outside input: the decoder's dictionary is clamped to
// the announced size, output stops at the announced size (bytes after it are
// ignored), directory entries that end beyond that size are left out, and
// names that could leave a cache folder are refused.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

// One file of the directory: [start, end) in the decompressed data.
struct WebStreamDirectoryEntry
{
    std::uint32_t end = 0;
    // Memory kind: the block array the file lies in; disk kind: none.
    std::uint8_t** handle = nullptr;
    std::uint32_t start = 0;
};
using WebStreamDirectory = std::map<std::string, WebStreamDirectoryEntry>;

// Reads a big-endian 32-bit value and advances the cursor; false (cursor
// unchanged) when fewer than 4 bytes remain before end.
bool ReadUInt32BigEndian(const std::uint8_t*& cursor, const std::uint8_t* end, std::uint32_t& out);
std::uint32_t ByteSwap32(std::uint32_t value);

// True when a directory entry's name can name a file inside a folder: not
// empty, no '/' or '\\', not "." or "..", not hidden or otherwise skipped by
// folder listings, not one of the cache's own "__lock" and "__info", at most
// 255 bytes, no control characters.
bool IsValidWebStreamFileName(const std::string& name);

class CompressedFileStream
{
public:
    static constexpr int kOutputBufferSize = 0x40000;
    static constexpr int kPropertiesHeaderSize = 13; // 5 property bytes + 8 size bytes
    // The produced count is a signed 32-bit value.
    static constexpr std::uint32_t kMaximumExpectedSize = 0x7FFFFFFF;
    // Largest dictionary the decoder allocates for a payload larger than it;
    // smaller payloads never need more than their own size.
    static constexpr std::uint32_t kMaximumDictionarySize = 1u << 27;

    // The largest dictionary of streams whose properties are decoded from
    // now on, for the whole process: kMaximumDictionarySize unless set
    // lower; clamped to [4096, kMaximumDictionarySize]. A payload that
    // refers further back than the limit fails to decompress. Returns the
    // limit before.
    static std::uint32_t SetDictionaryLimit(std::uint32_t bytes);
    static std::uint32_t GetDictionaryLimit();

    CompressedFileStream();
    virtual ~CompressedFileStream();
    CompressedFileStream(const CompressedFileStream&) = delete;
    CompressedFileStream& operator=(const CompressedFileStream&) = delete;

    // Payload bytes in arrival order. Does nothing once an error is set.
    // The first 13 bytes (properties and size) may arrive split over calls.
    void Feed(const std::uint8_t* data, size_t length);
    // The payload has ended: a payload too short to hold its properties fails
    // here with "Invalid Quelt Web File (Couldn't Decode Properties).".
    void EndOfInput();

    // Reads the directory at the start of the decompressed data: a big-endian
    // count, then per entry a 0-terminated name, offset and size (big-endian).
    // Empties the directory first and calls AddFile for every entry. A file
    // that ends beyond the announced size is left out (reported once per
    // name). A read past length or an invalid name sets "Invalid Quelt Web
    // File (Can't read Directory)." and fails.
    bool ReadDirectory(const std::uint8_t* data, size_t length);

    // Frees the output buffer and the decoder.
    virtual void Complete();
    virtual bool IsDiskCache() const = 0;

    // Null when there is no error.
    const char* GetError() const { return m_Error.load(std::memory_order_acquire); }
    bool ArePropertiesDecoded() const { return m_PropertiesDecoded.load(std::memory_order_acquire); }
    // Valid once the properties are decoded.
    std::uint32_t GetExpectedSize() const { return m_ExpectedSize; }
    // Decompressed bytes handed to the kind so far.
    int GetProduced() const { return m_Produced.load(std::memory_order_acquire); }
    // Number of decoded steps so far (each at most kOutputBufferSize bytes).
    int GetStepCount() const { return m_StepCount; }
    const WebStreamDirectory& GetDirectory() const { return m_Directory; }

    static const char* const kErrorDecodeProperties;
    static const char* const kErrorDecompression;
    static const char* const kErrorReadDirectory;

protected:
    // One decoded step of `length` bytes lies at the start of the output
    // buffer; the produced count is still the one before the step.
    virtual void WriteDecompressed(int length) = 0;
    virtual void AddFile(const std::string& name, std::uint32_t start, std::uint32_t end) = 0;

    // Keeps the first error.
    void SetError(const char* message);
    // Replaces the error (also with none).
    void ReplaceError(const char* message) { m_Error.store(message, std::memory_order_release); }
    const std::uint8_t* GetOutputBuffer() const { return m_OutputBuffer.get(); }

    WebStreamDirectory m_Directory;

private:
    struct Decoder;

    // Decodes the 13-byte properties header; false sets the error.
    bool DecodeProperties(const std::uint8_t* header);
    void DecompressData(const std::uint8_t* data, size_t length);
    void FreeDecoder();

    std::unique_ptr<Decoder> m_Decoder;
    std::unique_ptr<std::uint8_t[]> m_OutputBuffer;
    std::uint32_t m_ExpectedSize = 0;
    std::atomic<int> m_Produced{0};
    std::atomic<bool> m_PropertiesDecoded{false};
    std::atomic<const char*> m_Error{nullptr};
    int m_StepCount = 0;
    // The decoder reported the end of its stream; later input is ignored.
    bool m_DecoderEnded = false;
    // The properties header while it arrives in pieces.
    std::uint8_t m_Header[kPropertiesHeaderSize] = {};
    int m_HeaderBytes = 0;
    // Directory files left out because they end beyond the data, each
    // reported once although the directory is read again.
    std::set<std::string> m_EntriesBeyondData;
};
