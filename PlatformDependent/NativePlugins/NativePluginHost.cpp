#include "PlatformDependent/NativePlugins/NativePluginHost.h"

#include "PlatformDependent/PreferenceStore/PreferenceFileStore.h"
#include "Runtime/Serialize/FileUtilities.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Utilities/LogAssert.h"

#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace
{
Mutex& FolderMutex()
{
    static Mutex* s_Mutex = new Mutex();
    return *s_Mutex;
}
std::string gDataFolder;
std::string gDocumentsFolder;

void EnsureFolders()
{
    if (gDataFolder.empty())
        gDataFolder = GetPreferencesFolder();
    if (gDocumentsFolder.empty())
        gDocumentsFolder = gDataFolder + "/Documents";
}

// True when `inner` is `outer` or lies below it (both normalised).
bool IsInside(const fs::path& inner, const fs::path& outer)
{
    auto o = outer.begin(), i = inner.begin();
    for (; o != outer.end(); ++o, ++i)
    {
        if (o->empty() && std::next(o) == outer.end())
            return true; // trailing separator
        if (i == inner.end() || *i != *o)
            return false;
    }
    return true;
}
} // namespace

void SetPluginFolders(const std::string& dataFolder, const std::string& documentsFolder)
{
    Mutex::AutoLock lock(FolderMutex());
    gDataFolder = dataFolder;
    gDocumentsFolder = documentsFolder;
}

std::string GetPluginDataFolder()
{
    Mutex::AutoLock lock(FolderMutex());
    EnsureFolders();
    return gDataFolder;
}

std::string GetPluginDocumentsFolder()
{
    Mutex::AutoLock lock(FolderMutex());
    EnsureFolders();
    return gDocumentsFolder;
}

bool PluginHostServices::WriteScreenshot(const std::string& path)
{
    ErrorString(Format("Cannot write screenshot %s: no renderer is available", path.c_str()));
    return false;
}

bool ResolvePathInDocuments(const char* scriptPath, std::string& out)
{
    if (scriptPath == nullptr || scriptPath[0] == '\0')
    {
        ErrorString("An empty path was given where a file in the documents folder is expected");
        return false;
    }
    std::error_code ec;
    fs::path documents = fs::weakly_canonical(fs::absolute(GetPluginDocumentsFolder(), ec), ec);
    if (ec)
    {
        ErrorString(Format("The documents folder cannot be resolved: %s", ec.message().c_str()));
        return false;
    }
    fs::path p(scriptPath);
    if (p.is_relative())
        p = documents / p;
    // weakly_canonical follows the links of the parts that exist, so a link
    // inside the documents folder cannot point the path out of it.
    fs::path resolved = fs::weakly_canonical(p, ec);
    if (ec || !IsInside(resolved.lexically_normal(), documents.lexically_normal()) || resolved == documents)
    {
        ErrorString(Format("The path %s is outside the documents folder", scriptPath));
        return false;
    }
    out = resolved.string();
    return true;
}

bool WriteFileAtomically(const std::string& path, const std::string& contents)
{
    std::error_code ec;
    fs::path target(path);
    if (target.has_parent_path())
        fs::create_directories(target.parent_path(), ec);
    std::string error;
    if (WriteBytesToFileAtomically(contents.data(), contents.size(), path, &error))
        return true;
    ErrorString(Format("Cannot write %s: %s", path.c_str(), error.c_str()));
    return false;
}

char* CopyStringForScript(const char* text)
{
    return text != nullptr ? strdup(text) : nullptr;
}

char* CopyStringForScript(const std::string& text)
{
    return strdup(text.c_str());
}
