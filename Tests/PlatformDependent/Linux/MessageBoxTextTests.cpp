// A box's text fitted to its room: lines wrapped at spaces (a long word
// between characters, never inside a UTF-8 character), and lines past the
// room left out with an ellipsis.

#include "PlatformDependent/Linux/MessageBoxText.h"
#include "PlatformDependent/Linux/SDLDialogPresenter.h"
#include "PlatformDependent/PreferenceStore/UserDataLock.h"
#include "Runtime/Utilities/Word.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace
{
// Every character 10 pixels wide.
int TenPerCharacter(const std::string& text)
{
    int characters = 0;
    for (unsigned char c : text)
        if ((c & 0xc0) != 0x80)
            ++characters;
    return characters * 10;
}

TEST(FitBoxText, WrapsLongLinesAndCutsWhatDoesNotFit)
{
    const struct
    {
        const char* what;
        std::string text;
        int width, lines;
        std::string fitted;
    } cases[] = {
        {"fits", "short line\nnext", 100, 5, "short line\nnext"},
        {"at the last space that fits", "one two three four", 100, 5, "one two\nthree four"},
        {"spaces at a break go", "abcd    efgh", 60, 5, "abcd\nefgh"},
        {"a word wider than the box", "abcdefghijkl xy", 50, 5, "abcde\nfghij\nkl xy"},
        {"indented lines keep their indent", "    1. Player  12 pickups", 160, 5,
         "    1. Player\n12 pickups"},
        {"carriage returns go", "ab\r\ncd", 100, 5, "ab\ncd"},
        {"empty lines stay", "a\n\nb\n", 100, 5, "a\n\nb\n"},
        {"UTF-8 characters stay whole", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 20, 5,
         "\xC3\xA9\xC3\xA9\n\xC3\xA9\xC3\xA9"},
        {"too many lines: the last kept ends in an ellipsis", "l1\nl2\nl3\nl4", 100, 2, "l1\nl2..."},
        {"the ellipsis fits the width", "abcdefgh abcdefgh abcdefgh", 80, 1, "abcde..."},
        {"no room at all", "abc def", 0, 0, "..."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string fitted = FitBoxText(c.text, c.width, c.lines, TenPerCharacter);
        EXPECT_EQ(fitted, c.fitted);
        size_t start = 0;
        while (start <= fitted.size())
        {
            const size_t end = std::min(fitted.find('\n', start), fitted.size());
            EXPECT_LE(TenPerCharacter(fitted.substr(start, end - start)), std::max(c.width, 30))
                << "line " << fitted.substr(start, end - start);
            start = end + 1;
        }
    }
}

// The notice of a user-data folder that another player uses (or whose lock
// cannot be taken) says its whole sentence in the box, as the box fits its
// text, whatever the folder's path: a long path is shortened in its middle
// (its start and its end stay); the console's line has it whole. The boxes
// of the player's window on an 800 x 600 screen and on a screen of the
// window's size, in the box's fonts: the X server's core font (on the
// virtual display) and the wide one it falls back to without a display.
TEST(FitTextToBox, TheNoticeOfAFolderInUseKeepsItsSentenceWholeWhateverThePath)
{
    const std::string sentence = "You can play on, but this player's progress will not be saved.";
    const struct
    {
        const char* name;
        int characterWidth, lineHeight;
    } fonts[] = {{"core font", 7, 18},
                 {"without a display", kFallbackBoxCharacterWidth, kFallbackBoxLineHeight}};
    const struct
    {
        int width, height;
    } screens[] = {{800, 600}, {480, 320}};
    const struct
    {
        const char* what;
        size_t length;     // of the folder's path, in bytes, at least (4000: about the longest there is)
        std::string piece; // its name is made of
    } folders[] = {
        {"short", 0, "u"},
        {"80 bytes", 80, "a"},
        {"81 bytes", 81, "a"},
        {"200 bytes", 200, "b"},
        {"1000 bytes", 1000, "c"},
        {"4000 bytes", 4000, "d"},
        {"UTF-8 names", 1000, "\xc3\xa9"},
        {"line breaks in its name", 200, "\n"},
    };
    for (const auto& folder : folders)
        for (const bool lockable : {true, false})
        {
            SCOPED_TRACE(std::string(folder.what) + (lockable ? ", in use" : ", not lockable"));
            TemporaryFolder temporary;
            // Names of up to 200 bytes each.
            std::string user = temporary / folder.piece;
            while (user.size() < folder.length)
                user += user.size() - user.rfind('/') > 200 && user.size() + 1 < folder.length ? "/"
                                                                                               : folder.piece;
            ASSERT_TRUE(std::filesystem::create_directories(user));
            UserDataLock first;
            if (lockable)
                ASSERT_TRUE(first.Acquire(user));
            else
                ASSERT_EQ(mkfifo((user + "/" + UserDataLock::kLockFileName).c_str(), 0600), 0);
            ConsoleCapture console;
            UserDataLock second;
            std::string told;
            ASSERT_FALSE(second.Acquire(user, &told));
            EXPECT_TRUE(console.Contains(PrintablePath(user)))
                << "the console's line has the path whole, escaped";

            const std::string shownStart = user.substr(0, 20), shownEnd = user.substr(user.size() - 20);
            const bool printable = folder.piece != "\n";
            if (printable)
            {
                EXPECT_NE(told.find(shownStart), std::string::npos) << told;
                EXPECT_NE(told.find(shownEnd), std::string::npos) << told;
            }
            EXPECT_EQ(told.find('\n'), std::string::npos) << told;
            for (const auto& font : fonts)
                for (const auto& screen : screens)
                {
                    SCOPED_TRACE(testing::Message()
                                 << font.name << ", screen " << screen.width << " x " << screen.height);
                    int width = 0, height = 0;
                    SDLDialogPresenter::LargestBox(screen.width, screen.height, 480, width, height);
                    const int characterWidth = font.characterWidth;
                    std::string shown =
                        FitTextToBox(told, width, height, font.lineHeight,
                                     [characterWidth](const std::string& line)
                                     { return static_cast<int>(line.size()) * characterWidth; });
                    // Read as one line: the box breaks its lines at spaces.
                    std::replace(shown.begin(), shown.end(), '\n', ' ');
                    EXPECT_TRUE(shown.ends_with(sentence)) << shown;
                }
        }
}
} // namespace
