/*
 * Checks how the player's command line is read and when its paths are refused, without starting
 * the player. ParsePlayerOptions takes the arguments and a default data folder, fills a
 * PlayerOptions and returns false with a reason in the error string when it refuses them.
 * CheckPlayerPaths takes filled options and judges them against the file system, so cases that
 * need something in the way create it first. The refusal tests look at the message as well as the
 * result.
 */
#include "PlatformDependent/Linux/PlayerOptions.h"
#include "Tests/TestSupport/FileTextOnTheConsole.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/stat.h>

TEST(PlayerOptions, CommandLinesThatWork)
{
    PlayerOptions o;
    std::string error;
    ASSERT_TRUE(ParsePlayerOptions({}, "/baked/Data", o, error));
    EXPECT_EQ(o.dataFolder, "/baked/Data");
    EXPECT_FALSE(o.headless);
    // -1 means that no --frames was given. It cannot clash with a given count, since 0 and -5 are
    // both refused.
    EXPECT_EQ(o.frames, -1);
    EXPECT_FALSE(o.scaleChosen) << "a window takes the size the display has room for";

    // The data folder stands between options here: it is the one argument that is neither an
    // option nor an option's value, wherever it comes.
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

    // An empty default folder is accepted, while an empty folder given as an argument is refused
    // in the table below.
    ASSERT_TRUE(ParsePlayerOptions({"--help"}, "", o, error));
    EXPECT_TRUE(o.help);

    // A file whose name begins with '-' is named through its folder.
    ASSERT_TRUE(ParsePlayerOptions({"--user-data", "./--headless"}, "", o, error)) << error;
    EXPECT_EQ(o.userDataFolder, "./--headless");
    // The same object had headless set by the second call above, so this holds only if each parse
    // starts again from the defaults.
    EXPECT_FALSE(o.headless);
}

TEST(PlayerOptions, CommandLinesThatAreRefused)
{
    struct Case
    {
        std::vector<std::string> arguments;
        // A part of the message, looked up with find, so the full text may go on to quote the
        // value, as in "--scale needs 1 or 2, not '3'".
        const char* error;
    };
    // What follows --frames is judged as a number even with a leading '-', so -5 gets the number
    // message. Options that take a path refuse a following option by name instead. 99999999999 has
    // only digits but does not fit a 32-bit int.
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
        // Fresh for each row, so that a message left by an earlier row cannot satisfy this one.
        PlayerOptions o;
        std::string error;
        EXPECT_FALSE(ParsePlayerOptions(c.arguments, "/baked", o, error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

// A path on the command line may hold anyone's bytes (a name a shell's
// pattern found): its refusal shows it escaped.
TEST(PlayerOptions, ARefusedPathIsShownEscaped)
{
    const auto refusal = [](PlayerOptions options)
    {
        std::string error;
        // EXPECT rather than ASSERT: a fatal assertion needs a function returning void, and this
        // one returns the message.
        EXPECT_FALSE(CheckPlayerPaths(options, error));
        return error;
    };
    ExpectFileTextShownEscapedAndShort({
        FileTextLine::Printable("a screenshot in a folder that is not there", "--screenshot @/",
                                [&](const std::string& folder, const std::string& name)
                                {
                                    PlayerOptions options;
                                    // The odd name is a folder that is never made, so the refusal
                                    // comes from the missing parent of shot.png.
                                    options.screenshot = folder + "/" + name + "/shot.png";
                                    return refusal(options);
                                }),
        FileTextLine::Printable("a sound file that is a FIFO", "--audio-wav @/",
                                [&](const std::string& folder, const std::string& name)
                                {
                                    EXPECT_EQ(mkfifo((folder + "/" + name).c_str(), 0600), 0);
                                    PlayerOptions options;
                                    options.audioWav = folder + "/" + name;
                                    return refusal(options);
                                }),
        // The path shows twice: the option's value, then the file in the way.
        FileTextLine::Printable("a user-data folder that is a file", "cannot be used: @/",
                                [&](const std::string& folder, const std::string& name)
                                {
                                    // The temporary stream closes at the end of the statement, so
                                    // the file is on disk before the check runs.
                                    std::ofstream(folder + "/" + name) << "x";
                                    PlayerOptions options;
                                    options.userDataFolder = folder + "/" + name;
                                    return refusal(options);
                                }),
        FileTextLine::Printable("a user-data folder through a file", "--user-data @/",
                                [&](const std::string& folder, const std::string& name)
                                {
                                    std::ofstream(folder + "/" + name) << "x";
                                    PlayerOptions options;
                                    // Here the file is a middle part of the path, so the folder
                                    // "user" cannot be made beneath it.
                                    options.userDataFolder = folder + "/" + name + "/user";
                                    return refusal(options);
                                }),
        FileTextLine::Printable(
            "two data folders", "only one data folder may be given (@/",
            [](const std::string& folder, const std::string& name)
            {
                PlayerOptions options;
                std::string error;
                // The parser itself refuses this one, before any path is looked at, so nothing is
                // created on disk. The odd path goes first because the expected text has it right
                // after the bracket.
                EXPECT_FALSE(ParsePlayerOptions({folder + "/" + name, "Data"}, "Data", options, error));
                return error;
            }),
    });
}
