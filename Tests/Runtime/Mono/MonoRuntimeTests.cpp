// Start and shutdown of the runtime.

#include "Runtime/Export/GUIStyleBindings.h"
#include "Runtime/Export/InternalCallTable.h"
#include "Runtime/Export/InternalCallThunk.h"
#include "Runtime/Mono/MonoMethodCall.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Mono/ScriptingService.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/FilePermissionsHold.h"
#include "Tests/TestSupport/FileTextOnTheConsole.h"
#include "Tests/TestSupport/InOwnProcess.h"
#include "Tests/TestSupport/LogEntryCapture.h"
#include "Tests/TestSupport/NativeFault.h"
#include "Tests/TestSupport/ScriptingTestFixture.h"
#include "Tests/TestSupport/TemporaryFolder.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
class RunningRuntime : public ScriptingTest
{
};

std::atomic<int> gFinalized{0};

void ReportFinalized()
{
    ++gFinalized;
}

std::atomic<bool> gSpinning{false};

void ReportSpinning()
{
    gSpinning.store(true);
}

// The ways another process sends a signal: si_code SI_USER, SI_QUEUE and
// SI_TKILL.
enum class SentBy
{
    kKill,
    kSigqueue,
    kTgkill
};

void SendSignal(int signal, SentBy way, long thread)
{
    switch (way)
    {
    case SentBy::kKill:
        kill(getpid(), signal);
        break;
    case SentBy::kSigqueue:
        sigqueue(getpid(), signal, sigval{});
        break;
    case SentBy::kTgkill:
        syscall(SYS_tgkill, getpid(), thread, signal);
        break;
    }
}

struct SentSignalCase
{
    int signal;
    SentBy way;
    const char* report; // the engine's report, or the sanitizer's
};

const SentSignalCase kSentSignalCases[] = {
    {SIGFPE, SentBy::kKill, "=== Native crash: SIGFPE sent by the process itself|AddressSanitizer: FPE"},
    {SIGFPE, SentBy::kSigqueue, "=== Native crash: SIGFPE sent by the process itself|AddressSanitizer: FPE"},
    {SIGFPE, SentBy::kTgkill, "=== Native crash: SIGFPE sent by the process itself|AddressSanitizer: FPE"},
    {SIGSEGV, SentBy::kKill, "=== Native crash: SIGSEGV sent by the process itself|AddressSanitizer: SEGV"},
    {SIGBUS, SentBy::kTgkill, "=== Native crash: SIGBUS sent by the process itself|AddressSanitizer: BUS"},
    {SIGABRT, SentBy::kSigqueue, "=== Native crash: SIGABRT sent by the process itself"},
    {SIGILL, SentBy::kKill, "=== Native crash: SIGILL sent by the process itself"},
};

// The folder can be listed and each of its entries looked at.
bool CanWalk(const std::string& folder)
{
    DIR* listed = opendir(folder.c_str());
    if (listed == nullptr)
        return false;
    bool walked = true;
    while (const dirent* entry = readdir(listed))
    {
        struct stat status;
        walked = walked && lstat((folder + "/" + entry->d_name).c_str(), &status) == 0;
    }
    closedir(listed);
    return walked;
}

void MakeFile(const std::string& path)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << "x";
}
} // namespace

TEST(PlatformAssemblyTest, ComparesTheAssemblyFolderWithThePaths)
{
    const std::vector<std::string> paths = {"/data/Managed", "/other"};
    struct Case
    {
        const char* path;
        bool platform;
    } cases[] = {
        {"/data/Managed/QueltEngine.dll", true},
        {"/other/Game.dll", true},
        {"\\data\\Managed\\Game.dll", true}, // backslashes read as '/'
        {"/data/Managed/Sub/Game.dll", false},
        {"/data/Game.dll", false},
        {"Game.dll", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsPlatformAssemblyPath(c.path, paths), c.platform) << c.path;
    EXPECT_TRUE(IsPlatformAssemblyPath("C:\\lib\\X.dll", {"C:/lib"}));
}

TEST(RuntimeVersion, FallsBackWhenTheOldCoreLibraryIsMissing)
{
    TemporaryFolder none;
    EXPECT_STREQ(ChooseMonoRuntimeVersion(none.Path()), "v4.0.30319");
    TemporaryFolder current;
    MakeFile(current / "mono/4.5/mscorlib.dll");
    EXPECT_STREQ(ChooseMonoRuntimeVersion(current.Path()), "v4.0.30319");
    TemporaryFolder old;
    MakeFile(old / "mono/2.0/mscorlib.dll");
    MakeFile(old / "mono/4.5/mscorlib.dll");
    EXPECT_STREQ(ChooseMonoRuntimeVersion(old.Path()), "v2.0.50727");
}

// The script assemblies' folder gives the runtime its library only where no
// folder on the way is a link (one out of it is left out unchecked), and
// where a folder in it cannot be walked (it cannot be listed, or its entries
// cannot be looked at), as there may be one there.
TEST(RuntimeVersion, AnOwnLibraryIsTakenOnlyWithoutFolderLinks)
{
    TemporaryFolder elsewhere;
    MakeFile(elsewhere / "mono/2.0/mscorlib.dll");
    MakeFile(elsewhere / "mono/4.5/mscorlib.dll");
    const struct
    {
        const char* name;
        std::vector<const char*> files;
        std::vector<std::pair<const char*, std::string>> links; // name -> target
        bool own;
        const char* closed = nullptr; // a folder given the mode below while the library is looked for
        mode_t mode = 0;
    } cases[] = {
        {"none", {}, {}, false},
        {"its own", {"mono/4.5/mscorlib.dll"}, {}, true},
        {"the runtime's folder a link", {}, {{"mono", elsewhere / "mono"}}, false},
        {"a version's folder a link", {"mono/config"}, {{"mono/4.5", elsewhere / "mono/4.5"}}, false},
        {"the other version's folder a link",
         {"mono/4.5/mscorlib.dll"},
         {{"mono/2.0", elsewhere / "mono/2.0"}},
         false},
        {"a folder deeper a link",
         {"mono/4.5/mscorlib.dll"},
         {{"mono/gac/System", elsewhere / "mono"}},
         false},
        {"a file a link",
         {"mono/4.5/mscorlib.dll"},
         {{"mono/4.5/System.dll", elsewhere / "mono/4.5/mscorlib.dll"}},
         true},
        {"a link to nothing", {"mono/4.5/mscorlib.dll"}, {{"mono/gac", elsewhere / "none"}}, true},
        {"a link in a folder that cannot be listed",
         {"mono/4.5/mscorlib.dll"},
         {{"mono/gac/System", elsewhere / "mono"}},
         false,
         "mono/gac",
         0300},
        {"a link in a folder whose entries cannot be looked at",
         {"mono/4.5/mscorlib.dll"},
         {{"mono/gac/System", elsewhere / "mono"}},
         false,
         "mono/gac",
         0600},
        {"a folder that cannot be listed, without links",
         {"mono/4.5/mscorlib.dll", "mono/gac/System.dll"},
         {},
         false,
         "mono/gac",
         0300},
    };
    std::string skipped; // rows whose folder could still be walked, and why
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TemporaryFolder managed;
        for (const char* file : c.files)
            MakeFile(managed / file);
        for (const auto& [name, target] : c.links)
        {
            std::filesystem::create_directories(std::filesystem::path(managed / name).parent_path());
            std::filesystem::create_symlink(target, managed / name);
        }
        if (c.closed == nullptr)
        {
            EXPECT_EQ(HoldsOwnRuntimeLibrary(managed.Path()), c.own);
            continue;
        }
        // Root walks any folder: the modes hold once this thread drops the
        // capabilities that override them.
        const std::string closed = managed / c.closed;
        ASSERT_EQ(chmod(closed.c_str(), c.mode), 0);
        {
            FilePermissionsHold hold;
            if (CanWalk(closed))
                skipped += std::string(c.name) + ": file permissions do not stop this thread\n";
            else
                EXPECT_EQ(HoldsOwnRuntimeLibrary(managed.Path()), c.own);
        }
        chmod(closed.c_str(), 0700);
    }
    if (!skipped.empty())
        GTEST_SKIP() << skipped;
}

// The runtime starts with the library and configuration of the folders it is
// given only where neither is reached through a folder link, at any depth;
// else with the installed runtime's, as the player's warning of links left
// out says. Each start in a process of its own, with links to the installed
// runtime's folders.
TEST(RuntimeVersion, TheRuntimeStartsWithTheGivenFoldersOnlyWithoutFolderLinks)
{
    const struct
    {
        const char* name;
        const char* linked;       // in the library's folder, to the installed runtime's "mono"; "" for none
        const char* linkedConfig; // in the configuration's, to the installed configuration's "mono"
        bool ownLibrary, ownConfig;
    } cases[] = {
        {"their own", "", "", true, true},
        {"the runtime's folder a link", "mono", "", false, true},
        {"a version's folder a link", "mono/4.5", "", false, true},
        {"a folder deeper a link", "mono/gac", "", false, true},
        {"the configuration's folder a link", "", "mono", true, false},
        {"a folder in the configuration's a link", "", "mono/4.5", true, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        InOwnProcess(
            [&c]
            {
                // The installed runtime's folders, as the runtime finds them by itself.
                mono_set_dirs(nullptr, nullptr);
                const std::string installed = mono_assembly_getrootdir();
                const std::string installedConfig = mono_get_config_dir();
                TemporaryFolder library, config;
                namespace fs = std::filesystem;
                std::error_code error;
                fs::create_directories(library / "mono/4.5");
                fs::copy_file(installed + "/mono/4.5/mscorlib.dll", library / "mono/4.5/mscorlib.dll", error);
                ASSERT_FALSE(error) << installed << ": " << error.message();
                fs::create_directories(config / "mono/4.5");
                fs::copy_file(installedConfig + "/mono/config", config / "mono/config", error);
                ASSERT_FALSE(error) << installedConfig << ": " << error.message();
                if (*c.linked != '\0')
                {
                    fs::remove_all(library / c.linked);
                    fs::create_directory_symlink(installed + "/" + c.linked, library / c.linked);
                }
                if (*c.linkedConfig != '\0')
                {
                    fs::remove_all(config / c.linkedConfig);
                    fs::create_directory_symlink(installedConfig + "/" + c.linkedConfig,
                                                 config / c.linkedConfig);
                }
                ConsoleCapture console;
                EXPECT_TRUE(InitializeMonoRuntime({library.Path()}, config.Path())) << console.Text();
                EXPECT_EQ(std::string(mono_assembly_getrootdir()), c.ownLibrary ? library.Path() : installed);
                EXPECT_EQ(std::string(mono_get_config_dir()), c.ownConfig ? config.Path() : installedConfig);
                CleanupMonoRuntime();
            });
    }
}

// The script assemblies' folder may lie under any name (anyone's bytes): the
// runtime, which crashed on a path that is no UTF-8 text, loads the
// assemblies there, then the engine's assembly the scripts need from the same
// folder, and their symbols (source lines in traces); the lines that name
// the folder show it escaped. A library of its own there is taken only under
// a path the runtime takes, else the installed one is, with a line. Each
// start in a process of its own.
TEST(ScriptAssemblyFolder, OfAnyNameLoadsItsAssembliesTheirReferencesAndSymbols)
{
    for (const FolderNameCase& c : kFolderNamesOfAnyBytes)
    {
        SCOPED_TRACE(c.what);
        InOwnProcess(
            [&c]
            {
                namespace fs = std::filesystem;
                mono_set_dirs(nullptr, nullptr);
                const std::string installed = mono_assembly_getrootdir();
                TemporaryFolder folder;
                const std::string managed = folder / (std::string(c.name) + "/Managed");
                fs::create_directories(managed + "/mono/4.5");
                for (const char* file : {"QueltEngine.dll", "QueltEngine.dll.mdb", "QueltTestScripts.dll",
                                         "QueltTestScripts.dll.mdb"})
                    fs::copy_file(ScriptingTestDataFolder() + "/Managed/" + file, managed + "/" + file);
                fs::copy_file(installed + "/mono/4.5/mscorlib.dll", managed + "/mono/4.5/mscorlib.dll");

                ConsoleCapture console;
                ASSERT_TRUE(InitializeMonoRuntime({managed}, managed)) << console.Text();
                EXPECT_EQ(std::string(mono_assembly_getrootdir()), c.plain ? managed : installed);
                InstallPlatformAssemblyCallback();
                MonoAssembly* scripts = LoadScriptAssembly(managed + "/QueltTestScripts.dll");
                ASSERT_NE(scripts, nullptr) << console.Text();
                MonoImage* image = mono_assembly_get_image(scripts);
                // A behaviour's class needs the engine's, which is not loaded yet.
                MonoClass* behaviour = mono_class_from_name(image, "QueltTests", "EventReceiver");
                ASSERT_NE(behaviour, nullptr);
                MonoClass* parent = mono_class_get_parent(behaviour);
                ASSERT_NE(parent, nullptr) << console.Text();
                EXPECT_STREQ(mono_class_get_name(parent), "MonoBehaviour");

                MonoClass* thrower = mono_class_from_name(image, "QueltTests", "Thrower");
                ASSERT_NE(thrower, nullptr);
                MonoObject* exception = nullptr;
                mono_runtime_invoke(mono_class_get_method_from_name(thrower, "Throw", 0), nullptr, nullptr,
                                    &exception);
                ASSERT_NE(exception, nullptr);
                const std::string trace = MonoStringToStd(mono_object_to_string(exception, nullptr));
                EXPECT_NE(trace.find("Throwers.cs:"), std::string::npos) << trace;

                const std::string text = console.Text();
                const std::string shown = folder.Path() + "/" + c.shown + "/Managed";
                for (const std::string& line :
                     {"Mono path[0] = '" + shown + "'\n",
                      "Platform assembly: " + shown + "/QueltTestScripts.dll (this message is harmless)\n",
                      "Platform assembly: " + shown + "/QueltEngine.dll (this message is harmless)\n"})
                    EXPECT_EQ(console.Count(line), 1u) << line << "\nin:\n" << text;
                EXPECT_EQ(
                    console.Count("The scripting runtime does not take its library in " + shown + "/mono ("),
                    c.plain ? 0u : 1u)
                    << text;
                EXPECT_TRUE(ShowsOnlyPrintableText(text));
                CleanupMonoRuntime();
            });
    }
}

TEST_F(RunningRuntime, RunsTheRootDomainWithTheChosenVersion)
{
    EXPECT_TRUE(IsMonoRuntimeRunning());
    EXPECT_FALSE(IsMonoRuntimeShuttingDown());
    EXPECT_STREQ(mono_domain_get_friendly_name(GetMonoRootDomain()), "Quelt Root Domain");
    EXPECT_EQ(mono_domain_get(), GetMonoRootDomain());
    std::string managed = ScriptingTestDataFolder() + "/Managed";
    EXPECT_EQ(GetMonoRuntimePaths(), std::vector<std::string>{managed});
    EXPECT_EQ(GetEngineAssemblyPath(), managed + "/QueltEngine.dll");
    // The installed runtime has only the current class library.
    EXPECT_STREQ(GetMonoRuntimeVersion(), "v4.0.30319");
    EXPECT_NE(ScriptingTestRuntime::StartupConsoleText().find(
                  "Mono runtime version v2.0.50727 is not installed, using v4.0.30319\n"),
              std::string::npos);
}

TEST_F(RunningRuntime, StartsOnlyOnce)
{
    LogEntryCapture log;
    ConsoleCapture quiet;
    EXPECT_FALSE(InitializeMonoRuntime({"/nowhere"}, "/nowhere"));
    ASSERT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(log.Entries()[0].message, "The scripting runtime can only be started once");
    EXPECT_TRUE(IsMonoRuntimeRunning());
}

// Shutdown runs the finalisers of the objects scripts left behind, stops
// managed calls, and the process then exits normally without the runtime's
// teardown wait.
TEST(MonoRuntimeShutdown, FinalisesAndExitsCleanly)
{
    ThreadsafeDeathTests style;
    EXPECT_EXIT(
        {
            if (!ScriptingTestRuntime::Start(ScriptingTestDataFolder(), {"QueltTestScripts.dll"}))
                std::exit(10);
            RegisterInternalCall("QueltTests.EngineCalls::ReportFinalized",
                                 InternalCallThunk<&ReportFinalized>::Address(), kInternalCallDirect);
            MonoMethod* make = mono_class_get_method_from_name(
                ScriptingTestRuntime::ScriptClass("QueltTests", "EngineCalls"), "MakeFinalizable", 1);
            int count = 5;
            void* args[] = {&count};
            CallStaticMonoMethodNoOut(make, args);
            CleanupMonoRuntime();
            if (IsMonoRuntimeRunning() || !IsMonoRuntimeShuttingDown())
                std::exit(11);
            if (gFinalized.load() != 5)
                std::exit(12);
            // Nothing managed runs any more; the service is inert again.
            if (ServiceSlot<ScriptingService>::Get().CallMethod(make, nullptr, nullptr, 0) != nullptr)
                std::exit(13);
            CleanupMonoRuntime(); // a second shutdown does nothing
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// Styles kept in statics are never finalised while the runtime runs; their
// native records go at shutdown (a leak check at the exit would report them
// otherwise).
TEST(MonoRuntimeShutdown, ReleasesTheRecordsOfStylesKeptInStatics)
{
    ThreadsafeDeathTests style;
    EXPECT_EXIT(
        {
            if (!ScriptingTestRuntime::Start(ScriptingTestDataFolder()))
                std::exit(10);
            // GUIStyle.none lives in a static of the engine's own.
            MonoClass* style = mono_class_from_name(ScriptingTestRuntime::Manager()->GetEngineImage(),
                                                    "QueltEngine", "GUIStyle");
            MonoMethod* none = style ? mono_class_get_method_from_name(style, "get_none", 0) : nullptr;
            if (none == nullptr || CallStaticMonoMethodNoOut(none, nullptr) == nullptr)
                std::exit(11);
            if (GetGUIStyleRecordCount() == 0)
                std::exit(12);
            CleanupMonoRuntime();
            std::exit(GetGUIStyleRecordCount() == 0 ? 0 : 13);
        },
        ::testing::ExitedWithCode(0), "");
}

// In a process of its own: the other tests keep one runtime running.
TEST(MonoRuntimeShutdown, WithoutARuntimeDoesNothing)
{
    ThreadsafeDeathTests style;
    EXPECT_EXIT(
        {
            CleanupMonoRuntime();
            std::exit(IsMonoRuntimeRunning() || IsMonoRuntimeShuttingDown() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

// A crash in native code while the runtime runs, on a thread of the engine's
// own, prints the stack with the crashing function (the engine's report, or
// the sanitizer's): the runtime's own report named no function of the
// executable.
TEST(MonoRuntimeCrash, ANativeCrashPrintsTheStackOfTheEngine)
{
    ThreadsafeDeathTests style;
    EXPECT_EXIT(
        {
            if (!ScriptingTestRuntime::Start(ScriptingTestDataFolder()))
                std::exit(10);
            std::thread(FaultInNativeCode).join();
            std::exit(0);
        },
        [](int status) { return !WIFEXITED(status) || WEXITSTATUS(status) != 0; }, "FaultInNativeCode");
}

// A crash signal that was sent (kill -FPE, sigqueue, tgkill), not raised by
// an instruction, is no fault of the managed code it interrupts: it ends the
// process with the crash report, never as the runtime's exception, which
// the runtime would make inside the signal (a hang when it lands in the
// allocator).
TEST(MonoRuntimeCrash, ASignalSentWhileManagedCodeRunsEndsWithTheCrashReport)
{
    ThreadsafeDeathTests style;
    for (const SentSignalCase& sent : kSentSignalCases)
    {
        SCOPED_TRACE(testing::Message()
                     << "signal " << sent.signal << ", way " << static_cast<int>(sent.way));
        EXPECT_EXIT(
            {
                alarm(60);
                if (!ScriptingTestRuntime::Start(ScriptingTestDataFolder(), {"QueltTestScripts.dll"}))
                    std::exit(10);
                RegisterInternalCall("QueltTests.EngineCalls::ReportSpinning",
                                     InternalCallThunk<&ReportSpinning>::Address(), kInternalCallDirect);
                MonoMethod* spin = mono_class_get_method_from_name(
                    ScriptingTestRuntime::ScriptClass("QueltTests", "EngineCalls"), "SpinForGood", 0);
                if (spin == nullptr)
                    std::exit(11);
                const long thread = syscall(SYS_gettid);
                std::thread(
                    [&sent, thread]
                    {
                        while (!gSpinning.load())
                            std::this_thread::sleep_for(std::chrono::milliseconds(1));
                        // Back from the internal call, in the loop.
                        std::this_thread::sleep_for(std::chrono::milliseconds(50));
                        SendSignal(sent.signal, sent.way, thread);
                    })
                    .detach();
                MonoObject* caught = CallStaticMonoMethodNoOut(spin, nullptr);
                std::fprintf(stderr, "The managed code went on: %s\n",
                             caught != nullptr
                                 ? MonoStringToStd(reinterpret_cast<MonoString*>(caught)).c_str()
                                 : "(nothing)");
                std::exit(0);
            },
            [](int status) { return !WIFEXITED(status) || WEXITSTATUS(status) != 0; }, sent.report);
    }
}
