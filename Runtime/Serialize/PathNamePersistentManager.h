#pragma once
// The persistent manager that names files by their path. Paths are
// registered without regard to ASCII case; the first spelling seen is kept.

#include "Runtime/Serialize/PersistentManager.h"

#include <map>

class PathNamePersistentManager : public PersistentManager
{
public:
    // The player uses 2 cached blocks per disk file.
    explicit PathNamePersistentManager(int diskCacheBlockCount = 2);

    int InsertFileIdentifier(const FileIdentifier& identifier, bool create) override;
    int InsertPathName(const std::string& path, bool create) override;
    std::string FileIndexToPathName(int fileIndex) override;
    FileIdentifier FileIndexToFileIdentifier(int fileIndex) override;

private:
    std::map<std::string, int> m_PathMap; // lower-cased path -> file index
    std::vector<std::string> m_PathList;  // as first given
};
