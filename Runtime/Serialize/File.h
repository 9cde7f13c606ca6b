#pragma once
// A thin file over C standard I/O with positioned reads and writes. The
// position remembers where the last access ended, so consecutive positioned
// accesses do not seek; after a failed seek, read or write it is -1 and the
// next positioned access seeks again. Callers close files explicitly: the
// destructor does not.

#include <cstdio>
#include <string>

class File
{
public:
    enum Permission
    {
        kReadPermission = 0,      // "rb"
        kWritePermission = 1,     // "wb": create or truncate
        kReadWritePermission = 2, // "r+b": an existing file
    };
    enum LockOperation
    {
        kLockExclusive = 2,
        kLockDontWait = 4,
        kLockRelease = 8,
    };

    File() = default;
    ~File() = default;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Closes first when open. Relative paths are resolved against the current
    // directory. Reports "Failed to open file at path: <path>" on failure.
    bool Open(const std::string& path, int permission);
    bool Close();
    bool IsOpen() const { return m_File != nullptr; }

    // Reads up to size bytes at position; returns the count read (short at the
    // end of the file), 0 on failure.
    int Read(int position, void* buffer, int size);
    bool Write(int position, const void* data, int size);
    // Writes at the handle's current place, without seeking.
    bool Write(const void* data, int size);

    // Advisory lock on the open handle: kLockExclusive or kLockRelease; with
    // wait false the call does not block. True when it succeeded.
    bool Lock(int operation, bool wait);

    int GetPosition() const { return m_Position; }
    const std::string& GetPath() const { return m_Path; }

private:
    // Standard I/O needs a seek between a read and a write on one handle, so a
    // change of direction always seeks.
    bool SeekTo(int position, bool forWriting);
    bool PrepareDirection(bool forWriting);

    int m_Position = 0;
    bool m_LastWasWrite = false;
    std::string m_Path;
    std::FILE* m_File = nullptr;
};
