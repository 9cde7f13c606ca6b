// Runs the game-service-file fuzz target's committed corpus through the same
// code the fuzzer runs, so every build checks the inputs the fuzzer found.

#include "Tools/Fuzz/GameServiceFileFuzzInput.h"

#include "Tests/TestSupport/FuzzCorpus.h"

#include <gtest/gtest.h>

namespace
{
TEST(GameServiceFileCorpus, EveryCorpusFileIsReadSafely)
{
    RunFuzzCorpus("GameServiceFileFuzzer",
                  [](const std::uint8_t* bytes, size_t size) { RunGameServiceFileFuzzInput(bytes, size); });
}
} // namespace
