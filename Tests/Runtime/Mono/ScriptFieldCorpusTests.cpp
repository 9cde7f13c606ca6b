// Runs the script-field fuzz target's committed corpus through the same code
// the fuzzer runs, so every build checks the inputs the fuzzer found.

#include "Tools/Fuzz/ScriptFieldFuzzInput.h"

#include "Tests/Runtime/Mono/ScriptBehaviourFixture.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/FuzzCorpus.h"

namespace
{
using ScriptFieldCorpus = ScriptBehaviourTest;

TEST_F(ScriptFieldCorpus, EveryCorpusFileIsReadSafely)
{
    ConsoleCapture quiet;
    RunFuzzCorpus("ScriptFieldFuzzer",
                  [](const std::uint8_t* bytes, size_t size) { RunScriptFieldFuzzInput(bytes, size); });
}

// The seeds read cleanly to their end, and survive every cut.
TEST_F(ScriptFieldCorpus, SeedsReadCleanlyAndEveryCutIsSafe)
{
    ConsoleCapture quiet;
    const std::vector<std::vector<std::uint8_t>> seeds = MakeScriptFieldFuzzSeeds();
    ASSERT_EQ(seeds.size(), static_cast<size_t>(scriptfieldfuzz::kClassCount));
    for (const std::vector<std::uint8_t>& seed : seeds)
    {
        MonoClass* klass = scriptfieldfuzz::ClassAt(seed[0]);
        MonoObject* instance = scriptfieldfuzz::NewInstance(klass);
        EXPECT_TRUE(
            scriptfieldfuzz::ReadFields(instance, klass, seed.data() + 1, static_cast<int>(seed.size() - 1)))
            << scriptfieldfuzz::kClasses[seed[0]];
        for (size_t cut = 1; cut <= seed.size(); ++cut)
            RunScriptFieldFuzzInput(seed.data(), cut);
    }
}
} // namespace
