#pragma once
// The mixer's decoders: headerless PCM in a given layout, WAV files, Ogg
// Vorbis (libvorbisfile) and MPEG audio (libmpg123), read from bytes in memory. Every length in a file is
// checked against the bytes there; a damaged or truncated file is refused
// with a result code, never read past its end.

#include "External/AudioKit/AudioKit.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// The most channels a sound may have, and the largest sample the mixer
// decodes whole (frames x channels floats; longer sounds must stream).
constexpr int kMaxDecodedChannels = 8;
constexpr std::uint64_t kMaxDecodedSamples = std::uint64_t(1) << 26;

class AudioDecoder
{
public:
    virtual ~AudioDecoder() = default;
    int GetChannels() const { return m_Channels; }
    int GetSampleRate() const { return m_SampleRate; }
    // Frames in the sound; 0 when unknown (a user stream).
    std::uint64_t GetLengthFrames() const { return m_LengthFrames; }
    FMOD_SOUND_TYPE GetType() const { return m_Type; }
    FMOD_SOUND_FORMAT GetFormat() const { return m_Format; }
    int GetBits() const { return m_Bits; }
    // Reads up to `frames` frames as interleaved floats; fewer at the end.
    virtual std::uint64_t Read(float* out, std::uint64_t frames) = 0;
    // Moves the read position to a frame; false when it cannot.
    virtual bool Seek(std::uint64_t frame) = 0;

protected:
    int m_Channels = 0;
    int m_SampleRate = 0;
    std::uint64_t m_LengthFrames = 0;
    FMOD_SOUND_TYPE m_Type = FMOD_SOUND_TYPE_UNKNOWN;
    FMOD_SOUND_FORMAT m_Format = FMOD_SOUND_FORMAT_NONE;
    int m_Bits = 0;
};

// A decoder for the bytes, which it copies. FMOD_OPENRAW reads headerless PCM
// in exinfo's layout; otherwise the bytes are a WAV, an Ogg Vorbis or an MPEG
// file (MPEG also when exinfo suggests the MPEG or the audio-queue type).
FMOD_RESULT OpenAudioDecoder(const std::uint8_t* data, size_t size, FMOD_MODE mode,
                             const FMOD_CREATESOUNDEXINFO* exinfo, std::unique_ptr<AudioDecoder>& out);

// A decoder for the bytes of an MPEG audio file (layers 1 to 3), which it copies.
FMOD_RESULT OpenMpegDecoder(const std::uint8_t* data, size_t size, std::unique_ptr<AudioDecoder>& out);

// A stream whose PCM comes from exinfo->pcmreadcallback, asked for
// exinfo->decodebuffersize bytes at a time; `sound` is handed to the callback.
FMOD_RESULT OpenUserStreamDecoder(FMOD::Sound* sound, const FMOD_CREATESOUNDEXINFO* exinfo,
                                  std::unique_ptr<AudioDecoder>& out);

// Decodes the whole sound into interleaved floats (at most kMaxDecodedSamples).
FMOD_RESULT DecodeWhole(AudioDecoder& decoder, std::vector<float>& samples);
