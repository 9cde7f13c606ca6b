#include "PlatformDependent/Linux/PlayerOptions.h"

#include <cstdlib>

namespace
{
bool ParseFrameCount(const std::string& text, std::int64_t& out)
{
    if (text.empty() || text.size() > 10)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    out = std::strtoll(text.c_str(), nullptr, 10);
    return out >= 1 && out <= 1000000000;
}
} // namespace

bool ParsePlayerOptions(const std::vector<std::string>& arguments, const std::string& defaultDataFolder,
                        PlayerOptions& options, std::string& error)
{
    options = PlayerOptions();
    bool haveFolder = false;
    for (size_t i = 0; i < arguments.size(); ++i)
    {
        const std::string& a = arguments[i];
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
            if (!value(options.inputScript))
                return false;
        }
        else if (a == "--screenshot")
        {
            if (!value(options.screenshot))
                return false;
        }
        else if (a == "--user-data")
        {
            if (!value(options.userDataFolder))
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
            options.headlessScale = text[0] - '0';
        }
        else if (a == "--audio-wav")
        {
            if (!value(options.audioWav))
                return false;
        }
        else if (!a.empty() && a[0] == '-')
        {
            error = "unknown option " + a;
            return false;
        }
        else if (haveFolder)
        {
            error = "only one data folder may be given (" + options.dataFolder + ", " + a + ")";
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
    if (!haveFolder)
        options.dataFolder = defaultDataFolder;
    return true;
}

const char* GetPlayerUsage()
{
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
           "  --scale N            size of the screen or window: 1 (480 x 320) or 2 (960 x 640)\n"
           "  --help, -h           print this and exit\n";
}
