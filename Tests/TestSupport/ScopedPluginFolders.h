#pragma once
// Points the plugins' data and documents folders at a test's own for a scope.
// The plugin stand-ins write their files there in the background: at the end
// of the scope those writes finish (the test's folder goes next, and a write
// still in flight would fail into a later test's log, or make the folder
// again), then the folders in force before come back.
//
//   TemporaryFolder folder;
//   ScopedPluginFolders plugins(folder / "data", folder / "data/Documents");

#include "PlatformDependent/NativePlugins/BackgroundFileWriter.h"
#include "PlatformDependent/NativePlugins/NativePluginHost.h"

#include <string>

class ScopedPluginFolders
{
public:
    ScopedPluginFolders(const std::string& dataFolder, const std::string& documentsFolder)
        : m_Data(GetPluginDataFolder()), m_Documents(GetPluginDocumentsFolder())
    {
        SetPluginFolders(dataFolder, documentsFolder);
    }
    ~ScopedPluginFolders()
    {
        FlushBackgroundFileWriters();
        SetPluginFolders(m_Data, m_Documents);
    }
    ScopedPluginFolders(const ScopedPluginFolders&) = delete;
    ScopedPluginFolders& operator=(const ScopedPluginFolders&) = delete;

private:
    std::string m_Data;
    std::string m_Documents;
};
