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
// Installed first thing in the process, so that a crash anywhere in the
// start is reported. The scripting runtime, started later, hands the report
// the crashes of native code (signal chaining); the report then goes in
// front of the runtime's handlers for the signals another process or thread
// sends (kill -FPE, sigqueue, tgkill: si_code <= 0), which no instruction
// raised and which the runtime would take for a fault of managed code. A
// handler already in place for a signal at the install (a sanitizer's, which
// prints its own report and stack) is left in place and stands for the
// report.

#include <csignal>
#include <cstddef>

// Installs the handlers (again only where none was installed) and the calling
// thread's alternate signal stack; safe to call more than once (a later call
// takes the modules loaded since).
void InstallCrashReport();

// Puts the report in front of the crash handlers installed since
// InstallCrashReport (the scripting runtime's): a signal that was sent goes
// to the report, a fault to the handler behind. Signals whose handler is the
// report's are left as they are.
void PlaceCrashReportInFront();

// An executable that defines sigaction, so that every library's call reaches
// it, answers each call with CrashReportSigaction, and hands the C library's
// function (which the report then calls itself) to
// SetCrashReportSystemSigaction before the report is installed. Once the
// report is installed, a handler another caller sets for a crash signal (the
// scripting runtime's) goes behind the report at once, and such a caller
// reads and sets the handler behind it; everything else is passed on.
using CrashSigactionFunction = int (*)(int, const struct sigaction*, struct sigaction*);
void SetCrashReportSystemSigaction(CrashSigactionFunction system);
int CrashReportSigaction(int signal, const struct sigaction* action, struct sigaction* previous);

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
