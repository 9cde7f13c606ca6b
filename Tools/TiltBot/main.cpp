// The tilt bot's program: plays levels of the baked game headless and
// prints one line a run (TiltBot.h has the format; --help too).

#include "Runtime/Utilities/LogAssert.h"
#include "Tools/TiltBot/TiltBot.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace
{
// What Parse gathers from the arguments. Scenes, routes and seeds are lists that main multiplies
// into jobs; noise and budget are shared by every job.
struct CommandLine
{
    TiltBotOptions options;
    std::vector<std::string> scenes;
    bool everyLevel = false;
    std::vector<TiltRouteKind> routes;
    std::vector<std::uint32_t> seeds;
    float noise = 0.03f;
    // Stays 0 only when --budget is absent, since the option itself refuses 0.
    double budget = 0.0;
    std::string output;
    bool help = false;
};

// Asks Linux for the path of the running binary, so the default data folder is found beside it
// whatever the working directory is. If the link cannot be read, the working directory is used
// instead.
std::string ExecutableFolder()
{
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string(".") : executable.parent_path().string();
}

// main passes a name only for a folder it made itself. With --user-data the name stays empty and
// nothing is deleted, so the caller's saved progress survives.
void RemoveOwnFolder(const std::string& folder)
{
    if (folder.empty())
        return;
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

bool ParseNumber(const std::string& text, double& value)
{
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    // The whole text has to be a number: "12x" stops strtod early and fails, and "inf", "nan" or
    // an overflowing "1e999" fail the finite test. The range checks of the callers rely on this.
    return !text.empty() && end != nullptr && *end == '\0' && std::isfinite(value);
}

// Reads the arguments from left to right. A repeated --scene, --route or --seeds adds to its list,
// while for other options with a value the last one wins. On false, error holds the message and
// line may be half filled.
bool Parse(const std::vector<std::string>& arguments, CommandLine& line, std::string& error)
{
    line.options.dataFolder = ExecutableFolder() + "/Data";
    line.options.levelsFolder = "Game/Levels";
    for (size_t i = 0; i < arguments.size(); ++i)
    {
        const std::string& argument = arguments[i];
        // Takes the next argument as the option's value and moves i onto it, so the loop does not
        // read it again as an option. Anything is accepted here, even text that starts with
        // dashes.
        auto value = [&](std::string& into)
        {
            if (i + 1 >= arguments.size())
            {
                error = argument + " needs a value";
                return false;
            }
            into = arguments[++i];
            return true;
        };
        std::string text;
        double number = 0.0;
        // Parsing goes on after --help, so a bad argument later on the line still ends in an error
        // instead of the help text.
        if (argument == "--help" || argument == "-h")
            line.help = true;
        else if (argument == "--all")
            line.everyLevel = true;
        else if (argument == "--data")
        {
            if (!value(line.options.dataFolder))
                return false;
        }
        else if (argument == "--levels")
        {
            if (!value(line.options.levelsFolder))
                return false;
        }
        else if (argument == "--user-data")
        {
            if (!value(line.options.userFolder))
                return false;
        }
        else if (argument == "--screenshot")
        {
            if (!value(line.options.screenshotFolder))
                return false;
        }
        else if (argument == "--output")
        {
            if (!value(line.output))
                return false;
        }
        else if (argument == "--scene")
        {
            if (!value(text))
                return false;
            if (!ParseNumber(text, number) || number < 1 || number > 9999 || number != std::floor(number))
                return (error = "--scene takes a scene number, not " + text), false;
            // Going through int gives one spelling for each scene, the same as --all produces:
            // "007" and "7.0" both become "7".
            line.scenes.push_back(std::to_string(static_cast<int>(number)));
        }
        else if (argument == "--route")
        {
            TiltRouteKind kind;
            if (!value(text))
                return false;
            if (!ParseTiltRouteKind(text, kind))
                return (error = "--route takes goal, pickups, fall or still, not " + text), false;
            line.routes.push_back(kind);
        }
        else if (argument == "--seeds")
        {
            if (!value(text))
                return false;
            std::istringstream list(text);
            std::string seed;
            while (std::getline(list, seed, ','))
            {
                // 4294967295 is the largest 32-bit seed, and a double holds it exactly, so the
                // cast below stays in range. "1,2,3" adds three seeds; "1,,2" fails because its
                // empty item is not a number.
                if (!ParseNumber(seed, number) || number < 0 || number > 4294967295.0 ||
                    number != std::floor(number))
                    return (error = "--seeds takes numbers separated by commas, not " + text), false;
                line.seeds.push_back(static_cast<std::uint32_t>(number));
            }
        }
        else if (argument == "--noise")
        {
            if (!value(text))
                return false;
            if (!ParseNumber(text, number) || number < 0 || number > 1)
                return (error = "--noise takes 0 to 1 g, not " + text), false;
            line.noise = static_cast<float>(number);
        }
        else if (argument == "--budget")
        {
            if (!value(text))
                return false;
            if (!ParseNumber(text, number) || number <= 0 || number > 3600)
                return (error = "--budget takes seconds (0 to 3600), not " + text), false;
            line.budget = number;
        }
        else if (argument == "--keys")
            line.options.keys = true;
        else if (argument == "--window")
            line.options.window = true;
        else if (argument == "--scale")
        {
            if (!value(text))
                return false;
            if (text != "1" && text != "2")
                return (error = "--scale takes 1 or 2, not " + text), false;
            line.options.scale = text == "1" ? 1 : 2;
        }
        else
            return (error = "unknown argument " + argument), false;
    }
    // The defaults wait until every argument is read, so that a given route or seed replaces the
    // default instead of joining it.
    if (line.routes.empty())
        line.routes.push_back(TiltRouteKind::kGoal);
    if (line.seeds.empty())
        line.seeds.push_back(1);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    CommandLine line;
    std::string error;
    if (!Parse(std::vector<std::string>(argv + 1, argv + argc), line, error))
    {
        std::fprintf(stderr, "TiltBot: %s\n%s", error.c_str(), GetTiltBotUsage());
        return 2;
    }
    // Comes before the check for levels, so --help works without --scene or --all.
    if (line.help)
    {
        std::printf("%s", GetTiltBotUsage());
        return 0;
    }
    // Levels found here are added after those named with --scene, so a level given both ways is
    // queued twice.
    if (line.everyLevel)
        for (const auto& [number, path] : FindLevelFiles(line.options.levelsFolder))
            line.scenes.push_back(std::to_string(number));
    if (line.scenes.empty())
    {
        std::fprintf(stderr, "TiltBot: no level to play (--scene N or --all)\n%s", GetTiltBotUsage());
        return 2;
    }

    // A fresh store of its own unless one is given.
    std::string ownFolder;
    if (line.options.userFolder.empty())
    {
        // mkdtemp writes the name it chose over the X's, so this must be a writable array. The
        // result points into it and is copied to ownFolder before the array goes out of scope.
        char pattern[] = "/tmp/quelt-tiltbot-XXXXXX";
        const char* made = mkdtemp(pattern);
        if (made == nullptr)
        {
            std::fprintf(stderr, "TiltBot: cannot make a folder for the saved progress\n");
            return 2;
        }
        ownFolder = made;
        line.options.userFolder = ownFolder;
    }

    // Each line is written whole and flushed as its run ends, to the output
    // and appended to the output file, so a run that dies keeps every line
    // before it.
    int output = -1;
    if (!line.output.empty())
    {
        // Append mode keeps the lines of earlier invocations and adds new ones at the end. The
        // descriptor is closed on exec, so programs started from here do not inherit it.
        output = open(line.output.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
        if (output < 0)
        {
            std::fprintf(stderr, "TiltBot: could not open %s: %s\n", line.output.c_str(),
                         std::strerror(errno));
            RemoveOwnFolder(ownFolder);
            return 1;
        }
    }
    bool written = true;
    bool allFinished = true;
    // Captures locals of main by reference, so it must not be called once main has returned.
    line.options.onResult = [&](const TiltBotResult& result)
    {
        // The write stands before && so that it still happens after an earlier one failed; the
        // other way round, one failure would drop all later lines.
        written = WriteTiltBotResultLine(FormatTiltBotResult(result) + "\n", output, stdout) && written;
        // One unfinished run, or one whose respawn is "wrong", turns this false for good, and
        // later good runs cannot restore it.
        allFinished = allFinished && result.finished && result.respawn != "wrong";
    };

    // Every combination becomes one job, with the seed changing fastest: two scenes, one route and
    // three seeds make six jobs, the first scene's three before the second's.
    std::vector<TiltBotJob> jobs;
    for (const std::string& scene : line.scenes)
        for (TiltRouteKind route : line.routes)
            for (std::uint32_t seed : line.seeds)
                jobs.push_back({scene, route, seed, line.noise, line.budget});
    RunTiltBot(line.options, jobs);

    RemoveOwnFolder(ownFolder);
    // close can report a write error that had been delayed until then, so its result counts before
    // the exit status is chosen.
    if (output >= 0 && close(output) != 0)
        written = false;
    if (!written)
    {
        std::fprintf(stderr, "TiltBot: could not write %s\n", line.output.c_str());
        return 1;
    }
    // Scripts can tell the outcomes apart: 0 when no result cleared allFinished, 1 for such a
    // result or for trouble with the output, 2 when the setup failed before the output was opened.
    return allFinished ? 0 : 1;
}
