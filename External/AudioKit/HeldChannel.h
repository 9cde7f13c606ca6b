#pragma once
// What a holder keeps of a play: the kit's channel handle with the play it
// was given for (Channel::getPlay: its slot and generation). The kit gives the
// handle of an ended play to a later play in time; a held value whose handle
// names another play by then is refused: it answers FMOD_ERR_INVALID_HANDLE to
// every call, as the handle of an ended play does, and never reaches the new
// play. It stands where a handle stands (compared, called through, passed on).

#include "External/AudioKit/AudioKit.h"

class HeldChannel
{
public:
    HeldChannel() = default;
    HeldChannel(FMOD::Channel* channel) { Hold(channel); }
    HeldChannel& operator=(FMOD::Channel* channel)
    {
        Hold(channel);
        return *this;
    }
    // The handle while it names the held play, a channel that refuses every
    // call once it names another, null when nothing is held.
    FMOD::Channel* Get() const;
    operator FMOD::Channel*() const { return Get(); }
    FMOD::Channel* operator->() const { return Get(); }

private:
    void Hold(FMOD::Channel* channel);

    FMOD::Channel* m_Channel = nullptr;
    unsigned long long m_Play = 0;
};
