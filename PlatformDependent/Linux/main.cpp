// The player's process entry: registers the script images and the plugins'
// entry points, reads the command line and runs the application loop with a
// desktop window, or headless.

#include "PlatformDependent/Linux/HeadlessBackend.h"
#include "PlatformDependent/Linux/InputScript.h"
#include "PlatformDependent/Linux/LinuxApplication.h"
#include "PlatformDependent/Linux/MainThreadStack.h"
#include "PlatformDependent/Linux/PlayerOptions.h"
#include "PlatformDependent/Linux/SDLWindowBackend.h"
#include "PlatformDependent/Linux/ThreadPriorities.h"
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
#include <unistd.h>
#include <vector>

// The sanitizer trees check for leaks at the end of the process (below).
#if defined(__SANITIZE_ADDRESS__)
#define QUELT_CHECK_LEAKS_AT_END 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUELT_CHECK_LEAKS_AT_END 1
#endif
#endif
#if defined(QUELT_CHECK_LEAKS_AT_END)
#include <sanitizer/lsan_interface.h>
#endif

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

// Exit statuses besides 0 and LinuxApplication's: a command line, a file or
// folder it names or an input script that cannot be used.
constexpr int kExitUnusableCommandLine = 2;

// The run is over and all its quit does is done and written: the
// preferences and the plugins' files saved, the screenshot and the sound file
// complete, the boxes' processes ended. What an ordinary exit would add, the
// window system's and the GL driver's teardown and the libraries' exit
// handlers, frees what the system frees anyway, and waits for the libraries'
// own threads (SDL's device watcher, the driver's shader cache writer), which
// run at the lowest priority: on a busy machine, for seconds. The process
// ends without it, its threads at the player's priority (ThreadPriorities.h).
[[noreturn]] void EndProcess(int status)
{
#if defined(QUELT_CHECK_LEAKS_AT_END)
    // What the exit's check would have found: nothing still held is reported,
    // only what nothing reaches.
    __lsan_do_leak_check();
#endif
    LiftThreadsToTheProcessPriority();
    _exit(status);
}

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
            return LinuxApplication::kExitNoWindow;
        backend = std::move(window);
    }

    int status = 0;
    {
        LinuxApplication application(options, *backend, script);
        application.SetStartTime(started);
        status = application.Run();
    }
    EndProcess(status);
}

#undef QUELT_CHECK_LEAKS_AT_END
