#include "External/AudioKit/AudioKitServices.h"

#include "External/AudioKit/AudioMixer.h"

FMOD_RESULT AudioKitServices::CreateSystem(FMOD::System** system)
{
    return CreateMixerSystem(system);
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
