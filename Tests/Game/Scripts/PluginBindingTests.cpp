// The game's plugin bindings reach the player's plugin entry points by name:
// the queries answer, the requests arrive with their arguments.

#include "PlatformDependent/NativePlugins/BackgroundFileWriter.h"
#include "PlatformDependent/NativePlugins/GameService/GameServiceStandIn.h"
#include "Runtime/Serialize/FileUtilities.h"
#include "Tests/Game/Scripts/GameScriptTest.h"
#include "Tests/TestSupport/ConsoleCapture.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

namespace
{
class PluginBindingTest : public GameScriptTest
{
protected:
    static bool Query(const char* className, const char* methodName)
    {
        return Unbox<MonoBoolean>(CallStatic(className, methodName, {})) != 0;
    }

    static MonoString* Text(const char* text) { return mono_string_new_wrapper(text); }
};

// The fixture's steps, run by a test of its own.
class FixtureRun : public GameScriptTest
{
public:
    using GameScriptTest::SetUp;
    using GameScriptTest::TearDown;
    void TestBody() override {}
    const TemporaryFolder& Folder() const { return m_Folder; }
    static void Authenticate() { CallStatic("GameService", "Authenticate", {}); }
};

TEST_F(PluginBindingTest, QueriesAnswerAndRequestsArrive)
{
    ConsoleCapture console;
    EXPECT_TRUE(Query("GameService", "IsAvailable"));
    EXPECT_FALSE(Query("GameService", "IsAuthenticated"));
    CallStatic("GameService", "Authenticate", {});
    EXPECT_TRUE(Query("GameService", "IsAuthenticated"));
    EXPECT_TRUE(Query("DialogPlugin", "IsMailAvailable"));

    CallStatic("DialogPlugin", "ShowAlert", {Text("Mail"), Text("No mail account"), Text("OK")});
    EXPECT_TRUE(console.Contains("Dialog: alert \"Mail\": No mail account [OK]")) << console.Text();
    MonoBoolean isHTML = 0;
    CallStatic("DialogPlugin", "ShowMailComposer",
               {Text("support@quelt.example"), Text("Quelt \xC3\xBC"), Text(""), &isHTML});
    EXPECT_TRUE(console.Contains("Dialog: mail to support@quelt.example")) << console.Text();
}

TEST_F(PluginBindingTest, AchievementPercentagesGoToTheServiceAndItKeepsAtMostAHundred)
{
    CallStatic("GameService", "Authenticate", {});
    struct Case
    {
        const char* achievement;
        float percent;
        double kept;
    };
    const Case cases[] = {
        {"falls1000", 25.0f, 25.0}, {"time1h", 200.0f, 100.0}, {"falls3000", 8.333333f, 8.333333}};
    for (const Case& c : cases)
    {
        float percent = c.percent;
        CallStatic("GameService", "ReportAchievement", {Text(c.achievement), &percent});
    }
    int score = 2000;
    CallStatic("GameService", "ReportScore", {&score, Text("levels")});

    // Written in the background; the player's quit would flush it.
    FlushBackgroundFileWriters();
    std::string text;
    ASSERT_TRUE(ReadStringFromFile(&text, m_Folder / "Plugins/GameService.json"));
    const nlohmann::json state = nlohmann::json::parse(text, nullptr, false);
    ASSERT_TRUE(state.is_object()) << text;
    for (const Case& c : cases)
        EXPECT_NEAR(state["achievements"][c.achievement].value("percentComplete", -1.0), c.kept, 1e-5)
            << c.achievement;
    EXPECT_NE(text.find("\"levels\""), std::string::npos) << text;
}
} // namespace

// The game service's save that failed while its folder was blocked is written
// when the fixture ends, before the fixture's folder goes: nothing is left for
// a later flush (the next test's, the quit's) to write into a folder that is
// gone, which makes it again or fails into another test's log.
TEST(GameScriptFixture, ThePluginsWritesEndBeforeItsFolderGoes)
{
    namespace fs = std::filesystem;
    std::string folder;
    {
        FixtureRun run;
        run.SetUp();
        folder = run.Folder().Path();
        {
            ConsoleCapture blocked;
            fs::remove_all(run.Folder() / "Plugins");
            std::ofstream(run.Folder() / "Plugins") << "a file where the folder should be";
            FixtureRun::Authenticate();
            GameServiceStandIn::Get().Flush();
            EXPECT_TRUE(blocked.Contains("Cannot write " + run.Folder() / "Plugins/GameService.json"))
                << blocked.Text();
        }
        fs::remove(run.Folder() / "Plugins");
        run.TearDown();
    }
    ConsoleCapture console;
    FlushBackgroundFileWriters();
    EXPECT_FALSE(fs::exists(folder)) << console.Text();
    EXPECT_EQ(console.Text(), "");
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}
