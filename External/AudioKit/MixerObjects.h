#pragma once
// The software mixer's objects (AudioMixer.h says what it does), shared by
// its files, one job each:
//   AudioMixer.cpp     the system: set-up, groups, the block render
//   MixerChannels.cpp  the channel table: slots, handles, stealing, a channel's mix
//   Mixer3D.cpp        the listener and the 3-D levels of channels and reverbs
//   MixerEffects.cpp   groups, the low-pass and the reverb
//   MixerSounds.cpp    sounds and where their bytes come from
//   MixerOutput.cpp    the device, the paced thread and the WAV file
//
// Every member is guarded by MixerSystem::m_Lock unless it says otherwise.

#include "External/AudioKit/AudioDecoders.h"
#include "External/AudioKit/AudioKitServices.h"
#include "External/AudioKit/AudioMixer.h"
#include "Runtime/Serialize/FileUtilities.h"
#include "Runtime/Threads/Mutex.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace AudioMixing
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
class ChannelHandle;

// v clamped to [0, 1]; NaN gives 0.
float Clamp01(float v);
// Left and right gains of a balance in [-1, 1].
void Balance(float pan, float& left, float& right);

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

    // Bytes a frame takes in the sound's own format (at least 1 a sample).
    std::uint64_t FrameBytes() const;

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
    float m_Weight = 0.0f; // worked out with the 3-D levels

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

// One of the mixer's channels and what plays in it now. A slot is used again
// from play to play; its generation counts the plays, and a handle reaches the
// slot only while the play it was made for goes on.
struct ChannelSlot
{
    // Takes the sound from its start with the sound's defaults, as a new
    // play with a handle of its own.
    void Start(MixerSound* sound, MixerGroup* group, bool paused, std::uint64_t order, ChannelHandle* handle);
    // Ends the play: every handle of it answers FMOD_ERR_INVALID_HANDLE.
    void Release();
    bool Is3D() const { return (m_Mode & FMOD_3D) != 0; }
    // One frame of the sound at an index inside it (channels 0 and 1).
    void Frame(std::int64_t index, float& left, float& right);
    void Mix(float* out, unsigned int from, unsigned int frames, int outChannels, float gain);

    bool m_Active = false;
    std::uint32_t m_Generation = 0;
    ChannelHandle* m_Handle = nullptr; // the handle of the play, or of the last one once it ended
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
    // The 3-D levels (MixerSystem::Update3DLevels), for a 3-D channel.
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

// What playSound hands out: one object a play, naming the slot and the play's
// generation. It stays valid memory for the system's life, so a caller may
// keep it after the play ended (or its slot went to another sound); every
// call then answers FMOD_ERR_INVALID_HANDLE and changes nothing, until the
// object is recycled for a later play (MixerSystem::HandleFor).
class ChannelHandle final : public FMOD::Channel
{
public:
    ChannelHandle(MixerSystem& system, size_t slot, std::uint32_t generation)
        : m_System(system), m_Slot(slot), m_Generation(generation)
    {
    }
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
    FMOD_RESULT getPlay(unsigned long long* play) override;

    size_t GetSlot() const { return m_Slot; }
    std::uint32_t GetGeneration() const { return m_Generation; }
    // Names another play (a recycled handle).
    void Rename(size_t slot, std::uint32_t generation)
    {
        m_Slot = slot;
        m_Generation = generation;
    }

private:
    // Runs f on the slot under the mixer's lock while this handle's play goes
    // on; FMOD_ERR_INVALID_HANDLE otherwise.
    template <class F> FMOD_RESULT Call(F f);
    template <class T> FMOD_RESULT Set(T ChannelSlot::*member, T value);
    template <class T> FMOD_RESULT Get(T* out, T ChannelSlot::*member);

    MixerSystem& m_System;
    size_t m_Slot;
    std::uint32_t m_Generation;
};

// Writes 16-bit PCM to a WAV file; the sizes are filled in when it closes.
class WavFileWriter
{
public:
    // False when the file cannot be made. The sound goes to a new file beside
    // the path, renamed over it when Close finishes it: a path that is there
    // and is not a regular file (a device, a FIFO, a symbolic link) is
    // refused, and a write that fails (a full disk) leaves what was at the
    // path as it was and no cut file. The file keeps the channel count it
    // was opened with.
    bool Open(const std::string& path, int channels, int rate);
    // Frames of `channels` interleaved samples each. A mix with other
    // channels than the file's is fitted to it: a mono file gets the mean of
    // the mix's channels, a stereo file a mono mix on both sides. Nothing more
    // is written after a write fails.
    void Write(const float* samples, size_t frames, int channels);
    void WriteSilence(std::uint64_t frames);
    void Close(int rate);
    // From Open until Close: the file is open, or it failed (and stays
    // unwritten).
    bool IsBegun() const { return m_File.IsOpen() || !m_Failure.empty(); }
    // The frames written so far.
    std::uint64_t GetFrames() const { return m_DataBytes / (sizeof(std::int16_t) * unsigned(m_Channels)); }
    // The line saying why the file could not be made or written (the first
    // failure), or "".
    const std::string& GetFailure() const { return m_Failure; }

private:
    using HeaderBytes = std::array<std::uint8_t, 44>;
    HeaderBytes Header(int rate, std::uint32_t dataBytes) const;
    void WritePcm(const std::vector<std::int16_t>& pcm);
    void Fail(const std::string& why);

    AtomicFileWriter m_File;
    std::string m_Path;
    int m_Channels = 2;
    std::uint64_t m_DataBytes = 0;
    std::string m_Failure;
};

class MixerSystem final : public FMOD::System, public AudioRenderer
{
public:
    MixerSystem() = default;
    ~MixerSystem() override
    {
        CloseOutput();
        FinishWav();
    }

    // Set-up and the system's own state (AudioMixer.cpp).
    FMOD_RESULT release() override;
    FMOD_RESULT setOutput(FMOD_OUTPUTTYPE output) override;
    FMOD_RESULT getOutput(FMOD_OUTPUTTYPE* output) override;
    FMOD_RESULT getNumDrivers(int* numdrivers) override;
    FMOD_RESULT getDriver(int* driver) override;
    FMOD_RESULT setDriver(int driver) override;
    FMOD_RESULT getDriverCaps(int id, FMOD_CAPS* caps, int* minfrequency, int* maxfrequency,
                              FMOD_SPEAKERMODE* speakermode) override;
    FMOD_RESULT setSpeakerMode(FMOD_SPEAKERMODE speakermode) override;
    FMOD_RESULT getSpeakerMode(FMOD_SPEAKERMODE* speakermode) override;
    FMOD_RESULT setDSPBufferSize(unsigned int bufferlength, int numbuffers) override;
    FMOD_RESULT getDSPBufferSize(unsigned int* bufferlength, int* numbuffers) override;
    FMOD_RESULT setStreamBufferSize(unsigned int size, FMOD_TIMEUNIT unit) override;
    FMOD_RESULT setCallback(FMOD_SYSTEM_CALLBACK callback) override;
    FMOD_RESULT set3DRolloffCallback(FMOD_3D_ROLLOFFCALLBACK callback) override;
    FMOD_RESULT init(int maxchannels, FMOD_INITFLAGS flags, void* extradriverdata) override;
    FMOD_RESULT close() override;
    FMOD_RESULT update() override;
    FMOD_RESULT getMasterChannelGroup(FMOD::ChannelGroup** group) override;
    FMOD_RESULT createChannelGroup(const char* name, FMOD::ChannelGroup** group) override;
    FMOD_RESULT getDSPClock(unsigned int* hi, unsigned int* lo) override;
    FMOD_RESULT lockDSP() override;
    FMOD_RESULT unlockDSP() override;
    FMOD_RESULT createDSPByType(FMOD_DSP_TYPE type, FMOD::DSP** dsp) override;
    FMOD_RESULT createReverb(FMOD::Reverb** reverb) override;
    FMOD_RESULT setUserData(void* userdata) override;
    FMOD_RESULT getUserData(void** userdata) override;

    // The listener (Mixer3D.cpp).
    FMOD_RESULT set3DSettings(float dopplerscale, float distancefactor, float rolloffscale) override;
    FMOD_RESULT set3DListenerAttributes(int listener, const FMOD_VECTOR* pos, const FMOD_VECTOR* vel,
                                        const FMOD_VECTOR* forward, const FMOD_VECTOR* up) override;

    // Sounds (MixerSounds.cpp).
    FMOD_RESULT createSound(const char* name_or_data, FMOD_MODE mode, FMOD_CREATESOUNDEXINFO* exinfo,
                            FMOD::Sound** sound) override;
    FMOD_RESULT createStream(const char* name_or_data, FMOD_MODE mode, FMOD_CREATESOUNDEXINFO* exinfo,
                             FMOD::Sound** sound) override;

    // Channels (MixerChannels.cpp).
    FMOD_RESULT playSound(FMOD_CHANNELINDEX channelid, FMOD::Sound* sound, bool paused,
                          FMOD::Channel** channel) override;
    FMOD_RESULT getChannelsPlaying(int* channels) override;

    // AudioRenderer: one block, from the device's thread or an offline render.
    void Render(float* out, unsigned int frames) override;

    // The slot of a handle while its play goes on, else null.
    ChannelSlot* LiveSlot(const ChannelHandle& handle);
    // The distance gain, pan and doppler shift of one 3-D channel, from the
    // listener as it is now (with the rolloff callback when one is set).
    void Update3DLevels(ChannelSlot& slot);
    // The object a caller's handle points at, when this system made it;
    // null for any other pointer.
    MixerSound* FindSound(const void* sound) { return FindOwned(m_Sounds, sound); }
    MixerGroup* FindGroup(const void* group)
    {
        return group != nullptr && group == m_Master.get() ? m_Master.get() : FindOwned(m_Groups, group);
    }
    MixerDSP* FindDSP(const void* dsp) { return FindOwned(m_DSPs, dsp); }
    void ReleaseSound(MixerSound* sound);
    void ReleaseGroup(MixerGroup* group);
    void ReleaseDSP(MixerDSP* dsp);
    void ReleaseReverb(MixerReverb* reverb);
    MixerGroup* GetMaster() { return m_Master.get(); }
    int GetOutChannels() const { return m_OutChannels; }

    Mutex m_Lock;
    std::uint64_t m_Clock = 0;

private:
    // The buffer a group's channels mix into: its own or the nearest above
    // it while an effect works there, else the output.
    float* EffectTarget(MixerGroup* group, float* out);
    template <class F> void ForEachGroup(F f);

    // The handle of the slot's next play: the oldest retired one once more
    // than kMixerRetiredHandles plays have ended since it was, else a new
    // one. The handle of the slot's last play retires here.
    ChannelHandle* HandleFor(ChannelSlot& slot);
    // A free slot, or the least important playing one (the oldest among
    // equals) when it is no more important than `priority`; the play there
    // ends. Null when none may be taken.
    ChannelSlot* FreeSlot(int priority);
    // The levels of every playing 3-D channel and every reverb.
    void UpdateAll3DLevels();

    FMOD_RESULT MakeSound(const char* name_or_data, FMOD_MODE mode, FMOD_CREATESOUNDEXINFO* exinfo,
                          FMOD::Sound** sound);

    // The output (MixerOutput.cpp).
    int DriverCount();
    FMOD_RESULT OpenOutput();
    // Mixes block after block at the pace of the sample rate.
    void PacedMix(int rate);
    // One block for a non-real-time output, at System::update.
    void MixForUpdate();
    void CloseOutput();
    // The file is written up to the wall clock's now with silence, while it
    // follows the wall clock.
    void FillWavToNow();
    // The system's sound has ended: the WAV file is finished.
    void FinishWav();

    bool m_Initialized = false;
    FMOD_OUTPUTTYPE m_Output = FMOD_OUTPUTTYPE_AUTODETECT;
    FMOD_SPEAKERMODE m_SpeakerMode = FMOD_SPEAKERMODE_STEREO;
    int m_Driver = 0;
    unsigned int m_BlockFrames = kMixerDefaultBlockFrames;
    int m_BlockCount = 4;
    // Frames a non-real-time output mixes at each System::update (a DSP
    // block, or what the services ask for); 0 while the output mixes on its own.
    unsigned int m_UpdateFrames = 0;
    int m_MaxChannels = 0;
    int m_OutChannels = 2;
    FMOD_SYSTEM_CALLBACK m_SystemCallback = nullptr;
    FMOD_3D_ROLLOFFCALLBACK m_RolloffCallback = nullptr;
    float m_DopplerScale = 1.0f;
    float m_DistanceFactor = 1.0f;
    float m_RolloffScale = 1.0f;
    FMOD_VECTOR m_ListenerPosition{0, 0, 0};
    FMOD_VECTOR m_ListenerVelocity{0, 0, 0};
    FMOD_VECTOR m_ListenerForward{0, 0, 1};
    FMOD_VECTOR m_ListenerUp{0, 1, 0};
    std::vector<ChannelSlot> m_Slots;
    // Every handle made: the slots' current or last ones and the retired
    // ones (at most kMixerRetiredHandles), oldest first.
    std::deque<ChannelHandle> m_Handles;
    std::deque<ChannelHandle*> m_Retired;

    template <class T> static T* FindOwned(const std::vector<std::unique_ptr<T>>& owned, const void* handle)
    {
        for (const auto& object : owned)
            if (object.get() == handle)
                return object.get();
        return nullptr;
    }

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
    // The system's WAV file, from its first output's open to its release: a
    // close and an init between (the audio rebuilt) go on in the same file.
    WavFileWriter m_Wav;
    // The open output writes the file in real time. This and the three below
    // belong to the thread that opens and closes the output.
    bool m_WavRealTime = false;
    // The file follows the wall clock (from a real-time output's open to the
    // next output that does not): it holds m_WavClockFrames frames at
    // m_WavClockStart and a frame more with each frame's time since, sound
    // or, where no output mixed (between a close and an init), silence.
    bool m_WavOnTheClock = false;
    std::chrono::steady_clock::time_point m_WavClockStart;
    std::uint64_t m_WavClockFrames = 0;
    // A failure of the WAV file is said once (the mixing thread or the main
    // thread, whichever finds it).
    std::atomic<bool> m_WavFailureSaid{false};
    void SayWavFailure();
    std::thread m_Thread;
    std::atomic<bool> m_Quit{false};
};
} // namespace AudioMixing
