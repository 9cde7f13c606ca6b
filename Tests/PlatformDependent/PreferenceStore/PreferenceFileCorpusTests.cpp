// Runs the preferences-file fuzz target's committed corpus through the same
// code the fuzzer runs, so every build checks the inputs the fuzzer found.

#include "Tools/Fuzz/PreferenceFileFuzzInput.h"

#include "Tests/TestSupport/FuzzCorpus.h"

#include <gtest/gtest.h>

namespace
{
TEST(PreferenceFileCorpus, EveryCorpusFileIsReadSafely)
{
    RunFuzzCorpus("PreferenceFileFuzzer",
                  [](const std::uint8_t* bytes, size_t size) { RunPreferenceFileFuzzInput(bytes, size); });
}

// The seeds are sound files: they read without a problem, and every cut of
// them is read safely and reported.
TEST(PreferenceFileCorpus, SeedsReadCleanlyAndEveryCutIsReported)
{
    for (const std::vector<std::uint8_t>& seed : MakePreferenceFileFuzzSeeds())
    {
        const std::string bytes(seed.begin(), seed.end());
        PreferenceMap values;
        EXPECT_FALSE(PreferenceFileStore::Parse(bytes, values).Any());
        for (size_t cut = 0; cut < bytes.size(); ++cut)
        {
            PreferenceMap partial;
            EXPECT_TRUE(PreferenceFileStore::Parse(bytes.substr(0, cut), partial).Any()) << cut;
            EXPECT_LE(partial.size(), values.size());
            RunPreferenceFileFuzzInput(seed.data(), cut);
        }
    }
}
} // namespace
