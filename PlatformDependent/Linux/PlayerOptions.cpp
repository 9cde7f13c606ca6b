/*
 * Turns the player's argument list into a PlayerOptions and, in a separate step, tests the output
 * paths it names against the file system. Parsing looks only at the text, so a line can parse and
 * still fail CheckPlayerPaths, which needs the filled options. Both stop at the first problem and
 * hand back one message in error. The path checks create nothing: they ask what exists and what
 * access this user has, so the answer holds only for that moment.
 */
#include "PlatformDependent/Linux/PlayerOptions.h"

#include "Runtime/Serialize/FileUtilities.h"
#include "Runtime/Utilities/Word.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
bool ParseFrameCount(const std::string& text, std::int64_t& out)
{
    // Ten characters are enough for 1000000000 and keep strtoll far from overflow. "9999999999"
    // passes here and fails the range test below; a sign or a space fails the digit test.
    if (text.empty() || text.size() > 10)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    out = std::strtoll(text.c_str(), nullptr, 10);
    return out >= 1 && out <= 1000000000;
}

std::string SystemReason(int error)
{
    return std::strerror(error);
}

// A file the player writes at some point of the run: a new file renamed over
// the path (WriteBytesToFileAtomically, AtomicFileWriter), so this user may
// make files in its folder, and write the file that is there. Only a regular
// file is replaced: anything else there is refused (RefuseNonRegularOutput).
bool CheckWritableFile(const char* option, const std::string& path, std::string& error)
{
    // Returns false in every case, so callers can return its result directly. The reason comes in
    // by value, so building the message cannot change it.
    const auto refuse = [&](int reason)
    {
        error =
            std::string(option) + " " + PrintablePath(path) + " cannot be written: " + SystemReason(reason);
        return false;
    };
    struct stat status
    {
    };
    // lstat looks at the link itself, so a symbolic link reaches the regular-file test instead of
    // its target. ENOENT is the one failure that passes on to the folder check: the file is simply
    // not there yet.
    if (lstat(path.c_str(), &status) == 0)
    {
        error = RefuseNonRegularOutput(option, path);
        if (!error.empty())
            return false;
        if (access(path.c_str(), W_OK) != 0)
            return refuse(errno);
    }
    else if (errno != ENOENT)
        return refuse(errno);
    // Its folder must be there (a path through a file fails above).
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    // A bare name such as "shot.png" has an empty parent path, which stat would refuse, so the
    // current folder stands in for it.
    const std::string folder = parent.empty() ? std::string(".") : parent.string();
    if (stat(folder.c_str(), &status) != 0)
        return refuse(errno);
    // Making a file in a folder takes both write and search permission on it.
    return access(folder.c_str(), W_OK | X_OK) == 0 || refuse(errno);
}

// A folder the player saves into (made at the first save when it is not
// there): a folder this user may write, or the nearest folder above it that
// exists is one.
bool CheckWritableFolder(const char* option, const std::string& path, std::string& error)
{
    // Climbs from the path towards the root until something exists. For "saves/run1" with neither
    // part there, it tries "saves/run1", "saves" and then ".", and the first one found decides.
    std::filesystem::path folder(path);
    for (;;)
    {
        struct stat status
        {
        };
        // Unlike the check for files, this follows symbolic links, so a link to a folder serves as
        // that folder.
        if (stat(folder.c_str(), &status) == 0)
        {
            if (!S_ISDIR(status.st_mode))
            {
                error = std::string(option) + " " + PrintablePath(path) +
                        " cannot be used: " + PrintablePath(folder.string()) + " is not a folder";
                return false;
            }
            if (access(folder.c_str(), W_OK | X_OK) != 0)
            {
                error = std::string(option) + " " + PrintablePath(path) + " cannot be written" +
                        (folder.string() == path ? std::string()
                                                 : " (in " + PrintablePath(folder.string()) + ")") +
                        ": " + SystemReason(errno);
                return false;
            }
            return true;
        }
        // Only a missing name lets the climb go on. A path that runs through a regular file gives
        // ENOTDIR and is refused here.
        if (errno != ENOENT)
        {
            error =
                std::string(option) + " " + PrintablePath(path) + " cannot be used: " + SystemReason(errno);
            return false;
        }
        std::filesystem::path parent = folder.parent_path();
        if (parent.empty())
            parent = ".";
        // Both "/" and "." come back as their own parent here, so without this test the loop would
        // never end.
        if (parent == folder)
            return true;
        folder = parent;
    }
}
} // namespace

bool ParsePlayerOptions(const std::vector<std::string>& arguments, const std::string& defaultDataFolder,
                        PlayerOptions& options, std::string& error)
{
    // Starts from the defaults, so nothing stays from an earlier call. After a failure the options
    // may be partly filled and only error is meaningful.
    options = PlayerOptions();
    bool haveFolder = false;
    for (size_t i = 0; i < arguments.size(); ++i)
    {
        const std::string& a = arguments[i];
        // Takes the next argument and moves i onto it, so the loop's own step then passes both.
        // With "--scale", "2" at i = 0 it reads index 1 and leaves i at 1. An empty argument
        // counts as a missing value.
        auto value = [&](std::string& out)
        {
            if (i + 1 >= arguments.size() || arguments[i + 1].empty())
            {
                error = a + " needs a value";
                return false;
            }
            out = arguments[++i];
            return true;
        };
        // A file or folder: a value that begins with '-' is the next option.
        auto pathValue = [&](std::string& out)
        {
            if (!value(out))
                return false;
            // Reading the first character is in range because value refuses an empty string.
            if (out[0] == '-')
            {
                error = a + " needs a file or folder, not the option " + out + " (write ./" + out +
                        " for a file of that name)";
                return false;
            }
            return true;
        };
        if (a == "--headless")
            options.headless = true;
        else if (a == "--fixed-step")
            options.fixedStep = true;
        else if (a == "--startup-report")
            options.startupReport = true;
        else if (a == "--help" || a == "-h")
            options.help = true;
        else if (a == "--frames")
        {
            std::string text;
            // Uses value rather than pathValue, so "-5" gets the message about whole numbers
            // instead of the one about files.
            if (!value(text))
                return false;
            if (!ParseFrameCount(text, options.frames))
            {
                error = "--frames needs a whole number from 1 to 1000000000, not '" + text + "'";
                return false;
            }
        }
        else if (a == "--input")
        {
            if (!pathValue(options.inputScript))
                return false;
        }
        else if (a == "--screenshot")
        {
            if (!pathValue(options.screenshot))
                return false;
        }
        else if (a == "--user-data")
        {
            if (!pathValue(options.userDataFolder))
                return false;
        }
        else if (a == "--scale")
        {
            std::string text;
            if (!value(text))
                return false;
            if (text != "1" && text != "2")
            {
                error = "--scale needs 1 or 2, not '" + text + "'";
                return false;
            }
            // The text is exactly "1" or "2" by now, so the digit's distance from '0' is the
            // number: '2' - '0' = 2.
            options.headlessScale = text[0] - '0';
            options.scaleChosen = true;
        }
        else if (a == "--audio-wav")
        {
            if (!pathValue(options.audioWav))
                return false;
        }
        else if (!a.empty() && a[0] == '-')
        {
            // Must come after every known option and before the folder branches, or a mistyped
            // option would be taken for the data folder.
            error = "unknown option " + a;
            return false;
        }
        else if (haveFolder)
        {
            // Any second argument that is not an option ends up here, an empty one included, since
            // this is tested before emptiness.
            error = "only one data folder may be given (" + PrintablePath(options.dataFolder) + ", " +
                    PrintablePath(a) + ")";
            return false;
        }
        else if (a.empty())
        {
            error = "the data folder is empty";
            return false;
        }
        else
        {
            options.dataFolder = a;
            haveFolder = true;
        }
    }
    // The default applies only when no folder was named. An empty argument has already failed
    // above and does not fall back to it.
    if (!haveFolder)
        options.dataFolder = defaultDataFolder;
    return true;
}

bool CheckPlayerPaths(const PlayerOptions& options, std::string& error)
{
    // An empty path means the option was not given, as the parser accepts no empty value. Only
    // places the player writes to are tested; the input script and the data folder are not.
    if (!options.screenshot.empty() && !CheckWritableFile("--screenshot", options.screenshot, error))
        return false;
    if (!options.audioWav.empty() && !CheckWritableFile("--audio-wav", options.audioWav, error))
        return false;
    if (!options.userDataFolder.empty() && !CheckWritableFolder("--user-data", options.userDataFolder, error))
        return false;
    return true;
}

const char* GetPlayerUsage()
{
    // A single string literal, valid for the whole run and not to be freed. Its option list is
    // separate from the parser's branches, so a new option has to be added in both.
    return "usage: QueltPlayer [DATA_FOLDER] [options]\n"
           "  DATA_FOLDER          folder with mainData and Managed (default: the baked data)\n"
           "  --headless           no window: render into an off-screen framebuffer\n"
           "  --frames N           run N frames, then quit as if the application were closed\n"
           "  --input FILE         timed touches, tilt and life-cycle events (see InputScript.h)\n"
           "  --screenshot FILE    write the last frame as a PNG before quitting\n"
           "  --fixed-step         every frame advances time by exactly 1/60 s, without waiting\n"
           "  --user-data DIR      folder for saved preferences and documents\n"
           "  --startup-report     print the time from start to the first presented frame\n"
           "  --audio-wav FILE     write the sound into a WAV file instead of playing it\n"
           "  --scale N            size of the screen or window: 1 (480 x 320) or 2 (960 x 640);\n"
           "                       default: headless 1, a window 2 where the display has room\n"
           "  --help, -h           print this and exit\n";
}
