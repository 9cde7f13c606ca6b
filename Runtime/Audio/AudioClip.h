#pragma once
// The sound asset: the encoded bytes of one sound file (or raw PCM), turned
// into a sound of the audio kit that hands paused channels to the sources
// that play it. Three kinds, chosen by the fields:
//   - a data clip (every clip loaded from a file): the bytes decode into a
//     sample in memory, or play as a stream when m_Stream is set; a stream
//     decoded in software keeps one (sound, channel) pair per copy playing at
//     once, a stream decoded in hardware gets a fresh sound for every play;
//   - a download clip: an Ogg Vorbis file read from a download as it arrives,
//     through the WWWAudio*Callback file functions;
//   - a queue clip: 16-bit PCM the kit pulls from the clip's byte queue
//     (AudioClipPCMReadCallback). Nothing makes download or queue clips yet.
// Kit errors while making sounds are kept as the audio manager's last error;
// the clip then has no sound and yields no channel.
//
// A clip read on the loading thread makes its sound (decodes its bytes) on
// first use instead, so that a level's read and start do not wait for the
// decoding of sounds that have not played yet: everything that uses or
// changes the sound, or the fields it is made from, makes it first. A clip
// destroyed before that never decodes.

#include "External/AudioKit/AudioKit.h"
#include "External/AudioKit/HeldChannel.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/Threads/Mutex.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

class AudioDownloadStream;

// The open state of a clip's sound.
enum AudioClipOpenState : int
{
    kAudioClipOpen = 0,
    kAudioClipNotOpen = 3,
};

class AudioClip : public NamedObject
{
    REGISTER_DERIVED_CLASS(AudioClip, NamedObject)
    DECLARE_OBJECT_SERIALIZE(AudioClip)
public:
    AudioClip(BaseAllocator* allocator, ObjectCreationMode mode);
    ~AudioClip() override;

    // Nothing after a load on the loading thread (the sound is made on first
    // use); else Load.
    void Awaken(AwakenMode mode) override;
    // Leaves the making of the sound to its first use.
    void PrepareOnLoadingThread() override { m_SoundDeferred = true; }

    // (Re)creates the sound; false when none could be made.
    bool Load();
    // True for data clips; a download or queue clip not open yet tries to
    // make its sound now.
    bool ReadyToPlay();
    // A new paused channel playing the clip (3-D or 2-D), or null.
    FMOD::Channel* CreateChannel();
    // Stops and releases every sound and channel the clip holds.
    void Cleanup();
    // Load, after reading the clip again from its file when its bytes are gone.
    void Reload();
    // Releases the sound (a hardware-decoded stream between plays).
    void ReleaseSound();
    // Queue clips: copies and removes exactly byteCount bytes from the front
    // of the queue; false, and nothing removed, when fewer are queued.
    bool ReadQueuedData(void* destination, std::size_t byteCount);
    // Appends PCM bytes to the queue (a queue clip's feeder).
    void QueueData(const void* data, std::size_t byteCount);

    int GetFrequency() const
    {
        MakeDeferredSound();
        return m_Frequency;
    }
    int GetChannelCount() const
    {
        MakeDeferredSound();
        return m_Channels;
    }
    int GetBitsPerSample() const
    {
        MakeDeferredSound();
        return m_BitsPerSample;
    }
    void* GetExternalStream() const { return m_ExternalStream; }
    FMOD::Sound* GetSound() const
    {
        MakeDeferredSound();
        return m_Sound;
    }
    int GetOpenState() const
    {
        MakeDeferredSound();
        return m_OpenState;
    }
    const std::vector<std::pair<FMOD::Sound*, HeldChannel>>& GetStreamInstances() const
    {
        MakeDeferredSound();
        return m_StreamInstances;
    }

    bool Is3D() const { return m_3D; }
    bool GetUseHardware() const { return m_UseHardware; }
    bool IsStream() const { return m_Stream; }
    int GetFormat() const { return m_Format; }
    int GetType() const { return m_Type; }
    const std::vector<std::uint8_t>& GetAudioData() const { return m_AudioData; }

    // Set-up for clips made in code.
    void SetAudioData(int type, int format, std::vector<std::uint8_t> data)
    {
        MakeDeferredSound();
        m_Type = type;
        m_Format = format;
        m_AudioData = std::move(data);
    }
    void Set3D(bool is3D)
    {
        MakeDeferredSound();
        m_3D = is3D;
    }
    void SetUseHardware(bool hardware)
    {
        MakeDeferredSound();
        m_UseHardware = hardware;
    }
    void SetStream(bool stream)
    {
        MakeDeferredSound();
        m_Stream = stream;
    }
    // A download clip reads from the stream, which it keeps one reference to.
    void SetDownloadStream(AudioDownloadStream* stream, int type);
    // A queue clip: non-zero makes the clip pull 16-bit mono PCM at 22050 Hz
    // from its queue.
    void SetExternalStream(void* stream)
    {
        MakeDeferredSound();
        m_IsExternal = true;
        m_ExternalStream = stream;
    }

private:
    // Makes the sound left to the first use, if any (const: the sound is
    // made as it would have been at load).
    void MakeDeferredSound() const;
    // Load and Cleanup without making a deferred sound first.
    bool MakeSound();
    void ReleaseSounds();
    // A new stream sound from the clip's bytes (stream clips' extra copies).
    FMOD::Sound* CreateStreamSound();

    std::int32_t m_Format = 0;
    std::int32_t m_Type = 0;
    bool m_3D = true;
    bool m_UseHardware = false;
    std::vector<std::uint8_t> m_AudioData;
    bool m_Stream = false;

    int m_Frequency = 0;
    int m_Channels = 0;
    int m_BitsPerSample = 0;
    FMOD::Sound* m_Sound = nullptr;
    int m_OpenState = kAudioClipNotOpen;
    std::vector<std::pair<FMOD::Sound*, HeldChannel>> m_StreamInstances;
    bool m_IsExternal = false;
    AudioDownloadStream* m_DownloadStream = nullptr;
    void* m_ExternalStream = nullptr;
    std::vector<std::uint8_t> m_QueuedData;
    Mutex m_QueueMutex;
    // The sound is to be made on first use. Set on the loading thread before
    // the clip is handed to the main thread.
    bool m_SoundDeferred = false;
};

// The Ogg Vorbis first-page test: at least 40 bytes, "OggS", version 0, a
// first page (begin-of-stream set, continuation and end-of-stream clear)
// whose one packet at byte 28 is a Vorbis identification header. Sets
// channels to byte 39 on success, to 0 otherwise; reads nothing past size.
bool ParseOggVorbisHeader(const std::uint8_t* data, std::size_t size, int& channels);

// The kit's file functions of download clips: the name handed to the kit is
// the AudioDownloadStream. Open answers FMOD_ERR_NOTREADY until an Ogg Vorbis
// first page has arrived and reports the whole download's expected size.
FMOD_RESULT WWWAudioOpenCallback(const char* name, int unicode, unsigned int* filesize, void** handle,
                                 void** userdata);
FMOD_RESULT WWWAudioCloseCallback(void* handle, void* userdata);
FMOD_RESULT WWWAudioReadCallback(void* handle, void* buffer, unsigned int sizebytes, unsigned int* bytesread,
                                 void* userdata);
FMOD_RESULT WWWAudioSeekCallback(void* handle, unsigned int pos, void* userdata);
// The PCM source of queue clips: the clip is the sound's user data.
FMOD_RESULT AudioClipPCMReadCallback(FMOD_SOUND* sound, void* data, unsigned int datalen);
