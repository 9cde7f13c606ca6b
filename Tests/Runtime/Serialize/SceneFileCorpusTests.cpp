// Runs the scene-file fuzz target's committed corpus through the code the
// fuzzer runs, so every build checks the damaged scenes it found, and checks
// that the target's undamaged scenes load whole on both of its load paths.

#include "Tools/Fuzz/SceneFileFuzzInput.h"

#include "Tests/Runtime/Serialize/SerializedFileTestClasses.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/FuzzCorpus.h"
#include "Tests/TestSupport/LogEntryCapture.h"

#include <gtest/gtest.h>

namespace
{
TEST(SceneFileCorpus, EveryCorpusFileLoadsAndIsDestroyedSafely)
{
    RegisterSerializedFileTestClasses();
    ConsoleCapture quiet;
    const std::size_t loadedBefore = Object::GetLoadedObjectCount();
    RunFuzzCorpus("SceneFileFuzzer",
                  [](const std::uint8_t* bytes, size_t size) { RunSceneFileFuzzInput(bytes, size); });
    EXPECT_EQ(Object::GetLoadedObjectCount(), loadedBefore);
}

// Without damage every object of the file loads, and what the links refer
// to with it, on first use and as a whole file, without a message; the
// second run of an input loads the scene the target kept from the first.
TEST(SceneFileCorpus, UndamagedScenesLoadWholeOnBothPaths)
{
    RegisterSerializedFileTestClasses();
    struct Case
    {
        const char* what;
        std::vector<std::uint8_t> input;
        int fileObjects;
        int loaded; // with the asset of the second file when a link refers to it
    } cases[] = {
        {"one game object", {0, 0, 0, 0}, 2, 2},
        {"a child below a root", {1, 0, 0, 1, 0, 0}, 4, 4},
        {"a chain of three, two with links, one to the asset, added in another order",
         {2, 0, 7, 1, 3, 2, 0, 0x04, 0x0A, 0x0B, 0x01, 0x85},
         8,
         9},
        {"inactive objects, links to nothing and to themselves",
         {3, 0x80, 0x03, 0x81, 0x05, 0x02, 0x00, 0x82, 0x01, 0x00, 0x09, 0x13, 0x07},
         11,
         11},
    };
    for (int run = 0; run < 2; ++run)
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what);
            SCOPED_TRACE(run);
            LogEntryCapture log;
            const scenefuzz::Outcome outcome = scenefuzz::Run(c.input.data(), c.input.size());
            EXPECT_TRUE(log.Entries().empty()) << log.Entries()[0].message;
            for (const scenefuzz::PathOutcome& path : {outcome.onFirstUse, outcome.wholeFile})
            {
                EXPECT_EQ(path.fileObjects, c.fileObjects);
                EXPECT_EQ(path.loaded, c.loaded);
            }
        }
}
} // namespace
