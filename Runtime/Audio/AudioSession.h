#pragma once
// The device's audio session as the audio manager's set-up asks it: start the
// session, and whether other audio plays. Each answers a status, 0 for
// success. The base class is the desktop's: the session starts and nothing
// else plays. Tests install a fake through the slot.

#include "Runtime/Utilities/ServiceSlot.h"

#include <cstdint>

class AudioSessionServices
{
public:
    virtual ~AudioSessionServices() = default;
    virtual int Initialize() { return 0; }
    // *otherAudioIsPlaying is 0 or 1; left alone on failure.
    virtual int GetOtherAudioIsPlaying(std::uint32_t* otherAudioIsPlaying)
    {
        *otherAudioIsPlaying = 0;
        return 0;
    }
};
