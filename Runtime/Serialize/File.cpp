/*
 * Wraps a C stream and remembers its offset, so that runs of positioned accesses need no seek.
 * Open sets the stream and its state; positioned Read and Write then pass through SeekTo, while
 * the Write without a position uses PrepareDirection. Both helpers share m_LastWasWrite, which
 * records the direction of the last access. Reads, writes and locks on a file that is not open
 * fail without touching the stream.
 */
#include "Runtime/Serialize/File.h"

#include "Runtime/Serialize/FileUtilities.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/Utilities/Word.h"

#include <sys/file.h>
#include <unistd.h>

bool File::Open(const std::string& path, int permission)
{
    Close();
    m_Path = path;
    const char* mode = "wb";
    if (permission == kReadPermission)
        mode = "rb";
    else if (permission == kReadWritePermission)
        mode = "r+b";
    // Write mode may have to create the file, so it goes through fopen; the other two need a file
    // that already exists.
    if (permission == kWritePermission)
        m_File = std::fopen(PathToAbsolutePath(path).c_str(), mode);
    else
    {
        // Reads go only to regular files, never waiting on a FIFO.
        const int fd = OpenRegularFile(path, permission == kReadWritePermission);
        m_File = fd >= 0 ? fdopen(fd, mode) : nullptr;
        // fdopen owns the descriptor only when it succeeds; otherwise it would leak here.
        if (fd >= 0 && m_File == nullptr)
            close(fd);
    }
    m_Position = 0;
    m_LastWasWrite = false;
    if (m_File == nullptr)
    {
        ErrorString("Failed to open file at path: " + PrintablePath(path));
        return false;
    }
    return true;
}

bool File::Close()
{
    if (m_File != nullptr)
    {
        // fclose flushes buffered writes, so a write error may first show here. The stream is gone
        // even when it fails, hence the handle is dropped either way.
        if (std::fclose(m_File) != 0)
            ErrorString("Closing file " + PrintablePath(m_Path));
        m_File = nullptr;
        m_Path.clear();
    }
    return true;
}

bool File::SeekTo(int position, bool forWriting)
{
    bool switching = forWriting != m_LastWasWrite;
    m_LastWasWrite = forWriting;
    // After 100 bytes read at 0, a read at 100 returns here without a seek, but a write at 100
    // still seeks because the direction changes.
    if (position == m_Position && !switching)
        return true;
    if (position < 0 || std::fseek(m_File, position, SEEK_SET) != 0)
    {
        m_Position = -1;
        return false;
    }
    m_Position = position;
    return true;
}

bool File::PrepareDirection(bool forWriting)
{
    if (forWriting == m_LastWasWrite)
        return true;
    m_LastWasWrite = forWriting;
    // A seek of zero bytes satisfies the stream's rule for changing direction without moving it.
    return std::fseek(m_File, 0, SEEK_CUR) == 0;
}

int File::Read(int position, void* buffer, int size)
{
    if (m_File == nullptr)
    {
        ErrorString("Reading failed because the file was not opened");
        return 0;
    }
    if (size <= 0 || !SeekTo(position, false))
        return 0;
    size_t n = std::fread(buffer, 1, static_cast<size_t>(size), m_File);
    // A short count without an error is the end of the file and is returned as it is. After an
    // error the real offset is unknown.
    if (n < static_cast<size_t>(size) && std::ferror(m_File))
    {
        std::clearerr(m_File);
        m_Position = -1;
        return 0;
    }
    m_Position += static_cast<int>(n);
    return static_cast<int>(n);
}

bool File::Write(int position, const void* data, int size)
{
    if (m_File == nullptr)
    {
        ErrorString("Writing failed because the file was not opened");
        return false;
    }
    if (size < 0 || !SeekTo(position, true))
        return false;
    size_t n = std::fwrite(data, 1, static_cast<size_t>(size), m_File);
    if (n != static_cast<size_t>(size))
    {
        std::clearerr(m_File);
        m_Position = -1;
        return false;
    }
    m_Position += size;
    return true;
}

bool File::Write(const void* data, int size)
{
    if (m_File == nullptr)
    {
        ErrorString("Writing failed because the file was not opened");
        return false;
    }
    if (size < 0 || !PrepareDirection(true))
        return false;
    size_t n = std::fwrite(data, 1, static_cast<size_t>(size), m_File);
    if (n != static_cast<size_t>(size))
    {
        std::clearerr(m_File);
        return false;
    }
    // An unknown position stays -1: adding 10 to it would give 9, which looks like a real offset.
    if (m_Position >= 0)
        m_Position += size;
    return true;
}

bool File::Lock(int operation, bool wait)
{
    if (m_File == nullptr)
        return false;
    int op = 0;
    if (operation & kLockExclusive)
        op = LOCK_EX;
    else if (operation & kLockRelease)
        op = LOCK_UN;
    else
        return false;
    if (!wait || (operation & kLockDontWait))
        op |= LOCK_NB;
    // Buffered bytes go out before the lock changes, so whoever takes it after a release can see
    // them.
    std::fflush(m_File);
    return flock(fileno(m_File), op) == 0;
}
