/*
 * Reads, replaces, moves aside and deletes files with POSIX and Linux calls. Whole-file reads get
 * their descriptor from OpenRegularFile, which judges what it has already opened, and loop until
 * the expected bytes are in. A replacement runs through AtomicFileWriter: Begin makes and locks a
 * temporary beside the target, the writes fill it, Commit flushes it and renames it over the
 * target, and a step that fails ends in Fail, which abandons the write. That lock is also how the
 * search for stale temporaries tells a running write from a dead one. A damaged file is moved
 * under a number chosen from a listing of its folder, and the choice is made again when another
 * process takes the name first.
 */
#include "Runtime/Serialize/FileUtilities.h"

#include "Runtime/Serialize/File.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/Utilities/Word.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace
{
// An atomic write's temporary is "<name>.quelt-XXXXXX.tmp": the mark is in
// no name a user would give a file of their own.
const char kAtomicTemporaryMark[] = ".quelt-";
// mkostemps wants exactly six X directly before the suffix and overwrites them in place. The
// search for stale temporaries takes its length from here too, so both sides change together.
const char kAtomicTemporaryPattern[] = "XXXXXX";
// A name with this ending is skipped by IsIgnoredFileName, so GetFolderContentsAtPath does not
// list a temporary that is being written.
const char kAtomicTemporarySuffix[] = ".tmp";

// Compares exactly length bytes and looks for no terminator, so both pointers must have that many
// readable.
bool EqualsIgnoringCase(const char* a, const char* b, int length)
{
    for (int i = 0; i < length; ++i)
    {
        // The cast is needed because tolower is undefined for a negative char, which a byte of a
        // UTF-8 name can be.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// 0 on success, else the failing call's result.
int DeleteRecursive(const std::string& absolutePath)
{
    struct stat status;
    // lstat, not stat: a link to a folder is then no folder here and is unlinked itself, and what
    // it points to stays.
    int result = lstat(absolutePath.c_str(), &status);
    if (result != 0)
        return result;
    if (!S_ISDIR(status.st_mode))
        return unlink(absolutePath.c_str());
    DIR* dir = opendir(absolutePath.c_str());
    if (dir == nullptr)
        return -1;
    while (dirent* entry = readdir(dir))
    {
        std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        // The contents go before the folder, as rmdir refuses one that is not empty. The first
        // failure ends the whole walk: what was deleted by then stays deleted, and the remaining
        // entries stay too.
        result = DeleteRecursive(AppendPathName(absolutePath, name));
        if (result != 0)
        {
            closedir(dir);
            return result;
        }
    }
    closedir(dir);
    return rmdir(absolutePath.c_str());
}

// Probes by trying to take the exclusive lock itself, and gives it back at once when it gets it. A
// file that cannot be opened counts as in use.
bool IsRegularFileInUse(const std::string& path)
{
    File file;
    if (!file.Open(path, File::kReadPermission))
        return true;
    bool inUse = !file.Lock(File::kLockExclusive, false);
    if (!inUse)
        file.Lock(File::kLockRelease, false);
    file.Close();
    return inUse;
}

// The call for the path itself has depth 0, so folders at depths 0 to 32 are listed and one at 33
// is not. The file test stands before the limit: a file directly inside a folder at depth 32 is
// still probed.
bool IsInUseRecursive(const std::string& path, int depth)
{
    if (IsFileCreated(path))
        return IsRegularFileInUse(path);
    // Folders nested deeper than this are not searched (symbolic link loops).
    if (depth > 32 || !IsDirectoryCreated(path))
        return false;
    // The names are gathered and the folder closed before going deeper, so a deep tree does not
    // hold one open descriptor per level.
    std::set<std::string> entries;
    DIR* dir = opendir(PathToAbsolutePath(path).c_str());
    if (dir == nullptr)
        return false;
    while (dirent* entry = readdir(dir))
    {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            entries.insert(AppendPathName(path, name));
    }
    closedir(dir);
    for (const std::string& entry : entries)
    {
        if (IsInUseRecursive(entry, depth + 1))
            return true;
    }
    return false;
}
} // namespace

std::string FileOpenError::Describe() const
{
    switch (failure)
    {
    case FileOpenFailure::kNone:
        return "no error";
    case FileOpenFailure::kNotRegular:
        return error == EISDIR ? "it is a folder" : "it is not a regular file";
    case FileOpenFailure::kTooLarge:
        return "it is too large";
    case FileOpenFailure::kMissing:
    case FileOpenFailure::kUnreadable:
    case FileOpenFailure::kReadError:
        // These kinds carry an errno worth reading, so the system's text describes them. The kinds
        // above have words of their own, since the text for EINVAL or EFBIG would not tell a user
        // what is at the path.
        break;
    }
    return std::strerror(error);
}

// Opens first and then asks fstat about the descriptor. A stat of the path before the open could
// describe another file than the one opened, if the name changed hands in between.
int OpenRegularFile(const std::string& path, bool forWriting, FileOpenError* error)
{
    auto fail = [error](FileOpenFailure failure, int code)
    {
        if (error != nullptr)
            *error = FileOpenError{failure, code};
        return -1;
    };
    // Non-blocking, so that opening a FIFO without a writer returns at once.
    const int fd =
        open(PathToAbsolutePath(path).c_str(), (forWriting ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
    {
        const int code = errno;
        // ENOTDIR means that a parent in the path is no folder, as in "a.txt/b" where a.txt is a
        // file: nothing can be at such a path, so it counts as missing.
        if (code == ENOENT || code == ENOTDIR)
            return fail(FileOpenFailure::kMissing, code);
        // A folder gives EISDIR only when opened for writing, and a socket gives ENXIO. A folder
        // opened for reading does open, and is caught by the S_ISREG test below.
        if (code == EISDIR || code == ENXIO)
            return fail(FileOpenFailure::kNotRegular, code);
        return fail(FileOpenFailure::kUnreadable, code);
    }
    struct stat status;
    if (fstat(fd, &status) != 0)
    {
        // Kept before close, which may set errno itself.
        const int code = errno;
        close(fd);
        return fail(FileOpenFailure::kUnreadable, code);
    }
    if (!S_ISREG(status.st_mode))
    {
        close(fd);
        return fail(FileOpenFailure::kNotRegular, S_ISDIR(status.st_mode) ? EISDIR : EINVAL);
    }
    // The flag was wanted for the open alone; the caller gets a descriptor with ordinary blocking
    // reads.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Cleared on success too, so a caller that reuses one FileOpenError does not report the
    // failure of an earlier call.
    if (error != nullptr)
        *error = FileOpenError{};
    return fd;
}

const char* DescribeNonRegularFile(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder";
    // Reached only with a mode from lstat; stat follows links and never reports one.
    if (S_ISLNK(mode))
        return "a symbolic link";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISSOCK(mode))
        return "a socket";
    return "something else";
}

std::string RefuseNonRegularOutput(const std::string& subject, const std::string& path)
{
    struct stat status;
    // lstat sees the link itself, so a link is refused even when it leads to a regular file. Any
    // failure of lstat, not just a missing path, gives the empty answer.
    if (lstat(PathToAbsolutePath(path).c_str(), &status) != 0 || S_ISREG(status.st_mode))
        return std::string();
    return Format("%s %s cannot be written: it is %s, not a regular file; it is left as it is",
                  subject.c_str(), PrintablePath(path).c_str(), DescribeNonRegularFile(status.st_mode));
}

// The length is taken once, after the open. A file that grows during the read is returned up to
// that length, one that shrinks fails with EIO, and an empty one succeeds with out empty, as the
// loop does not run.
bool ReadRegularFile(const std::string& path, std::uint64_t maxBytes, std::string* out, FileOpenError* error)
{
    if (out == nullptr)
        return false;
    out->clear();
    // A local one, so that the reason is at hand even when the caller passed no error.
    FileOpenError opened;
    const int fd = OpenRegularFile(path, false, &opened);
    auto fail = [&](FileOpenError why)
    {
        // clear alone keeps the capacity; shrink_to_fit asks for the buffer back, which may be as
        // large as maxBytes.
        out->clear();
        out->shrink_to_fit();
        if (error != nullptr)
            *error = why;
        return false;
    };
    if (fd < 0)
        return fail(opened);
    struct stat status;
    if (fstat(fd, &status) != 0)
    {
        const int code = errno;
        close(fd);
        return fail(FileOpenError{FileOpenFailure::kReadError, code});
    }
    const std::uint64_t length = static_cast<std::uint64_t>(status.st_size);
    // Tested before the resize, so a file that is too large costs no memory. One of exactly
    // maxBytes is still read.
    if (length > maxBytes || length > out->max_size())
    {
        close(fd);
        return fail(FileOpenError{FileOpenFailure::kTooLarge, EFBIG});
    }
    out->resize(static_cast<size_t>(length));
    size_t done = 0;
    while (done < out->size())
    {
        // read may return less than asked. Of 10 bytes, a first read of 6 leaves done at 6, and
        // the next asks for 4 at offset 6.
        const ssize_t n = read(fd, out->data() + done, out->size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            const int code = n < 0 ? errno : EIO; // cut short while it was read
            close(fd);
            return fail(FileOpenError{FileOpenFailure::kReadError, code});
        }
        done += static_cast<size_t>(n);
    }
    close(fd);
    if (error != nullptr)
        *error = FileOpenError{};
    return true;
}

// Needs the right to read the file, since it opens it. An empty file gives 0 as well, so 0 alone
// does not tell a caller that the file is missing.
std::int64_t GetFileLengthAtPath(const std::string& path)
{
    const int fd = OpenRegularFile(path, false);
    if (fd < 0)
        return 0;
    struct stat status;
    const bool known = fstat(fd, &status) == 0;
    close(fd);
    return known ? static_cast<std::int64_t>(status.st_size) : 0;
}

bool ReadStringFromFile(std::string* out, const std::string& path)
{
    return ReadRegularFile(path, kMaxWholeFileBytes, out);
}

bool WriteBytesToFile(const void* data, int size, const std::string& path)
{
    File file;
    if (!file.Open(path, File::kWritePermission))
        return false;
    bool ok = file.Write(data, size);
    file.Close();
    return ok;
}

bool WriteBytesToFileAtomically(const void* data, size_t size, const std::string& path, std::string* error)
{
    // nullptr selects the overload with afterStep and makes an empty std::function, so no step
    // calls back. The access is that overload's default, kPrivate.
    return WriteBytesToFileAtomically(data, size, path, error, nullptr);
}

bool WriteBytesToFileAtomically(const void* data, size_t size, const std::string& path, std::string* error,
                                AtomicFileAccess access)
{
    return WriteBytesToFileAtomically(data, size, path, error, nullptr, access);
}

namespace
{
// The process's file mode mask, read without changing it (umask() would
// change it for every thread for a moment).
mode_t CurrentUmask()
{
    std::FILE* status = std::fopen("/proc/self/status", "r");
    // Used when /proc cannot be opened or has no such line. With it a shared file gets 0666 & ~022
    // = 0644.
    unsigned int mask = 022;
    if (status != nullptr)
    {
        char line[256];
        // %o reads the value as octal, as the kernel prints it, and the blank in the format
        // matches the tab after the colon.
        while (std::fgets(line, sizeof(line), status) != nullptr)
            if (std::sscanf(line, "Umask: %o", &mask) == 1)
                break;
        std::fclose(status);
    }
    return static_cast<mode_t>(mask & 0777);
}
} // namespace

bool WriteBytesToFileAtomically(const void* data, size_t size, const std::string& path, std::string* error,
                                const std::function<void(AtomicWriteStep)>& afterStep,
                                AtomicFileAccess access)
{
    // Its destructor abandons the write, so the temporary also goes when afterStep throws before
    // the rename. The early returns below need no clean-up: a failed step has already abandoned
    // the write and filled error.
    AtomicFileWriter writer;
    if (!writer.Begin(path, access, error))
        return false;
    if (afterStep)
        afterStep(AtomicWriteStep::kTemporaryCreated);
    if (!writer.Write(data, size, error))
        return false;
    if (afterStep)
        afterStep(AtomicWriteStep::kWritten);
    return writer.Commit(error, afterStep);
}

// The callers pass errno by value, so the unlink and close in Abandon cannot change the code that
// is described. Returns false so that a step can return its result directly.
bool AtomicFileWriter::Fail(const char* step, int code, std::string* error)
{
    Abandon();
    if (error != nullptr)
        *error = std::string(step) + ": " + std::strerror(code);
    return false;
}

void AtomicFileWriter::Abandon()
{
    // No descriptor means that nothing is left to remove. This makes a second call harmless, and
    // the destructor's call after a successful Commit.
    if (m_Fd < 0)
        return;
    // Unlinked while the lock is still held, so a search for stale temporaries cannot pick the
    // file up between the two calls.
    unlink(m_Temporary.c_str());
    close(m_Fd);
    m_Fd = -1;
}

bool AtomicFileWriter::Begin(const std::string& path, AtomicFileAccess access, std::string* error)
{
    Abandon();
    // Made absolute here, so that Commit renames to the same place even if the current directory
    // changes during the write.
    m_Target = PathToAbsolutePath(path);
    // Beside any file but the user-data folder's (whose readers remove them,
    // RemoveStaleTemporaryFiles) a stale temporary is only named.
    ForEachStaleTemporaryFile(m_Target,
                              [this](const std::string& stale, int)
                              {
                                  WarningString(
                                      Format("%s is a temporary file that an earlier write of %s left "
                                             "when it was cut short; it is left as it is (remove it "
                                             "when it is no longer wanted)",
                                             PrintablePath(stale).c_str(), PrintablePath(m_Target).c_str()));
                              });

    // The temporary is locked while it is written, so that the removal of
    // stale ones (here or in another process) passes it by. A removal between
    // its creation and the lock unlinks it: then another name is taken.
    int fd = -1;
    // Only a lost lock or a lost name leads to another attempt; a failed creation (no such folder,
    // no permission) returns at once.
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt)
    {
        // Built anew for each attempt, as mkostemps has replaced the X of the last one. For
        // "a.txt" it is "a.txt.quelt-XXXXXX.tmp", and the suffix length of 4 tells mkostemps where
        // the X end.
        m_Temporary = m_Target + kAtomicTemporaryMark + kAtomicTemporaryPattern + kAtomicTemporarySuffix;
        fd = mkostemps(m_Temporary.data(), static_cast<int>(std::strlen(kAtomicTemporarySuffix)), O_CLOEXEC);
        if (fd < 0)
            return Fail("cannot create a temporary file", errno, error);
        struct stat opened;
        // A link count of 0 means that the name was removed after the creation. The descriptor
        // would still take bytes, but Commit would have no name to rename.
        if (flock(fd, LOCK_EX | LOCK_NB) != 0 || fstat(fd, &opened) != 0 || opened.st_nlink == 0)
        {
            // Held for a moment by a look at stale ones: this one goes too.
            if (fstat(fd, &opened) == 0 && opened.st_nlink != 0)
                unlink(m_Temporary.c_str());
            close(fd);
            fd = -1;
        }
    }
    // Eight attempts went by without a usable file. The last call may have left no errno that
    // fits, so EEXIST stands for it.
    if (fd < 0)
        return Fail("cannot create a temporary file", EEXIST, error);
    // Stored only once the lock is held: from here on Abandon has a temporary to remove.
    m_Fd = fd;
    m_Length = 0;
    // A shared file is readable as the umask allows (a data file baked
    // before with 0600 too); a private one keeps the old file's permissions,
    // and a new one is 0600; a user's output keeps the old file's, and a new
    // one is made as the umask allows.
    struct stat old;
    const bool replaces = stat(m_Target.c_str(), &old) == 0;
    // mkostemps makes the file 0600 whatever the umask, so a new private file needs no change.
    // With umask 027 a shared one becomes 0666 & ~027 = 0640. The mask 07777 below drops the file
    // type from st_mode and keeps the permission bits.
    if (access == AtomicFileAccess::kShared || (access == AtomicFileAccess::kUserOutput && !replaces))
        fchmod(m_Fd, 0666 & ~CurrentUmask());
    else if (replaces)
        fchmod(m_Fd, old.st_mode & 07777);
    return true;
}

bool AtomicFileWriter::Write(const void* data, size_t size, std::string* error)
{
    // The append position is m_Length and not the descriptor's own offset, so bytes patched with
    // WriteAt do not move it.
    return WriteAt(m_Length, data, size, error);
}

bool AtomicFileWriter::WriteAt(std::uint64_t offset, const void* data, size_t size, std::string* error)
{
    // Also the answer after an earlier failure, which closed the descriptor: a caller that goes on
    // writing gets false each time and cannot commit a file with a gap.
    if (m_Fd < 0)
        return Fail("cannot write the temporary file", EBADF, error);
    const char* bytes = static_cast<const char*>(data);
    size_t written = 0;
    while (written < size)
    {
        // pwrite may take fewer bytes than given, so both the pointer and the offset advance by
        // what is written so far.
        const ssize_t n = pwrite(m_Fd, bytes + written, size - written, static_cast<off_t>(offset + written));
        if (n < 0 && errno == EINTR)
            continue;
        // A result of 0 sets no errno; it is reported as a full disk and not retried, which could
        // loop for ever.
        if (n <= 0)
            return Fail("cannot write the temporary file", n < 0 ? errno : ENOSPC, error);
        written += static_cast<size_t>(n);
    }
    // Writing over earlier bytes must not shorten the file's known length. At length 100, 4 bytes
    // at offset 4 give max(100, 8) = 100; 10 bytes appended then give 110.
    m_Length = std::max<std::uint64_t>(m_Length, offset + size);
    return true;
}

bool AtomicFileWriter::Commit(std::string* error, const std::function<void(AtomicWriteStep)>& afterStep)
{
    if (m_Fd < 0)
        return Fail("cannot write the temporary file", EBADF, error);
    // Must come before the rename. Otherwise a crash could leave the path naming a file whose
    // bytes never reached the disk, with the old contents gone.
    if (fsync(m_Fd) != 0)
        return Fail("cannot flush the temporary file", errno, error);
    if (afterStep)
        afterStep(AtomicWriteStep::kSynced);
    // Renamed while still open and locked; the data is on the disk already,
    // so closing cannot lose it.
    if (rename(m_Temporary.c_str(), m_Target.c_str()) != 0)
        return Fail("cannot replace the file", errno, error);
    if (afterStep)
        afterStep(AtomicWriteStep::kRenamed);
    // Closing also gives up the lock. With m_Fd at -1 the destructor leaves the finished file
    // alone.
    close(m_Fd);
    m_Fd = -1;
    // Makes the rename itself lasting; file systems that cannot sync a folder
    // still have the complete new file.
    std::string folder = DeleteLastPathNameComponent(m_Target);
    // An empty folder part means that the target lies directly in the root.
    int dirFd = open(folder.empty() ? "/" : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0)
    {
        fsync(dirFd);
        close(dirFd);
    }
    return true;
}

// The words about the earlier file hold only for a write through a temporary, which leaves the
// target alone until its rename; a write in place could have damaged it already. What is there is
// looked up now, when the line is made, and a link counts as there.
std::string DescribeOutputWriteFailure(const std::string& subject, const std::string& path,
                                       const std::string& why)
{
    struct stat status;
    const bool there = lstat(PathToAbsolutePath(path).c_str(), &status) == 0;
    return Format("%s %s cannot be written: %s; %s", subject.c_str(), PrintablePath(path).c_str(),
                  why.c_str(), there ? "the file there before is left as it was" : "no file is made");
}

void ForEachStaleTemporaryFile(const std::string& path,
                               const std::function<void(const std::string& stale, int fd)>& found)
{
    const std::string target = PathToAbsolutePath(path);
    const std::string folder = DeleteLastPathNameComponent(target);
    const std::string prefix = GetLastPathNameComponent(target) + kAtomicTemporaryMark;
    const size_t patternLength = std::strlen(kAtomicTemporaryPattern);
    const size_t suffixLength = std::strlen(kAtomicTemporarySuffix);
    // The path ends in no file name, so the prefix is the bare mark and belongs to no target.
    if (prefix.size() == std::strlen(kAtomicTemporaryMark))
        return;
    DIR* dir = opendir(folder.empty() ? "/" : folder.c_str());
    if (dir == nullptr)
        return;
    while (dirent* entry = readdir(dir))
    {
        const std::string name = entry->d_name;
        // The exact length comes first, so the compares and the loop below stay inside the name.
        // For "a.txt" it is 12 + 6 + 4 = 22 characters.
        if (name.size() != prefix.size() + patternLength + suffixLength ||
            name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - suffixLength, suffixLength, kAtomicTemporarySuffix) != 0)
            continue;
        bool random = true;
        for (size_t i = prefix.size(); i < prefix.size() + patternLength; ++i)
            random = random && std::isalnum(static_cast<unsigned char>(name[i])) != 0;
        if (!random)
            continue;
        const std::string candidate = AppendPathName(folder, name);
        // O_NOFOLLOW refuses a link with such a name, and O_NONBLOCK keeps a FIFO from holding up
        // the search.
        int fd = open(candidate.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        // A write in progress holds the lock; one whose process died does
        // not. Only this user's files: a write makes its own.
        struct stat opened;
        // The lock is tried last, so a file that fails the other tests is never locked, not even
        // for a moment. It is held while found runs and goes with the close below; found must not
        // close the descriptor itself.
        if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == geteuid() &&
            flock(fd, LOCK_EX | LOCK_NB) == 0)
            found(candidate, fd);
        close(fd);
    }
    closedir(dir);
}

int RemoveStaleTemporaryFiles(const std::string& path)
{
    int removed = 0;
    ForEachStaleTemporaryFile(path,
                              [&removed](const std::string& stale, int fd)
                              {
                                  // The name must still be this file when it is unlinked.
                                  struct stat opened, named;
                                  // Device and inode together identify a file. The lock belongs to
                                  // the opened file and not to its name, which may have passed to
                                  // another file since. lstat keeps a link put there from passing
                                  // as the file it points to.
                                  if (fstat(fd, &opened) != 0 || lstat(stale.c_str(), &named) != 0 ||
                                      named.st_dev != opened.st_dev || named.st_ino != opened.st_ino ||
                                      unlink(stale.c_str()) != 0)
                                      return;
                                  ++removed;
                                  ConsolePrintf("Removed %s: a temporary file that a write cut short left\n",
                                                PrintablePath(stale).c_str());
                              });
    return removed;
}

int RenameWithoutReplacing(const std::string& from, const std::string& to, NoReplaceRename way)
{
    const std::string source = PathToAbsolutePath(from);
    const std::string target = PathToAbsolutePath(to);
    if (way == NoReplaceRename::kAny)
    {
        // The kernel checks the name and renames in one step, so no other process can take the
        // name in between.
        if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
            return 0;
        // These three say that the kernel or the file system cannot do it, so the next way is
        // tried. Any other error, EEXIST included, is the answer.
        if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
            return errno;
    }
    if (way != NoReplaceRename::kLookFirst)
    {
        // A file system without it: a hard link fails on a name that is taken.
        if (link(source.c_str(), target.c_str()) == 0)
        {
            // Between link and unlink the file has both names. When the old one cannot be removed,
            // the new one is taken back, so that a failure leaves the file where it was.
            if (unlink(source.c_str()) == 0)
                return 0;
            const int error = errno;
            unlink(target.c_str());
            return error;
        }
        // A taken name or a missing source is final. Other errors, such as that for a folder,
        // which cannot be hard-linked, go on to the last way.
        if (errno == EEXIST || errno == ENOENT)
            return errno;
    }
    // No hard links there (or a folder): the name is looked at first.
    struct stat taken;
    // lstat, so that a link to nothing also counts as a taken name.
    if (lstat(target.c_str(), &taken) == 0)
        return EEXIST;
    return rename(source.c_str(), target.c_str()) == 0 ? 0 : errno;
}

DamagedCopyChoice ChooseDamagedCopy(const std::string& fileName, const std::vector<DamagedCopyEntry>& entries)
{
    const std::string base = fileName + ".damaged";
    // Number 1 is written without digits: 1 gives "a.sav.damaged" and 2 gives "a.sav.damaged.2"
    // for "a.sav".
    auto copyName = [&](std::uint64_t number)
    { return number == 1 ? base : base + "." + std::to_string(number); };
    // "<base>" is 1, "<base>.N" is N (no leading zero, at most 18 digits: a
    // longer one is no number this makes).
    constexpr size_t kMaxDigits = 18;
    // taken holds each number that may not be used again, copies only those of regular files,
    // which count towards the limit and may be dropped. A folder named "a.sav.damaged.3" blocks 3
    // and is no copy.
    std::vector<std::uint64_t> taken, copies;
    for (const DamagedCopyEntry& entry : entries)
    {
        const std::string& name = entry.name;
        std::uint64_t number = 0;
        if (name == base)
            number = 1;
        else if (name.size() > base.size() + 1 && name.size() <= base.size() + 1 + kMaxDigits &&
                 name.compare(0, base.size(), base) == 0 && name[base.size()] == '.' &&
                 name[base.size() + 1] != '0')
        {
            bool digits = true;
            for (size_t i = base.size() + 1; i < name.size() && digits; ++i)
            {
                digits = std::isdigit(static_cast<unsigned char>(name[i])) != 0;
                // Eighteen digits fit in 64 bits, so this cannot overflow. A character that is no
                // digit spoils the number, but digits is false then and the number is discarded
                // below.
                number = number * 10 + static_cast<std::uint64_t>(name[i] - '0');
            }
            // "<base>.1" is rejected here, since copyName never makes it.
            if (!digits || number < 2)
                number = 0;
        }
        if (number == 0)
            continue;
        taken.push_back(number);
        if (entry.regular)
            copies.push_back(number);
    }
    std::sort(taken.begin(), taken.end());
    std::sort(copies.begin(), copies.end());
    // The first free number after the highest copy; past the last, from 1.
    auto next = [](std::uint64_t after) { return after >= kHighestDamagedCopy ? 1 : after + 1; };
    // Copies 1, 2 and 4 give 5: the gap at 3 is not filled, so a higher number means a later copy
    // until the wrap. If a folder already has 5, the loop below goes on to 6.
    std::uint64_t number = next(copies.empty() ? 0 : copies.back());
    while (std::binary_search(taken.begin(), taken.end(), number))
        number = next(number);
    DamagedCopyChoice choice;
    choice.copy = copyName(number);
    // Numbers are given out upwards and wrap: the oldest copy is the first
    // one after the new number, else the lowest.
    if (static_cast<int>(copies.size()) >= kMaxDamagedCopies)
    {
        // The new copy is not in the list yet, so five listed ones make it the sixth. With 3 to 7
        // there the new one is 8, nothing lies after it, and 3 is dropped. After a wrap, with 1, 2
        // and the three highest numbers there, the new one is 3 and the lowest of those three is
        // dropped.
        const auto after = std::upper_bound(copies.begin(), copies.end(), number);
        choice.dropped = copyName(after != copies.end() ? *after : copies.front());
    }
    return choice;
}

int MoveToDamagedCopy(const std::string& path, std::string* copy, std::string* dropped)
{
    const std::string target = PathToAbsolutePath(path);
    const std::string folder = DeleteLastPathNameComponent(target);
    const std::string fileName = GetLastPathNameComponent(target);
    const std::string base = fileName + ".damaged";
    // A name taken since the folder was read (another player's copy) is
    // passed by: the folder is read again.
    int error = EEXIST;
    DamagedCopyChoice choice;
    // error starts as EEXIST so that the first pass runs. The limit keeps a folder in which names
    // are constantly being taken from holding the caller for ever.
    for (int attempt = 0; error == EEXIST && attempt < 100; ++attempt)
    {
        std::vector<DamagedCopyEntry> entries;
        if (DIR* dir = opendir(folder.empty() ? "/" : folder.c_str()))
        {
            while (dirent* entry = readdir(dir))
            {
                // A coarse filter that saves an lstat on unrelated files; ChooseDamagedCopy
                // decides which of the remaining names carry a number.
                if (std::strncmp(entry->d_name, base.c_str(), base.size()) != 0)
                    continue;
                struct stat status;
                const std::string name = entry->d_name;
                const bool regular =
                    lstat(AppendPathName(folder, name).c_str(), &status) == 0 && S_ISREG(status.st_mode);
                entries.push_back({name, regular});
            }
            closedir(dir);
        }
        choice = ChooseDamagedCopy(fileName, entries);
        error = RenameWithoutReplacing(target, AppendPathName(folder, choice.copy));
    }
    // On a failed move *copy and *dropped keep what the caller had in them, and no older copy is
    // deleted.
    if (error != 0)
        return error;
    if (copy != nullptr)
        *copy = AppendPathName(folder, choice.copy);
    // Only a regular file is dropped: unlink removes no folder, and a link
    // put in its place goes without what it points to.
    std::string oldest;
    if (!choice.dropped.empty())
    {
        oldest = AppendPathName(folder, choice.dropped);
        // The move has succeeded by now, so a copy that cannot be deleted does not fail the call:
        // *dropped is emptied and the result stays 0.
        if (unlink(oldest.c_str()) != 0)
            oldest.clear();
    }
    if (dropped != nullptr)
        *dropped = oldest;
    return 0;
}

bool IsFileCreated(const std::string& path)
{
    struct stat status;
    // stat follows links, so a link to a regular file counts as a file here, unlike in
    // RefuseNonRegularOutput.
    return stat(PathToAbsolutePath(path).c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool IsDirectoryCreated(const std::string& path)
{
    struct stat status;
    return stat(PathToAbsolutePath(path).c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool IsIgnoredFileName(const char* name, int length)
{
    if (name == nullptr || length <= 0)
        return true;
    if (name[0] == '.')
        return true;
    if (length == 3 && EqualsIgnoringCase(name, "cvs", 3))
        return true;
    if (name[length - 1] == '~')
        return true;
    if (length >= 4 && EqualsIgnoringCase(name + length - 4, ".tmp", 4))
        return true;
    return false;
}

// Adds to out without emptying it, so several folders can be gathered in one set. The entries keep
// the form of path: a relative path gives relative entries.
bool GetFolderContentsAtPath(const std::string& path, std::set<std::string>& out)
{
    DIR* dir = opendir(PathToAbsolutePath(path).c_str());
    if (dir == nullptr)
        return false;
    while (dirent* entry = readdir(dir))
    {
        std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        if (IsIgnoredFileName(name.c_str(), static_cast<int>(name.size())))
            continue;
        out.insert(AppendPathName(path, name));
    }
    closedir(dir);
    return true;
}

// False for a path with nothing at it, since the lstat fails. After a false, part of a folder's
// contents may be gone.
bool DeleteFileOrDirectory(const std::string& path)
{
    return DeleteRecursive(PathToAbsolutePath(path)) == 0;
}

bool IsFileOrDirectoryInUse(const std::string& path)
{
    return IsInUseRecursive(path, 0);
}
