// The game's sounds: every clip the scripts load has a recipe, encodes as an
// Ogg Vorbis file that decodes back to its length, rate and loudness, and
// encodes to the same bytes every time.

#include "Tools/PlayerDataBaker/GameSounds.h"
#include "Tools/PlayerDataBaker/LevelPlan.h"

#include <vorbis/vorbisfile.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Synthesizes each clip, encodes it in memory and decodes it with vorbisfile to compare the two.
// This struct is the decoder's file: a read position over bytes it only refers to, so they must
// outlive it.
struct MemoryFile
{
    const std::vector<std::uint8_t>& bytes;
    size_t at = 0;
};

// Follows fread: it copies what is left at most and returns whole items, so 0 tells the decoder
// that the data has ended.
size_t ReadMemory(void* destination, size_t size, size_t count, void* source)
{
    auto* file = static_cast<MemoryFile*>(source);
    const size_t n = std::min(size * count, file->bytes.size() - file->at);
    std::memcpy(destination, file->bytes.data() + file->at, n);
    file->at += n;
    return size != 0 ? n / size : 0;
}

// The decoded samples, or nothing when the bytes do not decode.
std::vector<float> Decode(const std::vector<std::uint8_t>& bytes, int* rate, int* channels)
{
    MemoryFile file{bytes};
    OggVorbis_File vorbis;
    // Without a seek callback the stream is read once from front to back; without a close callback
    // the bytes stay the caller's.
    const ov_callbacks callbacks = {&ReadMemory, nullptr, nullptr, nullptr};
    if (ov_open_callbacks(&file, &vorbis, nullptr, 0, callbacks) != 0)
        return {};
    const vorbis_info* info = ov_info(&vorbis, -1);
    *rate = static_cast<int>(info->rate);
    *channels = info->channels;
    std::vector<float> samples;
    for (;;)
    {
        float** pcm = nullptr;
        int section = 0;
        const long n = ov_read_float(&vorbis, &pcm, 1024, &section);
        // Zero is the end and a negative value an error; either way the samples so far are
        // returned, and a short count shows in the caller's comparison.
        if (n <= 0)
            break;
        // Copied at once, as the decoder reuses its buffers on the next read. Only the first
        // channel is kept; the test expects just one.
        samples.insert(samples.end(), pcm[0], pcm[0] + n);
    }
    ov_clear(&vorbis);
    return samples;
}

float Peak(const std::vector<float>& samples)
{
    float peak = 0.0f;
    for (float s : samples)
        peak = std::max(peak, std::fabs(s));
    return peak;
}

TEST(GameSounds, EveryClipTheScriptsLoadEncodesAndDecodesBack)
{
    // Counted so that the test cannot pass by finding no clips.
    int clips = 0;
    for (const GameResource& resource : GameResources())
    {
        if (std::string(resource.className) != "AudioClip")
            continue;
        SCOPED_TRACE(resource.path);
        ++clips;
        const std::vector<float> samples = SynthesizeGameSound(resource.path);
        ASSERT_FALSE(samples.empty());
        EXPECT_GT(Peak(samples), 0.2f);
        EXPECT_LE(Peak(samples), 1.0f);

        std::vector<std::uint8_t> encoded;
        ASSERT_TRUE(EncodeOggVorbis(samples, kGameSoundRate, encoded));
        ASSERT_GE(encoded.size(), 4u);
        EXPECT_EQ(std::string(encoded.begin(), encoded.begin() + 4), "OggS");
        int rate = 0;
        int channels = 0;
        const std::vector<float> decoded = Decode(encoded, &rate, &channels);
        EXPECT_EQ(rate, kGameSoundRate);
        EXPECT_EQ(channels, 1);
        EXPECT_EQ(decoded.size(), samples.size());
        // Vorbis is lossy, so the peak may shift a little, while the sample count must match
        // exactly.
        EXPECT_NEAR(Peak(decoded), Peak(samples), 0.15f);

        std::vector<std::uint8_t> again;
        // Synthesized again too, so both the recipe and the encoder, including its stream serial
        // number, must be repeatable.
        ASSERT_TRUE(EncodeOggVorbis(SynthesizeGameSound(resource.path), kGameSoundRate, again));
        EXPECT_TRUE(again == encoded) << "the same recipe gives the same bytes";
    }
    EXPECT_GT(clips, 0);
}

TEST(GameSounds, RefusesWhatItCannotEncode)
{
    // Filled beforehand to show that a refused encode leaves the output untouched.
    std::vector<std::uint8_t> out = {1, 2, 3};
    EXPECT_TRUE(SynthesizeGameSound("Sounds/unknown").empty());
    EXPECT_FALSE(EncodeOggVorbis({}, kGameSoundRate, out));
    // One rate too low and one too high, with samples that are otherwise valid.
    EXPECT_FALSE(EncodeOggVorbis({0.5f, -0.5f}, 1000, out));
    EXPECT_FALSE(EncodeOggVorbis({0.5f, -0.5f}, 200000, out));
    EXPECT_EQ(out, (std::vector<std::uint8_t>{1, 2, 3}));
}
} // namespace
