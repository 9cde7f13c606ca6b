#pragma once
// What the Ogg Vorbis header fuzz target does with one input, shared with the
// test that runs its committed corpus (Tests/Runtime/Audio).
//
// Byte 0 is the download's progress (in 255ths); the rest is what it has
// received. The first-page test must read nothing past the bytes and accept
// only what it checks; then the download clip's file functions open the
// download, read it in chunks whose sizes come from the data, seek, and
// close, and must leave the download unlocked.

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioDownload.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace oggfuzz
{
class Download final : public AudioDownloadStream
{
public:
    void LockPartialData() override { ++locks; }
    void UnlockPartialData() override { --locks; }
    const std::uint8_t* GetPartialData() override { return bytes.empty() ? nullptr : bytes.data(); }
    std::size_t GetPartialSize() override { return bytes.size(); }
    float GetProgress() override { return progress; }
    void Release() override {}

    std::vector<std::uint8_t> bytes;
    float progress = 0.0f;
    int locks = 0;
};
} // namespace oggfuzz

inline int RunOggVorbisHeaderFuzzInput(const std::uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20))
        return 0;
    oggfuzz::Download download;
    download.progress = static_cast<float>(data[0]) / 255.0f;
    download.bytes.assign(data + 1, data + size);

    int channels = -1;
    const bool accepted = ParseOggVorbisHeader(download.GetPartialData(), download.bytes.size(), channels);
    if (accepted != (download.bytes.size() >= 40 && std::memcmp(download.bytes.data(), "OggS", 4) == 0 &&
                     download.bytes[4] == 0 && (download.bytes[5] & 0x07) == 0x02 &&
                     download.bytes[28] == 1 && std::memcmp(download.bytes.data() + 29, "vorbis", 6) == 0))
        std::abort();
    if (channels != (accepted ? download.bytes[39] : 0))
        std::abort();

    unsigned int fileSize = 0;
    void* handle = nullptr;
    void* record = nullptr;
    const FMOD_RESULT opened =
        WWWAudioOpenCallback(reinterpret_cast<const char*>(&download), 0, &fileSize, &handle, &record);
    if ((opened == FMOD_OK) != accepted || download.locks != 0)
        std::abort();
    if (opened != FMOD_OK)
        return 0;
    std::vector<std::uint8_t> buffer(256);
    for (size_t at = 1; at < size; ++at)
    {
        unsigned int got = 0;
        const unsigned int wanted = data[at] % 200;
        if (data[at] > 220)
            WWWAudioSeekCallback(handle, data[at] * 3u, record);
        else if (WWWAudioReadCallback(handle, buffer.data(), wanted, &got, record) != FMOD_ERR_NOTREADY &&
                 got > wanted)
            std::abort();
    }
    WWWAudioCloseCallback(handle, record);
    if (download.locks != 0)
        std::abort();
    return 0;
}

// A stereo first page, the same page with one byte more, and a page that is
// continued.
inline std::vector<std::vector<std::uint8_t>> MakeOggVorbisHeaderFuzzSeeds()
{
    std::vector<std::uint8_t> page(40, 0);
    std::memcpy(page.data(), "OggS", 4);
    page[5] = 0x02;
    page[26] = 1;
    page[27] = 30;
    page[28] = 1;
    std::memcpy(page.data() + 29, "vorbis", 6);
    page[39] = 2;
    std::vector<std::vector<std::uint8_t>> seeds;
    std::vector<std::uint8_t> seed = {128};
    seed.insert(seed.end(), page.begin(), page.end());
    seeds.push_back(seed);
    seed.push_back(9);
    seed[0] = 0;
    seeds.push_back(seed);
    seed[6] = 0x03;
    seed[0] = 255;
    seeds.push_back(seed);
    return seeds;
}
