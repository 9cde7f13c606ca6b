/*
 * Checks the table that maps plugin function names to addresses, and what some of those functions
 * do when called. Registration fills the table once for the whole process, so tests that need it
 * call it themselves and must cope with an earlier test having done so. Functions called through a
 * looked-up pointer answer by queued messages, which a recorder drains; others return a value or a
 * heap string directly.
 */
#include "Game/GameLiterals.h"
#include "PlatformDependent/NativePlugins/BackgroundFileWriter.h"
#include "PlatformDependent/NativePlugins/DialogPlugin/DialogPluginEntryPoints.h"
#include "PlatformDependent/NativePlugins/GameService/GameServiceEntryPoints.h"
#include "PlatformDependent/NativePlugins/NativePluginHost.h"
#include "PlatformDependent/iPhonePlayer/PluginEntryPoints.h"
#include "Tests/TestSupport/QueuedMessageRecorder.h"
#include "Tests/TestSupport/ScopedPluginFolders.h"
#include "Tests/TestSupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

namespace
{
TEST(PluginEntryPoints, RegisteredByNameOncePluginByPlugin)
{
    // The process entry registers once; before that nothing is found.
    size_t count = 0;
    // Registration is never undone here, so the empty table can be checked only when no earlier
    // test in the process has registered.
    if (!AreScriptImagesRegistered())
    {
        GetPluginEntryPoints(count);
        EXPECT_EQ(count, 0u) << "nothing before start-up registration";
        EXPECT_EQ(FindPluginEntryPoint("QueltDialogShowAlert"), nullptr);
    }

    RegisterMonoAOTModules();
    RegisterMonoAOTModules(); // a second call adds nothing
    const PluginEntryPoint* entries = GetPluginEntryPoints(count);
    // An assertion rather than an expectation, because fixed indexes up to 64 are read below. An
    // entry added in the middle shifts those indexes as well as this count.
    ASSERT_EQ(count, 65u);
    std::set<std::string> names;
    for (size_t i = 0; i < count; ++i)
    {
        // insert reports false for a name already in the set. A duplicate would make a lookup by
        // name ambiguous.
        EXPECT_TRUE(names.insert(entries[i].name).second) << "duplicate " << entries[i].name;
        EXPECT_NE(entries[i].function, nullptr);
        EXPECT_EQ(FindPluginEntryPoint(entries[i].name), entries[i].function);
    }
    // Dialog plugin first, then the game service, then multiplayer.
    EXPECT_STREQ(entries[0].name, "QueltDialogSetAntiAliasing");
    EXPECT_STREQ(entries[23].name, "QueltDialogUnzip");
    EXPECT_STREQ(entries[24].name, "QueltGameServiceIsAvailable");
    EXPECT_STREQ(entries[45].name, "QueltMultiplayerShowMatchmaker");
    EXPECT_STREQ(entries[64].name, "QueltMultiplayerFindAllActivity");
    EXPECT_EQ(FindPluginEntryPoint("QueltDialogShowAlert"), reinterpret_cast<void*>(&QueltDialogShowAlert));
    EXPECT_EQ(FindPluginEntryPoint("NoSuchEntry"), nullptr);
    EXPECT_EQ(FindPluginEntryPoint(nullptr), nullptr);

    size_t images = 0;
    const char* const* imageNames = GetScriptImageNames(images);
    ASSERT_EQ(images, 8u);
    EXPECT_STREQ(imageNames[0], "Assembly_CSharp_firstpass");
    EXPECT_STREQ(imageNames[7], "mscorlib");
    EXPECT_TRUE(AreScriptImagesRegistered());
}

// The scripts' bindings name the library the player opens.
TEST(PluginEntryPoints, TheGamesBindingsNameThePlayersLibrary)
{
    EXPECT_STREQ(GameLiteral::PluginLibrary, kPluginLibraryName);
}

TEST(PluginEntryPoints, CalledThroughTheTableTheyAnswerThroughTheQueue)
{
    TemporaryFolder folder;
    // The plugins' data and document folders point into the temporary folder for this test, so no
    // real file is touched.
    ScopedPluginFolders plugins(folder / "data", folder / "docs");
    QueuedMessageRecorder recorder;
    RegisterMonoAOTModules();

    using Alert = void (*)(const char*, const char*, const char*);
    // The table holds untyped pointers, so the caller supplies the signature. It must match the
    // function exactly, since calling through another type is undefined.
    reinterpret_cast<Alert>(FindPluginEntryPoint("QueltDialogShowAlert"))("t", "m", "OK");
    using Authenticate = void (*)();
    reinterpret_cast<Authenticate>(FindPluginEntryPoint("QueltGameServiceAuthenticateLocalPlayer"))();
    auto m = recorder.Drain();
    // Messages come out in the order of the two calls, so the indexes below identify them.
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].method, "alertButtonClicked");
    EXPECT_EQ(m[1].method, "playerAuthenticated");

    // Returned strings are heap copies the caller frees; null arguments read as empty.
    char* alias = QueltGameServicePlayerAlias();
    ASSERT_NE(alias, nullptr);
    EXPECT_EQ(std::string(alias), m[1].argument);
    free(alias);
    char* text = QueltDialogLocalizedString(nullptr, "fallback");
    EXPECT_STREQ(text, "fallback");
    free(text);
    EXPECT_EQ(QueltDialogUnzip(nullptr, nullptr), 0);
    EXPECT_EQ(QueltMultiplayerSendToAllPeers("o", "m", "p", 1), 0);
    // The game service writes its file in the background; the player's quit flushes it.
    FlushBackgroundFileWriters();
    // Checked after the flush, since before it the background write may not have finished.
    EXPECT_TRUE(std::filesystem::exists(folder / "data/GameService.json"));
}
} // namespace
