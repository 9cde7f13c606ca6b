#pragma once
// A record of files: each file's name, size and CRC-32, one a line, after a
// first line that checks the lines below it
//
//   # <CRC-32 of the lines below> <their size in bytes>
//   <CRC-32, 8 lowercase hex digits> <size in bytes> <name>
//
// (Records of earlier builds have no first line: they read unchecked.)
// The data build writes one at the root of the data folder for every file it
// wrote there ("DataFiles.txt"; the names are relative to the folder, those
// of the script assemblies "Managed/<file>"). The player compares each file
// with it the first time it reads the file: the script assemblies before the
// scripting runtime sees them (the runtime stops the process on some damaged
// ones), every serialized file when the persistent manager opens it. A file
// that differs is damaged and refused as one that cannot be read.

#include "Runtime/Threads/Mutex.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Folder of the script assemblies, relative to the data folder (the current
// directory of a player).
inline constexpr const char* kManagedFolderName = "Managed";
// A script assembly's symbols are "<assembly file><suffix>" beside it.
inline constexpr const char* kScriptSymbolsSuffix = ".mdb";
// The record's name at the root of the data folder it describes.
inline constexpr const char* kDataFileRecordName = "DataFiles.txt";
// Data folders of earlier builds recorded only the script assemblies, in
// their own folder (names without "Managed/").
inline constexpr const char* kManagedFileRecordName = "ManagedFiles.txt";

struct FileRecordEntry
{
    std::string name; // relative: '/'-separated, no empty, "." or ".." part
    std::uint64_t size = 0;
    std::uint32_t crc = 0;

    friend bool operator==(const FileRecordEntry& a, const FileRecordEntry& b)
    {
        return a.name == b.name && a.size == b.size && a.crc == b.crc;
    }
};

// A record is read whole: one larger than this is no record of a data folder.
inline constexpr std::uint64_t kMaxFileRecordBytes = std::uint64_t(16) << 20;

// The size and CRC-32 of the file at path; false with the system's reason.
bool MeasureFile(const std::string& path, std::uint64_t& size, std::uint32_t& crc, std::string& error);
// The record's text, its check line first.
std::string FormatFileRecord(const std::vector<FileRecordEntry>& entries);
// False, with why in error, when the text is not a record: the first line
// that does not read ("line 3 does not read"; entries then holds the lines
// before it) or lines that differ from the check line ("lines are damaged
// (...)"; entries then empty). *checked (when given) says whether the text
// had a check line.
bool ParseFileRecord(const std::string& text, std::vector<FileRecordEntry>& entries, std::string& error,
                     bool* checked = nullptr);

// Writes the record of every regular file below folder (subfolders too, but
// not the record itself) to <folder>/kDataFileRecordName; false with why.
bool RecordFolderFiles(const std::string& folder, std::string& error);

// The data build's record of the data folder the player runs on, read once at
// engine start. Each file is measured the first time it is checked and the
// answer kept for the run, so a file read again (a level played twice) is not
// measured again. Thread-safe: serialized files are opened on the loading
// thread too. Its mutex takes no other lock while held (the persistent
// manager takes it inside its own).
class DataFolderRecord
{
public:
    enum class Coverage
    {
        kNothing,          // no record, or one that does not read
        kScriptAssemblies, // an earlier build's record of Managed alone
        kEveryFile,
    };

    // Reads the record of dataFolder: its own, else (a folder of an earlier
    // build) the Managed folder's. Without either it covers nothing; a record
    // that is there but cannot be read (not a regular file, too large) or
    // does not read covers nothing and sets error. Lines read without a
    // check line (an earlier build's, or one whose first line was lost) are
    // used as they are, said once on the console.
    Coverage Load(const std::string& dataFolder, std::string& error);
    // Covers nothing again (tests put the record back with this).
    void Clear();
    Coverage GetCoverage();
    // The record that was read, or the one that was looked for first.
    std::string GetRecordPath();
    // The names the record lists under folder ("Managed"), in order.
    std::vector<std::string> GetNamesIn(const std::string& folder);

    // Why the file at path (absolute, or relative to the data folder) is not
    // the one the data build recorded: "it is damaged (<size> bytes, CRC-32
    // <crc>; the data was built with ...)", or not a file of the build. A
    // file of another size is not read ("it is damaged (<size> bytes; ...").
    // Empty when it matches, when the record does not cover it, and when it
    // cannot be measured (its reader says why).
    std::string FindDamage(const std::string& path);

private:
    struct Checked
    {
        FileRecordEntry entry;
        bool measured = false;
        std::string damage;
    };
    // Load under the mutex; unchecked: lines were read without a check line.
    Coverage LoadLocked(const std::string& dataFolder, std::string& error, bool& unchecked);
    // The name of path in the record, or empty when it lies outside the folder.
    std::string NameInFolder(const std::string& path) const;

    Mutex m_Mutex;
    Coverage m_Coverage = Coverage::kNothing;
    std::string m_Folder; // the data folder with its links resolved
    std::string m_RecordPath;
    std::map<std::string, Checked> m_Files;
};

// The one record of the running player's data folder (covers nothing until the
// engine start loads it).
DataFolderRecord& GetDataFolderRecord();
