// The player run as a process on a data folder of our own whose level holds a
// script drawing an in-game window: the managers come from "mainData" the way
// the player loads them, so the scripting manager is awakened before it
// enters the managers table, and touches drag the window.

#include "Runtime/Serialize/FileUtilities.h"
#include "ScriptLevelData.h"
#include "Tests/TestSupport/ChildProcess.h"

#include <gtest/gtest.h>

TEST(PlayerProcess, AScriptWindowIsDrawnAndDraggedByTouches)
{
    PlayerTestData data(false);
    ASSERT_TRUE(MakeScriptLevelData(data, "DraggedWindow"));
    const std::string input = data.File("input.txt");
    const std::string touches = "3 touch began 0 60 50\n"
                                "4 touch moved 0 80 60\n"
                                "5 touch moved 0 100 70\n"
                                "6 touch ended 0 100 70\n";
    ASSERT_TRUE(WriteBytesToFile(touches.data(), static_cast<int>(touches.size()), input));
    std::string out, err;
    ASSERT_EQ(RunChildProcess(TestBuildPath("QueltPlayer"),
                              {data.data, "--headless", "--fixed-step", "--frames", "10", "--input", input,
                               "--user-data", data.user},
                              &out, &err),
              0)
        << out << err;
    EXPECT_EQ(out.find("Exception"), std::string::npos) << out;
    EXPECT_NE(out.find("window contents drawn"), std::string::npos) << out;
    // Dragged by the touch's travel, (40, 20).
    EXPECT_NE(out.find("window moved to 60 40"), std::string::npos) << out;
}
