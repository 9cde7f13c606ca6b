/*
 * Keeps a channel handle together with the number of the play it stood for, and compares that
 * number again at each use. Hold asks the handle for the number and Get asks once more, giving out
 * the handle only if the two agree and otherwise a shared channel whose methods all fail. Callers
 * can therefore call through a stale value without checking it first, while a null stays null and
 * must be checked.
 */
#include "External/AudioKit/HeldChannel.h"

namespace
{
// What a stale held value answers with: every call is refused.
class RefusingChannel final : public FMOD::Channel
{
public:
    // None of these methods touches its output arguments, so a caller that ignores the result
    // reads whatever its variable held before.
    FMOD_RESULT stop() override { return FMOD_ERR_INVALID_HANDLE; }
    FMOD_RESULT isPlaying(bool*) override { return FMOD_ERR_INVALID_HANDLE; }
    FMOD_RESULT setPaused(bool) override { return FMOD_ERR_INVALID_HANDLE; }
    FMOD_RESULT getPaused(bool*) override { return FMOD_ERR_INVALID_HANDLE; }
    FMOD_RESULT setVolume(float) override { return FMOD_ERR_INVALID_HANDLE; }
    FMOD_RESULT getVolume(float*) override { return FMOD_ERR_INVALID_HANDLE; }
    FMOD_RESULT setFrequency(float) override { return FMOD_ERR_INVALID_HANDLE; }
    FMOD_RESULT getFrequency(float*) override { return FMOD_ERR_INVALID_HANDLE; }
    FMOD_RESULT setPan(float) override { return FMOD_ERR_INVALID_HANDLE; }
    FMOD_RESULT getPan(float*) override { return FMOD_ERR_INVALID_HANDLE; }
    FMOD_RESULT setMute(bool) override { return FMOD_ERR_INVALID_HANDLE; }
    FMOD_RESULT getMute(bool*) override { return FMOD_ERR_INVALID_HANDLE; }
    FMOD_RESULT setPriority(int) override { return FMOD_ERR_INVALID_HANDLE; }
    FMOD_RESULT getPriority(int*) override { return FMOD_ERR_INVALID_HANDLE; }
    FMOD_RESULT setMode(FMOD_MODE) override { return FMOD_ERR_INVALID_HANDLE; }
    FMOD_RESULT getMode(FMOD_MODE*) override { return FMOD_ERR_INVALID_HANDLE; }
    FMOD_RESULT setLoopCount(int) override { return FMOD_ERR_INVALID_HANDLE; }
    FMOD_RESULT setPosition(unsigned int, FMOD_TIMEUNIT) override { return FMOD_ERR_INVALID_HANDLE; }
    FMOD_RESULT getPosition(unsigned int*, FMOD_TIMEUNIT) override { return FMOD_ERR_INVALID_HANDLE; }
    FMOD_RESULT setDelay(FMOD_DELAYTYPE, unsigned int, unsigned int) override
    {
        return FMOD_ERR_INVALID_HANDLE;
    }
    FMOD_RESULT getDelay(FMOD_DELAYTYPE, unsigned int*, unsigned int*) override
    {
        return FMOD_ERR_INVALID_HANDLE;
    }
    FMOD_RESULT set3DAttributes(const FMOD_VECTOR*, const FMOD_VECTOR*) override
    {
        return FMOD_ERR_INVALID_HANDLE;
    }
    FMOD_RESULT set3DMinMaxDistance(float, float) override { return FMOD_ERR_INVALID_HANDLE; }
    FMOD_RESULT get3DMinMaxDistance(float*, float*) override { return FMOD_ERR_INVALID_HANDLE; }
    FMOD_RESULT set3DPanLevel(float) override { return FMOD_ERR_INVALID_HANDLE; }
    FMOD_RESULT set3DSpread(float) override { return FMOD_ERR_INVALID_HANDLE; }
    FMOD_RESULT set3DDopplerLevel(float) override { return FMOD_ERR_INVALID_HANDLE; }
    FMOD_RESULT get3DDopplerLevel(float*) override { return FMOD_ERR_INVALID_HANDLE; }
    FMOD_RESULT set3DConeSettings(float, float, float) override { return FMOD_ERR_INVALID_HANDLE; }
    FMOD_RESULT get3DConeSettings(float*, float*, float*) override { return FMOD_ERR_INVALID_HANDLE; }
    FMOD_RESULT set3DConeOrientation(const FMOD_VECTOR*) override { return FMOD_ERR_INVALID_HANDLE; }
    FMOD_RESULT setChannelGroup(FMOD::ChannelGroup*) override { return FMOD_ERR_INVALID_HANDLE; }
    FMOD_RESULT getChannelGroup(FMOD::ChannelGroup**) override { return FMOD_ERR_INVALID_HANDLE; }
    FMOD_RESULT setUserData(void*) override { return FMOD_ERR_INVALID_HANDLE; }
    FMOD_RESULT getUserData(void**) override { return FMOD_ERR_INVALID_HANDLE; }
    FMOD_RESULT getCurrentSound(FMOD::Sound**) override { return FMOD_ERR_INVALID_HANDLE; }
    // Refusing here as well means that a HeldChannel made from this object goes on refusing.
    FMOD_RESULT getPlay(unsigned long long*) override { return FMOD_ERR_INVALID_HANDLE; }
};

// It has no state, so one object serves all holders. Two stale values therefore compare equal, and
// neither is null.
RefusingChannel gRefusingChannel;
} // namespace

void HeldChannel::Hold(FMOD::Channel* channel)
{
    m_Channel = channel;
    m_Play = 0;
    // A handle that cannot name its play is replaced at once, so Get never has to trust a play
    // number of 0.
    if (channel != nullptr && channel->getPlay(&m_Play) != FMOD_OK)
        m_Channel = &gRefusingChannel;
}

// The number joins slot and generation. A handle held for slot 3, generation 7 and since renamed
// to slot 5, generation 2 no longer matches. A play that has ended but whose handle is not yet
// renamed still matches; that handle then refuses most calls by itself.
FMOD::Channel* HeldChannel::Get() const
{
    if (m_Channel == nullptr)
        return nullptr;
    unsigned long long play = 0;
    return m_Channel->getPlay(&play) == FMOD_OK && play == m_Play ? m_Channel : &gRefusingChannel;
}
