#include "PlatformDependent/iPhonePlayer/EngineBridge.h"

#include "PlatformDependent/NativePlugins/NativePluginHost.h"
#include "PlatformDependent/PreferenceStore/PreferenceFileStore.h"

#include "PlatformDependent/iPhonePlayer/WindowSurface.h"
#include "PlatformDependent/iPhonePlayer/iPhoneInput.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Misc/PlatformServices.h"
#include "Runtime/Misc/PlayerLoadingServices.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Mono/ScriptingService.h"
#include "Runtime/Serialize/FileRecord.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/DataFolderRecordReset.h"
#include "Tests/TestSupport/FileByteFlip.h"
#include "Tests/TestSupport/FilePermissionsHold.h"
#include "Tests/TestSupport/FileTextOnTheConsole.h"
#include "Tests/TestSupport/InOwnProcess.h"
#include "Tests/TestSupport/MemoryPreferenceStore.h"
#include "Tests/TestSupport/ScopedCurrentDirectory.h"
#include "Tests/TestSupport/TemporaryFolder.h"
#include "Tests/TestSupport/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sched.h>
#include <set>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
double gFakeSeconds = 0.0;
double FakeSeconds()
{
    return gFakeSeconds;
}

std::string Pid()
{
    return std::to_string(static_cast<int>(getpid()));
}
} // namespace

TEST(EngineBridge, UniqueNamesCountThroughTwoCharacters)
{
    ResetEngineBridgeForTests();
    std::vector<std::string> names;
    for (int i = 0; i < 77; ++i)
        names.push_back(GenerateUniqueTempName());
    EXPECT_EQ(names[0], Pid() + "-01");
    EXPECT_EQ(names[8], Pid() + "-09");
    EXPECT_EQ(names[9], Pid() + "-0:");
    EXPECT_EQ(names[73], Pid() + "-0z");
    EXPECT_EQ(names[74], Pid() + "-10");
    EXPECT_EQ(names[75], Pid() + "-11");
}

TEST(EngineBridge, UniqueNamesStayUniqueAndPrintable)
{
    ResetEngineBridgeForTests();
    std::set<std::string> seen;
    for (int i = 0; i < 20000; ++i)
    {
        const std::string name = GenerateUniqueTempName();
        ASSERT_TRUE(seen.insert(name).second) << name;
        ASSERT_LT(name.size(), 32u);
        for (char c : name)
            ASSERT_TRUE(c >= '!' && c <= '~') << name;
    }
}

TEST(EngineBridge, TimeSinceStartupStartsAtZeroOnTheFirstCall)
{
    ResetEngineBridgeForTests();
    gFakeSeconds = 500.0;
    SetPlatformClock(&FakeSeconds);
    EXPECT_EQ(GetTimeSinceStartup(), 0.0);
    gFakeSeconds = 501.25;
    EXPECT_DOUBLE_EQ(GetTimeSinceStartup(), 1.25);
    SetPlatformClock(nullptr);
    EXPECT_EQ(GetTimeSinceStartup(), 0.0);
    EXPECT_GE(GetTimeSinceStartup(), 0.0);
}

TEST(EngineBridge, PlayerSettingsOrientationMapping)
{
    const int cases[][2] = {{0, 1}, {1, 2}, {2, 4}, {3, 3}, {4, 0}, {7, 0}, {-1, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(MapPlayerSettingsOrientation(c[0]), c[1]) << c[0];
}

TEST(EngineBridge, ContentScaleReachesTheTouchLayerAndTheWorldPlays)
{
    ResetEngineBridgeForTests();
    EXPECT_EQ(GetContentScale(), 1.0f);
    SetContentScale(2.0f);
    EXPECT_EQ(GetTouchInputEnvironment().GetContentScale(), 2.0f);
    ResetEngineBridgeForTests();
    EXPECT_TRUE(IsWorldPlaying());
}

TEST(EngineBridge, AccelerometerSamplesReachTheInput)
{
    InputInit();
    iPhoneAccelerometerEvent(0.25f, -0.5f, -0.75f, 3.0);
    const Vector3f a = GetAcceleration();
    EXPECT_EQ(a.x, 0.25f);
    EXPECT_EQ(a.y, -0.5f);
    EXPECT_EQ(a.z, -0.75f);
    InputShutdown();
}

namespace
{
class BridgePauseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegisterAllClasses();
        Object::InitializeAllClasses();
        ManagerTable::InitializeClassIDs();
        ResetPlayerState();
        SetPreferenceStore(&preferences);
        build = CreateObjectFromCode<BuildSettings>();
        SetManagerPtrInTable(kManagerBuildSettings, build);
        time = CreateObjectFromCode<TimeManager>();
        SetManagerPtrInTable(kManagerTimeManager, time);
        InputInit();
    }
    void TearDown() override
    {
        InputShutdown();
        DeleteObject(time);
        DeleteObject(build);
        SetPreferenceStore(nullptr);
        ResetPlayerState();
    }

    MemoryPreferenceStore preferences;
    BuildSettings* build = nullptr;
    TimeManager* time = nullptr;
};
} // namespace

TEST_F(BridgePauseTest, PauseAndResumeSetTheStateAndSaveThePreferences)
{
    iPhonePause(true);
    EXPECT_EQ(GetPlayerPause(), 2);
    EXPECT_EQ(preferences.writes, 1);
    iPhonePause(false);
    EXPECT_EQ(GetPlayerPause(), 0);
    EXPECT_EQ(preferences.writes, 2);
}

TEST_F(BridgePauseTest, AFrameInWhichAValueChangedEndsByWritingThePreferences)
{
    iPhoneFrame();
    EXPECT_EQ(preferences.writes, 0) << "nothing changed";

    PlayerPrefs::SetInt("highest", 3);
    PlayerPrefs::SetString("times", "8.5;0");
    iPhoneFrame();
    EXPECT_EQ(preferences.writes, 1) << "one write for the frame's changes";
    EXPECT_EQ(preferences.written, preferences.values);
    iPhoneFrame();
    iPhoneFrame();
    EXPECT_EQ(preferences.writes, 1);

    // A paused player runs no frame; the pause itself writes as before.
    iPhonePause(true);
    EXPECT_EQ(preferences.writes, 2);
    PlayerPrefs::SetInt("highest", 4);
    iPhoneFrame();
    EXPECT_EQ(preferences.writes, 2);
    iPhonePause(false);
    EXPECT_EQ(preferences.written.at("highest"), "4");
    // The frame asks again for the change the resume wrote (a file store
    // that is up to date has nothing to do then).
    iPhoneFrame();
    EXPECT_EQ(preferences.writes, 4);
}

TEST_F(BridgePauseTest, AFrameWriteThatFailsIsTriedAgainAtTheNextChangeNotEveryFrame)
{
    TemporaryFolder folder;
    std::ofstream(folder / "blocked") << "a file where the folder should be";
    PreferenceFileStore store(folder / "blocked/Preferences.txt");
    SetPreferenceStore(&store);
    ConsoleCapture console;

    PlayerPrefs::SetInt("highest", 3);
    for (int i = 0; i < 5; ++i)
        iPhoneFrame();
    EXPECT_EQ(console.Count("Could not save preferences"), 1u);
    EXPECT_TRUE(store.HasUnsavedChanges());

    PlayerPrefs::SetInt("highest", 4);
    for (int i = 0; i < 5; ++i)
        iPhoneFrame();
    EXPECT_EQ(console.Count("Could not save preferences"), 2u);
    SetPreferenceStore(&preferences);
}

TEST_F(BridgePauseTest, WhilePausedNeitherInputStepsNorFramesRun)
{
    iPhoneInputStep();
    iPhoneFrame();
    const unsigned inputFrames = GetInputFrameCount();
    const int loopFrames = time->GetLoopFrameCount();

    iPhonePause(true);
    for (int i = 0; i < 3; ++i)
    {
        iPhoneInputStep();
        iPhoneFrame();
    }
    EXPECT_EQ(GetInputFrameCount(), inputFrames);
    EXPECT_EQ(time->GetLoopFrameCount(), loopFrames);

    iPhonePause(false);
    iPhoneInputStep();
    iPhoneFrame();
    EXPECT_EQ(GetInputFrameCount(), inputFrames + 1);
    EXPECT_EQ(time->GetLoopFrameCount(), loopFrames + 1);
}

namespace
{
class FakeScripting : public ScriptingService
{
public:
    bool InitializeRuntime(const std::vector<std::string>& folders, const std::string& config) override
    {
        givenFolders = folders;
        givenConfig = config;
        return starts;
    }
    bool starts = true;
    std::vector<std::string> givenFolders;
    std::string givenConfig;
};
} // namespace

TEST(EngineStart, EachFailingStageGivesItsLine)
{
    // The start installs the player's platform and plugin host: what was
    // there before comes back when the test ends.
    ScopedService<PlatformServices> keepPlatform(ServiceSlot<PlatformServices>::GetInstalled());
    ScopedService<PluginHostServices> keepPluginHost(ServiceSlot<PluginHostServices>::GetInstalled());
    ScopedCurrentDirectory directory;
    DataFolderRecordReset resetRecord;
    TemporaryFolder folder;
    const std::string data = folder / "Data";
    ASSERT_EQ(mkdir(data.c_str(), 0755), 0);
    FakeScripting scripting;
    ServiceSlot<ScriptingService>::Install(&scripting);

    scripting.starts = false;
    EXPECT_EQ(RunEngineStartStages(folder.Path(), data), "   mono intialization failed\n");
    EXPECT_EQ(scripting.givenFolders, std::vector<std::string>{data + "/Managed"});
    EXPECT_EQ(scripting.givenConfig, data + "/Managed");

    scripting.starts = true;
    {
        ConsoleCapture console;
        EXPECT_EQ(RunEngineStartStages(folder.Path(), data), "   engine intialization failed\n");
        EXPECT_TRUE(console.Contains("No mainData file was found, quitting player!\n"));
        // A folder the data build did not make is not checked, and says so once.
        EXPECT_EQ(console.Count("were not checked: it has no record of them"), 1u) << console.Text();
    }

    // Without the built-in resources nothing could draw text or skins.
    for (const char* file : {"mainData", "resources.assets"})
        std::filesystem::copy_file(TestBuildPath(std::string("Data/") + file), data + "/" + file);
    EXPECT_EQ(RunEngineStartStages(folder.Path(), data),
              "   built-in resources file " + data +
                  "/quelt default resources could not be loaded: it cannot be opened: No such file or "
                  "directory\n");
    CleanupEngine();
    GetPlayerLoadingServices().DestroyPersistentManager();

    // With the baked data but no window system the device cannot be made.
    std::filesystem::copy_file(TestBuildPath("Data/quelt default resources"),
                               data + "/quelt default resources");
    SetSurfaceHost(nullptr);
    EXPECT_EQ(RunEngineStartStages(folder.Path(), data), "   gfx device intialization failed\n");
    // The engine came up without graphics: it goes down again.
    CleanupEngine();
    GetPlayerLoadingServices().DestroyPersistentManager();
    ServiceSlot<LoadingServices>::Install(nullptr);
    ServiceSlot<ScriptingService>::Install(nullptr);
}

// The data build's record of the data folder is read before the scripting
// runtime starts and the Managed folder is compared with it: a file that
// differs gives its line, whatever the damage; a record that cannot be read
// or does not read (its own check fails) gives the record's line; files that
// are gone, and symbols, are left to the load, which says why. Anything in
// Managed that is not a regular file or a folder gives its line whatever its
// name (the runtime opens files there itself and would wait on a FIFO for
// good), and a file the record does not list is named once. A folder without
// the record (or with an earlier build's record of the assemblies alone) says
// once what was not checked.
TEST(EngineStart, ScriptAssembliesThatDifferFromTheRecordAreNamed)
{
    DataFolderRecordReset resetRecord;
    namespace fs = std::filesystem;
    const auto fifo = [](const char* name)
    { return [name](const std::string& data) { ASSERT_EQ(mkfifo((data + "/" + name).c_str(), 0600), 0); }; };
    struct Case
    {
        const char* what;
        std::function<void(const std::string& data)> damage;
        const char* line; // the failure's line; nullptr: none
        const char* said; // a console line said once ("were not checked", "did not write"); nullptr: none
    } cases[] = {
        {"as built", [](const std::string&) {}, nullptr, nullptr},
        {"no record", [](const std::string& data) { fs::remove(data + "/DataFiles.txt"); }, nullptr,
         "The data files and script assemblies in @ were not checked: it has no record of them "
         "(DataFiles.txt)"},
        {"a byte flipped", [](const std::string& data) { FlipFileByte(data + "/Managed/Game.dll", 100); },
         "   script assembly @/Managed/Game.dll could not be loaded: it is damaged (4096 bytes, CRC-32 ",
         nullptr},
        {"cut short", [](const std::string& data) { fs::resize_file(data + "/Managed/Game.dll", 4095); },
         "   script assembly @/Managed/Game.dll could not be loaded: it is damaged (4095 bytes; ", nullptr},
        {"gone", [](const std::string& data) { fs::remove(data + "/Managed/Game.dll"); }, nullptr, nullptr},
        {"symbols flipped, left to the load",
         [](const std::string& data) { FlipFileByte(data + "/Managed/Game.dll.mdb", 10); }, nullptr, nullptr},
        {"symbols swapped, left to the load",
         [](const std::string& data)
         {
             fs::copy_file(data + "/Managed/Engine.dll", data + "/Managed/Game.dll.mdb",
                           fs::copy_options::overwrite_existing);
         },
         nullptr, nullptr},
        {"symbols a FIFO, left to the load",
         [&](const std::string& data)
         {
             fs::remove(data + "/Managed/Game.dll.mdb");
             fifo("Managed/Game.dll.mdb")(data);
         },
         nullptr, nullptr},
        {"symbols of an assembly the record does not list a FIFO", fifo("Managed/mscorlib.dll.mdb"),
         "   @/Managed/mscorlib.dll.mdb in the script assemblies' folder is not a regular file: it is a FIFO",
         nullptr},
        {"the record with a line added",
         [](const std::string& data) { std::ofstream(data + "/DataFiles.txt", std::ios::app) << "junk\n"; },
         "   data file record @/DataFiles.txt could not be read: its lines are damaged (", nullptr},
        {"the record with a byte flipped",
         [](const std::string& data) { FlipFileByte(data + "/DataFiles.txt", 30); },
         "   data file record @/DataFiles.txt could not be read: its lines are damaged (", nullptr},
        {"the record a FIFO",
         [&](const std::string& data)
         {
             fs::remove(data + "/DataFiles.txt");
             fifo("DataFiles.txt")(data);
         },
         "   data file record @/DataFiles.txt could not be read: it is not a regular file", nullptr},
        {"the record a folder",
         [](const std::string& data)
         {
             fs::remove(data + "/DataFiles.txt");
             fs::create_directory(data + "/DataFiles.txt");
         },
         "   data file record @/DataFiles.txt could not be read: it is a folder", nullptr},
        {"the record a link to an endless device",
         [](const std::string& data)
         {
             fs::remove(data + "/DataFiles.txt");
             fs::create_symlink("/dev/zero", data + "/DataFiles.txt");
         },
         "   data file record @/DataFiles.txt could not be read: it is not a regular file", nullptr},
        {"a FIFO the runtime looks for", fifo("Managed/mscorlib.dll"),
         "   @/Managed/mscorlib.dll in the script assemblies' folder is not a regular file: it is a FIFO",
         nullptr},
        {"a FIFO under the plugin library's name", fifo("Managed/QueltPlugins"),
         "   @/Managed/QueltPlugins in the script assemblies' folder is not a regular file: it is a FIFO",
         nullptr},
        {"a FIFO under any name, no record",
         [&](const std::string& data)
         {
             fs::remove(data + "/DataFiles.txt");
             fifo("Managed/.hidden~")(data);
         },
         "   @/Managed/.hidden~ in the script assemblies' folder is not a regular file: it is a FIFO",
         "The data files and script assemblies in @ were not checked: it has no record of them "
         "(DataFiles.txt)"},
        {"a FIFO in a folder of it",
         [&](const std::string& data)
         {
             fs::create_directories(data + "/Managed/mono/4.5");
             fifo("Managed/mono/4.5/mscorlib.dll")(data);
         },
         "   @/Managed/mono/4.5/mscorlib.dll in the script assemblies' folder is not a regular file: it is a "
         "FIFO",
         nullptr},
        {"a link to an endless device",
         [](const std::string& data) { fs::create_symlink("/dev/zero", data + "/Managed/Game.dll.config"); },
         "   @/Managed/Game.dll.config in the script assemblies' folder is not a regular file: it is a "
         "device",
         nullptr},
        {"links to folders outside it, one deep down",
         [](const std::string& data)
         {
             fs::create_directory_symlink("/", data + "/Managed/root");
             fs::create_directories(data + "/Managed/de/at");
             fs::create_directory_symlink("../../..", data + "/Managed/de/at/up");
         },
         nullptr,
         "Links in the script assemblies' folder @/Managed to folders outside it are left out (the scripting "
         "runtime opens no folder through a link there): de/at/up (to @), root (to /)"},
        {"a file the build did not write",
         [](const std::string& data)
         {
             std::ofstream(data + "/Managed/mscorlib.dll") << "x";
             fs::create_directory(data + "/Managed/de");
             std::ofstream(data + "/Managed/de/Game.resources.dll") << "x";
         },
         nullptr,
         "Files in the script assemblies' folder @/Managed that the data build did not write (DataFiles.txt "
         "does "
         "not list them): de/Game.resources.dll, mscorlib.dll"},
        {"an earlier build's record of the assemblies, one cut short",
         [](const std::string& data)
         {
             fs::remove(data + "/DataFiles.txt");
             std::vector<FileRecordEntry> entries(3);
             std::string error;
             entries[0].name = "Engine.dll";
             entries[1].name = "Game.dll";
             entries[2].name = "Game.dll.mdb";
             for (FileRecordEntry& entry : entries)
                 ASSERT_TRUE(MeasureFile(data + "/Managed/" + entry.name, entry.size, entry.crc, error));
             std::ofstream(data + "/Managed/ManagedFiles.txt") << FormatFileRecord(entries);
             fs::resize_file(data + "/Managed/Game.dll", 4095);
         },
         "   script assembly @/Managed/Game.dll could not be loaded: it is damaged (4095 bytes; ",
         "The data files in @ were not checked: it has no record of them (DataFiles.txt), only of its script "
         "assemblies"},
    };
    const auto in = [](const char* text, const std::string& data)
    {
        std::string line = text;
        for (size_t at = line.find('@'); at != std::string::npos; at = line.find('@', at + data.size()))
            line.replace(at, 1, data);
        return line;
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TemporaryFolder folder;
        const std::string data = folder / "Data";
        std::filesystem::create_directories(data + "/Managed");
        std::ofstream(data + "/mainData", std::ios::binary) << std::string(500, 'm');
        std::ofstream(data + "/Managed/Engine.dll", std::ios::binary) << std::string(1000, 'e');
        std::ofstream(data + "/Managed/Game.dll", std::ios::binary) << std::string(4096, 'g');
        std::ofstream(data + "/Managed/Game.dll.mdb", std::ios::binary) << std::string(300, 's');
        std::string error;
        ASSERT_TRUE(RecordFolderFiles(data, error)) << error;
        c.damage(data);

        ConsoleCapture console;
        std::string lines = LoadDataFolderRecord(data);
        if (lines.empty())
            lines = ScriptAssemblyFolderRefusals(data + "/Managed");
        EXPECT_EQ(console.Count("were not checked") + console.Count("did not write") +
                      console.Count("left out"),
                  c.said != nullptr ? 1u : 0u)
            << console.Text();
        if (c.said != nullptr)
        {
            EXPECT_TRUE(console.Contains(in(c.said, data))) << console.Text();
        }
        if (c.line == nullptr)
        {
            EXPECT_EQ(lines, "");
            continue;
        }
        EXPECT_EQ(lines.rfind(in(c.line, data), 0), 0u) << lines;
        EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
    }
}

// A name in the script assemblies' folder, or one the data build's record
// lists there (anyone's bytes), reaches the start's lines escaped, and a long
// one in part.
TEST(EngineStart, NamesFromTheDataFolderShowEscapedAndShort)
{
    DataFolderRecordReset resetRecord;
    namespace fs = std::filesystem;
    // The start's lines about the data folder: the record's, then the
    // script assemblies' folder's.
    const auto startLines = [](const std::string& data)
    {
        const std::string lines = LoadDataFolderRecord(data);
        return lines.empty() ? ScriptAssemblyFolderRefusals(data + "/Managed") : lines;
    };
    constexpr size_t kLongFileName = 255;
    ExpectFileTextShownEscapedAndShort({
        {"a FIFO in the script assemblies' folder", 0, kLongFileName, false, FileTextLine::kPrintable,
         "   @/Data/Managed/",
         [&](const std::string& folder, const std::string& name)
         {
             const std::string data = folder + "/Data";
             fs::create_directories(data + "/Managed");
             EXPECT_EQ(mkfifo((data + "/Managed/" + name).c_str(), 0600), 0);
             return startLines(data);
         }},
        {"a script assembly the record lists is damaged", 0, kLongFileName, false, FileTextLine::kPrintable,
         "   script assembly @/Data/Managed/",
         [&](const std::string& folder, const std::string& name)
         {
             const std::string data = folder + "/Data";
             fs::create_directories(data + "/Managed");
             std::ofstream(data + "/Managed/" + name, std::ios::binary) << std::string(100, 'a');
             std::string error;
             EXPECT_TRUE(RecordFolderFiles(data, error)) << error;
             FlipFileByte(data + "/Managed/" + name, 10);
             return startLines(data);
         }},
    });
}

// The data folder may lie in a folder of any name (anyone's bytes): every
// start line that names a path there shows that folder's name escaped, and
// a long one whole, as it shows the names of the files.
TEST(EngineStart, TheDataFolderOfAnyNameShowsEscapedInTheStartLines)
{
    DataFolderRecordReset resetRecord;
    namespace fs = std::filesystem;
    // A data folder with a script assembly, recorded, in a folder of the name;
    // damage then changes it and the start's lines about it are said.
    const auto start = [](const std::string& folder, const std::string& name,
                          const std::function<void(const std::string& data)>& damage)
    {
        const std::string data = folder + "/" + name + "/Data";
        fs::create_directories(data + "/Managed");
        std::ofstream(data + "/mainData", std::ios::binary) << std::string(100, 'm');
        std::ofstream(data + "/Managed/Game.dll", std::ios::binary) << std::string(100, 'g');
        std::string error;
        EXPECT_TRUE(RecordFolderFiles(data, error)) << error;
        damage(data);
        const std::string lines = LoadDataFolderRecord(data);
        return lines.empty() ? ScriptAssemblyFolderRefusals(data + "/Managed") : lines;
    };
    const auto line =
        [&](const char* what, const char* before, std::function<void(const std::string&)> damage)
    {
        return FileTextLine::Printable(what, before,
                                       [=](const std::string& folder, const std::string& name)
                                       { return start(folder, name, damage); });
    };
    ExpectFileTextShownEscapedAndShort({
        line("the record cannot be read", "   data file record @/",
             [](const std::string& data)
             {
                 fs::remove(data + "/DataFiles.txt");
                 fs::create_directory(data + "/DataFiles.txt");
             }),
        line("no record", "The data files and script assemblies in @/",
             [](const std::string& data) { fs::remove(data + "/DataFiles.txt"); }),
        line("a record without its check line", "The data file record @/",
             [](const std::string& data)
             {
                 std::ifstream in(data + "/DataFiles.txt");
                 std::string first, rest;
                 std::getline(in, first);
                 rest.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
                 in.close();
                 std::ofstream(data + "/DataFiles.txt", std::ios::trunc) << rest;
             }),
        line("a file the build did not write", "Files in the script assemblies' folder @/",
             [](const std::string& data) { std::ofstream(data + "/Managed/Extra.dll") << "x"; }),
        line("a link out of the folder", "Links in the script assemblies' folder @/",
             [](const std::string& data) { fs::create_directory_symlink("/", data + "/Managed/root"); }),
        line("a FIFO", "   @/",
             [](const std::string& data) { EXPECT_EQ(mkfifo((data + "/Managed/x.dll").c_str(), 0600), 0); }),
        line("a script assembly damaged", "   script assembly @/",
             [](const std::string& data) { FlipFileByte(data + "/Managed/Game.dll", 10); }),
    });
}

// However many files the record does not list, their warning names what
// fits a line and counts the rest.
TEST(EngineStart, ManyUnlistedScriptFilesAreNamedUpToALineAndCounted)
{
    TemporaryFolder folder;
    const std::string data = folder / "Data";
    std::filesystem::create_directories(data + "/Managed");
    std::ofstream(data + "/mainData", std::ios::binary) << "m";
    std::ofstream(data + "/Managed/Game.dll", std::ios::binary) << "g";
    std::string error;
    ASSERT_TRUE(RecordFolderFiles(data, error)) << error;
    constexpr int kFiles = 10000;
    for (int i = 0; i < kFiles; ++i)
        std::ofstream(data + Format("/Managed/Extra%05d.dll", i)) << "x";

    DataFolderRecordReset resetRecord;
    ConsoleCapture console;
    ASSERT_EQ(LoadDataFolderRecord(data), "");
    EXPECT_EQ(ScriptAssemblyFolderRefusals(data + "/Managed"), "");
    ASSERT_EQ(console.Count("did not write"), 1u) << console.Text();
    const std::string& text = console.Text();
    const size_t named = console.Count(".dll");
    const std::string rest = Format(", Extra%05zu.dll and %zu more", named - 1, kFiles - named);
    EXPECT_NE(text.find(rest), std::string::npos) << text.substr(text.size() - 200);
    EXPECT_LT(text.size(), 10000u) << "one line's worth";
    EXPECT_GT(named, 100u);
}

// The walk of the script assemblies' folder reads each folder once and
// follows no link to a folder: links that lead back into it (to itself, from
// deep down to the top, through each other) cost nothing and hide nothing, as
// what they lead to is walked under its own name; a link out of it (to "/",
// to the data folder above) is left out, as the runtime opens no folder
// through a link there. However deep a real folder lies, it is walked.
TEST(EngineStart, ScriptFolderWalkReadsEachFolderOnceWhateverItsLinks)
{
    namespace fs = std::filesystem;
    // @ in a link's target or a line stands for the Managed folder.
    const auto at = [](std::string text, const std::string& managed)
    {
        if (const size_t found = text.find('@'); found != std::string::npos)
            text.replace(found, 1, managed);
        return text;
    };
    using Links = std::vector<std::pair<std::string, std::string>>; // below Managed -> target
    const std::string deep = "d/d/d/d/d/d/d/d/d/d/d/d";
    struct Case
    {
        const char* what;
        Links links;
        size_t folders = 3;            // Managed, sub, sub/deeper
        const char* refused = nullptr; // the refused line's start, or the link left out; nullptr: none
        bool deepFifo = false;         // a FIFO twelve folders down
    } cases[] = {
        {"no links", {}},
        {"a link to itself", {{"l1", "."}}},
        {"six links to itself",
         {{"l1", "."}, {"l2", "."}, {"l3", "."}, {"l4", "."}, {"l5", "."}, {"l6", "."}}},
        {"a loop from below to the top", {{"sub/deeper/top", "../.."}}},
        {"nested loops through each other",
         {{"alias", "sub"}, {"sub/up", ".."}, {"sub/self", "."}, {"sub/deeper/back", "../../alias"}}},
        {"a link by its full path to a folder of it", {{"full", "@/sub/deeper"}}},
        {"a link to the root", {{"root", "/"}}, 3, "root (to /)"},
        {"a link to the data folder above", {{"up", ".."}}, 3, "up (to "},
        {"a link to the root beside loops",
         {{"l1", "."}, {"sub/top", ".."}, {"sub/root", "/"}},
         3,
         "sub/root (to /)"},
        {"a FIFO far below",
         {},
         15,
         "   @/sub/d/d/d/d/d/d/d/d/d/d/d/d/fifo in the script assemblies' folder is not a regular file: it "
         "is a "
         "FIFO\n",
         true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TemporaryFolder folder;
        const std::string managed = folder / "Data/Managed";
        fs::create_directories(managed + "/sub/deeper");
        std::ofstream(managed + "/Engine.dll") << "e";
        std::ofstream(managed + "/sub/Game.dll") << "g";
        std::ofstream(managed + "/sub/deeper/Extra.dll") << "x";
        for (const auto& [name, target] : c.links)
            fs::create_directory_symlink(at(target, managed), managed + "/" + name);
        if (c.deepFifo)
        {
            fs::create_directories(managed + "/sub/" + deep);
            ASSERT_EQ(mkfifo((managed + "/sub/" + deep + "/fifo").c_str(), 0600), 0);
        }

        const ScriptFolderScan scan = ScanScriptAssemblyFolder(managed, {});
        EXPECT_EQ(scan.foldersVisited, c.folders);
        EXPECT_EQ(scan.files,
                  (std::vector<std::string>{"Engine.dll", "sub/Game.dll", "sub/deeper/Extra.dll"}));
        if (c.refused == nullptr)
        {
            EXPECT_EQ(scan.refused, "");
            EXPECT_TRUE(scan.linksOut.empty());
            continue;
        }
        if (!c.deepFifo)
        {
            EXPECT_EQ(scan.refused, "") << "a link out is left out, not refused";
            ASSERT_EQ(scan.linksOut.size(), 1u);
            EXPECT_EQ(scan.linksOut[0].rfind(c.refused, 0), 0u) << scan.linksOut[0];
            continue;
        }
        EXPECT_EQ(scan.refused.rfind(at(c.refused, managed), 0), 0u) << scan.refused;
        EXPECT_EQ(std::count(scan.refused.begin(), scan.refused.end(), '\n'), 1) << scan.refused;
    }
}

// A folder the walk can search but not list may hold anything the runtime
// can open (a FIFO it would wait on for good): it is refused in one line, its
// path escaped, and the start with it; the rest is still walked. One it
// cannot search holds nothing that can be opened, whether it can be listed
// or not: the start goes on.
TEST(EngineStart, ScriptFolderWalkRefusesOnlyAFolderItCanSearchButNotList)
{
    namespace fs = std::filesystem;
    const struct
    {
        const char* what;
        const char* folder; // below Managed; "" for Managed itself
        mode_t mode;
        const char* refused; // "@" stands for Managed as shown; nullptr: the start goes on
    } cases[] = {
        {"a folder searched, not listed", "sub", 0300,
         "   @/sub in the script assemblies' folder cannot be read: Permission denied\n"},
        {"a folder listed, not searched", "sub", 0600, nullptr},
        {"a folder neither listed nor searched", "sub", 0000, nullptr},
        {"the folder itself searched, not listed", "", 0300,
         "   the script assemblies' folder @ cannot be read: Permission denied\n"},
        {"the folder itself listed, not searched", "", 0600, nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        TemporaryFolder folder;
        DataFolderRecordReset resetRecord;
        const std::string managed = folder / "q\x1b[31m\xff/Managed";
        const std::string shown = folder.Path() + "/q\\x1b[31m\\xff/Managed";
        fs::create_directories(managed + "/sub");
        std::ofstream(managed + "/Engine.dll") << "e";
        std::ofstream(managed + "/sub/Game.dll") << "g";
        // The runtime would wait on it wherever a path reaches it.
        ASSERT_EQ(mkfifo((managed + "/sub/hidden.dll").c_str(), 0600), 0);
        const bool top = c.folder[0] == '\0';
        const std::string locked = top ? managed : managed + "/" + c.folder;
        ASSERT_EQ(chmod(locked.c_str(), c.mode), 0);
        ScriptFolderScan scan;
        std::string refusals;
        bool held = false;
        {
            FilePermissionsHold hold;
            // The mode stops this thread: no listing without read
            // permission, no path through the folder without search.
            struct stat status;
            DIR* dir = opendir(locked.c_str());
            held = ((c.mode & S_IRUSR) != 0) == (dir != nullptr) &&
                   ((c.mode & S_IXUSR) != 0) == (stat((locked + "/.").c_str(), &status) == 0);
            if (dir != nullptr)
                closedir(dir);
            if (held)
            {
                scan = ScanScriptAssemblyFolder(managed, {});
                refusals = ScriptAssemblyFolderRefusals(managed);
            }
        }
        chmod(locked.c_str(), 0755);
        ASSERT_TRUE(held) << "set-up: the folder's mode does not stop this thread here";
        std::string refused = c.refused != nullptr ? c.refused : "";
        if (c.refused != nullptr)
            refused.replace(refused.find('@'), 1, shown);
        EXPECT_EQ(scan.refused, refused);
        EXPECT_EQ(refusals, refused) << (c.refused != nullptr ? "the start is refused" : "the start goes on");
        EXPECT_TRUE(ShowsOnlyPrintableText(scan.refused));
        EXPECT_EQ(scan.files, top ? std::vector<std::string>{} : std::vector<std::string>{"Engine.dll"})
            << "the rest is walked, nothing below the locked folder";
    }
}

namespace
{
// Makes this process a mount namespace of its own (with a user namespace of
// its own when it is not root), where mounts stay: false when it cannot.
// The process must have one thread.
bool EnterOwnMountNamespace()
{
    const uid_t user = geteuid();
    if (unshare(user == 0 ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return false;
    if (user != 0)
    {
        // The same user inside, so that files stay this user's.
        const std::string map = std::to_string(user) + " " + std::to_string(user) + " 1\n";
        const int fd = open("/proc/self/uid_map", O_WRONLY | O_CLOEXEC);
        if (fd >= 0)
        {
            (void)!write(fd, map.data(), map.size());
            close(fd);
        }
    }
    return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// Whether a process of this user may enter a mount namespace of its own here
// (a container may forbid it): asked of a child that does nothing else.
bool CanMountInOwnNamespace()
{
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0)
        _exit(unshare(geteuid() == 0 ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS) == 0 ? 0 : 1);
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
} // namespace

// A folder reached twice by mounts (a folder of it mounted again beside
// itself, walked after it, and below itself) is read once: the walk knows folders by device
// and inode, which a bind mount keeps, not by path. The mounts are made in a
// mount namespace of the test's own process.
TEST(EngineStart, ScriptFolderWalkReadsAFolderMountedTwiceOnce)
{
    if (!CanMountInOwnNamespace())
        GTEST_SKIP() << "no mount namespace can be made here (unshare is refused)";
    InOwnProcess(
        []
        {
            namespace fs = std::filesystem;
            TemporaryFolder folder;
            const std::string managed = folder / "Data/Managed";
            fs::create_directories(managed + "/sub/deeper/again");
            fs::create_directories(managed + "/twin");
            std::ofstream(managed + "/Engine.dll") << "e";
            std::ofstream(managed + "/sub/Game.dll") << "g";
            std::ofstream(managed + "/sub/deeper/Extra.dll") << "x";
            ASSERT_TRUE(EnterOwnMountNamespace()) << std::strerror(errno);
            for (const char* at : {"/twin", "/sub/deeper/again"})
                ASSERT_EQ(
                    mount((managed + "/sub").c_str(), (managed + at).c_str(), nullptr, MS_BIND, nullptr), 0)
                    << at << ": " << std::strerror(errno);
            struct stat sub, twin;
            ASSERT_EQ(stat((managed + "/sub").c_str(), &sub), 0);
            ASSERT_EQ(stat((managed + "/twin").c_str(), &twin), 0);
            ASSERT_EQ(sub.st_ino, twin.st_ino) << "the mount shows the same folder";

            const ScriptFolderScan scan = ScanScriptAssemblyFolder(managed, {});
            EXPECT_EQ(scan.foldersVisited, 3u) << "Managed, sub and sub/deeper";
            EXPECT_EQ(scan.files,
                      (std::vector<std::string>{"Engine.dll", "sub/Game.dll", "sub/deeper/Extra.dll"}));
            EXPECT_EQ(scan.refused, "");
            // The mounts go with the namespace; the folder can then go.
            for (const char* at : {"/twin", "/sub/deeper/again"})
                umount2((managed + at).c_str(), MNT_DETACH);
        });
}

// A link deep in the runtime's own folder of Managed (mono/gac to the
// installed runtime's) is named as left out, and the runtime leaves it out
// too: it starts with the installed runtime's library, not through the link.
// Without the link the runtime takes the folder's own library, and nothing
// is named. Each start in a process of its own.
TEST(EngineStart, ALinkLeftOutOfTheRuntimesFolderIsLeftOutByTheRuntime)
{
    const struct
    {
        const char* what;
        bool linked;
    } cases[] = {{"a link deep down", true}, {"no link", false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        InOwnProcess(
            [&c]
            {
                namespace fs = std::filesystem;
                // The installed runtime's folder, as the runtime finds it by itself.
                mono_set_dirs(nullptr, nullptr);
                const std::string installed = mono_assembly_getrootdir();
                DataFolderRecordReset resetRecord;
                TemporaryFolder folder;
                const std::string data = folder / "Data", managed = data + "/Managed";
                fs::create_directories(managed + "/mono/4.5");
                std::ofstream(data + "/mainData") << "m";
                std::string error;
                ASSERT_TRUE(RecordFolderFiles(data, error)) << error;
                fs::copy_file(installed + "/mono/4.5/mscorlib.dll", managed + "/mono/4.5/mscorlib.dll");
                if (c.linked)
                    fs::create_directory_symlink(installed + "/mono/gac", managed + "/mono/gac");

                ConsoleCapture console;
                ASSERT_EQ(LoadDataFolderRecord(data), "");
                EXPECT_EQ(ScriptAssemblyFolderRefusals(managed), "");
                EXPECT_EQ(
                    console.Contains("to folders outside it are left out (the scripting runtime opens no "
                                     "folder through a link there): mono/gac (to " +
                                     installed + "/mono/gac)"),
                    c.linked)
                    << console.Text();
                EXPECT_TRUE(InitializeMonoRuntime({managed}, managed)) << console.Text();
                EXPECT_EQ(std::string(mono_assembly_getrootdir()), c.linked ? installed : managed);
                CleanupMonoRuntime();
            });
    }
}
