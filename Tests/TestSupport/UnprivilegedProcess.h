#pragma once
// Runs a test's body where file permissions hold: in a process of its own
// (InOwnProcess) that, when the tests run as root, first becomes the user
// and group 65534 (nobody). Root reads a file of mode 000; nobody does not.
//
//   if (!CanRunUnprivileged()) GTEST_SKIP() << "cannot leave root here";
//   InUnprivilegedProcess([&] { ... });

#include "Tests/TestSupport/InOwnProcess.h"

#include <grp.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

constexpr uid_t kUnprivilegedUser = 65534;

// False when the tests run as root without the right to change user.
inline bool CanRunUnprivileged()
{
    if (geteuid() != 0)
        return true;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    const unsigned needed = (1u << CAP_SETUID) | (1u << CAP_SETGID);
    return (data[0].effective & needed) == needed;
}

template <class Body> void InUnprivilegedProcess(Body body)
{
    InOwnProcess(
        [&]
        {
            if (geteuid() == 0 && (setgroups(0, nullptr) != 0 ||
                                   setresgid(kUnprivilegedUser, kUnprivilegedUser, kUnprivilegedUser) != 0 ||
                                   setresuid(kUnprivilegedUser, kUnprivilegedUser, kUnprivilegedUser) != 0))
            {
                ADD_FAILURE() << "cannot become user " << kUnprivilegedUser;
                return;
            }
            EndWithTheTestProgram();
            body();
        });
}
