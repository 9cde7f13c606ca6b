/*
 * Turns a named recipe of short voices into mono float samples, and packs such samples into an Ogg
 * Vorbis byte stream. Synthesis finds the recipe by path, sizes one buffer to the latest voice
 * end, adds each voice's wave times its envelope into it and clamps the sum. The encoder knows
 * nothing of recipes: it feeds samples to libvorbis in chunks, moves finished packets into an Ogg
 * stream and gathers the pages. Nothing is kept between calls except the constant recipe table.
 */
#include "Tools/PlayerDataBaker/GameSounds.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>

namespace
{
enum class Wave
{
    kSine,
    kSquare,
    kNoise,
};

// One voice: a frequency sweep from hzFrom to hzTo, a 5 ms attack and an
// exponential decay over its length.
struct Voice
{
    // Seconds from the beginning of the sound. Voices may overlap: in the pickup sound the second
    // starts at 0.07 while the first lasts until 0.08.
    float start;
    float seconds;
    float hzFrom;
    float hzTo;
    float volume;
    Wave wave;
};

struct Recipe
{
    const char* path;
    std::vector<Voice> voices;
};

const std::vector<Recipe>& Recipes()
{
    // Built on the first call and shared afterwards, which lets the lookup below compare iterators
    // taken from separate calls.
    static const std::vector<Recipe> s_Recipes = {
        {"Sounds/click", {{0.0f, 0.04f, 1800.0f, 1600.0f, 0.6f, Wave::kSine}}},
        {"Sounds/pickup",
         {{0.0f, 0.08f, 880.0f, 880.0f, 0.5f, Wave::kSine},
          {0.07f, 0.12f, 1320.0f, 1320.0f, 0.5f, Wave::kSine}}},
        {"Sounds/goal",
         {{0.0f, 0.14f, 523.3f, 523.3f, 0.45f, Wave::kSine},
          {0.12f, 0.14f, 659.3f, 659.3f, 0.45f, Wave::kSine},
          {0.24f, 0.14f, 784.0f, 784.0f, 0.45f, Wave::kSine},
          {0.36f, 0.4f, 1046.5f, 1046.5f, 0.5f, Wave::kSine}}},
        {"Sounds/wall",
         {{0.0f, 0.06f, 0.0f, 0.0f, 0.5f, Wave::kNoise}, {0.0f, 0.12f, 140.0f, 90.0f, 0.6f, Wave::kSine}}},
        {"Sounds/wall2", {{0.0f, 0.15f, 260.0f, 180.0f, 0.6f, Wave::kSquare}}},
        {"Sounds/fall0", {{0.0f, 0.55f, 700.0f, 140.0f, 0.5f, Wave::kSine}}},
        {"Sounds/fall1", {{0.0f, 0.6f, 520.0f, 90.0f, 0.35f, Wave::kSquare}}},
        {"Sounds/checkpoint",
         {{0.0f, 0.3f, 987.8f, 987.8f, 0.4f, Wave::kSine},
          {0.1f, 0.45f, 1318.5f, 1318.5f, 0.4f, Wave::kSine}}},
    };
    return s_Recipes;
}
} // namespace

std::vector<float> SynthesizeGameSound(const std::string& path)
{
    const auto recipe =
        std::find_if(Recipes().begin(), Recipes().end(), [&](const Recipe& r) { return path == r.path; });
    if (recipe == Recipes().end())
        return {};
    float length = 0.0f;
    for (const Voice& voice : recipe->voices)
        length = std::max(length, voice.start + voice.seconds);
    // Rounded up so the last fraction of a sample has a place: the pickup sound ends at 0.07 +
    // 0.12 = 0.19 s, and 0.19 * 22050 = 4189.5 gives 4190 samples.
    std::vector<float> samples(static_cast<size_t>(std::ceil(length * kGameSoundRate)), 0.0f);
    std::uint32_t noise = 0x2545F491u; // a fixed seed: the same noise every bake
    const double pi = 3.14159265358979323846;
    for (const Voice& voice : recipe->voices)
    {
        const size_t first = static_cast<size_t>(voice.start * kGameSoundRate);
        const size_t count = static_cast<size_t>(voice.seconds * kGameSoundRate);
        double phase = 0.0;
        // Start, count and total are rounded separately, so the size check keeps a voice from
        // writing past the buffer.
        for (size_t i = 0; i < count && first + i < samples.size(); ++i)
        {
            const double t = static_cast<double>(i) / kGameSoundRate;
            const double along = static_cast<double>(i) / static_cast<double>(count);
            const double hz = voice.hzFrom + (voice.hzTo - voice.hzFrom) * along;
            // Adding up the phase keeps the wave continuous while hz changes; sin(2 * pi * hz * t)
            // with a moving hz would sweep at the wrong rate.
            phase += 2.0 * pi * hz / kGameSoundRate;
            double value = 0.0;
            switch (voice.wave)
            {
            case Wave::kSine:
                value = std::sin(phase);
                break;
            case Wave::kSquare:
                value = std::sin(phase) >= 0.0 ? 0.6 : -0.6;
                break;
            case Wave::kNoise:
                noise = noise * 1664525u + 1013904223u;
                // The top 24 bits, 0 to 16777215, divided by 2^23 and lowered by 1 give -1 up to
                // just below 1.
                value = static_cast<double>(noise >> 8) / 8388608.0 - 1.0;
                break;
            }
            const double attack = std::min(1.0, t / 0.005);
            // Falls from 1 to about 0.018 (e^-4) at the voice's end, whatever its length.
            const double decay = std::exp(-4.0 * along);
            samples[first + i] += static_cast<float>(value * attack * decay * voice.volume);
        }
    }
    // Overlapping voices add up: in the wall sound, 0.5 of noise and 0.6 of sine could reach 1.1.
    for (float& s : samples)
        s = std::clamp(s, -1.0f, 1.0f);
    return samples;
}

bool EncodeOggVorbis(const std::vector<float>& samples, int rate, std::vector<std::uint8_t>& out)
{
    if (samples.empty() || rate < 8000 || rate > 96000)
        return false;
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, 1, rate, 0.4f) != 0)
    {
        vorbis_info_clear(&info);
        return false;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 0x51756C74); // fixed serial number: same bytes every time

    std::vector<std::uint8_t> bytes;
    ogg_page page;
    auto appendPage = [&](const ogg_page& p)
    {
        // A page only points into memory the stream owns, so its bytes are copied before the next
        // call on the stream.
        bytes.insert(bytes.end(), p.header, p.header + p.header_len);
        bytes.insert(bytes.end(), p.body, p.body + p.body_len);
    };
    ogg_packet header, headerComment, headerCode;
    vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &headerComment);
    ogg_stream_packetin(&stream, &headerCode);
    // Flushing forces the headers out now, so that audio begins on a fresh page, as Ogg Vorbis
    // requires.
    while (ogg_stream_flush(&stream, &page) != 0)
        appendPage(page);

    constexpr size_t kChunk = 1024;
    size_t done = 0;
    bool ended = false;
    while (!ended)
    {
        // Zero once all samples are handed over; that pass signals the end, which lets the encoder
        // release its last blocks.
        const size_t count = std::min(kChunk, samples.size() - done);
        if (count == 0)
            vorbis_analysis_wrote(&dsp, 0); // end of stream
        else
        {
            float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(count));
            std::copy(samples.begin() + static_cast<long>(done),
                      samples.begin() + static_cast<long>(done + count), buffer[0]);
            vorbis_analysis_wrote(&dsp, static_cast<int>(count));
            done += count;
        }
        while (vorbis_analysis_blockout(&dsp, &block) == 1)
        {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet) != 0)
            {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page) != 0)
                {
                    appendPage(page);
                    ended = ended || ogg_page_eos(&page) != 0;
                }
            }
        }
        // Ends the loop even if no page marked as the last came out above.
        if (count == 0 && !ended)
        {
            while (ogg_stream_flush(&stream, &page) != 0)
                appendPage(page);
            ended = true;
        }
    }

    // Torn down in reverse order of setup; info goes last because the encoder state refers to it.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    out = std::move(bytes);
    return true;
}
