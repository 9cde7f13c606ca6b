/*
 * Filters and reverberates the mix in place, and holds the group settings that shape it. Setters
 * store plain values under the system's lock, and the next block's Process call turns them into
 * coefficients and gains, so a change is heard from a block boundary. A low-pass unit sits in at
 * most one group's chain, while a reverb zone adds its wet signal on top of an output buffer.
 * Process, Detach, Clear and WeightAt take no lock themselves and rely on the caller holding it.
 * Filter histories and delay lines carry over from block to block, so they are emptied only when a
 * unit is detached or a zone is switched back on.
 */
#include "External/AudioKit/MixerObjects.h"

#include <algorithm>
#include <cmath>

namespace AudioMixing
{
namespace
{
// A field of an effect or group set or read under the mixer's lock.
template <class T> FMOD_RESULT SetUnderLock(MixerSystem& system, T& field, T value)
{
    Mutex::AutoLock lock(system.m_Lock);
    field = value;
    return FMOD_OK;
}

// The output type is separate from the field type so that a MixerGroup pointer can be handed out
// as its FMOD base class.
template <class T, class U> FMOD_RESULT GetUnderLock(MixerSystem& system, const T& field, U* out)
{
    if (out == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    Mutex::AutoLock lock(system.m_Lock);
    *out = field;
    return FMOD_OK;
}
} // namespace

// ---- effects

FMOD_RESULT MixerGroup::addDSP(FMOD::DSP* dsp)
{
    Mutex::AutoLock lock(m_System.m_Lock);
    // The lookup compares addresses only, so a pointer the system does not own is refused without
    // being dereferenced.
    MixerDSP* unit = m_System.FindDSP(dsp);
    if (unit == nullptr)
        return FMOD_ERR_INVALID_HANDLE;
    // Detaching first keeps a unit in one chain at most. Adding it again to the same group moves
    // it to the end of the chain.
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
    // The history belongs to the old group's signal and would ring into the next one. The
    // coefficients stay valid, so m_Dirty is left alone.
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
    return SetUnderLock(m_System, m_Bypass, bypass);
}

FMOD_RESULT MixerDSP::getBypass(bool* bypass)
{
    return GetUnderLock(m_System, m_Bypass, bypass);
}

FMOD_RESULT MixerDSP::setParameter(int index, float value)
{
    Mutex::AutoLock lock(m_System.m_Lock);
    // A NaN fails every comparison and ends in the error branch, as does an out-of-range value,
    // and the old setting stays.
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

// Filters interleaved samples in place. m_Bypass is not looked at here, so skipping a bypassed
// unit is up to the caller.
void MixerDSP::Process(float* buffer, unsigned int frames, int channels)
{
    if (m_Dirty)
    {
        // Cutoffs above the output's band are held just under its top.
        const double cutoff = std::min<double>(m_Cutoff, 0.45 * kMixerSampleRate);
        // m_Cutoff itself is not lowered, so getParameter still returns what was set.
        const double w = 2.0 * kPi * cutoff / kMixerSampleRate;
        const double alpha = std::sin(w) / (2.0 * m_Resonance);
        const double c = std::cos(w);
        const double a0 = 1.0 + alpha;
        // Dividing by a0 spares a division per sample. The gain at 0 Hz is exactly 1: for 5000 Hz,
        // resonance 1 and a 48 kHz rate, B0, B1, B2 are about 0.079, 0.158, 0.079 and A1, A2 about
        // -1.216, 0.533, so both sums come to 0.317.
        m_B0 = (1.0 - c) / 2.0 / a0;
        m_B1 = (1.0 - c) / a0;
        m_B2 = m_B0;
        m_A1 = -2.0 * c / a0;
        m_A2 = (1.0 - alpha) / a0;
        m_Dirty = false;
    }
    // There is history for two channels only; further channels pass through unfiltered.
    for (int ch = 0; ch < channels && ch < 2; ++ch)
    {
        double z1 = m_Z1[ch], z2 = m_Z2[ch];
        for (unsigned int f = 0; f < frames; ++f)
        {
            float& sample = buffer[f * static_cast<unsigned int>(channels) + static_cast<unsigned int>(ch)];
            const double x = sample;
            const double y = m_B0 * x + z1;
            // The order matters: z1 needs the z2 of the previous sample, which the next line
            // overwrites.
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
float ReverbLevelGain(float mB)
{
    // 2000 units are a factor of ten in amplitude: 0 gives 1, -2000 gives 0.1, and the floor of
    // -10000 gives 0.00001, not zero.
    return std::pow(10.0f, std::clamp(mB, -10000.0f, 2000.0f) / 2000.0f);
}

// The values are matched by position, so they must follow the order of the struct's fields.
constexpr FMOD_REVERB_PROPERTIES kReverbOff = {-1,  -10000, -10000,  0,      1.0f, 1.0f, -2602, 0.007f,
                                               200, 0.011f, 5000.0f, 250.0f, 0.0f, 0.0f, 0.0f};
// Comb and all-pass lengths in frames at 48 kHz (mutually prime).
constexpr size_t kCombFrames[4] = {1213, 1291, 1393, 1471};
constexpr size_t kAllPassFrames[2] = {241, 607};
// Must exceed the longest delay Process can ask for, 0.3 s plus 0.1 s, or the read position would
// wrap onto newer samples.
constexpr size_t kPreDelayFrames = static_cast<size_t>(0.41 * kMixerSampleRate);
} // namespace

// The lines are allocated at full length here, so Process never allocates; a higher Density merely
// uses less of each comb.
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
    // Written as negated comparisons so that NaN is refused too. A null position keeps the old one
    // while the distances still change.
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
    // Ranges are not checked here: Process clamps the values as it uses them, so getProperties
    // returns them as set.
    return SetUnderLock(m_System, m_Properties, *properties);
}

FMOD_RESULT MixerReverb::getProperties(FMOD_REVERB_PROPERTIES* properties)
{
    return GetUnderLock(m_System, m_Properties, properties);
}

FMOD_RESULT MixerReverb::setActive(bool active)
{
    Mutex::AutoLock lock(m_System.m_Lock);
    // Activating a zone that is already active keeps its tail.
    if (active && !m_Active)
        Clear(); // a reactivated zone starts without the old tail
    m_Active = active;
    return FMOD_OK;
}

FMOD_RESULT MixerReverb::getActive(bool* active)
{
    return GetUnderLock(m_System, m_Active, active);
}

// Falls linearly between the distances: with 10 and 30, a distance of 15 gives 0.75. Equal
// distances make a hard edge, and the two early returns keep the divisor from being zero.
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

// The mono input goes through the high-band cut into the pre-delay, which is read at two taps: one
// is the early reflection, the other feeds the combs in parallel and then the all-passes in
// series. `channels` must be at least 1.
void MixerReverb::Process(const float* mix, float* out, unsigned int frames, int channels)
{
    const FMOD_REVERB_PROPERTIES& p = m_Properties;
    const float rate = static_cast<float>(kMixerSampleRate);
    const float room = ReverbLevelGain(static_cast<float>(p.Room));
    const float early = ReverbLevelGain(static_cast<float>(p.Reflections)) * room * m_Weight;
    // The 0.25 offsets the summing of four combs.
    const float late = ReverbLevelGain(static_cast<float>(p.Reverb)) * room * m_Weight * 0.25f;
    // RoomHF: the level of the input above HFReference, by a one-pole split.
    const float hfGain = ReverbLevelGain(static_cast<float>(p.RoomHF));
    const float split =
        std::exp(-2.0f * static_cast<float>(kPi) * std::clamp(p.HFReference, 1000.0f, 20000.0f) / rate);
    const float decay = std::clamp(p.DecayTime, 0.1f, 20.0f);
    const float hfDecay = decay * std::clamp(p.DecayHFRatio, 0.1f, 2.0f);
    const size_t earlyFrames = static_cast<size_t>(std::clamp(p.ReflectionsDelay, 0.0f, 0.3f) * rate);
    // The late delay counts from the early reflection, not from the direct sound.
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
        // Density may have shortened the line since the last block, leaving the position beyond
        // its end; at 100, the 1213-frame comb uses 727 frames.
        m_Combs[i].at %= lengths[i];
        const float seconds = static_cast<float>(lengths[i]) / rate;
        // Falls by 60 dB in the decay time; the high band in its own time.
        feedback[i] = std::pow(10.0f, -3.0f * seconds / decay);
        const float highFeedback = std::pow(10.0f, -3.0f * seconds / hfDecay);
        // A high band meant to decay more slowly than the low one gives a negative value, held at
        // 0, so the tail is then simply undamped.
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
        // Written before the taps are read, so that a delay of zero returns the current sample.
        m_PreDelay[m_PreAt] = x;
        // Adding preSize first keeps the unsigned index from going below zero: position 100, delay
        // 480 and size 19680 give 19300.
        const float reflection = m_PreDelay[(m_PreAt + preSize - earlyFrames) % preSize];
        const float tailInput = m_PreDelay[(m_PreAt + preSize - lateFrames) % preSize];
        m_PreAt = (m_PreAt + 1) % preSize;

        float tail = 0.0f;
        for (int i = 0; i < 4; ++i)
        {
            Comb& comb = m_Combs[i];
            const float y = comb.line[comb.at];
            comb.damped = y + damping[i] * (comb.damped - y);
            // Only the recirculating signal is damped and scaled; the output takes y as read. With
            // a 1 s decay, 1213 frames at 48 kHz give a feedback of about 0.84.
            comb.line[comb.at] = tailInput + comb.damped * feedback[i];
            comb.at = (comb.at + 1) % lengths[i];
            tail += y;
        }
        for (AllPass& pass : m_AllPasses)
        {
            const float delayed = pass.line[pass.at];
            // The coefficient is at most 0.7, which keeps this loop stable; at 0 the stage is a
            // plain delay.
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
    // If A holds B, B.addGroup(A) walks from B up to A and is refused. Anything that follows
    // m_Parent upwards relies on reaching null.
    for (MixerGroup* g = this; g != nullptr; g = g->m_Parent)
        if (g == child)
            return FMOD_ERR_INVALID_PARAM; // would make a loop
    // The parent pointer is the only link, so moving a group needs no removal from its old parent.
    child->m_Parent = this;
    return FMOD_OK;
}

FMOD_RESULT MixerGroup::setVolume(float volume)
{
    // The negated test refuses NaN, and the upper bound refuses infinity.
    if (!(volume >= 0.0f) || volume > 1e6f)
        return FMOD_ERR_INVALID_PARAM;
    return SetUnderLock(m_System, m_Volume, volume);
}

FMOD_RESULT MixerGroup::getVolume(float* volume)
{
    return GetUnderLock(m_System, m_Volume, volume);
}

FMOD_RESULT MixerGroup::setPaused(bool paused)
{
    return SetUnderLock(m_System, m_Paused, paused);
}

// Reports this group's own flag; a paused parent does not show here.
FMOD_RESULT MixerGroup::getPaused(bool* paused)
{
    return GetUnderLock(m_System, m_Paused, paused);
}

FMOD_RESULT MixerGroup::setMute(bool mute)
{
    return SetUnderLock(m_System, m_Mute, mute);
}

FMOD_RESULT MixerGroup::getMute(bool* mute)
{
    return GetUnderLock(m_System, m_Mute, mute);
}

FMOD_RESULT MixerGroup::getParentGroup(FMOD::ChannelGroup** group)
{
    // A group without a parent gives null with FMOD_OK.
    return GetUnderLock(m_System, m_Parent, group);
}

} // namespace AudioMixing
