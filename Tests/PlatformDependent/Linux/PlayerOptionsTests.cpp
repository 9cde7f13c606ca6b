#include "PlatformDependent/Linux/PlayerOptions.h"

#include <gtest/gtest.h>

TEST(PlayerOptions, CommandLinesThatWork)
{
    PlayerOptions o;
    std::string error;
    ASSERT_TRUE(ParsePlayerOptions({}, "/baked/Data", o, error));
    EXPECT_EQ(o.dataFolder, "/baked/Data");
    EXPECT_FALSE(o.headless);
    EXPECT_EQ(o.frames, -1);
    EXPECT_FALSE(o.scaleChosen) << "a window takes the size the display has room for";

    ASSERT_TRUE(ParsePlayerOptions({"--headless", "my/Data", "--frames", "30", "--input", "in.txt",
                                    "--screenshot", "out.png", "--fixed-step", "--user-data", "user",
                                    "--startup-report", "--audio-wav", "out.wav", "--scale", "2"},
                                   "/baked/Data", o, error));
    EXPECT_EQ(o.dataFolder, "my/Data");
    EXPECT_TRUE(o.headless);
    EXPECT_EQ(o.frames, 30);
    EXPECT_EQ(o.inputScript, "in.txt");
    EXPECT_EQ(o.screenshot, "out.png");
    EXPECT_TRUE(o.fixedStep);
    EXPECT_EQ(o.userDataFolder, "user");
    EXPECT_TRUE(o.startupReport);
    EXPECT_EQ(o.audioWav, "out.wav");
    EXPECT_EQ(o.headlessScale, 2);
    EXPECT_TRUE(o.scaleChosen);

    ASSERT_TRUE(ParsePlayerOptions({"--help"}, "", o, error));
    EXPECT_TRUE(o.help);

    // A file whose name begins with '-' is named through its folder.
    ASSERT_TRUE(ParsePlayerOptions({"--user-data", "./--headless"}, "", o, error)) << error;
    EXPECT_EQ(o.userDataFolder, "./--headless");
    EXPECT_FALSE(o.headless);
}

TEST(PlayerOptions, CommandLinesThatAreRefused)
{
    struct Case
    {
        std::vector<std::string> arguments;
        const char* error;
    };
    const Case cases[] = {
        {{"--frames"}, "--frames needs a value"},
        {{"--frames", "0"}, "--frames needs a whole number"},
        {{"--frames", "-5"}, "--frames needs a whole number"},
        {{"--frames", "12x"}, "--frames needs a whole number"},
        {{"--frames", "99999999999"}, "--frames needs a whole number"},
        {{"--input"}, "--input needs a value"},
        {{"--screenshot", ""}, "--screenshot needs a value"},
        {{"--user-data"}, "--user-data needs a value"},
        {{"--audio-wav"}, "--audio-wav needs a value"},
        {{"--scale", "3"}, "--scale needs 1 or 2"},
        {{"--scale"}, "--scale needs a value"},
        {{"--window"}, "unknown option --window"},
        {{"--user-data", "--headless"}, "--user-data needs a file or folder, not the option --headless"},
        {{"--audio-wav", "-h"}, "--audio-wav needs a file or folder, not the option -h"},
        {{"a", "b"}, "only one data folder"},
        {{""}, "the data folder is empty"},
    };
    for (const Case& c : cases)
    {
        PlayerOptions o;
        std::string error;
        EXPECT_FALSE(ParsePlayerOptions(c.arguments, "/baked", o, error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}
