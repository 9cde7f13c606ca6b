/*
 * Gives each filter component one effect unit of the kit and keeps the two in step. The unit is
 * made when the component is enabled, or earlier when AttachAudioFilters gathers the filters of a
 * game object for a channel group. After that, enabling and disabling only toggle its bypass, so
 * it keeps its place in the group. m_DSP is null before creation, after a failed one and after
 * Cleanup, so each use tests it first.
 */
#include "Runtime/Audio/AudioFilter.h"

#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Serialize/SerializeUtility.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>

namespace
{
constexpr float kMinimumCutoff = 10.0f;
constexpr float kMaximumCutoff = 22000.0f;
constexpr float kMinimumResonance = 1.0f;
constexpr float kMaximumResonance = 10.0f;
} // namespace

AudioFilter::~AudioFilter()
{
    Cleanup();
}

template <class TransferFunction> void AudioFilter::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}

FMOD::DSP* AudioFilter::GetOrCreateDSP()
{
    if (m_DSP == nullptr)
        CreateDSP();
    return m_DSP;
}

void AudioFilter::CreateDSP()
{
    // An existing unit is kept, so AddToManager and GetOrCreateDSP may come in either order.
    if (m_DSP != nullptr)
        return;
    AudioManager* manager = GetAudioManagerPtr();
    FMOD::System* system = manager != nullptr ? manager->GetFMODSystem() : nullptr;
    if (system == nullptr)
        return;
    system->createDSPByType(m_DSPType, &m_DSP);
    // A unit made through GetOrCreateDSP for a disabled component must not colour the sound, so
    // its bypass follows the enabled flag from the start.
    if (m_DSP != nullptr)
        m_DSP->setBypass(!GetEnabled());
}

void AudioFilter::Cleanup()
{
    if (m_DSP != nullptr)
        m_DSP->release();
    // Cleared so that a second Cleanup, such as the destructor's after the kit has closed,
    // releases nothing twice, and so that a later CreateDSP makes a new unit.
    m_DSP = nullptr;
}

void AudioFilter::Awaken(AwakenMode mode)
{
    Behaviour::Awaken(mode);
    Update();
}

void AudioFilter::AddToManager()
{
    CreateDSP();
    // The parameters reach the unit before its bypass is lifted, so it does not start with the
    // kit's defaults.
    Update();
    if (m_DSP != nullptr)
        m_DSP->setBypass(false);
}

void AudioFilter::RemoveFromManager()
{
    if (m_DSP != nullptr)
        m_DSP->setBypass(true);
}

AudioFilter* ToAudioFilter(Component* component)
{
    return component != nullptr && component->IsDerivedFrom(ClassID_AudioFilter)
               ? static_cast<AudioFilter*>(component)
               : nullptr;
}

void AttachAudioFilters(Quelt::GameObject* gameObject, FMOD::ChannelGroup& group, const char* logSource)
{
    auto check = [logSource](FMOD_RESULT result, int line)
    {
        if (result != FMOD_OK && logSource != nullptr)
            LogMessageString(FMOD_ErrorString(result), 0, logSource, line, kLogModeError);
    };
    ForEachAudioFilter(gameObject,
                       [&](AudioFilter& filter)
                       {
                           FMOD::DSP* dsp = filter.GetOrCreateDSP();
                           if (dsp == nullptr)
                               return;
                           // Taking the unit out first lets this run again for units already in a
                           // group, as happens whenever a listener's game object gains a
                           // component.
                           check(dsp->remove(), __LINE__);
                           check(group.addDSP(dsp), __LINE__);
                       });
}

AudioLowPassFilter::AudioLowPassFilter(BaseAllocator* allocator, ObjectCreationMode mode)
    : AudioFilter(allocator, mode)
{
    // Set at construction because CreateDSP passes the type to the kit.
    m_DSPType = FMOD_DSP_TYPE_LOWPASS;
}

template <class TransferFunction> void AudioLowPassFilter::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_CutoffFrequency, "m_CutoffFrequency");
    transfer.Transfer(m_LowpassResonanceQ, "m_LowpassResonanceQ");
    transfer.Transfer(m_LowpassLevelCustomCurve, "lowpassLevelCustomCurve");
}

void AudioLowPassFilter::CheckConsistency()
{
    // A value that is not a number takes the low end.
    m_CutoffFrequency = m_CutoffFrequency == m_CutoffFrequency
                            ? std::clamp(m_CutoffFrequency, kMinimumCutoff, kMaximumCutoff)
                            : kMinimumCutoff;
    // std::clamp hands a NaN back unchanged, because both of its comparisons are false, hence the
    // comparison of the value with itself. A resonance of 0.5 becomes 1 and one of 12 becomes 10.
    m_LowpassResonanceQ = m_LowpassResonanceQ == m_LowpassResonanceQ
                              ? std::clamp(m_LowpassResonanceQ, kMinimumResonance, kMaximumResonance)
                              : kMinimumResonance;
}

void AudioLowPassFilter::Update()
{
    // Nothing is lost without a unit: the values stay in the fields, and AddToManager calls Update
    // again once it has made one.
    if (m_DSP == nullptr)
        return;
    m_DSP->setParameter(FMOD_DSP_LOWPASS_CUTOFF, m_CutoffFrequency);
    m_DSP->setParameter(FMOD_DSP_LOWPASS_RESONANCE, m_LowpassResonanceQ);
}

IMPLEMENT_CLASS(AudioFilter)
IMPLEMENT_OBJECT_SERIALIZE(AudioFilter)
IMPLEMENT_CLASS(AudioLowPassFilter)
IMPLEMENT_OBJECT_SERIALIZE(AudioLowPassFilter)
