// Runs the binary-reader fuzz target's committed corpus through the same code
// the fuzzer runs, so every build checks the inputs the fuzzer found.

#include "Tools/Fuzz/BinaryReadFuzzInput.h"

#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/FuzzCorpus.h"

#include <gtest/gtest.h>

namespace
{
TEST(BinaryReadCorpus, EveryCorpusFileIsReadSafely)
{
    ConsoleCapture quiet;
    RunFuzzCorpus("BinaryReadFuzzer",
                  [](const std::uint8_t* bytes, size_t size) { RunBinaryReadFuzzInput(bytes, size); });
}

// The seeds are clean records: they read without error, end exactly at their
// end, and survive every cut without reading out of bounds.
TEST(BinaryReadCorpus, SeedsReadCleanlyAndEveryTruncationIsSafe)
{
    for (const std::vector<std::uint8_t>& seed : MakeBinaryReadFuzzSeeds())
    {
        FuzzRecord record;
        EXPECT_TRUE(fuzz::ReadRecord(seed.data() + 1, static_cast<int>(seed.size() - 1), seed[0], record));
        ConsoleCapture quiet;
        for (size_t cut = 1; cut < seed.size(); ++cut)
        {
            FuzzRecord partial;
            EXPECT_FALSE(fuzz::ReadRecord(seed.data() + 1, static_cast<int>(cut - 1), seed[0], partial))
                << cut;
            RunBinaryReadFuzzInput(seed.data(), cut);
        }
    }
}
} // namespace
