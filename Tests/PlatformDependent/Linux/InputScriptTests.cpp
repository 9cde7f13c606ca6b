/*
 * Feeds scripts of timed input events to InputScript, as text through Parse or as files through
 * Load, and checks what comes out. DeliverDue hands the events that are due to a sink;
 * RecordingSink turns them into lines of text, so a whole run is compared as a list of strings.
 * Reports about bad lines go to the console, so a ConsoleCapture has to exist before the parse or
 * load whose reports are checked. The tests cover the accepted grammar, refused lines, delivery by
 * frame, unusable files, the limit on reports and the escaping of foreign bytes.
 */
#include "PlatformDependent/Linux/InputScript.h"

#include "Tests/TestSupport/BlockedFifoReader.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/FileTextOnTheConsole.h"
#include "Tests/TestSupport/FuzzCorpus.h"
#include "Tests/TestSupport/TemporaryFolder.h"
#include "Tools/Fuzz/InputScriptFuzzInput.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{
// Writes each event it gets as one line of text.
class RecordingSink : public ShellEventSink
{
public:
    void Touch(TouchPhase phase, int finger, float x, float y) override
    {
        // Enumerators are written as their numbers, here and in the methods below, so the expected
        // strings depend on the order of the enums: a stationary touch is 2 and a canceled one 4.
        // Renumbering an enumerator breaks the comparisons even when the parser still works.
        Add("touch " + std::to_string(phase) + " " + std::to_string(finger) + " " + Num(x) + " " + Num(y));
    }
    void Acceleration(float x, float y, float z) override
    {
        Add("accel " + Num(x) + " " + Num(y) + " " + Num(z));
    }
    void LifeCycle(LifeCycleEvent event) override { Add("life " + std::to_string(static_cast<int>(event))); }
    void KeyboardText(const std::string& utf8) override { Add("text [" + utf8 + "]"); }
    void KeyboardKeyPressed(KeyboardKey key) override { Add("key " + std::to_string(static_cast<int>(key))); }
    void BackKeyPressed() override { Add("back"); }
    void TiltKeyChanged(TiltKey key, bool held) override
    {
        Add("tiltkey " + std::to_string(static_cast<int>(key)) + (held ? " down" : " up"));
    }
    void ScriptTilt(float right, float up) override { Add("tilt " + Num(right) + " " + Num(up)); }

    std::vector<std::string> events;

private:
    static std::string Num(float v)
    {
        char b[32];
        // %g drops trailing zeros and rounds to six significant digits: the script's 1e2 becomes
        // "100", and the float nearest to 0.6 becomes "0.6". Even a long result such as
        // "-1.17549e-38" fits the 32 bytes easily.
        std::snprintf(b, sizeof(b), "%g", v);
        return b;
    }
    void Add(const std::string& e) { events.push_back(e); }
};
} // namespace

TEST(InputScript, ReadsEveryKindOfEvent)
{
    InputScript script;
    ConsoleCapture console;
    // The lines also vary in form: a comment, a blank line, a carriage return before the line
    // feed, leading spaces, an exponent, and two spaces inside the typed text, which must arrive
    // unchanged.
    script.Parse("# a comment\n"
                 "\n"
                 "3 touch began 0 10 20.5\r\n"
                 "  4 touch moved 0 12 20\n"
                 "5 touch ended 0 12 20\n"
                 "6 touch canceled 2 1e2 -3\n"
                 "7 touch stationary 9999 0 0\n"
                 "8 accel 0.25 -0.5 -0.75\n"
                 "8 tilt 0.6 -0.8\n"
                 "9 resign\n"
                 "9 become\n"
                 "10 foreground\n"
                 "10 background\n"
                 "10 memorywarning\n"
                 "11 text héllo  world\n"
                 "12 key backspace\n"
                 "12 key return\n"
                 "12 key done\n"
                 "12 key dismiss\n"
                 "12 back\n"
                 "12 press right\n"
                 "12 release left\n"
                 "12 press up\n"
                 "12 release down\n"
                 "13 terminate\n",
                 "script");
    // A refused line is reported and left out, so a silent console shows that every line was
    // accepted before the events are compared.
    EXPECT_TRUE(console.Text().empty()) << console.Text();
    RecordingSink sink;
    // Frame 100 lies past the last event's frame, 13, so a single call delivers the whole script.
    script.DeliverDue(100, sink);
    // The 23 events come in the order of their lines. Life 0 to 5 are resign, become, foreground,
    // background, memorywarning and terminate; tiltkey 0 to 3 are right, left, up and down.
    const std::vector<std::string> expected = {
        "touch 0 0 10 20.5",
        "touch 1 0 12 20",
        "touch 3 0 12 20",
        "touch 4 2 100 -3",
        "touch 2 9999 0 0",
        "accel 0.25 -0.5 -0.75",
        "tilt 0.6 -0.8",
        "life 0",
        "life 1",
        "life 2",
        "life 3",
        "life 4",
        "text [héllo  world]",
        "key 0",
        "key 1",
        "key 2",
        "key 3",
        "back",
        "tiltkey 0 down",
        "tiltkey 1 up",
        "tiltkey 2 down",
        "tiltkey 3 up",
        "life 5",
    };
    EXPECT_EQ(sink.events, expected);
    EXPECT_TRUE(script.IsFinished());
}

TEST(InputScript, BadLinesAreReportedWithTheirNumberAndSkipped)
{
    struct Case
    {
        const char* line;
        // The text that must follow the line number in the report; more may come after it.
        const char* reason;
    };
    // 1000000001 would still fit a 32-bit int, so it is refused by a limit of the parser's own,
    // while 99999999999 would not fit at all. 1e300 is finite as a double but beyond a float's
    // range of about 3.4e38, so it does not count as a finite touch point. A lone space after
    // "text" is nothing to type.
    const Case cases[] = {
        {"touch began 0 1 2", "expected a frame count"},
        {"-1 resign", "expected a frame count"},
        {"1.5 resign", "expected a frame count"},
        {"99999999999 resign", "expected a frame count"},
        {"1000000001 resign", "expected a frame count"},
        {"4", "expected an event after the frame count"},
        {"4 jump", "unknown event 'jump'"},
        {"4 resign now", "'resign' takes no arguments"},
        {"4 touch began 0 1", "touch needs a phase, a finger, x and y"},
        {"4 touch began 0 1 2 3", "touch needs a phase, a finger, x and y"},
        {"4 touch landed 0 1 2", "unknown touch phase 'landed'"},
        {"4 touch began -1 1 2", "finger must be a number from 0 to 9999"},
        {"4 touch began 10000 1 2", "finger must be a number from 0 to 9999"},
        {"4 touch began 0 nan 2", "touch point must be two finite numbers"},
        {"4 touch began 0 1 inf", "touch point must be two finite numbers"},
        {"4 touch began 0 1e300 2", "touch point must be two finite numbers"},
        {"4 touch began 0 1x 2", "touch point must be two finite numbers"},
        {"4 accel 0 0", "accel needs x, y and z"},
        {"4 accel 0 0 z", "acceleration must be three finite numbers"},
        {"4 back now", "'back' takes no arguments"},
        {"4 tilt 0.5", "tilt needs right and up"},
        {"4 tilt 0.5 1.5", "tilt must be two numbers from -1 to 1"},
        {"4 tilt nan 0", "tilt must be two numbers from -1 to 1"},
        {"4 key escape", "key needs one of backspace, return, done, dismiss"},
        {"4 key", "key needs one of backspace, return, done, dismiss"},
        {"4 text", "text needs something to type"},
        {"4 press", "press needs one of right, left, up, down"},
        {"4 press sideways", "press needs one of right, left, up, down"},
        {"4 release up now", "release needs one of right, left, up, down"},
        {"4 text ", "text needs something to type"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.line);
        InputScript script;
        ConsoleCapture console;
        script.Parse(std::string("# first\n1 resign\n") + c.line + "\n2 become\n", "bad.txt");
        EXPECT_TRUE(console.Contains(std::string("Input script bad.txt line 3: ") + c.reason))
            << console.Text();
        EXPECT_TRUE(console.Contains("; skipped"));
        ASSERT_EQ(script.GetEvents().size(), 2u) << "the good lines around it are kept";
    }
}

TEST(InputScript, EventsWaitForTheirFrameAndKeepFileOrderWithinOne)
{
    InputScript script;
    // The frames are out of order on purpose. By frame 1 only foreground (life 2) is due; by frame
    // 4 the two events of frame 2 follow, resign before background as in the file; frame 5 brings
    // become and then accel.
    script.Parse("5 become\n2 resign\n5 accel 0 0 -1\n0 foreground\n2 background\n", "s");
    RecordingSink sink;
    script.DeliverDue(1, sink);
    EXPECT_EQ(sink.events, (std::vector<std::string>{"life 2"}));
    script.DeliverDue(1, sink);
    EXPECT_EQ(sink.events.size(), 1u) << "nothing is delivered twice";
    // No call is made for frame 2 itself: events whose frame was passed over are delivered late,
    // not dropped.
    script.DeliverDue(4, sink);
    EXPECT_EQ(sink.events, (std::vector<std::string>{"life 2", "life 0", "life 3"}));
    EXPECT_FALSE(script.IsFinished());
    script.DeliverDue(5, sink);
    EXPECT_EQ(sink.events,
              (std::vector<std::string>{"life 2", "life 0", "life 3", "life 1", "accel 0 0 -1"}));
    EXPECT_TRUE(script.IsFinished());
}

TEST(InputScript, FilesThatCannotBeUsed)
{
    TemporaryFolder folder;
    // One script serves all the loads below. The failed loads and the junk must leave no events in
    // it, or the count of two at the end would be wrong.
    InputScript script;
    {
        ConsoleCapture console;
        EXPECT_FALSE(script.Load(folder / "missing.txt"));
        EXPECT_TRUE(console.Contains("could not be opened: No such file or directory"));
    }
    {
        ConsoleCapture console;
        EXPECT_FALSE(script.Load(folder.Path()));
        EXPECT_TRUE(console.Contains("is a folder, not a file"));
    }
    {
        // Refused at once, never waited on.
        BlockedFifoReader fifo(folder / "fifo.txt");
        // Without the fifo the load would fail for another reason, a missing file, so the test
        // stops here.
        ASSERT_TRUE(fifo.Made());
        ConsoleCapture console;
        EXPECT_FALSE(script.Load(fifo.Path()));
        EXPECT_TRUE(console.Contains("could not be opened: it is not a regular file"));
        EXPECT_FALSE(fifo.ReleasedAReader()) << "the load waited for a writer";
    }
    {
        // Binary junk is read line by line and refused, never a crash.
        std::string junk(4096, '\0');
        // 7919 is odd, so the low byte runs through all 256 values before it repeats. The 4096
        // bytes hold each value 16 times, line feeds and zero bytes included.
        for (size_t i = 0; i < junk.size(); ++i)
            junk[i] = static_cast<char>((i * 7919) & 0xff);
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before it is loaded.
        std::ofstream(folder / "junk.bin", std::ios::binary) << junk;
        ConsoleCapture console;
        // Load tells whether the file could be read, not whether its lines were good: it returns
        // true here although no event comes of it.
        EXPECT_TRUE(script.Load(folder / "junk.bin"));
        EXPECT_TRUE(script.GetEvents().empty());
        EXPECT_TRUE(console.Contains("Input script"));
    }
    {
        std::ofstream(folder / "ok.txt") << "3 resign\n4 become";
        EXPECT_TRUE(script.Load(folder / "ok.txt"));
        EXPECT_EQ(script.GetEvents().size(), 2u) << "a last line without a line feed counts";
    }
}

// A script of junk names its first bad lines and counts the rest in one line.
TEST(InputScript, BadLinesPastTheFirstTenAreCountedInOneLine)
{
    const struct
    {
        int badLines;
        size_t named;
        const char* count; // nullptr: no count line
    } cases[] = {
        {1, 1, nullptr},
        {10, 10, nullptr},
        {11, 10, "Input script s: 1 more lines cannot be read and are skipped (the last is line 12)\n"},
        {740, 10, "Input script s: 730 more lines cannot be read and are skipped (the last is line 741)\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.badLines);
        std::string text = "1 resign\n";
        // Two kinds of bad line alternate. The second holds a zero byte, so its length of 15 is
        // given: built from the bare literal, the string would end after "4 touch".
        for (int i = 0; i < c.badLines; ++i)
            text += i % 2 == 0 ? "junk\n" : std::string("4 touch\0 began\n", 15);
        text += "2 become\n";
        InputScript script;
        ConsoleCapture console;
        script.Parse(text, "s");
        // The closing count says "are skipped" without the semicolon, so this finds only the lines
        // reported one by one.
        EXPECT_EQ(console.Count("; skipped"), c.named) << console.Text();
        EXPECT_EQ(console.Count("more lines cannot be read"), c.count != nullptr ? 1u : 0u);
        if (c.count != nullptr)
        {
            EXPECT_TRUE(console.Contains(c.count)) << console.Text();
        }
        EXPECT_EQ(script.GetEvents().size(), 2u) << "the good lines are kept";
    }
}

// A word quoted in a report shows a byte that is no printable character
// escaped (a terminal's escape sequence never reaches the console) and is cut
// when long.
TEST(InputScript, AQuotedWordShowsOnlyPrintableCharacters)
{
    // The cases cover control characters, broken UTF-8 and well-formed text that must stay as it
    // is. The bytes c2 9b are valid UTF-8, but for a control character, so they are escaped too.
    // Its literal is split before "31m" because a hex escape takes in every hex digit that
    // follows, and 3 and 1 are such digits.
    const struct
    {
        std::string word;
        const char* shown;
    } cases[] = {
        {"\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},
        {"del\x7f", "del\\x7f"},
        {"c1\xc2\x9b"
         "31m",
         "c1\\xc2\\x9b31m"},
        {"bad\xff\xc3", "bad\\xff\\xc3"},
        {"overlong\xc0\xaf", "overlong\\xc0\\xaf"},
        {"surrogate\xed\xa0\x80", "surrogate\\xed\\xa0\\x80"},
        {"h\xc3\xa9llo\xe2\x82\xac\xf0\x9f\x8e\xb2", "h\xc3\xa9llo\xe2\x82\xac\xf0\x9f\x8e\xb2"},
        {std::string(1000, 'w'), "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww..."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.shown);
        // The word is tried in two places that quote it: as an unknown event and as an unknown
        // touch phase.
        for (const std::string& line : {"4 " + c.word, "4 touch " + c.word + " 0 1 2"})
        {
            InputScript script;
            ConsoleCapture console;
            script.Parse(line + "\n", "s");
            EXPECT_TRUE(console.Contains(std::string("'") + c.shown + "'")) << console.Text();
            // The cast matters where char is signed: the bytes of é are above 0x7f, would compare
            // as negative and would fail the check although they are allowed.
            for (char byte : console.Text())
                ASSERT_TRUE(byte == '\n' || (static_cast<unsigned char>(byte) >= 0x20 && byte != 0x7f))
                    << console.Text();
        }
    }
}

// The input-script fuzz target's committed corpus, through the code the
// fuzzer runs.
TEST(InputScriptCorpus, EveryCorpusFileIsReadSafely)
{
    ConsoleCapture restored; // the run leaves the console silenced
    RunFuzzCorpus("InputScriptFuzzer",
                  [](const std::uint8_t* bytes, size_t size) { RunInputScriptFuzzInput(bytes, size); });
}

// The script's path may hold anyone's bytes: a script that cannot be read,
// or a line of it, is named escaped.
TEST(InputScript, AScriptThatCannotBeReadIsNamedEscaped)
{
    // EXPECT_FALSE is used because an ASSERT returns without a value and would not compile in a
    // lambda that returns a string.
    const auto load = [](const std::string& path)
    {
        InputScript script;
        EXPECT_FALSE(script.Load(path));
        return std::string();
    };
    ExpectFileTextShownEscapedAndShort({
        FileTextLine::Printable("a script that is not there", "Input script @/",
                                [&](const std::string& folder, const std::string& name)
                                { return load(folder + "/" + name); }),
        FileTextLine::Printable("a folder", "Input script @/",
                                [&](const std::string& folder, const std::string& name)
                                {
                                    // The folder takes the place of the script, so the load fails
                                    // on something that exists, unlike the case above.
                                    std::filesystem::create_directory(folder + "/" + name);
                                    return load(folder + "/" + name);
                                }),
        FileTextLine::Printable("a line that does not read", "Input script @/",
                                [&](const std::string& folder, const std::string& name)
                                {
                                    // "not" is no frame count, so the one line is refused while
                                    // the file itself can be read. That is why this case does not
                                    // go through the load helper, which expects Load to fail.
                                    std::ofstream(folder + "/" + name) << "not a step\n";
                                    InputScript script;
                                    script.Load(folder + "/" + name);
                                    return std::string();
                                }),
    });
}
