/*
 * Writes a text record of a folder's files with their sizes and CRC-32s, and later checks files
 * against it. RecordFolderFiles walks the folder, measures each file, formats the lines and writes
 * them out. DataFolderRecord::Load reads such a record back, and FindDamage measures a file when
 * it is first asked about, then keeps the verdict. FormatFileRecord and ParseFileRecord must agree
 * byte for byte, because the check line covers the exact text below it. The loaded state is
 * guarded by m_Mutex.
 */
#include "Runtime/Serialize/FileRecord.h"

#include "Runtime/Serialize/FileUtilities.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/Utilities/Word.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

// Reads in pieces of 65536 bytes, so memory use does not grow with the file. The size counts the
// bytes actually read, and both results are meaningful only when it returns true.
bool MeasureFile(const std::string& path, std::uint64_t& size, std::uint32_t& crc, std::string& error)
{
    size = 0;
    crc = 0;
    // Only a regular file: a FIFO in its place would block the read.
    FileOpenError opened;
    const int fd = OpenRegularFile(path, false, &opened);
    if (fd < 0)
    {
        error = opened.Describe();
        return false;
    }
    uLong sum = crc32(0L, Z_NULL, 0);
    std::vector<unsigned char> buffer(1 << 16);
    for (;;)
    {
        const ssize_t n = read(fd, buffer.data(), buffer.size());
        // A signal interrupted the call before any byte was read, so repeating it loses nothing.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
        {
            error = std::strerror(errno);
            close(fd);
            return false;
        }
        if (n == 0)
            break;
        sum = crc32(sum, buffer.data(), static_cast<uInt>(n));
        size += static_cast<std::uint64_t>(n);
    }
    close(fd);
    crc = static_cast<std::uint32_t>(sum);
    return true;
}

namespace
{
std::uint32_t Crc32OfText(const std::string& text)
{
    uLong sum = crc32(0L, Z_NULL, 0);
    // zlib's length is 32 bits wide; a record is far smaller.
    sum = crc32(sum, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size()));
    return static_cast<std::uint32_t>(sum);
}

// The first line of a record: "# <CRC-32> <size>" of the lines below it.
constexpr char kRecordCheckPrefix[] = "# ";
} // namespace

// An entry a/b of 5 bytes with CRC 0x1f gives "0000001f 5 a/b" and a line feed, 15 bytes, so the
// check line ends in 15. No entries still give a check line, "# 00000000 0", which is how a
// complete record differs from an empty file.
std::string FormatFileRecord(const std::vector<FileRecordEntry>& entries)
{
    std::string lines;
    for (const FileRecordEntry& entry : entries)
        lines += Format("%08x %llu %s\n", entry.crc, static_cast<unsigned long long>(entry.size),
                        entry.name.c_str());
    return Format("%s%08x %llu\n", kRecordCheckPrefix, Crc32OfText(lines),
                  static_cast<unsigned long long>(lines.size())) +
           lines;
}

namespace
{
// Eight lowercase hex digits at line[at].
bool ParseRecordCrc(const std::string& line, size_t at, std::uint32_t& crc)
{
    if (line.size() < at + 8)
        return false;
    crc = 0;
    for (size_t i = at; i < at + 8; ++i)
    {
        const char c = line[i];
        // Uppercase digits are refused, since the record is written with %08x.
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0)
            return false;
        // Eight digits of 4 bits fill the 32 bits exactly, so nothing is shifted out.
        crc = crc << 4 | static_cast<std::uint32_t>(digit);
    }
    return true;
}

// Decimal digits from line[at] on, at most 18 (sizes above 2^60 are no file
// of a data folder); at ends after them.
bool ParseRecordSize(const std::string& line, size_t& at, std::uint64_t& size)
{
    size = 0;
    const size_t digitsStart = at;
    while (at < line.size() && line[at] >= '0' && line[at] <= '9')
    {
        // Eighteen digits stay below 10^18, so the multiplication by ten cannot overflow 64 bits.
        if (at - digitsStart >= 18)
            return false;
        size = size * 10 + static_cast<std::uint64_t>(line[at] - '0');
        ++at;
    }
    return at != digitsStart;
}

// A relative name: '/'-separated parts, none of them empty, "." or "..".
bool IsRecordedName(const std::string& name)
{
    // These rules keep a recorded name inside the folder. A NUL would also end the name early
    // wherever it is passed as a C string.
    if (name.empty() || name.find('\0') != std::string::npos)
        return false;
    size_t start = 0;
    for (;;)
    {
        // When no slash is left, find gives npos and the minimum makes the rest of the name the
        // last part. For "a/" the second part is empty, so the name is refused; a leading slash
        // fails the same way on the first part.
        const size_t end = std::min(name.find('/', start), name.size());
        const std::string part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        if (end == name.size())
            return true;
        start = end + 1;
    }
}

// One line without its line feed.
bool ParseFileRecordLine(const std::string& line, FileRecordEntry& entry)
{
    std::uint32_t crc = 0;
    // Twelve is the shortest line: eight hex digits, a space, one size digit, a space and a name
    // of one character.
    if (line.size() < 12 || line[8] != ' ' || !ParseRecordCrc(line, 0, crc))
        return false;
    size_t at = 9;
    std::uint64_t size = 0;
    if (!ParseRecordSize(line, at, size) || at >= line.size() || line[at] != ' ')
        return false;
    // The name is all that follows the second space, so it may contain spaces itself.
    const std::string name = line.substr(at + 1);
    if (!IsRecordedName(name))
        return false;
    entry.name = name;
    entry.size = size;
    entry.crc = crc;
    return true;
}
} // namespace

// On failure the entries may hold the lines read before the bad one, so they are of use only when
// it returns true. A record without a check line is accepted on its lines alone, and checked tells
// the caller so.
bool ParseFileRecord(const std::string& text, std::vector<FileRecordEntry>& entries, std::string& error,
                     bool* checked)
{
    entries.clear();
    size_t start = 0;
    int number = 1;
    if (checked != nullptr)
        *checked = text.compare(0, std::strlen(kRecordCheckPrefix), kRecordCheckPrefix) == 0;
    // The check line: the lines below it must be those it was written for.
    if (text.compare(0, std::strlen(kRecordCheckPrefix), kRecordCheckPrefix) == 0)
    {
        const size_t end = text.find('\n');
        const std::string line = text.substr(0, end);
        std::uint32_t crc = 0;
        std::uint64_t size = 0;
        // The prefix takes 2 characters, the CRC 8 and a space 1, so the size starts at index 11.
        size_t at = std::strlen(kRecordCheckPrefix) + 9;
        // The length test comes before line[at - 1] is read. ParseRecordSize moves at past the
        // digits, so the last test refuses anything after the size.
        if (end == std::string::npos || !ParseRecordCrc(line, std::strlen(kRecordCheckPrefix), crc) ||
            line.size() < at || line[at - 1] != ' ' || !ParseRecordSize(line, at, size) || at != line.size())
        {
            error = end == std::string::npos ? "line 1 has no line feed" : "line 1 does not read";
            return false;
        }
        start = end + 1;
        number = 2;
        const std::string lines = text.substr(start);
        const std::uint32_t linesCrc = Crc32OfText(lines);
        // This also finds a record cut exactly between two lines, which would otherwise parse as a
        // shorter but valid list.
        if (lines.size() != size || linesCrc != crc)
        {
            error =
                Format("lines are damaged (%llu bytes, CRC-32 %08x; they were written as %llu bytes, CRC-32 "
                       "%08x)",
                       static_cast<unsigned long long>(lines.size()), linesCrc,
                       static_cast<unsigned long long>(size), crc);
            return false;
        }
    }
    while (start < text.size())
    {
        const size_t end = text.find('\n', start);
        // Each line is written with a line feed, so a last line without one was cut short, even if
        // what remains of it would parse.
        if (end == std::string::npos)
        {
            error = Format("line %d has no line feed", number);
            return false;
        }
        FileRecordEntry entry;
        if (!ParseFileRecordLine(text.substr(start, end - start), entry))
        {
            error = Format("line %d does not read", number);
            return false;
        }
        entries.push_back(entry);
        start = end + 1;
        ++number;
    }
    return true;
}

namespace
{
// Folders this deep below the recorded one are not followed (a link loop).
constexpr int kMaxRecordedFolderDepth = 8;

// Names are built from the prefix: a file x in the subfolder Sub is recorded as Sub/x. The set is
// sorted, so the same folder contents give the same lines in the same order. It stops at the first
// file that cannot be measured rather than leave a gap in the record.
bool CollectRecordedFiles(const std::string& folder, const std::string& prefix, int depth,
                          std::vector<FileRecordEntry>& entries, std::string& error)
{
    std::set<std::string> paths;
    if (!GetFolderContentsAtPath(folder, paths))
    {
        error = folder + " cannot be listed";
        return false;
    }
    for (const std::string& path : paths)
    {
        FileRecordEntry entry;
        entry.name = prefix + GetLastPathNameComponent(path);
        if (IsDirectoryCreated(path))
        {
            // The recorded folder itself has depth 0; files of a folder at depth 8 are still
            // recorded, but its subfolders are passed over.
            if (depth < kMaxRecordedFolderDepth &&
                !CollectRecordedFiles(path, entry.name + "/", depth + 1, entries, error))
                return false;
            continue;
        }
        // The record cannot contain its own CRC. The comparison uses the relative name, so a file
        // with the same last name in a subfolder is still recorded.
        if (!IsFileCreated(path) || entry.name == kDataFileRecordName)
            continue;
        // It would split the entry over two lines, and the record could not be read back.
        if (entry.name.find('\n') != std::string::npos)
        {
            error = path + ": a name with a line feed cannot be recorded";
            return false;
        }
        std::string reason;
        if (!MeasureFile(path, entry.size, entry.crc, reason))
        {
            error = path + ": " + reason;
            return false;
        }
        entries.push_back(entry);
    }
    return true;
}

// Why a file measured at size (and crc, when it was read) is not the one the
// entry records.
std::string DescribeFileDamage(const FileRecordEntry& entry, std::uint64_t size, const std::uint32_t* crc)
{
    const std::string measured =
        crc != nullptr ? Format("%llu bytes, CRC-32 %08x", static_cast<unsigned long long>(size), *crc)
                       : Format("%llu bytes", static_cast<unsigned long long>(size));
    return Format("it is damaged (%s; the data was built with %llu bytes, CRC-32 %08x)", measured.c_str(),
                  static_cast<unsigned long long>(entry.size), entry.crc);
}

// The size of the regular file at path; false when it cannot be opened.
bool MeasureFileSize(const std::string& path, std::uint64_t& size)
{
    const int fd = OpenRegularFile(path, false);
    if (fd < 0)
        return false;
    struct stat status;
    // Asking the descriptor and not the path gives the size of the very file that was opened.
    const bool known = fstat(fd, &status) == 0;
    close(fd);
    size = known ? static_cast<std::uint64_t>(status.st_size) : 0;
    return known;
}

// True when something (a file, a folder, a link even to nothing) is at path.
bool IsAnythingAt(const std::string& path)
{
    struct stat status;
    return lstat(PathToAbsolutePath(path).c_str(), &status) == 0;
}

// The path with the links of its folder resolved, or the path itself when
// that folder cannot be found.
std::string ResolveFolderLinks(const std::string& path)
{
    // Only the folder is resolved: a file that is itself a link keeps its own name, and one that
    // does not exist still gets a path.
    const std::string folder = DeleteLastPathNameComponent(path);
    // With a null buffer realpath allocates its result, so it has to be freed below.
    char* resolved = realpath(folder.empty() ? "." : folder.c_str(), nullptr);
    if (resolved == nullptr)
        return path;
    const std::string result = AppendPathName(resolved, GetLastPathNameComponent(path));
    std::free(resolved);
    return result;
}
} // namespace

bool RecordFolderFiles(const std::string& folder, std::string& error)
{
    std::vector<FileRecordEntry> entries;
    if (!CollectRecordedFiles(folder, std::string(), 0, entries, error))
        return false;
    // All files are measured before anything is written, so a failure up to here leaves an
    // existing record as it was.
    const std::string text = FormatFileRecord(entries);
    const std::string record = AppendPathName(folder, kDataFileRecordName);
    std::string writeError;
    if (!WriteBytesToFileAtomically(text.data(), text.size(), record, &writeError, AtomicFileAccess::kShared))
    {
        error = record + ": " + writeError;
        return false;
    }
    return true;
}

// The error must be empty on entry, because LoadLocked takes any text in it as a failure. kNothing
// with an empty error means there is no record; with a text, that the record could not be used.
DataFolderRecord::Coverage DataFolderRecord::Load(const std::string& dataFolder, std::string& error)
{
    Clear();
    bool unchecked = false;
    const Coverage coverage = LoadLocked(dataFolder, error, unchecked);
    // Said with the lock let go: the console takes locks of its own.
    if (unchecked)
        WarningString(
            Format("The data file record %s has no check line (an earlier build's, or its first line "
                   "was removed): its lines are not checked",
                   PrintablePath(GetRecordPath()).c_str()));
    return coverage;
}

// Takes the mutex itself and fills m_Files and m_Coverage only after the whole record has parsed.
// A failed load therefore leaves no entries, though the folder and record path stay set for
// messages.
DataFolderRecord::Coverage DataFolderRecord::LoadLocked(const std::string& dataFolder, std::string& error,
                                                        bool& unchecked)
{
    Mutex::AutoLock lock(m_Mutex);
    char* resolved = realpath(dataFolder.c_str(), nullptr);
    // Kept in resolved form because NameInFolder compares it with paths whose folder links are
    // resolved too.
    m_Folder = resolved != nullptr ? resolved : dataFolder;
    std::free(resolved);
    m_RecordPath = AppendPathName(dataFolder, kDataFileRecordName);
    std::string prefix;
    Coverage coverage = Coverage::kEveryFile;
    // Only a record that is not there at all is missing: whatever else has
    // its name (a folder, a FIFO, a link to a device) is a record that cannot
    // be read.
    if (!IsAnythingAt(m_RecordPath))
    {
        const std::string managed = AppendPathName(kManagedFolderName, kManagedFileRecordName);
        if (!IsAnythingAt(AppendPathName(dataFolder, managed)))
            return Coverage::kNothing;
        // This record lists names relative to its own folder, so they need the prefix to become
        // relative to the data folder.
        m_RecordPath = AppendPathName(dataFolder, managed);
        prefix = std::string(kManagedFolderName) + "/";
        coverage = Coverage::kScriptAssemblies;
    }
    std::string text;
    std::vector<FileRecordEntry> entries;
    FileOpenError opened;
    bool checked = false;
    if (!ReadRegularFile(m_RecordPath, kMaxFileRecordBytes, &text, &opened))
        error = opened.Describe();
    // A data build writes at least its check line: an empty record was cut.
    else if (text.empty() && coverage == Coverage::kEveryFile)
        error = "it is empty";
    else if (!ParseFileRecord(text, entries, error, &checked))
        error = "its " + error;
    if (!error.empty())
        return Coverage::kNothing;
    // A record without lines has nothing unchecked to warn about.
    unchecked = !checked && !entries.empty();
    for (FileRecordEntry& entry : entries)
    {
        entry.name = prefix + entry.name;
        // If a name is listed twice, the later line replaces the earlier one.
        Checked& checked = m_Files[entry.name];
        checked.entry = entry;
    }
    m_Coverage = coverage;
    return coverage;
}

void DataFolderRecord::Clear()
{
    Mutex::AutoLock lock(m_Mutex);
    m_Coverage = Coverage::kNothing;
    m_Folder.clear();
    m_RecordPath.clear();
    m_Files.clear();
}

DataFolderRecord::Coverage DataFolderRecord::GetCoverage()
{
    Mutex::AutoLock lock(m_Mutex);
    return m_Coverage;
}

std::string DataFolderRecord::GetRecordPath()
{
    Mutex::AutoLock lock(m_Mutex);
    return m_RecordPath;
}

std::vector<std::string> DataFolderRecord::GetNamesIn(const std::string& folder)
{
    Mutex::AutoLock lock(m_Mutex);
    // The slash keeps a folder named Ab from also matching the files of Abc.
    const std::string prefix = folder + "/";
    std::vector<std::string> names;
    for (const auto& [name, checked] : m_Files)
        if (name.compare(0, prefix.size(), prefix) == 0)
            names.push_back(name);
    return names;
}

// Turns a path into the form used as key in m_Files: with the folder /g/Data, both a/b and
// /g/Data/a/b give a/b. A path outside the folder, or the folder itself, gives an empty string. It
// reads m_Folder without locking, so the caller must hold the mutex.
std::string DataFolderRecord::NameInFolder(const std::string& path) const
{
    const std::string resolved =
        ResolveFolderLinks(IsAbsoluteFilePath(path) ? path : AppendPathName(m_Folder, path));
    // The closing slash stops /g/Data2/x from passing as part of /g/Data. The root folder already
    // ends in one.
    const std::string prefix = !m_Folder.empty() && m_Folder.back() == '/' ? m_Folder : m_Folder + "/";
    if (resolved.size() <= prefix.size() || resolved.compare(0, prefix.size(), prefix) != 0)
        return std::string();
    return resolved.substr(prefix.size());
}

// An empty result means no damage is known: the file matched, no record is loaded, the path lies
// outside the folder, a partial record does not list it, or it could not be read. The mutex is
// held while the file is measured, so other callers wait for a large file.
std::string DataFolderRecord::FindDamage(const std::string& path)
{
    Mutex::AutoLock lock(m_Mutex);
    if (m_Coverage == Coverage::kNothing)
        return std::string();
    const std::string name = NameInFolder(path);
    if (name.empty())
        return std::string();
    auto found = m_Files.find(name);
    if (found == m_Files.end())
    {
        // Every file the build wrote is listed: another one is not the build's.
        if (m_Coverage == Coverage::kEveryFile)
            return Format("it is not a file of the data build (%s does not list it)", kDataFileRecordName);
        return std::string();
    }
    Checked& checked = found->second;
    // The verdict is kept until the record is cleared or loaded again, so later changes to the
    // file go unnoticed.
    if (!checked.measured)
    {
        const std::string file = AppendPathName(m_Folder, name);
        std::uint64_t size = 0;
        std::uint32_t crc = 0;
        std::string ignored;
        // A file of another size differs whatever its bytes: it is not read.
        if (!MeasureFileSize(file, size))
            return std::string();
        if (size != checked.entry.size)
        {
            checked.measured = true;
            checked.damage = DescribeFileDamage(checked.entry, size, nullptr);
            return checked.damage;
        }
        if (!MeasureFile(file, size, crc, ignored))
            return std::string();
        checked.measured = true;
        // The size is compared once more because the file may have changed between the two
        // measurements.
        if (size != checked.entry.size || crc != checked.entry.crc)
            checked.damage = DescribeFileDamage(checked.entry, size, &crc);
    }
    return checked.damage;
}

DataFolderRecord& GetDataFolderRecord()
{
    // Created at the first call and not deleted, so it can still be used while other static
    // objects are being destroyed.
    static DataFolderRecord* s_Record = new DataFolderRecord();
    return *s_Record;
}
