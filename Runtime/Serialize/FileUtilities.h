#pragma once
// Whole-file helpers, existence tests and folder operations. Paths are
// resolved against the current directory (PathToAbsolutePath).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

// Every read of a file goes through OpenRegularFile: only a regular file is
// opened, and the open never blocks (a FIFO, a device or a folder at the path
// fails at once, as a file that cannot be read does).
enum class FileOpenFailure
{
    kNone,
    kMissing,    // nothing at the path
    kNotRegular, // a folder, a FIFO, a device
    kUnreadable, // refused (permissions) or another error
    kTooLarge,   // larger than the caller reads (ReadRegularFile)
    kReadError,  // opened, but the bytes could not be read
};

// Why the last open or read failed, for a report: "it is a folder",
// "Permission denied", ...
struct FileOpenError
{
    FileOpenFailure failure = FileOpenFailure::kNone;
    int error = 0; // errno, where a call failed
    std::string Describe() const;
};

// A descriptor (close it) of the regular file at path, opened for reading, or
// for reading and writing; -1 when it is not one or cannot be opened, and
// *error (when given) says why.
int OpenRegularFile(const std::string& path, bool forWriting, FileOpenError* error = nullptr);

// What a file that is not a regular file is, for its line: "a folder", "a
// symbolic link", "a device", "a FIFO", "a socket", or "something else".
const char* DescribeNonRegularFile(mode_t mode);

// An output file (a screenshot, a sound file) replaces only a regular file:
// anything else at path (a folder, a device, a FIFO, a symbolic link, which
// is not followed) is refused and left as it is. The refusal's line,
// "<subject> <path> cannot be written: it is a FIFO, not a regular file; it is
// left as it is", or empty when nothing or a regular file is there.
std::string RefuseNonRegularOutput(const std::string& subject, const std::string& path);

// Whole-file reads take at most this much unless the caller asks for less.
constexpr std::uint64_t kMaxWholeFileBytes = std::uint64_t(1) << 30;

// Reads the whole regular file at path, when it holds at most maxBytes, into
// out. False (out emptied, *error set when given) otherwise.
bool ReadRegularFile(const std::string& path, std::uint64_t maxBytes, std::string* out,
                     FileOpenError* error = nullptr);

// Length of the file in bytes; 0 when it cannot be opened (or is not a
// regular file).
std::int64_t GetFileLengthAtPath(const std::string& path);

// Reads the whole file into out (ReadRegularFile, up to kMaxWholeFileBytes).
// False (and out emptied) when the file cannot be opened or read completely.
bool ReadStringFromFile(std::string* out, const std::string& path);

// Creates or truncates the file and writes size bytes.
bool WriteBytesToFile(const void* data, int size, const std::string& path);

// Replaces the file as a whole: the bytes go to a new temporary file in the
// same folder ("<name>.quelt-XXXXXX.tmp"), which is flushed to the disk and
// then renamed over the path, so a crash or a full disk leaves either the old
// file or the new one, never a torn or empty one. The folder must exist. On
// failure (false) the temporary file is removed, the old file is untouched and
// *error (when given) says which step failed and why. A stale temporary of the
// path (ForEachStaleTemporaryFile) is named in a warning and left as it is:
// the file may be one the user named (a screenshot); the user-data folder's
// readers remove their own (RemoveStaleTemporaryFiles).
bool WriteBytesToFileAtomically(const void* data, size_t size, const std::string& path, std::string* error);

// Who may read a file an atomic write makes: only its owner (0600 for a new
// file, a replaced one keeps its permissions: preferences, saved games),
// everyone the umask lets (0666 less the umask, usually 0644, whatever the
// replaced file had: data files to ship), or, for a file the player makes for
// the user (a screenshot, a sound file), a new one as the umask lets and a
// replaced one with its permissions, as a write in place would leave them.
enum class AtomicFileAccess
{
    kPrivate,
    kShared,
    kUserOutput,
};

bool WriteBytesToFileAtomically(const void* data, size_t size, const std::string& path, std::string* error,
                                AtomicFileAccess access);

// The steps of an atomic write, in order.
enum class AtomicWriteStep
{
    kTemporaryCreated,
    kWritten,
    kSynced,
    kRenamed,
};

// The same write, calling afterStep (when set) after each step; tests stop a
// write there.
bool WriteBytesToFileAtomically(const void* data, size_t size, const std::string& path, std::string* error,
                                const std::function<void(AtomicWriteStep)>& afterStep,
                                AtomicFileAccess access = AtomicFileAccess::kPrivate);

// The same write in pieces, for a file made as it goes (a sound file): Begin
// makes the temporary file, Write and WriteAt fill it, Commit flushes it and
// renames it over the path. Until the commit, and after any failure (each
// abandons the write: the temporary is removed) or Abandon, the path holds
// what it held before. Failures are described as WriteBytesToFileAtomically's.
class AtomicFileWriter
{
public:
    AtomicFileWriter() = default;
    ~AtomicFileWriter() { Abandon(); }
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // An earlier write not committed is abandoned.
    bool Begin(const std::string& path, AtomicFileAccess access, std::string* error);
    // Appends the bytes.
    bool Write(const void* data, size_t size, std::string* error);
    // Writes over bytes written before, from offset on.
    bool WriteAt(std::uint64_t offset, const void* data, size_t size, std::string* error);
    // afterStep (when set) is called after the flush and after the rename.
    bool Commit(std::string* error, const std::function<void(AtomicWriteStep)>& afterStep = nullptr);
    void Abandon();
    bool IsOpen() const { return m_Fd >= 0; }

private:
    bool Fail(const char* step, int code, std::string* error);

    int m_Fd = -1;
    std::uint64_t m_Length = 0; // where Write appends
    std::string m_Target, m_Temporary;
};

// The line of an output file whose write failed (WriteBytesToFileAtomically,
// AtomicFileWriter): "<subject> <path> cannot be written: <why>", and what is
// at the path now: "the file there before is left as it was" or "no file is
// made".
std::string DescribeOutputWriteFailure(const std::string& subject, const std::string& path,
                                       const std::string& why);

// Calls found with each temporary that an atomic write of path left behind
// when its process died part-way, and a descriptor of it (open and locked
// for the call): this user's regular files in path's folder named
// "<name>.quelt-XXXXXX.tmp" (six letters or digits) that no write holds.
void ForEachStaleTemporaryFile(const std::string& path,
                               const std::function<void(const std::string& stale, int fd)>& found);

// Removes the stale temporaries of path (ForEachStaleTemporaryFile), one
// console line each ("Removed <temporary>: ..."); nothing else is touched. For
// the files of the user-data folder, which the player alone writes: their
// readers call it at load. Returns how many were removed.
int RemoveStaleTemporaryFiles(const std::string& path);

// How RenameWithoutReplacing keeps a name that is taken: the system's
// no-replace rename, else (a file system without it) a hard link, which fails
// on a taken name, else a look at the name before a plain rename. kAny tries
// them in that order; the others start at their step (tests).
enum class NoReplaceRename
{
    kAny,
    kLink,
    kLookFirst,
};

// Renames from to to unless something (of any kind, a link to nothing too)
// is at to: EEXIST then, and nothing moves. 0 or the errno.
int RenameWithoutReplacing(const std::string& from, const std::string& to,
                           NoReplaceRename way = NoReplaceRename::kAny);

// Keeps a damaged file aside under a name no earlier copy has:
// "<name>.damaged" (number 1), "<name>.damaged.2", ".3" and on: the first
// free number after the highest copy there, from 1 again past the highest
// number (kHighestDamagedCopy); the move never replaces a name that is taken
// (it takes the next number then). Only regular files are copies: anything
// else with such a name (a folder, a link) keeps its name from being taken
// and is never dropped. At most kMaxDamagedCopies copies stay: when a new one
// passes that, the oldest is deleted and *dropped names it (else it is
// emptied); the oldest is the first copy after the new one's number, as the
// numbers are given out, so past the wrap the copies numbered above the new
// one go first and never one made after them. Returns 0 with the copy's path
// in *copy, or the errno of the failed move (the file stays where it was).
constexpr int kMaxDamagedCopies = 5;
constexpr std::uint64_t kHighestDamagedCopy = 999999999999999999ull;
int MoveToDamagedCopy(const std::string& path, std::string* copy, std::string* dropped);

// The numbering of MoveToDamagedCopy on a folder's entries (names and
// whether each is a regular file): the name of the copy to make of the file
// named fileName, and of the copy to drop once it is made (empty for none).
struct DamagedCopyEntry
{
    std::string name;
    bool regular = true;
};
struct DamagedCopyChoice
{
    std::string copy;
    std::string dropped;
};
DamagedCopyChoice ChooseDamagedCopy(const std::string& fileName,
                                    const std::vector<DamagedCopyEntry>& entries);

bool IsFileCreated(const std::string& path);
bool IsDirectoryCreated(const std::string& path);

// Names a folder listing skips: empty, starting with '.', "cvs" in any case,
// ending in '~' or in ".tmp" in any case.
bool IsIgnoredFileName(const char* name, int length);

// Inserts path/<entry> for every entry of the folder that is not ignored.
bool GetFolderContentsAtPath(const std::string& path, std::set<std::string>& out);

// Deletes a file, or a folder with everything in it (symbolic links are
// removed, never followed). True when everything was deleted.
bool DeleteFileOrDirectory(const std::string& path);

// True when another holder has an exclusive lock on the file, or on any file
// inside the folder.
bool IsFileOrDirectoryInUse(const std::string& path);
