#pragma once
// A player data folder for the tests that run the whole player, in a
// temporary folder: Data with the script assemblies the baked data lists (the
// engine's and the game's) in Data/Managed, the baked "mainData" and
// "resources.assets" (PlayerDataBaker: the global managers, the first level
// and the named resources), the built-in resources, the menu's level file
// "level0" (without it the engine start fails), the game service's
// configuration, the data build's record of its files, and a folder for the
// saved preferences. Without the game's levels the menu cannot load one: it
// reports that and stays.

#include "Runtime/Serialize/FileRecord.h"
#include "Tests/TestSupport/TemporaryFolder.h"
#include "Tests/TestSupport/TestPaths.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

struct PlayerTestData
{
    explicit PlayerTestData(bool withMainData = true)
    {
        namespace fs = std::filesystem;
        fs::create_directories(managed);
        fs::create_directories(user);
        for (const char* file :
             {"QueltEngine.dll", "QueltEngine.dll.mdb", "Assembly-CSharp.dll", "Assembly-CSharp.dll.mdb"})
            fs::copy_file(fs::path(TestBuildPath("Data/Managed")) / file, fs::path(managed) / file,
                          fs::copy_options::overwrite_existing);
        for (const char* file : {"mainData", "resources.assets", "quelt default resources", "level0",
                                 "GameServiceConfiguration.json", "DataFiles.txt"})
            if (withMainData || std::string(file) != "mainData")
                fs::copy_file(fs::path(TestBuildPath("Data")) / file, fs::path(data) / file,
                              fs::copy_options::overwrite_existing);
    }

    std::string File(const std::string& name) const { return folder / name; }

    // Records the data folder again, for a test that writes data files of
    // its own (the record copied with the build's files lists the build's).
    ::testing::AssertionResult RecordFiles() const
    {
        std::string error;
        if (!RecordFolderFiles(data, error))
            return ::testing::AssertionFailure() << error;
        return ::testing::AssertionSuccess();
    }

    TemporaryFolder folder;
    std::string data = folder / "Data";
    std::string managed = folder / "Data/Managed";
    std::string user = folder / "User";
};
