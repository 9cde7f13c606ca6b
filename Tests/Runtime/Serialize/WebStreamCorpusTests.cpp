// Runs the web-stream fuzz target's committed corpus through the same code
// the fuzzer runs, so every build checks the inputs the fuzzer found.

#include "Tools/Fuzz/WebStreamFuzzInput.h"

#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/FuzzCorpus.h"

#include <gtest/gtest.h>

namespace
{
TEST(WebStreamCorpus, EveryCorpusFileEndsSafely)
{
    ConsoleCapture quiet;
    RunFuzzCorpus("WebStreamFuzzer",
                  [](const std::uint8_t* bytes, size_t size) { RunWebStreamFuzzInput(bytes, size); });
}

// The seeds decompress cleanly into every level, and cuts of them end with
// an error rather than a hang or a stray write.
TEST(WebStreamCorpus, SeedsCompleteAndTheirCutsEndSafely)
{
    ConsoleCapture quiet;
    for (const std::vector<std::uint8_t>& seed : MakeWebStreamFuzzSeeds())
    {
        webstream::Bytes file(seed.begin() + 1, seed.end());
        if (seed[0] & 2)
            continue; // the uncompressed form is checked through the fuzz input
        QueltWebStream* stream = new QueltWebStream(nullptr, 0);
        stream->Retain();
        stream->FeedData(file.data(), file.size(), true);
        ASSERT_TRUE(stream->WaitForCompletion());
        EXPECT_EQ(stream->GetError(), nullptr);
        EXPECT_EQ(stream->GetLevelsAvailable(), static_cast<int>(stream->GetHeader().levels.size()));
        stream->Release();

        const size_t stride = seed.size() / 31 + 1;
        for (size_t cut = 1; cut < seed.size(); cut += stride)
            RunWebStreamFuzzInput(seed.data(), cut);
    }
}
} // namespace
