#pragma once
// What a native crash prints before the process dies. On SIGSEGV, SIGBUS,
// SIGILL, SIGFPE and SIGABRT the handler writes to standard error the signal,
// the faulting address, the thread's name and its native stack (one line a
// frame: module, symbol or offset, address), then, for the frames in the
// executable, their functions and source lines as addr2line reads them from
// the executable; then the process dies of the same signal (a core dump where
// the limit allows). Only calls that are safe in a signal handler are made.
//
// Installed once per process, before the scripting runtime starts: the
// runtime hands it the crashes of native code (signal chaining). A handler
// already in place for a signal (a sanitizer's, which prints its own report
// and stack) is left in place.

// Installs the handlers (again only where none was installed); safe to call
// more than once.
void InstallCrashReport();
