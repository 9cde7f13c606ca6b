#pragma once
// The audio kit: the system object, sounds, channels, channel groups, DSP
// effects and reverbs the audio subsystem plays through. Every call returns a
// result code (FMOD_OK, 0, for success) and reports nothing itself; the
// caller takes the text for a code from FMOD_ErrorString.
//
// Two implementations stand behind these interfaces: our software mixer
// (AudioMixer.h), which FMOD_System_Create makes unless a test installs
// another maker through AudioKitServices (AudioKitServices.h), and the
// recording fake of the tests (RecordingAudioKit.h).
//
// Threads: every call is made from the main thread. The mixer renders on its
// own thread (or the output device's); lockDSP holds it off between two
// blocks so that several changes reach it together.

#include <cstdint>

enum FMOD_RESULT : int
{
    FMOD_OK = 0,
    FMOD_ERR_ALREADYLOCKED = 1,
    FMOD_ERR_BADCOMMAND = 2,
    FMOD_ERR_CHANNEL_ALLOC = 10,
    FMOD_ERR_CHANNEL_STOLEN = 11,
    FMOD_ERR_DSP_NOTFOUND = 16,
    FMOD_ERR_FILE_BAD = 19,
    FMOD_ERR_FILE_COULDNOTSEEK = 20,
    FMOD_ERR_FILE_EOF = 22,
    FMOD_ERR_FILE_NOTFOUND = 23,
    FMOD_ERR_FORMAT = 25,
    FMOD_ERR_INITIALIZATION = 31,
    FMOD_ERR_INITIALIZED = 32,
    FMOD_ERR_INTERNAL = 33,
    FMOD_ERR_INVALID_HANDLE = 36,
    FMOD_ERR_INVALID_PARAM = 37,
    FMOD_ERR_INVALID_POSITION = 38,
    FMOD_ERR_INVALID_SPEAKER = 39,
    FMOD_ERR_MEMORY = 43,
    FMOD_ERR_NEEDS3D = 47,
    // The sound asked for a hardware codec that is not there.
    FMOD_ERR_NEEDSHARDWARE = 50,
    FMOD_ERR_NOTREADY = 56,
    FMOD_ERR_OUTPUT_CREATEBUFFER = 62,
    FMOD_ERR_OUTPUT_DRIVERCALL = 63,
    FMOD_ERR_OUTPUT_INIT = 66,
    FMOD_ERR_UNINITIALIZED = 87,
    FMOD_ERR_UNSUPPORTED = 89,
    FMOD_ERR_VERSION = 93,
    // The highest code the kit defines; FMOD_ErrorString has a sentence for
    // every code from 1 to here.
    FMOD_RESULT_LAST = 97,
};

// The kit's fixed sentence for a result code, each ending in one blank;
// "Unknown error." for a code the kit does not define.
const char* FMOD_ErrorString(FMOD_RESULT result);

struct FMOD_VECTOR
{
    float x;
    float y;
    float z;
};

enum FMOD_OUTPUTTYPE : int
{
    FMOD_OUTPUTTYPE_AUTODETECT = 0,
    FMOD_OUTPUTTYPE_UNKNOWN = 1,
    // Mixes in real time into nothing.
    FMOD_OUTPUTTYPE_NOSOUND = 2,
    // Mixes in real time into a WAV file (the name is init's extra driver data
    // when no iOS record is given; see AudioKitServices).
    FMOD_OUTPUTTYPE_WAVWRITER = 3,
    // Mix one block at each System::update, into nothing or a WAV file.
    FMOD_OUTPUTTYPE_NOSOUND_NRT = 4,
    FMOD_OUTPUTTYPE_WAVWRITER_NRT = 5,
};

enum FMOD_SPEAKERMODE : int
{
    FMOD_SPEAKERMODE_RAW = 0,
    FMOD_SPEAKERMODE_MONO = 1,
    FMOD_SPEAKERMODE_STEREO = 2,
    FMOD_SPEAKERMODE_QUAD = 3,
    FMOD_SPEAKERMODE_SURROUND = 4,
    FMOD_SPEAKERMODE_5POINT1 = 5,
    FMOD_SPEAKERMODE_7POINT1 = 6,
    FMOD_SPEAKERMODE_PROLOGIC = 7,
    FMOD_SPEAKERMODE_MAX = 8,
};

using FMOD_CAPS = std::uint32_t;
enum : FMOD_CAPS
{
    FMOD_CAPS_NONE = 0,
    FMOD_CAPS_HARDWARE = 0x1,
};

using FMOD_INITFLAGS = std::uint32_t;
enum : FMOD_INITFLAGS
{
    FMOD_INIT_NORMAL = 0,
};

using FMOD_TIMEUNIT = std::uint32_t;
enum : FMOD_TIMEUNIT
{
    FMOD_TIMEUNIT_MS = 1,
    FMOD_TIMEUNIT_PCM = 2,
    FMOD_TIMEUNIT_PCMBYTES = 4,
    FMOD_TIMEUNIT_RAWBYTES = 8,
};

using FMOD_MODE = std::uint32_t;
enum : FMOD_MODE
{
    FMOD_DEFAULT = 0,
    FMOD_LOOP_OFF = 0x1,
    FMOD_LOOP_NORMAL = 0x2,
    FMOD_LOOP_BIDI = 0x4,
    FMOD_2D = 0x8,
    FMOD_3D = 0x10,
    FMOD_HARDWARE = 0x20,
    FMOD_SOFTWARE = 0x40,
    FMOD_CREATESTREAM = 0x80,
    FMOD_CREATESAMPLE = 0x100,
    FMOD_CREATECOMPRESSEDSAMPLE = 0x200,
    FMOD_OPENUSER = 0x400,
    FMOD_OPENMEMORY = 0x800,
    FMOD_OPENRAW = 0x1000,
    FMOD_MPEGSEARCH = 0x8000,
    FMOD_IGNORETAGS = 0x2000000,
    FMOD_3D_CUSTOMROLLOFF = 0x4000000,
};

enum FMOD_SOUND_TYPE : int
{
    FMOD_SOUND_TYPE_UNKNOWN = 0,
    // MPEG audio, layers 1 to 3 (libmpg123).
    FMOD_SOUND_TYPE_MPEG = 13,
    FMOD_SOUND_TYPE_OGGVORBIS = 14,
    FMOD_SOUND_TYPE_RAW = 16,
    FMOD_SOUND_TYPE_USER = 19,
    FMOD_SOUND_TYPE_WAV = 20,
    // The device's audio-queue codec (MPEG in hardware or software). Here
    // MPEG is decoded in software; hardware-only decoding is refused.
    FMOD_SOUND_TYPE_AUDIOQUEUE = 24,
};

// How the audio-queue codec may decode (FMOD_CREATESOUNDEXINFO::audioqueuepolicy).
enum : unsigned int
{
    FMOD_AUDIOQUEUE_CODECPOLICY_DEFAULT = 0,
    FMOD_AUDIOQUEUE_CODECPOLICY_SOFTWAREONLY = 1,
    FMOD_AUDIOQUEUE_CODECPOLICY_HARDWAREONLY = 2,
};

enum FMOD_SOUND_FORMAT : int
{
    FMOD_SOUND_FORMAT_NONE = 0,
    FMOD_SOUND_FORMAT_PCM8 = 1,
    FMOD_SOUND_FORMAT_PCM16 = 2,
    FMOD_SOUND_FORMAT_PCM24 = 3,
    FMOD_SOUND_FORMAT_PCM32 = 4,
    FMOD_SOUND_FORMAT_PCMFLOAT = 5,
};

enum FMOD_CHANNELINDEX : int
{
    FMOD_CHANNEL_FREE = -1,
    FMOD_CHANNEL_REUSE = -2,
};

enum FMOD_DELAYTYPE : int
{
    FMOD_DELAYTYPE_END_MS = 0,
    // Start at a DSP-clock time (output frames), given as high and low halves.
    FMOD_DELAYTYPE_DSPCLOCK_START = 1,
    FMOD_DELAYTYPE_DSPCLOCK_END = 2,
};

enum FMOD_SYSTEM_CALLBACKTYPE : int
{
    // The list of output devices changed.
    FMOD_SYSTEM_CALLBACKTYPE_DEVICELISTCHANGED = 0,
};

enum FMOD_DSP_TYPE : int
{
    FMOD_DSP_TYPE_UNKNOWN = 0,
    // A resonant two-pole low-pass: parameter 0 the cutoff (10..22000 Hz),
    // parameter 1 the resonance Q (1..10).
    FMOD_DSP_TYPE_LOWPASS = 3,
};

enum : int
{
    FMOD_DSP_LOWPASS_CUTOFF = 0,
    FMOD_DSP_LOWPASS_RESONANCE = 1,
};

// What a reverb sounds like. Levels are in hundredths of a decibel, times in
// seconds, reference frequencies in Hz; Environment is the preset number it
// came from (-1: none).
struct FMOD_REVERB_PROPERTIES
{
    int Environment;
    int Room;               // level of the whole effect, -10000..0
    int RoomHF;             // its level at HFReference, -10000..0
    int RoomLF;             // its level at LFReference, -10000..0
    float DecayTime;        // time the tail takes to fall by 60 dB, 0.1..20
    float DecayHFRatio;     // high-frequency decay time over DecayTime, 0.1..2
    int Reflections;        // early reflections' level over Room, -10000..1000
    float ReflectionsDelay; // first reflection after the sound, 0..0.3
    int Reverb;             // the tail's level over Room, -10000..2000
    float ReverbDelay;      // tail after the first reflection, 0..0.1
    float HFReference;      // 1000..20000
    float LFReference;      // 20..1000
    float RoomRolloffFactor;
    float Diffusion; // echo density of the tail, percent
    float Density;   // modal density of the tail, percent
};

// The record init takes as extra driver data on the device the engine was
// made for: the audio session category and two flags.
enum FMOD_IPHONE_SESSIONCATEGORY : int
{
    FMOD_IPHONE_SESSIONCATEGORY_DEFAULT = 0,
    // Mixes with other audio.
    FMOD_IPHONE_SESSIONCATEGORY_AMBIENTSOUND = 1,
    // Stops other audio; obeys the silent switch.
    FMOD_IPHONE_SESSIONCATEGORY_SOLOAMBIENTSOUND = 2,
};

struct FMOD_IPHONE_EXTRADRIVERDATA
{
    std::int32_t sessionCategory;
    bool forceSpeakerOutput;
    bool forceMixWithOthers;
};

namespace FMOD
{
class System;
class Sound;
class Channel;
class ChannelGroup;
class DSP;
class Reverb;
} // namespace FMOD

using FMOD_SYSTEM = FMOD::System;
using FMOD_CHANNEL = FMOD::Channel;
using FMOD_SOUND = FMOD::Sound;

// The kit's callbacks. The rolloff callback runs inside System::update (main
// thread) for every playing 3-D channel and returns the distance gain.
using FMOD_SYSTEM_CALLBACK = FMOD_RESULT (*)(FMOD_SYSTEM* system, FMOD_SYSTEM_CALLBACKTYPE type,
                                             void* commanddata1, void* commanddata2);
using FMOD_3D_ROLLOFFCALLBACK = float (*)(FMOD_CHANNEL* channel, float distance);
// A user-created stream's PCM source: fill `datalen` bytes of `data`.
using FMOD_SOUND_PCMREADCALLBACK = FMOD_RESULT (*)(FMOD_SOUND* sound, void* data, unsigned int datalen);
// A file read through the caller's own functions (FMOD_CREATESOUNDEXINFO):
// `name` is what createSound was given.
using FMOD_FILE_OPENCALLBACK = FMOD_RESULT (*)(const char* name, int unicode, unsigned int* filesize,
                                               void** handle, void** userdata);
using FMOD_FILE_CLOSECALLBACK = FMOD_RESULT (*)(void* handle, void* userdata);
// FMOD_ERR_FILE_EOF when fewer bytes than asked were given.
using FMOD_FILE_READCALLBACK = FMOD_RESULT (*)(void* handle, void* buffer, unsigned int sizebytes,
                                               unsigned int* bytesread, void* userdata);
using FMOD_FILE_SEEKCALLBACK = FMOD_RESULT (*)(void* handle, unsigned int pos, void* userdata);

struct FMOD_CREATESOUNDEXINFO
{
    int cbsize;
    // Bytes of the data for FMOD_OPENMEMORY; 0 elsewhere.
    unsigned int length;
    // Raw PCM (FMOD_OPENRAW) and user streams (FMOD_OPENUSER): the layout.
    int numchannels;
    int defaultfrequency;
    FMOD_SOUND_FORMAT format;
    // Bytes asked of pcmreadcallback at a time (FMOD_OPENUSER).
    unsigned int decodebuffersize;
    FMOD_SOUND_PCMREADCALLBACK pcmreadcallback;
    // The type to try first; our kit tells WAV and Ogg Vorbis apart by
    // their bytes, and reads MPEG when this is FMOD_SOUND_TYPE_MPEG or
    // FMOD_SOUND_TYPE_AUDIOQUEUE or the bytes start like an MPEG file.
    FMOD_SOUND_TYPE suggestedsoundtype;
    // With useropen, a file that is not a path nor bytes in memory is read
    // through these (whole, when the sound is made).
    FMOD_FILE_OPENCALLBACK useropen;
    FMOD_FILE_CLOSECALLBACK userclose;
    FMOD_FILE_READCALLBACK userread;
    FMOD_FILE_SEEKCALLBACK userseek;
    void* userdata;
    // The audio-queue codec's policy (FMOD_AUDIOQUEUE_CODECPOLICY_*), or null.
    unsigned int* audioqueuepolicy;
};

namespace FMOD
{
class ChannelGroup
{
public:
    virtual FMOD_RESULT release() = 0;
    // Makes `group` a child of this one (taking it from its earlier parent).
    virtual FMOD_RESULT addGroup(ChannelGroup* group) = 0;
    virtual FMOD_RESULT setVolume(float volume) = 0;
    virtual FMOD_RESULT getVolume(float* volume) = 0;
    virtual FMOD_RESULT setPaused(bool paused) = 0;
    virtual FMOD_RESULT getPaused(bool* paused) = 0;
    virtual FMOD_RESULT setMute(bool mute) = 0;
    virtual FMOD_RESULT getMute(bool* mute) = 0;
    virtual FMOD_RESULT getParentGroup(ChannelGroup** group) = 0;
    // Appends an effect to the group's chain (taking it from another group).
    virtual FMOD_RESULT addDSP(DSP* dsp) = 0;

protected:
    ~ChannelGroup() = default;
};

class Sound
{
public:
    virtual FMOD_RESULT release() = 0;
    virtual FMOD_RESULT getLength(unsigned int* length, FMOD_TIMEUNIT unit) = 0;
    virtual FMOD_RESULT getFormat(FMOD_SOUND_TYPE* type, FMOD_SOUND_FORMAT* format, int* channels,
                                  int* bits) = 0;
    virtual FMOD_RESULT getDefaults(float* frequency, float* volume, float* pan, int* priority) = 0;
    virtual FMOD_RESULT setMode(FMOD_MODE mode) = 0;
    virtual FMOD_RESULT getMode(FMOD_MODE* mode) = 0;
    virtual FMOD_RESULT setUserData(void* userdata) = 0;
    virtual FMOD_RESULT getUserData(void** userdata) = 0;

protected:
    ~Sound() = default;
};

class Channel
{
public:
    virtual FMOD_RESULT stop() = 0;
    virtual FMOD_RESULT isPlaying(bool* isplaying) = 0;
    virtual FMOD_RESULT setPaused(bool paused) = 0;
    virtual FMOD_RESULT getPaused(bool* paused) = 0;
    virtual FMOD_RESULT setVolume(float volume) = 0;
    virtual FMOD_RESULT getVolume(float* volume) = 0;
    // Hz; a negative frequency plays backwards.
    virtual FMOD_RESULT setFrequency(float frequency) = 0;
    virtual FMOD_RESULT getFrequency(float* frequency) = 0;
    // -1 left .. 1 right (2-D part of the level).
    virtual FMOD_RESULT setPan(float pan) = 0;
    virtual FMOD_RESULT getPan(float* pan) = 0;
    virtual FMOD_RESULT setMute(bool mute) = 0;
    virtual FMOD_RESULT getMute(bool* mute) = 0;
    // 0 most important .. 256 least.
    virtual FMOD_RESULT setPriority(int priority) = 0;
    virtual FMOD_RESULT getPriority(int* priority) = 0;
    virtual FMOD_RESULT setMode(FMOD_MODE mode) = 0;
    virtual FMOD_RESULT getMode(FMOD_MODE* mode) = 0;
    // -1 loops for ever; n plays n + 1 times.
    virtual FMOD_RESULT setLoopCount(int loopcount) = 0;
    virtual FMOD_RESULT setPosition(unsigned int position, FMOD_TIMEUNIT unit) = 0;
    virtual FMOD_RESULT getPosition(unsigned int* position, FMOD_TIMEUNIT unit) = 0;
    virtual FMOD_RESULT setDelay(FMOD_DELAYTYPE type, unsigned int delayhi, unsigned int delaylo) = 0;
    virtual FMOD_RESULT getDelay(FMOD_DELAYTYPE type, unsigned int* delayhi, unsigned int* delaylo) = 0;
    virtual FMOD_RESULT set3DAttributes(const FMOD_VECTOR* pos, const FMOD_VECTOR* vel) = 0;
    virtual FMOD_RESULT set3DMinMaxDistance(float mindistance, float maxdistance) = 0;
    virtual FMOD_RESULT get3DMinMaxDistance(float* mindistance, float* maxdistance) = 0;
    // 0 plays as 2-D, 1 fully positioned.
    virtual FMOD_RESULT set3DPanLevel(float level) = 0;
    // Degrees 0..360 over which the channel spreads between the speakers.
    virtual FMOD_RESULT set3DSpread(float angle) = 0;
    virtual FMOD_RESULT set3DDopplerLevel(float level) = 0;
    virtual FMOD_RESULT get3DDopplerLevel(float* level) = 0;
    // The sound cone: full level inside `insideangle` degrees around the
    // orientation, `outsidevolume` beyond `outsideangle`. Kept; our mixer
    // plays every channel as a full sphere.
    virtual FMOD_RESULT set3DConeSettings(float insideangle, float outsideangle, float outsidevolume) = 0;
    virtual FMOD_RESULT get3DConeSettings(float* insideangle, float* outsideangle, float* outsidevolume) = 0;
    virtual FMOD_RESULT set3DConeOrientation(const FMOD_VECTOR* orientation) = 0;
    virtual FMOD_RESULT setChannelGroup(ChannelGroup* group) = 0;
    virtual FMOD_RESULT getChannelGroup(ChannelGroup** group) = 0;
    virtual FMOD_RESULT setUserData(void* userdata) = 0;
    virtual FMOD_RESULT getUserData(void** userdata) = 0;
    virtual FMOD_RESULT getCurrentSound(Sound** sound) = 0;
    // The slot and generation of the play the handle names now (FMOD_OK even
    // after the play has ended). A handle of an ended play is given to a
    // later play in time, and then names that one: HeldChannel tells them
    // apart.
    virtual FMOD_RESULT getPlay(unsigned long long* play) = 0;

protected:
    ~Channel() = default;
};

// An effect unit. It works on the mix of the one channel group it is added
// to (ChannelGroup::addDSP), until it is removed or released.
class DSP
{
public:
    // Removes it from its group and frees it.
    virtual FMOD_RESULT release() = 0;
    // Takes it out of its group; it may be added again.
    virtual FMOD_RESULT remove() = 0;
    // A bypassed unit passes its input unchanged.
    virtual FMOD_RESULT setBypass(bool bypass) = 0;
    virtual FMOD_RESULT getBypass(bool* bypass) = 0;
    virtual FMOD_RESULT setParameter(int index, float value) = 0;
    virtual FMOD_RESULT getParameter(int index, float* value) = 0;

protected:
    ~DSP() = default;
};

// A reverb placed in the world: the listener hears its whole wet level inside
// the minimum distance, none beyond the maximum, and falling linearly in
// between. Every channel feeds it.
class Reverb
{
public:
    virtual FMOD_RESULT release() = 0;
    virtual FMOD_RESULT set3DAttributes(const FMOD_VECTOR* position, float mindistance,
                                        float maxdistance) = 0;
    virtual FMOD_RESULT setProperties(const FMOD_REVERB_PROPERTIES* properties) = 0;
    virtual FMOD_RESULT getProperties(FMOD_REVERB_PROPERTIES* properties) = 0;
    virtual FMOD_RESULT setActive(bool active) = 0;
    virtual FMOD_RESULT getActive(bool* active) = 0;

protected:
    ~Reverb() = default;
};

class System
{
public:
    // Closes when needed and frees the object.
    virtual FMOD_RESULT release() = 0;

    // Before init.
    virtual FMOD_RESULT setOutput(FMOD_OUTPUTTYPE output) = 0;
    virtual FMOD_RESULT getOutput(FMOD_OUTPUTTYPE* output) = 0;
    virtual FMOD_RESULT getNumDrivers(int* numdrivers) = 0;
    virtual FMOD_RESULT getDriver(int* driver) = 0;
    virtual FMOD_RESULT setDriver(int driver) = 0;
    virtual FMOD_RESULT getDriverCaps(int id, FMOD_CAPS* caps, int* minfrequency, int* maxfrequency,
                                      FMOD_SPEAKERMODE* controlpanelspeakermode) = 0;
    virtual FMOD_RESULT setSpeakerMode(FMOD_SPEAKERMODE speakermode) = 0;
    virtual FMOD_RESULT getSpeakerMode(FMOD_SPEAKERMODE* speakermode) = 0;
    // Output frames per mixed block and the number of blocks queued.
    virtual FMOD_RESULT setDSPBufferSize(unsigned int bufferlength, int numbuffers) = 0;
    virtual FMOD_RESULT getDSPBufferSize(unsigned int* bufferlength, int* numbuffers) = 0;
    virtual FMOD_RESULT setStreamBufferSize(unsigned int filebuffersize,
                                            FMOD_TIMEUNIT filebuffersizetype) = 0;
    virtual FMOD_RESULT setCallback(FMOD_SYSTEM_CALLBACK callback) = 0;
    virtual FMOD_RESULT set3DRolloffCallback(FMOD_3D_ROLLOFFCALLBACK callback) = 0;

    virtual FMOD_RESULT init(int maxchannels, FMOD_INITFLAGS flags, void* extradriverdata) = 0;
    // Stops every channel, frees the sounds, groups, and the output; the
    // object stays for another init.
    virtual FMOD_RESULT close() = 0;
    // Once per frame: 3-D levels (and the rolloff callback), device notices,
    // and one block for the non-real-time outputs.
    virtual FMOD_RESULT update() = 0;

    virtual FMOD_RESULT set3DSettings(float dopplerscale, float distancefactor, float rolloffscale) = 0;
    virtual FMOD_RESULT set3DListenerAttributes(int listener, const FMOD_VECTOR* pos, const FMOD_VECTOR* vel,
                                                const FMOD_VECTOR* forward, const FMOD_VECTOR* up) = 0;

    virtual FMOD_RESULT getMasterChannelGroup(ChannelGroup** channelgroup) = 0;
    // A new group with no parent; `name` may be null.
    virtual FMOD_RESULT createChannelGroup(const char* name, ChannelGroup** channelgroup) = 0;

    // `name_or_data` is a file path, or with FMOD_OPENMEMORY the bytes
    // (exinfo->length of them); FMOD_OPENRAW reads headerless PCM in the
    // layout of exinfo, FMOD_OPENUSER makes a stream fed by
    // exinfo->pcmreadcallback.
    virtual FMOD_RESULT createSound(const char* name_or_data, FMOD_MODE mode, FMOD_CREATESOUNDEXINFO* exinfo,
                                    Sound** sound) = 0;
    virtual FMOD_RESULT createStream(const char* name_or_data, FMOD_MODE mode, FMOD_CREATESOUNDEXINFO* exinfo,
                                     Sound** sound) = 0;
    virtual FMOD_RESULT playSound(FMOD_CHANNELINDEX channelid, Sound* sound, bool paused,
                                  Channel** channel) = 0;
    virtual FMOD_RESULT getChannelsPlaying(int* channels) = 0;

    // The count of output frames mixed since init, as two 32-bit halves.
    virtual FMOD_RESULT getDSPClock(unsigned int* hi, unsigned int* lo) = 0;
    virtual FMOD_RESULT lockDSP() = 0;
    virtual FMOD_RESULT unlockDSP() = 0;

    virtual FMOD_RESULT createDSPByType(FMOD_DSP_TYPE type, DSP** dsp) = 0;
    virtual FMOD_RESULT createReverb(Reverb** reverb) = 0;

    virtual FMOD_RESULT setUserData(void* userdata) = 0;
    virtual FMOD_RESULT getUserData(void** userdata) = 0;

protected:
    ~System() = default;
};
} // namespace FMOD

// The kit's entry points.
FMOD_RESULT FMOD_System_Create(FMOD::System** system);
// The kit's own diagnostics level.
FMOD_RESULT FMOD_Debug_SetLevel(unsigned int level);
