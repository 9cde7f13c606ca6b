/*
 * Makes and releases the FMOD sounds of a clip and hands out channels to play them. MakeSound
 * picks one of three sources: a download still arriving, a queue of samples filled at run time, or
 * the clip's own stored data. Creation can be put off, so methods that depend on the sound call
 * MakeDeferredSound first. Streamed software clips keep pairs of sound and channel, and
 * CreateChannel reuses or extends them. The free functions at the end are FMOD callbacks that feed
 * the kit from the download or from the mutex-guarded queue.
 */
#include "Runtime/Audio/AudioClip.h"

#include "Runtime/Audio/AudioDownload.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/SerializeUtility.h"
#include "Runtime/Utilities/LogAssert.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
constexpr const char* kAudioClipSource = "Runtime/Audio/AudioClip";
// The layout of a queue clip's data.
constexpr int kQueueFrequency = 22050;
constexpr int kQueueChannels = 1;
// The Ogg page header before a one-entry segment table, and the Vorbis
// identification header's channel byte.
constexpr std::size_t kOggVorbisHeaderSize = 40;
constexpr std::size_t kVorbisChannelsByte = 39;

// Folds both checks into one, so callers need to test only the returned pointer before using the
// FMOD system.
AudioManager* ManagerWithKit()
{
    AudioManager* manager = GetAudioManagerPtr();
    return manager != nullptr && manager->GetFMODSystem() != nullptr ? manager : nullptr;
}

// A download being read by the kit: where it reads and the size it was told.
struct DownloadReadRecord
{
    // Held without taking a reference, so the download must outlive the sound that reads it.
    AudioDownloadStream* download;
    unsigned int position;
    unsigned int fileSize;
};

FMOD_MODE ChannelModeOf(bool is3D)
{
    return is3D ? FMOD_3D : FMOD_2D;
}
} // namespace

AudioClip::AudioClip(BaseAllocator* allocator, ObjectCreationMode mode) : NamedObject(allocator, mode) {}

AudioClip::~AudioClip()
{
    // A sound never made needs no making to be released.
    m_SoundDeferred = false;
    // The sounds go before the download stream is released, since they may still be reading from
    // it.
    Cleanup();
    if (m_DownloadStream != nullptr)
        m_DownloadStream->Release();
    m_DownloadStream = nullptr;
}

template <class TransferFunction> void AudioClip::Transfer(TransferFunction& transfer)
{
    // A pending sound is made from the fields as they stand, before the transfer can replace them.
    MakeDeferredSound();
    Super::Transfer(transfer);
    transfer.SetVersion(3);
    transfer.TransferWithTypeString(m_Format, "m_Format", "SInt32", kTransferBuiltinLayerMark);
    transfer.TransferWithTypeString(m_Type, "m_Type", "SInt32", kTransferBuiltinLayerMark);
    transfer.Transfer(m_3D, "m_3D", kTransferBuiltinLayerMark);
    transfer.Transfer(m_UseHardware, "m_UseHardware", kTransferBuiltinLayerMark);
    transfer.Align();
    // The count is checked against the bytes left in the file before the
    // array is sized.
    transfer.Transfer(m_AudioData, "m_AudioData");
    transfer.Transfer(m_Stream, "m_Stream", kTransferBuiltinLayerMark);
}

IMPLEMENT_CLASS(AudioClip)
IMPLEMENT_OBJECT_SERIALIZE(AudioClip)

void AudioClip::Awaken(AwakenMode mode)
{
    if (mode & kAwakenLoadedThreaded)
        return;
    Load();
}

void AudioClip::MakeDeferredSound() const
{
    if (!m_SoundDeferred)
        return;
    AudioClip& clip = const_cast<AudioClip&>(*this);
    // Cleared before the attempt, so a failure is not repeated by each later call. The cast lets
    // const methods trigger the creation.
    clip.m_SoundDeferred = false;
    clip.MakeSound();
}

bool AudioClip::Load()
{
    MakeDeferredSound();
    return MakeSound();
}

// Old sounds are released first, so a failed attempt leaves the clip without any. A clip of its
// own data that has no bytes, frequency or channels makes no sound and returns false.
bool AudioClip::MakeSound()
{
    ReleaseSounds();
    AudioManager* manager = ManagerWithKit();
    if (manager == nullptr)
        return false;
    FMOD::Sound* sound = nullptr;
    if (m_IsExternal && m_DownloadStream != nullptr)
        sound = manager->CreateFMODSoundFromPath(m_DownloadStream, m_3D, m_Type, m_Format, m_Frequency,
                                                 m_Channels);
    else if (m_IsExternal && m_ExternalStream != nullptr)
    {
        // Queued data is plain bytes with no header to read a layout from, so the rate and channel
        // count are fixed here.
        m_Frequency = kQueueFrequency;
        m_Channels = kQueueChannels;
        sound = manager->CreateFMODSoundFromStream(this, m_3D);
    }
    else if (!m_IsExternal && (!m_AudioData.empty() || m_Frequency != 0 || m_Channels != 0))
        sound = manager->CreateFMODSound(m_AudioData.data(), m_AudioData.size(), m_3D, m_UseHardware, m_Type,
                                         m_Format, m_Frequency, m_Channels, m_Stream);
    m_Sound = sound;
    if (m_Sound == nullptr)
        return false;
    m_OpenState = kAudioClipOpen;
    // The first pair starts without a channel; CreateChannel fills it in on the first play.
    if (m_Stream && !m_UseHardware)
        m_StreamInstances.emplace_back(m_Sound, nullptr);
    // Reads back what the kit really opened, which replaces the values the clip was set up with.
    m_Sound->getFormat(nullptr, nullptr, &m_Channels, &m_BitsPerSample);
    float frequency = 0.0f;
    m_Sound->getDefaults(&frequency, nullptr, nullptr, nullptr);
    // Truncated towards zero; a value out of the int range reads as 0.
    m_Frequency = std::fabs(frequency) < 2147483520.0f ? static_cast<int>(frequency) : 0;
    // For hardware streams this sound served only to learn the format. CreateChannel makes a fresh
    // one for each play, so success is returned here with m_Sound null.
    if (m_UseHardware && m_Stream)
    {
        m_Sound->release();
        m_Sound = nullptr;
    }
    return true;
}

void AudioClip::Cleanup()
{
    MakeDeferredSound();
    ReleaseSounds();
}

// Does not make a deferred sound, unlike Cleanup and ReleaseSound, because MakeSound itself starts
// by calling it.
void AudioClip::ReleaseSounds()
{
    // When pairs exist, m_Sound is null or one of their sounds, so releasing it as well as the
    // list would free it twice.
    if (m_StreamInstances.empty())
    {
        if (m_Sound != nullptr)
            m_Sound->release();
    }
    else
    {
        for (auto& [sound, channel] : m_StreamInstances)
        {
            // The channel is stopped before the sound it plays is released.
            if (channel != nullptr)
                channel->stop();
            if (sound != nullptr)
                sound->release();
        }
        m_StreamInstances.clear();
    }
    m_Sound = nullptr;
}

bool AudioClip::ReadyToPlay()
{
    MakeDeferredSound();
    // Clips with neither a download nor a queue count as ready at once, whether or not they have a
    // sound.
    if ((m_DownloadStream == nullptr && m_ExternalStream == nullptr) || m_OpenState == kAudioClipOpen)
        return true;
    // Until a sound can be made, each call tries again from the start, so this can be polled while
    // data arrives.
    Load();
    if (m_Sound == nullptr)
    {
        m_OpenState = kAudioClipNotOpen;
        return false;
    }
    m_OpenState = kAudioClipOpen;
    return true;
}

// The caller takes over the returned sound and must keep it in m_Sound or a pair, or release it.
FMOD::Sound* AudioClip::CreateStreamSound()
{
    AudioManager* manager = ManagerWithKit();
    if (manager == nullptr)
        return nullptr;
    return manager->CreateFMODSound(m_AudioData.data(), m_AudioData.size(), m_3D, m_UseHardware, m_Type,
                                    m_Format, m_Frequency, m_Channels, true);
}

FMOD::Channel* AudioClip::CreateChannel()
{
    MakeDeferredSound();
    AudioManager* manager = ManagerWithKit();
    if (manager == nullptr)
        return nullptr;
    FMOD::Channel* channel = nullptr;
    if (!m_Stream)
    {
        channel = manager->GetFreeFMODChannel(m_Sound, true);
    }
    else if (m_UseHardware)
    {
        // Only one sound is held in this mode, so a new play releases the sound of the play
        // before.
        ReleaseSound();
        m_Sound = CreateStreamSound();
        if (m_Sound == nullptr)
        {
            LogMessageString("m_Sound", 0, kAudioClipSource, __LINE__, kLogModeAssert);
            return nullptr;
        }
        channel = manager->GetFreeFMODChannel(m_Sound, true);
    }
    else
    {
        FMOD::System* system = manager->GetFMODSystem();
        // An FMOD stream can play on only one channel at a time, so each simultaneous play needs
        // its own pair. The loop takes the first pair that was never played, has a stale channel
        // or has finished.
        for (auto& [sound, instanceChannel] : m_StreamInstances)
        {
            // Follows the pair being looked at, so m_Sound ends up as the sound of the chosen one.
            m_Sound = sound;
            bool paused = false, playing = false;
            if (instanceChannel == nullptr)
            {
                system->playSound(FMOD_CHANNEL_FREE, sound, true, &channel);
                instanceChannel = channel;
                break;
            }
            if (instanceChannel->getPaused(&paused) != FMOD_OK)
            {
                // The handle is stale: the kit makes the pair's channel anew
                // (a handle given to another play since is not taken from it).
                channel = instanceChannel;
                system->playSound(FMOD_CHANNEL_REUSE, sound, true, &channel);
                instanceChannel = channel;
                break;
            }
            instanceChannel->isPlaying(&playing);
            // A paused channel is still in use and may be resumed. With one pair playing and
            // another paused, neither is taken and a third is made below.
            if (!playing && !paused)
            {
                channel = instanceChannel;
                break;
            }
        }
        if (channel == nullptr)
        {
            m_Sound = CreateStreamSound();
            channel = m_Sound != nullptr ? manager->GetFreeFMODChannel(m_Sound, true) : nullptr;
            if (channel != nullptr)
                m_StreamInstances.emplace_back(m_Sound, channel);
            else if (m_Sound != nullptr)
            {
                // Not kept in a pair: released here, not leaked.
                m_Sound->release();
                m_Sound = nullptr;
            }
        }
    }
    // The mode is set on each channel, so it follows the clip's present 3D setting even if the
    // sound was made under another.
    if (channel != nullptr)
        channel->setMode(ChannelModeOf(m_3D));
    return channel;
}

void AudioClip::Reload()
{
    MakeDeferredSound();
    // Data still in memory is used as it is; only an empty clip is read from disk again.
    if (m_AudioData.empty())
        GetPersistentManager().ReloadFromDisk(this);
    Load();
}

void AudioClip::ReleaseSound()
{
    MakeDeferredSound();
    if (m_Sound != nullptr)
        m_Sound->release();
    // Cleared so that a later ReleaseSounds does not release the same sound again.
    m_Sound = nullptr;
}

bool AudioClip::ReadQueuedData(void* destination, std::size_t byteCount)
{
    // FMOD may ask for samples on a thread of its own while another thread is adding them.
    Mutex::AutoLock lock(m_QueueMutex);
    // All or nothing: asking for 4096 bytes with 1000 queued returns false and leaves those 1000
    // in place.
    if (m_QueuedData.size() < byteCount)
        return false;
    // An empty vector may return a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (byteCount != 0)
        std::memcpy(destination, m_QueuedData.data(), byteCount);
    m_QueuedData.erase(m_QueuedData.begin(), m_QueuedData.begin() + static_cast<std::ptrdiff_t>(byteCount));
    return true;
}

void AudioClip::QueueData(const void* data, std::size_t byteCount)
{
    Mutex::AutoLock lock(m_QueueMutex);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    m_QueuedData.insert(m_QueuedData.end(), bytes, bytes + byteCount);
}

void AudioClip::SetDownloadStream(AudioDownloadStream* stream, int type)
{
    MakeDeferredSound();
    if (m_DownloadStream != nullptr)
        m_DownloadStream->Release();
    // Takes over the caller's reference: none is added here, and it is released on replacement or
    // in the destructor. The sound is not made until the next load.
    m_DownloadStream = stream;
    m_IsExternal = true;
    m_Type = type;
}

bool ParseOggVorbisHeader(const std::uint8_t* data, std::size_t size, int& channels)
{
    channels = 0;
    // The 27-byte page header and a one-byte segment table put the Vorbis packet at byte 28: its
    // type, six letters of name, four bytes of version, then the channel count at byte 39. Hence
    // at least 40 bytes are needed.
    if (data == nullptr || size < kOggVorbisHeaderSize)
        return false;
    if (std::memcmp(data, "OggS", 4) != 0 || data[4] != 0)
        return false;
    const std::uint8_t headerType = data[5];
    // The page must be the first of its stream (0x02) and must be neither a continued packet
    // (0x01) nor the last page (0x04).
    if ((headerType & 0x02) == 0 || (headerType & 0x05) != 0)
        return false;
    if (data[28] != 1 || std::memcmp(data + 29, "vorbis", 6) != 0)
        return false;
    channels = data[kVorbisChannelsByte];
    return true;
}

FMOD_RESULT WWWAudioOpenCallback(const char* name, int, unsigned int* filesize, void** handle,
                                 void** userdata)
{
    // The kit hands back what createSound got as the name: the download.
    auto* download = reinterpret_cast<AudioDownloadStream*>(const_cast<char*>(name));
    if (download == nullptr || filesize == nullptr || handle == nullptr || userdata == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    // Held until the header is parsed and the size worked out, so both see the same state of the
    // download. Each way out below has to unlock it.
    download->LockPartialData();
    const std::size_t received = download->GetPartialSize();
    int channels = 0;
    if (!ParseOggVorbisHeader(download->GetPartialData(), received, channels))
    {
        download->UnlockPartialData();
        // Too few bytes and a header that is not Ogg Vorbis give the same answer, so the open
        // fails for now and can be tried again.
        return FMOD_ERR_NOTREADY;
    }
    const double progress = download->GetProgress();
    // Estimates the full size from the part received: 50000 bytes at progress 0.25 give 200000.
    // Progress zero makes this infinite, which the test below catches.
    const double expected = static_cast<double>(received) / progress;
    constexpr double kLargest = std::numeric_limits<unsigned int>::max();
    // No progress yet (or none that makes sense) reports the largest size.
    const unsigned int size = progress > 0.0 && expected < kLargest
                                  ? static_cast<unsigned int>(expected)
                                  : std::numeric_limits<unsigned int>::max();
    *filesize = size;
    *handle = download;
    *userdata = new DownloadReadRecord{download, 0, size};
    download->UnlockPartialData();
    return FMOD_OK;
}

FMOD_RESULT WWWAudioReadCallback(void* handle, void* buffer, unsigned int sizebytes, unsigned int* bytesread,
                                 void* userdata)
{
    auto* record = static_cast<DownloadReadRecord*>(userdata);
    if (handle == nullptr || record == nullptr || bytesread == nullptr ||
        (buffer == nullptr && sizebytes != 0))
        return FMOD_ERR_INVALID_PARAM;
    AudioDownloadStream* download = record->download;
    download->LockPartialData();
    const std::size_t received = download->GetPartialSize();
    // A seek may have gone past what has arrived. This check also keeps the unsigned subtraction
    // below from wrapping round.
    if (received < record->position)
    {
        download->UnlockPartialData();
        return FMOD_ERR_NOTREADY;
    }
    const std::size_t available = received - record->position;
    // With 1000 bytes received, position 900 and 256 asked for, 100 bytes are copied, the position
    // becomes 1000 and the short read is reported as end of file.
    const unsigned int count = available < sizebytes ? static_cast<unsigned int>(available) : sizebytes;
    if (count != 0)
        std::memcpy(buffer, download->GetPartialData() + record->position, count);
    *bytesread = count;
    record->position += count;
    download->UnlockPartialData();
    return count < sizebytes ? FMOD_ERR_FILE_EOF : FMOD_OK;
}

FMOD_RESULT WWWAudioSeekCallback(void* handle, unsigned int pos, void* userdata)
{
    auto* record = static_cast<DownloadReadRecord*>(userdata);
    if (handle == nullptr || record == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    // The limit is the size reported at opening, not the bytes received, so a position still to be
    // downloaded is accepted and the read callback answers for it.
    if (pos > record->fileSize)
        return FMOD_ERR_FILE_COULDNOTSEEK;
    record->position = pos;
    return FMOD_OK;
}

FMOD_RESULT WWWAudioCloseCallback(void* handle, void* userdata)
{
    if (handle == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    // Frees the record made by the open callback; the download itself is left to its owner.
    delete static_cast<DownloadReadRecord*>(userdata);
    return FMOD_OK;
}

FMOD_RESULT AudioClipPCMReadCallback(FMOD_SOUND* sound, void* data, unsigned int datalen)
{
    void* userdata = nullptr;
    if (sound == nullptr || sound->getUserData(&userdata) != FMOD_OK || userdata == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    // The sound's user data must be the clip itself, as the cast cannot check it. A queue that is
    // too short reports not ready and loses no samples.
    return static_cast<AudioClip*>(userdata)->ReadQueuedData(data, datalen) ? FMOD_OK : FMOD_ERR_NOTREADY;
}
