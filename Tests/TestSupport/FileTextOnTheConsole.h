#pragma once
// The check every line that carries text from a file (a member's name, an
// archive's entry, a name in a data folder) passes: with each name a file can
// hold that a terminal would act on (its escape sequences, a C1 control in
// UTF-8 or as a bare byte) or that is far too long for a line, the line shows
// the name escaped (PrintableText, or the JSON escapes of a dump) and cut.

#include "Runtime/BaseClasses/TextAsset.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// Success when the text shows nothing raw that a terminal would act on or
// that is no UTF-8 text: only line feeds, printable ASCII and UTF-8 text
// without the C1 controls (U+0080-U+009F).
inline ::testing::AssertionResult ShowsOnlyPrintableText(const std::string& text)
{
    for (size_t at = 0; at < text.size();)
    {
        const unsigned char byte = static_cast<unsigned char>(text[at]);
        if (byte == '\n' || (byte >= 0x20 && byte <= 0x7e))
        {
            ++at;
            continue;
        }
        size_t end = at;
        while (end < text.size() && static_cast<unsigned char>(text[end]) >= 0x80)
            ++end;
        const std::string run = text.substr(at, end - at);
        bool c1 = false;
        for (size_t i = 0; i + 1 < run.size(); ++i)
            c1 = c1 || (run[i] == '\xc2' && static_cast<unsigned char>(run[i + 1]) <= 0x9f);
        if (run.empty() || c1 || !IsValidUTF8(run.data(), run.size()))
            return ::testing::AssertionFailure()
                   << "the byte " << int(byte) << " at " << at << " reaches the console: " << text;
        at = end;
    }
    return ::testing::AssertionSuccess();
}

// Folder names the file system takes that a line shows escaped, or that the
// scripting runtime cannot be given as they are, with the name as
// PrintableText shows it; the last is UTF-8 text shown as it is.
struct FolderNameCase
{
    const char* what;
    const char* name;
    const char* shown;
    bool plain; // the runtime is given it as it is
};
inline constexpr FolderNameCase kFolderNamesOfAnyBytes[] = {
    {"a byte that is no UTF-8", "q\xff", "q\\xff", false},
    {"an overlong form", "q\xc0\xaf", "q\\xc0\\xaf", false},
    {"a lone continuation byte", "q\x80", "q\\x80", false},
    {"a terminal's escape", "q\x1b[31mred", "q\\x1b[31mred", false},
    {"a line feed", "q\nline", "q\\x0aline", false},
    {"the runtime's list separator", "q:c", "q:c", false},
    {"UTF-8 text beyond ASCII", "q\xc3\xa9\xe6\xbc\xa2", "q\xc3\xa9\xe6\xbc\xa2", true},
};

// One line that carries a name from a file.
struct FileTextLine
{
    enum Shown
    {
        kPrintable,    // as PrintableText shows it
        kDumped,       // as a JSON dump escapes it
        kByItsLibrary, // a library's message shows the file's bytes its own way: only `before` is looked for
    };
    const char* line;
    // The names the file can hold: at most `longest` bytes and at least
    // `shortest`; only UTF-8 text where the file is JSON.
    size_t shortest;
    size_t longest;
    bool utf8Only;
    Shown shown;
    // What the line has right before the name ("@" stands for the folder
    // the file is made in).
    std::string before;
    // Makes the file in folder with the name in it and has the line said;
    // answers any text it said past the console (a start failure's lines).
    std::function<std::string(const std::string& folder, const std::string& name)> say;

    // A line that shows a file's or a folder's name, of any bytes up to the
    // longest the file system takes, as PrintableText does.
    static FileTextLine Printable(const char* line, std::string before,
                                  std::function<std::string(const std::string&, const std::string&)> say)
    {
        constexpr size_t kLongestName = 255;
        return FileTextLine{line, 0, kLongestName, false, kPrintable, std::move(before), std::move(say)};
    }
};

inline void ExpectFileTextShownEscapedAndShort(const std::vector<FileTextLine>& lines)
{
    // A long name runs of this letter: the line shows only its start.
    constexpr char kLongLetter = 'n';
    constexpr size_t kLongestShownRun = 1000;
    const struct
    {
        const char* what;
        const char* name;
        bool isLong; // the name goes on in kLongLetter to the line's longest
        const char* printable;
        const char* dumped;
        bool utf8;
    } names[] = {
        {"a terminal's escape sequences", "\x1b[31mred\x1b]0;title\x07", false,
         "\\x1b[31mred\\x1b]0;title\\x07", "\\u001b[31mred\\u001b]0;title\\u0007", true},
        {"a C1 control in UTF-8",
         "c1 \xc2\x9b"
         "2J",
         false, "c1 \\xc2\\x9b2J", "c1 \\u009b2J", true},
        {"a C1 control as a bare byte",
         "raw \x9b"
         "2J",
         false, "raw \\x9b2J", nullptr, false},
        {"a very long name", "\x1b[2J", true, "\\x1b[2Jnnnnnnnnnn", "\\u001b[2Jnnnnnnnnnn", true},
    };
    for (const FileTextLine& line : lines)
        for (const auto& c : names)
        {
            std::string name = c.name;
            if (c.isLong)
                name.append(line.longest - name.size(), kLongLetter);
            if (name.size() < line.shortest || name.size() > line.longest || (line.utf8Only && !c.utf8))
                continue;
            SCOPED_TRACE(std::string(line.line) + ", " + c.what);
            TemporaryFolder folder;
            ConsoleCapture console;
            const std::string said = line.say(folder.Path(), name);
            const std::string text = console.Text() + said;
            const std::string shown = line.shown == FileTextLine::kByItsLibrary ? std::string()
                                      : line.shown == FileTextLine::kDumped     ? c.dumped
                                                                                : c.printable;
            std::string before = line.before;
            for (size_t at = before.find('@'); at != std::string::npos; at = before.find('@', at + 1))
                before.replace(at, 1, folder.Path());
            EXPECT_NE(text.find(before + shown), std::string::npos) << text;
            EXPECT_TRUE(ShowsOnlyPrintableText(text));
            EXPECT_EQ(text.find(std::string(kLongestShownRun, kLongLetter)), std::string::npos)
                << "a long name is shown whole, " << text.size() << " bytes";
        }
}
