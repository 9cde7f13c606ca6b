/*
 * Keeps saved preferences in memory as a map of typed values and stores them in a tab-separated
 * text file that can be checked for damage. Constructing a store runs Load, which reads the file
 * through Parse and keeps whatever records survive; the setters and deletes then change the map
 * under m_Mutex and mark it dirty. Synchronize and SynchronizeAtQuit both go through Write, which
 * does nothing on a clean map and otherwise replaces the whole file with the output of Serialize.
 * Serialize and Parse are two halves of one format, so a change to one needs the matching change
 * to the other. The folder functions at the end choose where the file lies and share gFolder under
 * a mutex separate from the stores' own.
 */
#include "PlatformDependent/PreferenceStore/PreferenceFileStore.h"

#include "PlatformDependent/PreferenceStore/UserDataLock.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Utilities/Word.h"

#include "Runtime/Serialize/FileUtilities.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string_view>
#include <sys/stat.h>

namespace
{
const char kHeader[] = "QueltPreferences\t1";
// The first line without its version. Parse uses it to tell a file of this format with another
// version from a file that lacks the header.
const char kHeaderPrefix[] = "QueltPreferences\t";
const char kEndField[] = "end";
const char kFileName[] = "Preferences.txt";
// A preferences file is a few kilobytes; anything this large is not ours and
// is not read into memory.
constexpr std::int64_t kMaxFileSize = 64 * 1024 * 1024;

// Made on first use and never destroyed, so a lock taken while other statics are being built or
// torn down still finds a live mutex.
Mutex& FolderMutex()
{
    static Mutex* s_Mutex = new Mutex();
    return *s_Mutex;
}
std::string gFolder;

// Keeps tabs and line feeds inside a key or value from being taken for field and record
// separators. Other control bytes become a two-digit hex escape: 0x1F is written as \x1F, from
// 0x1F >> 4 = 1 and 0x1F & 15 = 15. Unescape must accept every form written here.
void AppendEscaped(std::string& out, std::string_view text)
{
    static const char kHex[] = "0123456789ABCDEF";
    for (char c : text)
    {
        // Where char is signed, bytes from 0x80 up are negative and would pass the test for being
        // below 0x20. The unsigned copy lets UTF-8 text through unescaped.
        unsigned char u = static_cast<unsigned char>(c);
        switch (c)
        {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            if (u < 0x20 || u == 0x7F)
            {
                out += "\\x";
                out += kHex[u >> 4];
                out += kHex[u & 15];
            }
            else
            {
                out += c;
            }
        }
    }
}

// False on a bad escape or a raw control byte (the writer escapes them all).
bool Unescape(std::string_view field, std::string& out)
{
    // The output is cleared first because Parse reuses one key string for all lines. After a
    // failure it may hold the part decoded so far.
    out.clear();
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i)
    {
        unsigned char u = static_cast<unsigned char>(field[i]);
        if (u < 0x20 || u == 0x7F)
            return false;
        if (field[i] != '\\')
        {
            out += field[i];
            continue;
        }
        // Steps onto the character after the backslash; a backslash that ends the field has
        // nothing to escape and is refused.
        if (++i >= field.size())
            return false;
        switch (field[i])
        {
        case '\\':
            out += '\\';
            break;
        case 't':
            out += '\t';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 'x':
        {
            // Both positions are checked against the field's end before they are read, so a cut
            // escape such as \x4 yields -1 and fails. For \x1F the digits give 1 * 16 + 15 = 31.
            int high = i + 1 < field.size() ? HexDigitValue(field[i + 1]) : -1;
            int low = i + 2 < field.size() ? HexDigitValue(field[i + 2]) : -1;
            if (high < 0 || low < 0)
                return false;
            out += static_cast<char>(high * 16 + low);
            // Leaves i on the second digit; the loop's own increment then moves past it.
            i += 2;
            break;
        }
        default:
            return false;
        }
    }
    return true;
}

// Succeeds only when the number takes up the entire field: "12" passes, while "12a", " 12", an
// empty field and a number out of range for T fail.
template <class T> bool ParseWhole(std::string_view field, T& value)
{
    if (field.empty())
        return false;
    auto result = std::from_chars(field.data(), field.data() + field.size(), value);
    return result.ec == std::errc() && result.ptr == field.data() + field.size();
}

// Splits "a<TAB>b<TAB>c" into at most max fields; false when there are more.
int SplitFields(std::string_view line, std::string_view* fields, int max)
{
    // Returns the number of fields found, or max + 1 when the line has more than max, so callers
    // compare with the exact count they want. An empty line counts as one empty field.
    int count = 0;
    size_t start = 0;
    while (true)
    {
        size_t tab = line.find('\t', start);
        // Tested before the store below, so the caller's array of max entries is never overrun.
        if (count == max)
            return max + 1;
        fields[count++] =
            line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start);
        if (tab == std::string_view::npos)
            return count;
        start = tab + 1;
    }
}

// Reads one line of the form type letter, key, value. An end line has two fields rather than
// three, so it cannot pass as a record, and a key spelled "end" is no trouble because its type
// letter comes first.
bool ParseRecord(std::string_view line, std::string& key, PreferenceValue& value)
{
    std::string_view fields[3];
    if (SplitFields(line, fields, 3) != 3 || fields[0].size() != 1)
        return false;
    if (!Unescape(fields[1], key))
        return false;
    switch (fields[0][0])
    {
    case 'i':
        value.kind = PreferenceValue::kInt;
        return ParseWhole(fields[2], value.intValue);
    case 'f':
        value.kind = PreferenceValue::kFloat;
        return ParseWhole(fields[2], value.floatValue);
    case 's':
        value.kind = PreferenceValue::kString;
        return Unescape(fields[2], value.stringValue);
    default:
        return false;
    }
}

// Tries XDG_DATA_HOME, then HOME, then a folder under the working directory. A variable counts
// only when it holds an absolute path; a relative one would make the location depend on where the
// program was started.
std::string DefaultFolder()
{
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg != nullptr && xdg[0] == '/')
        return AppendPathName(xdg, "Quelt");
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return AppendPathName(home, ".local/share/Quelt");
    return PathToAbsolutePath("QueltData");
}
} // namespace

// Values of different kinds are never equal, so the int 1 differs from the string "1".
bool PreferenceValue::operator==(const PreferenceValue& other) const
{
    if (kind != other.kind)
        return false;
    switch (kind)
    {
    case kInt:
        return intValue == other.intValue;
    case kFloat:
        // Floats are compared by the text that would be saved: two that are written alike would
        // leave the file unchanged.
        return PreferenceFloatToText(floatValue) == PreferenceFloatToText(other.floatValue);
    case kString:
        return stringValue == other.stringValue;
    }
    return false;
}

std::string PreferenceValue::GetText() const
{
    switch (kind)
    {
    case kInt:
        return PreferenceIntToText(intValue);
    case kFloat:
        return PreferenceFloatToText(floatValue);
    case kString:
        return stringValue;
    }
    return std::string();
}

std::string PreferenceFileProblems::Describe() const
{
    std::string text;
    auto add = [&text](const std::string& part)
    {
        if (!text.empty())
            text += "; ";
        text += part;
    };
    if (badHeader)
        add("no valid first line");
    if (badLines > 0)
        add(Format("%d unreadable line%s from line %d", badLines, badLines == 1 ? "" : "s", firstBadLine));
    if (missingEnd)
        add("no end line (cut short)");
    if (duplicateKeys > 0)
        add(Format("%d duplicate key%s (the last one is kept)", duplicateKeys,
                   duplicateKeys == 1 ? "" : "s"));
    if (countMismatch)
        add("record count does not match");
    if (dataAfterEnd)
        add("data after the end line");
    return text;
}

// Writes the header, one line per value and an end line with the record count. A map holding the
// int a = 5 and the string b = "hi" gives the lines i, a, 5 and s, b, hi, then end, 2, with tabs
// between the fields. The count and the closing line let Parse notice lost records and a cut file.
std::string PreferenceFileStore::Serialize(const PreferenceMap& values)
{
    std::string out;
    out += kHeader;
    out += '\n';
    for (const auto& [key, value] : values)
    {
        switch (value.kind)
        {
        case PreferenceValue::kInt:
            out += "i\t";
            break;
        case PreferenceValue::kFloat:
            out += "f\t";
            break;
        case PreferenceValue::kString:
            out += "s\t";
            break;
        }
        AppendEscaped(out, key);
        out += '\t';
        if (value.kind == PreferenceValue::kString)
            AppendEscaped(out, value.stringValue);
        else
            out += value.GetText();
        out += '\n';
    }
    out += kEndField;
    out += '\t';
    out += PreferenceIntToText(static_cast<int>(values.size()));
    out += '\n';
    return out;
}

// Reads as much as it can: a bad line is noted and skipped, and the lines after it are still
// tried. Records are added to out, which is not cleared first.
PreferenceFileProblems PreferenceFileStore::Parse(const std::string& bytes, PreferenceMap& out)
{
    PreferenceFileProblems problems;
    // Line numbers start at 1, so 0 means that nothing has been noted yet. Lines are visited in
    // order, so the first one noted is also the lowest.
    auto noteProblem = [&problems](int lineNumber)
    {
        if (problems.firstBadLine == 0)
            problems.firstBadLine = lineNumber;
    };

    std::string_view rest(bytes);
    int lineNumber = 0;
    int records = 0;
    bool sawEnd = false;
    std::string key;
    std::set<std::string> seen;
    while (!rest.empty())
    {
        size_t newline = rest.find('\n');
        // A last line without its line feed was cut off: never trust it.
        bool torn = newline == std::string_view::npos;
        std::string_view line = rest.substr(0, newline);
        rest = torn ? std::string_view() : rest.substr(newline + 1);
        ++lineNumber;
        // Accepts files whose line ends were turned into CR LF. No data is lost, since the writer
        // escapes a carriage return inside a key or value.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);

        if (lineNumber == 1)
        {
            if (!torn && line == kHeader)
                continue;
            // Without even the prefix, the line falls through and is tried as an ordinary one, so
            // a file that lost only its header keeps its first record.
            problems.badHeader = true;
            noteProblem(1);
            if (line.substr(0, sizeof(kHeaderPrefix) - 1) == kHeaderPrefix)
                continue; // our header with another version: the records may still read
        }
        // Lines after the end line are dropped even when they would read as records.
        if (sawEnd)
        {
            problems.dataAfterEnd = true;
            noteProblem(lineNumber);
            continue;
        }
        if (torn)
        {
            ++problems.badLines;
            noteProblem(lineNumber);
            continue;
        }
        std::string_view fields[2];
        if (SplitFields(line, fields, 2) == 2 && fields[0] == kEndField)
        {
            sawEnd = true;
            // The count is compared with the records accepted, repeats included. If five were
            // written and one is garbled, records is 4 against a stated 5, and the mismatch is
            // reported besides the bad line.
            int count = -1;
            if (!ParseWhole(fields[1], count) || count != records)
            {
                problems.countMismatch = true;
                noteProblem(lineNumber);
            }
            continue;
        }
        PreferenceValue value;
        if (ParseRecord(line, key, value))
        {
            // The writer writes each key once: a second one is damage even
            // when the count matches (the last one is kept).
            if (!seen.insert(key).second)
            {
                ++problems.duplicateKeys;
                noteProblem(lineNumber);
            }
            out[key] = std::move(value);
            ++records;
        }
        else
        {
            ++problems.badLines;
            noteProblem(lineNumber);
        }
    }
    // An empty file never enters the loop, so its missing header is noted here; the missing end
    // line is added below.
    if (lineNumber == 0)
    {
        problems.badHeader = true;
        problems.firstBadLine = 1;
    }
    if (!sawEnd)
    {
        problems.missingEnd = true;
        // Names the line after the last one read, where the end line should have been.
        noteProblem(lineNumber + 1);
    }
    return problems;
}

// The path is made absolute once, so a later change of the working directory does not move the
// file. Load takes no lock, as no other thread can have the object while it is being constructed.
PreferenceFileStore::PreferenceFileStore(const std::string& path) : m_Path(PathToAbsolutePath(path))
{
    Load();
}

void PreferenceFileStore::Load()
{
    // Temporaries of writes cut short (the process was killed) go.
    RemoveStaleTemporaryFiles(m_Path);
    std::string bytes;
    FileOpenError error;
    const char* why = nullptr;
    if (!ReadRegularFile(m_Path, kMaxFileSize, &bytes, &error))
    {
        switch (error.failure)
        {
        case FileOpenFailure::kMissing:
            // Only ENOENT counts as a first run with nothing saved. Any other reason for a missing
            // file is handled as an unusable one.
            if (error.error == ENOENT)
            {
                m_LoadState = kNoFile;
                return;
            }
            why = "it is not a readable file";
            break;
        case FileOpenFailure::kNotRegular:
            why = "it is not a readable file";
            break;
        case FileOpenFailure::kTooLarge:
            why = "it is too large to be a preferences file";
            break;
        default:
            why = "it cannot be read";
            break;
        }
    }
    if (why != nullptr)
    {
        ErrorString(Format("Saved preferences at %s are not used: %s. Starting without them.",
                           PrintablePath(m_Path).c_str(), why));
        // m_Dirty stays false here, unlike for a damaged file below: the unusable file is left in
        // place until a preference changes and is saved.
        m_LoadState = kUnreadable;
        m_MoveDamagedFileAside = true;
        return;
    }

    PreferenceFileProblems problems = Parse(bytes, m_Values);
    if (!problems.Any())
    {
        m_LoadState = kLoaded;
        return;
    }
    const int kept = static_cast<int>(m_Values.size());
    ErrorString(
        Format("Saved preferences at %s are damaged (%s). Keeping the %d value%s that could be read; the "
               "damaged file is kept aside when they are next saved.",
               PrintablePath(m_Path).c_str(), problems.Describe().c_str(), kept, kept == 1 ? "" : "s"));
    m_LoadState = kDamaged;
    m_MoveDamagedFileAside = true;
    m_Dirty = true; // the next write replaces it with a sound file
}

// The common path of the three typed setters. The size is checked before the lock is taken, as it
// concerns only the arguments; a record of exactly kMaxRecordBytes is still accepted.
bool PreferenceFileStore::SetValue(const std::string& key, PreferenceValue value)
{
    // Numbers are short; only a string can pass the limit.
    if (key.size() + value.stringValue.size() > kMaxRecordBytes)
    {
        ErrorString(
            Format("The preference '%.64s' was not stored: key and value together are larger than %zu "
                   "bytes",
                   key.c_str(), kMaxRecordBytes));
        return false;
    }
    Mutex::AutoLock lock(m_Mutex);
    auto it = m_Values.find(key);
    // The same value again changes nothing, and leaves nothing to write.
    if (it != m_Values.end() && it->second == value)
        return true;
    m_Values[key] = std::move(value);
    m_Dirty = true;
    // Write clears m_Dirty but not this counter, so it shows that something changed even across a
    // save.
    ++m_Changes;
    return true;
}

bool PreferenceFileStore::SetInt(const std::string& key, int value)
{
    PreferenceValue v;
    v.kind = PreferenceValue::kInt;
    v.intValue = value;
    return SetValue(key, std::move(v));
}

bool PreferenceFileStore::SetFloat(const std::string& key, float value)
{
    PreferenceValue v;
    v.kind = PreferenceValue::kFloat;
    v.floatValue = value;
    return SetValue(key, std::move(v));
}

bool PreferenceFileStore::SetString(const std::string& key, const std::string& value)
{
    PreferenceValue v;
    v.kind = PreferenceValue::kString;
    v.stringValue = value;
    return SetValue(key, std::move(v));
}

bool PreferenceFileStore::GetText(const std::string& key, std::string& out) const
{
    Mutex::AutoLock lock(m_Mutex);
    auto it = m_Values.find(key);
    if (it == m_Values.end())
        return false;
    out = it->second.GetText();
    return true;
}

bool PreferenceFileStore::DeleteKey(const std::string& key)
{
    Mutex::AutoLock lock(m_Mutex);
    // Deleting a key that is not there leaves the store clean, so no write follows from it.
    if (m_Values.erase(key) == 0)
        return false;
    m_Dirty = true;
    ++m_Changes;
    return true;
}

void PreferenceFileStore::DeleteAll()
{
    Mutex::AutoLock lock(m_Mutex);
    m_Values.clear();
    // Set even when the map was already empty; the next write then produces a file with just the
    // header and an end line counting 0.
    m_Dirty = true;
    ++m_Changes;
}

std::uint64_t PreferenceFileStore::GetChangeCount() const
{
    Mutex::AutoLock lock(m_Mutex);
    return m_Changes;
}

bool PreferenceFileStore::HasUnsavedChanges() const
{
    Mutex::AutoLock lock(m_Mutex);
    return m_Dirty;
}

PreferenceMap PreferenceFileStore::GetValues() const
{
    Mutex::AutoLock lock(m_Mutex);
    // Returns a copy made under the lock, so the caller can walk it while other threads change the
    // store.
    return m_Values;
}

bool PreferenceFileStore::Synchronize()
{
    // Write has released m_Mutex by the time the result is reported. After a failure m_Dirty is
    // still set, so a later call tries again.
    const std::string why = Write();
    if (why.empty())
        return true;
    // A folder in use by another player was told once, at start.
    if (why != UserDataWriteRefusal(m_Path))
        ErrorString(Format("Could not save preferences to %s: %s. They stay in memory.",
                           PrintablePath(m_Path).c_str(), why.c_str()));
    return false;
}

// Hands the failure back as text, path and reason, instead of logging it. Empty means saved, or
// nothing to save.
std::string PreferenceFileStore::SynchronizeAtQuit()
{
    const std::string why = Write();
    return why.empty() ? std::string() : Format("%s (%s)", PrintablePath(m_Path).c_str(), why.c_str());
}

// Returns an empty string on success, else the reason. The lock is held from the dirty check to
// the end, so no change can slip in between Serialize and the clearing of m_Dirty and be taken for
// saved.
std::string PreferenceFileStore::Write()
{
    Mutex::AutoLock lock(m_Mutex);
    if (!m_Dirty)
        return std::string();
    // The other player's file is left as it saves it.
    const std::string refusal = UserDataWriteRefusal(m_Path);
    if (!refusal.empty())
        return refusal;

    std::string folder = DeleteLastPathNameComponent(m_Path);
    if (!folder.empty())
    {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error)
            return "cannot create the folder: " + error.message();
    }

    // This has to come before the write, which replaces whatever is at m_Path.
    if (m_MoveDamagedFileAside)
    {
        // Kept under a name of its own, as the plugins keep theirs; the line
        // says where it went.
        std::string copy, dropped;
        const int error = MoveToDamagedCopy(m_Path, &copy, &dropped);
        // Once the file is moved, the flag goes, or the next save would move aside the sound file
        // written below. ENOENT means there is no file left to keep.
        if (error == 0 || error == ENOENT)
            m_MoveDamagedFileAside = false;
        if (error == 0)
            ErrorString(Format("The preferences file %s that could not be used is kept as %s%s",
                               PrintablePath(m_Path).c_str(), PrintablePath(copy).c_str(),
                               dropped.empty() ? ""
                                               : Format(" (the oldest damaged copy, %s, is dropped)",
                                                        PrintablePath(dropped).c_str())
                                                     .c_str()));
        else if (error != ENOENT)
            WarningString(Format("Could not keep the damaged preferences file %s aside: %s",
                                 PrintablePath(m_Path).c_str(), std::strerror(error)));
    }

    std::string bytes = Serialize(m_Values);
    std::string why;
    if (!WriteBytesToFileAtomically(bytes.data(), bytes.size(), m_Path, &why))
        return why.empty() ? std::string("it could not be written") : why;
    // Reached only after the write succeeded; each earlier failure returns with the map still
    // marked dirty.
    m_Dirty = false;
    return std::string();
}

// An empty folder brings back the default. Stores already constructed keep the path they were
// given.
void SetPreferencesFolder(const std::string& folder)
{
    Mutex::AutoLock lock(FolderMutex());
    gFolder = folder.empty() ? std::string() : PathToAbsolutePath(folder);
}

std::string GetPreferencesFolder()
{
    Mutex::AutoLock lock(FolderMutex());
    // The default is worked out anew on each call rather than stored in gFolder, so it follows the
    // environment until a folder is set.
    return gFolder.empty() ? DefaultFolder() : gFolder;
}

std::string GetPreferencesFilePath()
{
    return AppendPathName(GetPreferencesFolder(), kFileName);
}
