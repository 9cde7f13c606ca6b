#pragma once
// A test that starts the player on the boot fixture's data folder (see
// BootFixture.h) in a temporary folder, with the saved preferences in that
// folder too; console records and log entries are captured. The engine is
// cleaned up after the test.
//
//   TEST_F(PlayerBootTest, Something)
//   {
//       ASSERT_TRUE(WriteData());
//       ASSERT_TRUE(Boot());
//       ...
//   }

#include "PlatformDependent/PreferenceStore/PreferenceFileStore.h"
#include "PlatformDependent/iPhonePlayer/PlayerPrefs.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Misc/PlayerLoadingServices.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Tests/TestSupport/BootFixture.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/LogEntryCapture.h"
#include "Tests/TestSupport/ScopedClassRegistry.h"
#include "Tests/TestSupport/ScopedCurrentDirectory.h"
#include "Tests/TestSupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

class PlayerBootTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Preferences = std::make_unique<PreferenceFileStore>(m_Folder / "Preferences.txt");
        SetPreferenceStore(m_Preferences.get());
    }

    void TearDown() override
    {
        if (m_Started)
        {
            CleanupEngine();
            GetPlayerLoadingServices().DestroyPersistentManager();
            ServiceSlot<LoadingServices>::Install(nullptr);
        }
        SetPreferenceStore(nullptr);
    }

    std::string DataFolder() const { return m_Folder / "Data"; }
    std::string ApplicationFolder() const { return m_Folder.Path(); }

    bool WriteData(const BootFixtureOptions& options = BootFixtureOptions())
    {
        return WriteBootFixture(DataFolder(), options);
    }

    // The start-up without graphics; registers the probe classes first.
    bool InitNoGraphics()
    {
        RegisterBootFixtureClasses();
        m_Started = true;
        return PlayerInitEngineNoGraphics(DataFolder(), ApplicationFolder());
    }

    // The whole start-up up to the first level; false at the first step that fails.
    bool Boot() { return InitNoGraphics() && PlayerInitEngineGraphics() && PlayerLoadFirstLevel(); }

    // The error entries, except the one every start-up without a scripting
    // runtime makes (the script assemblies cannot be loaded).
    std::vector<std::string> UnexpectedErrors() const
    {
        std::vector<std::string> errors;
        for (const CapturedLogEntry& entry : m_Log.Entries())
        {
            const LogType type = LogTypeForMode(entry.mode);
            const bool isError = type != kLogTypeLog && type != kLogTypeWarning;
            if (isError && entry.message.find("Script assemblies") == std::string::npos)
                errors.push_back(entry.message);
        }
        return errors;
    }

    // The engine's classes and the probes, registered by each start-up in a
    // registry of the test's own.
    ScopedClassRegistry m_ClassRegistry;
    // Start-up moves into the data folder, which goes with the test.
    ScopedCurrentDirectory m_Directory;
    TemporaryFolder m_Folder;
    ConsoleCapture m_Console;
    LogEntryCapture m_Log;
    std::unique_ptr<PreferenceFileStore> m_Preferences;
    bool m_Started = false;
};
