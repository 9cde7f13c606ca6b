#pragma once
// The filter components: each owns one effect unit of the audio kit, which
// the source of its game object puts on its wet group and the listener on the
// manager's effects group. The unit is made the first time it is needed, is
// bypassed while the component is disabled, and is released when the filter
// goes or the kit closes.
//
// Neither class is entered in the class list: the loader drops a stored filter
// and no script makes one; RegisterClass_AudioLowPassFilter enters them for
// code that builds filters itself.

#include "External/AudioKit/AudioKit.h"
#include "Runtime/Animation/AnimationCurve.h"
#include "Runtime/GameCode/Behaviour.h"

constexpr int ClassID_AudioLowPassFilter = 169;
constexpr int ClassID_AudioFilter = 181;

class AudioFilter : public Behaviour
{
    REGISTER_DERIVED_ABSTRACT_CLASS(AudioFilter, Behaviour)
    DECLARE_OBJECT_SERIALIZE(AudioFilter)
public:
    AudioFilter(BaseAllocator* allocator, ObjectCreationMode mode) : Behaviour(allocator, mode) {}
    ~AudioFilter() override;

    // The unit, made first when missing (null without a kit).
    FMOD::DSP* GetOrCreateDSP();
    // Makes the unit when there is none, bypassed while the filter is disabled.
    void CreateDSP();
    // Releases the unit.
    void Cleanup();
    FMOD::DSP* GetDSP() const { return m_DSP; }

    // Behaviour::Awaken, then the parameters reach the unit.
    void Awaken(AwakenMode mode) override;

protected:
    // Enabled: the unit is made, takes the parameters and stops being bypassed.
    void AddToManager() override;
    // Disabled: the unit is bypassed where it is.
    void RemoveFromManager() override;

    FMOD_DSP_TYPE m_DSPType = FMOD_DSP_TYPE_UNKNOWN;
    FMOD::DSP* m_DSP = nullptr;
};

// The component when its class derives from the filter, else null.
AudioFilter* ToAudioFilter(Component* component);

// Calls f on every filter component of the game object, in order (the count
// is read again at each step); nothing without a game object.
template <class F> void ForEachAudioFilter(Quelt::GameObject* gameObject, F f)
{
    if (gameObject == nullptr)
        return;
    for (int i = 0; i < gameObject->GetComponentCount(); ++i)
        if (AudioFilter* filter = ToAudioFilter(gameObject->GetComponentPtrAtIndex(i)))
            f(*filter);
}

// Moves the unit of every filter of the game object into the group (taking it
// from wherever it was). With a log source, a failed kit call is logged as an
// error from that file and the work goes on; without, results are ignored.
void AttachAudioFilters(Quelt::GameObject* gameObject, FMOD::ChannelGroup& group, const char* logSource);

class AudioLowPassFilter : public AudioFilter
{
    REGISTER_DERIVED_CLASS(AudioLowPassFilter, AudioFilter)
    DECLARE_OBJECT_SERIALIZE(AudioLowPassFilter)
public:
    AudioLowPassFilter(BaseAllocator* allocator, ObjectCreationMode mode);

    // Cutoff into [10, 22000] Hz, resonance into [1, 10].
    void CheckConsistency() override;
    // Parameters 0 and 1 of the unit: the cutoff and the resonance.
    void Update() override;

    float GetCutoffFrequency() const { return m_CutoffFrequency; }
    void SetCutoffFrequency(float hz) { m_CutoffFrequency = hz; }
    float GetLowpassResonanceQ() const { return m_LowpassResonanceQ; }
    void SetLowpassResonanceQ(float q) { m_LowpassResonanceQ = q; }
    AnimationCurve& GetCustomLowpassLevelCurve() { return m_LowpassLevelCustomCurve; }

private:
    float m_CutoffFrequency = 5000.0f;
    float m_LowpassResonanceQ = 1.0f;
    AnimationCurve m_LowpassLevelCustomCurve;
};

// Enters the two filter classes (and their bases) in the class registry.
void RegisterClass_AudioLowPassFilter();
