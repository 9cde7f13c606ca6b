// Runs the animation-clip fuzz target's committed corpus through the same code
// the fuzzer runs, so every build checks the inputs the fuzzer found.

#include "Tools/Fuzz/AnimationClipFuzzInput.h"

#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/FuzzCorpus.h"

#include <gtest/gtest.h>

namespace
{
TEST(AnimationClipCorpus, EveryCorpusFileIsReadSafely)
{
    ConsoleCapture quiet;
    RunFuzzCorpus("AnimationClipFuzzer",
                  [](const std::uint8_t* bytes, size_t size) { RunAnimationClipFuzzInput(bytes, size); });
}

// The seeds are clean clips: they read without error, end exactly at their
// end, and survive every cut without reading out of bounds.
TEST(AnimationClipCorpus, SeedsReadCleanlyAndEveryTruncationIsSafe)
{
    for (const std::vector<std::uint8_t>& seed : MakeAnimationClipFuzzSeeds())
    {
        AnimationClip* clip = nullptr;
        EXPECT_TRUE(clipfuzz::Read(seed.data(), static_cast<int>(seed.size()), clip));
        DeleteObject(clip);
        ConsoleCapture quiet;
        for (size_t cut = 0; cut < seed.size(); ++cut)
        {
            AnimationClip* partial = nullptr;
            EXPECT_FALSE(clipfuzz::Read(seed.data(), static_cast<int>(cut), partial)) << cut;
            DeleteObject(partial);
            RunAnimationClipFuzzInput(seed.data(), cut);
        }
    }
}
} // namespace
