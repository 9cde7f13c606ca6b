/*
 * Checks what the plugins, the zip extractor and the PNG resizer print, and what they leave on
 * disk, when a file is damaged, misplaced or held by another player. The first test damages files
 * under a refused lock and compares the folder before and after. The other two hand tables of rows
 * to ExpectFileTextShownEscapedAndShort; a row pairs the text that marks a console line with an
 * action that puts a given name into a file or path and sets that line off. The helpers between
 * them build the bad inputs, some by changing a few bytes of a sound file so that one chosen step
 * fails.
 */
#include "PlatformDependent/NativePlugins/NativePluginHost.h"

#include "PlatformDependent/NativePlugins/BackgroundFileWriter.h"
#include "PlatformDependent/NativePlugins/DialogPlugin/DialogStandIn.h"
#include "PlatformDependent/NativePlugins/DialogPlugin/PngFileResizer.h"
#include "PlatformDependent/NativePlugins/DialogPlugin/ZipArchiveExtractor.h"
#include "PlatformDependent/NativePlugins/GameService/GameServiceStandIn.h"
#include "PlatformDependent/PreferenceStore/UserDataLock.h"
#include "Runtime/Serialize/FileUtilities.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/FileTextOnTheConsole.h"
#include "Tests/TestSupport/PngImage.h"
#include "Tests/TestSupport/QueuedMessageRecorder.h"
#include "Tests/TestSupport/ScopedPluginFolders.h"
#include "Tests/TestSupport/TemporaryFolder.h"

#include <gtest/gtest.h>
#include <minizip/zip.h>
#include <nlohmann/json.hpp>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace fs = std::filesystem;

namespace
{
// A second player on a user-data folder another holds (a lock is per open
// file, so one process stands for both) finds each plugin's file damaged: it
// says so, and leaves the file where it is, as it is, with no damaged copy
// beside it; the first player's file is not its to move.
TEST(NativePluginHost, ASecondPlayerLeavesADamagedPluginFileWhereItIs)
{
    TemporaryFolder folder;
    const std::string user = folder / "User";
    UserDataLock first;
    ASSERT_TRUE(first.Acquire(user));
    // Declared outside the block below so that the refused lock lives on through the whole test,
    // while the first lock, declared earlier, is destroyed after it.
    UserDataLock second;
    {
        // This capture ends with the block, so what the refused lock prints cannot satisfy the
        // searches made later in each case's own capture.
        ConsoleCapture console;
        ASSERT_FALSE(second.Acquire(user));
    }
    ScopedPluginFolders plugins(user, user + "/Documents");
    QueuedMessageRecorder recorder;

    // Each starter builds its plugin as a local, so the plugin is also destroyed before the
    // starter returns, inside the capture that surrounds the call.
    const struct
    {
        const char* file;
        std::function<void(const std::string& path)> start;
    } files[] = {
        {"GameService.json", [](const std::string& path) { GameServiceStandIn service(path); }},
        {"DialogPlugin.json",
         [](const std::string&)
         {
             // The path is not needed here: the dialog plugin finds DialogPlugin.json through the
             // folder set by ScopedPluginFolders, the same user folder the path is built from.
             DialogStandIn dialog;
             dialog.Start();
         }},
    };
    const struct
    {
        const char* what;
        // Making path/inside turns the path itself into a folder that is not empty, so the later
        // check can tell an untouched folder from one that was emptied or made anew.
        std::function<void(const std::string& path)> make;
    } damages[] = {
        {"not JSON", [](const std::string& path) { std::ofstream(path) << "{ broken"; }},
        {"a folder", [](const std::string& path) { fs::create_directories(path + "/inside"); }},
    };
    // Two files by two damages make four cases. They share one user folder, so each has to clear
    // its own path before the next begins.
    for (const auto& file : files)
        for (const auto& damage : damages)
        {
            SCOPED_TRACE(std::string(file.file) + ", " + damage.what);
            const std::string path = user + "/" + file.file;
            damage.make(path);
            // Taken before the plugin starts, so the checks below compare with the file as it was
            // made and not with whatever the start left there.
            const bool regular = fs::is_regular_file(path);
            // The reason is fetched first because the expected console line quotes it in brackets.
            // The assertion stops the test on an empty reason, with which the search below would
            // only look for a pair of empty brackets.
            const std::string inUse = UserDataWriteRefusal(path);
            ASSERT_NE(inUse, "");
            {
                ConsoleCapture console;
                file.start(path);
                EXPECT_TRUE(console.Contains(path)) << console.Text();
                EXPECT_TRUE(console.Contains("cannot be moved aside (" + inUse + ")")) << console.Text();
                // A line with these words would speak of a copy put elsewhere, which must not
                // happen while the first player holds the folder.
                EXPECT_FALSE(console.Contains("kept as")) << console.Text();
            }
            std::string text;
            // Reading has to succeed for the text file and fail for the folder, hence the
            // comparison with regular. In the folder case text must also stay empty.
            EXPECT_EQ(ReadStringFromFile(&text, path), regular);
            EXPECT_EQ(text, regular ? "{ broken" : "");
            EXPECT_TRUE(regular ? fs::is_regular_file(path) : fs::is_directory(path + "/inside"));
            // Looks through the whole user folder and not just for one expected name, so a damaged
            // copy is noticed whatever comes before or after ".damaged" in its name.
            for (const fs::directory_entry& entry : fs::directory_iterator(user))
                EXPECT_EQ(entry.path().filename().string().find(".damaged"), std::string::npos)
                    << entry.path();
            // remove_all takes a file as well as a folder with contents. Without it the second
            // damage would try to make a folder where the first left a text file, and
            // create_directories would throw.
            fs::remove_all(path);
        }
}
} // namespace

namespace
{
std::string QuotedName(const std::string& name)
{
    // dump adds the quotes and the escapes: a"b becomes "a\"b". It throws on bytes that are not
    // valid UTF-8, so names that go through here must be UTF-8.
    return nlohmann::json(name).dump();
}

// A JSON object that gives the member twice.
std::string MemberGivenTwice(const std::string& name)
{
    // Put together as text because a JSON object built with the library keeps one value per name.
    // For the name a the result is {"a": 1, "a": 2}.
    return "{" + QuotedName(name) + ": 1, " + QuotedName(name) + ": 2}";
}

void WriteText(const std::string& path, const std::string& text)
{
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // file is complete when the next call reads it. Binary mode keeps line-end bytes as given,
    // which the patched archives and images need.
    std::ofstream(path, std::ios::binary) << text;
}

// An archive of one entry holding bytes as they are given: stored (method 0)
// or as deflated data (Z_DEFLATED), with the CRC given.
bool MakeOneEntryArchive(const std::string& path, const std::string& name, int method,
                         const std::string& bytes, unsigned long crc)
{
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (zip == nullptr)
        return false;
    zip_fileinfo info = {};
    // The arguments after the method are level 0, raw 1 and zip64 0. Raw makes minizip store the
    // bytes untouched, so the matching close must supply the uncompressed size and the CRC itself.
    // Nothing compares them with the data, which is how a caller gets a wrong CRC or broken
    // deflate data into an otherwise well-formed archive.
    const bool written =
        zipOpenNewFileInZip2_64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method, 0, 1, 0) ==
            ZIP_OK &&
        zipWriteInFileInZip(zip, bytes.data(), static_cast<unsigned>(bytes.size())) == ZIP_OK &&
        zipCloseFileInZipRaw64(zip, bytes.size(), crc) == ZIP_OK;
    // zipClose stands first so that it runs even when writing failed; with the operands swapped, a
    // failed write would skip it and leave the handle open.
    return zipClose(zip, nullptr) == ZIP_OK && written;
}

// A sound archive of one small file.
bool MakeArchiveOfOne(const std::string& path, const std::string& name)
{
    const std::string bytes = "x";
    // Method 0 stores the byte as it is, so the CRC of the one byte is also right for the stored
    // data. The length 1 passed to crc32 must follow the text above if that changes.
    return MakeOneEntryArchive(path, name, 0, bytes,
                               crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), 1));
}

// Extracts the archive into folder/out; answers nothing (the lines go to the
// console).
std::string ExtractInto(const std::string& folder)
{
    // The extraction has to fail in every row that ends here, so each must first leave a faulty or
    // unplaceable archive at folder/a.zip. EXPECT is used because GoogleTest's fatal assertions
    // only work in functions that return void.
    EXPECT_FALSE(ExtractZipArchive(folder + "/a.zip", folder + "/out"));
    return std::string();
}

// Writes a 1 x 1 PNG file and reads its bytes back.
bool WriteOnePixelPng(const std::string& path, std::string& bytes)
{
    RGBAImage image;
    image.width = 1;
    image.height = 1;
    // Four bytes, RGBA, for the single pixel: opaque black. The buffer must hold width * height *
    // 4 bytes.
    image.pixels = {0, 0, 0, 255};
    return WritePng(path, image) && ReadStringFromFile(&bytes, path);
}

// A 1 x 1 PNG file whose second chunk's type is the name's first bytes.
bool MakePngWithChunkType(const std::string& path, const std::string& name)
{
    std::string bytes;
    // Starts from a sound image, so the signature and header chunk before the inserted bytes stay
    // valid and reading gets as far as the second chunk.
    if (!WriteOnePixelPng(path, bytes))
        return false;
    // After the signature (8 bytes) and the header chunk (25): an empty
    // chunk of that type.
    const std::string type = (name + "xxxx").substr(0, 4);
    // Twelve bytes go in at 8 + 25 = 33: a length of 0, the type and a CRC left at 0. The name ab
    // gives the type abxx, and the padding makes four bytes even of an empty name. The CRC is not
    // worked out, as the row using this file expects the complaint about the type.
    bytes.insert(33, std::string(4, '\0') + type + std::string(4, '\0'));
    WriteText(path, bytes);
    return true;
}

// A PNG file that reads as an image wider than the resizer takes.
bool MakeTooWidePng(const std::string& path)
{
    RGBAImage image;
    // One row keeps the file cheap despite its width: 16385 * 4 = 65540 bytes of pixels. The cast
    // makes that product a size_t calculation.
    image.width = 16385;
    image.height = 1;
    image.pixels.assign(size_t(image.width) * 4, 255);
    return WritePng(path, image);
}

// A PNG file whose header reads but whose pixels do not: its image data's
// first byte, the compressed stream's header, is damaged.
bool MakePngWithDamagedPixels(const std::string& path)
{
    std::string bytes;
    if (!WriteOnePixelPng(path, bytes))
        return false;
    // IDAT is the chunk's type and its data follows directly, so the first data byte is 4 past the
    // match. The check below guards that index in case the tag is absent or ends the file.
    const size_t type = bytes.find("IDAT");
    if (type == std::string::npos || type + 4 >= bytes.size())
        return false;
    // The low four bits of a zlib stream's first byte name the method, 8 for deflate; 0xff puts 15
    // there, so decompression fails at once. The header chunk lies earlier and is untouched, so
    // the image's size can still be read.
    bytes[type + 4] = '\xff';
    WriteText(path, bytes);
    return true;
}

// An archive of one entry whose end record counts two: the second entry's
// place holds no entry.
bool MakeArchiveCountingAnEntryItLacks(const std::string& path)
{
    std::string bytes;
    if (!MakeArchiveOfOne(path, "x") || !ReadStringFromFile(&bytes, path))
        return false;
    // The end record, 22 bytes without a comment: the entries on this disk
    // and in all (2 bytes each, little-endian) at 8 and 10.
    const size_t end = bytes.size() - 22;
    // With fewer than 22 bytes the subtraction above wraps round to a huge value. The size is
    // therefore tested first, which keeps compare from being called with a position past the end,
    // where it would throw.
    if (bytes.size() < 22 || bytes.compare(end, 4, "PK\x05\x06") != 0)
        return false;
    // Setting the low bytes is enough, since the high bytes of both counts are 0 in an archive of
    // one entry. Both change together because a reader may reject an archive whose two counts
    // disagree before it looks for any entry.
    bytes[end + 8] = bytes[end + 10] = 2;
    WriteText(path, bytes);
    return true;
}

// A game service state file: a player, and the member with its value (JSON
// text).
std::string GameServiceState(const std::string& member, const std::string& value)
{
    // Only the member's name is quoted here; the value goes in as it stands and must already be
    // JSON. The member a with the value 1 gives {"player": {"playerID": "L:1", "alias": "ok"},
    // "a": 1}.
    return R"({"player": {"playerID": "L:1", "alias": "ok"}, )" + QuotedName(member) + ": " + value + "}";
}
} // namespace

// Every console line that carries text from a plugin's file (a member's name,
// an alias, a board, an archive's entry, an image's chunk) shows it escaped
// and a long name in part, whatever the bytes.
TEST(NativePluginHost, FileTextReachesTheConsoleEscapedAndShort)
{
    TemporaryFolder user;
    ScopedPluginFolders plugins(user.Path(), user / "Documents");
    QueuedMessageRecorder recorder;
    // This must name the folder given to ScopedPluginFolders above, or the dialog plugin would not
    // meet the text written for it.
    const std::string dialogFile = user / "DialogPlugin.json";
    // The dialog plugin reads its file from the plugin folder, the game
    // service from the path it is given.
    const auto startDialog = [dialogFile](const std::string& text)
    {
        WriteText(dialogFile, text);
        DialogStandIn dialog;
        dialog.Start();
        // Pending writes are finished before the files are removed; one still waiting could bring
        // the file back afterwards. The rows share this path, so both the file and its .damaged
        // copy must be gone before the next row starts.
        FlushBackgroundFileWriters();
        std::filesystem::remove_all(dialogFile);
        std::filesystem::remove_all(dialogFile + ".damaged");
        return std::string();
    };
    const auto startGameService =
        [](const std::string& folder, const std::string& state, const std::string& configuration)
    {
        WriteText(folder + "/GameService.json", state);
        // An empty configuration means none: no file is written and the service below is given an
        // empty path in its place.
        if (!configuration.empty())
            WriteText(folder + "/Configuration.json", configuration);
        GameServiceStandIn service(folder + "/GameService.json",
                                   configuration.empty() ? std::string() : folder + "/Configuration.json");
        // The same three calls serve every game service row. Signing in prints the alias, and the
        // two Show calls print the dumps of boards and achievements, so the rows need to differ
        // only in the texts they pass.
        service.AuthenticateLocalPlayer();
        service.ShowLeaderboard(2, nullptr);
        service.ShowAchievements();
        return std::string();
    };
    // What JSON text holds: no byte that is no UTF-8; a file's own limits.
    constexpr size_t kLongJsonName = 400000;
    // An entry's name is only a field inside the archive, so it may be far longer than a file
    // system allows for a name.
    constexpr size_t kLongEntryName = 4000;
    // Common file systems allow 255 bytes for one name. Rows that need the name to exist on disk
    // stop here, and the row about a folder that cannot be made starts one byte above, at 256.
    constexpr size_t kLongFileName = 255;
    using Line = FileTextLine;
    // The flag is true in just the rows whose name travels through JSON, which must be UTF-8;
    // archive and image rows take other bytes too. In the markers, @ stands where the row's folder
    // appears in the path.
    ExpectFileTextShownEscapedAndShort({
        {"the dialog plugin's file gives a member twice", 0, kLongJsonName, true, Line::kPrintable,
         "the member \"",
         [&](const std::string&, const std::string& name) { return startDialog(MemberGivenTwice(name)); }},
        {"the dialog plugin's file has an unknown member", 0, kLongJsonName, true, Line::kPrintable,
         "unknown or of the wrong type: \"",
         [&](const std::string&, const std::string& name)
         { return startDialog("{" + QuotedName(name) + ": 1}"); }},
        {"the game service file gives a member twice", 0, kLongJsonName, true, Line::kPrintable,
         "the member \"",
         [&](const std::string& folder, const std::string& name)
         { return startGameService(folder, MemberGivenTwice(name), ""); }},
        {"the game service file has an unknown member", 0, kLongJsonName, true, Line::kPrintable,
         "unknown or of the wrong type: \"",
         [&](const std::string& folder, const std::string& name)
         { return startGameService(folder, GameServiceState(name, "1"), ""); }},
        {"the game service configuration gives a member twice", 0, kLongJsonName, true, Line::kPrintable,
         "the member \"",
         [&](const std::string& folder, const std::string& name)
         { return startGameService(folder, "{}", MemberGivenTwice(name)); }},
        {"the game service configuration has an unknown member", 0, kLongJsonName, true, Line::kPrintable,
         "unknown or of the wrong type: \"",
         [&](const std::string& folder, const std::string& name)
         { return startGameService(folder, "{}", "{" + QuotedName(name) + ": 1}"); }},
        {"the alias signs in", 0, kLongJsonName, true, Line::kPrintable, "Game service: signed in as ",
         [&](const std::string& folder, const std::string& name)
         {
             // The name is the alias itself here, so the state is written out in full:
             // GameServiceState always gives the alias ok.
             return startGameService(
                 folder, R"({"player": {"playerID": "L:1", "alias": )" + QuotedName(name) + "}}", "");
         }},
        {"the leaderboard's dump names a board", 0, kLongJsonName, true, Line::kDumped, "\"category\":\"",
         [&](const std::string& folder, const std::string& name)
         {
             // For a board b the member reads "scores": {"b": [{"value": 5, "date": 1}]}. The
             // valid player that GameServiceState adds lets the sign-in go ahead before the board
             // is shown.
             return startGameService(
                 folder,
                 GameServiceState("scores", "{" + QuotedName(name) + R"(: [{"value": 5, "date": 1}]})"), "");
         }},
        {"the achievements' dump names an achievement", 0, kLongJsonName, true, Line::kDumped,
         "Game service: achievements {\"",
         [&](const std::string& folder, const std::string& name)
         {
             // The same shape as the boards: an achievement b gives "achievements": {"b":
             // {"percentComplete": 50}}.
             return startGameService(
                 folder,
                 GameServiceState("achievements", "{" + QuotedName(name) + R"(: {"percentComplete": 50}})"),
                 "");
         }},
        {"an archive's entry would be written outside", 0, kLongEntryName, false, Line::kPrintable,
         "holds the entry \"../",
         [](const std::string& folder, const std::string& name)
         {
             // From folder/out, the leading ../ would put the entry directly in folder. The marker
             // contains that prefix, so the name under test begins right after it.
             EXPECT_TRUE(MakeArchiveOfOne(folder + "/a.zip", "../" + name));
             return ExtractInto(folder);
         }},
        {"an archive's entry cannot be read", 0, kLongEntryName, false, Line::kPrintable, "Cannot read ",
         [](const std::string& folder, const std::string& name)
         {
             // A method the reader does not know, in the entry's own header.
             EXPECT_TRUE(MakeArchiveOfOne(folder + "/a.zip", name));
             std::string bytes;
             EXPECT_TRUE(ReadStringFromFile(&bytes, folder + "/a.zip"));
             // Offset 8 of the first entry's local header is the low byte of its method: 4 bytes
             // of signature, 2 of version and 2 of flags come before it. The central directory at
             // the end still says stored, so the archive opens and lists normally and the trouble
             // only shows at the entry.
             bytes[8] = 14;
             WriteText(folder + "/a.zip", bytes);
             return ExtractInto(folder);
         }},
        {"an archive's entry is damaged (its CRC)", 0, kLongFileName, false, Line::kPrintable,
         "The archive entry ",
         [](const std::string& folder, const std::string& name)
         {
             // Stored data can be read to the end whatever it holds, so only the comparison with
             // the CRC can fail: 1 is not the CRC of abc.
             EXPECT_TRUE(MakeOneEntryArchive(folder + "/a.zip", name, 0, "abc", 1));
             return ExtractInto(folder);
         }},
        {"an archive's entry is damaged (its data)", 0, kLongFileName, false, Line::kPrintable,
         "The archive entry ",
         [](const std::string& folder, const std::string& name)
         {
             // Deflate reads from the lowest bit: 0xff marks a final block of type 3, which the
             // format reserves. Decompression therefore fails on the first byte, unlike the row
             // above, where the data itself reads well.
             EXPECT_TRUE(MakeOneEntryArchive(folder + "/a.zip", name, Z_DEFLATED, "\xff\xff\xff\xff", 1));
             return ExtractInto(folder);
         }},
        {"an archive's entry cannot be written", 0, kLongEntryName, false, Line::kPrintable,
         "Cannot write @/out/",
         [](const std::string& folder, const std::string& name)
         {
             EXPECT_TRUE(MakeArchiveOfOne(folder + "/a.zip", name));
             // A folder in its place (a long name cannot be made at all).
             std::error_code ignored;
             // A short name fails because a folder occupies the file's place. For a name over the
             // file system's limit this call fails too, and the error code overload keeps it from
             // throwing; the extractor then meets the same limit by itself.
             std::filesystem::create_directories(folder + "/out/" + name, ignored);
             return ExtractInto(folder);
         }},
        {"an archive's folder is a file", 0, kLongFileName, false, Line::kPrintable,
         "Cannot extract into @/out/",
         [](const std::string& folder, const std::string& name)
         {
             // The entry lies one level down, so the extractor needs a folder called name, where
             // the lines below put a plain file. That file really has to be created, hence the
             // limit of 255 bytes for the name.
             EXPECT_TRUE(MakeArchiveOfOne(folder + "/a.zip", name + "/inside"));
             std::filesystem::create_directories(folder + "/out");
             WriteText(folder + "/out/" + name, "a file");
             return ExtractInto(folder);
         }},
        {"an archive's folder cannot be made", kLongFileName + 1, kLongEntryName, false, Line::kPrintable,
         "Cannot create folder @/out/",
         [](const std::string& folder, const std::string& name)
         {
             // Nothing is put in the way: at 256 bytes or more the folder's name alone is too long
             // to be made.
             EXPECT_TRUE(MakeArchiveOfOne(folder + "/a.zip", name + "/inside"));
             return ExtractInto(folder);
         }},
        {"an image's chunk is of no type", 0, kLongEntryName, false, Line::kByItsLibrary,
         ": invalid chunk type",
         [](const std::string& folder, const std::string& name)
         {
             EXPECT_TRUE(MakePngWithChunkType(folder + "/image.png", name));
             // The size 2 by 2 is an ordinary one, so the failure comes from the file. Only the
             // name's first four bytes reach it, however long the name is.
             EXPECT_FALSE(ResizePngFile(folder + "/image.png", 2, 2));
             return std::string();
         }},
    });
    recorder.Drain();
}

// The plugins' files and folders may lie under names of anyone's bytes: every
// console line that names one shows its path escaped.
TEST(NativePluginHost, PathsReachTheConsoleEscaped)
{
    TemporaryFolder user;
    ScopedPluginFolders plugins(user.Path(), user / "Documents");
    // A folder under the name holding the file a line names, made or not.
    const auto in = [](const std::string& folder, const std::string& name, bool made)
    {
        // The path is returned in both cases, and making it twice does no harm. Without made
        // nothing exists on disk, which suits rows that need a file that cannot be opened.
        const std::string path = folder + "/" + name;
        if (made)
            fs::create_directories(path);
        return path;
    };
    const auto failedWriter = [&](const std::string& folder, const std::string& name)
    {
        // A limit of two bytes: every write of the state fails.
        BackgroundFileWriter writer(
            in(folder, name, true) + "/state.json", [] { return std::string("{\"a\": 1}"); }, std::string(),
            2);
        writer.MarkChanged();
        EXPECT_FALSE(writer.Flush());
        // Called while the writer is still alive and its state unsaved. The last two rows share
        // this action and differ only in the line they look for: the refused write, or the state
        // left unsaved at quit.
        FlushBackgroundFileWriters();
        return std::string();
    };
    using Line = FileTextLine;
    ExpectFileTextShownEscapedAndShort({
        Line::Printable("a zip archive that cannot be opened", "Cannot open the zip archive @/",
                        [&](const std::string& folder, const std::string& name)
                        {
                            EXPECT_FALSE(
                                ExtractZipArchive(in(folder, name, false) + "/a.zip", folder + "/out"));
                            return std::string();
                        }),
        Line::Printable("a zip archive that counts an entry it lacks", "The zip archive @/",
                        [&](const std::string& folder, const std::string& name)
                        {
                            // The first entry is sound, so the extractor gets past it and fails on
                            // the second one counted. The destination is outside the named folder,
                            // so the name can reach the console only through the archive's own
                            // path.
                            EXPECT_TRUE(MakeArchiveCountingAnEntryItLacks(in(folder, name, true) + "/a.zip"));
                            EXPECT_FALSE(ExtractZipArchive(folder + "/" + name + "/a.zip", folder + "/out"));
                            return std::string();
                        }),
        Line::Printable("a zip archive whose entry's name is too long", "The zip archive @/",
                        [&](const std::string& folder, const std::string& name)
                        {
                            EXPECT_TRUE(
                                MakeArchiveOfOne(in(folder, name, true) + "/a.zip", std::string(5000, 'e')));
                            EXPECT_FALSE(ExtractZipArchive(folder + "/" + name + "/a.zip", folder + "/out"));
                            return std::string();
                        }),
        Line::Printable("an entry written outside the destination", "which would be written outside @/",
                        [&](const std::string& folder, const std::string& name)
                        {
                            EXPECT_TRUE(MakeArchiveOfOne(in(folder, name, true) + "/a.zip", "../x"));
                            // Here the destination also lies under the name, because this message
                            // is searched for the destination's path and not the archive's.
                            EXPECT_FALSE(ExtractZipArchive(folder + "/" + name + "/a.zip",
                                                           folder + "/" + name + "/out"));
                            return std::string();
                        }),
        Line::Printable("a destination that cannot be made", "Cannot create folder @/",
                        [&](const std::string& folder, const std::string& name)
                        {
                            EXPECT_TRUE(MakeArchiveOfOne(folder + "/a.zip", "x"));
                            // The name itself becomes a plain file, so no folder can be made at
                            // the destination. The archive sits beside it and is sound.
                            WriteText(folder + "/" + name, "a file");
                            EXPECT_FALSE(ExtractZipArchive(folder + "/a.zip", folder + "/" + name));
                            return std::string();
                        }),
        Line::Printable("an entry's folder below the destination is a file", "Cannot extract into @/",
                        [&](const std::string& folder, const std::string& name)
                        {
                            EXPECT_TRUE(MakeArchiveOfOne(folder + "/a.zip", "sub/inside"));
                            fs::create_directories(in(folder, name, true) + "/out");
                            // The entry sub/inside needs sub as a folder, and this file takes its
                            // place. The folder out has to exist first, or the file could not be
                            // written.
                            WriteText(folder + "/" + name + "/out/sub", "a file");
                            EXPECT_FALSE(ExtractZipArchive(folder + "/a.zip", folder + "/" + name + "/out"));
                            return std::string();
                        }),
        Line::Printable("an image that cannot be read", "Cannot read the image @/",
                        [&](const std::string& folder, const std::string& name)
                        {
                            // The folder is made and only the image is absent, so the failure is
                            // about the file and not about its folder.
                            EXPECT_FALSE(ResizePngFile(in(folder, name, true) + "/missing.png", 2, 2));
                            return std::string();
                        }),
        Line::Printable("an image whose pixels cannot be read", "Cannot read the image @/",
                        [&](const std::string& folder, const std::string& name)
                        {
                            // The same message as in the row above, reached later: the header of
                            // this image reads, and its pixels fail.
                            EXPECT_TRUE(MakePngWithDamagedPixels(in(folder, name, true) + "/image.png"));
                            EXPECT_FALSE(ResizePngFile(folder + "/" + name + "/image.png", 2, 2));
                            return std::string();
                        }),
        Line::Printable("an image too wide to resize", "The image @/",
                        [&](const std::string& folder, const std::string& name)
                        {
                            EXPECT_TRUE(MakeTooWidePng(in(folder, name, true) + "/image.png"));
                            EXPECT_FALSE(ResizePngFile(folder + "/" + name + "/image.png", 2, 2));
                            return std::string();
                        }),
        Line::Printable("an image resized out of range", "Cannot resize @/",
                        [&](const std::string& folder, const std::string& name)
                        {
                            // No image is written here. The expected line is about resizing and
                            // not about reading, so the width of 0 has to be refused before the
                            // file is opened.
                            EXPECT_FALSE(ResizePngFile(in(folder, name, true) + "/image.png", 0, 2));
                            return std::string();
                        }),
        Line::Printable("a screenshot without a renderer", "Cannot write screenshot @/",
                        [&](const std::string& folder, const std::string& name)
                        {
                            // The host is built with nothing attached to it, and the folder is
                            // made so that a missing folder is not what stops the write.
                            PluginHostServices host;
                            EXPECT_FALSE(host.WriteScreenshot(in(folder, name, true) + "/shot.png"));
                            return std::string();
                        }),
        Line::Printable("a path outside the documents folder", "The path @/",
                        [&](const std::string& folder, const std::string& name)
                        {
                            std::string resolved;
                            // The documents folder set for this test is user/Documents, and this
                            // absolute path lies elsewhere, so it must be refused although its
                            // folder exists.
                            EXPECT_FALSE(ResolvePathInDocuments((in(folder, name, true) + "/a.png").c_str(),
                                                                resolved));
                            return std::string();
                        }),
        Line::Printable("a plugin file that cannot be written", "Cannot write @/",
                        [&](const std::string& folder, const std::string& name)
                        {
                            WriteText(folder + "/" + name, "a file");
                            // A plain file stands where the path needs a folder, so neither sub
                            // nor the state file below it can be created.
                            EXPECT_FALSE(WriteFileAtomically(folder + "/" + name + "/sub/state.json", "{}"));
                            return std::string();
                        }),
        Line::Printable("a plugin file that is a folder", "The state file @/",
                        [&](const std::string& folder, const std::string& name)
                        {
                            // Every part of the path is made as a folder, state.json included. The
                            // result must be kSetAside: a folder in the file's place is treated as
                            // damage and not as a file that is absent.
                            fs::create_directories(in(folder, name, true) + "/state.json");
                            std::string text;
                            EXPECT_EQ(
                                ReadPluginFile(folder + "/" + name + "/state.json", "state file", 1024, text),
                                PluginFileState::kSetAside);
                            return std::string();
                        }),
        Line::Printable("a damaged plugin file", "The state file @/",
                        [&](const std::string& folder, const std::string& name)
                        {
                            WriteText(in(folder, name, true) + "/state.json", "not JSON");
                            EXPECT_TRUE(SetPluginFileAside(folder + "/" + name + "/state.json", "state file",
                                                           "it is not JSON", false));
                            return std::string();
                        }),
        Line::Printable("a background write refused", "Cannot write @/", failedWriter),
        Line::Printable("a background write unsaved at quit", "Not saved at quit: @/", failedWriter),
    });
}
