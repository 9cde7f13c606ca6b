#pragma once
// What a native crash prints before the process dies. On SIGSEGV, SIGBUS,
// SIGILL, SIGFPE and SIGABRT the handler writes to standard error the signal,
// the faulting address, the thread's name, the faulting instruction's module
// and offset, and the native stack (one line a frame: module and offset, or
// "??" outside the modules known, and the address). Then a process of its own
// names the frames of modules loaded since the modules were taken (from
// /proc/self/maps) and, for the frames in the executable, their functions
// and source lines as addr2line reads them; then the process dies of the same
// signal (a core dump where the limit allows).
//
// Only calls that are safe in a signal handler are made there: nothing takes
// the dynamic loader's lock or allocates, so a crash while another thread
// loads a library still ends. The loaded modules are taken before any crash:
// at the install, and again when a thread with a CrashReportSignalStack
// starts after a library was loaded or unloaded.
//
// The handler runs on the thread's alternate signal stack, so that a stack
// overflow gets its report too: the installing thread gets one, and every
// engine thread makes a CrashReportSignalStack at the top of its body.
//
// Installed once per process, before the scripting runtime starts: the
// runtime hands it the crashes of native code (signal chaining). A handler
// already in place for a signal (a sanitizer's, which prints its own report
// and stack) is left in place.

#include <cstddef>

// Installs the handlers (again only where none was installed) and the calling
// thread's alternate signal stack; safe to call more than once (a later call
// takes the modules loaded since).
void InstallCrashReport();

// The calling thread's alternate signal stack while in scope. A thread that
// already has one (a sanitizer's, the scripting runtime's) keeps it.
class CrashReportSignalStack
{
public:
    CrashReportSignalStack();
    ~CrashReportSignalStack();
    CrashReportSignalStack(const CrashReportSignalStack&) = delete;
    CrashReportSignalStack& operator=(const CrashReportSignalStack&) = delete;

private:
    void* m_Mapping = nullptr;
    size_t m_MappingSize = 0;
    void* m_Stack = nullptr;
};
