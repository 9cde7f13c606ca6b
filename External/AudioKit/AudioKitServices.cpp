/*
 * Routes the C-style entry points to whichever services object is installed in the slot, and
 * writes a silent WAV file when a run ends before the mixer began one.
 */
#include "External/AudioKit/AudioKitServices.h"

#include "External/AudioKit/AudioMixer.h"
#include "External/AudioKit/MixerObjects.h"
#include "Runtime/Utilities/LogAssert.h"

FMOD_RESULT AudioKitServices::CreateSystem(FMOD::System** system)
{
    return CreateMixerSystem(system);
}

void WavFileAudioKitServices::WriteIfNeverBegun()
{
    if (m_Begun.load() || m_Failed.load() || m_Path.empty())
        return;
    AudioMixing::WavFileWriter writer;
    if (writer.Open(m_Path, 2, kMixerSampleRate))
        writer.Close(kMixerSampleRate);
    // Set whether or not the file opened, so a second call returns at the top and a failure is
    // reported once.
    m_Begun = true;
    if (writer.GetFailure().empty())
        return;
    ErrorString(writer.GetFailure());
    m_Failed = true;
}

FMOD_RESULT FMOD_System_Create(FMOD::System** system)
{
    if (system == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *system = nullptr;
    return ServiceSlot<AudioKitServices>::Get().CreateSystem(system);
}

FMOD_RESULT FMOD_Debug_SetLevel(unsigned int level)
{
    return ServiceSlot<AudioKitServices>::Get().DebugSetLevel(level);
}
