#pragma once
// Managed exceptions: logging the ones managed code throws back at native
// code, and raising new ones from internal calls.

#include "Runtime/Mono/MonoTypes.h"

#include <string>

// Writes one exception log entry (mode 0x20104): the message (prefix in
// front), the post-processed stack trace for the scripts' log callback, the
// raw one on the console, and the file and line of the first frame that
// belongs to the project.
void LogMonoException(MonoObject* exception, int contextInstanceID = 0, const char* prefix = nullptr);

// Runs the managed stack-trace post-processing on raw; text is left as it is
// when that cannot run or fails.
void PostprocessStackTrace(const std::string& raw, std::string& text);

// The position to report from a processed stack trace: the first
// "(at <path>:<line>" frame when its path belongs to the project (starts with
// the current directory, or is relative); else the first later frame with a
// relative path; else the first frame. No frame: file empty, line -1.
void ExtractFileAndLineFromStackTrace(const std::string& stackTrace, int& line, std::string& file);

// Raising from an internal call: inside a body these do not return. They
// throw a C++ exception that the internal call's thunk (InternalCallThunk)
// catches; the body's frames unwind, so their destructors run and nothing
// after the raise executes, and the thunk hands the managed exception to the
// calling script. This is the engine's one deliberate use of C++ exceptions:
// it never leaves the thunk. So a raise must not pass through a noexcept
// function or a C library callback on its way out of the body.
// Messages are cut at 5119 bytes. Outside an internal call (native code
// calling a body directly) the request is reported as an error and the
// function returns.
void RaiseNullReferenceException();
void RaiseNullReferenceExceptionFormatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
// An exception class of the core library.
void RaiseMonoExceptionFormatted(const char* nameSpace, const char* className, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void RaiseSystemException(const char* className, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// The engine's own QueltEngine.QueltException.
void RaiseQueltException(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Marks the running internal call on this thread, for as long as it lives;
// the thunk holds one around the body.
class InternalCallScope
{
public:
    InternalCallScope() { ++s_Depth; }
    ~InternalCallScope() { --s_Depth; }
    InternalCallScope(const InternalCallScope&) = delete;
    InternalCallScope& operator=(const InternalCallScope&) = delete;

    static bool IsInside() { return s_Depth > 0; }

private:
    static inline thread_local int s_Depth = 0;
};

// For the thunk's catch-all handler: makes the exception being handled the
// pending managed exception of this thread, which the runtime throws into the
// script when the call returns. A raise gives its own class and message; a
// std::bad_alloc System.OutOfMemoryException; any other C++ exception
// System.Exception with its what() text.
void SetPendingManagedExceptionFromCaught() noexcept;
