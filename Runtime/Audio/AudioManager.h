#pragma once
// The global manager (table slot 3) that owns the audio kit for the whole
// run: the audio settings stored in "mainData", the kit's set-up, shut-down
// and rebuild, the lists the audio components register in, the scheduled
// starts against the kit's DSP clock, the per-frame and per-fixed-step
// passes, the application pause, and the 3-D rolloff callback.
//
// Kit failures during set-up are reported as a fixed prefix followed by the
// kit's text for the code; the text and code of the last failure are kept.

#include "External/AudioKit/AudioKit.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/SerializeMacros.h"

#include <cstddef>
#include <string>

class AudioClip;
class AudioDownloadStream;

// A vector as the audio kit takes it.
inline FMOD_VECTOR ToKitVector(const Vector3f& v)
{
    return FMOD_VECTOR{v.x, v.y, v.z};
}

class AudioManager : public GlobalGameManager
{
    REGISTER_DERIVED_CLASS(AudioManager, GlobalGameManager)
    DECLARE_OBJECT_SERIALIZE(AudioManager)
public:
    AudioManager(BaseAllocator* allocator, ObjectCreationMode mode);
    ~AudioManager() override;

    // Sets the kit up when there is none yet; else re-applies the volume and
    // the 3-D settings (after a rebuild when the speaker mode changed).
    void Awaken(AwakenMode mode) override;

    // True when the kit is fully set up; false after reporting the step that failed.
    bool InitFMOD();
    // Output, speaker mode, audio session and the kit's init.
    bool InitializeAudioSystem();
    // Releases what the components and the manager hold of the kit and closes
    // it; the system object stays for the next set-up.
    void CloseFMOD();
    // Closes, sets up again and rebuilds the components' kit objects.
    void ReloadFMOD();
    // Handed to the kit: a changed device list selects the first device.
    static FMOD_RESULT SystemCallback(FMOD_SYSTEM* system, FMOD_SYSTEM_CALLBACKTYPE type, void* data1,
                                      void* data2);

    // Sounds and channels for clips. Each answers null at once without a kit
    // system; a failed kit call is kept as the last error (not logged) and
    // answers null.
    // A sound from the bytes (raw PCM for type 16) that loops when a channel
    // asks it to; a stream decodes as it plays. A hardware-only MPEG stream
    // the device cannot take falls back to software decoding once.
    FMOD::Sound* CreateFMODSound(const void* data, std::size_t size, bool is3D, bool useHardware, int type,
                                 int format, int frequency, int channels, bool stream);
    // A queue clip's 16-bit PCM stream, pulled from the clip's queue.
    FMOD::Sound* CreateFMODSoundFromStream(AudioClip* clip, bool is3D);
    // A download clip's stream, read through the download's file functions.
    FMOD::Sound* CreateFMODSoundFromPath(AudioDownloadStream* download, bool is3D, int type, int format,
                                         int frequency, int channels);
    // The sound on any free channel.
    FMOD::Channel* GetFreeFMODChannel(FMOD::Sound* sound, bool paused);

    // Registration (list operations only).
    void AddSource(AudioSource& source);
    void ScheduleSource(AudioSource& source, std::uint64_t delay, std::uint32_t extra);
    void RemoveSource(AudioSource& source);
    void AddListener(ListNode<AudioBehaviour>& node);
    void RemoveListener(ListNode<AudioBehaviour>& node);
    void AddReverbZone(ListNode<Behaviour>& node);
    void RemoveReverbZone(ListNode<Behaviour>& node);
    // The most recently enabled listener, or null.
    AudioBehaviour* GetListener();
    // 1 (update in the fixed step) when the game object or an ancestor has a
    // rigid body, else 2 (update per frame).
    static int GetAutomaticUpdateMode(Quelt::GameObject* gameObject);
    void SetListenerAttributes(const Vector3f& position, const Vector3f& velocity, const Vector3f& forward,
                               const Vector3f& up);

    // Once per frame: scheduled starts under the DSP lock, listeners,
    // sources, the kit's update.
    void Update();
    // Once per fixed step: listeners, then sources.
    void FixedUpdate();
    // true pauses every playing source; false plays the paused ones again,
    // after rebuilding the kit when the application came to the foreground.
    void SetPause(bool paused);

    // The foreground flag: set when the application is about to enter the
    // foreground; the next resume rebuilds the audio system and clears it.
    static void SetEnteredForeground(bool entered);
    static bool GetEnteredForeground();

    FMOD::System* GetFMODSystem() const { return m_FMODSystem; }
    FMOD::ChannelGroup* GetMasterGroup() const { return m_MasterGroup; }
    FMOD::ChannelGroup* GetEffectsGroup() const { return m_EffectsGroup; }
    FMOD::ChannelGroup* GetDryGroup() const { return m_DryGroup; }
    FMOD::ChannelGroup* GetDirectGroup() const { return m_DirectGroup; }
    const std::string& GetLastError() const { return m_LastErrorString; }
    FMOD_RESULT GetLastErrorCode() const { return m_LastFMODErrorResult; }
    // Keeps the kit's text and code of a failed call.
    void SetLastError(FMOD_RESULT result);

    float GetVolume() const { return m_Volume; }
    void SetVolume(float volume) { m_Volume = volume; }
    float GetRolloffScale() const { return m_RolloffScale; }
    void SetRolloffScale(float scale) { m_RolloffScale = scale; }
    float GetDopplerFactor() const { return m_DopplerFactor; }
    void SetDopplerFactor(float factor) { m_DopplerFactor = factor; }
    int GetDefaultSpeakerMode() const { return m_DefaultSpeakerMode; }
    void SetDefaultSpeakerMode(int mode) { m_DefaultSpeakerMode = mode; }
    int GetDSPBufferSize() const { return m_DSPBufferSize; }
    void SetDSPBufferSize(int size) { m_DSPBufferSize = size; }
    float GetSpeedOfSound() const { return m_SpeedOfSound; }
    int GetDriverSpeakerMode() const { return m_DriverSpeakerMode; }

    List<AudioSource>& GetSources() { return m_Sources; }
    List<AudioSource>& GetPausedSources() { return m_PausedSources; }
    List<AudioSource>& GetScheduledSources() { return m_ScheduledSources; }
    List<AudioBehaviour>& GetListeners() { return m_Listeners; }
    List<Behaviour>& GetReverbZones() { return m_ReverbZones; }

private:
    // The sound a creation made, with looping off; a failure is kept as the
    // last error and gives null.
    FMOD::Sound* SoundMade(FMOD_RESULT result, FMOD::Sound* sound);
    // Keeps the error and reports prefix + the kit's text.
    void ReportSetupFailure(const char* prefix, FMOD_RESULT result, int mode);

    float m_Volume = 1.0f;
    float m_SpeedOfSound = 347.0f;
    float m_DopplerFactor = 1.0f;
    List<AudioSource> m_Sources;
    List<AudioSource> m_PausedSources;
    List<AudioBehaviour> m_Listeners;
    List<AudioSource> m_ScheduledSources;
    List<Behaviour> m_ReverbZones;
    FMOD::System* m_FMODSystem = nullptr;
    FMOD::ChannelGroup* m_MasterGroup = nullptr;
    FMOD::ChannelGroup* m_EffectsGroup = nullptr;
    FMOD::ChannelGroup* m_DryGroup = nullptr;
    FMOD::ChannelGroup* m_DirectGroup = nullptr;
    std::int32_t m_DefaultSpeakerMode = FMOD_SPEAKERMODE_STEREO;
    FMOD_CAPS m_DriverCaps = 0;
    FMOD_SPEAKERMODE m_DriverSpeakerMode = FMOD_SPEAKERMODE_STEREO;
    float m_RolloffScale = 1.0f;
    std::int32_t m_DSPBufferSize = 0;
    std::string m_LastErrorString;
    FMOD_RESULT m_LastFMODErrorResult = FMOD_OK;
};

// The kit's 3-D rolloff callback: the gain of the channel's source at a
// distance from the listener, by the source's rolloff mode. 0 for a channel
// without a source.
float AudioRolloffCallback(FMOD_CHANNEL* channel, float distance);

AudioManager* GetAudioManagerPtr();
AudioManager& GetAudioManager();

// Puts the audio manager's service (the player loop's audio passes) in its
// slot; once, at engine start.
void InstallAudioManagerServices();
