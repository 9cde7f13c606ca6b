/*
 * Holds one audio services pointer, not owned, that falls back to an inert instance and is never
 * null.
 */
#include "Runtime/Audio/AudioServices.h"

namespace
{
AudioServices gInertServices;
AudioServices* gServices = &gInertServices;
} // namespace

AudioServices& GetAudioServices()
{
    return *gServices;
}

void SetAudioServices(AudioServices* services)
{
    gServices = services != nullptr ? services : &gInertServices;
}
