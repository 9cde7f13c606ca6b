#pragma once
// What the audio decode fuzz target does with one input, shared with the test
// that runs its committed corpus (Tests/External/AudioKit).
//
// Byte 0 is the mode. With bit 0 set the data is headerless PCM whose layout
// is bytes 1 to 4 (channels, sample format, sample rate low and high byte),
// otherwise it is a file (WAV, Ogg Vorbis or MPEG). With bit 1 set the sound is
// read as a stream (reads and seeks back and forth), otherwise decoded whole.
// Decoded samples must be finite and whole frames.

#include "External/AudioKit/AudioDecoders.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

// Reads what a decoder opened: as a stream (reads and seeks back and forth)
// or whole. Decoded samples must be finite and whole frames.
inline void ReadFuzzedSound(AudioDecoder& decoder, bool stream)
{
    const size_t channels = static_cast<size_t>(decoder.GetChannels());
    if (channels < 1 || channels > kMaxDecodedChannels)
        std::abort();
    std::vector<float> samples;
    if (stream)
    {
        std::vector<float> block(300 * channels);
        decoder.Read(block.data(), 300);
        decoder.Seek(decoder.GetLengthFrames() / 2);
        decoder.Read(block.data(), 300);
        decoder.Seek(decoder.GetLengthFrames() + 1);
        if (!decoder.Seek(0))
            return;
        for (int i = 0; i < 64; ++i)
        {
            const std::uint64_t got = decoder.Read(block.data(), 300);
            if (got > 300)
                std::abort();
            samples.insert(samples.end(), block.begin(),
                           block.begin() + static_cast<std::ptrdiff_t>(got * channels));
            if (got == 0)
                break;
        }
    }
    else if (DecodeWhole(decoder, samples) != FMOD_OK)
        return;
    if (samples.size() % channels != 0)
        std::abort();
    for (float v : samples)
        if (!std::isfinite(v))
            std::abort();
}

inline int RunAudioDecodeFuzzInput(const std::uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const std::uint8_t mode = data[0];
    size_t skip = 1;
    FMOD_CREATESOUNDEXINFO info{};
    FMOD_MODE openMode = FMOD_DEFAULT;
    if (mode & 1)
    {
        if (size < 5)
            return 0;
        info.numchannels = data[1] % 10;
        info.format = static_cast<FMOD_SOUND_FORMAT>(data[2] % 7);
        info.defaultfrequency = data[3] | (data[4] << 8);
        openMode = FMOD_OPENRAW;
        skip = 5;
    }
    std::unique_ptr<AudioDecoder> decoder;
    if (OpenAudioDecoder(data + skip, size - skip, openMode, &info, decoder) != FMOD_OK)
        return 0;
    ReadFuzzedSound(*decoder, (mode & 2) != 0);
    return 0;
}
