// The startup scene's script: the reference layout from the screen's size,
// the sign-in requested, and the menu scene asked for.

#include "PlatformDependent/iPhonePlayer/SendMessageQueue.h"
#include "Tests/Game/Scripts/GameScriptTest.h"

namespace
{
// Keeps the plugin messages delivered to it.
class RecordingReceiver : public ScriptMessageReceiver
{
public:
    Result Deliver(const char* objectName, const char* methodName, const SendMessageArgument&) override
    {
        messages.push_back(std::string(objectName) + "." + methodName);
        return kDelivered;
    }
    std::vector<std::string> messages;
};

using StartupLoaderTest = GameScriptTest;

TEST_F(StartupLoaderTest, TheScreenSizeChoosesTheLayout)
{
    struct Case
    {
        int width;
        int height;
        int referenceWidth;
        int referenceHeight;
        int scale;
        const char* prefix;
    };
    const Case cases[] = {
        {480, 320, 480, 320, 1, ""},
        {320, 480, 480, 320, 1, ""},
        {960, 640, 960, 640, 2, GameLiteral::HDPrefix},
        {1024, 768, 960, 640, 2, GameLiteral::HDPrefix},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        GetScreenManager().SetScreenSize(c.width, c.height);
        LogEntryCapture log;
        RecordingReceiver plugins;
        MakeBehaviour("StartupLoader");
        Frame();
        SendMessageQueue::Get().Drain(plugins);

        EXPECT_EQ(GetStatic<int>("MainMenu", "screenWidth"), c.referenceWidth);
        EXPECT_EQ(GetStatic<int>("MainMenu", "screenHeight"), c.referenceHeight);
        EXPECT_EQ(GetStatic<int>("MainMenu", "guiScale"), c.scale);
        EXPECT_EQ(GetStatic<MonoBoolean>("MainMenu", "isHD") != 0, c.scale == 2);
        EXPECT_EQ(GetStaticString("MainMenu", "resourcePrefix"), std::string(c.prefix));

        // The sign-in was asked for; the answer comes through the plugin queue.
        EXPECT_NE(std::find(plugins.messages.begin(), plugins.messages.end(),
                            "GameServiceManager.playerAuthenticated"),
                  plugins.messages.end());
        // Without levels in the build the menu's load is refused, by name.
        std::vector<std::string> messages;
        for (const CapturedLogEntry& entry : log.Entries())
            messages.push_back(entry.message);
        ASSERT_FALSE(messages.empty());
        for (const std::string& message : messages)
            EXPECT_TRUE(message.find(GameLiteral::MenuScene) != std::string::npos &&
                        message.find("couldn't be loaded") != std::string::npos)
                << message;
    }
}
} // namespace
