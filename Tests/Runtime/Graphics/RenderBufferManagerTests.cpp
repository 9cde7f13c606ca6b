// The temporary render buffers: names, reuse, collection after more than 15
// unused frames, refused requests and releases.

#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Tests/Runtime/Graphics/TextureTestSupport.h"

namespace
{
// Drives one manager through lending, release and collection, and judges it by the pointers it
// hands out, the texture names, its counters and whether an instance ID can still be found. A
// request either takes a matching texture from the free list or creates one; a release puts it
// back, and GarbageCollect ages the list while moving the frame counter. The fixture owns the
// manager, so its lists must be emptied before the base fixture is torn down.
class RenderBufferManagerTest : public TextureTest
{
protected:
    void SetUp() override
    {
        TextureTest::SetUp();
        InstallDevice();
    }
    void TearDown() override
    {
        // The manager is a member and outlives TearDown, so its textures are destroyed here, while
        // the base fixture still stands.
        buffers.Cleanup();
        TextureTest::TearDown();
    }

    // Collections until the frame counter reads frame.
    void RunUntilFrame(int frame)
    {
        // Relies on GarbageCollect advancing the counter. A frame already reached runs no
        // collection.
        while (buffers.GetFrameCount() < frame)
            buffers.GarbageCollect();
    }

    // Takes an ID because a pointer to a collected texture must not be dereferenced.
    static bool Exists(int instanceID) { return Object::FindByInstanceID(instanceID) != nullptr; }

    // GoogleTest builds a new fixture for each test, so numbering starts again at "TempBuffer 1"
    // and the counts at 0.
    RenderBufferManager buffers;
};

TEST_F(RenderBufferManagerTest, RequestsAreNamedInOrderAndReusedAfterRelease)
{
    RenderTexture* first = buffers.GetTempBuffer(64, 32, kDepthFormat24, kRTFormatARGB32);
    RenderTexture* second = buffers.GetTempBuffer(64, 32, kDepthFormat24, kRTFormatARGB32);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Equal requests must not share a texture while the first is still lent.
    EXPECT_NE(first, second);
    EXPECT_STREQ(first->GetName(), "TempBuffer 1");
    EXPECT_STREQ(second->GetName(), "TempBuffer 2");
    EXPECT_EQ(first->GetWidth(), 64);
    EXPECT_EQ(first->GetHeight(), 32);
    EXPECT_TRUE(first->IsKeptAcrossLevels());
    buffers.ReleaseTempBuffer(first);
    buffers.ReleaseTempBuffer(second);

    // One collection is far too few to discard the two released textures, so both must still be
    // there to reuse.
    buffers.GarbageCollect();
    RenderTexture* again1 = buffers.GetTempBuffer(64, 32, kDepthFormat24, kRTFormatARGB32);
    RenderTexture* again2 = buffers.GetTempBuffer(64, 32, kDepthFormat24, kRTFormatARGB32);
    EXPECT_EQ(again1, first); // the oldest release first
    EXPECT_EQ(again2, second);
    EXPECT_EQ(buffers.GetCreatedCount(), 2);

    // Another size or format is a new texture.
    buffers.ReleaseTempBuffer(again1);
    // Only the depth format differs, which is enough to pass over the free texture.
    RenderTexture* other = buffers.GetTempBuffer(64, 32, kDepthFormatNone, kRTFormatARGB32);
    EXPECT_NE(other, first);
    EXPECT_STREQ(other->GetName(), "TempBuffer 3");
    // The texture released as again1 is still waiting; again2 and other are lent.
    EXPECT_EQ(buffers.GetFreeCount(), 1u);
}

TEST_F(RenderBufferManagerTest, AReleasedTextureGoesAfterMoreThanFifteenFrames)
{
    // Starting at frame 10 shows that age counts from the release, not from frame 0.
    RunUntilFrame(10);
    RenderTexture* texture = buffers.GetTempBuffer(16, 16, kDepthFormat16, kRTFormatARGB32);
    ASSERT_NE(texture, nullptr);
    const int id = texture->GetInstanceID();
    buffers.ReleaseTempBuffer(texture);
    // 25 - 10 = 15 frames unused, which is not yet more than 15.
    RunUntilFrame(25);
    EXPECT_TRUE(Exists(id));
    // 26 - 10 = 16 frames, so this collection destroys it.
    RunUntilFrame(26);
    EXPECT_FALSE(Exists(id));
    EXPECT_EQ(buffers.GetFreeCount(), 0u);

    // A lent texture is never collected.
    RenderTexture* lent = buffers.GetTempBuffer(16, 16, kDepthFormat16, kRTFormatARGB32);
    RunUntilFrame(100);
    EXPECT_TRUE(Exists(lent->GetInstanceID()));
}

TEST_F(RenderBufferManagerTest, RequestsWithoutAUsableSizeGetNothing)
{
    const struct
    {
        int width, height;
        bool cube;
    } cases[] = {
        {-1, 32, false},                                 // the camera's size, and there is no current camera
        {32, -1, false}, {-1, -1, true}, {64, 32, true}, // a cube map is square
        {48, 48, true},                                  // with a power-of-two side
    };
    for (const auto& c : cases)
        EXPECT_EQ(buffers.GetTempBuffer(c.width, c.height, kDepthFormat24, kRTFormatARGB32, c.cube), nullptr)
            << c.width << " x " << c.height << (c.cube ? " cube" : "");
    // A refused request must not create a texture first and then drop it.
    EXPECT_EQ(buffers.GetCreatedCount(), 0);
}

TEST_F(RenderBufferManagerTest, OnlyLentTexturesComeBack)
{
    RenderTexture* texture = buffers.GetTempBuffer(8, 8, kDepthFormat24, kRTFormatARGB32);
    buffers.ReleaseTempBuffer(texture);
    // Leaves only what the second release logs, so the message cannot come from the valid first
    // one.
    log.Clear();
    buffers.ReleaseTempBuffer(texture);
    const char* message = "Attempting to release RenderTexture that were not gotten as a temp buffer";
    ASSERT_NE(log.Find(message), nullptr);
    EXPECT_EQ(log.Find(message)->contextInstanceID, texture->GetInstanceID());
    EXPECT_EQ(buffers.GetFreeCount(), 1u); // listed once

    // Made by the fixture and never lent, so the manager must not take it into its free list.
    RenderTexture* own = Make<RenderTexture>();
    log.Clear();
    buffers.ReleaseTempBuffer(own);
    EXPECT_NE(log.Find(message), nullptr);
    // Null adds nothing to the free list: the count stays at 1.
    buffers.ReleaseTempBuffer(nullptr);
    EXPECT_EQ(buffers.GetFreeCount(), 1u);
}

TEST_F(RenderBufferManagerTest, CleanupDestroysLentAndFreeTextures)
{
    RenderTexture* lent = buffers.GetTempBuffer(8, 8, kDepthFormat24, kRTFormatARGB32);
    RenderTexture* free = buffers.GetTempBuffer(8, 8, kDepthFormat24, kRTFormatARGB32);
    // Read before Cleanup, after which neither pointer may be used.
    const int lentID = lent->GetInstanceID(), freeID = free->GetInstanceID();
    buffers.ReleaseTempBuffer(free);
    buffers.Cleanup();
    EXPECT_FALSE(Exists(lentID));
    EXPECT_FALSE(Exists(freeID));
    EXPECT_EQ(buffers.GetTakenCount(), 0u);
    EXPECT_EQ(buffers.GetFreeCount(), 0u);
}
} // namespace
