// The player's process entry: registers the script images and the plugins'
// entry points, reads the command line and runs the application loop with a
// desktop window, or headless.

#include "PlatformDependent/Linux/HeadlessBackend.h"
#include "PlatformDependent/Linux/InputScript.h"
#include "PlatformDependent/Linux/LinuxApplication.h"
#include "PlatformDependent/Linux/MainThreadStack.h"
#include "PlatformDependent/Linux/PlayerOptions.h"
#include "PlatformDependent/Linux/SDLWindowBackend.h"
#include "PlatformDependent/iPhonePlayer/PluginEntryPoints.h"
#include "Runtime/GfxDevice/opengles/HeadlessContextGLES.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Utilities/CrashReport.h"
#include "Runtime/Utilities/LogAssert.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace
{
// "Data" beside the executable (the build folder's baked data), or "Data" in
// the current directory when the executable's path is unknown.
std::string DefaultDataFolder()
{
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || executable.empty())
        return "Data";
    return (executable.parent_path() / "Data").string();
}

// Exit statuses besides 0, the engine start's 1 and the screenshot's 3
// (LinuxApplication): a command line, a file or folder it names or an input
// script that cannot be used; a window wanted where the window system cannot
// show one.
constexpr int kExitUnusableCommandLine = 2;
constexpr int kExitNoWindow = 4;

bool HasDisplay()
{
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 != nullptr && x11[0] != '\0') || (wayland != nullptr && wayland[0] != '\0');
}
} // namespace

int main(int argc, char** argv)
{
    // A crash, or a crash signal sent, prints its report from here on; a
    // stop ends the start at once.
    InstallCrashReport();
    InstallStopSignalHandlers();
    // The standard stream holds nothing back that the exit would have to
    // write (and wait for the reader with): the libraries that print through
    // it write each line at once.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const double started = MonotonicPacingClock().Now();
    KeepMainThreadStackAttributes();

    // The command line first: --help and a refused line print only their own text.
    std::vector<std::string> arguments(argv + 1, argv + argc);
    PlayerOptions options;
    std::string error;
    if (!ParsePlayerOptions(arguments, DefaultDataFolder(), options, error))
    {
        std::fprintf(stderr, "QueltPlayer: %s\n%s", error.c_str(), GetPlayerUsage());
        return kExitUnusableCommandLine;
    }
    if (options.help)
    {
        std::printf("%s", GetPlayerUsage());
        return 0;
    }
    if (!CheckPlayerPaths(options, error))
    {
        std::fprintf(stderr, "QueltPlayer: %s\n", error.c_str());
        return kExitUnusableCommandLine;
    }

    RegisterMonoAOTModules();
    ConsolePrintf("-> registered mono modules\n");

    InputScript script;
    if (!options.inputScript.empty() && !script.Load(options.inputScript))
        return kExitUnusableCommandLine;

    if (!options.headless && !HasDisplay())
    {
        ConsolePrintf("No display is set (DISPLAY, WAYLAND_DISPLAY): running headless\n");
        options.headless = true;
    }

    // Before any thread: the driver's load reads the environment.
    SetMonoCollectorDefaults();
    std::unique_ptr<WindowBackend> backend;
    if (options.headless)
    {
        // The driver loads first, alone; its context is then made while the
        // scripting runtime and the data start.
        HeadlessContextGLES::BeginDisplayInitialization();
        backend = std::make_unique<HeadlessBackend>(static_cast<float>(options.headlessScale));
    }
    else
    {
        // Unless --scale chose, the window is as large as the display has room for.
        auto window = std::make_unique<SDLWindowBackend>(
            options.scaleChosen ? static_cast<float>(options.headlessScale) : 0.0f);
        if (!window->IsReady())
            return kExitNoWindow;
        backend = std::move(window);
    }

    int status = 0;
    {
        LinuxApplication application(options, *backend, script);
        application.SetStartTime(started);
        status = application.Run();
    }
    backend.reset();
    return status;
}
