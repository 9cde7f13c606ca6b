/*
 * Stands in for the FMOD audio library by writing each call it records as one line of text. A call
 * on a fake system, channel, group, sound, DSP or reverb goes through that class's Call helper,
 * which adds the class name and hands it to Record; Record appends the line, counts the call and
 * answers FMOD_OK or a failure set earlier with Fail. Objects come from the fake system or the
 * Make methods, are owned by the kit's vectors and get a log name when they are made. Releasing
 * one is only logged, so raw pointers stay usable until the kit is destroyed. The kit holds the
 * values that tests set or inspect, while per-object state such as a channel's volume sits on the
 * object.
 */
#include "External/AudioKit/RecordingAudioKit.h"

#include "Runtime/Utilities/LogAssert.h"

#include <cstring>

namespace
{
// Integers, enums and floats share this one formatter. %g keeps six significant digits and drops
// trailing zeros: 44100 gives "44100" and 0.5 gives "0.5", but 1234567 gives "1.23457e+06", so
// large values that differ only in their low digits look the same in the log.
std::string Num(double value)
{
    return Format("%g", value);
}

// A null vector is logged as "null", so a test can tell an omitted argument from a zero vector,
// which reads "(0, 0, 0)".
std::string Vec(const FMOD_VECTOR* v)
{
    return v == nullptr ? "null" : Format("(%g, %g, %g)", v->x, v->y, v->z);
}

std::string Flag(bool value)
{
    return value ? "true" : "false";
}
} // namespace

// Keeps the bypass flag only; parameters are logged and not stored, so getParameter answers 0
// whatever was set.
class RecordingAudioKit::RecordingDSP final : public FMOD::DSP
{
public:
    explicit RecordingDSP(RecordingAudioKit& kit) : m_Kit(kit) {}
    FMOD_RESULT release() override { return Call("release"); }
    FMOD_RESULT remove() override { return Call("remove"); }
    FMOD_RESULT setBypass(bool bypass) override
    {
        const FMOD_RESULT result = Call("setBypass", Flag(bypass));
        // A failure set for this call leaves the old flag in place, so a later getBypass shows
        // that the change did not happen.
        if (result == FMOD_OK)
            m_Bypass = bypass;
        return result;
    }
    FMOD_RESULT getBypass(bool* bypass) override
    {
        *bypass = m_Bypass;
        return Call("getBypass");
    }
    FMOD_RESULT setParameter(int index, float value) override
    {
        return Call("setParameter", Num(index) + ", " + Num(value));
    }
    FMOD_RESULT getParameter(int index, float* value) override
    {
        *value = 0.0f;
        return Call("getParameter", Num(index));
    }

private:
    FMOD_RESULT Call(const char* method, const std::string& arguments = std::string())
    {
        // The object's name comes first, as in "DSP::setBypass(dsp1: true)". The colon and space
        // are written even without arguments, so a release reads "DSP::release(dsp1: )", and
        // expected log lines must include them.
        return m_Kit.Record(std::string("DSP::") + method, m_Kit.NameOf(this) + ": " + arguments);
    }
    RecordingAudioKit& m_Kit;
    bool m_Bypass = false;
};

// Holds no state of its own: properties go to the kit, and the active flag is logged but not kept,
// so getActive answers false even after setActive(true).
class RecordingAudioKit::RecordingReverb final : public FMOD::Reverb
{
public:
    explicit RecordingReverb(RecordingAudioKit& kit) : m_Kit(kit) {}
    FMOD_RESULT release() override { return Call("release"); }
    FMOD_RESULT set3DAttributes(const FMOD_VECTOR* position, float mindistance, float maxdistance) override
    {
        return Call("set3DAttributes", Vec(position) + ", " + Num(mindistance) + ", " + Num(maxdistance));
    }
    FMOD_RESULT setProperties(const FMOD_REVERB_PROPERTIES* properties) override
    {
        // The properties are read before the call is recorded, so the pointer must not be null.
        // Only the environment number reaches the log; the full structure can be checked in the
        // kit's reverbProperties.
        const FMOD_RESULT result = Call("setProperties", Format("environment %d", properties->Environment));
        if (result == FMOD_OK)
            m_Kit.reverbProperties = *properties;
        return result;
    }
    // Reads the kit's shared copy, so with two reverbs this one can answer what was set on the
    // other. The output is written even when the call is made to fail.
    FMOD_RESULT getProperties(FMOD_REVERB_PROPERTIES* properties) override
    {
        *properties = m_Kit.reverbProperties;
        return Call("getProperties");
    }
    FMOD_RESULT setActive(bool active) override { return Call("setActive", Flag(active)); }
    FMOD_RESULT getActive(bool* active) override
    {
        *active = false;
        return Call("getActive");
    }

private:
    FMOD_RESULT Call(const char* method, const std::string& arguments = std::string())
    {
        return m_Kit.Record(std::string("Reverb::") + method, m_Kit.NameOf(this) + ": " + arguments);
    }
    RecordingAudioKit& m_Kit;
};

// Of what is set on a group only the volume is kept. Pause and mute are logged, and their getters
// answer false regardless.
class RecordingAudioKit::RecordingGroup final : public FMOD::ChannelGroup
{
public:
    explicit RecordingGroup(RecordingAudioKit& kit) : m_Kit(kit) {}
    FMOD_RESULT release() override { return Call("release"); }
    // Logs the child's name without building a tree, which is why getParentGroup answers null for
    // a group that was added to another.
    FMOD_RESULT addGroup(FMOD::ChannelGroup* group) override { return Call("addGroup", m_Kit.NameOf(group)); }
    FMOD_RESULT setVolume(float volume) override
    {
        // The call is recorded first because its result decides whether the volume changes; after
        // a failure getVolume still answers the earlier value, 1 at the start.
        const FMOD_RESULT result = Call("setVolume", Num(volume));
        if (result == FMOD_OK)
            m_Volume = volume;
        return result;
    }
    FMOD_RESULT getVolume(float* volume) override
    {
        *volume = m_Volume;
        return Call("getVolume");
    }
    FMOD_RESULT setPaused(bool paused) override { return Call("setPaused", Flag(paused)); }
    FMOD_RESULT getPaused(bool* paused) override
    {
        *paused = false;
        return Call("getPaused");
    }
    FMOD_RESULT setMute(bool mute) override { return Call("setMute", Flag(mute)); }
    FMOD_RESULT getMute(bool* mute) override
    {
        *mute = false;
        return Call("getMute");
    }
    FMOD_RESULT getParentGroup(FMOD::ChannelGroup** group) override
    {
        *group = nullptr;
        return Call("getParentGroup");
    }
    // The DSP appears by its log name, for example "ChannelGroup::addDSP(group1: dsp1)"; one that
    // this kit did not name appears as "unknown".
    FMOD_RESULT addDSP(FMOD::DSP* dsp) override { return Call("addDSP", m_Kit.NameOf(dsp)); }

private:
    FMOD_RESULT Call(const char* method, const std::string& arguments = std::string())
    {
        return m_Kit.Record(std::string("ChannelGroup::") + method, m_Kit.NameOf(this) + ": " + arguments);
    }
    RecordingAudioKit& m_Kit;
    float m_Volume = 1.0f;
};

// Answers format questions from the kit's fields at the time of the call, so changing
// soundChannels, soundBits or soundFrequency affects sounds that already exist.
class RecordingAudioKit::RecordingSound final : public FMOD::Sound
{
public:
    explicit RecordingSound(RecordingAudioKit& kit) : m_Kit(kit) {}
    FMOD_RESULT release() override { return Call("release"); }
    // The length is 0 in whatever unit is asked for; the unit shows up only in the log.
    FMOD_RESULT getLength(unsigned int* length, FMOD_TIMEUNIT unit) override
    {
        *length = 0;
        return Call("getLength", Num(unit));
    }
    FMOD_RESULT getFormat(FMOD_SOUND_TYPE* type, FMOD_SOUND_FORMAT* format, int* channels, int* bits) override
    {
        // Each output pointer is optional, so a caller may pass null for the values it does not
        // want.
        if (type)
            *type = FMOD_SOUND_TYPE_UNKNOWN;
        if (format)
            *format = FMOD_SOUND_FORMAT_NONE;
        if (channels)
            *channels = m_Kit.soundChannels;
        if (bits)
            *bits = m_Kit.soundBits;
        return Call("getFormat");
    }
    FMOD_RESULT getDefaults(float* frequency, float* volume, float* pan, int* priority) override
    {
        if (frequency)
            *frequency = m_Kit.soundFrequency;
        if (volume)
            *volume = 1.0f;
        if (pan)
            *pan = 0.0f;
        if (priority)
            *priority = 128;
        return Call("getDefaults");
    }
    // The mode is logged in hexadecimal and not stored; getMode answers FMOD_DEFAULT afterwards.
    // Channels differ here, as they do keep their mode.
    FMOD_RESULT setMode(FMOD_MODE mode) override { return Call("setMode", Format("0x%x", mode)); }
    FMOD_RESULT getMode(FMOD_MODE* mode) override
    {
        *mode = FMOD_DEFAULT;
        return Call("getMode");
    }
    FMOD_RESULT setUserData(void* userdata) override
    {
        // Stored before the result is known, so the pointer is kept even when this call is made to
        // fail. The channel's setUserData stores on success only.
        m_UserData = userdata;
        return Call("setUserData");
    }
    FMOD_RESULT getUserData(void** userdata) override
    {
        *userdata = m_UserData;
        return Call("getUserData");
    }

private:
    FMOD_RESULT Call(const char* method, const std::string& arguments = std::string())
    {
        return m_Kit.Record(std::string("Sound::") + method, m_Kit.NameOf(this) + ": " + arguments);
    }
    RecordingAudioKit& m_Kit;
    void* m_UserData = nullptr;
};

// Creates the other fakes and passes the kit's settable answers to the caller. Methods that create
// an object record the call first and make the object only on FMOD_OK, so a failed creation uses
// up no log name.
class RecordingAudioKit::RecordingSystem final : public FMOD::System
{
public:
    explicit RecordingSystem(RecordingAudioKit& kit) : m_Kit(kit) {}

    FMOD_RESULT release() override { return Call("release"); }
    FMOD_RESULT setOutput(FMOD_OUTPUTTYPE output) override { return Call("setOutput", Num(output)); }
    FMOD_RESULT getOutput(FMOD_OUTPUTTYPE* output) override
    {
        *output = FMOD_OUTPUTTYPE_AUTODETECT;
        return Call("getOutput");
    }
    FMOD_RESULT getNumDrivers(int* numdrivers) override
    {
        *numdrivers = m_Kit.numDrivers;
        return Call("getNumDrivers");
    }
    FMOD_RESULT getDriver(int* driver) override
    {
        *driver = 0;
        return Call("getDriver");
    }
    FMOD_RESULT setDriver(int driver) override { return Call("setDriver", Num(driver)); }
    FMOD_RESULT getDriverCaps(int id, FMOD_CAPS* caps, int* minfrequency, int* maxfrequency,
                              FMOD_SPEAKERMODE* speakermode) override
    {
        // The log shows whether a frequency range was asked for: with either pointer set the entry
        // reads "System::getDriverCaps(0, freq)", with both null "System::getDriverCaps(0)".
        const FMOD_RESULT result = Call(
            "getDriverCaps", Num(id) + (minfrequency == nullptr && maxfrequency == nullptr ? "" : ", freq"));
        // On failure the caller's variables are left untouched, unlike in most getters here, which
        // write their output first.
        if (result == FMOD_OK)
        {
            if (caps)
                *caps = m_Kit.driverCaps;
            if (speakermode)
                *speakermode = m_Kit.driverSpeakerMode;
        }
        return result;
    }
    FMOD_RESULT setSpeakerMode(FMOD_SPEAKERMODE speakermode) override
    {
        const FMOD_RESULT result = Call("setSpeakerMode", Num(speakermode));
        if (result == FMOD_OK)
            m_Kit.speakerMode = speakermode;
        return result;
    }
    FMOD_RESULT getSpeakerMode(FMOD_SPEAKERMODE* speakermode) override
    {
        *speakermode = m_Kit.speakerMode;
        return Call("getSpeakerMode");
    }
    FMOD_RESULT setDSPBufferSize(unsigned int bufferlength, int numbuffers) override
    {
        return Call("setDSPBufferSize", Num(bufferlength) + ", " + Num(numbuffers));
    }
    // Answers 1024 samples in 4 buffers whatever setDSPBufferSize was given, since that call is
    // only logged.
    FMOD_RESULT getDSPBufferSize(unsigned int* bufferlength, int* numbuffers) override
    {
        *bufferlength = 1024;
        *numbuffers = 4;
        return Call("getDSPBufferSize");
    }
    FMOD_RESULT setStreamBufferSize(unsigned int size, FMOD_TIMEUNIT unit) override
    {
        return Call("setStreamBufferSize", Num(size) + ", " + Num(unit));
    }
    FMOD_RESULT setCallback(FMOD_SYSTEM_CALLBACK callback) override
    {
        // Only the presence of a callback is logged, because a function address could differ
        // between runs and would make entries impossible to compare. Passing null with a
        // successful result clears the stored callback.
        const FMOD_RESULT result = Call("setCallback", callback != nullptr ? "callback" : "null");
        if (result == FMOD_OK)
            m_Kit.systemCallback = callback;
        return result;
    }
    FMOD_RESULT set3DRolloffCallback(FMOD_3D_ROLLOFFCALLBACK callback) override
    {
        const FMOD_RESULT result = Call("set3DRolloffCallback", callback != nullptr ? "callback" : "null");
        if (result == FMOD_OK)
            m_Kit.rolloffCallback = callback;
        return result;
    }
    FMOD_RESULT init(int maxchannels, FMOD_INITFLAGS flags, void* extradriverdata) override
    {
        std::string data = "null";
        // Any non-null pointer is taken to be an FMOD_IPHONE_EXTRADRIVERDATA and that many bytes
        // are copied from it, so callers must pass nothing smaller. The copy is made before Record
        // runs, so the data can be inspected even when init is made to fail. A later init with
        // null does not reset gotDriverRecord.
        if (extradriverdata != nullptr)
        {
            m_Kit.gotDriverRecord = true;
            std::memcpy(&m_Kit.driverRecord, extradriverdata, sizeof(FMOD_IPHONE_EXTRADRIVERDATA));
            data = Format("category %d", m_Kit.driverRecord.sessionCategory);
        }
        return Call("init", Num(maxchannels) + ", " + Num(flags) + ", " + data);
    }
    FMOD_RESULT close() override { return Call("close"); }
    FMOD_RESULT update() override { return Call("update"); }
    FMOD_RESULT set3DSettings(float doppler, float distance, float rolloff) override
    {
        return Call("set3DSettings", Num(doppler) + ", " + Num(distance) + ", " + Num(rolloff));
    }
    FMOD_RESULT set3DListenerAttributes(int listener, const FMOD_VECTOR* pos, const FMOD_VECTOR* vel,
                                        const FMOD_VECTOR* forward, const FMOD_VECTOR* up) override
    {
        return Call("set3DListenerAttributes",
                    Num(listener) + ", " + Vec(pos) + ", " + Vec(vel) + ", " + Vec(forward) + ", " + Vec(up));
    }
    FMOD_RESULT getMasterChannelGroup(FMOD::ChannelGroup** group) override
    {
        const FMOD_RESULT result = Call("getMasterChannelGroup");
        if (result == FMOD_OK)
        {
            // The master group is made on the first successful request and reused after that, so
            // repeated calls give the same pointer. On failure the caller's pointer is not
            // written.
            if (m_Master == nullptr)
            {
                m_Master = m_Kit.MakeGroup("master");
            }
            *group = m_Master;
        }
        return result;
    }
    FMOD_RESULT createChannelGroup(const char* name, FMOD::ChannelGroup** group) override
    {
        // The log shows the caller's name for the group, but the object itself is named by the
        // kit: creating "music" first logs "System::createChannelGroup(music)", and later entries
        // call that group "group1".
        const FMOD_RESULT result = Call("createChannelGroup", name != nullptr ? name : "null");
        if (result == FMOD_OK)
            *group = m_Kit.MakeGroup();
        return result;
    }
    FMOD_RESULT createSound(const char* name, FMOD_MODE mode, FMOD_CREATESOUNDEXINFO* info,
                            FMOD::Sound** sound) override
    {
        std::string arguments = Format("0x%x", mode);
        // Only the pointer is kept, not the text, so lastSoundName can be read just as long as the
        // caller's buffer lives. These fields are filled before the result is known and so
        // describe failed attempts too.
        m_Kit.lastSoundName = name;
        m_Kit.lastSoundInfo = info != nullptr ? *info : FMOD_CREATESOUNDEXINFO{};
        // Cleared first, so that a sound created without a policy does not show the policy of the
        // one before.
        m_Kit.lastSoundPolicy = 0;
        if (info != nullptr)
        {
            arguments += Format(", type %d", info->suggestedsoundtype);
            if (info->audioqueuepolicy != nullptr)
            {
                // The structure copy above holds only a pointer to the policy, so the value is
                // read now, while the caller's variable still exists. With both parts present the
                // arguments look like "0x8, type 2, policy 1".
                m_Kit.lastSoundPolicy = *info->audioqueuepolicy;
                arguments += Format(", policy %u", *info->audioqueuepolicy);
            }
        }
        const FMOD_RESULT result = Call("createSound", arguments);
        *sound = result == FMOD_OK ? m_Kit.MakeSound() : nullptr;
        return result;
    }
    // Logs the mode alone and leaves the lastSound fields as they were. Streams draw on the same
    // name counter as sounds: a stream made after "sound1" is "sound2".
    FMOD_RESULT createStream(const char*, FMOD_MODE mode, FMOD_CREATESOUNDEXINFO*,
                             FMOD::Sound** sound) override
    {
        const FMOD_RESULT result = Call("createStream", Format("0x%x", mode));
        *sound = result == FMOD_OK ? m_Kit.MakeSound() : nullptr;
        return result;
    }
    // Makes a new channel object for every successful play; the channel index is logged but never
    // used to reuse one.
    FMOD_RESULT playSound(FMOD_CHANNELINDEX id, FMOD::Sound* sound, bool paused,
                          FMOD::Channel** channel) override
    {
        FMOD_RESULT result = Call("playSound", Num(id) + ", " + m_Kit.NameOf(sound) + ", " + Flag(paused));
        // A null sound is refused after the call was logged, so the attempt remains visible as
        // "null" in the entry. A failure set by the test takes precedence over this one.
        if (sound == nullptr && result == FMOD_OK)
            result = FMOD_ERR_INVALID_PARAM;
        *channel = nullptr;
        if (result == FMOD_OK)
        {
            // The downcast holds because MakeChannel creates nothing but RecordingChannel objects;
            // it must change if that does.
            RecordingChannel* made = static_cast<RecordingChannel*>(m_Kit.MakeChannel());
            // Written straight to the fields, so no extra "Channel::setPaused" entry appears. The
            // other fields keep their defaults: the frequency is not taken from the sound.
            made->paused = paused;
            made->sound = sound;
            *channel = made;
        }
        return result;
    }
    FMOD_RESULT getChannelsPlaying(int* channels) override
    {
        *channels = 0;
        return Call("getChannelsPlaying");
    }
    // Splits the kit's 64-bit clock into two halves: 0x100000002 gives hi 1 and lo 2. Nothing here
    // advances the clock, not even update; the test moves it by setting dspClock.
    FMOD_RESULT getDSPClock(unsigned int* hi, unsigned int* lo) override
    {
        *hi = static_cast<unsigned int>(m_Kit.dspClock >> 32);
        *lo = static_cast<unsigned int>(m_Kit.dspClock);
        return Call("getDSPClock");
    }
    FMOD_RESULT lockDSP() override { return Call("lockDSP"); }
    FMOD_RESULT unlockDSP() override { return Call("unlockDSP"); }
    FMOD_RESULT createDSPByType(FMOD_DSP_TYPE type, FMOD::DSP** dsp) override
    {
        const FMOD_RESULT result = Call("createDSPByType", Num(type));
        *dsp = nullptr;
        if (result == FMOD_OK)
        {
            // The new object must be in the vector before it is named, as both its name and the
            // returned pointer are taken from back(). The DSP type survives only in the log entry.
            m_Kit.m_DSPs.push_back(std::make_unique<RecordingDSP>(m_Kit));
            m_Kit.Name(m_Kit.m_DSPs.back().get(), "dsp");
            *dsp = m_Kit.m_DSPs.back().get();
        }
        return result;
    }
    FMOD_RESULT createReverb(FMOD::Reverb** reverb) override
    {
        const FMOD_RESULT result = Call("createReverb");
        *reverb = nullptr;
        if (result == FMOD_OK)
        {
            m_Kit.m_Reverbs.push_back(std::make_unique<RecordingReverb>(m_Kit));
            m_Kit.Name(m_Kit.m_Reverbs.back().get(), "reverb");
            *reverb = m_Kit.m_Reverbs.back().get();
        }
        return result;
    }
    FMOD_RESULT setUserData(void* userdata) override
    {
        // Kept whatever the call answers, as for sounds.
        m_UserData = userdata;
        return Call("setUserData");
    }
    FMOD_RESULT getUserData(void** userdata) override
    {
        *userdata = m_UserData;
        return Call("getUserData");
    }

private:
    FMOD_RESULT Call(const char* method, const std::string& arguments = std::string())
    {
        // System entries carry no object name, so "System::update()" reads the same for each
        // system this kit creates.
        return m_Kit.Record(std::string("System::") + method, arguments);
    }
    RecordingAudioKit& m_Kit;
    // Not owned: the group belongs to the kit's m_Groups. Null until the first successful
    // getMasterChannelGroup.
    RecordingGroup* m_Master = nullptr;
    void* m_UserData = nullptr;
};

FMOD_RESULT RecordingAudioKit::RecordingChannel::Call(const char* method, const std::string& arguments)
{
    const FMOD_RESULT result =
        m_Kit.Record(std::string("Channel::") + method, m_Kit.NameOf(this) + ": " + arguments);
    // An ended channel answers FMOD_ERR_INVALID_HANDLE in place of any result set with Fail, but
    // the call is still logged and counted. Setters that store on success therefore change nothing
    // once valid is false.
    return valid ? result : FMOD_ERR_INVALID_HANDLE;
}

// A setter's value is kept when the call succeeds.
template <class T> static FMOD_RESULT Keep(FMOD_RESULT result, T& field, T value)
{
    // Record has already run when this is reached, because the result is passed in as an argument.
    // The field and the value must have exactly the same type, since T is deduced from both.
    if (result == FMOD_OK)
        field = value;
    return result;
}

FMOD_RESULT RecordingAudioKit::RecordingChannel::stop()
{
    // Cleared before the call, so the channel counts as stopped even when stop answers a failure.
    // The valid flag is left alone: the handle keeps working until the test ends it.
    playing = false;
    return Call("stop");
}
// The output is written from the field even when the channel is no longer valid, so callers see
// the real state change only in the returned code.
FMOD_RESULT RecordingAudioKit::RecordingChannel::isPlaying(bool* isplaying)
{
    *isplaying = playing;
    return Call("isPlaying");
}
FMOD_RESULT RecordingAudioKit::RecordingChannel::setPaused(bool value)
{
    const FMOD_RESULT result = Call("setPaused", Flag(value));
    if (result == FMOD_OK)
        paused = value;
    return result;
}
FMOD_RESULT RecordingAudioKit::RecordingChannel::getPaused(bool* value)
{
    *value = paused;
    return Call("getPaused");
}
FMOD_RESULT RecordingAudioKit::RecordingChannel::setVolume(float value)
{
    return Keep(Call("setVolume", Num(value)), volume, value);
}
FMOD_RESULT RecordingAudioKit::RecordingChannel::getVolume(float* volume)
{
    *volume = this->volume;
    return Call("getVolume");
}
FMOD_RESULT RecordingAudioKit::RecordingChannel::setFrequency(float value)
{
    return Keep(Call("setFrequency", Num(value)), frequency, value);
}
FMOD_RESULT
RecordingAudioKit::RecordingChannel::getFrequency(float* frequency)
{
    *frequency = this->frequency;
    return Call("getFrequency");
}
FMOD_RESULT RecordingAudioKit::RecordingChannel::setPan(float value)
{
    return Keep(Call("setPan", Num(value)), pan, value);
}
FMOD_RESULT RecordingAudioKit::RecordingChannel::getPan(float* value)
{
    *value = pan;
    return Call("getPan");
}
FMOD_RESULT RecordingAudioKit::RecordingChannel::setMute(bool value)
{
    return Keep(Call("setMute", Flag(value)), mute, value);
}
FMOD_RESULT RecordingAudioKit::RecordingChannel::getMute(bool* mute)
{
    *mute = this->mute;
    return Call("getMute");
}
FMOD_RESULT RecordingAudioKit::RecordingChannel::setPriority(int value)
{
    return Keep(Call("setPriority", Num(value)), priority, value);
}
FMOD_RESULT
RecordingAudioKit::RecordingChannel::getPriority(int* priority)
{
    *priority = this->priority;
    return Call("getPriority");
}
FMOD_RESULT RecordingAudioKit::RecordingChannel::setMode(FMOD_MODE value)
{
    // The loop bits and the 2-D/3-D bits each replace their own kind only.
    FMOD_MODE merged = mode;
    // A value with no loop bit leaves the loop setting alone. A channel in FMOD_LOOP_NORMAL |
    // FMOD_2D that is given FMOD_3D skips this step, has its 2-D bit replaced in the next one and
    // ends as FMOD_LOOP_NORMAL | FMOD_3D.
    if (value & (FMOD_LOOP_OFF | FMOD_LOOP_NORMAL | FMOD_LOOP_BIDI))
        merged = (merged & ~FMOD_MODE(FMOD_LOOP_OFF | FMOD_LOOP_NORMAL | FMOD_LOOP_BIDI)) |
                 (value & (FMOD_LOOP_OFF | FMOD_LOOP_NORMAL | FMOD_LOOP_BIDI));
    if (value & (FMOD_2D | FMOD_3D))
        merged = (merged & ~FMOD_MODE(FMOD_2D | FMOD_3D)) | (value & (FMOD_2D | FMOD_3D));
    // The log shows the value as given, while the merged mode is what gets stored. Bits outside
    // the two groups are logged but never reach the field.
    return Keep(Call("setMode", Format("0x%x", value)), mode, merged);
}
FMOD_RESULT
RecordingAudioKit::RecordingChannel::getMode(FMOD_MODE* mode)
{
    *mode = this->mode;
    return Call("getMode");
}
// Logged only; there is no field behind the loop count, so playback state does not depend on it.
FMOD_RESULT RecordingAudioKit::RecordingChannel::setLoopCount(int loopcount)
{
    return Call("setLoopCount", Num(loopcount));
}
FMOD_RESULT RecordingAudioKit::RecordingChannel::setPosition(unsigned int position, FMOD_TIMEUNIT unit)
{
    return Call("setPosition", Num(position) + ", " + Num(unit));
}
// Answers 0 even after setPosition, as positions are not stored and nothing plays.
FMOD_RESULT RecordingAudioKit::RecordingChannel::getPosition(unsigned int* position, FMOD_TIMEUNIT unit)
{
    *position = 0;
    return Call("getPosition", Num(unit));
}
FMOD_RESULT RecordingAudioKit::RecordingChannel::setDelay(FMOD_DELAYTYPE type, unsigned int hi,
                                                          unsigned int lo)
{
    return Call("setDelay", Num(type) + ", " + Num(hi) + ", " + Num(lo));
}
// Both halves are 0 for every delay type, whatever setDelay was given; a test checks delays
// through the log.
FMOD_RESULT RecordingAudioKit::RecordingChannel::getDelay(FMOD_DELAYTYPE type, unsigned int* hi,
                                                          unsigned int* lo)
{
    *hi = *lo = 0;
    return Call("getDelay", Num(type));
}
FMOD_RESULT RecordingAudioKit::RecordingChannel::set3DAttributes(const FMOD_VECTOR* pos,
                                                                 const FMOD_VECTOR* vel)
{
    return Call("set3DAttributes", Vec(pos) + ", " + Vec(vel));
}
FMOD_RESULT RecordingAudioKit::RecordingChannel::set3DMinMaxDistance(float mindistance, float maxdistance)
{
    const FMOD_RESULT result = Call("set3DMinMaxDistance", Num(mindistance) + ", " + Num(maxdistance));
    // Both distances change together or not at all, so a failed call cannot leave a mixed pair.
    if (result == FMOD_OK)
    {
        minDistance = mindistance;
        maxDistance = maxdistance;
    }
    return result;
}
FMOD_RESULT RecordingAudioKit::RecordingChannel::get3DMinMaxDistance(float* mindistance, float* maxdistance)
{
    *mindistance = minDistance;
    *maxdistance = maxDistance;
    return Call("get3DMinMaxDistance");
}
FMOD_RESULT RecordingAudioKit::RecordingChannel::set3DPanLevel(float level)
{
    return Call("set3DPanLevel", Num(level));
}
FMOD_RESULT RecordingAudioKit::RecordingChannel::set3DSpread(float angle)
{
    return Call("set3DSpread", Num(angle));
}
FMOD_RESULT RecordingAudioKit::RecordingChannel::set3DDopplerLevel(float level)
{
    return Keep(Call("set3DDopplerLevel", Num(level)), dopplerLevel, level);
}
FMOD_RESULT
RecordingAudioKit::RecordingChannel::get3DDopplerLevel(float* level)
{
    *level = dopplerLevel;
    return Call("get3DDopplerLevel");
}
FMOD_RESULT RecordingAudioKit::RecordingChannel::set3DConeSettings(float inside, float outside,
                                                                   float volumeOut)
{
    const FMOD_RESULT result =
        Call("set3DConeSettings", Num(inside) + ", " + Num(outside) + ", " + Num(volumeOut));
    // The three cone values are stored as one set, on success only.
    if (result == FMOD_OK)
    {
        coneInside = inside;
        coneOutside = outside;
        coneOutsideVolume = volumeOut;
    }
    return result;
}
FMOD_RESULT RecordingAudioKit::RecordingChannel::get3DConeSettings(float* inside, float* outside,
                                                                   float* volumeOut)
{
    *inside = coneInside;
    *outside = coneOutside;
    *volumeOut = coneOutsideVolume;
    return Call("get3DConeSettings");
}
FMOD_RESULT RecordingAudioKit::RecordingChannel::set3DConeOrientation(const FMOD_VECTOR* orientation)
{
    return Call("set3DConeOrientation", Vec(orientation));
}
FMOD_RESULT RecordingAudioKit::RecordingChannel::setChannelGroup(FMOD::ChannelGroup* value)
{
    // Null is accepted and logged as "null". The group is not told about the channel; the link
    // exists only in this field.
    return Keep(Call("setChannelGroup", m_Kit.NameOf(value)), group, value);
}
FMOD_RESULT
RecordingAudioKit::RecordingChannel::getChannelGroup(FMOD::ChannelGroup** value)
{
    *value = group;
    return Call("getChannelGroup");
}
FMOD_RESULT RecordingAudioKit::RecordingChannel::setUserData(void* userdata)
{
    const FMOD_RESULT result = Call("setUserData");
    if (result == FMOD_OK)
        userData = userdata;
    return result;
}
FMOD_RESULT RecordingAudioKit::RecordingChannel::getUserData(void** userdata)
{
    // The call comes first here because the output depends on its result: an ended channel, or a
    // failure set by the test, gives null instead of the stored pointer.
    const FMOD_RESULT result = Call("getUserData");
    *userdata = result == FMOD_OK ? userData : nullptr;
    return result;
}
FMOD_RESULT RecordingAudioKit::RecordingChannel::getPlay(unsigned long long* play)
{
    // Goes around Record, so this call neither appears in the log nor can be made to fail with
    // Fail, and it ignores the valid flag. Every channel answers 1.
    if (play == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *play = 1;
    return FMOD_OK;
}
FMOD_RESULT RecordingAudioKit::RecordingChannel::getCurrentSound(FMOD::Sound** sound)
{
    *sound = this->sound;
    return Call("getCurrentSound");
}

// The initializer reads the slot before the body installs this kit, so m_PreviousServices holds
// what was there before and not the kit itself.
RecordingAudioKit::RecordingAudioKit() : m_PreviousServices(ServiceSlot<AudioKitServices>::GetInstalled())
{
    ServiceSlot<AudioKitServices>::Install(this);
}

RecordingAudioKit::~RecordingAudioKit()
{
    // Puts back what the constructor found. Kits that overlap must be destroyed in reverse order
    // of creation, or the slot ends up pointing at a kit that is already gone.
    ServiceSlot<AudioKitServices>::Install(m_PreviousServices);
}

FMOD_RESULT RecordingAudioKit::CreateSystem(FMOD::System** out)
{
    const FMOD_RESULT result = Record("FMOD_System_Create", std::string());
    // On failure neither the caller's pointer nor the system field is changed.
    if (result != FMOD_OK)
        return result;
    m_Systems.push_back(std::make_unique<RecordingSystem>(*this));
    // Points to the newest system. Earlier ones stay alive in m_Systems, so pointers already
    // handed out remain usable.
    system = m_Systems.back().get();
    *out = system;
    return FMOD_OK;
}

FMOD_RESULT RecordingAudioKit::DebugSetLevel(unsigned int level)
{
    return Record("FMOD_Debug_SetLevel", Num(level));
}

void RecordingAudioKit::Fail(const std::string& call, FMOD_RESULT result, int occurrence)
{
    // Rules for one call add up instead of replacing each other. The key must match the recorded
    // name exactly, class prefix included; a misspelt one is stored but never takes effect.
    m_Failures[call].push_back({occurrence, result});
}

// Compares text only, so "System::getDriver" also matches "System::getDriverCaps(0)"; end the
// prefix with "(" to get one method. Entries keep their order, and an empty prefix returns the
// whole log.
std::vector<std::string> RecordingAudioKit::LogOf(const std::string& prefix) const
{
    std::vector<std::string> out;
    for (const std::string& entry : m_Log)
        if (entry.compare(0, prefix.size(), prefix) == 0)
            out.push_back(entry);
    return out;
}

FMOD_RESULT RecordingAudioKit::Record(const std::string& call, const std::string& arguments)
{
    m_Log.push_back(call + "(" + arguments + ")");
    // Counts from the kit's construction and is not reset by ClearLog or ClearFailures. If a call
    // has already been made twice, a rule for occurrence 1 can no longer match and the next call
    // is number 3.
    const int count = ++m_CallCounts[call];
    auto found = m_Failures.find(call);
    if (found == m_Failures.end())
        return FMOD_OK;
    // The first matching rule wins, in the order the rules were added. A rule for occurrence 3
    // followed by one for occurrence 0 gives the third call its own code and all others the
    // general one; added the other way round, the general rule hides the specific one.
    for (const auto& [occurrence, result] : found->second)
        if (occurrence == 0 || occurrence == count)
            return result;
    return FMOD_OK;
}

void RecordingAudioKit::Name(const void* object, const char* prefix)
{
    // Each prefix has its own counter starting at 1, so the first group is "group1" and the first
    // sound "sound1". "master" gets no number. Numbers are not reused, as nothing is unnamed when
    // it is released.
    m_Names[object] =
        std::string(prefix) +
        (std::strcmp(prefix, "master") == 0 ? std::string() : std::to_string(++m_NameCounts[prefix]));
}

std::string RecordingAudioKit::NameOf(const void* object) const
{
    if (object == nullptr)
        return "null";
    // Names are found by address, so this relies on an FMOD base pointer and the recording object
    // sharing one address, which the single base class of each fake provides. Addresses are not
    // reused while the kit lives, because it frees none of its objects earlier.
    auto found = m_Names.find(object);
    return found != m_Names.end() ? found->second : "unknown";
}

RecordingAudioKit::RecordingGroup* RecordingAudioKit::MakeGroup(const char* prefix)
{
    // The vector holds unique_ptrs, so when it grows only the pointers move, and group addresses
    // already given out or used as name keys stay the same.
    m_Groups.push_back(std::make_unique<RecordingGroup>(*this));
    Name(m_Groups.back().get(), prefix);
    return m_Groups.back().get();
}

RecordingAudioKit::RecordingSound* RecordingAudioKit::MakeSound()
{
    // Logs nothing and cannot be made to fail; the callers record their own entry and check its
    // result before coming here.
    m_Sounds.push_back(std::make_unique<RecordingSound>(*this));
    Name(m_Sounds.back().get(), "sound");
    return m_Sounds.back().get();
}

// Tests can call this directly to get a channel without a playSound entry. It starts valid,
// playing and unpaused, with no sound or group; playSound fills in its own values afterwards.
FMOD::Channel* RecordingAudioKit::MakeChannel()
{
    m_Channels.push_back(std::make_unique<RecordingChannel>(*this));
    Name(m_Channels.back().get(), "channel");
    return m_Channels.back().get();
}
