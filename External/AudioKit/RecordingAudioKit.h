#pragma once
// A fake audio kit for tests: every call on its system, groups, sounds and
// channels is appended to one log ("System::init(100, 0, data)"), any call
// can be made to fail with a chosen result code, and the answers the caller
// reads (drivers, speaker modes, the DSP clock) are set by the test. It mixes
// nothing.
//
//   RecordingAudioKit kit;                          // installs itself as the kit's maker
//   kit.Fail("System::init", FMOD_ERR_OUTPUT_INIT);  // every init fails
//   kit.Fail("System::createChannelGroup", FMOD_ERR_MEMORY, 3);  // only the third
//   ... FMOD_System_Create hands out kit.system ...
//   EXPECT_EQ(kit.Log(), (std::vector<std::string>{...}));

#include "External/AudioKit/AudioKitServices.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class RecordingAudioKit : public AudioKitServices
{
public:
    class RecordingSystem;
    class RecordingGroup;
    class RecordingSound;
    class RecordingChannel;
    class RecordingDSP;
    class RecordingReverb;

    // Installs itself in the kit's slot for its lifetime.
    RecordingAudioKit();
    ~RecordingAudioKit() override;
    RecordingAudioKit(const RecordingAudioKit&) = delete;
    RecordingAudioKit& operator=(const RecordingAudioKit&) = delete;

    FMOD_RESULT CreateSystem(FMOD::System** system) override;
    FMOD_RESULT DebugSetLevel(unsigned int level) override;

    // `call` ("System::init", "Channel::setDelay", "FMOD_System_Create")
    // answers `result`: every time (occurrence 0) or only its n-th time.
    void Fail(const std::string& call, FMOD_RESULT result, int occurrence = 0);
    void ClearFailures() { m_Failures.clear(); }
    const std::vector<std::string>& Log() const { return m_Log; }
    void ClearLog() { m_Log.clear(); }
    // The log entries that start with `prefix`.
    std::vector<std::string> LogOf(const std::string& prefix) const;

    // Answers.
    int numDrivers = 1;
    FMOD_SPEAKERMODE driverSpeakerMode = FMOD_SPEAKERMODE_STEREO;
    FMOD_CAPS driverCaps = FMOD_CAPS_NONE;
    // What getSpeakerMode answers; setSpeakerMode sets it.
    FMOD_SPEAKERMODE speakerMode = FMOD_SPEAKERMODE_STEREO;
    std::uint64_t dspClock = 0;
    // What the sounds' getFormat and getDefaults answer.
    int soundChannels = 0;
    int soundBits = 0;
    float soundFrequency = 44100.0f;
    // The creation info and codec policy the last createSound was given.
    FMOD_CREATESOUNDEXINFO lastSoundInfo{};
    unsigned int lastSoundPolicy = 0;
    const char* lastSoundName = nullptr;

    // The one system object handed out (null before), its master group and
    // the callbacks given to it.
    RecordingSystem* system = nullptr;
    FMOD_SYSTEM_CALLBACK systemCallback = nullptr;
    FMOD_3D_ROLLOFFCALLBACK rolloffCallback = nullptr;
    // The extra driver data init was given, copied when it was an iOS record.
    bool gotDriverRecord = false;
    FMOD_IPHONE_EXTRADRIVERDATA driverRecord{};
    // The properties last given to any reverb.
    FMOD_REVERB_PROPERTIES reverbProperties{};

    // A channel as if played; named "channelN" in the log.
    FMOD::Channel* MakeChannel();
    // The name the log uses for an object of this kit ("group2", "null").
    std::string NameOf(const void* object) const;

    // Records a call and answers its failure code, if any.
    FMOD_RESULT Record(const std::string& call, const std::string& arguments);

    // Gives an object its log name ("group1", "group2", ...).
    void Name(const void* object, const char* prefix);
    RecordingGroup* MakeGroup(const char* prefix = "group");
    RecordingSound* MakeSound();

private:
    friend class RecordingSystem;

    std::vector<std::string> m_Log;
    std::map<std::string, std::vector<std::pair<int, FMOD_RESULT>>> m_Failures;
    std::map<std::string, int> m_CallCounts;
    std::vector<std::unique_ptr<RecordingSystem>> m_Systems;
    std::vector<std::unique_ptr<RecordingGroup>> m_Groups;
    std::vector<std::unique_ptr<RecordingSound>> m_Sounds;
    std::vector<std::unique_ptr<RecordingChannel>> m_Channels;
    std::vector<std::unique_ptr<RecordingDSP>> m_DSPs;
    std::vector<std::unique_ptr<RecordingReverb>> m_Reverbs;
    std::map<const void*, std::string> m_Names;
    std::map<std::string, int> m_NameCounts;
    AudioKitServices* m_PreviousServices;
};

// Channel user data and the current speaker mode live on the objects.
class RecordingAudioKit::RecordingChannel final : public FMOD::Channel
{
public:
    explicit RecordingChannel(RecordingAudioKit& kit) : m_Kit(kit) {}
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
    // Not recorded: every play has a channel object of its own.
    FMOD_RESULT getPlay(unsigned long long* play) override;

    bool paused = false;
    bool playing = true;
    // False: the channel has ended and every call answers FMOD_ERR_INVALID_HANDLE.
    bool valid = true;
    void* userData = nullptr;
    // What the setters stored; the getters answer them.
    float volume = 1.0f;
    float frequency = 44100.0f;
    float pan = 0.0f;
    bool mute = false;
    int priority = 128;
    FMOD_MODE mode = FMOD_DEFAULT;
    float minDistance = 1.0f;
    float maxDistance = 10000.0f;
    float dopplerLevel = 1.0f;
    float coneInside = 360.0f;
    float coneOutside = 360.0f;
    float coneOutsideVolume = 1.0f;
    FMOD::ChannelGroup* group = nullptr;
    FMOD::Sound* sound = nullptr;

private:
    FMOD_RESULT Call(const char* method, const std::string& arguments = std::string());
    RecordingAudioKit& m_Kit;
};
