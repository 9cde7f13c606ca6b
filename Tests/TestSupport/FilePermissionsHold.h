#pragma once
// While it lives, file permissions hold for the calling thread even when the
// tests run as root: the capabilities that override them (CAP_DAC_OVERRIDE,
// CAP_DAC_READ_SEARCH, CAP_FOWNER) leave the thread's effective set, and come
// back at its end. Whether a permission now stops the thread is for the test
// to prove by trying.
//
//   FilePermissionsHold hold;
//   if (opendir(folder) != nullptr) GTEST_SKIP() << "file permissions do not hold here";

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

class FilePermissionsHold
{
public:
    FilePermissionsHold()
    {
        m_Header.version = _LINUX_CAPABILITY_VERSION_3;
        m_Header.pid = 0;
        if (syscall(SYS_capget, &m_Header, m_Saved) != 0)
            return;
        __user_cap_data_struct reduced[2] = {m_Saved[0], m_Saved[1]};
        const unsigned mask = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);
        reduced[0].effective &= ~mask;
        m_Changed = syscall(SYS_capset, &m_Header, reduced) == 0;
    }

    ~FilePermissionsHold()
    {
        if (m_Changed)
            syscall(SYS_capset, &m_Header, m_Saved);
    }

    FilePermissionsHold(const FilePermissionsHold&) = delete;
    FilePermissionsHold& operator=(const FilePermissionsHold&) = delete;

private:
    bool m_Changed = false;
    __user_cap_header_struct m_Header{};
    __user_cap_data_struct m_Saved[2]{};
};
