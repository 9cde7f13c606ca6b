/*
 * Implements the system object: settings made before init, ownership of groups, effects and
 * reverbs, and the block mixer in Render. Each block adds the unpaused slots into the output or
 * into the buffer of the nearest group with active effects, runs those effects from the deepest
 * group up, then adds the reverbs and advances the clock. The speaker mode, output type and block
 * size are refused while the system is initialised; close empties the object lists so that init
 * can run again. Slots, groups and clock are shared with the mixing thread under m_Lock.
 */
#include "External/AudioKit/AudioMixer.h"

#include "External/AudioKit/MixerObjects.h"

#include <algorithm>

namespace AudioMixing
{
float Clamp01(float v)
{
    return v > 1.0f ? 1.0f : (v > 0.0f ? v : 0.0f); // NaN gives 0
}

// Lowers only the side away from the pan, so the centre leaves both sides at full level. A pan of
// 0.25 gives left 0.75 and right 1; a pan of -1 gives left 1 and right 0.
void Balance(float pan, float& left, float& right)
{
    pan = std::clamp(pan, -1.0f, 1.0f);
    left = pan <= 0.0f ? 1.0f : 1.0f - pan;
    right = pan >= 0.0f ? 1.0f : 1.0f + pan;
}

// Closes first, so that the output is shut before the object goes. The caller's pointer is dead
// afterwards, and the object must have come from new, as CreateMixerSystem makes it.
FMOD_RESULT MixerSystem::release()
{
    close();
    delete this;
    return FMOD_OK;
}

FMOD_RESULT MixerSystem::setOutput(FMOD_OUTPUTTYPE output)
{
    Mutex::AutoLock lock(m_Lock);
    if (m_Initialized)
        return FMOD_ERR_INITIALIZED;
    // The unknown type lies inside the enum's range, so the range test alone would let it through.
    if (output < FMOD_OUTPUTTYPE_AUTODETECT || output > FMOD_OUTPUTTYPE_WAVWRITER_NRT ||
        output == FMOD_OUTPUTTYPE_UNKNOWN)
        return FMOD_ERR_INVALID_PARAM;
    m_Output = output;
    return FMOD_OK;
}

FMOD_RESULT MixerSystem::getOutput(FMOD_OUTPUTTYPE* output)
{
    if (output == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *output = m_Output;
    return FMOD_OK;
}

FMOD_RESULT MixerSystem::getNumDrivers(int* numdrivers)
{
    if (numdrivers == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *numdrivers = DriverCount();
    return FMOD_OK;
}

FMOD_RESULT MixerSystem::getDriver(int* driver)
{
    if (driver == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *driver = m_Driver;
    return FMOD_OK;
}

FMOD_RESULT MixerSystem::setDriver(int driver)
{
    // With no device present driver 0 is still accepted, because a count of 0 is raised to 1.
    if (driver < 0 || driver >= std::max(DriverCount(), 1))
        return FMOD_ERR_INVALID_PARAM;
    m_Driver = driver;
    return FMOD_OK;
}

// Each output pointer may be null, and the answer is the same for every id in range.
FMOD_RESULT MixerSystem::getDriverCaps(int id, FMOD_CAPS* caps, int* minfrequency, int* maxfrequency,
                                       FMOD_SPEAKERMODE* speakermode)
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

FMOD_RESULT MixerSystem::setSpeakerMode(FMOD_SPEAKERMODE speakermode)
{
    Mutex::AutoLock lock(m_Lock);
    if (m_Initialized)
        return FMOD_ERR_INITIALIZED;
    if (speakermode < FMOD_SPEAKERMODE_RAW || speakermode >= FMOD_SPEAKERMODE_MAX)
        return FMOD_ERR_INVALID_PARAM;
    m_SpeakerMode = speakermode;
    return FMOD_OK;
}

FMOD_RESULT MixerSystem::getSpeakerMode(FMOD_SPEAKERMODE* speakermode)
{
    if (speakermode == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *speakermode = m_SpeakerMode;
    return FMOD_OK;
}

FMOD_RESULT MixerSystem::setDSPBufferSize(unsigned int bufferlength, int numbuffers)
{
    Mutex::AutoLock lock(m_Lock);
    if (m_Initialized)
        return FMOD_ERR_INITIALIZED;
    // Both values are checked before either is stored, so a refused call leaves the earlier pair
    // whole.
    if (bufferlength < 16 || bufferlength > 16384 || numbuffers < 2 || numbuffers > 16)
        return FMOD_ERR_INVALID_PARAM;
    m_BlockFrames = bufferlength;
    m_BlockCount = numbuffers;
    return FMOD_OK;
}

FMOD_RESULT MixerSystem::getDSPBufferSize(unsigned int* bufferlength, int* numbuffers)
{
    if (bufferlength)
        *bufferlength = m_BlockFrames;
    if (numbuffers)
        *numbuffers = m_BlockCount;
    return FMOD_OK;
}

FMOD_RESULT MixerSystem::setStreamBufferSize(unsigned int size, FMOD_TIMEUNIT unit)
{
    // Streams decode from memory here; the size is checked and kept.
    if (size == 0 || (unit != FMOD_TIMEUNIT_RAWBYTES && unit != FMOD_TIMEUNIT_MS &&
                      unit != FMOD_TIMEUNIT_PCM && unit != FMOD_TIMEUNIT_PCMBYTES))
        return FMOD_ERR_INVALID_PARAM;
    return FMOD_OK;
}

FMOD_RESULT MixerSystem::setCallback(FMOD_SYSTEM_CALLBACK callback)
{
    m_SystemCallback = callback;
    return FMOD_OK;
}

// Null brings back the built-in distance curve in Update3DLevels.
FMOD_RESULT MixerSystem::set3DRolloffCallback(FMOD_3D_ROLLOFFCALLBACK callback)
{
    Mutex::AutoLock lock(m_Lock);
    m_RolloffCallback = callback;
    return FMOD_OK;
}

FMOD_RESULT MixerSystem::init(int maxchannels, FMOD_INITFLAGS, void* extradriverdata)
{
    Mutex::AutoLock lock(m_Lock);
    if (m_Initialized)
        return FMOD_ERR_INITIALIZED;
    if (maxchannels < 0 || maxchannels > kMaxChannelCount)
        return FMOD_ERR_INVALID_PARAM;
    (void)extradriverdata; // the session record means nothing on this output
    m_MaxChannels = maxchannels;
    // The table grows but never shrinks, so slots of an earlier init keep their generations.
    // Handles hold an index rather than an address, which lets the vector move its slots here.
    if (static_cast<int>(m_Slots.size()) < maxchannels)
        m_Slots.resize(static_cast<size_t>(maxchannels));
    // Modes with more than two speakers also mix to two channels. Buffers given to Render must
    // hold frames times this count.
    m_OutChannels = m_SpeakerMode == FMOD_SPEAKERMODE_MONO ? 1 : 2;
    m_Master = std::make_unique<MixerGroup>(*this);
    m_Clock = 0;
    // Set before the output opens, because Render yields silence while it is false.
    m_Initialized = true;
    return OpenOutput();
}

FMOD_RESULT MixerSystem::close()
{
    // Called before the lock is taken, because Render takes it too: waiting for a running block
    // while holding it would never end.
    CloseOutput();
    Mutex::AutoLock lock(m_Lock);
    if (!m_Initialized)
        return FMOD_OK;
    // Slots hold raw pointers to sounds and groups, so they let go before those are cleared. The
    // slots themselves stay with their generations, so a handle from before the close cannot match
    // a play made after the next init.
    for (ChannelSlot& slot : m_Slots)
        slot.Release();
    m_Sounds.clear();
    m_DSPs.clear();
    m_Reverbs.clear();
    m_Groups.clear();
    m_Master.reset();
    m_Initialized = false;
    return FMOD_OK;
}

FMOD_RESULT MixerSystem::update()
{
    {
        Mutex::AutoLock lock(m_Lock);
        if (!m_Initialized)
            return FMOD_ERR_UNINITIALIZED;
        // Levels come before mixing, so that a block mixed by this update already uses the new
        // positions.
        UpdateAll3DLevels();
        MixForUpdate();
    }
    // The callback may call back into the kit; it runs without the lock.
    if (m_Device != nullptr && m_Device->TakeDeviceListChanged() && m_SystemCallback != nullptr)
        m_SystemCallback(this, FMOD_SYSTEM_CALLBACKTYPE_DEVICELISTCHANGED, nullptr, nullptr);
    return FMOD_OK;
}

// Writes null and returns an error before init and after close.
FMOD_RESULT MixerSystem::getMasterChannelGroup(FMOD::ChannelGroup** group)
{
    if (group == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    Mutex::AutoLock lock(m_Lock);
    *group = m_Master.get();
    return m_Master != nullptr ? FMOD_OK : FMOD_ERR_UNINITIALIZED;
}

// The name is ignored. The system owns the group, so the pointer is good until the group is
// released or the system closes.
FMOD_RESULT MixerSystem::createChannelGroup(const char*, FMOD::ChannelGroup** group)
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

// Splits the 64-bit clock the way setDelay joins it: a clock of 4294967301 gives hi 1 and lo 5.
// The lock makes both halves come from one value.
FMOD_RESULT MixerSystem::getDSPClock(unsigned int* hi, unsigned int* lo)
{
    if (hi == nullptr || lo == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    Mutex::AutoLock lock(m_Lock);
    *hi = static_cast<unsigned int>(m_Clock >> 32);
    *lo = static_cast<unsigned int>(m_Clock);
    return FMOD_OK;
}

// Kit calls made before unlockDSP take m_Lock again on the same thread, so this relies on a lock
// its holder can re-enter. Each call needs its own unlockDSP.
FMOD_RESULT MixerSystem::lockDSP()
{
    m_Lock.Lock();
    return FMOD_OK;
}

FMOD_RESULT MixerSystem::unlockDSP()
{
    m_Lock.Unlock();
    return FMOD_OK;
}

FMOD_RESULT MixerSystem::createDSPByType(FMOD_DSP_TYPE type, FMOD::DSP** dsp)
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

FMOD_RESULT MixerSystem::createReverb(FMOD::Reverb** reverb)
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

FMOD_RESULT MixerSystem::setUserData(void* userdata)
{
    m_UserData = userdata;
    return FMOD_OK;
}

FMOD_RESULT MixerSystem::getUserData(void** userdata)
{
    if (userdata == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *userdata = m_UserData;
    return FMOD_OK;
}

// Every stage below adds to the buffer, so it is cleared first; that silence is also what an
// uninitialised system plays.
void MixerSystem::Render(float* out, unsigned int frames)
{
    Mutex::AutoLock lock(m_Lock);
    const size_t samples = static_cast<size_t>(frames) * static_cast<size_t>(m_OutChannels);
    std::fill(out, out + samples, 0.0f);
    if (!m_Initialized)
        return;
    const std::uint64_t blockEnd = m_Clock + frames;
    std::vector<MixerGroup*> effectGroups;
    // Groups with an effect that is not bypassed get a cleared buffer for this block. The others
    // get none and their channels pass straight to a group above or to the output.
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
    for (ChannelSlot& c : m_Slots)
    {
        if (!c.m_Active || c.m_Paused)
            continue;
        // A muted channel still goes through Mix at gain 0, so its position moves on; a paused one
        // is skipped and stays where it is. A volume of 0.5 in a group at 0.8 gives 0.4.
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
            // With the clock at 1000 and 512 frames, blockEnd is 1512: a start at 1200 begins at
            // frame 200, a start at 900 begins at frame 0, and a start at 1512 waits for the next
            // block.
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
        // The search begins at the parent, since beginning at the group would return its own
        // buffer and add it to itself.
        float* to = EffectTarget(g->m_Parent, out);
        for (size_t i = 0; i < samples; ++i)
            to[i] += g->m_Buffer[i];
    }
    if (!m_Reverbs.empty())
    {
        // Each reverb reads this copy, so that none of them processes what another has just added
        // to the output.
        m_Dry.assign(out, out + samples);
        for (auto& reverb : m_Reverbs)
            if (reverb->m_Active && reverb->m_Weight > 0.0f)
                reverb->Process(m_Dry.data(), out, frames, m_OutChannels);
    }
    m_Clock = blockEnd;
}

// Finds the nearest group, from this one upwards, that has a buffer in the current block. It reads
// the flags Render has just set, so it is meaningful only after that pass.
float* MixerSystem::EffectTarget(MixerGroup* group, float* out)
{
    for (MixerGroup* g = group; g != nullptr; g = g->m_Parent)
        if (g->m_HasEffects)
            return g->m_Buffer.data();
    return out;
}

template <class F> void MixerSystem::ForEachGroup(F f)
{
    if (m_Master != nullptr)
        f(*m_Master);
    for (auto& g : m_Groups)
        f(*g);
}

// Channels and child groups move to the master group, not to the released group's own parent, so
// no raw pointer to it is left in them.
void MixerSystem::ReleaseGroup(MixerGroup* group)
{
    if (group == m_Master.get())
        return; // the master group lives until close
    for (ChannelSlot& c : m_Slots)
        if (c.m_Group == group)
            c.m_Group = m_Master.get();
    for (auto& g : m_Groups)
        if (g->m_Parent == group)
            g->m_Parent = m_Master.get();
    // Walks a copy, so the loop holds even when Detach changes the group's list. The effects
    // outlive the group, as m_DSPs owns them.
    for (MixerDSP* dsp : std::vector<MixerDSP*>(group->m_DSPs))
        dsp->Detach();
    m_Groups.erase(
        std::remove_if(m_Groups.begin(), m_Groups.end(), [&](auto& g) { return g.get() == group; }),
        m_Groups.end());
}

void MixerSystem::ReleaseDSP(MixerDSP* dsp)
{
    // Comes before the erase, which destroys the effect while a group could still list it.
    dsp->Detach();
    m_DSPs.erase(std::remove_if(m_DSPs.begin(), m_DSPs.end(), [&](auto& d) { return d.get() == dsp; }),
                 m_DSPs.end());
}

void MixerSystem::ReleaseReverb(MixerReverb* reverb)
{
    m_Reverbs.erase(
        std::remove_if(m_Reverbs.begin(), m_Reverbs.end(), [&](auto& r) { return r.get() == reverb; }),
        m_Reverbs.end());
}
} // namespace AudioMixing

// The nothrow form turns a failed allocation of the object into FMOD_ERR_MEMORY. The caller still
// has to call init, and ends the object with release.
FMOD_RESULT CreateMixerSystem(FMOD::System** system)
{
    if (system == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *system = new (std::nothrow) AudioMixing::MixerSystem();
    return *system != nullptr ? FMOD_OK : FMOD_ERR_MEMORY;
}

FMOD_RESULT RenderMixer(FMOD::System* system, float* out, unsigned int frames)
{
    if (system == nullptr || out == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    // The cast is unchecked, so another implementation of FMOD::System must not be passed here.
    static_cast<AudioMixing::MixerSystem*>(system)->Render(out, frames);
    return FMOD_OK;
}

int GetMixerOutputChannels(FMOD::System* system)
{
    return system != nullptr ? static_cast<AudioMixing::MixerSystem*>(system)->GetOutChannels() : 0;
}
