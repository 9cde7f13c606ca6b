/*
 * Gives each distinct path a file index and turns indexes back into paths. The map finds an index
 * by lower-cased path, the list finds the spelling by index, and both change together under the
 * manager's mutex. File identifiers take the same route through their path name.
 */
#include "Runtime/Serialize/PathNamePersistentManager.h"

#include "Runtime/Threads/Mutex.h"

namespace
{
std::string ToLowerASCII(const std::string& path)
{
    std::string lower = path;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower;
}
} // namespace

PathNamePersistentManager::PathNamePersistentManager(int diskCacheBlockCount)
    : PersistentManager(diskCacheBlockCount)
{
}

int PathNamePersistentManager::InsertPathName(const std::string& path, bool create)
{
    Mutex::AutoLock lock(GetMutex());
    const std::string key = ToLowerASCII(path);
    auto found = m_PathMap.find(key);
    if (found != m_PathMap.end())
        return found->second;
    if (!create)
        return -1;
    // The new index is the list size before the push. AddStream must append one record for each
    // new path, or the base class's records would no longer match these indexes.
    const int index = static_cast<int>(m_PathList.size());
    m_PathMap.emplace(key, index);
    m_PathList.push_back(path);
    AddStream();
    return index;
}

int PathNamePersistentManager::InsertFileIdentifier(const FileIdentifier& identifier, bool create)
{
    return InsertPathName(identifier.pathName, create);
}

std::string PathNamePersistentManager::FileIndexToPathName(int fileIndex)
{
    Mutex::AutoLock lock(GetMutex());
    if (fileIndex < 0 || fileIndex >= static_cast<int>(m_PathList.size()))
        return std::string();
    return m_PathList[static_cast<size_t>(fileIndex)];
}

FileIdentifier PathNamePersistentManager::FileIndexToFileIdentifier(int fileIndex)
{
    FileIdentifier identifier;
    identifier.pathName = FileIndexToPathName(fileIndex);
    return identifier;
}
