#include "External/AudioKit/AudioMixer.h"

#include "External/AudioKit/AudioDecoders.h"
#include "External/AudioKit/AudioKitServices.h"
#include "Runtime/Threads/Mutex.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr int kMaxChannelCount = 4093;
constexpr double kPi = 3.14159265358979323846;
constexpr int kDefaultPriority = 128;
constexpr float kSpeedOfSound = 340.0f;
// Decoded frames a streaming channel keeps ahead.
constexpr std::uint64_t kStreamWindowFrames = 4096;

class MixerSystem;
class MixerGroup;
class MixerDSP;

float Clamp01(float v)
{
    return v > 1.0f ? 1.0f : (v > 0.0f ? v : 0.0f); // NaN gives 0
}

// Left and right gains of a balance in [-1, 1].
void Balance(float pan, float& left, float& right)
{
    pan = std::clamp(pan, -1.0f, 1.0f);
    left = pan <= 0.0f ? 1.0f : 1.0f - pan;
    right = pan >= 0.0f ? 1.0f : 1.0f + pan;
}

class MixerSound final : public FMOD::Sound
{
public:
    explicit MixerSound(MixerSystem& system) : m_System(system) {}
    FMOD_RESULT release() override;
    FMOD_RESULT getLength(unsigned int* length, FMOD_TIMEUNIT unit) override;
    FMOD_RESULT getFormat(FMOD_SOUND_TYPE* type, FMOD_SOUND_FORMAT* format, int* channels,
                          int* bits) override;
    FMOD_RESULT getDefaults(float* frequency, float* volume, float* pan, int* priority) override;
    FMOD_RESULT setMode(FMOD_MODE mode) override;
    FMOD_RESULT getMode(FMOD_MODE* mode) override;
    FMOD_RESULT setUserData(void* userdata) override;
    FMOD_RESULT getUserData(void** userdata) override;

    MixerSystem& m_System;
    FMOD_MODE m_Mode = FMOD_DEFAULT;
    FMOD_SOUND_TYPE m_Type = FMOD_SOUND_TYPE_UNKNOWN;
    FMOD_SOUND_FORMAT m_Format = FMOD_SOUND_FORMAT_NONE;
    int m_Bits = 0;
    int m_Channels = 1;
    int m_Rate = kMixerSampleRate;
    std::uint64_t m_Frames = 0;
    // A sample: every frame, interleaved.
    std::vector<float> m_Samples;
    // A stream: read as it plays, by one channel at a time.
    std::unique_ptr<AudioDecoder> m_Stream;
    void* m_UserData = nullptr;
};

class MixerGroup final : public FMOD::ChannelGroup
{
public:
    explicit MixerGroup(MixerSystem& system) : m_System(system) {}
    FMOD_RESULT release() override;
    FMOD_RESULT addGroup(FMOD::ChannelGroup* group) override;
    FMOD_RESULT setVolume(float volume) override;
    FMOD_RESULT getVolume(float* volume) override;
    FMOD_RESULT setPaused(bool paused) override;
    FMOD_RESULT getPaused(bool* paused) override;
    FMOD_RESULT setMute(bool mute) override;
    FMOD_RESULT getMute(bool* mute) override;
    FMOD_RESULT getParentGroup(FMOD::ChannelGroup** group) override;
    FMOD_RESULT addDSP(FMOD::DSP* dsp) override;

    MixerSystem& m_System;
    MixerGroup* m_Parent = nullptr;
    float m_Volume = 1.0f;
    bool m_Paused = false;
    bool m_Mute = false;
    // The effect chain, in the order added.
    std::vector<MixerDSP*> m_DSPs;
    // While a block renders: the group mixes into its own buffer when an
    // effect of its chain works, and hands the result to the nearest such
    // group above it (or the output).
    bool m_HasEffects = false;
    int m_Depth = 0;
    std::vector<float> m_Buffer;
};

// The resonant two-pole low-pass: a biquad with the bilinear transform of
// 1 / (s^2 + s / Q + 1), warped so that the cutoff falls where it is asked.
class MixerDSP final : public FMOD::DSP
{
public:
    MixerDSP(MixerSystem& system, FMOD_DSP_TYPE type) : m_System(system), m_Type(type) {}
    FMOD_RESULT release() override;
    FMOD_RESULT remove() override;
    FMOD_RESULT setBypass(bool bypass) override;
    FMOD_RESULT getBypass(bool* bypass) override;
    FMOD_RESULT setParameter(int index, float value) override;
    FMOD_RESULT getParameter(int index, float* value) override;

    void Detach();
    void Process(float* buffer, unsigned int frames, int channels);

    MixerSystem& m_System;
    FMOD_DSP_TYPE m_Type;
    MixerGroup* m_Group = nullptr;
    bool m_Bypass = false;
    float m_Cutoff = 5000.0f;
    float m_Resonance = 1.0f;
    bool m_Dirty = true;
    double m_B0 = 1, m_B1 = 0, m_B2 = 0, m_A1 = 0, m_A2 = 0;
    double m_Z1[2] = {0, 0}, m_Z2[2] = {0, 0};
};

// A reverb zone: early reflections and a tail of four damped feedback combs
// and two all-pass diffusers, fed by the mono sum of the mix.
class MixerReverb final : public FMOD::Reverb
{
public:
    explicit MixerReverb(MixerSystem& system);
    FMOD_RESULT release() override;
    FMOD_RESULT set3DAttributes(const FMOD_VECTOR* position, float mindistance, float maxdistance) override;
    FMOD_RESULT setProperties(const FMOD_REVERB_PROPERTIES* properties) override;
    FMOD_RESULT getProperties(FMOD_REVERB_PROPERTIES* properties) override;
    FMOD_RESULT setActive(bool active) override;
    FMOD_RESULT getActive(bool* active) override;

    // The listener's share of the wet level at this distance from the zone.
    float WeightAt(float distance) const;
    // Adds the wet signal of `frames` frames of `mix` into `out`.
    void Process(const float* mix, float* out, unsigned int frames, int channels);
    void Clear();

    MixerSystem& m_System;
    FMOD_VECTOR m_Position{0, 0, 0};
    float m_MinDistance = 0.0f;
    float m_MaxDistance = 0.0f;
    FMOD_REVERB_PROPERTIES m_Properties;
    bool m_Active = false;
    float m_Weight = 0.0f; // worked out by System::update

private:
    struct Comb
    {
        std::vector<float> line;
        size_t at = 0;
        float damped = 0.0f;
    };
    struct AllPass
    {
        std::vector<float> line;
        size_t at = 0;
    };
    std::vector<float> m_PreDelay;
    size_t m_PreAt = 0;
    float m_InputLow = 0.0f;
    Comb m_Combs[4];
    AllPass m_AllPasses[2];
};

class MixerChannel final : public FMOD::Channel
{
public:
    explicit MixerChannel(MixerSystem& system) : m_System(system) {}
    FMOD_RESULT stop() override;
    FMOD_RESULT isPlaying(bool* isplaying) override;
    FMOD_RESULT setPaused(bool paused) override;
    FMOD_RESULT getPaused(bool* paused) override;
    FMOD_RESULT setVolume(float volume) override;
    FMOD_RESULT getVolume(float* volume) override;
    FMOD_RESULT setFrequency(float frequency) override;
    FMOD_RESULT getFrequency(float* frequency) override;
    FMOD_RESULT setPan(float pan) override;
    FMOD_RESULT getPan(float* pan) override;
    FMOD_RESULT setMute(bool mute) override;
    FMOD_RESULT getMute(bool* mute) override;
    FMOD_RESULT setPriority(int priority) override;
    FMOD_RESULT getPriority(int* priority) override;
    FMOD_RESULT setMode(FMOD_MODE mode) override;
    FMOD_RESULT getMode(FMOD_MODE* mode) override;
    FMOD_RESULT setLoopCount(int loopcount) override;
    FMOD_RESULT setPosition(unsigned int position, FMOD_TIMEUNIT unit) override;
    FMOD_RESULT getPosition(unsigned int* position, FMOD_TIMEUNIT unit) override;
    FMOD_RESULT setDelay(FMOD_DELAYTYPE type, unsigned int delayhi, unsigned int delaylo) override;
    FMOD_RESULT getDelay(FMOD_DELAYTYPE type, unsigned int* delayhi, unsigned int* delaylo) override;
    FMOD_RESULT set3DAttributes(const FMOD_VECTOR* pos, const FMOD_VECTOR* vel) override;
    FMOD_RESULT set3DMinMaxDistance(float mindistance, float maxdistance) override;
    FMOD_RESULT get3DMinMaxDistance(float* mindistance, float* maxdistance) override;
    FMOD_RESULT set3DPanLevel(float level) override;
    FMOD_RESULT set3DSpread(float angle) override;
    FMOD_RESULT set3DDopplerLevel(float level) override;
    FMOD_RESULT get3DDopplerLevel(float* level) override;
    FMOD_RESULT set3DConeSettings(float insideangle, float outsideangle, float outsidevolume) override;
    FMOD_RESULT get3DConeSettings(float* insideangle, float* outsideangle, float* outsidevolume) override;
    FMOD_RESULT set3DConeOrientation(const FMOD_VECTOR* orientation) override;
    FMOD_RESULT setChannelGroup(FMOD::ChannelGroup* group) override;
    FMOD_RESULT getChannelGroup(FMOD::ChannelGroup** group) override;
    FMOD_RESULT setUserData(void* userdata) override;
    FMOD_RESULT getUserData(void** userdata) override;
    FMOD_RESULT getCurrentSound(FMOD::Sound** sound) override;

    // Takes the sound from its start with the sound's defaults.
    void Start(MixerSound* sound, MixerGroup* group, bool paused, std::uint64_t order);
    void Release();
    bool Is3D() const { return (m_Mode & FMOD_3D) != 0; }
    // One frame of the sound at an index inside it (channels 0 and 1).
    void Frame(std::int64_t index, float& left, float& right);
    void Mix(float* out, unsigned int from, unsigned int frames, int outChannels, float gain);

    MixerSystem& m_System;
    bool m_Active = false;
    MixerSound* m_Sound = nullptr;
    MixerGroup* m_Group = nullptr;
    bool m_Paused = false;
    bool m_Mute = false;
    float m_Volume = 1.0f;
    float m_Frequency = kMixerSampleRate;
    float m_Pan = 0.0f;
    int m_Priority = kDefaultPriority;
    FMOD_MODE m_Mode = FMOD_DEFAULT;
    int m_LoopCount = -1;
    double m_Position = 0.0;
    bool m_Delayed = false;
    std::uint64_t m_StartClock = 0;
    FMOD_VECTOR m_Position3D{0, 0, 0};
    FMOD_VECTOR m_Velocity3D{0, 0, 0};
    float m_MinDistance = 1.0f;
    float m_MaxDistance = 10000.0f;
    float m_PanLevel = 1.0f;
    float m_Spread = 0.0f;
    float m_DopplerLevel = 1.0f;
    float m_ConeInsideAngle = 360.0f;
    float m_ConeOutsideAngle = 360.0f;
    float m_ConeOutsideVolume = 1.0f;
    FMOD_VECTOR m_ConeOrientation{0, 0, 1};
    // Worked out by System::update for a 3-D channel.
    float m_DistanceGain = 1.0f;
    float m_Pan3D = 0.0f;
    float m_Doppler = 1.0f;
    void* m_UserData = nullptr;
    std::uint64_t m_Order = 0;
    // A stream's decoded frames from m_WindowStart on.
    std::vector<float> m_Window;
    std::uint64_t m_WindowStart = 0;
    std::uint64_t m_WindowFrames = 0;
};

// Writes 16-bit PCM to a WAV file; the sizes are filled in when it closes.
class WavFileWriter
{
public:
    bool Open(const std::string& path, int channels, int rate)
    {
        m_File = std::fopen(path.c_str(), "wb");
        if (m_File == nullptr)
            return false;
        m_Channels = channels;
        WriteHeader(rate, 0);
        return true;
    }
    void Write(const float* samples, size_t count)
    {
        if (m_File == nullptr)
            return;
        std::vector<std::int16_t> pcm(count);
        for (size_t i = 0; i < count; ++i)
            pcm[i] = static_cast<std::int16_t>(std::lrint(std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f));
        m_DataBytes += std::fwrite(pcm.data(), sizeof(std::int16_t), count, m_File) * sizeof(std::int16_t);
    }
    void Close(int rate)
    {
        if (m_File == nullptr)
            return;
        std::fseek(m_File, 0, SEEK_SET);
        WriteHeader(rate, static_cast<std::uint32_t>(std::min<std::uint64_t>(m_DataBytes, 0xFFFFFFF0u)));
        std::fclose(m_File);
        m_File = nullptr;
    }

private:
    void Put32(std::uint32_t v)
    {
        const std::uint8_t b[4] = {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16),
                                   std::uint8_t(v >> 24)};
        std::fwrite(b, 1, 4, m_File);
    }
    void Put16(std::uint16_t v)
    {
        const std::uint8_t b[2] = {std::uint8_t(v), std::uint8_t(v >> 8)};
        std::fwrite(b, 1, 2, m_File);
    }
    void WriteHeader(int rate, std::uint32_t dataBytes)
    {
        std::fwrite("RIFF", 1, 4, m_File);
        Put32(36 + dataBytes);
        std::fwrite("WAVEfmt ", 1, 8, m_File);
        Put32(16);
        Put16(1);
        Put16(static_cast<std::uint16_t>(m_Channels));
        Put32(static_cast<std::uint32_t>(rate));
        Put32(static_cast<std::uint32_t>(rate * m_Channels * 2));
        Put16(static_cast<std::uint16_t>(m_Channels * 2));
        Put16(16);
        std::fwrite("data", 1, 4, m_File);
        Put32(dataBytes);
    }

    std::FILE* m_File = nullptr;
    int m_Channels = 2;
    std::uint64_t m_DataBytes = 0;
};

class MixerSystem final : public FMOD::System, public AudioRenderer
{
public:
    MixerSystem() = default;
    ~MixerSystem() override { CloseOutput(); }

    FMOD_RESULT release() override
    {
        close();
        delete this;
        return FMOD_OK;
    }

    FMOD_RESULT setOutput(FMOD_OUTPUTTYPE output) override
    {
        Mutex::AutoLock lock(m_Lock);
        if (m_Initialized)
            return FMOD_ERR_INITIALIZED;
        if (output < FMOD_OUTPUTTYPE_AUTODETECT || output > FMOD_OUTPUTTYPE_WAVWRITER_NRT ||
            output == FMOD_OUTPUTTYPE_UNKNOWN)
            return FMOD_ERR_INVALID_PARAM;
        m_Output = output;
        return FMOD_OK;
    }
    FMOD_RESULT getOutput(FMOD_OUTPUTTYPE* output) override
    {
        if (output == nullptr)
            return FMOD_ERR_INVALID_PARAM;
        *output = m_Output;
        return FMOD_OK;
    }
    FMOD_RESULT getNumDrivers(int* numdrivers) override
    {
        if (numdrivers == nullptr)
            return FMOD_ERR_INVALID_PARAM;
        *numdrivers = DriverCount();
        return FMOD_OK;
    }
    FMOD_RESULT getDriver(int* driver) override
    {
        if (driver == nullptr)
            return FMOD_ERR_INVALID_PARAM;
        *driver = m_Driver;
        return FMOD_OK;
    }
    FMOD_RESULT setDriver(int driver) override
    {
        if (driver < 0 || driver >= std::max(DriverCount(), 1))
            return FMOD_ERR_INVALID_PARAM;
        m_Driver = driver;
        return FMOD_OK;
    }
    FMOD_RESULT getDriverCaps(int id, FMOD_CAPS* caps, int* minfrequency, int* maxfrequency,
                              FMOD_SPEAKERMODE* speakermode) override
    {
        if (id < 0 || id >= std::max(DriverCount(), 1))
            return FMOD_ERR_INVALID_PARAM;
        if (caps)
            *caps = FMOD_CAPS_NONE;
        if (minfrequency)
            *minfrequency = 8000;
        if (maxfrequency)
            *maxfrequency = 192000;
        if (speakermode)
            *speakermode = FMOD_SPEAKERMODE_STEREO;
        return FMOD_OK;
    }
    FMOD_RESULT setSpeakerMode(FMOD_SPEAKERMODE speakermode) override
    {
        Mutex::AutoLock lock(m_Lock);
        if (m_Initialized)
            return FMOD_ERR_INITIALIZED;
        if (speakermode < FMOD_SPEAKERMODE_RAW || speakermode >= FMOD_SPEAKERMODE_MAX)
            return FMOD_ERR_INVALID_PARAM;
        m_SpeakerMode = speakermode;
        return FMOD_OK;
    }
    FMOD_RESULT getSpeakerMode(FMOD_SPEAKERMODE* speakermode) override
    {
        if (speakermode == nullptr)
            return FMOD_ERR_INVALID_PARAM;
        *speakermode = m_SpeakerMode;
        return FMOD_OK;
    }
    FMOD_RESULT setDSPBufferSize(unsigned int bufferlength, int numbuffers) override
    {
        Mutex::AutoLock lock(m_Lock);
        if (m_Initialized)
            return FMOD_ERR_INITIALIZED;
        if (bufferlength < 16 || bufferlength > 16384 || numbuffers < 2 || numbuffers > 16)
            return FMOD_ERR_INVALID_PARAM;
        m_BlockFrames = bufferlength;
        m_BlockCount = numbuffers;
        return FMOD_OK;
    }
    FMOD_RESULT getDSPBufferSize(unsigned int* bufferlength, int* numbuffers) override
    {
        if (bufferlength)
            *bufferlength = m_BlockFrames;
        if (numbuffers)
            *numbuffers = m_BlockCount;
        return FMOD_OK;
    }
    FMOD_RESULT setStreamBufferSize(unsigned int size, FMOD_TIMEUNIT unit) override
    {
        // Streams decode from memory here; the size is checked and kept.
        if (size == 0 || (unit != FMOD_TIMEUNIT_RAWBYTES && unit != FMOD_TIMEUNIT_MS &&
                          unit != FMOD_TIMEUNIT_PCM && unit != FMOD_TIMEUNIT_PCMBYTES))
            return FMOD_ERR_INVALID_PARAM;
        return FMOD_OK;
    }
    FMOD_RESULT setCallback(FMOD_SYSTEM_CALLBACK callback) override
    {
        m_SystemCallback = callback;
        return FMOD_OK;
    }
    FMOD_RESULT set3DRolloffCallback(FMOD_3D_ROLLOFFCALLBACK callback) override
    {
        Mutex::AutoLock lock(m_Lock);
        m_RolloffCallback = callback;
        return FMOD_OK;
    }

    FMOD_RESULT init(int maxchannels, FMOD_INITFLAGS, void* extradriverdata) override
    {
        Mutex::AutoLock lock(m_Lock);
        if (m_Initialized)
            return FMOD_ERR_INITIALIZED;
        if (maxchannels < 0 || maxchannels > kMaxChannelCount)
            return FMOD_ERR_INVALID_PARAM;
        (void)extradriverdata; // the session record means nothing on this output
        m_MaxChannels = maxchannels;
        while (static_cast<int>(m_Channels.size()) < maxchannels)
            m_Channels.push_back(std::make_unique<MixerChannel>(*this));
        m_OutChannels = m_SpeakerMode == FMOD_SPEAKERMODE_MONO ? 1 : 2;
        m_Master = std::make_unique<MixerGroup>(*this);
        m_Clock = 0;
        m_Initialized = true;
        return OpenOutput();
    }

    FMOD_RESULT close() override
    {
        CloseOutput();
        Mutex::AutoLock lock(m_Lock);
        if (!m_Initialized)
            return FMOD_OK;
        for (auto& channel : m_Channels)
            channel->Release();
        m_Sounds.clear();
        m_DSPs.clear();
        m_Reverbs.clear();
        m_Groups.clear();
        m_Master.reset();
        m_Initialized = false;
        return FMOD_OK;
    }

    FMOD_RESULT update() override
    {
        {
            Mutex::AutoLock lock(m_Lock);
            if (!m_Initialized)
                return FMOD_ERR_UNINITIALIZED;
            Update3D();
            if (m_Output == FMOD_OUTPUTTYPE_NOSOUND_NRT || m_Output == FMOD_OUTPUTTYPE_WAVWRITER_NRT)
            {
                std::vector<float> block(m_BlockFrames * static_cast<unsigned int>(m_OutChannels));
                Render(block.data(), m_BlockFrames);
                m_Wav.Write(block.data(), block.size());
            }
        }
        // The callback may call back into the kit; it runs without the lock.
        if (m_Device != nullptr && m_Device->TakeDeviceListChanged() && m_SystemCallback != nullptr)
            m_SystemCallback(this, FMOD_SYSTEM_CALLBACKTYPE_DEVICELISTCHANGED, nullptr, nullptr);
        return FMOD_OK;
    }

    FMOD_RESULT set3DSettings(float dopplerscale, float distancefactor, float rolloffscale) override
    {
        if (!(dopplerscale >= 0.0f) || !(distancefactor > 0.0f) || !(rolloffscale >= 0.0f))
            return FMOD_ERR_INVALID_PARAM;
        Mutex::AutoLock lock(m_Lock);
        m_DopplerScale = dopplerscale;
        m_DistanceFactor = distancefactor;
        m_RolloffScale = rolloffscale;
        return FMOD_OK;
    }
    FMOD_RESULT set3DListenerAttributes(int listener, const FMOD_VECTOR* pos, const FMOD_VECTOR* vel,
                                        const FMOD_VECTOR* forward, const FMOD_VECTOR* up) override
    {
        if (listener != 0)
            return FMOD_ERR_INVALID_PARAM;
        Mutex::AutoLock lock(m_Lock);
        if (pos)
            m_ListenerPosition = *pos;
        if (vel)
            m_ListenerVelocity = *vel;
        if (forward)
            m_ListenerForward = *forward;
        if (up)
            m_ListenerUp = *up;
        return FMOD_OK;
    }

    FMOD_RESULT getMasterChannelGroup(FMOD::ChannelGroup** group) override
    {
        if (group == nullptr)
            return FMOD_ERR_INVALID_PARAM;
        Mutex::AutoLock lock(m_Lock);
        *group = m_Master.get();
        return m_Master != nullptr ? FMOD_OK : FMOD_ERR_UNINITIALIZED;
    }
    FMOD_RESULT createChannelGroup(const char*, FMOD::ChannelGroup** group) override
    {
        if (group == nullptr)
            return FMOD_ERR_INVALID_PARAM;
        Mutex::AutoLock lock(m_Lock);
        *group = nullptr;
        if (!m_Initialized)
            return FMOD_ERR_UNINITIALIZED;
        m_Groups.push_back(std::make_unique<MixerGroup>(*this));
        *group = m_Groups.back().get();
        return FMOD_OK;
    }

    FMOD_RESULT createSound(const char* name_or_data, FMOD_MODE mode, FMOD_CREATESOUNDEXINFO* exinfo,
                            FMOD::Sound** sound) override
    {
        return MakeSound(name_or_data, mode, exinfo, sound);
    }
    FMOD_RESULT createStream(const char* name_or_data, FMOD_MODE mode, FMOD_CREATESOUNDEXINFO* exinfo,
                             FMOD::Sound** sound) override
    {
        return MakeSound(name_or_data, mode | FMOD_CREATESTREAM, exinfo, sound);
    }

    FMOD_RESULT playSound(FMOD_CHANNELINDEX channelid, FMOD::Sound* sound, bool paused,
                          FMOD::Channel** channel) override
    {
        if (sound == nullptr || channel == nullptr)
            return FMOD_ERR_INVALID_PARAM;
        Mutex::AutoLock lock(m_Lock);
        MixerSound* played = FindSound(sound);
        if (!m_Initialized || played == nullptr)
            return FMOD_ERR_INVALID_HANDLE;
        MixerChannel* slot = nullptr;
        if (channelid == FMOD_CHANNEL_REUSE)
            slot = FindChannel(*channel);
        if (slot == nullptr && channelid >= 0 && channelid < m_MaxChannels)
            slot = m_Channels[static_cast<size_t>(channelid)].get();
        if (slot == nullptr)
            slot = FreeChannel(kDefaultPriority);
        *channel = nullptr;
        if (slot == nullptr)
            return FMOD_ERR_CHANNEL_ALLOC;
        // A stream plays on one channel at a time.
        if (played->m_Stream != nullptr)
            for (auto& other : m_Channels)
                if (other->m_Active && other->m_Sound == played && other.get() != slot)
                    other->Release();
        slot->Start(played, m_Master.get(), paused, ++m_PlayOrder);
        *channel = slot;
        return FMOD_OK;
    }
    FMOD_RESULT getChannelsPlaying(int* channels) override
    {
        if (channels == nullptr)
            return FMOD_ERR_INVALID_PARAM;
        Mutex::AutoLock lock(m_Lock);
        *channels = static_cast<int>(
            std::count_if(m_Channels.begin(), m_Channels.end(), [](const auto& c) { return c->m_Active; }));
        return FMOD_OK;
    }

    FMOD_RESULT getDSPClock(unsigned int* hi, unsigned int* lo) override
    {
        if (hi == nullptr || lo == nullptr)
            return FMOD_ERR_INVALID_PARAM;
        Mutex::AutoLock lock(m_Lock);
        *hi = static_cast<unsigned int>(m_Clock >> 32);
        *lo = static_cast<unsigned int>(m_Clock);
        return FMOD_OK;
    }
    FMOD_RESULT lockDSP() override
    {
        m_Lock.Lock();
        return FMOD_OK;
    }
    FMOD_RESULT unlockDSP() override
    {
        m_Lock.Unlock();
        return FMOD_OK;
    }

    FMOD_RESULT createDSPByType(FMOD_DSP_TYPE type, FMOD::DSP** dsp) override
    {
        if (dsp == nullptr)
            return FMOD_ERR_INVALID_PARAM;
        *dsp = nullptr;
        if (type != FMOD_DSP_TYPE_LOWPASS)
            return FMOD_ERR_UNSUPPORTED;
        Mutex::AutoLock lock(m_Lock);
        if (!m_Initialized)
            return FMOD_ERR_UNINITIALIZED;
        m_DSPs.push_back(std::make_unique<MixerDSP>(*this, type));
        *dsp = m_DSPs.back().get();
        return FMOD_OK;
    }
    FMOD_RESULT createReverb(FMOD::Reverb** reverb) override
    {
        if (reverb == nullptr)
            return FMOD_ERR_INVALID_PARAM;
        *reverb = nullptr;
        Mutex::AutoLock lock(m_Lock);
        if (!m_Initialized)
            return FMOD_ERR_UNINITIALIZED;
        m_Reverbs.push_back(std::make_unique<MixerReverb>(*this));
        *reverb = m_Reverbs.back().get();
        return FMOD_OK;
    }
    FMOD_RESULT setUserData(void* userdata) override
    {
        m_UserData = userdata;
        return FMOD_OK;
    }
    FMOD_RESULT getUserData(void** userdata) override
    {
        if (userdata == nullptr)
            return FMOD_ERR_INVALID_PARAM;
        *userdata = m_UserData;
        return FMOD_OK;
    }

    // AudioRenderer: one block, from the device's thread or an offline render.
    void Render(float* out, unsigned int frames) override
    {
        Mutex::AutoLock lock(m_Lock);
        const size_t samples = static_cast<size_t>(frames) * static_cast<size_t>(m_OutChannels);
        std::fill(out, out + samples, 0.0f);
        if (!m_Initialized)
            return;
        const std::uint64_t blockEnd = m_Clock + frames;
        std::vector<MixerGroup*> effectGroups;
        ForEachGroup(
            [&](MixerGroup& g)
            {
                g.m_HasEffects =
                    std::any_of(g.m_DSPs.begin(), g.m_DSPs.end(), [](MixerDSP* d) { return !d->m_Bypass; });
                if (!g.m_HasEffects)
                    return;
                g.m_Buffer.assign(samples, 0.0f);
                g.m_Depth = 0;
                for (MixerGroup* up = g.m_Parent; up != nullptr; up = up->m_Parent)
                    ++g.m_Depth;
                effectGroups.push_back(&g);
            });
        for (auto& channel : m_Channels)
        {
            MixerChannel& c = *channel;
            if (!c.m_Active || c.m_Paused)
                continue;
            float gain = c.m_Mute ? 0.0f : c.m_Volume;
            bool paused = false;
            for (MixerGroup* g = c.m_Group; g != nullptr; g = g->m_Parent)
            {
                gain *= g->m_Mute ? 0.0f : g->m_Volume;
                paused = paused || g->m_Paused;
            }
            if (paused)
                continue;
            unsigned int from = 0;
            if (c.m_Delayed)
            {
                if (c.m_StartClock >= blockEnd)
                    continue;
                from = c.m_StartClock > m_Clock ? static_cast<unsigned int>(c.m_StartClock - m_Clock) : 0;
                c.m_Delayed = false;
            }
            c.Mix(EffectTarget(c.m_Group, out), from, frames, m_OutChannels, gain);
        }
        // Deepest first, so a group's result reaches the effects above it.
        std::sort(effectGroups.begin(), effectGroups.end(),
                  [](const MixerGroup* a, const MixerGroup* b) { return a->m_Depth > b->m_Depth; });
        for (MixerGroup* g : effectGroups)
        {
            for (MixerDSP* dsp : g->m_DSPs)
                if (!dsp->m_Bypass)
                    dsp->Process(g->m_Buffer.data(), frames, m_OutChannels);
            float* to = EffectTarget(g->m_Parent, out);
            for (size_t i = 0; i < samples; ++i)
                to[i] += g->m_Buffer[i];
        }
        if (!m_Reverbs.empty())
        {
            m_Dry.assign(out, out + samples);
            for (auto& reverb : m_Reverbs)
                if (reverb->m_Active && reverb->m_Weight > 0.0f)
                    reverb->Process(m_Dry.data(), out, frames, m_OutChannels);
        }
        m_Clock = blockEnd;
    }

    // The buffer a group's channels mix into: its own or the nearest above
    // it while an effect works there, else the output.
    float* EffectTarget(MixerGroup* group, float* out)
    {
        for (MixerGroup* g = group; g != nullptr; g = g->m_Parent)
            if (g->m_HasEffects)
                return g->m_Buffer.data();
        return out;
    }

    template <class F> void ForEachGroup(F f)
    {
        if (m_Master != nullptr)
            f(*m_Master);
        for (auto& g : m_Groups)
            f(*g);
    }

    void ReleaseDSP(MixerDSP* dsp)
    {
        dsp->Detach();
        m_DSPs.erase(std::remove_if(m_DSPs.begin(), m_DSPs.end(), [&](auto& d) { return d.get() == dsp; }),
                     m_DSPs.end());
    }
    void ReleaseReverb(MixerReverb* reverb)
    {
        m_Reverbs.erase(
            std::remove_if(m_Reverbs.begin(), m_Reverbs.end(), [&](auto& r) { return r.get() == reverb; }),
            m_Reverbs.end());
    }
    MixerDSP* FindDSP(const void* dsp)
    {
        for (auto& d : m_DSPs)
            if (d.get() == dsp)
                return d.get();
        return nullptr;
    }

    int DriverCount()
    {
        if (m_Device == nullptr && !m_DeviceAsked)
        {
            m_DeviceAsked = true;
            m_Device = ServiceSlot<AudioKitServices>::Get().OpenDevice();
            m_WavPath = ServiceSlot<AudioKitServices>::Get().GetWavFilePath();
        }
        if (m_Device != nullptr)
            return m_Device->GetDriverCount();
        return m_WavPath.empty() ? 0 : 1;
    }

    MixerSound* FindSound(const void* sound)
    {
        for (auto& s : m_Sounds)
            if (s.get() == sound)
                return s.get();
        return nullptr;
    }
    MixerChannel* FindChannel(const void* channel)
    {
        for (auto& c : m_Channels)
            if (c.get() == channel)
                return c.get();
        return nullptr;
    }
    MixerGroup* FindGroup(const void* group)
    {
        if (group != nullptr && group == m_Master.get())
            return m_Master.get();
        for (auto& g : m_Groups)
            if (g.get() == group)
                return g.get();
        return nullptr;
    }

    void ReleaseSound(MixerSound* sound)
    {
        for (auto& c : m_Channels)
            if (c->m_Active && c->m_Sound == sound)
                c->Release();
        m_Sounds.erase(
            std::remove_if(m_Sounds.begin(), m_Sounds.end(), [&](auto& s) { return s.get() == sound; }),
            m_Sounds.end());
    }

    void ReleaseGroup(MixerGroup* group)
    {
        if (group == m_Master.get())
            return; // the master group lives until close
        for (auto& c : m_Channels)
            if (c->m_Group == group)
                c->m_Group = m_Master.get();
        for (auto& g : m_Groups)
            if (g->m_Parent == group)
                g->m_Parent = m_Master.get();
        for (MixerDSP* dsp : std::vector<MixerDSP*>(group->m_DSPs))
            dsp->Detach();
        m_Groups.erase(
            std::remove_if(m_Groups.begin(), m_Groups.end(), [&](auto& g) { return g.get() == group; }),
            m_Groups.end());
    }

    Mutex m_Lock;
    std::uint64_t m_Clock = 0;
    float m_RolloffScale = 1.0f;

private:
    FMOD_RESULT MakeSound(const char* name_or_data, FMOD_MODE mode, FMOD_CREATESOUNDEXINFO* exinfo,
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
            mode |= FMOD_CREATESTREAM;
        }
        else if (mode & FMOD_OPENMEMORY)
        {
            if (name_or_data == nullptr || exinfo == nullptr)
                return FMOD_ERR_INVALID_PARAM;
            result = OpenAudioDecoder(reinterpret_cast<const std::uint8_t*>(name_or_data), exinfo->length,
                                      mode, exinfo, decoder);
        }
        else
        {
            std::vector<std::uint8_t> bytes;
            result = exinfo != nullptr && exinfo->useropen != nullptr
                         ? ReadUserFile(name_or_data, *exinfo, bytes)
                         : ReadFile(name_or_data, bytes);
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

    static FMOD_RESULT ReadFile(const char* path, std::vector<std::uint8_t>& bytes)
    {
        if (path == nullptr)
            return FMOD_ERR_INVALID_PARAM;
        std::FILE* file = std::fopen(path, "rb");
        if (file == nullptr)
            return FMOD_ERR_FILE_NOTFOUND;
        std::uint8_t buffer[65536];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            bytes.insert(bytes.end(), buffer, buffer + got);
        const bool failed = std::ferror(file) != 0;
        std::fclose(file);
        return failed ? FMOD_ERR_FILE_BAD : FMOD_OK;
    }

    // Reads a file through the caller's functions, as far as it goes.
    static FMOD_RESULT ReadUserFile(const char* name, const FMOD_CREATESOUNDEXINFO& info,
                                    std::vector<std::uint8_t>& bytes)
    {
        if (info.userread == nullptr)
            return FMOD_ERR_INVALID_PARAM;
        unsigned int size = 0;
        void* handle = nullptr;
        void* userdata = info.userdata;
        FMOD_RESULT result = info.useropen(name, 0, &size, &handle, &userdata);
        if (result != FMOD_OK)
            return result;
        std::uint8_t buffer[65536];
        for (;;)
        {
            unsigned int got = 0;
            result = info.userread(handle, buffer, sizeof buffer, &got, userdata);
            if (result != FMOD_OK && result != FMOD_ERR_FILE_EOF)
                break;
            bytes.insert(bytes.end(), buffer, buffer + std::min<unsigned int>(got, sizeof buffer));
            if (result == FMOD_ERR_FILE_EOF || got == 0 || bytes.size() > (std::size_t(1) << 28))
            {
                result = FMOD_OK;
                break;
            }
        }
        if (info.userclose != nullptr)
            info.userclose(handle, userdata);
        return result;
    }

    // A free channel, or the least important playing one (the oldest among
    // equals) when it is no more important than `priority`.
    MixerChannel* FreeChannel(int priority)
    {
        MixerChannel* victim = nullptr;
        for (int i = 0; i < m_MaxChannels; ++i)
        {
            MixerChannel* c = m_Channels[static_cast<size_t>(i)].get();
            if (!c->m_Active)
                return c;
            if (c->m_Priority >= priority &&
                (victim == nullptr || c->m_Priority > victim->m_Priority ||
                 (c->m_Priority == victim->m_Priority && c->m_Order < victim->m_Order)))
                victim = c;
        }
        if (victim != nullptr)
            victim->Release();
        return victim;
    }

    // Distance gain, pan and doppler shift of every playing 3-D channel.
    void Update3D()
    {
        const FMOD_VECTOR& up = m_ListenerUp;
        const FMOD_VECTOR& fwd = m_ListenerForward;
        // Left-handed: right = up x forward.
        FMOD_VECTOR right{up.y * fwd.z - up.z * fwd.y, up.z * fwd.x - up.x * fwd.z,
                          up.x * fwd.y - up.y * fwd.x};
        const float rightLength = std::sqrt(right.x * right.x + right.y * right.y + right.z * right.z);
        if (rightLength > 0.0f)
            right = {right.x / rightLength, right.y / rightLength, right.z / rightLength};
        const float speedOfSound = kSpeedOfSound * m_DistanceFactor;
        for (auto& reverb : m_Reverbs)
        {
            const FMOD_VECTOR& p = reverb->m_Position;
            const float dx = p.x - m_ListenerPosition.x, dy = p.y - m_ListenerPosition.y,
                        dz = p.z - m_ListenerPosition.z;
            reverb->m_Weight = reverb->WeightAt(std::sqrt(dx * dx + dy * dy + dz * dz));
        }
        for (auto& channel : m_Channels)
        {
            MixerChannel& c = *channel;
            if (!c.m_Active || !c.Is3D())
                continue;
            const FMOD_VECTOR d{c.m_Position3D.x - m_ListenerPosition.x,
                                c.m_Position3D.y - m_ListenerPosition.y,
                                c.m_Position3D.z - m_ListenerPosition.z};
            const float distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            if (m_RolloffCallback != nullptr)
                c.m_DistanceGain = m_RolloffCallback(&c, distance);
            else
            {
                const float beyond = std::min(distance, c.m_MaxDistance) - c.m_MinDistance;
                c.m_DistanceGain =
                    beyond > 0.0f ? c.m_MinDistance / (c.m_MinDistance + m_RolloffScale * beyond) : 1.0f;
            }
            c.m_Pan3D = 0.0f;
            c.m_Doppler = 1.0f;
            if (distance > 0.0f)
            {
                const FMOD_VECTOR u{d.x / distance, d.y / distance, d.z / distance};
                c.m_Pan3D = u.x * right.x + u.y * right.y + u.z * right.z;
                const float k = m_DopplerScale * c.m_DopplerLevel;
                const float sourceAway =
                    c.m_Velocity3D.x * u.x + c.m_Velocity3D.y * u.y + c.m_Velocity3D.z * u.z;
                const float listenerToward =
                    m_ListenerVelocity.x * u.x + m_ListenerVelocity.y * u.y + m_ListenerVelocity.z * u.z;
                const float shift =
                    (speedOfSound + k * listenerToward) / std::max(speedOfSound + k * sourceAway, 0.001f);
                c.m_Doppler = shift == shift ? std::clamp(shift, 0.1f, 10.0f) : 1.0f;
            }
        }
    }

    FMOD_RESULT OpenOutput()
    {
        const int rate = kMixerSampleRate;
        FMOD_OUTPUTTYPE output = m_Output;
        if (output == FMOD_OUTPUTTYPE_AUTODETECT)
        {
            DriverCount();
            output = m_Device != nullptr && m_Device->GetDriverCount() > 0
                         ? FMOD_OUTPUTTYPE_AUTODETECT
                         : (m_WavPath.empty() ? FMOD_OUTPUTTYPE_NOSOUND : FMOD_OUTPUTTYPE_WAVWRITER);
        }
        if (output == FMOD_OUTPUTTYPE_WAVWRITER || output == FMOD_OUTPUTTYPE_WAVWRITER_NRT)
        {
            if (m_WavPath.empty())
                m_WavPath = ServiceSlot<AudioKitServices>::Get().GetWavFilePath();
            if (!m_WavPath.empty() && !m_Wav.Open(m_WavPath, m_OutChannels, rate))
                return FMOD_ERR_OUTPUT_INIT;
        }
        if (output == FMOD_OUTPUTTYPE_AUTODETECT)
        {
            if (!m_Device->Start(*this, rate, m_OutChannels, m_BlockFrames))
                return FMOD_ERR_OUTPUT_INIT;
            m_DeviceRunning = true;
        }
        else if (output == FMOD_OUTPUTTYPE_NOSOUND || output == FMOD_OUTPUTTYPE_WAVWRITER)
        {
            m_Quit = false;
            m_Thread = std::thread([this] { PacedMix(kMixerSampleRate); });
        }
        return FMOD_OK;
    }

    // Mixes block after block at the pace of the sample rate.
    void PacedMix(int rate)
    {
        std::vector<float> block(m_BlockFrames * static_cast<unsigned int>(m_OutChannels));
        const auto blockTime = std::chrono::duration<double>(double(m_BlockFrames) / rate);
        auto next = std::chrono::steady_clock::now();
        while (!m_Quit.load(std::memory_order_acquire))
        {
            Render(block.data(), m_BlockFrames);
            m_Wav.Write(block.data(), block.size());
            next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(blockTime);
            std::this_thread::sleep_until(next);
        }
    }

    void CloseOutput()
    {
        if (m_Thread.joinable())
        {
            m_Quit.store(true, std::memory_order_release);
            m_Thread.join();
        }
        if (m_DeviceRunning)
        {
            m_Device->Stop();
            m_DeviceRunning = false;
        }
        m_Wav.Close(kMixerSampleRate);
    }

    bool m_Initialized = false;
    FMOD_OUTPUTTYPE m_Output = FMOD_OUTPUTTYPE_AUTODETECT;
    FMOD_SPEAKERMODE m_SpeakerMode = FMOD_SPEAKERMODE_STEREO;
    int m_Driver = 0;
    unsigned int m_BlockFrames = kMixerDefaultBlockFrames;
    int m_BlockCount = 4;
    int m_MaxChannels = 0;

public:
    int m_OutChannels = 2;

private:
    FMOD_SYSTEM_CALLBACK m_SystemCallback = nullptr;
    FMOD_3D_ROLLOFFCALLBACK m_RolloffCallback = nullptr;
    float m_DopplerScale = 1.0f;
    float m_DistanceFactor = 1.0f;
    FMOD_VECTOR m_ListenerPosition{0, 0, 0};
    FMOD_VECTOR m_ListenerVelocity{0, 0, 0};
    FMOD_VECTOR m_ListenerForward{0, 0, 1};
    FMOD_VECTOR m_ListenerUp{0, 1, 0};
    std::vector<std::unique_ptr<MixerChannel>> m_Channels;
    std::vector<std::unique_ptr<MixerSound>> m_Sounds;
    std::vector<std::unique_ptr<MixerGroup>> m_Groups;
    std::unique_ptr<MixerGroup> m_Master;
    std::vector<std::unique_ptr<MixerDSP>> m_DSPs;
    std::vector<std::unique_ptr<MixerReverb>> m_Reverbs;
    std::vector<float> m_Dry;
    std::uint64_t m_PlayOrder = 0;
    void* m_UserData = nullptr;
    std::unique_ptr<AudioDevice> m_Device;
    bool m_DeviceAsked = false;
    bool m_DeviceRunning = false;
    std::string m_WavPath;
    WavFileWriter m_Wav;
    std::thread m_Thread;
    std::atomic<bool> m_Quit{false};
};

// ---- sounds

FMOD_RESULT MixerSound::release()
{
    Mutex::AutoLock lock(m_System.m_Lock);
    m_System.ReleaseSound(this); // deletes this
    return FMOD_OK;
}

FMOD_RESULT MixerSound::getLength(unsigned int* length, FMOD_TIMEUNIT unit)
{
    if (length == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    const int bytes = std::max(m_Bits / 8, 1);
    switch (unit)
    {
    case FMOD_TIMEUNIT_PCM:
        *length = static_cast<unsigned int>(std::min<std::uint64_t>(m_Frames, 0xFFFFFFFFu));
        return FMOD_OK;
    case FMOD_TIMEUNIT_MS:
        *length = static_cast<unsigned int>(m_Frames * 1000 / static_cast<std::uint64_t>(m_Rate));
        return FMOD_OK;
    case FMOD_TIMEUNIT_PCMBYTES:
        *length = static_cast<unsigned int>(
            std::min<std::uint64_t>(m_Frames * static_cast<std::uint64_t>(m_Channels * bytes), 0xFFFFFFFFu));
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

// ---- effects

FMOD_RESULT MixerGroup::addDSP(FMOD::DSP* dsp)
{
    Mutex::AutoLock lock(m_System.m_Lock);
    MixerDSP* unit = m_System.FindDSP(dsp);
    if (unit == nullptr)
        return FMOD_ERR_INVALID_HANDLE;
    unit->Detach();
    unit->m_Group = this;
    m_DSPs.push_back(unit);
    return FMOD_OK;
}

void MixerDSP::Detach()
{
    if (m_Group != nullptr)
        m_Group->m_DSPs.erase(std::remove(m_Group->m_DSPs.begin(), m_Group->m_DSPs.end(), this),
                              m_Group->m_DSPs.end());
    m_Group = nullptr;
    m_Z1[0] = m_Z1[1] = m_Z2[0] = m_Z2[1] = 0.0;
}

FMOD_RESULT MixerDSP::release()
{
    Mutex::AutoLock lock(m_System.m_Lock);
    m_System.ReleaseDSP(this); // deletes this
    return FMOD_OK;
}

FMOD_RESULT MixerDSP::remove()
{
    Mutex::AutoLock lock(m_System.m_Lock);
    Detach();
    return FMOD_OK;
}

FMOD_RESULT MixerDSP::setBypass(bool bypass)
{
    Mutex::AutoLock lock(m_System.m_Lock);
    m_Bypass = bypass;
    return FMOD_OK;
}

FMOD_RESULT MixerDSP::getBypass(bool* bypass)
{
    if (bypass == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    Mutex::AutoLock lock(m_System.m_Lock);
    *bypass = m_Bypass;
    return FMOD_OK;
}

FMOD_RESULT MixerDSP::setParameter(int index, float value)
{
    Mutex::AutoLock lock(m_System.m_Lock);
    if (index == FMOD_DSP_LOWPASS_CUTOFF && value >= 10.0f && value <= 22000.0f)
        m_Cutoff = value;
    else if (index == FMOD_DSP_LOWPASS_RESONANCE && value >= 1.0f && value <= 10.0f)
        m_Resonance = value;
    else
        return FMOD_ERR_INVALID_PARAM;
    m_Dirty = true;
    return FMOD_OK;
}

FMOD_RESULT MixerDSP::getParameter(int index, float* value)
{
    if (value == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    Mutex::AutoLock lock(m_System.m_Lock);
    if (index == FMOD_DSP_LOWPASS_CUTOFF)
        *value = m_Cutoff;
    else if (index == FMOD_DSP_LOWPASS_RESONANCE)
        *value = m_Resonance;
    else
        return FMOD_ERR_INVALID_PARAM;
    return FMOD_OK;
}

void MixerDSP::Process(float* buffer, unsigned int frames, int channels)
{
    if (m_Dirty)
    {
        // Cutoffs above the output's band are held just under its top.
        const double cutoff = std::min<double>(m_Cutoff, 0.45 * kMixerSampleRate);
        const double w = 2.0 * kPi * cutoff / kMixerSampleRate;
        const double alpha = std::sin(w) / (2.0 * m_Resonance);
        const double c = std::cos(w);
        const double a0 = 1.0 + alpha;
        m_B0 = (1.0 - c) / 2.0 / a0;
        m_B1 = (1.0 - c) / a0;
        m_B2 = m_B0;
        m_A1 = -2.0 * c / a0;
        m_A2 = (1.0 - alpha) / a0;
        m_Dirty = false;
    }
    for (int ch = 0; ch < channels && ch < 2; ++ch)
    {
        double z1 = m_Z1[ch], z2 = m_Z2[ch];
        for (unsigned int f = 0; f < frames; ++f)
        {
            float& sample = buffer[f * static_cast<unsigned int>(channels) + static_cast<unsigned int>(ch)];
            const double x = sample;
            const double y = m_B0 * x + z1;
            z1 = m_B1 * x - m_A1 * y + z2;
            z2 = m_B2 * x - m_A2 * y;
            sample = static_cast<float>(y);
        }
        m_Z1[ch] = z1;
        m_Z2[ch] = z2;
    }
}

namespace
{
// Hundredths of a decibel as a gain.
float LevelGain(float mB)
{
    return std::pow(10.0f, std::clamp(mB, -10000.0f, 2000.0f) / 2000.0f);
}

constexpr FMOD_REVERB_PROPERTIES kReverbOff = {-1,  -10000, -10000,  0,      1.0f, 1.0f, -2602, 0.007f,
                                               200, 0.011f, 5000.0f, 250.0f, 0.0f, 0.0f, 0.0f};
// Comb and all-pass lengths in frames at 48 kHz (mutually prime).
constexpr size_t kCombFrames[4] = {1213, 1291, 1393, 1471};
constexpr size_t kAllPassFrames[2] = {241, 607};
constexpr size_t kPreDelayFrames = static_cast<size_t>(0.41 * kMixerSampleRate);
} // namespace

MixerReverb::MixerReverb(MixerSystem& system) : m_System(system), m_Properties(kReverbOff)
{
    m_PreDelay.assign(kPreDelayFrames, 0.0f);
    for (int i = 0; i < 4; ++i)
        m_Combs[i].line.assign(kCombFrames[i], 0.0f);
    for (int i = 0; i < 2; ++i)
        m_AllPasses[i].line.assign(kAllPassFrames[i], 0.0f);
}

FMOD_RESULT MixerReverb::release()
{
    Mutex::AutoLock lock(m_System.m_Lock);
    m_System.ReleaseReverb(this); // deletes this
    return FMOD_OK;
}

FMOD_RESULT MixerReverb::set3DAttributes(const FMOD_VECTOR* position, float mindistance, float maxdistance)
{
    if (!(mindistance >= 0.0f) || !(maxdistance >= 0.0f))
        return FMOD_ERR_INVALID_PARAM;
    Mutex::AutoLock lock(m_System.m_Lock);
    if (position != nullptr)
        m_Position = *position;
    m_MinDistance = mindistance;
    m_MaxDistance = maxdistance;
    return FMOD_OK;
}

FMOD_RESULT MixerReverb::setProperties(const FMOD_REVERB_PROPERTIES* properties)
{
    if (properties == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    Mutex::AutoLock lock(m_System.m_Lock);
    m_Properties = *properties;
    return FMOD_OK;
}

FMOD_RESULT MixerReverb::getProperties(FMOD_REVERB_PROPERTIES* properties)
{
    if (properties == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    Mutex::AutoLock lock(m_System.m_Lock);
    *properties = m_Properties;
    return FMOD_OK;
}

FMOD_RESULT MixerReverb::setActive(bool active)
{
    Mutex::AutoLock lock(m_System.m_Lock);
    if (active && !m_Active)
        Clear(); // a reactivated zone starts without the old tail
    m_Active = active;
    return FMOD_OK;
}

FMOD_RESULT MixerReverb::getActive(bool* active)
{
    if (active == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    Mutex::AutoLock lock(m_System.m_Lock);
    *active = m_Active;
    return FMOD_OK;
}

float MixerReverb::WeightAt(float distance) const
{
    if (distance <= m_MinDistance)
        return 1.0f;
    if (distance >= m_MaxDistance)
        return 0.0f;
    return 1.0f - (distance - m_MinDistance) / (m_MaxDistance - m_MinDistance);
}

void MixerReverb::Clear()
{
    std::fill(m_PreDelay.begin(), m_PreDelay.end(), 0.0f);
    for (Comb& comb : m_Combs)
    {
        std::fill(comb.line.begin(), comb.line.end(), 0.0f);
        comb.damped = 0.0f;
    }
    for (AllPass& pass : m_AllPasses)
        std::fill(pass.line.begin(), pass.line.end(), 0.0f);
    m_InputLow = 0.0f;
}

void MixerReverb::Process(const float* mix, float* out, unsigned int frames, int channels)
{
    const FMOD_REVERB_PROPERTIES& p = m_Properties;
    const float rate = static_cast<float>(kMixerSampleRate);
    const float room = LevelGain(static_cast<float>(p.Room));
    const float early = LevelGain(static_cast<float>(p.Reflections)) * room * m_Weight;
    const float late = LevelGain(static_cast<float>(p.Reverb)) * room * m_Weight * 0.25f;
    // RoomHF: the level of the input above HFReference, by a one-pole split.
    const float hfGain = LevelGain(static_cast<float>(p.RoomHF));
    const float split =
        std::exp(-2.0f * static_cast<float>(kPi) * std::clamp(p.HFReference, 1000.0f, 20000.0f) / rate);
    const float decay = std::clamp(p.DecayTime, 0.1f, 20.0f);
    const float hfDecay = decay * std::clamp(p.DecayHFRatio, 0.1f, 2.0f);
    const size_t earlyFrames = static_cast<size_t>(std::clamp(p.ReflectionsDelay, 0.0f, 0.3f) * rate);
    const size_t lateFrames = earlyFrames + static_cast<size_t>(std::clamp(p.ReverbDelay, 0.0f, 0.1f) * rate);
    const float diffusion = 0.7f * std::clamp(p.Diffusion, 0.0f, 100.0f) / 100.0f;
    // Density shortens the combs: denser modes, sooner echoes.
    const float lengthScale = 1.0f - 0.4f * std::clamp(p.Density, 0.0f, 100.0f) / 100.0f;
    float feedback[4], damping[4];
    size_t lengths[4];
    for (int i = 0; i < 4; ++i)
    {
        lengths[i] =
            std::max<size_t>(1, static_cast<size_t>(static_cast<float>(kCombFrames[i]) * lengthScale));
        m_Combs[i].at %= lengths[i];
        const float seconds = static_cast<float>(lengths[i]) / rate;
        // Falls by 60 dB in the decay time; the high band in its own time.
        feedback[i] = std::pow(10.0f, -3.0f * seconds / decay);
        const float highFeedback = std::pow(10.0f, -3.0f * seconds / hfDecay);
        damping[i] = std::clamp(1.0f - highFeedback / feedback[i], 0.0f, 0.95f);
    }
    const size_t preSize = m_PreDelay.size();
    for (unsigned int f = 0; f < frames; ++f)
    {
        float x = 0.0f;
        for (int c = 0; c < channels; ++c)
            x += mix[f * static_cast<unsigned int>(channels) + static_cast<unsigned int>(c)];
        x /= static_cast<float>(channels);
        m_InputLow = x + split * (m_InputLow - x);
        x = m_InputLow + hfGain * (x - m_InputLow);
        m_PreDelay[m_PreAt] = x;
        const float reflection = m_PreDelay[(m_PreAt + preSize - earlyFrames) % preSize];
        const float tailInput = m_PreDelay[(m_PreAt + preSize - lateFrames) % preSize];
        m_PreAt = (m_PreAt + 1) % preSize;

        float tail = 0.0f;
        for (int i = 0; i < 4; ++i)
        {
            Comb& comb = m_Combs[i];
            const float y = comb.line[comb.at];
            comb.damped = y + damping[i] * (comb.damped - y);
            comb.line[comb.at] = tailInput + comb.damped * feedback[i];
            comb.at = (comb.at + 1) % lengths[i];
            tail += y;
        }
        for (AllPass& pass : m_AllPasses)
        {
            const float delayed = pass.line[pass.at];
            const float in = tail + diffusion * delayed;
            pass.line[pass.at] = in;
            pass.at = (pass.at + 1) % pass.line.size();
            tail = delayed - diffusion * in;
        }
        const float wet = reflection * early + tail * late;
        for (int c = 0; c < channels; ++c)
            out[f * static_cast<unsigned int>(channels) + static_cast<unsigned int>(c)] += wet;
    }
}

// ---- groups

FMOD_RESULT MixerGroup::release()
{
    Mutex::AutoLock lock(m_System.m_Lock);
    m_System.ReleaseGroup(this); // deletes this unless it is the master group
    return FMOD_OK;
}

FMOD_RESULT MixerGroup::addGroup(FMOD::ChannelGroup* group)
{
    Mutex::AutoLock lock(m_System.m_Lock);
    MixerGroup* child = m_System.FindGroup(group);
    if (child == nullptr || child == this)
        return FMOD_ERR_INVALID_PARAM;
    for (MixerGroup* g = this; g != nullptr; g = g->m_Parent)
        if (g == child)
            return FMOD_ERR_INVALID_PARAM; // would make a loop
    child->m_Parent = this;
    return FMOD_OK;
}

FMOD_RESULT MixerGroup::setVolume(float volume)
{
    if (!(volume >= 0.0f) || volume > 1e6f)
        return FMOD_ERR_INVALID_PARAM;
    Mutex::AutoLock lock(m_System.m_Lock);
    m_Volume = volume;
    return FMOD_OK;
}

FMOD_RESULT MixerGroup::getVolume(float* volume)
{
    if (volume == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    Mutex::AutoLock lock(m_System.m_Lock);
    *volume = m_Volume;
    return FMOD_OK;
}

FMOD_RESULT MixerGroup::setPaused(bool paused)
{
    Mutex::AutoLock lock(m_System.m_Lock);
    m_Paused = paused;
    return FMOD_OK;
}

FMOD_RESULT MixerGroup::getPaused(bool* paused)
{
    if (paused == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    Mutex::AutoLock lock(m_System.m_Lock);
    *paused = m_Paused;
    return FMOD_OK;
}

FMOD_RESULT MixerGroup::setMute(bool mute)
{
    Mutex::AutoLock lock(m_System.m_Lock);
    m_Mute = mute;
    return FMOD_OK;
}

FMOD_RESULT MixerGroup::getMute(bool* mute)
{
    if (mute == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    Mutex::AutoLock lock(m_System.m_Lock);
    *mute = m_Mute;
    return FMOD_OK;
}

FMOD_RESULT MixerGroup::getParentGroup(FMOD::ChannelGroup** group)
{
    if (group == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    Mutex::AutoLock lock(m_System.m_Lock);
    *group = m_Parent;
    return FMOD_OK;
}

// ---- channels

void MixerChannel::Start(MixerSound* sound, MixerGroup* group, bool paused, std::uint64_t order)
{
    Release();
    m_Active = true;
    m_Sound = sound;
    m_Group = group;
    m_Paused = paused;
    m_Mode = sound->m_Mode;
    m_Frequency = static_cast<float>(sound->m_Rate);
    m_Order = order;
    m_LoopCount = -1;
    if (sound->m_Stream != nullptr)
    {
        sound->m_Stream->Seek(0);
        m_Window.assign(kStreamWindowFrames * static_cast<std::uint64_t>(sound->m_Channels), 0.0f);
    }
}

void MixerChannel::Release()
{
    m_Active = false;
    m_Sound = nullptr;
    m_Group = nullptr;
    m_Paused = false;
    m_Mute = false;
    m_Volume = 1.0f;
    m_Pan = 0.0f;
    m_Priority = kDefaultPriority;
    m_Position = 0.0;
    m_Delayed = false;
    m_StartClock = 0;
    m_Position3D = m_Velocity3D = FMOD_VECTOR{0, 0, 0};
    m_MinDistance = 1.0f;
    m_MaxDistance = 10000.0f;
    m_PanLevel = 1.0f;
    m_Spread = 0.0f;
    m_DopplerLevel = 1.0f;
    m_DistanceGain = 1.0f;
    m_Pan3D = 0.0f;
    m_Doppler = 1.0f;
    m_UserData = nullptr;
    m_Window.clear();
    m_WindowStart = 0;
    m_WindowFrames = 0;
}

void MixerChannel::Frame(std::int64_t index, float& left, float& right)
{
    const MixerSound& s = *m_Sound;
    const std::uint64_t channels = static_cast<std::uint64_t>(s.m_Channels);
    const float* frame = nullptr;
    if (s.m_Stream == nullptr)
        frame = &s.m_Samples[static_cast<std::uint64_t>(index) * channels];
    else
    {
        const std::uint64_t i = static_cast<std::uint64_t>(index);
        if (i < m_WindowStart || i >= m_WindowStart + m_WindowFrames)
        {
            if (i != m_WindowStart + m_WindowFrames && !s.m_Stream->Seek(i))
            {
                left = right = 0.0f;
                return;
            }
            m_WindowStart = i;
            m_WindowFrames = s.m_Stream->Read(m_Window.data(), kStreamWindowFrames);
            if (m_WindowFrames == 0)
            {
                left = right = 0.0f;
                return;
            }
        }
        frame = &m_Window[(i - m_WindowStart) * channels];
    }
    left = frame[0];
    right = channels > 1 ? frame[1] : frame[0];
}

void MixerChannel::Mix(float* out, unsigned int from, unsigned int frames, int outChannels, float gain)
{
    MixerSound& s = *m_Sound;
    std::uint64_t length = s.m_Frames;
    // A stream of unknown length (a user stream) plays on until stopped.
    const bool endless = s.m_Stream != nullptr && length == 0;
    if (endless)
        length = std::uint64_t(1) << 62;
    if (length == 0)
    {
        Release();
        return;
    }
    float left2D, right2D;
    Balance(m_Pan, left2D, right2D);
    float leftGain = left2D, rightGain = right2D, step = m_Frequency / kMixerSampleRate;
    if (Is3D())
    {
        const float level = std::clamp(m_PanLevel, 0.0f, 1.0f);
        const float distanceGain = 1.0f + level * (Clamp01(m_DistanceGain) - 1.0f);
        float left3D, right3D;
        Balance(m_Pan3D * (1.0f - std::clamp(m_Spread, 0.0f, 360.0f) / 360.0f), left3D, right3D);
        leftGain = (left2D + level * (left3D - left2D)) * distanceGain;
        rightGain = (right2D + level * (right3D - right2D)) * distanceGain;
        step *= m_Doppler;
    }
    leftGain *= gain;
    rightGain *= gain;
    // Streams play forwards only.
    if (s.m_Stream != nullptr && step < 0.0f)
        step = -step;
    const bool looping = (m_Mode & (FMOD_LOOP_NORMAL | FMOD_LOOP_BIDI)) != 0;
    const double end = static_cast<double>(length);
    for (unsigned int f = from; f < frames; ++f)
    {
        if (m_Position >= end || m_Position < 0.0)
        {
            if (!looping || m_LoopCount == 0 || endless)
            {
                Release();
                return;
            }
            if (m_LoopCount > 0)
                --m_LoopCount;
            m_Position = std::fmod(m_Position, end);
            if (m_Position < 0.0)
                m_Position += end;
        }
        const std::int64_t i = static_cast<std::int64_t>(m_Position);
        const float t = static_cast<float>(m_Position - static_cast<double>(i));
        float l0, r0, l1 = 0.0f, r1 = 0.0f;
        Frame(i, l0, r0);
        if (t > 0.0f)
        {
            std::int64_t next = i + 1;
            if (static_cast<std::uint64_t>(next) >= length)
                next = looping ? 0 : -1;
            if (next >= 0)
                Frame(next, l1, r1);
        }
        const float l = (l0 + t * (l1 - l0)) * leftGain;
        const float r = (r0 + t * (r1 - r0)) * rightGain;
        if (outChannels == 1)
            out[f] += 0.5f * (l + r);
        else
        {
            out[2 * f] += l;
            out[2 * f + 1] += r;
        }
        m_Position += step;
    }
}

#define QUELT_MIXER_CHANNEL_CALL                                                                             \
    Mutex::AutoLock lock(m_System.m_Lock);                                                                   \
    if (!m_Active)                                                                                           \
        return FMOD_ERR_INVALID_HANDLE;

FMOD_RESULT MixerChannel::stop()
{
    QUELT_MIXER_CHANNEL_CALL
    Release();
    return FMOD_OK;
}

FMOD_RESULT MixerChannel::isPlaying(bool* isplaying)
{
    if (isplaying == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    Mutex::AutoLock lock(m_System.m_Lock);
    *isplaying = m_Active;
    return FMOD_OK;
}

FMOD_RESULT MixerChannel::setPaused(bool paused)
{
    QUELT_MIXER_CHANNEL_CALL
    m_Paused = paused;
    return FMOD_OK;
}

FMOD_RESULT MixerChannel::getPaused(bool* paused)
{
    if (paused == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    QUELT_MIXER_CHANNEL_CALL
    *paused = m_Paused;
    return FMOD_OK;
}

FMOD_RESULT MixerChannel::setVolume(float volume)
{
    if (!(volume >= 0.0f) || volume > 1e6f)
        return FMOD_ERR_INVALID_PARAM;
    QUELT_MIXER_CHANNEL_CALL
    m_Volume = volume;
    return FMOD_OK;
}

FMOD_RESULT MixerChannel::getVolume(float* volume)
{
    if (volume == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    QUELT_MIXER_CHANNEL_CALL
    *volume = m_Volume;
    return FMOD_OK;
}

FMOD_RESULT MixerChannel::setFrequency(float frequency)
{
    if (!(std::fabs(frequency) <= 1e7f))
        return FMOD_ERR_INVALID_PARAM;
    QUELT_MIXER_CHANNEL_CALL
    m_Frequency = frequency;
    return FMOD_OK;
}

FMOD_RESULT MixerChannel::getFrequency(float* frequency)
{
    if (frequency == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    QUELT_MIXER_CHANNEL_CALL
    *frequency = m_Frequency;
    return FMOD_OK;
}

FMOD_RESULT MixerChannel::setPan(float pan)
{
    if (!(pan == pan))
        return FMOD_ERR_INVALID_PARAM;
    QUELT_MIXER_CHANNEL_CALL
    m_Pan = std::clamp(pan, -1.0f, 1.0f);
    return FMOD_OK;
}

FMOD_RESULT MixerChannel::getPan(float* pan)
{
    if (pan == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    QUELT_MIXER_CHANNEL_CALL
    *pan = m_Pan;
    return FMOD_OK;
}

FMOD_RESULT MixerChannel::setMute(bool mute)
{
    QUELT_MIXER_CHANNEL_CALL
    m_Mute = mute;
    return FMOD_OK;
}

FMOD_RESULT MixerChannel::getMute(bool* mute)
{
    if (mute == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    QUELT_MIXER_CHANNEL_CALL
    *mute = m_Mute;
    return FMOD_OK;
}

FMOD_RESULT MixerChannel::setPriority(int priority)
{
    if (priority < 0 || priority > 256)
        return FMOD_ERR_INVALID_PARAM;
    QUELT_MIXER_CHANNEL_CALL
    m_Priority = priority;
    return FMOD_OK;
}

FMOD_RESULT MixerChannel::getPriority(int* priority)
{
    if (priority == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    QUELT_MIXER_CHANNEL_CALL
    *priority = m_Priority;
    return FMOD_OK;
}

FMOD_RESULT MixerChannel::setMode(FMOD_MODE mode)
{
    QUELT_MIXER_CHANNEL_CALL
    if (mode & (FMOD_LOOP_OFF | FMOD_LOOP_NORMAL | FMOD_LOOP_BIDI))
        m_Mode = (m_Mode & ~FMOD_MODE(FMOD_LOOP_OFF | FMOD_LOOP_NORMAL | FMOD_LOOP_BIDI)) |
                 (mode & (FMOD_LOOP_OFF | FMOD_LOOP_NORMAL | FMOD_LOOP_BIDI));
    if (mode & (FMOD_2D | FMOD_3D))
        m_Mode = (m_Mode & ~FMOD_MODE(FMOD_2D | FMOD_3D)) | (mode & (FMOD_2D | FMOD_3D));
    return FMOD_OK;
}

FMOD_RESULT MixerChannel::getMode(FMOD_MODE* mode)
{
    if (mode == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    QUELT_MIXER_CHANNEL_CALL
    *mode = m_Mode;
    return FMOD_OK;
}

FMOD_RESULT MixerChannel::setLoopCount(int loopcount)
{
    if (loopcount < -1)
        return FMOD_ERR_INVALID_PARAM;
    QUELT_MIXER_CHANNEL_CALL
    m_LoopCount = loopcount;
    return FMOD_OK;
}

FMOD_RESULT MixerChannel::setPosition(unsigned int position, FMOD_TIMEUNIT unit)
{
    QUELT_MIXER_CHANNEL_CALL
    std::uint64_t frame = position;
    if (unit == FMOD_TIMEUNIT_MS)
        frame = std::uint64_t(position) * static_cast<std::uint64_t>(m_Sound->m_Rate) / 1000;
    else if (unit == FMOD_TIMEUNIT_PCMBYTES)
        frame = position / static_cast<std::uint64_t>(m_Sound->m_Channels * std::max(m_Sound->m_Bits / 8, 1));
    else if (unit != FMOD_TIMEUNIT_PCM)
        return FMOD_ERR_INVALID_PARAM;
    if (m_Sound->m_Frames != 0 && frame >= m_Sound->m_Frames)
        return FMOD_ERR_INVALID_POSITION;
    m_Position = static_cast<double>(frame);
    return FMOD_OK;
}

FMOD_RESULT MixerChannel::getPosition(unsigned int* position, FMOD_TIMEUNIT unit)
{
    if (position == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    QUELT_MIXER_CHANNEL_CALL
    const std::uint64_t frame = static_cast<std::uint64_t>(std::max(m_Position, 0.0));
    if (unit == FMOD_TIMEUNIT_PCM)
        *position = static_cast<unsigned int>(frame);
    else if (unit == FMOD_TIMEUNIT_MS)
        *position = static_cast<unsigned int>(frame * 1000 / static_cast<std::uint64_t>(m_Sound->m_Rate));
    else if (unit == FMOD_TIMEUNIT_PCMBYTES)
        *position = static_cast<unsigned int>(
            frame * static_cast<std::uint64_t>(m_Sound->m_Channels * std::max(m_Sound->m_Bits / 8, 1)));
    else
        return FMOD_ERR_INVALID_PARAM;
    return FMOD_OK;
}

FMOD_RESULT MixerChannel::setDelay(FMOD_DELAYTYPE type, unsigned int delayhi, unsigned int delaylo)
{
    if (type != FMOD_DELAYTYPE_DSPCLOCK_START)
        return FMOD_ERR_UNSUPPORTED;
    QUELT_MIXER_CHANNEL_CALL
    m_StartClock = (static_cast<std::uint64_t>(delayhi) << 32) | delaylo;
    m_Delayed = true;
    return FMOD_OK;
}

FMOD_RESULT MixerChannel::getDelay(FMOD_DELAYTYPE type, unsigned int* delayhi, unsigned int* delaylo)
{
    if (type != FMOD_DELAYTYPE_DSPCLOCK_START || delayhi == nullptr || delaylo == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    QUELT_MIXER_CHANNEL_CALL
    *delayhi = static_cast<unsigned int>(m_StartClock >> 32);
    *delaylo = static_cast<unsigned int>(m_StartClock);
    return FMOD_OK;
}

FMOD_RESULT MixerChannel::set3DAttributes(const FMOD_VECTOR* pos, const FMOD_VECTOR* vel)
{
    QUELT_MIXER_CHANNEL_CALL
    if (!Is3D())
        return FMOD_ERR_NEEDS3D;
    if (pos)
        m_Position3D = *pos;
    if (vel)
        m_Velocity3D = *vel;
    return FMOD_OK;
}

FMOD_RESULT MixerChannel::set3DMinMaxDistance(float mindistance, float maxdistance)
{
    if (!(mindistance >= 0.0f) || !(maxdistance >= mindistance))
        return FMOD_ERR_INVALID_PARAM;
    QUELT_MIXER_CHANNEL_CALL
    m_MinDistance = mindistance;
    m_MaxDistance = maxdistance;
    return FMOD_OK;
}

FMOD_RESULT MixerChannel::get3DMinMaxDistance(float* mindistance, float* maxdistance)
{
    QUELT_MIXER_CHANNEL_CALL
    if (mindistance)
        *mindistance = m_MinDistance;
    if (maxdistance)
        *maxdistance = m_MaxDistance;
    return FMOD_OK;
}

FMOD_RESULT MixerChannel::set3DPanLevel(float level)
{
    if (!(level >= 0.0f && level <= 1.0f))
        return FMOD_ERR_INVALID_PARAM;
    QUELT_MIXER_CHANNEL_CALL
    m_PanLevel = level;
    return FMOD_OK;
}

FMOD_RESULT MixerChannel::set3DSpread(float angle)
{
    if (!(angle >= 0.0f && angle <= 360.0f))
        return FMOD_ERR_INVALID_PARAM;
    QUELT_MIXER_CHANNEL_CALL
    m_Spread = angle;
    return FMOD_OK;
}

FMOD_RESULT MixerChannel::set3DDopplerLevel(float level)
{
    if (!(level >= 0.0f && level <= 5.0f))
        return FMOD_ERR_INVALID_PARAM;
    QUELT_MIXER_CHANNEL_CALL
    m_DopplerLevel = level;
    return FMOD_OK;
}

FMOD_RESULT MixerChannel::get3DDopplerLevel(float* level)
{
    if (level == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    QUELT_MIXER_CHANNEL_CALL
    *level = m_DopplerLevel;
    return FMOD_OK;
}

FMOD_RESULT MixerChannel::set3DConeSettings(float insideangle, float outsideangle, float outsidevolume)
{
    if (!(insideangle >= 0.0f && insideangle <= 360.0f) || !(outsideangle >= insideangle) ||
        !(outsideangle <= 360.0f) || !(outsidevolume >= 0.0f && outsidevolume <= 1.0f))
        return FMOD_ERR_INVALID_PARAM;
    QUELT_MIXER_CHANNEL_CALL
    m_ConeInsideAngle = insideangle;
    m_ConeOutsideAngle = outsideangle;
    m_ConeOutsideVolume = outsidevolume;
    return FMOD_OK;
}

FMOD_RESULT MixerChannel::get3DConeSettings(float* insideangle, float* outsideangle, float* outsidevolume)
{
    QUELT_MIXER_CHANNEL_CALL
    if (insideangle)
        *insideangle = m_ConeInsideAngle;
    if (outsideangle)
        *outsideangle = m_ConeOutsideAngle;
    if (outsidevolume)
        *outsidevolume = m_ConeOutsideVolume;
    return FMOD_OK;
}

FMOD_RESULT MixerChannel::set3DConeOrientation(const FMOD_VECTOR* orientation)
{
    if (orientation == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    QUELT_MIXER_CHANNEL_CALL
    m_ConeOrientation = *orientation;
    return FMOD_OK;
}

FMOD_RESULT MixerChannel::setChannelGroup(FMOD::ChannelGroup* group)
{
    QUELT_MIXER_CHANNEL_CALL
    MixerGroup* found = m_System.FindGroup(group);
    if (found == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    m_Group = found;
    return FMOD_OK;
}

FMOD_RESULT MixerChannel::getChannelGroup(FMOD::ChannelGroup** group)
{
    if (group == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    QUELT_MIXER_CHANNEL_CALL
    *group = m_Group;
    return FMOD_OK;
}

FMOD_RESULT MixerChannel::setUserData(void* userdata)
{
    QUELT_MIXER_CHANNEL_CALL
    m_UserData = userdata;
    return FMOD_OK;
}

FMOD_RESULT MixerChannel::getUserData(void** userdata)
{
    if (userdata == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *userdata = nullptr;
    QUELT_MIXER_CHANNEL_CALL
    *userdata = m_UserData;
    return FMOD_OK;
}

FMOD_RESULT MixerChannel::getCurrentSound(FMOD::Sound** sound)
{
    if (sound == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    QUELT_MIXER_CHANNEL_CALL
    *sound = m_Sound;
    return FMOD_OK;
}

#undef QUELT_MIXER_CHANNEL_CALL
} // namespace

FMOD_RESULT CreateMixerSystem(FMOD::System** system)
{
    if (system == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *system = new (std::nothrow) MixerSystem();
    return *system != nullptr ? FMOD_OK : FMOD_ERR_MEMORY;
}

FMOD_RESULT RenderMixer(FMOD::System* system, float* out, unsigned int frames)
{
    if (system == nullptr || out == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    static_cast<MixerSystem*>(system)->Render(out, frames);
    return FMOD_OK;
}

int GetMixerOutputChannels(FMOD::System* system)
{
    return system != nullptr ? static_cast<MixerSystem*>(system)->m_OutChannels : 0;
}
