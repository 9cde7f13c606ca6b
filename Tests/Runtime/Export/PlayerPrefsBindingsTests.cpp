// Scripts reach the saved preferences through the PlayerPrefs internal calls.

#include "PlatformDependent/PreferenceStore/PreferenceFileStore.h"
#include "PlatformDependent/iPhonePlayer/PlayerPlatformServices.h"
#include "PlatformDependent/iPhonePlayer/PlayerPrefs.h"
#include "Runtime/Export/PlayerPrefsBindings.h"
#include "Runtime/Mono/MonoMethodCall.h"
#include "Runtime/Utilities/ServiceSlot.h"
#include "Tests/TestSupport/ScriptingTestFixture.h"
#include "Tests/TestSupport/TemporaryFolder.h"

#include <memory>

namespace
{
// Each test gets an empty store in its own temporary folder and installs it as the global
// preference store. Values written by scripts are then read natively, and the other way round.
class PlayerPrefsCalls : public ScriptingTest
{
protected:
    // The engine code under test reaches the real platform layer.
    ScopedService<PlatformServices> m_Platform{&GetPlayerPlatformServices()};

    void SetUp() override
    {
        ScriptingTest::SetUp();
        store = std::make_unique<PreferenceFileStore>(folder / "Preferences.txt");
        SetPreferenceStore(store.get());
    }
    // The global pointer is cleared while the store is alive; the members are destroyed only after
    // TearDown.
    void TearDown() override { SetPreferenceStore(nullptr); }

    TemporaryFolder folder;
    std::unique_ptr<PreferenceFileStore> store;
};

TEST_F(PlayerPrefsCalls, ScriptValuesReachTheStoreAndReadBackAsAnyKind)
{
    CallStaticMonoMethodNoOut(TestMethod("PreferenceCalls", "Store"), nullptr);
    EXPECT_EQ(PlayerPrefs::GetInt("lives"), 3);
    EXPECT_EQ(PlayerPrefs::GetFloat("speed"), 2.75f);
    EXPECT_EQ(PlayerPrefs::GetString("name"), "Zo\xC3\xAB") << "strings cross as UTF-8";

    EXPECT_EQ(Text(CallStaticMonoMethodNoOut(TestMethod("PreferenceCalls", "ReadBack"), nullptr)),
              "3|2|3|2.75|Zo\xC3\xAB|0|True|False|7|0.5|fallback|True|");

    // Written by a script, kept across a restart.
    ASSERT_TRUE(PlayerPrefs::Sync());
    // Assigning the new store destroys the old one, so it is uninstalled first. The new one reads
    // the same path and knows only what Sync wrote.
    SetPreferenceStore(nullptr);
    store = std::make_unique<PreferenceFileStore>(folder / "Preferences.txt");
    SetPreferenceStore(store.get());
    EXPECT_EQ(Text(CallStaticMonoMethodNoOut(TestMethod("PreferenceCalls", "ReadBack"), nullptr)),
              "3|2|3|2.75|Zo\xC3\xAB|0|True|False|7|0.5|fallback|True|");
}

TEST_F(PlayerPrefsCalls, NullKeysAndValuesAreEmptyStrings)
{
    // The internal calls are made directly here, with null for a managed string. The null key is
    // stored as "", so the key exists and the default "x" is not used below.
    EXPECT_EQ(PlayerPrefs_TrySetSetString(nullptr, nullptr), 1);
    EXPECT_EQ(PlayerPrefs_HasKey(nullptr), 1);
    EXPECT_EQ(PlayerPrefs::GetString("", "x"), "");
    EXPECT_EQ(PlayerPrefs_TrySetInt(CreateMonoString("n"), 12), 1);
    EXPECT_EQ(MonoStringToStd(PlayerPrefs_GetString(CreateMonoString("n"), nullptr)), "12");
    // With no such key the default comes back as it was given, so null stays null and does not
    // turn into an empty string.
    EXPECT_EQ(PlayerPrefs_GetString(CreateMonoString("absent"), nullptr), nullptr);
    // The key exists, so its empty text is read as 0 and the default of 5 is ignored.
    EXPECT_EQ(PlayerPrefs_GetInt(nullptr, 5), 0) << "the empty key holds an empty string";
}
} // namespace
