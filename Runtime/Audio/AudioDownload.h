#pragma once
// What a clip streamed from a download reads of it: the bytes received so far
// (under the download's lock, since they arrive on another thread), the
// fraction of the whole that has arrived, and one reference the clip
// releases when it goes. The platform's download (WWW) implements it.

#include <cstddef>
#include <cstdint>

class AudioDownloadStream
{
public:
    virtual ~AudioDownloadStream() = default;
    virtual void LockPartialData() = 0;
    virtual void UnlockPartialData() = 0;
    virtual const std::uint8_t* GetPartialData() = 0;
    virtual std::size_t GetPartialSize() = 0;
    // 0 .. 1.
    virtual float GetProgress() = 0;
    virtual void Release() = 0;
};
