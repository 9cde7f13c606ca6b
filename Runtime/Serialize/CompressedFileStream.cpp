/*
 * Turns pieces of an LZMA payload into decoded steps for a derived class. Feed collects the 13
 * header bytes, DecodeProperties builds the decoder and the output buffer from them, and
 * DecompressData decodes what follows, passing each step to WriteDecompressed before raising the
 * produced count. The derived classes run ReadDirectory on decoded bytes and receive the files
 * through AddFile. SetError keeps the first error, and while one is set Feed returns at once.
 */
#include "Runtime/Serialize/CompressedFileStream.h"

#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <lzma.h>
#include <new>

// Decoding goes through liblzma's raw LZMA1 decoder rather than its
// LZMA-alone decoder: the alone decoder takes all 8 size bytes at their word
// and sizes its dictionary from the properties alone, while this format uses
// only the low 32 bits of the size and the dictionary never needs to exceed
// the data it decodes. Output is asked for only up to the announced size, so
// the decoder is never told to finish: a stream without an end marker simply
// stops once the size is reached, and bytes after that are never looked at.

const char* const CompressedFileStream::kErrorDecodeProperties =
    "Invalid Quelt Web File (Couldn't Decode Properties).";
const char* const CompressedFileStream::kErrorDecompression =
    "Invalid Quelt Web File (Decompression Failure).";
const char* const CompressedFileStream::kErrorReadDirectory =
    "Invalid Quelt Web File (Can't read Directory).";

struct CompressedFileStream::Decoder
{
    // The initialiser puts the stream in a state lzma_end accepts, so FreeDecoder also works after
    // lzma_raw_decoder has failed.
    lzma_stream stream = LZMA_STREAM_INIT;
};

static std::atomic<std::uint32_t> gWebStreamDictionaryLimit{CompressedFileStream::kMaximumDictionarySize};

std::uint32_t CompressedFileStream::SetDictionaryLimit(std::uint32_t bytes)
{
    const std::uint32_t clamped =
        std::clamp<std::uint32_t>(bytes, LZMA_DICT_SIZE_MIN, kMaximumDictionarySize);
    return gWebStreamDictionaryLimit.exchange(clamped, std::memory_order_acq_rel);
}

std::uint32_t CompressedFileStream::GetDictionaryLimit()
{
    return gWebStreamDictionaryLimit.load(std::memory_order_acquire);
}

bool ReadUInt32BigEndian(const std::uint8_t*& cursor, const std::uint8_t* end, std::uint32_t& out)
{
    if (cursor == nullptr || end < cursor || end - cursor < 4)
        return false;
    std::uint32_t value;
    // Copied with memcpy because the cursor may be unaligned after a name of odd length. On a
    // little-endian host the bytes 00 00 01 00 load as 0x00010000 and the swap gives 0x00000100,
    // or 256.
    std::memcpy(&value, cursor, 4);
    out = ByteSwap32(value);
    cursor += 4;
    return true;
}

std::uint32_t ByteSwap32(std::uint32_t value)
{
    return ((value & 0xFFu) << 24) | ((value & 0xFF00u) << 8) | ((value >> 8) & 0xFF00u) | (value >> 24);
}

bool IsValidWebStreamFileName(const std::string& name)
{
    if (name.empty() || name.size() > 255 || name[0] == '.')
        return false;
    if (name == "__lock" || name == "__info")
        return false;
    for (char c : name)
    {
        // Plain char may be signed; without the cast, UTF-8 bytes from 0x80 up would be negative,
        // compare below 0x20 and be refused.
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F)
            return false;
    }
    return true;
}

CompressedFileStream::CompressedFileStream() = default;

CompressedFileStream::~CompressedFileStream()
{
    FreeDecoder();
}

void CompressedFileStream::SetError(const char* message)
{
    const char* none = nullptr;
    // Succeeds while no error is stored, so a later failure cannot hide the first cause. The
    // pointer is stored, not the text, so the message must outlive the stream.
    m_Error.compare_exchange_strong(none, message, std::memory_order_acq_rel);
}

void CompressedFileStream::FreeDecoder()
{
    if (m_Decoder != nullptr)
    {
        lzma_end(&m_Decoder->stream);
        m_Decoder.reset();
    }
}

void CompressedFileStream::Feed(const std::uint8_t* data, size_t length)
{
    if (GetError() != nullptr || data == nullptr || length == 0)
        return;
    if (!ArePropertiesDecoded())
    {
        // Takes no more than the header still lacks. With pieces of 10 and 20 bytes, the first
        // leaves 3 to go and returns; the second gives 3 to the header and 17 to DecompressData.
        const size_t take = std::min(length, static_cast<size_t>(kPropertiesHeaderSize - m_HeaderBytes));
        std::memcpy(m_Header + m_HeaderBytes, data, take);
        m_HeaderBytes += static_cast<int>(take);
        data += take;
        length -= take;
        if (m_HeaderBytes < kPropertiesHeaderSize)
            return;
        if (!DecodeProperties(m_Header))
            return;
    }
    DecompressData(data, length);
}

void CompressedFileStream::EndOfInput()
{
    if (!ArePropertiesDecoded())
        SetError(kErrorDecodeProperties);
}

bool CompressedFileStream::DecodeProperties(const std::uint8_t* header)
{
    // Bytes 00 00 10 00 give 0x00100000, or 1048576. The casts come before the shifts because a
    // byte promoted to int could run into the sign bit when shifted by 24.
    std::uint32_t expected =
        static_cast<std::uint32_t>(header[5]) | static_cast<std::uint32_t>(header[6]) << 8 |
        static_cast<std::uint32_t>(header[7]) << 16 | static_cast<std::uint32_t>(header[8]) << 24;
    if (expected > kMaximumExpectedSize)
    {
        SetError(kErrorDecodeProperties);
        return false;
    }

    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (lzma_properties_decode(&filters[0], nullptr, header, 5) != LZMA_OK || filters[0].options == nullptr)
    {
        SetError(kErrorDecodeProperties);
        return false;
    }
    lzma_options_lzma* options = static_cast<lzma_options_lzma*>(filters[0].options);
    const std::uint32_t wanted = std::max<std::uint32_t>(expected, LZMA_DICT_SIZE_MIN);
    // A header asking for 64 MB with 1 MB of announced data gets 1 MB under the default limit;
    // with 100 announced bytes it gets 4096. The next line lifts a header value under the minimum,
    // such as 0, to 4096.
    options->dict_size = std::min({options->dict_size, wanted, GetDictionaryLimit()});
    options->dict_size = std::max<std::uint32_t>(options->dict_size, LZMA_DICT_SIZE_MIN);

    m_Decoder.reset(new (std::nothrow) Decoder);
    lzma_ret result = m_Decoder != nullptr ? lzma_raw_decoder(&m_Decoder->stream, filters) : LZMA_MEM_ERROR;
    std::free(options);
    if (result != LZMA_OK)
    {
        FreeDecoder();
        SetError(kErrorDecodeProperties);
        return false;
    }

    m_ExpectedSize = expected;
    // A step never outgrows the announced size.
    m_OutputBuffer.reset(new (std::nothrow)
                             std::uint8_t[std::clamp<std::uint32_t>(expected, 1, kOutputBufferSize)]);
    if (m_OutputBuffer == nullptr)
    {
        // Nothing could be decoded without the buffer; the stream cannot go on.
        FreeDecoder();
        SetError(kErrorDecodeProperties);
        return false;
    }
    // Stored last and with release order: a thread that sees true through ArePropertiesDecoded
    // also sees m_ExpectedSize.
    m_PropertiesDecoded.store(true, std::memory_order_release);
    return true;
}

void CompressedFileStream::DecompressData(const std::uint8_t* data, size_t length)
{
    while (length > 0 && !m_DecoderEnded && GetError() == nullptr && m_Decoder != nullptr)
    {
        const std::uint32_t produced = static_cast<std::uint32_t>(GetProduced());
        const std::uint32_t remaining = m_ExpectedSize - produced;
        if (remaining == 0)
            return; // bytes after the announced size are not part of the data
        // Keeps the decoder from writing past the announced size. For 600000 bytes, full steps
        // take 262144, 262144 and 75712; a step is shorter when its input runs out.
        const size_t limit = std::min<size_t>(remaining, kOutputBufferSize);

        lzma_stream& stream = m_Decoder->stream;
        stream.next_in = data;
        stream.avail_in = length;
        stream.next_out = m_OutputBuffer.get();
        stream.avail_out = limit;
        const lzma_ret result = lzma_code(&stream, LZMA_RUN);
        const size_t consumed = length - stream.avail_in;
        const size_t made = limit - stream.avail_out;
        if (result != LZMA_OK && result != LZMA_STREAM_END)
        {
            SetError(kErrorDecompression);
            return;
        }
        if (made > 0)
        {
            // The order matters: the kind reads GetProduced as the step's start offset, and a
            // reader on another thread that sees the raised count must find the bytes already
            // stored.
            WriteDecompressed(static_cast<int>(made));
            m_Produced.fetch_add(static_cast<int>(made), std::memory_order_release);
            ++m_StepCount;
        }
        data += consumed;
        length -= consumed;
        if (result == LZMA_STREAM_END)
            m_DecoderEnded = true; // an end marker before the announced size
        else if (consumed == 0 && made == 0)
            return;
    }
}

bool CompressedFileStream::ReadDirectory(const std::uint8_t* data, size_t length)
{
    m_Directory.clear();
    const std::uint8_t* cursor = data;
    const std::uint8_t* end = data != nullptr ? data + length : nullptr;
    auto fail = [this]()
    {
        m_Directory.clear();
        SetError(kErrorReadDirectory);
        return false;
    };

    std::uint32_t count;
    if (!ReadUInt32BigEndian(cursor, end, count))
        return fail();
    // Nothing is reserved for count up front. An entry takes at least 9 bytes (the terminating
    // zero and two 32-bit values), so an overstated count fails when the bytes run out.
    for (std::uint32_t i = 0; i < count; ++i)
    {
        const void* zero = std::memchr(cursor, 0, static_cast<size_t>(end - cursor));
        if (zero == nullptr)
            return fail();
        std::string name(reinterpret_cast<const char*>(cursor),
                         static_cast<const std::uint8_t*>(zero) - cursor);
        cursor = static_cast<const std::uint8_t*>(zero) + 1;
        std::uint32_t offset, size;
        if (!ReadUInt32BigEndian(cursor, end, offset) || !ReadUInt32BigEndian(cursor, end, size))
            return fail();
        if (!IsValidWebStreamFileName(name))
            return fail();
        // Summed in 64 bits: 0xFFFFFFF0 + 0x20 is 0x100000010, which 32 bits would wrap to 0x10
        // and let pass. After the check the sum fits 32 bits again.
        const std::uint64_t fileEnd = static_cast<std::uint64_t>(offset) + size;
        if (fileEnd > m_ExpectedSize)
        {
            // The data never reaches its end: the file is left out and the
            // others load.
            if (m_EntriesBeyondData.insert(name).second)
                ErrorString(
                    Format("Invalid Quelt Web File: the file '%s' of the directory ends beyond the data "
                           "(%llu of %u bytes) and is left out.",
                           name.c_str(), static_cast<unsigned long long>(fileEnd), m_ExpectedSize));
            continue;
        }
        AddFile(name, offset, static_cast<std::uint32_t>(fileEnd));
    }
    return true;
}

void CompressedFileStream::Complete()
{
    // The sizes, the directory and the error stay readable afterwards.
    m_OutputBuffer.reset();
    FreeDecoder();
}
