/*
 * Drives GameServiceStandIn, which signs in a local player and keeps scores and achievements in a
 * JSON file, through its public calls. An answer comes back as a queued message with an object, a
 * method and an argument; the tests drain the recorder and compare. State is followed by
 * destroying one service and making another on the same path, and damage by laying a prepared file
 * there before the constructor reads it. Other tests cover the separate configuration with titles
 * and units, the boards shown through a DialogPresenter, and the console text. Messages pile up
 * until drained, so a test has to drain earlier answers before it asks for a single one.
 */
#include "Game/GameLiterals.h"
#include "PlatformDependent/NativePlugins/BackgroundFileWriter.h"
#include "PlatformDependent/NativePlugins/DialogPlugin/DialogStandIn.h"
#include "PlatformDependent/NativePlugins/GameService/GameServiceStandIn.h"
#include "PlatformDependent/NativePlugins/NativePluginHost.h"
#include "Runtime/Serialize/FileRecord.h"
#include "Runtime/Serialize/FileUtilities.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/DataFolderRecordReset.h"
#include "Tests/TestSupport/QueuedMessageRecorder.h"
#include "Tests/TestSupport/TemporaryFolder.h"
#include "Tests/TestSupport/UnprivilegedProcess.h"
#include "Tools/PlayerDataBaker/DataBuilder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>

using nlohmann::json;
namespace fs = std::filesystem;

namespace
{
// A file that is missing or can't be opened gives an empty string, so existence is checked
// separately where it matters.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The game's configuration, as the data builder writes it.
std::string GameConfiguration()
{
    return MakeGameServiceConfiguration();
}

// googletest makes a new fixture for each test, so no state file or message carries over. The
// service isn't a member, because many tests must lay a file at Path() before the constructor runs
// or need several services in turn.
class GameServiceTest : public ::testing::Test
{
protected:
    // The data folder doesn't exist at first. A test that lays a file there creates it; otherwise
    // the service makes it when it saves.
    std::string Path() const { return folder / "data/GameService.json"; }

    // One answer; its argument parsed as JSON when asked.
    QueuedMessageRecorder::Message One()
    {
        // Drain takes everything that waits, so an answer left over from an earlier call fails the
        // count here. With no message at all an empty one is returned, so the test goes on to its
        // own checks instead of reading past the vector.
        auto m = recorder.Drain();
        EXPECT_EQ(m.size(), 1u);
        return m.empty() ? QueuedMessageRecorder::Message() : m[0];
    }
    json OneJson(const char* method)
    {
        auto m = One();
        EXPECT_EQ(m.method, method);
        // The last argument turns exceptions off: text that isn't JSON gives a discarded value,
        // which the next check reports with the text itself.
        json j = json::parse(m.argument, nullptr, false);
        EXPECT_FALSE(j.is_discarded()) << m.argument;
        return j;
    }

    TemporaryFolder folder;
    QueuedMessageRecorder recorder;
};

TEST_F(GameServiceTest, EverythingButSignInFailsWhileSignedOut)
{
    GameServiceStandIn service(Path());
    EXPECT_TRUE(service.IsAvailable());
    EXPECT_FALSE(service.IsAuthenticated());
    EXPECT_EQ(service.GetPlayerAlias(), "");
    EXPECT_EQ(service.GetPlayerIdentifier(), "");
    service.ReportScore(10, "level1");
    service.ReportAchievement("first", 100);
    service.RetrieveScores(false, 2, 1, 10, nullptr);
    service.RetrieveFriends();
    service.FindMatch(2, 4, 0, 0);
    auto m = recorder.Drain();
    std::vector<std::string> methods;
    for (auto& message : m)
    {
        methods.push_back(message.method);
        EXPECT_EQ(message.argument, "The local player is not signed in.");
    }
    // Each call gives one failure under a method of its own, and the answers stand in the order of
    // the calls.
    EXPECT_EQ(methods,
              (std::vector<std::string>{"scoreReportFailed", "achievementReportFailed", "scoresFailedToLoad",
                                        "friendsFailedToLoad", "matchFindFailed"}));
    EXPECT_EQ(m[4].object, "MultiplayerManager");
}

TEST_F(GameServiceTest, ScoresAndAchievementsSurviveARestart)
{
    std::string id;
    {
        // This service lives in a scope of its own, so it is gone before the second one reads the
        // file. The test doesn't call Flush, so whatever was reported must have reached the file
        // by the end of the scope.
        GameServiceStandIn service(Path());
        service.AuthenticateLocalPlayer();
        auto signedIn = One();
        EXPECT_EQ(signedIn.object, "GameServiceManager");
        EXPECT_EQ(signedIn.method, "playerAuthenticated");
        EXPECT_EQ(signedIn.argument, service.GetPlayerAlias());
        id = service.GetPlayerIdentifier();
        // rfind with position 0 looks at the start only, so this checks the prefix "L:".
        EXPECT_EQ(id.rfind("L:", 0), 0u);
        service.ReportScore(1200, "level1");
        EXPECT_EQ(One().method, "scoreReported");
        // Lower than the 1200 before it: the report is accepted, but the query after the restart
        // must still give 1200.
        service.ReportScore(900, "level1");
        // Greater than 4294967295, so a value cut to 32 bits on its way to the file or back would
        // show.
        service.ReportScore(5000000000LL, "total");
        service.ReportAchievement("gold", 50.0f);
        service.ReportAchievement("silver", 100.0f);
        recorder.Drain();
    }
    GameServiceStandIn service(Path());
    EXPECT_FALSE(service.IsAuthenticated()) << "a restart signs out";
    service.AuthenticateLocalPlayer();
    recorder.Drain();
    EXPECT_EQ(service.GetPlayerIdentifier(), id) << "the same local player";

    // Scope 2 is all time, and 1 and 10 ask for up to ten places starting at rank 1.
    service.RetrieveScores(false, 2, 1, 10, "level1");
    json scores = OneJson("scoresLoaded");
    ASSERT_EQ(scores.size(), 1u);
    EXPECT_EQ(scores[0]["value"], 1200) << "the best score";
    EXPECT_EQ(scores[0]["rank"], 1);
    EXPECT_EQ(scores[0]["playerId"], id);

    service.RetrieveScoresForPlayer(id.c_str(), "total");
    scores = OneJson("scoresLoaded");
    ASSERT_EQ(scores.size(), 1u);
    EXPECT_EQ(scores[0]["value"], 5000000000LL);

    service.GetAchievements();
    json achievements = OneJson("achievementsLoaded");
    ASSERT_EQ(achievements.size(), 2u);
    // An achievement counts as completed at 100 percent, so silver is and gold, at 50, is not.
    for (auto& a : achievements)
        EXPECT_EQ(a["completed"], a["identifier"] == "silver");

    service.LoadLeaderboardTitles();
    // No configuration was given, so the two categories are the boards that got a score: "level1"
    // and "total".
    EXPECT_EQ(OneJson("categoriesLoaded").size(), 2u);
}

// Signing in saves the player; at the next start, with nothing changed, the
// file is left as it is (no write, no wait for the disk), unless it went.
TEST_F(GameServiceTest, SigningInAgainLeavesAnUnchangedFileAlone)
{
    {
        // Signing in is the only call made here, which shows that it is enough to create the file.
        GameServiceStandIn service(Path());
        service.AuthenticateLocalPlayer();
    }
    ASSERT_TRUE(fs::exists(Path()));
    struct stat before;
    ASSERT_EQ(stat(Path().c_str(), &before), 0);
    {
        GameServiceStandIn service(Path());
        service.AuthenticateLocalPlayer();
        EXPECT_TRUE(service.IsAuthenticated());
        struct stat after;
        ASSERT_EQ(stat(Path().c_str(), &after), 0);
        // A save goes through a temporary that takes the file's place, which gives the path
        // another inode. The same number therefore shows that no save took place, even where two
        // time stamps would be too close to tell apart.
        EXPECT_EQ(after.st_ino, before.st_ino) << "the file was replaced";

        fs::remove(Path());
        service.AuthenticateLocalPlayer();
        // Flush comes before the file is looked for, so a write still under way isn't taken for a
        // missing one.
        EXPECT_TRUE(service.Flush());
        EXPECT_TRUE(fs::exists(Path())) << "a file gone since is written again";
        // The last change before the scope ends, made without a Flush: the service created below
        // must find it in the file.
        service.ReportScore(10, "level1");
    }
    recorder.Drain();
    GameServiceStandIn service(Path());
    service.AuthenticateLocalPlayer();
    recorder.Drain();
    service.RetrieveScores(false, 2, 1, 10, "level1");
    const json scores = OneJson("scoresLoaded");
    ASSERT_EQ(scores.size(), 1u) << "a changed state is written";
    EXPECT_EQ(scores[0]["value"], 10);
}

// Temporaries a killed save left go when the file is next loaded; other
// files in the folder stay.
TEST_F(GameServiceTest, LoadingRemovesTemporariesOfACutShortSave)
{
    fs::create_directories(folder / "data");
    // Only the first name is a temporary of this state file. The second is a damaged copy, and the
    // third is a temporary of another file, so matching by the ending alone would remove too much.
    for (const char* name :
         {"GameService.json.quelt-q1W2e3.tmp", "GameService.json.damaged", "Other.json.quelt-q1W2e3.tmp"})
        std::ofstream(folder / "data/" + name) << "{";
    // The clean-up belongs to the constructor: no other call is made before the checks.
    GameServiceStandIn service(Path());
    EXPECT_FALSE(fs::exists(folder / "data/GameService.json.quelt-q1W2e3.tmp"));
    EXPECT_TRUE(fs::exists(folder / "data/GameService.json.damaged"));
    EXPECT_TRUE(fs::exists(folder / "data/Other.json.quelt-q1W2e3.tmp"));
}

TEST_F(GameServiceTest, AchievementProgressIsClampedAndNeverGoesBack)
{
    GameServiceStandIn service(Path());
    service.AuthenticateLocalPlayer();
    // The steps run in order on one achievement, and what is kept is the highest value so far,
    // held within 100. So 40 stays when 20 comes, 250 counts as 100, and -5 is answered as
    // reported but changes nothing. NaN can't be ordered against the kept value and is refused.
    struct
    {
        float reported;
        double kept;
        const char* answer;
    } steps[] = {{40, 40, "achievementReported"},
                 {20, 40, "achievementReported"},
                 {250, 100, "achievementReported"},
                 {NAN, 100, "achievementReportFailed"},
                 {-5, 100, "achievementReported"}};
    // Drops the answer to the sign-in, which One() would otherwise count along with the first
    // report's.
    recorder.Drain();
    for (auto& s : steps)
    {
        service.ReportAchievement("a", s.reported);
        EXPECT_EQ(One().method, s.answer) << s.reported;
        service.GetAchievements();
        json list = OneJson("achievementsLoaded");
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0]["percentComplete"].get<double>(), s.kept) << s.reported;
    }
    // An achievement needs an identifier, so an empty one is refused whatever its progress.
    service.ReportAchievement("", 10);
    EXPECT_EQ(One().method, "achievementReportFailed");
    service.ResetAchievements();
    EXPECT_EQ(One().method, "achievementsReset");
    service.GetAchievements();
    EXPECT_TRUE(OneJson("achievementsLoaded").empty());
}

TEST_F(GameServiceTest, TimeScopesAndRangesSelectScores)
{
    GameServiceStandIn service(Path());
    double now = 1.7e9;
    // The lambda reads now by reference, so adding to the variable later moves the service's time
    // without waiting.
    service.SetClock([&] { return now; });
    service.AuthenticateLocalPlayer();
    service.ReportScore(100, "c");
    now += 2 * 86400.0;
    service.ReportScore(50, "c");
    recorder.Drain();
    // At the time of the queries the 100 is two days old and the 50 is new. Scope 0 reaches back
    // too little for the 100 and gives 50, while scopes 1 and 2 give 100. There is one local
    // player, so a range starting at rank 2 is empty, as is one of length 0; a start of -5 still
    // finds the first rank.
    struct
    {
        int scope, start, length;
        int expected; // -1: no score
    } cases[] = {{0, 1, 10, 50}, {1, 1, 10, 100}, {2, 1, 10, 100},
                 {2, 2, 10, -1}, {2, 1, 0, -1},   {2, -5, 10, 100}};
    for (auto& c : cases)
    {
        service.RetrieveScores(true, c.scope, c.start, c.length, "c");
        json scores = OneJson("scoresLoaded");
        if (c.expected < 0)
            EXPECT_TRUE(scores.empty()) << c.scope << " " << c.start;
        else
        {
            ASSERT_EQ(scores.size(), 1u) << c.scope << " " << c.start;
            EXPECT_EQ(scores[0]["value"], c.expected) << c.scope;
        }
    }
    // Eight days on, the all-time best is still kept.
    now += 8 * 86400.0;
    // The 100 is now ten days old and the new score is lower, so neither its age nor a later
    // report may push it out of the all-time scope.
    service.ReportScore(10, "c");
    recorder.Drain();
    service.RetrieveScores(false, 2, 1, 10, "c");
    EXPECT_EQ(OneJson("scoresLoaded")[0]["value"], 100);
}

// Whatever the file holds, the service starts, says in one line what was
// wrong with the file, keeps it as "GameService.json.damaged" and writes a
// sound one; what could be read of it is kept.
TEST_F(GameServiceTest, DamagedFileIsReportedKeptAsideAndReplaced)
{
    // Far past the bound of 16 levels, yet well-formed JSON, so the depth alone is the reason for
    // refusing it.
    const std::string deep = std::string(10000, '[') + std::string(10000, ']');
    struct
    {
        const char* name;
        std::function<void(const std::string&)> make;
        const char* reason;
        // When a score is kept, it is the 3 that the file stores for board "c".
        int64_t keptScore; // 0: none kept
    } files[] = {
        {"not JSON", [](const std::string& p) { std::ofstream(p) << "{ not json"; }, "not a JSON object", 0},
        {"an array", [](const std::string& p) { std::ofstream(p) << "[1,2,3]"; }, "not a JSON object", 0},
        {"wrong types",
         [](const std::string& p)
         {
             // Six things are wrong: the player is a number, achievements is a list,
             // achievementMetadata is an object, extra is unknown, and two entries of "c" have no
             // usable value. The line names the first three in alphabetical order and counts the
             // rest, hence "and 3 more". The third entry of "c" is sound, so its 3 is kept.
             std::ofstream(p)
                 << R"({"player": 5, "scores": {"c": [{"value": "x"}, 7, {"value": 3, "date": 1e9}]},
                 "achievements": [], "achievementMetadata": {}, "extra": 1})";
         },
         "unknown or of the wrong type: \"achievementMetadata\", \"achievements\", \"extra\" and 3 more", 3},
        {"nested 10000 deep",
         [&](const std::string& p) { std::ofstream(p) << "{\"scores\": " << deep << "}"; },
         "nested deeper than 16 levels", 0},
        {"too large",
         [](const std::string& p)
         {
             // The padding alone is as long as the limit, so the file is over it by the rest of
             // its text. The score in it is sound but isn't kept.
             std::ofstream(p) << R"({"scores": {"c": [{"value": 3, "date": 1e9}]}, "pad": ")"
                              << std::string(GameServiceStandIn::kMaxStateFileBytes, ' ') << "\"}";
         },
         "it is too large", 0},
        {"a folder", [](const std::string& p) { fs::create_directories(p + "/inside"); }, "it is a folder",
         0},
        {"a FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
         "it is not a regular file", 0},
        {"a member given twice",
         [](const std::string& p)
         {
             // The repeated member makes the file damaged, but the scores beside it are still
             // used. The test doesn't check which of the two players wins.
             std::ofstream(p) << R"({"player": {"playerID": "L:1", "alias": "first"},
                 "scores": {"c": [{"value": 3, "date": 1e9}]}, "player": {"playerID": "L:2", "alias": "last"}})";
         },
         "the member \"player\" is given more than once", 3},
    };
    for (const auto& file : files)
    {
        SCOPED_TRACE(file.name);
        // Each case starts with an empty folder. A copy left by the case before would make this
        // one go to ".damaged.2", and the checks below expect plain ".damaged".
        fs::remove_all(folder / "data");
        fs::create_directories(folder / "data");
        file.make(Path());
        // Taken before the service runs, since it moves the file away. Only a regular file is read
        // here: a folder has no text, and opening a FIFO to read would wait until someone writes
        // to it.
        const bool wasRegular = fs::is_regular_file(Path());
        const std::string original = wasRegular ? ReadFile(Path()) : std::string();
        // The capture has to start before the service is made, because the constructor loads the
        // file and prints the line.
        ConsoleCapture capture;
        GameServiceStandIn service(Path());
        // One minute after 1e9, the date that the stored scores carry.
        service.SetClock([] { return 1e9 + 60; });
        EXPECT_EQ(capture.Count("game service file"), 1u) << capture.Text();
        EXPECT_TRUE(capture.Contains(Path())) << capture.Text();
        EXPECT_TRUE(capture.Contains(file.reason)) << capture.Text();
        EXPECT_TRUE(capture.Contains("kept as " + Path() + ".damaged")) << capture.Text();
        service.AuthenticateLocalPlayer();
        // The reported value tells the two outcomes apart. With nothing kept, 4 is the only score
        // and the best; with the 3 kept, a report of 1 has to lose to it.
        service.ReportScore(file.keptScore == 0 ? 4 : 1, "c");
        service.RetrieveScores(false, 2, 1, 10, "c");
        service.RetrieveAchievementMetadata();
        auto m = recorder.Drain();
        // One answer for each of the four calls, in their order: sign-in, report, scores,
        // metadata.
        ASSERT_EQ(m.size(), 4u);
        EXPECT_EQ(m[1].method, "scoreReported");
        json scores = json::parse(m[2].argument, nullptr, false);
        ASSERT_EQ(scores.size(), 1u);
        EXPECT_EQ(scores[0]["value"], file.keptScore == 0 ? 4 : file.keptScore) << "the best score";
        EXPECT_EQ(m[3].argument, "[]");
        // Waits for the save and checks that it worked before the file is read back.
        EXPECT_TRUE(service.Flush());
        json saved = json::parse(std::ifstream(Path()), nullptr, false);
        EXPECT_TRUE(saved.is_object()) << "a sound file is written again";
        EXPECT_FALSE(saved.contains("extra"));
        EXPECT_TRUE(fs::exists(Path() + ".damaged"));
        if (wasRegular)
        {
            EXPECT_EQ(ReadFile(Path() + ".damaged"), original) << "the damaged file is kept as it was";
        }
    }
}

// A file damaged again while earlier damaged copies are there goes beside
// them under a name of its own, which the line gives; past the bound the
// oldest copy goes, and the line names it too.
TEST_F(GameServiceTest, EveryDamagedCopyIsKeptUnderANameOfItsOwn)
{
    fs::create_directories(folder / "data");
    std::vector<std::string> lines;
    // Runs one round more than the number of copies that may stay, so the last round is the one
    // that has to drop the oldest.
    for (int i = 1; i <= kMaxDamagedCopies + 1; ++i)
    {
        std::ofstream(Path()) << "{ damaged " << i;
        ConsoleCapture console;
        // Making the service is enough to move the damaged file aside, so the next round can lay a
        // new one at the same path.
        GameServiceStandIn service(Path());
        lines.push_back(console.Text());
    }
    // The line break in the searched text pins the end of the name; without it ".damaged" would
    // also match ".damaged.2". It also shows that nothing is said of a dropped copy yet.
    EXPECT_NE(lines[0].find("kept as " + Path() + ".damaged\n"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("kept as " + Path() + ".damaged.2\n"), std::string::npos) << lines[1];
    // The new copy takes the next higher number, one past the bound; the name freed by the dropped
    // copy isn't used again.
    const std::string last = Format("kept as %s.damaged.%d (the oldest damaged copy, %s.damaged, is dropped)",
                                    Path().c_str(), kMaxDamagedCopies + 1, Path().c_str());
    EXPECT_NE(lines.back().find(last), std::string::npos) << lines.back();
    EXPECT_FALSE(fs::exists(Path() + ".damaged"));
    // Round i went to number i, so the text of each copy shows that none was overwritten or
    // renamed when the oldest went.
    for (int i = 2; i <= kMaxDamagedCopies + 1; ++i)
        EXPECT_EQ(ReadFile(Path() + Format(".damaged.%d", i)), Format("{ damaged %d", i));
}

// What the service shows of its boards and achievements comes from its
// configuration only: a title a state file of an earlier version lists is
// read without a word and shows nowhere.
TEST_F(GameServiceTest, MetadataComesFromTheConfiguration)
{
    fs::create_directories(folder / "data");
    const std::string configuration = folder / "GameServiceConfiguration.json";
    std::ofstream(configuration) << R"({"achievements": [{"identifier": "gold", "title": "Gold"},
                                                        {"identifier": "silver"}]})";
    // The old title differs from the configured one, so the answer below shows which of the two
    // was used.
    std::ofstream(Path()) << R"({"achievementMetadata": [{"identifier": "gold", "title": "Old gold"}]})";
    ConsoleCapture console;
    GameServiceStandIn service(Path(), configuration);
    // A list of achievementMetadata in the state file is accepted in silence, unlike the object of
    // that name in the damaged file test.
    EXPECT_EQ(console.Text(), "");
    service.AuthenticateLocalPlayer();
    recorder.Drain();
    service.RetrieveAchievementMetadata();
    // The achievement without a title is given its identifier as one, so "silver" appears twice.
    // Comparing parsed values leaves the order of the members out of it.
    EXPECT_EQ(
        OneJson("achievementMetadataLoaded"),
        json::parse(
            R"([{"identifier": "gold", "title": "Gold"}, {"identifier": "silver", "title": "silver"}])"));
}

// The configuration is read for what it knows; the rest is named in one
// line, and a configuration that cannot be read leaves the identifiers.
TEST_F(GameServiceTest, ADamagedConfigurationIsReportedAndWhatCouldBeReadIsUsed)
{
    // A board with an unknown format still counts as a board, while an entry that is no object or
    // has no identifier is dropped; that is why the second case names three faults and keeps one
    // board. In the last case the object and the five lists inside it make six levels, past the
    // bound of 4.
    const struct
    {
        const char* text;
        const char* reason; // "" for none
        size_t boards, achievements;
    } cases[] = {
        {R"({"leaderboards": [{"identifier": "b", "format": "count", "unit": "pickups"}], "achievements": []})",
         "", 1, 0},
        {R"({"leaderboards": [{"identifier": "b", "format": "weeks"}, 5, {"title": "no id"}], "x": 1})",
         "unknown or of the wrong type: \"leaderboards[0].format\", \"leaderboards[1]\", \"leaderboards[2]\" "
         "and 1 more",
         1, 0},
        {R"({"achievements": [{"identifier": "a"}], "achievements": []})",
         "the member \"achievements\" is given more than once", 0, 0},
        {"[1, 2]", "it is not a JSON object", 0, 0},
        {"{\"achievements\": [[[[[]]]]]}", "nested deeper than 4 levels", 0, 0},
    };
    for (const auto& c : cases)
    {
        GameServiceConfiguration configuration;
        // Read returns the reason as text, empty when nothing was wrong, and fills the
        // configuration with what it could use.
        EXPECT_EQ(configuration.Read(c.text), c.reason) << c.text;
        EXPECT_EQ(configuration.boards.size(), c.boards) << c.text;
        EXPECT_EQ(configuration.achievements.size(), c.achievements) << c.text;
    }
    fs::create_directories(folder / "data");
    const std::string path = folder / "GameServiceConfiguration.json";
    std::ofstream(path) << R"({"leaderboards": [{"identifier": "b", "title": "Board"}], "x": 1})";
    {
        ConsoleCapture console;
        GameServiceStandIn service(Path(), path);
        EXPECT_EQ(console.Count("game service configuration " + path + " is damaged"), 1u) << console.Text();
        ASSERT_EQ(service.GetConfiguration().boards.size(), 1u);
        EXPECT_EQ(service.GetConfiguration().boards[0].title, "Board");
    }
    // Puts a folder where the configuration was. A state file that turns out to be a folder is
    // moved aside; the configuration must stay in place.
    fs::remove(path);
    fs::create_directories(path);
    ConsoleCapture console;
    GameServiceStandIn service(Path(), path);
    EXPECT_TRUE(console.Contains("game service configuration " + path + " cannot be read: it is a folder"))
        << console.Text();
    EXPECT_TRUE(fs::is_directory(path)) << "a data file is never moved";
}

// The configuration is a data file: one that differs from the data build's
// record, or that the record does not list, is not used however well it
// reads (its line names it; boards and achievements show under their
// identifiers).
TEST_F(GameServiceTest, AConfigurationIsComparedWithTheDataRecord)
{
    // The record is reached through GetDataFolderRecord(), not through an object of this test, so
    // what Load puts into it would outlast the test without this guard.
    DataFolderRecordReset resetRecord;
    const std::string game = GameConfiguration();
    std::string retitled = game;
    const std::string title = "Highest level completed";
    // Must hold before the replace below: given npos as its position, replace would throw.
    ASSERT_NE(retitled.find(title), std::string::npos);
    // Only the case of the letters changes, so the file keeps its size and the difference can be
    // found by its contents alone.
    retitled.replace(retitled.find(title), title.size(), "Highest level COMPLETED");
    const struct
    {
        const char* name;
        bool recorded;           // the configuration is there when the record is made
        std::string afterRecord; // written over it after the record ("": left)
        const char* line;        // the start of what the line says ("": no line)
    } cases[] = {
        {"as recorded", true, "", ""},
        {"changed after the record, the same size", true, retitled, "cannot be read: it is damaged ("},
        {"not in the record", false, game, "cannot be read: it is not a file of the data build"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case has a data folder of its own, named after it, so no configuration or record
        // from another case is there.
        const std::string data = folder / c.name;
        const std::string configuration = data + "/GameServiceConfiguration.json";
        fs::create_directories(data);
        if (c.recorded)
            std::ofstream(configuration) << game;
        std::string error;
        // The order makes the cases: the record is taken of what is there now, then the
        // configuration is changed or added, and only then is the record loaded and the service
        // made.
        ASSERT_TRUE(RecordFolderFiles(data, error)) << error;
        if (!c.afterRecord.empty())
            std::ofstream(configuration) << c.afterRecord;
        ASSERT_EQ(GetDataFolderRecord().Load(data, error), DataFolderRecord::Coverage::kEveryFile) << error;
        ConsoleCapture console;
        GameServiceStandIn service(Path(), configuration);
        // FindBoard gives null for a board the configuration doesn't have, which tells a
        // configuration that was used from one that was set aside.
        const GameServiceBoard* board = service.GetConfiguration().FindBoard(GameLiteral::LevelsBoard);
        if (c.line[0] == '\0')
        {
            EXPECT_EQ(console.Text(), "");
            ASSERT_NE(board, nullptr);
            EXPECT_EQ(board->title, title);
            continue;
        }
        EXPECT_EQ(console.Count("The game service configuration " + configuration + " " + c.line), 1u)
            << console.Text();
        EXPECT_EQ(board, nullptr) << "nothing of it is used";
        EXPECT_TRUE(service.GetConfiguration().achievements.empty());
    }
}

// The bounds of a state: the 101st board and the 1001st achievement are
// refused, while those the state has still take reports.
TEST_F(GameServiceTest, ReportsPastTheBoundsAreRefused)
{
    GameServiceStandIn service(Path());
    service.AuthenticateLocalPlayer();
    // Fills the state exactly to its bounds under distinct names, so one more new name is the
    // first that doesn't fit.
    for (size_t i = 0; i < GameServiceStandIn::kMaxCategories; ++i)
        service.ReportScore(1, Format("board %zu", i).c_str());
    for (size_t i = 0; i < GameServiceStandIn::kMaxAchievements; ++i)
        service.ReportAchievement(Format("achievement %zu", i).c_str(), 10.0f);
    recorder.Drain();
    // The cases come in pairs, a new name and one already there, which shows that the bound counts
    // names and not reports. The argument is the reason when a report fails and the name when it
    // is taken.
    const struct
    {
        std::function<void()> report;
        const char* method;
        const char* argument;
    } cases[] = {
        {[&] { service.ReportScore(1, "one board too many"); }, "scoreReportFailed",
         "There are too many leaderboard categories."},
        {[&] { service.ReportScore(2, "board 0"); }, "scoreReported", "board 0"},
        {[&] { service.ReportAchievement("one achievement too many", 10.0f); }, "achievementReportFailed",
         "There are too many achievements."},
        {[&] { service.ReportAchievement("achievement 0", 20.0f); }, "achievementReported", "achievement 0"},
    };
    for (const auto& c : cases)
    {
        c.report();
        const auto answer = One();
        EXPECT_EQ(answer.method, c.method);
        EXPECT_EQ(answer.argument, c.argument);
    }
}

// A player's members are kept only as strings: any other kind is named and
// left out, and the service signs in with a new identifier. The file's text
// reaches the console escaped: a name or an alias with a terminal's controls
// in it (C0, C1) shows them as \xNN and a backslash doubled.
TEST_F(GameServiceTest, PlayerMembersOfAnotherKindAreLeftOut)
{
    const struct
    {
        const char* text;
        // The members are named in byte order, so the one starting with 1b comes before "a" and
        // the one starting with c2 after it. U+009B is the two bytes C2 9B in UTF-8, which is why
        // it is shown as \xc2\x9b.
        const char* leftOut;
        // Whether the player still has the identifier "L:7" after signing in, which holds when the
        // file gave it as a string.
        bool identifierKept;
        const char* signedIn = nullptr; // the sign-in line, when checked
    } cases[] = {
        {R"({"player": {"playerID": 5, "alias": "ok"}})", "\"player.playerID\"", false},
        {R"({"player": {"playerID": "L:7", "alias": ["x"]}})", "\"player.alias\"", true},
        {R"({"player": {"playerID": null, "alias": {}, "extra": "x"}})", "\"player.alias\", \"player.extra\"",
         false},
        {R"({"player": {"playerID": "L:7", "alias": "ok", "\u001b[2J": 1, "\u009b31m": 2, "a\\b": 3}})",
         "\"player.\\x1b[2J\", \"player.a\\\\b\", \"player.\\xc2\\x9b31m\"", true,
         "Game service: signed in as ok\n"},
        {R"({"player": {"playerID": "L:7", "alias": "\u001b]0;x\u0007\u0085\u009b2J\\e"}})", "", true,
         "Game service: signed in as \\x1b]0;x\\x07\\xc2\\x85\\xc2\\x9b2J\\\\e\n"},
    };
    for (const auto& c : cases)
    {
        fs::remove_all(folder / "data");
        fs::create_directories(folder / "data");
        std::ofstream(Path()) << c.text;
        ConsoleCapture console;
        GameServiceStandIn service(Path());
        EXPECT_TRUE(console.Contains(c.leftOut)) << console.Text();
        service.AuthenticateLocalPlayer();
        EXPECT_TRUE(service.IsAuthenticated()) << c.text;
        EXPECT_EQ(service.GetPlayerIdentifier() == "L:7", c.identifierKept) << c.text;
        // Even when the file's alias was left out, the player has one to show.
        EXPECT_FALSE(service.GetPlayerAlias().empty()) << c.text;
        if (c.signedIn != nullptr)
        {
            EXPECT_TRUE(console.Contains(c.signedIn)) << console.Text();
        }
        // C2 is the first byte in UTF-8 of U+0080 to U+00BF, so an output without it holds no raw
        // C1 control. The cast matters where char is signed: a byte past 0x7f would be negative
        // there and fail the comparison with 0x20.
        for (const char byte : console.Text())
            EXPECT_TRUE(byte == '\n' || (static_cast<unsigned char>(byte) >= 0x20 && byte != 0x7f &&
                                         static_cast<unsigned char>(byte) != 0xc2))
                << console.Text();
        recorder.Drain();
    }
}

TEST_F(GameServiceTest, TheFileCanMakeTheServiceUnavailable)
{
    // Only a boolean false switches it off; anything else leaves it on.
    const std::pair<const char*, bool> files[] = {
        {R"({"available": false})", false}, {R"({"available": true})", true}, {R"({"available": 0})", true}};
    for (auto [text, available] : files)
    {
        fs::create_directories(folder / "data");
        std::ofstream(Path()) << text;
        GameServiceStandIn service(Path());
        EXPECT_EQ(service.IsAvailable(), available) << text;
        service.AuthenticateLocalPlayer();
        EXPECT_EQ(service.IsAuthenticated(), available) << text;
        // A service switched off still answers the sign-in, with a failure, so the caller isn't
        // left waiting.
        auto answer = One();
        EXPECT_EQ(answer.method, available ? "playerAuthenticated" : "playerFailedToAuthenticate") << text;
        if (available)
            continue;
        ConsoleCapture console;
        // Neither Show call answers: One() below expects a single message after all three calls,
        // and that one is the score's.
        service.ShowAchievements();
        service.ShowLeaderboard(2, "");
        service.ReportScore(5, "level1");
        EXPECT_EQ(One().method, "scoreReportFailed") << "what needs a signed-in player fails";
        EXPECT_FALSE(console.Contains("Game service:")) << "no screen shows";
        json saved = json::parse(std::ifstream(Path()), nullptr, false);
        // The default is true, so a file from which the member had been dropped would fail here as
        // well.
        EXPECT_EQ(saved.value("available", true), false) << "the switch stays in the file";
    }
}

TEST_F(GameServiceTest, MultiplayerHasNoPeers)
{
    GameServiceStandIn service(Path());
    service.AuthenticateLocalPlayer();
    recorder.Drain();
    service.FindMatch(2, 2, 0, 0);
    service.ShowMatchmaker(2, 4, 1, 0);
    service.FindAllActivity();
    service.DisconnectFromMatch();
    // One answer for each call, in their order. Looking for activity isn't a failure: it answers
    // with 0.
    auto m = recorder.Drain();
    ASSERT_EQ(m.size(), 4u);
    EXPECT_EQ(m[0].method, "matchFindFailed");
    EXPECT_EQ(m[1].method, "matchmakerFailed");
    EXPECT_EQ(m[2].method, "activityLoaded");
    EXPECT_EQ(m[2].argument, "0");
    EXPECT_EQ(m[3].method, "matchDisconnected");
    for (auto& message : m)
        EXPECT_EQ(message.object, "MultiplayerManager");
}

TEST_F(GameServiceTest, UnreadableAliasStillGivesValidJson)
{
    fs::create_directories(folder / "data");
    std::ofstream(Path()) << "{\"player\": {\"playerID\": \"L:1\", \"alias\": \"ok\"}}";
    GameServiceStandIn service(Path());
    service.AuthenticateLocalPlayer();
    // The bytes FF and FE can't occur in UTF-8, and nlohmann's dump throws on such text by
    // default, so the board's name must be made valid before it goes into the answer. The alias in
    // the file is sound; only this name is not.
    service.ReportScore(1, "bad\xff\xfe category");
    service.LoadLeaderboardTitles();
    // The third message is the list of titles, the one that has to carry the bad name.
    auto m = recorder.Drain();
    ASSERT_EQ(m.size(), 3u);
    EXPECT_FALSE(json::parse(m[2].argument, nullptr, false).is_discarded()) << m[2].argument;
}
// Keeps what the service shows and answers "Done".
class ShownBoards : public DialogPresenter
{
public:
    int ChooseButton(const std::string& title, const std::string& message,
                     const std::vector<std::string>& buttons) override
    {
        // The title and the text are joined by a line break, which the width check further down
        // relies on to split them again.
        shown.push_back(title + "\n" + message);
        EXPECT_EQ(buttons, std::vector<std::string>{"Done"});
        // The index of the only button, "Done".
        return 0;
    }
    std::vector<std::string> shown;
};

// The boards as the game's main screen calls them: shown only to a signed-in
// player, each board and achievement under the name a player reads, in the
// game's order (not the identifiers' string order), values with their units,
// the scope in the text and a title no wider than the text under it.
TEST_F(GameServiceTest, BoardsShowNamedScoresAndAchievementsInOrderToASignedInPlayer)
{
    const std::string configuration = folder / "GameServiceConfiguration.json";
    std::ofstream(configuration) << GameConfiguration();
    GameServiceStandIn service(Path(), configuration);
    ShownBoards boards;
    // Installs boards as the presenter for the rest of the test. It is declared after boards and
    // so is destroyed first, which means the presenter isn't gone while still installed.
    ScopedService<DialogPresenter> installed(&boards);
    service.ShowLeaderboard(2, "");
    service.ShowAchievements();
    EXPECT_TRUE(boards.shown.empty()) << "nothing is shown while signed out";

    service.AuthenticateLocalPlayer();
    // The board counts in thousands: 3000 reads "Level 3", and the lower 2000 after it must not
    // replace it.
    service.ReportScore(3000, GameLiteral::LevelsBoard);
    service.ReportScore(2000, GameLiteral::LevelsBoard);
    // 211 seconds are 3 minutes (180) and 31 seconds.
    service.ReportScore(211, GameLiteral::PlayTimeBoard);
    // This board isn't in the configuration, so it is shown after the game's own, under its
    // identifier and with a plain number.
    service.ReportScore(7, "other.board");
    // Reported with 1000 before 500, and with 10 hours before 1 hour, so the order on the screen
    // can't come from the order of the reports.
    service.ReportAchievement(GameLiteral::AchievementPickups1000, 25.0f);
    // 250 is held at 100 percent and therefore shows as earned.
    service.ReportAchievement(GameLiteral::AchievementPickups500, 250.0f);
    service.ReportAchievement(GameLiteral::AchievementPlay10Hours, 10.0f);
    service.ReportAchievement(GameLiteral::AchievementPlay1Hour, 100.0f);
    service.ReportAchievement("other.achievement", 50.0f);
    service.ShowLeaderboard(2, "");
    service.ShowAchievements();
    ASSERT_EQ(boards.shown.size(), 2u);
    const std::string alias = service.GetPlayerAlias();
    // A configured board without a score is still listed, with "No score yet".
    EXPECT_EQ(boards.shown[0], "Leaderboards\nAll time\n"
                               "\nHighest level completed\n    1. " +
                                   alias +
                                   "  Level 3\n"
                                   "\nTotal play time\n    1. " +
                                   alias +
                                   "  3min 31s\n"
                                   "\nPickups collected\n    No score yet\n"
                                   "\nother.board\n    1. " +
                                   alias + "  7\n");
    EXPECT_EQ(boards.shown[1], "Achievements\n"
                               "Fall 1000 times  0%\nFall 3000 times  0%\nFall 5000 times  0%\n"
                               "Collect 500 pickups  100%  (earned)\nCollect 1000 pickups  25%\n"
                               "Collect 2000 pickups  0%\nCollect 5000 pickups  0%\n"
                               "Play for 1 hour  100%  (earned)\nPlay for 5 hours  0%\n"
                               "Play for 10 hours  10%\nPlay for 24 hours  0%\n"
                               "other.achievement  50%\n");
    // Splits each box into its title and the lines below, then compares the title with the longest
    // of them. "Achievements" has 12 characters, for example, and "Fall 1000 times  0%" has 19.
    for (const std::string& box : boards.shown)
    {
        const std::string title = box.substr(0, box.find('\n'));
        size_t widest = 0;
        for (size_t start = title.size() + 1; start < box.size();)
        {
            // After a last line without a line break find gives npos, the largest value, and min
            // turns that into the end of the text.
            const size_t end = std::min(box.find('\n', start), box.size());
            widest = std::max(widest, end - start);
            start = end + 1;
        }
        EXPECT_LE(title.size(), widest) << title;
    }
    recorder.Drain();
}

// The boards' console lines show the file's values with every character past
// ASCII as \uXXXX: a terminal's C1 controls (U+009B starts a control
// sequence on some) and letters alike, in the alias, a board's name and an
// achievement's identifier.
TEST_F(GameServiceTest, TheBoardsConsoleLinesEscapeEveryCharacterPastAscii)
{
    fs::create_directories(folder / "data");
    // The escapes stand in the file as JSON escapes; the service turns them into real characters
    // when it reads it, and those are what the console line must escape again.
    std::ofstream(Path()) << R"({"player": {"playerID": "L:7", "alias": "\u009b2J Ren\u00e9e"},
                                "achievements": {"\u0085gold": {"percentComplete": 50}}})";
    GameServiceStandIn service(Path());
    ShownBoards boards;
    ScopedService<DialogPresenter> installed(&boards);
    service.AuthenticateLocalPlayer();
    service.ReportScore(5, "caf\xc3\xa9\xc2\x9b");
    // Starts after the sign-in, whose line escapes in another form, so the text holds what the two
    // boards print.
    ConsoleCapture console;
    service.ShowLeaderboard(2, "");
    service.ShowAchievements();
    const struct
    {
        const char* line;
        std::vector<const char*> escaped;
    } lines[] = {
        {"Game service: leaderboard ", {"\\u009b2J Ren\\u00e9e", "caf\\u00e9\\u009b"}},
        {"Game service: achievements ", {"\\u0085gold"}},
    };
    for (const auto& expected : lines)
    {
        SCOPED_TRACE(expected.line);
        const std::string& text = console.Text();
        const size_t start = text.find(expected.line);
        ASSERT_NE(start, std::string::npos) << text;
        const std::string line = text.substr(start, text.find('\n', start) - start);
        // A failing check prints this copy with the controls made visible, not the raw line, which
        // could disturb the terminal.
        const std::string shown = PrintableText(line, line.size());
        for (const char* escaped : expected.escaped)
            EXPECT_NE(line.find(escaped), std::string::npos) << shown;
        // Where char is signed, bytes past 0x7f are negative and caught by the first comparison;
        // where it is unsigned, the second catches them.
        EXPECT_EQ(
            std::count_if(line.begin(), line.end(), [](char byte) { return byte < 0x20 || byte >= 0x7f; }), 0)
            << shown;
    }
    recorder.Drain();
}

// The achievements' console line cuts a long name, but only as it shows it:
// two achievements whose names share their first 64 bytes are both listed,
// each with its own progress.
TEST_F(GameServiceTest, AchievementsWhoseNamesShareTheirStartEachShowOnTheConsole)
{
    fs::create_directories(folder / "data");
    // Exactly 64 bytes, so the two names differ only in what the cut leaves out.
    const std::string start(64, 'a');
    // nlohmann reads a braced list of pairs that each begin with a string as an object, so this
    // builds the same shape as the state file.
    json file = {
        {"player", {{"playerID", "L:7"}, {"alias", "Ann"}}},
        {"achievements",
         {{start + "-first", {{"percentComplete", 25}}}, {start + "-second", {{"percentComplete", 75}}}}}};
    std::ofstream(Path()) << file.dump();
    GameServiceStandIn service(Path());
    ShownBoards boards;
    ScopedService<DialogPresenter> installed(&boards);
    service.AuthenticateLocalPlayer();
    ConsoleCapture console;
    service.ShowAchievements();
    const std::string& text = console.Text();
    const size_t at = text.find("Game service: achievements ");
    ASSERT_NE(at, std::string::npos) << text;
    const std::string line = text.substr(at, text.find('\n', at) - at);
    // The same shortened name appears twice in the line. Had the names been cut before being used
    // as keys of an object, the second entry would have taken the place of the first.
    EXPECT_EQ(line, "Game service: achievements {\"" + start + "...\":{\"percentComplete\":25},\"" + start +
                        "...\":{\"percentComplete\":75}}");
    recorder.Drain();
}

// Answers go only to objects the player says have a listener.
class ListeningHost : public PluginHostServices
{
public:
    // Says yes to the multiplayer object alone and notes each name it is asked about, so the test
    // can tell a dropped answer from one that was not attempted.
    bool HasMessageListener(const char* object) override
    {
        asked.push_back(object);
        return std::string(object) == kMultiplayerManagerObject;
    }
    std::vector<std::string> asked;
};

TEST_F(GameServiceTest, AnswersGoOnlyToObjectsThatListen)
{
    ListeningHost host;
    ScopedService<PluginHostServices> installed(&host);
    GameServiceStandIn service(Path());
    service.AuthenticateLocalPlayer();
    service.FindMatch(2, 2, 0, 0);
    auto m = recorder.Drain();
    // The sign-in answer was for GameServiceManager, which has no listener here, so only the match
    // answer is queued; the list of questions below shows that the host was asked about both.
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].method, "matchFindFailed");
    EXPECT_EQ(host.asked, (std::vector<std::string>{"GameServiceManager", "MultiplayerManager"}));
}

// A file the player may not read (another user's, mode 000) is named with
// the reason, left exactly as it is and never written over; the quit says
// what was not saved.
TEST(GameServiceUnreadableFile, IsReportedAndNeverWrittenOver)
{
    // Root may read a file whatever its mode, so the test means something only in a process
    // without that right.
    if (!CanRunUnprivileged())
        GTEST_SKIP() << "the tests run as root without the right to become another user";
    OwnProcessFolder folder("unreadable-game-service");
    const std::string path = folder / "GameService.json";
    const std::string saved = R"({"player": {"playerID": "L:1", "alias": "a"}, "scores": {"c": []}})";
    // Lets the other user create files in the folder. That nothing new appears there is then the
    // service's own doing and not a lack of permission.
    ASSERT_EQ(chmod(folder.Path().c_str(), 0777), 0);
    std::ofstream(path) << saved;
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    // The recorder and the capture are made inside, in the process where the service runs and
    // sends its messages.
    InUnprivilegedProcess(
        [&]
        {
            QueuedMessageRecorder recorder;
            ConsoleCapture console;
            {
                GameServiceStandIn service(path);
                EXPECT_EQ(console.Count("game service file"), 1u) << console.Text();
                EXPECT_TRUE(console.Contains(path + " cannot be read: Permission denied")) << console.Text();
                // Signing in still works, but with a new identifier, since the saved one couldn't
                // be read.
                service.AuthenticateLocalPlayer();
                EXPECT_NE(service.GetPlayerIdentifier(), "L:1");
                service.ReportAchievement("gold", 50);
                // Progress that can't be saved is answered as a failure, not as reported.
                EXPECT_EQ(recorder.Drain().back().method, "achievementReportFailed");
                EXPECT_FALSE(service.Flush());
                // Drops the earlier lines, so the check below sees only what the quit prints. The
                // service is still alive at that point, as its scope ends after the check.
                console.Clear();
                FlushBackgroundFileWriters();
                EXPECT_TRUE(console.Contains("Not saved at quit: " + path + " (it could not be read"))
                    << console.Text();
            }
        });
    struct stat status;
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    // The mask covers the permission bits along with the set-id and sticky ones; all of them must
    // still be 0.
    EXPECT_EQ(status.st_mode & 07777, 0u);
    // Done only after the mode was checked, so that the text can be read back for the comparison.
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    EXPECT_EQ(ReadFile(path), saved);
    // One entry means that neither a temporary nor a damaged copy was left beside the file.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator()), 1)
        << "nothing beside it";
}

// Each of the game's boards reads its value with the unit; other boards and
// values that fit no unit read as the number.
TEST(GameServiceScoreText, GameBoardsReadWithTheirUnits)
{
    GameServiceConfiguration configuration;
    ASSERT_EQ(configuration.Read(GameConfiguration()), "");
    // A level is a whole number of thousands: 12000 reads as level 12, while 1500 and 0 fit no
    // level and stay plain numbers. A play time is split into hours, minutes and seconds: 982 is
    // 16 times 60 plus 22, and 3725 is 3600 plus 120 plus 5. In 90000, which is 25 times 3600, the
    // zero minutes and seconds are left out and the space after the hours stays, but a time of 0
    // still reads "0s".
    const struct
    {
        const char* board;
        int64_t value;
        const char* text;
    } cases[] = {
        {GameLiteral::LevelsBoard, 12000, "Level 12"},
        {GameLiteral::LevelsBoard, 1500, "1500"},
        {GameLiteral::LevelsBoard, 0, "0"},
        // As the Statistics screen writes a play time.
        {GameLiteral::PlayTimeBoard, 0, "0s"},
        {GameLiteral::PlayTimeBoard, 59, "59s"},
        {GameLiteral::PlayTimeBoard, 982, "16min 22s"},
        {GameLiteral::PlayTimeBoard, 3725, "1h 2min 5s"},
        {GameLiteral::PlayTimeBoard, 90000, "25h "},
        {GameLiteral::PickupsBoard, 1, "1 pickup"},
        {GameLiteral::PickupsBoard, 211, "211 pickups"},
        {"some.board", 211, "211"},
    };
    // The unit loses its plural ending at exactly 1, and a board the configuration doesn't know
    // gives the bare number.
    for (const auto& c : cases)
        EXPECT_EQ(configuration.FormatScore(c.board, c.value), c.text) << c.board << " " << c.value;
}
} // namespace
