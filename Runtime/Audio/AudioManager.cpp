/*
 * Owns the kit's system object and runs audio for the whole player: set-up, the making of sounds
 * and channels, the per-frame and fixed passes, pausing and distance rolloff. Awaken brings the
 * kit up and applies the settings; a changed speaker mode or a return to the foreground goes
 * through ReloadFMOD, which closes the kit and rebuilds what lived in it. Sources, listeners and
 * reverb zones sit in intrusive lists through nodes of their own, and a source moves between the
 * scheduled, playing and paused lists. Errors from making sounds and channels are kept as the last
 * error, while set-up failures are also logged.
 */
#include "Runtime/Audio/AudioManager.h"

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioListener.h"
#include "Runtime/Audio/AudioReverbZone.h"
#include "Runtime/Audio/AudioServices.h"
#include "Runtime/Audio/AudioSession.h"
#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Serialize/SerializeUtility.h"
#include "Runtime/Utilities/LogAssert.h"

#include <limits>
#include <vector>

namespace
{
constexpr const char* kAudioManagerSource = "Runtime/Audio/AudioManager";
constexpr const char* kAudioCallbacksSource = "Runtime/Audio/AudioManager.Callbacks";

constexpr int kMaxChannels = 100;
constexpr unsigned int kStreamBufferBytes = 64000;
constexpr int kDSPBufferCount = 4;
// The smallest distance the logarithmic rolloff divides by.
constexpr float kMinimumRolloffDistance = 0.000001f;

// Set-up steps' message prefixes; the kit's text follows directly.
const char kFailedToInitialize[] = "FMOD failed to initialize ... ";
const char kFailedNoSound[] = "FMOD failed to initialize nosound device... ";
const char kFailedDriverCaps[] = "FMOD failed to get driver capabilities ... ";
const char kFailedSpeakerMode[] = "FMOD failed to set speaker mode ... ";
const char kFailedDSPBuffer[] = "FMOD failed to set DSP Buffer size ... ";
const char kFailedSystemCallbacks[] = "FMOD failed to setup system callbacks ... ";
const char kFailedChannelCallbacks[] = "FMOD failed to setup channel callbacks ... ";
const char kFailedChannelGroups[] = "FMOD failed to setup channel groups ... ";

// Set from outside through SetEnteredForeground and used up by the next unpause, which then
// rebuilds the kit once.
bool gEnteredForeground = false;

// Calls f on every node of the list; the next node is taken before f runs, so
// f may move or unlink the node it gets.
template <class T, class F> void ForEachNode(List<T>& list, F f)
{
    for (auto it = list.begin(); it != list.end();)
    {
        ListNode<T>& node = *it;
        ++it;
        f(node);
    }
}

// The objects are collected before f runs, so f works on a fixed set. The cast is unchecked:
// classID has to be the class of T.
template <class T> void ForEachLoaded(int classID, void (*f)(T&))
{
    std::vector<Object*> objects;
    Object::FindObjectsOfType(classID, &objects);
    for (Object* object : objects)
        f(*static_cast<T*>(object));
}

// What the player loop calls of audio, served by the audio manager.
class AudioManagerServices final : public AudioServices
{
public:
    void UpdateSourcesSecondPass() override
    {
        if (AudioManager* manager = GetAudioManagerPtr())
            manager->FixedUpdate();
    }
    void Update() override
    {
        if (AudioManager* manager = GetAudioManagerPtr())
            manager->Update();
    }
    void SetPause(bool paused) override
    {
        if (AudioManager* manager = GetAudioManagerPtr())
            manager->SetPause(paused);
    }
};

// Holds no state and looks the manager up on every call, so it can be installed before a manager
// exists and its calls then do nothing.
AudioManagerServices gServices;
} // namespace

AudioManager::AudioManager(BaseAllocator* allocator, ObjectCreationMode mode)
    : GlobalGameManager(allocator, mode)
{
}

AudioManager::~AudioManager()
{
    // Closing comes first, while the system can still take back the sounds, channels and groups;
    // only then is the system object itself released.
    CloseFMOD();
    if (m_FMODSystem != nullptr)
        m_FMODSystem->release();
    m_FMODSystem = nullptr;
    m_ReverbZones.Clear();
    m_ScheduledSources.Clear();
    m_Listeners.Clear();
    m_PausedSources.Clear();
    m_Sources.Clear();
}

template <class TransferFunction> void AudioManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Volume, "m_Volume", kTransferSettingMark);
    transfer.Transfer(m_SpeedOfSound, "m_SpeedOfSound");
    transfer.Transfer(m_DopplerFactor, "Doppler Factor");
    transfer.TransferWithTypeString(m_DefaultSpeakerMode, "Default Speaker Mode", "SInt32");
    transfer.Transfer(m_RolloffScale, "Rolloff Scale");
    transfer.Transfer(m_DSPBufferSize, "iOS DSP Buffer Size");
}

IMPLEMENT_CLASS(AudioManager)
IMPLEMENT_OBJECT_SERIALIZE(AudioManager)

void AudioManager::SetLastError(FMOD_RESULT result)
{
    m_LastErrorString = FMOD_ErrorString(result);
    m_LastFMODErrorResult = result;
}

void AudioManager::ReportSetupFailure(const char* prefix, FMOD_RESULT result, int mode)
{
    // SetLastError fills m_LastErrorString, which the message below is built from, so it has to
    // run first.
    SetLastError(result);
    LogMessageString(std::string(prefix) + m_LastErrorString, 0, kAudioManagerSource, __LINE__, mode);
}

// Works in two stages: InitializeAudioSystem makes the choices that precede the kit's init and
// then calls it, and the rest configures the running system. A failed creation leaves m_FMODSystem
// null; a failure in a later step returns false with the system object still held.
bool AudioManager::InitFMOD()
{
    FMOD_Debug_SetLevel(0);
    // CloseFMOD closes the system without releasing it, so on a reload the same object is
    // initialized again instead of a new one being made.
    if (m_FMODSystem == nullptr)
    {
        const FMOD_RESULT result = FMOD_System_Create(&m_FMODSystem);
        if (result != FMOD_OK)
        {
            m_FMODSystem = nullptr;
            ReportSetupFailure(kFailedToInitialize, result, kLogModeError);
            return false;
        }
    }
    if (!InitializeAudioSystem())
        return false;

    FMOD_RESULT result = m_FMODSystem->setStreamBufferSize(kStreamBufferBytes, FMOD_TIMEUNIT_RAWBYTES);
    if (result != FMOD_OK)
    {
        ReportSetupFailure(kFailedToInitialize, result, kLogModeError);
        return false;
    }
    result = m_FMODSystem->setCallback(&AudioManager::SystemCallback);
    if (result != FMOD_OK)
    {
        ReportSetupFailure(kFailedSystemCallbacks, result, kLogModeError);
        return false;
    }
    result = m_FMODSystem->set3DRolloffCallback(&AudioRolloffCallback);
    if (result != FMOD_OK)
    {
        ReportSetupFailure(kFailedChannelCallbacks, result, kLogModeError);
        return false;
    }
    result = m_FMODSystem->getMasterChannelGroup(&m_MasterGroup);
    if (result != FMOD_OK)
    {
        ReportSetupFailure(kFailedChannelGroups, result, kLogModeError);
        return false;
    }
    for (FMOD::ChannelGroup** group : {&m_DirectGroup, &m_EffectsGroup, &m_DryGroup})
    {
        // The member is assigned only after success, so a failed creation cannot leave a bad
        // pointer for CloseFMOD to release.
        FMOD::ChannelGroup* made = nullptr;
        result = m_FMODSystem->createChannelGroup(nullptr, &made);
        if (result != FMOD_OK)
        {
            ReportSetupFailure(kFailedChannelGroups, result, kLogModeError);
            return false;
        }
        *group = made;
    }
    // With both groups below the master, the volume set in Awaken scales dry and effect-carrying
    // sounds alike.
    m_MasterGroup->addGroup(m_DryGroup);
    m_MasterGroup->addGroup(m_EffectsGroup);
    m_DirectGroup->setVolume(1.0f);
    return true;
}

// The order matters: the kit takes the speaker mode and the DSP buffer size only before it is
// initialized, so init comes last. A refused speaker mode or a failing audio session is merely
// reported, while the other failures end the set-up.
bool AudioManager::InitializeAudioSystem()
{
    int driverCount = 0;
    m_FMODSystem->getNumDrivers(&driverCount);
    if (driverCount == 0)
    {
        // Without any output device the kit runs on its silent output, so the rest of the set-up
        // and the game's audio calls go on working.
        const FMOD_RESULT result = m_FMODSystem->setOutput(FMOD_OUTPUTTYPE_NOSOUND);
        if (result != FMOD_OK)
        {
            ReportSetupFailure(kFailedNoSound, result, kLogModeError);
            return false;
        }
    }

    int driver = 0;
    m_FMODSystem->getDriver(&driver);
    FMOD_RESULT result =
        m_FMODSystem->getDriverCaps(driver, &m_DriverCaps, nullptr, nullptr, &m_DriverSpeakerMode);
    if (result != FMOD_OK)
    {
        ReportSetupFailure(kFailedDriverCaps, result, kLogModeError);
        return false;
    }

    // A driver with fewer speakers lowers the setting itself, except for the
    // two-channel surround mix, which any stereo output carries.
    if (m_DriverSpeakerMode < m_DefaultSpeakerMode && m_DefaultSpeakerMode != FMOD_SPEAKERMODE_PROLOGIC)
        m_DefaultSpeakerMode = m_DriverSpeakerMode;
    // The lowered value stays in m_DefaultSpeakerMode, so Awaken later compares the kit's mode
    // with what was asked for here. With a stereo driver, a 5.1 setting becomes stereo.
    result = m_FMODSystem->setSpeakerMode(static_cast<FMOD_SPEAKERMODE>(m_DefaultSpeakerMode));
    if (result != FMOD_OK)
        ReportSetupFailure(kFailedSpeakerMode, result, kLogModeWarning);

    AudioSessionServices& session = ServiceSlot<AudioSessionServices>::Get();
    if (const int status = session.Initialize())
        ConsolePrintf("Error initializing AudioSession(errNO:%d)\n", status);
    std::uint32_t otherAudioIsPlaying = 0;
    if (const int status = session.GetOtherAudioIsPlaying(&otherAudioIsPlaying))
    {
        ConsolePrintf("Querying audio session failed (errNO:%d)\n", status);
        // A failed query counts as no other audio playing, which selects the solo category below.
        otherAudioIsPlaying = 0;
    }
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    const bool overrideOtherAudio = settings != nullptr && settings->overrideIPodMusic;
    FMOD_IPHONE_EXTRADRIVERDATA record{};
    // The solo category silences the audio of other apps and the ambient one mixes with it. With
    // other audio playing, the override setting gives solo and its absence gives ambient; with
    // none playing the result is solo either way.
    record.sessionCategory = overrideOtherAudio || otherAudioIsPlaying == 0
                                 ? FMOD_IPHONE_SESSIONCATEGORY_SOLOAMBIENTSOUND
                                 : FMOD_IPHONE_SESSIONCATEGORY_AMBIENTSOUND;
    record.forceSpeakerOutput = false;
    record.forceMixWithOthers = false;

    // Zero leaves the kit's own buffer size in place.
    if (m_DSPBufferSize != 0)
    {
        result = m_FMODSystem->setDSPBufferSize(static_cast<unsigned int>(m_DSPBufferSize), kDSPBufferCount);
        if (result != FMOD_OK)
        {
            ReportSetupFailure(kFailedDSPBuffer, result, kLogModeError);
            return false;
        }
    }

    // The session record goes in as the extra driver data of init, so it has to be filled before
    // this call.
    result = m_FMODSystem->init(kMaxChannels, FMOD_INIT_NORMAL, &record);
    if (result != FMOD_OK)
    {
        ReportSetupFailure(kFailedToInitialize, result, kLogModeError);
        return false;
    }
    return true;
}

// Runs at load and may run again: the kit is created only when there is none, while volume,
// Doppler factor and rolloff scale are applied each time.
void AudioManager::Awaken(AwakenMode)
{
    if (m_FMODSystem == nullptr)
    {
        InitFMOD();
        if (m_FMODSystem == nullptr)
            return;
    }
    FMOD_SPEAKERMODE current = FMOD_SPEAKERMODE_STEREO;
    m_FMODSystem->getSpeakerMode(&current);
    // The mode cannot be changed on a running kit, so a difference means closing it and setting it
    // up again.
    if (current != m_DefaultSpeakerMode)
    {
        ReloadFMOD();
        if (m_FMODSystem == nullptr)
            return;
    }
    // Asked of the kit instead of read from m_MasterGroup, which InitFMOD fills only near its end
    // and may not have reached.
    FMOD::ChannelGroup* master = nullptr;
    if (m_FMODSystem->getMasterChannelGroup(&master) == FMOD_OK && master != nullptr)
        master->setVolume(m_Volume);
    // The middle argument is the kit's units per metre, so one scene unit counts as one metre.
    m_FMODSystem->set3DSettings(m_DopplerFactor, 1.0f, m_RolloffScale);
}

// Takes down what lives in the kit from the users to the used: sources first, then the listeners'
// filter units and the reverb zones, then the groups, then the clips' sounds, and last the system.
// It goes over all loaded objects, not just the listed ones, because a disabled component can hold
// kit objects too. The system object survives for InitFMOD to use again.
void AudioManager::CloseFMOD()
{
    if (m_FMODSystem == nullptr)
        return;
    ForEachLoaded<AudioSource>(ClassID_AudioSource, [](AudioSource& source) { source.Cleanup(); });
    ForEachLoaded<AudioListener>(ClassID_AudioListener, [](AudioListener& listener) { listener.Cleanup(); });
    ForEachLoaded<AudioReverbZone>(ClassID_AudioReverbZone, [](AudioReverbZone& zone) { zone.Cleanup(); });
    for (FMOD::ChannelGroup** group : {&m_DirectGroup, &m_DryGroup, &m_EffectsGroup, &m_MasterGroup})
    {
        // A group can be null when the set-up stopped early. Clearing the pointer keeps
        // ApplyFilters from using a released group before the next set-up.
        if (*group != nullptr)
            (*group)->release();
        *group = nullptr;
    }
    ForEachLoaded<AudioClip>(ClassID_AudioClip, [](AudioClip& clip) { clip.Cleanup(); });
    m_FMODSystem->close();
}

// Nothing made by the kit outlives its closing, so clips make their sounds again, listeners put
// their filters on the new effects group and zones are set up anew. Sources are not restarted
// here; on an unpause SetPause does that afterwards.
void AudioManager::ReloadFMOD()
{
    CloseFMOD();
    InitFMOD();
    ForEachLoaded<AudioClip>(ClassID_AudioClip, [](AudioClip& clip) { clip.Reload(); });
    ForEachNode(m_Listeners,
                [](ListNode<AudioBehaviour>& node)
                {
                    if (AudioListener* listener = dynamic_object_cast<AudioListener>(node.GetData()))
                        listener->ApplyFilters();
                });
    ForEachNode(m_ReverbZones,
                [](ListNode<Behaviour>& node) { static_cast<AudioReverbZone*>(node.GetData())->Init(); });
}

FMOD_RESULT AudioManager::SystemCallback(FMOD_SYSTEM* system, FMOD_SYSTEM_CALLBACKTYPE type, void*, void*)
{
    // Other events are answered with success, so that the kit carries on as usual.
    if (type != FMOD_SYSTEM_CALLBACKTYPE_DEVICELISTCHANGED || system == nullptr)
        return FMOD_OK;
    int driverCount = 0;
    FMOD_RESULT result = system->getNumDrivers(&driverCount);
    if (result != FMOD_OK)
        return result;
    // With no device left there is nothing to switch to, and the present output is kept.
    if (driverCount == 0)
        return FMOD_OK;
    // After a change in the device list the kit moves to the first driver it reports.
    result = system->setDriver(0);
    if (result != FMOD_OK)
    {
        LogMessageString(Format("FMOD failed to initialize default device...(%s)", FMOD_ErrorString(result)),
                         0, kAudioCallbacksSource, __LINE__, kLogModeError);
        return result;
    }
    return FMOD_OK;
}

// The shared end of the three sound makers. It turns a failure into null plus a last error, so
// callers need only test the pointer.
FMOD::Sound* AudioManager::SoundMade(FMOD_RESULT result, FMOD::Sound* sound)
{
    if (result != FMOD_OK || sound == nullptr)
    {
        // Success without a sound is recorded as an internal error, because the last error would
        // otherwise read as OK.
        SetLastError(result != FMOD_OK ? result : FMOD_ERR_INTERNAL);
        return nullptr;
    }
    // Made able to loop; each channel switches looping on by the source's setting.
    sound->setMode(FMOD_LOOP_OFF);
    return sound;
}

FMOD::Sound* AudioManager::CreateFMODSound(const void* data, std::size_t size, bool is3D, bool useHardware,
                                           int type, int format, int frequency, int channels, bool stream)
{
    if (m_FMODSystem == nullptr)
        return nullptr;
    // The kit's length field is an unsigned int. Where size_t is wider, a size of 4294967312 bytes
    // would otherwise be cut down to 16.
    if (size > std::numeric_limits<unsigned int>::max())
    {
        SetLastError(FMOD_ERR_INVALID_PARAM);
        return nullptr;
    }
    // Zeroed so that the fields not set here mean the kit's defaults; cbsize tells the kit which
    // layout of the record it gets.
    FMOD_CREATESOUNDEXINFO info{};
    info.cbsize = sizeof info;
    info.length = static_cast<unsigned int>(size);
    info.numchannels = channels;
    info.defaultfrequency = frequency;
    info.format = static_cast<FMOD_SOUND_FORMAT>(format);
    info.suggestedsoundtype = static_cast<FMOD_SOUND_TYPE>(type);
    // Kept in a local because the record holds its address: changing it before the second attempt
    // below changes what the kit reads, without touching the record.
    unsigned int policy =
        useHardware ? FMOD_AUDIOQUEUE_CODECPOLICY_HARDWAREONLY : FMOD_AUDIOQUEUE_CODECPOLICY_SOFTWAREONLY;
    if (stream)
    {
        // MPEG streams go to the Audio Queue codec, which is the decoder the hardware or software
        // policy applies to.
        if (type == FMOD_SOUND_TYPE_MPEG)
            info.suggestedsoundtype = FMOD_SOUND_TYPE_AUDIOQUEUE;
        info.audioqueuepolicy = &policy;
    }
    // FMOD_OPENMEMORY makes the kit take the first argument of createSound as the bytes themselves
    // instead of a file name.
    FMOD_MODE mode = FMOD_LOOP_NORMAL | FMOD_SOFTWARE | FMOD_MPEGSEARCH | FMOD_3D_CUSTOMROLLOFF |
                     FMOD_OPENMEMORY | (is3D ? FMOD_3D : FMOD_2D);
    // Raw PCM has no header, so the kit has to take format, channel count and frequency from the
    // record.
    if (type == FMOD_SOUND_TYPE_RAW)
        mode |= FMOD_OPENRAW;
    if (stream)
        mode |= FMOD_CREATESTREAM;
    // The kit reads the bytes; it does not keep the pointer past the call
    // for a sample, and copies them for a stream.
    const char* bytes = static_cast<const char*>(data);
    FMOD::Sound* sound = nullptr;
    FMOD_RESULT result = m_FMODSystem->createSound(bytes, mode, &info, &sound);
    // The hardware decoder can be taken by another app, so the same request is repeated once with
    // the software policy. Any other error goes straight to SoundMade.
    if (result == FMOD_ERR_NEEDSHARDWARE)
    {
        ConsolePrintf("Hardware codec is not available (Maybe iPod is playing?). Falling back on software\n");
        policy = FMOD_AUDIOQUEUE_CODECPOLICY_SOFTWAREONLY;
        result = m_FMODSystem->createSound(bytes, mode, &info, &sound);
    }
    return SoundMade(result, sound);
}

FMOD::Sound* AudioManager::CreateFMODSoundFromStream(AudioClip* clip, bool is3D)
{
    if (m_FMODSystem == nullptr || clip == nullptr)
        return nullptr;
    FMOD_CREATESOUNDEXINFO info{};
    info.cbsize = sizeof info;
    info.numchannels = clip->GetChannelCount();
    info.defaultfrequency = clip->GetFrequency();
    info.format = FMOD_SOUND_FORMAT_PCM16;
    // Counted in samples, so at 22050 Hz each pull of 4096 covers about 0.19 seconds.
    info.decodebuffersize = 4096;
    info.length = 0;
    // The read callback gets only the sound and finds the clip through this user data, so the clip
    // must outlive the sound.
    info.userdata = clip;
    info.pcmreadcallback = &AudioClipPCMReadCallback;
    const FMOD_MODE mode = FMOD_LOOP_NORMAL | FMOD_SOFTWARE | FMOD_CREATESTREAM | FMOD_OPENUSER |
                           FMOD_IGNORETAGS | FMOD_3D_CUSTOMROLLOFF | (is3D ? FMOD_3D : FMOD_2D);
    FMOD::Sound* sound = nullptr;
    const FMOD_RESULT result = m_FMODSystem->createSound(nullptr, mode, &info, &sound);
    return SoundMade(result, sound);
}

FMOD::Sound* AudioManager::CreateFMODSoundFromPath(AudioDownloadStream* download, bool is3D, int type,
                                                   int format, int frequency, int channels)
{
    if (m_FMODSystem == nullptr)
        return nullptr;
    FMOD_CREATESOUNDEXINFO info{};
    info.cbsize = sizeof info;
    // Counted in samples: at 44100 Hz, 16384 of them last about 0.37 seconds.
    info.decodebuffersize = 16384;
    info.numchannels = channels;
    info.defaultfrequency = frequency;
    info.format = static_cast<FMOD_SOUND_FORMAT>(format);
    info.suggestedsoundtype = static_cast<FMOD_SOUND_TYPE>(type);
    info.userdata = download;
    // With these four functions set, the kit does no file access of its own for this sound and
    // reads through the download instead.
    info.useropen = &WWWAudioOpenCallback;
    info.userclose = &WWWAudioCloseCallback;
    info.userread = &WWWAudioReadCallback;
    info.userseek = &WWWAudioSeekCallback;
    FMOD_MODE mode = FMOD_LOOP_NORMAL | FMOD_SOFTWARE | FMOD_CREATESTREAM | FMOD_IGNORETAGS |
                     FMOD_3D_CUSTOMROLLOFF | (is3D ? FMOD_3D : FMOD_2D);
    if (type == FMOD_SOUND_TYPE_RAW)
        mode |= FMOD_OPENRAW;
    FMOD::Sound* sound = nullptr;
    // The kit hands the name back to the open function: it is the download.
    const FMOD_RESULT result =
        m_FMODSystem->createSound(reinterpret_cast<const char*>(download), mode, &info, &sound);
    return SoundMade(result, sound);
}

FMOD::Channel* AudioManager::GetFreeFMODChannel(FMOD::Sound* sound, bool paused)
{
    if (m_FMODSystem == nullptr)
        return nullptr;
    FMOD::Channel* channel = nullptr;
    // The kit picks the channel. Starting it paused lets the caller set volume, position and
    // groups before anything is heard.
    const FMOD_RESULT result = m_FMODSystem->playSound(FMOD_CHANNEL_FREE, sound, paused, &channel);
    if (result != FMOD_OK)
    {
        SetLastError(result);
        return nullptr;
    }
    return channel;
}

void AudioManager::AddSource(AudioSource& source)
{
    m_Sources.PushBack(source.m_PlayingNode);
}

void AudioManager::ScheduleSource(AudioSource& source, std::uint64_t delay, std::uint32_t extra)
{
    // The source leaves the playing list until Update has started its channel, so the passes do
    // not update it in between. The delay is kept relative and becomes an absolute clock time only
    // then.
    source.m_PlayingNode.RemoveFromList();
    source.m_ScheduledDelay = delay;
    source.m_ScheduledExtra = extra;
    m_ScheduledSources.PushBack(source.m_ScheduledNode);
}

void AudioManager::RemoveSource(AudioSource& source)
{
    // A source can wait in the scheduled list through one node and be in the playing or paused
    // list through the other, so both are unlinked.
    source.m_ScheduledNode.RemoveFromList();
    source.m_PlayingNode.RemoveFromList();
}

void AudioManager::AddListener(ListNode<AudioBehaviour>& node)
{
    m_Listeners.PushBack(node);
}

void AudioManager::RemoveListener(ListNode<AudioBehaviour>& node)
{
    node.RemoveFromList();
}

void AudioManager::AddReverbZone(ListNode<Behaviour>& node)
{
    m_ReverbZones.PushBack(node);
}

void AudioManager::RemoveReverbZone(ListNode<Behaviour>& node)
{
    node.RemoveFromList();
}

AudioBehaviour* AudioManager::GetListener()
{
    // The listener added last wins; when it is removed, the one added before it takes over.
    return m_Listeners.IsEmpty() ? nullptr : m_Listeners.back().GetData();
}

// Gives 1, the fixed step, when the object or one of its ancestors has a rigid body, and 2, the
// frame, otherwise. A camera parented to a car with a rigid body gets 1, so that its position is
// sampled in step with the physics that moves it.
int AudioManager::GetAutomaticUpdateMode(Quelt::GameObject* gameObject)
{
    if (gameObject == nullptr)
        return 2;
    if (gameObject->QueryComponentByClassID(ClassID_Rigidbody) != nullptr)
        return 1;
    Transform* transform = gameObject->QueryComponent<Transform>();
    TransformWalkBound bound;
    for (Transform* father = transform != nullptr ? transform->GetParent() : nullptr;
         father != nullptr && bound.Step(); father = father->GetParent())
    {
        Quelt::GameObject* owner = father->GetGameObjectPtr();
        if (owner != nullptr && owner->QueryComponentByClassID(ClassID_Rigidbody) != nullptr)
            return 1;
    }
    return 2;
}

void AudioManager::SetListenerAttributes(const Vector3f& position, const Vector3f& velocity,
                                         const Vector3f& forward, const Vector3f& up)
{
    if (m_FMODSystem == nullptr)
        return;
    const FMOD_VECTOR pos = ToKitVector(position), vel = ToKitVector(velocity), fwd = ToKitVector(forward),
                      top = ToKitVector(up);
    // The kit numbers its listeners from 0, and this is the one in use here.
    m_FMODSystem->set3DListenerAttributes(0, &pos, &vel, &fwd, &top);
}

// Starts the scheduled sources first, then updates listeners and sources, and steps the kit last
// so that it works with this frame's values.
void AudioManager::Update()
{
    if (m_FMODSystem == nullptr)
        return;
    // With the mixer locked the clock stands still, so sources scheduled with the same delay get
    // the same start sample, however long the loop takes.
    m_FMODSystem->lockDSP();
    unsigned int clockHigh = 0, clockLow = 0;
    m_FMODSystem->getDSPClock(&clockHigh, &clockLow);
    // Joins the two 32-bit halves: a high half of 1 and a low half of 5 give 4294967301.
    const std::uint64_t clock = (static_cast<std::uint64_t>(clockHigh) << 32) | clockLow;
    ForEachNode(m_ScheduledSources,
                [&](AudioSourceListNode& node)
                {
                    AudioSource& source = *node;
                    if (source.m_Channel != nullptr)
                    {
                        // A delay of zero sets no start time, and the channel begins as soon as it
                        // is unpaused.
                        if (source.m_ScheduledDelay != 0)
                        {
                            // The sum carries from the low half into the high half.
                            const std::uint64_t start = clock + source.m_ScheduledDelay;
                            source.m_Channel->setDelay(FMOD_DELAYTYPE_DSPCLOCK_START,
                                                       static_cast<unsigned int>(start >> 32),
                                                       static_cast<unsigned int>(start));
                        }
                        // Comes after the start time, so that the channel cannot sound early. A
                        // source meant to begin paused stays so.
                        source.m_Channel->setPaused(source.m_PausedStart);
                    }
                    // Done even without a channel, so the source is updated in this same frame.
                    m_Sources.PushBack(source.m_PlayingNode);
                });
    m_FMODSystem->unlockDSP();
    // The loop linked only the playing nodes into another list. The scheduled ones are dropped
    // here, or the next frame would start these sources again.
    m_ScheduledSources.Clear();

    // Listeners go before sources, so that a source's update already meets this frame's listener
    // position.
    ForEachNode(m_Listeners, [](ListNode<AudioBehaviour>& node) { node->Update(); });
    ForEachNode(m_Sources, [](AudioSourceListNode& node) { node->Update(); });
    m_FMODSystem->update();
}

// Serves the objects that move with the physics. The kit is not stepped here; Update does that
// once a frame.
void AudioManager::FixedUpdate()
{
    if (m_FMODSystem == nullptr)
        return;
    ForEachNode(m_Listeners, [](ListNode<AudioBehaviour>& node) { node->FixedUpdate(); });
    ForEachNode(m_Sources, [](AudioSourceListNode& node) { node->FixedUpdate(); });
}

// Pausing moves the playing sources to m_PausedSources, and unpausing plays what is in that list.
// A source that was not playing is left out, so the unpause does not start it.
void AudioManager::SetPause(bool paused)
{
    if (paused)
    {
        ForEachNode(m_Sources,
                    [&](AudioSourceListNode& node)
                    {
                        if (!node->IsPlaying())
                            return;
                        node->Pause();
                        // The node can be in one list at a time, so this takes the source out of
                        // the playing list and the passes no longer reach it.
                        m_PausedSources.PushBack(node);
                    });
        return;
    }
    if (gEnteredForeground)
    {
        gEnteredForeground = false;
        // The rebuild has to come before the sources play again, since closing the kit would end
        // channels started earlier.
        ReloadFMOD();
    }
    ForEachNode(m_PausedSources, [](AudioSourceListNode& node) { node->Play(0); });
}

void AudioManager::SetEnteredForeground(bool entered)
{
    gEnteredForeground = entered;
}

bool AudioManager::GetEnteredForeground()
{
    return gEnteredForeground;
}

// The kit calls this for the volume factor of a 3-D channel at a given distance. A channel that
// cannot be traced back to a source is silent.
float AudioRolloffCallback(FMOD_CHANNEL* channel, float distance)
{
    void* userData = nullptr;
    if (channel == nullptr || channel->getUserData(&userData) != FMOD_OK || userData == nullptr)
        return 0.0f;
    AudioSource* source = nullptr;
    const std::uintptr_t bits = reinterpret_cast<std::uintptr_t>(userData);
    // The user data is either a source or a one-shot record, told apart by a tag bit in the
    // address. The bit has to be masked off before the pointer is used.
    if (bits & kOneShotUserDataBit)
        source = reinterpret_cast<OneShot*>(bits & ~kOneShotUserDataBit)->audioSource;
    else
        source = static_cast<AudioSource*>(userData);
    AudioManager* manager = GetAudioManagerPtr();
    if (source == nullptr || manager == nullptr)
        return 0.0f;

    const float minDistance = source->GetMinDistance();
    const float maxDistance = source->GetMaxDistance();
    switch (source->GetRolloffMode())
    {
    case kRolloffLogarithmic:
    {
        const float scale = manager->GetRolloffScale();
        float d = distance;
        // Only the distance beyond the minimum is scaled. With a minimum of 1, a distance of 5 and
        // a scale of 2, d becomes 9 and the factor 1/9; with a scale of 1 it is 1/5.
        if (minDistance < d && scale != 1.0f)
            d = minDistance + scale * (d - minDistance);
        // Keeps the division defined when the listener stands exactly on the source.
        if (d < kMinimumRolloffDistance)
            d = kMinimumRolloffDistance;
        return minDistance / d;
    }
    case kRolloffLinear:
    {
        const float range = maxDistance - minDistance;
        // With a minimum of 1 and a maximum of 11, a distance of 6 gives 5/10, or 0.5. An empty or
        // reversed range gives full volume instead of a division by zero.
        return range > 0.0f ? (maxDistance - distance) / range : 1.0f;
    }
    case kRolloffCustom:
    {
        AnimationCurve& curve = source->GetCustomRolloffCurve();
        const std::pair<float, float> range = curve.GetRange();
        float t = distance;
        // The distance is held within the curve's range, so beyond the last key its end value goes
        // on: on a curve from 0 to 50, a distance of 80 reads the value at 50.
        if (t < range.first)
            t = range.first;
        if (t > range.second)
            t = range.second;
        return curve.Evaluate(t);
    }
    default:
        return 1.0f;
    }
}

AudioManager* GetAudioManagerPtr()
{
    // The checked cast gives null when the table holds no audio manager, which is why callers test
    // the result.
    return dynamic_object_cast<AudioManager>(GetManagerPtrFromTable(kManagerAudioManager));
}

AudioManager& GetAudioManager()
{
    // For callers that know the manager exists; where it may be missing, GetAudioManagerPtr is the
    // one to use.
    return *GetAudioManagerPtr();
}

void InstallAudioManagerServices()
{
    // A service installed earlier is kept, so calling this again changes nothing.
    if (!ServiceSlot<AudioServices>::IsInstalled())
        ServiceSlot<AudioServices>::Install(&gServices);
}
