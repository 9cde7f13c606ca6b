/*
 * Creates, describes and releases sounds. createSound and createStream both go through MakeSound,
 * which takes its data from a path, from memory or from the caller's functions, opens a decoder on
 * it, and then either keeps that decoder for streaming or decodes everything at once. The system
 * owns finished sounds in m_Sounds, and callers hold plain pointers that end with release. Adding
 * and releasing happen under m_Lock, because a release must also free the channels that use the
 * sound.
 */
#include "External/AudioKit/MixerObjects.h"
#include "Runtime/Serialize/FileUtilities.h"

#include <algorithm>

namespace AudioMixing
{
namespace
{
FMOD_RESULT ReadSoundFile(const char* path, std::vector<std::uint8_t>& bytes)
{
    if (path == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    std::string text;
    FileOpenError error;
    if (!ReadRegularFile(path, kMaxWholeFileBytes, &text, &error))
        return error.failure == FileOpenFailure::kMissing ? FMOD_ERR_FILE_NOTFOUND : FMOD_ERR_FILE_BAD;
    bytes.assign(text.begin(), text.end());
    return FMOD_OK;
}

// Reads a file through the caller's functions, as far as it goes.
FMOD_RESULT ReadUserSoundFile(const char* name, const FMOD_CREATESOUNDEXINFO& info,
                              std::vector<std::uint8_t>& bytes)
{
    if (info.userread == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    unsigned int size = 0;
    void* handle = nullptr;
    void* userdata = info.userdata;
    // useropen gets the address of userdata and may replace it; the read and close calls below
    // pass on whatever it left there.
    FMOD_RESULT result = info.useropen(name, 0, &size, &handle, &userdata);
    if (result != FMOD_OK)
        return result;
    std::uint8_t buffer[65536];
    for (;;)
    {
        unsigned int got = 0;
        result = info.userread(handle, buffer, sizeof buffer, &got, userdata);
        // End of file may come together with the last bytes, so they are stored before the loop
        // ends. A 100000-byte file read in full buffers gives 65536, then 34464.
        if (result != FMOD_OK && result != FMOD_ERR_FILE_EOF)
            break;
        // The cap keeps a reported count larger than the buffer from reading past its end.
        bytes.insert(bytes.end(), buffer, buffer + std::min<unsigned int>(got, sizeof buffer));
        if (result == FMOD_ERR_FILE_EOF || got == 0 || bytes.size() > (std::size_t(1) << 28))
        {
            result = FMOD_OK;
            break;
        }
    }
    // Reached after a failed read too, so a handle that was opened is closed on both paths.
    if (info.userclose != nullptr)
        info.userclose(handle, userdata);
    return result;
}
} // namespace

FMOD_RESULT MixerSound::release()
{
    // The lock belongs to the system, not to the sound, so it can still be let go once this object
    // is gone. No member may be touched after ReleaseSound.
    Mutex::AutoLock lock(m_System.m_Lock);
    m_System.ReleaseSound(this); // deletes this
    return FMOD_OK;
}

FMOD_RESULT MixerSound::getLength(unsigned int* length, FMOD_TIMEUNIT unit)
{
    if (length == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    switch (unit)
    {
    case FMOD_TIMEUNIT_PCM:
        *length = static_cast<unsigned int>(std::min<std::uint64_t>(m_Frames, 0xFFFFFFFFu));
        return FMOD_OK;
    // Multiplying before dividing keeps the part of a second: 66150 frames at 44100 give 1500,
    // while dividing first would give 1000.
    case FMOD_TIMEUNIT_MS:
        *length = static_cast<unsigned int>(m_Frames * 1000 / static_cast<std::uint64_t>(m_Rate));
        return FMOD_OK;
    case FMOD_TIMEUNIT_PCMBYTES:
        *length = static_cast<unsigned int>(std::min<std::uint64_t>(m_Frames * FrameBytes(), 0xFFFFFFFFu));
        return FMOD_OK;
    default:
        return FMOD_ERR_INVALID_PARAM;
    }
}

FMOD_RESULT MixerSound::getFormat(FMOD_SOUND_TYPE* type, FMOD_SOUND_FORMAT* format, int* channels, int* bits)
{
    if (type)
        *type = m_Type;
    if (format)
        *format = m_Format;
    if (channels)
        *channels = m_Channels;
    if (bits)
        *bits = m_Bits;
    return FMOD_OK;
}

FMOD_RESULT MixerSound::getDefaults(float* frequency, float* volume, float* pan, int* priority)
{
    if (frequency)
        *frequency = static_cast<float>(m_Rate);
    if (volume)
        *volume = 1.0f;
    if (pan)
        *pan = 0.0f;
    if (priority)
        *priority = kDefaultPriority;
    return FMOD_OK;
}

FMOD_RESULT MixerSound::setMode(FMOD_MODE mode)
{
    Mutex::AutoLock lock(m_System.m_Lock);
    // The bits that tell how the sound was opened outlast the change: a stream given
    // FMOD_LOOP_NORMAL stays marked FMOD_CREATESTREAM.
    m_Mode = (m_Mode & (FMOD_CREATESTREAM | FMOD_OPENUSER | FMOD_OPENMEMORY | FMOD_OPENRAW)) | mode;
    return FMOD_OK;
}

FMOD_RESULT MixerSound::getMode(FMOD_MODE* mode)
{
    if (mode == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *mode = m_Mode;
    return FMOD_OK;
}

FMOD_RESULT MixerSound::setUserData(void* userdata)
{
    m_UserData = userdata;
    return FMOD_OK;
}

FMOD_RESULT MixerSound::getUserData(void** userdata)
{
    if (userdata == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *userdata = m_UserData;
    return FMOD_OK;
}

std::uint64_t MixerSound::FrameBytes() const
{
    // Counts at least one byte per channel, so a format of fewer than 8 bits doesn't give a zero
    // size; 16-bit stereo gives 4.
    return static_cast<std::uint64_t>(m_Channels) * static_cast<std::uint64_t>(std::max(m_Bits / 8, 1));
}

FMOD_RESULT MixerSystem::createSound(const char* name_or_data, FMOD_MODE mode, FMOD_CREATESOUNDEXINFO* exinfo,
                                     FMOD::Sound** sound)
{
    return MakeSound(name_or_data, mode, exinfo, sound);
}

FMOD_RESULT MixerSystem::createStream(const char* name_or_data, FMOD_MODE mode,
                                      FMOD_CREATESOUNDEXINFO* exinfo, FMOD::Sound** sound)
{
    return MakeSound(name_or_data, mode | FMOD_CREATESTREAM, exinfo, sound);
}

// Works without m_Lock until the sound is complete, so slow reading and decoding don't hold up
// code that needs the lock. When a later step fails, *sound stays null and the half-made sound is
// freed.
FMOD_RESULT MixerSystem::MakeSound(const char* name_or_data, FMOD_MODE mode, FMOD_CREATESOUNDEXINFO* exinfo,
                                   FMOD::Sound** sound)
{
    if (sound == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *sound = nullptr;
    if (!m_Initialized)
        return FMOD_ERR_UNINITIALIZED;
    // No audio-queue codec here: hardware-only decoding is refused as
    // the device does when the codec is busy; otherwise the bytes decide.
    if (exinfo != nullptr && exinfo->suggestedsoundtype == FMOD_SOUND_TYPE_AUDIOQUEUE &&
        exinfo->audioqueuepolicy != nullptr &&
        *exinfo->audioqueuepolicy == FMOD_AUDIOQUEUE_CODECPOLICY_HARDWAREONLY)
        return FMOD_ERR_NEEDSHARDWARE;
    auto made = std::make_unique<MixerSound>(*this);
    std::unique_ptr<AudioDecoder> decoder;
    FMOD_RESULT result = FMOD_OK;
    if (mode & FMOD_OPENUSER)
    {
        result = OpenUserStreamDecoder(made.get(), exinfo, decoder);
        // Set even if the caller left it out, so that the decoder is kept below rather than run to
        // its end at once.
        mode |= FMOD_CREATESTREAM;
    }
    else if (mode & FMOD_OPENMEMORY)
    {
        // A bare pointer carries no size, so exinfo is required here for its length.
        if (name_or_data == nullptr || exinfo == nullptr)
            return FMOD_ERR_INVALID_PARAM;
        result = OpenAudioDecoder(reinterpret_cast<const std::uint8_t*>(name_or_data), exinfo->length, mode,
                                  exinfo, decoder);
    }
    else
    {
        std::vector<std::uint8_t> bytes;
        result = exinfo != nullptr && exinfo->useropen != nullptr
                     ? ReadUserSoundFile(name_or_data, *exinfo, bytes)
                     : ReadSoundFile(name_or_data, bytes);
        if (result == FMOD_OK)
            result = OpenAudioDecoder(bytes.data(), bytes.size(), mode, exinfo, decoder);
    }
    if (result != FMOD_OK)
        return result;
    made->m_Mode = mode;
    if (exinfo != nullptr)
        made->m_UserData = exinfo->userdata;
    made->m_Type = decoder->GetType();
    made->m_Format = decoder->GetFormat();
    made->m_Bits = decoder->GetBits();
    made->m_Channels = decoder->GetChannels();
    made->m_Rate = decoder->GetSampleRate();
    if (mode & FMOD_CREATESTREAM)
    {
        made->m_Frames = decoder->GetLengthFrames();
        made->m_Stream = std::move(decoder);
    }
    else
    {
        result = DecodeWhole(*decoder, made->m_Samples);
        if (result != FMOD_OK)
            return result;
        made->m_Frames = made->m_Samples.size() / static_cast<size_t>(made->m_Channels);
    }
    Mutex::AutoLock lock(m_Lock);
    m_Sounds.push_back(std::move(made));
    *sound = m_Sounds.back().get();
    return FMOD_OK;
}

// Expects m_Lock to be held, as release does. Channels are freed first because they point at the
// sound, which the erase destroys; a pointer that isn't in m_Sounds erases nothing.
void MixerSystem::ReleaseSound(MixerSound* sound)
{
    for (ChannelSlot& c : m_Slots)
        if (c.m_Active && c.m_Sound == sound)
            c.Release();
    m_Sounds.erase(
        std::remove_if(m_Sounds.begin(), m_Sounds.end(), [&](auto& s) { return s.get() == sound; }),
        m_Sounds.end());
}
} // namespace AudioMixing
