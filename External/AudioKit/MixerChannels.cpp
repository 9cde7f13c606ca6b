/*
 * Plays sounds on a table of channel slots and gives callers handles that are checked at each use.
 * playSound picks a slot, ends what it held and starts the sound; Render then calls Mix for each
 * block, which resamples the sound into the buffer and frees the slot when the sound runs out. A
 * handle holds a slot index and a generation, and the generation rises by one with each play of
 * that slot. Apart from getPlay, the handle methods reach their slot through Call, which takes the
 * lock and refuses a handle whose play has ended.
 */
#include "External/AudioKit/MixerObjects.h"

#include <algorithm>
#include <cmath>

namespace AudioMixing
{
// ---- the table

FMOD_RESULT MixerSystem::playSound(FMOD_CHANNELINDEX channelid, FMOD::Sound* sound, bool paused,
                                   FMOD::Channel** channel)
{
    if (sound == nullptr || channel == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    Mutex::AutoLock lock(m_Lock);
    MixerSound* played = FindSound(sound);
    if (!m_Initialized || played == nullptr)
        return FMOD_ERR_INVALID_HANDLE;
    ChannelSlot* slot = nullptr;
    // Reuse: the slot of a handle whose play goes on (that play ends here).
    if (channelid == FMOD_CHANNEL_REUSE && *channel != nullptr)
        for (ChannelSlot& s : m_Slots)
            if (s.m_Active && s.m_Handle == *channel)
                slot = &s;
    // An explicit index takes its slot even when something is playing there. A reuse whose old
    // play has ended matches no slot and falls through to FreeSlot.
    if (slot == nullptr && channelid >= 0 && channelid < m_MaxChannels)
        slot = &m_Slots[static_cast<size_t>(channelid)];
    if (slot == nullptr)
        slot = FreeSlot(kDefaultPriority);
    *channel = nullptr;
    // Reached when every slot holds a more important play, or when the system was initialised with
    // no channels.
    if (slot == nullptr)
        return FMOD_ERR_CHANNEL_ALLOC;
    // A stream plays on one channel at a time.
    if (played->m_Stream != nullptr)
        for (ChannelSlot& other : m_Slots)
            if (other.m_Active && other.m_Sound == played && &other != slot)
                other.Release();
    slot->Release();
    // HandleFor reads the slot's last handle and generation, which Release keeps. The rising play
    // order lets FreeSlot tell older plays from newer ones.
    slot->Start(played, m_Master.get(), paused, ++m_PlayOrder, HandleFor(*slot));
    // Heard from its first block at its 3-D level, not only after the next update.
    if (!paused && slot->Is3D())
        Update3DLevels(*slot);
    *channel = slot->m_Handle;
    return FMOD_OK;
}

// Paused and delayed plays count too, since their slots are active.
FMOD_RESULT MixerSystem::getChannelsPlaying(int* channels)
{
    if (channels == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    Mutex::AutoLock lock(m_Lock);
    *channels = static_cast<int>(
        std::count_if(m_Slots.begin(), m_Slots.end(), [](const ChannelSlot& c) { return c.m_Active; }));
    return FMOD_OK;
}

// Retires the handle of the slot's previous play and supplies one for the next. An idle slot keeps
// its last handle until it is used again, so the queue fills here and not in Release. Once 4097
// handles are waiting, the oldest is renamed and given out.
ChannelHandle* MixerSystem::HandleFor(ChannelSlot& slot)
{
    if (slot.m_Handle != nullptr)
        m_Retired.push_back(slot.m_Handle);
    // The index comes from the address, so the slot must be an element of m_Slots.
    const size_t index = static_cast<size_t>(&slot - m_Slots.data());
    const std::uint32_t generation = slot.m_Generation + 1;
    if (m_Retired.size() > static_cast<size_t>(kMixerRetiredHandles))
    {
        ChannelHandle* handle = m_Retired.front();
        m_Retired.pop_front();
        handle->Rename(index, generation);
        return handle;
    }
    // Callers keep this address, so m_Handles has to be a container whose elements stay put as it
    // grows.
    m_Handles.emplace_back(*this, index, generation);
    return &m_Handles.back();
}

// Returns the first idle slot, or else ends a play to make room. It looks at m_MaxChannels slots
// rather than the whole table, which may be larger after an earlier init.
ChannelSlot* MixerSystem::FreeSlot(int priority)
{
    ChannelSlot* victim = nullptr;
    for (int i = 0; i < m_MaxChannels; ++i)
    {
        ChannelSlot* c = &m_Slots[static_cast<size_t>(i)];
        if (!c->m_Active)
            return c;
        // A larger number is less important, and among equals the oldest play goes. For priority
        // 128 and plays at 64, 200 (order 5) and 200 (order 3), the last is taken; if all were
        // below 128 the result would be null.
        if (c->m_Priority >= priority &&
            (victim == nullptr || c->m_Priority > victim->m_Priority ||
             (c->m_Priority == victim->m_Priority && c->m_Order < victim->m_Order)))
            victim = c;
    }
    if (victim != nullptr)
        victim->Release();
    return victim;
}

// Both tests are needed: Release keeps the generation, so only the active flag refuses a stopped
// play, while the generation refuses a handle whose slot has since been given to another. The
// pointer holds good only while the caller has the lock.
ChannelSlot* MixerSystem::LiveSlot(const ChannelHandle& handle)
{
    if (handle.GetSlot() >= m_Slots.size())
        return nullptr;
    ChannelSlot& slot = m_Slots[handle.GetSlot()];
    return slot.m_Active && slot.m_Generation == handle.GetGeneration() ? &slot : nullptr;
}

// ---- a slot

void ChannelSlot::Start(MixerSound* sound, MixerGroup* group, bool paused, std::uint64_t order,
                        ChannelHandle* handle)
{
    // Clears the volume, pan, priority, delay and position of the last play, so none of them
    // carries over.
    Release();
    m_Active = true;
    // From here on LiveSlot accepts the new handle.
    m_Generation = handle->GetGeneration();
    m_Handle = handle;
    m_Sound = sound;
    m_Group = group;
    m_Paused = paused;
    m_Mode = sound->m_Mode;
    m_Frequency = static_cast<float>(sound->m_Rate);
    m_Order = order;
    // -1 loops without end, but only if the mode has a loop bit.
    m_LoopCount = -1;
    if (sound->m_Stream != nullptr)
    {
        // The previous play may have left the decoder anywhere.
        sound->m_Stream->Seek(0);
        m_Window.assign(kStreamWindowFrames * static_cast<std::uint64_t>(sound->m_Channels), 0.0f);
    }
}

// Ends the play; calling it on an idle slot does no harm. The handle is kept for HandleFor to
// retire and the generation so that the next play counts on from it. The sound pointer is gone
// afterwards, so Mix returns straight after calling this.
void ChannelSlot::Release()
{
    // Everything but the generation and the last handle goes back to what a
    // new play starts from.
    const std::uint32_t generation = m_Generation;
    ChannelHandle* handle = m_Handle;
    std::vector<float> window = std::move(m_Window);
    *this = ChannelSlot();
    m_Generation = generation;
    m_Handle = handle;
    window.clear();
    m_Window = std::move(window); // keeps its memory for the next stream
}

// Fetches one source frame, which must lie inside the sound. Samples are read in place, while
// streams go through a window of decoded frames. A mono sound fills both sides.
void ChannelSlot::Frame(std::int64_t index, float& left, float& right)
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
            // The frame just after the window needs no seek, as the decoder already stands there.
            // With frames 0 to 999 in the window, asking for 1000 reads on, while going back to 0
            // for a loop seeks.
            if (i != m_WindowStart + m_WindowFrames && !s.m_Stream->Seek(i))
            {
                left = right = 0.0f;
                return;
            }
            m_WindowStart = i;
            // A short read just narrows the window. If nothing is read the frame is silent and the
            // next call tries again.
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

// Adds to the buffer rather than writing over it, starting at frame `from`. The position is kept
// in the slot, so the next block goes on where this one stopped.
void ChannelSlot::Mix(float* out, unsigned int from, unsigned int frames, int outChannels, float gain)
{
    MixerSound& s = *m_Sound;
    std::uint64_t length = s.m_Frames;
    // A stream of unknown length (a user stream) plays on until stopped.
    const bool endless = s.m_Stream != nullptr && length == 0;
    // A length no play will reach lets the comparisons below work unchanged.
    if (endless)
        length = std::uint64_t(1) << 62;
    // Ends an empty sound here, before the wrap below could divide by its length.
    if (length == 0)
    {
        Release();
        return;
    }
    float left2D, right2D;
    Balance(m_Pan, left2D, right2D);
    // The step is source frames per output frame: 44100 Hz gives 0.91875, and 96000 Hz gives 2.
    float leftGain = left2D, rightGain = right2D, step = m_Frequency / kMixerSampleRate;
    if (Is3D())
    {
        // The pan level blends from the 2-D result to the 3-D one. At level 0.5 a distance gain of
        // 0.2 becomes 1 + 0.5 * (0.2 - 1) = 0.6.
        const float level = std::clamp(m_PanLevel, 0.0f, 1.0f);
        const float distanceGain = 1.0f + level * (Clamp01(m_DistanceGain) - 1.0f);
        float left3D, right3D;
        // Spread narrows the pan towards the centre: 180 degrees turns a pan of 0.8 into 0.4, and
        // 360 degrees centres it.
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
        // Tested before each read, so the play ends, and its slot is freed, at the first frame
        // wanted outside the sound, even in the middle of a block.
        if (m_Position >= end || m_Position < 0.0)
        {
            if (!looping || m_LoopCount == 0 || endless)
            {
                Release();
                return;
            }
            // A count of 2 goes back twice, so the sound is heard three times. -1 is left alone
            // and never runs out.
            if (m_LoopCount > 0)
                --m_LoopCount;
            // Keeps the overshoot, so the loop stays in time: with 100 frames, 100.5 becomes 0.5.
            // fmod keeps the sign, so a backwards -0.5 needs the length added and becomes 99.5.
            m_Position = std::fmod(m_Position, end);
            if (m_Position < 0.0)
                m_Position += end;
        }
        const std::int64_t i = static_cast<std::int64_t>(m_Position);
        const float t = static_cast<float>(m_Position - static_cast<double>(i));
        float l0, r0, l1 = 0.0f, r1 = 0.0f;
        Frame(i, l0, r0);
        // Blends linearly with the next frame: a quarter of the way from 0.4 to 0.8 is 0.5. A
        // whole position needs no second frame.
        if (t > 0.0f)
        {
            std::int64_t next = i + 1;
            // After the last frame a looping sound blends into its first one, and any other into
            // silence.
            if (static_cast<std::uint64_t>(next) >= length)
                next = looping ? 0 : -1;
            if (next >= 0)
                Frame(next, l1, r1);
        }
        const float l = (l0 + t * (l1 - l0)) * leftGain;
        const float r = (r0 + t * (r1 - r0)) * rightGain;
        // Averages the sides, so a centred mono sound keeps its level on a single output channel.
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

// ---- handles

template <class F> FMOD_RESULT ChannelHandle::Call(F f)
{
    // Held while f runs, so the play cannot end or its slot change hands under it.
    Mutex::AutoLock lock(m_System.m_Lock);
    ChannelSlot* slot = m_System.LiveSlot(*this);
    return slot != nullptr ? f(*slot) : FMOD_ERR_INVALID_HANDLE;
}

// Checks only that the play is live; callers test the value's range first.
template <class T> FMOD_RESULT ChannelHandle::Set(T ChannelSlot::*member, T value)
{
    return Call(
        [&](ChannelSlot& slot)
        {
            slot.*member = value;
            return FMOD_OK;
        });
}

// A null pointer is reported before the handle is looked at. For an ended play the output is left
// untouched.
template <class T> FMOD_RESULT ChannelHandle::Get(T* out, T ChannelSlot::*member)
{
    if (out == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    return Call(
        [&](ChannelSlot& slot)
        {
            *out = slot.*member;
            return FMOD_OK;
        });
}

FMOD_RESULT ChannelHandle::stop()
{
    return Call(
        [](ChannelSlot& slot)
        {
            slot.Release();
            return FMOD_OK;
        });
}

// Writes false before the lookup, so a caller that ignores the error of an ended play still reads
// false. A paused play reads true.
FMOD_RESULT ChannelHandle::isPlaying(bool* isplaying)
{
    if (isplaying == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *isplaying = false;
    return Get(isplaying, &ChannelSlot::m_Active);
}

FMOD_RESULT ChannelHandle::setPaused(bool paused)
{
    return Call(
        [&](ChannelSlot& slot)
        {
            // Heard from its first block at its 3-D level, not only after the next update.
            if (slot.m_Paused && !paused && slot.Is3D())
                m_System.Update3DLevels(slot);
            slot.m_Paused = paused;
            return FMOD_OK;
        });
}

FMOD_RESULT ChannelHandle::getPaused(bool* paused)
{
    return Get(paused, &ChannelSlot::m_Paused);
}

FMOD_RESULT ChannelHandle::setVolume(float volume)
{
    // The negated test refuses NaN, and the upper limit refuses infinity.
    if (!(volume >= 0.0f) || volume > 1e6f)
        return FMOD_ERR_INVALID_PARAM;
    return Set(&ChannelSlot::m_Volume, volume);
}

FMOD_RESULT ChannelHandle::getVolume(float* volume)
{
    return Get(volume, &ChannelSlot::m_Volume);
}

FMOD_RESULT ChannelHandle::setFrequency(float frequency)
{
    // Negative values play a sample backwards and 0 holds it on its current frame. NaN fails this
    // test.
    if (!(std::fabs(frequency) <= 1e7f))
        return FMOD_ERR_INVALID_PARAM;
    return Set(&ChannelSlot::m_Frequency, frequency);
}

FMOD_RESULT ChannelHandle::getFrequency(float* frequency)
{
    return Get(frequency, &ChannelSlot::m_Frequency);
}

FMOD_RESULT ChannelHandle::setPan(float pan)
{
    // Only NaN differs from itself; the clamp below would let it through.
    if (!(pan == pan))
        return FMOD_ERR_INVALID_PARAM;
    return Set(&ChannelSlot::m_Pan, std::clamp(pan, -1.0f, 1.0f));
}

FMOD_RESULT ChannelHandle::getPan(float* pan)
{
    return Get(pan, &ChannelSlot::m_Pan);
}

FMOD_RESULT ChannelHandle::setMute(bool mute)
{
    return Set(&ChannelSlot::m_Mute, mute);
}

FMOD_RESULT ChannelHandle::getMute(bool* mute)
{
    return Get(mute, &ChannelSlot::m_Mute);
}

FMOD_RESULT ChannelHandle::setPriority(int priority)
{
    // 0 is the most important and 256 the first to give way in FreeSlot.
    if (priority < 0 || priority > 256)
        return FMOD_ERR_INVALID_PARAM;
    return Set(&ChannelSlot::m_Priority, priority);
}

FMOD_RESULT ChannelHandle::getPriority(int* priority)
{
    return Get(priority, &ChannelSlot::m_Priority);
}

FMOD_RESULT ChannelHandle::setMode(FMOD_MODE mode)
{
    return Call(
        [&](ChannelSlot& slot)
        {
            // Loop bits and 2-D/3-D bits are replaced as separate sets, and a set with no bit in
            // the argument stays as it is. Passing just FMOD_LOOP_NORMAL makes a 3-D channel loop
            // and leaves it 3-D. Other bits are ignored.
            for (const FMOD_MODE bits :
                 {FMOD_MODE(FMOD_LOOP_OFF | FMOD_LOOP_NORMAL | FMOD_LOOP_BIDI), FMOD_MODE(FMOD_2D | FMOD_3D)})
                if (mode & bits)
                    slot.m_Mode = (slot.m_Mode & ~bits) | (mode & bits);
            return FMOD_OK;
        });
}

FMOD_RESULT ChannelHandle::getMode(FMOD_MODE* mode)
{
    return Get(mode, &ChannelSlot::m_Mode);
}

FMOD_RESULT ChannelHandle::setLoopCount(int loopcount)
{
    if (loopcount < -1)
        return FMOD_ERR_INVALID_PARAM;
    return Set(&ChannelSlot::m_LoopCount, loopcount);
}

FMOD_RESULT ChannelHandle::setPosition(unsigned int position, FMOD_TIMEUNIT unit)
{
    return Call(
        [&](ChannelSlot& slot)
        {
            const MixerSound& sound = *slot.m_Sound;
            std::uint64_t frame = position;
            // Worked in 64 bits, since 100000 ms at 48000 Hz passes 32 bits before the division.
            // 1500 ms at 44100 Hz is frame 66150.
            if (unit == FMOD_TIMEUNIT_MS)
                frame = std::uint64_t(position) * static_cast<std::uint64_t>(sound.m_Rate) / 1000;
            else if (unit == FMOD_TIMEUNIT_PCMBYTES)
                frame = position / sound.FrameBytes();
            else if (unit != FMOD_TIMEUNIT_PCM)
                return FMOD_ERR_INVALID_PARAM;
            // A frame count of 0 means the length is unknown, so any position is accepted.
            if (sound.m_Frames != 0 && frame >= sound.m_Frames)
                return FMOD_ERR_INVALID_POSITION;
            slot.m_Position = static_cast<double>(frame);
            return FMOD_OK;
        });
}

FMOD_RESULT ChannelHandle::getPosition(unsigned int* position, FMOD_TIMEUNIT unit)
{
    if (position == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    return Call(
        [&](ChannelSlot& slot)
        {
            const MixerSound& sound = *slot.m_Sound;
            // Backwards play can leave the position just below 0, which must not be converted to
            // an unsigned value.
            const std::uint64_t frame = static_cast<std::uint64_t>(std::max(slot.m_Position, 0.0));
            if (unit == FMOD_TIMEUNIT_PCM)
                *position = static_cast<unsigned int>(frame);
            else if (unit == FMOD_TIMEUNIT_MS)
                *position =
                    static_cast<unsigned int>(frame * 1000 / static_cast<std::uint64_t>(sound.m_Rate));
            else if (unit == FMOD_TIMEUNIT_PCMBYTES)
                *position = static_cast<unsigned int>(frame * sound.FrameBytes());
            else
                return FMOD_ERR_INVALID_PARAM;
            return FMOD_OK;
        });
}

// Joins the halves of a DSP clock time: hi 1 and lo 0 mean 4294967296. On a play already sounding,
// Render holds it at its present position until that time.
FMOD_RESULT ChannelHandle::setDelay(FMOD_DELAYTYPE type, unsigned int delayhi, unsigned int delaylo)
{
    if (type != FMOD_DELAYTYPE_DSPCLOCK_START)
        return FMOD_ERR_UNSUPPORTED;
    return Call(
        [&](ChannelSlot& slot)
        {
            slot.m_StartClock = (static_cast<std::uint64_t>(delayhi) << 32) | delaylo;
            slot.m_Delayed = true;
            return FMOD_OK;
        });
}

// Still gives the last start time after the play has begun, because Render clears only the delayed
// flag.
FMOD_RESULT ChannelHandle::getDelay(FMOD_DELAYTYPE type, unsigned int* delayhi, unsigned int* delaylo)
{
    if (type != FMOD_DELAYTYPE_DSPCLOCK_START || delayhi == nullptr || delaylo == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    return Call(
        [&](ChannelSlot& slot)
        {
            *delayhi = static_cast<unsigned int>(slot.m_StartClock >> 32);
            *delaylo = static_cast<unsigned int>(slot.m_StartClock);
            return FMOD_OK;
        });
}

// Either pointer may be null to keep that value. The change is heard once the levels are next
// worked out.
FMOD_RESULT ChannelHandle::set3DAttributes(const FMOD_VECTOR* pos, const FMOD_VECTOR* vel)
{
    return Call(
        [&](ChannelSlot& slot)
        {
            if (!slot.Is3D())
                return FMOD_ERR_NEEDS3D;
            if (pos)
                slot.m_Position3D = *pos;
            if (vel)
                slot.m_Velocity3D = *vel;
            return FMOD_OK;
        });
}

// Equal distances are allowed; the built-in curve then gives full level everywhere.
FMOD_RESULT ChannelHandle::set3DMinMaxDistance(float mindistance, float maxdistance)
{
    if (!(mindistance >= 0.0f) || !(maxdistance >= mindistance))
        return FMOD_ERR_INVALID_PARAM;
    return Call(
        [&](ChannelSlot& slot)
        {
            slot.m_MinDistance = mindistance;
            slot.m_MaxDistance = maxdistance;
            return FMOD_OK;
        });
}

FMOD_RESULT ChannelHandle::get3DMinMaxDistance(float* mindistance, float* maxdistance)
{
    return Call(
        [&](ChannelSlot& slot)
        {
            if (mindistance)
                *mindistance = slot.m_MinDistance;
            if (maxdistance)
                *maxdistance = slot.m_MaxDistance;
            return FMOD_OK;
        });
}

// 0 keeps the 2-D pan at full level and 1 is wholly 3-D. Doppler applies at either end.
FMOD_RESULT ChannelHandle::set3DPanLevel(float level)
{
    if (!(level >= 0.0f && level <= 1.0f))
        return FMOD_ERR_INVALID_PARAM;
    return Set(&ChannelSlot::m_PanLevel, level);
}

FMOD_RESULT ChannelHandle::set3DSpread(float angle)
{
    if (!(angle >= 0.0f && angle <= 360.0f))
        return FMOD_ERR_INVALID_PARAM;
    return Set(&ChannelSlot::m_Spread, angle);
}

// 0 turns doppler off, as both velocity terms are multiplied by it.
FMOD_RESULT ChannelHandle::set3DDopplerLevel(float level)
{
    if (!(level >= 0.0f && level <= 5.0f))
        return FMOD_ERR_INVALID_PARAM;
    return Set(&ChannelSlot::m_DopplerLevel, level);
}

FMOD_RESULT ChannelHandle::get3DDopplerLevel(float* level)
{
    return Get(level, &ChannelSlot::m_DopplerLevel);
}

FMOD_RESULT ChannelHandle::set3DConeSettings(float insideangle, float outsideangle, float outsidevolume)
{
    if (!(insideangle >= 0.0f && insideangle <= 360.0f) || !(outsideangle >= insideangle) ||
        !(outsideangle <= 360.0f) || !(outsidevolume >= 0.0f && outsidevolume <= 1.0f))
        return FMOD_ERR_INVALID_PARAM;
    return Call(
        [&](ChannelSlot& slot)
        {
            slot.m_ConeInsideAngle = insideangle;
            slot.m_ConeOutsideAngle = outsideangle;
            slot.m_ConeOutsideVolume = outsidevolume;
            return FMOD_OK;
        });
}

FMOD_RESULT ChannelHandle::get3DConeSettings(float* insideangle, float* outsideangle, float* outsidevolume)
{
    return Call(
        [&](ChannelSlot& slot)
        {
            if (insideangle)
                *insideangle = slot.m_ConeInsideAngle;
            if (outsideangle)
                *outsideangle = slot.m_ConeOutsideAngle;
            if (outsidevolume)
                *outsidevolume = slot.m_ConeOutsideVolume;
            return FMOD_OK;
        });
}

FMOD_RESULT ChannelHandle::set3DConeOrientation(const FMOD_VECTOR* orientation)
{
    if (orientation == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    return Set(&ChannelSlot::m_ConeOrientation, *orientation);
}

FMOD_RESULT ChannelHandle::setChannelGroup(FMOD::ChannelGroup* group)
{
    return Call(
        [&](ChannelSlot& slot)
        {
            // Render follows this pointer in every block, so only a group that FindGroup
            // recognises is stored.
            MixerGroup* found = m_System.FindGroup(group);
            if (found == nullptr)
                return FMOD_ERR_INVALID_PARAM;
            slot.m_Group = found;
            return FMOD_OK;
        });
}

FMOD_RESULT ChannelHandle::getChannelGroup(FMOD::ChannelGroup** group)
{
    if (group == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    return Call(
        [&](ChannelSlot& slot)
        {
            *group = slot.m_Group;
            return FMOD_OK;
        });
}

FMOD_RESULT ChannelHandle::setUserData(void* userdata)
{
    return Set(&ChannelSlot::m_UserData, userdata);
}

// Gives null for an ended play, along with the error.
FMOD_RESULT ChannelHandle::getUserData(void** userdata)
{
    if (userdata == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *userdata = nullptr;
    return Get(userdata, &ChannelSlot::m_UserData);
}

// Does not go through Call, so it also answers for an ended play, which HeldChannel needs to
// compare numbers. Slot 2 with generation 5 gives 2 * 4294967296 + 5 = 8589934597.
FMOD_RESULT ChannelHandle::getPlay(unsigned long long* play)
{
    if (play == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    // A recycled handle is renamed under the lock.
    Mutex::AutoLock lock(m_System.m_Lock);
    *play = (static_cast<unsigned long long>(m_Slot) << 32) | m_Generation;
    return FMOD_OK;
}

FMOD_RESULT ChannelHandle::getCurrentSound(FMOD::Sound** sound)
{
    if (sound == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    return Call(
        [&](ChannelSlot& slot)
        {
            *sound = slot.m_Sound;
            return FMOD_OK;
        });
}
} // namespace AudioMixing
