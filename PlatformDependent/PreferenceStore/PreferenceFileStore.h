#pragma once
// The saved preferences' store on a desktop: the values in memory, kept in
// one text file in the user's data folder.
//
// File format (UTF-8 text, one record a line, fields separated by a tab):
//   QueltPreferences<TAB>1
//   i<TAB>key<TAB>-12          32-bit integer
//   f<TAB>key<TAB>2.75         float, shortest text that reads back exactly
//   s<TAB>key<TAB>text         string
//   end<TAB>3                  number of records above
// Keys and strings escape '\' as "\\", tab, line feed and carriage return as
// "\t", "\n", "\r", and other control bytes as "\xHH"; other bytes stand as
// they are. The end line tells a complete file from one cut at a line end.
//
// The file is replaced as a whole (temporary file, flush, rename), so it is
// always either the old version or the new one. A damaged file (bad lines,
// missing end, unreadable) is reported once; the store keeps every record it
// could read, and before its first write it moves the damaged file aside to
// a damaged copy of its own (MoveToDamagedCopy: "<file>.damaged", or
// ".damaged.2" and on when earlier copies are there) and names it in a line,
// so that nothing is lost silently.

#include "PlatformDependent/iPhonePlayer/PlayerPrefs.h"

#include "Runtime/Threads/Mutex.h"

#include <cstdint>
#include <map>
#include <string>

struct PreferenceValue
{
    enum Kind : std::uint8_t
    {
        kInt,
        kFloat,
        kString,
    };
    Kind kind = kInt;
    std::int32_t intValue = 0;
    float floatValue = 0.0f;
    std::string stringValue;

    bool operator==(const PreferenceValue& other) const;
    // The text a getter converts: the string, or the number's decimal form.
    std::string GetText() const;
};

using PreferenceMap = std::map<std::string, PreferenceValue>;

// What reading a file found.
struct PreferenceFileProblems
{
    int badLines = 0;           // records that could not be read (skipped)
    bool badHeader = false;     // first line missing or not ours
    bool missingEnd = false;    // no end line: the file was cut short
    int duplicateKeys = 0;      // records whose key an earlier record had
    bool countMismatch = false; // the end line's count differs from the records read
    bool dataAfterEnd = false;  // lines after the end line (ignored)
    int firstBadLine = 0;       // 1-based line number of the first problem, 0 when none

    bool Any() const
    {
        return badLines > 0 || badHeader || missingEnd || duplicateKeys > 0 || countMismatch || dataAfterEnd;
    }
    // A short description for the report ("3 unreadable lines from line 7; no end line").
    std::string Describe() const;
};

class PreferenceFileStore : public PreferenceStore
{
public:
    static constexpr size_t kMaxRecordBytes = 1 << 20;

    enum LoadState
    {
        kNoFile,     // no file yet: empty store
        kLoaded,     // read completely
        kDamaged,    // read with problems; the readable records were kept
        kUnreadable, // the file exists but could not be read: empty store
    };

    // Reads the file at path when there is one (reporting a damaged one).
    explicit PreferenceFileStore(const std::string& path);

    // Every value is kept, except a record whose key and text together pass
    // kMaxRecordBytes: that is refused with an error (false), so that one
    // write cannot make the file too large to load at every start.
    bool SetInt(const std::string& key, int value) override;
    bool SetFloat(const std::string& key, float value) override;
    bool SetString(const std::string& key, const std::string& value) override;
    bool GetText(const std::string& key, std::string& out) const override;
    bool DeleteKey(const std::string& key) override;
    void DeleteAll() override;
    // Writes the file when anything changed since the last write (or since
    // reading a damaged file); creates the folder. Reports and answers false
    // when the file could not be replaced; the old file then stays as it was.
    bool Synchronize() override;
    std::string SynchronizeAtQuit() override;
    std::uint64_t GetChangeCount() const override;

    const std::string& GetPath() const { return m_Path; }
    LoadState GetLoadState() const { return m_LoadState; }
    bool HasUnsavedChanges() const;
    // A copy of the values (tests, tools).
    PreferenceMap GetValues() const;

    // The file's bytes for a set of values, and back. Parse never fails: it
    // fills out with every record it can read and lists what it could not.
    static std::string Serialize(const PreferenceMap& values);
    static PreferenceFileProblems Parse(const std::string& bytes, PreferenceMap& out);

private:
    void Load();
    // Writes the file when anything changed; why it could not, else empty.
    std::string Write();
    bool SetValue(const std::string& key, PreferenceValue value);

    mutable Mutex m_Mutex;
    std::string m_Path;
    PreferenceMap m_Values;
    LoadState m_LoadState = kNoFile;
    bool m_Dirty = false;
    std::uint64_t m_Changes = 0;
    bool m_MoveDamagedFileAside = false;
};

// Where the default store keeps its file. The folder is, in order: the one
// given to SetPreferencesFolder (the command line's), $XDG_DATA_HOME/Quelt
// when XDG_DATA_HOME is an absolute path, $HOME/.local/share/Quelt, else
// "QueltData" under the current directory.
void SetPreferencesFolder(const std::string& folder);
std::string GetPreferencesFolder();
// The folder joined with "Preferences.txt".
std::string GetPreferencesFilePath();
