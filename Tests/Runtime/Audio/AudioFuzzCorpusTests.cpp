// Runs the audio-clip and Ogg Vorbis header fuzz targets' committed corpora
// through the same code the fuzzers run, so every build checks the inputs the
// fuzzers found.

#include "Tools/Fuzz/AudioClipFuzzInput.h"
#include "Tools/Fuzz/OggVorbisHeaderFuzzInput.h"

#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/FuzzCorpus.h"

#include <gtest/gtest.h>

namespace
{
TEST(AudioFuzzCorpus, EveryCorpusFileIsReadSafely)
{
    ConsoleCapture quiet;
    RunFuzzCorpus("AudioClipFuzzer",
                  [](const std::uint8_t* bytes, size_t size) { RunAudioClipFuzzInput(bytes, size); });
    RunFuzzCorpus("OggVorbisHeaderFuzzer",
                  [](const std::uint8_t* bytes, size_t size) { RunOggVorbisHeaderFuzzInput(bytes, size); });
}

// The clip seeds read cleanly and every cut of them is safe; every cut of the
// header seeds too.
TEST(AudioFuzzCorpus, SeedsAndEveryTruncationAreSafe)
{
    ConsoleCapture quiet;
    for (const std::vector<std::uint8_t>& seed : MakeAudioClipFuzzSeeds())
    {
        Object* clip = nullptr;
        EXPECT_TRUE(
            ReadObjectFromFuzzBytes(ClassID_AudioClip, seed.data(), static_cast<int>(seed.size()), clip));
        DeleteObject(clip);
        for (size_t cut = 0; cut <= seed.size(); ++cut)
            RunAudioClipFuzzInput(seed.data(), cut);
    }
    for (const std::vector<std::uint8_t>& seed : MakeOggVorbisHeaderFuzzSeeds())
        for (size_t cut = 0; cut <= seed.size(); ++cut)
            RunOggVorbisHeaderFuzzInput(seed.data(), cut);
}
} // namespace
