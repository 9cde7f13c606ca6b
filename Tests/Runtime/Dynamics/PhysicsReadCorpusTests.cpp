// Runs the physics fuzz target's committed corpus through the same code the
// fuzzer runs, so every build checks the inputs the fuzzer found.

#include "Tools/Fuzz/PhysicsReadFuzzInput.h"

#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/FuzzCorpus.h"

#include <gtest/gtest.h>

namespace
{
// The kit the inputs make leaves with the test that made it.
class PhysicsReadCorpus : public ::testing::Test
{
protected:
    void TearDown() override
    {
        if (m_MadeKit)
            CleanupPhysics();
    }
    const bool m_MadeKit = GetPhysicsSDK() == nullptr;
};

TEST_F(PhysicsReadCorpus, EveryCorpusFileIsReadSafely)
{
    ConsoleCapture quiet;
    RunFuzzCorpus("PhysicsReadFuzzer",
                  [](const std::uint8_t* bytes, size_t size) { RunPhysicsReadFuzzInput(bytes, size); });
}

// The seeds make meshes or read cleanly, and survive every cut.
TEST_F(PhysicsReadCorpus, SeedsReadCleanlyAndEveryCutIsSafe)
{
    for (const std::vector<std::uint8_t>& seed : MakePhysicsReadFuzzSeeds())
    {
        const int reader = seed[0] % physicsfuzz::kReaderCount;
        if (const int classID = physicsfuzz::ClassIDOfReader(reader))
        {
            Object* object = nullptr;
            EXPECT_TRUE(
                ReadObjectFromFuzzBytes(classID, seed.data() + 1, static_cast<int>(seed.size() - 1), object))
                << classID;
            DeleteObject(object);
        }
        else
        {
            std::vector<std::uint8_t> bytes(seed.begin() + 1, seed.end());
            MemoryStream stream(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
            PhysicsKit& kit = *GetPhysicsSDK();
            if (reader == physicsfuzz::kConvexMesh)
            {
                PhysicsKitConvexMesh* mesh = kit.CreateConvexMesh(stream);
                ASSERT_NE(mesh, nullptr);
                kit.ReleaseConvexMesh(*mesh);
            }
            else
            {
                PhysicsKitTriangleMesh* mesh = kit.CreateTriangleMesh(stream);
                ASSERT_NE(mesh, nullptr);
                kit.ReleaseTriangleMesh(*mesh);
            }
        }
        ConsoleCapture quiet;
        for (size_t cut = 1; cut < seed.size(); ++cut)
            RunPhysicsReadFuzzInput(seed.data(), cut);
    }
}
} // namespace
