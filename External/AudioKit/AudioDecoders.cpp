/*
 * Turns sound bytes held in memory, or PCM pulled from a callback, into interleaved float frames.
 * The open functions choose a decoder by mode flag, leading signature or type hint, and hand it
 * over through the out pointer once its layout has passed the checks. Each decoder fills in the
 * channel count, rate and format it inherits from AudioDecoder, then serves Read and Seek, both
 * counted in frames, not samples. The Vorbis and MPEG decoders keep their own copy of the bytes in
 * a MemoryFile, which their libraries read through static callbacks. DecodeWhole drains a decoder
 * into one vector under a size limit.
 */
#include "External/AudioKit/AudioDecoders.h"

#include <mpg123.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Upper bound that ValidLayout sets on the rate. Decoders that get the rate as a long compare it
// with this bound before narrowing it to int.
constexpr int kMaxSampleRate = 384000;

// Put together byte by byte, so neither the alignment of p nor the host's byte order matters. The
// bytes 44 AC 00 00 give 0xAC44, which is 44100. The casts come before the shifts because a byte
// of 0x80 or more shifted by 24 would not fit a signed int.
std::uint32_t ReadLE32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

std::uint16_t ReadLE16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// Zero marks a format these decoders cannot read. Callers must refuse it before building a PCM or
// user stream decoder, since both divide by a frame size derived from this value.
int BytesPerSample(FMOD_SOUND_FORMAT format)
{
    switch (format)
    {
    case FMOD_SOUND_FORMAT_PCM8:
        return 1;
    case FMOD_SOUND_FORMAT_PCM16:
        return 2;
    case FMOD_SOUND_FORMAT_PCM24:
        return 3;
    case FMOD_SOUND_FORMAT_PCM32:
    case FMOD_SOUND_FORMAT_PCMFLOAT:
        return 4;
    default:
        return 0;
    }
}

// Scales integer samples by their type's negative full scale, so the lowest value maps to exactly
// -1 and the highest falls just short of 1. For 8 bits, 0 gives -1, 128 gives 0 and 255 gives
// 127/128.
float DecodeSample(const std::uint8_t* p, FMOD_SOUND_FORMAT format)
{
    switch (format)
    {
    case FMOD_SOUND_FORMAT_PCM8:
        return (static_cast<int>(p[0]) - 128) / 128.0f; // unsigned, as WAV stores it
    case FMOD_SOUND_FORMAT_PCM16:
        return static_cast<std::int16_t>(ReadLE16(p)) / 32768.0f;
    case FMOD_SOUND_FORMAT_PCM24:
    {
        // The three bytes go into the top of a 32-bit word, and the signed shift back by 8 then
        // copies the sign bit down. FF FF FF becomes 0xFFFFFF00, then -1. Without the detour it
        // would read as 16777215.
        const std::int32_t v =
            static_cast<std::int32_t>((std::uint32_t(p[0]) << 8) | (std::uint32_t(p[1]) << 16) |
                                      (std::uint32_t(p[2]) << 24)) >>
            8;
        return v / 8388608.0f;
    }
    case FMOD_SOUND_FORMAT_PCM32:
        // The division is done in double, which holds every 32-bit integer exactly, so rounding
        // happens once, in the conversion to float.
        return static_cast<float>(static_cast<std::int32_t>(ReadLE32(p)) / 2147483648.0);
    case FMOD_SOUND_FORMAT_PCMFLOAT:
    {
        const std::uint32_t bits = ReadLE32(p);
        float v;
        std::memcpy(&v, &bits, sizeof v);
        // Damaged data may hold infinities or NaNs: they would poison the mix.
        return v == v && v < 1e6f && v > -1e6f ? v : 0.0f;
    }
    default:
        return 0.0f;
    }
}

// Gate for layouts that come from files or callers. Frame sizes and buffer lengths are computed
// from these values afterwards, so a decoder must not be used with a layout that fails here.
bool ValidLayout(int channels, int rate)
{
    return channels >= 1 && channels <= kMaxDecodedChannels && rate >= 1 && rate <= kMaxSampleRate;
}

// Interleaved PCM frames held in memory (headerless, or a WAV's data chunk).
class PCMDecoder final : public AudioDecoder
{
public:
    // Expects a format and channel count that were already checked, because a frame size of zero
    // would divide by zero below.
    PCMDecoder(const std::uint8_t* data, size_t size, int channels, int rate, FMOD_SOUND_FORMAT format,
               FMOD_SOUND_TYPE type)
    {
        m_Channels = channels;
        m_SampleRate = rate;
        m_Format = format;
        m_Type = type;
        m_Bits = BytesPerSample(format) * 8;
        m_FrameBytes = static_cast<size_t>(BytesPerSample(format)) * static_cast<size_t>(channels);
        // Rounds down to whole frames, and the copy below leaves out the incomplete tail. Ten
        // bytes of 16-bit stereo, at 4 bytes a frame, give 2 frames and 8 bytes kept.
        m_LengthFrames = size / m_FrameBytes;
        m_Bytes.assign(data, data + m_LengthFrames * m_FrameBytes);
    }

    std::uint64_t Read(float* out, std::uint64_t frames) override
    {
        // m_Position never passes m_LengthFrames, so the subtraction cannot wrap. At the end it
        // yields 0, which callers take as the end of the sound.
        const std::uint64_t count = std::min(frames, m_LengthFrames - m_Position);
        const int sampleBytes = BytesPerSample(m_Format);
        const std::uint8_t* p = m_Bytes.data() + m_Position * m_FrameBytes;
        for (std::uint64_t i = 0; i < count * static_cast<std::uint64_t>(m_Channels); ++i, p += sampleBytes)
            out[i] = DecodeSample(p, m_Format);
        m_Position += count;
        return count;
    }

    bool Seek(std::uint64_t frame) override
    {
        // The position just past the last frame is accepted; a Read from there returns 0.
        if (frame > m_LengthFrames)
            return false;
        m_Position = frame;
        return true;
    }

private:
    std::vector<std::uint8_t> m_Bytes;
    size_t m_FrameBytes = 1;
    std::uint64_t m_Position = 0;
};

// Walks the RIFF chunks in file order until it meets the data chunk. The format must come before
// the data, and other chunks are stepped over. out is set on success and left alone on the error
// paths.
FMOD_RESULT OpenWav(const std::uint8_t* data, size_t size, std::unique_ptr<AudioDecoder>& out)
{
    if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0)
        return FMOD_ERR_FORMAT;
    // The RIFF size may claim more than the file holds; only the bytes present count.
    size_t at = 12;
    bool haveFormat = false;
    int channels = 0, rate = 0;
    FMOD_SOUND_FORMAT format = FMOD_SOUND_FORMAT_NONE;
    // Relies on at never exceeding size here, as the unsigned difference would otherwise wrap to a
    // huge number. Eight bytes are a chunk's id and size.
    while (size - at >= 8)
    {
        const std::uint8_t* chunk = data + at;
        const std::uint64_t chunkSize = ReadLE32(chunk + 4);
        const size_t available = size - at - 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0)
        {
            if (chunkSize < 16 || chunkSize > available)
                return FMOD_ERR_FILE_BAD;
            int tag = ReadLE16(chunk + 8);
            channels = ReadLE16(chunk + 10);
            // Clamped to one above the limit before the cast. A claimed rate of 0xFFFFFFFF would
            // otherwise turn negative as an int; here it becomes 384001, which ValidLayout
            // refuses.
            rate = static_cast<int>(std::min<std::uint32_t>(ReadLE32(chunk + 12), kMaxSampleRate + 1));
            const int blockAlign = ReadLE16(chunk + 20);
            const int bits = ReadLE16(chunk + 22);
            if (tag == 0xFFFE) // extensible: the sub-format's first two bytes are the tag
            {
                // The tag of the sub-format lies at offset 24 of the chunk's body, so the body
                // must hold at least 26 bytes for the two-byte read below.
                if (chunkSize < 26)
                    return FMOD_ERR_FILE_BAD;
                tag = ReadLE16(chunk + 8 + 24);
            }
            if (tag == 1 && bits == 8)
                format = FMOD_SOUND_FORMAT_PCM8;
            else if (tag == 1 && bits == 16)
                format = FMOD_SOUND_FORMAT_PCM16;
            else if (tag == 1 && bits == 24)
                format = FMOD_SOUND_FORMAT_PCM24;
            else if (tag == 1 && bits == 32)
                format = FMOD_SOUND_FORMAT_PCM32;
            else if (tag == 3 && bits == 32)
                format = FMOD_SOUND_FORMAT_PCMFLOAT;
            else
                return FMOD_ERR_FORMAT;
            // PCMDecoder works out the frame size from channels and format alone, so a file whose
            // block size disagrees would be read out of step. 16-bit stereo must state 2 * 2 = 4.
            if (!ValidLayout(channels, rate) || blockAlign != channels * (bits / 8))
                return FMOD_ERR_FILE_BAD;
            haveFormat = true;
        }
        else if (std::memcmp(chunk, "data", 4) == 0)
        {
            if (!haveFormat)
                return FMOD_ERR_FILE_BAD;
            // A data chunk cut short is refused as a whole, not played up to the cut. A data chunk
            // of size 0 passes and gives a sound of no frames.
            if (chunkSize > available)
                return FMOD_ERR_FILE_EOF;
            out = std::make_unique<PCMDecoder>(chunk + 8, static_cast<size_t>(chunkSize), channels, rate,
                                               format, FMOD_SOUND_TYPE_WAV);
            return FMOD_OK;
        }
        // Checked before at moves, so the step below passes the end of the file by one byte at
        // most.
        if (chunkSize > available)
            return FMOD_ERR_FILE_EOF;
        // Chunks are padded to an even length, and the size field leaves out the pad byte. A chunk
        // of 5 bytes moves at by 8 + 5 + 1 = 14.
        at += 8 + static_cast<size_t>(chunkSize) + (chunkSize & 1);
        // Happens when the last chunk has an odd size and its pad byte is absent. Going round
        // again would wrap size - at in the loop condition.
        if (at > size)
            break;
    }
    // The chunks ran out before any data chunk was found.
    return FMOD_ERR_FILE_BAD;
}

// A file's bytes held in memory, read and sought as the libraries ask.
class MemoryFile
{
public:
    MemoryFile(const std::uint8_t* data, size_t size) : m_Bytes(data, data + size) {}
    size_t Read(void* to, size_t count)
    {
        // A request past the end is cut to what is left, so a short or zero count tells the
        // library that the file has ended.
        count = std::min(count, m_Bytes.size() - m_Position);
        // An empty vector may return a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (count > 0)
            std::memcpy(to, m_Bytes.data() + m_Position, count);
        m_Position += count;
        return count;
    }
    // The new position, or -1 (and no move) when it would leave the file.
    std::int64_t Seek(std::int64_t offset, int whence)
    {
        std::int64_t base = 0;
        if (whence == SEEK_CUR)
            base = static_cast<std::int64_t>(m_Position);
        else if (whence == SEEK_END)
            base = static_cast<std::int64_t>(m_Bytes.size());
        else if (whence != SEEK_SET)
            return -1;
        // An offset longer than the file cannot land inside it from any base. Refusing it first
        // also keeps the sum below from overflowing, however wild the offset a damaged file leads
        // to.
        if (offset > static_cast<std::int64_t>(m_Bytes.size()) ||
            offset < -static_cast<std::int64_t>(m_Bytes.size()))
            return -1;
        const std::int64_t to = base + offset;
        // Catches what the offset test lets through: in a file of 100 bytes at position 40, an
        // offset of -50 would lead to -10. The end of the file itself is a valid position.
        if (to < 0 || to > static_cast<std::int64_t>(m_Bytes.size()))
            return -1;
        m_Position = static_cast<size_t>(to);
        return to;
    }
    size_t Tell() const { return m_Position; }
    size_t Remaining() const { return m_Bytes.size() - m_Position; }

private:
    std::vector<std::uint8_t> m_Bytes;
    size_t m_Position = 0;
};

// Ogg Vorbis from bytes in memory.
class VorbisDecoder final : public AudioDecoder
{
public:
    VorbisDecoder(const std::uint8_t* data, size_t size) : m_File(data, size) {}
    ~VorbisDecoder() override
    {
        // ov_clear is due only after a successful open, as a failed ov_open_callbacks cleans up
        // after itself.
        if (m_Open)
            ov_clear(&m_Vorbis);
    }

    // Must succeed before Read or Seek is called. The library keeps this object's address as its
    // data source, so the decoder must stay where it is from here on; OpenFileDecoder therefore
    // creates it on the heap first.
    FMOD_RESULT Open()
    {
        // The close callback is null because the bytes belong to m_File and go away with the
        // decoder.
        const ov_callbacks callbacks = {&ReadBytes, &SeekBytes, nullptr, &TellBytes};
        if (ov_open_callbacks(this, &m_Vorbis, nullptr, 0, callbacks) != 0)
            return FMOD_ERR_FORMAT;
        m_Open = true;
        const vorbis_info* info = ov_info(&m_Vorbis, -1);
        // The rate is a long, so it is compared with the limit before the cast to int could cut it
        // down to a value that looks valid.
        if (info == nullptr || info->rate > kMaxSampleRate ||
            !ValidLayout(info->channels, static_cast<int>(info->rate)))
            return FMOD_ERR_FILE_BAD;
        m_Channels = info->channels;
        m_SampleRate = static_cast<int>(info->rate);
        const ogg_int64_t total = ov_pcm_total(&m_Vorbis, -1);
        // ov_pcm_total reports errors as negative values; these become a length of 0 instead of
        // wrapping to a huge unsigned one.
        m_LengthFrames = total > 0 ? static_cast<std::uint64_t>(total) : 0;
        m_Type = FMOD_SOUND_TYPE_OGGVORBIS;
        // This is the format reported for the sound; Read still delivers floats.
        m_Format = FMOD_SOUND_FORMAT_PCM16;
        m_Bits = 16;
        return FMOD_OK;
    }

    // Loops because ov_read_float may return fewer frames than asked. A result below frames means
    // the stream ended or too many damaged pages came up.
    std::uint64_t Read(float* out, std::uint64_t frames) override
    {
        std::uint64_t done = 0;
        // Counts over the whole call: eight failures are skipped and the ninth ends the read with
        // the frames gathered so far.
        int failures = 0;
        while (done < frames)
        {
            float** pcm = nullptr;
            int section = 0;
            const long got = ov_read_float(
                &m_Vorbis, &pcm, static_cast<int>(std::min<std::uint64_t>(frames - done, 4096)), &section);
            if (got == 0)
                break;
            if (got < 0)
            {
                // A damaged page: skip it, but give up on a run of them.
                if (++failures > 8)
                    break;
                continue;
            }
            // A chained stream may change its layout; read only the channels we announced.
            const vorbis_info* info = ov_info(&m_Vorbis, section);
            // Channels missing from this section are filled with silence and surplus ones are
            // dropped, so the caller's interleaving keeps its stride of m_Channels.
            const int channels = info != nullptr ? info->channels : 0;
            for (long f = 0; f < got; ++f)
                for (int c = 0; c < m_Channels; ++c)
                {
                    const float v = c < channels ? pcm[c][f] : 0.0f;
                    // The library hands out one array per channel, which are interleaved here. In
                    // stereo, with done at 10, f = 2 and c = 1 goes to (10 + 2) * 2 + 1 = 25. NaN
                    // fails v == v and becomes silence, and the clamp also bounds infinities.
                    out[(done + static_cast<std::uint64_t>(f)) * static_cast<std::uint64_t>(m_Channels) +
                        static_cast<std::uint64_t>(c)] = v == v ? std::clamp(v, -8.0f, 8.0f) : 0.0f;
                }
            done += static_cast<std::uint64_t>(got);
        }
        return done;
    }

    bool Seek(std::uint64_t frame) override
    {
        return ov_pcm_seek(&m_Vorbis, static_cast<ogg_int64_t>(frame)) == 0;
    }

private:
    static size_t ReadBytes(void* ptr, size_t size, size_t count, void* source)
    {
        // Follows fread: it returns whole items, not bytes, and a zero item size would divide by
        // zero below.
        if (size == 0)
            return 0;
        MemoryFile& file = static_cast<VorbisDecoder*>(source)->m_File;
        // Bounding the item count first keeps the product within the remaining bytes, so it cannot
        // overflow. With 18 bytes left, a request for 10 items of 4 bytes copies 16 and returns 4.
        return file.Read(ptr, std::min(count, file.Remaining() / size) * size) / size;
    }
    static int SeekBytes(void* source, ogg_int64_t offset, int whence)
    {
        // The library expects 0 for success as from fseek, not the new position that MemoryFile
        // returns.
        return static_cast<VorbisDecoder*>(source)->m_File.Seek(offset, whence) < 0 ? -1 : 0;
    }
    static long TellBytes(void* source)
    {
        return static_cast<long>(static_cast<VorbisDecoder*>(source)->m_File.Tell());
    }

    MemoryFile m_File;
    OggVorbis_File m_Vorbis{};
    bool m_Open = false;
};

// MPEG audio (layers 1 to 3, with or without ID3 tags) from bytes in memory,
// through libmpg123 as 32-bit floats. The length comes from a scan of every
// frame; a later frame whose layout differs ends the sound there.
class MpegDecoder final : public AudioDecoder
{
public:
    MpegDecoder(const std::uint8_t* data, size_t size) : m_File(data, size) {}
    ~MpegDecoder() override
    {
        // Also cleans up after an Open that failed halfway, so the error returns there need not
        // free the handle.
        if (m_Handle != nullptr)
            mpg123_delete(m_Handle);
    }

    // The order matters: output formats and reader callbacks are set before the stream is opened,
    // the first frame's layout is then read and pinned, and the scan and the rewind come last. As
    // with Vorbis, the library holds this object's address from the open on.
    FMOD_RESULT Open()
    {
        // A function-local static runs the call once per process, even when several threads open
        // sounds at the same time.
        static const int s_Initialized = mpg123_init(); // does nothing in newer versions
        (void)s_Initialized;
        m_Handle = mpg123_new(nullptr, nullptr);
        if (m_Handle == nullptr)
            return FMOD_ERR_MEMORY;
        // Quiet: a damaged file is reported by our result, not on stderr.
        mpg123_param(m_Handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
        const long* rates = nullptr;
        size_t rateCount = 0;
        mpg123_rates(&rates, &rateCount);
        // Clears the default output formats, so that the loop below leaves float output as the one
        // encoding on offer, at each rate the library supports, in mono or stereo.
        mpg123_format_none(m_Handle);
        for (size_t i = 0; i < rateCount; ++i)
            mpg123_format(m_Handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
        if (mpg123_replace_reader_handle(m_Handle, &ReadBytes, &SeekBytes, nullptr) != MPG123_OK ||
            mpg123_open_handle(m_Handle, this) != MPG123_OK)
            return FMOD_ERR_FORMAT;
        long rate = 0;
        int channels = 0, encoding = 0;
        if (mpg123_getformat(m_Handle, &rate, &channels, &encoding) != MPG123_OK ||
            encoding != MPG123_ENC_FLOAT_32 || rate > kMaxSampleRate ||
            !ValidLayout(channels, static_cast<int>(rate)))
            return FMOD_ERR_FORMAT;
        // From here on every frame must decode to this layout.
        mpg123_format_none(m_Handle);
        mpg123_format(m_Handle, rate, channels, MPG123_ENC_FLOAT_32);
        // Walks the entire stream so that mpg123_length gives a counted length and not an estimate
        // from the first frames.
        if (mpg123_scan(m_Handle) != MPG123_OK)
            return FMOD_ERR_FILE_BAD;
        const off_t length = mpg123_length(m_Handle);
        // The scan and the format query have read ahead, so decoding goes back to the first frame.
        // An empty sound is refused here, unlike in the other file decoders.
        if (length <= 0 || mpg123_seek(m_Handle, 0, SEEK_SET) != 0)
            return FMOD_ERR_FILE_BAD;
        m_Channels = channels;
        m_SampleRate = static_cast<int>(rate);
        m_LengthFrames = static_cast<std::uint64_t>(length);
        m_Type = FMOD_SOUND_TYPE_MPEG;
        m_Format = FMOD_SOUND_FORMAT_PCM16;
        m_Bits = 16;
        return FMOD_OK;
    }

    std::uint64_t Read(float* out, std::uint64_t frames) override
    {
        const size_t frameBytes = sizeof(float) * static_cast<size_t>(m_Channels);
        std::uint64_t done = 0;
        while (done < frames)
        {
            // mpg123 counts in bytes, so the frame size converts both ways: for stereo floats,
            // 8192 bytes got are 1024 frames.
            size_t got = 0;
            const int result = mpg123_read(
                m_Handle,
                reinterpret_cast<unsigned char*>(out + done * static_cast<std::uint64_t>(m_Channels)),
                static_cast<size_t>(frames - done) * frameBytes, &got);
            // The samples are processed before the result is looked at, because a call that
            // reports the end or a format change may still have delivered data.
            float* first = out + done * static_cast<std::uint64_t>(m_Channels);
            const std::uint64_t gotFrames = got / frameBytes;
            for (std::uint64_t i = 0; i < gotFrames * static_cast<std::uint64_t>(m_Channels); ++i)
                first[i] = std::isfinite(first[i]) ? std::clamp(first[i], -8.0f, 8.0f) : 0.0f;
            done += gotFrames;
            // Stopping on an empty read as well keeps the loop from spinning when the library
            // reports success without progress.
            if (result != MPG123_OK || got == 0)
                break;
        }
        return done;
    }

    bool Seek(std::uint64_t frame) override
    {
        // The bound comes first, so the narrowing to off_t sees nothing larger than the scanned
        // length.
        return frame <= m_LengthFrames && mpg123_seek(m_Handle, static_cast<off_t>(frame), SEEK_SET) >= 0;
    }

private:
    static mpg123_ssize_t ReadBytes(void* source, void* to, size_t count)
    {
        return static_cast<mpg123_ssize_t>(static_cast<MpegDecoder*>(source)->m_File.Read(to, count));
    }
    static off_t SeekBytes(void* source, off_t offset, int whence)
    {
        return static_cast<off_t>(static_cast<MpegDecoder*>(source)->m_File.Seek(offset, whence));
    }

    MemoryFile m_File;
    mpg123_handle* m_Handle = nullptr;
};

// PCM pulled from a callback (a clip's queue of streamed data).
class UserStreamDecoder final : public AudioDecoder
{
public:
    // Expects a layout and a callback already checked by OpenUserStreamDecoder. The sound is not
    // owned; it is kept to be passed to the callback, so it must outlive the reads.
    UserStreamDecoder(FMOD::Sound* sound, const FMOD_CREATESOUNDEXINFO& info) : m_Sound(sound), m_Info(info)
    {
        m_Channels = info.numchannels;
        m_SampleRate = info.defaultfrequency;
        m_Format = info.format;
        m_Type = FMOD_SOUND_TYPE_USER;
        m_Bits = BytesPerSample(info.format) * 8;
        m_FrameBytes = static_cast<size_t>(BytesPerSample(info.format)) * static_cast<size_t>(m_Channels);
        // At least one frame, even when decodebuffersize is 0; with an empty buffer Read would ask
        // for 0 frames for ever.
        const size_t chunk = std::max<size_t>(info.decodebuffersize, m_FrameBytes);
        // Rounded down to whole frames, so a callback's block never ends inside one. A
        // decodebuffersize of 10 with 4-byte frames gives a buffer of 8 bytes.
        m_Buffer.resize(chunk / m_FrameBytes * m_FrameBytes);
    }

    // Data that is not there yet plays as silence.
    std::uint64_t Read(float* out, std::uint64_t frames) override
    {
        std::uint64_t done = 0;
        const std::uint64_t chunkFrames = m_Buffer.size() / m_FrameBytes;
        const int sampleBytes = BytesPerSample(m_Format);
        while (done < frames)
        {
            const std::uint64_t count = std::min(chunkFrames, frames - done);
            const unsigned int bytes = static_cast<unsigned int>(count * m_FrameBytes);
            float* to = out + done * static_cast<std::uint64_t>(m_Channels);
            // A failed callback silences its own block, and the loop goes on to the next. The full
            // count is returned either way, so this decoder never signals an end through a short
            // read.
            if (m_Info.pcmreadcallback(m_Sound, m_Buffer.data(), bytes) != FMOD_OK)
                std::fill(to, to + count * static_cast<std::uint64_t>(m_Channels), 0.0f);
            else
                for (std::uint64_t i = 0; i < count * static_cast<std::uint64_t>(m_Channels); ++i)
                    to[i] =
                        DecodeSample(m_Buffer.data() + i * static_cast<std::uint64_t>(sampleBytes), m_Format);
            done += count;
        }
        return done;
    }

    // A stream cannot be repositioned from here. Frame 0 is accepted without any action, so the
    // callback is not told to start over.
    bool Seek(std::uint64_t frame) override { return frame == 0; }

private:
    FMOD::Sound* m_Sound;
    FMOD_CREATESOUNDEXINFO m_Info;
    size_t m_FrameBytes = 1;
    std::vector<std::uint8_t> m_Buffer;
};
// A decoder of a file's bytes, once it opened them.
template <class D>
FMOD_RESULT OpenFileDecoder(const std::uint8_t* data, size_t size, std::unique_ptr<AudioDecoder>& out)
{
    // If Open fails, the decoder is destroyed on return, which releases its library state, and out
    // keeps its earlier value.
    auto decoder = std::make_unique<D>(data, size);
    const FMOD_RESULT result = decoder->Open();
    if (result == FMOD_OK)
        out = std::move(decoder);
    return result;
}

// An ID3 tag, or the eleven set bits of an MPEG frame's sync word.
bool LooksLikeMpeg(const std::uint8_t* data, size_t size)
{
    // The size tests come first in each half, so short or empty input is never read past its end.
    // FF FB matches, since FB & E0 is E0.
    return (size >= 3 && std::memcmp(data, "ID3", 3) == 0) ||
           (size >= 2 && data[0] == 0xFF && (data[1] & 0xE0) == 0xE0);
}
} // namespace

// Raw mode trusts the caller's layout and looks at no signature. Otherwise the RIFF and Ogg
// signatures win over the caller's type hint, and the looser MPEG test comes last. out is empty
// after any failure.
FMOD_RESULT OpenAudioDecoder(const std::uint8_t* data, size_t size, FMOD_MODE mode,
                             const FMOD_CREATESOUNDEXINFO* exinfo, std::unique_ptr<AudioDecoder>& out)
{
    out.reset();
    if (data == nullptr && size != 0)
        return FMOD_ERR_INVALID_PARAM;
    if (mode & FMOD_OPENRAW)
    {
        // Headerless data says nothing about itself, so the layout has to come from exinfo. The
        // tests run from left to right, and the null test guards the others.
        if (exinfo == nullptr || BytesPerSample(exinfo->format) == 0 ||
            !ValidLayout(exinfo->numchannels, exinfo->defaultfrequency))
            return FMOD_ERR_INVALID_PARAM;
        out = std::make_unique<PCMDecoder>(data, size, exinfo->numchannels, exinfo->defaultfrequency,
                                           exinfo->format, FMOD_SOUND_TYPE_RAW);
        return FMOD_OK;
    }
    if (size >= 4 && std::memcmp(data, "RIFF", 4) == 0)
        return OpenWav(data, size, out);
    if (size >= 4 && std::memcmp(data, "OggS", 4) == 0)
        return OpenFileDecoder<VorbisDecoder>(data, size, out);
    const bool mpegAsked = exinfo != nullptr && (exinfo->suggestedsoundtype == FMOD_SOUND_TYPE_MPEG ||
                                                 exinfo->suggestedsoundtype == FMOD_SOUND_TYPE_AUDIOQUEUE);
    // With the hint, data that lacks a tag or sync word at its start still goes to mpg123, which
    // decides for itself.
    if (mpegAsked || LooksLikeMpeg(data, size))
        return OpenMpegDecoder(data, size, out);
    return FMOD_ERR_FORMAT;
}

FMOD_RESULT OpenMpegDecoder(const std::uint8_t* data, size_t size, std::unique_ptr<AudioDecoder>& out)
{
    out.reset();
    if (data == nullptr && size != 0)
        return FMOD_ERR_INVALID_PARAM;
    return OpenFileDecoder<MpegDecoder>(data, size, out);
}

FMOD_RESULT OpenUserStreamDecoder(FMOD::Sound* sound, const FMOD_CREATESOUNDEXINFO* exinfo,
                                  std::unique_ptr<AudioDecoder>& out)
{
    out.reset();
    if (exinfo == nullptr || exinfo->pcmreadcallback == nullptr || BytesPerSample(exinfo->format) == 0 ||
        !ValidLayout(exinfo->numchannels, exinfo->defaultfrequency))
        return FMOD_ERR_INVALID_PARAM;
    out = std::make_unique<UserStreamDecoder>(sound, *exinfo);
    return FMOD_OK;
}

// Reads from the decoder's present position and does not rewind first. After an error on the way,
// samples holds what was decoded up to then.
FMOD_RESULT DecodeWhole(AudioDecoder& decoder, std::vector<float>& samples)
{
    const std::uint64_t channels = static_cast<std::uint64_t>(decoder.GetChannels());
    const std::uint64_t expected = decoder.GetLengthFrames();
    // Refuses by the announced length before any memory is reserved for it.
    if (expected * channels > kMaxDecodedSamples)
        return FMOD_ERR_MEMORY;
    samples.clear();
    samples.reserve(expected * channels);
    std::vector<float> chunk(4096 * channels);
    for (;;)
    {
        const std::uint64_t got = decoder.Read(chunk.data(), 4096);
        if (got == 0)
            break;
        // Checked again on the running total, as the announced length may be 0 or less than what
        // the decoder delivers.
        if (samples.size() + got * channels > kMaxDecodedSamples)
            return FMOD_ERR_MEMORY;
        samples.insert(samples.end(), chunk.begin(),
                       chunk.begin() + static_cast<std::ptrdiff_t>(got * channels));
    }
    return FMOD_OK;
}
