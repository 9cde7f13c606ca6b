// The player executable run headless on fixture data, as a user or a script
// would run it.

#include "DisplayClient.h"
#include "DisplayStandIn.h"
#include "MenuScreenImage.h"
#include "PlatformDependent/Linux/PlayerOptions.h"
#include "PlayerTestData.h"
#include "ScriptLevelData.h"
#include "Tests/PlatformDependent/Linux/ThreadSchedulingCalls.h"
#include "Tests/TestSupport/BlockedFifoReader.h"
#include "Tests/TestSupport/ChildProcess.h"
#include "Tests/TestSupport/FileByteFlip.h"
#include "Tests/TestSupport/FileTextOnTheConsole.h"
#include "Tests/TestSupport/HeldThread.h"
#include "Tests/TestSupport/OneLineMessage.h"
#include "Tests/TestSupport/PngImage.h"
#include "Tests/TestSupport/ScopedEnvironment.h"
#include "Tests/TestSupport/TemporaryFolder.h"
#include "Tests/TestSupport/TestPaths.h"
#include "Tests/TestSupport/ThreadCalls.h"
#include "VirtualDisplay.h"
#if QUELT_HAVE_WEBKIT
#include "PlatformDependent/Linux/WebViewController.h"
#include "Runtime/Utilities/DynamicLibrary.h"
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/uio.h>
#include <tuple>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
std::string PlayerPath()
{
    return TestBuildPath("QueltPlayer");
}

size_t CountOf(const std::string& text, const std::string& what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++count;
    return count;
}

// Whether the file is a whole WAV file: its RIFF and data sizes count its
// bytes.
::testing::AssertionResult IsWholeWav(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto size = [&](size_t at)
    {
        std::uint64_t value = 0;
        for (size_t i = 4; i-- > 0;)
            value = (value << 8) | static_cast<std::uint8_t>(bytes[at + i]);
        return value;
    };
    if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0 ||
        bytes.compare(36, 4, "data") != 0)
        return ::testing::AssertionFailure() << path << " is no WAV file (" << bytes.size() << " bytes)";
    if (size(4) + 8 != bytes.size() || size(40) + 44 != bytes.size())
        return ::testing::AssertionFailure()
               << path << " is not whole: " << bytes.size() << " bytes, where its RIFF size counts "
               << size(4) + 8 << " and its data size " << size(40) + 44;
    return ::testing::AssertionSuccess();
}

// True when the lines appear in this order (others may come between).
::testing::AssertionResult InOrder(const std::string& text, const std::vector<std::string>& lines)
{
    size_t at = 0;
    for (const std::string& line : lines)
    {
        const size_t found = text.find(line, at);
        if (found == std::string::npos)
            return ::testing::AssertionFailure() << "missing or out of order: " << line << "\nin:\n" << text;
        at = found + line.size();
    }
    return ::testing::AssertionSuccess();
}

// True when the text's last line begins with start and ends the text.
::testing::AssertionResult LastLineStartsWith(const std::string& text, const std::string& start)
{
    const size_t lastLine = text.rfind('\n', text.size() >= 2 ? text.size() - 2 : 0);
    if (text.empty() || text.back() != '\n' || lastLine == std::string::npos ||
        text.compare(lastLine + 1, start.size(), start) != 0)
        return ::testing::AssertionFailure() << "the last line does not begin with: " << start << "\nin:\n"
                                             << text;
    return ::testing::AssertionSuccess();
}

std::vector<std::string> HeadlessArguments(const PlayerTestData& data, const std::string& frames)
{
    return {data.data, "--headless", "--fixed-step", "--frames", frames, "--user-data", data.user};
}

// The player run from a working folder, as the unused user 65534 when
// unprivileged is set and this process is root (who reads and writes any
// file, so a row about a file the user may not read or write would not run).
// The test folder is then opened to that user and its user-data folder made
// its own. False with the reason when the user cannot be changed.
struct PlayerCommand
{
    std::string program;
    std::vector<std::string> arguments;
};

bool PlayerFrom(const PlayerTestData& data, const std::string& folder, bool unprivileged,
                const std::vector<std::string>& playerArguments, PlayerCommand& command, std::string& why)
{
    command.program = "/bin/sh";
    command.arguments = {"-c", "cd \"$0\" && exec \"$@\"", folder, PlayerPath()};
    command.arguments.insert(command.arguments.end(), playerArguments.begin(), playerArguments.end());
    if (!unprivileged || geteuid() != 0)
        return true;
    const char* setpriv = "/usr/bin/setpriv";
    if (access(setpriv, X_OK) != 0)
    {
        why = "this user reads and writes any file, and setpriv (util-linux) is not there to run as another";
        return false;
    }
    constexpr int kUnusedUser = 65534;
    if (chmod(data.folder.Path().c_str(), 0755) != 0 ||
        chown(data.user.c_str(), kUnusedUser, kUnusedUser) != 0)
    {
        why = "the test folder cannot be opened to user " + std::to_string(kUnusedUser);
        return false;
    }
    const std::string id = std::to_string(kUnusedUser);
    command.arguments.insert(command.arguments.begin(),
                             {"--reuid=" + id, "--regid=" + id, "--clear-groups", "--", command.program});
    command.program = setpriv;
    return true;
}

} // namespace

TEST(PlayerProcess, LifeCycleLinesFromLaunchToTerminate)
{
    PlayerTestData data;
    std::ofstream(data.File("input.txt")) << "4 resign\n8 become\n10 memorywarning\n";
    std::vector<std::string> arguments = HeadlessArguments(data, "12");
    arguments.insert(arguments.end(), {"--input", data.File("input.txt")});
    std::string out, err;
    EXPECT_EQ(RunChildProcess(PlayerPath(), arguments, &out, &err), 0) << out << err;
    EXPECT_TRUE(InOrder(out, {
                                 "-> registered mono modules\n",
                                 "-> applicationDidFinishLaunching()\n",
                                 "-> force accelerometer registration\n",
                                 "-> applicationDidResignActive()\n",
                                 "-> applicationDidBecomeActive()\n",
                                 "WARNING -> applicationDidReceiveMemoryWarning()\n",
                                 "-> applicationWillTerminate()\n",
                             }));
    EXPECT_EQ(CountOf(out, "-> applicationWillTerminate()"), 1u);
}

// Under the fixed step a run repeats, byte for byte, however fast the machine
// ran it: the sound file follows game time, a frame's sound a frame (800
// frames of 48 kHz stereo at 60 frames a second), and the scripts' random
// numbers (the fall sound each fall picks, the start of each decoration's
// animation) start from the same seed. The fixture level is played from the
// menu: the clicks, a pickup and falls into a hole sound.
TEST(PlayerProcess, UnderTheFixedStepARunWithFallsRepeatsItsSoundAndFrames)
{
    // The menu's play button, the level select's first level, then a tilt
    // towards the right edge for good: over the pickup into the hole, again
    // after every fall.
    const std::string input = "40 touch began 0 370 80\n41 touch ended 0 370 80\n"
                              "90 touch began 0 105 125\n91 touch ended 0 105 125\n"
                              "140 tilt 1 0\n";
    constexpr int kTiltFrame = 140;
    constexpr int kFrames = 340;
    constexpr size_t kFrameBytes = 800 * 4;
    std::string sounds[2], screens[2];
    for (int run = 0; run < 2; ++run)
    {
        SCOPED_TRACE(run);
        TemporaryFolder folder;
        std::filesystem::create_directories(folder / "User");
        std::ofstream(folder / "input.txt") << input;
        std::string out, err;
        ASSERT_EQ(
            RunChildProcess(PlayerPath(),
                            {TestBuildPath("Tests/PlatformDependent/Linux/FallLevelData/Data"), "--headless",
                             "--fixed-step", "--frames", std::to_string(kFrames), "--user-data",
                             folder / "User", "--input", folder / "input.txt", "--audio-wav",
                             folder / "sound.wav", "--screenshot", folder / "screen.png"},
                            &out, &err),
            0)
            << out << err;
        for (auto [file, name] :
             {std::pair{&sounds[run], "sound.wav"}, std::pair{&screens[run], "screen.png"}})
        {
            std::ifstream in(folder / name, std::ios::binary);
            file->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        ASSERT_GT(screens[run].size(), 0u);
    }
    const std::string& sound = sounds[0];
    ASSERT_GT(sound.size(), 44u);
    EXPECT_EQ((sound.size() - 44) % kFrameBytes, 0u) << sound.size();
    EXPECT_GE(sound.size(), 44u + (kFrames - 2) * kFrameBytes) << "a frame's sound for (nearly) every frame";

    // Sound starts after silence of at least a tenth of a second: the two
    // clicks before the tilt, the pickup and several falls after it.
    const auto sample = [&](size_t i)
    {
        return static_cast<std::int16_t>(static_cast<std::uint8_t>(sound[44 + 2 * i]) |
                                         (static_cast<std::uint8_t>(sound[45 + 2 * i]) << 8));
    };
    const size_t samples = (sound.size() - 44) / 2;
    const size_t tiltSample = kTiltFrame * kFrameBytes / 2;
    size_t soundsBefore = 0, soundsAfter = 0, lastLoud = 0;
    bool heard = false;
    for (size_t i = 0; i < samples; ++i)
    {
        if (sample(i) == 0)
            continue;
        if (!heard || i - lastLoud > 9600)
            ++(i < tiltSample ? soundsBefore : soundsAfter);
        heard = true;
        lastLoud = i;
    }
    EXPECT_EQ(soundsBefore, 2u) << "the menu's two clicks";
    EXPECT_GE(soundsAfter, 4u) << "the pickup and falls";

    EXPECT_TRUE(sounds[0] == sounds[1]) << sounds[0].size() << " and " << sounds[1].size() << " bytes";
    EXPECT_TRUE(screens[0] == screens[1]) << "the two runs' last frames differ";
}

// The sound file holds the whole run's sound, whatever the window went
// through: the return to the foreground rebuilds the audio, and the file goes
// on. Under the fixed step it has the frames the run played (the same as
// without the trip to the background: none while paused); in real time it is
// about as long as the run, which cannot take less than its frames' time.
TEST(PlayerProcess, TheSoundFileHoldsTheWholeRunThroughAReturnToTheForeground)
{
    constexpr int kFrames = 240;
    const std::string away = "30 resign\n30 background\n210 foreground\n210 become\n";
    const std::string pausedOnly = "30 resign\n210 become\n";
    for (const bool fixedStep : {true, false})
    {
        SCOPED_TRACE(fixedStep ? "fixed step" : "real time");
        // The data bytes of the run's sound file.
        const auto soundBytes = [&](const std::string& script)
        {
            PlayerTestData data;
            std::ofstream(data.File("input.txt")) << script;
            const std::string sound = data.File("sound.wav");
            std::vector<std::string> arguments = {
                data.data,     "--headless", "--frames", std::to_string(kFrames),
                "--user-data", data.user,    "--input",  data.File("input.txt"),
                "--audio-wav", sound};
            if (fixedStep)
                arguments.push_back("--fixed-step");
            std::string out, err;
            EXPECT_EQ(RunChildProcess(PlayerPath(), arguments, &out, &err), 0) << out << err;
            EXPECT_EQ(CountOf(out, "-> applicationWillEnterForeground()"), script == away ? 1u : 0u) << out;
            EXPECT_TRUE(IsWholeWav(sound));
            std::error_code error;
            const std::uintmax_t size = std::filesystem::file_size(sound, error);
            return error || size < 44 ? 0 : size - 44;
        };
        const std::uintmax_t bytes = soundBytes(away);
        constexpr std::uintmax_t kBytesPerSecond = 48000 * 2 * sizeof(std::int16_t);
        if (fixedStep)
        {
            EXPECT_EQ(bytes % (800 * 4), 0u) << bytes;
            EXPECT_EQ(bytes, soundBytes(pausedOnly)) << "the frames the run played";
        }
        else
            EXPECT_GE(double(bytes) / kBytesPerSecond, 0.5 * kFrames / 60.0) << bytes << " bytes";
    }
}

// The quit still runs, and writes the sound file: one of no sound, the run
// having ended before its sound began.
TEST(PlayerProcess, MissingMainDataPrintsTheEngineFailureAndExitsWithOne)
{
    PlayerTestData data(false);
    std::vector<std::string> arguments = HeadlessArguments(data, "5");
    const std::string sound = data.File("sound.wav");
    arguments.insert(arguments.end(), {"--audio-wav", sound});
    std::string out, err;
    EXPECT_EQ(RunChildProcess(PlayerPath(), arguments, &out, &err), 1) << out << err;
    EXPECT_TRUE(IsWholeWav(sound));
    EXPECT_TRUE(
        InOrder(out, {"-> applicationDidFinishLaunching()\n",
                      "No mainData file was found, quitting player!\n", "   engine intialization failed\n"}));
    const std::string tail = "-> applicationWillTerminate()\n   engine intialization failed\n";
    ASSERT_GE(out.size(), tail.size()) << out;
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail) << "the quit runs, the failure is the last line";
    EXPECT_EQ(out.find("-> force accelerometer registration"), std::string::npos) << "no frame runs";
}

// Without the script assemblies the data lists nothing of the game runs: the
// start fails with the file's name and the reason, before any level loads.
// A damaged one (the runtime stopped the process on some) fails the same way,
// found by the data build's record of the files; without the record the
// runtime's own refusal is the reason.
TEST(PlayerProcess, AMissingUnreadableOrDamagedScriptAssemblyIsAnEngineStartFailure)
{
    enum class Damage
    {
        kRemoveFolder,
        kRemove,
        kDenyReading,
        kGarbage,
        kGarbageWithoutRecord,
        kFlipBytes,
        kFifo,
    };
    struct Case
    {
        const char* name;
        const char* assembly;
        Damage damage;
        const char* reason;
    };
    const Case cases[] = {
        {"no Managed folder", "QueltEngine.dll", Damage::kRemoveFolder, "No such file or directory"},
        {"engine assembly not an assembly", "QueltEngine.dll", Damage::kGarbage, "it is damaged ("},
        {"engine assembly not an assembly, no record", "QueltEngine.dll", Damage::kGarbageWithoutRecord,
         "it is not a script assembly the runtime can load"},
        {"no game assembly", "Assembly-CSharp.dll", Damage::kRemove, "No such file or directory"},
        {"game assembly not readable", "Assembly-CSharp.dll", Damage::kDenyReading, "Permission denied"},
        {"game assembly not an assembly", "Assembly-CSharp.dll", Damage::kGarbage, "it is damaged ("},
        {"game assembly not an assembly, no record", "Assembly-CSharp.dll", Damage::kGarbageWithoutRecord,
         "it is not a script assembly the runtime can load"},
        {"game assembly with bytes flipped", "Assembly-CSharp.dll", Damage::kFlipBytes, "it is damaged ("},
        // Refused before the runtime starts, never waited on.
        {"engine assembly a FIFO", "QueltEngine.dll", Damage::kFifo, "it is a FIFO"},
        {"game assembly a FIFO", "Assembly-CSharp.dll", Damage::kFifo, "it is a FIFO"},
    };
    std::string skipped; // rows that cannot run here, and why
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PlayerTestData data;
        const std::string assembly = data.managed + "/" + c.assembly;
        switch (c.damage)
        {
        case Damage::kRemoveFolder:
            std::filesystem::remove_all(data.managed);
            break;
        case Damage::kRemove:
            std::filesystem::remove(assembly);
            break;
        case Damage::kDenyReading:
            std::filesystem::permissions(assembly, std::filesystem::perms::none);
            break;
        case Damage::kGarbage:
            std::ofstream(assembly, std::ios::trunc) << "not an assembly";
            break;
        case Damage::kGarbageWithoutRecord:
            std::ofstream(assembly, std::ios::trunc) << "not an assembly";
            std::filesystem::remove(data.data + "/DataFiles.txt");
            break;
        case Damage::kFlipBytes:
        {
            // Every 997th byte from the middle on, as seeds of flipped bytes
            // stopped the runtime.
            std::fstream file(assembly, std::ios::in | std::ios::out | std::ios::binary);
            const auto size = static_cast<std::streamoff>(std::filesystem::file_size(assembly));
            for (std::streamoff at = size / 2; at < size; at += 997)
            {
                file.seekg(at);
                const int byte = file.get();
                file.seekp(at);
                file.put(static_cast<char>(byte ^ 0x5a));
            }
            break;
        }
        case Damage::kFifo:
            std::filesystem::remove(assembly);
            ASSERT_EQ(mkfifo(assembly.c_str(), 0600), 0);
            break;
        }
        // Root reads any file: that row runs the player as another user.
        PlayerCommand command;
        std::string why;
        if (!PlayerFrom(data, data.folder.Path(), c.damage == Damage::kDenyReading,
                        HeadlessArguments(data, "5"), command, why))
        {
            skipped += std::string(c.name) + ": " + why + "\n";
            continue;
        }
        std::string out, err;
        EXPECT_EQ(RunChildProcess(command.program, command.arguments, &out, &err), 1) << out << err;
        // A FIFO is refused with whatever else in Managed is not a regular file.
        const std::string line =
            c.damage == Damage::kFifo
                ? "   " + assembly + " in the script assemblies' folder is not a regular file: " + c.reason
                : "   script assembly " + assembly + " could not be loaded: " + c.reason;
        EXPECT_TRUE(LastLineStartsWith(out, line));
        EXPECT_EQ(CountOf(out, "   script assembly ") + CountOf(out, " in the script assemblies' folder "),
                  1u)
            << out;
        EXPECT_EQ(out.find("does not match the file name"), std::string::npos) << out;
        EXPECT_EQ(CountOf(out, "-> applicationWillTerminate()"), 1u) << out;
    }
    if (!skipped.empty())
        GTEST_SKIP() << skipped;
}

// A script assembly's symbols are optional: those that cannot be read (a
// FIFO, which the runtime would wait on for good, or a folder) or that differ
// from the data build's record (flipped, or the other assembly's) are left
// out with one line naming them, and the game runs to its end.
TEST(PlayerProcess, ScriptSymbolsThatCannotBeUsedAreLeftOut)
{
    namespace fs = std::filesystem;
    struct Case
    {
        const char* what;
        void (*damage)(const std::string& symbols, const std::string& managed);
        const char* reason;
    };
    const Case cases[] = {
        {"a FIFO", [](const std::string& symbols, const std::string&) { mkfifo(symbols.c_str(), 0600); },
         "it is not a regular file"},
        {"a folder", [](const std::string& symbols, const std::string&) { fs::create_directory(symbols); },
         "it is a folder"},
        {"a byte flipped",
         [](const std::string& symbols, const std::string&)
         {
             fs::copy_file(TestBuildPath("Data/Managed/") + fs::path(symbols).filename().string(), symbols);
             FlipFileByte(symbols, 200);
         },
         "it is damaged ("},
        {"the other assembly's",
         [](const std::string& symbols, const std::string& managed)
         {
             const bool engine = symbols.find("QueltEngine") != std::string::npos;
             fs::copy_file(managed + (engine ? "/Assembly-CSharp.dll.mdb" : "/QueltEngine.dll.mdb"), symbols);
         },
         "it is damaged ("},
    };
    for (const char* name : {"QueltEngine.dll.mdb", "Assembly-CSharp.dll.mdb"})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(name);
            SCOPED_TRACE(c.what);
            PlayerTestData data;
            const std::string symbols = data.managed + "/" + name;
            fs::remove(symbols);
            c.damage(symbols, data.managed);
            std::string out, err;
            EXPECT_EQ(RunChildProcess(PlayerPath(), HeadlessArguments(data, "5"), &out, &err), 0)
                << out << err;
            EXPECT_EQ(CountOf(out, symbols), 1u) << out;
            EXPECT_NE(out.find("Script symbols " + symbols + " are left out: " + c.reason), std::string::npos)
                << out;
            EXPECT_TRUE(
                InOrder(out, {"-> applicationDidFinishLaunching()\n", "-> applicationWillTerminate()\n"}));
        }
}

// The scripting runtime opens files of its own in Managed (the class library
// it looks for beside the assemblies, the plugin library the scripts' bindings
// name, an assembly's configuration): anything there that is not a regular
// file or a folder, whatever its name, is a start failure before the runtime
// starts, with a last line naming it, instead of a start that waits on a FIFO
// for good. A file there that the data build did not write is named once and
// the game runs.
TEST(PlayerProcess, NothingButRegularFilesInManagedReachesTheScriptingRuntime)
{
    struct Case
    {
        const char* name; // in Managed
        bool fifo;        // else a regular file the build did not write
        const char* what;
    };
    const Case cases[] = {
        {"mscorlib.dll", true, "a FIFO"},
        {"QueltPlugins", true, "a FIFO"},
        {"Assembly-CSharp.dll.config", true, "a FIFO"},
        {"mscorlib.dll.mdb", true, "a FIFO"},
        {"mono/4.5/mscorlib.dll", true, "a FIFO"},
        {"System.dll", false, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PlayerTestData data;
        const std::string path = data.managed + "/" + c.name;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // A start that waited on the FIFO is released after a while and fails.
        std::unique_ptr<BlockedFifoReader> fifo;
        if (c.fifo)
        {
            fifo = std::make_unique<BlockedFifoReader>(path);
            ASSERT_TRUE(fifo->Made());
        }
        else
            std::ofstream(path) << "not the build's";
        std::string out, err;
        const int status = RunChildProcess(PlayerPath(), HeadlessArguments(data, "5"), &out, &err);
        if (fifo != nullptr)
        {
            EXPECT_FALSE(fifo->ReleasedAReader()) << "the start waited on the FIFO\n" << out;
            EXPECT_EQ(status, 1) << out << err;
            EXPECT_TRUE(
                LastLineStartsWith(out, "   " + path +
                                            " in the script assemblies' folder is not a regular file: "
                                            "it is " +
                                            c.what));
            EXPECT_EQ(out.find("Mono path"), std::string::npos) << "the runtime started\n" << out;
            continue;
        }
        EXPECT_EQ(status, 0) << out << err;
        EXPECT_EQ(CountOf(out, "that the data build did not write (DataFiles.txt does not list them): " +
                                   std::string(c.name)),
                  1u)
            << out;
        EXPECT_NE(out.find("-> applicationWillTerminate()"), std::string::npos) << out;
    }
}

// The data build's record of the data folder is read whole before anything
// else: a record that is there but cannot be read (a FIFO, a folder, a link
// to an endless device) or does not check (a byte of it flipped: it would
// otherwise blame an intact file) is a start failure with a last line naming
// it. A file whose size differs from the record is refused without being read
// (a sparse file of 8 GiB), and the game service's configuration is compared
// with the record where it is read.
TEST(PlayerProcess, ADataFileRecordThatCannotBeReadIsAnEngineStartFailure)
{
    namespace fs = std::filesystem;
    // The build's file with one byte flipped.
    const auto flippedCopy = [](const char* name, std::streamoff at)
    {
        return [name, at](const std::string& path)
        {
            fs::copy_file(TestBuildPath(std::string("Data/") + name), path);
            FlipFileByte(path, at);
        };
    };
    struct Case
    {
        const char* what;
        const char* file; // in the data folder; null for a FIFO record
        std::function<void(const std::string& path)> damage;
        int status;
        const char* line; // @ for the path; the last line when the status is 1
    };
    const Case cases[] = {
        {"the record a FIFO", "DataFiles.txt", nullptr, 1,
         "   data file record @ could not be read: it is not a regular file"},
        {"the record a folder", "DataFiles.txt", [](const std::string& path) { fs::create_directory(path); },
         1, "   data file record @ could not be read: it is a folder"},
        {"the record a link to an endless device", "DataFiles.txt",
         [](const std::string& path) { fs::create_symlink("/dev/zero", path); }, 1,
         "   data file record @ could not be read: it is not a regular file"},
        {"a byte of the record flipped", "DataFiles.txt", flippedCopy("DataFiles.txt", 60), 1,
         "   data file record @ could not be read: its lines are damaged ("},
        {"mainData a sparse file of 8 GiB", "mainData",
         [](const std::string& path)
         {
             std::ofstream(path) << "";
             fs::resize_file(path, std::uintmax_t(8) << 30);
         },
         1,
         "The serialized file '@' can not be read: it is damaged (8589934592 bytes; the data was built "
         "with "},
        {"a byte of the game service's configuration flipped", "GameServiceConfiguration.json",
         flippedCopy("GameServiceConfiguration.json", 100), 0,
         "The game service configuration @ cannot be read: it is damaged ("},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        PlayerTestData data;
        const std::string path = data.data + "/" + c.file;
        fs::remove(path);
        std::unique_ptr<BlockedFifoReader> fifo;
        if (!c.damage)
        {
            fifo = std::make_unique<BlockedFifoReader>(path);
            ASSERT_TRUE(fifo->Made());
        }
        else
            c.damage(path);
        std::string out, err;
        EXPECT_EQ(RunChildProcess(PlayerPath(), HeadlessArguments(data, "30"), &out, &err), c.status)
            << out << err;
        std::string line = c.line;
        line.replace(line.find('@'), 1, path);
        EXPECT_EQ(CountOf(out, line), 1u) << out;
        // A start failure of its own; mainData's ends the start after it.
        if (line.rfind("   ", 0) == 0)
        {
            EXPECT_TRUE(LastLineStartsWith(out, line));
        }
        EXPECT_EQ(out.find("were not checked"), std::string::npos) << out;
        if (fifo != nullptr)
        {
            EXPECT_FALSE(fifo->ReleasedAReader()) << "the start waited on the record";
        }
    }
}

// The first scene only loads the menu: when the menu's level file cannot be
// read the game never starts, which is an engine start failure naming the
// file. A level the menu asks for later is refused and the game goes on.
TEST(PlayerProcess, AMenuLevelFileThatCannotBeReadIsAnEngineStartFailure)
{
    enum class Damage
    {
        kNone,
        kRemove,
        kEmpty,
        kHalf,
        kFolder,
        kDenyReading,
    };
    struct Case
    {
        const char* name;
        Damage damage;
        int status;
        const char* reason; // of the start failure; the run goes on without one
    };
    const Case cases[] = {
        {"menu level file missing", Damage::kRemove, 1, "it is missing or not a regular file"},
        {"menu level file empty", Damage::kEmpty, 1, ""},
        {"menu level file cut in half", Damage::kHalf, 1, ""},
        {"menu level file a folder", Damage::kFolder, 1, "it is missing or not a regular file"},
        {"menu level file not readable", Damage::kDenyReading, 1, ""},
        {"menu there, the level it is asked for missing", Damage::kNone, 0, nullptr},
    };
    // The menu's play button, then the level select's first level.
    const std::string input = "40 touch began 0 370 80\n41 touch ended 0 370 80\n"
                              "90 touch began 0 105 125\n91 touch ended 0 105 125\n";
    std::string skipped; // rows that cannot run here, and why
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PlayerTestData data;
        const std::string menu = data.data + "/level0";
        switch (c.damage)
        {
        case Damage::kNone:
            break;
        case Damage::kRemove:
            std::filesystem::remove(menu);
            break;
        case Damage::kEmpty:
            std::filesystem::resize_file(menu, 0);
            break;
        case Damage::kHalf:
            std::filesystem::resize_file(menu, std::filesystem::file_size(menu) / 2);
            break;
        case Damage::kFolder:
            std::filesystem::remove(menu);
            std::filesystem::create_directory(menu);
            break;
        case Damage::kDenyReading:
            std::filesystem::permissions(menu, std::filesystem::perms::none);
            break;
        }
        std::ofstream(data.File("input.txt")) << input;
        std::vector<std::string> arguments = HeadlessArguments(data, "120");
        arguments.insert(arguments.end(), {"--input", data.File("input.txt")});
        PlayerCommand command;
        std::string why;
        if (!PlayerFrom(data, data.folder.Path(), c.damage == Damage::kDenyReading, arguments, command, why))
        {
            skipped += std::string(c.name) + ": " + why + "\n";
            continue;
        }
        std::string out, err;
        EXPECT_EQ(RunChildProcess(command.program, command.arguments, &out, &err), c.status) << out << err;
        if (c.reason == nullptr)
        {
            EXPECT_NE(out.find("Level file '" + data.data + "/level1' can not be read: "), std::string::npos)
                << out;
            EXPECT_EQ(out.find("   level file "), std::string::npos) << out;
            EXPECT_EQ(out.find("could not be loaded from the resource file"), std::string::npos) << out;
            EXPECT_NE(out.find("-> applicationWillTerminate()"), std::string::npos) << out;
            continue;
        }
        EXPECT_NE(out.find("Level file '" + menu + "' can not be read: " + c.reason), std::string::npos)
            << out;
        const std::string line = "   level file " + menu + " could not be loaded: " + c.reason;
        EXPECT_TRUE(LastLineStartsWith(out, line));
        EXPECT_EQ(CountOf(out, "-> applicationWillTerminate()"), 1u) << out;
        // The first scene signed the player in before it asked for the menu:
        // the quit wrote that down whole, and no write was left half done.
        std::ifstream saved(data.user + "/GameService.json");
        const std::string service((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
        EXPECT_NE(service.find("\"player\""), std::string::npos) << service << "\n" << out;
        for (const auto& entry : std::filesystem::directory_iterator(data.user))
            EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos)
                << entry.path() << "\n"
                << out;
    }
    if (!skipped.empty())
        GTEST_SKIP() << skipped;
}

// A data file that is valid but not the one the data build wrote (another
// file of the build in its place) differs from the build's record and is a
// damaged file, named and handled as one: mainData and the menu's level file
// end the start, a later level is refused and the game goes on, resources
// that cannot be had are reported once. A folder without the record starts
// and says once that it was not checked.
TEST(PlayerProcess, ADataFileSwappedForAnotherIsNamedAsDamaged)
{
    struct Case
    {
        const char* name;
        const char* file; // replaced by the build's "from"
        const char* from; // nullptr: the record is removed instead
        int status;
        const char* named; // the line naming the file, @ for the data folder
        bool lastLine;     // the start failure's last line
    };
    const Case cases[] = {
        {"mainData", "mainData", "level0", 1,
         "The serialized file '@/mainData' can not be read: it is damaged (", false},
        {"the menu's level file", "level0", "level1", 1,
         "   level file @/level0 could not be loaded: it is damaged (", true},
        {"level 1's file", "level1", "level2", 0,
         "The serialized file '@/level1' can not be read: it is damaged (", false},
        {"level 1's shared assets", "sharedassets2.assets", "sharedassets3.assets", 0,
         "The serialized file '@/sharedassets2.assets' can not be read: it is damaged (", false},
        {"the resources", "resources.assets", "sharedassets2.assets", 0,
         "The serialized file '@/resources.assets' can not be read: it is damaged (", false},
        {"no record", "DataFiles.txt", nullptr, 0,
         "The data files and script assemblies in @ were not checked: it has no record of them "
         "(DataFiles.txt)",
         false},
    };
    // The menu's play button, then the level select's first level.
    const std::string input = "40 touch began 0 370 80\n41 touch ended 0 370 80\n"
                              "90 touch began 0 105 125\n91 touch ended 0 105 125\n";
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PlayerTestData data;
        namespace fs = std::filesystem;
        for (const char* file : {"level1", "level2", "sharedassets2.assets", "sharedassets3.assets"})
            fs::copy_file(TestBuildPath(std::string("Data/") + file), data.data + "/" + file,
                          fs::copy_options::overwrite_existing);
        const std::string file = data.data + "/" + c.file;
        if (c.from != nullptr)
            fs::copy_file(TestBuildPath(std::string("Data/") + c.from), file,
                          fs::copy_options::overwrite_existing);
        else
            fs::remove(file);
        std::ofstream(data.File("input.txt")) << input;
        std::vector<std::string> arguments = HeadlessArguments(data, "120");
        arguments.insert(arguments.end(), {"--input", data.File("input.txt")});
        std::string out, err;
        EXPECT_EQ(RunChildProcess(PlayerPath(), arguments, &out, &err), c.status) << out << err;
        std::string named = c.named;
        named.replace(named.find('@'), 1, data.data);
        EXPECT_EQ(CountOf(out, named), 1u) << out;
        if (c.lastLine)
        {
            EXPECT_TRUE(LastLineStartsWith(out, named));
        }
        // The damaged file is not read again at each later use.
        EXPECT_LE(CountOf(out, std::string("/") + c.file + "'"), 2u) << out;
        if (c.status == 0)
        {
            EXPECT_NE(out.find("-> applicationWillTerminate()"), std::string::npos) << "the game went on\n"
                                                                                    << out;
        }
    }
}

// The scripts run under the JIT whatever lies beside their assemblies: an
// ahead-of-time image of the engine assembly, compiled by the runtime build
// the player links, stopped the process as the runtime loaded it.
TEST(PlayerProcess, ScriptImageBesideTheEngineAssemblyIsNotOpened)
{
    PlayerTestData data;
    const std::string assembly = data.managed + "/QueltEngine.dll";
    std::string out, err;
    ASSERT_EQ(RunChildProcess(TestBuildPath("Tests/PlatformDependent/Linux/ScriptImageCompiler"),
                              {"--aot", assembly}, &out, &err),
              0)
        << out << err;
    ASSERT_TRUE(std::filesystem::exists(assembly + ".so")) << out << err;

    EXPECT_EQ(RunChildProcess(PlayerPath(), HeadlessArguments(data, "3"), &out, &err), 0) << out << err;
    EXPECT_TRUE(InOrder(out, {"-> force accelerometer registration\n", "-> applicationWillTerminate()\n"}));
}

// The built-in resources (the GUI's skin, fonts and shaders) come from the
// data folder given, whatever its name: they were looked for in a "Data"
// folder beside it.
TEST(PlayerProcess, ADataFolderOfAnyNameHasItsBuiltinResources)
{
    TemporaryFolder folder;
    const std::string data = folder / "Game data";
    std::filesystem::copy(TestBuildPath("Data"), data, std::filesystem::copy_options::recursive);
    std::filesystem::create_directories(folder / "User");
    std::string out, err;
    ASSERT_EQ(
        RunChildProcess(PlayerPath(),
                        {data, "--headless", "--fixed-step", "--frames", "3", "--user-data", folder / "User"},
                        &out, &err),
        0)
        << out << err;
    EXPECT_EQ((out + err).find("could not be loaded from the resource file"), std::string::npos)
        << out << err;
}

// The data folder may lie in a folder of any name the file system takes
// (kFolderNamesOfAnyBytes: a byte that is no UTF-8, on whose path the
// scripting runtime crashed, a terminal's escape, ':', UTF-8 text beyond
// ASCII, ...). The player starts and shows the menu from each, or, with its
// menu's level damaged, fails the start naming the file; every line that
// names a path there shows the folder's name escaped, and nothing a terminal
// acts on, nor a byte that is no UTF-8, reaches the console.
TEST(PlayerProcess, ADataFolderOfAnyNameStartsAndIsShownEscaped)
{
    namespace fs = std::filesystem;
    for (const FolderNameCase& c : kFolderNamesOfAnyBytes)
        for (const bool damaged : {false, true})
        {
            // A failed start's lines show every name alike: the first's are looked at.
            if (damaged && &c != &kFolderNamesOfAnyBytes[0])
                continue;
            SCOPED_TRACE(c.what);
            SCOPED_TRACE(damaged ? "the menu's level damaged" : "as built");
            PlayerTestData data;
            const std::string folder = data.folder / c.name;
            fs::create_directory(folder);
            fs::rename(data.data, folder + "/Data");
            const std::string dataFolder = folder + "/Data";
            const std::string shown = data.folder.Path() + "/" + c.shown + "/Data";
            // Lines that name files there: one the record does not list, a
            // data file that differs from it.
            std::ofstream(dataFolder + "/Managed/Extra.dll") << "x";
            FlipFileByte(dataFolder + (damaged ? "/level0" : "/GameServiceConfiguration.json"), 10);
            std::string out, err;
            const int status =
                RunChildProcess(PlayerPath(),
                                {dataFolder, "--headless", "--fixed-step", "--frames", "5", "--user-data",
                                 data.user, "--screenshot", data.File("shot.png")},
                                &out, &err);
            std::vector<std::string> lines = {
                "Files in the script assemblies' folder " + shown +
                    "/Managed that the data build did not write",
                "Mono path[0] = '" + shown + "/Managed'\n",
                "Platform assembly: " + shown + "/Managed/QueltEngine.dll (this message is harmless)\n",
                "Platform assembly: " + shown + "/Managed/Assembly-CSharp.dll (this message is harmless)\n",
            };
            if (damaged)
            {
                EXPECT_EQ(status, 1) << out << err;
                lines.push_back("The serialized file '" + shown +
                                "/level0' can not be read: it is damaged (");
                lines.push_back("Level file '" + shown + "/level0' can not be read: it is damaged (");
                EXPECT_TRUE(
                    LastLineStartsWith(out, "   level file " + shown + "/level0 could not be loaded: "));
            }
            else
            {
                EXPECT_EQ(status, 0) << out << err;
                lines.push_back("The game service configuration " + shown +
                                "/GameServiceConfiguration.json cannot be read: it is damaged (");
                EXPECT_NE(out.find("Loaded Objects now: "), std::string::npos) << out;
                RGBAImage image;
                const bool shot = ReadPng(data.File("shot.png"), image);
                EXPECT_TRUE(shot) << "no screenshot";
                if (shot)
                {
                    EXPECT_LE(PixelsUnlikeTheMenu(image), kMenuTitlePixels) << "the screen shows the menu";
                }
            }
            for (const std::string& line : lines)
                EXPECT_EQ(CountOf(out, line), 1u) << line << "\nin:\n" << out;
            EXPECT_TRUE(ShowsOnlyPrintableText(out + err));
        }
}

// Without its built-in resources file the game has no text, skin or default
// shader to draw: the start fails naming the file, where it ran on with a
// line at every lookup and then refused the first level.
TEST(PlayerProcess, ABuiltinResourcesFileThatCannotBeReadIsAnEngineStartFailure)
{
    enum class Damage
    {
        kRemove,
        kEmpty,
        kHalf,
        kOneByteShort,
        kFolder,
        kFifo,
    };
    struct Case
    {
        const char* name;
        Damage damage;
        const char* reason;
    };
    const Case cases[] = {
        {"missing", Damage::kRemove, "it cannot be opened: No such file or directory"},
        // A file that is there differs from the data build's record first.
        // Of another size than recorded: not read, so no sum.
        {"empty", Damage::kEmpty, "it is damaged (0 bytes; the data was built with "},
        {"cut in half", Damage::kHalf, "it is damaged ("},
        {"one byte short", Damage::kOneByteShort, "it is damaged ("},
        {"a folder", Damage::kFolder, "it is not a regular file"},
        {"a FIFO, which no one writes", Damage::kFifo, "it is not a regular file"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PlayerTestData data;
        const std::string file = data.data + "/quelt default resources";
        const auto size = std::filesystem::file_size(file);
        switch (c.damage)
        {
        case Damage::kRemove:
            std::filesystem::remove(file);
            break;
        case Damage::kEmpty:
            std::filesystem::resize_file(file, 0);
            break;
        case Damage::kHalf:
            std::filesystem::resize_file(file, size / 2);
            break;
        case Damage::kOneByteShort:
            std::filesystem::resize_file(file, size - 1);
            break;
        case Damage::kFolder:
            std::filesystem::remove(file);
            std::filesystem::create_directory(file);
            break;
        case Damage::kFifo:
            std::filesystem::remove(file);
            ASSERT_EQ(mkfifo(file.c_str(), 0644), 0);
            break;
        }
        std::string out, err;
        EXPECT_EQ(RunChildProcess(PlayerPath(), HeadlessArguments(data, "30"), &out, &err), 1) << out << err;
        const std::string line = "   built-in resources file " + file + " could not be loaded: " + c.reason;
        EXPECT_TRUE(LastLineStartsWith(out, line));
        EXPECT_EQ(out.find("could not be loaded from the resource file"), std::string::npos) << out;
        EXPECT_EQ(CountOf(out, "-> applicationWillTerminate()"), 1u) << out;
    }
}

TEST(PlayerProcess, AccelerometerWatchdogEveryNinetyFramesWithoutSamples)
{
    PlayerTestData data;
    std::string out;
    ASSERT_EQ(RunChildProcess(PlayerPath(), HeadlessArguments(data, "200"), &out), 0) << out;
    // Frames 1, 91 and 181.
    EXPECT_EQ(CountOf(out, "-> force accelerometer registration\n"), 3u) << out;

    // One sample after launch quiets it for good.
    std::ofstream(data.File("tilt.txt")) << "2 accel 0 0 -1\n";
    std::vector<std::string> arguments = HeadlessArguments(data, "200");
    arguments.insert(arguments.end(), {"--input", data.File("tilt.txt")});
    ASSERT_EQ(RunChildProcess(PlayerPath(), arguments, &out), 0) << out;
    EXPECT_EQ(CountOf(out, "-> force accelerometer registration\n"), 1u) << out;
}

TEST(PlayerProcess, HeadlessPlayerNeverLoadsTheWindowSystem)
{
    // The dynamic loader names every library it maps on the child's stderr.
    PlayerTestData data;
    std::string out, err;
    int status = 0;
    {
        ScopedEnvironment trace("LD_DEBUG", "files");
        status = RunChildProcess(PlayerPath(), HeadlessArguments(data, "3"), &out, &err);
    }
    ASSERT_EQ(status, 0) << out;
    ASSERT_NE(err.find("libEGL"), std::string::npos) << "the loader's trace is there";
    EXPECT_EQ(err.find("libSDL2"), std::string::npos);
}

// The runtime's collector marks on the collecting thread instead of starting
// a marking thread per processor (each made during start-up, where it waits
// for the GL driver's load), unless GC_MARKERS asks for more.
TEST(PlayerProcess, CollectorMarksWithoutThreadsOfItsOwnUnlessAsked)
{
    // The collector reports its marking threads on standard output.
    ScopedEnvironment stats("GC_PRINT_STATS", "1");
    PlayerTestData data;
    std::string out;
    ASSERT_EQ(RunChildProcess(PlayerPath(), HeadlessArguments(data, "1"), &out), 0) << out;
    EXPECT_NE(out.find("number of marker threads = 1\n"), std::string::npos) << out;

    ScopedEnvironment markers("GC_MARKERS", "2");
    ASSERT_EQ(RunChildProcess(PlayerPath(), HeadlessArguments(data, "1"), &out), 0) << out;
    EXPECT_NE(out.find("number of marker threads = 2\n"), std::string::npos) << out;
}

TEST(PlayerProcess, ScreenshotOfTheLastFrameIsAPNGOfTheScreen)
{
    PlayerTestData data;
    std::vector<std::string> arguments = HeadlessArguments(data, "3");
    arguments.insert(arguments.end(), {"--screenshot", data.File("shot.png")});
    std::string out, err;
    ASSERT_EQ(RunChildProcess(PlayerPath(), arguments, &out, &err), 0) << out << err;
    RGBAImage image;
    ASSERT_TRUE(ReadPng(data.File("shot.png"), image));
    EXPECT_EQ(image.width, 480);
    EXPECT_EQ(image.height, 320);
    EXPECT_LE(PixelsUnlikeTheMenu(image), kMenuTitlePixels) << "the screen shows the menu";

    // Its folder gone while the player ran: reported, and the exit status says so.
    std::filesystem::create_directories(data.File("shots"));
    ChildProcess player;
    ASSERT_TRUE(player.Start(PlayerPath(), {data.data, "--headless", "--user-data", data.user, "--screenshot",
                                            data.File("shots/shot.png")}));
    ASSERT_TRUE(player.WaitForOutput("-> force accelerometer registration\n")) << player.Output();
    std::filesystem::remove_all(data.File("shots"));
    player.Signal(SIGTERM);
    EXPECT_EQ(player.Wait(), 3) << player.Output() << player.Errors();
    EXPECT_NE(player.Output().find("Screenshot " + data.File("shots/shot.png") + " cannot be written: "),
              std::string::npos)
        << player.Output();
    EXPECT_NE(player.Output().find("-> applicationWillTerminate()"), std::string::npos)
        << "the quit sequence still runs";
}

// Two players on one user-data folder: the second says the folder is in use,
// plays on, writes nothing over the first's files and names at its quit what
// it could not save; the last one to write used to win, without a line. Here
// the second saves its own screen size (960 wide), the first has 480.
TEST(PlayerProcess, ASecondPlayerOnAUserDataFolderInUseSavesNothingThere)
{
    PlayerTestData data;
    const std::string preferences = data.user + "/Preferences.txt";
    ChildProcess first;
    ASSERT_TRUE(
        first.Start(PlayerPath(), {data.data, "--headless", "--frames", "100000", "--user-data", data.user}));
    ASSERT_TRUE(first.WaitForOutput("-> force accelerometer registration\n")) << first.Output();

    std::string out, err;
    EXPECT_EQ(RunChildProcess(PlayerPath(),
                              {data.data, "--headless", "--fixed-step", "--frames", "5", "--scale", "2",
                               "--user-data", data.user},
                              &out, &err),
              0)
        << out << err;
    EXPECT_NE(out.find("The user-data folder " + data.user + " is in use by another player"),
              std::string::npos)
        << out;
    EXPECT_EQ(CountOf(out, "Not saved at quit: "), 1u) << out;
    EXPECT_NE(out.find(preferences + " (the user-data folder is in use by another player)"),
              std::string::npos)
        << out;

    first.Signal(SIGTERM);
    EXPECT_EQ(first.Wait(), 0) << first.Output() << first.Errors();
    EXPECT_EQ(first.Output().find("in use by another player"), std::string::npos) << first.Output();
    std::ifstream in(preferences);
    const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(saved.find("Screenmanager Resolution Width\t480\n"), std::string::npos) << saved;

    // Once the first has ended, the folder is the next player's.
    EXPECT_EQ(RunChildProcess(PlayerPath(),
                              {data.data, "--headless", "--fixed-step", "--frames", "5", "--scale", "2",
                               "--user-data", data.user},
                              &out, &err),
              0)
        << out << err;
    EXPECT_EQ(out.find("in use by another player"), std::string::npos) << out;
    std::ifstream again(preferences);
    const std::string resaved((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>());
    EXPECT_NE(resaved.find("Screenmanager Resolution Width\t960\n"), std::string::npos) << resaved;
}

// The screenshot and the sound file are written by renaming a new file over
// the path: a path that is there and is not a
// regular file (a device, a FIFO, a symbolic link, even to a regular file) is
// refused at start (status 2, the path named) and stays as it was. The
// devices are nodes of the test's own (a null and a full device; made only by
// root), never the machine's: a player that replaced them would replace
// those.
TEST(PlayerProcess, OutputsOntoDevicesFifosOrLinksAreRefusedAndLeftAlone)
{
    namespace fs = std::filesystem;
    PlayerTestData data;
    ASSERT_EQ(mkfifo(data.File("fifo").c_str(), 0600), 0);
    std::ofstream(data.File("old.png")) << "an old screenshot";
    fs::create_symlink(data.File("old.png"), data.File("link.png"));
    const bool devices = mknod(data.File("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 &&
                         mknod(data.File("full").c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0;
    struct Case
    {
        std::string path;
        const char* kind;
        bool device;
    };
    const Case cases[] = {{data.File("null"), "a device", true},
                          {data.File("full"), "a device", true},
                          {data.File("fifo"), "a FIFO", false},
                          {data.File("link.png"), "a symbolic link", false}};
    for (const char* option : {"--screenshot", "--audio-wav"})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(option) + " " + c.path);
            if (c.device && !devices)
                continue;
            const fs::file_type before = fs::symlink_status(c.path).type();
            std::vector<std::string> arguments = HeadlessArguments(data, "3");
            arguments.insert(arguments.end(), {option, c.path});
            std::string out, err;
            EXPECT_EQ(RunChildProcess(PlayerPath(), arguments, &out, &err), 2) << out << err;
            EXPECT_NE(err.find(std::string(option) + " " + c.path + " cannot be written: it is " + c.kind +
                               ", not a regular file; it is left as it is"),
                      std::string::npos)
                << err;
            EXPECT_EQ(out.find("-> applicationDidFinishLaunching()"), std::string::npos) << out;
            EXPECT_EQ(fs::symlink_status(c.path).type(), before);
        }
    std::ifstream old(data.File("old.png"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old), {}), "an old screenshot");
    if (!devices)
        GTEST_SKIP() << "device nodes can not be made here (root only): those rows did not run";
}

// A screenshot or a sound file that cannot be written to its end (the disk
// full, here a file size limit the player inherits) is reported with a line
// and the run ends with status 3, the quit sequence run. Both follow one
// rule, which the line says: the file at the path before is left as it was,
// and no cut file is left (a sound file was cut, or an old one cut to its
// first 4 KiB).
TEST(PlayerProcess, AnOutputFileThatCannotBeWrittenEndsTheRunWithThree)
{
    namespace fs = std::filesystem;
    struct Case
    {
        const char* option;
        const char* subject;
        const char* file;
        bool old; // a file is there before the run
    };
    const Case cases[] = {
        {"--screenshot", "Screenshot", "shot.png", false},
        {"--screenshot", "Screenshot", "shot.png", true},
        {"--audio-wav", "The sound file", "sound.wav", false},
        {"--audio-wav", "The sound file", "sound.wav", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.option) + (c.old ? " over an old file" : " as a new file"));
        PlayerTestData data;
        fs::create_directories(data.File("out"));
        const std::string path = data.File(std::string("out/") + c.file);
        const std::string old = "an old file, " + std::string(20000, 'x');
        if (c.old)
            std::ofstream(path) << old;
        std::vector<std::string> arguments = HeadlessArguments(data, "60");
        arguments.insert(arguments.end(), {c.option, path});
        // Writes past 16 KiB fail (EFBIG) instead of raising SIGXFSZ; the
        // child inherits both, this process gets its own back.
        struct rlimit saved;
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        struct rlimit small = saved;
        small.rlim_cur = 16 * 1024;
        void (*savedHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        std::string out, err;
        const int status = RunChildProcess(PlayerPath(), arguments, &out, &err);
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, savedHandler);
        EXPECT_EQ(status, 3) << out << err;
        const std::string line = std::string(c.subject) + " " + path +
                                 " cannot be written: cannot write the temporary file: File too large; " +
                                 (c.old ? "the file there before is left as it was" : "no file is made");
        EXPECT_EQ(CountOf(out, line), 1u) << out;
        EXPECT_NE(out.find("-> applicationWillTerminate()"), std::string::npos) << out;
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(data.File("out")))
            left.push_back(entry.path().filename().string());
        EXPECT_EQ(left, c.old ? std::vector<std::string>{c.file} : std::vector<std::string>{})
            << "no cut file, no temporary";
        if (c.old)
        {
            std::ifstream kept(path);
            EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(kept), {}) == old)
                << "the old file is as it was";
        }
    }
}

TEST(PlayerProcess, RelativeFoldersAreTakenFromTheWorkingDirectory)
{
    // Run from the folder above the test folder, naming the data folder, the
    // preferences and the screenshot through the test folder's name, as
    // "build/QueltPlayer build/Data" is run from the repository.
    PlayerTestData data;
    const std::filesystem::path folder = data.folder.Path();
    const std::string name = folder.filename().string();
    std::string out, err;
    const int status =
        RunChildProcess("/bin/sh",
                        {"-c", "cd \"$0\" && exec \"$@\"", folder.parent_path().string(), PlayerPath(),
                         name + "/Data", "--headless", "--fixed-step", "--frames", "5", "--user-data",
                         name + "/User", "--screenshot", name + "/shot.png"},
                        &out, &err);
    EXPECT_EQ(status, 0) << out << err;
    EXPECT_EQ(out.find("Could not preload"), std::string::npos) << out;
    EXPECT_NE(out.find("Mono path[0] = '" + data.managed + "'"), std::string::npos) << out;
    EXPECT_TRUE(std::filesystem::is_regular_file(data.File("shot.png")))
        << "the screenshot goes where it was named";
    EXPECT_TRUE(std::filesystem::is_regular_file(data.user + "/Preferences.txt"));
}

namespace
{
// Below: waits for a state, with a guard against a hang.
bool WaitForState(const std::function<bool()>& holds, int looks);

// The processes whose parent is the given one.
std::vector<pid_t> ChildrenOf(pid_t parent)
{
    std::vector<pid_t> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc"))
    {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream in(entry.path() / "stat");
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t end = text.rfind(')');
        if (end == std::string::npos)
            continue;
        std::istringstream fields(text.substr(end + 2));
        std::string state;
        pid_t ppid = 0;
        if (fields >> state >> ppid && ppid == parent)
            children.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return children;
}
} // namespace

// A window needs a window system that shows it. Where the display does not
// answer, SDL falls back to its offscreen driver, which the player refuses
// (exit 4, with SDL's word on the named driver) unless it was asked for. A
// display that answers but refuses its first connections (an X server
// resetting as its last client left closes them) is asked again, and the
// window shows; and the player's own connection comes before the desktop's
// questions start their short-lived clients, so that those are never the
// server's last (here its first connection held unanswered while the test
// looks: the player has started no process yet). Where no Wayland compositor
// is named, Wayland is not asked: its library would print an error line of
// its own (no XDG_RUNTIME_DIR) before the player's.
TEST(PlayerProcess, ADisplayThatDoesNotAnswerIsRefusedUnlessOffscreenIsAskedFor)
{
    enum Display
    {
        kNoServer,     // DISPLAY=:64999, where no X server listens
        kRefusesFirst, // a stand-in that closes its first connections
        kHoldsFirst,   // a stand-in that holds its first connection
    };
    struct Case
    {
        const char* name;
        Display display;
        const char* videoDriver; // SDL_VIDEODRIVER, or none
        int status;
        const char* driverLine;
        const char* line;
    };
    const Case cases[] = {
        {"no server", kNoServer, nullptr, 4, "Video driver: offscreen\n",
         "No window can be shown: the display (DISPLAY=:64999) does not answer (SDL: "},
        {"no server, offscreen asked for", kNoServer, "offscreen", 0, "Video driver: offscreen\n",
         "-> applicationWillTerminate()"},
        {"the first connections refused", kRefusesFirst, nullptr, 0, "Video driver: x11\n",
         "-> applicationWillTerminate()"},
        {"the first connection held", kHoldsFirst, nullptr, 0, "Video driver: x11\n",
         "-> applicationWillTerminate()"},
    };
    constexpr int kRefused = 3;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::optional<VirtualDisplay> server;
        std::optional<DisplayStandIn> standIn;
        std::string display = ":64999";
        if (c.display != kNoServer)
        {
            server.emplace();
            ASSERT_TRUE(server->IsRunning()) << "Xvfb did not start (tools/setup.sh installs it)";
            standIn.emplace(std::getenv("DISPLAY"), c.display == kRefusesFirst ? kRefused : 0,
                            c.display == kHoldsFirst);
            ASSERT_TRUE(standIn->IsListening());
            display = standIn->GetName();
        }
        PlayerTestData data;
        // No other window system is offered, nor a folder for Wayland's socket.
        std::vector<std::string> arguments = {
            "-u", "WAYLAND_DISPLAY", "-u", "SDL_VIDEODRIVER", "-u", "XDG_RUNTIME_DIR", "DISPLAY=" + display};
        if (c.videoDriver != nullptr)
            arguments.push_back(std::string("SDL_VIDEODRIVER=") + c.videoDriver);
        arguments.insert(arguments.end(), {PlayerPath(), data.data, "--frames", "3", "--fixed-step",
                                           "--scale", "1", "--user-data", data.user});
        ChildProcess player;
        ASSERT_TRUE(player.Start("/usr/bin/env", arguments));
        if (c.display == kHoldsFirst)
        {
            ASSERT_TRUE(WaitForState([&] { return standIn->GetHeldPeer() != 0; }, 1)) << "no connection came";
            EXPECT_EQ(standIn->GetHeldPeer(), player.GetPid()) << "the first connection is not the player's";
            EXPECT_TRUE(ChildrenOf(player.GetPid()).empty())
                << "the player started a process before its own connection was answered";
            standIn->LetGo();
        }
        EXPECT_EQ(player.Wait(), c.status) << player.Output() << player.Errors();
        EXPECT_NE(player.Output().find(c.driverLine), std::string::npos) << player.Output();
        EXPECT_NE(player.Output().find(c.line), std::string::npos) << player.Output();
        for (const std::string& text : {player.Output(), player.Errors()})
        {
            EXPECT_EQ(text.find("error:"), std::string::npos) << "a library's line: " << text;
        }
        if (c.status != 0)
        {
            EXPECT_EQ(player.Output().find("-> applicationDidFinishLaunching()"), std::string::npos)
                << "nothing runs without a window";
        }
        if (c.display == kRefusesFirst)
        {
            EXPECT_EQ(standIn->GetRefusedCount(), kRefused);
        }
    }
}

TEST(PlayerProcess, TerminateSignalRunsTheQuitSequence)
{
    for (int signal : {SIGTERM, SIGINT})
    {
        SCOPED_TRACE(signal);
        PlayerTestData data;
        ChildProcess player;
        ASSERT_TRUE(player.Start(PlayerPath(), {data.data, "--headless", "--user-data", data.user}));
        ASSERT_TRUE(player.WaitForOutput("-> force accelerometer registration\n")) << player.Output();
        player.Signal(signal);
        EXPECT_EQ(player.Wait(), 0) << player.Output() << player.Errors();
        EXPECT_TRUE(InOrder(player.Output(),
                            {"-> applicationDidFinishLaunching()\n", "-> applicationWillTerminate()\n"}));
    }
}

namespace
{
constexpr std::uint64_t kHugeSize = std::uint64_t(64) << 30;

// Makes the data file 64 GiB (a sparse file) and its record say so: the
// start's read of it takes seconds to minutes.
::testing::AssertionResult MakeDataFileHuge(const PlayerTestData& data, const std::string& file)
{
    const std::string record = data.data + "/" + kDataFileRecordName;
    std::ifstream in(record);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<FileRecordEntry> entries;
    std::string error;
    if (!ParseFileRecord(text, entries, error))
        return ::testing::AssertionFailure() << error;
    const auto huge = std::find_if(entries.begin(), entries.end(),
                                   [&](const FileRecordEntry& entry) { return entry.name == file; });
    if (huge == entries.end())
        return ::testing::AssertionFailure() << file << " is not in the record";
    huge->size = kHugeSize;
    std::ofstream(record, std::ios::trunc) << FormatFileRecord(entries);
    std::filesystem::resize_file(data.data + "/" + file, kHugeSize);
    return ::testing::AssertionSuccess();
}

// How far the process has read into the file: the furthest offset among its
// descriptors of it (0 when it has none open).
std::uint64_t ReadOffset(pid_t process, const std::string& file)
{
    std::error_code error;
    const std::filesystem::path wanted = std::filesystem::canonical(file, error);
    const std::string fds = "/proc/" + std::to_string(process) + "/fd";
    std::uint64_t furthest = 0;
    for (const auto& entry : std::filesystem::directory_iterator(fds, error))
    {
        std::error_code linkError;
        if (std::filesystem::read_symlink(entry.path(), linkError) != wanted || linkError)
            continue;
        std::ifstream info("/proc/" + std::to_string(process) + "/fdinfo/" +
                           entry.path().filename().string());
        for (std::string line; std::getline(info, line);)
            if (line.rfind("pos:", 0) == 0)
                furthest = std::max<std::uint64_t>(furthest, std::strtoull(line.c_str() + 4, nullptr, 10));
    }
    return furthest;
}

// How many bytes the thread has read in all (rchar in its io file).
std::uint64_t ThreadReadBytes(pid_t process, pid_t thread)
{
    std::ifstream in("/proc/" + std::to_string(process) + "/task/" + std::to_string(thread) + "/io");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("rchar:", 0) == 0)
            return std::strtoull(line.c_str() + 6, nullptr, 10);
    return 0;
}

// Holds the player's main thread, the one thread that takes a stop signal,
// still within the start's read of a file made huge (above), however fast
// the machine reads: once the read is a GiB in (more than the rest of the
// data holds, so the thread that has read the most reads it), and only
// while it is short of the end. A stop signal sent meanwhile is taken as
// the thread is let go, before it reads on.
::testing::AssertionResult HoldTheStartInItsRead(pid_t player, const std::string& file, HeldThread& main)
{
    constexpr std::uint64_t kUnderway = std::uint64_t(1) << 30;
    if (!WaitForState([&] { return ReadOffset(player, file) > kUnderway; }, 1))
        return ::testing::AssertionFailure() << "the player never read " << file;
    pid_t reader = 0;
    std::uint64_t most = 0;
    for (const ThreadCall& call : ThreadCalls(player))
        if (const std::uint64_t bytes = ThreadReadBytes(player, call.thread); bytes > most)
            std::tie(reader, most) = std::pair(call.thread, bytes);
    if (reader != player)
        return ::testing::AssertionFailure() << "another thread than the main one reads " << file;
    std::string why;
    if (!main.Hold(player, {}, why))
        return ::testing::AssertionFailure() << "the main thread could not be held: " << why;
    if (ReadOffset(player, file) >= kHugeSize)
        return ::testing::AssertionFailure() << "the read of " << file << " had ended before it was held";
    return ::testing::AssertionSuccess();
}
} // namespace

// A stop during the start, before its first frame (nothing there to save
// yet), ends the player at once by the signal, with a line: here while the
// start reads a data file of 64 GiB whose record says as much (a sparse
// file, its read held as the signal comes), before and after the scripting
// runtime has started. The quit sequence is for a started player (above).
TEST(PlayerProcess, StopSignalDuringTheStartEndsItAtOnce)
{
    struct Case
    {
        const char* file;  // made 64 GiB, the record saying so
        const char* after; // the line after which the stop comes
        int signal;
        const char* line;
    };
    const Case cases[] = {
        {"Managed/QueltEngine.dll", "-> applicationDidFinishLaunching()\n", SIGTERM,
         "Stopped by SIGTERM during the start\n"},
        {"Managed/QueltEngine.dll", "-> applicationDidFinishLaunching()\n", SIGINT,
         "Stopped by SIGINT during the start\n"},
        {"mainData", "Mono path[0]", SIGTERM, "Stopped by SIGTERM during the start\n"},
        {"mainData", "Mono path[0]", SIGINT, "Stopped by SIGINT during the start\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.signal));
        PlayerTestData data;
        ASSERT_TRUE(MakeDataFileHuge(data, c.file));

        ChildProcess player;
        ASSERT_TRUE(player.Start(PlayerPath(), {data.data, "--headless", "--user-data", data.user}));
        ASSERT_TRUE(player.WaitForOutput(c.after)) << player.Output();
        HeldThread main;
        ASSERT_TRUE(HoldTheStartInItsRead(player.GetPid(), data.data + "/" + c.file, main))
            << player.Output();
        player.Signal(c.signal);
        main.LetGo();
        // A guard, not a timing check: the rest of the read would take minutes.
        EXPECT_EQ(player.Wait(30.0), 128 + c.signal) << player.Output() << player.Errors();
        EXPECT_NE(player.Output().find(c.line), std::string::npos) << player.Output();
        EXPECT_EQ(player.Output().find("-> applicationWillTerminate()"), std::string::npos)
            << player.Output();
    }
}

namespace
{
// A console record goes to standard output in one call, parts and all.
bool IsConsoleWrite(const ThreadCall& call)
{
    return call.number == SYS_writev && call.arguments[0] == STDOUT_FILENO;
}

// The first part of a console record a thread of the process is about to
// write (held as it enters the call): of a writev, or of a write, which a
// console that no longer waits makes for each part.
std::string ConsoleWriteText(pid_t process, const ThreadCall& call)
{
    iovec part{reinterpret_cast<void*>(call.arguments[1]), call.arguments[2]};
    iovec local{&part, sizeof part};
    iovec remote{reinterpret_cast<void*>(call.arguments[1]), sizeof part};
    if (call.number != SYS_write &&
        (call.arguments[2] == 0 || process_vm_readv(process, &local, 1, &remote, 1, 0) != sizeof part))
        return std::string();
    std::string text(std::min<size_t>(part.iov_len, 4096), '\0');
    local = {text.data(), text.size()};
    remote = {part.iov_base, text.size()};
    const ssize_t read = process_vm_readv(process, &local, 1, &remote, 1, 0);
    text.resize(read > 0 ? static_cast<size_t>(read) : 0);
    return text;
}

// Holds the player's main thread as it is about to write the console line
// that begins so (a thread of a player just started).
::testing::AssertionResult HoldAtConsoleLine(HeldThread& main, const ChildProcess& player,
                                             const std::string& line)
{
    const pid_t pid = player.GetPid();
    std::string why;
    if (!main.HoldAtCall(
            pid,
            [&](const ThreadCall& call)
            { return IsConsoleWrite(call) && ConsoleWriteText(pid, call).rfind(line, 0) == 0; },
            why))
        return ::testing::AssertionFailure() << why << "\n" << player.Output();
    return ::testing::AssertionSuccess();
}

// The player's main thread waits in a write to standard output (on a socket,
// where sends need not wait, maybe in a wait for room).
bool MainThreadWritesToTheOutput(pid_t player, OutputKind output)
{
    for (const ThreadCall& call : ThreadCalls(player))
        if (call.thread == player &&
            (IsConsoleWrite(call) || (output == OutputKind::kSharedSocket && call.number == SYS_poll)))
            return true;
    return false;
}

// Another thread of the player waits in a write to standard output.
bool AnotherThreadWritesToTheOutput(pid_t player)
{
    for (const ThreadCall& call : ThreadCalls(player))
        if (call.thread != player && IsConsoleWrite(call))
            return true;
    return false;
}

// The player's main thread waits for a lock, without a time limit (a wait
// for a condition has one: the loop's wait for a request).
bool MainThreadWaitsForALock(pid_t player)
{
    constexpr std::uint64_t kFutexWait = 0, kFutexCommand = 0x7f;
    for (const ThreadCall& call : ThreadCalls(player))
        if (call.thread == player && call.number == SYS_futex &&
            (call.arguments[1] & kFutexCommand) == kFutexWait && call.arguments[3] == 0)
            return true;
    return false;
}

// Waits until the state holds (a guard against a hang, not a timing check);
// looks is how many looks in a row must find it.
bool WaitForState(const std::function<bool()>& holds, int looks = 1)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (int found = 0; std::chrono::steady_clock::now() < end;)
    {
        found = holds() ? found + 1 : 0;
        if (found >= looks)
            return true;
        usleep(5 * 1000);
    }
    return false;
}

// Sends the signal to a thread of the player besides the main one that takes
// it (the software rasteriser's threads block them all), the longest-lived
// first; false when none took it.
bool SignalAnotherThread(pid_t player, int signal)
{
    std::vector<ThreadCall> calls = ThreadCalls(player);
    std::sort(calls.begin(), calls.end(),
              [](const ThreadCall& a, const ThreadCall& b) { return a.thread < b.thread; });
    for (const ThreadCall& call : calls)
        if (call.thread != player && !ThreadBlocksSignal(player, call.thread, signal) &&
            syscall(SYS_tgkill, player, call.thread, signal) == 0)
            return true;
    return false;
}
} // namespace

// A console whose reader stalled (standard output on a full pipe: a log
// reader that stopped, a pager left open; or a full socket, which the stop
// must leave waiting for the others that share it) holds off no stop: SIGTERM
// and SIGINT end the player at every stage, in the start by the signal, in
// play by the quit sequence, which still saves (here the screenshot at exit);
// the lines it cannot write are dropped. In play the stop comes while the
// player is quiet, while a line of the main thread waits (a memory warning's;
// the stop sent to another thread too, which passes it on), or while the
// background file writer's line waits ("Cannot write" the game service's file,
// here a folder put in its place) with the main thread's next line waiting
// behind it; then the quit writes the file, the folder gone again. A player
// started with both signals ignored (as a shell starts a job in the
// background) obeys them too while its first line waits: the stop's handlers
// come first in main.
TEST(PlayerProcess, AStalledConsoleHoldsOffNoStop)
{
    enum Stage
    {
        kStarting,        // the pipe full from the start: the first line waits
        kPlaying,         // full after the first frames
        kLineWaits,       // full after the first frames, a line to come
        kWriterLineWaits, // a level played; room for the main thread's lines, not the writer's
    };
    struct Case
    {
        Stage stage;
        // Sent at once, maybe before the stop's handlers are in (the
        // signal's default action ends the player then); else once the
        // handlers are in and the stage's line waits.
        bool atOnce;
        int signal;
        bool windowed;
        bool ignoredAtStart;
        OutputKind output = OutputKind::kPipes;
        bool toAnotherThread = false; // once the main thread waits in its write
    };
    // A guard against a hang, not a timing check: the start and a few
    // hundred frames of a windowed player on a busy machine (load 80-100)
    // took more than two minutes (each of its resigns writes the
    // preferences, flushed to the disk, between its lines).
    constexpr double kStartAndFramesSeconds = 900.0;
    const Case cases[] = {
        {kStarting, true, SIGTERM, false, false},
        {kStarting, true, SIGINT, false, false},
        {kStarting, false, SIGTERM, false, false},
        {kStarting, false, SIGINT, false, false},
        {kStarting, false, SIGTERM, false, true},
        {kStarting, false, SIGINT, false, true},
        {kPlaying, false, SIGTERM, false, false},
        {kPlaying, false, SIGINT, false, false},
        {kLineWaits, false, SIGTERM, false, false},
        {kLineWaits, false, SIGINT, false, false},
        {kLineWaits, false, SIGTERM, false, false, OutputKind::kPipes, true},
        {kLineWaits, false, SIGINT, false, false, OutputKind::kPipes, true},
        {kWriterLineWaits, false, SIGTERM, false, false},
        {kWriterLineWaits, false, SIGINT, false, false},
        {kStarting, false, SIGTERM, false, false, OutputKind::kSharedSocket},
        {kPlaying, false, SIGTERM, false, false, OutputKind::kSharedSocket},
        {kLineWaits, false, SIGTERM, false, false, OutputKind::kSharedSocket},
        {kLineWaits, false, SIGINT, false, false, OutputKind::kSharedSocket, true},
        {kStarting, true, SIGTERM, true, false},
        {kStarting, false, SIGTERM, true, false},
        {kPlaying, false, SIGTERM, true, false},
        {kLineWaits, false, SIGTERM, true, false},
        {kLineWaits, false, SIGTERM, true, false, OutputKind::kPipes, true},
        {kWriterLineWaits, false, SIGTERM, true, false},
    };
    for (const Case& c : cases)
    {
        const char* stages[] = {"starting", "playing", "a line waits", "the file writer's line waits"};
        SCOPED_TRACE(::testing::Message()
                     << stages[c.stage] << (c.atOnce ? ", at once, " : ", once it waits, ")
                     << strsignal(c.signal) << (c.windowed ? ", windowed" : ", headless")
                     << (c.ignoredAtStart ? ", ignored at the start" : "")
                     << (c.output == OutputKind::kSharedSocket ? ", a socket" : "")
                     << (c.toAnotherThread ? ", sent to another thread" : ""));
        std::optional<VirtualDisplay> display;
        if (c.windowed)
        {
            display.emplace();
            ASSERT_TRUE(display->IsRunning()) << "Xvfb did not start (tools/setup.sh installs it)";
        }
        PlayerTestData data;
        std::string dataFolder = data.data;
        if (c.stage == kWriterLineWaits)
        {
            // Level 1 of the fixture, the watchdog quieted by a sample; then
            // a pause and a resume every second, each of which reports
            // achievements (the game service's file written in the
            // background), and a memory warning's line after it.
            dataFolder = TestBuildPath("Tests/PlatformDependent/Linux/FallLevelData/Data");
            std::ofstream input(data.File("input.txt"));
            input << "2 accel 0 0 -1\n40 touch began 0 370 80\n41 touch ended 0 370 80\n"
                     "90 touch began 0 105 125\n91 touch ended 0 105 125\n";
            for (int frame = 200; frame < 200 + 60 * 3600; frame += 60)
                input << frame << " resign\n"
                      << frame + 10 << " become\n"
                      << frame + 20 << " memorywarning\n";
        }
        else
            // A memory warning's line 30 frames after the watchdog's (frame 90).
            std::ofstream(data.File("input.txt")) << "120 memorywarning\n";
        std::vector<std::string> arguments = {
            dataFolder,     "--user-data",        data.user, "--input", data.File("input.txt"),
            "--screenshot", data.File("shot.png")};
        if (!c.windowed)
            arguments.push_back("--headless");
        else
            arguments.insert(arguments.end(), {"--scale", "1"});
        std::string program = PlayerPath();
        if (c.ignoredAtStart)
        {
            arguments.insert(arguments.begin(), {"-c", "trap '' TERM INT && exec \"$0\" \"$@\"", program});
            program = "/bin/sh";
        }
        ChildProcess player;
        ASSERT_TRUE(player.Start(program, arguments, c.output));
        const pid_t pid = player.GetPid();
        const std::string service = data.user + "/GameService.json";
        switch (c.stage)
        {
        case kStarting:
            ASSERT_TRUE(player.StallOutput());
            break;
        case kPlaying:
        case kLineWaits:
            ASSERT_TRUE(player.WaitForOutput("-> force accelerometer registration\n", kStartAndFramesSeconds))
                << player.Output();
            ASSERT_TRUE(player.StallOutput());
            break;
        case kWriterLineWaits:
        {
            ASSERT_TRUE(player.WaitForOutput("-> applicationDidBecomeActive()\n", kStartAndFramesSeconds))
                << player.Output();
            // Its write fails from now on, with a line (a folder in the
            // way of its rename; the writer may put a file back meanwhile).
            std::error_code error;
            for (int attempt = 0; attempt < 100 && !std::filesystem::is_directory(service, error); ++attempt)
            {
                std::filesystem::remove(service, error);
                std::filesystem::create_directory(service, error);
            }
            ASSERT_TRUE(std::filesystem::is_directory(service, error));
            // Room for a cycle's lines of the main thread (113 bytes), not
            // for the writer's.
            ASSERT_TRUE(player.StallOutput(160));
            ASSERT_TRUE(WaitForState([&] { return AnotherThreadWritesToTheOutput(pid); }))
                << "the file writer's line never waited";
            ASSERT_TRUE(WaitForState([&] { return MainThreadWaitsForALock(pid); }, 3))
                << "the main thread's next line never waited behind it";
            ASSERT_TRUE(std::filesystem::remove(service, error)) << error.message();
            break;
        }
        }
        if (!c.atOnce && (c.stage == kStarting || c.stage == kLineWaits))
        {
            // A signal ignored at the start stays ignored until the handlers
            // are in: sent before, it would be lost.
            ASSERT_TRUE(WaitForState([&] { return ProcessCatchesSignal(pid, c.signal); }))
                << "the player never put its stop handlers in";
            ASSERT_TRUE(WaitForState([&] { return MainThreadWritesToTheOutput(pid, c.output); }))
                << "the main thread's line never waited";
        }
        if (c.toAnotherThread)
            ASSERT_TRUE(SignalAnotherThread(pid, c.signal)) << "no other thread takes the signal";
        else
            player.Signal(c.signal);
        // A guard, not a timing check: a stop held off never ends.
        const int status = player.Wait(30.0);
        if (c.stage == kStarting)
        {
            EXPECT_EQ(status, 128 + c.signal) << player.Errors();
            continue;
        }
        EXPECT_EQ(status, 0) << player.Errors();
        EXPECT_TRUE(std::filesystem::is_regular_file(data.File("shot.png"))) << "written at the quit";
        if (c.stage == kWriterLineWaits)
        {
            std::ifstream in(service);
            const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_NE(saved.find("\"achievements\""), std::string::npos) << "written at the quit\n" << saved;
        }
    }
}

// The quit of a stop writes its last line to a stalled console that has room
// for it: a pipe every page of which holds unread bytes (a reader that
// stopped reading), the last with room for the line, which poll calls full.
TEST(PlayerProcess, AStopsLastLineReachesAStalledPipeWithRoomForIt)
{
    PlayerTestData data;
    // A sample quiets the accelerometer's watchdog: nothing is written in play.
    std::ofstream(data.File("input.txt")) << "2 accel 0 0 -1\n";
    ChildProcess player;
    ASSERT_TRUE(player.Start(PlayerPath(), {data.data, "--headless", "--user-data", data.user, "--input",
                                            data.File("input.txt")}));
    // The last line before play is quiet.
    ASSERT_TRUE(player.WaitForOutput("Dirty serialized files: 0)\n")) << player.Output();
    ASSERT_TRUE(player.StallOutput(160));
    player.Signal(SIGTERM);
    // A guard, not a timing check: a stop held off never ends.
    EXPECT_EQ(player.Wait(30.0), 0) << player.Errors();
    const std::string held = player.ReadStalledOutput();
    const std::string tail = held.substr(std::min(held.find_first_not_of('.'), held.size()));
    EXPECT_EQ(tail, "-> applicationWillTerminate()\n") << "after " << held.size() - tail.size() << " bytes";
}

namespace
{
// The player's thread whose name (its comm) holds the given part; 0 when
// it has none.
pid_t PlayerThreadNamed(pid_t player, const std::string& part)
{
    for (const ThreadCall& call : ThreadCalls(player))
    {
        std::ifstream in("/proc/" + std::to_string(player) + "/task/" + std::to_string(call.thread) +
                         "/comm");
        std::string name;
        if (std::getline(in, name) && name.find(part) != std::string::npos)
            return call.thread;
    }
    return 0;
}
} // namespace

// A library's thread that a busy machine leaves without the processor holds
// off no stop: SDL's audio device watcher and the GL driver's shader cache
// writer run at the lowest priority, and the player's quit waited for them
// (the window system's and the driver's teardown), for seconds or for good.
// Here the thread is held still where it waits idle, and the player still
// ends, in play through its quit (the screenshot written), during the start
// (its main thread held as it writes a line of the start) by the signal; the
// thread ends at the player's scheduling, not at its own lowest one (the last
// thread of a process to end releases the process's memory: at nice 19 on a
// busy machine that took seconds). The same as an ordinary user (65534
// when the tests run as root), who may lower a priority but not raise it
// again: there the thread ended at nice 19. Each row's thread is asked for:
// SDL's audio to use ALSA (a sound server would take it otherwise), the
// driver's shader cache to be on; a row whose thread never comes fails as a
// set-up failure, never passes unrun.
TEST(PlayerProcess, AStopWaitsForNoLibraryThread)
{
    struct Case
    {
        const char* thread; // a part of its name
        bool windowed;
        bool inPlay;
        bool unprivileged = false;
    };
    const Case cases[] = {
        {"SDLHotplugALSA", true, true},
        {"disk$", true, true},
        {"disk$", false, true},
        {"SDLHotplugALSA", true, false},
        {"disk$", false, false},
        {"SDLHotplugALSA", true, true, true},
        {"SDLHotplugALSA", true, false, true},
        {"disk$", true, true, true},
        {"disk$", false, false, true},
    };
    const std::vector<long> idleCalls = {SYS_futex, SYS_clock_nanosleep, SYS_nanosleep};
    ScopedEnvironment alsa("SDL_AUDIODRIVER", "alsa");
    ScopedEnvironment shaderCache("MESA_SHADER_CACHE_DISABLE", "false");
    std::string notRun; // rows that could not run here, and why
    for (const Case& c : cases)
    {
        const std::string row = std::string(c.thread) + (c.windowed ? ", windowed" : ", headless") +
                                (c.inPlay ? ", in play" : ", during the start") +
                                (c.unprivileged ? ", unprivileged" : "");
        SCOPED_TRACE(row);
        std::optional<VirtualDisplay> display;
        if (c.windowed)
        {
            display.emplace();
            if (!display->IsRunning())
            {
                notRun += row + ": Xvfb is not installed (tools/setup.sh installs it)\n";
                continue;
            }
        }
        PlayerTestData data;
        // In the user-data folder, which the user running the player owns.
        const std::string shot = data.user + "/shot.png";
        std::vector<std::string> arguments = {data.data, "--user-data", data.user, "--screenshot", shot};
        if (c.windowed)
            arguments.insert(arguments.end(), {"--scale", "1"});
        else
            arguments.push_back("--headless");
        PlayerCommand command;
        std::string why;
        if (!PlayerFrom(data, data.folder.Path(), c.unprivileged, arguments, command, why))
        {
            notRun += row + ": " + why + "\n";
            continue;
        }
        // The driver's shader cache of the row's own, where the user running
        // the player may write it. Held in play, its writer must have nothing
        // left to write: a write signals the writer's queue, and the C
        // library's condition variable waits for a woken waiter that is held.
        // So runs as far as the stop fill it first, until one adds nothing.
        const std::string cacheFolder = data.user + "/cache";
        ScopedEnvironment cache("XDG_CACHE_HOME", cacheFolder.c_str());
        if (c.inPlay && std::string(c.thread) == "disk$")
        {
            std::vector<std::string> filling = arguments;
            filling.insert(filling.end(), {"--frames", "120"});
            PlayerCommand fill;
            ASSERT_TRUE(PlayerFrom(data, data.folder.Path(), c.unprivileged, filling, fill, why)) << why;
            const auto cachedFiles = [&]
            {
                size_t files = 0;
                std::error_code error;
                for (std::filesystem::recursive_directory_iterator it(cacheFolder, error), end;
                     !error && it != end; it.increment(error))
                    files += it->is_regular_file() ? 1 : 0;
                return files;
            };
            size_t before = SIZE_MAX, after = 0;
            for (int run = 0; run < 10 && before != after; ++run)
            {
                before = after;
                std::string out, err;
                ASSERT_EQ(RunChildProcess(fill.program, fill.arguments, &out, &err), 0) << out << err;
                after = cachedFiles();
            }
            ASSERT_EQ(before, after) << "each run adds to the shader cache";
            std::filesystem::remove(shot);
        }
        ChildProcess player;
        ASSERT_TRUE(player.Start(command.program, command.arguments));
        const pid_t pid = player.GetPid();
        // During the start the main thread is held as it writes the line of
        // the start's last script assembly: the libraries' threads are up,
        // the first frame is still to come.
        HeldThread start;
        if (!c.inPlay)
        {
            ASSERT_TRUE(start.HoldAtCall(
                pid,
                [&](const ThreadCall& call)
                {
                    return IsConsoleWrite(call) &&
                           ConsoleWriteText(pid, call).find(
                               "Assembly-CSharp.dll (this message is harmless)") != std::string::npos;
                },
                why))
                << why << "\n"
                << player.Output();
        }
        pid_t thread = 0;
        if (c.inPlay)
        {
            ASSERT_TRUE(player.WaitForOutput("-> force accelerometer registration\n")) << player.Output();
        }
        if (!WaitForState([&] { return (thread = PlayerThreadNamed(pid, c.thread)) != 0; }))
        {
            notRun += row + ": the player runs no thread named " + c.thread + " here\n";
            continue;
        }
        HeldThread::Scheduling main{}, ended{};
        ASSERT_TRUE(HeldThread::ReadScheduling(pid, pid, main));
        HeldThread held;
        ASSERT_TRUE(held.Hold(thread, idleCalls, why)) << why;
        ::kill(pid, SIGTERM);
        start.LetGo();
        // A guard, not a timing check: a quit that waits for the thread never ends.
        EXPECT_TRUE(held.WaitForEnd(pid, ended)) << "the player waited for its held thread";
        const int status = player.Wait(30.0);
        EXPECT_EQ(ended.nice, main.nice) << "the thread ended at its own priority";
        EXPECT_EQ(ended.policy, main.policy) << "the thread ended at its own priority";
        if (c.inPlay)
        {
            EXPECT_EQ(status, 0) << player.Output() << player.Errors();
            EXPECT_TRUE(std::filesystem::is_regular_file(shot)) << "written at the quit";
        }
        else
        {
            EXPECT_EQ(status, 128 + SIGTERM) << player.Output() << player.Errors();
            EXPECT_NE(player.Output().find("Stopped by SIGTERM during the start\n"), std::string::npos)
                << player.Output();
        }
    }
    EXPECT_EQ(notRun, "") << "set-up: rows that could not run here";
}

namespace
{
// Every thread of the player but its main one, given nice 19 and SCHED_IDLE
// by the system calls themselves, past the player's setpriority and
// pthread_setschedparam (as a library that calls the kernel directly would);
// how many took it.
size_t LowerTheOtherThreads(pid_t player)
{
    size_t lowered = 0;
    for (const ThreadCall& call : ThreadCalls(player))
        if (call.thread != player && SetSchedulingBySystemCalls(call.thread, 19, SCHED_IDLE))
            ++lowered;
    return lowered;
}

// The player's threads that run at another priority than its main thread,
// one line each; empty when there is none.
std::string ThreadsBesideTheMainThreadsPriority(pid_t player)
{
    HeldThread::Scheduling main{};
    if (!HeldThread::ReadScheduling(player, player, main))
        return "the main thread's priority cannot be read";
    std::string others;
    for (const ThreadCall& call : ThreadCalls(player))
    {
        HeldThread::Scheduling theirs{};
        if (call.thread != player && HeldThread::ReadScheduling(player, call.thread, theirs) &&
            (theirs.nice != main.nice || theirs.policy != main.policy))
            others += "thread " + std::to_string(call.thread) + ": nice " + std::to_string(theirs.nice) +
                      ", policy " + std::to_string(theirs.policy) + "\n";
    }
    return others;
}
} // namespace

// A thread lowered past the player's setpriority and pthread_setschedparam (a
// library's direct system call; here the test's) is lifted to the main
// thread's priority where the end relies on it: as the quit begins (a lock
// such a thread holds would hold the quit on a busy machine), again right
// before the process ends (the last thread to end releases its memory), and
// by the handler of a stop during the start before it ends the player. Each
// time every thread but the main one is lowered first. Lifting needs the
// right to raise a priority (the player runs as the test's user), which an
// ordinary user lacks: there the test cannot run.
TEST(PlayerProcess, ThreadsLoweredPastThePriorityCallsAreLiftedWhereTheEndWaits)
{
    ASSERT_TRUE(MayRaiseThreadPriorities())
        << "set-up: this user may not raise a priority again (no CAP_SYS_NICE, no room in RLIMIT_NICE)";
    // The sanitizer build's leak check at the end stops every thread to read
    // its stack, and cannot stop the main thread this test traces there: it
    // would count what that stack holds as lost.
    ScopedEnvironment noLeakCheck("LSAN_OPTIONS", "detect_leaks=0");
    for (const bool inPlay : {true, false})
    {
        SCOPED_TRACE(inPlay ? "a stop in play" : "a stop during the start");
        PlayerTestData data;
        ChildProcess player;
        ASSERT_TRUE(player.Start(PlayerPath(), {data.data, "--headless", "--user-data", data.user}));
        const pid_t pid = player.GetPid();
        // A console line's write; after the stop, one that does not wait.
        const auto writes = [&](const char* line)
        {
            return [&, line](const ThreadCall& call)
            {
                const bool write =
                    IsConsoleWrite(call) || (call.number == SYS_write && call.arguments[0] == STDOUT_FILENO);
                return write && ConsoleWriteText(pid, call).find(line) != std::string::npos;
            };
        };
        // The main thread held: in play wherever it is, during the start as it
        // writes the line of the start's last script assembly.
        HeldThread main;
        std::string why;
        if (inPlay)
        {
            ASSERT_TRUE(player.WaitForOutput("-> force accelerometer registration\n")) << player.Output();
            ASSERT_TRUE(main.Hold(pid, {}, why)) << why;
        }
        else
        {
            ASSERT_TRUE(main.HoldAtCall(pid, writes("Assembly-CSharp.dll (this message is harmless)"), why))
                << why << "\n"
                << player.Output();
        }
        HeldThread::Scheduling mainScheduling{};
        ASSERT_TRUE(HeldThread::ReadScheduling(pid, pid, mainScheduling));
        ASSERT_GT(LowerTheOtherThreads(pid), 0u) << "set-up: the player runs no thread but its main one";
        if (inPlay)
        {
            player.Signal(SIGTERM);
            ASSERT_TRUE(main.HoldAtNextCall(writes("-> applicationWillTerminate()"), why)) << why << "\n"
                                                                                           << player.Output();
            EXPECT_EQ(ThreadsBesideTheMainThreadsPriority(pid), "") << "the quit has begun";
            ASSERT_GT(LowerTheOtherThreads(pid), 0u);
            ASSERT_TRUE(main.HoldAtNextCall(
                [](const ThreadCall& call) { return call.number == SYS_exit_group; }, why))
                << why << "\n"
                << player.Output();
            EXPECT_EQ(ThreadsBesideTheMainThreadsPriority(pid), "") << "the process ends";
            main.LetGo();
            EXPECT_EQ(player.Wait(), 0) << player.Output() << player.Errors();
            continue;
        }
        // The handler may run on any thread that is not held: one lowered
        // thread is held where it is, to show what it ends with.
        HeldThread lowered;
        for (const ThreadCall& call : ThreadCalls(pid))
            if (call.thread != pid && lowered.Hold(call.thread, {}, why))
                break;
        player.Signal(SIGTERM);
        main.LetGo();
        HeldThread::Scheduling ended{};
        // A guard, not a timing check.
        ASSERT_TRUE(lowered.WaitForEnd(pid, ended)) << "no lowered thread was held to its end";
        EXPECT_EQ(ended.nice, mainScheduling.nice) << "the thread ended lowered";
        EXPECT_EQ(ended.policy, mainScheduling.policy) << "the thread ended lowered";
        EXPECT_EQ(player.Wait(30.0), 128 + SIGTERM) << player.Output() << player.Errors();
        EXPECT_NE(player.Output().find("Stopped by SIGTERM during the start\n"), std::string::npos)
            << player.Output();
    }
}

// Standard output and error one description that the launcher shares with
// the player (a service manager's log stream, a socket pair, a terminal, a
// pipe): a stop in play leaves its flags as they were, so that the
// launcher's own writes still wait after the player has ended (a socket made
// non-waiting lost their lines), and the quit's lines still reach a reader
// that reads.
TEST(PlayerProcess, AStopLeavesTheFlagsOfAnOutputTheLauncherSharesAsTheyWere)
{
    const std::pair<OutputKind, const char*> outputs[] = {
        {OutputKind::kSharedPipe, "pipe"},
        {OutputKind::kSharedSocket, "socket"},
        {OutputKind::kSharedTerminal, "terminal"},
    };
    std::string skipped;
    for (const auto& [output, name] : outputs)
    {
        SCOPED_TRACE(name);
        PlayerTestData data;
        ChildProcess player;
        if (!player.Start(PlayerPath(), {data.data, "--headless", "--user-data", data.user}, output))
        {
            ASSERT_EQ(output, OutputKind::kSharedTerminal) << "the player could not be started";
            skipped += "no pseudo-terminal can be had here; ";
            continue;
        }
        const int before = player.SharedOutputFlags();
        ASSERT_GE(before, 0);
        ASSERT_TRUE(player.WaitForOutput("-> force accelerometer registration\n")) << player.Output();
        player.Signal(SIGTERM);
        EXPECT_EQ(player.Wait(), 0) << player.Output();
        EXPECT_NE(player.Output().find("-> applicationWillTerminate()"), std::string::npos)
            << player.Output();
        EXPECT_EQ(player.SharedOutputFlags(), before) << "the launcher's copy changed its flags";
    }
    if (!skipped.empty())
        GTEST_SKIP() << skipped;
}

// A command line the player cannot use, or one naming a file or folder that
// cannot serve the run, is refused before the engine starts (status 2) with a
// line naming it, instead of a run that ends in an error or errs at every save.
TEST(PlayerProcess, UnusableCommandLinesExitWithTwo)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> arguments; // after the data folder and --headless; @ is the test folder
        const char* line;                   // in the output; @ is the test folder
        bool unprivileged = false;          // about a file this user may not write
    };
    const Case cases[] = {
        {"no frames", {"--frames", "0"}, "--frames needs a whole number"},
        {"unknown option", {"--bogus"}, "unknown option --bogus"},
        {"missing input script", {"--input", "@/missing-script.txt"}, "Input script @/missing-script.txt"},
        {"input script a folder", {"--input", "@/User"}, "Input script @/User is a folder"},
        {"user data an option",
         {"--user-data", "--fixed-step"},
         "--user-data needs a file or folder, not the option --fixed-step"},
        {"screenshot an option",
         {"--screenshot", "-h"},
         "--screenshot needs a file or folder, not the option -h"},
        {"sound file in a missing folder",
         {"--audio-wav", "@/no/such/sound.wav"},
         "--audio-wav @/no/such/sound.wav cannot be written: No such file or directory"},
        {"sound file a folder",
         {"--audio-wav", "@/User"},
         "--audio-wav @/User cannot be written: it is a folder, not a regular file"},
        {"sound file in a locked folder",
         {"--audio-wav", "@/locked/sound.wav"},
         "--audio-wav @/locked/sound.wav cannot be written: Permission denied",
         true},
        {"screenshot in a missing folder",
         {"--screenshot", "@/no/such/shot.png"},
         "--screenshot @/no/such/shot.png cannot be written: No such file or directory"},
        {"screenshot a folder",
         {"--screenshot", "@/User"},
         "--screenshot @/User cannot be written: it is a folder, not a regular file"},
        {"screenshot in a locked folder",
         {"--screenshot", "@/locked/shot.png"},
         "--screenshot @/locked/shot.png cannot be written: Permission denied",
         true},
        {"screenshot a locked file",
         {"--screenshot", "@/locked/old.png"},
         "--screenshot @/locked/old.png cannot be written: Permission denied",
         true},
        {"user data a file",
         {"--user-data", "@/file"},
         "--user-data @/file cannot be used: @/file is not a folder"},
        {"user data under a file",
         {"--user-data", "@/file/User"},
         "--user-data @/file/User cannot be used: Not a directory"},
        {"user data locked",
         {"--user-data", "@/locked"},
         "--user-data @/locked cannot be written: Permission denied",
         true},
        {"user data to be made in a locked folder",
         {"--user-data", "@/locked/new/User"},
         "--user-data @/locked/new/User cannot be written (in @/locked): Permission denied",
         true},
    };
    std::string skipped; // rows that cannot run here, and why
    const auto expand = [](std::string text, const std::string& folder)
    {
        for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + folder.size()))
            text.replace(at, 1, folder);
        return text;
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PlayerTestData data;
        const std::string folder = data.folder.Path();
        std::ofstream(data.File("file")) << "not a folder";
        // A folder, and a file in it, that no one but root may write.
        namespace fs = std::filesystem;
        fs::create_directories(data.File("locked"));
        std::ofstream(data.File("locked/old.png")) << "an old screenshot";
        const fs::perms readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
        const fs::perms search = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
        fs::permissions(data.File("locked/old.png"), readOnly);
        fs::permissions(data.File("locked"), readOnly | search);
        struct Unlock // lets the test folder be removed
        {
            ~Unlock() { fs::permissions(folder, fs::perms::owner_write, fs::perm_options::add); }
            std::string folder;
        } unlock{data.File("locked")};
        std::vector<std::string> arguments = {data.data, "--headless", "--fixed-step", "--frames", "3"};
        for (const std::string& argument : c.arguments)
            arguments.push_back(expand(argument, folder));
        if (std::find(c.arguments.begin(), c.arguments.end(), "--user-data") == c.arguments.end())
            arguments.insert(arguments.end(), {"--user-data", data.user});
        PlayerCommand command;
        std::string why;
        if (!PlayerFrom(data, folder, c.unprivileged, arguments, command, why))
        {
            skipped += std::string(c.name) + ": " + why + "\n";
            continue;
        }

        std::string out, err;
        EXPECT_EQ(RunChildProcess(command.program, command.arguments, &out, &err), 2) << out << err;
        EXPECT_NE((out + err).find(expand(c.line, folder)), std::string::npos) << out << err;
        EXPECT_EQ(out.find("-> applicationDidFinishLaunching()"), std::string::npos) << out;
        EXPECT_FALSE(fs::exists(data.File("--fixed-step"))) << "no folder is named after an option";
    }
    if (!skipped.empty())
        GTEST_SKIP() << skipped;
}

// --help prints the usage and nothing else; a refused line prints its reason
// and the usage on the error output, and no engine line.
TEST(PlayerProcess, HelpPrintsTheUsageOnly)
{
    std::string out, err;
    EXPECT_EQ(RunChildProcess(PlayerPath(), {"--help"}, &out, &err), 0);
    EXPECT_EQ(out, GetPlayerUsage());
    EXPECT_EQ(err, "");

    EXPECT_EQ(RunChildProcess(PlayerPath(), {"--scale", "3"}, &out, &err), 2);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, std::string("QueltPlayer: --scale needs 1 or 2, not '3'\n") + GetPlayerUsage());
}

// A user-data folder that is not there yet is made, in a folder that can be written.
TEST(PlayerProcess, AUserDataFolderIsMadeWhereItCanBe)
{
    PlayerTestData data;
    const std::string user = data.File("new/User");
    std::string out, err;
    EXPECT_EQ(RunChildProcess(PlayerPath(),
                              {data.data, "--headless", "--fixed-step", "--frames", "3", "--user-data", user},
                              &out, &err),
              0)
        << out << err;
    EXPECT_TRUE(std::filesystem::is_regular_file(user + "/Preferences.txt")) << out;
}

TEST(PlayerProcess, BadInputScriptLinesAreReportedAndTheRunGoesOn)
{
    PlayerTestData data;
    std::ofstream(data.File("input.txt")) << "2 resign\nfive become\n4 jump\n6 become\n";
    std::vector<std::string> arguments = HeadlessArguments(data, "8");
    arguments.insert(arguments.end(), {"--input", data.File("input.txt")});
    std::string out, err;
    EXPECT_EQ(RunChildProcess(PlayerPath(), arguments, &out, &err), 0) << out << err;
    EXPECT_NE(out.find("line 2: expected a frame count"), std::string::npos) << out;
    EXPECT_NE(out.find("line 3: unknown event 'jump'; skipped"), std::string::npos) << out;
    EXPECT_TRUE(InOrder(out, {"-> applicationDidResignActive()\n", "-> applicationDidBecomeActive()\n",
                              "-> applicationWillTerminate()\n"}));
}

// The window is 960 x 640 where the display has room for it, else 480 x 320;
// --scale chooses, but never a window larger than the display's usable area:
// the largest scale that fits, said once.
TEST(PlayerProcess, WindowedPlayerRunsInAVirtualDisplay)
{
    const struct
    {
        const char* screen;
        std::vector<std::string> scale;
        int width, height;
    } cases[] = {
        {"800x600x24", {}, 480, 320},
        {"1920x1080x24", {}, 960, 640},
        {"1920x1080x24", {"--scale", "1"}, 480, 320},
        {"800x600x24", {"--scale", "2"}, 480, 320},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.screen << " " << (c.scale.empty() ? "" : c.scale[1]));
        VirtualDisplay display(c.screen);
        ASSERT_TRUE(display.IsRunning()) << "Xvfb did not start (tools/setup.sh installs it)";
        PlayerTestData data;
        std::vector<std::string> arguments = {
            data.data,     "--frames", "30",           "--fixed-step",
            "--user-data", data.user,  "--screenshot", data.File("window.png")};
        arguments.insert(arguments.end(), c.scale.begin(), c.scale.end());
        std::string out, err;
        const int status = RunChildProcess(PlayerPath(), arguments, &out, &err);
        ASSERT_EQ(status, 0) << out << err;
        EXPECT_TRUE(
            InOrder(out, {"-> applicationDidFinishLaunching()\n", "Creating OpenGLES1.x graphics device\n",
                          "-> applicationWillTerminate()\n"}));
        // The window tilts the device every frame, so the watchdog speaks once.
        EXPECT_EQ(CountOf(out, "-> force accelerometer registration\n"), 1u) << out;
        EXPECT_EQ(CountOf(out + err, "has no room for a 960 x 640 window: it opens at 480 x 320"),
                  c.scale.size() == 2 && c.scale[1] == "2" ? 1u : 0u)
            << out << err;
        RGBAImage image;
        ASSERT_TRUE(ReadPng(data.File("window.png"), image));
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
        if (c.width == 480)
        {
            EXPECT_LE(PixelsUnlikeTheMenu(image), kMenuTitlePixels);
        }
    }
}

// The player's window minimised by openbox and brought back: the console has
// the device's life-cycle lines in its order, resign before background and
// foreground before become, each once. The background came first.
TEST(PlayerProcess, AWindowMinimisedAndBackPrintsTheLifeCycleInTheDevicesOrder)
{
    VirtualDisplay display("800x600x24", true);
    ASSERT_TRUE(display.IsRunning()) << "Xvfb or openbox did not start (tools/setup.sh installs them)";
    PlayerTestData data;
    ChildProcess player;
    ASSERT_TRUE(player.Start(PlayerPath(), {data.data, "--scale", "1", "--user-data", data.user}));
    ASSERT_TRUE(player.WaitForOutput("-> force accelerometer registration\n")) << player.Output();
    CoveringClient other;
    ASSERT_TRUE(other.IsConnected());
    const xcb_window_t window = other.WaitForWindow("Quelt");
    ASSERT_NE(window, 0u) << "the player's window never showed";
    // Openbox shrinks the frame of a window it minimises for a while after
    // the window has gone: brought back meanwhile, the window goes again.
    other.Minimise(window);
    ASSERT_TRUE(player.WaitForOutput("-> applicationDidEnterBackground()\n")) << player.Output();
    ASSERT_TRUE(WaitForState([&] { return !other.FrameShown(window); }, 1)) << "the frame never went";
    other.Activate(window);
    ASSERT_TRUE(player.WaitForOutput("-> applicationDidBecomeActive()\n")) << player.Output();
    other.Close(window);
    // A guard against a hang, not a timing check.
    EXPECT_EQ(player.Wait(60.0), 0) << player.Output() << player.Errors();
    std::vector<std::string> lines;
    std::istringstream out(player.Output());
    for (std::string line; std::getline(out, line);)
        if (line.rfind("-> application", 0) == 0)
            lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "-> applicationDidFinishLaunching()", "-> applicationDidResignActive()",
                         "-> applicationDidEnterBackground()", "-> applicationWillEnterForeground()",
                         "-> applicationDidBecomeActive()", "-> applicationWillTerminate()"}))
        << player.Output();
}

// A window without sound says so once, with the reason, as it names its video
// driver; the game goes on without sound.
TEST(PlayerProcess, AWindowWithoutSoundSaysWhyOnce)
{
    struct Case
    {
        const char* driver;
        const char* line;
    };
    const Case cases[] = {
        // ALSA without its configuration lists no device.
        {"alsa", "Sound is off: the audio driver (alsa) has no output device\n"},
        {"nosuchdriver",
         "Sound is off: the audio system could not be started (Audio target 'nosuchdriver' not "
         "available)\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.driver);
        PlayerTestData data;
        std::ofstream(data.File("empty.conf")).flush();
        ScopedEnvironment driver("SDL_AUDIODRIVER", c.driver);
        ScopedEnvironment alsa("ALSA_CONFIG_PATH", data.File("empty.conf").c_str());
        VirtualDisplay display;
        ASSERT_TRUE(display.IsRunning()) << "Xvfb did not start (tools/setup.sh installs it)";
        std::string out, err;
        const int status = RunChildProcess(
            PlayerPath(), {data.data, "--frames", "10", "--user-data", data.user}, &out, &err);
        ASSERT_EQ(status, 0) << out << err;
        EXPECT_EQ(CountOf(out, "Sound is off: "), 1u) << out;
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
    }
}

namespace
{
// What a window test's player shows of a web page (the test scripts'
// WebPageShower, on a touch of its window: PlayerWithWebPage).
enum class WebPage
{
    kNone,   // none: the game's data
    kUp,     // one is up
    kClosed, // one was up and is closed (the game goes on)
};

#if QUELT_HAVE_WEBKIT
constexpr bool kWebPageView = true;
const WebPage kPagesShown[] = {WebPage::kNone, WebPage::kUp};
#else
constexpr bool kWebPageView = false; // pages open in the desktop's browser
const WebPage kPagesShown[] = {WebPage::kNone};
#endif

// Starts the player on data whose level shows a web page when its window is
// touched, touches it and waits until the page is up; `game` is then the
// player's window. With kClosed, closes the page as its window manager's
// close button does and waits until the game goes on.
::testing::AssertionResult PlayerWithWebPage(ChildProcess& player, const PlayerTestData& data,
                                             const std::vector<std::string>& arguments, WebPage page,
                                             CoveringClient& other, xcb_window_t& game)
{
    if (!MakeScriptLevelData(data, "WebPageShower"))
        return ::testing::AssertionFailure() << "the data cannot be made";
#if QUELT_HAVE_WEBKIT
    {
        DynamicLibrary library(WebViewController::kLibraryName);
        if (!library.IsComplete())
            return ::testing::AssertionFailure()
                   << "WebKitGTK is not installed (tools/setup.sh installs it): " << library.GetError();
    }
#else
    return ::testing::AssertionFailure() << "built without WebKitGTK's headers: no web page view";
#endif
    {
        // SDL passes over a click that comes with the window's focus.
        const ScopedEnvironment clickThrough("SDL_MOUSE_FOCUS_CLICKTHROUGH", "1");
        if (!player.Start(PlayerPath(), arguments))
            return ::testing::AssertionFailure() << "the player did not start";
    }
    game = other.WaitForWindow("Quelt");
    if (game == 0)
        return ::testing::AssertionFailure() << "the player's window never showed\n" << player.Output();
    if (!player.WaitForOutput("-> force accelerometer registration\n"))
        return ::testing::AssertionFailure() << "the player never ran its frames\n" << player.Output();
    other.PressButton(game, 100, 100, true);
    if (!player.WaitForOutput("web page shown") ||
        player.Output().find("The page opens in the desktop's browser instead") != std::string::npos)
        return ::testing::AssertionFailure() << "no web page was shown\n" << player.Output();
    if (page == WebPage::kClosed)
    {
        const xcb_window_t shown = other.WaitForWindow("Quelt", 60.0, game);
        if (shown == 0)
            return ::testing::AssertionFailure() << "the web page's window never showed\n" << player.Output();
        other.Close(shown);
        if (!player.WaitForOutput("the game goes on after the web page"))
            return ::testing::AssertionFailure() << "the web page did not close\n" << player.Output();
    }
    return ::testing::AssertionSuccess();
}
} // namespace

// A window that goes away from outside, its X server ended, the player's
// connection to it broken (as xkill does), or the window destroyed by another
// client, with or without a window manager, takes the quit. Xlib's own error
// handlers ended the player with exit(1) from inside its event loop ("X
// connection to :N broken", "X Error of failed request: BadWindow"): the
// sound file left as a temporary, the quit's saves skipped. Now one line says
// what happened and one that the screenshot is not taken (there is nothing to
// take it from; it was said as an engine error, with the source's line under
// it), what needs no display is written, and the player ends with a status of
// its own. The same once a web page has been shown: GTK, started
// with the first page, put handlers of its own in the player's place, which
// ended it with exit(1) at any connection's loss; its own connection, which
// the server's end may break first, is the page's alone. Also where the
// server ends while the start waits inside SDL for its window to be shown (by
// a window manager that never shows it): Xlib reads nothing more from a
// broken connection, so that wait, gone on with, would never end.
TEST(PlayerProcess, AWindowGoneFromOutsideTakesTheQuit)
{
    constexpr int kWindowGone = 5; // the README's exit status
    enum Loss
    {
        kServerEnded,
        kConnectionBroken,
        kWindowDestroyed,
        kServerEndedAsTheWindowWaits,
        kServerEndedAsTheEngineStarts,
    };
    struct Case
    {
        std::string name;
        Loss loss;
        WebPage page;
        bool windowManager;
    };
    std::vector<Case> cases;
    const std::pair<Loss, const char*> losses[] = {
        {kServerEnded, "the X server killed"},
        {kConnectionBroken, "the player's connection broken"},
        {kWindowDestroyed, "the window destroyed by another client"}};
    for (const auto& [loss, name] : losses)
        for (const WebPage page : kPagesShown)
            for (const bool windowManager : {false, true})
                cases.push_back({std::string(name) + (page == WebPage::kUp ? ", a web page up" : "") +
                                     (windowManager ? ", openbox" : ""),
                                 loss, page, windowManager});
    if (kWebPageView)
        cases.push_back(
            {"the X server killed, a web page shown and closed", kServerEnded, WebPage::kClosed, false});
    cases.push_back({"the X server killed as the start waits for the window to be shown",
                     kServerEndedAsTheWindowWaits, WebPage::kNone, false});
    cases.push_back({"the X server killed once the window is made, before the engine's graphics start",
                     kServerEndedAsTheEngineStarts, WebPage::kNone, false});
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        VirtualDisplay display("800x600x24", c.windowManager);
        ASSERT_TRUE(display.IsRunning()) << "Xvfb or openbox did not start (tools/setup.sh installs them)";
        PlayerTestData data(c.page == WebPage::kNone);
        const std::string sound = data.File("sound.wav");
        const std::string shot = data.File("shot.png");
        const std::vector<std::string> arguments = {
            data.data, "--scale", "1", "--user-data", data.user, "--audio-wav", sound, "--screenshot", shot};
        CoveringClient manager;
        if (c.loss == kServerEndedAsTheWindowWaits)
        {
            ASSERT_TRUE(manager.IsConnected() && manager.ManageWithoutActing(false));
        }
        CoveringClient other;
        ASSERT_TRUE(other.IsConnected());
        ChildProcess player;
        xcb_window_t window = 0;
        HeldThread main;
        if (c.page != WebPage::kNone)
        {
            ASSERT_TRUE(PlayerWithWebPage(player, data, arguments, c.page, other, window));
        }
        else
        {
            ASSERT_TRUE(player.Start(PlayerPath(), arguments));
            if (c.loss == kServerEndedAsTheEngineStarts)
            {
                // Held as the engine's start begins: the window is made.
                ASSERT_TRUE(HoldAtConsoleLine(main, player, "-> applicationDidFinishLaunching()"));
            }
            else if (c.loss == kServerEndedAsTheWindowWaits)
            {
                ASSERT_NE(manager.WaitForMapRequest(), 0u)
                    << "the player never asked for its window to be shown";
            }
            else
            {
                ASSERT_TRUE(player.WaitForOutput("-> force accelerometer registration\n")) << player.Output();
                window = other.WaitForWindow("Quelt");
                ASSERT_NE(window, 0u) << "the player's window never showed";
            }
        }
        if (c.loss == kWindowDestroyed)
            other.Destroy(window);
        else if (c.loss == kConnectionBroken)
            other.KillClient(window);
        else
            display.EndServer();
        main.LetGo();
        // A guard against a hang, not a timing check.
        EXPECT_EQ(player.Wait(60.0), kWindowGone) << player.Output() << player.Errors();
        const std::string& out = player.Output();
        EXPECT_EQ(CountOf(out, "The window is gone: "), 1u) << out;
        const std::string line = c.loss == kWindowDestroyed
                                     ? "The window is gone: another program destroyed it; the player quits\n"
                                     : "The window is gone: its display (DISPLAY=";
        EXPECT_TRUE(InOrder(out, {line, "Screenshot " + shot + " cannot be written: the window is gone",
                                  "-> applicationWillTerminate()\n"}));
        EXPECT_TRUE(SaidOnOneLine(out, "Screenshot " + shot + " cannot be written: the window is gone"));
        EXPECT_FALSE(std::filesystem::exists(shot));
        EXPECT_TRUE(IsWholeWav(sound)) << out;
        for (const auto& entry : std::filesystem::directory_iterator(data.folder.Path()))
            EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
        // The engine's start cut short ran no scene that set any.
        if (c.loss == kServerEndedAsTheEngineStarts)
            continue;
        std::ifstream saved(data.user + "/Preferences.txt");
        const std::string preferences((std::istreambuf_iterator<char>(saved)),
                                      std::istreambuf_iterator<char>());
        EXPECT_NE(preferences.find("\nend\t"), std::string::npos) << preferences;
    }
}

// A display that goes away once the window system has started on it, before
// the window is made, ends the player with status 4 and a line: nothing has
// run that a quit would save, and no call on the display is there to leave.
// Xlib's own handler ended it with exit(1).
TEST(PlayerProcess, ADisplayGoneBeforeTheWindowIsMadeEndsWithFour)
{
    VirtualDisplay display;
    ASSERT_TRUE(display.IsRunning()) << "Xvfb is not installed (tools/setup.sh installs it)";
    PlayerTestData data;
    ChildProcess player;
    ASSERT_TRUE(player.Start(PlayerPath(), {data.data, "--scale", "1", "--user-data", data.user}));
    // Held as it names the video driver: the display is open, the window
    // not yet made.
    HeldThread main;
    ASSERT_TRUE(HoldAtConsoleLine(main, player, "Video driver: x11"));
    const std::string name = std::getenv("DISPLAY");
    display.EndServer();
    main.LetGo();
    // A guard against a hang, not a timing check.
    EXPECT_EQ(player.Wait(60.0), 4) << player.Output() << player.Errors();
    EXPECT_TRUE(LastLineStartsWith(player.Output(), "No window can be shown: the display (DISPLAY=" + name +
                                                        ") went away before the window was up\n"));
    EXPECT_EQ(player.Output().find("-> applicationDidFinishLaunching()"), std::string::npos)
        << player.Output();
}

// GTK's own connection to the X server broken (as xkill does to the web
// page's window) takes the page away as a close does, and the player plays on
// until its window is closed. GTK's handler of that connection's loss, in the
// player's place since the page came, ended it with exit(1).
TEST(PlayerProcess, AWebPageWhoseConnectionBreaksGoesAndThePlayerPlaysOn)
{
    if (!kWebPageView)
        GTEST_SKIP() << "built without WebKitGTK's headers: pages open in the desktop's browser";
    for (const bool windowManager : {false, true})
    {
        SCOPED_TRACE(windowManager ? "openbox" : "no window manager");
        VirtualDisplay display("800x600x24", windowManager);
        ASSERT_TRUE(display.IsRunning()) << "Xvfb or openbox did not start (tools/setup.sh installs them)";
        PlayerTestData data(false);
        CoveringClient other;
        ASSERT_TRUE(other.IsConnected());
        ChildProcess player;
        xcb_window_t game = 0;
        ASSERT_TRUE(PlayerWithWebPage(player, data, {data.data, "--scale", "1", "--user-data", data.user},
                                      WebPage::kUp, other, game));
        const xcb_window_t page = other.WaitForWindow("Quelt", 60.0, game);
        ASSERT_NE(page, 0u) << "the web page's window never showed";
        other.KillClient(page);
        ASSERT_TRUE(player.WaitForOutput("the game goes on after the web page")) << player.Output();
        other.Close(game);
        // A guard against a hang, not a timing check.
        EXPECT_EQ(player.Wait(60.0), 0) << player.Output() << player.Errors();
        EXPECT_EQ(player.Output().find("The window is gone"), std::string::npos) << player.Output();
        EXPECT_TRUE(InOrder(player.Output(), {"web page shown", "the game goes on after the web page",
                                              "-> applicationWillTerminate()\n"}));
    }
}

// An error the X server reports about anything but the player's window going
// away ends nothing: Xlib's own handler ended the player with exit(1) ("X
// Error of failed request"). Here two drags come in from a window that does
// not exist, whose types the player's window system asks that window for: the
// first error is said, the second passed over, and the player plays on until
// its window is closed.
TEST(PlayerProcess, AnXErrorNotAboutTheWindowIsSaidOnceAndThePlayerPlaysOn)
{
    VirtualDisplay display;
    ASSERT_TRUE(display.IsRunning()) << "Xvfb is not installed (tools/setup.sh installs it)";
    PlayerTestData data;
    ChildProcess player;
    ASSERT_TRUE(player.Start(PlayerPath(), {data.data, "--scale", "1", "--user-data", data.user}));
    ASSERT_TRUE(player.WaitForOutput("-> force accelerometer registration\n")) << player.Output();
    CoveringClient other;
    ASSERT_TRUE(other.IsConnected());
    const xcb_window_t window = other.WaitForWindow("Quelt");
    ASSERT_NE(window, 0u) << "the player's window never showed";
    const std::string said =
        "The X server reported an error, which the player passes over (later ones are not "
        "said): BadWindow";
    other.DragInFromNowhere(window);
    ASSERT_TRUE(player.WaitForOutput(said)) << player.Output();
    // The window system reads the second drag's types, and meets its error,
    // before it takes the close that follows.
    other.DragInFromNowhere(window);
    other.Close(window);
    // A guard against a hang, not a timing check.
    EXPECT_EQ(player.Wait(60.0), 0) << player.Output() << player.Errors();
    const std::string& out = player.Output();
    EXPECT_EQ(CountOf(out, said), 1u) << out;
    EXPECT_EQ(out.find("The window is gone"), std::string::npos) << out;
    EXPECT_TRUE(InOrder(out, {"The X server reported an error", "-> applicationWillTerminate()\n"}));
}

// The game service's file as the player finds it at start: whatever stands
// there (a folder, a FIFO, a file nested far too deep), the player says so in
// one line, keeps it aside and runs to its end.
TEST(PlayerProcess, AGameServiceFileThatCannotBeUsedIsSetAsideAndThePlayerRuns)
{
    struct Case
    {
        const char* name;
        void (*make)(const std::string& path);
        const char* reason;
    };
    const Case cases[] = {
        {"a folder", [](const std::string& path) { std::filesystem::create_directories(path); },
         "it is a folder"},
        {"a FIFO", [](const std::string& path) { mkfifo(path.c_str(), 0600); }, "it is not a regular file"},
        {"nested 100000 deep",
         [](const std::string& path)
         { std::ofstream(path) << std::string(100000, '[') << std::string(100000, ']'); },
         "nested deeper than"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PlayerTestData data;
        const std::string path = data.user + "/GameService.json";
        c.make(path);
        std::string out, err;
        EXPECT_EQ(RunChildProcess(PlayerPath(), HeadlessArguments(data, "5"), &out, &err), 0) << out << err;
        EXPECT_EQ(CountOf(out, "The game service file " + path), 1u) << out;
        EXPECT_NE(out.find(c.reason), std::string::npos) << out;
        EXPECT_TRUE(InOrder(out, {"Game service: signed in as ", "-> applicationWillTerminate()\n"}));
        EXPECT_TRUE(std::filesystem::exists(path + ".damaged"));
        EXPECT_TRUE(std::filesystem::is_regular_file(path)) << "a sound file is written";
    }
}
