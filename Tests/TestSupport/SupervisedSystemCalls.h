#pragma once
// A thread whose system calls wait for the test before they go on (the
// kernel's user notification of a seccomp filter): for tests that need a call
// to happen at one moment of another thread's (a signal sent between two
// steps of a stop) or that see which calls a piece of code makes.

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

#if defined(__x86_64__)
constexpr std::uint32_t kSupervisedArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kSupervisedArchitecture = AUDIT_ARCH_AARCH64;
#else
constexpr std::uint32_t kSupervisedArchitecture = 0;
#endif

// The system calls a supervised thread hands over: every one, or those of
// one number, and of them only those whose third argument has a value where
// byThirdArgument is set.
struct SupervisedCalls
{
    long number = -1;
    bool byThirdArgument = false;
    std::uint32_t thirdArgument = 0;
};

// A call handed over: its thread, its number and arguments. onCall answers
// whether it goes on; a call that is not answered must have been given up by
// its thread (a signal ended it: CallWasGivenUp) or answered by onCall
// itself (AnswerInstead).
struct SupervisedCall
{
    int listener = -1;
    const seccomp_notif* notification = nullptr;

    pid_t Thread() const { return static_cast<pid_t>(notification->pid); }
    long Number() const { return notification->data.nr; }
    std::uint64_t Argument(int i) const { return notification->data.args[i]; }
    bool CallWasGivenUp() const
    {
        std::uint64_t id = notification->id;
        return ioctl(listener, SECCOMP_IOCTL_NOTIF_ID_VALID, &id) != 0;
    }
    // Ends the call without running it: its thread sees it return value, or
    // fail with error where that is not 0. onCall then answers false.
    bool AnswerInstead(std::int64_t value, int error = 0) const
    {
        seccomp_notif_resp answer{};
        answer.id = notification->id;
        answer.val = value;
        answer.error = -error;
        return ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &answer) == 0;
    }
};

// Runs body on a thread of its own whose picked system calls each wait for
// onCall on the calling thread before they go on. False, with nothing run,
// where the kernel does not allow it.
inline bool RunSupervised(const SupervisedCalls& picked, const std::function<void()>& body,
                          const std::function<bool(const SupervisedCall&)>& onCall)
{
    if (kSupervisedArchitecture == 0)
        return false;
    // The third argument's low half (both architectures are little-endian).
    constexpr std::uint32_t kThirdArgument = offsetof(seccomp_data, args) + 2 * sizeof(std::uint64_t);
    std::vector<sock_filter> filter = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kSupervisedArchitecture, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    if (picked.number >= 0)
    {
        const std::vector<sock_filter> number = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(picked.number), 1, 0),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        filter.insert(filter.end(), number.begin(), number.end());
    }
    if (picked.byThirdArgument)
    {
        const std::vector<sock_filter> argument = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kThirdArgument),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, picked.thirdArgument, 1, 0),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        filter.insert(filter.end(), argument.begin(), argument.end());
    }
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF));

    constexpr int kNotYet = -2;
    std::atomic<int> listener{kNotYet};
    std::thread supervised(
        [&]
        {
            sock_fprog program = {static_cast<unsigned short>(filter.size()), filter.data()};
            int fd = -1;
            // Both for this thread alone.
            if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0)
                fd = static_cast<int>(syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER,
                                              SECCOMP_FILTER_FLAG_NEW_LISTENER, &program));
            listener.store(fd < 0 ? -1 : fd);
            if (fd >= 0)
                body();
        });
    int fd = kNotYet;
    while ((fd = listener.load()) == kNotYet)
        std::this_thread::yield();
    // Until the thread has ended, and its filter with it.
    while (fd >= 0)
    {
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, -1) < 0)
        {
            if (errno == EINTR)
                continue;
            break;
        }
        if ((ready.revents & POLLIN) == 0)
            break;
        seccomp_notif notification{};
        if (ioctl(fd, SECCOMP_IOCTL_NOTIF_RECV, &notification) != 0)
            continue; // given up before it was taken
        if (!onCall(SupervisedCall{fd, &notification}))
            continue;
        seccomp_notif_resp answer{};
        answer.id = notification.id;
        answer.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
        ioctl(fd, SECCOMP_IOCTL_NOTIF_SEND, &answer);
    }
    supervised.join();
    if (fd >= 0)
        close(fd);
    return fd >= 0;
}

// What RunEndingTheFirstCall saw.
struct FirstCallEnded
{
    bool supervised = false; // false: nothing was run
    bool ended = false;      // the signal ended the first picked call
    int calls = 0;           // picked calls, the ended one among them
};

inline void OnCallEndingSignal(int) {}

// Runs body as RunSupervised does, where the first picked call is ended by a
// signal before it begins, as a signal ends a call that waits: its handler,
// in place for the run, does nothing and is installed without SA_RESTART (as
// the player's are). The calls after it go on.
inline FirstCallEnded RunEndingTheFirstCall(const SupervisedCalls& picked, const std::function<void()>& body)
{
    constexpr int kEndingSignal = SIGURG;
    struct sigaction ending
    {
    };
    ending.sa_handler = &OnCallEndingSignal;
    sigemptyset(&ending.sa_mask);
    struct sigaction before
    {
    };
    FirstCallEnded seen;
    if (sigaction(kEndingSignal, &ending, &before) != 0)
        return seen;
    seen.supervised = RunSupervised(
        picked, body,
        [&](const SupervisedCall& call)
        {
            if (++seen.calls > 1)
                return true;
            syscall(SYS_tgkill, getpid(), call.Thread(), kEndingSignal);
            // A guard against a hang, not a timing check.
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!(seen.ended = call.CallWasGivenUp()) && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return !seen.ended;
        });
    sigaction(kEndingSignal, &before, nullptr);
    return seen;
}
