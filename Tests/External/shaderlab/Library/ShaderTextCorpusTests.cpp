// Runs the ShaderLab text fuzz target's committed corpus through the same
// code the fuzzer runs, so every build checks the inputs the fuzzer found.

#include "Tools/Fuzz/ShaderTextFuzzInput.h"

#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/FuzzCorpus.h"

#include <gtest/gtest.h>

TEST(ShaderTextCorpus, EveryCorpusFileIsParsedSafely)
{
    ConsoleCapture quiet; // the colour-material state echoes
    RunFuzzCorpus("ShaderTextFuzzer",
                  [](const std::uint8_t* bytes, size_t size) { RunShaderTextFuzzInput(bytes, size); });
}
