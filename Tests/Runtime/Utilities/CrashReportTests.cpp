// A native crash prints the signal, the address and the stack with the
// functions of the executable, and the process still dies of the signal:
// also while another thread holds the dynamic loader's lock, after a stack
// overflow, in a library loaded after the report was installed, where the
// report's own process cannot be made the usual way or cannot run addr2line,
// and when a second signal comes inside the report. The engine's threads
// have the alternate signal stack a stack overflow's report runs on.

#include "External/AudioKit/AudioMixer.h"
#include "Runtime/GfxDevice/opengles/HeadlessContextGLES.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/CrashReport.h"
#include "Tests/TestSupport/ExtendedRegex.h"
#include "Tests/TestSupport/InOwnProcess.h"
#include "Tests/TestSupport/NativeFault.h"
#include "Tests/TestSupport/ScopedEnvironment.h"
#include "Tests/TestSupport/TestPaths.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <fstream>
#include <link.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <new>
#include <ostream>
#include <set>
#include <string>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

// ThreadSanitizer runs a signal's handler with every signal blocked, and
// holds back signals sent to a thread.
#if defined(__SANITIZE_THREAD__)
#define QUELT_CRASH_TEST_HANDLERS_BLOCK_EVERY_SIGNAL 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QUELT_CRASH_TEST_HANDLERS_BLOCK_EVERY_SIGNAL 1
#endif
#endif

namespace
{
// A report that hangs ends the process of SIGALRM, which fails the test: a
// guard, not a timing check, far past the report's own wait for addr2line,
// for a loaded machine's slow report.
constexpr unsigned kCrashWatchdogSeconds = 120;

std::string CrashTestLibraryPath()
{
    return TestBuildPath("Tests/Runtime/Utilities/libCrashReportTestLibrary.so");
}

// The report is installed where no handler is (a sanitizer's).
void InstallTheReportWithAWatchdog()
{
    for (int signal : {SIGSEGV, SIGBUS, SIGFPE})
        std::signal(signal, SIG_DFL);
    InstallCrashReport();
    alarm(kCrashWatchdogSeconds);
}

size_t CountOf(const std::string& text, const std::string& what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++count;
    return count;
}

// One report, begun and ended once, of the case's shape (an extended
// regular expression): a process of the report's that went on as the
// crashed process would end it a second time.
class IsOneReportShaped : public ::testing::MatcherInterface<const std::string&>
{
public:
    explicit IsOneReportShaped(const char* shape) : m_Shape(shape) {}

    bool MatchAndExplain(const std::string& report, ::testing::MatchResultListener* listener) const override
    {
        const size_t begun = CountOf(report, "=== Native crash: ");
        const size_t ended = CountOf(report, "=== End of the native crash report ===");
        *listener << "begun " << begun << " times, ended " << ended << " times";
        return begun == 1 && ended == 1 && MatchesExtendedRegex(report, m_Shape);
    }

    void DescribeTo(std::ostream* out) const override { *out << "is one report shaped as " << m_Shape; }

private:
    const char* m_Shape;
};

// From here on the calling thread (and the processes it makes) get error
// for the system call, as a sandbox's filter answers.
bool RefuseSystemCall(long call, int error)
{
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(call), 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program = {static_cast<unsigned short>(std::size(filter)), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

struct RefusedCallCase
{
    const char* what;
    long call;
    int error;
    const char* report;
};

const RefusedCallCase kRefusedCallCases[] = {
#if defined(SYS_fork)
    // The report's process is made with clone instead: addr2line still names
    // the functions.
    {"the fork call is refused as missing", SYS_fork, ENOSYS,
     "=== Native crash: SIGSEGV at address 0x10(.|\n)*Frames in the executable:\n"
     "(.|\n)*FaultInNativeCode(.|\n)*=== End of the native crash report ===\n$"},
#endif
    {"addr2line cannot be run", SYS_execve, EACCES,
     "=== Native crash: SIGSEGV at address 0x10(.|\n)*Frames in the executable:\n"
     "\\(addr2line could not be run: EACCES\\)\n=== End of the native crash report ===\n$"},
};

// Actions for a handler of one argument and for one of three (SA_SIGINFO),
// nothing masked.
struct sigaction PlainAction(void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    return action;
}

struct sigaction InfoAction(void (*handler)(int, siginfo_t*, void*))
{
    struct sigaction action = {};
    action.sa_sigaction = handler;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    return action;
}

// A stand-in for the scripting runtime's handler, which makes exceptions of
// the faults of managed code.
void TakeTheFaultBehindTheReport(int, siginfo_t*, void*)
{
    const char line[] = "The handler behind the report took the fault\n";
    (void)!write(STDERR_FILENO, line, sizeof(line) - 1);
    _exit(7);
}

void SendASegmentationFault()
{
    kill(getpid(), SIGSEGV);
}

struct BehindTheReportCase
{
    const char* what;
    void (*crash)();
    bool sent;
};

const BehindTheReportCase kBehindTheReportCases[] = {
    {"a fault of an instruction", &FaultInNativeCode, false},
    {"a signal sent with kill", &SendASegmentationFault, true},
};

// The thread's state, signals blocked and so on (/proc/self/task/ID/status).
std::string ThreadStatus(long thread)
{
    std::ifstream file("/proc/self/task/" + std::to_string(thread) + "/status");
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The thread sleeps (in a system call) with signal blocked, as it does in
// signal's handler.
bool SleepsInHandlerOf(long thread, int signal)
{
    const std::string status = ThreadStatus(thread);
    const size_t blocked = status.find("\nSigBlk:\t");
    if (status.find("\nState:\tS") == std::string::npos || blocked == std::string::npos)
        return false;
    const unsigned long long mask = std::strtoull(status.c_str() + blocked + 9, nullptr, 16);
    return (mask >> (signal - 1) & 1) != 0;
}

// Standard error becomes a pipe that is full and never read: a write there
// waits for good.
bool FillStandardError()
{
    int ends[2];
    if (pipe(ends) != 0 || fcntl(ends[1], F_SETFL, O_NONBLOCK) != 0)
        return false;
    static const char s_Block[4096] = {};
    while (write(ends[1], s_Block, sizeof(s_Block)) > 0)
    {
    }
    return errno == EAGAIN && fcntl(ends[1], F_SETFL, 0) == 0 &&
           dup2(ends[1], STDERR_FILENO) == STDERR_FILENO;
}

// A thread answers whether it has an alternate signal stack when the probe
// signal reaches it.
constexpr int kStackProbeSignal = SIGUSR2;
std::atomic<int> gStackProbeAnswer{-1};

void AnswerTheStackProbe(int)
{
    stack_t stack = {};
    const bool has = sigaltstack(nullptr, &stack) == 0 && (stack.ss_flags & SS_DISABLE) == 0;
    gStackProbeAnswer.store(has ? 1 : 0);
}

std::set<long> ThreadsOfThisProcess()
{
    std::set<long> threads;
    if (DIR* folder = opendir("/proc/self/task"))
    {
        while (const dirent* entry = readdir(folder))
            if (entry->d_name[0] != '.')
                threads.insert(std::strtol(entry->d_name, nullptr, 10));
        closedir(folder);
    }
    return threads;
}

// Asks the first thread that starts after it was made, again and again while
// that thread lasts, whether it has an alternate signal stack (a thread gets
// its stack at the top of its body, a moment after it starts).
class AlternateStackProbe
{
public:
    enum Answer
    {
        kNoThread,
        kNoStack,
        kStack
    };

    AlternateStackProbe() : m_Before(ThreadsOfThisProcess())
    {
        struct sigaction action = PlainAction(&AnswerTheStackProbe);
        action.sa_flags = SA_RESTART | SA_ONSTACK;
        sigaction(kStackProbeSignal, &action, nullptr);
        m_Prober = std::thread([this] { Probe(); });
    }
    ~AlternateStackProbe()
    {
        m_Stop.store(true);
        m_Prober.join();
    }

    // Waits (at most a while) for the thread to say it has one.
    void WaitForTheStack() const
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!m_Done.load() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    bool Done() const { return m_Done.load(); }

    // Once the prober has ended.
    Answer Finish()
    {
        m_Stop.store(true);
        if (m_Prober.joinable())
            m_Prober.join();
        return m_Answer;
    }

private:
    void Probe()
    {
        const long self = syscall(SYS_gettid);
        long target = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!m_Stop.load() && m_Answer != kStack && std::chrono::steady_clock::now() < until)
        {
            if (target == 0)
            {
                for (long thread : ThreadsOfThisProcess())
                    if (thread != self && m_Before.count(thread) == 0)
                    {
                        target = thread;
                        break;
                    }
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                continue;
            }
            gStackProbeAnswer.store(-1);
            if (syscall(SYS_tgkill, getpid(), target, kStackProbeSignal) != 0)
                break; // the thread has ended
            const auto asked = std::chrono::steady_clock::now();
            while (gStackProbeAnswer.load() < 0 &&
                   std::chrono::steady_clock::now() - asked < std::chrono::seconds(2))
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            if (gStackProbeAnswer.load() >= 0)
                m_Answer = gStackProbeAnswer.load() == 1 ? kStack : kNoStack;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        m_Done.store(true);
    }

    std::set<long> m_Before;
    std::atomic<bool> m_Stop{false};
    std::atomic<bool> m_Done{false};
    Answer m_Answer = kNoThread;
    std::thread m_Prober;
};

void* WaitForTheProbe(void* probe)
{
    static_cast<const AlternateStackProbe*>(probe)->WaitForTheStack();
    return nullptr;
}

void StartAnEngineThread(AlternateStackProbe& probe)
{
    Thread thread;
    thread.Run(&WaitForTheProbe, &probe);
    thread.WaitForExit();
}

void StartTheMixersOutputThread(AlternateStackProbe& probe)
{
    FMOD::System* system = nullptr;
    if (CreateMixerSystem(&system) != FMOD_OK || system->setOutput(FMOD_OUTPUTTYPE_NOSOUND) != FMOD_OK ||
        system->init(8, FMOD_INIT_NORMAL, nullptr) != FMOD_OK)
    {
        std::fprintf(stderr, "The mixer did not start\n");
        std::_Exit(2);
    }
    probe.WaitForTheStack();
    system->release();
}

// The helper makes a context while this thread initialises the display.
void StartTheHeadlessDisplaysHelper(AlternateStackProbe&)
{
    HeadlessContextGLES::BeginDisplayInitialization();
    HeadlessContextGLES::FinishDisplayInitialization();
}

struct EngineThreadCase
{
    const char* thread;
    void (*start)(AlternateStackProbe& probe);
};

const EngineThreadCase kEngineThreadCases[] = {
    {"an engine Thread", &StartAnEngineThread},
    {"the mixer's output thread", &StartTheMixersOutputThread},
    {"the headless display's helper", &StartTheHeadlessDisplaysHelper},
};

// Each holds the loader's lock for good once it has written a byte to ready;
// one that could not writes a zero.
void HoldTheLoaderInAConstructor(int ready)
{
    setenv("QUELT_CRASH_TEST_BLOCK_FD", std::to_string(ready).c_str(), 1);
    dlopen(CrashTestLibraryPath().c_str(), RTLD_NOW);
    std::fprintf(stderr, "The test library's constructor did not block: %s\n", dlerror());
    const char failed = 0;
    (void)!write(ready, &failed, 1);
}

int BlockInTheModuleWalk(dl_phdr_info*, size_t, void* data)
{
    const char byte = 1;
    (void)!write(*static_cast<int*>(data), &byte, 1);
    for (;;)
        pause();
}

void HoldTheLoaderInAModuleWalk(int ready)
{
    dl_iterate_phdr(&BlockInTheModuleWalk, &ready);
}

struct LoaderLockCase
{
    const char* where;
    void (*hold)(int ready);
};

const LoaderLockCase kLoaderLockCases[] = {
    {"a library's constructor inside dlopen", &HoldTheLoaderInAConstructor},
    {"a callback of dl_iterate_phdr", &HoldTheLoaderInAModuleWalk},
};

void* OverflowTheStackEntry(void*)
{
    OverflowTheStack(0);
    return nullptr;
}

void OverflowOnTheMainThread()
{
    OverflowTheStack(0);
}

void OverflowOnAnEngineThread()
{
    Thread thread;
    thread.Run(&OverflowTheStackEntry, nullptr);
    thread.WaitForExit();
}

struct OverflowCase
{
    const char* where;
    void (*overflow)();
};

const OverflowCase kOverflowCases[] = {
    {"the main thread", &OverflowOnTheMainThread},
    {"an engine thread", &OverflowOnAnEngineThread},
};

void (*gFaultInLoadedLibrary)() = nullptr;

void* FaultInLoadedLibraryEntry(void*)
{
    gFaultInLoadedLibrary();
    return nullptr;
}

// An engine thread's start takes the modules loaded since the install.
void FaultOnAnEngineThread()
{
    Thread thread;
    thread.Run(&FaultInLoadedLibraryEntry, nullptr);
    thread.WaitForExit();
}

// Nothing took the modules since: the report's process names the library.
void FaultOnThisThread()
{
    gFaultInLoadedLibrary();
}

struct LoadedLibraryCase
{
    const char* where;
    void (*fault)();
    const char* report;
};

const LoadedLibraryCase kLoadedLibraryCases[] = {
    {"an engine thread started after the load", &FaultOnAnEngineThread,
     "=== Native crash: SIGSEGV at address 0x10, instruction 0x[0-9a-f]+, thread \"[^\"]*\" ===\n"
     "in [^\n]*/libCrashReportTestLibrary.so \\+0x[0-9a-f]+\n"
     "(.|\n)*libCrashReportTestLibrary.so\\(\\+0x[0-9a-f]+\\) \\[0x[0-9a-f]+\\]\n"
     "(.|\n)*=== End of the native crash report ==="},
    {"the thread that loaded it", &FaultOnThisThread,
     "=== Native crash: SIGSEGV at address 0x10, instruction 0x[0-9a-f]+, thread \"[^\"]*\" ===\n"
     "(.|\n)*\\?\\? \\[0x[0-9a-f]+\\]\n"
     "(.|\n)*Frames in modules loaded since the report took them:\n"
     "[^\n]*/libCrashReportTestLibrary.so\\(\\+0x[0-9a-f]+\\) \\[0x[0-9a-f]+\\]\n"
     "(.|\n)*=== End of the native crash report ==="},
};

constexpr char kLibraryLoadedAt[] = "The test library is loaded at ";
constexpr char kLibraryFrame[] = "libCrashReportTestLibrary.so(+";

// The report has the case's shape (an extended regular expression, as death
// tests read them), and every frame it places in the test library,
// "...libCrashReportTestLibrary.so(+OFFSET) [ADDRESS]", lies OFFSET past where
// the crashing process said the library was loaded.
class NamesTheLibraryAtItsOffsets : public ::testing::MatcherInterface<const std::string&>
{
public:
    explicit NamesTheLibraryAtItsOffsets(const char* shape) : m_Shape(shape) {}

    bool MatchAndExplain(const std::string& report, ::testing::MatchResultListener* listener) const override
    {
        if (!MatchesExtendedRegex(report, m_Shape))
        {
            *listener << "the report does not have the shape";
            return false;
        }
        const size_t loaded = report.find(kLibraryLoadedAt);
        if (loaded == std::string::npos)
        {
            *listener << "the process did not say where the library was loaded";
            return false;
        }
        const uintptr_t base =
            std::strtoull(report.c_str() + loaded + sizeof(kLibraryLoadedAt) - 1, nullptr, 16);
        for (size_t at = report.find(kLibraryFrame); at != std::string::npos;
             at = report.find(kLibraryFrame, at + 1))
        {
            uintptr_t offset = 0;
            uintptr_t address = 0;
            if (std::sscanf(report.c_str() + at + sizeof(kLibraryFrame) - 1,
                            "0x%" SCNxPTR ") [0x%" SCNxPTR "]", &offset, &address) != 2 ||
                address - offset != base)
            {
                *listener << "a frame in the library is not at its offset: "
                          << report.substr(at, report.find('\n', at) - at);
                return false;
            }
        }
        return true;
    }

    void DescribeTo(std::ostream* out) const override
    {
        *out << "has the shape " << m_Shape << " and names the library's frames at their offsets";
    }

private:
    const char* m_Shape;
};

// A write of the action behind the report, paused half-way: the report's
// sigaction reads the handler in place (through the function below) just
// before it copies the action, and then the copy's source loses its second
// page, so the copy faults in its middle. The fault goes to the report's
// front handler, which calls the action behind it.
std::atomic<char*> gPageToTakeAway{nullptr};
char* gPageTakenAway = nullptr;
std::atomic<int> gCalledDuringTheWrite{0};
constexpr int kCalledTheFirstAction = 1;
constexpr int kCalledTheSecondAction = 2;

int TakeAwayAPageAtTheNextRead(int signal, const struct sigaction* action, struct sigaction* previous)
{
    if (action == nullptr)
        if (char* page = gPageToTakeAway.exchange(nullptr))
            mprotect(page, static_cast<size_t>(sysconf(_SC_PAGESIZE)), PROT_NONE);
    return sigaction(signal, action, previous);
}

void GiveThePageBack()
{
    mprotect(gPageTakenAway, static_cast<size_t>(sysconf(_SC_PAGESIZE)), PROT_READ | PROT_WRITE);
}

// The two actions set in turn: a handler of one argument and one of three.
void TheFirstAction(int)
{
    gCalledDuringTheWrite.store(kCalledTheFirstAction);
    GiveThePageBack();
}

void TheSecondAction(int, siginfo_t*, void*)
{
    gCalledDuringTheWrite.store(kCalledTheSecondAction);
    GiveThePageBack();
}

// Sends the calling thread SIGUSR1 from inside the report's sigaction (as it
// sets the report's front handler), as a signal that comes while the thread
// sets a crash handler.
std::atomic<bool> gInterruptInside{false};
std::atomic<int> gReadInTheHandler{0};

int SetAndInterrupt(int signal, const struct sigaction* action, struct sigaction* previous)
{
    const int result = sigaction(signal, action, previous);
    if (action != nullptr && gInterruptInside.exchange(false))
        syscall(SYS_tgkill, getpid(), syscall(SYS_gettid), SIGUSR1);
    return result;
}

// Runs body in a process of its own, the report installed and its calls of
// the C library's sigaction going through system.
template <class Body> void InOwnProcessWithTheReportCalling(CrashSigactionFunction system, Body body)
{
    InOwnProcess(
        [&]
        {
            InstallTheReportWithAWatchdog();
            SetCrashReportSystemSigaction(system);
            body();
            SetCrashReportSystemSigaction(nullptr);
        });
}

// A handler that reads the crash handlers, as the scripting runtime's may.
void ReadTheCrashHandlers(int)
{
    struct sigaction behind = {};
    const bool read = CrashReportSigaction(SIGSEGV, nullptr, &behind) == 0 &&
                      behind.sa_sigaction == &TakeTheFaultBehindTheReport;
    gReadInTheHandler.store(read ? 1 : 2);
}
} // namespace

TEST(CrashReport, ANativeCrashPrintsItsStackAndDiesOfTheSignal)
{
    ThreadsafeDeathTests style;
    EXPECT_EXIT(
        {
            // The report is installed where no handler is (a sanitizer's).
            std::signal(SIGSEGV, SIG_DFL);
            InstallCrashReport();
            InstallCrashReport(); // a second call changes nothing
            std::thread(FaultInNativeCode).join();
        },
        ::testing::KilledBySignal(SIGSEGV),
        "=== Native crash: SIGSEGV at address 0x10, instruction 0x[0-9a-f]+, thread \"[^\"]*\" ===\n"
        "in [^\n]*Test_Runtime_Utilities \\+0x[0-9a-f]+\n"
        "(.|\n)*FaultInNativeCode(.|\n)*=== End of the native crash report ===");
}

TEST(CrashReport, ACrashWhileAnotherThreadHoldsTheLoadersLockEndsByTheSignal)
{
    ThreadsafeDeathTests style;
    for (const LoaderLockCase& holder : kLoaderLockCases)
    {
        SCOPED_TRACE(holder.where);
        EXPECT_EXIT(
            {
                InstallTheReportWithAWatchdog();
                int ready[2];
                if (pipe(ready) != 0)
                    std::_Exit(2);
                std::thread(holder.hold, ready[1]).detach();
                char byte = 0;
                if (read(ready[0], &byte, 1) != 1 || byte != 1)
                    std::_Exit(3);
                FaultInNativeCode();
            },
            ::testing::KilledBySignal(SIGSEGV),
            "=== Native crash: SIGSEGV at address 0x10, instruction 0x[0-9a-f]+, thread \"[^\"]*\" ===\n"
            "in [^\n]*Test_Runtime_Utilities \\+0x[0-9a-f]+\n"
            "(.|\n)*FaultInNativeCode(.|\n)*=== End of the native crash report ===");
    }
}

TEST(CrashReport, AStackOverflowPrintsItsReportAndDiesOfTheSignal)
{
    ThreadsafeDeathTests style;
    for (const OverflowCase& overflow : kOverflowCases)
    {
        SCOPED_TRACE(overflow.where);
        EXPECT_EXIT(
            {
                InstallTheReportWithAWatchdog();
                overflow.overflow();
            },
            ::testing::KilledBySignal(SIGSEGV),
            "=== Native crash: SIGSEGV at address 0x[0-9a-f]+, instruction 0x[0-9a-f]+, thread \"[^\"]*\" "
            "===\n"
            "in [^\n]*Test_Runtime_Utilities \\+0x[0-9a-f]+\n"
            "[^\n]*Test_Runtime_Utilities\\(\\+0x[0-9a-f]+\\) \\[0x[0-9a-f]+\\]\n"
            "(.|\n)*OverflowTheStack(.|\n)*=== End of the native crash report ===");
    }
}

TEST(CrashReport, ACrashInALibraryLoadedAfterTheInstallNamesTheLibrary)
{
    ThreadsafeDeathTests style;
    for (const LoadedLibraryCase& loaded : kLoadedLibraryCases)
    {
        SCOPED_TRACE(loaded.where);
        EXPECT_EXIT(
            {
                InstallTheReportWithAWatchdog();
                void* library = dlopen(CrashTestLibraryPath().c_str(), RTLD_NOW);
                if (library != nullptr)
                    gFaultInLoadedLibrary =
                        reinterpret_cast<void (*)()>(dlsym(library, "FaultInLoadedLibrary"));
                Dl_info where;
                if (gFaultInLoadedLibrary == nullptr ||
                    dladdr(reinterpret_cast<void*>(gFaultInLoadedLibrary), &where) == 0)
                {
                    std::fprintf(stderr, "The test library did not load: %s\n", dlerror());
                    std::_Exit(2);
                }
                std::fprintf(stderr, "%s0x%" PRIxPTR "\n", kLibraryLoadedAt,
                             reinterpret_cast<uintptr_t>(where.dli_fbase));
                loaded.fault();
            },
            ::testing::KilledBySignal(SIGSEGV),
            ::testing::Matcher<const std::string&>(new NamesTheLibraryAtItsOffsets(loaded.report)));
    }
}

TEST(CrashReport, AReportThatCannotMakeItsProcessOrRunAddr2lineEndsOnce)
{
    ThreadsafeDeathTests style;
    for (const RefusedCallCase& refused : kRefusedCallCases)
    {
        SCOPED_TRACE(refused.what);
        EXPECT_EXIT(
            {
                InstallTheReportWithAWatchdog();
                if (!RefuseSystemCall(refused.call, refused.error))
                {
                    std::fprintf(stderr, "No filter of system calls: %s\n", std::strerror(errno));
                    std::_Exit(2);
                }
                FaultInNativeCode();
            },
            ::testing::KilledBySignal(SIGSEGV),
            ::testing::Matcher<const std::string&>(new IsOneReportShaped(refused.report)));
    }
}

// A signal on the reporting thread inside the report (here while the report
// waits on a full standard error) ends the process at once by that signal:
// a crash in the report would otherwise wait for the report to end it.
TEST(CrashReport, ASignalInsideTheReportOnItsThreadEndsTheProcessAtOnce)
{
#if defined(QUELT_CRASH_TEST_HANDLERS_BLOCK_EVERY_SIGNAL)
    GTEST_SKIP() << "ThreadSanitizer runs a handler with every signal blocked: the second waits for its end";
#endif
    ThreadsafeDeathTests style;
    EXPECT_EXIT(
        {
            InstallTheReportWithAWatchdog();
            const long thread = syscall(SYS_gettid);
            if (!FillStandardError())
                std::_Exit(2);
            std::thread(
                [thread]
                {
                    while (!SleepsInHandlerOf(thread, SIGSEGV))
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    syscall(SYS_tgkill, getpid(), thread, SIGBUS);
                    // Still here: the report went on (or waits) instead.
                    std::this_thread::sleep_for(std::chrono::seconds(kCrashWatchdogSeconds));
                    std::_Exit(5);
                })
                .detach();
            FaultInNativeCode();
        },
        ::testing::KilledBySignal(SIGBUS), "");
}

// Every thread the engine makes has an alternate signal stack (where the
// sanitizer gives every thread one, it is asked not to).
TEST(CrashReport, EngineThreadsHaveAnAlternateSignalStack)
{
#if defined(QUELT_CRASH_TEST_HANDLERS_BLOCK_EVERY_SIGNAL)
    GTEST_SKIP() << "ThreadSanitizer holds back the probe signal: the threads never answer it";
#endif
    ThreadsafeDeathTests style;
    const char* asan = std::getenv("ASAN_OPTIONS");
    ScopedEnvironment noSanitizerStacks(
        "ASAN_OPTIONS", ((asan != nullptr ? std::string(asan) + ":" : "") + "use_sigaltstack=0").c_str());
    for (const EngineThreadCase& engine : kEngineThreadCases)
    {
        SCOPED_TRACE(engine.thread);
        EXPECT_EXIT(
            {
                AlternateStackProbe probe;
                engine.start(probe);
                switch (probe.Finish())
                {
                case AlternateStackProbe::kStack:
                    std::_Exit(0);
                case AlternateStackProbe::kNoStack:
                    std::fprintf(stderr, "The thread has no alternate signal stack\n");
                    std::_Exit(3);
                case AlternateStackProbe::kNoThread:
                    std::fprintf(stderr, "No thread was started, or it ended before it was asked\n");
                    std::_Exit(4);
                }
            },
            ::testing::ExitedWithCode(0), "");
    }
}

// A handler another library sets for a crash signal through the player's
// sigaction goes behind the report at once: that library reads back its own
// handler, gets the faults of instructions, and a signal that was sent goes
// to the report.
TEST(CrashReport, AHandlerSetAfterTheReportGetsTheFaultsAndTheReportTheSentSignals)
{
    ThreadsafeDeathTests style;
    for (const BehindTheReportCase& crash : kBehindTheReportCases)
    {
        SCOPED_TRACE(crash.what);
        auto checkAndCrash = [&crash]
        {
            InstallTheReportWithAWatchdog();
            const struct sigaction runtime = InfoAction(&TakeTheFaultBehindTheReport);
            struct sigaction found = {};
            struct sigaction readBack = {};
            struct sigaction inPlace = {};
            if (CrashReportSigaction(SIGSEGV, &runtime, &found) != 0 ||
                CrashReportSigaction(SIGSEGV, nullptr, &readBack) != 0 ||
                sigaction(SIGSEGV, nullptr, &inPlace) != 0)
                std::_Exit(2);
            if (found.sa_sigaction == &TakeTheFaultBehindTheReport ||
                readBack.sa_sigaction != &TakeTheFaultBehindTheReport ||
                inPlace.sa_sigaction == &TakeTheFaultBehindTheReport)
            {
                std::fprintf(stderr, "The handler is not behind the report\n");
                std::_Exit(3);
            }
            crash.crash();
        };
        if (crash.sent)
            EXPECT_EXIT(checkAndCrash(), ::testing::KilledBySignal(SIGSEGV),
                        "=== Native crash: SIGSEGV sent by the process itself(.|\n)*=== End of the native "
                        "crash report ===");
        else
            EXPECT_EXIT(checkAndCrash(), ::testing::ExitedWithCode(7),
                        "The handler behind the report took the fault");
    }
}

// A fault while the action behind the report is being set calls a whole
// action: here each write is paused half-way (its source faults in its
// middle), in the second set and in those after it, and the fault calls the
// action set before, not the new handler with the old flags.
TEST(CrashReport, AFaultWhileTheActionBehindTheReportIsSetCallsAWholeAction)
{
    InOwnProcessWithTheReportCalling(
        &TakeAwayAPageAtTheNextRead,
        []
        {
            const struct sigaction actions[] = {PlainAction(&TheFirstAction), InfoAction(&TheSecondAction)};
            const int called[] = {kCalledTheFirstAction, kCalledTheSecondAction};
            ASSERT_EQ(CrashReportSigaction(SIGSEGV, &actions[0], nullptr), 0);
            // The report's front handler, put back by hand after the report
            // lets it go: the report holds the action before behind it and
            // sets the next one as a new handler (it reads the one in place
            // first).
            struct sigaction front = {};
            ASSERT_EQ(sigaction(SIGSEGV, nullptr, &front), 0);
            const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
            void* pages = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            ASSERT_NE(pages, MAP_FAILED);
            gPageTakenAway = static_cast<char*>(pages) + page;
            for (int set = 1; set <= 4; ++set)
            {
                SCOPED_TRACE(set);
                const struct sigaction byDefault = PlainAction(SIG_DFL);
                ASSERT_EQ(CrashReportSigaction(SIGSEGV, &byDefault, nullptr), 0);
                ASSERT_EQ(sigaction(SIGSEGV, &front, nullptr), 0);

                // The new action ends 88 bytes into the second page: its
                // handler and part of its mask lie before, its flags after.
                auto* beingSet = new (gPageTakenAway - 64) struct sigaction(actions[set % 2]);
                gCalledDuringTheWrite.store(0);
                gPageToTakeAway.store(gPageTakenAway);
                EXPECT_EQ(CrashReportSigaction(SIGSEGV, beingSet, nullptr), 0);
                EXPECT_EQ(gCalledDuringTheWrite.load(), called[(set - 1) % 2]);

                struct sigaction readBack = {};
                EXPECT_EQ(CrashReportSigaction(SIGSEGV, nullptr, &readBack), 0);
                EXPECT_EQ(readBack.sa_handler, actions[set % 2].sa_handler);
                EXPECT_EQ(readBack.sa_flags, actions[set % 2].sa_flags);
            }
            munmap(pages, 2 * page);
        });
}

// A handler that calls the report's sigaction on a thread that a signal
// interrupted inside it does not wait for that thread (for good): it runs
// once the thread is out, and reads the handler just set.
TEST(CrashReport, AHandlerCallingSigactionOnAThreadInsideItDoesNotHang)
{
    const auto readInAHandlerInside = []
    {
        const struct sigaction read = PlainAction(&ReadTheCrashHandlers);
        ASSERT_EQ(sigaction(SIGUSR1, &read, nullptr), 0);
        const struct sigaction runtime = InfoAction(&TakeTheFaultBehindTheReport);
        gInterruptInside.store(true);
        EXPECT_EQ(CrashReportSigaction(SIGSEGV, &runtime, nullptr), 0);
        EXPECT_FALSE(gInterruptInside.load()) << "the thread was not interrupted inside";
        EXPECT_EQ(gReadInTheHandler.load(), 1);
    };
    InOwnProcessWithTheReportCalling(&SetAndInterrupt, readInAHandlerInside);
}

#undef QUELT_CRASH_TEST_HANDLERS_BLOCK_EVERY_SIGNAL
