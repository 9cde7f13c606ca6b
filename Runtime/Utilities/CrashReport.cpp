#include "Runtime/Utilities/CrashReport.h"

#include "Runtime/Threads/Mutex.h"
#include "Runtime/Utilities/CrashPublishedAction.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <iterator>
#include <link.h>
#include <sys/mman.h>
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
// The modules a report can name, and the bytes their paths may take.
constexpr int kCrashMaxModules = 512;
constexpr size_t kCrashModuleNameBytes = 64 * 1024;
// The handler, the unwinder and the fork's child use a few kilobytes of the
// alternate stack; a sanitizer's instrumentation takes more.
constexpr size_t kCrashSignalStackBytes = 64 * 1024;

struct CrashModule
{
    uintptr_t base; // the load bias: an address in the file is address - base
    uintptr_t begin;
    uintptr_t end;
    const char* name;
};

// The loaded modules as a refresh found them, with the loader's counts of
// loads and unloads at that time.
struct CrashModuleTable
{
    CrashModule modules[kCrashMaxModules];
    int count;
    int program; // the executable's index, -1 when not found
    char names[kCrashModuleNameBytes];
    size_t namesUsed;
    unsigned long long loads;
    unsigned long long unloads;
};

std::atomic<bool> gCrashReportInstalled{false};
// Per crash signal (in kCrashSignals' order): the action that reports it,
// the report's own or a sanitizer's that was in place at the install; and,
// where the report was put in front of a handler installed later, that
// handler's action.
struct sigaction gCrashReportActions[std::size(kCrashSignals)];
CrashPublishedAction gCrashBehindActions[std::size(kCrashSignals)];
bool gCrashInFront[std::size(kCrashSignals)];
// The C library's sigaction where the executable defines its own.
std::atomic<CrashSigactionFunction> gCrashSystemSigaction{nullptr};

int CrashSigaction(int signal, const struct sigaction* action, struct sigaction* previous)
{
    const CrashSigactionFunction system = gCrashSystemSigaction.load();
    return system != nullptr ? system(signal, action, previous) : sigaction(signal, action, previous);
}
std::atomic<long> gCrashReportingThread{0};
char gCrashExecutable[4096];
// The handler reads the published table only; a refresh fills the other one
// and then publishes it, and none starts once a report has begun.
CrashModuleTable gCrashModuleTables[2];
std::atomic<const CrashModuleTable*> gCrashModules{nullptr};

void CrashWriteBytes(const char* text, size_t left)
{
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

void CrashWrite(const char* text)
{
    CrashWriteBytes(text, std::strlen(text));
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

// The decimal digits of value, into out (at least 21 bytes).
void CrashFormatDecimal(unsigned long value, char* out)
{
    char digits[20];
    int count = 0;
    do
    {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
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

int CrashAddModule(dl_phdr_info* info, size_t size, void* data)
{
    CrashModuleTable& table = *static_cast<CrashModuleTable*>(data);
    if (table.count == 0 && size >= offsetof(dl_phdr_info, dlpi_subs) + sizeof(info->dlpi_subs))
    {
        table.loads = info->dlpi_adds;
        table.unloads = info->dlpi_subs;
    }
    if (table.count == kCrashMaxModules)
        return 1;
    uintptr_t begin = UINTPTR_MAX;
    uintptr_t end = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i)
    {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD)
            continue;
        begin = std::min<uintptr_t>(begin, info->dlpi_addr + segment.p_vaddr);
        end = std::max<uintptr_t>(end, info->dlpi_addr + segment.p_vaddr + segment.p_memsz);
    }
    // The loader lists the executable first, without a name.
    const bool program = table.count == 0 && (info->dlpi_name == nullptr || info->dlpi_name[0] == '\0');
    if (begin >= end)
        return 0;
    const char* name = program ? gCrashExecutable : info->dlpi_name;
    if (name == nullptr || name[0] == '\0')
        name = "??";
    const size_t length = std::strlen(name) + 1;
    if (length <= kCrashModuleNameBytes - table.namesUsed)
    {
        std::memcpy(table.names + table.namesUsed, name, length);
        name = table.names + table.namesUsed;
        table.namesUsed += length;
    }
    else
    {
        name = "??";
    }
    if (program)
        table.program = table.count;
    table.modules[table.count++] = {info->dlpi_addr, begin, end, name};
    return 0;
}

int CrashReadLoadCounts(dl_phdr_info* info, size_t size, void* data)
{
    auto* counts = static_cast<unsigned long long*>(data);
    if (size >= offsetof(dl_phdr_info, dlpi_subs) + sizeof(info->dlpi_subs))
    {
        counts[0] = info->dlpi_adds;
        counts[1] = info->dlpi_subs;
    }
    return 1;
}

// Takes the loaded modules again when the loader has loaded or unloaded one
// since the last time. Never called inside the handler (dl_iterate_phdr takes
// the loader's lock).
void CrashRefreshModules()
{
    static Mutex& s_Mutex = *new Mutex();
    Mutex::AutoLock lock(s_Mutex);
    if (gCrashReportingThread.load() != 0)
        return;
    const CrashModuleTable* published = gCrashModules.load();
    unsigned long long counts[2] = {0, 0};
    dl_iterate_phdr(&CrashReadLoadCounts, counts);
    if (published != nullptr && counts[0] != 0 && published->loads == counts[0] &&
        published->unloads == counts[1])
        return;
    CrashModuleTable& table =
        published == &gCrashModuleTables[0] ? gCrashModuleTables[1] : gCrashModuleTables[0];
    table.count = 0;
    table.program = -1;
    table.namesUsed = 0;
    table.loads = 0;
    table.unloads = 0;
    dl_iterate_phdr(&CrashAddModule, &table);
    gCrashModules.store(&table);
}

const CrashModule* CrashFindModule(const CrashModuleTable* table, uintptr_t address)
{
    if (table == nullptr)
        return nullptr;
    for (int i = 0; i < table->count; ++i)
    {
        const CrashModule& module = table->modules[i];
        if (address >= module.begin && address < module.end)
            return &module;
    }
    return nullptr;
}

// One frame: "module(+offset) [address]", "?? [address]" outside every module
// known (code made at run time, or a module loaded since the last refresh).
void CrashWriteFrame(const CrashModuleTable* table, uintptr_t address)
{
    const CrashModule* module = CrashFindModule(table, address);
    if (module != nullptr)
    {
        CrashWrite(module->name);
        CrashWrite("(+");
        CrashWriteHex(address - module->base);
        CrashWrite(")");
    }
    else
    {
        CrashWrite("??");
    }
    CrashWrite(" [");
    CrashWriteHex(address);
    CrashWrite("]\n");
}

// A process of the report's own, without the fork handlers (a crash inside
// the allocator holds its locks). Where the fork call is missing or refused
// (ENOSYS: a kernel without it, or a sandbox's filter), clone with only the
// child's exit signal is the same.
pid_t CrashFork()
{
    long child = -1;
    errno = ENOSYS;
#if defined(SYS_fork)
    child = syscall(SYS_fork);
    if (child != -1 || errno != ENOSYS)
        return static_cast<pid_t>(child);
#endif
#if defined(SYS_clone)
    child = syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0);
#endif
    return static_cast<pid_t>(child);
}

// The hexadecimal number at text (no "0x"); answers where it ends.
const char* CrashReadHex(const char* text, const char* end, uintptr_t& value)
{
    value = 0;
    for (; text < end; ++text)
    {
        const char c = *text;
        if (c >= '0' && c <= '9')
            value = value << 4 | static_cast<uintptr_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            value = value << 4 | static_cast<uintptr_t>(c - 'a' + 10);
        else
            break;
    }
    return text;
}

// Past the field at text and the spaces after it.
const char* CrashSkipField(const char* text, const char* end)
{
    while (text < end && *text != ' ')
        ++text;
    while (text < end && *text == ' ')
        ++text;
    return text;
}

struct CrashMapsReader
{
    const CrashModuleTable* table;
    void* const* frames;
    int count;
    // The file whose mapping at offset 0 was seen last: where its module
    // begins.
    char basePath[4096];
    size_t basePathLength;
    uintptr_t base;
    bool anyWritten;
};

// One line of /proc/self/maps: "begin-end perms offset device inode path".
void CrashReadMapsLine(CrashMapsReader& reader, const char* line, const char* end)
{
    uintptr_t begin = 0;
    uintptr_t stop = 0;
    uintptr_t offset = 0;
    const char* field = CrashReadHex(line, end, begin);
    if (field == end || *field != '-')
        return;
    field = CrashReadHex(field + 1, end, stop);
    field = CrashSkipField(field, end);
    field = CrashReadHex(CrashSkipField(field, end), end, offset);
    const char* path = CrashSkipField(CrashSkipField(CrashSkipField(field, end), end), end);
    const size_t pathLength = static_cast<size_t>(end - path);
    if (pathLength == 0 || *path != '/' || pathLength >= sizeof(reader.basePath))
        return;
    // The lines go up in address: a module begins at its file's first
    // mapping from offset 0 (later segments may map from offset 0 too).
    bool sameFile =
        pathLength == reader.basePathLength && std::memcmp(path, reader.basePath, pathLength) == 0;
    if (offset == 0 && !sameFile)
    {
        std::memcpy(reader.basePath, path, pathLength);
        reader.basePathLength = pathLength;
        reader.base = begin;
        sameFile = true;
    }
    for (int i = 0; i < reader.count; ++i)
    {
        const uintptr_t address = reinterpret_cast<uintptr_t>(reader.frames[i]);
        if (address < begin || address >= stop || CrashFindModule(reader.table, address) != nullptr)
            continue;
        if (!reader.anyWritten)
            CrashWrite("Frames in modules loaded since the report took them:\n");
        reader.anyWritten = true;
        CrashWriteBytes(path, pathLength);
        CrashWrite("(+");
        CrashWriteHex(address - (sameFile ? reader.base : begin - offset));
        CrashWrite(") [");
        CrashWriteHex(address);
        CrashWrite("]\n");
    }
}

// In the report's child: the frames outside every module taken before the
// crash, named from the process's map of its memory, which reads without the
// loader. Code made at run time lies in no file and stays unnamed.
void CrashNameFramesFromMaps(const CrashModuleTable* table, void* const* frames, int count)
{
    const int maps = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps < 0)
        return;
    static CrashMapsReader s_Reader;
    s_Reader = {table, frames, count, {}, 0, 0, false};
    static char s_Buffer[8192];
    size_t held = 0;
    for (;;)
    {
        const ssize_t got = read(maps, s_Buffer + held, sizeof(s_Buffer) - held);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        held += static_cast<size_t>(got);
        size_t lineStart = 0;
        for (size_t i = 0; i < held; ++i)
        {
            if (s_Buffer[i] != '\n')
                continue;
            CrashReadMapsLine(s_Reader, s_Buffer + lineStart, s_Buffer + i);
            lineStart = i + 1;
        }
        // The start of a line goes to the front; a line longer than the
        // buffer is dropped.
        if (lineStart == 0 && held == sizeof(s_Buffer))
            lineStart = held;
        std::memmove(s_Buffer, s_Buffer + lineStart, held - lineStart);
        held -= lineStart;
    }
    close(maps);
}

// The report's process ends by the system call itself: nothing of the
// crashed process's (its buffered output, a sanitizer's exit work) runs.
[[noreturn]] void CrashChildExit(int status)
{
    for (;;)
        syscall(SYS_exit_group, status);
}

// The body of the report's own process: the frames outside the modules
// known (above), then addr2line's names for the frames in the executable
// (arguments, or none). It never returns, whatever fails: a child that went
// back into the handler would go on as a second copy of the crashed process.
[[noreturn]] void CrashResolveInChild(const CrashModuleTable* table, void* const* frames, int count,
                                      bool unknown, const char* const* arguments)
{
    if (unknown)
        CrashNameFramesFromMaps(table, frames, count);
    if (arguments == nullptr)
        CrashChildExit(0);
    CrashWrite("Frames in the executable:\n");
    dup2(STDERR_FILENO, STDOUT_FILENO);
    char* const* argv = const_cast<char* const*>(arguments);
    execve("/usr/bin/addr2line", argv, environ);
    if (errno == ENOENT)
        execve("/bin/addr2line", argv, environ);
    const int error = errno;
    CrashWrite(error == ENOENT ? "(addr2line is not installed)\n" : "(addr2line could not be run: ");
    if (error != ENOENT)
    {
        CrashWrite(strerrorname_np(error) != nullptr ? strerrorname_np(error) : "an error");
        CrashWrite(")\n");
    }
    CrashChildExit(127);
}

// In a process of the report's own, which is not waited for longer than
// kCrashResolveMilliseconds: the frames outside the modules known, and the
// functions and source lines of the frames in the executable.
void CrashResolveFrames(const CrashModuleTable* table, void* const* frames, int count,
                        uintptr_t faultingInstruction)
{
    if (table == nullptr)
        return;
    const CrashModule* program = table->program >= 0 ? &table->modules[table->program] : nullptr;
    static char offsets[kCrashMaxFrames][24];
    const char* arguments[8 + kCrashMaxFrames] = {"addr2line",     "-C", "-f", "-i", "-p", "-e",
                                                  gCrashExecutable};
    int argumentCount = 7;
    bool unknown = false;
    for (int i = 0; i < count; ++i)
    {
        uintptr_t address = reinterpret_cast<uintptr_t>(frames[i]);
        const CrashModule* module = CrashFindModule(table, address);
        unknown = unknown || module == nullptr;
        if (module == nullptr || module != program || gCrashExecutable[0] == '\0')
            continue;
        // A return address lies after its call; the faulting instruction is
        // exact.
        if (address != faultingInstruction)
            --address;
        CrashFormatHex(address - program->base, offsets[argumentCount - 7]);
        arguments[argumentCount] = offsets[argumentCount - 7];
        ++argumentCount;
    }
    if (argumentCount == 7 && !unknown)
        return;
    arguments[argumentCount] = nullptr;
    const pid_t child = CrashFork();
    if (child == 0)
        CrashResolveInChild(table, frames, count, unknown, argumentCount > 7 ? arguments : nullptr);
    if (child < 0)
    {
        CrashWrite("(no process could be made to name the frames)\n");
        return;
    }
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
    CrashSigaction(signal, &action, nullptr);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signal);
    pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
    raise(signal);
    // A signal the default action did not end (it cannot be for these).
    _exit(128 + signal);
}

// Runs on the thread's alternate stack where it has one. Nothing here takes
// the loader's lock or allocates: the modules come from the last refresh, and
// the unwinder behind backtrace (libgcc's, loaded at the install) finds each
// frame's unwind table through the C library's _dl_find_object, which takes
// no lock.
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
    const CrashModuleTable* modules = gCrashModules.load();
    char threadName[17] = {};
    prctl(PR_GET_NAME, threadName, 0, 0, 0);
    const uintptr_t instruction = CrashInstructionPointer(context);
    CrashWrite("\n=== Native crash: ");
    CrashWrite(CrashSignalName(signal));
    if (info != nullptr && info->si_code <= 0)
    {
        // Sent (kill, sigqueue, tgkill, abort), not raised by an instruction:
        // si_addr means nothing.
        if (info->si_pid == getpid())
        {
            CrashWrite(" sent by the process itself");
        }
        else
        {
            char pid[24];
            CrashFormatDecimal(static_cast<unsigned long>(info->si_pid), pid);
            CrashWrite(" sent by process ");
            CrashWrite(pid);
        }
    }
    else if (signal != SIGABRT && info != nullptr)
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
    if (const CrashModule* module = CrashFindModule(modules, instruction))
    {
        CrashWrite("in ");
        CrashWrite(module->name);
        CrashWrite(" +");
        CrashWriteHex(instruction - module->base);
        CrashWrite("\n");
    }
    void* frames[kCrashMaxFrames];
    const int count = backtrace(frames, kCrashMaxFrames);
    for (int i = 0; i < count; ++i)
        CrashWriteFrame(modules, reinterpret_cast<uintptr_t>(frames[i]));
    CrashResolveFrames(modules, frames, count, instruction);
    CrashWrite("=== End of the native crash report ===\n");
    errno = savedErrno;
    CrashDie(signal);
}

int CrashSignalIndex(int signal)
{
    for (size_t i = 0; i < std::size(kCrashSignals); ++i)
        if (kCrashSignals[i] == signal)
            return static_cast<int>(i);
    return -1;
}

void CrashCallAction(const struct sigaction& action, int signal, siginfo_t* info, void* context)
{
    if ((action.sa_flags & SA_SIGINFO) != 0)
    {
        if (action.sa_sigaction != nullptr)
            action.sa_sigaction(signal, info, context);
        return;
    }
    if (action.sa_handler == SIG_DFL || action.sa_handler == SIG_IGN)
        CrashHandler(signal, info, context);
    else
        action.sa_handler(signal);
}

// In front of a handler installed after the report's (the scripting
// runtime's, which makes exceptions of faults in managed code and hands the
// rest to the handler it found, the report): a signal that another process
// or thread sent is no fault of the code it interrupted and goes to the
// report, never behind, where the runtime would allocate an exception inside
// the signal handler.
void CrashFrontHandler(int signal, siginfo_t* info, void* context)
{
    const int index = CrashSignalIndex(signal);
    if (index < 0)
        return;
    const bool sent = info == nullptr || info->si_code <= 0;
    if (sent)
        CrashCallAction(gCrashReportActions[index], signal, info, context);
    else
        CrashCallAction(gCrashBehindActions[index].Read(), signal, info, context);
}

bool CrashSameHandler(const struct sigaction& a, const struct sigaction& b)
{
    if ((a.sa_flags & SA_SIGINFO) != (b.sa_flags & SA_SIGINFO))
        return false;
    if ((a.sa_flags & SA_SIGINFO) != 0)
        return a.sa_sigaction == b.sa_sigaction;
    return a.sa_handler == b.sa_handler;
}

// A handler of someone else's: neither the default, nor ignoring, nor the
// report's.
bool CrashOtherHandler(int index, const struct sigaction& action)
{
    if ((action.sa_flags & SA_SIGINFO) != 0)
        return action.sa_sigaction != nullptr && action.sa_sigaction != &CrashFrontHandler &&
               !CrashSameHandler(action, gCrashReportActions[index]);
    return action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN &&
           !CrashSameHandler(action, gCrashReportActions[index]);
}

// The report goes in front of behind, with its flags and mask (behind runs
// inside the front's handler).
void CrashPutInFront(int index, const struct sigaction& behind)
{
    gCrashBehindActions[index].Publish(behind);
    struct sigaction front = behind;
    front.sa_sigaction = &CrashFrontHandler;
    front.sa_flags |= SA_SIGINFO;
    CrashSigaction(kCrashSignals[index], &front, nullptr);
    gCrashInFront[index] = true;
}

// Made at the install, before any handler can ask for it.
Mutex& CrashActionsMutex()
{
    static Mutex& s_Mutex = *new Mutex();
    return s_Mutex;
}

// Held while a handler is set for a crash signal. The holder takes no signal
// but a fault of its own: a handler that sets one (the scripting runtime's)
// never interrupts the holder on its thread, and on another thread waits for
// a holder that goes on.
class CrashActionsLock
{
public:
    CrashActionsLock()
    {
        sigset_t held;
        sigfillset(&held);
        for (int fault : {SIGSEGV, SIGBUS, SIGILL, SIGFPE})
            sigdelset(&held, fault);
        pthread_sigmask(SIG_BLOCK, &held, &m_Before);
        CrashActionsMutex().Lock();
    }
    ~CrashActionsLock()
    {
        CrashActionsMutex().Unlock();
        pthread_sigmask(SIG_SETMASK, &m_Before, nullptr);
    }
    CrashActionsLock(const CrashActionsLock&) = delete;
    CrashActionsLock& operator=(const CrashActionsLock&) = delete;

private:
    sigset_t m_Before;
};
} // namespace

CrashReportSignalStack::CrashReportSignalStack()
{
    // A thread's start is a time to take modules loaded since the last
    // (once the install has taken the first).
    if (gCrashModules.load() != nullptr)
        CrashRefreshModules();
    stack_t current = {};
    if (sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) == 0)
        return;
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    size_t size = std::max<size_t>(kCrashSignalStackBytes, 4 * static_cast<size_t>(SIGSTKSZ));
    size = (size + page - 1) / page * page;
    // A page below the stack stays inaccessible: a handler that overflows
    // the alternate stack faults there instead of writing over other memory.
    void* mapping = mmap(nullptr, size + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED)
        return;
    mprotect(mapping, page, PROT_NONE);
    stack_t stack = {};
    stack.ss_sp = static_cast<char*>(mapping) + page;
    stack.ss_size = size;
    if (sigaltstack(&stack, nullptr) != 0)
    {
        munmap(mapping, size + page);
        return;
    }
    m_Mapping = mapping;
    m_MappingSize = size + page;
    m_Stack = stack.ss_sp;
}

CrashReportSignalStack::~CrashReportSignalStack()
{
    if (m_Mapping == nullptr)
        return;
    // The stack is left to whoever replaced it (the scripting runtime, when
    // the thread was attached to it).
    stack_t current = {};
    if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == m_Stack &&
        (current.ss_flags & SS_DISABLE) == 0)
    {
        stack_t disable = {};
        disable.ss_flags = SS_DISABLE;
        sigaltstack(&disable, nullptr);
    }
    munmap(m_Mapping, m_MappingSize);
}

void InstallCrashReport()
{
    if (gCrashReportInstalled.exchange(true))
    {
        CrashRefreshModules();
        return;
    }
    // The unwinder is loaded now, not inside the handler.
    void* frames[2];
    backtrace(frames, 2);
    const ssize_t length = readlink("/proc/self/exe", gCrashExecutable, sizeof(gCrashExecutable) - 1);
    gCrashExecutable[length > 0 ? length : 0] = '\0';
    CrashRefreshModules();
    CrashActionsMutex();
    // The installing thread (the main thread) keeps its alternate stack to
    // the end of the process.
    static CrashReportSignalStack* s_MainThreadStack = new CrashReportSignalStack();
    (void)s_MainThreadStack;

    for (size_t i = 0; i < std::size(kCrashSignals); ++i)
    {
        const int signal = kCrashSignals[i];
        struct sigaction action = {};
        action.sa_sigaction = &CrashHandler;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        gCrashReportActions[i] = action;
        struct sigaction previous = {};
        if (CrashSigaction(signal, nullptr, &previous) != 0)
            continue;
        // A handler in place (a sanitizer's) reports the crash itself.
        if ((previous.sa_flags & SA_SIGINFO) != 0 || previous.sa_handler != SIG_DFL)
        {
            gCrashReportActions[i] = previous;
            continue;
        }
        CrashSigaction(signal, &action, nullptr);
    }
}

void PlaceCrashReportInFront()
{
    if (!gCrashReportInstalled.load())
        return;
    CrashActionsLock lock;
    for (size_t i = 0; i < std::size(kCrashSignals); ++i)
    {
        struct sigaction current = {};
        if (CrashSigaction(kCrashSignals[i], nullptr, &current) == 0 &&
            CrashOtherHandler(static_cast<int>(i), current))
            CrashPutInFront(static_cast<int>(i), current);
    }
}

void SetCrashReportSystemSigaction(CrashSigactionFunction system)
{
    gCrashSystemSigaction.store(system);
}

int CrashReportSigaction(int signal, const struct sigaction* action, struct sigaction* previous)
{
    const int index = CrashSignalIndex(signal);
    if (index < 0 || !gCrashReportInstalled.load())
        return CrashSigaction(signal, action, previous);
    CrashActionsLock lock;
    if (gCrashInFront[index])
    {
        // The caller sets and reads the handler behind the report.
        if (previous != nullptr)
            *previous = gCrashBehindActions[index].Read();
        if (action == nullptr)
            return 0;
        if (CrashOtherHandler(index, *action))
        {
            CrashPutInFront(index, *action);
            return 0;
        }
        gCrashInFront[index] = false;
        return CrashSigaction(signal, action, nullptr);
    }
    if (action == nullptr || !CrashOtherHandler(index, *action))
        return CrashSigaction(signal, action, previous);
    // Another handler for a crash signal (the scripting runtime's) goes
    // behind the report at once.
    struct sigaction current = {};
    const int result = CrashSigaction(signal, nullptr, &current);
    if (result != 0)
        return result;
    if (previous != nullptr)
        *previous = current;
    CrashPutInFront(index, *action);
    return 0;
}
