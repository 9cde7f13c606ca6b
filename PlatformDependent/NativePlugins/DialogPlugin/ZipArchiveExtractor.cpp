/*
 * Unpacks a zip archive below a folder without letting an entry leave it. ExtractZipArchive walks
 * the archive twice: the first pass only reads names and puts each through IsSafeZipEntryName, the
 * second creates folders with MakeFolders and writes files with ExtractCurrentEntry. Both passes
 * share one minizip handle, whose current entry is the state the helpers work on. The second pass
 * relies on the first, since it uses the split name parts without checking them again.
 */
#include "PlatformDependent/NativePlugins/DialogPlugin/ZipArchiveExtractor.h"

#include "Runtime/Serialize/FileUtilities.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

#include <minizip/unzip.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
// An entry's name as a line shows it, at most (PrintableText): the archive's
// own bytes.
constexpr size_t kMaxShownEntryBytes = 512;

// The path of an entry's file or folder below root, as a line shows it.
std::string ShownEntryPath(const std::string& root, const std::string& relative)
{
    return PrintablePath(root) + "/" + PrintableText(relative, kMaxShownEntryBytes);
}

// Splits on '/' and '\\', dropping empty and "." parts.
std::vector<std::string> SplitEntryName(const std::string& name)
{
    // For example "a//./b\c.txt" gives "a", "b", "c.txt". A ".." part is kept as it is, so the
    // caller must have refused it before.
    std::vector<std::string> parts;
    std::string part;
    for (char c : name)
    {
        if (c == '/' || c == '\\')
        {
            if (!part.empty() && part != ".")
                parts.push_back(part);
            part.clear();
        }
        else
            part += c;
    }
    if (!part.empty() && part != ".")
        parts.push_back(part);
    return parts;
}

bool ReadEntryName(unzFile zip, std::string& name, unz_file_info64& info)
{
    char buffer[4096];
    if (unzGetCurrentFileInfo64(zip, &info, buffer, sizeof(buffer), nullptr, 0, nullptr, 0) != UNZ_OK)
        return false;
    // minizip cuts a name that does not fit and leaves out the ending NUL, so names of 4096 bytes
    // or more are refused instead of being used in part.
    if (info.size_filename >= sizeof(buffer))
        return false;
    // Taken by length, so a NUL inside the name survives and IsSafeZipEntryName can refuse it.
    name.assign(buffer, info.size_filename);
    return true;
}

// Makes each folder of parts[0..count) below root, refusing links; relative
// is the last one's path below root.
bool MakeFolders(const std::string& root, const std::vector<std::string>& parts, size_t count,
                 std::string& relative)
{
    std::string path = root;
    relative.clear();
    for (size_t i = 0; i < count; ++i)
    {
        path += "/" + parts[i];
        relative += (i == 0 ? "" : "/") + parts[i];
        struct stat st;
        // lstat looks at the link itself, so a link that points to a folder does not count as a
        // folder and stops the extraction.
        if (lstat(path.c_str(), &st) == 0)
        {
            if (!S_ISDIR(st.st_mode))
            {
                ErrorString(Format("Cannot extract into %s: it is not a folder",
                                   ShownEntryPath(root, relative).c_str()));
                return false;
            }
            continue;
        }
        if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
        {
            ErrorString(Format("Cannot create folder %s: %s", ShownEntryPath(root, relative).c_str(),
                               strerror(errno)));
            return false;
        }
    }
    return true;
}

// Writes the current entry, named name in the archive, to the file relative
// below root.
bool ExtractCurrentEntry(unzFile zip, const std::string& root, const std::string& relative,
                         const std::string& name)
{
    const std::string path = root + "/" + relative;
    const std::string shownName = PrintableText(name, kMaxShownEntryBytes);
    if (unzOpenCurrentFile(zip) != UNZ_OK)
    {
        ErrorString(Format("Cannot read %s from the archive", shownName.c_str()));
        return false;
    }
    // A link left at this path must not redirect the write.
    unlink(path.c_str());
    // O_NOFOLLOW makes the open fail if a link appears here after the unlink. It covers the last
    // path part only; the folders above it were checked by MakeFolders.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
    {
        ErrorString(Format("Cannot write %s: %s", ShownEntryPath(root, relative).c_str(), strerror(errno)));
        unzCloseCurrentFile(zip);
        return false;
    }
    bool ok = true;
    char buffer[65536];
    for (;;)
    {
        // Gives the number of unpacked bytes, 0 at the end of the entry and a negative value on an
        // error.
        int n = unzReadCurrentFile(zip, buffer, sizeof(buffer));
        if (n == 0)
            break;
        if (n < 0)
        {
            ErrorString(Format("The archive entry %s is damaged", shownName.c_str()));
            ok = false;
            break;
        }
        // write may take fewer bytes than offered, so the rest is offered again: of 65536 bytes
        // with 40000 taken, the next round starts at 40000. An interrupted call is simply
        // repeated.
        for (ssize_t done = 0; done < n;)
        {
            ssize_t w = write(fd, buffer + done, size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
            {
                ErrorString(
                    Format("Cannot write %s: %s", ShownEntryPath(root, relative).c_str(), strerror(errno)));
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok)
            break;
    }
    // close can be the first call to tell of a failed write, so its result decides too whether the
    // file is kept.
    if (close(fd) != 0)
        ok = false;
    // Reports a CRC mismatch once the whole entry was read.
    if (unzCloseCurrentFile(zip) != UNZ_OK && ok)
    {
        ErrorString(Format("The archive entry %s is damaged", shownName.c_str()));
        ok = false;
    }
    // A damaged or partly written file is not left behind. The file that stood here before is
    // already gone by then.
    if (!ok)
        unlink(path.c_str());
    return ok;
}
} // namespace

bool IsSafeZipEntryName(const std::string& name)
{
    if (name.empty() || name.find('\0') != std::string::npos)
        return false;
    if (name[0] == '/' || name[0] == '\\')
        return false;
    // Refuses any name with a colon as its second character, so "C:x" and "1:x" are both turned
    // down.
    if (name.size() >= 2 && name[1] == ':')
        return false; // drive letter
    std::string part;
    // Runs one step past the end so that the last part is tested as well: in "a/.." the ".." is
    // only complete at i == size. Only a whole part counts, so "a..b" and "..." pass.
    for (size_t i = 0; i <= name.size(); ++i)
    {
        if (i == name.size() || name[i] == '/' || name[i] == '\\')
        {
            if (part == "..")
                return false;
            part.clear();
        }
        else
            part += name[i];
    }
    // Names such as "." or "./" leave no part at all. Refusing them guarantees that the extraction
    // finds at least one part and may call parts.back().
    return !SplitEntryName(name).empty();
}

bool ExtractZipArchive(const std::string& archivePath, const std::string& destinationFolder)
{
    // Only a regular file: the archive library would wait on a FIFO.
    FileOpenError opened;
    const int file = OpenRegularFile(archivePath, false, &opened);
    if (file >= 0)
        close(file);
    // The check above only opens and closes the file; minizip opens it again by its path.
    unzFile zip = file >= 0 ? unzOpen64(archivePath.c_str()) : nullptr;
    if (zip == nullptr)
    {
        ErrorString(Format("Cannot open the zip archive %s%s%s", PrintablePath(archivePath).c_str(),
                           file < 0 ? ": " : "", file < 0 ? opened.Describe().c_str() : ""));
        return false;
    }

    // First pass: every name must be safe before anything is written.
    bool ok = true;
    int status = unzGoToFirstFile(zip);
    while (status == UNZ_OK)
    {
        std::string name;
        unz_file_info64 info;
        if (!ReadEntryName(zip, name, info))
        {
            ErrorString(Format("The zip archive %s is damaged", PrintablePath(archivePath).c_str()));
            ok = false;
            break;
        }
        if (!IsSafeZipEntryName(name))
        {
            ErrorString(
                Format("The zip archive %s holds the entry \"%s\", which would be written outside %s; "
                       "nothing was extracted",
                       PrintablePath(archivePath).c_str(), PrintableText(name, kMaxShownEntryBytes).c_str(),
                       PrintablePath(destinationFolder).c_str()));
            ok = false;
            break;
        }
        status = unzGoToNextFile(zip);
    }
    // The walk has to stop at the end of the list. Any other status means that the directory could
    // not be read completely, so nothing is extracted.
    if (ok && status != UNZ_END_OF_LIST_OF_FILE)
    {
        ErrorString(Format("The zip archive %s is damaged", PrintablePath(archivePath).c_str()));
        ok = false;
    }

    std::string root = destinationFolder;
    // Trailing slashes go because paths are built as root + "/" + part; a lone "/" stays.
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    if (ok)
    {
        std::error_code ec;
        std::filesystem::create_directories(root, ec);
        // The outcome is judged by whether the folder exists now, not by the result of the
        // creation.
        if (!std::filesystem::is_directory(root, ec))
        {
            ErrorString(Format("Cannot create folder %s", PrintablePath(root).c_str()));
            ok = false;
        }
    }

    for (status = ok ? unzGoToFirstFile(zip) : UNZ_END_OF_LIST_OF_FILE; ok && status == UNZ_OK;
         status = unzGoToNextFile(zip))
    {
        std::string name;
        unz_file_info64 info;
        if (!ReadEntryName(zip, name, info))
        {
            ok = false;
            break;
        }
        std::vector<std::string> parts = SplitEntryName(name);
        // Zip marks a folder entry by a separator at the end of its name. The name cannot be empty
        // here, since the first pass refuses that.
        bool isFolder = name.back() == '/' || name.back() == '\\';
        std::string relative;
        // For "a/b.txt" only "a" is made and relative becomes "a"; for "a/b/" both parts are made.
        // Folders are made for files too, since an archive need not list them separately.
        if (!MakeFolders(root, parts, isFolder ? parts.size() : parts.size() - 1, relative))
        {
            ok = false;
            break;
        }
        if (!isFolder &&
            !ExtractCurrentEntry(zip, root, relative.empty() ? parts.back() : relative + "/" + parts.back(),
                                 name))
            ok = false;
    }
    unzClose(zip);
    return ok;
}
