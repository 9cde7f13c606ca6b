#pragma once
// A fresh data folder as the current directory, with a persistent manager
// over it: files written into it load as a player's data folder does.

#include "Runtime/Serialize/FileUtilities.h"
#include "Runtime/Serialize/PathNamePersistentManager.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Tests/TestSupport/LoadedObjectsScope.h"
#include "Tests/TestSupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using FileBytes = std::vector<std::uint8_t>;

class DataFolderFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_Folder.Path().empty());
        m_PreviousDirectory = GetCurrentDirectory();
        SetCurrentDirectory(m_Folder.Path());
        m_Manager = std::make_unique<PathNamePersistentManager>(2);
    }
    void TearDown() override
    {
        // The loaded objects leave while their manager still knows them.
        m_Objects.DestroyNewObjects();
        m_Manager.reset();
        SetCurrentDirectory(m_PreviousDirectory);
    }

    void WriteDataFile(const std::string& name, const FileBytes& bytes)
    {
        ASSERT_TRUE(WriteBytesToFile(bytes.data(), static_cast<int>(bytes.size()), m_Folder / name)) << name;
    }

    PathNamePersistentManager& Manager() { return *m_Manager; }

    // The object at (path, pathID), loaded on first use like any reference.
    Object* Resolve(const std::string& path, int pathID)
    {
        return PPtr<Object>::FromInstanceID(m_Manager->GetInstanceIDFromPathAndFileID(path, pathID)).Get();
    }

    LoadedObjectsScope m_Objects;
    TemporaryFolder m_Folder;
    std::string m_PreviousDirectory;
    std::unique_ptr<PathNamePersistentManager> m_Manager;
};
