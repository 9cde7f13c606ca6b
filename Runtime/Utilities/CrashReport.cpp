#include "Runtime/Utilities/CrashReport.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <execinfo.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

extern char** environ;

namespace
{
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kCrashMaxFrames = 64;
// How long the report waits for addr2line before it goes on without it.
constexpr int kCrashResolveMilliseconds = 20000;

std::atomic<bool> gCrashReportInstalled{false};
std::atomic<long> gCrashReportingThread{0};
char gCrashExecutable[4096];
const void* gCrashExecutableBase = nullptr;

void CrashWrite(const char* text)
{
    size_t left = std::strlen(text);
    while (left > 0)
    {
        const ssize_t written = write(STDERR_FILENO, text, left);
        if (written <= 0 && errno != EINTR)
            return;
        if (written > 0)
        {
            text += written;
            left -= static_cast<size_t>(written);
        }
    }
}

// "0x" and the hexadecimal digits of value, into out (at least 19 bytes).
void CrashFormatHex(uintptr_t value, char* out)
{
    char digits[16];
    int count = 0;
    do
    {
        digits[count++] = "0123456789abcdef"[value & 0xf];
        value >>= 4;
    } while (value != 0);
    *out++ = '0';
    *out++ = 'x';
    while (count > 0)
        *out++ = digits[--count];
    *out = '\0';
}

void CrashWriteHex(uintptr_t value)
{
    char text[24];
    CrashFormatHex(value, text);
    CrashWrite(text);
}

const char* CrashSignalName(int signal)
{
    switch (signal)
    {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "a fatal signal";
    }
}

uintptr_t CrashInstructionPointer(void* context)
{
#if defined(__x86_64__)
    return static_cast<uintptr_t>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return static_cast<uintptr_t>(static_cast<ucontext_t*>(context)->uc_mcontext.pc);
#else
    (void)context;
    return 0;
#endif
}

// The functions and source lines of the frames in the executable, as
// addr2line reads them. It runs in a process of its own, forked without the
// fork handlers (a crash inside the allocator holds its locks), and is not
// waited for longer than kCrashResolveMilliseconds.
void CrashResolveFrames(void* const* frames, int count, uintptr_t faultingInstruction)
{
    if (gCrashExecutable[0] == '\0' || gCrashExecutableBase == nullptr)
        return;
    static char offsets[kCrashMaxFrames][24];
    const char* arguments[8 + kCrashMaxFrames] = {"addr2line",     "-C", "-f", "-i", "-p", "-e",
                                                  gCrashExecutable};
    int argumentCount = 7;
    for (int i = 0; i < count; ++i)
    {
        Dl_info info;
        if (dladdr(frames[i], &info) == 0 || info.dli_fbase != gCrashExecutableBase)
            continue;
        // A return address lies after its call; the faulting instruction is
        // exact.
        uintptr_t address = reinterpret_cast<uintptr_t>(frames[i]);
        if (address != faultingInstruction)
            --address;
        CrashFormatHex(address - reinterpret_cast<uintptr_t>(gCrashExecutableBase),
                       offsets[argumentCount - 7]);
        arguments[argumentCount] = offsets[argumentCount - 7];
        ++argumentCount;
    }
    if (argumentCount == 7)
        return;
    arguments[argumentCount] = nullptr;
    CrashWrite("Frames in the executable:\n");
    const pid_t child = static_cast<pid_t>(syscall(SYS_fork));
    if (child == 0)
    {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        char* const* argv = const_cast<char* const*>(arguments);
        execve("/usr/bin/addr2line", argv, environ);
        execve("/bin/addr2line", argv, environ);
        CrashWrite("(addr2line is not installed)\n");
        _exit(127);
    }
    if (child < 0)
        return;
    const timespec step = {0, 10 * 1000 * 1000};
    for (int waited = 0; waited < kCrashResolveMilliseconds; waited += 10)
    {
        int status = 0;
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child || (done < 0 && errno != EINTR))
            return;
        nanosleep(&step, nullptr);
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

// The default action of the signal: the process ends as the crash would have
// ended it, with a core dump where the limit allows.
void CrashDie(int signal)
{
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signal);
    pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
    raise(signal);
    // A signal the default action did not end (it cannot be for these).
    _exit(128 + signal);
}

void CrashHandler(int signal, siginfo_t* info, void* context)
{
    // One thread reports. A crash inside the report ends the process at
    // once; another thread's crash waits for the report to end it.
    const long thread = syscall(SYS_gettid);
    long reporting = 0;
    if (!gCrashReportingThread.compare_exchange_strong(reporting, thread))
    {
        if (reporting == thread)
            CrashDie(signal);
        const timespec wait = {1, 0};
        for (int i = 0; i < 60; ++i)
            nanosleep(&wait, nullptr);
        CrashDie(signal);
    }
    const int savedErrno = errno;
    char threadName[17] = {};
    prctl(PR_GET_NAME, threadName, 0, 0, 0);
    const uintptr_t instruction = CrashInstructionPointer(context);
    CrashWrite("\n=== Native crash: ");
    CrashWrite(CrashSignalName(signal));
    if (signal != SIGABRT && info != nullptr)
    {
        CrashWrite(" at address ");
        CrashWriteHex(reinterpret_cast<uintptr_t>(info->si_addr));
    }
    CrashWrite(", instruction ");
    CrashWriteHex(instruction);
    CrashWrite(", thread \"");
    CrashWrite(threadName);
    CrashWrite("\" ===\n");
    // The instruction's module first: a stack too damaged to walk ends the
    // report in the walk.
    Dl_info where;
    if (instruction != 0 && dladdr(reinterpret_cast<void*>(instruction), &where) != 0 &&
        where.dli_fname != nullptr)
    {
        CrashWrite("in ");
        CrashWrite(where.dli_fname);
        CrashWrite(" +");
        CrashWriteHex(instruction - reinterpret_cast<uintptr_t>(where.dli_fbase));
        if (where.dli_sname != nullptr)
        {
            CrashWrite(" (");
            CrashWrite(where.dli_sname);
            CrashWrite(")");
        }
        CrashWrite("\n");
    }
    void* frames[kCrashMaxFrames];
    const int count = backtrace(frames, kCrashMaxFrames);
    backtrace_symbols_fd(frames, count, STDERR_FILENO);
    CrashResolveFrames(frames, count, instruction);
    CrashWrite("=== End of the native crash report ===\n");
    errno = savedErrno;
    CrashDie(signal);
}
} // namespace

void InstallCrashReport()
{
    if (gCrashReportInstalled.exchange(true))
        return;
    // The unwinder is loaded now, not inside the handler.
    void* frames[2];
    backtrace(frames, 2);
    const ssize_t length = readlink("/proc/self/exe", gCrashExecutable, sizeof(gCrashExecutable) - 1);
    gCrashExecutable[length > 0 ? length : 0] = '\0';
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&InstallCrashReport), &info) != 0)
        gCrashExecutableBase = info.dli_fbase;

    for (int signal : kCrashSignals)
    {
        struct sigaction previous = {};
        if (sigaction(signal, nullptr, &previous) != 0)
            continue;
        // A handler in place (a sanitizer's) reports the crash itself.
        if ((previous.sa_flags & SA_SIGINFO) != 0 || previous.sa_handler != SIG_DFL)
            continue;
        struct sigaction action = {};
        action.sa_sigaction = &CrashHandler;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
    }
}
