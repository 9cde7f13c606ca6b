// The player drawing a level through the render loop: a fixture level of
// shaders, materials, textures and meshes under fog, run headless for three
// frames, whose screenshot matches a golden image.

#include "PlayerTestData.h"
#include "RenderedLevel.h"
#include "Tests/TestSupport/ChildProcess.h"
#include "Tests/TestSupport/PngImage.h"

#include <gtest/gtest.h>

TEST(PlayerProcess, ARenderedLevelMatchesItsGoldenScreenshot)
{
    // The engine assembly from the baked data; the level is our own.
    PlayerTestData data(false);
    ASSERT_TRUE(WriteRenderedLevel(data.data));
    ASSERT_TRUE(data.RecordFiles());
    const std::string shot = data.File("shot.png");
    std::string out, err;
    ASSERT_EQ(RunChildProcess(
                  TestBuildPath("QueltPlayer"),
                  {data.data, "--headless", "--frames", "3", "--screenshot", shot, "--user-data", data.user},
                  &out, &err),
              0)
        << out << err;
    EXPECT_EQ(out.find("rror"), std::string::npos) << out;
    RGBAImage image;
    ASSERT_TRUE(ReadPng(shot, image));
    EXPECT_EQ(MatchGolden("PlatformDependent/Linux/Data/RenderedLevel.png", image, 2), "");
}
