#pragma once
// Makes a folder refuse writes for the lifetime of the object: its mode
// becomes r-x, and when the tests run as root (whom modes do not stop) the
// thread also drops the capabilities that override file permissions from its
// effective set (FilePermissionsHold). Both are restored on destruction.
//
//   ReadOnlyFolder guard(folder.Path());
//   if (!guard.IsEffective()) GTEST_SKIP() << "cannot make a folder read-only here";

#include "Tests/TestSupport/FilePermissionsHold.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

class ReadOnlyFolder
{
public:
    explicit ReadOnlyFolder(const std::string& path) : m_Path(path)
    {
        struct stat status;
        if (stat(path.c_str(), &status) != 0)
            return;
        m_OldMode = status.st_mode & 07777;
        if (chmod(path.c_str(), 0555) != 0)
            return;
        m_ModeChanged = true;
        m_Hold.emplace();
        // Proof by trying: access() answers for the real user, not for the
        // reduced capabilities.
        std::string probe = path + "/.write-probe";
        int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd >= 0)
        {
            close(fd);
            unlink(probe.c_str());
        }
        m_Effective = fd < 0;
    }

    ~ReadOnlyFolder()
    {
        m_Hold.reset();
        if (m_ModeChanged)
            chmod(m_Path.c_str(), m_OldMode);
    }

    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    // True when writes into the folder are really refused.
    bool IsEffective() const { return m_Effective; }

private:
    std::string m_Path;
    mode_t m_OldMode = 0;
    bool m_ModeChanged = false;
    std::optional<FilePermissionsHold> m_Hold;
    bool m_Effective = false;
};
